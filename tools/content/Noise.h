#pragma once

// Deterministic hash noise for generated textures: the same content on every build.

#include <cmath>
#include <cstdint>

namespace orvo::content {

// Uniform in [0, 1) from two integers and a seed.
inline float Hash2(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
               seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<float>(h >> 8) / 16777216.0f;
}

// Smooth value noise in [0, 1): the hash on the integer lattice, blended with a smoothstep.
inline float ValueNoise(float x, float y, uint32_t seed) {
  const float fx = std::floor(x), fy = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  const float tx = x - fx, ty = y - fy;
  const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
  const float a = Hash2(ix, iy, seed), b = Hash2(ix + 1, iy, seed);
  const float c = Hash2(ix, iy + 1, seed), d = Hash2(ix + 1, iy + 1, seed);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Two octaves of value noise, in [0, 1).
inline float FractalNoise(float x, float y, uint32_t seed) {
  return 0.65f * ValueNoise(x, y, seed) + 0.35f * ValueNoise(2.0f * x, 2.0f * y, seed + 1);
}

}  // namespace orvo::content
