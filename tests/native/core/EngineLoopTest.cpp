#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/platform/InputSystem.h"
#include "engine/rendering/RenderingSystem.h"
#include "support/FakePlatform.h"

namespace orvo {
namespace {

using test::fake;

// What the probe modules saw; kept outside them because shutdown deletes the modules.
struct ProbeLog {
  struct Frame {
    u32 frameIndex;
    f32 deltaTime;
    u32 fixedSteps;
    InputState input;
  };
  std::vector<Frame> updates;
  u32 stepsThisFrame = 0;
  i32 updateResult = 0;
  int shutdowns = 0;
};
ProbeLog probeLog;

// A user module that records what the loop does with it.
class ProbeModule : public Module {
 public:
  i32 Init() override { return 0; }
  i32 Shutdown() override {
    ++probeLog.shutdowns;
    return 0;
  }
  i32 Update() override {
    probeLog.updates.push_back(
        {frameIndex, deltaTime, probeLog.stepsThisFrame, InputSystem::_instance->state});
    probeLog.stepsThisFrame = 0;
    return probeLog.updateResult;
  }
  i32 FixedUpdate() override {
    ++probeLog.stepsThisFrame;
    return 0;
  }
};

class EngineLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }

  void Start() {
    test::ResetFakePlatform();
    probeLog = ProbeLog{};
    pass = 0;
    shutDown = false;
    engine = new Engine();
    ASSERT_EQ(0, engine->Init());
    ASSERT_EQ(0, engine->AddModule(new ProbeModule()));
  }
  void Stop() {
    // Runs that end with a failure shut nothing down; do it here so tests stay independent.
    if (!shutDown) {
      EXPECT_EQ(0, engine->Shutdown());
    }
    delete engine;
    engine = nullptr;
  }

  // Counter values (in microseconds at a 1 MHz clock) for the passes of the loop, one per pass;
  // the loop quits after the last one.
  i32 RunWithClock(std::vector<i64> passTimes) {
    fake.frequency = 1'000'000;
    fake.counter = 0;
    fake.onPass = [this, passTimes] {
      if (pass < passTimes.size()) {
        fake.counter = passTimes[pass++];
      } else {
        fake.quitRequested = true;
      }
    };
    const i32 r = engine->Run();
    shutDown = fake.nativeShutdown;
    return r;
  }

  Engine* engine = nullptr;
  size_t pass = 0;
  bool shutDown = false;
};

TEST_F(EngineLoopTest, GateOpensAtWholeSixteenThousandMicroseconds) {
  // 15,999 µs processes nothing; 16,000 µs processes the first frame, with frameIndex 1.
  EXPECT_EQ(0, RunWithClock({15'999, 16'000, 31'999, 32'000}));
  ASSERT_EQ(2u, probeLog.updates.size());
  EXPECT_EQ(1u, probeLog.updates[0].frameIndex);
  EXPECT_EQ(0.016f, probeLog.updates[0].deltaTime);
  EXPECT_EQ(0u, probeLog.updates[1].frameIndex);
  EXPECT_EQ(2u, fake.submits);
  EXPECT_EQ(2u, fake.presents);
}

TEST_F(EngineLoopTest, TenFixedStepsPerFrameAndAboutSixHundredTwentyFiveAfterAStall) {
  EXPECT_EQ(0, RunWithClock({16'000, 32'000, 1'032'000, 1'048'000}));
  ASSERT_EQ(4u, probeLog.updates.size());
  EXPECT_EQ(10u, probeLog.updates[0].fixedSteps);
  EXPECT_EQ(10u, probeLog.updates[1].fixedSteps);
  EXPECT_NEAR(625, probeLog.updates[2].fixedSteps, 1);
  EXPECT_EQ(10u, probeLog.updates[3].fixedSteps);
  EXPECT_FLOAT_EQ(1.048f, totalTime);
  EXPECT_LE(fixedTime, totalTime);
}

TEST_F(EngineLoopTest, FixedStepsStayExactOverLongRuns) {
  // With 32-bit float accumulation the step count drifts from 8,192 s on and stops advancing at
  // 32,768 s, turning the fixed-step loop endless.
  for (const i64 start : {i64{0}, i64{8'192'000'000}, i64{32'768'000'000}}) {
    SCOPED_TRACE(start);
    Stop();
    Start();
    std::vector<i64> times;
    if (start) times.push_back(start);
    for (int i = 1; i <= 20; ++i) times.push_back(start + i * 16'000);
    ASSERT_EQ(0, RunWithClock(times));
    ASSERT_EQ(times.size(), probeLog.updates.size());
    for (size_t i = start ? 1 : 0; i < probeLog.updates.size(); ++i) {
      EXPECT_NEAR(10, probeLog.updates[i].fixedSteps, 1) << "frame " << i;
    }
    EXPECT_EQ(static_cast<u64>((start + 20 * 16'000) / 1'600), engine->fixedSteps);
  }
}

TEST_F(EngineLoopTest, UserModuleFailureEndsTheRunBeforeRendering) {
  probeLog.updateResult = 1;
  EXPECT_EQ(1, RunWithClock({16'000, 32'000}));
  EXPECT_EQ(1u, probeLog.updates.size());
  EXPECT_EQ(0u, fake.submits);
  EXPECT_FALSE(fake.nativeShutdown);
  EXPECT_EQ(0, probeLog.shutdowns);
}

TEST_F(EngineLoopTest, QuitThroughTheNativeContextShutsDownInOrderWithZero) {
  fake.frequency = 1'000'000;
  probeLog.updateResult = 0;
  fake.onPass = [this] {
    fake.counter += 16'000;
    if (probeLog.updates.size() == 3) engine->nativeContext->Quit();
  };
  EXPECT_EQ(0, engine->Run());
  EXPECT_EQ(3u, probeLog.updates.size());
  EXPECT_EQ(3u, fake.presents);  // the quitting frame completes
  EXPECT_EQ(1, probeLog.shutdowns);
  EXPECT_TRUE(fake.rendererReleased);
  EXPECT_TRUE(fake.nativeShutdown);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(nullptr, allocators[i].memoryBase);
  shutDown = true;
}

TEST_F(EngineLoopTest, NinthUserModuleIsRefused) {
  for (u32 i = 1; i < kMaxUserModules; ++i) EXPECT_EQ(0, engine->AddModule(new ProbeModule()));
  ProbeModule ninth;
  EXPECT_EQ(-1, engine->AddModule(&ninth));  // not taken over: it stays ours
  EXPECT_EQ(kMaxUserModules, engine->numUserModules);
  fake.quitOnPass = 1;
  EXPECT_EQ(0, engine->Run());
  EXPECT_EQ(8, probeLog.shutdowns);
  shutDown = true;
}

TEST_F(EngineLoopTest, InputIsSnapshotOncePerFrame) {
  fake.input.keys[0] = 1u << 27;  // Escape
  EXPECT_EQ(0, RunWithClock({16'000}));
  ASSERT_EQ(1u, probeLog.updates.size());
  const InputState& s = probeLog.updates[0].input;
  EXPECT_TRUE(s.KeyDown(0x1B));
  EXPECT_EQ(0u, s.prevKeys[0]);
}

TEST_F(EngineLoopTest, UnloadLevelResetsTheLevelAllocator) {
  ASSERT_NE(nullptr, allocators[kAllocatorLevel].Allocate(64, 4));
  EXPECT_EQ(0, engine->UnloadLevel());
  EXPECT_EQ(0u, allocators[kAllocatorLevel].offset);
}

TEST(EngineDeathTest, SecondEngineAsserts) {
  test::ResetFakePlatform();
  Engine first;
  EXPECT_DEATH(Engine second, "nullptr == _instance");
  Engine::_instance = nullptr;
}

TEST(EngineTimeTest, ElapsedMicrosecondsTruncatesAndDoesNotOverflow) {
  EXPECT_EQ(15'999, ElapsedMicroseconds(159'999, 10'000'000));
  EXPECT_EQ(16'000, ElapsedMicroseconds(160'000, 10'000'000));
  // Ten days at 10 MHz: ticks × 1e6 would not fit in 64 bits.
  const i64 tenDays = 864'000'0000'000;
  EXPECT_EQ(tenDays / 10, ElapsedMicroseconds(tenDays, 10'000'000));
  EXPECT_EQ(1'600, FixedStepMicroseconds(0.0016f));
  EXPECT_EQ(1, FixedStepMicroseconds(0.0f));
}

}  // namespace
}  // namespace orvo
