/*
 * Checks how one AnimationState turns a clip's key stream into a Transform for each bone. A test
 * builds a small model, enters a state on it with Play, moves time with Advance and reads the
 * result with Sample. Advance walks the stream into windows of four key slots per bone and
 * channel, and Sample interpolates from those slots, so the calls have to come in that order. The
 * playback record behind Pb() carries the time, the stream cursor and the windows between steps,
 * so an expectation depends on all the Advance calls before it in the test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/AnimFixture.h"

namespace orvo {
namespace {

using test::BuilderClip;
using test::ChainBuilder;
using test::LoadedModel;
using test::MakeKey;
using test::ModelBuilder;

// These serve both as the channel argument of MakeKey and as the index into a window's keys array.
constexpr u32 T = kChannelTranslation;
constexpr u32 R = kChannelRotation;
constexpr u32 S = kChannelScale;

// Drives one state by hand and reads its sample of each bone (override, weight 1, from the
// identity, so the pose is the sample).
class AnimSampling : public ::testing::Test {
 protected:
  // Replaces any earlier state, so a test that loops over cases starts each one from time 0. The
  // model is only borrowed: the test's LoadedModel has to outlive every later Advance and Sample.
  // The clip name is set before Enter so that the state is entered with its clip known. Entering
  // leaves the windows empty; the first Advance, even one of 0 seconds, fills them.
  void Play(Model* model, const char* clip, bool loop = true) {
    model_ = model;
    state_ = std::make_unique<AnimationState>("s", loop);
    state_->clipName = clip;
    state_->Enter(model);
  }
  // Update takes its step from the global deltaTime, not from the context, so it is set first. The
  // clip's time moves by seconds times ticks per second times speed: 9.5 / 30 s at 30 ticks per
  // second is 9.5 ticks. Clips of 1 tick per second let a test read seconds as frames.
  void Advance(f32 seconds) {
    deltaTime = seconds;
    AnimEvalContext ctx;
    ctx.model = model_;
    state_->Update(&ctx);
  }
  // Starts from a new identity pose on each call and moves no time, so it can be called repeatedly
  // between two Advances with the same result.
  std::vector<Transform> Sample() {
    std::vector<Transform> pose(model_->NumBones());
    AnimEvalContext ctx;
    ctx.model = model_;
    ctx.pose = pose.data();
    state_->Evaluate(&ctx, 1.0f, kBlendOverride);
    // Looks at one component of each channel on every bone, so a NaN also shows on bones the
    // calling test never compares.
    for (const Transform& t : pose) {
      EXPECT_FALSE(std::isnan(t.translation.x) || std::isnan(t.rotation.w) || std::isnan(t.scale.x));
    }
    return pose;
  }
  // Valid only between Play and the state's Exit, which clears the playback pointer.
  AnimPlayback& Pb() { return *state_->playback; }

  Model* model_ = nullptr;
  std::unique_ptr<AnimationState> state_;
};

// Rest values apply per channel, not per bone: bone 0 has a translation key, yet its rotation and
// scale still come from the rest pose.
TEST_F(AnimSampling, BoneWithoutKeysTakesItsRestValues) {
  ModelBuilder b = ChainBuilder(2);
  b.bones[1].restTranslation = glm::vec3(1, 2, 3);
  b.bones[1].restRotation = test::AxisAngle(0.3f, glm::vec3(0, 1, 0));
  b.bones[1].restScale = glm::vec3(2, 2, 2);
  b.clips = {BuilderClip{"c", 10.0f, 1.0f, {MakeKey(0, T, 0, 5, 0, 0)}}};
  LoadedModel m(b);
  Play(m.get(), "c");
  Advance(1.0f);
  const std::vector<Transform> pose = Sample();
  EXPECT_EQ(glm::vec3(5, 0, 0), pose[0].translation);
  EXPECT_EQ(glm::vec3(1, 2, 3), pose[1].translation);
  EXPECT_QUAT_NEAR(b.bones[1].restRotation, pose[1].rotation, 1e-6f);
  EXPECT_EQ(glm::vec3(2, 2, 2), pose[1].scale);
  // Bone 0's untouched rotation and scale channels are the rest values too.
  EXPECT_QUAT_NEAR(glm::quat(1, 0, 0, 0), pose[0].rotation, 0.0f);
  EXPECT_EQ(glm::vec3(1), pose[0].scale);
}

// The number of keys in a channel's window picks the method: one key is held, two are mixed
// linearly, and more go through a Catmull-Rom curve. At time 1.5 bone 1 is 0.15 of the way from
// frame 0 to frame 10, so (10, 20, 30) gives (1.5, 3, 4.5).
TEST_F(AnimSampling, OneTwoAndFourKeysOfAChannel) {
  ModelBuilder b = ChainBuilder(3);
  b.clips = {BuilderClip{"c", 20.0f, 1.0f,
                         {MakeKey(0, T, 0, 7, 8, 9),                       // one key
                          MakeKey(1, T, 0, 0, 0, 0), MakeKey(2, S, 0, 0, 1, 4),
                          MakeKey(2, S, 1, 1, 1, 4), MakeKey(2, S, 2, 4, 1, 4),
                          MakeKey(2, S, 3, 9, 1, 4), MakeKey(1, T, 10, 10, 20, 30)}}};
  LoadedModel m(b);
  Play(m.get(), "c");

  Advance(1.5f);
  std::vector<Transform> pose = Sample();
  EXPECT_EQ(glm::vec3(7, 8, 9), pose[0].translation);
  EXPECT_VEC3_NEAR(glm::vec3(1.5f, 3.0f, 4.5f), pose[1].translation, 1e-5f);  // linear
  // Catmull-Rom through x = 0, 1, 4, 9 (frames 0-3) reproduces x = f^2 between the inner keys.
  EXPECT_NEAR(2.25f, pose[2].scale.x, 1e-5f);
  EXPECT_NEAR(1.0f, pose[2].scale.y, 1e-6f);

  // The curve now runs through 1, 4, 9, 9 at t = 0.5: half of 8 + 4 + 2.25 - 0.875 is 6.6875. It
  // falls short of 2.5 squared because the doubled end key flattens the slope at 9.
  Advance(1.0f);  // time 2.5: between the last two keys, the last value doubled as the fourth
  pose = Sample();
  EXPECT_NEAR(6.6875f, pose[2].scale.x, 1e-5f);
  EXPECT_VEC3_NEAR(glm::vec3(2.5f, 5.0f, 7.5f), pose[1].translation, 1e-5f);
}

TEST_F(AnimSampling, AtEachKeyFrameEveryChannelHoldsThatKey) {
  // Four keys per channel, unevenly valued so no interpolation passes a key by chance.
  const u16 frames[4] = {0, 4, 8, 12};
  const f32 tx[4] = {0, 3, 1, 7};
  const f32 degrees[4] = {0, 40, 100, 150};
  const f32 sx[4] = {1, 2, 0.5f, 3};
  ModelBuilder b = ChainBuilder(1);
  BuilderClip c{"c", 12.0f, 1.0f, {}};
  for (int k = 0; k < 4; ++k) {
    // A rotation key stores only x, y and z, here the sine of the half angle about z. The rebuilt
    // w is the cosine, which stays positive because the largest half angle is 75 degrees.
    const f32 half = glm::radians(degrees[k]) * 0.5f;
    c.keys.push_back(MakeKey(0, T, frames[k], tx[k], -tx[k], 1));
    c.keys.push_back(MakeKey(0, R, frames[k], 0, 0, std::sin(half)));
    c.keys.push_back(MakeKey(0, S, frames[k], sx[k], 1, 1));
  }
  b.clips = {c};
  LoadedModel m(b);
  // One-shot playback keeps the last step, onto frame 12 at the clip's end, clear of any wrap to
  // the start.
  Play(m.get(), "c", false);
  f32 time = 0.0f;
  for (int k = 0; k < 4; ++k) {
    // The steps are 0, 4, 4 and 4 whole ticks, which floats hold exactly, so the time can be
    // compared for equality. The first step of 0 is still needed to load the windows.
    Advance(frames[k] - time);
    time = frames[k];
    ASSERT_EQ(time, Pb().time);
    SCOPED_TRACE(time);
    const Transform bone = Sample()[0];
    EXPECT_VEC3_NEAR(glm::vec3(tx[k], -tx[k], 1), bone.translation, 1e-6f);
    EXPECT_QUAT_NEAR(test::AxisAngle(glm::radians(degrees[k]), glm::vec3(0, 0, 1)), bone.rotation,
                     1e-6f);
    EXPECT_VEC3_NEAR(glm::vec3(sx[k], 1, 1), bone.scale, 1e-6f);
  }
}

// Bone 0 turns about z: its keys rebuild to w = 1, w = cos 45 and w = 0, which are 0, 90 and 180
// degrees. Bones 1 and 2 have one key each, so their samples show the rebuilt w with no
// interpolation mixed in.
TEST_F(AnimSampling, RotationsSlerpAndRebuildANonNegativeW) {
  const f32 s45 = std::sin(glm::radians(45.0f));
  ModelBuilder b = ChainBuilder(3);
  b.clips = {BuilderClip{"c", 20.0f, 1.0f,
                         {MakeKey(0, R, 0, 0, 0, 0), MakeKey(1, R, 0, 0.6f, 0, 0),
                          MakeKey(2, R, 0, 1, 1, 0), MakeKey(0, R, 10, 0, 0, s45),
                          MakeKey(0, R, 20, 0, 0, 1)}}};
  LoadedModel m(b);
  const AnimationKey* keys = m->keys;
  Play(m.get(), "c");

  Advance(0.0f);  // every key up to the two-key window consumed
  std::vector<Transform> pose = Sample();
  EXPECT_QUAT_NEAR(glm::quat(0.8f, 0.6f, 0, 0), pose[1].rotation, 1e-6f);  // w = sqrt(1 - 0.36)
  // (1, 1, 0): w = sqrt(|1 - 2|) = 1; the sample is that (non-unit) key rotation as stored.
  EXPECT_QUAT_NEAR(glm::quat(1, 1, 1, 0), pose[2].rotation, 1e-6f);
  // The remainder keeps the index within the three bones, so bones 0 and 1 are simply asked twice.
  for (u32 k = 0; k < 5; ++k)
    EXPECT_GE(state_->SampleRotation(keys, Pb().windows[k % 3].keys[R], glm::quat()).w, 0.0f);

  Advance(5.0f);  // frames 0 and 10 in the window: half-way is 45 degrees about z
  pose = Sample();
  EXPECT_QUAT_NEAR(test::AxisAngle(glm::radians(45.0f), glm::vec3(0, 0, 1)), pose[0].rotation, 1e-5f);

  Advance(10.0f);  // time 15: three keys, past k2 (frame 10): slerp from 90 to 180 degrees
  pose = Sample();
  EXPECT_QUAT_NEAR(test::AxisAngle(glm::radians(135.0f), glm::vec3(0, 0, 1)), pose[0].rotation, 1e-5f);
}

TEST_F(AnimSampling, LoopingClipWrapsAndRefillsItsWindows) {
  ModelBuilder b = ChainBuilder(1);
  b.clips = {BuilderClip{"c", 10.0f, 30.0f,
                         {MakeKey(0, T, 0, 0, 0, 0), MakeKey(0, T, 5, 5, 0, 0),
                          MakeKey(0, T, 10, 10, 0, 0)}}};
  LoadedModel m(b);
  Play(m.get(), "c", true);
  // The step is written in ticks over the rate, so the expected times below read in frames. At 9.5
  // the position between frames 5 and 10 is 4.5 / 5 = 0.9.
  Advance(9.5f / 30.0f);
  EXPECT_NEAR(9.5f, Pb().time, 1e-5f);
  EXPECT_NEAR(9.7025f, Sample()[0].translation.x, 1e-4f);  // Catmull-Rom through 0, 5, 10, 10 at 0.9

  Advance(1.0f / 30.0f);  // 9.5 -> 10.5 wraps to 0.5
  EXPECT_NEAR(0.5f, Pb().time, 1e-5f);
  EXPECT_NEAR(0.05f, Pb().normalizedTime, 1e-6f);
  EXPECT_EQ(3u, Pb().nextKey);  // refilled from the start of the stream
  // Keys enter at the last slot and push older ones toward slot 0. Three keys therefore leave slot
  // 0 empty, and the curve uses the first key twice in its place.
  const u64* w = Pb().windows[0].keys[T];
  EXPECT_EQ(kEmptyKeySlot, w[0]);
  EXPECT_EQ(0u, w[1]);
  EXPECT_EQ(1u, w[2]);
  EXPECT_EQ(2u, w[3]);
  // Catmull-Rom through 0, 0, 5, 10 at t = 0.1.
  EXPECT_NEAR(0.2975f, Sample()[0].translation.x, 1e-4f);
}

TEST_F(AnimSampling, NonLoopingClipStopsOnItsLastKeys) {
  ModelBuilder b = ChainBuilder(1);
  b.clips = {BuilderClip{"c", 10.0f, 1.0f,
                         {MakeKey(0, T, 0, 0, 0, 0), MakeKey(0, T, 5, 5, 0, 0),
                          MakeKey(0, T, 10, 10, 0, 0)}}};
  LoadedModel m(b);
  Play(m.get(), "c", false);
  Advance(10.0f);  // exactly the duration: no wrap, normalized time 1 by the division
  EXPECT_EQ(10.0f, Pb().time);
  EXPECT_EQ(1.0f, Pb().normalizedTime);
  // The raw time runs on past the end, to 12 and then 24, while the normalized time is held at 1
  // instead of reaching 1.2 or 2.4. The sample stays on the last key rather than extrapolating.
  Advance(2.0f);
  EXPECT_EQ(12.0f, Pb().time);
  EXPECT_EQ(1.0f, Pb().normalizedTime);
  EXPECT_NEAR(10.0f, Sample()[0].translation.x, 1e-5f);
  Advance(12.0f);
  EXPECT_EQ(24.0f, Pb().time);
  EXPECT_EQ(1.0f, Pb().normalizedTime);
  EXPECT_NEAR(10.0f, Sample()[0].translation.x, 1e-5f);
}

TEST_F(AnimSampling, SpeedZeroFreezesTheClip) {
  ModelBuilder b = ChainBuilder(1);
  b.clips = {BuilderClip{"c", 10.0f, 1.0f, {MakeKey(0, T, 0, 0, 0, 0), MakeKey(0, T, 10, 10, 0, 0)}}};
  LoadedModel m(b);
  Play(m.get(), "c");
  Advance(3.0f);
  // Speed is read on each Update, so a change takes effect on the next step without entering the
  // state again.
  state_->speed = 0.0f;
  Advance(3.0f);
  EXPECT_EQ(3.0f, Pb().time);
  EXPECT_NEAR(3.0f, Sample()[0].translation.x, 1e-5f);
}

// One cursor serves the streams of all bones, so how early a sparse channel receives its next key
// depends on how far the dense channel has pulled the cursor. Until the frame-30 key is read, bone
// 1 holds its single key at 0; once it is in, the linear mix gives 28.5 at time 28.5.
TEST_F(AnimSampling, SparseChannelWaitsForTheStreamToReachItsKey) {
  ModelBuilder b = ChainBuilder(2);
  BuilderClip c{"c", 40.0f, 1.0f, {}};
  for (u16 f = 0; f <= 40; ++f) {
    c.keys.push_back(MakeKey(0, T, f, f, 0, 0));
    if (f == 0) c.keys.push_back(MakeKey(1, T, 0, 0, 0, 0));
    if (f == 30) c.keys.push_back(MakeKey(1, T, 30, 30, 0, 0));
  }
  b.clips = {c};
  LoadedModel m(b);
  Play(m.get(), "c");
  Advance(27.5f);
  EXPECT_EQ(0.0f, Sample()[1].translation.x);  // still only its frame-0 key
  EXPECT_NEAR(27.5f, Sample()[0].translation.x, 1e-4f);
  Advance(1.0f);  // 28.5: the dense channel's window passed frame 28, the frame-30 key is in
  EXPECT_NEAR(28.5f, Sample()[1].translation.x, 1e-4f);
}

TEST_F(AnimSampling, KeysOfNoBoneOrOfBadBonesAndChannelsAreSkipped) {
  ModelBuilder b = ChainBuilder(2);
  b.clips = {BuilderClip{"c", 10.0f, 1.0f,
                         {MakeKey(kKeyBoneNone, T, 0, 9, 9, 9), MakeKey(0, T, 0, 1, 0, 0),
                          MakeKey(1, T, 0, 2, 0, 0), MakeKey(1, S, 0, 3, 3, 3)}}};
  LoadedModel m(b);
  // The loader refuses the bad keys; patch them in afterwards, as a model built by hand might
  // hold them.
  m->keys[2].boneChannel = AnimationKey::PackBoneChannel(2, T);      // past the two bones
  m->keys[3].boneChannel = AnimationKey::PackBoneChannel(1, 3);      // channel 3
  Play(m.get(), "c");
  Advance(1.0f);
  // A skipped key still moves the cursor. If it did not, the walk would stay on that key and
  // nothing after it would load.
  EXPECT_EQ(4u, Pb().nextKey);  // all consumed
  const std::vector<Transform> pose = Sample();
  EXPECT_EQ(glm::vec3(1, 0, 0), pose[0].translation);
  EXPECT_EQ(glm::vec3(0), pose[1].translation);
  EXPECT_EQ(glm::vec3(1), pose[1].scale);
}

// With kKeyBoneNone + 2 bones, the number that marks a key of no bone is also a valid bone index.
// A range check alone would write the key into that bone's window, so the marker needs its own
// test. The neighbouring bone just below it must still receive its key.
TEST_F(AnimSampling, KeyOfNoBoneIsSkippedInASkeletonOfMoreThan16383Bones) {
  ModelBuilder b = ChainBuilder(kKeyBoneNone + 2);
  b.bones[kKeyBoneNone].restTranslation = glm::vec3(1, 2, 3);
  b.clips = {BuilderClip{"c", 10.0f, 1.0f,
                         {MakeKey(kKeyBoneNone, T, 0, 9, 9, 9),
                          MakeKey(kKeyBoneNone - 1, T, 0, 4, 0, 0)}}};
  LoadedModel m(b);
  Play(m.get(), "c");
  Advance(1.0f);
  EXPECT_EQ(2u, Pb().nextKey);
  // The newest key sits in slot 3, so an empty slot 3 means the channel received none.
  EXPECT_EQ(kEmptyKeySlot, Pb().windows[kKeyBoneNone].keys[T][3]);
  const std::vector<Transform> pose = Sample();
  EXPECT_EQ(glm::vec3(1, 2, 3), pose[kKeyBoneNone].translation);  // its rest value
  EXPECT_EQ(glm::vec3(4, 0, 0), pose[kKeyBoneNone - 1].translation);
}

// Two keys on one frame leave no span to divide by, and the later one in the window has to win.
// For the rotation that is z = 1 with w = 0, a half turn about z.
TEST_F(AnimSampling, KeysOnOneFrameGiveTheLaterKeyNotNaN) {
  ModelBuilder b = ChainBuilder(1);
  b.clips = {BuilderClip{"c", 10.0f, 1.0f,
                         {MakeKey(0, T, 0, 1, 0, 0), MakeKey(0, T, 0, 2, 0, 0),
                          MakeKey(0, R, 0, 0, 0, 0), MakeKey(0, R, 0, 0, 0, 1)}}};
  LoadedModel m(b);
  Play(m.get(), "c");
  Advance(0.0f);  // time 0 - frame 0 over 0 frames: 0/0 without the guard
  const std::vector<Transform> pose = Sample();
  EXPECT_EQ(glm::vec3(2, 0, 0), pose[0].translation);
  EXPECT_QUAT_NEAR(glm::quat(0, 0, 0, 1), pose[0].rotation, 1e-6f);
  const AnimationKey* keys = m->keys;
  // Swapping the two indices swaps the answer, which shows that the second argument decides it and
  // not the larger index.
  EXPECT_EQ(glm::vec3(2, 0, 0), state_->SampleLinear(keys, 0, 1));
  EXPECT_EQ(glm::vec3(1, 0, 0), state_->SampleLinear(keys, 1, 0));
}

TEST_F(AnimSampling, ATimeBeforeAChannelsFirstKeyClampsToIt) {
  // A channel whose first key lies after the current time would give a negative t.
  ModelBuilder b = ChainBuilder(1);
  b.clips = {BuilderClip{"c", 10.0f, 1.0f, {MakeKey(0, T, 4, 4, 0, 0), MakeKey(0, T, 8, 8, 0, 0)}}};
  LoadedModel m(b);
  Play(m.get(), "c");
  // Unclamped, t would be (1 - 4) / (8 - 4) = -0.75 and the sample would be 4 - 3 = 1 instead of
  // 4.
  Advance(1.0f);
  EXPECT_EQ(glm::vec3(4, 0, 0), Sample()[0].translation);
}

// Duration and tick rate must each be finite and above 0, or FindClip finds nothing. Time and
// cursor then stay at 0 and the bone shows its rest translation, although the clip holds a key.
TEST_F(AnimSampling, ClipWithUnusableTimingIsTreatedAsMissing) {
  const f32 nan = std::nanf("");
  const f32 inf = INFINITY;
  const struct {
    f32 duration, ticksPerSecond;
  } cases[] = {{0, 30}, {-1, 30}, {nan, 30}, {inf, 30}, {10, 0}, {10, -30}, {10, nan}, {10, inf}};
  for (const auto& c : cases) {
    ModelBuilder b = ChainBuilder(1);
    b.bones[0].restTranslation = glm::vec3(3, 0, 0);
    b.clips = {BuilderClip{"c", c.duration, c.ticksPerSecond, {MakeKey(0, T, 0, 1, 0, 0)}}};
    LoadedModel m(b);
    EXPECT_EQ(nullptr, FindClip(m.get(), "c")) << c.duration << " " << c.ticksPerSecond;
    Play(m.get(), "c");
    EXPECT_EQ(0.0f, state_->GetDuration(m.get()));
    Advance(1.0f);
    EXPECT_EQ(0.0f, Pb().time);
    EXPECT_EQ(0u, Pb().nextKey);
    EXPECT_EQ(glm::vec3(3, 0, 0), Sample()[0].translation);  // rest pose
  }
}

TEST_F(AnimSampling, MissingClipLeavesTheRestPoseAndNoDuration) {
  ModelBuilder b = ChainBuilder(1);
  b.bones[0].restScale = glm::vec3(2);
  b.clips = {BuilderClip{"c", 10.0f, 1.0f, {MakeKey(0, S, 0, 5, 5, 5)}}};
  LoadedModel m(b);
  Play(m.get(), "nope");
  Advance(1.0f);
  EXPECT_EQ(0.0f, state_->GetDuration(m.get()));
  EXPECT_EQ(glm::vec3(2), Sample()[0].scale);
  EXPECT_EQ(0.0f, state_->GetNormalizedTime());
  // The duration is looked up by name on each call, so it follows the new name without another
  // Enter.
  state_->clipName = "c";
  EXPECT_NEAR(10.0f, state_->GetDuration(m.get()), 1e-6f);
  // Exit releases the playback record, and the normalized time must then read 0 rather than reach
  // through the null pointer.
  state_->Exit();
  EXPECT_EQ(nullptr, state_->playback);
  EXPECT_EQ(0.0f, state_->GetNormalizedTime());
}

}  // namespace
}  // namespace orvo
