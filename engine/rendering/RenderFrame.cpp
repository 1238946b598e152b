/*
 * Records one frame by running the stages of the frame namespace in a fixed order, with one local
 * FrameState carrying results between those that take it. A stage that returns a nonzero code ends
 * the frame there, and the code goes to the caller.
 */
#include "engine/rendering/RenderingSystem.h"

#include "engine/rendering/frame/FrameStages.h"

namespace orvo {

i32 RenderingSystem::RenderFrame() {
  FrameState f;
  if (!frame::SetUpCamera(*this, f)) {
    // Nothing to see and nothing animated; the window still shows a cleared frame.
    frame::RecordFrameWithoutCamera(*this);
    return 0;
  }
  frame::UploadFrameConstants(*this, f);
  frame::ClearLightingTarget(*this);
  frame::UploadDirtyMaterials(*this);

  frame::BuildObjectList(f);
  frame::SortObjects(f);
  // Runs are looked for in the order the first sort gives. The second sort comes before the
  // transform slots are uploaded, so the slots follow the final order.
  frame::MarkInstancedRuns(f);
  frame::SortObjects(f);
  frame::UploadTransformSlots(*this, f);

  frame::GatherLights(*this, f);
  frame::UploadFogParams(*this, f);
  if (const i32 r = frame::AnimateEntities(*this)) return r;

  if (const i32 r = frame::RecordShadowPasses(*this, f)) return r;
  if (const i32 r = frame::RecordGBufferPass(*this, f)) return r;
  frame::RecordLightVolumes(*this, f);
  frame::RecordAmbientLight(*this, f);
  frame::RecordSkyBox(*this, f);
  if (const i32 r = frame::RecordTransparentPass(*this, f)) return r;

  frame::RecordFogPasses(*this);
  frame::RecordPostProcess(*this);
  return 0;
}

}  // namespace orvo
