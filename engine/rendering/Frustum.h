#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Types.h"

namespace orvo {

// A view frustum as a value: apex, orientation (its own frame looks along +Z) and the four side
// slopes with the near and far distances in that frame. Used to cull light volumes against the
// camera's view.
struct Frustum {
  glm::vec3 origin = glm::vec3(0.0f);
  glm::quat orientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);  // identity (w first)
  f32 rightSlope = 0.0f;   // x / z of the right plane
  f32 leftSlope = 0.0f;    // x / z of the left plane (negative)
  f32 topSlope = 0.0f;     // y / z of the top plane
  f32 bottomSlope = 0.0f;  // y / z of the bottom plane (negative)
  f32 nearDistance = 0.0f;
  f32 farDistance = 0.0f;

  // True when the sphere touches or overlaps the frustum.
  bool Intersects(const glm::vec3& center, f32 radius) const;
  // True when the two frusta touch or overlap (a separating-axis test).
  bool Intersects(const Frustum& other) const;
};

}  // namespace orvo
