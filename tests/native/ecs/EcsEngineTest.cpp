#include <gtest/gtest.h>

#include "support/EcsFixture.h"
#include "engine/core/Engine.h"
#include "support/FakePlatform.h"

namespace orvo::test {
namespace {

class EcsEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakePlatform();
    fake.ticksPerRead = 200'000;  // 20 ms per clock read: every pass processes a frame
  }
  void TearDown() override { ResetFakePlatform(); }
};

TEST_F(EcsEngineTest, InitRegistersTheSixTypesInOrder) {
  Engine engine;
  ASSERT_EQ(0, engine.Init());
  EXPECT_EQ(6u, ComponentRegistry::numComponentTypes);
  EXPECT_EQ(&Component<AnimationComponent>::Init, ComponentRegistry::initFuncs[0]);
  EXPECT_EQ(&Component<CameraComponent>::Init, ComponentRegistry::initFuncs[1]);
  EXPECT_EQ(&Component<LightComponent>::Init, ComponentRegistry::initFuncs[2]);
  EXPECT_EQ(&Component<PhysicsComponent>::Init, ComponentRegistry::initFuncs[3]);
  EXPECT_EQ(&Component<RenderableComponent>::Init, ComponentRegistry::initFuncs[4]);
  EXPECT_EQ(&Component<TransformComponent>::Init, ComponentRegistry::initFuncs[5]);
  EXPECT_NE(nullptr, Component<TransformComponent>::components);
  ASSERT_EQ(0, engine.Shutdown());
  EXPECT_EQ(0u, ComponentRegistry::numComponentTypes);
  EXPECT_EQ(nullptr, Component<TransformComponent>::components);
  EXPECT_EQ(nullptr, entityFlags);
}

// Unload keeps records readable until the next frame's collection; the reload gets fresh ids;
// the engine can then quit (and start again in the same process).
TEST_F(EcsEngineTest, UnloadReloadAndQuit) {
  for (int run = 0; run < 2; ++run) {
    ResetFakePlatform();
    fake.ticksPerRead = 200'000;
    Engine engine;
    ASSERT_EQ(0, engine.Init());

    Entity first[3];
    for (Entity& e : first) {
      e = Entity::Create();
      e.AddComponent<TransformComponent>();
      e.AddComponent<AnimationComponent>()->layers.emplace_back("Upper", 1.0f, kBlendOverride);
    }
    EXPECT_EQ(0u, first[0].id);
    const auto anim = first[1].GetComponent<AnimationComponent>();

    Entity second = kMaxEntities;
    fake.onPass = [&] {
      if (fake.passes == 1) {
        ASSERT_EQ(0, engine.UnloadLevel());
        EXPECT_TRUE(anim);  // cleared, not yet collected
        EXPECT_EQ(2u, anim->layers.size());
        EXPECT_EQ(0u, Component<AnimationComponent>::numActive);
      } else if (fake.passes == 2) {
        EXPECT_FALSE(anim);  // the first frame collected it
        EXPECT_EQ(0u, Component<AnimationComponent>::count);
        second = Entity::Create();  // the reload
        second.AddComponent<AnimationComponent>();
        second.AddComponent<TransformComponent>();
      } else if (fake.passes == 3) {
        ASSERT_EQ(0, engine.UnloadLevel());
        fake.quitRequested = true;
      }
    };
    ASSERT_EQ(0, engine.Run());
    EXPECT_EQ(3u, second.id);  // never an old id
    EXPECT_EQ(0u, ComponentRegistry::numComponentTypes);
  }
}

}  // namespace
}  // namespace orvo::test
