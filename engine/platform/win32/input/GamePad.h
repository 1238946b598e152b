#pragma once

#include <windows.h>
#include <xinput.h>

#include <cstdint>

namespace DirectX {

// Game pads through XInput. One instance per process.
class GamePad {
 public:
  struct Buttons {
    bool a, b, x, y;
    bool leftStick, rightStick;
    bool leftShoulder, rightShoulder;
    bool back, start;
  };
  struct DPad {
    bool up, down, right, left;
  };
  struct ThumbSticks {
    float leftX, leftY;  // -1 to 1, y positive upward
    float rightX, rightY;
  };
  struct Triggers {
    float left, right;  // 0 to 1
  };
  struct State {
    bool connected;
    uint32_t packet;
    Buttons buttons;
    DPad dPad;
    ThumbSticks thumbSticks;
    Triggers triggers;

    bool IsConnected() const { return connected; }
  };

  // Throws std::runtime_error("GamePad is a singleton") when one already exists.
  GamePad();
  ~GamePad();
  GamePad(const GamePad&) = delete;
  GamePad& operator=(const GamePad&) = delete;

  // Pad `player` (0 to 3) with each axis behind its own dead zone. All zero and not connected when
  // no pad answers; throws std::runtime_error when the query itself fails.
  State GetState(int player);

  // One XInput reading as a state (connected).
  static State FromXInput(const XINPUT_STATE& input);
  // Stick axis (-32768 to 32767): 0 within `deadZone`, linear beyond it so that full deflection
  // gives 1, clamped to -1..1.
  static float StickAxis(int value, int deadZone);
  // Trigger (0 to 255): 0 up to the threshold, linear beyond it up to 1.
  static float Trigger(int value);

 private:
  static GamePad* instance;
};

}  // namespace DirectX
