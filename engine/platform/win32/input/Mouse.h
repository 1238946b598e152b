#pragma once

#include <windows.h>

namespace DirectX {

// Mouse state kept from the window's mouse messages and, in relative mode, from raw mouse input.
// One instance per process: the window procedure reaches it through the static ProcessMessage.
class Mouse {
 public:
  enum Mode { MODE_ABSOLUTE = 0, MODE_RELATIVE };

  struct State {
    bool leftButton;
    bool middleButton;
    bool rightButton;
    bool xButton1;
    bool xButton2;
    int x;  // absolute mode: client position; relative mode: movement since the previous read
    int y;
    int scrollWheelValue;
    Mode positionMode;
  };

  // Throws std::runtime_error("Mouse is a singleton") when one already exists.
  Mouse();
  ~Mouse();
  Mouse(const Mouse&) = delete;
  Mouse& operator=(const Mouse&) = delete;

  // While the application is inactive: no buttons and no movement. In relative mode the movement
  // of every raw report since the previous read, summed up to the ends of the int range; the read
  // takes it, so a second read without new raw input reports 0.
  State GetState();

  // Registers raw mouse input for `window`; throws std::runtime_error when that fails.
  void SetWindow(HWND window);
  // Relative mode hides the cursor and keeps it inside the window's client area while the
  // application is active.
  void SetMode(Mode mode);

  static void ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The part of WM_INPUT handling after the raw data has been read from the system.
  static void ProcessRawInput(const RAWINPUT& input);

 private:
  void SetActive(bool isActive);
  void UpdateCursorCapture();

  static Mouse* instance;
  HWND hwnd = nullptr;
  Mode mode = MODE_ABSOLUTE;
  bool active = false;
  bool rawRegistered = false;
  bool cursorCaptured = false;
  bool left = false, middle = false, right = false, x1 = false, x2 = false;
  int posX = 0, posY = 0;
  int relX = 0, relY = 0;  // raw movement summed since the previous read
  // The latest absolute raw report's position, once one has come since activation or mode change.
  bool hasAbsolute = false;
  int absX = 0, absY = 0;
  int wheel = 0;
};

}  // namespace DirectX
