#pragma once

#include <string>
#include <unordered_map>

#include "engine/core/Types.h"
#include "engine/model/ModelFormat.h"
#include "engine/renderer/ResourceHandles.h"

namespace orvo {

// One loaded model: its meshes and pointers into the model file image, which stays in memory
// for the model's lifetime and is read in place (animation reads bones, clips and keys; physics
// reads vertices and indices). The image belongs to the linear allocator it was read into.
struct Model {
  ModelHandle handle;
  MeshHandle meshes[kMaxMeshesPerModel];
  u32 numVertices = 0;
  u32 numMeshes = 0;
  u32 vertexStride = 0;
  ModelHeader* header = nullptr;
  ModelBone* bones = nullptr;            // null without bones
  ModelAnimation* animations = nullptr;  // null without animations
  std::unordered_map<std::string, u16> animationIndex;  // clip name -> position among the clips
  AnimationKey* keys = nullptr;          // null without animations
  u8* vertices = nullptr;
  u16* indices[kMaxMeshesPerModel] = {};  // each mesh's first index
  u32 baseVertex[kMaxMeshesPerModel] = {};
  u32 numIndices[kMaxMeshesPerModel] = {};
  u8* fileData = nullptr;
  u64 fileSize = 0;

  // Bone count of a skinned model, 0 for a static one.
  u32 NumBones() const { return bones != nullptr ? header->NumBones : 0u; }
  // Clip count, 0 without animations.
  u32 NumAnimations() const { return animations != nullptr ? header->NumAnimations : 0u; }
};

// A draw range of a model; all meshes of a model share its two buffers.
struct Mesh {
  BufferHandle vertexBuffer;
  BufferHandle indexBuffer;
  u32 startIndex = 0;  // first index in the model's index buffer
  u32 baseVertex = 0;
  u32 numIndices = 0;
};

}  // namespace orvo
