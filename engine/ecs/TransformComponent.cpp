#include "engine/ecs/TransformComponent.h"

#include <cmath>
#include <cstddef>

namespace orvo {

namespace {

// Children looked up this many list entries ahead have their records fetched while the current
// one is composed: pool neighbours are rarely tree neighbours, so the hardware does not guess them.
constexpr u32 kPrefetchAhead = 4;

// Inline: out of line, GCC deems a function of nothing but prefetches pure and drops its calls.
ORVO_ALWAYS_INLINE void PrefetchRecord(const TransformHandle& h) {
  if (h.indexPtr == nullptr) return;
  const u32 index = *h.indexPtr;
  if (index >= TransformHandle::count) return;
  const char* record = reinterpret_cast<const char*>(&TransformHandle::components[index]);
  static_assert(alignof(TransformComponent) == 64, "a record starts a cache line");
  for (u32 line = 0; line < sizeof(TransformComponent); line += 64) __builtin_prefetch(record + line);
}

// The world transform of `c` from its own parent link, as for a record updated alone.
ORVO_ALWAYS_INLINE Transform WorldOf(const TransformComponent& c) {
  return c.parent ? c.localTransform * c.parent->worldTransform : c.localTransform;
}

// As WorldOf, for `c` reached from `p` whose world transform is `pw`.
ORVO_ALWAYS_INLINE Transform WorldUnder(const TransformComponent& c, const TransformComponent& p,
                                        const Transform& pw) {
  const TransformComponent* linked =
      c.parent ? &TransformHandle::components[*c.parent.indexPtr] : nullptr;
  if (linked == &p) return c.localTransform * pw;
  return linked != nullptr ? c.localTransform * linked->worldTransform : c.localTransform;
}

// Every descendant of `p`, depth first and pre-order. The last child continues the loop instead
// of recursing, so a chain runs without calls; along it the parent's value is carried in
// registers, where reading it back from the record just written would wait on the store.
void UpdateBelow(const TransformComponent* p) {
  Transform pw = p->worldTransform;
  for (;;) {
    const TransformHandle* it = p->children.data();
    const TransformHandle* end = it + p->children.size();
    if (it == end) return;
    for (const TransformHandle* last = end - 1; it != last; ++it) {
      if (end - it > static_cast<std::ptrdiff_t>(kPrefetchAhead)) PrefetchRecord(it[kPrefetchAhead]);
      TransformComponent& c = **it;
      c.worldTransform = WorldUnder(c, *p, pw);
      if (!c.children.empty()) UpdateBelow(&c);
    }
    TransformComponent& c = **it;
    // The walk goes on below c: start fetching its first child's record before composing c, or
    // the composition fills the reorder window and each step down waits for its lookups.
    if (!c.children.empty()) PrefetchRecord(c.children.front());
    const Transform w = WorldUnder(c, *p, pw);
    c.worldTransform = w;
    p = &c;
    pw = w;
  }
}

}  // namespace

void TransformComponent::UpdateTransform() {
  worldTransform = WorldOf(*this);
  UpdateBelow(this);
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
