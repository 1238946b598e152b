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
  // Escape held (scan code 1) with the keyboard's repeats: a key-down that an activation change
  // cleared (the window may be activated late, and that releases every key) comes again.
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(program.info.hProcess, 50) == WAIT_TIMEOUT &&
         GetTickCount() - start < kExitTimeoutMs) {
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1 | (0x01 << 16) | (1u << 30));
  }
  EXPECT_EQ(program.WaitForExit(), 0u);
}

}  // namespace
