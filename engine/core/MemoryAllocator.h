#pragma once

#include "engine/core/Types.h"

namespace orvo {

// A source of large blocks. None exists in this engine (every block comes from the aligned heap),
// but the hook stays so a platform can hand out pages of its own.
class AllocatorBackend {
 public:
  virtual void* Allocate(u64 size, u64 alignment) = 0;
  virtual i32 Free(void* base, u64 size) = 0;

 protected:
  ~AllocatorBackend() = default;
};

constexpr u64 kAllocatorBlockAlignment = 2ull * 1024 * 1024;

// Linear allocator over one block: pieces are handed out by bumping an offset and given back only
// all at once by Reset.
class MemoryAllocator {
 public:
  static AllocatorBackend* defaultBackend;

  i32 Init(u64 size);
  // Null when the piece does not fit; the offset then stays where it was. `alignment` must be a
  // power of two.
  void* Allocate(u64 size, u64 alignment);
  void Reset();
  i32 Shutdown();

  template <typename T>
  T* Allocate(u64 count = 1) {
    return static_cast<T*>(Allocate(sizeof(T) * count, alignof(T)));
  }

  AllocatorBackend* backend = nullptr;
  u8* memoryBase = nullptr;
  u64 capacity = 0;
  u64 offset = 0;
};

enum : u32 {
  kAllocatorGlobal = 0,
  kAllocatorLevel = 1,
  kAllocatorFrame0 = 2,
  kAllocatorFrame1 = 3,
  kMaxAllocators = 8,
};

constexpr u64 kMiB = 1024ull * 1024;
constexpr u64 kAllocatorGlobalSize = 128 * kMiB;
constexpr u64 kAllocatorLevelSize = 256 * kMiB;
constexpr u64 kAllocatorFrameSize = 256 * kMiB;

extern MemoryAllocator allocators[kMaxAllocators];

// The per-frame allocator of the current frame (kAllocatorFrame0 + frameIndex).
MemoryAllocator& FrameAllocator();

// Reads a whole file into allocators[allocatorIndex], optionally followed by a zero byte.
// 0 with the data (and size), or -1. An empty file fails.
i32 ReadFile(const char* path, bool addZeroByte, u32 allocatorIndex, u8** data, u64* size);

}  // namespace orvo
