#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/HandleAllocator.h"
#include "engine/core/MemoryAllocator.h"

namespace orvo {
namespace {

class MemoryAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, a.Init(4096)); }
  void TearDown() override { EXPECT_EQ(0, a.Shutdown()); }
  MemoryAllocator a;
};

TEST_F(MemoryAllocatorTest, BlockIsAlignedAndPiecesRoundUp) {
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a.memoryBase) % kAllocatorBlockAlignment);
  a.offset = 5;
  EXPECT_EQ(a.memoryBase + 8, a.Allocate(8, 4));
  EXPECT_EQ(16u, a.offset);
  EXPECT_EQ(a.memoryBase + 256, a.Allocate(1, 256));
}

TEST_F(MemoryAllocatorTest, OverflowLeavesOffsetAndExactFitSucceeds) {
  ASSERT_NE(nullptr, a.Allocate(100, 4));
  EXPECT_EQ(nullptr, a.Allocate(4096, 4));
  EXPECT_EQ(100u, a.offset);
  EXPECT_EQ(nullptr, a.Allocate(UINT64_MAX - 8, 1));  // no wrap-around of start + size
  EXPECT_EQ(100u, a.offset);
  EXPECT_EQ(a.memoryBase + 100, a.Allocate(3996, 4));
  EXPECT_EQ(4096u, a.offset);
  EXPECT_EQ(nullptr, a.Allocate(1, 1));
  a.Reset();
  EXPECT_EQ(0u, a.offset);
  EXPECT_EQ(a.memoryBase, a.Allocate(4096, 1));
}

// Requests near the end of the 4096-byte block where the alignment gap decides: the gap and
// the piece may end exactly at the end; a gap that alone runs past it is refused, whatever the
// size, and the offset stays.
TEST_F(MemoryAllocatorTest, AlignmentGapsPastTheEndAreRefused) {
  struct Case {
    u64 offset, size, alignment;
    i64 start;  // -1: refused
  } cases[] = {
      {4001, 64, 32, 4032},       // gap of 31 and piece end exactly at the end
      {4001, 65, 32, -1},         // one byte more
      {4001, 0, 4096, 4096},      // an empty piece at the very end
      {4001, 1, 4096, -1},
      {4001, 1, 8192, -1},        // the gap alone passes the end
      {4001, 0, 8192, -1},
      {1, 0, u64{1} << 63, -1},   // the rounded start is far past the block
      {4096, 0, 8192, -1},        // a full block cannot be padded further
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.size << " " << c.alignment);
    a.offset = c.offset;
    void* p = a.Allocate(c.size, c.alignment);
    if (c.start < 0) {
      EXPECT_EQ(nullptr, p);
      EXPECT_EQ(c.offset, a.offset);
    } else {
      EXPECT_EQ(a.memoryBase + c.start, p);
      EXPECT_EQ(static_cast<u64>(c.start) + c.size, a.offset);
    }
  }
}

TEST(MemoryAllocatorDeathTest, UseWithoutBlockAsserts) {
  MemoryAllocator none;
  EXPECT_DEATH(none.Allocate(1, 1), "nullptr != memoryBase");
  EXPECT_DEATH(none.Reset(), "nullptr != memoryBase");
  EXPECT_EQ(0, none.Shutdown());
}

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, allocators[kAllocatorLevel].Init(64)); }
  void TearDown() override {
    allocators[kAllocatorLevel].Shutdown();
    for (const std::string& p : written) std::remove(p.c_str());
  }
  std::string Write(const char* name, const std::string& bytes) {
    std::string path = ::testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    written.push_back(path);
    return path;
  }
  std::vector<std::string> written;
};

TEST_F(ReadFileTest, ZeroByteFollowsTheData) {
  const std::string path = Write("ten.bin", std::string("0123\n\r6789", 10));
  u8* data = nullptr;
  u64 size = 0;
  ASSERT_EQ(0, ReadFile(path.c_str(), true, kAllocatorLevel, &data, &size));
  EXPECT_EQ(10u, size);
  EXPECT_EQ(11u, allocators[kAllocatorLevel].offset);
  EXPECT_EQ(0, std::memcmp(data, "0123\n\r6789", 10));  // bytes as stored
  EXPECT_EQ(0, data[10]);
  ASSERT_EQ(0, ReadFile(path.c_str(), false, kAllocatorLevel, &data, nullptr));
}

TEST_F(ReadFileTest, FailuresTakeNothing) {
  u8* data = nullptr;
  u64 size = 77;
  const std::string empty = Write("empty.bin", "");
  const std::string big = Write("big.bin", std::string(65, 'x'));
  for (const std::string& path : {empty, big, ::testing::TempDir() + "missing.bin"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(-1, ReadFile(path.c_str(), false, kAllocatorLevel, &data, &size));
    EXPECT_EQ(0u, allocators[kAllocatorLevel].offset);
    EXPECT_EQ(77u, size);
  }
  // 64 bytes fit exactly, but not with the zero byte.
  const std::string fits = Write("fits.bin", std::string(64, 'y'));
  EXPECT_EQ(-1, ReadFile(fits.c_str(), true, kAllocatorLevel, &data, &size));
  EXPECT_EQ(0, ReadFile(fits.c_str(), false, kAllocatorLevel, &data, &size));
  EXPECT_EQ(64u, size);
}

// A minimal handle type: id 0xFFFF is invalid, like the resource handles.
struct TestHandle {
  TestHandle() = default;
  explicit TestHandle(u32 id) : id(id) {}
  explicit operator bool() const { return id != 0xFFFF; }
  u32 id = 0xFFFF;
};
u32 HandleId(TestHandle h) { return h.id; }

TEST(HandleAllocatorTest, HandsOutInOrderAndReusesLastInFirstOut) {
  HandleAllocator<TestHandle, 4> ids;
  EXPECT_EQ(0u, ids.Allocate().id);
  EXPECT_EQ(1u, ids.Allocate().id);
  EXPECT_EQ(2u, ids.Allocate().id);
  ids.Free(TestHandle(1));
  EXPECT_EQ(2u, ids.numInUse);
  EXPECT_EQ(0u, ids.indices[0]);
  EXPECT_EQ(2u, ids.indices[1]);
  EXPECT_EQ(1u, ids.indices[2]);
  EXPECT_FALSE(ids.IsInUse(1));
  EXPECT_TRUE(ids.IsInUse(2));
  EXPECT_EQ(1u, ids.Allocate().id);

  // Freeing the last handed-out id moves nothing else.
  const TestHandle last = ids.Allocate();
  EXPECT_EQ(3u, last.id);
  ids.Free(last);
  EXPECT_EQ(0u, ids.indices[0]);
  EXPECT_EQ(2u, ids.indices[1]);
  EXPECT_EQ(1u, ids.indices[2]);
  EXPECT_EQ(3u, ids.indices[3]);
}

TEST(HandleAllocatorTest, ExhaustionGivesTheInvalidValueAndOutOfRangeIdsAreNotInUse) {
  HandleAllocator<TestHandle, 2> ids;
  ids.Allocate();
  ids.Allocate();
  EXPECT_FALSE(static_cast<bool>(ids.Allocate()));
  EXPECT_EQ(2u, ids.numInUse);
  EXPECT_FALSE(ids.IsInUse(2));
  EXPECT_FALSE(ids.IsInUse(0xFFFF));
  EXPECT_FALSE(ids.IsInUse(UINT32_MAX));
}

TEST(HandleAllocatorDeathTest, DoubleFreeAndInvalidFreeAssert) {
  HandleAllocator<TestHandle, 4> ids;
  const TestHandle h = ids.Allocate();
  ids.Free(h);
  EXPECT_DEATH(ids.Free(h), "idx < numInUse");
  EXPECT_DEATH(ids.Free(TestHandle()), "true == handle");
}

}  // namespace
}  // namespace orvo
