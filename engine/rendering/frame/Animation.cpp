// Animation step: every active animation component follows its renderable's model, advances and
// uploads its bone matrices.

#include "engine/animation/AnimationComponent.h"
#include "engine/ecs/Component.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/rendering/frame/FrameRecording.h"
#include "engine/rendering/frame/FrameStages.h"

namespace orvo::frame {

i32 AnimateEntities(RenderingSystem& rs) {
  using Animations = Component<AnimationComponent>;
  for (u32 i = 0; i < Animations::numActive; ++i) {
    AnimationComponent& anim = Animations::components[i];
    const Component<RenderableComponent> renderable = anim.entity.GetComponent<RenderableComponent>();
    if (!renderable) return -1;
    Model* model = renderable->model;
    if (!model || !model->header || !model->header->HasAnimations()) return -1;
    // Bound to the renderable's model the first time, and again whenever that model changes
    // (a component whose model was set elsewhere still needs its buffer).
    if (anim.model != model || !anim.boneMatricesBuffer) {
      anim.model = model;
      if (const i32 r = rs.InitBoneMatricesBuffer(anim)) return r;
    }
    glm::mat4* bones = static_cast<glm::mat4*>(
        FrameBlock(anim.boneMatricesSize, 16, "nullptr != boneMatrices"));
    anim.Update();
    // Nothing written: the buffer keeps its last matrices rather than taking stale memory.
    if (anim.ComputeBoneMatrices(bones, anim.boneMatricesSize) != 0) continue;
    rs.UpdateConstantBuffer(anim.boneMatricesBuffer, anim.boneMatricesSize, bones);
  }
  return 0;
}

}  // namespace orvo::frame
