/*
 * Checks the built-in meshes by their geometry, not by stored vertex lists. Triangles turns the
 * indices into positions, and the helpers built on it test closed edges, outward winding and
 * whether a point lies inside. The sphere and cone tests then sample points of the ideal shape and
 * require the mesh to contain them all while staying only slightly larger. Contains relies on
 * outward faces, so the winding is checked before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "tools/content/BuiltinMeshes.h"

namespace {

using namespace orvo::content;

struct Triangle {
  glm::vec3 a, b, c;
};

// Indices are relative to the mesh's baseVertex, so it is added to each one. The bound i + 2 drops
// an incomplete last triple instead of reading past the end.
std::vector<Triangle> Triangles(const ModelDesc& desc) {
  std::vector<Triangle> out;
  const MeshDesc& mesh = desc.meshes[0];
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    out.push_back({desc.vertices[mesh.baseVertex + mesh.indices[i]].position,
                   desc.vertices[mesh.baseVertex + mesh.indices[i + 1]].position,
                   desc.vertices[mesh.baseVertex + mesh.indices[i + 2]].position});
  }
  return out;
}

// One static mesh of whole triangles whose indices stay inside the vertices.
void ExpectWellFormed(const ModelDesc& desc) {
  ASSERT_EQ(desc.meshes.size(), 1u);
  EXPECT_TRUE(desc.bones.empty());
  // A mesh without bones is written with the 48-byte static vertex.
  EXPECT_EQ(ComputeModelLayout(desc).vertexStride, 48u);
  const MeshDesc& mesh = desc.meshes[0];
  ASSERT_FALSE(mesh.indices.empty());
  EXPECT_EQ(mesh.indices.size() % 3, 0u);
  for (uint16_t index : mesh.indices) EXPECT_LT(mesh.baseVertex + index, desc.vertices.size());
  for (const Vertex& v : desc.vertices) EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-4f);
}

// Closed and consistently wound: every edge, by position, is used once in each direction.
void ExpectClosed(const ModelDesc& desc) {
  // Corners with the same position but different normals or texture coordinates are separate
  // vertices, so edges are matched by position. Rounding to 1/10000 joins points that differ only
  // by float error: 0.00004 and 0 get the same key.
  auto key = [](glm::vec3 p) {
    return std::make_tuple(std::lround(p.x * 1e4), std::lround(p.y * 1e4), std::lround(p.z * 1e4));
  };
  std::map<std::pair<decltype(key({})), decltype(key({}))>, int> edges;
  for (const Triangle& t : Triangles(desc)) {
    const glm::vec3 p[3] = {t.a, t.b, t.c};
    // Edges are stored with their direction. Neighbours wound alike run along their shared edge in
    // opposite directions; a flipped triangle would count one direction twice.
    for (int i = 0; i < 3; ++i) ++edges[{key(p[i]), key(p[(i + 1) % 3])}];
  }
  for (const auto& [edge, count] : edges) {
    EXPECT_EQ(count, 1);
    // Looked up with find, since operator[] would insert missing edges into the map while it is
    // being walked.
    const auto reverse = edges.find({edge.second, edge.first});
    EXPECT_TRUE(reverse != edges.end() && reverse->second == 1) << "open or doubly used edge";
  }
}

// Front faces are clockwise seen from outside: cross(b - a, c - a) points away from `inside`.
void ExpectFacingOutward(const ModelDesc& desc, glm::vec3 inside) {
  for (const Triangle& t : Triangles(desc)) {
    const glm::vec3 n = glm::cross(t.b - t.a, t.c - t.a);
    EXPECT_GT(glm::dot(n, (t.a + t.b + t.c) / 3.0f - inside), 0.0f);
  }
}

// A point lies inside the convex mesh when it is behind every face's plane.
bool Contains(const ModelDesc& desc, glm::vec3 p) {
  for (const Triangle& t : Triangles(desc)) {
    const glm::vec3 n = glm::normalize(glm::cross(t.b - t.a, t.c - t.a));
    // A point exactly on a face counts as inside. This holds for convex meshes with outward
    // normals only.
    if (glm::dot(n, p - t.a) > 0.0f) return false;
  }
  return true;
}

TEST(BuiltinMeshesTest, QuadCoversClipSpaceWithClockwiseTriangles) {
  const ModelDesc quad = BuildQuad();
  ExpectWellFormed(quad);
  ASSERT_EQ(quad.vertices.size(), 4u);
  float area = 0.0f;
  for (const Triangle& t : Triangles(quad)) {
    // Clockwise with y up: negative signed area.
    const float signedArea = 0.5f * ((t.b.x - t.a.x) * (t.c.y - t.a.y) - (t.c.x - t.a.x) * (t.b.y - t.a.y));
    EXPECT_LT(signedArea, 0.0f);
    area -= signedArea;
  }
  EXPECT_FLOAT_EQ(area, 4.0f);
  for (const Vertex& v : quad.vertices) {
    EXPECT_EQ(std::fabs(v.position.x), 1.0f);
    EXPECT_EQ(std::fabs(v.position.y), 1.0f);
    EXPECT_EQ(v.position.z, 0.0f);
    // uv (0, 0) at the top left, (1, 1) at the bottom right.
    EXPECT_EQ(v.uv.x, (v.position.x + 1.0f) * 0.5f);
    EXPECT_EQ(v.uv.y, (1.0f - v.position.y) * 0.5f);
  }
}

TEST(BuiltinMeshesTest, CubeIsClosedCentredAndFacesOutward) {
  const ModelDesc cube = BuildCube();
  ExpectWellFormed(cube);
  ExpectClosed(cube);
  ExpectFacingOutward(cube, glm::vec3(0.0f));
  EXPECT_EQ(cube.meshes[0].indices.size(), 36u);
  for (const Vertex& v : cube.vertices)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::fabs(v.position[i]), 1.0f);
}

TEST(BuiltinMeshesTest, SphereEnclosesTheUnitBallTightly) {
  const ModelDesc sphere = BuildSphere();
  ExpectWellFormed(sphere);
  ExpectClosed(sphere);
  ExpectFacingOutward(sphere, glm::vec3(0.0f));
  // Both poles are included, while j stops short of 80, which would repeat angle 0. The steps are
  // 4.5 degrees each way.
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j < 80; ++j) {
      const float theta = 3.14159265f * i / 40.0f, phi = 6.2831853f * j / 80.0f;
      const glm::vec3 p(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
      ASSERT_TRUE(Contains(sphere, p)) << p.x << " " << p.y << " " << p.z;
    }
  }
  // Flat faces can hold the unit ball only if the corners stand outside it, so the length is
  // capped a little above 1.
  for (const Vertex& v : sphere.vertices) EXPECT_LT(glm::length(v.position), 1.1f);
}

TEST(BuiltinMeshesTest, ConeEnclosesTheIdealConeFromApexToBase) {
  const ModelDesc cone = BuildCone();
  ExpectWellFormed(cone);
  ExpectClosed(cone);
  // The apex at the origin lies in the planes of the side faces and would give 0, so the reference
  // point sits on the axis at 0.6.
  ExpectFacingOutward(cone, glm::vec3(0.0f, 0.0f, 0.6f));
  float minZ = 1.0f, maxZ = 0.0f;
  for (const Vertex& v : cone.vertices) {
    minZ = std::fmin(minZ, v.position.z);
    maxZ = std::fmax(maxZ, v.position.z);
    // The ideal radius equals z; 5% is allowed for the flat sides, and the constant for rounding
    // at the apex.
    EXPECT_LE(std::hypot(v.position.x, v.position.y), v.position.z * 1.05f + 1e-6f);
  }
  EXPECT_EQ(minZ, 0.0f);
  EXPECT_EQ(maxZ, 1.0f);
  // Rim and surface points of the ideal cone, slightly pulled in from the base plane.
  for (int i = 1; i <= 20; ++i) {
    for (int j = 0; j < 90; ++j) {
      // At exactly z = 1 rounding could put the point beyond the base plane.
      const float z = std::fmin(i / 20.0f, 0.9999f), phi = 6.2831853f * j / 90.0f;
      const glm::vec3 p(z * std::cos(phi), z * std::sin(phi), z);
      ASSERT_TRUE(Contains(cone, p)) << p.x << " " << p.y << " " << p.z;
    }
  }
}

}  // namespace
