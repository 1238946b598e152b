#pragma once

// The level the game loads: the scene "scenes/rendering_test.json", the resource database
// "res.json", the textures its materials name and the models its entities name, all generated.
//
// The scene: a tiled floor with a static box collider under the archer's drop point (0, 8, 0), a
// ramp with a mesh collider over its own triangles, metal crates (one stacked as a child of
// another), four columns (each a lamp's point light with the stone shaft and the glowing globe
// as children), steps under one parent, a glass panel (the transparent material), a metal ball,
// a glowing sign with its own light, one directional light and three shadow-casting spot lights,
// six path nodes and the player spawn. Everything lies within 45 units of the origin.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/LevelTextures.h"
#include "tools/content/ModelWriter.h"

namespace orvo::content {

struct LevelModel {
  std::string name;  // model file name under assets/ ("models/level/...")
  ModelDesc desc;
};

struct LevelContent {
  std::string sceneJson;
  std::string resourcesJson;
  std::vector<LevelModel> models;
  std::vector<LevelTexture> textures;
};

constexpr const char* kLevelScenePath = "scenes/rendering_test.json";
constexpr const char* kLevelResourcesPath = "res.json";

LevelContent BuildLevelContent();

// Writes the level under `assets` (creating its folders); 0, or -1 when a file cannot be written.
int32_t WriteLevelContent(const LevelContent& level, const std::string& assets);

}  // namespace orvo::content
