#pragma once

// Small DDS images built in memory for the Windows tests: legacy headers, RGBA8 texels.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Types.h"

namespace orvo::test {

// A 2-D image (faces = 1) or a cube map (faces = 6, in the order +X, -X, +Y, -Y, +Z, -Z) of
// size x size texels; texel values are 0xAABBGGRR.
inline std::vector<u8> BuildRgbaDds(u32 size, const std::vector<u32>& faceTexels) {
  const u32 faces = static_cast<u32>(faceTexels.size());
  std::vector<u8> out(128 + size_t{faces} * size * size * 4, 0);
  auto put = [&](u32 off, u32 v) { std::memcpy(out.data() + off, &v, 4); };
  put(0, 0x20534444u);               // "DDS "
  put(4, 124);                       // header size
  put(8, 0x1007);                    // caps, height, width, pixel format
  put(12, size);
  put(16, size);
  put(28, 1);                        // one mip level
  put(76, 32);                       // pixel format size
  put(80, 0x41);                     // RGB with alpha
  put(88, 32);                       // bits per texel
  put(92, 0xff);
  put(96, 0xff00);
  put(100, 0xff0000);
  put(104, 0xff000000u);
  put(108, faces == 6 ? 0x1008u : 0x1000u);        // texture (complex for a cube map)
  put(112, faces == 6 ? 0x200u | 0xfc00u : 0u);    // all six cube faces
  for (u32 f = 0; f < faces; ++f)
    for (u32 i = 0; i < size * size; ++i) put(128 + (f * size * size + i) * 4, faceTexels[f]);
  return out;
}

inline bool WriteFileBytes(const std::string& path, const std::vector<u8>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), bytes.size(), 1, f) == 1;
  std::fclose(f);
  return ok;
}

}  // namespace orvo::test
