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

// What a lane past the batch reads: every slot a key of value 0 at frame 0.
const BoneKeys kNoKeys = {};

// One slot of one channel of kLanes bones, by component (the frames as floats).
struct Keys {
  Floats x, y, z, frame;
};

// `lanes`: each lane's BoneKeys, read as floats.
ORVO_ALWAYS_INLINE Keys LoadKeys(const f32* const* lanes, u32 channel, u32 slot) {
  static_assert(sizeof(WindowKey) == 16 && sizeof(BoneKeys) == 192, "slots of four floats");
  Floats v[4];
  LoadTransposed(lanes, (channel * 4 + slot) * 4, v);
  return {v[0], v[1], v[2], IntsToFloats(v[3])};
}

ORVO_ALWAYS_INLINE Keys SelectKeys(Floats mask, const Keys& a, const Keys& b) {
  return {Select(mask, a.x, b.x), Select(mask, a.y, b.y), Select(mask, a.z, b.z),
          Select(mask, a.frame, b.frame)};
}

// KeyParameter lane by lane, from the frames of keys a and b: (time - a) / (b - a) clamped to
// [0, 1] (NaN to 0), and 1 where the span is not positive. Frames are whole numbers, so the
// span is the integer one.
ORVO_ALWAYS_INLINE Floats KeyParameter(Floats a, Floats b, f32 time) {
  const Floats span = b - a;
  Floats r = (Splat(time) - a) / span;
  r = r & (r > Splat(0.0f));
  r = Min(r, Splat(1.0f));  // no NaN is left: Min takes 1 where r is not below it
  return Select(span <= Splat(0.0f), Splat(1.0f), r);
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

// A channel's filled slots are a suffix (k3 alone up to all four) and an empty one has the
// frame -1. The curve of three or four keys runs through k0 (k1 when empty), k1, k2, k3 between
// k1 and k2 while time is before k2, else through k1, k2, k3, k3 between k2 and k3; two keys are
// a line from k2 to k3, one key the line of no length from k1 to k2 (both hold its value).
// Where some lane takes the later span, its keys move down a slot: k[i] = k[i + 1] but the last.
ORVO_ALWAYS_INLINE void PickSpan(Floats early, Keys* k, u32 n) {
  if (AllSet(early)) return;
  for (u32 i = 0; i + 1 < n; ++i) k[i] = SelectKeys(early, k[i], k[i + 1]);
}

// The uniform Catmull-Rom spline through k1 (s = 0) and k2 (s = 1), with the operations of
// (f0 k0 + f1 k1 + f2 k2 + f3 k3) / 2 in that order; the lines take k1 + (k2 - k1) s.
template <typename Field>
Vec SampleVectors(const f32* const* lanes, u32 channel, const ModelBone* bones, const u32* batch,
                  u32 count, f32 time, Field rest) {
  Keys k[4] = {LoadKeys(lanes, channel, 0), LoadKeys(lanes, channel, 1),
               LoadKeys(lanes, channel, 2), LoadKeys(lanes, channel, 3)};
  const Floats zero = Splat(0.0f);
  const Floats linear = k[1].frame < zero;
  const Floats restLanes = k[3].frame < zero;
  PickSpan((k[2].frame < zero) | ((Splat(time) < k[2].frame) & (k[1].frame >= zero)), k, 4);
  const Floats s = KeyParameter(k[1].frame, k[2].frame, time);
  const Floats s2 = s * s, s3 = s2 * s;
  const Floats f0 = (s3 ^ Splat(-0.0f)) + Splat(2.0f) * s2 - s;
  const Floats f1 = Splat(3.0f) * s3 - Splat(5.0f) * s2 + Splat(2.0f);
  const Floats f2 = Splat(-3.0f) * s3 + Splat(4.0f) * s2 + s;
  const Floats f3 = s3 - s2;
  auto component = [&](Floats a, Floats b, Floats c, Floats d) {
    const Floats curve = (((f0 * a + f1 * b) + f2 * c) + f3 * d) * Splat(0.5f);
    return Select(linear, b + (c - b) * s, curve);
  };
  Vec v{component(k[0].x, k[1].x, k[2].x, k[3].x), component(k[0].y, k[1].y, k[2].y, k[3].y),
        component(k[0].z, k[1].z, k[2].z, k[3].z)};
  const u32 restBits = LaneBits(restLanes);
  if (restBits != 0) {
    const Vec r = RestVectors(bones, batch, count, restBits, rest);
    v = {Select(restLanes, r.x, v.x), Select(restLanes, r.y, v.y), Select(restLanes, r.z, v.z)};
  }
  return v;
}

// A key's x, y, z with w = sqrt(|1 - x^2 - y^2 - z^2|).
ORVO_ALWAYS_INLINE Quats KeyRotations(const Keys& k) {
  return {k.x, k.y, k.z, Sqrt(Abs(Splat(1.0f) - k.x * k.x - k.y * k.y - k.z * k.z))};
}

// The slerp from k1 to k2 while time is before k2, else from k2 to k3, in the shapes of
// SampleVectors (k0 is not needed).
Quats SampleRotations(const f32* const* lanes, const ModelBone* bones, const u32* batch,
                      u32 count, f32 time) {
  Keys k[3] = {LoadKeys(lanes, kChannelRotation, 1), LoadKeys(lanes, kChannelRotation, 2),
               LoadKeys(lanes, kChannelRotation, 3)};
  // The samplers test time >= k2 here, not time < k2: a NaN time counts as before every key.
  const f32 test = time == time ? time : -1.0f;
  const Floats zero = Splat(0.0f);
  const Floats restLanes = k[2].frame < zero;
  PickSpan((k[1].frame < zero) | ((Splat(test) < k[1].frame) & (k[0].frame >= zero)), k, 3);
  Quats q = SlerpLanes(KeyRotations(k[0]), KeyRotations(k[1]),
                       KeyParameter(k[0].frame, k[1].frame, time));
  const u32 restBits = LaneBits(restLanes);
  if (restBits != 0) {
    alignas(16) f32 v[4][kLanes] = {};
    for (u32 i = 0; i < count; ++i) {
      if ((restBits >> i & 1u) == 0) continue;
      const f32* r = reinterpret_cast<const f32*>(&bones[batch[i]].restRotation);  // x, y, z, w
      for (u32 j = 0; j < 4; ++j) v[j][i] = r[j];
    }
    q = {Select(restLanes, Load(v[0]), q.x), Select(restLanes, Load(v[1]), q.y),
         Select(restLanes, Load(v[2]), q.z), Select(restLanes, Load(v[3]), q.w)};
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
  Floats r[4], t[4], s[4];
  LoadTransposed(p, 0, r);  // rotation
  LoadTransposed(p, 4, t);  // translation, scale x
  LoadTransposed(p, 6, s);  // translation z, scale
  return {{r[0], r[1], r[2], r[3]}, {t[0], t[1], t[2]}, {t[3], s[2], s[3]}};
}

ORVO_ALWAYS_INLINE void StorePose(f32* const* p, const Pose& v) {
  const Floats r[4] = {v.r.x, v.r.y, v.r.z, v.r.w};
  const Floats t[4] = {v.t.x, v.t.y, v.t.z, v.s.x};
  const Floats s[4] = {v.t.z, v.s.x, v.s.y, v.s.z};
  StoreTransposed(p, 0, r);
  StoreTransposed(p, 4, t);
  StoreTransposed(p, 6, s);  // rewrites translation z and scale x with the same values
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

// Up to kLanes bones; keys[i] holds the window keys of bone batch[i].
void SampleAndBlendLanes(const BoneKeys* const* keys, const ModelBone* bones, f32 time,
                         const u32* batch, u32 count, f32 weight, AnimationBlendMode mode,
                         Transform* pose) {
  // Lanes past `count` sample no keys and blend into scratch floats.
  alignas(16) f32 scratch[10] = {};
  const f32* lanes[kLanes];
  f32* target[kLanes];
  for (u32 i = 0; i < kLanes; ++i) {
    lanes[i] = reinterpret_cast<const f32*>(i < count ? keys[i] : &kNoKeys);
    target[i] = i < count ? reinterpret_cast<f32*>(pose + batch[i]) : scratch;
  }

  const Vec sampleT = SampleVectors(lanes, kChannelTranslation, bones, batch, count, time,
                                    &ModelBone::restTranslation);
  const Vec sampleS =
      SampleVectors(lanes, kChannelScale, bones, batch, count, time, &ModelBone::restScale);
  const Quats sampleR = SampleRotations(lanes, bones, batch, count, time);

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

// Up to kPoseBatch bones, kLanes at a time.
void SampleAndBlendBatch(const BoneKeys* const* keys, const ModelBone* bones, f32 time,
                         const u32* batch, u32 count, f32 weight, AnimationBlendMode mode,
                         Transform* pose) {
  static_assert(kPoseBatch % kLanes == 0, "a batch is whole groups of lanes");
  for (u32 first = 0; first < count; first += kLanes) {
    const u32 n = count - first < kLanes ? count - first : kLanes;
    SampleAndBlendLanes(keys + first, bones, time, batch + first, n, weight, mode, pose);
  }
}

}  // namespace

void ScaleBones(Transform* pose, const u32* batch, u32 count, f32 w) {
  ORVO_ASSERT(count <= kPoseBatch);
  for (u32 first = 0; first < count; first += kLanes)
    ScaleLanes(pose, batch + first, count - first < kLanes ? count - first : kLanes, w);
}

void SampleAndBlend(const BoneKeys* values, const ModelBone* bones, f32 time, const u32* batch,
                    u32 count, f32 weight, AnimationBlendMode mode, Transform* pose) {
  ORVO_ASSERT(count <= kPoseBatch);
  const BoneKeys* keys[kPoseBatch];
  for (u32 i = 0; i < count; ++i) keys[i] = values + batch[i];
  SampleAndBlendBatch(keys, bones, time, batch, count, weight, mode, pose);
}

void SampleAndBlend(const AnimationKey* keys, const ModelBone* bones, const BoneWindow* windows,
                    f32 time, const u32* batch, u32 count, f32 weight, AnimationBlendMode mode,
                    Transform* pose) {
  ORVO_ASSERT(count <= kPoseBatch);
  BoneKeys values[kPoseBatch];
  const BoneKeys* lanes[kPoseBatch];
  for (u32 i = 0; i < count; ++i) {
    values[i] = WindowValues(keys, windows[batch[i]]);
    lanes[i] = values + i;
  }
  SampleAndBlendBatch(lanes, bones, time, batch, count, weight, mode, pose);
}

}  // namespace ORVO_LANES_ISA
}  // namespace orvo
