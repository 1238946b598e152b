/*
 * Validates DDS images held in memory and works out where each surface lies in them. ParseDdsImage
 * reads the header, turns either the DX10 extension or the older pixel format into a DXGI format
 * number, and checks that the whole payload fits. Its DdsImageInfo then feeds DdsSurfaceOffset,
 * which finds a single slice and mip. Both rest on DdsComputeSurface for pitches, and the kFormats
 * table decides which formats are accepted at all.
 */
#include "engine/renderer/DdsFormat.h"

#include <cstring>

namespace orvo {

namespace {

// Header fields, as byte offsets from the start of the image (the magic takes 4 bytes).
constexpr u32 kOffHeaderSize = 4;
constexpr u32 kOffFlags = 8;
constexpr u32 kOffHeight = 12;
constexpr u32 kOffWidth = 16;
constexpr u32 kOffDepth = 24;
constexpr u32 kOffMipCount = 28;
constexpr u32 kOffPfSize = 76;
constexpr u32 kOffPfFlags = 80;
constexpr u32 kOffPfFourCC = 84;
constexpr u32 kOffPfBitCount = 88;
constexpr u32 kOffPfMasks = 92;  // red, green, blue, alpha
constexpr u32 kOffCaps2 = 112;
// The DX10 extension follows the main header directly. Its format, dimension, misc flags and array
// size are read at offsets 0, 4, 8 and 12 from here.
constexpr u32 kOffDx10 = 4 + kDdsHeaderSize;

constexpr u32 kFlagDepth = 0x800000;
constexpr u32 kPfAlpha = 0x2;
constexpr u32 kPfFourCC = 0x4;
constexpr u32 kPfRgb = 0x40;
constexpr u32 kPfLuminance = 0x20000;
constexpr u32 kCaps2CubeMap = 0x200;
constexpr u32 kCaps2AllFaces = 0xfc00;
constexpr u32 kCaps2Volume = 0x200000;
constexpr u32 kDx10Dimension2D = 3;
constexpr u32 kDx10Dimension3D = 4;
constexpr u32 kDx10MiscCube = 0x4;

// Packs the first character into the lowest byte, matching a little-endian read of the file: 'D',
// 'X', 'T', '1' gives 0x31545844.
constexpr u32 FourCC(char a, char b, char c, char d) {
  return static_cast<u32>(static_cast<u8>(a)) | static_cast<u32>(static_cast<u8>(b)) << 8 |
         static_cast<u32>(static_cast<u8>(c)) << 16 | static_cast<u32>(static_cast<u8>(d)) << 24;
}

// Copies bytes because the image pointer need not be 4-byte aligned. There is no bounds check, so
// callers must have compared the offset with the image size first.
u32 ReadU32(const u8* data, u32 offset) {
  u32 v;
  std::memcpy(&v, data + offset, 4);
  return v;
}

// The formats taken, with bits per texel (uncompressed) or bytes per 4x4 block (compressed).
struct FormatInfo {
  u32 format;
  u32 size;
  bool compressed;
};

// Keyed by DXGI_FORMAT number. A format absent from here makes ParseDdsImage fail and the size
// queries return 0. The meaning of size changes with the last column: {28, 32, false} is 32 bits
// per texel, {71, 8, true} is 8 bytes per block.
constexpr FormatInfo kFormats[] = {
    {2, 128, false},  {3, 128, false},  {4, 128, false},  {6, 96, false},   {10, 64, false},
    {11, 64, false},  {12, 64, false},  {13, 64, false},  {14, 64, false},  {16, 64, false},
    {24, 32, false},  {25, 32, false},  {26, 32, false},  {28, 32, false},  {29, 32, false},
    {30, 32, false},  {31, 32, false},  {32, 32, false},  {34, 32, false},  {35, 32, false},
    {36, 32, false},  {37, 32, false},  {38, 32, false},  {41, 32, false},  {42, 32, false},
    {43, 32, false},  {49, 16, false},  {50, 16, false},  {51, 16, false},  {52, 16, false},
    {54, 16, false},  {56, 16, false},  {57, 16, false},  {58, 16, false},  {59, 16, false},
    {61, 8, false},   {62, 8, false},   {63, 8, false},   {64, 8, false},   {65, 8, false},
    {67, 32, false},  {85, 16, false},  {86, 16, false},  {87, 32, false},  {88, 32, false},
    {91, 32, false},  {93, 32, false},  {115, 16, false}, {71, 8, true},    {72, 8, true},
    {74, 16, true},   {75, 16, true},   {77, 16, true},   {78, 16, true},   {80, 8, true},
    {81, 8, true},    {83, 16, true},   {84, 16, true},   {95, 16, true},   {96, 16, true},
    {98, 16, true},   {99, 16, true},
};

const FormatInfo* FindFormat(u32 format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

bool MasksAre(const u8* data, u32 r, u32 g, u32 b, u32 a) {
  return ReadU32(data, kOffPfMasks) == r && ReadU32(data, kOffPfMasks + 4) == g &&
         ReadU32(data, kOffPfMasks + 8) == b && ReadU32(data, kOffPfMasks + 12) == a;
}

// The DXGI format of a pixel format without the DX10 header; 0 when not taken.
u32 LegacyFormat(const u8* data) {
  const u32 flags = ReadU32(data, kOffPfFlags);
  const u32 bits = ReadU32(data, kOffPfBitCount);
  // The FourCC flag wins over the mask-based descriptions below. The field holds either four
  // characters or a plain number, which is a Direct3D 9 format value such as 113.
  if (flags & kPfFourCC) {
    switch (ReadU32(data, kOffPfFourCC)) {
      case FourCC('D', 'X', 'T', '1'): return 71;
      // DXT2 and DXT4 differ from DXT3 and DXT5 only in having premultiplied alpha. They share a
      // DXGI format, so that distinction is lost here.
      case FourCC('D', 'X', 'T', '2'):
      case FourCC('D', 'X', 'T', '3'): return 74;
      case FourCC('D', 'X', 'T', '4'):
      case FourCC('D', 'X', 'T', '5'): return 77;
      case FourCC('A', 'T', 'I', '1'):
      case FourCC('B', 'C', '4', 'U'): return 80;
      case FourCC('B', 'C', '4', 'S'): return 81;
      case FourCC('A', 'T', 'I', '2'):
      case FourCC('B', 'C', '5', 'U'): return 83;
      case FourCC('B', 'C', '5', 'S'): return 84;
      case 36: return 11;   // A16B16G16R16
      case 110: return 13;  // Q16W16V16U16
      case 111: return 54;  // R16F
      case 112: return 34;  // G16R16F
      case 113: return 10;  // A16B16G16R16F
      case 114: return 41;  // R32F
      case 115: return 16;  // G32R32F
      case 116: return 2;   // A32B32G32R32F
      default: return 0;
    }
  }
  // Masks must match exactly, as they alone tell apart layouts of equal size: red in 0xff gives 28
  // (R8G8B8A8), red in 0xff0000 gives 87 (B8G8R8A8), or 88 when there is no alpha mask.
  if (flags & kPfRgb) {
    if (bits == 32) {
      if (MasksAre(data, 0xff, 0xff00, 0xff0000, 0xff000000)) return 28;
      if (MasksAre(data, 0xff0000, 0xff00, 0xff, 0xff000000)) return 87;
      if (MasksAre(data, 0xff0000, 0xff00, 0xff, 0)) return 88;
      if (MasksAre(data, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000)) return 24;
      if (MasksAre(data, 0xffff, 0xffff0000, 0, 0)) return 35;
      if (MasksAre(data, 0xffffffff, 0, 0, 0)) return 41;
    } else if (bits == 16) {
      if (MasksAre(data, 0xf800, 0x7e0, 0x1f, 0)) return 85;
      if (MasksAre(data, 0x7c00, 0x3e0, 0x1f, 0x8000)) return 86;
      if (MasksAre(data, 0xf00, 0xf0, 0xf, 0xf000)) return 115;
    }
    return 0;
  }
  if (flags & kPfLuminance) {
    if (bits == 8 && MasksAre(data, 0xff, 0, 0, 0)) return 61;
    if (bits == 16 && MasksAre(data, 0xffff, 0, 0, 0)) return 56;
    if (bits == 16 && MasksAre(data, 0xff, 0, 0, 0xff00)) return 49;
    return 0;
  }
  if ((flags & kPfAlpha) && bits == 8) return 65;
  return 0;
}

// Counts levels down to size 1, halving and rounding down: 256 gives 9, and 5 gives 3 (5, 2, 1).
u32 FullMipChain(u32 largest) {
  u32 levels = 1;
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

// A side never drops below 1, so the short side of a 256 by 4 texture stays at 1 from mip 2 on.
// The shift requires mip to be below 32.
u32 MipSize(u32 size, u32 mip) {
  const u32 s = size >> mip;
  return s ? s : 1;
}

// Bytes of one slice's full mip chain.
u64 ChainSize(const DdsImageInfo& info) {
  u64 total = 0;
  for (u32 mip = 0; mip < info.mipLevels; ++mip) {
    DdsSurfaceLayout layout;
    DdsComputeSurface(info.dxgiFormat, MipSize(info.width, mip), MipSize(info.height, mip), &layout);
    total += layout.slicePitch * MipSize(info.depth, mip);
  }
  return total;
}

}  // namespace

bool DdsFormatIsBlockCompressed(u32 dxgiFormat) {
  const FormatInfo* f = FindFormat(dxgiFormat);
  return f && f->compressed;
}

u32 DdsFormatBlockBytes(u32 dxgiFormat) {
  const FormatInfo* f = FindFormat(dxgiFormat);
  return f && f->compressed ? f->size : 0;
}

u32 DdsFormatBitsPerPixel(u32 dxgiFormat) {
  const FormatInfo* f = FindFormat(dxgiFormat);
  return f && !f->compressed ? f->size : 0;
}

// Returns false and leaves out untouched for an unknown format. Sizes are widened to 64 bits
// before multiplying so that large sides do not overflow.
bool DdsComputeSurface(u32 dxgiFormat, u32 width, u32 height, DdsSurfaceLayout* out) {
  const FormatInfo* f = FindFormat(dxgiFormat);
  if (!f) return false;
  if (f->compressed) {
    // Partial blocks count as whole ones. A 10 by 6 surface in format 71 has 3 by 2 blocks, so
    // rowPitch is 24, rows is 2 and slicePitch is 48; rows counts block rows, not texel rows.
    const u64 blocksWide = (static_cast<u64>(width) + 3) / 4;
    const u64 blocksHigh = (static_cast<u64>(height) + 3) / 4;
    out->rowPitch = (blocksWide ? blocksWide : 1) * f->size;
    out->rows = static_cast<u32>(blocksHigh ? blocksHigh : 1);
  } else {
    out->rowPitch = (static_cast<u64>(width) * f->size + 7) / 8;
    out->rows = height;
  }
  out->slicePitch = out->rowPitch * out->rows;
  return true;
}

// Returns 0 on success and -1 on any rejection. Results are collected in a local copy, so info is
// written only on success.
i32 ParseDdsImage(const u8* data, u64 size, DdsImageInfo* info) {
  // This size check covers every fixed header field read below; the DX10 extension needs its own
  // check before it is read.
  if (!data || size < 4 + kDdsHeaderSize) return -1;
  if (ReadU32(data, 0) != kDdsMagic) return -1;
  if (ReadU32(data, kOffHeaderSize) != kDdsHeaderSize) return -1;
  if (ReadU32(data, kOffPfSize) != kDdsPixelFormatSize) return -1;

  DdsImageInfo out{};
  out.width = ReadU32(data, kOffWidth);
  out.height = ReadU32(data, kOffHeight);
  out.depth = 1;
  const u32 flags = ReadU32(data, kOffFlags);
  const u32 caps2 = ReadU32(data, kOffCaps2);
  const u32 mipCount = ReadU32(data, kOffMipCount);
  out.mipLevels = mipCount ? mipCount : 1;
  out.arraySize = 1;
  out.dataOffset = 4 + kDdsHeaderSize;

  const u32 pfFlags = ReadU32(data, kOffPfFlags);
  if ((pfFlags & kPfFourCC) && ReadU32(data, kOffPfFourCC) == FourCC('D', 'X', '1', '0')) {
    if (size < 4 + kDdsHeaderSize + kDdsHeaderDx10Size) return -1;
    out.dxgiFormat = ReadU32(data, kOffDx10);
    const u32 dimension = ReadU32(data, kOffDx10 + 4);
    const u32 misc = ReadU32(data, kOffDx10 + 8);
    const u32 arraySize = ReadU32(data, kOffDx10 + 12);
    if (arraySize == 0 || arraySize > kDdsMaxArraySize) return -1;
    out.arraySize = arraySize;
    if (dimension == kDx10Dimension3D) {
      if (arraySize != 1 || (misc & kDx10MiscCube)) return -1;
      out.dimension = kDdsTexture3D;
      out.depth = ReadU32(data, kOffDepth);
    } else if (dimension == kDx10Dimension2D) {
      out.dimension = kDdsTexture2D;
      if (misc & kDx10MiscCube) {
        // Dividing the limit keeps the face count, six per cube, within kDdsMaxArraySize.
        if (arraySize > kDdsMaxArraySize / 6) return -1;
        out.cubeMap = true;
        out.arraySize = arraySize * 6;
      }
    } else {
      return -1;  // 1-D or unknown resources
    }
    out.dataOffset += kDdsHeaderDx10Size;
  } else {
    out.dxgiFormat = LegacyFormat(data);
    if ((flags & kFlagDepth) || (caps2 & kCaps2Volume)) {
      if (caps2 & kCaps2CubeMap) return -1;
      out.dimension = kDdsTexture3D;
      out.depth = ReadU32(data, kOffDepth);
    } else if (caps2 & kCaps2CubeMap) {
      // Faces are located by a fixed count of six, so a file that omits some cannot be addressed.
      if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces) return -1;  // partial cube maps
      out.cubeMap = true;
      out.arraySize = 6;
    }
  }

  // Also catches the 0 that LegacyFormat returns for unknown pixel formats. It has to precede
  // ChainSize, which relies on a known format.
  const FormatInfo* format = FindFormat(out.dxgiFormat);
  if (!format) return -1;
  if (out.width == 0 || out.height == 0 || out.depth == 0) return -1;
  if (out.dimension == kDdsTexture3D) {
    if (out.width > kDdsMaxTexture3DSize || out.height > kDdsMaxTexture3DSize ||
        out.depth > kDdsMaxTexture3DSize)
      return -1;
  } else if (out.width > kDdsMaxTexture2DSize || out.height > kDdsMaxTexture2DSize) {
    return -1;
  }
  if (out.cubeMap && out.width != out.height) return -1;
  // The longest side sets the mip limit, so a 64 by 16 by 128 volume may have 8 levels. Depth is 1
  // for 2D images and has no effect. The limit also keeps the shifts in MipSize in range.
  u32 largest = out.width > out.height ? out.width : out.height;
  if (out.depth > largest) largest = out.depth;
  if (out.mipLevels > kDdsMaxMipLevels || out.mipLevels > FullMipChain(largest)) return -1;

  // Every dimension is bounded above, so these products stay far below 2^64.
  const u64 total = ChainSize(out) * out.arraySize;
  // The offset is compared first so that the unsigned subtraction cannot wrap. Extra bytes after
  // the payload are accepted.
  if (out.dataOffset > size || total > size - out.dataOffset) return -1;
  out.dataSize = total;
  *info = out;
  return 0;
}

// Slices are stored one after another, each with its full mip chain, largest first. For the
// 84-byte chain of a 4 by 4 image in format 28, slice 1 mip 2 starts 84 + 64 + 16 = 164 bytes past
// dataOffset. Neither index is checked, so slice must be below arraySize and mip below mipLevels.
// For a cube map, slice counts faces.
u64 DdsSurfaceOffset(const DdsImageInfo& info, u32 slice, u32 mip, DdsSurfaceLayout* layout) {
  u64 offset = info.dataOffset + ChainSize(info) * slice;
  for (u32 m = 0; m < mip; ++m) {
    DdsSurfaceLayout l;
    DdsComputeSurface(info.dxgiFormat, MipSize(info.width, m), MipSize(info.height, m), &l);
    offset += l.slicePitch * MipSize(info.depth, m);
  }
  DdsComputeSurface(info.dxgiFormat, MipSize(info.width, mip), MipSize(info.height, mip), layout);
  return offset;
}

}  // namespace orvo
