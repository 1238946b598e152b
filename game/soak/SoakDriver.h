#pragma once

// A user module for long runs of the real program: it plays the game by writing the frame's input
// state (walking, turning, the pad's stick now and then), unloads and reloads the level every
// `cycle` frames while the run's entity ids hold another load (then it plays on without
// reloading), samples the process's memory once per cycle and asks to quit when the frame or time
// budget is spent. It runs before the game module, after the input update, so its input is what
// the game reads.

#include <cstdio>

#include "engine/core/Module.h"
#include "engine/core/Types.h"

class RenderingTest;

struct SoakBudget {
  orvo::u64 frames = 1000;
  orvo::f64 seconds = 1200.0;
  // Frames between reloads: U is held kUnloadedFrames before the cycle ends, L in its last frame.
  orvo::u64 cycle = 50;
  static constexpr orvo::u64 kUnloadedFrames = 10;
  static constexpr orvo::u64 kMinCycle = kUnloadedFrames + 2;  // the record needs a loaded frame
};

class SoakDriver final : public orvo::Module {
 public:
  SoakDriver(RenderingTest* game, const SoakBudget& budget, std::FILE* report);

  orvo::i32 Init() override { return 0; }
  orvo::i32 Shutdown() override;
  orvo::i32 Update() override;

 private:
  RenderingTest* game;
  SoakBudget budget;
  std::FILE* report;
  orvo::u64 frame = 0;
  orvo::i64 startCounter = 0;
  orvo::u64 reloads = 0;  // L presses, failed reloads included
  orvo::u64 failedReloads = 0;
  orvo::u32 idsPerLoad = 0;  // what the start-up load took
  bool reloading = true;
  bool quitting = false;
};
