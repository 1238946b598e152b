#pragma once

// The bodies of the functions of PoseBatch.h for one instruction set: PoseBatch.cpp builds them
// with SSE2, PoseBatchAvx.cpp with AVX. Built with AVX, nothing outside orvo::avx may be emitted
// here (an out-of-line copy of a shared inline function could be picked for every caller, AVX
// or not): only plain records are read, and tools/check-isa-symbols.sh checks the object file.

#include "engine/animation/PoseBatch.h"
#include "engine/core/Assert.h"
#include "engine/ecs/MatrixLanes.h"
#include "engine/ecs/QuatLanes.h"

namespace orvo {
namespace ORVO_LANES_ISA {

namespace {

// What a lane past the batch reads: every slot a key of value 0 at frame 0.
const BoneKeys kNoKeys = {};

// Where each lane's keys and pose are, and its bone. A run: kLanes bones from `first`, each
// address a fixed step from the first one's.
struct RunLanes {
  const BoneKeys* keys;  // the first bone's
  Transform* pose;       // the first bone's
  u32 first;
  static constexpr u32 count = kLanes;
  const f32* Keys(u32 i) const { return reinterpret_cast<const f32*>(keys + i); }
  f32* Pose(u32 i) const { return reinterpret_cast<f32*>(pose + i); }
  u32 Bone(u32 i) const { return first + i; }
};

// Up to kLanes bones listed one by one (keys[i] those of batch[i]); the lanes past `count` read
// no keys and blend into scratch floats.
struct ListedLanes {
  const f32* keys[kLanes];
  f32* pose[kLanes];
  const u32* batch;
  u32 count;
  alignas(16) f32 scratch[10] = {};

  ListedLanes(const BoneKeys* const* k, Transform* p, const u32* b, u32 n) : batch(b), count(n) {
    for (u32 i = 0; i < kLanes; ++i) {
      keys[i] = reinterpret_cast<const f32*>(i < n ? k[i] : &kNoKeys);
      pose[i] = i < n ? reinterpret_cast<f32*>(p + b[i]) : scratch;
    }
  }
  const f32* Keys(u32 i) const { return keys[i]; }
  f32* Pose(u32 i) const { return pose[i]; }
  u32 Bone(u32 i) const { return batch[i]; }
};

// One slot of one channel of kLanes bones, by component (the frames as floats).
struct Keys {
  Floats x, y, z, frame;
};

template <typename L>
ORVO_ALWAYS_INLINE Keys LoadKeys(const L& lanes, u32 channel, u32 slot) {
  static_assert(sizeof(WindowKey) == 16 && sizeof(BoneKeys) == 192, "slots of four floats");
  Floats v[4];
  LoadTransposed([&](u32 i) { return lanes.Keys(i); }, (channel * 4 + slot) * 4, v);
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

// Rest values (`n` floats of `field`) of the lanes in `bits`, others zero.
template <u32 n, typename L, typename Field>
void RestValues(const ModelBone* bones, const L& lanes, u32 bits, Field field, Floats v[n]) {
  alignas(16) f32 f[n][kLanes] = {};
  for (u32 i = 0; i < lanes.count; ++i) {
    if ((bits >> i & 1u) == 0) continue;
    const f32* r = reinterpret_cast<const f32*>(&(bones[lanes.Bone(i)].*field));
    for (u32 c = 0; c < n; ++c) f[c][i] = r[c];
  }
  for (u32 c = 0; c < n; ++c) v[c] = Load(f[c]);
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
template <typename L, typename Field>
Vec SampleVectors(const L& lanes, u32 channel, const ModelBone* bones, f32 time, Field rest) {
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
    Floats r[3];
    RestValues<3>(bones, lanes, restBits, rest, r);
    v = {Select(restLanes, r[0], v.x), Select(restLanes, r[1], v.y),
         Select(restLanes, r[2], v.z)};
  }
  return v;
}

// A key's x, y, z with w = sqrt(|1 - x^2 - y^2 - z^2|).
ORVO_ALWAYS_INLINE Quats KeyRotations(const Keys& k) {
  return {k.x, k.y, k.z, Sqrt(Abs(Splat(1.0f) - k.x * k.x - k.y * k.y - k.z * k.z))};
}

// The slerp from k1 to k2 while time is before k2, else from k2 to k3, in the shapes of
// SampleVectors (k0 is not needed).
template <typename L>
Quats SampleRotations(const L& lanes, const ModelBone* bones, f32 time) {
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
    Floats r[4];  // x, y, z, w
    RestValues<4>(bones, lanes, restBits, &ModelBone::restRotation, r);
    q = {Select(restLanes, r[0], q.x), Select(restLanes, r[1], q.y),
         Select(restLanes, r[2], q.z), Select(restLanes, r[3], q.w)};
  }
  return q;
}

// kLanes transforms by component. A transform is ten floats: rotation x, y, z, w, translation
// x, y, z, scale x, y, z.
struct Pose {
  Quats r;
  Vec t, s;
};

template <typename L>
ORVO_ALWAYS_INLINE Pose LoadPose(const L& lanes) {
  const auto at = [&](u32 i) { return lanes.Pose(i); };
  Floats r[4], t[4], s[4];
  LoadTransposed(at, 0, r);  // rotation
  LoadTransposed(at, 4, t);  // translation, scale x
  LoadTransposed(at, 6, s);  // translation z, scale
  return {{r[0], r[1], r[2], r[3]}, {t[0], t[1], t[2]}, {t[3], s[2], s[3]}};
}

template <typename L>
ORVO_ALWAYS_INLINE void StorePose(const L& lanes, const Pose& v) {
  const auto at = [&](u32 i) { return lanes.Pose(i); };
  const Floats r[4] = {v.r.x, v.r.y, v.r.z, v.r.w};
  const Floats t[4] = {v.t.x, v.t.y, v.t.z, v.s.x};
  const Floats s[4] = {v.t.z, v.s.x, v.s.y, v.s.z};
  StoreTransposed(at, 0, r);
  StoreTransposed(at, 4, t);
  StoreTransposed(at, 6, s);  // rewrites translation z and scale x with the same values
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

// Samples kLanes bones and blends them into their poses.
template <typename L>
void SampleAndBlendLanes(const L& lanes, const ModelBone* bones, f32 time, f32 weight,
                         AnimationBlendMode mode) {
  const Vec sampleT =
      SampleVectors(lanes, kChannelTranslation, bones, time, &ModelBone::restTranslation);
  const Vec sampleS = SampleVectors(lanes, kChannelScale, bones, time, &ModelBone::restScale);
  const Quats sampleR = SampleRotations(lanes, bones, time);

  const Floats w = Splat(weight);
  Pose p;
  switch (mode) {
    case kBlendOverride:
    case kBlendReplace: {
      // Replace blends from the identity: no need to read the pose.
      const Floats zero = Splat(0.0f), one = Splat(1.0f);
      const Pose identity = {{zero, zero, zero, one}, {zero, zero, zero}, {one, one, one}};
      p = mode == kBlendOverride ? LoadPose(lanes) : identity;
      p.t = LerpVectors(p.t, sampleT, w);
      p.s = LerpVectors(p.s, sampleS, w);
      p.r = SlerpLanes(p.r, sampleR, w);
      break;
    }
    case kBlendAdditive:
      p = LoadPose(lanes);
      p.t = AddWeightedVectors(p.t, sampleT, w);
      p.s = AddWeightedVectors(p.s, sampleS, w);
      p.r = AddRotations(p.r, sampleR, w);
      break;
    default:
      ORVO_ASSERT(0);
  }
  StorePose(lanes, p);
}

// Transform::Scale lane by lane: translation and scale times w, the rotation times w normalised
// (the identity where its length is 0).
template <typename L>
void ScaleLanes(const L& lanes, f32 w) {
  Pose p = LoadPose(lanes);
  const Floats s = Splat(w);
  p.t = {s * p.t.x, s * p.t.y, s * p.t.z};
  p.s = {s * p.s.x, s * p.s.y, s * p.s.z};
  const Quats q = {s * p.r.x, s * p.r.y, s * p.r.z, s * p.r.w};
  const Floats length = Sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  const Floats inverse = Splat(1.0f) / length;
  const Floats zero = length <= Splat(0.0f);
  p.r = {Select(zero, Splat(0.0f), q.x * inverse), Select(zero, Splat(0.0f), q.y * inverse),
         Select(zero, Splat(0.0f), q.z * inverse), Select(zero, Splat(1.0f), q.w * inverse)};
  StorePose(lanes, p);
}

// `fn(lanes)` for up to kPoseBatch bones, kLanes at a time; keys[i] holds the keys of batch[i]
// (null where none are read).
template <typename Fn>
void ForEachListedGroup(const BoneKeys* const* keys, Transform* pose, const u32* batch,
                        u32 count, Fn&& fn) {
  ORVO_ASSERT(count <= kPoseBatch);
  static_assert(kPoseBatch % kLanes == 0, "a batch is whole groups of lanes");
  for (u32 first = 0; first < count; first += kLanes) {
    const u32 n = count - first < kLanes ? count - first : kLanes;
    fn(ListedLanes(keys + first, pose, batch + first, n));
  }
}

// The same for the bones first .. first + count - 1, whole groups as runs.
template <typename Fn>
void ForEachRunGroup(const BoneKeys* values, Transform* pose, u32 first, u32 count, Fn&& fn) {
  ORVO_ASSERT(count <= kPoseBatch);
  u32 i = 0;
  for (; i + kLanes <= count; i += kLanes)
    fn(RunLanes{values != nullptr ? values + first + i : nullptr, pose + first + i, first + i});
  if (i == count) return;
  u32 batch[kLanes];
  const BoneKeys* keys[kLanes];
  for (u32 j = 0; i + j < count; ++j) {
    batch[j] = first + i + j;
    keys[j] = values != nullptr ? values + batch[j] : nullptr;
  }
  fn(ListedLanes(keys, pose, batch, count - i));
}

}  // namespace

void ScaleBones(Transform* pose, const u32* batch, u32 count, f32 w) {
  const BoneKeys* none[kPoseBatch] = {};
  ForEachListedGroup(none, pose, batch, count, [&](const auto& lanes) { ScaleLanes(lanes, w); });
}

void ScaleBoneRun(Transform* pose, u32 first, u32 count, f32 w) {
  ForEachRunGroup(nullptr, pose, first, count, [&](const auto& lanes) { ScaleLanes(lanes, w); });
}

void SampleAndBlend(const BoneKeys* values, const ModelBone* bones, f32 time, const u32* batch,
                    u32 count, f32 weight, AnimationBlendMode mode, Transform* pose) {
  ORVO_ASSERT(count <= kPoseBatch);
  const BoneKeys* keys[kPoseBatch];
  for (u32 i = 0; i < count; ++i) keys[i] = values + batch[i];
  ForEachListedGroup(keys, pose, batch, count, [&](const auto& lanes) {
    SampleAndBlendLanes(lanes, bones, time, weight, mode);
  });
}

void SampleAndBlendRun(const BoneKeys* values, const ModelBone* bones, f32 time, u32 first,
                       u32 count, f32 weight, AnimationBlendMode mode, Transform* pose) {
  ForEachRunGroup(values, pose, first, count, [&](const auto& lanes) {
    SampleAndBlendLanes(lanes, bones, time, weight, mode);
  });
}

void ChainBoneMatrices(const Transform* local, const ModelBone* bones, u32 numBones,
                       glm::mat4* out) {
  // The last bone's matrix stays in registers: a parent is often the bone just before, and
  // reading it back from `out` would lengthen the chain of products.
  Mat4Lanes last;
  for (u32 i = 0; i < numBones; ++i) {
    Mat4Lanes m = TransformMatrix(local[i]);
    if (IsIdentity(m)) m = LoadMat4(bones[i].bindLocal);
    const u32 parent = bones[i].parent;
    if (i != 0 && parent == i - 1)
      m = Mul(last, m);
    else if (i != 0 && parent < i)
      m = Mul(LoadMat4(out[parent]), m);
    StoreMat4(out[i], m);
    last = m;
  }
}

void ApplyBoneOffsets(const ModelBone* bones, u32 numBones, glm::mat4* out) {
  for (u32 i = 0; i < numBones; ++i)
    StoreMat4(out[i], Transposed(Mul(LoadMat4(out[i]), bones[i].offset)));
}

}  // namespace ORVO_LANES_ISA
}  // namespace orvo
