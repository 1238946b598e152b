#include "engine/ecs/TransformComponent.h"

#include <cmath>

namespace orvo {

namespace {

// The records below `children`, whose parent's world transform is `parentWorld`, depth first and
// pre-order. A child listed by a record has that record as its parent, so the parent's world
// transform is handed down (and kept in registers) instead of being looked up again through the
// child's parent handle. The last child continues the loop rather than recursing, so a chain
// costs no call per level.
void UpdateDescendants(const std::vector<TransformHandle>* children, Transform parentWorld) {
  for (;;) {
    const size_t n = children->size();
    if (n == 0) return;
    // Children are reached through their handles: a child's position can change, its handle not.
    const TransformHandle* handles = children->data();
    for (size_t i = 0; i + 1 < n; ++i) {
      TransformComponent& child = *handles[i];
      const Transform world = child.localTransform * parentWorld;
      child.worldTransform = world;
      if (!child.children.empty()) UpdateDescendants(&child.children, world);
    }
    TransformComponent& last = *handles[n - 1];
    parentWorld = last.localTransform * parentWorld;
    last.worldTransform = parentWorld;
    children = &last.children;
  }
}

}  // namespace

void TransformComponent::UpdateTransform() {
  worldTransform = parent ? localTransform * parent->worldTransform : localTransform;
  UpdateDescendants(&children, worldTransform);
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
