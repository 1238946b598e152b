#include "engine/rendering/GlyphAtlas.h"

#include <cstring>
#include <new>
#include <vector>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace orvo {

namespace {

struct Font {
  char name[kGlyphAtlasMaxFontName + 1] = {};
  u8* data = nullptr;
  u64 size = 0;
  stbtt_fontinfo info{};
  f32 ascender = 0.0f;
  f32 descender = 0.0f;
  f32 lineHeight = 0.0f;
};

u16 ReadU16(const u8* p) { return static_cast<u16>(p[0] << 8 | p[1]); }
u32 ReadU32(const u8* p) {
  return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 |
         static_cast<u32>(p[2]) << 8 | static_cast<u32>(p[3]);
}

constexpr u32 Tag(const char (&t)[5]) {
  return static_cast<u32>(static_cast<u8>(t[0])) << 24 | static_cast<u32>(static_cast<u8>(t[1])) << 16 |
         static_cast<u32>(static_cast<u8>(t[2])) << 8 | static_cast<u32>(static_cast<u8>(t[3]));
}

// Length of the first directory record of `tag` (the one the parser takes), in a file that
// passed CheckTrueTypeFile; 0 without one.
u64 TableLength(const u8* data, u32 tag) {
  const u32 numTables = ReadU16(data + 4);
  for (u32 i = 0; i < numTables; ++i) {
    const u8* record = data + 12 + 16 * i;
    if (ReadU32(record) == tag) return ReadU32(record + 12);
  }
  return 0;
}

}  // namespace

struct GlyphAtlas {
  GlyphAtlasParams params;
  u8* image = nullptr;
  std::vector<Font> fonts;
};

i32 CheckTrueTypeFile(const u8* data, u64 size) {
  // The parser addresses the file with 32-bit signed offsets.
  if (!data || size < 12 || size > 0x7fffffffu) return -1;
  const u32 version = ReadU32(data);
  // TrueType outlines only: the parser walks CFF outlines without bounds.
  if (version != 0x00010000u && version != Tag("true")) return -1;
  const u32 numTables = ReadU16(data + 4);
  const u64 directoryEnd = 12 + 16ull * numTables;
  if (directoryEnd > size) return -1;

  // The parser takes the first record of each tag; every record must lie inside the file anyway.
  enum { kCmap, kHead, kHhea, kHmtx, kMaxp, kLoca, kGlyf, kCount };
  constexpr u32 kTags[kCount] = {Tag("cmap"), Tag("head"), Tag("hhea"), Tag("hmtx"),
                                 Tag("maxp"), Tag("loca"), Tag("glyf")};
  u64 offset[kCount] = {};
  u64 length[kCount] = {};
  bool found[kCount] = {};
  for (u32 i = 0; i < numTables; ++i) {
    const u8* record = data + 12 + 16 * i;
    const u32 tag = ReadU32(record);
    const u64 off = ReadU32(record + 8);
    const u64 len = ReadU32(record + 12);
    if (off + len > size) return -1;
    // The parser takes CFF outlines wherever it finds this table (whatever the version says)
    // and reads them without bounds.
    if (tag == Tag("CFF ")) return -1;
    for (u32 t = 0; t < kCount; ++t) {
      if (tag == kTags[t] && !found[t]) {
        found[t] = true;
        offset[t] = off;
        length[t] = len;
      }
    }
  }
  // Without 'maxp' the parser takes 65,535 glyphs, whatever 'loca' holds.
  for (u32 t = 0; t < kCount; ++t) {
    if (!found[t]) return -1;
  }
  // The parser reads offset 0 as a missing table (a missing 'glyf' sends it down the CFF path),
  // and no table may sit on the header or the directory.
  for (u32 t = 0; t < kCount; ++t) {
    if (offset[t] < directoryEnd) return -1;
  }
  // Registration reads the index format in head, the vertical metrics in hhea, the glyph count
  // in maxp and the encoding records of cmap.
  if (length[kHead] < 54 || length[kHhea] < 36) return -1;
  if (length[kMaxp] < 6) return -1;
  if (length[kCmap] < 4) return -1;
  const u8* cmap = data + offset[kCmap];
  const u32 numEncodings = ReadU16(cmap + 2);
  if (4 + 8ull * numEncodings > length[kCmap]) return -1;
  for (u32 i = 0; i < numEncodings; ++i) {
    const u64 subtable = ReadU32(cmap + 4 + 8 * i + 4);
    if (subtable + 2 > length[kCmap]) return -1;
  }
  return 0;
}

GlyphAtlas* CreateGlyphAtlas(const GlyphAtlasParams& params) {
  if (params.width <= 0 || params.height <= 0) return nullptr;
  GlyphAtlas* atlas = new (std::nothrow) GlyphAtlas();
  if (!atlas) return nullptr;
  atlas->params = params;
  const u64 texels = static_cast<u64>(params.width) * static_cast<u64>(params.height);
  atlas->image = new (std::nothrow) u8[texels]();
  if (!atlas->image) {
    delete atlas;
    return nullptr;
  }
  if (params.renderCreate && params.renderCreate(params.userPtr, params.width, params.height) == 0) {
    delete[] atlas->image;
    delete atlas;
    return nullptr;
  }
  return atlas;
}

i32 GlyphAtlasAddFont(GlyphAtlas* atlas, const char* name, u8* data, u64 size) {
  if (!atlas || !name || CheckTrueTypeFile(data, size) != 0) {
    delete[] data;
    return -1;
  }
  Font font;
  std::strncpy(font.name, name, kGlyphAtlasMaxFontName);
  font.name[kGlyphAtlasMaxFontName] = '\0';
  font.data = data;
  font.size = size;
  if (!stbtt_InitFont(&font.info, data, 0)) {
    delete[] data;
    return -1;
  }
  // A glyph lookup reads the 'loca' entries of the glyph and of the one after it, and the parser
  // bounds glyph indices by the count in 'maxp' alone: bound them by what 'loca' holds too.
  const u64 entryBytes = font.info.indexToLocFormat == 0 ? 2 : 4;
  const u64 entries = TableLength(data, Tag("loca")) / entryBytes;
  const u64 held = entries > 0 ? entries - 1 : 0;
  if (static_cast<u64>(font.info.numGlyphs) > held) font.info.numGlyphs = static_cast<int>(held);
  int ascent = 0, descent = 0, lineGap = 0;
  stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &lineGap);
  const int height = ascent - descent;
  if (height <= 0) {
    delete[] data;
    return -1;
  }
  font.ascender = static_cast<f32>(ascent) / static_cast<f32>(height);
  font.descender = static_cast<f32>(descent) / static_cast<f32>(height);
  font.lineHeight = static_cast<f32>(height + lineGap) / static_cast<f32>(height);
  atlas->fonts.push_back(font);
  return static_cast<i32>(atlas->fonts.size() - 1);
}

bool GlyphAtlasFontMetrics(const GlyphAtlas* atlas, i32 fontId, f32* ascender, f32* descender,
                           f32* lineHeight) {
  if (!atlas || fontId < 0 || static_cast<u64>(fontId) >= atlas->fonts.size()) return false;
  const Font& font = atlas->fonts[static_cast<u64>(fontId)];
  if (ascender) *ascender = font.ascender;
  if (descender) *descender = font.descender;
  if (lineHeight) *lineHeight = font.lineHeight;
  return true;
}

i32 GlyphAtlasGlyphCount(const GlyphAtlas* atlas, i32 fontId) {
  if (!atlas || fontId < 0 || static_cast<u64>(fontId) >= atlas->fonts.size()) return -1;
  return atlas->fonts[static_cast<u64>(fontId)].info.numGlyphs;
}

i32 GlyphAtlasFindFont(const GlyphAtlas* atlas, const char* name) {
  if (!atlas || !name) return -1;
  for (u64 i = 0; i < atlas->fonts.size(); ++i) {
    if (std::strncmp(atlas->fonts[i].name, name, kGlyphAtlasMaxFontName) == 0) {
      return static_cast<i32>(i);
    }
  }
  return -1;
}

void DeleteGlyphAtlas(GlyphAtlas* atlas) {
  if (!atlas) return;
  if (atlas->params.renderDelete) atlas->params.renderDelete(atlas->params.userPtr);
  for (Font& font : atlas->fonts) delete[] font.data;
  delete[] atlas->image;
  delete atlas;
}

}  // namespace orvo
