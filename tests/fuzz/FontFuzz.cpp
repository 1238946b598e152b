// The overlay's font: the TrueType checks and registration with the glyph atlas, on an exactly
// sized copy (the atlas takes the memory), the way the overlay registers its font at start-up.

#include <cstring>

#include "engine/core/Assert.h"
#include "engine/rendering/GlyphAtlas.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  GlyphAtlasParams params;
  params.width = 1;
  params.height = 1;
  GlyphAtlas* atlas = CreateGlyphAtlas(params);
  ORVO_ASSERT(atlas != nullptr);
  u8* font = new u8[size ? size : 1];
  if (size) std::memcpy(font, data, size);
  const i32 checked = CheckTrueTypeFile(font, size);
  const i32 id = GlyphAtlasAddFont(atlas, "fuzz", font, size);
  ORVO_ASSERT(checked == 0 || id == -1);  // nothing the checks refuse reaches the parser
  if (id >= 0) {
    f32 ascender = 0, descender = 0, lineHeight = 0;
    ORVO_ASSERT(GlyphAtlasFontMetrics(atlas, id, &ascender, &descender, &lineHeight));
    ORVO_ASSERT(GlyphAtlasFindFont(atlas, "fuzz") == id);
  }
  DeleteGlyphAtlas(atlas);
  return 0;
}
