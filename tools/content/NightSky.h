#pragma once

// The level's sky box: a night sky as a cube map, its six faces in Direct3D's order (+X, -X, +Y,
// -Y, +Z, -Z), sRGB-encoded. Every texel is painted from its direction, so the faces meet
// without seams: a gradient from a dark zenith to a lighter horizon, a faint band of haze across
// the sky, stars, and a moon low in the +Z sky where the game's camera first looks.

#include <array>

#include <glm/vec3.hpp>

#include "tools/content/DdsWriter.h"

namespace orvo::content {

constexpr uint32_t kNightSkyFaceSize = 256;

// Unit direction through the centre of texel (x, y) of a cube face.
glm::vec3 CubeFaceDirection(uint32_t face, uint32_t x, uint32_t y, uint32_t size);

std::array<RgbaImage, 6> BuildNightSky(uint32_t size = kNightSkyFaceSize);

}  // namespace orvo::content
