#pragma once

#include "engine/core/Types.h"

namespace orvo {

// Minimal stand-in for the GPU resource handles until the command vocabulary lands: 32 bits,
// the id in the low half (0xFFFF = none), the type tag in the high half.
constexpr u16 kInvalidHandleId = 0xFFFF;

template <u16 Tag>
struct TypedHandle {
  u16 id = kInvalidHandleId;
  u16 type = Tag;

  TypedHandle() = default;
  explicit TypedHandle(u32 handleId) : id(static_cast<u16>(handleId)) {}
  explicit operator bool() const { return id != kInvalidHandleId; }
  u32 Value() const { return (static_cast<u32>(type) << 16) | id; }
};

template <u16 Tag>
u32 HandleId(TypedHandle<Tag> h) { return h.id; }

using BufferHandle = TypedHandle<1>;
using TextureHandle = TypedHandle<2>;

static_assert(sizeof(TextureHandle) == 4, "handles are 32 bits");

}  // namespace orvo
