#pragma once

#include <glm/glm.hpp>

#include "engine/ecs/Entity.h"
#include "engine/renderer/ResourceHandles.h"

namespace orvo {

enum class ProjectionType : u32 {
  kProjectionTypePerspective = 0,
};

// The frame's view and projection come from the camera at position 0 of its pool; its entity's
// transform places it.
struct CameraComponent {
  Entity entity;
  ProjectionType projType = ProjectionType::kProjectionTypePerspective;
  f32 fov = 90.0f;  // vertical, degrees
  f32 aspect = 1.0f;
  f32 zNear = 0.01f;
  f32 zFar = 100.0f;
  glm::vec4 clearColor = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  TextureHandle skyboxTexture;
  TextureHandle iblTexture0;
  TextureHandle iblTexture1;

  // Left-handed look-at from the world transform: eye at its translation, looking along its +Z,
  // +Y up. Not finite when the forward vector is zero or parallel to Y.
  void CalcViewMatrix(glm::mat4& out) const;

  // Left-handed perspective, depth 0 at the near plane to 1 at the far plane.
  glm::mat4 CalcProjectionMatrix() const;
};

}  // namespace orvo
