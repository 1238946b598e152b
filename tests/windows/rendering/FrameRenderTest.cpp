#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/Engine.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/renderer/dx11/RendererDX11.h"
#include "engine/rendering/RenderingSystem.h"
#include "support/DdsImages.h"
#include "support/Dx11Fixture.h"

// The whole frame on the Direct3D 11 back end: the engine starts as the program does, each test
// builds a small scene in code, records and submits one frame, and reads back the tone-mapped
// picture in the lighting target (the back buffer is discarded at Present). Regions are compared
// with each other as the scene predicts, never with a stored picture.

namespace orvo {
namespace {

glm::quat AroundX(f32 degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(1, 0, 0)); }
glm::quat AroundY(f32 degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0)); }

struct Picture {
  u32 width = 0, height = 0;
  std::vector<f32> texels;  // RGBA

  // Mean colour of the (2r + 1)^2 texels around a pixel.
  glm::vec3 Mean(glm::ivec2 at, int r = 6) const {
    glm::vec3 sum(0.0f);
    int n = 0;
    for (int y = at.y - r; y <= at.y + r; ++y)
      for (int x = at.x - r; x <= at.x + r; ++x) {
        if (x < 0 || y < 0 || x >= int(width) || y >= int(height)) continue;
        const f32* t = &texels[(size_t(y) * width + x) * 4];
        sum += glm::vec3(t[0], t[1], t[2]);
        ++n;
      }
    return n ? sum / f32(n) : glm::vec3(-1.0f);
  }
};

f32 Luma(const glm::vec3& c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

class FrameRenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (engine) return;
    engine = new Engine();
    ASSERT_EQ(0, engine->Init());
    ASSERT_TRUE(RenderingSystem::_instance->defaultTextures[5]) << "run from build/windows/run";
  }
  void SetUp() override { ASSERT_NE(nullptr, engine); }
  void TearDown() override {
    // Each test is a level of its own.
    EXPECT_EQ(0, engine->UnloadLevel());
    ComponentRegistry::CollectDestroyed();
  }

  static RenderingSystem& Rs() { return *RenderingSystem::_instance; }

  static Entity Place(const glm::vec3& position, const glm::quat& rotation = glm::quat(1, 0, 0, 0),
                      const glm::vec3& scale = glm::vec3(1.0f)) {
    const Entity e = Entity::Create();
    TransformComponent& t = *e.AddComponent<TransformComponent>();
    t.localTransform.rotation = rotation;
    t.localTransform.scale = scale;
    t.SetLocalTranslation(position);
    return e;
  }
  static CameraComponent& MakeCamera(const glm::vec3& position, const glm::quat& rotation) {
    CameraComponent& c = *Place(position, rotation).AddComponent<CameraComponent>();
    c.fov = 60.0f;
    return c;
  }
  static Material* Opaque() { return Rs().CreateMaterial(kMaterialDeferredGeometryOpaque); }
  static Entity Box(Material* m, const glm::vec3& position, const glm::vec3& scale,
                    const glm::quat& rotation = glm::quat(1, 0, 0, 0)) {
    const Entity e = Place(position, rotation, scale);
    RenderableComponent& r = *e.AddComponent<RenderableComponent>();
    r.model = Rs().builtinCube;
    r.AddMaterial(m);
    return e;
  }
  static LightComponent& Light(LightType type, const glm::vec3& position, const glm::quat& rotation,
                               f32 range, f32 intensity) {
    LightComponent& l = *Place(position, rotation).AddComponent<LightComponent>();
    l.lightType = type;
    l.color = glm::vec4(1.0f);
    l.range = range;
    l.intensity = intensity;
    return l;
  }
  // A texture from a DDS image written to a temporary file.
  static TextureHandle Texture(const std::vector<u8>& dds, const char* name) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    const std::string path = std::string(dir) + name;
    EXPECT_TRUE(test::WriteFileBytes(path, dds));
    const TextureHandle t = Rs().CreateTexture(path.c_str(), kResourceLifetimeLevel);
    EXPECT_TRUE(t);
    return t;
  }

  // One processed frame as the engine loop runs it (no input or physics); `build` makes the scene
  // inside it, before the recording. Returns the tone-mapped picture.
  static Picture RenderFrame(const std::function<void()>& build) {
    Picture picture;
    frameIndex ^= 1u;
    allocators[kAllocatorFrame0 + frameIndex].Reset();
    RenderingSystem& rs = Rs();
    rs.BeginFrame();
    build();
    EXPECT_EQ(0, rs.Update());
    EXPECT_EQ(0, rs.renderer->Submit(rs.cmdBuf));
    ReadBack(rs.renderTargets[4], &picture);
    Dump(picture);
    EXPECT_EQ(0, rs.renderer->Present());
    rs.EndFrame();
    return picture;
  }

  // With ORVO_FRAME_DUMP set, each picture is also written there as a PPM file (for looking).
  static void Dump(const Picture& pic) {
    const char* dir = std::getenv("ORVO_FRAME_DUMP");
    if (!dir || pic.texels.empty()) return;
    const std::string path = std::string(dir) + "/" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ppm";
    std::vector<u8> bytes;
    const std::string header = "P6 " + std::to_string(pic.width) + " " + std::to_string(pic.height) + " 255\n";
    bytes.assign(header.begin(), header.end());
    for (size_t i = 0; i < pic.texels.size(); i += 4) {
      for (int c = 0; c < 3; ++c) bytes.push_back(u8(std::min(std::max(pic.texels[i + c], 0.0f), 1.0f) * 255.0f));
    }
    test::WriteFileBytes(path, bytes);
  }

  static void ReadBack(TextureHandle target, Picture* out) {
    auto* dx = static_cast<dx11::RendererDX11*>(Rs().renderer);
    auto* texture = static_cast<ID3D11Texture2D*>(dx->textures[target.id].tex);
    ASSERT_NE(nullptr, texture);
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    out->width = desc.Width;
    out->height = desc.Height;
    out->texels = test::ReadFloatTexture(dx->device, dx->context, texture);
  }

  // Where a world point lands on the screen, by the camera's own matrices (after the frame has
  // written its aspect).
  static glm::ivec2 Project(const CameraComponent& camera, const glm::vec3& p, const Picture& pic) {
    glm::mat4 view;
    camera.CalcViewMatrix(view);
    const glm::vec4 clip = camera.CalcProjectionMatrix() * view * glm::vec4(p, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return glm::ivec2(int((ndc.x * 0.5f + 0.5f) * pic.width), int((0.5f - ndc.y * 0.5f) * pic.height));
  }

  static Engine* engine;
};

Engine* FrameRenderTest::engine = nullptr;

// A cube turned 45 degrees shows two faces; a point light on the left lights only the left one.
TEST_F(FrameRenderTest, LitCubeIsBrighterOnTheSideFacingTheLight) {
  CameraComponent* camera = nullptr;
  const Picture pic = RenderFrame([&] {
    camera = &MakeCamera(glm::vec3(0, 0, -5), glm::quat(1, 0, 0, 0));
    Box(Opaque(), glm::vec3(0), glm::vec3(1), AroundY(45));
    Light(kLightTypePoint, glm::vec3(-4, 1, -4), glm::quat(1, 0, 0, 0), 15.0f, 4.0f);
  });
  const glm::vec3 facing = pic.Mean(Project(*camera, glm::vec3(-0.7f, 0, -0.7f), pic));
  const glm::vec3 away = pic.Mean(Project(*camera, glm::vec3(0.7f, 0, -0.7f), pic));
  EXPECT_GT(Luma(facing), Luma(away) + 0.2f) << Luma(facing) << " " << Luma(away);
  EXPECT_GT(Luma(away), 0.05f);  // the ambient light
  // (The background is not black: it lies at the far plane, behind all the fog the light shines through.)
}

// A spot light above a floor and a floating box: the floor is darker where the box's shadow
// falls (predicted by projecting the box from the light) than beside it.
TEST_F(FrameRenderTest, SpotLightCastsTheBoxShadowOnTheFloor) {
  CameraComponent* camera = nullptr;
  const Picture pic = RenderFrame([&] {
    camera = &MakeCamera(glm::vec3(0, 2, -6), AroundX(26));
    Material* m = Opaque();
    Box(m, glm::vec3(0, -1, 0), glm::vec3(10, 0.1f, 10));   // floor, top at y = -0.9
    Box(m, glm::vec3(0, 3, 0), glm::vec3(0.5f));            // box, y from 2.5 to 3.5
    LightComponent& spot = Light(kLightTypeSpot, glm::vec3(0, 8, 0), AroundX(90), 20.0f, 6.0f);
    spot.spotAngle = 90.0f;
    spot.castShadow = true;
  });
  // From the light at y = 8, the box's outline reaches |x|, |z| < 0.5 * 8.9 / 5.5 = 0.81 at least.
  const glm::vec3 shadow = pic.Mean(Project(*camera, glm::vec3(0, -0.9f, 0), pic), 4);
  const glm::vec3 litLeft = pic.Mean(Project(*camera, glm::vec3(-2.0f, -0.9f, 0), pic), 4);
  const glm::vec3 litRight = pic.Mean(Project(*camera, glm::vec3(2.0f, -0.9f, 0), pic), 4);
  EXPECT_GT(Luma(litLeft), 0.2f);
  EXPECT_NEAR(Luma(litLeft), Luma(litRight), 0.05f);
  // In the shadow only the ambient light and the lit fog in front of the floor remain.
  EXPECT_LT(Luma(shadow), 0.65f * Luma(litLeft)) << Luma(shadow) << " " << Luma(litLeft);
  const glm::vec3 beside = pic.Mean(Project(*camera, glm::vec3(1.3f, -0.9f, 0), pic), 4);
  EXPECT_GT(Luma(beside), 0.9f * Luma(litLeft));
}

// The sky box shows where nothing is drawn, in the colour of the face the camera looks at (above
// the horizon, where the fog thins out with height).
TEST_F(FrameRenderTest, SkyBoxFillsWhatNothingCovers) {
  CameraComponent* camera = nullptr;
  const Picture pic = RenderFrame([&] {
    camera = &MakeCamera(glm::vec3(0, 0, -5), glm::quat(1, 0, 0, 0));
    // Faces +X, -X, +Y, -Y, +Z (blue, ahead), -Z.
    camera->skyboxTexture = Texture(test::BuildRgbaDds(4, {0xff0000ffu, 0xff00ff00u, 0xff00ffffu,
                                                           0xffff00ffu, 0xffff0000u, 0xffffff00u}),
                                    "orvo-frame-sky.dds");
    Box(Opaque(), glm::vec3(-2, 0, 0), glm::vec3(0.5f));
    Light(kLightTypeDirectional, glm::vec3(0), AroundY(20), 1.0f, 2.0f);
  });
  const glm::vec3 sky = pic.Mean(Project(*camera, glm::vec3(2, 1.5f, 0), pic));
  const glm::vec3 box = pic.Mean(Project(*camera, glm::vec3(-2, 0, -0.5f), pic), 3);
  EXPECT_GT(sky.b, 0.5f);
  EXPECT_LT(sky.r, 0.05f);
  EXPECT_LT(sky.g, 0.05f);
  // The lit white box is grey, not sky blue.
  EXPECT_GT(box.r, 0.1f);
  EXPECT_NEAR(box.r, box.b, 0.05f);
}

// A half-transparent red box in front of a white wall: the wall shows through it, tinted; over
// the empty background the box is red alone.
TEST_F(FrameRenderTest, TransparentBoxBlendsWithWhatIsBehindIt) {
  CameraComponent* camera = nullptr;
  const Picture pic = RenderFrame([&] {
    camera = &MakeCamera(glm::vec3(0, 0, -5), glm::quat(1, 0, 0, 0));
    Box(Opaque(), glm::vec3(2, 0, 3), glm::vec3(3, 3, 0.2f));  // wall on the right half
    Material* glass = Rs().CreateMaterial(kMaterialDeferredTransparent);
    glass->textures[kMaterialTextureAlbedo] =
        Texture(test::BuildRgbaDds(2, {0xc00000ffu}), "orvo-frame-glass.dds");  // red, alpha 0.75
    Box(glass, glm::vec3(0, 0, 0), glm::vec3(1.5f, 0.5f, 0.5f));  // straddles the wall's left edge
    Light(kLightTypeDirectional, glm::vec3(0), glm::quat(1, 0, 0, 0), 1.0f, 0.6f);
  });
  const glm::vec3 wall = pic.Mean(Project(*camera, glm::vec3(3, 1.5f, 2.8f), pic));
  const glm::vec3 overWall = pic.Mean(Project(*camera, glm::vec3(0.8f, 0, -0.5f), pic), 3);
  const glm::vec3 overNothing = pic.Mean(Project(*camera, glm::vec3(-0.8f, 0, -0.5f), pic), 3);
  EXPECT_GT(wall.g, 0.3f);
  // Behind the glass the wall's green is cut but not gone; red stays strong.
  EXPECT_LT(overWall.g, 0.85f * wall.g) << overWall.g << " " << wall.g;
  EXPECT_GT(overWall.g, 0.15f * wall.g);
  EXPECT_GT(overWall.r, overWall.g + 0.1f);
  // Over the black background only the glass's own red remains.
  EXPECT_GT(overNothing.r, 0.2f);
  EXPECT_LT(overNothing.g, 0.05f);
  EXPECT_GT(overWall.g, overNothing.g + 0.1f);
}

// Two equal boxes lit the same way, one near and one far: the fog leaves the near one almost as
// it is and dims the far one.
TEST_F(FrameRenderTest, FogChangesDistantPixelsMoreThanNearOnes) {
  CameraComponent* camera = nullptr;
  const Picture pic = RenderFrame([&] {
    camera = &MakeCamera(glm::vec3(0, 0, 0), glm::quat(1, 0, 0, 0));
    Material* m = Opaque();
    Box(m, glm::vec3(-1.5f, 0, 5), glm::vec3(0.5f));
    Box(m, glm::vec3(12, 0, 45), glm::vec3(4.0f));
    Light(kLightTypeDirectional, glm::vec3(0), glm::quat(1, 0, 0, 0), 1.0f, 1.0f);
  });
  const glm::vec3 nearFace = pic.Mean(Project(*camera, glm::vec3(-1.5f, 0, 4.5f), pic), 4);
  const glm::vec3 farFace = pic.Mean(Project(*camera, glm::vec3(12, 0, 41), pic), 4);
  EXPECT_GT(Luma(nearFace), 0.2f);
  EXPECT_LT(Luma(farFace), 0.8f * Luma(nearFace)) << Luma(farFace) << " " << Luma(nearFace);
  EXPECT_GT(Luma(farFace), 0.0f);
}

}  // namespace
}  // namespace orvo
