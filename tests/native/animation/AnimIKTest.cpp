#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "support/EcsFixture.h"
#include "support/AnimFixture.h"

namespace orvo {
namespace {

using test::ChainBuilder;
using test::LoadedModel;
using test::ModelBuilder;

glm::mat4 Translate(f32 x, f32 y, f32 z) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z)); }

// Bones 0-1-2 along +x two apart (the chain), bone 3 hanging one further from the end bone 2,
// bone 4 hanging one up from the middle joint 1. Offsets are the identity, so the output is the
// transposed model-space matrix.
ModelBuilder ArmBuilder() {
  ModelBuilder b = ChainBuilder(5);
  b.bones[1].bindLocal = Translate(2, 0, 0);
  b.bones[2].bindLocal = Translate(2, 0, 0);
  b.bones[3].parent = 2;
  b.bones[3].bindLocal = Translate(1, 0, 0);
  b.bones[4].parent = 1;
  b.bones[4].bindLocal = Translate(0, 1, 0);
  return b;
}

class AnimIK : public test::EcsTest {
 protected:
  void SetUp() override {
    EcsTest::SetUp();
    owner_ = Entity::Create();
    goal_ = Entity::Create();
    owner_.AddComponent<TransformComponent>();
    goal_.AddComponent<TransformComponent>();
    goalId_ = goal_.id;
  }

  // Skinning matrices (model space, since offsets are the identity) with one target.
  std::vector<glm::mat4> Solve(Model* model, const glm::vec3& goalWorld, u32 bone, u32 chainLength,
                               u16 skip = 0) {
    goal_.GetComponent<TransformComponent>()->SetLocalTranslation(goalWorld);
    AnimationComponent c;
    c.entity = owner_;
    c.model = model;
    c.ikTargets.push_back(IKTarget{bone, chainLength, &goalId_, skip});
    const u32 n = model->NumBones();
    std::vector<glm::mat4> out(n);
    EXPECT_EQ(0, c.ComputeBoneMatrices(out.data(), n * 64));
    for (glm::mat4& m : out) {
      m = glm::transpose(m);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(m[i][j]));
    }
    return out;
  }
  std::vector<glm::mat4> Unsolved(Model* model) {
    AnimationComponent c;
    c.model = model;
    std::vector<glm::mat4> out(model->NumBones());
    EXPECT_EQ(0, c.ComputeBoneMatrices(out.data(), static_cast<u32>(out.size() * 64)));
    for (glm::mat4& m : out) m = glm::transpose(m);
    return out;
  }
  static glm::vec3 Position(const glm::mat4& m) { return glm::vec3(m[3]); }

  Entity owner_, goal_;
  u32 goalId_ = 0;
};

TEST_F(AnimIK, UnreachableTargetLaysTheChainStraightTowardIt) {
  LoadedModel m(ArmBuilder());
  const std::vector<glm::mat4> out = Solve(m.get(), glm::vec3(0, 10, 0), 2, 2);
  EXPECT_VEC3_NEAR(glm::vec3(0, 0, 0), Position(out[0]), 1e-5f);  // the root joint stays
  EXPECT_VEC3_NEAR(glm::vec3(0, 2, 0), Position(out[1]), 1e-5f);
  EXPECT_VEC3_NEAR(glm::vec3(0, 4, 0), Position(out[2]), 1e-5f);
  // Both upper joints turn 90 degrees about z to point along +y; the end bone keeps its own.
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 0, 1));
  EXPECT_MAT4_NEAR(turned, out[0], 1e-5f);
  EXPECT_MAT4_NEAR(Translate(0, 2, 0) * turned, out[1], 1e-5f);
  EXPECT_MAT4_NEAR(Translate(0, 4, 0), out[2], 1e-5f);
  // The end bone's child follows it; the middle joint's other child stays where it was.
  EXPECT_MAT4_NEAR(Translate(1, 4, 0), out[3], 1e-5f);
  EXPECT_MAT4_NEAR(Translate(2, 1, 0), out[4], 1e-5f);
}

TEST_F(AnimIK, ReachableTargetIsReachedWithinTheTolerance) {
  LoadedModel m(ArmBuilder());
  for (const glm::vec3 goal : {glm::vec3(2, 2, 0), glm::vec3(1, 3, 0), glm::vec3(-1, 2, 1.5f),
                               glm::vec3(0.5f, -0.5f, 0)}) {
    const std::vector<glm::mat4> out = Solve(m.get(), goal, 2, 2);
    EXPECT_LE(glm::distance(goal, Position(out[2])), kIKTolerance) << goal.x << " " << goal.y;
    EXPECT_VEC3_NEAR(glm::vec3(0), Position(out[0]), 1e-6f);
    EXPECT_NEAR(2.0f, glm::distance(Position(out[0]), Position(out[1])), 1e-4f);
    EXPECT_NEAR(2.0f, glm::distance(Position(out[1]), Position(out[2])), 1e-4f);
    // Each joint's rotation now points its x axis at the next joint.
    for (int j = 0; j < 2; ++j) {
      const glm::vec3 axis = glm::normalize(glm::vec3(out[j][0]));
      const glm::vec3 toNext = glm::normalize(Position(out[j + 1]) - Position(out[j]));
      EXPECT_VEC3_NEAR(toNext, axis, 1e-4f);
    }
  }
  // An easy case by hand: (2, 2, 0) is reached exactly by bending the middle joint alone.
  const std::vector<glm::mat4> out = Solve(m.get(), glm::vec3(2, 2, 0), 2, 2);
  EXPECT_VEC3_NEAR(glm::vec3(2, 0, 0), Position(out[1]), 1e-5f);
  EXPECT_VEC3_NEAR(glm::vec3(2, 2, 0), Position(out[2]), 1e-5f);
  EXPECT_VEC3_NEAR(glm::vec3(3, 2, 0), Position(out[3]), 1e-5f);
}

// Segments of unequal length, so that no length can stand in for another: a long upper and a
// short lower bone and the reverse, each reach 2 to 4 from the root at (0, 0, 0).
TEST_F(AnimIK, UnequalSegmentsKeepTheirLengths) {
  const struct {
    f32 upper, lower;
  } arms[] = {{3.0f, 1.0f}, {1.0f, 3.0f}};
  const glm::vec3 reachable[] = {glm::vec3(2, 2, 0), glm::vec3(0, 3, 0), glm::vec3(-1, 1.5f, 1),
                                 glm::vec3(3.5f, 0, 1)};
  const glm::vec3 unreachable[] = {glm::vec3(0, 10, 0), glm::vec3(3, 3, 3), glm::vec3(-6, 0, 0)};
  for (const auto& arm : arms) {
    SCOPED_TRACE(testing::Message() << "upper " << arm.upper << " lower " << arm.lower);
    ModelBuilder b = ChainBuilder(3);
    b.bones[1].bindLocal = Translate(arm.upper, 0, 0);
    b.bones[2].bindLocal = Translate(arm.lower, 0, 0);
    LoadedModel m(b);
    for (const glm::vec3 goal : reachable) {
      SCOPED_TRACE(testing::Message() << "reachable " << goal.x << " " << goal.y << " " << goal.z);
      const std::vector<glm::mat4> out = Solve(m.get(), goal, 2, 2);
      EXPECT_VEC3_NEAR(glm::vec3(0), Position(out[0]), 1e-6f);
      EXPECT_NEAR(arm.upper, glm::distance(Position(out[0]), Position(out[1])), 1e-4f);
      EXPECT_NEAR(arm.lower, glm::distance(Position(out[1]), Position(out[2])), 1e-4f);
      EXPECT_LE(glm::distance(goal, Position(out[2])), kIKTolerance);
    }
    for (const glm::vec3 goal : unreachable) {
      SCOPED_TRACE(testing::Message() << "unreachable " << goal.x << " " << goal.y << " " << goal.z);
      const std::vector<glm::mat4> out = Solve(m.get(), goal, 2, 2);
      // Laid out straight toward the goal: each joint at its own length along that line, the
      // end bone short of the goal by its distance less the chain's length.
      const glm::vec3 dir = glm::normalize(goal);
      EXPECT_VEC3_NEAR(arm.upper * dir, Position(out[1]), 1e-5f);
      EXPECT_VEC3_NEAR((arm.upper + arm.lower) * dir, Position(out[2]), 1e-5f);
      EXPECT_NEAR(glm::length(goal) - arm.upper - arm.lower, glm::distance(goal, Position(out[2])),
                  1e-5f);
    }
  }
}

TEST_F(AnimIK, TargetIsCarriedIntoTheOwnersModelSpace) {
  owner_.GetComponent<TransformComponent>()->SetLocalTranslation(glm::vec3(5, 0, 0));
  owner_.GetComponent<TransformComponent>()->SetLocalRotation(
      glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)));
  LoadedModel m(ArmBuilder());
  // World (-5, 0, 0) is model-space (0, 10, 0) for this owner.
  const std::vector<glm::mat4> out = Solve(m.get(), glm::vec3(-5, 0, 0), 2, 2);
  EXPECT_VEC3_NEAR(glm::vec3(0, 4, 0), Position(out[2]), 1e-4f);
}

TEST_F(AnimIK, SkippedOutOfRangeAndRootTargetsChangeNothing) {
  LoadedModel m(ArmBuilder());
  const std::vector<glm::mat4> before = Unsolved(m.get());
  const struct {
    u32 bone, chainLength;
    u16 skip;
  } cases[] = {{2, 2, 1}, {5, 2, 0}, {70000, 2, 0}, {0, 3, 0}};
  for (const auto& k : cases) {
    const std::vector<glm::mat4> out = Solve(m.get(), glm::vec3(0, 10, 0), k.bone, k.chainLength, k.skip);
    EXPECT_EQ(0, std::memcmp(before.data(), out.data(), before.size() * sizeof(glm::mat4))) << k.bone;
  }
}

TEST_F(AnimIK, ChainOfOneBoneOnlyRebuildsTheMatrices) {
  LoadedModel m(ArmBuilder());
  const std::vector<glm::mat4> before = Unsolved(m.get());
  const std::vector<glm::mat4> out = Solve(m.get(), glm::vec3(0, 10, 0), 2, 0);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_MAT4_NEAR(before[i], out[i], 1e-6f);
}

TEST_F(AnimIK, ShearIsLostWhenTheMatricesAreRebuilt) {
  // The axes are made orthonormal x first: the x column keeps its direction and length, the y
  // column keeps only its part at right angles to x.
  const struct {
    int column, row;
    glm::vec3 x, y;  // rebuilt columns, by hand
  } cases[] = {
      {1, 0, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)},       // y = (0.5, 1, 0): shear alone
      {0, 1, glm::vec3(1, 0.5f, 0), glm::vec3(-0.4f, 0.8f, 0)},  // x = (1, 0.5, 0)
  };
  for (const auto& k : cases) {
    ModelBuilder b = ArmBuilder();
    b.bones[0].bindLocal[k.column][k.row] = 0.5f;
    LoadedModel m(b);
    const std::vector<glm::mat4> out = Solve(m.get(), glm::vec3(0, 10, 0), 2, 0);
    EXPECT_NEAR(0.0f, glm::dot(glm::vec3(out[0][0]), glm::vec3(out[0][1])), 1e-5f);
    EXPECT_VEC3_NEAR(k.x, glm::vec3(out[0][0]), 1e-5f);
    EXPECT_VEC3_NEAR(k.y, glm::vec3(out[0][1]), 1e-5f);
    EXPECT_VEC3_NEAR(glm::vec3(0, 0, 1), glm::vec3(out[0][2]), 1e-5f);
  }
}

TEST_F(AnimIK, DegenerateChainsStayFinite) {
  // Target on the end bone (no iteration, every direction unchanged), straight behind the root
  // (anti-parallel directions), and a chain with a zero-length segment.
  LoadedModel arm(ArmBuilder());
  const std::vector<glm::mat4> before = Unsolved(arm.get());
  std::vector<glm::mat4> out = Solve(arm.get(), glm::vec3(4, 0, 0), 2, 2);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_MAT4_NEAR(before[i], out[i], 1e-6f);
  out = Solve(arm.get(), glm::vec3(-10, 0, 0), 2, 2);
  EXPECT_VEC3_NEAR(glm::vec3(-4, 0, 0), Position(out[2]), 1e-5f);

  ModelBuilder b = ArmBuilder();
  b.bones[1].bindLocal = glm::mat4(1.0f);  // joint 1 on joint 0
  LoadedModel folded(b);
  out = Solve(folded.get(), glm::vec3(0, 1.5f, 0), 2, 2);
  EXPECT_LE(glm::distance(glm::vec3(0, 1.5f, 0), Position(out[2])), kIKTolerance);
  out = Solve(folded.get(), glm::vec3(0, 0, 0), 2, 2);
  out = Solve(folded.get(), glm::vec3(0, 9, 0), 2, 2);
  EXPECT_VEC3_NEAR(glm::vec3(0, 2, 0), Position(out[2]), 1e-5f);

  // A collapsed bone (zero scale) as a parent of carried bones.
  b = ArmBuilder();
  b.bones[2].bindLocal = Translate(2, 0, 0) * glm::scale(glm::mat4(1.0f), glm::vec3(0.0f));
  LoadedModel collapsed(b);
  out = Solve(collapsed.get(), glm::vec3(0, 10, 0), 2, 2);
}

TEST_F(AnimIK, OwnerWithACollapsedTransformChangesNothing) {
  owner_.GetComponent<TransformComponent>()->SetLocalScale(glm::vec3(0.0f));
  LoadedModel m(ArmBuilder());
  const std::vector<glm::mat4> before = Unsolved(m.get());
  const std::vector<glm::mat4> out = Solve(m.get(), glm::vec3(0, 10, 0), 2, 2);
  EXPECT_EQ(0, std::memcmp(before.data(), out.data(), before.size() * sizeof(glm::mat4)));
}

using AnimIKDeathTest = AnimIK;

TEST_F(AnimIKDeathTest, TargetWithoutATransformIsAnInvariantViolation) {
  LoadedModel m(ArmBuilder());
  const Entity bare = Entity::Create();
  goalId_ = bare.id;
  AnimationComponent c;
  c.entity = owner_;
  c.model = m.get();
  c.ikTargets.push_back(IKTarget{2, 2, &goalId_, 0});
  std::vector<glm::mat4> out(5);
  EXPECT_DEATH(c.ComputeBoneMatrices(out.data(), 5 * 64), "Assertion failed: true == \\*this");
}

}  // namespace
}  // namespace orvo
