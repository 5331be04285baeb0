// RECASTX: asks for a text configuration file, converts it into the configuration store and ends.
// A hidden window owns the message boxes; the dialogs run from start-up, there is no message loop.
#include "cfgconv/recastx.h"

#include <cstdio>
#include <cstring>

#include "cfgconv/convert.h"
#include "sitecfg/sitecfg.h"
#include "win16/desktop.h"
#include "gdi/gdi.h"
#include "win16/windows.h"
#include "zurutils/zurutils.h"

namespace {

// An accepted path has at most 142 characters, so a buffer of kPathMax + 1 bytes holds it with its
// NUL and one byte to spare, enough for an added backslash.
constexpr int kPathMax = 143;      // paths of 143 characters or more are refused
// Files are read in pieces of at most this size: 70000 bytes come as 32767, 32767 and 4466.
constexpr UINT kReadPiece = 32767;
constexpr int kTextRing = 5;
constexpr int kTextSize = 100;

// One run's state. The converter runs once per desktop task; nothing else shares it.
struct CONVERTER {
  HINSTANCE instance;
  HINSTANCE resources;
  HWND window;
  // The eight bytes beyond kPathMax take the ".HLP" that make_help_file appends.
  char help_file[kPathMax + 8];
  // The store path the next conversion writes to: first set by find_config_path, then replaced by
  // choose_target when there is a current configuration or the user picks another file.
  char target[kPathMax + 16];
  BOOL restart;
  char ring[kTextRing][kTextSize];
  int ring_next;
};
thread_local CONVERTER conv;

// Texts come into a ring of five buffers, so up to five can be in use at once.
const char* load_converter_text(void*, int id) {
  // The slot is taken before the load, so even a failed load moves the ring on. After slot 4 comes
  // slot 0, and a returned pointer keeps its text until the fifth call after it.
  char* buf = conv.ring[conv.ring_next];
  conv.ring_next = (conv.ring_next + 1) % kTextRing;
  // A failed load gives an empty string instead of the text an earlier call left in the slot.
  if (LoadString(conv.resources, UINT(id), buf, kTextSize) <= 0) buf[0] = 0;
  return buf;
}

void show_box(void*, const char* text) {
  // Loading the caption uses one ring slot itself, so a text that came from the ring must not be
  // older than four calls here.
  MessageBox(conv.window, text, load_converter_text(nullptr, TXT_CAPTION), MB_OK);
}

// The context pointer is null because both callbacks find their state in conv.
const CONVENV kEnv = {nullptr, load_converter_text, show_box};

// A text about a file, and on its own line the file it was about.
void show_text_about(int id, const char* path) {
  // Room for 99 characters of text, the line feed, a path of 142 characters and the NUL.
  char text[kTextSize + kPathMax + 2];
  std::snprintf(text, sizeof text, "%s\n%s", load_converter_text(nullptr, id), path);
  show_box(nullptr, text);
}

// Substitutes one text for the "%s" of a resource text; nothing else is interpreted.
void format_one(const char* fmt, const char* arg, char* out, size_t size) {
  // The size must be at least 1. Both copy loops stop at n + 1 < size, so the closing NUL has its
  // place and a result that is too long is cut.
  size_t n = 0;
  bool used = false;
  for (; *fmt && n + 1 < size; ++fmt) {
    if (!used && fmt[0] == '%' && fmt[1] == 's') {
      for (const char* s = arg; *s && n + 1 < size; ++s) out[n++] = *s;
      used = true;
      // This steps onto the 's' and the loop's own increment steps past it. With "Convert into
      // %s?" and "A.CFG" the result is "Convert into A.CFG?"; a second "%s" would be copied as it
      // stands.
      ++fmt;
    } else {
      out[n++] = *fmt;
    }
  }
  out[n] = 0;
}

void copy_bounded(char* out, size_t size, const char* in) {
  // Copies at most size - 1 characters and ends them with a NUL. The size must be at least 1,
  // because size - 1 would wrap at zero.
  size_t n = strnlen(in, size - 1);
  std::memcpy(out, in, n);
  out[n] = 0;
}

// Reads the whole file into movable global memory; 0 with the message shown when it cannot.
HGLOBAL read_file(const char* path, DWORD* size) {
  HFILE f = _lopen(path, READ | OF_SHARE_DENY_NONE);
  // The position at the end of the file is its size. A failed open gives -1 as well, so both
  // failures share the branch and the message below.
  LONG end = f == HFILE_ERROR ? -1 : _llseek(f, 0, 2);
  if (end < 0 || _llseek(f, 0, 0) != 0) {
    if (f != HFILE_ERROR) _lclose(f);
    show_text_about(TXT_NO_SIZE, path);
    return 0;
  }
  // One byte more than the file, so that an empty file still asks for a block that can be locked.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(end) + 1);
  char* text = mem ? static_cast<char*>(GlobalLock(mem)) : nullptr;
  if (!text) {
    if (mem) GlobalFree(mem);
    _lclose(f);
    show_text_about(TXT_NO_MEMORY, path);
    return 0;
  }
  DWORD done = 0;
  while (done < DWORD(end)) {
    UINT piece = DWORD(end) - done < kReadPiece ? UINT(DWORD(end) - done) : kReadPiece;
    // A short read counts as an error, since the size was taken just before. The error value of
    // _lread differs from any piece too, as a piece is at most 32767.
    UINT got = _lread(f, text + done, piece);
    if (got != piece) {
      _lclose(f);
      GlobalUnlock(mem);
      GlobalFree(mem);
      show_text_about(TXT_READ_ERROR, path);
      return 0;
    }
    done += got;
  }
  _lclose(f);
  // The caller gets the block unlocked and owns it: it must lock it to read the text and free it
  // afterwards.
  GlobalUnlock(mem);
  *size = DWORD(end);
  return mem;
}

// What file_loop does after choose_target: convert into conv.target, go back to the open dialog,
// or end the run without a conversion.
enum Next { CONVERT, ASK_AGAIN, STOP };

// With a current configuration, the user chooses between it and another file.
Next choose_target() {
  char current[kPathMax + 1];
  // Without a current configuration nothing is asked, and conv.target keeps the path it already
  // had.
  if (!GETCURRENTCONFIGFILESPEC(current, kPathMax)) return CONVERT;
  copy_bounded(conv.target, sizeof conv.target, current);
  char question[kTextSize + kPathMax + 1];
  format_one(load_converter_text(nullptr, TXT_QUESTION), conv.target, question, sizeof question);
  int answer = MessageBox(conv.window, question, load_converter_text(nullptr, TXT_CAPTION),
                          MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES) return CONVERT;
  // Cancel leads back to the open dialog; it does not end the program.
  if (answer != IDNO) return ASK_AGAIN;
  OFSTRUCT of = {};
  char work[kPathMax + 1] = "", work2[kPathMax + 1] = "";
  if (FILESAVEASDIALOGBOX(conv.window, load_converter_text(nullptr, TXT_SAVEAS_1),
                          load_converter_text(nullptr, TXT_SAVEAS_2), ".CFG", conv.target, work, &of, work2,
                          conv.help_file, 0, 1) != 1)
    return ASK_AGAIN;
  // The length is checked before the copy, which would otherwise cut the path and name a different
  // file. A path that is too long ends the run.
  if (strnlen(of.szPathName, sizeof of.szPathName) >= size_t(kPathMax)) return STOP;
  copy_bounded(conv.target, sizeof conv.target, of.szPathName);
  return CONVERT;
}

// Repeats until a conversion succeeds or the user stops; 1 after a success.
int file_loop() {
  for (;;) {
    OFSTRUCT of = {};
    char work[kPathMax + 1] = "";
    if (FILEOPENDIALOGBOX(conv.window, load_converter_text(nullptr, TXT_CAPTION),
                          load_converter_text(nullptr, TXT_OPEN_FILTER), ".CFG", "*.CFG", 1, work, &of,
                          conv.help_file, 0, 1) != 1)
      return 0;
    if (strnlen(of.szPathName, sizeof of.szPathName) >= size_t(kPathMax)) return 0;
    DWORD size = 0;
    HGLOBAL mem = read_file(of.szPathName, &size);
    // read_file has already shown its message, so the loop ends here without another.
    if (!mem) return 0;
    Next next = choose_target();
    // Stays 0 when the user did not choose a target, which sends the loop back to the open dialog
    // just like a failed conversion.
    int converted = 0;
    if (next == CONVERT) {
      const char* text = static_cast<const char*>(GlobalLock(mem));
      // The size goes along because the block holds the bare file bytes with no closing NUL.
      converted = convert_text_config(text, size, conv.target, &kEnv);
      GlobalUnlock(mem);
    }
    // The block is freed before the result is looked at, so stopping, repeating and succeeding all
    // release it.
    GlobalFree(mem);
    if (next == STOP) return 0;
    if (converted) return 1;
  }
}

void make_help_file(HINSTANCE instance) {
  char path[kPathMax + 1];
  int n = GetModuleFileName(instance, path, sizeof path);
  // A failed call or a name that fills the buffer leaves an empty path instead of a cut one.
  path[n > 0 && n < int(sizeof path) ? n : 0] = 0;
  // The extension is cut at the first '.' of the file name, not of a directory on the way.
  char* name = std::strrchr(path, '\\');
  // For "C:\APPS.V2\RECASTX.EXE" the search starts at "\RECASTX.EXE", so the result is
  // "C:\APPS.V2\RECASTX.HLP" and the dot in the directory stays.
  char* dot = std::strchr(name ? name : path, '.');
  if (dot) *dot = 0;
  // The size is reduced by four so that ".HLP" still fits behind the longest copy.
  copy_bounded(conv.help_file, sizeof conv.help_file - 4, path);
  std::strcat(conv.help_file, ".HLP");
}

// Looks for a '1' that begins a word: "A 1" asks for the restart dialog, "A1" does not. A null
// command line gives FALSE.
BOOL restart_asked(LPCSTR command_line) {
  for (const char* p = command_line; p && *p; ++p)
    if (*p == '1' && (p == command_line || p[-1] == ' ' || p[-1] == '\t')) return TRUE;
  return FALSE;
}

}  // namespace

void find_config_path(LPCSTR command_line, LPSTR out, int size) {
  char dir[kPathMax + 1] = "";
  if (command_line && *command_line) {
    // One byte is held back for the backslash added next.
    copy_bounded(dir, sizeof dir - 1, command_line);
    std::strcat(dir, "\\");
  } else {
    char app[64] = "";
    GETYKDAPPNAME(app);
    // DEFAULTPATH is read only when PRIVATEPATH is missing or empty.
    if (GetProfileString(app, "PRIVATEPATH", "", dir, sizeof dir - 1) <= 0)
      GetProfileString(app, "DEFAULTPATH", "", dir, sizeof dir - 1);
    // Raises the letters a to z only. This applies to the profile's directory; one from the
    // command line stays as typed.
    for (char* p = dir; *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
    size_t n = std::strlen(dir);
    // An empty directory gets no backslash, so with neither entry set the result is plain
    // "COM.CFG" and not a file in the root.
    if (n && dir[n - 1] != '\\') std::strcat(dir, "\\");
  }
  char path[kPathMax + 16];
  // The eight bytes held back are "COM.CFG" and its NUL.
  copy_bounded(path, sizeof path - 8, dir);
  std::strcat(path, "COM.CFG");
  copy_bounded(out, size_t(size), path);
}

LRESULT converter_wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// The picture control is repainted first, then the bitmap goes over it at its top-left corner.
static void draw_exit_picture(HWND picture) {
  if (!picture) return;
  InvalidateRect(picture, nullptr, TRUE);
  // Forces the control to paint at once. Left to a later paint message, its background would wipe
  // out the bitmap drawn below.
  UpdateWindow(picture);
  HBITMAP bitmap = LoadBitmap(conv.instance, "EXIT");
  if (!bitmap) return;
  BITMAP info{};
  GetObject(bitmap, sizeof info, &info);
  HDC dc = GetDC(picture);
  HDC memory = CreateCompatibleDC(dc);
  // The bitmap has to be selected out again before it is deleted, since GDI does not delete a
  // bitmap that a device context still holds. That is why the old object is kept.
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(picture, dc);
  DeleteObject(bitmap);
}

BOOL DLGEXITPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      CENTERPOPUP(dlg, GetParent(dlg));
      return TRUE;
    case WM_PAINT: {
      // The dialog's own background first, so that nothing is drawn over the picture.
      PAINTSTRUCT ps;
      // The BeginPaint and EndPaint pair also validates the dialog's update region; without it
      // Windows would keep sending WM_PAINT.
      BeginPaint(dlg, &ps);
      EndPaint(dlg, &ps);
      draw_exit_picture(GetDlgItem(dlg, IDC_RESTART_PICTURE));
      return TRUE;
    }
    case WM_COMMAND:
      // Only OK closes the dialog. Other commands are reported as not handled.
      if (wp == IDOK) {
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

int converter_main(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int) {
  // A second start ends at once, whether it is noticed by the previous instance or by the window
  // class of a running converter.
  if (previous || FindWindow("INVISRECASTX", nullptr)) return 0;
  // Clears what an earlier run on this thread may have left, the ring position included. It must
  // come before the first use of conv.
  conv = CONVERTER{};
  conv.instance = instance;
  conv.resources = LoadLibrary("RECASTXR");
  // LoadLibrary reports errors as values below 32, so such a value is not a handle to be freed.
  if (conv.resources < 32) return 0;
  make_help_file(instance);
  // This is the target for the case that choose_target finds no current configuration.
  find_config_path(command_line, conv.target, sizeof conv.target);
  conv.restart = restart_asked(command_line);

  WNDCLASS wc = {};
  wc.lpfnWndProc = converter_wnd_proc;
  wc.hInstance = instance;
  wc.lpszClassName = "INVISRECASTX";
  if (RegisterClass(&wc)) conv.window = CreateWindow("INVISRECASTX", "", WS_POPUP, 0, 0, 0, 0, 0, 0, instance, nullptr);
  if (!conv.window) {
    FreeLibrary(conv.resources);
    return 0;
  }
  ShowWindow(conv.window, SW_SHOWNOACTIVATE);
  CENTERPOPUP(conv.window, 0);

  // The open is remembered apart from the load, because CFGWCLOSE belongs only to a store that was
  // opened: a failed load closes it, a failed open does not.
  bool opened = CFGWOPEN(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 2) == CFG_OK;
  if (!opened || CFGWLOAD() != CFG_OK) {
    show_text_about(TXT_STORE_ERROR, sitecfg_default_file());
    if (opened) CFGWCLOSE();
    DestroyWindow(conv.window);
    FreeLibrary(conv.resources);
    return 0;
  }
  int result = file_loop();
  CFGWCLOSE();
  // The dialog comes after the store is closed and before the window and the library go, since it
  // needs the window as owner and the library for its template.
  if (conv.restart) DialogBox(conv.resources, "INITREBOOT", conv.window, DLGEXITPROC);
  DestroyWindow(conv.window);
  FreeLibrary(conv.resources);
  return result;
}

// EXIT: a display with a turning arrow, the restart dialog's picture.
const char* const kExitArt[] = {
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
    "F000000000000000000000000000000F",
    "F0FFFFFFFFFFFFFFFFFFFFFFFFFFF80F",
    "F0F7777777777777777777777777780F",
    "F0F788888888888888888888888F780F",
    "F0F784444444444444444444444F780F",
    "F0F784444444444444444444444F780F",
    "F0F784444444444BB4444444444F780F",
    "F0F7844444444BBBB4444444444F780F",
    "F0F784444444BB444BBBBBBB444F780F",
    "F0F78444444BB44444BBBBB4444F780F",
    "F0F78444444B4444444BBB44444F780F",
    "F0F7844444BB44444444BB44444F780F",
    "F0F7844444BB44444444BB44444F780F",
    "F0F78444444B44444444B444444F780F",
    "F0F78444444BB444444BB444444F780F",
    "F0F784444444BB4444BB4444444F780F",
    "F0F7844444444BBBBBB44444444F780F",
    "F0F784444444444BB4444444444F780F",
    "F0F784444444444444444444444F780F",
    "F0F784444444444444444444444F780F",
    "F0F78FFFFFFFFFFFFFFFFFFFFFFF780F",
    "F0F7777777777777777777777777780F",
    "F0F8888888888888888888888888880F",
    "F000000000000000000000000000000F",
    "FFFFFFFFFFFF88888888FFFFFFFFFFFF",
    "FFFFFFFFFFFF88888888FFFFFFFFFFFF",
    "FFFFFF00000000000000000000FFFFFF",
    "FFFFFF07777777777777777770FFFFFF",
    "FFFFFF07777777777777777770FFFFFF",
    "FFFFFF07777777777777777770FFFFFF",
    "FFFFFF00000000000000000000FFFFFF",
};
// The name must match the one draw_exit_picture loads. The bitmap belongs to the program, while
// the dialog that shows it is in RECASTXR.
const BitmapResource kBitmaps[] = {{0, "EXIT", nullptr, 0, kExitArt, DESKTOP_COUNT(kExitArt)}};
const ModuleResources kConverterResources = {nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, kBitmaps,
                                             DESKTOP_COUNT(kBitmaps)};

DESKTOP_PROGRAM("RECASTX", converter_main, &kConverterResources);
