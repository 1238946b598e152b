#pragma once

// The malformed files of each kind the engine reads, each one change from a good file: the
// native tests check that every one is refused, and the fuzz targets start from them.

#include <string>
#include <vector>

#include "engine/core/Types.h"

namespace orvo::test {

struct MalformedFile {
  std::string name;
  std::vector<u8> bytes;
  // Fonts: refused by CheckTrueTypeFile itself (the rest pass it and fail registration).
  bool failsCheck = true;
};

// Changes to the skinned model of SkinnedModelBuilder().
std::vector<MalformedFile> MalformedModelImages();
// Changes to a DdsBuilder image.
std::vector<MalformedFile> MalformedDdsImages();
// Changes to BuildTestFont().
std::vector<MalformedFile> MalformedFonts();

// Offset of the directory record of `tag` in a TrueType file, or 0 when there is none.
u32 FontTableRecord(const std::vector<u8>& font, const char* tag);
// The font with one more table (appended after the others; the directory grows by a record).
std::vector<u8> AddFontTable(const std::vector<u8>& font, const char* tag, const std::vector<u8>& table);
void PutBe16(std::vector<u8>& b, u32 at, u32 v);
void PutBe32(std::vector<u8>& b, u32 at, u32 v);

}  // namespace orvo::test
