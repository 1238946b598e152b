/*
 * Generates the archer model, its two textures and the sky cube map in memory and writes them one
 * by one, stopping at the first failure and leaving earlier files in place.
 */
#include "tools/content/GameContent.h"

#include <cstdio>
#include <vector>

#include "tools/content/ArcherModel.h"
#include "tools/content/ArcherTextures.h"
#include "tools/content/ContentFiles.h"
#include "tools/content/NightSky.h"

namespace orvo::content {

namespace {

int Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Empty data counts as a failure, so no empty asset file is created.
  if (!bytes.empty() && WriteFileBytes(path, bytes)) return 0;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return -1;
}

}  // namespace

int WriteGameContent(const std::string& assetsDir) {
  const std::string dir = assetsDir + "/";
  if (Write(dir + "archer.model", WriteModel(BuildArcher()))) return -1;
  if (Write(dir + "archer_0.texture", EncodeTexture2D(BuildArcherAlbedo(), TexelEncoding::kSrgb)))
    return -1;
  // Normals are data, not colour, so they skip sRGB.
  if (Write(dir + "archer_1.texture",
            EncodeTexture2D(BuildArcherNormalMap(), TexelEncoding::kLinear)))
    return -1;
  if (Write(dir + "nightSky.dds", EncodeCubeMap(BuildNightSky(), TexelEncoding::kSrgb))) return -1;
  return 0;
}

}  // namespace orvo::content
