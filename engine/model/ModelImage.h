#pragma once

#include "engine/core/Types.h"
#include "engine/model/Model.h"

namespace orvo {

// Checks a whole model file image and points `model` into it: vertex, index, bone, clip and key
// pointers, the per-mesh ranges, the stride and the clip-name map. Bone matrices are transposed
// in place (file rows become memory columns), so an image must be parsed once only.
// Model files are untrusted input: every count and range is checked against `size` before
// anything is read through it, and any violation returns -1 with the image and `model` left as
// they were. The handle and mesh handles are not touched. `image` must be 4-byte aligned.
i32 ParseModelImage(u8* image, u64 size, Model* model);

// Total index count of a parsed model (all meshes).
u32 ModelIndexCount(const Model& model);
// Bytes of the vertex block and of the index block (the latter rounded up to an even count).
u32 ModelVertexBytes(const Model& model);
u32 ModelIndexBytes(const Model& model);

}  // namespace orvo
