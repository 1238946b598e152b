#pragma once

// Collects the vertices and triangles of one mesh for the content generators. Triangles are
// turned so that they face a given outward direction: clockwise seen from that side, which for
// the engine's left-handed convention means cross(b - a, c - a) points along it.

#include <utility>
#include <vector>

#include "tools/content/ModelWriter.h"

namespace orvo::content {

inline Vertex MakeVertex(glm::vec3 p, glm::vec3 n, glm::vec3 t, glm::vec2 uv, float w = 1.0f) {
  Vertex v;
  v.position = p;
  v.normal = n;
  v.tangent = glm::vec4(t, w);
  v.uv = uv;
  return v;
}

struct MeshBuilder {
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;

  uint16_t Add(const Vertex& v) {
    vertices.push_back(v);
    return static_cast<uint16_t>(vertices.size() - 1);
  }
  void Triangle(uint16_t a, uint16_t b, uint16_t c, const glm::vec3& outward) {
    const glm::vec3 pa = vertices[a].position, pb = vertices[b].position, pc = vertices[c].position;
    if (glm::dot(glm::cross(pb - pa, pc - pa), outward) < 0.0f) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
  }
  ModelDesc Finish() const {
    ModelDesc desc;
    AddMesh(desc, vertices, indices);
    return desc;
  }
};

}  // namespace orvo::content
