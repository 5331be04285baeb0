// The live view's side of the desktop: a changed screen composed for it when the desktop goes
// idle, the cursor passed on; and the end of the Windows session when its window is closed.
#include "win16/desktop_internal.h"

namespace dsk {

namespace {

const DesktopViewHooks* g_view = nullptr;
uint64_t g_shown_serial = 0;
int g_shown_caret = -1;  // the caret the view shows: -1 none, 0 in its off phase, 1 on

std::vector<HWND> session_windows() {
  std::vector<HWND> out;
  for (HWND h : windows_locked()) {
    Window* w = window_locked(h);
    if (w && !is_child(w) && w->owner && !w->owner->is_driver && !w->destroying) out.push_back(h);
  }
  return out;
}

void quit_every_task() {
  State& s = st();
  std::unique_lock lk(s.m);
  for (Task* t : s.tasks) {
    t->quit = true;
    t->quit_code = 0;
  }
  wake_poller();
}

// On a task: the questions and the answers, in creation order.
void end_session_here() {
  std::vector<HWND> asked;
  bool ending = true;
  std::vector<HWND> windows;
  {
    std::unique_lock lk(st().m);
    windows = session_windows();
  }
  for (HWND h : windows) {
    if (!IsWindow(h)) continue;
    asked.push_back(h);
    if (!SendMessage(h, WM_QUERYENDSESSION, 0, 0)) {
      ending = false;
      break;
    }
  }
  for (HWND h : asked)
    if (IsWindow(h)) SendMessage(h, WM_ENDSESSION, ending ? TRUE : FALSE, 0);
  if (ending) quit_every_task();
}

}  // namespace

// The view gets the screen when it changed, and when the caret blinks.
void view_idle() {
  if (!g_view) return;
  bool on = false;
  int caret = caret_blink(now_ms_locked(), &on, nullptr) ? on : -1;
  if (screen_serial() == g_shown_serial && caret == g_shown_caret) return;
  g_shown_serial = screen_serial();
  g_shown_caret = caret;
  gdi::Surface s;
  compose_screen(s, true);
  g_view->screen(s);
}

bool view_blink_deadline(uint64_t* out) {
  if (!g_view || st().config.virtual_clock) return false;
  return caret_blink(now_ms_locked(), nullptr, out);
}

void view_cursor(HCURSOR cursor) {
  if (g_view && g_view->cursor) g_view->cursor(cursor);
}

}  // namespace dsk

using namespace dsk;

void desktop_set_view(const DesktopViewHooks* hooks) {
  g_view = hooks;
  g_shown_serial = 0;
  g_shown_caret = -1;
}

bool desktop_has_view() { return g_view != nullptr; }

void desktop_end_session() {
  HWND first = 0;
  {
    std::unique_lock lk(st().m);
    auto windows = session_windows();
    if (!windows.empty()) first = windows.front();
  }
  if (!first) {
    quit_every_task();
    return;
  }
  post_driver_action(first, [] { end_session_here(); });
}
