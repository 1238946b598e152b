/*
 * Unloads a level by taking down scene, components, physics bodies, render resources and memory in
 * turn; a nonzero result from any step returns at once, leaving the later steps undone.
 */
#include "engine/scene/LevelReset.h"

#include "engine/core/MemoryAllocator.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/rendering/RenderingSystem.h"
#include "engine/scene/SceneManager.h"

namespace orvo {

i32 ResetLevel(SceneManager& scene, PhysicsSystem* physics) {
  scene.Reset();
  if (const i32 r = ComponentRegistry::Clear()) return r;
  if (physics) {
    if (const i32 r = physics->PreUpdate()) return r;
  }
  ComponentRegistry::CollectDestroyed();
  RenderingSystem& rs = *RenderingSystem::_instance;
  if (const i32 r = rs.CleanupLevelResources()) return r;
  // Reached only when the cleanup above returned 0.
  allocators[kAllocatorLevel].Reset();
  rs.EndFrame();
  FrameAllocator().Reset();
  rs.BeginFrame();
  return 0;
}

}  // namespace orvo
