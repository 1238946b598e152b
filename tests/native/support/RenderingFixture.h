#pragma once

// A rendering system on the recording renderer, with the four linear allocators set up as the
// engine does, in the shared generated asset folder.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/rendering/RenderingSystem.h"
#include "support/FakePlatform.h"

namespace orvo::test {

class RenderingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakePlatform();
    for (u32 a : {kAllocatorGlobal, kAllocatorLevel, kAllocatorFrame0, kAllocatorFrame1}) {
      ASSERT_EQ(0, allocators[a].Init(64 * kMiB));
    }
    rs = new RenderingSystem();
  }
  void TearDown() override {
    if (rs) {
      EXPECT_EQ(0, rs->Shutdown());
      delete rs;
      rs = nullptr;
    }
    for (u32 a : {kAllocatorGlobal, kAllocatorLevel, kAllocatorFrame0, kAllocatorFrame1}) {
      allocators[a].Shutdown();
    }
    ResetFakePlatform();
  }

  // The engine loop's end of a frame and the start of the next: Submit, Present, EndFrame,
  // flip the per-frame allocator, BeginFrame.
  void NextFrame() {
    ASSERT_EQ(0, rs->renderer->Submit(rs->cmdBuf));
    ASSERT_EQ(0, rs->renderer->Present());
    rs->EndFrame();
    frameIndex ^= 1u;
    allocators[kAllocatorFrame0 + frameIndex].Reset();
    rs->BeginFrame();
  }

  // Commands recorded so far in the current buffer.
  std::vector<u32> PendingTypes() const {
    std::vector<u32> types;
    for (u32 i = 0; i < rs->cmdBuf->size; ++i) types.push_back(rs->cmdBuf->types[i]);
    return types;
  }
  template <typename T>
  const T& Pending(u32 i) const {
    return *static_cast<const T*>(rs->cmdBuf->params[i]);
  }

  // Two handle allocators in the same state: the same ids in use, handed out in the same order.
  template <typename A>
  static void ExpectSameState(const A& a, const A& b) {
    EXPECT_EQ(a.numInUse, b.numInUse);
    EXPECT_EQ(0, std::memcmp(a.handles, b.handles, sizeof(a.handles)));
    EXPECT_EQ(0, std::memcmp(a.indices, b.indices, sizeof(a.indices)));
  }

  RenderingSystem* rs = nullptr;
};

}  // namespace orvo::test
