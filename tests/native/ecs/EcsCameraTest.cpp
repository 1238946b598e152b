/*
 * Checks the camera, light and renderable components as attached to entities. Camera tests place
 * an entity in the world, then compare its view and projection matrices with glm's lookAtLH or
 * with values worked out by hand. Together they fix the conventions: left-handed, looking along
 * +Z, depth from 0 to 1. The last tests reuse the camera fixture for light defaults and material
 * slots.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "support/EcsFixture.h"

namespace orvo::test {
namespace {

// glm indexes the column first, so want[c][r] is row r of column c. The tolerance absorbs rounding
// from trigonometry.
void ExpectNear(const glm::mat4& want, const glm::mat4& got, f32 eps = 1e-5f) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(want[c][r], got[c][r], eps) << "column " << c << " row " << r;
  }
}

// Adds camera helpers to the shared ECS fixture. MakeCamera leaves the entity without a parent, so
// the local pose it writes is also the world pose. It sets the field directly and therefore calls
// UpdateTransform itself.
class CameraTest : public EcsTest {
 protected:
  // A camera entity with a transform at the given world pose.
  Component<CameraComponent> MakeCamera(const Transform& world) {
    const Entity e = Entity::Create();
    TransformHandle t = e.AddComponent<TransformComponent>();
    t->localTransform = world;
    t->UpdateTransform();
    return e.AddComponent<CameraComponent>();
  }
  static glm::mat4 View(const Component<CameraComponent>& c) {
    // Starting from zeros exposes elements that CalcViewMatrix fails to set, such as a missing 1
    // on the diagonal.
    glm::mat4 m(0.0f);
    c->CalcViewMatrix(m);
    return m;
  }
};

TEST_F(CameraTest, Defaults) {
  const auto c = MakeCamera(Transform());
  EXPECT_EQ(ProjectionType::kProjectionTypePerspective, c->projType);
  EXPECT_EQ(90.0f, c->fov);
  EXPECT_EQ(1.0f, c->aspect);
  EXPECT_EQ(0.01f, c->zNear);
  EXPECT_EQ(100.0f, c->zFar);
  EXPECT_EQ(glm::vec4(0, 0, 0, 1), c->clearColor);
  // An unset texture handle has the value 0x2FFFF and converts to false.
  EXPECT_EQ(0x2FFFFu, c->skyboxTexture.Value());
  EXPECT_FALSE(c->skyboxTexture);
  EXPECT_EQ(0x2FFFFu, c->iblTexture0.Value());
  EXPECT_EQ(0x2FFFFu, c->iblTexture1.Value());
  EXPECT_EQ(sizeof(u32), sizeof(TextureHandle));
}

TEST_F(CameraTest, ViewAtTheOriginIsTheIdentity) {
  EXPECT_EQ(glm::mat4(1.0f), View(MakeCamera(Transform())));
}

// The view moves the world opposite to the camera: from z = -2, the world origin lies 2 units
// ahead.
TEST_F(CameraTest, ViewOfATranslatedCamera) {
  Transform w;
  w.translation = {0, 0, -2};
  const glm::mat4 v = View(MakeCamera(w));
  EXPECT_EQ(glm::vec4(0, 0, 2, 1), v[3]);
  EXPECT_EQ(glm::vec4(1, 0, 0, 0), v[0]);
}

// The negative scale turns the camera round instead of mirroring the picture. lookAtLH towards -Z
// also flips x, giving the diagonal -1, 1, -1, whereas simply inverting the scaled world matrix
// would leave x at 1.
TEST_F(CameraTest, NegativeZScaleLooksAlongMinusZ) {
  Transform w;
  w.scale = {1, 1, -1};
  const glm::mat4 v = View(MakeCamera(w));
  // A point in front of this camera (negative world z) has positive view depth.
  const glm::vec4 p = v * glm::vec4(0, 0, -5, 1);
  EXPECT_NEAR(5.0f, p.z, 1e-6f);
  ExpectNear(glm::lookAtLH(glm::vec3(0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0)), v);
}

TEST_F(CameraTest, ViewMatchesALeftHandedLookAt) {
  Transform w;
  w.translation = {3, 2, -7};
  // 30 degrees about Y, then tilted 20 degrees about X.
  const glm::quat q = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)) *
                      glm::angleAxis(glm::radians(20.0f), glm::vec3(1, 0, 0));
  // The right factor applies first: tilt about X, then turn about the world's Y. The camera's
  // right axis stays horizontal, so there is no roll and world up suits the lookAt below.
  w.rotation = q;
  const glm::mat4 v = View(MakeCamera(w));
  const glm::vec3 forward = q * glm::vec3(0, 0, 1);
  ExpectNear(glm::lookAtLH(w.translation, w.translation + forward, glm::vec3(0, 1, 0)), v);
  // The camera's own position maps to the view origin, a point ahead of it onto +Z.
  const glm::vec4 ahead = v * glm::vec4(w.translation + 4.0f * forward, 1.0f);
  EXPECT_NEAR(0.0f, ahead.x, 1e-5f);
  EXPECT_NEAR(0.0f, ahead.y, 1e-5f);
  EXPECT_NEAR(4.0f, ahead.z, 1e-5f);
}

TEST_F(CameraTest, ViewFollowsTheParentOfTheCamera) {
  const Entity rig = Entity::Create();
  TransformHandle rt = rig.AddComponent<TransformComponent>();
  const auto c = MakeCamera(Transform());
  // The component's entity field leads back to the transform that belongs to the same camera.
  TransformHandle ct = Entity(c->entity).GetComponent<TransformComponent>();
  ct->SetLocalTranslation({0, 0, -1});
  ct->SetParent(rt);
  // The rig moves only after the camera is attached, so the move has to reach the child. The
  // offsets add up to z = -2, which gives the same column as for a camera placed there directly.
  rt->SetLocalTranslation({0, 0, -1});
  EXPECT_EQ(glm::vec4(0, 0, 2, 1), View(c)[3]);
}

TEST_F(CameraTest, ProjectionIsLeftHandedZeroToOne) {
  const auto c = MakeCamera(Transform());
  glm::mat4 p = c->CalcProjectionMatrix();
  EXPECT_NEAR(1.0f, p[0][0], 1e-6f);
  EXPECT_NEAR(1.0f, p[1][1], 1e-6f);

  c->fov = 60.0f;
  c->aspect = 16.0f / 9.0f;
  c->zNear = 0.5f;
  c->zFar = 50.0f;
  p = c->CalcProjectionMatrix();
  // fov is the full vertical angle in degrees, so half of 60 enters the cotangent: about 1.732 for
  // y, and divided by the aspect about 0.974 for x.
  const f32 cot = 1.0f / std::tan(glm::radians(30.0f));
  EXPECT_NEAR(cot / c->aspect, p[0][0], 1e-5f);
  EXPECT_NEAR(cot, p[1][1], 1e-5f);
  EXPECT_FLOAT_EQ(50.0f / 49.5f, p[2][2]);
  EXPECT_EQ(1.0f, p[2][3]);  // w = +z: the camera looks along +Z
  EXPECT_FLOAT_EQ(-50.0f * 0.5f / 49.5f, p[3][2]);
  EXPECT_EQ(0.0f, p[3][3]);

  // The whole matrix, built by hand: nothing else is set.
  glm::mat4 expect(0.0f);
  expect[0][0] = cot / c->aspect;
  expect[1][1] = cot;
  expect[2][2] = 50.0f / 49.5f;
  expect[2][3] = 1.0f;
  expect[3][2] = -50.0f * 0.5f / 49.5f;
  ExpectNear(expect, p);

  // Worked through: near gives 0.5 * 1.0101 - 0.50505 = 0, far gives (50.505 - 0.505) / 50 = 1.
  const glm::vec4 nearPoint = p * glm::vec4(0, 0, 0.5f, 1);
  const glm::vec4 farPoint = p * glm::vec4(0, 0, 50.0f, 1);
  EXPECT_NEAR(0.0f, nearPoint.z / nearPoint.w, 1e-6f);
  EXPECT_NEAR(1.0f, farPoint.z / farPoint.w, 1e-6f);
}

using CameraDeathTest = CameraTest;

// EXPECT_DEATH runs its statement in a child process, so the test goes on after each assertion.
// The entity has no transform, which is what the view needs. The expected texts repeat the
// assertions and must change with them.
TEST_F(CameraDeathTest, NeedsATransformAndAPerspective) {
  const Entity e = Entity::Create();
  const auto c = e.AddComponent<CameraComponent>();
  glm::mat4 m;
  EXPECT_DEATH(c->CalcViewMatrix(m), "Assertion failed: true == t");
  c->projType = static_cast<ProjectionType>(1);
  EXPECT_DEATH(c->CalcProjectionMatrix(),
               "projType == ProjectionType::kProjectionTypePerspective && \"Othro is not "
               "implemented yet.\"");
}

// Light and renderable ------------------------------------------------------------------------

TEST_F(CameraTest, LightDefaults) {
  const auto l = Entity::Create().AddComponent<LightComponent>();
  EXPECT_EQ(kLightTypeDirectional, l->lightType);
  EXPECT_EQ(glm::vec4(0.0f), l->color);
  EXPECT_EQ(1.0f, l->range);
  EXPECT_EQ(1.0f, l->intensity);
  EXPECT_EQ(45.0f, l->spotAngle);
  EXPECT_FALSE(l->castShadow);
  EXPECT_EQ(2u, static_cast<u32>(kLightTypeSpot));
}

// Makes distinct non-null addresses, 16 bytes apart, to be compared only. They point to no
// Material and must not be dereferenced.
Material* FakeMaterial(uintptr_t i) { return reinterpret_cast<Material*>(0x1000 + i * 16); }

TEST_F(CameraTest, RenderableMaterials) {
  const auto r = Entity::Create().AddComponent<RenderableComponent>();
  EXPECT_EQ(0u, r->GetNumMaterial());
  EXPECT_EQ(nullptr, r->model);
  for (const Material* m : r->materials) EXPECT_EQ(nullptr, m);

  // Setting slot 0 of an empty renderable raises the count to 1, so the adds below start at slot 1
  // and material i - 1 lands in slot i.
  r->SetMaterial(0, FakeMaterial(9));
  EXPECT_EQ(1u, r->GetNumMaterial());

  for (uintptr_t i = 0; i < 10; ++i) r->AddMaterial(FakeMaterial(i));
  // Adds beyond the limit are ignored: the count stops there and the earlier slots keep their
  // materials.
  EXPECT_EQ(kMaxMaterialsPerRenderable, r->GetNumMaterial());
  EXPECT_EQ(FakeMaterial(9), r->materials[0]);
  for (uintptr_t i = 1; i < 8; ++i) EXPECT_EQ(FakeMaterial(i - 1), r->materials[i]);

  const auto three = Entity::Create().AddComponent<RenderableComponent>();
  for (uintptr_t i = 0; i < 3; ++i) three->AddMaterial(FakeMaterial(i));
  // Replacing a slot already in use leaves the count at 3.
  three->SetMaterial(0, FakeMaterial(7));
  EXPECT_EQ(3u, three->GetNumMaterial());
  EXPECT_EQ(FakeMaterial(7), three->materials[0]);
  // Setting a slot past the end makes the count that slot plus one, 6, although slots 3 and 4 were
  // never set.
  three->SetMaterial(5, FakeMaterial(5));
  EXPECT_EQ(6u, three->GetNumMaterial());
}

}  // namespace
}  // namespace orvo::test
