/*
 * Composes, inverts, applies and blends translation-rotation-scale values. Composition, matrix
 * conversion and Slerp go through the shared lane code and store the result back; the rest is
 * scalar arithmetic on the fields. The blending methods overwrite their own record, and both Lerp
 * and AddWeighted take their rotation from Slerp.
 */
#include "engine/ecs/Transform.h"

#include <cmath>

#include "engine/ecs/MatrixLanes.h"
#include "engine/ecs/QuatLanes.h"
#include "engine/ecs/TransformLanes.h"

namespace orvo {

namespace {

f32 Dot(const glm::quat& a, const glm::quat& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Identity for a zero-length quaternion.
glm::quat Normalize(const glm::quat& q) {
  const f32 len = std::sqrt(Dot(q, q));
  if (len <= 0.0f) return QuatXYZW(0.0f, 0.0f, 0.0f, 1.0f);
  const f32 inv = 1.0f / len;
  return QuatXYZW(q.x * inv, q.y * inv, q.z * inv, q.w * inv);
}

}  // namespace

// One pair is splatted across the lanes, so the first lane alone is read back as the answer.
glm::quat Slerp(const glm::quat& x, const glm::quat& y, f32 a) {
  using namespace ORVO_LANES_ISA;
  const Quats r = SlerpLanes({Splat(x.x), Splat(x.y), Splat(x.z), Splat(x.w)},
                             {Splat(y.x), Splat(y.y), Splat(y.z), Splat(y.w)}, Splat(a));
  return QuatXYZW(_mm_cvtss_f32(Quad(r.x, 0)), _mm_cvtss_f32(Quad(r.y, 0)),
                  _mm_cvtss_f32(Quad(r.z, 0)), _mm_cvtss_f32(Quad(r.w, 0)));
}

Transform Transform::operator*(const Transform& b) const {
  Transform r;
  StoreTransform(Compose(LoadTransform(*this), LoadTransform(b)), r);
  return r;
}

void Transform::MakeRelative(const Transform& b) {
  const f32 d = Dot(b.rotation, b.rotation);
  // Conjugate over squared length inverts a quaternion of any nonzero length. The components of
  // b.scale must be nonzero too, as they divide below.
  const glm::quat qi =
      QuatXYZW(-b.rotation.x / d, -b.rotation.y / d, -b.rotation.z / d, b.rotation.w / d);
  scale = scale / b.scale;
  // Undoes the composition's steps in reverse order. With no rotation, parent scale 2 and parent
  // translation 10, a local 3 became 16, and (16 - 10) / 2 gives 3 again.
  translation = Rotate(qi, translation - b.translation) / b.scale;
  rotation = QuatMul(qi, rotation);
}

glm::mat4 Transform::ToMatrix() const {
  glm::mat4 m;
  StoreMat4(m, TransformMatrix(*this));
  return m;
}

glm::vec3 Transform::TransformVector(const glm::vec3& v) const { return Rotate(rotation, scale * v); }

glm::vec3 Transform::TransformPoint(const glm::vec3& v) const {
  return Rotate(rotation, scale * v) + translation;
}

void Transform::Scale(f32 w) {
  translation = w * translation;
  // Normalising cancels a positive weight, so the rotation keeps its full angle; weight 0 leaves
  // the identity.
  rotation = Normalize(QuatXYZW(w * rotation.x, w * rotation.y, w * rotation.z, w * rotation.w));
  scale = w * scale;
}

void Transform::Lerp(const Transform& o, f32 w) {
  translation = translation + (o.translation - translation) * w;
  scale = scale + (o.scale - scale) * w;
  rotation = Slerp(rotation, o.rotation, w);
}

void Transform::AddWeighted(const Transform& o, f32 w) {
  translation = translation + w * o.translation;
  scale = scale + w * o.scale;
  // Fades o's rotation in from the identity: a 90 degree turn at weight 0.5 adds 45 degrees.
  glm::quat q = Slerp(QuatXYZW(0.0f, 0.0f, 0.0f, 1.0f), o.rotation, w);
  if (Dot(q, rotation) < 0.0f) q = QuatXYZW(-q.x, -q.y, -q.z, -q.w);
  rotation = QuatMul(q, rotation);
}

}  // namespace orvo
