#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/renderer/DdsFormat.h"
#include "support/DdsBuilder.h"
#include "support/GuardedBytes.h"
#include "support/MalformedFiles.h"

namespace orvo {
namespace {

using test::DdsBuilder;
using test::FourCC;

TEST(RendererDdsFormatTest, ReadsLegacyUncompressedImage) {
  const std::vector<u8> img = DdsBuilder().Build();
  DdsImageInfo info;
  ASSERT_EQ(0, ParseDdsImage(img.data(), img.size(), &info));
  EXPECT_EQ(28u, info.dxgiFormat);
  EXPECT_EQ(8u, info.width);
  EXPECT_EQ(8u, info.height);
  EXPECT_EQ(1u, info.depth);
  EXPECT_EQ(1u, info.mipLevels);
  EXPECT_EQ(1u, info.arraySize);
  EXPECT_FALSE(info.cubeMap);
  EXPECT_EQ(128u, info.dataOffset);
  EXPECT_EQ(256u, info.dataSize);
}

TEST(RendererDdsFormatTest, ComputesMipChainsOfCompressedCubeMaps) {
  DdsBuilder b;
  b.pfFlags = 0x4;
  b.fourCC = FourCC("DXT1");
  b.width = b.height = 16;
  b.mips = 5;  // 16, 8, 4, 2, 1: 4x4, 2x2, 1, 1, 1 blocks of 8 bytes
  b.caps2 = 0x200 | 0xfc00;
  b.payload = 6 * (128 + 32 + 8 + 8 + 8);
  const std::vector<u8> img = b.Build();
  DdsImageInfo info;
  ASSERT_EQ(0, ParseDdsImage(img.data(), img.size(), &info));
  EXPECT_EQ(71u, info.dxgiFormat);
  EXPECT_TRUE(info.cubeMap);
  EXPECT_EQ(6u, info.arraySize);
  EXPECT_EQ(5u, info.mipLevels);
  EXPECT_EQ(b.payload, info.dataSize);
  DdsSurfaceLayout layout;
  EXPECT_EQ(128u + 184 * 2 + 128 + 32, DdsSurfaceOffset(info, 2, 2, &layout));
  EXPECT_EQ(8u, layout.rowPitch);
  EXPECT_EQ(1u, layout.rows);
  EXPECT_EQ(128u, DdsSurfaceOffset(info, 0, 0, &layout));
  EXPECT_EQ(32u, layout.rowPitch);
  EXPECT_EQ(4u, layout.rows);
}

// Sizes that are not multiples of 4 and mips below one block, worked out by hand: a partial
// block still takes a whole one, and every mip down to 1 x 1 takes at least one.
TEST(RendererDdsFormatTest, LaysOutPartialBlocksAndMipsBelowOneBlock) {
  struct Surface {
    u32 slice, mip;
    u64 rowPitch;
    u32 rows;
    u64 slicePitch, offset;
  };
  struct Case {
    const char* name;
    void (*setup)(DdsBuilder&);
    u64 dataSize;
    std::vector<Surface> surfaces;
  };
  const Case cases[] = {
      // Mips 100x60, 50x30, 25x15, 12x7, 6x3, 3x1, 1x1: blocks 25x15, 13x8, 7x4, 3x2, 2x1, 1, 1.
      {"BC1 100 x 60, full chain, two slices",
       [](DdsBuilder& b) {
         b.dx10 = true, b.dxgiFormat = 71, b.width = 100, b.height = 60, b.mips = 7, b.arraySize = 2;
       },
       2 * 4136,
       {{0, 0, 200, 15, 3000, 148},
        {0, 1, 104, 8, 832, 3148},
        {0, 2, 56, 4, 224, 3980},
        {0, 3, 24, 2, 48, 4204},
        {0, 4, 16, 1, 16, 4252},
        {0, 5, 8, 1, 8, 4268},
        {0, 6, 8, 1, 8, 4276},
        {1, 0, 200, 15, 3000, 148 + 4136},
        {1, 6, 8, 1, 8, 148 + 4136 + 4128}}},
      // Mips 5x3, 2x1, 1x1: blocks 2x1, 1, 1 of 16 bytes.
      {"DXT5 5 x 3, full chain",
       [](DdsBuilder& b) {
         b.pfFlags = 0x4, b.fourCC = FourCC("DXT5"), b.width = 5, b.height = 3, b.mips = 3;
       },
       64,
       {{0, 0, 32, 1, 32, 128}, {0, 1, 16, 1, 16, 160}, {0, 2, 16, 1, 16, 176}}},
      {"DXT1 1 x 1",
       [](DdsBuilder& b) { b.pfFlags = 0x4, b.fourCC = FourCC("DXT1"), b.width = b.height = 1; },
       8,
       {{0, 0, 8, 1, 8, 128}}},
      // Faces of 12x12, 6x6, 3x3, 1x1: blocks 3x3, 2x2, 1, 1 of 16 bytes, 240 bytes a face.
      {"BC7 cube 12 x 12, full chain",
       [](DdsBuilder& b) {
         b.dx10 = true, b.dxgiFormat = 98, b.misc = 0x4, b.width = b.height = 12, b.mips = 4;
       },
       6 * 240,
       {{0, 1, 32, 2, 64, 148 + 144},
        {5, 2, 16, 1, 16, 148 + 5 * 240 + 144 + 64},
        {5, 3, 16, 1, 16, 148 + 5 * 240 + 224}}},
      // Uncompressed rows are texel rows: 5x3, 2x1, 1x1 at 4 bytes a texel.
      {"RGBA8 5 x 3, full chain",
       [](DdsBuilder& b) { b.width = 5, b.height = 3, b.mips = 3; },
       60 + 8 + 4,
       {{0, 0, 20, 3, 60, 128}, {0, 1, 8, 1, 8, 188}, {0, 2, 4, 1, 4, 196}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsBuilder b;
    c.setup(b);
    b.payload = c.dataSize;
    const std::vector<u8> img = b.Build();
    DdsImageInfo info;
    ASSERT_EQ(0, ParseDdsImage(img.data(), img.size(), &info));
    EXPECT_EQ(c.dataSize, info.dataSize);
    EXPECT_EQ(img.size(), info.dataOffset + info.dataSize);
    for (const Surface& s : c.surfaces) {
      SCOPED_TRACE(testing::Message() << "slice " << s.slice << " mip " << s.mip);
      DdsSurfaceLayout layout;
      EXPECT_EQ(s.offset, DdsSurfaceOffset(info, s.slice, s.mip, &layout));
      EXPECT_EQ(s.rowPitch, layout.rowPitch);
      EXPECT_EQ(s.rows, layout.rows);
      EXPECT_EQ(s.slicePitch, layout.slicePitch);
    }
    // One byte less than the surfaces take is refused.
    b.payload = c.dataSize - 1;
    const std::vector<u8> shortImg = b.Build();
    EXPECT_EQ(-1, ParseDdsImage(shortImg.data(), shortImg.size(), &info));
  }
}

TEST(RendererDdsFormatTest, ReadsExtendedHeaderArraysCubesAndVolumes) {
  DdsBuilder b;
  b.dx10 = true;
  b.dxgiFormat = 98;  // BC7
  b.arraySize = 3;
  b.payload = 3 * 2 * 2 * 16;
  std::vector<u8> img = b.Build();
  DdsImageInfo info;
  ASSERT_EQ(0, ParseDdsImage(img.data(), img.size(), &info));
  EXPECT_EQ(148u, info.dataOffset);
  EXPECT_EQ(3u, info.arraySize);
  EXPECT_FALSE(info.cubeMap);

  b.arraySize = 2;
  b.misc = 0x4;
  b.dxgiFormat = 10;
  b.width = b.height = 4;
  b.payload = 12 * 4 * 4 * 8;
  img = b.Build();
  ASSERT_EQ(0, ParseDdsImage(img.data(), img.size(), &info));
  EXPECT_TRUE(info.cubeMap);
  EXPECT_EQ(12u, info.arraySize);

  b = DdsBuilder();
  b.dx10 = true;
  b.dimension = 4;
  b.depth = 4;
  b.mips = 3;
  b.width = b.height = 4;
  b.payload = 4 * 4 * 4 * 4 + 2 * 2 * 2 * 4 + 4;
  img = b.Build();
  ASSERT_EQ(0, ParseDdsImage(img.data(), img.size(), &info));
  EXPECT_EQ(kDdsTexture3D, info.dimension);
  EXPECT_EQ(4u, info.depth);
  EXPECT_EQ(b.payload, info.dataSize);
}

TEST(RendererDdsFormatTest, MapsCommonLegacyPixelFormats) {
  struct Case {
    u32 pfFlags, fourCC, bits, r, g, b, a, format, bytesPerTexel;
  };
  const Case cases[] = {
      {0x41, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 87, 4},
      {0x40, 0, 32, 0xff0000, 0xff00, 0xff, 0, 88, 4},
      {0x40, 0, 16, 0xf800, 0x7e0, 0x1f, 0, 85, 2},
      {0x20000, 0, 8, 0xff, 0, 0, 0, 61, 1},
      {0x2, 0, 8, 0, 0, 0, 0xff, 65, 1},
      {0x4, 113, 0, 0, 0, 0, 0, 10, 8},
      {0x4, 116, 0, 0, 0, 0, 0, 2, 16},
  };
  for (const Case& c : cases) {
    DdsBuilder b;
    b.pfFlags = c.pfFlags;
    b.fourCC = c.fourCC;
    b.bits = c.bits;
    b.masks[0] = c.r, b.masks[1] = c.g, b.masks[2] = c.b, b.masks[3] = c.a;
    b.payload = 64 * c.bytesPerTexel;
    const std::vector<u8> img = b.Build();
    DdsImageInfo info;
    ASSERT_EQ(0, ParseDdsImage(img.data(), img.size(), &info)) << c.format;
    EXPECT_EQ(c.format, info.dxgiFormat);
    EXPECT_EQ(b.payload, info.dataSize);
  }
}

// Everything the reader refuses, each a single change from a good image.
TEST(RendererDdsFormatTest, RefusesBadTruncatedAndOutOfLimitImages) {
  for (const test::MalformedFile& c : test::MalformedDdsImages()) {
    // Copy into an exactly sized block so the sanitizer sees any read past the end.
    const std::vector<u8> exact(c.bytes);
    DdsImageInfo info;
    info.width = 12345;
    EXPECT_EQ(-1, ParseDdsImage(exact.data(), exact.size(), &info)) << c.name;
    EXPECT_EQ(12345u, info.width) << c.name;  // nothing written on failure
  }
  DdsImageInfo info;
  EXPECT_EQ(-1, ParseDdsImage(nullptr, 0, &info));
  const u8 bad[4 + 124] = {'D', 'D', 'S', 'X'};
  EXPECT_EQ(-1, ParseDdsImage(bad, sizeof(bad), &info));
  // Every truncation of a good image with an extended header fails without reading past it.
  DdsBuilder b;
  b.dx10 = true;
  const std::vector<u8> good = b.Build();
  for (u64 n = 0; n < good.size(); ++n) {
    std::vector<u8> cut(good.begin(), good.begin() + static_cast<i64>(n));
    EXPECT_EQ(-1, ParseDdsImage(cut.data(), cut.size(), &info)) << n;
  }
  EXPECT_EQ(0, ParseDdsImage(good.data(), good.size(), &info));
  // Cut inside the extended header and placed just before a no-access page, so that any read of
  // its missing fields faults in every build.
  for (u64 n = 4 + 124; n < 4 + 124 + 20; ++n) {
    const test::GuardedBytes cut(std::vector<u8>(good.begin(), good.begin() + static_cast<i64>(n)));
    EXPECT_EQ(-1, ParseDdsImage(cut.data(), cut.size(), &info)) << n;
  }
  // The cube rows above fail on their rule alone: all six faces in those bytes are taken.
  DdsBuilder cube;
  cube.caps2 = 0xfe00;
  cube.payload = 6 * 256;
  const std::vector<u8> six = cube.Build();
  EXPECT_EQ(0, ParseDdsImage(six.data(), six.size(), &info));
  EXPECT_TRUE(info.cubeMap);
}

// Random changes to header bytes of good images: whatever the reader accepts must describe
// surfaces that lie inside the bytes it was given (the sanitizer build checks the reads).
TEST(RendererDdsFormatTest, MutatedHeadersNeverDescribeBytesPastTheImage) {
  std::vector<std::vector<u8>> seeds;
  seeds.push_back(DdsBuilder().Build());
  DdsBuilder cube;
  cube.pfFlags = 0x4;
  cube.fourCC = FourCC("DXT5");
  cube.width = cube.height = 16;
  cube.mips = 3;
  cube.caps2 = 0xfe00;
  cube.payload = 6 * (256 + 64 + 16);
  seeds.push_back(cube.Build());
  DdsBuilder array;
  array.dx10 = true;
  array.dxgiFormat = 10;
  array.arraySize = 3;
  array.payload = 3 * 8 * 8 * 8;
  seeds.push_back(array.Build());

  u32 state = 12345;
  auto next = [&]() { return state = state * 1664525u + 1013904223u; };
  const u32 fields[] = {8, 12, 16, 24, 28, 80, 84, 88, 92, 112, 128, 132, 136, 140};
  u32 accepted = 0;
  for (u32 round = 0; round < 20000; ++round) {
    std::vector<u8> img = seeds[round % seeds.size()];
    const u32 changes = 1 + next() % 3;
    for (u32 c = 0; c < changes; ++c) {
      const u32 off = fields[next() % (sizeof(fields) / sizeof(fields[0]))];
      if (off + 4 > img.size()) continue;
      u32 v;
      switch (next() % 4) {
        case 0: v = next(); break;
        case 1: v = next() % 64; break;
        case 2: v = 1u << (next() % 32); break;
        default: v = 0xffffffffu - next() % 4; break;
      }
      std::memcpy(img.data() + off, &v, 4);
    }
    img.resize(img.size() - next() % 8);
    const std::vector<u8> exact(img);
    DdsImageInfo info;
    if (ParseDdsImage(exact.data(), exact.size(), &info) != 0) continue;
    ++accepted;
    ASSERT_LE(info.dataOffset + info.dataSize, exact.size());
    ASSERT_GE(info.mipLevels, 1u);
    ASSERT_GE(info.arraySize, 1u);
    DdsSurfaceLayout layout;
    const u64 last = DdsSurfaceOffset(info, info.arraySize - 1, info.mipLevels - 1, &layout);
    const u32 lastDepth = info.depth >> (info.mipLevels - 1) ? info.depth >> (info.mipLevels - 1) : 1;
    ASSERT_LE(last + layout.slicePitch * lastDepth, exact.size());
  }
  EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace orvo
