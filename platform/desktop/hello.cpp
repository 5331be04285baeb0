// HELLO: a small program module that shows the desktop at work: a window, a timer, a registered
// message between two instances, and a message box at the end.
#include <cstdio>
#include <cstdlib>
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

thread_local int ticks_left;  // per instance
thread_local char name[32];
UINT hello_msg;               // the same id in every instance

LRESULT hello_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER) {
    std::printf("%s: tick %lu ms\n", name, (unsigned long)GetTickCount());
    if (--ticks_left <= 0) {
      KillTimer(h, 1);
      PostMessage(HWND_BROADCAST, hello_msg, h, 0);
      DestroyWindow(h);
    }
    return 0;
  }
  if (msg == hello_msg && (HWND)wp != h) {
    std::printf("%s: greeting from window %u\n", name, (unsigned)wp);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

int hello_main(HINSTANCE hinst, HINSTANCE prev, LPSTR cmdline, int show) {
  std::snprintf(name, sizeof name, "HELLO %s", *cmdline ? cmdline : "");
  ticks_left = 3;
  hello_msg = RegisterWindowMessage("HelloGreeting");
  if (!prev) {
    WNDCLASS wc{};
    wc.lpfnWndProc = hello_proc;
    wc.hInstance = hinst;
    wc.lpszClassName = "HelloWindow";
    if (!RegisterClass(&wc)) return 1;
  }
  HWND h = CreateWindow("HelloWindow", name, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 200, 100, 0, 0, hinst, nullptr);
  if (!h) return 1;
  ShowWindow(h, show);
  if (!SetTimer(h, 1, 500, nullptr)) return 1;
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  MessageBox(0, "Hello from the desktop.", name, MB_OK | MB_ICONINFORMATION);
  std::printf("%s: done\n", name);
  return (int)m.wParam;
}

}  // namespace

DESKTOP_PROGRAM("HELLO", hello_main);
