/*
 * Runs the program from start to end: Init builds the platform context, allocators, component
 * registry and systems, Run loops over frames, and Shutdown takes it all down. Each frame passes
 * through ProcessFrame, which advances the shared clock values, runs as many fixed steps as the
 * elapsed time covers, then updates the modules and draws. An i32 result of zero means success,
 * and the first non-zero one is passed straight up to the caller.
 */
#include "engine/core/Engine.h"

#include <cmath>

#include "engine/core/Assert.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/platform/InputSystem.h"
#include "engine/platform/NativeContext.h"
#include "engine/renderer/Renderer.h"
#include "engine/rendering/RenderingSystem.h"

namespace orvo {

Engine* Engine::_instance = nullptr;

Engine::Engine() {
  ORVO_ASSERT(nullptr == _instance);
  _instance = this;
}

// With 25,000,000 ticks at 10,000,000 per second, the whole seconds give 2,000,000 and the
// 5,000,000 left over give 500,000, so 2,500,000 in all.
i64 ElapsedMicroseconds(i64 ticks, i64 frequency) {
  // (ticks * 1e6) / frequency, split so that long stalls cannot overflow the product.
  return (ticks / frequency) * 1000000 + ((ticks % frequency) * 1000000) / frequency;
}

i64 FixedStepMicroseconds(f32 stepSeconds) {
  // Rounds because a float step can lie just under its decimal value: 0.0016f times 1e6 is
  // slightly below 1600, and truncation would make it 1599.
  const i64 us = std::llround(static_cast<f64>(stepSeconds) * 1e6);
  return us > 0 ? us : 1;
}

i32 Engine::Init() {
  nativeContext = CreateNativeContext();
  NativeContext::_instance = nativeContext;
  if (const i32 r = nativeContext->Init()) return r;

  if (allocators[kAllocatorGlobal].Init(kAllocatorGlobalSize)) return -1;
  if (allocators[kAllocatorLevel].Init(kAllocatorLevelSize)) return -1;
  if (allocators[kAllocatorFrame0].Init(kAllocatorFrameSize)) return -1;
  if (allocators[kAllocatorFrame1].Init(kAllocatorFrameSize)) return -1;

  frameIndex = 0;

  RegisterEngineComponentTypes();
  if (const i32 r = ComponentRegistry::Init()) return r;

  renderingSystem = new RenderingSystem();
  if (const i32 r = renderingSystem->Init()) return r;
  physicsSystem = new PhysicsSystem();
  if (const i32 r = physicsSystem->Init()) return r;
  inputSystem = new InputSystem();
  if (const i32 r = inputSystem->Init()) return r;

  fixedDeltaTime = kDefaultFixedDeltaTime;
  return 0;
}

i32 Engine::AddModule(Module* module) {
  // A refused module is not stored, so Shutdown will not delete it and it stays with the caller.
  if (numUserModules >= kMaxUserModules) return -1;
  userModules[numUserModules++] = module;
  return 0;
}

i32 Engine::Run() {
  timerFrequency = nativeContext->GetTimeFrequency();
  startTime = lastFrameTime = currentTime = nativeContext->GetTimeCounter();
  totalTime = 0.0f;
  fixedTime = 0.0f;
  totalMicroseconds = 0;
  fixedSteps = 0;

  while (nativeContext->ProcessMessages()) {
    currentTime = nativeContext->GetTimeCounter();
    const i64 us = ElapsedMicroseconds(currentTime - lastFrameTime, timerFrequency);
    const f32 dt = static_cast<f32>(us) / 1000000.0f;
    // lastFrameTime stays put here, so short passes add up until 16,000 microseconds have gone by;
    // messages are still processed on each pass.
    if (dt < kMinFrameTime) continue;  // the frame gate spins
    lastFrameTime = currentTime;
    if (const i32 r = ProcessFrame(dt, us)) return r;
  }
  // Shutdown runs only when the message loop ends; a failing frame returns above without it.
  return Shutdown();
}

i32 Engine::ProcessFrame(f32 dt, i64 microseconds) {
  // Switches to the other frame allocator and resets only that one, so what the previous frame
  // allocated lasts through this frame.
  frameIndex ^= 1u;
  deltaTime = dt;
  totalMicroseconds += microseconds;
  totalTime = static_cast<f32>(static_cast<f64>(totalMicroseconds) / 1e6);
  allocators[kAllocatorFrame0 + frameIndex].Reset();

  renderingSystem->BeginFrame();
  if (const i32 r = inputSystem->Update()) return r;
  if (const i32 r = physicsSystem->PreUpdate()) return r;
  ComponentRegistry::CollectDestroyed();

  // Time and steps are counted as integers; the float values are derived for their readers, so
  // a step never stops advancing and the step count per frame does not drift over long runs.
  const i64 stepUs = FixedStepMicroseconds(fixedDeltaTime);
  // Compares against the running totals, so leftover time carries over. With 1600-microsecond
  // steps, a first frame of 16,700 takes 10 steps and leaves 700; a second one brings the total to
  // 33,400, which allows 20.
  while (totalMicroseconds >= static_cast<i64>(fixedSteps + 1) * stepUs) {
    if (const i32 r = physicsSystem->Update()) return r;
    ++fixedSteps;
    fixedTime = static_cast<f32>(static_cast<f64>(fixedSteps) * static_cast<f64>(stepUs) / 1e6);
    for (u32 i = 0; i < numUserModules; ++i) {
      if (const i32 r = userModules[i]->FixedUpdate()) return r;
    }
  }

  if (const i32 r = physicsSystem->PostUpdate()) return r;
  for (u32 i = 0; i < numUserModules; ++i) {
    if (const i32 r = userModules[i]->Update()) return r;
  }
  if (const i32 r = renderingSystem->Update()) return r;
  if (const i32 r = renderingSystem->renderer->Submit(renderingSystem->cmdBuf)) return r;
  if (const i32 r = renderingSystem->renderer->Present()) return r;
  renderingSystem->EndFrame();
  return 0;
}

i32 Engine::UnloadLevel() {
  // Components go before the level's rendering resources, and the level allocator is reset only
  // once both have succeeded.
  if (const i32 r = ComponentRegistry::Clear()) return r;
  if (const i32 r = renderingSystem->CleanupLevelResources()) return r;
  allocators[kAllocatorLevel].Reset();
  return 0;
}

i32 Engine::Shutdown() {
  // Modules end first, while the systems still exist, and the allocators go last.
  for (u32 i = 0; i < numUserModules; ++i) {
    if (const i32 r = userModules[i]->Shutdown()) return r;
    delete userModules[i];
  }
  if (const i32 r = inputSystem->Shutdown()) return r;
  delete inputSystem;
  if (const i32 r = physicsSystem->Shutdown()) return r;
  delete physicsSystem;
  if (const i32 r = renderingSystem->Shutdown()) return r;
  delete renderingSystem;
  if (const i32 r = nativeContext->Shutdown()) return r;
  delete nativeContext;
  if (const i32 r = ComponentRegistry::Shutdown()) return r;
  if (const i32 r = allocators[kAllocatorFrame0].Shutdown()) return r;
  if (const i32 r = allocators[kAllocatorFrame1].Shutdown()) return r;
  if (const i32 r = allocators[kAllocatorLevel].Shutdown()) return r;
  if (const i32 r = allocators[kAllocatorGlobal].Shutdown()) return r;
  return 0;
}

}  // namespace orvo
