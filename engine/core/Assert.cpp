#include "engine/core/Assert.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <crtdbg.h>
#include <stdlib.h>
#endif

namespace orvo {

void TerminateNow(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
#endif
  std::_Exit(code);
}

void AssertFailed(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
  TerminateNow(kAssertExitCode);
}

#ifdef _WIN32
namespace {
void InvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
  std::fprintf(stderr, "Invalid parameter passed to a C runtime function\n");
  TerminateNow(kAssertExitCode);
}

void Abort(int) {
  std::fprintf(stderr, "abort() called\n");
  TerminateNow(kAssertExitCode);
}
}  // namespace
#endif

void InstallCrtErrorHandlers() {
#ifdef _WIN32
  _set_error_mode(_OUT_TO_STDERR);
  // No abort message and no fault report. The runtime we link (msvcrt) may lack the call, so it
  // is looked up; the SIGABRT handler below ends the process quietly either way.
  using AbortBehavior = unsigned(__cdecl*)(unsigned, unsigned);
  if (const HMODULE crt = GetModuleHandleW(L"msvcrt.dll")) {
    if (const auto setAbortBehavior = reinterpret_cast<AbortBehavior>(
            reinterpret_cast<void*>(GetProcAddress(crt, "_set_abort_behavior")))) {
      setAbortBehavior(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
    }
  }
  // The runtime's abort() would report through a dialog: end quietly with our own code instead.
  std::signal(SIGABRT, Abort);
  _set_invalid_parameter_handler(InvalidParameter);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
}

}  // namespace orvo
