// The toolbar library: a bar window holding button windows, registered as the desktop library
// ZURTOOL.
#include "zurtool/zurtool.h"

#include <cstdlib>
#include <map>
#include <string>

#include "win16/desktop.h"

namespace {

const char* const kBarClass = "ZURTOOLBAR";

struct Button {
  HWND hwnd;
  char group;  // 0 for a push button, else the letter its group shares
  bool pressed;
  WORD bitmap;
};
struct Bar {
  HWND owner;
  std::map<WORD, Button> buttons;
};
std::map<HWND, Bar> g_bars;
WNDPROC g_button_proc = nullptr;

Bar* bar_of(HWND bar) {
  auto it = g_bars.find(bar);
  return it == g_bars.end() ? nullptr : &it->second;
}

void notify(HWND bar, WORD button, WORD code) {
  if (Bar* b = bar_of(bar)) SendMessage(b->owner, WM_COMMAND, button, MAKELONG(bar, code));
}

// A button tells the bar when the mouse comes over it.
LRESULT button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MOUSEMOVE) notify(GetParent(h), (WORD)GetDlgCtrlID(h), ZT_HOVER);
  return CallWindowProc(g_button_proc, h, msg, wp, lp);
}

LRESULT bar_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(lp) == BN_CLICKED)
        if (Bar* b = bar_of(h)) {
          auto it = b->buttons.find((WORD)wp);
          if (it != b->buttons.end()) notify(h, (WORD)wp, it->second.group ? ZT_SELECTED : ZT_PUSHED);
        }
      return 0;
    case WM_MOUSEMOVE:
      notify(h, 0, ZT_LEAVE);
      return 0;
    case WM_NCDESTROY:
      g_bars.erase(h);
      return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace

BOOL ZTSTART(HINSTANCE) {
  WNDCLASS wc{};
  wc.lpfnWndProc = bar_proc;
  wc.style = CS_GLOBALCLASS;
  wc.lpszClassName = kBarClass;
  RegisterClass(&wc);  // refused, harmlessly, when it is there already
  return TRUE;
}

void ZTEND() {}

HWND ZTCREATEBAR(HINSTANCE resources, HWND owner, WORD resource, WORD x, WORD y) {
  char spec[512] = "";
  if (!owner || LoadString(resources, resource, spec, sizeof spec) <= 0) return 0;
  HWND bar = CreateWindow(kBarClass, "", WS_CHILD | WS_VISIBLE, x, y, 400, 24, owner, 0, resources, nullptr);
  if (!bar) return 0;
  Bar& b = g_bars[bar];
  b.owner = owner;
  int at = 0;
  for (const char* p = spec; *p;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char* end = nullptr;
    long id = std::strtol(p, &end, 10);
    if (end == p) break;
    p = end;
    char group = *p >= 'a' && *p <= 'z' && *p != 'p' ? *p : 0;
    if (*p >= 'a' && *p <= 'z') ++p;
    WORD bitmap = 0;
    if (*p == ':') bitmap = (WORD)std::strtol(p + 1, &end, 10), p = end;
    HWND button = CreateWindow("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 4 + 24 * at++, 2, 22, 20, bar,
                               (HMENU)(uintptr_t)id, resources, nullptr);
    if (!button) continue;
    WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowPtr(button, GWL_WNDPROC, (LPARAM)button_proc));
    if (old != button_proc) g_button_proc = old;
    b.buttons[(WORD)id] = Button{button, group, false, bitmap};
  }
  return bar;
}

void ZTDESTROYBAR(HWND bar) {
  if (bar_of(bar)) DestroyWindow(bar);
}

void ZTENABLEBUTTON(HWND bar, WORD button, BOOL enable) {
  if (Bar* b = bar_of(bar))
    if (auto it = b->buttons.find(button); it != b->buttons.end()) EnableWindow(it->second.hwnd, enable);
}

void ZTPRESSBUTTON(HWND bar, WORD button, BOOL pressed) {
  Bar* b = bar_of(bar);
  if (!b) return;
  auto it = b->buttons.find(button);
  if (it == b->buttons.end()) return;
  if (pressed && it->second.group)
    for (auto& [id, other] : b->buttons)
      if (other.group == it->second.group) other.pressed = false;
  it->second.pressed = pressed != 0;
}

void ZTSETBITMAP(HWND bar, WORD button, WORD bitmap) {
  if (Bar* b = bar_of(bar))
    if (auto it = b->buttons.find(button); it != b->buttons.end()) it->second.bitmap = bitmap;
}

void ZTREMOVEBUTTON(HWND bar, WORD button) {
  Bar* b = bar_of(bar);
  if (!b) return;
  auto it = b->buttons.find(button);
  if (it == b->buttons.end()) return;
  DestroyWindow(it->second.hwnd);
  b->buttons.erase(it);
}

bool zurtool_button(HWND bar, WORD button, ZtButton* out) {
  Bar* b = bar_of(bar);
  if (!b) return false;
  auto it = b->buttons.find(button);
  if (it == b->buttons.end()) return false;
  *out = ZtButton{IsWindowEnabled(it->second.hwnd) != 0, it->second.pressed, it->second.bitmap};
  return true;
}

namespace {
const ModuleExport kExports[] = {
    {ZURTOOL_ORD_CREATE, "ZTCREATEBAR", (FARPROC)ZTCREATEBAR},
    {ZURTOOL_ORD_DESTROY, "ZTDESTROYBAR", (FARPROC)ZTDESTROYBAR},
    {ZURTOOL_ORD_ENABLE, "ZTENABLEBUTTON", (FARPROC)ZTENABLEBUTTON},
    {ZURTOOL_ORD_PRESS, "ZTPRESSBUTTON", (FARPROC)ZTPRESSBUTTON},
    {ZURTOOL_ORD_START, "ZTSTART", (FARPROC)ZTSTART},
    {ZURTOOL_ORD_END, "ZTEND", (FARPROC)ZTEND},
    {ZURTOOL_ORD_BITMAP, "ZTSETBITMAP", (FARPROC)ZTSETBITMAP},
    {ZURTOOL_ORD_REMOVE, "ZTREMOVEBUTTON", (FARPROC)ZTREMOVEBUTTON},
};
}  // namespace
DESKTOP_LIBRARY(ZURTOOL_NAME, kExports, DESKTOP_COUNT(kExports));
