#include "engine/ecs/Transform.h"

#include <cmath>
#include <limits>

#include <xmmintrin.h>

#include "engine/ecs/MatrixLanes.h"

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

// Eight floats as two SSE registers: two groups of four slerps side by side, so that neither
// waits alone on its chain of polynomials. Everything on it is inlined: a call would pass the
// 32-byte value through memory.
struct F8 {
  __m128 lo, hi;
};

#define ORVO_F8_OPERATOR(op, fn) \
  ORVO_ALWAYS_INLINE F8 operator op(F8 a, F8 b) { return {fn(a.lo, b.lo), fn(a.hi, b.hi)}; }
ORVO_F8_OPERATOR(+, _mm_add_ps)
ORVO_F8_OPERATOR(-, _mm_sub_ps)
ORVO_F8_OPERATOR(*, _mm_mul_ps)
ORVO_F8_OPERATOR(/, _mm_div_ps)
ORVO_F8_OPERATOR(<, _mm_cmplt_ps)
ORVO_F8_OPERATOR(>, _mm_cmpgt_ps)
ORVO_F8_OPERATOR(<=, _mm_cmple_ps)
ORVO_F8_OPERATOR(>=, _mm_cmpge_ps)
ORVO_F8_OPERATOR(==, _mm_cmpeq_ps)
ORVO_F8_OPERATOR(&, _mm_and_ps)
ORVO_F8_OPERATOR(^, _mm_xor_ps)
#undef ORVO_F8_OPERATOR

ORVO_ALWAYS_INLINE F8 Sqrt(F8 a) { return {_mm_sqrt_ps(a.lo), _mm_sqrt_ps(a.hi)}; }
ORVO_ALWAYS_INLINE F8 Splat(f32 v) { return {_mm_set1_ps(v), _mm_set1_ps(v)}; }
ORVO_ALWAYS_INLINE F8 Load(const f32* p) { return {_mm_load_ps(p), _mm_load_ps(p + 4)}; }
ORVO_ALWAYS_INLINE void Store(f32* p, F8 a) {
  _mm_store_ps(p, a.lo);
  _mm_store_ps(p + 4, a.hi);
}
// mask ? a : b, lane by lane.
ORVO_ALWAYS_INLINE F8 Select(F8 mask, F8 a, F8 b) {
  return {_mm_or_ps(_mm_and_ps(mask.lo, a.lo), _mm_andnot_ps(mask.lo, b.lo)),
          _mm_or_ps(_mm_and_ps(mask.hi, a.hi), _mm_andnot_ps(mask.hi, b.hi))};
}
ORVO_ALWAYS_INLINE bool AllSet(F8 mask) {
  return (_mm_movemask_ps(mask.lo) & _mm_movemask_ps(mask.hi)) == 0xF;
}

// acos on [0, 1]: the single-precision arcsine polynomial on [0, 0.5], and above 0.5
// acos(c) = 2 asin(sqrt((1 - c) / 2)), which keeps small angles accurate. The polynomial is
// evaluated in two halves (Estrin's scheme) for a shorter chain of dependent operations.
ORVO_ALWAYS_INLINE F8 AcosUnit(F8 c) {
  const F8 high = c > Splat(0.5f);
  const F8 half = Splat(0.5f) * (Splat(1.0f) - c);
  const F8 z = Select(high, half, c * c);
  const F8 s = Select(high, Sqrt(half), c);
  const F8 z2 = z * z;
  const F8 p = (Splat(1.6666752422e-1f) + Splat(7.4953002686e-2f) * z) +
               z2 * ((Splat(4.5470025998e-2f) + Splat(2.4181311049e-2f) * z) +
                     z2 * Splat(4.2163199048e-2f));
  const F8 asin = s + p * z * s;
  return Select(high, asin + asin, Splat(1.57079632679f) - asin);
}

// sin on [0, pi/2] by its Taylor series to x^13 (truncation below 1e-9 there), also by Estrin's
// scheme. Slerp angles lie in that range for weights in [0, 1]; SlerpLanes takes other weights
// to the C library.
ORVO_ALWAYS_INLINE F8 SinQuadrant(F8 x) {
  const F8 y = x * x;
  const F8 y2 = y * y;
  const F8 a = Splat(-1.6666666667e-1f) + Splat(8.3333333333e-3f) * y;
  const F8 b = Splat(-1.9841269841e-4f) + Splat(2.7557319224e-6f) * y;
  const F8 d = Splat(-2.5052108385e-8f) + Splat(1.6059043837e-10f) * y;
  const F8 p = a + y2 * (b + y2 * d);
  return x + x * (y * p);
}

constexpr f32 kSlerpLinearAbove = 1.0f - std::numeric_limits<f32>::epsilon();

// One group of SlerpLanes.
void SlerpGroup(const QuatLanes& x, const QuatLanes& y, const f32* a, QuatLanes* out) {
  const F8 xx = Load(x.x), xy = Load(x.y), xz = Load(x.z), xw = Load(x.w);
  const F8 wa = Load(a);
  const F8 wb = Splat(1.0f) - wa;
  // glm's order of the dot product; the shorter arc negates y (a sign flip, as glm's -y).
  F8 c = (xw * Load(y.w) + xx * Load(y.x)) + (xy * Load(y.y) + xz * Load(y.z));
  const F8 flip = (c < Splat(0.0f)) & Splat(-0.0f);
  c = c ^ flip;
  const F8 zx = Load(y.x) ^ flip, zy = Load(y.y) ^ flip, zz = Load(y.z) ^ flip,
           zw = Load(y.w) ^ flip;

  // The trigonometric weights, each over sin theta = sqrt((1 - c)(1 + c)).
  const F8 theta = AcosUnit(c);
  F8 sx = SinQuadrant(wb * theta);
  F8 sy = SinQuadrant(wa * theta);
  const F8 inRange = (wa >= Splat(0.0f)) & (wa <= Splat(1.0f));
  if (!AllSet(inRange)) {
    alignas(16) f32 t[kQuatLanes], b[kQuatLanes], sxl[kQuatLanes], syl[kQuatLanes];
    Store(t, theta);
    Store(b, wb);
    Store(sxl, sx);
    Store(syl, sy);
    for (u32 i = 0; i < kQuatLanes; ++i) {
      if (a[i] >= 0.0f && a[i] <= 1.0f) continue;
      sxl[i] = std::sin(b[i] * t[i]);
      syl[i] = std::sin(a[i] * t[i]);
    }
    sx = Load(sxl);
    sy = Load(syl);
  }
  const F8 inverseSin = Splat(1.0f) / Sqrt((Splat(1.0f) - c) * (Splat(1.0f) + c));
  const F8 fx = sx * inverseSin, fy = sy * inverseSin;

  const F8 linear = c > Splat(kSlerpLinearAbove);
  const F8 isZero = wa == Splat(0.0f);
  const F8 isOne = wa == Splat(1.0f);
  auto component = [&](F8 xc, F8 zc, f32* dst) {
    const F8 lin = xc * wb + zc * wa;
    const F8 arc = fx * xc + fy * zc;
    Store(dst, Select(isZero, xc, Select(isOne, zc, Select(linear, lin, arc))));
  };
  component(xx, zx, out->x);
  component(xy, zy, out->y);
  component(xz, zz, out->z);
  component(xw, zw, out->w);
}

}  // namespace

glm::quat Slerp(const glm::quat& x, const glm::quat& y, f32 a) {
  QuatLanes lx, ly, r;
  alignas(16) f32 weights[kQuatLanes];
  for (u32 i = 0; i < kQuatLanes; ++i) {
    lx.Set(i, x);
    ly.Set(i, y);
    weights[i] = a;
  }
  SlerpGroup(lx, ly, weights, &r);
  return r.Get(0);
}

void SlerpLanes(const QuatLanes* x, const QuatLanes* y, const f32* a, QuatLanes* out,
                u32 groups) {
  for (u32 g = 0; g < groups; ++g) SlerpGroup(x[g], y[g], a + kQuatLanes * g, out + g);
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
  rotation = Normalize(QuatXYZW(w * rotation.x, w * rotation.y, w * rotation.z, w * rotation.w));
  scale = w * scale;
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
