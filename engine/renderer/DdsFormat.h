#pragma once

// Reading DDS images without a graphics API: the header checks and the layout of the image's
// surfaces. The bytes come from files, so nothing here reads past the given size, and every size
// is computed in 64 bits from dimensions already bounded by Direct3D 11's limits.

#include "engine/core/Types.h"

namespace orvo {

constexpr u32 kDdsMagic = 0x20534444;  // "DDS "
constexpr u32 kDdsHeaderSize = 124;
constexpr u32 kDdsPixelFormatSize = 32;
constexpr u32 kDdsHeaderDx10Size = 20;

// Direct3D 11 limits the images are held to.
constexpr u32 kDdsMaxTexture2DSize = 16384;
constexpr u32 kDdsMaxTexture3DSize = 2048;
constexpr u32 kDdsMaxArraySize = 2048;  // slices, cube faces included
constexpr u32 kDdsMaxMipLevels = 15;

enum DdsDimension : u32 {
  kDdsTexture2D = 0,  // 2-D texture, array or cube map
  kDdsTexture3D = 1,
};

struct DdsImageInfo {
  u32 dimension;   // DdsDimension
  u32 dxgiFormat;  // DXGI_FORMAT value
  u32 width;
  u32 height;
  u32 depth;      // 1 for 2-D images
  u32 mipLevels;  // at least 1
  u32 arraySize;  // slices; for a cube map 6 per cube
  bool cubeMap;
  u64 dataOffset;  // first byte of the surfaces
  u64 dataSize;    // bytes of every surface together (at most the file's remaining bytes)
};

// Layout of one mip level of one slice.
struct DdsSurfaceLayout {
  u64 rowPitch;    // bytes per row (of blocks, for block-compressed formats)
  u64 slicePitch;  // bytes per depth slice
  u32 rows;        // rows (of blocks)
};

// Bytes per block (block-compressed) or bits per texel (others) of a format the reader takes;
// 0 for a format it does not take.
bool DdsFormatIsBlockCompressed(u32 dxgiFormat);
u32 DdsFormatBlockBytes(u32 dxgiFormat);
u32 DdsFormatBitsPerPixel(u32 dxgiFormat);

// Layout of a surface of `width` x `height` texels; false for a format the reader does not take.
bool DdsComputeSurface(u32 dxgiFormat, u32 width, u32 height, DdsSurfaceLayout* out);

// Checks a whole DDS image: magic, header sizes, a format it takes, dimensions, slices and mip
// levels within the limits (and a mip count no larger than the full chain), and every surface
// inside the given bytes. 0 with `info` filled, or -1.
i32 ParseDdsImage(const u8* data, u64 size, DdsImageInfo* info);

// Offset (from the image's start) and layout of mip `mip` of slice `slice` of a parsed image; for
// a volume image the surface holds all depth slices of that mip. Surfaces are stored slice by
// slice, each with its full mip chain.
u64 DdsSurfaceOffset(const DdsImageInfo& info, u32 slice, u32 mip, DdsSurfaceLayout* layout);

}  // namespace orvo
