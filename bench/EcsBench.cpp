/*
 * Measures the component pools: creating and unloading records, reading them through handles or
 * straight from the dense array, and carrying world transforms down a hierarchy, with flat loops
 * as the yardstick. World sets up the pools and entity ids, and Forest arranges transforms into
 * trees on top of it. Pools and ids are global state, so only one World may exist at a time, and a
 * benchmark has to check Ready before it touches a record.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/SetUpCheck.h"
#include "engine/animation/AnimationComponent.h"
#include "engine/core/Engine.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/ecs/TransformLanes.h"
#include "engine/physics/PhysicsComponent.h"
#include "support/HierarchyReference.h"

namespace orvo {
namespace {

using Transforms = Component<TransformComponent>;

// The six engine pools, as after start-up, and 4096 live entities.
struct World {
  World() {
    if (!check.Expect(0 == ComponentRegistry::Shutdown(), "old pools did not shut down")) return;
    ResetEntityIds();
    RegisterEngineComponentTypes();
    if (!check.Expect(0 == ComponentRegistry::Init(), "the pools could not be set up")) return;
    for (u32 i = 0; i < kMaxEntities; ++i) entities.push_back(Entity::Create());
    // Ids count up from 0 after the reset, so 4096 creations must end at 4095; another value means
    // that the numbering did not start afresh.
    check.Expect(entities.back().id == kMaxEntities - 1, "the entity ids were not fresh");
  }
  ~World() {
    ComponentRegistry::Shutdown();
    ResetEntityIds();
  }
  // The destructor shuts down the global pools, so a copy would pull them away from the World
  // still using them.
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  bool Ready(benchmark::State& state) const { return check.Ready(state); }
  static void Unload() {
    ComponentRegistry::Clear();
    ComponentRegistry::CollectDestroyed();
  }
  bench::SetUpCheck check;
  std::vector<Entity> entities;
};

void BM_CreateTransforms(benchmark::State& state) {
  World w;
  if (!w.Ready(state)) return;
  for (auto _ : state) {
    // Unloading makes room for the same entities again and is kept out of the figure. Pausing has
    // a cost of its own, which is spread here over 4096 creations.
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
  if (!w.Ready(state)) return;
  for (auto _ : state) {
    for (Entity e : w.entities) benchmark::DoNotOptimize(Component<AnimationComponent>::Create(e));
    // Inside the timing, unlike in BM_CreateTransforms, because giving up the records' heap
    // storage is part of the cycle being measured.
    World::Unload();
  }
  state.SetItemsProcessed(state.iterations() * kMaxEntities);
}
BENCHMARK(BM_AnimationLevelCycle);

void BM_HandleAccess(benchmark::State& state) {
  World w;
  if (!w.Ready(state)) return;
  std::vector<TransformHandle> handles;
  for (Entity e : w.entities) handles.push_back(Transforms::Create(e));
  for (auto _ : state) {
    f32 sum = 0.0f;
    // The same sum as in BM_DenseIteration, so the gap between the two results is the price of
    // resolving a handle for each record.
    for (const TransformHandle& h : handles) sum += h->worldTransform.translation.x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kMaxEntities);
}
BENCHMARK(BM_HandleAccess);

void BM_DenseIteration(benchmark::State& state) {
  World w;
  if (!w.Ready(state)) return;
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

// All 4096 records: `roots` roots and the rest spread evenly below them, as direct children of
// the roots (chains 0) or as chains.
struct Forest {
  // Declared before the handles so that the pools exist before any handle is made and outlive the
  // ones in `roots`.
  World w;
  std::vector<TransformHandle> roots;

  Forest(u32 numRoots, bool chains) {
    if (!w.check.Passed()) return;
    std::vector<TransformHandle> last(numRoots);
    for (u32 i = 0; i < kMaxEntities; ++i) {
      TransformHandle h = Transforms::Create(w.entities[i]);
      h->localTransform.translation = glm::vec3(1.0f, 0.0f, 0.0f);
      h->localTransform.rotation = glm::angleAxis(0.01f * static_cast<f32>(i), glm::vec3(0, 1, 0));
      // Records are dealt out to the trees in turn. With 64 roots, record 130 belongs to tree 2:
      // as a chain it hangs below record 66, otherwise directly below root 2. Each tree gets 64
      // records, and a parent is created before its children. numRoots must not be 0.
      const u32 tree = i % numRoots;
      if (i < numRoots) {
        roots.push_back(h);
      } else {
        h->SetParent(chains ? last[tree] : roots[tree]);
      }
      last[tree] = h;
    }
    // Gives every record a valid world transform before timing; the flat loops take these values
    // as the expected result.
    for (TransformHandle& r : roots) r->UpdateTransform();
  }
};

void BM_UpdateTransform(benchmark::State& state) {
  Forest f(static_cast<u32>(state.range(0)), state.range(1) != 0);
  if (!f.w.Ready(state)) return;
  for (auto _ : state) {
    for (TransformHandle& r : f.roots) r->UpdateTransform();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMaxEntities);
}
BENCHMARK(BM_UpdateTransform)
    ->ArgNames({"roots", "chains"})
    ->Args({4096, 0})
    ->Args({64, 0})
    ->Args({64, 1});

// The references for BM_UpdateTransform: the same compositions over the same records, as one
// flat loop in parents-first order (pool order here) with each record's parent a position. The
// plain loop composes with scalar glm arithmetic; the lanes loop with the engine's SSE
// composition, so against it only the walk in tree order is measured.
template <bool kLanes>
void UpdateTransformFlatLoop(benchmark::State& state) {
  Forest f(static_cast<u32>(state.range(0)), state.range(1) != 0);
  if (!f.w.Ready(state)) return;
  const u32 n = Transforms::count;
  std::vector<Transform> expected(n);
  std::vector<u32> parent(n, kNoIndex);
  TransformComponent* records = Transforms::components;
  for (u32 i = 0; i < n; ++i) {
    expected[i] = records[i].worldTransform;
    // The parent's pool position is read out of the handle once, so the timed loop pays for no
    // handle lookups. Roots keep kNoIndex.
    if (records[i].parent) parent[i] = *records[i].parent.indexPtr;
    // The flat loop makes a single pass, so a parent further back would still hold its world
    // transform from the previous pass when the child reads it.
    if (parent[i] != kNoIndex && parent[i] >= i) state.SkipWithError("a parent after its child");
  }
  for (auto _ : state) {
    for (u32 i = 0; i < n; ++i) {
      TransformComponent& r = records[i];
      if (parent[i] == kNoIndex) {
        r.worldTransform = r.localTransform;
      } else if (kLanes) {
        StoreTransform(Compose(LoadTransform(r.localTransform),
                               LoadTransform(records[parent[i]].worldTransform)),
                       r.worldTransform);
      } else {
        r.worldTransform =
            test::reference::Compose(r.localTransform, records[parent[i]].worldTransform);
      }
    }
    benchmark::ClobberMemory();
  }
  for (u32 i = 0; i < n; ++i) {
    // The comparison is bitwise, not within a tolerance: scalar and SSE composition must round
    // alike, and even 0 against -0 counts as a difference.
    if (std::memcmp(&expected[i], &records[i].worldTransform, sizeof(Transform)) != 0)
      state.SkipWithError("the flat loop composed other world transforms");
  }
  state.SetItemsProcessed(state.iterations() * kMaxEntities);
}

void BM_UpdateTransformFlatLoop(benchmark::State& state) { UpdateTransformFlatLoop<false>(state); }
BENCHMARK(BM_UpdateTransformFlatLoop)
    ->ArgNames({"roots", "chains"})
    ->Args({4096, 0})
    ->Args({64, 0})
    ->Args({64, 1});

void BM_UpdateTransformFlatLanesLoop(benchmark::State& state) {
  UpdateTransformFlatLoop<true>(state);
}
// There is no run with 4096 roots: every record would take the copying branch and no lanes
// composition would be timed.
BENCHMARK(BM_UpdateTransformFlatLanesLoop)
    ->ArgNames({"roots", "chains"})
    ->Args({64, 0})
    ->Args({64, 1});

}  // namespace
}  // namespace orvo
