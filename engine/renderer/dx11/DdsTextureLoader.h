#pragma once

#include <d3d11.h>

#include "engine/core/Types.h"

namespace orvo::dx11 {

// Creates a texture and a shader-resource view of it from a whole DDS image in memory: 2-D
// textures, arrays and cube maps, with their mip chains, in the formats DdsFormat takes. The
// image is checked before anything is created (never read past `size`); on failure both out
// pointers are null, nothing is left alive, and the result is a failing HRESULT.
HRESULT CreateDdsTextureFromMemory(ID3D11Device* device, const u8* data, u64 size,
                                   D3D11_USAGE usage, u32 bindFlags, u32 cpuAccessFlags,
                                   ID3D11Resource** texture, ID3D11ShaderResourceView** view);

}  // namespace orvo::dx11
