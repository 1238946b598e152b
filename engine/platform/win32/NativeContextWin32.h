#pragma once

#include <windows.h>

#include "engine/platform/NativeContext.h"
#include "engine/platform/win32/input/GamePad.h"
#include "engine/platform/win32/input/Keyboard.h"
#include "engine/platform/win32/input/Mouse.h"

namespace orvo {

constexpr wchar_t kWindowClassName[] = L"OrvoNativeWindow";
constexpr char kWindowTitle[] = "orvo";
constexpr u32 kWindowWidth = 1280;
constexpr u32 kWindowHeight = 720;
// WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX: no sizing border, no maximise box.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The Win32 platform: a fixed 1280 x 720 window, its message pump, the performance counter and
// the keyboard, mouse and first game pad.
class NativeContextWin32 : public NativeContext {
 public:
  i32 Init() override;
  i32 Shutdown() override;
  bool ProcessMessages() override;
  i32 Quit() override;
  void* GetWindowHandle() override { return hwnd; }
  void GetWindowSize(u32* width, u32* height) override;
  bool IsFullScreen() override { return isFullScreen; }
  i64 GetTimeCounter() override;
  i64 GetTimeFrequency() override;
  void UpdateInput(InputState* state) override;

  // Hands the input messages to the devices and never to default processing, so system keys
  // (Alt+F4, F10, Alt) do nothing by themselves. A device that throws ends the process here
  // rather than unwinding through the system's dispatcher.
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam) noexcept;

  HWND hwnd = nullptr;
  HINSTANCE hInstance = nullptr;
  DirectX::Keyboard* keyboard = nullptr;
  DirectX::Mouse* mouse = nullptr;
  DirectX::GamePad* gamePad = nullptr;
  u32 width = 0;
  u32 height = 0;
  bool isFullScreen = false;
};

// The mapping behind UpdateInput: keyboard bits, then the mouse's movement and buttons (at codes
// 1, 2 and 4, on top of the keys), then the pad, whose values stay as they were while it is not
// connected.
void FillInputState(const DirectX::Keyboard::State& keys, const DirectX::Mouse::State& mouse,
                    const DirectX::GamePad::State& pad, InputState* state);

}  // namespace orvo
