/*
 * Checks the arithmetic of Transform on plain values, then the propagation of world transforms
 * through parent and child records in the pool. The expected numbers are mostly worked by hand or
 * rebuilt from glm matrices, with a small tolerance where rounding enters and exact equality where
 * it must not. In a product the child stands on the left and the parent on the right. The
 * hierarchy tests go through handles, and the setters and SetParent are expected to leave world
 * transforms up to date with no further call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include <glm/gtc/matrix_transform.hpp>

#include "support/EcsFixture.h"

namespace orvo::test {
namespace {

// Sine and cosine of 45 degrees, the half angle a quaternion stores for a 90-degree turn.
constexpr f32 kHalfSqrt2 = 0.70710678f;
constexpr f32 kEps = 1e-5f;

glm::quat AboutY90() { return QuatXYZW(0.0f, kHalfSqrt2, 0.0f, kHalfSqrt2); }
// Turns +X to +Y and +Y to -X.
glm::quat AboutZ90() { return QuatXYZW(0.0f, 0.0f, kHalfSqrt2, kHalfSqrt2); }

// Stores the rotation as given, without normalising; the non-unit tests depend on that.
Transform Make(const glm::quat& r, const glm::vec3& t, const glm::vec3& s) {
  Transform x;
  x.rotation = r;
  x.translation = t;
  x.scale = s;
  return x;
}

void ExpectNear(const glm::vec3& want, const glm::vec3& got, f32 eps = kEps) {
  EXPECT_NEAR(want.x, got.x, eps);
  EXPECT_NEAR(want.y, got.y, eps);
  EXPECT_NEAR(want.z, got.z, eps);
}

void ExpectNear(const glm::quat& want, const glm::quat& got, f32 eps = kEps) {
  EXPECT_NEAR(want.x, got.x, eps);
  EXPECT_NEAR(want.y, got.y, eps);
  EXPECT_NEAR(want.z, got.z, eps);
  EXPECT_NEAR(want.w, got.w, eps);
}

void ExpectNear(const glm::mat4& want, const glm::mat4& got, f32 eps = kEps) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(want[c][r], got[c][r], eps) << "column " << c << " row " << r;
  }
}

// Exact comparison, for results that must involve no rounding at all.
void ExpectEq(const Transform& want, const Transform& got) {
  EXPECT_EQ(want.rotation, got.rotation);
  EXPECT_EQ(want.translation, got.translation);
  EXPECT_EQ(want.scale, got.scale);
}

TEST(TransformTest, StorageIsRotationXyzwThenTranslationThenScale) {
  const Transform t = Make(QuatXYZW(1, 2, 3, 4), {5, 6, 7}, {8, 9, 10});
  const f32* f = reinterpret_cast<const f32*>(&t);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(static_cast<f32>(i + 1), f[i]);
  const Transform identity;
  EXPECT_EQ(1.0f, identity.rotation.w);
  EXPECT_EQ(0.0f, identity.rotation.x);
  EXPECT_EQ(glm::vec3(0.0f), identity.translation);
  EXPECT_EQ(glm::vec3(1.0f), identity.scale);
}

TEST(TransformTest, IdentityComposesExactly) {
  // This rotation has squared length 0.95, so a product that normalised its result would fail the
  // exact comparison.
  const Transform a = Make(QuatXYZW(0.1f, 0.2f, 0.3f, 0.9f), {1, -2, 3}, {2, 3, 4});
  ExpectEq(a, a * Transform());
  ExpectEq(a, Transform() * a);
}

// Child a under parent b, worked by hand: rotation qb (x) qa, scale sa * sb,
// translation qb (x) (sb * ta) + tb.
TEST(TransformTest, CompositionMatchesHandComputedValues) {
  const Transform a = Make(AboutY90(), {1, 2, 3}, {2, 1, 1});
  const Transform b = Make(AboutZ90(), {10, 0, 0}, {2, 2, 2});
  const Transform w = a * b;
  // The parent's turn multiplies from the left; the opposite order would give +0.5 in x.
  ExpectNear(QuatXYZW(-0.5f, 0.5f, 0.5f, 0.5f), w.rotation);
  ExpectNear({4, 2, 2}, w.scale);
  ExpectNear({6, 2, 6}, w.translation);  // rotZ90(2, 4, 6) = (-4, 2, 6), plus (10, 0, 0)

  // With a uniform parent scale the composition is the matrix product, parent on the left.
  ExpectNear(b.ToMatrix() * a.ToMatrix(), w.ToMatrix());
}

TEST(TransformTest, MakeRelativeUndoesComposition) {
  const Transform b = Make(AboutZ90(), {10, 0, 0}, {2, 2, 2});
  Transform w = Make(QuatXYZW(-0.5f, 0.5f, 0.5f, 0.5f), {6, 2, 6}, {4, 2, 2});
  // Undoes the steps in reverse: (6, 2, 6) - (10, 0, 0) = (-4, 2, 6), turned back by 90 degrees
  // about Z gives (2, 4, 6), and dividing by the parent scale 2 gives (1, 2, 3).
  w.MakeRelative(b);
  ExpectNear(AboutY90(), w.rotation);
  ExpectNear({1, 2, 3}, w.translation);
  ExpectNear({2, 1, 1}, w.scale);

  const Transform a = Make(glm::normalize(QuatXYZW(0.3f, -0.2f, 0.5f, 0.7f)), {-3, 4, 0.5f},
                           {0.5f, 2, 3});
  const Transform p = Make(glm::normalize(QuatXYZW(-0.6f, 0.1f, 0.2f, 0.4f)), {7, -1, 2},
                           {3, 0.25f, 2});
  // The round trip holds even though p's scale is non-uniform, because scales combine per
  // component. The matrix product of the previous test would not match here.
  Transform back = a * p;
  back.MakeRelative(p);
  ExpectNear(a.rotation, back.rotation);
  ExpectNear(a.translation, back.translation, 1e-4f);
  ExpectNear(a.scale, back.scale);
}

TEST(TransformTest, ToMatrixScalesTheRotationBlockByTheSquaredLength) {
  const Transform t = Make(QuatXYZW(0, 0, 0, 2), {1, 2, 3}, {1, 1, 1});
  const glm::mat4 m = t.ToMatrix();
  // Squared length is 4, and the diagonal is built from w*w and its like, so it becomes 4. The
  // translation column and the corner element stay unscaled.
  EXPECT_EQ(4.0f, m[0][0]);
  EXPECT_EQ(4.0f, m[1][1]);
  EXPECT_EQ(4.0f, m[2][2]);
  EXPECT_EQ(1.0f, m[3][3]);
  EXPECT_EQ(glm::vec4(1, 2, 3, 1), m[3]);
  // glm's own conversion assumes unit length and would give a diagonal of 1.
  EXPECT_EQ(1.0f, glm::mat4_cast(t.rotation)[0][0]);
}

// Scene rotations are stored as they stand. For a quaternion of squared length L2 the matrix's
// rotation block is L2 times the rotation of the normalised quaternion (glm's mat4_cast differs);
// point and vector transforms apply the formula to q without normalising it; the relative
// inverse divides the conjugate by L2.
TEST(TransformTest, NonUnitRotationsFollowTheirFormulas) {
  // Squared lengths 8, 3.51 and 0.3, so both longer and shorter quaternions than unit are covered.
  const glm::quat rotations[] = {QuatXYZW(0, 0, 2, 2), QuatXYZW(0.3f, -0.6f, 0.9f, 1.5f),
                                 QuatXYZW(0.1f, 0.2f, 0.3f, 0.4f)};
  for (const glm::quat& q : rotations) {
    SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
    const Transform t = Make(q, {1, 2, 3}, {2, 3, 4});
    const f32 l2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    glm::mat4 rotation = glm::mat4_cast(glm::normalize(q));
    for (int col = 0; col < 3; ++col) rotation[col] *= l2;
    const glm::mat4 expect = glm::translate(glm::mat4(1.0f), t.translation) * rotation *
                             glm::scale(glm::mat4(1.0f), t.scale);
    const glm::mat4 m = t.ToMatrix();
    ExpectNear(expect, m, 1e-4f);
    EXPECT_EQ(glm::vec4(1, 2, 3, 1), m[3]);
    // The factor 2 is t's x scale, which m[0][0] contains and glm's cast does not. For (0, 0, 2,
    // 2) the two sides are -14 and 0.
    EXPECT_GT(std::fabs(glm::mat4_cast(q)[0][0] * 2.0f - m[0][0]), 1e-3f);
  }

  // (0, 0, 2, 2) is a 90-degree turn about Z stored at length 2 sqrt 2: nothing normalises it.
  const Transform z = Make(QuatXYZW(0, 0, 2, 2), {}, {1, 1, 1});
  // The formula v + 2(w(u x v) + u x (u x v)) with u = (0, 0, 2) and w = 2 gives 1 - 8 = -7 and 8;
  // a unit quaternion would give (0, 1, 0).
  ExpectNear({-7, 8, 0}, z.TransformVector({1, 0, 0}));
  Transform c = Make(QuatXYZW(0, 0, 0, 1), {1, 0, 0}, {1, 1, 1});
  c.MakeRelative(z);
  // The conjugate (0, 0, -2, 2) divided by the squared length 8. Applying it to (1, 0, 0) with the
  // same formula gives 1 - 0.125 and -0.125.
  ExpectNear(QuatXYZW(0, 0, -0.25f, 0.25f), c.rotation);
  ExpectNear({0.875f, -0.125f, 0}, c.translation);
}

TEST(TransformTest, ToMatrixOfAUnitRotationIsTranslateRotateScale) {
  const Transform t = Make(glm::normalize(QuatXYZW(0.2f, -0.4f, 0.1f, 0.8f)), {1, -2, 3},
                           {2, 0.5f, -1});
  const glm::mat4 expect = glm::translate(glm::mat4(1.0f), t.translation) *
                           glm::mat4_cast(t.rotation) * glm::scale(glm::mat4(1.0f), t.scale);
  ExpectNear(expect, t.ToMatrix());
}

TEST(TransformTest, VectorsIgnoreTheTranslationPointsDoNot) {
  const Transform t = Make(AboutZ90(), {5, 6, 7}, {2, 3, 4});
  // Scale acts before rotation: (1, 0, 0) becomes (2, 0, 0), then (0, 2, 0). The other order would
  // pick up the y scale and give 3.
  ExpectNear({0, 2, 0}, t.TransformVector({1, 0, 0}));
  ExpectNear({-3, 0, 0}, t.TransformVector({0, 1, 0}));
  ExpectNear({5, 8, 7}, t.TransformPoint({1, 0, 0}));
  EXPECT_EQ(t.translation, t.TransformPoint({0, 0, 0}));
}

TEST(TransformTest, ScaleWeightsTheWholeTransform) {
  const glm::quat q = QuatXYZW(0, 0, 0.6f, 0.8f);
  Transform t = Make(QuatXYZW(0, 0, 1.2f, 1.6f), {1, 2, 3}, {4, 5, 6});
  // The rotation is weighted and brought back to unit length. A zero weight leaves no direction to
  // normalise, so the identity is expected rather than NaN.
  t.Scale(0.0f);
  EXPECT_EQ(glm::vec3(0.0f), t.translation);
  EXPECT_EQ(glm::vec3(0.0f), t.scale);
  ExpectEq(Make(QuatXYZW(0, 0, 0, 1), {}, {}), t);

  t = Make(QuatXYZW(0, 0, 1.2f, 1.6f), {1, 2, 3}, {4, 5, 6});
  t.Scale(-1.0f);
  EXPECT_EQ(glm::vec3(-1, -2, -3), t.translation);
  EXPECT_EQ(glm::vec3(-4, -5, -6), t.scale);
  // The stored length is 2, so (1.2, 1.6) comes back as (0.6, 0.8), and the negative weight
  // survives as the sign.
  ExpectNear(-q, t.rotation);

  t = Make(QuatXYZW(0, 0, 1.2f, 1.6f), {1, 2, 3}, {4, 5, 6});
  t.Scale(0.5f);
  ExpectNear(q, t.rotation);
  EXPECT_EQ(glm::vec3(2, 2.5f, 3), t.scale);
}

TEST(TransformTest, LerpInterpolatesTowardTheOther) {
  const Transform from = Make(QuatXYZW(0, 0, 0, 1), {1, 2, 3}, {1, 1, 1});
  // A 90-degree turn about Y with all signs negated: the same orientation, but its dot product
  // with from is negative, so Lerp has to flip it.
  const Transform to = Make(QuatXYZW(0, -kHalfSqrt2, 0, -kHalfSqrt2), {3, 2, -1}, {3, 1, 2});
  Transform t = from;
  t.Lerp(to, 0.0f);
  EXPECT_EQ(from.translation, t.translation);
  EXPECT_EQ(from.scale, t.scale);

  t = from;
  t.Lerp(to, 1.0f);
  ExpectNear(-to.rotation, t.rotation);  // the same orientation, the short way round
  ExpectNear(to.translation, t.translation);

  t = from;
  t.Lerp(to, 0.5f);
  ExpectNear({2, 2, 1}, t.translation);
  ExpectNear({2, 1, 1.5f}, t.scale);
  // Halfway along a 90-degree turn is 45 degrees, stored as the half angle 22.5. Normalised linear
  // and spherical interpolation agree at this midpoint, so the check does not tell them apart.
  const f32 s = std::sin(glm::radians(22.5f));
  const f32 c = std::cos(glm::radians(22.5f));
  ExpectNear(QuatXYZW(0, s, 0, c), t.rotation);
}

TEST(TransformTest, AddWeightedAccumulates) {
  Transform t = Make(QuatXYZW(0, 0, 0, -1), {1, 1, 1}, {1, 1, 1});
  t.AddWeighted(Make(AboutY90(), {5, 5, 5}, {2, 2, 2}), 0.0f);
  EXPECT_EQ(glm::vec3(1, 1, 1), t.translation);
  EXPECT_EQ(glm::vec3(1, 1, 1), t.scale);
  ExpectNear(QuatXYZW(0, 0, 0, 1), t.rotation);  // the sign rule flips a negative w

  Transform u;
  u.translation = {1, 0, 0};
  u.scale = {0, 0, 0};
  u.AddWeighted(Make(AboutY90(), {2, 4, 6}, {1, 2, 3}), 0.5f);
  ExpectNear({2, 2, 3}, u.translation);
  ExpectNear({0.5f, 1, 1.5f}, u.scale);
  // Half the weight contributes half the turn, 45 degrees, on top of the identity. Summing
  // identity + 0.5 * rotation and normalising would give a half angle of about 14.6 degrees
  // instead.
  const f32 s = std::sin(glm::radians(22.5f));
  const f32 c = std::cos(glm::radians(22.5f));
  ExpectNear(QuatXYZW(0, s, 0, c), u.rotation);
}

// Transform hierarchy -------------------------------------------------------------------------

class HierarchyTest : public EcsTest {
 protected:
  // Creates a new entity with a root transform. Inside these tests this member hides the free Make
  // that builds a plain Transform.
  TransformHandle Make(const glm::vec3& translation = glm::vec3(0.0f)) {
    const Entity e = Entity::Create();
    TransformHandle h = e.AddComponent<TransformComponent>();
    h->SetLocalTranslation(translation);
    return h;
  }
};

TEST_F(HierarchyTest, RootWorldFollowsLocal) {
  TransformHandle r = Make({1, 2, 3});
  ExpectEq(r->localTransform, r->worldTransform);
  r->SetLocalRotation(QuatXYZW(0, 0, 0, 2));  // not unit: accepted, no upper bound
  r->SetLocalScale({2, 3, 4});
  ExpectEq(r->localTransform, r->worldTransform);
  EXPECT_EQ(2.0f, r->worldTransform.rotation.w);
}

TEST_F(HierarchyTest, ChildUnderTranslatedAndScaledParent) {
  TransformHandle parent = Make({10, 0, 0});
  parent->SetLocalScale({2, 2, 2});
  TransformHandle child = Make({1, 0, 0});
  child->SetLocalScale({1, 3, 0.5f});
  child->SetParent(parent);
  // 10 + 2 * 1 = 12: the parent's scale stretches the child's offset as well as its size.
  ExpectNear({12, 0, 0}, child->worldTransform.translation);
  ExpectNear({2, 6, 1}, child->worldTransform.scale);
}

TEST_F(HierarchyTest, DescendantsFollowAMovedRotatedScaledParent) {
  TransformHandle parent = Make();
  TransformHandle child = Make({1, 0, 0});
  TransformHandle grandchild = Make({0, 0, 1});
  child->SetParent(parent);
  grandchild->SetParent(child);

  parent->SetLocalTranslation({5, 0, 0});
  ExpectNear({6, 0, 1}, grandchild->worldTransform.translation);
  parent->SetLocalRotation(AboutY90());
  parent->SetLocalScale({2, 2, 2});
  // rotY90 maps +X to -Z and +Z to +X.
  ExpectNear({5, 0, -2}, child->worldTransform.translation);
  // The local offset (0, 0, 1) is doubled and turned to (2, 0, 0), then added to the child's world
  // position (5, 0, -2).
  ExpectNear({7, 0, -2}, grandchild->worldTransform.translation);
  ExpectNear(AboutY90(), grandchild->worldTransform.rotation);
  ExpectNear({2, 2, 2}, grandchild->worldTransform.scale);
  // Same as composing by hand.
  const Transform w = grandchild->localTransform * (child->localTransform * parent->localTransform);
  ExpectNear(w.translation, grandchild->worldTransform.translation);
}

TEST_F(HierarchyTest, ReparentingMovesTheEntryAndAnInvalidParentMakesARoot) {
  TransformHandle p = Make({1, 0, 0});
  TransformHandle q = Make({0, 5, 0});
  TransformHandle a = Make({0, 0, 1});
  TransformHandle b = Make();
  a->SetParent(p);
  b->SetParent(p);
  ASSERT_EQ(2u, p->children.size());
  EXPECT_EQ(a.entity, p->children[0].entity);
  EXPECT_EQ(b.entity, p->children[1].entity);

  a->SetParent(q);
  ASSERT_EQ(1u, p->children.size());
  EXPECT_EQ(b.entity, p->children[0].entity);
  ASSERT_EQ(1u, q->children.size());
  ExpectNear({0, 5, 1}, a->worldTransform.translation);

  // A default handle carries entity 0, which is p's own id here, yet b becomes a root: the
  // handle's validity decides, not its entity number.
  b->SetParent(TransformHandle());
  EXPECT_TRUE(p->children.empty());
  EXPECT_FALSE(b->parent);
  ExpectEq(b->localTransform, b->worldTransform);

  // The same parent twice: a second entry, as the loader never does.
  a->SetParent(q);
  EXPECT_EQ(2u, q->children.size());
}

TEST_F(HierarchyTest, LinksSurviveRecordsMovingInThePool) {
  TransformHandle unrelated = Make();
  TransformHandle parent = Make();
  TransformHandle child = Make({1, 0, 0});
  child->SetParent(parent);
  // The records sit at positions 0, 1 and 2, so destroying the first moves the child from 2 to 0.
  // The links hold because a handle looks its position up through the entity's index entry.
  const u32 before = *child.indexPtr;
  Component<TransformComponent>::Destroy(unrelated.entity);  // moves the child into its place
  ASSERT_NE(before, *child.indexPtr);
  Component<TransformComponent>::CollectDestroyed();
  parent->SetLocalTranslation({0, 3, 0});
  ExpectNear({1, 3, 0}, child->worldTransform.translation);
}

TEST_F(HierarchyTest, ACollectedParentLeavesARoot) {
  TransformHandle parent = Make({4, 0, 0});
  TransformHandle child = Make({1, 0, 0});
  child->SetParent(parent);
  Component<TransformComponent>::Destroy(parent.entity);
  Component<TransformComponent>::CollectDestroyed();
  // Under its parent the child stood at (5, 0, 0); with the parent handle no longer valid, its
  // local transform alone counts.
  child->UpdateTransform();
  ExpectNear({1, 0, 0}, child->worldTransform.translation);
}

using HierarchyDeathTest = HierarchyTest;

TEST_F(HierarchyDeathTest, RotationsMustNotBeShort) {
  TransformHandle t = Make();
  EXPECT_DEATH(t->SetLocalRotation(QuatXYZW(0, 0, 0, 0.5f)),
               "Assertion failed: math::length\\(q\\) > 0.9995f");
}

TEST_F(HierarchyDeathTest, CyclesAreRefused) {
  TransformHandle a = Make();
  TransformHandle b = Make();
  TransformHandle c = Make();
  b->SetParent(a);
  c->SetParent(b);
  // EXPECT_DEATH runs the statement in a child process, so both checks start from the same chain.
  // The second needs a search through more than one level, as c is a grandchild of a.
  EXPECT_DEATH(a->SetParent(a), "parented under itself or a descendant");
  EXPECT_DEATH(a->SetParent(c), "parented under itself or a descendant");
}

// Unlike a collected parent, a collected child leaves its entry in the parent's list, and the next
// update asserts on that handle. Giving the child an invalid parent beforehand removes the entry.
TEST_F(HierarchyDeathTest, AChildCollectedAloneFailsTheHandleTest) {
  TransformHandle parent = Make();
  TransformHandle child = Make();
  child->SetParent(parent);
  parent->UpdateTransform();  // a walk recorded and replayed: the collection must drop it
  parent->UpdateTransform();
  Component<TransformComponent>::Destroy(child.entity);
  Component<TransformComponent>::CollectDestroyed();
  EXPECT_DEATH(parent->UpdateTransform(), "true == \\*this");
}

}  // namespace
}  // namespace orvo::test
