/*
 * Checks the table of split-sum reflection terms from single numbers up to the finished file. The
 * half-float conversion is tested on exact bit patterns and the integration on its physical
 * limits; the table is then compared with direct calls of the same integration, and the DDS
 * encoder with bytes at fixed offsets. The encoder test fills its own small table, so it does not
 * depend on the integration being right.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tools/content/BrdfLut.h"

namespace {

using namespace orvo::content;

// A half has 10 fraction bits, so values just above 1 are 1/1024 apart and odd multiples of 1/2048
// are ties. 1 + 3/2048 lies between 0x3C01 and 0x3C02 and goes to the even one. 1e6 is past the
// largest finite half, 65504, and becomes infinity.
TEST(BrdfLutTest, FloatToHalfRoundsToNearestEven) {
  const struct {
    float value;
    uint16_t half;
  } cases[] = {
      {0.0f, 0x0000},      {-0.0f, 0x8000},           {1.0f, 0x3C00},
      {0.5f, 0x3800},      {-2.0f, 0xC000},           {65504.0f, 0x7BFF},
      {1e6f, 0x7C00},      {5.9604645e-8f, 0x0001},   {1e-9f, 0x0000},
      {6.1035156e-5f, 0x0400},                        // smallest normal
      {1.0f + 1.0f / 2048.0f, 0x3C00},                // halfway, to even
      {1.0f + 3.0f / 2048.0f, 0x3C02},                // halfway, to even (up)
      {1.0f + 1.5f / 2048.0f, 0x3C01},                // above halfway
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
}

TEST(BrdfLutTest, SplitSumTermsBehaveAtTheirLimits) {
  // A mirror seen head-on reflects F0 exactly: scale 1, bias 0.
  const BrdfSample mirror = IntegrateBrdf(1.0f, 0.01f, 256);
  EXPECT_NEAR(mirror.scale, 1.0f, 0.01f);
  EXPECT_NEAR(mirror.bias, 0.0f, 0.01f);
  // At grazing angles Fresnel drives everything into the bias.
  const BrdfSample grazing = IntegrateBrdf(0.02f, 0.05f, 256);
  EXPECT_GT(grazing.bias, 0.5f);
  EXPECT_GT(grazing.bias, grazing.scale);
  // No entry reflects more than comes in; rough surfaces lose energy.
  for (float v = 0.05f; v <= 1.0f; v += 0.15f) {
    for (float r = 0.05f; r <= 1.0f; r += 0.15f) {
      const BrdfSample s = IntegrateBrdf(v, r, 128);
      EXPECT_GE(s.scale, 0.0f);
      EXPECT_GE(s.bias, 0.0f);
      // The small slack above 1 allows for the error of a sum over 128 samples.
      EXPECT_LE(s.scale + s.bias, 1.001f) << v << " " << r;
    }
  }
  EXPECT_LT(IntegrateBrdf(0.5f, 1.0f, 256).scale, IntegrateBrdf(0.5f, 0.2f, 256).scale);
}

TEST(BrdfLutTest, TableRowsAreRoughnessAndColumnsViewAngle) {
  const uint32_t size = 8;
  const std::vector<BrdfSample> lut = ComputeBrdfLut(size, 64);
  ASSERT_EQ(lut.size(), 64u);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      // Entries are taken at texel centres: with size 8 the first is 0.0625 and the last 0.9375,
      // so neither input reaches 0. Exact equality holds because both sides use 64 samples.
      const BrdfSample expected = IntegrateBrdf((x + 0.5f) / size, (y + 0.5f) / size, 64);
      EXPECT_EQ(lut[y * size + x].scale, expected.scale);
      EXPECT_EQ(lut[y * size + x].bias, expected.bias);
    }
  }
}

TEST(BrdfLutTest, DdsImageHasAnExtendedHeaderAndTwoHalfChannels) {
  const uint32_t size = 4;
  std::vector<BrdfSample> lut(size * size, BrdfSample{0.0f, 0.0f});
  // Entry 5 is column 1 of row 1 in the 4 x 4 table; everything around it is zero, so a misplaced
  // texel shows.
  lut[5] = {1.0f, 0.5f};
  const std::vector<uint8_t> dds = EncodeBrdfLutDds(lut, size);
  auto u32 = [&](size_t offset) {
    uint32_t v;
    std::memcpy(&v, dds.data() + offset, 4);
    return v;
  };
  // The pixels start after 4 bytes of magic, the 124-byte header and the 20-byte DX10 extension.
  ASSERT_EQ(dds.size(), 148u + size * size * 4);
  EXPECT_EQ(std::memcmp(dds.data(), "DDS ", 4), 0);
  EXPECT_EQ(u32(4), 124u);
  EXPECT_EQ(u32(12), size);                 // height
  EXPECT_EQ(u32(16), size);                 // width
  EXPECT_EQ(u32(20), size * 4);             // pitch
  EXPECT_EQ(u32(76), 32u);
  EXPECT_EQ(u32(80), 0x4u);                 // four-character code
  EXPECT_EQ(std::memcmp(dds.data() + 84, "DX10", 4), 0);
  EXPECT_EQ(u32(128), 34u);                 // R16G16_FLOAT
  EXPECT_EQ(u32(132), 3u);                  // 2-D
  EXPECT_EQ(u32(140), 1u);                  // one slice
  uint16_t texel[2];
  std::memcpy(texel, dds.data() + 148 + 5 * 4, 4);
  EXPECT_EQ(texel[0], 0x3C00);
  EXPECT_EQ(texel[1], 0x3800);
}

}  // namespace
