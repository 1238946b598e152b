#pragma once

// The stages of RenderingSystem::RenderFrame, in the order it calls them, and the state they
// hand on to each other. Each stage records its commands into the rendering system's cmdBuf;
// every block it uploads comes from the current per-frame allocator and is left untouched once
// its upload is recorded (the back end reads it at Submit).

#include <glm/glm.hpp>

#include "engine/core/Types.h"
#include "engine/ecs/Transform.h"
#include "engine/rendering/Frustum.h"
#include "engine/rendering/frame/ActiveObject.h"

namespace orvo {

class RenderingSystem;
struct CameraComponent;

constexpr u32 kFrameConstantsSize = 512;
constexpr u32 kMaxDirectionalLights = 8;
constexpr u32 kMaxPointLights = 1024;
constexpr u32 kMaxSpotLights = 1024;

// Byte sizes of the light and fog blocks.
constexpr u32 kAmbDirLightParamsSize = 400;
constexpr u32 kPointLightParamsSize = 32784;
constexpr u32 kSpotLightParamsSize = 49168;
constexpr u32 kLightTransformsSize = 65536;
constexpr u32 kShadowMatricesSize = 2048;
constexpr u32 kShadowSlotSize = 256;
constexpr u32 kFogParamsSize = 56;

// Fog volume dispatches (the shaders' thread groups cover 160 x 90 x 128 texels).
constexpr u32 kFogGroupsX = 10;
constexpr u32 kFogGroupsY = 10;
constexpr u32 kFogGroupsZ = 32;

struct FrameState {
  CameraComponent* camera = nullptr;
  Transform cameraWorld;
  glm::mat4 view = glm::mat4(1.0f);
  glm::mat4 projection = glm::mat4(1.0f);
  Frustum frustum;
  u32 width = 0;
  u32 height = 0;

  ActiveObject* objects = nullptr;
  u32 numObjects = 0;
  u32 numOpaque = 0;  // objects [0, numOpaque) are opaque, the rest transparent
  // World transform of each active renderable by pool position, copied while the list is built
  // (in pool order), so the slots are filled from one compact array.
  Transform* renderableWorlds = nullptr;

  u32 numDirectionalLights = 0;
  u32 numPointLights = 0;
  u32 numSpotLights = 0;
  u32 numShadowSlots = 0;
};

namespace frame {

// Frame set-up: false when there is no active camera.
bool SetUpCamera(RenderingSystem& rs, FrameState& f);
// The frame of a camera-less level: the back buffer cleared, the overlay's screen size uploaded.
void RecordFrameWithoutCamera(RenderingSystem& rs);
void UploadFrameConstants(RenderingSystem& rs, const FrameState& f);
void ClearLightingTarget(RenderingSystem& rs);
void UploadDirtyMaterials(RenderingSystem& rs);

// Object list.
void BuildObjectList(FrameState& f);
void SortObjects(FrameState& f);
void MarkInstancedRuns(FrameState& f);
// Gives each object its transform slot (its position in the list) and uploads the slots.
void UploadTransformSlots(RenderingSystem& rs, FrameState& f);

// Lights, shadows and fog parameters.
void GatherLights(RenderingSystem& rs, FrameState& f);
void UploadFogParams(RenderingSystem& rs, const FrameState& f);

// Animation step: 0, -1 or InitBoneMatricesBuffer's failure.
i32 AnimateEntities(RenderingSystem& rs);

// Deferred passes; the object passes fail with -1 for a skinned object without bones.
i32 RecordShadowPasses(RenderingSystem& rs, const FrameState& f);
i32 RecordGBufferPass(RenderingSystem& rs, const FrameState& f);
void RecordLightVolumes(RenderingSystem& rs, const FrameState& f);
void RecordAmbientLight(RenderingSystem& rs, const FrameState& f);
void RecordSkyBox(RenderingSystem& rs, const FrameState& f);
i32 RecordTransparentPass(RenderingSystem& rs, const FrameState& f);

// Volumetric fog and post-processing into the back buffer.
void RecordFogPasses(RenderingSystem& rs);
void RecordPostProcess(RenderingSystem& rs);

}  // namespace frame
}  // namespace orvo
