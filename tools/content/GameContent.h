#pragma once

// The game's content: "archer.model", its albedo and normal textures "archer_0.texture" and
// "archer_1.texture", and the sky box "nightSky.dds", written into an asset folder.

#include <string>

namespace orvo::content {

// 0, or -1 with a message on standard error when a file cannot be written.
int WriteGameContent(const std::string& assetsDir);

}  // namespace orvo::content
