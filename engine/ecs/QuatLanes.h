#pragma once

// Quaternions stored by component, a lane each, and the slerp and product on them, for code
// that blends many rotations at once. Each lane gives what the scalar forms in Transform.h give.

#include <limits>

#include "engine/core/Lanes.h"

namespace orvo {
namespace ORVO_LANES_ISA {

struct Quats {
  Floats x, y, z, w;
};

namespace lanes {

// acos on [0, 1]: the single-precision arcsine polynomial on [0, 0.5], and above 0.5
// acos(c) = 2 asin(sqrt((1 - c) / 2)), which keeps small angles accurate. The polynomial is
// evaluated in two halves (Estrin's scheme) for a shorter chain of dependent operations.
ORVO_ALWAYS_INLINE Floats AcosUnit(Floats c) {
  const Floats high = c > Splat(0.5f);
  const Floats half = Splat(0.5f) * (Splat(1.0f) - c);
  const Floats z = Select(high, half, c * c);
  const Floats s = Select(high, Sqrt(half), c);
  const Floats z2 = z * z;
  const Floats p = (Splat(1.6666752422e-1f) + Splat(7.4953002686e-2f) * z) +
               z2 * ((Splat(4.5470025998e-2f) + Splat(2.4181311049e-2f) * z) +
                     z2 * Splat(4.2163199048e-2f));
  const Floats asin = s + p * z * s;
  return Select(high, asin + asin, Splat(1.57079632679f) - asin);
}

// sin on [0, pi/2] by its Taylor series to x^13 (truncation below 1e-9 there), also by Estrin's
// scheme. Slerp angles lie in that range for weights in [0, 1].
ORVO_ALWAYS_INLINE Floats SinQuadrant(Floats x) {
  const Floats y = x * x;
  const Floats y2 = y * y;
  const Floats a = Splat(-1.6666666667e-1f) + Splat(8.3333333333e-3f) * y;
  const Floats b = Splat(-1.9841269841e-4f) + Splat(2.7557319224e-6f) * y;
  const Floats d = Splat(-2.5052108385e-8f) + Splat(1.6059043837e-10f) * y;
  const Floats p = a + y2 * (b + y2 * d);
  return x + x * (y * p);
}

// Weights outside [0, 1] take their sines from the C library, lane by lane. Rare: kept out of
// line.
__attribute__((noinline, cold)) inline void SinOutsideUnit(Floats theta, Floats wa, Floats wb,
                                                         Floats* sx, Floats* sy) {
  alignas(16) f32 t[kLanes], a[kLanes], b[kLanes], sxl[kLanes], syl[kLanes];
  Store(t, theta);
  Store(a, wa);
  Store(b, wb);
  Store(sxl, *sx);
  Store(syl, *sy);
  for (u32 i = 0; i < kLanes; ++i) {
    if (a[i] >= 0.0f && a[i] <= 1.0f) continue;
    sxl[i] = __builtin_sinf(b[i] * t[i]);
    syl[i] = __builtin_sinf(a[i] * t[i]);
  }
  *sx = Load(sxl);
  *sy = Load(syl);
}

}  // namespace lanes

constexpr f32 kSlerpLinearAbove = 1.0f - std::numeric_limits<f32>::epsilon();

// Slerp lane by lane, glm's branches: the shorter arc (y negated when dot(x, y) < 0), the linear
// mix x (1 - a) + y a above the threshold 1 - float epsilon, otherwise
// (sin((1 - a) theta) x + sin(a theta) y) / sin theta. The weights 0 and 1 give x and (the
// shorter arc's) y unrounded; when every lane has one of them, no angle is computed at all.
ORVO_ALWAYS_INLINE Quats SlerpLanes(const Quats& x, Quats y, Floats wa) {
  // glm's order of the dot product; the shorter arc negates y (a sign flip, as glm's -y).
  Floats c = (x.w * y.w + x.x * y.x) + (x.y * y.y + x.z * y.z);
  const Floats flip = (c < Splat(0.0f)) & Splat(-0.0f);
  c = c ^ flip;
  y = {y.x ^ flip, y.y ^ flip, y.z ^ flip, y.w ^ flip};

  const Floats isZero = wa == Splat(0.0f);
  const Floats isOne = wa == Splat(1.0f);
  if (AllSet(isZero | isOne)) {
    return {Select(isOne, y.x, x.x), Select(isOne, y.y, x.y), Select(isOne, y.z, x.z),
            Select(isOne, y.w, x.w)};
  }
  const Floats wb = Splat(1.0f) - wa;
  // The trigonometric weights, each over sin theta = sqrt((1 - c)(1 + c)).
  const Floats theta = lanes::AcosUnit(c);
  Floats sx = lanes::SinQuadrant(wb * theta);
  Floats sy = lanes::SinQuadrant(wa * theta);
  if (!AllSet((wa >= Splat(0.0f)) & (wa <= Splat(1.0f))))
    lanes::SinOutsideUnit(theta, wa, wb, &sx, &sy);
  const Floats inverseSin = Splat(1.0f) / Sqrt((Splat(1.0f) - c) * (Splat(1.0f) + c));
  // One product form for every branch: the linear mix's weights are (1 - a, a), the exact ones
  // (1, 0) and (0, 1).
  const Floats linear = c > Splat(kSlerpLinearAbove);
  Floats fx = Select(linear, wb, sx * inverseSin);
  Floats fy = Select(linear, wa, sy * inverseSin);
  fx = Select(isZero, Splat(1.0f), Select(isOne, Splat(0.0f), fx));
  fy = Select(isZero, Splat(0.0f), Select(isOne, Splat(1.0f), fy));
  return {x.x * fx + y.x * fy, x.y * fx + y.y * fy, x.z * fx + y.z * fy, x.w * fx + y.w * fy};
}

// q (x) p lane by lane: p applied first, then q.
ORVO_ALWAYS_INLINE Quats QuatMulLanes(const Quats& q, const Quats& p) {
  return {q.w * p.x + q.x * p.w + q.y * p.z - q.z * p.y,
          q.w * p.y + q.y * p.w + q.z * p.x - q.x * p.z,
          q.w * p.z + q.z * p.w + q.x * p.y - q.y * p.x,
          q.w * p.w - q.x * p.x - q.y * p.y - q.z * p.z};
}

}  // namespace ORVO_LANES_ISA
}  // namespace orvo
