#pragma once

#include "engine/core/Types.h"

namespace orvo {

// Placeholder until the component pools land: the engine already drives the registry from the
// places it will keep.
struct ComponentRegistry {
  static i32 Init();
  static i32 Clear();
  static void CollectDestroyed();
  static i32 Shutdown();
  static u32 numComponentTypes;
};

// Registers the engine's component types, in their fixed order.
void RegisterEngineComponentTypes();

}  // namespace orvo
