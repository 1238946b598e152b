// The engine's pose evaluation and skinning matrices against the straightforward form kept in
// support/AnimReference.h, over random skeletons, clips, layers, weights and fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "support/AnimFixture.h"
#include "support/AnimReference.h"

namespace orvo {
namespace {

using test::BuilderClip;
using test::LoadedModel;
using test::MakeKey;
using test::ModelBuilder;

constexpr f32 kTolerance = 1e-5f;

// Largest difference between two sets of matrices, each matrix's measured against the larger of
// 1 and its largest entry: float products of deep chains of scaled bones have no finer grain.
f32 MaxDifference(const std::vector<glm::mat4>& a, const std::vector<glm::mat4>& b) {
  f32 worst = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) {
    f32 size = 1.0f, diff = 0.0f;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) {
        size = std::max(size, std::fabs(a[i][c][r]));
        diff = std::max(diff, std::fabs(a[i][c][r] - b[i][c][r]));
      }
    worst = std::max(worst, diff / size);
  }
  return worst;
}

class Random {
 public:
  explicit Random(u32 seed) : rng_(seed) {}
  f32 Uniform(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng_); }
  u32 Below(u32 n) { return static_cast<u32>(rng_() % n); }
  bool Chance(u32 oneIn) { return Below(oneIn) == 0; }
  glm::quat Rotation() {
    glm::quat q = QuatXYZW(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
    q = glm::normalize(q);
    return q.w < 0.0f ? -q : q;  // keys store x, y, z and rebuild a non-negative w
  }
  glm::vec3 Vector(f32 r) { return glm::vec3(Uniform(-r, r), Uniform(-r, r), Uniform(-r, r)); }

 private:
  std::mt19937 rng_;
};

// Frames of one channel: none, a single key, two keys, every frame or every few frames; always
// from frame 0 and strictly increasing.
std::vector<u16> ChannelFrames(Random& rnd, u16 duration) {
  std::vector<u16> frames;
  switch (rnd.Below(5)) {
    case 0:
      break;
    case 1:
      frames = {0};
      break;
    case 2:
      frames = {0, duration};
      break;
    case 3:
      for (u16 f = 0; f <= duration; ++f) frames.push_back(f);
      break;
    default: {
      const u16 step = static_cast<u16>(2 + rnd.Below(6));
      for (u16 f = 0; f <= duration; f = static_cast<u16>(f + step)) frames.push_back(f);
    }
  }
  return frames;
}

ModelBuilder RandomModel(Random& rnd, u32 numBones, u32 numClips) {
  ModelBuilder b;
  b.bones.resize(numBones);
  const bool chain = rnd.Chance(3);
  for (u32 i = 0; i < numBones; ++i) {
    test::BuilderBone& bone = b.bones[i];
    if (i > 0) bone.parent = static_cast<u16>(chain ? i - 1 : rnd.Below(i));
    bone.bindLocal = glm::translate(glm::mat4(1.0f), rnd.Vector(0.5f)) *
                     glm::mat4_cast(rnd.Rotation());
    bone.offset = glm::translate(glm::mat4(1.0f), rnd.Vector(0.5f));
    bone.restRotation = rnd.Rotation();
    bone.restTranslation = rnd.Vector(0.5f);
    bone.restScale = glm::vec3(1.0f) + rnd.Vector(0.2f);
  }
  for (u32 c = 0; c < numClips; ++c) {
    const u16 duration = static_cast<u16>(4 + rnd.Below(30));
    BuilderClip clip{"clip" + std::to_string(c), static_cast<f32>(duration),
                     rnd.Chance(2) ? 1.0f : 30.0f, {}};
    for (u32 bone = 0; bone < numBones; ++bone)
      for (u32 channel = 0; channel < 3; ++channel)
        for (u16 f : ChannelFrames(rnd, duration)) {
          glm::vec3 v = channel == kChannelScale ? glm::vec3(1.0f) + rnd.Vector(0.3f)
                                                 : rnd.Vector(0.5f);
          if (channel == kChannelRotation) {
            // Now and then a rotation at the identity or the same as the last, so slerps meet
            // their linear branch.
            const glm::quat q = rnd.Chance(6) ? glm::quat(1, 0, 0, 0) : rnd.Rotation();
            v = glm::vec3(q.x, q.y, q.z);
          }
          clip.keys.push_back(MakeKey(bone, channel, f, v.x, v.y, v.z));
        }
    // One stream sorted by frame; a key of no bone now and then.
    std::stable_sort(
        clip.keys.begin(), clip.keys.end(),
        [](const AnimationKey& a, const AnimationKey& k) { return a.frame < k.frame; });
    if (!clip.keys.empty() && rnd.Chance(2))
      clip.keys.insert(clip.keys.begin() + rnd.Below(static_cast<u32>(clip.keys.size())),
                       MakeKey(kKeyBoneNone, kChannelTranslation, 0, 9, 9, 9));
    b.clips.push_back(clip);
  }
  return b;
}

f32 RandomWeight(Random& rnd) {
  switch (rnd.Below(4)) {
    case 0:
      return 0.0f;
    case 1:
      return 1.0f;
    default:
      return rnd.Uniform(0.0f, 1.0f);
  }
}

void Compare(AnimationComponent& c, Random& rnd, int steps, const char* what, int round) {
  const u32 n = c.model->NumBones();
  std::vector<glm::mat4> ours(n), expected(n);
  std::vector<Transform> pose;
  const u32 numClips = c.model->NumAnimations();
  for (int s = 0; s < steps; ++s) {
    for (u64 l = 0; l < c.layers.size(); ++l) {
      if (!rnd.Chance(3)) continue;
      // Fades of no length, of part of the clip, and longer than the run.
      const f32 fraction = rnd.Chance(4) ? 0.0f : rnd.Chance(4) ? 100.0f : rnd.Uniform(0, 1);
      c.CrossFade("clip" + std::to_string(rnd.Below(numClips)), fraction, l);
    }
    // Steps of whole ticks land on keys exactly (clips of one tick per second).
    test::Step(c, rnd.Chance(2) ? 1.0f : rnd.Uniform(0.0f, 0.2f));
    ASSERT_EQ(0, c.ComputeBoneMatrices(ours.data(), n * 64));
    test::reference::ComputeBoneMatrices(c, pose, expected.data());
    ASSERT_LE(MaxDifference(expected, ours), kTolerance)
        << what << " round " << round << " step " << s;
    // From the engine's own pose, the matrices are glm's to the bit.
    const std::vector<Transform> enginePose = test::EvaluatePose(c);
    test::reference::SkinningMatrices(c.model, enginePose.data(), expected.data());
    ASSERT_EQ(0, std::memcmp(expected.data(), ours.data(), n * sizeof(glm::mat4)))
        << what << " round " << round << " step " << s;
  }
}

TEST(AnimReference, RandomSkeletonsClipsLayersAndFades) {
  Random rnd(77);
  for (int round = 0; round < 60; ++round) {
    const u32 numBones = 1 + rnd.Below(70);
    LoadedModel m(RandomModel(rnd, numBones, 1 + rnd.Below(3)));
    AnimationComponent c;
    c.model = m.get();
    const u32 numLayers = 1 + rnd.Below(3);
    c.layers[0].weight = RandomWeight(rnd);
    for (u32 l = 1; l < numLayers; ++l)
      c.layers.emplace_back("layer", RandomWeight(rnd),
                            static_cast<AnimationBlendMode>(rnd.Below(3)));
    for (AnimationLayer& layer : c.layers) {
      if (rnd.Chance(3))
        for (u32 k = 0, count = 1 + rnd.Below(numBones); k < count; ++k)
          layer.boneMask.push_back(static_cast<u16>(rnd.Below(numBones)));
      for (u32 clip = 0; clip < m->NumAnimations(); ++clip) {
        const std::string name = "clip" + std::to_string(clip);
        AnimationState* s = layer.stateMachine.AddState(name, rnd.Chance(2));
        s->clipName = name;
        s->speed = rnd.Chance(4) ? 0.0f : rnd.Uniform(0.5f, 2.0f);
      }
    }
    Compare(c, rnd, 40, "random", round);
  }
}

// The benchmark's shape: a 64-bone chain with two layers, both fading, keys on every frame.
TEST(AnimReference, LongChainWithTwoFadingLayers) {
  Random rnd(5);
  ModelBuilder b = test::ChainBuilder(64);
  for (u32 i = 1; i < 64; ++i) b.bones[i].bindLocal[3] = glm::vec4(0.0f, 1.0f, 0.0f, 1.0f);
  for (int c = 0; c < 2; ++c) {
    BuilderClip clip{c == 0 ? "idle" : "walk", 30.0f, 30.0f, {}};
    for (u16 f = 0; f <= 30; ++f)
      for (u32 bone = 0; bone < 64; ++bone) {
        const f32 phase = 0.1f * f + 0.05f * bone + c;
        clip.keys.push_back(MakeKey(bone, kChannelTranslation, f, std::sin(phase), 1, 0));
        clip.keys.push_back(
            MakeKey(bone, kChannelRotation, f, 0.2f * std::sin(phase), 0.1f, 0.05f));
        clip.keys.push_back(MakeKey(bone, kChannelScale, f, 1, 1, 1));
      }
    b.clips.push_back(clip);
  }
  LoadedModel m(b);
  AnimationComponent comp;
  comp.model = m.get();
  comp.layers.emplace_back("upper", 0.5f, kBlendAdditive);
  for (AnimationLayer& layer : comp.layers) {
    layer.stateMachine.AddState("clip0", true)->clipName = "idle";
    layer.stateMachine.AddState("clip1", true)->clipName = "walk";
  }
  Compare(comp, rnd, 200, "chain", 0);
}

// The key walk against the former one over streams that break the data rules too: frames out of
// order or repeated, keys past the clip's end, keys of no bone, of bones past the skeleton and of
// channel 3. Steps of every size (wraps, whole passes, none, backwards), loops and one-shots, and
// a change of model halfway, which starts the windows afresh.
TEST(AnimReference, KeyWalkMatchesTheFormerWalk) {
  Random rnd(11);
  auto randomModel = [&](u32 numBones) {
    ModelBuilder b = test::ChainBuilder(numBones);
    // Now and then a clip at the top of the 16-bit frames.
    const bool high = rnd.Chance(5);
    const u32 duration = high ? 65535 : 4 + rnd.Below(30);
    const u32 firstFrame = high ? 65500 : 0;
    BuilderClip clip{"c", static_cast<f32>(duration), rnd.Chance(2) ? 1.0f : 30.0f, {}};
    for (u32 k = 0, n = rnd.Below(400); k < n; ++k) {
      const u32 frame = std::min(65535u, firstFrame + rnd.Below(duration - firstFrame + 3u));
      clip.keys.push_back(
          MakeKey(rnd.Below(numBones), rnd.Below(3), static_cast<u16>(frame), 0, 0, 0));
    }
    if (!rnd.Chance(4))
      std::stable_sort(
          clip.keys.begin(), clip.keys.end(),
          [](const AnimationKey& a, const AnimationKey& k) { return a.frame < k.frame; });
    b.clips = {clip};
    return std::make_unique<LoadedModel>(b);
  };
  auto patchBadKeys = [&](Model* model, u32 numBones) {
    const u64 numKeys = model->animations[0].numKeys;
    for (u64 k = 0; k < numKeys; ++k) {
      AnimationKey& key = model->keys[k];
      if (rnd.Chance(12)) key.boneChannel = AnimationKey::PackBoneChannel(kKeyBoneNone, key.Channel());
      if (rnd.Chance(12)) key.boneChannel = AnimationKey::PackBoneChannel(numBones + rnd.Below(3), 0);
      if (rnd.Chance(12)) key.boneChannel = AnimationKey::PackBoneChannel(key.Bone(), 3);
    }
  };
  for (int round = 0; round < 300; ++round) {
    std::unique_ptr<LoadedModel> models[2];
    for (auto& m : models) {
      const u32 numBones = 1 + rnd.Below(12);
      m = randomModel(numBones);
      patchBadKeys(m->get(), numBones);
    }
    AnimationState state("s", rnd.Chance(2));
    state.clipName = "c";
    state.Enter(models[0]->get());
    AnimPlayback expected;
    for (int s = 0; s < 80; ++s) {
      const Model* model = models[s < 40 ? 0 : 1]->get();
      if (s == 0 || s == 40) {  // a record as entered: time 0, every slot empty
        BoneWindow empty;
        for (auto& channel : empty.keys) std::fill(channel, channel + 4, kEmptyKeySlot);
        expected = AnimPlayback();
        expected.windows.assign(model->NumBones(), empty);
      }
      state.speed = rnd.Chance(8) ? 0.0f : rnd.Chance(8) ? -1.0f : 1.0f;
      if (rnd.Chance(60)) state.speed = std::nanf("");  // a NaN time stops nothing
      switch (rnd.Below(5)) {
        case 0:
          deltaTime = static_cast<f32>(rnd.Below(3));  // whole seconds: keys met exactly
          break;
        case 1:
          deltaTime = rnd.Uniform(0.0f, 3.0f);  // can pass the whole clip
          break;
        case 2:
          deltaTime = rnd.Chance(3) ? rnd.Uniform(2180.0f, 2190.0f) : rnd.Uniform(0.0f, 0.2f);
          if (rnd.Chance(2)) deltaTime = rnd.Uniform(65400.0f, 65600.0f);  // near frame 65535
          break;
        default:
          deltaTime = rnd.Uniform(0.0f, 0.2f);
      }
      AnimEvalContext ctx;
      ctx.model = model;
      state.Update(&ctx);
      test::reference::AdvancePlayback(model, model->animations[0], state.loop, state.speed,
                                       deltaTime, expected);
      const AnimPlayback& got = *state.playback;
      auto same = [](f32 a, f32 b) { return a == b || (std::isnan(a) && std::isnan(b)); };
      ASSERT_TRUE(same(expected.time, got.time)) << "round " << round << " step " << s;
      ASSERT_TRUE(same(expected.normalizedTime, got.normalizedTime))
          << "round " << round << " step " << s;
      ASSERT_EQ(expected.nextKey, got.nextKey) << "round " << round << " step " << s;
      ASSERT_EQ(expected.windows.size(), got.windows.size());
      for (size_t b = 0; b < got.windows.size(); ++b)
        for (u32 c = 0; c < 3; ++c)
          for (u32 k = 0; k < 4; ++k)
            ASSERT_EQ(expected.windows[b].keys[c][k], got.windows[b].keys[c][k])
                << "round " << round << " step " << s << " bone " << b << " channel " << c;
    }
  }
}

// Slerp keeps glm's branches: the weights 0 and 1, the shorter arc, the linear mix near the
// threshold, quaternions that are not unit length and weights outside [0, 1].
TEST(AnimReference, SlerpFollowsGlm) {
  Random rnd(3);
  const glm::quat identity(1, 0, 0, 0);
  for (int i = 0; i < 20000; ++i) {
    glm::quat x = rnd.Rotation(), y = rnd.Rotation();
    switch (i % 6) {
      case 0:
        y = -y;
        break;
      case 1:
        x = identity;
        break;
      case 2:  // within the linear branch or at its edge
        y = glm::normalize(x + QuatXYZW(1e-4f * rnd.Uniform(-1, 1), 0, 1e-4f, 0));
        break;
      case 3:
        x = x * rnd.Uniform(0.5f, 2.0f);
        break;
      default:
        break;
    }
    f32 a = rnd.Uniform(0.0f, 1.0f);
    if (i % 7 == 0) a = 0.0f;
    if (i % 7 == 1) a = 1.0f;
    if (i % 97 == 0) a = rnd.Uniform(-0.5f, 1.5f);
    const glm::quat expected = glm::slerp(x, y, a), got = Slerp(x, y, a);
    const f32 size = std::max(1.0f, glm::length(expected));
    for (int k = 0; k < 4; ++k)
      ASSERT_NEAR(expected[k], got[k], 1e-6f * size) << i << " component " << k << " a " << a;
  }
  // The exact cases give their quaternion unrounded, with the sign of the shorter arc.
  const glm::quat x = rnd.Rotation(), y = rnd.Rotation();
  EXPECT_EQ(x, Slerp(x, y, 0.0f));
  EXPECT_EQ(glm::dot(x, y) < 0.0f ? -y : y, Slerp(x, y, 1.0f));
  EXPECT_EQ(x, Slerp(x, x, 0.5f));
}

}  // namespace
}  // namespace orvo
