/*
 * Drives the resource database from JSON text to finished materials, using the fixture's
 * scene.resources or short-lived managers of its own. An Init call parses and indexes a document
 * and gives 0 or -1. GetMaterial then looks a name up, builds the material on the first request
 * and gives null when it cannot. Texture names go through a cache that the materials share, so the
 * tests read the renderer's count of live texture handles to tell a load from a cache hit. The
 * later tests cover what stays behind after failures, moves, resets and exhausted ids.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "support/SceneFixture.h"

namespace orvo::test {
namespace {

class ResourceManagerTest : public SceneFixture {
 protected:
  // Counts the handles in use in the whole renderer, not those of one manager, so a test takes a
  // reading first and compares differences.
  u32 TexturesLoaded() const { return rs->textureHandles.numInUse; }
};

TEST_F(ResourceManagerTest, BuildsEachMaterialOnceWithItsMapsInSlotOrder) {
  // Six map names are given but only five differ: "glass" repeats the albedo map of "wall", and
  // "bare" names none.
  ASSERT_EQ(0, InitResources(ResourcesJson(
                   {MaterialJson("wall", {"scene/albedo", "scene/normal", "scene/metal",
                                          "scene/occlusion", "scene/emission"}),
                    MaterialJson("bare"), MaterialJson("glass", {"scene/albedo"}, "Transparent")})));
  // Taken after Init and before the first GetMaterial, so the five loads counted below can only
  // come from building "wall".
  const u32 before = TexturesLoaded();
  Material* wall = scene.resources.GetMaterial("wall");
  ASSERT_NE(nullptr, wall);
  EXPECT_EQ(wall, scene.resources.GetMaterial("wall"));  // the same pointer twice
  EXPECT_EQ(kMaterialDeferredGeometryOpaque, wall->materialType);
  EXPECT_TRUE(wall->isDirty);
  EXPECT_EQ(before + 5, TexturesLoaded());
  // The same order in which MaterialJson got the names above; the loop relies on it to pair name i
  // with slot i.
  const char* names[] = {"scene/albedo", "scene/normal", "scene/metal", "scene/occlusion",
                         "scene/emission"};
  for (u32 slot = 0; slot < kMaxMaterialTextures; ++slot) {
    // at() throws on an unknown name, where operator[] would add an empty entry and change the
    // cache under test.
    EXPECT_EQ(scene.resources.textureCache.at(names[slot]), wall->textures[slot]) << slot;
  }

  // Shared textures load once; a material of five empty maps has five invalid slots.
  Material* glass = scene.resources.GetMaterial("glass");
  ASSERT_NE(nullptr, glass);
  EXPECT_EQ(kMaterialDeferredTransparent, glass->materialType);
  EXPECT_EQ(wall->textures[0], glass->textures[0]);
  Material* bare = scene.resources.GetMaterial("bare");
  ASSERT_NE(nullptr, bare);
  for (TextureHandle t : bare->textures) EXPECT_FALSE(t);
  // "glass" took its albedo map from the cache and "bare" asked for nothing, so the count is still
  // the five of "wall".
  EXPECT_EQ(before + 5, TexturesLoaded());
  EXPECT_EQ(3u, scene.resources.materialCache.size());
}

TEST_F(ResourceManagerTest, TypeColoursAndScaleComeFromTheFile) {
  // The type is compared exactly, capital included: "Transparent" alone gives the transparent type
  // here, while "transparent" and the empty string load as opaque instead of failing.
  const struct {
    const char* type;
    MaterialType expected;
  } cases[] = {{"Transparent", kMaterialDeferredTransparent},
               {"transparent", kMaterialDeferredGeometryOpaque},
               {"Opaque", kMaterialDeferredGeometryOpaque},
               {"", kMaterialDeferredGeometryOpaque}};
  std::vector<std::string> materials;
  // Appending the type keeps the four names apart: "mTransparent", "mtransparent", "mOpaque" and
  // plain "m".
  for (const auto& c : cases) materials.push_back(MaterialJson(std::string("m") + c.type, {}, c.type));
  // The members of one vector all differ, so two swapped components would show. Colours above 1
  // and the negative offset must arrive unclamped, and the unknown member "Extra" must be ignored.
  materials.push_back(R"({"Name": "coloured", "AlbedoMap": "", "NormalMap": "",
      "MetallicGlossMap": "", "OcclusionMap": "", "EmissionMap": "",
      "TintColor": {"r": 0.5, "g": 0.25, "b": 1, "a": 0.75},
      "EmissionColor": {"r": 2, "g": 3, "b": 4, "a": 1},
      "TextureScaleOffset": {"x": 4, "y": 2, "z": 0.5, "w": -1}, "Type": "Opaque", "Extra": 1})");
  ASSERT_EQ(0, InitResources(ResourcesJson(materials)));
  for (const auto& c : cases) {
    Material* m = scene.resources.GetMaterial(std::string("m") + c.type);
    ASSERT_NE(nullptr, m) << c.type;
    EXPECT_EQ(c.expected, m->materialType) << c.type;
  }
  Material* m = scene.resources.GetMaterial("coloured");
  ASSERT_NE(nullptr, m);
  // Exact comparison works because 0.5, 0.25, 1 and 0.75 have exact binary forms; a value such as
  // 0.1 would be rounded on its way to a float.
  EXPECT_EQ(glm::vec4(0.5f, 0.25f, 1.0f, 0.75f), m->tintColor);
  EXPECT_EQ(glm::vec4(2, 3, 4, 1), m->emissionColor);
  EXPECT_EQ(glm::vec4(4, 2, 0.5f, -1), m->textureScaleOffset);
}

TEST_F(ResourceManagerTest, OfTwoMaterialsWithOneNameTheFirstIsBuilt) {
  // The twins differ in both tint and type, so a material mixed from the two entries would fail
  // one of the checks below.
  ASSERT_EQ(0, InitResources(ResourcesJson({MaterialJson("twin", {}, "Opaque", 0.25f),
                                            MaterialJson("twin", {}, "Transparent", 0.75f)})));
  Material* m = scene.resources.GetMaterial("twin");
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(0.25f, m->tintColor.r);
  EXPECT_EQ(kMaterialDeferredGeometryOpaque, m->materialType);
}

TEST_F(ResourceManagerTest, NullOrEmptyListsInitialise) {
  // A list may be null, which counts as empty, but its key must be there: MalformedFilesAreRefused
  // gives -1 for a document without "materials" or without "textures".
  EXPECT_EQ(0, InitResources(R"({"materials": null, "textures": null})"));
  EXPECT_EQ(nullptr, scene.resources.GetMaterial("anything"));
  EXPECT_EQ(0, InitResources("{\"materials\": [" + MaterialJson("a") + "], \"textures\": null}"));
  EXPECT_NE(nullptr, scene.resources.GetMaterial("a"));
  // Init runs again on the same manager and replaces the document, so the material "a" of the call
  // before is no longer what the index describes.
  EXPECT_EQ(0, InitResources(R"({"materials": [], "textures": [{"Path": "scene/albedo"}]})"));
  EXPECT_EQ(1u, scene.resources.textureIndex.size());
  EXPECT_EQ(nullptr, scene.resources.GetMaterial("missing"));
}

TEST_F(ResourceManagerTest, AFailedNormalMapIsTriedAgainOnTheNextRequest) {
  // "scene/late" has no file yet and Init still succeeds: indexing does not open the textures, so
  // the failure comes with the first request.
  ASSERT_EQ(0, InitResources(ResourcesJson({MaterialJson("late", {"scene/albedo", "scene/late"})})));
  const u32 before = TexturesLoaded();
  EXPECT_EQ(nullptr, scene.resources.GetMaterial("late"));
  EXPECT_EQ(before + 1, TexturesLoaded());  // the albedo map, cached
  EXPECT_EQ(1u, scene.resources.textureCache.count("scene/albedo"));
  // A failed load must not be cached as an invalid handle. The second request would find that
  // entry and never look at the file written below.
  EXPECT_EQ(0u, scene.resources.textureCache.count("scene/late"));
  EXPECT_TRUE(scene.resources.materialCache.empty());

  WriteBytes("assets/scene/late.texture", BuildTestDds(2, 2));
  Material* m = scene.resources.GetMaterial("late");
  // Removed before the assertion on m, which would leave the test at once on failure and let the
  // file stay for later tests.
  std::remove("assets/scene/late.texture");
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(before + 2, TexturesLoaded());  // only the normal map was read again
  EXPECT_EQ(scene.resources.textureCache.at("scene/albedo"), m->textures[kMaterialTextureAlbedo]);
  EXPECT_TRUE(m->textures[kMaterialTextureNormal]);
}

TEST_F(ResourceManagerTest, TextureNamesThatCannotNameTheirFileGiveTheInvalidHandle) {
  // "scene/" + "./" * n + "albedo" names one file: "assets/" + it + ".texture" takes 27 + 2n
  // characters, so n = 498 fills the 1024-character buffer with its zero and n = 499 does not fit.
  auto dotted = [](int n) {
    // Puts n copies of "./" between folder and file name, which lengthens the path by 2n
    // characters without changing the file it leads to.
    std::string name = "scene/";
    for (int i = 0; i < n; ++i) name += "./";
    return name + "albedo";
  };
  TextureHandle fits;
  EXPECT_TRUE(*scene.resources.GetTexture(&fits, dotted(498)));
  // The length 14 is passed because the constructor would otherwise stop at the zero byte: 12
  // characters, the zero and the "x". Cut to 12 it would be the good name "scene/albedo".
  for (const std::string& name :
       {dotted(499), std::string("scene/albedo\0x", 14), std::string("scene/none")}) {
    // Starts from 7 so that the check below proves GetTexture wrote the invalid handle on failure
    // and did not just leave its argument alone.
    TextureHandle handle(7);
    EXPECT_EQ(&handle, scene.resources.GetTexture(&handle, name));
    EXPECT_FALSE(handle) << name.size();
  }
  // The one entry belongs to the name that fitted; the three refused names left none.
  EXPECT_EQ(1u, scene.resources.textureCache.size());
}

TEST_F(ResourceManagerTest, AFailedInitForgetsTheIndexOfTheDocumentItReplaced) {
  ASSERT_EQ(0, InitResources(ResourcesJson({MaterialJson("a"), MaterialJson("b")})));
  ASSERT_EQ(2u, scene.resources.materialIndex.size());
  // The file cannot be opened, so no new document arrives, yet the old index must go too: its
  // entries describe the document that was given up.
  EXPECT_EQ(-1, scene.resources.InitFromFile("assets/none.json"));
  EXPECT_TRUE(scene.resources.materialIndex.empty());
  EXPECT_EQ(nullptr, scene.resources.GetMaterial("b"));
  EXPECT_EQ(-1, InitResources("{\"materials\": [" + MaterialJson("a") + "]}"));  // no "textures"
  EXPECT_NE(nullptr, scene.resources.GetMaterial("a"));  // indexed before the failure
}

TEST_F(ResourceManagerTest, ResetAndMoveReleaseOrCarryTheDatabase) {
  ASSERT_EQ(0, InitResources(ResourcesJson({MaterialJson("a")})));
  Material* a = scene.resources.GetMaterial("a");
  ASSERT_NE(nullptr, a);
  // Moving hands over the built materials as well as the index, so the pointer taken before the
  // move is still what the new owner gives for "a".
  ResourceManager moved(std::move(scene.resources));
  EXPECT_EQ(a, moved.GetMaterial("a"));
  moved.Reset();
  EXPECT_EQ(nullptr, moved.document);
  EXPECT_TRUE(moved.materialCache.empty() && moved.materialIndex.empty());
  EXPECT_EQ(nullptr, moved.GetMaterial("a"));  // before any Init: no document to read
}

// Every material takes a constant buffer: once buffer ids or material slots run out, GetMaterial
// gives null instead of asserting, and what was built stays cached.
TEST_F(ResourceManagerTest, MaterialsPastTheIdsLeftAreRefused) {
  std::vector<std::string> materials;
  // The bound is inclusive, which makes kMaxMaterials + 1 entries: even with no other user of the
  // ids, at least one request must be refused.
  for (u32 i = 0; i <= kMaxMaterials; ++i) materials.push_back(MaterialJson("m" + std::to_string(i)));
  ASSERT_EQ(0, InitResources(ResourcesJson(materials)));
  u32 built = 0;
  // The comparison counts as 0 or 1, so refused names add nothing and the loop goes on past the
  // first null.
  for (u32 i = 0; i <= kMaxMaterials; ++i) built += scene.resources.GetMaterial("m" + std::to_string(i)) != nullptr;
  EXPECT_GT(built, 0u);
  EXPECT_LT(built, kMaxMaterials + 1);
  EXPECT_EQ(built, scene.resources.materialCache.size());
  // The last name is asked for a second time: a refusal is repeated as null and does not turn into
  // a cached entry.
  EXPECT_EQ(nullptr, scene.resources.GetMaterial("m" + std::to_string(kMaxMaterials)));
}

TEST_F(ResourceManagerTest, ReadsTheResourceFileFromTheAssetFolder) {
  WriteBytes("assets/res.json", {});
  EXPECT_EQ(-1, scene.resources.Init());  // an empty file
  const std::string json = ResourcesJson({MaterialJson("a")});
  WriteBytes("assets/res.json", std::vector<u8>(json.begin(), json.end()));
  // Init reads the file into the level allocator, so the growth of its offset shows how much was
  // stored.
  const u64 levelBefore = allocators[kAllocatorLevel].offset;
  EXPECT_EQ(0, scene.resources.Init());
  EXPECT_GT(allocators[kAllocatorLevel].offset, levelBefore + json.size());  // image + zero byte
  // The file goes before the material is requested, which shows that GetMaterial works from the
  // image in memory.
  std::remove("assets/res.json");
  EXPECT_NE(nullptr, scene.resources.GetMaterial("a"));
}

// Malformed files: Init gives -1, or GetMaterial null for a malformed material; never an
// assertion.
TEST_F(ResourceManagerTest, MalformedFilesAreRefused) {
  // The members of a good material "m", each one line of text.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"Name", "\"m\""},
      {"AlbedoMap", "\"\""},
      {"NormalMap", "\"\""},
      {"MetallicGlossMap", "\"\""},
      {"OcclusionMap", "\"\""},
      {"EmissionMap", "\"\""},
      {"TintColor", R"({"r": 1, "g": 1, "b": 1, "a": 1})"},
      {"EmissionColor", R"({"r": 0, "g": 0, "b": 0, "a": 0})"},
      {"TextureScaleOffset", R"({"x": 1, "y": 1, "z": 0, "w": 0})"},
      {"Type", "\"Opaque\""},
  };
  // The good material with member `key` given `value` (left out when empty).
  auto with = [&](const std::string& key, const std::string& value) {
    // Walks the members in order and swaps in `value` where the key matches. The separator depends
    // on whether json is still empty, so leaving out "Name" starts the text with "{" at
    // "AlbedoMap" and no stray comma. A key that matches no member gives back the good material
    // unchanged.
    std::string json;
    for (const auto& [k, v] : members) {
      const std::string& text = k == key ? value : v;
      if (text.empty()) continue;
      json += (json.empty() ? "{" : ", ") + ("\"" + k + "\": ") + text;
    }
    return json + "}";
  };
  // An empty value means leaving the member out; an empty JSON string has to be passed as two
  // quote characters.
  auto without = [&](const std::string& key) { return with(key, ""); };
  // The first rows are not valid JSON; the later ones parse but have the wrong shape at the root,
  // in a list or in an entry's "Name" or "Path".
  const struct {
    const char* what;
    std::string file;
  } initCases[] = {
      {"not JSON", "{\"materials\": [}"},
      {"empty text", ""},
      {"trailing comma", R"({"materials": null, "textures": null,})"},
      {"comment", R"({"materials": null, /* c */ "textures": null})"},
      {"NaN literal", R"({"materials": null, "textures": null, "x": NaN})"},
      {"two roots", R"({"materials": null, "textures": null} {})"},
      {"root array", R"([{"materials": null, "textures": null}])"},
      {"root string", R"("materials")"},
      {"no materials", R"({"textures": null})"},
      {"no textures", R"({"materials": null})"},
      {"materials an object", R"({"materials": {}, "textures": null})"},
      {"textures a number", R"({"materials": null, "textures": 3})"},
      {"material not an object", R"({"materials": [3], "textures": null})"},
      {"Name missing", R"({"materials": [{"Type": "Opaque"}], "textures": null})"},
      {"Name a number", R"({"materials": [{"Name": 1}], "textures": null})"},
      {"Path missing", R"({"materials": null, "textures": [{}]})"},
      {"Path null", R"({"materials": null, "textures": [{"Path": null}]})"},
      {"nested too deep", "{\"materials\": null, \"textures\": null, \"x\": " +
                              std::string(100, '[') + std::string(100, ']') + "}"},
  };
  // A new manager for each row, so a material indexed by one document cannot answer for the next.
  // GetMaterial must also cope with a manager whose Init failed.
  for (const auto& c : initCases) {
    ResourceManager resources;
    EXPECT_EQ(-1, resources.InitFromData(Bytes(c.file), c.file.size())) << c.what;
    EXPECT_EQ(nullptr, resources.GetMaterial("m")) << c.what;
  }

  // These documents pass Init, because it checks only the name of a material entry; the other
  // members are read when GetMaterial builds it. The value 1e39 fits a double but lies past the
  // largest float, about 3.4e38, so it parses and is refused on conversion.
  const struct {
    const char* what;
    std::string material;
  } materialCases[] = {
      {"AlbedoMap missing", without("AlbedoMap")},
      {"EmissionMap missing", without("EmissionMap")},
      {"Type missing", without("Type")},
      {"TintColor missing", without("TintColor")},
      {"TextureScaleOffset missing", without("TextureScaleOffset")},
      {"NormalMap null", with("NormalMap", "null")},
      {"Type a number", with("Type", "6")},
      {"tint a string", with("TintColor", R"({"r": "1", "g": 1, "b": 1, "a": 1})")},
      {"tint without alpha", with("TintColor", R"({"r": 1, "g": 1, "b": 1})")},
      {"tint past a float", with("TintColor", R"({"r": 1e39, "g": 1, "b": 1, "a": 1})")},
      {"tint below a float", with("TintColor", R"({"r": -3.5e38, "g": 1, "b": 1, "a": 1})")},
      {"scale an array", with("TextureScaleOffset", "[1, 1, 0, 0]")},
  };
  {
    // The control case: "Name" is replaced by its own value, which leaves the material whole. If
    // `members` were wrong, the null results below would prove nothing.
    ResourceManager resources;
    const std::string file = ResourcesJson({with("Name", "\"m\"")});
    ASSERT_EQ(0, resources.InitFromData(Bytes(file), file.size()));
    ASSERT_NE(nullptr, resources.GetMaterial("m"));  // the good material is good
  }
  for (const auto& c : materialCases) {
    ResourceManager resources;
    const std::string file = ResourcesJson({c.material});
    ASSERT_EQ(0, resources.InitFromData(Bytes(file), file.size())) << c.what << ": " << file;
    EXPECT_EQ(nullptr, resources.GetMaterial("m")) << c.what << ": " << file;
  }
  // A number beyond double range is a parse error of its own.
  const std::string huge =
      ResourcesJson({with("TintColor", R"({"r": 1e400, "g": 1, "b": 1, "a": 1})")});
  EXPECT_EQ(-1, scene.resources.InitFromData(Bytes(huge), huge.size()));
}

}  // namespace
}  // namespace orvo::test
