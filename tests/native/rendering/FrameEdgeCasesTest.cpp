#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "rendering/support/FrameFixture.h"

namespace orvo::test {
namespace {

glm::quat AroundX(f32 degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(1, 0, 0)); }

class FrameEdgeCasesTest : public FrameTest {};

// Without a camera the back buffer alone is cleared (no depth), and the frame block carries only
// the screen size the overlay places its vertices by.
TEST_F(FrameEdgeCasesTest, FrameWithoutCameraClearsTheBackBufferAndGivesTheOverlayItsSize) {
  fake.frameBufferWidth = 640;
  fake.frameBufferHeight = 480;
  ASSERT_EQ(0, RecordFrame());
  const auto cmds = Commands();
  ASSERT_EQ(2u, cmds.size());
  ASSERT_EQ(kCommandClearRenderTargets, cmds[0].type);
  const auto& clear = *static_cast<const ClearParams*>(cmds[0].params);
  EXPECT_EQ(kDefaultTargetId, clear.renderTargets[0].id);
  for (u32 t = 1; t < kMaxRenderTargets; ++t) EXPECT_FALSE(clear.renderTargets[t]) << t;
  EXPECT_FALSE(clear.depthRenderTarget);
  EXPECT_EQ(glm::vec4(0, 0, 0, 1), glm::vec4(clear.clearColor[0], clear.clearColor[1],
                                             clear.clearColor[2], clear.clearColor[3]));
  ASSERT_EQ(kCommandUpdateBuffer, cmds[1].type);
  const auto& block = *static_cast<const UpdateBufferParams*>(cmds[1].params);
  EXPECT_EQ(rs->frameConstantBuffer, block.handle);
  ASSERT_EQ(512u, block.size);
  EXPECT_EQ(glm::vec4(640, 480, 0, 0), Read<glm::vec4>(block, 272));
  for (u32 b = 0; b < 512; b += 4) {
    if (b < 272 || b >= 288) {
      EXPECT_EQ(0u, Read<u32>(block, b)) << b;
    }
  }
}

// Every block the back end reads at Submit is its own: no two uploads of a frame share memory.
TEST_F(FrameEdgeCasesTest, UploadsOfAFrameNeverShareMemory) {
  MakeCamera(glm::vec3(0, 0, -5));
  Material* stone = MakeMaterial(kMaterialDeferredGeometryOpaque);
  Material* glass = MakeMaterial(kMaterialDeferredTransparent);
  for (int i = 0; i < 3; ++i) MakeRenderable(rs->builtinCube, {i ? stone : glass}, glm::vec3(i, 0, 0));
  MakeLight(kLightTypeSpot, glm::vec3(0, 5, 0), AroundX(90)).castShadow = true;
  MakeLight(kLightTypePoint, glm::vec3(0, 0, 3));
  MakeLight(kLightTypeDirectional, glm::vec3(0));
  for (int i = 0; i < 2; ++i) {
    const Entity e = MakeRenderable(LoadSkinned(3), {MakeMaterial(kMaterialDeferredGeometryOpaqueSkinned)});
    e.AddComponent<AnimationComponent>();
  }
  ASSERT_EQ(0, RecordFrame());
  std::vector<std::pair<const u8*, const u8*>> ranges;
  for (const auto& c : Commands()) {
    if (c.type != kCommandUpdateBuffer) continue;
    const auto* u = static_cast<const UpdateBufferParams*>(c.params);
    ranges.emplace_back(static_cast<const u8*>(u->data), static_cast<const u8*>(u->data) + u->size);
  }
  EXPECT_EQ(15u, ranges.size());  // frame, 4 materials, slots, 6 light blocks, fog, 2 bone sets
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first) << i;
}

// Point and spot lights past 1024 in view are dropped; the arrays go up full and each kind is
// still one instanced draw.
TEST_F(FrameEdgeCasesTest, PointAndSpotLightsStopAt1024) {
  MakeCamera(glm::vec3(0, 0, -5));
  for (int i = 0; i < 1030; ++i) MakeLight(kLightTypePoint, glm::vec3(0, 0, 10), glm::quat(1, 0, 0, 0), 1.0f);
  for (int i = 0; i < 1030; ++i) MakeLight(kLightTypeSpot, glm::vec3(0, 0, 10), glm::quat(1, 0, 0, 0), 1.0f);
  ASSERT_EQ(0, RecordFrame());
  EXPECT_EQ(1024u, Read<u32>(OnlyUploadTo(rs->pointLightParamsBuffer), 32768));
  EXPECT_EQ(1024u, Read<u32>(OnlyUploadTo(rs->spotLightParamsBuffer), 49152));
  EXPECT_EQ(65536u, OnlyUploadTo(rs->pointLightTransformBuffer).size);
  EXPECT_EQ(65536u, OnlyUploadTo(rs->spotLightTransformBuffer).size);
  for (u32 type : {kMaterialDeferredLightingPointLight, kMaterialDeferredLightingSpotLight}) {
    const auto draws = DrawsOf(type);
    ASSERT_EQ(1u, draws.size()) << type;
    EXPECT_EQ(1024u, draws[0]->instanceCount) << type;
  }
}

// Skinned transparent objects with one model and material are drawn one by one with their own
// bones and cast no shadow, while a run of plain opaque objects is one instanced shadow draw.
TEST_F(FrameEdgeCasesTest, SkinnedTransparentObjectsAreDrawnAloneAndCastNoShadow) {
  MakeCamera(glm::vec3(0, 0, -5));
  Model* skinned = LoadSkinned(3);
  Material* skin = MakeMaterial(kMaterialDeferredTransparentSkinned);
  Material* stone = MakeMaterial(kMaterialDeferredGeometryOpaque);
  for (int i = 0; i < 2; ++i) MakeRenderable(skinned, {skin}).AddComponent<AnimationComponent>();
  for (int i = 0; i < 3; ++i) MakeRenderable(rs->builtinCube, {stone});
  MakeLight(kLightTypeSpot, glm::vec3(0, 5, 0), AroundX(90)).castShadow = true;
  ASSERT_EQ(0, RecordFrame());

  const auto shadows = DrawsOf(kMaterialShadowInstanced);
  ASSERT_EQ(1u, shadows.size());
  EXPECT_EQ(3u, shadows[0]->instanceCount);
  EXPECT_EQ(0u, shadows[0]->vsConstantBuffers[0].firstConstant);
  EXPECT_EQ(48u, shadows[0]->vsConstantBuffers[0].numConstants);
  EXPECT_EQ(rs->shadowMatricesBuffer, shadows[0]->vsConstantBuffers[1].handle);
  EXPECT_TRUE(DrawsOf(kMaterialShadowSkinned).empty());
  EXPECT_TRUE(DrawsOf(kMaterialShadow).empty());

  const auto glass = DrawsOf(kMaterialDeferredTransparentSkinned);
  ASSERT_EQ(2u, glass.size());
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(0u, glass[i]->instanceCount);
    EXPECT_EQ((3 + i) * 16, glass[i]->vsConstantBuffers[0].firstConstant);
    EXPECT_EQ(16u, glass[i]->vsConstantBuffers[0].numConstants);
    EXPECT_TRUE(glass[i]->vsConstantBuffers[2].handle);
    EXPECT_EQ(Handle(rs->defaultTextures[0]), glass[i]->psTextures[0]);
    EXPECT_EQ(rs->renderTargets[4], glass[i]->renderTargets[0]);
  }
  EXPECT_NE(glass[0]->vsConstantBuffers[2].handle, glass[1]->vsConstantBuffers[2].handle);
}

// After a level is cleared its records wait in the pools' destroyed ranges; a new camera's frame
// walks only the active records, so nothing of the old level is drawn, lit or animated.
TEST_F(FrameEdgeCasesTest, ClearedRecordsAreNotWalked) {
  MakeCamera(glm::vec3(0, 0, -5));
  MakeRenderable(rs->builtinCube, {MakeMaterial(kMaterialDeferredGeometryOpaque)});
  MakeLight(kLightTypePoint, glm::vec3(0, 0, 3));
  MakeLight(kLightTypeDirectional, glm::vec3(0));
  const Entity e = MakeRenderable(LoadSkinned(3), {MakeMaterial(kMaterialDeferredGeometryOpaqueSkinned)});
  e.AddComponent<AnimationComponent>();
  ASSERT_EQ(0, RecordFrame());
  const BufferHandle bones = e.GetComponent<AnimationComponent>()->boneMatricesBuffer;
  ASSERT_EQ(0, ComponentRegistry::Clear());
  MakeCamera(glm::vec3(0, 0, -5));
  ASSERT_EQ(0, RecordFrame());
  EXPECT_TRUE(UploadsTo(rs->transformBuffer).empty());
  EXPECT_TRUE(UploadsTo(bones).empty());
  EXPECT_EQ(0u, Read<u32>(OnlyUploadTo(rs->pointLightParamsBuffer), 32768));
  EXPECT_EQ(0.0f, Read<f32>(OnlyUploadTo(rs->ambDirLightParamsBuffer), 396));
  for (const DrawParams* d : Draws()) EXPECT_NE(rs->transformBuffer, d->vsConstantBuffers[0].handle);
}

}  // namespace
}  // namespace orvo::test
