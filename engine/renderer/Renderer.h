#pragma once

#include "engine/core/Types.h"

namespace orvo {

class CommandBuffer;

// The back-end interface. Every result is 0 on success.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual i32 Init() = 0;
  virtual i32 Release() = 0;
  virtual i32 Submit(CommandBuffer* cmdBuf) = 0;
  virtual i32 Present() = 0;
  virtual i32 CleanupResources(u32 lifetimeMask) = 0;
  virtual i32 GetFrameBufferSize(u32* width, u32* height) = 0;
  virtual f32 GetScalar() = 0;
};

// Made by the platform's back end (RendererDX11 on Windows; native tests link a recorder).
Renderer* CreateRenderer();

}  // namespace orvo
