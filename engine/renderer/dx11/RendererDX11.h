#pragma once

#include <d3d11_1.h>
#include <dxgi1_2.h>

#include "engine/core/Types.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/renderer/Renderer.h"

namespace orvo::dx11 {

// Table entries. An entry is live exactly when its first field is set (kLiveField names it in
// assertion texts). Release() releases the entry's own objects and empties it: every destroy
// handler, the table sweeps and a failed creation go through it, so no half-built entry stays.
struct BufferEntry {
  static constexpr const char* kLiveField = "buf";

  ID3D11Buffer* buf;
  ID3D11ShaderResourceView* srv;
  ID3D11UnorderedAccessView* uav;
  u16 dynamic : 1;
  u16 format : 15;
  u16 bindingFlags;  // the bindings the buffer was really created with
  u32 size;          // bytes, after rounding
  u32 stride;
  u32 lifetime;

  bool Live() const { return buf != nullptr; }
  void Release();
};

struct TextureEntry {
  static constexpr const char* kLiveField = "tex";

  ID3D11Resource* tex;  // ID3D11Texture2D, or ID3D11Texture3D for volume textures
  ID3D11ShaderResourceView* srv;
  ID3D11UnorderedAccessView* uav;
  ID3D11RenderTargetView* rtv;
  ID3D11DepthStencilView* dsv;
  u8 flags;  // kTextureFlagDynamic, kTextureFlagCubeMap
  u8 format;  // PixelFormat; 0 for DDS file textures and the default targets
  u8 arraySize;
  u8 bindingFlags;
  u32 width;
  u32 height;
  u32 depth;  // 0 for 2-D textures
  u32 lifetime;

  bool Live() const { return tex != nullptr; }
  void Release();
};

struct SamplerEntry {
  static constexpr const char* kLiveField = "samp";

  ID3D11SamplerState* samp;
  u32 lifetime;

  bool Live() const { return samp != nullptr; }
  void Release();
};

struct ShaderEntry {
  static constexpr const char* kLiveField = "shader";

  ID3D11DeviceChild* shader;  // vertex, pixel or compute shader as the table says
  void* byteCode;             // vertex shaders only: our copy, for input layouts
  u64 byteCodeSize;
  u32 lifetime;

  bool Live() const { return shader != nullptr; }
  // The byte code copy belongs to its lifetime's allocator and is not freed here.
  void Release();
};

struct PipelineStateEntry {
  static constexpr const char* kLiveField = "depthStencilState";

  ID3D11RasterizerState* rasterizerState;
  ID3D11DepthStencilState* depthStencilState;  // the entry is live while it is set
  ID3D11BlendState* blendState;
  ID3D11InputLayout* inputLayout;
  VertexShaderHandle vertexShader;
  PixelShaderHandle pixelShader;
  f32 viewport[4];
  f32 minDepth;
  f32 maxDepth;
  u32 lifetime;
  u8 stencilRef;

  bool Live() const { return depthStencilState != nullptr; }
  // Leaves the two shader handles invalid, as in an empty entry.
  void Release();
};

// Unordered-access slots bound for compute: feature level 11.0 devices (and Wine, even at 11.1)
// take 8 and drop a whole call that names more. A record naming slots 8 to 15 gets -1.
constexpr u32 kBoundUnorderedAccessSlots = 8;

// The largest range one constant-buffer binding may cover (Windows drops the call above it).
constexpr u32 kMaxConstantBufferRange = 4096;

// A constant-buffer slot as the context holds it.
struct BoundConstantBuffer {
  ID3D11Buffer* buf;
  UINT firstConstant;
  UINT numConstants;

  bool operator==(const BoundConstantBuffer& o) const {
    return buf == o.buf && firstConstant == o.firstConstant && numConstants == o.numConstants;
  }
  bool operator!=(const BoundConstantBuffer& o) const { return !(*this == o); }
};

// What the draws last bound in one stage. The context holds a reference to every object named
// here, so none of them can be freed and its address reused while it is recorded as bound.
struct StageBindings {
  BoundConstantBuffer constantBuffers[kMaxConstantBufferSlots];
  ID3D11ShaderResourceView* views[kMaxTextureSlots];
  ID3D11SamplerState* samplers[kMaxSamplerSlots];
};

// The one implementation of Renderer: owns the device, its immediate context, the window's swap
// chain and every GPU object, in fixed tables indexed by handle id.
class RendererDX11 final : public Renderer {
 public:
  using Handler = i32 (*)(RendererDX11* self, void* params);

  RendererDX11();
  ~RendererDX11() override;  // releases nothing: Release must have run

  i32 Init() override;
  i32 Release() override;
  i32 Submit(CommandBuffer* cmdBuf) override;
  i32 Present() override;
  i32 CleanupResources(u32 lifetimeMask) override;
  i32 GetFrameBufferSize(u32* width, u32* height) override;
  f32 GetScalar() override;

  // Runs one command record (the handler of `type`, which must be below kCommandCount) and
  // returns its result; Submit runs each record of a buffer through it.
  i32 Execute(u32 type, void* params);

  // Command handlers (1 to 19).
  i32 CreateBuffer(BufferParams* params);
  i32 UpdateBuffer(UpdateBufferParams* params);
  i32 DestroyBuffer(BufferHandle* handle);
  i32 CreateTexture(TextureParams* params);
  i32 UpdateTexture(UpdateTextureParams* params);
  i32 DestroyTexture(TextureHandle* handle);
  i32 CreateSampler(SamplerParams* params);
  i32 DestroySampler(SamplerHandle* handle);
  i32 CreateVertexShader(ShaderParams* params);
  i32 DestroyVertexShader(VertexShaderHandle* handle);
  i32 CreatePixelShader(ShaderParams* params);
  i32 DestroyPixelShader(PixelShaderHandle* handle);
  i32 CreateComputeShader(ShaderParams* params);
  i32 DestroyComputeShader(ComputeShaderHandle* handle);
  i32 CreatePipelineState(PipelineStateParams* params);
  i32 DestroyPipelineState(PipelineStateHandle* handle);
  i32 ClearRenderTargets(ClearParams* params);
  i32 Draw(DrawParams* params);
  i32 Compute(ComputeParams* params);

  // Steps shared by the handlers and CleanupResources.
  i32 InitDevice();
  i32 InitDefaultTargets();
  i32 SetRenderTargets(DrawParams* params);
  i32 BindDrawResources(DrawParams* params);
  i32 BindComputeResources(ComputeParams* params);

  u32 width = 0;
  u32 height = 0;
  HWND hwnd = nullptr;
  IDXGISwapChain1* swapChain = nullptr;
  ID3D11Device1* device = nullptr;
  ID3D11DeviceContext1* context = nullptr;
  BufferEntry buffers[kMaxBuffers];
  TextureEntry textures[kMaxTextures + 2];
  SamplerEntry samplers[kMaxSamplers];
  ShaderEntry vertexShaders[kMaxVertexShaders];
  ShaderEntry pixelShaders[kMaxPixelShaders];
  ShaderEntry computeShaders[kMaxComputeShaders];
  PipelineStateEntry pipelineStates[kMaxPipelineStates];
  PipelineStateHandle currentPipelineState;
  TextureHandle currentRenderTargets[kMaxRenderTargets];
  TextureHandle currentDepthRenderTarget;
  bool isOccluded = false;
  // The vertex and pixel stages' slots as the draws left them: a draw sets only the slots that
  // changed. Not known (the next draw binds every slot) after anything else bound or unbound
  // them, or may have: a target change, a compute pass, a cleanup, Release.
  StageBindings drawBindings[2];
  bool drawBindingsKnown = false;
  // Indexed by CommandType; defined once with the back end.
  static const Handler commandHandlers[kCommandCount];

 private:
  i32 CreateShader(ShaderParams* params, ShaderEntry* table, u32 kind);
  // The four texture kinds; each fills `e` and leaves the release of a half-built entry to
  // CreateTexture.
  i32 CreateDdsTexture(const TextureParams& params, TextureEntry& e);
  i32 CreateSliceViews(const TextureParams& params, TextureEntry& e);
  i32 CreateVolumeTexture(const TextureParams& params, TextureEntry& e);
  i32 CreateTexture2D(const TextureParams& params, TextureEntry& e);
  i32 CollectConstantBuffers(const ConstantBufferBinding* slots, BoundConstantBuffer* out);
  void SetConstantBuffers(u32 stage, const BoundConstantBuffer* slots, u32 first, u32 count);
  i32 CollectShaderResources(const Handle* slots, ID3D11ShaderResourceView** views);
  void CollectSamplers(const SamplerHandle* slots, ID3D11SamplerState** samps);
  i32 BindDrawStage(u32 stage, const ConstantBufferBinding* constantBuffers, const Handle* views,
                    const SamplerHandle* samps);
  // The bound-target records no longer say what is bound: the next draw binds its targets.
  void ForgetBoundTargets(u16 id);
  void ForgetAllTargets();
  void ReleaseTableEntries(u32 lifetimeMask, bool all);
};

}  // namespace orvo::dx11
