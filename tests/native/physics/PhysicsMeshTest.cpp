/*
 * Checks mesh colliders, from a model's vertices and indices to the Bullet triangle mesh and the
 * static body built on it. Models either pass through the content writer and the parser or are
 * filled in by hand to break a rule. The module counts a model's triangles first and refuses it
 * when the count is zero or less. Accepted triangles are copied into one Bullet mesh, which
 * MeshView reads back through its raw strides.
 */
#include <vector>

#include "support/PhysicsFixture.h"
#include "engine/model/Model.h"
#include "engine/model/ModelImage.h"
#include "tools/content/ModelWriter.h"

namespace orvo::test {
namespace {

content::Vertex At(f32 x, f32 y, f32 z) {
  content::Vertex v;
  v.position = glm::vec3(x, y, z);
  return v;
}

// A parsed model image that stays alive with the test.
struct LoadedModel {
  std::vector<u8> image;
  Model model;
  explicit LoadedModel(const content::ModelDesc& desc) : image(content::WriteModel(desc)) {
    // Not an ASSERT, because gtest's fatal checks return from the function in a way a constructor
    // does not allow.
    EXPECT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  }
};

// The collision mesh's own triangle list: the positions of triangle t's three vertices.
struct MeshView {
  const btIndexedMesh& part;
  int Triangles() const { return part.m_numTriangles; }
  // Strides are in bytes and indices are read as 32-bit ints. With an index stride of 12, triangle
  // 1 starts at byte 12; the chosen index times the vertex stride then leads to three floats. The
  // mesh's scaling is not applied.
  glm::vec3 Vertex(int t, int corner) const {
    const int* idx =
        reinterpret_cast<const int*>(part.m_triangleIndexBase + t * part.m_triangleIndexStride);
    const f32* p =
        reinterpret_cast<const f32*>(part.m_vertexBase + idx[corner] * part.m_vertexStride);
    return glm::vec3(p[0], p[1], p[2]);
  }
};

class PhysicsMeshTest : public PhysicsTest {
 protected:
  // A 10 x 10 floor of two triangles at height 0, in two meshes behind a leading unused vertex.
  static content::ModelDesc Floor() {
    content::ModelDesc d;
    d.vertices.push_back(At(99, 99, 99));  // skipped by the base vertices
    // Both meshes index from 0, so ignoring a base vertex would pull the corner at 99 into the
    // floor.
    content::AddMesh(d, {At(-5, 0, -5), At(-5, 0, 5), At(5, 0, 5)}, {0, 1, 2});
    content::AddMesh(d, {At(-5, 0, -5), At(5, 0, 5), At(5, 0, -5)}, {0, 1, 2});
    return d;
  }

  Body MakeMeshBody(glm::vec3 position, Model* model) {
    Body b = MakeBody(position, kColliderMesh);
    b->model = model;
    // Mesh colliders are refused on bodies that are not static. The record holds the model by
    // pointer, so the caller has to keep it alive.
    b->isStatic = true;
    return b;
  }
};

TEST_F(PhysicsMeshTest, SphereComesToRestOnAMeshColliderFromAModelImage) {
  LoadedModel floor(Floor());
  ASSERT_EQ(2u, floor.model.numMeshes);
  ASSERT_EQ(1u, floor.model.baseVertex[0]);
  const Body ground = MakeMeshBody(glm::vec3(0.0f), &floor.model);
  // x = z = 1 lies on the diagonal shared by the two triangles, so the ball lands on their seam.
  // With a radius of 0.5 it settles with its centre near y = 0.5.
  const Body ball = MakeBody(glm::vec3(1.0f, 2.0f, 1.0f));

  for (int frame = 0; frame < 150; ++frame) ASSERT_EQ(0, Frame());
  ASSERT_NE(nullptr, ground->triangleMesh);
  ASSERT_EQ(TRIANGLE_MESH_SHAPE_PROXYTYPE, ground->collisionShape->getShapeType());
  EXPECT_NEAR(0.5f, Position(ball).y, 0.05f);
  EXPECT_TRUE(ball->isColliding);
  EXPECT_TRUE(ground->isColliding);

  // Both model meshes end up in one part: triangle 0 comes from the first, triangle 1 from the
  // second.
  const MeshView mesh{ground->triangleMesh->getIndexedMeshArray()[0]};
  ASSERT_EQ(2, mesh.Triangles());
  EXPECT_EQ(glm::vec3(-5, 0, -5), mesh.Vertex(0, 0));
  EXPECT_EQ(glm::vec3(-5, 0, 5), mesh.Vertex(0, 1));
  EXPECT_EQ(glm::vec3(5, 0, 5), mesh.Vertex(0, 2));
  EXPECT_EQ(glm::vec3(5, 0, -5), mesh.Vertex(1, 2));
}

TEST_F(PhysicsMeshTest, MeshIsScaledByTheWorldScale) {
  LoadedModel floor(Floor());
  const Body ground = MakeMeshBody(glm::vec3(0.0f), &floor.model);
  ground.transform->SetLocalScale(glm::vec3(2.0f, 1.0f, 3.0f));
  ASSERT_EQ(0, physics->PreUpdate());
  EXPECT_EQ(btVector3(2.0f, 1.0f, 3.0f), ground->triangleMesh->getScaling());
  btVector3 lo, hi;
  ground->collisionShape->getAabb(btTransform::getIdentity(), lo, hi);
  // The floor's half width of 5 becomes 5 * 2 = 10 in x and 5 * 3 = 15 in z; the tolerance leaves
  // room for the shape's margin.
  EXPECT_NEAR(10.0f, hi.x(), 0.1f);
  EXPECT_NEAR(15.0f, hi.z(), 0.1f);
}

TEST_F(PhysicsMeshTest, LeftoverIndicesAreIgnored) {
  content::ModelDesc d;
  // Seven indices make 7 / 3 = 2 triangles with one index left over. The second triangle is 1, 3,
  // 2, so its corner 1 is the vertex at (1, 0, 1).
  content::AddMesh(d, {At(0, 0, 0), At(1, 0, 0), At(0, 0, 1), At(1, 0, 1)}, {0, 1, 2, 1, 3, 2, 0});
  LoadedModel m(d);
  ASSERT_EQ(7u, m.model.numIndices[0]);
  EXPECT_EQ(2, PhysicsSystem::CountMeshTriangles(&m.model));
  btTriangleMesh mesh(true, false);
  PhysicsSystem::BuildTriangleMesh(&mesh, &m.model);
  const MeshView view{mesh.getIndexedMeshArray()[0]};
  ASSERT_EQ(2, view.Triangles());
  EXPECT_EQ(glm::vec3(1, 0, 1), view.Vertex(1, 1));
}

// 16-bit collision indices would wrap past 65,536 unshared vertices; 32-bit ones keep every
// triangle its own corners.
TEST_F(PhysicsMeshTest, LargeMeshKeepsEveryTriangleBeyondTheSixteenBitLimit) {
  // 3 * 22,000 = 66,000 unshared corners pass the 16-bit limit, while the model itself has 202
  // vertices and fits u16 indices.
  constexpr int kTriangles = 22000;
  content::ModelDesc d;
  std::vector<content::Vertex> strip;
  std::vector<u16> indices;
  for (int i = 0; i < 202; ++i) {
    strip.push_back(At(0.1f * (i / 2), 0.0f, (i & 1) ? 1.0f : 0.0f));
  }
  for (int t = 0; t < kTriangles; ++t) {
    const int k = t % 200;
    indices.push_back(static_cast<u16>(k));
    indices.push_back(static_cast<u16>(k + 1));
    indices.push_back(static_cast<u16>(k + 2));
  }
  content::AddMesh(d, strip, indices);
  LoadedModel m(d);
  const Body ground = MakeMeshBody(glm::vec3(0.0f), &m.model);
  ASSERT_EQ(0, physics->PreUpdate());
  const btIndexedMesh& part = ground->triangleMesh->getIndexedMeshArray()[0];
  EXPECT_EQ(PHY_INTEGER, part.m_indexType);
  EXPECT_EQ(3 * kTriangles, part.m_numVertices);
  const MeshView view{part};
  ASSERT_EQ(kTriangles, view.Triangles());
  // Triangle 21,999 starts at 21,999 % 200 = 199, so its last corner is strip[201]. Its last index
  // is 3 * 21,999 + 2 = 65,999, which 16 bits would turn into 463.
  const int last = kTriangles - 1;
  const int* lastIndices =
      reinterpret_cast<const int*>(part.m_triangleIndexBase + last * part.m_triangleIndexStride);
  EXPECT_EQ(3 * last + 2, lastIndices[2]);
  EXPECT_EQ(strip[last % 200 + 2].position, view.Vertex(last, 2));
}

// Models that cannot make a collider: refused before the library sees them (its tree build
// never returns on an empty mesh).
TEST_F(PhysicsMeshTest, ModelsWithoutUsableTrianglesAreRefused) {
  // Larger than the three 12-byte vertices the models claim: even index 5, at byte 60, lies inside
  // the array, so the refusal has to come from the vertex count.
  f32 vertices[3 * 12] = {};
  struct Case {
    const char* name;
    u32 numMeshes;
    u32 numIndices;
    u32 baseVertex;
    bool withIndices;
    // Matters for rows with six indices. The base vertex rows use just 0, 1, 2: with base 1, 1 + 2
    // = 3 is already one past the last vertex.
    u16 lastIndex = 5;  // of the second triangle
  } cases[] = {
      {"no meshes", 0, 3, 0, true},
      {"two indices only", 1, 2, 0, true},
      {"no indices", 1, 0, 0, true},
      {"index beyond the vertices", 1, 6, 0, true},
      {"base vertex beyond the vertices", 1, 3, 2, true},
      {"missing index pointer", 1, 3, 0, false},
      // The first vertex past the last one: a read of the next vertex's bytes.
      {"index equal to the vertex count", 1, 6, 0, true, 3},
      {"base vertex plus index equal to the vertex count", 1, 3, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u16 indices[6] = {0, 1, 2, 0, 1, c.lastIndex};
    Model model;
    model.numVertices = 3;
    model.numMeshes = c.numMeshes;
    model.vertexStride = 12;
    model.vertices = reinterpret_cast<u8*>(vertices);
    model.indices[0] = c.withIndices ? indices : nullptr;
    model.numIndices[0] = c.numIndices;
    model.baseVertex[0] = c.baseVertex;
    EXPECT_LE(PhysicsSystem::CountMeshTriangles(&model), 0);
    const Body b = MakeMeshBody(glm::vec3(0.0f), &model);
    EXPECT_EQ(-1, physics->PreUpdate());
    EXPECT_EQ(nullptr, b->rigidBody);
    EXPECT_EQ(nullptr, b->triangleMesh);
    EXPECT_EQ(nullptr, b->collisionShape);
    EXPECT_TRUE(b->isDirty);
    // The record points at this pass's local model, so it is cleared before that goes out of
    // scope.
    ASSERT_EQ(0, ComponentRegistry::Clear());
    ASSERT_EQ(0, physics->PreUpdate());
    ComponentRegistry::CollectDestroyed();
  }
  // The last vertex itself is in bounds.
  u16 indices[6] = {0, 1, 2, 0, 1, 2};
  Model model;
  model.numVertices = 3;
  model.numMeshes = 1;
  model.vertexStride = 12;
  model.vertices = reinterpret_cast<u8*>(vertices);
  model.indices[0] = indices;
  model.numIndices[0] = 6;
  EXPECT_EQ(2, PhysicsSystem::CountMeshTriangles(&model));
}

TEST_F(PhysicsMeshTest, RebuildAndClearReleaseTheMeshOnce) {
  LoadedModel floor(Floor());
  const Body ground = MakeMeshBody(glm::vec3(0.0f), &floor.model);
  ASSERT_EQ(0, Frame());
  // Two releases in turn: the rebuild drops the first mesh, and the clear drops its replacement.
  ground->isDirty = true;
  ASSERT_EQ(0, Frame());
  EXPECT_EQ(1, BodiesInWorld());
  ASSERT_EQ(0, ComponentRegistry::Clear());
  ASSERT_EQ(0, Frame());
  EXPECT_EQ(0, BodiesInWorld());
}

}  // namespace
}  // namespace orvo::test
