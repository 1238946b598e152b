// Loading the level: the archer and the camera as the game builds them, what a missing or
// unusable file does, and that a failed load leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/ecs/RenderableComponent.h"
#include "engine/rendering/RenderingSystem.h"
#include "support/GameFixture.h"
#include "tools/content/ArcherModel.h"

namespace orvo::test {
namespace {

using GameSetupTest = GameTest;

TEST_F(GameSetupTest, InitBuildsTheArcherAndTheCamera) {
  ASSERT_EQ(0, Start());
  EXPECT_TRUE(game->isLoaded);
  EXPECT_EQ(kStartPitch, game->pitch);
  EXPECT_EQ(0.0f, game->yaw);
  EXPECT_EQ(0.0f, game->walkSpeed);

  const Transform& archer = game->archerTransform->localTransform;
  EXPECT_EQ(glm::vec3(0.0f, 8.0f, 0.0f), archer.translation);
  EXPECT_EQ(glm::vec3(0.01f), archer.scale);
  EXPECT_EQ(QuatXYZW(0, 0, 0, 1), archer.rotation);
  EXPECT_EQ(glm::vec3(0.0f, 0.0f, -2.0f), game->cameraTransform->localTransform.translation);
  EXPECT_EQ(60.0f, game->cameraComponent->fov);
  EXPECT_EQ(100.0f, game->cameraComponent->zFar);
  EXPECT_TRUE(game->cameraComponent->skyboxTexture);

  const Entity archerEntity = game->archerTransform->entity;
  const auto renderable = archerEntity.GetComponent<RenderableComponent>();
  ASSERT_TRUE(renderable);
  ASSERT_NE(nullptr, renderable->model);
  EXPECT_EQ(content::kArcherBoneCount, renderable->model->NumBones());
  ASSERT_EQ(1u, renderable->numMaterials);
  const Material* material = renderable->materials[0];
  EXPECT_EQ(kMaterialDeferredGeometryOpaqueSkinned, material->materialType);
  EXPECT_TRUE(material->textures[kMaterialTextureAlbedo]);
  EXPECT_TRUE(material->textures[kMaterialTextureNormal]);
  EXPECT_FALSE(material->textures[kMaterialTextureMetallicGloss]);

  const PhysicsComponent& body = *game->archerPhysics;
  EXPECT_EQ(archerEntity, body.entity);
  EXPECT_EQ(kColliderCapsule, body.colliderType);
  EXPECT_EQ(50.0f, body.size.x);
  EXPECT_EQ(100.0f, body.size.y);
  EXPECT_EQ(glm::vec3(0.0f, 100.0f, 0.0f), body.center);
  EXPECT_TRUE(body.freezeRotation[0] && body.freezeRotation[1] && body.freezeRotation[2]);
  EXPECT_FALSE(body.isStatic || body.isKinematic);
  EXPECT_TRUE(body.isDirty);

  const AnimationStateMachine& machine = game->archerAnimation->layers[0].stateMachine;
  for (const char* name : {"idle", "walk"}) {
    ASSERT_EQ(1u, machine.stateIndices.count(name)) << name;
    const auto* state =
        static_cast<const AnimationState*>(machine.states[machine.stateIndices.at(name)].get());
    EXPECT_EQ(name, state->clipName);
    EXPECT_TRUE(state->loop);
  }
  EXPECT_EQ(machine.states[0].get(), machine.current);  // nothing plays before the first step
  // Its bone buffer comes with the level, so a level without a buffer id for it fails to load.
  EXPECT_EQ(renderable->model, game->archerAnimation->model);
  EXPECT_TRUE(game->archerAnimation->boneMatricesBuffer);
  EXPECT_EQ(0, RunFrames(1));
}

// Textures are optional: a missing one leaves its slot (or the sky box) invalid.
TEST_F(GameSetupTest, MissingTexturesStillLoadTheLevel) {
  // The switch to a copy has to come before the removals: their paths are relative, and in the
  // other order they would miss the copy. Both must precede Start, which reads the files.
  UseAssetDir(CopyGameAssetDir());
  std::remove("assets/archer_1.texture");
  std::remove("assets/nightSky.dds");
  ASSERT_EQ(0, Start());
  const auto renderable = game->archerTransform->entity.GetComponent<RenderableComponent>();
  // Only the slot whose file is gone turns invalid; the albedo texture of the same material still
  // loads.
  EXPECT_TRUE(renderable->materials[0]->textures[kMaterialTextureAlbedo]);
  EXPECT_FALSE(renderable->materials[0]->textures[kMaterialTextureNormal]);
  EXPECT_FALSE(game->cameraComponent->skyboxTexture);
  // Running frames as well shows that stepping and drawing cope with the invalid handles, not just
  // loading.
  EXPECT_EQ(0, RunFrames(2));
}

// An archer the game cannot play fails the load with -1, and the failed load leaves no entity
// and no level resource behind.
TEST_F(GameSetupTest, UnplayableArcherFailsTheLoadAndLeavesNothing) {
  // The last two cases depend on the clip order of BuildArcher: clip 0 is idle and clip 1 is walk.
  // Renaming one leaves the clip count as it was, so the load has to fail on the name.
  struct Case {
    const char* name;
    std::function<void(content::ModelDesc&)> edit;  // null: no archer file at all
  } cases[] = {
      {"missing file", nullptr},
      {"no animations", [](content::ModelDesc& d) { d.animations.clear(); }},
      {"no bones",
       [](content::ModelDesc& d) {
         d.bones.clear();
         d.animations.clear();
       }},
      {"257 bones", [](content::ModelDesc& d) { d.bones.resize(257, d.bones.back()); }},
      {"no idle", [](content::ModelDesc& d) { d.animations[0].name = "rest"; }},
      {"no walk", [](content::ModelDesc& d) { d.animations[1].name = "run"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One test body plays several separate runs, so each case resets the platform itself and ends
    // with Stop. The tick setting follows the reset so that the reset cannot undo it.
    ResetFakePlatform();
    fake.ticksPerRead = 200'000;
    UseAssetDir(CopyGameAssetDir());
    // Removed in every case; the cases with an edit then write their own model under the same
    // name.
    std::remove("assets/archer.model");
    if (c.edit) {
      content::ModelDesc desc = content::BuildArcher();
      c.edit(desc);
      ASSERT_EQ(0, content::WriteModelFile(desc, "assets/archer.model"));
    }
    // A failed Start still leaves the game object in place, and the checks below read it, so Stop
    // has to wait until after them.
    EXPECT_EQ(-1, Start());
    EXPECT_FALSE(game->isLoaded);
    EXPECT_EQ(0u, Component<TransformComponent>::numActive);
    EXPECT_EQ(0u, Component<RenderableComponent>::numActive);
    EXPECT_EQ(0u, RenderingSystem::_instance->numLevelResources);
    EXPECT_EQ(nullptr, game->sceneManager.resources.document);
    Stop();
  }
}

// Unlike a texture, this file is required: without it the load fails instead of going on with a
// gap.
TEST_F(GameSetupTest, StartWithoutResourceFileFails) {
  UseAssetDir(CopyGameAssetDir());
  std::remove("assets/res.json");
  EXPECT_EQ(-1, Start());
  EXPECT_FALSE(game->isLoaded);
}

}  // namespace
}  // namespace orvo::test
