#include "engine/ecs/TransformComponent.h"

#include <cmath>

namespace orvo {

namespace {

// A record's world transform from the one its parent handle names.
Transform WorldFromParent(const TransformComponent& r) {
  return r.parent ? r.localTransform * r.parent->worldTransform : r.localTransform;
}

// The records below `children`, depth first and pre-order. They were listed by the record that
// `parentIndex` (its entry in the pool's index table) names, whose world transform is
// `parentWorld`: a child whose parent handle names that record is composed with the value handed
// down, kept in registers, instead of looking it up again. (A child still listed by a parent it
// left, after being attached to it twice, follows its own parent handle.) The last child
// continues the loop rather than recursing, so a chain costs no call per level.
void UpdateDescendants(const std::vector<TransformHandle>* children, Transform parentWorld,
                       const u32* parentIndex) {
  for (;;) {
    const size_t n = children->size();
    if (n == 0) return;
    // Children are reached through their handles: a child's position can change, its handle not.
    const TransformHandle* handles = children->data();
    for (size_t i = 0; i + 1 < n; ++i) {
      TransformComponent& child = *handles[i];
      const Transform world = child.parent.indexPtr == parentIndex
                                  ? child.localTransform * parentWorld
                                  : WorldFromParent(child);
      child.worldTransform = world;
      if (!child.children.empty()) UpdateDescendants(&child.children, world, handles[i].indexPtr);
    }
    TransformComponent& last = *handles[n - 1];
    parentWorld = last.parent.indexPtr == parentIndex ? last.localTransform * parentWorld
                                                      : WorldFromParent(last);
    last.worldTransform = parentWorld;
    children = &last.children;
    parentIndex = handles[n - 1].indexPtr;
  }
}

}  // namespace

void TransformComponent::UpdateTransform() {
  worldTransform = WorldFromParent(*this);
  if (children.empty()) return;
  // The entry that names this record, if any: the children's parent handles point at it.
  const u32* index = nullptr;
  if (entity.id < kMaxEntities) {
    const u32* entry = &TransformHandle::entityToIndex[entity.id];
    if (*entry < TransformHandle::count && &TransformHandle::components[*entry] == this)
      index = entry;
  }
  UpdateDescendants(&children, worldTransform, index);
}

namespace {

// Whether `node` is `ancestor` or lies below it.
bool IsInSubtree(const TransformComponent& ancestor, const TransformComponent& node) {
  if (&ancestor == &node) return true;
  for (const TransformHandle& child : ancestor.children) {
    if (IsInSubtree(*child, node)) return true;
  }
  return false;
}

}  // namespace

void TransformComponent::SetParent(TransformHandle newParent) {
  // A link under itself or a descendant would make UpdateTransform recurse forever.
  ORVO_ASSERT_MSG(!newParent || !IsInSubtree(*this, *newParent),
                  "a transform cannot be parented under itself or a descendant");

  if (parent && (!newParent || newParent.entity != parent.entity)) {
    std::vector<TransformHandle>& siblings = parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if ((*it)->entity == entity) {
        siblings.erase(it);
        break;
      }
    }
  }
  parent = newParent;
  if (newParent) newParent->children.push_back(entity.GetComponent<TransformComponent>());
  UpdateTransform();
}

void TransformComponent::SetLocalTranslation(const glm::vec3& v) {
  localTransform.translation = v;
  UpdateTransform();
}

void TransformComponent::SetLocalRotation(const glm::quat& q) {
  const f32 length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  ORVO_ASSERT_MSG(length > 0.9995f, "math::length(q) > 0.9995f");
  localTransform.rotation = q;
  UpdateTransform();
}

void TransformComponent::SetLocalScale(const glm::vec3& v) {
  localTransform.scale = v;
  UpdateTransform();
}

}  // namespace orvo
