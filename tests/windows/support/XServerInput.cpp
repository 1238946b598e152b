#include "support/XServerInput.h"

#include <cstdio>

namespace orvo::test {

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

int RunXdotool(const std::string& arguments, DWORD timeoutMs) {
  // Wine starts a host program from CreateProcess but hands back no process to wait on, so the
  // shell around it writes the exit status to a file once xdotool is done. The root of the host's
  // file system is drive Z: in a Wine prefix.
  static LONG runs = 0;
  const std::string done = "/tmp/orvo-xdotool-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(InterlockedIncrement(&runs));
  std::string windowsPath = "Z:" + done;
  for (char& c : windowsPath) c = c == '/' ? '\\' : c;
  DeleteFileA(windowsPath.c_str());

  std::string command = "/bin/sh -c \"xdotool " + arguments + "; echo $? > " + done + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessA("Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return -1;
  }
  if (info.hThread) CloseHandle(info.hThread);
  if (info.hProcess) CloseHandle(info.hProcess);

  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    if (FILE* f = std::fopen(windowsPath.c_str(), "r")) {
      int status = -1;
      const bool complete = std::fscanf(f, "%d", &status) == 1;
      std::fclose(f);
      if (complete) {
        DeleteFileA(windowsPath.c_str());
        return status;
      }
    }
    Sleep(10);
  }
  return -1;
}

}  // namespace orvo::test
