#include "engine/animation/AnimationComponent.h"

#include "engine/animation/PoseBatch.h"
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

  // Model-space matrices, which the IK targets adjust, then each bone's offset.
  ChainBoneMatrices(pose.data(), model->bones, numBones, out);
  for (const IKTarget& t : ikTargets)
    SolveIK(static_cast<u16>(t.bone), static_cast<u16>(t.chainLength), t.target, t.skip, out);
  ApplyBoneOffsets(model->bones, numBones, out);
  return 0;
}

}  // namespace orvo
