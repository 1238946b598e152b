/*
 * Pins the binary model image down to single bytes. Small descriptions are serialised with
 * WriteModel and read back at offsets worked out by hand, so a layout change fails at the field
 * that moved. ComputeModelLayout is held to the same offsets, and the later tests then use it to
 * find the bones, clips and keys. SkinnedModel extends StaticModel with bones and clips, and both
 * build a fresh description per call, so a test can alter its own copy freely.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/content/ModelWriter.h"

namespace {

using namespace orvo::content;

// Copies the bytes out rather than casting the pointer, so an offset need not be aligned for T.
// The value is taken in the host's byte order. A value may end exactly at the end of the image.
template <typename T>
T Read(const std::vector<uint8_t>& bytes, uint64_t offset) {
  T value;
  EXPECT_LE(offset + sizeof(T), bytes.size());
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Gives the twelve floats of position, normal, tangent and uv the values base to base + 11. With
// bases 100 apart, a value read back names both vertex and component: 303 is normal.x of the
// vertex made with base 300. Bone indices and weights are the same in each vertex.
Vertex MakeVertex(float base) {
  Vertex v;
  v.position = {base, base + 1, base + 2};
  v.normal = {base + 3, base + 4, base + 5};
  v.tangent = {base + 6, base + 7, base + 8, base + 9};
  v.boneIndices = {1, 2, 3, 4};
  v.boneWeights = {0.1f, 0.2f, 0.3f, 0.4f};
  v.uv = {base + 10, base + 11};
  return v;
}

// Two meshes, five indices in all (odd, so the index block is padded).
ModelDesc StaticModel() {
  ModelDesc desc;
  AddMesh(desc, {MakeVertex(0), MakeVertex(100), MakeVertex(200)}, {0, 1, 2});
  AddMesh(desc, {MakeVertex(300), MakeVertex(400)}, {1, 0});
  return desc;
}

// Adding bones also changes the vertex format: the same five vertices take 80 bytes each here and
// 48 in StaticModel. The child sets only its parent, so its record shows the defaults.
ModelDesc SkinnedModel() {
  ModelDesc desc = StaticModel();
  BoneDesc root;
  root.bindLocal[3] = glm::vec4(1, 2, 3, 1);  // translation (column 3)
  root.offset[0][1] = 5.0f;                   // column 0, row 1
  root.restRotation = glm::quat(0.5f, 0.1f, 0.2f, 0.3f);  // w, x, y, z
  root.restTranslation = {7, 8, 9};
  root.restScale = {2, 3, 4};
  BoneDesc child;
  child.parent = 0;
  desc.bones = {root, child};
  AnimationDesc walk;
  walk.name = "walk";
  walk.duration = 30.0f;
  walk.ticksPerSecond = 24.0f;
  // Each key lists value, frame, bone and channel. The first one moves bone 1 at frame 0, the
  // second rotates bone 0 at frame 5.
  walk.keys = {{{1, 2, 3}, 0, 1, KeyChannel::kTranslation}, {{0.1f, 0.2f, 0.3f}, 5, 0, KeyChannel::kRotation}};
  AnimationDesc idle;
  idle.name = "idle";
  idle.keys = {{{4, 5, 6}, 2, kKeyNoBone, KeyChannel::kScale}};
  desc.animations = {walk, idle};
  return desc;
}

TEST(ModelWriterTest, StaticModelHeaderMeshTableVerticesAndPaddedIndices) {
  const std::vector<uint8_t> bytes = WriteModel(StaticModel());
  EXPECT_EQ(Read<uint32_t>(bytes, 0), 0x004C444Du);
  // The 32-bit read above follows the host's byte order; these single bytes fix the stored order,
  // lowest byte first.
  EXPECT_EQ(bytes[0], 0x4D);
  EXPECT_EQ(bytes[3], 0x00);
  EXPECT_EQ(Read<uint32_t>(bytes, 8), 0x1000000Cu);  // indices, tangents, one uv channel
  EXPECT_EQ(Read<uint32_t>(bytes, 12), 5u);
  EXPECT_EQ(Read<uint32_t>(bytes, 16), 2u);
  EXPECT_EQ(Read<uint16_t>(bytes, 20), 0u);
  EXPECT_EQ(Read<uint32_t>(bytes, 24), 0u);
  // Mesh table: base vertex and index count.
  EXPECT_EQ(Read<uint32_t>(bytes, 48), 0u);
  EXPECT_EQ(Read<uint32_t>(bytes, 52), 3u);
  // The base vertex is the number of vertices in the meshes before. Indices stay relative to it,
  // so the second mesh is stored as 1, 0 and means vertices 4 and 3.
  EXPECT_EQ(Read<uint32_t>(bytes, 56), 3u);
  EXPECT_EQ(Read<uint32_t>(bytes, 60), 2u);
  // Vertex 3 (the second mesh's first) at 64 + 3 * 48: position, normal, tangent, uv.
  const uint64_t v3 = 64 + 3 * 48;
  EXPECT_EQ(Read<float>(bytes, v3 + 0), 300.0f);
  EXPECT_EQ(Read<float>(bytes, v3 + 12), 303.0f);
  EXPECT_EQ(Read<float>(bytes, v3 + 24), 306.0f);
  // The tangent has four floats, so its w is at 24 + 12 = 36 and uv starts at 40.
  EXPECT_EQ(Read<float>(bytes, v3 + 36), 309.0f);
  EXPECT_EQ(Read<float>(bytes, v3 + 40), 310.0f);
  EXPECT_EQ(Read<float>(bytes, v3 + 44), 311.0f);
  // Five indices padded to six, mesh after mesh; the file ends there.
  const uint64_t indices = 64 + 5 * 48;
  const uint16_t expected[6] = {0, 1, 2, 1, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Read<uint16_t>(bytes, indices + 2 * i), expected[i]) << i;
  EXPECT_EQ(bytes.size(), indices + 12);

  const ModelLayout layout = ComputeModelLayout(StaticModel());
  EXPECT_EQ(layout.vertexStride, 48u);
  EXPECT_EQ(layout.vertices, 64u);
  EXPECT_EQ(layout.indices, indices);
  // The count covers the real indices only, while the block size includes the padding: 5 * 2 + 2 =
  // 12.
  EXPECT_EQ(layout.indexCount, 5u);
  EXPECT_EQ(layout.indexBlockSize, 12u);
  EXPECT_EQ(layout.size, bytes.size());
}

TEST(ModelWriterTest, SkinnedModelVerticesBonesClipsAndKeys) {
  const ModelDesc desc = SkinnedModel();
  const std::vector<uint8_t> bytes = WriteModel(desc);
  const ModelLayout layout = ComputeModelLayout(desc);
  // Bit 1 joins the static model's 0x1000000C.
  EXPECT_EQ(Read<uint32_t>(bytes, 8), 0x1000000Eu);  // with animations
  EXPECT_EQ(Read<uint16_t>(bytes, 20), 2u);
  EXPECT_EQ(Read<uint32_t>(bytes, 24), 2u);

  // 80-byte vertices: bone indices at 40, weights at 56, uv at 72.
  EXPECT_EQ(layout.vertexStride, 80u);
  const uint64_t v1 = 64 + 80;
  EXPECT_EQ(Read<float>(bytes, v1 + 24), 106.0f);
  // Bone indices are stored as 32-bit integers, so the fourth is at 40 + 3 * 4 = 52.
  EXPECT_EQ(Read<uint32_t>(bytes, v1 + 40), 1u);
  EXPECT_EQ(Read<uint32_t>(bytes, v1 + 52), 4u);
  EXPECT_EQ(Read<float>(bytes, v1 + 56), 0.1f);
  EXPECT_EQ(Read<float>(bytes, v1 + 68), 0.4f);
  EXPECT_EQ(Read<float>(bytes, v1 + 72), 110.0f);
  EXPECT_EQ(Read<float>(bytes, v1 + 76), 111.0f);

  // Bones start 2 bytes after the last of the five real indices.
  const uint64_t indices = 64 + 5 * 80;
  EXPECT_EQ(layout.bones, indices + 5 * 2 + 2);
  // A bone record is 304 bytes: its own index at 128, its parent at 130, two 64-byte matrices at
  // 136 and 200, then 40 bytes of rest pose from 264. A bone without a parent stores 0xFFFF.
  const uint64_t bone0 = layout.bones, bone1 = layout.bones + 304;
  EXPECT_EQ(Read<uint16_t>(bytes, bone0 + 128), 0u);
  EXPECT_EQ(Read<uint16_t>(bytes, bone0 + 130), 0xFFFFu);
  EXPECT_EQ(Read<uint16_t>(bytes, bone1 + 128), 1u);
  EXPECT_EQ(Read<uint16_t>(bytes, bone1 + 130), 0u);
  // Matrices row by row: the translation ends rows 0-2; offset's column 0, row 1 is element 4.
  EXPECT_EQ(Read<float>(bytes, bone0 + 136 + 3 * 4), 1.0f);
  EXPECT_EQ(Read<float>(bytes, bone0 + 136 + 7 * 4), 2.0f);
  EXPECT_EQ(Read<float>(bytes, bone0 + 136 + 11 * 4), 3.0f);
  EXPECT_EQ(Read<float>(bytes, bone0 + 136 + 15 * 4), 1.0f);
  EXPECT_EQ(Read<float>(bytes, bone0 + 200 + 4 * 4), 5.0f);
  // Element 1 would hold the 5 if the matrix were written column by column, as glm keeps it.
  EXPECT_EQ(Read<float>(bytes, bone0 + 200 + 1 * 4), 0.0f);
  // Rest pose: rotation x, y, z, w, then translation and scale.
  EXPECT_EQ(Read<float>(bytes, bone0 + 264), 0.1f);
  EXPECT_EQ(Read<float>(bytes, bone0 + 276), 0.5f);
  EXPECT_EQ(Read<float>(bytes, bone0 + 280), 7.0f);
  EXPECT_EQ(Read<float>(bytes, bone0 + 292), 2.0f);
  EXPECT_EQ(Read<float>(bytes, bone0 + 300), 4.0f);
  // Identity defaults for the child.
  EXPECT_EQ(Read<float>(bytes, bone1 + 136), 1.0f);
  EXPECT_EQ(Read<float>(bytes, bone1 + 276), 1.0f);

  // Clips: name, duration, ticks per second, first key and key count (u64).
  const uint64_t clip0 = bone0 + 2 * 304, clip1 = clip0 + 152;
  EXPECT_EQ(layout.animations, clip0);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + clip0), "walk");
  EXPECT_EQ(Read<float>(bytes, clip0 + 128), 30.0f);
  EXPECT_EQ(Read<float>(bytes, clip0 + 132), 24.0f);
  EXPECT_EQ(Read<uint64_t>(bytes, clip0 + 136), 0u);
  EXPECT_EQ(Read<uint64_t>(bytes, clip0 + 144), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + clip1), "idle");
  // First key is an index into one key array shared by the clips. The first clip owns keys 0 and
  // 1, so this one starts at 2.
  EXPECT_EQ(Read<uint64_t>(bytes, clip1 + 136), 2u);
  EXPECT_EQ(Read<uint64_t>(bytes, clip1 + 144), 1u);

  // Keys: value, frame, then bone in bits 0-13 and channel in bits 14-15; to the end of file.
  const uint64_t keys = clip1 + 152;
  EXPECT_EQ(layout.keys, keys);
  EXPECT_EQ(Read<float>(bytes, keys + 16 + 0), 0.1f);
  EXPECT_EQ(Read<uint16_t>(bytes, keys + 16 + 12), 5u);
  // Channel 1 shifted left by 14 gives 0x4000, and bone 0 adds nothing.
  EXPECT_EQ(Read<uint16_t>(bytes, keys + 16 + 14), 0x4000u);
  EXPECT_EQ(Read<uint16_t>(bytes, keys + 14), 1u);
  // kKeyNoBone fills all 14 bone bits, 16383, without spilling into the channel bits, where 2
  // gives 0x8000.
  EXPECT_EQ(Read<uint16_t>(bytes, keys + 32 + 14), 0x8000u | 16383u);
  EXPECT_EQ(bytes.size(), keys + 3 * 16);
}

// Clips on a model without bones are dropped entirely: no flag, a count of zero and no extra
// bytes. Bones without clips are still written, but leave the flag clear.
TEST(ModelWriterTest, ClipsNeedBonesAndTheFlagFollowsWhatIsWritten) {
  ModelDesc staticWithClips = StaticModel();
  staticWithClips.animations = SkinnedModel().animations;
  const std::vector<uint8_t> noBones = WriteModel(staticWithClips);
  EXPECT_EQ(Read<uint32_t>(noBones, 8) & kModelFlagHasAnimations, 0u);
  EXPECT_EQ(Read<uint32_t>(noBones, 24), 0u);
  EXPECT_EQ(noBones.size(), WriteModel(StaticModel()).size());

  // The override sets the flag even though there is no clip to write.
  ModelDesc flagged = StaticModel();
  flagged.overrides.forceHasAnimations = true;
  EXPECT_NE(Read<uint32_t>(WriteModel(flagged), 8) & kModelFlagHasAnimations, 0u);

  ModelDesc bonesOnly = SkinnedModel();
  bonesOnly.animations.clear();
  const std::vector<uint8_t> bytes = WriteModel(bonesOnly);
  EXPECT_EQ(Read<uint32_t>(bytes, 8) & kModelFlagHasAnimations, 0u);
  // With no clips, the image ends right after the two bone records.
  EXPECT_EQ(bytes.size(), ComputeModelLayout(bonesOnly).bones + 2 * 304);
}

// Overrides replace only the stored numbers, which makes it possible to build inconsistent images
// on purpose: the header claims 7 bones while two are written.
TEST(ModelWriterTest, OverridesWriteHeadersTheLoaderMustCope) {
  ModelDesc desc = SkinnedModel();
  desc.overrides.magic = 0x12345678u;
  desc.overrides.flags = 0x1u;
  desc.overrides.numVertices = 99u;
  desc.overrides.numMeshes = 0u;
  desc.overrides.numBones = 7;
  desc.overrides.numAnimations = 3u;
  // Claims keys 100 to 104 although the image holds three keys.
  desc.animations[1].firstKeyOverride = 100u;
  desc.animations[1].numKeysOverride = 5u;
  const std::vector<uint8_t> bytes = WriteModel(desc);
  EXPECT_EQ(Read<uint32_t>(bytes, 0), 0x12345678u);
  EXPECT_EQ(Read<uint32_t>(bytes, 8), 0x1u);
  EXPECT_EQ(Read<uint32_t>(bytes, 12), 99u);
  EXPECT_EQ(Read<uint32_t>(bytes, 16), 0u);
  EXPECT_EQ(Read<uint16_t>(bytes, 20), 7u);
  EXPECT_EQ(Read<uint32_t>(bytes, 24), 3u);
  const uint64_t clip1 = ComputeModelLayout(desc).animations + 152;
  EXPECT_EQ(Read<uint64_t>(bytes, clip1 + 136), 100u);
  EXPECT_EQ(Read<uint64_t>(bytes, clip1 + 144), 5u);
  // The body is laid out from the description, not from the lying header.
  EXPECT_EQ(bytes.size(), ComputeModelLayout(desc).size);
}

// The name field has 128 bytes, so a 200-character name is cut to 127 plus the zero. Without that
// zero, strlen would run on into the duration.
TEST(ModelWriterTest, LongClipNamesKeepTheirTerminator) {
  ModelDesc desc = SkinnedModel();
  desc.animations[0].name = std::string(200, 'a');
  const std::vector<uint8_t> bytes = WriteModel(desc);
  const uint64_t clip0 = ComputeModelLayout(desc).animations;
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(bytes.data() + clip0)), 127u);
}

// The sort must be stable. Frames 5, 1, 5, 0 become 0, 1, 5, 5, and the two keys at frame 5 stay
// in their original order. value.x numbers the keys by starting position, hence 4, 2, 1, 3.
TEST(ModelWriterTest, SortKeysByFrameKeepsTheOrderOfEqualFrames) {
  AnimationDesc clip;
  clip.keys = {{{1, 0, 0}, 5, 0, KeyChannel::kTranslation},
               {{2, 0, 0}, 1, 0, KeyChannel::kTranslation},
               {{3, 0, 0}, 5, 1, KeyChannel::kRotation},
               {{4, 0, 0}, 0, 2, KeyChannel::kScale}};
  SortKeysByFrame(clip);
  const float order[4] = {4, 2, 1, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(clip.keys[i].value.x, order[i]) << i;
}

TEST(ModelWriterTest, WriteModelFileWritesTheImageAndReportsFailure) {
  const std::string path = ::testing::TempDir() + "orvo_model_writer_test.model";
  ASSERT_EQ(WriteModelFile(SkinnedModel(), path), 0);
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // One byte more than expected, so that a file that is too long also shows up in the comparison
  // below.
  std::vector<uint8_t> read(ComputeModelLayout(SkinnedModel()).size + 1);
  const size_t n = std::fread(read.data(), 1, read.size(), file);
  std::fclose(file);
  std::remove(path.c_str());
  // Shrinking to the bytes actually read makes the comparison cover the length as well as the
  // content.
  read.resize(n);
  EXPECT_EQ(read, WriteModel(SkinnedModel()));
  // The directory does not exist, so the file cannot be created.
  EXPECT_EQ(WriteModelFile(SkinnedModel(), "/nonexistent-dir/x.model"), -1);
}

}  // namespace
