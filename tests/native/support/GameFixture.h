#pragma once

// The game on the fake platform: the engine started as WinMain starts it, the fake devices
// scripted frame by frame, and two hook modules around the game that let a test look at the
// state just before and just after the game's step.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Engine.h"
#include "engine/platform/InputState.h"
#include "support/FakePlatform.h"
#include "game/RenderingTest.h"

namespace orvo::test {

// A folder with everything the game reads: the engine's start-up files, the archer content as
// the build generates it, and a small level (a floor with a box collider, a shadow-casting spot
// light) with its resource file. Made once per test program.
const std::string& GameAssetDir();
// A private copy of it, for tests that change files.
std::string CopyGameAssetDir();

// A user module that calls `hook` with the number of frames it has seen before this one.
class FrameHook final : public Module {
 public:
  i32 Init() override { return 0; }
  i32 Shutdown() override { return 0; }
  i32 Update() override {
    if (hook) hook(frame);
    ++frame;
    return 0;
  }
  std::function<void(u64 frame)> hook;
  u64 frame = 0;
};

// Input held in a frame: keys by virtual-key code, the mouse and the pad.
void HoldKey(InputState& state, u32 code);

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Engine::Init, the hooks and the game added, then the game's Init (its result).
  i32 Start();
  // `frames` processed frames of 20 ms, then the quit request: Engine::Run's result. Before each
  // frame the fake devices are cleared and `script` fills them (counting frames from 0 for each
  // run); `beforeGame` and `check` run just before and just after the game's step. The game
  // module is deleted by the engine's shutdown at the end.
  i32 RunFrames(u64 frames);
  // Shuts the engine down unless a run did (a start that failed, or no run at all).
  void Stop();

  std::function<void(u64 frame, InputState& devices)> script;
  std::function<void(u64 frame)> beforeGame;
  std::function<void(u64 frame)> check;
  std::unique_ptr<Engine> engine;
  RenderingTest* game = nullptr;
  FrameHook* before = nullptr;
  FrameHook* after = nullptr;
  bool shutDown = false;
};

// Seconds of one frame of RunFrames.
constexpr f32 kGameFrameSeconds = 0.02f;

}  // namespace orvo::test
