#pragma once

#include <windows.h>

#include <cstdint>

namespace DirectX {

// Key state kept from the window's keyboard messages. One instance per process: the window
// procedure reaches it through the static ProcessMessage.
class Keyboard {
 public:
  // One bit per virtual-key code: code c is bit (c % 32) of keys[c / 32].
  struct State {
    uint32_t keys[8];

    bool IsKeyDown(uint32_t code) const {
      return code < 256 && (keys[code >> 5] >> (code & 31)) & 1u;
    }
  };

  // Throws std::runtime_error("Keyboard is a singleton") when one already exists.
  Keyboard();
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  State GetState() const { return state; }
  // Every key released.
  void Reset();

  // Key down/up (plain and system) and application activation; other messages are ignored, as are
  // all messages while no keyboard exists.
  static void ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // The code a key message stands for: Shift, Ctrl and Alt become their left or right codes.
  static uint32_t KeyCode(WPARAM wParam, LPARAM lParam);

 private:
  static Keyboard* instance;
  State state{};
};

}  // namespace DirectX
