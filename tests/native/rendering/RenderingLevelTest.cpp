#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/RenderingFixture.h"
#include "tools/content/BuiltinMeshes.h"
#include "tools/content/ModelWriter.h"

namespace orvo::test {
namespace {

class RenderingLevelTest : public RenderingFixture {
 protected:
  void SetUp() override {
    RenderingFixture::SetUp();
    ASSERT_EQ(0, rs->Init());
    NextFrame();  // start-up's creations are on the GPU
    const std::string dir = MakeTempDir("orvo-level-textures");
    for (int i = 0; i < 5; ++i) {
      texturePaths.push_back(dir + "/" + std::to_string(i) + ".texture");
      WriteBytes(texturePaths.back(), BuildTestDds(2, 2));
    }
  }

  // Some of everything a level makes: materials (with their buffers), textures (a file each: a
  // file is read once per level), a model.
  void LoadLevel(int materials) {
    for (int i = 0; i < materials; ++i) {
      ASSERT_NE(nullptr, rs->CreateMaterial(kMaterialDeferredGeometryOpaque));
      ASSERT_TRUE(rs->CreateTexture(texturePaths[static_cast<size_t>(i)].c_str(),
                                    kResourceLifetimeLevel));
    }
    ASSERT_NE(nullptr, rs->CreateModel("assets/cube.model", kResourceLifetimeLevel));
  }

  // The allocator as it is after freeing `ids` in ascending order.
  template <typename A>
  static A FreedInOrder(A a, std::vector<u16> ids) {
    using H = decltype(a.Allocate());
    std::sort(ids.begin(), ids.end());
    for (u16 id : ids) a.Free(H(id));
    return a;
  }
  std::vector<u16> LevelIds(u16 tag) const {
    std::vector<u16> ids;
    for (u32 i = 0; i < rs->numLevelResources; ++i) {
      if (rs->levelResources[i].type == tag) ids.push_back(rs->levelResources[i].id);
    }
    return ids;
  }

  std::vector<std::string> texturePaths;
};

// After a first level, ids come back in a reused order; the second unload must free exactly
// the second level's handles, ascending within each type, and leave every global one.
TEST_F(RenderingLevelTest, UnloadFreesExactlyTheLevelHandlesInOrder) {
  const u32 globalBuffers = rs->bufferHandles.numInUse;
  const u32 globalTextures = rs->textureHandles.numInUse;
  LoadLevel(5);
  ASSERT_EQ(0, rs->CleanupLevelResources());
  EXPECT_EQ(globalBuffers, rs->bufferHandles.numInUse);
  EXPECT_EQ(globalTextures, rs->textureHandles.numInUse);
  NextFrame();

  LoadLevel(2);
  // Entries are in creation order: material, its buffer, texture, ... model, buffers, mesh.
  EXPECT_EQ(u16{kHandleTypeMaterial}, rs->levelResources[0].type);
  EXPECT_EQ(u16{kHandleTypeBuffer}, rs->levelResources[1].type);
  EXPECT_EQ(u16{kHandleTypeTexture}, rs->levelResources[2].type);
  EXPECT_EQ(2u * 3 + 4, rs->numLevelResources);
  const auto buffers = FreedInOrder(rs->bufferHandles, LevelIds(kHandleTypeBuffer));
  const auto textures = FreedInOrder(rs->textureHandles, LevelIds(kHandleTypeTexture));
  const auto materials = FreedInOrder(rs->materialHandles, LevelIds(kHandleTypeMaterial));
  const auto models = FreedInOrder(rs->modelHandles, LevelIds(kHandleTypeModel));
  const auto meshes = FreedInOrder(rs->meshHandles, LevelIds(kHandleTypeMesh));
  const Handle stale = rs->levelResources[rs->numLevelResources];  // left from the first level

  ASSERT_EQ(0, rs->CleanupLevelResources());
  ExpectSameState(buffers, rs->bufferHandles);
  ExpectSameState(textures, rs->textureHandles);
  ExpectSameState(materials, rs->materialHandles);
  ExpectSameState(models, rs->modelHandles);
  ExpectSameState(meshes, rs->meshHandles);
  EXPECT_EQ(globalBuffers, rs->bufferHandles.numInUse);
  EXPECT_EQ(4u, rs->modelHandles.numInUse);  // the built-ins
  EXPECT_EQ(0u, rs->numLevelResources);
  EXPECT_TRUE(stale);  // entries past the count are not cleared, and never freed again
  EXPECT_EQ(2u, fake.cleanups);
  EXPECT_EQ(2u, fake.lastCleanupMask);
}

TEST_F(RenderingLevelTest, UnloadWithoutLevelResourcesStillEmptiesTheCacheAndCleansUp) {
  EXPECT_EQ(4u, rs->modelPathCache.size());
  ASSERT_EQ(0, rs->CleanupLevelResources());
  EXPECT_TRUE(rs->modelPathCache.empty());
  EXPECT_EQ(1u, fake.cleanups);
  EXPECT_EQ(2u, fake.lastCleanupMask);
  // A built-in path loads afresh into a new slot; the built-in model itself stays.
  Model* quad = rs->CreateModel("assets/quad.model", kResourceLifetimeLevel);
  ASSERT_NE(nullptr, quad);
  EXPECT_NE(rs->builtinQuad, quad);
  EXPECT_EQ(4u, quad->handle.id);
  EXPECT_EQ(rs->builtinQuad, &rs->models[0]);
}

TEST_F(RenderingLevelTest, SamePathTwiceInALevelIsOneModelUntilTheUnload) {
  Model* a = rs->CreateModel("assets/cone.model", kResourceLifetimeLevel);
  Model* b = rs->CreateModel("assets/cone.model", kResourceLifetimeLevel);
  EXPECT_EQ(rs->builtinCone, a);
  EXPECT_EQ(a, b);
  // Other spellings of the file are the same path.
  for (const char* spelling : {"./assets/cone.model", "assets//cone.model", "assets/./cone.model",
                               "assets/textures/../cone.model"}) {
    EXPECT_EQ(a, rs->CreateModel(spelling, kResourceLifetimeLevel)) << spelling;
  }
  EXPECT_EQ(0u, rs->numLevelResources);
  ASSERT_EQ(0, rs->CleanupLevelResources());
  Model* c = rs->CreateModel("assets/cone.model", kResourceLifetimeLevel);
  ASSERT_NE(nullptr, c);
  EXPECT_NE(a, c);
  EXPECT_EQ(4u, rs->numLevelResources);  // model, two buffers, one mesh
}

TEST_F(RenderingLevelTest, MaterialTakesTwoLevelEntriesAndAnUnloadFreesBoth) {
  const u32 buffers = rs->bufferHandles.numInUse;
  Material* m = rs->CreateMaterial(kMaterialDeferredTransparent);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(kMaterialDeferredTransparent, m->materialType);
  EXPECT_EQ(&rs->materials[m->handle.id], m);
  EXPECT_EQ(u16{kHandleTypeMaterial}, m->handle.type);
  for (TextureHandle t : m->textures) EXPECT_FALSE(t);
  EXPECT_EQ(glm::vec4(1, 1, 1, 1), m->tintColor);
  EXPECT_EQ(glm::vec4(0, 0, 0, 0), m->emissionColor);
  EXPECT_EQ(glm::vec4(1, 1, 0, 0), m->textureScaleOffset);
  EXPECT_TRUE(m->isDirty);
  ASSERT_EQ(2u, rs->numLevelResources);
  EXPECT_EQ(m->handle.Value(), rs->levelResources[0].Value());
  EXPECT_EQ(m->materialParamsBuffer.Value(), rs->levelResources[1].Value());
  const BufferParams& p = Pending<BufferParams>(rs->cmdBuf->size - 1);
  EXPECT_EQ(m->materialParamsBuffer, p.handle);
  EXPECT_EQ(48u, p.size);
  EXPECT_EQ(u32{kResourceLifetimeLevel}, p.lifetime);

  ASSERT_EQ(0, rs->CleanupLevelResources());
  EXPECT_EQ(0u, rs->materialHandles.numInUse);
  EXPECT_EQ(buffers, rs->bufferHandles.numInUse);

  // The freed slot keeps its old contents until its id is handed out again; the next material
  // then gets every default back.
  m->textures[kMaterialTextureAlbedo] = TextureHandle(3);
  m->tintColor = glm::vec4(0.5f);
  m->emissionColor = glm::vec4(2.0f);
  m->textureScaleOffset = glm::vec4(3.0f);
  m->isDirty = false;
  NextFrame();
  Material* again = rs->CreateMaterial(kMaterialDeferredGeometryOpaque);
  ASSERT_EQ(m, again);
  EXPECT_EQ(kMaterialDeferredGeometryOpaque, again->materialType);
  for (TextureHandle t : again->textures) EXPECT_FALSE(t);
  EXPECT_EQ(glm::vec4(1, 1, 1, 1), again->tintColor);
  EXPECT_EQ(glm::vec4(0, 0, 0, 0), again->emissionColor);
  EXPECT_EQ(glm::vec4(1, 1, 0, 0), again->textureScaleOffset);
  EXPECT_TRUE(again->isDirty);
}

// A level loaded and unloaded within one frame (the first frame carries the whole level load):
// the pending creations run before their ids are freed, so a reload in the same frame creates
// its objects under free ids, and no level object is left behind on the GPU.
TEST_F(RenderingLevelTest, UnloadMidFrameRunsThePendingCreationsFirst) {
  const u32 globalObjects = static_cast<u32>(fake.liveObjects.size());
  LoadLevel(3);
  const u32 pending = rs->cmdBuf->size;
  ASSERT_GT(pending, 0u);
  const u32 submitsBefore = fake.submits;
  ASSERT_EQ(0, rs->CleanupLevelResources());
  EXPECT_EQ(submitsBefore + 1, fake.submits);
  EXPECT_EQ(0u, rs->cmdBuf->size);
  EXPECT_EQ(globalObjects, fake.liveObjects.size());

  LoadLevel(3);  // the same ids again, in the same frame
  NextFrame();
  EXPECT_EQ(0u, fake.createdOnLive);
  EXPECT_EQ(0u, fake.destroyedDead);
  EXPECT_EQ(globalObjects + 3 * 2 + 2, fake.liveObjects.size());  // buffers, textures, model's two
  ASSERT_EQ(0, rs->CleanupLevelResources());
  EXPECT_EQ(globalObjects, fake.liveObjects.size());
}

// While the window is occluded the pending creations still run before their ids are freed, and
// the back end's level cleanup then releases them: nothing is left behind under a free id.
TEST_F(RenderingLevelTest, OccludedUnloadStillRunsThePendingCreationsFirst) {
  const u32 globalObjects = static_cast<u32>(fake.liveObjects.size());
  const u64 ranBefore = fake.commands.size();
  LoadLevel(1);
  const u32 pending = rs->cmdBuf->size;
  fake.occluded = true;
  ASSERT_EQ(0, rs->CleanupLevelResources());
  fake.occluded = false;
  EXPECT_EQ(ranBefore + pending, fake.commands.size());
  EXPECT_EQ(0u, rs->cmdBuf->size);
  EXPECT_EQ(globalObjects, fake.liveObjects.size());
  LoadLevel(1);
  NextFrame();
  EXPECT_EQ(0u, fake.createdOnLive);
  EXPECT_EQ(globalObjects + 2 + 2, fake.liveObjects.size());  // buffer, texture, model's two
}

TEST_F(RenderingLevelTest, LevelListOverflowStopsAtItsAssertion) {
  rs->numLevelResources = kMaxLevelResources;
  EXPECT_EXIT(rs->AddLevelResource(TextureHandle(1)), ::testing::ExitedWithCode(3),
              "Assertion failed: numLevelResources < kMaxLevelResources");
  rs->numLevelResources = 0;
  EXPECT_EXIT(rs->AddLevelResource(TextureHandle()), ::testing::ExitedWithCode(3),
              "Assertion failed: handle");
}

// The engine's unload: registry cleared, level handles freed, level allocator reset.
TEST(RenderingEngineLevelTest, EngineUnloadFreesLevelResources) {
  ResetFakePlatform();
  Engine engine;
  ASSERT_EQ(0, engine.Init());
  RenderingSystem* rs = RenderingSystem::_instance;
  ASSERT_NE(nullptr, rs->CreateMaterial(kMaterialDeferredGeometryOpaque));
  const std::string model = MakeTempDir("orvo-level-model") + "/level.model";
  WriteBytes(model, content::WriteModel(content::BuildCube()));
  ASSERT_NE(nullptr, rs->CreateModel(model.c_str(), kResourceLifetimeLevel));
  EXPECT_NE(0u, allocators[kAllocatorLevel].offset);
  ASSERT_EQ(0, engine.UnloadLevel());
  EXPECT_EQ(0u, rs->numLevelResources);
  EXPECT_EQ(0u, rs->materialHandles.numInUse);
  EXPECT_EQ(0u, allocators[kAllocatorLevel].offset);
  EXPECT_EQ(1u, fake.cleanups);
  EXPECT_EQ(0, engine.Shutdown());
  ResetFakePlatform();
}

}  // namespace
}  // namespace orvo::test
