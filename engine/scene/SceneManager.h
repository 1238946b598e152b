#pragma once

// The scene loader: builds a level's entities from a scene file (transforms, renderables, static
// colliders, lights, nested children), and keeps the file's path nodes and the player spawn.
//
// The file is outside input. A file that is not a JSON object, lacks a required member, holds a
// member of another JSON type, a number that does not fit a finite float, a name too long for its
// path, a zero rotation or a zero scale factor, a light of no range or of a cone outside
// (0, 179] degrees, a renderable without materials or a mesh collider without whole triangles,
// or nests deeper than kMaxJsonDepth, fails the load with -1 and never asserts. A failed load is
// not rolled back: what was built before the failure stays in the level.

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Types.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/scene/Json.h"
#include "engine/scene/ResourceManager.h"

namespace orvo {

constexpr const char* kStartScenePath = "assets/scenes/rendering_test.json";
constexpr u32 kMaxPathNodeNeighbours = 4;

// A node of the scene's path graph. Neighbours are named only: each is a node of its own that
// carries the neighbour's name (position zero, no neighbours), not the node of that name.
struct PathNode {
  std::string name;
  glm::vec3 position = glm::vec3(0.0f);
  std::unique_ptr<PathNode> nearby[kMaxPathNodeNeighbours];
};

class SceneManager {
 public:
  // Empty, and replaced by an empty one when the level is unloaded, which releases the path
  // nodes and the resource database with it.
  SceneManager() = default;
  ~SceneManager() = default;
  SceneManager(SceneManager&&) = default;
  SceneManager& operator=(SceneManager&&) = default;
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  // Reads the scene file into the level allocator and builds it. The resource database must have
  // been initialised. 0, -1, or the file reader's result.
  i32 LoadScene(const char* path);
  // The same from a file image already in memory (not kept: the bytes may go away afterwards).
  i32 LoadSceneFromData(const u8* data, u64 size);

  // One entity object and its subtree below `parent` (the null handle for a root entity).
  i32 LoadEntity(const JsonValue& object, TransformHandle parent);
  // An entity's "components" value; not an array, or empty, means none.
  i32 LoadComponents(const JsonValue& components, Entity entity);
  // Path-node object `index` of the scene's "pathNodes" into its slot.
  i32 LoadPathNode(const JsonValue& object, u32 index);

  // Back to the empty state (path nodes, spawn point and resource database).
  void Reset() { *this = SceneManager(); }

  // One slot per element of the last loaded non-empty "pathNodes" array; empty before.
  std::vector<std::unique_ptr<PathNode>> pathNodes;
  glm::vec3 playerSpawn = glm::vec3(0.0f);
  ResourceManager resources;

 private:
  i32 LoadRenderable(const JsonValue& object, Entity entity);
  i32 LoadPhysics(const JsonValue& object, Entity entity);
  i32 LoadLight(const JsonValue& object, Entity entity);
};

}  // namespace orvo
