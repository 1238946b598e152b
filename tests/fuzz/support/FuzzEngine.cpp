#include "support/FuzzEngine.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/ecs/Entity.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/renderer/Renderer.h"
#include "engine/rendering/RenderingSystem.h"
#include "fakes/FakePlatform.h"

namespace orvo::fuzz {

namespace {

// Handles in use per table, as start-up left them.
struct TableCounts {
  u32 models, meshes, materials, buffers, textures, samplers, vertexShaders, pixelShaders,
      computeShaders, pipelineStates, entities;
  bool operator==(const TableCounts& o) const {
    return models == o.models && meshes == o.meshes && materials == o.materials &&
           buffers == o.buffers && textures == o.textures && samplers == o.samplers &&
           vertexShaders == o.vertexShaders && pixelShaders == o.pixelShaders &&
           computeShaders == o.computeShaders && pipelineStates == o.pipelineStates &&
           entities == o.entities;
  }
};

TableCounts Counts(const RenderingSystem& rs) {
  return TableCounts{rs.modelHandles.numInUse,        rs.meshHandles.numInUse,
                     rs.materialHandles.numInUse,     rs.bufferHandles.numInUse,
                     rs.textureHandles.numInUse,      rs.samplerHandles.numInUse,
                     rs.vertexShaderHandles.numInUse, rs.pixelShaderHandles.numInUse,
                     rs.computeShaderHandles.numInUse, rs.pipelineStateHandles.numInUse,
                     entityAllocator.numInUse};
}

Engine* engine = nullptr;
TableCounts baseline{};
u64 globalOffset = 0;
u64 liveObjects = 0;
std::string inputPath;

void NextFrame(RenderingSystem& rs) {
  ORVO_ASSERT(rs.renderer->Submit(rs.cmdBuf) == 0);
  ORVO_ASSERT(rs.renderer->Present() == 0);
  rs.EndFrame();
  frameIndex ^= 1u;
  allocators[kAllocatorFrame0 + frameIndex].Reset();
  rs.BeginFrame();
  test::fake.commands.clear();
}

}  // namespace

Engine& FuzzEngine() {
  if (engine) return *engine;
  test::ResetFakePlatform();  // also makes the temporary asset folder the working directory
  engine = new Engine();
  ORVO_ASSERT(engine->Init() == 0);
  // Start-up's own creations run in the first frame; the state after it is the one every input
  // must leave behind.
  NextFrame(*engine->renderingSystem);
  NextFrame(*engine->renderingSystem);
  baseline = Counts(*engine->renderingSystem);
  globalOffset = allocators[kAllocatorGlobal].offset;
  liveObjects = test::fake.liveObjects.size();
  inputPath = "fuzz-input-" + std::to_string(getpid());
  return *engine;
}

const char* WriteInputFile(const u8* data, size_t size) {
  FuzzEngine();
  std::FILE* f = std::fopen(inputPath.c_str(), "wb");
  ORVO_ASSERT(f != nullptr);
  if (size) ORVO_ASSERT(std::fwrite(data, size, 1, f) == 1);
  ORVO_ASSERT(std::fclose(f) == 0);
  return inputPath.c_str();
}

void EndRun() {
  Engine& e = FuzzEngine();
  RenderingSystem& rs = *e.renderingSystem;
  // The level's creations run before it is unloaded, as in the game.
  NextFrame(rs);
  ORVO_ASSERT(e.UnloadLevel() == 0);
  // Freed model slots keep their clip maps until reused; drop them so every run frees what it
  // allocated (libFuzzer takes a run that does not for a leak and has LeakSanitizer scan).
  for (u32 i = 0; i < kMaxModels; ++i) {
    if (rs.models[i].header && !rs.modelHandles.IsInUse(i)) rs.models[i] = Model();
  }
  // Only ids handed out move the allocator's free list (a fresh table costs more than the run).
  if (entityAllocator.numInUse != 0) ResetEntityIds();
  NextFrame(rs);
  ORVO_ASSERT(rs.numLevelResources == 0);
  ORVO_ASSERT(rs.cmdBuf != nullptr && rs.cmdBuf->size == 0);
  ORVO_ASSERT(allocators[kAllocatorLevel].offset == 0);
  ORVO_ASSERT(allocators[kAllocatorGlobal].offset == globalOffset);
  ORVO_ASSERT(Counts(rs) == baseline);
  ORVO_ASSERT(test::fake.liveObjects.size() == liveObjects);
  ORVO_ASSERT(test::fake.createdOnLive == 0 && test::fake.destroyedDead == 0);
}

volatile u8 touched;

void Touch(const void* data, u64 size) {
  const volatile u8* p = static_cast<const volatile u8*>(data);
  u8 sum = 0;
  for (u64 i = 0; i < size; ++i) sum = static_cast<u8>(sum + p[i]);
  touched = sum;
}

}  // namespace orvo::fuzz
