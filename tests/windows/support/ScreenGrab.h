#pragma once

// Pictures of what a window shows on the screen, read through GDI from the screen itself (under
// Wine this is the X server's picture, so it holds what Direct3D presented), for tests that look
// at a whole program from outside.

#include <windows.h>

#include <string>
#include <vector>

#include "engine/core/Types.h"

namespace orvo::test {

struct Picture {
  u32 width = 0;
  u32 height = 0;
  std::vector<u8> bgra;  // top row first

  const u8* At(u32 x, u32 y) const { return bgra.data() + (size_t{y} * width + x) * 4; }
};

// The window's client area as the screen shows it; empty when the grab fails.
Picture GrabClientArea(HWND window);

// A 32-bit BMP file; false when it cannot be written.
bool SaveBmp(const Picture& picture, const std::string& path);

struct PixelRect {
  u32 left, top, right, bottom;  // right and bottom excluded
};

// Mean absolute difference per colour channel over `rect` of two pictures of one size.
double MeanDifference(const Picture& a, const Picture& b, const PixelRect& rect);
// Mean and standard deviation of the brightness (the mean of the three channels) over the picture.
double MeanBrightness(const Picture& p);
double BrightnessDeviation(const Picture& p);

// The folder beside the running test program for its pictures ("<program>-pictures"), created.
std::string PictureFolder();

}  // namespace orvo::test
