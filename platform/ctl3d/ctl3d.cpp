// CTL3D: dialogs and controls subclassed for the 3-D look. The subclass procedures call the
// window's own procedure and then draw the frames over what it painted; colours come from
// WM_CTLCOLOR. Which window is which control comes from the desktop's view of its windows.
#include "ctl3d/ctl3d.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "win16/desktop.h"

namespace {

// Frame: a window that is no 3-D dialog but holds 3-D controls; it draws their outer lines.
enum class Kind { Dialog, Frame, Edit, List, Combo, Button, Static, Other };

struct Subclass {
  WNDPROC old = nullptr;
  Kind kind = Kind::Other;
};

struct State {
  std::vector<HINSTANCE> registered;
  std::map<HWND, Subclass> windows;
  std::vector<HTASK> auto_tasks;
};

State& state() {
  static State s;
  return s;
}

bool registered() { return !state().registered.empty(); }

Kind kind_of(const std::string& cls) {
  static const struct {
    const char* cls;
    Kind kind;
  } kinds[] = {{"EDIT", Kind::Edit},     {"LISTBOX", Kind::List},   {"COMBOBOX", Kind::Combo},
               {"BUTTON", Kind::Button}, {"STATIC", Kind::Static}, {"#32770", Kind::Dialog}};
  for (const auto& k : kinds)
    if (strcasecmp(cls.c_str(), k.cls) == 0) return k.kind;
  return Kind::Other;
}

WORD kind_bit(Kind k) {
  switch (k) {
    case Kind::Edit: return CTL3D_EDITS;
    case Kind::List: return CTL3D_LISTBOXES;
    case Kind::Combo: return CTL3D_COMBOS;
    case Kind::Button: return CTL3D_BUTTONS;
    case Kind::Static: return CTL3D_STATICTEXTS;
    default: return 0;
  }
}

bool sunken(Kind k) { return k == Kind::Edit || k == Kind::List || k == Kind::Combo; }

LRESULT dialog_subclass(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
LRESULT frame_subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT control_subclass(HWND control, UINT msg, WPARAM wp, LPARAM lp);

// Whether the window runs one of the subclass procedures now (a handle the library knew may
// since belong to another window).
bool is_ours(HWND hwnd) {
  if (!IsWindow(hwnd) || !state().windows.count(hwnd)) return false;
  WNDPROC now = (WNDPROC)GetWindowPtr(hwnd, GWL_WNDPROC);
  return now == dialog_subclass || now == frame_subclass || now == control_subclass;
}

std::vector<ControlState> children_of(HWND parent) {
  std::vector<ControlState> out;
  for (HWND h : desktop_windows()) {
    ControlState s;
    if (desktop_control_state(h, &s) && GetParent(h) == parent) out.push_back(s);
  }
  return out;
}

void line(HDC dc, int l, int t, int r, int b, int color) {
  RECT rc{(SHORT)l, (SHORT)t, (SHORT)r, (SHORT)b};
  FillRect(dc, &rc, GetSysColorBrush(color));
}

// Top and left in one colour, bottom and right in another, the ring just inside rc.
void ring(HDC dc, const RECT& rc, int top_left, int bottom_right) {
  line(dc, rc.left, rc.top, rc.right - 1, rc.top + 1, top_left);
  line(dc, rc.left, rc.top, rc.left + 1, rc.bottom - 1, top_left);
  line(dc, rc.left, rc.bottom - 1, rc.right, rc.bottom, bottom_right);
  line(dc, rc.right - 1, rc.top, rc.right, rc.bottom, bottom_right);
}

// The control's place in its parent's client coordinates.
RECT place_in_parent(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  HWND parent = GetParent(control);
  ScreenToClient(parent, &a);
  ScreenToClient(parent, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// The outer line of each sunken control, drawn on the dialog around it.
void paint_dialog_frames(HWND dlg) {
  HDC dc = GetDC(dlg);
  if (!dc) return;
  for (const ControlState& c : children_of(dlg)) {
    auto it = state().windows.find(c.hwnd);
    if (!is_ours(c.hwnd) || !sunken(it->second.kind) || !c.visible) continue;
    RECT r = place_in_parent(c.hwnd);
    InflateRect(&r, 1, 1);
    ring(dc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
  }
  ReleaseDC(dlg, dc);
}

// The inner line: the control's own border, black above and left, face grey below and right.
void paint_control_border(HWND control) {
  LONG style = GetWindowLong(control, GWL_STYLE);
  if (!(style & WS_BORDER)) return;
  HDC dc = GetWindowDC(control);
  if (!dc) return;
  RECT r;
  GetWindowRect(control, &r);
  ring(dc, RECT{0, 0, (SHORT)(r.right - r.left), (SHORT)(r.bottom - r.top)}, COLOR_WINDOWFRAME, COLOR_BTNFACE);
  ReleaseDC(control, dc);
}

LRESULT call_old(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, WNDPROC* old_out = nullptr) {
  auto it = state().windows.find(hwnd);
  WNDPROC old = it == state().windows.end() ? nullptr : it->second.old;
  if (old_out) *old_out = old;
  return old ? CallWindowProc(old, hwnd, msg, wp, lp) : DefWindowProc(hwnd, msg, wp, lp);
}

void forget(HWND hwnd) { state().windows.erase(hwnd); }

LRESULT dialog_subclass(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CTLCOLOR: {
      // The program's own colours first; the 3-D look for what it leaves.
      if (auto proc = (DLGPROC)GetWindowPtr(dlg, DWL_DLGPROC)) {
        if (BOOL r = proc(dlg, msg, wp, lp)) return r;
      }
      if (HBRUSH b = Ctl3dCtlColorEx(msg, wp, lp)) return b;
      return DefWindowProc(dlg, msg, wp, lp);
    }
    case WM_PAINT: {
      LRESULT r = call_old(dlg, msg, wp, lp);
      paint_dialog_frames(dlg);
      return r;
    }
    case WM_NCDESTROY: {
      LRESULT r = call_old(dlg, msg, wp, lp);
      forget(dlg);
      return r;
    }
    default:
      return call_old(dlg, msg, wp, lp);
  }
}

LRESULT frame_subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      LRESULT r = call_old(hwnd, msg, wp, lp);
      paint_dialog_frames(hwnd);
      return r;
    }
    case WM_NCDESTROY: {
      LRESULT r = call_old(hwnd, msg, wp, lp);
      forget(hwnd);
      return r;
    }
    default:
      return call_old(hwnd, msg, wp, lp);
  }
}

LRESULT control_subclass(HWND control, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
    case WM_NCPAINT: {
      LRESULT r = call_old(control, msg, wp, lp);
      auto it = state().windows.find(control);
      if (it != state().windows.end() && sunken(it->second.kind)) paint_control_border(control);
      return r;
    }
    case WM_NCDESTROY: {
      LRESULT r = call_old(control, msg, wp, lp);
      forget(control);
      return r;
    }
    default:
      return call_old(control, msg, wp, lp);
  }
}

bool subclass(HWND hwnd, Kind kind) {
  if (!IsWindow(hwnd)) return false;
  if (is_ours(hwnd)) return true;
  WNDPROC proc = kind == Kind::Dialog ? dialog_subclass : kind == Kind::Frame ? frame_subclass : control_subclass;
  Subclass s;
  s.kind = kind;
  s.old = (WNDPROC)SetWindowPtr(hwnd, GWL_WNDPROC, (LPARAM)proc);
  state().windows[hwnd] = s;
  InvalidateRect(hwnd, nullptr, TRUE);
  return true;
}

void auto_subclass_hook(HWND dlg) { Ctl3dSubclassDlg(dlg, CTL3D_ALL); }

}  // namespace

BOOL Ctl3dRegister(HINSTANCE hinst) {
  state().registered.push_back(hinst);
  return TRUE;
}

BOOL Ctl3dUnregister(HINSTANCE hinst) {
  State& s = state();
  auto it = std::find(s.registered.begin(), s.registered.end(), hinst);
  if (it == s.registered.end()) return FALSE;
  s.registered.erase(it);
  if (HTASK task = desktop_instance_task(hinst)) {
    desktop_set_dialog_hook(task, nullptr);
    s.auto_tasks.erase(std::remove(s.auto_tasks.begin(), s.auto_tasks.end(), task), s.auto_tasks.end());
  }
  return TRUE;
}

BOOL Ctl3dAutoSubclass(HINSTANCE hinst) {
  State& s = state();
  if (std::find(s.registered.begin(), s.registered.end(), hinst) == s.registered.end()) return FALSE;
  HTASK task = desktop_instance_task(hinst);
  if (!task) task = desktop_current_task();
  desktop_set_dialog_hook(task, auto_subclass_hook);
  s.auto_tasks.push_back(task);
  return TRUE;
}

BOOL Ctl3dSubclassDlg(HWND dlg, WORD kinds) {
  if (!registered() || !IsWindow(dlg)) return FALSE;
  if (!subclass(dlg, Kind::Dialog)) return FALSE;
  for (const ControlState& c : children_of(dlg)) {
    Kind k = kind_of(c.cls);
    if (kind_bit(k) & kinds) subclass(c.hwnd, k);
  }
  return TRUE;
}

BOOL Ctl3dSubclassCtl(HWND control) {
  ControlState c;
  if (!registered() || !desktop_control_state(control, &c)) return FALSE;
  Kind k = kind_of(c.cls);
  if (!subclass(control, k)) return FALSE;
  // A sunken control's outer lines lie on its parent, which draws them when it paints.
  HWND parent = GetParent(control);
  if (sunken(k) && parent && !is_ours(parent)) subclass(parent, Kind::Frame);
  return TRUE;
}

BOOL Ctl3dColorChange() {
  // The brushes are the system's own, which follow the scheme; the 3-D windows are drawn again.
  for (const auto& [hwnd, s] : state().windows)
    if (IsWindow(hwnd)) InvalidateRect(hwnd, nullptr, TRUE);
  return registered() ? TRUE : FALSE;
}

HBRUSH Ctl3dCtlColorEx(UINT msg, WPARAM wp, LPARAM lp) {
  if (!registered() || msg != WM_CTLCOLOR) return 0;
  HDC dc = (HDC)wp;
  switch (HIWORD(lp)) {
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX:
    case CTLCOLOR_SCROLLBAR:
      return 0;
    default:
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      return GetSysColorBrush(COLOR_BTNFACE);
  }
}

BOOL Ctl3dIsSubclassed(HWND hwnd) { return is_ours(hwnd) ? TRUE : FALSE; }

namespace {
const ModuleExport kExports[] = {
    {0, "Ctl3dRegister", (FARPROC)Ctl3dRegister},
    {0, "Ctl3dUnregister", (FARPROC)Ctl3dUnregister},
    {0, "Ctl3dAutoSubclass", (FARPROC)Ctl3dAutoSubclass},
    {0, "Ctl3dSubclassDlg", (FARPROC)Ctl3dSubclassDlg},
    {CTL3D_ORD_SUBCLASSCTL, "Ctl3dSubclassCtl", (FARPROC)Ctl3dSubclassCtl},
    {0, "Ctl3dColorChange", (FARPROC)Ctl3dColorChange},
    {CTL3D_ORD_CTLCOLOREX, "Ctl3dCtlColorEx", (FARPROC)Ctl3dCtlColorEx},
};
}  // namespace
DESKTOP_LIBRARY("CTL3D", kExports, DESKTOP_COUNT(kExports));
