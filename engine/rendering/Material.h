#pragma once

#include <glm/vec4.hpp>

#include "engine/renderer/ResourceHandles.h"

namespace orvo {

// Each type names one pipeline state and indexes materialPSOs and the shader slots; 0 is none.
// A run of equal plain opaque or transparent objects is drawn with the instanced type one below.
enum MaterialType : u32 {
  kMaterialNone = 0,
  kMaterialSkybox = 1,
  kMaterialShadowInstanced = 2,
  kMaterialShadow = 3,
  kMaterialShadowSkinned = 4,
  kMaterialDeferredGeometryOpaqueInstanced = 5,
  kMaterialDeferredGeometryOpaque = 6,
  kMaterialDeferredGeometryOpaqueSkinned = 7,
  kMaterialDeferredLightingOcclude = 8,
  kMaterialDeferredLightingPointLight = 9,
  kMaterialDeferredLightingSpotLight = 10,
  kMaterialDeferredLightingAmbient = 11,
  kMaterialDeferredTransparentInstanced = 12,
  kMaterialDeferredTransparent = 13,
  kMaterialDeferredTransparentSkinned = 14,
  kMaterialPostProcessToneMapping = 15,
  kMaterialPostProcessExtractBright = 16,
  kMaterialPostProcessBlur = 17,
  kMaterialPostProcessVolumetricFog = 18,
  kMaterialPostProcessAntiAliasing = 19,
  kMaterialOverlay = 20,
  kMaterialFontRendering = 21,
  kMaxMaterialTypes = 22,
};

enum MaterialTextureSlot : u32 {
  kMaterialTextureAlbedo = 0,
  kMaterialTextureNormal = 1,
  kMaterialTextureMetallicGloss = 2,
  kMaterialTextureOcclusion = 3,
  kMaterialTextureEmission = 4,
  kMaxMaterialTextures = 5,
};

// Bytes of the parameter block: tint at 0, emission at 16, texture scale and offset at 32.
constexpr u32 kMaterialParamsSize = 48;

// One slot of the material table. Invalid texture slots draw with the default textures. Whoever
// changes the colours or the scale and offset sets isDirty; the frame recorder then uploads the
// parameter block and clears it.
struct Material {
  MaterialType materialType = kMaterialNone;
  MaterialHandle handle;
  TextureHandle textures[kMaxMaterialTextures];
  BufferHandle materialParamsBuffer;
  glm::vec4 tintColor = glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
  glm::vec4 emissionColor = glm::vec4(0.0f, 0.0f, 0.0f, 0.0f);
  glm::vec4 textureScaleOffset = glm::vec4(1.0f, 1.0f, 0.0f, 0.0f);  // scale x, y, offset x, y
  bool isDirty = true;
};

// Fog volume texture size.
constexpr u32 kFogVolumeWidth = 160;
constexpr u32 kFogVolumeHeight = 90;
constexpr u32 kFogVolumeDepth = 128;

}  // namespace orvo
