#pragma once

// A transform in three SSE registers, and its composition. The arithmetic is the scalar
// composition's (QuatMul, Rotate), operation for operation in its order and without fused
// multiply-adds, so the results have the same bits; a subtraction becomes the addition of a
// negated product, which IEEE arithmetic rounds the same way.

#include <emmintrin.h>

#include "engine/ecs/Transform.h"

namespace orvo {

struct TransformRegs {
  __m128 rotation;     // x, y, z, w
  __m128 translation;  // x, y, z; the last lane is unused
  __m128 scale;        // x, y, z; the last lane is unused
};

#define ORVO_SWIZZLE(v, a, b, c, d) _mm_shuffle_ps(v, v, _MM_SHUFFLE(d, c, b, a))

ORVO_ALWAYS_INLINE TransformRegs LoadTransform(const Transform& t) {
  const f32* p = reinterpret_cast<const f32*>(&t);  // rotation x y z w, translation, scale
  // Floats 6 to 9 (translation z, scale): a 16-byte load from 7 would read past the transform.
  const __m128 tail = _mm_loadu_ps(p + 6);
  return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4), ORVO_SWIZZLE(tail, 1, 2, 3, 3)};
}

ORVO_ALWAYS_INLINE void StoreTransform(const TransformRegs& r, Transform& t) {
  f32* p = reinterpret_cast<f32*>(&t);
  _mm_storeu_ps(p, r.rotation);
  _mm_storel_pi(reinterpret_cast<__m64*>(p + 4), r.translation);
  // translation z, scale x, y, z
  const __m128 zs = _mm_shuffle_ps(r.translation, r.scale, _MM_SHUFFLE(0, 0, 2, 2));
  _mm_storeu_ps(p + 6, _mm_shuffle_ps(zs, r.scale, _MM_SHUFFLE(2, 1, 2, 0)));
}

// glm's cross(a, b) on the first three lanes.
ORVO_ALWAYS_INLINE __m128 Cross(__m128 a, __m128 b) {
  return _mm_sub_ps(_mm_mul_ps(ORVO_SWIZZLE(a, 1, 2, 0, 3), ORVO_SWIZZLE(b, 2, 0, 1, 3)),
                    _mm_mul_ps(ORVO_SWIZZLE(b, 1, 2, 0, 3), ORVO_SWIZZLE(a, 2, 0, 1, 3)));
}

// local * parent, as Transform::operator*.
ORVO_ALWAYS_INLINE TransformRegs Compose(const TransformRegs& local, const TransformRegs& parent) {
  const __m128 q = parent.rotation;
  const __m128 p = local.rotation;
  // QuatMul(q, p): x, y, z are ((a + b) + c) - d; w is ((a - b) - c) - d.
  const __m128 negW = _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), 0, 0, 0));
  const __m128 qw = ORVO_SWIZZLE(q, 3, 3, 3, 3);
  const __m128 a = _mm_mul_ps(qw, p);
  const __m128 b = _mm_xor_ps(_mm_mul_ps(ORVO_SWIZZLE(q, 0, 1, 2, 0), ORVO_SWIZZLE(p, 3, 3, 3, 0)),
                              negW);
  const __m128 c = _mm_xor_ps(_mm_mul_ps(ORVO_SWIZZLE(q, 1, 2, 0, 1), ORVO_SWIZZLE(p, 2, 0, 1, 1)),
                              negW);
  const __m128 d = _mm_mul_ps(ORVO_SWIZZLE(q, 2, 0, 1, 2), ORVO_SWIZZLE(p, 1, 2, 0, 2));
  TransformRegs r;
  r.rotation = _mm_sub_ps(_mm_add_ps(_mm_add_ps(a, b), c), d);
  r.scale = _mm_mul_ps(local.scale, parent.scale);
  // Rotate(q, v) + parent translation, v = parent scale * local translation.
  const __m128 v = _mm_mul_ps(parent.scale, local.translation);
  const __m128 uv = Cross(q, v);
  const __m128 uuv = Cross(q, uv);
  const __m128 turn = _mm_mul_ps(_mm_set1_ps(2.0f), _mm_add_ps(_mm_mul_ps(qw, uv), uuv));
  r.translation = _mm_add_ps(_mm_add_ps(v, turn), parent.translation);
  return r;
}

#undef ORVO_SWIZZLE

}  // namespace orvo
