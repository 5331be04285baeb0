// The LAYKO main window's furniture: the child controls of both halves and their layout, the
// state buttons, sizing and moving (which place the dialogs and pad windows), the menu's set-up
// and greying, and the printer commands: the key listing and the picture of the window.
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
  // In 16-bit Windows LoadLibrary reports failure with a value below 32, not with null.
  if (lib < 32) return;
  // The dialog works on a copy, which is stored back when the call returns 1. After any other
  // result the remembered printer stays as it was.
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

// The printer's display context: the remembered printer, else the one of WIN.INI, else the one
// the printer dialog gives; 0 when there is none.
HDC create_printer_dc() {
  // The printer found is kept in e.printer, so a later call goes straight to CreateDC. The caller
  // owns the context and has to release it with DeleteDC.
  Editor& e = *t_ed;
  if (!e.printer.device[0]) {
    char value[81] = "";
    GetProfileString("Windows", "Device", "", value, sizeof value);
    if (value[0]) parse_device_value(value, &e.printer);
    else select_printer(GetActiveWindow());
    if (!e.printer.device[0]) return 0;
  }
  return CreateDC(e.printer.driver, e.printer.device, e.printer.port, nullptr);
}

namespace {

BOOL listing_abort_proc(HDC, int) { return TRUE; }

}  // namespace

// The edited map's key assignments, one line per key, with the header on the first page.
int print_key_listing() {
  // Returns 0 when no printer context could be made and 1 in the other cases, a failed STARTDOC
  // included, so 1 does not prove that a listing was printed.
  Editor& e = *t_ed;
  HDC dc = create_printer_dc();
  if (!dc) {
    MessageBox(e.hwnd, text1(370), nullptr, MB_OK | MB_ICONSTOP);
    return 0;
  }
  Escape(dc, SETABORTPROC, 0, reinterpret_cast<LPCSTR>(listing_abort_proc), nullptr);
  if (Escape(dc, STARTDOC, 15, text1(380), nullptr) <= 0) {
    MessageBox(e.hwnd, text1(370), nullptr, MB_OK | MB_ICONSTOP);
    DeleteDC(dc);
    return 1;
  }
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  int height = tm.tmHeight + tm.tmExternalLeading;
  if (height <= 0) height = 1;
  int lines = GetDeviceCaps(dc, VERTRES) / height;
  auto put = [&](int line, const char* s) { TextOut(dc, 0, line * height, s, int(std::strlen(s))); };
  char buf[400];
  put(2, text1(390));
  std::snprintf(buf, sizeof buf, text1(400), e.file_name);
  put(4, buf);
  put(5, text1(410));
  put(6, text1(420));
  int line = 7;
  bool failed = false;
  for (const std::string& l : key_listing_lines(e.edited.get(), &e.macros, &e.scripts)) {
    put(line, l.c_str());
    if (++line + 3 > lines) {
      if (Escape(dc, NEWFRAME, 0, nullptr, nullptr) < 0) {
        failed = true;
        break;
      }
      line = 2;
    }
  }
  if (!failed && Escape(dc, NEWFRAME, 0, nullptr, nullptr) >= 0) Escape(dc, ENDDOC, 0, nullptr, nullptr);
  DeleteDC(dc);
  return 1;
}

// ---- print screen ----

namespace {

// Serves as the job's abort procedure and is also called directly around each band in
// print_screen. Pumping the messages here is what lets the Cancel button work while the print
// runs; the result turns FALSE once print_cancelled is set, which tells GDI to stop the job.
BOOL print_screen_abort_proc(HDC, int) {
  Editor& e = *t_ed;
  MSG msg;
  while (!e.print_cancelled && PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    // The program is asked to end: the print stops, and the quit waits for the message loop.
    if (msg.message == WM_QUIT) {
      e.print_cancelled = true;
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!e.print_dialog || !IsDialogMessage(e.print_dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  return !e.print_cancelled;
}

BOOL print_screen_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  Editor& e = *t_ed;
  switch (msg) {
    case WM_INITDIALOG:
      EnableMenuItem(GetSystemMenu(dlg, FALSE), SC_CLOSE, MF_GRAYED);
      return TRUE;
    case WM_COMMAND:
      if (wp != IDCANCEL) return FALSE;
      e.print_cancelled = true;
      // The parent is enabled before the dialog is destroyed, since Windows does not hand the
      // activation to a disabled window and would pick another one.
      EnableWindow(GetParent(dlg), TRUE);
      DestroyWindow(dlg);
      return TRUE;
    case WM_DESTROY:
      // With the handle cleared here, the abort procedure stops passing messages to the dead
      // dialog and print_screen does not destroy it a second time.
      e.print_dialog = 0;
      return TRUE;
  }
  return FALSE;
}

// The band's part of the bitmap: the band divided by the scale, rounded outwards, and clipped.
RECT band_source(const RECT& band, int scale, int w, int h) {
  // With scale 3, a band from 100 to 200 takes the bitmap columns 33 to 67: 100 / 3 is 33 and 199
  // / 3 + 1 is 67. Drawn at three times their size they cover 99 to 201, so no strip is missing at
  // the band's edges.
  int left = band.left / scale, top = band.top / scale;
  int right = (band.right - 1) / scale + 1, bottom = (band.bottom - 1) / scale + 1;
  auto clip = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  left = clip(left, w);
  right = clip(right, w);
  top = clip(top, h);
  bottom = clip(bottom, h);
  if (right < left) right = left;
  if (bottom < top) bottom = top;
  return RECT{SHORT(left), SHORT(top), SHORT(right), SHORT(bottom)};
}

}  // namespace

// A picture of the main window's client area, in black and white, scaled by a whole number to
// fit the page and printed band by band; the progress dialog can cancel it.
void print_screen(HWND hwnd) {
  Editor& e = *t_ed;
  HDC printer = create_printer_dc();
  if (!printer || !(GetDeviceCaps(printer, RASTERCAPS) & RC_BITBLT)) {
    MessageBox(hwnd, text1(370), nullptr, MB_OK | MB_ICONHAND);
    if (printer) DeleteDC(printer);
    return;
  }
  int page_w = GetDeviceCaps(printer, HORZRES), page_h = GetDeviceCaps(printer, VERTRES);
  RECT client;
  GetClientRect(hwnd, &client);
  int w = client.right, h = client.bottom;
  HDC wdc = GetDC(hwnd);
  int scale = print_screen_scale(page_w, page_h, w, h);
  if (scale == 0) {
    MessageBox(hwnd, text1(480), text2(490), MB_OK);
    ReleaseDC(hwnd, wdc);
    DeleteDC(printer);
    return;
  }
  HBITMAP bitmap = CreateBitmap(w, h, 1, 1, nullptr);
  HDC mem = bitmap ? CreateCompatibleDC(wdc) : 0;
  if (!mem) {
    if (bitmap) DeleteObject(bitmap);
    ReleaseDC(hwnd, wdc);
    DeleteDC(printer);
    return;
  }
  HGDIOBJ old_bitmap = SelectObject(mem, bitmap);
  // The window's button-face background becomes white in the monochrome copy.
  COLORREF old_bk = SetBkColor(wdc, GetSysColor(COLOR_BTNFACE));
  // The picture is taken before the progress dialog is created, so the dialog cannot appear in it,
  // and the window's context is not held during the print.
  BOOL copied = BitBlt(mem, 0, 0, w, h, wdc, 0, 0, SRCCOPY);
  SetBkColor(wdc, old_bk);
  ReleaseDC(hwnd, wdc);
  if (!copied) {
    SelectObject(mem, old_bitmap);
    DeleteDC(mem);
    DeleteObject(bitmap);
    DeleteDC(printer);
    return;
  }
  EnableWindow(hwnd, FALSE);
  e.print_cancelled = false;
  e.print_dialog = CreateDialog(e.laykor, "PrintScreen", hwnd, print_screen_dialog_proc);
  Escape(printer, SETABORTPROC, 0, reinterpret_cast<LPCSTR>(print_screen_abort_proc), nullptr);
  RECT band{0, 0, 0, 0};
  int r = Escape(printer, STARTDOC, 15, text1(380), nullptr);
  if (r > 0) r = Escape(printer, NEXTBAND, 0, nullptr, &band);
  if (r > 0) {
    // A first band for text only carries nothing of a picture: it is skipped.
    WORD query = BANDINFO;
    RECT whole{0, 0, SHORT(page_w), SHORT(page_h)};
    // A driver that supports BANDINFO says whether the band carries graphics. Without that
    // support, a first band that spans the whole page is taken for the text band.
    if (Escape(printer, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(&query), nullptr) > 0) {
      BANDINFOSTRUCT in{TRUE, FALSE, whole}, out{};
      r = Escape(printer, BANDINFO, sizeof in, reinterpret_cast<LPCSTR>(&in), &out);
      if (r > 0 && !out.fGraphicsFlag) r = Escape(printer, NEXTBAND, 0, nullptr, &band);
    } else if (band.left == 0 && band.top == 0 && band.right == page_w && band.bottom == page_h) {
      r = Escape(printer, NEXTBAND, 0, nullptr, &band);
    }
  }
  while (r > 0) {
    // An empty band is the driver's sign that the page is complete, so the job ends with ENDDOC,
    // or with ABORTDOC after a cancel. Either way r is still positive after the break, which keeps
    // the ABORTDOC below the loop from being sent a second time.
    if (band.right <= band.left || band.bottom <= band.top || e.print_cancelled) {
      Escape(printer, e.print_cancelled ? ABORTDOC : ENDDOC, 0, nullptr, nullptr);
      break;
    }
    print_screen_abort_proc(printer, 0);
    RECT src = band_source(band, scale, w, h);
    if (src.right > src.left && src.bottom > src.top)
      StretchBlt(printer, scale * src.left, scale * src.top, scale * (src.right - src.left),
                 scale * (src.bottom - src.top), mem, src.left, src.top, src.right - src.left,
                 src.bottom - src.top, SRCCOPY);
    print_screen_abort_proc(printer, 0);
    r = Escape(printer, NEXTBAND, 0, nullptr, &band);
  }
  if (r <= 0 && e.print_cancelled) Escape(printer, ABORTDOC, 0, nullptr, nullptr);
  if (e.print_dialog) {
    EnableWindow(hwnd, TRUE);
    DestroyWindow(e.print_dialog);
  }
  EnableWindow(hwnd, TRUE);
  DeleteDC(printer);
  // GDI does not delete a bitmap while it is selected into a context, so the old one goes back
  // first.
  SelectObject(mem, old_bitmap);
  DeleteDC(mem);
  DeleteObject(bitmap);
}

namespace {

void print_screen_timer(HWND hwnd, UINT, UINT id, DWORD) {
  Editor& e = *t_ed;
  MessageBeep(0);
  // The timer is killed before the print because print_screen pumps messages, and another WM_TIMER
  // would start it again. print_timer is cleared only afterwards, so schedule_print_screen refuses
  // a new request while a print is running.
  KillTimer(hwnd, id);
  print_screen(e.hwnd);
  e.print_timer = 0;
}

}  // namespace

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
  // The controls are created without WS_VISIBLE: layout_controls gives them their places and
  // show_map_controls makes them appear. Several share one control id, which is why
  // on_state_button tells the buttons apart by window handle.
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
  // For a client area of 640 by 400, M is 200 and the lower group box starts at y 205. The status
  // field is 213 wide at x (640 - 213 - 130) / 2 = 148 and ends at 361, clear of the button
  // columns at 500 and 570.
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
  // on_move places the dialogs over the lower half, so the reference map's controls are not
  // brought up while a dialog is open.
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
    // The map holds the state. It is flipped first and the check mark is then set from it,
    // whatever the auto check box did by itself. Button 3 follows alt_toggle, the others
    // toggle[b].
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
  // Returning before the size is stored keeps the minimised size out of the layout, and a window
  // restored to its old size keeps its key geometry valid.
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
  // on_move reads e.height to place the dialogs, so the new size has to be stored before this
  // message is sent.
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
    // The caption, menu and border heights lead from the window's top edge to its client area; the
    // dialog then starts 10 pixels below the middle of that area.
    int y = main.top + m.cy_caption + m.cy_menu + m.cy_border + e.height / 2 + 10;
    MoveWindow(d, x, y, w, h, TRUE);
  }
}

void on_init_menu() {
  Editor& e = *t_ed;
  if (!e.menu) return;
  static const UINT kMapItems[] = {321, 320, 34, 12, 13, 1017, 10174, 10175};
  for (UINT id : kMapItems) EnableMenuItem(e.menu, id, e.map_loaded ? MF_ENABLED : MF_GRAYED);
  // alt_toggle is read before the loaded flags, so both map objects must exist even when nothing
  // is loaded. An edited quick pad makes this result false; when the reference is a pad too,
  // copy_all_enabled decides instead.
  bool copy = e.edited->alt_toggle == e.reference->alt_toggle && e.reference_loaded &&
              e.map_loaded && !e.edited->quick_pad;
  if (e.reference_loaded && e.edited->quick_pad && e.reference->quick_pad) {
    EDITOR ed = editor_view();
    copy = copy_all_enabled(&ed, e.map_loaded, e.reference_loaded);
  }
  EnableMenuItem(e.menu, 38, copy ? MF_ENABLED : MF_GRAYED);
}

// Call this once for a menu: in MODE_KEYBOARDS a second call would delete one more item from the
// submenu, and outside MODE_PADS it would append the optional layouts again.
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
