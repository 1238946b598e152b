#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/platform/InputSystem.h"
#include "engine/platform/win32/NativeContextWin32.h"

namespace {

using orvo::InputState;
using orvo::InputSystem;
using orvo::NativeContext;
using orvo::NativeContextWin32;
using orvo::u32;

// Counts the activation changes our window sees, so a step that another program's window
// interrupted (tests run side by side on one desktop) can be told apart and run again.
LONG activations = 0;
LRESULT CALLBACK CountActivations(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && reinterpret_cast<const CWPSTRUCT*>(lParam)->message == WM_ACTIVATEAPP) {
    ++activations;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Counts the raw input messages taken from our queue, to tell a report the system never sent
// from one the mouse layer dropped.
LONG rawReports = 0;
LRESULT CALLBACK CountRawReports(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == PM_REMOVE &&
      reinterpret_cast<const MSG*>(lParam)->message == WM_INPUT) {
    ++rawReports;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// One context and one input module for the whole program, as in the engine.
class Win32InputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (context) return;
    context = new NativeContextWin32();
    ASSERT_EQ(context->Init(), 0);
    NativeContext::_instance = context;
    input = new InputSystem();
    ASSERT_EQ(input->Init(), 0);
    SetWindowsHookExW(WH_CALLWNDPROC, CountActivations, nullptr, GetCurrentThreadId());
    SetWindowsHookExW(WH_GETMESSAGE, CountRawReports, nullptr, GetCurrentThreadId());
  }

  void SetUp() override { ASSERT_TRUE(MakeActive()) << "the test window cannot be activated"; }

  // Our window in the foreground and the devices told so; then nothing held, nothing moved.
  static bool MakeActive() {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 5000) {
      if (GetForegroundWindow() != context->hwnd) SetForegroundWindow(context->hwnd);
      Pump();
      if (GetForegroundWindow() == context->hwnd) {
        SendMessageW(context->hwnd, WM_ACTIVATEAPP, TRUE, 0);
        input->Update();
        input->Update();
        return true;
      }
      Sleep(10);
    }
    return false;
  }

  static void Pump() { context->ProcessMessages(); }

  // Posts messages with `post`, pumps and takes one snapshot.
  template <typename Post>
  static InputState Snap(Post post) {
    post();
    Pump();
    input->Update();
    return input->state;
  }

  // Runs `scenario` (a series of snapshots) from an active window with nothing held, again when
  // an activation change it did not make itself (`own` of them) came in between: that releases
  // every key and button, and another program beside us on the desktop may cause one.
  template <typename Scenario>
  static bool Undisturbed(Scenario scenario, LONG own = 0) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!MakeActive()) return false;
      const LONG before = activations;
      scenario();
      Pump();
      if (activations == before + own) return true;
    }
    return false;
  }

  static NativeContextWin32* context;
  static InputSystem* input;
};

NativeContextWin32* Win32InputTest::context = nullptr;
InputSystem* Win32InputTest::input = nullptr;

LPARAM KeyData(UINT scanCode, bool extended = false) {
  return static_cast<LPARAM>(1 | (scanCode << 16) | (extended ? 1u << 24 : 0u));
}
LPARAM KeyUpData(UINT scanCode, bool extended = false) {
  return KeyData(scanCode, extended) | static_cast<LPARAM>(3u << 30);
}

// Relative movement from the system's own raw input. Steps stay below the default acceleration
// threshold (6 counts), which Wine applies to raw input too.
void MoveMouse(LONG dx, LONG dy) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.dwFlags = MOUSEEVENTF_MOVE;
  ASSERT_EQ(SendInput(1, &in, sizeof(in)), 1u);
}

TEST_F(Win32InputTest, NothingHeldGivesAnEmptySnapshot) {
  InputState s{};
  ASSERT_TRUE(Undisturbed([&] { s = Snap([] {}); }));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(s.keys[i], 0u) << i;
    EXPECT_EQ(s.prevKeys[i], 0u) << i;
  }
  EXPECT_EQ(s.mouseX, 0.0f);
  EXPECT_EQ(s.mouseY, 0.0f);
  EXPECT_EQ(s.padButtons, 0u);
  EXPECT_EQ(s.prevPadButtons, 0u);
}

TEST_F(Win32InputTest, KeyMessagesSetTheirVirtualKeyBits) {
  const HWND hwnd = context->hwnd;
  InputState held{}, escapeUp{}, allUp{};
  ASSERT_TRUE(Undisturbed([&] {
    held = Snap([hwnd] {
      PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, KeyData(0x01));
      PostMessageW(hwnd, WM_KEYDOWN, 'W', KeyData(0x11));
    });
    escapeUp = Snap([hwnd] { PostMessageW(hwnd, WM_KEYUP, VK_ESCAPE, KeyUpData(0x01)); });
    allUp = Snap([hwnd] { PostMessageW(hwnd, WM_KEYUP, 'W', KeyUpData(0x11)); });
  }));
  EXPECT_EQ(held.keys[0], 1u << 27);  // Escape, 0x1B
  EXPECT_EQ(held.keys[2], 1u << 23);  // W, 0x57
  EXPECT_FALSE(held.KeyWasDown(VK_ESCAPE));

  EXPECT_FALSE(escapeUp.KeyDown(VK_ESCAPE));
  EXPECT_TRUE(escapeUp.KeyWasDown(VK_ESCAPE));  // the previous snapshot
  EXPECT_TRUE(escapeUp.KeyDown('W'));
  EXPECT_TRUE(escapeUp.KeyWasDown('W'));

  EXPECT_EQ(allUp.keys[2], 0u);
  EXPECT_EQ(allUp.prevKeys[2], 1u << 23);
}

// The messages carry the generic Shift, Ctrl and Alt codes; the snapshot has the sided ones.
TEST_F(Win32InputTest, ModifiersAreReportedAsLeftOrRightKeys) {
  struct Case {
    UINT message;
    WPARAM key;
    UINT scanCode;
    bool extended;
    u32 expected;
  };
  const Case cases[] = {
      {WM_KEYDOWN, VK_SHIFT, 0x2A, false, VK_LSHIFT},
      {WM_KEYDOWN, VK_SHIFT, 0x36, false, VK_RSHIFT},
      {WM_KEYDOWN, VK_CONTROL, 0x1D, false, VK_LCONTROL},
      {WM_KEYDOWN, VK_CONTROL, 0x1D, true, VK_RCONTROL},
      {WM_SYSKEYDOWN, VK_MENU, 0x38, false, VK_LMENU},
      {WM_SYSKEYDOWN, VK_MENU, 0x38, true, VK_RMENU},
  };
  const HWND hwnd = context->hwnd;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    InputState down{}, up{};
    const UINT upMessage = c.message == WM_KEYDOWN ? WM_KEYUP : WM_SYSKEYUP;
    ASSERT_TRUE(Undisturbed([&] {
      down = Snap([&] { PostMessageW(hwnd, c.message, c.key, KeyData(c.scanCode, c.extended)); });
      up = Snap([&] { PostMessageW(hwnd, upMessage, c.key, KeyUpData(c.scanCode, c.extended)); });
    }));
    EXPECT_TRUE(down.KeyDown(c.expected));
    EXPECT_FALSE(down.KeyDown(VK_SHIFT));
    EXPECT_FALSE(down.KeyDown(VK_CONTROL));
    EXPECT_FALSE(down.KeyDown(VK_MENU));
    u32 held = 0;
    for (u32 code = 0; code < 256; ++code) held += down.KeyDown(code);
    EXPECT_EQ(held, 1u);
    EXPECT_FALSE(up.KeyDown(c.expected));
  }
}

TEST_F(Win32InputTest, ActivationChangeReleasesEveryKeyAndButton) {
  const HWND hwnd = context->hwnd;
  InputState held{}, inactive{}, reactivated{};
  ASSERT_TRUE(Undisturbed(
      [&] {
        held = Snap([hwnd] {
          PostMessageW(hwnd, WM_KEYDOWN, 'W', KeyData(0x11));
          PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        });
        // Inactive: nothing held, and a button pressed meanwhile is not reported either.
        inactive = Snap([hwnd] {
          SendMessageW(hwnd, WM_ACTIVATEAPP, FALSE, 0);
          PostMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
        });
        // Active again: the keys still released (the key-up went to another program).
        reactivated = Snap([hwnd] { SendMessageW(hwnd, WM_ACTIVATEAPP, TRUE, 0); });
      },
      2));
  ASSERT_TRUE(held.KeyDown('W'));
  ASSERT_TRUE(held.KeyDown(VK_LBUTTON));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(inactive.keys[i], 0u) << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(reactivated.keys[i], 0u) << i;
}

TEST_F(Win32InputTest, MouseButtonsAppearAtCodesOneTwoAndFour) {
  const HWND hwnd = context->hwnd;
  const LPARAM at = MAKELPARAM(100, 100);
  InputState left{}, released{}, rightMiddle{}, middleEscape{}, none{};
  ASSERT_TRUE(Undisturbed([&] {
    left = Snap([&] { PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at); });
    released = Snap([&] { PostMessageW(hwnd, WM_LBUTTONUP, 0, at); });
    rightMiddle = Snap([&] {
      PostMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, at);
      PostMessageW(hwnd, WM_MBUTTONDOWN, MK_RBUTTON | MK_MBUTTON, at);
    });
    middleEscape = Snap([&] {
      PostMessageW(hwnd, WM_RBUTTONUP, MK_MBUTTON, at);
      PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, KeyData(0x01));
    });
    none = Snap([&] {
      PostMessageW(hwnd, WM_MBUTTONUP, 0, at);
      PostMessageW(hwnd, WM_KEYUP, VK_ESCAPE, KeyUpData(0x01));
    });
  }));
  EXPECT_EQ(left.keys[0], 2u);
  EXPECT_EQ(released.keys[0], 0u);
  EXPECT_EQ(rightMiddle.keys[0], 4u | 16u);
  // Mouse bits are added on top of the keyboard's word.
  EXPECT_EQ(middleEscape.keys[0], 16u | (1u << 27));
  EXPECT_EQ(none.keys[0], 0u);
}

// A move message carries every button's state: a release over another window is caught up.
TEST_F(Win32InputTest, MouseMoveCatchesUpAMissedRelease) {
  const HWND hwnd = context->hwnd;
  InputState held{}, moved{};
  ASSERT_TRUE(Undisturbed([&] {
    held = Snap([hwnd] { PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100)); });
    moved = Snap([hwnd] { PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(101, 100)); });
  }));
  EXPECT_EQ(held.keys[0], 2u);
  EXPECT_EQ(moved.keys[0], 0u);
}

TEST_F(Win32InputTest, RawMouseInputIsSummedBetweenReads) {
  InputState moved{}, still{}, several{}, after{};
  LONG reports = 0;
  ASSERT_TRUE(Undisturbed([&] {
    moved = Snap([] { MoveMouse(5, -3); });
    still = Snap([] {});  // no raw input since the previous read
    const LONG before = rawReports;
    // A fast mouse, or Wine's report without movement behind a move: all before one read.
    several = Snap([] {
      MoveMouse(2, 1);
      MoveMouse(-4, 3);
      MoveMouse(5, 5);
      MoveMouse(0, 0);
    });
    reports = rawReports - before;
    after = Snap([] {});
  }));
  EXPECT_EQ(moved.mouseX, 5.0f);
  EXPECT_EQ(moved.mouseY, -3.0f);
  EXPECT_EQ(still.mouseX, 0.0f);
  EXPECT_EQ(still.mouseY, 0.0f);
  EXPECT_EQ(reports, 4) << "the reports did not all arrive as raw input";
  EXPECT_EQ(several.mouseX, 3.0f);
  EXPECT_EQ(several.mouseY, 9.0f);
  EXPECT_EQ(after.mouseX, 0.0f);
  EXPECT_EQ(after.mouseY, 0.0f);
}

RAWINPUT RawMouse(USHORT flags, LONG x, LONG y) {
  RAWINPUT raw{};
  raw.header.dwType = RIM_TYPEMOUSE;
  raw.data.mouse.usFlags = flags;
  raw.data.mouse.lLastX = x;
  raw.data.mouse.lLastY = y;
  return raw;
}

// Relative reports add their movement; absolute ones (tablets, remote sessions) add the change
// of position since the previous absolute report, never a jump from nothing.
TEST_F(Win32InputTest, RawInputParsingSumsMovementAndPositionChanges) {
  using DirectX::Mouse;
  Mouse& mouse = *context->mouse;
  struct Step {
    const char* what;
    RAWINPUT reports[3];
    int count;
    int x, y;
  };
  const Step steps[] = {
      {"relative reports",
       {RawMouse(MOUSE_MOVE_RELATIVE, 12, -7), RawMouse(MOUSE_MOVE_RELATIVE, 3, 1)}, 2, 15, -6},
      {"a first position gives nothing", {RawMouse(MOUSE_MOVE_ABSOLUTE, 30000, 20000)}, 1, 0, 0},
      {"positions give their change, relative reports their movement",
       {RawMouse(MOUSE_MOVE_ABSOLUTE, 30100, 19950), RawMouse(MOUSE_MOVE_RELATIVE, 5, 0),
        RawMouse(MOUSE_MOVE_ABSOLUTE, 30110, 19950)},
       3, 115, -50},
      {"the same position again", {RawMouse(MOUSE_MOVE_ABSOLUTE, 30110, 19950)}, 1, 0, 0},
      // Past the int range a sum stops at its end, never wrapping into a move the other way.
      {"relative sums stop at the ends",
       {RawMouse(MOUSE_MOVE_RELATIVE, INT_MAX, INT_MIN), RawMouse(MOUSE_MOVE_RELATIVE, 2, -2)}, 2,
       INT_MAX, INT_MIN},
      {"a position at the LONG ends", {RawMouse(MOUSE_MOVE_ABSOLUTE, LONG_MIN, LONG_MAX)}, 1,
       INT_MIN, INT_MAX - 19950},
      {"a jump across the whole LONG range",
       {RawMouse(MOUSE_MOVE_ABSOLUTE, LONG_MAX, LONG_MIN)}, 1, INT_MAX, INT_MIN},
      {"and back", {RawMouse(MOUSE_MOVE_ABSOLUTE, LONG_MIN, LONG_MAX)}, 1, INT_MIN, INT_MAX},
      {"a change of position on top of a relative sum",
       {RawMouse(MOUSE_MOVE_RELATIVE, INT_MAX - 10, INT_MIN + 10),
        RawMouse(MOUSE_MOVE_ABSOLUTE, LONG_MIN + 20, LONG_MAX - 20)},
       2, INT_MAX, INT_MIN},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (int i = 0; i < step.count; ++i) Mouse::ProcessRawInput(step.reports[i]);
    const Mouse::State m = mouse.GetState();
    EXPECT_EQ(m.x, step.x);
    EXPECT_EQ(m.y, step.y);
    EXPECT_EQ(m.positionMode, Mouse::MODE_RELATIVE);
  }

  // Another device kind's report is not the mouse's.
  RAWINPUT keyboard = RawMouse(MOUSE_MOVE_RELATIVE, 12, -7);
  keyboard.header.dwType = RIM_TYPEKEYBOARD;
  Mouse::ProcessRawInput(keyboard);
  Mouse::State m = mouse.GetState();
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);

  // While the application is inactive nothing moves; once active again, and after a change of
  // mode, the next position is a first one again.
  SendMessageW(context->hwnd, WM_ACTIVATEAPP, FALSE, 0);
  Mouse::ProcessRawInput(RawMouse(MOUSE_MOVE_RELATIVE, 12, -7));
  m = mouse.GetState();
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  SendMessageW(context->hwnd, WM_ACTIVATEAPP, TRUE, 0);
  Mouse::ProcessRawInput(RawMouse(MOUSE_MOVE_ABSOLUTE, 40000, 40000));
  m = mouse.GetState();
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  mouse.SetMode(Mouse::MODE_RELATIVE);
  Mouse::ProcessRawInput(RawMouse(MOUSE_MOVE_ABSOLUTE, 1000, 1000));
  m = mouse.GetState();
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  Mouse::ProcessRawInput(RawMouse(MOUSE_MOVE_ABSOLUTE, 990, 1020));
  m = mouse.GetState();
  EXPECT_EQ(m.x, -10);
  EXPECT_EQ(m.y, 20);
}

// The cursor clip is one for the whole desktop: a program beside us that loses or takes the
// foreground releases or sets it at its own pace, so each state is given a few chances to show.
bool EventuallyTrue(bool (*check)(), void (*reapply)()) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    reapply();
    if (check()) return true;
    Sleep(50);
  }
  return false;
}

RECT ClientOnScreen(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
  return client;
}

bool CursorShowing() {
  CURSORINFO cursor{};
  cursor.cbSize = sizeof(cursor);
  return GetCursorInfo(&cursor) && (cursor.flags & CURSOR_SHOWING);
}

bool CursorClippedTo(const RECT& rect) {
  RECT clip{};
  return GetClipCursor(&clip) && EqualRect(&clip, &rect);
}

class Win32CursorTest : public Win32InputTest {
 protected:
  static void Activate() {
    MakeActive();
    SendMessageW(context->hwnd, WM_ACTIVATEAPP, TRUE, 0);
  }
  static void Deactivate() { SendMessageW(context->hwnd, WM_ACTIVATEAPP, FALSE, 0); }
  static bool HiddenAndConfined() {
    return !CursorShowing() && CursorClippedTo(ClientOnScreen(context->hwnd));
  }
  static bool ShownAndFree() {
    return CursorShowing() && !CursorClippedTo(ClientOnScreen(context->hwnd));
  }
};

TEST_F(Win32CursorTest, RelativeModeHidesAndConfinesTheCursorWhileActive) {
  EXPECT_TRUE(EventuallyTrue(HiddenAndConfined, Activate));
  EXPECT_TRUE(EventuallyTrue(ShownAndFree, Deactivate));
  EXPECT_TRUE(EventuallyTrue(HiddenAndConfined, Activate));
}

TEST_F(Win32InputTest, MissingGamePadIsNotConnected) {
  XINPUT_STATE probe{};
  if (XInputGetState(0, &probe) != ERROR_DEVICE_NOT_CONNECTED) GTEST_SKIP() << "a pad answers";
  InputState s{};
  ASSERT_TRUE(Undisturbed([&] { s = Snap([] {}); }));
  EXPECT_FALSE(s.padConnected);
  const DirectX::GamePad::State pad = context->gamePad->GetState(0);
  EXPECT_FALSE(pad.connected);
  EXPECT_EQ(pad.thumbSticks.leftX, 0.0f);
  EXPECT_EQ(pad.triggers.right, 0.0f);
  EXPECT_FALSE(context->gamePad->GetState(4).connected);  // no such player
}

TEST_F(Win32InputTest, EveryDeviceIsASingleton) {
  try {
    DirectX::Keyboard second;
    ADD_FAILURE() << "a second keyboard was made";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Keyboard is a singleton");
  }
  try {
    DirectX::Mouse second;
    ADD_FAILURE() << "a second mouse was made";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Mouse is a singleton");
  }
  try {
    DirectX::GamePad second;
    ADD_FAILURE() << "a second game pad was made";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "GamePad is a singleton");
  }
  // The first ones still work.
  const HWND hwnd = context->hwnd;
  InputState s{};
  ASSERT_TRUE(Undisturbed([&] {
    s = Snap([hwnd] { PostMessageW(hwnd, WM_KEYDOWN, 'W', KeyData(0x11)); });
    Snap([hwnd] { PostMessageW(hwnd, WM_KEYUP, 'W', KeyUpData(0x11)); });
  }));
  EXPECT_TRUE(s.KeyDown('W'));
}

}  // namespace
