// The physics module's per-frame cost for 1000 dynamic spheres resting on a static floor (1000
// contact manifolds): pre-update, one fixed step and write-back, apart and together.
#include <benchmark/benchmark.h>

#include "engine/animation/AnimationComponent.h"
#include "engine/core/Engine.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/physics/PhysicsComponent.h"
#include "engine/physics/PhysicsSystem.h"

namespace orvo {
namespace {

constexpr int kBodies = 1000;

// Owns a physics system and fills the global pools with the floor and spheres it simulates,
// settled by the end of the constructor so that timing starts from resting contact. The shared
// global state means two scenes must not exist at once.
class PhysicsScene {
 public:
  PhysicsScene() {
    ComponentRegistry::Shutdown();
    ResetEntityIds();
    RegisterEngineComponentTypes();
    ComponentRegistry::Init();
    deltaTime = 0.016f;
    fixedDeltaTime = kDefaultFixedDeltaTime;
    // Cleared before the new system is made and again after the delete, so no scene starts with a
    // pointer to an earlier system.
    PhysicsSystem::_instance = nullptr;
    physics = new PhysicsSystem();
    physics->Init();

    const Entity floor = Entity::Create();
    floor.AddComponent<TransformComponent>();
    auto fp = floor.AddComponent<PhysicsComponent>();
    fp->size = glm::vec3(50.0f, 0.5f, 50.0f);
    fp->isStatic = true;
    for (int i = 0; i < kBodies; ++i) {
      const Entity e = Entity::Create();
      // Rows of 32 spheres, 1.5 apart: sphere 100 is in column 4 of row 3, at x = -18 and z =
      // -19.5. The full grid runs from -24 to 22.5 on both axes.
      e.AddComponent<TransformComponent>()->SetLocalTranslation(
          glm::vec3(1.5f * (i % 32) - 24.0f, 1.0f, 1.5f * (i / 32) - 24.0f));
      auto pc = e.AddComponent<PhysicsComponent>();
      pc->colliderType = kColliderSphere;
    }
    // Settle into resting contact.
    for (int frame = 0; frame < 30; ++frame) Frame(10);
  }
  ~PhysicsScene() {
    // The system shuts down while the component pools still exist; the registry goes after it.
    physics->Shutdown();
    delete physics;
    PhysicsSystem::_instance = nullptr;
    ComponentRegistry::Shutdown();
  }

  // The constructor calls this 30 times with 10 steps, 300 fixed steps in all. Write-back comes
  // once, after the last step.
  void Frame(int steps) {
    physics->PreUpdate();
    ComponentRegistry::CollectDestroyed();
    for (int i = 0; i < steps; ++i) physics->Update();
    physics->PostUpdate();
  }

  PhysicsSystem* physics;
};

void BM_PhysicsPreUpdate(benchmark::State& state) {
  PhysicsScene scene;
  for (auto _ : state) benchmark::DoNotOptimize(scene.physics->PreUpdate());
  state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_PhysicsPreUpdate);

void BM_PhysicsStep(benchmark::State& state) {
  PhysicsScene scene;
  for (auto _ : state) benchmark::DoNotOptimize(scene.physics->Update());
  state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_PhysicsStep);

void BM_PhysicsPostUpdate(benchmark::State& state) {
  PhysicsScene scene;
  for (auto _ : state) benchmark::DoNotOptimize(scene.physics->PostUpdate());
  state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_PhysicsPostUpdate);

// PreUpdate, one step, PostUpdate: the module's work for one fixed step.
void BM_PhysicsPreStepPost(benchmark::State& state) {
  PhysicsScene scene;
  for (auto _ : state) scene.Frame(static_cast<int>(state.range(0)));
  // Counts bodies per frame, not per step: with 10 steps an iteration still adds 1000 items, so
  // the two runs' rates compare whole frames.
  state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_PhysicsPreStepPost)->Arg(1)->Arg(10);

}  // namespace
}  // namespace orvo
