#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/core/Types.h"

namespace orvo {

enum AnimationBlendMode : u32 {
  kBlendOverride = 0,
  kBlendAdditive = 1,
  kBlendReplace = 2,
};

// One blend layer of an animation component. Stand-in until the state machine lands: it keeps
// the layer's plain fields. Layers live by value in a growable array and move with their record
// inside the pool, so they are move-only with non-throwing moves (growth never copies).
struct AnimationLayer {
  std::vector<u16> boneMask;  // empty: every bone
  std::string name;
  f32 weight = 1.0f;
  AnimationBlendMode blendMode = kBlendOverride;

  AnimationLayer() = default;
  AnimationLayer(std::string layerName, f32 layerWeight, AnimationBlendMode mode)
      : name(std::move(layerName)), weight(layerWeight), blendMode(mode) {}
  AnimationLayer(AnimationLayer&&) noexcept = default;
  AnimationLayer& operator=(AnimationLayer&&) noexcept = default;
  AnimationLayer(const AnimationLayer&) = delete;
  AnimationLayer& operator=(const AnimationLayer&) = delete;
  ~AnimationLayer() = default;
};

}  // namespace orvo
