/*
 * Checks how ParseModelImage turns the bytes of a model file into a Model. The tests build an
 * image, sometimes alter the builder or the bytes, parse it and compare the Model with what went
 * in. A parsed Model points into the image instead of owning a copy, so the byte vector has to
 * stay alive and unmoved while the Model is read. Parsing also transposes the bone matrices in
 * place, so the buffer must be writable and one image should be parsed only once. Refused input
 * gives -1 and leaves both the image and the Model untouched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/model/ModelImage.h"
#include "support/MalformedFiles.h"
#include "support/ModelBuilder.h"

namespace orvo {
namespace {

using test::BuilderBone;
using test::BuilderClip;
using test::MakeKey;
using test::ModelBuilder;
using test::SkinnedModelBuilder;

// A heap copy of exactly `size` bytes, so a read past the end is caught by AddressSanitizer.
std::unique_ptr<u8[]> ExactCopy(const std::vector<u8>& image, size_t size) {
  // A vector may own more memory than its size, which would hide a short overrun; a separate block
  // does not. Size 0 still gets one byte, and the copy is skipped because data() of an empty
  // vector may be null, which memcpy must not be given.
  std::unique_ptr<u8[]> p(new u8[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(p.get(), image.data(), size);
  return p;
}

TEST(ModelImage, ParsesEverySectionOfASkinnedModel) {
  const ModelBuilder b = SkinnedModelBuilder();
  std::vector<u8> image = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));

  EXPECT_EQ(4u, model.numVertices);
  EXPECT_EQ(2u, model.numMeshes);
  EXPECT_EQ(80u, model.vertexStride);
  // The pointer checks from here on compare addresses, not contents: each section has to lie
  // inside the caller's buffer at the offset the builder put it.
  EXPECT_EQ(reinterpret_cast<u8*>(model.header), image.data());
  EXPECT_EQ(model.fileData, image.data());
  EXPECT_EQ(model.fileSize, image.size());
  EXPECT_EQ(model.vertices, image.data() + test::VertexOffset(b));
  EXPECT_EQ(reinterpret_cast<u8*>(model.indices[0]), image.data() + test::IndexOffset(b));
  // The meshes share one index block, so the second starts right after the first one's 3 indices.
  // Slots past numMeshes stay null.
  EXPECT_EQ(model.indices[1], model.indices[0] + 3);
  EXPECT_EQ(nullptr, model.indices[2]);
  EXPECT_EQ(1u, model.baseVertex[1]);
  EXPECT_EQ(3u, model.numIndices[1]);
  EXPECT_EQ(reinterpret_cast<u8*>(model.bones), image.data() + test::BoneOffset(b));
  EXPECT_EQ(reinterpret_cast<u8*>(model.animations), image.data() + test::AnimationOffset(b));
  EXPECT_EQ(reinterpret_cast<u8*>(model.keys), image.data() + test::KeyOffset(b));
  EXPECT_EQ(3u, model.NumBones());
  EXPECT_EQ(2u, model.NumAnimations());
  EXPECT_EQ(6u, ModelIndexCount(model));
  EXPECT_EQ(12u, ModelIndexBytes(model));
  // 4 vertices of 80 bytes make 320; above, 6 indices of 2 bytes make 12, which needs no padding.
  EXPECT_EQ(320u, ModelVertexBytes(model));

  // Rows on disk, glm columns in memory after the in-place transposition.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.bones[i].bindLocal, model.bones[i].bindLocal) << i;
    EXPECT_EQ(b.bones[i].offset, model.bones[i].offset) << i;
  }
  EXPECT_EQ(kBoneNoParent, model.bones[0].parent);
  EXPECT_EQ(1u, model.bones[2].parent);
  ASSERT_EQ(2u, model.animationIndex.size());
  EXPECT_EQ(0u, model.animationIndex.at("walk"));
  EXPECT_EQ(1u, model.animationIndex.at("idle"));
  EXPECT_EQ(3u, u64{model.animations[0].numKeys});
  // Clips own consecutive runs of one shared key array: walk has keys 0 to 2, so idle begins at 3.
  EXPECT_EQ(3u, u64{model.animations[1].firstKey});
  // The last key of walk names no bone, yet it is kept in the array and still carries its channel
  // and frame.
  EXPECT_EQ(kKeyBoneNone, model.keys[2].Bone());
  EXPECT_EQ(kChannelScale, model.keys[2].Channel());
  EXPECT_EQ(5u, model.keys[2].frame);
}

// Values are written at literal byte offsets instead of through the builder, so a layout mistake
// shared by the builder and the parser would still show up.
TEST(ModelImage, RecordFieldsSitAtTheirFileOffsets) {
  ModelBuilder b = SkinnedModelBuilder();
  std::vector<u8> image = b.Build();
  const size_t bone1 = test::BoneOffset(b) + sizeof(ModelBone);
  const f32 rest[10] = {0.1f, 0.2f, 0.3f, 0.9f, 1, 2, 3, 4, 5, 6};  // rotation x, y, z, w, ...
  std::memcpy(image.data() + bone1 + 264, rest, sizeof(rest));
  f32 rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = static_cast<f32>(i);  // row 0 first
  // Element (r, c) of the file's matrix holds 4r + c, so each value tells where it came from: 3 is
  // row 0, column 3, and 4 is row 1, column 0.
  std::memcpy(image.data() + bone1 + 136, rows, sizeof(rows));
  // The channel sits in the top two bits and the bone in the 14 below: 2 << 14 is 0x8000, and the
  // low bits hold bone 2.
  const u16 boneChannel = 0x8000 | 2;  // channel 2 (scale), bone 2
  std::memcpy(image.data() + test::KeyOffset(b) + 14, &boneChannel, 2);
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  const ModelBone& bone = model.bones[1];
  EXPECT_EQ(0.1f, bone.restRotation.x);
  EXPECT_EQ(0.2f, bone.restRotation.y);
  EXPECT_EQ(0.3f, bone.restRotation.z);
  EXPECT_EQ(0.9f, bone.restRotation.w);
  EXPECT_EQ(glm::vec3(1, 2, 3), bone.restTranslation);
  EXPECT_EQ(glm::vec3(4, 5, 6), bone.restScale);
  // The file's row r, column c is the matrix's element at column c, row r after loading.
  EXPECT_EQ(1.0f, bone.bindLocal[1][0]);  // row 0, column 1
  EXPECT_EQ(4.0f, bone.bindLocal[0][1]);  // row 1, column 0
  EXPECT_EQ(3.0f, bone.bindLocal[3][0]);  // row 0, column 3: the x translation
  EXPECT_EQ(2u, model.keys[0].Bone());
  EXPECT_EQ(kChannelScale, model.keys[0].Channel());
  // 0x7FFF splits into channel 1 in the top two bits and 0x3FFF, the bone value that stands for
  // none.
  EXPECT_EQ(0x7FFFu, AnimationKey::PackBoneChannel(kKeyBoneNone, kChannelRotation));
}

TEST(ModelImage, StaticModelHasNoSkinningData) {
  ModelBuilder b;
  std::vector<u8> image = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  // 32 bytes less per vertex than the 80 of the skinned model.
  EXPECT_EQ(48u, model.vertexStride);
  EXPECT_EQ(nullptr, model.bones);
  EXPECT_EQ(nullptr, model.animations);
  EXPECT_EQ(nullptr, model.keys);
  EXPECT_EQ(0u, model.NumBones());
  // The handles are the caller's to set.
  EXPECT_EQ(0x9FFFFu, model.handle.Value());
  for (const MeshHandle& mesh : model.meshes) EXPECT_EQ(0x8FFFFu, mesh.Value());
}

TEST(ModelImage, StaticModelWithTheAnimationFlagLoadsAsStatic) {
  ModelBuilder b;
  // The flag and the clip count matter only in a model with bones, so this claim is neither
  // followed nor refused.
  b.flags |= kModelFlagHasAnimations;
  b.numAnimationsOverride = 5;  // ignored without bones
  std::vector<u8> image = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  EXPECT_EQ(nullptr, model.bones);
  EXPECT_EQ(nullptr, model.animations);
  EXPECT_EQ(nullptr, model.keys);
  EXPECT_TRUE(model.animationIndex.empty());
}

TEST(ModelImage, OddIndexCountPadsTheIndexBlock) {
  ModelBuilder b = SkinnedModelBuilder();
  b.meshes = {{0, 3}};
  b.meshIndices = {{0, 1, 2}};
  std::vector<u8> image = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  const u8* lastIndexEnd = reinterpret_cast<u8*>(model.indices[0] + 3);
  // Three 2-byte indices take 6 bytes, and the bones start at 8, hence the gap of 2.
  // ModelIndexBytes counts that padding, so it can be more than twice the index count.
  EXPECT_EQ(lastIndexEnd + 2, reinterpret_cast<u8*>(model.bones));
  EXPECT_EQ(8u, ModelIndexBytes(model));
}

TEST(ModelImage, ThreeMeshesGetConsecutiveIndexRanges) {
  ModelBuilder b;
  b.numVertices = 9;
  // Each pair is a base vertex and an index count. With 2-byte indices the ranges start at 0, 6 x
  // 2 = 12 and 12 + 3 x 2 = 18 bytes, and the total is 6 + 3 + 9 = 18 indices.
  b.meshes = {{0, 6}, {2, 3}, {0, 9}};
  std::vector<u8> image = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  const u8* block = image.data() + test::IndexOffset(b);
  EXPECT_EQ(block + 0, reinterpret_cast<u8*>(model.indices[0]));
  EXPECT_EQ(block + 12, reinterpret_cast<u8*>(model.indices[1]));
  EXPECT_EQ(block + 18, reinterpret_cast<u8*>(model.indices[2]));
  EXPECT_EQ(2u, model.baseVertex[1]);
  EXPECT_EQ(18u, ModelIndexCount(model));
}

TEST(ModelImage, DuplicateClipNamesFindTheLaterClip) {
  ModelBuilder b = SkinnedModelBuilder();
  b.clips[1].name = "walk";
  std::vector<u8> image = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  ASSERT_EQ(1u, model.animationIndex.size());
  // Both clips stay in the animation array; only the name lookup is overwritten, as clips are
  // entered in file order.
  EXPECT_EQ(1u, model.animationIndex.at("walk"));
}

TEST(ModelImage, ReparsingIntoAModelReplacesItsClipMap) {
  ModelBuilder b = SkinnedModelBuilder();
  std::vector<u8> first = b.Build();
  // Only clip 0 changes its name, so a map that was added to instead of replaced would still find
  // "walk" from the first image.
  b.clips[0].name = "run";
  std::vector<u8> second = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(first.data(), first.size(), &model));
  ASSERT_EQ(0, ParseModelImage(second.data(), second.size(), &model));
  EXPECT_EQ(0u, model.animationIndex.count("walk"));
  EXPECT_EQ(1u, model.animationIndex.count("run"));
}

TEST(ModelImage, EveryTruncationIsRefusedWithoutReadingPastTheImage) {
  const std::vector<u8> image = SkinnedModelBuilder().Build();
  // The loop stops one byte short of the full image, which is valid. Each length gets its own copy
  // and a new Model, so no result can leak into the next.
  for (size_t len = 0; len < image.size(); ++len) {
    std::unique_ptr<u8[]> copy = ExactCopy(image, len);
    Model model;
    EXPECT_EQ(-1, ParseModelImage(copy.get(), len, &model)) << "length " << len;
    EXPECT_EQ(nullptr, model.header);
  }
}

TEST(ModelImage, MalformedImagesAreRefusedAndLeftUnchanged) {
  for (const test::MalformedFile& c : test::MalformedModelImages()) {
    const std::vector<u8>& image = c.bytes;
    std::unique_ptr<u8[]> copy = ExactCopy(image, image.size());
    Model model;
    EXPECT_EQ(-1, ParseModelImage(copy.get(), image.size(), &model)) << c.name;
    // Since the matrices are transposed in place, that step has to wait until the whole image has
    // passed its checks. Otherwise a fault found late would leave some bones already turned.
    EXPECT_EQ(0, std::memcmp(copy.get(), image.data(), image.size())) << c.name;
    EXPECT_EQ(nullptr, model.header) << c.name;
    EXPECT_EQ(nullptr, model.bones) << c.name;
    EXPECT_TRUE(model.animationIndex.empty()) << c.name;
  }
}

TEST(ModelImage, AcceptsAKeyOfNoBoneAndTrailingBytesOfAPartKey) {
  ModelBuilder b = SkinnedModelBuilder();
  b.clips[1].keys.push_back(MakeKey(kKeyBoneNone, kChannelTranslation, 1, 0, 0, 0));
  std::vector<u8> image = b.Build();
  // The image may be longer than its clips need but not shorter: these 23 extra bytes are
  // accepted, while the truncation test refuses a single missing one.
  image.resize(image.size() + 16 + 7, 0);  // one key no clip claims, then a partial record
  Model model;
  EXPECT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
}

TEST(ModelImage, AtMost65535Clips) {
  ModelBuilder b = SkinnedModelBuilder();
  // The clips have no keys and share one name, so nothing but their number differs between the
  // refused image and the accepted one.
  b.clips.assign(65536, BuilderClip{"c", 1.0f, 1.0f, {}});
  std::vector<u8> image = b.Build();
  Model model;
  EXPECT_EQ(-1, ParseModelImage(image.data(), image.size(), &model));
  b.clips.pop_back();
  image = b.Build();
  EXPECT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  // With 65535 clips the last index is 65534, and the shared name finds the last clip.
  EXPECT_EQ(65534u, model.animationIndex.at("c"));
}

}  // namespace
}  // namespace orvo
