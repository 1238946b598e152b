/*
 * Checks how physics records become Bullet bodies and how poses travel between a body and its
 * transform. PreUpdate builds the bodies of dirty records and refuses those it cannot simulate;
 * PostUpdate writes poses back to the transforms. Many tests run whole passes with the fixture's
 * Frame, while those that look or interfere between the stages call them one at a time. Fields set
 * before the first PreUpdate need no dirty flag, but later edits to a built record do.
 */
#include <cmath>
#include <limits>

#include "support/PhysicsFixture.h"

namespace orvo::test {
namespace {

struct ShapeCase {
  // Becomes part of the generated test's name, so it must be unique among the rows and free of
  // spaces and punctuation.
  const char* name;
  ColliderType type;
  // Half extents for a box or cylinder; for a capsule, x is the radius and y the height between
  // cap centres.
  glm::vec3 size;
  glm::vec3 scale;
  glm::vec3 expected;  // box, cylinder: half extents; sphere: radius in x; capsule: radius, height
};

class PhysicsShapeTest : public PhysicsTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(PhysicsShapeTest, ShapeDimensionsFollowTheWorldScale) {
  const ShapeCase& c = GetParam();
  const Body b = MakeBody(glm::vec3(0.0f), c.type, c.size);
  b.transform->SetLocalScale(c.scale);
  b->isStatic = true;
  ASSERT_EQ(0, physics->PreUpdate());
  const btCollisionShape* shape = b->collisionShape;
  ASSERT_NE(nullptr, shape);
  EXPECT_EQ(shape, RigidBody(b)->getCollisionShape());
  switch (c.type) {
    case kColliderBox: {
      ASSERT_EQ(BOX_SHAPE_PROXYTYPE, shape->getShapeType());
      // Bullet stores a box's dimensions with the collision margin taken off, so the getter that
      // adds it back is needed to compare with the size asked for.
      const btVector3 h = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
      EXPECT_NEAR(c.expected.x, h.x(), 1e-6f);
      EXPECT_NEAR(c.expected.y, h.y(), 1e-6f);
      EXPECT_NEAR(c.expected.z, h.z(), 1e-6f);
      break;
    }
    case kColliderCylinder: {
      ASSERT_EQ(CYLINDER_SHAPE_PROXYTYPE, shape->getShapeType());
      const auto* cyl = static_cast<const btCylinderShape*>(shape);
      EXPECT_EQ(1, cyl->getUpAxis());
      const btVector3 h = cyl->getHalfExtentsWithMargin();
      EXPECT_NEAR(c.expected.x, h.x(), 1e-6f);
      EXPECT_NEAR(c.expected.y, h.y(), 1e-6f);
      EXPECT_NEAR(c.expected.z, h.z(), 1e-6f);
      break;
    }
    case kColliderSphere:
      ASSERT_EQ(SPHERE_SHAPE_PROXYTYPE, shape->getShapeType());
      EXPECT_NEAR(c.expected.x, static_cast<const btSphereShape*>(shape)->getRadius(), 1e-6f);
      break;
    case kColliderCapsule: {
      ASSERT_EQ(CAPSULE_SHAPE_PROXYTYPE, shape->getShapeType());
      const auto* cap = static_cast<const btCapsuleShape*>(shape);
      EXPECT_EQ(1, cap->getUpAxis());
      EXPECT_NEAR(c.expected.x, cap->getRadius(), 1e-6f);
      EXPECT_NEAR(c.expected.y, 2.0f * cap->getHalfHeight(), 1e-6f);  // between cap centres
      break;
    }
    default:
      FAIL();
  }
}

// Boxes and cylinders scale per axis: 0.5 * 2 gives 1.0 in the first row. Spheres and capsules
// scale only when the three factors agree within a small tolerance, and otherwise keep their own
// size. At scale 2 the rows bracket that tolerance: 2.00005 still counts as uniform, so the radius
// becomes 0.5 * 2 = 1.0, while 2.0002 does not and the radius stays 0.5.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PhysicsShapeTest,
    ::testing::Values(
        ShapeCase{"BoxNonUniform", kColliderBox, glm::vec3(0.5f), glm::vec3(2, 1, 1),
                  glm::vec3(1.0f, 0.5f, 0.5f)},
        ShapeCase{"CylinderNonUniform", kColliderCylinder, glm::vec3(0.5f, 1.0f, 0.5f),
                  glm::vec3(2, 1, 3), glm::vec3(1.0f, 1.0f, 1.5f)},
        ShapeCase{"SphereNonUniformStaysUnscaled", kColliderSphere, glm::vec3(0.5f),
                  glm::vec3(2, 1, 1), glm::vec3(0.5f)},
        ShapeCase{"SphereNearlyUniform", kColliderSphere, glm::vec3(0.5f),
                  glm::vec3(2.0f, 2.00005f, 2.0f), glm::vec3(1.0f)},
        ShapeCase{"CapsuleUniform", kColliderCapsule, glm::vec3(50.0f, 100.0f, 0.5f),
                  glm::vec3(0.01f), glm::vec3(0.5f, 1.0f, 0.0f)},
        ShapeCase{"CapsuleNonUniform", kColliderCapsule, glm::vec3(0.5f, 2.0f, 0.0f),
                  glm::vec3(1, 2, 1), glm::vec3(0.5f, 2.0f, 0.0f)},
        // Scales that differ in one axis only, so that each comparison is needed on its own.
        ShapeCase{"SphereDiffersOnlyInZ", kColliderSphere, glm::vec3(0.5f), glm::vec3(2, 2, 3),
                  glm::vec3(0.5f)},
        ShapeCase{"SphereDiffersOnlyInY", kColliderSphere, glm::vec3(0.5f), glm::vec3(2, 3, 2),
                  glm::vec3(0.5f)},
        ShapeCase{"SphereDiffersSlightlyInZ", kColliderSphere, glm::vec3(0.5f),
                  glm::vec3(2.0f, 2.0f, 2.0002f), glm::vec3(0.5f)},
        ShapeCase{"SphereNearlyUniformInZ", kColliderSphere, glm::vec3(0.5f),
                  glm::vec3(2.0f, 2.0f, 2.00005f), glm::vec3(1.0f)},
        ShapeCase{"CapsuleDiffersOnlyInZ", kColliderCapsule, glm::vec3(0.5f, 2.0f, 0.0f),
                  glm::vec3(2, 2, 3), glm::vec3(0.5f, 2.0f, 0.0f)},
        ShapeCase{"CapsuleDiffersOnlyInY", kColliderCapsule, glm::vec3(0.5f, 2.0f, 0.0f),
                  glm::vec3(2, 3, 2), glm::vec3(0.5f, 2.0f, 0.0f)},
        ShapeCase{"CapsuleUniformTwo", kColliderCapsule, glm::vec3(0.5f, 2.0f, 0.0f),
                  glm::vec3(2, 2, 2), glm::vec3(1.0f, 4.0f, 0.0f)}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// A dynamic record with zero or negative mass is simulated with mass 1, so its inverse is 1.
// Static and kinematic records get an inverse mass of 0, which in Bullet means that forces cannot
// move the body, whatever mass they carry.
TEST_F(PhysicsTest, MassAndMotionKindFollowTheRecord) {
  struct Case {
    f32 mass;
    bool isStatic, isKinematic;
    f32 inverseMass;
  } cases[] = {
      {3.0f, false, false, 1.0f / 3.0f}, {0.0f, false, false, 1.0f}, {-2.0f, false, false, 1.0f},
      {3.0f, true, false, 0.0f},         {3.0f, false, true, 0.0f},  {3.0f, true, true, 0.0f},
  };
  for (const Case& c : cases) {
    const Body b = MakeBody(glm::vec3(0.0f), kColliderBox);
    b->mass = c.mass;
    b->isStatic = c.isStatic;
    b->isKinematic = c.isKinematic;
    ASSERT_EQ(0, physics->PreUpdate());
    const btRigidBody* body = RigidBody(b);
    SCOPED_TRACE(testing::Message() << "mass " << c.mass << " static " << c.isStatic
                                    << " kinematic " << c.isKinematic);
    EXPECT_FLOAT_EQ(c.inverseMass, body->getInvMass());
    EXPECT_EQ(c.isKinematic, body->isKinematicObject());
    if (c.isKinematic) {
      // Bullet skips sleeping bodies when it reads kinematic poses from motion states, so one that
      // fell asleep would stop following its transform.
      EXPECT_EQ(DISABLE_DEACTIVATION, body->getActivationState());
    }
    EXPECT_EQ(c.isStatic || c.isKinematic, body->isStaticOrKinematicObject());
    // The record's gravity, not the world's, whatever the kind.
    EXPECT_EQ(btVector3(0.0f, -9.8f, 0.0f), body->getGravity());
    EXPECT_FALSE(b->isDirty);
    // Library defaults everywhere else.
    EXPECT_FLOAT_EQ(0.5f, body->getFriction());
    EXPECT_FLOAT_EQ(0.0f, body->getRestitution());
    EXPECT_FLOAT_EQ(0.0f, body->getLinearDamping());
  }
}

// The box moves 0.1 per frame. The ball's near side starts at x = 2.5, which the box's leading
// face reaches when its centre is at 2.0, about frame 20, so roughly the last ten frames push.
TEST_F(PhysicsTest, KinematicBodyFollowsItsMovedTransformAndPushesDynamicOnes) {
  const Body k = MakeBody(glm::vec3(0.0f), kColliderBox);
  k->isKinematic = true;
  const Body ball = MakeBody(glm::vec3(3.0f, 0.0f, 0.0f));
  // Without gravity the ball waits at the box's height instead of falling out of its path.
  ball->gravity = glm::vec3(0.0f);
  ASSERT_EQ(0, Frame());

  // Moved every frame by game code toward the ball; the body follows during the steps.
  for (int frame = 1; frame <= 30; ++frame) {
    k.transform->SetLocalTranslation(glm::vec3(0.1f * frame, 0.0f, 0.0f));
    ASSERT_EQ(0, Frame());
    EXPECT_NEAR(0.1f * frame, BodyOrigin(k).x, 1e-5f);
    EXPECT_NEAR(0.1f * frame, Position(k).x, 1e-5f);  // written back as its own pose
  }
  // The box's face reached x = 3.5 and pushed the ball along.
  EXPECT_GT(Position(ball).x, 3.2f);
}

TEST_F(PhysicsTest, StaticAndKinematicRecordIsNeverWrittenBack) {
  // The start is away from the origin, so a single write-back would change lastPosition from its
  // initial zero.
  const Body b = MakeBody(glm::vec3(1.0f, 2.0f, 3.0f), kColliderBox);
  b->isStatic = true;
  b->isKinematic = true;
  ASSERT_EQ(0, Frame());
  b.transform->SetLocalTranslation(glm::vec3(5.0f, 2.0f, 3.0f));
  ASSERT_EQ(0, Frame());
  EXPECT_NEAR(5.0f, BodyOrigin(b).x, 1e-5f);  // kinematic handling: the pose follows
  EXPECT_EQ(glm::vec3(0.0f), b->lastPosition);  // static: no write-back
}

// A static body takes its pose when it is built. Moving the transform leaves the two apart until
// the dirty flag forces a rebuild.
TEST_F(PhysicsTest, StaticBodyMovedWithoutDirtyStaysWhereItWasBuilt) {
  const Body b = MakeBody(glm::vec3(1.0f, 0.0f, 0.0f), kColliderBox);
  b->isStatic = true;
  ASSERT_EQ(0, Frame());
  b.transform->SetLocalTranslation(glm::vec3(9.0f, 0.0f, 0.0f));
  ASSERT_EQ(0, Frame());
  EXPECT_EQ(glm::vec3(1.0f, 0.0f, 0.0f), BodyOrigin(b));
  EXPECT_EQ(glm::vec3(9.0f, 0.0f, 0.0f), Position(b));
  b->isDirty = true;
  ASSERT_EQ(0, Frame());
  EXPECT_EQ(glm::vec3(9.0f, 0.0f, 0.0f), BodyOrigin(b));
}

TEST_F(PhysicsTest, FreezesHoldTheirAxes) {
  const Body b = MakeBody(glm::vec3(0.0f), kColliderBox);
  b->freezePosition[0] = true;
  b->freezePosition[2] = true;
  b->freezeRotation[1] = true;
  // Gravity also pulls along the two frozen axes, and the torque below turns about all three, so a
  // freeze that failed would show as movement.
  b->gravity = glm::vec3(3.0f, -9.8f, 2.0f);
  ASSERT_EQ(0, Frame());
  EXPECT_EQ(btVector3(0, 1, 0), RigidBody(b)->getLinearFactor());
  EXPECT_EQ(btVector3(1, 0, 1), RigidBody(b)->getAngularFactor());
  RigidBody(b)->applyTorqueImpulse(btVector3(1.0f, 1.0f, 1.0f));
  for (int frame = 0; frame < 10; ++frame) ASSERT_EQ(0, Frame());
  // Exact zeros can be expected, because Bullet multiplies motion on a frozen axis by a factor of
  // 0 and no drift builds up.
  EXPECT_EQ(0.0f, Position(b).x);
  EXPECT_EQ(0.0f, Position(b).z);
  EXPECT_LT(Position(b).y, -0.1f);
  const btVector3 w = RigidBody(b)->getAngularVelocity();
  EXPECT_GT(std::fabs(w.x()), 0.1f);
  EXPECT_EQ(0.0f, w.y());
  EXPECT_GT(std::fabs(w.z()), 0.1f);
}

TEST_F(PhysicsTest, DirtyRecordIsRebuiltAtRestAtTheCurrentPose) {
  const Body b = MakeBody(glm::vec3(0.0f, 10.0f, 0.0f));
  // The body must be falling first, or finding it at rest after the rebuild would prove nothing.
  for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(0, Frame());
  ASSERT_LT(BodyVelocity(b).y, -0.5f);

  b->size = glm::vec3(2.0f);
  b->mass = 4.0f;
  b->isDirty = true;
  b.transform->SetLocalTranslation(glm::vec3(0.0f, 20.0f, 0.0f));
  // No step follows, since gravity would already change the velocity and the height of 20. The new
  // mass of 4 shows as an inverse of 0.25.
  ASSERT_EQ(0, physics->PreUpdate());
  EXPECT_FALSE(b->isDirty);
  EXPECT_EQ(1, BodiesInWorld());
  EXPECT_FLOAT_EQ(2.0f, static_cast<const btSphereShape*>(b->collisionShape)->getRadius());
  EXPECT_FLOAT_EQ(0.25f, RigidBody(b)->getInvMass());
  EXPECT_EQ(glm::vec3(0.0f), BodyVelocity(b));
  EXPECT_EQ(glm::vec3(0.0f, 20.0f, 0.0f), BodyOrigin(b));
  // A new body (the allocator may hand back the same address; the world holds only it).
  EXPECT_EQ(RigidBody(b), physics->dynamicsWorld->getCollisionObjectArray()[0]);
}

TEST_F(PhysicsTest, InactiveRecordLeavesTheWorldAndReturnsAtItsPoseWithItsOwnGravity) {
  const Body b = MakeBody(glm::vec3(0.0f, 10.0f, 0.0f));
  ASSERT_EQ(0, Frame());
  const btRigidBody* body = RigidBody(b);
  // With one record in the pool, shifting both counts by one makes it inactive; their sum has to
  // stay the same.
  Component<PhysicsComponent>::numActive -= 1;
  Component<PhysicsComponent>::numInactive += 1;
  ASSERT_EQ(0, physics->PreUpdate());
  EXPECT_EQ(0, BodiesInWorld());
  EXPECT_EQ(body, RigidBody(b));  // kept for its return

  b.transform->SetLocalTranslation(glm::vec3(4.0f, 30.0f, 0.0f));
  Component<PhysicsComponent>::numActive += 1;
  Component<PhysicsComponent>::numInactive -= 1;
  ASSERT_EQ(0, physics->PreUpdate());
  EXPECT_EQ(1, BodiesInWorld());
  EXPECT_EQ(body, RigidBody(b));
  EXPECT_EQ(glm::vec3(4.0f, 30.0f, 0.0f), BodyOrigin(b));
  // Adding a body to a Bullet world normally overwrites its gravity with the world's, so the
  // record's own value has to survive the return.
  EXPECT_EQ(btVector3(0.0f, -9.8f, 0.0f), RigidBody(b)->getGravity());
  // No step has run, so the pose written back must be the one taken on return; the old one near y
  // = 10 would undo the move.
  ASSERT_EQ(0, physics->PostUpdate());
  EXPECT_EQ(glm::vec3(4.0f, 30.0f, 0.0f), Position(b));
}

TEST_F(PhysicsTest, NaNInTheTransformCountsAsMoved) {
  const Body b = MakeBody(glm::vec3(0.0f, 10.0f, 0.0f));
  ASSERT_EQ(0, Frame());
  // The NaN goes into the remembered position, while the transform stays valid. NaN compares
  // unequal to every number, so no later comparison could find the pose unchanged until PostUpdate
  // overwrites it.
  b->lastPosition.x = std::numeric_limits<f32>::quiet_NaN();
  ASSERT_EQ(0, physics->PreUpdate());  // teleported to the unchanged pose: no harm
  ASSERT_EQ(0, physics->Update());
  ASSERT_EQ(0, physics->PostUpdate());
  EXPECT_FALSE(std::isnan(b->lastPosition.x));
}

// Records the module refuses: -1 from PreUpdate with nothing of theirs left in the world.
TEST_F(PhysicsTest, PreUpdateRefusesRecordsItCannotSimulate) {
  struct Case {
    const char* name;
    void (*setUp)(Body&);
    bool releases = true;  // refused at the rebuild, after releasing the old objects
  } cases[] = {
      {"dynamic mesh collider", [](Body& b) { b->colliderType = kColliderMesh; }},
      {"kinematic mesh collider",
       [](Body& b) {
         b->colliderType = kColliderMesh;
         b->isKinematic = true;
       }},
      {"static mesh collider without a model",
       [](Body& b) {
         b->colliderType = kColliderMesh;
         b->isStatic = true;
         b->model = nullptr;
       }},
      {"collider type 5", [](Body& b) { b->colliderType = static_cast<ColliderType>(5); }},
      {"static collider type 99",
       [](Body& b) {
         b->colliderType = static_cast<ColliderType>(99);
         b->isStatic = true;
       }},
      {"dynamic child",
       [](Body& b) {
         const Entity parent = Entity::Create();
         b.transform->SetParent(parent.AddComponent<TransformComponent>());
       },
       false},
      {"kinematic child",
       [](Body& b) {
         b->isKinematic = true;
         const Entity parent = Entity::Create();
         b.transform->SetParent(parent.AddComponent<TransformComponent>());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Body b = MakeBody(glm::vec3(0.0f));
    ASSERT_EQ(0, Frame());  // a valid body first: a refused rebuild must release it
    ASSERT_EQ(1, BodiesInWorld());
    c.setUp(b);
    // The frame above left the record clean, so it is flagged again to bring the edited fields to
    // a rebuild.
    b->isDirty = true;
    EXPECT_EQ(-1, physics->PreUpdate());
    if (c.releases) {
      EXPECT_EQ(0, BodiesInWorld());
      EXPECT_EQ(nullptr, b->rigidBody);
      EXPECT_EQ(nullptr, b->collisionShape);
      EXPECT_EQ(nullptr, b->triangleMesh);
      EXPECT_TRUE(b->isDirty);
    }
    // Back to a sane record and a clean pool for the next case.
    ASSERT_EQ(0, ComponentRegistry::Clear());
    // A return of 0 here also shows that a refusal leaves nothing behind to fail the next pass.
    ASSERT_EQ(0, physics->PreUpdate());
    ComponentRegistry::CollectDestroyed();
  }
}

// Static records may hang under a parent, since no pose is written back to them. The body takes
// the world pose: the parent's (0, 5, 0) plus the local (1, 0, 0) gives (1, 5, 0).
TEST_F(PhysicsTest, StaticChildIsAccepted) {
  const Entity parent = Entity::Create();
  const auto pt = parent.AddComponent<TransformComponent>();
  pt->SetLocalTranslation(glm::vec3(0.0f, 5.0f, 0.0f));
  const Body b = MakeBody(glm::vec3(1.0f, 0.0f, 0.0f), kColliderBox);
  b->isStatic = true;
  b.transform->SetParent(pt);
  ASSERT_EQ(0, Frame());
  EXPECT_EQ(glm::vec3(1.0f, 5.0f, 0.0f), BodyOrigin(b));
}

TEST_F(PhysicsTest, ActiveRecordWithoutLiveEntityOrTransformFails) {
  // A record whose entity has no transform.
  const Entity bare = Entity::Create();
  bare.AddComponent<PhysicsComponent>();
  EXPECT_EQ(-1, physics->PreUpdate());
  EXPECT_EQ(-1, physics->PostUpdate());  // no body was built for it
  // The bare record would make the later PreUpdate fail too, so it has to go before the second
  // half can prove anything of its own.
  ASSERT_EQ(0, ComponentRegistry::Clear());
  ASSERT_EQ(0, physics->PreUpdate());
  ComponentRegistry::CollectDestroyed();

  // A record for an id the entity allocator never handed out.
  Component<PhysicsComponent>::Create(Entity(4000));
  EXPECT_EQ(-1, physics->PreUpdate());
}

TEST_F(PhysicsTest, PostUpdateFailsForAnActiveRecordWithoutBody) {
  MakeBody(glm::vec3(0.0f));
  ASSERT_EQ(0, physics->PreUpdate());
  const Body late = MakeBody(glm::vec3(5.0f));  // made inside the fixed steps
  // The late record missed the PreUpdate that would have built its body. The failure does not
  // last: the next Frame builds it and succeeds.
  EXPECT_EQ(-1, physics->PostUpdate());
  ASSERT_EQ(0, Frame());
  EXPECT_NE(nullptr, RigidBody(late));
}

TEST_F(PhysicsTest, PostUpdateFailsWhenADynamicEntityLosesItsRootPlace) {
  const Body b = MakeBody(glm::vec3(0.0f));
  ASSERT_EQ(0, physics->PreUpdate());
  // The parent arrives after PreUpdate has accepted the record as a root, so PostUpdate has to
  // check again before writing a pose.
  const Entity parent = Entity::Create();
  b.transform->SetParent(parent.AddComponent<TransformComponent>());
  EXPECT_EQ(-1, physics->PostUpdate());
}

}  // namespace
}  // namespace orvo::test
