#include "engine/ecs/Transform.h"

#include <cmath>
#include <limits>

#include <xmmintrin.h>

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

using F4 = __m128;

F4 Select(F4 mask, F4 a, F4 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
F4 Splat(f32 v) { return _mm_set1_ps(v); }

// acos on [0, 1]: the single-precision arcsine polynomial on [0, 0.5], and above 0.5
// acos(c) = 2 asin(sqrt((1 - c) / 2)), which keeps small angles accurate.
F4 AcosUnit(F4 c) {
  const F4 high = _mm_cmpgt_ps(c, Splat(0.5f));
  const F4 half = _mm_mul_ps(Splat(0.5f), _mm_sub_ps(Splat(1.0f), c));
  const F4 z = Select(high, half, _mm_mul_ps(c, c));
  const F4 s = Select(high, _mm_sqrt_ps(half), c);
  F4 p = _mm_add_ps(_mm_mul_ps(Splat(4.2163199048e-2f), z), Splat(2.4181311049e-2f));
  p = _mm_add_ps(_mm_mul_ps(p, z), Splat(4.5470025998e-2f));
  p = _mm_add_ps(_mm_mul_ps(p, z), Splat(7.4953002686e-2f));
  p = _mm_add_ps(_mm_mul_ps(p, z), Splat(1.6666752422e-1f));
  p = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, z), s), s);
  return Select(high, _mm_add_ps(p, p), _mm_sub_ps(Splat(1.57079632679f), p));
}

// sin on [0, pi/2] by its Taylor series to x^13 (truncation below 1e-9 there). Slerp angles lie
// in that range for weights in [0, 1]; SlerpLanes takes other weights to the C library.
F4 SinQuadrant(F4 x) {
  const F4 x2 = _mm_mul_ps(x, x);
  F4 p = _mm_sub_ps(_mm_mul_ps(Splat(1.6059043837e-10f), x2), Splat(2.5052108385e-8f));
  p = _mm_add_ps(_mm_mul_ps(p, x2), Splat(2.7557319224e-6f));
  p = _mm_sub_ps(_mm_mul_ps(p, x2), Splat(1.9841269841e-4f));
  p = _mm_add_ps(_mm_mul_ps(p, x2), Splat(8.3333333333e-3f));
  p = _mm_sub_ps(_mm_mul_ps(p, x2), Splat(1.6666666667e-1f));
  return _mm_add_ps(x, _mm_mul_ps(x, _mm_mul_ps(p, x2)));
}

constexpr f32 kSlerpLinearAbove = 1.0f - std::numeric_limits<f32>::epsilon();

}  // namespace

// One group of SlerpLanes.
static void SlerpGroup(const QuatLanes& x, const QuatLanes& y, const f32 a[4], QuatLanes* out) {
  const F4 xx = _mm_load_ps(x.x), xy = _mm_load_ps(x.y), xz = _mm_load_ps(x.z),
           xw = _mm_load_ps(x.w);
  const F4 wa = _mm_loadu_ps(a);
  const F4 wb = _mm_sub_ps(Splat(1.0f), wa);
  // glm's order of the dot product; the shorter arc negates y (a sign flip, as glm's -y).
  F4 c = _mm_add_ps(_mm_add_ps(_mm_mul_ps(xw, _mm_load_ps(y.w)), _mm_mul_ps(xx, _mm_load_ps(y.x))),
                    _mm_add_ps(_mm_mul_ps(xy, _mm_load_ps(y.y)), _mm_mul_ps(xz, _mm_load_ps(y.z))));
  const F4 flip = _mm_and_ps(_mm_cmplt_ps(c, _mm_setzero_ps()), Splat(-0.0f));
  c = _mm_xor_ps(c, flip);
  const F4 zx = _mm_xor_ps(_mm_load_ps(y.x), flip), zy = _mm_xor_ps(_mm_load_ps(y.y), flip),
           zz = _mm_xor_ps(_mm_load_ps(y.z), flip), zw = _mm_xor_ps(_mm_load_ps(y.w), flip);

  // The trigonometric weights, each over sin theta = sqrt((1 - c)(1 + c)).
  const F4 theta = AcosUnit(c);
  const F4 sinTheta = _mm_sqrt_ps(_mm_mul_ps(_mm_sub_ps(Splat(1.0f), c), _mm_add_ps(Splat(1.0f), c)));
  F4 sx = SinQuadrant(_mm_mul_ps(wb, theta));
  F4 sy = SinQuadrant(_mm_mul_ps(wa, theta));
  const F4 inRange = _mm_and_ps(_mm_cmpge_ps(wa, _mm_setzero_ps()), _mm_cmple_ps(wa, Splat(1.0f)));
  if (_mm_movemask_ps(inRange) != 0xF) {
    alignas(16) f32 t[4], b[4], sxl[4], syl[4];
    _mm_store_ps(t, theta);
    _mm_store_ps(sxl, sx);
    _mm_store_ps(syl, sy);
    _mm_store_ps(b, wb);
    for (int i = 0; i < 4; ++i) {
      if (a[i] >= 0.0f && a[i] <= 1.0f) continue;
      sxl[i] = std::sin(b[i] * t[i]);
      syl[i] = std::sin(a[i] * t[i]);
    }
    sx = _mm_load_ps(sxl);
    sy = _mm_load_ps(syl);
  }
  const F4 fx = _mm_div_ps(sx, sinTheta), fy = _mm_div_ps(sy, sinTheta);

  const F4 linear = _mm_cmpgt_ps(c, Splat(kSlerpLinearAbove));
  const F4 isZero = _mm_cmpeq_ps(wa, _mm_setzero_ps());
  const F4 isOne = _mm_cmpeq_ps(wa, Splat(1.0f));
  auto lane = [&](F4 xc, F4 zc, f32* dst) {
    const F4 lin = _mm_add_ps(_mm_mul_ps(xc, wb), _mm_mul_ps(zc, wa));
    const F4 arc = _mm_add_ps(_mm_mul_ps(fx, xc), _mm_mul_ps(fy, zc));
    _mm_store_ps(dst, Select(isZero, xc, Select(isOne, zc, Select(linear, lin, arc))));
  };
  lane(xx, zx, out->x);
  lane(xy, zy, out->y);
  lane(xz, zz, out->z);
  lane(xw, zw, out->w);
}

glm::quat Slerp(const glm::quat& x, const glm::quat& y, f32 a) {
  QuatLanes lx, ly, r;
  const f32 weights[4] = {a, a, a, a};
  for (u32 i = 0; i < 4; ++i) {
    lx.Set(i, x);
    ly.Set(i, y);
  }
  SlerpGroup(lx, ly, weights, &r);
  return r.Get(0);
}

void SlerpLanes(const QuatLanes* x, const QuatLanes* y, const f32* a, QuatLanes* out,
                u32 groups) {
  for (u32 g = 0; g < groups; ++g) SlerpGroup(x[g], y[g], a + 4 * g, out + g);
}

void Transform::MakeRelative(const Transform& b) {
  const f32 d = Dot(b.rotation, b.rotation);
  const glm::quat qi =
      QuatXYZW(-b.rotation.x / d, -b.rotation.y / d, -b.rotation.z / d, b.rotation.w / d);
  scale = scale / b.scale;
  translation = Rotate(qi, translation - b.translation) / b.scale;
  rotation = QuatMul(qi, rotation);
}

glm::mat4 Transform::ToMatrix() const {
  const f32 x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
  const f32 sx = scale.x, sy = scale.y, sz = scale.z;
  glm::mat4 m(1.0f);
  m[0] = glm::vec4((w * w + x * x - y * y - z * z) * sx, (2 * x * y + 2 * w * z) * sx,
                   (2 * x * z - 2 * w * y) * sx, 0.0f);
  m[1] = glm::vec4((2 * x * y - 2 * w * z) * sy, (w * w - x * x + y * y - z * z) * sy,
                   (2 * y * z + 2 * w * x) * sy, 0.0f);
  m[2] = glm::vec4((2 * x * z + 2 * w * y) * sz, (2 * y * z - 2 * w * x) * sz,
                   (w * w - x * x - y * y + z * z) * sz, 0.0f);
  m[3] = glm::vec4(translation, 1.0f);
  return m;
}

glm::vec3 Transform::TransformVector(const glm::vec3& v) const { return Rotate(rotation, scale * v); }

glm::vec3 Transform::TransformPoint(const glm::vec3& v) const {
  return Rotate(rotation, scale * v) + translation;
}

void Transform::Scale(f32 w) {
  translation = w * translation;
  rotation = Normalize(QuatXYZW(w * rotation.x, w * rotation.y, w * rotation.z, w * rotation.w));
  scale = w * scale;
}

void Transform::LerpVectors(const glm::vec3& oTranslation, const glm::vec3& oScale, f32 w) {
  translation = translation + (oTranslation - translation) * w;
  scale = scale + (oScale - scale) * w;
}

void Transform::AddWeightedVectors(const glm::vec3& oTranslation, const glm::vec3& oScale,
                                   f32 w) {
  translation = translation + w * oTranslation;
  scale = scale + w * oScale;
}

void Transform::AddRotation(glm::quat q) {
  if (Dot(q, rotation) < 0.0f) q = QuatXYZW(-q.x, -q.y, -q.z, -q.w);
  rotation = QuatMul(q, rotation);
}

void Transform::Lerp(const Transform& o, f32 w) {
  LerpVectors(o.translation, o.scale, w);
  rotation = Slerp(rotation, o.rotation, w);
}

void Transform::AddWeighted(const Transform& o, f32 w) {
  AddWeightedVectors(o.translation, o.scale, w);
  AddRotation(Slerp(QuatXYZW(0.0f, 0.0f, 0.0f, 1.0f), o.rotation, w));
}

}  // namespace orvo
