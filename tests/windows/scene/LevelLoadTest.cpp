#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "engine/core/Engine.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/platform/NativeContext.h"
#include "engine/renderer/dx11/RendererDX11.h"
#include "engine/rendering/RenderingSystem.h"
#include "engine/scene/SceneManager.h"

// The generated level on the Direct3D 11 back end, loaded the game's way (the resource database,
// then the scene) in the program's working directory: the next Submit creates every model
// buffer, texture and material buffer the load recorded, and the physics module builds every
// collider. Unloading and loading it again does the same under new handles.

namespace orvo {
namespace {

struct Frame {
  bool occluded = true;
  u32 renderables = 0;
  u32 missingTextures = 0;  // a material's map with no texture on the device
  u32 missingBuffers = 0;   // a mesh's vertex or index buffer, or a material's buffer
};

// Kept outside the module, which the engine deletes at shutdown.
std::vector<Frame> frames;

class LevelModule : public Module {
 public:
  i32 Init() override {
    if (const i32 r = scene.resources.Init()) return r;
    return scene.LoadScene(kStartScenePath);
  }
  i32 Shutdown() override { return 0; }
  i32 Update() override {
    // Each Update after the first sees the device after the Submit that followed the load.
    ++updates;
    if (updates == 1) return 0;
    frames.push_back(Inspect());
    if (frames.size() == 2) return NativeContext::_instance->Quit();
    scene.Reset();
    if (const i32 r = Engine::_instance->UnloadLevel()) return r;
    updates = 0;
    return Init();
  }

  Frame Inspect() const {
    const RenderingSystem* rs = RenderingSystem::_instance;
    const auto* dx = static_cast<const dx11::RendererDX11*>(rs->renderer);
    Frame f;
    f.occluded = dx->isOccluded;
    for (u32 i = 0; i < Component<RenderableComponent>::numActive; ++i) {
      const RenderableComponent& r = Component<RenderableComponent>::components[i];
      ++f.renderables;
      for (u32 m = 0; m < r.model->numMeshes; ++m) {
        const Mesh& mesh = rs->meshes[r.model->meshes[m].id];
        f.missingBuffers += dx->buffers[mesh.vertexBuffer.id].buf == nullptr;
        f.missingBuffers += dx->buffers[mesh.indexBuffer.id].buf == nullptr;
      }
      for (u32 k = 0; k < r.numMaterials; ++k) {
        const Material* material = r.materials[k];
        f.missingBuffers += dx->buffers[material->materialParamsBuffer.id].buf == nullptr;
        for (TextureHandle t : material->textures) {
          if (t) f.missingTextures += dx->textures[t.id].tex == nullptr;
        }
      }
    }
    return f;
  }

  SceneManager scene;
  u32 updates = 0;
};

TEST(LevelLoadTest, TheLevelAndItsReloadAreCreatedOnTheDevice) {
  Engine engine;
  ASSERT_EQ(0, engine.Init());
  auto* level = new LevelModule();
  ASSERT_EQ(0, engine.AddModule(level));
  ASSERT_EQ(0, level->Init());
  EXPECT_GT(RenderingSystem::_instance->numLevelResources, 40u);

  // Run ends at once with the first nonzero Submit or physics result.
  EXPECT_EQ(0, engine.Run());
  ASSERT_EQ(2u, frames.size());
  for (const Frame& f : frames) {
    EXPECT_FALSE(f.occluded);
    EXPECT_GE(f.renderables, 15u);
    EXPECT_EQ(0u, f.missingTextures);
    EXPECT_EQ(0u, f.missingBuffers);
  }
}

}  // namespace
}  // namespace orvo
