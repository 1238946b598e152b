#include "tools/content/NightSky.h"

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "tools/content/Noise.h"

namespace orvo::content {

namespace {

// sRGB-encoded colours, 0 to 1.
constexpr glm::vec3 kZenith(0.015f, 0.02f, 0.07f);
constexpr glm::vec3 kHorizon(0.09f, 0.12f, 0.22f);
constexpr glm::vec3 kGround(0.03f, 0.035f, 0.05f);
constexpr glm::vec3 kHaze(0.16f, 0.18f, 0.26f);
constexpr glm::vec3 kMoon(0.96f, 0.94f, 0.86f);

// Low in the +Z sky, a little to the right: the first view of the game's camera.
const glm::vec3 kMoonDirection = glm::normalize(glm::vec3(0.35f, 0.16f, 1.0f));
constexpr float kMoonRadius = 0.035f;  // radians
// Normal of the great circle along which the haze band runs.
const glm::vec3 kBandNormal = glm::normalize(glm::vec3(0.45f, 0.55f, -0.7f));

uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

glm::vec3 SkyColour(const glm::vec3& d, uint32_t face, uint32_t x, uint32_t y, uint32_t size) {
  const float e = d.y;
  glm::vec3 c = e >= 0.0f ? glm::mix(kHorizon, kZenith, std::pow(e, 0.45f))
                          : glm::mix(kHorizon, kGround, std::min(1.0f, -e * 6.0f));
  if (e < -0.02f) return c;

  // The haze band: thickest on its great circle, broken up by noise.
  const float across = glm::dot(d, kBandNormal);
  const float band = std::exp(-across * across / 0.018f);
  const float clouds = FractalNoise(4.0f * d.x + 9.0f * d.z, 4.0f * d.y + 3.0f * d.z, 31);
  c += kHaze * band * clouds * 0.6f;

  // Stars: a few texels per thousand, more inside the band; size-independent density.
  const float density = (0.0025f + 0.006f * band) * (256.0f * 256.0f) / (float(size) * size);
  const float h = Hash2(static_cast<int32_t>(face * size + x), static_cast<int32_t>(y), 5);
  if (h < density) {
    const float brightness = 0.35f + 0.65f * std::pow(Hash2(x, y, face + 17), 3.0f);
    const float warmth = Hash2(y, x, face + 23);
    c = glm::max(c, brightness * glm::vec3(0.9f + 0.1f * warmth, 0.92f, 1.0f - 0.15f * warmth));
  }

  // The moon with its glow.
  const float angle = std::acos(std::clamp(glm::dot(d, kMoonDirection), -1.0f, 1.0f));
  if (angle < kMoonRadius) {
    const float craters = 0.85f + 0.15f * FractalNoise(90.0f * d.x, 90.0f * d.y, 41);
    return kMoon * craters;
  }
  c += glm::vec3(0.25f, 0.26f, 0.3f) * std::exp(-(angle - kMoonRadius) * 14.0f);
  return c;
}

}  // namespace

glm::vec3 CubeFaceDirection(uint32_t face, uint32_t x, uint32_t y, uint32_t size) {
  const float u = 2.0f * (static_cast<float>(x) + 0.5f) / size - 1.0f;
  const float v = 2.0f * (static_cast<float>(y) + 0.5f) / size - 1.0f;
  glm::vec3 d;
  switch (face) {
    case 0: d = glm::vec3(1.0f, -v, -u); break;
    case 1: d = glm::vec3(-1.0f, -v, u); break;
    case 2: d = glm::vec3(u, 1.0f, v); break;
    case 3: d = glm::vec3(u, -1.0f, -v); break;
    case 4: d = glm::vec3(u, -v, 1.0f); break;
    default: d = glm::vec3(-u, -v, -1.0f); break;
  }
  return glm::normalize(d);
}

std::array<RgbaImage, 6> BuildNightSky(uint32_t size) {
  std::array<RgbaImage, 6> faces;
  for (uint32_t face = 0; face < 6; ++face) {
    faces[face] = RgbaImage(size, size);
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        const glm::vec3 c = SkyColour(CubeFaceDirection(face, x, y, size), face, x, y, size);
        uint8_t* t = faces[face].At(x, y);
        for (int i = 0; i < 3; ++i) t[i] = ToByte(c[i]);
        t[3] = 255;
      }
    }
  }
  return faces;
}

}  // namespace orvo::content
