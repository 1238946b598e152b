/*
 * Polls XInput pads and converts their raw report into button flags, stick values from -1 to 1 and
 * trigger values from 0 to 1. GetState makes the query and hands a good result to FromXInput,
 * which scales the analogue values through StickAxis and Trigger. Constructing a second GamePad
 * while one exists throws.
 */
#include "engine/platform/win32/input/GamePad.h"

#include <stdexcept>

namespace DirectX {

GamePad* GamePad::instance = nullptr;

GamePad::GamePad() {
  if (instance) throw std::runtime_error("GamePad is a singleton");
  instance = this;
}

GamePad::~GamePad() {
  if (instance == this) instance = nullptr;
}

// Subtracts the dead zone and stretches the rest over the full range, so the result rises from 0
// at the zone's edge instead of jumping. With a dead zone of 7849, 20308 gives 12459 / 24918 =
// 0.5.
float GamePad::StickAxis(int value, int deadZone) {
  constexpr float kFull = 32767.0f;
  float v;
  if (value > deadZone) {
    v = static_cast<float>(value - deadZone) / (kFull - static_cast<float>(deadZone));
  } else if (value < -deadZone) {
    v = static_cast<float>(value + deadZone) / (kFull - static_cast<float>(deadZone));
  } else {
    return 0.0f;
  }
  // -32768 reaches a hair beyond -1.
  return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

// Scaled like a stick axis, but one-sided: with the threshold of 30, a reading of 75 gives 45 /
// 225 = 0.2 and 255 gives 1.
float GamePad::Trigger(int value) {
  constexpr int kThreshold = XINPUT_GAMEPAD_TRIGGER_THRESHOLD;
  if (value <= kThreshold) return 0.0f;
  const float v = static_cast<float>(value - kThreshold) / static_cast<float>(255 - kThreshold);
  return v > 1.0f ? 1.0f : v;
}

GamePad::State GamePad::FromXInput(const XINPUT_STATE& input) {
  const XINPUT_GAMEPAD& pad = input.Gamepad;
  const WORD b = pad.wButtons;
  State s{};
  s.connected = true;
  s.packet = input.dwPacketNumber;
  s.buttons.a = b & XINPUT_GAMEPAD_A;
  s.buttons.b = b & XINPUT_GAMEPAD_B;
  s.buttons.x = b & XINPUT_GAMEPAD_X;
  s.buttons.y = b & XINPUT_GAMEPAD_Y;
  s.buttons.leftStick = b & XINPUT_GAMEPAD_LEFT_THUMB;
  s.buttons.rightStick = b & XINPUT_GAMEPAD_RIGHT_THUMB;
  s.buttons.leftShoulder = b & XINPUT_GAMEPAD_LEFT_SHOULDER;
  s.buttons.rightShoulder = b & XINPUT_GAMEPAD_RIGHT_SHOULDER;
  s.buttons.back = b & XINPUT_GAMEPAD_BACK;
  s.buttons.start = b & XINPUT_GAMEPAD_START;
  s.dPad.up = b & XINPUT_GAMEPAD_DPAD_UP;
  s.dPad.down = b & XINPUT_GAMEPAD_DPAD_DOWN;
  s.dPad.right = b & XINPUT_GAMEPAD_DPAD_RIGHT;
  s.dPad.left = b & XINPUT_GAMEPAD_DPAD_LEFT;
  s.thumbSticks.leftX = StickAxis(pad.sThumbLX, XINPUT_GAMEPAD_LEFT_THUMB_DEADZONE);
  s.thumbSticks.leftY = StickAxis(pad.sThumbLY, XINPUT_GAMEPAD_LEFT_THUMB_DEADZONE);
  s.thumbSticks.rightX = StickAxis(pad.sThumbRX, XINPUT_GAMEPAD_RIGHT_THUMB_DEADZONE);
  s.thumbSticks.rightY = StickAxis(pad.sThumbRY, XINPUT_GAMEPAD_RIGHT_THUMB_DEADZONE);
  s.triggers.left = Trigger(pad.bLeftTrigger);
  s.triggers.right = Trigger(pad.bRightTrigger);
  return s;
}

// An index outside the XInput slots and an empty slot both give a default State, without the
// connected flag FromXInput sets; any other error throws.
GamePad::State GamePad::GetState(int player) {
  if (player < 0 || player >= XUSER_MAX_COUNT) return State{};
  XINPUT_STATE input{};
  const DWORD result = XInputGetState(static_cast<DWORD>(player), &input);
  if (result == ERROR_DEVICE_NOT_CONNECTED) return State{};
  if (result != ERROR_SUCCESS) throw std::runtime_error("XInputGetState failed");
  return FromXInput(input);
}

}  // namespace DirectX
