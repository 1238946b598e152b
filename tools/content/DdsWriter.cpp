/*
 * Turns RGBA images into DDS files held in memory. An image goes through BuildMipChain when mips
 * are wanted, then ValidChain checks the levels, EncodeDdsHeader describes them and AppendChain
 * copies their texels behind the header. The texel encoding matters only while halving; the bytes
 * of level 0 are stored as given. Inconsistent input gives an empty vector, so callers must check
 * for that before writing a file.
 */
#include "tools/content/DdsWriter.h"

#include <cmath>
#include <cstring>

namespace orvo::content {

namespace {

constexpr uint32_t kFlagsTexture = 0x1 | 0x2 | 0x4 | 0x1000;  // caps, height, width, pixel format
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeAllFaces = 0x200 | 0xfc00;
constexpr uint32_t kDx10Texture2D = 3;
constexpr uint32_t kDx10MiscCube = 0x4;

void Put32(std::vector<uint8_t>& out, size_t offset, uint32_t v) {
  std::memcpy(out.data() + offset, &v, 4);
}

// Stops at 1, so the short side of an oblong image waits for the long one: 8x2, 4x1, 2x1, 1x1.
uint32_t Half(uint32_t size) { return size > 1 ? size / 2 : 1; }

float SrgbToLinear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float LinearToSrgb(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

uint8_t ToByte(float unit) {
  const float v = unit < 0.0f ? 0.0f : unit > 1.0f ? 1.0f : unit;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// Averages blocks of texels. sRGB colours are decoded before summing and encoded again afterwards,
// because averaging the encoded values would darken the smaller levels.
RgbaImage Downsample(const RgbaImage& src, TexelEncoding encoding) {
  RgbaImage dst(Half(src.width), Half(src.height));
  for (uint32_t y = 0; y < dst.height; ++y) {
    for (uint32_t x = 0; x < dst.width; ++x) {
      // The source texels this one covers: two per axis, three where an odd size leaves a
      // texel at the end that would otherwise be dropped.
      const uint32_t x0 = x * 2, y0 = y * 2;
      // A width of 5 halves to 2: texel 0 covers columns 0 and 1, texel 1 covers 2 to 4. A width
      // of 1 stays 1 and covers its single column, so no read goes past the source.
      const uint32_t x1 = (x + 1 == dst.width) ? src.width : x0 + 2;
      const uint32_t y1 = (y + 1 == dst.height) ? src.height : y0 + 2;
      float sum[4] = {0, 0, 0, 0};
      for (uint32_t sy = y0; sy < y1; ++sy) {
        for (uint32_t sx = x0; sx < x1; ++sx) {
          const uint8_t* t = src.At(sx, sy);
          for (int c = 0; c < 4; ++c) {
            const float v = t[c] / 255.0f;
            sum[c] += (c < 3 && encoding == TexelEncoding::kSrgb) ? SrgbToLinear(v) : v;
          }
        }
      }
      // Blocks at the end of an odd axis are larger, so the divisor is the real count: 4 as a
      // rule, 6 or 9 with odd sizes, fewer when an axis is down to 1.
      const float n = static_cast<float>((x1 - x0) * (y1 - y0));
      uint8_t* d = dst.At(x, y);
      for (int c = 0; c < 4; ++c) {
        const float mean = sum[c] / n;
        d[c] = ToByte((c < 3 && encoding == TexelEncoding::kSrgb) ? LinearToSrgb(mean) : mean);
      }
    }
  }
  return dst;
}

// Whether `mips` is a chain from a non-empty level 0, each level the halving of the one before.
bool ValidChain(const std::vector<RgbaImage>& mips) {
  if (mips.empty() || mips[0].width == 0 || mips[0].height == 0) return false;
  // 15 levels are the full chain of a 16384 texel side.
  if (mips.size() > 15) return false;
  uint32_t w = mips[0].width, h = mips[0].height;
  for (const RgbaImage& level : mips) {
    // The byte count is checked as well because AppendChain copies whole buffers, and a wrong
    // length would shift every level after it.
    if (level.width != w || level.height != h || level.rgba.size() != size_t{w} * h * 4)
      return false;
    // Half(1) is 1, so repeated 1x1 levels would pass the size test forever. A chain may end
    // before 1x1, which lets a single level through.
    if (&level != &mips.back() && w == 1 && h == 1) return false;  // levels past 1x1
    w = Half(w);
    h = Half(h);
  }
  return true;
}

void AppendChain(std::vector<uint8_t>& out, const std::vector<RgbaImage>& mips) {
  for (const RgbaImage& level : mips) out.insert(out.end(), level.rgba.begin(), level.rgba.end());
}

}  // namespace

std::vector<uint8_t> EncodeDdsHeader(const DdsLayout& layout) {
  const bool mipped = layout.mipLevels > 1;
  // Magic, header and DX10 extension: 148 bytes. Fields not written below stay zero.
  std::vector<uint8_t> out(4 + 124 + 20, 0);
  std::memcpy(out.data(), "DDS ", 4);
  Put32(out, 4, 124);
  Put32(out, 8, kFlagsTexture | kFlagPitch | (mipped ? kFlagMipCount : 0));
  Put32(out, 12, layout.height);
  Put32(out, 16, layout.width);
  // Bytes in one row of level 0, rounded up to a whole byte: 512 texels of 32 bits give 2048.
  Put32(out, 20, (layout.width * layout.bitsPerPixel + 7) / 8);
  Put32(out, 28, layout.mipLevels);
  Put32(out, 76, 32);   // pixel format size
  Put32(out, 80, 0x4);  // a four-character code follows
  std::memcpy(out.data() + 84, "DX10", 4);
  const bool complex = mipped || layout.cubeMap;
  Put32(out, 108, kCapsTexture | (complex ? kCapsComplex : 0) | (mipped ? kCapsMipMap : 0));
  Put32(out, 112, layout.cubeMap ? kCaps2CubeAllFaces : 0);
  Put32(out, 128, layout.dxgiFormat);
  Put32(out, 132, kDx10Texture2D);
  Put32(out, 136, layout.cubeMap ? kDx10MiscCube : 0);
  // The array size counts whole cubes, not faces; the cube flag above already implies six.
  Put32(out, 140, 1);  // one texture (or one cube)
  Put32(out, 144, 0);
  return out;
}

std::vector<RgbaImage> BuildMipChain(const RgbaImage& base, TexelEncoding encoding) {
  std::vector<RgbaImage> chain{base};
  // Runs until both sides are 1, so a 512x512 base gives 10 levels. A 0x0 base yields just itself,
  // which ValidChain then refuses.
  while (chain.back().width > 1 || chain.back().height > 1)
    chain.push_back(Downsample(chain.back(), encoding));
  return chain;
}

std::vector<uint8_t> EncodeDds2D(const std::vector<RgbaImage>& mips, TexelEncoding encoding) {
  if (!ValidChain(mips)) return {};
  DdsLayout layout;
  layout.dxgiFormat = kDxgiFormatRgba8Unorm;
  layout.width = mips[0].width;
  layout.height = mips[0].height;
  layout.mipLevels = static_cast<uint32_t>(mips.size());
  std::vector<uint8_t> out = EncodeDdsHeader(layout);
  AppendChain(out, mips);
  return out;
}

std::vector<uint8_t> EncodeDdsCube(const std::array<std::vector<RgbaImage>, 6>& faces,
                                   TexelEncoding encoding) {
  for (const std::vector<RgbaImage>& face : faces) {
    // The first pass validates faces[0] itself, so faces[0][0] exists by the time the next line
    // reads it. Equal base widths and level counts then make all the chains match level by level.
    if (!ValidChain(face) || face.size() != faces[0].size()) return {};
    if (face[0].width != face[0].height || face[0].width != faces[0][0].width) return {};
  }
  DdsLayout layout;
  layout.dxgiFormat = kDxgiFormatRgba8Unorm;
  layout.width = layout.height = faces[0][0].width;
  layout.mipLevels = static_cast<uint32_t>(faces[0].size());
  layout.cubeMap = true;
  std::vector<uint8_t> out = EncodeDdsHeader(layout);
  // Face by face, each with its whole chain: the order the reader walks.
  for (const std::vector<RgbaImage>& face : faces) AppendChain(out, face);
  return out;
}

std::vector<uint8_t> EncodeTexture2D(const RgbaImage& image, TexelEncoding encoding, bool mips) {
  return EncodeDds2D(mips ? BuildMipChain(image, encoding) : std::vector<RgbaImage>{image},
                     encoding);
}

std::vector<uint8_t> EncodeCubeMap(const std::array<RgbaImage, 6>& faces, TexelEncoding encoding,
                                   bool mips) {
  std::array<std::vector<RgbaImage>, 6> chains;
  // Each face is filtered on its own; no texels are blended across cube edges.
  for (size_t i = 0; i < 6; ++i)
    chains[i] = mips ? BuildMipChain(faces[i], encoding) : std::vector<RgbaImage>{faces[i]};
  return EncodeDdsCube(chains, encoding);
}

}  // namespace orvo::content
