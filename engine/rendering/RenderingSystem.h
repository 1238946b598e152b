#pragma once

#include <string>
#include <unordered_map>

#include "engine/core/HandleAllocator.h"
#include "engine/core/Module.h"
#include "engine/rendering/FontRenderer.h"
#include "engine/rendering/Material.h"
#include "engine/model/Model.h"
#include "engine/renderer/CommandRecords.h"
#include "engine/renderer/ResourceHandles.h"

namespace orvo {

class Renderer;
class CommandBuffer;
struct AnimationComponent;

constexpr u32 kMaxModels = 1024;
constexpr u32 kMaxMeshes = 1024;
constexpr u32 kMaxMaterials = 1024;
constexpr u32 kMaxLevelResources = 10240;
constexpr u32 kMaxShadowCastingLights = 8;
constexpr u32 kShadowMapSize = 1024;
constexpr u32 kNumDefaultTextures = 6;
constexpr u32 kNumRenderTargets = 6;
constexpr u32 kNumFogVolumes = 3;
constexpr u32 kBoneMatricesBufferSize = 16384;
constexpr u32 kMaxBonesPerModel = kBoneMatricesBufferSize / 64;
constexpr u32 kTransformBufferSize = 0x100000;

// A file the path caches hold, with the lifetime it was loaded for: a level resource is freed by
// the next unload, so it never serves a request for global lifetime.
template <typename H>
struct CachedFile {
  H handle;
  u32 lifetime = 0;
  bool Serves(u32 requested) const {
    return lifetime == kResourceLifetimeGlobal || requested != kResourceLifetimeGlobal;
  }
};

// The engine module that owns everything the GPU sees: the back end, one handle allocator per
// resource type, the model, mesh and material tables, the level list, and the frame's command
// buffer. Every creator records into cmdBuf, so it may only be called between BeginFrame and
// EndFrame (Init takes a frame of its own whose commands the first processed frame submits).
class RenderingSystem : public Module {
 public:
  static RenderingSystem* _instance;

  RenderingSystem();
  ~RenderingSystem() override;

  i32 Init() override;
  i32 Shutdown() override;
  i32 Update() override;

  // A new command buffer when none is held (and the overlay emptied); otherwise nothing.
  void BeginFrame();
  // After Submit and Present: frame count + 1, command buffer dropped.
  void EndFrame();

  void AddLevelResource(Handle handle);
  // Frees every level-lifetime handle, empties the path caches and has the back end release
  // level-lifetime GPU objects. Creations still waiting in the frame's buffer run first.
  i32 CleanupLevelResources();

  // Null for a missing or bad file, or when the model, buffer or mesh ids run out (none is kept
  // then); a cached path returns its first model whatever the lifetime.
  Model* CreateModel(const char* path, u32 lifetime);
  // The invalid handle for a missing, unreadable or corrupt DDS file, a file the level (global
  // lifetime: the engine) allocator cannot hold, or a full table. Cached by path like models.
  TextureHandle CreateTexture(const char* path, u32 lifetime);
  TextureHandle CreateTexture2D(u8 format, u32 width, u32 height, u8 arraySize, u32 pitch,
                                const void* data, u8 bindingFlags);
  TextureHandle CreateTextureArraySlice(TextureHandle source, u32 slice);
  TextureHandle CreateFogVolumeTexture();
  // Level lifetime; null when the material table is full or no buffer id is left for its
  // parameters.
  Material* CreateMaterial(MaterialType type);
  // The invalid handle, with nothing recorded, when no buffer id is left.
  BufferHandle CreateConstantBuffer(u32 size, u32 lifetime);
  // The data is read at Submit: it must stay valid and unchanged until then.
  i32 UpdateConstantBuffer(BufferHandle buffer, u32 size, const void* data);
  // 0, or -1 for a component whose model cannot be skinned (no model, no bones or animations,
  // more bones than the bone buffer holds) or when its new buffer finds no id.
  i32 InitBoneMatricesBuffer(AnimationComponent& component);

  i32 CreateVertexShader(const char* path, VertexShaderHandle& slot);
  i32 CreatePixelShader(const char* path, PixelShaderHandle& slot);
  i32 CreateComputeShader(const char* path, ComputeShaderHandle& slot);

  // Records the frame; 0 also when there is no camera.
  i32 RenderFrame();

  HandleAllocator<ModelHandle, kMaxModels> modelHandles;
  HandleAllocator<MeshHandle, kMaxMeshes> meshHandles;
  HandleAllocator<MaterialHandle, kMaxMaterials> materialHandles;
  HandleAllocator<BufferHandle, kMaxBuffers> bufferHandles;
  HandleAllocator<TextureHandle, kMaxTextures> textureHandles;
  HandleAllocator<SamplerHandle, kMaxSamplers> samplerHandles;
  HandleAllocator<VertexShaderHandle, kMaxVertexShaders> vertexShaderHandles;
  HandleAllocator<PixelShaderHandle, kMaxPixelShaders> pixelShaderHandles;
  HandleAllocator<ComputeShaderHandle, kMaxComputeShaders> computeShaderHandles;
  HandleAllocator<PipelineStateHandle, kMaxPipelineStates> pipelineStateHandles;
  Handle levelResources[kMaxLevelResources];
  u32 numLevelResources = 0;
  // Keyed by the normalised path (NormalisePath), which is also the one opened.
  std::unordered_map<std::string, CachedFile<ModelHandle>> modelPathCache;
  std::unordered_map<std::string, CachedFile<TextureHandle>> texturePathCache;
  FontRenderer fontRenderer;
  Renderer* renderer = nullptr;
  u64 frameCount = 0;
  BufferHandle transformBuffer;
  u32 transformBufferSize = 0;
  BufferHandle frameConstantBuffer;
  Mesh meshes[kMaxMeshes];
  Model models[kMaxModels];
  Material materials[kMaxMaterials];
  PipelineStateHandle materialPSOs[kMaxMaterialTypes];
  VertexShaderHandle vertexShaders[kMaxMaterialTypes];
  PixelShaderHandle pixelShaders[kMaxMaterialTypes];
  SamplerHandle defaultSampler;
  SamplerHandle shadowSampler;
  SamplerHandle volumeSampler;
  SamplerHandle lutSampler;
  Model* builtinQuad = nullptr;
  Model* builtinCube = nullptr;
  Model* builtinSphere = nullptr;
  Model* builtinCone = nullptr;
  TextureHandle defaultTextures[kNumDefaultTextures];
  CommandBuffer* cmdBuf = nullptr;
  TextureHandle renderTargets[kNumRenderTargets];
  BufferHandle ambDirLightParamsBuffer;
  BufferHandle pointLightParamsBuffer;
  BufferHandle spotLightParamsBuffer;
  BufferHandle pointLightTransformBuffer;
  BufferHandle spotLightTransformBuffer;
  BufferHandle shadowMatricesBuffer;
  TextureHandle shadowMap;
  TextureHandle shadowMapSlices[kMaxShadowCastingLights];
  ComputeShaderHandle volumetricFogShaders[kNumFogVolumes];
  TextureHandle fogVolumes[kNumFogVolumes];
  BufferHandle fogParams;

 private:
  i32 LoadShaders();
  void CreatePipelineStates(u32 frameWidth, u32 frameHeight);
  void CreateSamplers();
};

}  // namespace orvo
