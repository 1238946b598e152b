/*
 * Runs the Win32 window and turns device state into the engine's input snapshot. Init creates the
 * window, then the keyboard, mouse and pad objects. ProcessMessages dispatches queued messages to
 * WindowProc, which feeds the keyboard and mouse, and UpdateInput later reads the state they hold,
 * so messages must be pumped first for it to be current. The pad gets no messages and is polled at
 * that read.
 */
#include "engine/platform/win32/NativeContextWin32.h"

#include <cstring>

#include "engine/platform/InputState.h"

namespace orvo {

NativeContext* CreateNativeContext() { return new NativeContextWin32(); }

i32 NativeContextWin32::Init() {
  hInstance = GetModuleHandleW(nullptr);
  isFullScreen = false;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = hInstance;
  // A system colour is passed as its index plus one; COLOR_SCROLLBAR is 0, which alone would mean
  // no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1);
  wc.lpszClassName = kWindowClassName;
  if (!RegisterClassExW(&wc)) return -1;

  RECT rect{0, 0, static_cast<LONG>(kWindowWidth), static_cast<LONG>(kWindowHeight)};
  // Grows the client rectangle by border and caption, which moves left and top below zero; the
  // differences below give the outer size whose client area is 1280 x 720.
  AdjustWindowRect(&rect, kWindowStyle, FALSE);
  const i32 w = rect.right - rect.left;
  const i32 h = rect.bottom - rect.top;

  RECT desktop{};
  GetClientRect(GetDesktopWindow(), &desktop);
  const i32 x = desktop.right / 2 - w / 2;
  const i32 y = desktop.bottom / 2 - h / 2;

  // The title is kept narrow; each byte becomes one UTF-16 unit.
  wchar_t title[sizeof(kWindowTitle)];
  // sizeof counts the terminating zero, so "orvo" takes five units. Going through unsigned char
  // keeps a byte such as 0xE9 from being sign-extended to 0xFFE9.
  for (size_t i = 0; i < sizeof(kWindowTitle); ++i) {
    title[i] = static_cast<wchar_t>(static_cast<unsigned char>(kWindowTitle[i]));
  }

  hwnd = CreateWindowExW(0, kWindowClassName, title, kWindowStyle, x, y, w, h, nullptr, nullptr,
                         hInstance, nullptr);
  if (!hwnd) {
    UnregisterClassW(kWindowClassName, hInstance);
    return -1;
  }
  ShowWindow(hwnd, SW_SHOW);

  keyboard = new DirectX::Keyboard();
  mouse = new DirectX::Mouse();
  mouse->SetWindow(hwnd);
  mouse->SetMode(DirectX::Mouse::MODE_RELATIVE);
  gamePad = new DirectX::GamePad();

  width = kWindowWidth;
  height = kWindowHeight;
  return 0;
}

i32 NativeContextWin32::Shutdown() {
  delete gamePad;
  gamePad = nullptr;
  delete mouse;
  mouse = nullptr;
  delete keyboard;
  keyboard = nullptr;
  // Fails while the window still exists; the class then goes with the process.
  UnregisterClassW(kWindowClassName, hInstance);
  return 0;
}

bool NativeContextWin32::ProcessMessages() {
  MSG msg;
  // PeekMessageW returns at once on an empty queue, so the loop ends instead of waiting for input.
  // The null window also admits WM_QUIT, which belongs to no window.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Whatever is queued behind the quit request stays there.
    if (msg.message == WM_QUIT) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

i32 NativeContextWin32::Quit() {
  PostQuitMessage(0);
  return 0;
}

void NativeContextWin32::GetWindowSize(u32* outWidth, u32* outHeight) {
  RECT rect{};
  if (!GetClientRect(hwnd, &rect)) rect = RECT{};
  *outWidth = static_cast<u32>(rect.right - rect.left);
  *outHeight = static_cast<u32>(rect.bottom - rect.top);
}

// Raw ticks: the difference of two readings divided by GetTimeFrequency gives seconds, so 160,000
// ticks at 10,000,000 a second are 0.016 s.
i64 NativeContextWin32::GetTimeCounter() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

i64 NativeContextWin32::GetTimeFrequency() {
  LARGE_INTEGER value;
  QueryPerformanceFrequency(&value);
  return value.QuadPart;
}

void FillInputState(const DirectX::Keyboard::State& keys, const DirectX::Mouse::State& mouse,
                    const DirectX::GamePad::State& pad, InputState* state) {
  // Replaces all 256 bits, which also drops the mouse bits of the previous call. It has to precede
  // the ORs below, or it would wipe them out.
  std::memcpy(state->keys, keys.keys, sizeof(state->keys));

  state->mouseX = static_cast<f32>(mouse.x);
  state->mouseY = static_cast<f32>(mouse.y);
  if (mouse.leftButton) state->keys[0] |= 1u << VK_LBUTTON;
  if (mouse.rightButton) state->keys[0] |= 1u << VK_RBUTTON;
  if (mouse.middleButton) state->keys[0] |= 1u << VK_MBUTTON;

  state->padConnected = pad.connected;
  if (!pad.connected) return;
  // The order must match PadButton, since position i becomes bit i: A (0) and Start (9) held
  // together give 1 + 512 = 513.
  const bool buttons[14] = {
      pad.buttons.a,         pad.buttons.b,          pad.buttons.x,         pad.buttons.y,
      pad.buttons.leftStick, pad.buttons.rightStick, pad.buttons.leftShoulder,
      pad.buttons.rightShoulder, pad.buttons.back,   pad.buttons.start,     pad.dPad.up,
      pad.dPad.down,         pad.dPad.right,         pad.dPad.left,
  };
  u32 bits = 0;
  for (u32 i = 0; i < 14; ++i) bits |= static_cast<u32>(buttons[i]) << i;
  state->padButtons = bits;
  state->leftStickX = pad.thumbSticks.leftX;
  state->leftStickY = pad.thumbSticks.leftY;
  state->rightStickX = pad.thumbSticks.rightX;
  state->rightStickY = pad.thumbSticks.rightY;
  state->leftTrigger = pad.triggers.left;
  state->rightTrigger = pad.triggers.right;
}

void NativeContextWin32::UpdateInput(InputState* state) {
  const DirectX::Keyboard::State keys = keyboard->GetState();
  const DirectX::Mouse::State pointer = mouse->GetState();
  const DirectX::GamePad::State pad = gamePad->GetState(0);
  FillInputState(keys, pointer, pad, state);
}

LRESULT CALLBACK NativeContextWin32::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // WM_CLOSE gets default processing, which destroys the window and so leads here; the posted
      // quit request then makes ProcessMessages return false.
      PostQuitMessage(0);
      return 0;
    case WM_ACTIVATEAPP:
      DirectX::Keyboard::ProcessMessage(message, wParam, lParam);
      DirectX::Mouse::ProcessMessage(message, wParam, lParam);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      DirectX::Keyboard::ProcessMessage(message, wParam, lParam);
      return 0;
    case WM_INPUT:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_MOUSEHOVER:
      DirectX::Mouse::ProcessMessage(message, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace orvo
