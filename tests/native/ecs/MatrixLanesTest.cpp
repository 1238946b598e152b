// The register matrices against glm and the written formula of a transform's matrix, to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/ecs/MatrixLanes.h"

namespace orvo {
namespace {

bool SameBits(const glm::mat4& a, const glm::mat4& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

glm::mat4 Lanes(const Mat4Lanes& m) {
  glm::mat4 r;
  StoreMat4(r, m);
  return r;
}

// translation * rotation * scale as a scalar formula, each entry in its written order.
glm::mat4 MatrixFormula(const Transform& t) {
  const f32 x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
  const f32 sx = t.scale.x, sy = t.scale.y, sz = t.scale.z;
  glm::mat4 m(1.0f);
  m[0] = glm::vec4((w * w + x * x - y * y - z * z) * sx, (2 * x * y + 2 * w * z) * sx,
                   (2 * x * z - 2 * w * y) * sx, 0.0f);
  m[1] = glm::vec4((2 * x * y - 2 * w * z) * sy, (w * w - x * x + y * y - z * z) * sy,
                   (2 * y * z + 2 * w * x) * sy, 0.0f);
  m[2] = glm::vec4((2 * x * z + 2 * w * y) * sz, (2 * y * z - 2 * w * x) * sz,
                   (w * w - x * x - y * y + z * z) * sz, 0.0f);
  m[3] = glm::vec4(t.translation, 1.0f);
  return m;
}

class Random {
 public:
  explicit Random(u32 seed) : rng_(seed) {}
  // Mostly ordinary values, now and then a zero of either sign, a tiny or a large one.
  f32 Value() {
    switch (rng_() % 10) {
      case 0:
        return 0.0f;
      case 1:
        return -0.0f;
      case 2:
        return std::uniform_real_distribution<f32>(-1e-20f, 1e-20f)(rng_);
      case 3:
        return std::uniform_real_distribution<f32>(-1e6f, 1e6f)(rng_);
      default:
        return std::uniform_real_distribution<f32>(-2.0f, 2.0f)(rng_);
    }
  }
  glm::mat4 Matrix() {
    glm::mat4 m;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) m[c][r] = Value();
    return m;
  }

 private:
  std::mt19937 rng_;
};

TEST(MatrixLanes, TransformMatrixIsTheFormulaToTheBit) {
  Random rnd(21);
  for (int i = 0; i < 20000; ++i) {
    Transform t;
    t.rotation = QuatXYZW(rnd.Value(), rnd.Value(), rnd.Value(), rnd.Value());
    t.translation = glm::vec3(rnd.Value(), rnd.Value(), rnd.Value());
    t.scale = glm::vec3(rnd.Value(), rnd.Value(), rnd.Value());
    const glm::mat4 expected = MatrixFormula(t);
    ASSERT_TRUE(SameBits(expected, Lanes(TransformMatrix(t)))) << i;
    ASSERT_TRUE(SameBits(expected, t.ToMatrix())) << i;
  }
  // An infinite or NaN scale leaves the fourth row 0 0 0 1.
  Transform t;
  t.scale = glm::vec3(INFINITY, std::nanf(""), -INFINITY);
  const glm::mat4 m = t.ToMatrix();
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(m[c][3] == 0.0f && !std::signbit(m[c][3])) << c;
  EXPECT_EQ(1.0f, m[3][3]);
}

TEST(MatrixLanes, ProductAndTransposeAreGlmsToTheBit) {
  Random rnd(8);
  for (int i = 0; i < 20000; ++i) {
    const glm::mat4 a = rnd.Matrix(), b = rnd.Matrix();
    ASSERT_TRUE(SameBits(a * b, Lanes(Mul(LoadMat4(a), LoadMat4(b))))) << i;
    ASSERT_TRUE(SameBits(glm::transpose(a), Lanes(Transposed(LoadMat4(a))))) << i;
  }
}

TEST(MatrixLanes, IdentityTestComparesLikeGlm) {
  const glm::mat4 identity(1.0f);
  EXPECT_TRUE(IsIdentity(LoadMat4(identity)));
  glm::mat4 negativeZeros = identity;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (c != r) negativeZeros[c][r] = -0.0f;
  EXPECT_TRUE(IsIdentity(LoadMat4(negativeZeros)));
  // Any one entry off, by a little or by NaN, in any place.
  for (f32 off : {1e-7f, -1.0f, std::nanf("")})
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) {
        glm::mat4 m = identity;
        m[c][r] = c == r ? 1.0f + off : off;
        ASSERT_EQ(m == identity, IsIdentity(LoadMat4(m))) << c << " " << r << " " << off;
        ASSERT_FALSE(IsIdentity(LoadMat4(m))) << c << " " << r << " " << off;
      }
}

}  // namespace
}  // namespace orvo
