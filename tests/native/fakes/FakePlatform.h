#pragma once

// The native build's platform: a scripted native context (test clock, quit after N passes) and
// a renderer that records what the engine asks of it. Tests configure them through `fake`.

#include <functional>
#include <vector>

#include "engine/platform/InputState.h"
#include "engine/platform/NativeContext.h"
#include "engine/renderer/Renderer.h"

namespace orvo::test {

struct FakePlatformConfig {
  // Clock: every GetTimeCounter call adds `ticksPerRead` to `counter` after reading it.
  i64 frequency = 10'000'000;
  i64 counter = 0;
  i64 ticksPerRead = 0;
  // ProcessMessages returns false on this call (counting from 1); 0 means never by itself.
  u64 quitOnPass = 0;
  // Called at the start of every ProcessMessages; may change the clock or call Quit.
  std::function<void()> onPass;
  // Copied into the input state by UpdateInput.
  InputState input{};
  i32 initResult = 0;
  i32 rendererInitResult = 0;

  // What happened.
  u64 passes = 0;
  bool quitRequested = false;
  u32 submits = 0;
  u32 presents = 0;
  u32 cleanups = 0;
  u32 lastCleanupMask = 0;
  bool nativeShutdown = false;
  bool rendererReleased = false;
};

extern FakePlatformConfig fake;

// Back to a fresh configuration and no engine singletons, so tests stay independent.
void ResetFakePlatform();

}  // namespace orvo::test
