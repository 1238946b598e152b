#include "engine/platform/win32/input/Mouse.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace DirectX {

namespace {

// Whether the foreground window belongs to this process.
bool AppIsActive() {
  // No window may be in the foreground, for instance while activation is changing hands; that
  // counts as inactive.
  const HWND foreground = GetForegroundWindow();
  if (!foreground) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(foreground, &process);
  return process == GetCurrentProcessId();
}

// A sum that wrapped past the int range would read as a move the other way: it stops at the ends.
int AddSaturated(int sum, long long change) {
  return static_cast<int>(std::clamp<long long>(sum + change, INT_MIN, INT_MAX));
}

}  // namespace

Mouse* Mouse::instance = nullptr;

Mouse::Mouse() {
  // The check comes before the assignment, so a rejected second object leaves the first one
  // registered.
  if (instance) throw std::runtime_error("Mouse is a singleton");
  instance = this;
  // The activation message that preceded us went unseen.
  active = AppIsActive();
}

// Gives back what outlives the object: the clip rectangle, the cursor's display count and the raw
// input registration. RIDEV_REMOVE requires a null target window, which the zeroed device
// supplies.
Mouse::~Mouse() {
  if (cursorCaptured) {
    ClipCursor(nullptr);
    ShowCursor(TRUE);
  }
  if (rawRegistered) {
    RAWINPUTDEVICE device{};
    device.usUsagePage = 0x01;  // generic desktop controls
    device.usUsage = 0x02;      // mouse
    device.dwFlags = RIDEV_REMOVE;
    RegisterRawInputDevices(&device, 1, sizeof(device));
  }
  if (instance == this) instance = nullptr;
}

void Mouse::SetWindow(HWND window) {
  RAWINPUTDEVICE device{};
  device.usUsagePage = 0x01;
  device.usUsage = 0x02;
  device.dwFlags = 0;
  device.hwndTarget = window;
  // Registration comes before any member changes, so a throw leaves the previous window and
  // capture state in place.
  if (!RegisterRawInputDevices(&device, 1, sizeof(device))) {
    throw std::runtime_error("RegisterRawInputDevices failed");
  }
  rawRegistered = true;
  hwnd = window;
  active = AppIsActive();
  UpdateCursorCapture();
}

void Mouse::SetMode(Mode newMode) {
  mode = newMode;
  relX = relY = 0;
  hasAbsolute = false;
  UpdateCursorCapture();
}

void Mouse::UpdateCursorCapture() {
  const bool want = mode == MODE_RELATIVE && active && hwnd;
  if (want) {
    if (!cursorCaptured) {
      // Wine's own cursor position lags the X pointer while the pointer is outside its windows,
      // and Wine reports the distance as a relative raw move with the next motion. Setting the
      // cursor where it stands makes them one (on Windows it changes nothing); once the cursor
      // is held, Wine follows the pointer itself.
      POINT cursor{};
      if (GetCursorPos(&cursor)) SetCursorPos(cursor.x, cursor.y);
      ShowCursor(FALSE);
    }
    // Clip again on every activation: the window may have moved since.
    RECT rect{};
    GetClientRect(hwnd, &rect);
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    ClipCursor(&rect);
    cursorCaptured = true;
  } else if (cursorCaptured) {
    ClipCursor(nullptr);
    ShowCursor(TRUE);
    cursorCaptured = false;
  }
}

void Mouse::SetActive(bool isActive) {
  active = isActive;
  left = middle = right = x1 = x2 = false;
  relX = relY = 0;
  hasAbsolute = false;
  UpdateCursorCapture();
}

Mouse::State Mouse::GetState() {
  State s{};
  s.positionMode = mode;
  if (active) {
    s.leftButton = left;
    s.middleButton = middle;
    s.rightButton = right;
    s.xButton1 = x1;
    s.xButton2 = x2;
    // The wheel value is a running total that reads do not clear, so a caller gets the scroll
    // between two reads by subtracting them.
    s.scrollWheelValue = wheel;
    if (mode == MODE_RELATIVE) {
      s.x = relX;
      s.y = relY;
    } else {
      s.x = posX;
      s.y = posY;
    }
  }
  relX = relY = 0;
  return s;
}

void Mouse::ProcessRawInput(const RAWINPUT& input) {
  Mouse* mouse = instance;
  if (!mouse || !mouse->active || mouse->mode != MODE_RELATIVE) return;
  if (input.header.dwType != RIM_TYPEMOUSE) return;
  // Several reports arrive between two reads (a fast mouse, or Wine's report without movement
  // behind each move): every one of them counts.
  const LONG x = input.data.mouse.lLastX, y = input.data.mouse.lLastY;
  if (!(input.data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE)) {
    mouse->relX = AddSaturated(mouse->relX, x);
    mouse->relY = AddSaturated(mouse->relY, y);
    return;
  }
  // Tablets and remote sessions report a position: the movement is its change since the
  // previous one. The first after a reset has nothing to be measured from, so it moves nothing.
  // Two positions can lie the whole LONG range apart, more than a LONG holds.
  if (mouse->hasAbsolute) {
    mouse->relX = AddSaturated(mouse->relX, static_cast<long long>(x) - mouse->absX);
    mouse->relY = AddSaturated(mouse->relY, static_cast<long long>(y) - mouse->absY);
  }
  mouse->absX = x;
  mouse->absY = y;
  mouse->hasAbsolute = true;
}

void Mouse::ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  Mouse* mouse = instance;
  if (!mouse) return;
  switch (message) {
    case WM_ACTIVATEAPP: mouse->SetActive(wParam != FALSE); return;

    case WM_INPUT: {
      if (!mouse->active || mouse->mode != MODE_RELATIVE) return;
      const HRAWINPUT handle = reinterpret_cast<HRAWINPUT>(lParam);
      UINT size = 0;
      // With a null buffer the call returns 0 and stores the needed byte count in size.
      if (GetRawInputData(handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) != 0) {
        throw std::runtime_error("GetRawInputData failed");
      }
      RAWINPUT input{};
      if (size > sizeof(input)) return;  // not a mouse report
      size = sizeof(input);
      if (GetRawInputData(handle, RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)) ==
          static_cast<UINT>(-1)) {
        throw std::runtime_error("GetRawInputData failed");
      }
      ProcessRawInput(input);
      return;
    }

    // Wheel messages carry screen coordinates, unlike the others here, so this returns before the
    // position is stored. One standard notch adds 120, negative when rolled toward the user.
    case WM_MOUSEWHEEL:
      mouse->wheel += GET_WHEEL_DELTA_WPARAM(wParam);
      return;

    case WM_MOUSEMOVE: {
      // Every mouse message carries the full button state; the move messages keep ours right
      // when a release happened over another window.
      const WPARAM keys = GET_KEYSTATE_WPARAM(wParam);
      mouse->left = keys & MK_LBUTTON;
      mouse->right = keys & MK_RBUTTON;
      mouse->middle = keys & MK_MBUTTON;
      mouse->x1 = keys & MK_XBUTTON1;
      mouse->x2 = keys & MK_XBUTTON2;
      break;
    }
    case WM_LBUTTONDOWN: mouse->left = true; break;
    case WM_LBUTTONUP: mouse->left = false; break;
    case WM_RBUTTONDOWN: mouse->right = true; break;
    case WM_RBUTTONUP: mouse->right = false; break;
    case WM_MBUTTONDOWN: mouse->middle = true; break;
    case WM_MBUTTONUP: mouse->middle = false; break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP: {
      const bool down = message == WM_XBUTTONDOWN;
      const WORD which = GET_XBUTTON_WPARAM(wParam);
      if (which & XBUTTON1) mouse->x1 = down;
      if (which & XBUTTON2) mouse->x2 = down;
      break;
    }
    case WM_MOUSEHOVER: break;
    default: return;
  }
  // The messages above carry the cursor's client position.
  mouse->posX = GET_X_LPARAM(lParam);
  // The macros keep the sign, since coordinates can be negative when the cursor is left of or
  // above the client area.
  mouse->posY = GET_Y_LPARAM(lParam);
}

}  // namespace DirectX
