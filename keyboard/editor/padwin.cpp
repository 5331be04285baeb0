// Quick pads on screen: the "qpad" dialog that chooses a pad layout, the two pad windows (the
// edited pad and the reference pad) placed over the main window, their size commands, and the
// closing of a pad window.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keyboard/editor/editor.h"
#include "keyboard/editor/mapio.h"

namespace layko {

namespace {

constexpr int kFirstBox = 111, kSecondBox = 106;
constexpr UINT kSizeTexts[6] = {530, 540, 550, 560, 570, 580};

KMAP* map_of(int which) { return which == 0 ? t_ed->edited.get() : t_ed->reference.get(); }

}  // namespace

PadMetrics frame_metrics() {
  return PadMetrics{GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYBORDER), GetSystemMetrics(SM_CYCAPTION),
                    GetSystemMetrics(SM_CYMENU)};
}

namespace {

// The pad's geometry isn't touched here; WM_SIZE marks it invalid when the client size really
// changed.
void resize_pad(int which, int x, int y, int w, int h) {
  Editor& e = *t_ed;
  // A new size comes back as WM_SIZE, which takes the pad's client size.
  MoveWindow(e.pad[which], x, y, w, h, TRUE);
  InvalidateRect(e.pad[which], nullptr, TRUE);
}

// Returns FALSE only when the user cancels, leaving both pads as they were. pad_proc returns this
// value for WM_QUERYENDSESSION too, where FALSE keeps Windows from ending the session.
BOOL close_pad_window(int which) {
  Editor& e = *t_ed;
  if (which == 0 && !e.edited->saved) {
    int a = box_formatted(130, e.file_name, 520, MB_YESNOCANCEL);
    if (a == IDCANCEL) return FALSE;
    if (a == IDYES) save_map_file();
  }
  // Runs for either pad: closing the edited pad takes the reference pad with it, while closing the
  // reference pad leaves the edited one open.
  if (e.pad[1]) {
    destroy_pad_window(1);
    e.reference->quick_pad = 0;
    e.reference_loaded = false;
    std::snprintf(e.reference_name, sizeof e.reference_name, "%s", text1(680));
    InvalidateRect(e.hwnd, nullptr, TRUE);
  }
  if (which == 1) {
    hide_reference_controls();
    return TRUE;
  }
  close_all_dialogs();
  hide_edited_controls();
  destroy_pad_window(0);
  e.map_loaded = false;
  e.edited->quick_pad = 0;
  // No map is left, so it's marked saved to keep a later command from asking about changes that
  // are gone.
  e.edited->saved = 1;
  set_untitled();
  InvalidateRect(e.hwnd, nullptr, TRUE);
  return TRUE;
}

LRESULT pad_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Editor* e = t_ed;
  int which = 0;
  // Messages sent while CreateWindow is still running arrive before the handle is stored in e.pad.
  // They match no pad and get the default handling, as do those sent while a pad is destroyed.
  if (!e || !is_pad_window(hwnd, &which)) return DefWindowProc(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_SIZE: {
      int cw = LOWORD(lp), ch = HIWORD(lp);
      // Only a real change of client size drops the key positions; ensure_geometry works them out
      // again from the size stored below.
      if (cw != e->pad_client[which][0] || ch != e->pad_client[which][1])
        map_of(which)->geometry_valid = 0;
      e->pad_client[which][0] = cw;
      e->pad_client[which][1] = ch;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_PAINT:
      paint_pad(hwnd, which);
      return 0;
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
      return close_pad_window(which);
    case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP:
      handle_mouse(hwnd, msg, wp, lp);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

bool register_pad_class() {
  Editor& e = *t_ed;
  // The class can be registered only once, so success is remembered; after a failure the next call
  // tries again.
  if (e.pad_class_registered) return true;
  WNDCLASS wc{};
  wc.style = 0x200B;
  wc.lpfnWndProc = pad_proc;
  wc.hInstance = e.hinst;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = "QPadClass";
  e.pad_class_registered = RegisterClass(&wc) != 0;
  return e.pad_class_registered;
}

bool create_pad_window(int which) {
  Editor& e = *t_ed;
  if (e.pad[which]) return true;
  if (!register_pad_class()) return false;
  // The window starts hidden and without size. Callers must size it before showing it, as
  // show_pad_window does.
  e.pad[which] = CreateWindow("QPadClass", "", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0,
                              e.hwnd, 0, e.hinst, nullptr);
  // With 0 by 0 stored, the first WM_SIZE with a real size counts as a change and drops any old
  // geometry.
  e.pad_client[which][0] = e.pad_client[which][1] = 0;
  return e.pad[which] != 0;
}

int size_value(HWND dlg, int box) {
  char buf[16] = "";
  GetDlgItemText(dlg, box, buf, sizeof buf);
  // atoi reads the digits at the start of the item and ignores the rest. A text with no number
  // gives 0, which valid_size refuses.
  return std::atoi(buf);
}

bool valid_size(int v) { return v == 1 || v == 2 || v == 3 || v == 4 || v == 8 || v == 16; }

// One box took a value: 16 there removes 16 here; a smaller value brings 16 back once.
void adjust_other_box(HWND dlg, int from, int to) {
  int v = size_value(dlg, from);
  HWND box = GetDlgItem(dlg, to);
  if (v == 16) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%d", v);
    // The search from -1 covers the whole list and matches the start of an item. Once 16 is gone
    // the result is negative, so repeated calls delete nothing more.
    LRESULT at = SendMessage(box, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(prefix));
    if (at >= 0) SendMessage(box, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
  } else if (valid_size(v) && SendMessage(box, CB_GETCOUNT, 0, 0) < 6) {
    // The full list has six sizes. If one box goes from 16 to 4, the other holds five, gets its
    // sixth back here, and is left alone on the next call.
    SendMessage(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text1(580)));
  }
}

bool load_pad_layout(uint16_t id) {
  Editor& e = *t_ed;
  hide_map_controls(0);
  int r = LAYOUT_NO_ID;
  bool warned = false;
  if (is_pad_layout_id(id)) {
    // The load clears the edited map even when it fails, so the macros, scripts and their pending
    // edits are dropped with it either way.
    r = load_layout_file("LAYKO.PKL", id, e.edited.get(), &warned);
    clear_table(&e.macros);
    clear_table(&e.scripts);
    drop_table_edits(false);
    drop_table_edits(true);
  }
  if (r == LAYOUT_OK) {
    if (warned) box_formatted(470, "LAYKO.PKL", 140, MB_OK);
    e.map_loaded = true;
    e.edited->quick_pad = 1;
    // A new pad starts with protected keys open to editing, so confirm_protected_key would not ask
    // when given this value.
    e.protect_editable = 1;
    reset_selection(true);
    return true;
  }
  if (is_pad_layout_id(id)) {
    // The layout result is the index into this table, hence the range check before it. An id that
    // is no pad layout ends up below without a message.
    static const UINT kTexts[] = {0, 150, 450, 460, 450, 450};
    if (r > 0 && r < 6) box_formatted(kTexts[r], "LAYKO.PKL", 140, MB_OK);
  }
  // The old map was already overwritten, so a failed load can't return to it. The editor goes back
  // to having no map, with its pad window and dialogs closed.
  set_untitled();
  e.edited->saved = 1;
  e.map_loaded = false;
  destroy_pad_window(0);
  hide_edited_controls();
  close_all_dialogs();
  InvalidateRect(e.hwnd, nullptr, TRUE);
  return false;
}

BOOL qpad_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  Editor& e = *t_ed;
  if (msg == WM_INITDIALOG) {
    for (int box : {kFirstBox, kSecondBox}) {
      SendDlgItemMessage(dlg, box, CB_RESETCONTENT, 0, 0);
      for (UINT t : kSizeTexts)
        SendDlgItemMessage(dlg, box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text1(t)));
      SendDlgItemMessage(dlg, box, CB_SETCURSEL, 0, 0);
    }
    return TRUE;
  }
  if (msg == WM_CLOSE) {
    EndDialog(dlg, 0);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  if ((wp == kFirstBox || wp == kSecondBox) && HIWORD(lp) == CBN_SELCHANGE) {
    // Run in both directions because either box may have changed; the call for a box without 16
    // only restores what's missing from the other.
    adjust_other_box(dlg, kFirstBox, kSecondBox);
    adjust_other_box(dlg, kSecondBox, kFirstBox);
    return TRUE;
  }
  if (wp == IDCANCEL) {
    EndDialog(dlg, 0);
    return TRUE;
  }
  if (wp != IDOK) return FALSE;
  register_pad_class();
  int first = size_value(dlg, kFirstBox), second = size_value(dlg, kSecondBox);
  if (!valid_size(first)) {
    MessageBox(e.hwnd, text1(590), nullptr, MB_OK);
    // The dialog stays open after the message, so the user can correct the size.
    return TRUE;
  }
  if (!valid_size(second)) {
    MessageBox(e.hwnd, text1(600), nullptr, MB_OK);
    return TRUE;
  }
  uint16_t id = pad_layout_id(first, second);
  EndDialog(dlg, 1);
  set_untitled();
  // load_pad_layout has already reset the editor when it fails, so nothing needs undoing here.
  if (!load_pad_layout(id)) return TRUE;
  if (!create_pad_window(0)) return TRUE;
  // The pad stays hidden while it's sized and placed, so it appears once, in its final position.
  ShowWindow(e.pad[0], SW_HIDE);
  // The order matters: set_pad_size does nothing until the pad's map is loaded and its window
  // exists, and place_pad_windows starts from the size set here.
  set_pad_size(6);
  place_pad_windows();
  InvalidateRect(e.hwnd, nullptr, TRUE);
  ShowWindow(e.pad[0], SW_SHOW);
  update_caption();
  show_controls();
  return TRUE;
}

}  // namespace

bool is_pad_window(HWND hwnd, int* which) {
  Editor& e = *t_ed;
  for (int m = 0; m < 2; ++m)
    if (hwnd && e.pad[m] == hwnd) {
      *which = m;
      return true;
    }
  return false;
}

void destroy_pad_window(int which) {
  Editor& e = *t_ed;
  if (!e.pad[which]) return;
  HWND gone = e.pad[which];
  // The handle is cleared before DestroyWindow, so messages sent during the destruction no longer
  // count as the pad's.
  e.pad[which] = 0;
  DestroyWindow(gone);
}

bool show_pad_window(int which) {
  Editor& e = *t_ed;
  if (!create_pad_window(which)) return false;
  KMAP* map = map_of(which);
  PadRect size = pad_window_size(6, map->width_units, map->height_units, frame_metrics());
  RECT r;
  GetWindowRect(e.pad[which], &r);
  // Sets the size where the window stands; place_pad_windows then moves it. The state buttons are
  // hidden before the pad is shown.
  resize_pad(which, r.left, r.top, size.width, size.height);
  place_pad_windows();
  for (HWND b : e.state_button[which]) ShowWindow(b, SW_HIDE);
  ShowWindow(e.pad[which], SW_SHOW);
  return true;
}

void set_pad_size(int n) {
  Editor& e = *t_ed;
  if (!e.edited->quick_pad || !e.pad[0]) return;
  PadRect size = pad_window_size(n, e.edited->width_units, e.edited->height_units, frame_metrics());
  RECT r;
  GetWindowRect(e.pad[0], &r);
  // Keeps the top left corner and changes only width and height.
  resize_pad(0, r.left, r.top, size.width, size.height);
}

void place_pad_windows() {
  Editor& e = *t_ed;
  if (!e.edited->quick_pad || !e.pad[0]) return;
  RECT main, pad;
  GetWindowRect(e.hwnd, &main);
  GetWindowRect(e.pad[0], &pad);
  // Turns edges into a size: left 100 and right 340 give a width of 240.
  PadRect p{pad.left, pad.top, pad.right - pad.left, pad.bottom - pad.top};
  PadRect at = place_edited_pad(p, main.left, main.top, main.right, frame_metrics());
  resize_pad(0, at.x, at.y, at.width, at.height);
  if (e.pad[1]) {
    // The reference pad's size comes from its map's units, not from its current window, so each
    // placing sets its size anew.
    PadRect ref = place_reference_pad(e.reference->width_units, e.reference->height_units, main.left,
                                      main.top, main.right, e.height / 2, frame_metrics());
    resize_pad(1, ref.x, ref.y, ref.width, ref.height);
  }
}

void choose_pad_layout() {
  Editor& e = *t_ed;
  // Unsaved changes are settled first, because loading a pad layout overwrites the edited map.
  if (!ask_unsaved(160)) return;
  set_untitled();
  DialogBox(e.laykor, "qpad", e.hwnd, qpad_dialog_proc);
}

}  // namespace layko
