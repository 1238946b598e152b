#include <gtest/gtest.h>

#include "engine/core/MemoryAllocator.h"

namespace orvo {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Files are read into linear allocators: the sanitizer build must see a read past a piece there
// as it sees one past a heap block, and a read of a piece after Reset.
TEST(CoreAllocatorPoisonTest, ReadsOutsideLivePiecesAreReported) {
  MemoryAllocator a;
  ASSERT_EQ(0, a.Init(1 << 20));
  u8* piece = static_cast<u8*>(a.Allocate(16, 16));
  ASSERT_NE(nullptr, piece);
  piece[15] = 1;
  EXPECT_DEATH({ volatile u8 past = piece[16]; (void)past; }, "use-after-poison");
  a.Reset();
  EXPECT_DEATH({ volatile u8 stale = piece[0]; (void)stale; }, "use-after-poison");
  EXPECT_EQ(0, a.Shutdown());
}
#endif

}  // namespace
}  // namespace orvo
