/*
 * Holds the input snapshot, which the platform context refreshes on each update.
 */
#include "engine/platform/InputSystem.h"

#include <cstring>

#include "engine/core/Assert.h"
#include "engine/platform/NativeContext.h"

namespace orvo {

NativeContext* NativeContext::_instance = nullptr;
InputSystem* InputSystem::_instance = nullptr;

InputSystem::InputSystem() {
  ORVO_ASSERT(nullptr == _instance);
  _instance = this;
}

i32 InputSystem::Init() {
  state = InputState{};
  return 0;
}

i32 InputSystem::Shutdown() { return 0; }

i32 InputSystem::Update() {
  // Saved before the refresh overwrites them; afterwards both copies would be equal and no press
  // or release would show.
  state.prevPadButtons = state.padButtons;
  std::memcpy(state.prevKeys, state.keys, sizeof(state.keys));
  NativeContext::_instance->UpdateInput(&state);
  return 0;
}

}  // namespace orvo
