#include <gtest/gtest.h>

#include <windows.h>

#include "engine/core/Engine.h"
#include "engine/platform/NativeContext.h"
#include "engine/renderer/dx11/RendererDX11.h"
#include "engine/rendering/RenderingSystem.h"

// The engine's whole start-up on the Direct3D 11 back end, in the program's working directory
// (build/windows/run, which holds the compiled shaders and the generated assets): the first
// processed frame submits every creation start-up recorded, and the device accepts all of them.

namespace orvo {
namespace {

struct BackEndState {
  u32 frames = 0;
  bool occluded = true;
  u32 vertexShaders = 0;
  u32 pixelShaders = 0;
  u32 computeShaders = 0;
  u32 pipelineStates = 0;
  u32 inputLayouts = 0;
  u32 samplers = 0;
  u32 textures = 0;
  u32 buffers = 0;
  bool atlasCreated = false;
  bool overlayBufferCreated = false;
};
BackEndState state;

// Looks at the back end's tables in the second frame, after the first one's Submit, then quits.
class FirstFrameProbe : public Module {
 public:
  i32 Init() override { return 0; }
  i32 Shutdown() override { return 0; }
  i32 Update() override {
    if (++state.frames < 2) return 0;
    const auto* dx = static_cast<const dx11::RendererDX11*>(RenderingSystem::_instance->renderer);
    state.occluded = dx->isOccluded;
    for (const auto& e : dx->vertexShaders) state.vertexShaders += e.shader != nullptr;
    for (const auto& e : dx->pixelShaders) state.pixelShaders += e.shader != nullptr;
    for (const auto& e : dx->computeShaders) state.computeShaders += e.shader != nullptr;
    for (const auto& e : dx->pipelineStates) {
      state.pipelineStates += e.depthStencilState != nullptr;
      state.inputLayouts += e.inputLayout != nullptr;
    }
    for (const auto& e : dx->samplers) state.samplers += e.samp != nullptr;
    for (u32 i = 0; i < kMaxTextures; ++i) state.textures += dx->textures[i].tex != nullptr;
    for (const auto& e : dx->buffers) state.buffers += e.buf != nullptr;
    const RenderingSystem* rs = RenderingSystem::_instance;
    state.atlasCreated = dx->textures[rs->fontRenderer.atlasTexture.id].tex != nullptr;
    state.overlayBufferCreated = dx->buffers[rs->fontRenderer.vertexBuffer.id].buf != nullptr;
    return NativeContext::_instance->Quit();
  }
};

TEST(RenderingStartupTest, FirstFrameCreatesEveryStartUpResourceOnTheDevice) {
  Engine engine;
  ASSERT_EQ(0, engine.Init());
  RenderingSystem* rs = RenderingSystem::_instance;
  ASSERT_NE(nullptr, rs);
  ASSERT_NE(nullptr, rs->cmdBuf);
  // 27 shaders, 9 constant buffers, 21 pipeline states, 4 samplers, 4 models' two buffers each,
  // 22 textures (defaults, lookup table, targets, shadow map and slices, fog volumes).
  EXPECT_EQ(91u, rs->cmdBuf->size);
  EXPECT_TRUE(rs->defaultTextures[5]) << "the BRDF lookup texture is missing from assets/";

  ASSERT_EQ(0, engine.AddModule(new FirstFrameProbe()));
  // The first frame's Submit result ends Run at once when it is not 0.
  EXPECT_EQ(0, engine.Run());
  ASSERT_EQ(2u, state.frames);
  EXPECT_FALSE(state.occluded);
  EXPECT_EQ(11u, state.vertexShaders);
  EXPECT_EQ(13u, state.pixelShaders);
  EXPECT_EQ(3u, state.computeShaders);
  EXPECT_EQ(21u, state.pipelineStates);
  EXPECT_EQ(21u, state.inputLayouts);
  EXPECT_EQ(4u, state.samplers);
  EXPECT_EQ(23u, state.textures);  // and the overlay's atlas
  EXPECT_EQ(17u, state.buffers);
  EXPECT_TRUE(state.atlasCreated);
  EXPECT_FALSE(state.overlayBufferCreated);  // no overlay content yet
}

}  // namespace
}  // namespace orvo
