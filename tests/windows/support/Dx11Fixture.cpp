/*
 * Drives a renderer through its command interface and copies GPU results back into plain vectors
 * that a test can compare. The creation helpers fill a parameter struct and pass it to Run,
 * returning the status code of that command, while the read-back functions bypass the commands and
 * use the Direct3D device and context directly. Each read-back makes a staging copy, maps it,
 * strips the driver's row padding where there is any and releases the copy. The member helpers
 * that reach the GPU share r, which is valid only between SetUp and TearDown.
 */
#include "support/Dx11Fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/MemoryAllocator.h"

namespace orvo::test {

namespace {
// The static flag lasts for the whole process, so only the first test initialises the allocators;
// later tests reuse them after the resets in SetUp.
void InitAllocatorsOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  allocators[kAllocatorGlobal].Init(16 * kMiB);
  allocators[kAllocatorLevel].Init(16 * kMiB);
  allocators[kAllocatorFrame0].Init(16 * kMiB);
  allocators[kAllocatorFrame1].Init(16 * kMiB);
}
// The description of a CPU-readable copy of a resource so described.
template <typename Desc>
void AsStaging(Desc& desc) {
  desc.Usage = D3D11_USAGE_STAGING;
  // Direct3D rejects a staging resource that has bind flags.
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  // Flags such as cube map or mip generation depend on array sizes or bindings that the copy no
  // longer has, so they must go too.
  desc.MiscFlags = 0;
}
}  // namespace

u32 Rgba8(f32 red, f32 green, f32 blue, f32 alpha) {
  // Rounds to nearest, so 0.5 gives 127.5 and then 128: Rgba8(1, 0.5, 0, 1) is 0xff0080ff. Nothing
  // clamps the input, so values must stay within 0..1 to keep out of the neighbouring channels.
  auto b = [](f32 v) { return static_cast<u32>(std::lround(v * 255.0f)); };
  return b(red) | b(green) << 8 | b(blue) << 16 | b(alpha) << 24;
}

void Dx11Test::SetUp() {
  InitAllocatorsOnce();
  // Slots without a memory base were not initialised and are skipped. This runs before the
  // renderer is created, so it cannot pull memory from under it.
  for (u32 i = 0; i < kMaxAllocators; ++i)
    if (allocators[i].memoryBase) allocators[i].Reset();
  ASSERT_NE(nullptr, Dx11TestWindow());
  r = new dx11::RendererDX11();
  ASSERT_EQ(0, r->Init());
}

void Dx11Test::TearDown() {
  if (r) {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so r may be null, or may
    // exist without a device; the object is deleted either way.
    if (r->device) {
      EXPECT_EQ(0, r->Release());
    }
    delete r;
    r = nullptr;
  }
}

std::vector<u8> Dx11Test::LoadShader(const char* name) {
  char path[256];
  // The path is relative, so the tests must run from the directory that holds test-shaders.
  std::snprintf(path, sizeof(path), "test-shaders/%s.shader", name);
  std::vector<u8> bytes;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    ADD_FAILURE() << "missing " << path;
    return bytes;
  }
  std::fseek(f, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  std::fclose(f);
  return bytes;
}

i32 Dx11Test::CreateShader(CommandType type, Handle handle, const char* name, u32 lifetime) {
  const std::vector<u8> code = LoadShader(name);
  ShaderParams p{};
  p.handle = handle;
  // Points into the local vector, so the byte code is valid only until Run returns.
  p.data = code.data();
  p.size = code.size();
  p.lifetime = lifetime;
  return Run(type, &p);
}

i32 Dx11Test::CreateVertexShader(u16 id, const char* name, u32 lifetime) {
  return CreateShader(kCommandCreateVertexShader, VertexShaderHandle(id), name, lifetime);
}

i32 Dx11Test::CreatePixelShader(u16 id, const char* name, u32 lifetime) {
  return CreateShader(kCommandCreatePixelShader, PixelShaderHandle(id), name, lifetime);
}

i32 Dx11Test::CreateComputeShader(u16 id, const char* name, u32 lifetime) {
  return CreateShader(kCommandCreateComputeShader, ComputeShaderHandle(id), name, lifetime);
}

i32 Dx11Test::CreateBuffer(u16 id, u32 bindings, u32 size, u32 stride, const void* data,
                           bool dynamic, u32 lifetime, u32 format) {
  BufferParams p{};
  p.handle = BufferHandle(id);
  p.bindingFlags = static_cast<u16>(bindings);
  p.size = size;
  p.stride = stride;
  p.data = data;
  p.dynamic = dynamic;
  p.lifetime = lifetime;
  p.format = static_cast<u16>(format);
  return Run(kCommandCreateBuffer, &p);
}

i32 Dx11Test::CreateTarget(u16 id, u32 width, u32 height, u32 bindings) {
  TextureParams p{};
  p.handle = TextureHandle(id);
  p.format = kPixelFormatR8G8B8A8Unorm;
  p.arraySize = 1;
  p.bindingFlags = static_cast<u8>(bindings);
  p.width = width;
  p.height = height;
  return Run(kCommandCreateTexture, &p);
}

i32 Dx11Test::CreatePipeline(u16 id, u16 vs, u16 ps, u32 width, u32 height,
                             void (*tweak)(PipelineStateParams&)) {
  PipelineStateParams p{};
  p.handle = PipelineStateHandle(id);
  p.vertexShader = VertexShaderHandle(vs);
  // Passing kInvalidHandleId as ps selects a default-constructed handle instead of one built from
  // an id.
  p.pixelShader = ps == kInvalidHandleId ? PixelShaderHandle() : PixelShaderHandle(ps);
  p.depthEnable = 0;
  p.cullMode = kCullNone;
  p.viewport[2] = static_cast<f32>(width);
  p.viewport[3] = static_cast<f32>(height);
  p.maxDepth = 1.0f;
  // Runs last, so the callback can override any of the values set above.
  if (tweak) tweak(p);
  return Run(kCommandCreatePipelineState, &p);
}

i32 Dx11Test::CreateTriangle(u16 id, const f32 color[4]) {
  MeshVertex v[3] = {};
  // The long edge from (-1, 3) to (3, -1) passes through (1, 1), so the triangle covers the whole
  // -1..1 clip square without an inner seam.
  const f32 pos[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};
  for (int i = 0; i < 3; ++i) {
    v[i].pos[0] = pos[i][0];
    v[i].pos[1] = pos[i][1];
    v[i].pos[2] = 0.5f;
    std::memcpy(v[i].color, color, sizeof(f32) * 4);
  }
  return CreateBuffer(id, kBindingVertexBuffer, sizeof(v), sizeof(MeshVertex), v);
}

DrawParams Dx11Test::MakeDraw(u16 pso, u16 vb, u16 target, u32 count) {
  DrawParams d;
  d.pipelineState = PipelineStateHandle(pso);
  d.vertexBuffer = BufferHandle(vb);
  d.count = count;
  d.renderTargets[0] = TextureHandle(target);
  d.depthRenderTarget = TextureHandle();
  return d;
}

std::vector<u32> Dx11Test::ReadTexture(ID3D11Resource* tex, u32 subresource) {
  std::vector<u32> out;
  ID3D11Texture2D* src = nullptr;
  if (FAILED(tex->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&src)))) {
    ADD_FAILURE() << "not a 2-D texture";
    return out;
  }
  D3D11_TEXTURE2D_DESC desc;
  src->GetDesc(&desc);
  src->Release();
  // Subresources are numbered mip + slice * MipLevels. With 4 mips, subresource 6 is mip 2 of
  // slice 1, so a 64-texel width becomes 16; sizes that shift down to zero count as 1.
  const u32 mip = subresource % desc.MipLevels;
  const u32 w = desc.Width >> mip ? desc.Width >> mip : 1;
  const u32 h = desc.Height >> mip ? desc.Height >> mip : 1;
  desc.Width = w;
  desc.Height = h;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  AsStaging(desc);
  ID3D11Texture2D* staging = nullptr;
  if (FAILED(r->device->CreateTexture2D(&desc, nullptr, &staging))) {
    ADD_FAILURE() << "staging texture";
    return out;
  }
  r->context->CopySubresourceRegion(staging, 0, 0, 0, 0, tex, subresource, nullptr);
  D3D11_MAPPED_SUBRESOURCE m;
  // Without the do-not-wait flag, Map blocks until the GPU has finished the copy. If it fails, the
  // result stays empty.
  if (SUCCEEDED(r->context->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
    out.resize(static_cast<size_t>(w) * h);
    // RowPitch may exceed w * 4, so rows are copied one at a time.
    for (u32 y = 0; y < h; ++y)
      std::memcpy(&out[static_cast<size_t>(y) * w], static_cast<u8*>(m.pData) + y * m.RowPitch,
                  w * 4);
    r->context->Unmap(staging, 0);
  }
  staging->Release();
  return out;
}

std::vector<u8> ReadVolume(ID3D11Device* device, ID3D11DeviceContext* context,
                           ID3D11Resource* volume, u32 texelBytes) {
  std::vector<u8> out;
  ID3D11Texture3D* source = nullptr;
  if (FAILED(volume->QueryInterface(__uuidof(ID3D11Texture3D), reinterpret_cast<void**>(&source)))) {
    ADD_FAILURE() << "not a volume texture";
    return out;
  }
  D3D11_TEXTURE3D_DESC desc;
  source->GetDesc(&desc);
  source->Release();
  AsStaging(desc);
  ID3D11Texture3D* staging = nullptr;
  if (FAILED(device->CreateTexture3D(&desc, nullptr, &staging))) {
    ADD_FAILURE() << "staging volume";
    return out;
  }
  // CopyResource needs matching dimensions and mip counts, which is why the description keeps
  // them; only mip 0 is mapped below.
  context->CopyResource(staging, volume);
  D3D11_MAPPED_SUBRESOURCE m;
  if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
    const size_t row = static_cast<size_t>(desc.Width) * texelBytes;
    out.resize(row * desc.Height * desc.Depth);
    // For a 4 x 4 x 2 volume with 4-byte texels, row is 16, and texel (1, 2, 1) lands at (1 * 4 +
    // 2) * 16 + 4 = 100.
    for (u32 z = 0; z < desc.Depth; ++z)
      for (u32 y = 0; y < desc.Height; ++y)
        std::memcpy(&out[(static_cast<size_t>(z) * desc.Height + y) * row],
                    static_cast<const u8*>(m.pData) + z * m.DepthPitch + y * m.RowPitch, row);
    context->Unmap(staging, 0);
  } else {
    ADD_FAILURE() << "mapping the staging volume";
  }
  staging->Release();
  return out;
}

std::vector<u8> Dx11Test::ReadBuffer(ID3D11Buffer* buf) {
  std::vector<u8> out;
  D3D11_BUFFER_DESC desc;
  buf->GetDesc(&desc);
  AsStaging(desc);
  // The stride only has meaning with the structured-buffer flag, which AsStaging has just cleared.
  desc.StructureByteStride = 0;
  ID3D11Buffer* staging = nullptr;
  if (FAILED(r->device->CreateBuffer(&desc, nullptr, &staging))) {
    ADD_FAILURE() << "staging buffer";
    return out;
  }
  r->context->CopyResource(staging, buf);
  D3D11_MAPPED_SUBRESOURCE m;
  if (SUCCEEDED(r->context->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
    out.assign(static_cast<u8*>(m.pData), static_cast<u8*>(m.pData) + desc.ByteWidth);
    r->context->Unmap(staging, 0);
  }
  staging->Release();
  return out;
}

std::vector<f32> ReadFloatTexture(ID3D11Device* device, ID3D11DeviceContext* context,
                                  ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc;
  texture->GetDesc(&desc);
  // Counts floats, not bytes: a width of 4 gives 16 floats, or 64 bytes per row in the copy below.
  const size_t row = static_cast<size_t>(desc.Width) * 4;
  // Sized and filled before anything can fail; NaN compares unequal to every value, itself
  // included.
  std::vector<f32> out(row * desc.Height, NAN);
  AsStaging(desc);
  ID3D11Texture2D* staging = nullptr;
  if (FAILED(device->CreateTexture2D(&desc, nullptr, &staging))) {
    ADD_FAILURE() << "staging texture";
    return out;
  }
  context->CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE m;
  if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
    for (u32 y = 0; y < desc.Height; ++y)
      std::memcpy(&out[y * row], static_cast<const u8*>(m.pData) + y * m.RowPitch, row * sizeof(f32));
    context->Unmap(staging, 0);
  } else {
    ADD_FAILURE() << "mapping the staging texture";
  }
  staging->Release();
  return out;
}

}  // namespace orvo::test
