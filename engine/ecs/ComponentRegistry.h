#pragma once

#include "engine/core/Assert.h"
#include "engine/core/Types.h"
#include "engine/ecs/Component.h"

namespace orvo {

constexpr u32 kMaxComponentTypes = 8;

// Per-type operation tables of every registered component type, driven by the engine at
// start-up, in every processed frame, at level unload and at shutdown, in registration order.
struct ComponentRegistry {
  using ResultFunc = i32 (*)();
  using VoidFunc = void (*)();
  using DestroyFunc = void (*)(Entity);

  static ResultFunc initFuncs[kMaxComponentTypes];
  static ResultFunc shutdownFuncs[kMaxComponentTypes];
  static ResultFunc clearFuncs[kMaxComponentTypes];
  static VoidFunc collectDestroyedFuncs[kMaxComponentTypes];
  static DestroyFunc destroyFuncs[kMaxComponentTypes];
  static u32 numComponentTypes;

  template <typename T>
  static void Register() {
    ORVO_ASSERT(numComponentTypes < kMaxComponentTypes);
    const u32 slot = numComponentTypes++;
    initFuncs[slot] = &Component<T>::Init;
    shutdownFuncs[slot] = &Component<T>::Shutdown;
    clearFuncs[slot] = &Component<T>::Clear;
    collectDestroyedFuncs[slot] = &Component<T>::CollectDestroyed;
    destroyFuncs[slot] = &Component<T>::Destroy;
  }

  // Allocates the entity flags, then every type's Init; stops at the first nonzero result.
  static i32 Init();
  // Zeroes the entity flags, then every type's Clear. Entity ids stay allocated.
  static i32 Clear();
  static void CollectDestroyed();
  // Every type's Shutdown, then frees the entity flags and forgets the registered types, so the
  // registry can be registered and initialised again (engine restarts in one process, tests).
  // Safe to call when nothing is registered or initialised.
  static i32 Shutdown();
};

}  // namespace orvo
