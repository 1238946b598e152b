#pragma once

// File output of the content generators.

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::content {

// Writes the bytes to a new file; false when it cannot be written whole.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteFileText(const std::string& path, const std::string& text);

// Creates the folder and every missing folder above it; false on failure.
bool MakeDirs(const std::string& path);

// Creates the folders above `path` and writes the bytes there.
bool WriteFileInDirs(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace orvo::content
