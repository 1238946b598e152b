#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/physics/PhysicsComponent.h"
#include "engine/physics/PhysicsSystem.h"
#include "support/FakePlatform.h"

namespace orvo {
namespace {

using test::fake;

// The physics module inside the engine loop, on the fake platform.
class PhysicsEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetFakePlatform();
    engine = new Engine();
    ASSERT_EQ(0, engine->Init());
  }
  void TearDown() override {
    if (!fake.nativeShutdown) {
      EXPECT_EQ(0, engine->Shutdown());
    }
    delete engine;
  }

  // One loop pass per counter value (1 MHz clock); the loop quits after the last, calling
  // `atEnd` first (the engine shuts down, pools included, when the loop ends).
  i32 RunWithClock(std::vector<i64> passTimes, std::function<void()> atEnd = [] {}) {
    fake.frequency = 1'000'000;
    fake.counter = 0;
    fake.quitRequested = false;
    pass = 0;
    fake.onPass = [this, passTimes, atEnd] {
      if (pass < passTimes.size()) {
        fake.counter = passTimes[pass++];
      } else if (!fake.quitRequested) {
        atEnd();
        fake.quitRequested = true;
      }
    };
    return engine->Run();
  }

  static Component<PhysicsComponent> MakeBody(glm::vec3 position) {
    const Entity e = Entity::Create();
    e.AddComponent<TransformComponent>()->SetLocalTranslation(position);
    return e.AddComponent<PhysicsComponent>();
  }

  Engine* engine = nullptr;
  size_t pass = 0;
};

// One step of 0.0016 s per fixed step, also in a long frame: the body's speed counts the steps.
TEST_F(PhysicsEngineTest, BodyFallsOneFixedStepPerEngineStep) {
  const Component<PhysicsComponent> ball = MakeBody(glm::vec3(0.0f, 100.0f, 0.0f));
  f32 velocity = 0.0f, height = 0.0f;
  ASSERT_EQ(0, RunWithClock({16'000, 32'000, 82'000, 98'000}, [&] {
              velocity = ball->rigidBody->getLinearVelocity().y();
              const Entity e = ball.entity;
              height = e.GetComponent<TransformComponent>()->worldTransform.translation.y;
            }));
  const f32 steps = static_cast<f32>(engine->fixedSteps);
  EXPECT_NEAR(61.0f, steps, 1.0f);
  EXPECT_NEAR(-9.8f * 0.0016f * steps, velocity, 1e-3f);
  EXPECT_LT(height, 100.0f);
}

TEST_F(PhysicsEngineTest, UnloadedLevelsBodiesAreGoneAfterTheNextFrame) {
  MakeBody(glm::vec3(0.0f, 10.0f, 0.0f));
  MakeBody(glm::vec3(5.0f, 10.0f, 0.0f));
  std::vector<int> bodiesSeen;
  fake.frequency = 1'000'000;
  fake.counter = 0;
  fake.onPass = [&] {
    // Between frames, as the game would: the third pass unloads the level.
    bodiesSeen.push_back(engine->physicsSystem->dynamicsWorld->getNumCollisionObjects());
    if (pass == 2) {
      ASSERT_EQ(0, engine->UnloadLevel());
    }
    if (pass == 4) fake.quitRequested = true;
    fake.counter = static_cast<i64>(++pass) * 16'000;
  };
  ASSERT_EQ(0, engine->Run());
  EXPECT_EQ((std::vector<int>{0, 2, 2, 0, 0}), bodiesSeen);
}

TEST_F(PhysicsEngineTest, RefusedRecordEndsTheRunWithItsCode) {
  const Component<PhysicsComponent> bad = MakeBody(glm::vec3(0.0f));
  bad->colliderType = kColliderMesh;  // dynamic mesh colliders are refused
  EXPECT_EQ(-1, RunWithClock({16'000, 32'000}));
  EXPECT_EQ(0u, fake.submits);
  EXPECT_FALSE(fake.nativeShutdown);
}

}  // namespace
}  // namespace orvo
