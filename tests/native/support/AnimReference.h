/*
 * Each bone's pose is built by sampling its key windows, blending those samples layer by layer,
 * then chaining the result down the skeleton into matrices. Control runs from the component
 * through its layers to a state machine, to one node or to two while fading, and then to the
 * per-channel samplers. Sampling only reads the windows and time in a playback record, so that
 * record must already have been advanced to the wanted time. The key walk here does that advancing
 * separately and writes to the record it is given.
 */
#pragma once

// The straightforward form of pose evaluation and skinning matrices: one bone at a time, every
// slerp through glm (acos and sin), every blend as written. The engine's faster form must give
// the same matrices within float tolerance; the tests and the benchmark compare against this.
// It reads a component's layers, state machines and playback windows, and changes nothing.

#include <cmath>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/animation/AnimationComponent.h"

namespace orvo::test::reference {

inline f32 Dot4(const glm::quat& a, const glm::quat& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

inline void Lerp(Transform& t, const Transform& o, f32 w) {
  t.translation = t.translation + (o.translation - t.translation) * w;
  t.rotation = glm::slerp(t.rotation, o.rotation, w);
  t.scale = t.scale + (o.scale - t.scale) * w;
}

// Scales are summed, not multiplied, so shares added onto a zero scale give a weighted average:
// 0.25 of scale 2 plus 0.75 of scale 4 gives 3.5.
inline void AddWeighted(Transform& t, const Transform& o, f32 w) {
  t.translation = t.translation + w * o.translation;
  t.scale = t.scale + w * o.scale;
  glm::quat q = glm::slerp(QuatXYZW(0.0f, 0.0f, 0.0f, 1.0f), o.rotation, w);
  // q and -q are the same rotation, so the flip changes only the sign of the product.
  if (Dot4(q, t.rotation) < 0.0f) q = QuatXYZW(-q.x, -q.y, -q.z, -q.w);
  t.rotation = QuatMul(q, t.rotation);
}

inline void Blend(Transform& bone, const Transform& sample, f32 weight, AnimationBlendMode mode) {
  switch (mode) {
    case kBlendOverride:
      Lerp(bone, sample, weight);
      break;
    case kBlendAdditive:
      AddWeighted(bone, sample, weight);
      break;
    case kBlendReplace:
      // Drops what earlier layers left, so a partial weight blends from the default transform, not
      // from the pose so far.
      bone = Transform();
      Lerp(bone, sample, weight);
      break;
  }
}

// Keys store only x, y and z; w is rebuilt as the non-negative root that gives unit length, so
// (0.6, 0, 0) yields w = 0.8. The fabs avoids a NaN when rounding pushes the squares just over 1.
inline glm::quat KeyRotation(const AnimationKey& k) {
  const f32 x = k.value[0], y = k.value[1], z = k.value[2];
  return QuatXYZW(x, y, z, std::sqrt(std::fabs(1.0f - x * x - y * y - z * z)));
}

inline glm::vec3 KeyVector(const AnimationKey& k) {
  return glm::vec3(k.value[0], k.value[1], k.value[2]);
}

// Position of `time` between two keys, clamped to 0..1: frames 10 and 20 at time 15 give 0.5. Keys
// on the same frame, or in reverse order, give 1, which selects key b and avoids dividing by zero.
inline f32 KeyParameter(f32 time, const AnimationKey* keys, u64 a, u64 b) {
  const i32 span = static_cast<i32>(keys[b].frame) - static_cast<i32>(keys[a].frame);
  if (span <= 0) return 1.0f;
  const f32 t = (time - static_cast<f32>(keys[a].frame)) / static_cast<f32>(span);
  // Written as a negation so that a NaN also ends up as 0.
  if (!(t > 0.0f)) return 0.0f;
  return t < 1.0f ? t : 1.0f;
}

// The curve runs from i1 at s = 0 to i2 at s = 1; i0 and i3 only shape it. At s = 0.5 the weights
// after halving are -1/16, 9/16, 9/16 and -1/16.
inline glm::vec3 CatmullRom(f32 time, const AnimationKey* keys, u64 i0, u64 i1, u64 i2, u64 i3) {
  const f32 s = KeyParameter(time, keys, i1, i2);
  const f32 s2 = s * s, s3 = s2 * s;
  const f32 f0 = -s3 + 2.0f * s2 - s;
  const f32 f1 = 3.0f * s3 - 5.0f * s2 + 2.0f;
  const f32 f2 = -3.0f * s3 + 4.0f * s2 + s;
  const f32 f3 = s3 - s2;
  return (f0 * KeyVector(keys[i0]) + f1 * KeyVector(keys[i1]) + f2 * KeyVector(keys[i2]) +
          f3 * KeyVector(keys[i3])) *
         0.5f;
}

// Windows fill from slot 3 downwards, so the lowest filled slot tells how many keys there are:
// three or more use the curve, two a straight line, one is held, and none gives the rest value.
inline glm::vec3 SampleVector(f32 time, const AnimationKey* keys, const u64 w[4],
                              const glm::vec3& rest) {
  if (w[1] != kEmptyKeySlot) {
    if (time < static_cast<f32>(keys[w[2]].frame))
      return CatmullRom(time, keys, w[0] != kEmptyKeySlot ? w[0] : w[1], w[1], w[2], w[3]);
    // Time has reached slot 2 and no later key is loaded, so the last key doubles as the outer
    // point.
    return CatmullRom(time, keys, w[1], w[2], w[3], w[3]);
  }
  if (w[2] != kEmptyKeySlot) {
    const glm::vec3 va = KeyVector(keys[w[2]]);
    return va + (KeyVector(keys[w[3]]) - va) * KeyParameter(time, keys, w[2], w[3]);
  }
  if (w[3] != kEmptyKeySlot) return KeyVector(keys[w[3]]);
  return rest;
}

inline glm::quat SampleRotation(f32 time, const AnimationKey* keys, const u64 w[4],
                                const glm::quat& rest) {
  auto slerp = [&](u64 a, u64 b) {
    return glm::slerp(KeyRotation(keys[a]), KeyRotation(keys[b]), KeyParameter(time, keys, a, b));
  };
  if (w[1] != kEmptyKeySlot) {
    if (time >= static_cast<f32>(keys[w[2]].frame)) return slerp(w[2], w[3]);
    return slerp(w[1], w[2]);
  }
  if (w[2] != kEmptyKeySlot) return slerp(w[2], w[3]);
  if (w[3] != kEmptyKeySlot) return KeyRotation(keys[w[3]]);
  return rest;
}

// The former key walk: one Update of a state playing `clip` on the record `pb` (its windows, time
// and cursor; windows one per bone), by `dt` seconds, every stop test loading the frame of the
// key in k2.
inline void AdvancePlayback(const Model* model, const ModelAnimation& clip, bool loop, f32 speed,
                            f32 dt, AnimPlayback& pb) {
  const f32 duration = clip.duration;
  // Time is kept in ticks: 0.5 s at speed 2 and 30 ticks per second adds 30.
  pb.time += (dt * speed) * clip.ticksPerSecond;
  pb.normalizedTime = pb.time / duration;
  if (pb.time > duration) {
    if (loop) {
      pb.time = std::fmod(pb.time, duration);
      pb.normalizedTime = pb.time / duration;
      // The windows must be emptied along with the cursor. Late keys left in slot 2 would lie
      // ahead of the wrapped time and stop the walk at once.
      pb.nextKey = 0;
      for (BoneWindow& w : pb.windows)
        for (auto& channel : w.keys)
          for (u64& slot : channel) slot = kEmptyKeySlot;
    } else {
      // Only the normalized time is clamped; `time` keeps growing, and KeyParameter holds the last
      // key.
      pb.normalizedTime = 1.0f;
    }
  }
  const u32 numBones = static_cast<u32>(pb.windows.size());
  while (pb.nextKey < clip.numKeys) {
    const u64 index = clip.firstKey + pb.nextKey;
    const AnimationKey& key = model->keys[index];
    // Such keys are stepped over before indexing, since they have no window to go into.
    if (key.Bone() == kKeyBoneNone || key.Bone() >= numBones || key.Channel() > kChannelScale) {
      ++pb.nextKey;
      continue;
    }
    u64* slots = pb.windows[key.Bone()].keys[key.Channel()];
    // Ends the walk for all channels and leaves this key for the next call, so keys must be stored
    // in the order playback needs them. With frames 0, 10, 20 and 30 in one channel at time 5, the
    // walk stops before 30 with slots empty, 0, 10, 20.
    if (slots[2] != kEmptyKeySlot && static_cast<f32>(model->keys[slots[2]].frame) > pb.time)
      break;
    slots[0] = slots[1];
    slots[1] = slots[2];
    slots[2] = slots[3];
    slots[3] = index;
    ++pb.nextKey;
  }
}

// An empty mask means every bone. Out-of-range entries are skipped, and a bone listed twice is
// visited twice.
template <typename Fn>
void ForEachBone(const std::vector<u16>& mask, u32 numBones, Fn&& fn) {
  if (mask.empty()) {
    for (u32 b = 0; b < numBones; ++b) fn(b);
  } else {
    for (u16 b : mask)
      if (b < numBones) fn(b);
  }
}

inline void EvaluateNode(const AnimNodeBase* node, const Model* model, Transform* pose,
                         const std::vector<u16>& mask, f32 weight, AnimationBlendMode mode) {
  const auto* state = dynamic_cast<const AnimationState*>(node);
  // A null node also fails the cast and is ignored here.
  if (state == nullptr || !state->playback) return;  // "entry" adds nothing
  const AnimPlayback& pb = *state->playback;
  const ModelBone* bones = model->bones;
  ForEachBone(mask, model->NumBones(), [&](u32 b) {
    const BoneWindow& w = pb.windows[b];
    Transform sample;
    sample.translation =
        SampleVector(pb.time, model->keys, w.keys[kChannelTranslation], bones[b].restTranslation);
    sample.rotation =
        SampleRotation(pb.time, model->keys, w.keys[kChannelRotation], bones[b].restRotation);
    sample.scale = SampleVector(pb.time, model->keys, w.keys[kChannelScale], bones[b].restScale);
    Blend(pose[b], sample, weight, mode);
  });
}

inline void EvaluateMachine(const AnimationStateMachine& sm, const Model* model, Transform* pose,
                            const std::vector<u16>& mask, f32 weight, AnimationBlendMode mode) {
  if (sm.current == nullptr) return;
  // Also keeps the division below from having a zero divisor.
  if (sm.fadeDuration == 0.0f) {
    EvaluateNode(sm.current, model, pose, mask, weight, mode);
    return;
  }
  const f32 a = sm.fadeTime / sm.fadeDuration;
  // Both fading states are added, so the base is prepared first: override scales down the existing
  // pose, additive leaves it alone, and replace starts afresh with zero scale, because a default
  // scale would be added on top of the shares.
  ForEachBone(mask, model->NumBones(), [&](u32 b) {
    if (mode == kBlendOverride) {
      pose[b].Scale(1.0f - weight);
    } else if (mode == kBlendReplace) {
      pose[b] = Transform();
      pose[b].scale = glm::vec3(0.0f);
    }
  });
  // The two shares sum to `weight`: a quarter into the fade they are 0.75 and 0.25 of it. The
  // order matters because quaternion products do not commute.
  EvaluateNode(sm.previous, model, pose, mask, (1.0f - a) * weight, kBlendAdditive);
  EvaluateNode(sm.current, model, pose, mask, a * weight, kBlendAdditive);
}

// The component's pose from its layers, relative to the parent bones.
inline void EvaluatePose(const AnimationComponent& c, std::vector<Transform>& pose) {
  pose.assign(c.model->NumBones(), Transform());
  for (const AnimationLayer& layer : c.layers)
    EvaluateMachine(layer.stateMachine, c.model, pose.data(), layer.boneMask, layer.weight,
                    layer.blendMode);
}

// The skinning matrices of `pose` (no IK targets), transposed for upload, with glm's matrices.
inline void SkinningMatrices(const Model* model, const Transform* pose, glm::mat4* out) {
  const u32 n = model->NumBones();
  const ModelBone* bones = model->bones;
  const glm::mat4 identity(1.0f);
  for (u32 i = 0; i < n; ++i) {
    const glm::mat4 m = pose[i].ToMatrix();
    // An exact identity matrix counts as an unposed bone and takes its bind transform instead.
    out[i] = m == identity ? bones[i].bindLocal : m;
  }
  for (u32 i = 1; i < n; ++i) {
    const u32 parent = bones[i].parent;
    // Parents must come before their children, so out[parent] is already fully chained. A parent
    // index that is not lower leaves the bone as a root.
    if (parent < i) out[i] = out[parent] * out[i];
  }
  // Needs its own pass: children chain from parent matrices that have neither the offset nor the
  // transpose applied.
  for (u32 i = 0; i < n; ++i) out[i] = glm::transpose(out[i] * bones[i].offset);
}

// The skinning matrices of the component's current playback (no IK targets), transposed for
// upload. `pose` is working storage, kept by the caller so a benchmark allocates nothing.
inline void ComputeBoneMatrices(const AnimationComponent& c, std::vector<Transform>& pose,
                                glm::mat4* out) {
  EvaluatePose(c, pose);
  SkinningMatrices(c.model, pose.data(), out);
}

}  // namespace orvo::test::reference
