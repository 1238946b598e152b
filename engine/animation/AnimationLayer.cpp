/*
 * Forwards a layer's per-frame update and pose blending to its state machine, supplying the model,
 * mask, weight and mode.
 */
#include "engine/animation/AnimationLayer.h"

namespace orvo {

void AnimationLayer::Update(const Model* model) {
  AnimEvalContext ctx;
  ctx.model = model;
  stateMachine.Update(&ctx);
}

void AnimationLayer::Evaluate(AnimEvalContext* ctx) {
  ctx->boneMask = &boneMask;
  stateMachine.Evaluate(ctx, weight, blendMode);
}

}  // namespace orvo
