/*
 * Runs the operations of the registered component types in slot order. Types must be registered
 * before Init, which visits only the slots filled by then.
 */
#include "engine/ecs/ComponentRegistry.h"

#include <cstring>

namespace orvo {

ComponentRegistry::ResultFunc ComponentRegistry::initFuncs[kMaxComponentTypes] = {};
ComponentRegistry::ResultFunc ComponentRegistry::shutdownFuncs[kMaxComponentTypes] = {};
ComponentRegistry::ResultFunc ComponentRegistry::clearFuncs[kMaxComponentTypes] = {};
ComponentRegistry::VoidFunc ComponentRegistry::collectDestroyedFuncs[kMaxComponentTypes] = {};
ComponentRegistry::DestroyFunc ComponentRegistry::destroyFuncs[kMaxComponentTypes] = {};
u32 ComponentRegistry::numComponentTypes = 0;

u8* entityFlags = nullptr;

i32 ComponentRegistry::Init() {
  entityFlags = new u8[kMaxEntities]();
  for (u32 i = 0; i < numComponentTypes; ++i) {
    if (const i32 r = initFuncs[i]()) return r;
  }
  return 0;
}

// Component::Clear only zeroes the active and inactive counts; the records stay in their pools
// until CollectDestroyed releases them.
i32 ComponentRegistry::Clear() {
  if (entityFlags) std::memset(entityFlags, 0, kMaxEntities);
  for (u32 i = 0; i < numComponentTypes; ++i) {
    if (const i32 r = clearFuncs[i]()) return r;
  }
  return 0;
}

void ComponentRegistry::CollectDestroyed() {
  for (u32 i = 0; i < numComponentTypes; ++i) collectDestroyedFuncs[i]();
}

i32 ComponentRegistry::Shutdown() {
  for (u32 i = 0; i < numComponentTypes; ++i) {
    if (const i32 r = shutdownFuncs[i]()) return r;
  }
  delete[] entityFlags;
  // Entity::Create tests this pointer before writing a flag, so it must not dangle.
  entityFlags = nullptr;
  // Makes the next Register start at slot 0 instead of appending to the old entries.
  numComponentTypes = 0;
  return 0;
}

}  // namespace orvo
