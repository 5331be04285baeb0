// A desktop on the virtual clock for one test; closed (every task ended) afterwards.
#pragma once
#include <gtest/gtest.h>
#include "win16/desktop.h"
#include "win16/windows.h"

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = ::testing::TempDir();
    configure(c);
    ASSERT_TRUE(desktop_open(c));
  }
  void TearDown() override { desktop_close(); }
  virtual void configure(DesktopConfig&) {}
};

// A window class whose procedure is given per test; registered once per desktop.
inline HWND make_window(const char* cls, WNDPROC proc, HINSTANCE hinst = 0) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = hinst;
  wc.lpszClassName = cls;
  RegisterClass(&wc);
  return CreateWindow(cls, cls, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, hinst, nullptr);
}

// The usual message loop of a program.
inline int message_loop() {
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return (int)m.wParam;
}
