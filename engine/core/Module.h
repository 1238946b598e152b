#pragma once

#include "engine/core/Types.h"

namespace orvo {

// Base of the engine modules and of user modules. Every operation returns 0 on success.
class Module {
 public:
  virtual i32 Init() = 0;
  virtual i32 Shutdown() = 0;
  virtual i32 Update() = 0;
  virtual i32 FixedUpdate() { return 0; }
  virtual ~Module() = default;
};

}  // namespace orvo
