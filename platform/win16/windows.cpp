// Window classes, windows, default processing, timers and menus.
// The window table is indexed by the 16-bit handle; only the baton holder changes a window, and
// table changes are made under the desktop mutex so that other threads may post.
#include <algorithm>
#include <cctype>
#include <cstring>
#include "win16/desktop_internal.h"

namespace dsk {

namespace {

// The record owns its strings: the pointers a program passes to RegisterClass may not outlive that
// call, so the names are copied into std::string members.
struct ClassRec {
  WNDCLASS wc;
  std::string name;
  // Set when the class names its menu by string. A menu given by integer resource stays in
  // wc.lpszMenuName, and CreateWindow tells the two cases apart by whether this is empty.
  std::string menu_name;
  // Null marks a built-in class.
  Module* module;
};

struct MenuItem {
  UINT flags;
  UINT id;
  std::string text;
  // Meaningful when flags has MF_POPUP; make_item then leaves id at 0, so a command search cannot
  // match the popup entry itself.
  HMENU sub;
};

struct MenuRec {
  std::vector<MenuItem> items;
};

// Handle 0 stays out of the range because it means "no window" throughout. The range ends just
// below 0x4000, where menu handles begin, so the two kinds never share a value.
constexpr HWND kFirstWindow = 0x0100;
constexpr HWND kLastWindow = 0x3FFF;
// One limit for the whole desktop, shared by the timers of all tasks.
constexpr size_t kMaxTimers = 32;
constexpr int kDialogExtra = 30;
constexpr int kMaxExtra = 1024;  // extra bytes per window or class

// One slot for each value a 16-bit handle can take, so a lookup needs no bounds check; an unused
// slot is null.
Window* g_win[65536];
// Moves on after each window instead of restarting at the lowest free slot, so a handle just freed
// is not handed out again at once.
HWND g_next_hwnd = kFirstWindow;
// Stamps windows in creation order. Handles cannot serve for that, since they wrap round.
uint64_t g_seq = 0;
int g_cascade = 0;  // top-level windows placed by default on this desktop
// Classes by name: the built-in ones (no module), and each program's own, which two programs may
// register under the same name, as Windows keeps an application's classes per module.
std::multimap<std::string, ClassRec> g_classes;
// A std::map keeps the address of a record while other menus come and go, so a MenuRec pointer
// holds until that very menu is erased.
std::map<HMENU, MenuRec> g_menus;
HMENU g_next_menu = 0x4000;
HWND g_focus = 0;

// The module's own class of that name first, then a built-in one, then another module's.
ClassRec* find_class(const std::string& name, const Module* module = nullptr) {
  // Names are compared in lower case, so "Edit" and "EDIT" reach the same records.
  auto [first, last] = g_classes.equal_range(lower(name));
  ClassRec* found = nullptr;
  for (auto it = first; it != last; ++it) {
    ClassRec* c = &it->second;
    if (c->module == module) return c;
    // A built-in class replaces an earlier candidate from another module; a foreign class is kept
    // only while nothing better has turned up.
    if (!found || !c->module) found = c;
  }
  return found;
}


// Goes straight into the table with a null module, which is what makes RegisterClass refuse the
// same name later.
void add_builtin(const char* name, WNDPROC proc, int extra, HBRUSH brush = 0) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.hbrBackground = brush;
  ClassRec rec{wc, lower(name), "", nullptr};
  g_classes.emplace(lower(name), rec);
}

HMENU new_menu() {
  for (;;) {
    HMENU h = g_next_menu++;
    // Handles run from 0x4000 to 0x4FFE and then start over; the loop steps past those still in
    // use.
    if (g_next_menu >= 0x4FFF) g_next_menu = 0x4000;
    if (!g_menus.count(h)) {
      g_menus[h] = MenuRec{};
      return h;
    }
  }
}

MenuRec* menu_rec(HMENU h) {
  auto it = g_menus.find(h);
  return it == g_menus.end() ? nullptr : &it->second;
}

// Replaces the whole item list, so it serves both to fill a new system menu and to undo a
// program's changes to it.
void fill_system_menu(MenuRec* m) {
  m->items = {
      {MF_STRING, SC_RESTORE, "&Restore", 0},     {MF_STRING, SC_MOVE, "&Move", 0},
      {MF_STRING, SC_SIZE, "&Size", 0},           {MF_STRING, SC_MINIMIZE, "Mi&nimize", 0},
      {MF_STRING, SC_MAXIMIZE, "Ma&ximize", 0},   {MF_SEPARATOR, 0, "", 0},
      {MF_STRING, SC_CLOSE, "&Close\tAlt+F4", 0}, {MF_SEPARATOR, 0, "", 0},
      {MF_STRING, SC_TASKLIST, "S&witch To...\tCtrl+Esc", 0},
  };
}

// Finds an item by command (searching popups) or by position.
bool find_item(HMENU h, UINT item, UINT flags, MenuRec** owner, size_t* index) {
  MenuRec* m = menu_rec(h);
  if (!m) return false;
  // A position counts within this menu alone; popups are not entered.
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return false;
    *owner = m;
    *index = item;
    return true;
  }
  // Depth first, so when a command id occurs twice the first in menu order wins. The owner handed
  // back may be a popup below h, and callers must edit that record, not h's. Separators are
  // skipped because their id, often 0, is no command.
  for (size_t i = 0; i < m->items.size(); i++) {
    MenuItem& it = m->items[i];
    if (it.flags & MF_POPUP) {
      if (find_item(it.sub, item, flags, owner, index)) return true;
    } else if (!(it.flags & MF_SEPARATOR) && it.id == item) {
      *owner = m;
      *index = i;
      return true;
    }
  }
  return false;
}

// Last step of a window's life: unhooks it from each table that names it, then deletes it. It
// takes the desktop mutex itself and sends no messages. The pointer is dead afterwards, so callers
// must go back to the handle.
void free_window(Window* w) {
  HWND h = w->h;
  std::unique_lock lk(st().m);
  // The parent may already be gone, hence the look through the table.
  if (Window* p = w->parent ? g_win[w->parent] : nullptr)
    p->children.erase(std::remove(p->children.begin(), p->children.end(), h), p->children.end());
  auto& ts = st().timers;
  // The second test spares timers without a window, whose hwnd is 0.
  ts.erase(std::remove_if(ts.begin(), ts.end(), [&](const Timer& t) { return t.hwnd == h && t.hwnd; }),
           ts.end());
  // The system menu was made for this window by GetSystemMenu, so it ends here too.
  if (w->sysmenu) g_menus.erase(w->sysmenu);
  zorder_remove(h);
  drop_window_paint(w);
  // A font set through WM_SETFONT belongs to the sender; only one marked as the window's own is
  // deleted.
  if (w->own_font) DeleteObject(w->font);
  g_win[h] = nullptr;
  input_window_gone(h);
  if (g_focus == h) g_focus = 0;
  if (active_hwnd() == h) active_hwnd() = 0;
  delete w;
}

}  // namespace

// Handle 0 and a handle whose window is gone both give null, so callers can use this as the
// validity test after a message has run.
Window* window(HWND h) { return h ? g_win[h] : nullptr; }
Window* window_locked(HWND h) { return h ? g_win[h] : nullptr; }

// Returns a reference, so callers also assign the active window through it.
HWND& active_hwnd() {
  static HWND active = 0;
  return active;
}

// The class is looked up afresh by the name and module kept in the window, so a window never holds
// a pointer to a record that UnregisterClass may erase. Without a match the answer is 0.
HBRUSH class_brush(const Window* w) {
  ClassRec* c = find_class(w->cls, w->cls_module);
  return c ? c->wc.hbrBackground : 0;
}

HICON class_icon(const Window* w) {
  ClassRec* c = find_class(w->cls, w->cls_module);
  return c ? c->wc.hIcon : 0;
}

UINT class_style(const Window* w) {
  ClassRec* c = find_class(w->cls, w->cls_module);
  return c ? c->wc.style : 0;
}

// The caller holds the desktop mutex. The order is that of creation, oldest first.
std::vector<HWND> windows_locked() {
  std::vector<Window*> ws;
  for (unsigned h = kFirstWindow; h <= kLastWindow; h++)
    if (g_win[h]) ws.push_back(g_win[h]);
  // Table order would go wrong once handles have wrapped: a newer window may then sit in a lower
  // slot.
  std::sort(ws.begin(), ws.end(), [](Window* a, Window* b) { return a->seq < b->seq; });
  std::vector<HWND> out;
  for (Window* w : ws) out.push_back(w->h);
  return out;
}

// Procedure and handle are read before the call, and w is not touched after it, because the
// procedure may destroy its own window.
LRESULT call_proc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC p = w->proc;
  HWND h = w->h;
  return p ? p(h, msg, wp, lp) : 0;
}

// Returns the desktop to its starting state. Windows are deleted without messages or the unhooking
// done by free_window, since the tables that name them are cleared wholesale below.
void reset_windows() {
  std::unique_lock lk(st().m);
  // Only the slots in use are written: the table's untouched pages cost no memory.
  for (auto& w : g_win) {
    if (!w) continue;
    delete w;
    w = nullptr;
  }
  g_next_hwnd = kFirstWindow;
  reset_dialog_hooks();
  g_classes.clear();
  g_menus.clear();
  g_next_menu = 0x4000;
  g_focus = 0;
  g_cascade = 0;
  active_hwnd() = 0;
  zorder().clear();
  paint_reset();
  // The built-in classes must be added after g_classes is cleared, and before a program creates
  // its first control.
  add_builtin("edit", edit_proc, 0);
  add_builtin("button", button_proc, 0);
  add_builtin("static", static_proc, 0);
  add_builtin("listbox", listbox_proc, 0);
  add_builtin("combobox", combobox_proc, 0);
  add_builtin("scrollbar", scrollbar_proc, 0);
  add_builtin("combolbox", droplist_proc, 0);
  add_builtin("#32768", popup_menu_proc, 0);
  // Windows' convention for a system colour as class background is the colour index plus one,
  // which keeps index 0 distinct from "no brush".
  add_builtin("#32770", dialog_proc, kDialogExtra, (HBRUSH)(COLOR_WINDOW + 1));
}

void destroy_task_windows(Task* t) {
  // A task's windows go with it, silently: its code has ended.
  std::vector<Window*> mine;
  {
    // The windows are gathered first and freed after this block, because free_window takes the
    // same mutex and changes the table.
    std::unique_lock lk(st().m);
    for (auto* w : g_win)
      if (w && w->owner == t) mine.push_back(w);
  }
  for (Window* w : mine) free_window(w);
  std::unique_lock lk(st().m);
  for (auto it = g_classes.begin(); it != g_classes.end();) {
    Module* m = it->second.module;
    // Two running copies of a program share one module and its classes. When the first ends, the
    // second still needs them, so they go with the last task of the module.
    bool other = m && std::any_of(st().tasks.begin(), st().tasks.end(),
                                  [&](Task* o) { return o != t && o->module == m; });
    // Built-in classes have no module and stay. erase returns the following element, which keeps
    // the loop valid.
    it = (m && m == t->module && !other) ? g_classes.erase(it) : std::next(it);
  }
}

void notify_parent(Window* w, WORD code) {
  if (!w->parent) return;
  // The control's id travels in wParam, its handle in the low word of lParam and the code in the
  // high word: handle 0x0105 with code 0x0300 gives 0x03000105.
  SendMessage(w->parent, WM_COMMAND, w->id, MAKELONG(w->h, code));
}

// ---- timers -----------------------------------------------------------------------------------------------
void drop_task_timers(Task* t) {
  auto& ts = st().timers;
  // Matching by task catches both its window timers and its windowless ones.
  ts.erase(std::remove_if(ts.begin(), ts.end(), [&](const Timer& x) { return x.task == t; }), ts.end());
}

// Asks without taking: the pending flags stay as they are.
bool task_has_timer(Task* t, HWND hwnd, UINT mn, UINT mx) {
  // A message range of 0 to 0 means no filter; otherwise WM_TIMER must lie inside it. take_timer
  // uses the same test, so the two agree.
  if (!(mn == 0 && mx == 0) && !(WM_TIMER >= mn && WM_TIMER <= mx)) return false;
  for (const Timer& x : st().timers)
    if (x.task == t && x.pending && (!hwnd || x.hwnd == hwnd)) return true;
  return false;
}

// Builds the WM_TIMER message from a pending flag rather than from a queue. With remove false the
// flag stays set, so a later call finds the same tick again.
bool take_timer(Task* t, HWND hwnd, UINT mn, UINT mx, bool remove, MSG* out) {
  if (!(mn == 0 && mx == 0) && !(WM_TIMER >= mn && WM_TIMER <= mx)) return false;
  Timer* best = nullptr;
  for (Timer& x : st().timers) {
    if (x.task != t || !x.pending || (hwnd && x.hwnd != hwnd)) continue;
    // The tick that fell due first goes first; at equal times the timer created earlier wins,
    // which makes the order repeatable.
    if (!best || x.due < best->due || (x.due == best->due && x.seq < best->seq)) best = &x;
  }
  if (!best) return false;
  *out = MSG{best->hwnd, WM_TIMER, (WPARAM)best->id, (LPARAM)(uintptr_t)best->proc, (DWORD)best->due, {0, 0}};
  // Only the tick is consumed. The timer itself stays in the list until it is killed or its window
  // or task goes.
  if (remove) best->pending = false;
  return true;
}

// No timer falls due before this (it may be earlier than the first deadline once a timer has
// gone): the message wait asks at each turn whether a timer fell due, and mostly none did.
static uint64_t g_first_deadline = UINT64_MAX;

// Only ever lowers the bound, so a timer set with a short period is not slept past.
// fire_due_timers raises it again when it has scanned the list.
static void timer_deadline_set(uint64_t deadline) { g_first_deadline = std::min(g_first_deadline, deadline); }

// Marks due timers as pending and sets their next deadline. It delivers nothing itself; take_timer
// turns the flag into a message.
void fire_due_timers(uint64_t now) {
  State& s = st();
  if (now < g_first_deadline) return;
  // With no timers left the bound stays at the maximum, and calls return at once until SetTimer
  // lowers it.
  uint64_t first = UINT64_MAX;
  for (Timer& x : s.timers) {
    if (x.deadline > now) {
      first = std::min(first, x.deadline);
      continue;
    }
    // A timer has at most one tick outstanding. If the last was not fetched yet, due keeps its
    // older time and progress is not counted again.
    if (!x.pending) {
      x.pending = true;
      x.due = x.deadline;
      s.progress++;
    }
    x.deadline += x.period;
    // With a period of 100, a deadline of 1000 and now at 1350, the next step would be 1100,
    // already past, so the deadline becomes 1450 and one tick stands for those missed.
    if (x.deadline <= now) x.deadline = now + x.period;  // ticks missed meanwhile coalesce
    first = std::min(first, x.deadline);
  }
  g_first_deadline = first;
}

// Earliest moment at which something is to happen, from the caret or view blink and the timers.
// The out value has meaning only when the result is true.
bool next_deadline(uint64_t* out) {
  bool any = view_blink_deadline(out);
  for (const Timer& x : st().timers) {
    // While nothing has been found, *out holds no usable value, so the first timer overwrites it
    // without comparing.
    if (!any || x.deadline < *out) *out = x.deadline;
    any = true;
  }
  return any;
}

}  // namespace dsk

using namespace dsk;

UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc) {
  State& s = st();
  Task* me = self();
  std::unique_lock lk(s.m);
  if (!s.open || !me) return 0;
  // A count of calls that are to fail: each such call uses one up.
  if (s.timer_fail > 0) {
    s.timer_fail--;
    return 0;
  }
  Task* owner = me;
  if (hwnd) {
    Window* w = window_locked(hwnd);
    if (!w) return 0;
    // The ticks go to the task that owns the window, which need not be the caller.
    owner = w->owner;
    for (Timer& x : s.timers)
      if (x.hwnd == hwnd && x.id == id) {
        // Setting an existing timer again restarts it in place, so it works even when the table is
        // full. An elapse of 0 becomes 1, since a period of 0 would never move the deadline
        // forward.
        x.period = std::max<UINT>(elapse, 1);
        x.deadline = now_ms_locked() + x.period;
        x.proc = proc;
        timer_deadline_set(x.deadline);
        // 0 reports failure, so success with an id of 0 is answered with 1.
        return id ? id : 1;
      }
  } else {
    for (;;) {
      // Without a window the caller's id is ignored and a free one is chosen.
      UINT cand = s.next_free_timer_id++;
      // When the counter comes round to 0 it skips to 1, as 0 would read as failure.
      if (s.next_free_timer_id == 0) s.next_free_timer_id = 1;
      if (std::none_of(s.timers.begin(), s.timers.end(), [&](const Timer& x) { return !x.hwnd && x.id == cand; })) {
        id = cand;
        break;
      }
    }
  }
  if (s.timers.size() >= kMaxTimers) return 0;
  UINT period = std::max<UINT>(elapse, 1);
  s.timers.push_back(Timer{hwnd, id, owner, proc, period, now_ms_locked() + period, s.timer_seq++, false, 0});
  timer_deadline_set(s.timers.back().deadline);
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT id) {
  State& s = st();
  Task* me = self();
  std::unique_lock lk(s.m);
  auto& ts = s.timers;
  auto it = std::find_if(ts.begin(), ts.end(), [&](const Timer& x) {
    // A windowless timer can be killed only by the task that set it. A tick still pending goes
    // too, because it lives in the timer record.
    return x.hwnd == hwnd && x.id == id && (hwnd || x.task == me);
  });
  if (it == ts.end()) return FALSE;
  ts.erase(it);
  return TRUE;
}

// ---- classes and windows ----------------------------------------------------------------------------------------
BOOL RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return FALSE;
  if (wc->cbWndExtra < 0 || wc->cbWndExtra > kMaxExtra || wc->cbClsExtra < 0 || wc->cbClsExtra > kMaxExtra)
    return FALSE;
  std::unique_lock lk(st().m);
  std::string key = lower(wc->lpszClassName);
  Module* module = module_of(wc->hInstance);
  auto [first, last] = g_classes.equal_range(key);
  // A built-in name cannot be taken over, nor can a module register a name twice; the same name
  // from another module is allowed.
  for (auto it = first; it != last; ++it)
    if (!it->second.module || it->second.module == module) return FALSE;
  ClassRec rec{*wc, key, wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName) ? wc->lpszMenuName : "", module};
  // The copied structure still points at the caller's string, which may not last; the key and name
  // hold the text instead.
  rec.wc.lpszClassName = nullptr;
  if (!rec.menu_name.empty()) rec.wc.lpszMenuName = nullptr;
  g_classes.emplace(key, rec);
  return TRUE;
}

BOOL UnregisterClass(LPCSTR name, HINSTANCE hinst) {
  if (!name) return FALSE;
  std::unique_lock lk(st().m);
  // find_class can fall back to a class outside the given module, so the record found is matched
  // below by address.
  ClassRec* c = find_class(name, module_of(hinst));
  if (!c) return FALSE;
  auto [first, last] = g_classes.equal_range(lower(name));
  for (auto it = first; it != last; ++it)
    if (&it->second == c) {
      g_classes.erase(it);
      break;
    }
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE hinst, LPCSTR name, WNDCLASS* wc) {
  if (!name) return FALSE;
  std::unique_lock lk(st().m);
  ClassRec* c = find_class(name, module_of(hinst));
  if (!c) return FALSE;
  // A null wc turns the call into a plain test of whether the class exists.
  if (wc) *wc = c->wc;
  return TRUE;
}

// Works in two phases: under the mutex the window is filled in and entered in the tables, then
// with the mutex released its menu is loaded and its creation messages are sent. Message handlers
// may run arbitrary code, so after each one the window must be looked up again by handle.
HWND CreateWindow(LPCSTR cls, LPCSTR title, DWORD style, int x, int y, int cx, int cy, HWND parent,
                  HMENU menu, HINSTANCE hinst, LPVOID param) {
  Task* me = self();
  if (!cls || !me) return 0;
  Window* w = new Window;
  HMENU class_menu_id = 0;
  // Copied out of the class record, because the record may not be used once the mutex is released.
  std::string class_menu;
  {
    std::unique_lock lk(st().m);
    ClassRec* c = find_class(cls, hinst ? module_of(hinst) : me->module);
    if (!c || (parent && !window_locked(parent))) {
      delete w;
      return 0;
    }
    HWND h = 0;
    // Tries each handle in the range once, so a full table ends in failure instead of an endless
    // loop.
    for (unsigned n = 0; n <= kLastWindow - kFirstWindow; n++) {
      HWND cand = g_next_hwnd++;
      if (g_next_hwnd > kLastWindow) g_next_hwnd = kFirstWindow;
      if (!g_win[cand]) {
        h = cand;
        break;
      }
    }
    if (!h) {
      delete w;
      return 0;
    }
    w->h = h;
    w->owner = me;
    w->cls = c->name;
    w->cls_module = c->module;
    w->proc = c->wc.lpfnWndProc;
    w->text = title ? title : "";
    w->style = style;
    w->created_style = style;
    w->parent = parent;
    // The menu argument has two uses: for a child window it carries the control id, otherwise a
    // menu handle.
    if (style & WS_CHILD)
      w->id = (WORD)menu;
    else
      w->menu = menu;
    w->hinst = hinst;
    w->visible = (style & WS_VISIBLE) != 0;
    w->iconic = (style & WS_MINIMIZE) != 0;
    w->enabled = !(style & WS_DISABLED);
    if (!(style & WS_CHILD)) {
      // Default places cascade from the screen's corner; the default size is three quarters
      // of the screen.
      int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
      if (x == CW_USEDEFAULT) {
        // With a step of 24, successive windows open at 0, 24 and so on up to 168, and the ninth
        // is back at 0. A default x decides y as well, whatever the caller passed for it.
        int n = g_cascade++ % 8;
        x = n * step, y = n * step;
      }
      // On a 640 by 480 screen this gives 480 by 360.
      if (cx == CW_USEDEFAULT) cx = GetSystemMetrics(SM_CXSCREEN) * 3 / 4, cy = GetSystemMetrics(SM_CYSCREEN) * 3 / 4;
    } else {
      if (x == CW_USEDEFAULT) x = y = 0;
      if (cx == CW_USEDEFAULT) cx = cy = 0;
    }
    // The rectangle stores edges, not a size: x 10 with cx 200 gives a right edge of 210.
    w->rect = RECT{(SHORT)x, (SHORT)y, (SHORT)(x + cx), (SHORT)(y + cy)};
    w->extra.assign((size_t)std::max(0, c->wc.cbWndExtra), 0);
    w->seq = ++g_seq;
    w->is_dialog = c->name == "#32770";
    w->modal_frame = w->is_dialog && (style & DS_MODALFRAME);
    // An owned popup is listed here as well as a child, so DestroyWindow on the owner takes it
    // along.
    if (parent) g_win[parent]->children.push_back(h);
    // Entered once its fields are set, so a thread that takes the mutex next sees a complete
    // window.
    g_win[h] = w;
    // Children are not in the z-order list, which holds top-level windows.
    if (!(style & WS_CHILD)) zorder_insert(w, HWND_TOP);
    class_menu = c->menu_name;
    class_menu_id = IS_INTRESOURCE(c->wc.lpszMenuName) ? (HMENU)(uintptr_t)c->wc.lpszMenuName : 0;
  }
  HWND h = w->h;
  // The class menu is a fallback for when the caller names none; a child has no menu bar, so it is
  // left out.
  if (!(style & WS_CHILD) && !menu) {
    if (!class_menu.empty())
      w->menu = LoadMenu(hinst, class_menu.c_str());
    else if (class_menu_id)
      w->menu = LoadMenu(hinst, MAKEINTRESOURCE(class_menu_id));
  }
  CREATESTRUCT cs{param, hinst, menu, parent, (SHORT)cy, (SHORT)cx, (SHORT)y, (SHORT)x, (LONG)style, title, cls, 0};
  // Either message can veto the window: WM_NCCREATE by returning 0, WM_CREATE by returning -1.
  if (!SendMessage(h, WM_NCCREATE, 0, (LPARAM)&cs) || SendMessage(h, WM_CREATE, 0, (LPARAM)&cs) == -1) {
    // The handler may already have destroyed the window itself.
    if (IsWindow(h)) DestroyWindow(h);
    return 0;
  }
  if ((w = window(h)) && w->visible) invalidate(w, nullptr, true, true, true);
  return IsWindow(h) ? h : 0;
}

BOOL DestroyWindow(HWND h) {
  Window* w = window(h);
  // The flag stops a second pass when a handler for WM_DESTROY calls DestroyWindow on the same
  // window again.
  if (!w || w->destroying) return FALSE;
  w->destroying = true;
  // Must come while the window is still in the tables, since the parent has to repaint the area it
  // covered.
  if (is_child(w) && shown(w)) invalidate_parent_area(w, w->rect);
  if (!is_child(w) && active_hwnd() == h) {
    // The window below takes the activation.
    active_hwnd() = 0;
    // Takes the topmost window that is visible, not an icon and not itself on the way out. If
    // there is none, no window is active.
    for (HWND z : zorder())
      if (Window* o = window(z); o && z != h && o->visible && !o->iconic && !o->destroying) {
        active_hwnd() = z;
        invalidate_frame(o);
        break;
      }
  }
  SendMessage(h, WM_DESTROY, 0, 0);
  // A copy, because free_window removes each child from the parent's list while this loop runs.
  // Children go after the parent's WM_DESTROY and before its WM_NCDESTROY.
  std::vector<HWND> kids = w->children;
  for (HWND k : kids) DestroyWindow(k);
  SendMessage(h, WM_NCDESTROY, 0, 0);
  if ((w = window(h))) free_window(w);
  return TRUE;
}

BOOL IsWindow(HWND h) { return window(h) != nullptr; }
BOOL IsIconic(HWND h) {
  Window* w = window(h);
  return w && w->iconic;
}
BOOL IsWindowVisible(HWND h) {
  Window* w = window(h);
  return w && w->visible;
}
BOOL IsWindowEnabled(HWND h) {
  Window* w = window(h);
  return w && w->enabled;
}

BOOL EnableWindow(HWND h, BOOL enable) {
  Window* w = window(h);
  if (!w) return FALSE;
  // The return value is the earlier state, nonzero if the window was disabled, and not a sign of
  // success.
  BOOL was_disabled = !w->enabled;
  bool now = enable != 0;
  if (w->enabled != now) {
    // The flag and the WS_DISABLED style bit state the same thing and are changed together.
    w->enabled = now;
    if (now)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    SendMessage(h, WM_ENABLE, (WPARAM)now, 0);
    if (!now && g_focus == h) g_focus = 0;
    if ((w = window(h))) invalidate(w, nullptr, true, true, false);
  }
  return was_disabled;
}

HWND SetFocus(HWND h) {
  HWND old = g_focus;
  // An invalid handle leaves the focus where it was, while 0 takes it away from all windows.
  if (h && !window(h)) return 0;
  if (old == h) return old;
  // Set before the messages go out, so a handler that calls GetFocus already gets the new window.
  g_focus = h;
  // Only windows of the calling task hear of it: a focus change never switches tasks here.
  Window* ow = window(old);
  if (ow && ow->owner == self()) SendMessage(old, WM_KILLFOCUS, h, 0);
  if (h && window(h)->owner == self()) SendMessage(h, WM_SETFOCUS, old, 0);
  return old;
}

HWND GetFocus() { return window(g_focus) ? g_focus : 0; }

void SetWindowText(HWND h, LPCSTR text) { SendMessage(h, WM_SETTEXT, 0, (LPARAM)(text ? text : "")); }

int GetWindowText(HWND h, LPSTR buf, int size) {
  Window* w = window(h);
  if (!w || !buf || size <= 0) return 0;
  // Within the task the window's procedure answers, so a control can supply its own text. For
  // another task's window the stored text is read directly and none of that task's code runs.
  if (w->owner == self()) return (int)SendMessage(h, WM_GETTEXT, (WPARAM)size, (LPARAM)buf);
  // One byte is kept for the terminator: "Program" into a buffer of 5 gives "Prog" and returns 4.
  int n = (int)std::min<size_t>(w->text.size(), (size_t)size - 1);
  std::memcpy(buf, w->text.data(), (size_t)n);
  buf[n] = 0;
  return n;
}

int GetWindowTextLength(HWND h) {
  Window* w = window(h);
  if (!w) return 0;
  if (w->owner == self()) return (int)SendMessage(h, WM_GETTEXTLENGTH, 0, 0);
  return (int)w->text.size();
}

HWND GetParent(HWND h) {
  Window* w = window(h);
  return w ? w->parent : 0;
}

HTASK GetWindowTask(HWND h) {
  Window* w = window(h);
  return w ? w->owner->htask : 0;
}

HWND FindWindow(LPCSTR cls, LPCSTR title) { return desktop_find_window(cls, title); }

static bool read_extra(Window* w, int index, size_t n, DWORD* out) {
  if (index < 0 || (size_t)index + n > w->extra.size()) return false;
  DWORD v = 0;
  // The low byte comes first: bytes 34 12 in hexadecimal read as the word 0x1234. write_extra
  // stores in the same order, so a long can also be read as two words.
  for (size_t i = 0; i < n; i++) v |= (DWORD)w->extra[(size_t)index + i] << (8 * i);
  *out = v;
  return true;
}

static void write_extra(Window* w, int index, size_t n, DWORD v) {
  // A write that would reach outside the extra bytes is dropped whole, not in part.
  if (index < 0 || (size_t)index + n > w->extra.size()) return;
  for (size_t i = 0; i < n; i++) w->extra[(size_t)index + i] = (unsigned char)(v >> (8 * i));
}

WORD GetWindowWord(HWND h, int index) {
  Window* w = window(h);
  if (!w) return 0;
  switch (index) {
    case GWW_ID: return w->id;
    case GWW_HINSTANCE: return w->hinst;
    case GWW_HWNDPARENT: return w->parent;
  }
  DWORD v = 0;
  // An index outside the extra bytes gives 0, the same as a stored 0.
  return read_extra(w, index, 2, &v) ? (WORD)v : 0;
}

WORD SetWindowWord(HWND h, int index, WORD value) {
  Window* w = window(h);
  if (!w) return 0;
  WORD old = GetWindowWord(h, index);
  switch (index) {
    case GWW_ID: w->id = value; break;
    case GWW_HINSTANCE: w->hinst = value; break;
    case GWW_HWNDPARENT: w->parent = value; break;
    default: write_extra(w, index, 2, value);
  }
  return old;
}

LONG GetWindowLong(HWND h, int index) {
  Window* w = window(h);
  if (!w) return 0;
  if (index == GWL_STYLE) return (LONG)w->style;
  DWORD v = 0;
  return read_extra(w, index, 4, &v) ? (LONG)v : 0;
}

LONG SetWindowLong(HWND h, int index, LONG value) {
  Window* w = window(h);
  if (!w) return 0;
  LONG old = GetWindowLong(h, index);
  if (index == GWL_STYLE) {
    w->style = (DWORD)value;
    invalidate(w, nullptr, true, true, false);
  } else
    write_extra(w, index, 4, (DWORD)value);
  return old;
}

// Native pointers may be wider than the four bytes GetWindowLong handles, so they live in a map
// keyed by index, apart from the extra bytes. An index never set gives 0.
LPARAM GetWindowPtr(HWND h, int index) {
  Window* w = window(h);
  if (!w) return 0;
  if (index == GWL_WNDPROC) return (LPARAM)(uintptr_t)w->proc;
  if (w->is_dialog && index == DWL_DLGPROC) return (LPARAM)(uintptr_t)w->dlgproc;
  auto it = w->ptrs.find(index);
  return it == w->ptrs.end() ? 0 : it->second;
}

LPARAM SetWindowPtr(HWND h, int index, LPARAM value) {
  Window* w = window(h);
  if (!w) return 0;
  // The old value is returned so that a program replacing the window procedure can pass messages
  // on to it through CallWindowProc.
  LPARAM old = GetWindowPtr(h, index);
  if (index == GWL_WNDPROC)
    w->proc = (WNDPROC)(uintptr_t)value;
  else if (w->is_dialog && index == DWL_DLGPROC)
    w->dlgproc = (DLGPROC)(uintptr_t)value;
  else
    w->ptrs[index] = value;
  return old;
}

LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return proc ? proc(h, msg, wp, lp) : 0;
}

static LRESULT copy_text(const std::string& text, WPARAM size, LPARAM buf) {
  if (!buf || size == 0) return 0;
  size_t n = std::min<size_t>(text.size(), (size_t)size - 1);
  std::memcpy((char*)buf, text.data(), n);
  ((char*)buf)[n] = 0;
  return (LRESULT)n;
}

LRESULT DefWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window(h);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE:
      // Without this TRUE, CreateWindow would give up on a window that leaves the message to
      // default processing.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_SYSCHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      // Alt+letter, Alt alone and F10 open the top-level window's menu bar.
      char letter = msg == WM_SYSCHAR ? (char)wp : 0;
      bool opens = msg == WM_SYSCHAR ? std::isalnum((unsigned char)letter) != 0
                   : msg == WM_SYSKEYDOWN ? wp == VK_F10
                                          : wp == VK_MENU && input_alt_alone();
      // A popup without a menu (a modeless dialog) passes it to the window that owns it.
      Window* top = top_level(w);
      while (top && !top->menu && top->parent) top = top_level(window(top->parent));
      // A window disabled under a modal dialog takes no keys.
      if (!top || !top->enabled) return 0;
      if (msg == WM_SYSKEYDOWN && wp == 0x73 && (lp & (1L << 29))) {  // Alt+F4
        SendMessage(top->h, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
      }
      // Alt alone and F10 arrive here with letter 0, which opens the bar without choosing an
      // entry.
      if (opens && top->menu) SendMessage(top->h, WM_SYSCOMMAND, SC_KEYMENU, (LPARAM)(unsigned char)letter);
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits of a system command are for the system's own use, so 0xF012 must count
      // as 0xF010.
      switch (wp & 0xFFF0) {
        case SC_KEYMENU: menu_bar_key(h, (char)lp); break;
        case SC_CLOSE: SendMessage(h, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(h, SW_MINIMIZE); break;
        case SC_MAXIMIZE:
        case SC_RESTORE:
          // An icon asks its window first; FALSE keeps it an icon.
          if (w->iconic && !SendMessage(h, WM_QUERYOPEN, 0, 0)) break;
          ShowWindow(h, (wp & 0xFFF0) == SC_MAXIMIZE ? SW_SHOWMAXIMIZED : SW_RESTORE);
          break;
      }
      return 0;
    case WM_SETTEXT:
      w->text = lp ? (const char*)lp : "";
      // WS_CAPTION consists of more than one bit, so a plain nonzero test would also accept a
      // window that has just a border. An icon shows its title too.
      if ((w->style & WS_CAPTION) == WS_CAPTION || w->iconic) invalidate_frame(w), screen_changed();
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair marks the window as painted; without it WM_PAINT would keep coming back.
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return erase_background(h, (HDC)wp);
    case WM_NCPAINT:
      nc_paint(h);
      return 0;
    case WM_NCHITTEST:
      // The casts to SHORT restore the sign, as a point left of or above the screen has negative
      // coordinates: 0xFFF6 is -10.
      return nc_hit_test(w, POINT{(SHORT)LOWORD(lp), (SHORT)HIWORD(lp)});
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      return input_nc_button(h, msg, wp, lp);
    case WM_SETCURSOR:
      // A child asks its parent first, as 3.1 does; TRUE from the parent ends the search.
      if (is_child(w) && SendMessage(w->parent, WM_SETCURSOR, wp, lp)) return TRUE;
      return input_set_cursor(h, wp, lp);
    case WM_CTLCOLOR: {
      HDC hdc = (HDC)wp;
      if (HIWORD(lp) == CTLCOLOR_SCROLLBAR) {
        SetBkColor(hdc, RGB(255, 255, 255));
        SetTextColor(hdc, RGB(0, 0, 0));
        return GetSysColorBrush(COLOR_SCROLLBAR);
      }
      SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
      return GetSysColorBrush(COLOR_WINDOW);
    }
    case WM_SETREDRAW:
      w->redraw = wp != 0;
      refresh_paint_tree(w);
      return 0;
    case WM_SETFONT:
      w->font = (HFONT)wp;
      if (LOWORD(lp)) invalidate(w, nullptr, true, false, false);
      return 0;
    case WM_GETFONT:
      return w->font;
    case WM_GETTEXT:
      return copy_text(w->text, wp, lp);
    case WM_GETTEXTLENGTH:
      return (LRESULT)w->text.size();
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
      // Consent is the default, so an icon whose program ignores WM_QUERYOPEN can still be
      // restored.
      return TRUE;
  }
  return 0;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  // A timer procedure travels in lParam and is called directly, which is how timers without a
  // window reach their code.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = (TIMERPROC)(uintptr_t)msg->lParam;
    proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  Window* w = window(msg->hwnd);
  // A window procedure runs only in the task that owns the window; messages for others are
  // dropped.
  if (!w || w->owner != self()) return 0;
  if (msg->message != WM_PAINT) return call_proc(w, msg->message, msg->wParam, msg->lParam);
  w->in_begin_paint = false;
  LRESULT r = call_proc(w, msg->message, msg->wParam, msg->lParam);
  // Takes the handle and not w, since the procedure may have destroyed the window while painting.
  paint_dispatched(msg->hwnd);
  return r;
}

BOOL TranslateMessage(const MSG* msg) {
  // Keys from the keyboard driver get their characters from its ToAscii; the test driver's
  // desktop_key posts both already.
  if (msg && input_translate(msg)) return TRUE;
  // A key press counts as translated even when no character was produced.
  return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN);
}

// ---- menus -----------------------------------------------------------------------------------------------------------
HMENU CreateMenu() { return new_menu(); }
HMENU CreatePopupMenu() { return new_menu(); }

BOOL DestroyMenu(HMENU h) {
  MenuRec* m = menu_rec(h);
  if (!m) return FALSE;
  // The popups are noted and the record erased before descending: m is dead after the erase, and a
  // popup that leads back to h finds it gone, which ends the recursion.
  std::vector<HMENU> subs;
  for (auto& it : m->items)
    if (it.flags & MF_POPUP) subs.push_back(it.sub);
  g_menus.erase(h);
  for (HMENU s : subs) DestroyMenu(s);
  return TRUE;
}

HMENU GetMenu(HWND h) {
  Window* w = window(h);
  return w ? w->menu : 0;
}

BOOL SetMenu(HWND h, HMENU menu) {
  Window* w = window(h);
  if (!w) return FALSE;
  bool had = w->menu != 0;
  w->menu = menu;
  // Gaining or losing the menu bar changes the room left for the client area; swapping one menu
  // for another needs just a new frame. The old menu is not destroyed, so it remains the caller's.
  if (had != (menu != 0)) {
    RECT r{};
    geometry_changed(w, r, false, true);
  } else {
    invalidate_frame(w);
  }
  return TRUE;
}

void DrawMenuBar(HWND h) {
  if (Window* w = window(h)) invalidate_frame(w);
}

HMENU GetSubMenu(HMENU h, int pos) {
  MenuRec* m = menu_rec(h);
  if (!m || pos < 0 || (size_t)pos >= m->items.size()) return 0;
  return (m->items[(size_t)pos].flags & MF_POPUP) ? m->items[(size_t)pos].sub : 0;
}

HMENU GetSystemMenu(HWND h, BOOL revert) {
  Window* w = window(h);
  if (!w) return 0;
  // Built on first request, one for each window, so a program can change its own without touching
  // others. free_window erases it.
  if (!w->sysmenu) {
    w->sysmenu = new_menu();
    fill_system_menu(menu_rec(w->sysmenu));
  }
  // Reverting restores the items under the same handle and returns 0, as there is no changed menu
  // to hand out.
  if (revert) {
    fill_system_menu(menu_rec(w->sysmenu));
    return 0;
  }
  return w->sysmenu;
}

static MenuItem make_item(UINT flags, UINT id, LPCSTR text) {
  // The flags that say how to find an item or what to do with it are stripped; only those
  // describing the item are stored.
  MenuItem it{(UINT)(flags & ~(MF_BYPOSITION | MF_APPEND | MF_CHANGE | MF_DELETE | MF_REMOVE)), id, "", 0};
  if (flags & MF_POPUP) {
    // For a popup the id argument carries the handle of the submenu.
    it.sub = (HMENU)id;
    it.id = 0;
  }
  // With MF_BITMAP the text argument is not a string and must not be read as one.
  if (!(flags & MF_SEPARATOR) && text && !(flags & (MF_BITMAP))) it.text = text;
  return it;
}

BOOL AppendMenu(HMENU h, UINT flags, UINT id, LPCSTR text) {
  MenuRec* m = menu_rec(h);
  if (!m) return FALSE;
  m->items.push_back(make_item(flags, id, text));
  return TRUE;
}

BOOL InsertMenu(HMENU h, UINT pos, UINT flags, UINT id, LPCSTR text) {
  MenuRec* owner;
  size_t index;
  if (pos == (UINT)-1 || (pos == 0xFFFF && (flags & MF_BYPOSITION)) || !find_item(h, pos, flags, &owner, &index)) {
    // A position past the end means "append", but an unknown command id is an error.
    if (!(flags & MF_BYPOSITION)) return FALSE;
    return AppendMenu(h, flags, id, text);
  }
  // Goes in front of the item found, in the menu that holds it, which for a command id may be a
  // popup.
  owner->items.insert(owner->items.begin() + (long)index, make_item(flags, id, text));
  return TRUE;
}

BOOL ModifyMenu(HMENU h, UINT pos, UINT flags, UINT id, LPCSTR text) {
  MenuRec* owner;
  size_t index;
  if (!find_item(h, pos, flags, &owner, &index)) return FALSE;
  // The item is replaced as a whole, so a check mark or grey state is lost unless flags states it
  // again.
  owner->items[index] = make_item(flags, id, text);
  return TRUE;
}

BOOL RemoveMenu(HMENU h, UINT pos, UINT flags) {
  MenuRec* owner;
  size_t index;
  if (!find_item(h, pos, flags, &owner, &index)) return FALSE;
  // A popup's own menu stays alive, so the caller can attach it elsewhere; DeleteMenu destroys it
  // as well.
  owner->items.erase(owner->items.begin() + (long)index);
  return TRUE;
}

BOOL DeleteMenu(HMENU h, UINT pos, UINT flags) {
  MenuRec* owner;
  size_t index;
  if (!find_item(h, pos, flags, &owner, &index)) return FALSE;
  // Read before the erase, which destroys the item.
  HMENU sub = (owner->items[index].flags & MF_POPUP) ? owner->items[index].sub : 0;
  owner->items.erase(owner->items.begin() + (long)index);
  if (sub) DestroyMenu(sub);
  return TRUE;
}

BOOL CheckMenuItem(HMENU h, UINT item, UINT flags) {
  MenuRec* owner;
  size_t index;
  if (!find_item(h, item, flags, &owner, &index)) return (BOOL)-1;
  UINT& f = owner->items[index].flags;
  BOOL was = (f & MF_CHECKED) ? MF_CHECKED : MF_UNCHECKED;
  // Cleared first and then set from flags, so a call without MF_CHECKED removes the mark.
  f = (f & ~MF_CHECKED) | (flags & MF_CHECKED);
  return was;
}

BOOL EnableMenuItem(HMENU h, UINT item, UINT flags) {
  MenuRec* owner;
  size_t index;
  if (!find_item(h, item, flags, &owner, &index)) return (BOOL)-1;
  UINT& f = owner->items[index].flags;
  BOOL was = (BOOL)(f & (MF_GRAYED | MF_DISABLED));
  // MF_ENABLED has no bit of its own: enabling is the absence of both these bits, so they are
  // cleared together.
  f = (f & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return was;
}

UINT GetMenuState(HMENU h, UINT item, UINT flags) {
  MenuRec* owner;
  size_t index;
  if (!find_item(h, item, flags, &owner, &index)) return (UINT)-1;
  return owner->items[index].flags;
}

BOOL HiliteMenuItem(HWND hwnd, HMENU h, UINT item, UINT flags) {
  MenuRec* owner;
  size_t index;
  if (!find_item(h, item, flags, &owner, &index)) return FALSE;
  UINT& f = owner->items[index].flags;
  f = (flags & MF_HILITE) ? (f | MF_HILITE) : (f & ~MF_HILITE);
  DrawMenuBar(hwnd);
  return TRUE;
}

int GetMenuItemCount(HMENU h) {
  MenuRec* m = menu_rec(h);
  return m ? (int)m->items.size() : -1;
}

UINT GetMenuItemID(HMENU h, int pos) {
  MenuRec* m = menu_rec(h);
  if (!m || pos < 0 || (size_t)pos >= m->items.size()) return (UINT)-1;
  const MenuItem& it = m->items[(size_t)pos];
  // A popup has no command id and is answered like a bad position, with 0xFFFF.
  return (it.flags & MF_POPUP) ? (UINT)-1 : it.id;
}

int GetMenuString(HMENU h, UINT item, LPSTR buf, int size, UINT flags) {
  MenuRec* owner;
  size_t index;
  if (!find_item(h, item, flags, &owner, &index) || !buf || size <= 0) return 0;
  return (int)copy_text(owner->items[index].text, (WPARAM)size, (LPARAM)buf);
}

std::vector<MenuItemState> desktop_menu_items(HMENU h) {
  std::vector<MenuItemState> out;
  MenuRec* m = menu_rec(h);
  if (!m) return out;
  // The second field holds the submenu handle for a popup and the command id otherwise, so the
  // reader must look at the flags first.
  for (auto& it : m->items) out.push_back(MenuItemState{it.flags, (it.flags & MF_POPUP) ? it.sub : it.id, it.text});
  return out;
}

HMENU dsk_build_menu(const MenuItemTemplate* items, size_t count) {
  HMENU h = new_menu();
  for (size_t i = 0; i < count; i++) {
    const MenuItemTemplate& t = items[i];
    if (t.flags & MF_POPUP) {
      // The submenu is built first because AppendMenu needs its handle in place of an id. The
      // recursion is as deep as the template's nesting.
      HMENU sub = dsk_build_menu(t.popup, t.popup_count);
      AppendMenu(h, t.flags, sub, t.text);
    } else {
      AppendMenu(h, t.flags, t.id, t.text);
    }
  }
  return h;
}

// ---- driver queries -------------------------------------------------------------------------------------------------
std::vector<HWND> desktop_windows() {
  std::unique_lock lk(st().m);
  return windows_locked();
}

// Looks through windows without a parent, oldest first and not in z-order. A null class or title
// matches anything; class names ignore case, while a title must match exactly.
HWND desktop_find_window(const char* cls, const char* title) {
  std::unique_lock lk(st().m);
  for (HWND h : windows_locked()) {
    Window* w = g_win[h];
    if (w->parent) continue;
    if (cls && w->cls != lower(cls)) continue;
    if (title && w->text != title) continue;
    return h;
  }
  return 0;
}
