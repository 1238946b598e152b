/*
 * Derives the view matrix from the entity's world transform and the projection from the camera's
 * own fields. worldTransform is read as it stands, so it must be up to date beforehand.
 */
#include "engine/ecs/CameraComponent.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/ecs/TransformComponent.h"

namespace orvo {

void CameraComponent::CalcViewMatrix(glm::mat4& out) const {
  const TransformHandle t = entity.GetComponent<TransformComponent>();
  ORVO_ASSERT_HANDLE(t);
  const Transform& w = t->worldTransform;

  const glm::vec3 forward = w.TransformVector(glm::vec3(0.0f, 0.0f, 1.0f));
  const glm::vec3 eye = w.TransformPoint(glm::vec3(0.0f));
  // The forward vector itself gives the view direction: a negative z scale turns the camera.
  const glm::vec3 f = forward * (1.0f / glm::length(forward));
  const glm::vec3 up(0.0f, 1.0f, 0.0f);
  // With f = +Z this gives +X, the right-hand side of a left-handed view.
  glm::vec3 s = glm::cross(up, f);
  s = s * (1.0f / glm::length(s));
  const glm::vec3 u = glm::cross(f, s);

  out = glm::mat4(1.0f);
  // glm indexes columns first, so s, u and f become rows, which inverts the camera's rotation.
  out[0] = glm::vec4(s.x, u.x, f.x, 0.0f);
  out[1] = glm::vec4(s.y, u.y, f.y, 0.0f);
  out[2] = glm::vec4(s.z, u.z, f.z, 0.0f);
  out[3] = glm::vec4(-glm::dot(s, eye), -glm::dot(u, eye), -glm::dot(f, eye), 1.0f);
}

glm::mat4 CameraComponent::CalcProjectionMatrix() const {
  ORVO_ASSERT(projType == ProjectionType::kProjectionTypePerspective &&
              "Othro is not implemented yet.");
  const f32 fovRadians = fov * 3.1415927f / 180.0f;
  return glm::perspectiveLH_ZO(fovRadians, aspect, zNear, zFar);
}

}  // namespace orvo
