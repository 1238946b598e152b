// Levels whose files use up the rendering system's id tables: the load fails with -1 or runs
// clean, what is built after it gets failure values, and after the level reset the tables are
// as they were and the generated level loads again.
#include <gtest/gtest.h>

#include "engine/animation/AnimationComponent.h"
#include "engine/scene/LevelReset.h"
#include "support/FillLevel.h"
#include "support/SceneFixture.h"
#include "tools/content/LevelContent.h"

namespace orvo::test {
namespace {

class SceneTablesTest : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    dir = MakeTempDir("orvo-fill");
    ASSERT_EQ(0, content::WriteLevelContent(content::BuildLevelContent(), dir + "/assets"));
    content::ModelDesc skinned;  // built after the scene, as the game builds its archer
    content::AddMesh(skinned, std::vector<content::Vertex>(3), {0, 1, 2});
    skinned.bones.resize(1);
    skinned.animations.resize(1);
    ASSERT_EQ(0, content::WriteModelFile(skinned, dir + "/assets/skinned.model"));
    UseAssetDir(dir);
  }

  // The ids in use of the model, mesh, buffer, material and texture tables.
  using Tables = std::vector<std::vector<u32>>;
  Tables InUse() const {
    return {IdsInUse(rs->modelHandles), IdsInUse(rs->meshHandles), IdsInUse(rs->bufferHandles),
            IdsInUse(rs->materialHandles), IdsInUse(rs->textureHandles)};
  }
  u32 FreeBuffers() const { return kMaxBuffers - rs->bufferHandles.numInUse; }
  u32 FreeMeshes() const { return kMaxMeshes - rs->meshHandles.numInUse; }

  std::string dir;
};

struct FillCase {
  const char* name;
  FillPlan plan;  // freeIds is filled in from the tables
  i32 result;
};

TEST_F(SceneTablesTest, LevelsThatUseUpTheIdsFailOrLoadAndLeaveNothingBehind) {
  const FillCase cases[] = {
      {"distinct files leave 0 buffer ids", {FillKind::kModels, 0, 0}, 0},
      {"distinct files leave 1 buffer id", {FillKind::kModels, 0, 1}, 0},
      {"distinct files leave 3 buffer ids", {FillKind::kModels, 0, 3}, 0},
      {"distinct files need 1 buffer id more", {FillKind::kModels, 0, -1}, -1},
      {"spelled files leave 0 buffer ids", {FillKind::kModels, 0, 0, true}, 0},
      {"spelled files leave 1 buffer id", {FillKind::kModels, 0, 1, true}, 0},
      {"spelled files leave 3 buffer ids", {FillKind::kModels, 0, 3, true}, 0},
      {"spelled files need 2 buffer ids more", {FillKind::kModels, 0, -2, true}, -1},
      // Fails whether or not the spellings of one file share its model.
      {"one file under 600 spellings, then too many files",
       {FillKind::kModels, 0, -2, false, 600}, -1},
      {"materials leave 0 buffer ids", {FillKind::kMaterials, 0, 0}, 0},
      {"materials leave 1 buffer id", {FillKind::kMaterials, 0, 1}, 0},
      {"materials leave 3 buffer ids", {FillKind::kMaterials, 0, 3}, 0},
      {"materials need 1 buffer id more", {FillKind::kMaterials, 0, -1}, -1},
      {"meshes leave 0 mesh ids", {FillKind::kMeshes, 0, 0}, 0},
      {"meshes leave 1 mesh id", {FillKind::kMeshes, 0, 1}, 0},
      {"meshes leave 3 mesh ids", {FillKind::kMeshes, 0, 3}, 0},
      {"meshes need 1 mesh id more", {FillKind::kMeshes, 0, -1}, -1},
  };
  const Tables atStart = InUse();
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEntityIds();  // each case takes hundreds, and they are never given back
    FillPlan plan = c.plan;
    plan.freeIds = plan.kind == FillKind::kMeshes ? FreeMeshes() : FreeBuffers();
    const FillLevel level = WriteFillLevel(dir + "/assets", plan);
    ASSERT_EQ(0, InitResources(level.resourcesJson));
    EXPECT_EQ(c.result, Load(level.sceneJson));
    if (c.result == 0) {
      EXPECT_EQ(static_cast<u32>(plan.leave),
                plan.kind == FillKind::kMeshes ? FreeMeshes() : FreeBuffers());
    }

    // What the game builds after the scene: a skinned model (two buffer ids, one mesh id), its
    // material (one buffer id) and its bone buffer (one more). Each gets an id while there is
    // one and its failure value after.
    u32 buffers = FreeBuffers();
    const bool modelFits = buffers >= 2 && FreeMeshes() >= 1;
    Model* model = rs->CreateModel("assets/skinned.model", kResourceLifetimeLevel);
    EXPECT_EQ(modelFits, model != nullptr);
    if (modelFits) buffers -= 2;
    EXPECT_EQ(buffers >= 1, rs->CreateMaterial(kMaterialDeferredGeometryOpaqueSkinned) != nullptr);
    if (buffers >= 1) --buffers;
    if (model) {
      AnimationComponent animation;
      animation.model = model;
      EXPECT_EQ(buffers >= 1 ? 0 : -1, rs->InitBoneMatricesBuffer(animation));
    }

    ASSERT_EQ(0, ResetLevel(scene, nullptr));
    EXPECT_EQ(atStart, InUse());
    EXPECT_EQ(0u, rs->numLevelResources);
    ASSERT_EQ(0, scene.resources.Init());
    ASSERT_EQ(0, scene.LoadScene(kStartScenePath));
    ASSERT_EQ(0, ResetLevel(scene, nullptr));
    EXPECT_EQ(atStart, InUse());
  }
}

}  // namespace
}  // namespace orvo::test
