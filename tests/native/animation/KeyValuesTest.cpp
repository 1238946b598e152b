// The window keys a playback keeps by value (AnimPlayback::values) against the keys its windows
// name, after every step of random playing: entering, wraps, speed changes, time jumps, model
// changes and cross-fades; and the pose kernel's run form against its listed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/animation/PoseBatch.h"
#include "support/AnimFixture.h"

namespace orvo {
namespace {

using test::BuilderClip;
using test::LoadedModel;
using test::MakeKey;

// All random choices of a test come from one seeded generator, so the order of the calls defines
// the cases: adding or removing a draw changes every case after it.
struct Random {
  std::mt19937 rng;
  explicit Random(u32 seed) : rng(seed) {}
  // Gives 0 to n - 1; n must not be 0, as the remainder would be undefined.
  u32 Below(u32 n) { return static_cast<u32>(rng() % n); }
  // True about once in oneIn calls, and always for 1.
  bool Chance(u32 oneIn) { return Below(oneIn) == 0; }
  f32 Uniform(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); }
};

// Clips of random keys (rarely sorted wrongly, or keys of no bone), some near frame 65535.
std::unique_ptr<LoadedModel> RandomModel(Random& rnd, u32 numBones, u32 numClips) {
  test::ModelBuilder b = test::ChainBuilder(numBones);
  for (u32 c = 0; c < numClips; ++c) {
    const bool high = rnd.Chance(6);
    // One clip in six ends at 65535, the largest frame a 16-bit key can hold; the others last 4 to
    // 33 ticks.
    const u32 duration = high ? 65535 : 4 + rnd.Below(30);
    const u32 firstFrame = high ? 65500 : 0;
    BuilderClip clip{"c" + std::to_string(c), static_cast<f32>(duration),
                     rnd.Chance(2) ? 1.0f : 30.0f, {}};
    for (u32 k = 0, n = rnd.Below(300); k < n; ++k) {
      // Frames may lie up to two ticks past the end of the clip. For the high clips that would
      // reach 65537, so the value is capped before the cast to 16 bits could wrap it to 1.
      const u32 frame = std::min(65535u, firstFrame + rnd.Below(duration - firstFrame + 3u));
      const u32 bone = rnd.Chance(20) ? kKeyBoneNone : rnd.Below(numBones);
      clip.keys.push_back(MakeKey(bone, rnd.Below(3), static_cast<u16>(frame),
                                  rnd.Uniform(-1, 1), rnd.Uniform(-1, 1), rnd.Uniform(-1, 1)));
    }
    // Three clips in four are sorted by frame, with keys of equal frame left in the order they
    // were drawn; the rest stay unsorted.
    if (!rnd.Chance(4))
      std::stable_sort(
          clip.keys.begin(), clip.keys.end(),
          [](const AnimationKey& a, const AnimationKey& k) { return a.frame < k.frame; });
    b.clips.push_back(clip);
  }
  return std::make_unique<LoadedModel>(b);
}

// Sets the speed of one state but also the global deltaTime that updates read, so when it is
// called for several states the last call decides the time step.
void SetRandomStep(Random& rnd, AnimationState* state) {
  state->speed = rnd.Chance(8) ? 0.0f : rnd.Chance(8) ? -1.0f : rnd.Uniform(0.5f, 2.0f);
  if (rnd.Chance(60)) state->speed = std::nanf("");
  switch (rnd.Below(4)) {
    case 0:
      deltaTime = static_cast<f32>(rnd.Below(3));  // whole seconds: keys met exactly
      break;
    case 1:
      deltaTime = rnd.Uniform(0.0f, 3.0f);  // can pass the whole clip
      break;
    case 2:
      // Both ranges aim at the last 16-bit frame at normal speed: about 2184.5 s at 30 ticks per
      // second, or 65535 s at one tick per second.
      deltaTime = rnd.Chance(2) ? rnd.Uniform(2180.0f, 2190.0f) : rnd.Uniform(65400.0f, 65600.0f);
      break;
    default:
      deltaTime = rnd.Uniform(0.0f, 0.2f);
  }
}

// Every bone's kept keys are those its window names, to the bit.
void ExpectValuesFollowWindows(const Model* model, const AnimationState& state,
                               const std::string& where) {
  ASSERT_TRUE(state.playback);
  const AnimPlayback& pb = *state.playback;
  ASSERT_EQ(pb.windows.size(), pb.values.size()) << where;
  for (size_t b = 0; b < pb.windows.size(); ++b) {
    // The windows refer to keys of one model, so the model passed in must be the one the state was
    // last entered or updated with.
    const BoneKeys expected = WindowValues(model->keys, pb.windows[b]);
    // A bytewise comparison also holds for values such as NaN, which are not equal to themselves.
    ASSERT_EQ(0, std::memcmp(&expected, &pb.values[b], sizeof(BoneKeys)))
        << where << " bone " << b;
  }
}

TEST(KeyValues, FollowTheWindowsOfOneState) {
  Random rnd(23);
  for (int round = 0; round < 300; ++round) {
    std::unique_ptr<LoadedModel> models[2] = {RandomModel(rnd, 1 + rnd.Below(20), 1),
                                              RandomModel(rnd, 1 + rnd.Below(20), 1)};
    AnimationState state("s", rnd.Chance(2));
    state.clipName = "c0";
    state.Enter(models[0]->get());
    ExpectValuesFollowWindows(models[0]->get(), state, "entered");
    for (int s = 0; s < 60; ++s) {
      // The switch at step 30 normally comes without a call to Enter, so Update has to find out by
      // itself that the model is another one.
      const Model* model = models[s < 30 ? 0 : 1]->get();  // a new model enters afresh
      if (rnd.Chance(25)) state.Enter(model);
      SetRandomStep(rnd, &state);
      AnimEvalContext ctx;
      ctx.model = model;
      state.Update(&ctx);
      ExpectValuesFollowWindows(model, state,
                                "round " + std::to_string(round) + " step " + std::to_string(s));
    }
  }
}

// Through the component: cross-fades enter states again, a new model re-enters them all.
TEST(KeyValues, FollowTheWindowsThroughFadesAndModelChanges) {
  Random rnd(41);
  for (int round = 0; round < 60; ++round) {
    // Both models have clips c0 to c2, so each state finds its clip again after the change, though
    // the number of bones may differ.
    std::unique_ptr<LoadedModel> models[2] = {RandomModel(rnd, 1 + rnd.Below(40), 3),
                                              RandomModel(rnd, 1 + rnd.Below(40), 3)};
    AnimationComponent c;
    c.model = models[0]->get();
    c.layers.emplace_back("upper", 0.5f, kBlendAdditive);
    for (AnimationLayer& layer : c.layers)
      for (u32 clip = 0; clip < 3; ++clip)
        layer.stateMachine.AddState("c" + std::to_string(clip), rnd.Chance(2))->clipName =
            "c" + std::to_string(clip);
    for (int s = 0; s < 50; ++s) {
      if (s == 25) c.model = models[1]->get();
      // Each layer gets a request in about one step of three, a third of them without a fade, so
      // new requests often arrive while a fade is still running.
      for (u64 l = 0; l < c.layers.size(); ++l)
        if (rnd.Chance(3))
          c.CrossFade("c" + std::to_string(rnd.Below(3)), rnd.Chance(3) ? 0.0f : 0.5f, l);
      for (AnimationLayer& layer : c.layers)
        for (auto& node : layer.stateMachine.states)
          if (auto* state = dynamic_cast<AnimationState*>(node.get()))
            SetRandomStep(rnd, state);
      // Replaces the time step that SetRandomStep left behind; from those calls only the speeds
      // count here.
      deltaTime = rnd.Uniform(0.0f, 0.5f);
      c.Update();
      for (AnimationLayer& layer : c.layers)
        for (AnimNodeBase* node : {layer.stateMachine.previous, layer.stateMachine.current})
          if (auto* state = dynamic_cast<AnimationState*>(node); state && state->playback)
            ExpectValuesFollowWindows(c.model, *state,
                                      "round " + std::to_string(round) + " step " +
                                          std::to_string(s));
    }
  }
}

using ListedKernel = void (*)(const BoneKeys*, const ModelBone*, f32, const u32*, u32, f32,
                              AnimationBlendMode, Transform*);
using RunKernel = void (*)(const BoneKeys*, const ModelBone*, f32, u32, u32, f32,
                           AnimationBlendMode, Transform*);

// A run of bones gives the listed form's bits, whole groups of lanes and a part group alike, in
// both instruction sets; so does ScaleBoneRun.
TEST(KeyValues, RunsGiveTheListedBits) {
  Random rnd(9);
  std::unique_ptr<LoadedModel> m = RandomModel(rnd, 40, 1);
  const Model* model = m->get();
  AnimationState state("s", true);
  state.clipName = "c0";
  state.Enter(model);
  for (int i = 0; i < 400; ++i) {
    state.speed = 1.0f;
    deltaTime = rnd.Uniform(0.0f, 0.3f);
    AnimEvalContext ctx;
    ctx.model = model;
    state.Update(&ctx);
    const AnimPlayback& pb = *state.playback;
    // Blending starts from what is already in the output, so it is filled with random transforms;
    // identical starting values could hide a difference.
    std::vector<Transform> start(model->NumBones());
    for (Transform& t : start) {
      t.translation = glm::vec3(rnd.Uniform(-1, 1), rnd.Uniform(-1, 1), rnd.Uniform(-1, 1));
      t.rotation = glm::normalize(QuatXYZW(rnd.Uniform(-1, 1), rnd.Uniform(-1, 1),
                                           rnd.Uniform(-1, 1), rnd.Uniform(-1, 1)));
    }
    const u32 count = 1 + rnd.Below(kPoseBatch);
    // The run must end within the 40 bones. This needs count to be no larger than the number of
    // bones, or the unsigned subtraction would wrap.
    const u32 first = rnd.Below(model->NumBones() - count + 1);
    std::vector<u32> batch(count);
    // Lists the same consecutive bones that the run form gets as first and count, e.g. 5, 6, 7 for
    // first 5 and count 3.
    for (u32 b = 0; b < count; ++b) batch[b] = first + b;
    const f32 weight = rnd.Chance(3) ? 1.0f : rnd.Uniform(0.0f, 1.0f);
    const auto mode = static_cast<AnimationBlendMode>(rnd.Below(3));
    const bool avx = PoseBatchUsesAvx() && rnd.Chance(2);
    const ListedKernel listedForm =
        avx ? ListedKernel(avx::SampleAndBlend) : ListedKernel(sse2::SampleAndBlend);
    const RunKernel runForm = avx ? avx::SampleAndBlendRun : sse2::SampleAndBlendRun;
    // All four outputs begin as copies of the same transforms. Comparing the whole arrays, not
    // just the run, also catches a kernel that writes to bones outside it.
    std::vector<Transform> listed = start, run = start, scaled = start, scaledRun = start;
    listedForm(pb.values.data(), model->bones, pb.time, batch.data(), count, weight, mode,
               listed.data());
    runForm(pb.values.data(), model->bones, pb.time, first, count, weight, mode, run.data());
    ASSERT_EQ(0, std::memcmp(listed.data(), run.data(), run.size() * sizeof(Transform)))
        << "case " << i;
    (avx ? avx::ScaleBones : sse2::ScaleBones)(scaled.data(), batch.data(), count, weight);
    (avx ? avx::ScaleBoneRun : sse2::ScaleBoneRun)(scaledRun.data(), first, count, weight);
    ASSERT_EQ(0, std::memcmp(scaled.data(), scaledRun.data(), run.size() * sizeof(Transform)))
        << "case " << i;
  }
}

}  // namespace
}  // namespace orvo
