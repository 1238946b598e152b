#pragma once

// Resource handles: the 32-bit names of GPU resources (the back end's tables) and of the rendering
// system's meshes, models and materials, with the table sizes their ids lie in. Components and
// systems that only hold handles include this header alone.

#include "engine/core/Types.h"

namespace orvo {

constexpr u16 kInvalidHandleId = 0xffff;
// Stands for the window's back buffer in render-target slot 0 and for the default depth-stencil
// buffer in the depth slot of a clear or draw record, nowhere else.
constexpr u16 kDefaultTargetId = 0xfffe;

enum HandleType : u16 {
  kHandleTypeNone = 0,
  kHandleTypeBuffer = 1,
  kHandleTypeTexture = 2,
  kHandleTypeSampler = 3,
  kHandleTypeVertexShader = 4,
  kHandleTypePixelShader = 5,
  kHandleTypeComputeShader = 6,
  kHandleTypePipelineState = 7,
  // The rendering system's own tables; they never reach the back end.
  kHandleTypeMesh = 8,
  kHandleTypeModel = 9,
  kHandleTypeMaterial = 10,
};

// 32 bits: the id in the low half, the type tag in the high half. True exactly when the id is not
// kInvalidHandleId; the tag plays no part in that test.
struct Handle {
  u16 id = kInvalidHandleId;
  u16 type = kHandleTypeNone;

  constexpr Handle() = default;
  constexpr Handle(u16 id_, u16 type_) : id(id_), type(type_) {}

  constexpr explicit operator bool() const { return id != kInvalidHandleId; }
  constexpr u32 Value() const { return static_cast<u32>(id) | static_cast<u32>(type) << 16; }
  static constexpr Handle FromValue(u32 v) {
    return Handle(static_cast<u16>(v & 0xffff), static_cast<u16>(v >> 16));
  }
  constexpr bool operator==(Handle o) const { return id == o.id && type == o.type; }
  constexpr bool operator!=(Handle o) const { return !(*this == o); }
};

// A handle whose tag is fixed by its type; its default is the invalid value (Tag << 16 | 0xffff).
// Converts to the generic Handle (tag kept) for the mixed texture/buffer slots.
template <u16 Tag>
struct TypedHandle {
  static constexpr u16 kType = Tag;

  u16 id = kInvalidHandleId;
  u16 type = Tag;

  constexpr TypedHandle() = default;
  constexpr explicit TypedHandle(u32 id_) : id(static_cast<u16>(id_)) {}

  constexpr explicit operator bool() const { return id != kInvalidHandleId; }
  constexpr operator Handle() const { return Handle(id, type); }
  constexpr u32 Value() const { return static_cast<u32>(id) | static_cast<u32>(type) << 16; }
  constexpr bool operator==(TypedHandle o) const { return id == o.id && type == o.type; }
  constexpr bool operator!=(TypedHandle o) const { return !(*this == o); }
};

using BufferHandle = TypedHandle<kHandleTypeBuffer>;
using TextureHandle = TypedHandle<kHandleTypeTexture>;
using SamplerHandle = TypedHandle<kHandleTypeSampler>;
using VertexShaderHandle = TypedHandle<kHandleTypeVertexShader>;
using PixelShaderHandle = TypedHandle<kHandleTypePixelShader>;
using ComputeShaderHandle = TypedHandle<kHandleTypeComputeShader>;
using PipelineStateHandle = TypedHandle<kHandleTypePipelineState>;
using MeshHandle = TypedHandle<kHandleTypeMesh>;
using ModelHandle = TypedHandle<kHandleTypeModel>;
using MaterialHandle = TypedHandle<kHandleTypeMaterial>;

static_assert(sizeof(Handle) == 4 && sizeof(TextureHandle) == 4, "handles are 32 bits");

// For HandleAllocator (found by argument-dependent lookup).
constexpr u32 HandleId(Handle h) { return h.id; }
template <u16 Tag>
constexpr u32 HandleId(TypedHandle<Tag> h) {
  return h.id;
}

// Table sizes of the back end; the rendering system's handle allocators use the same capacities.
constexpr u32 kMaxBuffers = 1024;
constexpr u32 kMaxTextures = 1024;
constexpr u32 kMaxSamplers = 256;
constexpr u32 kMaxVertexShaders = 256;
constexpr u32 kMaxPixelShaders = 256;
constexpr u32 kMaxComputeShaders = 256;
constexpr u32 kMaxPipelineStates = 256;
// Texture slots above kMaxTextures that the back end fills at Init and never hands out.
constexpr u16 kDefaultDepthTextureId = 1024;
constexpr u16 kBackBufferTextureId = 1025;

}  // namespace orvo
