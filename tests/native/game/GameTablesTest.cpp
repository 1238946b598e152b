// Levels whose files use up the rendering system's id tables, loaded by the game at start-up and
// on a reload: the game's Init fails with -1 (its archer, material or bone buffer finds no id,
// or the scene itself does not fit) or the level runs clean, never an assertion; afterwards the
// normal level loads and runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ecs/RenderableComponent.h"
#include "engine/rendering/RenderingSystem.h"
#include "support/FillLevel.h"
#include "support/GameFixture.h"

namespace orvo::test {
namespace {

struct FillCase {
  const char* name;
  FillPlan plan;  // freeIds is filled in when the level is written
  i32 result;
};

// The archer takes two buffer ids for its model, one for its material and one for its bone
// buffer, and one mesh id.
const FillCase kCases[] = {
    {"distinct files leave 0 buffer ids", {FillKind::kModels, 0, 0}, -1},
    {"distinct files leave 1 buffer id", {FillKind::kModels, 0, 1}, -1},
    {"distinct files leave 2 buffer ids", {FillKind::kModels, 0, 2}, -1},
    {"distinct files leave 3 buffer ids", {FillKind::kModels, 0, 3}, -1},
    {"distinct files leave 4 buffer ids", {FillKind::kModels, 0, 4}, 0},
    {"spelled files leave 0 buffer ids", {FillKind::kModels, 0, 0, true}, -1},
    {"spelled files leave 3 buffer ids", {FillKind::kModels, 0, 3, true}, -1},
    {"spelled files leave 4 buffer ids", {FillKind::kModels, 0, 4, true}, 0},
    // Fails in the scene or in the archer, whether or not spellings of one file share a model.
    {"one file under 300 spellings, then files that leave 1", {FillKind::kModels, 0, 1, false, 300},
     -1},
    {"materials leave 0 buffer ids", {FillKind::kMaterials, 0, 0}, -1},
    {"materials leave 1 buffer id", {FillKind::kMaterials, 0, 1}, -1},
    {"materials leave 3 buffer ids", {FillKind::kMaterials, 0, 3}, -1},
    {"materials leave 4 buffer ids", {FillKind::kMaterials, 0, 4}, 0},
    {"meshes leave 0 mesh ids", {FillKind::kMeshes, 0, 0}, -1},
    {"meshes leave 1 mesh id", {FillKind::kMeshes, 0, 1}, 0},
    {"meshes leave 3 mesh ids", {FillKind::kMeshes, 0, 3}, 0},
};

class GameTablesTest : public GameTest {
 protected:
  // The case's level in place of the normal one.
  static void WriteCase(const FillCase& c, u32 freeIds) {
    FillPlan plan = c.plan;
    plan.freeIds = freeIds;
    const FillLevel level = WriteFillLevel("assets", plan);
    WriteText("assets/scenes/rendering_test.json", level.sceneJson);
    WriteText("assets/res.json", level.resourcesJson);
  }
  static void RestoreNormalLevel() {
    for (const char* file : {"assets/scenes/rendering_test.json", "assets/res.json"}) {
      std::filesystem::copy_file(GameAssetDir() + "/" + file, file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  static void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<u8>(text.begin(), text.end()));
  }
  // Ids in use of the model, mesh, buffer, material and texture tables, less the level's own.
  static std::vector<u32> EngineIdsInUse() {
    const RenderingSystem& rs = *RenderingSystem::_instance;
    std::vector<u32> inUse = {rs.modelHandles.numInUse, rs.meshHandles.numInUse,
                              rs.bufferHandles.numInUse, rs.materialHandles.numInUse,
                              rs.textureHandles.numInUse};
    const u16 tags[] = {kHandleTypeModel, kHandleTypeMesh, kHandleTypeBuffer, kHandleTypeMaterial,
                        kHandleTypeTexture};
    for (u32 i = 0; i < rs.numLevelResources; ++i) {
      for (u32 t = 0; t < 5; ++t) inUse[t] -= rs.levelResources[i].type == tags[t];
    }
    return inUse;
  }
  // Free ids of the kind the case uses up, as the game's load finds them.
  static u32 FreeIdsAtLoad(FillKind kind) {
    const std::vector<u32> inUse = EngineIdsInUse();
    return kind == FillKind::kMeshes ? kMaxMeshes - inUse[1] : kMaxBuffers - inUse[2];
  }
  // After a failed load nothing of it is left: the tables hold the engine's own ids only.
  void ExpectNothingLoaded(const std::vector<u32>& engineIds) const {
    EXPECT_FALSE(game->isLoaded);
    EXPECT_EQ(0u, Component<TransformComponent>::numActive);
    EXPECT_EQ(0u, Component<RenderableComponent>::numActive);
    EXPECT_EQ(0u, RenderingSystem::_instance->numLevelResources);
    EXPECT_EQ(engineIds, EngineIdsInUse());
  }
  void Fresh() {
    Stop();
    ResetFakePlatform();
    fake.ticksPerRead = 200'000;
    UseAssetDir(CopyGameAssetDir());
  }
};

TEST_F(GameTablesTest, AtStartUp) {
  ASSERT_EQ(0, Start());
  const u32 freeBuffers = FreeIdsAtLoad(FillKind::kModels);
  const u32 freeMeshes = FreeIdsAtLoad(FillKind::kMeshes);
  const std::vector<u32> engineIds = EngineIdsInUse();
  for (const FillCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    WriteCase(c, c.plan.kind == FillKind::kMeshes ? freeMeshes : freeBuffers);
    // WinMain ends the program with a failed Init's result; here the engine stays up to show
    // that the normal level still loads after it.
    EXPECT_EQ(c.result, Start());
    if (c.result != 0) ExpectNothingLoaded(engineIds);
    std::vector<bool> loaded;
    script = [&](u64 frame, InputState& s) {
      if (frame == 1) HoldKey(s, kKeyUnload);
      if (frame == 2) RestoreNormalLevel(), HoldKey(s, kKeyReload);
    };
    check = [&](u64) { loaded.push_back(game->isLoaded); };
    ASSERT_EQ(0, RunFrames(4));
    EXPECT_EQ((std::vector<bool>{c.result == 0, false, true, true}), loaded);
  }
}

TEST_F(GameTablesTest, OnAReload) {
  for (const FillCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ASSERT_EQ(0, Start());
    const std::vector<u32> engineIds = EngineIdsInUse();
    std::vector<bool> loaded;
    script = [&](u64 frame, InputState& s) {
      if (frame == 0 || frame == 2) HoldKey(s, kKeyUnload);
      if (frame == 1 || frame == 3) HoldKey(s, kKeyReload);
    };
    check = [&](u64 frame) {
      loaded.push_back(game->isLoaded);
      if (frame == 0) {
        WriteCase(c, FreeIdsAtLoad(c.plan.kind));
      } else if (frame == 1 && c.result != 0) {
        ExpectNothingLoaded(engineIds);
      } else if (frame == 2) {
        RestoreNormalLevel();
      }
    };
    ASSERT_EQ(0, RunFrames(5));
    EXPECT_EQ((std::vector<bool>{false, c.result == 0, false, true, true}), loaded);
  }
}

}  // namespace
}  // namespace orvo::test
