#include "engine/platform/win32/input/Keyboard.h"

#include <stdexcept>

namespace DirectX {

Keyboard* Keyboard::instance = nullptr;

Keyboard::Keyboard() {
  if (instance) throw std::runtime_error("Keyboard is a singleton");
  instance = this;
}

Keyboard::~Keyboard() {
  if (instance == this) instance = nullptr;
}

void Keyboard::Reset() { state = State{}; }

uint32_t Keyboard::KeyCode(WPARAM wParam, LPARAM lParam) {
  // The messages carry the generic modifier codes; the scan code (bits 16 to 23) tells the two
  // Shift keys apart, the extended-key bit (24) the two Ctrl and Alt keys.
  const uint32_t scanCode = static_cast<uint32_t>(lParam >> 16) & 0xFFu;
  const bool extended = (lParam >> 24) & 1;
  switch (wParam) {
    case VK_SHIFT: return scanCode == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return extended ? VK_RMENU : VK_LMENU;
    default: return wParam < 256 ? static_cast<uint32_t>(wParam) : 0;
  }
}

void Keyboard::ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  Keyboard* keyboard = instance;
  if (!keyboard) return;
  bool down;
  switch (message) {
    case WM_ACTIVATEAPP:
      // Keys pressed or released while another application had the focus never reach us.
      keyboard->Reset();
      return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: down = true; break;
    case WM_KEYUP:
    case WM_SYSKEYUP: down = false; break;
    default: return;
  }
  const uint32_t code = KeyCode(wParam, lParam);
  if (code == 0) return;
  const uint32_t bit = 1u << (code & 31);
  uint32_t& word = keyboard->state.keys[code >> 5];
  word = down ? (word | bit) : (word & ~bit);
}

}  // namespace DirectX
