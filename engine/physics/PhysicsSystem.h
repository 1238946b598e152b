#pragma once

#include <glm/glm.hpp>

#include "engine/core/Module.h"
#include "engine/core/Types.h"

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btDbvtBroadphase;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class btTriangleMesh;

namespace orvo {

struct Model;
struct PhysicsComponent;
struct TransformComponent;

// Gravity of the world; every body gets its record's own gravity right after it enters it.
constexpr f32 kWorldGravity[3] = {0.0f, -10.0f, 0.0f};

// The rigid-body world and every library object that stands for a physics component.
//
// Per frame: PreUpdate makes the world match the physics pool (build, rebuild, release, teleport),
// Update advances the world by one fixed step, PostUpdate writes poses and contact flags back.
// Bodies carry their entity id as user index. Every object made here is deleted exactly once:
// at a rebuild, at the release of a destroyed record, or at Shutdown.
class PhysicsSystem : public Module {
 public:
  static PhysicsSystem* _instance;

  PhysicsSystem();

  // The world with gravity kWorldGravity; -1 (nothing left behind) when the library's allocator
  // yields no memory.
  i32 Init() override;
  // Releases every body of the pool, whatever its range, then the world.
  i32 Shutdown() override;
  // One library step of fixedDeltaTime.
  i32 Update() override;

  // Before the collection pass: bodies of inactive records leave the world, those of destroyed
  // records are released, active records are built when new or dirty and followed otherwise.
  // -1 at the first active record whose entity is not alive or has no transform, that is not
  // static but has a parent, or that cannot be built: a collider type outside 0 to 4, a mesh
  // collider that is not static or whose model has no usable triangle, or no memory for a
  // library object. A refused build leaves the record without objects and still dirty.
  i32 PreUpdate();
  // After the fixed steps: poses of non-static bodies into their root transforms, contact flags.
  // -1 at an active record without body, or a non-static one whose entity is not alive, has no
  // transform or has a parent.
  i32 PostUpdate();

  // Appends every whole triangle of the model's meshes to `mesh`, three vertices of its own each.
  static void BuildTriangleMesh(btTriangleMesh* mesh, const Model* model);
  // Whole triangles of the model, or -1 when a mesh reads outside the model's vertices or index
  // pointers are missing: such a model cannot be a collider.
  static i64 CountMeshTriangles(const Model* model);

  btDefaultCollisionConfiguration* collisionConfiguration = nullptr;
  btCollisionDispatcher* dispatcher = nullptr;
  btDbvtBroadphase* broadphase = nullptr;
  btSequentialImpulseConstraintSolver* solver = nullptr;
  btDiscreteDynamicsWorld* dynamicsWorld = nullptr;

 private:
  // Builds the record's shape and body afresh at the entity's start pose.
  i32 Build(PhysicsComponent& pc, const TransformComponent& transform);
  // Deletes every library object the record holds, taking its body out of the world first.
  void Release(PhysicsComponent& pc);
};

// The pose a record's body takes from its entity: the world rotation, and the world transform
// applied to the collider centre.
glm::vec3 StartPosition(const PhysicsComponent& pc, const TransformComponent& transform);

// The factor spheres and capsules are scaled by: the world scale when it is uniform within
// 0.0001, else 1.
f32 UniformScale(const glm::vec3& s);

}  // namespace orvo
