#include "engine/ecs/TransformComponent.h"

#include <cmath>

namespace orvo {

void TransformComponent::UpdateTransform() {
  worldTransform = parent ? localTransform * parent->worldTransform : localTransform;
  // Children are reached through their handles: a child's position can change, its handle not.
  for (const TransformHandle& child : children) child->UpdateTransform();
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
