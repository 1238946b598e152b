/*
 * Makes single allocations fail inside the physics module and checks that it backs out in order. A
 * replacement for Bullet's aligned allocator refuses blocks of one chosen size, so a test picks
 * the object that cannot be made by setting that object's sizeof. The tests then expect -1, one
 * refusal and null pointers, and repeat the work with the refusal switched off.
 */
#include <cstdlib>
#include <vector>

#include "support/PhysicsFixture.h"
#include "engine/model/Model.h"
#include "engine/model/ModelImage.h"
#include "tools/content/ModelWriter.h"

namespace orvo::test {
namespace {

// The library's aligned allocator, made to refuse blocks of one size: every library object the
// module makes is one block of its class's size.
size_t refusedSize = 0;
u32 refusals = 0;

// Refuses on an exact size match, so two classes of equal size would fail together. A refusedSize
// of zero lets real objects through.
void* RefusingAlloc(size_t size, int alignment) {
  if (size == refusedSize) {
    ++refusals;
    return nullptr;
  }
  void* p = nullptr;
  // posix_memalign wants a power of two that is also a multiple of the pointer size, so smaller
  // requests are raised: with 8-byte pointers, 4 becomes 8 and 16 stays 16.
  const size_t a = alignment < static_cast<int>(sizeof(void*)) ? sizeof(void*) : alignment;
  return posix_memalign(&p, a, size) == 0 ? p : nullptr;
}
void RefusingFree(void* p) { std::free(p); }

class PhysicsAllocationTest : public PhysicsTest {
 protected:
  void SetUp() override {
    refusedSize = 0;
    refusals = 0;
    // Installed before the world exists and removed after it is gone, so that every block is
    // freed by the allocator that made it.
    btAlignedAllocSetCustomAligned(RefusingAlloc, RefusingFree);
    PhysicsTest::SetUp();
  }
  void TearDown() override {
    PhysicsTest::TearDown();
    btAlignedAllocSetCustomAligned(nullptr, nullptr);
  }
};

TEST_F(PhysicsAllocationTest, InitFailsCleanlyWithoutMemoryForTheSolverOrTheWorld) {
  ShutdownPhysics();
  for (const size_t size :
       {sizeof(btSequentialImpulseConstraintSolver), sizeof(btDiscreteDynamicsWorld)}) {
    SCOPED_TRACE(size);
    refusedSize = size;
    refusals = 0;
    PhysicsSystem p;
    EXPECT_EQ(-1, p.Init());
    EXPECT_EQ(1u, refusals);
    EXPECT_EQ(nullptr, p.collisionConfiguration);
    EXPECT_EQ(nullptr, p.dispatcher);
    EXPECT_EQ(nullptr, p.broadphase);
    EXPECT_EQ(nullptr, p.solver);
    EXPECT_EQ(nullptr, p.dynamicsWorld);
    // The system dies with this scope, so the static pointer must not be left aimed at it.
    PhysicsSystem::_instance = nullptr;
  }
  refusedSize = 0;
  physics = new PhysicsSystem();
  EXPECT_EQ(0, physics->Init());
}

content::Vertex At(f32 x, f32 y, f32 z) {
  content::Vertex v;
  v.position = glm::vec3(x, y, z);
  return v;
}

TEST_F(PhysicsAllocationTest, BuildFailsCleanlyAndSucceedsOnceMemoryIsBack) {
  content::ModelDesc desc;
  content::AddMesh(desc, {At(-5, 0, -5), At(-5, 0, 5), At(5, 0, 5)}, {0, 1, 2});
  std::vector<u8> image = content::WriteModel(desc);
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));

  // The size picks the allocation to refuse, the type a collider whose build reaches it. In the
  // body row a triangle mesh and a shape already exist and must be released again.
  struct Case {
    const char* name;
    size_t size;
    ColliderType type;
  } cases[] = {
      {"box", sizeof(btBoxShape), kColliderBox},
      {"sphere", sizeof(btSphereShape), kColliderSphere},
      {"triangle mesh", sizeof(btTriangleMesh), kColliderMesh},
      {"mesh shape", sizeof(btBvhTriangleMeshShape), kColliderMesh},
      {"motion state", sizeof(btDefaultMotionState), kColliderSphere},
      {"body", sizeof(btRigidBody), kColliderMesh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Body b = MakeBody(glm::vec3(0.0f), c.type);
    if (c.type == kColliderMesh) {
      b->model = &model;
      b->isStatic = true;
    }
    refusedSize = c.size;
    refusals = 0;
    EXPECT_EQ(-1, physics->PreUpdate());
    EXPECT_EQ(1u, refusals);
    EXPECT_EQ(nullptr, b->rigidBody);
    EXPECT_EQ(nullptr, b->collisionShape);
    EXPECT_EQ(nullptr, b->triangleMesh);
    EXPECT_TRUE(b->isDirty);
    EXPECT_EQ(0, BodiesInWorld());

    // The record is still dirty, so the next PreUpdate tries the build again.
    refusedSize = 0;
    EXPECT_EQ(0, physics->PreUpdate());
    EXPECT_NE(nullptr, b->rigidBody);
    EXPECT_EQ(1, BodiesInWorld());
    // After the clear, PreUpdate takes the body out of the world; the next case counts on starting
    // from zero bodies.
    ASSERT_EQ(0, ComponentRegistry::Clear());
    ASSERT_EQ(0, physics->PreUpdate());
    ComponentRegistry::CollectDestroyed();
  }
}

}  // namespace
}  // namespace orvo::test
