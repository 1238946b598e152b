#pragma once

#include "engine/core/Types.h"

namespace orvo {

// Objects a frame draws: the transform buffer holds 4096 slots of 256 bytes, and a draw's first
// constant (slot x 16) is a 16-bit value that ends there too. Objects past it are not drawn.
constexpr u32 kMaxFrameObjects = 4096;
constexpr u32 kTransformSlotSize = 256;
constexpr u32 kConstantsPerTransformSlot = kTransformSlotSize / 16;
// Objects one instanced draw takes (its constant range then holds 4096 constants, the most
// Direct3D accepts in one binding).
constexpr u32 kMaxInstancesPerDraw = 256;

// One mesh to draw this frame. The sort key orders by material type, then material, model and
// mesh, so draws group by pipeline state and identical draws sit next to each other.
struct ActiveObject {
  u64 sortKey;
  u32 materialType;  // lowered by one inside an instanced run
  u32 model;         // ModelHandle value
  u32 meshIndex;
  u32 material;  // MaterialHandle value
  u32 transformSlot;
  u32 renderableIndex;  // dense position in the renderable pool
};

// Handle ids only (their low 16 bits): the type tags would otherwise fill the key's fields.
constexpr u64 MakeSortKey(u32 materialType, u32 material, u32 model, u32 meshIndex) {
  return u64{materialType & 0xffffu} << 48 | u64{material & 0xffffu} << 32 |
         u64{model & 0xffffu} << 16 | u64{meshIndex & 0xffffu};
}

}  // namespace orvo
