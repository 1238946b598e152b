// The skinning matrix kernels (SSE2 and AVX) against glm's matrices, bit for bit, over random
// skeletons: parents just before a bone, further up, and indices that break the order.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/animation/PoseBatch.h"
#include "support/AnimReference.h"

namespace orvo {
namespace {

// The generator has a fixed seed, so a failing round number can be reproduced. Each round builds 1
// to 80 bones.
TEST(BoneMatrices, KernelsGiveGlmBits) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
  for (int round = 0; round < 200; ++round) {
    const u32 n = 1 + static_cast<u32>(rng() % 80);
    std::vector<ModelBone> bones(n);
    std::vector<Transform> local(n);
    for (u32 i = 0; i < n; ++i) {
      ModelBone& b = bones[i];
      // Out of eight, one gives no parent, four the bone just before, two any earlier bone, and
      // one an index from i to i + 2, which may be the bone itself, a later one or past the end.
      const u32 pick = static_cast<u32>(rng() % 8);
      b.parent = static_cast<u16>(i == 0 || pick == 0 ? kBoneNoParent
                                  : pick < 5          ? i - 1
                                  : pick < 7          ? rng() % i
                                                      : i + rng() % 3);  // out of order
      b.bindLocal = glm::mat4(1.0f);
      b.offset = glm::mat4(1.0f);
      // Only the upper three rows are disturbed, so the bottom row stays 0, 0, 0, 1 and the
      // matrices stay affine.
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) {
          b.bindLocal[c][r] += 0.3f * u(rng);
          b.offset[c][r] += 0.3f * u(rng);
        }
      if (rng() % 4 == 0) continue;  // the identity: the bind matrix stands in
      Transform& t = local[i];
      t.translation = glm::vec3(u(rng), u(rng), u(rng));
      t.rotation = glm::normalize(QuatXYZW(u(rng), u(rng), u(rng), u(rng)));
      t.scale = glm::vec3(1.0f + 0.2f * u(rng));
    }
    ModelHeader header{};
    header.NumBones = n;
    Model model;
    model.header = &header;
    model.bones = bones.data();
    std::vector<glm::mat4> expected(n);
    test::reference::SkinningMatrices(&model, local.data(), expected.data());
    for (bool avx : {false, true}) {
      // The AVX kernels may run only where the processor supports them; elsewhere SSE2 alone is
      // compared.
      if (avx && !PoseBatchUsesAvx()) continue;
      std::vector<glm::mat4> out(n);
      (avx ? avx::ChainBoneMatrices : sse2::ChainBoneMatrices)(local.data(), bones.data(), n,
                                                               out.data());
      (avx ? avx::ApplyBoneOffsets : sse2::ApplyBoneOffsets)(bones.data(), n, out.data());
      // Comparing bytes allows no rounding difference and even tells 0 from -0.
      ASSERT_EQ(0, std::memcmp(expected.data(), out.data(), n * sizeof(glm::mat4)))
          << "round " << round << (avx ? " avx" : " sse2");
    }
  }
}

}  // namespace
}  // namespace orvo
