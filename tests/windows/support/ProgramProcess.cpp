/*
 * Launches orvo.exe from the working directory as a child process, finds the window that belongs
 * to it and feeds it key messages. The constructor launches the process and records the outcome in
 * `started`; callers then wait for the window, wait until it is active, post keys and finally ask
 * for the exit code. The loops that poll sleep by waiting 20 ms on the process handle, so they
 * also notice when the program ends early.
 */
#include "support/ProgramProcess.h"

namespace orvo::test {

ProgramProcess::ProgramProcess() {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // CreateProcessW may write into the command line buffer, so it has to be a writable array and
  // not a string literal.
  wchar_t commandLine[] = L"orvo.exe";
  started = CreateProcessW(L"orvo.exe", commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &info);
}

ProgramProcess::~ProgramProcess() {
  if (!started) return;
  if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info.hProcess, 99);
    // TerminateProcess only starts the termination; this wait lets the process really end before
    // its handles are closed.
    WaitForSingleObject(info.hProcess, kExitTimeoutMs);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

HWND ProgramProcess::WaitForWindow() {
  const DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
  // still gives 32 ms.
  while (GetTickCount() - start < kStartTimeoutMs) {
    HWND window = nullptr;
    // Passing the previous hit back in continues the search behind it, so windows of the same
    // class in other processes are stepped over.
    while ((window = FindWindowExW(nullptr, window, L"OrvoNativeWindow", nullptr))) {
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      if (process == info.dwProcessId && IsWindowVisible(window)) return window;
    }
    if (WaitForSingleObject(info.hProcess, 20) == WAIT_OBJECT_0) return nullptr;  // ended early
  }
  return nullptr;
}

bool ProgramProcess::WaitUntilActive(HWND window) {
  const DWORD start = GetTickCount();
  while (GetForegroundWindow() != window) {
    if (GetTickCount() - start >= kStartTimeoutMs) return false;
    if (WaitForSingleObject(info.hProcess, 20) == WAIT_OBJECT_0) return false;
  }
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kStartTimeoutMs, &ignored) != 0;
}

DWORD ProgramProcess::WaitForExit(DWORD timeoutMs) {
  if (WaitForSingleObject(info.hProcess, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(info.hProcess, &code);
  return code;
}

bool PostKey(HWND window, UINT vk, bool down) {
  const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  // Repeat count 1 and the scan code; a release also sets the previous-state and transition bits.
  LPARAM lParam = 1 | (static_cast<LPARAM>(scan) << 16);
  if (!down) lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  return PostMessageW(window, down ? WM_KEYDOWN : WM_KEYUP, vk, lParam) != 0;
}

}  // namespace orvo::test
