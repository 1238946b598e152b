#include "tools/content/ArcherTextures.h"

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "tools/content/ArcherAtlas.h"
#include "tools/content/Noise.h"

namespace orvo::content {

namespace {

constexpr float kTwoPi = 6.28318530718f;

struct CellLook {
  glm::vec3 colour;  // sRGB, 0 to 1
  float variation;   // how far the albedo follows the height pattern
};

// Indexed by ArcherCell.
constexpr CellLook kLooks[kArcherCellCount] = {
    {{0.86f, 0.66f, 0.53f}, 0.05f},  // skin
    {{0.24f, 0.38f, 0.19f}, 0.25f},  // tunic
    {{0.45f, 0.29f, 0.16f}, 0.30f},  // leather
    {{0.30f, 0.26f, 0.22f}, 0.20f},  // trousers
    {{0.16f, 0.26f, 0.15f}, 0.25f},  // hood
    {{0.56f, 0.38f, 0.20f}, 0.35f},  // wood
    {{0.86f, 0.84f, 0.75f}, 0.05f},  // string
    {{0.10f, 0.09f, 0.10f}, 0.05f},  // metal (eyes)
    {{0.80f, 0.24f, 0.18f}, 0.15f},  // feather
    {{0.26f, 0.17f, 0.10f}, 0.30f},  // boots
};

// Height in [0, 1] of the surface pattern of `cell` at atlas texel (x, y) of a `size` image.
float Height(uint32_t cell, float x, float y, float size) {
  const float s = size / 512.0f;  // patterns keep their texel size across image sizes
  switch (cell) {
    case kCellTunic:
    case kCellHood:
    case kCellTrousers: {
      // Plain weave: warp and weft threads crossing every few texels.
      const float warp = 0.5f + 0.5f * std::sin(kTwoPi * x / (4.0f * s));
      const float weft = 0.5f + 0.5f * std::sin(kTwoPi * y / (4.0f * s));
      return 0.6f * std::max(warp, weft) + 0.4f * FractalNoise(x / (24.0f * s), y / (24.0f * s), cell);
    }
    case kCellLeather:
    case kCellBoots:
      return 0.7f * FractalNoise(x / (3.0f * s), y / (3.0f * s), cell) +
             0.3f * FractalNoise(x / (20.0f * s), y / (20.0f * s), cell + 7);
    case kCellWood: {
      // Grain runs along the stave (v), so it varies across u.
      const float wobble = 6.0f * FractalNoise(x / (40.0f * s), y / (90.0f * s), 11);
      return 0.5f + 0.5f * std::sin(kTwoPi * (x + wobble) / (5.0f * s));
    }
    case kCellFeather:
      return 0.5f + 0.5f * std::sin(kTwoPi * (x + 0.4f * y) / (3.0f * s));
    default:
      return 0.5f + 0.1f * FractalNoise(x / (8.0f * s), y / (8.0f * s), cell);
  }
}

uint32_t CellAt(uint32_t x, uint32_t y, uint32_t size) {
  const uint32_t cellSize = size / kArcherAtlasCells;
  const uint32_t cell = (y / cellSize) * kArcherAtlasCells + x / cellSize;
  return cell < kArcherCellCount ? cell : kArcherCellCount;
}

uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

RgbaImage BuildArcherAlbedo(uint32_t size) {
  RgbaImage image(size, size);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      const uint32_t cell = CellAt(x, y, size);
      uint8_t* t = image.At(x, y);
      t[3] = 255;
      if (cell == kArcherCellCount) continue;  // unused cells stay black
      const CellLook& look = kLooks[cell];
      const float h = Height(cell, static_cast<float>(x), static_cast<float>(y),
                             static_cast<float>(size));
      const float shade = 1.0f + look.variation * (h - 0.5f);
      for (int c = 0; c < 3; ++c) t[c] = ToByte(look.colour[c] * shade);
    }
  }
  return image;
}

RgbaImage BuildArcherNormalMap(uint32_t size) {
  constexpr float kStrength[kArcherCellCount + 1] = {0.5f, 2.0f, 2.5f, 1.5f, 2.0f, 1.5f,
                                                     0.0f, 0.0f, 1.0f, 2.5f, 0.0f};
  RgbaImage image(size, size);
  const float fs = static_cast<float>(size);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      const uint32_t cell = CellAt(x, y, size);
      glm::vec3 n(0.0f, 0.0f, 1.0f);
      if (cell != kArcherCellCount) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        const float dhdu = Height(cell, fx + 0.5f, fy, fs) - Height(cell, fx - 0.5f, fy, fs);
        const float dhdv = Height(cell, fx, fy + 0.5f, fs) - Height(cell, fx, fy - 0.5f, fs);
        n = glm::normalize(glm::vec3(-dhdu * kStrength[cell], -dhdv * kStrength[cell], 1.0f));
      }
      uint8_t* t = image.At(x, y);
      for (int c = 0; c < 3; ++c) t[c] = ToByte(0.5f + 0.5f * n[c]);
      t[3] = 255;
    }
  }
  return image;
}

}  // namespace orvo::content
