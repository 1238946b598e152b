#pragma once

// The archer's two material textures over its atlas (ArcherAtlas.h): the albedo, sRGB-encoded,
// and a tangent-space normal map (x along increasing u, y along increasing v, z out of the
// surface), embossed from a height pattern per surface kind: cloth weave, leather grain, wood
// grain.

#include "tools/content/DdsWriter.h"

namespace orvo::content {

constexpr uint32_t kArcherTextureSize = 512;

RgbaImage BuildArcherAlbedo(uint32_t size = kArcherTextureSize);
RgbaImage BuildArcherNormalMap(uint32_t size = kArcherTextureSize);

}  // namespace orvo::content
