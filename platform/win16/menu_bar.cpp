// The menu bar opened by the user: a press on a bar item opens its popup under it (a click in
// the popup chooses, WM_COMMAND goes to the window); Alt+letter opens the item with that
// mnemonic, and Alt alone or F10 the first. Left and Right move to the neighbouring popup;
// Escape closes the popup, then leaves the bar. The bar's items are laid out as the frame draws them.
#include <cctype>

#include "win16/desktop_internal.h"

namespace dsk {

namespace {

struct BarItem {
  int position;  // in the menu
  RECT rect;     // screen coordinates
  char mnemonic;
};

std::vector<BarItem> bar_items(Window* w) {
  std::vector<BarItem> out;
  if (!w || !w->menu || is_child(w) || w->iconic) return out;
  RECT in = nc_insets(w);
  POINT o = window_origin_on_screen(w);
  int top = o.y + in.top - GetSystemMetrics(SM_CYMENU) - 1;
  int x = o.x + in.left, right = o.x + (w->rect.right - w->rect.left) - in.right;
  HDC hdc = GetWindowDC(w->h);
  TEXTMETRIC tm;
  text_metrics(hdc, &tm);
  int pad = tm.tmAveCharWidth;
  auto items = desktop_menu_items(w->menu);
  for (size_t i = 0; i < items.size(); i++) {
    const MenuItemState& it = items[i];
    if (it.flags & MF_SEPARATOR) continue;
    RECT calc{0, 0, 0, 0};
    DrawText(hdc, it.text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    RECT r{(SHORT)x, (SHORT)top, (SHORT)(x + calc.right + 2 * pad), (SHORT)(top + GetSystemMetrics(SM_CYMENU))};
    char m = 0;
    size_t amp = it.text.find('&');
    if (amp != std::string::npos && amp + 1 < it.text.size()) m = (char)std::toupper((unsigned char)it.text[amp + 1]);
    out.push_back(BarItem{(int)i, r, m});
    x = r.right;
    if (x >= right) break;
  }
  ReleaseDC(w->h, hdc);
  return out;
}

// What the bar does next while it waits with an item lit and no popup open.
struct BarStep {
  enum Kind { LEAVE, MOVE, OPEN, LETTER } kind;
  int arg;  // MOVE: -1 or 1; LETTER: the item
};

// The bar alone after Escape closed its popup: it has the keyboard until Escape leaves it, the
// arrows move along it and Down, Up or Enter open the lit item. A mouse press leaves the bar and
// is handled after it.
BarStep wait_on_bar(HWND h, HMENU menu, const std::vector<BarItem>& items) {
  for (;;) {
    if (!IsWindow(h) || GetMenu(h) != menu) return {BarStep::LEAVE, 0};
    MSG m;
    if (!GetMessage(&m, 0, 0, 0)) {
      PostQuitMessage((int)m.wParam);
      return {BarStep::LEAVE, 0};
    }
    switch (m.message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        switch (m.wParam) {
          case VK_LEFT: return {BarStep::MOVE, -1};
          case VK_RIGHT: return {BarStep::MOVE, 1};
          case VK_DOWN:
          case VK_UP:
          case VK_RETURN: return {BarStep::OPEN, 0};
          case VK_ESCAPE:
          case VK_MENU:
          case VK_F10: return {BarStep::LEAVE, 0};
        }
        continue;
      case WM_CHAR:
      case WM_SYSCHAR: {
        char letter = (char)std::toupper((int)(unsigned char)m.wParam);
        for (size_t i = 0; i < items.size(); i++)
          if (letter && items[i].mnemonic == letter) return {BarStep::LETTER, (int)i};
        continue;
      }
      case WM_KEYUP:
      case WM_SYSKEYUP:
        continue;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_NCLBUTTONDOWN:
      case WM_NCRBUTTONDOWN:
        PostMessage(m.hwnd, m.message, m.wParam, m.lParam);
        return {BarStep::LEAVE, 0};
    }
    DispatchMessage(&m);
  }
}

// The bar in menu mode from the item at index: its popup opens under it (an item without a popup
// is chosen at once). Left and Right go to the neighbouring item, wrapping at the ends, and open
// its popup while popups are open; Escape closes the popup and leaves the bar lit, a second
// Escape leaves the bar.
void run_bar(HWND h, size_t index) {
  HMENU menu = GetMenu(h);
  SendMessage(h, WM_INITMENU, menu, 0);
  bool dropped = true, first = true;
  for (;;) {
    if (!IsWindow(h) || GetMenu(h) != menu) return;
    std::vector<BarItem> items = bar_items(window(h));
    if (items.empty()) return;
    index %= items.size();
    const BarItem item = items[index];
    UINT state = GetMenuState(menu, (UINT)item.position, MF_BYPOSITION);
    bool greyed = (state & (MF_GRAYED | MF_DISABLED)) != 0;
    HMENU sub = GetSubMenu(menu, item.position);
    if (first && (greyed || !sub)) {
      // A press or a letter on an item without a popup chooses it; on a greyed one, nothing.
      if (!greyed) PostMessage(h, WM_COMMAND, GetMenuItemID(menu, item.position), 0);
      return;
    }
    first = false;
    HiliteMenuItem(h, menu, (UINT)item.position, MF_BYPOSITION | MF_HILITE);
    int step = 0;
    bool leave = false;
    if (dropped && sub && !greyed) {
      switch (track_popup(sub, TPM_LEFTALIGN, item.rect.left, item.rect.bottom + 1, h, true)) {
        case POPUP_LEFT: step = -1; break;
        case POPUP_RIGHT: step = 1; break;
        case POPUP_ESCAPE: dropped = false; break;
        case POPUP_CLOSED: leave = true; break;
      }
    } else {
      BarStep next = wait_on_bar(h, menu, items);
      switch (next.kind) {
        case BarStep::MOVE: step = next.arg; break;
        case BarStep::LEAVE: leave = true; break;
        case BarStep::LETTER:
          step = next.arg - (int)index;
          [[fallthrough]];
        case BarStep::OPEN: {
          const BarItem& opened = items[(size_t)((int)index + step)];
          if (!GetSubMenu(menu, opened.position)) {
            if (!(GetMenuState(menu, (UINT)opened.position, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)))
              PostMessage(h, WM_COMMAND, GetMenuItemID(menu, opened.position), 0);
            leave = true;
          }
          dropped = true;
          break;
        }
      }
    }
    if (IsWindow(h) && GetMenu(h) == menu) HiliteMenuItem(h, menu, (UINT)item.position, MF_BYPOSITION | MF_UNHILITE);
    if (leave) return;
    int n = (int)items.size();
    index = (size_t)(((int)index + step + n) % n);
  }
}

}  // namespace

void menu_bar_press(HWND h, POINT screen) {
  std::vector<BarItem> items = bar_items(window(h));
  for (size_t i = 0; i < items.size(); i++)
    if (PtInRect(&items[i].rect, screen)) {
      run_bar(h, i);
      return;
    }
}

// SC_KEYMENU: letter 0 opens the first item.
void menu_bar_key(HWND h, char letter) {
  std::vector<BarItem> items = bar_items(window(h));
  if (items.empty()) return;
  if (!letter) {
    run_bar(h, 0);
    return;
  }
  letter = (char)std::toupper((unsigned char)letter);
  for (size_t i = 0; i < items.size(); i++)
    if (items[i].mnemonic == letter) {
      run_bar(h, i);
      return;
    }
  MessageBeep(0);
}

}  // namespace dsk
