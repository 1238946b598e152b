#pragma once

#include <vector>

#include "engine/animation/AnimationLayer.h"
#include "engine/ecs/Entity.h"
#include "engine/rendering/ResourceHandles.h"

namespace orvo {

struct Model;

// Inverse-kinematics target: the chain ending at `bone` reaches for the entity `target` names.
struct IKTarget {
  u32 bone = 0;
  u32 chainLength = 0;
  u32* target = nullptr;
  u16 skip = 0;
};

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
};

}  // namespace orvo
