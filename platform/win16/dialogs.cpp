// Controls (edit, button, static), dialogs, message boxes, and the test driver's actions.
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "win16/desktop_internal.h"

namespace dsk {

// A control's WM_PAINT: its painter between BeginPaint and EndPaint.
static LRESULT paint_control(HWND h, void (*paint)(HWND, HDC)) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(h, &ps);
  paint(h, hdc);
  EndPaint(h, &ps);
  return 0;
}

namespace {

// Wakes a task's message wait so that its modal loop looks at its end condition.
void nudge(Task* t) {
  // The caller must hold st().m, as EndDialog, box_proc, console_ready and desktop_answer_open_box
  // do. A full ring needs no extra message, because the task already has some to wake it.
  // Otherwise the new slot is the one after the last queued: with a ring of 8, head 6 and count 3
  // it is (6 + 3) % 8 = 1.
  if (!t || t->ring.empty() || t->count >= t->ring.size()) return;
  MSG& m = t->ring[(t->head + t->count) % t->ring.size()];
  m = MSG{0, WM_NULL, 0, 0, (DWORD)now_ms_locked(), {0, 0}};
  t->count++;
}

// Applies one typed character to the text. WM_CHAR and EM_REPLACESEL both come here, so read-only,
// case, limit and notifications work the same for keys and for inserted strings. A selection is
// replaced by the character; with no selection it goes in at the caret.
void edit_char(Window* w, char c) {
  if (!w->enabled || (w->style & ES_READONLY)) {
    MessageBeep(0);
    return;
  }
  size_t len = w->text.size();
  // The selection's ends can come in either order and can lie past the end of the text, so a and b
  // are sorted and clamped first. The erase and replace below rely on a <= b <= len.
  size_t a = std::min<size_t>(std::min(w->sel_start, w->sel_end), len);
  size_t b = std::min<size_t>(std::max(w->sel_start, w->sel_end), len);
  HWND h = w->h;
  if (c == '\b') {
    // With nothing selected, Backspace widens the range by one to the left, so the same erase
    // serves both cases. At the start of the text the range stays empty and no notification is
    // sent.
    if (a == b && a > 0) a--;
    if (a == b) return;
    w->text.erase(a, b - a);
  } else {
    if ((unsigned char)c < 0x20) return;
    if (w->style & ES_UPPERCASE) c = (char)std::toupper((unsigned char)c);
    if (w->style & ES_LOWERCASE) c = (char)std::tolower((unsigned char)c);
    // The length tested is the one after the replacement. With 10 characters, 3 of them selected
    // and a limit of 8, the result is 10 - 3 + 1 = 8, which still fits; without the selection it
    // would be 11 and the character is refused.
    if (len - (b - a) + 1 > (size_t)w->limit) {
      notify_parent(w, EN_MAXTEXT);
      MessageBeep(0);
      return;
    }
    w->text.replace(a, b - a, 1, c);
    a++;
  }
  w->sel_start = w->sel_end = (WORD)a;
  w->modified = true;
  invalidate(w, nullptr, true, false, false);
  // The parent may destroy the control while it handles a notification, so w is looked up again
  // from the saved handle before each one.
  if ((w = window(h))) notify_parent(w, EN_UPDATE);
  if ((w = window(h))) notify_parent(w, EN_CHANGE);
}

HWND first_tabstop(Window* dlg) {
  for (HWND k : dlg->children) {
    Window* c = window(k);
    if (c && (c->style & WS_TABSTOP) && c->enabled && c->visible) return k;
  }
  // With no usable tab stop the first child is returned even if it is hidden or disabled, and 0
  // only for a dialog without children. WM_INITDIALOG gets this handle as its wParam.
  return dlg->children.empty() ? 0 : dlg->children.front();
}

HWND default_button(Window* dlg, int id) {
  for (HWND k : dlg->children) {
    Window* c = window(k);
    // For IDOK the button with the default style wins whatever its own id, and press then sends
    // that button's id. Other ids are looked up directly.
    if (c && c->cls == "button" && (c->style & 0xF) == BS_DEFPUSHBUTTON && id == IDOK) return k;
  }
  return GetDlgItem(dlg->h, id);
}

// A dialog "presses" a button from the keyboard: the button's command, if it can be pressed.
void press(HWND dlg, int id) {
  Window* d = window(dlg);
  if (!d) return;
  HWND b = default_button(d, id);
  Window* bw = window(b);
  if (bw && !bw->enabled) {
    MessageBeep(0);
    return;
  }
  // Without a button of this id the command is still sent, with the id itself and a control handle
  // of 0. A dialog that has no Cancel button therefore still hears IDCANCEL when it is closed.
  SendMessage(dlg, WM_COMMAND, bw ? bw->id : (WPARAM)id, MAKELONG(b, BN_CLICKED));
}

// Dialogs from make_dialog in order of creation, so the newest is at the back, where
// desktop_top_dialog starts looking. DefDlgProc takes a handle out at WM_NCDESTROY. Message box
// windows are created by show_box and are not entered here.
std::vector<HWND> g_dialogs;
// Holds at most one hook for a task, because desktop_set_dialog_hook removes the old entry before
// it adds one.
std::vector<std::pair<HTASK, DesktopDialogHook>> g_dialog_hooks;

DesktopDialogHook dialog_hook(HTASK task) {
  for (const auto& [t, hook] : g_dialog_hooks)
    if (t == task) return hook;
  return nullptr;
}

// A font's dialog base units: the average width of the letters and the font's height. 0 is
// the system font.
void base_units(HFONT font, int* x, int* y) {
  HDC hdc = CreateCompatibleDC(0);
  if (font) SelectObject(hdc, font);
  TEXTMETRIC tm;
  text_metrics(hdc, &tm);
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The sum over 52 letters is halved in two steps so that the average is rounded, not cut off:
  // 390 pixels give 390 / 26 = 15, then (15 + 1) / 2 = 8, for a true average of 7.5.
  int width = LOWORD(GetTextExtent(hdc, kLetters, 52));
  DeleteDC(hdc);
  if (width <= 0) width = 52 * tm.tmAveCharWidth;
  *x = std::max(1, (width / 26 + 1) / 2);
  *y = std::max(1, (int)tm.tmHeight);
}

// Builds modal and modeless dialogs alike: a hidden frame, then the controls, the task's hook,
// WM_INITDIALOG, and only then the window is shown. Program code can run at several of these steps
// and may destroy the dialog, so its handle is tested again after them. Returns 0 if the dialog
// could not be made or did not survive.
HWND make_dialog(HINSTANCE hinst, const DialogTemplate* tpl, HWND parent, DLGPROC proc, LPARAM init,
                 bool modal) {
  if (!tpl) return 0;
  // A template with WS_CHILD makes a child dialog, placed in the parent's client area.
  DWORD style = parent ? tpl->style : tpl->style & ~WS_CHILD;
  HFONT font = 0;
  // Turns points into pixels, rounded by the 36 (half of 72). For 8 points at 96 pixels an inch,
  // (768 + 36) / 72 gives 11. The minus sign asks CreateFont for a character height, not a cell
  // height.
  if (tpl->font && tpl->point_size)
    font = CreateFont(-(tpl->point_size * gdi::display().logpixels + 36) / 72, 0, 0, 0, FW_BOLD, 0, 0, 0,
                      ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      VARIABLE_PITCH | FF_SWISS, tpl->font);
  int bx, by;
  base_units(font, &bx, &by);
  // The template's place is the client area's, in dialog units from the owner's client area
  // (the screen's with DS_ABSALIGN); the frame goes around it.
  Window shape;
  // This Window is only a model with the style and frame of the dialog to come. nc_insets reads
  // the frame's thickness from it, since the outer size is needed before the real window exists.
  shape.style = style;
  shape.modal_frame = (style & DS_MODALFRAME) != 0;
  RECT in = nc_insets(&shape);
  // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
  // base height. With base units of 8 by 16, a template position of 10, 10 becomes 10 * 8 / 4 = 20
  // and 10 * 16 / 8 = 20 pixels.
  POINT at{(SHORT)(tpl->x * bx / 4), (SHORT)(tpl->y * by / 8)};
  if (parent && !(style & (DS_ABSALIGN | WS_CHILD))) ClientToScreen(parent, &at);
  int cx = tpl->cx * bx / 4 + in.left + in.right, cy = tpl->cy * by / 8 + in.top + in.bottom;
  // WS_VISIBLE is held back so that the dialog does not appear before its controls exist and
  // WM_INITDIALOG has run. The insets are subtracted from the position because the template places
  // the client area.
  HWND dlg = CreateWindow("#32770", tpl->caption ? tpl->caption : "", style & ~WS_VISIBLE, at.x - in.left,
                          at.y - in.top, cx, cy, parent, 0, hinst, nullptr);
  Window* w = window(dlg);
  if (!w) {
    // The dialog has not taken over the font yet, so a failed creation must delete it here.
    if (font) DeleteObject(font);
    return 0;
  }
  // These fields are set only after CreateWindow has returned, so the messages sent during
  // creation do not reach the program's procedure. The procedure is in place before the controls
  // are created and can see their notifications.
  w->modal = modal;
  w->dlgproc = proc;
  w->base_x = bx;
  w->base_y = by;
  w->font = font;
  w->own_font = font != 0;
  if (font) SendMessage(dlg, WM_SETFONT, font, FALSE);
  // The controls are added in template order, which is the order of the dialog's children that the
  // searches by id, tab stop and default button follow. The loop stops if the dialog is destroyed
  // on the way.
  for (size_t i = 0; i < tpl->count && IsWindow(dlg); i++) {
    const DialogItemTemplate& it = tpl->items[i];
    HWND c = CreateWindow(it.cls ? it.cls : "static", it.text ? it.text : "", it.style | WS_CHILD | WS_VISIBLE,
                          it.x * bx / 4, it.y * by / 8, it.cx * bx / 4, it.cy * by / 8, dlg, (HMENU)it.id, hinst,
                          nullptr);
    if (c && font) SendMessage(c, WM_SETFONT, font, FALSE);
    // A closed drop-down combo box is as high as its field also in the system font, so that
    // its dropped height does not cover the controls below it.
    Window* cw = c && !font ? window(c) : nullptr;
    if (cw && cw->cls == "combobox" && (cw->style & 3) != CBS_SIMPLE) SendMessage(c, WM_SETFONT, 0, FALSE);
  }
  // Entered before the hook and WM_INITDIALOG run, so desktop_top_dialog can already find a modal
  // dialog from inside them.
  g_dialogs.push_back(dlg);
  if (DesktopDialogHook hook = dialog_hook(desktop_current_task())) hook(dlg);
  // The hook may have destroyed the dialog, so w is fetched again before the children are
  // searched.
  if (!(w = window(dlg))) return 0;
  HWND focus = first_tabstop(w);
  if (SendMessage(dlg, WM_INITDIALOG, focus, init) && IsWindow(focus) && IsWindow(dlg)) SetFocus(focus);
  // A modal dialog is shown even if its template lacks WS_VISIBLE, since its parent is disabled
  // and the user could not go on. A modeless one stays hidden until the program shows it.
  if ((w = window(dlg)) && (modal || (tpl->style & WS_VISIBLE))) ShowWindow(dlg, SW_SHOW);
  return IsWindow(dlg) ? dlg : 0;
}

// Runs a dialog to its end inside the caller's call. EndDialog only leaves a flag and a result;
// this loop notices them and destroys the window. Returns -1 when there is no task or template,
// when creation fails, or when the loop ends without EndDialog.
int run_modal(HINSTANCE hinst, const DialogTemplate* tpl, HWND parent, DLGPROC proc, LPARAM init) {
  Task* t = self();
  if (!t || !tpl) return -1;
  // Remembers whether the parent was enabled, so that one already disabled, for instance by
  // another modal dialog, is not enabled by mistake when this one closes.
  bool parent_was_enabled = parent && IsWindowEnabled(parent);
  if (parent_was_enabled) EnableWindow(parent, FALSE);
  HWND dlg = make_dialog(hinst, tpl, parent, proc, init, true);
  if (!dlg) {
    if (parent_was_enabled) EnableWindow(parent, TRUE);
    return -1;
  }
  {
    // Records the running loop on the task's frame stack under the lock. After the loop the entry
    // is popped only if it is still on top and names this dialog.
    std::unique_lock lk(st().m);
    t->frames.push_back(Frame{Frame::Modal, nullptr, dlg});
  }
  int result = -1;
  bool on_console = console_dialog_begin(dlg);
  if (!on_console) console_dialog_echo(dlg);
  for (;;) {
    Window* w = window(dlg);
    if (!w) break;
    // The flag is tested before waiting for a message, so an EndDialog called during WM_INITDIALOG
    // ends the dialog at once. Later calls queue a message that wakes GetMessage, and the next
    // pass comes back to this test.
    if (w->ended) {
      result = w->result;
      break;
    }
    if (on_console) console_dialog_poll(dlg);
    MSG m;
    if (!GetMessage(&m, 0, 0, 0)) {
      // GetMessage has used up the WM_QUIT, so it is posted again for the loop outside this one to
      // end as well. A killed task gets no new one.
      if (!t->killed) PostQuitMessage((int)m.wParam);
      break;
    }
    // IsDialogMessage refuses messages for windows outside the dialog, including the wake-up
    // message, which has no window. They are dispatched here so that the task's other windows keep
    // working while the dialog is open.
    if (!IsDialogMessage(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  {
    std::unique_lock lk(st().m);
    if (!t->frames.empty() && t->frames.back().kind == Frame::Modal && t->frames.back().dlg == dlg)
      t->frames.pop_back();
  }
  if (on_console) console_dialog_end(dlg);
  // The parent is enabled before the dialog is destroyed, the usual order on Windows, because a
  // disabled window cannot take over the activation.
  if (parent_was_enabled && IsWindow(parent)) EnableWindow(parent, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return result;
}

}  // namespace

// Takes a modal dialog down from outside its loop. The console is told first, even if the window
// has already gone, and the parent's handle is read before DestroyWindow because w must not be
// used after it.
void dialog_unwind(HWND dlg) {
  console_dialog_end(dlg);
  Window* w = window(dlg);
  if (!w) return;
  HWND parent = w->parent;
  DestroyWindow(dlg);
  if (parent && IsWindow(parent)) EnableWindow(parent, TRUE);
}


// The edit control keeps one line of text in the Window, with the selection as two offsets into
// it. Typed input goes through edit_char; the messages here set or report the state directly. What
// is not handled goes to DefWindowProc.
LRESULT edit_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window(h);
  if (!w) return 0;
  switch (msg) {
    case WM_SETTEXT:
      // Not subject to EM_LIMITTEXT, which limits only what the user types.
      w->text = lp ? (const char*)lp : "";
      // Text set by the program starts afresh: the old offsets could lie past its end, and it does
      // not count as a change by the user, so the modified flag is cleared. The parent still gets
      // EN_CHANGE.
      w->sel_start = w->sel_end = 0;
      w->scroll = 0;
      w->modified = false;
      invalidate(w, nullptr, true, false, false);
      notify_parent(w, EN_CHANGE);
      return TRUE;
    case WM_PAINT:
      return paint_control(h, paint_edit);
    case WM_ERASEBKGND:
      return TRUE;  // the picture fills the whole field
    case EM_SETPASSWORDCHAR:
      w->password = (char)wp;
      if (wp)
        w->style |= ES_PASSWORD;
      else
        w->style &= ~ES_PASSWORD;
      invalidate(w, nullptr, true, false, false);
      return 0;
    case EM_GETPASSWORDCHAR:
      // A field created with ES_PASSWORD but never given a character reports an asterisk. Without
      // the style the answer is 0, even if a character is still stored.
      return (w->style & ES_PASSWORD) ? (w->password ? (unsigned char)w->password : '*') : 0;
    case WM_LBUTTONDOWN:
      if (GetFocus() != h) SetFocus(h);
      return 0;
    case EM_LIMITTEXT:
      w->limit = wp ? (int)wp : 0xFFFF;
      return 0;
    case EM_GETSEL:
      return MAKELONG(w->sel_start, w->sel_end);
    case EM_SETSEL: {
      size_t len = w->text.size();
      // The start is in the low word and the end in the high word. Both are clamped to the length,
      // so MAKELONG(0, 0xFFFF) selects everything: in a text of 5 characters it becomes 0 to 5.
      WORD a = LOWORD(lp), b = HIWORD(lp);
      w->sel_start = (WORD)std::min<size_t>(a, len);
      w->sel_end = (WORD)std::min<size_t>(b, len);
      invalidate(w, nullptr, true, false, false);
      return 0;
    }
    case EM_REPLACESEL: {
      const char* s = lp ? (const char*)lp : "";
      // The first character replaces the selection and the others follow it. Each can trigger
      // notifications that destroy the control, so the handle is looked up for every character.
      for (const char* p = s; *p && window(h); p++) edit_char(window(h), *p);
      return 0;
    }
    case EM_GETMODIFY:
      return w->modified;
    case EM_SETMODIFY:
      w->modified = wp != 0;
      return 0;
    case EM_GETLINECOUNT:
      return 1;
    case EM_LINELENGTH:
      return (LRESULT)w->text.size();
    case EM_GETLINE: {
      if (!lp) return 0;
      // The caller puts the buffer's size into its first two bytes, low byte first. It has to be
      // read before the copy overwrites it. The text is cut to that size and gets no terminator,
      // so the caller must use the returned length.
      WORD size = (WORD)(((BYTE*)lp)[0] | (((BYTE*)lp)[1] << 8));
      size_t n = std::min<size_t>(w->text.size(), size);
      std::memcpy((char*)lp, w->text.data(), n);
      return (LRESULT)n;
    }
    case EM_SETREADONLY:
      if (wp)
        w->style |= ES_READONLY;
      else
        w->style &= ~ES_READONLY;
      return TRUE;
    case EM_CANUNDO:
      return FALSE;
    case WM_CHAR:
      edit_char(w, (char)wp);
      return 0;
    case WM_GETDLGCODE:
      // These codes steer dialog_message: the arrows are left to the field instead of moving the
      // focus, and a plain letter is typed instead of being tried as a mnemonic.
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETFOCUS:
      // Gaining the focus selects the whole text, so the first key typed replaces it.
      w->sel_start = 0;
      w->sel_end = (WORD)w->text.size();
      edit_show_caret(w);
      if ((w = window(h))) notify_parent(w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // The caret is destroyed only if it belongs to this field, since another window may have
      // taken it by now.
      if (caret_window() == h) DestroyCaret();
      invalidate(w, nullptr, true, false, false);
      notify_parent(w, EN_KILLFOCUS);
      return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// The common path of a click, whether from the mouse, a mnemonic, an arrow key or the test driver.
// The automatic styles change their mark first, so the parent finds the new state when BN_CLICKED
// arrives. Other styles keep theirs and only notify. Disabled buttons and group boxes do nothing.
void button_click(HWND h) {
  Window* w = window(h);
  if (!w || !w->enabled) return;
  switch (w->style & 0xF) {
    case BS_AUTOCHECKBOX:
      w->check = w->check ? 0 : 1;
      break;
    case BS_AUTO3STATE:
      // Cycles through unchecked, checked and the third state: 0, 1, 2 and back to 0.
      w->check = (w->check + 1) % 3;
      break;
    case BS_AUTORADIOBUTTON:
      if (Window* p = window(w->parent))
        for (HWND k : p->children)
          if (Window* c = window(k); c && c->cls == "button" && (c->style & 0xF) == BS_AUTORADIOBUTTON && c->check) {
            c->check = 0;
            invalidate(c, nullptr, true, false, false);
          }
      // Set after the loop because this button is among the parent's children and the loop clears
      // it too if it was on.
      w->check = 1;
      break;
    case BS_GROUPBOX:
      return;
  }
  invalidate(w, nullptr, true, false, false);
  notify_parent(w, BN_CLICKED);
}

LRESULT button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window(h);
  if (!w) return 0;
  switch (msg) {
    case BM_GETCHECK:
      return w->check;
    case BM_SETCHECK:
      if (w->check != wp) invalidate(w, nullptr, true, false, false);
      w->check = wp;
      return 0;
    case BM_GETSTATE:
      // Packs three facts into one value: the check state in the low bits, 4 for pressed and 8 for
      // the focus. A checked button with the focus that is not pressed gives 1 | 8 = 9.
      return w->check | (w->pressed ? 0x0004 : 0) | (GetFocus() == h ? 0x0008 : 0);
    case BM_SETSTATE:
      if (w->pressed != (wp != 0)) invalidate(w, nullptr, true, false, false);
      w->pressed = wp != 0;
      return 0;
    case BM_SETSTYLE:
      // Only the low word, which holds the button's own style, is replaced. The window styles in
      // the high word, such as WS_VISIBLE, stay.
      w->style = (w->style & ~0xFFFFUL) | wp;
      if (LOWORD(lp)) invalidate(w, nullptr, true, false, false);
      return 0;
    case WM_LBUTTONDOWN:
      // Pressed while the mouse is down; released inside, it clicks.
      if (!w->enabled || (w->style & 0xF) == BS_GROUPBOX) return 0;
      w->pressed = w->tracking = true;
      invalidate(w, nullptr, true, false, false);
      // The capture brings the button-up message here even if the mouse has left the button, so
      // the press always gets its end.
      SetCapture(h);
      if (GetFocus() != h) SetFocus(h);
      return 0;
    case WM_LBUTTONUP: {
      bool tracked = w->tracking;
      w->tracking = false;
      if (GetCapture() == h) ReleaseCapture();
      if (w->pressed && tracked) {
        w->pressed = false;
        invalidate(w, nullptr, true, false, false);
      }
      RECT r;
      GetClientRect(h, &r);
      // The coordinates are signed: while the mouse is captured it can be left of or above the
      // button. 0xFFFB read as a SHORT is -5 and lies outside, while unsigned it would be a large
      // positive number.
      POINT pt{(SHORT)LOWORD(lp), (SHORT)HIWORD(lp)};
      if (!tracked || PtInRect(&r, pt)) button_click(h);
      return 0;
    }
    case WM_PAINT:
      return paint_control(h, paint_button);
    case WM_ERASEBKGND:
      return TRUE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      invalidate(w, nullptr, true, false, false);
      return 0;
    case WM_SETTEXT:
      invalidate(w, nullptr, true, false, false);
      break;
    case WM_GETDLGCODE:
      return DLGC_BUTTON | ((w->style & 0xF) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
  }
  return DefWindowProc(h, msg, wp, lp);
}

LRESULT static_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_CREATE:
      // An icon static is the icon's size, whatever the template gave.
      if (Window* w = window(h); w && (w->style & 0x1F) == SS_ICON)
        SetWindowPos(h, 0, 0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), SWP_NOMOVE | SWP_NOZORDER);
      break;
    case WM_PAINT:
      return paint_control(h, paint_static);
    case WM_ERASEBKGND:
      return TRUE;
    case WM_SETTEXT:
      if (Window* w = window(h)) {
        w->icon = 0;  // an icon static shows the icon its new text names
        invalidate(w, nullptr, true, false, false);
      }
      break;
    case STM_SETICON:
    case STM_GETICON: {
      Window* w = window(h);
      if (!w || (w->style & 0x1F) != SS_ICON) return 0;
      // Fetched before w->icon is overwritten, because both messages return the icon shown until
      // now.
      HICON old = static_icon(w);
      if (msg == STM_GETICON) return old;
      w->icon = (HICON)wp;
      invalidate(w, nullptr, true, false, false);
      return old;
    }
  }
  return DefWindowProc(h, msg, wp, lp);
}

// ---- list and combo boxes ---------------------------------------------------------------------------------
namespace {

bool less_ci(const std::string& a, const std::string& b) { return lower(a) < lower(b); }

int find_item(const Window* w, WPARAM start, LPARAM text, bool exact) {
  if (!text) return LB_ERR;
  std::string want = lower((const char*)text);
  int n = (int)w->items.size();
  // The search begins after the given item and wraps, so that item comes last. With 5 items and
  // start 3 the order is 4, 0, 1, 2, 3. A start of 0xFFFF or past the end begins at the top.
  int from = (start == 0xFFFF || (int)start >= n) ? 0 : (int)start + 1;
  for (int k = 0; k < n; k++) {
    int i = (from + k) % n;
    std::string have = lower(w->items[(size_t)i].first);
    if (exact ? have == want : have.compare(0, want.size(), want) == 0) return i;
  }
  return LB_ERR;
}

// The messages list and combo boxes share; codes are the list box's, the combo box maps its own.
LRESULT list_message(Window* w, UINT code, WPARAM wp, LPARAM lp, bool sorted) {
  auto& items = w->items;
  // The count before the message takes effect; the index checks below compare against it. An index
  // without an item gets LB_ERR and leaves the items as they are.
  int n = (int)items.size();
  switch (code) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      std::string text = lp ? (const char*)lp : "";
      size_t at = items.size();
      // The default place is the end, which also serves an insert at -1 or past the end. A sorted
      // add goes behind equal texts, ignoring case: "b" added to "a", "B", "c" gets index 2. An
      // explicit insert does not sort, so it can break the order that the binary search of later
      // adds relies on.
      if (code == LB_INSERTSTRING && (SHORT)wp >= 0 && (int)(SHORT)wp <= n) at = (size_t)(SHORT)wp;
      else if (code == LB_ADDSTRING && sorted)
        at = (size_t)(std::upper_bound(items.begin(), items.end(), text,
                                       [](const std::string& t, const auto& it) { return less_ci(t, it.first); }) -
                      items.begin());
      items.insert(items.begin() + (long)at, {text, 0});
      // The selection is an index, so it moves along with its item when something is inserted at
      // or before it.
      if (w->selection >= (int)at) w->selection++;
      // In an empty list the caret is already at 0 and has to stay there for the first item, hence
      // the test of n.
      if (n > 0 && w->caret >= (int)at) w->caret++;
      return (LRESULT)at;
    }
    case LB_DELETESTRING:
      if ((int)wp >= n) return LB_ERR;
      items.erase(items.begin() + (long)wp);
      if (w->selection == (int)wp) w->selection = -1;
      else if (w->selection > (int)wp) w->selection--;
      // The caret follows its item when an earlier one goes, and steps back if its index no longer
      // exists. With 3 items and the caret at 2, deleting item 2 leaves it at 1; an emptied list
      // leaves it at 0.
      if (w->caret > (int)wp || w->caret >= (int)items.size()) w->caret = std::max(0, w->caret - 1);
      return (LRESULT)items.size();
    case LB_RESETCONTENT:
      items.clear();
      w->selection = -1;
      w->caret = 0;
      return 0;
    case LB_SETCURSEL:
      // An index past the end clears the selection just as a negative one does, but is reported as
      // an error. The caret keeps its place in both cases.
      if ((SHORT)wp < 0 || (int)wp >= n) {
        w->selection = -1;
        return (SHORT)wp < 0 ? 0 : LB_ERR;
      }
      w->selection = w->caret = (int)wp;
      return (LRESULT)wp;
    case LB_GETCURSEL:
      return w->selection;
    case LB_GETTEXT:
      if ((int)wp >= n || !lp) return LB_ERR;
      // The caller's buffer must have room for the text and its terminator; LB_GETTEXTLEN gives
      // the length without the terminator.
      std::strcpy((char*)lp, items[wp].first.c_str());
      return (LRESULT)items[wp].first.size();
    case LB_GETTEXTLEN:
      return (int)wp < n ? (LRESULT)items[wp].first.size() : LB_ERR;
    case LB_GETCOUNT:
      return n;
    case LB_FINDSTRING:
      return find_item(w, wp, lp, false);
    case LB_SELECTSTRING: {
      int i = find_item(w, wp, lp, false);
      if (i != LB_ERR) w->selection = w->caret = i;
      return i;
    }
    case LB_GETITEMDATA:
      return (int)wp < n ? items[wp].second : LB_ERR;
    case LB_SETITEMDATA:
      if ((int)wp >= n) return LB_ERR;
      items[wp].second = lp;
      return 0;
  }
  return LB_ERR;
}

}  // namespace

// A change of the items or the selection shows: the scroll bar follows, the list repaints.
void list_changed(Window* w) {
  list_update_scroll(w);
  if (w->redraw) invalidate(w, nullptr, true, false, false);
}

// An item scrolled into view.
void list_show_item(Window* w, int index) {
  // An index of -1 means no selection and scrolls nothing. Otherwise the list moves as little as
  // possible: with 5 items visible from 0, showing item 7 sets the top to 7 - 5 + 1 = 3, so items
  // 3 to 7 are seen.
  if (index < 0) return;
  int count;
  list_visible_count(w, &count);
  if (index < w->top) w->top = index;
  else if (index >= w->top + count) w->top = index - count + 1;
}

void list_show_selection(Window* w) { list_show_item(w, w->selection); }

// Answers what depends on the list's window itself: scrolling, heights, mouse and painting. The
// messages on the items go on to list_message, after which the row heights, the scroll position
// and the picture are brought up to date.
LRESULT listbox_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window(h);
  if (!w) return 0;
  switch (msg) {
    case LB_GETTOPINDEX:
      return w->top;
    case LB_SETTOPINDEX:
      if ((int)wp >= (int)w->items.size() && !w->items.empty()) return LB_ERR;
      w->top = (int)wp;
      list_changed(w);
      return 0;
    case LB_GETITEMRECT: {
      // The lower bound of 1 lets an empty list still answer for item 0, so a program can measure
      // a row before it adds any.
      if (!lp || (int)wp >= (int)std::max<size_t>(w->items.size(), 1)) return LB_ERR;
      RECT c;
      GetClientRect(h, &c);
      int y = list_item_top(w, (int)wp);
      *(RECT*)lp = RECT{0, (SHORT)y, c.right, (SHORT)(y + list_item_height(w))};
      if ((w->style & LBS_OWNERDRAWVARIABLE) && (size_t)wp < w->heights.size())
        ((RECT*)lp)->bottom = (SHORT)(y + w->heights[wp]);
      return 1;
    }
    case LB_GETCARETINDEX:
      return w->caret;
    case LB_SETCARETINDEX:
      // The focus rectangle moves; the selection stays. The item is scrolled into view.
      if ((int)wp >= (int)w->items.size()) return LB_ERR;
      w->caret = (int)wp;
      list_show_item(w, w->caret);
      list_changed(w);
      return 0;
    case LB_SETTABSTOPS:
      w->tabs.assign((const SHORT*)lp, (const SHORT*)lp + (lp ? wp : 0));
      if (wp == 1 && lp) w->tabs.assign(1, ((const SHORT*)lp)[0]);
      list_changed(w);
      return TRUE;
    case LB_GETITEMHEIGHT:
      if ((w->style & LBS_OWNERDRAWVARIABLE) && (size_t)wp < w->heights.size()) return w->heights[wp];
      return list_item_height(w);
    case LB_SETITEMHEIGHT:
      if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return LB_ERR;
      if ((w->style & LBS_OWNERDRAWVARIABLE) && (size_t)wp < w->heights.size())
        w->heights[wp] = LOWORD(lp);
      else
        w->item_height = LOWORD(lp);
      list_changed(w);
      return 0;
    case WM_PAINT:
      return paint_control(h, paint_listbox);
    case WM_ERASEBKGND:
      return TRUE;
    case WM_CREATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_SIZE:
      list_changed(w);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != h) SetFocus(h);
      // The change of focus runs the program's code, which may destroy the list, so w is looked up
      // again.
      if (!(w = window(h))) return 0;
      int at = list_item_at(w, (SHORT)HIWORD(lp));
      // A click on the item already selected is not reported again; a double click always is.
      if (at >= 0 && (at != w->selection || msg == WM_LBUTTONDBLCLK)) list_select(h, at, msg == WM_LBUTTONDBLCLK);
      return 0;
    }
    case WM_VSCROLL: {
      int count;
      list_visible_count(w, &count);
      int top = w->top;
      switch (wp) {
        case SB_LINEUP: top--; break;
        case SB_LINEDOWN: top++; break;
        case SB_PAGEUP: top -= count; break;
        case SB_PAGEDOWN: top += count; break;
        case SB_THUMBPOSITION:
        // In 16-bit messages the thumb's position is the low word of lParam, and wParam is the
        // scroll code alone.
        case SB_THUMBTRACK: top = LOWORD(lp); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = (int)w->items.size(); break;
        default: return 0;
      }
      w->top = top;
      list_changed(w);
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
  }
  if (msg >= LB_ADDSTRING && msg <= LB_SETITEMDATA) {
    // The count before and after shows whether an item was really added. Only then does
    // list_sync_heights get the new index, so that the row heights stay in step with the items.
    int before = (int)w->items.size();
    LRESULT r = list_message(w, msg, wp, lp, (w->style & LBS_SORT) != 0);
    if (msg == LB_ADDSTRING || msg == LB_INSERTSTRING) {
      if (r >= 0 && (int)w->items.size() > before) list_sync_heights(w, msg, (int)r);
    } else if (msg == LB_DELETESTRING || msg == LB_RESETCONTENT) {
      list_sync_heights(w, msg, (int)wp);
    }
    // The selection is scrolled into view first, because list_changed then updates the scroll bar
    // from the new top.
    if (msg == LB_SETCURSEL || msg == LB_SELECTSTRING) list_show_selection(w);
    if (msg != LB_GETCURSEL && msg != LB_GETTEXT && msg != LB_GETTEXTLEN && msg != LB_GETCOUNT &&
        msg != LB_FINDSTRING && msg != LB_GETITEMDATA && msg != LB_SETITEMDATA)
      list_changed(w);
    return r;
  }
  return DefWindowProc(h, msg, wp, lp);
}

LRESULT combobox_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window(h);
  if (!w) return 0;
  struct Map {
    UINT cb, lb;
  };
  // Lets the combo box share the list box's item code. Results need no translation, since LB_ERR
  // and CB_ERR are both -1.
  static const Map map[] = {
      {CB_ADDSTRING, LB_ADDSTRING},     {CB_INSERTSTRING, LB_INSERTSTRING}, {CB_DELETESTRING, LB_DELETESTRING},
      {CB_RESETCONTENT, LB_RESETCONTENT}, {CB_SETCURSEL, LB_SETCURSEL},     {CB_GETCURSEL, LB_GETCURSEL},
      {CB_GETLBTEXT, LB_GETTEXT},       {CB_GETLBTEXTLEN, LB_GETTEXTLEN},   {CB_GETCOUNT, LB_GETCOUNT},
      {CB_FINDSTRING, LB_FINDSTRING},   {CB_SELECTSTRING, LB_SELECTSTRING}, {CB_GETITEMDATA, LB_GETITEMDATA},
      {CB_SETITEMDATA, LB_SETITEMDATA},
  };
  for (const Map& m : map) {
    if (m.cb != msg) continue;
    int before = (int)w->items.size();
    LRESULT r = list_message(w, m.lb, wp, lp, (w->style & CBS_SORT) != 0);
    if ((m.lb == LB_ADDSTRING || m.lb == LB_INSERTSTRING) && r >= 0 && (int)w->items.size() > before)
      list_sync_heights(w, m.lb, (int)r);
    else if (m.lb == LB_DELETESTRING || m.lb == LB_RESETCONTENT)
      list_sync_heights(w, m.lb, (int)wp);
    // The edit part shows the selected item.
    if (m.lb == LB_SETCURSEL || m.lb == LB_SELECTSTRING || m.lb == LB_RESETCONTENT || m.lb == LB_DELETESTRING)
      w->text = w->selection >= 0 ? w->items[(size_t)w->selection].first : "";
    if (m.lb != LB_GETCURSEL && m.lb != LB_GETTEXT && m.lb != LB_GETTEXTLEN && m.lb != LB_GETCOUNT &&
        m.lb != LB_FINDSTRING && m.lb != LB_GETITEMDATA) {
      invalidate(w, nullptr, true, false, false);
      // The dropped list is a window of its own and does not repaint with the field, so it is
      // invalidated separately.
      if (w->drop)
        if (Window* d = window(w->drop)) invalidate(d, nullptr, true, false, false);
    }
    return r;
  }
  switch (msg) {
    case CB_LIMITTEXT:
      w->limit = wp ? (int)wp : 0xFFFF;
      return TRUE;
    case CB_SHOWDROPDOWN:
      combo_show_drop(w, wp != 0);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return w->dropped;
    case CB_GETITEMHEIGHT:
      return list_item_height(w);
    case CB_SETITEMHEIGHT:
      if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return CB_ERR;
      w->item_height = LOWORD(lp);
      invalidate(w, nullptr, true, false, false);
      return 0;
    case CB_GETDROPPEDCONTROLRECT:
      if (lp) {
        // The reported rectangle keeps the field's top but takes its height from drop_height,
        // whether or not the list is open.
        GetWindowRect(h, (RECT*)lp);
        ((RECT*)lp)->bottom = (SHORT)(((RECT*)lp)->top + w->drop_height);
      }
      return CB_OKAY;
    case WM_SETFONT: {
      // The closed combo box is as high as its field; the template's height is the dropped one.
      DefWindowProc(h, msg, wp, lp);
      if ((w->style & 3) != CBS_SIMPLE) {
        // Only the first WM_SETFONT saves the dropped height, because afterwards the window has
        // been shrunk to its field. A template height of 100 with a font 16 high gives a
        // drop_height of 100 and a closed height of 16 + 8 = 24; a second font must not take 24
        // for the dropped height.
        if (!w->drop_height) w->drop_height = w->rect.bottom - w->rect.top;
        HDC hdc = GetDC(h);
        if (wp) SelectObject(hdc, (HFONT)wp);
        TEXTMETRIC tm;
        text_metrics(hdc, &tm);
        ReleaseDC(h, hdc);
        MoveWindow(h, w->rect.left, w->rect.top, w->rect.right - w->rect.left, tm.tmHeight + 8, FALSE);
      }
      return 0;
    }
    case WM_PAINT:
      return paint_control(h, paint_combobox);
    case WM_ERASEBKGND:
      return TRUE;
    case WM_LBUTTONDOWN:
      if (GetFocus() != h) SetFocus(h);
      if ((w = window(h))) combo_show_drop(w, !w->dropped);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      invalidate(w, nullptr, true, false, false);
      if (msg == WM_KILLFOCUS) combo_show_drop(w, false);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// Selects as the user does, for a mouse click in a list or the test driver, and tells the parent.
// LB_SETCURSEL and CB_SETCURSEL, which come from the program, change the selection without a
// notification. Disabled controls and indexes without an item are ignored.
void list_select(HWND h, int index, bool double_click) {
  Window* w = window(h);
  if (!w || !w->enabled || index < 0 || index >= (int)w->items.size()) return;
  bool combo = w->cls == "combobox";
  w->selection = w->caret = index;
  if (combo) w->text = w->items[(size_t)index].first;
  invalidate(w, nullptr, true, false, false);
  if (!combo) list_show_selection(w), list_changed(w);
  // A combo box always reports its selection, a list box only with LBS_NOTIFY. The first
  // notification may destroy the control, so it is looked up again before the double click is
  // sent.
  if (combo || (w->style & LBS_NOTIFY)) {
    notify_parent(w, combo ? CBN_SELCHANGE : LBN_SELCHANGE);
    if (double_click && (w = window(h))) notify_parent(w, combo ? CBN_DBLCLK : LBN_DBLCLK);
  }
}

}  // namespace dsk

using namespace dsk;

LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      // Closing is turned into the Cancel command, so the dialog's procedure decides what happens.
      // If the Cancel button is disabled, the dialog beeps and stays open.
      press(dlg, IDCANCEL);
      return 0;
    case WM_INITDIALOG:
      return TRUE;
    case WM_ERASEBKGND: {
      // The dialog's background is the brush its procedure gives for CTLCOLOR_DLG.
      HDC hdc = (HDC)wp;
      HBRUSH b = (HBRUSH)SendMessage(dlg, WM_CTLCOLOR, hdc, MAKELONG(dlg, CTLCOLOR_DLG));
      if (!b) return FALSE;
      RECT r;
      GetClientRect(dlg, &r);
      FillRect(hdc, &r, b);
      return TRUE;
    }
    case WM_NCDESTROY:
      g_dialogs.erase(std::remove(g_dialogs.begin(), g_dialogs.end(), dlg), g_dialogs.end());
      return 0;
  }
  return DefWindowProc(dlg, msg, wp, lp);
}

namespace dsk {
// The program's procedure sees each message first, and a nonzero answer means it has dealt with
// it. Otherwise DefDlgProc takes over.
LRESULT dialog_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window(h);
  if (!w) return 0;
  if (DLGPROC p = w->dlgproc) {
    // The answer to WM_NCDESTROY is not looked at, so that DefDlgProc always runs and takes the
    // dialog out of g_dialogs.
    if (msg == WM_NCDESTROY) p(h, msg, wp, lp);
    else if (BOOL r = p(h, msg, wp, lp)) {
      if (msg == WM_INITDIALOG) return r;
      // A result the procedure stored in DWL_MSGRESULT takes precedence over its plain TRUE. The
      // procedure may have destroyed the window, which then has no such value to read.
      LONG res = window(h) ? GetWindowLong(h, DWL_MSGRESULT) : 0;
      return res ? res : r;
    }
  }
  return DefDlgProc(h, msg, wp, lp);
}
}  // namespace dsk

void dsk::reset_dialog_hooks() { dsk::g_dialog_hooks.clear(); }

// Replaces the task's hook, or just removes it when hook is null. make_dialog calls it for each
// dialog the task creates, after the controls exist and before WM_INITDIALOG.
void desktop_set_dialog_hook(HTASK task, DesktopDialogHook hook) {
  auto& hooks = dsk::g_dialog_hooks;
  hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [&](const auto& e) { return e.first == task; }), hooks.end());
  if (hook) hooks.emplace_back(task, hook);
}

// A name for which find_dialog returns no template makes run_modal return -1 before the parent is
// disabled. The other three modal entry points differ only in where the template and the init
// value come from.
int DialogBox(HINSTANCE hinst, LPCSTR name, HWND parent, DLGPROC proc) {
  return run_modal(hinst, find_dialog(hinst, name), parent, proc, 0);
}
int DialogBoxParam(HINSTANCE hinst, LPCSTR name, HWND parent, DLGPROC proc, LPARAM init) {
  return run_modal(hinst, find_dialog(hinst, name), parent, proc, init);
}
int DialogBoxIndirect(HINSTANCE hinst, const DialogTemplate* tpl, HWND parent, DLGPROC proc) {
  return run_modal(hinst, tpl, parent, proc, 0);
}
int DialogBoxIndirectParam(HINSTANCE hinst, const DialogTemplate* tpl, HWND parent, DLGPROC proc, LPARAM init) {
  return run_modal(hinst, tpl, parent, proc, init);
}
// Returns as soon as the dialog is set up. The program's own loop has to serve it, calling
// IsDialogMessage if the keyboard is to move between its controls.
HWND CreateDialog(HINSTANCE hinst, LPCSTR name, HWND parent, DLGPROC proc) {
  return make_dialog(hinst, find_dialog(hinst, name), parent, proc, 0, false);
}
HWND CreateDialogParam(HINSTANCE hinst, LPCSTR name, HWND parent, DLGPROC proc, LPARAM init) {
  return make_dialog(hinst, find_dialog(hinst, name), parent, proc, init, false);
}
HWND CreateDialogIndirect(HINSTANCE hinst, const DialogTemplate* tpl, HWND parent, DLGPROC proc) {
  return make_dialog(hinst, tpl, parent, proc, 0, false);
}

void EndDialog(HWND dlg, int result) {
  Window* w = window(dlg);
  if (!w || !w->is_dialog) return;
  // The window of a modal dialog is not destroyed here: the procedure calling this is usually
  // still running in it. run_modal destroys it once it sees the flag.
  w->ended = true;
  w->result = result;
  if (!w->modal) {
    // No run_modal loop waits for a modeless dialog, so it is only hidden and remains the
    // program's to destroy.
    ShowWindow(dlg, SW_HIDE);
    return;
  }
  std::unique_lock lk(st().m);
  nudge(w->owner);
}

BOOL IsDialogMessage(HWND dlg, LPMSG msg) { return dialog_message(dlg, msg); }

LONG GetDialogBaseUnits() {
  int x, y;
  base_units(0, &x, &y);
  return MAKELONG(x, y);
}

void MapDialogRect(HWND dlg, LPRECT r) {
  Window* w = window(dlg);
  if (!r) return;
  // A window without base units of its own, or a handle that names no window, is measured with the
  // system font's units instead.
  int bx = w ? w->base_x : 0, by = w ? w->base_y : 0;
  if (!bx || !by) {
    LONG units = GetDialogBaseUnits();
    bx = LOWORD(units);
    by = HIWORD(units);
  }
  SetRect(r, r->left * bx / 4, r->top * by / 8, r->right * bx / 4, r->bottom * by / 8);
}

HWND GetDlgItem(HWND dlg, int id) {
  Window* d = window(dlg);
  if (!d) return 0;
  // Only direct children are searched, and the first with the id wins when several share it. Ids
  // are compared as 16-bit values, so -1 finds a control whose id is 0xFFFF.
  for (HWND k : d->children)
    if (Window* c = window(k); c && c->id == (WORD)id) return k;
  return 0;
}

int GetDlgCtrlID(HWND h) {
  Window* w = window(h);
  return w ? w->id : 0;
}

void SetDlgItemText(HWND dlg, int id, LPCSTR text) { SetWindowText(GetDlgItem(dlg, id), text); }

int GetDlgItemText(HWND dlg, int id, LPSTR buf, int size) {
  HWND h = GetDlgItem(dlg, id);
  if (!h) {
    // A missing control gives an empty string, so the caller never reads an unset buffer.
    if (buf && size > 0) buf[0] = 0;
    return 0;
  }
  return GetWindowText(h, buf, size);
}

void SetDlgItemInt(HWND dlg, int id, UINT value, BOOL is_signed) {
  char buf[16];
  if (is_signed)
    std::snprintf(buf, sizeof buf, "%d", (int)(SHORT)value);
  else
    std::snprintf(buf, sizeof buf, "%u", (unsigned)value);
  SetDlgItemText(dlg, id, buf);
}

// Reads a whole 16-bit number, allowing spaces around it and a minus sign when is_signed is set.
// On failure it returns 0 and translated stays FALSE, which is the only way to tell a failure from
// a real 0.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL is_signed) {
  char buf[64];
  if (translated) *translated = FALSE;
  if (!GetDlgItem(dlg, id)) return 0;
  GetDlgItemText(dlg, id, buf, sizeof buf);
  const char* p = buf;
  while (*p == ' ') p++;
  bool neg = false;
  if (is_signed && *p == '-') {
    neg = true;
    p++;
  }
  if (!std::isdigit((unsigned char)*p)) return 0;
  long v = 0;
  while (std::isdigit((unsigned char)*p)) {
    v = v * 10 + (*p++ - '0');
    // Tested after each digit, so v stops growing long before a long could overflow, however many
    // digits the field holds.
    if (v > 65535) return 0;
  }
  while (*p == ' ') p++;
  if (*p) return 0;
  if (neg) v = -v;
  // The range is checked after the sign is applied, because it is not symmetrical: -32768 is
  // accepted and 32768 is not.
  if (is_signed && (v < -32768 || v > 32767)) return 0;
  if (translated) *translated = TRUE;
  return (UINT)v;
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND h = GetDlgItem(dlg, id);
  return h ? SendMessage(h, msg, wp, lp) : 0;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND h = GetDlgItem(dlg, id);
  if (!h) return FALSE;
  SendMessage(h, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) { return (UINT)SendDlgItemMessage(dlg, id, BM_GETCHECK, 0, 0); }

BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
  // Sets exactly one mark in the range and clears the others by BM_SETCHECK, so the parent gets no
  // BN_CLICKED. Ids without a control are passed over.
  for (int id = first; id <= last; id++) CheckDlgButton(dlg, id, id == check ? 1 : 0);
  return TRUE;
}

// ---- message boxes ------------------------------------------------------------------------------------------------------
namespace {

struct Button {
  int id;
  const char* label;
  char key;
};
// Must have an entry for every id buttons_of returns. The key has to be the label's first letter,
// because console_prompt prints "(R)etry" from the key and the rest of the label, and it must be
// unique within each set of buttons.
constexpr Button kButtons[] = {{IDOK, "OK", 'O'},       {IDCANCEL, "Cancel", 'C'}, {IDABORT, "Abort", 'A'},
                               {IDRETRY, "Retry", 'R'}, {IDIGNORE, "Ignore", 'I'}, {IDYES, "Yes", 'Y'},
                               {IDNO, "No", 'N'}};

// The order of the ids matters: it is the order from left to right on the screen and in the
// console prompt, and default_answer counts in it. Unknown types get a single OK.
std::vector<int> buttons_of(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int default_answer(UINT flags) {
  auto b = buttons_of(flags);
  // The flags hold the default button's number above the low 8 bits. MB_YESNO with MB_DEFBUTTON2
  // (0x100) gives index 1, IDNO. A number beyond the last button is reduced to the last.
  size_t i = (flags & MB_DEFMASK) >> 8;
  return b[std::min(i, b.size() - 1)];
}

bool glob(const char* p, const char* s) {
  if (!*p) return !*s;
  // The star either stands for nothing more or takes in one more character and stays in the
  // pattern. The whole text has to match, not a part of it.
  if (*p == '*') return glob(p + 1, s) || (*s && glob(p, s + 1));
  if (*s && (*p == '?' || *p == *s)) return glob(p + 1, s + 1);
  return false;
}

bool pattern_matches(const std::string& pattern, const std::string& text) {
  // A pattern with a wildcard must cover the whole text, while one without may occur anywhere in
  // it. A question mark meant literally also counts as a wildcard: "Save?" matches "Saved" but not
  // "Save? Now".
  if (pattern.find_first_of("*?") != std::string::npos) return glob(pattern.c_str(), text.c_str());
  return text.find(pattern) != std::string::npos;
}

void console_prompt(const MessageBoxRecord& r) {
  auto b = buttons_of(r.flags);
  int def = default_answer(r.flags);
  std::fprintf(stderr, "\n[%s] %s\n", r.caption.c_str(), r.text.c_str());
  for (int id : b)
    for (auto& k : kButtons)
      if (k.id == id) std::fprintf(stderr, "  (%c)%s%s\n", k.key, k.label + 1, id == def ? "  [default]" : "");
  std::fprintf(stderr, "> ");
  std::fflush(stderr);
}

int console_choice(const MessageBoxRecord& r, const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  // An empty line takes the default button. Otherwise only the first character that is not blank
  // counts, so "yes" and "y" are the same.
  if (at == std::string::npos) return default_answer(r.flags);
  char c = (char)std::toupper((unsigned char)line[at]);
  for (int id : buttons_of(r.flags))
    for (auto& k : kButtons)
      if (k.id == id && k.key == c) return id;
  return 0;  // not a button: ask again
}

OpenBox* front_console_box() {
  // Boxes are added at the end, so the first one without an answer is the oldest. The caller must
  // hold the lock.
  for (OpenBox* b : st().open_boxes)
    if (b->console && !b->answer) return b;
  return nullptr;
}

void close_console_if_idle() {
  State& s = st();
  // All console boxes share one watcher, which is removed when none of them waits any more. An id
  // of 0 means there is no watcher. The caller holds the lock.
  if (front_console_box() || !s.console_watch) return;
  int id = s.console_watch;
  s.console_watch = 0;
  s.watchers.erase(std::remove_if(s.watchers.begin(), s.watchers.end(), [&](const Watcher& w) { return w.id == id; }),
                   s.watchers.end());
}

// The console descriptor is ready: read what was typed; each full line answers the oldest box.
void console_ready(int fd, short, void*) {
  char buf[256];
  // Read before the lock is taken, so other threads are not held up by it. End of input and a read
  // error are treated alike.
  ssize_t n = read(fd, buf, sizeof buf);
  State& s = st();
  std::unique_lock lk(s.m);
  if (n <= 0) {
    s.console_eof = true;  // nobody types any more: every box takes its default
    for (OpenBox* b : s.open_boxes)
      if (b->console && !b->answer) {
        b->answer = default_answer(b->record.flags);
        nudge(b->task);
      }
    close_console_if_idle();
    return;
  }
  // A read may bring part of a line or several lines, so the bytes are collected and only complete
  // lines are taken out. The rest waits for the next read.
  s.console_line.append(buf, (size_t)n);
  size_t nl;
  while ((nl = s.console_line.find('\n')) != std::string::npos) {
    std::string line = s.console_line.substr(0, nl);
    s.console_line.erase(0, nl + 1);
    OpenBox* b = front_console_box();
    // Lines typed while no box is waiting are thrown away, not kept for a later box.
    if (!b) continue;
    int id = console_choice(b->record, line);
    if (id) {
      b->answer = id;
      nudge(b->task);
    }
    // After a valid answer this prompts for the next box; after an invalid one the same box is
    // still in front and asks again.
    if (OpenBox* next = front_console_box()) console_prompt(next->record);
  }
  close_console_if_idle();
}

int console_fd() {
  const DesktopConfig& c = st().config;
  // A configured descriptor comes first. Standard input is used only in interactive mode and when
  // it is a terminal; -1 means there is no console.
  if (c.console_fd >= 0) return c.console_fd;
  return c.interactive && isatty(0) ? 0 : -1;
}

// The box as 3.1 shows it while it waits: a dialog frame with the caption, the icon of its
// kind, the text, and its buttons centred below; a click on a button answers it.
BOOL box_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_COMMAND || HIWORD(lp) != BN_CLICKED) return FALSE;
  State& s = st();
  std::unique_lock lk(s.m);
  for (OpenBox* b : s.open_boxes)
    if (b->window == h && !b->answer) {
      // The first answer stands, since a box already answered by the console or the driver is
      // passed over. The wake-up then makes run_box look at it.
      b->answer = (int)wp;
      nudge(b->task);
    }
  return TRUE;
}

HWND show_box(const MessageBoxRecord& r) {
  HDC hdc = CreateCompatibleDC(0);
  int screen_cx = GetSystemMetrics(SM_CXSCREEN), screen_cy = GetSystemMetrics(SM_CYSCREEN);
  // One line when the text fits, else broken into lines of three fifths of the screen.
  RECT text{0, 0, 0, 0};
  DrawText(hdc, r.text.c_str(), -1, &text, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  bool one_line = text.right <= screen_cx * 3 / 5 && r.text.find('\n') == std::string::npos;
  if (!one_line) {
    text = RECT{0, 0, (SHORT)(screen_cx * 3 / 5), 0};
    DrawText(hdc, r.text.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  }
  TEXTMETRIC tm;
  text_metrics(hdc, &tm);
  DeleteDC(hdc);
  bool icon = (r.flags & MB_ICONMASK) != 0;
  std::vector<int> ids = buttons_of(r.flags);
  int margin = tm.tmAveCharWidth * 2, icon_w = icon ? GetSystemMetrics(SM_CXICON) + margin : 0;
  int button_w = tm.tmAveCharWidth * 9, button_h = tm.tmHeight * 7 / 4, gap = tm.tmAveCharWidth * 2;
  // There is one gap fewer than there are buttons: three buttons take three widths and two gaps.
  int row_w = (int)ids.size() * button_w + ((int)ids.size() - 1) * gap;
  int body_h = std::max<int>(text.bottom, icon ? GetSystemMetrics(SM_CYICON) : 0);
  // The box is as wide as the larger of its text and its button row. With an average character of
  // 8 pixels, two buttons need 2 * 72 + 16 = 160, and 192 with the margins, even for a very short
  // text.
  int cx = std::max(margin + icon_w + text.right + margin, row_w + 2 * margin);
  int cy = margin + body_h + margin + button_h + margin;
  Window shape;
  shape.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  shape.modal_frame = true;
  RECT in = nc_insets(&shape);
  int wx = cx + in.left + in.right, wy = cy + in.top + in.bottom;
  HWND h = CreateWindow("#32770", r.caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                        (screen_cx - wx) / 2, (screen_cy - wy) / 2, wx, wy, 0, 0, 0, nullptr);
  Window* w = window(h);
  if (!w) return 0;
  w->dlgproc = box_proc;
  if (icon) {
    UINT kind = r.flags & MB_ICONMASK;
    const char* name = kBoxIconNames[kind == MB_ICONHAND ? 0 : kind == MB_ICONQUESTION ? 1 : kind == MB_ICONEXCLAMATION ? 2 : 3];
    CreateWindow("STATIC", name, WS_CHILD | WS_VISIBLE | SS_ICON, margin, margin, 32, 32, h, 0, 0, nullptr);
  }
  CreateWindow("STATIC", r.text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, margin + icon_w,
               margin + (body_h - text.bottom) / 2, text.right + 1, text.bottom, h, 0, 0, nullptr);
  int x = (cx - row_w) / 2, def = default_answer(r.flags);
  for (int id : ids)
    for (auto& k : kButtons)
      if (k.id == id) {
        std::string label = id == IDOK || id == IDCANCEL ? k.label : std::string("&") + k.label;
        CreateWindow("BUTTON", label.c_str(), WS_CHILD | WS_VISIBLE | (id == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                     x, cy - margin - button_h, button_w, button_h, h, (HMENU)id, 0, nullptr);
        x += button_w + gap;
      }
  ShowWindow(h, SW_SHOW);
  return IsWindow(h) ? h : 0;
}

// The box's own message loop, until the driver or the console answers it.
int run_box(Task* t, OpenBox& box) {
  // Done without the lock, because creating windows sends messages whose handlers may need it. If
  // no window comes of it the box still waits, and the console or the driver can answer.
  box.window = show_box(box.record);
  State& s = st();
  {
    std::unique_lock lk(s.m);
    // The box lives in the caller's stack frame and is only pointed to from open_boxes and the
    // frame stack. Both pointers must be gone before this function returns; box_unwind removes the
    // first.
    s.open_boxes.push_back(&box);
    t->frames.push_back(Frame{Frame::Box, nullptr, 0, nullptr, &box});
    if (box.console) {
      // If an older box is still waiting on the console, the prompt for this one comes when that
      // box has been dealt with, so a typed line belongs to the question last shown.
      if (front_console_box() == &box) console_prompt(box.record);
      if (!s.console_watch) {
        int id = s.next_watch_id++;
        s.watchers.push_back(Watcher{id, console_fd(), POLLIN, console_ready, nullptr});
        s.console_watch = id;
      }
    }
  }
  for (;;) {
    {
      std::unique_lock lk(s.m);
      // Read under the lock, as the console and the driver set it from outside this loop. Whoever
      // sets it also queues a message, so the wait below does not outlast the answer.
      if (box.answer) break;
    }
    MSG m;
    if (!GetMessage(&m, 0, 0, 0)) {
      if (!t->killed) PostQuitMessage((int)m.wParam);
      break;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  std::unique_lock lk(s.m);
  if (!t->frames.empty() && t->frames.back().kind == Frame::Box && t->frames.back().box == &box) t->frames.pop_back();
  // box_unwind takes the same lock itself and destroys the window, so it must be called with the
  // lock released.
  lk.unlock();
  box_unwind(&box);
  return box.answer ? box.answer : default_answer(box.record.flags);
}

}  // namespace

void dsk::box_unwind(OpenBox* box) {
  State& s = st();
  HWND shown_box = box->window;
  // Cleared before the window is destroyed, so that the box no longer refers to a window on its
  // way out.
  box->window = 0;
  if (IsWindow(shown_box)) DestroyWindow(shown_box);
  std::unique_lock lk(s.m);
  auto& v = s.open_boxes;
  // Must be determined before the box is erased from the list. If it leaves unanswered while in
  // front, the next box has not been shown on the console yet and is prompted for now.
  bool was_front = box->console && front_console_box() == box;
  v.erase(std::remove(v.begin(), v.end(), box), v.end());
  if (was_front && !box->answer)
    if (OpenBox* next = front_console_box()) console_prompt(next->record);
  close_console_if_idle();
}

// Finds the answer in one of three ways: a script whose pattern matches the text, a wait for the
// user, console or driver, or the default button. Each call is recorded in boxes, whichever way it
// takes.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  Task* t = self();
  State& s = st();
  MessageBoxRecord r{owner, t ? t->htask : (HTASK)0, text ? text : "", caption ? caption : "Error", flags, 0};
  // -1 means that no script matched, 0 that a script wants the box left open for the driver to
  // answer, and a positive value is the answer itself.
  int answer = -1;
  size_t index;
  bool console;
  {
    std::unique_lock lk(s.m);
    // The newest script is tried first, so a later one overrides an earlier one. A positive times
    // counts down and the script is removed when it reaches 0; with 0 or less it stays for good.
    for (size_t i = s.scripts.size(); i-- > 0;) {
      if (!pattern_matches(s.scripts[i].pattern, r.text)) continue;
      answer = s.scripts[i].answer;
      if (s.scripts[i].times > 0 && --s.scripts[i].times == 0) s.scripts.erase(s.scripts.begin() + (long)i);
      break;
    }
    index = s.boxes.size();
    // Recorded before the answer is known, so the driver can see a box that is still open. The
    // answer is filled in at the end.
    s.boxes.push_back(r);
    console = answer < 0 && console_fd() >= 0 && !s.console_eof;
  }
  // The driver cannot wait in a box of its own: it answers such boxes by their default.
  bool can_wait = t && !t->is_driver;
  if (can_wait && (answer == 0 || console)) {
    OpenBox box{r, t, console, 0};
    answer = run_box(t, box);
  } else if (answer <= 0) {
    answer = default_answer(flags);
    if (s.config.echo_boxes) {
      const char* label = "?";
      for (auto& k : kButtons)
        if (k.id == answer) label = k.label;
      std::fprintf(stderr, "desktop: [%s] %s -> %s\n", r.caption.c_str(), r.text.c_str(), label);
    }
  }
  std::unique_lock lk(s.m);
  // The list may have been cleared while the box was open, so the index is checked before it is
  // used.
  if (index < s.boxes.size()) s.boxes[index].answer = answer;
  return answer;
}

void MessageBeep(UINT) {}

void desktop_script_box(const std::string& pattern, int answer, int times) {
  std::unique_lock lk(st().m);
  st().scripts.push_back(State::Script{pattern, answer, times});
}

void desktop_script_clear() {
  std::unique_lock lk(st().m);
  st().scripts.clear();
}

// This is the live list and not a copy, so later boxes and desktop_boxes_clear change what the
// caller sees.
const std::vector<MessageBoxRecord>& desktop_boxes() { return st().boxes; }

void desktop_boxes_clear() {
  std::unique_lock lk(st().m);
  st().boxes.clear();
}

bool desktop_open_box(MessageBoxRecord* out) {
  std::unique_lock lk(st().m);
  // Picks the oldest waiting box that the console does not serve. desktop_answer_open_box chooses
  // by the same test, so it answers the box reported here.
  for (OpenBox* b : st().open_boxes)
    if (!b->console && !b->answer) {
      if (out) *out = b->record;
      return true;
    }
  return false;
}

void desktop_answer_open_box(int answer) {
  State& s = st();
  std::unique_lock lk(s.m);
  for (OpenBox* b : s.open_boxes)
    if (!b->console && !b->answer) {
      // An answer of 0 stands for the box's default button, because 0 in the box itself means that
      // it is still waiting.
      b->answer = answer ? answer : default_answer(b->record.flags);
      nudge(b->task);
      return;
    }
}

BOOL WinHelp(HWND hwnd, LPCSTR file, UINT command, DWORD data) {
  std::unique_lock lk(st().m);
  st().help_calls.push_back(WinHelpRecord{hwnd, file ? file : "", command, data});
  return TRUE;
}

const std::vector<WinHelpRecord>& desktop_help_calls() { return st().help_calls; }

// ---- test driver ---------------------------------------------------------------------------------------------------------
void desktop_type(HWND control, const std::string& text) {
  // The text is captured by value, so the action does not depend on the caller's string. The
  // control can be destroyed by the handling of one character, hence the test before the next.
  post_driver_action(control, [control, text] {
    for (char c : text)
      if (IsWindow(control)) SendMessage(control, WM_CHAR, (WPARAM)(unsigned char)c, 1);
  });
}

void desktop_set_text(HWND control, const std::string& text) {
  post_driver_action(control, [control, text] {
    // With everything selected, the first character replaces the old text. An empty text has no
    // such character, so a Backspace deletes the selection instead. All of it counts as typing,
    // with the limit and the notifications that go with it.
    SendMessage(control, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
    if (text.empty()) SendMessage(control, WM_CHAR, '\b', 1);
    for (char c : text)
      if (IsWindow(control)) SendMessage(control, WM_CHAR, (WPARAM)(unsigned char)c, 1);
  });
}

void desktop_click(HWND button) {
  post_driver_action(button, [button] {
    Window* w = window(button);
    if (!w) return;
    // A button is clicked directly, without a press and release. Other controls get a mouse click
    // at their top left corner.
    if (w->cls == "button")
      button_click(button);
    else {
      SendMessage(button, WM_LBUTTONDOWN, 0, 0);
      SendMessage(button, WM_LBUTTONUP, 0, 0);
    }
  });
}

void desktop_select(HWND list, int index, bool double_click) {
  post_driver_action(list, [list, index, double_click] { list_select(list, index, double_click); });
}

void desktop_key(HWND hwnd, WORD vk) {
  // Posted, not sent, so that the keys pass through the task's message loop and IsDialogMessage
  // can act on them in order.
  PostMessage(hwnd, WM_KEYDOWN, vk, 1);
  char c = 0;
  if (vk >= 0x20 && vk <= 0x7E)
    c = (char)vk;
  else if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB || vk == VK_BACK)
    c = (char)vk;
  if (c) PostMessage(hwnd, WM_CHAR, (WPARAM)(unsigned char)c, 1);
  PostMessage(hwnd, WM_KEYUP, vk, (LPARAM)0xC0000001u);
}

void desktop_sys_command(HWND hwnd, UINT cmd) {
  post_driver_action(hwnd, [hwnd, cmd] { SendMessage(hwnd, WM_SYSCOMMAND, (WPARAM)cmd, 0); });
}

void desktop_run_on(HWND hwnd, std::function<void()> action) { post_driver_action(hwnd, std::move(action)); }

LRESULT desktop_send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return SendMessage(hwnd, msg, wp, lp); }

bool desktop_control_state(HWND h, ControlState* out) {
  std::unique_lock lk(st().m);
  // The lock is already held, so the lookup is the one meant for that. The state is copied out
  // under it, and the caller's copy does not change with the control.
  Window* w = window_locked(h);
  if (!w || !out) return false;
  *out = ControlState{h, w->id, w->cls, w->text, w->style, w->enabled, w->visible, GetFocus() == h, w->check,
                      w->cls == "edit" ? w->limit : 0, {}, w->selection};
  for (auto& it : w->items) out->items.push_back(it.first);
  return true;
}

HWND desktop_top_dialog(HTASK task) {
  std::unique_lock lk(st().m);
  for (size_t i = g_dialogs.size(); i-- > 0;) {
    Window* w = window_locked(g_dialogs[i]);
    // Goes from the newest dialog back. A modal dialog whose end is decided no longer counts
    // although its window may still exist, and a modeless one counts only while it is visible, so
    // EndDialog drops it too.
    if (!w || (w->modal && w->ended) || (!w->modal && !w->visible)) continue;
    if (task && w->owner->htask != task) continue;
    return g_dialogs[i];
  }
  return 0;
}
