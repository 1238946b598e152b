// Lights and shadow set-up: the active lights culled against the camera's view and written into
// the light blocks, with light-volume and shadow matrices.

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/ecs/Component.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/rendering/frame/FrameRecording.h"
#include "engine/rendering/frame/FrameStages.h"

namespace orvo::frame {

namespace {

// Walks the light pool, fills CPU-side blocks for directional, point and spot lights, and records
// their uploads to the constant buffers that the lighting, shadow and fog stages read.
// GatherLights allocates the blocks and picks an Add function by light type; that function writes
// at the index held in its FrameState counter, then raises the counter. SetUpCamera has to run
// first, since point and spot lights are tested against f.frustum. The counters are not reset
// here, so they must be zero on entry; later stages use them as instance and shadow pass counts.
constexpr u32 kAmbientColorOffset = 384;
constexpr u32 kDirectionalCountOffset = 396;
// The counts sit right behind the full light arrays: 1024 point entries of 32 bytes end at 32768,
// 1024 spot entries of 48 bytes at 49152. Changing a light cap or an entry size moves these
// offsets too.
constexpr u32 kPointCountOffset = 32768;
constexpr u32 kSpotCountOffset = 49152;
constexpr f32 kAmbientLevel = 0.1f;
// A perspective near plane must lie above zero. The far plane is the light's range, which
// therefore has to be greater than this.
constexpr f32 kShadowNear = 0.01f;

struct LightBlocks {
  u8* ambDir;
  u8* point;
  u8* spot;
  u8* pointTransforms;
  u8* spotTransforms;
  u8* shadowMatrices;
};

LightBlocks NewLightBlocks() {
  // The parameter blocks and shadow slots go up with bytes no light writes; the matrix arrays
  // only as far as they are filled.
  LightBlocks b;
  b.ambDir = static_cast<u8*>(ZeroedFrameBlock(kAmbDirLightParamsSize, 16, "nullptr != ambDirLightParams"));
  b.point = static_cast<u8*>(ZeroedFrameBlock(kPointLightParamsSize, 16, "nullptr != pointLightParams"));
  b.spot = static_cast<u8*>(ZeroedFrameBlock(kSpotLightParamsSize, 16, "nullptr != spotLightParams"));
  // Room for 1024 matrices of 64 bytes, 65536 in all, so the count checks in AddPoint and AddSpot
  // also keep the matrix writes in bounds.
  b.pointTransforms =
      static_cast<u8*>(FrameBlock(kLightTransformsSize, 16, "nullptr != pointLightTransform"));
  b.spotTransforms =
      static_cast<u8*>(FrameBlock(kLightTransformsSize, 16, "nullptr != spotLightTransform"));
  b.shadowMatrices = static_cast<u8*>(
      ZeroedFrameBlock(kShadowMatricesSize, 16, "nullptr != shadowMatrices"));
  return b;
}

void StoreFloat(u8* dst, f32 v) { std::memcpy(dst, &v, 4); }

// A scaled volume placed by the light's world transform: its rotation and translation, the
// world scale times `scale`.
Transform VolumeTransform(const Transform& world, const glm::vec3& scale) {
  Transform local;
  local.scale = scale;
  return local * world;
}

// View, projection and projection x view of a spot light looking along its direction.
void WriteShadowMatrices(u8* slot, const Transform& world, const glm::vec3& direction,
                         const LightComponent& light) {
  const glm::vec3 eye = world.TransformPoint(glm::vec3(0.0f));
  const glm::vec3 f = glm::normalize(direction);
  const glm::vec3 up = glm::normalize(world.TransformVector(glm::vec3(0.0f, 1.0f, 0.0f)));
  // Left-handed basis: up cross forward gives the side axis, and u is then rebuilt perpendicular
  // to both. An up vector parallel to the direction would give a zero cross product, which cannot
  // be normalized.
  const glm::vec3 side = glm::normalize(glm::cross(up, f));
  const glm::vec3 u = glm::cross(f, side);
  glm::mat4 view(1.0f);
  // glm indexes columns, so side, u and f become the rows of the rotation, and the last column
  // moves the eye to the origin.
  view[0] = glm::vec4(side.x, u.x, f.x, 0.0f);
  view[1] = glm::vec4(side.y, u.y, f.y, 0.0f);
  view[2] = glm::vec4(side.z, u.z, f.z, 0.0f);
  view[3] = glm::vec4(-glm::dot(side, eye), -glm::dot(u, eye), -glm::dot(f, eye), 1.0f);
  // The field of view is the full spotAngle, whereas AddSpot works with half of it.
  const glm::mat4 projection =
      glm::perspectiveLH_ZO(light.spotAngle * kDegreesToRadians, 1.0f, kShadowNear, light.range);
  // The three matrices take 192 of the slot's 256 bytes; the rest stays zero from the allocation.
  StoreTransposed(slot, view);
  StoreTransposed(slot + 64, projection);
  StoreTransposed(slot + 128, projection * view);
}

// There is no frustum test, because a directional light has no position that could be out of view.
// Once eight are stored, later ones in pool order are dropped.
void AddDirectional(const LightComponent& light, const glm::vec3& direction, LightBlocks& b,
                    FrameState& f) {
  if (f.numDirectionalLights >= kMaxDirectionalLights) return;
  u8* entry = b.ambDir + 48 * f.numDirectionalLights;
  StoreVec4(entry, direction.x, direction.y, direction.z, 0.0f);
  std::memcpy(entry + 16, &light.color[0], 16);
  StoreFloat(entry + 32, light.intensity);
  ++f.numDirectionalLights;
}

void AddPoint(const LightComponent& light, const Transform& world, LightBlocks& b, FrameState& f) {
  if (f.numPointLights >= kMaxPointLights) return;
  const Transform volume = VolumeTransform(world, glm::vec3(light.range));
  // Leaving before the counter moves keeps the entries dense, so entry i and matrix i belong to
  // the same light.
  if (!f.frustum.Intersects(volume.TransformPoint(glm::vec3(0.0f)), light.range)) return;
  u8* entry = b.point + 32 * f.numPointLights;
  std::memcpy(entry, &light.color[0], 16);
  StoreFloat(entry + 16, light.intensity);
  StoreFloat(entry + 20, light.range);
  StoreTransposed(b.pointTransforms + 64 * f.numPointLights, volume.ToMatrix());
  ++f.numPointLights;
}

void AddSpot(const LightComponent& light, const Transform& world, const glm::vec3& direction,
             LightBlocks& b, FrameState& f) {
  if (f.numSpotLights >= kMaxSpotLights) return;
  const f32 halfAngle = light.spotAngle * 0.5f * kDegreesToRadians;
  const f32 t = std::tan(halfAngle);
  // The cone's cross-section grows with the tangent of the half angle: a spotAngle of 90 and a
  // range of 10 give t = 1 and a scale of (10, 10, 10), while 60 gives about (5.77, 5.77, 10).
  const Transform volume = VolumeTransform(world, glm::vec3(light.range * t, light.range * t, light.range));
  Frustum cone;
  cone.origin = volume.TransformPoint(glm::vec3(0.0f));
  cone.orientation = world.rotation;
  cone.rightSlope = cone.topSlope = t;
  cone.leftSlope = cone.bottomSlope = -t;
  // A near distance of zero puts the cone's tip at the light itself.
  cone.nearDistance = 0.0f;
  cone.farDistance = light.range;
  if (!f.frustum.Intersects(cone)) return;

  u8* entry = b.spot + 48 * f.numSpotLights;
  StoreVec4(entry, direction.x, direction.y, direction.z, 0.0f);
  std::memcpy(entry + 16, &light.color[0], 16);
  StoreFloat(entry + 32, light.intensity);
  StoreFloat(entry + 36, light.range);
  StoreFloat(entry + 40, std::cos(halfAngle));
  // -1 marks a light without a shadow slot.
  i32 shadowSlot = -1;
  // The first shadow-casting spot lights in view take the shadow-map slices, in pool order.
  if (light.castShadow && f.numShadowSlots < kMaxShadowCastingLights) {
    // The slot number picks both the 256-byte matrix range and the slice that RecordShadowPasses
    // renders, so slot 2 starts at byte 512. Culled lights have already returned and use up no
    // slot.
    shadowSlot = static_cast<i32>(f.numShadowSlots++);
    WriteShadowMatrices(b.shadowMatrices + kShadowSlotSize * shadowSlot, world, direction, light);
  }
  std::memcpy(entry + 44, &shadowSlot, 4);
  StoreTransposed(b.spotTransforms + 64 * f.numSpotLights, volume.ToMatrix());
  ++f.numSpotLights;
}

}  // namespace

void GatherLights(RenderingSystem& rs, FrameState& f) {
  using Lights = Component<LightComponent>;
  const u32 lightsCount = Lights::numActive;
  ORVO_ASSERT(lightsCount <= kMaxEntities);
  LightBlocks b = NewLightBlocks();

  for (u32 i = 0; i < lightsCount; ++i) {
    const LightComponent& light = Lights::components[i];
    const TransformHandle t = light.entity.GetComponent<TransformComponent>();
    ORVO_ASSERT_MSG(static_cast<bool>(t), "t");
    const Transform world = t->worldTransform;
    // A light points along its local z axis.
    const glm::vec3 direction = world.TransformVector(glm::vec3(0.0f, 0.0f, 1.0f));
    switch (light.lightType) {
      case kLightTypeDirectional: AddDirectional(light, direction, b, f); break;
      case kLightTypePoint: AddPoint(light, world, b, f); break;
      case kLightTypeSpot: AddSpot(light, world, direction, b, f); break;
      default: break;
    }
  }

  // The directional count travels as a float in the ambient colour's w, at byte 384 + 12 = 396;
  // the point and spot counts are copied as integers.
  StoreVec4(b.ambDir + kAmbientColorOffset, kAmbientLevel, kAmbientLevel, kAmbientLevel,
            static_cast<f32>(f.numDirectionalLights));
  std::memcpy(b.point + kPointCountOffset, &f.numPointLights, 4);
  std::memcpy(b.spot + kSpotCountOffset, &f.numSpotLights, 4);

  // Both parameter blocks go up every frame, count 0 included: the fog reads them every frame
  // and would otherwise keep lighting with an earlier frame's (or level's) lights.
  rs.UpdateConstantBuffer(rs.ambDirLightParamsBuffer, kAmbDirLightParamsSize, b.ambDir);
  rs.UpdateConstantBuffer(rs.pointLightParamsBuffer, kPointLightParamsSize, b.point);
  rs.UpdateConstantBuffer(rs.spotLightParamsBuffer, kSpotLightParamsSize, b.spot);
  // Only the filled part goes up, so 5 lights send 320 bytes. With a count of zero the old
  // matrices can stay, because RecordLightVolumes then records no draw for that kind.
  if (f.numPointLights != 0) {
    rs.UpdateConstantBuffer(rs.pointLightTransformBuffer, f.numPointLights * 64, b.pointTransforms);
  }
  if (f.numSpotLights != 0) {
    rs.UpdateConstantBuffer(rs.spotLightTransformBuffer, f.numSpotLights * 64, b.spotTransforms);
  }
  if (f.numShadowSlots != 0) {
    rs.UpdateConstantBuffer(rs.shadowMatricesBuffer, f.numShadowSlots * kShadowSlotSize,
                            b.shadowMatrices);
  }
}

}  // namespace orvo::frame
