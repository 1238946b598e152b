// The whole game under Wine, driven from outside as a player would: keys posted to its window,
// its pictures read back from the screen. Each step's picture is kept in the folder
// "GameProgramTest-pictures" beside this program.
#include <gtest/gtest.h>

#include <d3d11.h>
#include <dxgi.h>
#include <windows.h>

#include <functional>
#include <string>

#include "support/ComRef.h"
#include "support/ProgramProcess.h"
#include "support/ScreenGrab.h"
#include "support/XServerInput.h"

namespace orvo::test {
namespace {

// Where the archer stands in the 1280 x 720 picture: the camera looks at a point 2 units above
// it from 5 units away, so the archer fills the middle of the lower half.
constexpr PixelRect kArcherRect = {540, 340, 740, 660};
constexpr DWORD kFrameTimeoutMs = 60000;

LRESULT CALLBACK PlainWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcW(h, m, w, l);
}

// Grabs until `done` holds for a picture or the time is up; the last picture either way.
Picture GrabUntil(HWND window, const std::function<bool(const Picture&)>& done,
                  DWORD timeoutMs = kFrameTimeoutMs) {
  const DWORD start = GetTickCount();
  Picture p = GrabClientArea(window);
  while (!done(p) && GetTickCount() - start < timeoutMs) {
    Sleep(100);
    p = GrabClientArea(window);
  }
  return p;
}

bool Drawn(const Picture& p) { return !p.bgra.empty() && BrightnessDeviation(p) > 3.0; }
bool Blank(const Picture& p) { return !p.bgra.empty() && BrightnessDeviation(p) < 0.5; }

// A picture of a frame that took every input sent before the call. Direct3D queues up to three
// frames before the screen shows them, so of five new frames the last began after the input came.
// A new frame shows itself by the idle clip moving the archer.
Picture AfterInputShows(HWND window) {
  constexpr int kFrames = 5;
  Picture last = GrabClientArea(window);
  for (int frame = 0; frame < kFrames; ++frame) {
    last = GrabUntil(window, [&](const Picture& p) {
      return MeanDifference(last, p, kArcherRect) > 0.0;
    });
  }
  return last;
}

// The archer's green tunic: how many pixels are clearly greener than red and blue, and their
// mean column. Nothing else in the level is that green.
struct GreenSpot {
  u32 pixels = 0;
  double column = 0.0;
};
GreenSpot ArcherTunic(const Picture& p) {
  GreenSpot spot;
  double columns = 0.0;
  for (u32 y = 0; y < p.height; ++y) {
    for (u32 x = 0; x < p.width; ++x) {
      const u8* c = p.At(x, y);  // b, g, r
      if (c[1] > c[2] + 25 && c[1] > c[0] + 25) {
        ++spot.pixels;
        columns += x;
      }
    }
  }
  if (spot.pixels) spot.column = columns / spot.pixels;
  return spot;
}

void Save(const Picture& p, const char* name) {
  EXPECT_TRUE(SaveBmp(p, PictureFolder() + "\\" + name + ".bmp")) << name;
}

// The picture after xdotool sent `moves`, kept as `name`.
Picture AfterMoves(HWND window, const std::string& moves, const char* name) {
  EXPECT_EQ(0, RunXdotool(moves)) << "xdotool failed or is missing (tools/setup.sh installs it)";
  const Picture p = AfterInputShows(window);
  Save(p, name);
  return p;
}

// At 0.01 rad per count, 628 counts are a whole turn (2 pi less 0.003 rad), so the view comes
// back to the start's, the tilt with it, while half a turn shows the level from the other side.
// The camera orbits the archer, who stays in the middle of the picture throughout.
void ExpectWholeAndHalfTurn(const Picture& start, const Picture& whole, const Picture& half) {
  const PixelRect all = {0, 0, start.width, start.height};
  const double wholeChange = MeanDifference(start, whole, all);
  const double halfChange = MeanDifference(start, half, all);
  EXPECT_GT(halfChange, 10.0) << "half a turn did not turn the view";
  EXPECT_LT(wholeChange, 0.4 * halfChange) << "628 counts were not a whole turn";
  for (const Picture* p : {&start, &whole, &half}) {
    const GreenSpot tunic = ArcherTunic(*p);
    EXPECT_GT(tunic.pixels, 100u) << "the archer is not in the picture";
    EXPECT_NEAR(tunic.column, start.width / 2.0, 20.0) << "the archer left the middle";
  }
  printf("half turn changed %.1f, whole turn %.1f\n", halfChange, wholeChange);
}

// The program's window active and drawn, and the archer landed and grown to full size.
void StartAndSettle(ProgramProcess& program, HWND* window) {
  ASSERT_TRUE(program.started) << "CreateProcessW failed: " << GetLastError();
  *window = program.WaitForWindow();
  ASSERT_NE(*window, nullptr) << "no window appeared (exit code " << program.WaitForExit(0) << ")";
  ASSERT_TRUE(program.WaitUntilActive(*window)) << "the window was not activated";
  ASSERT_TRUE(Drawn(GrabUntil(*window, Drawn))) << "no frame was drawn";
  Sleep(4000);
}

// The grab is only evidence if it sees what Direct3D presents: a swap chain of a window of our
// own, cleared to two colours in turn, must read back as exactly those colours.
TEST(GameProgramTest, ScreenGrabSeesWhatDirect3DPresents) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OrvoGrabProof";
  RegisterClassW(&wc);
  RECT r{0, 0, 320, 240};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND window = CreateWindowW(L"OrvoGrabProof", L"grab proof", WS_OVERLAPPEDWINDOW, 40, 40,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance,
                              nullptr);
  ASSERT_NE(nullptr, window);
  ShowWindow(window, SW_SHOW);
  {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferCount = 1;
    desc.BufferDesc.Width = 320;
    desc.BufferDesc.Height = 240;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.OutputWindow = window;
    desc.SampleDesc.Count = 1;
    desc.Windowed = TRUE;
    Ref<IDXGISwapChain> swapChain;
    Ref<ID3D11Device> device;
    Ref<ID3D11DeviceContext> context;
    ASSERT_EQ(S_OK, D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                                  nullptr, 0, D3D11_SDK_VERSION, &desc,
                                                  swapChain.Out(), device.Out(), nullptr,
                                                  context.Out()));
    Ref<ID3D11Texture2D> backBuffer;
    ASSERT_EQ(S_OK, swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D),
                                         reinterpret_cast<void**>(backBuffer.Out())));
    Ref<ID3D11RenderTargetView> target;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(backBuffer.Get(), nullptr, target.Out()));
    const float colours[2][4] = {{0.8f, 0.1f, 0.2f, 1.0f}, {0.8f, 0.6f, 0.2f, 1.0f}};
    for (const float* c : colours) {
      context->ClearRenderTargetView(target.Get(), c);
      ASSERT_EQ(S_OK, swapChain->Present(0, 0));
      const u8 expected[3] = {static_cast<u8>(c[2] * 255 + 0.5f), static_cast<u8>(c[1] * 255 + 0.5f),
                              static_cast<u8>(c[0] * 255 + 0.5f)};  // b, g, r
      const Picture p = GrabUntil(window, [&](const Picture& q) {
        return !q.bgra.empty() && q.At(160, 120)[2] == expected[2] && q.At(160, 120)[1] == expected[1];
      }, 10000);
      ASSERT_EQ(320u, p.width);
      ASSERT_EQ(240u, p.height);
      for (u32 y = 0; y < p.height; y += 8) {
        for (u32 x = 0; x < p.width; x += 8) {
          for (int k = 0; k < 3; ++k) ASSERT_EQ(expected[k], p.At(x, y)[k]) << x << "," << y;
        }
      }
    }
    context->ClearState();
  }
  DestroyWindow(window);
}

// Start, walk for a second, unload, reload and quit, checking the picture at every step.
TEST(GameProgramTest, WalkUnloadReloadAndQuit) {
  ProgramProcess program;
  ASSERT_TRUE(program.started) << "CreateProcessW failed: " << GetLastError();
  const HWND window = program.WaitForWindow();
  ASSERT_NE(window, nullptr) << "no window appeared (exit code " << program.WaitForExit(0) << ")";
  ASSERT_TRUE(program.WaitUntilActive(window)) << "the window was not activated";

  // The first drawn frame, then time for the archer to land and grow to full size.
  const Picture first = GrabUntil(window, Drawn);
  Save(first, "1-first-frame");
  ASSERT_TRUE(Drawn(first)) << "no frame was drawn";
  Sleep(4000);
  const Picture idleA = GrabClientArea(window);
  Save(idleA, "2-idle");
  // The next frame, whatever the device's pace: the idle clip moves the archer a little.
  const Picture idleB = GrabUntil(window, [&](const Picture& p) {
    return MeanDifference(idleA, p, kArcherRect) > 0.0;
  }, 20000);
  Save(idleB, "3-idle-next");
  const double idleChange = MeanDifference(idleA, idleB, kArcherRect);

  // W held for at least a second and until a frame has shown the walk.
  ASSERT_TRUE(PostKey(window, 'W', true));
  const DWORD pressed = GetTickCount();
  const Picture walking = GrabUntil(window, [&](const Picture& p) {
    return GetTickCount() - pressed >= 1000 && MeanDifference(idleB, p, kArcherRect) > 2.0 * idleChange;
  });
  ASSERT_TRUE(PostKey(window, 'W', false));
  Save(walking, "4-walking");
  const double walkChange = MeanDifference(idleB, walking, kArcherRect);
  EXPECT_GT(walkChange, 2.0 * idleChange) << "idle change " << idleChange;
  EXPECT_GT(walkChange, 1.0);

  // U: the level is gone, and with it the camera: the frame is one flat colour.
  ASSERT_TRUE(PostKey(window, 'U', true));
  const Picture unloaded = GrabUntil(window, Blank);
  ASSERT_TRUE(PostKey(window, 'U', false));
  Save(unloaded, "5-unloaded");
  EXPECT_TRUE(Blank(unloaded)) << "deviation " << BrightnessDeviation(unloaded);

  // L: the level is back.
  ASSERT_TRUE(PostKey(window, 'L', true));
  const Picture reloaded = GrabUntil(window, Drawn);
  ASSERT_TRUE(PostKey(window, 'L', false));
  Sleep(3000);
  const Picture settled = GrabClientArea(window);
  Save(settled, "6-reloaded");
  EXPECT_TRUE(Drawn(reloaded));
  EXPECT_TRUE(Drawn(settled));
  EXPECT_LT(MeanDifference(idleA, settled, kArcherRect),
            MeanDifference(unloaded, settled, kArcherRect));

  ASSERT_TRUE(PostKey(window, VK_ESCAPE, true));
  EXPECT_EQ(0u, program.WaitForExit());
}

// The first movement the program sees, with no jump of the pointer before it, turns the camera by
// its own counts: Wine measures a movement from its own cursor position, which lags the X pointer
// until the program sets it. A throw to the pitch limit would change the whole turn's picture
// greatly; the half turn after it shows the mouse is alive.
TEST(GameProgramTest, FirstMouseMoveTurnsTheCameraByItsOwnCounts) {
  if (!UnderWine()) GTEST_SKIP() << "the moves go through Wine's X server";
  // The pointer moves where no window of Wine's sees it, so Wine's cursor lags it whatever
  // earlier programs left behind.
  ASSERT_EQ(0, RunXdotool("mousemove_relative -- -200 -100"))
      << "xdotool failed or is missing (tools/setup.sh installs it)";
  ProgramProcess program;
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartAndSettle(program, &window));
  const Picture start = AfterInputShows(window);
  Save(start, "first-move-1-start");
  const Picture whole = AfterMoves(window, "mousemove_relative -- 628 0", "first-move-2-whole-turn");
  const Picture half = AfterMoves(window, "mousemove_relative -- 314 0", "first-move-3-half-turn");
  ExpectWholeAndHalfTurn(start, whole, half);

  ASSERT_TRUE(PostKey(window, VK_ESCAPE, true));
  EXPECT_EQ(0u, program.WaitForExit());
}

// The mouse turns the camera by every count it reports, however the reports come bunched: Wine
// sends a burst of moves as raw reports with one more, without movement, behind them.
TEST(GameProgramTest, MouseTurnsTheCameraByEveryCount) {
  if (!UnderWine()) GTEST_SKIP() << "the moves go through Wine's X server";
  ProgramProcess program;
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartAndSettle(program, &window));

  // The pointer to the left part of the client area, so the whole turn keeps it inside the area
  // the cursor is held in. The jump there is a movement too and turns and tilts the camera: it
  // happens before the picture the turn is measured from.
  POINT left{200, 360};
  ClientToScreen(window, &left);
  ASSERT_EQ(0, RunXdotool("mousemove " + std::to_string(left.x) + " " + std::to_string(left.y)))
      << "xdotool failed or is missing (tools/setup.sh installs it)";
  const Picture start = AfterInputShows(window);
  Save(start, "mouse-1-start");

  std::string smallMoves;
  for (int i = 0; i < 21; ++i) smallMoves += "mousemove_relative -- 15 0 ";
  const Picture half = AfterMoves(window, smallMoves, "mouse-2-half-turn");
  const Picture whole = AfterMoves(window, "mousemove_relative -- 313 0", "mouse-3-whole-turn");
  ExpectWholeAndHalfTurn(start, whole, half);

  ASSERT_TRUE(PostKey(window, VK_ESCAPE, true));
  EXPECT_EQ(0u, program.WaitForExit());
}

}  // namespace
}  // namespace orvo::test
