#include <benchmark/benchmark.h>

#include <vector>

#include "engine/animation/AnimationComponent.h"
#include "engine/core/Engine.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/physics/PhysicsComponent.h"

namespace orvo {
namespace {

using Transforms = Component<TransformComponent>;

// The six engine pools, as after start-up, and 4096 live entities.
struct World {
  World() {
    ComponentRegistry::Shutdown();
    ResetEntityIds();
    RegisterEngineComponentTypes();
    ComponentRegistry::Init();
    for (u32 i = 0; i < kMaxEntities; ++i) entities.push_back(Entity::Create());
  }
  ~World() {
    ComponentRegistry::Shutdown();
    ResetEntityIds();
  }
  static void Unload() {
    ComponentRegistry::Clear();
    ComponentRegistry::CollectDestroyed();
  }
  std::vector<Entity> entities;
};

void BM_CreateTransforms(benchmark::State& state) {
  World w;
  for (auto _ : state) {
    state.PauseTiming();
    World::Unload();
    state.ResumeTiming();
    for (Entity e : w.entities) benchmark::DoNotOptimize(Transforms::Create(e));
  }
  state.SetItemsProcessed(state.iterations() * kMaxEntities);
}
BENCHMARK(BM_CreateTransforms);

// Create, clear and collect: one full level cycle of the animation pool, whose records own heap
// storage (one layer each).
void BM_AnimationLevelCycle(benchmark::State& state) {
  World w;
  for (auto _ : state) {
    for (Entity e : w.entities) benchmark::DoNotOptimize(Component<AnimationComponent>::Create(e));
    World::Unload();
  }
  state.SetItemsProcessed(state.iterations() * kMaxEntities);
}
BENCHMARK(BM_AnimationLevelCycle);

void BM_HandleAccess(benchmark::State& state) {
  World w;
  std::vector<TransformHandle> handles;
  for (Entity e : w.entities) handles.push_back(Transforms::Create(e));
  for (auto _ : state) {
    f32 sum = 0.0f;
    for (const TransformHandle& h : handles) sum += h->worldTransform.translation.x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kMaxEntities);
}
BENCHMARK(BM_HandleAccess);

void BM_DenseIteration(benchmark::State& state) {
  World w;
  for (Entity e : w.entities) Transforms::Create(e);
  for (auto _ : state) {
    f32 sum = 0.0f;
    const TransformComponent* records = Transforms::components;
    for (u32 i = 0, n = Transforms::numActive; i < n; ++i) {
      sum += records[i].worldTransform.translation.x;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kMaxEntities);
}
BENCHMARK(BM_DenseIteration);

// UpdateTransform over all 4096 records: state.range(0) roots, the rest spread evenly below them
// as direct children (flat) or as chains (deep).
void BM_UpdateTransform(benchmark::State& state) {
  World w;
  const u32 roots = static_cast<u32>(state.range(0));
  const bool chains = state.range(1) != 0;
  std::vector<TransformHandle> rootHandles;
  std::vector<TransformHandle> last(roots);
  for (u32 i = 0; i < kMaxEntities; ++i) {
    TransformHandle h = Transforms::Create(w.entities[i]);
    h->localTransform.translation = glm::vec3(1.0f, 0.0f, 0.0f);
    h->localTransform.rotation = glm::angleAxis(0.01f * static_cast<f32>(i), glm::vec3(0, 1, 0));
    const u32 tree = i % roots;
    if (i < roots) {
      rootHandles.push_back(h);
      last[tree] = h;
    } else {
      h->SetParent(chains ? last[tree] : rootHandles[tree]);
      last[tree] = h;
    }
  }
  for (auto _ : state) {
    for (TransformHandle& r : rootHandles) r->UpdateTransform();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMaxEntities);
}
BENCHMARK(BM_UpdateTransform)
    ->ArgNames({"roots", "chains"})
    ->Args({4096, 0})
    ->Args({64, 0})
    ->Args({64, 1});

}  // namespace
}  // namespace orvo
