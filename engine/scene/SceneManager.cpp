#include "engine/scene/SceneManager.h"

#include "engine/core/MemoryAllocator.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/physics/PhysicsComponent.h"
#include "engine/physics/PhysicsSystem.h"
#include "engine/renderer/CommandRecords.h"
#include "engine/rendering/RenderingSystem.h"

namespace orvo {

namespace {

constexpr const char* kNearbyKeys[kMaxPathNodeNeighbours] = {"nearby_1", "nearby_2", "nearby_3",
                                                             "nearby_4"};

// The model "assets/" + name, loaded once per path and level (the rendering system caches
// paths); null when the name does not fit a path, the file cannot be loaded or the rendering
// system's ids run out.
Model* LoadModel(std::string_view name) {
  char path[kMaxAssetPath];
  if (!MakeAssetPath(name, "", path)) return nullptr;
  return RenderingSystem::_instance->CreateModel(path, kResourceLifetimeLevel);
}

// A file's local transform. Rotations are kept as written (not normalised); a zero quaternion or
// a zero scale factor would give a singular world matrix (no normals, no collider), so they are
// refused.
bool ReadLocalTransform(const JsonValue& object, Transform* out) {
  const JsonValue* transform = FindMember(object, "transform");
  if (!transform || !ReadXyz(*transform, "translate", &out->translation) ||
      !ReadXyz(*transform, "scale", &out->scale)) {
    return false;
  }
  const JsonValue* rotate = FindMember(*transform, "rotate");
  f32 w, x, y, z;  // w first in the file, last in memory
  if (!rotate || !ReadFloat(*rotate, "w", &w) || !ReadFloat(*rotate, "x", &x) ||
      !ReadFloat(*rotate, "y", &y) || !ReadFloat(*rotate, "z", &z)) {
    return false;
  }
  if (w == 0.0f && x == 0.0f && y == 0.0f && z == 0.0f) return false;
  out->rotation = QuatXYZW(x, y, z, w);
  return out->scale.x != 0.0f && out->scale.y != 0.0f && out->scale.z != 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Scene root

i32 SceneManager::LoadScene(const char* path) {
  u8* data = nullptr;
  u64 size = 0;
  if (const i32 r = ReadFile(path, true, kAllocatorLevel, &data, &size)) return r;
  return LoadSceneFromData(data, size);
}

i32 SceneManager::LoadSceneFromData(const u8* data, u64 size) {
  // The document lives for this call only: entities copy what they need from it.
  JsonDocument document;
  if (ParseJson(data, size, &document) != 0 || !document.IsObject()) return -1;

  // Every root check comes before anything is built.
  const JsonValue* entities = FindMember(document, "entities");
  if (!entities || !entities->IsArray()) return -1;
  const JsonValue* nodes = FindMember(document, "pathNodes");
  if (!nodes) return -1;
  const rapidjson::SizeType numNodes = nodes->IsArray() ? nodes->Size() : 0;
  if (!FindMember(document, "spawnerNodes") || !FindMember(document, "triggerNodes")) return -1;

  const JsonValue* spawn = FindMember(document, "playerSpawn");
  if (spawn && spawn->IsArray()) {
    if (spawn->Empty() || !ReadXyz((*spawn)[0], "position", &playerSpawn)) return -1;
  }

  for (const JsonValue& entity : entities->GetArray()) {
    if (const i32 r = LoadEntity(entity, TransformHandle::Null())) return r;
  }

  if (numNodes > 0) {
    pathNodes = std::vector<std::unique_ptr<PathNode>>(numNodes);
    for (rapidjson::SizeType i = 0; i < numNodes; ++i) {
      if (const i32 r = LoadPathNode((*nodes)[i], i)) return r;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Entities

i32 SceneManager::LoadEntity(const JsonValue& object, TransformHandle parent) {
  Transform local;
  if (!ReadLocalTransform(object, &local)) return -1;
  const Entity entity = Entity::Create();
  if (entity.id == kMaxEntities) return -1;
  const TransformHandle transform = entity.AddComponent<TransformComponent>();
  if (!transform) return -1;

  // Written directly: the rotation from the file need not be unit length.
  transform->localTransform = local;
  if (parent) {
    transform->SetParent(parent);  // updates the transform relative to its parent
  } else {
    transform->UpdateTransform();
  }

  if (const JsonValue* components = FindMember(object, "components")) {
    if (const i32 r = LoadComponents(*components, entity)) return r;
  }
  const JsonValue* children = FindMember(object, "children");
  if (children && children->IsArray()) {
    // Nesting is bounded by the parser's depth limit, so this recursion is too.
    for (const JsonValue& child : children->GetArray()) {
      if (const i32 r = LoadEntity(child, transform)) return r;
    }
  }
  return 0;
}

i32 SceneManager::LoadComponents(const JsonValue& components, Entity entity) {
  if (!entity) return -1;
  if (!components.IsArray()) return 0;
  for (const JsonValue& component : components.GetArray()) {
    std::string_view type;
    if (!ReadString(component, "type", &type)) return -1;
    i32 r = 0;
    if (type == "renderable") {
      r = LoadRenderable(component, entity);
    } else if (type == "physics") {
      r = LoadPhysics(component, entity);
    } else if (type == "light") {
      r = LoadLight(component, entity);
    }  // other types (cameras, for one) are skipped unread
    if (r != 0) return r;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Components

i32 SceneManager::LoadRenderable(const JsonValue& object, Entity entity) {
  std::string_view modelName;
  const JsonValue* materials = FindMember(object, "materials");
  // The frame draws every mesh with a material: a renderable needs at least one.
  if (!ReadString(object, "model", &modelName) || !materials || !materials->IsArray() ||
      materials->Empty()) {
    return -1;
  }
  for (const JsonValue& name : materials->GetArray()) {
    if (!name.IsString()) return -1;
  }

  Model* model = LoadModel(modelName);
  if (!model) return -1;
  // Every material is found before the record is touched: a failed load must not leave a
  // renderable without a material (or half of a second renderable's) for the frame to draw.
  // Materials past the eighth are still built (a missing one still fails), but not attached.
  Material* found[kMaxMaterialsPerRenderable] = {};
  u32 numFound = 0;
  for (const JsonValue& name : materials->GetArray()) {
    Material* material =
        resources.GetMaterial(std::string_view(name.GetString(), name.GetStringLength()));
    if (!material) return -1;
    if (numFound < kMaxMaterialsPerRenderable) found[numFound++] = material;
  }
  const Component<RenderableComponent> renderable = entity.AddComponent<RenderableComponent>();
  if (!renderable) return -1;
  renderable->model = model;
  for (u32 i = 0; i < numFound; ++i) renderable->AddMaterial(found[i]);
  return 0;
}

i32 SceneManager::LoadPhysics(const JsonValue& object, Entity entity) {
  std::string_view collider;
  if (!ReadString(object, "colliderType", &collider)) return -1;

  // Everything is read before the record is touched. `size` and `model` share storage: only the
  // member of the collider type is written.
  ColliderType type = kColliderBox;
  bool known = true;
  glm::vec3 size(0.0f);
  glm::vec3 center(0.0f);
  Model* model = nullptr;
  const JsonValue* sizeValue = FindMember(object, "size");
  if (collider == "box") {
    if (!ReadXyz(object, "size", &size)) return -1;
  } else if (collider == "sphere") {
    type = kColliderSphere;
    if (!sizeValue || !ReadFloat(*sizeValue, "x", &size.x)) return -1;
  } else if (collider == "capsule") {
    type = kColliderCapsule;
    if (!sizeValue || !ReadFloat(*sizeValue, "x", &size.x) ||
        !ReadFloat(*sizeValue, "y", &size.y)) {
      return -1;
    }
  } else if (collider == "mesh") {
    type = kColliderMesh;
    std::string_view modelName;
    if (!ReadString(object, "model", &modelName)) return -1;
    model = LoadModel(modelName);
    // The physics module cannot build a body on a model without a whole triangle.
    if (!model || PhysicsSystem::CountMeshTriangles(model) <= 0) return -1;
  } else {
    known = false;  // the record keeps its collider
  }
  if (known && type != kColliderMesh && !ReadXyz(object, "center", &center)) return -1;

  const Component<PhysicsComponent> physics = entity.AddComponent<PhysicsComponent>();
  if (!physics) return -1;
  physics->isStatic = true;
  physics->isDirty = true;
  if (!known) return 0;
  if (type == kColliderMesh) {
    physics->colliderType = type;
    physics->model = model;
    return 0;
  }
  // A sphere's or capsule's unread extents keep their value, unless the record held a model.
  glm::vec3 extents = physics->colliderType == kColliderMesh ? glm::vec3(0.5f) : physics->size;
  extents.x = size.x;
  if (type != kColliderSphere) extents.y = size.y;
  if (type == kColliderBox) extents.z = size.z;
  physics->colliderType = type;
  physics->size = extents;
  physics->center = center;
  return 0;
}

i32 SceneManager::LoadLight(const JsonValue& object, Entity entity) {
  std::string_view lightType;
  glm::vec4 color;
  f32 range = 0.0f, intensity = 0.0f, spotAngle = 0.0f;
  bool castShadow = false;
  if (!ReadString(object, "lightType", &lightType) || !ReadXyzw(object, "color", &color) ||
      !ReadFloat(object, "range", &range) || !ReadFloat(object, "intensity", &intensity) ||
      !ReadFloat(object, "spotAngle", &spotAngle) || !ReadBool(object, "castShadow", &castShadow)) {
    return -1;
  }
  // Attenuation divides by the range and the cone needs a half angle below 90 degrees.
  if (!(range > 0.0f) || !(spotAngle > 0.0f && spotAngle <= 179.0f)) return -1;

  const Component<LightComponent> light = entity.AddComponent<LightComponent>();
  if (!light) return -1;
  if (lightType == "directional") {
    light->lightType = kLightTypeDirectional;
  } else if (lightType == "point") {
    light->lightType = kLightTypePoint;
  } else if (lightType == "spot") {
    light->lightType = kLightTypeSpot;
  }  // any other name keeps the light's type
  light->color = color;
  light->range = range;
  light->intensity = intensity;
  light->spotAngle = spotAngle;
  light->castShadow = castShadow;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Path nodes

i32 SceneManager::LoadPathNode(const JsonValue& object, u32 index) {
  ORVO_ASSERT(index < pathNodes.size());
  std::string_view name;
  glm::vec3 position;
  if (!ReadString(object, "name", &name) || !ReadXyz(object, "position", &position)) return -1;
  std::string_view nearby[kMaxPathNodeNeighbours];
  for (u32 i = 0; i < kMaxPathNodeNeighbours; ++i) {
    if (!ReadString(object, kNearbyKeys[i], &nearby[i])) return -1;
  }
  auto node = std::make_unique<PathNode>();
  node->name = std::string(name);
  node->position = position;
  for (u32 i = 0; i < kMaxPathNodeNeighbours; ++i) {
    node->nearby[i] = std::make_unique<PathNode>();
    node->nearby[i]->name = std::string(nearby[i]);
  }
  pathNodes[index] = std::move(node);
  return 0;
}

}  // namespace orvo
