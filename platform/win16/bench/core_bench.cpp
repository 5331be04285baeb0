// The desktop's message path: posting and getting within a task, a SendMessage round trip to
// another task, and a post answered by another task (two baton passes).
#include <benchmark/benchmark.h>

#include "bench/zur_bench_main.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

// Measures message traffic between two windows in two tasks. Each benchmark builds a Desktop,
// whose constructor opens the desktop, starts the ECHO program and makes the driver window, and
// whose destructor closes the desktop again. The two handles here are how the tasks share their
// windows: echo_main stores one, the Desktop constructor the other, and both are set anew for each
// Desktop.
HWND echo_hwnd;
HWND driver_hwnd;

LRESULT echo_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER) return lp + 1;
  // The sender passes its own window in wp, and the answer is posted, not returned, so it travels
  // through that window's queue.
  if (msg == WM_USER + 1) {
    PostMessage((HWND)wp, WM_USER + 2, 0, lp);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

int echo_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  SetMessageQueue(60);
  WNDCLASS wc{};
  wc.lpfnWndProc = echo_proc;
  wc.hInstance = hinst;
  wc.lpszClassName = "EchoWnd";
  RegisterClass(&wc);
  echo_hwnd = CreateWindow("EchoWnd", "", 0, 0, 0, 0, 0, 0, 0, hinst, nullptr);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}
DESKTOP_PROGRAM("ECHO", echo_main);

LRESULT sink_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(h, msg, wp, lp); }

struct Desktop {
  Desktop() {
    DesktopConfig c;
    c.virtual_clock = true;
    desktop_open(c);
    WinExec("ECHO", SW_SHOW);
    WNDCLASS wc{};
    wc.lpfnWndProc = sink_proc;
    wc.lpszClassName = "SinkWnd";
    RegisterClass(&wc);
    driver_hwnd = CreateWindow("SinkWnd", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  }
  ~Desktop() { desktop_close(); }
};

void BM_PostAndGetInOneTask(benchmark::State& state) {
  Desktop d;
  MSG m;
  for (auto _ : state) {
    PostMessage(driver_hwnd, WM_USER, 0, 1);
    GetMessage(&m, 0, 0, 0);
    DispatchMessage(&m);
  }
}
BENCHMARK(BM_PostAndGetInOneTask);

void BM_SendMessageToAnotherTask(benchmark::State& state) {
  Desktop d;
  LRESULT r = 0;
  // Each result is the next lp, so no send can start before the last has returned: r goes 0, 1, 2
  // and so on.
  for (auto _ : state) r = SendMessage(echo_hwnd, WM_USER, 0, r);
  benchmark::DoNotOptimize(r);
}
BENCHMARK(BM_SendMessageToAnotherTask);

void BM_PostAnsweredByAnotherTask(benchmark::State& state) {
  Desktop d;
  MSG m;
  for (auto _ : state) {
    PostMessage(echo_hwnd, WM_USER + 1, driver_hwnd, 0);
    // The filter lets through just the driver window's WM_USER + 2, so the wait ends with the
    // answer and not with some other message.
    GetMessage(&m, driver_hwnd, WM_USER + 2, WM_USER + 2);
  }
}
BENCHMARK(BM_PostAnsweredByAnotherTask);

}  // namespace

ZUR_BENCHMARK_MAIN();
