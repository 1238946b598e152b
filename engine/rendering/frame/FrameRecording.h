#pragma once

// Helpers shared by the frame's stages (not part of the engine's interface).

#include <cstring>

#include <glm/glm.hpp>

#include "engine/core/Assert.h"
#include "engine/core/MemoryAllocator.h"
#include "engine/renderer/CommandBuffer.h"
#include "engine/rendering/RenderingSystem.h"

namespace orvo::frame {

// The degree-to-radian factor of the culling, far-corner and cone computations.
constexpr f32 kDegreesToRadians = 0.017453292f;

// A block of the current per-frame allocator, for data written whole before its upload.
inline void* FrameBlock(u64 size, u32 alignment, const char* assertText) {
  void* block = FrameAllocator().Allocate(size, alignment);
  ORVO_ASSERT_MSG(nullptr != block, assertText);
  return block;
}

// A zero-filled block of the current per-frame allocator; bytes a block does not write then go
// to the GPU as zeros rather than as an older frame's leftovers.
inline void* ZeroedFrameBlock(u32 size, u32 alignment, const char* assertText) {
  void* block = FrameBlock(size, alignment, assertText);
  std::memset(block, 0, size);
  return block;
}

// The upload form of a matrix: its transpose, first row first (shaders use mul(v, M)).
inline void StoreTransposed(void* dst, const glm::mat4& m) {
  f32* out = static_cast<f32*>(dst);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[4 * r + c] = m[c][r];
  }
}

// The matrix as glm keeps it (column-major), which is the upload form of its transpose.
inline void StoreColumnMajor(void* dst, const glm::mat4& m) { std::memcpy(dst, &m[0][0], 64); }

inline void StoreVec4(void* dst, f32 x, f32 y, f32 z, f32 w) {
  const f32 v[4] = {x, y, z, w};
  std::memcpy(dst, v, sizeof(v));
}

inline ConstantBufferBinding WholeBuffer(BufferHandle buffer) {
  ConstantBufferBinding b;
  b.handle = buffer;
  return b;
}

// The mesh's buffers and index range on a draw record.
inline void SetMesh(DrawParams* p, const Mesh& mesh) {
  p->vertexBuffer = mesh.vertexBuffer;
  p->indexBuffer = mesh.indexBuffer;
  p->startIndex = mesh.startIndex;
  p->startVertex = mesh.baseVertex;
  p->count = mesh.numIndices;
}

// A draw record with its defaults and mesh 0 of a built-in model (plain draw).
inline DrawParams* NewModelDraw(RenderingSystem& rs, const Model& model, PipelineStateHandle pso) {
  DrawParams* params = NewDrawParams();
  ORVO_ASSERT(nullptr != params);
  params->pipelineState = pso;
  SetMesh(params, rs.meshes[model.meshes[0].id]);
  return params;
}

}  // namespace orvo::frame
