#include "support/FuzzEngine.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/ecs/Entity.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/renderer/Renderer.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/rendering/RenderingSystem.h"
#include "engine/scene/Json.h"  // configures rapidjson: before its writer
#include "engine/scene/LevelReset.h"
#include "engine/scene/ResourceManager.h"
#include "engine/scene/SceneManager.h"
#include "support/FakePlatform.h"
#include "support/FuzzLevel.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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
u64 frameOffset = 0;
u64 liveObjects = 0;
int collisionObjects = 0;
std::string inputPath;
ResourceManager* levelResources = nullptr;
SceneManager* borrower = nullptr;

// Links every generated file into the working directory's assets/ where the fake platform put
// nothing of that name (its placeholder shaders and built-in files stay). Textures become a 2x2
// image each: the level's megabytes of maps would be read again in every run of the JSON
// targets, while the DDS target fuzzes their reading.
void LinkGeneratedAssets() {
  namespace fs = std::filesystem;
  const fs::path from = ORVO_FUZZ_ASSET_DIR;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(from, ec)) {
    if (!e.is_regular_file()) continue;
    const fs::path to = fs::path("assets") / fs::relative(e.path(), from);
    if (fs::exists(to)) continue;
    fs::create_directories(to.parent_path());
    if (to.extension() == ".texture") {
      test::WriteBytes(to.string(), test::BuildTestDds(2, 2));
    } else {
      fs::create_symlink(e.path(), to);
    }
  }
}

// The generated resource file with the small level's materials and textures added, so that
// both levels' scenes find theirs; the small level's file alone when there is none.
std::string LevelResourceFile() {
  const std::string small = kFuzzResourceFile;
  u8* bytes = nullptr;
  u64 size = 0;
  JsonDocument level, extra;
  if (ReadFile(kResourceFilePath, false, kAllocatorLevel, &bytes, &size) != 0 ||
      ParseJson(bytes, size, &level) != 0 || !level.IsObject()) {
    return small;
  }
  ORVO_ASSERT(ParseJson(reinterpret_cast<const u8*>(small.data()), small.size(), &extra) == 0);
  for (const char* key : {"materials", "textures"}) {
    JsonValue* to = const_cast<JsonValue*>(FindMember(level, key));
    if (!to || !to->IsArray()) continue;
    for (const JsonValue& element : extra[key].GetArray()) {
      to->PushBack(JsonValue(element, level.GetAllocator()), level.GetAllocator());
    }
  }
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  level.Accept(writer);
  return std::string(out.GetString(), out.GetSize());
}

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
  LinkGeneratedAssets();
  engine = new Engine();
  ORVO_ASSERT(engine->Init() == 0);
  // Start-up's own creations run in the first frame; the state after a reset is the one every
  // input must leave behind.
  NextFrame(*engine->renderingSystem);
  SceneManager none;
  ORVO_ASSERT(ResetLevel(none, engine->physicsSystem) == 0);
  baseline = Counts(*engine->renderingSystem);
  globalOffset = allocators[kAllocatorGlobal].offset;
  frameOffset = FrameAllocator().offset;
  liveObjects = test::fake.liveObjects.size();
  collisionObjects = engine->physicsSystem->dynamicsWorld->getNumCollisionObjects();
  inputPath = "fuzz-input-" + std::to_string(getpid());

  // The database copies the file, so the level allocator is free again afterwards.
  const std::string resources = LevelResourceFile();
  levelResources = new ResourceManager();
  ORVO_ASSERT(levelResources->InitFromData(reinterpret_cast<const u8*>(resources.data()),
                                           resources.size()) == 0);
  allocators[kAllocatorLevel].Reset();
  return *engine;
}

void StartFuzzEngine(int* argc, char*** argv) {
  namespace fs = std::filesystem;
  // libFuzzer keeps reading from the arguments it was given, so the new ones live as long.
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  const char* const pathFlags[] = {"-dict=", "-artifact_prefix=", "-exact_artifact_path="};
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    size_t start = arg.empty() || arg[0] != '-' ? 0 : std::string::npos;
    for (const char* flag : pathFlags) {
      if (arg.rfind(flag, 0) == 0) start = std::strlen(flag);
    }
    // The program's own name stays as given.
    if (i > 0 && start != std::string::npos && start < arg.size() &&
        fs::path(arg.substr(start)).is_relative()) {
      arg = arg.substr(0, start) + fs::absolute(arg.substr(start)).string();
    }
    args.push_back(arg);
  }
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argv = pointers.data();
  FuzzEngine();
}

const char* WriteInputFile(const u8* data, size_t size) {
  FuzzEngine();
  std::FILE* f = std::fopen(inputPath.c_str(), "wb");
  ORVO_ASSERT(f != nullptr);
  if (size) ORVO_ASSERT(std::fwrite(data, size, 1, f) == 1);
  ORVO_ASSERT(std::fclose(f) == 0);
  return inputPath.c_str();
}

void LendLevelResources(SceneManager& scene) {
  FuzzEngine();
  ORVO_ASSERT(borrower == nullptr);
  scene.resources = std::move(*levelResources);
  borrower = &scene;
}

void EndRun(SceneManager* scene) {
  Engine& e = FuzzEngine();
  RenderingSystem& rs = *e.renderingSystem;
  if (borrower) {
    ORVO_ASSERT(borrower == scene);
    // What the caches point to goes with the level.
    scene->resources.materialCache.clear();
    scene->resources.textureCache.clear();
    *levelResources = std::move(scene->resources);
    borrower = nullptr;
  }
  SceneManager none;
  ORVO_ASSERT(ResetLevel(scene ? *scene : none, e.physicsSystem) == 0);
  // Freed model slots keep their clip maps until reused; drop them so every run frees what it
  // allocated (libFuzzer takes a run that does not for a leak and has LeakSanitizer scan).
  // Freed ids go back on top of the free list, so the slots a run used are the first ones there.
  for (u32 k = rs.modelHandles.numInUse; k < kMaxModels; ++k) {
    Model& model = rs.models[rs.modelHandles.indices[k]];
    if (!model.header) break;
    model = Model();
  }
  // Only ids handed out move the allocator's free list (a fresh table costs more than the run).
  if (entityAllocator.numInUse != 0) ResetEntityIds();
  test::fake.commands.clear();

  ORVO_ASSERT(rs.numLevelResources == 0);
  ORVO_ASSERT(rs.cmdBuf != nullptr && rs.cmdBuf->size == 0);
  ORVO_ASSERT(allocators[kAllocatorLevel].offset == 0);
  ORVO_ASSERT(allocators[kAllocatorGlobal].offset == globalOffset);
  ORVO_ASSERT(FrameAllocator().offset == frameOffset);
  ORVO_ASSERT(Counts(rs) == baseline);
  ORVO_ASSERT(e.physicsSystem->dynamicsWorld->getNumCollisionObjects() == collisionObjects);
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
