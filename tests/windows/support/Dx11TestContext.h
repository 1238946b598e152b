#pragma once

// A window of its own for the Direct3D tests (1280 x 720 client area) behind a minimal native
// context, so the back end can be initialised without the engine's Win32 layer.

#include <windows.h>

#include "engine/platform/NativeContext.h"

namespace orvo::test {

class Dx11TestContext final : public NativeContext {
 public:
  // Creates and shows the window; false when Windows refuses.
  bool Create(u32 clientWidth = 1280, u32 clientHeight = 720);
  void Destroy();

  i32 Init() override { return 0; }
  i32 Shutdown() override { return 0; }
  bool ProcessMessages() override;
  i32 Quit() override { return 0; }
  void* GetWindowHandle() override { return hwnd; }
  void GetWindowSize(u32* width, u32* height) override;
  bool IsFullScreen() override { return false; }
  i64 GetTimeCounter() override;
  i64 GetTimeFrequency() override;
  void UpdateInput(InputState*) override {}

  HWND hwnd = nullptr;
};

// Sets up what the back end needs from the engine: the allocators and the native context with
// its window. Call once per test program (from a test environment or the first fixture).
Dx11TestContext* Dx11TestWindow();

}  // namespace orvo::test
