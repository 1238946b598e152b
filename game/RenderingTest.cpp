#include "game/RenderingTest.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Engine.h"
#include "engine/ecs/Entity.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/platform/InputSystem.h"
#include "engine/platform/NativeContext.h"
#include "engine/renderer/CommandRecords.h"
#include "engine/rendering/RenderingSystem.h"

using namespace orvo;

namespace {

const glm::vec3 kArcherStart(0.0f, 8.0f, 0.0f);
const glm::vec3 kArcherScale(0.01f);
// The archer's capsule in model units (centimetres): physics scales it by the world scale.
constexpr f32 kArcherCapsuleRadius = 50.0f;
constexpr f32 kArcherCapsuleHeight = 100.0f;
const glm::vec3 kArcherCapsuleCentre(0.0f, 100.0f, 0.0f);
constexpr f32 kCameraFov = 60.0f;
const glm::vec3 kCameraStart(0.0f, 0.0f, -2.0f);
const glm::vec3 kCameraPivotOffset(0.0f, 2.0f, 0.0f);
const glm::vec3 kCameraArm(0.0f, 0.0f, -5.0f);
constexpr const char* kArcherAlbedoPath = "assets/archer_0.texture";
constexpr const char* kArcherNormalPath = "assets/archer_1.texture";
constexpr const char* kSkyboxPath = "assets/nightSky.dds";

// The rotation about +X by the pitch followed by the rotation about +Y by the yaw.
glm::quat OrbitRotation(f32 pitch, f32 yaw) {
  const f32 cp = std::cos(pitch * 0.5f), sp = std::sin(pitch * 0.5f);
  const f32 cy = std::cos(yaw * 0.5f), sy = std::sin(yaw * 0.5f);
  return QuatXYZW(cy * sp, sy * cp, -sy * sp, cy * cp);
}

// The rotation that turns local +Z onto `facing` (a unit vector in the ground plane).
glm::quat FacingRotation(const glm::vec3& facing) {
  // Rounding can push the cosine just past +-1, where acos gives NaN.
  const f32 cosTheta = std::clamp(facing.z, -1.0f, 1.0f);
  glm::vec3 axis(0.0f, 1.0f, 0.0f);
  if (std::fabs(cosTheta) < kFacingAxisLimit) {
    axis = glm::normalize(glm::cross(glm::vec3(0.0f, 0.0f, 1.0f), facing));
  }
  const f32 halfTheta = 0.5f * std::acos(cosTheta);
  const f32 s = std::sin(halfTheta);
  return QuatXYZW(axis.x * s, axis.y * s, axis.z * s, std::cos(halfTheta));
}

// The game relies on a skinned archer that the skinning buffer holds, with both clips it plays.
bool IsPlayableArcher(const Model* model) {
  return model->NumAnimations() > 0 && model->NumBones() > 0 &&
         model->NumBones() <= kMaxSkinnedBones && FindClip(model, "idle") != nullptr &&
         FindClip(model, "walk") != nullptr;
}

}  // namespace

i32 RenderingTest::Init() {
  const i32 result = Load();
  if (result != 0) {
    // Nothing of a failed load is kept: otherwise every retry would add another copy of the
    // entities built before the failure. Entity ids spent on it are not given back.
    Unload();
  }
  return result;
}

i32 RenderingTest::Load() {
  if (const i32 r = sceneManager.resources.Init()) return r;
  if (const i32 r = sceneManager.LoadScene(kLevelScenePath)) return r;
  if (const i32 r = CreateArcher()) return r;
  if (const i32 r = CreateCamera()) return r;
  pitch = kStartPitch;
  yaw = 0.0f;
  isLoaded = true;
  return 0;
}

i32 RenderingTest::CreateArcher() {
  RenderingSystem* rendering = RenderingSystem::_instance;
  const Entity archer = Entity::Create();
  if (!archer) return -1;

  archerTransform = archer.AddComponent<TransformComponent>();
  archerTransform->SetLocalTranslation(kArcherStart);
  archerTransform->SetLocalScale(kArcherScale);

  Model* model = rendering->CreateModel(kArcherModelPath, kResourceLifetimeLevel);
  if (model == nullptr || !IsPlayableArcher(model)) return -1;

  const Component<RenderableComponent> renderable = archer.AddComponent<RenderableComponent>();

  archerAnimation = archer.AddComponent<AnimationComponent>();
  AnimationStateMachine& machine = archerAnimation->layers[0].stateMachine;
  machine.AddState("idle", true)->clipName = "idle";
  machine.AddState("walk", true)->clipName = "walk";

  Material* material = rendering->CreateMaterial(kMaterialDeferredGeometryOpaqueSkinned);
  if (material == nullptr) return -1;
  // A texture that cannot be loaded leaves its slot invalid: the default texture draws instead.
  material->textures[kMaterialTextureAlbedo] =
      rendering->CreateTexture(kArcherAlbedoPath, kResourceLifetimeLevel);
  material->textures[kMaterialTextureNormal] =
      rendering->CreateTexture(kArcherNormalPath, kResourceLifetimeLevel);
  renderable->SetMaterial(0, material);
  renderable->model = model;
  // The bone buffer is taken with the level rather than by the first frame: when no buffer id is
  // left this load fails, where the frame would have ended the program.
  archerAnimation->model = model;
  if (rendering->InitBoneMatricesBuffer(*archerAnimation) != 0) return -1;

  archerPhysics = archer.AddComponent<PhysicsComponent>();
  archerPhysics->freezeRotation[0] = archerPhysics->freezeRotation[1] =
      archerPhysics->freezeRotation[2] = true;
  archerPhysics->colliderType = kColliderCapsule;
  archerPhysics->size.x = kArcherCapsuleRadius;
  archerPhysics->size.y = kArcherCapsuleHeight;
  archerPhysics->center = kArcherCapsuleCentre;
  archerPhysics->isDirty = true;
  return 0;
}

i32 RenderingTest::CreateCamera() {
  const Entity camera = Entity::Create();
  if (!camera) return -1;
  cameraTransform = camera.AddComponent<TransformComponent>();
  cameraComponent = camera.AddComponent<CameraComponent>();
  cameraComponent->fov = kCameraFov;
  // Replaced by the orbit position in the first Update.
  cameraTransform->SetLocalTranslation(kCameraStart);
  // An invalid handle means no sky box.
  cameraComponent->skyboxTexture =
      RenderingSystem::_instance->CreateTexture(kSkyboxPath, kResourceLifetimeLevel);
  return 0;
}

i32 RenderingTest::Unload() {
  sceneManager.Reset();
  return Engine::_instance->UnloadLevel();
}

i32 RenderingTest::Update() {
  const InputState& input = InputSystem::_instance->state;
  NativeContext* context = Engine::_instance->nativeContext;
  if (input.KeyDown(kKeyQuit)) context->Quit();

  if (!isLoaded) {
    if (input.KeyDown(kKeyReload)) Init();
    return 0;
  }

  if (input.KeyDown(kKeyUnload)) {
    if (const i32 r = Unload()) return r;
    isLoaded = false;
    return 0;
  }

  // Gather the input: the pad first, then the mouse, then the keys override their axis.
  glm::vec2 move(0.0f);
  if (input.padConnected) {
    if (input.PadButtonDown(kPadButtonQuit)) context->Quit();
    move = glm::vec2(input.leftStickX, input.leftStickY);
    pitch -= input.rightStickY * kLookSensitivity;
    yaw += input.rightStickX * kLookSensitivity;
  }
  pitch += input.mouseY * kLookSensitivity;
  yaw += input.mouseX * kLookSensitivity;
  pitch = std::clamp(pitch, 0.0f, kMaxPitch);
  if (input.KeyDown(kKeyForward)) {
    move.y = 1.0f;
  } else if (input.KeyDown(kKeyBackward)) {
    move.y = -1.0f;
  }
  if (input.KeyDown(kKeyRight)) {
    move.x = 1.0f;
  } else if (input.KeyDown(kKeyLeft)) {
    move.x = -1.0f;
  }

  // Orbit the camera about a pivot above the archer, where the archer stood before this step.
  const glm::quat orbit = OrbitRotation(pitch, yaw);
  const glm::vec3 pivot = archerTransform->localTransform.translation + kCameraPivotOffset;
  cameraTransform->SetLocalTranslation(pivot + Rotate(orbit, kCameraArm));
  cameraTransform->SetLocalRotation(orbit);

  if (glm::length(move) > kMoveDeadZone) {
    const glm::vec3 d = Rotate(orbit, glm::vec3(move.x, 0.0f, move.y));
    const glm::vec3 dir = glm::normalize(glm::vec3(d.x, 0.0f, d.z));
    // The archer's front is its local -Z: turn +Z away from the walk.
    archerTransform->SetLocalRotation(FacingRotation(-dir));
    walkSpeed = std::min(walkSpeed + deltaTime * kWalkAcceleration, kMaxWalkSpeed);
    archerTransform->SetLocalTranslation(archerTransform->localTransform.translation +
                                         dir * deltaTime * walkSpeed);
    archerAnimation->CrossFade("walk", kWalkFadeFraction, 0);
  } else {
    walkSpeed = std::max(walkSpeed - deltaTime * kIdleDeceleration, 0.0f);
    const Transform& world = archerTransform->worldTransform;
    const glm::vec3 forward = Rotate(world.rotation, glm::vec3(0.0f, 0.0f, world.scale.z));
    archerTransform->SetLocalTranslation(archerTransform->localTransform.translation +
                                         forward * deltaTime * walkSpeed);
    archerAnimation->CrossFade("idle", kIdleFadeFraction, 0);
  }
  return 0;
}
