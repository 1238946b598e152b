#include "engine/rendering/Frustum.h"

#include <algorithm>
#include <cmath>

#include "engine/ecs/Transform.h"

namespace orvo {

namespace {

// The inverse rotation of q (conjugate over squared length, applied as a rotation).
glm::quat InverseRotation(const glm::quat& q) {
  const f32 lengthSq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (lengthSq <= 0.0f) return QuatXYZW(0.0f, 0.0f, 0.0f, 1.0f);
  const f32 inv = 1.0f / std::sqrt(lengthSq);
  return QuatXYZW(-q.x * inv, -q.y * inv, -q.z * inv, q.w * inv);
}

glm::quat Normalized(const glm::quat& q) {
  const glm::quat inv = InverseRotation(q);
  return QuatXYZW(-inv.x, -inv.y, -inv.z, inv.w);
}

// Corner directions at z = 1: right-top, right-bottom, left-top, left-bottom.
void CornerDirections(const Frustum& f, glm::vec3 out[4]) {
  out[0] = glm::vec3(f.rightSlope, f.topSlope, 1.0f);
  out[1] = glm::vec3(f.rightSlope, f.bottomSlope, 1.0f);
  out[2] = glm::vec3(f.leftSlope, f.topSlope, 1.0f);
  out[3] = glm::vec3(f.leftSlope, f.bottomSlope, 1.0f);
}

// Corners 0-3 on the near plane, 4-7 on the far plane, in the frustum's own frame.
void Corners(const Frustum& f, glm::vec3 out[8]) {
  glm::vec3 dirs[4];
  CornerDirections(f, dirs);
  for (int i = 0; i < 4; ++i) {
    out[i] = dirs[i] * f.nearDistance;
    out[i + 4] = dirs[i] * f.farDistance;
  }
}

void Project(const glm::vec3& axis, const glm::vec3* points, int n, f32* lo, f32* hi) {
  *lo = *hi = glm::dot(axis, points[0]);
  for (int i = 1; i < n; ++i) {
    const f32 d = glm::dot(axis, points[i]);
    *lo = std::min(*lo, d);
    *hi = std::max(*hi, d);
  }
}

}  // namespace

bool Frustum::Intersects(const glm::vec3& center, f32 radius) const {
  const glm::vec3 c = Rotate(InverseRotation(orientation), center - origin);

  // Planes as (normal, offset): signed distance n . p + w, positive outside.
  const glm::vec3 n[6] = {
      glm::vec3(0.0f, 0.0f, -1.0f),
      glm::vec3(0.0f, 0.0f, 1.0f),
      glm::normalize(glm::vec3(1.0f, 0.0f, -rightSlope)),
      glm::normalize(glm::vec3(-1.0f, 0.0f, leftSlope)),
      glm::normalize(glm::vec3(0.0f, 1.0f, -topSlope)),
      glm::normalize(glm::vec3(0.0f, -1.0f, bottomSlope)),
  };
  const f32 w[6] = {nearDistance, -farDistance, 0.0f, 0.0f, 0.0f, 0.0f};

  f32 d[6];
  bool sphereInside = true, centerInside = true;
  for (int i = 0; i < 6; ++i) {
    d[i] = glm::dot(n[i], c) + w[i];
    if (d[i] > radius) return false;
    if (d[i] > -radius) sphereInside = false;
    if (d[i] > 0.0f) centerInside = false;
  }
  if (sphereInside || centerInside) return true;

  // The centre's projection onto an outside face lies within that face.
  constexpr int kAdjacent[6][4] = {{2, 3, 4, 5}, {2, 3, 4, 5}, {0, 1, 4, 5},
                                   {0, 1, 4, 5}, {0, 1, 2, 3}, {0, 1, 2, 3}};
  for (int i = 0; i < 6; ++i) {
    if (d[i] <= 0.0f) continue;
    const glm::vec3 p = c - n[i] * d[i];
    bool onFace = true;
    for (int j : kAdjacent[i]) onFace = onFace && glm::dot(n[j], p) + w[j] <= 0.0f;
    if (onFace) return true;
  }

  // The nearest point of an edge lies within the radius.
  glm::vec3 corner[8];
  Corners(*this, corner);
  constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {4, 5}, {6, 7},
                                 {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  const f32 radiusSq = radius * radius;
  for (const auto& e : kEdges) {
    const glm::vec3 a = corner[e[0]], b = corner[e[1]];
    const glm::vec3 dir = b - a;
    const f32 proj = glm::dot(c, dir) - glm::dot(a, dir);
    const f32 lengthSq = glm::dot(dir, dir);
    // A degenerate edge (a frustum with its near plane at the apex) is its first corner.
    const glm::vec3 nearest = (proj < 0.0f || lengthSq <= 0.0f) ? a
                              : proj > lengthSq                 ? b
                                                                : a + dir * (proj / lengthSq);
    const glm::vec3 delta = nearest - c;
    if (glm::dot(delta, delta) <= radiusSq) return true;
  }
  return false;
}

bool Frustum::Intersects(const Frustum& other) const {
  // Everything in this frustum's frame; `other` is the one given as corners and planes there.
  const glm::quat toThis = InverseRotation(orientation);
  const glm::vec3 otherOrigin = Rotate(toThis, other.origin - origin);
  const glm::quat otherRotation = QuatMul(toThis, Normalized(other.orientation));

  glm::vec3 otherDirs[4];
  CornerDirections(other, otherDirs);
  glm::vec3 otherCorners[8];
  for (int i = 0; i < 4; ++i) {
    otherDirs[i] = Rotate(otherRotation, otherDirs[i]);
    otherCorners[i] = otherOrigin + otherDirs[i] * other.nearDistance;
    otherCorners[i + 4] = otherOrigin + otherDirs[i] * other.farDistance;
  }

  // This frustum's planes against the other's corners: wholly outside one, or wholly inside all.
  const glm::vec3 axes[6] = {
      glm::vec3(0.0f, 0.0f, -1.0f),          glm::vec3(0.0f, 0.0f, 1.0f),
      glm::vec3(1.0f, 0.0f, -rightSlope),    glm::vec3(-1.0f, 0.0f, leftSlope),
      glm::vec3(0.0f, 1.0f, -topSlope),      glm::vec3(0.0f, -1.0f, bottomSlope),
  };
  const f32 distances[6] = {-nearDistance, farDistance, 0.0f, 0.0f, 0.0f, 0.0f};
  bool inside = true;
  for (int i = 0; i < 6; ++i) {
    f32 lo = 0.0f, hi = 0.0f;
    Project(axes[i], otherCorners, 8, &lo, &hi);
    if (lo > distances[i]) return false;
    if (hi > distances[i]) inside = false;
  }
  if (inside) return true;

  // The other frustum's planes against this one's corners.
  glm::vec3 corners[8];
  Corners(*this, corners);
  glm::vec3 otherAxes[6] = {
      glm::vec3(0.0f, 0.0f, -1.0f),
      glm::vec3(1.0f, 0.0f, -other.rightSlope),
      glm::vec3(-1.0f, 0.0f, other.leftSlope),
      glm::vec3(0.0f, 1.0f, -other.topSlope),
      glm::vec3(0.0f, -1.0f, other.bottomSlope),
      glm::vec3(0.0f),
  };
  for (int i = 0; i < 5; ++i) otherAxes[i] = Rotate(otherRotation, otherAxes[i]);
  otherAxes[5] = -otherAxes[0];
  const f32 otherDistances[6] = {
      glm::dot(otherAxes[0], otherCorners[0]), glm::dot(otherAxes[1], otherOrigin),
      glm::dot(otherAxes[2], otherOrigin),     glm::dot(otherAxes[3], otherOrigin),
      glm::dot(otherAxes[4], otherOrigin),     glm::dot(otherAxes[5], otherCorners[4]),
  };
  for (int i = 0; i < 6; ++i) {
    f32 lo = 0.0f, hi = 0.0f;
    Project(otherAxes[i], corners, 8, &lo, &hi);
    if (lo > otherDistances[i]) return false;
  }

  // Cross products of the edge directions of both.
  glm::vec3 dirs[4];
  CornerDirections(*this, dirs);
  const glm::vec3 edges[6] = {dirs[0], dirs[1], dirs[2], dirs[3], dirs[0] - dirs[2], dirs[3] - dirs[2]};
  const glm::vec3 otherEdges[6] = {otherDirs[0], otherDirs[1], otherDirs[2], otherDirs[3],
                                   otherDirs[0] - otherDirs[2], otherDirs[3] - otherDirs[2]};
  for (const glm::vec3& oe : otherEdges) {
    for (const glm::vec3& e : edges) {
      const glm::vec3 axis = glm::cross(oe, e);
      f32 otherLo = 0.0f, otherHi = 0.0f, lo = 0.0f, hi = 0.0f;
      Project(axis, otherCorners, 8, &otherLo, &otherHi);
      Project(axis, corners, 8, &lo, &hi);
      if (otherLo > hi || lo > otherHi) return false;
    }
  }
  return true;
}

}  // namespace orvo
