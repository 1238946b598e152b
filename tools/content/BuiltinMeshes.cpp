/*
 * Builds four fixed meshes from computed positions, normals, tangents and texture coordinates.
 * Each builder fills its own MeshBuilder, adding vertices first because triangles refer to them by
 * the returned 16-bit index, and ends with Finish. Every triangle is passed along with a direction
 * pointing out of the surface. The sphere and the cone are enlarged slightly, since flat faces
 * would otherwise cut inside the round shape they must enclose.
 */
#include "tools/content/BuiltinMeshes.h"

#include <algorithm>
#include <cmath>

#include "tools/content/MeshBuilder.h"

namespace orvo::content {

namespace {

constexpr float kPi = 3.14159265358979f;

// Smallest distance from the origin to the plane of any triangle.
float InnerRadius(const MeshBuilder& mesh) {
  // A mesh without a triangle of non-zero area leaves this at infinity.
  float radius = INFINITY;
  for (size_t i = 0; i < mesh.indices.size(); i += 3) {
    const glm::vec3 a = mesh.vertices[mesh.indices[i]].position;
    const glm::vec3 b = mesh.vertices[mesh.indices[i + 1]].position;
    const glm::vec3 c = mesh.vertices[mesh.indices[i + 2]].position;
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float len = glm::length(n);
    // Projecting any corner onto the unit normal gives the plane's distance from the origin.
    // Zero-area triangles have no normal and are skipped to avoid dividing by zero.
    if (len > 0.0f) radius = std::min(radius, std::fabs(glm::dot(n / len, a)));
  }
  return radius;
}

}  // namespace

ModelDesc BuildQuad() {
  MeshBuilder m;
  const glm::vec3 n(0, 0, -1), t(1, 0, 0);
  const uint16_t tl = m.Add(MakeVertex({-1, 1, 0}, n, t, {0, 0}));
  const uint16_t tr = m.Add(MakeVertex({1, 1, 0}, n, t, {1, 0}));
  const uint16_t br = m.Add(MakeVertex({1, -1, 0}, n, t, {1, 1}));
  const uint16_t bl = m.Add(MakeVertex({-1, -1, 0}, n, t, {0, 1}));
  // Facing the viewer, who looks along +Z.
  m.Triangle(tl, tr, br, n);
  m.Triangle(tl, br, bl, n);
  return m.Finish();
}

ModelDesc BuildCube() {
  MeshBuilder m;
  const glm::vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int axis = 0; axis < 3; ++axis) {
    for (float sign : {1.0f, -1.0f}) {
      const glm::vec3 n = axes[axis] * sign;
      // The other two axes follow cyclically: for the Y faces u is Z and v is X.
      const glm::vec3 u = axes[(axis + 1) % 3];
      const glm::vec3 v = axes[(axis + 2) % 3];
      // Corners are not shared between faces, giving 24 vertices in all, so each side keeps its
      // own flat normal.
      uint16_t corner[4];
      const float ab[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (int k = 0; k < 4; ++k)
        corner[k] = m.Add(MakeVertex(n + u * ab[k][0] + v * ab[k][1], n, u,
                                     {(ab[k][0] + 1) * 0.5f, (1 - ab[k][1]) * 0.5f}));
      m.Triangle(corner[0], corner[1], corner[2], n);
      m.Triangle(corner[0], corner[2], corner[3], n);
    }
  }
  return m.Finish();
}

// Indices are 16-bit, so (stacks + 1) * (slices + 1) must not exceed 65536. The defaults give 13 *
// 25 = 325 vertices.
ModelDesc BuildSphere(uint32_t stacks, uint32_t slices) {
  MeshBuilder m;
  // Rings of slices + 1 vertices (the seam is duplicated for the texture coordinates).
  for (uint32_t i = 0; i <= stacks; ++i) {
    const float theta = kPi * static_cast<float>(i) / static_cast<float>(stacks);
    for (uint32_t j = 0; j <= slices; ++j) {
      const float phi = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(slices);
      const glm::vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta),
                        std::sin(theta) * std::sin(phi));
      // The direction of growing phi, and so of growing u. It does not depend on theta and stays a
      // unit vector at the poles, where the ring shrinks to a point.
      const glm::vec3 t(-std::sin(phi), 0.0f, std::cos(phi));
      m.Add(MakeVertex(n, n, t,
                       {static_cast<float>(j) / static_cast<float>(slices),
                        static_cast<float>(i) / static_cast<float>(stacks)}));
    }
  }
  const uint32_t row = slices + 1;
  for (uint32_t i = 0; i < stacks; ++i) {
    for (uint32_t j = 0; j < slices; ++j) {
      const uint16_t a = static_cast<uint16_t>(i * row + j), b = static_cast<uint16_t>(a + 1);
      const uint16_t c = static_cast<uint16_t>(a + row), d = static_cast<uint16_t>(c + 1);
      // The sphere is centred on the origin, so the sum of the corner positions points outwards.
      const glm::vec3 out = m.vertices[a].position + m.vertices[b].position +
                            m.vertices[c].position + m.vertices[d].position;
      // In the top ring a and b both sit on the pole, so a, b, d would have no area. In the bottom
      // ring the same holds for c and d. The defaults leave 24 * 22 = 528 triangles.
      if (i != 0) m.Triangle(a, b, d, out);              // the top ring's quads are triangles
      if (i + 1 != stacks) m.Triangle(a, d, c, out);     // and so are the bottom ring's
    }
  }
  // Push the vertices out until every face clears the unit sphere (slack for rounding).
  const float scale = 1.0001f / InnerRadius(m);
  // A uniform scale about the origin leaves directions alone, so the normals and tangents already
  // stored remain right.
  for (Vertex& v : m.vertices) v.position *= scale;
  return m.Finish();
}

// The chords of a polygon dip inside its circle by cos(pi / slices), so the rim is widened by the
// inverse: about 1.0087 for 24 slices. The side is straight from the apex, so the margin holds at
// every height.
ModelDesc BuildCone(uint32_t slices) {
  MeshBuilder m;
  // The base polygon's inner circle must hold the unit circle.
  const float ringRadius = 1.0001f / std::cos(kPi / static_cast<float>(slices));
  const float invSqrt2 = 0.70710678f;
  std::vector<uint16_t> apex, side, base;
  for (uint32_t j = 0; j <= slices; ++j) {
    const float phi = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(slices);
    const glm::vec3 radial(std::cos(phi), std::sin(phi), 0.0f);
    const glm::vec3 tangent(-std::sin(phi), std::cos(phi), 0.0f);
    // Perpendicular to the ideal side's slope, radial + Z, and leaning back towards the apex. The
    // sum has length sqrt(2), hence the factor.
    const glm::vec3 normal = (radial - glm::vec3(0, 0, 1)) * invSqrt2;
    const float u = static_cast<float>(j) / static_cast<float>(slices);
    const glm::vec3 rim = radial * ringRadius + glm::vec3(0, 0, 1);
    // The apex is repeated for each slice because the normal differs there, and the rim is stored
    // twice so that side and base can have different normals.
    apex.push_back(m.Add(MakeVertex({0, 0, 0}, normal, tangent, {u, 0})));
    side.push_back(m.Add(MakeVertex(rim, normal, tangent, {u, 1})));
    base.push_back(m.Add(MakeVertex(rim, {0, 0, 1}, {1, 0, 0},
                                    {0.5f + 0.5f * radial.x, 0.5f - 0.5f * radial.y})));
  }
  const uint16_t centre = m.Add(MakeVertex({0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0.5f, 0.5f}));
  for (uint32_t j = 0; j < slices; ++j) {
    const glm::vec3 mid = (m.vertices[side[j]].position + m.vertices[side[j + 1]].position) * 0.5f;
    // The middle of the rim edge with its z dropped points straight away from the axis, which is
    // outwards for this side face.
    m.Triangle(apex[j], side[j], side[j + 1], glm::vec3(mid.x, mid.y, 0.0f));
    m.Triangle(centre, base[j], base[j + 1], glm::vec3(0, 0, 1));
  }
  return m.Finish();
}

}  // namespace orvo::content
