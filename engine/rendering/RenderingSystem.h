#pragma once

#include "engine/core/Module.h"

namespace orvo {

class Renderer;
class CommandBuffer;

// Placeholder until the rendering system lands: owns the back end and brackets each frame.
class RenderingSystem : public Module {
 public:
  static RenderingSystem* _instance;

  RenderingSystem();
  ~RenderingSystem() override;

  i32 Init() override;
  i32 Shutdown() override;
  i32 Update() override;

  void BeginFrame();
  void EndFrame();
  i32 CleanupLevelResources();

  Renderer* renderer = nullptr;
  CommandBuffer* cmdBuf = nullptr;
  u64 frameCount = 0;
};

}  // namespace orvo
