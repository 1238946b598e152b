#include "game/RenderingTest.h"

#include "engine/core/Engine.h"
#include "engine/platform/InputSystem.h"
#include "engine/platform/NativeContext.h"

using namespace orvo;

namespace {
constexpr u32 kKeyEscape = 0x1B;
}

i32 RenderingTest::Init() { return 0; }

i32 RenderingTest::Update() {
  const InputState& input = InputSystem::_instance->state;
  if (input.KeyDown(kKeyEscape) || (input.padConnected && input.PadButtonDown(kPadB))) {
    return Engine::_instance->nativeContext->Quit();
  }
  return 0;
}
