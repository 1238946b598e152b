/*
 * Checks the path from a component's layers to the matrices uploaded for skinning. Layers blend
 * into one pose of local transforms; each bone's local matrix is multiplied onto its parent's,
 * then by the bone's offset, and written transposed to the caller's buffer. The AnimSkinning tests
 * compare that buffer with products built by glm, and the AnimLayers tests stop at the blended
 * pose from EvaluatePose. The model is set before a clip is played, and Step has to run before
 * keys show in the result.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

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

constexpr u32 T = kChannelTranslation;
constexpr u32 R = kChannelRotation;
constexpr u32 S = kChannelScale;

// These compose right to left: in Translate * RotateZ the rotation acts first, in the order in
// which the expected bone matrices are built.
glm::mat4 Translate(f32 x, f32 y, f32 z) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z)); }
glm::mat4 RotateZ(f32 deg) { return glm::rotate(glm::mat4(1.0f), glm::radians(deg), glm::vec3(0, 0, 1)); }
glm::mat4 Scale(f32 s) { return glm::scale(glm::mat4(1.0f), glm::vec3(s)); }

// A three-bone chain with a non-trivial bind pose; offsets are the inverse bind matrices.
ModelBuilder BindChain() {
  ModelBuilder b = ChainBuilder(3);
  b.bones[0].bindLocal = Translate(0, 1, 0);
  b.bones[1].bindLocal = Translate(2, 0, 0) * RotateZ(30);
  b.bones[2].bindLocal = Translate(0, 3, 0) * Scale(0.5f);
  glm::mat4 world(1.0f);
  // A running product is enough because each bone's parent is the one before it. Bone 0 sits at
  // (0, 1, 0), so its offset moves by (0, -1, 0), and in the bind pose world times offset is the
  // identity for every bone.
  for (auto& bone : b.bones) {
    world = world * bone.bindLocal;
    bone.offset = glm::inverse(world);
  }
  return b;
}

// Adds a looping state named after its clip and switches to it. The state has to exist before
// CrossFade can find it by name, and a fade of length 0 leaves no earlier state mixed in. A failed
// ASSERT_EQ returns only from this helper, so the calling test carries on.
void Play(AnimationComponent& c, const char* clip, size_t layer = 0) {
  AnimationStateMachine& sm = c.layers[layer].stateMachine;
  sm.AddState(clip, true)->clipName = clip;
  ASSERT_EQ(0, c.CrossFade(clip, 0.0f, layer));
}

// With no state to sample, each bone falls back to its bindLocal, and the inverse bind offsets
// cancel it to the identity. That alone could hide a wrong product, hence the second half with the
// offsets removed.
TEST(AnimSkinning, WithoutAnyStateTheOutputIsTheBindPose) {
  ModelBuilder b = BindChain();
  LoadedModel m(b);
  AnimationComponent c;
  c.model = m.get();
  Step(c, 0.1f);
  glm::mat4 out[3];
  ASSERT_EQ(0, c.ComputeBoneMatrices(out, sizeof(out)));
  for (int i = 0; i < 3; ++i) EXPECT_MAT4_NEAR(glm::mat4(1.0f), out[i], 1e-5f);

  // Identity offsets show the bind model-space matrices themselves, transposed for upload.
  for (auto& bone : b.bones) bone.offset = glm::mat4(1.0f);
  LoadedModel plain(b);
  c.model = plain.get();
  ASSERT_EQ(0, c.ComputeBoneMatrices(out, sizeof(out)));
  const glm::mat4 w0 = b.bones[0].bindLocal, w1 = w0 * b.bones[1].bindLocal,
                  w2 = w1 * b.bones[2].bindLocal;
  EXPECT_MAT4_NEAR(glm::transpose(w0), out[0], 1e-5f);
  EXPECT_MAT4_NEAR(glm::transpose(w1), out[1], 1e-5f);
  EXPECT_MAT4_NEAR(glm::transpose(w2), out[2], 1e-5f);
}

// Keyed bones take translation * rotation * scale in place of their bindLocal. Bone 1's origin (0,
// 2, 0) is turned by bone 0 to (-2, 0, 0) and moved to (-1, 0, 0). Bone 2's rest translation (0,
// 0, 3) is doubled by bone 1's scale, which puts it at (-1, 0, 6) before its offset is applied.
TEST(AnimSkinning, ChainMatchesIndependentlyMultipliedMatrices) {
  ModelBuilder b = BindChain();
  b.bones[2].restTranslation = glm::vec3(0, 0, 3);  // bone 2 has no keys: its rest values
  b.bones[1].offset = Translate(-1, -2, -3);
  const f32 s45 = std::sin(glm::radians(45.0f));
  b.clips = {BuilderClip{"c", 10.0f, 1.0f,
                         {MakeKey(0, T, 0, 1, 0, 0), MakeKey(0, R, 0, 0, 0, s45),
                          MakeKey(1, T, 0, 0, 2, 0), MakeKey(1, S, 0, 2, 2, 2)}}};
  LoadedModel m(b);
  AnimationComponent c;
  c.model = m.get();
  Play(c, "c");
  Step(c, 0.5f);
  glm::mat4 out[3];
  ASSERT_EQ(0, c.ComputeBoneMatrices(out, sizeof(out)));

  const glm::mat4 l0 = Translate(1, 0, 0) * RotateZ(90);
  const glm::mat4 l1 = Translate(0, 2, 0) * Scale(2);
  const glm::mat4 l2 = Translate(0, 0, 3);
  EXPECT_MAT4_NEAR(glm::transpose(l0 * m->bones[0].offset), out[0], 1e-5f);
  EXPECT_MAT4_NEAR(glm::transpose(l0 * l1 * Translate(-1, -2, -3)), out[1], 1e-5f);
  EXPECT_MAT4_NEAR(glm::transpose(l0 * l1 * l2 * m->bones[2].offset), out[2], 1e-5f);
}

// A pose that is exactly the identity counts as not animated and is replaced by bindLocal, even
// when a key asked for it. Bone 0 therefore stays at (0, 1, 0). Bone 1 is keyed away from the
// identity, so its bind translation and 30-degree turn drop out and it lands at (5, 1, 0). Bone 2
// has no keys and identity rest values, so it takes its bindLocal too.
TEST(AnimSkinning, BoneKeyedToTheIdentityTakesItsBindLocal) {
  ModelBuilder b = BindChain();
  for (auto& bone : b.bones) bone.offset = glm::mat4(1.0f);
  b.clips = {BuilderClip{"c", 10.0f, 1.0f, {MakeKey(0, T, 0, 0, 0, 0), MakeKey(1, T, 0, 5, 0, 0)}}};
  LoadedModel m(b);
  AnimationComponent c;
  c.model = m.get();
  Play(c, "c");
  Step(c, 0.1f);
  glm::mat4 out[3];
  ASSERT_EQ(0, c.ComputeBoneMatrices(out, sizeof(out)));
  const glm::mat4 w0 = b.bones[0].bindLocal;  // keyed to the identity
  const glm::mat4 w1 = w0 * Translate(5, 0, 0);
  EXPECT_MAT4_NEAR(glm::transpose(w0), out[0], 1e-6f);
  EXPECT_MAT4_NEAR(glm::transpose(w1), out[1], 1e-6f);
  EXPECT_MAT4_NEAR(glm::transpose(w1 * b.bones[2].bindLocal), out[2], 1e-5f);
}

TEST(AnimSkinning, RefusalsWriteNothing) {
  LoadedModel m(BindChain());
  AnimationComponent c;
  glm::mat4 out[3];
  const glm::mat4 sentinel(7.0f);
  for (glm::mat4& o : out) o = sentinel;
  EXPECT_EQ(-1, c.ComputeBoneMatrices(out, sizeof(out)));  // no model
  c.model = m.get();
  // The size is in bytes, 64 for each matrix. Three bones need 192, so 191 is refused as a whole
  // and not filled with the two matrices that would fit.
  EXPECT_EQ(-1, c.ComputeBoneMatrices(out, 3 * 64 - 1));
  for (const glm::mat4& o : out) EXPECT_EQ(sentinel, o);
  EXPECT_EQ(0, c.ComputeBoneMatrices(out, 3 * 64));  // exactly enough
  EXPECT_NE(sentinel, out[0]);

  // The extra parentheses make this an object; without them the line would declare a function.
  LoadedModel rigid((ModelBuilder()));  // no bones: nothing to write
  c.model = rigid.get();
  for (glm::mat4& o : out) o = sentinel;
  EXPECT_EQ(0, c.ComputeBoneMatrices(out, 0));
  EXPECT_EQ(sentinel, out[0]);
}

TEST(AnimSkinning, MoreBonesThanTheSkinningBufferHoldsAreRefused) {
  LoadedModel fits(ChainBuilder(kMaxSkinnedBones));
  LoadedModel tooMany(ChainBuilder(kMaxSkinnedBones + 1));
  AnimationComponent c;
  // One matrix more than the limit, so the oversized skeleton fits the buffer and only the bone
  // limit can refuse it. In the first call the spare element shows that nothing is written past
  // the last bone.
  std::vector<glm::mat4> out(kMaxSkinnedBones + 1, glm::mat4(7.0f));
  c.model = fits.get();
  EXPECT_EQ(0, c.ComputeBoneMatrices(out.data(), static_cast<u32>(out.size() * 64)));
  EXPECT_EQ(glm::mat4(7.0f), out[kMaxSkinnedBones]);
  out.assign(out.size(), glm::mat4(7.0f));
  c.model = tooMany.get();
  Step(c, 0.1f);
  EXPECT_EQ(-1, c.ComputeBoneMatrices(out.data(), static_cast<u32>(out.size() * 64)));
  EXPECT_EQ(glm::mat4(7.0f), out[0]);
}

// A parent is used only if its index is lower than the bone's own, since its matrix has to be
// ready first. Both patched bones fail that, so each result is the bone's own bindLocal with no
// parent applied, matching to the bit.
TEST(AnimSkinning, ParentOrderBrokenInMemoryLeavesTheBoneARoot) {
  ModelBuilder b = ChainBuilder(3);
  b.bones[1].bindLocal = Translate(1, 0, 0);
  b.bones[2].bindLocal = Translate(0, 1, 0);
  LoadedModel m(b);
  m->bones[1].parent = 2;       // after its child: refused by the loader, patched here
  m->bones[2].parent = 0xFFFE;  // far past the skeleton
  AnimationComponent c;
  c.model = m.get();
  glm::mat4 out[3];
  ASSERT_EQ(0, c.ComputeBoneMatrices(out, sizeof(out)));
  EXPECT_MAT4_NEAR(glm::transpose(Translate(1, 0, 0)), out[1], 0.0f);
  EXPECT_MAT4_NEAR(glm::transpose(Translate(0, 1, 0)), out[2], 0.0f);
}

// Two bones; "A" moves both to (10, 0, 0), "B" moves both to (0, 10, 0) with scale 2.
ModelBuilder LayerModel(u32 numBones = 3) {
  ModelBuilder b = ChainBuilder(numBones);
  BuilderClip a{"A", 10.0f, 1.0f, {}}, bb{"B", 10.0f, 1.0f, {}};
  // Each channel has a single key at frame 0, so the samples are the same at every time and the
  // size of a step cannot affect the blend results.
  for (u32 i = 0; i < numBones; ++i) {
    a.keys.push_back(MakeKey(i, T, 0, 10, 0, 0));
    bb.keys.push_back(MakeKey(i, T, 0, 0, 10, 0));
    bb.keys.push_back(MakeKey(i, S, 0, 2, 2, 2));
  }
  b.clips = {a, bb};
  return b;
}

TEST(AnimLayers, MaskedOverrideLayerWritesOnlyItsBones) {
  LoadedModel m(LayerModel(4));
  AnimationComponent c;
  c.model = m.get();
  Play(c, "A");
  c.layers.emplace_back("upper", 1.0f, kBlendOverride);
  // The mask is neither sorted nor limited to the four bones, so it has to work as a plain set of
  // indices.
  c.layers[1].boneMask = {3, 9, 1};  // 9 names no bone and is passed over
  Play(c, "B", 1);
  Step(c, 0.1f);
  const std::vector<Transform> pose = EvaluatePose(c);
  EXPECT_EQ(glm::vec3(10, 0, 0), pose[0].translation);
  EXPECT_EQ(glm::vec3(0, 10, 0), pose[1].translation);
  EXPECT_EQ(glm::vec3(10, 0, 0), pose[2].translation);
  EXPECT_EQ(glm::vec3(0, 10, 0), pose[3].translation);
  EXPECT_EQ(glm::vec3(2), pose[3].scale);
  EXPECT_EQ(glm::vec3(1), pose[2].scale);
  glm::mat4 out[4];
  EXPECT_EQ(0, c.ComputeBoneMatrices(out, sizeof(out)));
}

TEST(AnimLayers, BlendModesOfASecondLayer) {
  // Override and replace mix scale toward B, so 1 and 2 at half weight give 1.5. Additive adds the
  // weighted scale itself: 1 + 0.5 * 2 = 2.
  const struct {
    AnimationBlendMode mode;
    glm::vec3 translation, scale;
  } cases[] = {
      {kBlendOverride, glm::vec3(5, 5, 0), glm::vec3(1.5f)},  // halfway from A toward B
      {kBlendAdditive, glm::vec3(10, 5, 0), glm::vec3(2.0f)},  // A + B / 2
      {kBlendReplace, glm::vec3(0, 5, 0), glm::vec3(1.5f)},    // halfway from identity
  };
  for (const auto& k : cases) {
    LoadedModel m(LayerModel());
    AnimationComponent c;
    c.model = m.get();
    Play(c, "A");
    c.layers.emplace_back("second", 0.5f, k.mode);
    Play(c, "B", 1);
    Step(c, 0.1f);
    const Transform bone = EvaluatePose(c)[1];
    EXPECT_VEC3_NEAR(k.translation, bone.translation, 1e-5f);
    EXPECT_VEC3_NEAR(k.scale, bone.scale, 1e-5f);
  }
}

TEST(AnimLayers, FadingLayerPreparesItsBonesByMode) {
  // A layer of weight 0.5 fading from A to B at a = 0.5, over a base pose of A.
  const struct {
    AnimationBlendMode mode;
    glm::vec3 translation, scale;
  } cases[] = {
      // (1 - w) * P + w * ((1 - a) * A + a * B)
      {kBlendOverride, glm::vec3(7.5f, 2.5f, 0), glm::vec3(1.25f)},
      // P + w * ((1 - a) * A + a * B)
      {kBlendAdditive, glm::vec3(12.5f, 2.5f, 0), glm::vec3(1.75f)},
      // w * ((1 - a) * A + a * B), from zero scale
      {kBlendReplace, glm::vec3(2.5f, 2.5f, 0), glm::vec3(0.75f)},
  };
  for (const auto& k : cases) {
    LoadedModel m(LayerModel());
    AnimationComponent c;
    c.model = m.get();
    Play(c, "A");
    c.layers.emplace_back("second", 0.5f, k.mode);
    Play(c, "A", 1);
    // Lets layer 1 settle in A first, so that the fade below has a state to leave.
    Step(c, 0.1f);
    c.layers[1].stateMachine.AddState("B", true)->clipName = "B";
    // The fade length is a fraction of the clip: 0.2 of 10 s is 2 s, so the 1 s step below stops
    // exactly halfway. Play is not used here because it would switch to B at once.
    c.CrossFade("B", 0.2f, 1);  // 2 s fade
    Step(c, 1.0f);
    const Transform bone = EvaluatePose(c)[2];
    EXPECT_VEC3_NEAR(k.translation, bone.translation, 1e-5f);
    EXPECT_VEC3_NEAR(k.scale, bone.scale, 1e-5f);
  }
}

}  // namespace
}  // namespace orvo
