#pragma once

// The back-end interface. The command vocabulary it runs comes with it, so that a recorder that
// includes this header also has the records.

#include "engine/core/Types.h"
#include "engine/renderer/CommandRecords.h"

namespace orvo {

class CommandBuffer;

// Every result is 0 on success. Slot order is fixed.
class Renderer {
 public:
  // Release must have run before.
  virtual ~Renderer() = default;
  // Device, swap chain for the native context's window, default targets; 0 or -1.
  virtual i32 Init() = 0;
  // Every GPU object, then the swap chain, the context and the device.
  virtual i32 Release() = 0;
  // Runs the buffer's commands in order: -1 for a null buffer, else the first nonzero handler
  // result (the rest are skipped), else 0.
  virtual i32 Submit(CommandBuffer* cmdBuf) = 0;
  // Shows the frame synchronised to the vertical blank and tracks occlusion; 0 or -1.
  virtual i32 Present() = 0;
  // Unbinds everything and releases every resource whose lifetime shares a bit with the mask.
  virtual i32 CleanupResources(u32 lifetimeMask) = 0;
  // The frame-buffer size fixed at Init (0 x 0 before).
  virtual i32 GetFrameBufferSize(u32* width, u32* height) = 0;
  virtual f32 GetScalar() = 0;
};

// Made by the platform's back end (RendererDX11 on Windows; native tests link a recorder).
Renderer* CreateRenderer();

}  // namespace orvo
