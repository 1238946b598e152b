#include "engine/ecs/Entity.h"

namespace orvo {

HandleAllocator<Entity, kMaxEntities> entityAllocator;

Entity Entity::Create() {
  const Entity e = entityAllocator.Allocate();
  if (e.id >= kMaxEntities) return e;
  // Ids may be handed out before the registry is up (tools, tests); the flags come with it.
  if (entityFlags) entityFlags[e.id] = 1;
  return e;
}

void ResetEntityIds() {
  entityAllocator = HandleAllocator<Entity, kMaxEntities>();
}

}  // namespace orvo
