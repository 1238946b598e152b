/*
 * Turns a ModelDesc into the bytes of a model file and can save them to disk. ComputeModelLayout
 * first fixes the offset of each section and the total size; WriteModel then allocates the image
 * once and seeks to those offsets to fill it. Both ask the same two helpers whether bones and
 * animations are present, so the sizes and the written bytes agree. AddMesh and SortKeysByFrame
 * prepare a description and have to run before the write, which takes meshes and keys in the order
 * given.
 */
#include "tools/content/ModelWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orvo::content {

namespace {

// Little-endian writer over a pre-sized image (the format is little-endian, so is every host
// this builds on; the byte-wise stores keep it independent of alignment).
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  void Seek(uint64_t offset) { pos_ = offset; }
  void U16(uint16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void F32(float v) { Raw(&v, 4); }
  void Vec(const float* v, int n) {
    for (int i = 0; i < n; ++i) F32(v[i]);
  }
  // Row by row: element (row r, column c) is m[c][r] in glm's column-major storage.
  void MatrixRows(const glm::mat4& m) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) F32(m[c][r]);
  }
  // Copies at the current position and moves past it. The image is never grown here, so it must
  // already hold pos_ + size bytes.
  void Raw(const void* data, size_t size) {
    std::memcpy(bytes_.data() + pos_, data, size);
    pos_ += size;
  }

 private:
  std::vector<uint8_t>& bytes_;
  uint64_t pos_ = 0;
};

bool HasBones(const ModelDesc& desc) { return !desc.bones.empty(); }

// Clips of a model without bones are dropped, from the layout as well as from the image.
bool WritesAnimations(const ModelDesc& desc) { return HasBones(desc) && !desc.animations.empty(); }

}  // namespace

uint32_t AddMesh(ModelDesc& desc, const std::vector<Vertex>& vertices,
                 const std::vector<uint16_t>& indices) {
  MeshDesc mesh;
  // Taken before the insert: with 24 vertices already present, the new mesh gets baseVertex 24
  // while its own indices still start at 0.
  mesh.baseVertex = static_cast<uint32_t>(desc.vertices.size());
  mesh.indices = indices;
  desc.vertices.insert(desc.vertices.end(), vertices.begin(), vertices.end());
  desc.meshes.push_back(std::move(mesh));
  return static_cast<uint32_t>(desc.meshes.size() - 1);
}

void SortKeysByFrame(AnimationDesc& animation) {
  // Stable, so keys that share a frame keep their relative order.
  std::stable_sort(animation.keys.begin(), animation.keys.end(),
                   [](const KeyDesc& a, const KeyDesc& b) { return a.frame < b.frame; });
}

ModelLayout ComputeModelLayout(const ModelDesc& desc) {
  ModelLayout layout;
  // A single bone switches the whole vertex block to the wider stride.
  layout.vertexStride = HasBones(desc) ? kSkinnedVertexStride : kStaticVertexStride;
  layout.meshTable = kModelHeaderSize;
  layout.vertices = layout.meshTable + uint64_t{kModelMeshEntrySize} * desc.meshes.size();
  layout.indices = layout.vertices + uint64_t{layout.vertexStride} * desc.vertices.size();
  for (const MeshDesc& mesh : desc.meshes) layout.indexCount += mesh.indices.size();
  // An odd count gains one 16-bit pad index: 3 indices take (3 + 1) * 2 = 8 bytes.
  layout.indexBlockSize = (layout.indexCount + (layout.indexCount & 1)) * 2;
  layout.bones = layout.indices + layout.indexBlockSize;
  layout.animations = layout.bones + uint64_t{kModelBoneSize} * desc.bones.size();
  // Without clips this section is empty and the image ends right after the bones.
  layout.keys = layout.animations;
  layout.keyCount = 0;
  if (WritesAnimations(desc)) {
    layout.keys = layout.animations + uint64_t{kModelAnimationSize} * desc.animations.size();
    for (const AnimationDesc& animation : desc.animations) layout.keyCount += animation.keys.size();
  }
  layout.size = layout.keys + uint64_t{kModelKeySize} * layout.keyCount;
  return layout;
}

std::vector<uint8_t> WriteModel(const ModelDesc& desc) {
  const ModelLayout layout = ComputeModelLayout(desc);
  // The zero fill matters: reserved fields, the pad index and the tails of clip names are skipped
  // below, not written.
  std::vector<uint8_t> bytes(layout.size, 0);
  ByteWriter out(bytes);
  const bool skinned = HasBones(desc);
  const bool animations = WritesAnimations(desc);
  const ModelOverrides& o = desc.overrides;

  // Header; reserved fields stay zero.
  uint32_t flags = kModelFlagHasIndices | kModelFlagHasTangent | (1u << kModelTexcoordChannelsShift);
  if (animations || o.forceHasAnimations) flags |= kModelFlagHasAnimations;
  out.Seek(0);
  // Overrides change only the header value; the sections keep the places and sizes that follow
  // from the description.
  out.U32(o.magic.value_or(kModelMagic));
  out.Seek(8);
  out.U32(o.flags.value_or(flags));
  out.U32(o.numVertices.value_or(static_cast<uint32_t>(desc.vertices.size())));
  out.U32(o.numMeshes.value_or(static_cast<uint32_t>(desc.meshes.size())));
  out.U16(o.numBones.value_or(static_cast<uint16_t>(desc.bones.size())));
  out.Seek(24);
  out.U32(o.numAnimations.value_or(animations ? static_cast<uint32_t>(desc.animations.size()) : 0u));

  // Mesh table.
  out.Seek(layout.meshTable);
  for (const MeshDesc& mesh : desc.meshes) {
    out.U32(mesh.baseVertex);
    out.U32(static_cast<uint32_t>(mesh.indices.size()));
  }

  // Vertices, interleaved.
  out.Seek(layout.vertices);
  for (const Vertex& v : desc.vertices) {
    out.Vec(&v.position.x, 3);
    out.Vec(&v.normal.x, 3);
    out.Vec(&v.tangent.x, 4);
    if (skinned) {
      for (int i = 0; i < 4; ++i) out.U32(v.boneIndices[i]);
      out.Vec(&v.boneWeights.x, 4);
    }
    out.Vec(&v.uv.x, 2);
  }

  // Indices, mesh after mesh; the pad index (if any) stays zero.
  out.Seek(layout.indices);
  for (const MeshDesc& mesh : desc.meshes)
    if (!mesh.indices.empty()) out.Raw(mesh.indices.data(), mesh.indices.size() * 2);

  // Bones.
  for (size_t i = 0; i < desc.bones.size(); ++i) {
    const BoneDesc& bone = desc.bones[i];
    const uint64_t base = layout.bones + i * kModelBoneSize;
    // The record's first 128 bytes stay zero, as do the four between the parent and the matrices.
    out.Seek(base + 128);
    out.U16(bone.index.value_or(static_cast<uint16_t>(i)));
    out.U16(bone.parent);
    out.Seek(base + 136);
    out.MatrixRows(bone.bindLocal);
    out.MatrixRows(bone.offset);
    // Written by component name because glm's storage order for quaternions depends on its
    // configuration.
    out.F32(bone.restRotation.x);
    out.F32(bone.restRotation.y);
    out.F32(bone.restRotation.z);
    out.F32(bone.restRotation.w);
    out.Vec(&bone.restTranslation.x, 3);
    out.Vec(&bone.restScale.x, 3);
  }

  if (!animations) return bytes;

  // Clips, then their keys as one stream.
  uint64_t firstKey = 0;
  for (size_t i = 0; i < desc.animations.size(); ++i) {
    const AnimationDesc& animation = desc.animations[i];
    const uint64_t base = layout.animations + i * kModelAnimationSize;
    out.Seek(base);
    out.Raw(animation.name.data(),
            std::min<size_t>(animation.name.size(), kModelAnimationNameSize - 1));
    out.Seek(base + 128);
    out.F32(animation.duration);
    out.F32(animation.ticksPerSecond);
    // Counted in keys, not bytes, across all clips: clips of 10 and 4 keys start at 0 and 10. An
    // override does not shift later clips.
    out.U64(animation.firstKeyOverride.value_or(firstKey));
    out.U64(animation.numKeysOverride.value_or(animation.keys.size()));
    firstKey += animation.keys.size();
  }
  out.Seek(layout.keys);
  for (const AnimationDesc& animation : desc.animations) {
    for (const KeyDesc& key : animation.keys) {
      out.Vec(&key.value.x, 3);
      out.U16(key.frame);
      // Bone in the low 14 bits, channel in the top two: bone 5 with kRotation gives 5 + 16384 =
      // 16389.
      out.U16(static_cast<uint16_t>((key.bone & 0x3FFFu) |
                                    (static_cast<uint32_t>(key.channel) & 3u) << 14));
    }
  }
  return bytes;
}

int32_t WriteModelFile(const ModelDesc& desc, const std::string& path) {
  const std::vector<uint8_t> bytes = WriteModel(desc);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return -1;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing flushes buffered data and can fail by itself, so its result counts too. It runs even
  // after a short write, which leaves a partial file behind.
  const bool closed = std::fclose(file) == 0;
  return written && closed ? 0 : -1;
}

}  // namespace orvo::content
