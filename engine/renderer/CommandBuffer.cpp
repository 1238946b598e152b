#include "engine/renderer/CommandBuffer.h"

#include <new>

#include "engine/core/MemoryAllocator.h"

namespace orvo {

CommandBuffer* CommandBuffer::Create() {
  void* p = FrameAllocator().Allocate(sizeof(CommandBuffer), alignof(CommandBuffer));
  return p ? new (p) CommandBuffer() : nullptr;
}

}  // namespace orvo
