#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>

#include "engine/animation/AnimationLayer.h"
#include "engine/ecs/Entity.h"
#include "engine/renderer/ResourceHandles.h"

namespace orvo {

struct Model;

// Bone matrices the skinning constant buffer holds (16,384 bytes of 64-byte matrices).
constexpr u32 kMaxSkinnedBones = 256;

// Inverse-kinematics target: the chain ending at `bone` reaches for the entity `target` names.
struct IKTarget {
  u32 bone = 0;
  u32 chainLength = 0;  // ancestors above `bone` that join the chain
  u32* target = nullptr;
  u16 skip = 0;  // nonzero: left out
};

constexpr u32 kMaxIKIterations = 10;
constexpr f32 kIKTolerance = 1.0f;  // model-space distance at which solving stops

// Skeletal animation of an entity: a stack of blend layers over the entity's model. The record
// owns its layers and targets; it is move-only, and every pool slot always holds a live record.
struct AnimationComponent {
  Entity entity;
  Model* model = nullptr;  // not owned; set by the rendering system
  BufferHandle boneMatricesBuffer;
  u32 boneMatricesSize = 0;
  std::vector<AnimationLayer> layers;
  std::vector<IKTarget> ikTargets;

  AnimationComponent() { layers.emplace_back("Base", 1.0f, kBlendOverride); }
  ~AnimationComponent() = default;
  AnimationComponent(AnimationComponent&&) noexcept = default;
  AnimationComponent& operator=(AnimationComponent&&) noexcept = default;
  AnimationComponent(const AnimationComponent&) = delete;
  AnimationComponent& operator=(const AnimationComponent&) = delete;

  // Queues a transition to `stateName` on the layer's state machine, fading over
  // `fadeFraction` of the new state's duration. -1 (nothing queued) for a layer index past the
  // layers; otherwise 0, whatever the name: the machine's next Update takes or drops it.
  i32 CrossFade(const std::string& stateName, f32 fadeFraction, u64 layerIndex);

  // Advances every layer by one frame (deltaTime).
  void Update();

  // Writes NumBones skinning matrices, transposed for upload, into `out`: 0, or -1 with nothing
  // written when there is no model, the capacity (bytes) is short, or the model has more bones
  // than the skinning buffer holds (kMaxSkinnedBones).
  i32 ComputeBoneMatrices(glm::mat4* out, u32 capacity);

  // One inverse-kinematics target over the model-space bone matrices `m` (before the offsets).
  void SolveIK(u16 bone, u16 chainLength, const u32* target, u16 skip, glm::mat4* m);

 private:
  // The layers' playback belongs to the model they were entered with; a new model re-enters
  // them (their key windows would index the old one).
  void FollowModel();

  const Model* enteredModel = nullptr;
  const void* enteredImage = nullptr;
};

static_assert(std::is_nothrow_move_constructible_v<AnimationComponent> &&
                  std::is_nothrow_move_assignable_v<AnimationComponent>,
              "records move without throwing");

}  // namespace orvo
