#pragma once

#include <gtest/gtest.h>

#include "engine/animation/AnimationComponent.h"
#include "engine/core/Engine.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/ComponentRegistry.h"
#include "engine/ecs/LightComponent.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/physics/PhysicsComponent.h"

namespace orvo::test {

// The six engine pools registered and initialised as at engine start-up, with fresh entity ids.
class EcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ComponentRegistry::Shutdown());
    ResetEntityIds();
    RegisterEngineComponentTypes();
    ASSERT_EQ(0, ComponentRegistry::Init());
  }
  void TearDown() override {
    EXPECT_EQ(0, ComponentRegistry::Shutdown());
    ResetEntityIds();
  }

  // Makes entities until `id` is handed out (ids count up from 0 in a fresh process).
  static void MakeEntitiesUpTo(u32 id) {
    while (entityAllocator.numInUse <= id) Entity::Create();
  }

  template <typename T>
  static u32 PositionOf(Entity e) {
    return Component<T>::entityToIndex[e.id];
  }
};

}  // namespace orvo::test
