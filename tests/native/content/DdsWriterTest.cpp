/*
 * Writes DDS images and reads them back through the engine's own parser, so the writer and the
 * reader must agree on header, level order and offsets. Mip chains are built first and then
 * encoded, and Surface cuts single levels out of the result for comparison. Further tests pin the
 * averaging of colour and alpha, and the empty result that inconsistent input must give.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/renderer/DdsFormat.h"
#include "tools/content/DdsWriter.h"

namespace {

using namespace orvo;
using namespace orvo::content;

RgbaImage Filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  RgbaImage image(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* t = image.At(x, y);
      t[0] = r, t[1] = g, t[2] = b, t[3] = a;
    }
  return image;
}

// The bytes of mip `mip` of slice `slice`, as the engine's reader finds them.
std::vector<uint8_t> Surface(const std::vector<uint8_t>& dds, const DdsImageInfo& info,
                             uint32_t slice, uint32_t mip) {
  DdsSurfaceLayout layout;
  // This call also fills layout, so it has to come before slicePitch is read on the next line.
  const uint64_t offset = DdsSurfaceOffset(info, slice, mip, &layout);
  return {dds.begin() + offset, dds.begin() + offset + layout.slicePitch};
}

TEST(DdsWriterTest, TexturesWithFullChainsAreReadBackLevelByLevel) {
  // Each level halves both sides, rounding down but not below 1. 64x8 goes through 32x4, 16x2,
  // 8x1, 4x1 and 2x1 to 1x1, which makes 7 levels.
  const struct {
    uint32_t width, height, levels;
    TexelEncoding encoding;
  } cases[] = {
      {16, 16, 5, TexelEncoding::kSrgb},
      {64, 8, 7, TexelEncoding::kLinear},
      {5, 3, 3, TexelEncoding::kLinear},  // odd sizes: 5x3, 2x1, 1x1
      {1, 1, 1, TexelEncoding::kSrgb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    RgbaImage base(c.width, c.height);
    // The values wrap at 256 (36 * 7 = 252, then 259 becomes 3), so neighbouring bytes differ and
    // a shifted read is noticed.
    for (size_t i = 0; i < base.rgba.size(); ++i) base.rgba[i] = static_cast<uint8_t>(i * 7);
    const std::vector<RgbaImage> chain = BuildMipChain(base, c.encoding);
    ASSERT_EQ(c.levels, chain.size());
    const std::vector<uint8_t> dds = EncodeDds2D(chain, c.encoding);
    DdsImageInfo info;
    ASSERT_EQ(0, ParseDdsImage(dds.data(), dds.size(), &info));
    EXPECT_EQ(28u, info.dxgiFormat);  // UNORM even for sRGB values: the shaders decode them
    EXPECT_EQ(c.width, info.width);
    EXPECT_EQ(c.height, info.height);
    EXPECT_EQ(c.levels, info.mipLevels);
    EXPECT_EQ(1u, info.arraySize);
    EXPECT_FALSE(info.cubeMap);
    EXPECT_EQ(dds.size(), info.dataOffset + info.dataSize);  // nothing before or after the chain
    for (uint32_t mip = 0; mip < c.levels; ++mip)
      EXPECT_EQ(chain[mip].rgba, Surface(dds, info, 0, mip));
  }
}

TEST(DdsWriterTest, CubeMapsKeepTheirFacesInOrderWithOrWithoutMips) {
  std::array<RgbaImage, 6> faces;
  // Red and blue both identify the face: face 3 has red 120 and blue 3.
  for (uint8_t f = 0; f < 6; ++f) faces[f] = Filled(8, 8, f * 40, 255 - f * 40, f, 255);
  for (bool mips : {false, true}) {
    SCOPED_TRACE(mips ? "mips" : "one level");
    const std::vector<uint8_t> dds = EncodeCubeMap(faces, TexelEncoding::kSrgb, mips);
    DdsImageInfo info;
    ASSERT_EQ(0, ParseDdsImage(dds.data(), dds.size(), &info));
    EXPECT_TRUE(info.cubeMap);
    EXPECT_EQ(28u, info.dxgiFormat);
    EXPECT_EQ(6u, info.arraySize);
    // 8, 4, 2 and 1 are the four levels of an 8 x 8 face.
    EXPECT_EQ(mips ? 4u : 1u, info.mipLevels);
    EXPECT_EQ(dds.size(), info.dataOffset + info.dataSize);
    for (uint32_t f = 0; f < 6; ++f) {
      // A flat face stays flat in every level, so each level shows which face it belongs to.
      for (uint32_t mip = 0; mip < info.mipLevels; ++mip) {
        const std::vector<uint8_t> texels = Surface(dds, info, f, mip);
        ASSERT_FALSE(texels.empty());
        EXPECT_EQ(f * 40, texels[0]);
        // The second byte from the end is the last texel's blue, so together with the first
        // texel's red both ends of the surface are checked.
        EXPECT_EQ(f, texels[texels.size() - 2]);
      }
    }
  }
}

TEST(DdsWriterTest, MipsOfSrgbImagesAverageInLinearLight) {
  // Black and white columns: the linear mean is 0.5, which sRGB encodes as 188, not 128.
  RgbaImage base(2, 1);
  std::memcpy(base.At(0, 0), "\x00\x00\x00\x00", 4);
  std::memcpy(base.At(1, 0), "\xff\xff\xff\xff", 4);
  // The chain of a 2 x 1 image ends in a single texel, the average of the two.
  const RgbaImage srgb = BuildMipChain(base, TexelEncoding::kSrgb).back();
  const RgbaImage linear = BuildMipChain(base, TexelEncoding::kLinear).back();
  EXPECT_EQ(188, srgb.At(0, 0)[0]);
  // The plain mean of 0 and 255 is 127.5, rounded up to 128.
  EXPECT_EQ(128, srgb.At(0, 0)[3]);  // alpha is never sRGB
  EXPECT_EQ(128, linear.At(0, 0)[0]);
}

TEST(DdsWriterTest, InconsistentInputWritesNothing) {
  const RgbaImage a = Filled(4, 4, 1, 2, 3, 4);
  EXPECT_TRUE(EncodeDds2D({}, TexelEncoding::kLinear).empty());
  EXPECT_TRUE(EncodeDds2D({RgbaImage()}, TexelEncoding::kLinear).empty());
  // After a 4 x 4 level the next would have to be 2 x 2.
  EXPECT_TRUE(EncodeDds2D({a, a}, TexelEncoding::kLinear).empty());  // level 1 is not a halving
  RgbaImage shortImage = a;
  // One byte short of the 4 * 4 * 4 = 64 that the image's size calls for.
  shortImage.rgba.pop_back();
  EXPECT_TRUE(EncodeDds2D({shortImage}, TexelEncoding::kLinear).empty());
  std::vector<RgbaImage> chain = BuildMipChain(a, TexelEncoding::kLinear);
  chain.push_back(chain.back());  // a level past 1x1
  EXPECT_TRUE(EncodeDds2D(chain, TexelEncoding::kLinear).empty());

  std::array<RgbaImage, 6> faces;
  faces.fill(a);
  faces[3] = Filled(8, 8, 0, 0, 0, 0);  // faces of different sizes
  EXPECT_TRUE(EncodeCubeMap(faces, TexelEncoding::kLinear).empty());
  // The fill replaces the odd face 3 as well, so the shape is the only thing left to refuse.
  faces.fill(Filled(8, 4, 0, 0, 0, 0));  // not square
  EXPECT_TRUE(EncodeCubeMap(faces, TexelEncoding::kLinear).empty());
}

}  // namespace
