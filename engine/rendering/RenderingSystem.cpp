#include "engine/rendering/RenderingSystem.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/renderer/Renderer.h"
#include "engine/rendering/ShaderFiles.h"

namespace orvo {

RenderingSystem* RenderingSystem::_instance = nullptr;

namespace {

// Assertion texts of the pipeline-state slots, by material type.
constexpr const char* kPipelineSlotNames[kMaxMaterialTypes] = {
    "materialPSOs[kMaterialNone]",
    "materialPSOs[kMaterialSkybox]",
    "materialPSOs[kMaterialShadowInstanced]",
    "materialPSOs[kMaterialShadow]",
    "materialPSOs[kMaterialShadowSkinned]",
    "materialPSOs[kMaterialDeferredGeometryOpaqueInstanced]",
    "materialPSOs[kMaterialDeferredGeometryOpaque]",
    "materialPSOs[kMaterialDeferredGeometryOpaqueSkinned]",
    "materialPSOs[kMaterialDeferredLightingOcclude]",
    "materialPSOs[kMaterialDeferredLightingPointLight]",
    "materialPSOs[kMaterialDeferredLightingSpotLight]",
    "materialPSOs[kMaterialDeferredLightingAmbient]",
    "materialPSOs[kMaterialDeferredTransparentInstanced]",
    "materialPSOs[kMaterialDeferredTransparent]",
    "materialPSOs[kMaterialDeferredTransparentSkinned]",
    "materialPSOs[kMaterialPostProcessToneMapping]",
    "materialPSOs[kMaterialPostProcessExtractBright]",
    "materialPSOs[kMaterialPostProcessBlur]",
    "materialPSOs[kMaterialPostProcessVolumetricFog]",
    "materialPSOs[kMaterialPostProcessAntiAliasing]",
    "materialPSOs[kMaterialOverlay]",
    "materialPSOs[kMaterialFontRendering]",
};

// Shader slots and vertex format of each material type's pipeline state (pixel slot 0: none).
struct PipelineShaders {
  // Index into vertexShaders, which need not be the row's own material type.
  u32 vertexSlot;
  u32 pixelSlot;
  u32 vertexFormat;
};
// Rows are indexed by material type, so their order must match the MaterialType values. Shaders
// are shared freely: kMaterialDeferredTransparent (13) takes vertex slot 6 from the opaque type
// and its own pixel slot 13, and the post-process types 15 to 19 share vertex slot 11 with the
// ambient light.
constexpr PipelineShaders kPipelineShaders[kMaxMaterialTypes] = {
    {0, 0, kVertexFormatMesh},
    {kMaterialSkybox, kMaterialSkybox, kVertexFormatMesh},
    {kMaterialShadowInstanced, 0, kVertexFormatMesh},
    {kMaterialShadow, 0, kVertexFormatMesh},
    {kMaterialShadowSkinned, 0, kVertexFormatSkinned},
    {kMaterialDeferredGeometryOpaqueInstanced, kMaterialDeferredGeometryOpaqueInstanced,
     kVertexFormatMesh},
    {kMaterialDeferredGeometryOpaque, kMaterialDeferredGeometryOpaqueInstanced, kVertexFormatMesh},
    {kMaterialDeferredGeometryOpaqueSkinned, kMaterialDeferredGeometryOpaqueInstanced,
     kVertexFormatSkinned},
    {kMaterialDeferredLightingPointLight, 0, kVertexFormatMesh},
    {kMaterialDeferredLightingPointLight, kMaterialDeferredLightingPointLight, kVertexFormatMesh},
    {kMaterialDeferredLightingPointLight, kMaterialDeferredLightingSpotLight, kVertexFormatMesh},
    {kMaterialDeferredLightingAmbient, kMaterialDeferredLightingAmbient, kVertexFormatMesh},
    {kMaterialDeferredGeometryOpaqueInstanced, kMaterialDeferredTransparent, kVertexFormatMesh},
    {kMaterialDeferredGeometryOpaque, kMaterialDeferredTransparent, kVertexFormatMesh},
    {kMaterialDeferredGeometryOpaqueSkinned, kMaterialDeferredTransparent, kVertexFormatSkinned},
    {kMaterialDeferredLightingAmbient, kMaterialPostProcessToneMapping, kVertexFormatMesh},
    {kMaterialDeferredLightingAmbient, kMaterialPostProcessExtractBright, kVertexFormatMesh},
    {kMaterialDeferredLightingAmbient, kMaterialPostProcessBlur, kVertexFormatMesh},
    {kMaterialDeferredLightingAmbient, kMaterialPostProcessVolumetricFog, kVertexFormatMesh},
    {kMaterialDeferredLightingAmbient, kMaterialPostProcessAntiAliasing, kVertexFormatMesh},
    {kMaterialOverlay, kMaterialOverlay, kVertexFormatOverlay},
    {kMaterialFontRendering, kMaterialFontRendering, kVertexFormatOverlay},
};

// The source adds to what the target already holds, so overlapping lights sum up: 0.25 drawn over
// 0.5 leaves 0.75. The alpha factors stay as the maker set them.
void BlendAdditive(PipelineStateParams* p) {  // colour ONE, ONE, ADD; alpha ONE, ZERO, ADD
  p->blendEnable = 1;
  p->srcBlend = kBlendOne;
  p->destBlend = kBlendOne;
  p->blendOp = kBlendOpAdd;
}

// The source counts by its alpha and the target by the rest. With alpha 0.25, a source of 1.0 over
// a target of 0.2 gives 0.25 + 0.15 = 0.4, so the result depends on the order of drawing.
void BlendAlpha(PipelineStateParams* p) {  // colour SRC_ALPHA, INV_SRC_ALPHA, ADD; alpha ONE, ZERO
  p->blendEnable = 1;
  p->srcBlend = kBlendSrcAlpha;
  p->destBlend = kBlendInvSrcAlpha;
  p->blendOp = kBlendOpAdd;
}

// Lighting volumes are lit only where the stencil marks of the occlusion pass are nonzero.
void StencilNotZero(PipelineStateParams* p) {
  // Both faces get the same test, so it holds whichever side the caller's cull mode leaves.
  p->stencilEnable = 1;
  p->frontStencilFunc = kComparisonNotEqual;
  p->backStencilFunc = kComparisonNotEqual;
}

// What each material type's pipeline state changes from the maker's defaults.
void ConfigurePipeline(u32 type, PipelineStateParams* p) {
  switch (type) {
    case kMaterialSkybox:
      // A fragment at exactly the stored depth passes too. Culling the front faces leaves the
      // inner side of a closed mesh, which is the side seen by a camera within it.
      p->depthFunc = kComparisonLessEqual;
      p->cullMode = kCullFront;
      break;
    case kMaterialDeferredLightingOcclude:
      // The light volume is tested against the scene's depth but must not change it, since later
      // passes still compare with that depth.
      p->depthWrite = 0;
      p->stencilEnable = 1;
      // Counts the volume's faces hidden behind the scene. A surface inside the volume hides only
      // the back face and ends at +1; one in front of the volume hides both, -1 + 1 = 0; one
      // beyond it hides neither, 0. Both faces have to be drawn for this, hence no culling.
      p->frontStencilDepthFailOp = kStencilOpDecr;
      p->backStencilDepthFailOp = kStencilOpIncr;
      p->cullMode = kCullNone;
      break;
    case kMaterialDeferredLightingPointLight:
    case kMaterialDeferredLightingSpotLight:
      // The stencil marks already tell which pixels lie in the volume, so no depth test is needed.
      // Drawing the back faces instead of the front ones keeps the light visible when the camera
      // is inside its volume, where the front faces are behind the viewer or clipped.
      p->depthEnable = 0;
      StencilNotZero(p);
      p->cullMode = kCullFront;
      BlendAdditive(p);
      break;
    case kMaterialDeferredLightingAmbient:
      // Adds the ambient part to the lighting already in the target instead of replacing it.
      p->depthEnable = 0;
      BlendAdditive(p);
      break;
    case kMaterialDeferredTransparentInstanced:
    case kMaterialDeferredTransparent:
    case kMaterialDeferredTransparentSkinned:
      // Without depth writes, one transparent surface does not hide another that is drawn after it
      // and lies further away.
      p->depthWrite = 0;
      BlendAlpha(p);
      break;
    case kMaterialPostProcessToneMapping:
    case kMaterialPostProcessExtractBright:
    case kMaterialPostProcessVolumetricFog:
    case kMaterialPostProcessAntiAliasing:
      p->depthEnable = 0;
      break;
    case kMaterialPostProcessBlur:
      p->depthEnable = 0;
      BlendAdditive(p);
      // Set after BlendAdditive, which leaves alpha alone, so that the blur draws add up in the
      // alpha channel as well as in colour.
      p->destBlendAlpha = kBlendOne;
      break;
    case kMaterialOverlay:
      p->depthEnable = 0;
      BlendAlpha(p);
      break;
    case kMaterialFontRendering:
      p->depthEnable = 0;
      p->frontCounterClockwise = 1;
      BlendAlpha(p);
      break;
    default:  // the shadow and G-buffer types keep the defaults
      break;
  }
}

bool IsShadowType(u32 type) {
  return type == kMaterialShadowInstanced || type == kMaterialShadow ||
         type == kMaterialShadowSkinned;
}

// Common body of the three shader creators: takes a handle, reads the file and adds the given
// creation command. Returns -1 when no handle is left, or the code of ReadFile when reading fails;
// in both cases no command is added. The result 0 means that the creation is recorded, not that it
// has run.
template <typename H, u32 N>
i32 LoadShader(HandleAllocator<H, N>& allocator, u32 command, const char* path, H& slot,
               CommandBuffer* cmdBuf) {
  // Stored in the caller's slot before anything is read, which is how LoadShaders can tell on a
  // second run that a slot has been used.
  slot = allocator.Allocate();
  if (!slot) return -1;
  ShaderParams* params = NewParams<ShaderParams>();
  ORVO_ASSERT(nullptr != params);
  params->handle = slot;
  u8* data = nullptr;
  u64 size = 0;
  // The file's bytes come from the allocator of the current frame index, while the shader made
  // from them has the global lifetime.
  if (const i32 r = ReadFile(path, false, kAllocatorFrame0 + frameIndex, &data, &size)) {
    return r;  // the handle stays taken and in its slot
  }
  params->data = data;
  params->size = size;
  params->lifetime = kResourceLifetimeGlobal;
  CommandBuffer::Add(cmdBuf, command, params);
  return 0;
}

}  // namespace

// One instance at a time is expected: the assertion fires if another has already registered
// itself. The renderer is only created here; Init starts it.
RenderingSystem::RenderingSystem() {
  ORVO_ASSERT(nullptr == _instance);
  _instance = this;
  renderer = CreateRenderer();
}

// Does not run Shutdown, which is the step that shuts down the text renderer and calls Release on
// the renderer.
RenderingSystem::~RenderingSystem() { delete renderer; }

i32 RenderingSystem::CreateVertexShader(const char* path, VertexShaderHandle& slot) {
  return LoadShader(vertexShaderHandles, kCommandCreateVertexShader, path, slot, cmdBuf);
}

i32 RenderingSystem::CreatePixelShader(const char* path, PixelShaderHandle& slot) {
  return LoadShader(pixelShaderHandles, kCommandCreatePixelShader, path, slot, cmdBuf);
}

i32 RenderingSystem::CreateComputeShader(const char* path, ComputeShaderHandle& slot) {
  return LoadShader(computeShaderHandles, kCommandCreateComputeShader, path, slot, cmdBuf);
}

// Goes through kShaderFiles in order and stops at the first failure, leaving the shaders before it
// recorded and their slots filled.
i32 RenderingSystem::LoadShaders() {
  for (const ShaderFile& file : kShaderFiles) {
    // A second Init finds its first group already loaded.
    if (file.startsGroup && (vertexShaders[file.slot] || pixelShaders[file.slot])) return -1;
    i32 r = 0;
    switch (file.kind) {
      case kShaderFileVertex:
        r = CreateVertexShader(file.path, vertexShaders[file.slot]);
        break;
      case kShaderFilePixel:
        r = CreatePixelShader(file.path, pixelShaders[file.slot]);
        break;
      case kShaderFileCompute:
        // The slot of a compute file counts within volumetricFogShaders, apart from the slots of
        // the vertex and pixel tables.
        r = CreateComputeShader(file.path, volumetricFogShaders[file.slot]);
        break;
    }
    if (r) return r;
  }
  return 0;
}

// Needs LoadShaders to have run, because the shader handles are copied into the parameters here
// and a slot filled later would not reach them. Starts at kMaterialSkybox since type 0 stands for
// no material and gets no pipeline state.
void RenderingSystem::CreatePipelineStates(u32 frameWidth, u32 frameHeight) {
  for (u32 t = kMaterialSkybox; t < kMaxMaterialTypes; ++t) {
    materialPSOs[t] = pipelineStateHandles.Allocate();
    ORVO_ASSERT_HANDLE_NAMED(materialPSOs[t], kPipelineSlotNames[t]);
    PipelineStateParams* p = NewPipelineStateParams();
    ORVO_ASSERT(nullptr != p);
    p->handle = materialPSOs[t];
    p->vertexFormat = kPipelineShaders[t].vertexFormat;
    p->vertexShader = vertexShaders[kPipelineShaders[t].vertexSlot];
    // With pixel slot 0 the maker's value stays. The shadow types and the occlusion type use this,
    // as they write only depth or stencil.
    if (kPipelineShaders[t].pixelSlot != 0) p->pixelShader = pixelShaders[kPipelineShaders[t].pixelSlot];
    ConfigurePipeline(t, p);
    // The viewport is part of the pipeline state, so the size passed in stays fixed for each state
    // made here.
    p->viewport[0] = 0.0f;
    p->viewport[1] = 0.0f;
    // Shadow maps keep their size whatever the window's.
    p->viewport[2] = IsShadowType(t) ? static_cast<f32>(kShadowMapSize) : static_cast<f32>(frameWidth);
    p->viewport[3] = IsShadowType(t) ? static_cast<f32>(kShadowMapSize) : static_cast<f32>(frameHeight);
    p->minDepth = 0.0f;
    p->maxDepth = 1.0f;
    p->lifetime = kResourceLifetimeGlobal;
    CommandBuffer::Add(cmdBuf, kCommandCreatePipelineState, p);
  }
}

void RenderingSystem::CreateSamplers() {
  struct SamplerDesc {
    // Points at the member that receives the handle, so one loop can fill four separate fields.
    SamplerHandle* field;
    const char* name;
    u32 filter;
    u32 address;
    u32 maxAnisotropy;
  };
  // Only the default sampler repeats its texture. The others clamp, so filtering at the border of
  // a shadow map, volume or lookup table does not mix in texels from the opposite side.
  const SamplerDesc samplers[] = {
      {&defaultSampler, "defaultSampler", kSamplerFilterAnisotropic, kAddressWrap, 7},
      {&shadowSampler, "shadowSampler", kSamplerFilterLinear, kAddressClamp, 1},
      {&volumeSampler, "volumeSampler", kSamplerFilterLinear, kAddressClamp, 1},
      {&lutSampler, "lutSampler", kSamplerFilterLinear, kAddressClamp, 1},
  };
  for (const SamplerDesc& s : samplers) {
    *s.field = samplerHandles.Allocate();
    ORVO_ASSERT_HANDLE_NAMED(*s.field, s.name);
    SamplerParams* p = NewSamplerParams();
    ORVO_ASSERT(nullptr != p);
    p->handle = *s.field;
    p->filter = s.filter;
    p->addressU = s.address;
    p->addressV = s.address;
    p->addressW = s.address;
    p->maxAnisotropy = s.maxAnisotropy;
    p->lifetime = kResourceLifetimeGlobal;
    CommandBuffer::Add(cmdBuf, kCommandCreateSampler, p);
  }
}

i32 RenderingSystem::Init() {
  if (const i32 r = renderer->Init()) return r;
  frameCount = 0;
  // Start-up's creations go into this buffer; the first processed frame submits them.
  BeginFrame();

  if (const i32 r = LoadShaders()) return r;

  transformBufferSize = kTransformBufferSize;
  const struct {
    BufferHandle* field;
    u32 size;
  } constantBuffers[] = {
      {&transformBuffer, transformBufferSize}, {&frameConstantBuffer, 512},
      {&ambDirLightParamsBuffer, 400},         {&pointLightParamsBuffer, 32784},
      {&spotLightParamsBuffer, 49168},         {&pointLightTransformBuffer, 65536},
      {&spotLightTransformBuffer, 65536},      {&shadowMatricesBuffer, 2048},
      {&fogParams, 56},
  };
  for (const auto& b : constantBuffers) {
    *b.field = CreateConstantBuffer(b.size, kResourceLifetimeGlobal);
    if (!*b.field) return -1;
  }

  u32 width = 0, height = 0;
  renderer->GetFrameBufferSize(&width, &height);
  CreatePipelineStates(width, height);
  CreateSamplers();

  builtinQuad = CreateModel("assets/quad.model", kResourceLifetimeGlobal);
  ORVO_ASSERT(nullptr != builtinQuad);
  builtinCube = CreateModel("assets/cube.model", kResourceLifetimeGlobal);
  ORVO_ASSERT(nullptr != builtinCube);
  builtinSphere = CreateModel("assets/sphere.model", kResourceLifetimeGlobal);
  ORVO_ASSERT(nullptr != builtinSphere);
  builtinCone = CreateModel("assets/cone.model", kResourceLifetimeGlobal);
  ORVO_ASSERT(nullptr != builtinCone);

  // Stand-ins for unset material textures, and the BRDF lookup table of the ambient pass.
  f32* white = static_cast<f32*>(allocators[kAllocatorGlobal].Allocate(16, 16));
  f32* flatNormal = static_cast<f32*>(allocators[kAllocatorGlobal].Allocate(16, 16));
  f32* zero = static_cast<f32*>(allocators[kAllocatorGlobal].Allocate(16, 16));
  if (!white || !flatNormal || !zero) return -1;
  const f32 texels[3][4] = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
  std::copy(texels[0], texels[0] + 4, white);
  std::copy(texels[1], texels[1] + 4, flatNormal);
  std::copy(texels[2], texels[2] + 4, zero);
  defaultTextures[0] =
      CreateTexture2D(kPixelFormatR32G32B32A32Float, 1, 1, 1, 16, white, kBindingShaderResource);
  if (!defaultTextures[0]) return -1;
  defaultTextures[1] = CreateTexture2D(kPixelFormatR32G32B32A32Float, 1, 1, 1, 16, flatNormal,
                                       kBindingShaderResource);
  if (!defaultTextures[1]) return -1;
  defaultTextures[2] =
      CreateTexture2D(kPixelFormatR32G32B32A32Float, 1, 1, 1, 16, zero, kBindingShaderResource);
  defaultTextures[3] = defaultTextures[0];
  defaultTextures[4] = defaultTextures[2];
  defaultTextures[5] = CreateTexture("assets/textures/test/BrdfLUT-Copy.texture", kResourceLifetimeGlobal);

  renderer->GetFrameBufferSize(&width, &height);
  for (TextureHandle& target : renderTargets) {
    target = CreateTexture2D(kPixelFormatR32G32B32A32Float, width, height, 1, 0, nullptr,
                             kBindingShaderResource | kBindingRenderTarget);
  }
  for (const TextureHandle& target : renderTargets) {
    if (!target) return -1;
  }

  shadowMap = CreateTexture2D(kPixelFormatD24UnormS8Uint, kShadowMapSize, kShadowMapSize,
                              kMaxShadowCastingLights, 0, nullptr,
                              kBindingShaderResource | kBindingDepthStencil);
  if (!shadowMap) return -1;
  for (u32 i = 0; i < kMaxShadowCastingLights; ++i) {
    shadowMapSlices[i] = CreateTextureArraySlice(shadowMap, i);
    if (!shadowMapSlices[i]) return -1;
  }

  fogVolumes[0] = CreateFogVolumeTexture();
  fogVolumes[1] = CreateFogVolumeTexture();
  if (!fogVolumes[1]) return -1;
  fogVolumes[2] = CreateFogVolumeTexture();
  if (!fogVolumes[0] || !fogVolumes[2]) return -1;

  const TextureHandle atlasTexture = textureHandles.Allocate();
  const BufferHandle overlayBuffer = bufferHandles.Allocate();
  if (!atlasTexture || !overlayBuffer) return -1;
  if (const i32 r = fontRenderer.Init(overlayBuffer, atlasTexture)) return r;
  fontRenderer.screenWidth = static_cast<f32>(width);
  fontRenderer.screenHeight = static_cast<f32>(height);
  // Text positions come in pixels of the frame buffer.
  fontRenderer.heightDivisor = fontRenderer.screenHeight;
  return 0;
}

// The text renderer goes first, while the renderer is still running. The result is that of
// Release.
i32 RenderingSystem::Shutdown() {
  fontRenderer.Shutdown();
  return renderer->Release();
}

// The text is recorded after the scene into the same buffer, so it lies on top of the finished
// picture. It is still drawn without a camera, because RenderFrame returns 0 then; an error from
// RenderFrame skips it.
i32 RenderingSystem::Update() {
  if (const i32 r = RenderFrame()) return r;
  return fontRenderer.Render(cmdBuf, frameConstantBuffer, materialPSOs[kMaterialOverlay],
                             materialPSOs[kMaterialFontRendering], volumeSampler);
}

void RenderingSystem::BeginFrame() {
  // A buffer that is already open is kept. That is how the creations recorded by Init reach the
  // first frame, and a repeated call within a frame neither loses commands nor resets the text.
  if (cmdBuf) return;
  cmdBuf = CommandBuffer::Create();
  ORVO_ASSERT(nullptr != cmdBuf);
  fontRenderer.Reset();
}

// Neither submits nor frees the buffer, it only forgets it. The null pointer is what makes the
// next BeginFrame create a new one, so submitting has to happen before this call.
void RenderingSystem::EndFrame() {
  ++frameCount;
  cmdBuf = nullptr;
}

// Remembers a handle for CleanupLevelResources, which frees each entry once per listing. A handle
// must therefore be added only once, and not be freed elsewhere while it is listed.
void RenderingSystem::AddLevelResource(Handle handle) {
  ORVO_ASSERT(numLevelResources < kMaxLevelResources);
  ORVO_ASSERT_HANDLE_NAMED(handle, "handle");
  levelResources[numLevelResources++] = handle;
}

i32 RenderingSystem::CleanupLevelResources() {
  // Creations recorded earlier in this frame (a level load) would otherwise run at Submit under
  // ids that are freed and handed out again now. Run them first, then drop them from the buffer.
  if (cmdBuf && cmdBuf->size != 0) {
    if (const i32 r = renderer->Submit(cmdBuf)) return r;
    cmdBuf->size = 0;
  }

  // Grouped by type tag, ascending ids within a type.
  std::sort(levelResources, levelResources + numLevelResources,
            [](Handle a, Handle b) { return a.Value() < b.Value(); });
  for (u32 i = 0; i < numLevelResources; ++i) {
    const Handle h = levelResources[i];
    switch (h.type) {
      case kHandleTypeBuffer: bufferHandles.Free(BufferHandle(h.id)); break;
      case kHandleTypeTexture: textureHandles.Free(TextureHandle(h.id)); break;
      case kHandleTypeSampler: samplerHandles.Free(SamplerHandle(h.id)); break;
      case kHandleTypeVertexShader: vertexShaderHandles.Free(VertexShaderHandle(h.id)); break;
      case kHandleTypePixelShader: pixelShaderHandles.Free(PixelShaderHandle(h.id)); break;
      case kHandleTypeComputeShader: computeShaderHandles.Free(ComputeShaderHandle(h.id)); break;
      case kHandleTypePipelineState: pipelineStateHandles.Free(PipelineStateHandle(h.id)); break;
      case kHandleTypeMesh: meshHandles.Free(MeshHandle(h.id)); break;
      case kHandleTypeModel: modelHandles.Free(ModelHandle(h.id)); break;
      case kHandleTypeMaterial: materialHandles.Free(MaterialHandle(h.id)); break;
      default: ORVO_ASSERT_MSG(false, "level resource with an unknown type tag"); break;
    }
  }
  // Built-in paths included: a later load of one reads the file again.
  modelPathCache.clear();
  texturePathCache.clear();
  numLevelResources = 0;
  return renderer->CleanupResources(kResourceLifetimeLevel);
}

}  // namespace orvo
