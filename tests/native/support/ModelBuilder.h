/*
 * Turns a handful of plain test values into the bytes of a model file. A test fills a
 * ModelBuilder, or starts from SkinnedModelBuilder and changes it; Build copies the values into
 * the content writer's description and adds header overrides only where the test asks for
 * something unusual. The offset functions work out from the same builder where each section
 * starts, each adding a section's size to the result of the one before, so bytes of the built
 * image can be found by section.
 */
#pragma once

// Short descriptions of model file images for tests (header, mesh table, default vertices,
// indices, bones, clips and one key stream), written by the content tools' model writer.

#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/model/ModelFormat.h"
#include "tools/content/ModelWriter.h"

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
  // Build passes this on only when it differs from the default; otherwise the writer chooses the
  // header flags itself.
  u32 flags = kModelFlagHasIndices | kModelFlagHasTangent | (1u << kModelFlagTexcoordShift);
  u32 numVertices = 3;
  std::vector<ModelMeshEntry> meshes;       // empty: one mesh {0, 3}
  // A list shorter than the mesh's numIndices replaces only the first entries and the rest keep
  // the counting pattern; surplus entries are ignored.
  std::vector<std::vector<u16>> meshIndices;  // per mesh; empty: 0, 1, 2 ...
  std::vector<BuilderBone> bones;
  std::vector<BuilderClip> clips;
  bool hasAnimations = true;  // set the flag when there are clips
  // UINT32_MAX stands for no override, so that one value cannot be put in the header this way.
  u32 numAnimationsOverride = UINT32_MAX;  // header value when not the clip count

  // 48 bytes for a static vertex and 80 once there are bones; IndexOffset is right only while this
  // matches what the writer emits.
  u32 Stride() const { return 40u + (bones.empty() ? 0u : 32u) + 8u; }

  // The bytes come from the content tools' writer; this keeps the tests' descriptions short.
  std::vector<u8> Build() const {
    content::ModelDesc d;
    d.vertices.resize(numVertices);
    std::vector<ModelMeshEntry> table = meshes;
    if (table.empty()) table.push_back({0, 3});
    for (size_t m = 0; m < table.size(); ++m) {
      content::MeshDesc mesh;
      mesh.baseVertex = table[m].baseVertex;
      for (u32 k = 0; k < table[m].numIndices; ++k) {
        // Wraps at the vertex count, so 5 indices over 3 vertices give 0, 1, 2, 0, 1; with no
        // vertices the divisor becomes 1 and every index is 0.
        u16 idx = static_cast<u16>(k % (numVertices ? numVertices : 1));
        if (m < meshIndices.size() && k < meshIndices[m].size()) idx = meshIndices[m][k];
        mesh.indices.push_back(idx);
      }
      d.meshes.push_back(std::move(mesh));
    }
    for (const BuilderBone& b : bones) {
      content::BoneDesc bone;
      bone.parent = b.parent;
      bone.bindLocal = b.bindLocal;
      bone.offset = b.offset;
      bone.restRotation = b.restRotation;
      bone.restTranslation = b.restTranslation;
      bone.restScale = b.restScale;
      d.bones.push_back(bone);
    }
    if (hasAnimations) {
      for (const BuilderClip& c : clips) {
        content::AnimationDesc clip;
        clip.name = c.name;
        clip.duration = c.duration;
        clip.ticksPerSecond = c.ticksPerSecond;
        for (const AnimationKey& k : c.keys) {
          content::KeyDesc key;
          key.value = glm::vec3(k.value[0], k.value[1], k.value[2]);
          key.frame = k.frame;
          key.bone = static_cast<u16>(k.Bone());
          key.channel = static_cast<content::KeyChannel>(k.Channel());
          clip.keys.push_back(key);
        }
        d.animations.push_back(std::move(clip));
      }
    }
    const bool writesClips = !bones.empty() && hasAnimations && !clips.empty();
    const u32 defaultFlags =
        kModelFlagHasIndices | kModelFlagHasTangent | (1u << kModelFlagTexcoordShift);
    // The override carries the whole flag word, so the animation bit has to be added here, and
    // only when there are both bones and clips to write.
    if (flags != defaultFlags)
      d.overrides.flags = flags | (writesClips ? kModelFlagHasAnimations : 0u);
    if (numAnimationsOverride != UINT32_MAX) d.overrides.numAnimations = numAnimationsOverride;
    return content::WriteModel(d);
  }
};

// Two meshes, three bones, two clips with keys: every section present.
inline ModelBuilder SkinnedModelBuilder() {
  ModelBuilder b;
  b.numVertices = 4;
  // The second mesh starts at vertex 1 and its indices 0 to 2 reach vertex 3, hence the four
  // vertices.
  b.meshes = {{0, 3}, {1, 3}};
  b.meshIndices = {{0, 1, 2}, {0, 1, 2}};
  BuilderBone root;
  root.bindLocal = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  root.offset = glm::inverse(root.bindLocal);
  BuilderBone child;
  child.parent = 0;
  child.bindLocal = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 0, 1));
  BuilderBone leaf;
  leaf.parent = 1;
  b.bones = {root, child, leaf};
  BuilderClip walk{"walk", 10.0f, 30.0f, {}};
  walk.keys = {MakeKey(0, kChannelTranslation, 0, 1, 0, 0), MakeKey(1, kChannelRotation, 0, 0, 0, 0),
               MakeKey(kKeyBoneNone, kChannelScale, 5, 0, 0, 0)};
  BuilderClip idle{"idle", 4.0f, 24.0f, {MakeKey(2, kChannelScale, 0, 1, 1, 1)}};
  b.clips = {walk, idle};
  return b;
}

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
  // An odd index count is padded with one more 16-bit index, which keeps the section a multiple of
  // 4 bytes: 3 indices take 8 bytes, 6 take 12.
  return IndexOffset(b) + (n + (n & 1)) * 2;
}
inline size_t AnimationOffset(const ModelBuilder& b) {
  return BoneOffset(b) + sizeof(ModelBone) * b.bones.size();
}
inline size_t KeyOffset(const ModelBuilder& b) {
  return AnimationOffset(b) + sizeof(ModelAnimation) * b.clips.size();
}

}  // namespace orvo::test
