// The game's frame step with scripted devices: walking, facing, the orbit camera, unload and
// reload, and quitting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/ecs/RenderableComponent.h"
#include "engine/rendering/RenderingSystem.h"
#include "support/GameFixture.h"

namespace orvo::test {
namespace {

using GameControlTest = GameTest;

// The distance walked in the first frame from rest: one frame at the speed one frame gives.
constexpr f32 kFirstStep = kGameFrameSeconds * kGameFrameSeconds * kWalkAcceleration;

glm::vec3 ArcherPosition(RenderingTest* game) {
  return game->archerTransform->localTransform.translation;
}

glm::vec2 Ground(const glm::vec3& v) { return glm::vec2(v.x, v.z); }

// One frame of input from the level's start (yaw 0, pitch pi/8); where the archer goes.
struct MoveCase {
  const char* name;
  std::function<void(InputState&)> hold;
  glm::vec2 direction;  // (x, z); zero: stays idle
};

TEST_F(GameControlTest, MoveInputPicksTheWalkDirection) {
  const MoveCase cases[] = {
      {"W", [](InputState& s) { HoldKey(s, kKeyForward); }, {0, 1}},
      {"S", [](InputState& s) { HoldKey(s, kKeyBackward); }, {0, -1}},
      {"W and S", [](InputState& s) { HoldKey(s, kKeyForward), HoldKey(s, kKeyBackward); }, {0, 1}},
      {"D", [](InputState& s) { HoldKey(s, kKeyRight); }, {1, 0}},
      {"A", [](InputState& s) { HoldKey(s, kKeyLeft); }, {-1, 0}},
      {"D and A", [](InputState& s) { HoldKey(s, kKeyRight), HoldKey(s, kKeyLeft); }, {1, 0}},
      {"W and D", [](InputState& s) { HoldKey(s, kKeyForward), HoldKey(s, kKeyRight); },
       glm::normalize(glm::vec2(1, std::cos(kStartPitch)))},
      {"stick inside the dead zone",
       [](InputState& s) {
         s.padConnected = true;
         s.leftStickX = 0.2f;
         s.leftStickY = 0.1f;
       },
       {0, 0}},
      {"stick past the dead zone",
       [](InputState& s) {
         s.padConnected = true;
         s.leftStickX = 0.3f;
       },
       {1, 0}},
      {"stick of a pad not connected",
       [](InputState& s) { s.leftStickX = 1.0f; },
       {0, 0}},
      {"key overrides its stick axis",
       [](InputState& s) {
         s.padConnected = true;
         s.leftStickX = -1.0f;
         HoldKey(s, kKeyRight);
       },
       {1, 0}},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(0, Start());
    glm::vec3 start, end;
    glm::quat facing;
    f32 speed = -1.0f;
    script = [&](u64, InputState& s) { c.hold(s); };
    beforeGame = [&](u64) { start = ArcherPosition(game); };
    check = [&](u64) {
      end = ArcherPosition(game);
      facing = game->archerTransform->localTransform.rotation;
      speed = game->walkSpeed;
    };
    ASSERT_EQ(0, RunFrames(1));
    const glm::vec2 moved = Ground(end - start);
    if (c.direction == glm::vec2(0.0f)) {
      EXPECT_EQ(glm::vec2(0.0f), moved);
      EXPECT_EQ(0.0f, speed);
      EXPECT_EQ(QuatXYZW(0, 0, 0, 1), facing);
    } else {
      EXPECT_NEAR(kFirstStep, glm::length(moved), 1e-6f);
      EXPECT_NEAR(c.direction.x, glm::normalize(moved).x, 1e-4f);
      EXPECT_NEAR(c.direction.y, glm::normalize(moved).y, 1e-4f);
      // The archer's front (local -Z) looks where it walks.
      const glm::vec3 front = Rotate(facing, glm::vec3(0, 0, -1));
      EXPECT_NEAR(c.direction.x, front.x, 1e-4f);
      EXPECT_NEAR(c.direction.y, front.z, 1e-4f);
      EXPECT_NEAR(0.0f, front.y, 1e-6f);
    }
    TearDown();
  }
}

// With yaw 0, W turns the archer by pi about +Y and S leaves it unturned (the two facings at
// the ends of the cosine's range, where the turn axis comes from the +Y fallback).
TEST_F(GameControlTest, FacingForWAndSWithYawZero) {
  for (u32 key : {kKeyForward, kKeyBackward}) {
    SetUp();
    ASSERT_EQ(0, Start());
    glm::quat facing;
    script = [&](u64, InputState& s) { HoldKey(s, key); };
    check = [&](u64) { facing = game->archerTransform->localTransform.rotation; };
    ASSERT_EQ(0, RunFrames(1));
    const glm::quat expected = key == kKeyForward ? QuatXYZW(0, 1, 0, 0) : QuatXYZW(0, 0, 0, 1);
    if (glm::dot(facing, expected) < 0.0f) facing = -facing;  // the same rotation
    EXPECT_NEAR(expected.x, facing.x, 1e-6f);
    EXPECT_NEAR(expected.y, facing.y, 1e-6f);
    EXPECT_NEAR(expected.z, facing.z, 1e-6f);
    EXPECT_NEAR(expected.w, facing.w, 1e-6f);
    EXPECT_FALSE(std::isnan(facing.w));
    TearDown();
  }
}

// However far the mouse or the right stick moves, the pitch stays within [0, pi/4]; the yaw
// turns on as far, kept in [-pi, pi) (30 rad is 10 pi - 1.416 rad, -30 rad 1.416 rad less).
TEST_F(GameControlTest, PitchIsClampedAndYawIsWrapped) {
  struct Case {
    const char* name;
    std::function<void(InputState&)> hold;
    f32 pitch, yaw;  // after three frames
  } cases[] = {
      {"mouse down", [](InputState& s) { s.mouseY = 1000.0f; }, kMaxPitch, 0.0f},
      {"mouse up", [](InputState& s) { s.mouseY = -1000.0f; }, 0.0f, 0.0f},
      {"stick up",
       [](InputState& s) {
         s.padConnected = true;
         s.rightStickY = 1000.0f;
       },
       0.0f, 0.0f},
      {"stick down",
       [](InputState& s) {
         s.padConnected = true;
         s.rightStickY = -1000.0f;
       },
       kMaxPitch, 0.0f},
      {"mouse right", [](InputState& s) { s.mouseX = 1000.0f; }, kStartPitch, -1.4159265f},
      {"stick left",
       [](InputState& s) {
         s.padConnected = true;
         s.rightStickX = -1000.0f;
       },
       kStartPitch, 1.4159265f},
      {"stick of a pad not connected", [](InputState& s) { s.rightStickX = 1.0f; }, kStartPitch,
       0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(0, Start());
    f32 pitch = -1.0f, yaw = -1.0f;
    script = [&](u64, InputState& s) { c.hold(s); };
    check = [&](u64) {
      pitch = game->pitch;
      yaw = game->yaw;
      EXPECT_GE(pitch, 0.0f);
      EXPECT_LE(pitch, kMaxPitch);
    };
    ASSERT_EQ(0, RunFrames(3));
    EXPECT_FLOAT_EQ(c.pitch, pitch);
    EXPECT_NEAR(c.yaw, yaw, 1e-4f);
    TearDown();
  }
}

// A long turn one way, then small steps: the yaw stays in [-pi, pi) at every frame, so each
// 0.01 rad step still turns the camera (a yaw that grew without bound would drop it once past
// 262,144), and the camera looks where the whole turn says.
TEST_F(GameControlTest, SmallStepsStillTurnAfterALongTurn) {
  constexpr u64 kLongFrames = 6000;  // 50 rad each: 300,000 rad in all
  constexpr u64 kSmallFrames = 20;   // 0.01 rad each
  constexpr f32 kLongCounts = 5000.0f;
  ASSERT_EQ(0, Start());
  script = [&](u64 frame, InputState& s) { s.mouseX = frame < kLongFrames ? kLongCounts : 1.0f; };
  f32 previous = game->yaw;
  double turned = 0.0;
  glm::vec3 view(0.0f);
  u64 outside = 0;  // frames that left the yaw outside [-pi, pi)
  check = [&](u64 frame) {
    turned += frame < kLongFrames ? kLongCounts * kLookSensitivity : kLookSensitivity;
    if (game->yaw < -3.14159274f || game->yaw >= 3.14159274f) ++outside;
    if (frame >= kLongFrames) {
      // A step across -pi and pi is a step all the same.
      const double step = std::remainder(double{game->yaw} - previous, 2.0 * M_PI);
      EXPECT_NEAR(step, kLookSensitivity, 1e-6) << frame;
    }
    previous = game->yaw;
    view = Rotate(game->cameraTransform->localTransform.rotation, glm::vec3(0, 0, 1));
  };
  ASSERT_EQ(0, RunFrames(kLongFrames + kSmallFrames));
  EXPECT_EQ(0u, outside);
  // The camera's view, level with the ground, points along the whole turn's yaw.
  const glm::vec2 ground = glm::normalize(glm::vec2(view.x, view.z));
  EXPECT_NEAR(std::sin(turned), ground.x, 2e-4);
  EXPECT_NEAR(std::cos(turned), ground.y, 2e-4);
}

// The camera orbits a pivot 2 units above where the archer stood before this frame's step: it
// follows one frame late, 5 units from the pivot, looking at it.
TEST_F(GameControlTest, CameraFollowsTheArcherOneFrameBehind) {
  ASSERT_EQ(0, Start());
  std::vector<glm::vec3> before, after;
  script = [&](u64 frame, InputState& s) {
    HoldKey(s, kKeyForward);
    s.mouseX = 20.0f;  // turns the orbit as it goes
  };
  beforeGame = [&](u64) { before.push_back(ArcherPosition(game)); };
  check = [&](u64 frame) {
    after.push_back(ArcherPosition(game));
    const Transform& cam = game->cameraTransform->localTransform;
    const glm::vec3 pivot = before.back() + glm::vec3(0, 2, 0);
    EXPECT_NEAR(5.0f, glm::length(cam.translation - pivot), 1e-4f);
    // Looking along its +Z at the pivot.
    const glm::vec3 view = Rotate(cam.rotation, glm::vec3(0, 0, 1));
    const glm::vec3 toPivot = glm::normalize(pivot - cam.translation);
    EXPECT_NEAR(1.0f, glm::dot(view, toPivot), 1e-5f);
    // A positive pitch raises the camera above the pivot.
    EXPECT_GT(cam.translation.y, pivot.y);
    // The step moved the archer (toward the camera's view), so the camera is no longer 5 units
    // from the pivot over the archer's new position.
    const f32 toNewPivot = glm::length(cam.translation - (after.back() + glm::vec3(0, 2, 0)));
    if (frame > 0) {
      EXPECT_GT(std::fabs(toNewPivot - 5.0f), 1e-3f);
    }
  };
  ASSERT_EQ(0, RunFrames(5));
  EXPECT_EQ(5u, after.size());
}

// From rest, walking reaches the top speed after 0.3 s; from it, idling stops within 0.2 s,
// still drifting a little along the archer's own +Z (its back: at scale 0.01 at most 0.002
// units).
TEST_F(GameControlTest, WalkSpeedRisesAndFalls) {
  ASSERT_EQ(0, Start());
  std::vector<f32> speed;
  std::vector<glm::vec3> position;
  script = [&](u64 frame, InputState& s) {
    if (frame < 15) HoldKey(s, kKeyForward);
  };
  check = [&](u64) {
    speed.push_back(game->walkSpeed);
    position.push_back(ArcherPosition(game));
  };
  ASSERT_EQ(0, RunFrames(27));
  EXPECT_LT(speed[13], kMaxWalkSpeed);  // 0.28 s
  EXPECT_EQ(kMaxWalkSpeed, speed[14]);  // 0.30 s
  EXPECT_GT(speed[23], 0.0f);           // 0.18 s of idling
  EXPECT_LT(speed[24], 1e-5f);          // 0.20 s
  EXPECT_EQ(0.0f, speed[25]);
  const glm::vec2 drift = Ground(position[26] - position[14]);
  EXPECT_LT(glm::length(drift), 0.002f);
  EXPECT_GT(glm::length(drift), 0.0f);
  EXPECT_LT(drift.y, 0.0f);  // walked toward +Z, drifts back toward -Z
}

// The walk and idle requests: held W asks for "walk", nothing held for "idle".
TEST_F(GameControlTest, WalkingAndIdlingPickTheirClips) {
  ASSERT_EQ(0, Start());
  std::vector<std::string> playing;
  script = [&](u64 frame, InputState& s) {
    if (frame >= 20 && frame < 60) HoldKey(s, kKeyForward);
  };
  check = [&](u64 frame) {
    // The request is taken by the animation step that follows the game's step; look at what the
    // previous frame asked for.
    playing.push_back(game->archerAnimation->layers[0].stateMachine.current->name);
  };
  ASSERT_EQ(0, RunFrames(100));
  EXPECT_EQ("entry", playing[0]);
  EXPECT_EQ("idle", playing[19]);
  EXPECT_EQ("walk", playing[59]);
  EXPECT_EQ("idle", playing[99]);
}

// U unloads and L reloads, each while held; held together they alternate frame by frame. L
// while loaded does nothing. The walk speed survives the reload, the camera angles do not; the
// reload frame asks for no clip and the archer's body is built in the frame after it.
TEST_F(GameControlTest, UnloadAndReloadAlternate) {
  ASSERT_EQ(0, Start());
  const u32 levelEntities = Component<TransformComponent>::numActive;
  std::vector<bool> loaded;
  std::vector<u32> archerIds;
  f32 speedBeforeUnload = -1.0f;
  script = [&](u64 frame, InputState& s) {
    if (frame < 5) HoldKey(s, kKeyForward);
    if (frame < 5) s.mouseX = 10.0f;
    if (frame >= 5 && frame < 8) HoldKey(s, kKeyReload);  // loaded: nothing
    if (frame >= 8 && frame < 12) HoldKey(s, kKeyUnload), HoldKey(s, kKeyReload);
  };
  check = [&](u64 frame) {
    loaded.push_back(game->isLoaded);
    if (game->isLoaded) {
      archerIds.push_back(game->archerTransform->entity.id);
      EXPECT_EQ(levelEntities, Component<TransformComponent>::numActive) << frame;
    } else {
      EXPECT_EQ(0u, Component<TransformComponent>::numActive) << frame;
    }
    if (frame == 7) speedBeforeUnload = game->walkSpeed;
    if (frame == 9) {  // the reload frame
      EXPECT_EQ(speedBeforeUnload, game->walkSpeed);
      EXPECT_EQ(kStartPitch, game->pitch);
      EXPECT_EQ(0.0f, game->yaw);
      const AnimationStateMachine& m = game->archerAnimation->layers[0].stateMachine;
      EXPECT_TRUE(m.requests.empty());
      EXPECT_EQ(nullptr, game->archerPhysics->rigidBody);
      EXPECT_EQ(glm::vec3(0, 0, -2), game->cameraTransform->localTransform.translation);
    }
  };
  beforeGame = [&](u64 frame) {
    if (frame == 10) {
      EXPECT_NE(nullptr, game->archerPhysics->rigidBody);
    }
  };
  ASSERT_EQ(0, RunFrames(13));
  const std::vector<bool> expected = {true, true, true, true, true, true,  true,
                                      true, false, true, false, true, true};
  EXPECT_EQ(expected, loaded);
  // Every reload makes a new archer with a new id; L while loaded made none.
  ASSERT_EQ(11u, archerIds.size());
  EXPECT_EQ(archerIds[0], archerIds[7]);
  EXPECT_LT(archerIds[7], archerIds[8]);
  EXPECT_LT(archerIds[8], archerIds[9]);
  EXPECT_EQ(archerIds[9], archerIds[10]);
  EXPECT_GT(speedBeforeUnload, 0.0f);
}

// A reload that fails (here: the archer's model is gone) unloads what it built, so retries held
// frame after frame do not pile up entities or resources; once the file is back, L loads the
// same level as a good reload does.
TEST_F(GameControlTest, FailedReloadsLeaveNothingBehind) {
  const std::string dir = CopyGameAssetDir();
  UseAssetDir(dir);
  ASSERT_EQ(0, Start());
  u32 goodEntities = 0, goodResources = 0;
  std::vector<bool> loaded;
  script = [&](u64 frame, InputState& s) {
    if (frame == 0 || frame == 2) HoldKey(s, kKeyUnload);
    if (frame == 1 || frame >= 3) HoldKey(s, kKeyReload);
    if (frame == 3) std::filesystem::rename("assets/archer.model", "archer.model.away");
    if (frame == 6) std::filesystem::rename("archer.model.away", "assets/archer.model");
  };
  check = [&](u64 frame) {
    loaded.push_back(game->isLoaded);
    const u32 entities = Component<TransformComponent>::numActive;
    const u32 resources = RenderingSystem::_instance->numLevelResources;
    if (frame == 1) {  // a good reload
      goodEntities = entities;
      goodResources = resources;
    } else if (frame == 6) {
      EXPECT_EQ(goodEntities, entities);
      EXPECT_EQ(goodResources, resources);
    } else if (!game->isLoaded) {
      EXPECT_EQ(0u, entities) << frame;
      EXPECT_EQ(0u, Component<RenderableComponent>::numActive) << frame;
      EXPECT_EQ(0u, resources) << frame;
    }
  };
  ASSERT_EQ(0, RunFrames(8));
  const std::vector<bool> expected = {false, true, false, false, false, false, true, true};
  EXPECT_EQ(expected, loaded);
  EXPECT_GT(goodEntities, 2u);
}

// Escape quits in any state and the frame's step goes on; the pad's B quits only while the
// level is loaded and the pad is connected.
TEST_F(GameControlTest, QuitControls) {
  struct Case {
    const char* name;
    bool unloaded;
    std::function<void(InputState&)> hold;
    bool quits;
  } cases[] = {
      {"Escape, loaded", false, [](InputState& s) { HoldKey(s, kKeyQuit); }, true},
      {"Escape, unloaded", true, [](InputState& s) { HoldKey(s, kKeyQuit); }, true},
      {"B, loaded",
       false,
       [](InputState& s) {
         s.padConnected = true;
         s.padButtons = 1u << kPadButtonQuit;
       },
       true},
      {"B, unloaded",
       true,
       [](InputState& s) {
         s.padConnected = true;
         s.padButtons = 1u << kPadButtonQuit;
       },
       false},
      {"B, pad not connected", false, [](InputState& s) { s.padButtons = 1u << kPadButtonQuit; },
       false},
      {"A, loaded",
       false,
       [](InputState& s) {
         s.padConnected = true;
         s.padButtons = 1u << kPadA;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(0, Start());
    u64 frames = 0;
    glm::vec3 start, end;
    // Frame 0 unloads where the case asks; frame 1 holds the case's input with W.
    script = [&](u64 frame, InputState& s) {
      if (frame == 0 && c.unloaded) HoldKey(s, kKeyUnload);
      if (frame == 1) c.hold(s), HoldKey(s, kKeyForward);
    };
    beforeGame = [&](u64 frame) {
      if (frame == 1 && game->isLoaded) start = ArcherPosition(game);
    };
    check = [&](u64 frame) {
      ++frames;
      if (frame == 1 && game->isLoaded) end = ArcherPosition(game);
    };
    ASSERT_EQ(0, RunFrames(3));
    EXPECT_EQ(c.quits, fake.quitRequested);
    EXPECT_EQ(c.quits ? 2u : 3u, frames);  // the quit request ends the loop after its frame
    if (!c.unloaded) {
      EXPECT_GT(glm::length(Ground(end - start)), 0.0f) << "the step went on";
    }
    TearDown();
  }
}

}  // namespace
}  // namespace orvo::test

namespace orvo::test {
namespace {

// Entity ids are never given back, so a run allows (level entities + the game's two) x loads <=
// 4096: here 4 ids a load, 1024 loads. The load that finds no id left fails like any other
// (nothing left behind, no assertion), the game stays unloaded and Escape still quits.
TEST_F(GameControlTest, ReloadsStopWhenEntityIdsRunOut) {
  ASSERT_EQ(0, Start());
  const u32 perLoad = entityAllocator.numInUse;
  ASSERT_EQ(4u, perLoad);
  u64 loads = 1, lastLoadedFrame = 0;
  bool quitSent = false;
  script = [&](u64 frame, InputState& s) {
    if (frame % 2 == 0) HoldKey(s, kKeyUnload);
    if (frame % 2 == 1) HoldKey(s, kKeyReload);
    if (frame == 2 * (kMaxEntities / perLoad) + 10) HoldKey(s, kKeyQuit), quitSent = true;
  };
  check = [&](u64 frame) {
    if (frame % 2 == 1 && game->isLoaded) {
      ++loads;
      lastLoadedFrame = frame;
    }
    if (frame % 2 == 1 && !game->isLoaded) {
      EXPECT_EQ(0u, Component<TransformComponent>::numActive);
    }
  };
  ASSERT_EQ(0, RunFrames(2 * (kMaxEntities / perLoad) + 100));
  EXPECT_TRUE(quitSent);
  EXPECT_EQ(kMaxEntities / perLoad, loads);
  EXPECT_EQ(kMaxEntities, entityAllocator.numInUse);
  EXPECT_LT(lastLoadedFrame, 2 * (kMaxEntities / perLoad));
}

// The ids can also run out inside the game's own part of a load, after the level's entities
// were built: no id for the archer, or none for the camera. That load fails with nothing left
// behind, like one that runs out in the scene.
TEST_F(GameControlTest, ReloadFailsWhenTheArcherOrTheCameraFindsNoId) {
  for (const u32 idsLeftAfterLevel : {0u, 1u}) {
    SCOPED_TRACE(idsLeftAfterLevel);
    SetUp();
    ASSERT_EQ(0, Start());
    const u32 levelIds = entityAllocator.numInUse - 2;  // the archer and the camera are the game's
    std::vector<bool> loaded;
    script = [&](u64 frame, InputState& s) {
      if (frame == 0) HoldKey(s, kKeyUnload);
      if (frame == 1) {
        while (kMaxEntities - entityAllocator.numInUse > levelIds + idsLeftAfterLevel) {
          entityAllocator.Allocate();
        }
        HoldKey(s, kKeyReload);
      }
    };
    check = [&](u64 frame) {
      loaded.push_back(game->isLoaded);
      if (frame == 1) {
        EXPECT_EQ(kMaxEntities, entityAllocator.numInUse);
        EXPECT_EQ(0u, Component<TransformComponent>::numActive);
        EXPECT_EQ(0u, Component<RenderableComponent>::numActive);
        EXPECT_EQ(0u, RenderingSystem::_instance->numLevelResources);
        EXPECT_EQ(nullptr, game->sceneManager.resources.document);
      }
    };
    ASSERT_EQ(0, RunFrames(3));
    EXPECT_EQ((std::vector<bool>{false, false, false}), loaded);
    TearDown();
  }
}

}  // namespace
}  // namespace orvo::test
