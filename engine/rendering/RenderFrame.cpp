#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/Component.h"
#include "engine/rendering/RenderingSystem.h"

namespace orvo {

i32 RenderingSystem::RenderFrame() {
  // Without an active camera nothing is recorded, uploaded or animated this frame.
  if (Component<CameraComponent>::numActive == 0) return 0;
  // The camera at pool position 0 drives the frame; its passes are recorded here as they land.
  return 0;
}

}  // namespace orvo
