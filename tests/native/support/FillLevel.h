#pragma once

// Generated levels that use up the rendering system's id tables from data: a scene whose
// renderables name many model files, a resource file with many materials, or models with many
// meshes, sized to leave an exact number of ids.

#include <string>

#include "engine/core/Types.h"

namespace orvo::test {

// The ids a fill level uses up: buffer ids through models (two each) or through materials (one
// parameter buffer each), or mesh ids through models of up to eight meshes.
enum class FillKind { kModels, kMaterials, kMeshes };

struct FillPlan {
  FillKind kind = FillKind::kModels;
  u32 freeIds = 0;  // ids of that kind free before the load
  i32 leave = 0;    // ids left after it; negative: the level needs that many more than are free
  // Each file named under a spelling of its own ("fill/./m1.model", "fill//m2.model", ...).
  bool spellings = false;
  // The first file also named under this many further spellings, before the others.
  u32 aliasesOfFirst = 0;
};

struct FillLevel {
  std::string sceneJson;
  std::string resourcesJson;
};

// Writes the level's model files under `assets`/fill/ and returns its scene and resource texts.
// Every renderable names the material "f0"; the first also names all the others.
FillLevel WriteFillLevel(const std::string& assets, const FillPlan& plan);

}  // namespace orvo::test
