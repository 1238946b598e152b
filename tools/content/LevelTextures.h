#pragma once

// The level's texture maps, made procedurally and written as DDS images with full mip chains in
// the shaders' channel contract: albedo and emission sRGB-encoded in UNORM (the transparent
// material's alpha in its albedo), normal maps in tangent space with (0.5, 0.5, 1) flat and +Y
// along increasing v, metallic in r and gloss in a, occlusion in r.

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::content {

struct LevelTexture {
  std::string name;  // texture name as the resource file gives it ("textures/level/...")
  std::vector<uint8_t> dds;
};

// Every map the level's materials name.
std::vector<LevelTexture> BuildLevelTextures();

}  // namespace orvo::content
