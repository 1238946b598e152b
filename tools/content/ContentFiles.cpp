/*
 * Writes byte buffers and text to disk, creating folders on the way, and reports any failure as
 * false.
 */
#include "tools/content/ContentFiles.h"

#include <sys/stat.h>

#include <cstdio>

namespace orvo::content {

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose runs first so the file is closed even after a short write. Buffered data may only fail
  // to reach the disk at this point, so its result counts too.
  return std::fclose(file) == 0 && written;
}

bool WriteFileText(const std::string& path, const std::string& text) {
  return WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool MakeDirs(const std::string& path) {
  // Starting at 1 skips the leading slash of an absolute path. "a/b" makes "a", then "a/b"; an
  // empty path succeeds at once.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      struct stat info;
      if (stat(part.c_str(), &info) != 0 && mkdir(part.c_str(), 0755) != 0) return false;
    }
  }
  return true;
}

bool WriteFileInDirs(const std::string& path, const std::vector<uint8_t>& bytes) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && !MakeDirs(path.substr(0, slash))) return false;
  return WriteFileBytes(path, bytes);
}

}  // namespace orvo::content
