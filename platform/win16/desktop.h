// The desktop's own control interface: the module registry, starting and running a desktop, its
// clock, the I/O watchers that play interrupt time, failure knobs, and the test driver.
// Programs of the suite never call this; the desktop command, tests and the stand-in libraries do.
//
// One Linux process holds at most one open desktop. The thread that opens it is the driver: it
// holds the run baton while it runs, and gives it to the tasks in desktop_run and friends.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>
#include "win16/win16_types.h"

struct MSG;
namespace gdi {
struct Surface;
}

// ---- Resource tables (C++ data in a module) ---------------------------------------------------
struct StringResource {
  WORD id;
  const char* text;
};

struct MenuItemTemplate {
  UINT flags;                      // MF_STRING, MF_SEPARATOR, MF_POPUP, MF_GRAYED, MF_CHECKED...
  WORD id;                         // command id (ignored for a popup)
  const char* text;
  const MenuItemTemplate* popup;   // items of the popup when MF_POPUP
  size_t popup_count;
};

struct MenuTemplate {
  WORD id;                         // MAKEINTRESOURCE id, or 0 when found by name
  const char* name;
  const MenuItemTemplate* items;
  size_t count;
};

struct DialogItemTemplate {
  WORD id;
  const char* cls;                 // "EDIT", "BUTTON", "STATIC", or a registered class
  const char* text;
  DWORD style;                     // WS_*, ES_*, BS_*, SS_* (WS_CHILD | WS_VISIBLE are implied)
  SHORT x, y, cx, cy;
};

struct DialogTemplate {
  WORD id;                         // MAKEINTRESOURCE id, or 0 when found by name
  const char* name;
  const char* caption;
  DWORD style;                     // WS_*, DS_*
  SHORT x, y, cx, cy;
  const DialogItemTemplate* items;
  size_t count;
  const char* font = nullptr;      // DS_SETFONT: face and size of the dialog's font
  WORD point_size = 0;             // (else the system font)
};

struct AcceleratorEntry {
  BYTE flags;                      // FVIRTKEY, FSHIFT, FCONTROL, FALT, FNOINVERT
  WORD key;                        // virtual key with FVIRTKEY, else a character
  WORD cmd;
};

struct AcceleratorTemplate {
  WORD id;
  const char* name;
  const AcceleratorEntry* entries;
  size_t count;
};

// A bitmap: a DIB in memory (BITMAPINFOHEADER, colour table, bits, as in a .BMP file after
// its file header), or pixel art: rows of equal length, one character per pixel, '0'-'9' and
// 'A'-'F' naming the 16 display colours (0 black, 7 light grey, 8 dark grey, F white).
struct BitmapResource {
  WORD id;                         // MAKEINTRESOURCE id, or 0 when found by name
  const char* name;
  const void* dib;                 // NULL when given as art
  size_t dib_size;
  const char* const* art;
  size_t art_rows;
};

// A cursor or an icon: 32x32 pixel art, one character per pixel: '.' where the screen shows
// through, '~' where it is inverted, else a display colour as in bitmap art (a cursor takes
// '0' black and 'F' white only, as the display's monochrome masks hold). A cursor's hot spot
// is the pixel that points; an icon's is unused.
struct CursorResource {
  WORD id;                         // MAKEINTRESOURCE id, or 0 when found by name
  const char* name;
  SHORT hot_x, hot_y;
  const char* const* art;
  size_t art_rows;
};

struct ModuleResources {
  const StringResource* strings = nullptr;
  size_t string_count = 0;
  const MenuTemplate* menus = nullptr;
  size_t menu_count = 0;
  const DialogTemplate* dialogs = nullptr;
  size_t dialog_count = 0;
  const AcceleratorTemplate* accelerators = nullptr;
  size_t accelerator_count = 0;
  const BitmapResource* bitmaps = nullptr;
  size_t bitmap_count = 0;
  const CursorResource* cursors = nullptr;
  size_t cursor_count = 0;
  const CursorResource* icons = nullptr;
  size_t icon_count = 0;
};

#define DESKTOP_COUNT(array) (sizeof(array) / sizeof((array)[0]))

// ---- Module registry ---------------------------------------------------------------------------
typedef int (*WinMainProc)(HINSTANCE hinst, HINSTANCE hprev, LPSTR cmdline, int show);

struct ModuleExport {
  WORD ordinal;                    // 0 when exported by name only
  const char* name;                // NULL when exported by ordinal only
  FARPROC proc;
};

// Library start and end: init runs at the first LoadLibrary (FALSE refuses the load),
// exit at the last FreeLibrary. Either may be NULL.
typedef BOOL (*LibInitProc)(HINSTANCE hinst);
typedef void (*LibExitProc)();

// Names are matched case-insensitively without a ".EXE"/".DLL" extension. A program's data that
// must differ per running instance lives in thread_local storage (each task has its own thread)
// or in an instance record (desktop_instance_record below); a library's data is shared.
// A program may export procedures too (an engine's DIPROC), found with GetProcAddress on any of
// its instance handles.
void desktop_register_program(const char* name, WinMainProc main, const ModuleResources* res = nullptr,
                              const ModuleExport* exports = nullptr, size_t count = 0);
void desktop_register_library(const char* name, const ModuleExport* exports, size_t count,
                              const ModuleResources* res = nullptr, LibInitProc init = nullptr,
                              LibExitProc exit = nullptr);
// Names of every registered program, for the desktop command's help.
std::vector<std::string> desktop_program_names();
bool desktop_is_program(const char* name);

struct DesktopRegistration {
  DesktopRegistration(const char* name, WinMainProc main, const ModuleResources* res = nullptr,
                      const ModuleExport* exports = nullptr, size_t count = 0) {
    desktop_register_program(name, main, res, exports, count);
  }
  DesktopRegistration(const char* name, const ModuleExport* exports, size_t count,
                      const ModuleResources* res = nullptr, LibInitProc init = nullptr,
                      LibExitProc exit = nullptr) {
    desktop_register_library(name, exports, count, res, init, exit);
  }
};
#define DESKTOP_CAT2(a, b) a##b
#define DESKTOP_CAT(a, b) DESKTOP_CAT2(a, b)
// DESKTOP_PROGRAM("SPXGATE", WinMain [, &resources [, exports, DESKTOP_COUNT(exports)]]);
#define DESKTOP_PROGRAM(name, ...) \
  static DesktopRegistration DESKTOP_CAT(desktop_program_, __LINE__)(name, __VA_ARGS__)
// DESKTOP_LIBRARY("SHUB", exports, DESKTOP_COUNT(exports) [, &resources, init, exit]);
#define DESKTOP_LIBRARY(name, ...) \
  static DesktopRegistration DESKTOP_CAT(desktop_library_, __LINE__)(name, __VA_ARGS__)

// A shared object loaded from the library directory may export a table named
// "desktop_exports" (ModuleExport rows ended by a row with ordinal 0 and name NULL); then
// GetProcAddress by ordinal works for it too. Otherwise names are looked up with dlsym.
extern "C" typedef const ModuleExport* (*DesktopExportsProc)();
#define DESKTOP_EXPORTS_SYMBOL "desktop_exports"

// ---- Opening and running a desktop ------------------------------------------------------------------
struct DesktopConfig {
  std::string windows_dir;                 // WIN.INI, SYSTEM.INI; empty: the profile default
  std::vector<std::pair<char, std::string>> drives;  // DOS drive letter -> existing directory
  std::string library_dir;                 // the only place dlopen looks; empty: nothing loaded
  bool virtual_clock = false;              // tests: time moves only by desktop_advance/jumps
  bool interactive = false;                // message boxes ask on the console (when it is a tty)
  int console_fd = -1;                     // >= 0: message boxes ask on this descriptor instead
  bool echo_boxes = false;                 // boxes answered by their default are shown on stderr
  bool standard_mode = false;              // GetWinFlags says Standard instead of Enhanced mode
  DWORD start_time_of_day = 0;             // virtual clock: seconds since 1970 at tick 0 (0: now)
  int screen_width = 640;                  // the display: 640x480, 800x600 or 1024x768
  int screen_height = 480;
  std::string snapshot_dir;                // non-empty: DIR/screen-NNNN.png whenever the screen
                                           // changed and the desktop goes idle
};

// Opens the desktop on the calling thread, which becomes the driver. false when one is open or
// a drive cannot be mapped (the message says which).
bool desktop_open(const DesktopConfig& config);
// Ends every task still running (each is given WM_QUIT, then its waits return at once), joins
// their threads and closes the desktop. Always returns.
void desktop_close();
bool desktop_is_open();
const DesktopConfig& desktop_config();

// Runs the tasks until every one waits with nothing to do. Due timers fire; in virtual mode the
// clock does not move. I/O watchers are polled without waiting. Messages that tasks send to the
// driver's own windows are served meanwhile; messages posted to them wait for the driver's own
// GetMessage or PeekMessage.
void desktop_run();
// Virtual clock: moves time forward by ms, stopping at each timer deadline on the way so that
// due timers fire in order, running the tasks after each step. Real clock: runs for ms.
void desktop_advance(DWORD ms);
// Runs (polling I/O watchers with short real waits, and in virtual mode jumping the clock to
// the next timer deadline) until done() is true, every task has ended, or max_ms of desktop
// time passed, or nothing can ever happen. Returns done().
bool desktop_run_until(const std::function<bool()>& done, DWORD max_ms);
// The desktop command's loop: runs until the last task ends. When every task waits and no timer,
// watcher or message can wake any of them, each is sent WM_QUIT. Returns the last exit code.
int desktop_run_to_end();
// Number of tasks still running (the driver not counted).
int desktop_task_count();
// The task whose code runs now (the driver's own handle when the driver runs). The per-task
// DOS state (PSP, current drive and directory) is keyed by it.
HTASK desktop_current_task();
HTASK desktop_driver_task();
HINSTANCE desktop_task_instance(HTASK task);
HTASK desktop_instance_task(HINSTANCE hinst);  // 0 when the instance has ended
// Exit code of an ended task, or -1 while it runs or when unknown.
int desktop_task_exit_code(HINSTANCE hinst);
// The running task's own word that it ends in error (a program whose WinMain still returns 0
// after its error exit); `text` is what it told the user, e.g. "Exit Error: 138e".
void desktop_task_error_exit(const char* text);
// One line for each program of this desktop that ended with a non-zero exit code or an error
// exit, in the order they ended: "NAME ended with exit code N" or "NAME: TEXT".
std::vector<std::string> desktop_failures();
// A zeroed block of size bytes kept per (instance, key), freed when the instance ends; key is
// any address unique to the caller. Lets code that runs on other tasks (a DIPROC) reach the data
// of the instance it serves.
void* desktop_instance_record(HINSTANCE hinst, const void* key, size_t size);
// The show state WinExec recorded for an instance.
UINT desktop_show_state(HINSTANCE hinst);

// ---- The clock -----------------------------------------------------------------------------------------
DWORD desktop_now_ms();
// Seconds since 1970 (the time of day) on the desktop's clock.
int64_t desktop_time_of_day();

// ---- I/O watchers and interrupt time ---------------------------------------------------------------------
// The callback runs from inside the message wait when fd is ready (poll events such as POLLIN),
// at interrupt time: it may move request blocks between queues and post messages, nothing else.
typedef void (*DesktopWatchProc)(int fd, short revents, void* arg);
int desktop_watch_fd(int fd, short events, DesktopWatchProc proc, void* arg);  // id > 0
void desktop_unwatch_fd(int id);
// A stand-in library's completion raised from any thread: proc(arg) runs at the next interrupt
// point (the message wait, or desktop_interrupt_point when the knob allows), never while
// interrupts are disabled. Raised again before it has run, the same proc and arg run once.
void desktop_raise_interrupt(void (*proc)(void* arg), void* arg);
// Called by stand-in libraries inside their calls. With the knob desktop_knob_interrupt_in_call
// set, pending completions and ready watchers are run here, as real hardware could.
void desktop_interrupt_point();
bool desktop_interrupts_enabled();

// ---- Knobs --------------------------------------------------------------------------------------------------
void desktop_knob_post_fail(int count);          // the next count PostMessage calls fail
void desktop_knob_queue_max(int size);           // SetMessageQueue refuses sizes above this (0: none)
void desktop_knob_timer_fail(int count);         // the next count SetTimer calls fail
void desktop_knob_interrupt_in_call(bool on);    // run completions inside library calls
void desktop_knob_winexec_fail(int count);       // the next count WinExec calls are out of memory
void desktop_knobs_reset();

// ---- Test driver ----------------------------------------------------------------------------------------------
struct MessageBoxRecord {
  HWND owner;
  HTASK task;
  std::string text;
  std::string caption;
  UINT flags;
  int answer;
};
// A box whose text contains pattern (or matches it as a glob with * and ?) is answered with
// answer; times < 0 keeps the entry for every such box. answer 0 leaves the box open until
// desktop_answer_open_box. Later entries are tried first.
void desktop_script_box(const std::string& pattern, int answer, int times = -1);
void desktop_script_clear();
const std::vector<MessageBoxRecord>& desktop_boxes();
void desktop_boxes_clear();
// The oldest box a task is waiting in (held open by the script), or false.
bool desktop_open_box(MessageBoxRecord* out);
void desktop_answer_open_box(int answer);
// A box answered from the console runs its modal loop too (the task's timers and messages go
// on) while the line is typed: the first letter of a button ("Y", "n", "Retry"), or an empty
// line for the default button.

struct WinHelpRecord {
  HWND hwnd;
  std::string file;
  UINT command;
  DWORD data;
};
const std::vector<WinHelpRecord>& desktop_help_calls();

// Driver actions run on the window's own task (as if the user did them) the next time it
// waits for a message; desktop_run afterwards lets them take effect.
// Types text into an edit control: each character is subject to EM_LIMITTEXT, EN_CHANGE follows.
void desktop_type(HWND control, const std::string& text);
// Replaces the edit control's text as if the user selected all and typed.
void desktop_set_text(HWND control, const std::string& text);
// Clicks a button (checkboxes toggle, radio buttons select); the parent gets BN_CLICKED.
void desktop_click(HWND button);
// Selects an item of a list or combo box as the user would (LBN_SELCHANGE / CBN_SELCHANGE follow;
// a double click also sends LBN_DBLCLK / CBN_DBLCLK).
void desktop_select(HWND list, int index, bool double_click = false);
// Presses a key in the window (WM_KEYDOWN, WM_CHAR for printable keys, WM_KEYUP posted).
void desktop_key(HWND hwnd, WORD vk);
// Chooses a system-menu command (WM_SYSCOMMAND).
void desktop_sys_command(HWND hwnd, UINT cmd);
// Runs action on the window's task, as a driver action (the next time that task waits).
void desktop_run_on(HWND hwnd, std::function<void()> action);
// Sends a message from the driver (runs the tasks meanwhile). For anything that may open a
// modal loop use the actions above: the driver cannot drive a dialog while it waits for a reply.
LRESULT desktop_send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

struct ControlState {
  HWND hwnd;
  int id;
  std::string cls;
  std::string text;
  DWORD style;
  bool enabled;
  bool visible;
  bool focused;
  UINT check;        // buttons
  int limit;         // edit controls: EM_LIMITTEXT value
  std::vector<std::string> items;  // list and combo boxes
  int selection;     // list and combo boxes: the selected item, -1 none
};
bool desktop_control_state(HWND hwnd, ControlState* out);
// The newest dialog (modal or modeless) still open, optionally of one task; 0 when none.
HWND desktop_top_dialog(HTASK task = 0);
// A library's view of the task's dialogs as they are made (as a window-creation hook would
// see them): the hook runs for each dialog the task creates, its controls made, before
// WM_INITDIALOG. One hook a task; 0 removes it. Used by the 3-D controls' automatic subclassing.
typedef void (*DesktopDialogHook)(HWND dlg);
void desktop_set_dialog_hook(HTASK task, DesktopDialogHook hook);
// Every window, top-level first in creation order, with class and title.
std::vector<HWND> desktop_windows();
HWND desktop_find_window(const char* cls, const char* title);  // either may be NULL

struct MenuItemState {
  UINT flags;
  UINT id;
  std::string text;
};
std::vector<MenuItemState> desktop_menu_items(HMENU menu);
// The screen: the desktop's background, the visible top-level windows in z-order, the icons of
// minimised windows and the caret. Windows of the driver itself with something to paint are
// painted first (the driver runs no message loop of its own).
void desktop_screen(gdi::Surface* out);
// Writes the screen as a PNG; false (with a message on standard error) when it cannot.
bool desktop_snapshot(const std::string& path);
// A window's pixels as they are now (its frame included, or its client area only), with the
// caret when the window shows it. false for no such window.
bool desktop_window_pixels(HWND hwnd, gdi::Surface* out, bool client_only = false);
// The PNG files --snapshot wrote so far.
int desktop_snapshot_count();

// ---- Input ----------------------------------------------------------------------------------------------------
// Loads the keyboard driver SYSTEM.INI names ([boot] keyboard.drv; its [keyboard] keys choose
// the type and the layout) and enables it with the desktop's event procedure: scan codes that
// reach the PC keyboard's INT 9 then become key messages for the focus window, and
// GetModuleHandle("KEYBOARD") answers with the driver. false (error says why) when it cannot.
bool desktop_load_keyboard_driver(std::string* error = nullptr);
// The mouse, in screen coordinates; button 1 the left, 2 the right. Each change reaches the
// window under the pointer (or the capture window) on its task, as the mouse driver's would.
void desktop_mouse_move(int x, int y);
void desktop_mouse_button(int button, bool down);
void desktop_mouse_click(int x, int y);  // move, left down, left up
// The cursor last set (LoadCursor's handle: IDC_ARROW, IDC_WAIT..., or a program's cursor).
HCURSOR desktop_cursor();

// A cursor or icon a module's resources made (LoadCursor, LoadIcon): the AND and XOR masks as
// the display takes them (AND 1 keeps the screen, then XOR 1 inverts it; 32 rows of 4 bytes,
// the leftmost pixel in the top bit), the colour of each pixel the AND mask clears, and the
// hot spot. false for the system's own shapes (IDC_*, IDI_*) and for what is no such handle.
struct CursorShape {
  bool icon;
  SHORT hot_x, hot_y;
  BYTE and_mask[128];
  BYTE xor_mask[128];
  uint32_t color[32 * 32];         // 0x00RRGGBB, rows top-down
};
bool desktop_cursor_shape(HANDLE cursor, CursorShape* out);

// The live view (platform/view) registers these: screen gets each new screen as the desktop goes
// idle after a change, cursor each change of the cursor. Both run on the baton holder. Null
// detaches the view.
struct DesktopViewHooks {
  void (*screen)(const gdi::Surface& screen);
  void (*cursor)(HCURSOR cursor);
};
void desktop_set_view(const DesktopViewHooks* hooks);
bool desktop_has_view();
// The user ends the Windows session (the view's window closed): every top-level window is asked
// with WM_QUERYENDSESSION; when none refuses, each gets WM_ENDSESSION and every task is told to
// quit; a refusal gives WM_ENDSESSION FALSE to those asked and the session goes on. Runs at
// interrupt time; the questions are asked on the tasks.
void desktop_end_session();

// The clipboard's text in a format (1 CF_TEXT, 7 CF_OEMTEXT) or its CF_BITMAP; false when the
// clipboard holds none. With --snapshot, each new CF_BITMAP is written as DIR/clipboard-NNNN.png.
bool desktop_clipboard_text(std::string* out, UINT format = 1);
bool desktop_clipboard_bitmap(gdi::Surface* out);

// A readable trace of the desktop's decisions (task switches, posts refused), for failing tests.
void desktop_set_trace(bool on);
