// The toolbar library: a bar window holding button windows, registered as the desktop library
// ZURTOOL.
#include "zurtool/zurtool.h"

#include <cstdlib>
#include <map>
#include <string>

#include "gdi/gdi.h"
#include "win16/desktop.h"

namespace {

// Builds a toolbar as a child window of its owner, from a string resource that lists the buttons,
// and reports clicks and mouse moves back to that owner. Each bar has a record in g_bars, keyed by
// its window handle, which the window procedures and the ZT functions look up on each call; an
// unknown bar or button is ignored. The buttons are owner-drawn BUTTON windows, subclassed so that
// their mouse moves reach the bar too. ZTSTART has to register the bar class before ZTCREATEBAR
// can make a window of it. A record lives until its window gets WM_NCDESTROY.
const char* const kBarClass = "ZURTOOLBAR";

struct Button {
  HWND hwnd;
  char group;  // 0 for a push button, else the letter its group shares
  // Changed by ZTPRESSBUTTON, not by a click: a click is reported to the owner, which decides what
  // to press.
  bool pressed;
  // Resource number of the face in the bar's resource module; 0 leaves the face blank.
  WORD bitmap;
};
struct Bar {
  HWND owner;
  HINSTANCE resources;
  std::map<WORD, Button> buttons;
};
std::map<HWND, Bar> g_bars;
// The BUTTON class's own procedure, shared by the buttons of every bar, since they are all of that
// one class.
WNDPROC g_button_proc = nullptr;

// Returns null for a window that has no record, which is also the case while the bar's own
// CreateWindow is still running.
Bar* bar_of(HWND bar) {
  auto it = g_bars.find(bar);
  return it == g_bars.end() ? nullptr : &it->second;
}

// SendMessage returns after the owner has handled the notification. The record is not touched
// after the call, as the owner may change or destroy the bar while handling it.
void notify(HWND bar, WORD button, WORD code) {
  if (Bar* b = bar_of(bar)) SendMessage(b->owner, WM_COMMAND, button, MAKELONG(bar, code));
}

// A button tells the bar when the mouse comes over it.
LRESULT button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MOUSEMOVE) notify(GetParent(h), (WORD)GetDlgCtrlID(h), ZT_HOVER);
  return CallWindowProc(g_button_proc, h, msg, wp, lp);
}

// A raised face (sunken when pressed) with the button's bitmap in the middle, one pixel lower
// and to the right when pressed; a disabled button's bitmap is embossed in grey.
void draw_button(Bar* b, const DRAWITEMSTRUCT* d) {
  auto it = b->buttons.find((WORD)d->CtlID);
  if (it == b->buttons.end()) return;
  HDC dc = d->hDC;
  RECT r = d->rcItem;
  bool pressed = it->second.pressed || (d->itemState & ODS_SELECTED);
  bool disabled = (d->itemState & ODS_DISABLED) != 0;
  // The system colour index plus one is the form in which FillRect takes a system colour as a
  // brush.
  FillRect(dc, &r, (HBRUSH)(COLOR_BTNFACE + 1));
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  // The null brush lets Rectangle draw the black frame without painting over the face just filled.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  SelectObject(dc, pressed ? dark : light);
  // LineTo leaves out its end point. On a 22 by 20 button at 0,0 the first colour covers column 1
  // from row 18 up and row 1 as far as column 20, and the second covers column 20 and row 18 back
  // to column 2.
  MoveTo(dc, r.left + 1, r.bottom - 2);
  LineTo(dc, r.left + 1, r.top + 1);
  LineTo(dc, r.right - 1, r.top + 1);
  SelectObject(dc, pressed ? light : dark);
  MoveTo(dc, r.right - 2, r.top + 2);
  LineTo(dc, r.right - 2, r.bottom - 2);
  LineTo(dc, r.left + 1, r.bottom - 2);
  // The old pen goes back first, because a pen must not be deleted while it is selected into a
  // device context.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(light);
  DeleteObject(dark);
  // The bitmap is loaded at each drawing and deleted below, so a number set by ZTSETBITMAP shows
  // at the next repaint.
  HBITMAP face = it->second.bitmap ? LoadBitmap(b->resources, MAKEINTRESOURCE(it->second.bitmap)) : 0;
  if (!face) return;
  BITMAP bm{};
  GetObject(face, sizeof bm, &bm);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old_bmp = SelectObject(mem, face);
  // A 16 pixel wide bitmap on a 22 pixel wide button starts at 3, or at 4 when pressed.
  int x = r.left + (r.right - r.left - bm.bmWidth) / 2 + (pressed ? 1 : 0);
  int y = r.top + (r.bottom - r.top - bm.bmHeight) / 2 + (pressed ? 1 : 0);
  if (!disabled) {
    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  } else {
    // The top left pixel is taken as the background colour, and pixels of that colour are left out
    // of the embossing.
    COLORREF back = GetPixel(mem, 0, 0);
    for (int py = 0; py < bm.bmHeight; py++)
      for (int px = 0; px < bm.bmWidth; px++)
        if (GetPixel(mem, px, py) != back) SetPixel(dc, x + px + 1, y + py + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    // The shadow pass has to come second: where the shape overlaps its highlight, shifted by one
    // pixel, the shadow must win.
    for (int py = 0; py < bm.bmHeight; py++)
      for (int px = 0; px < bm.bmWidth; px++)
        if (GetPixel(mem, px, py) != back) SetPixel(dc, x + px, y + py, GetSysColor(COLOR_BTNSHADOW));
  }
  SelectObject(mem, old_bmp);
  DeleteDC(mem);
  DeleteObject(face);
}

LRESULT bar_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DRAWITEM:
      if (Bar* b = bar_of(h)) draw_button(b, reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(lp) == BN_CLICKED)
        if (Bar* b = bar_of(h)) {
          auto it = b->buttons.find((WORD)wp);
          // Reports the click without altering the pressed state; for a group button the owner is
          // expected to answer with ZTPRESSBUTTON.
          if (it != b->buttons.end()) notify(h, (WORD)wp, it->second.group ? ZT_SELECTED : ZT_PUSHED);
        }
      return 0;
    // Moves over a button go to that button's window, so a move that arrives here is over the bare
    // part of the bar. The button id sent is 0.
    case WM_MOUSEMOVE:
      notify(h, 0, ZT_LEAVE);
      return 0;
    case WM_NCDESTROY:
      // Forgetting the bar here covers both ZTDESTROYBAR and the destruction of the owner, which
      // takes its child windows with it.
      g_bars.erase(h);
      return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace

BOOL ZTSTART(HINSTANCE) {
  WNDCLASS wc{};
  wc.lpfnWndProc = bar_proc;
  // A global class can be used by windows created for other module instances, as ZTCREATEBAR does
  // with the caller's.
  wc.style = CS_GLOBALCLASS;
  wc.lpszClassName = kBarClass;
  RegisterClass(&wc);  // refused, harmlessly, when it is there already
  return TRUE;
}

void ZTEND() {}

// Reads the entries from left to right and stops at the first one that does not begin with a
// number; the buttons made up to there stay, and the bar is still returned.
HWND ZTCREATEBAR(HINSTANCE resources, HWND owner, WORD resource, WORD x, WORD y) {
  char spec[512] = "";
  if (!owner || LoadString(resources, resource, spec, sizeof spec) <= 0) return 0;
  HWND bar = CreateWindow(kBarClass, "", WS_CHILD | WS_VISIBLE, x, y, 400, 24, owner, 0, resources, nullptr);
  if (!bar) return 0;
  // The record must exist before the buttons do, so that their messages to the bar find it. A map
  // reference stays valid while other bars are added.
  Bar& b = g_bars[bar];
  b.owner = owner;
  b.resources = resources;
  int at = 0;
  for (const char* p = spec; *p;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char* end = nullptr;
    long id = std::strtol(p, &end, 10);
    if (end == p) break;
    p = end;
    // "p" and a missing letter both give group 0. For "2003h:10003" the id is 2003, the group "h"
    // and the bitmap 10003.
    char group = *p >= 'a' && *p <= 'z' && *p != 'p' ? *p : 0;
    if (*p >= 'a' && *p <= 'z') ++p;
    WORD bitmap = 0;
    if (*p == ':') bitmap = (WORD)std::strtol(p + 1, &end, 10), p = end;
    // Buttons are 22 wide at a step of 24, so they start at 4, 28, 52 and so on with gaps of two
    // pixels. The place is used up even if the window cannot be created.
    HWND button = CreateWindow("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 4 + 24 * at++, 2, 22, 20, bar,
                               (HMENU)(uintptr_t)id, resources, nullptr);
    if (!button) continue;
    WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowPtr(button, GWL_WNDPROC, (LPARAM)button_proc));
    // Keeps button_proc from being stored as its own predecessor, which would make it call itself
    // without end.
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
  // Releasing a button presses no other, so a group may have none pressed. If 2003 and 2004 share
  // group "h" and 2003 is down, pressing 2004 clears and repaints 2003 first.
  if (pressed && it->second.group)
    for (auto& [id, other] : b->buttons)
      if (other.group == it->second.group && other.pressed) {
        other.pressed = false;
        InvalidateRect(other.hwnd, nullptr, TRUE);
      }
  it->second.pressed = pressed != 0;
  InvalidateRect(it->second.hwnd, nullptr, TRUE);
}

void ZTSETBITMAP(HWND bar, WORD button, WORD bitmap) {
  if (Bar* b = bar_of(bar))
    if (auto it = b->buttons.find(button); it != b->buttons.end()) {
      it->second.bitmap = bitmap;
      InvalidateRect(it->second.hwnd, nullptr, TRUE);
    }
}

void ZTREMOVEBUTTON(HWND bar, WORD button) {
  Bar* b = bar_of(bar);
  if (!b) return;
  auto it = b->buttons.find(button);
  if (it == b->buttons.end()) return;
  // The window goes while its entry still exists; the iterator is needed for the erase that
  // follows. The remaining buttons keep their places.
  DestroyWindow(it->second.hwnd);
  b->buttons.erase(it);
}

bool zurtool_button(HWND bar, WORD button, ZtButton* out) {
  Bar* b = bar_of(bar);
  if (!b) return false;
  // The enabled state is not kept in the record but asked of the window, where ZTENABLEBUTTON sets
  // it.
  auto it = b->buttons.find(button);
  if (it == b->buttons.end()) return false;
  *out = ZtButton{IsWindowEnabled(it->second.hwnd) != 0, it->second.pressed, it->second.bitmap};
  return true;
}

namespace {
// Ties each ordinal to its name and function. The numbers have gaps: 3, 5 and 7 to 14 have no
// entry.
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
