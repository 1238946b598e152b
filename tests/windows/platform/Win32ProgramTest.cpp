#include <gtest/gtest.h>

#include <windows.h>

namespace {

constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 30000;

// The program in the working directory (build/windows/run), with its window once it is shown.
class Program {
 public:
  Program() {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    wchar_t commandLine[] = L"orvo.exe";
    started = CreateProcessW(L"orvo.exe", commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &info);
  }
  ~Program() {
    if (!started) return;
    // A program that did not end in time must not outlive the test.
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(info.hProcess, 99);
      WaitForSingleObject(info.hProcess, kExitTimeoutMs);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }

  // The program's own "OrvoNativeWindow" (other tests may show theirs at the same time).
  HWND WaitForWindow() {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kStartTimeoutMs) {
      HWND window = nullptr;
      while ((window = FindWindowExW(nullptr, window, L"OrvoNativeWindow", nullptr))) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == info.dwProcessId && IsWindowVisible(window)) return window;
      }
      if (WaitForSingleObject(info.hProcess, 20) == WAIT_OBJECT_0) return nullptr;  // ended early
    }
    return nullptr;
  }

  // Waits until `window` is the foreground window and the program has handled every message
  // sent to it before now, the activation among them: an activation change releases every key,
  // so a key pressed before it would be lost.
  bool WaitUntilActive(HWND window) {
    const DWORD start = GetTickCount();
    while (GetForegroundWindow() != window) {
      if (GetTickCount() - start >= kStartTimeoutMs) return false;
      if (WaitForSingleObject(info.hProcess, 20) == WAIT_OBJECT_0) return false;
    }
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kStartTimeoutMs, &ignored) != 0;
  }

  // The exit code, or STILL_ACTIVE when the program has not ended within the bound.
  DWORD WaitForExit() {
    if (WaitForSingleObject(info.hProcess, kExitTimeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info.hProcess, &code);
    return code;
  }

  bool started = false;
  PROCESS_INFORMATION info{};
};

TEST(Win32ProgramTest, ClosingTheWindowEndsTheProgramWithCodeZero) {
  Program program;
  ASSERT_TRUE(program.started) << "CreateProcessW failed: " << GetLastError();
  const HWND window = program.WaitForWindow();
  ASSERT_NE(window, nullptr) << "no window appeared";
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(program.WaitForExit(), 0u);
  EXPECT_FALSE(IsWindow(window));
}

TEST(Win32ProgramTest, EscapeEndsTheProgramWithCodeZero) {
  Program program;
  ASSERT_TRUE(program.started) << "CreateProcessW failed: " << GetLastError();
  const HWND window = program.WaitForWindow();
  ASSERT_NE(window, nullptr) << "no window appeared";
  // One press of Escape (scan code 1), once the window is active for good. This program runs
  // alone (RUN_SERIAL), so no other test's window takes the foreground and releases the key.
  ASSERT_TRUE(program.WaitUntilActive(window)) << "the window was not activated";
  ASSERT_TRUE(PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1 | (0x01 << 16)));
  EXPECT_EQ(program.WaitForExit(), 0u);
}

}  // namespace
