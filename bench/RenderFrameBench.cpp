// Recording one frame of a full level (4096 objects, 64 lights) on the recording renderer, without
// Submit, against a plain loop that writes the same 4096 transform slots from the same transforms.
// Compare the two in one run: the ratio is what counts on a shared machine.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/SetUpCheck.h"
#include "engine/core/Engine.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/rendering/RenderingSystem.h"
#include "engine/rendering/frame/FrameRecording.h"
#include "engine/rendering/frame/FrameStages.h"
#include "support/FakePlatform.h"
#include "support/ModelBuilder.h"

namespace orvo {
namespace {

constexpr u32 kInstancedRenderables = 3000;  // 8 materials (2 transparent): runs of 375
constexpr u32 kSingleRenderables = 1031;     // every one its own key; 65 with two meshes
constexpr u32 kPointLights = 56;
constexpr u32 kSpotLights = 8;
constexpr u32 kObjects = 4096;  // one transform slot each

Entity Place(const glm::vec3& position, const glm::quat& rotation = glm::quat(1, 0, 0, 0)) {
  const Entity e = Entity::Create();
  TransformComponent& t = *e.AddComponent<TransformComponent>();
  t.localTransform.rotation = rotation;
  t.SetLocalTranslation(position);
  return e;
}

static_assert(kInstancedRenderables + kSingleRenderables + kPointLights + kSpotLights + 1 ==
                  kMaxEntities,
              "the level uses every entity id, one of them the camera's");

// The level, built by each benchmark run for itself on fresh pools and entity ids, and torn down
// when the run ends.
class Level {
 public:
  Level() { Build(); }
  ~Level() {
    if (rs != nullptr) {
      rs->Shutdown();
      delete rs;
    }
    for (u32 a : kAllocators) allocators[a].Shutdown();
    test::ResetFakePlatform();  // unregistered pools, fresh entity ids, no singletons
  }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  bool Ready(benchmark::State& state) const { return check.Ready(state); }

  // What the engine loop does between frames, without Submit.
  void NewFrame() {
    allocators[kAllocatorFrame0 + frameIndex].Reset();
    rs->cmdBuf = CommandBuffer::Create();
  }

  void CastShadows(bool on) {
    for (LightComponent* l : spots) l->castShadow = on;
  }

  RenderingSystem* rs = nullptr;
  std::vector<Transform> objectTransforms;  // of the 4096 objects, in list order

 private:
  static constexpr u32 kAllocators[] = {kAllocatorGlobal, kAllocatorLevel, kAllocatorFrame0,
                                        kAllocatorFrame1};

  void Build() {
    test::ResetFakePlatform();
    for (u32 a : kAllocators) {
      if (!check.Expect(0 == allocators[a].Init(256 * kMiB), "an allocator failed")) return;
    }
    RegisterEngineComponentTypes();
    if (!check.Expect(0 == ComponentRegistry::Init(), "the pools could not be set up")) return;
    rs = new RenderingSystem();
    if (!check.Expect(0 == rs->Init(), "the rendering system did not start")) return;

    test::ModelBuilder twoMeshes;
    twoMeshes.meshes = {{0, 3}, {0, 3}};
    const std::string path = test::MakeTempDir("orvo-bench") + "/two.model";
    test::WriteBytes(path, twoMeshes.Build());
    Model* two = rs->CreateModel(path.c_str(), kResourceLifetimeLevel);
    if (!check.Expect(nullptr != two, "the two-mesh model did not load")) return;

    std::vector<Material*> materials;
    for (u32 i = 0; i < 520; ++i) {
      materials.push_back(rs->CreateMaterial(i == 6 || i == 7 ? kMaterialDeferredTransparent
                                                              : kMaterialDeferredGeometryOpaque));
      if (!check.Expect(nullptr != materials.back(), "a material could not be made")) return;
    }
    auto renderable = [](Model* model, Material* material, u32 i) {
      const Entity e = Place(glm::vec3(f32(i % 64) - 32.0f, 0.0f, f32(i / 64)));
      RenderableComponent& r = *e.AddComponent<RenderableComponent>();
      r.model = model;
      r.AddMaterial(material);
    };
    for (u32 i = 0; i < kInstancedRenderables; ++i) renderable(rs->builtinCube, materials[i % 8], i);
    for (u32 j = 0; j < kSingleRenderables; ++j) {
      Model* model = j < 65 ? two : (j / 512) % 2 ? rs->builtinSphere : rs->builtinCone;
      renderable(model, materials[8 + j % 512], kInstancedRenderables + j);
    }
    for (u32 i = 0; i < kPointLights; ++i) {
      LightComponent& l =
          *Place(glm::vec3(f32(i % 8) * 8.0f - 28.0f, 2.0f, f32(i / 8) * 8.0f)).AddComponent<LightComponent>();
      l.lightType = kLightTypePoint;
      l.color = glm::vec4(1.0f);
      l.range = 6.0f;
    }
    const glm::quat down = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
    for (u32 i = 0; i < kSpotLights; ++i) {
      LightComponent& l = *Place(glm::vec3(f32(i) * 8.0f - 28.0f, 10.0f, 20.0f), down)
                               .AddComponent<LightComponent>();
      l.lightType = kLightTypeSpot;
      l.color = glm::vec4(1.0f);
      l.range = 20.0f;
      spots.push_back(&l);
    }
    CameraComponent& camera = *Place(glm::vec3(0, 10, -30)).AddComponent<CameraComponent>();
    camera.skyboxTexture = rs->defaultTextures[0];

    // One frame to upload the dirty materials and to learn the list order.
    FrameState f;
    NewFrame();
    if (!check.Expect(frame::SetUpCamera(*rs, f), "the level has no camera")) return;
    frame::BuildObjectList(f);
    frame::SortObjects(f);
    frame::MarkInstancedRuns(f);
    frame::SortObjects(f);
    if (!check.Expect(f.numObjects == kObjects, "the object list is not 4096 objects")) return;
    for (u32 i = 0; i < f.numObjects; ++i) {
      const Entity e = Component<RenderableComponent>::components[f.objects[i].renderableIndex].entity;
      objectTransforms.push_back(e.GetComponent<TransformComponent>()->worldTransform);
    }
    NewFrame();
    check.Expect(0 == rs->RenderFrame(), "the level's first frame failed");
  }

  bench::SetUpCheck check;
  std::vector<LightComponent*> spots;
};

void BM_RenderFrameRecording(benchmark::State& state) {
  Level level;
  if (!level.Ready(state)) return;
  level.CastShadows(state.range(0) != 0);
  // Every timed frame must record what this one does: the whole level, not a frame without it.
  level.NewFrame();
  if (0 != level.rs->RenderFrame()) {
    state.SkipWithError("the level's frame failed");
    return;
  }
  const u32 commands = level.rs->cmdBuf->size;
  bool same = true;
  for (auto _ : state) {
    level.NewFrame();
    same &= 0 == level.rs->RenderFrame() && level.rs->cmdBuf->size == commands;
  }
  if (!same) state.SkipWithError("a timed frame recorded other commands than the level's frame");
  state.counters["objects"] = static_cast<f64>(level.objectTransforms.size());
  state.counters["commands"] = static_cast<f64>(commands);
}
BENCHMARK(BM_RenderFrameRecording)->ArgName("shadows")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The reference: the 4096 transform slots (world and its inverse) from the same transforms.
void BM_TransformSlotLoop(benchmark::State& state) {
  Level level;
  if (!level.Ready(state)) return;
  const std::vector<Transform>& transforms = level.objectTransforms;
  std::vector<u8> slots(transforms.size() * kTransformSlotSize);
  for (auto _ : state) {
    for (u64 i = 0; i < transforms.size(); ++i) {
      const glm::mat4 world = transforms[i].ToMatrix();
      u8* slot = slots.data() + i * kTransformSlotSize;
      frame::StoreTransposed(slot, world);
      frame::StoreColumnMajor(slot + 64, glm::inverse(world));
    }
    benchmark::DoNotOptimize(slots.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TransformSlotLoop)->Unit(benchmark::kMicrosecond);

// The object list's two sorts and the instancing marks between them, from the unsorted list.
void BM_ObjectListSort(benchmark::State& state) {
  Level level;
  if (!level.Ready(state)) return;
  level.NewFrame();
  FrameState f;
  frame::SetUpCamera(*level.rs, f);
  frame::BuildObjectList(f);
  const std::vector<ActiveObject> unsorted(f.objects, f.objects + f.numObjects);
  for (auto _ : state) {
    std::memcpy(f.objects, unsorted.data(), unsorted.size() * sizeof(ActiveObject));
    frame::SortObjects(f);
    frame::MarkInstancedRuns(f);
    frame::SortObjects(f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ObjectListSort)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvo
