#pragma once

// Input sent through the X server that Wine draws on, as a real device would send it (XTEST, by
// the xdotool program), for tests that drive a whole program from outside. Only under Wine.

#include <windows.h>

#include <string>

namespace orvo::test {

// Whether this process runs under Wine, so the X server and its programs are there.
bool UnderWine();

// Runs `xdotool` with `arguments` on the X server's side and waits until it has sent everything.
// Its exit status: 0 when it succeeded, 127 when xdotool is missing, -1 when it could not be
// started or did not end within `timeoutMs`.
int RunXdotool(const std::string& arguments, DWORD timeoutMs = 10000);

}  // namespace orvo::test
