#pragma once

#include <glm/glm.hpp>

#include "engine/ecs/Entity.h"

namespace orvo {

enum LightType : u32 {
  kLightTypeDirectional = 0,
  kLightTypePoint = 1,
  kLightTypeSpot = 2,
};

// One light source; its entity's transform gives position and direction.
struct LightComponent {
  Entity entity;
  LightType lightType = kLightTypeDirectional;
  glm::vec4 color = glm::vec4(0.0f);
  f32 range = 1.0f;
  f32 intensity = 1.0f;
  f32 spotAngle = 45.0f;  // full cone angle, degrees
  bool castShadow = false;
};

}  // namespace orvo
