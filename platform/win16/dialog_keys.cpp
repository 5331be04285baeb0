// Keyboard navigation in dialogs, as IsDialogMessage does it: Tab and Shift+Tab through the
// WS_TABSTOP controls, arrows within a WS_GROUP, Enter for the default button, Escape for
// Cancel, and mnemonics (Alt+letter, or the letter alone where the focus takes no characters).
// A modeless dialog passes on the keys it has no use for (function keys, Control chords, Alt
// chords that name none of its controls) so that the program's own loop can look at them with
// TranslateAccelerator; everything else for the dialog is dispatched here.
#include <cctype>

#include "win16/desktop_internal.h"

namespace dsk {

namespace {

bool in_dialog(HWND dlg, HWND h) {
  for (Window* w = window(h); w; w = window(w->parent)) {
    if (w->h == dlg) return true;
    if (!is_child(w)) return false;
  }
  return false;
}

bool can_focus(const Window* c) { return c && c->visible && c->enabled && is_child(c); }

// The child of dlg that holds h (h itself for a control of the dialog).
HWND control_of(HWND dlg, HWND h) {
  for (Window* w = window(h); w; w = window(w->parent))
    if (w->parent == dlg) return w->h;
  return 0;
}

int index_of(const Window* d, HWND h) {
  for (size_t i = 0; i < d->children.size(); i++)
    if (d->children[i] == h) return (int)i;
  return -1;
}

int button_kind(const Window* c) { return c && c->cls == "button" ? (int)(c->style & 0xF) : -1; }

HWND next_tab(Window* d, HWND from, bool back) {
  int n = (int)d->children.size();
  if (!n) return 0;
  int at = index_of(d, from);
  for (int step = 1; step <= n; step++) {
    int i = at < 0 ? (back ? n - step : step - 1) : ((at + (back ? -step : step)) % n + n) % n;
    Window* c = window(d->children[(size_t)i]);
    if (can_focus(c) && (c->style & WS_TABSTOP)) return c->h;
  }
  return 0;
}

// The group of a control runs from the control with WS_GROUP at or before it to the one
// before the next WS_GROUP.
HWND next_in_group(Window* d, HWND from, bool back) {
  int n = (int)d->children.size();
  int at = index_of(d, from);
  if (at < 0) return 0;
  int first = at;
  while (first > 0 && !(window(d->children[(size_t)first])->style & WS_GROUP)) first--;
  int last = at;
  while (last + 1 < n && !(window(d->children[(size_t)last + 1])->style & WS_GROUP)) last++;
  int size = last - first + 1;
  for (int step = 1; step < size; step++) {
    int i = first + (((at - first) + (back ? -step : step)) % size + size) % size;
    Window* c = window(d->children[(size_t)i]);
    if (can_focus(c)) return c->h;
  }
  return 0;
}

void focus_control(HWND h) {
  SetFocus(h);
  if (Window* c = window(h); c && c->cls == "edit") SendMessage(h, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
}

HWND default_push(Window* d) {
  for (HWND k : d->children) {
    Window* c = window(k);
    if (button_kind(c) == BS_DEFPUSHBUTTON && c->visible) return k;
  }
  return 0;
}

// The command of a button pressed from the keyboard; a disabled one beeps.
void press_id(HWND dlg, HWND button, int id) {
  Window* b = window(button);
  if (b && !b->enabled) {
    MessageBeep(0);
    return;
  }
  SendMessage(dlg, WM_COMMAND, b ? b->id : (WPARAM)id, MAKELONG(button, BN_CLICKED));
}

char mnemonic_of(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); i++) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      i++;
      continue;
    }
    return (char)std::toupper((unsigned char)text[i + 1]);
  }
  return 0;
}

// A control whose text names the letter: a button is clicked, a static label gives the focus
// to the next control that can take it. false when no control has the letter.
bool do_mnemonic(Window* d, char letter) {
  letter = (char)std::toupper((unsigned char)letter);
  HWND dlg = d->h;
  int n = (int)d->children.size();
  int start = index_of(d, control_of(dlg, GetFocus()));
  for (int step = 1; step <= n; step++) {
    int i = ((start < 0 ? -1 : start) + step) % n;
    Window* c = window(d->children[(size_t)i]);
    if (!c || !c->visible || mnemonic_of(c->text) != letter) continue;
    if (c->cls == "static") {
      if (c->style & SS_NOPREFIX) continue;
      for (int j = i + 1; j < n; j++) {
        Window* t = window(d->children[(size_t)j]);
        if (can_focus(t) && t->cls != "static") {
          focus_control(t->h);
          return true;
        }
      }
      return true;
    }
    if (!c->enabled) continue;
    if (c->cls != "button" || button_kind(c) == BS_GROUPBOX) {
      focus_control(c->h);
      return true;
    }
    HWND h = c->h;
    SetFocus(h);
    button_click(h);
    return true;
  }
  return false;
}

bool is_function_key(WPARAM vk) { return vk >= VK_F1 && vk <= VK_F1 + 23; }

}  // namespace

BOOL dialog_message(HWND dlg, MSG* msg) {
  Window* d = window(dlg);
  if (!d || !msg || !in_dialog(dlg, msg->hwnd)) return FALSE;
  bool modeless = !d->modal;
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  LRESULT code = 0;
  bool keyish = msg->message >= WM_KEYDOWN && msg->message <= WM_SYSDEADCHAR;
  if (keyish && window(msg->hwnd)) code = SendMessage(msg->hwnd, WM_GETDLGCODE, 0, (LPARAM)msg);
  if (!IsWindow(dlg)) return TRUE;
  switch (msg->message) {
    case WM_KEYDOWN:
      if (code & DLGC_WANTALLKEYS) break;
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          if (HWND next = next_tab(d, control_of(dlg, GetFocus()), shift)) focus_control(next);
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND next = next_in_group(d, control_of(dlg, GetFocus()), back);
          if (next) {
            focus_control(next);
            Window* c = window(next);
            if (c && button_kind(c) == BS_AUTORADIOBUTTON && !c->check) button_click(next);
          }
          return TRUE;
        }
        case VK_RETURN: {
          HWND focus = control_of(dlg, GetFocus());
          Window* f = window(focus);
          int kind = button_kind(f);
          if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
            press_id(dlg, focus, f->id);
          } else {
            HWND def = default_push(d);
            press_id(dlg, def ? def : GetDlgItem(dlg, IDOK), IDOK);
          }
          return TRUE;
        }
        case VK_ESCAPE:
          press_id(dlg, GetDlgItem(dlg, IDCANCEL), IDCANCEL);
          return TRUE;
        default:
          // Keys a modeless dialog's controls do not use belong to the program's loop.
          if (modeless && (is_function_key(msg->wParam) || ctrl)) return FALSE;
          break;
      }
      break;
    case WM_SYSKEYDOWN:
      if (modeless && msg->wParam != VK_MENU) {
        // Alt+letter names a control, or it is the program's (a menu, an accelerator).
        char letter = (char)std::toupper((int)msg->wParam);
        if (!std::isalnum((unsigned char)letter)) return FALSE;
        bool named = false;
        for (HWND k : d->children)
          if (Window* c = window(k); c && c->visible && mnemonic_of(c->text) == letter) named = true;
        if (!named) return FALSE;
      }
      break;
    case WM_SYSCHAR:
      if (do_mnemonic(d, (char)msg->wParam)) return TRUE;
      if (modeless) return FALSE;
      break;
    case WM_CHAR:
      if (code & DLGC_WANTALLKEYS) break;
      if (msg->wParam == '\r' || msg->wParam == 0x1B || msg->wParam == '\t') return TRUE;
      if (!(code & DLGC_WANTCHARS) && msg->wParam > ' ' && do_mnemonic(d, (char)msg->wParam)) return TRUE;
      if (modeless && msg->wParam < 0x20 && msg->wParam != '\b') return FALSE;
      break;
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

}  // namespace dsk
