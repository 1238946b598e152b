/*
 * Gives each allocator one large block, taken from defaultBackend when one is set and from the
 * aligned heap otherwise, and serves pieces of it by moving an offset forward. Init must succeed
 * before Allocate or Reset, which assert on a null base. Shutdown returns the block to its source
 * and clears the fields, so Init can run again. ReadFile puts file contents into one of the shared
 * allocators, so the data lasts only until that allocator is reset or shut down.
 */
#include "engine/core/MemoryAllocator.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"

#ifdef _WIN32
#include <malloc.h>
#endif

// Under AddressSanitizer the block's unallocated bytes are poisoned, so a read past a piece (a
// file read into a level or frame allocator, say) is reported like one past a heap block.
#if defined(__SANITIZE_ADDRESS__)
#define ORVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVO_ASAN 1
#endif
#endif
#ifdef ORVO_ASAN
#include <sanitizer/asan_interface.h>
#define ORVO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ORVO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ORVO_POISON(p, n) static_cast<void>(0)
#define ORVO_UNPOISON(p, n) static_cast<void>(0)
#endif

namespace orvo {

AllocatorBackend* MemoryAllocator::defaultBackend = nullptr;
MemoryAllocator allocators[kMaxAllocators];

namespace {
void* AlignedAlloc(u64 size, u64 alignment) {
#ifdef _WIN32
  return _aligned_malloc(size, alignment);
#else
  void* p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
#endif
}

void AlignedFree(void* p) {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}
}  // namespace

i32 MemoryAllocator::Init(u64 size) {
  AllocatorBackend* source = defaultBackend;
  void* block = source ? source->Allocate(size, kAllocatorBlockAlignment)
                       : AlignedAlloc(size, kAllocatorBlockAlignment);
  if (!block) return -1;
  // Kept per allocator because defaultBackend may change before Shutdown, and the block has to go
  // back where it came from.
  backend = source;
  memoryBase = static_cast<u8*>(block);
  capacity = size;
  offset = 0;
  ORVO_POISON(memoryBase, capacity);
  return 0;
}

void* MemoryAllocator::Allocate(u64 size, u64 alignment) {
  ORVO_ASSERT(nullptr != memoryBase);
  // Rounds up to a multiple of alignment: offset 13 with alignment 8 gives (13 + 7) & ~7 = 16, and
  // a size of 10 then moves offset to 26.
  const u64 start = (offset + alignment - 1) & ~(alignment - 1);
  // Written so that a huge size cannot wrap around the sum.
  if (start < offset || start > capacity || size > capacity - start) return nullptr;
  offset = start + size;
  ORVO_UNPOISON(memoryBase + start, size);
  return memoryBase + start;
}

void MemoryAllocator::Reset() {
  ORVO_ASSERT(nullptr != memoryBase);
  // Bytes from offset upward are still poisoned from Init, so only the used part needs it.
  ORVO_POISON(memoryBase, offset);
  offset = 0;
}

i32 MemoryAllocator::Shutdown() {
  i32 result = 0;
  if (memoryBase) {
    ORVO_UNPOISON(memoryBase, capacity);
    if (backend) {
      result = backend->Free(memoryBase, capacity);
    } else {
      AlignedFree(memoryBase);
    }
  }
  backend = nullptr;
  memoryBase = nullptr;
  capacity = 0;
  offset = 0;
  return result;
}

MemoryAllocator& FrameAllocator() { return allocators[kAllocatorFrame0 + frameIndex]; }

i32 ReadFile(const char* path, bool addZeroByte, u32 allocatorIndex, u8** data, u64* size) {
  ORVO_ASSERT(allocatorIndex < kMaxAllocators);
  FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  i32 result = -1;
  u8* bytes = nullptr;
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0 && (length = std::ftell(file)) > 0 &&
      std::fseek(file, 0, SEEK_SET) == 0) {
    const u64 n = static_cast<u64>(length);
    bytes = static_cast<u8*>(allocators[allocatorIndex].Allocate(n + (addZeroByte ? 1 : 0), 4));
    // Reading one item of n bytes returns 1 only when all n arrived, so a short read fails.
    if (bytes && std::fread(bytes, n, 1, file) == 1) {
      if (addZeroByte) bytes[n] = 0;
      *data = bytes;
      // The added zero byte is not counted.
      if (size) *size = n;
      result = 0;
    }
  }
  std::fclose(file);
  return result;
}

}  // namespace orvo
