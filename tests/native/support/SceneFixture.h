#pragma once

// A rendering system on the recording renderer with the six pools registered, in an asset folder
// of its own that also holds the scene tests' textures and models, and small builders of scene
// and resource files.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/RenderingFixture.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/physics/PhysicsComponent.h"
#include "engine/scene/SceneManager.h"
#include "tools/content/BuiltinMeshes.h"
#include "tools/content/ModelWriter.h"

namespace orvo::test {

class SceneFixture : public RenderingFixture {
 protected:
  // Textures "assets/scene/<name>.texture" for the names below and the models
  // "assets/scene/line.model" (two indices: no whole triangle) and "assets/scene/cube.model".
  static const std::string& SceneAssetDir() {
    static const std::string dir = [] {
      const std::string d = MakeAssetDir();
      const std::string scene = d + "/assets/scene";
      ORVO_ASSERT(mkdir(scene.c_str(), 0755) == 0);
      for (const char* name : {"albedo", "normal", "metal", "occlusion", "emission"}) {
        WriteBytes(scene + "/" + name + ".texture", BuildTestDds(4, 4));
      }
      content::ModelDesc line;
      content::Vertex v;
      content::AddMesh(line, {v, v, v}, {0, 1});
      WriteBytes(scene + "/line.model", content::WriteModel(line));
      WriteBytes(scene + "/cube.model", content::WriteModel(content::BuildCube()));
      return d;
    }();
    return dir;
  }

  void SetUp() override {
    RenderingFixture::SetUp();
    UseAssetDir(SceneAssetDir());
    RegisterEngineComponentTypes();
    ASSERT_EQ(0, ComponentRegistry::Init());
    ASSERT_EQ(0, rs->Init());
    NextFrame();
  }
  void TearDown() override {
    scene.Reset();
    RenderingFixture::TearDown();
    EXPECT_EQ(0, ComponentRegistry::Shutdown());
  }

  static const u8* Bytes(const std::string& text) { return reinterpret_cast<const u8*>(text.data()); }
  i32 InitResources(const std::string& json) {
    return scene.resources.InitFromData(Bytes(json), json.size());
  }
  i32 Load(const std::string& json) { return scene.LoadSceneFromData(Bytes(json), json.size()); }

  // A material object with the given maps (albedo, normal, metallic-gloss, occlusion, emission).
  static std::string MaterialJson(const std::string& name, std::vector<std::string> maps = {},
                                  const std::string& type = "Opaque", float tint = 1.0f) {
    maps.resize(5);
    const char* keys[] = {"AlbedoMap", "NormalMap", "MetallicGlossMap", "OcclusionMap",
                          "EmissionMap"};
    std::string json = "{\"Name\": \"" + name + "\"";
    for (int i = 0; i < 5; ++i) json += std::string(", \"") + keys[i] + "\": \"" + maps[i] + "\"";
    json += ", \"TintColor\": {\"r\": " + std::to_string(tint) + ", \"g\": 1, \"b\": 1, \"a\": 1}";
    json += ", \"EmissionColor\": {\"r\": 0, \"g\": 0, \"b\": 0, \"a\": 0}";
    json += ", \"TextureScaleOffset\": {\"x\": 1, \"y\": 1, \"z\": 0, \"w\": 0}";
    return json + ", \"Type\": \"" + type + "\"}";
  }
  static std::string ResourcesJson(const std::vector<std::string>& materials) {
    std::string json = "{\"materials\": [";
    for (size_t i = 0; i < materials.size(); ++i) json += (i ? ", " : "") + materials[i];
    return json + "], \"textures\": []}";
  }

  // An entity object: translate (x, y, z), identity rotation, unit scale, and the given
  // "components" and "children" array texts (left out when empty).
  static std::string EntityJson(const std::string& components = "", const std::string& children = "",
                                const std::string& translate = "0, 0, 0",
                                const std::string& rotate = "1, 0, 0, 0",
                                const std::string& scale = "1, 1, 1") {
    auto xyz = [](const std::string& v, const char* names) {
      std::string out = "{";
      size_t start = 0;
      for (int i = 0; names[i]; ++i) {
        const size_t comma = v.find(',', start);
        out += std::string(i ? ", " : "") + "\"" + names[i] + "\": " + v.substr(start, comma - start);
        start = comma == std::string::npos ? v.size() : comma + 1;
      }
      return out + "}";
    };
    std::string json = "{\"transform\": {\"translate\": " + xyz(translate, "xyz") +
                       ", \"rotate\": " + xyz(rotate, "wxyz") + ", \"scale\": " + xyz(scale, "xyz") + "}";
    if (!components.empty()) json += ", \"components\": " + components;
    if (!children.empty()) json += ", \"children\": " + children;
    return json + "}";
  }
  // A scene root with these entities and root members after them.
  static std::string SceneJson(const std::string& entities,
                               const std::string& rest = "\"pathNodes\": [], \"spawnerNodes\": [], "
                                                         "\"triggerNodes\": []") {
    return "{\"entities\": [" + entities + "]" + (rest.empty() ? "" : ", " + rest) + "}";
  }
  static std::string Renderable(const std::string& materials, const std::string& model = "cube.model") {
    return "{\"type\": \"renderable\", \"model\": \"" + model + "\", \"materials\": " + materials + "}";
  }

  static u32 EntitiesMade() { return entityAllocator.numInUse; }
  template <typename T>
  static Component<T> Of(Entity e) {
    return e.GetComponent<T>();
  }

  SceneManager scene;
};

}  // namespace orvo::test
