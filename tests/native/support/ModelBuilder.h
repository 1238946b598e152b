#pragma once

// Builds model file images in memory for tests: header, mesh table, zeroed vertices, indices,
// bones, clips and one key stream, in the on-disk layout (matrices row by row).

#include <cstring>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/rendering/ModelFormat.h"

namespace orvo::test {

struct BuilderBone {
  u16 parent = kBoneNoParent;
  glm::mat4 bindLocal = glm::mat4(1.0f);  // column-major, as after loading
  glm::mat4 offset = glm::mat4(1.0f);
  glm::quat restRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  glm::vec3 restTranslation = glm::vec3(0.0f);
  glm::vec3 restScale = glm::vec3(1.0f);
};

struct BuilderClip {
  std::string name;
  f32 duration = 0.0f;
  f32 ticksPerSecond = 30.0f;
  std::vector<AnimationKey> keys;  // appended to the stream in clip order
};

inline AnimationKey MakeKey(u32 bone, u32 channel, u16 frame, f32 x, f32 y, f32 z) {
  AnimationKey k;
  k.value[0] = x;
  k.value[1] = y;
  k.value[2] = z;
  k.frame = frame;
  k.boneChannel = AnimationKey::PackBoneChannel(bone, channel);
  return k;
}

struct ModelBuilder {
  u32 flags = kModelFlagHasIndices | kModelFlagHasTangent | (1u << kModelFlagTexcoordShift);
  u32 numVertices = 3;
  std::vector<ModelMeshEntry> meshes;       // empty: one mesh {0, 3}
  std::vector<std::vector<u16>> meshIndices;  // per mesh; empty: 0, 1, 2 ...
  std::vector<BuilderBone> bones;
  std::vector<BuilderClip> clips;
  bool hasAnimations = true;  // set the flag when there are clips
  u32 numAnimationsOverride = UINT32_MAX;  // header value when not the clip count

  u32 Stride() const { return 40u + (bones.empty() ? 0u : 32u) + 8u; }

  std::vector<u8> Build() const {
    std::vector<ModelMeshEntry> table = meshes;
    if (table.empty()) table.push_back({0, 3});
    std::vector<u8> out;
    auto put = [&out](const void* p, size_t n) {
      const u8* b = static_cast<const u8*>(p);
      out.insert(out.end(), b, b + n);
    };

    ModelHeader h;
    std::memset(&h, 0, sizeof(h));
    h.magic = kModelFileMagic;
    h.flags = flags | (hasAnimations && !clips.empty() ? kModelFlagHasAnimations : 0u);
    h.NumVertices = numVertices;
    h.NumMeshes = static_cast<u32>(table.size());
    h.NumBones = static_cast<u16>(bones.size());
    h.NumAnimations =
        numAnimationsOverride != UINT32_MAX ? numAnimationsOverride : static_cast<u32>(clips.size());
    put(&h, sizeof(h));
    put(table.data(), table.size() * sizeof(ModelMeshEntry));
    out.resize(out.size() + size_t{Stride()} * numVertices, 0);

    u32 n = 0;
    for (size_t m = 0; m < table.size(); ++m) {
      for (u32 k = 0; k < table[m].numIndices; ++k) {
        u16 idx = static_cast<u16>(k % (numVertices ? numVertices : 1));
        if (m < meshIndices.size() && k < meshIndices[m].size()) idx = meshIndices[m][k];
        put(&idx, 2);
      }
      n += table[m].numIndices;
    }
    if (n & 1) out.resize(out.size() + 2, 0);

    for (size_t i = 0; i < bones.size(); ++i) {
      ModelBone b;
      std::memset(&b, 0, sizeof(b));
      b.index = static_cast<u16>(i);
      b.parent = bones[i].parent;
      b.bindLocal = glm::transpose(bones[i].bindLocal);  // rows first on disk
      b.offset = glm::transpose(bones[i].offset);
      b.restRotation = bones[i].restRotation;
      b.restTranslation = bones[i].restTranslation;
      b.restScale = bones[i].restScale;
      put(&b, sizeof(b));
    }
    if (!bones.empty() && hasAnimations && !clips.empty()) {
      u64 first = 0;
      for (const BuilderClip& c : clips) {
        ModelAnimation a;
        std::memset(&a, 0, sizeof(a));
        std::strncpy(a.name, c.name.c_str(), sizeof(a.name) - 1);
        a.duration = c.duration;
        a.ticksPerSecond = c.ticksPerSecond;
        a.firstKey = first;
        a.numKeys = c.keys.size();
        first += c.keys.size();
        put(&a, sizeof(a));
      }
      for (const BuilderClip& c : clips) put(c.keys.data(), c.keys.size() * sizeof(AnimationKey));
    }
    return out;
  }
};

// Byte offsets of the sections of an image built from `b`.
inline size_t VertexOffset(const ModelBuilder& b) {
  return sizeof(ModelHeader) + sizeof(ModelMeshEntry) * (b.meshes.empty() ? 1 : b.meshes.size());
}
inline size_t IndexOffset(const ModelBuilder& b) {
  return VertexOffset(b) + size_t{b.Stride()} * b.numVertices;
}
inline size_t BoneOffset(const ModelBuilder& b) {
  u32 n = 0;
  if (b.meshes.empty()) n = 3;
  for (const ModelMeshEntry& m : b.meshes) n += m.numIndices;
  return IndexOffset(b) + (n + (n & 1)) * 2;
}
inline size_t AnimationOffset(const ModelBuilder& b) {
  return BoneOffset(b) + sizeof(ModelBone) * b.bones.size();
}
inline size_t KeyOffset(const ModelBuilder& b) {
  return AnimationOffset(b) + sizeof(ModelAnimation) * b.clips.size();
}

}  // namespace orvo::test
