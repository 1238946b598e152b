#pragma once

// The text overlay: one glyph-atlas context with one font, the atlas mirrored into an 8-bit GPU
// texture, and per frame one vertex buffer upload and a draw per batch part over the finished
// picture. Batch users hand in their own vertex arrays; Reset forgets them every frame.

#include <cstdio>

#include "engine/rendering/GlyphAtlas.h"
#include "engine/renderer/ResourceHandles.h"

namespace orvo {

class CommandBuffer;

constexpr u32 kMaxFontBatches = 8;
constexpr i32 kFontAtlasSize = 1024;
constexpr u32 kOverlayVertexStride = 36;
constexpr u32 kInitialOverlayVertexCapacity = 2048;
// The vertex buffer grows in steps of this many vertices.
constexpr u32 kOverlayVertexGranularity = 256;

constexpr const char* kFontFilePath = "assets/conthrax-sb.ttf";
constexpr const char* kFontName = "Conthrax Sb";

// Layout of kVertexFormatOverlay.
struct OverlayVertex {
  f32 position[3];
  f32 color[4];
  f32 texcoord[2];
};
static_assert(sizeof(OverlayVertex) == kOverlayVertexStride, "overlay vertex layout");

struct FontBatch {
  TextureHandle overlayTexture;
  OverlayVertex* overlayVertices = nullptr;  // caller-owned
  OverlayVertex* textVertices = nullptr;     // caller-owned
  u32 numOverlayVertices = 0;
  u32 numTextVertices = 0;
  u32 overlayCapacity = 0;
  u32 textCapacity = 0;
  u32 overlayFirstVertex = 0;  // set by Render
  u32 textFirstVertex = 0;     // set by Render
};

class FontRenderer {
 public:
  // Creates the atlas context and registers the font; both handles are allocated by the caller.
  // 0 or -1.
  i32 Init(BufferHandle vertexBuffer, TextureHandle atlasTexture);
  // Deletes the atlas context (with its font).
  void Shutdown();
  // Empties every batch and forgets pending atlas changes.
  void Reset();
  // Records the atlas texture's (re)creation and upload, the vertex upload and the draws.
  // 0, or -1 when frame memory runs out.
  i32 Render(CommandBuffer* cmdBuf, BufferHandle frameConstants, PipelineStateHandle overlayPipeline,
             PipelineStateHandle textPipeline, SamplerHandle sampler);

  // The atlas callbacks; userPtr is the FontRenderer.
  static i32 RenderCreate(void* userPtr, i32 width, i32 height);
  static i32 RenderResize(void* userPtr, i32 width, i32 height);
  static void RenderUpdate(void* userPtr, i32* rect, const u8* data);
  static void RenderDraw(void* userPtr, const f32* positions, const f32* texcoords,
                         const u32* colors, i32 count);
  static void RenderDelete(void* userPtr);

  // Scale of text positions: screenHeight / heightDivisor.
  f32 heightDivisor = 0.0f;
  f32 screenWidth = 0.0f;
  f32 screenHeight = 0.0f;
  FontBatch batches[kMaxFontBatches];
  GlyphAtlas* context = nullptr;
  i32 fontId = 0;
  u32 atlasWidth = 0;
  u32 atlasHeight = 0;
  i32 dirtyRect[4] = {};  // x0, y0, x1, y1; empty when x0 == x1 or y0 == y1
  TextureHandle atlasTexture;
  u32 atlasTextureWidth = 0;  // size the texture was last created with; 0: not created
  u32 atlasTextureHeight = 0;
  const u8* atlasData = nullptr;  // whole atlas image while an upload is pending
  u32 currentBatch = 0;
  f32 color[4] = {};
  BufferHandle vertexBuffer;
  u32 vertexBufferCapacity = 0;  // vertices; 0: not created yet
  u32 initialVertexCapacity = 0;
};

// Font file reading below the overlay's Init. OpenFontFile gives null for a path of 260 UTF-16
// units or more.
std::FILE* OpenFontFile(const char* path, const char* mode);
// Reads kFontFilePath and registers it as kFontName: the font id or -1.
i32 LoadFontFile(GlyphAtlas* context);
// Registers data (new[]-allocated, taken over by the context) under name: the font id or -1.
i32 AddFontFromMemory(GlyphAtlas* context, const char* name, u8* data, u64 size);

}  // namespace orvo
