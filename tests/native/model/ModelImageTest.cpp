#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/model/ModelImage.h"
#include "support/ModelBuilder.h"

namespace orvo {
namespace {

using test::BuilderBone;
using test::BuilderClip;
using test::MakeKey;
using test::ModelBuilder;

// Two meshes, three bones, two clips with keys: every section present.
ModelBuilder SkinnedBuilder() {
  ModelBuilder b;
  b.numVertices = 4;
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

// A heap copy of exactly `size` bytes, so a read past the end is caught by AddressSanitizer.
std::unique_ptr<u8[]> ExactCopy(const std::vector<u8>& image, size_t size) {
  std::unique_ptr<u8[]> p(new u8[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(p.get(), image.data(), size);
  return p;
}

TEST(ModelImage, ParsesEverySectionOfASkinnedModel) {
  const ModelBuilder b = SkinnedBuilder();
  std::vector<u8> image = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));

  EXPECT_EQ(4u, model.numVertices);
  EXPECT_EQ(2u, model.numMeshes);
  EXPECT_EQ(80u, model.vertexStride);
  EXPECT_EQ(reinterpret_cast<u8*>(model.header), image.data());
  EXPECT_EQ(model.fileData, image.data());
  EXPECT_EQ(model.fileSize, image.size());
  EXPECT_EQ(model.vertices, image.data() + test::VertexOffset(b));
  EXPECT_EQ(reinterpret_cast<u8*>(model.indices[0]), image.data() + test::IndexOffset(b));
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
  EXPECT_EQ(3u, u64{model.animations[1].firstKey});
  EXPECT_EQ(kKeyBoneNone, model.keys[2].Bone());
  EXPECT_EQ(kChannelScale, model.keys[2].Channel());
  EXPECT_EQ(5u, model.keys[2].frame);
}

TEST(ModelImage, RecordFieldsSitAtTheirFileOffsets) {
  ModelBuilder b = SkinnedBuilder();
  std::vector<u8> image = b.Build();
  const size_t bone1 = test::BoneOffset(b) + sizeof(ModelBone);
  const f32 rest[10] = {0.1f, 0.2f, 0.3f, 0.9f, 1, 2, 3, 4, 5, 6};  // rotation x, y, z, w, ...
  std::memcpy(image.data() + bone1 + 264, rest, sizeof(rest));
  f32 rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = static_cast<f32>(i);  // row 0 first
  std::memcpy(image.data() + bone1 + 136, rows, sizeof(rows));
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
  EXPECT_EQ(0x7FFFu, AnimationKey::PackBoneChannel(kKeyBoneNone, kChannelRotation));
}

TEST(ModelImage, StaticModelHasNoSkinningData) {
  ModelBuilder b;
  std::vector<u8> image = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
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
  ModelBuilder b = SkinnedBuilder();
  b.meshes = {{0, 3}};
  b.meshIndices = {{0, 1, 2}};
  std::vector<u8> image = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  const u8* lastIndexEnd = reinterpret_cast<u8*>(model.indices[0] + 3);
  EXPECT_EQ(lastIndexEnd + 2, reinterpret_cast<u8*>(model.bones));
  EXPECT_EQ(8u, ModelIndexBytes(model));
}

TEST(ModelImage, ThreeMeshesGetConsecutiveIndexRanges) {
  ModelBuilder b;
  b.numVertices = 9;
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
  ModelBuilder b = SkinnedBuilder();
  b.clips[1].name = "walk";
  std::vector<u8> image = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  ASSERT_EQ(1u, model.animationIndex.size());
  EXPECT_EQ(1u, model.animationIndex.at("walk"));
}

TEST(ModelImage, ReparsingIntoAModelReplacesItsClipMap) {
  ModelBuilder b = SkinnedBuilder();
  std::vector<u8> first = b.Build();
  b.clips[0].name = "run";
  std::vector<u8> second = b.Build();
  Model model;
  ASSERT_EQ(0, ParseModelImage(first.data(), first.size(), &model));
  ASSERT_EQ(0, ParseModelImage(second.data(), second.size(), &model));
  EXPECT_EQ(0u, model.animationIndex.count("walk"));
  EXPECT_EQ(1u, model.animationIndex.count("run"));
}

TEST(ModelImage, EveryTruncationIsRefusedWithoutReadingPastTheImage) {
  const std::vector<u8> image = SkinnedBuilder().Build();
  for (size_t len = 0; len < image.size(); ++len) {
    std::unique_ptr<u8[]> copy = ExactCopy(image, len);
    Model model;
    EXPECT_EQ(-1, ParseModelImage(copy.get(), len, &model)) << "length " << len;
    EXPECT_EQ(nullptr, model.header);
  }
}

struct Malformed {
  const char* what;
  std::function<void(ModelBuilder&)> build;  // changes the description
  std::function<void(const ModelBuilder&, std::vector<u8>&)> patch;  // or the bytes
};

// Writes a value into the image bytes (64-bit fields of clip records are only 4-byte aligned).
template <typename T>
void Put(std::vector<u8>& image, size_t offset, T value) {
  std::memcpy(image.data() + offset, &value, sizeof(T));
}

TEST(ModelImage, MalformedImagesAreRefusedAndLeftUnchanged) {
  const auto none = [](ModelBuilder&) {};
  const auto same = [](const ModelBuilder&, std::vector<u8>&) {};
  const std::vector<Malformed> cases = {
      {"wrong magic", none, [](const ModelBuilder&, std::vector<u8>& im) { im[0] = 'X'; }},
      {"struct of arrays", [](ModelBuilder& b) { b.flags |= kModelFlagStructOfArray; }, same},
      {"no index flag", [](ModelBuilder& b) { b.flags &= ~kModelFlagHasIndices; }, same},
      {"no tangent flag", [](ModelBuilder& b) { b.flags &= ~kModelFlagHasTangent; }, same},
      {"no texcoord channel", [](ModelBuilder& b) { b.flags &= 0x0FFFFFFFu; }, same},
      {"two texcoord channels",
       [](ModelBuilder& b) { b.flags = (b.flags & 0x0FFFFFFFu) | (2u << kModelFlagTexcoordShift); },
       same},
      {"zero meshes", none, [](const ModelBuilder&, std::vector<u8>& im) { Put<u32>(im, 16, 0); }},
      {"nine meshes",
       [](ModelBuilder& b) { b.meshes.assign(9, ModelMeshEntry{0, 3}); b.meshIndices.clear(); },
       same},
      {"no vertices", none, [](const ModelBuilder&, std::vector<u8>& im) { Put<u32>(im, 12, 0); }},
      {"vertex bytes overflow 32 bits", none,
       [](const ModelBuilder&, std::vector<u8>& im) { Put<u32>(im, 12, 0x7FFFFFFF); }},
      {"no indices", [](ModelBuilder& b) { b.meshes = {{0, 0}, {0, 0}}; }, same},
      {"index count overflows", none,
       [](const ModelBuilder&, std::vector<u8>& im) { Put<u32>(im, 48 + 4, 0xFFFFFFFFu); }},
      {"index past the vertices",
       [](ModelBuilder& b) { b.meshIndices[0] = {0, 1, 4}; }, same},
      {"base vertex pushes an index past the vertices",
       [](ModelBuilder& b) { b.meshes[1].baseVertex = 2; }, same},
      {"huge base vertex",
       [](ModelBuilder& b) { b.meshes[1].baseVertex = 0xFFFFFFFFu; }, same},
      {"root with a parent", [](ModelBuilder& b) { b.bones[0].parent = 1; }, same},
      {"parent after its child", [](ModelBuilder& b) { b.bones[1].parent = 2; }, same},
      {"bone its own parent", [](ModelBuilder& b) { b.bones[2].parent = 2; }, same},
      {"second root", [](ModelBuilder& b) { b.bones[2].parent = kBoneNoParent; }, same},
      {"clip name without NUL", none,
       [](const ModelBuilder& b, std::vector<u8>& im) {
         std::memset(im.data() + test::AnimationOffset(b) + 152, 'a', 128);
       }},
      {"key of a bone past the skeleton",
       [](ModelBuilder& b) { b.clips[0].keys[0] = MakeKey(3, kChannelTranslation, 0, 0, 0, 0); },
       same},
      {"key of bone 16382",
       [](ModelBuilder& b) { b.clips[0].keys[0] = MakeKey(16382, kChannelRotation, 0, 0, 0, 0); },
       same},
      {"key of channel 3", [](ModelBuilder& b) { b.clips[1].keys[0] = MakeKey(2, 3, 0, 1, 1, 1); },
       same},
      {"clip keys past the stream", none,
       [](const ModelBuilder& b, std::vector<u8>& im) {
         Put<u64>(im, test::AnimationOffset(b) + 152 + 144, 2);
       }},
      {"clip first key past the stream", none,
       [](const ModelBuilder& b, std::vector<u8>& im) {
         Put<u64>(im, test::AnimationOffset(b) + 136, 5);
         Put<u64>(im, test::AnimationOffset(b) + 144, 0);
       }},
      {"clip key range wraps", none,
       [](const ModelBuilder& b, std::vector<u8>& im) {
         Put<u64>(im, test::AnimationOffset(b) + 136, ~u64{0});
         Put<u64>(im, test::AnimationOffset(b) + 144, 2);
       }},
      {"more clips than the file holds", none,
       [](const ModelBuilder&, std::vector<u8>& im) { Put<u32>(im, 24, 1000); }},
      {"more bones than the file holds", none,
       [](const ModelBuilder&, std::vector<u8>& im) { Put<u16>(im, 20, 400); }},
  };
  for (const Malformed& c : cases) {
    ModelBuilder b = SkinnedBuilder();
    c.build(b);
    std::vector<u8> image = b.Build();
    c.patch(b, image);
    std::unique_ptr<u8[]> copy = ExactCopy(image, image.size());
    Model model;
    EXPECT_EQ(-1, ParseModelImage(copy.get(), image.size(), &model)) << c.what;
    EXPECT_EQ(0, std::memcmp(copy.get(), image.data(), image.size())) << c.what;
    EXPECT_EQ(nullptr, model.header) << c.what;
    EXPECT_EQ(nullptr, model.bones) << c.what;
    EXPECT_TRUE(model.animationIndex.empty()) << c.what;
  }
}

TEST(ModelImage, AcceptsAKeyOfNoBoneAndTrailingBytesOfAPartKey) {
  ModelBuilder b = SkinnedBuilder();
  b.clips[1].keys.push_back(MakeKey(kKeyBoneNone, kChannelTranslation, 1, 0, 0, 0));
  std::vector<u8> image = b.Build();
  image.resize(image.size() + 16 + 7, 0);  // one key no clip claims, then a partial record
  Model model;
  EXPECT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
}

TEST(ModelImage, AtMost65535Clips) {
  ModelBuilder b = SkinnedBuilder();
  b.clips.assign(65536, BuilderClip{"c", 1.0f, 1.0f, {}});
  std::vector<u8> image = b.Build();
  Model model;
  EXPECT_EQ(-1, ParseModelImage(image.data(), image.size(), &model));
  b.clips.pop_back();
  image = b.Build();
  EXPECT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  EXPECT_EQ(65534u, model.animationIndex.at("c"));
}

}  // namespace
}  // namespace orvo
