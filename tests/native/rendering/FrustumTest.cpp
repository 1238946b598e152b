/*
 * Checks the frustum intersection test used for culling against two table-driven lists: spheres
 * against frusta, and cone-like frusta against one fixed 90-degree view. Rows build their frusta
 * through one helper that makes them symmetric, and each table is walked by a loop that compares
 * the result with the row's expected flag. The near misses are paired with near hits, so a test
 * that is too loose or too strict fails a row.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/rendering/Frustum.h"

namespace orvo {
namespace {

glm::quat Around(f32 degrees, const glm::vec3& axis) { return glm::angleAxis(glm::radians(degrees), axis); }
// Unit length, as glm::angleAxis needs for the result to be a pure rotation.
const glm::vec3 kX(1, 0, 0), kY(0, 1, 0);

// A frustum of half-angle slope s on both axes.
Frustum Make(const glm::vec3& origin, const glm::quat& orientation, f32 slope, f32 nearD, f32 farD) {
  Frustum f;
  f.origin = origin;
  f.orientation = orientation;
  // A slope is sideways reach per unit of distance: 1 gives a 90-degree opening, so kView spans
  // -100 to 100 on x and y at its far distance of 100.
  f.rightSlope = f.topSlope = slope;
  f.leftSlope = f.bottomSlope = -slope;
  f.nearDistance = nearD;
  f.farDistance = farD;
  return f;
}

// The view of a 90-degree camera at the origin looking along +Z.
const Frustum kView = Make(glm::vec3(0), glm::quat(1, 0, 0, 0), 1.0f, 0.1f, 100.0f);

struct SphereCase {
  const char* name;
  Frustum frustum;
  glm::vec3 center;
  f32 radius;
  bool expected;
};

TEST(FrustumTest, AgainstSpheres) {
  // The far corner of kView is (100, 100, 100), sqrt(3) or about 1.732 from (101, 101, 101), so
  // radius 1.8 just reaches it.
  const SphereCase cases[] = {
      {"in the middle", kView, {0, 0, 10}, 1.0f, true},
      {"enclosing the whole frustum", kView, {0, 0, 50}, 200.0f, true},
      {"behind the camera", kView, {0, 0, -5}, 1.0f, false},
      {"behind, reaching past the near plane", kView, {0, 0, -0.5f}, 1.0f, true},
      {"beyond the far plane", kView, {0, 0, 102}, 1.0f, false},
      {"overlapping the far plane", kView, {0, 0, 100.5f}, 1.0f, true},
      // The right plane x = z lies sqrt(2) from (12, 0, 10).
      {"touching the right side", kView, {12, 0, 10}, 1.5f, true},
      {"just off the right side", kView, {12, 0, 10}, 1.3f, false},
      // Outside the right and top planes: only the edge along (1, 1, 1) is near, 0.816 away.
      {"touching the top-right edge", kView, {11, 11, 10}, 0.9f, true},
      {"just off the top-right edge", kView, {11, 11, 10}, 0.7f, false},
      {"near a far corner", kView, {101, 101, 101}, 1.8f, true},
      {"turned camera sees behind", Make(glm::vec3(0), Around(180, kY), 1.0f, 0.1f, 100.0f), {0, 0, -10}, 1.0f, true},
      {"turned camera misses ahead", Make(glm::vec3(0), Around(180, kY), 1.0f, 0.1f, 100.0f), {0, 0, 10}, 1.0f, false},
      {"moved camera", Make(glm::vec3(0, 0, 50), glm::quat(1, 0, 0, 0), 1.0f, 0.1f, 100.0f), {0, 0, 10}, 1.0f, false},
      {"apex frustum (near 0)", Make(glm::vec3(0), glm::quat(1, 0, 0, 0), 1.0f, 0.0f, 10.0f), {0, 0, -0.5f}, 1.0f, true},
  };
  for (const SphereCase& c : cases) {
    EXPECT_EQ(c.expected, c.frustum.Intersects(c.center, c.radius)) << c.name;
  }
}

struct FrustumCase {
  const char* name;
  Frustum light;
  bool expected;
};

TEST(FrustumTest, AgainstFrusta) {
  // The quaternion constructor takes w first, so ahead is no rotation; right turns +Z to +X.
  const glm::quat ahead(1, 0, 0, 0), back = Around(180, kY), right = Around(90, kY);
  // The side cone starts at x = 50, z = 10. After d units it is at x = 50 + d but reaches only z =
  // 10 + 0.5d, so it never meets the view's side x = z.
  const FrustumCase cases[] = {
      {"a cone inside the view", Make({0, 0, 10}, ahead, 0.5f, 0.0f, 5.0f), true},
      {"a cone behind the camera pointing away", Make({0, 0, -5}, back, 0.5f, 0.0f, 5.0f), false},
      {"a cone pointing away with its apex inside", Make({0, 0, 10}, right, 0.5f, 0.0f, 50.0f), true},
      {"a cone pointing back past the camera", Make({0, 0, 10}, back, 0.5f, 0.0f, 50.0f), true},
      {"a cone off to the side pointing away", Make({50, 0, 10}, right, 0.5f, 0.0f, 50.0f), false},
      {"a cone beyond the far plane", Make({0, 0, 120}, ahead, 0.5f, 0.0f, 10.0f), false},
      {"a cone reaching into the view from behind", Make({0, 0, -5}, ahead, 0.5f, 0.0f, 20.0f), true},
      {"a cone around the camera", Make({0, 0, -50}, ahead, 1.0f, 0.0f, 1000.0f), true},
      {"a 90-degree cone above, pointing up", Make({0, 30, 10}, Around(-90, kX), 1.0f, 0.0f, 20.0f), false},
      {"a 90-degree cone above, pointing down", Make({0, 30, 10}, Around(90, kX), 1.0f, 0.0f, 20.0f), true},
  };
  for (const FrustumCase& c : cases) {
    // The row name is printed on failure, and EXPECT lets the remaining rows run.
    EXPECT_EQ(c.expected, kView.Intersects(c.light)) << c.name;
  }
}

}  // namespace
}  // namespace orvo
