#include "engine/animation/PoseBatch.h"

// The SSE2 form; PoseBatchAvx.cpp builds the same body with AVX.
#include "engine/animation/PoseBatchKernel.h"

namespace orvo {

bool PoseBatchUsesAvx() {
  // Checks the processor and that the system saves the wide registers. The explicit init makes
  // the answer right even for a caller that runs before the runtime's own constructors.
  static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
  return avx;
}

void SampleAndBlend(const BoneKeys* values, const ModelBone* bones, f32 time, const u32* batch,
                    u32 count, f32 weight, AnimationBlendMode mode, Transform* pose) {
  if (PoseBatchUsesAvx())
    avx::SampleAndBlend(values, bones, time, batch, count, weight, mode, pose);
  else
    sse2::SampleAndBlend(values, bones, time, batch, count, weight, mode, pose);
}

void SampleAndBlendRun(const BoneKeys* values, const ModelBone* bones, f32 time, u32 first,
                       u32 count, f32 weight, AnimationBlendMode mode, Transform* pose) {
  if (PoseBatchUsesAvx())
    avx::SampleAndBlendRun(values, bones, time, first, count, weight, mode, pose);
  else
    sse2::SampleAndBlendRun(values, bones, time, first, count, weight, mode, pose);
}

void ScaleBones(Transform* pose, const u32* batch, u32 count, f32 w) {
  if (PoseBatchUsesAvx())
    avx::ScaleBones(pose, batch, count, w);
  else
    sse2::ScaleBones(pose, batch, count, w);
}

void ScaleBoneRun(Transform* pose, u32 first, u32 count, f32 w) {
  if (PoseBatchUsesAvx())
    avx::ScaleBoneRun(pose, first, count, w);
  else
    sse2::ScaleBoneRun(pose, first, count, w);
}

void ChainBoneMatrices(const Transform* local, const ModelBone* bones, u32 numBones,
                       glm::mat4* out) {
  if (PoseBatchUsesAvx())
    avx::ChainBoneMatrices(local, bones, numBones, out);
  else
    sse2::ChainBoneMatrices(local, bones, numBones, out);
}

void ApplyBoneOffsets(const ModelBone* bones, u32 numBones, glm::mat4* out) {
  if (PoseBatchUsesAvx())
    avx::ApplyBoneOffsets(bones, numBones, out);
  else
    sse2::ApplyBoneOffsets(bones, numBones, out);
}

}  // namespace orvo
