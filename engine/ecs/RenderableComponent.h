#pragma once

#include "engine/ecs/Entity.h"

namespace orvo {

struct Model;
struct Material;

constexpr u32 kMaxMaterialsPerRenderable = 8;

// A model with its materials. Both live in the rendering system's tables; the record only
// points to them.
struct RenderableComponent {
  Entity entity;
  u32 numMaterials = 0;
  Model* model = nullptr;
  Material* materials[kMaxMaterialsPerRenderable] = {};

  u32 GetNumMaterial() const { return numMaterials; }

  // Appends; a material past the eighth is dropped.
  void AddMaterial(Material* material);

  // Stores at `index` (below kMaxMaterialsPerRenderable), extending the count to cover it.
  void SetMaterial(u32 index, Material* material);
};

}  // namespace orvo
