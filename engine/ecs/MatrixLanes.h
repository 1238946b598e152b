#pragma once

// A column-major 4x4 float matrix in four SSE registers, one column each. Every operation here
// does glm's arithmetic in glm's order, lane by lane, so its results are glm's to the bit: code
// that moves from glm::mat4 to these keeps its exact output.

#include <emmintrin.h>

#include <cstddef>

#include <glm/glm.hpp>

#include "engine/ecs/Transform.h"

namespace orvo {

struct Mat4Lanes {
  __m128 col[4];
};

// glm::mat4 is sixteen packed floats with no alignment beyond a float's.
ORVO_ALWAYS_INLINE Mat4Lanes LoadMat4(const glm::mat4& m) {
  const f32* p = &m[0][0];
  return {{_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8), _mm_loadu_ps(p + 12)}};
}

ORVO_ALWAYS_INLINE void StoreMat4(glm::mat4& m, const Mat4Lanes& a) {
  f32* p = &m[0][0];
  _mm_storeu_ps(p, a.col[0]);
  _mm_storeu_ps(p + 4, a.col[1]);
  _mm_storeu_ps(p + 8, a.col[2]);
  _mm_storeu_ps(p + 12, a.col[3]);
}

template <int lane>
ORVO_ALWAYS_INLINE __m128 Splat(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(lane, lane, lane, lane));
}

// Column c of a * b: a0 c.x + a1 c.y + a2 c.z + a3 c.w, summed left to right.
ORVO_ALWAYS_INLINE __m128 MulColumn(const Mat4Lanes& a, __m128 c) {
  __m128 s = _mm_mul_ps(a.col[0], Splat<0>(c));
  s = _mm_add_ps(s, _mm_mul_ps(a.col[1], Splat<1>(c)));
  s = _mm_add_ps(s, _mm_mul_ps(a.col[2], Splat<2>(c)));
  return _mm_add_ps(s, _mm_mul_ps(a.col[3], Splat<3>(c)));
}

// a * b, written out column by column so that the matrices stay in registers.
ORVO_ALWAYS_INLINE Mat4Lanes Mul(const Mat4Lanes& a, const Mat4Lanes& b) {
  return {{MulColumn(a, b.col[0]), MulColumn(a, b.col[1]), MulColumn(a, b.col[2]),
           MulColumn(a, b.col[3])}};
}

// Column c of a * b with the column read from memory: each entry is broadcast straight from
// its float, so the column itself is never loaded.
ORVO_ALWAYS_INLINE __m128 MulColumn(const Mat4Lanes& a, const f32* c) {
  __m128 s = _mm_mul_ps(a.col[0], _mm_load1_ps(c));
  s = _mm_add_ps(s, _mm_mul_ps(a.col[1], _mm_load1_ps(c + 1)));
  s = _mm_add_ps(s, _mm_mul_ps(a.col[2], _mm_load1_ps(c + 2)));
  return _mm_add_ps(s, _mm_mul_ps(a.col[3], _mm_load1_ps(c + 3)));
}

ORVO_ALWAYS_INLINE Mat4Lanes Mul(const Mat4Lanes& a, const glm::mat4& b) {
  return {{MulColumn(a, &b[0][0]), MulColumn(a, &b[1][0]), MulColumn(a, &b[2][0]),
           MulColumn(a, &b[3][0])}};
}

ORVO_ALWAYS_INLINE Mat4Lanes Transposed(Mat4Lanes m) {
  _MM_TRANSPOSE4_PS(m.col[0], m.col[1], m.col[2], m.col[3]);
  return m;
}

// Exactly the identity, entry by entry as glm's == compares (-0 equals 0, NaN equals nothing).
// The translation column goes first: a moved bone fails on it alone.
ORVO_ALWAYS_INLINE bool IsIdentity(const Mat4Lanes& m) {
  const __m128 one = _mm_set_ss(1.0f);
  if (_mm_movemask_ps(_mm_cmpneq_ps(m.col[3], _mm_shuffle_ps(one, one, 0x15))) != 0) return false;
  __m128 differ = _mm_cmpneq_ps(m.col[0], one);
  differ = _mm_or_ps(differ, _mm_cmpneq_ps(m.col[1], _mm_shuffle_ps(one, one, 0x51)));
  differ = _mm_or_ps(differ, _mm_cmpneq_ps(m.col[2], _mm_shuffle_ps(one, one, 0x45)));
  return _mm_movemask_ps(differ) == 0;
}

// Transform::ToMatrix: translation * rotation * scale. Each entry takes the operations of the
// written formula in their order, e.g. m[0][0] = (((w w + x x) - y y) - z z) sx and
// m[0][1] = (2x y + 2w z) sx; a subtraction is the addition of the negated term, which IEEE
// arithmetic makes the same operation.
ORVO_ALWAYS_INLINE Mat4Lanes TransformMatrix(const Transform& t) {
  static_assert(offsetof(Transform, rotation) == 0 && offsetof(Transform, translation) == 16 &&
                    offsetof(Transform, scale) == 28,
                "rotation, translation and scale packed in that order");
  const f32* p = &t.rotation.x;
  const __m128 q = _mm_loadu_ps(p);        // x y z w
  const __m128 ts = _mm_loadu_ps(p + 4);   // tx ty tz sx
  const __m128 st = _mm_loadu_ps(p + 6);   // tz sx sy sz: the record's last four floats
  const __m128 q2 = _mm_add_ps(q, q);      // 2x 2y 2z 2w
  // a: 2xy 2xz 2yz, b: 2wz 2wy 2wx (lane 3 unused).
  const __m128 a = _mm_mul_ps(_mm_shuffle_ps(q2, q2, _MM_SHUFFLE(3, 1, 0, 0)),
                              _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 2, 2, 1)));
  const __m128 b = _mm_mul_ps(Splat<3>(q2), _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 0, 1, 2)));
  const __m128 sum = _mm_add_ps(a, b);   // 2xy+2wz 2xz+2wy 2yz+2wx
  const __m128 diff = _mm_sub_ps(a, b);  // 2xy-2wz 2xz-2wy 2yz-2wx
  // The diagonal: w w (+ or -) x x, then y y, then z z, with the signs of each column.
  const __m128 sq = _mm_mul_ps(q, q);
  const __m128 neg0 = _mm_set_ps(0.0f, -0.0f, -0.0f, 0.0f);
  const __m128 neg1 = _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f);
  const __m128 neg2 = _mm_set_ps(0.0f, 0.0f, -0.0f, -0.0f);
  __m128 d = _mm_add_ps(Splat<3>(sq), _mm_xor_ps(Splat<0>(sq), neg0));
  d = _mm_add_ps(d, _mm_xor_ps(Splat<1>(sq), neg1));
  d = _mm_add_ps(d, _mm_xor_ps(Splat<2>(sq), neg2));
  // Columns: (d0, sum0, diff1), (diff0, d1, sum2), (sum1, diff2, d2), each times its scale;
  // lane 3 is cleared after the product, which could otherwise make it -0 or NaN.
  const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  const __m128 c0 = _mm_shuffle_ps(_mm_unpacklo_ps(d, sum), diff, _MM_SHUFFLE(1, 1, 1, 0));
  const __m128 c1 = _mm_shuffle_ps(_mm_unpacklo_ps(diff, d), sum, _MM_SHUFFLE(2, 2, 3, 0));
  const __m128 c2 = _mm_shuffle_ps(_mm_shuffle_ps(sum, diff, _MM_SHUFFLE(2, 2, 1, 1)), d,
                                   _MM_SHUFFLE(2, 2, 2, 0));
  Mat4Lanes m;
  m.col[0] = _mm_and_ps(_mm_mul_ps(c0, Splat<1>(st)), xyz);
  m.col[1] = _mm_and_ps(_mm_mul_ps(c1, Splat<2>(st)), xyz);
  m.col[2] = _mm_and_ps(_mm_mul_ps(c2, Splat<3>(st)), xyz);
  m.col[3] = _mm_or_ps(_mm_and_ps(ts, xyz), _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f));
  return m;
}

}  // namespace orvo
