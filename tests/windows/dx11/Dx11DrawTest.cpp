// Shader and pipeline-state commands, clears and draws, checked by reading the pixels back.

#include <cstring>
#include <vector>

#include "engine/core/MemoryAllocator.h"
#include "support/Dx11Fixture.h"

namespace orvo::test {
namespace {

class Dx11DrawTest : public Dx11Test {
 protected:
  void SetUp() override {
    Dx11Test::SetUp();
    ASSERT_EQ(0, CreateVertexShader(0, "mesh_vs"));
    ASSERT_EQ(0, CreatePixelShader(0, "color_ps"));
    ASSERT_EQ(0, CreateTarget(1, 8, 8));
    ASSERT_EQ(0, CreateTarget(2, 8, 8));
  }
  void Clear(u16 target, f32 red, f32 green, f32 blue, f32 alpha) {
    ClearParams c;
    c.renderTargets[0] = TextureHandle(target);
    c.depthRenderTarget = TextureHandle();
    c.clearColor[0] = red, c.clearColor[1] = green, c.clearColor[2] = blue, c.clearColor[3] = alpha;
    ASSERT_EQ(0, Run(kCommandClearRenderTargets, &c));
  }
  u32 Pixel(u16 target, u32 x, u32 y) {
    const std::vector<u32> px = ReadTexture(r->textures[target].tex);
    D3D11_TEXTURE2D_DESC d;
    static_cast<ID3D11Texture2D*>(r->textures[target].tex)->GetDesc(&d);
    return px.at(y * d.Width + x);
  }
};
using Dx11DrawDeathTest = Dx11DrawTest;

const f32 kRed[4] = {1, 0, 0, 1};
const f32 kGreen[4] = {0, 1, 0, 1};
const f32 kBlue[4] = {0, 0, 1, 1};

TEST_F(Dx11DrawTest, PackedGroupsBecomeTheStateObjects) {
  PipelineStateParams p{};
  p.handle = PipelineStateHandle(4);
  p.vertexShader = VertexShaderHandle(0);
  p.pixelShader = PixelShaderHandle(0);
  p.depthFunc = kComparisonLessEqual;
  p.depthWrite = 0;
  p.stencilEnable = 1;
  p.frontStencilFunc = kComparisonNotEqual;
  p.frontStencilDepthFailOp = kStencilOpDecr;
  p.backStencilDepthFailOp = kStencilOpIncr;
  p.backStencilPassOp = kStencilOpReplace;
  p.stencilRef = 0x5a;
  p.stencilReadMask = 0x0f;
  p.stencilWriteMask = 0xf0;
  p.cullMode = kCullFront;
  p.frontCounterClockwise = 1;
  p.blendEnable = 1;
  p.srcBlend = kBlendSrcAlpha;
  p.destBlend = kBlendInvSrcAlpha;
  p.blendOp = kBlendOpAdd;
  p.renderTargetWriteMask = 7;
  p.viewport[0] = 1, p.viewport[1] = 2, p.viewport[2] = 30, p.viewport[3] = 40;
  p.minDepth = 0.25f;
  p.maxDepth = 0.75f;
  p.lifetime = kResourceLifetimeGlobal;
  ASSERT_EQ(0, Run(kCommandCreatePipelineState, &p));
  const PipelineStateEntry& e = r->pipelineStates[4];

  D3D11_DEPTH_STENCIL_DESC ds;
  e.depthStencilState->GetDesc(&ds);
  EXPECT_TRUE(ds.DepthEnable);
  EXPECT_EQ(D3D11_DEPTH_WRITE_MASK_ZERO, ds.DepthWriteMask);
  EXPECT_EQ(D3D11_COMPARISON_LESS_EQUAL, ds.DepthFunc);
  EXPECT_TRUE(ds.StencilEnable);
  EXPECT_EQ(0x0f, ds.StencilReadMask);
  EXPECT_EQ(0xf0, ds.StencilWriteMask);
  EXPECT_EQ(D3D11_COMPARISON_NOT_EQUAL, ds.FrontFace.StencilFunc);
  EXPECT_EQ(D3D11_STENCIL_OP_DECR, ds.FrontFace.StencilDepthFailOp);
  EXPECT_EQ(D3D11_STENCIL_OP_KEEP, ds.FrontFace.StencilPassOp);
  EXPECT_EQ(D3D11_STENCIL_OP_INCR, ds.BackFace.StencilDepthFailOp);
  EXPECT_EQ(D3D11_STENCIL_OP_REPLACE, ds.BackFace.StencilPassOp);
  EXPECT_EQ(D3D11_COMPARISON_ALWAYS, ds.BackFace.StencilFunc);

  D3D11_RASTERIZER_DESC rs;
  e.rasterizerState->GetDesc(&rs);
  EXPECT_EQ(D3D11_FILL_SOLID, rs.FillMode);
  EXPECT_EQ(D3D11_CULL_FRONT, rs.CullMode);
  EXPECT_TRUE(rs.FrontCounterClockwise);
  EXPECT_TRUE(rs.DepthClipEnable);
  EXPECT_FALSE(rs.ScissorEnable);
  EXPECT_EQ(0, rs.DepthBias);

  D3D11_BLEND_DESC bs;
  e.blendState->GetDesc(&bs);
  EXPECT_FALSE(bs.IndependentBlendEnable);
  EXPECT_FALSE(bs.AlphaToCoverageEnable);
  EXPECT_TRUE(bs.RenderTarget[0].BlendEnable);
  EXPECT_EQ(D3D11_BLEND_SRC_ALPHA, bs.RenderTarget[0].SrcBlend);
  EXPECT_EQ(D3D11_BLEND_INV_SRC_ALPHA, bs.RenderTarget[0].DestBlend);
  EXPECT_EQ(D3D11_BLEND_OP_ADD, bs.RenderTarget[0].BlendOp);
  EXPECT_EQ(D3D11_BLEND_ONE, bs.RenderTarget[0].SrcBlendAlpha);
  EXPECT_EQ(D3D11_BLEND_ZERO, bs.RenderTarget[0].DestBlendAlpha);
  EXPECT_EQ(7, bs.RenderTarget[0].RenderTargetWriteMask);

  EXPECT_EQ(0x5a, e.stencilRef);
  EXPECT_EQ(30.0f, e.viewport[2]);
  EXPECT_EQ(0.75f, e.maxDepth);
  EXPECT_EQ(0x40000u, e.vertexShader.Value());
  EXPECT_EQ(kResourceLifetimeGlobal, e.lifetime);
  EXPECT_NE(nullptr, e.inputLayout);

  // Culling none from field value 0; the defaults cull back faces.
  PipelineStateParams q{};
  q.handle = PipelineStateHandle(5);
  q.vertexShader = VertexShaderHandle(0);
  q.cullMode = kCullNone;
  ASSERT_EQ(0, Run(kCommandCreatePipelineState, &q));
  r->pipelineStates[5].rasterizerState->GetDesc(&rs);
  EXPECT_EQ(D3D11_CULL_NONE, rs.CullMode);
  PipelineStateParams defaults{};
  defaults.handle = PipelineStateHandle(6);
  defaults.vertexShader = VertexShaderHandle(0);
  ASSERT_EQ(0, Run(kCommandCreatePipelineState, &defaults));
  r->pipelineStates[6].rasterizerState->GetDesc(&rs);
  EXPECT_EQ(D3D11_CULL_BACK, rs.CullMode);
  EXPECT_FALSE(rs.FrontCounterClockwise);
  r->pipelineStates[6].depthStencilState->GetDesc(&ds);
  EXPECT_EQ(D3D11_COMPARISON_LESS, ds.DepthFunc);
  EXPECT_EQ(D3D11_DEPTH_WRITE_MASK_ALL, ds.DepthWriteMask);
  EXPECT_FALSE(ds.StencilEnable);
}

TEST_F(Dx11DrawTest, InputLayoutMustMatchTheVertexShader) {
  // Direct3D refuses a layout that lacks an input the shader reads: the skinning shader needs
  // BLENDINDICES and BLENDWEIGHT, which the mesh and overlay layouts do not have.
  ASSERT_EQ(0, CreateVertexShader(1, "skinned_vs"));
  PipelineStateParams p{};
  p.handle = PipelineStateHandle(1);
  p.vertexShader = VertexShaderHandle(1);
  p.vertexFormat = kVertexFormatMesh;
  EXPECT_EQ(-1, Run(kCommandCreatePipelineState, &p));
  // (A refused state keeps what it made so far in its entry; each try takes a new id.)
  p.handle = PipelineStateHandle(3);
  p.vertexFormat = kVertexFormatOverlay;
  EXPECT_EQ(-1, Run(kCommandCreatePipelineState, &p));
  // The mesh shader reads NORMAL and TANGENT, which the overlay layout lacks.
  p.handle = PipelineStateHandle(4);
  p.vertexShader = VertexShaderHandle(0);
  EXPECT_EQ(-1, Run(kCommandCreatePipelineState, &p));

  p.handle = PipelineStateHandle(5);
  p.vertexShader = VertexShaderHandle(1);
  p.vertexFormat = kVertexFormatSkinned;
  EXPECT_EQ(0, Run(kCommandCreatePipelineState, &p));
  // Elements the shader does not read are allowed by Direct3D: a skinned layout feeds the mesh
  // shader.
  PipelineStateParams m{};
  m.handle = PipelineStateHandle(2);
  m.vertexShader = VertexShaderHandle(0);
  m.vertexFormat = kVertexFormatSkinned;
  EXPECT_EQ(0, Run(kCommandCreatePipelineState, &m));
}

TEST_F(Dx11DrawTest, VertexShaderByteCodeIsCopiedByLifetime) {
  ASSERT_EQ(0, CreateVertexShader(10, "mesh_vs", kResourceLifetimeGlobal));
  ASSERT_EQ(0, CreateVertexShader(11, "mesh_vs", kResourceLifetimeLevel));
  auto inside = [](const void* p, u32 index) {
    const u8* base = allocators[index].memoryBase;
    return p >= base && p < base + allocators[index].capacity;
  };
  EXPECT_TRUE(inside(r->vertexShaders[10].byteCode, kAllocatorGlobal));
  EXPECT_TRUE(inside(r->vertexShaders[11].byteCode, kAllocatorLevel));
  EXPECT_EQ(LoadShader("mesh_vs").size(), r->vertexShaders[11].byteCodeSize);
  EXPECT_EQ(nullptr, r->pixelShaders[0].byteCode);
  // Refused byte code returns -1 and leaves the entry empty.
  const u8 junk[64] = {'D', 'X', 'B', 'C'};
  ShaderParams s{};
  s.handle = PixelShaderHandle(3);
  s.data = junk;
  s.size = sizeof(junk);
  EXPECT_EQ(-1, Run(kCommandCreatePixelShader, &s));
  EXPECT_EQ(nullptr, r->pixelShaders[3].shader);
}

TEST_F(Dx11DrawTest, ClearStopsAtTheFirstInvalidTarget) {
  ASSERT_EQ(0, CreateTarget(3, 8, 8));
  Clear(1, 0, 0, 0, 1);
  Clear(3, 0, 0, 0, 1);
  ClearParams c;
  c.renderTargets[0] = TextureHandle(1);
  c.renderTargets[1] = TextureHandle();
  c.renderTargets[2] = TextureHandle(3);
  c.depthRenderTarget = TextureHandle();
  c.clearColor[0] = 1, c.clearColor[3] = 1;
  ASSERT_EQ(0, Run(kCommandClearRenderTargets, &c));
  EXPECT_EQ(Rgba8(1, 0, 0, 1), Pixel(1, 3, 3));
  EXPECT_EQ(Rgba8(0, 0, 0, 1), Pixel(3, 3, 3));

  // The defaults clear the back buffer (and the default depth buffer) and are written back.
  ClearParams d;
  d.clearColor[1] = 1;
  ASSERT_EQ(0, Run(kCommandClearRenderTargets, &d));
  EXPECT_EQ(0x20401u, d.renderTargets[0].Value());
  EXPECT_EQ(0x20400u, d.depthRenderTarget.Value());
  EXPECT_EQ(Rgba8(0, 1, 0, 0), ReadTexture(r->textures[kBackBufferTextureId].tex)[1000]);

  // Depth and stencil alone (no colour slot), then a clear without a depth target: the second
  // leaves them. The read-back texel holds 24 bits of depth and the 8-bit stencil (Direct3D puts
  // the stencil in the top byte, Wine in the low byte).
  ClearParams depth;
  depth.renderTargets[0] = TextureHandle();
  depth.clearDepth = 0.5f;
  depth.clearStencil = 7;
  ASSERT_EQ(0, Run(kCommandClearRenderTargets, &depth));
  ClearParams colourOnly;
  colourOnly.depthRenderTarget = TextureHandle();
  colourOnly.clearDepth = 1.0f;
  colourOnly.clearStencil = 0;
  ASSERT_EQ(0, Run(kCommandClearRenderTargets, &colourOnly));
  const std::vector<u32> ds = ReadTexture(r->textures[kDefaultDepthTextureId].tex);
  ASSERT_EQ(1280u * 720u, ds.size());
  const u32 texel = ds[5000];
  auto halfDepth = [](u32 d) { return d >= 0x7ffffe && d <= 0x800002; };
  EXPECT_TRUE((texel >> 24 == 7 && halfDepth(texel & 0xffffff)) ||
              ((texel & 0xff) == 7 && halfDepth(texel >> 8)))
      << std::hex << texel;
}

TEST_F(Dx11DrawTest, DrawsIntoTheBackBufferByDefault) {
  ASSERT_EQ(0, CreatePipeline(0, 0, 0, 1280, 720));
  ASSERT_EQ(0, CreateTriangle(0, kBlue));
  DrawParams d;
  d.pipelineState = PipelineStateHandle(0);
  d.vertexBuffer = BufferHandle(0);
  d.count = 3;
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(0x20401u, d.renderTargets[0].Value());
  EXPECT_EQ(0x20400u, d.depthRenderTarget.Value());
  const std::vector<u32> px = ReadTexture(r->textures[kBackBufferTextureId].tex);
  ASSERT_EQ(1280u * 720u, px.size());
  EXPECT_EQ(Rgba8(0, 0, 1, 1), px[360 * 1280 + 640]);
}

TEST_F(Dx11DrawTest, IndexedAndInstancedDraws) {
  // Four junk vertices, then a quad over the left half of the target.
  MeshVertex v[8] = {};
  const f32 quad[4][2] = {{-1, -1}, {-1, 1}, {0, -1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    v[4 + i].pos[0] = quad[i][0];
    v[4 + i].pos[1] = quad[i][1];
    v[4 + i].pos[2] = 0.5f;
    std::memcpy(v[4 + i].color, kGreen, sizeof(kGreen));
  }
  ASSERT_EQ(0, CreateBuffer(0, kBindingVertexBuffer, sizeof(v), sizeof(MeshVertex), v));
  const u16 indices[8] = {9, 9, 0, 1, 2, 2, 1, 3};
  ASSERT_EQ(0, CreateBuffer(1, kBindingIndexBuffer, sizeof(indices), 2, indices));
  // b0.z moves each instance one unit to the right.
  const f32 offsets[64] = {0, 0, 1, 0};
  ASSERT_EQ(0, CreateBuffer(2, kBindingConstantBuffer, 256, 0, offsets));
  ASSERT_EQ(0, CreatePipeline(0, 0, 0, 8, 8));

  Clear(1, 0, 0, 0, 1);
  DrawParams d = MakeDraw(0, 0, 1, 6);
  d.indexBuffer = BufferHandle(1);
  d.startIndex = 2;
  d.startVertex = 4;  // base vertex
  d.vsConstantBuffers[0].handle = BufferHandle(2);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(0, 1, 0, 1), Pixel(1, 1, 4));
  EXPECT_EQ(Rgba8(0, 0, 0, 1), Pixel(1, 6, 4));

  Clear(1, 0, 0, 0, 1);
  d.instanceCount = 2;
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(0, 1, 0, 1), Pixel(1, 1, 4));
  EXPECT_EQ(Rgba8(0, 1, 0, 1), Pixel(1, 6, 4));

  // Non-indexed instanced: vertices 4..6 (one triangle of the quad) twice.
  Clear(1, 0, 0, 0, 1);
  DrawParams n = MakeDraw(0, 0, 1, 3);
  n.startVertex = 4;
  n.instanceCount = 2;
  n.vsConstantBuffers[0].handle = BufferHandle(2);
  ASSERT_EQ(0, Run(kCommandDraw, &n));
  EXPECT_EQ(Rgba8(0, 1, 0, 1), Pixel(1, 0, 7));
  EXPECT_EQ(Rgba8(0, 1, 0, 1), Pixel(1, 4, 7));

  // An index buffer without index binding, a vertex buffer without vertex binding: -1.
  d.indexBuffer = BufferHandle(2);
  EXPECT_EQ(-1, Run(kCommandDraw, &d));
  d.vertexBuffer = BufferHandle(1);
  EXPECT_EQ(-1, Run(kCommandDraw, &d));
  d.vertexBuffer = BufferHandle(50);  // an empty entry lacks the binding too
  EXPECT_EQ(-1, Run(kCommandDraw, &d));
}

TEST_F(Dx11DrawTest, PipelineStateIsBoundOnceForDrawsThatShareIt) {
  ASSERT_EQ(0, CreatePixelShader(1, "cbcolor_ps"));
  ASSERT_EQ(0, CreatePipeline(0, 0, 0, 8, 8));
  ASSERT_EQ(0, CreatePipeline(1, 0, 1, 8, 8));
  ASSERT_EQ(0, CreateTriangle(0, kGreen));
  Clear(1, 0, 0, 0, 1);
  DrawParams d = MakeDraw(0, 0, 1);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(0, 1, 0, 1), Pixel(1, 4, 4));
  EXPECT_EQ(0x70000u, r->currentPipelineState.Value());

  // Someone else changes the pixel shader: the second draw with the same state does not rebind.
  r->context->PSSetShader(static_cast<ID3D11PixelShader*>(r->pixelShaders[1].shader), nullptr, 0);
  const f32 blue[64] = {0, 0, 1, 1};
  ASSERT_EQ(0, CreateBuffer(5, kBindingConstantBuffer, 256, 0, blue));
  Clear(1, 0, 0, 0, 1);
  d.psConstantBuffers[0].handle = BufferHandle(5);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(0, 0, 1, 1), Pixel(1, 4, 4));

  // Another state in between makes the next draw with the first bind it again.
  DrawParams other = MakeDraw(1, 0, 1);
  other.psConstantBuffers[0].handle = BufferHandle(5);
  ASSERT_EQ(0, Run(kCommandDraw, &other));
  Clear(1, 0, 0, 0, 1);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(0, 1, 0, 1), Pixel(1, 4, 4));
}

TEST_F(Dx11DrawTest, DestroyedPipelineStateIsBoundAgainWhenItsIdIsReused) {
  ASSERT_EQ(0, CreatePixelShader(1, "cbcolor_ps"));
  ASSERT_EQ(0, CreatePipeline(0, 0, 0, 8, 8));
  ASSERT_EQ(0, CreateTriangle(0, kGreen));
  const f32 blue[64] = {0, 0, 1, 1};
  ASSERT_EQ(0, CreateBuffer(5, kBindingConstantBuffer, 256, 0, blue));
  DrawParams d = MakeDraw(0, 0, 1);
  d.psConstantBuffers[0].handle = BufferHandle(5);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  PipelineStateHandle h(0);
  ASSERT_EQ(0, Run(kCommandDestroyPipelineState, &h));
  EXPECT_EQ(0x7ffffu, r->currentPipelineState.Value());
  EXPECT_EQ(0x4ffffu, r->pipelineStates[0].vertexShader.Value());
  EXPECT_EQ(0x5ffffu, r->pipelineStates[0].pixelShader.Value());
  ASSERT_EQ(0, CreatePipeline(0, 0, 1, 8, 8));  // same id, constant-buffer colour
  Clear(1, 0, 0, 0, 1);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(0, 0, 1, 1), Pixel(1, 4, 4));
}

TEST_F(Dx11DrawTest, PipelineStateWithoutPixelShaderOrViewportDrawsNoColour) {
  ASSERT_EQ(0, CreatePipeline(0, 0, kInvalidHandleId, 8, 8));
  EXPECT_EQ(0x5ffffu, r->pipelineStates[0].pixelShader.Value());
  ASSERT_EQ(0, CreateTriangle(0, kGreen));
  Clear(1, 1, 0, 0, 1);
  DrawParams d = MakeDraw(0, 0, 1);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  // What reaches a colour target without a pixel shader differs between drivers (Wine writes
  // one); the stage itself must be empty.
  ID3D11PixelShader* bound = reinterpret_cast<ID3D11PixelShader*>(1);
  r->context->PSGetShader(&bound, nullptr, nullptr);
  EXPECT_EQ(nullptr, bound);
  Clear(1, 1, 0, 0, 1);

  // The maker's zero viewport rasterises nothing.
  PipelineStateParams* p = NewPipelineStateParams();
  ASSERT_NE(nullptr, p);
  p->handle = PipelineStateHandle(1);
  p->vertexShader = VertexShaderHandle(0);
  p->pixelShader = PixelShaderHandle(0);
  p->depthEnable = 0;
  ASSERT_EQ(0, Run(kCommandCreatePipelineState, p));
  d.pipelineState = PipelineStateHandle(1);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(1, 0, 0, 1), Pixel(1, 4, 4));
}

TEST_F(Dx11DrawTest, ShaderResourcesAreEmptiedWhenTargetsChange) {
  ASSERT_EQ(0, CreatePixelShader(1, "texture_ps"));
  ASSERT_EQ(0, CreatePipeline(0, 0, 1, 8, 8));
  ASSERT_EQ(0, CreateTriangle(0, kGreen));
  Clear(2, 0, 0, 1, 1);
  // Target 1 reads texture 2.
  DrawParams a = MakeDraw(0, 0, 1);
  a.psTextures[0] = TextureHandle(2);
  a.vsTextures[0] = TextureHandle(2);
  ASSERT_EQ(0, Run(kCommandDraw, &a));
  EXPECT_EQ(Rgba8(0, 0, 1, 1), Pixel(1, 4, 4));
  ID3D11ShaderResourceView* view = nullptr;
  r->context->PSGetShaderResources(0, 1, &view);
  EXPECT_EQ(r->textures[2].srv, view);
  if (view) view->Release();

  // Now texture 2 becomes the target; the draw then fails in its constant-buffer slot, after the
  // targets were set: no stage may still hold texture 2 as an input.
  const f32 color[4] = {1, 1, 1, 1};
  ASSERT_EQ(0, CreateTriangle(3, color));
  DrawParams b = MakeDraw(0, 0, 2);
  b.psConstantBuffers[2].handle = BufferHandle(3);  // a vertex buffer
  EXPECT_EQ(-1, Run(kCommandDraw, &b));
  EXPECT_EQ(2u, r->currentRenderTargets[0].id);
  EXPECT_EQ(0x70000u, r->currentPipelineState.Value());
  view = reinterpret_cast<ID3D11ShaderResourceView*>(1);
  r->context->PSGetShaderResources(0, 1, &view);
  EXPECT_EQ(nullptr, view);
  view = reinterpret_cast<ID3D11ShaderResourceView*>(1);
  r->context->VSGetShaderResources(0, 1, &view);
  EXPECT_EQ(nullptr, view);
  ID3D11RenderTargetView* rtv = nullptr;
  r->context->OMGetRenderTargets(1, &rtv, nullptr);
  EXPECT_EQ(r->textures[2].rtv, rtv);
  if (rtv) rtv->Release();
}

TEST_F(Dx11DrawTest, DrawsSetOnlyChangedSlotsAndBindARecreatedResource) {
  ASSERT_EQ(0, CreatePixelShader(1, "texture_ps"));
  ASSERT_EQ(0, CreatePixelShader(2, "cbcolor_ps"));
  ASSERT_EQ(0, CreatePipeline(0, 0, 1, 8, 8));
  ASSERT_EQ(0, CreatePipeline(1, 0, 2, 8, 8));
  ASSERT_EQ(0, CreateTriangle(0, kGreen));
  Clear(2, 1, 0, 0, 1);
  DrawParams d = MakeDraw(0, 0, 1);
  d.psTextures[0] = TextureHandle(2);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(1, 0, 0, 1), Pixel(1, 4, 4));

  // Texture 2 destroyed and made again under its id while its old view is still bound: the same
  // record binds the new texture.
  TextureHandle texture(2);
  ASSERT_EQ(0, Run(kCommandDestroyTexture, &texture));
  ASSERT_EQ(0, CreateTarget(2, 8, 8));
  Clear(2, 0, 0, 1, 1);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(0, 0, 1, 1), Pixel(1, 4, 4));

  // Likewise a constant buffer.
  const f32 blue[64] = {0, 0, 1, 1};
  const f32 white[64] = {1, 1, 1, 1};
  ASSERT_EQ(0, CreateBuffer(5, kBindingConstantBuffer, 256, 0, blue));
  DrawParams c = MakeDraw(1, 0, 1);
  c.psConstantBuffers[0].handle = BufferHandle(5);
  ASSERT_EQ(0, Run(kCommandDraw, &c));
  EXPECT_EQ(Rgba8(0, 0, 1, 1), Pixel(1, 4, 4));
  BufferHandle buffer(5);
  ASSERT_EQ(0, Run(kCommandDestroyBuffer, &buffer));
  ASSERT_EQ(0, CreateBuffer(5, kBindingConstantBuffer, 256, 0, white));
  ASSERT_EQ(0, Run(kCommandDraw, &c));
  EXPECT_EQ(Rgba8(1, 1, 1, 1), Pixel(1, 4, 4));

  // A slot whose record did not change is not set again: what someone else bound there stays.
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(0, 0, 1, 1), Pixel(1, 4, 4));
  ASSERT_EQ(0, CreateTarget(3, 8, 8));
  Clear(3, 0, 1, 0, 1);
  ID3D11ShaderResourceView* other = r->textures[3].srv;
  r->context->PSSetShaderResources(0, 1, &other);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(0, 1, 0, 1), Pixel(1, 4, 4));
}

TEST_F(Dx11DrawTest, StructuredBufferInAPixelStageSlot) {
  ASSERT_EQ(0, CreatePixelShader(1, "structured_ps"));
  ASSERT_EQ(0, CreatePipeline(0, 0, 1, 8, 8));
  ASSERT_EQ(0, CreateTriangle(0, kRed));
  const f32 elements[10] = {1, 1, 1, 1, 0, /* element 1: */ 0, 1, 0, 1, 1};
  ASSERT_EQ(0, CreateBuffer(4, kBindingShaderResource, sizeof(elements), 20, elements));
  DrawParams d = MakeDraw(0, 0, 1);
  d.psTextures[3] = BufferHandle(4);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(0, 1, 0, 1), Pixel(1, 4, 4));

  // A tag other than texture or buffer binds nothing, whatever the id.
  d.psTextures[3] = Handle(4, kHandleTypePipelineState);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(1);
  r->context->PSGetShaderResources(3, 1, &view);
  EXPECT_EQ(nullptr, view);

}

// A shader-resource slot naming a resource that has no shader-resource view is a recording
// fault: an assertion on the view, whatever the stage.
TEST_F(Dx11DrawDeathTest, ShaderResourceSlotWithoutAViewAsserts) {
  ASSERT_EQ(0, CreatePipeline(0, 0, 0, 8, 8));
  ASSERT_EQ(0, CreateTriangle(0, kRed));
  ASSERT_EQ(0, CreateTarget(6, 8, 8, kBindingRenderTarget));
  struct Case {
    Handle slot;
    bool vertexStage;
    const char* text;
  };
  const Case cases[] = {
      {TextureHandle(6), false, "Assertion failed: nullptr != tex.srv, file .*RendererDX11"},
      {TextureHandle(40), true, "Assertion failed: nullptr != tex.srv, file .*RendererDX11"},
      {TextureHandle(kBackBufferTextureId), false, "nullptr != tex.srv"},
      {BufferHandle(0), false, "Assertion failed: nullptr != buf.srv, file .*RendererDX11"},
      {BufferHandle(60), true, "nullptr != buf.srv"},
  };
  for (const Case& c : cases) {
    DrawParams d = MakeDraw(0, 0, 1);
    (c.vertexStage ? d.vsTextures : d.psTextures)[3] = c.slot;
    EXPECT_EXIT(Run(kCommandDraw, &d), ::testing::ExitedWithCode(kAssertExitCode), c.text)
        << c.slot.id;
  }
}

TEST_F(Dx11DrawTest, ConstantBufferRangesAndWholeBufferClamp) {
  ASSERT_EQ(0, CreatePixelShader(1, "cbcolor_ps"));
  ASSERT_EQ(0, CreatePipeline(0, 0, 1, 8, 8));
  ASSERT_EQ(0, CreateTriangle(0, kRed));
  // 1 MiB dynamic constant buffer: colour k at constant 16 * k (one 256-byte slot each).
  const u32 size = 1024 * 1024;
  ASSERT_EQ(0, CreateBuffer(1, kBindingConstantBuffer, size, 0, nullptr, true));
  std::vector<f32> data(size / 4, 0.0f);
  for (u32 slot = 0; slot < 4096; ++slot) {
    data[slot * 64 + 0] = (slot % 3) == 0 ? 1.0f : 0.0f;
    data[slot * 64 + 1] = (slot % 3) == 1 ? 1.0f : 0.0f;
    data[slot * 64 + 2] = (slot % 3) == 2 ? 1.0f : 0.0f;
    data[slot * 64 + 3] = 1.0f;
  }
  UpdateBufferParams u{};
  u.handle = BufferHandle(1);
  u.size = size;
  u.data = data.data();
  ASSERT_EQ(0, Run(kCommandUpdateBuffer, &u));

  DrawParams d = MakeDraw(0, 0, 1);
  for (u32 slot : {0u, 1u, 2u, 4000u, 4095u}) {
    d.psConstantBuffers[0].handle = BufferHandle(1);
    d.psConstantBuffers[0].firstConstant = static_cast<u16>(slot * 16);
    d.psConstantBuffers[0].numConstants = 16;
    ASSERT_EQ(0, Run(kCommandDraw, &d));
    EXPECT_EQ(Rgba8(slot % 3 == 0, slot % 3 == 1, slot % 3 == 2, 1), Pixel(1, 4, 4)) << slot;
  }

  // A whole-buffer binding of the 1 MiB buffer is clamped to 4096 constants.
  d.psConstantBuffers[0].firstConstant = 0;
  d.psConstantBuffers[0].numConstants = 0;
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  ID3D11Buffer* bound = nullptr;
  UINT first = 1, num = 1;
  r->context->PSGetConstantBuffers1(0, 1, &bound, &first, &num);
  EXPECT_EQ(r->buffers[1].buf, bound);
  EXPECT_EQ(0u, first);
  EXPECT_EQ(4096u, num);
  if (bound) bound->Release();
  EXPECT_EQ(Rgba8(1, 0, 0, 1), Pixel(1, 4, 4));

  // A 256-byte buffer bound whole is 16 constants.
  const f32 green[64] = {0, 1, 0, 1};
  ASSERT_EQ(0, CreateBuffer(2, kBindingConstantBuffer, 256, 0, green));
  d.psConstantBuffers[0].handle = BufferHandle(2);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  bound = nullptr;
  r->context->PSGetConstantBuffers1(0, 1, &bound, &first, &num);
  EXPECT_EQ(16u, num);
  if (bound) bound->Release();
  EXPECT_EQ(Rgba8(0, 1, 0, 1), Pixel(1, 4, 4));
}

TEST_F(Dx11DrawTest, TwoColourTargetsAtOnce) {
  ASSERT_EQ(0, CreatePixelShader(1, "mrt_ps"));
  ASSERT_EQ(0, CreatePipeline(0, 0, 1, 8, 8));
  const f32 color[4] = {1, 0, 1, 1};
  ASSERT_EQ(0, CreateTriangle(0, color));
  DrawParams d = MakeDraw(0, 0, 1);
  d.renderTargets[1] = TextureHandle(2);
  ASSERT_EQ(0, Run(kCommandDraw, &d));
  EXPECT_EQ(Rgba8(1, 0, 1, 1), Pixel(1, 2, 2));
  EXPECT_EQ(Rgba8(0, 1, 0, 0), Pixel(2, 2, 2));
  // A target without render-target binding fails the draw.
  ASSERT_EQ(0, CreateTarget(3, 8, 8, kBindingShaderResource));
  d.renderTargets[1] = TextureHandle(3);
  EXPECT_EQ(-1, Run(kCommandDraw, &d));
  // A depth target without a depth view too.
  d.renderTargets[1] = TextureHandle();
  d.depthRenderTarget = TextureHandle(2);
  EXPECT_EQ(-1, Run(kCommandDraw, &d));
  // After a refused target set, the same targets are bound for real by the next draw.
  ASSERT_EQ(0, CreateTarget(4, 8, 8));
  DrawParams ok = MakeDraw(0, 0, 4);
  ok.renderTargets[1] = TextureHandle(3);
  EXPECT_EQ(-1, Run(kCommandDraw, &ok));
  ok.renderTargets[1] = TextureHandle();
  ASSERT_EQ(0, Run(kCommandDraw, &ok));
  EXPECT_EQ(Rgba8(1, 0, 1, 1), Pixel(4, 2, 2));

  // A texture destroyed while bound as a target, and another made under its id, is bound again.
  TextureHandle h4(4);
  ASSERT_EQ(0, Run(kCommandDestroyTexture, &h4));
  ASSERT_EQ(0, CreateTarget(4, 8, 8));
  Clear(4, 0, 0, 0, 1);
  ASSERT_EQ(0, Run(kCommandDraw, &ok));
  EXPECT_EQ(Rgba8(1, 0, 1, 1), Pixel(4, 2, 2));
}

TEST_F(Dx11DrawDeathTest, DefaultTargetIdOutsideItsTwoSlotsAsserts) {
  ASSERT_EQ(0, CreatePipeline(0, 0, 0, 8, 8));
  ASSERT_EQ(0, CreateTriangle(0, kGreen));
  DrawParams d = MakeDraw(0, 0, 1);
  d.renderTargets[1] = TextureHandle(kDefaultTargetId);
  EXPECT_EXIT(Run(kCommandDraw, &d), ::testing::ExitedWithCode(kAssertExitCode),
              "id < kTextureTableSize");
  DrawParams t = MakeDraw(0, 0, 1);
  t.psTextures[0] = TextureHandle(kDefaultTargetId);
  EXPECT_EXIT(Run(kCommandDraw, &t), ::testing::ExitedWithCode(kAssertExitCode),
              "h.id < kTextureTableSize");
  ClearParams c;
  c.renderTargets[1] = TextureHandle(kDefaultTargetId);
  EXPECT_EXIT(Run(kCommandClearRenderTargets, &c), ::testing::ExitedWithCode(kAssertExitCode),
              "id < kTextureTableSize");
  DrawParams p = MakeDraw(0, 0, 1);
  p.pipelineState = PipelineStateHandle();
  EXPECT_EXIT(Run(kCommandDraw, &p), ::testing::ExitedWithCode(kAssertExitCode),
              "true == params->pipelineState");
}

}  // namespace
}  // namespace orvo::test
