/*
 * Builds a command list in per-frame memory and appends type and parameter pairs to two parallel
 * arrays that share one index.
 */
#include "engine/renderer/CommandBuffer.h"

#include <new>

#include "engine/core/Assert.h"
#include "engine/core/MemoryAllocator.h"

namespace orvo {

namespace {
void* TakeBlock(u64 size, u64 alignment) {
  void* ptr = FrameAllocator().Allocate(size, alignment);
  ORVO_ASSERT(nullptr != ptr);
  return ptr;
}
}  // namespace

CommandBuffer* CommandBuffer::Create() {
  void* record = TakeBlock(sizeof(CommandBuffer), alignof(CommandBuffer));
  u32* types = static_cast<u32*>(TakeBlock(sizeof(u32) * kCommandBufferCapacity, alignof(u32)));
  void** params =
      static_cast<void**>(TakeBlock(sizeof(void*) * kCommandBufferCapacity, alignof(void*)));
  // Only the record is constructed; the arrays stay uninitialised, so entries at or beyond size
  // must not be read.
  CommandBuffer* buffer = new (record) CommandBuffer();
  buffer->types = types;
  buffer->params = params;
  buffer->capacity = kCommandBufferCapacity;
  buffer->size = 0;
  return buffer;
}

// Stores the params pointer without copying the record, so the record has to outlive this call.
void CommandBuffer::Add(CommandBuffer* buffer, u32 type, void* params) {
  const u32 size = buffer->size;
  const u32 capacity = buffer->capacity;
  ORVO_ASSERT(size < capacity);
  buffer->types[size] = type;
  buffer->params[size] = params;
  buffer->size = size + 1;
}

}  // namespace orvo
