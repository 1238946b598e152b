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
#ifdef ORVO_ASSERT_ABORTS
  std::abort();  // the fuzz build: a crash, so the fuzzer keeps the input
#endif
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
  // The runtime's abort() would report through a dialog: end quietly with our own code instead.
  std::signal(SIGABRT, Abort);
  _set_invalid_parameter_handler(InvalidParameter);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
}

}  // namespace orvo
