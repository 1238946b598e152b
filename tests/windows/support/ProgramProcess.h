#pragma once

// The program in the working directory (build/windows/run) started as a process of its own, with
// its window once it is shown, for tests that drive the whole program from outside.

#include <windows.h>

namespace orvo::test {

class ProgramProcess {
 public:
  static constexpr DWORD kStartTimeoutMs = 30000;
  static constexpr DWORD kExitTimeoutMs = 30000;

  ProgramProcess();
  // A program that has not ended by then is terminated: it must not outlive the test.
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // The program's own "OrvoNativeWindow" (other tests may show theirs at the same time), or null
  // when none is shown in time or the program ends first.
  HWND WaitForWindow();

  // Waits until `window` is the foreground window and the program has handled every message
  // sent to it before now, the activation among them: an activation change releases every key,
  // so a key pressed before it would be lost.
  bool WaitUntilActive(HWND window);

  // The exit code, or STILL_ACTIVE when the program has not ended within `timeoutMs`.
  DWORD WaitForExit(DWORD timeoutMs = kExitTimeoutMs);
  bool HasEnded() const { return WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0; }

  bool started = false;
  PROCESS_INFORMATION info{};
};

// Posts a key press or release of virtual key `vk` to `window`, as the keyboard would send it.
bool PostKey(HWND window, UINT vk, bool down);

}  // namespace orvo::test
