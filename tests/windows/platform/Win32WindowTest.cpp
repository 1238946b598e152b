#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "engine/platform/win32/NativeContextWin32.h"

namespace {

using orvo::NativeContextWin32;

// One context for the whole program: the window class and the input devices exist once per
// process.
class Win32WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (context) return;
    context = new NativeContextWin32();
    ASSERT_EQ(context->Init(), 0);
  }

  // Pumps for a while, so that whatever the messages set off (posted follow-ups) has happened.
  static bool PumpFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    bool goOn = true;
    do {
      goOn = context->ProcessMessages() && goOn;
      Sleep(5);
    } while (GetTickCount() - start < milliseconds);
    return goOn;
  }

  static NativeContextWin32* context;
};

NativeContextWin32* Win32WindowTest::context = nullptr;

TEST_F(Win32WindowTest, WindowHasItsClassTitleAndFixedStyle) {
  const HWND hwnd = context->hwnd;
  ASSERT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(context->GetWindowHandle(), static_cast<void*>(hwnd));

  wchar_t text[64] = {};
  ASSERT_GT(GetClassNameW(hwnd, text, 64), 0);
  EXPECT_EQ(std::wstring(text), L"OrvoNativeWindow");
  ASSERT_GT(GetWindowTextW(hwnd, text, 64), 0);
  EXPECT_EQ(std::wstring(text), L"orvo");

  // The system adds WS_CLIPSIBLINGS to every top-level window; showing adds WS_VISIBLE.
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  EXPECT_EQ(style & ~(WS_VISIBLE | WS_CLIPSIBLINGS), 0xCA0000u) << std::hex << style;
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(context->IsFullScreen());
  EXPECT_EQ(context->hInstance, GetModuleHandleW(nullptr));
}

TEST_F(Win32WindowTest, ClassIsRegisteredWithTheWindowProcedure) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"OrvoNativeWindow", &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(wc.lpfnWndProc, &NativeContextWin32::WindowProc);
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.cbWndExtra, 0);
  EXPECT_EQ(wc.hIcon, nullptr);
  EXPECT_EQ(wc.hCursor, nullptr);
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(1));
  EXPECT_EQ(wc.lpszMenuName, nullptr);
}

TEST_F(Win32WindowTest, ClientAreaIs1280By720AndTheWindowIsCentredOnTheDesktop) {
  RECT client{};
  ASSERT_TRUE(GetClientRect(context->hwnd, &client));
  EXPECT_EQ(client.right - client.left, 1280);
  EXPECT_EQ(client.bottom - client.top, 720);

  orvo::u32 width = 0, height = 0;
  context->GetWindowSize(&width, &height);
  EXPECT_EQ(width, 1280u);
  EXPECT_EQ(height, 720u);
  EXPECT_EQ(context->width, 1280u);
  EXPECT_EQ(context->height, 720u);

  RECT outer{0, 0, 1280, 720};
  ASSERT_TRUE(AdjustWindowRect(&outer, 0xCA0000, FALSE));
  const LONG w = outer.right - outer.left;
  const LONG h = outer.bottom - outer.top;
  RECT desktop{};
  ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &desktop));
  RECT window{};
  ASSERT_TRUE(GetWindowRect(context->hwnd, &window));
  EXPECT_EQ(window.right - window.left, w);
  EXPECT_EQ(window.bottom - window.top, h);
  EXPECT_EQ(window.left, desktop.right / 2 - w / 2)
      << "desktop " << desktop.right << " x " << desktop.bottom;
  EXPECT_EQ(window.top, desktop.bottom / 2 - h / 2);
}

TEST_F(Win32WindowTest, ClockIsMonotonicAtItsFrequency) {
  const orvo::i64 frequency = context->GetTimeFrequency();
  ASSERT_GT(frequency, 0);
  const orvo::i64 first = context->GetTimeCounter();
  Sleep(20);
  const orvo::i64 second = context->GetTimeCounter();
  // At least the 20 ms slept (with a little slack for the timer's granularity).
  EXPECT_GE(second - first, frequency * 15 / 1000);
}

// lParam of a key message: repeat count 1 and the key's scan code; `alt` sets the context bit.
LPARAM KeyData(UINT scanCode, bool alt = false) {
  return static_cast<LPARAM>(1 | (scanCode << 16) | (alt ? 1u << 29 : 0u));
}

// A window of the test's own that records the WM_APP messages dispatched to it (key state would
// do, but an activation change from a program beside us releases every key).
UINT received[8];
UINT receivedCount = 0;
LRESULT CALLBACK RecordApp(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_APP && message < WM_APP + 100) {
    if (receivedCount < 8) received[receivedCount++] = message;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeRecorder() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = RecordApp;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OrvoTestRecorder";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, L"OrvoTestRecorder", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

TEST_F(Win32WindowTest, QuitMessageInTheQueueStopsThePumpAndLeavesTheRestQueued) {
  ASSERT_TRUE(PumpFor(50));  // nothing left from start-up
  const HWND recorder = MakeRecorder();
  ASSERT_NE(recorder, nullptr);
  receivedCount = 0;
  ASSERT_TRUE(PostMessageW(recorder, WM_APP + 1, 0, 0));
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0));
  ASSERT_TRUE(PostMessageW(recorder, WM_APP + 2, 0, 0));

  EXPECT_FALSE(context->ProcessMessages());
  ASSERT_EQ(receivedCount, 1u);  // handled before the quit request ...
  EXPECT_EQ(received[0], static_cast<UINT>(WM_APP + 1));
  MSG msg{};
  // ... the one behind it still queued
  ASSERT_TRUE(PeekMessageW(&msg, recorder, WM_APP + 2, WM_APP + 2, PM_NOREMOVE));

  // The quit request was taken: the next pump handles the rest and goes on.
  EXPECT_TRUE(context->ProcessMessages());
  ASSERT_EQ(receivedCount, 2u);
  EXPECT_EQ(received[1], static_cast<UINT>(WM_APP + 2));
  EXPECT_TRUE(IsWindow(context->hwnd));
  DestroyWindow(recorder);
}

TEST_F(Win32WindowTest, QuitEndsThePumpButKeepsTheWindow) {
  ASSERT_TRUE(PumpFor(20));
  EXPECT_EQ(context->Quit(), 0);
  EXPECT_FALSE(context->ProcessMessages());
  EXPECT_TRUE(IsWindow(context->hwnd));
  EXPECT_TRUE(context->ProcessMessages());  // one request, taken once
}

// Default processing turns Alt+F4 into a close request: a plain window shows that the message
// below does close a window, and ours must stay.
TEST_F(Win32WindowTest, SystemKeysNeverReachDefaultProcessing) {
  ASSERT_TRUE(PumpFor(20));
  const HWND plain = CreateWindowExW(0, L"STATIC", L"plain", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(plain, nullptr);
  SetWindowLongPtrW(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
  const LPARAM altF4 = KeyData(0x3E, true);
  DefWindowProcW(plain, WM_SYSKEYDOWN, VK_F4, altF4);
  PumpFor(200);
  EXPECT_FALSE(IsWindow(plain)) << "Alt+F4 does not close a plain window here; the check is void";
  if (IsWindow(plain)) DestroyWindow(plain);

  ASSERT_TRUE(PostMessageW(context->hwnd, WM_SYSKEYDOWN, VK_MENU, KeyData(0x38, true)));
  ASSERT_TRUE(PostMessageW(context->hwnd, WM_SYSKEYDOWN, VK_F4, altF4));
  EXPECT_TRUE(PumpFor(200));
  EXPECT_TRUE(IsWindow(context->hwnd));

  ASSERT_TRUE(PostMessageW(context->hwnd, WM_SYSKEYUP, VK_F4, altF4 | (3 << 30)));
  ASSERT_TRUE(PostMessageW(context->hwnd, WM_KEYUP, VK_MENU, KeyData(0x38) | (3 << 30)));
  EXPECT_TRUE(PumpFor(50));
  EXPECT_TRUE(IsWindow(context->hwnd));
}

}  // namespace
