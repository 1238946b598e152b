/*
 * Validates a model file image in memory and points a Model into it without copying the sections.
 * ParseModelImage first walks the sections in file order (header, mesh table, vertices, indices,
 * bones, clips, keys) and returns -1 at the first failed check, with image and model untouched.
 * Only then does it fill the model and transpose the bone matrices inside the image, so a second
 * successful parse of the same skinned image would turn them back. The size helpers work from the
 * filled model and rely on the limits checked here.
 */
#include "engine/model/ModelImage.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/core/Assert.h"

namespace orvo {

namespace {

constexpr u64 kBoneRecordSize = sizeof(ModelBone);
constexpr u64 kAnimationRecordSize = sizeof(ModelAnimation);
constexpr u64 kKeySize = sizeof(AnimationKey);
constexpr u64 kMaxAnimations = 65535;  // clip positions are 16-bit

// Visits only the pairs on one side of the diagonal; visiting both sides would swap each pair
// back.
void TransposeInPlace(glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = c + 1; r < 4; ++r) std::swap(m[c][r], m[r][c]);
}

}  // namespace

i32 ParseModelImage(u8* image, u64 size, Model* model) {
  ORVO_ASSERT(image != nullptr && model != nullptr);
  // The records are read in place, so the image must start on the 4-byte boundary their fields
  // need.
  ORVO_ASSERT((reinterpret_cast<uintptr_t>(image) & 3u) == 0);

  // Every offset below is a u64 sum of values that were each checked against `size`, so none
  // can wrap; each section is checked to fit before anything is read from it.
  if (size < sizeof(ModelHeader)) return -1;
  ModelHeader* header = reinterpret_cast<ModelHeader*>(image);
  if (header->magic != kModelFileMagic) return -1;
  // Of the flags tested here one combination passes, such as 0x1000000C, or 0x1000000E with
  // animations.
  if (header->StructOfArray() != 0 || header->HasIndices() != 1 || header->HasTangent() != 1 ||
      header->NumTexcoordChannels() != 1)
    return -1;
  const u32 numMeshes = header->NumMeshes;
  if (numMeshes == 0 || numMeshes > kMaxMeshesPerModel) return -1;

  const u64 meshTableOffset = sizeof(ModelHeader);
  const u64 vertexOffset = meshTableOffset + sizeof(ModelMeshEntry) * u64{numMeshes};
  if (vertexOffset > size) return -1;
  const ModelMeshEntry* meshTable = reinterpret_cast<const ModelMeshEntry*>(image + meshTableOffset);

  const u32 numVertices = header->NumVertices;
  const u32 numBones = header->NumBones;
  if (numVertices == 0) return -1;
  // With the flags accepted above this gives 40 + 8 = 48 bytes, or 80 with bones.
  const u64 stride = (header->HasTangent() ? 40u : 24u) + (numBones != 0 ? 32u : 0u) +
                     8u * u64{header->NumTexcoordChannels()};
  const u64 vertexBytes = stride * u64{numVertices};
  if (vertexBytes > UINT32_MAX) return -1;  // the GPU buffer size is 32-bit
  if (vertexBytes > size - vertexOffset) return -1;

  u64 totalIndices = 0;
  for (u32 i = 0; i < numMeshes; ++i) totalIndices += meshTable[i].numIndices;
  if (totalIndices == 0) return -1;
  // An odd total is padded by one index so that the bones after it stay 4-byte aligned: 9 indices
  // take 20 bytes, not 18.
  const u64 indexBytes = (totalIndices + (totalIndices & 1)) * 2;
  if (indexBytes > UINT32_MAX) return -1;
  const u64 indexOffset = vertexOffset + vertexBytes;
  if (indexBytes > size - indexOffset) return -1;

  // Every index, with its mesh's base vertex, must name a vertex of the model.
  const u16* indexBlock = reinterpret_cast<const u16*>(image + indexOffset);
  {
    u64 start = 0;
    for (u32 m = 0; m < numMeshes; ++m) {
      // Widened to 64 bits, or a base near 2^32 plus an index could wrap around to a small,
      // valid-looking vertex.
      const u64 base = meshTable[m].baseVertex;
      const u32 count = meshTable[m].numIndices;
      for (u32 k = 0; k < count; ++k)
        if (base + indexBlock[start + k] >= numVertices) return -1;
      start += count;
    }
  }

  const u64 boneOffset = indexOffset + indexBytes;
  ModelBone* bones = nullptr;
  ModelAnimation* animations = nullptr;
  AnimationKey* keys = nullptr;
  u64 numAnimations = 0;
  if (numBones != 0) {
    if (kBoneRecordSize * numBones > size - boneOffset) return -1;
    bones = reinterpret_cast<ModelBone*>(image + boneOffset);
    // Parents before children, bone 0 the only root: the hierarchy pass relies on it.
    if (bones[0].parent != kBoneNoParent) return -1;
    // This also rejects a bone that is its own parent and a second root, since kBoneNoParent is
    // above every possible i.
    for (u32 i = 1; i < numBones; ++i)
      if (bones[i].parent >= i) return -1;

    // Clips and keys are looked for only behind bones; without bones the flag is ignored and both
    // pointers stay null.
    if (header->HasAnimations()) {
      numAnimations = header->NumAnimations;
      if (numAnimations > kMaxAnimations) return -1;
      const u64 animOffset = boneOffset + kBoneRecordSize * numBones;
      if (kAnimationRecordSize * numAnimations > size - animOffset) return -1;
      animations = reinterpret_cast<ModelAnimation*>(image + animOffset);
      const u64 keyOffset = animOffset + kAnimationRecordSize * numAnimations;
      keys = reinterpret_cast<AnimationKey*>(image + keyOffset);
      // Rounds down, so a tail shorter than one key is ignored: 40 remaining bytes hold 2 keys.
      const u64 numKeyRecords = (size - keyOffset) / kKeySize;  // the stream runs to the end

      for (u64 a = 0; a < numAnimations; ++a) {
        const ModelAnimation& anim = animations[a];
        // The name is later read as a C string for animationIndex, which needs the terminator
        // inside the field.
        if (std::memchr(anim.name, 0, sizeof(anim.name)) == nullptr) return -1;
        // Testing firstKey first keeps the subtraction from wrapping, and no sum is formed that
        // could overflow. With 10 keys and firstKey 8, numKeys may be at most 2.
        if (anim.firstKey > numKeyRecords || anim.numKeys > numKeyRecords - anim.firstKey)
          return -1;
      }
      for (u64 k = 0; k < numKeyRecords; ++k) {
        const u32 bone = keys[k].Bone();
        // The two channel bits can also hold 3, which names no channel. Keys outside every clip's
        // range are checked as well.
        if ((bone >= numBones && bone != kKeyBoneNone) || keys[k].Channel() > kChannelScale)
          return -1;
      }
    }
  }

  // Every check passed: from here on the image and the model change.
  model->numVertices = numVertices;
  model->numMeshes = numMeshes;
  model->vertexStride = static_cast<u32>(stride);
  model->header = header;
  model->fileData = image;
  model->fileSize = size;
  model->vertices = image + vertexOffset;
  u16* indexStart = reinterpret_cast<u16*>(image + indexOffset);
  u32 start = 0;
  // Runs over all the slots, not just the used ones, so a reused Model keeps nothing from a larger
  // predecessor.
  for (u32 m = 0; m < kMaxMeshesPerModel; ++m) {
    if (m < numMeshes) {
      model->baseVertex[m] = meshTable[m].baseVertex;
      model->numIndices[m] = meshTable[m].numIndices;
      // Meshes share one index block back to back: counts of 6 and 12 start at 0 and 6.
      model->indices[m] = indexStart + start;
      start += meshTable[m].numIndices;
    } else {
      model->baseVertex[m] = 0;
      model->numIndices[m] = 0;
      model->indices[m] = nullptr;
    }
  }

  model->bones = bones;
  model->animations = animations;
  model->keys = keys;
  model->animationIndex.clear();
  for (u32 i = 0; i < numBones; ++i) {
    TransposeInPlace(bones[i].bindLocal);
    TransposeInPlace(bones[i].offset);
  }
  for (u64 a = 0; a < numAnimations; ++a)  // a later clip of the same name wins
    model->animationIndex[std::string(animations[a].name)] = static_cast<u16>(a);
  return 0;
}

// For a parsed model the sum fits 32 bits, because the parser bounded the index block's byte size.
u32 ModelIndexCount(const Model& model) {
  u32 n = 0;
  for (u32 m = 0; m < model.numMeshes && m < kMaxMeshesPerModel; ++m) n += model.numIndices[m];
  return n;
}

// The parser rejects a product above UINT32_MAX, so this cannot wrap for a parsed model.
u32 ModelVertexBytes(const Model& model) { return model.vertexStride * model.numVertices; }

// Includes the same padding index as the parser, so the size matches the block in the image.
u32 ModelIndexBytes(const Model& model) {
  const u32 n = ModelIndexCount(model);
  return (n + (n & 1u)) * 2u;
}

}  // namespace orvo
