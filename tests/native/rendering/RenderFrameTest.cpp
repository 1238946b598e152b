#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/Engine.h"
#include "rendering/support/FrameFixture.h"

namespace orvo::test {
namespace {

constexpr u32 kUpdate = kCommandUpdateBuffer;
constexpr u32 kClear = kCommandClearRenderTargets;
constexpr u32 kDraw = kCommandDraw;
constexpr u32 kCompute = kCommandCompute;

glm::quat AroundY(f32 degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0)); }
glm::quat AroundX(f32 degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(1, 0, 0)); }

class RenderFrameTest : public FrameTest {};

// One of everything: the whole stream in the order the frame records it, with the targets and
// bindings of each pass.
TEST_F(RenderFrameTest, FullFrameRecordsEveryStageInOrder) {
  CameraComponent& camera = MakeCamera(glm::vec3(0, 0, -10));
  camera.skyboxTexture = TextureHandle(7);
  Material* mat = MakeMaterial(kMaterialDeferredGeometryOpaque);
  MakeRenderable(rs->builtinCube, {mat});
  MakeLight(kLightTypePoint, glm::vec3(2, 2, 0));
  LightComponent& spot = MakeLight(kLightTypeSpot, glm::vec3(0, 5, 0), AroundX(90));
  spot.castShadow = true;
  MakeLight(kLightTypeDirectional, glm::vec3(0));

  ASSERT_EQ(0, RecordFrame());
  std::vector<u32> types;
  for (const auto& c : Commands()) types.push_back(c.type);
  const std::vector<u32> expected = {
      kUpdate,                                              // frame constants
      kClear,                                               // lighting target and depth
      kUpdate,                                              // the dirty material
      kUpdate,                                              // transform slots
      kUpdate, kUpdate, kUpdate, kUpdate, kUpdate, kUpdate,  // light blocks
      kUpdate,                                              // fog
      kClear,   kDraw,                                      // shadow slot 0
      kClear,   kDraw,                                      // G-buffer
      kDraw,    kDraw,    kDraw,    kDraw,                  // light volumes
      kDraw,                                                // ambient
      kDraw,                                                // sky box
      kCompute, kCompute, kCompute,                         // fog volumes
      kDraw,    kDraw,    kDraw,                            // fog apply, tone mapping, FXAA
  };
  ASSERT_EQ(expected, types);
  const auto cmds = Commands();
  auto upload = [&](u32 i) { return *static_cast<const UpdateBufferParams*>(cmds[i].params); };
  auto draw = [&](u32 i) { return *static_cast<const DrawParams*>(cmds[i].params); };
  auto clear = [&](u32 i) { return *static_cast<const ClearParams*>(cmds[i].params); };

  EXPECT_EQ(rs->frameConstantBuffer, upload(0).handle);
  EXPECT_EQ(512u, upload(0).size);
  EXPECT_EQ(rs->renderTargets[4], clear(1).renderTargets[0]);
  EXPECT_FALSE(clear(1).renderTargets[1]);
  EXPECT_EQ(kDefaultTargetId, clear(1).depthRenderTarget.id);
  EXPECT_EQ(1.0f, clear(1).clearDepth);
  EXPECT_EQ(1.0f, clear(1).clearColor[3]);
  EXPECT_EQ(mat->materialParamsBuffer, upload(2).handle);
  EXPECT_EQ(48u, upload(2).size);
  EXPECT_FALSE(mat->isDirty);
  EXPECT_EQ(rs->transformBuffer, upload(3).handle);
  EXPECT_EQ(256u, upload(3).size);
  const BufferHandle lights[] = {rs->ambDirLightParamsBuffer,  rs->pointLightParamsBuffer,
                                 rs->spotLightParamsBuffer,    rs->pointLightTransformBuffer,
                                 rs->spotLightTransformBuffer, rs->shadowMatricesBuffer};
  const u32 sizes[] = {400, 32784, 49168, 64, 64, 256};
  for (u32 i = 0; i < 6; ++i) {
    EXPECT_EQ(lights[i], upload(4 + i).handle) << i;
    EXPECT_EQ(sizes[i], upload(4 + i).size) << i;
  }
  EXPECT_EQ(rs->fogParams, upload(10).handle);
  EXPECT_EQ(56u, upload(10).size);

  // Shadow slot 0: depth only, into its slice, with its range of the shadow matrices.
  EXPECT_FALSE(clear(11).renderTargets[0]);
  EXPECT_EQ(rs->shadowMapSlices[0], clear(11).depthRenderTarget);
  const DrawParams& shadow = draw(12);
  EXPECT_EQ(rs->materialPSOs[kMaterialShadow], shadow.pipelineState);
  EXPECT_EQ(rs->shadowMatricesBuffer, shadow.vsConstantBuffers[1].handle);
  EXPECT_EQ(0u, shadow.vsConstantBuffers[1].firstConstant);
  EXPECT_EQ(16u, shadow.vsConstantBuffers[1].numConstants);
  EXPECT_FALSE(shadow.renderTargets[0]);
  EXPECT_EQ(rs->shadowMapSlices[0], shadow.depthRenderTarget);

  // G-buffer: four targets cleared without the depth, then the object.
  for (u32 t = 0; t < 4; ++t) EXPECT_EQ(rs->renderTargets[t], clear(13).renderTargets[t]);
  EXPECT_FALSE(clear(13).depthRenderTarget);
  const DrawParams& g = draw(14);
  const Mesh& cube = rs->meshes[rs->builtinCube->meshes[0].id];
  EXPECT_EQ(rs->materialPSOs[kMaterialDeferredGeometryOpaque], g.pipelineState);
  EXPECT_EQ(cube.vertexBuffer, g.vertexBuffer);
  EXPECT_EQ(cube.indexBuffer, g.indexBuffer);
  EXPECT_EQ(cube.numIndices, g.count);
  EXPECT_EQ(0u, g.instanceCount);
  EXPECT_EQ(rs->transformBuffer, g.vsConstantBuffers[0].handle);
  EXPECT_EQ(16u, g.vsConstantBuffers[0].numConstants);
  EXPECT_EQ(rs->frameConstantBuffer, g.vsConstantBuffers[1].handle);
  EXPECT_EQ(mat->materialParamsBuffer, g.psConstantBuffers[0].handle);
  for (u32 t = 0; t < 5; ++t) EXPECT_EQ(Handle(rs->defaultTextures[t]), g.psTextures[t]) << t;
  EXPECT_EQ(rs->defaultSampler, g.psSamplers[0]);
  for (u32 t = 0; t < 4; ++t) EXPECT_EQ(rs->renderTargets[t], g.renderTargets[t]);
  EXPECT_EQ(kDefaultTargetId, g.depthRenderTarget.id);

  // Light volumes: marks of spheres and cones, then the lighting draws.
  EXPECT_EQ(rs->materialPSOs[kMaterialDeferredLightingOcclude], draw(15).pipelineState);
  EXPECT_EQ(rs->meshes[rs->builtinSphere->meshes[0].id].vertexBuffer, draw(15).vertexBuffer);
  EXPECT_EQ(rs->pointLightTransformBuffer, draw(15).vsConstantBuffers[0].handle);
  EXPECT_FALSE(draw(15).renderTargets[0]);
  EXPECT_EQ(1u, draw(15).instanceCount);
  EXPECT_EQ(rs->materialPSOs[kMaterialDeferredLightingOcclude], draw(16).pipelineState);
  EXPECT_EQ(rs->meshes[rs->builtinCone->meshes[0].id].vertexBuffer, draw(16).vertexBuffer);
  EXPECT_EQ(rs->spotLightTransformBuffer, draw(16).vsConstantBuffers[0].handle);
  const DrawParams& point = draw(17);
  EXPECT_EQ(rs->materialPSOs[kMaterialDeferredLightingPointLight], point.pipelineState);
  EXPECT_EQ(rs->pointLightParamsBuffer, point.psConstantBuffers[2].handle);
  EXPECT_EQ(rs->frameConstantBuffer, point.psConstantBuffers[1].handle);
  EXPECT_EQ(Handle(rs->renderTargets[2]), point.psTextures[2]);
  EXPECT_EQ(rs->renderTargets[4], point.renderTargets[0]);
  const DrawParams& spotDraw = draw(18);
  EXPECT_EQ(rs->materialPSOs[kMaterialDeferredLightingSpotLight], spotDraw.pipelineState);
  EXPECT_EQ(rs->spotLightParamsBuffer, spotDraw.psConstantBuffers[2].handle);
  EXPECT_EQ(rs->shadowMatricesBuffer, spotDraw.psConstantBuffers[3].handle);
  EXPECT_EQ(Handle(rs->shadowMap), spotDraw.psTextures[3]);
  EXPECT_EQ(rs->shadowSampler, spotDraw.psSamplers[1]);

  // Ambient (no image lighting without both cube maps), then the sky box.
  const DrawParams& ambient = draw(19);
  EXPECT_EQ(rs->materialPSOs[kMaterialDeferredLightingAmbient], ambient.pipelineState);
  EXPECT_EQ(rs->ambDirLightParamsBuffer, ambient.psConstantBuffers[0].handle);
  EXPECT_EQ(Handle(rs->renderTargets[3]), ambient.psTextures[3]);
  EXPECT_EQ(kHandleTypeNone, ambient.psTextures[4].type);
  EXPECT_EQ(rs->lutSampler, ambient.psSamplers[1]);
  const DrawParams& sky = draw(20);
  EXPECT_EQ(rs->materialPSOs[kMaterialSkybox], sky.pipelineState);
  EXPECT_EQ(Handle(camera.skyboxTexture), sky.psTextures[0]);
  EXPECT_EQ(rs->frameConstantBuffer, sky.vsConstantBuffers[0].handle);
  EXPECT_EQ(rs->renderTargets[4], sky.renderTargets[0]);

  // Fog volumes: injection, filtering, scattering, each writing what the next reads.
  const auto& inject = *static_cast<const ComputeParams*>(cmds[21].params);
  EXPECT_EQ(rs->volumetricFogShaders[0], inject.computeShader);
  EXPECT_EQ(rs->pointLightParamsBuffer, inject.constantBuffers[5].handle);
  EXPECT_EQ(Handle(rs->fogVolumes[0]), inject.rwTextures[0]);
  EXPECT_EQ(32u, inject.threadGroupCountZ);
  const auto& scatter = *static_cast<const ComputeParams*>(cmds[23].params);
  EXPECT_EQ(Handle(rs->fogVolumes[1]), scatter.textures[0]);
  EXPECT_EQ(Handle(rs->fogVolumes[2]), scatter.rwTextures[0]);
  EXPECT_EQ(1u, scatter.threadGroupCountZ);

  // Post-processing ends in the back buffer, which nothing else writes.
  EXPECT_EQ(rs->materialPSOs[kMaterialPostProcessVolumetricFog], draw(24).pipelineState);
  EXPECT_EQ(rs->renderTargets[5], draw(24).renderTargets[0]);
  EXPECT_EQ(Handle(rs->fogVolumes[2]), draw(24).psTextures[2]);
  EXPECT_EQ(rs->materialPSOs[kMaterialPostProcessToneMapping], draw(25).pipelineState);
  EXPECT_EQ(rs->renderTargets[4], draw(25).renderTargets[0]);
  EXPECT_EQ(rs->materialPSOs[kMaterialPostProcessAntiAliasing], draw(26).pipelineState);
  EXPECT_EQ(kDefaultTargetId, draw(26).renderTargets[0].id);
  for (u32 i = 0; i < 26; ++i) {
    if (cmds[i].type == kDraw) EXPECT_NE(kDefaultTargetId, draw(i).renderTargets[0].id) << i;
  }
}

// Slot lists of a record as handle values, up to the last bound slot; an unbound slot between
// bound ones reads as kUnbound.
constexpr u32 kUnbound = 0xffffffffu;
u32 SlotValue(Handle h) { return h ? h.Value() : kUnbound; }
u32 SlotValue(const ConstantBufferBinding& b) { return SlotValue(Handle(b.handle)); }
template <typename Slot, size_t N>
std::vector<u32> Bound(const Slot (&slots)[N]) {
  std::vector<u32> out;
  for (const Slot& slot : slots) out.push_back(SlotValue(slot));
  while (!out.empty() && out.back() == kUnbound) out.pop_back();
  return out;
}
std::vector<u32> Values(const std::vector<Handle>& handles) {
  std::vector<u32> out;
  for (Handle h : handles) out.push_back(SlotValue(h));
  return out;
}
// Constant buffers are bound whole.
template <size_t N>
bool Whole(const ConstantBufferBinding (&slots)[N]) {
  for (const ConstantBufferBinding& b : slots) {
    if (b.firstConstant != 0 || b.numConstants != 0) return false;
  }
  return true;
}

// Every input of the fog volume passes and the full-screen passes, slot by slot, and what each
// writes: each fog volume is read by the pass after the one that wrote it; the fog apply reads
// the lit scene, G-buffer target 1 and the last volume, tone mapping the fogged scene, FXAA the
// tone-mapped picture. Nothing else is bound.
TEST_F(RenderFrameTest, FogAndPostProcessPassesReadWhatThePassesBeforeWrote) {
  MakeCamera(glm::vec3(0, 0, -5));
  ASSERT_EQ(0, RecordFrame());

  struct ComputeCase {
    const char* name;
    u32 shader;
    std::vector<Handle> constantBuffers, textures;
    Handle output;
  };
  const ComputeCase computes[] = {
      {"light injection",
       0,
       {rs->fogParams, rs->frameConstantBuffer, rs->spotLightTransformBuffer,
        rs->pointLightTransformBuffer, rs->spotLightParamsBuffer, rs->pointLightParamsBuffer},
       {},
       rs->fogVolumes[0]},
      {"filtering", 1, {}, {rs->fogVolumes[0]}, rs->fogVolumes[1]},
      {"scattering", 2, {}, {rs->fogVolumes[1]}, rs->fogVolumes[2]},
  };
  std::vector<const ComputeParams*> dispatches;
  for (const auto& c : Commands()) {
    if (c.type == kCompute) dispatches.push_back(static_cast<const ComputeParams*>(c.params));
  }
  ASSERT_EQ(3u, dispatches.size());
  for (u32 i = 0; i < 3; ++i) {
    const ComputeCase& c = computes[i];
    const ComputeParams& p = *dispatches[i];
    EXPECT_EQ(rs->volumetricFogShaders[c.shader], p.computeShader) << c.name;
    EXPECT_EQ(Values(c.constantBuffers), Bound(p.constantBuffers)) << c.name;
    EXPECT_TRUE(Whole(p.constantBuffers)) << c.name;
    EXPECT_EQ(Values(c.textures), Bound(p.textures)) << c.name;
    EXPECT_TRUE(Bound(p.samplers).empty()) << c.name;
    EXPECT_EQ(Values({c.output}), Bound(p.rwTextures)) << c.name;
  }

  struct DrawCase {
    const char* name;
    u32 pso;
    std::vector<Handle> constantBuffers, textures, samplers;
    TextureHandle target;
  };
  const DrawCase draws[] = {
      {"fog apply",
       kMaterialPostProcessVolumetricFog,
       {rs->fogParams, rs->frameConstantBuffer},
       {rs->renderTargets[4], rs->renderTargets[1], rs->fogVolumes[2]},
       {rs->volumeSampler},
       rs->renderTargets[5]},
      {"tone mapping", kMaterialPostProcessToneMapping, {}, {rs->renderTargets[5]}, {},
       rs->renderTargets[4]},
      {"FXAA",
       kMaterialPostProcessAntiAliasing,
       {rs->frameConstantBuffer},
       {rs->renderTargets[4]},
       {rs->volumeSampler},
       TextureHandle(kDefaultTargetId)},
  };
  for (const DrawCase& c : draws) {
    const auto found = DrawsOf(c.pso);
    ASSERT_EQ(1u, found.size()) << c.name;
    const DrawParams& d = *found[0];
    EXPECT_EQ(Values(c.constantBuffers), Bound(d.psConstantBuffers)) << c.name;
    EXPECT_TRUE(Whole(d.psConstantBuffers)) << c.name;
    EXPECT_EQ(Values(c.textures), Bound(d.psTextures)) << c.name;
    EXPECT_EQ(Values(c.samplers), Bound(d.psSamplers)) << c.name;
    EXPECT_TRUE(Bound(d.vsConstantBuffers).empty()) << c.name;
    EXPECT_TRUE(Bound(d.vsTextures).empty()) << c.name;
    EXPECT_TRUE(Bound(d.vsSamplers).empty()) << c.name;
    EXPECT_EQ(Values({c.target}), Bound(d.renderTargets)) << c.name;
    EXPECT_EQ(kDefaultTargetId, d.depthRenderTarget.id) << c.name;
  }
}

// Frame constants of a camera moved and turned: matrices in upload form, position, size, rays.
TEST_F(RenderFrameTest, FrameConstantsOfAMovedCamera) {
  CameraComponent& camera = MakeCamera(glm::vec3(1, 2, 3), AroundY(90));
  camera.fov = 60.0f;
  ASSERT_EQ(0, RecordFrame());
  EXPECT_FLOAT_EQ(1280.0f / 720.0f, camera.aspect);
  const UpdateBufferParams& u = *UploadsTo(rs->frameConstantBuffer).at(0);
  glm::mat4 view;
  camera.CalcViewMatrix(view);
  ExpectMatNear(view, ReadUploaded(u, 0), 1e-5f);
  ExpectMatNear(camera.CalcProjectionMatrix(), ReadUploaded(u, 64), 1e-5f);
  ExpectMatNear(glm::inverse(view), ReadUploaded(u, 128), 1e-5f);
  ExpectMatNear(glm::inverse(camera.CalcProjectionMatrix()), ReadUploaded(u, 192), 1e-4f);
  EXPECT_EQ(glm::vec4(1, 2, 3, 1), Read<glm::vec4>(u, 256));
  EXPECT_EQ(glm::vec4(1280, 720, 0, 0), Read<glm::vec4>(u, 272));
  // Turned 90 degrees about +Y: view +Z is world +X, view +X is world -Z.
  const f32 h = std::tan(glm::radians(30.0f)) * 100.0f, w = h * camera.aspect;
  const glm::vec4 topLeft = Read<glm::vec4>(u, 288), bottomRight = Read<glm::vec4>(u, 336);
  EXPECT_NEAR(100.0f, topLeft.x, 1e-3f);
  EXPECT_NEAR(h, topLeft.y, 1e-3f);
  EXPECT_NEAR(w, topLeft.z, 1e-3f);
  EXPECT_EQ(0.0f, topLeft.w);
  EXPECT_NEAR(-h, bottomRight.y, 1e-3f);
  EXPECT_NEAR(-w, bottomRight.z, 1e-3f);
  EXPECT_EQ(glm::vec4(60.0f, camera.aspect, 0.01f, 100.0f), Read<glm::vec4>(u, 352));
  for (u32 b = 368; b < 512; b += 4) EXPECT_EQ(0u, Read<u32>(u, b)) << b;
}

TEST_F(RenderFrameTest, OnlyTheFirstCameraIsUsedAndAZeroHeightGivesAspectOne) {
  CameraComponent& first = MakeCamera(glm::vec3(0, 0, -5));
  CameraComponent& second = MakeCamera(glm::vec3(0, 0, 5));
  fake.frameBufferHeight = 0;
  ASSERT_EQ(0, RecordFrame());
  EXPECT_EQ(1.0f, Component<CameraComponent>::components[0].aspect);
  EXPECT_EQ(1.0f, first.aspect);
  second.aspect = 3.0f;
  fake.frameBufferHeight = 400;
  ASSERT_EQ(0, RecordFrame());
  EXPECT_FLOAT_EQ(3.2f, Component<CameraComponent>::components[0].aspect);
  EXPECT_EQ(3.0f, Component<CameraComponent>::components[1].aspect);
  EXPECT_EQ(glm::vec4(0, 0, -5, 1), Read<glm::vec4>(*UploadsTo(rs->frameConstantBuffer).at(0), 256));
}

// Without a camera nothing is animated: an animation component that would fail the frame is not
// even looked at.
TEST_F(RenderFrameTest, WithoutCameraNothingIsAnimated) {
  const Entity e = MakeEntity(glm::vec3(0));
  e.AddComponent<AnimationComponent>();
  ASSERT_EQ(0, RecordFrame());
  EXPECT_EQ((std::vector<u32>{kClear, kUpdate}), PendingTypes());
  MakeCamera(glm::vec3(0, 0, -5));
  EXPECT_EQ(-1, RecordFrame());
}

// Meshes take the material of their index, the last one repeating; surplus materials are unused.
TEST_F(RenderFrameTest, MeshesTakeTheirMaterialsByIndex) {
  MakeCamera(glm::vec3(0, 0, -5));
  Model* three = LoadMeshes(3);
  Model* two = LoadMeshes(2);
  Material* shared = MakeMaterial(kMaterialDeferredGeometryOpaque);
  Material* m[4];
  for (Material*& x : m) x = MakeMaterial(kMaterialDeferredGeometryOpaque);
  MakeRenderable(three, {shared});
  MakeRenderable(two, {m[0], m[1], m[2], m[3]});
  ASSERT_EQ(0, RecordFrame());
  const auto draws = DrawsOf(kMaterialDeferredGeometryOpaque);
  ASSERT_EQ(5u, draws.size());
  std::vector<BufferHandle> used;
  for (const DrawParams* d : draws) used.push_back(d->psConstantBuffers[0].handle);
  // Sorted by material id: the shared material (3 meshes), then m[0] and m[1].
  EXPECT_EQ((std::vector<BufferHandle>{shared->materialParamsBuffer, shared->materialParamsBuffer,
                                       shared->materialParamsBuffer, m[0]->materialParamsBuffer,
                                       m[1]->materialParamsBuffer}),
            used);
  // Three meshes of one model: start indices 0, 3, 6 in key order (mesh index last).
  EXPECT_EQ(0u, draws[0]->startIndex);
  EXPECT_EQ(3u, draws[1]->startIndex);
  EXPECT_EQ(6u, draws[2]->startIndex);
}

// Runs of equal keys: cut at 256; from the first object that starts no run, everything after it
// in the range is drawn alone.
struct RunCase {
  u32 firstRun;
  u32 secondRun;
  std::vector<u32> instanceCounts;  // per G-buffer draw; 0 is a single draw
};

class RenderFrameRunTest : public FrameTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RenderFrameRunTest, EqualKeysAreDrawnInRuns) {
  const RunCase& c = GetParam();
  MakeCamera(glm::vec3(0, 0, -5));
  Material* a = MakeMaterial(kMaterialDeferredGeometryOpaque);
  Material* b = MakeMaterial(kMaterialDeferredGeometryOpaque);
  for (u32 i = 0; i < c.firstRun; ++i) MakeRenderable(rs->builtinCube, {a});
  for (u32 i = 0; i < c.secondRun; ++i) MakeRenderable(rs->builtinCube, {b});
  ASSERT_EQ(0, RecordFrame());
  std::vector<u32> counts;
  u32 expectedFirst = 0;
  for (const DrawParams* d : Draws()) {
    if (d->renderTargets[1] != rs->renderTargets[1]) continue;  // G-buffer draws only
    counts.push_back(d->instanceCount);
    const u32 n = d->instanceCount == 0 ? 1 : d->instanceCount;
    EXPECT_EQ(expectedFirst * 16, d->vsConstantBuffers[0].firstConstant);
    EXPECT_EQ(n * 16, d->vsConstantBuffers[0].numConstants);
    EXPECT_EQ(rs->materialPSOs[d->instanceCount ? kMaterialDeferredGeometryOpaqueInstanced
                                                : kMaterialDeferredGeometryOpaque],
              d->pipelineState);
    expectedFirst += n;
  }
  EXPECT_EQ(c.instanceCounts, counts);
  EXPECT_EQ(c.firstRun + c.secondRun, expectedFirst);
}

std::vector<u32> Singles(u32 n) { return std::vector<u32>(n, 0); }
std::vector<u32> Join(std::vector<u32> a, const std::vector<u32>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RenderFrameRunTest,
    ::testing::Values(RunCase{2, 0, {2}}, RunCase{1, 0, {0}}, RunCase{300, 0, {256, 44}},
                      RunCase{257, 0, {256, 0}}, RunCase{300, 3, {256, 44, 3}},
                      RunCase{257, 3, Join({256}, Singles(4))}, RunCase{512, 1, {256, 256, 0}}));

// Transparent objects come after the opaque ones, outside the shadow and G-buffer passes, drawn
// over the lighting target after the sky box with only their albedo.
TEST_F(RenderFrameTest, TransparentObjectsAreDrawnLastAndCastNoShadow) {
  CameraComponent& camera = MakeCamera(glm::vec3(0, 0, -5));
  camera.skyboxTexture = TextureHandle(3);
  Material* glass = MakeMaterial(kMaterialDeferredTransparent);
  glass->textures[kMaterialTextureAlbedo] = TextureHandle(40);
  Material* stone = MakeMaterial(kMaterialDeferredGeometryOpaque);
  MakeRenderable(rs->builtinCube, {glass});
  MakeRenderable(rs->builtinCube, {glass});
  MakeRenderable(rs->builtinCube, {stone});
  LightComponent& spot = MakeLight(kLightTypeSpot, glm::vec3(0, 5, 0), AroundX(90));
  spot.castShadow = true;
  ASSERT_EQ(0, RecordFrame());
  const auto draws = Draws();
  std::vector<u32> psos;
  for (const DrawParams* d : draws) psos.push_back(d->pipelineState.id);
  auto at = [&](u32 type) {
    return std::find(psos.begin(), psos.end(), rs->materialPSOs[type].id) - psos.begin();
  };
  EXPECT_EQ(1u, DrawsOf(kMaterialShadow).size());
  EXPECT_EQ(0u, DrawsOf(kMaterialShadowInstanced).size());
  const auto transparent = DrawsOf(kMaterialDeferredTransparentInstanced);
  ASSERT_EQ(1u, transparent.size());
  EXPECT_EQ(2u, transparent[0]->instanceCount);
  EXPECT_GT(at(kMaterialDeferredTransparentInstanced), at(kMaterialSkybox));
  EXPECT_LT(at(kMaterialDeferredTransparentInstanced), at(kMaterialPostProcessVolumetricFog));
  // The opaque object holds slot 0, the transparent run slots 1 and 2.
  EXPECT_EQ(16u, transparent[0]->vsConstantBuffers[0].firstConstant);
  EXPECT_EQ(32u, transparent[0]->vsConstantBuffers[0].numConstants);
  EXPECT_EQ(Handle(TextureHandle(40)), transparent[0]->psTextures[0]);
  EXPECT_EQ(kHandleTypeNone, transparent[0]->psTextures[1].type);
  EXPECT_FALSE(transparent[0]->psConstantBuffers[0].handle);
  EXPECT_EQ(rs->renderTargets[4], transparent[0]->renderTargets[0]);
  EXPECT_FALSE(transparent[0]->renderTargets[1]);
}

// Only a texture slot whose id is unset takes the default texture.
TEST_F(RenderFrameTest, UnsetMaterialTexturesTakeTheDefaults) {
  MakeCamera(glm::vec3(0, 0, -5));
  Material* m = MakeMaterial(kMaterialDeferredGeometryOpaque);
  m->textures[kMaterialTextureAlbedo] = TextureHandle(30);
  m->textures[kMaterialTextureEmission] = TextureHandle(31);
  MakeRenderable(rs->builtinCube, {m});
  ASSERT_EQ(0, RecordFrame());
  const DrawParams& d = *DrawsOf(kMaterialDeferredGeometryOpaque).at(0);
  EXPECT_EQ(Handle(TextureHandle(30)), d.psTextures[0]);
  EXPECT_EQ(Handle(rs->defaultTextures[1]), d.psTextures[1]);  // the flat normal
  EXPECT_EQ(Handle(rs->defaultTextures[2]), d.psTextures[2]);
  EXPECT_EQ(Handle(rs->defaultTextures[3]), d.psTextures[3]);
  EXPECT_EQ(Handle(TextureHandle(31)), d.psTextures[4]);
}

// Renderables with nothing to draw are left out; the rest keep their slots in order.
TEST_F(RenderFrameTest, RenderablesWithoutModelOrMaterialAreSkipped) {
  MakeCamera(glm::vec3(0, 0, -5));
  Material* m = MakeMaterial(kMaterialDeferredGeometryOpaque);
  MakeRenderable(nullptr, {m});
  MakeRenderable(rs->builtinCube, {});
  MakeRenderable(rs->builtinCube, {m}, glm::vec3(4, 0, 0));
  ASSERT_EQ(0, RecordFrame());
  EXPECT_EQ(1u, DrawsOf(kMaterialDeferredGeometryOpaque).size());
  const UpdateBufferParams& slots = OnlyUploadTo(rs->transformBuffer);
  ASSERT_EQ(256u, slots.size);
  ExpectMatNear(glm::translate(glm::mat4(1.0f), glm::vec3(4, 0, 0)), ReadUploaded(slots, 0), 0.0f);
}

// A transform slot: the world matrix in upload form, then inverse(world) as it is (the upload
// form of the normal matrix), then zeros.
TEST_F(RenderFrameTest, TransformSlotsHoldWorldAndNormalMatrices) {
  MakeCamera(glm::vec3(0, 0, -5));
  Material* m = MakeMaterial(kMaterialDeferredGeometryOpaque);
  const Entity e = MakeRenderable(rs->builtinCube, {m}, glm::vec3(1, 2, 3));
  TransformComponent& t = *e.GetComponent<TransformComponent>();
  t.localTransform.rotation = AroundY(30);
  t.SetLocalScale(glm::vec3(1, 2, 4));
  ASSERT_EQ(0, RecordFrame());
  const UpdateBufferParams& slots = OnlyUploadTo(rs->transformBuffer);
  const glm::mat4 world = t.worldTransform.ToMatrix();
  ExpectMatNear(world, ReadUploaded(slots, 0), 0.0f);
  glm::mat4 normal;
  std::memcpy(&normal[0][0], static_cast<const u8*>(slots.data) + 64, 64);
  ExpectMatNear(glm::transpose(glm::inverse(world)), glm::transpose(normal), 0.0f);
  for (u32 b = 128; b < 256; b += 4) EXPECT_EQ(0u, Read<u32>(slots, b));
}

// More objects than transform slots: the first 4096 in pool order are drawn, nothing beyond
// (the sanitizer build checks that no per-frame array is overrun).
TEST_F(RenderFrameTest, ObjectsPastTheTransformSlotsAreNotDrawn) {
  MakeCamera(glm::vec3(0, 0, -5));
  Model* two = LoadMeshes(2);
  Material* a = MakeMaterial(kMaterialDeferredGeometryOpaque);
  Material* b = MakeMaterial(kMaterialDeferredTransparent);
  for (u32 i = 0; i < 2500; ++i) MakeRenderable(two, {i % 2 ? a : b});
  ASSERT_EQ(0, RecordFrame());
  EXPECT_EQ(4096u * 256, OnlyUploadTo(rs->transformBuffer).size);
  u32 drawn = 0, lastConstant = 0;
  for (const DrawParams* d : Draws()) {
    if (d->vsConstantBuffers[0].handle != rs->transformBuffer) continue;
    drawn += d->vsConstantBuffers[0].numConstants / 16;
    lastConstant = std::max<u32>(lastConstant, d->vsConstantBuffers[0].firstConstant +
                                                   d->vsConstantBuffers[0].numConstants);
    EXPECT_LE(d->vsConstantBuffers[0].numConstants, 4096u);
  }
  EXPECT_EQ(4096u, drawn);  // G-buffer and transparent passes, each object once
  EXPECT_EQ(4096u * 16, lastConstant);
}

// Two animated entities sharing model and material are drawn one by one, each with its bones.
TEST_F(RenderFrameTest, SkinnedObjectsNeverShareADraw) {
  MakeCamera(glm::vec3(0, 0, -5));
  Model* skinned = LoadSkinned(4);
  Material* m = MakeMaterial(kMaterialDeferredGeometryOpaqueSkinned);
  const Entity a = MakeRenderable(skinned, {m});
  const Entity b = MakeRenderable(skinned, {m});
  a.AddComponent<AnimationComponent>();
  b.AddComponent<AnimationComponent>();
  ASSERT_EQ(0, RecordFrame());
  const auto draws = DrawsOf(kMaterialDeferredGeometryOpaqueSkinned);
  ASSERT_EQ(2u, draws.size());
  EXPECT_EQ(0u, draws[0]->instanceCount);
  EXPECT_NE(draws[0]->vsConstantBuffers[2].handle, draws[1]->vsConstantBuffers[2].handle);
  const BufferHandle bones[] = {a.GetComponent<AnimationComponent>()->boneMatricesBuffer,
                                b.GetComponent<AnimationComponent>()->boneMatricesBuffer};
  for (const DrawParams* d : draws) {
    EXPECT_TRUE(d->vsConstantBuffers[2].handle == bones[0] || d->vsConstantBuffers[2].handle == bones[1]);
  }
  EXPECT_EQ(4u * 64, OnlyUploadTo(bones[0]).size);
  EXPECT_EQ(4u * 64, OnlyUploadTo(bones[1]).size);
}

// What the animation step and the skinned draws need, missing: the frame ends with -1.
TEST_F(RenderFrameTest, AnimationFailuresEndTheFrame) {
  struct Case {
    const char* name;
    std::function<void()> build;
  };
  Model* skinned = LoadSkinned(2);
  Material* skin = MakeMaterial(kMaterialDeferredGeometryOpaqueSkinned);
  Material* plain = MakeMaterial(kMaterialDeferredGeometryOpaque);
  const Case cases[] = {
      {"skinned object without an animation component", [&] { MakeRenderable(skinned, {skin}); }},
      {"animated entity with a static model",
       [&] { MakeRenderable(rs->builtinCube, {plain}).AddComponent<AnimationComponent>(); }},
      {"animated entity without a renderable",
       [&] { MakeEntity(glm::vec3(0)).AddComponent<AnimationComponent>(); }},
      {"animated renderable without a model",
       [&] { MakeRenderable(nullptr, {skin}).AddComponent<AnimationComponent>(); }},
  };
  MakeCamera(glm::vec3(0, 0, -5));
  for (const Case& c : cases) {
    ASSERT_EQ(0, RecordFrame()) << c.name;
    c.build();
    EXPECT_EQ(-1, RecordFrame()) << c.name;
    ComponentRegistry::Clear();
    ComponentRegistry::CollectDestroyed();
    MakeCamera(glm::vec3(0, 0, -5));
  }
}

// A renderable whose model changes within the level: the component follows it with a new size and
// the same buffer.
TEST_F(RenderFrameTest, AnimationFollowsAModelChange) {
  MakeCamera(glm::vec3(0, 0, -5));
  Model* small = LoadSkinned(3);
  Model* large = LoadSkinned(7);
  Material* m = MakeMaterial(kMaterialDeferredGeometryOpaqueSkinned);
  const Entity e = MakeRenderable(small, {m});
  e.AddComponent<AnimationComponent>();
  ASSERT_EQ(0, RecordFrame());
  const BufferHandle buffer = e.GetComponent<AnimationComponent>()->boneMatricesBuffer;
  ASSERT_TRUE(buffer);
  EXPECT_EQ(3u * 64, OnlyUploadTo(buffer).size);
  e.GetComponent<RenderableComponent>()->model = large;
  ASSERT_EQ(0, RecordFrame());
  AnimationComponent& anim = *e.GetComponent<AnimationComponent>();
  EXPECT_EQ(large, anim.model);
  EXPECT_EQ(buffer, anim.boneMatricesBuffer);
  EXPECT_EQ(7u * 64, anim.boneMatricesSize);
  EXPECT_EQ(7u * 64, OnlyUploadTo(buffer).size);
  // The bone upload comes after the light and fog uploads and before the first pass.
  const auto cmds = Commands();
  u32 fog = 0, bones = 0, firstClear = 0;
  for (u32 i = 0; i < cmds.size(); ++i) {
    if (cmds[i].type == kUpdate) {
      const auto* u = static_cast<const UpdateBufferParams*>(cmds[i].params);
      if (u->handle == rs->fogParams) fog = i;
      if (u->handle == buffer) bones = i;
    }
    if (cmds[i].type == kClear && i > 1 && firstClear == 0) firstClear = i;
  }
  EXPECT_LT(fog, bones);
  EXPECT_LT(bones, firstClear);
}

// A component whose model was set before the frame first saw it still gets its bone buffer.
TEST_F(RenderFrameTest, AnimationWithItsModelAlreadySetGetsItsBuffer) {
  MakeCamera(glm::vec3(0, 0, -5));
  Model* skinned = LoadSkinned(5);
  const Entity e = MakeRenderable(skinned, {MakeMaterial(kMaterialDeferredGeometryOpaqueSkinned)});
  e.AddComponent<AnimationComponent>()->model = skinned;
  ASSERT_EQ(0, RecordFrame());
  const AnimationComponent& anim = *e.GetComponent<AnimationComponent>();
  ASSERT_TRUE(anim.boneMatricesBuffer);
  EXPECT_EQ(5u * 64, OnlyUploadTo(anim.boneMatricesBuffer).size);
}

// Matrices that could not be computed (here a size short of the bone count) are not uploaded:
// the buffer keeps its last ones instead of stale frame memory.
TEST_F(RenderFrameTest, FailedBoneMatricesAreNotUploaded) {
  MakeCamera(glm::vec3(0, 0, -5));
  Material* m = MakeMaterial(kMaterialDeferredGeometryOpaqueSkinned);
  const Entity e = MakeRenderable(LoadSkinned(2), {m});
  e.AddComponent<AnimationComponent>();
  ASSERT_EQ(0, RecordFrame());
  AnimationComponent& anim = *e.GetComponent<AnimationComponent>();
  EXPECT_EQ(1u, UploadsTo(anim.boneMatricesBuffer).size());
  anim.boneMatricesSize = 64;
  ASSERT_EQ(0, RecordFrame());
  EXPECT_TRUE(UploadsTo(anim.boneMatricesBuffer).empty());
  EXPECT_EQ(1u, DrawsOf(kMaterialDeferredGeometryOpaqueSkinned).size());
}

// Material parameters go up once, when dirty, for live materials only.
TEST_F(RenderFrameTest, DirtyMaterialsAreUploadedOnce) {
  MakeCamera(glm::vec3(0, 0, -5));
  Material* m = MakeMaterial(kMaterialDeferredGeometryOpaque);
  m->tintColor = glm::vec4(0.5f, 0.25f, 1.0f, 1.0f);
  m->emissionColor = glm::vec4(1, 2, 3, 4);
  m->textureScaleOffset = glm::vec4(2, 2, 0.5f, 0.25f);
  ASSERT_EQ(0, RecordFrame());
  const UpdateBufferParams& u = OnlyUploadTo(m->materialParamsBuffer);
  EXPECT_EQ(m->tintColor, Read<glm::vec4>(u, 0));
  EXPECT_EQ(m->emissionColor, Read<glm::vec4>(u, 16));
  EXPECT_EQ(m->textureScaleOffset, Read<glm::vec4>(u, 32));
  ASSERT_EQ(0, RecordFrame());
  EXPECT_TRUE(UploadsTo(m->materialParamsBuffer).empty());
  rs->materials[50].isDirty = true;  // a free slot
  m->isDirty = true;
  ASSERT_EQ(0, RecordFrame());
  EXPECT_EQ(1u, UploadsTo(m->materialParamsBuffer).size());
  EXPECT_TRUE(rs->materials[50].isDirty);
}

// The fog block: constants of the fog shaders' contract, the time and the depth fraction.
struct FogCase {
  f32 zNear;
  f32 zFar;
  f32 fraction;
};
class RenderFrameFogTest : public FrameTest, public ::testing::WithParamInterface<FogCase> {};

TEST_P(RenderFrameFogTest, FogBlock) {
  CameraComponent& camera = MakeCamera(glm::vec3(0));
  camera.zNear = GetParam().zNear;
  camera.zFar = GetParam().zFar;
  totalTime = 12.5f;
  ASSERT_EQ(0, RecordFrame());
  const UpdateBufferParams& u = OnlyUploadTo(rs->fogParams);
  ASSERT_EQ(56u, u.size);
  const f32 expected[13] = {1, 0, 0, 0, 1.4142135f, 0, 1.4142135f, 12.5f, 0.5f, 0, 2, 3, 50};
  for (u32 i = 0; i < 13; ++i) EXPECT_FLOAT_EQ(expected[i], Read<f32>(u, 4 * i)) << i;
  EXPECT_FLOAT_EQ(GetParam().fraction, Read<f32>(u, 52));
  totalTime = 0.0f;
}

INSTANTIATE_TEST_SUITE_P(Fog, RenderFrameFogTest,
                         ::testing::Values(FogCase{0.01f, 100.0f, 0.49995f}, FogCase{0.01f, 40.0f, 1.0f},
                                           FogCase{1.0f, 1.0f, 1.0f}));

// Start-up, a level of 4096 objects with every material and eight shadow-casting lights loaded in
// the same buffer, and that level's first frame: all within the command buffer.
TEST_F(RenderFrameTest, BusiestFirstFrameFitsTheCommandBuffer) {
  MakeCamera(glm::vec3(0, 0, -30));
  Model* models[8];
  for (Model*& m : models) m = LoadMeshes(2);
  Material* materials[512];
  for (Material*& m : materials) m = MakeMaterial(kMaterialDeferredGeometryOpaque);
  // Every object its own key (material, model): no instancing.
  for (u32 i = 0; i < 2048; ++i) {
    MakeRenderable(models[i / 256], {materials[i % 256 * 2], materials[i % 256 * 2 + 1]});
  }
  for (u32 i = 0; i < 8; ++i) {
    MakeLight(kLightTypeSpot, glm::vec3(i, 10, 0), AroundX(90), 30.0f).castShadow = true;
  }
  ASSERT_EQ(0, rs->RenderFrame());  // start-up, level load and frame in one buffer
  EXPECT_EQ(8u, DrawsOf(kMaterialDeferredLightingSpotLight).at(0)->instanceCount);
  EXPECT_EQ(8u * 4096, DrawsOf(kMaterialShadow).size());
  EXPECT_EQ(4096u, DrawsOf(kMaterialDeferredGeometryOpaque).size());
  EXPECT_LT(rs->cmdBuf->size, rs->cmdBuf->capacity);
  ASSERT_EQ(0, rs->fontRenderer.Render(rs->cmdBuf, rs->frameConstantBuffer,
                                       rs->materialPSOs[kMaterialOverlay],
                                       rs->materialPSOs[kMaterialFontRendering], rs->volumeSampler));
  EXPECT_LT(rs->cmdBuf->size, rs->cmdBuf->capacity);
}

}  // namespace
}  // namespace orvo::test
