#include "tools/content/LevelModels.h"

#include <cmath>

#include "tools/content/MeshBuilder.h"

namespace orvo::content {

namespace {

constexpr float kPi = 3.14159265358979f;

// One flat polygon (3 or 4 corners, in order around it) facing `normal`, with corner uvs; the
// tangent frame comes from how u and v run over it.
void Face(MeshBuilder& m, const std::vector<glm::vec3>& p, const std::vector<glm::vec2>& uv,
          glm::vec3 normal) {
  // Solve p = p0 + e1 * du + e2 * dv for the directions of increasing u and v.
  const glm::vec3 e1 = p[1] - p[0], e2 = p[2] - p[0];
  const glm::vec2 d1 = uv[1] - uv[0], d2 = uv[2] - uv[0];
  const float r = 1.0f / (d1.x * d2.y - d2.x * d1.y);
  const glm::vec3 tangent = glm::normalize((e1 * d2.y - e2 * d1.y) * r);
  const glm::vec3 bitangent = (e2 * d1.x - e1 * d2.x) * r;
  const float w = glm::dot(glm::cross(normal, tangent), bitangent) < 0.0f ? -1.0f : 1.0f;
  std::vector<uint16_t> ids;
  for (size_t i = 0; i < p.size(); ++i) ids.push_back(m.Add(MakeVertex(p[i], normal, tangent, uv[i], w)));
  for (size_t i = 1; i + 1 < ids.size(); ++i) m.Triangle(ids[0], ids[i], ids[i + 1], normal);
}

const std::vector<glm::vec2> kQuadUv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

}  // namespace

ModelDesc BuildLevelBox() {
  MeshBuilder m;
  const glm::vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int axis = 0; axis < 3; ++axis) {
    for (float sign : {1.0f, -1.0f}) {
      const glm::vec3 n = axes[axis] * sign;
      const glm::vec3 u = axes[(axis + 1) % 3] * sign, v = axes[(axis + 2) % 3];
      Face(m, {n - u + v, n + u + v, n + u - v, n - u - v}, kQuadUv, n);
    }
  }
  return m.Finish();
}

ModelDesc BuildRamp() {
  MeshBuilder m;
  const glm::vec3 lowL(-1, 0, -1), lowR(1, 0, -1), highL(-1, 1, 1), highR(1, 1, 1);
  const glm::vec3 backL(-1, 0, 1), backR(1, 0, 1);
  Face(m, {highL, highR, lowR, lowL}, kQuadUv, glm::normalize(glm::vec3(0, 2, -1)));
  Face(m, {lowL, lowR, backR, backL}, kQuadUv, {0, -1, 0});
  Face(m, {highR, highL, backL, backR}, kQuadUv, {0, 0, 1});
  // Sides: the texture projected along x, z across and y down.
  Face(m, {lowL, highL, backL}, {{0, 1}, {1, 0}, {1, 1}}, {-1, 0, 0});
  Face(m, {lowR, highR, backR}, {{0, 1}, {1, 0}, {1, 1}}, {1, 0, 0});
  return m.Finish();
}

ModelDesc BuildColumn(uint32_t slices) {
  MeshBuilder m;
  std::vector<uint16_t> top, bottom;
  for (uint32_t j = 0; j <= slices; ++j) {
    const float phi = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(slices);
    const glm::vec3 radial(std::cos(phi), 0.0f, std::sin(phi));
    // u runs with phi, v down the side: the tangent follows phi, the bitangent points down.
    const glm::vec3 tangent(-std::sin(phi), 0.0f, std::cos(phi));
    const float u = static_cast<float>(j) / static_cast<float>(slices);
    const float w = glm::dot(glm::cross(radial, tangent), glm::vec3(0, -1, 0)) < 0.0f ? -1.0f : 1.0f;
    top.push_back(m.Add(MakeVertex(radial + glm::vec3(0, 1, 0), radial, tangent, {u, 0}, w)));
    bottom.push_back(m.Add(MakeVertex(radial, radial, tangent, {u, 1}, w)));
  }
  for (uint32_t j = 0; j < slices; ++j) {
    const glm::vec3 out = m.vertices[top[j]].normal + m.vertices[top[j + 1]].normal;
    m.Triangle(top[j], top[j + 1], bottom[j + 1], out);
    m.Triangle(top[j], bottom[j + 1], bottom[j], out);
  }
  // Caps: the texture laid flat, u along x and v along z.
  for (float y : {1.0f, 0.0f}) {
    const glm::vec3 n(0, y > 0.5f ? 1.0f : -1.0f, 0);
    std::vector<glm::vec3> p;
    std::vector<glm::vec2> uv;
    for (uint32_t j = 0; j < slices; ++j) {
      const float phi = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(slices);
      p.push_back({std::cos(phi), y, std::sin(phi)});
      uv.push_back({0.5f + 0.5f * std::cos(phi), 0.5f + 0.5f * std::sin(phi)});
    }
    Face(m, p, uv, n);
  }
  return m.Finish();
}

}  // namespace orvo::content
