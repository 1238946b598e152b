// Lighting of the G-buffer into the lighting target: light volumes (stencil marks, then point and
// spot lights, one instanced draw per kind), ambient and directional light, and the sky box.

#include "engine/ecs/CameraComponent.h"
#include "engine/rendering/frame/FrameRecording.h"
#include "engine/rendering/frame/FrameStages.h"

namespace orvo::frame {

namespace {

// One instanced draw of a light-volume mesh, one instance per light of its kind.
DrawParams* NewVolumeDraw(RenderingSystem& rs, const Model& volume, u32 pso, BufferHandle transforms,
                          u32 numLights) {
  DrawParams* params = NewModelDraw(rs, volume, rs.materialPSOs[pso]);
  params->instanceCount = numLights;
  params->vsConstantBuffers[0] = WholeBuffer(transforms);
  params->vsConstantBuffers[1] = WholeBuffer(rs.frameConstantBuffer);
  return params;
}

// Marks the stencil where the volume covers the opaque depth; no colour target.
void RecordVolumeMarks(RenderingSystem& rs, const Model& volume, BufferHandle transforms, u32 numLights) {
  DrawParams* p = NewVolumeDraw(rs, volume, kMaterialDeferredLightingOcclude, transforms, numLights);
  p->renderTargets[0] = TextureHandle();
  CommandBuffer::Add(rs.cmdBuf, kCommandDraw, p);
}

DrawParams* NewLightingDraw(RenderingSystem& rs, const Model& volume, u32 pso,
                            BufferHandle transforms, BufferHandle lights, u32 numLights) {
  DrawParams* p = NewVolumeDraw(rs, volume, pso, transforms, numLights);
  p->psConstantBuffers[0] = WholeBuffer(transforms);
  p->psConstantBuffers[1] = WholeBuffer(rs.frameConstantBuffer);
  p->psConstantBuffers[2] = WholeBuffer(lights);
  for (u32 t = 0; t < 3; ++t) p->psTextures[t] = rs.renderTargets[t];
  p->psSamplers[0] = rs.defaultSampler;
  p->renderTargets[0] = rs.renderTargets[4];
  return p;
}

}  // namespace

void RecordLightVolumes(RenderingSystem& rs, const FrameState& f) {
  // The stencil is cleared once per frame, so both kinds' marks stand for both lighting draws.
  if (f.numPointLights != 0) {
    RecordVolumeMarks(rs, *rs.builtinSphere, rs.pointLightTransformBuffer, f.numPointLights);
  }
  if (f.numSpotLights != 0) {
    RecordVolumeMarks(rs, *rs.builtinCone, rs.spotLightTransformBuffer, f.numSpotLights);
  }
  if (f.numPointLights != 0) {
    DrawParams* p = NewLightingDraw(rs, *rs.builtinSphere, kMaterialDeferredLightingPointLight,
                                    rs.pointLightTransformBuffer, rs.pointLightParamsBuffer,
                                    f.numPointLights);
    CommandBuffer::Add(rs.cmdBuf, kCommandDraw, p);
  }
  if (f.numSpotLights != 0) {
    DrawParams* p = NewLightingDraw(rs, *rs.builtinCone, kMaterialDeferredLightingSpotLight,
                                    rs.spotLightTransformBuffer, rs.spotLightParamsBuffer,
                                    f.numSpotLights);
    p->psConstantBuffers[3] = WholeBuffer(rs.shadowMatricesBuffer);
    p->psTextures[3] = rs.shadowMap;
    p->psSamplers[1] = rs.shadowSampler;
    CommandBuffer::Add(rs.cmdBuf, kCommandDraw, p);
  }
}

void RecordAmbientLight(RenderingSystem& rs, const FrameState& f) {
  DrawParams* p = NewModelDraw(rs, *rs.builtinQuad, rs.materialPSOs[kMaterialDeferredLightingAmbient]);
  // The directional lights reach the GPU through this draw alone.
  p->psConstantBuffers[0] = WholeBuffer(rs.ambDirLightParamsBuffer);
  p->psConstantBuffers[1] = WholeBuffer(rs.frameConstantBuffer);
  for (u32 t = 0; t < 4; ++t) p->psTextures[t] = rs.renderTargets[t];
  const CameraComponent& camera = *f.camera;
  if (camera.iblTexture0 && camera.iblTexture1) {
    p->psTextures[4] = camera.iblTexture0;
    p->psTextures[5] = camera.iblTexture1;
    p->psTextures[6] = rs.defaultTextures[5];
  }
  p->psSamplers[0] = rs.defaultSampler;
  p->psSamplers[1] = rs.lutSampler;
  p->renderTargets[0] = rs.renderTargets[4];
  CommandBuffer::Add(rs.cmdBuf, kCommandDraw, p);
}

void RecordSkyBox(RenderingSystem& rs, const FrameState& f) {
  if (!f.camera->skyboxTexture) return;
  DrawParams* p = NewModelDraw(rs, *rs.builtinCube, rs.materialPSOs[kMaterialSkybox]);
  p->vsConstantBuffers[0] = WholeBuffer(rs.frameConstantBuffer);
  p->psTextures[0] = f.camera->skyboxTexture;
  p->psSamplers[0] = rs.defaultSampler;
  p->renderTargets[0] = rs.renderTargets[4];
  CommandBuffer::Add(rs.cmdBuf, kCommandDraw, p);
}

}  // namespace orvo::frame
