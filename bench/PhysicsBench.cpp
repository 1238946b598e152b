// The physics module's per-frame cost for 1000 dynamic spheres resting on a static floor (1000
// contact manifolds): pre-update, one fixed step and write-back, apart and together.
#include <benchmark/benchmark.h>

#include "bench/SetUpCheck.h"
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

class PhysicsScene {
 public:
  PhysicsScene() { Build(); }
  ~PhysicsScene() {
    // Null when Build stopped before creating the system. The system goes first, while the
    // component pools still exist.
    if (physics != nullptr) {
      physics->Shutdown();
      delete physics;
    }
    PhysicsSystem::_instance = nullptr;
    ComponentRegistry::Shutdown();
    ResetEntityIds();
  }
  PhysicsScene(const PhysicsScene&) = delete;
  PhysicsScene& operator=(const PhysicsScene&) = delete;

  bool Ready(benchmark::State& state) const { return check.Ready(state); }

  // 0, or the first failure of the three calls.
  i32 Frame(int steps) {
    // Destroyed records are collected even if PreUpdate fails, but the first failure skips the
    // remaining steps and PostUpdate. With 0 steps, PostUpdate still follows PreUpdate.
    i32 r = physics->PreUpdate();
    ComponentRegistry::CollectDestroyed();
    for (int i = 0; i < steps && r == 0; ++i) r = physics->Update();
    return r != 0 ? r : physics->PostUpdate();
  }

  PhysicsSystem* physics = nullptr;

 private:
  void Build() {
    if (!check.Expect(0 == ComponentRegistry::Shutdown(), "old pools did not shut down")) return;
    ResetEntityIds();
    RegisterEngineComponentTypes();
    if (!check.Expect(0 == ComponentRegistry::Init(), "the pools could not be set up")) return;
    // Both are engine globals, and other benchmarks set deltaTime too (the animation one to 1/60),
    // so each scene sets its own values.
    deltaTime = 0.016f;
    fixedDeltaTime = kDefaultFixedDeltaTime;
    PhysicsSystem::_instance = nullptr;
    physics = new PhysicsSystem();
    if (!check.Expect(0 == physics->Init(), "the physics module did not start")) return;

    const Entity floor = Entity::Create();
    floor.AddComponent<TransformComponent>();
    auto fp = floor.AddComponent<PhysicsComponent>();
    fp->size = glm::vec3(50.0f, 0.5f, 50.0f);
    fp->isStatic = true;
    for (int i = 0; i < kBodies; ++i) {
      const Entity e = Entity::Create();
      // A grid of 32 columns, 1.5 apart, with the row from integer division: body 33 stands at
      // (-22.5, 1, -22.5) and body 999, in column 7 of row 31, at (-13.5, 1, 22.5). The spacing
      // leaves each sphere to rest on the floor rather than on a neighbour.
      e.AddComponent<TransformComponent>()->SetLocalTranslation(
          glm::vec3(1.5f * (i % 32) - 24.0f, 1.0f, 1.5f * (i / 32) - 24.0f));
      auto pc = e.AddComponent<PhysicsComponent>();
      pc->colliderType = kColliderSphere;
    }
    // Settle into resting contact.
    for (int frame = 0; frame < 30; ++frame) {
      // 30 frames of 10 steps make 300 fixed steps before any timing.
      if (!check.Expect(0 == Frame(10), "a settling frame failed")) return;
    }
  }

  bench::SetUpCheck check;
};

void BM_PhysicsPreUpdate(benchmark::State& state) {
  PhysicsScene scene;
  if (!scene.Ready(state)) return;
  // Neither a step nor a write-back runs in between, so this phase is repeated over a simulation
  // that does not advance.
  for (auto _ : state) benchmark::DoNotOptimize(scene.physics->PreUpdate());
  state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_PhysicsPreUpdate);

void BM_PhysicsStep(benchmark::State& state) {
  PhysicsScene scene;
  if (!scene.Ready(state)) return;
  // Each iteration advances the simulation by one more step, starting from the settled contacts.
  for (auto _ : state) benchmark::DoNotOptimize(scene.physics->Update());
  state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_PhysicsStep);

void BM_PhysicsPostUpdate(benchmark::State& state) {
  PhysicsScene scene;
  if (!scene.Ready(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(scene.physics->PostUpdate());
  state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_PhysicsPostUpdate);

// PreUpdate, one step, PostUpdate: the module's work for one fixed step.
void BM_PhysicsPreStepPost(benchmark::State& state) {
  PhysicsScene scene;
  if (!scene.Ready(state)) return;
  // The argument is the number of fixed steps between one PreUpdate and one PostUpdate. Items
  // count bodies per frame, not per step, so the run with 10 steps reports a lower rate for more
  // stepping work.
  for (auto _ : state) benchmark::DoNotOptimize(scene.Frame(static_cast<int>(state.range(0))));
  state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_PhysicsPreStepPost)->Arg(1)->Arg(10);

}  // namespace
}  // namespace orvo
