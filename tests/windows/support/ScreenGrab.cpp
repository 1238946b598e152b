/*
 * Copies a window's client rectangle from the screen into a tightly packed 32-bit picture, writes
 * such pictures as BMP files and reduces them to numbers a test can compare. An empty picture
 * stands for a failed grab, and the other functions accept it: saving returns false, the
 * difference is -1 and both brightness figures are 0.
 */
#include "support/ScreenGrab.h"

#include <cmath>
#include <cstdio>

namespace orvo::test {

Picture GrabClientArea(HWND window) {
  Picture picture;
  RECT client{};
  if (!GetClientRect(window, &client)) return picture;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const int width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0) return picture;

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY)) {
      picture.width = static_cast<u32>(width);
      picture.height = static_cast<u32>(height);
      const u8* b = static_cast<const u8*>(bits);
      // Rows of 32-bit pixels need no padding, so the whole image is one run of width * height * 4
      // bytes. The size_t factor keeps the product from being computed in 32 bits.
      picture.bgra.assign(b, b + size_t{picture.width} * picture.height * 4);
    }
    // A bitmap must not be deleted while it is selected into a device context, so the old object
    // goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

bool SaveBmp(const Picture& p, const std::string& path) {
  if (p.bgra.empty()) return false;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(info);
  info.biWidth = static_cast<LONG>(p.width);
  // A negative height marks the rows as stored top first, which is how `bgra` holds them.
  info.biHeight = -static_cast<LONG>(p.height);
  info.biPlanes = 1;
  info.biBitCount = 32;
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = static_cast<DWORD>(file.bfOffBits + p.bgra.size());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(&file, sizeof(file), 1, f) == 1 && std::fwrite(&info, sizeof(info), 1, f) == 1 &&
            std::fwrite(p.bgra.data(), p.bgra.size(), 1, f) == 1;
  // fclose stands first so that the file is closed even after a failed write; its own result
  // counts too, since buffered data may only reach the disk here.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

double MeanDifference(const Picture& a, const Picture& b, const PixelRect& r) {
  // A real mean lies between 0 and 255, so -1 cannot be mistaken for one.
  if (a.width != b.width || a.height != b.height || a.bgra.empty()) return -1.0;
  double sum = 0.0;
  for (u32 y = r.top; y < r.bottom && y < a.height; ++y) {
    for (u32 x = r.left; x < r.right && x < a.width; ++x) {
      const u8 *p = a.At(x, y), *q = b.At(x, y);
      // Only the three colour bytes count, not the fourth. Widening to int lets the difference go
      // negative before abs: 10 against 200 gives 190.
      for (int c = 0; c < 3; ++c) sum += std::abs(int{p[c]} - int{q[c]});
    }
  }
  const double n = 3.0 * (r.bottom - r.top) * (r.right - r.left);
  return n > 0 ? sum / n : 0.0;
}

namespace {
double Brightness(const u8* t) { return (t[0] + t[1] + t[2]) / 3.0; }
}  // namespace

double MeanBrightness(const Picture& p) {
  double sum = 0.0;
  for (size_t i = 0; i + 3 < p.bgra.size(); i += 4) sum += Brightness(&p.bgra[i]);
  return p.bgra.empty() ? 0.0 : sum / (p.bgra.size() / 4);
}

double BrightnessDeviation(const Picture& p) {
  if (p.bgra.empty()) return 0.0;
  const double mean = MeanBrightness(p);
  double sum = 0.0;
  for (size_t i = 0; i + 3 < p.bgra.size(); i += 4) {
    const double d = Brightness(&p.bgra[i]) - mean;
    sum += d * d;
  }
  // Divides by the full pixel count: two pixels of brightness 0 and 100 have mean 50 and deviation
  // 50.
  return std::sqrt(sum / (p.bgra.size() / 4));
}

std::string PictureFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  // Cuts the extension off, so "tests.exe" leads to "tests-pictures". The result of creating the
  // folder is ignored because it also fails when the folder is already there.
  const size_t dot = folder.rfind('.');
  if (dot != std::string::npos) folder.resize(dot);
  folder += "-pictures";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

}  // namespace orvo::test
