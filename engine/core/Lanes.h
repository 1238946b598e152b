#pragma once

// Floats side by side, for code that runs many bones (or slerps) at once: two registers' worth,
// so that two independent halves keep the processor busy where one register alone would wait on
// its chain of dependent operations. Built with AVX enabled the registers are eight floats wide,
// otherwise four (SSE2, which every x86-64 processor has); the two builds live in their own
// namespaces (orvo::avx, orvo::sse2; ORVO_LANES_ISA names this build's), so one program can hold
// both and pick at run time. Everything here is inlined: a call would pass the values through
// memory.
//
// Only plain IEEE operations are used (no fused multiply-add), so both widths give the same bits.

#if defined(__AVX__)
#include <immintrin.h>
#define ORVO_LANES_ISA avx
#else
#include <emmintrin.h>
#define ORVO_LANES_ISA sse2
#endif

#include "engine/core/Types.h"

namespace orvo {
namespace ORVO_LANES_ISA {

#if defined(__AVX__)
using Reg = __m256;
constexpr u32 kRegLanes = 8;
#define ORVO_PS(name) _mm256_##name##_ps
ORVO_ALWAYS_INLINE Reg RegLt(Reg a, Reg b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
ORVO_ALWAYS_INLINE Reg RegLe(Reg a, Reg b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
ORVO_ALWAYS_INLINE Reg RegEq(Reg a, Reg b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
ORVO_ALWAYS_INLINE int RegBits(Reg a) { return _mm256_movemask_ps(a); }
// Quad i (four lanes) of a register.
ORVO_ALWAYS_INLINE __m128 QuadOfReg(Reg a, u32 i) {
  return i == 0 ? _mm256_castps256_ps128(a) : _mm256_extractf128_ps(a, 1);
}
#else
using Reg = __m128;
constexpr u32 kRegLanes = 4;
#define ORVO_PS(name) _mm_##name##_ps
ORVO_ALWAYS_INLINE Reg RegLt(Reg a, Reg b) { return _mm_cmplt_ps(a, b); }
ORVO_ALWAYS_INLINE Reg RegLe(Reg a, Reg b) { return _mm_cmple_ps(a, b); }
ORVO_ALWAYS_INLINE Reg RegEq(Reg a, Reg b) { return _mm_cmpeq_ps(a, b); }
ORVO_ALWAYS_INLINE int RegBits(Reg a) { return _mm_movemask_ps(a); }
#endif

// Lanes of a Floats value.
constexpr u32 kLanes = 2 * kRegLanes;
constexpr int kAllRegBits = (1 << kRegLanes) - 1;

struct Floats {
  Reg lo, hi;
};

#define ORVO_FLOATS_OPERATOR(op, fn)                                        \
  ORVO_ALWAYS_INLINE Floats operator op(Floats a, Floats b) {               \
    return {fn(a.lo, b.lo), fn(a.hi, b.hi)};                                \
  }
ORVO_FLOATS_OPERATOR(+, ORVO_PS(add))
ORVO_FLOATS_OPERATOR(-, ORVO_PS(sub))
ORVO_FLOATS_OPERATOR(*, ORVO_PS(mul))
ORVO_FLOATS_OPERATOR(/, ORVO_PS(div))
ORVO_FLOATS_OPERATOR(&, ORVO_PS(and))
ORVO_FLOATS_OPERATOR(|, ORVO_PS(or))
ORVO_FLOATS_OPERATOR(^, ORVO_PS(xor))
ORVO_FLOATS_OPERATOR(<, RegLt)
ORVO_FLOATS_OPERATOR(<=, RegLe)
ORVO_FLOATS_OPERATOR(==, RegEq)
#undef ORVO_FLOATS_OPERATOR

ORVO_ALWAYS_INLINE Floats operator>(Floats a, Floats b) { return b < a; }
ORVO_ALWAYS_INLINE Floats operator>=(Floats a, Floats b) { return b <= a; }
ORVO_ALWAYS_INLINE Floats Sqrt(Floats a) { return {ORVO_PS(sqrt)(a.lo), ORVO_PS(sqrt)(a.hi)}; }
ORVO_ALWAYS_INLINE Floats Abs(Floats a) {
  const Reg sign = ORVO_PS(set1)(-0.0f);
  return {ORVO_PS(andnot)(sign, a.lo), ORVO_PS(andnot)(sign, a.hi)};
}
// Smaller of a and b, b when a is NaN.
ORVO_ALWAYS_INLINE Floats Min(Floats a, Floats b) {
  return {ORVO_PS(min)(a.lo, b.lo), ORVO_PS(min)(a.hi, b.hi)};
}
ORVO_ALWAYS_INLINE Floats Splat(f32 v) { return {ORVO_PS(set1)(v), ORVO_PS(set1)(v)}; }
// Unaligned loads and stores: p needs no particular alignment.
ORVO_ALWAYS_INLINE Floats Load(const f32* p) {
  return {ORVO_PS(loadu)(p), ORVO_PS(loadu)(p + kRegLanes)};
}
ORVO_ALWAYS_INLINE void Store(f32* p, Floats a) {
  ORVO_PS(storeu)(p, a.lo);
  ORVO_PS(storeu)(p + kRegLanes, a.hi);
}
// mask ? a : b, lane by lane.
ORVO_ALWAYS_INLINE Floats Select(Floats mask, Floats a, Floats b) {
  return {ORVO_PS(or)(ORVO_PS(and)(mask.lo, a.lo), ORVO_PS(andnot)(mask.lo, b.lo)),
          ORVO_PS(or)(ORVO_PS(and)(mask.hi, a.hi), ORVO_PS(andnot)(mask.hi, b.hi))};
}
ORVO_ALWAYS_INLINE bool AllSet(Floats mask) {
  return (RegBits(mask.lo) & RegBits(mask.hi)) == kAllRegBits;
}

// Each lane's bits read as a 32-bit integer, converted to float.
ORVO_ALWAYS_INLINE Floats IntsToFloats(Floats a) {
#if defined(__AVX__)
  return {_mm256_cvtepi32_ps(_mm256_castps_si256(a.lo)),
          _mm256_cvtepi32_ps(_mm256_castps_si256(a.hi))};
#else
  return {_mm_cvtepi32_ps(_mm_castps_si128(a.lo)), _mm_cvtepi32_ps(_mm_castps_si128(a.hi))};
#endif
}

// The lanes of a mask as bits, lane i in bit i.
ORVO_ALWAYS_INLINE u32 LaneBits(Floats mask) {
  return static_cast<u32>(RegBits(mask.lo)) | static_cast<u32>(RegBits(mask.hi)) << kRegLanes;
}

// Quad i (four lanes, lane order) of a value.
ORVO_ALWAYS_INLINE __m128 Quad(Floats a, u32 i) {
#if defined(__AVX__)
  return QuadOfReg(i < 2 ? a.lo : a.hi, i % 2);
#else
  return i == 0 ? a.lo : a.hi;
#endif
}

// Four floats from each lane's address, by component: v[c] lane i is at(i)[offset + c]. With AVX
// two lanes share a register until the transpose, which then takes half the shuffles.
template <typename At>
ORVO_ALWAYS_INLINE void LoadTransposed(const At& at, u32 offset, Floats v[4]) {
  Reg c[2][4];
  #pragma GCC unroll 2
  for (u32 h = 0; h < 2; ++h) {
    const u32 first = h * kRegLanes;
#if defined(__AVX__)
    Reg r[4];
    #pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i)
      r[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at(first + i) + offset)),
                                  _mm_loadu_ps(at(first + i + 4) + offset), 1);
    const Reg t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpacklo_ps(r[2], r[3]);
    const Reg t2 = _mm256_unpackhi_ps(r[0], r[1]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    c[h][0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    c[h][1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    c[h][2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    c[h][3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
#else
    Reg r[4] = {_mm_loadu_ps(at(first) + offset), _mm_loadu_ps(at(first + 1) + offset),
                _mm_loadu_ps(at(first + 2) + offset), _mm_loadu_ps(at(first + 3) + offset)};
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    #pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) c[h][i] = r[i];
#endif
  }
  #pragma GCC unroll 4
  for (u32 i = 0; i < 4; ++i) v[i] = {c[0][i], c[1][i]};
}

// The inverse: at(i)[offset + c] = v[c] lane i.
template <typename At>
ORVO_ALWAYS_INLINE void StoreTransposed(const At& at, u32 offset, const Floats v[4]) {
  #pragma GCC unroll 2
  for (u32 h = 0; h < 2; ++h) {
    const u32 first = h * kRegLanes;
    const Reg x = h == 0 ? v[0].lo : v[0].hi, y = h == 0 ? v[1].lo : v[1].hi;
    const Reg z = h == 0 ? v[2].lo : v[2].hi, w = h == 0 ? v[3].lo : v[3].hi;
#if defined(__AVX__)
    const Reg t0 = _mm256_unpacklo_ps(x, y), t1 = _mm256_unpacklo_ps(z, w);
    const Reg t2 = _mm256_unpackhi_ps(x, y), t3 = _mm256_unpackhi_ps(z, w);
    const Reg r[4] = {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)),
                      _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)),
                      _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                      _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2))};
    #pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) {
      _mm_storeu_ps(at(first + i) + offset, _mm256_castps256_ps128(r[i]));
      _mm_storeu_ps(at(first + i + 4) + offset, _mm256_extractf128_ps(r[i], 1));
    }
#else
    Reg r[4] = {x, y, z, w};
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    #pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) _mm_storeu_ps(at(first + i) + offset, r[i]);
#endif
  }
}

#undef ORVO_PS

}  // namespace ORVO_LANES_ISA
}  // namespace orvo
