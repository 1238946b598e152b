#pragma once

#include "engine/core/Module.h"

// The game module. Until the level, the archer and the orbit camera come in, it only takes the
// quit controls: Escape or the game pad's B button.
class RenderingTest : public orvo::Module {
 public:
  orvo::i32 Init() override;
  orvo::i32 Shutdown() override { return 0; }
  orvo::i32 Update() override;
};
