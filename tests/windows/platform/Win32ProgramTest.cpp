#include <gtest/gtest.h>

#include <windows.h>

#include "support/ProgramProcess.h"

namespace {

using orvo::test::ProgramProcess;

TEST(Win32ProgramTest, ClosingTheWindowEndsTheProgramWithCodeZero) {
  ProgramProcess program;
  ASSERT_TRUE(program.started) << "CreateProcessW failed: " << GetLastError();
  const HWND window = program.WaitForWindow();
  ASSERT_NE(window, nullptr) << "no window appeared";
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(program.WaitForExit(), 0u);
  EXPECT_FALSE(IsWindow(window));
}

TEST(Win32ProgramTest, EscapeEndsTheProgramWithCodeZero) {
  ProgramProcess program;
  ASSERT_TRUE(program.started) << "CreateProcessW failed: " << GetLastError();
  const HWND window = program.WaitForWindow();
  ASSERT_NE(window, nullptr) << "no window appeared";
  // One press of Escape (scan code 1), once the window is active for good. This program runs
  // alone (RUN_SERIAL), so no other test's window takes the foreground and releases the key.
  ASSERT_TRUE(program.WaitUntilActive(window)) << "the window was not activated";
  ASSERT_TRUE(orvo::test::PostKey(window, VK_ESCAPE, true));
  EXPECT_EQ(program.WaitForExit(), 0u);
}

}  // namespace
