// Stands in for the Direct3D 11 back end until it is in the tree: a renderer that accepts every
// frame and draws nothing, so the program runs its window and main loop.
#include "engine/renderer/Renderer.h"

namespace orvo {
namespace {

class PlaceholderRenderer final : public Renderer {
 public:
  i32 Init() override { return 0; }
  i32 Release() override { return 0; }
  i32 Submit(CommandBuffer*) override { return 0; }
  i32 Present() override { return 0; }
  i32 CleanupResources(u32) override { return 0; }
  i32 GetFrameBufferSize(u32* width, u32* height) override {
    *width = 0;
    *height = 0;
    return 0;
  }
  f32 GetScalar() override { return 0.0f; }
};

}  // namespace

Renderer* CreateRenderer() { return new PlaceholderRenderer(); }

}  // namespace orvo
