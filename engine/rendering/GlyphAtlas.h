#pragma once

// The glyph-atlas library behind the text overlay: a context that owns an 8-bit atlas image and
// the registered TrueType fonts, and reports atlas changes and text vertices through callbacks.
// The overlay uses context creation, font registration and deletion only.

#include "engine/core/Types.h"

namespace orvo {

// Atlas origin at the top-left texel (rows run downward).
constexpr u32 kGlyphAtlasZeroTopLeft = 0x1;
// Registered font names keep at most this many bytes.
constexpr u32 kGlyphAtlasMaxFontName = 63;

struct GlyphAtlasParams {
  i32 width = 0;
  i32 height = 0;
  u32 flags = 0;
  void* userPtr = nullptr;
  // Called once by CreateGlyphAtlas with the atlas size; 0 refuses the context.
  i32 (*renderCreate)(void* userPtr, i32 width, i32 height) = nullptr;
  // The atlas changed size; its whole image must be uploaded again.
  i32 (*renderResize)(void* userPtr, i32 width, i32 height) = nullptr;
  // Texels inside rect (x0, y0, x1, y1) changed; data is the whole atlas image.
  void (*renderUpdate)(void* userPtr, i32* rect, const u8* data) = nullptr;
  // Text vertices: 2 floats of position and 2 of texture coordinates per vertex.
  void (*renderDraw)(void* userPtr, const f32* positions, const f32* texcoords, const u32* colors,
                     i32 count) = nullptr;
  // Called once by DeleteGlyphAtlas.
  void (*renderDelete)(void* userPtr) = nullptr;
};

struct GlyphAtlas;

// A new context with a zeroed atlas of params.width x params.height texels, or null (bad size,
// no memory, or renderCreate refused).
GlyphAtlas* CreateGlyphAtlas(const GlyphAtlasParams& params);

// Registers the TrueType font in data[0, size) under name (cut to kGlyphAtlasMaxFontName bytes).
// The context takes the memory (allocated with new[]) whatever the outcome: a font that fails the
// table checks or cannot be parsed is freed at once and gives -1. Otherwise the new font id.
i32 GlyphAtlasAddFont(GlyphAtlas* atlas, const char* name, u8* data, u64 size);

// Vertical metrics of a registered font, in units of its em (ascender > 0, descender < 0).
// False for an unknown id.
bool GlyphAtlasFontMetrics(const GlyphAtlas* atlas, i32 fontId, f32* ascender, f32* descender,
                           f32* lineHeight);

// Glyph indices a lookup in the font accepts (0 to count - 1): its 'maxp' count, cut to what its
// 'loca' table holds. -1 for an unknown id.
i32 GlyphAtlasGlyphCount(const GlyphAtlas* atlas, i32 fontId);

// Id of the font registered under name, or -1.
i32 GlyphAtlasFindFont(const GlyphAtlas* atlas, const char* name);

// Calls renderDelete, then frees the fonts (their memory included) and the atlas. Null is fine.
void DeleteGlyphAtlas(GlyphAtlas* atlas);

// The checks a TrueType file passes before it is parsed: the table directory and every table
// lies inside the file, the tables that registration and glyph lookups read ('maxp' included)
// are present, long enough and placed after the directory (never at offset 0), and the outlines
// are TrueType ones (no 'CFF ' table). 0 or -1.
i32 CheckTrueTypeFile(const u8* data, u64 size);

}  // namespace orvo
