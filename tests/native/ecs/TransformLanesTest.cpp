// The SSE composition against the scalar one, bit for bit, over values of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/ecs/TransformLanes.h"
#include "support/HierarchyReference.h"

namespace orvo::test {
namespace {

// Ordinary values, signed zeros, subnormals, huge and tiny magnitudes, exact halves: the cases
// where a changed order or a fused operation would round differently.
f32 AnyFloat(std::mt19937& rng) {
  static const f32 kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-30f, -3e-39f, 1e30f, -7e25f,
                                 std::numeric_limits<f32>::denorm_min(), 16777216.0f, 0.1f};
  std::uniform_real_distribution<f32> u(-3.0f, 3.0f);
  const u32 pick = rng() % 16;
  return pick < 12 ? kSpecial[pick] * (pick < 4 ? 1.0f : u(rng)) : u(rng);
}

Transform AnyTransform(std::mt19937& rng) {
  Transform t;
  f32* f = reinterpret_cast<f32*>(&t);
  for (int i = 0; i < 10; ++i) f[i] = AnyFloat(rng);
  return t;
}

TEST(TransformLanes, ComposeMatchesTheScalarFormBitForBit) {
  std::mt19937 rng(5);
  for (int i = 0; i < 200000; ++i) {
    const Transform local = AnyTransform(rng), parent = AnyTransform(rng);
    const Transform want = reference::Compose(local, parent);
    Transform got;
    StoreTransform(Compose(LoadTransform(local), LoadTransform(parent)), got);
    ASSERT_EQ(0, std::memcmp(&want, &got, sizeof(Transform))) << "case " << i;
    const Transform viaOperator = local * parent;
    ASSERT_EQ(0, std::memcmp(&want, &viaOperator, sizeof(Transform))) << "case " << i;
  }
}

// Loads and stores stay inside the ten floats: the neighbours keep their bits.
TEST(TransformLanes, LoadAndStoreTouchOnlyTheTransform) {
  struct Guarded {
    f32 before[4];
    Transform t;
    f32 after[4];
  };
  Guarded g;
  for (f32& f : g.before) f = -9.0f;
  for (f32& f : g.after) f = -9.0f;
  std::mt19937 rng(6);
  const Transform source = AnyTransform(rng);
  StoreTransform(LoadTransform(source), g.t);
  EXPECT_EQ(0, std::memcmp(&source, &g.t, sizeof(Transform)));
  for (f32 f : g.before) EXPECT_EQ(-9.0f, f);
  for (f32 f : g.after) EXPECT_EQ(-9.0f, f);
  // Under AddressSanitizer a read past the end of a lone heap transform would stop here.
  Transform* lone = new Transform(source);
  StoreTransform(LoadTransform(*lone), *lone);
  EXPECT_EQ(0, std::memcmp(&source, lone, sizeof(Transform)));
  delete lone;
}

}  // namespace
}  // namespace orvo::test
