/*
 * Checks the state the renderer is in once the fixture has set it up: frame buffer size, feature
 * level, default target views and current targets.
 */
#include "support/Dx11Fixture.h"

namespace orvo::test {
namespace {

using Dx11FrameTest = Dx11Test;

TEST_F(Dx11FrameTest, InitMakesTheDeviceAndDefaultTargets) {
  u32 w = 0, h = 0;
  EXPECT_EQ(0, r->GetFrameBufferSize(&w, &h));
  EXPECT_EQ(1280u, w);
  EXPECT_EQ(720u, h);
  // A lower bound, so a device with a higher level passes too.
  EXPECT_GE(r->device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
  EXPECT_NE(nullptr, r->textures[kBackBufferTextureId].rtv);
  EXPECT_NE(nullptr, r->textures[kDefaultDepthTextureId].dsv);
  EXPECT_EQ(0x20401u, r->currentRenderTargets[0].Value());
  EXPECT_EQ(0x20400u, r->currentDepthRenderTarget.Value());
  EXPECT_EQ(0.0f, r->GetScalar());
}

}  // namespace
}  // namespace orvo::test
