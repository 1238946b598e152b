// Frame set-up: camera and projection, the frame constants, the first clear and the material
// parameter uploads.

#include <cmath>

#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/Component.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/renderer/Renderer.h"
#include "engine/rendering/frame/FrameRecording.h"
#include "engine/rendering/frame/FrameStages.h"

namespace orvo::frame {

namespace {

// Offsets in the frame constant block.
constexpr u32 kFrameView = 0;
constexpr u32 kFrameProjection = 64;
constexpr u32 kFrameInverseView = 128;
constexpr u32 kFrameInverseProjection = 192;
constexpr u32 kFrameCameraPosition = 256;
constexpr u32 kFrameScreenSize = 272;
constexpr u32 kFrameFarRays = 288;  // top left, top right, bottom left, bottom right
constexpr u32 kFrameCamera = 352;

u8* NewFrameBlock() {
  return static_cast<u8*>(ZeroedFrameBlock(kFrameConstantsSize, 16, "nullptr != data"));
}

}  // namespace

bool SetUpCamera(RenderingSystem& rs, FrameState& f) {
  if (Component<CameraComponent>::numActive == 0) return false;
  // Only the camera at pool position 0 is used.
  CameraComponent& camera = Component<CameraComponent>::components[0];
  f.camera = &camera;

  rs.renderer->GetFrameBufferSize(&f.width, &f.height);
  camera.aspect = f.height == 0 ? 1.0f : static_cast<f32>(f.width) / static_cast<f32>(f.height);
  camera.CalcViewMatrix(f.view);
  f.projection = camera.CalcProjectionMatrix();
  f.cameraWorld = camera.entity.GetComponent<TransformComponent>()->worldTransform;

  // The culling frustum follows the camera's world transform; a z scale stretches its depth range
  // (but not the projection).
  const f32 t = std::tan(camera.fov * kDegreesToRadians * 0.5f);
  f.frustum.rightSlope = t * camera.aspect;
  f.frustum.leftSlope = -t * camera.aspect;
  f.frustum.topSlope = t;
  f.frustum.bottomSlope = -t;
  f.frustum.origin = f.cameraWorld.TransformPoint(glm::vec3(0.0f));
  f.frustum.orientation = f.cameraWorld.rotation;
  f.frustum.nearDistance = camera.zNear * f.cameraWorld.scale.z;
  f.frustum.farDistance = camera.zFar * f.cameraWorld.scale.z;
  return true;
}

void RecordFrameWithoutCamera(RenderingSystem& rs) {
  // Present would otherwise show whatever the back buffer last held.
  ClearParams* clear = NewClearParams();
  ORVO_ASSERT(nullptr != clear);
  StoreVec4(clear->clearColor, 0.0f, 0.0f, 0.0f, 1.0f);
  clear->depthRenderTarget = TextureHandle();
  CommandBuffer::Add(rs.cmdBuf, kCommandClearRenderTargets, clear);

  // The overlay places its vertices by the screen size of the frame block.
  u32 width = 0, height = 0;
  rs.renderer->GetFrameBufferSize(&width, &height);
  u8* block = NewFrameBlock();
  StoreVec4(block + kFrameScreenSize, static_cast<f32>(width), static_cast<f32>(height), 0.0f, 0.0f);
  rs.UpdateConstantBuffer(rs.frameConstantBuffer, kFrameConstantsSize, block);
}

void UploadFrameConstants(RenderingSystem& rs, const FrameState& f) {
  const CameraComponent& camera = *f.camera;
  u8* block = NewFrameBlock();
  StoreTransposed(block + kFrameView, f.view);
  StoreTransposed(block + kFrameProjection, f.projection);
  StoreTransposed(block + kFrameInverseView, glm::inverse(f.view));
  StoreTransposed(block + kFrameInverseProjection, glm::inverse(f.projection));
  const glm::vec3 eye = f.cameraWorld.TransformPoint(glm::vec3(0.0f));
  StoreVec4(block + kFrameCameraPosition, eye.x, eye.y, eye.z, 1.0f);
  StoreVec4(block + kFrameScreenSize, static_cast<f32>(f.width), static_cast<f32>(f.height), 0.0f,
            0.0f);

  // Rays from the camera to the far plane's corners, in world space without the translation.
  const f32 h = std::tan(camera.fov * kDegreesToRadians * 0.5f) * camera.zFar;
  const f32 w = h * camera.aspect;
  const glm::vec3 corners[4] = {{-w, h, camera.zFar}, {w, h, camera.zFar}, {-w, -h, camera.zFar},
                                {w, -h, camera.zFar}};
  for (u32 i = 0; i < 4; ++i) {
    const glm::vec3 ray = f.cameraWorld.TransformVector(corners[i]);
    StoreVec4(block + kFrameFarRays + 16 * i, ray.x, ray.y, ray.z, 0.0f);
  }
  StoreVec4(block + kFrameCamera, camera.fov, camera.aspect, camera.zNear, camera.zFar);
  rs.UpdateConstantBuffer(rs.frameConstantBuffer, kFrameConstantsSize, block);
}

void ClearLightingTarget(RenderingSystem& rs) {
  // The frame's only clear of the default depth-stencil buffer; the back buffer is not cleared
  // because the last pass writes all of it.
  ClearParams* clear = NewClearParams();
  ORVO_ASSERT(nullptr != clear);
  clear->renderTargets[0] = rs.renderTargets[4];
  StoreVec4(clear->clearColor, 0.0f, 0.0f, 0.0f, 1.0f);
  CommandBuffer::Add(rs.cmdBuf, kCommandClearRenderTargets, clear);
}

void UploadDirtyMaterials(RenderingSystem& rs) {
  for (u32 i = 0; i < kMaxMaterials; ++i) {
    Material& m = rs.materials[i];
    if (!rs.materialHandles.IsInUse(i) || !m.isDirty) continue;
    ORVO_ASSERT_MSG(static_cast<bool>(m.materialParamsBuffer), "materials[i].materialParamsBuffer");
    u8* block = static_cast<u8*>(ZeroedFrameBlock(kMaterialParamsSize, 16, "nullptr != data"));
    std::memcpy(block + 0, &m.tintColor[0], 16);
    std::memcpy(block + 16, &m.emissionColor[0], 16);
    std::memcpy(block + 32, &m.textureScaleOffset[0], 16);
    rs.UpdateConstantBuffer(m.materialParamsBuffer, kMaterialParamsSize, block);
    m.isDirty = false;
  }
}

}  // namespace orvo::frame
