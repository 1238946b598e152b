#pragma once

// Writes DDS images the engine's reader takes: 2-D textures and cube maps of 8-bit RGBA texels
// (DXGI R8G8B8A8_UNORM, extended DX10 header), each with one level or a full mip chain to 1x1.
// Colour maps (albedo, emission, sky) hold sRGB-encoded values in that UNORM format and the
// shaders decode them, so sRGB only changes how the mips are averaged, never the format.
//
// Texels are rows of `width` RGBA quadruples, top row first. Cube faces are given in Direct3D's
// order: +X, -X, +Y, -Y, +Z, -Z.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvo::content {

constexpr uint32_t kDxgiFormatRgba8Unorm = 28;

// Colour data (albedo, emission, sky) is sRGB-encoded and its mips are averaged in linear light;
// data maps (normals, metallic-gloss, occlusion) are linear and averaged as they stand.
enum class TexelEncoding { kLinear, kSrgb };

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes

  RgbaImage() = default;
  RgbaImage(uint32_t w, uint32_t h) : width(w), height(h), rgba(size_t{w} * h * 4, 0) {}
  uint8_t* At(uint32_t x, uint32_t y) { return rgba.data() + (size_t{y} * width + x) * 4; }
  const uint8_t* At(uint32_t x, uint32_t y) const {
    return rgba.data() + (size_t{y} * width + x) * 4;
  }
};

// The layout a DDS header describes; the writer's callers append the surfaces themselves only
// for formats other than RGBA8 (the BRDF table).
struct DdsLayout {
  uint32_t dxgiFormat = kDxgiFormatRgba8Unorm;
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t mipLevels = 1;
  bool cubeMap = false;
  uint32_t bitsPerPixel = 32;  // for the pitch field of uncompressed formats
};

// Magic, header and DX10 header of an image of that layout (surfaces follow).
std::vector<uint8_t> EncodeDdsHeader(const DdsLayout& layout);

// `base` and its box-filtered halvings down to 1x1 (odd sizes round down, the last texel row or
// column is folded into its neighbour). sRGB images are averaged in linear light; alpha is
// always averaged linearly.
std::vector<RgbaImage> BuildMipChain(const RgbaImage& base, TexelEncoding encoding);

// A 2-D texture from its mip levels (level 0 first, each the halving of the one before). Empty on
// an inconsistent chain (no level, wrong sizes, wrong byte counts).
std::vector<uint8_t> EncodeDds2D(const std::vector<RgbaImage>& mips, TexelEncoding encoding);

// A cube map from six faces, each with the same mip chain (square levels). Empty on an
// inconsistent set of faces.
std::vector<uint8_t> EncodeDdsCube(const std::array<std::vector<RgbaImage>, 6>& faces,
                                   TexelEncoding encoding);

// Shorthands: one image (with a full mip chain when `mips`) and six faces.
std::vector<uint8_t> EncodeTexture2D(const RgbaImage& image, TexelEncoding encoding,
                                     bool mips = true);
std::vector<uint8_t> EncodeCubeMap(const std::array<RgbaImage, 6>& faces, TexelEncoding encoding,
                                   bool mips = true);

}  // namespace orvo::content
