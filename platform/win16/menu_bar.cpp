// The menu bar opened by the user: a press on a bar item opens its popup under it (a click in
// the popup chooses, WM_COMMAND goes to the window); Alt+letter opens the item with that
// mnemonic, and Alt alone or F10 the first. The bar's items are laid out as the frame draws them.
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

void open_item(HWND h, const BarItem& item) {
  HMENU menu = GetMenu(h);
  SendMessage(h, WM_INITMENU, menu, 0);
  if (!IsWindow(h) || GetMenu(h) != menu) return;
  UINT state = GetMenuState(menu, (UINT)item.position, MF_BYPOSITION);
  if (state & (MF_GRAYED | MF_DISABLED)) return;
  HiliteMenuItem(h, menu, (UINT)item.position, MF_BYPOSITION | MF_HILITE);
  if (HMENU sub = GetSubMenu(menu, item.position))
    TrackPopupMenu(sub, TPM_LEFTALIGN, item.rect.left, item.rect.bottom + 1, 0, h, nullptr);
  else
    PostMessage(h, WM_COMMAND, GetMenuItemID(menu, item.position), 0);
  if (IsWindow(h) && GetMenu(h) == menu) HiliteMenuItem(h, menu, (UINT)item.position, MF_BYPOSITION | MF_UNHILITE);
}

}  // namespace

void menu_bar_press(HWND h, POINT screen) {
  for (const BarItem& it : bar_items(window(h)))
    if (PtInRect(&it.rect, screen)) {
      open_item(h, it);
      return;
    }
}

// SC_KEYMENU: letter 0 opens the first item.
void menu_bar_key(HWND h, char letter) {
  auto items = bar_items(window(h));
  if (items.empty()) return;
  if (!letter) {
    open_item(h, items.front());
    return;
  }
  letter = (char)std::toupper((unsigned char)letter);
  for (const BarItem& it : items)
    if (it.mnemonic == letter) {
      open_item(h, it);
      return;
    }
  MessageBeep(0);
}

}  // namespace dsk
