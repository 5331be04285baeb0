// Popup menus shown as windows: laid out from their items (text, accelerator column after a tab,
// check marks, separators), drawn as 3.1 draws them, and TrackPopupMenu's loop until an item is
// chosen or the popup is closed.
#include <algorithm>
#include "win16/desktop_internal.h"

namespace dsk {

namespace {

// Runs popup menus as ordinary windows with a nested message loop. track_popup creates and sizes
// the window, then dispatches messages until popup_done is set, the window is gone or WM_QUIT
// arrives. popup_menu_proc turns those messages into changes of selection, popup_done and
// popup_exit on the Window, which the loop reads back before fetching its next message. Sizing,
// painting and hit testing each run layout afresh rather than caching it, so they agree as long as
// the items and the font stay the same.
constexpr int kMarkColumn = 16;  // the check mark's column left of the texts
constexpr int kAccelGap = 16;    // between a text and its accelerator column

struct Layout {
  int width = 0;
  int accel_x = 0;  // where accelerator texts start
  std::vector<RECT> items;
};

std::pair<std::string, std::string> split_tab(const std::string& text) {
  size_t tab = text.find('\t');
  if (tab == std::string::npos) return {text, ""};
  return {text.substr(0, tab), text.substr(tab + 1)};
}

int item_height(HDC hdc) {
  TEXTMETRIC tm;
  text_metrics(hdc, &tm);
  return tm.tmHeight + 2;
}

// Two passes: the first finds the widest text and the widest accelerator, the second stacks the
// rows. With texts up to 50 wide and accelerators up to 30, accel_x is 16 + 50 + 16 = 82 and the
// width 82 + 30 + 8 + 2 = 122. Separators get a rectangle too, so items[i] here matches index i of
// desktop_menu_items.
Layout layout(HMENU menu, HDC hdc) {
  Layout l;
  int text_w = 0, accel_w = 0;
  auto items = desktop_menu_items(menu);
  for (const MenuItemState& it : items) {
    if (it.flags & MF_SEPARATOR) continue;
    auto [text, accel] = split_tab(it.text);
    RECT calc{0, 0, 0, 0};
    DrawText(hdc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    text_w = std::max<int>(text_w, calc.right);
    if (!accel.empty()) {
      calc = RECT{0, 0, 0, 0};
      // An accelerator is measured and drawn with DT_NOPREFIX, so an ampersand in it counts as a
      // visible character. The flags must match those in paint_popup or the column comes out the
      // wrong width.
      DrawText(hdc, accel.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
      accel_w = std::max<int>(accel_w, calc.right);
    }
  }
  l.accel_x = kMarkColumn + text_w + kAccelGap;
  l.width = l.accel_x + accel_w + (accel_w ? kMarkColumn / 2 : 0) + 2;
  int y = 0, h = item_height(hdc);
  for (const MenuItemState& it : items) {
    int ih = (it.flags & MF_SEPARATOR) ? h / 2 : h;
    l.items.push_back(RECT{0, (SHORT)y, (SHORT)l.width, (SHORT)(y + ih)});
    y += ih;
  }
  return l;
}

void draw_check(HDC hdc, int x, int y, bool white) {
  // A tick: two strokes, two pixels thick.
  COLORREF c = white ? RGB(255, 255, 255) : RGB(0, 0, 0);
  for (int i = 0; i < 3; i++) {
    SetPixel(hdc, x + i, y + 3 + i, c);
    SetPixel(hdc, x + i, y + 4 + i, c);
  }
  for (int i = 0; i < 5; i++) {
    SetPixel(hdc, x + 3 + i, y + 5 - i, c);
    SetPixel(hdc, x + 3 + i, y + 6 - i, c);
  }
}

void paint_popup(Window* w, HDC hdc) {
  RECT all;
  GetClientRect(w->h, &all);
  FillRect(hdc, &all, GetSysColorBrush(COLOR_MENU));
  Layout l = layout(w->popup_menu, hdc);
  auto items = desktop_menu_items(w->popup_menu);
  SetBkMode(hdc, TRANSPARENT);
  for (size_t i = 0; i < items.size() && i < l.items.size(); i++) {
    const MenuItemState& it = items[i];
    RECT r = l.items[i];
    // The row is stretched to the client's right edge so that the highlight and the submenu arrow
    // reach it.
    r.right = all.right;
    if (it.flags & MF_SEPARATOR) {
      int mid = (r.top + r.bottom) / 2;
      RECT line{r.left, (SHORT)mid, r.right, (SHORT)(mid + 1)};
      FillRect(hdc, &line, GetSysColorBrush(COLOR_MENUTEXT));
      continue;
    }
    bool hot = (int)i == w->selection;
    if (hot) FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    int color = hot ? COLOR_HIGHLIGHTTEXT : (it.flags & MF_GRAYED) ? COLOR_GRAYTEXT : COLOR_MENUTEXT;
    SetTextColor(hdc, GetSysColor(color));
    // The tick is centred as if 8 pixels tall: in a row 20 high it starts 6 below the row's top.
    if (it.flags & MF_CHECKED) draw_check(hdc, 4, r.top + (r.bottom - r.top - 8) / 2, hot);
    auto [text, accel] = split_tab(it.text);
    RECT t{(SHORT)kMarkColumn, r.top, r.right, r.bottom};
    DrawText(hdc, text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (!accel.empty()) {
      RECT a{(SHORT)l.accel_x, r.top, r.right, r.bottom};
      DrawText(hdc, accel.c_str(), -1, &a, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
    if (it.flags & MF_POPUP) {
      RECT arrow{(SHORT)(r.right - kMarkColumn), r.top, r.right, r.bottom};
      draw_arrow(hdc, arrow, 3, (it.flags & MF_GRAYED) != 0);
    }
  }
}

// Takes a client y and returns the row's index, or -1 above the first or below the last row.
// Separators and greyed rows are returned as well; choose does the filtering.
int item_at(Window* w, int y) {
  HDC hdc = GetDC(w->h);
  Layout l = layout(w->popup_menu, hdc);
  ReleaseDC(w->h, hdc);
  for (size_t i = 0; i < l.items.size(); i++)
    if (y >= l.items[i].top && y < l.items[i].bottom) return (int)i;
  return -1;
}

bool choosable(const MenuItemState& it) { return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP)); }

// An index out of range or an item that can't be chosen leaves the menu open. The command is
// posted, not sent, and track_popup tests popup_done before its next GetMessage, so the owner
// handles it after the menu's loop has ended.
void choose(Window* w, int index) {
  auto items = desktop_menu_items(w->popup_menu);
  if (index < 0 || (size_t)index >= items.size() || !choosable(items[(size_t)index])) return;
  w->popup_done = true;
  if (w->parent) PostMessage(w->parent, WM_COMMAND, (WPARAM)items[(size_t)index].id, 0);
}

void move_hot(Window* w, int step) {
  auto items = desktop_menu_items(w->popup_menu);
  int n = (int)items.size();
  for (int k = 1; k <= n; k++) {
    // From no selection, a step down starts at -1 and reaches row 0, while a step up starts at 0
    // and wraps to n - 1. Adding n * 2 keeps the dividend from going negative, as k runs up to n.
    // Greyed rows can be selected; if there are only separators, the selection stays as it was.
    int i = ((w->selection < 0 ? (step > 0 ? -1 : 0) : w->selection) + step * k + n * 2) % n;
    if (!(items[(size_t)i].flags & MF_SEPARATOR)) {
      w->selection = i;
      break;
    }
  }
  invalidate(w, nullptr, true, false, false);
}

}  // namespace

LRESULT popup_menu_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window(h);
  if (!w) return 0;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(h, &ps);
      paint_popup(w, hdc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // paint_popup fills the whole client area itself, so erasing first would only add flicker.
      return TRUE;
    case WM_MOUSEMOVE: {
      // The cast to SHORT keeps the sign: with the mouse captured, y is negative above the window.
      int at = item_at(w, (SHORT)HIWORD(lp));
      if (at != w->selection) {
        w->selection = at;
        invalidate(w, nullptr, true, false, false);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      RECT r;
      GetClientRect(h, &r);
      POINT pt{(SHORT)LOWORD(lp), (SHORT)HIWORD(lp)};
      if (!PtInRect(&r, pt)) {
        w->popup_done = true;  // a click outside closes the menu
        return 0;
      }
      // Only the release chooses, so the button can be pressed on one row and dragged to another.
      if (msg == WM_LBUTTONUP) choose(w, item_at(w, pt.y));
      return 0;
    }
    case WM_KEYDOWN:
      switch (wp) {
        case VK_ESCAPE:
          w->popup_done = true;
          w->popup_exit = POPUP_ESCAPE;
          break;
        case VK_LEFT:
        case VK_RIGHT:
          // The bar's neighbouring popup takes over.
          if (w->popup_on_bar) {
            w->popup_done = true;
            w->popup_exit = wp == VK_LEFT ? POPUP_LEFT : POPUP_RIGHT;
          }
          break;
        case VK_UP: move_hot(w, -1); break;
        case VK_DOWN: move_hot(w, 1); break;
        case VK_RETURN: choose(w, w->selection); break;
      }
      return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

PopupExit track_popup(HMENU menu, UINT flags, int x, int y, HWND owner, bool on_bar) {
  Task* t = self();
  if (!t || GetMenuItemCount(menu) <= 0) return POPUP_CLOSED;
  // Sent before the layout is measured, so the owner can still change the items.
  if (owner) SendMessage(owner, WM_INITMENUPOPUP, menu, 0);
  // Created one pixel in size because measuring needs a DC of the window; MoveWindow sets the real
  // size before it is shown.
  HWND h = CreateWindow("#32768", "", WS_POPUP | WS_BORDER, x, y, 1, 1, owner, 0, 0, nullptr);
  Window* w = window(h);
  if (!w) return POPUP_CLOSED;
  w->popup_menu = menu;
  w->popup_on_bar = on_bar;
  w->selection = -1;
  w->topmost = true;
  HDC hdc = GetDC(h);
  Layout l = layout(menu, hdc);
  ReleaseDC(h, hdc);
  // The 2 is the one-pixel border on both sides.
  int cx = l.width + 2, cy = (l.items.empty() ? 0 : l.items.back().bottom) + 2;
  if (flags & TPM_CENTERALIGN) x -= cx / 2;
  else if (flags & TPM_RIGHTALIGN) x -= cx;
  // Kept on the screen.
  x = std::clamp(x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - cx));
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires; a popup
  // taller than the screen starts at 0.
  y = std::clamp(y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - cy));
  MoveWindow(h, x, y, cx, cy, FALSE);
  zorder_insert(w, HWND_TOP);
  ShowWindow(h, SW_SHOWNA);
  // The mouse is the menu's while it is open: a click outside it closes it.
  HWND had_capture = SetCapture(h);
  PopupExit exit = POPUP_CLOSED;
  for (;;) {
    // Looked up again on each turn, because a dispatched message may have destroyed the window.
    // popup_exit is copied while the window exists, so the result outlives it.
    w = window(h);
    if (w) exit = (PopupExit)w->popup_exit;
    if (!w || w->popup_done) break;
    MSG m;
    if (!GetMessage(&m, 0, 0, 0)) {
      // WM_QUIT is posted again so that the caller's own message loop also ends.
      PostQuitMessage((int)m.wParam);
      break;
    }
    // The menu has the keyboard while it is open.
    if (m.message == WM_KEYDOWN || m.message == WM_CHAR) m.hwnd = h;
    DispatchMessage(&m);
  }
  // The capture goes back only if the popup still holds it; otherwise a later owner would lose it.
  if (GetCapture() == h) SetCapture(had_capture);
  if (IsWindow(h)) DestroyWindow(h);
  return exit;
}

}  // namespace dsk

using namespace dsk;

// TRUE means the menu was shown, not that an item was chosen; a choice reaches the owner as
// WM_COMMAND.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!self() || GetMenuItemCount(menu) <= 0) return FALSE;
  track_popup(menu, flags, x, y, owner, false);
  return TRUE;
}
