#pragma once

#include "engine/animation/AnimationStateMachine.h"

namespace orvo {

// Bones that SampleAndBlend takes at once.
constexpr u32 kPoseBatch = 16;

// For the `count` (at most kPoseBatch, all different) bones in `batch`: samples each bone's
// translation, rotation and scale at clip time `time` from its window's keys `values[bone]` (as
// the key walk keeps them), then blends the sample into pose[bone] by `mode` and `weight`, with
// the results of the state's samplers (SampleCatmullRom, SampleLinear, SampleRotation) and
// BlendBone for each bone alone. The bones run side by side: with AVX where the processor has
// it, else with SSE2; both give the same bits.
void SampleAndBlend(const BoneKeys* values, const ModelBone* bones, f32 time, const u32* batch,
                    u32 count, f32 weight, AnimationBlendMode mode, Transform* pose);

// The same for the bones first .. first + count - 1 (count at most kPoseBatch).
void SampleAndBlendRun(const BoneKeys* values, const ModelBone* bones, f32 time, u32 first,
                       u32 count, f32 weight, AnimationBlendMode mode, Transform* pose);

// pose[bone].Scale(w) for the `count` (at most kPoseBatch, all different) bones in `batch`, with
// the same bits.
void ScaleBones(Transform* pose, const u32* batch, u32 count, f32 w);
void ScaleBoneRun(Transform* pose, u32 first, u32 count, f32 w);

// The model-space matrices of the local transforms `local` into `out`: each bone's local matrix,
// or its bind matrix where the local one is exactly the identity, times its parent's matrix
// (parents come first; a parent index that breaks that order leaves the bone a root). glm's
// arithmetic in glm's order: glm's bits.
void ChainBoneMatrices(const Transform* local, const ModelBone* bones, u32 numBones,
                       glm::mat4* out);
// out[i] = transpose(out[i] * bones[i].offset), glm's bits.
void ApplyBoneOffsets(const ModelBone* bones, u32 numBones, glm::mat4* out);

// The two forms the functions above pick from, for tests that compare them.
namespace sse2 {
void SampleAndBlend(const BoneKeys* values, const ModelBone* bones, f32 time, const u32* batch,
                    u32 count, f32 weight, AnimationBlendMode mode, Transform* pose);
void SampleAndBlendRun(const BoneKeys* values, const ModelBone* bones, f32 time, u32 first,
                       u32 count, f32 weight, AnimationBlendMode mode, Transform* pose);
void ScaleBones(Transform* pose, const u32* batch, u32 count, f32 w);
void ScaleBoneRun(Transform* pose, u32 first, u32 count, f32 w);
void ChainBoneMatrices(const Transform* local, const ModelBone* bones, u32 numBones,
                       glm::mat4* out);
void ApplyBoneOffsets(const ModelBone* bones, u32 numBones, glm::mat4* out);
}  // namespace sse2
namespace avx {
void SampleAndBlend(const BoneKeys* values, const ModelBone* bones, f32 time, const u32* batch,
                    u32 count, f32 weight, AnimationBlendMode mode, Transform* pose);
void SampleAndBlendRun(const BoneKeys* values, const ModelBone* bones, f32 time, u32 first,
                       u32 count, f32 weight, AnimationBlendMode mode, Transform* pose);
void ScaleBones(Transform* pose, const u32* batch, u32 count, f32 w);
void ScaleBoneRun(Transform* pose, u32 first, u32 count, f32 w);
void ChainBoneMatrices(const Transform* local, const ModelBone* bones, u32 numBones,
                       glm::mat4* out);
void ApplyBoneOffsets(const ModelBone* bones, u32 numBones, glm::mat4* out);
}  // namespace avx
// Whether SampleAndBlend runs the AVX form here.
bool PoseBatchUsesAvx();

}  // namespace orvo
