#include "engine/core/FilePath.h"

#include <cstring>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orvo {

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// Whether "dir/.." names the folder that holds dir (dir being the spelling so far).
bool ParentIsTheFolderAbove(const std::string& dir) {
#ifdef _WIN32
  static_cast<void>(dir);
  return true;
#else
  struct stat info;
  return lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);  // a link is not S_ISDIR
#endif
}

}  // namespace

std::string NormalisePath(const char* path) {
  const size_t length = std::strlen(path);
  if (length >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return path;
  const bool absolute = length > 0 && IsSeparator(path[0]);
  std::string out = absolute ? "/" : "";
  std::vector<size_t> starts;  // where each kept component begins in `out`
  for (size_t at = 0; at < length;) {
    while (at < length && IsSeparator(path[at])) ++at;
    const size_t begin = at;
    while (at < length && !IsSeparator(path[at])) ++at;
    const std::string_view part(path + begin, at - begin);
    if (part.empty() || part == ".") continue;
    if (part == ".." && !starts.empty() && std::string_view(out).substr(starts.back()) != ".." &&
        ParentIsTheFolderAbove(out)) {
      out.resize(starts.back());
      if (out.size() > 1 || !absolute) {
        if (!out.empty()) out.pop_back();  // the separator before the dropped component
      }
      starts.pop_back();
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    starts.push_back(out.size());
    out += part;
  }
  if (out.empty()) out = ".";
  return out;
}

}  // namespace orvo
