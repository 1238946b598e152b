#include "engine/core/FilePath.h"

#include <cctype>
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

// How many leading characters of `path` name its root ("/", and on Windows also "C:/"), or -1
// for a spelling that is kept as written: a device or network path, and a drive-relative "C:x",
// which names the drive's own current folder.
int RootLength(const char* path, size_t length) {
  if (length >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return -1;
  if (length > 0 && IsSeparator(path[0])) return 1;
#ifdef _WIN32
  if (length >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    return length >= 3 && IsSeparator(path[2]) ? 3 : -1;
  }
#endif
  return 0;
}

}  // namespace

std::string NormalisePath(const char* path) {
  const size_t length = std::strlen(path);
  const int root = RootLength(path, length);
  if (root < 0) return path;
  std::string out(path, root);
  if (root > 0) out.back() = '/';
  std::vector<size_t> starts;  // where each kept component begins in `out`
  // A spelling that ends in a separator opens only a folder ("f/" is no file), and so does one
  // that ends in "." except on Windows, which drops a final "." with its separator: the result
  // keeps a final separator where the written spelling needs a folder.
  bool folderOnly = false;
  for (size_t at = root; at < length;) {
    while (at < length && IsSeparator(path[at])) ++at;
    const size_t begin = at;
    while (at < length && !IsSeparator(path[at])) ++at;
    const std::string_view part(path + begin, at - begin);
    folderOnly = part.empty();
#ifndef _WIN32
    folderOnly = folderOnly || part == ".";
#endif
    if (part.empty() || part == ".") continue;
    if (part == "..") {
#ifdef _WIN32
      // A root has no folder above it: Windows stays at the root.
      if (starts.empty() && root > 0) continue;
#endif
      if (!starts.empty() && std::string_view(out).substr(starts.back()) != ".." &&
          ParentIsTheFolderAbove(out)) {
        out.resize(starts.back());
        if (out.size() > static_cast<size_t>(root)) out.pop_back();  // the separator before it
        starts.pop_back();
        continue;
      }
    }
    if (out.size() > static_cast<size_t>(root)) out += '/';
    starts.push_back(out.size());
    out += part;
  }
  if (out.empty()) return ".";
  if (folderOnly && out.back() != '/') out += '/';
  return out;
}

}  // namespace orvo
