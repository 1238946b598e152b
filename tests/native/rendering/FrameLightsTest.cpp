#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "rendering/support/FrameFixture.h"

namespace orvo::test {
namespace {

glm::quat AroundX(f32 degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(1, 0, 0)); }
glm::quat AroundY(f32 degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0)); }

class FrameLightsTest : public FrameTest {
 protected:
  // The camera at the origin looking along +Z (90 degrees vertically, 16:9).
  void SetUp() override {
    FrameTest::SetUp();
    camera = &MakeCamera(glm::vec3(0));
  }
  CameraComponent* camera = nullptr;
};

// No light: both parameter blocks still go up with a count of 0, so the fog stops using the last
// frame's lights; nothing is drawn per light.
TEST_F(FrameLightsTest, WithoutLightsEveryParameterBlockGoesUpEmpty) {
  ASSERT_EQ(0, RecordFrame());
  const UpdateBufferParams& amb = OnlyUploadTo(rs->ambDirLightParamsBuffer);
  ASSERT_EQ(400u, amb.size);
  EXPECT_EQ(glm::vec4(0.1f, 0.1f, 0.1f, 0.0f), Read<glm::vec4>(amb, 384));
  for (u32 b = 0; b < 384; b += 4) EXPECT_EQ(0u, Read<u32>(amb, b)) << b;
  const UpdateBufferParams& point = OnlyUploadTo(rs->pointLightParamsBuffer);
  ASSERT_EQ(32784u, point.size);
  const UpdateBufferParams& spot = OnlyUploadTo(rs->spotLightParamsBuffer);
  ASSERT_EQ(49168u, spot.size);
  for (u32 b = 0; b < point.size; b += 4) ASSERT_EQ(0u, Read<u32>(point, b)) << b;
  for (u32 b = 0; b < spot.size; b += 4) ASSERT_EQ(0u, Read<u32>(spot, b)) << b;
  EXPECT_TRUE(UploadsTo(rs->pointLightTransformBuffer).empty());
  EXPECT_TRUE(UploadsTo(rs->spotLightTransformBuffer).empty());
  EXPECT_TRUE(UploadsTo(rs->shadowMatricesBuffer).empty());
  for (u32 type : {kMaterialDeferredLightingOcclude, kMaterialDeferredLightingPointLight,
                   kMaterialDeferredLightingSpotLight, kMaterialShadow}) {
    EXPECT_TRUE(DrawsOf(type).empty()) << type;
  }
  EXPECT_EQ(1u, DrawsOf(kMaterialDeferredLightingAmbient).size());
}

TEST_F(FrameLightsTest, TheFirstEightDirectionalLightsAreKept) {
  for (u32 i = 0; i < 10; ++i) {
    LightComponent& l = MakeLight(kLightTypeDirectional, glm::vec3(0), AroundY(10.0f * i));
    l.color = glm::vec4(i, 0, 0, 1);
    l.intensity = 2.0f + i;
  }
  ASSERT_EQ(0, RecordFrame());
  const UpdateBufferParams& amb = OnlyUploadTo(rs->ambDirLightParamsBuffer);
  EXPECT_EQ(8.0f, Read<f32>(amb, 396));
  for (u32 i = 0; i < 8; ++i) {
    const glm::vec4 dir = Read<glm::vec4>(amb, 48 * i);
    EXPECT_NEAR(std::sin(glm::radians(10.0f * i)), dir.x, 1e-5f) << i;
    EXPECT_NEAR(std::cos(glm::radians(10.0f * i)), dir.z, 1e-5f) << i;
    EXPECT_EQ(0.0f, dir.w);
    EXPECT_EQ(glm::vec4(i, 0, 0, 1), Read<glm::vec4>(amb, 48 * i + 16));
    EXPECT_EQ(2.0f + i, Read<f32>(amb, 48 * i + 32));
  }
}

// Point lights culled by their sphere: behind the camera dropped, touching the view's top kept
// (the plane y = z lies sqrt(2) from (0, 12, 10)).
TEST_F(FrameLightsTest, PointLightsOutsideTheViewAreDropped) {
  MakeLight(kLightTypePoint, glm::vec3(0, 0, -5), glm::quat(1, 0, 0, 0), 2.0f);  // behind
  LightComponent& edge = MakeLight(kLightTypePoint, glm::vec3(0, 12, 10), glm::quat(1, 0, 0, 0), 1.5f);
  edge.intensity = 3.0f;
  edge.color = glm::vec4(1, 0.5f, 0.25f, 1);
  MakeLight(kLightTypePoint, glm::vec3(0, 12, 10), glm::quat(1, 0, 0, 0), 1.3f);  // just off
  ASSERT_EQ(0, RecordFrame());
  const UpdateBufferParams& point = OnlyUploadTo(rs->pointLightParamsBuffer);
  EXPECT_EQ(1u, Read<u32>(point, 32768));
  EXPECT_EQ(edge.color, Read<glm::vec4>(point, 0));
  EXPECT_EQ(3.0f, Read<f32>(point, 16));
  EXPECT_EQ(1.5f, Read<f32>(point, 20));
  const UpdateBufferParams& volumes = OnlyUploadTo(rs->pointLightTransformBuffer);
  ASSERT_EQ(64u, volumes.size);
  const glm::mat4 expected = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0, 12, 10)), glm::vec3(1.5f));
  ExpectMatNear(expected, ReadUploaded(volumes, 0), 1e-6f);
  const auto marks = DrawsOf(kMaterialDeferredLightingOcclude);
  ASSERT_EQ(1u, marks.size());
  EXPECT_EQ(1u, marks[0]->instanceCount);
}

// A camera scaled by 2 on z culls with twice its depth range (its projection is unchanged).
TEST_F(FrameLightsTest, CameraZScaleStretchesTheCullingDepth) {
  MakeLight(kLightTypePoint, glm::vec3(0, 0, 150), glm::quat(1, 0, 0, 0), 1.0f);
  ASSERT_EQ(0, RecordFrame());
  EXPECT_EQ(0u, Read<u32>(OnlyUploadTo(rs->pointLightParamsBuffer), 32768));
  camera->entity.GetComponent<TransformComponent>()->SetLocalScale(glm::vec3(1, 1, 2));
  ASSERT_EQ(0, RecordFrame());
  EXPECT_EQ(1u, Read<u32>(OnlyUploadTo(rs->pointLightParamsBuffer), 32768));
  const UpdateBufferParams& frame = *UploadsTo(rs->frameConstantBuffer).at(0);
  ExpectMatNear(camera->CalcProjectionMatrix(), ReadUploaded(frame, 64), 0.0f);
  EXPECT_EQ(100.0f, Read<f32>(frame, 364));
}

// Twelve visible shadow casters: the first eight in pool order take slots 0-7; a culled one
// takes none.
TEST_F(FrameLightsTest, ShadowSlotsGoToTheFirstEightVisibleCasters) {
  for (u32 i = 0; i < 13; ++i) {
    // The fourth light sits behind the camera, pointing away.
    const glm::vec3 at = i == 3 ? glm::vec3(0, 0, -50) : glm::vec3(f32(i) - 6.0f, 8, 20);
    LightComponent& l = MakeLight(kLightTypeSpot, at, i == 3 ? AroundY(180) : AroundX(90), 12.0f);
    l.castShadow = true;
  }
  MakeRenderable(rs->builtinCube, {MakeMaterial(kMaterialDeferredGeometryOpaque)}, glm::vec3(0, 0, 20));
  ASSERT_EQ(0, RecordFrame());
  const UpdateBufferParams& spot = OnlyUploadTo(rs->spotLightParamsBuffer);
  ASSERT_EQ(12u, Read<u32>(spot, 49152));
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(i < 8 ? i32(i) : -1, Read<i32>(spot, 48 * i + 44)) << i;
  EXPECT_EQ(8u * 256, OnlyUploadTo(rs->shadowMatricesBuffer).size);
  EXPECT_EQ(12u * 64, OnlyUploadTo(rs->spotLightTransformBuffer).size);
  // One shadow pass per slot, each drawing the object into its slice with its matrices.
  const auto shadows = DrawsOf(kMaterialShadow);
  ASSERT_EQ(8u, shadows.size());
  for (u32 s = 0; s < 8; ++s) {
    EXPECT_EQ(rs->shadowMapSlices[s], shadows[s]->depthRenderTarget);
    EXPECT_EQ(16u * s, shadows[s]->vsConstantBuffers[1].firstConstant);
  }
  u32 shadowClears = 0;
  for (const auto& c : Commands()) {
    if (c.type != kCommandClearRenderTargets) continue;
    const auto* clear = static_cast<const ClearParams*>(c.params);
    if (clear->depthRenderTarget.id < kMaxTextures) {
      EXPECT_EQ(rs->shadowMapSlices[shadowClears], clear->depthRenderTarget);
      EXPECT_FALSE(clear->renderTargets[0]);
      ++shadowClears;
    }
  }
  EXPECT_EQ(8u, shadowClears);
}

// A 90-degree spot light: its entry, volume and shadow matrices.
TEST_F(FrameLightsTest, SpotLightEntryVolumeAndShadowMatrices) {
  LightComponent& l = MakeLight(kLightTypeSpot, glm::vec3(1, 10, 20), AroundX(90), 8.0f);
  l.spotAngle = 90.0f;
  l.intensity = 4.0f;
  l.castShadow = true;
  ASSERT_EQ(0, RecordFrame());
  const UpdateBufferParams& spot = OnlyUploadTo(rs->spotLightParamsBuffer);
  const glm::vec4 dir = Read<glm::vec4>(spot, 0);
  EXPECT_NEAR(0.0f, dir.x, 1e-6f);
  EXPECT_NEAR(-1.0f, dir.y, 1e-6f);
  EXPECT_NEAR(0.0f, dir.z, 1e-6f);
  EXPECT_EQ(l.color, Read<glm::vec4>(spot, 16));
  EXPECT_EQ(4.0f, Read<f32>(spot, 32));
  EXPECT_EQ(8.0f, Read<f32>(spot, 36));
  EXPECT_NEAR(0.70710678f, Read<f32>(spot, 40), 1e-6f);
  EXPECT_EQ(0, Read<i32>(spot, 44));
  // The cone volume: slopes of 1, so the base radius is the range.
  const Transform& world = l.entity.GetComponent<TransformComponent>()->worldTransform;
  const glm::mat4 volume = world.ToMatrix() * glm::scale(glm::mat4(1.0f), glm::vec3(8, 8, 8));
  ExpectMatNear(volume, ReadUploaded(OnlyUploadTo(rs->spotLightTransformBuffer), 0), 1e-5f);

  const UpdateBufferParams& shadow = OnlyUploadTo(rs->shadowMatricesBuffer);
  const glm::vec3 eye(1, 10, 20);
  const glm::vec3 up = world.TransformVector(glm::vec3(0, 1, 0));
  const glm::mat4 view = glm::lookAtLH(eye, eye + glm::vec3(0, -1, 0), up);
  const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(90.0f), 1.0f, 0.01f, 8.0f);
  ExpectMatNear(view, ReadUploaded(shadow, 0), 1e-5f);
  ExpectMatNear(projection, ReadUploaded(shadow, 64), 1e-5f);
  ExpectMatNear(projection * view, ReadUploaded(shadow, 128), 1e-4f);
  for (u32 b = 192; b < 256; b += 4) EXPECT_EQ(0u, Read<u32>(shadow, b));
}

// A cone pointing out of the view from an apex inside it still lights what it reaches.
TEST_F(FrameLightsTest, SpotLightPointingAwayFromAnApexInViewIsKept) {
  MakeLight(kLightTypeSpot, glm::vec3(0, 0, 10), AroundY(90), 50.0f);
  MakeLight(kLightTypeSpot, glm::vec3(50, 0, 10), AroundY(90), 50.0f);  // off to the side
  ASSERT_EQ(0, RecordFrame());
  EXPECT_EQ(1u, Read<u32>(OnlyUploadTo(rs->spotLightParamsBuffer), 49152));
  EXPECT_EQ(1u, DrawsOf(kMaterialDeferredLightingSpotLight).at(0)->instanceCount);
  EXPECT_TRUE(DrawsOf(kMaterialDeferredLightingPointLight).empty());
}

// The culling frustum as the frame builds it from the camera (90 degrees vertically, 16:9),
// probed at each of its six planes: a point light whose sphere reaches 0.01 across the plane or
// stops 0.01 short of it, and a spot light pointing straight out through the plane from an apex
// 0.01 inside or outside it. The probes are placed in the camera's frame, for each camera pose.
struct CameraPose {
  const char* name;
  glm::vec3 position;
  glm::quat rotation;
};

void PrintTo(const CameraPose& pose, std::ostream* os) { *os << pose.name; }

class FrameCullingTest : public FrameTest, public ::testing::WithParamInterface<CameraPose> {};

TEST_P(FrameCullingTest, LightsAtEachPlaneOfTheView) {
  const CameraPose& pose = GetParam();
  const CameraComponent& camera = MakeCamera(pose.position, pose.rotation);
  const f32 aspect = 16.0f / 9.0f;  // the fake's 1280 x 720
  const f32 z = 10.0f;              // depth at which the side planes are probed
  struct Plane {
    const char* name;
    glm::vec3 point;    // on the plane
    glm::vec3 outward;  // its normal, pointing out of the view
  };
  const Plane planes[] = {
      {"right", {aspect * z, 0, z}, {1, 0, -aspect}},
      {"left", {-aspect * z, 0, z}, {-1, 0, -aspect}},
      {"top", {0, z, z}, {0, 1, -1}},
      {"bottom", {0, -z, z}, {0, -1, -1}},
      {"near", {0, 0, camera.zNear}, {0, 0, -1}},
      {"far", {0, 0, camera.zFar}, {0, 0, 1}},
  };
  struct Probe {
    LightType type;
    f32 reach;  // how far the light reaches across the plane (negative: stops short)
  };
  const Probe probes[] = {{kLightTypePoint, 0.01f}, {kLightTypePoint, -0.01f},
                          {kLightTypeSpot, 0.01f},  {kLightTypeSpot, -0.01f}};
  const f32 radius = 1.0f;
  // Every light is tagged by its intensity: 1 + its index in plane-major order.
  for (u32 p = 0; p < 6; ++p) {
    const glm::vec3 n = glm::normalize(planes[p].outward);
    for (u32 i = 0; i < 4; ++i) {
      const Probe& probe = probes[i];
      // A sphere's centre lies outside by the radius less the reach; a cone's apex lies inside by
      // the reach, its axis along the normal.
      const f32 out = probe.type == kLightTypePoint ? radius - probe.reach : -probe.reach;
      const glm::vec3 at = pose.position + pose.rotation * (planes[p].point + n * out);
      const glm::quat facing = pose.rotation * glm::quat(glm::vec3(0, 0, 1), n);
      LightComponent& l = MakeLight(probe.type, at, facing, radius);
      l.intensity = f32(1 + 4 * p + i);
    }
  }
  ASSERT_EQ(0, RecordFrame());
  EXPECT_FLOAT_EQ(aspect, camera.aspect);

  std::vector<f32> kept;
  const UpdateBufferParams& points = OnlyUploadTo(rs->pointLightParamsBuffer);
  for (u32 i = 0; i < Read<u32>(points, 32768); ++i) kept.push_back(Read<f32>(points, 32 * i + 16));
  const UpdateBufferParams& spots = OnlyUploadTo(rs->spotLightParamsBuffer);
  for (u32 i = 0; i < Read<u32>(spots, 49152); ++i) kept.push_back(Read<f32>(spots, 48 * i + 32));
  for (u32 p = 0; p < 6; ++p) {
    for (u32 i = 0; i < 4; ++i) {
      const bool isKept = std::count(kept.begin(), kept.end(), f32(1 + 4 * p + i)) == 1;
      EXPECT_EQ(probes[i].reach > 0.0f, isKept)
          << planes[p].name << " plane, " << (probes[i].type == kLightTypePoint ? "point" : "spot")
          << " light " << (probes[i].reach > 0.0f ? "reaching across" : "stopping short");
    }
  }
}

const glm::quat kTilted = glm::angleAxis(glm::radians(40.0f), glm::normalize(glm::vec3(1, 2, 0)));

INSTANTIATE_TEST_SUITE_P(
    Poses, FrameCullingTest,
    ::testing::Values(CameraPose{"AtTheOrigin", glm::vec3(0), glm::quat(1, 0, 0, 0)},
                      CameraPose{"MovedAndTurned", glm::vec3(3, -2, 5), kTilted}),
    [](const ::testing::TestParamInfo<CameraPose>& info) { return info.param.name; });

// Image lighting needs both cube maps; the BRDF table comes with them.
TEST_F(FrameLightsTest, AmbientBindsImageLightingOnlyWithBothCubeMaps) {
  camera->iblTexture0 = TextureHandle(20);
  ASSERT_EQ(0, RecordFrame());
  EXPECT_EQ(kHandleTypeNone, DrawsOf(kMaterialDeferredLightingAmbient).at(0)->psTextures[4].type);
  camera->iblTexture1 = TextureHandle(21);
  ASSERT_EQ(0, RecordFrame());
  const DrawParams& d = *DrawsOf(kMaterialDeferredLightingAmbient).at(0);
  EXPECT_EQ(Handle(TextureHandle(20)), d.psTextures[4]);
  EXPECT_EQ(Handle(TextureHandle(21)), d.psTextures[5]);
  EXPECT_EQ(Handle(rs->defaultTextures[5]), d.psTextures[6]);
  EXPECT_TRUE(DrawsOf(kMaterialSkybox).empty());
}

}  // namespace
}  // namespace orvo::test
