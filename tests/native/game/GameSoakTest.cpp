// A long run of the game on the recording renderer: 20,000 frames of walking and turning with
// the level unloaded and reloaded every 200 frames. Every reload must come back to the same
// entities, level resources and live GPU objects as the first, and the run must end cleanly (the
// sanitizer build also checks that nothing leaks and nothing reads freed memory).
#include <gtest/gtest.h>

#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/physics/PhysicsComponent.h"
#include "engine/rendering/RenderingSystem.h"
#include "support/GameFixture.h"

namespace orvo::test {
namespace {

using GameSoakTest = GameTest;

constexpr u64 kSoakFrames = 20'000;
constexpr u64 kCycle = 200;
constexpr u64 kUnloadAt = 150;  // frame of a cycle that holds U; the cycle's last frame holds L

struct LevelCounts {
  u32 entities, renderables, lights, bodies, levelResources;
  size_t liveObjects;
  bool operator==(const LevelCounts& o) const {
    return entities == o.entities && renderables == o.renderables && lights == o.lights &&
           bodies == o.bodies && levelResources == o.levelResources && liveObjects == o.liveObjects;
  }
};

LevelCounts Count() {
  u32 bodies = 0;
  for (u32 i = 0; i < Component<PhysicsComponent>::numActive; ++i) {
    bodies += Component<PhysicsComponent>::components[i].rigidBody != nullptr;
  }
  return {Component<TransformComponent>::numActive, Component<RenderableComponent>::numActive,
          Component<LightComponent>::numActive, bodies,
          RenderingSystem::_instance->numLevelResources, fake.liveObjects.size()};
}

TEST_F(GameSoakTest, TwentyThousandFramesWithReloadsEvery200) {
  ASSERT_EQ(0, Start());
  u64 loads = 0, unloads = 0;
  bool haveReference = false;
  LevelCounts reference{};
  script = [&](u64 frame, InputState& s) {
    fake.commands.clear();  // the recorder keeps every command; only the live table matters here
    const u64 f = frame % kCycle;
    if (f == kUnloadAt) HoldKey(s, kKeyUnload);
    if (f == kCycle - 1) HoldKey(s, kKeyReload);
    if (f < 60) HoldKey(s, kKeyForward);
    if (f >= 40 && f < 70) HoldKey(s, kKeyRight);
    if (f >= 90 && f < 120) {
      s.padConnected = true;
      s.leftStickX = -0.7f;
      s.leftStickY = -0.7f;
      s.rightStickX = 0.5f;
    }
    s.mouseX = (f % 50 < 25) ? 3.0f : -3.0f;
    s.mouseY = (f % 80 < 40) ? 1.0f : -1.0f;
  };
  check = [&](u64 frame) {
    const u64 f = frame % kCycle;
    if (f == kUnloadAt) {
      ASSERT_FALSE(game->isLoaded) << frame;
      ++unloads;
    }
    if (f == kCycle - 1) {
      ASSERT_TRUE(game->isLoaded) << frame;
      ++loads;
    }
    // Ten frames into each cycle the level is settled: bodies built, bone buffer made.
    if (f == 10) {
      const LevelCounts now = Count();
      if (!haveReference && frame >= kCycle) {
        reference = now;
        haveReference = true;
      } else if (haveReference) {
        ASSERT_TRUE(reference == now) << "frame " << frame;
      }
    }
  };
  ASSERT_EQ(0, RunFrames(kSoakFrames));
  EXPECT_EQ(kSoakFrames / kCycle, unloads);
  EXPECT_EQ(kSoakFrames / kCycle, loads);
  EXPECT_TRUE(haveReference);
  EXPECT_GT(reference.bodies, 1u);
  EXPECT_TRUE(fake.rendererReleased);
  EXPECT_EQ(0u, fake.createdOnLive);
  EXPECT_EQ(0u, fake.destroyedDead);
}

}  // namespace
}  // namespace orvo::test
