// The LAYKO main window's furniture: the child controls of both halves and their layout, the
// state buttons, sizing and moving (which place the dialogs and pad windows), the menu's set-up
// and greying, and the printer commands, which find a printer but have nothing to print on.
#include <cstdio>
#include <cstring>

#include "ctl3d/ctl3d.h"
#include "keyboard/editor/editor.h"
#include "keyboard/editor/mapio.h"
#include "zurutils/zurutils.h"

namespace layko {

// ---- the printer ----

void select_printer(HWND owner) {
  Editor& e = *t_ed;
  HINSTANCE lib = LoadLibrary("ZURUtils.DLL");
  if (lib < 32) return;
  PrinterName p = e.printer;
  if (!p.device[0]) {
    char value[81] = "";
    GetProfileString("Windows", "Device", "", value, sizeof value);
    parse_device_value(value, &p);
  }
  typedef int (*SelectProc)(HWND, LPSTR, LPSTR, LPSTR, LPCSTR, WORD, DWORD);
  if (auto proc = reinterpret_cast<SelectProc>(GetProcAddress(lib, "SELECTPRINTER"))) {
    if (proc(owner, p.device, p.port, p.driver, "LAYKO.HLP", 0, 1200) == 1) e.printer = p;
  }
  FreeLibrary(lib);
}

// Whether a printer is known: the remembered one, else the one of WIN.INI, else the one the
// printer dialog gives. This desktop has no printer device contexts, so a known printer still
// cannot print.
bool find_printer() {
  Editor& e = *t_ed;
  if (!e.printer.device[0]) {
    char value[81] = "";
    GetProfileString("Windows", "Device", "", value, sizeof value);
    if (value[0]) parse_device_value(value, &e.printer);
    else select_printer(GetActiveWindow());
  }
  return e.printer.device[0] != 0;
}

void print_key_listing() {
  find_printer();
  MessageBox(t_ed->hwnd, text1(370), nullptr, MB_OK | MB_ICONSTOP);
}

void print_screen_timer(HWND hwnd, UINT, UINT id, DWORD) {
  Editor& e = *t_ed;
  MessageBeep(0);
  KillTimer(hwnd, id);
  e.print_timer = 0;
  find_printer();
  MessageBox(e.hwnd, text1(370), nullptr, MB_OK | MB_ICONSTOP);
}

void schedule_print_screen() {
  Editor& e = *t_ed;
  if (e.print_timer) {
    MessageBox(e.hwnd, text1(500), text2(490), MB_OK);
    return;
  }
  e.print_timer = SetTimer(e.hwnd, 1, 200, print_screen_timer);
  if (!e.print_timer) MessageBox(e.hwnd, text1(510), text2(490), MB_OK);
}

// ---- the main window's controls ----

void create_controls() {
  Editor& e = *t_ed;
  static const UINT kButtonTexts[4] = {630, 640, 650, 655};
  // The status fields and the buttons first: siblings made earlier lie above the group boxes
  // that frame them, and the status field clips the siblings above it.
  for (int m = 0; m < 2; ++m) {
    e.status[m] = CreateWindow("EDIT", "", WS_CHILD | WS_CLIPSIBLINGS | WS_BORDER | ES_READONLY,
                               0, 0, 0, 20, e.hwnd, (HMENU)1, e.hinst, nullptr);
    for (int b = 0; b < 4; ++b)
      e.state_button[m][b] =
          CreateWindow("BUTTON", text1(kButtonTexts[b]), WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 55, 16,
                       e.hwnd, (HMENU)(uintptr_t)(m == 0 ? 1 : 2), e.hinst, nullptr);
  }
  for (int m = 0; m < 2; ++m)
    e.group[m] = CreateWindow("BUTTON", "", WS_CHILD | BS_GROUPBOX, 0, 0, 0, 0, e.hwnd,
                              (HMENU)2, e.hinst, nullptr);
  // Each control has the 3-D look and the controls' font.
  for (int m = 0; m < 2; ++m) {
    HWND all[6] = {e.group[m], e.state_button[m][0], e.state_button[m][1], e.state_button[m][2],
                   e.state_button[m][3], e.status[m]};
    for (HWND c : all) {
      Ctl3dSubclassCtl(c);
      if (e.control_font) SendMessage(c, WM_SETFONT, static_cast<WPARAM>(e.control_font), 0);
    }
  }
}

void layout_controls() {
  Editor& e = *t_ed;
  int W = e.width, H = e.height, M = H / 2;
  for (int m = 0; m < 2; ++m) {
    int top = m ? M : 0;
    MoveWindow(e.group[m], 10, top + 5, W - 20, M - 10, TRUE);
    MoveWindow(e.state_button[m][0], W - 140, top + 16, 55, 16, TRUE);
    MoveWindow(e.state_button[m][1], W - 140, top + 32, 55, 16, TRUE);
    MoveWindow(e.state_button[m][2], W - 70, top + 16, 55, 16, TRUE);
    MoveWindow(e.state_button[m][3], W - 70, top + 32, 55, 16, TRUE);
    MoveWindow(e.status[m], (W - W / 3 - 130) / 2, top + 20, W / 3, 20, TRUE);
  }
}

void show_map_controls(int m, bool buttons) {
  Editor& e = *t_ed;
  ShowWindow(e.group[m], SW_SHOW);
  ShowWindow(e.status[m], SW_SHOW);
  for (HWND b : e.state_button[m]) ShowWindow(b, buttons ? SW_SHOW : SW_HIDE);
}

void uncheck_state_buttons(int m) {
  for (HWND b : t_ed->state_button[m]) SendMessage(b, BM_SETCHECK, 0, 0);
}

// The controls follow the maps: what a paint would show, shown when the map changes.
void show_controls() {
  Editor& e = *t_ed;
  if (e.map_loaded) {
    SetWindowText(e.group[0], e.edited->header.description);
    show_map_controls(0, !e.pad[0]);
  }
  if (e.reference_loaded && !any_dialog_open()) {
    char title[400];
    std::snprintf(title, sizeof title, text1(220), e.reference->header.description);
    SetWindowText(e.group[1], title);
    show_map_controls(1, !e.pad[1]);
  }
}

void hide_map_controls(int m) {
  Editor& e = *t_ed;
  SetWindowText(e.status[m], "                    ");
  ShowWindow(e.group[m], SW_HIDE);
  ShowWindow(e.status[m], SW_HIDE);
  for (HWND b : e.state_button[m]) ShowWindow(b, SW_HIDE);
}

void on_state_button(int m, HWND button) {
  Editor& e = *t_ed;
  KMAP* map = m == 0 ? e.edited.get() : e.reference.get();
  for (int b = 0; b < 4; ++b) {
    if (e.state_button[m][b] != button) continue;
    flip_state_button(map, b);
    SendMessage(button, BM_SETCHECK, b == 3 ? map->alt_toggle : map->toggle[b], 0);
    if (m == 0) {
      if (b == 3) e.rebuild_pending = true;
      reset_selection(false);
    }
    e.repaint_half[1 - m] = false;
    InvalidateRect(e.hwnd, nullptr, FALSE);
    UpdateWindow(e.hwnd);
    return;
  }
}

void on_size(WPARAM type, int w, int h) {
  Editor& e = *t_ed;
  if (type == 1) {  // minimised
    update_caption();
    return;
  }
  update_caption();
  if ((w != e.width || h != e.height) && e.map_loaded) {
    e.edited->geometry_valid = 0;
    if (e.reference_loaded) e.reference->geometry_valid = 0;
  }
  e.width = w;
  e.height = h;
  layout_controls();
  SendMessage(e.hwnd, WM_MOVE, 0, 0);
}

void on_move() {
  Editor& e = *t_ed;
  if (e.edited->quick_pad) place_pad_windows();
  RECT main;
  GetWindowRect(e.hwnd, &main);
  for (HWND d : {e.function_dlg, e.keycode_dlg, e.macro_dlg, e.script_dlg}) {
    if (!d || (d == e.function_dlg && e.cl.mode == MODE_LOCATE)) continue;
    RECT r;
    GetWindowRect(d, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    int x = main.left + ((main.right - main.left) - w) / 2;
    PadMetrics m = frame_metrics();
    int y = main.top + m.cy_caption + m.cy_menu + m.cy_border + e.height / 2 + 10;
    MoveWindow(d, x, y, w, h, TRUE);
  }
}

void on_init_menu() {
  Editor& e = *t_ed;
  if (!e.menu) return;
  static const UINT kMapItems[] = {321, 320, 34, 12, 13, 1017, 10174, 10175};
  for (UINT id : kMapItems) EnableMenuItem(e.menu, id, e.map_loaded ? MF_ENABLED : MF_GRAYED);
  bool copy = e.edited->alt_toggle == e.reference->alt_toggle && e.reference_loaded &&
              e.map_loaded && !e.edited->quick_pad;
  if (e.reference_loaded && e.edited->quick_pad && e.reference->quick_pad) {
    EDITOR ed = editor_view();
    copy = copy_all_enabled(&ed, e.map_loaded, e.reference_loaded);
  }
  EnableMenuItem(e.menu, 38, copy ? MF_ENABLED : MF_GRAYED);
}

void setup_layout_menu() {
  Editor& e = *t_ed;
  if (!e.menu) return;
  HMENU file = GetSubMenu(e.menu, 0);
  if (e.cl.mode == MODE_PADS) {
    ModifyMenu(e.menu, 51, MF_BYCOMMAND | MF_STRING, 51, text1(387));
    if (file) ModifyMenu(file, 0, MF_BYPOSITION | MF_STRING, 20, text1(387));
    return;
  }
  ModifyMenu(e.menu, 51, MF_BYCOMMAND | MF_STRING, 51, text1(386));
  HMENU new_menu = file ? GetSubMenu(file, 0) : 0;
  if (e.cl.mode == MODE_KEYBOARDS && new_menu) DeleteMenu(new_menu, 0, MF_BYPOSITION);
  struct Optional {
    const char* name;
    UINT id;
    const char* text;
  };
  static const Optional kOptional[] = {{"BR104KEY", 230, "Brazilian 104 Key"},
                                       {"NCKEY", 231, "Nixdorf Tastatur TA34"}};
  for (const Optional& o : kOptional) {
    char path[260];
    if (!new_menu || !get_file_path(o.name, ".PKL", path, sizeof path, 0)) continue;
    HFILE f = _lopen(path, OF_READ);
    if (f == HFILE_ERROR) continue;
    _lclose(f);
    AppendMenu(new_menu, MF_STRING, o.id, o.text);
  }
}

}  // namespace layko
