#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Types.h"

namespace orvo {

// glm 0.9.9 stores quaternions x, y, z, w in memory but its constructor takes w first; build
// them through this helper so call sites read in storage order.
inline glm::quat QuatXYZW(f32 x, f32 y, f32 z, f32 w) { return glm::quat(w, x, y, z); }

// Translation-rotation-scale value. Rotations need not be unit length; only Scale normalises.
struct Transform {
  glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);  // identity (w first)
  glm::vec3 translation = glm::vec3(0.0f);
  glm::vec3 scale = glm::vec3(1.0f);

  // This (a child's local value) expressed in b's frame (the parent's world value). Note the
  // order: the local transform is on the left, the reverse of the matrix product.
  Transform operator*(const Transform& b) const;

  // In place: this world value re-expressed relative to parent b; undoes operator*.
  void MakeRelative(const Transform& b);

  // translation * rotation * scale, column-major. The rotation block is scaled by |q|^2 for a
  // quaternion that is not unit length.
  glm::mat4 ToMatrix() const;

  glm::vec3 TransformVector(const glm::vec3& v) const;
  glm::vec3 TransformPoint(const glm::vec3& v) const;

  // Blending, in place.
  void Scale(f32 w);
  void Lerp(const Transform& o, f32 w);
  void AddWeighted(const Transform& o, f32 w);
};

static_assert(sizeof(Transform) == 10 * sizeof(f32), "Transform is ten packed floats");

// glm's quaternion slerp, branch for branch: the shorter arc (y negated when dot(x, y) < 0), the
// unnormalised linear mix x (1 - a) + y a above the threshold 1 - float epsilon, otherwise
// (sin((1 - a) theta) x + sin(a theta) y) / sin theta. acos and sin come from polynomials accurate
// to a few float ulps instead of the C library, and the weights 0 and 1 give x and (the shorter
// arc's) y without rounding; the results agree with glm's to about 1e-7 per component.
glm::quat Slerp(const glm::quat& x, const glm::quat& y, f32 a);

// q (x) p: p applied first, then q.
ORVO_ALWAYS_INLINE glm::quat QuatMul(const glm::quat& q, const glm::quat& p) {
  return QuatXYZW(q.w * p.x + q.x * p.w + q.y * p.z - q.z * p.y,
                  q.w * p.y + q.y * p.w + q.z * p.x - q.x * p.z,
                  q.w * p.z + q.z * p.w + q.x * p.y - q.y * p.x,
                  q.w * p.w - q.x * p.x - q.y * p.y - q.z * p.z);
}

// q applied to v: v + 2 (q.w (u x v) + u x (u x v)), u = q.xyz; a rotation for unit q only.
// Inline: it sits in every composition, and a call forces its arguments through memory.
ORVO_ALWAYS_INLINE glm::vec3 Rotate(const glm::quat& q, const glm::vec3& v) {
  const glm::vec3 u(q.x, q.y, q.z);
  const glm::vec3 uv = glm::cross(u, v);
  const glm::vec3 uuv = glm::cross(u, uv);
  return v + 2.0f * (q.w * uv + uuv);
}

}  // namespace orvo
