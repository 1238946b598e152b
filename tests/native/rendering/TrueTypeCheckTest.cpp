#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/rendering/GlyphAtlas.h"
#include "support/FakePlatform.h"
#include "support/MalformedFiles.h"

namespace orvo::test {
namespace {

GlyphAtlas* NewAtlas() {
  GlyphAtlasParams params;
  params.width = params.height = 1;
  return CreateGlyphAtlas(params);
}

// Registers an exactly sized heap copy (the atlas takes it): a read past the font is a read past
// the copy, which the sanitizer build reports. The font id or -1.
i32 AddExactCopy(GlyphAtlas* atlas, const char* name, const std::vector<u8>& font) {
  u8* exact = new u8[font.size()];
  std::copy(font.begin(), font.end(), exact);
  return GlyphAtlasAddFont(atlas, name, exact, font.size());
}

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

  GlyphAtlas* atlas = NewAtlas();
  ASSERT_NE(nullptr, atlas);
  EXPECT_EQ(-1, AddExactCopy(atlas, "cff", font));
  DeleteGlyphAtlas(atlas);
}

// A glyph lookup reads the 'loca' entries of the glyph and of the next one; the parser bounds the
// index by the count in 'maxp' only, so registration cuts that count to what 'loca' holds. The
// test font's 'loca' is followed by its 8-byte 'maxp', so a longer 'loca' stays inside the file.
TEST(TrueTypeCheckTest, GlyphIndicesStayInsideLoca) {
  const struct {
    const char* name;
    u32 maxpGlyphs;
    u32 locaBytes;
    u32 locaFormat;  // 0: 2-byte entries, 1: 4-byte entries
    i32 glyphs;
  } cases[] = {
      {"counts agree", 1, 4, 0, 1},
      {"maxp below loca", 1, 12, 0, 1},
      {"maxp past loca", 1000, 4, 0, 1},
      {"maxp past loca, all it holds", 0xffff, 12, 0, 5},
      {"4-byte entries", 1000, 12, 1, 2},
      {"4-byte entries, a partial one", 1000, 10, 1, 1},
      {"loca of one entry", 5, 2, 0, 0},
      {"empty loca", 5, 0, 0, 0},
      {"no glyphs in maxp", 0, 4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> font = BuildTestFont();
    const u32 maxp = FontTableRecord(font, "maxp"), loca = FontTableRecord(font, "loca");
    const u32 head = FontTableRecord(font, "head");
    const auto tableAt = [&](u32 record) {
      return u32{font[record + 8]} << 24 | u32{font[record + 9]} << 16 |
             u32{font[record + 10]} << 8 | font[record + 11];
    };
    PutBe16(font, tableAt(maxp) + 4, c.maxpGlyphs);
    PutBe32(font, loca + 12, c.locaBytes);
    PutBe16(font, tableAt(head) + 50, c.locaFormat);

    GlyphAtlas* atlas = NewAtlas();
    ASSERT_NE(nullptr, atlas);
    const i32 id = AddExactCopy(atlas, "glyphs", font);
    ASSERT_EQ(0, id);
    EXPECT_EQ(c.glyphs, GlyphAtlasGlyphCount(atlas, id));
    DeleteGlyphAtlas(atlas);
  }
}

}  // namespace
}  // namespace orvo::test
