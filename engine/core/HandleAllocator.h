#pragma once

#include "engine/core/Assert.h"
#include "engine/core/Types.h"

namespace orvo {

// Fixed-capacity id allocator: constant time, no heap. T must be constructible from a u32 id, its
// default value must be the invalid one, and it must expose the id through `HandleId(T)`.
// Freed ids are reused last in, first out.
template <typename T, u32 N>
class HandleAllocator {
 public:
  static constexpr u32 kCapacity = N;

  HandleAllocator() {
    for (u32 i = 0; i < N; ++i) {
      handles[i] = UINT32_MAX;
      indices[i] = i;
    }
  }

  T Allocate() {
    if (numInUse >= N) return T();
    const u32 id = indices[numInUse];
    ORVO_ASSERT(handles[id] == UINT32_MAX);
    handles[id] = numInUse;
    ++numInUse;
    return T(id);
  }

  void Free(T handle) {
    ORVO_ASSERT_HANDLE(handle);
    const u32 id = HandleId(handle);
    ORVO_ASSERT(id < N);
    const u32 idx = handles[id];
    ORVO_ASSERT(idx < numInUse);
    const u32 last = numInUse - 1;
    if (idx != last) {
      const u32 moved = indices[last];
      indices[idx] = moved;
      handles[moved] = idx;
      indices[last] = id;
    }
    handles[id] = UINT32_MAX;
    --numInUse;
  }

  // Ids at or past N (the null entity, the invalid resource id) are never in use.
  bool IsInUse(u32 id) const { return id < N && handles[id] < numInUse; }

  u32 handles[N];
  u32 indices[N];
  u32 numInUse = 0;
};

}  // namespace orvo
