#pragma once

#include "engine/core/Module.h"
#include "engine/platform/InputState.h"

namespace orvo {

// Keeps the frame's input snapshot; readers use `_instance->state` directly.
class InputSystem : public Module {
 public:
  static InputSystem* _instance;

  InputSystem();

  i32 Init() override;
  i32 Shutdown() override;
  i32 Update() override;

  InputState state;
};

}  // namespace orvo
