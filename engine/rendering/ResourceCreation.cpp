#include "engine/animation/AnimationComponent.h"
#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/core/FilePath.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/renderer/DdsFormat.h"
#include "engine/model/ModelImage.h"
#include "engine/rendering/RenderingSystem.h"

namespace orvo {

namespace {

// Asserts instead of returning null, so CreateModel can fill both of its records without a check.
BufferParams* NewBufferParams() {
  BufferParams* params = NewParams<BufferParams>();
  ORVO_ASSERT(nullptr != params);
  return params;
}

TextureParams* NewTextureRecord() {
  TextureParams* params = NewTextureParams();
  ORVO_ASSERT(nullptr != params);
  return params;
}

// Where a file image of a resource of that lifetime lives.
u32 FileAllocator(u32 lifetime) {
  return lifetime == kResourceLifetimeGlobal ? kAllocatorGlobal : kAllocatorLevel;
}

}  // namespace

Model* RenderingSystem::CreateModel(const char* path, u32 lifetime) {
  // The file opened is the one cached, so that every spelling of it ("a", "./a", "b/../a") is
  // read once. A level model cached for the path gives way to a global one of its own, which
  // then serves both lifetimes.
  const std::string file = NormalisePath(path);
  const auto cached = modelPathCache.find(file);
  if (cached != modelPathCache.end() && cached->second.Serves(lifetime)) {
    return &models[cached->second.handle.id];
  }

  u8* image = nullptr;
  u64 size = 0;
  if (ReadFile(file.c_str(), false, FileAllocator(lifetime), &image, &size) != 0) return nullptr;

  // The file is untrusted: every count and range is checked against its size first. A refused
  // image stays in the allocator until it is reset.
  Model parsed;
  if (ParseModelImage(image, size, &parsed) != 0) return nullptr;

  // Every id is taken before anything is written: a full table refuses the file like a bad
  // one, and the ids taken so far go back, last first, so the tables end as they were.
  const ModelHandle modelHandle = modelHandles.Allocate();
  const BufferHandle vbHandle = bufferHandles.Allocate();
  const BufferHandle ibHandle = bufferHandles.Allocate();
  MeshHandle meshIds[kMaxMeshesPerModel];
  bool allTaken = modelHandle && vbHandle && ibHandle;
  for (u32 i = 0; i < parsed.numMeshes; ++i) {
    meshIds[i] = meshHandles.Allocate();
    allTaken = allTaken && meshIds[i];
  }
  if (!allTaken) {
    for (u32 i = parsed.numMeshes; i-- > 0;) {
      if (meshIds[i]) meshHandles.Free(meshIds[i]);
    }
    if (ibHandle) bufferHandles.Free(ibHandle);
    if (vbHandle) bufferHandles.Free(vbHandle);
    if (modelHandle) modelHandles.Free(modelHandle);
    return nullptr;
  }

  const bool level = lifetime == kResourceLifetimeLevel;
  Model& model = models[modelHandle.id];
  model = std::move(parsed);
  model.handle = modelHandle;
  if (level) {
    AddLevelResource(modelHandle);
    AddLevelResource(vbHandle);
    AddLevelResource(ibHandle);
  }

  u32 startIndex = 0;
  for (u32 i = 0; i < model.numMeshes; ++i) {
    model.meshes[i] = meshIds[i];
    Mesh& mesh = meshes[meshIds[i].id];
    mesh.vertexBuffer = vbHandle;
    mesh.indexBuffer = ibHandle;
    mesh.startIndex = startIndex;
    mesh.baseVertex = model.baseVertex[i];
    mesh.numIndices = model.numIndices[i];
    startIndex += model.numIndices[i];
    if (level) AddLevelResource(meshIds[i]);
  }

  BufferParams* vb = NewBufferParams();
  vb->handle = vbHandle;
  vb->dynamic = 0;
  vb->format = 0;
  vb->bindingFlags = kBindingVertexBuffer;
  vb->size = ModelVertexBytes(model);
  vb->stride = model.vertexStride;
  vb->data = model.vertices;
  vb->lifetime = lifetime;
  CommandBuffer::Add(cmdBuf, kCommandCreateBuffer, vb);

  BufferParams* ib = NewBufferParams();
  ib->handle = ibHandle;
  ib->bindingFlags = kBindingIndexBuffer;
  ib->size = ModelIndexBytes(model);
  ib->stride = 0;
  ib->data = model.indices[0];
  ib->lifetime = lifetime;
  CommandBuffer::Add(cmdBuf, kCommandCreateBuffer, ib);

  modelPathCache[file] = {modelHandle, lifetime};
  return &model;
}

TextureHandle RenderingSystem::CreateTexture(const char* path, u32 lifetime) {
  // Cached like models, and for the same reasons.
  const std::string file = NormalisePath(path);
  const auto cached = texturePathCache.find(file);
  if (cached != texturePathCache.end() && cached->second.Serves(lifetime)) {
    return cached->second.handle;
  }

  // The image is read at the Submit of this frame, and the level (or the engine) allocator keeps
  // it past that: the unload that empties the level allocator runs the frame's pending creations
  // first. In the frame's own memory it would crowd out the frame's recording, and a file that
  // does not fit fails here instead.
  u8* data = nullptr;
  u64 size = 0;
  if (ReadFile(file.c_str(), false, FileAllocator(lifetime), &data, &size) != 0) {
    return TextureHandle();
  }
  // A corrupt image is refused here like an unreadable file; the back end's loader then only
  // ever sees images whose header and surfaces fit the file.
  DdsImageInfo info;
  if (ParseDdsImage(data, size, &info) != 0 || size > UINT32_MAX) return TextureHandle();

  const TextureHandle handle = textureHandles.Allocate();
  if (!handle) return handle;
  TextureParams* params = NewTextureRecord();
  params->handle = handle;
  params->flags = kTextureFlagFileImage;
  params->bindingFlags = kBindingShaderResource;
  params->width = static_cast<u32>(size);
  params->data = data;
  params->lifetime = lifetime;
  CommandBuffer::Add(cmdBuf, kCommandCreateTexture, params);
  if (lifetime == kResourceLifetimeLevel) AddLevelResource(handle);
  texturePathCache[file] = {handle, lifetime};
  return handle;
}

// Always of global lifetime, so the handle is not entered in the level list. The data pointer is
// recorded as given and nothing is copied here.
TextureHandle RenderingSystem::CreateTexture2D(u8 format, u32 width, u32 height, u8 arraySize,
                                               u32 pitch, const void* data, u8 bindingFlags) {
  const TextureHandle handle = textureHandles.Allocate();
  if (!handle) return handle;
  TextureParams* params = NewTextureRecord();
  params->handle = handle;
  params->flags = 0;
  params->format = format;
  params->arraySize = arraySize;
  params->bindingFlags = bindingFlags;
  params->width = width;
  params->height = height;
  params->depth = 0;
  params->pitch = pitch;
  params->slicePitch = 0;
  params->lifetime = kResourceLifetimeGlobal;
  params->data = data;
  CommandBuffer::Add(cmdBuf, kCommandCreateTexture, params);
  return handle;
}

// Makes a depth-stencil view of one slice of an existing array texture, under a handle of its own.
TextureHandle RenderingSystem::CreateTextureArraySlice(TextureHandle source, u32 slice) {
  const TextureHandle handle = textureHandles.Allocate();
  if (!handle) return handle;
  TextureParams* params = NewTextureRecord();
  params->handle = handle;
  params->flags = kTextureFlagArraySlice;
  params->format = kPixelFormatNone;  // the view takes the source's format
  params->arraySize = 1;
  params->bindingFlags = kBindingDepthStencil;
  // With the array-slice flag, width carries the source's handle value and height the slice index:
  // slice 3 is recorded as height 3, not as a size.
  params->width = source.Value();
  params->height = slice;
  params->lifetime = kResourceLifetimeGlobal;
  CommandBuffer::Add(cmdBuf, kCommandCreateTexture, params);
  return handle;
}

TextureHandle RenderingSystem::CreateFogVolumeTexture() {
  const TextureHandle handle = textureHandles.Allocate();
  if (!handle) return handle;
  TextureParams* params = NewTextureRecord();
  params->handle = handle;
  params->flags = 0;
  params->format = kPixelFormatR32G32B32A32Float;
  params->arraySize = 0;
  // Both bindings are needed because one fog pass writes a volume and a later pass samples it.
  params->bindingFlags = kBindingShaderResource | kBindingUnorderedAccess;
  params->width = kFogVolumeWidth;
  params->height = kFogVolumeHeight;
  params->depth = kFogVolumeDepth;
  params->lifetime = kResourceLifetimeGlobal;
  CommandBuffer::Add(cmdBuf, kCommandCreateTexture, params);
  return handle;
}

Material* RenderingSystem::CreateMaterial(MaterialType type) {
  const MaterialHandle handle = materialHandles.Allocate();
  if (!handle) return nullptr;
  AddLevelResource(handle);
  const BufferHandle paramsBuffer =
      CreateConstantBuffer(kMaterialParamsSize, kResourceLifetimeLevel);
  if (!paramsBuffer) {
    // No material without its parameter buffer: the id and its level entry (the last) go back.
    --numLevelResources;
    materialHandles.Free(handle);
    return nullptr;
  }
  Material& material = materials[handle.id];
  material = Material();
  material.materialType = type;
  material.handle = handle;
  material.materialParamsBuffer = paramsBuffer;
  material.isDirty = true;
  return &material;
}

BufferHandle RenderingSystem::CreateConstantBuffer(u32 size, u32 lifetime) {
  const BufferHandle handle = bufferHandles.Allocate();
  if (!handle) return handle;
  BufferParams* params = NewBufferParams();
  params->handle = handle;
  params->dynamic = 1;
  params->format = 0;
  params->bindingFlags = kBindingConstantBuffer;
  params->size = size;
  params->stride = 0;
  params->data = nullptr;
  params->lifetime = lifetime;
  CommandBuffer::Add(cmdBuf, kCommandCreateBuffer, params);
  if (lifetime == kResourceLifetimeLevel) AddLevelResource(handle);
  return handle;
}

// Records the pointer, not a copy, and writes from offset 0. Callers such as AnimateEntities pass
// a frame block rather than a local variable for that reason.
i32 RenderingSystem::UpdateConstantBuffer(BufferHandle buffer, u32 size, const void* data) {
  UpdateBufferParams* params = NewParams<UpdateBufferParams>();
  ORVO_ASSERT(nullptr != params);
  params->handle = buffer;
  params->offset = 0;
  params->size = size;
  params->data = data;
  CommandBuffer::Add(cmdBuf, kCommandUpdateBuffer, params);
  return 0;
}

i32 RenderingSystem::InitBoneMatricesBuffer(AnimationComponent& component) {
  const Model* model = component.model;
  if (!model || !model->header) return -1;
  if (!model->header->HasAnimations() || model->header->NumBones == 0) return -1;
  // One matrix per bone must fit the bone buffer.
  if (model->header->NumBones > kMaxBonesPerModel) return -1;
  if (!component.boneMatricesBuffer) {
    const BufferHandle handle = CreateConstantBuffer(kBoneMatricesBufferSize, kResourceLifetimeLevel);
    if (!handle) return -1;  // no buffer id left
    component.boneMatricesBuffer = handle;
  }
  component.boneMatricesSize = static_cast<u32>(model->header->NumBones) * 64;
  return 0;
}

}  // namespace orvo
