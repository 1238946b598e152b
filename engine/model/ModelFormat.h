#pragma once

#include <cstddef>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Types.h"

namespace orvo {

// On-disk records of a model file. The file image stays in memory and is read in place through
// these records, so their layout is fixed byte for byte (little-endian, 4-byte aligned image).

constexpr u32 kModelFileMagic = 0x004C444D;  // "MDL\0"
constexpr u32 kMaxMeshesPerModel = 8;

struct ModelHeader {
  u32 magic;
  u32 reserved0;
  u32 flags;
  u32 NumVertices;
  u32 NumMeshes;
  u16 NumBones;
  u16 reserved1;
  u32 NumAnimations;
  u8 reserved2[20];

  u32 StructOfArray() const { return flags & 1u; }
  u32 HasAnimations() const { return (flags >> 1) & 1u; }
  u32 HasIndices() const { return (flags >> 2) & 1u; }
  u32 HasTangent() const { return (flags >> 3) & 1u; }
  u32 NumTexcoordChannels() const { return flags >> 28; }
};

constexpr u32 kModelFlagStructOfArray = 1u << 0;
constexpr u32 kModelFlagHasAnimations = 1u << 1;
constexpr u32 kModelFlagHasIndices = 1u << 2;
constexpr u32 kModelFlagHasTangent = 1u << 3;
constexpr u32 kModelFlagTexcoordShift = 28;

struct ModelMeshEntry {
  u32 baseVertex;  // added to every index of the mesh
  u32 numIndices;
};

// Matrices are stored row by row in the file; the loader transposes them in place once, so in
// memory they are column-major like glm's.
struct ModelBone {
  u8 reserved0[128];
  u16 index;
  u16 parent;  // kBoneNoParent for the root
  u32 reserved1;
  glm::mat4 bindLocal;  // relative to the parent at bind time
  glm::mat4 offset;     // model space -> bone space at bind time
  glm::quat restRotation;  // x, y, z, w
  glm::vec3 restTranslation;
  glm::vec3 restScale;
};

constexpr u16 kBoneNoParent = 0xFFFF;

// The image is only 4-byte aligned where the animation records start, so the 64-bit fields are
// packed to 4.
#pragma pack(push, 4)
struct ModelAnimation {
  char name[128];  // NUL-terminated within the 128 bytes
  f32 duration;        // ticks
  f32 ticksPerSecond;
  u64 firstKey;  // index into the key stream
  u64 numKeys;
};
#pragma pack(pop)

enum AnimationChannel : u32 {
  kChannelTranslation = 0,
  kChannelRotation = 1,
  kChannelScale = 2,
};

constexpr u32 kKeyBoneNone = 16383;

struct AnimationKey {
  f32 value[3];  // translation, scale, or a rotation's x, y, z (w is rebuilt, never negative)
  u16 frame;     // ticks
  u16 boneChannel;  // bits 0-13 bone, bits 14-15 channel

  u32 Bone() const { return boneChannel & 0x3FFFu; }
  u32 Channel() const { return static_cast<u32>(boneChannel) >> 14; }
  static u16 PackBoneChannel(u32 bone, u32 channel) {
    return static_cast<u16>((bone & 0x3FFFu) | ((channel & 3u) << 14));
  }
};

static_assert(sizeof(ModelHeader) == 48, "model header is 48 bytes");
static_assert(offsetof(ModelHeader, flags) == 8 && offsetof(ModelHeader, NumVertices) == 12 &&
                  offsetof(ModelHeader, NumMeshes) == 16 && offsetof(ModelHeader, NumBones) == 20 &&
                  offsetof(ModelHeader, NumAnimations) == 24,
              "model header layout");
static_assert(sizeof(ModelMeshEntry) == 8, "mesh entry is 8 bytes");
static_assert(sizeof(glm::mat4) == 64 && alignof(glm::mat4) == 4, "plain float matrices");
static_assert(sizeof(glm::quat) == 16 && alignof(glm::quat) == 4, "plain float quaternions");
static_assert(sizeof(ModelBone) == 304 && alignof(ModelBone) <= 4, "bone record is 304 bytes");
static_assert(offsetof(ModelBone, index) == 128 && offsetof(ModelBone, parent) == 130 &&
                  offsetof(ModelBone, bindLocal) == 136 && offsetof(ModelBone, offset) == 200 &&
                  offsetof(ModelBone, restRotation) == 264 &&
                  offsetof(ModelBone, restTranslation) == 280 &&
                  offsetof(ModelBone, restScale) == 292,
              "bone record layout");
static_assert(sizeof(ModelAnimation) == 152 && alignof(ModelAnimation) <= 4,
              "animation record is 152 bytes");
static_assert(offsetof(ModelAnimation, duration) == 128 &&
                  offsetof(ModelAnimation, ticksPerSecond) == 132 &&
                  offsetof(ModelAnimation, firstKey) == 136 &&
                  offsetof(ModelAnimation, numKeys) == 144,
              "animation record layout");
static_assert(sizeof(AnimationKey) == 16 && offsetof(AnimationKey, frame) == 12 &&
                  offsetof(AnimationKey, boneChannel) == 14,
              "key layout");

}  // namespace orvo
