#pragma once

#include "engine/core/Types.h"

namespace orvo {

// Placeholder until the command vocabulary lands.
class CommandBuffer {
 public:
  static CommandBuffer* Create();
  u32 size = 0;
};

}  // namespace orvo
