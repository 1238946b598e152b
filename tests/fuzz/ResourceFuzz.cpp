// Resource files: indexed as the level's material database, then every material and texture it
// names requested, as a scene would.

#include <string>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/scene/SceneManager.h"
#include "support/FuzzEngine.h"

using namespace orvo;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::StartFuzzEngine(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  fuzz::FuzzEngine();
  SceneManager scene;  // owns the database, as in a level
  ResourceManager& resources = scene.resources;
  const i32 indexed = resources.InitFromData(data, size);
  ORVO_ASSERT(indexed == 0 || indexed == -1);
  if (indexed == 0) {
    std::vector<std::string> names;
    for (const auto& m : resources.materialIndex) names.push_back(m.first);
    for (const std::string& name : names) {
      Material* first = resources.GetMaterial(name);
      ORVO_ASSERT(resources.GetMaterial(name) == first || first == nullptr);  // cached once built
    }
    names.clear();
    for (const auto& t : resources.textureIndex) names.push_back(t.first);
    for (const std::string& name : names) {
      TextureHandle texture;
      resources.GetTexture(&texture, name);
    }
  }
  fuzz::EndRun(&scene);
  return 0;
}
