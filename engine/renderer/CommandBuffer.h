#pragma once

#include "engine/core/Types.h"
#include "engine/renderer/CommandRecords.h"

namespace orvo {

constexpr u32 kCommandBufferCapacity = 65536;

// One frame's commands: command i is (types[i], params[i]); they run in the order they were
// added. The buffer and its arrays live in the per-frame allocator of the frame that made it.
class CommandBuffer {
 public:
  // A new empty buffer from the current per-frame allocator (asserts when it does not fit).
  static CommandBuffer* Create();
  // Appends one command; asserts "size < capacity".
  static void Add(CommandBuffer* buffer, u32 type, void* params);

  u32* types;
  void** params;
  u32 capacity;
  u32 size;
};

}  // namespace orvo
