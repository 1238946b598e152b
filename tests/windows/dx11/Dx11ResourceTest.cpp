// Buffer, texture and sampler commands on real Direct3D, checked through the objects' own
// descriptions and through read-back of their contents.

#include <cfloat>
#include <cstring>
#include <vector>

#include "support/Dx11Fixture.h"

namespace orvo::test {
namespace {

using Dx11ResourceTest = Dx11Test;
using Dx11ResourceDeathTest = Dx11Test;

D3D11_BUFFER_DESC BufferDesc(ID3D11Buffer* b) {
  D3D11_BUFFER_DESC d;
  b->GetDesc(&d);
  return d;
}

// Entries keep the base resource interface, so the 2-D one has to be asked for; that adds a
// reference, given back here. For a resource that is no 2-D texture the result stays all zero, and
// a comparison fails instead of reading garbage. The argument must not be null.
D3D11_TEXTURE2D_DESC Texture2DDesc(ID3D11Resource* r) {
  D3D11_TEXTURE2D_DESC d = {};
  ID3D11Texture2D* t = nullptr;
  if (SUCCEEDED(r->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&t)))) {
    t->GetDesc(&d);
    t->Release();
  }
  return d;
}

// 48 bytes round up to 256, and the new size must appear in three places: the caller's parameters,
// the entry and the Direct3D buffer. Later range checks on updates go by the size in the entry.
TEST_F(Dx11ResourceTest, ConstantBufferSizeIsRoundedUpTo256AndWrittenBack) {
  BufferParams p{};
  p.handle = BufferHandle(3);
  p.bindingFlags = kBindingConstantBuffer;
  p.size = 48;
  p.dynamic = 1;
  p.lifetime = kResourceLifetimeLevel;
  ASSERT_EQ(0, Run(kCommandCreateBuffer, &p));
  EXPECT_EQ(256u, p.size);
  const BufferEntry& e = r->buffers[3];
  ASSERT_NE(nullptr, e.buf);
  EXPECT_EQ(256u, e.size);
  EXPECT_EQ(kBindingConstantBuffer, e.bindingFlags);
  EXPECT_EQ(1u, e.dynamic);
  EXPECT_EQ(kResourceLifetimeLevel, e.lifetime);
  // Constant buffers are bound directly, without a view.
  EXPECT_EQ(nullptr, e.srv);
  const D3D11_BUFFER_DESC d = BufferDesc(e.buf);
  EXPECT_EQ(256u, d.ByteWidth);
  EXPECT_EQ(static_cast<UINT>(D3D11_BIND_CONSTANT_BUFFER), d.BindFlags);
  // Dynamic usage with CPU write access is what allows the buffer to be mapped for writing.
  EXPECT_EQ(D3D11_USAGE_DYNAMIC, d.Usage);
  EXPECT_EQ(static_cast<UINT>(D3D11_CPU_ACCESS_WRITE), d.CPUAccessFlags);
}

// Constant use cannot be combined with another buffer binding in Direct3D, so the other binding
// wins and the constant bit is dropped. The entry records the reduced flags, not the requested
// ones.
TEST_F(Dx11ResourceTest, BindingRulesDropConstantAndTargetBitsFromOtherBuffers) {
  // Vertex + constant (+ render target and depth stencil, which buffers ignore): a vertex buffer.
  ASSERT_EQ(0, CreateBuffer(1, kBindingVertexBuffer | kBindingConstantBuffer |
                                   kBindingRenderTarget | kBindingDepthStencil,
                            100, 20, nullptr));
  EXPECT_EQ(kBindingVertexBuffer, r->buffers[1].bindingFlags);
  EXPECT_EQ(100u, r->buffers[1].size);  // not rounded: no longer a constant buffer
  EXPECT_EQ(static_cast<UINT>(D3D11_BIND_VERTEX_BUFFER), BufferDesc(r->buffers[1].buf).BindFlags);

  // Shader resource + constant: a structured buffer with a view of size / stride elements.
  ASSERT_EQ(0, CreateBuffer(2, kBindingShaderResource | kBindingConstantBuffer, 200, 20, nullptr));
  const BufferEntry& s = r->buffers[2];
  EXPECT_EQ(kBindingShaderResource, s.bindingFlags);
  ASSERT_NE(nullptr, s.srv);
  // No unordered-access bit was asked for, so that view must be absent.
  EXPECT_EQ(nullptr, s.uav);
  D3D11_SHADER_RESOURCE_VIEW_DESC sd;
  s.srv->GetDesc(&sd);
  EXPECT_EQ(D3D11_SRV_DIMENSION_BUFFER, sd.ViewDimension);
  // A view of a structured buffer has no format of its own: the element layout comes from the
  // stride. The count is 200 / 20 = 10 elements.
  EXPECT_EQ(DXGI_FORMAT_UNKNOWN, sd.Format);
  EXPECT_EQ(10u, sd.Buffer.NumElements);
  const D3D11_BUFFER_DESC d = BufferDesc(s.buf);
  EXPECT_EQ(static_cast<UINT>(D3D11_RESOURCE_MISC_BUFFER_STRUCTURED), d.MiscFlags);
  EXPECT_EQ(20u, d.StructureByteStride);

  // Unordered access too gets its view.
  ASSERT_EQ(0, CreateBuffer(4, kBindingUnorderedAccess | kBindingShaderResource, 400, 20, nullptr));
  ASSERT_NE(nullptr, r->buffers[4].uav);
  D3D11_UNORDERED_ACCESS_VIEW_DESC ud;
  r->buffers[4].uav->GetDesc(&ud);
  // 400 / 20 = 20 elements; that this equals the stride is a coincidence of the numbers.
  EXPECT_EQ(20u, ud.Buffer.NumElements);
}

// The stride must be greater than four floats, so 16 is the largest refused value. 160 divides
// evenly by 16, which leaves the stride as the one thing to object to. The expected text is a
// regular expression, hence the escaped bars, brackets and star.
TEST_F(Dx11ResourceDeathTest, StructuredBufferOfStride16Asserts) {
  EXPECT_EXIT(CreateBuffer(1, kBindingShaderResource, 160, 16, nullptr),
              ::testing::ExitedWithCode(kAssertExitCode),
              "Assertion failed: !isStructuredBuffer \\|\\| \\(params->stride > sizeof\\(float\\) "
              "\\* 4\\), file .*RendererDX11");
}

// An entry has to be destroyed before its id is used again, or the old object would be overwritten
// while still alive. Id 1024 is the first one past the buffer table.
TEST_F(Dx11ResourceDeathTest, CreatingIntoALiveEntryAndOutOfTableIdsAssert) {
  ASSERT_EQ(0, CreateBuffer(1, kBindingVertexBuffer, 64, 16, nullptr));
  EXPECT_EXIT(CreateBuffer(1, kBindingVertexBuffer, 64, 16, nullptr),
              ::testing::ExitedWithCode(kAssertExitCode), "nullptr == buffers\\[id\\].buf");
  EXPECT_EXIT(CreateBuffer(1024, kBindingVertexBuffer, 64, 16, nullptr),
              ::testing::ExitedWithCode(kAssertExitCode), "id < kMaxBuffers");
  // The back buffer has an entry in the texture array, but its id is outside the range that
  // commands may destroy.
  TextureHandle backBuffer(kBackBufferTextureId);
  EXPECT_EXIT(Run(kCommandDestroyTexture, &backBuffer), ::testing::ExitedWithCode(kAssertExitCode),
              "true == \\*handle && handle->id < kMaxTextures");
}

// Bytes 64 to 127 are overwritten in a buffer of zeros, so a wrong offset or a size too large
// shows up as a changed byte on either side.
TEST_F(Dx11ResourceTest, UpdateBufferWritesExactlyTheGivenBytes) {
  std::vector<u8> zeros(256, 0);
  ASSERT_EQ(0, CreateBuffer(1, kBindingVertexBuffer, 256, 16, zeros.data()));
  std::vector<u8> bytes(64, 0xab);
  UpdateBufferParams u{};
  u.handle = BufferHandle(1);
  u.offset = 64;
  u.size = 64;
  u.data = bytes.data();
  ASSERT_EQ(0, Run(kCommandUpdateBuffer, &u));
  const std::vector<u8> back = ReadBuffer(r->buffers[1].buf);
  ASSERT_EQ(256u, back.size());
  for (u32 i = 0; i < 256; ++i) EXPECT_EQ(i >= 64 && i < 128 ? 0xab : 0, back[i]) << i;

  // Whole update.
  std::vector<u8> all(256, 0x11);
  u.offset = 0;
  u.size = 256;
  u.data = all.data();
  ASSERT_EQ(0, Run(kCommandUpdateBuffer, &u));
  EXPECT_EQ(all, ReadBuffer(r->buffers[1].buf));
}

TEST_F(Dx11ResourceTest, PartialConstantBufferUpdatesFromOffsetZero) {
  // Dynamic: 48 bytes into a buffer rounded to 256 land at offset 0.
  ASSERT_EQ(0, CreateBuffer(1, kBindingConstantBuffer, 48, 0, nullptr, true));
  f32 values[12];
  for (int i = 0; i < 12; ++i) values[i] = static_cast<f32>(i + 1);
  UpdateBufferParams u{};
  u.handle = BufferHandle(1);
  u.size = 48;
  u.data = values;
  ASSERT_EQ(0, Run(kCommandUpdateBuffer, &u));
  std::vector<u8> back = ReadBuffer(r->buffers[1].buf);
  ASSERT_EQ(256u, back.size());
  EXPECT_EQ(0, std::memcmp(back.data(), values, 48));

  // Default usage: a partial update from offset 0 keeps the rest.
  std::vector<u8> initial(256, 0x22);
  // Direct3D 11.0 on its own takes only whole updates of a default-usage constant buffer. Filling
  // this one with 0x22 beforehand makes it visible whether bytes 16 to 255 survive a partial one.
  ASSERT_EQ(0, CreateBuffer(2, kBindingConstantBuffer, 256, 0, initial.data()));
  u.handle = BufferHandle(2);
  // u.data still points at values, so the 16 bytes are the floats 1 to 4.
  u.size = 16;
  ASSERT_EQ(0, Run(kCommandUpdateBuffer, &u));
  back = ReadBuffer(r->buffers[2].buf);
  EXPECT_EQ(0, std::memcmp(back.data(), values, 16));
  for (u32 i = 16; i < 256; ++i) EXPECT_EQ(0x22, back[i]) << i;
}

TEST_F(Dx11ResourceDeathTest, BufferUpdatesOutOfRangeOrIntoDefaultConstantBuffersAssert) {
  ASSERT_EQ(0, CreateBuffer(1, kBindingConstantBuffer, 256, 0, nullptr));
  u8 bytes[512] = {};
  UpdateBufferParams u{};
  u.handle = BufferHandle(1);
  u.data = bytes;
  // Bytes 16 to 31 lie well inside the buffer, so it is the nonzero offset itself that is refused
  // for a constant buffer of default usage.
  u.offset = 16;
  u.size = 16;
  EXPECT_EXIT(Run(kCommandUpdateBuffer, &u), ::testing::ExitedWithCode(kAssertExitCode),
              "params->offset == 0");
  u.offset = 0;
  // One byte more than the 256 in the entry, the smallest size that overruns.
  u.size = 257;
  EXPECT_EXIT(Run(kCommandUpdateBuffer, &u), ::testing::ExitedWithCode(kAssertExitCode),
              "params->offset \\+ params->size <= buffers\\[id\\].size");
  // 0xffffff00 + 0x100 is 0x100000000, which leaves 0 in 32 bits. An end of 0 is not past 256, so
  // an end-of-range comparison alone would let this update through.
  u.offset = 0xffffff00u;  // offset + size wraps in 32 bits
  u.size = 0x100;
  EXPECT_EXIT(Run(kCommandUpdateBuffer, &u), ::testing::ExitedWithCode(kAssertExitCode),
              "params->size > 0");
}

TEST_F(Dx11ResourceTest, UpdateTextureWholeAndBoxed) {
  ASSERT_EQ(0, CreateTarget(1, 4, 4, kBindingShaderResource));
  u32 texels[16];
  // The index in the low bits makes all sixteen texels different, so a swapped row or column
  // cannot go unnoticed.
  for (u32 i = 0; i < 16; ++i) texels[i] = 0xff000000u | i;
  UpdateTextureParams u{};
  // The box stays all zero here, which means the whole texture.
  u.handle = TextureHandle(1);
  u.rowPitch = 16;
  u.depthPitch = 64;
  u.data = texels;
  ASSERT_EQ(0, Run(kCommandUpdateTexture, &u));
  std::vector<u32> back = ReadTexture(r->textures[1].tex);
  ASSERT_EQ(16u, back.size());
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(texels[i], back[i]);

  const u32 patch[4] = {0xaaaaaaaa, 0xbbbbbbbb, 0xcccccccc, 0xdddddddd};
  u.box = {1, 2, 0, 3, 4, 1};  // x 1..2, y 2..3
  // The pitches describe the source patch, not the texture: 2 texels of 4 bytes make a row of 8,
  // and 2 rows make 16. The box ends are exclusive, so right 3 and bottom 4 give a 2 x 2 area.
  u.rowPitch = 8;
  u.depthPitch = 16;
  u.data = patch;
  ASSERT_EQ(0, Run(kCommandUpdateTexture, &u));
  back = ReadTexture(r->textures[1].tex);
  for (u32 y = 0; y < 4; ++y) {
    for (u32 x = 0; x < 4; ++x) {
      const bool inBox = x >= 1 && x < 3 && y >= 2 && y < 4;
      // Texel (2, 3) maps to patch[(3 - 2) * 2 + (2 - 1)] = patch[3], which is 0xdddddddd. Texels
      // outside the box must keep the values of the first update.
      EXPECT_EQ(inBox ? patch[(y - 2) * 2 + (x - 1)] : texels[y * 4 + x], back[y * 4 + x]) << x << "," << y;
    }
  }
}

// The source pitch says how far apart the source rows are, not how much of them to copy. Copying
// 4096 bytes per row would run past the end of a mapped row that needs 16.
TEST_F(Dx11ResourceTest, DynamicTextureUpdateNeverWritesPastAMappedRow) {
  TextureParams p{};
  p.handle = TextureHandle(2);
  p.flags = kTextureFlagDynamic;
  p.format = kPixelFormatR8G8B8A8Unorm;
  p.arraySize = 1;
  p.bindingFlags = kBindingShaderResource;
  p.width = 4;
  p.height = 4;
  ASSERT_EQ(0, Run(kCommandCreateTexture, &p));
  EXPECT_EQ(kTextureFlagDynamic, r->textures[2].flags);
  // Source rows of 4096 bytes: far wider than any mapped row of a 4-texel texture.
  std::vector<u32> source(1024 * 4, 0);
  // Row and column are part of the value, so reading with the wrong source pitch would bring in
  // texels of another row.
  for (u32 y = 0; y < 4; ++y)
    for (u32 x = 0; x < 1024; ++x) source[y * 1024 + x] = 0xff000000u | (y << 8) | x;
  UpdateTextureParams u{};
  u.handle = TextureHandle(2);
  u.rowPitch = 4096;
  u.depthPitch = 4096 * 4;
  u.data = source.data();
  ASSERT_EQ(0, Run(kCommandUpdateTexture, &u));
  const std::vector<u32> back = ReadTexture(r->textures[2].tex);
  ASSERT_EQ(16u, back.size());
  // The first four texels of each source row are expected, found by stepping 1024 texels from row
  // to row.
  for (u32 y = 0; y < 4; ++y)
    for (u32 x = 0; x < 4; ++x) EXPECT_EQ(0xff000000u | (y << 8) | x, back[y * 4 + x]);
}

// A dynamic block-compressed texture is mapped as rows of 4x4 blocks: a whole update copies
// those rows only, so the source holds them and nothing more (here it ends at an inaccessible
// page, so one row too many fails the test).
TEST_F(Dx11ResourceTest, DynamicCompressedTextureUpdateCopiesBlockRows) {
  // 148 bytes of headers, 128 for a plain DDS file plus 20 for the extended part, and then 32
  // bytes for four blocks. The block data stays zero so the update can be told from it.
  std::vector<u8> image(148 + 32, 0);
  // Writes a 32-bit value at a byte offset; memcpy avoids any demand on alignment.
  auto put = [&](u32 off, u32 v) { std::memcpy(image.data() + off, &v, 4); };
  put(0, 0x20534444u);
  put(4, 124);
  put(8, 0x1007);
  put(12, 8);
  put(16, 8);
  put(76, 32);
  put(80, 0x4);
  put(84, 0x30315844);  // "DX10"
  put(128, 71);          // BC1_UNORM: 2 x 2 blocks of 8 bytes
  put(132, 3);
  put(140, 1);
  TextureParams p{};
  p.handle = TextureHandle(1);
  p.flags = kTextureFlagFileImage | kTextureFlagDynamic;
  p.bindingFlags = kBindingShaderResource;
  // For a file image, width carries the size of the image in bytes. The real dimensions come from
  // the file's header.
  p.width = static_cast<u32>(image.size());
  p.data = image.data();
  ASSERT_EQ(0, Run(kCommandCreateTexture, &p));
  ASSERT_EQ(kTextureFlagDynamic, r->textures[1].flags & kTextureFlagDynamic);
  // The recorded height is 8 texels although the data has 2 rows of blocks. A copy that went by
  // this height would read 8 rows and run into the inaccessible page.
  ASSERT_EQ(8u, r->textures[1].height);

  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const SIZE_T page = si.dwPageSize;
  u8* block = static_cast<u8*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT,
                                            PAGE_READWRITE));
  ASSERT_NE(nullptr, block);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(block + page, page, PAGE_NOACCESS, &old));
  // The 32 source bytes end exactly where the second page begins, so reading a single byte further
  // raises an access violation.
  u8* source = block + page - 32;
  // Values 1 to 32 differ from one another and from the zeros the texture was created with.
  for (u32 i = 0; i < 32; ++i) source[i] = static_cast<u8>(i + 1);
  UpdateTextureParams u{};
  u.handle = TextureHandle(1);
  // Pitches count rows of blocks: 2 blocks of 8 bytes give 16, and 2 such rows give 32.
  u.rowPitch = 16;
  u.depthPitch = 32;
  u.data = source;
  EXPECT_EQ(0, Run(kCommandUpdateTexture, &u));

  // Starts from the texture's own description because CopyResource needs matching dimensions and
  // format. A staging texture may have no bind flags, and CPU read access is what lets it be
  // mapped for reading.
  D3D11_TEXTURE2D_DESC desc = Texture2DDesc(r->textures[1].tex);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  ASSERT_TRUE(SUCCEEDED(r->device->CreateTexture2D(&desc, nullptr, &staging)));
  r->context->CopyResource(staging, r->textures[1].tex);
  D3D11_MAPPED_SUBRESOURCE m;
  ASSERT_TRUE(SUCCEEDED(r->context->Map(staging, 0, D3D11_MAP_READ, 0, &m)));
  // Mapped rows are RowPitch bytes apart, which may be more than the 16 in use, so the rows are
  // compared one at a time.
  for (u32 row = 0; row < 2; ++row)
    EXPECT_EQ(0, std::memcmp(static_cast<const u8*>(m.pData) + row * m.RowPitch, source + row * 16,
                             16))
        << row;
  r->context->Unmap(staging, 0);
  staging->Release();
  // MEM_RELEASE requires a size of 0 and gives back the whole reservation, the protected page
  // included.
  VirtualFree(block, 0, MEM_RELEASE);
}

// A depth format cannot be read by a shader directly. The resource is therefore typeless, and its
// two views give the same bits a type: one readable for the depth part, one for depth and stencil
// output.
TEST_F(Dx11ResourceTest, DepthFormatWithShaderResourceBindingUsesTypelessResource) {
  TextureParams p{};
  p.handle = TextureHandle(5);
  p.format = kPixelFormatD24UnormS8Uint;
  p.arraySize = 1;
  p.bindingFlags = kBindingShaderResource | kBindingDepthStencil;
  p.width = 64;
  p.height = 32;
  ASSERT_EQ(0, Run(kCommandCreateTexture, &p));
  const TextureEntry& e = r->textures[5];
  EXPECT_EQ(DXGI_FORMAT_R24G8_TYPELESS, Texture2DDesc(e.tex).Format);
  D3D11_SHADER_RESOURCE_VIEW_DESC sd;
  e.srv->GetDesc(&sd);
  EXPECT_EQ(DXGI_FORMAT_R24_UNORM_X8_TYPELESS, sd.Format);
  EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE2D, sd.ViewDimension);
  D3D11_DEPTH_STENCIL_VIEW_DESC dd;
  e.dsv->GetDesc(&dd);
  EXPECT_EQ(DXGI_FORMAT_D24_UNORM_S8_UINT, dd.Format);
  EXPECT_EQ(D3D11_DSV_DIMENSION_TEXTURE2D, dd.ViewDimension);
  EXPECT_EQ(64u, e.width);
  EXPECT_EQ(32u, e.height);
  EXPECT_EQ(0u, e.depth);
  // The entry keeps the format that was requested, not the typeless one of the resource, so a
  // later slice view can derive its own format from it.
  EXPECT_EQ(kPixelFormatD24UnormS8Uint, e.format);
  EXPECT_EQ(0x48, e.bindingFlags);
}

// First the views over all eight slices, then views of single slices that share the resource, then
// the requests that have to be refused.
TEST_F(Dx11ResourceTest, DepthArrayAndItsSliceViews) {
  TextureParams p{};
  p.handle = TextureHandle(6);
  p.format = kPixelFormatD24UnormS8Uint;
  p.arraySize = 8;
  p.bindingFlags = kBindingShaderResource | kBindingDepthStencil;
  p.width = p.height = 64;
  ASSERT_EQ(0, Run(kCommandCreateTexture, &p));
  const TextureEntry& a = r->textures[6];
  EXPECT_EQ(8u, a.arraySize);
  D3D11_SHADER_RESOURCE_VIEW_DESC sd;
  a.srv->GetDesc(&sd);
  EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE2DARRAY, sd.ViewDimension);
  EXPECT_EQ(8u, sd.Texture2DArray.ArraySize);
  D3D11_DEPTH_STENCIL_VIEW_DESC dd;
  a.dsv->GetDesc(&dd);
  EXPECT_EQ(D3D11_DSV_DIMENSION_TEXTURE2DARRAY, dd.ViewDimension);
  EXPECT_EQ(8u, dd.Texture2DArray.ArraySize);

  // Slice 3, format 0: the source's format, turned into the depth view format.
  TextureParams s{};
  s.handle = TextureHandle(7);
  s.flags = kTextureFlagArraySlice;
  s.arraySize = 1;
  s.bindingFlags = kBindingDepthStencil;
  // A slice request gives the size fields another meaning: width holds the source's packed handle,
  // height the first slice, and arraySize the number of slices.
  s.width = TextureHandle(6).Value();
  s.height = 3;
  ASSERT_EQ(0, Run(kCommandCreateTexture, &s));
  const TextureEntry& slice = r->textures[7];
  EXPECT_EQ(a.tex, slice.tex);  // the same resource, its own reference
  // Only the depth binding was asked for, so there is no view for reading.
  EXPECT_EQ(nullptr, slice.srv);
  slice.dsv->GetDesc(&dd);
  EXPECT_EQ(DXGI_FORMAT_D24_UNORM_S8_UINT, dd.Format);
  EXPECT_EQ(D3D11_DSV_DIMENSION_TEXTURE2DARRAY, dd.ViewDimension);
  EXPECT_EQ(3u, dd.Texture2DArray.FirstArraySlice);
  EXPECT_EQ(1u, dd.Texture2DArray.ArraySize);
  EXPECT_EQ(1u, slice.arraySize);
  // Taken from the source texture; the request's own width held a handle.
  EXPECT_EQ(64u, slice.width);

  // A slice view with shader-resource binding reads the depth bits.
  s.handle = TextureHandle(8);
  s.bindingFlags = kBindingShaderResource;
  s.height = 5;
  ASSERT_EQ(0, Run(kCommandCreateTexture, &s));
  r->textures[8].srv->GetDesc(&sd);
  EXPECT_EQ(DXGI_FORMAT_R24_UNORM_X8_TYPELESS, sd.Format);
  EXPECT_EQ(5u, sd.Texture2DArray.FirstArraySlice);

  // Destroying a slice view keeps the source alive.
  TextureHandle h7(7);
  // Releases the slice entry's view and its own reference. The description of texture 6 can still
  // be read afterwards because the source entry holds another.
  ASSERT_EQ(0, Run(kCommandDestroyTexture, &h7));
  EXPECT_EQ(nullptr, r->textures[7].tex);
  EXPECT_EQ(8u, Texture2DDesc(r->textures[6].tex).ArraySize);

  // Refused: invalid or empty source, single-slice source, more slices than the source has.
  TextureParams bad = s;
  bad.handle = TextureHandle(9);
  bad.width = TextureHandle().Value();
  EXPECT_EQ(-1, Run(kCommandCreateTexture, &bad));
  bad.width = TextureHandle(100).Value();
  EXPECT_EQ(-1, Run(kCommandCreateTexture, &bad));
  // A plain texture with a single slice, so the entry is alive but there is no array to take a
  // slice from.
  ASSERT_EQ(0, CreateTarget(10, 8, 8));
  bad.width = TextureHandle(10).Value();
  EXPECT_EQ(-1, Run(kCommandCreateTexture, &bad));
  bad.width = TextureHandle(6).Value();
  // The count is one more than the source's 8 slices, which is wrong whatever the first slice is.
  bad.arraySize = 9;
  EXPECT_EQ(-1, Run(kCommandCreateTexture, &bad));
  TextureHandle h9(9);
  EXPECT_EQ(0, Run(kCommandDestroyTexture, &h9));  // whatever the failure left
  // A count of 4 is acceptable by itself; it is the sum with the first slice, 6 + 4 = 10, that
  // goes past 8.
  bad.arraySize = 4;
  bad.height = 6;  // slices 6..9 of 8: Direct3D refuses the view
  EXPECT_EQ(-1, Run(kCommandCreateTexture, &bad));
}

// A nonzero depth makes the texture a volume. The render-target request is then left out of the
// Direct3D object while the entry still records it, so the flags alone do not tell whether a view
// exists.
TEST_F(Dx11ResourceTest, VolumeTextureTakesNoRenderTargetView) {
  TextureParams p{};
  p.handle = TextureHandle(3);
  p.format = kPixelFormatR32G32B32A32Float;
  p.bindingFlags = kBindingShaderResource | kBindingRenderTarget | kBindingUnorderedAccess;
  p.width = 4;
  p.height = 5;
  p.depth = 6;
  ASSERT_EQ(0, Run(kCommandCreateTexture, &p));
  const TextureEntry& e = r->textures[3];
  EXPECT_EQ(nullptr, e.rtv);
  EXPECT_NE(nullptr, e.srv);
  EXPECT_NE(nullptr, e.uav);
  EXPECT_EQ(p.bindingFlags, e.bindingFlags);  // the render-target bit is kept
  EXPECT_EQ(4u, e.width);
  EXPECT_EQ(5u, e.height);
  EXPECT_EQ(6u, e.depth);
  // The request left arraySize at 0; the entry records 1.
  EXPECT_EQ(1u, e.arraySize);
  ID3D11Texture3D* t3 = nullptr;
  // The query adds a reference, which is released as soon as the description has been read.
  ASSERT_TRUE(SUCCEEDED(e.tex->QueryInterface(__uuidof(ID3D11Texture3D), reinterpret_cast<void**>(&t3))));
  D3D11_TEXTURE3D_DESC d;
  t3->GetDesc(&d);
  t3->Release();
  EXPECT_EQ(static_cast<UINT>(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS), d.BindFlags);

  // Drawing into it fails: it has no render-target view.
  ASSERT_EQ(0, CreateVertexShader(0, "mesh_vs"));
  ASSERT_EQ(0, CreatePixelShader(0, "color_ps"));
  ASSERT_EQ(0, CreatePipeline(0, 0, 0, 4, 5));
  const f32 red[4] = {1, 0, 0, 1};
  ASSERT_EQ(0, CreateTriangle(0, red));
  DrawParams draw = MakeDraw(0, 0, 3);
  // The entry still carries the render-target bit, so the draw has to fail because of the missing
  // view.
  EXPECT_EQ(-1, Run(kCommandDraw, &draw));
}

// Direct3D has no cube dimension for render targets, so the output view treats the six faces as
// array slices 0 to 5, while the view for reading is a true cube.
TEST_F(Dx11ResourceTest, CubeMapGetsOneRenderTargetViewOverSixFaces) {
  TextureParams p{};
  p.handle = TextureHandle(4);
  p.flags = kTextureFlagCubeMap;
  p.format = kPixelFormatR16G16B16A16Float;
  p.arraySize = 6;
  p.bindingFlags = kBindingShaderResource | kBindingRenderTarget;
  p.width = p.height = 16;
  ASSERT_EQ(0, Run(kCommandCreateTexture, &p));
  const TextureEntry& e = r->textures[4];
  EXPECT_EQ(kTextureFlagCubeMap, e.flags);
  EXPECT_EQ(6u, e.arraySize);
  D3D11_RENDER_TARGET_VIEW_DESC rd;
  e.rtv->GetDesc(&rd);
  EXPECT_EQ(D3D11_RTV_DIMENSION_TEXTURE2DARRAY, rd.ViewDimension);
  EXPECT_EQ(0u, rd.Texture2DArray.FirstArraySlice);
  EXPECT_EQ(6u, rd.Texture2DArray.ArraySize);
  EXPECT_EQ(DXGI_FORMAT_R16G16B16A16_FLOAT, rd.Format);
  D3D11_SHADER_RESOURCE_VIEW_DESC sd;
  e.srv->GetDesc(&sd);
  EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURECUBE, sd.ViewDimension);
  // Without this flag on the resource, a cube view for reading could not be created.
  EXPECT_EQ(static_cast<UINT>(D3D11_RESOURCE_MISC_TEXTURECUBE), Texture2DDesc(e.tex).MiscFlags);
}

// A legacy DDS image of an RGBA8 cube map, 4 x 4, one colour per face.
std::vector<u8> CubeDds(const u32 faceColors[6], u32 trim = 0) {
  // A face takes 4 * 4 * 4 = 64 bytes, so the image is 128 + 384 = 512 bytes.
  std::vector<u8> out(128 + 6 * 64, 0);
  auto put = [&](u32 off, u32 v) { std::memcpy(out.data() + off, &v, 4); };
  put(0, 0x20534444u);
  put(4, 124);
  put(8, 0x1007);
  put(12, 4);
  put(16, 4);
  put(28, 1);
  put(76, 32);
  put(80, 0x41);
  put(88, 32);
  put(92, 0xff);
  put(96, 0xff00);
  put(100, 0xff0000);
  put(104, 0xff000000);
  put(108, 0x1008);
  put(112, 0x200 | 0xfc00);
  for (u32 f = 0; f < 6; ++f)
    for (u32 i = 0; i < 16; ++i) put(128 + f * 64 + i * 4, faceColors[f]);
  out.resize(out.size() - trim);
  return out;
}

// The cube layout comes from the file, since the request sets no cube flag. The image is then
// checked twice, by reading back its faces and by sampling it in a shader.
TEST_F(Dx11ResourceTest, DdsCubeMapBecomesACubeTexture) {
  const u32 colors[6] = {0xff0000ff, 0xff00ff00, 0xffff0000, 0xff00ffff, 0xffff00ff, 0xffffff00};
  const std::vector<u8> image = CubeDds(colors);
  TextureParams p{};
  p.handle = TextureHandle(12);
  p.flags = kTextureFlagFileImage;
  p.bindingFlags = kBindingShaderResource | kBindingRenderTarget;
  p.width = static_cast<u32>(image.size());
  p.data = image.data();
  p.lifetime = kResourceLifetimeLevel;
  ASSERT_EQ(0, Run(kCommandCreateTexture, &p));
  const TextureEntry& e = r->textures[12];
  EXPECT_EQ(kTextureFlagCubeMap, e.flags);
  // The entry's format stays 0 for a texture loaded from a file.
  EXPECT_EQ(0, e.format);
  // The request also asked for a render target; a file image keeps just the binding for reading,
  // and no output view is made.
  EXPECT_EQ(kBindingShaderResource, e.bindingFlags);
  EXPECT_EQ(6u, e.arraySize);
  EXPECT_EQ(4u, e.width);
  EXPECT_EQ(4u, e.height);
  EXPECT_EQ(nullptr, e.rtv);
  D3D11_SHADER_RESOURCE_VIEW_DESC sd;
  e.srv->GetDesc(&sd);
  EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURECUBE, sd.ViewDimension);
  for (u32 f = 0; f < 6; ++f) {
    // With a single mip level the subresource index equals the face number.
    const std::vector<u32> face = ReadTexture(e.tex, f);
    ASSERT_EQ(16u, face.size());
    EXPECT_EQ(colors[f], face[5]) << f;
  }

  // Sampled by a shader: face +X.
  ASSERT_EQ(0, CreateVertexShader(0, "mesh_vs"));
  ASSERT_EQ(0, CreatePixelShader(0, "cube_ps"));
  ASSERT_EQ(0, CreatePipeline(0, 0, 0, 8, 8));
  ASSERT_EQ(0, CreateTarget(1, 8, 8));
  SamplerParams* s = nullptr;
  SamplerParams sp{};
  s = &sp;
  s->handle = SamplerHandle(0);
  ASSERT_EQ(0, Run(kCommandCreateSampler, s));
  const f32 white[4] = {1, 1, 1, 1};
  ASSERT_EQ(0, CreateTriangle(0, white));
  DrawParams d = MakeDraw(0, 0, 1);
  d.psTextures[0] = TextureHandle(12);
  d.psSamplers[0] = SamplerHandle(0);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  // Index 20 is row 2, column 4 of the 8 x 8 target. The colour's channels are 0 or 255, which
  // survive the trip through floats exactly, so an exact comparison is possible.
  EXPECT_EQ(colors[0], ReadTexture(r->textures[1].tex)[20]);
}

// The image itself is complete and its black texels do not matter; the binding is what trips the
// assertion.
TEST_F(Dx11ResourceDeathTest, FileImageWithoutShaderResourceBindingAsserts) {
  const u32 colors[6] = {};
  const std::vector<u8> image = CubeDds(colors);
  TextureParams p{};
  p.handle = TextureHandle(12);
  p.flags = kTextureFlagFileImage;
  p.bindingFlags = kBindingRenderTarget;
  p.width = static_cast<u32>(image.size());
  p.data = image.data();
  EXPECT_EXIT(Run(kCommandCreateTexture, &p), ::testing::ExitedWithCode(kAssertExitCode),
              "Assertion failed: bindingFlags & kBindingShaderResource, file .*RendererDX11");
}

TEST_F(Dx11ResourceTest, DdsMipChainsAndArraysLoad) {
  // A BC1 image of 8 x 8 with its 4 mips, written with the extended header as a 2-slice array.
  const u32 chain = 4 * 8 + 8 + 8 + 8;  // 2x2 blocks, then 1 block per level
  std::vector<u8> image(148 + 2 * chain, 0x55);
  auto put = [&](u32 off, u32 v) { std::memcpy(image.data() + off, &v, 4); };
  // Clears the filler from the headers, so fields that are not set below are zero and not 0x55.
  std::memset(image.data(), 0, 148);
  put(0, 0x20534444u);
  put(4, 124);
  put(8, 0x21007);
  put(12, 8);
  put(16, 8);
  put(28, 4);
  put(76, 32);
  put(80, 0x4);
  put(84, 0x30315844);  // "DX10"
  put(128, 71);          // BC1_UNORM
  put(132, 3);
  put(140, 2);
  TextureParams p{};
  p.handle = TextureHandle(2);
  p.flags = kTextureFlagFileImage;
  p.bindingFlags = kBindingShaderResource;
  p.width = static_cast<u32>(image.size());
  p.data = image.data();
  ASSERT_EQ(0, Run(kCommandCreateTexture, &p));
  const D3D11_TEXTURE2D_DESC d = Texture2DDesc(r->textures[2].tex);
  EXPECT_EQ(4u, d.MipLevels);
  EXPECT_EQ(2u, d.ArraySize);
  EXPECT_EQ(DXGI_FORMAT_BC1_UNORM, d.Format);
  // Neither the file-image flag nor a cube flag is recorded: the entry describes a plain array.
  EXPECT_EQ(0, r->textures[2].flags);
  D3D11_SHADER_RESOURCE_VIEW_DESC sd;
  r->textures[2].srv->GetDesc(&sd);
  EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE2DARRAY, sd.ViewDimension);
  EXPECT_EQ(4u, sd.Texture2DArray.MipLevels);

  // One byte short: refused, nothing left in the entry.
  p.handle = TextureHandle(3);
  // 259 bytes leave the last block of the second slice incomplete. The failures that follow reuse
  // id 3, which works because each leaves the entry empty.
  p.width = static_cast<u32>(image.size() - 1);
  EXPECT_EQ(-1, Run(kCommandCreateTexture, &p));
  EXPECT_EQ(nullptr, r->textures[3].tex);
  EXPECT_EQ(nullptr, r->textures[3].srv);
  // A volume image is no 2-D texture.
  std::vector<u8> volume(148 + 4 * 4 * 4 * 4, 0);
  std::memcpy(volume.data(), image.data(), 148);
  std::memcpy(volume.data() + 12, "\x04\0\0\0\x04\0\0\0", 8);
  std::memcpy(volume.data() + 24, "\x04\0\0\0\x01\0\0\0", 8);
  const u32 rgba = 28, dim3d = 4, one = 1;
  std::memcpy(volume.data() + 128, &rgba, 4);
  std::memcpy(volume.data() + 132, &dim3d, 4);
  std::memcpy(volume.data() + 140, &one, 4);
  p.width = static_cast<u32>(volume.size());
  p.data = volume.data();
  EXPECT_EQ(-1, Run(kCommandCreateTexture, &p));
  EXPECT_EQ(nullptr, r->textures[3].tex);
  // Garbage.
  const u8 junk[200] = {1, 2, 3};
  p.width = sizeof(junk);
  p.data = junk;
  EXPECT_EQ(-1, Run(kCommandCreateTexture, &p));
  // A truncated cube map.
  const u32 colors[6] = {};
  // One texel is missing from the last face: 508 bytes where the header calls for 512.
  const std::vector<u8> cut = CubeDds(colors, 4);
  p.width = static_cast<u32>(cut.size());
  p.data = cut.data();
  EXPECT_EQ(-1, Run(kCommandCreateTexture, &p));
  EXPECT_EQ(nullptr, r->textures[3].tex);
}

// Uncompressed mip chains of a two-slice array: every surface must come from its own place in
// the file (slice by slice, each with its whole chain).
TEST_F(Dx11ResourceTest, DdsSurfacesAreReadFromTheirOwnOffsets) {
  // A slice holds 21 texels or 84 bytes, so the second slice starts at 148 + 84 = 232.
  const u32 texels = 16 + 4 + 1;  // 4x4, 2x2, 1x1
  std::vector<u8> image(148 + 2 * texels * 4, 0);
  auto put = [&](u32 off, u32 v) { std::memcpy(image.data() + off, &v, 4); };
  put(0, 0x20534444u);
  put(4, 124);
  put(8, 0x21007);
  put(12, 4);
  put(16, 4);
  put(28, 3);
  put(76, 32);
  put(80, 0x4);
  put(84, 0x30315844);
  put(128, 28);  // R8G8B8A8_UNORM
  put(132, 3);
  put(140, 2);
  u32 offset = 148;
  for (u32 slice = 0; slice < 2; ++slice) {
    for (u32 mip = 0; mip < 3; ++mip) {
      const u32 n = (4u >> mip) * (4u >> mip);
      // The value names the slice in its second byte and the mip level in its lowest. The offset
      // runs on across both loops, which puts the surfaces in file order.
      for (u32 i = 0; i < n; ++i, offset += 4) put(offset, 0xff000000u | slice << 8 | mip);
    }
  }
  TextureParams p{};
  p.handle = TextureHandle(1);
  p.flags = kTextureFlagFileImage;
  p.bindingFlags = kBindingShaderResource;
  p.width = static_cast<u32>(image.size());
  p.data = image.data();
  ASSERT_EQ(0, Run(kCommandCreateTexture, &p));
  EXPECT_EQ(2u, r->textures[1].arraySize);
  for (u32 slice = 0; slice < 2; ++slice) {
    for (u32 mip = 0; mip < 3; ++mip) {
      // Direct3D numbers subresources slice by slice: slice 1, mip 2 is 1 * 3 + 2 = 5.
      const std::vector<u32> px = ReadTexture(r->textures[1].tex, slice * 3 + mip);
      ASSERT_EQ(static_cast<size_t>((4u >> mip) * (4u >> mip)), px.size());
      for (u32 v : px) EXPECT_EQ(0xff000000u | slice << 8 | mip, v) << slice << " " << mip;
    }
  }
}

// A mapped volume has its own row and depth pitches, which need not be the 16 and 32 of the
// source. Stepping both sides by the same pitch could put slices 1 and 2 in the wrong place.
TEST_F(Dx11ResourceTest, DynamicVolumeUpdateCopiesEverySlice) {
  TextureParams p{};
  p.handle = TextureHandle(1);
  p.flags = kTextureFlagDynamic;
  p.format = kPixelFormatR8G8B8A8Unorm;
  p.bindingFlags = kBindingShaderResource;
  p.width = 4;
  p.height = 2;
  p.depth = 3;
  ASSERT_EQ(0, Run(kCommandCreateTexture, &p));
  EXPECT_EQ(kTextureFlagDynamic, r->textures[1].flags);
  // The array is packed as slices of rows of texels, which gives the pitches below: 4 * 4 = 16
  // bytes per row and 2 * 16 = 32 per slice.
  u32 source[3][2][4];
  for (u32 z = 0; z < 3; ++z)
    for (u32 y = 0; y < 2; ++y)
      for (u32 x = 0; x < 4; ++x) source[z][y][x] = z << 16 | y << 8 | x;
  UpdateTextureParams u{};
  u.handle = TextureHandle(1);
  u.rowPitch = 16;
  u.depthPitch = 32;
  u.data = source;
  ASSERT_EQ(0, Run(kCommandUpdateTexture, &u));

  const std::vector<u8> volume = ReadVolume(r->device, r->context, r->textures[1].tex, 4);
  ASSERT_EQ(4u * 2 * 3 * 4, volume.size());
  for (u32 z = 0; z < 3; ++z)
    for (u32 y = 0; y < 2; ++y)
      for (u32 x = 0; x < 4; ++x) {
        u32 v;
        // The last texel, x 3, y 1, z 2, starts at ((2 * 2 + 1) * 4 + 3) * 4 = 92 of the 96 bytes.
        std::memcpy(&v, &volume[((z * 2 + y) * 4 + x) * 4], 4);
        EXPECT_EQ(source[z][y][x], v) << x << y << z;
      }
}

// Three samplers: one with all fields left at zero, one set through the packed bits and one set
// field by field. Together they check the translation into Direct3D's description.
TEST_F(Dx11ResourceTest, SamplerBitFieldsBecomeTheSamplerDescription) {
  SamplerParams p{};
  p.handle = SamplerHandle(1);
  p.lifetime = kResourceLifetimeGlobal;
  ASSERT_EQ(0, Run(kCommandCreateSampler, &p));
  D3D11_SAMPLER_DESC d;
  r->samplers[1].samp->GetDesc(&d);
  // Zero fields are a usable request, giving linear filtering and clamping on all three axes.
  EXPECT_EQ(D3D11_FILTER_MIN_MAG_MIP_LINEAR, d.Filter);
  EXPECT_EQ(D3D11_TEXTURE_ADDRESS_CLAMP, d.AddressU);
  EXPECT_EQ(D3D11_TEXTURE_ADDRESS_CLAMP, d.AddressV);
  EXPECT_EQ(D3D11_TEXTURE_ADDRESS_CLAMP, d.AddressW);
  // The runtime drops what a filter or address mode does not use (anisotropy, border colour),
  // so those are checked on the samplers below that use them.
  EXPECT_EQ(D3D11_COMPARISON_NEVER, d.ComparisonFunc);
  // The widest possible range, so the sampler itself does not limit which mip levels are read.
  EXPECT_EQ(-FLT_MAX, d.MinLOD);
  EXPECT_EQ(FLT_MAX, d.MaxLOD);
  EXPECT_EQ(0.0f, d.MipLODBias);
  EXPECT_EQ(kResourceLifetimeGlobal, r->samplers[1].lifetime);

  SamplerParams q{};
  q.handle = SamplerHandle(2);
  // samplerBits shares its storage with the named fields, so this one assignment sets the filter,
  // the three address modes and the anisotropy together; the filter is checked before the sampler
  // is made.
  q.samplerBits = 0x724a;
  EXPECT_EQ(kSamplerFilterAnisotropic, q.filter);
  ASSERT_EQ(0, Run(kCommandCreateSampler, &q));
  r->samplers[2].samp->GetDesc(&d);
  EXPECT_EQ(D3D11_FILTER_ANISOTROPIC, d.Filter);
  EXPECT_EQ(D3D11_TEXTURE_ADDRESS_WRAP, d.AddressU);
  EXPECT_EQ(D3D11_TEXTURE_ADDRESS_WRAP, d.AddressV);
  EXPECT_EQ(D3D11_TEXTURE_ADDRESS_WRAP, d.AddressW);
  EXPECT_EQ(7u, d.MaxAnisotropy);

  q.handle = SamplerHandle(3);
  // q still holds the fields of sampler 2. Clearing the packed value resets them all before they
  // are set by name.
  q.samplerBits = 0;
  q.filter = kSamplerFilterPoint;
  // A different mode on each axis, so axes mixed up in the translation would show.
  q.addressU = kAddressBorder;
  q.addressV = kAddressMirror;
  q.addressW = kAddressMirrorOnce;
  q.maxAnisotropy = 1;
  ASSERT_EQ(0, Run(kCommandCreateSampler, &q));
  r->samplers[3].samp->GetDesc(&d);
  EXPECT_EQ(D3D11_FILTER_MIN_MAG_MIP_POINT, d.Filter);
  EXPECT_EQ(D3D11_TEXTURE_ADDRESS_BORDER, d.AddressU);
  EXPECT_EQ(D3D11_TEXTURE_ADDRESS_MIRROR, d.AddressV);
  EXPECT_EQ(D3D11_TEXTURE_ADDRESS_MIRROR_ONCE, d.AddressW);
  // Border colour can be checked on this sampler because its U axis uses the border mode; red and
  // alpha at 1 fit opaque white.
  EXPECT_EQ(1.0f, d.BorderColor[0]);
  EXPECT_EQ(1.0f, d.BorderColor[3]);

  SamplerHandle h(2);
  ASSERT_EQ(0, Run(kCommandDestroySampler, &h));
  EXPECT_EQ(nullptr, r->samplers[2].samp);
}

// Entry 77 is first destroyed while empty, which must succeed, and then again after a target was
// made in it. The second time both the resource and its render-target view must be gone from the
// entry.
TEST_F(Dx11ResourceTest, DestroyingAnEmptyTextureEntryIsNoError) {
  TextureHandle h(77);
  EXPECT_EQ(0, Run(kCommandDestroyTexture, &h));
  ASSERT_EQ(0, CreateTarget(77, 8, 8));
  EXPECT_EQ(0, Run(kCommandDestroyTexture, &h));
  EXPECT_EQ(nullptr, r->textures[77].tex);
  EXPECT_EQ(nullptr, r->textures[77].rtv);
}

}  // namespace
}  // namespace orvo::test
