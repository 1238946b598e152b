#include "engine/ecs/TransformComponent.h"

#include <cmath>
#include <cstddef>

#include "engine/ecs/TransformLanes.h"

namespace orvo {

namespace {

// Children looked up this many list entries ahead have their records fetched while the current
// one is composed: pool neighbours are rarely tree neighbours, so the hardware does not guess them.
constexpr u32 kPrefetchAhead = 4;

// A replayed walk fetches records this many steps ahead; its steps name them outright.
constexpr u32 kReplayAhead = 4;

ORVO_ALWAYS_INLINE void PrefetchAt(u32 index) {
  const char* record = reinterpret_cast<const char*>(&TransformHandle::components[index]);
  static_assert(alignof(TransformComponent) == 64, "a record starts a cache line");
  for (u32 line = 0; line < sizeof(TransformComponent); line += 64)
    __builtin_prefetch(record + line);
}

// Inline: out of line, GCC deems a function of nothing but prefetches pure and drops its calls.
ORVO_ALWAYS_INLINE void PrefetchRecord(const TransformHandle& h) {
  if (h.indexPtr == nullptr) return;
  const u32 index = *h.indexPtr;
  if (index >= TransformHandle::count) return;
  PrefetchAt(index);
}

// The world transform of `c` from its own parent link, as for a record updated alone.
ORVO_ALWAYS_INLINE TransformRegs WorldOf(const TransformComponent& c) {
  const TransformRegs local = LoadTransform(c.localTransform);
  return c.parent ? Compose(local, LoadTransform(c.parent->worldTransform)) : local;
}

// The position `c`'s own parent link names, or kNoIndex when the link is invalid. That link
// decides what c is composed with, even when c is reached through another record's list.
ORVO_ALWAYS_INLINE u32 LinkedPosition(const TransformComponent& c) {
  return c.parent ? *c.parent.indexPtr : kNoIndex;
}

ORVO_ALWAYS_INLINE u32 PositionOf(const TransformComponent& c) {
  return static_cast<u32>(&c - TransformHandle::components);
}

// One composition of a walk, by pool positions: `record` under `parent` (kNoIndex: a root).
struct WalkStep {
  u32 record;
  u32 parent;
};

// Where a walk writes its steps. Steps past the capacity are counted but not kept, and the walk
// then stays unrecorded.
struct WalkRecorder {
  WalkStep* steps;
  u32 count;
  u32 capacity;

  ORVO_ALWAYS_INLINE void Add(u32 record, u32 parent) {
    if (count < capacity) steps[count] = WalkStep{record, parent};
    ++count;
  }
};

// The parent of the step being composed, kept in registers while it stays the same record or
// is the record just composed: read back from memory, its value would wait on the stores the
// loads straddle.
struct ParentRegs {
  u32 index;
  TransformRegs world;

  // The world of the record at `index`, composed last as `last` or else read from the pool.
  ORVO_ALWAYS_INLINE void MoveTo(u32 next, u32 lastIndex, const TransformRegs& last) {
    if (next == index) return;
    index = next;
    if (next == lastIndex) {
      world = last;
    } else if (next != kNoIndex) {
      world = LoadTransform(TransformHandle::components[next].worldTransform);
    }
  }
};

// `c` composed under the parent its own link names.
ORVO_ALWAYS_INLINE TransformRegs ComposeUnder(const TransformComponent& c, const ParentRegs& p) {
  const TransformRegs local = LoadTransform(c.localTransform);
  return p.index == kNoIndex ? local : Compose(local, p.world);
}

// Every descendant of `p`, depth first and pre-order, each step recorded. The last child
// continues the loop instead of recursing, so a chain runs without calls.
void UpdateBelow(const TransformComponent* p, const TransformRegs& pw, WalkRecorder& rec) {
  ParentRegs parent{PositionOf(*p), pw};
  u32 lastIndex = parent.index;
  TransformRegs last = pw;
  for (;;) {
    const TransformHandle* it = p->children.data();
    const TransformHandle* end = it + p->children.size();
    if (it == end) return;
    for (const TransformHandle* final = end - 1;; ++it) {
      if (end - it > static_cast<std::ptrdiff_t>(kPrefetchAhead)) PrefetchRecord(it[kPrefetchAhead]);
      TransformComponent& c = **it;
      // Down a chain, start fetching the next record before composing this one, or the
      // composition fills the reorder window and each step down waits for its lookups.
      if (it == final && !c.children.empty()) PrefetchRecord(c.children.front());
      const u32 index = PositionOf(c);
      const u32 linked = LinkedPosition(c);
      rec.Add(index, linked);
      parent.MoveTo(linked, lastIndex, last);
      last = ComposeUnder(c, parent);
      lastIndex = index;
      StoreTransform(last, c.worldTransform);
      if (it != final) {
        if (!c.children.empty()) UpdateBelow(&c, last, rec);
        continue;
      }
      p = &c;
      break;
    }
  }
}

// A recorded walk again: the same compositions in the same order, without lists and handles.
void Replay(const TransformComponent& root, const TransformRegs& rootWorld, const WalkStep* s,
            const WalkStep* end) {
  TransformComponent* records = TransformHandle::components;
  ParentRegs parent{PositionOf(root), rootWorld};
  u32 lastIndex = parent.index;
  TransformRegs last = rootWorld;
  for (; s != end; ++s) {
    if (end - s > static_cast<std::ptrdiff_t>(kReplayAhead)) PrefetchAt(s[kReplayAhead].record);
    TransformComponent& c = records[s->record];
    parent.MoveTo(s->parent, lastIndex, last);
    last = ComposeUnder(c, parent);
    lastIndex = s->record;
    StoreTransform(last, c.worldTransform);
  }
}

// Walks recorded by the root's entity, good while no link and no pool position has changed since:
// the stamp is the sum of two counters that only grow, so any change gives a new one.
struct RecordedWalk {
  u64 stamp = 0;
  u32 first = 0;
  u32 count = 0;  // 0: none
};

constexpr u32 kMaxRecordedSteps = 2 * kMaxEntities;
WalkStep g_steps[kMaxRecordedSteps];
u32 g_numSteps = 0;
u64 g_stepsStamp = 0;
RecordedWalk g_walks[kMaxEntities];
u64 g_links = 0;  // relinks so far

}  // namespace

void TransformComponent::UpdateTransform() {
  const TransformRegs world = WorldOf(*this);
  StoreTransform(world, worldTransform);
  if (children.empty()) return;
  const u64 stamp = TransformHandle::moves + g_links;
  RecordedWalk* walk = entity.id < kMaxEntities ? &g_walks[entity.id] : nullptr;
  if (walk != nullptr && walk->stamp == stamp && walk->count != 0) {
    Replay(*this, world, g_steps + walk->first, g_steps + walk->first + walk->count);
    return;
  }
  if (g_stepsStamp != stamp) {
    g_numSteps = 0;
    g_stepsStamp = stamp;
  }
  WalkRecorder rec{g_steps + g_numSteps, 0, kMaxRecordedSteps - g_numSteps};
  UpdateBelow(this, world, rec);
  if (walk != nullptr && rec.count <= rec.capacity) {
    *walk = RecordedWalk{stamp, g_numSteps, rec.count};
    g_numSteps += rec.count;
  }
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
  ++g_links;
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
