#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/animation/AnimationStateMachine.h"
#include "engine/core/Types.h"

namespace orvo {

// One blend layer of an animation component: a state machine whose result is blended into the
// pose with the layer's weight and mode, over the bones of its mask (empty: every bone).
// Layers live by value in a growable array and move with their record inside the pool, so they
// are move-only with non-throwing moves: growth never copies, nodes are never deleted twice.
struct AnimationLayer {
  std::vector<u16> boneMask;
  std::string name;
  f32 weight = 1.0f;
  AnimationBlendMode blendMode = kBlendOverride;
  AnimationStateMachine stateMachine{"default"};

  AnimationLayer() = default;
  AnimationLayer(std::string layerName, f32 layerWeight, AnimationBlendMode mode)
      : name(std::move(layerName)), weight(layerWeight), blendMode(mode) {}
  AnimationLayer(AnimationLayer&&) noexcept = default;
  AnimationLayer& operator=(AnimationLayer&&) noexcept = default;
  AnimationLayer(const AnimationLayer&) = delete;
  AnimationLayer& operator=(const AnimationLayer&) = delete;
  ~AnimationLayer() = default;

  // Advances the layer's states by one frame.
  void Update(const Model* model);
  // Blends the layer's current sample into ctx->pose (points ctx at this layer's mask first).
  void Evaluate(AnimEvalContext* ctx);
};

static_assert(std::is_nothrow_move_constructible_v<AnimationLayer> &&
                  std::is_nothrow_move_assignable_v<AnimationLayer>,
              "layers move without throwing");

}  // namespace orvo
