#pragma once

#include "engine/core/HandleAllocator.h"
#include "engine/core/Types.h"

namespace orvo {

// Number of entity ids; also the id that means "no entity".
constexpr u32 kMaxEntities = 4096;

template <typename T>
struct Component;

// An entity is only an id; its data lives in component records. Ids are handed out in
// increasing order and never given back, so a reloaded level gets fresh ids.
struct Entity {
  u32 id = kMaxEntities;

  Entity() = default;
  constexpr Entity(u32 entityId) : id(entityId) {}  // NOLINT: ids and entities mix freely

  // Alive: the id is handed out. kMaxEntities (and anything past it) is never alive.
  explicit operator bool() const;

  // The next id, or kMaxEntities when all are in use.
  static Entity Create();

  // Handle to this entity's record of type T; valid once the record exists.
  template <typename T>
  Component<T> GetComponent() const;

  // The existing record's handle, or a newly created record (the null handle on a full pool).
  template <typename T>
  Component<T> AddComponent() const;
};

inline bool operator==(Entity a, Entity b) { return a.id == b.id; }
inline bool operator!=(Entity a, Entity b) { return a.id != b.id; }
inline u32 HandleId(Entity e) { return e.id; }

extern HandleAllocator<Entity, kMaxEntities> entityAllocator;

inline Entity::operator bool() const { return entityAllocator.IsInUse(id); }

// One byte per entity id, owned by the component registry (null outside Init..Shutdown).
extern u8* entityFlags;

// Test support only: hands every entity id back. The engine never frees ids.
void ResetEntityIds();

}  // namespace orvo
