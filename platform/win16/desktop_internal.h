// Private to the desktop core: the desktop's state shared by its source files.
// One mutex guards the state; the run baton (which task's code may run) is `running`.
// Code of the suite (window procedures, WinMain, callbacks) is never called with the mutex held.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "gdi/surface.h"
#include "win16/desktop.h"
#include "win16/kernel.h"
#include "win16/user.h"

namespace dsk {

struct Task;
struct Module;

// A message sent to another task's window. Records come from a free list and go back to it
// when answered; one whose sender gave up waiting (a Throw) is abandoned and goes back when the
// target has served it. A driver action has no sender and is freed by the task that runs it.
struct SentMessage {
  Task* target = nullptr;
  bool queued = false;
  bool abandoned = false;
  HWND hwnd = 0;
  UINT msg = 0;
  WPARAM wp = 0;
  LPARAM lp = 0;
  Task* sender = nullptr;
  LRESULT result = 0;
  bool done = false;
  SentMessage* next = nullptr;
  std::function<void()> action;  // driver actions only
};

enum class Wait { Running, Start, Message, Yield, Reply, Exec, Driver, Ended };

// The wake-up of one task's thread. A hand-off costs no system call while the next task's
// thread is still awake: a thread that gave the baton away watches it for a short while before
// it sleeps on a futex, and the giver wakes it only when it sleeps. A watch lasts at most as
// long as waking a sleeping thread takes lately (measured: tens of microseconds on an idle
// virtual machine, where the woken thread goes to a sleeping processor; a few on a busy one),
// so that it never costs more than the wake-up it saves; after long waits it gets shorter.
// The records come from a pool and are never freed while the desktop is open, so a late
// wake-up can only ever reach a record of this desktop (where it is harmless: the sleeper
// looks at the baton again).
struct BatonWake {
  std::atomic<uint32_t> seq{0};       // the futex word, bumped by each wake-up
  std::atomic<bool> sleeping{false};  // in (or on its way into) the futex wait
  std::atomic<int64_t> woken_at{0};   // when the last wake-up was sent (steady clock, ns)
  int64_t watch_ns = 0;               // how long the next wait watches before it sleeps
};
struct Baton {
  BatonWake* wake = nullptr;
};

// What a Throw must undo: a sent message being served, or a modal loop being run.
struct Frame {
  enum Kind { Served, Awaiting, Modal, Box } kind;
  SentMessage* sm;
  HWND dlg;
  SentMessage* outer = nullptr;  // Awaiting: the reply waited for before this one
  void* box = nullptr;           // Box: the open message box
};

struct Task {
  HTASK htask = 0;
  HINSTANCE hinst = 0;
  Module* module = nullptr;
  std::string cmdline;
  UINT show = 0;
  bool is_driver = false;
  std::thread thread;
  Baton baton;  // where this task's thread sleeps while another holds the run baton
  Wait wait = Wait::Start;
  // The posted-message queue: a fixed ring, replaced by SetMessageQueue.
  std::vector<MSG> ring;
  size_t head = 0, count = 0;
  // Keyboard and mouse messages for the task's windows: the system queue's share of the task,
  // taken after the posted messages and never limited by the task's own queue size.
  std::deque<MSG> input;
  bool quit = false;
  int quit_code = 0;
  SentMessage* sent_head = nullptr;
  SentMessage* sent_tail = nullptr;
  SentMessage* awaiting = nullptr;  // the reply this task waits for now
  Task* exec_parent = nullptr;      // WinExec caller waiting for our first yield
  bool exec_released = false;       // (for the parent) the child yielded or ended
  std::vector<Frame> frames;
  bool killed = false;
  int exit_code = -1;
  std::string error_exit;  // what the program reported when it ended in error
  HWND filter_hwnd = 0;
  UINT filter_min = 0, filter_max = 0;
  bool idle_yield = false;          // PeekMessage found nothing: lowest priority
  int serving = 0;                  // depth of sent messages being served
  DWORD msg_time = 0;
  int paints = 0;                   // windows of the task with something to paint
  int io_turns = 0;                 // message waits in a row ended by the task's own look at the I/O
};

struct Timer {
  HWND hwnd;
  UINT id;
  Task* task;
  TIMERPROC proc;
  DWORD period;
  uint64_t deadline;
  uint64_t seq;
  bool pending;
  uint64_t due;  // when the pending tick fell due, for delivery in order
};

struct Watcher {
  int id;
  int fd;
  short events;
  DesktopWatchProc proc;
  void* arg;
};

struct Menu;
struct Window;

// A message box waiting for its answer from the driver or the console; lives on the stack of
// the MessageBox call, listed in State::open_boxes while open.
struct OpenBox {
  MessageBoxRecord record;
  Task* task;
  bool console;  // answered from the console, else by desktop_answer_open_box
  int answer;    // 0 while open
  HWND window = 0;  // the box on the screen while it waits
};

struct State {
  std::mutex m;
  bool open = false;
  DesktopConfig config;
  std::atomic<Task*> running{nullptr};  // written under m; read lock-free while spinning
  std::atomic<int> watchers_of_baton{0};  // threads watching for the baton without sleeping
  Task* driver = nullptr;
  std::vector<Task*> tasks;  // every task but the driver, in start order
  std::vector<Task*> ended;  // threads to join
  std::vector<Baton> spare_batons;  // wake-ups of ended tasks, for the next ones
  uint64_t progress = 0;
  int polls_in_wait = 0;  // I/O polls made from tasks' message waits since the driver's last turn
  Task* io_task = nullptr;  // the task that the last look at the I/O gave work
  int64_t wake_ns = 0;      // what a wake-up of a sleeping task's thread takes lately
  int64_t poll_watch_ns = 0;  // how long the next look at the I/O from a message wait goes on
  // clock
  std::atomic<uint64_t> vnow{0};  // changed under m; read without it by GetTickCount
  int64_t real_start_ns = 0;
  int64_t tod_base = 0;
  // timers
  std::vector<Timer> timers;
  uint64_t timer_seq = 0;
  UINT next_free_timer_id = 1;
  // interrupt time
  std::vector<Watcher> watchers;
  int next_watch_id = 1;
  std::vector<std::pair<void (*)(void*), void*>> raised;
  int wake_fd = -1;
  // knobs
  int post_fail = 0;
  int queue_max = 0;
  int timer_fail = 0;
  bool interrupt_in_call = false;
  int winexec_fail = 0;
  // handles
  HTASK next_task = 0x7000;
  HINSTANCE next_instance = 0x6000;
  std::map<std::string, UINT> registered_messages;
  UINT next_registered = REGISTERED_MESSAGE_FIRST;
  std::map<HINSTANCE, int> exit_codes;
  int last_exit = 0;  // of the task that ended last
  std::vector<std::string> failures;  // see desktop_failures()
  std::map<std::pair<HINSTANCE, const void*>, std::vector<unsigned char>> instance_records;
  // test driver
  struct Script {
    std::string pattern;
    int answer;
    int times;
  };
  std::vector<Script> scripts;
  std::vector<MessageBoxRecord> boxes;
  std::vector<WinHelpRecord> help_calls;
  std::vector<OpenBox*> open_boxes;
  int console_watch = 0;      // watcher id while a console box is open
  int console_claim = 0;      // watcher id of a console dialog's question
  std::string console_line;   // what has been typed of the answer
  bool console_eof = false;
  bool trace = false;
};

State& st();
extern thread_local Task* tl_task;

// Current task (the driver when called from the driver thread, or null outside a desktop).
inline Task* self() { return tl_task; }

uint64_t now_ms_locked();
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Baton and waits (with st().m held through lk).
bool runnable(Task* t);
void wait_for(std::unique_lock<std::mutex>& lk, Task* self, Wait kind, Task* prefer = nullptr);
void hand_to(std::unique_lock<std::mutex>& lk, Task* self, Task* next);
// Gives the baton to next without waiting for it back (lk is released).
void give_baton(std::unique_lock<std::mutex>& lk, Task* next);
// Sleeps until self holds the baton (lk held on entry and exit).
void await_baton(std::unique_lock<std::mutex>& lk, Task* self);
bool baton_open(Baton* b);
void baton_release(Baton b);
void serve_sent(std::unique_lock<std::mutex>& lk, Task* t);
SentMessage* sent_alloc();
void sent_release(SentMessage* sm);
void sent_unlink(SentMessage* sm);
// A sender stops waiting for sm (its wait ended, or a Throw passed over it).
void sent_give_up(SentMessage* sm);
void wake_poller();
Task* task_by_handle(HTASK h);
Task* task_by_instance(HINSTANCE h);

// Messages (lk held).
bool post_locked(Task* t, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// A keyboard or mouse message (the system queue); false when the type-ahead is full.
bool post_input_locked(Task* t, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void post_driver_action(HWND hwnd, std::function<void()> action);

// Windows (windows.cpp)
struct Window {
  HWND h = 0;
  Task* owner = nullptr;
  std::string cls;  // lower case
  const Module* cls_module = nullptr;  // the class's module (null: a built-in class)
  WNDPROC proc = nullptr;
  std::string text;
  DWORD style = 0;
  HWND parent = 0;
  WORD id = 0;
  HMENU menu = 0;
  HMENU sysmenu = 0;
  HINSTANCE hinst = 0;
  bool visible = false;
  bool iconic = false;
  bool enabled = true;
  bool destroying = false;
  int show = 0;
  RECT rect{};
  std::vector<unsigned char> extra;
  std::map<int, LPARAM> ptrs;
  std::vector<HWND> children;
  uint64_t seq = 0;
  // controls
  int limit = 30000;
  UINT check = 0;
  WORD sel_start = 0, sel_end = 0;
  bool modified = false;
  // list and combo boxes
  std::vector<std::pair<std::string, LPARAM>> items;
  int selection = -1;
  int caret = 0;                // list boxes: the item with the focus rectangle
  // dialogs
  bool is_dialog = false;
  bool modal = false;
  bool ended = false;
  int result = 0;
  DLGPROC dlgproc = nullptr;
  int base_x = 0, base_y = 0;  // the dialog's base units (from its font)
  // geometry
  RECT restore{};               // the normal place while minimised or maximised
  bool maximized = false;
  bool topmost = false;
  bool modal_frame = false;     // DS_MODALFRAME: a dialog frame whatever the other styles
  int icon_slot = -1;           // minimised top-level windows: the place in the icon row
  // painting
  gdi::Region update;           // client coordinates
  bool erase = false;           // WM_ERASEBKGND due at the next BeginPaint
  bool frame_dirty = false;     // WM_NCPAINT due
  bool internal_paint = false;  // RDW_INTERNALPAINT: one WM_PAINT even with nothing to update
  bool paint_listed = false;    // counted in the owner's paints
  bool in_begin_paint = false;  // BeginPaint was called for the current WM_PAINT
  bool redraw = true;           // WM_SETREDRAW
  std::shared_ptr<gdi::Surface> surface;  // top-level windows: the backing store, frame included
  HFONT font = 0;               // WM_SETFONT
  bool own_font = false;        // created by the dialog; deleted with it
  // controls' painting state
  bool pressed = false;         // buttons: BM_SETSTATE or the mouse held down
  bool tracking = false;        // buttons: pressed by the mouse, released in or out
  int top = 0;                  // list boxes: the first item shown
  int item_height = 0;          // list boxes: 0 means the font's height
  std::vector<int> heights;     // owner-draw variable list boxes: each item's height
  std::vector<int> tabs;        // list boxes: LB_SETTABSTOPS, in dialog units
  int scroll = 0;               // edit controls: the first character shown
  HICON icon = 0;               // SS_ICON statics: STM_SETICON's, or the one the text names
  char password = 0;            // edit controls: ES_PASSWORD's character
  struct Bar {
    int min = 0, max = 100, pos = 0;
  };
  Bar bars[3];                  // SB_HORZ, SB_VERT, SB_CTL
  bool dropped = false;         // combo boxes: the list is shown
  HWND drop = 0;                // combo boxes: the drop-down list's popup window
  HWND combo = 0;               // a drop-down list: its combo box
  int drop_height = 0;          // combo boxes: the height with the list dropped
  DWORD created_style = 0;      // the style CreateWindow was given
  HMENU popup_menu = 0;         // a popup menu's window: the menu it shows
  bool popup_done = false;      // the popup menu's loop ends
  bool popup_on_bar = false;    // the popup hangs from the menu bar: Left and Right leave it
  int popup_exit = 0;           // how its loop ended (PopupExit)
};
Window* window(HWND h);  // live window or null (table reads are baton-holder only)
Window* window_locked(HWND h);
LRESULT call_proc(Window* w, UINT msg, WPARAM wp, LPARAM lp);
void destroy_task_windows(Task* t);
void drop_task_timers(Task* t);
bool take_timer(Task* t, HWND hwnd, UINT mn, UINT mx, bool remove, MSG* out);
bool task_has_timer(Task* t, HWND hwnd, UINT mn, UINT mx);
void fire_due_timers(uint64_t now);
bool next_deadline(uint64_t* out);
void reset_windows();
void reset_dialog_hooks();  // dialogs.cpp: a new desktop's tasks have none
// The environment block is taken afresh from the process environment, as a new DOS session
// would inherit it.
void reset_environment();
std::vector<HWND> windows_locked();  // every live window, creation order
void notify_parent(Window* w, WORD code);

// Geometry (geometry.cpp). A child's rect is in its parent's client coordinates; a top-level
// window's in screen coordinates.
bool is_child(const Window* w);
Window* top_level(Window* w);
RECT nc_insets(const Window* w);   // client area inside the window rect: left, top, right, bottom
RECT client_rect(const Window* w); // in window coordinates (0,0 the window's corner)
POINT window_origin_in_top(const Window* w);  // the window's corner on its top-level surface
POINT window_origin_on_screen(const Window* w);
bool shown(const Window* w);       // visible with every parent (a child) visible
std::vector<HWND>& zorder();       // top-level windows, topmost first
void zorder_insert(Window* w, HWND after);
void zorder_remove(HWND h);
void geometry_changed(Window* w, const RECT& old, bool moved, bool sized);
LRESULT nc_hit_test(Window* w, POINT screen);
bool scroll_bar_rect(const Window* w, int bar, RECT* r);  // window coordinates

// Painting (paint.cpp)
HWND& active_hwnd();
HBRUSH class_brush(const Window* w);
HICON class_icon(const Window* w);
UINT class_style(const Window* w);
void refresh_paint(Window* w);     // recounts w in its owner's paints
void invalidate_frame(Window* w);  // WM_NCPAINT due
void refresh_paint_tree(Window* w);
// Adds rect (client coordinates; null: the whole client area) to the update region, and to the
// children's where the window does not clip them.
void invalidate(Window* w, const RECT* rect, bool erase, bool frame, bool children);
void invalidate_parent_area(Window* w, const RECT& rect_in_parent);
void validate_all(Window* w);
bool take_paint(Task* t, HWND hwnd, UINT mn, UINT mx, MSG* out);
void paint_dispatched(HWND hwnd);  // WM_PAINT went by without BeginPaint: validate
void before_paint_message(Window* w);  // WM_NCPAINT due is sent first
std::shared_ptr<gdi::Surface> window_surface(Window* w);
gdi::Region visible_region(Window* w, bool client);  // in the top-level surface's coordinates
void update_dcs(Window* w);        // the window moved: its DCs (and its children's) follow
void drop_window_paint(Window* w); // the window goes: its DCs, caret, surface and counts
void paint_reset();                // a new desktop: no window has anything to paint
BOOL erase_background(HWND h, HDC hdc);
void screen_changed();             // something on the screen may look different
void driver_paint();               // paints the driver's own windows
void caret_overlay(gdi::Surface& s, const Window* top, int dx, int dy, bool blink_phase);
// A caret that shows: whether it is in its on phase at now, and when the phase turns next.
bool caret_blink(uint64_t now, bool* on, uint64_t* next_flip);
HWND caret_window();

// Non-client area (nonclient.cpp)
void nc_paint(HWND h);
void draw_bevel(HDC hdc, const RECT& r, bool pressed, int width);
void draw_arrow(HDC hdc, const RECT& r, int direction, bool grey);  // 0 up, 1 down, 2 left, 3 right
void draw_scroll_bar(HDC hdc, const RECT& r, bool vertical, int min, int max, int pos, bool enabled);

// Popup menus (menus_paint.cpp)
LRESULT popup_menu_proc(HWND, UINT, WPARAM, LPARAM);
// How a popup's loop ended: a choice or a click elsewhere, Escape, or Left/Right on a bar's popup.
enum PopupExit { POPUP_CLOSED, POPUP_ESCAPE, POPUP_LEFT, POPUP_RIGHT };
// TrackPopupMenu's loop; a popup of the menu bar (on_bar) also ends on Left and Right.
PopupExit track_popup(HMENU menu, UINT flags, int x, int y, HWND owner, bool on_bar);

// The screen (screen.cpp)
void compose_screen(gdi::Surface& out, bool blink_phase);
void screen_idle();                // the desktop went idle: a snapshot when the screen changed
void screen_reset();
gdi::DCPlace screen_place();
void draw_generic_icon(HDC hdc, int x, int y);
void draw_box_icon(HDC hdc, int x, int y, UINT kind);  // MB_ICONHAND, QUESTION, EXCLAMATION, ASTERISK
// An SS_ICON static naming one of the message box icons shows it.
constexpr const char* kBoxIconNames[] = {"#32513", "#32514", "#32515", "#32516"};

// Controls' pictures (controls_paint.cpp)
void paint_button(HWND h, HDC hdc);
void paint_static(HWND h, HDC hdc);
HICON static_icon(Window* w);  // an SS_ICON static's icon, loaded from its text when none was set
void paint_edit(HWND h, HDC hdc);
void paint_listbox(HWND h, HDC hdc);
void paint_combobox(HWND h, HDC hdc);
void paint_scrollbar(HWND h, HDC hdc);
HBRUSH control_brush(Window* w, HDC hdc, int type);  // WM_CTLCOLOR to the parent
HFONT control_font(const Window* w);
// The DC's font's metrics; those of the 3.1 system font when GDI cannot tell.
void text_metrics(HDC hdc, TEXTMETRIC* tm);
int list_item_height(Window* w);
int list_item_top(Window* w, int index);  // client y of an item (the top item at 0)
int list_item_at(Window* w, int y);       // -1 below the last
void list_visible_count(Window* w, int* count);
void list_update_scroll(Window* w);
void list_sync_heights(Window* w, UINT code, int index);
void edit_show_caret(Window* w);
LRESULT scrollbar_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT droplist_proc(HWND, UINT, WPARAM, LPARAM);
void combo_show_drop(Window* w, bool show);

// Controls and dialogs (dialogs.cpp)
LRESULT edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT button_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT static_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT listbox_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT combobox_proc(HWND, UINT, WPARAM, LPARAM);
void list_select(HWND h, int index, bool double_click);
LRESULT dialog_proc(HWND, UINT, WPARAM, LPARAM);
void button_click(HWND h);
void dialog_unwind(HWND dlg);
void box_unwind(OpenBox* box);

// Modules (modules.cpp)
struct Module {
  std::string name;  // upper case, no extension
  bool program = false;
  WinMainProc main = nullptr;
  const ModuleExport* exports = nullptr;
  size_t export_count = 0;
  const ModuleResources* res = nullptr;
  LibInitProc init = nullptr;
  LibExitProc exit = nullptr;
  // per desktop
  HMODULE hmod = 0;
  int usage = 0;
  void* dl = nullptr;
  const ModuleExport* dl_exports = nullptr;
  std::string path;
};
Module* find_program(const std::string& name);
Module* module_of(HINSTANCE h);
HMODULE module_handle(Module* m);
void reset_modules();
const ModuleResources* resources_of(HINSTANCE h);
// One character of bitmap art ('0'-'9', 'A'-'F') as its display colour; false for any other.
bool art_color(char c, uint32_t* rgb);
const DialogTemplate* find_dialog(HINSTANCE h, LPCSTR name);
std::string upper(const std::string& s);
std::string lower(const std::string& s);
std::string module_name_from(const std::string& word);

// Keyboard and mouse input (input.cpp)
void input_message_taken(const MSG& m);  // a key message left a queue: GetKeyState follows
bool input_translate(const MSG* m);      // TranslateMessage of a driver's key; false: not one
HMODULE keyboard_module();               // the driver loaded as KEYBOARD, or 0
LRESULT input_nc_button(HWND h, UINT msg, WPARAM hit, LPARAM lp);
LRESULT input_set_cursor(HWND h, WPARAM wp, LPARAM lp);
void input_window_gone(HWND h);
void input_reset();

// The view and the session (session.cpp)
void view_idle();                  // the desktop went idle: the view gets a changed screen
bool view_blink_deadline(uint64_t* out);  // real clock, a view showing a caret: its next turn
void view_cursor(HCURSOR cursor);
uint64_t screen_serial();          // (screen.cpp) bumped by every change that may show

// Modal dialogs asked on the console (console_dialog.cpp)
bool console_dialog_begin(HWND dlg);  // false: no console to ask on (a view, --batch, no tty)
void console_dialog_poll(HWND dlg);   // the modal loop's turn: asks when nothing else does
void console_dialog_end(HWND dlg);
void console_dialog_echo(HWND dlg);   // no console to ask on: what the dialog says, on stderr

// The clipboard (clipboard.cpp)
void clipboard_reset();
void clipboard_idle();  // --snapshot: a CF_BITMAP placed since the last look is written

// The menu bar opened by the mouse and the keyboard (menu_bar.cpp)
void menu_bar_press(HWND h, POINT screen);
void menu_bar_key(HWND h, char letter);  // 0: the first item
bool input_alt_alone();                  // (input.cpp) the Alt just released had no other key

// Keyboard navigation in dialogs (dialog_keys.cpp): IsDialogMessage.
BOOL dialog_message(HWND dlg, MSG* msg);

}  // namespace dsk

HMENU dsk_build_menu(const MenuItemTemplate* items, size_t count);
