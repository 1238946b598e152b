#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Types.h"
#include "engine/ecs/Transform.h"
#include "engine/model/Model.h"

namespace orvo {

enum AnimationBlendMode : u32 {
  kBlendOverride = 0,  // bone.Lerp(sample, weight)
  kBlendAdditive = 1,  // bone.AddWeighted(sample, weight)
  kBlendReplace = 2,   // bone = identity, then bone.Lerp(sample, weight)
};

// What every animation node works on: the model, the pose being built (one transform per bone,
// relative to its parent; null when only advancing time), the evaluating layer's bone mask and
// the range of bones to evaluate now (a caller may evaluate every layer over one range of bones,
// then the next, so that a range's keys stay in the cache from layer to layer).
struct AnimEvalContext {
  const Model* model = nullptr;
  Transform* pose = nullptr;
  const std::vector<u16>* boneMask = nullptr;  // empty or null: every bone
  u32 firstBone = 0;
  u32 endBone = 0xFFFFFFFFu;  // one past the last bone evaluated
};

// Base of every animation node; as a plain node it is the machine's "entry", which plays nothing.
class AnimNodeBase {
 public:
  explicit AnimNodeBase(std::string nodeName) : name(std::move(nodeName)) {}
  virtual ~AnimNodeBase() = default;
  AnimNodeBase(const AnimNodeBase&) = delete;
  AnimNodeBase& operator=(const AnimNodeBase&) = delete;

  virtual void Enter(const Model* model) {}
  virtual void Exit() {}
  virtual void Update(AnimEvalContext* ctx) {}
  virtual void Evaluate(AnimEvalContext* ctx, f32 weight, AnimationBlendMode mode) {}
  virtual f32 GetNormalizedTime() const { return 0.0f; }
  virtual f32 GetDuration(const Model* model) const { return 0.0f; }  // seconds

  std::string name;
};

// Four key indices per channel, oldest first; filled slots are always a suffix (k3 newest).
constexpr u64 kEmptyKeySlot = ~u64{0};

struct BoneWindow {
  u64 keys[3][4];  // [channel][k0..k3], absolute indices into Model::keys
};

// A window slot by value: the key with its fourth word cut to the frame, -1 for an empty slot.
// An empty slot holds the value of the oldest key, so that the pose kernel reads the slots of
// every window's shape alike and tells the shapes apart by the frames alone.
struct WindowKey {
  f32 value[3];
  i32 frame;
};

// The keys a bone's window names, by value ([channel][k0..k3]), one cache line a channel: the
// key walk keeps them beside the windows, so that evaluation reads a bone's keys from one place
// instead of from across the clip, and the walk's stop test reads k2's frame here.
struct alignas(64) BoneKeys {
  WindowKey keys[3][4];
};

// Shifts `key` into a channel's four slots (oldest first), as the walk shifts its index into
// the window.
void PushKey(WindowKey* slots, const AnimationKey& key);

// The slots of a window, by value: what the key walk keeps for it.
BoneKeys WindowValues(const AnimationKey* keys, const BoneWindow& window);

struct AnimPlayback {
  f32 time = 0.0f;            // clip ticks
  f32 normalizedTime = 0.0f;  // time / duration; 1 once a non-looping clip has passed its end
  u64 nextKey = 0;            // next unconsumed key, counted from the clip's first key
  std::vector<BoneWindow> windows;  // one per bone
  const Model* model = nullptr;     // the model the windows index
  std::vector<BoneKeys> values;     // the windows' keys by value, emptied with the windows
};

// The clip named `name`, or null when the model has none by that name or its timing is unusable
// (duration or ticksPerSecond not finite and positive: it would wrap by fmod(x, 0) or fade
// forever), so such a clip behaves as a missing one.
const ModelAnimation* FindClip(const Model* model, const std::string& name);

// Plays one clip of the model. Entered, it owns a playback record of the clip time, a key
// cursor and per-bone key windows that always hold just the keys the interpolation needs.
class AnimationState : public AnimNodeBase {
 public:
  AnimationState(std::string stateName, bool looping)
      : AnimNodeBase(std::move(stateName)), loop(looping) {}

  void Enter(const Model* model) override;
  void Exit() override;
  void Update(AnimEvalContext* ctx) override;
  void Evaluate(AnimEvalContext* ctx, f32 weight, AnimationBlendMode mode) override;
  f32 GetNormalizedTime() const override;
  f32 GetDuration(const Model* model) const override;

  // Samplers over key indices; t runs from key a (or i1) to key b (or i2).
  glm::vec3 SampleLinear(const AnimationKey* keys, u64 a, u64 b) const;
  glm::vec3 SampleCatmullRom(const AnimationKey* keys, u64 i0, u64 i1, u64 i2, u64 i3) const;
  glm::quat SampleSlerp(const AnimationKey* keys, u64 a, u64 b) const;
  glm::quat SampleSlerpWindow(const AnimationKey* keys, u64 a, u64 b) const;
  glm::quat SampleRotation(const AnimationKey* keys, const u64 window[4],
                           const glm::quat& rest) const;

  bool loop;
  f32 speed = 1.0f;
  std::unique_ptr<AnimPlayback> playback;  // null while not entered
  std::string clipName;

 private:
  f32 KeyParameter(const AnimationKey* keys, u64 a, u64 b) const;
};

struct TransitionRequest {
  std::string stateName;
  f32 fadeFraction = 0.0f;  // fade length as a fraction of the new state's duration
};

// Named states, one playing at a time; a transition cross-fades from the old state to the new
// one over a fraction of the new state's duration. Owns its nodes; move-only (moves never throw,
// so the layer array and the component pool move machines without copying). A moved-from
// machine holds no nodes and does nothing.
class AnimationStateMachine : public AnimNodeBase {
 public:
  explicit AnimationStateMachine(std::string machineName);
  ~AnimationStateMachine() override = default;
  AnimationStateMachine(AnimationStateMachine&& o) noexcept;
  AnimationStateMachine& operator=(AnimationStateMachine&& o) noexcept;

  // Appends a state; its name now finds it (replacing an earlier state of that name).
  AnimationState* AddState(const std::string& stateName, bool loop);
  // Queues a transition; the next Update takes it or drops it.
  void Play(const std::string& stateName, f32 fadeFraction);
  // Enters the playing and the fading-out state again with `model`: their key windows belong to
  // the model they were entered with.
  void Reenter(const Model* model);

  void Exit() override;
  void Update(AnimEvalContext* ctx) override;
  void Evaluate(AnimEvalContext* ctx, f32 weight, AnimationBlendMode mode) override;
  f32 GetNormalizedTime() const override;
  f32 GetDuration(const Model* model) const override;

  std::vector<std::unique_ptr<AnimNodeBase>> states;  // states[0] is "entry"
  std::unordered_map<std::string, u16> stateIndices;  // "entry" is not in it
  AnimNodeBase* previous = nullptr;
  AnimNodeBase* current = nullptr;
  f32 fadeTime = 0.0f;      // seconds since the last transition
  f32 fadeDuration = 0.0f;  // 0: no fade running
  std::vector<TransitionRequest> requests;  // oldest first
};

// Blends `sample` into `bone` by `mode`; an unknown mode is an invariant violation.
void BlendBone(Transform& bone, const Transform& sample, f32 weight, AnimationBlendMode mode);

}  // namespace orvo
