/*
 * Builds the level in memory as two JSON texts plus model and texture data, then writes it all
 * under an asset folder. The scene text comes from a tree of EntityDesc values, whose components
 * are already JSON strings and whose children are serialised recursively; the resource text comes
 * from the material table and the texture list. Entities, materials and files are tied together by
 * name strings alone, and nothing here checks that they match. BuildLevelContent has to run first,
 * since WriteLevelContent just stores what it is given.
 */
#include "tools/content/LevelContent.h"

#include <cmath>
#include <cstdio>

#include <glm/gtc/quaternion.hpp>

#include "tools/content/BuiltinMeshes.h"
#include "tools/content/ContentFiles.h"
#include "tools/content/LevelModels.h"

namespace orvo::content {

namespace {

// ---------------------------------------------------------------------------------------------
// JSON text

std::string Num(float v) {
  char buffer[32];
  // Six significant digits keep the text short: 0.35f prints as 0.35 rather than 0.349999994, and
  // 8.0f as 8. Values must be finite, since nan and inf are not JSON numbers.
  std::snprintf(buffer, sizeof buffer, "%.6g", static_cast<double>(v));
  return buffer;
}

// Adds no escapes, so the text must hold no quotes, backslashes or control characters.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string Xyz(glm::vec3 v) {
  return "{\"x\": " + Num(v.x) + ", \"y\": " + Num(v.y) + ", \"z\": " + Num(v.z) + "}";
}

std::string Xyzw(glm::vec4 v) {
  return "{\"x\": " + Num(v.x) + ", \"y\": " + Num(v.y) + ", \"z\": " + Num(v.z) +
         ", \"w\": " + Num(v.w) + "}";
}

std::string Rgba(glm::vec4 v) {
  return "{\"r\": " + Num(v.r) + ", \"g\": " + Num(v.g) + ", \"b\": " + Num(v.b) +
         ", \"a\": " + Num(v.a) + "}";
}

// Scene files keep w first.
std::string Wxyz(glm::quat q) {
  return "{\"w\": " + Num(q.w) + ", \"x\": " + Num(q.x) + ", \"y\": " + Num(q.y) +
         ", \"z\": " + Num(q.z) + "}";
}

std::string Join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  // The separator goes before each item but the first, because JSON allows no trailing comma. An
  // empty list gives empty text.
  for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  return out;
}

// ---------------------------------------------------------------------------------------------
// Scene description

struct EntityDesc {
  glm::vec3 translate{0.0f};
  // glm::quat takes w first, so this is the identity rotation.
  glm::quat rotate{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
  std::vector<std::string> components;  // component objects as JSON text
  // Child transforms are written as given, with no parent transform multiplied in.
  std::vector<EntityDesc> children;
};

// Returns the object without leading indent, so the caller places its first brace, while `indent`
// aligns the closing one. The transform is always written; components and children appear only
// when there are some. From SceneJson the indent is 4 spaces, so keys sit at 6 and child objects
// at 8.
std::string EntityJson(const EntityDesc& e, const std::string& indent) {
  const std::string in = indent + "  ";
  std::string json = "{\n" + in + "\"transform\": {\"translate\": " + Xyz(e.translate) +
                     ", \"rotate\": " + Wxyz(e.rotate) + ", \"scale\": " + Xyz(e.scale) + "}";
  if (!e.components.empty()) {
    json += ",\n" + in + "\"components\": [\n" + in + "  " +
            Join(e.components, ",\n" + in + "  ") + "]";
  }
  if (!e.children.empty()) {
    std::vector<std::string> children;
    for (const EntityDesc& child : e.children) children.push_back(EntityJson(child, in + "  "));
    json += ",\n" + in + "\"children\": [\n" + in + "  " + Join(children, ",\n" + in + "  ") + "]";
  }
  return json + "\n" + indent + "}";
}

// These paths are both the model names in the scene and, in BuildLevelContent, the names of the
// files written, so both sides must keep using the constants.
constexpr const char* kBox = "models/level/box.model";
constexpr const char* kRamp = "models/level/ramp.model";
constexpr const char* kColumn = "models/level/column.model";
constexpr const char* kSphere = "models/level/sphere.model";

// The material must be the name of an entry in kMaterials.
std::string Renderable(const char* model, const std::string& material) {
  return "{\"type\": \"renderable\", \"model\": " + Quote(model) + ", \"materials\": [" +
         Quote(material) + "]}";
}

// Half extents are in the model's unscaled space: the box model reaches from -1 to 1, so its
// entities pass 1 and leave the size to the entity's scale.
std::string BoxCollider(glm::vec3 halfExtents, glm::vec3 center = glm::vec3(0.0f)) {
  return "{\"type\": \"physics\", \"colliderType\": \"box\", \"size\": " + Xyz(halfExtents) +
         ", \"center\": " + Xyz(center) + "}";
}

std::string SphereCollider(float radius) {
  return "{\"type\": \"physics\", \"colliderType\": \"sphere\", \"size\": {\"x\": " + Num(radius) +
         "}, \"center\": " + Xyz(glm::vec3(0.0f)) + "}";
}

std::string MeshCollider(const char* model) {
  return "{\"type\": \"physics\", \"colliderType\": \"mesh\", \"model\": " + Quote(model) + "}";
}

// spotAngle is written whatever the type; the point and directional lights here pass 45.
std::string Light(const char* type, glm::vec3 color, float range, float intensity,
                  float spotAngle, bool castShadow) {
  return "{\"type\": \"light\", \"lightType\": " + Quote(type) +
         ", \"color\": " + Xyzw(glm::vec4(color, 1.0f)) + ", \"range\": " + Num(range) +
         ", \"intensity\": " + Num(intensity) + ", \"spotAngle\": " + Num(spotAngle) +
         ", \"castShadow\": " + (castShadow ? "true" : "false") + "}";
}

// Positive angles turn +Z towards +X; 90 degrees maps one onto the other.
glm::quat Yaw(float degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0)); }

// The rotation that turns +Z (where lights shine) towards `direction`.
glm::quat Facing(glm::vec3 direction) {
  // The cross product is the axis times sin and the w part is 1 + cos, which after normalising
  // gives the half-angle quaternion without trigonometry. For direction (1, 0, 0) the axis is (0,
  // 1, 0) and the dot 0, so (1, 0, 1, 0) normalises to 90 degrees about Y. The direction must be
  // non-zero and must not point straight along -Z, where all four parts become 0.
  const glm::vec3 from(0, 0, 1), to = glm::normalize(direction);
  const glm::vec3 axis = glm::cross(from, to);
  return glm::normalize(glm::quat(1.0f + glm::dot(from, to), axis.x, axis.y, axis.z));
}

EntityDesc Placed(glm::vec3 translate, glm::vec3 scale, std::vector<std::string> components,
                  glm::quat rotate = glm::quat(1, 0, 0, 0)) {
  EntityDesc e;
  e.translate = translate;
  e.rotate = rotate;
  e.scale = scale;
  e.components = std::move(components);
  return e;
}

// A spot light at `position` aimed at `target`.
EntityDesc Spot(glm::vec3 position, glm::vec3 target, glm::vec3 color, float range,
                float intensity, float angle) {
  return Placed(position, glm::vec3(1.0f), {Light("spot", color, range, intensity, angle, true)},
                Facing(target - position));
}

// A column: its lamp's point light at the top, with the stone shaft and the glowing lamp
// globe as children, so that neither the shaft's stretch nor the globe's size reaches the light's
// volume.
EntityDesc Column(glm::vec3 base) {
  constexpr float kHeight = 4.4f;
  EntityDesc column = Placed(base + glm::vec3(0, kHeight, 0), glm::vec3(1.0f),
                             {Light("point", {1.0f, 0.7f, 0.4f}, 7.0f, 3.0f, 45.0f, false)});
  // The shaft model runs from y = 0 to 1. Shifted down by 4.4 and stretched by 4, it stands on
  // `base` and ends at height 4, 0.4 below the light. The collider's centre and half height of 0.5
  // cover the same 0 to 1 range.
  column.children.push_back(Placed({0, -kHeight, 0}, {0.6f, 4.0f, 0.6f},
                                   {Renderable(kColumn, "StoneColumn"),
                                    BoxCollider({1.0f, 0.5f, 1.0f}, {0.0f, 0.5f, 0.0f})}));
  column.children.push_back(Placed({0, 0, 0}, glm::vec3(0.4f), {Renderable(kSphere, "Lamp")}));
  return column;
}

std::vector<EntityDesc> LevelEntities() {
  std::vector<EntityDesc> entities;
  // The floor: 60 x 60 units, its top at y = 0 under the archer's drop point.
  entities.push_back(Placed({0, -0.5f, 0}, {30, 0.5f, 30},
                            {Renderable(kBox, "Tiles"), BoxCollider(glm::vec3(1.0f))}));
  // A ramp up to 1.5 units, walked on through the collider over its own triangles.
  entities.push_back(Placed({10, 0, 6}, {2, 1.5f, 4}, {Renderable(kRamp, "Stone"), MeshCollider(kRamp)}));

  // Crates, one stacked on another as its child.
  EntityDesc crate = Placed({-6, 1, 4}, glm::vec3(1.0f),
                            {Renderable(kBox, "Metal"), BoxCollider(glm::vec3(1.0f))}, Yaw(10));
  // The lower crate's top is 1 above its centre and the upper one's half height is 0.6, so a y of
  // 1.6 rests one on the other. The push_back below copies the crate, so the child has to be added
  // before it.
  crate.children.push_back(Placed({0.1f, 1.6f, 0}, glm::vec3(0.6f),
                                  {Renderable(kBox, "Metal"), BoxCollider(glm::vec3(1.0f))}, Yaw(35)));
  entities.push_back(crate);
  entities.push_back(Placed({-8.5f, 0.75f, 6.5f}, glm::vec3(0.75f),
                            {Renderable(kBox, "Metal"), BoxCollider(glm::vec3(1.0f))}, Yaw(-20)));

  for (float x : {-12.0f, -4.0f, 4.0f, 12.0f}) entities.push_back(Column({x, 0, -10}));

  // Three steps under one parent.
  EntityDesc steps = Placed({-14, 0, 8}, glm::vec3(1.0f), {}, Yaw(90));
  for (int i = 0; i < 3; ++i) {
    // h is both half height and centre height, so each block starts at the floor: 0.25, 0.5 and
    // 0.75 put the tops at 0.5, 1 and 1.5. Blocks are 1 deep and 1 apart, so they meet. The
    // parent's yaw makes them climb along +X.
    const float h = 0.25f * (i + 1);
    steps.children.push_back(Placed({0, h, i * 1.0f}, {1.5f, h, 0.5f},
                                    {Renderable(kBox, "Stone"), BoxCollider(glm::vec3(1.0f))}));
  }
  entities.push_back(steps);

  entities.push_back(Placed({0, 1.5f, 6}, {3, 1.5f, 0.05f},
                            {Renderable(kBox, "Glass"), BoxCollider(glm::vec3(1.0f))}));
  entities.push_back(Placed({4, 1, 2}, glm::vec3(1.0f), {Renderable(kSphere, "Chrome"), SphereCollider(1.0f)}));

  entities.push_back(Placed({0, 3, -12}, {2, 0.6f, 0.05f}, {Renderable(kBox, "Sign")}));
  entities.push_back(Placed({0, 3, -11}, glm::vec3(1.0f),
                            {Light("point", {0.1f, 0.8f, 1.0f}, 5.0f, 2.0f, 45.0f, false)}));

  // Moonlight from above and behind, and three shadow-casting spots over the plaza.
  entities.push_back(Placed({0, 20, 0}, glm::vec3(1.0f),
                            {Light("directional", {0.55f, 0.65f, 0.9f}, 100.0f, 0.35f, 45.0f, false)},
                            Facing({0.3f, -1.0f, 0.5f})));
  entities.push_back(Spot({0, 10, -4}, {0, 0, 2}, {1.0f, 0.95f, 0.85f}, 22.0f, 8.0f, 60.0f));
  entities.push_back(Spot({-10, 8, 10}, {-7, 0, 5}, {1.0f, 0.85f, 0.7f}, 18.0f, 6.0f, 50.0f));
  entities.push_back(Spot({14, 9, 12}, {10, 0, 5}, {0.6f, 0.8f, 1.0f}, 20.0f, 6.0f, 45.0f));
  return entities;
}

struct PathNodeDesc {
  const char* name;
  glm::vec3 position;
  // Names of other nodes. Each link is listed from both ends: plaza names ramp and ramp names
  // plaza.
  const char* nearby[4];
};

const PathNodeDesc kPathNodes[] = {
    {"plaza", {0, 0, 0}, {"crates", "ramp", "columns", "sign"}},
    {"crates", {-6, 0, 8}, {"plaza", "steps", "", ""}},
    {"steps", {-14, 0, 11}, {"crates", "", "", ""}},
    {"ramp", {10, 0, 0}, {"plaza", "columns", "", ""}},
    {"columns", {0, 0, -7}, {"plaza", "ramp", "sign", ""}},
    {"sign", {0, 0, -11}, {"columns", "plaza", "", ""}},
};

constexpr glm::vec3 kPlayerSpawn(0.0f, 8.0f, 0.0f);

std::string SceneJson() {
  std::vector<std::string> entities;
  for (const EntityDesc& e : LevelEntities()) entities.push_back(EntityJson(e, "    "));
  std::vector<std::string> nodes;
  for (const PathNodeDesc& n : kPathNodes) {
    std::string node = "{\"name\": " + Quote(n.name) + ", \"position\": " + Xyz(n.position);
    for (int i = 0; i < 4; ++i) node += ", \"nearby_" + std::to_string(i + 1) + "\": " + Quote(n.nearby[i]);
    nodes.push_back(node + "}");
  }
  return "{\n  \"entities\": [\n    " + Join(entities, ",\n    ") + "],\n  \"pathNodes\": [\n    " +
         Join(nodes, ",\n    ") + "],\n  \"spawnerNodes\": [],\n  \"triggerNodes\": [],\n" +
         "  \"playerSpawn\": [{\"position\": " + Xyz(kPlayerSpawn) + "}]\n}\n";
}

// ---------------------------------------------------------------------------------------------
// Resource database

// Texture names below "textures/level/"; "" for no map.
struct MaterialDesc {
  const char* name;
  // The order must match `keys` in ResourcesJson, which pairs the two by index.
  const char* maps[5];  // albedo, normal, metallic-gloss, occlusion, emission
  glm::vec4 tint;
  glm::vec4 emissionColor;
  glm::vec4 scaleOffset;
  const char* type;
};

// Map names must match those BuildLevelTextures produces, without the folder. The floor is 60
// units wide and Tiles repeats 15 times, so one repeat spans 4 units and, at 4 tiles per repeat,
// each tile is 1 unit wide.
const MaterialDesc kMaterials[] = {
    {"Tiles", {"tiles_albedo", "tiles_normal", "tiles_metalgloss", "tiles_occlusion", ""},
     {1, 1, 1, 1}, {0, 0, 0, 0}, {15, 15, 0, 0}, "Opaque"},
    {"Stone", {"stone_albedo", "stone_normal", "stone_metalgloss", "stone_occlusion", ""},
     {1, 1, 1, 1}, {0, 0, 0, 0}, {2, 2, 0, 0}, "Opaque"},
    {"StoneColumn", {"stone_albedo", "stone_normal", "stone_metalgloss", "stone_occlusion", ""},
     {0.9f, 0.9f, 0.95f, 1}, {0, 0, 0, 0}, {2, 4, 0, 0}, "Opaque"},
    {"Metal", {"metal_albedo", "metal_normal", "metal_metalgloss", "metal_occlusion", ""},
     {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 0, 0}, "Opaque"},
    {"Chrome", {"metal_albedo", "metal_normal", "metal_metalgloss", "metal_occlusion", ""},
     {0.9f, 0.92f, 0.95f, 1}, {0, 0, 0, 0}, {3, 2, 0.5f, 0}, "Opaque"},
    {"Lamp", {"lamp_albedo", "lamp_normal", "lamp_metalgloss", "lamp_occlusion", "lamp_emission"},
     {1, 1, 1, 1}, {0.2f, 0.12f, 0.05f, 1}, {1, 1, 0, 0}, "Opaque"},
    {"Sign", {"", "", "", "", "sign_emission"}, {0.05f, 0.05f, 0.06f, 1}, {0, 0, 0, 0},
     {1, 1, 0, 0}, "Opaque"},
    {"Glass", {"glass_albedo", "", "", "", ""}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 0, 0},
     "Transparent"},
};

std::string ResourcesJson(const std::vector<LevelTexture>& textures) {
  const char* keys[5] = {"AlbedoMap", "NormalMap", "MetallicGlossMap", "OcclusionMap", "EmissionMap"};
  std::vector<std::string> materials;
  for (const MaterialDesc& m : kMaterials) {
    std::string json = "{\"Name\": " + Quote(m.name);
    for (int i = 0; i < 5; ++i) {
      // A map that is not used stays empty; adding the folder prefix would turn it into a path.
      json += ", \"" + std::string(keys[i]) + "\": " +
              Quote(*m.maps[i] ? std::string("textures/level/") + m.maps[i] : "");
    }
    materials.push_back(json + ",\n     \"TintColor\": " + Rgba(m.tint) +
                        ", \"EmissionColor\": " + Rgba(m.emissionColor) +
                        ", \"TextureScaleOffset\": " + Xyzw(m.scaleOffset) +
                        ", \"Type\": " + Quote(m.type) + "}");
  }
  std::vector<std::string> paths;
  // Listing the generated textures themselves keeps the database in step with the files. The paths
  // carry no extension; WriteLevelContent adds ".texture" to the file names.
  for (const LevelTexture& t : textures) paths.push_back("{\"Path\": " + Quote(t.name) + "}");
  return "{\n  \"materials\": [\n    " + Join(materials, ",\n    ") + "],\n  \"textures\": [\n    " +
         Join(paths, ",\n    ") + "]\n}\n";
}

}  // namespace

LevelContent BuildLevelContent() {
  LevelContent level;
  level.textures = BuildLevelTextures();
  level.sceneJson = SceneJson();
  // Needs level.textures filled already, because it lists their names.
  level.resourcesJson = ResourcesJson(level.textures);
  level.models = {{kBox, BuildLevelBox()},
                  {kRamp, BuildRamp()},
                  {kColumn, BuildColumn()},
                  {kSphere, BuildSphere(24, 48)}};
  return level;
}

int32_t WriteLevelContent(const LevelContent& level, const std::string& assets) {
  // After the first failure the short-circuit skips all later writes, but files written before it
  // stay on disk.
  bool ok = WriteFileInDirs(assets + "/" + kLevelScenePath,
                            std::vector<uint8_t>(level.sceneJson.begin(), level.sceneJson.end())) &&
            WriteFileText(assets + "/" + kLevelResourcesPath, level.resourcesJson);
  for (const LevelModel& m : level.models) ok = ok && WriteFileInDirs(assets + "/" + m.name, WriteModel(m.desc));
  for (const LevelTexture& t : level.textures) {
    ok = ok && WriteFileInDirs(assets + "/" + t.name + ".texture", t.dds);
  }
  return ok ? 0 : -1;
}

}  // namespace orvo::content
