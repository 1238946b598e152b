#pragma once

// The straightforward forms of the hierarchy update: a child composed under its parent with
// scalar glm arithmetic, one transform at a time, and the recursion as written (each record looks
// its parent up through its handle, then recurses into its children). The engine's form must
// give the same bits; the tests and the benchmark compare against these.

#include <vector>

#include "engine/ecs/TransformComponent.h"

namespace orvo::test::reference {

ORVO_ALWAYS_INLINE Transform Compose(const Transform& local, const Transform& parent) {
  Transform r;
  r.rotation = QuatMul(parent.rotation, local.rotation);
  r.scale = local.scale * parent.scale;
  r.translation = Rotate(parent.rotation, parent.scale * local.translation) + parent.translation;
  return r;
}

// World transforms by entity id, from r's own links; `visits` counts the computations.
inline void UpdateTransform(const TransformComponent& r, std::vector<Transform>& world,
                            std::vector<int>& visits) {
  const TransformComponent* parent = r.parent ? &*r.parent : nullptr;
  world[r.entity.id] =
      parent != nullptr ? Compose(r.localTransform, world[parent->entity.id]) : r.localTransform;
  ++visits[r.entity.id];
  for (const TransformHandle& child : r.children) UpdateTransform(*child, world, visits);
}

}  // namespace orvo::test::reference
