#include <gtest/gtest.h>

#include <windows.h>

#include "engine/core/Assert.h"

namespace {

// The assertion must print its text and end the process with its own code, never open a dialog
// (which would hang a headless run): run a child process that fails one and bound its time.
TEST(AssertTest, FailureReportsTextFileAndLineAndEndsTheProcess) {
  EXPECT_EXIT(ORVO_ASSERT(1 + 1 == 3), ::testing::ExitedWithCode(orvo::kAssertExitCode),
              "Assertion failed: 1 \\+ 1 == 3, file .*AssertTest\\.cpp, line \\d+");
}

TEST(AssertTest, StaysOnInOptimisedBuilds) {
#ifdef NDEBUG
  EXPECT_EXIT(ORVO_ASSERT(false), ::testing::ExitedWithCode(orvo::kAssertExitCode), "false");
#else
  GTEST_SKIP() << "debug build";
#endif
}

}  // namespace
