// The desktop's end of the view: loads the view module, gives it each new screen and cursor, and
// brings its events in at interrupt time through a watcher on its queue's descriptor: scan codes
// to the PC keyboard (INT 9, where the keyboard driver takes them), the mouse to the desktop's
// mouse entry, and a closed window to the end of the Windows session.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gdi/surface.h"
#include "pchw/pchw.h"
#include "shell/shell.h"
#include "view/view.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

void* g_module = nullptr;
const ViewOps* g_ops = nullptr;
int g_watch = 0;

void on_screen(const gdi::Surface& s) {
  if (g_ops) g_ops->show(s.px.data(), s.width, s.height);
}

void on_cursor(HCURSOR c) {
  if (!g_ops) return;
  CursorShape own;
  if (desktop_cursor_shape(c, &own)) {
    ViewCursorShape v{};
    std::memcpy(v.and_mask, own.and_mask, sizeof v.and_mask);
    std::memcpy(v.xor_mask, own.xor_mask, sizeof v.xor_mask);
    v.hot_x = own.hot_x;
    v.hot_y = own.hot_y;
    g_ops->shaped_cursor(&v);
    return;
  }
  int shape = VIEW_CURSOR_ARROW;
  if (c == (HCURSOR)(uintptr_t)IDC_IBEAM) shape = VIEW_CURSOR_IBEAM;
  else if (c == (HCURSOR)(uintptr_t)IDC_WAIT) shape = VIEW_CURSOR_WAIT;
  g_ops->cursor(shape);
}

// Files dropped on the view go to the window under the point, as a file manager drops them.
void drop(const ViewEvent& e) {
  std::vector<char> buf(4096);
  size_t n = g_ops->drop_paths(buf.data(), buf.size());
  if (n > buf.size()) {
    buf.resize(n);
    n = g_ops->drop_paths(buf.data(), buf.size());
  }
  std::vector<std::string> paths;
  for (size_t at = 0; at < n;) {
    size_t end = at;
    while (end < n && buf[end]) end++;
    if (end > at) paths.emplace_back(buf.data() + at, end - at);
    at = end + 1;
  }
  if (paths.empty()) return;
  std::string why;
  if (!shell_drop_files(POINT{e.x, e.y}, paths, &why)) std::fprintf(stderr, "desktop: the drop is refused: %s\n", why.c_str());
}

void on_events(int, short, void*) {
  if (!g_ops) return;
  ViewEvent events[64];
  size_t n = g_ops->take(events, 64);
  for (size_t i = 0; i < n; i++) {
    const ViewEvent& e = events[i];
    switch (e.kind) {
      case VIEW_SCANS:
        for (int k = 0; k < e.count; k++) pchw_key_byte(e.scans[k]);
        break;
      case VIEW_MOUSE_MOVE: desktop_mouse_move(e.x, e.y); break;
      case VIEW_BUTTON: desktop_mouse_button(e.button, e.down != 0); break;
      case VIEW_CLOSE: desktop_end_session(); break;
      case VIEW_DROP: drop(e); break;
    }
  }
}

const DesktopViewHooks kHooks = {on_screen, on_cursor};

}  // namespace

std::string view_module_beside_program() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "zurview.so";
  std::string p(path, (size_t)n);
  return p.substr(0, p.rfind('/') + 1) + "zurview.so";
}

bool view_attach(const std::string& module_path, std::string* error) {
  if (g_ops) return true;
  void* dl = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    if (error) *error = "the view module cannot be loaded: " + std::string(dlerror());
    return false;
  }
  auto open = (ViewOpenProc)dlsym(dl, VIEW_OPEN_SYMBOL);
  char why[256] = "the view module has no entry";
  const gdi::Display& d = gdi::display();
  const ViewOps* ops = open ? open(d.width, d.height, "ZUZAVEV desktop", why, sizeof why) : nullptr;
  if (!ops) {
    if (error) *error = why;
    dlclose(dl);
    return false;
  }
  g_module = dl;
  g_ops = ops;
  g_watch = desktop_watch_fd(ops->events_fd(), POLLIN, on_events, nullptr);
  desktop_set_view(&kHooks);
  return true;
}

void view_detach() {
  if (!g_ops) return;
  desktop_set_view(nullptr);
  if (g_watch) desktop_unwatch_fd(g_watch);
  g_watch = 0;
  g_ops->stop();
  g_ops = nullptr;
  // The module stays loaded: SDL's libraries may keep threads and handlers of their own.
  g_module = nullptr;
}
