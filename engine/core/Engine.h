#pragma once

#include "engine/core/Module.h"
#include "engine/core/Types.h"

namespace orvo {

class NativeContext;
class RenderingSystem;
class PhysicsSystem;
class InputSystem;

constexpr u32 kMaxUserModules = 8;
constexpr f32 kMinFrameTime = 0.016f;
constexpr f32 kDefaultFixedDeltaTime = 0.0016f;

// Engine-wide time values, read directly by the modules.
extern f32 deltaTime;       // seconds of the last processed frame
extern f32 totalTime;       // sum of every processed frame's deltaTime
extern f32 fixedTime;       // simulated time consumed by fixed steps
extern f32 fixedDeltaTime;  // length of one fixed step
extern u32 frameIndex;      // 0 or 1: selects the current per-frame allocator

class Engine {
 public:
  static Engine* _instance;

  Engine();

  i32 Init();
  // Takes ownership of `module`; -1 when kMaxUserModules are already added.
  i32 AddModule(Module* module);
  i32 Run();
  i32 UnloadLevel();
  i32 Shutdown();

  NativeContext* nativeContext = nullptr;
  RenderingSystem* renderingSystem = nullptr;
  PhysicsSystem* physicsSystem = nullptr;
  InputSystem* inputSystem = nullptr;
  Module* userModules[kMaxUserModules] = {};
  u32 numUserModules = 0;
  i64 timerFrequency = 0;
  i64 startTime = 0;
  i64 lastFrameTime = 0;
  i64 currentTime = 0;

  // Exact clock behind totalTime and fixedTime: whole microseconds of processed frames and whole
  // fixed steps taken, so that the fixed-step loop stays finite and exact however long the run.
  i64 totalMicroseconds = 0;
  u64 fixedSteps = 0;

 private:
  i32 ProcessFrame(f32 dt, i64 microseconds);
};

// Whole microseconds between two counter values (truncated toward zero).
i64 ElapsedMicroseconds(i64 ticks, i64 frequency);

// One fixed step in whole microseconds (at least one, so a zero step cannot stall the loop).
i64 FixedStepMicroseconds(f32 stepSeconds);

// Registers the engine's six component types in their fixed order: animation, camera, light,
// physics, renderable, transform. Init calls it; fixtures that start the registry alone do too.
void RegisterEngineComponentTypes();

}  // namespace orvo
