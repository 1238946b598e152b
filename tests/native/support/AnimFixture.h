#pragma once

// Small synthetic skinned models for the animation tests, parsed from built images.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/animation/AnimationComponent.h"
#include "engine/core/Engine.h"
#include "engine/model/ModelImage.h"
#include "support/ModelBuilder.h"

namespace orvo::test {

// A parsed model that owns its image.
struct LoadedModel {
  std::vector<u8> image;
  Model model;

  explicit LoadedModel(const ModelBuilder& b) : image(b.Build()) {
    EXPECT_EQ(0, ParseModelImage(image.data(), image.size(), &model));
  }
  LoadedModel(const LoadedModel&) = delete;
  LoadedModel& operator=(const LoadedModel&) = delete;
  Model* operator->() { return &model; }
  Model* get() { return &model; }
};

// A skeleton of `n` bones, each the child of the one before, with no clips yet.
inline ModelBuilder ChainBuilder(u32 n) {
  ModelBuilder b;
  b.bones.resize(n);
  for (u32 i = 1; i < n; ++i) b.bones[i].parent = static_cast<u16>(i - 1);
  return b;
}

// The pose the component's layers produce, bone by bone (relative to the parents), built the
// way ComputeBoneMatrices builds it.
inline std::vector<Transform> EvaluatePose(AnimationComponent& c) {
  std::vector<Transform> pose(c.model->NumBones());
  AnimEvalContext ctx;
  ctx.model = c.model;
  ctx.pose = pose.data();
  for (AnimationLayer& layer : c.layers) layer.Evaluate(&ctx);
  return pose;
}

inline void Step(AnimationComponent& c, f32 dt) {
  deltaTime = dt;
  c.Update();
}

inline glm::quat AxisAngle(f32 radians, const glm::vec3& axis) { return glm::angleAxis(radians, axis); }

#define EXPECT_VEC3_NEAR(expected, actual, eps)       \
  do {                                                \
    const glm::vec3 e_ = (expected), a_ = (actual);   \
    EXPECT_NEAR(e_.x, a_.x, eps);                     \
    EXPECT_NEAR(e_.y, a_.y, eps);                     \
    EXPECT_NEAR(e_.z, a_.z, eps);                     \
  } while (0)

// Quaternions equal up to sign (the same rotation), component by component.
#define EXPECT_QUAT_NEAR(expected, actual, eps)                   \
  do {                                                            \
    const glm::quat e_ = (expected);                              \
    glm::quat a_ = (actual);                                      \
    if (glm::dot(e_, a_) < 0.0f) a_ = -a_;                        \
    EXPECT_NEAR(e_.x, a_.x, eps);                                 \
    EXPECT_NEAR(e_.y, a_.y, eps);                                 \
    EXPECT_NEAR(e_.z, a_.z, eps);                                 \
    EXPECT_NEAR(e_.w, a_.w, eps);                                 \
  } while (0)

#define EXPECT_MAT4_NEAR(expected, actual, eps)                       \
  do {                                                                \
    const glm::mat4 e_ = (expected), a_ = (actual);                   \
    for (int c_ = 0; c_ < 4; ++c_)                                    \
      for (int r_ = 0; r_ < 4; ++r_)                                  \
        EXPECT_NEAR(e_[c_][r_], a_[c_][r_], eps) << "column " << c_ << " row " << r_; \
  } while (0)

}  // namespace orvo::test
