#pragma once

#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/Types.h"
#include "engine/ecs/Entity.h"

namespace orvo {

constexpr u32 kNoIndex = 0xFFFFFFFFu;

// Handle to one entity's record of type T, and (as static members) the pool of all T records.
//
// The handle keeps the address of the entity's entry in `entityToIndex`, not a position: records
// move inside the pool and the handle follows. It is valid while that entry lies below `count`,
// so records destroyed but not yet collected stay readable. A reference obtained through a handle
// names a position; take it again after any Create or Destroy on the same pool.
//
// Pool positions: active [0, numActive), inactive [numActive, numActive + numInactive),
// destroyed [numActive + numInactive, count), free [count, kMaxEntities). Every position holds a
// live record at all times (free ones a default record), so records that own storage are
// destroyed exactly once, at Shutdown.
template <typename T>
struct Component {
  u32 entity = 0;
  u32* indexPtr = nullptr;

  Component() = default;
  Component(u32 e, u32* ptr) : entity(e), indexPtr(ptr) {}

  static Component Null() { return Component(kMaxEntities, nullptr); }

  explicit operator bool() const { return indexPtr != nullptr && *indexPtr < count; }

  T* operator->() const {
    ORVO_ASSERT_HANDLE(*this);
    return &components[*indexPtr];
  }
  T& operator*() const { return *operator->(); }

  // Pool storage, type-wide.
  inline static T* components = nullptr;
  inline static u32* entityToIndex = nullptr;
  inline static u32* indexToEntity = nullptr;
  inline static u32 count = 0;
  inline static u32 numActive = 0;
  inline static u32 numInactive = 0;
  // Counts every change of positions (records created, moved, collected, the pool rebuilt), so
  // that positions remembered across calls can be known stale.
  inline static u64 moves = 0;

  // The handle for e: its entry address when e is alive, else none.
  static Component HandleFor(Entity e) {
    return Component(e.id, e ? &entityToIndex[e.id] : nullptr);
  }

  static Component Create(Entity e) {
    ORVO_ASSERT(e.id < kMaxEntities);
    if (entityToIndex[e.id] < count) return HandleFor(e);
    if (count >= kMaxEntities) return Null();

    const u32 p = count++;
    ++moves;
    indexToEntity[p] = e.id;
    entityToIndex[e.id] = p;
    // Assigning the fresh record releases whatever the leftover one still owned.
    components[p] = T();
    components[p].entity = e;

    const u32 q = numActive + numInactive;
    if (p != q) Swap(q, p);
    if (numInactive != 0) Swap(numActive, q);
    ++numActive;
    return HandleFor(e);
  }

  static void Swap(u32 a, u32 b) {
    if (a == b || a >= count || b >= count) return;
    ++moves;
    using std::swap;
    swap(components[a], components[b]);
    const u32 ea = indexToEntity[a];
    const u32 eb = indexToEntity[b];
    indexToEntity[a] = eb;
    indexToEntity[b] = ea;
    swap(entityToIndex[ea], entityToIndex[eb]);
  }

  static void Destroy(Entity e) {
    if (!e) return;
    const u32 p = entityToIndex[e.id];
    const u32 end = numActive + numInactive;
    if (p >= count || p >= end) return;
    if (p < numActive) {
      Swap(p, numActive - 1);
      Swap(numActive - 1, end - 1);
      --numActive;
    } else {
      Swap(p, end - 1);
      --numInactive;
    }
  }

  static void CollectDestroyed() {
    const u32 start = numActive + numInactive;
    if (start != count) ++moves;
    for (u32 p = start; p < count; ++p) {
      components[p] = T();  // frees what the record owned; the slot keeps a live default record
      const u32 e = indexToEntity[p];
      indexToEntity[p] = kMaxEntities;
      entityToIndex[e] = kNoIndex;
    }
    count = start;
  }

  static i32 Clear() {
    numActive = 0;
    numInactive = 0;
    return 0;
  }

  static i32 Init() {
    entityToIndex = new u32[kMaxEntities];
    indexToEntity = new u32[kMaxEntities];
    for (u32 i = 0; i < kMaxEntities; ++i) {
      entityToIndex[i] = kNoIndex;
      indexToEntity[i] = kMaxEntities;
    }
    components = new T[kMaxEntities];
    count = numActive = numInactive = 0;
    ++moves;
    return 0;
  }

  static i32 Shutdown() {
    count = numActive = numInactive = 0;
    ++moves;
    delete[] components;  // the one destruction of every record
    delete[] entityToIndex;
    delete[] indexToEntity;
    components = nullptr;
    entityToIndex = nullptr;
    indexToEntity = nullptr;
    return 0;
  }
};

template <typename T>
Component<T> Entity::GetComponent() const {
  return Component<T>::HandleFor(*this);
}

template <typename T>
Component<T> Entity::AddComponent() const {
  const Component<T> c = GetComponent<T>();
  if (c) return c;
  return Component<T>::Create(*this);
}

}  // namespace orvo
