#pragma once

#include "engine/core/Types.h"

namespace orvo {

// One snapshot of keyboard, mouse and first game pad, taken once per processed frame.
struct InputState {
  u32 keys[8];      // bit (c % 32) of word (c / 32) for virtual-key code c; mouse buttons at 1, 2, 4
  u32 prevKeys[8];  // keys before the latest update
  f32 mouseX;       // relative movement, positive to the right
  f32 mouseY;       // positive downward
  u32 padButtons;   // bits 0 to 13, see PadButton
  u32 prevPadButtons;
  f32 leftStickX, leftStickY;
  f32 rightStickX, rightStickY;
  f32 leftTrigger, rightTrigger;
  bool padConnected;

  bool KeyDown(u32 code) const { return code < 256 && (keys[code >> 5] >> (code & 31)) & 1u; }
  bool KeyWasDown(u32 code) const {
    return code < 256 && (prevKeys[code >> 5] >> (code & 31)) & 1u;
  }
  bool PadButtonDown(u32 bit) const { return bit < 14 && (padButtons >> bit) & 1u; }
};

enum PadButton : u32 {
  kPadA = 0,
  kPadB = 1,
  kPadX = 2,
  kPadY = 3,
  kPadLeftStick = 4,
  kPadRightStick = 5,
  kPadLeftShoulder = 6,
  kPadRightShoulder = 7,
  kPadBack = 8,
  kPadStart = 9,
  kPadDPadUp = 10,
  kPadDPadDown = 11,
  kPadDPadRight = 12,
  kPadDPadLeft = 13,
};

}  // namespace orvo
