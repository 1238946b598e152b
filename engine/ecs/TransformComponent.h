#pragma once

#include <vector>

#include "engine/ecs/Component.h"
#include "engine/ecs/Transform.h"

namespace orvo {

// Places an entity in the world. World transforms are kept current eagerly: every change of a
// local transform or parent link recomputes the record and all its descendants at once.
// The hierarchy is a forest; SetParent refuses links that would make a cycle.
//
// UpdateTransform remembers the walk below a record (its compositions, by pool position) and
// replays it while no link has been set and no record of the pool has moved, so a repeated update
// reads no children lists or handles. Links therefore change only through SetParent.
//
// A record is two cache lines, aligned: the hierarchy update visits records far apart in the
// pool, and an unaligned 136-byte record would touch three. The flag sits beside the entity to
// close the gap before the parent handle.
struct alignas(64) TransformComponent {
  Entity entity;
  bool dirty = true;  // kept for its readers to come; nothing reads it yet
  Component<TransformComponent> parent = Component<TransformComponent>::Null();
  std::vector<Component<TransformComponent>> children;  // in attachment order
  Transform localTransform;
  Transform worldTransform;

  TransformComponent() = default;
  explicit TransformComponent(Entity e) : entity(e) {}
  ~TransformComponent() = default;
  TransformComponent(TransformComponent&&) noexcept = default;
  TransformComponent& operator=(TransformComponent&&) noexcept = default;
  TransformComponent(const TransformComponent&) = delete;
  TransformComponent& operator=(const TransformComponent&) = delete;

  // Recompute this record's world transform, then every descendant's (depth first, pre-order).
  void UpdateTransform();

  // Relink under `newParent` (no parent when the handle is invalid), then UpdateTransform.
  void SetParent(Component<TransformComponent> newParent);

  void SetLocalTranslation(const glm::vec3& v);
  void SetLocalRotation(const glm::quat& q);  // asserts a length above 0.9995
  void SetLocalScale(const glm::vec3& v);
};

static_assert(sizeof(TransformComponent) == 128, "a transform record is two cache lines");

using TransformHandle = Component<TransformComponent>;

}  // namespace orvo
