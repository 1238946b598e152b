#pragma once

#include "engine/animation/AnimationComponent.h"
#include "engine/core/Module.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/Component.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/physics/PhysicsComponent.h"
#include "engine/scene/SceneManager.h"

// Input bindings: virtual-key codes and the pad's quit button, held in the frame's input state
// (no edge detection).
constexpr orvo::u32 kKeyQuit = 0x1B;      // Escape
constexpr orvo::u32 kKeyReload = 0x4C;    // L
constexpr orvo::u32 kKeyUnload = 0x55;    // U
constexpr orvo::u32 kKeyForward = 0x57;   // W
constexpr orvo::u32 kKeyBackward = 0x53;  // S
constexpr orvo::u32 kKeyRight = 0x44;     // D
constexpr orvo::u32 kKeyLeft = 0x41;      // A
constexpr orvo::u32 kPadButtonQuit = 1;   // B

constexpr orvo::f32 kLookSensitivity = 0.01f;  // radians per unit of mouse or stick
constexpr orvo::f32 kMaxPitch = 0.7853982f;    // the pitch stays in [0, pi/4]
constexpr orvo::f32 kStartPitch = 0.39269909f;  // pi/8
constexpr orvo::f32 kMoveDeadZone = 0.25f;
constexpr orvo::f32 kWalkAcceleration = 6.67f;  // per second
constexpr orvo::f32 kMaxWalkSpeed = 2.0f;
constexpr orvo::f32 kIdleDeceleration = 10.0f;  // per second
// From this absolute cosine on, the facing turns about +Y (the second float below 1).
constexpr orvo::f32 kFacingAxisLimit = 0.9999999f;
constexpr orvo::f32 kWalkFadeFraction = 0.3f;
constexpr orvo::f32 kIdleFadeFraction = 0.1f;

constexpr const char* kLevelScenePath = "assets/scenes/rendering_test.json";
constexpr const char* kArcherModelPath = "assets/archer.model";

// The game: loads the level with its animated archer and orbit camera, walks the archer under
// keyboard or pad control, unloads (U) and reloads (L) the level, and quits on Escape or pad B.
class RenderingTest : public orvo::Module {
 public:
  RenderingTest() = default;
  ~RenderingTest() override = default;

  // Loads the level: resource database, scene, archer, camera. 0, -1, or the database's or the
  // scene loader's result. A failed load unloads whatever it built, so a retry starts clean.
  orvo::i32 Init() override;
  orvo::i32 Shutdown() override { return 0; }
  orvo::i32 Update() override;

  orvo::SceneManager sceneManager;
  orvo::Component<orvo::CameraComponent> cameraComponent = orvo::Component<orvo::CameraComponent>::Null();
  orvo::Component<orvo::AnimationComponent> archerAnimation =
      orvo::Component<orvo::AnimationComponent>::Null();
  orvo::TransformHandle archerTransform = orvo::TransformHandle::Null();
  orvo::TransformHandle cameraTransform = orvo::TransformHandle::Null();
  orvo::Component<orvo::PhysicsComponent> archerPhysics =
      orvo::Component<orvo::PhysicsComponent>::Null();
  orvo::f32 pitch = 0.0f;
  orvo::f32 yaw = 0.0f;
  orvo::f32 walkSpeed = 0.0f;
  bool isLoaded = false;

 private:
  orvo::i32 Load();
  orvo::i32 CreateArcher();
  orvo::i32 CreateCamera();
  // Empties the scene manager and unloads the level; the engine's result.
  orvo::i32 Unload();
};
