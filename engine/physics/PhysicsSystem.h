#pragma once

#include "engine/core/Module.h"

namespace orvo {

// Placeholder until the physics module lands: one simulation step per fixed step.
class PhysicsSystem : public Module {
 public:
  static PhysicsSystem* _instance;

  PhysicsSystem();

  i32 Init() override;
  i32 Shutdown() override;
  i32 Update() override;
  i32 PreUpdate();
  i32 PostUpdate();
};

}  // namespace orvo
