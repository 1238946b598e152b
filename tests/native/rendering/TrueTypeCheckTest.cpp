#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/rendering/GlyphAtlas.h"
#include "support/FakePlatform.h"
#include "support/MalformedFiles.h"

namespace orvo::test {
namespace {

TEST(TrueTypeCheckTest, RefusesTheBrokenTablesItself) {
  const std::vector<u8> good = BuildTestFont();  // its first table starts right after the directory
  ASSERT_EQ(0, CheckTrueTypeFile(good.data(), good.size()));
  for (const MalformedFile& c : MalformedFonts()) {
    if (!c.failsCheck) continue;
    const std::unique_ptr<u8[]> exact(new u8[c.bytes.size()]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    EXPECT_EQ(-1, CheckTrueTypeFile(exact.get(), c.bytes.size())) << c.name;
  }
}

// The parser takes a 'glyf' record at offset 0 for a missing table and then parses the 'CFF '
// table without bounds: on an exactly sized heap copy the sanitizer build stops at the first
// read past the font, so registration must refuse it before the parser runs.
TEST(TrueTypeCheckTest, GlyfAtOffsetZeroNeverReachesTheCffParser) {
  std::vector<u8> font = AddFontTable(BuildTestFont(), "CFF ", {1, 0, 4, 1});
  PutBe32(font, FontTableRecord(font, "glyf") + 8, 0);
  EXPECT_EQ(-1, CheckTrueTypeFile(font.data(), font.size()));

  GlyphAtlasParams params;
  params.width = params.height = 1;
  GlyphAtlas* atlas = CreateGlyphAtlas(params);
  ASSERT_NE(nullptr, atlas);
  u8* exact = new u8[font.size()];
  std::copy(font.begin(), font.end(), exact);
  EXPECT_EQ(-1, GlyphAtlasAddFont(atlas, "cff", exact, font.size()));
  DeleteGlyphAtlas(atlas);
}

}  // namespace
}  // namespace orvo::test
