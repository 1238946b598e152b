#pragma once

// The commands the recorders (the rendering system) hand the executor (the Direct3D 11 back end):
// command ids, parameter records with their defaults and makers, and the enumerations the records
// carry, with the Direct3D 11 / DXGI values they stand for. Nothing here depends on a platform.
//
// Recording a command: take its record from the current per-frame allocator (a maker such as
// NewDrawParams(), or NewParams<T>() for the records without one), fill it in, and append it with
// CommandBuffer::Add(buffer, kCommand..., record). A destroy command's record is the handle
// itself, which must also stay in memory until Submit: NewParams<TextureHandle>(). The back end
// reads records only during Submit and keeps no pointer into them.

#include <cstddef>
#include <new>

#include "engine/core/MemoryAllocator.h"
#include "engine/core/Types.h"
#include "engine/renderer/ResourceHandles.h"

namespace orvo {

// ---------------------------------------------------------------------------------------------
// Commands

// Binding slots of a draw or compute record.
constexpr u32 kMaxConstantBufferSlots = 14;
constexpr u32 kMaxTextureSlots = 16;  // also the number of unordered-access slots
constexpr u32 kMaxSamplerSlots = 16;
constexpr u32 kMaxRenderTargets = 8;

enum CommandType : u32 {
  kCommandNop = 0,
  kCommandCreateBuffer = 1,
  kCommandUpdateBuffer = 2,
  kCommandDestroyBuffer = 3,
  kCommandCreateTexture = 4,
  kCommandUpdateTexture = 5,
  kCommandDestroyTexture = 6,
  kCommandCreateSampler = 7,
  kCommandDestroySampler = 8,
  kCommandCreateVertexShader = 9,
  kCommandDestroyVertexShader = 10,
  kCommandCreatePixelShader = 11,
  kCommandDestroyPixelShader = 12,
  kCommandCreateComputeShader = 13,
  kCommandDestroyComputeShader = 14,
  kCommandCreatePipelineState = 15,
  kCommandDestroyPipelineState = 16,
  kCommandClearRenderTargets = 17,
  kCommandDraw = 18,
  kCommandCompute = 19,
  kCommandCount = 20,
};

// ---------------------------------------------------------------------------------------------
// Enumerations

// Turned into a DXGI format by PixelFormatToDxgi.
enum PixelFormat : u8 {
  kPixelFormatNone = 0,  // structured-buffer views; slice views take the source's format
  kPixelFormatR8G8B8A8Unorm = 1,
  kPixelFormatR8G8B8A8Snorm = 2,
  kPixelFormatR16G16B16A16Unorm = 3,
  kPixelFormatR16G16B16A16Snorm = 4,
  kPixelFormatR16G16B16A16Float = 5,
  kPixelFormatR32G32B32A32Float = 6,
  kPixelFormatR8Unorm = 7,
  kPixelFormatR8Sint = 8,
  kPixelFormatR16Sint = 9,
  kPixelFormatR32Sint = 10,
  kPixelFormatR8Uint = 11,
  kPixelFormatR16Uint = 12,
  kPixelFormatR32Uint = 13,
  // With shader-resource binding the texture is R24G8_TYPELESS, read as R24_UNORM_X8_TYPELESS.
  kPixelFormatD24UnormS8Uint = 14,
  kPixelFormatCount = 15,
};

// DXGI_FORMAT value of each PixelFormat; 0 (unknown) for values outside the table.
constexpr u32 PixelFormatToDxgi(u32 format) {
  constexpr u32 kTable[kPixelFormatCount] = {0, 28, 31, 11, 13, 10, 2, 61, 64, 59, 43, 62, 57, 42, 45};
  return format < kPixelFormatCount ? kTable[format] : 0;
}

// Bytes per texel of each PixelFormat (0 for none).
constexpr u32 PixelFormatSize(u32 format) {
  constexpr u32 kTable[kPixelFormatCount] = {0, 4, 4, 8, 8, 8, 16, 1, 1, 2, 4, 1, 2, 4, 4};
  return format < kPixelFormatCount ? kTable[format] : 0;
}

// Bits of `bindingFlags`; each has the value of the D3D11_BIND_FLAG it is passed as.
enum BindingFlag : u16 {
  kBindingVertexBuffer = 0x01,
  kBindingIndexBuffer = 0x02,    // 16-bit indices
  kBindingConstantBuffer = 0x04,  // dropped when any other buffer binding is also set
  kBindingShaderResource = 0x08,
  kBindingRenderTarget = 0x20,
  kBindingDepthStencil = 0x40,
  kBindingUnorderedAccess = 0x80,
};

// The 3-bit sampler `filter` field; see SamplerFilterToD3D.
enum SamplerFilter : u8 {
  kSamplerFilterPoint = 0,
  kSamplerFilterLinear = 1,
  kSamplerFilterAnisotropic = 2,
};

// D3D11_FILTER value of each SamplerFilter (MIN_MAG_MIP_POINT, MIN_MAG_MIP_LINEAR, ANISOTROPIC).
constexpr u32 SamplerFilterToD3D(u32 filter) {
  return filter == kSamplerFilterLinear ? 0x15u : filter == kSamplerFilterAnisotropic ? 0x55u : 0x00u;
}

// D3D11_TEXTURE_ADDRESS_MODE values.
enum TextureAddressMode : u8 {
  kAddressWrap = 1,
  kAddressMirror = 2,
  kAddressClamp = 3,
  kAddressBorder = 4,
  kAddressMirrorOnce = 5,
};

// Comparison functions as stored in the packed groups: the D3D11_COMPARISON_FUNC value minus 1.
enum ComparisonFunc : u8 {
  kComparisonNever = 0,
  kComparisonLess = 1,
  kComparisonEqual = 2,
  kComparisonLessEqual = 3,
  kComparisonGreater = 4,
  kComparisonNotEqual = 5,
  kComparisonGreaterEqual = 6,
  kComparisonAlways = 7,
};

// D3D11_STENCIL_OP values.
enum StencilOp : u8 {
  kStencilOpKeep = 1,
  kStencilOpZero = 2,
  kStencilOpReplace = 3,
  kStencilOpIncrSat = 4,
  kStencilOpDecrSat = 5,
  kStencilOpInvert = 6,
  kStencilOpIncr = 7,
  kStencilOpDecr = 8,
};

// The D3D11_CULL_MODE value minus 1.
enum CullMode : u8 {
  kCullNone = 0,
  kCullFront = 1,
  kCullBack = 2,
};

// D3D11_BLEND values.
enum BlendFactor : u8 {
  kBlendZero = 1,
  kBlendOne = 2,
  kBlendSrcColor = 3,
  kBlendInvSrcColor = 4,
  kBlendSrcAlpha = 5,
  kBlendInvSrcAlpha = 6,
  kBlendDestAlpha = 7,
  kBlendInvDestAlpha = 8,
  kBlendDestColor = 9,
  kBlendInvDestColor = 10,
  kBlendSrcAlphaSat = 11,
  kBlendBlendFactor = 14,
  kBlendInvBlendFactor = 15,
  kBlendSrc1Color = 16,
  kBlendInvSrc1Color = 17,
  kBlendSrc1Alpha = 18,
  kBlendInvSrc1Alpha = 19,
};

// D3D11_BLEND_OP values.
enum BlendOp : u8 {
  kBlendOpAdd = 1,
  kBlendOpSubtract = 2,
  kBlendOpRevSubtract = 3,
  kBlendOpMin = 4,
  kBlendOpMax = 5,
};

// The three fixed input layouts. Every element comes from vertex-buffer slot 0, per vertex, at
// the next aligned offset, semantic index 0.
//   mesh:    POSITION float3, NORMAL float3, TANGENT float4, TEXCOORD float2            (48 bytes)
//   skinned: POSITION float3, NORMAL float3, TANGENT float4, BLENDINDICES uint4,
//            BLENDWEIGHT float4, TEXCOORD float2                                       (80 bytes)
//   overlay: POSITION float3, COLOR float4, TEXCOORD float2                             (36 bytes)
enum VertexFormat : u32 {
  kVertexFormatMesh = 0,
  kVertexFormatSkinned = 1,
  kVertexFormatOverlay = 2,
  kVertexFormatCount = 3,
};

constexpr u32 VertexFormatStride(u32 format) {
  return format == kVertexFormatMesh ? 48u
         : format == kVertexFormatSkinned ? 80u
         : format == kVertexFormatOverlay ? 36u
                                          : 0u;
}

// A bit set: CleanupResources releases every resource whose lifetime shares a bit with its mask.
// Lifetime 0 is released only by Release.
enum ResourceLifetime : u32 {
  kResourceLifetimeGlobal = 1,
  kResourceLifetimeLevel = 2,
};

// Bits of TextureParams::flags.
enum TextureFlag : u8 {
  kTextureFlagDynamic = 0x01,     // CPU-writable (mapped with discard)
  kTextureFlagCubeMap = 0x02,     // six faces
  kTextureFlagFileImage = 0x04,   // `data` is a whole DDS image of `width` bytes
  kTextureFlagArraySlice = 0x08,  // views of a slice range of another array texture
};

// ---------------------------------------------------------------------------------------------
// Parameter records. Allocate them with NewParams<T>() (or the makers) so that they come zeroed
// and with their defaults, correctly aligned, from the current per-frame allocator. A record must
// stay unchanged from the moment it is added until the frame's Submit.

// Command 1. No maker.
struct BufferParams {
  BufferHandle handle;
  u16 dynamic : 1;  // CPU-writable, updated by mapping with discard
  u16 format : 15;  // PixelFormat of the shader-resource and unordered-access views
  u16 bindingFlags;
  u32 size;    // bytes; a constant buffer's size is rounded up to 256 and written back here
  u32 stride;  // vertex stride, or structure size of a structured buffer
  const void* data;  // `size` bytes of initial contents, or null
  u32 lifetime;
};

// Command 2. No maker.
struct UpdateBufferParams {
  BufferHandle handle;
  u32 offset;
  u32 size;
  const void* data;
};

// Command 4. Maker NewTextureParams.
struct TextureParams {
  TextureHandle handle;
  u8 flags;         // TextureFlag bits
  u8 format;        // PixelFormat
  u8 arraySize;     // slices (6 for a cube map); for an array slice, the number of slices viewed
  u8 bindingFlags;  // shader resource, render target, depth stencil, unordered access
  u32 width;        // texels; a DDS image's byte size; an array slice's source TextureHandle value
  u32 height;       // texels; an array slice's first slice
  u32 depth;        // nonzero makes a volume texture
  u32 pitch;        // row pitch of the initial texels
  u32 slicePitch;   // slice pitch of the initial texels (volume textures)
  u32 lifetime;
  const void* data;  // texels of the first subresource, the DDS image, or null
};

// Direct3D's box (all six zero in an update means the whole subresource).
struct TextureBox {
  u32 left, top, front, right, bottom, back;
};

// Command 5. No maker.
struct UpdateTextureParams {
  TextureHandle handle;
  u32 subresource;  // Direct3D subresource index
  u32 rowPitch;
  u32 depthPitch;
  TextureBox box;
  const void* data;
};

// Command 7. Maker NewSamplerParams.
struct SamplerParams {
  SamplerHandle handle;
  union {
    struct {
      u32 filter : 3;    // SamplerFilter
      u32 addressU : 3;  // TextureAddressMode
      u32 addressV : 3;
      u32 addressW : 3;
      u32 maxAnisotropy : 5;
      u32 : 15;
    };
    // Linear filtering, clamp on all three axes, maximum anisotropy 1.
    u32 samplerBits = 0x16d9;
  };
  u32 lifetime = 0;
};

// Commands 9, 11 and 13: the handle is a vertex, pixel or compute shader handle as the command
// says. No maker.
struct ShaderParams {
  Handle handle;
  const void* data;  // compiled shader byte code
  u64 size;
  u32 lifetime;
};

constexpr u64 kDefaultDepthStencilBits = 0xffff000e223c4447ull;
constexpr u32 kDefaultRasterizerBits = 0x2;
constexpr u32 kDefaultBlendBits = 0x79088844;

// Command 15. Maker NewPipelineStateParams.
struct PipelineStateParams {
  PipelineStateHandle handle;
  u32 vertexFormat = kVertexFormatMesh;
  VertexShaderHandle vertexShader;  // required
  PixelShaderHandle pixelShader;    // invalid: no pixel shader
  // Depth-stencil group. Comparison functions are ComparisonFunc (D3D value - 1), stencil
  // operations StencilOp (D3D value). Default: depth test less with writes, no stencil test,
  // keep / always on both faces, reference 0, masks 0xff.
  union {
    struct {
      u64 depthEnable : 1;
      u64 depthWrite : 1;  // 1: write mask all, 0: zero
      u64 depthFunc : 3;
      u64 stencilEnable : 1;
      u64 frontStencilFailOp : 4;
      u64 frontStencilDepthFailOp : 4;
      u64 frontStencilPassOp : 4;
      u64 frontStencilFunc : 3;
      u64 backStencilFailOp : 4;
      u64 backStencilDepthFailOp : 4;
      u64 backStencilPassOp : 4;
      u64 backStencilFunc : 3;
      u64 : 4;
      u64 stencilRef : 8;
      u64 stencilReadMask : 8;
      u64 stencilWriteMask : 8;
    };
    u64 depthStencilBits = kDefaultDepthStencilBits;
  };
  // Rasterizer group. Default: back faces culled, clockwise triangles face front.
  union {
    struct {
      u32 cullMode : 2;  // CullMode
      u32 frontCounterClockwise : 1;
      u32 : 29;
    };
    u32 rasterizerBits = kDefaultRasterizerBits;
  };
  // Blend group of render target 0: BlendFactor and BlendOp values. Default: no blending (one,
  // zero, add for colour and alpha), all four channels written.
  union {
    struct {
      u32 blendEnable : 1;
      u32 srcBlend : 5;
      u32 destBlend : 5;
      u32 blendOp : 3;
      u32 srcBlendAlpha : 5;
      u32 destBlendAlpha : 5;
      u32 blendOpAlpha : 3;
      u32 renderTargetWriteMask : 5;
    };
    u32 blendBits = kDefaultBlendBits;
  };
  f32 viewport[4] = {};  // x, y, width, height
  f32 minDepth = 0.0f;
  f32 maxDepth = 0.0f;
  u32 lifetime = 0;
};

// Command 17. Maker NewClearParams. Clearing stops at the first invalid colour slot.
struct ClearParams {
  TextureHandle renderTargets[kMaxRenderTargets] = {TextureHandle(kDefaultTargetId)};
  f32 clearColor[4] = {};
  TextureHandle depthRenderTarget = TextureHandle(kDefaultTargetId);  // invalid: none
  f32 clearDepth = 1.0f;
  u8 clearStencil = 0;
};

// A constant-buffer slot: a range of 16-byte constants of a buffer (numConstants 0: the whole
// buffer). An invalid handle leaves the slot empty.
struct ConstantBufferBinding {
  BufferHandle handle;
  u16 firstConstant = 0;
  u16 numConstants = 0;
};

// Command 18. Maker NewDrawParams. The texture slots hold texture or buffer handles (the tag
// picks the table); any other tag leaves the slot empty.
struct DrawParams {
  DrawParams() = default;

  PipelineStateHandle pipelineState;  // required
  BufferHandle vertexBuffer;          // required; slot 0
  BufferHandle indexBuffer;           // 16-bit indices; invalid: non-indexed draw
  u32 startIndex = 0;
  u32 startVertex = 0;  // first vertex, or base vertex of an indexed draw
  u32 count = 0;        // vertices or indices per instance
  u32 instanceCount = 0;  // 0: plain draw
  ConstantBufferBinding vsConstantBuffers[kMaxConstantBufferSlots];
  ConstantBufferBinding psConstantBuffers[kMaxConstantBufferSlots];
  Handle vsTextures[kMaxTextureSlots];
  Handle psTextures[kMaxTextureSlots];
  SamplerHandle vsSamplers[kMaxSamplerSlots];
  SamplerHandle psSamplers[kMaxSamplerSlots];
  TextureHandle renderTargets[kMaxRenderTargets] = {TextureHandle(kDefaultTargetId)};
  TextureHandle depthRenderTarget = TextureHandle(kDefaultTargetId);  // invalid: none
};

// Command 19. Maker NewComputeParams. rwTextures and textures hold texture or buffer handles.
struct ComputeParams {
  ComputeShaderHandle computeShader;
  u32 threadGroupCountX = 0;
  u32 threadGroupCountY = 0;
  u32 threadGroupCountZ = 0;
  ConstantBufferBinding constantBuffers[kMaxConstantBufferSlots];
  Handle rwTextures[kMaxTextureSlots];  // unordered-access slots
  Handle textures[kMaxTextureSlots];
  SamplerHandle samplers[kMaxSamplerSlots];
};

static_assert(sizeof(SamplerParams) == 12, "sampler record layout");
static_assert(offsetof(PipelineStateParams, depthStencilBits) == 16, "pipeline record layout");
static_assert(sizeof(PipelineStateParams) == 64, "pipeline record layout");
static_assert(sizeof(BufferParams) == 32 && offsetof(BufferParams, bindingFlags) == 6,
              "buffer record layout");

// One record from the current per-frame allocator, with its own alignment, zeroed and then given
// its defaults. Null when the allocator is full.
template <typename T>
T* NewParams() {
  void* p = FrameAllocator().Allocate(sizeof(T), alignof(T));
  if (!p) return nullptr;
  for (u64 i = 0; i < sizeof(T); ++i) static_cast<u8*>(p)[i] = 0;
  return new (p) T{};
}

// The makers (null when the per-frame allocator is full).
inline PipelineStateParams* NewPipelineStateParams() { return NewParams<PipelineStateParams>(); }
inline SamplerParams* NewSamplerParams() { return NewParams<SamplerParams>(); }
inline TextureParams* NewTextureParams() { return NewParams<TextureParams>(); }
inline ClearParams* NewClearParams() { return NewParams<ClearParams>(); }
inline DrawParams* NewDrawParams() { return NewParams<DrawParams>(); }
inline ComputeParams* NewComputeParams() { return NewParams<ComputeParams>(); }

}  // namespace orvo
