/*
 * Checks the overlay font renderer by reading back the commands it records, and the glyph atlas by
 * feeding it good and damaged TrueType fonts. Renderer tests fill batches or call the atlas
 * callbacks by hand, call Render, and then compare the command types and parameters in the command
 * buffer. A new frame swaps that buffer and resets the batches, while the vertex buffer and atlas
 * texture carry over, so several tests depend on what an earlier frame created. The atlas tests
 * build a valid font in memory, cut or edit its bytes, and expect 0 or a font index for acceptance
 * and -1 for refusal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/RenderingFixture.h"
#include "engine/rendering/FontRenderer.h"
#include "engine/rendering/GlyphAtlas.h"
#include "support/GuardedBytes.h"
#include "support/MalformedFiles.h"

namespace orvo::test {
namespace {

// The overlay on its own, initialised from the shared asset folder's font.
class RenderingFontTest : public RenderingFixture {
 protected:
  // The fixture base is set up before the font. A failed Init ends SetUp through ASSERT_EQ and
  // skips the test body, but googletest still runs TearDown.
  void SetUp() override {
    RenderingFixture::SetUp();
    cmdBuf = CommandBuffer::Create();
    ASSERT_EQ(0, font.Init(BufferHandle(7), TextureHandle(9)));
    font.screenWidth = 1280.0f;
    font.screenHeight = 720.0f;
    // Equal to the screen height, so text is drawn at scale 1 until a test picks another divisor.
    font.heightDivisor = 720.0f;
  }
  void TearDown() override {
    // Reverse order of SetUp: the font shuts down while the fixture it was initialised under is
    // still up.
    font.Shutdown();
    RenderingFixture::TearDown();
  }

  // The handle numbers are arbitrary but distinct, so a draw can be traced back to its argument: 3
  // is the constant buffer, 20 draws overlay parts, 21 draws text parts, 2 is the sampler.
  i32 Render() {
    return font.Render(cmdBuf, BufferHandle(3), PipelineStateHandle(20), PipelineStateHandle(21),
                       SamplerHandle(2));
  }
  // The next frame: a fresh command buffer and emptied batches.
  void NewFrame() {
    cmdBuf = CommandBuffer::Create();
    // Reset drops the batch pointers as well, so a test must assign its vertex arrays again after
    // each call. Buffer capacity and atlas texture size stay as they were.
    font.Reset();
  }
  // Returns a copy of the recorded command types, in recording order, so a whole frame can be
  // compared with one vector.
  std::vector<u32> Types() const { return std::vector<u32>(cmdBuf->types, cmdBuf->types + cmdBuf->size); }
  template <typename T>
  const T& At(u32 i) const {
    // Neither the index nor the type is checked. T must be the parameter struct belonging to
    // types[i], which is why tests compare the command types with a fatal assertion before relying
    // on this.
    return *static_cast<const T*>(cmdBuf->params[i]);
  }
  // Makes n vertices, not just four. The x position holds the tag and y holds the index, so a
  // vertex found in the staged data tells which array it came from and where it stood there.
  // Batches point into the returned vector, so it must stay alive until Render has run.
  static std::vector<OverlayVertex> Quad(u32 n, f32 tag) {
    std::vector<OverlayVertex> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = OverlayVertex{{tag, static_cast<f32>(i), 0}, {1, 1, 1, 1}, {0, 0}};
    return v;
  }

  FontRenderer font;
  CommandBuffer* cmdBuf = nullptr;
};

TEST_F(RenderingFontTest, InitCreatesTheAtlasAndRegistersTheFont) {
  EXPECT_NE(nullptr, font.context);
  EXPECT_EQ(0, font.fontId);
  EXPECT_EQ(0, GlyphAtlasFindFont(font.context, "Conthrax Sb"));
  EXPECT_EQ(1024u, font.atlasWidth);
  EXPECT_EQ(1024u, font.atlasHeight);
  // Init sets up only the CPU side. The zero texture width and zero vertex capacity mean nothing
  // has been created on the GPU yet; the first Render records the texture, and the first frame
  // with vertices records the buffer.
  EXPECT_EQ(0u, font.atlasTextureWidth);
  EXPECT_EQ(0u, font.vertexBufferCapacity);
  EXPECT_EQ(2048u, font.initialVertexCapacity);
  EXPECT_EQ(7u, font.vertexBuffer.id);
  EXPECT_EQ(9u, font.atlasTexture.id);
  f32 ascender = 0, descender = 0, line = 0;
  ASSERT_TRUE(GlyphAtlasFontMetrics(font.context, font.fontId, &ascender, &descender, &line));
  EXPECT_FLOAT_EQ(0.8f, ascender);
  EXPECT_FLOAT_EQ(-0.2f, descender);
  // The line height is the ascender minus the descender: 0.8 - (-0.2) = 1.0, in units of the font
  // size.
  EXPECT_FLOAT_EQ(1.0f, line);
}

TEST_F(RenderingFontTest, EmptyFramesRecordOnlyTheFirstAtlasCreation) {
  ASSERT_EQ(0, Render());
  ASSERT_EQ(std::vector<u32>{kCommandCreateTexture}, Types());
  // The texture made in the first frame is remembered across Reset, so a second empty frame has
  // nothing to record.
  NewFrame();
  ASSERT_EQ(0, Render());
  EXPECT_TRUE(Types().empty());
}

TEST_F(RenderingFontTest, PartsAreLaidOutBatchByBatchAndDrawnInOrder) {
  std::vector<OverlayVertex> overlay0 = Quad(6, 1), text0 = Quad(12, 2), text1 = Quad(6, 3);
  font.batches[0].overlayTexture = TextureHandle(40);
  font.batches[0].overlayVertices = overlay0.data();
  font.batches[0].numOverlayVertices = 6;
  font.batches[0].textVertices = text0.data();
  font.batches[0].numTextVertices = 12;
  font.batches[1].textVertices = text1.data();
  font.batches[1].numTextVertices = 6;
  font.batches[2].numOverlayVertices = 5;  // no array: not drawn

  ASSERT_EQ(0, Render());
  // Offsets run overlay then text within a batch, then on to the next batch: 6 overlay vertices at
  // 0, 12 text vertices at 6, and 6 text vertices at 6 + 12 = 18.
  EXPECT_EQ(0u, font.batches[0].overlayFirstVertex);
  EXPECT_EQ(6u, font.batches[0].textFirstVertex);
  EXPECT_EQ(18u, font.batches[1].textFirstVertex);
  const std::vector<u32> expected = {kCommandCreateTexture, kCommandCreateBuffer, kCommandUpdateBuffer,
                                     kCommandDraw, kCommandDraw, kCommandDraw};
  ASSERT_EQ(expected, Types());

  const BufferParams& vb = At<BufferParams>(1);
  EXPECT_EQ(font.vertexBuffer, vb.handle);
  EXPECT_EQ(1u, vb.dynamic);
  EXPECT_EQ(u32{kBindingVertexBuffer}, vb.bindingFlags);
  // A vertex is nine 4-byte floats (three position, four colour, two texcoord), hence 36 bytes.
  // The buffer starts at the initial 2048 vertices although this frame uses 24.
  EXPECT_EQ(2048u * 36, vb.size);
  EXPECT_EQ(36u, vb.stride);
  EXPECT_EQ(u32{kResourceLifetimeGlobal}, vb.lifetime);

  const UpdateBufferParams& up = At<UpdateBufferParams>(2);
  EXPECT_EQ(font.vertexBuffer, up.handle);
  // 6 + 12 + 6 vertices. The 5 claimed by batch 2 are left out because its array pointer is null.
  EXPECT_EQ(24u * 36, up.size);
  const OverlayVertex* staged = static_cast<const OverlayVertex*>(up.data);
  EXPECT_EQ(1.0f, staged[0].position[0]);
  EXPECT_EQ(2.0f, staged[6].position[0]);
  // Vertex 17 is the last of batch 0's text, 6 + 11, so its y still holds index 11. Vertex 18 then
  // begins batch 1.
  EXPECT_EQ(11.0f, staged[17].position[1]);
  EXPECT_EQ(3.0f, staged[18].position[0]);

  const struct {
    u32 pipeline, start, count, texture;
  } draws[] = {{20, 0, 6, 0x20028}, {21, 6, 12, 0x20009}, {21, 18, 6, 0x20009}};
  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DrawParams& d = At<DrawParams>(3 + i);
    EXPECT_EQ(draws[i].pipeline, d.pipelineState.id);
    EXPECT_EQ(font.vertexBuffer, d.vertexBuffer);
    EXPECT_FALSE(d.indexBuffer);
    EXPECT_EQ(draws[i].start, d.startVertex);
    EXPECT_EQ(draws[i].count, d.count);
    EXPECT_EQ(0u, d.instanceCount);
    EXPECT_EQ(3u, d.vsConstantBuffers[0].handle.id);
    EXPECT_EQ(0u, d.vsConstantBuffers[0].numConstants);
    EXPECT_EQ(draws[i].texture, d.psTextures[0].Value());
    EXPECT_EQ(2u, d.psSamplers[0].id);
    EXPECT_EQ(kDefaultTargetId, d.renderTargets[0].id);
    EXPECT_EQ(kDefaultTargetId, d.depthRenderTarget.id);
  }
}

TEST_F(RenderingFontTest, VertexBufferGrowsInStepsAndKeepsItsHandle) {
  // One array serves all three frames, so it is sized above the largest count used, 2300.
  std::vector<OverlayVertex> v = Quad(3000, 0);
  font.batches[0].textVertices = v.data();
  font.batches[0].numTextVertices = 600;
  ASSERT_EQ(0, Render());
  EXPECT_EQ(2048u, font.vertexBufferCapacity);

  NewFrame();
  font.batches[0].textVertices = v.data();
  font.batches[0].numTextVertices = 2300;
  ASSERT_EQ(0, Render());
  ASSERT_GE(cmdBuf->size, 2u);
  // Growing replaces the buffer: the old one is destroyed before a larger one is created under the
  // same handle, so the order of these two commands matters. The destroy command carries just the
  // handle value.
  EXPECT_EQ(u32{kCommandDestroyBuffer}, cmdBuf->types[0]);
  EXPECT_EQ(font.vertexBuffer.Value(), *static_cast<const u32*>(cmdBuf->params[0]));
  EXPECT_EQ(u32{kCommandCreateBuffer}, cmdBuf->types[1]);
  EXPECT_EQ(font.vertexBuffer, At<BufferParams>(1).handle);
  // 2300 vertices exceed 2048, and the new capacity is the next multiple of 256: 9 * 256 = 2304.
  EXPECT_EQ(2304u * 36, At<BufferParams>(1).size);
  EXPECT_EQ(2304u, font.vertexBufferCapacity);

  NewFrame();  // smaller again: the buffer never shrinks
  font.batches[0].textVertices = v.data();
  font.batches[0].numTextVertices = 10;
  ASSERT_EQ(0, Render());
  EXPECT_EQ((std::vector<u32>{kCommandUpdateBuffer, kCommandDraw}), Types());
}

// The first buffer holds the whole first frame when that needs more than the usual start.
TEST_F(RenderingFontTest, FirstBufferHoldsALargeFirstFrame) {
  std::vector<OverlayVertex> v = Quad(3000, 0);
  font.batches[0].overlayVertices = v.data();
  font.batches[0].numOverlayVertices = 3000;
  ASSERT_EQ(0, Render());
  // 3000 rounds up to 12 * 256 = 3072. The buffer is created once at that size, with no 2048
  // buffer before it. Its parameters are at index 1 because the atlas texture creation comes
  // first.
  EXPECT_EQ(3072u, font.vertexBufferCapacity);
  EXPECT_EQ(3072u * 36, At<BufferParams>(1).size);
}

TEST_F(RenderingFontTest, AtlasResizeRecreatesTheTextureAndUploadsAllOfIt) {
  // Uses up the first-frame texture creation, so the commands checked below come from the resize
  // alone.
  ASSERT_EQ(0, Render());
  NewFrame();
  std::vector<u8> atlas(2048 * 2048, 0);
  EXPECT_EQ(1, FontRenderer::RenderResize(&font, 2048, 2048));
  ASSERT_EQ(0, Render());
  // No pixel data has been handed over yet, so the texture is recreated but no upload is recorded.
  ASSERT_EQ((std::vector<u32>{kCommandDestroyTexture, kCommandCreateTexture}), Types());
  EXPECT_EQ(font.atlasTexture.Value(), *static_cast<const u32*>(cmdBuf->params[0]));
  EXPECT_EQ(2048u, At<TextureParams>(1).width);
  EXPECT_EQ(2048u, At<TextureParams>(1).height);
  EXPECT_EQ(2048u, font.atlasTextureWidth);

  // The resize's whole-atlas rectangle is kept for the next update, which then sends all of it.
  NewFrame();
  // NewFrame cleared the pending rectangle, so the resize is repeated to mark the whole atlas
  // again. The texture already has this size and is not recreated.
  EXPECT_EQ(1, FontRenderer::RenderResize(&font, 2048, 2048));
  i32 rect[4] = {10, 20, 30, 40};
  FontRenderer::RenderUpdate(&font, rect, atlas.data());
  ASSERT_EQ(0, Render());
  ASSERT_EQ(std::vector<u32>{kCommandUpdateTexture}, Types());
  const UpdateTextureParams& u = At<UpdateTextureParams>(0);
  EXPECT_EQ(font.atlasTexture, u.handle);
  // One byte per texel, so the row pitch equals the atlas width.
  EXPECT_EQ(2048u, u.rowPitch);
  EXPECT_EQ(0u, u.box.left);
  EXPECT_EQ(0u, u.box.top);
  EXPECT_EQ(2048u, u.box.right);
  EXPECT_EQ(2048u, u.box.bottom);
  EXPECT_EQ(0u, u.box.front);
  EXPECT_EQ(1u, u.box.back);
  EXPECT_EQ(atlas.data(), u.data);
  // Render lets go of the atlas pointer once the upload is recorded, so the same change is not
  // sent again.
  EXPECT_EQ(nullptr, font.atlasData);
}

TEST_F(RenderingFontTest, UpdatesJoinIntoOneRectangle) {
  ASSERT_EQ(0, Render());
  NewFrame();
  std::vector<u8> atlas(1024 * 1024, 0);
  i32 a[4] = {100, 50, 120, 60};
  i32 b[4] = {10, 55, 110, 90};
  // The join takes the smaller left and top and the larger right and bottom: {100, 50, 120, 60}
  // with {10, 55, 110, 90} gives {10, 50, 120, 90}. Texels that neither update covered are sent
  // too.
  FontRenderer::RenderUpdate(&font, a, atlas.data());
  FontRenderer::RenderUpdate(&font, b, atlas.data());
  ASSERT_EQ(0, Render());
  ASSERT_EQ(std::vector<u32>{kCommandUpdateTexture}, Types());
  const UpdateTextureParams& u = At<UpdateTextureParams>(0);
  EXPECT_EQ((TextureBox{10, 50, 0, 120, 90, 1}).right, u.box.right);
  EXPECT_EQ(10u, u.box.left);
  EXPECT_EQ(50u, u.box.top);
  EXPECT_EQ(90u, u.box.bottom);
  // The data pointer is moved to the box's first texel: 50 rows of 1024 bytes plus 10 columns.
  EXPECT_EQ(atlas.data() + 50 * 1024 + 10, u.data);
}

TEST_F(RenderingFontTest, RenderDrawAppendsScaledTextWithTheCurrentColour) {
  std::vector<OverlayVertex> text(8);
  font.batches[1].textVertices = text.data();
  font.batches[1].textCapacity = 8;
  // One vertex is already present, so the two new ones must land at indices 1 and 2.
  font.batches[1].numTextVertices = 1;
  font.currentBatch = 1;
  font.color[0] = 0.25f;
  font.color[3] = 0.5f;
  // Scale is screen height over divisor, 720 / 360 = 2. The second vertex (3, 4) therefore becomes
  // (6, 8), while texcoords stay unscaled.
  font.heightDivisor = 360.0f;  // scale 2
  const f32 positions[] = {1, 2, 3, 4};
  const f32 texcoords[] = {0.1f, 0.2f, 0.3f, 0.4f};
  const u32 colors[] = {0xffffffff, 0xffffffff};
  FontRenderer::RenderDraw(&font, positions, texcoords, colors, 2);
  EXPECT_EQ(3u, font.batches[1].numTextVertices);
  EXPECT_EQ(6.0f, text[2].position[0]);
  EXPECT_EQ(8.0f, text[2].position[1]);
  EXPECT_EQ(0.0f, text[2].position[2]);
  // The white colours passed in are ignored; the vertex takes font.color.
  EXPECT_EQ(0.25f, text[1].color[0]);
  EXPECT_EQ(0.5f, text[1].color[3]);
  EXPECT_EQ(0.4f, text[2].texcoord[1]);

  // A run that does not fit is dropped whole.
  const f32 many[12] = {};
  FontRenderer::RenderDraw(&font, many, many, nullptr, 6);
  EXPECT_EQ(3u, font.batches[1].numTextVertices);
  // Past the last batch nothing is written.
  font.currentBatch = 8;
  FontRenderer::RenderDraw(&font, positions, texcoords, colors, 2);
  for (const FontBatch& b : font.batches) EXPECT_EQ(&b == &font.batches[1] ? 3u : 0u, b.numTextVertices);
  // A batch without a text array takes nothing.
  font.currentBatch = 0;
  FontRenderer::RenderDraw(&font, positions, texcoords, colors, 2);
  EXPECT_EQ(0u, font.batches[0].numTextVertices);
}

TEST_F(RenderingFontTest, ResetEmptiesTheBatchesAndPendingChanges) {
  std::vector<OverlayVertex> v = Quad(4, 0);
  std::vector<u8> atlas(16);
  i32 rect[4] = {0, 0, 2, 2};
  // Each field gets a non-zero value, so one that Reset forgets shows up in the checks below.
  font.batches[3] = FontBatch{TextureHandle(5), v.data(), v.data(), 4, 4, 4, 4, 1, 2};
  font.currentBatch = 3;
  font.color[1] = 1.0f;
  FontRenderer::RenderUpdate(&font, rect, atlas.data());
  font.Reset();
  for (const FontBatch& b : font.batches) {
    EXPECT_FALSE(b.overlayTexture);
    EXPECT_EQ(nullptr, b.overlayVertices);
    EXPECT_EQ(nullptr, b.textVertices);
    EXPECT_EQ(0u, b.numOverlayVertices + b.numTextVertices + b.overlayCapacity + b.textCapacity +
                      b.overlayFirstVertex + b.textFirstVertex);
  }
  EXPECT_EQ(nullptr, font.atlasData);
  for (i32 d : font.dirtyRect) EXPECT_EQ(0, d);
  // The current batch and colour are drawing state, not frame contents, and survive a Reset.
  EXPECT_EQ(3u, font.currentBatch);
  EXPECT_EQ(1.0f, font.color[1]);
}

TEST_F(RenderingFontTest, RunningOutOfFrameMemoryFailsTheRender) {
  std::vector<OverlayVertex> v = Quad(6, 0);
  font.batches[0].overlayVertices = v.data();
  font.batches[0].numOverlayVertices = 6;
  MemoryAllocator& frame = FrameAllocator();
  // Marks the frame allocator as full, so the next allocation from it has no room.
  frame.offset = frame.capacity;
  EXPECT_EQ(-1, Render());
}

// Glyph atlas: callbacks at creation and deletion, fonts refused before they are parsed.
struct AtlasLog {
  i32 createdWidth = 0, createdHeight = 0;
  int deletes = 0;
  // What the create callback returns; 0 makes CreateGlyphAtlas give up and return null.
  i32 createResult = 1;
};

// The callbacks are captureless lambdas, as plain function pointers require, and reach the log
// through userPtr. The log must therefore outlive the atlas, whose deletion writes to it.
GlyphAtlas* NewAtlas(AtlasLog* log) {
  GlyphAtlasParams p;
  p.width = 512;
  p.height = 256;
  p.flags = kGlyphAtlasZeroTopLeft;
  p.userPtr = log;
  p.renderCreate = [](void* u, i32 w, i32 h) {
    AtlasLog* l = static_cast<AtlasLog*>(u);
    l->createdWidth = w;
    l->createdHeight = h;
    return l->createResult;
  };
  p.renderDelete = [](void* u) { ++static_cast<AtlasLog*>(u)->deletes; };
  return CreateGlyphAtlas(p);
}

// GlyphAtlasAddFont takes over the returned array, for a refused font as well as an accepted one,
// so callers here do not delete it.
u8* HeapCopy(const std::vector<u8>& bytes) {
  u8* data = new u8[bytes.size()];
  std::memcpy(data, bytes.data(), bytes.size());
  return data;
}

TEST(GlyphAtlasTest, CreationAndDeletionCallTheirCallbacks) {
  AtlasLog log;
  GlyphAtlas* atlas = NewAtlas(&log);
  ASSERT_NE(nullptr, atlas);
  EXPECT_EQ(512, log.createdWidth);
  EXPECT_EQ(256, log.createdHeight);
  const std::vector<u8> font = BuildTestFont();
  EXPECT_EQ(0, GlyphAtlasAddFont(atlas, "A", HeapCopy(font), font.size()));
  const std::string longName(80, 'n');
  EXPECT_EQ(1, GlyphAtlasAddFont(atlas, longName.c_str(), HeapCopy(font), font.size()));
  // Names are kept to 63 characters, so the 80-character name is found by its first 63.
  EXPECT_EQ(1, GlyphAtlasFindFont(atlas, std::string(63, 'n').c_str()));
  EXPECT_EQ(-1, GlyphAtlasFindFont(atlas, "B"));
  DeleteGlyphAtlas(atlas);  // frees both fonts' memory (the leak checker would tell)
  EXPECT_EQ(1, log.deletes);

  log.createResult = 0;
  EXPECT_EQ(nullptr, NewAtlas(&log));
  GlyphAtlasParams none;
  EXPECT_EQ(nullptr, CreateGlyphAtlas(none));
}

// Every cut of the file and every broken table is refused; the memory is exact-sized on the
// heap, so a read past it stops the sanitizer build.
TEST(GlyphAtlasTest, BadFontFilesAreRefused) {
  AtlasLog log;
  GlyphAtlas* atlas = NewAtlas(&log);
  ASSERT_NE(nullptr, atlas);
  const std::vector<u8> good = BuildTestFont();
  // Cuts into the last table (the padding after it is not part of the font).
  u64 end = 0;
  // Walks the table directory: the big-endian table count is at byte 4, and 16-byte records follow
  // a 12-byte header, with offset at +8 and length at +12. The largest offset + length is where
  // the font's real data ends.
  for (u32 i = 0; i < static_cast<u32>(good[4] << 8 | good[5]); ++i) {
    const u32 rec = 12 + 16 * i;
    const u64 off = u64{good[rec + 8]} << 24 | good[rec + 9] << 16 | good[rec + 10] << 8 | good[rec + 11];
    const u64 len = u64{good[rec + 12]} << 24 | good[rec + 13] << 16 | good[rec + 14] << 8 | good[rec + 15];
    end = std::max(end, off + len);
  }
  for (u64 size = 1; size < end; ++size) {
    SCOPED_TRACE(size);
    const std::vector<u8> cut(good.begin(), good.begin() + size);
    EXPECT_EQ(-1, GlyphAtlasAddFont(atlas, "cut", HeapCopy(cut), cut.size()));
  }

  for (const MalformedFile& c : MalformedFonts()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(-1, GlyphAtlasAddFont(atlas, "bad", HeapCopy(c.bytes), c.bytes.size()));
  }
  EXPECT_EQ(-1, GlyphAtlasFindFont(atlas, "bad"));
  // Index 0 shows that none of the refused fonts used up a slot.
  EXPECT_EQ(0, GlyphAtlasAddFont(atlas, "good", HeapCopy(good), good.size()));
  DeleteGlyphAtlas(atlas);
}

// Reads four big-endian bytes without a bounds check, so at + 3 must lie inside the vector.
// Widening to u32 before the shift keeps a top byte of 0x80 or more from overflowing a signed int.
u32 GetBe32(const std::vector<u8>& b, u32 at) {
  return u32{b[at]} << 24 | u32{b[at + 1]} << 16 | u32{b[at + 2]} << 8 | b[at + 3];
}

// The font with table `tag` moved behind every other one and given `length` bytes (its own, then
// zeros): the file ends exactly where that table ends.
std::vector<u8> WithTableLast(std::vector<u8> font, const char* tag, u32 length) {
  // Appending leaves earlier bytes where they are, so this record position and the other tables'
  // offsets stay valid. The table's old bytes remain in place, unused.
  const u32 rec = FontTableRecord(font, tag);
  const u32 offset = GetBe32(font, rec + 8);
  const u32 oldLength = GetBe32(font, rec + 12);
  // Copied out first, because inserting a vector's own range into itself is not allowed and growth
  // could move the bytes.
  std::vector<u8> table(font.begin() + offset, font.begin() + offset + std::min(oldLength, length));
  table.resize(length, 0);
  const u32 newOffset = static_cast<u32>(font.size());
  font.insert(font.end(), table.begin(), table.end());
  // Only offset and length are rewritten; the record's checksum field keeps its old value.
  PutBe32(font, rec + 8, newOffset);
  PutBe32(font, rec + 12, length);
  return font;
}

// Each table bound at exactly its limit and one byte past it. The table in question ends the
// file, which ends at a no-access page: a check that lets one byte too many through reads it.
TEST(GlyphAtlasTest, TableBoundsHoldAtTheirLimits) {
  const std::vector<u8> good = BuildTestFont();
  struct Case {
    const char* name;
    // The cmap cases rest on a 4-byte header with the record count at +2, then 8-byte records
    // whose subtable offset is at +8 of the table for the first one. One record needs 4 + 8 = 12
    // bytes. A subtable needs at least its 2-byte format: in 36 bytes, offset 34 fits (34 + 2 =
    // 36) and 35 does not.
    const char* tag;  // the table moved to the end
    u32 length;
    void (*edit)(std::vector<u8>& font, u32 table);  // table: its offset
    i32 expected;
  };
  const auto none = [](std::vector<u8>&, u32) {};
  const Case cases[] = {
      {"last table ends at the end", "maxp", 6, none, 0},
      {"last table one byte past the end", "maxp", 6,
       [](std::vector<u8>& f, u32) { PutBe32(f, FontTableRecord(f, "maxp") + 12, 7); }, -1},
      {"head of 54 bytes", "head", 54, none, 0},
      {"head of 53 bytes", "head", 53, none, -1},
      {"hhea of 36 bytes", "hhea", 36, none, 0},
      {"hhea of 35 bytes", "hhea", 35, none, -1},
      {"maxp of 6 bytes", "maxp", 6, none, 0},
      {"maxp of 5 bytes", "maxp", 5, none, -1},
      {"cmap of 4 bytes and no encodings", "cmap", 4,
       [](std::vector<u8>& f, u32 t) { PutBe16(f, t + 2, 0); }, 0},
      {"cmap of 3 bytes", "cmap", 3, none, -1},
      // One encoding record ends the table; its subtable offset points at the record's own end.
      {"cmap records fill the table", "cmap", 12,
       [](std::vector<u8>& f, u32 t) { PutBe32(f, t + 8, 10); }, 0},
      {"cmap records one byte past the table", "cmap", 11, none, -1},
      {"cmap subtable at the last two bytes", "cmap", 36,
       [](std::vector<u8>& f, u32 t) { PutBe32(f, t + 8, 34); }, 0},
      {"cmap subtable at the last byte", "cmap", 36,
       [](std::vector<u8>& f, u32 t) { PutBe32(f, t + 8, 35); }, -1},
      {"cmap subtable at the end", "cmap", 36,
       [](std::vector<u8>& f, u32 t) { PutBe32(f, t + 8, 36); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> font = WithTableLast(good, c.tag, c.length);
    // The table's offset is read after the move, so the edit changes the copy at the end of the
    // file and not the stale one.
    c.edit(font, GetBe32(font, FontTableRecord(font, c.tag) + 8));
    const GuardedBytes bytes(font);
    EXPECT_EQ(c.expected, CheckTrueTypeFile(bytes.data(), bytes.size()));
  }
  // The table directory: every cut through it is refused, and so is a directory of n records
  // in a file that ends one byte before the last of them does.
  const u32 numTables = static_cast<u32>(good[4] << 8 | good[5]);
  // Starts at 0, so the empty file is covered too.
  for (u32 size = 0; size < 12 + 16 * numTables; ++size) {
    SCOPED_TRACE(size);
    const GuardedBytes cut(std::vector<u8>(good.begin(), good.begin() + size));
    EXPECT_EQ(-1, CheckTrueTypeFile(cut.data(), cut.size()));
  }
  for (u32 n = 1; n <= numTables; ++n) {
    SCOPED_TRACE(testing::Message() << n << " records");
    // For n = 1 this keeps 12 + 16 - 1 = 27 bytes. Patching the count to n makes the last record
    // the one that falls short, whichever n is tried.
    std::vector<u8> font(good.begin(), good.begin() + 12 + 16 * n - 1);
    PutBe16(font, 4, n);
    const GuardedBytes cut(font);
    EXPECT_EQ(-1, CheckTrueTypeFile(cut.data(), cut.size()));
  }
}

TEST(GlyphAtlasTest, FontPathsOf260UnitsAreRefused) {
  // "assets/" is 7 characters, and 7 + 253 = 260.
  const std::string longPath = "assets/" + std::string(253, 'x');
  EXPECT_EQ(260u, longPath.size());
  EXPECT_EQ(nullptr, OpenFontFile(longPath.c_str(), "rb"));
  // The byte 0xff cannot occur in valid UTF-8, so this path has no proper conversion to wide
  // characters.
  EXPECT_EQ(nullptr, OpenFontFile("assets/\xff.ttf", "rb"));
}

}  // namespace
}  // namespace orvo::test
