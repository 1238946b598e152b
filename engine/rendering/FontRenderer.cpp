/*
 * Turns a font file and caller-supplied vertex arrays into recorded GPU commands for the text
 * overlay. Init loads the font into a glyph atlas context and hands it the static callbacks, which
 * find their FontRenderer through userPtr. Those callbacks issue no GPU work: they note the atlas
 * size, the changed rectangle and the text vertices in members. Render later compares these notes
 * with what the GPU objects were last created with and records creation, uploads and draws in that
 * order. Batches must therefore be filled before Render, and Reset must not run between the two.
 */
#include "engine/rendering/FontRenderer.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/core/Assert.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/renderer/CommandBuffer.h"

namespace orvo {

namespace {

constexpr u32 kMaxPathUnits = 260;

// UTF-8 to UTF-16; false on a malformed sequence.
bool Utf8ToUtf16(const char* text, std::u16string* out) {
  // Each lead byte gives its payload bits and the number of continuation bytes, which add six bits
  // each. For C3 A9, c starts as 3 with extra 1 and becomes 3 << 6 | 0x29 = 0xE9.
  out->clear();
  const u8* p = reinterpret_cast<const u8*>(text);
  while (*p) {
    u32 c = *p++;
    int extra = 0;
    if (c < 0x80) {
    } else if ((c & 0xe0) == 0xc0) {
      c &= 0x1f, extra = 1;
    } else if ((c & 0xf0) == 0xe0) {
      c &= 0x0f, extra = 2;
    } else if ((c & 0xf8) == 0xf0) {
      c &= 0x07, extra = 3;
    } else {
      return false;
    }
    for (int i = 0; i < extra; ++i, ++p) {
      // The terminating zero fails this test too, so a sequence cut off by the end of the string
      // returns false before p can step past it.
      if ((*p & 0xc0) != 0x80) return false;
      c = c << 6 | (*p & 0x3f);
    }
    // Code points above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600 after the subtraction,
    // giving 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xd800 | (c >> 10)));
      out->push_back(static_cast<char16_t>(0xdc00 | (c & 0x3ff)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

// Offsets and sizes are computed in 64 bits; firstVertex counts vertices, not bytes. The caller
// must have sized staging for the whole layout.
void CopyPart(u8* staging, u32 firstVertex, const OverlayVertex* vertices, u32 count) {
  std::memcpy(staging + static_cast<u64>(firstVertex) * kOverlayVertexStride, vertices,
              static_cast<u64>(count) * kOverlayVertexStride);
}

}  // namespace

std::FILE* OpenFontFile(const char* path, const char* mode) {
  std::u16string widePath, wideMode;
  // Both strings are converted on every platform, so malformed UTF-8 and overlong paths are
  // refused alike, even where fopen then takes the original bytes.
  if (!Utf8ToUtf16(path, &widePath) || !Utf8ToUtf16(mode, &wideMode)) return nullptr;
  if (widePath.size() >= kMaxPathUnits || wideMode.size() >= kMaxPathUnits) return nullptr;
#ifdef _WIN32
  // The casts rely on wchar_t being 16 bits wide on Windows, the same size as char16_t.
  return _wfopen(reinterpret_cast<const wchar_t*>(widePath.c_str()),
                 reinterpret_cast<const wchar_t*>(wideMode.c_str()));
#else
  return std::fopen(path, mode);
#endif
}

i32 AddFontFromMemory(GlyphAtlas* context, const char* name, u8* data, u64 size) {
  return GlyphAtlasAddFont(context, name, data, size);
}

i32 LoadFontFile(GlyphAtlas* context) {
  std::FILE* file = OpenFontFile(kFontFilePath, "rb");
  if (!file) return -1;
  long length = -1;
  // The position at the end of the file is its size, and the second seek puts reading back at the
  // start. An empty file fails here as well.
  if (std::fseek(file, 0, SEEK_END) != 0 || (length = std::ftell(file)) <= 0 ||
      std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return -1;
  }
  const u64 size = static_cast<u64>(length);
  u8* data = new (std::nothrow) u8[size];
  if (!data) {
    std::fclose(file);
    return -1;
  }
  // Asking for one item of size bytes makes a short read return 0, so a partly read font is never
  // registered.
  if (std::fread(data, size, 1, file) != 1) {
    delete[] data;
    std::fclose(file);
    return -1;
  }
  std::fclose(file);
  return AddFontFromMemory(context, kFontName, data, size);
}

i32 FontRenderer::Init(BufferHandle vertexBuffer_, TextureHandle atlasTexture_) {
  GlyphAtlasParams params;
  params.width = kFontAtlasSize;
  params.height = kFontAtlasSize;
  params.flags = kGlyphAtlasZeroTopLeft;
  // The callbacks get this pointer back, so the object must stay at its address while the context
  // exists.
  params.userPtr = this;
  params.renderCreate = &FontRenderer::RenderCreate;
  params.renderResize = &FontRenderer::RenderResize;
  params.renderUpdate = &FontRenderer::RenderUpdate;
  params.renderDraw = &FontRenderer::RenderDraw;
  params.renderDelete = &FontRenderer::RenderDelete;
  context = CreateGlyphAtlas(params);
  if (!context) return -1;

  // Only -1 means failure; 0 is accepted as a font id. On failure context stays set, and Shutdown
  // is what deletes it.
  const i32 id = LoadFontFile(context);
  if (id == -1) return -1;
  fontId = id;

  vertexBuffer = vertexBuffer_;
  atlasTexture = atlasTexture_;
  initialVertexCapacity = kInitialOverlayVertexCapacity;
  return 0;
}

void FontRenderer::Shutdown() {
  DeleteGlyphAtlas(context);
  context = nullptr;
}

// The recorded texture size and vertex buffer capacity are kept, so the GPU objects carry over to
// the next frame.
void FontRenderer::Reset() {
  for (FontBatch& batch : batches) batch = FontBatch();
  atlasData = nullptr;
  for (i32& v : dirtyRect) v = 0;
}

i32 FontRenderer::RenderCreate(void* userPtr, i32 width, i32 height) {
  FontRenderer* self = static_cast<FontRenderer*>(userPtr);
  self->atlasWidth = static_cast<u32>(width);
  self->atlasHeight = static_cast<u32>(height);
  return 1;
}

i32 FontRenderer::RenderResize(void* userPtr, i32 width, i32 height) {
  FontRenderer* self = static_cast<FontRenderer*>(userPtr);
  self->atlasWidth = static_cast<u32>(width);
  self->atlasHeight = static_cast<u32>(height);
  // A texture recreated at the new size needs the whole image, so later RenderUpdate rectangles
  // are merged into this full one.
  self->dirtyRect[0] = 0;
  self->dirtyRect[1] = 0;
  self->dirtyRect[2] = width;
  self->dirtyRect[3] = height;
  return 1;
}

void FontRenderer::RenderUpdate(void* userPtr, i32* rect, const u8* data) {
  FontRenderer* self = static_cast<FontRenderer*>(userPtr);
  // Only the pointer is kept, so the image must stay valid until Render has used it.
  self->atlasData = data;
  i32* d = self->dirtyRect;
  // An empty rectangle is replaced, since merging with its zero corner would stretch the result to
  // the origin. Otherwise the union is kept: (0,0,10,10) and (20,5,30,8) give (0,0,30,10).
  if (d[0] == d[2] || d[1] == d[3]) {
    for (int i = 0; i < 4; ++i) d[i] = rect[i];
  } else {
    d[0] = rect[0] < d[0] ? rect[0] : d[0];
    d[1] = rect[1] < d[1] ? rect[1] : d[1];
    d[2] = rect[2] > d[2] ? rect[2] : d[2];
    d[3] = rect[3] > d[3] ? rect[3] : d[3];
  }
}

void FontRenderer::RenderDraw(void* userPtr, const f32* positions, const f32* texcoords,
                              const u32* colors, i32 count) {
  FontRenderer* self = static_cast<FontRenderer*>(userPtr);
  if (self->currentBatch >= kMaxFontBatches || count <= 0) return;
  FontBatch& batch = self->batches[self->currentBatch];
  if (!batch.textVertices || batch.textCapacity == 0) return;
  const u32 n = static_cast<u32>(count);
  // The sum is taken in 64 bits so that a large count cannot wrap around and pass.
  if (static_cast<u64>(batch.numTextVertices) + n > batch.textCapacity) return;  // all or nothing
  // With screenHeight 1080 and heightDivisor 720 the scale is 1.5, so a position of 100 lands at
  // 150.
  const f32 scale = self->screenHeight / self->heightDivisor;
  for (u32 i = 0; i < n; ++i) {
    OverlayVertex& v = batch.textVertices[(batch.numTextVertices + i) % 65536u];
    v.position[0] = scale * positions[2 * i];
    v.position[1] = scale * positions[2 * i + 1];
    v.position[2] = 0.0f;
    // The colour comes from the member set before drawing; the colors argument is not read.
    for (int c = 0; c < 4; ++c) v.color[c] = self->color[c];
    v.texcoord[0] = texcoords[2 * i];
    v.texcoord[1] = texcoords[2 * i + 1];
  }
  batch.numTextVertices += n;
}

void FontRenderer::RenderDelete(void*) {}

i32 FontRenderer::Render(CommandBuffer* cmdBuf, BufferHandle frameConstants,
                         PipelineStateHandle overlayPipeline, PipelineStateHandle textPipeline,
                         SamplerHandle sampler) {
  // Atlas texture: recreated whenever the library reports another size.
  if (atlasWidth != atlasTextureWidth || atlasHeight != atlasTextureHeight) {
    // A recorded size of 0 means no texture exists yet, so there is nothing to destroy. The
    // destroy goes first because the new texture reuses the same handle.
    if (atlasTextureWidth != 0 && atlasTextureHeight != 0 && atlasTexture) {
      CommandBuffer::Add(cmdBuf, kCommandDestroyTexture, &atlasTexture);
    }
    if (atlasWidth > 0 && atlasHeight > 0 && atlasTexture) {
      TextureParams* params = NewTextureParams();
      if (!params) return -1;
      params->handle = atlasTexture;
      params->format = kPixelFormatR8Unorm;
      params->width = atlasWidth;
      params->height = atlasHeight;
      params->arraySize = 1;
      params->bindingFlags = kBindingShaderResource;
      CommandBuffer::Add(cmdBuf, kCommandCreateTexture, params);
    }
    atlasTextureWidth = atlasWidth;
    atlasTextureHeight = atlasHeight;
  }

  // Only the changed rectangle of the atlas goes up.
  if (atlasData && dirtyRect[2] > dirtyRect[0] && dirtyRect[3] > dirtyRect[1]) {
    UpdateTextureParams* params = NewParams<UpdateTextureParams>();
    if (!params) return -1;
    params->handle = atlasTexture;
    params->subresource = 0;
    // R8 has one byte per texel, so the row pitch equals the atlas width.
    params->rowPitch = atlasWidth;
    params->depthPitch = 0;
    params->box = TextureBox{static_cast<u32>(dirtyRect[0]), static_cast<u32>(dirtyRect[1]), 0,
                             static_cast<u32>(dirtyRect[2]), static_cast<u32>(dirtyRect[3]), 1};
    // Points at the rectangle's first texel: with a width of 1024, x0 = 16 and y0 = 2 the offset
    // is 2064 bytes.
    params->data = atlasData + static_cast<u64>(dirtyRect[1]) * atlasWidth + dirtyRect[0];
    CommandBuffer::Add(cmdBuf, kCommandUpdateTexture, params);
    atlasData = nullptr;
    for (i32& v : dirtyRect) v = 0;
  }

  // Layout: batch after batch, overlay part before text part.
  u32 total = 0;
  // Overlay 6 and text 12 in one batch, then text 6 in the next, start at 0, 6 and 18 with a total
  // of 24. The copy and draw loops below must test the same conditions, or they would use a start
  // that was not set here.
  for (FontBatch& batch : batches) {
    if (batch.numOverlayVertices && batch.overlayVertices) {
      batch.overlayFirstVertex = total;
      total += batch.numOverlayVertices;
    }
    if (batch.numTextVertices && batch.textVertices) {
      batch.textFirstVertex = total;
      total += batch.numTextVertices;
    }
  }

  if (total > vertexBufferCapacity) {
    // The first buffer already holds the whole frame when that needs more than the usual start.
    const u32 rounded = (total + kOverlayVertexGranularity - 1) / kOverlayVertexGranularity *
                        kOverlayVertexGranularity;
    if (vertexBufferCapacity != 0) {
      CommandBuffer::Add(cmdBuf, kCommandDestroyBuffer, &vertexBuffer);
      // Growing from 2048 for 2100 vertices gives 9 steps of 256, or 2304.
      vertexBufferCapacity = rounded;
    } else {
      // A first frame of 100 vertices rounds to 256 and gets the initial 2048; one of 3000 gets
      // 3072.
      vertexBufferCapacity = rounded > initialVertexCapacity ? rounded : initialVertexCapacity;
    }
    BufferParams* params = NewParams<BufferParams>();
    if (!params) return -1;
    params->handle = vertexBuffer;
    params->dynamic = 1;
    params->format = 0;
    params->bindingFlags = kBindingVertexBuffer;
    params->size = vertexBufferCapacity * kOverlayVertexStride;
    params->stride = kOverlayVertexStride;
    params->data = nullptr;
    params->lifetime = kResourceLifetimeGlobal;
    CommandBuffer::Add(cmdBuf, kCommandCreateBuffer, params);
  }

  // Tested only after the atlas steps, so atlas changes still go up in a frame without vertices.
  if (total == 0) return 0;

  const u64 bytes = static_cast<u64>(total) * kOverlayVertexStride;
  // All parts share one block of frame memory, so a single buffer update carries the frame and no
  // path here frees it.
  u8* staging = static_cast<u8*>(FrameAllocator().Allocate(bytes, 4));
  if (!staging) return -1;
  for (const FontBatch& batch : batches) {
    if (batch.numOverlayVertices && batch.overlayVertices) {
      CopyPart(staging, batch.overlayFirstVertex, batch.overlayVertices, batch.numOverlayVertices);
    }
    if (batch.numTextVertices && batch.textVertices) {
      CopyPart(staging, batch.textFirstVertex, batch.textVertices, batch.numTextVertices);
    }
  }
  UpdateBufferParams* update = NewParams<UpdateBufferParams>();
  if (!update) return -1;
  update->handle = vertexBuffer;
  update->offset = 0;
  update->size = static_cast<u32>(bytes);
  update->data = staging;
  CommandBuffer::Add(cmdBuf, kCommandUpdateBuffer, update);

  // Returns nonzero on failure, which the loop below passes on as -1.
  auto draw = [&](PipelineStateHandle pipeline, u32 first, u32 count, TextureHandle texture) {
    DrawParams* params = NewDrawParams();
    if (!params) return -1;
    params->pipelineState = pipeline;
    params->vertexBuffer = vertexBuffer;
    params->startVertex = first;
    params->count = count;
    params->vsConstantBuffers[0].handle = frameConstants;
    params->psTextures[0] = texture;
    params->psSamplers[0] = sampler;
    CommandBuffer::Add(cmdBuf, kCommandDraw, params);
    return 0;
  };
  // Draws follow the layout order, so a batch's text is recorded after its own overlay part.
  // Overlay parts use the batch's texture, text parts the shared atlas.
  for (const FontBatch& batch : batches) {
    if (batch.numOverlayVertices && batch.overlayVertices) {
      if (draw(overlayPipeline, batch.overlayFirstVertex, batch.numOverlayVertices,
               batch.overlayTexture)) {
        return -1;
      }
    }
    if (batch.numTextVertices && batch.textVertices) {
      if (draw(textPipeline, batch.textFirstVertex, batch.numTextVertices, atlasTexture)) return -1;
    }
  }
  return 0;
}

}  // namespace orvo
