/*
 * Computes the level's texture maps from formulas and returns them as named, encoded bytes.
 * Pattern functions over (u, v) feed the functions of a Surface, and AddSurface turns each Surface
 * into albedo, normal, metal-gloss and occlusion maps; the lamp, sign and glass maps are built
 * directly. Fill samples a function into an image, and ColourMap, DataMap and NormalMap add the
 * encoding each kind of map needs. The noise seeds are constants, so a rebuild gives the same
 * maps.
 */
#include "tools/content/LevelTextures.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <glm/glm.hpp>

#include "tools/content/DdsWriter.h"

namespace orvo::content {

namespace {

// ---------------------------------------------------------------------------------------------
// Patterns

float Hash(int x, int y, int seed) {
  // Unsigned arithmetic lets the products wrap, also for negative inputs. Only the low 24 bits are
  // kept, which a float holds exactly, so the division gives 0 to 1 inclusive.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2147483647u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xffffff) / 16777215.0f;
}

// Smooth value noise in [0, 1] with a period of `cells` cells over the unit square, so the maps
// tile seamlessly.
float Noise(float u, float v, int cells, int seed) {
  const float x = u * cells, y = v * cells;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  // The double modulo also brings negative cells into range: with 16 cells, -1 becomes 15 and 16
  // becomes 0, so opposite edges share their corner values. NormalMap relies on this when it
  // samples just outside the unit square.
  auto at = [&](int i, int j) { return Hash((i % cells + cells) % cells, (j % cells + cells) % cells, seed); };
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return top + (bottom - top) * sy;
}

float Fbm(float u, float v, int cells, int seed) {
  // The weights add up to 1, which keeps the sum in [0, 1], and doubling the cells keeps a whole
  // number per repeat, so the sum still tiles.
  return 0.5f * Noise(u, v, cells, seed) + 0.3f * Noise(u, v, cells * 2, seed + 1) +
         0.2f * Noise(u, v, cells * 4, seed + 2);
}

// Distance from (u, v) to the nearest line of a grid of `n` x `m` cells, in cell widths of u.
float GridDistance(float u, float v, int n, int m) {
  const float fu = u * n - std::floor(u * n), fv = v * m - std::floor(v * m);
  // The v distance is a share of a cell 1/m high; times n / m it becomes a share of the 1/n cell
  // width. With 4 x 8 cells, half a row is 0.5 * 4 / 8 = 0.25, so lines are equally thick both
  // ways.
  return std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv) * n / m);
}

float Smooth(float edge0, float edge1, float x) {
  // The edges may run downwards: Smooth(0.3, 0.2, x) is 1 up to 0.2 and 0 from 0.3. They must
  // differ, or this divides by zero.
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// A surface described by its height (for the normal map) and its other channels, all over
// (u, v) in [0, 1).
struct Surface {
  // NormalMap also calls this half a texel outside the unit square, so it has to repeat with
  // period 1.
  std::function<float(float, float)> height;         // in texels of a 256-texel map
  std::function<glm::vec3(float, float)> albedo;     // linear
  std::function<float(float, float)> metallic;
  std::function<float(float, float)> gloss;
  std::function<float(float, float)> occlusion;
};

// ---------------------------------------------------------------------------------------------
// Encoding

uint8_t Byte(float unit) {
  // Rounds to nearest: 0.5 gives 127.5 and so 128, the byte for a normal component of 0.
  return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f));
}

float LinearToSrgb(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

RgbaImage Fill(uint32_t size, const std::function<glm::vec4(float, float)>& texel) {
  RgbaImage image(size, size);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      // Sampling at texel centres keeps u and v strictly between 0 and 1: for size 64 they run
      // from 0.0078 to 0.9922.
      const glm::vec4 c = texel((x + 0.5f) / size, (y + 0.5f) / size);
      uint8_t* t = image.At(x, y);
      for (int i = 0; i < 4; ++i) t[i] = Byte(c[i]);
    }
  }
  return image;
}

// Colour maps are stored sRGB-encoded; the shaders decode them.
std::vector<uint8_t> ColourMap(uint32_t size, const std::function<glm::vec4(float, float)>& linear) {
  const RgbaImage image = Fill(size, [&](float u, float v) {
    const glm::vec4 c = linear(u, v);
    // Alpha is not a colour, so it skips the sRGB curve.
    return glm::vec4(LinearToSrgb(c.r), LinearToSrgb(c.g), LinearToSrgb(c.b), c.a);
  });
  return EncodeTexture2D(image, TexelEncoding::kSrgb);
}

std::vector<uint8_t> DataMap(uint32_t size, const std::function<glm::vec4(float, float)>& value) {
  return EncodeTexture2D(Fill(size, value), TexelEncoding::kLinear);
}

// Tangent-space normals from the height's slopes (+x along u, +y along v), renormalised in every
// mip level so that averaged levels stay unit length.
std::vector<uint8_t> NormalMap(uint32_t size, const std::function<float(float, float)>& height) {
  const float step = 1.0f / size;
  const float scale = size / 256.0f;  // heights are given in texels of a 256-texel map
  const RgbaImage base = Fill(size, [&](float u, float v) {
    // A difference across two texels, halved to a slope per texel. On a 128-texel map `scale` is
    // 0.5, so a height difference of 4 gives 4 * 0.5 * 0.5 = 1, a 45 degree tilt.
    const float dx = (height(u + step, v) - height(u - step, v)) * 0.5f * scale;
    const float dy = (height(u, v + step) - height(u, v - step)) * 0.5f * scale;
    const glm::vec3 n = glm::normalize(glm::vec3(-dx, -dy, 1.0f));
    return glm::vec4(n * 0.5f + 0.5f, 1.0f);
  });
  std::vector<RgbaImage> chain = BuildMipChain(base, TexelEncoding::kLinear);
  for (RgbaImage& level : chain) {
    for (size_t i = 0; i < level.rgba.size(); i += 4) {
      glm::vec3 n(level.rgba[i] / 127.5f - 1, level.rgba[i + 1] / 127.5f - 1,
                  level.rgba[i + 2] / 127.5f - 1);
      // The fallback to straight up avoids normalising a zero vector.
      n = glm::length(n) > 0.0f ? glm::normalize(n) : glm::vec3(0, 0, 1);
      for (int c = 0; c < 3; ++c) level.rgba[i + c] = Byte(n[c] * 0.5f + 0.5f);
    }
  }
  return EncodeDds2D(chain, TexelEncoding::kLinear);
}

void AddSurface(std::vector<LevelTexture>& out, const std::string& name, uint32_t size,
                const Surface& s) {
  // The prefix and the suffixes below have to match the map names in the material table of
  // LevelContent.cpp.
  const std::string prefix = "textures/level/" + name;
  out.push_back({prefix + "_albedo", ColourMap(size, [&](float u, float v) {
                   return glm::vec4(s.albedo(u, v), 1.0f);
                 })});
  out.push_back({prefix + "_normal", NormalMap(size, s.height)});
  out.push_back({prefix + "_metalgloss", DataMap(size, [&](float u, float v) {
                   return glm::vec4(s.metallic(u, v), 0.0f, 0.0f, s.gloss(u, v));
                 })});
  out.push_back({prefix + "_occlusion", DataMap(size, [&](float u, float v) {
                   const float o = s.occlusion(u, v);
                   return glm::vec4(o, o, o, 1.0f);
                 })});
}

// ---------------------------------------------------------------------------------------------
// The surfaces

// Stone tiles, 4 x 4 per repeat, with grout between them.
Surface Tiles() {
  Surface s;
  // 0 in the grout and 1 on the tile. In a 256-texel map a tile is 64 wide, so the ramp runs from
  // 1.3 to 3.2 texels off the line. The Surface's functions capture this by value because they
  // outlive the call.
  auto grout = [](float u, float v) { return Smooth(0.02f, 0.05f, GridDistance(u, v, 4, 4)); };
  s.height = [=](float u, float v) { return 3.0f * grout(u, v) + 0.6f * Fbm(u, v, 16, 3); };
  s.albedo = [=](float u, float v) {
    const float tile = Hash(static_cast<int>(u * 4), static_cast<int>(v * 4), 7);
    const glm::vec3 stone = glm::mix(glm::vec3(0.30f, 0.28f, 0.25f), glm::vec3(0.45f, 0.42f, 0.38f), tile);
    const glm::vec3 c = stone * (0.8f + 0.4f * Fbm(u, v, 8, 11));
    return glm::mix(glm::vec3(0.08f, 0.08f, 0.08f), c, grout(u, v));
  };
  s.metallic = [](float, float) { return 0.0f; };
  s.gloss = [=](float u, float v) { return 0.15f + 0.4f * grout(u, v) * Fbm(u, v, 8, 5); };
  s.occlusion = [=](float u, float v) { return 0.55f + 0.45f * grout(u, v); };
  return s;
}

// Brushed steel panels with seams and rivets.
Surface Metal() {
  Surface s;
  auto seam = [](float u, float v) { return Smooth(0.01f, 0.03f, GridDistance(u, v, 2, 2)); };
  auto rivet = [](float u, float v) {
    const float fu = u * 8 - std::floor(u * 8) - 0.5f, fv = v * 8 - std::floor(v * 8) - 0.5f;
    const bool edge = GridDistance(u, v, 2, 2) < 0.08f;
    return edge ? std::max(0.0f, 1.0f - std::sqrt(fu * fu + fv * fv) * 6.0f) : 0.0f;
  };
  s.height = [=](float u, float v) { return 2.0f * seam(u, v) + 2.5f * rivet(u, v); };
  s.albedo = [=](float u, float v) {
    // Scaling u by 0.05 leaves 3.2 of the 64 cells across u but all 64 along v, which stretches
    // the noise into streaks along u.
    const float brushed = 0.85f + 0.15f * Noise(u * 0.05f, v, 64, 21);
    return glm::vec3(0.56f, 0.57f, 0.58f) * brushed * (0.4f + 0.6f * seam(u, v));
  };
  s.metallic = [=](float u, float v) { return seam(u, v); };
  s.gloss = [=](float u, float v) { return 0.35f + 0.45f * seam(u, v) * Noise(u * 0.05f, v, 64, 23); };
  s.occlusion = [=](float u, float v) { return 0.6f + 0.4f * seam(u, v); };
  return s;
}

// Courses of sandstone blocks, offset every other row.
Surface Stone() {
  Surface s;
  auto mortar = [](float u, float v) {
    const float row = std::floor(v * 8);
    // Odd rows shift by 0.125, half of a block's 1/4 width. Row -1 has a remainder of -1, which
    // also counts as odd and so matches row 7 when sampling wraps.
    const float shifted = u + (static_cast<int>(row) % 2 ? 0.125f : 0.0f);
    return Smooth(0.015f, 0.04f, GridDistance(shifted - std::floor(shifted), v, 4, 8));
  };
  s.height = [=](float u, float v) { return 2.5f * mortar(u, v) + 1.2f * Fbm(u, v, 16, 31); };
  s.albedo = [=](float u, float v) {
    const glm::vec3 c = glm::vec3(0.55f, 0.45f, 0.32f) * (0.75f + 0.5f * Fbm(u, v, 8, 33));
    return glm::mix(glm::vec3(0.2f, 0.18f, 0.15f), c, mortar(u, v));
  };
  s.metallic = [](float, float) { return 0.0f; };
  s.gloss = [](float u, float v) { return 0.1f + 0.2f * Fbm(u, v, 8, 35); };
  s.occlusion = [=](float u, float v) { return 0.5f + 0.5f * mortar(u, v); };
  return s;
}

// A lamp's glass cover: bright bands that glow.
float LampBands(float u, float v) { return 0.5f + 0.5f * std::cos(v * 6.2831853f * 6.0f); }

}  // namespace

// Names leave out the ".texture" extension, and res.json lists them in this order.
std::vector<LevelTexture> BuildLevelTextures() {
  std::vector<LevelTexture> out;
  AddSurface(out, "tiles", 256, Tiles());
  AddSurface(out, "metal", 128, Metal());
  AddSurface(out, "stone", 128, Stone());

  // The lamp carries all five maps: its cover, a flat normal, a little gloss, full occlusion
  // and the glowing bands.
  out.push_back({"textures/level/lamp_albedo", ColourMap(64, [](float u, float v) {
                   return glm::vec4(glm::vec3(0.8f, 0.75f, 0.6f) * (0.6f + 0.4f * LampBands(u, v)), 1.0f);
                 })});
  out.push_back({"textures/level/lamp_normal", NormalMap(64, [](float u, float v) {
                   return 1.5f * LampBands(u, v);
                 })});
  out.push_back({"textures/level/lamp_metalgloss", DataMap(64, [](float, float) {
                   return glm::vec4(0.0f, 0.0f, 0.0f, 0.8f);
                 })});
  out.push_back({"textures/level/lamp_occlusion", DataMap(64, [](float, float) {
                   return glm::vec4(1.0f);
                 })});
  out.push_back({"textures/level/lamp_emission", ColourMap(64, [](float u, float v) {
                   return glm::vec4(glm::vec3(1.0f, 0.7f, 0.35f) * LampBands(u, v), 1.0f);
                 })});

  // A sign panel: dark with glowing stripes.
  out.push_back({"textures/level/sign_emission", ColourMap(128, [](float u, float v) {
                   // u * 4 + v changes by a whole number from edge to edge, so the slanted stripes
                   // tile. The glow is full within 0.2 of a stripe's middle and gone beyond 0.3.
                   const float stripe = Smooth(0.3f, 0.2f, std::fabs(std::fmod(u * 4 + v, 1.0f) - 0.5f));
                   return glm::vec4(glm::vec3(0.1f, 0.8f, 1.0f) * stripe, 1.0f);
                 })});

  // Glass: pale blue, mostly clear, with an opaque frame; alpha is coverage.
  out.push_back({"textures/level/glass_albedo", ColourMap(128, [](float u, float v) {
                   // With a single cell the grid lines are the map's border: `frame` is 1 within
                   // 0.03 of it and 0 beyond 0.05, so alpha falls from 0.95 to 0.25.
                   const float frame = 1.0f - Smooth(0.03f, 0.05f, GridDistance(u, v, 1, 1));
                   const glm::vec3 tint = glm::mix(glm::vec3(0.6f, 0.8f, 0.9f), glm::vec3(0.2f), frame);
                   return glm::vec4(tint, 0.25f + 0.7f * frame);
                 })});
  return out;
}

}  // namespace orvo::content
