/*
 * Hands the engine's own component types to ComponentRegistry, one Register call for each.
 */
#include "engine/core/Engine.h"

#include "engine/animation/AnimationComponent.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/physics/PhysicsComponent.h"

namespace orvo {

// Engine::Init calls this before ComponentRegistry::Init, so a type added here is already
// registered when the registry starts.
void RegisterEngineComponentTypes() {
  ComponentRegistry::Register<AnimationComponent>();
  ComponentRegistry::Register<CameraComponent>();
  ComponentRegistry::Register<LightComponent>();
  ComponentRegistry::Register<PhysicsComponent>();
  ComponentRegistry::Register<RenderableComponent>();
  ComponentRegistry::Register<TransformComponent>();
}

}  // namespace orvo
