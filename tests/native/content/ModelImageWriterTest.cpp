// The content writer and the model parser agree on the file layout.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/animation/AnimationComponent.h"
#include "engine/model/ModelImage.h"
#include "tools/content/BuiltinMeshes.h"
#include "tools/content/ModelWriter.h"

namespace orvo {
namespace {

using namespace content;

TEST(ModelImageWriter, BuiltInMeshesLoad) {
  // Covers a flat, a boxy and two curved meshes, none with bones, so each must load with the
  // 48-byte vertex and a null bone pointer.
  for (const ModelDesc& desc : {BuildQuad(), BuildCube(), BuildSphere(), BuildCone()}) {
    std::vector<u8> image = WriteModel(desc);
    Model model;
    ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
    EXPECT_EQ(48u, model.vertexStride);
    EXPECT_EQ(desc.vertices.size(), model.numVertices);
    EXPECT_EQ(desc.meshes.size(), model.numMeshes);
    EXPECT_EQ(nullptr, model.bones);
  }
}

// Two meshes, two bones and two clips, with values that differ from one another, so that a swapped
// field or a wrong offset shows up. The blocks are first compared by address with the writer's
// layout, then by content.
TEST(ModelImageWriter, SkinnedModelReadsBackAsWritten) {
  ModelDesc desc;
  AddMesh(desc, std::vector<Vertex>(4), {0, 1, 2, 2, 1, 3, 0, 2, 3});
  AddMesh(desc, std::vector<Vertex>(3), {0, 1, 2});
  desc.bones.resize(2);
  desc.bones[0].bindLocal = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  // The offset is the exact inverse of the bind matrix, which the skinning check at the end
  // depends on.
  desc.bones[0].offset = glm::inverse(desc.bones[0].bindLocal);
  desc.bones[1].parent = 0;
  desc.bones[1].bindLocal = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(1, 0, 0));
  // Its squared length is 0.95, so the exact comparison later also shows that neither the writer
  // nor the parser normalises it.
  desc.bones[1].restRotation = glm::quat(0.9f, 0.1f, 0.2f, 0.3f);  // w first
  desc.bones[1].restTranslation = glm::vec3(4, 5, 6);
  AnimationDesc clip;
  clip.name = "walk";
  clip.duration = 10.0f;
  clip.ticksPerSecond = 30.0f;
  // The first key is a rotation of bone 1 at frame 0; the second, at frame 3, belongs to no bone.
  clip.keys = {KeyDesc{glm::vec3(1, 0, 0), 0, 1, KeyChannel::kRotation},
               KeyDesc{glm::vec3(0), 3, kKeyNoBone, KeyChannel::kScale}};
  desc.animations = {clip, AnimationDesc{"idle", 5.0f, 24.0f, {}, {}, {}}};

  std::vector<u8> image = WriteModel(desc);
  const ModelLayout layout = ComputeModelLayout(desc);
  Model model;
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  EXPECT_EQ(layout.vertexStride, model.vertexStride);
  // The parsed pointers lead straight into the image buffer, so the buffer must outlive the model
  // and must not be resized.
  EXPECT_EQ(image.data() + layout.vertices, model.vertices);
  EXPECT_EQ(image.data() + layout.indices, reinterpret_cast<u8*>(model.indices[0]));
  EXPECT_EQ(image.data() + layout.bones, reinterpret_cast<u8*>(model.bones));
  EXPECT_EQ(image.data() + layout.animations, reinterpret_cast<u8*>(model.animations));
  EXPECT_EQ(image.data() + layout.keys, reinterpret_cast<u8*>(model.keys));
  // The second mesh starts after the first one's 4 vertices, while its own indices still count
  // from 0.
  EXPECT_EQ(4u, model.baseVertex[1]);
  EXPECT_EQ(layout.indexBlockSize, ModelIndexBytes(model));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(desc.bones[i].bindLocal, model.bones[i].bindLocal);
    EXPECT_EQ(desc.bones[i].offset, model.bones[i].offset);
    EXPECT_EQ(desc.bones[i].parent, model.bones[i].parent);
  }
  EXPECT_EQ(desc.bones[1].restRotation, model.bones[1].restRotation);
  EXPECT_EQ(glm::vec3(4, 5, 6), model.bones[1].restTranslation);
  EXPECT_EQ(0u, model.animationIndex.at("walk"));
  EXPECT_EQ(1u, model.animationIndex.at("idle"));
  EXPECT_EQ(1u, model.keys[0].Bone());
  EXPECT_EQ(kChannelRotation, model.keys[0].Channel());
  // The writer's kKeyNoBone must read back as the engine's kKeyBoneNone; the two are separate
  // constants.
  EXPECT_EQ(kKeyBoneNone, model.keys[1].Bone());
  EXPECT_EQ(kChannelScale, model.keys[1].Channel());
  EXPECT_EQ(3u, model.keys[1].frame);

  // The bind pose through the whole skinning path: offsets undo the bind matrices of bone 0.
  AnimationComponent c;
  c.model = &model;
  glm::mat4 out[2];
  ASSERT_EQ(0, c.ComputeBoneMatrices(out, sizeof(out)));
  // The translation by (1, 2, 3) and its inverse cancel without rounding, so exact equality is
  // fair. Bone 1 is not compared, because its offset was never set to undo its bind matrix.
  EXPECT_EQ(glm::mat4(1.0f), out[0]);
}

TEST(ModelImageWriter, LyingHeadersAreRefused) {
  ModelDesc desc = BuildCube();
  // The header claims 1000 vertices more than the image holds, and the parser has to refuse it.
  desc.overrides.numVertices = static_cast<u32>(desc.vertices.size()) + 1000;
  std::vector<u8> image = WriteModel(desc);
  Model model;
  EXPECT_EQ(-1, ParseModelImage(image.data(), image.size(), &model));
  desc = BuildCube();
  // Here the header announces animations although there are none. This is accepted: parsing
  // succeeds and the animation pointer stays null, so callers must test the pointer.
  desc.overrides.forceHasAnimations = true;
  image = WriteModel(desc);
  EXPECT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  EXPECT_EQ(nullptr, model.animations);
}

}  // namespace
}  // namespace orvo
