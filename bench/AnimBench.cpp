/*
 * Times skeletal animation on a 64-bone chain: advancing two blended layers, turning them into
 * bone matrices, and both together, beside a plain reference evaluation. Each benchmark builds its
 * own Fixture, which parses a generated model, leaves a very long cross-fade open on both layers
 * and computes the matrices once before timing starts. The time step is the global deltaTime,
 * which the Fixture sets.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/SetUpCheck.h"
#include "engine/animation/AnimationComponent.h"
#include "engine/core/Engine.h"
#include "engine/model/ModelImage.h"
#include "support/AnimReference.h"
#include "support/ModelBuilder.h"

namespace orvo {
namespace {

constexpr u32 kBones = 64;

// A 64-bone chain with two looping clips keyed on every bone and channel every frame.
test::ModelBuilder SkeletonBuilder() {
  test::ModelBuilder b;
  b.bones.resize(kBones);
  for (u32 i = 1; i < kBones; ++i) {
    b.bones[i].parent = static_cast<u16>(i - 1);
    b.bones[i].bindLocal[3] = glm::vec4(0.0f, 1.0f, 0.0f, 1.0f);
  }
  for (int c = 0; c < 2; ++c) {
    test::BuilderClip clip{c == 0 ? "idle" : "walk", 30.0f, 30.0f, {}};
    for (u16 f = 0; f <= 30; ++f)
      for (u32 bone = 0; bone < kBones; ++bone) {
        // The clip index shifts the phase by one radian, so the blend mixes two different poses:
        // frame 5 of bone 10 has phase 0.5 + 0.5 + 0 = 1 in idle and 2 in walk.
        const f32 phase = 0.1f * f + 0.05f * bone + c;
        clip.keys.push_back(test::MakeKey(bone, kChannelTranslation, f, std::sin(phase), 1, 0));
        clip.keys.push_back(
            test::MakeKey(bone, kChannelRotation, f, 0.2f * std::sin(phase), 0.1f, 0.05f));
        clip.keys.push_back(test::MakeKey(bone, kChannelScale, f, 1, 1, 1));
      }
    b.clips.push_back(clip);
  }
  return b;
}

struct Fixture {
  std::vector<u8> image = SkeletonBuilder().Build();
  Model model;
  AnimationComponent comp;
  std::vector<glm::mat4> out = std::vector<glm::mat4>(kBones);

  Fixture() {
    if (!check.Expect(0 == ParseModelImage(image.data(), image.size(), &model),
                      "the skeleton's model did not parse")) {
      return;
    }
    // Points into this same Fixture, so moving one would leave the component with the old object's
    // model.
    comp.model = &model;
    comp.layers.emplace_back("upper", 0.5f, kBlendAdditive);
    for (AnimationLayer& layer : comp.layers) {
      layer.stateMachine.AddState("idle", true)->clipName = "idle";
      layer.stateMachine.AddState("walk", true)->clipName = "walk";
    }
    deltaTime = 1.0f / 60.0f;
    for (u64 l = 0; l < 2; ++l) check.Expect(0 == comp.CrossFade("idle", 0.0f, l), "no idle state");
    // CrossFade only queues, so this Update lets idle become current before walk is queued.
    comp.Update();
    // A fade long enough to outlast the run: every frame blends both states on both layers.
    for (u64 l = 0; l < 2; ++l) check.Expect(0 == comp.CrossFade("walk", 1e6f, l), "no walk state");
    comp.Update();
    // The capacity is in bytes: 64 matrices of 64 bytes need exactly 4096. The call also sizes the
    // working pose kept between calls, outside the timing.
    check.Expect(0 == comp.ComputeBoneMatrices(out.data(), kBones * 64), "no bone matrices");
  }
  bool Ready(benchmark::State& state) const { return check.Ready(state); }

  bench::SetUpCheck check;
};

void SetPerBone(benchmark::State& state) {
  // The rate is bones times iterations over elapsed time, and the inversion makes it seconds per
  // bone: 6.4 us per iteration shows as 100 ns.
  state.counters["per_bone"] = benchmark::Counter(
      kBones, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AnimUpdateAndBoneMatrices(benchmark::State& state) {
  Fixture f;
  if (!f.Ready(state)) return;
  for (auto _ : state) {
    f.comp.Update();
    benchmark::DoNotOptimize(f.comp.ComputeBoneMatrices(f.out.data(), kBones * 64));
    benchmark::ClobberMemory();
  }
  SetPerBone(state);
}
BENCHMARK(BM_AnimUpdateAndBoneMatrices);

// The reference for BM_AnimUpdateAndBoneMatrices: the same frames with the straightforward
// evaluation (one bone at a time, every slerp through acos and sin).
void BM_AnimUpdateAndBoneMatricesReference(benchmark::State& state) {
  Fixture f;
  if (!f.Ready(state)) return;
  std::vector<Transform> pose;
  for (auto _ : state) {
    f.comp.Update();
    test::reference::ComputeBoneMatrices(f.comp, pose, f.out.data());
    benchmark::ClobberMemory();
  }
  SetPerBone(state);
}
BENCHMARK(BM_AnimUpdateAndBoneMatricesReference);

void BM_AnimUpdate(benchmark::State& state) {
  Fixture f;
  if (!f.Ready(state)) return;
  for (auto _ : state) {
    f.comp.Update();
    benchmark::ClobberMemory();
  }
  SetPerBone(state);
}
BENCHMARK(BM_AnimUpdate);

// With no Update in the loop, playback stands still and every iteration evaluates the same moment
// of the blend.
void BM_AnimBoneMatrices(benchmark::State& state) {
  Fixture f;
  if (!f.Ready(state)) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.comp.ComputeBoneMatrices(f.out.data(), kBones * 64));
    benchmark::ClobberMemory();
  }
  SetPerBone(state);
}
BENCHMARK(BM_AnimBoneMatrices);

}  // namespace
}  // namespace orvo
