#include "engine/physics/PhysicsSystem.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <type_traits>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/ecs/Component.h"
#include "engine/ecs/Transform.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/physics/PhysicsComponent.h"
#include "engine/model/Model.h"

namespace orvo {

PhysicsSystem* PhysicsSystem::_instance = nullptr;

namespace {

using PhysicsPool = Component<PhysicsComponent>;

btVector3 ToBt(const glm::vec3& v) { return btVector3(v.x, v.y, v.z); }
// glm's quat constructor takes w first, Bullet's takes it last.
btQuaternion ToBt(const glm::quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }

// Library classes with their own operator new take it from the library's aligned allocator, which
// reports exhaustion by a null pointer; a plain new-expression would construct on that null. So
// they are made here: null when there is no memory. Other classes come from the standard heap.
template <typename T, typename = void>
struct HasOwnNew : std::false_type {};
template <typename T>
struct HasOwnNew<T, std::void_t<decltype(T::operator new(sizeof(T)))>> : std::true_type {};

template <typename T, typename... Args>
T* Make(Args&&... args) {
  if constexpr (HasOwnNew<T>::value) {
    void* memory = btAlignedAlloc(sizeof(T), 16);
    if (!memory) return nullptr;
    return ::new (memory) T(std::forward<Args>(args)...);  // deleted through T's operator delete
  } else {
    return new T(std::forward<Args>(args)...);
  }
}

bool InWorld(const btRigidBody* body) { return body->getBroadphaseHandle() != nullptr; }

btTransform StartPose(const PhysicsComponent& pc, const TransformComponent& transform) {
  return btTransform(ToBt(transform.worldTransform.rotation), ToBt(StartPosition(pc, transform)));
}

// Only roots may be moved by the simulation: the write-back stores world poses in local fields,
// and the teleport test compares them with the world transform.
bool HasParent(const TransformComponent& transform) { return static_cast<bool>(transform.parent); }

}  // namespace

glm::vec3 StartPosition(const PhysicsComponent& pc, const TransformComponent& transform) {
  const Transform& w = transform.worldTransform;
  return w.translation + Rotate(w.rotation, w.scale * pc.center);
}

f32 UniformScale(const glm::vec3& s) {
  if (std::fabs(s.x - s.y) < 0.0001f && std::fabs(s.x - s.z) < 0.0001f) return s.x;
  return 1.0f;
}

PhysicsSystem::PhysicsSystem() {
  ORVO_ASSERT(nullptr == _instance);
  _instance = this;
}

i32 PhysicsSystem::Init() {
  // The configuration, dispatcher and broad phase come from the standard heap (an exhaustion
  // throws); the solver and world come from the library's allocator, which returns null.
  btDefaultCollisionConstructionInfo info;
  collisionConfiguration = Make<btDefaultCollisionConfiguration>(info);
  dispatcher = Make<btCollisionDispatcher>(collisionConfiguration);
  broadphase = Make<btDbvtBroadphase>(nullptr);
  solver = Make<btSequentialImpulseConstraintSolver>();
  if (solver) {
    dynamicsWorld =
        Make<btDiscreteDynamicsWorld>(dispatcher, broadphase, solver, collisionConfiguration);
  }
  if (!collisionConfiguration || !dispatcher || !broadphase || !solver || !dynamicsWorld) {
    Shutdown();
    return -1;
  }
  dynamicsWorld->setGravity(btVector3(kWorldGravity[0], kWorldGravity[1], kWorldGravity[2]));
  return 0;
}

i32 PhysicsSystem::Shutdown() {
  if (PhysicsPool::components) {
    for (u32 i = 0; i < PhysicsPool::count; ++i) Release(PhysicsPool::components[i]);
  }
  // The world does not own the solver, broad phase, dispatcher or configuration.
  delete dynamicsWorld;
  delete solver;
  delete broadphase;
  delete dispatcher;
  delete collisionConfiguration;
  dynamicsWorld = nullptr;
  solver = nullptr;
  broadphase = nullptr;
  dispatcher = nullptr;
  collisionConfiguration = nullptr;
  return 0;
}

i32 PhysicsSystem::Update() {
  // deltaTime is at least one frame (0.016 s), so this is exactly one internal step of
  // fixedDeltaTime; the library keeps the remainder below a step for its pose interpolation.
  dynamicsWorld->stepSimulation(deltaTime, 1, fixedDeltaTime);
  return 0;
}

void PhysicsSystem::Release(PhysicsComponent& pc) {
  if (btRigidBody* body = pc.rigidBody) {
    if (InWorld(body)) dynamicsWorld->removeRigidBody(body);
    delete body->getMotionState();
    delete body;
    pc.rigidBody = nullptr;
  }
  delete pc.collisionShape;  // before the triangle data it refers to
  pc.collisionShape = nullptr;
  delete pc.triangleMesh;
  pc.triangleMesh = nullptr;
}

i32 PhysicsSystem::Build(PhysicsComponent& pc, const TransformComponent& transform) {
  Release(pc);

  const glm::vec3 s = transform.worldTransform.scale;
  const f32 u = UniformScale(s);
  const bool dynamic = !pc.isStatic && !pc.isKinematic;

  btCollisionShape* shape = nullptr;
  switch (pc.colliderType) {
    case kColliderBox:
      shape = Make<btBoxShape>(ToBt(s * pc.size));
      break;
    case kColliderSphere:
      shape = Make<btSphereShape>(u * pc.size.x);
      break;
    case kColliderCapsule:
      // The library's height is the distance between the cap centres, as in the record.
      shape = Make<btCapsuleShape>(u * pc.size.x, u * pc.size.y);
      break;
    case kColliderCylinder:
      shape = Make<btCylinderShape>(ToBt(s * pc.size));
      break;
    case kColliderMesh: {
      if (!pc.isStatic) return -1;
      // The library's tree build never ends on a mesh without triangles; a model that reads
      // outside its own vertices cannot be trusted either.
      if (CountMeshTriangles(pc.model) <= 0) return -1;
      // 32-bit indices: the 16-bit form wraps silently past 21,845 unshared triangles.
      btTriangleMesh* mesh = Make<btTriangleMesh>(true, false);
      if (!mesh) return -1;
      pc.triangleMesh = mesh;
      BuildTriangleMesh(mesh, pc.model);
      mesh->setScaling(ToBt(s));
      shape = Make<btBvhTriangleMeshShape>(mesh, false, true);
      break;
    }
    default:
      return -1;  // no shape to build a body on
  }
  if (!shape) {
    Release(pc);
    return -1;
  }
  pc.collisionShape = shape;

  btScalar mass = 0.0f;
  btVector3 inertia(0.0f, 0.0f, 0.0f);
  if (dynamic) {
    mass = pc.mass > 0.0f ? pc.mass : 1.0f;
    shape->calculateLocalInertia(mass, inertia);
  }

  btDefaultMotionState* motionState = Make<btDefaultMotionState>(StartPose(pc, transform));
  if (!motionState) {
    Release(pc);
    return -1;
  }
  btRigidBody* body = Make<btRigidBody>(
      btRigidBody::btRigidBodyConstructionInfo(mass, motionState, shape, inertia));
  if (!body) {
    delete motionState;
    Release(pc);
    return -1;
  }
  pc.rigidBody = body;

  if (pc.isKinematic) {
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    body->setActivationState(DISABLE_DEACTIVATION);
  } else {
    body->setLinearFactor(btVector3(pc.freezePosition[0] ? 0.0f : 1.0f,
                                    pc.freezePosition[1] ? 0.0f : 1.0f,
                                    pc.freezePosition[2] ? 0.0f : 1.0f));
    body->setAngularFactor(btVector3(pc.freezeRotation[0] ? 0.0f : 1.0f,
                                     pc.freezeRotation[1] ? 0.0f : 1.0f,
                                     pc.freezeRotation[2] ? 0.0f : 1.0f));
  }
  body->setUserIndex(static_cast<int>(pc.entity.id));
  dynamicsWorld->addRigidBody(body);
  // Adding a dynamic body gives it the world's gravity; the record's own comes after.
  body->setGravity(ToBt(pc.gravity));
  pc.isDirty = false;
  return 0;
}

i64 PhysicsSystem::CountMeshTriangles(const Model* model) {
  if (!model || !model->vertices || model->numMeshes > kMaxMeshesPerModel) return -1;
  if (model->vertexStride < 3 * sizeof(f32)) return -1;
  i64 triangles = 0;
  for (u32 i = 0; i < model->numMeshes; ++i) {
    const u32 n = model->numIndices[i] / 3;
    if (n == 0) continue;
    const u16* indices = model->indices[i];
    if (!indices) return -1;
    for (u32 k = 0; k < 3 * n; ++k) {
      if (u64(model->baseVertex[i]) + indices[k] >= model->numVertices) return -1;
    }
    triangles += n;
  }
  return triangles;
}

void PhysicsSystem::BuildTriangleMesh(btTriangleMesh* mesh, const Model* model) {
  const u8* vertices = reinterpret_cast<const u8*>(model->vertices);
  const u64 stride = model->vertexStride;
  auto position = [&](u64 vertex) {
    const f32* p = reinterpret_cast<const f32*>(vertices + vertex * stride);
    return btVector3(p[0], p[1], p[2]);
  };
  for (u32 i = 0; i < model->numMeshes; ++i) {
    const u32 numTriangles = model->numIndices[i] / 3;  // one or two indices left over are ignored
    const u16* indices = model->indices[i];
    const u64 base = model->baseVertex[i];
    for (u32 t = 0; t < numTriangles; ++t) {
      mesh->addTriangle(position(base + indices[3 * t]), position(base + indices[3 * t + 1]),
                        position(base + indices[3 * t + 2]), false);
    }
  }
}

i32 PhysicsSystem::PreUpdate() {
  const u32 numActive = PhysicsPool::numActive;
  const u32 endInactive = numActive + PhysicsPool::numInactive;
  PhysicsComponent* records = PhysicsPool::components;

  // Inactive: out of the world, objects kept for the record's return.
  for (u32 i = numActive; i < endInactive; ++i) {
    btRigidBody* body = records[i].rigidBody;
    if (body && InWorld(body)) dynamicsWorld->removeRigidBody(body);
  }
  // Destroyed: released now, before the collection pass drops the records and before any step.
  for (u32 i = endInactive; i < PhysicsPool::count; ++i) Release(records[i]);

  for (u32 i = 0; i < numActive; ++i) {
    PhysicsComponent& pc = records[i];
    const Entity e = pc.entity;
    if (!e) return -1;
    const Component<TransformComponent> th = e.GetComponent<TransformComponent>();
    if (!th) return -1;
    const TransformComponent& transform = *th;
    if (!pc.isStatic && HasParent(transform)) return -1;

    if (pc.isDirty || !pc.rigidBody) {
      if (const i32 r = Build(pc, transform)) return r;
      continue;
    }
    btRigidBody* body = pc.rigidBody;
    if (!InWorld(body)) {
      // Back from the inactive range: it returns at the entity's pose, at rest as it left it.
      const btTransform pose = StartPose(pc, transform);
      body->getMotionState()->setWorldTransform(pose);
      body->setWorldTransform(pose);
      body->setInterpolationWorldTransform(pose);
      dynamicsWorld->addRigidBody(body);
      body->setGravity(ToBt(pc.gravity));  // the add gave it the world's
      continue;
    }
    if (pc.isKinematic) {
      body->getMotionState()->setWorldTransform(StartPose(pc, transform));
      continue;
    }
    if (pc.isStatic) continue;  // stays where it was built until marked dirty

    // Dynamic: kept awake, and teleported when someone moved the entity since the write-back.
    // The write-back stores exactly these values, so an unmoved entity compares equal.
    body->activate(false);
    const Transform& w = transform.worldTransform;
    const glm::quat& r = w.rotation;
    const glm::vec3& t = w.translation;
    const glm::quat& lr = pc.lastRotation;
    const glm::vec3& lt = pc.lastPosition;
    const bool moved = r.x != lr.x || r.y != lr.y || r.z != lr.z || r.w != lr.w ||
                       t.x != lt.x || t.y != lt.y || t.z != lt.z;  // NaN counts as moved
    if (moved) body->setWorldTransform(StartPose(pc, transform));
  }
  return 0;
}

i32 PhysicsSystem::PostUpdate() {
  const u32 numActive = PhysicsPool::numActive;
  PhysicsComponent* records = PhysicsPool::components;

  for (u32 i = 0; i < numActive; ++i) {
    PhysicsComponent& pc = records[i];
    if (!pc.rigidBody) return -1;
    pc.isColliding = false;
    if (pc.isStatic) continue;

    const Entity e = pc.entity;
    if (!e) return -1;
    const Component<TransformComponent> th = e.GetComponent<TransformComponent>();
    if (!th) return -1;
    TransformComponent& transform = *th;
    if (HasParent(transform)) return -1;

    btTransform pose;
    pc.rigidBody->getMotionState()->getWorldTransform(pose);
    btQuaternion bq;
    pose.getBasis().getRotation(bq);
    const glm::quat q = QuatXYZW(bq.x(), bq.y(), bq.z(), bq.w());
    const btVector3& o = pose.getOrigin();
    const glm::vec3 p = glm::vec3(o.x(), o.y(), o.z()) -
                        Rotate(q, transform.worldTransform.scale * pc.center);

    // Written as given (no normalising): the next teleport test compares these bits.
    transform.localTransform.translation = p;
    transform.localTransform.rotation = q;
    transform.UpdateTransform();
    pc.lastPosition = p;
    pc.lastRotation = q;
  }

  const int numManifolds = dispatcher->getNumManifolds();
  for (int m = 0; m < numManifolds; ++m) {
    const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
    if (manifold->getNumContacts() <= 0) continue;
    const Entity e0 = static_cast<u32>(manifold->getBody0()->getUserIndex());
    const Entity e1 = static_cast<u32>(manifold->getBody1()->getUserIndex());
    e0.GetComponent<PhysicsComponent>()->isColliding = true;
    e1.GetComponent<PhysicsComponent>()->isColliding = true;
  }
  return 0;
}

}  // namespace orvo
