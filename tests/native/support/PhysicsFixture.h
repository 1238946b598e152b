#pragma once

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include "support/EcsFixture.h"
#include "engine/core/Engine.h"
#include "engine/physics/PhysicsSystem.h"

namespace orvo::test {

// The six pools as at start-up and a physics module driven the way the engine loop drives it.
class PhysicsTest : public EcsTest {
 protected:
  void SetUp() override {
    EcsTest::SetUp();
    deltaTime = 0.016f;
    fixedDeltaTime = kDefaultFixedDeltaTime;
    PhysicsSystem::_instance = nullptr;
    physics = new PhysicsSystem();
    ASSERT_EQ(0, physics->Init());
  }
  void TearDown() override {
    if (physics) ShutdownPhysics();
    EcsTest::TearDown();
  }

  void ShutdownPhysics() {
    EXPECT_EQ(0, physics->Shutdown());
    delete physics;
    physics = nullptr;
    PhysicsSystem::_instance = nullptr;
  }

  // One processed frame of the engine loop as far as physics sees it.
  i32 Frame(u32 steps = 10) {
    if (const i32 r = physics->PreUpdate()) return r;
    ComponentRegistry::CollectDestroyed();
    for (u32 i = 0; i < steps; ++i) {
      if (const i32 r = physics->Update()) return r;
    }
    return physics->PostUpdate();
  }

  struct Body {
    Entity entity;
    Component<TransformComponent> transform;
    Component<PhysicsComponent> physics;
    PhysicsComponent* operator->() const { return &*physics; }
  };

  // An entity with a transform at `position` and a physics record of the given collider.
  static Body MakeBody(glm::vec3 position, ColliderType type = kColliderSphere,
                       glm::vec3 size = glm::vec3(0.5f)) {
    Body b;
    b.entity = Entity::Create();
    b.transform = b.entity.AddComponent<TransformComponent>();
    b.transform->SetLocalTranslation(position);
    b.physics = b.entity.AddComponent<PhysicsComponent>();
    b.physics->colliderType = type;
    b.physics->size = size;
    return b;
  }

  static btRigidBody* RigidBody(const Body& b) { return b.physics->rigidBody; }
  static glm::vec3 BodyOrigin(const Body& b) {
    const btVector3& o = RigidBody(b)->getWorldTransform().getOrigin();
    return glm::vec3(o.x(), o.y(), o.z());
  }
  static glm::vec3 BodyVelocity(const Body& b) {
    const btVector3& v = RigidBody(b)->getLinearVelocity();
    return glm::vec3(v.x(), v.y(), v.z());
  }
  static glm::vec3 Position(const Body& b) { return b.transform->worldTransform.translation; }
  int BodiesInWorld() const { return physics->dynamicsWorld->getNumCollisionObjects(); }

  PhysicsSystem* physics = nullptr;
};

}  // namespace orvo::test
