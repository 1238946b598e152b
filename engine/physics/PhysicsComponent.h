#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/ecs/Entity.h"

class btRigidBody;
class btCollisionShape;
class btTriangleMesh;

namespace orvo {

struct Model;

enum ColliderType : u32 {
  kColliderBox = 0,       // size = half extents
  kColliderSphere = 1,    // size.x = radius
  kColliderCapsule = 2,   // along local Y: size.x = radius, size.y = distance between cap centres
  kColliderCylinder = 3,  // along local Y: size = half extents
  kColliderMesh = 4,      // triangles of `model`; static bodies only
};

// Physics parameters of an entity. The library objects it points to belong to the physics
// module, which releases them before the pool collects a destroyed record.
struct PhysicsComponent {
  Entity entity;
  btRigidBody* rigidBody = nullptr;
  btCollisionShape* collisionShape = nullptr;
  btTriangleMesh* triangleMesh = nullptr;
  ColliderType colliderType = kColliderBox;
  glm::vec3 center = glm::vec3(0.0f);
  union {
    glm::vec3 size = glm::vec3(0.5f);
    Model* model;  // mesh colliders; shares storage with size
  };
  bool isStatic = false;
  bool isKinematic = false;
  f32 mass = 1.0f;  // zero or less means 1
  bool freezePosition[3] = {false, false, false};
  bool freezeRotation[3] = {false, false, false};
  glm::vec3 gravity = glm::vec3(0.0f, -9.8f, 0.0f);
  glm::vec3 lastPosition = glm::vec3(0.0f);
  glm::quat lastRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);  // identity; stored x, y, z, w
  bool isColliding = false;
  bool isDirty = true;
};

}  // namespace orvo
