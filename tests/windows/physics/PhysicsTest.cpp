/*
 * Drops a sphere onto a static box, lets it settle, then clears the registry and checks that both
 * bodies left the Bullet world. Settings go in through each entity's PhysicsComponent and results
 * come back through the same record and the TransformComponent. The fixture sets the time steps
 * itself, and a frame must run before a body's rigidBody is read.
 */
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include "engine/animation/AnimationComponent.h"
#include "engine/core/Engine.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/physics/PhysicsComponent.h"
#include "engine/physics/PhysicsSystem.h"

namespace orvo {
namespace {

// The physics module over the Windows build of the library, driven as the engine loop drives it
// (without the rest of the engine).
class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineComponentTypes();
    ASSERT_EQ(0, ComponentRegistry::Init());
    deltaTime = 0.016f;
    fixedDeltaTime = kDefaultFixedDeltaTime;
    physics = new PhysicsSystem();
    ASSERT_EQ(0, physics->Init());
  }
  void TearDown() override {
    EXPECT_EQ(0, physics->Shutdown());
    delete physics;
    // Cleared by hand so that the static pointer cannot outlive the deleted object into the next
    // test.
    PhysicsSystem::_instance = nullptr;
    EXPECT_EQ(0, ComponentRegistry::Shutdown());
  }

  // One frame: ten fixed steps between PreUpdate and PostUpdate, matching deltaTime (10 x 0.0016 =
  // 0.016 s). The first nonzero result ends the frame early and is returned.
  i32 Frame() {
    if (const i32 r = physics->PreUpdate()) return r;
    ComponentRegistry::CollectDestroyed();
    for (int i = 0; i < 10; ++i) {
      if (const i32 r = physics->Update()) return r;
    }
    return physics->PostUpdate();
  }

  // The size is half extents for a box and the radius for a sphere, so the floor's top lies at y =
  // 0.5.
  static Entity MakeBody(glm::vec3 position, ColliderType type, glm::vec3 size, bool isStatic) {
    const Entity e = Entity::Create();
    e.AddComponent<TransformComponent>()->SetLocalTranslation(position);
    const Component<PhysicsComponent> pc = e.AddComponent<PhysicsComponent>();
    pc->colliderType = type;
    pc->size = size;
    pc->isStatic = isStatic;
    return e;
  }

  PhysicsSystem* physics = nullptr;
};

TEST_F(PhysicsTest, FallingSphereComesToRestOnStaticBoxAndBothReportContact) {
  const Entity floor = MakeBody(glm::vec3(0.0f), kColliderBox, glm::vec3(5.0f, 0.5f, 5.0f), true);
  const Entity ball =
      MakeBody(glm::vec3(0.0f, 3.0f, 0.0f), kColliderSphere, glm::vec3(0.5f), false);

  // The gap is 3.0 - 0.5 - 0.5 = 2 units, far too much to close in one frame.
  ASSERT_EQ(0, Frame());
  EXPECT_FALSE(ball.GetComponent<PhysicsComponent>()->isColliding);
  // The record's own gravity (9.8), not the world's (10): ten steps of 0.0016 s.
  EXPECT_NEAR(-9.8f * 0.016f,
              ball.GetComponent<PhysicsComponent>()->rigidBody->getLinearVelocity().y(), 1e-4f);

  // 200 frames are 3.2 s; the 2 unit fall takes about 0.64 s, leaving the rest for settling.
  for (int frame = 0; frame < 200; ++frame) ASSERT_EQ(0, Frame());
  const glm::vec3 p = ball.GetComponent<TransformComponent>()->worldTransform.translation;
  // Floor top 0.5 plus radius 0.5.
  EXPECT_NEAR(1.0f, p.y, 0.02f);
  EXPECT_NEAR(0.0f, p.x, 1e-3f);
  EXPECT_TRUE(ball.GetComponent<PhysicsComponent>()->isColliding);
  EXPECT_TRUE(floor.GetComponent<PhysicsComponent>()->isColliding);
  EXPECT_EQ(static_cast<int>(ball.id),
            ball.GetComponent<PhysicsComponent>()->rigidBody->getUserIndex());

  // A level unload: the bodies leave the world before the records are collected.
  ASSERT_EQ(0, ComponentRegistry::Clear());
  ASSERT_EQ(0, physics->PreUpdate());
  EXPECT_EQ(0, physics->dynamicsWorld->getNumCollisionObjects());
  // Read before CollectDestroyed, while the cleared record can still be reached through its
  // entity.
  EXPECT_EQ(nullptr, ball.GetComponent<PhysicsComponent>()->rigidBody);
  ComponentRegistry::CollectDestroyed();
}

}  // namespace
}  // namespace orvo
