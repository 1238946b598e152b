#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/physics/PhysicsSystem.h"
#include "engine/renderer/DdsFormat.h"
#include "engine/scene/LevelReset.h"
#include "support/SceneFixture.h"
#include "tools/content/LevelContent.h"

namespace orvo::test {
namespace {

// The generated level, written by the content generator into an asset folder of its own and
// loaded through the real loaders on the recording renderer, with the physics module.
class LevelContentTest : public SceneFixture {
 protected:
  static const std::string& LevelDir() {
    static const std::string dir = [] {
      const std::string d = SceneAssetDir();
      ORVO_ASSERT(content::WriteLevelContent(content::BuildLevelContent(), d + "/assets") == 0);
      return d;
    }();
    return dir;
  }

  void SetUp() override {
    SceneFixture::SetUp();
    UseAssetDir(LevelDir());
    deltaTime = 0.016f;
    fixedDeltaTime = kDefaultFixedDeltaTime;
    physics = new PhysicsSystem();
    ASSERT_EQ(0, physics->Init());
  }
  void TearDown() override {
    scene.Reset();
    EXPECT_EQ(0, physics->Shutdown());
    delete physics;
    SceneFixture::TearDown();
  }

  // The level as the game loads it.
  i32 LoadLevel() {
    if (const i32 r = scene.resources.Init()) return r;
    return scene.LoadScene(kStartScenePath);
  }

  // One processed frame of the engine loop as physics sees it.
  i32 PhysicsFrame() {
    if (const i32 r = physics->PreUpdate()) return r;
    ComponentRegistry::CollectDestroyed();
    for (int i = 0; i < 10; ++i) {
      if (const i32 r = physics->Update()) return r;
    }
    return physics->PostUpdate();
  }

  PhysicsSystem* physics = nullptr;
};

TEST_F(LevelContentTest, LoadsWithEverythingTheFrameAndTheGameNeed) {
  ASSERT_EQ(0, LoadLevel());
  const u32 entities = EntitiesMade();
  // 101 loads of the level and the game's archer and camera must fit the 4096 entity ids.
  EXPECT_LE(entities, 38u);
  EXPECT_LE(101 * (entities + 2), kMaxEntities);

  u32 children = 0, directional = 0, point = 0, shadowSpots = 0, transparent = 0;
  for (u32 i = 0; i < Component<TransformComponent>::count; ++i) {
    children += static_cast<bool>(Component<TransformComponent>::components[i].parent);
  }
  for (u32 i = 0; i < Component<LightComponent>::count; ++i) {
    const LightComponent& l = Component<LightComponent>::components[i];
    directional += l.lightType == kLightTypeDirectional;
    point += l.lightType == kLightTypePoint;
    shadowSpots += l.lightType == kLightTypeSpot && l.castShadow;
  }
  EXPECT_GE(children, 3u);
  EXPECT_EQ(1u, directional);
  EXPECT_GE(point, 2u);
  EXPECT_GE(shadowSpots, 2u);
  EXPECT_LE(shadowSpots, kMaxShadowCastingLights);
  EXPECT_FALSE(scene.pathNodes.empty());
  EXPECT_EQ(glm::vec3(0, 8, 0), scene.playerSpawn);

  // Every renderable has a material, and every vertex lies within 100 units of the origin.
  bool allFiveMaps = false;
  for (u32 i = 0; i < Component<RenderableComponent>::count; ++i) {
    const RenderableComponent& r = Component<RenderableComponent>::components[i];
    ASSERT_GE(r.numMaterials, 1u);
    for (u32 m = 0; m < r.numMaterials; ++m) {
      transparent += r.materials[m]->materialType == kMaterialDeferredTransparent;
      u32 maps = 0;
      for (TextureHandle t : r.materials[m]->textures) maps += static_cast<bool>(t);
      allFiveMaps = allFiveMaps || maps == kMaxMaterialTextures;
    }
    const Transform& world = Of<TransformComponent>(r.entity)->worldTransform;
    for (u32 v = 0; v < r.model->numVertices; ++v) {
      glm::vec3 p;
      std::memcpy(&p, r.model->vertices + u64{v} * r.model->vertexStride, sizeof p);
      ASSERT_LE(glm::length(world.TransformPoint(p)), 100.0f) << "entity " << r.entity.id;
    }
  }
  EXPECT_TRUE(allFiveMaps);
  EXPECT_GE(transparent, 1u);

  // One mesh collider over a model with real triangles; every collider builds a body.
  u32 meshColliders = 0;
  for (u32 i = 0; i < Component<PhysicsComponent>::count; ++i) {
    const PhysicsComponent& p = Component<PhysicsComponent>::components[i];
    EXPECT_TRUE(p.isStatic);
    if (p.colliderType == kColliderMesh) {
      ++meshColliders;
      EXPECT_GT(PhysicsSystem::CountMeshTriangles(p.model), 1);
    }
  }
  EXPECT_GE(meshColliders, 1u);
  ASSERT_EQ(0, physics->PreUpdate());
  EXPECT_EQ(static_cast<int>(Component<PhysicsComponent>::count),
            physics->dynamicsWorld->getNumCollisionObjects());
}

TEST_F(LevelContentTest, TheArcherDroppedAtItsStartLandsOnTheFloor) {
  ASSERT_EQ(0, LoadLevel());
  // The game's archer: a capsule of radius 0.5 and height 1 whose centre sits 1 above its feet.
  const Entity archer = Entity::Create();
  const TransformHandle t = archer.AddComponent<TransformComponent>();
  t->SetLocalTranslation({0, 8, 0});
  t->SetLocalScale(glm::vec3(0.01f));
  const Component<PhysicsComponent> p = archer.AddComponent<PhysicsComponent>();
  p->colliderType = kColliderCapsule;
  p->size = {50, 100, 0};
  p->center = {0, 100, 0};
  for (bool& f : p->freezeRotation) f = true;
  for (int frame = 0; frame < 200; ++frame) ASSERT_EQ(0, PhysicsFrame());
  EXPECT_NEAR(0.0f, t->worldTransform.translation.y, 0.05f);
  EXPECT_NEAR(0.0f, t->worldTransform.translation.x, 0.01f);
  EXPECT_NEAR(0.0f, t->worldTransform.translation.z, 0.01f);
}

TEST_F(LevelContentTest, EveryMapIsAValidImageInTheShaderContract) {
  const content::LevelContent level = content::BuildLevelContent();
  std::set<std::string> named;
  JsonDocument res;
  ASSERT_EQ(0, ParseJson(reinterpret_cast<const u8*>(level.resourcesJson.data()),
                         level.resourcesJson.size(), &res));
  for (const JsonValue& m : res["materials"].GetArray()) {
    for (const char* key : {"AlbedoMap", "NormalMap", "MetallicGlossMap", "OcclusionMap", "EmissionMap"}) {
      if (m[key].GetStringLength() != 0) named.insert(m[key].GetString());
    }
  }
  std::set<std::string> written;
  for (const content::LevelTexture& t : level.textures) {
    SCOPED_TRACE(t.name);
    written.insert(t.name);
    DdsImageInfo info;
    ASSERT_EQ(0, ParseDdsImage(t.dds.data(), t.dds.size(), &info));
    EXPECT_EQ(28u, info.dxgiFormat);  // R8G8B8A8_UNORM; colour maps hold sRGB values
    EXPECT_EQ(1u, info.arraySize);
    u32 largest = std::max(info.width, info.height), levels = 1;
    while (largest > 1) largest >>= 1, ++levels;
    EXPECT_EQ(levels, info.mipLevels);  // full chains
    DdsSurfaceLayout layout;
    const u8* texels = t.dds.data() + DdsSurfaceOffset(info, 0, 0, &layout);
    const u64 count = u64{info.width} * info.height;
    u32 minAlpha = 255, minZ = 255;
    for (u64 i = 0; i < count; ++i) {
      minAlpha = std::min<u32>(minAlpha, texels[4 * i + 3]);
      minZ = std::min<u32>(minZ, texels[4 * i + 2]);
      if (t.name.find("_occlusion") != std::string::npos) {
        ASSERT_EQ(texels[4 * i], texels[4 * i + 1]);
      }
      if (t.name.find("_metalgloss") != std::string::npos) {
        ASSERT_EQ(0, texels[4 * i + 1]);  // metallic in r, gloss in a
      }
    }
    // Normals point out of the surface; only the glass lets light through.
    if (t.name.find("_normal") != std::string::npos) {
      EXPECT_GT(minZ, 128u);
    }
    if (t.name.find("glass_albedo") != std::string::npos) {
      EXPECT_LT(minAlpha, 128u);
    } else if (t.name.find("_albedo") != std::string::npos) {
      EXPECT_EQ(255u, minAlpha);
    }
  }
  EXPECT_EQ(named, written);  // every map named is made, and nothing else
}

TEST_F(LevelContentTest, UnloadAndReloadGiveTheSameLevelUnderNewIds) {
  ASSERT_EQ(0, LoadLevel());
  const u32 entities = EntitiesMade();
  const u32 resources = rs->numLevelResources;
  ASSERT_EQ(0, ResetLevel(scene, physics));
  EXPECT_EQ(0, physics->dynamicsWorld->getNumCollisionObjects());
  ASSERT_EQ(0, LoadLevel());
  EXPECT_EQ(2 * entities, EntitiesMade());
  EXPECT_EQ(resources, rs->numLevelResources);
  ASSERT_EQ(0, PhysicsFrame());
}

}  // namespace
}  // namespace orvo::test
