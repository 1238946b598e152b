// Volumetric fog (its parameters, the three compute passes and the apply pass), then tone
// mapping and FXAA into the back buffer.

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/rendering/frame/FrameRecording.h"
#include "engine/rendering/frame/FrameStages.h"

namespace orvo::frame {

namespace {

// Constants of the fog shaders' contract (shaders/README.md).
constexpr f32 kFogDensityScale = 1.0f;
constexpr f32 kFogWindSpeed = 2.0f;
constexpr f32 kFogPhaseAnisotropy = 0.5f;
constexpr f32 kFogBaseHeight = 0.0f;
constexpr f32 kFogHeightFalloff = 2.0f;
constexpr f32 kFogScatteringScale = 3.0f;
constexpr f32 kFogRange = 50.0f;

ComputeParams* NewFogPass(RenderingSystem& rs, u32 shader, Handle input, Handle output, u32 groupsZ) {
  ComputeParams* p = NewComputeParams();
  ORVO_ASSERT(nullptr != p);
  p->computeShader = rs.volumetricFogShaders[shader];
  p->threadGroupCountX = kFogGroupsX;
  p->threadGroupCountY = kFogGroupsY;
  p->threadGroupCountZ = groupsZ;
  p->textures[0] = input;
  p->rwTextures[0] = output;
  return p;
}

DrawParams* NewFullScreenDraw(RenderingSystem& rs, u32 pso, TextureHandle source, TextureHandle target) {
  DrawParams* p = NewModelDraw(rs, *rs.builtinQuad, rs.materialPSOs[pso]);
  p->psTextures[0] = source;
  p->renderTargets[0] = target;
  return p;
}

}  // namespace

void UploadFogParams(RenderingSystem& rs, const FrameState& f) {
  const CameraComponent& camera = *f.camera;
  f32* block = static_cast<f32*>(ZeroedFrameBlock(kFogParamsSize, 16, "nullptr != params"));
  const glm::vec3 wind = glm::normalize(glm::vec3(1.0f, 0.0f, 1.0f)) * kFogWindSpeed;
  block[0] = kFogDensityScale;
  block[4] = wind.x;
  block[5] = wind.y;
  block[6] = wind.z;
  block[7] = totalTime;
  block[8] = kFogPhaseAnisotropy;
  block[9] = kFogBaseHeight;
  block[10] = kFogHeightFalloff;
  block[11] = kFogScatteringScale;
  block[12] = kFogRange;
  // The part of the depth range the volume covers; a camera with no depth range gets all of it
  // rather than a division by zero.
  const f32 span = camera.zFar - camera.zNear;
  block[13] = span == 0.0f ? 1.0f : (std::min(kFogRange, camera.zFar) - camera.zNear) / span;
  rs.UpdateConstantBuffer(rs.fogParams, kFogParamsSize, block);
}

void RecordFogPasses(RenderingSystem& rs) {
  // Light injection sees the point and spot lights (their blocks carry the counts) but neither
  // the directional lights nor the shadow map.
  ComputeParams* inject = NewFogPass(rs, 0, Handle(), rs.fogVolumes[0], kFogGroupsZ);
  inject->constantBuffers[0] = WholeBuffer(rs.fogParams);
  inject->constantBuffers[1] = WholeBuffer(rs.frameConstantBuffer);
  inject->constantBuffers[2] = WholeBuffer(rs.spotLightTransformBuffer);
  inject->constantBuffers[3] = WholeBuffer(rs.pointLightTransformBuffer);
  inject->constantBuffers[4] = WholeBuffer(rs.spotLightParamsBuffer);
  inject->constantBuffers[5] = WholeBuffer(rs.pointLightParamsBuffer);
  CommandBuffer::Add(rs.cmdBuf, kCommandCompute, inject);
  CommandBuffer::Add(rs.cmdBuf, kCommandCompute,
                     NewFogPass(rs, 1, rs.fogVolumes[0], rs.fogVolumes[1], kFogGroupsZ));
  // Scattering walks each column front to back: one group layer.
  CommandBuffer::Add(rs.cmdBuf, kCommandCompute, NewFogPass(rs, 2, rs.fogVolumes[1], rs.fogVolumes[2], 1));
}

void RecordPostProcess(RenderingSystem& rs) {
  // The lighting target holds the lit scene until the fog apply has read it, then the
  // tone-mapped picture that FXAA reads.
  DrawParams* fog = NewFullScreenDraw(rs, kMaterialPostProcessVolumetricFog, rs.renderTargets[4],
                                      rs.renderTargets[5]);
  fog->psConstantBuffers[0] = WholeBuffer(rs.fogParams);
  fog->psConstantBuffers[1] = WholeBuffer(rs.frameConstantBuffer);
  fog->psTextures[1] = rs.renderTargets[1];
  fog->psTextures[2] = rs.fogVolumes[2];
  fog->psSamplers[0] = rs.volumeSampler;
  CommandBuffer::Add(rs.cmdBuf, kCommandDraw, fog);

  DrawParams* tone = NewFullScreenDraw(rs, kMaterialPostProcessToneMapping, rs.renderTargets[5],
                                       rs.renderTargets[4]);
  CommandBuffer::Add(rs.cmdBuf, kCommandDraw, tone);

  DrawParams* fxaa = NewFullScreenDraw(rs, kMaterialPostProcessAntiAliasing, rs.renderTargets[4],
                                       TextureHandle(kDefaultTargetId));
  fxaa->psConstantBuffers[0] = WholeBuffer(rs.frameConstantBuffer);
  fxaa->psSamplers[0] = rs.volumeSampler;
  CommandBuffer::Add(rs.cmdBuf, kCommandDraw, fxaa);
}

}  // namespace orvo::frame
