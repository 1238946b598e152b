#include <gtest/gtest.h>

#include <windows.h>

#include "engine/core/Assert.h"
#include "engine/platform/win32/NativeContextWin32.h"

namespace {

using orvo::NativeContextWin32;

bool ClassRegistered() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  return GetClassInfoExW(GetModuleHandleW(nullptr), L"OrvoNativeWindow", &wc);
}

// Windows of other programs (and of the parent of a death test) may have the class name too.
bool OwnWindowExists() {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, L"OrvoNativeWindow", nullptr))) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return true;
  }
  return false;
}

int CursorDisplayCount() {
  const int count = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  return count;
}

// Its own program: it makes a second native context after the first, which the process-wide
// window class and input devices allow only once the first is gone.
TEST(Win32LifecycleTest, ClosingDestroysTheWindowAndEndsThePumpThenShutdownFreesEverything) {
  const int countBefore = CursorDisplayCount();
  auto* context = static_cast<NativeContextWin32*>(orvo::CreateNativeContext());
  EXPECT_EQ(context->hwnd, nullptr);
  EXPECT_EQ(context->keyboard, nullptr);
  ASSERT_EQ(context->Init(), 0);
  const HWND hwnd = context->hwnd;
  ASSERT_TRUE(context->keyboard && context->mouse && context->gamePad);

  // The caption's close button: WM_CLOSE, default processing destroys, WM_DESTROY quits.
  ASSERT_TRUE(PostMessageW(hwnd, WM_CLOSE, 0, 0));
  EXPECT_FALSE(context->ProcessMessages());
  EXPECT_FALSE(IsWindow(hwnd));

  EXPECT_EQ(context->Shutdown(), 0);
  EXPECT_EQ(context->keyboard, nullptr);
  EXPECT_EQ(context->mouse, nullptr);
  EXPECT_EQ(context->gamePad, nullptr);
  EXPECT_FALSE(ClassRegistered());  // no window left, so the class went
  // The devices really went: new ones can be made.
  { DirectX::Keyboard keyboard; DirectX::Mouse mouse; DirectX::GamePad pad; }

  // The cursor hidden by relative mode is shown again: this thread's display count is back where
  // it was (the cursor's visibility itself is shared with programs beside us).
  EXPECT_EQ(CursorDisplayCount(), countBefore);
  delete context;

  // A second context in the same process starts afresh.
  NativeContextWin32 second;
  ASSERT_EQ(second.Init(), 0);
  EXPECT_TRUE(IsWindow(second.hwnd));
  EXPECT_EQ(second.Quit(), 0);
  EXPECT_FALSE(second.ProcessMessages());
  // Shut down with the window still there: unregistering fails, which is ignored.
  EXPECT_EQ(second.Shutdown(), 0);
  EXPECT_TRUE(ClassRegistered());
  EXPECT_TRUE(IsWindow(second.hwnd));
}

// Its own process as well: the class already exists, so Init fails before making anything.
TEST(Win32LifecycleTest, InitFailsWhenTheWindowClassCannotBeRegistered) {
  EXPECT_EXIT(
      {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"OrvoNativeWindow";
        if (!RegisterClassExW(&wc)) orvo::TerminateNow(10);
        NativeContextWin32 context;
        if (context.Init() != -1) orvo::TerminateNow(11);
        if (context.hwnd || context.keyboard || context.mouse || context.gamePad) {
          orvo::TerminateNow(12);
        }
        if (OwnWindowExists()) orvo::TerminateNow(13);
        DirectX::Keyboard keyboard;  // none was made
        orvo::TerminateNow(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A failed system call inside an input device ends the process (the device throws and the window
// procedure lets nothing unwind into the system's dispatcher): raw input that cannot be read.
TEST(Win32LifecycleTest, UnreadableRawInputEndsTheProcess) {
  EXPECT_EXIT(
      {
        NativeContextWin32 context;
        if (context.Init() != 0) orvo::TerminateNow(10);
        SendMessageW(context.hwnd, WM_ACTIVATEAPP, TRUE, 0);
        SendMessageW(context.hwnd, WM_INPUT, RIM_INPUT, static_cast<LPARAM>(0x7654321));
        orvo::TerminateNow(0);
      },
      ::testing::ExitedWithCode(orvo::kAssertExitCode), "abort");
}

// F10 and a lone Alt would raise the system menu command (and its modal loop) if default
// processing saw them. Its own process, with a watchdog that ends it with 7 should the pump not
// come back, and a hook that sees any system command sent to the window.
LONG systemCommands = 0;
LRESULT CALLBACK CountSystemCommands(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const UINT message = reinterpret_cast<const CWPSTRUCT*>(lParam)->message;
    if (message == WM_SYSCOMMAND || message == WM_ENTERMENULOOP) ++systemCommands;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(Win32LifecycleTest, AltAndF10DoNotOpenTheSystemMenu) {
  EXPECT_EXIT(
      {
        CreateThread(
            nullptr, 0,
            [](void*) -> DWORD {
              Sleep(5000);
              orvo::TerminateNow(7);
            },
            nullptr, 0, nullptr);
        NativeContextWin32 context;
        if (context.Init() != 0) orvo::TerminateNow(10);
        SetWindowsHookExW(WH_CALLWNDPROC, CountSystemCommands, nullptr, GetCurrentThreadId());
        const HWND hwnd = context.hwnd;
        PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F10, 1 | (0x44 << 16));
        PostMessageW(hwnd, WM_SYSKEYUP, VK_F10, 1 | (0x44 << 16) | (3u << 30));
        PostMessageW(hwnd, WM_SYSKEYDOWN, VK_MENU, 1 | (0x38 << 16) | (1u << 29));
        PostMessageW(hwnd, WM_SYSKEYUP, VK_MENU, 1 | (0x38 << 16) | (3u << 30));
        for (int i = 0; i < 40; ++i) {
          if (!context.ProcessMessages()) orvo::TerminateNow(11);
          Sleep(10);
        }
        if (systemCommands != 0) orvo::TerminateNow(13);
        orvo::TerminateNow(IsWindow(hwnd) ? 0 : 12);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
