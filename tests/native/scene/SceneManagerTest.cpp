/*
 * Checks how SceneManager turns scene JSON into entities, components and path nodes, which input
 * it refuses, and what a failed load or a reset leaves behind. The tests share a fixture that
 * registers materials, put scene text together with helpers such as SceneJson, EntityJson and
 * Renderable, load it, and then look up the result by entity id. Ids are handed out in creation
 * order, depth first, so a test reads EntitiesMade() before a load to learn the id its first
 * entity will get. Entities, component pools and renderer handles outlive a single load within a
 * test, so later cases run on top of what earlier ones left unless they reset.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "engine/scene/LevelReset.h"
#include "support/SceneFixture.h"

namespace orvo::test {
namespace {

class SceneManagerTest : public SceneFixture {
 protected:
  // Registers "m0" to "m9", two more than a renderable can hold, and "mapped", which also names
  // two texture maps. The base SetUp has to run first, because InitResources works on the scene
  // and renderer it prepares.
  void SetUp() override {
    SceneFixture::SetUp();
    std::vector<std::string> materials;
    for (int i = 0; i < 10; ++i) materials.push_back(MaterialJson("m" + std::to_string(i)));
    materials.push_back(MaterialJson("mapped", {"scene/albedo", "scene/normal"}));
    ASSERT_EQ(0, InitResources(ResourcesJson(materials)));
  }

  // Holds the first entity a test makes, so it only fits tests that have loaded nothing before.
  static Entity First() { return Entity(0); }
  // Dereferences without a check: the entity must have a live transform. The reference is into the
  // pool, so fetch it anew after a load instead of keeping it.
  static TransformComponent& TransformOf(Entity e) { return *Of<TransformComponent>(e); }
};

// Each row breaks one root member and leaves a valid entity in the file, so a refusal comes from
// the root and not from the entity. The 1, null and 5 row shows that the three node members must
// be present but may hold something other than an array, while a playerSpawn array must have a
// first element with a position.
TEST_F(SceneManagerTest, RootChecksComeFirstAndInOrder) {
  const std::string entity = EntityJson();
  const struct {
    const char* what;
    std::string file;
    i32 result;
  } cases[] = {
      {"all present", SceneJson(entity), 0},
      {"not JSON", "{\"entities\": [" + entity, -1},
      {"root an array", "[" + SceneJson(entity) + "]", -1},
      {"no entities", R"({"pathNodes": [], "spawnerNodes": [], "triggerNodes": []})", -1},
      {"entities an object", R"({"entities": {}, "pathNodes": [], "spawnerNodes": [], "triggerNodes": []})", -1},
      {"no pathNodes", SceneJson(entity, R"("spawnerNodes": [], "triggerNodes": [])"), -1},
      {"no spawnerNodes", SceneJson(entity, R"("pathNodes": [], "triggerNodes": [])"), -1},
      {"no triggerNodes", SceneJson(entity, R"("pathNodes": [], "spawnerNodes": [])"), -1},
      {"null spawner and trigger values", SceneJson(entity, R"("pathNodes": 1, "spawnerNodes": null, "triggerNodes": 5)"), 0},
      {"empty playerSpawn", SceneJson(entity, R"("pathNodes": [], "spawnerNodes": [], "triggerNodes": [], "playerSpawn": [])"), -1},
      {"playerSpawn without position", SceneJson(entity, R"("pathNodes": [], "spawnerNodes": [], "triggerNodes": [], "playerSpawn": [{}])"), -1},
  };
  for (const auto& c : cases) {
    const u32 before = EntitiesMade();
    SceneManager loader;
    // Each case gets a fresh loader so that no nodes or spawn point carry over, and borrows the
    // fixture's resources by move. They have to be moved back at the end of the turn, or the next
    // case would start with none.
    loader.resources = std::move(scene.resources);
    EXPECT_EQ(c.result, loader.LoadSceneFromData(Bytes(c.file), c.file.size())) << c.what << ": " << c.file;
    // A refused root builds nothing.
    EXPECT_EQ(before + (c.result == 0 ? 1 : 0), EntitiesMade()) << c.what;
    scene.resources = std::move(loader.resources);
  }
}

// Follows one set of nodes through loads that must not replace it, a move out and back, and a
// reset, then tries nodes that are broken in one place each.
TEST_F(SceneManagerTest, PlayerSpawnAndPathNodes) {
  const std::string nodes = R"("pathNodes": [
      {"name": "a", "position": {"x": 1, "y": 2, "z": 3}, "nearby_1": "b", "nearby_2": "",
       "nearby_3": "", "nearby_4": "c"},
      {"name": "b", "position": {"x": -1, "y": 0, "z": 0}, "nearby_1": "a", "nearby_2": "",
       "nearby_3": "", "nearby_4": ""}],
      "spawnerNodes": [], "triggerNodes": [],
      "playerSpawn": [{"position": {"x": 4, "y": 5, "z": 6}}, {"position": 7}])";
  // The second playerSpawn element has a number for its position and the load still succeeds,
  // since only the first element is read.
  ASSERT_EQ(0, Load(SceneJson("", nodes)));
  EXPECT_EQ(glm::vec3(4, 5, 6), scene.playerSpawn);
  ASSERT_EQ(2u, scene.pathNodes.size());
  const PathNode& a = *scene.pathNodes[0];
  EXPECT_EQ("a", a.name);
  EXPECT_EQ(glm::vec3(1, 2, 3), a.position);
  // Neighbours are nodes of their own that carry only the name.
  EXPECT_EQ("b", a.nearby[0]->name);
  EXPECT_EQ("", a.nearby[1]->name);
  EXPECT_EQ("c", a.nearby[3]->name);
  // The name "b" is not resolved to the loaded node "b". Code that walks the graph has to look a
  // neighbour up by name, because the neighbour object has a zero position and no neighbours
  // itself.
  EXPECT_NE(scene.pathNodes[1].get(), a.nearby[0].get());
  EXPECT_EQ(glm::vec3(0.0f), a.nearby[0]->position);
  EXPECT_EQ(nullptr, a.nearby[0]->nearby[0]);
  // The address is kept, not the name, so the later checks notice a list that was rebuilt with
  // equal contents.
  const PathNode* kept = scene.pathNodes[1].get();

  // [] leaves the list as it was; {} means none; a playerSpawn that is no array is ignored.
  ASSERT_EQ(0, Load(SceneJson("", R"("pathNodes": [], "spawnerNodes": 0, "triggerNodes": 0,
                                      "playerSpawn": {"position": {"x": 0, "y": 0, "z": 0}})")));
  EXPECT_EQ(kept, scene.pathNodes[1].get());
  EXPECT_EQ(glm::vec3(4, 5, 6), scene.playerSpawn);
  // An object in place of the array is no error either, and the two earlier nodes stay where they
  // are.
  ASSERT_EQ(0, Load(SceneJson("", R"("pathNodes": {}, "spawnerNodes": 0, "triggerNodes": 0)")));
  EXPECT_EQ(kept, scene.pathNodes[1].get());

  // The scene manager owns its nodes: a move carries them, a reset frees them (the sanitizer
  // build checks the rest).
  SceneManager moved(std::move(scene));
  // The nodes sit behind pointers, so moving the manager hands over the list without changing a
  // node's address.
  ASSERT_EQ(2u, moved.pathNodes.size());
  EXPECT_EQ(kept, moved.pathNodes[1].get());
  scene = std::move(moved);
  EXPECT_EQ(kept, scene.pathNodes[1].get());
  scene.Reset();
  EXPECT_TRUE(scene.pathNodes.empty());
  EXPECT_EQ(glm::vec3(0.0f), scene.playerSpawn);

  // In order: no name, no position, no nearby_4, a number for nearby_2, a number for name, and a
  // node that is a string. The four nearby members are thus required even when they are empty
  // strings.
  const char* broken[] = {
      R"({"position": {"x": 0, "y": 0, "z": 0}, "nearby_1": "", "nearby_2": "", "nearby_3": "", "nearby_4": ""})",
      R"({"name": "n", "nearby_1": "", "nearby_2": "", "nearby_3": "", "nearby_4": ""})",
      R"({"name": "n", "position": {"x": 0, "y": 0, "z": 0}, "nearby_1": "", "nearby_2": "", "nearby_3": ""})",
      R"({"name": "n", "position": {"x": 0, "y": 0, "z": 0}, "nearby_1": "", "nearby_2": 2, "nearby_3": "", "nearby_4": ""})",
      R"({"name": 3, "position": {"x": 0, "y": 0, "z": 0}, "nearby_1": "", "nearby_2": "", "nearby_3": "", "nearby_4": ""})",
      R"("node")",
  };
  for (const char* node : broken) {
    EXPECT_EQ(-1, Load(SceneJson("", std::string("\"pathNodes\": [") + node +
                                        "], \"spawnerNodes\": 0, \"triggerNodes\": 0")))
        << node;
  }
}

// The file has three roots and one child, four entities in all. The last root gives "children" as
// an object, which counts as no children instead of failing the load.
TEST_F(SceneManagerTest, TransformsAreStoredAsWrittenAndChildrenFollowTheirParent) {
  const std::string child = EntityJson("", "", "1, 0, 0");
  const std::string file = SceneJson(
      EntityJson("", "[" + child + "]", "5, 0, 0") + ", " +
      EntityJson("", "", "0, 0, 0", "2, 0, 0, 0", "1, 2, 3") + ", " +
      EntityJson("", "{\"not\": \"an array\"}"));
  ASSERT_EQ(0, Load(file));
  ASSERT_EQ(4u, EntitiesMade());
  // Depth first: parent 0, child 1, then the next root.
  EXPECT_EQ(glm::vec3(6, 0, 0), TransformOf(Entity(1)).worldTransform.translation);
  // The child is written at x = 1 under a parent at x = 5, so its world x is 6; the link is
  // checked from both ends, parent here and child list below.
  EXPECT_EQ(Entity(0), TransformOf(Entity(1)).parent.entity);
  ASSERT_EQ(1u, TransformOf(Entity(0)).children.size());
  // "rotate" {"w": 2, ...} is kept as (0, 0, 0, 2): not normalised.
  const glm::quat q = TransformOf(Entity(2)).localTransform.rotation;
  EXPECT_EQ(0.0f, q.x);
  EXPECT_EQ(0.0f, q.y);
  EXPECT_EQ(0.0f, q.z);
  EXPECT_EQ(2.0f, q.w);
  EXPECT_EQ(glm::vec3(1, 2, 3), TransformOf(Entity(2)).worldTransform.scale);
  // Without "components" only the transform is there.
  EXPECT_FALSE(Of<RenderableComponent>(Entity(2)));
  EXPECT_FALSE(Of<LightComponent>(Entity(2)));
  EXPECT_FALSE(Of<PhysicsComponent>(Entity(2)));
}

// Materials past the eighth are dropped without failing the load, and the order in the file
// decides which eight stay.
TEST_F(SceneManagerTest, RenderablesTakeTheirModelAndUpToEightMaterials) {
  std::string ten = "[";
  // Gives ["m0", "m1", ... "m9"]; only the first name goes without a leading comma.
  for (int i = 0; i < 10; ++i) ten += std::string(i ? ", " : "") + "\"m" + std::to_string(i) + "\"";
  ten += "]";
  ASSERT_EQ(0, Load(SceneJson(EntityJson("[" + Renderable(ten, "scene/cube.model") + "]") + ", " +
                              EntityJson("[" + Renderable(R"(["mapped", "m0"])", "scene/cube.model") + "]"))));
  const Component<RenderableComponent> r = Of<RenderableComponent>(Entity(0));
  ASSERT_TRUE(r);
  EXPECT_EQ(8u, r->numMaterials);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(scene.resources.GetMaterial("m" + std::to_string(i)), r->materials[i]);
  }
  EXPECT_EQ(10u + 1, scene.resources.materialCache.size());  // all ten built, and "mapped"
  // One model per path.
  EXPECT_EQ(r->model, Of<RenderableComponent>(Entity(1))->model);
  // Scene files name models relative to the asset folder and the loader puts "assets/" in front.
  // Asking the renderer for the full path gives back the model already loaded, which lets the test
  // compare handles.
  EXPECT_EQ(r->model, rs->CreateModel("assets/scene/cube.model", kResourceLifetimeLevel));
  EXPECT_EQ(scene.resources.GetMaterial("m0"), Of<RenderableComponent>(Entity(1))->materials[1]);
}

// A repeated renderable replaces the model but appends its materials: one from each object makes
// two. A repeated light overwrites the members it names, except a type that is not known.
TEST_F(SceneManagerTest, ASecondComponentOfOneTypeUpdatesTheFirst) {
  const std::string components = "[" + Renderable(R"(["m0"])") + ", " +
                                 Renderable(R"(["m1"])", "scene/cube.model") + R"(,
      {"type": "light", "lightType": "point", "color": {"x": 1, "y": 0, "z": 0, "w": 1},
       "range": 4, "intensity": 2, "spotAngle": 30, "castShadow": false},
      {"type": "light", "lightType": "area", "color": {"x": 0, "y": 1, "z": 0, "w": 1},
       "range": 5, "intensity": 3, "spotAngle": 40, "castShadow": true}])";
  ASSERT_EQ(0, Load(SceneJson(EntityJson(components))));
  const Component<RenderableComponent> r = Of<RenderableComponent>(First());
  EXPECT_EQ(2u, r->numMaterials);
  EXPECT_EQ(rs->CreateModel("assets/scene/cube.model", kResourceLifetimeLevel), r->model);
  const Component<LightComponent> l = Of<LightComponent>(First());
  EXPECT_EQ(kLightTypePoint, l->lightType);  // "area" names no type: the type stays
  EXPECT_EQ(glm::vec4(0, 1, 0, 1), l->color);
  EXPECT_EQ(5.0f, l->range);
  EXPECT_EQ(3.0f, l->intensity);
  EXPECT_EQ(40.0f, l->spotAngle);
  EXPECT_TRUE(l->castShadow);
}

// For a spot light the range and the angle must be above zero, and the angle may reach 179 but not
// 179.5. An unknown type name is not an error.
TEST_F(SceneManagerTest, LightsOfEveryTypeAndTheirLimits) {
  auto light = [](const std::string& type, const std::string& range, const std::string& angle) {
    return "[{\"type\": \"light\", \"lightType\": \"" + type +
           "\", \"color\": {\"x\": 1, \"y\": 1, \"z\": 1, \"w\": 1}, \"range\": " + range +
           ", \"intensity\": 1, \"spotAngle\": " + angle + ", \"castShadow\": true}]";
  };
  const struct {
    std::string type, range, angle;
    i32 result;
    // Read only when the load succeeds; the refused rows fill it with a value that is never
    // compared.
    LightType expected;
  } cases[] = {
      {"directional", "1", "45", 0, kLightTypeDirectional},
      {"point", "10", "45", 0, kLightTypePoint},
      {"spot", "10", "179", 0, kLightTypeSpot},
      {"cone", "10", "60", 0, kLightTypeDirectional},  // unknown: the new light's default
      {"spot", "0", "45", -1, kLightTypeDirectional},
      {"spot", "-2", "45", -1, kLightTypeDirectional},
      {"spot", "10", "0", -1, kLightTypeDirectional},
      {"spot", "10", "179.5", -1, kLightTypeDirectional},
      {"spot", "10", "-30", -1, kLightTypeDirectional},
  };
  for (const auto& c : cases) {
    // The id the next entity will get, as ids count up from zero and are not reused by the loads
    // in this loop.
    const u32 e = EntitiesMade();
    ASSERT_EQ(c.result, Load(SceneJson(EntityJson(light(c.type, c.range, c.angle)))))
        << c.type << " " << c.range << " " << c.angle;
    const Component<LightComponent> l = Of<LightComponent>(Entity(e));
    // A refused light must leave no component on its entity, so a handle exists exactly when the
    // load succeeded.
    ASSERT_EQ(c.result == 0, static_cast<bool>(l));
    if (l) {
      EXPECT_EQ(c.expected, l->lightType) << c.type;
    }
  }
}

// One entity per collider kind, with ids 0 to 4 in file order. Members a kind does not read keep
// the new record's 0.5, which is how the test sees what was written: the sphere's 2 gives (2, 0.5,
// 0.5) and the capsule's 0.5 and 3 give (0.5, 3, 0.5). The last entity also has a camera component
// with a bad fov; it is passed over, so it neither fails the load nor makes a component.
TEST_F(SceneManagerTest, CollidersWriteOnlyTheMembersOfTheirType) {
  const std::string file = SceneJson(
      EntityJson(R"([{"type": "physics", "colliderType": "box", "size": {"x": 1, "y": 2, "z": 3}, "center": {"x": 0, "y": 1, "z": 0}}])") + ", " +
      EntityJson(R"([{"type": "physics", "colliderType": "sphere", "size": {"x": 2}, "center": {"x": 0, "y": 0, "z": 0}}])") + ", " +
      EntityJson(R"([{"type": "physics", "colliderType": "capsule", "size": {"x": 0.5, "y": 3}, "center": {"x": 1, "y": 0, "z": 0}}])") + ", " +
      EntityJson(R"([{"type": "physics", "colliderType": "mesh", "model": "scene/cube.model"}])") + ", " +
      EntityJson(R"([{"type": "physics", "colliderType": "cylinder"}, {"type": "camera", "fov": "x"}])"));
  ASSERT_EQ(0, Load(file));
  auto physics = [](u32 e) { return Of<PhysicsComponent>(Entity(e)); };
  for (u32 e = 0; e < 5; ++e) {
    EXPECT_TRUE(physics(e)->isStatic) << e;
    EXPECT_TRUE(physics(e)->isDirty) << e;
  }
  EXPECT_EQ(kColliderBox, physics(0)->colliderType);
  EXPECT_EQ(glm::vec3(1, 2, 3), physics(0)->size);
  EXPECT_EQ(glm::vec3(0, 1, 0), physics(0)->center);
  EXPECT_EQ(kColliderSphere, physics(1)->colliderType);
  EXPECT_EQ(glm::vec3(2, 0.5f, 0.5f), physics(1)->size);  // only x read
  EXPECT_EQ(kColliderCapsule, physics(2)->colliderType);
  EXPECT_EQ(glm::vec3(0.5f, 3, 0.5f), physics(2)->size);
  EXPECT_EQ(glm::vec3(1, 0, 0), physics(2)->center);
  EXPECT_EQ(kColliderMesh, physics(3)->colliderType);
  EXPECT_EQ(rs->CreateModel("assets/scene/cube.model", kResourceLifetimeLevel), physics(3)->model);
  // An unknown collider keeps the new record's box of half extents 0.5 at the origin.
  EXPECT_EQ(kColliderBox, physics(4)->colliderType);
  EXPECT_EQ(glm::vec3(0.5f), physics(4)->size);
  EXPECT_EQ(glm::vec3(0.0f), physics(4)->center);
  EXPECT_FALSE(Of<CameraComponent>(Entity(4)));

  // A mesh collider turned into a box gets whole extents, not the bits of a pointer.
  ASSERT_EQ(0, Load(SceneJson(EntityJson(R"([{"type": "physics", "colliderType": "mesh", "model": "scene/cube.model"},
      {"type": "physics", "colliderType": "sphere", "size": {"x": 3}, "center": {"x": 0, "y": 0, "z": 0}}])"))));
  // Entity 5 follows the five above. Its second collider is a sphere and reads only x, so y and z
  // show what the change from mesh left in the record; they must be 0.5 as in a new one.
  EXPECT_EQ(glm::vec3(3, 0.5f, 0.5f), physics(5)->size);
}

// Each scene is a good entity, a failing one and another good one, which shows that loading stops
// at the failure and does not undo what came before. A single zero is enough to refuse a scale, as
// in (1, 0, 1).
TEST_F(SceneManagerTest, FailuresKeepWhatWasBuiltBefore) {
  const std::string good = EntityJson("[" + Renderable(R"(["m0"])") + "]");
  const struct {
    const char* what;
    std::string entity;
  } cases[] = {
      {"missing material", EntityJson("[" + Renderable(R"(["m0", "nowhere"])") + "]")},
      {"missing model", EntityJson("[" + Renderable(R"(["m0"])", "scene/none.model") + "]")},
      {"empty materials", EntityJson("[" + Renderable("[]") + "]")},
      {"null materials", EntityJson("[" + Renderable("null") + "]")},
      {"material not a string", EntityJson("[" + Renderable("[0]") + "]")},
      {"mesh without a whole triangle", EntityJson(R"([{"type": "physics", "colliderType": "mesh", "model": "scene/line.model"}])")},
      {"mesh of a missing model", EntityJson(R"([{"type": "physics", "colliderType": "mesh", "model": "scene/none.model"}])")},
      {"component without type", EntityJson(R"([{"model": "cube.model"}])")},
      {"zero rotation", EntityJson("", "", "0, 0, 0", "0, 0, 0, 0")},
      {"zero scale", EntityJson("", "", "0, 0, 0", "1, 0, 0, 0", "1, 0, 1")},
      {"child without transform", EntityJson("", "[{}]")},
  };
  for (const auto& c : cases) {
    const u32 before = EntitiesMade();
    EXPECT_EQ(-1, Load(SceneJson(good + ", " + c.entity + ", " + good))) << c.what;
    // The first entity stays built; the third is never made.
    EXPECT_TRUE(Of<RenderableComponent>(Entity(before))) << c.what;
    // The upper bound allows for the first entity and the failing one, whether or not the failing
    // one got an id before it was refused.
    EXPECT_LE(EntitiesMade(), before + 2) << c.what;
  }
}

// The frame draws every renderable with a material: a failed load leaves none without one, and a
// second renderable object that fails leaves the first one's model and materials.
TEST_F(SceneManagerTest, AMaterialThatCannotBeFoundLeavesNoRenderableWithoutMaterials) {
  const struct {
    const char* what;
    std::string components;
    bool kept;  // a renderable before the failing one
  } cases[] = {
      {"the only material missing", "[" + Renderable(R"(["nowhere"])") + "]", false},
      {"the second material missing", "[" + Renderable(R"(["m0", "nowhere"])") + "]", false},
      {"a material missing after a good renderable",
       "[" + Renderable(R"(["m1"])") + ", " + Renderable(R"(["nowhere", "m2"])", "scene/cube.model") + "]",
       true},
  };
  for (const auto& c : cases) {
    const u32 e = EntitiesMade();
    EXPECT_EQ(-1, Load(SceneJson(EntityJson(c.components)))) << c.what;
    // Walks the whole pool and not just the new entity, so records left by the earlier rows are
    // checked again.
    for (u32 i = 0; i < Component<RenderableComponent>::count; ++i) {
      EXPECT_GE(Component<RenderableComponent>::components[i].numMaterials, 1u) << c.what;
    }
    const Component<RenderableComponent> r = Of<RenderableComponent>(Entity(e));
    ASSERT_EQ(c.kept, static_cast<bool>(r)) << c.what;
    if (r) {
      EXPECT_EQ(1u, r->numMaterials) << c.what;
      EXPECT_EQ(scene.resources.GetMaterial("m1"), r->materials[0]) << c.what;
      // Renderable() without a model argument names "cube.model", a different path from the
      // "scene/cube.model" of the failing object, so a model taken over by mistake would show
      // here.
      EXPECT_EQ(rs->CreateModel("assets/cube.model", kResourceLifetimeLevel), r->model) << c.what;
    }
  }
}

// After a level unload the pools hold destroyed records until the next collection, and every new
// record is swapped in front of them: the loader must follow its records through their handles.
TEST_F(SceneManagerTest, LoadsWhileThePoolsStillHoldTheClearedLevel) {
  const std::string light = R"({"type": "light", "lightType": "spot", "color": {"x": 1, "y": 2, "z": 3, "w": 4},
      "range": 6, "intensity": 2, "spotAngle": 30, "castShadow": true})";
  const std::string box = R"({"type": "physics", "colliderType": "box", "size": {"x": 1, "y": 2, "z": 3}, "center": {"x": 0, "y": 1, "z": 0}})";
  const std::string grandchild = EntityJson("[" + Renderable(R"(["m2"])") + "]", "", "0, 0, 1");
  const std::string child = EntityJson("[" + light + ", " + box + "]", "[" + grandchild + "]", "0, 1, 0");
  const std::string file = SceneJson(EntityJson("[" + Renderable(R"(["m0", "m1"])") + ", " + box + "]",
                                                "[" + child + ", " + EntityJson() + "]", "5, 0, 0",
                                                "1, 2, 3, 4", "2, 2, 2"));
  ASSERT_EQ(0, Load(file));
  ASSERT_EQ(0, ComponentRegistry::Clear());  // destroyed, not yet collected
  const u32 first = EntitiesMade();
  ASSERT_EQ(0, Load(file));
  // The first load used ids 0 to 3, so these are 4 to 7. The order is depth first: root, its first
  // child, that child's own child, then the root's second child.
  const Entity root(first), middle(first + 1), leaf(first + 2), last(first + 3);
  // "rotate" {"w": 1, "x": 2, "y": 3, "z": 4} is kept as written, x, y, z, w in memory.
  const glm::quat q = TransformOf(root).localTransform.rotation;
  EXPECT_EQ(glm::vec4(2, 3, 4, 1), glm::vec4(q.x, q.y, q.z, q.w));
  f32 memory[4];
  // The member names say nothing about the layout, so the bytes are copied out to show that x
  // comes first and w last.
  std::memcpy(memory, &q, sizeof memory);
  EXPECT_EQ(glm::vec4(2, 3, 4, 1), glm::vec4(memory[0], memory[1], memory[2], memory[3]));
  EXPECT_EQ(glm::vec3(2.0f), TransformOf(root).localTransform.scale);
  ASSERT_EQ(2u, TransformOf(root).children.size());
  EXPECT_EQ(middle.id, TransformOf(root).children[0].entity);
  EXPECT_EQ(last.id, TransformOf(root).children[1].entity);
  EXPECT_EQ(middle.id, TransformOf(leaf).parent.entity);
  // The comparison is exact, and float products depend on how they are grouped, so this multiplies
  // in the order of the hierarchy: the middle's world transform first, then the leaf on top. The
  // child stands on the left.
  const Transform expected = TransformOf(leaf).localTransform *
                             (TransformOf(middle).localTransform * TransformOf(root).localTransform);
  EXPECT_EQ(expected.translation, TransformOf(leaf).worldTransform.translation);
  // Each record names its owner; a record mixed up by the swaps would carry another entity here.
  for (Entity e : {root, middle, leaf, last}) EXPECT_EQ(e, TransformOf(e).entity);
  EXPECT_EQ(2u, Of<RenderableComponent>(root)->numMaterials);
  EXPECT_EQ(scene.resources.GetMaterial("m2"), Of<RenderableComponent>(leaf)->materials[0]);
  EXPECT_EQ(root, Of<RenderableComponent>(root)->entity);
  EXPECT_EQ(glm::vec4(1, 2, 3, 4), Of<LightComponent>(middle)->color);
  EXPECT_EQ(middle, Of<PhysicsComponent>(middle)->entity);
  EXPECT_EQ(glm::vec3(1, 2, 3), Of<PhysicsComponent>(root)->size);
  EXPECT_FALSE(Of<LightComponent>(root));
}

TEST_F(SceneManagerTest, ReadsTheSceneFileFromTheAssetFolder) {
  EXPECT_EQ(-1, scene.LoadScene("assets/scenes/none.json"));
  const std::string json = SceneJson(EntityJson());
  WriteBytes("assets/scene/one.json", std::vector<u8>(json.begin(), json.end()));
  EXPECT_EQ(0, scene.LoadScene("assets/scene/one.json"));
  std::remove("assets/scene/one.json");
  // Counts one entity over both calls, so the missing file made none.
  EXPECT_EQ(1u, EntitiesMade());
}

TEST_F(SceneManagerTest, NoEntityIdLeftFailsTheLoad) {
  while (EntitiesMade() < kMaxEntities - 1) Entity::Create();
  // The loop above leaves one id. The first entity takes it and the second gets none, which must
  // fail the load; the count stops at the limit instead of running past it.
  EXPECT_EQ(-1, Load(SceneJson(EntityJson() + ", " + EntityJson())));
  EXPECT_EQ(kMaxEntities, EntitiesMade());
}

// A scene naming about a thousand models: one file under ever new spellings ("scene//cube.model",
// "./scene/cube.model", "scene/../scene/cube.model", ...) is read once and loads; as many distinct
// files take new model, buffer and mesh ids each and fail the load when those run out, without
// asserting.
TEST_F(SceneManagerTest, ModelsPastTheIdsLeftFailTheLoad) {
  const std::string distinct = "assets/scene/distinct";
  mkdir(distinct.c_str(), 0755);
  const std::vector<u8> cube = content::WriteModel(content::BuildCube());
  const struct {
    const char* name;
    // Neither lambda captures anything, so both convert to a plain function pointer and fit in one
    // table.
    std::string (*model)(int k);
    i32 result;
  } cases[] = {
      {"aliases",
       [](int k) {
         const char* forms[] = {"scene/", "./scene/", "scene/./", "scene/../scene/"};
         // The remainder picks the form and the quotient adds slashes, so no two k give the same
         // text: 1 gives "./scene/cube.model", 4 gives "scene//cube.model" and 5 gives
         // "./scene//cube.model".
         return forms[k % 4] + std::string(k / 4, '/') + "cube.model";
       },
       0},
      {"distinct files", [](int k) { return "scene/distinct/" + std::to_string(k) + ".model"; }, -1},
  };
  // The files have the same bytes, so only their paths tell them apart. They take separate ids
  // because models are shared by path and not by content.
  for (int k = 1; k < 1000; ++k) WriteBytes(distinct + "/" + std::to_string(k) + ".model", cube);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 models = rs->modelHandles.numInUse;
    std::string entities;
    for (int k = 1; k < 1000; ++k) {
      entities += (k > 1 ? ", " : "") + EntityJson("[" + Renderable(R"(["m0"])", c.model(k)) + "]");
    }
    EXPECT_EQ(c.result, Load(SceneJson(entities)));
    if (c.result == 0) {
      EXPECT_EQ(999u, EntitiesMade());
      // 999 spellings add a single model, so paths must be normalised before the lookup.
      EXPECT_EQ(models + 1, rs->modelHandles.numInUse);
    } else {
      EXPECT_LT(EntitiesMade(), 999u);
    }
    EXPECT_LE(rs->bufferHandles.numInUse, kMaxBuffers);
    ASSERT_EQ(0, ResetLevel(scene, nullptr));
    // The reset drops the resources along with the level, so the one material the scenes use is
    // registered again.
    ASSERT_EQ(0, InitResources(ResourcesJson({MaterialJson("m0")})));
    // The counts above are absolute, so ids have to start from zero again; otherwise the 999
    // entities of the first case would be added to those of the second.
    ResetEntityIds();
  }
}

// Repeats load and reset three times, so anything a round fails to give back shows up as a count
// that no longer matches.
TEST_F(SceneManagerTest, ResetLevelReturnsTheEngineToItsStartState) {
  // Both counts are taken after SetUp registered the materials and compared after a reset that
  // drops them. They can only agree if registering takes no buffers or textures and the scene load
  // is what creates them.
  const u32 buffers = rs->bufferHandles.numInUse;
  const u32 textures = rs->textureHandles.numInUse;
  const std::string file = SceneJson(
      EntityJson("[" + Renderable(R"(["mapped"])", "scene/cube.model") +
                 R"(, {"type": "physics", "colliderType": "box", "size": {"x": 1, "y": 1, "z": 1}, "center": {"x": 0, "y": 0, "z": 0}}])",
                 "[" + EntityJson() + "]"),
      R"("pathNodes": [{"name": "a", "position": {"x": 0, "y": 0, "z": 0}, "nearby_1": "", "nearby_2": "", "nearby_3": "", "nearby_4": ""}], "spawnerNodes": [], "triggerNodes": [])");
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(0, scene.LoadSceneFromData(Bytes(file), file.size()));
    EXPECT_EQ(2u, Component<TransformComponent>::count);
    ASSERT_EQ(0, ResetLevel(scene, nullptr));
    EXPECT_TRUE(scene.pathNodes.empty());
    EXPECT_EQ(nullptr, scene.resources.document);
    // Zero here means the records were collected as well; ComponentRegistry::Clear alone leaves
    // destroyed ones in the pools.
    for (u32 count : {Component<TransformComponent>::count, Component<RenderableComponent>::count,
                      Component<PhysicsComponent>::count}) {
      EXPECT_EQ(0u, count);
    }
    EXPECT_EQ(0u, rs->numLevelResources);
    EXPECT_EQ(buffers, rs->bufferHandles.numInUse);
    EXPECT_EQ(textures, rs->textureHandles.numInUse);
    EXPECT_EQ(0u, allocators[kAllocatorLevel].offset);
    ASSERT_NE(nullptr, rs->cmdBuf);
    EXPECT_EQ(0u, rs->cmdBuf->size);
    // The next round needs "mapped" again, because the reset released the resource document.
    ASSERT_EQ(0, InitResources(ResourcesJson({MaterialJson("mapped", {"scene/albedo", "scene/normal"})})));
  }
}

// Malformed scene files: -1, never an assertion or a read out of bounds.
TEST_F(SceneManagerTest, MalformedFilesAreRefused) {
  // The text passed in starts with the value of colliderType, and further members follow it.
  auto box = [](const std::string& members) {
    return EntityJson("[{\"type\": \"physics\", \"colliderType\": " + members + "}]");
  };
  auto light = [](const std::string& members) {
    return EntityJson("[{\"type\": \"light\", " + members + "}]");
  };
  const std::string lightMembers = R"("lightType": "spot", "color": {"x": 1, "y": 1, "z": 1, "w": 1}, "range": 1, "intensity": 1, "spotAngle": 45, "castShadow": true)";
  // Starts from a complete valid light and swaps one piece, so a row fails for that piece alone.
  // The piece must occur in lightMembers: find would otherwise return npos and replace would
  // throw.
  auto lightWith = [&](const std::string& from, const std::string& to) {
    std::string m = lightMembers;
    m.replace(m.find(from), from.size(), to);
    return light(m);
  };
  // 1017 letters, which the 7 characters of "assets/" bring to 1024.
  const std::string longName(1024 - 7, 'a');
  // Each row spoils one thing. 1e39 fits a double but not a float, and 1e400 fits neither. The
  // name with a zero byte begins with that of a model that exists, so cutting it at the zero would
  // load the wrong file instead of failing.
  const struct {
    const char* what;
    std::string entity;
  } cases[] = {
      {"entity not an object", "3"},
      {"transform not an object", R"({"transform": []})"},
      {"translate missing", R"({"transform": {"rotate": {"w": 1, "x": 0, "y": 0, "z": 0}, "scale": {"x": 1, "y": 1, "z": 1}}})"},
      {"rotate without w", R"({"transform": {"translate": {"x": 0, "y": 0, "z": 0}, "rotate": {"x": 0, "y": 0, "z": 0}, "scale": {"x": 1, "y": 1, "z": 1}}})"},
      {"scale a string", R"({"transform": {"translate": {"x": 0, "y": 0, "z": 0}, "rotate": {"w": 1, "x": 0, "y": 0, "z": 0}, "scale": "1"}})"},
      {"translate past a float", EntityJson("", "", "1e39, 0, 0")},
      {"translate beyond double", EntityJson("", "", "1e400, 0, 0")},
      {"translate true", EntityJson("", "", "true, 0, 0")},
      {"component not an object", EntityJson("[7]")},
      {"type a number", EntityJson(R"([{"type": 1}])")},
      {"model missing", EntityJson(R"([{"type": "renderable", "materials": ["m0"]}])")},
      {"model a number", EntityJson(R"([{"type": "renderable", "model": 1, "materials": ["m0"]}])")},
      {"model name too long", EntityJson("[" + Renderable(R"(["m0"])", longName) + "]")},
      {"model name with a zero byte", EntityJson("[" + Renderable(R"(["m0"])", "cube.model\\u0000x") + "]")},
      {"colliderType missing", EntityJson(R"([{"type": "physics"}])")},
      {"box without center", box(R"("box", "size": {"x": 1, "y": 1, "z": 1})")},
      {"box size short", box(R"("box", "size": {"x": 1, "y": 1}, "center": {"x": 0, "y": 0, "z": 0})")},
      {"sphere size a number", box(R"("sphere", "size": 1, "center": {"x": 0, "y": 0, "z": 0})")},
      {"capsule without height", box(R"("capsule", "size": {"x": 1}, "center": {"x": 0, "y": 0, "z": 0})")},
      {"mesh without model", box(R"("mesh")")},
      {"light without castShadow", light(R"("lightType": "spot", "color": {"x": 1, "y": 1, "z": 1, "w": 1}, "range": 1, "intensity": 1, "spotAngle": 45)")},
      {"castShadow a number", lightWith("\"castShadow\": true", "\"castShadow\": 1")},
      {"color without w", lightWith(", \"w\": 1}", "}")},
      {"lightType null", lightWith("\"spot\"", "null")},
      {"intensity a string", lightWith("\"intensity\": 1", "\"intensity\": \"1\"")},
      {"nested too deep", EntityJson("", std::string(70, '[') + std::string(70, ']'))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(-1, Load(SceneJson(c.entity))) << c.what << ": " << c.entity;
  }
  // Children nest within the depth limit: 20 generations load.
  std::string deep = EntityJson();
  // Each turn wraps the entity in an object and a children array, two levels of JSON, so 20 turns
  // add 40. That stays under the nesting limit, which the 70 brackets above exceed.
  for (int i = 0; i < 20; ++i) deep = EntityJson("", "[" + deep + "]");
  const u32 before = EntitiesMade();
  EXPECT_EQ(0, Load(SceneJson(deep)));
  // The innermost entity and its 20 ancestors. The count is relative because refused rows may have
  // used up ids.
  EXPECT_EQ(before + 21, EntitiesMade());
}

}  // namespace
}  // namespace orvo::test
