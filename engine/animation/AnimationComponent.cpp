#include "engine/animation/AnimationComponent.h"

#include "engine/ecs/MatrixLanes.h"
#include "engine/model/Model.h"

namespace orvo {

i32 AnimationComponent::CrossFade(const std::string& stateName, f32 fadeFraction, u64 layerIndex) {
  if (layerIndex >= layers.size()) return -1;
  layers[layerIndex].stateMachine.Play(stateName, fadeFraction);
  return 0;
}

void AnimationComponent::FollowModel() {
  const void* image = model != nullptr ? model->fileData : nullptr;
  if (model == enteredModel && image == enteredImage) return;
  for (AnimationLayer& layer : layers) layer.stateMachine.Reenter(model);
  enteredModel = model;
  enteredImage = image;
}

void AnimationComponent::Update() {
  FollowModel();
  for (AnimationLayer& layer : layers) layer.Update(model);
}

i32 AnimationComponent::ComputeBoneMatrices(glm::mat4* out, u32 capacity) {
  if (model == nullptr) return -1;
  const u32 numBones = model->NumBones();
  if (u64{numBones} * sizeof(glm::mat4) > capacity) return -1;
  if (numBones > kMaxSkinnedBones) return -1;
  if (numBones == 0) return 0;
  FollowModel();

  // One engine thread: the working pose is kept between calls so the frame allocates nothing.
  static std::vector<Transform> pose;
  pose.assign(numBones, Transform());
  // Every layer over one range of bones, then the next: a range's keys and windows are still in
  // the cache when the next layer (often playing the same clips) reads them.
  constexpr u32 kBonesPerRange = 16;
  AnimEvalContext ctx;
  ctx.model = model;
  ctx.pose = pose.data();
  for (u32 first = 0; first < numBones; first += kBonesPerRange) {
    ctx.firstBone = first;
    ctx.endBone = first + kBonesPerRange;
    for (AnimationLayer& layer : layers) layer.Evaluate(&ctx);
  }

  // Each bone's local matrix, or its bind matrix where the pose left it exactly the identity,
  // chained to its parent in the same sweep: parents come first, so the parent's matrix is
  // already in model space. A parent index that breaks that order (refused by the loader) leaves
  // the bone a root rather than reading ahead.
  const ModelBone* bones = model->bones;
  const Transform* local = pose.data();
  for (u32 i = 0; i < numBones; ++i) {
    Mat4Lanes m = TransformMatrix(local[i]);
    if (IsIdentity(m)) m = LoadMat4(bones[i].bindLocal);
    const u32 parent = bones[i].parent;
    if (i != 0 && parent < i) m = Mul(LoadMat4(out[parent]), m);
    StoreMat4(out[i], m);
  }
  for (const IKTarget& t : ikTargets)
    SolveIK(static_cast<u16>(t.bone), static_cast<u16>(t.chainLength), t.target, t.skip, out);
  for (u32 i = 0; i < numBones; ++i)
    StoreMat4(out[i], Transposed(Mul(LoadMat4(out[i]), bones[i].offset)));
  return 0;
}

}  // namespace orvo
