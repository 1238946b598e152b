#include "support/Dx11TestContext.h"

namespace orvo {

namespace test {

namespace {
LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

bool Dx11TestContext::Create(u32 clientWidth, u32 clientHeight) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = L"OrvoDx11TestWindow";
  RegisterClassExW(&wc);  // a second registration fails harmlessly
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT rect = {0, 0, static_cast<LONG>(clientWidth), static_cast<LONG>(clientHeight)};
  AdjustWindowRect(&rect, style, FALSE);
  hwnd = CreateWindowExW(0, wc.lpszClassName, L"orvo dx11 test", style, 0, 0,
                         rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                         instance, nullptr);
  if (!hwnd) return false;
  ShowWindow(hwnd, SW_SHOW);
  ProcessMessages();
  return true;
}

void Dx11TestContext::Destroy() {
  if (hwnd) DestroyWindow(hwnd);
  hwnd = nullptr;
}

bool Dx11TestContext::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

void Dx11TestContext::GetWindowSize(u32* width, u32* height) {
  RECT rect = {};
  GetClientRect(hwnd, &rect);
  *width = static_cast<u32>(rect.right - rect.left);
  *height = static_cast<u32>(rect.bottom - rect.top);
}

i64 Dx11TestContext::GetTimeCounter() {
  LARGE_INTEGER v;
  QueryPerformanceCounter(&v);
  return v.QuadPart;
}

i64 Dx11TestContext::GetTimeFrequency() {
  LARGE_INTEGER v;
  QueryPerformanceFrequency(&v);
  return v.QuadPart;
}

Dx11TestContext* Dx11TestWindow() {
  static Dx11TestContext* context = nullptr;
  if (!context) {
    context = new Dx11TestContext();
    if (!context->Create()) return nullptr;
    NativeContext::_instance = context;
  }
  return context;
}

}  // namespace test
}  // namespace orvo

namespace orvo {

// The engine core's objects (Engine.cpp, pulled in through the allocators) refer to the factory
// of the native context. These tests never call it. It sits in the same object as the test
// window, so the linker takes it only for programs that use that window, and then never needs
// the Win32 layer's object that holds the real one (a weak symbol would be cleaner, but weak
// definitions in static archives do not resolve on this toolchain).
NativeContext* CreateNativeContext() { return nullptr; }

}  // namespace orvo
