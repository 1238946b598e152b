#include <cmath>
#include <vector>

#include "support/PhysicsFixture.h"

namespace orvo::test {
namespace {

TEST_F(PhysicsTest, InitMakesTheWorldWithItsGravityAndShutdownClearsEveryPointer) {
  ASSERT_NE(nullptr, physics->collisionConfiguration);
  ASSERT_NE(nullptr, physics->dispatcher);
  ASSERT_NE(nullptr, physics->broadphase);
  ASSERT_NE(nullptr, physics->solver);
  ASSERT_NE(nullptr, physics->dynamicsWorld);
  EXPECT_EQ(btVector3(0.0f, -10.0f, 0.0f), physics->dynamicsWorld->getGravity());

  EXPECT_EQ(0, physics->Shutdown());
  EXPECT_EQ(nullptr, physics->collisionConfiguration);
  EXPECT_EQ(nullptr, physics->dispatcher);
  EXPECT_EQ(nullptr, physics->broadphase);
  EXPECT_EQ(nullptr, physics->solver);
  EXPECT_EQ(nullptr, physics->dynamicsWorld);
  // A second shutdown finds nothing left to release.
  EXPECT_EQ(0, physics->Shutdown());
}

TEST_F(PhysicsTest, ConstructorClaimsTheInstanceOnce) {
  EXPECT_EQ(physics, PhysicsSystem::_instance);
  EXPECT_DEATH(PhysicsSystem second, "nullptr == _instance");
}

// A default record falls with its own gravity (9.8), not the world's (10), and every Update is
// one step of fixedDeltaTime whatever the frame's length.
TEST_F(PhysicsTest, EachUpdateIsOneFixedStepUnderTheRecordsGravity) {
  f32 x = 0.0f;
  for (const f32 frame : {0.016f, 0.05f, 0.5f}) {
    const Body b = MakeBody(glm::vec3(x += 10.0f, 100.0f, 0.0f));
    ASSERT_EQ(0, physics->PreUpdate());
    deltaTime = frame;
    ASSERT_EQ(0, physics->Update());
    EXPECT_NEAR(-9.8f * 0.0016f, BodyVelocity(b).y, 1e-6f) << "frame " << frame;
    for (int i = 0; i < 9; ++i) ASSERT_EQ(0, physics->Update());
    EXPECT_NEAR(-9.8f * 0.016f, BodyVelocity(b).y, 1e-5f) << "frame " << frame;
    b->isDirty = true;  // at rest again for the next frame length
  }
}

TEST_F(PhysicsTest, FallingSphereComesToRestOnStaticBoxAndBothReportContact) {
  const Body floor = MakeBody(glm::vec3(0.0f), kColliderBox, glm::vec3(5.0f, 0.5f, 5.0f));
  floor->isStatic = true;
  const Body ball = MakeBody(glm::vec3(0.0f, 3.0f, 0.0f), kColliderSphere, glm::vec3(0.5f));
  const Body far = MakeBody(glm::vec3(1000.0f, 3000.0f, 0.0f));

  ASSERT_EQ(0, Frame());
  EXPECT_FALSE(ball->isColliding);
  EXPECT_FALSE(floor->isColliding);
  EXPECT_LT(Position(ball).y, 3.0f);

  for (int frame = 0; frame < 200; ++frame) ASSERT_EQ(0, Frame());
  // Top of the box at 0.5, radius 0.5 (plus the small penetration the solver allows).
  EXPECT_NEAR(1.0f, Position(ball).y, 0.02f);
  EXPECT_NEAR(0.0f, Position(ball).x, 1e-3f);
  EXPECT_NEAR(0.0f, BodyVelocity(ball).y, 0.05f);
  EXPECT_TRUE(ball->isColliding);
  EXPECT_TRUE(floor->isColliding);
  EXPECT_FALSE(far->isColliding);
  // The static floor was never written back.
  EXPECT_EQ(glm::vec3(0.0f), Position(floor));
}

TEST_F(PhysicsTest, WithoutManifoldsEveryActiveRecordEndsClear) {
  const Body a = MakeBody(glm::vec3(0.0f, 10.0f, 0.0f));
  const Body s = MakeBody(glm::vec3(50.0f, 0.0f, 0.0f), kColliderBox);
  s->isStatic = true;
  ASSERT_EQ(0, physics->PreUpdate());
  a->isColliding = true;
  s->isColliding = true;
  ASSERT_EQ(0, physics->PostUpdate());
  EXPECT_FALSE(a->isColliding);
  EXPECT_FALSE(s->isColliding);
}

// The write-back looks at a static record's body only: an entity that lost its transform after
// the pre-update fails the write-back when its record is dynamic, not when it is static.
TEST_F(PhysicsTest, WriteBackNeedsATransformOnlyForNonStaticRecords) {
  for (const bool isStatic : {true, false}) {
    SCOPED_TRACE(isStatic ? "static" : "dynamic");
    const Body b = MakeBody(glm::vec3(0.0f, 2.0f, 0.0f), kColliderBox);
    b->isStatic = isStatic;
    ASSERT_EQ(0, physics->PreUpdate());
    Component<TransformComponent>::Destroy(b.entity);
    ComponentRegistry::CollectDestroyed();
    ASSERT_FALSE(b.transform);
    b->isColliding = true;
    EXPECT_EQ(isStatic ? 0 : -1, physics->PostUpdate());
    EXPECT_FALSE(b->isColliding);  // cleared before the record's kind is looked at
    EXPECT_EQ(glm::vec3(0.0f), b->lastPosition);
    ASSERT_EQ(0, ComponentRegistry::Clear());
    ASSERT_EQ(0, physics->PreUpdate());
    ComponentRegistry::CollectDestroyed();
  }
}

// The write-back and the teleport test agree bit for bit: an entity nobody moves is never
// teleported, so its body keeps integrating and its transform is exactly the written pose.
TEST_F(PhysicsTest, WrittenBackPoseIsStoredExactlyAndNeverTeleportsTheBody) {
  const Body b = MakeBody(glm::vec3(0.0f, 50.0f, 0.0f));
  b->center = glm::vec3(0.1f, 0.2f, 0.3f);
  b.transform->SetLocalRotation(glm::normalize(QuatXYZW(0.1f, 0.2f, 0.3f, 0.9f)));
  ASSERT_EQ(0, Frame());
  RigidBody(b)->setAngularVelocity(btVector3(1.0f, 2.0f, 3.0f));
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_EQ(0, Frame());
    const Transform& local = b.transform->localTransform;
    EXPECT_EQ(b->lastPosition, local.translation);
    EXPECT_EQ(b->lastRotation, local.rotation);
    EXPECT_EQ(local.translation, b.transform->worldTransform.translation);
    EXPECT_EQ(local.rotation, b.transform->worldTransform.rotation);

    const btTransform before = RigidBody(b)->getWorldTransform();
    ASSERT_EQ(0, physics->PreUpdate());
    EXPECT_EQ(before.getOrigin(), RigidBody(b)->getWorldTransform().getOrigin());
    EXPECT_EQ(before.getBasis(), RigidBody(b)->getWorldTransform().getBasis());
    for (int i = 0; i < 10; ++i) ASSERT_EQ(0, physics->Update());
    ASSERT_EQ(0, physics->PostUpdate());
  }
  // Ten frames of free fall under 9.8: no teleport ever reset the fall.
  EXPECT_NEAR(-9.8f * 0.0016f * 110, BodyVelocity(b).y, 1e-3f);
}

TEST_F(PhysicsTest, MovedDynamicEntityTeleportsAndKeepsItsVelocity) {
  const Body b = MakeBody(glm::vec3(0.0f, 50.0f, 0.0f));
  b->center = glm::vec3(0.0f, 1.0f, 0.0f);
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(0, Frame());
  const glm::vec3 velocity = BodyVelocity(b);
  ASSERT_LT(velocity.y, -0.4f);

  b.transform->SetLocalTranslation(glm::vec3(7.0f, 20.0f, 0.0f));
  ASSERT_EQ(0, physics->PreUpdate());
  EXPECT_EQ(glm::vec3(7.0f, 21.0f, 0.0f), BodyOrigin(b));
  EXPECT_EQ(velocity, BodyVelocity(b));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(0, physics->Update());
  ASSERT_EQ(0, physics->PostUpdate());
  EXPECT_NEAR(7.0f, Position(b).x, 1e-5f);
  EXPECT_LT(Position(b).y, 20.0f);
}

TEST_F(PhysicsTest, WriteBackTakesTheScaledCentreOffAgain) {
  const Body b = MakeBody(glm::vec3(3.0f, 5.0f, 0.0f));
  b.transform->SetLocalScale(glm::vec3(0.01f));
  b->center = glm::vec3(0.0f, 100.0f, 0.0f);
  b->gravity = glm::vec3(0.0f);
  ASSERT_EQ(0, physics->PreUpdate());
  const glm::vec3 origin = BodyOrigin(b);
  EXPECT_NEAR(3.0f, origin.x, 1e-6f);
  EXPECT_NEAR(6.0f, origin.y, 1e-6f);
  EXPECT_NEAR(0.0f, origin.z, 1e-6f);
  ASSERT_EQ(0, physics->PostUpdate());
  EXPECT_NEAR(3.0f, Position(b).x, 1e-5f);
  EXPECT_NEAR(5.0f, Position(b).y, 1e-5f);
  EXPECT_NEAR(0.0f, Position(b).z, 1e-5f);
}

// glm takes w first, the library last: a quarter turn about Y must reach the body as one, and
// come back as one.
TEST_F(PhysicsTest, StartPoseAndWriteBackCarryTheWorldRotation) {
  const Body b = MakeBody(glm::vec3(1.0f, 2.0f, 3.0f), kColliderBox);
  const f32 h = std::sqrt(0.5f);
  b.transform->SetLocalRotation(QuatXYZW(0.0f, h, 0.0f, h));
  b->center = glm::vec3(1.0f, 0.0f, 0.0f);
  b->gravity = glm::vec3(0.0f);
  ASSERT_EQ(0, physics->PreUpdate());
  const btTransform& pose = RigidBody(b)->getWorldTransform();
  // +X turned a quarter about +Y points to -Z.
  EXPECT_NEAR(1.0f, pose.getOrigin().x(), 1e-6f);
  EXPECT_NEAR(2.0f, pose.getOrigin().y(), 1e-6f);
  EXPECT_NEAR(2.0f, pose.getOrigin().z(), 1e-6f);
  const btQuaternion q = pose.getRotation();
  EXPECT_NEAR(0.0f, q.x(), 1e-6f);
  EXPECT_NEAR(h, q.y(), 1e-6f);
  EXPECT_NEAR(0.0f, q.z(), 1e-6f);
  EXPECT_NEAR(h, q.w(), 1e-6f);

  ASSERT_EQ(0, physics->PostUpdate());
  const glm::quat r = b.transform->localTransform.rotation;
  const f32 sign = r.w < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(0.0f, sign * r.x, 1e-6f);
  EXPECT_NEAR(h, sign * r.y, 1e-6f);
  EXPECT_NEAR(0.0f, sign * r.z, 1e-6f);
  EXPECT_NEAR(h, sign * r.w, 1e-6f);
  EXPECT_NEAR(1.0f, Position(b).x, 1e-6f);
  EXPECT_NEAR(3.0f, Position(b).z, 1e-6f);
}

TEST_F(PhysicsTest, ChildrenOfADynamicEntityFollowIt) {
  const Body b = MakeBody(glm::vec3(0.0f, 10.0f, 0.0f));
  const Entity child = Entity::Create();
  const auto ct = child.AddComponent<TransformComponent>();
  ct->SetLocalTranslation(glm::vec3(1.0f, 0.0f, 0.0f));
  ct->SetParent(b.transform);
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(0, Frame());
  ASSERT_LT(Position(b).y, 10.0f);
  EXPECT_NEAR(Position(b).y, ct->worldTransform.translation.y, 1e-5f);
  EXPECT_NEAR(1.0f, ct->worldTransform.translation.x, 1e-5f);
}

TEST_F(PhysicsTest, BodiesCarryTheEntityIdNotThePoolPosition) {
  MakeEntitiesUpTo(6);  // ids 0..6 without physics
  const Body a = MakeBody(glm::vec3(0.0f));
  const Body b = MakeBody(glm::vec3(5.0f));
  ASSERT_EQ(7u, a.entity.id);
  ASSERT_EQ(0u, PositionOf<PhysicsComponent>(a.entity));
  ASSERT_EQ(0, physics->PreUpdate());
  EXPECT_EQ(7, RigidBody(a)->getUserIndex());
  EXPECT_EQ(8, RigidBody(b)->getUserIndex());
}

// Level unload: every record falls into the destroyed range; the next pre-update releases the
// bodies before the collection pass, and a reloaded level gets fresh bodies.
TEST_F(PhysicsTest, ClearedRecordsLeaveTheWorldBeforeCollectionAndReloadBuildsAfresh) {
  std::vector<Body> bodies;
  for (int i = 0; i < 3; ++i) bodies.push_back(MakeBody(glm::vec3(3.0f * i, 0.0f, 0.0f)));
  bodies[1]->colliderType = kColliderBox;
  bodies[2]->isStatic = true;
  ASSERT_EQ(0, Frame());
  ASSERT_EQ(3, BodiesInWorld());

  ASSERT_EQ(0, ComponentRegistry::Clear());
  ASSERT_EQ(0, physics->PreUpdate());
  EXPECT_EQ(0, BodiesInWorld());
  for (const Body& b : bodies) {
    ASSERT_TRUE(b.physics);  // still reachable until the collection
    EXPECT_EQ(nullptr, b->rigidBody);
    EXPECT_EQ(nullptr, b->collisionShape);
    EXPECT_EQ(nullptr, b->triangleMesh);
  }
  ComponentRegistry::CollectDestroyed();
  EXPECT_EQ(0u, Component<PhysicsComponent>::count);

  const Body fresh = MakeBody(glm::vec3(0.0f, 4.0f, 0.0f));
  ASSERT_EQ(0, Frame());
  EXPECT_EQ(1, BodiesInWorld());
  EXPECT_EQ(static_cast<int>(fresh.entity.id), RigidBody(fresh)->getUserIndex());
}

// Records at every stage when the engine shuts down: built, in the inactive range, destroyed
// and already released, destroyed and not yet released, and never built. The leak check of the
// sanitizer build shows that every library object is deleted once.
TEST_F(PhysicsTest, ShutdownReleasesEveryRecordWhateverItsRange) {
  std::vector<Body> bodies;
  for (int i = 0; i < 4; ++i) bodies.push_back(MakeBody(glm::vec3(3.0f * i, 0.0f, 0.0f)));
  bodies[3]->colliderType = kColliderCapsule;
  ASSERT_EQ(0, Frame());
  // Last active record into the inactive range (nothing in the engine does so; the pool keeps
  // the range all the same).
  Component<PhysicsComponent>::numActive -= 1;
  Component<PhysicsComponent>::numInactive += 1;
  ASSERT_EQ(0, Frame());
  EXPECT_EQ(3, BodiesInWorld());
  Component<PhysicsComponent>::Destroy(bodies[0].entity);
  ASSERT_EQ(0, physics->PreUpdate());  // releases it; the collection has not run
  Component<PhysicsComponent>::Destroy(bodies[1].entity);  // destroyed, body still held
  MakeBody(glm::vec3(0.0f, 9.0f, 0.0f));  // never built

  ShutdownPhysics();
  for (u32 i = 0; i < Component<PhysicsComponent>::count; ++i) {
    const PhysicsComponent& pc = Component<PhysicsComponent>::components[i];
    EXPECT_EQ(nullptr, pc.rigidBody);
    EXPECT_EQ(nullptr, pc.collisionShape);
    EXPECT_EQ(nullptr, pc.triangleMesh);
  }
}

}  // namespace
}  // namespace orvo::test
