/*
 * Checks how raw XInput values become a GamePad state and how FillInputState merges keyboard,
 * mouse and pad into one InputState. The scaling functions are tested alone first, then through
 * the whole path from XINPUT_STATE to snapshot. FillInputState writes into a snapshot the caller
 * keeps, so several tests call it twice on the same one to see what is replaced and what survives.
 * Only the last test asks the real XInput driver.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <xinput.h>

#include "engine/platform/InputState.h"
#include "engine/platform/win32/NativeContextWin32.h"

namespace {

using DirectX::GamePad;
using orvo::InputState;
using orvo::u32;

// The dead zone is subtracted from the magnitude and the rest divided by 32767 minus the dead
// zone, keeping the sign. On the left stick that range is 24918, so 7849 + 12459 gives exactly
// 0.5, while -32768 would give -24919 / 24918 and is held at -1. The dead zone's own edge still
// counts as zero, so the output starts without a jump.
TEST(Win32GamePadTest, StickAxesAreZeroInsideTheDeadZoneAndRescaledBeyondIt) {
  struct Case {
    int value;
    int deadZone;
    float expected;
  };
  const int left = XINPUT_GAMEPAD_LEFT_THUMB_DEADZONE;    // 7849
  const int right = XINPUT_GAMEPAD_RIGHT_THUMB_DEADZONE;  // 8689
  const Case cases[] = {
      {0, left, 0.0f},
      {left, left, 0.0f},
      {-left, left, 0.0f},
      {left + 1, left, 1.0f / (32767 - left)},
      {-left - 1, left, -1.0f / (32767 - left)},
      {left + (32767 - left) / 2, left, 0.5f},
      {32767, left, 1.0f},
      {-32767, left, -1.0f},
      {-32768, left, -1.0f},  // one count beyond full deflection: clamped
      {right, right, 0.0f},
      {right + 1, right, 1.0f / (32767 - right)},
      {32767, right, 1.0f},
      {-32768, right, -1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(GamePad::StickAxis(c.value, c.deadZone), c.expected)
        << c.value << " with dead zone " << c.deadZone;
  }
}

// The threshold is 30 and the remaining range 255 - 30 = 225, so 75 gives 45 / 225 = 0.2.
TEST(Win32GamePadTest, TriggersAreZeroUpToTheThresholdAndRescaledBeyondIt) {
  const struct {
    int value;
    float expected;
  } cases[] = {{0, 0.0f}, {30, 0.0f}, {31, 1.0f / 225.0f}, {75, 0.2f}, {255, 1.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(GamePad::Trigger(c.value), c.expected) << c.value;
}

// Each XInput button alone lands on its own bit of the snapshot.
TEST(Win32GamePadTest, ButtonsMapToTheirSnapshotBits) {
  const struct {
    WORD flag;
    // A bit index, not a mask: the check shifts 1 by it.
    u32 bit;
  } cases[] = {
      {XINPUT_GAMEPAD_A, orvo::kPadA},
      {XINPUT_GAMEPAD_B, orvo::kPadB},
      {XINPUT_GAMEPAD_X, orvo::kPadX},
      {XINPUT_GAMEPAD_Y, orvo::kPadY},
      {XINPUT_GAMEPAD_LEFT_THUMB, orvo::kPadLeftStick},
      {XINPUT_GAMEPAD_RIGHT_THUMB, orvo::kPadRightStick},
      {XINPUT_GAMEPAD_LEFT_SHOULDER, orvo::kPadLeftShoulder},
      {XINPUT_GAMEPAD_RIGHT_SHOULDER, orvo::kPadRightShoulder},
      {XINPUT_GAMEPAD_BACK, orvo::kPadBack},
      {XINPUT_GAMEPAD_START, orvo::kPadStart},
      {XINPUT_GAMEPAD_DPAD_UP, orvo::kPadDPadUp},
      {XINPUT_GAMEPAD_DPAD_DOWN, orvo::kPadDPadDown},
      {XINPUT_GAMEPAD_DPAD_RIGHT, orvo::kPadDPadRight},
      {XINPUT_GAMEPAD_DPAD_LEFT, orvo::kPadDPadLeft},
  };
  for (const auto& c : cases) {
    XINPUT_STATE xs{};
    xs.Gamepad.wButtons = c.flag;
    InputState state{};
    orvo::FillInputState({}, {}, GamePad::FromXInput(xs), &state);
    EXPECT_TRUE(state.padConnected);
    // Equality, not a bit test, so a flag that also set a second bit would fail.
    EXPECT_EQ(state.padButtons, 1u << c.bit) << std::hex << c.flag;
  }
  // Every flag XInput has, the unassigned ones included: only bits 0 to 13.
  XINPUT_STATE all{};
  all.Gamepad.wButtons = 0xFFFF;
  InputState state{};
  orvo::FillInputState({}, {}, GamePad::FromXInput(all), &state);
  // The fourteen buttons of the table fill bits 0 to 13; the two flags without a button must not
  // leak into the snapshot.
  EXPECT_EQ(state.padButtons, 0x3FFFu);
}

TEST(Win32GamePadTest, SticksAndTriggersReachTheSnapshot) {
  XINPUT_STATE xs{};
  xs.Gamepad.sThumbLX = -32768;
  xs.Gamepad.sThumbLY = 32767;  // up is positive
  xs.Gamepad.sThumbRX = 32767;
  xs.Gamepad.sThumbRY = 8689;   // inside the right stick's dead zone
  xs.Gamepad.bLeftTrigger = 255;
  xs.Gamepad.bRightTrigger = 30;
  InputState state{};
  orvo::FillInputState({}, {}, GamePad::FromXInput(xs), &state);
  EXPECT_EQ(state.leftStickX, -1.0f);
  EXPECT_EQ(state.leftStickY, 1.0f);
  EXPECT_EQ(state.rightStickX, 1.0f);
  // 8689 lies beyond the left stick's dead zone of 7849, so using that one here by mistake would
  // give 840 / 24918, about 0.034, instead of zero.
  EXPECT_EQ(state.rightStickY, 0.0f);
  EXPECT_EQ(state.leftTrigger, 1.0f);
  EXPECT_EQ(state.rightTrigger, 0.0f);
}

// Unplugged while B is held: not connected, but the pad's last values stay for whoever reads
// them without checking padConnected.
TEST(Win32GamePadTest, DisconnectedPadKeepsTheLastValues) {
  XINPUT_STATE xs{};
  xs.Gamepad.wButtons = XINPUT_GAMEPAD_B;
  xs.Gamepad.sThumbLX = 32767;
  xs.Gamepad.bRightTrigger = 255;
  InputState state{};
  orvo::FillInputState({}, {}, GamePad::FromXInput(xs), &state);
  ASSERT_EQ(state.padButtons, 2u);

  // A default State is not connected. The same snapshot is passed again because the old values
  // live there, not in the pad state.
  orvo::FillInputState({}, {}, GamePad::State{}, &state);
  EXPECT_FALSE(state.padConnected);
  EXPECT_EQ(state.padButtons, 2u);
  EXPECT_EQ(state.leftStickX, 1.0f);
  EXPECT_EQ(state.rightTrigger, 1.0f);
}

TEST(Win32GamePadTest, KeysAreReplacedAndMouseButtonsAddedOnTop) {
  InputState state{};
  // Filling every word first shows that keys no longer held are cleared, not merely that new ones
  // are set.
  for (u32& word : state.keys) word = 0xFFFFFFFFu;  // a previous snapshot, all held
  DirectX::Keyboard::State keys{};
  // Keys are indexed by Windows virtual-key code, 32 to a word: W is 87 = 2 * 32 + 23.
  keys.keys[2] = 1u << 23;  // W
  DirectX::Mouse::State mouse{};
  mouse.leftButton = true;
  mouse.middleButton = true;
  mouse.x = 3;
  mouse.y = -2;
  orvo::FillInputState(keys, mouse, {}, &state);
  // Mouse buttons use their virtual-key codes too: left is 1, giving 2, and middle is 4, giving
  // 16.
  EXPECT_EQ(state.keys[0], 2u | 16u);
  EXPECT_EQ(state.keys[1], 0u);
  EXPECT_EQ(state.keys[2], 1u << 23);
  EXPECT_EQ(state.mouseX, 3.0f);
  EXPECT_EQ(state.mouseY, -2.0f);

  keys.keys[0] = 1u << 27;  // Escape
  mouse = DirectX::Mouse::State{};
  mouse.rightButton = true;
  orvo::FillInputState(keys, mouse, {}, &state);
  // Right is code 2, giving 4. The left and middle bits of the first call are gone, so mouse
  // buttons are rebuilt on each call as well.
  EXPECT_EQ(state.keys[0], (1u << 27) | 4u);
}

TEST(Win32GamePadTest, NoPadAnswersWithAnEmptyState) {
  XINPUT_STATE probe{};
  // The result depends on the machine, so the test runs only when slot 0, the slot read below,
  // reports no pad.
  if (XInputGetState(0, &probe) != ERROR_DEVICE_NOT_CONNECTED) GTEST_SKIP() << "a pad answers";
  GamePad pad;
  const GamePad::State s = pad.GetState(0);
  EXPECT_FALSE(s.connected);
  EXPECT_FALSE(s.buttons.b);
  EXPECT_EQ(s.thumbSticks.rightX, 0.0f);
  EXPECT_EQ(s.triggers.left, 0.0f);
}

}  // namespace
