// The pose kernel's two forms (SSE2 and AVX) against each other, bit for bit, and against the
// state's own samplers and BlendBone one bone at a time, over random windows of every shape.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/animation/PoseBatch.h"

namespace orvo {
namespace {

// RandomCase cuts its batch from these bones, so the count must be at least kPoseBatch; with
// fewer, the resize would pad the batch with repeated zeros and its bones would no longer be
// distinct.
constexpr u32 kBones = 40;

// Bones, windows and pose are indexed by bone number. The windows hold positions in keys rather
// than pointers, so keys can grow and reallocate while a case is built, and a copied Case stays
// valid.
struct Case {
  std::vector<AnimationKey> keys;
  std::vector<ModelBone> bones = std::vector<ModelBone>(kBones);
  std::vector<BoneWindow> windows = std::vector<BoneWindow>(kBones);
  std::vector<Transform> pose = std::vector<Transform>(kBones);
  std::vector<u32> batch;
  f32 time = 0.0f;
  f32 weight = 0.0f;
  AnimationBlendMode mode = kBlendOverride;
};

Case RandomCase(std::mt19937& rng) {
  std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
  auto pick = [&](u32 n) { return static_cast<u32>(rng() % n); };
  Case c;
  // Frames 0, 2, 4, ...: times land on keys, between them, before and after them.
  c.time = pick(3) == 0 ? static_cast<f32>(pick(12)) : 12.0f * (u(rng) + 1.0f) - 1.0f;
  // The exact weights 0, 1 and 0.5 come up as often as the random one, which lies in [0, 1).
  const f32 weights[] = {0.0f, 1.0f, 0.5f, u(rng) * 0.5f + 0.5f};
  c.weight = weights[pick(4)];
  c.mode = static_cast<AnimationBlendMode>(pick(3));
  for (u32 b = 0; b < kBones; ++b) {
    ModelBone& bone = c.bones[b];
    bone.restTranslation = glm::vec3(u(rng), u(rng), u(rng));
    bone.restScale = glm::vec3(1.0f + 0.5f * u(rng));
    // A last component of 1 keeps the length at 1 or more before normalising, so the division
    // cannot hit zero.
    bone.restRotation = glm::normalize(QuatXYZW(u(rng), u(rng), u(rng), 1.0f));
    for (u32 ch = 0; ch < 3; ++ch) {
      // Filled slots are a suffix; their frames rise (rarely twice the same frame).
      u64* slots = c.windows[b].keys[ch];
      // From 0 to 4 keys: with filled = 2, slots 0 and 1 stay empty and slots 2 and 3 get keys.
      // With 0 the channel falls back to the rest pose.
      const u32 filled = pick(5);
      u16 frame = static_cast<u16>(2 * pick(3));
      for (u32 s = 0; s < 4; ++s) {
        if (s < 4 - filled) {
          slots[s] = kEmptyKeySlot;
          continue;
        }
        AnimationKey k{};
        // With components within 0.5 the squares sum to at most 0.75, which leaves a unit
        // quaternion at least 0.25 for w squared.
        const f32 r = ch == kChannelRotation ? 0.5f : 2.0f;  // rotation keys keep x^2+y^2+z^2 < 1
        k.value[0] = r * u(rng);
        k.value[1] = r * u(rng);
        k.value[2] = r * u(rng);
        k.frame = frame;
        k.boneChannel = AnimationKey::PackBoneChannel(b, ch);
        // The step is 0 in one case of eight, otherwise 2 or 4, so frames reach at most 4 + 3 * 4
        // = 16. Random times run from -1 to almost 23 and so also fall past the last key.
        frame = static_cast<u16>(frame + (pick(8) == 0 ? 0 : 2 + 2 * pick(2)));
        // The index is taken before the push, so it names the key about to be appended.
        slots[s] = c.keys.size();
        c.keys.push_back(k);
      }
    }
    Transform& t = c.pose[b];
    t.translation = glm::vec3(u(rng), u(rng), u(rng));
    t.scale = glm::vec3(1.0f + 0.5f * u(rng));
    t.rotation = glm::normalize(QuatXYZW(u(rng), u(rng), u(rng), u(rng)));
  }
  // Distinct bones in any order, 1 to kPoseBatch of them.
  std::vector<u32> all(kBones);
  for (u32 b = 0; b < kBones; ++b) all[b] = b;
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(1 + pick(kPoseBatch));
  c.batch = all;
  return c;
}

using Kernel = void (*)(const BoneKeys*, const ModelBone*, f32, const u32*, u32, f32,
                        AnimationBlendMode, Transform*);

// The kernel over the windows' keys by value, as the key walk keeps them.
std::vector<Transform> RunKernel(const Case& c, Kernel kernel) {
  // One entry for every bone, not just the batch, because the kernel is handed bone numbers to
  // index with.
  std::vector<BoneKeys> values;
  for (const BoneWindow& w : c.windows) values.push_back(WindowValues(c.keys.data(), w));
  // The kernel works on a copy. Bones outside the batch keep their starting pose, so comparing
  // whole poses also catches a write to the wrong bone.
  std::vector<Transform> pose = c.pose;
  kernel(values.data(), c.bones.data(), c.time, c.batch.data(), static_cast<u32>(c.batch.size()),
         c.weight, c.mode, pose.data());
  return pose;
}

// One bone at a time through the state's samplers and BlendBone.
std::vector<Transform> RunScalar(const Case& c) {
  Model model;
  model.keys = const_cast<AnimationKey*>(c.keys.data());
  AnimationState state("s", true);
  state.Enter(&model);
  // Set after Enter, so nothing Enter does to the playback can replace the case's time.
  state.playback->time = c.time;
  std::vector<Transform> pose = c.pose;
  for (u32 b : c.batch) {
    const BoneWindow& w = c.windows[b];
    // Filled slots are a suffix, so the first filled slot tells the number of keys: slot 1 means
    // three or four (Catmull-Rom), slot 2 means two (linear), slot 3 means one constant value, and
    // none means the rest value.
    auto vector = [&](u32 ch, const glm::vec3& rest) {
      const u64* k = w.keys[ch];
      if (k[1] != kEmptyKeySlot) {
        // Slot 2 splits the curve into two segments. With frames 0, 2, 4 in slots 1 to 3, time 1
        // samples between slots 1 and 2 and doubles slot 1 for the missing outer point; time 3
        // samples between slots 2 and 3 and doubles slot 3.
        if (c.time < static_cast<f32>(c.keys[k[2]].frame))
          return state.SampleCatmullRom(c.keys.data(), k[0] != kEmptyKeySlot ? k[0] : k[1], k[1],
                                        k[2], k[3]);
        return state.SampleCatmullRom(c.keys.data(), k[1], k[2], k[3], k[3]);
      }
      if (k[2] != kEmptyKeySlot) return state.SampleLinear(c.keys.data(), k[2], k[3]);
      if (k[3] != kEmptyKeySlot) return glm::vec3(c.keys[k[3]].value[0], c.keys[k[3]].value[1],
                                                  c.keys[k[3]].value[2]);
      return rest;
    };
    Transform sample;
    sample.translation = vector(kChannelTranslation, c.bones[b].restTranslation);
    sample.scale = vector(kChannelScale, c.bones[b].restScale);
    sample.rotation =
        state.SampleRotation(c.keys.data(), w.keys[kChannelRotation], c.bones[b].restRotation);
    BlendBone(pose[b], sample, c.weight, c.mode);
  }
  return pose;
}

// Reads each Transform as ten consecutive floats (translation 3, scale 3, rotation 4), so a change
// to that layout must change the count here too.
f32 MaxDifference(const std::vector<Transform>& a, const std::vector<Transform>& b) {
  f32 worst = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) {
    const f32* x = reinterpret_cast<const f32*>(&a[i]);
    const f32* y = reinterpret_cast<const f32*>(&b[i]);
    for (int f = 0; f < 10; ++f) worst = std::max(worst, std::fabs(x[f] - y[f]));
  }
  return worst;
}

TEST(PoseBatch, MatchesTheScalarSamplersAndBlend) {
  std::mt19937 rng(31);
  for (int i = 0; i < 3000; ++i) {
    const Case c = RandomCase(rng);
    // A tolerance rather than equal bits, since the two paths may round in a different order. The
    // fixed seed makes a reported case number reproducible.
    ASSERT_LE(MaxDifference(RunScalar(c), RunKernel(c, sse2::SampleAndBlend)), 2e-6f)
        << "case " << i;
  }
}

TEST(PoseBatch, AvxGivesTheSameBitsAsSse2) {
  // Running AVX instructions on a processor without them would end the process, so the check comes
  // before any call.
  if (!PoseBatchUsesAvx()) GTEST_SKIP() << "no AVX on this processor";
  std::mt19937 rng(97);
  for (int i = 0; i < 3000; ++i) {
    const Case c = RandomCase(rng);
    const std::vector<Transform> a = RunKernel(c, sse2::SampleAndBlend);
    const std::vector<Transform> b = RunKernel(c, avx::SampleAndBlend);
    // Comparing bytes tells -0.0 from 0.0, which a float comparison would not.
    ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(Transform))) << "case " << i;
  }
}

// ScaleBones is Transform::Scale, bit for bit, the weight 0 (a rotation of no length) included.
TEST(PoseBatch, ScaleBonesIsTransformScale) {
  std::mt19937 rng(5);
  for (int i = 0; i < 500; ++i) {
    Case c = RandomCase(rng);
    // Every third case forces the weight to 0, whatever the random case drew.
    const f32 w = i % 3 == 0 ? 0.0f : c.weight;
    std::vector<Transform> expected = c.pose;
    for (u32 b : c.batch) expected[b].Scale(w);
    for (auto scale : {sse2::ScaleBones, avx::ScaleBones}) {
      // Skips just the AVX round, so the SSE2 form is still checked on every processor.
      if (scale == avx::ScaleBones && !PoseBatchUsesAvx()) continue;
      std::vector<Transform> pose = c.pose;
      scale(pose.data(), c.batch.data(), static_cast<u32>(c.batch.size()), w);
      ASSERT_EQ(0, std::memcmp(expected.data(), pose.data(), pose.size() * sizeof(Transform)))
          << "case " << i;
    }
  }
}

}  // namespace
}  // namespace orvo
