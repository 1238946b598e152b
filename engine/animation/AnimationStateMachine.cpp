#include "engine/animation/AnimationStateMachine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include <emmintrin.h>

#include "engine/animation/PoseBatch.h"
#include "engine/core/Assert.h"
#include "engine/core/Engine.h"

namespace orvo {

namespace {

bool FinitePositive(f32 v) { return std::isfinite(v) && v > 0.0f; }

u32 NumBonesOf(const Model* model) { return model != nullptr ? model->NumBones() : 0u; }

// Keys a bone channel of the model cannot hold are skipped like a key of no bone: the loader
// refuses them, and a hand-built model must not index past the windows either. A key of no bone
// stays one in a skeleton of more than 16383 bones: `boneLimit` is the bone count capped at
// kKeyBoneNone, so one comparison refuses both.
bool KeyIsUsable(u32 boneChannel, u32 boneLimit) {
  return (boneChannel & 0x3FFFu) < boneLimit && (boneChannel >> 14) <= kChannelScale;
}

// Every window slot empty, for `numBones` bones.
void ResetWindows(AnimPlayback& pb, u64 numBones) {
  BoneWindow empty;
  BoneKeys noKeys;
  for (u32 c = 0; c < 3; ++c)
    for (u32 k = 0; k < 4; ++k) {
      empty.keys[c][k] = kEmptyKeySlot;
      noKeys.keys[c][k] = WindowKey{{0.0f, 0.0f, 0.0f}, -1};
    }
  pb.windows.assign(numBones, empty);
  pb.values.assign(numBones, noKeys);
}

// The first whole frame after `time`: a 16-bit frame f has f > time exactly when f reaches it.
// 65536 (no frame) for a NaN time or one past every frame.
i32 FirstFrameAfter(f32 time) {
  if (time < 0.0f) return 0;
  if (!(time < 65535.0f)) return 65536;
  return static_cast<i32>(time) + 1;
}

glm::quat KeyRotation(const AnimationKey& k) {
  const f32 x = k.value[0], y = k.value[1], z = k.value[2];
  return QuatXYZW(x, y, z, std::sqrt(std::fabs(1.0f - x * x - y * y - z * z)));
}

// A key's value as (x, y, z, 0) in one register. The key's fourth word (frame and bone) is
// cleared: read as a float it could be anything, a denormal that slows every operation included.
__m128 KeyLanes(const AnimationKey& k) {
  const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  return _mm_and_ps(_mm_loadu_ps(k.value), xyz);
}

glm::vec3 ToVec3(__m128 v) {
  alignas(16) f32 f[4];
  _mm_store_ps(f, v);
  return glm::vec3(f[0], f[1], f[2]);
}

// The uniform Catmull-Rom spline through p1 (s = 0) and p2 (s = 1), the three components side by
// side, each with the operations of (f0 p0 + f1 p1 + f2 p2 + f3 p3) / 2 in that order.
glm::vec3 CatmullRom(const AnimationKey& p0, const AnimationKey& p1, const AnimationKey& p2,
                     const AnimationKey& p3, f32 s) {
  const f32 s2 = s * s, s3 = s2 * s;
  const f32 f0 = -s3 + 2.0f * s2 - s;
  const f32 f1 = 3.0f * s3 - 5.0f * s2 + 2.0f;
  const f32 f2 = -3.0f * s3 + 4.0f * s2 + s;
  const f32 f3 = s3 - s2;
  __m128 r = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(f0), KeyLanes(p0)),
                        _mm_mul_ps(_mm_set1_ps(f1), KeyLanes(p1)));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(f2), KeyLanes(p2)));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(f3), KeyLanes(p3)));
  return ToVec3(_mm_mul_ps(r, _mm_set1_ps(0.5f)));
}

template <typename Fn>
void ForEachBone(const AnimEvalContext* ctx, u32 numBones, Fn&& fn) {
  const u32 end = std::min(numBones, ctx->endBone);
  if (ctx->boneMask == nullptr || ctx->boneMask->empty()) {
    for (u32 b = ctx->firstBone; b < end; ++b) fn(b);
  } else {
    for (u16 b : *ctx->boneMask)
      if (b >= ctx->firstBone && b < end) fn(b);  // a mask entry past the skeleton names no bone
  }
}

// The bones of ForEachBone in batches of up to kPoseBatch, which the pose kernel runs side by
// side: `run(first, count)` for bones first .. first + count - 1 (no mask), `listed(batch,
// count)` for the bones a mask lists. A bone that a mask lists twice is blended twice, the
// second time over the first result, so it starts a new batch.
template <typename Run, typename Listed>
void ForEachBoneBatch(const AnimEvalContext* ctx, u32 numBones, Run&& run, Listed&& listed) {
  if (ctx->boneMask == nullptr || ctx->boneMask->empty()) {
    const u32 end = std::min(numBones, ctx->endBone);
    for (u32 first = ctx->firstBone; first < end; first += kPoseBatch)
      run(first, std::min(kPoseBatch, end - first));
    return;
  }
  u32 batch[kPoseBatch];
  u32 count = 0;
  ForEachBone(ctx, numBones, [&](u32 b) {
    if (count != 0 && std::find(batch, batch + count, b) != batch + count) {
      listed(batch, count);
      count = 0;
    }
    batch[count++] = b;
    if (count == kPoseBatch) {
      listed(batch, count);
      count = 0;
    }
  });
  if (count != 0) listed(batch, count);
}

}  // namespace

void PushKey(WindowKey* slots, const AnimationKey& key) {
  static_assert(sizeof(WindowKey) == sizeof(AnimationKey) && offsetof(WindowKey, frame) == 12 &&
                    offsetof(AnimationKey, frame) == 12,
                "a slot is a key with its fourth word cut to the frame");
  const __m128i k = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&key)),
                                  _mm_set_epi32(0xFFFF, -1, -1, -1));
  __m128i* s = reinterpret_cast<__m128i*>(slots);
  if (slots[3].frame < 0) {
    // The channel's first key: the empty slots before it take its value.
    const __m128i empty = _mm_or_si128(k, _mm_set_epi32(-1, 0, 0, 0));
    _mm_storeu_si128(s, empty);
    _mm_storeu_si128(s + 1, empty);
    _mm_storeu_si128(s + 2, empty);
  } else {
    slots[0] = slots[1];
    slots[1] = slots[2];
    slots[2] = slots[3];
  }
  _mm_storeu_si128(s + 3, k);
}

BoneKeys WindowValues(const AnimationKey* keys, const BoneWindow& window) {
  BoneKeys v;
  for (u32 c = 0; c < 3; ++c) {
    for (u32 k = 0; k < 4; ++k) v.keys[c][k] = WindowKey{{0.0f, 0.0f, 0.0f}, -1};
    for (u32 k = 0; k < 4; ++k)
      if (window.keys[c][k] != kEmptyKeySlot) PushKey(v.keys[c], keys[window.keys[c][k]]);
  }
  return v;
}

void BlendBone(Transform& bone, const Transform& sample, f32 weight, AnimationBlendMode mode) {
  switch (mode) {
    case kBlendOverride:
      bone.Lerp(sample, weight);
      break;
    case kBlendAdditive:
      bone.AddWeighted(sample, weight);
      break;
    case kBlendReplace:
      bone = Transform();
      bone.Lerp(sample, weight);
      break;
    default:
      ORVO_ASSERT(0);
  }
}

const ModelAnimation* FindClip(const Model* model, const std::string& name) {
  if (model == nullptr || model->animations == nullptr) return nullptr;
  const auto it = model->animationIndex.find(name);
  if (it == model->animationIndex.end() || it->second >= model->NumAnimations()) return nullptr;
  const ModelAnimation* clip = &model->animations[it->second];
  if (!FinitePositive(clip->duration) || !FinitePositive(clip->ticksPerSecond)) return nullptr;
  return clip;
}

// ---- AnimationState -------------------------------------------------------------------------

void AnimationState::Enter(const Model* model) {
  playback = std::make_unique<AnimPlayback>();
  ResetWindows(*playback, NumBonesOf(model));
  playback->model = model;
}

void AnimationState::Exit() { playback.reset(); }

void AnimationState::Update(AnimEvalContext* ctx) {
  if (!playback) return;
  const Model* model = ctx->model;
  // Windows of another model would index its keys and bones out of range: start afresh.
  if (playback->model != model) Enter(model);
  const ModelAnimation* clip = FindClip(model, clipName);
  if (clip == nullptr) return;
  AnimPlayback& pb = *playback;
  const f32 duration = clip->duration;

  pb.time += (deltaTime * speed) * clip->ticksPerSecond;
  pb.normalizedTime = pb.time / duration;
  if (pb.time > duration) {
    if (loop) {
      pb.time = std::fmod(pb.time, duration);
      pb.normalizedTime = pb.time / duration;
      pb.nextKey = 0;
      ResetWindows(pb, pb.windows.size());
    } else {
      pb.normalizedTime = 1.0f;
    }
  }

  // One cursor for all channels: stop at the first key whose channel already holds a key past
  // the current time in k2, so every window keeps the keys around `time`. An empty k2 has the
  // frame -1, which never stops the walk.
  const u32 boneLimit = std::min(static_cast<u32>(pb.windows.size()), kKeyBoneNone);
  const u64 firstKey = clip->firstKey;
  const u64 numKeys = clip->numKeys;
  const AnimationKey* const keys = model->keys;
  BoneWindow* const windows = pb.windows.data();
  BoneKeys* const values = pb.values.data();
  const i32 stopFrame = FirstFrameAfter(pb.time);
  u64 next = pb.nextKey;
  for (; next < numKeys; ++next) {
    const u64 index = firstKey + next;
    const AnimationKey& key = keys[index];
    const u32 boneChannel = key.boneChannel;
    if (!KeyIsUsable(boneChannel, boneLimit)) continue;
    const u32 bone = boneChannel & 0x3FFFu, channel = boneChannel >> 14;
    WindowKey* v = values[bone].keys[channel];
    if (v[2].frame >= stopFrame) break;
    u64* slots = windows[bone].keys[channel];
    slots[0] = slots[1];
    slots[1] = slots[2];
    slots[2] = slots[3];
    slots[3] = index;
    PushKey(v, key);
  }
  pb.nextKey = next;
}

f32 AnimationState::KeyParameter(const AnimationKey* keys, u64 a, u64 b) const {
  // Keys of a channel on one frame (or out of order) would give 0/0 or a negative span: the
  // later key is then reached at once. The clamp also keeps t in range for a time before key a.
  const i32 span = static_cast<i32>(keys[b].frame) - static_cast<i32>(keys[a].frame);
  if (span <= 0) return 1.0f;
  const f32 t = (playback->time - static_cast<f32>(keys[a].frame)) / static_cast<f32>(span);
  if (!(t > 0.0f)) return 0.0f;  // also NaN
  return t < 1.0f ? t : 1.0f;
}

glm::vec3 AnimationState::SampleLinear(const AnimationKey* keys, u64 a, u64 b) const {
  const f32 t = KeyParameter(keys, a, b);
  const __m128 va = KeyLanes(keys[a]);
  return ToVec3(_mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(KeyLanes(keys[b]), va), _mm_set1_ps(t))));
}

glm::vec3 AnimationState::SampleCatmullRom(const AnimationKey* keys, u64 i0, u64 i1, u64 i2,
                                           u64 i3) const {
  const f32 t = KeyParameter(keys, i1, i2);
  return CatmullRom(keys[i0], keys[i1], keys[i2], keys[i3], t);
}

glm::quat AnimationState::SampleSlerp(const AnimationKey* keys, u64 a, u64 b) const {
  return Slerp(KeyRotation(keys[a]), KeyRotation(keys[b]), KeyParameter(keys, a, b));
}

// The same interpolation for a window of three or four keys.
glm::quat AnimationState::SampleSlerpWindow(const AnimationKey* keys, u64 a, u64 b) const {
  return SampleSlerp(keys, a, b);
}

glm::quat AnimationState::SampleRotation(const AnimationKey* keys, const u64 w[4],
                                         const glm::quat& rest) const {
  if (w[1] != kEmptyKeySlot) {
    if (playback->time >= static_cast<f32>(keys[w[2]].frame))
      return SampleSlerpWindow(keys, w[2], w[3]);
    return SampleSlerpWindow(keys, w[1], w[2]);
  }
  if (w[2] != kEmptyKeySlot) return SampleSlerp(keys, w[2], w[3]);
  if (w[3] != kEmptyKeySlot) return KeyRotation(keys[w[3]]);
  return rest;
}

void AnimationState::Evaluate(AnimEvalContext* ctx, f32 weight, AnimationBlendMode mode) {
  if (!playback || ctx->pose == nullptr) return;
  const Model* model = ctx->model;
  const u32 numBones = NumBonesOf(model);
  // Windows made for another model would index it wrongly; the component re-enters its states
  // when its model changes, so this only guards a state driven by hand.
  if (playback->model != model || playback->windows.size() != numBones) return;
  const ModelBone* bones = model->bones;
  const BoneKeys* values = playback->values.data();
  const f32 time = playback->time;
  Transform* pose = ctx->pose;
  ForEachBoneBatch(
      ctx, numBones,
      [&](u32 first, u32 count) {
        SampleAndBlendRun(values, bones, time, first, count, weight, mode, pose);
      },
      [&](const u32* batch, u32 count) {
        SampleAndBlend(values, bones, time, batch, count, weight, mode, pose);
      });
}

f32 AnimationState::GetNormalizedTime() const { return playback ? playback->normalizedTime : 0.0f; }

f32 AnimationState::GetDuration(const Model* model) const {
  const ModelAnimation* clip = FindClip(model, clipName);
  return clip != nullptr ? clip->duration / clip->ticksPerSecond : 0.0f;
}

// ---- AnimationStateMachine ------------------------------------------------------------------

AnimationStateMachine::AnimationStateMachine(std::string machineName)
    : AnimNodeBase(std::move(machineName)) {
  states.push_back(std::make_unique<AnimNodeBase>("entry"));
  current = states[0].get();
}

AnimationStateMachine::AnimationStateMachine(AnimationStateMachine&& o) noexcept
    : AnimNodeBase(std::move(o.name)),
      states(std::move(o.states)),
      stateIndices(std::move(o.stateIndices)),
      previous(o.previous),
      current(o.current),
      fadeTime(o.fadeTime),
      fadeDuration(o.fadeDuration),
      requests(std::move(o.requests)) {
  o.states.clear();
  o.stateIndices.clear();
  o.requests.clear();
  o.previous = nullptr;
  o.current = nullptr;
  o.fadeTime = 0.0f;
  o.fadeDuration = 0.0f;
}

AnimationStateMachine& AnimationStateMachine::operator=(AnimationStateMachine&& o) noexcept {
  if (this == &o) return *this;
  name = std::move(o.name);
  states = std::move(o.states);  // deletes this machine's own nodes
  stateIndices = std::move(o.stateIndices);
  requests = std::move(o.requests);
  previous = o.previous;
  current = o.current;
  fadeTime = o.fadeTime;
  fadeDuration = o.fadeDuration;
  o.states.clear();
  o.stateIndices.clear();
  o.requests.clear();
  o.previous = nullptr;
  o.current = nullptr;
  o.fadeTime = 0.0f;
  o.fadeDuration = 0.0f;
  return *this;
}

AnimationState* AnimationStateMachine::AddState(const std::string& stateName, bool loop) {
  const u16 index = static_cast<u16>(states.size());
  auto state = std::make_unique<AnimationState>(stateName, loop);
  AnimationState* raw = state.get();
  states.push_back(std::move(state));
  stateIndices[stateName] = index;
  return raw;
}

void AnimationStateMachine::Play(const std::string& stateName, f32 fadeFraction) {
  requests.push_back(TransitionRequest{stateName, fadeFraction});
}

void AnimationStateMachine::Reenter(const Model* model) {
  if (previous != nullptr) previous->Enter(model);
  if (current != nullptr) current->Enter(model);
}

void AnimationStateMachine::Exit() {
  if (previous != nullptr) previous->Exit();
  if (current != nullptr) current->Exit();
}

void AnimationStateMachine::Update(AnimEvalContext* ctx) {
  if (current == nullptr) return;  // moved from

  const TransitionRequest* chosen = nullptr;
  u16 chosenIndex = 0;
  for (const TransitionRequest& r : requests) {
    if (r.stateName == current->name) continue;
    const auto it = stateIndices.find(r.stateName);
    if (it == stateIndices.end()) continue;
    chosen = &r;
    chosenIndex = it->second;
    break;
  }
  if (chosen != nullptr) {
    if (previous != nullptr) previous->Exit();
    previous = current;
    current = states[chosenIndex].get();
    current->Enter(ctx->model);
    fadeTime = 0.0f;
    fadeDuration = current->GetDuration(ctx->model) * chosen->fadeFraction;
    // A negative or non-finite fraction would fade backwards or forever: switch at once.
    if (!(fadeDuration > 0.0f) || !std::isfinite(fadeDuration)) fadeDuration = 0.0f;
  }

  fadeTime += deltaTime;
  if (fadeDuration != 0.0f) {
    if (fadeTime > fadeDuration)
      fadeDuration = 0.0f;
    else
      previous->Update(ctx);
  }
  requests.clear();
  current->Update(ctx);
}

void AnimationStateMachine::Evaluate(AnimEvalContext* ctx, f32 weight, AnimationBlendMode mode) {
  if (current == nullptr || ctx->pose == nullptr) return;
  if (fadeDuration == 0.0f) {
    current->Evaluate(ctx, weight, mode);
    return;
  }
  const f32 a = fadeTime / fadeDuration;
  const u32 numBones = NumBonesOf(ctx->model);
  switch (mode) {
    case kBlendOverride:
      ForEachBoneBatch(
          ctx, numBones,
          [&](u32 first, u32 count) { ScaleBoneRun(ctx->pose, first, count, 1.0f - weight); },
          [&](const u32* batch, u32 count) {
            ScaleBones(ctx->pose, batch, count, 1.0f - weight);
          });
      break;
    case kBlendReplace:
      ForEachBone(ctx, numBones, [&](u32 b) {
        ctx->pose[b] = Transform();
        ctx->pose[b].scale = glm::vec3(0.0f);
      });
      break;
    case kBlendAdditive:
      break;
    default:
      ORVO_ASSERT(0);
  }
  previous->Evaluate(ctx, (1.0f - a) * weight, kBlendAdditive);
  current->Evaluate(ctx, a * weight, kBlendAdditive);
}

f32 AnimationStateMachine::GetNormalizedTime() const {
  return current != nullptr ? current->GetNormalizedTime() : 0.0f;
}

f32 AnimationStateMachine::GetDuration(const Model* model) const {
  return current != nullptr ? current->GetDuration(model) : 0.0f;
}

}  // namespace orvo
