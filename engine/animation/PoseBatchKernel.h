#pragma once

// The body of SampleAndBlend for one instruction set: PoseBatch.cpp builds it with SSE2,
// PoseBatchAvx.cpp with AVX. Built with AVX, nothing outside orvo::avx may be emitted here (an
// out-of-line copy of a shared inline function could be picked for every caller, AVX or not):
// only plain records are read, and tools/check-isa-symbols.sh checks the object file.

#include "engine/animation/PoseBatch.h"
#include "engine/core/Assert.h"
#include "engine/ecs/QuatLanes.h"

namespace orvo {
namespace ORVO_LANES_ISA {

namespace {

// What a lane with no key reads; its sample is then the bone's rest value.
const AnimationKey kNoKey = {};

// The values of kLanes keys by component, and their frames (four lanes to an integer register).
struct Keys {
  Floats x, y, z;
  __m128i frame[kQuads];
};

ORVO_ALWAYS_INLINE Keys LoadKeys(const AnimationKey* const* k) {
  __m128 x[kQuads], y[kQuads], z[kQuads];
  Keys out;
  #pragma GCC unroll 4
  for (u32 q = 0; q < kQuads; ++q) {
    // A key is 16 bytes: three floats, then the frame and the bone-channel word.
    const AnimationKey* const* kq = k + 4 * q;
    __m128 r0 = _mm_loadu_ps(kq[0]->value), r1 = _mm_loadu_ps(kq[1]->value),
           r2 = _mm_loadu_ps(kq[2]->value), r3 = _mm_loadu_ps(kq[3]->value);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    x[q] = r0;
    y[q] = r1;
    z[q] = r2;
    out.frame[q] = _mm_and_si128(_mm_castps_si128(r3), _mm_set1_epi32(0xFFFF));
  }
  out.x = FromQuads(x);
  out.y = FromQuads(y);
  out.z = FromQuads(z);
  return out;
}

// KeyParameter lane by lane: (time - frame a) / (frame b - frame a) clamped to [0, 1] (NaN to 0),
// and 1 where the span is not positive.
ORVO_ALWAYS_INLINE Floats KeyParameter(const Keys& a, const Keys& b, f32 time) {
  __m128 t[kQuads], notPositive[kQuads];
  #pragma GCC unroll 4
  for (u32 q = 0; q < kQuads; ++q) {
    const __m128i span = _mm_sub_epi32(b.frame[q], a.frame[q]);
    t[q] = _mm_div_ps(_mm_sub_ps(_mm_set1_ps(time), _mm_cvtepi32_ps(a.frame[q])),
                      _mm_cvtepi32_ps(span));
    notPositive[q] = _mm_castsi128_ps(_mm_cmplt_epi32(span, _mm_set1_epi32(1)));
  }
  Floats r = FromQuads(t);
  r = r & (r > Splat(0.0f));
  r = Min(r, Splat(1.0f));  // no NaN is left: Min takes 1 where r is not below it
  return Select(FromQuads(notPositive), Splat(1.0f), r);
}

// All lanes whose bit is set in `bits`.
ORVO_ALWAYS_INLINE Floats LaneMask(u32 bits) {
  const __m128i b = _mm_set1_epi32(static_cast<i32>(bits));
  __m128 m[kQuads];
  #pragma GCC unroll 4
  for (u32 q = 0; q < kQuads; ++q) {
    const i32 first = 1 << (4 * q);
    const __m128i lane = _mm_setr_epi32(first, first << 1, first << 2, first << 3);
    m[q] = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(b, lane), lane));
  }
  return FromQuads(m);
}

// The frames (integers in [0, 65535]) that the clip time lies before, as the frames above the
// returned bound: a frame comparison becomes one of integers. `nanBefore` says on which side a
// NaN time falls.
i32 FrameBound(f32 time, bool nanBefore) {
  if (time >= 0.0f) return time >= 65535.0f ? 65535 : static_cast<i32>(time);
  if (time < 0.0f) return -1;
  return nanBefore ? -1 : 65535;
}

// One vector channel of the batch: per lane the four keys of its curve, and which lanes
// interpolate linearly (between k1 and k2) or take the bone's rest value. The parameter always
// runs from k1 to k2.
struct VectorPlan {
  const AnimationKey* k[4][kLanes];
  u32 linear = 0;  // lane bits
  u32 rest = 0;    // lane bits
};

// `before`: FrameBound(time, false), so that frame > before is time < frame.
ORVO_ALWAYS_INLINE void PlanVector(VectorPlan& p, u32 lane, const AnimationKey* keys,
                                   const u64 w[4], i32 before) {
  const AnimationKey *k0, *k1, *k2, *k3;
  if (w[1] != kEmptyKeySlot) {
    if (keys[w[2]].frame > before) {
      k0 = keys + (w[0] != kEmptyKeySlot ? w[0] : w[1]);
      k1 = keys + w[1];
      k2 = keys + w[2];
      k3 = keys + w[3];
    } else {
      k0 = keys + w[1];
      k1 = keys + w[2];
      k2 = keys + w[3];
      k3 = k2;
    }
  } else {
    if (w[2] != kEmptyKeySlot) {
      k1 = keys + w[2];
      k2 = keys + w[3];
    } else if (w[3] != kEmptyKeySlot) {
      k1 = k2 = keys + w[3];  // a line of no length: the key itself
    } else {
      k1 = k2 = &kNoKey;
      p.rest |= 1u << lane;
    }
    k0 = k1;
    k3 = k2;
    p.linear |= 1u << lane;
  }
  p.k[0][lane] = k0;
  p.k[1][lane] = k1;
  p.k[2][lane] = k2;
  p.k[3][lane] = k3;
}

// The rotation channel: per lane the slerp's two keys (the same key twice for a window of one)
// and which lanes take the bone's rest rotation.
struct RotationPlan {
  const AnimationKey* a[kLanes];
  const AnimationKey* b[kLanes];
  u32 rest = 0;  // lane bits
};

// `before`: FrameBound(time, true), so that frame > before is !(time >= frame).
ORVO_ALWAYS_INLINE void PlanRotation(RotationPlan& p, u32 lane, const AnimationKey* keys,
                                     const u64 w[4], i32 before) {
  u64 a = w[3], b = w[3];
  if (w[1] != kEmptyKeySlot && keys[w[2]].frame > before) {
    a = w[1];
    b = w[2];
  } else if (w[2] != kEmptyKeySlot) {
    a = w[2];
  }
  if (b == kEmptyKeySlot) {
    p.a[lane] = p.b[lane] = &kNoKey;
    p.rest |= 1u << lane;
    return;
  }
  p.a[lane] = keys + a;
  p.b[lane] = keys + b;
}

struct Vec {
  Floats x, y, z;
};

// Rest values of the lanes in `bits` (others zero), read from the bone records.
template <typename Field>
Vec RestVectors(const ModelBone* bones, const u32* batch, u32 count, u32 bits, Field field) {
  alignas(16) f32 v[3][kLanes] = {};
  for (u32 i = 0; i < count; ++i) {
    if ((bits >> i & 1u) == 0) continue;
    const f32* r = reinterpret_cast<const f32*>(&(bones[batch[i]].*field));
    v[0][i] = r[0];
    v[1][i] = r[1];
    v[2][i] = r[2];
  }
  return {Load(v[0]), Load(v[1]), Load(v[2])};
}

// The uniform Catmull-Rom spline through k1 (s = 0) and k2 (s = 1), with the operations of
// (f0 k0 + f1 k1 + f2 k2 + f3 k3) / 2 in that order; the linear lanes take k1 + (k2 - k1) s.
template <typename Field>
Vec SampleVectors(const VectorPlan& p, const ModelBone* bones, const u32* batch, u32 count,
                  f32 time, Field rest) {
  const Keys k0 = LoadKeys(p.k[0]), k1 = LoadKeys(p.k[1]), k2 = LoadKeys(p.k[2]),
             k3 = LoadKeys(p.k[3]);
  const Floats s = KeyParameter(k1, k2, time);
  const Floats s2 = s * s, s3 = s2 * s;
  const Floats f0 = (s3 ^ Splat(-0.0f)) + Splat(2.0f) * s2 - s;
  const Floats f1 = Splat(3.0f) * s3 - Splat(5.0f) * s2 + Splat(2.0f);
  const Floats f2 = Splat(-3.0f) * s3 + Splat(4.0f) * s2 + s;
  const Floats f3 = s3 - s2;
  const Floats linear = LaneMask(p.linear);
  auto component = [&](Floats a, Floats b, Floats c, Floats d) {
    const Floats curve = (((f0 * a + f1 * b) + f2 * c) + f3 * d) * Splat(0.5f);
    return Select(linear, b + (c - b) * s, curve);
  };
  Vec v{component(k0.x, k1.x, k2.x, k3.x), component(k0.y, k1.y, k2.y, k3.y),
        component(k0.z, k1.z, k2.z, k3.z)};
  if (p.rest != 0) {
    const Vec r = RestVectors(bones, batch, count, p.rest, rest);
    const Floats m = LaneMask(p.rest);
    v = {Select(m, r.x, v.x), Select(m, r.y, v.y), Select(m, r.z, v.z)};
  }
  return v;
}

// A key's x, y, z with w = sqrt(|1 - x^2 - y^2 - z^2|).
ORVO_ALWAYS_INLINE Quats KeyRotations(const Keys& k) {
  return {k.x, k.y, k.z, Sqrt(Abs(Splat(1.0f) - k.x * k.x - k.y * k.y - k.z * k.z))};
}

Quats SampleRotations(const RotationPlan& p, const ModelBone* bones, const u32* batch, u32 count,
                      f32 time) {
  const Keys a = LoadKeys(p.a), b = LoadKeys(p.b);
  Quats q = SlerpLanes(KeyRotations(a), KeyRotations(b), KeyParameter(a, b, time));
  if (p.rest != 0) {
    alignas(16) f32 v[4][kLanes] = {};
    for (u32 i = 0; i < count; ++i) {
      if ((p.rest >> i & 1u) == 0) continue;
      const f32* r = reinterpret_cast<const f32*>(&bones[batch[i]].restRotation);  // x, y, z, w
      for (u32 c = 0; c < 4; ++c) v[c][i] = r[c];
    }
    const Floats m = LaneMask(p.rest);
    q = {Select(m, Load(v[0]), q.x), Select(m, Load(v[1]), q.y), Select(m, Load(v[2]), q.z),
         Select(m, Load(v[3]), q.w)};
  }
  return q;
}

// kLanes transforms by component. A transform is ten floats: rotation x, y, z, w, translation
// x, y, z, scale x, y, z.
struct Pose {
  Quats r;
  Vec t, s;
};

ORVO_ALWAYS_INLINE Pose LoadPose(f32* const* p) {
  __m128 v[10][kQuads];
  #pragma GCC unroll 4
  for (u32 q = 0; q < kQuads; ++q) {
    __m128 r[4], t[4], s[4];
    #pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) {
      const f32* f = p[4 * q + i];
      r[i] = _mm_loadu_ps(f);      // rotation
      t[i] = _mm_loadu_ps(f + 4);  // translation, scale x
      s[i] = _mm_loadu_ps(f + 6);  // translation z, scale
    }
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    _MM_TRANSPOSE4_PS(t[0], t[1], t[2], t[3]);
    _MM_TRANSPOSE4_PS(s[0], s[1], s[2], s[3]);
    const __m128 c[10] = {r[0], r[1], r[2], r[3], t[0], t[1], t[2], t[3], s[2], s[3]};
    #pragma GCC unroll 10
    for (u32 i = 0; i < 10; ++i) v[i][q] = c[i];
  }
  return {{FromQuads(v[0]), FromQuads(v[1]), FromQuads(v[2]), FromQuads(v[3])},
          {FromQuads(v[4]), FromQuads(v[5]), FromQuads(v[6])},
          {FromQuads(v[7]), FromQuads(v[8]), FromQuads(v[9])}};
}

ORVO_ALWAYS_INLINE void StorePose(f32* const* p, const Pose& v) {
  const Floats c[10] = {v.r.x, v.r.y, v.r.z, v.r.w, v.t.x, v.t.y, v.t.z, v.s.x, v.s.y, v.s.z};
  #pragma GCC unroll 4
  for (u32 q = 0; q < kQuads; ++q) {
    __m128 r[4] = {Quad(c[0], q), Quad(c[1], q), Quad(c[2], q), Quad(c[3], q)};
    __m128 t[4] = {Quad(c[4], q), Quad(c[5], q), Quad(c[6], q), Quad(c[7], q)};
    __m128 s[4] = {Quad(c[6], q), Quad(c[7], q), Quad(c[8], q), Quad(c[9], q)};
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    _MM_TRANSPOSE4_PS(t[0], t[1], t[2], t[3]);
    _MM_TRANSPOSE4_PS(s[0], s[1], s[2], s[3]);
    #pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) {
      f32* f = p[4 * q + i];
      _mm_storeu_ps(f, r[i]);
      _mm_storeu_ps(f + 4, t[i]);
      _mm_storeu_ps(f + 6, s[i]);  // rewrites translation z and scale x with the same values
    }
  }
}

// Transform::Lerp and AddWeighted, lane by lane.
ORVO_ALWAYS_INLINE Vec LerpVectors(const Vec& a, const Vec& b, Floats w) {
  return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w};
}

ORVO_ALWAYS_INLINE Vec AddWeightedVectors(const Vec& a, const Vec& b, Floats w) {
  return {a.x + w * b.x, a.y + w * b.y, a.z + w * b.z};
}

ORVO_ALWAYS_INLINE Quats AddRotations(const Quats& r, const Quats& sample, Floats w) {
  const Quats identity = {Splat(0.0f), Splat(0.0f), Splat(0.0f), Splat(1.0f)};
  Quats q = SlerpLanes(identity, sample, w);
  const Floats d = q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w;
  const Floats flip = (d < Splat(0.0f)) & Splat(-0.0f);
  q = {q.x ^ flip, q.y ^ flip, q.z ^ flip, q.w ^ flip};
  return QuatMulLanes(q, r);
}

// Up to kLanes bones.
void SampleAndBlendLanes(const AnimationKey* keys, const ModelBone* bones,
                         const BoneWindow* windows, f32 time, const u32* batch, u32 count,
                         f32 weight, AnimationBlendMode mode, Transform* pose) {
  VectorPlan translation, scale;
  RotationPlan rotation;
  // Lanes past `count` sample nothing and blend into scratch floats.
  alignas(16) f32 scratch[10] = {};
  f32* target[kLanes];
  const i32 before = FrameBound(time, false), beforeRotation = FrameBound(time, true);
  for (u32 i = 0; i < count; ++i) {
    const BoneWindow& w = windows[batch[i]];
    PlanVector(translation, i, keys, w.keys[kChannelTranslation], before);
    PlanVector(scale, i, keys, w.keys[kChannelScale], before);
    PlanRotation(rotation, i, keys, w.keys[kChannelRotation], beforeRotation);
    target[i] = reinterpret_cast<f32*>(pose + batch[i]);
  }
  for (u32 i = count; i < kLanes; ++i) {
    for (u32 c = 0; c < 4; ++c) translation.k[c][i] = scale.k[c][i] = &kNoKey;
    rotation.a[i] = rotation.b[i] = &kNoKey;
    target[i] = scratch;
  }

  const Vec sampleT =
      SampleVectors(translation, bones, batch, count, time, &ModelBone::restTranslation);
  const Vec sampleS = SampleVectors(scale, bones, batch, count, time, &ModelBone::restScale);
  const Quats sampleR = SampleRotations(rotation, bones, batch, count, time);

  const Floats w = Splat(weight);
  Pose p;
  switch (mode) {
    case kBlendOverride:
    case kBlendReplace: {
      // Replace blends from the identity: no need to read the pose.
      const Floats zero = Splat(0.0f), one = Splat(1.0f);
      const Pose identity = {{zero, zero, zero, one}, {zero, zero, zero}, {one, one, one}};
      p = mode == kBlendOverride ? LoadPose(target) : identity;
      p.t = LerpVectors(p.t, sampleT, w);
      p.s = LerpVectors(p.s, sampleS, w);
      p.r = SlerpLanes(p.r, sampleR, w);
      break;
    }
    case kBlendAdditive:
      p = LoadPose(target);
      p.t = AddWeightedVectors(p.t, sampleT, w);
      p.s = AddWeightedVectors(p.s, sampleS, w);
      p.r = AddRotations(p.r, sampleR, w);
      break;
    default:
      ORVO_ASSERT(0);
  }
  StorePose(target, p);
}

// Transform::Scale lane by lane: translation and scale times w, the rotation times w normalised
// (the identity where its length is 0).
void ScaleLanes(Transform* pose, const u32* batch, u32 count, f32 w) {
  alignas(16) f32 scratch[10] = {};
  f32* target[kLanes];
  for (u32 i = 0; i < kLanes; ++i)
    target[i] = i < count ? reinterpret_cast<f32*>(pose + batch[i]) : scratch;
  Pose p = LoadPose(target);
  const Floats s = Splat(w);
  p.t = {s * p.t.x, s * p.t.y, s * p.t.z};
  p.s = {s * p.s.x, s * p.s.y, s * p.s.z};
  const Quats q = {s * p.r.x, s * p.r.y, s * p.r.z, s * p.r.w};
  const Floats length = Sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  const Floats inverse = Splat(1.0f) / length;
  const Floats zero = length <= Splat(0.0f);
  p.r = {Select(zero, Splat(0.0f), q.x * inverse), Select(zero, Splat(0.0f), q.y * inverse),
         Select(zero, Splat(0.0f), q.z * inverse), Select(zero, Splat(1.0f), q.w * inverse)};
  StorePose(target, p);
}

}  // namespace

void ScaleBones(Transform* pose, const u32* batch, u32 count, f32 w) {
  ORVO_ASSERT(count <= kPoseBatch);
  for (u32 first = 0; first < count; first += kLanes)
    ScaleLanes(pose, batch + first, count - first < kLanes ? count - first : kLanes, w);
}

void SampleAndBlend(const AnimationKey* keys, const ModelBone* bones, const BoneWindow* windows,
                    f32 time, const u32* batch, u32 count, f32 weight, AnimationBlendMode mode,
                    Transform* pose) {
  ORVO_ASSERT(count <= kPoseBatch);
  static_assert(kPoseBatch % kLanes == 0, "a batch is whole groups of lanes");
  for (u32 first = 0; first < count; first += kLanes) {
    const u32 n = count - first < kLanes ? count - first : kLanes;
    SampleAndBlendLanes(keys, bones, windows, time, batch + first, n, weight, mode, pose);
  }
}

}  // namespace ORVO_LANES_ISA
}  // namespace orvo
