#pragma once

// Assertions stay on in every build. A failure prints the expression, file and line to standard
// error and ends the process at once with kAssertExitCode: never a dialog, which would hang a
// windowed program that nobody watches.
#define ORVO_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::orvo::AssertFailed(#expr, __FILE__, __LINE__))

// For conditions whose natural text does not compile as written (an explicit bool conversion).
#define ORVO_ASSERT_MSG(expr, text) \
  ((expr) ? static_cast<void>(0) : ::orvo::AssertFailed(text, __FILE__, __LINE__))

// A handle (anything with an explicit bool conversion) is valid; the text reads "true == h".
#define ORVO_ASSERT_HANDLE(h) ORVO_ASSERT_MSG(static_cast<bool>(h), "true == " #h)
// The same with its id inside a table: "true == h && id < bound".
#define ORVO_ASSERT_HANDLE_BELOW(h, id, bound) \
  ORVO_ASSERT_MSG(static_cast<bool>(h) && (id) < (bound), "true == " #h " && " #id " < " #bound)
// A handle whose text is a name the caller gives (a table slot, an allocator).
#define ORVO_ASSERT_HANDLE_NAMED(h, text) ORVO_ASSERT_MSG(static_cast<bool>(h), text)

namespace orvo {

constexpr int kAssertExitCode = 3;

[[noreturn]] void AssertFailed(const char* expression, const char* file, int line);

// Flushes the standard streams and ends the process with `code` without running destructors or
// DLL detach code (under Wine an exit with a live Direct3D device can otherwise be killed).
[[noreturn]] void TerminateNow(int code);

// Routes the C runtime's own error reports (invalid parameters, abort) to standard error instead
// of message boxes. Called once at program start; harmless to call again.
void InstallCrtErrorHandlers();

}  // namespace orvo
