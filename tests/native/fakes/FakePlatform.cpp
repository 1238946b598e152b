/*
 * Replaces the window system and the graphics device for native tests. The two factories at the
 * end return a context and a renderer that hold no state of their own: both take their scripted
 * answers from the global fake and record calls there, so results outlive the objects. A reset
 * wipes settings and records alike, so it has to come before a test fills in fake.
 */
#include "fakes/FakePlatform.h"

#include "engine/core/Engine.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/platform/InputSystem.h"
#include "engine/rendering/RenderingSystem.h"

namespace orvo {
namespace test {

FakePlatformConfig fake;

void ResetFakePlatform() {
  fake = FakePlatformConfig{};
  Engine::_instance = nullptr;
  RenderingSystem::_instance = nullptr;
  PhysicsSystem::_instance = nullptr;
  InputSystem::_instance = nullptr;
  NativeContext::_instance = nullptr;
  frameIndex = 0;
  // Unregistered pools and fresh entity ids, as in a new process.
  ComponentRegistry::Shutdown();
  ResetEntityIds();
}

namespace {

class FakeNativeContext final : public NativeContext {
 public:
  i32 Init() override { return fake.initResult; }
  i32 Shutdown() override {
    fake.nativeShutdown = true;
    return 0;
  }
  // The count rises before onPass runs, so the callback sees its own pass number, and a Quit made
  // inside it ends this same pass. With quitOnPass = 3, passes 1 and 2 return true and pass 3
  // returns false.
  bool ProcessMessages() override {
    ++fake.passes;
    if (fake.onPass) fake.onPass();
    if (fake.quitRequested) return false;
    return fake.quitOnPass == 0 || fake.passes < fake.quitOnPass;
  }
  i32 Quit() override {
    fake.quitRequested = true;
    return 0;
  }
  void* GetWindowHandle() override { return nullptr; }
  void GetWindowSize(u32* width, u32* height) override {
    *width = 1280;
    *height = 720;
  }
  bool IsFullScreen() override { return false; }
  i64 GetTimeCounter() override {
    // From counter 100 with ticksPerRead 5, reads give 100, 105, 110; at 0 the clock stands still
    // unless a test moves it.
    const i64 now = fake.counter;
    fake.counter += fake.ticksPerRead;
    return now;
  }
  i64 GetTimeFrequency() override { return fake.frequency; }
  void UpdateInput(InputState* state) override {
    for (int i = 0; i < 8; ++i) state->keys[i] = fake.input.keys[i];
    state->mouseX = fake.input.mouseX;
    state->mouseY = fake.input.mouseY;
  }
};

class RecordingRenderer final : public Renderer {
 public:
  i32 Init() override { return fake.rendererInitResult; }
  i32 Release() override {
    fake.rendererReleased = true;
    return 0;
  }
  i32 Submit(CommandBuffer* cmdBuf) override {
    // A null buffer fails and is not counted in submits.
    if (!cmdBuf) return -1;
    ++fake.submits;
    return 0;
  }
  i32 Present() override {
    ++fake.presents;
    return 0;
  }
  i32 CleanupResources(u32 mask) override {
    ++fake.cleanups;
    fake.lastCleanupMask = mask;
    return 0;
  }
  i32 GetFrameBufferSize(u32* width, u32* height) override {
    *width = 1280;
    *height = 720;
    return 0;
  }
  f32 GetScalar() override { return 0.0f; }
};

}  // namespace
}  // namespace test

NativeContext* CreateNativeContext() { return new test::FakeNativeContext(); }
Renderer* CreateRenderer() { return new test::RecordingRenderer(); }

}  // namespace orvo
