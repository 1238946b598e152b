// The archer's textures and the night sky: images the engine's DDS reader takes, painted where the
// archer's texture coordinates and the sky box's directions look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "engine/renderer/DdsFormat.h"
#include "tools/content/ArcherAtlas.h"
#include "tools/content/ArcherTextures.h"
#include "tools/content/NightSky.h"

namespace orvo {
namespace {

using namespace content;

constexpr u32 kSmall = 64;  // patterns are size-independent; small images keep the test fast

const u8* TexelAtUv(const RgbaImage& image, glm::vec2 uv) {
  return image.At(std::min(image.width - 1, static_cast<u32>(uv.x * image.width)),
                  std::min(image.height - 1, static_cast<u32>(uv.y * image.height)));
}

TEST(GameTextures, FilesAreMippedImagesOfTheirKind) {
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    bool cube;
    u32 size;
  } cases[] = {
      {"albedo", EncodeTexture2D(BuildArcherAlbedo(kSmall), TexelEncoding::kSrgb), false, kSmall},
      {"normal", EncodeTexture2D(BuildArcherNormalMap(kSmall), TexelEncoding::kLinear), false,
       kSmall},
      {"sky", EncodeCubeMap(BuildNightSky(kSmall), TexelEncoding::kSrgb), true, kSmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsImageInfo info;
    ASSERT_EQ(0, ParseDdsImage(c.bytes.data(), c.bytes.size(), &info));
    EXPECT_EQ(28u, info.dxgiFormat);  // R8G8B8A8_UNORM: colour maps are decoded by the shaders
    EXPECT_EQ(c.size, info.width);
    EXPECT_EQ(c.size, info.height);
    EXPECT_EQ(7u, info.mipLevels);
    EXPECT_EQ(c.cube, info.cubeMap);
    EXPECT_EQ(c.cube ? 6u : 1u, info.arraySize);
  }
}

TEST(GameTextures, EveryCellIsPaintedAndNormalsPointOut) {
  const RgbaImage albedo = BuildArcherAlbedo(kArcherTextureSize);
  const RgbaImage normals = BuildArcherNormalMap(kArcherTextureSize);
  for (u32 cell = 0; cell < kArcherCellCount; ++cell) {
    SCOPED_TRACE(cell);
    const glm::vec2 centre = ArcherCellUv(static_cast<ArcherCell>(cell), {0.5f, 0.5f});
    const u8* a = TexelAtUv(albedo, centre);
    EXPECT_GT(a[0] + a[1] + a[2], 20) << "not black";
    EXPECT_EQ(255, a[3]);
  }
  for (u32 y = 0; y < normals.height; y += 7) {
    for (u32 x = 0; x < normals.width; x += 5) {
      const u8* t = normals.At(x, y);
      const glm::vec3 n = glm::vec3(t[0], t[1], t[2]) / 127.5f - 1.0f;
      EXPECT_NEAR(1.0f, glm::length(n), 0.02f);
      EXPECT_GT(n.z, 0.5f);
    }
  }
  // Skin is smooth and the cloth is woven.
  const u8* skin = TexelAtUv(normals, ArcherCellUv(kCellSkin, {0.5f, 0.5f}));
  EXPECT_GT(skin[2], 250);
}

TEST(GameTextures, SkyDirectionsMatchTheCubeFaces) {
  // Face centres look along their axes; the sky is brighter at the horizon than at the zenith
  // and darker below it.
  const glm::vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (u32 f = 0; f < 6; ++f) {
    const glm::vec3 d = CubeFaceDirection(f, 31, 31, 63);
    EXPECT_NEAR(1.0f, glm::dot(d, axes[f]), 1e-6f) << "face " << f;
  }
  // +X face: the top row of texels points up (Direct3D's cube layout), its left column to +Z.
  EXPECT_GT(CubeFaceDirection(0, 32, 0, 64).y, 0.6f);
  EXPECT_GT(CubeFaceDirection(0, 0, 32, 64).z, 0.6f);

  const std::array<RgbaImage, 6> sky = BuildNightSky(kSmall);
  auto brightness = [&](u32 face, u32 x, u32 y) {
    const u8* t = sky[face].At(x, y);
    return t[0] + t[1] + t[2];
  };
  // Side face -X (no moon there): just above the horizon vs. the zenith face's centre vs. the
  // ground face's centre.
  const int horizon = brightness(1, 10, kSmall / 2 - 1);
  const int zenith = brightness(2, kSmall / 2, kSmall / 2);
  const int ground = brightness(3, kSmall / 2, kSmall / 2);
  EXPECT_GT(horizon, zenith);
  EXPECT_GT(horizon, ground);
  for (const RgbaImage& face : sky) {
    for (size_t i = 3; i < face.rgba.size(); i += 4) ASSERT_EQ(255, face.rgba[i]);
  }
}

}  // namespace
}  // namespace orvo
