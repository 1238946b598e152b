#pragma once

// A DDS image written field by field, the way a writer lays it out (legacy header by default,
// 8x8 RGBA8 with one mip).

#include <cstring>
#include <vector>

#include "engine/renderer/DdsFormat.h"

namespace orvo::test {

struct DdsBuilder {
  u32 width = 8, height = 8, depth = 0, mips = 1;
  u32 flags = 0x1007;  // caps, height, width, pixel format
  u32 pfFlags = 0x41, fourCC = 0, bits = 32;
  u32 masks[4] = {0xff, 0xff00, 0xff0000, 0xff000000};
  u32 caps2 = 0;
  bool dx10 = false;
  u32 dxgiFormat = 28, dimension = 3, misc = 0, arraySize = 1;
  u32 headerSize = 124, pfSize = 32;
  u64 payload = 8 * 8 * 4;

  std::vector<u8> Build() const {
    std::vector<u8> out(4 + 124 + (dx10 ? 20 : 0) + payload, 0xab);
    auto put = [&](u32 off, u32 v) { std::memcpy(out.data() + off, &v, 4); };
    std::memset(out.data(), 0, 4 + 124 + (dx10 ? 20 : 0));
    put(0, kDdsMagic);
    put(4, headerSize);
    put(8, flags);
    put(12, height);
    put(16, width);
    put(24, depth);
    put(28, mips);
    put(76, pfSize);
    put(80, dx10 ? 0x4 : pfFlags);
    put(84, dx10 ? 0x30315844 : fourCC);
    put(88, bits);
    for (int i = 0; i < 4; ++i) put(92 + 4 * i, masks[i]);
    put(108, 0x1000);
    put(112, caps2);
    if (dx10) {
      put(128, dxgiFormat);
      put(132, dimension);
      put(136, misc);
      put(140, arraySize);
    }
    return out;
  }
};

inline u32 FourCC(const char* s) {
  return u32(u8(s[0])) | u32(u8(s[1])) << 8 | u32(u8(s[2])) << 16 | u32(u8(s[3])) << 24;
}

}  // namespace orvo::test
