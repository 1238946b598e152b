#include "engine/physics/PhysicsSystem.h"

#include "engine/core/Assert.h"

namespace orvo {

PhysicsSystem* PhysicsSystem::_instance = nullptr;

PhysicsSystem::PhysicsSystem() {
  ORVO_ASSERT(nullptr == _instance);
  _instance = this;
}

i32 PhysicsSystem::Init() { return 0; }
i32 PhysicsSystem::Shutdown() { return 0; }
i32 PhysicsSystem::Update() { return 0; }
i32 PhysicsSystem::PreUpdate() { return 0; }
i32 PhysicsSystem::PostUpdate() { return 0; }

}  // namespace orvo
