#pragma once

#include "engine/core/Types.h"

namespace orvo {

struct InputState;

// The boundary to the operating system: window, message pump, clock and input devices.
class NativeContext {
 public:
  static NativeContext* _instance;

  virtual ~NativeContext() = default;
  virtual i32 Init() = 0;
  virtual i32 Shutdown() = 0;
  // Handles every waiting message; false once the quit request has been taken from the queue.
  virtual bool ProcessMessages() = 0;
  virtual i32 Quit() = 0;
  virtual void* GetWindowHandle() = 0;
  virtual void GetWindowSize(u32* width, u32* height) = 0;
  virtual bool IsFullScreen() = 0;
  virtual i64 GetTimeCounter() = 0;
  virtual i64 GetTimeFrequency() = 0;
  virtual void UpdateInput(InputState* state) = 0;
};

// Made by the platform layer (NativeContextWin32 on Windows; native tests link a fake).
NativeContext* CreateNativeContext();

}  // namespace orvo
