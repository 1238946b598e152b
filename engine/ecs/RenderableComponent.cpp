/*
 * Fills a renderable's fixed material slots, keeping the count one past the highest slot written.
 */
#include "engine/ecs/RenderableComponent.h"

#include "engine/core/Assert.h"

namespace orvo {

void RenderableComponent::AddMaterial(Material* material) {
  if (numMaterials >= kMaxMaterialsPerRenderable) return;
  materials[numMaterials++] = material;
}

void RenderableComponent::SetMaterial(u32 index, Material* material) {
  ORVO_ASSERT(index < kMaxMaterialsPerRenderable);
  materials[index] = material;
  // Index 3 on an empty record gives a count of 4, with slots 0 to 2 still null.
  if (numMaterials <= index) numMaterials = index + 1;
}

}  // namespace orvo
