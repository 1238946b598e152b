#pragma once

// Shared set-up of the Direct3D back-end tests: a fresh RendererDX11 on the test window for every
// test, helpers that run handlers and create resources, and read-back through staging copies.

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Assert.h"
#include "engine/renderer/dx11/RendererDX11.h"
#include "support/Dx11TestContext.h"

namespace orvo::test {

using dx11::BufferEntry;
using dx11::TextureEntry;
using dx11::PipelineStateEntry;

// The mesh layout (48 bytes); the tangent carries a colour.
struct MeshVertex {
  f32 pos[3];
  f32 normal[3];
  f32 color[4];
  f32 uv[2];
};
static_assert(sizeof(MeshVertex) == 48, "mesh layout");

class Dx11Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  i32 Run(u32 type, void* params) { return r->Execute(type, params); }

  // Compiled test shader "test-shaders/NAME.shader".
  static std::vector<u8> LoadShader(const char* name);
  i32 CreateVertexShader(u16 id, const char* name, u32 lifetime = 0);
  i32 CreatePixelShader(u16 id, const char* name, u32 lifetime = 0);
  i32 CreateComputeShader(u16 id, const char* name, u32 lifetime = 0);
  // Runs one shader creation command with the byte code of test-shaders/NAME.shader.
  i32 CreateShader(CommandType type, Handle handle, const char* name, u32 lifetime);
  i32 CreateBuffer(u16 id, u32 bindings, u32 size, u32 stride, const void* data,
                   bool dynamic = false, u32 lifetime = 0, u32 format = 0);
  // An RGBA8 texture of width x height with the given bindings.
  i32 CreateTarget(u16 id, u32 width, u32 height, u32 bindings = kBindingRenderTarget |
                                                                  kBindingShaderResource);
  // Pipeline state `id` with the mesh layout, no depth test and a viewport of width x height.
  i32 CreatePipeline(u16 id, u16 vs, u16 ps, u32 width, u32 height,
                     void (*tweak)(PipelineStateParams&) = nullptr);
  // A vertex buffer with one full-target triangle of `color` (three vertices, 48 bytes each).
  i32 CreateTriangle(u16 id, const f32 color[4]);
  // A draw of `count` vertices into colour target `target` without depth.
  DrawParams MakeDraw(u16 pso, u16 vb, u16 target, u32 count = 3);

  // RGBA8 texels of subresource 0 of a 2-D resource, row by row.
  std::vector<u32> ReadTexture(ID3D11Resource* tex, u32 subresource = 0);
  std::vector<u8> ReadBuffer(ID3D11Buffer* buf);

  dx11::RendererDX11* r = nullptr;
};

// Packs an RGBA colour of 0..1 floats as RGBA8 read back (red in the low byte).
u32 Rgba8(f32 red, f32 green, f32 blue, f32 alpha);

// The texels of a volume texture through a staging copy, `texelBytes` each, packed slice by slice
// and row by row: texel (x, y, z) starts at byte ((z * height + y) * width + x) * texelBytes.
// Empty, with a test failure, when the copy cannot be made or mapped.
std::vector<u8> ReadVolume(ID3D11Device* device, ID3D11DeviceContext* context,
                           ID3D11Resource* volume, u32 texelBytes);

// The four floats of each texel of an RGBA32F 2-D texture through a staging copy, row by row.
// All NaN, with a test failure, when the copy cannot be made or mapped, so a caller's region
// checks fail instead of reading past the texels.
std::vector<f32> ReadFloatTexture(ID3D11Device* device, ID3D11DeviceContext* context,
                                  ID3D11Texture2D* texture);

}  // namespace orvo::test
