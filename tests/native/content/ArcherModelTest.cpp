// The archer the game walks around: its skeleton, clips and geometry meet what the game and the
// renderer assume (centimetres, feet on the ground, facing -Z, loops that close).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/animation/AnimationComponent.h"
#include "engine/core/Engine.h"
#include "engine/model/ModelImage.h"
#include "tools/content/ArcherModel.h"

namespace orvo {
namespace {

using namespace content;

// The members initialise in this order, and each needs the one before. The parsed model points
// into image, so it is valid only while this object lives, and a copy's model would still point
// into the source's buffer. The constructor uses EXPECT because gtest's ASSERT macros return from
// the function and cannot be used in a constructor.
struct ParsedArcher {
  ModelDesc desc = BuildArcher();
  std::vector<u8> image = WriteModel(desc);
  Model model;
  ParsedArcher() { EXPECT_EQ(0, ParseModelImage(image.data(), image.size(), &model)); }
};

// Starts inside out, so the first point sets both corners. With no points the limits stay
// infinite, and the foot and head checks in FacesMinusZ then fail instead of passing on nothing.
struct Bounds {
  glm::vec3 min{INFINITY}, max{-INFINITY};
  void Add(glm::vec3 p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
};

// Positions of every vertex under the component's current bone matrices.
std::vector<glm::vec3> SkinnedPositions(const ModelDesc& desc, AnimationComponent& c) {
  std::vector<glm::mat4> m(c.model->NumBones());
  EXPECT_EQ(0, c.ComputeBoneMatrices(m.data(), static_cast<u32>(m.size() * sizeof(glm::mat4))));
  std::vector<glm::vec3> out;
  for (const Vertex& v : desc.vertices) {
    // The bone matrices come out transposed, so they are turned back before multiplying a column
    // vector. One bone index is enough because every vertex hangs on a single bone with weight 1,
    // which the skeleton test checks.
    out.push_back(glm::vec3(glm::transpose(m[v.boneIndices.x]) * glm::vec4(v.position, 1.0f)));
  }
  return out;
}

TEST(ArcherModel, SkeletonFitsTheSkinningBufferInParentOrder) {
  ParsedArcher a;
  ASSERT_GT(a.model.NumBones(), 0u);
  EXPECT_LE(a.model.NumBones(), kMaxSkinnedBones);
  EXPECT_EQ(kBoneNoParent, a.model.bones[0].parent);
  for (u32 i = 0; i < a.model.NumBones(); ++i) {
    EXPECT_EQ(i, a.model.bones[i].index);
    // A parent before its child lets one forward pass build all the world matrices. The root is
    // left out because it holds the no-parent marker, not an index.
    if (i > 0) {
      EXPECT_LT(a.model.bones[i].parent, i) << "bone " << i;
    }
  }
  for (const Vertex& v : a.desc.vertices) {
    EXPECT_LT(v.boneIndices.x, a.model.NumBones());
    EXPECT_EQ(1.0f, v.boneWeights.x);
  }
}

TEST(ArcherModel, StandsOnTheGroundCentredAndAboutOneEightyTall) {
  ParsedArcher a;
  Bounds b;
  for (const Vertex& v : a.desc.vertices) b.Add(v.position);
  EXPECT_NEAR(0.0f, b.min.y, 0.01f);
  EXPECT_GT(b.max.y, 170.0f);
  EXPECT_LT(b.max.y, 190.0f);
  // The midpoint of the extents, not the mean of the vertices, so a densely modelled side does not
  // shift it: -40 to 44 gives 2.
  EXPECT_NEAR(0.0f, 0.5f * (b.min.x + b.max.x), 5.0f);
  EXPECT_NEAR(0.0f, 0.5f * (b.min.z + b.max.z), 5.0f);
}

TEST(ArcherModel, FacesMinusZ) {
  // Toes and nose point to -Z: the feet reach further forward than back, the head likewise.
  ParsedArcher a;
  Bounds feet, head;
  for (const Vertex& v : a.desc.vertices) {
    if (v.boneIndices.x == kArcherFootL || v.boneIndices.x == kArcherFootR) feet.Add(v.position);
    if (v.boneIndices.x == kArcherHead) head.Add(v.position);
  }
  // Forward is -Z, so -min.z is the reach of the toes: toes at -18 and heels at 7 pass, as 18 >
  // 14.
  EXPECT_GT(-feet.min.z, 2.0f * feet.max.z);
  EXPECT_LT(head.min.z, -10.0f);
}

TEST(ArcherModel, TrianglesAreClockwiseFromOutsideWithUnitFrames) {
  ParsedArcher a;
  const std::vector<Vertex>& v = a.desc.vertices;
  const std::vector<uint16_t>& idx = a.desc.meshes[0].indices;
  ASSERT_EQ(0u, idx.size() % 3);
  // The largest count that 16-bit indices can address.
  ASSERT_LE(v.size(), 65536u);
  for (size_t i = 0; i < idx.size(); i += 3) {
    const Vertex &p = v[idx[i]], &q = v[idx[i + 1]], &r = v[idx[i + 2]];
    const glm::vec3 n = glm::cross(q.position - p.position, r.position - p.position);
    // Summing the three vertex normals is enough, since only the sign matters. A triangle without
    // area gives 0 and fails too.
    EXPECT_GT(glm::dot(n, p.normal + q.normal + r.normal), 0.0f) << "triangle " << i / 3;
  }
  for (const Vertex& x : v) {
    EXPECT_NEAR(1.0f, glm::length(x.normal), 1e-4f);
    EXPECT_NEAR(1.0f, glm::length(glm::vec3(x.tangent)), 1e-4f);
    EXPECT_NEAR(0.0f, glm::dot(x.normal, glm::vec3(x.tangent)), 1e-4f);
    // The tangent's w is the sign that picks the bitangent's direction, so it must be exactly 1 or
    // -1.
    EXPECT_EQ(1.0f, std::fabs(x.tangent.w));
    EXPECT_TRUE(x.uv.x >= 0.0f && x.uv.x <= 1.0f && x.uv.y >= 0.0f && x.uv.y <= 1.0f);
  }
}

TEST(ArcherModel, ClipsLoopAndKeyEveryBoneFromFrameZero) {
  ParsedArcher a;
  for (const char* name : {"idle", "walk"}) {
    SCOPED_TRACE(name);
    const ModelAnimation* clip = FindClip(&a.model, name);
    ASSERT_NE(nullptr, clip);
    // All clips share one key array, and firstKey is where this clip's run begins.
    const AnimationKey* keys = a.model.keys + clip->firstKey;
    // Per bone and channel: first key at 0, frames strictly increasing, last key at the end
    // with the first key's value.
    for (u32 bone = 0; bone < a.model.NumBones(); ++bone) {
      for (u32 channel : {kChannelTranslation, kChannelRotation}) {
        std::vector<const AnimationKey*> mine;
        for (u64 k = 0; k < clip->numKeys; ++k) {
          if (keys[k].Bone() == bone && keys[k].Channel() == channel) mine.push_back(&keys[k]);
        }
        // The first and last key hold the same value, so with two keys the channel could not move
        // at all.
        ASSERT_GE(mine.size(), 3u);
        EXPECT_EQ(0u, mine.front()->frame);
        EXPECT_EQ(clip->duration, static_cast<f32>(mine.back()->frame));
        for (size_t i = 1; i < mine.size(); ++i) EXPECT_LT(mine[i - 1]->frame, mine[i]->frame);
        // A difference here would show as a jump when the loop wraps. The stored components are
        // compared, so a negated quaternion fails although it is the same rotation.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(mine.front()->value[c], mine.back()->value[c], 1e-5f);
      }
    }
    // Across bones frames may repeat but never go back, so the whole clip can be read front to
    // back in time order.
    for (u64 k = 1; k < clip->numKeys; ++k) EXPECT_LE(keys[k - 1].frame, keys[k].frame);
  }
}

// Played through a whole cycle, each clip keeps the lowest point of the body on the ground (a
// foot), never sunk into it nor floating, and the walk lifts each foot in turn.
TEST(ArcherModel, ClipsKeepAFootOnTheGround) {
  for (const char* name : {"idle", "walk"}) {
    SCOPED_TRACE(name);
    // A new model and component for each clip, so no playback state carries over from idle to
    // walk.
    ParsedArcher a;
    AnimationComponent c;
    c.model = &a.model;
    AnimationStateMachine& machine = c.layers[0].stateMachine;
    machine.AddState(name, true)->clipName = name;
    ASSERT_EQ(0, c.CrossFade(name, 0.0f, 0));
    const ModelAnimation* clip = FindClip(&a.model, name);
    // Ticks over ticks per second: 24 ticks at 24 per second last 1 s, and each of the 48 steps
    // then advances about 0.021 s.
    const f32 seconds = clip->duration / clip->ticksPerSecond;
    constexpr int kSteps = 48;
    f32 highestLeftFoot = -INFINITY, lowestLeftFoot = INFINITY;
    for (int i = 0; i < kSteps; ++i) {
      // An engine-wide variable rather than an argument of Update, so it has to be set before the
      // call.
      deltaTime = seconds / kSteps;
      c.Update();
      const std::vector<glm::vec3> p = SkinnedPositions(a.desc, c);
      f32 lowest = INFINITY, leftFoot = INFINITY;
      for (size_t k = 0; k < p.size(); ++k) {
        lowest = std::min(lowest, p[k].y);
        // SkinnedPositions keeps the vertex order, so position k belongs to vertex k.
        if (a.desc.vertices[k].boneIndices.x == kArcherFootL) leftFoot = std::min(leftFoot, p[k].y);
      }
      EXPECT_GT(lowest, -3.0f) << "step " << i;
      EXPECT_LT(lowest, 3.0f) << "step " << i;
      highestLeftFoot = std::max(highestLeftFoot, leftFoot);
      lowestLeftFoot = std::min(lowestLeftFoot, leftFoot);
    }
    // The range of the left sole's height over the cycle: the walk must lift it by more than 8 cm,
    // while idle may move it by less than 2.
    const f32 footTravel = highestLeftFoot - lowestLeftFoot;
    if (std::string(name) == "walk") {
      EXPECT_GT(footTravel, 8.0f);
    } else {
      EXPECT_LT(footTravel, 2.0f);
    }
  }
}

}  // namespace
}  // namespace orvo
