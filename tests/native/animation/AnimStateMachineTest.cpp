/*
 * Drives an AnimationComponent through cross-fades and checks both the state machine's fields and
 * the pose that comes out. The usual path is CrossFade, which queues a request on one layer, then
 * Step, which advances by the given seconds and acts on the queue, then EvaluatePose or
 * ComputeBoneMatrices, which reads the blended bones. A request shows no effect before the Step
 * that follows it, so that order matters in each test. Later tests change the model under a
 * playing component, move components and machines in memory, and run them inside the entity
 * component pool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "support/EcsFixture.h"
#include "support/AnimFixture.h"

namespace orvo {
namespace {

using test::BuilderClip;
using test::ChainBuilder;
using test::EvaluatePose;
using test::LoadedModel;
using test::MakeKey;
using test::ModelBuilder;
using test::Step;

// Two bones; clip "A" holds bone translation (10, 0, 0) for 1 s, clip "B" (0, 10, 0) with scale
// 2 for 2 s (10 ticks per second); "Z" has no usable length.
ModelBuilder TwoClipBuilder(u32 numBones = 2) {
  // Each channel gets a single key at frame 0, so a sampled bone is constant over its clip. The
  // expected poses then depend on the fade weights alone, not on the playing time.
  ModelBuilder b = ChainBuilder(numBones);
  BuilderClip a{"A", 10.0f, 10.0f, {}};
  BuilderClip bb{"B", 20.0f, 10.0f, {}};
  for (u32 i = 0; i < numBones; ++i) {
    a.keys.push_back(MakeKey(i, kChannelTranslation, 0, 10, 0, 0));
    bb.keys.push_back(MakeKey(i, kChannelTranslation, 0, 0, 10, 0));
    bb.keys.push_back(MakeKey(i, kChannelScale, 0, 2, 2, 2));
  }
  b.clips = {a, bb, BuilderClip{"Z", 0.0f, 10.0f, {}}};
  return b;
}

// Holds a component whose base layer has four states: the built-in entry state at index 0, then A,
// B and Z, each playing the clip of its own name. Nothing is playing until a test requests a
// state.
class AnimStateMachine : public ::testing::Test {
 protected:
  AnimStateMachine() : model_(TwoClipBuilder()) {
    comp_.model = model_.get();
    AnimationStateMachine& sm = Machine();
    for (const char* name : {"A", "B", "Z"}) sm.AddState(name, true)->clipName = name;
  }
  AnimationStateMachine& Machine(size_t layer = 0) { return comp_.layers[layer].stateMachine; }
  // The entry state has no name in stateIndices, so tests reach it through states[0] instead. The
  // static_cast relies on the named nodes all coming from AddState.
  AnimationState* State(const char* name, size_t layer = 0) {
    AnimationStateMachine& sm = Machine(layer);
    return static_cast<AnimationState*>(sm.states[sm.stateIndices.at(name)].get());
  }
  // Switches to `name` at once.
  void Jump(const char* name) {
    // A zero fade with a zero time step applies the request without moving the clip, so the state
    // is left at time 0. A failed ASSERT here returns from Jump only; the calling test goes on.
    ASSERT_EQ(0, comp_.CrossFade(name, 0.0f, 0));
    Step(comp_, 0.0f);
    ASSERT_EQ(State(name), Machine().current);
  }

  // Declared before comp_ so that it is destroyed after it, since comp_ keeps a raw pointer to
  // this model.
  LoadedModel model_;
  AnimationComponent comp_;
};

TEST(AnimComponent, NewComponentHasOneBaseLayerAtEntry) {
  AnimationComponent c;
  EXPECT_EQ(kMaxEntities, c.entity.id);
  EXPECT_EQ(nullptr, c.model);
  EXPECT_EQ(0x1FFFFu, c.boneMatricesBuffer.Value());
  EXPECT_EQ(0u, c.boneMatricesSize);
  EXPECT_TRUE(c.ikTargets.empty());
  ASSERT_EQ(1u, c.layers.size());
  const AnimationLayer& base = c.layers[0];
  EXPECT_EQ("Base", base.name);
  EXPECT_EQ(1.0f, base.weight);
  EXPECT_EQ(kBlendOverride, base.blendMode);
  EXPECT_TRUE(base.boneMask.empty());
  const AnimationStateMachine& sm = base.stateMachine;
  EXPECT_EQ("default", sm.name);
  ASSERT_EQ(1u, sm.states.size());
  EXPECT_EQ(sm.states[0].get(), sm.current);
  EXPECT_EQ("entry", sm.current->name);
  EXPECT_EQ(nullptr, sm.previous);
  // The entry state exists but is not indexed by name.
  EXPECT_TRUE(sm.stateIndices.empty());
  EXPECT_EQ(0.0f, sm.GetNormalizedTime());
  // Without a clip the duration is 0, and asking for it with a null model is allowed here.
  EXPECT_EQ(0.0f, sm.GetDuration(nullptr));
}

TEST_F(AnimStateMachine, UnknownStateNameIsDroppedAndReportsSuccess) {
  // The return value 0 says nothing about the name; the request simply leads nowhere, and the
  // queue is empty after the Step.
  EXPECT_EQ(0, comp_.CrossFade("nope", 0.5f, 0));
  Step(comp_, 0.1f);
  EXPECT_EQ("entry", Machine().current->name);
  EXPECT_EQ(nullptr, Machine().previous);
  EXPECT_TRUE(Machine().requests.empty());
}

TEST_F(AnimStateMachine, LayerIndexPastTheLayersIsRefusedAndQueuesNothing) {
  EXPECT_EQ(-1, comp_.CrossFade("A", 0.5f, 1));
  // The largest index is tried as well, because adding one to it would wrap to 0 and look like a
  // valid layer.
  EXPECT_EQ(-1, comp_.CrossFade("A", 0.5f, ~u64{0}));
  EXPECT_TRUE(Machine().requests.empty());
  Step(comp_, 0.1f);
  EXPECT_EQ("entry", Machine().current->name);
}

TEST_F(AnimStateMachine, OldestAcceptableRequestWinsAndTheRestAreDropped) {
  Jump("A");
  // The unknown name is passed over, B is taken, and the later request for A is discarded. Had the
  // whole queue been played through, the machine would have ended in A again.
  comp_.CrossFade("nope", 0.0f, 0);
  comp_.CrossFade("B", 0.0f, 0);
  comp_.CrossFade("A", 0.0f, 0);
  Step(comp_, 0.1f);
  EXPECT_EQ(State("B"), Machine().current);
  EXPECT_EQ(State("A"), Machine().previous);
  EXPECT_TRUE(Machine().requests.empty());
  Step(comp_, 0.1f);  // nothing carried over
  EXPECT_EQ(State("B"), Machine().current);
}

TEST_F(AnimStateMachine, RequestForThePlayingStateChangesNothingEvenWhileItFadesIn) {
  comp_.CrossFade("A", 0.5f, 0);  // 0.5 s fade out of entry
  Step(comp_, 0.1f);
  // The fade fraction is multiplied by the length of the target clip: 0.5 of A's 1 s.
  EXPECT_NEAR(0.5f, Machine().fadeDuration, 1e-6f);
  const AnimPlayback* pb = State("A")->playback.get();
  comp_.CrossFade("A", 0.5f, 0);
  Step(comp_, 0.1f);
  EXPECT_EQ(State("A"), Machine().current);
  EXPECT_EQ(pb, State("A")->playback.get());  // not entered again
  // Two steps of 0.1 s at 10 ticks per second put the clip at tick 2; a restart would have left it
  // at 1.
  EXPECT_NEAR(2.0f, State("A")->playback->time, 1e-5f);  // not restarted
  EXPECT_NEAR(0.2f, Machine().fadeTime, 1e-6f);
  EXPECT_NEAR(0.5f, Machine().fadeDuration, 1e-6f);
}

TEST_F(AnimStateMachine, CrossFadeWeightsFollowTheFadeTime) {
  Jump("A");
  comp_.CrossFade("B", 0.5f, 0);  // half of B's 2 s
  Step(comp_, 0.25f);             // the first blended frame already has a = 0.25
  EXPECT_NEAR(1.0f, Machine().fadeDuration, 1e-6f);
  std::vector<Transform> pose = EvaluatePose(comp_);
  // The weight of B is a = 0.25 / 1.0, so translation is 0.75 of (10, 0, 0) plus 0.25 of (0, 10,
  // 0), and scale is 0.75 * 1 + 0.25 * 2 = 1.25.
  EXPECT_VEC3_NEAR(glm::vec3(7.5f, 2.5f, 0), pose[0].translation, 1e-5f);
  EXPECT_VEC3_NEAR(glm::vec3(1.25f), pose[0].scale, 1e-5f);
  Step(comp_, 0.5f);
  pose = EvaluatePose(comp_);
  EXPECT_VEC3_NEAR(glm::vec3(2.5f, 7.5f, 0), pose[1].translation, 1e-5f);
  Step(comp_, 0.25f);  // fadeTime 1.0 = fadeDuration: still fading, all weight on B
  EXPECT_NE(0.0f, Machine().fadeDuration);
  EXPECT_VEC3_NEAR(glm::vec3(0, 10, 0), EvaluatePose(comp_)[0].translation, 1e-5f);
  // Taken while A is still the fading state. The Step that ends the fade must already leave A's
  // time alone, or the comparison below would fail.
  const f32 timeOfA = State("A")->playback->time;
  Step(comp_, 0.25f);  // past it: the fade is over
  EXPECT_EQ(0.0f, Machine().fadeDuration);
  EXPECT_EQ(State("A"), Machine().previous);
  ASSERT_NE(nullptr, State("A")->playback);  // stays entered, frozen
  Step(comp_, 0.25f);
  EXPECT_EQ(timeOfA, State("A")->playback->time);
  pose = EvaluatePose(comp_);
  // With the fade over B is sampled alone, so the result is compared exactly and not within a
  // tolerance.
  EXPECT_EQ(glm::vec3(0, 10, 0), pose[0].translation);
  EXPECT_EQ(glm::vec3(2), pose[0].scale);
}

TEST(AnimCrossFade, RotationsTurnByThePartialRotationsOfBothStates) {
  // One bone; "A" turns 60 degrees about z, "B" 90 about x, "P" 40 about y (1 s each).
  const auto key = [](f32 degrees, const glm::vec3& axis) {
    // A rotation key carries only the x, y and z of a unit quaternion, the axis times the sine of
    // half the angle; w follows from the unit length. For 60 degrees about z this is (0, 0, 0.5).
    const glm::vec3 v = axis * std::sin(glm::radians(degrees) * 0.5f);
    return MakeKey(0, kChannelRotation, 0, v.x, v.y, v.z);
  };
  ModelBuilder b = ChainBuilder(1);
  b.clips = {BuilderClip{"A", 10.0f, 10.0f, {key(60, glm::vec3(0, 0, 1))}},
             BuilderClip{"B", 10.0f, 10.0f, {key(90, glm::vec3(1, 0, 0))}},
             BuilderClip{"P", 10.0f, 10.0f, {key(40, glm::vec3(0, 1, 0))}}};
  LoadedModel m(b);
  const auto turn = [](f32 degrees, const glm::vec3& axis) {
    return glm::angleAxis(glm::radians(degrees), axis);
  };
  const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);

  // Layer 0 fades from A to B at a = 0.25 with weight 1: slerp(1, B, a) (x) slerp(1, A, 1 - a).
  AnimationComponent c;
  c.model = m.get();
  AnimationStateMachine& sm = c.layers[0].stateMachine;
  for (const char* name : {"A", "B"}) sm.AddState(name, true)->clipName = name;
  c.CrossFade("A", 0.0f, 0);
  Step(c, 0.0f);
  c.CrossFade("B", 0.5f, 0);  // 0.5 s
  Step(c, 0.125f);
  // The fade is at 0.125 / 0.5 = 0.25, so B gives 90 * 0.25 = 22.5 degrees and A gives 60 * 0.75 =
  // 45. The right factor turns first, so swapping the two would give another rotation.
  EXPECT_QUAT_NEAR(turn(22.5f, x) * turn(45.0f, z), EvaluatePose(c)[0].rotation, 1e-5f);

  // Over a base layer playing P, a weight-0.5 override layer at a = 0.25 keeps the normalised
  // base rotation and turns it by A at 0.375, then by B at 0.125.
  AnimationComponent layered;
  layered.model = m.get();
  layered.layers[0].stateMachine.AddState("P", true)->clipName = "P";
  layered.CrossFade("P", 0.0f, 0);
  // Growing the array can move the layers, so the reference to the upper machine is taken only
  // after this call.
  layered.layers.emplace_back("upper", 0.5f, kBlendOverride);
  AnimationStateMachine& upper = layered.layers[1].stateMachine;
  for (const char* name : {"A", "B"}) upper.AddState(name, true)->clipName = name;
  layered.CrossFade("A", 0.0f, 1);
  Step(layered, 0.0f);
  layered.CrossFade("B", 0.5f, 1);
  Step(layered, 0.125f);
  // The layer weight scales both shares: A turns by 60 * 0.5 * 0.75 = 22.5 degrees and B by 90 *
  // 0.5 * 0.25 = 11.25, on top of the 40 degrees of P.
  EXPECT_QUAT_NEAR(turn(11.25f, x) * turn(22.5f, z) * turn(40.0f, y),
                   EvaluatePose(layered)[0].rotation, 1e-5f);
}

TEST_F(AnimStateMachine, FirstFadeOutOfEntryGrowsTheModelFromNothing) {
  comp_.CrossFade("A", 0.5f, 0);
  Step(comp_, 0.1f);  // a = 0.2
  const std::vector<Transform> pose = EvaluatePose(comp_);
  EXPECT_EQ(Machine().states[0].get(), Machine().previous);
  EXPECT_VEC3_NEAR(glm::vec3(2, 0, 0), pose[0].translation, 1e-5f);
  // Entry adds no pose at all, not even the rest pose, so the scale is 0.2 * 1 and not 1.
  EXPECT_VEC3_NEAR(glm::vec3(0.2f), pose[0].scale, 1e-5f);
}

TEST_F(AnimStateMachine, TransitionBackToTheFadingOutStateRestartsIt) {
  Jump("A");
  Step(comp_, 0.3f);
  comp_.CrossFade("B", 0.5f, 0);
  Step(comp_, 0.25f);
  ASSERT_EQ(State("A"), Machine().previous);
  comp_.CrossFade("A", 0.5f, 0);
  // A stood at tick 3 or later before this request. Reading tick 1 afterwards shows that it was
  // entered anew, not resumed, though it was still the previous state.
  Step(comp_, 0.1f);
  EXPECT_EQ(State("A"), Machine().current);
  EXPECT_EQ(State("B"), Machine().previous);
  EXPECT_NEAR(1.0f, State("A")->playback->time, 1e-5f);  // from its first frame again
  EXPECT_NEAR(0.5f, Machine().fadeDuration, 1e-6f);
  // B fades out from full weight: a = 0.2 toward A.
  EXPECT_VEC3_NEAR(glm::vec3(2, 8, 0), EvaluatePose(comp_)[0].translation, 1e-5f);
}

// Also shows how long a state stays entered: A keeps its playback while it is the previous state
// and loses it once B takes that place.
TEST_F(AnimStateMachine, ZeroFadeOrZeroDurationSwitchesAtOnce) {
  Jump("A");
  Step(comp_, 0.2f);
  const f32 timeOfA = State("A")->playback->time;
  comp_.CrossFade("B", 0.0f, 0);
  Step(comp_, 0.1f);
  EXPECT_EQ(0.0f, Machine().fadeDuration);
  EXPECT_EQ(glm::vec3(0, 10, 0), EvaluatePose(comp_)[0].translation);
  ASSERT_NE(nullptr, State("A")->playback);  // stays entered, not advanced
  EXPECT_EQ(timeOfA, State("A")->playback->time);

  comp_.CrossFade("Z", 0.5f, 0);  // no usable clip: duration 0, so no fade; rest pose
  Step(comp_, 0.1f);
  EXPECT_EQ(State("Z"), Machine().current);
  EXPECT_EQ(0.0f, Machine().fadeDuration);
  EXPECT_EQ(nullptr, State("A")->playback);  // exited when B became the previous state
  EXPECT_EQ(glm::vec3(0), EvaluatePose(comp_)[0].translation);
}

TEST_F(AnimStateMachine, NegativeOrNaNFadeFractionSwitchesAtOnce) {
  // Infinity is tested along with the two cases in the test's name; multiplied by B's length it
  // could never yield a finite fade.
  for (f32 fraction : {-0.5f, std::nanf(""), INFINITY}) {
    Jump("A");
    comp_.CrossFade("B", fraction, 0);
    Step(comp_, 0.1f);
    EXPECT_EQ(0.0f, Machine().fadeDuration) << fraction;
    const Transform bone = EvaluatePose(comp_)[0];
    EXPECT_EQ(glm::vec3(0, 10, 0), bone.translation) << fraction;
  }
}

TEST_F(AnimStateMachine, FadeShorterThanTheFrameEndsInTheUpdateThatStartsIt) {
  Jump("A");
  comp_.CrossFade("B", 0.01f, 0);  // 0.02 s
  Step(comp_, 0.1f);
  // The 0.1 s step is longer than the whole fade, so no blended frame is ever seen.
  EXPECT_EQ(0.0f, Machine().fadeDuration);
  EXPECT_EQ(glm::vec3(0, 10, 0), EvaluatePose(comp_)[0].translation);
}

TEST_F(AnimStateMachine, LaterStateOfADuplicateNameIsTheOneReached) {
  AnimationState* first = Machine().AddState("dup", true);
  AnimationState* second = Machine().AddState("dup", false);
  // Entry, A, B, Z and the two duplicates. The first one stays in the array, but its name now
  // leads to the second.
  EXPECT_EQ(6u, Machine().states.size());
  comp_.CrossFade("dup", 0.0f, 0);
  Step(comp_, 0.1f);
  EXPECT_EQ(second, Machine().current);
  EXPECT_NE(first, Machine().current);
}

TEST_F(AnimStateMachine, NormalizedTimeAndDurationAreThoseOfTheCurrentState) {
  Jump("B");
  Step(comp_, 0.5f);
  // 0.5 s of B's 2 s is 0.25.
  EXPECT_NEAR(0.25f, Machine().GetNormalizedTime(), 1e-6f);
  EXPECT_NEAR(2.0f, Machine().GetDuration(model_.get()), 1e-6f);
}

TEST_F(AnimStateMachine, ModelChangeReentersThePlayingAndFadingStates) {
  Jump("A");
  comp_.CrossFade("B", 0.5f, 0);
  Step(comp_, 0.25f);
  // There is one key window per bone, so the window count tells which model a playback was entered
  // for.
  ASSERT_EQ(2u, State("A")->playback->windows.size());

  LoadedModel bigger(TwoClipBuilder(5));
  comp_.model = bigger.get();
  Step(comp_, 0.1f);
  ASSERT_NE(nullptr, State("A")->playback);
  ASSERT_NE(nullptr, State("B")->playback);
  EXPECT_EQ(5u, State("A")->playback->windows.size());
  EXPECT_EQ(5u, State("B")->playback->windows.size());
  // One 0.1 s step from the start gives tick 1; going on from the old time of 0.25 s would give
  // 3.5.
  EXPECT_NEAR(1.0f, State("B")->playback->time, 1e-5f);  // entered again, then one frame
  std::vector<glm::mat4> out(5);
  // The size is in bytes, 64 for each 4x4 float matrix.
  EXPECT_EQ(0, comp_.ComputeBoneMatrices(out.data(), 5 * 64));

  LoadedModel smaller(TwoClipBuilder(1));
  comp_.model = smaller.get();
  out.assign(1, glm::mat4(0.0f));
  // Computing matrices must itself notice the new model, since windows left from five bones do not
  // fit a model with one.
  EXPECT_EQ(0, comp_.ComputeBoneMatrices(out.data(), 64));  // without an Update in between
  EXPECT_EQ(1u, State("B")->playback->windows.size());

  // The same model slot loaded again from another image (a slot reused after a level unload).
  std::vector<u8> image = TwoClipBuilder(4).Build();
  // The model keeps its address while its contents change, so comparing pointers alone would miss
  // this and keep the windows of the old image.
  ASSERT_EQ(0, ParseModelImage(image.data(), image.size(), smaller.get()));
  out.assign(4, glm::mat4(0.0f));
  Step(comp_, 0.1f);
  EXPECT_EQ(4u, State("B")->playback->windows.size());
  EXPECT_EQ(0, comp_.ComputeBoneMatrices(out.data(), 4 * 64));
}

// The machine's current and previous pointers must still name the right nodes after the layers,
// the component and finally the machine itself have moved.
TEST_F(AnimStateMachine, LayersAndMachinesMoveWithTheirNodes) {
  Jump("A");
  comp_.CrossFade("B", 0.5f, 0);
  Step(comp_, 0.25f);
  // Growth of the layer array moves the layers; the pool swaps whole records.
  for (int i = 0; i < 20; ++i) comp_.layers.emplace_back("extra", 0.0f, kBlendAdditive);
  AnimationComponent other;
  std::swap(comp_, other);
  EXPECT_EQ(1u, comp_.layers.size());
  ASSERT_EQ(21u, other.layers.size());
  AnimationStateMachine& sm = other.layers[0].stateMachine;
  EXPECT_EQ("B", sm.current->name);
  EXPECT_EQ("A", sm.previous->name);
  other.model = model_.get();
  Step(other, 0.25f);
  // The fade goes on across the swap: 0.25 s before and 0.25 s after make half of its 1 s. The
  // extra layers have weight 0 and leave the pose alone.
  EXPECT_VEC3_NEAR(glm::vec3(5, 5, 0), EvaluatePose(other)[0].translation, 1e-5f);

  AnimationStateMachine moved(std::move(sm));
  EXPECT_EQ(nullptr, sm.current);  // a moved-from machine is empty and inert
  AnimEvalContext ctx;
  sm.Update(&ctx);
  EXPECT_EQ("B", moved.current->name);
}

using AnimPool = test::EcsTest;

TEST_F(AnimPool, PlayingRecordsSurviveSwapsClearAndCollection) {
  LoadedModel m(TwoClipBuilder());
  std::vector<Entity> entities;
  for (int i = 0; i < 8; ++i) {
    const Entity e = Entity::Create();
    entities.push_back(e);
    const Component<AnimationComponent> c = e.AddComponent<AnimationComponent>();
    ASSERT_TRUE(c);
    c->model = m.get();
    for (const char* name : {"A", "B"}) c->layers[0].stateMachine.AddState(name, true)->clipName = name;
    c->CrossFade("A", 0.0f, 0);
    Step(*c, 0.1f);
    // Leaves each record in the middle of a 1 s fade, so both current and previous must survive
    // the moves.
    c->CrossFade("B", 0.5f, 0);
    Step(*c, 0.1f);
  }
  Component<AnimationComponent>::Destroy(entities[0]);  // moves records around the pool
  Component<AnimationComponent>::Destroy(entities[3]);
  Component<AnimationComponent>::CollectDestroyed();
  for (int i : {1, 2, 4, 5, 6, 7}) {
    // Looked up afresh through the entity, because the record may now sit elsewhere in the pool.
    const Component<AnimationComponent> c = entities[i].GetComponent<AnimationComponent>();
    ASSERT_TRUE(c);
    EXPECT_EQ(entities[i], c->entity);
    const AnimationStateMachine& sm = c->layers[0].stateMachine;
    EXPECT_EQ("B", sm.current->name);
    EXPECT_EQ("A", sm.previous->name);
    Step(*c, 0.1f);
    glm::mat4 out[2];
    EXPECT_EQ(0, c->ComputeBoneMatrices(out, sizeof(out)));
  }
  ComponentRegistry::Clear();
  Component<AnimationComponent>::CollectDestroyed();
  const Component<AnimationComponent> fresh = entities[1].AddComponent<AnimationComponent>();
  ASSERT_TRUE(fresh);
  // An entity that had a playing component before the clear gets a new one holding nothing but the
  // entry state.
  EXPECT_EQ(1u, fresh->layers[0].stateMachine.states.size());
  EXPECT_EQ("entry", fresh->layers[0].stateMachine.current->name);
}

TEST(AnimBlendDeathTest, UnknownBlendModeIsAnInvariantViolation) {
  LoadedModel m(TwoClipBuilder());
  AnimationComponent c;
  c.model = m.get();
  c.layers[0].stateMachine.AddState("A", true)->clipName = "A";
  // Set before the first Step, which must still run normally; the bad mode is met only when
  // matrices are computed.
  c.layers[0].blendMode = static_cast<AnimationBlendMode>(7);
  std::vector<glm::mat4> out(2);
  c.CrossFade("A", 0.0f, 0);
  Step(c, 0.1f);
  // EXPECT_DEATH runs the call in a child process, so this component remains usable for the fading
  // case below.
  EXPECT_DEATH(c.ComputeBoneMatrices(out.data(), 128), "Assertion failed: 0");
  c.layers[0].stateMachine.AddState("B", true)->clipName = "B";
  c.CrossFade("B", 0.5f, 0);
  Step(c, 0.1f);  // fading: the machine's own preparation asserts
  EXPECT_DEATH(c.ComputeBoneMatrices(out.data(), 128), "Assertion failed: 0");
}

}  // namespace
}  // namespace orvo
