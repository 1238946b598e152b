// Scene files: loaded as the level over the level's material database, then the physics
// module's next pre-update builds the bodies of the loaded colliders.

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/scene/SceneManager.h"
#include "support/FuzzEngine.h"

using namespace orvo;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::StartFuzzEngine(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  Engine& engine = fuzz::FuzzEngine();
  SceneManager scene;
  fuzz::LendLevelResources(scene);
  const i32 loaded = scene.LoadSceneFromData(data, size);
  ORVO_ASSERT(loaded == 0 || loaded == -1);
  // A failed load keeps what it built: both kinds of level must be safe to run and unload.
  ORVO_ASSERT(engine.physicsSystem->PreUpdate() == 0);
  fuzz::EndRun(&scene);
  return 0;
}
