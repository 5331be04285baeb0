// Keyboard and mouse input. Keys come from the keyboard driver named by SYSTEM.INI, which owns
// INT 9 and reports each key through the event procedure below at interrupt time; the event is
// posted to the focus window as WM_KEYDOWN/WM_KEYUP (WM_SYSKEY* with Alt or F10), and
// TranslateMessage asks the driver's ToAscii for the characters. The key state that
// GetKeyState reports moves as each key message is taken from a queue, so a program sees the
// shift keys as they were when the key was pressed.
//
// The mouse is a point and two buttons. Each change goes to the window under the pointer (or
// the capture window) on that window's own task: WM_NCHITTEST first, then WM_SETCURSOR and the
// client or non-client message. DefWindowProc's answer to a press on the caption or the frame
// starts a move or a size that follows the pointer until the button goes up.
#include <strings.h>

#include <cstring>

#include "win16/desktop_internal.h"
#include "win16/kernel.h"
#include "win16/profile.h"

namespace dsk {

namespace {

typedef void (*EnableProc)(void (*event)(WORD ax, WORD bx), LPBYTE keystate);
typedef void (*DisableProc)();
typedef int (*ToAsciiProc)(WORD vk, WORD scan, const BYTE* keystate, LPBYTE buf, WORD flags);

struct Keyboard {
  HINSTANCE lib = 0;
  ToAsciiProc toascii = nullptr;
  DisableProc disable = nullptr;
};
Keyboard g_kbd;

// The state as interrupts left it (GetAsyncKeyState), and as key messages were taken.
BYTE g_async[256];
BYTE g_sync[256];

// The mouse.
POINT g_pos{0, 0};
UINT g_buttons = 0;  // MK_LBUTTON, MK_RBUTTON
HWND g_capture = 0;
UINT g_dblclk_ms = 500;
struct LastClick {
  HWND hwnd = 0;
  UINT msg = 0;
  DWORD time = 0;
  POINT pt{0, 0};
} g_last_click;

// A move or size that DefWindowProc started on a press on the caption or the frame.
struct Track {
  HWND hwnd = 0;
  int hit = 0;
  POINT start{0, 0};
  RECT rect{};
} g_track;

HCURSOR g_cursor = 0;

bool shift_held(const BYTE* ks, int vk) { return (ks[vk] & 0x80) != 0; }

void key_changed(BYTE* ks, BYTE vk, bool up) {
  if (up) {
    ks[vk] &= (BYTE)~0x80;
  } else {
    if (!(ks[vk] & 0x80)) ks[vk] ^= 1;
    ks[vk] |= 0x80;
  }
}

HWND key_target() {
  HWND f = GetFocus();
  if (f) return f;
  return GetActiveWindow();
}

// The keyboard driver's event procedure: AL the virtual key, AH bit 7 a release, BL the scan
// code, BH bit 0 an extended key. Interrupt time: the key is posted, nothing else.
void keyboard_event(WORD ax, WORD bx) {
  BYTE vk = LOBYTE(ax);
  bool up = (ax & 0x8000) != 0;
  BYTE scan = LOBYTE(bx);
  bool ext = (bx & 0x100) != 0;
  bool was_down = (g_async[vk] & 0x80) != 0;
  key_changed(g_async, vk, up);
  bool alt = shift_held(g_async, VK_MENU) || (vk == VK_MENU && up);
  bool ctrl = shift_held(g_async, VK_CONTROL);
  HWND target = key_target();
  // Alt without Control (AltGr is both), F10, and any key while no window has the focus are
  // system keys.
  bool sys = (alt && !ctrl) || vk == VK_F10 || !GetFocus();
  UINT msg = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
  DWORD lp = 1u | ((DWORD)scan << 16);
  if (ext) lp |= 1u << 24;
  if (alt && !ctrl) lp |= 1u << 29;
  if (was_down || up) lp |= 1u << 30;
  if (up) lp |= 1u << 31;
  if (!target) return;
  State& s = st();
  std::unique_lock lk(s.m);
  Window* w = window_locked(target);
  if (w) post_input_locked(w->owner, target, msg, vk, (LPARAM)lp);
}

bool is_key_message(UINT m) { return m >= WM_KEYDOWN && m <= WM_SYSKEYUP && m != WM_CHAR && m != WM_SYSCHAR; }

// ---- mouse routing -----------------------------------------------------------------------------------------------
UINT key_flags() {
  UINT f = g_buttons;
  if (shift_held(g_async, VK_SHIFT)) f |= MK_SHIFT;
  if (shift_held(g_async, VK_CONTROL)) f |= MK_CONTROL;
  return f;
}

void move_track(POINT pt) {
  Window* w = window(g_track.hwnd);
  if (!w) {
    g_track = Track{};
    return;
  }
  int dx = pt.x - g_track.start.x, dy = pt.y - g_track.start.y;
  RECT r = g_track.rect;
  switch (g_track.hit) {
    case HTCAPTION: OffsetRect(&r, dx, dy); break;
    case HTLEFT: r.left += dx; break;
    case HTRIGHT: r.right += dx; break;
    case HTTOP: r.top += dy; break;
    case HTBOTTOM: r.bottom += dy; break;
    case HTTOPLEFT: r.left += dx, r.top += dy; break;
    case HTTOPRIGHT: r.right += dx, r.top += dy; break;
    case HTBOTTOMLEFT: r.left += dx, r.bottom += dy; break;
    case HTBOTTOMRIGHT: r.right += dx, r.bottom += dy; break;
  }
  int min_cx = GetSystemMetrics(SM_CXMINTRACK), min_cy = GetSystemMetrics(SM_CYMINTRACK);
  if (r.right - r.left < min_cx) {
    if (r.left != g_track.rect.left) r.left = (SHORT)(r.right - min_cx);
    else r.right = (SHORT)(r.left + min_cx);
  }
  if (r.bottom - r.top < min_cy) {
    if (r.top != g_track.rect.top) r.top = (SHORT)(r.bottom - min_cy);
    else r.bottom = (SHORT)(r.top + min_cy);
  }
  // A child moves in its parent's client coordinates.
  if (is_child(w)) {
    POINT o{r.left, r.top};
    ScreenToClient(w->parent, &o);
    OffsetRect(&r, o.x - r.left, o.y - r.top);
  }
  MoveWindow(g_track.hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Runs on the target window's task: one change of the pointer or a button.
void deliver_mouse(HWND target, POINT pt, UINT change, UINT buttons) {
  Window* w = window(target);
  if (!w) return;
  if (g_track.hwnd) {
    if (change == WM_MOUSEMOVE) move_track(pt);
    if (change == WM_LBUTTONUP) {
      move_track(pt);
      g_track = Track{};
    }
    return;
  }
  LRESULT hit = HTCLIENT;
  bool captured = g_capture == target;
  if (!captured) {
    hit = SendMessage(target, WM_NCHITTEST, 0, MAKELONG(pt.x, pt.y));
    if (!IsWindow(target)) return;
  }
  bool press = change == WM_LBUTTONDOWN || change == WM_RBUTTONDOWN;
  if (press && !captured) {
    // A press activates the window's top-level window and brings it to the front.
    Window* top = top_level(w);
    if (top && top->h != active_hwnd() && top->enabled) SetActiveWindow(top->h);
    if (!IsWindow(target)) return;
  }
  if (!captured) SendMessage(target, WM_SETCURSOR, target, MAKELONG((WORD)(SHORT)hit, change));
  if (!IsWindow(target)) return;
  UINT msg = change;
  DWORD now = GetTickCount();
  if (hit == HTCLIENT && press) {
    // A second press soon enough, near enough, on the same window of a CS_DBLCLKS class.
    bool dbl = (class_style(w) & CS_DBLCLKS) && g_last_click.hwnd == target && g_last_click.msg == change &&
               now - g_last_click.time <= g_dblclk_ms &&
               std::abs(pt.x - g_last_click.pt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
               std::abs(pt.y - g_last_click.pt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (dbl) {
      msg = change == WM_LBUTTONDOWN ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
      g_last_click = LastClick{};
    } else {
      g_last_click = LastClick{target, change, now, pt};
    }
  }
  UINT out = msg;
  WPARAM wp = buttons;
  LPARAM lp = MAKELONG((WORD)pt.x, (WORD)pt.y);
  if (hit == HTCLIENT) {
    POINT c = pt;
    ScreenToClient(target, &c);
    lp = MAKELONG((WORD)c.x, (WORD)c.y);
  } else {
    out = WM_NCMOUSEMOVE + (msg - WM_MOUSEMOVE);
    wp = (WPARAM)(SHORT)hit;
  }
  std::unique_lock lk(st().m);
  if (Window* tw = window_locked(target)) post_input_locked(tw->owner, target, out, wp, lp);
}

void route_mouse(UINT change) {
  POINT pt = g_pos;
  UINT buttons = key_flags();
  HWND target = g_track.hwnd ? g_track.hwnd : g_capture ? g_capture : WindowFromPoint(pt);
  if (!target) return;
  // A window that is disabled (a dialog's owner) takes no mouse input.
  Window* w = window(target);
  if (!w) return;
  if (!g_capture && !g_track.hwnd) {
    for (Window* p = w; p; p = p->parent ? window(p->parent) : nullptr)
      if (!p->enabled) {
        if (change == WM_LBUTTONDOWN) MessageBeep(0);
        return;
      }
  }
  post_driver_action(target, [target, pt, change, buttons] { deliver_mouse(target, pt, change, buttons); });
}

}  // namespace

bool g_alt_alone = false;

void input_message_taken(const MSG& m) {
  if (!is_key_message(m.message)) return;
  bool up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
  if (!up) g_alt_alone = m.wParam == VK_MENU && !(m.lParam & (1L << 30));
  else if (m.wParam != VK_MENU) g_alt_alone = false;
  key_changed(g_sync, (BYTE)m.wParam, up);
}

bool input_alt_alone() { return g_alt_alone; }

bool input_translate(const MSG* m) {
  if (!is_key_message(m->message)) return false;
  BYTE scan = (BYTE)(m->lParam >> 16);
  if (!g_kbd.toascii || !scan) return false;
  bool up = m->message == WM_KEYUP || m->message == WM_SYSKEYUP;
  bool sys = m->message == WM_SYSKEYDOWN || m->message == WM_SYSKEYUP;
  BYTE buf[4] = {};
  WORD sc = (WORD)(scan | (up ? 0x8000 : 0));
  int n = g_kbd.toascii((WORD)m->wParam, sc, g_sync, buf, 0);
  if (n < 0) {
    PostMessage(m->hwnd, sys ? WM_SYSDEADCHAR : WM_DEADCHAR, buf[0], m->lParam);
    return true;
  }
  for (int i = 0; i < n && i < 2; i++) PostMessage(m->hwnd, sys ? WM_SYSCHAR : WM_CHAR, buf[i], m->lParam);
  return n > 0;
}

HMODULE keyboard_module() { return g_kbd.lib ? module_handle(module_of(g_kbd.lib)) : 0; }

LRESULT input_nc_button(HWND h, UINT msg, WPARAM hit, LPARAM lp) {
  Window* w = window(h);
  if (!w) return 0;
  POINT pt{(SHORT)LOWORD(lp), (SHORT)HIWORD(lp)};
  if (msg == WM_NCLBUTTONDBLCLK) {
    if (hit == HTSYSMENU) SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, lp);
    else if (hit == HTCAPTION && (w->style & WS_MAXIMIZEBOX))
      SendMessage(h, WM_SYSCOMMAND, w->maximized || w->iconic ? SC_RESTORE : SC_MAXIMIZE, lp);
    return 0;
  }
  if (msg != WM_NCLBUTTONDOWN) return 0;
  switch (hit) {
    case HTMINBUTTON: SendMessage(h, WM_SYSCOMMAND, SC_MINIMIZE, lp); return 0;
    case HTMAXBUTTON: SendMessage(h, WM_SYSCOMMAND, w->maximized ? SC_RESTORE : SC_MAXIMIZE, lp); return 0;
    case HTSYSMENU: SendMessage(h, WM_SYSCOMMAND, SC_MOUSEMENU, lp); return 0;
    case HTMENU: menu_bar_press(h, pt); return 0;
    case HTCAPTION:
      if (w->maximized) return 0;
      break;
    case HTLEFT: case HTRIGHT: case HTTOP: case HTBOTTOM:
    case HTTOPLEFT: case HTTOPRIGHT: case HTBOTTOMLEFT: case HTBOTTOMRIGHT:
      if (!(w->style & WS_THICKFRAME) || w->maximized) return 0;
      break;
    default: return 0;
  }
  g_track.hwnd = h;
  g_track.hit = (int)hit;
  g_track.start = pt;
  GetWindowRect(h, &g_track.rect);
  return 0;
}

LRESULT input_set_cursor(HWND h, WPARAM, LPARAM lp) {
  SHORT hit = (SHORT)LOWORD(lp);
  Window* w = window(h);
  if (hit == HTCLIENT && w) {
    WNDCLASS wc{};
    std::string cls = w->cls;
    HCURSOR c = 0;
    if (GetClassInfo(w->hinst, cls.c_str(), &wc) || GetClassInfo(0, cls.c_str(), &wc)) c = wc.hCursor;
    if (c) SetCursor(c);
    else if (cls == "edit") SetCursor(LoadCursor(0, IDC_IBEAM));
    else SetCursor(LoadCursor(0, IDC_ARROW));
    return TRUE;
  }
  SetCursor(LoadCursor(0, IDC_ARROW));
  return FALSE;
}

void input_window_gone(HWND h) {
  if (g_capture == h) g_capture = 0;
  if (g_track.hwnd == h) g_track = Track{};
  if (g_last_click.hwnd == h) g_last_click = LastClick{};
}

void input_reset() {
  if (g_kbd.disable) g_kbd.disable();
  g_kbd = Keyboard{};
  std::memset(g_async, 0, sizeof g_async);
  std::memset(g_sync, 0, sizeof g_sync);
  g_pos = POINT{0, 0};
  g_buttons = 0;
  g_capture = 0;
  g_dblclk_ms = 500;
  g_last_click = LastClick{};
  g_track = Track{};
  g_cursor = 0;
}

}  // namespace dsk

using namespace dsk;

// ---- key state ------------------------------------------------------------------------------------------------------
SHORT GetKeyState(int vk) {
  BYTE b = g_sync[vk & 0xFF];
  return (SHORT)(((b & 0x80) ? 0x8000 : 0) | (b & 1));
}
SHORT GetAsyncKeyState(int vk) { return (SHORT)((g_async[vk & 0xFF] & 0x80) ? 0x8000 : 0); }
void GetKeyboardState(LPBYTE state) {
  if (state) std::memcpy(state, g_sync, sizeof g_sync);
}
void SetKeyboardState(const BYTE* state) {
  if (state) std::memcpy(g_sync, state, sizeof g_sync);
}

// ---- capture and cursor -------------------------------------------------------------------------------------------
HWND SetCapture(HWND h) {
  HWND old = g_capture;
  g_capture = IsWindow(h) ? h : 0;
  return old;
}
void ReleaseCapture() { g_capture = 0; }
HWND GetCapture() { return IsWindow(g_capture) ? g_capture : 0; }
UINT GetDoubleClickTime() { return g_dblclk_ms; }
void SetDoubleClickTime(UINT ms) { g_dblclk_ms = ms ? ms : 500; }
void GetCursorPos(POINT* pt) {
  if (pt) *pt = g_pos;
}
HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_cursor;
  g_cursor = cursor;
  if (old != cursor) view_cursor(cursor);
  return old;
}
HCURSOR desktop_cursor() { return g_cursor; }

// ---- the driver's side -----------------------------------------------------------------------------------------------
bool desktop_load_keyboard_driver(std::string* error) {
  if (g_kbd.lib) return true;
  char drv[64];
  GetPrivateProfileString("boot", "keyboard.drv", "keyboard.drv", drv, sizeof drv, "system.ini");
  // The module is the file's name without its ".DRV".
  std::string name = module_name_from(drv);
  if (size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  HINSTANCE lib = LoadLibrary(name.c_str());
  auto enable = lib >= 32 ? (EnableProc)GetProcAddress(lib, MAKEINTRESOURCE(2)) : nullptr;
  auto toascii = lib >= 32 ? (ToAsciiProc)GetProcAddress(lib, MAKEINTRESOURCE(4)) : nullptr;
  if (!enable || !toascii) {
    if (lib >= 32) FreeLibrary(lib);
    if (error) *error = "the keyboard driver " + std::string(drv) + " (SYSTEM.INI [boot] keyboard.drv) cannot be loaded";
    return false;
  }
  g_kbd.lib = lib;
  g_kbd.toascii = toascii;
  g_kbd.disable = (DisableProc)GetProcAddress(lib, MAKEINTRESOURCE(3));
  // NEWTABLE reads the [keyboard] keys and loads the layout library, as at Windows' start.
  if (auto newtable = (DisableProc)GetProcAddress(lib, MAKEINTRESOURCE(127))) newtable();
  enable(keyboard_event, g_async);
  std::memcpy(g_sync, g_async, sizeof g_sync);
  return true;
}

void desktop_mouse_move(int x, int y) {
  if (g_pos.x == x && g_pos.y == y) return;
  g_pos = POINT{(SHORT)x, (SHORT)y};
  route_mouse(WM_MOUSEMOVE);
}

void desktop_mouse_button(int button, bool down) {
  UINT bit = button == 2 ? MK_RBUTTON : MK_LBUTTON;
  if (((g_buttons & bit) != 0) == down) return;
  if (down) g_buttons |= bit;
  else g_buttons &= ~bit;
  UINT change = button == 2 ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP) : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
  route_mouse(change);
}

void desktop_mouse_click(int x, int y) {
  desktop_mouse_move(x, y);
  desktop_mouse_button(1, true);
  desktop_mouse_button(1, false);
}
