// Private to the desktop core: the desktop's state shared by its source files.
// One mutex guards the state; the run baton (which task's code may run) is `running`.
// Code of the suite (window procedures, WinMain, callbacks) is never called with the mutex held.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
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

// The wake-up of one task's thread: a pipe the thread sleeps on. A pipe rather than a
// condition variable because the kernel runs the woken thread on the waker's processor when
// the waker goes to sleep at once, which a hand-off always does; a futex wake sends it to an
// idle processor instead, several times slower on a virtual machine. Pipes come from a pool
// and are never closed while the desktop is open, so a late wake-up byte can only ever reach
// a pipe of this desktop (where it is harmless: the sleeper looks at the baton again).
struct Baton {
  int read_fd = -1;
  int write_fd = -1;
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
  HWND filter_hwnd = 0;
  UINT filter_min = 0, filter_max = 0;
  bool idle_yield = false;          // PeekMessage found nothing: lowest priority
  int serving = 0;                  // depth of sent messages being served
  DWORD msg_time = 0;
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
};

struct State {
  std::mutex m;
  bool open = false;
  DesktopConfig config;
  std::atomic<Task*> running{nullptr};  // written under m; read lock-free while spinning
  Task* driver = nullptr;
  std::vector<Task*> tasks;  // every task but the driver, in start order
  std::vector<Task*> ended;  // threads to join
  std::vector<Baton> spare_batons;  // pipes of ended tasks, for the next ones
  uint64_t progress = 0;
  int polls_in_wait = 0;  // I/O polls made from tasks' message waits since the driver's last turn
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
void post_driver_action(HWND hwnd, std::function<void()> action);

// Windows (windows.cpp)
struct Window {
  HWND h = 0;
  Task* owner = nullptr;
  std::string cls;  // lower case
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
  // dialogs
  bool is_dialog = false;
  bool modal = false;
  bool ended = false;
  int result = 0;
  DLGPROC dlgproc = nullptr;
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
// The environment block is taken afresh from the process environment, as a new DOS session
// would inherit it.
void reset_environment();
std::vector<HWND> windows_locked();  // every live window, creation order
void notify_parent(Window* w, WORD code);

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
const DialogTemplate* find_dialog(HINSTANCE h, LPCSTR name);
std::string upper(const std::string& s);
std::string lower(const std::string& s);
std::string module_name_from(const std::string& word);

}  // namespace dsk

HMENU dsk_build_menu(const MenuItemTemplate* items, size_t count);
