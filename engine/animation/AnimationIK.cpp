#include <algorithm>
#include <cmath>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include "engine/animation/AnimationComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/model/Model.h"

namespace orvo {

namespace {

// Below this a direction or a cross product has no usable normalised value.
constexpr f32 kIKEpsilon = 1e-6f;

struct IKJoint {
  u16 bone;
  f32 length;  // to the next joint; 0 for the end bone
  Transform transform;
};

// Translation, rotation and scale of a model-space matrix: the axes are made orthonormal in
// order (x, then y, then z), so shear goes into neither the rotation nor the scale. A matrix
// without that split (a collapsed axis) is taken apart per axis: a mirrored basis as negative
// scale on every axis, a collapsed axis keeping the unit axis as its direction.
Transform Decompose(const glm::mat4& m) {
  Transform t;
  glm::vec3 skew;
  glm::vec4 perspective;
  if (glm::decompose(m, t.scale, t.rotation, t.translation, skew, perspective)) return t;
  t.translation = glm::vec3(m[3]);
  glm::vec3 axes[3] = {glm::vec3(m[0]), glm::vec3(m[1]), glm::vec3(m[2])};
  glm::vec3 scale(glm::length(axes[0]), glm::length(axes[1]), glm::length(axes[2]));
  if (glm::dot(glm::cross(axes[0], axes[1]), axes[2]) < 0.0f) scale = -scale;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(scale[i]) > 0.0f) {
      axes[i] /= scale[i];
    } else {
      axes[i] = glm::vec3(0.0f);
      axes[i][i] = 1.0f;
    }
  }
  t.rotation = glm::normalize(glm::quat_cast(glm::mat3(axes[0], axes[1], axes[2])));
  t.scale = scale;
  return t;
}

// MakeRelative divides by the parent's scale.
bool CanBeParent(const Transform& t) {
  return std::fabs(t.scale.x) > 0.0f && std::fabs(t.scale.y) > 0.0f && std::fabs(t.scale.z) > 0.0f;
}

bool IsFinite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

// FABRIK over the joint positions of one chain, then the new directions turned back into
// rotations; the end bone's descendants are carried along and every matrix is rebuilt.
void AnimationComponent::SolveIK(u16 bone, u16 chainLength, const u32* target, u16 skip,
                                 glm::mat4* m) {
  if (model == nullptr || target == nullptr) return;
  const u32 numBones = model->NumBones();
  const ModelBone* bones = model->bones;
  if (bone >= numBones) return;
  const u32 endParent = bones[bone].parent;
  if (endParent == kBoneNoParent || endParent >= bone) return;  // a root has no chain to bend
  if (skip != 0) return;

  // The target in model space.
  const Transform& ownWorld = Entity(entity).GetComponent<TransformComponent>()->worldTransform;
  const Transform& targetWorld =
      Entity(*target).GetComponent<TransformComponent>()->worldTransform;
  const glm::vec4 tm = glm::inverse(ownWorld.ToMatrix()) * glm::vec4(targetWorld.translation, 1.0f);
  const glm::vec3 goal(tm);
  if (!IsFinite(goal)) return;  // a collapsed own transform has no inverse

  std::vector<Transform> work(numBones);
  for (u32 i = 0; i < numBones; ++i) work[i] = Decompose(m[i]);

  std::vector<u16> chain;
  chain.push_back(bone);
  for (u32 k = 0; k < chainLength; ++k) {
    const u32 last = chain.back();
    const u32 parent = bones[last].parent;
    if (parent == kBoneNoParent || parent >= last) break;
    chain.push_back(static_cast<u16>(parent));
  }
  std::reverse(chain.begin(), chain.end());
  const size_t n = chain.size();

  std::vector<IKJoint> joints(n);
  std::vector<glm::vec3> p(n);
  f32 total = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    joints[i].bone = chain[i];
    joints[i].transform = work[chain[i]];
    joints[i].length =
        i + 1 < n ? glm::distance(work[chain[i]].translation, work[chain[i + 1]].translation) : 0.0f;
    total += joints[i].length;
    p[i] = work[chain[i]].translation;
  }

  // Moves `from` to `length` from `anchor` along their line; a zero-length span has no line and
  // leaves the point where it is.
  const auto pull = [](const glm::vec3& anchor, const glm::vec3& from, f32 length) {
    const f32 d = glm::distance(anchor, from);
    if (!(d > kIKEpsilon)) return from;
    const f32 lambda = length / d;
    return (1.0f - lambda) * anchor + lambda * from;
  };

  if (glm::distance(goal, p[0]) > total) {
    // Out of reach: lay the chain out straight toward the goal.
    for (size_t i = 0; i + 1 < n; ++i) {
      const f32 d = glm::distance(goal, p[i]);
      if (!(d > kIKEpsilon)) continue;
      const f32 lambda = joints[i].length / d;
      p[i + 1] = (1.0f - lambda) * p[i] + lambda * goal;
    }
  } else {
    for (u32 it = 0; it < kMaxIKIterations && glm::distance(goal, p[n - 1]) > kIKTolerance; ++it) {
      p[n - 1] = goal;
      for (size_t i = n - 1; i-- > 1;) p[i] = pull(p[i + 1], p[i], joints[i].length);
      for (size_t i = 1; i < n; ++i) p[i] = pull(p[i - 1], p[i], joints[i - 1].length);
    }
  }

  // The end bone's descendants (they follow it in index order), relative to their parents.
  std::vector<u8> carried(numBones, 0);
  std::vector<Transform> relative(numBones);
  for (u32 b = bone + 1u; b < numBones; ++b) {
    const u32 parent = bones[b].parent;
    if (parent >= b) continue;
    if (parent != bone && !carried[parent]) continue;
    if (!CanBeParent(work[parent])) continue;  // no relative value: the bone stays put
    carried[b] = 1;
    relative[b] = work[b];
    relative[b].MakeRelative(work[parent]);
  }

  for (size_t i = 0; i < n; ++i) {
    IKJoint& joint = joints[i];
    if (i + 1 < n) {
      const glm::vec3 oldDir = work[chain[i + 1]].translation - work[chain[i]].translation;
      const glm::vec3 newDir = p[i + 1] - p[i];
      const f32 oldLen = glm::length(oldDir), newLen = glm::length(newDir);
      if (oldLen > kIKEpsilon && newLen > kIKEpsilon) {
        const glm::vec3 o = oldDir / oldLen, d = newDir / newLen;
        const f32 angle = std::acos(std::clamp(glm::dot(d, o), -1.0f, 1.0f));
        const glm::vec3 axis = glm::cross(o, d);
        const f32 axisLen = glm::length(axis);
        if (axisLen >= kIKEpsilon) {  // parallel directions: the rotation stays as it is
          const glm::vec3 u = axis * (std::sin(angle * 0.5f) / axisLen);
          joint.transform.rotation =
              QuatXYZW(u.x, u.y, u.z, std::cos(angle * 0.5f)) * joint.transform.rotation;
        }
      }
    }
    Transform& w = work[chain[i]];
    w.rotation = joint.transform.rotation;
    w.translation = p[i];
    w.scale = joint.transform.scale;
  }

  for (u32 b = bone + 1u; b < numBones; ++b)
    if (carried[b]) work[b] = relative[b] * work[bones[b].parent];
  for (u32 i = 0; i < numBones; ++i) m[i] = work[i].ToMatrix();
}

}  // namespace orvo
