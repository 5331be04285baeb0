// Tasks and the run baton: every program instance is a task on its own thread, and exactly one
// task's code runs at a time. The baton passes only where Windows 3.x switched tasks: a message
// wait with nothing to do, Yield, a message sent to another task's window, and the modal loops.
// When no task has work, the baton goes to the driver (the thread that opened the desktop), which
// polls the I/O watchers, moves the clock and fires due timers.
#include <linux/futex.h>
#include <sched.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ctime>
#include "win16/desktop_internal.h"
#include "win16/files.h"
#include "win16/printers.h"
#include "win16/profile.h"

namespace dsk {

State& st() {
  static State s;
  return s;
}
thread_local Task* tl_task = nullptr;

void trace(const char* fmt, ...) {
  if (!st().trace) return;
  va_list ap;
  va_start(ap, fmt);
  std::fprintf(stderr, "desktop: ");
  std::vfprintf(stderr, fmt, ap);
  std::fprintf(stderr, "\n");
  va_end(ap);
}

static int64_t real_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whether the machine has processors to spare for watching: fewer threads ready to run than
// processors. Watching while others wait for a processor only takes it from them. Looked up at
// most every 10 ms (any thread may ask).
static bool processors_to_spare() {
  static std::atomic<int64_t> looked_at{0};
  static std::atomic<bool> spare{true};
  static const long processors = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  int64_t now = real_ns();
  int64_t last = looked_at.load(std::memory_order_relaxed);
  if (now - last < 10000000 || !looked_at.compare_exchange_strong(last, now, std::memory_order_relaxed))
    return spare.load(std::memory_order_relaxed);
  FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return true;
  char line[256];
  long running = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "procs_running %ld", &running) == 1) break;
  std::fclose(f);
  bool now_spare = running < 0 || running < processors;
  spare.store(now_spare, std::memory_order_relaxed);
  return now_spare;
}

uint64_t now_ms_locked() {
  State& s = st();
  if (s.config.virtual_clock) return s.vnow;
  return (uint64_t)((real_ns() - s.real_start_ns) / 1000000);
}

Task* task_by_handle(HTASK h) {
  State& s = st();
  if (s.driver && s.driver->htask == h) return s.driver;
  for (Task* t : s.tasks)
    if (t->htask == h) return t;
  return nullptr;
}

Task* task_by_instance(HINSTANCE h) {
  for (Task* t : st().tasks)
    if (t->hinst == h) return t;
  return nullptr;
}

// ---- queue ----------------------------------------------------------------------------------------
static bool matches(const MSG& m, HWND hwnd, UINT mn, UINT mx) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (mn == 0 && mx == 0) return true;
  return m.message >= mn && m.message <= mx;
}

static bool has_posted(Task* t, HWND hwnd, UINT mn, UINT mx) {
  size_t cap = t->ring.size();
  for (size_t i = 0; i < t->count; i++)
    if (matches(t->ring[(t->head + i) % cap], hwnd, mn, mx)) return true;
  for (const MSG& m : t->input)
    if (matches(m, hwnd, mn, mx)) return true;
  return false;
}

static bool take_posted(Task* t, HWND hwnd, UINT mn, UINT mx, bool remove, MSG* out) {
  size_t cap = t->ring.size();
  for (size_t i = 0; i < t->count; i++) {
    size_t at = (t->head + i) % cap;
    if (!matches(t->ring[at], hwnd, mn, mx)) continue;
    *out = t->ring[at];
    if (!remove) return true;
    // Close the gap: the messages before it move up by one.
    for (size_t j = i; j > 0; j--) t->ring[(t->head + j) % cap] = t->ring[(t->head + j - 1) % cap];
    t->head = (t->head + 1) % cap;
    t->count--;
    return true;
  }
  for (auto it = t->input.begin(); it != t->input.end(); ++it) {
    if (!matches(*it, hwnd, mn, mx)) continue;
    *out = *it;
    if (remove) t->input.erase(it);
    return true;
  }
  return false;
}

static bool quit_matches(UINT mn, UINT mx) {
  return (mn == 0 && mx == 0) || (WM_QUIT >= mn && WM_QUIT <= mx);
}

bool post_locked(Task* t, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  State& s = st();
  if (s.post_fail > 0) {
    s.post_fail--;
    trace("post %04x to %04x refused by knob", msg, hwnd);
    return false;
  }
  if (t->count >= t->ring.size()) {
    trace("post %04x to %04x: queue full (%zu)", msg, hwnd, t->ring.size());
    return false;
  }
  MSG& m = t->ring[(t->head + t->count) % t->ring.size()];
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = (DWORD)now_ms_locked();
  m.pt = POINT{0, 0};
  t->count++;
  if (tl_task == nullptr || tl_task != s.running) wake_poller();
  return true;
}

bool post_input_locked(Task* t, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  constexpr size_t kTypeAhead = 120;
  if (t->input.size() >= kTypeAhead) {
    trace("input %04x to %04x: type-ahead full", msg, hwnd);
    return false;
  }
  t->input.push_back(MSG{hwnd, msg, wp, lp, (DWORD)now_ms_locked(), POINT{0, 0}});
  if (tl_task == nullptr || tl_task != st().running) wake_poller();
  return true;
}

// ---- baton -----------------------------------------------------------------------------------------------
bool runnable(Task* t) {
  if (t->killed && t->wait != Wait::Ended) return true;
  switch (t->wait) {
    case Wait::Start:
    case Wait::Yield:
      return true;
    case Wait::Message:
      return t->sent_head || has_posted(t, t->filter_hwnd, t->filter_min, t->filter_max) ||
             (t->quit && quit_matches(t->filter_min, t->filter_max)) || t->paints > 0 ||
             task_has_timer(t, t->filter_hwnd, t->filter_min, t->filter_max);
    case Wait::Reply:
      return t->sent_head || (t->awaiting && t->awaiting->done);
    case Wait::Exec:
      return t->exec_released;
    default:
      return false;
  }
}

// The next task to run instead of self: one with work, round robin after self; else the driver
// when it waits for the tasks to settle; else a task that only yielded.
static Task* pick_other(Task* self) {
  State& s = st();
  size_t n = s.tasks.size();
  size_t start = 0;
  for (size_t i = 0; i < n; i++)
    if (s.tasks[i] == self) start = i + 1;
  Task* yielder = nullptr;
  for (size_t k = 0; k < n; k++) {
    Task* t = s.tasks[(start + k) % n];
    if (t == self || !runnable(t)) continue;
    if (t->wait == Wait::Yield && t->idle_yield) {
      if (!yielder) yielder = t;
      continue;
    }
    return t;
  }
  if (s.driver && s.driver != self && s.driver->wait == Wait::Driver) return s.driver;
  if (s.driver && s.driver != self && runnable(s.driver)) return s.driver;
  return yielder;
}

// I/O polls from tasks' message waits per driver turn, and how long one watches the I/O. It
// looks without sleeping for that whole while after a look that found something, for half as
// long after each that did not, and never for less than a wake-up takes, until so many looks in
// a row found nothing that the while is down to nothing (an idle desktop then only sleeps).
constexpr int kPollsInWaitPerTurn = 32;
constexpr int64_t kPollInWaitSpinNs = 200000;
// Message waits in a row that a task may go on from with what the I/O brought it.
constexpr int kIoTurnsInARow = 4;

// ---- the baton's hand-off between threads ---------------------------------------------------------------------
static inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The longest watch for the baton before sleeping, and what a wake-up is taken to cost before
// one is seen. On a virtual machine a sleeping processor is woken through the host, and a
// wake-up takes 50 to 200 us, many times the work it wakes for: a task whose waits are short
// watches through them, one whose waits are long soon sleeps at once.
constexpr int64_t kBatonWatchMaxNs = 200000;
constexpr int64_t kBatonWakeGuessNs = 10000;
// Threads of one desktop that watch at once: the others sleep at once, so that a desktop of many
// tasks never keeps many processors busy waiting.
constexpr int kBatonWatchersAtOnce = 2;

bool baton_open(Baton* b) {
  State& s = st();
  if (!s.spare_batons.empty()) {
    *b = s.spare_batons.back();
    s.spare_batons.pop_back();
    return true;
  }
  b->wake = new (std::nothrow) BatonWake;
  if (!b->wake) return false;
  b->wake->watch_ns = kBatonWatchMaxNs;
  return true;
}

void baton_release(Baton b) {
  if (!b.wake) return;
  b.wake->watch_ns = kBatonWatchMaxNs;
  st().spare_batons.push_back(b);
}

static void close_spare_batons() {
  for (Baton& b : st().spare_batons) delete b.wake;
  st().spare_batons.clear();
}

static long futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

void give_baton(std::unique_lock<std::mutex>& lk, Task* next) {
  State& s = st();
  s.running.store(next, std::memory_order_seq_cst);
  // Read before the lock goes: once it has, next may run, end and be deleted (its wake-up
  // record stays in the pool).
  BatonWake* w = next->baton.wake;
  lk.unlock();
  // Pairs with the sleeper's store of `sleeping` before its last look at the baton: either it
  // sees the baton there, or we see it sleeping.
  if (w->sleeping.load(std::memory_order_seq_cst)) {
    w->woken_at.store(real_ns(), std::memory_order_relaxed);
    w->seq.fetch_add(1, std::memory_order_seq_cst);
    futex(&w->seq, FUTEX_WAKE_PRIVATE, 1);
  }
}

void await_baton(std::unique_lock<std::mutex>& lk, Task* self) {
  State& s = st();
  if (s.running.load(std::memory_order_acquire) == self) return;
  BatonWake* w = self->baton.wake;
  int64_t watch = processors_to_spare() ? w->watch_ns : 0;
  bool watching = watch > 0 && s.watchers_of_baton.fetch_add(1, std::memory_order_relaxed) < kBatonWatchersAtOnce;
  if (!watching) {
    if (watch > 0) s.watchers_of_baton.fetch_sub(1, std::memory_order_relaxed);
    watch = 0;
  }
  lk.unlock();
  auto mine = [&] { return s.running.load(std::memory_order_acquire) == self; };
  int64_t start = real_ns();
  int64_t until = start + watch;
  bool slept = false;
  for (unsigned i = 1; !mine(); i++) {
    if ((i & 15) != 0 || real_ns() < until) {
      // Now and then the processor goes to another thread that is ready to run, should there
      // be more of them than processors.
      if ((i & 255) == 0) sched_yield();
      cpu_relax();
      continue;
    }
    if (watching) {
      watching = false;
      s.watchers_of_baton.fetch_sub(1, std::memory_order_relaxed);
    }
    uint32_t seen = w->seq.load(std::memory_order_seq_cst);
    w->sleeping.store(true, std::memory_order_seq_cst);
    if (mine()) {
      w->sleeping.store(false, std::memory_order_relaxed);
      break;
    }
    slept = true;
    // A wake-up only says "look again": it may be left from an earlier owner of the record.
    if (futex(&w->seq, FUTEX_WAIT_PRIVATE, seen) < 0 && errno != EAGAIN && errno != EINTR) {
      std::fprintf(stderr, "desktop: the baton's wait failed: %s\n", std::strerror(errno));
      std::abort();
    }
    w->sleeping.store(false, std::memory_order_relaxed);
  }
  if (watching) s.watchers_of_baton.fetch_sub(1, std::memory_order_relaxed);
  lk.lock();
  if (!slept) return;
  // The last wait foretells the next: watch the whole time again after a short one, half as
  // long after one that slept longer than a watch lasts.
  int64_t now = real_ns();
  w->watch_ns = now - start <= kBatonWatchMaxNs ? kBatonWatchMaxNs : w->watch_ns / 2;
  int64_t took = now - w->woken_at.load(std::memory_order_relaxed);
  if (took > 0 && took < 1000000) s.wake_ns += (std::min(took, kBatonWatchMaxNs) - s.wake_ns) / 8;
}

// The holder gives the baton to next and sleeps until it comes back. The lock goes before the
// wake-up, so that next does not wake only to wait for it.
void hand_to(std::unique_lock<std::mutex>& lk, Task* self, Task* next) {
  give_baton(lk, next);
  lk.lock();
  await_baton(lk, self);
}

static void idle_inline(std::unique_lock<std::mutex>& lk, Task* self);
static bool poll_in_wait(std::unique_lock<std::mutex>& lk);
static bool interrupt_point_in_wait(std::unique_lock<std::mutex>& lk);

// The task to look at the I/O in the driver's stead: the one the last I/O gave work, while it
// waits for a message too. Its thread runs what comes at once, with no second hand-off, and
// has often only just given the baton away (so takes it back with no wake-up).
static Task* io_waiter(Task* self) {
  Task* t = st().io_task;
  if (!t || t == self || t->is_driver || t->killed || t->wait != Wait::Message || runnable(t)) return nullptr;
  return t;
}

void wait_for(std::unique_lock<std::mutex>& lk, Task* self, Wait kind, Task* prefer) {
  self->wait = kind;
  if (self->exec_parent) {
    // The first yield of a task started by WinExec: the caller's WinExec returns now.
    Task* p = self->exec_parent;
    self->exec_parent = nullptr;
    p->exec_released = true;
    hand_to(lk, self, p);
    if (kind == Wait::Yield) {
      self->wait = Wait::Running;
      return;
    }
  }
  bool looked = false;
  bool after_io = false;  // the last step looked at the I/O and something ran
  for (;;) {
    if (self->killed) break;
    if (kind != Wait::Yield && runnable(self)) {
      if (after_io) st().io_task = self;
      break;
    }
    Task* next = (prefer && prefer != self && runnable(prefer)) ? prefer : pick_other(self);
    bool settling = next && next == st().driver && next->wait == Wait::Driver;
    if (after_io && next && !settling) st().io_task = next;
    after_io = false;
    // Before another task runs, what came in meanwhile is taken, as its interrupts would have
    // been while this task ran: more of this task's work then goes in one turn. A few waits in
    // a row at most, so that a busy stream of input never keeps the others waiting long.
    if (kind == Wait::Message && next && !settling && !looked && self->io_turns < kIoTurnsInARow) {
      looked = true;
      if (interrupt_point_in_wait(lk)) {
        self->io_turns++;
        after_io = true;
        continue;
      }
    }
    // Only the driver's settling is left: its next step would be to look at the I/O. Doing it
    // here saves two hand-offs whenever that wakes this task (or another) again.
    if (kind == Wait::Message && settling) {
      self->io_turns = 0;
      if (Task* io = io_waiter(self); io && st().polls_in_wait < kPollsInWaitPerTurn) {
        hand_to(lk, self, io);
        continue;
      }
      if (poll_in_wait(lk)) {
        after_io = true;
        continue;
      }
    }
    if (!next) {
      if (kind == Wait::Yield) break;
      idle_inline(lk, self);
      continue;
    }
    self->io_turns = 0;
    hand_to(lk, self, next);
    if (kind == Wait::Yield) break;
  }
  self->wait = Wait::Running;
}

// ---- interrupt time ---------------------------------------------------------------------------------------
static int g_disabled = 0;  // touched only by the baton holder

void wake_poller() {
  State& s = st();
  if (s.wake_fd >= 0) {
    uint64_t one = 1;
    ssize_t r = write(s.wake_fd, &one, sizeof one);
    (void)r;
  }
}

// Runs completions raised by stand-in libraries (lk held on entry and exit).
static bool run_raised(std::unique_lock<std::mutex>& lk) {
  State& s = st();
  if (g_disabled > 0 || s.raised.empty()) return false;
  auto list = std::move(s.raised);
  s.raised.clear();
  lk.unlock();
  for (auto& [proc, arg] : list) proc(arg);
  lk.lock();
  s.progress++;
  return true;
}

// Polls the watchers and the wake descriptor for at most timeout_ms (-1: no limit) and runs the
// callbacks of those that are ready. Returns true when any callback ran.
static bool poll_watchers_ns(std::unique_lock<std::mutex>& lk, int64_t timeout_ns);

static bool poll_watchers(std::unique_lock<std::mutex>& lk, int timeout_ms) {
  return poll_watchers_ns(lk, timeout_ms < 0 ? -1 : (int64_t)timeout_ms * 1000000);
}

static bool poll_watchers_ns(std::unique_lock<std::mutex>& lk, int64_t timeout_ns) {
  State& s = st();
  bool ran = run_raised(lk);
  if (g_disabled > 0) return ran;
  // A copy of the watchers (callbacks may add or remove some), on the stack for the usual few:
  // this runs at every message wait that looks at the I/O.
  constexpr size_t kFew = 16;
  size_t count = s.watchers.size();
  Watcher few_ws[kFew];
  pollfd few_fds[kFew + 1];
  std::vector<Watcher> many_ws;
  std::vector<pollfd> many_fds;
  Watcher* ws = few_ws;
  pollfd* fds = few_fds;
  if (count > kFew) {
    many_ws.resize(count);
    many_fds.resize(count + 1);
    ws = many_ws.data();
    fds = many_fds.data();
  }
  // While the console answers a question, only the asker reads it (a terminal program may
  // read the same descriptor).
  int claim = s.console_claim ? s.console_claim : s.console_watch;
  int claimed_fd = -1;
  for (const Watcher& w : s.watchers)
    if (claim && w.id == claim) claimed_fd = w.fd;
  for (size_t i = 0; i < count; i++) {
    ws[i] = s.watchers[i];
    bool held = claimed_fd >= 0 && ws[i].fd == claimed_fd && ws[i].id != claim;
    fds[i] = pollfd{held ? -1 : ws[i].fd, ws[i].events, 0};
  }
  fds[count] = pollfd{s.wake_fd, POLLIN, 0};
  if (ran) timeout_ns = 0;
  lk.unlock();
  timespec limit{(time_t)(timeout_ns / 1000000000), (long)(timeout_ns % 1000000000)};
  int n = ::ppoll(fds, count + 1, timeout_ns < 0 ? nullptr : &limit, nullptr);
  if (n > 0 && (fds[count].revents & POLLIN)) {
    uint64_t v;
    ssize_t r = read(s.wake_fd, &v, sizeof v);
    (void)r;
  }
  bool any = false;
  if (n > 0) {
    for (size_t i = 0; i < count; i++) {
      if (!fds[i].revents) continue;
      lk.lock();
      bool still = std::any_of(s.watchers.begin(), s.watchers.end(),
                               [&](const Watcher& w) { return w.id == ws[i].id; });
      lk.unlock();
      if (!still) continue;
      ws[i].proc(ws[i].fd, fds[i].revents, ws[i].arg);
      any = true;
    }
  }
  lk.lock();
  if (any) s.progress++;
  ran = run_raised(lk) || ran;
  return ran || any || (n > 0);
}

// Every task waits and the driver cannot take over (it waits for a reply itself): do the
// driver's idle work here. When nothing can ever happen, end the waits rather than hang.
static void idle_inline(std::unique_lock<std::mutex>& lk, Task*) {
  State& s = st();
  uint64_t now = now_ms_locked();
  uint64_t deadline;
  bool has_timer = next_deadline(&deadline);
  int timeout = 0;
  if (!s.config.virtual_clock)
    timeout = has_timer ? (int)std::min<uint64_t>(deadline > now ? deadline - now : 0, 1000) : 1000;
  else if (!s.watchers.empty())
    timeout = 20;
  uint64_t before = s.progress;
  bool io = poll_watchers(lk, timeout);
  if (s.config.virtual_clock && !io && has_timer && deadline > s.vnow) s.vnow = deadline;
  fire_due_timers(now_ms_locked());
  if (s.progress == before && !io && !has_timer && s.watchers.empty() && s.raised.empty()) {
    std::fprintf(stderr, "desktop: every task waits and nothing can wake one; ending the waits\n");
    for (Task* t : s.tasks) t->killed = true;
    if (s.driver) s.driver->killed = true;
  }
}

// A task's message wait while the driver settles the tasks: looks at the I/O the driver would
// look at next and runs what is ready, at interrupt time, on this thread. On the real clock it
// watches for a short while (the answer to what was just sent often comes within it), then the
// baton goes to the driver as before. Bounded per driver turn, so that a busy stream of I/O
// never keeps the driver from its own checks. Returns true when anything ran.

static bool poll_in_wait(std::unique_lock<std::mutex>& lk) {
  State& s = st();
  if (g_disabled > 0 || s.polls_in_wait >= kPollsInWaitPerTurn) return false;
  if (s.watchers.empty() && s.raised.empty()) return false;
  s.polls_in_wait++;
  uint64_t before = s.progress;
  if (s.config.virtual_clock) return poll_watchers(lk, 0) || s.progress != before;
  // Looks again and again for as long as a wake-up would cost, then sleeps in the poll for
  // the rest of the while.
  int64_t start = real_ns();
  int64_t until = start + kPollInWaitSpinNs;
  int64_t watch = s.poll_watch_ns > 0 ? std::max(s.poll_watch_ns, std::min(s.wake_ns, kPollInWaitSpinNs)) : 0;
  int64_t looking = start + (processors_to_spare() ? watch : 0);
  for (;;) {
    if (!s.timers.empty()) fire_due_timers(now_ms_locked());
    int64_t now = real_ns();
    bool io = poll_watchers_ns(lk, now < looking ? 0 : std::max<int64_t>(until - now, 0));
    if (io || s.progress != before) {
      s.poll_watch_ns = kPollInWaitSpinNs;
      return true;
    }
    if (real_ns() >= until) {
      s.poll_watch_ns /= 2;
      return false;
    }
    cpu_relax();
  }
}

// One look at the I/O from a message wait that found nothing, before the baton goes to another
// task with work. Returns true when anything ran.
static bool interrupt_point_in_wait(std::unique_lock<std::mutex>& lk) {
  State& s = st();
  if (g_disabled > 0 || (s.watchers.empty() && s.raised.empty())) return false;
  uint64_t before = s.progress;
  bool io = poll_watchers(lk, 0);
  return io || s.progress != before;
}

}  // namespace dsk

using namespace dsk;

// ---- sent messages --------------------------------------------------------------------------------------
namespace dsk {

static std::vector<SentMessage*> g_sent_free;

SentMessage* sent_alloc() {
  SentMessage* sm;
  if (g_sent_free.empty()) {
    sm = new SentMessage;
  } else {
    sm = g_sent_free.back();
    g_sent_free.pop_back();
  }
  return sm;
}

void sent_release(SentMessage* sm) {
  sm->target = nullptr;
  sm->sender = nullptr;
  sm->queued = sm->abandoned = sm->done = false;
  sm->next = nullptr;
  sm->result = 0;
  g_sent_free.push_back(sm);
}

void sent_unlink(SentMessage* sm) {
  Task* tt = sm->target;
  SentMessage* prev = nullptr;
  for (SentMessage* p = tt->sent_head; p; prev = p, p = p->next) {
    if (p != sm) continue;
    if (prev)
      prev->next = sm->next;
    else
      tt->sent_head = sm->next;
    if (tt->sent_tail == sm) tt->sent_tail = prev;
    break;
  }
  sm->queued = false;
  sm->next = nullptr;
}

void sent_give_up(SentMessage* sm) {
  if (sm->queued) {
    sent_unlink(sm);
    sent_release(sm);
  } else if (!sm->done) {
    sm->abandoned = true;  // released once served
  } else {
    sent_release(sm);
  }
}

static void reply(std::unique_lock<std::mutex>& lk, Task* t, SentMessage* sm, LRESULT r) {
  if (sm->abandoned) {
    sent_release(sm);
    return;
  }
  sm->result = r;
  sm->done = true;
  Task* sender = sm->sender;
  if (sender && sender->wait == Wait::Reply && sender->awaiting == sm && !sender->killed) {
    // The sender resumes at once, as on Windows; we continue when we are picked again.
    Wait was = t->wait;
    t->wait = Wait::Yield;
    hand_to(lk, t, sender);
    t->wait = was;
  }
}

// Serves every message sent to t's windows (lk held on entry and exit).
void serve_sent(std::unique_lock<std::mutex>& lk, Task* t) {
  State& s = st();
  while (t->sent_head) {
    SentMessage* sm = t->sent_head;
    t->sent_head = sm->next;
    if (!t->sent_head) t->sent_tail = nullptr;
    sm->next = nullptr;
    sm->queued = false;
    s.progress++;
    if (sm->action) {
      auto action = std::move(sm->action);
      delete sm;
      lk.unlock();
      action();
      lk.lock();
      continue;
    }
    Window* w = window_locked(sm->hwnd);
    t->frames.push_back(Frame{Frame::Served, sm, 0});
    t->serving++;
    LRESULT r = 0;
    if (w) {
      lk.unlock();
      r = call_proc(w, sm->msg, sm->wp, sm->lp);
      lk.lock();
    }
    t->serving--;
    t->frames.pop_back();
    reply(lk, t, sm, r);
  }
}

void post_driver_action(HWND hwnd, std::function<void()> action) {
  State& s = st();
  std::unique_lock lk(s.m);
  Window* w = window_locked(hwnd);
  if (!w) return;
  Task* t = w->owner;
  auto* sm = new SentMessage;
  sm->hwnd = hwnd;
  sm->action = std::move(action);
  if (t->sent_tail)
    t->sent_tail->next = sm;
  else
    t->sent_head = sm;
  t->sent_tail = sm;
}

}  // namespace dsk

// ---- messages -----------------------------------------------------------------------------------------------
static BOOL get_or_peek(LPMSG msg, HWND hwnd, UINT mn, UINT mx, bool wait, UINT flags) {
  Task* t = self();
  if (!t) return FALSE;
  State& s = st();
  std::unique_lock lk(s.m);
  bool remove = !wait ? (flags & PM_REMOVE) != 0 : true;
  bool yielded = false;
  for (;;) {
    if (t->killed) {
      *msg = MSG{0, WM_QUIT, 0, 0, 0, {0, 0}};
      return wait ? FALSE : TRUE;
    }
    if (t->sent_head) {
      serve_sent(lk, t);
      continue;
    }
    if (take_posted(t, hwnd, mn, mx, remove, msg)) {
      if (remove) input_message_taken(*msg);
      s.progress++;
      t->msg_time = msg->time;
      return wait ? msg->message != WM_QUIT : TRUE;
    }
    if (t->quit && quit_matches(mn, mx)) {
      *msg = MSG{0, WM_QUIT, (WPARAM)t->quit_code, 0, (DWORD)now_ms_locked(), {0, 0}};
      if (remove) t->quit = false;
      s.progress++;
      return wait ? FALSE : TRUE;
    }
    // WM_PAINT once nothing is sent or posted, before the timers, as 3.x orders them. A frame
    // due is painted first (WM_NCPAINT is sent); a window with only that left gets no WM_PAINT.
    if (take_paint(t, hwnd, mn, mx, msg)) {
      Window* w = window_locked(msg->hwnd);
      if (w->frame_dirty) {
        lk.unlock();
        before_paint_message(w);
        lk.lock();
        continue;
      }
      if (remove) w->internal_paint = false;
      s.progress++;
      t->msg_time = msg->time;
      return TRUE;
    }
    if (take_timer(t, hwnd, mn, mx, remove, msg)) {
      s.progress++;
      t->msg_time = msg->time;
      return TRUE;
    }
    // A timer that fell due meanwhile is delivered without a task switch, as Windows does.
    if (!s.config.virtual_clock && !s.timers.empty()) {
      uint64_t before = s.progress;
      fire_due_timers(now_ms_locked());
      if (s.progress != before) continue;
    }
    t->filter_hwnd = hwnd;
    t->filter_min = mn;
    t->filter_max = mx;
    if (wait) {
      wait_for(lk, t, Wait::Message);
    } else {
      if (yielded || (flags & PM_NOYIELD)) return FALSE;
      yielded = true;
      t->idle_yield = true;
      wait_for(lk, t, Wait::Yield);
      t->idle_yield = false;
    }
  }
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT first, UINT last) {
  return get_or_peek(msg, hwnd, first, last, true, PM_REMOVE);
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT flags) {
  return get_or_peek(msg, hwnd, first, last, false, flags);
}

void WaitMessage() {
  Task* t = self();
  if (!t) return;
  std::unique_lock lk(st().m);
  if (t->sent_head) serve_sent(lk, t);
  t->filter_hwnd = 0;
  t->filter_min = t->filter_max = 0;
  wait_for(lk, t, Wait::Message);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  State& s = st();
  std::unique_lock lk(s.m);
  if (!s.open) return FALSE;
  if (hwnd == 0) {
    Task* t = self();
    if (!t) return FALSE;
    return post_locked(t, 0, msg, wp, lp);
  }
  if (hwnd == HWND_BROADCAST) {
    BOOL ok = TRUE;
    for (HWND h : windows_locked()) {
      Window* w = window_locked(h);
      if (w && w->parent == 0) ok = post_locked(w->owner, h, msg, wp, lp) && ok;
    }
    return ok;
  }
  Window* w = window_locked(hwnd);
  if (!w) return FALSE;
  return post_locked(w->owner, hwnd, msg, wp, lp);
}

BOOL PostAppMessage(HTASK task, UINT msg, WPARAM wp, LPARAM lp) {
  State& s = st();
  std::unique_lock lk(s.m);
  Task* t = task_by_handle(task);
  if (!t) return FALSE;
  return post_locked(t, 0, msg, wp, lp);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Task* me = self();
  State& s = st();
  std::unique_lock lk(s.m);
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    for (HWND h : windows_locked()) {
      Window* w = window_locked(h);
      if (w && w->parent == 0) tops.push_back(h);
    }
    lk.unlock();
    for (HWND h : tops) SendMessage(h, msg, wp, lp);
    return 0;
  }
  Window* w = window_locked(hwnd);
  if (!w || !me) return 0;
  if (w->owner == me) {
    lk.unlock();
    return call_proc(w, msg, wp, lp);
  }
  Task* target = w->owner;
  SentMessage* sm = sent_alloc();
  sm->target = target;
  sm->hwnd = hwnd;
  sm->msg = msg;
  sm->wp = wp;
  sm->lp = lp;
  sm->sender = me;
  sm->queued = true;
  if (target->sent_tail)
    target->sent_tail->next = sm;
  else
    target->sent_head = sm;
  target->sent_tail = sm;
  SentMessage* outer = me->awaiting;
  me->awaiting = sm;
  me->frames.push_back(Frame{Frame::Awaiting, sm, 0, outer});
  for (;;) {
    if (sm->done) break;
    if (me->killed) break;
    if (me->sent_head) {
      serve_sent(lk, me);
      continue;
    }
    wait_for(lk, me, Wait::Reply, target);
  }
  me->awaiting = outer;
  me->frames.pop_back();
  LRESULT r = sm->done ? sm->result : 0;
  sent_give_up(sm);
  return r;
}

BOOL InSendMessage() {
  Task* t = self();
  return t && t->serving > 0;
}

void PostQuitMessage(int code) {
  Task* t = self();
  if (!t) return;
  std::unique_lock lk(st().m);
  t->quit = true;
  t->quit_code = code;
}

constexpr int kMaxQueue = 120;  // the largest queue Windows grants

BOOL SetMessageQueue(int size) {
  Task* t = self();
  State& s = st();
  if (!t || size <= 0) return FALSE;
  std::unique_lock lk(s.m);
  t->count = 0;
  t->head = 0;
  if (size > kMaxQueue || (s.queue_max > 0 && size > s.queue_max)) {
    t->ring.clear();
    trace("SetMessageQueue(%d) refused", size);
    return FALSE;
  }
  t->ring.assign((size_t)size, MSG{});
  return TRUE;
}

UINT RegisterWindowMessage(LPCSTR name) {
  State& s = st();
  if (!name || !*name) return 0;
  std::unique_lock lk(s.m);
  std::string key = lower(name);
  auto it = s.registered_messages.find(key);
  if (it != s.registered_messages.end()) return it->second;
  if (s.next_registered == 0xFFFF) return 0;
  UINT id = s.next_registered++;
  s.registered_messages[key] = id;
  return id;
}

DWORD GetMessageTime() {
  Task* t = self();
  return t ? t->msg_time : 0;
}

BOOL Yield() {
  Task* t = self();
  if (!t) return FALSE;
  State& s = st();
  std::unique_lock lk(s.m);
  uint64_t before = ++s.progress;
  wait_for(lk, t, Wait::Yield);
  return s.progress != before;
}

HTASK GetCurrentTask() {
  Task* t = self();
  return t ? t->htask : 0;
}

// ---- tasks ------------------------------------------------------------------------------------------------------
namespace dsk {

static HTASK new_task_handle() {
  State& s = st();
  for (;;) {
    HTASK h = s.next_task++;
    if (s.next_task >= 0x7FFF) s.next_task = 0x7000;
    if (!task_by_handle(h)) return h;
  }
}

static HINSTANCE new_instance_handle() {
  State& s = st();
  for (;;) {
    HINSTANCE h = s.next_instance++;
    if (s.next_instance >= 0x6FFF) s.next_instance = 0x6000;
    if (!task_by_instance(h) && !module_of(h)) return h;
  }
}

// Exit codes that report an outcome, not a failure: the converter ends with 1 when it converted
// a configuration (and 0 when the user stopped before one).
struct OutcomeCode {
  const char* module;
  int code;
};
const OutcomeCode kOutcomeCodes[] = {{"RECASTX", 1}};

static bool is_outcome_code(const std::string& module, int rc) {
  for (const OutcomeCode& o : kOutcomeCodes)
    if (module == o.module && rc == o.code) return true;
  return false;
}

static void end_task(std::unique_lock<std::mutex>& lk, Task* t, int rc) {
  State& s = st();
  t->exit_code = rc;
  s.exit_codes[t->hinst] = rc;
  s.last_exit = rc;
  std::string name = t->module ? t->module->name : "a program";
  if (rc != 0 && !is_outcome_code(name, rc)) s.failures.push_back(name + " ended with exit code " + std::to_string(rc));
  else if (!t->error_exit.empty()) s.failures.push_back(name + ": " + t->error_exit);
  lk.unlock();
  destroy_task_windows(t);
  lk.lock();
  drop_task_timers(t);
  // Senders waiting on us get 0.
  while (SentMessage* sm = t->sent_head) {
    t->sent_head = sm->next;
    sm->queued = false;
    sm->next = nullptr;
    if (sm->action) {
      delete sm;
      continue;
    }
    if (sm->abandoned) {
      sent_release(sm);
      continue;
    }
    sm->result = 0;
    sm->done = true;
  }
  t->sent_tail = nullptr;
  for (auto it = s.instance_records.begin(); it != s.instance_records.end();)
    it = it->first.first == t->hinst ? s.instance_records.erase(it) : std::next(it);
  if (s.io_task == t) s.io_task = nullptr;
  s.tasks.erase(std::remove(s.tasks.begin(), s.tasks.end(), t), s.tasks.end());
  s.ended.push_back(t);
  s.progress++;
  t->wait = Wait::Ended;
  Task* next = nullptr;
  if (t->exec_parent) {
    next = t->exec_parent;
    next->exec_released = true;
    t->exec_parent = nullptr;
  }
  if (!next) next = pick_other(t);
  if (!next) next = s.driver;
  trace("task %04x ended with %d", t->htask, rc);
  give_baton(lk, next);
}

static void task_main(Task* t) {
  State& s = st();
  tl_task = t;
  {
    std::unique_lock lk(s.m);
    await_baton(lk, t);
    t->wait = Wait::Running;
  }
  files_task_reset();
  HINSTANCE prev = 0;
  {
    std::unique_lock lk(s.m);
    for (Task* o : s.tasks)
      if (o != t && o->module == t->module && o->wait != Wait::Ended) prev = o->hinst;
  }
  std::vector<char> line(t->cmdline.begin(), t->cmdline.end());
  line.push_back(0);
  int rc = t->module->main(t->hinst, prev, line.data(), (int)t->show);
  std::unique_lock lk(s.m);
  end_task(lk, t, rc);  // gives the baton away: t may be gone once it has
}

}  // namespace dsk

UINT WinExec(LPCSTR cmdline, UINT show) {
  State& s = st();
  Task* me = self();
  if (!cmdline || !me) return 0;
  std::string line = cmdline;
  size_t b = line.find_first_not_of(" \t");
  if (b == std::string::npos) return 2;
  size_t e = line.find_first_of(" \t", b);
  std::string word = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
  std::string rest = e == std::string::npos ? "" : line.substr(e + 1);
  Module* m = find_program(module_name_from(word));
  std::unique_lock lk(s.m);
  if (!m) return 2;
  if (s.winexec_fail > 0) {
    s.winexec_fail--;
    return 0;
  }
  auto* t = new Task;
  if (!baton_open(&t->baton)) {
    delete t;
    return 0;
  }
  t->htask = new_task_handle();
  t->hinst = new_instance_handle();
  t->module = m;
  t->cmdline = rest;
  t->show = show;
  t->ring.assign(8, MSG{});
  t->frames.reserve(16);
  t->exec_parent = me;
  s.tasks.push_back(t);
  s.progress++;
  try {
    t->thread = std::thread(task_main, t);
  } catch (...) {
    s.tasks.pop_back();
    baton_release(t->baton);
    delete t;
    return 0;
  }
  trace("WinExec %s -> instance %04x task %04x", word.c_str(), t->hinst, t->htask);
  HINSTANCE h = t->hinst;
  me->exec_released = false;
  Wait was = me->wait;
  me->wait = Wait::Exec;
  hand_to(lk, me, t);
  while (!me->exec_released && !me->killed) {
    Task* next = pick_other(me);
    if (!next) {
      idle_inline(lk, me);
      continue;
    }
    hand_to(lk, me, next);
  }
  me->exec_released = false;
  me->wait = was;
  return h;
}

// ---- recovery points ---------------------------------------------------------------------------------------
std::jmp_buf& desktop_catch_prepare(CATCHBUF& buf) {
  Task* t = self();
  buf.task = t ? t->htask : 0;
  buf.depth = t ? (unsigned)t->frames.size() : 0;
  return buf.jb;
}

void Throw(CATCHBUF& buf, int value) {
  Task* t = self();
  if (!t || buf.task != t->htask) {
    std::fprintf(stderr, "desktop: Throw to a recovery point of another task\n");
    std::abort();
  }
  State& s = st();
  std::unique_lock lk(s.m);
  while (t->frames.size() > buf.depth) {
    Frame f = t->frames.back();
    t->frames.pop_back();
    if (f.kind == Frame::Served) {
      t->serving--;
      if (f.sm->abandoned) {
        sent_release(f.sm);
      } else {
        f.sm->result = 0;
        f.sm->done = true;  // the sender resumes when it is picked
      }
    } else if (f.kind == Frame::Awaiting) {
      t->awaiting = f.outer;
      sent_give_up(f.sm);
    } else if (f.kind == Frame::Modal) {
      lk.unlock();
      dialog_unwind(f.dlg);
      lk.lock();
    } else {
      lk.unlock();
      box_unwind((OpenBox*)f.box);
      lk.lock();
    }
  }
  lk.unlock();
  std::longjmp(buf.jb, value);
}

// ---- time -----------------------------------------------------------------------------------------------------------
// The clock needs no lock: the mode is fixed while the desktop is open, virtual time is atomic.
DWORD GetTickCount() { return (DWORD)now_ms_locked(); }
DWORD GetCurrentTime() { return GetTickCount(); }
DWORD desktop_now_ms() { return GetTickCount(); }

int64_t desktop_time_of_day() {
  return st().tod_base + (int64_t)(now_ms_locked() / 1000);
}

// ---- interrupts -------------------------------------------------------------------------------------------------
void disable_interrupts() { g_disabled++; }

void enable_interrupts() {
  if (g_disabled > 0) g_disabled--;
  if (g_disabled == 0 && st().interrupt_in_call) desktop_interrupt_point();
}

bool desktop_interrupts_enabled() { return g_disabled == 0; }

int desktop_watch_fd(int fd, short events, DesktopWatchProc proc, void* arg) {
  State& s = st();
  std::unique_lock lk(s.m);
  int id = s.next_watch_id++;
  s.watchers.push_back(Watcher{id, fd, events, proc, arg});
  wake_poller();
  return id;
}

void desktop_unwatch_fd(int id) {
  State& s = st();
  std::unique_lock lk(s.m);
  s.watchers.erase(std::remove_if(s.watchers.begin(), s.watchers.end(),
                                  [&](const Watcher& w) { return w.id == id; }),
                   s.watchers.end());
}

void desktop_raise_interrupt(void (*proc)(void*), void* arg) {
  State& s = st();
  std::unique_lock lk(s.m);
  // One pending run serves every raise of the same routine and argument until it runs, as one
  // interrupt line would (a library raises its service for each completion it queues).
  for (auto& [p, a] : s.raised)
    if (p == proc && a == arg) return;
  s.raised.emplace_back(proc, arg);
  // The baton holder reaches an interrupt point itself; anyone else wakes the poller.
  if (tl_task == nullptr || tl_task != s.running) wake_poller();
}

void desktop_interrupt_point() {
  State& s = st();
  if (!s.interrupt_in_call || g_disabled > 0) return;
  std::unique_lock lk(s.m);
  poll_watchers(lk, 0);
}

// ---- knobs --------------------------------------------------------------------------------------------------------
void desktop_knob_post_fail(int count) { std::unique_lock lk(st().m); st().post_fail = count; }
void desktop_knob_queue_max(int size) { std::unique_lock lk(st().m); st().queue_max = size; }
void desktop_knob_timer_fail(int count) { std::unique_lock lk(st().m); st().timer_fail = count; }
void desktop_knob_interrupt_in_call(bool on) { std::unique_lock lk(st().m); st().interrupt_in_call = on; }
void desktop_knob_winexec_fail(int count) { std::unique_lock lk(st().m); st().winexec_fail = count; }
void desktop_knobs_reset() {
  std::unique_lock lk(st().m);
  State& s = st();
  s.post_fail = s.queue_max = s.timer_fail = s.winexec_fail = 0;
  s.interrupt_in_call = false;
}

// ---- opening, running, closing -------------------------------------------------------------------------------------
bool desktop_open(const DesktopConfig& config) {
  State& s = st();
  std::unique_lock lk(s.m);
  if (s.open) return false;
  s.config = config;
  s.open = true;
  s.vnow = 0;
  s.real_start_ns = real_ns();
  s.tod_base = config.start_time_of_day ? (int64_t)config.start_time_of_day : (int64_t)std::time(nullptr);
  s.progress = 0;
  s.timers.clear();
  s.watchers.clear();
  s.io_task = nullptr;
  s.wake_ns = kBatonWakeGuessNs;
  s.poll_watch_ns = kPollInWaitSpinNs;
  s.raised.clear();
  s.registered_messages.clear();
  s.next_registered = REGISTERED_MESSAGE_FIRST;
  s.exit_codes.clear();
  s.last_exit = 0;
  s.failures.clear();
  s.instance_records.clear();
  s.scripts.clear();
  s.boxes.clear();
  s.help_calls.clear();
  s.open_boxes.clear();
  s.console_watch = 0;
  s.console_claim = 0;
  s.console_line.clear();
  s.console_eof = false;
  s.post_fail = s.queue_max = s.timer_fail = s.winexec_fail = 0;
  s.interrupt_in_call = false;
  g_disabled = 0;
  s.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s.next_task = 0x7000;
  s.next_instance = 0x6000;
  s.next_free_timer_id = 1;
  auto* d = new Task;
  if (!baton_open(&d->baton)) {
    std::fprintf(stderr, "desktop: no wake-up record for the run baton\n");
    delete d;
    close(s.wake_fd);
    s.wake_fd = -1;
    s.open = false;
    return false;
  }
  d->is_driver = true;
  d->htask = new_task_handle();
  d->hinst = 0;
  d->ring.assign(64, MSG{});
  d->frames.reserve(16);
  d->wait = Wait::Running;
  s.driver = d;
  s.running = d;
  tl_task = d;
  lk.unlock();
  gdi::Display display;
  display.width = config.screen_width > 0 ? config.screen_width : 640;
  display.height = config.screen_height > 0 ? config.screen_height : 480;
  gdi::set_display(display);
  screen_reset();
  reset_windows();
  reset_modules();
  reset_environment();
  files_reset();
  bool ok = true;
  for (auto& [letter, dir] : config.drives)
    if (!files_map_drive(letter, dir.c_str())) {
      std::fprintf(stderr, "desktop: drive %c: cannot be mapped to %s\n", letter, dir.c_str());
      ok = false;
    }
  profile_set_windows_dir(config.windows_dir.c_str());
  printers_attach();
  if (!ok) {
    desktop_close();
    return false;
  }
  return true;
}

bool desktop_is_open() { return st().open; }
const DesktopConfig& desktop_config() { return st().config; }

static void join_ended(std::unique_lock<std::mutex>& lk) {
  State& s = st();
  while (!s.ended.empty()) {
    Task* t = s.ended.back();
    s.ended.pop_back();
    lk.unlock();
    if (t->thread.joinable()) t->thread.join();
    lk.lock();
    baton_release(t->baton);
    delete t;
  }
}

// The driver's turn: gives the baton to tasks with work until none has any. Returns true when
// anything happened.
static bool settle(std::unique_lock<std::mutex>& lk, int poll_ms) {
  State& s = st();
  Task* d = s.driver;
  bool any = false;
  int idle_io_rounds = 0;
  d->killed = false;  // the driver has control again, whatever ended the tasks' waits
  for (int round = 0;; round++) {
    // Messages that tasks send to the driver's own windows are served here.
    if (d->sent_head) serve_sent(lk, d);
    uint64_t before = s.progress;
    fire_due_timers(now_ms_locked());
    bool io = poll_watchers(lk, round == 0 ? poll_ms : 0);
    Task* next = pick_other(d);
    if (io && next) s.io_task = next;
    if (!next) {
      // A descriptor that stays ready without waking any task (a closed peer nobody reads)
      // must not hold the driver here.
      if ((s.progress != before || io) && ++idle_io_rounds < 100) {
        any = true;
        continue;
      }
      break;
    }
    idle_io_rounds = 0;
    d->wait = Wait::Driver;
    s.polls_in_wait = 0;
    hand_to(lk, d, next);
    d->wait = Wait::Running;
    join_ended(lk);
    if (s.progress == before && !io) {
      // Only tasks that yield with nothing to do ran.
      break;
    }
    any = true;
  }
  return any;
}

void desktop_run() {
  State& s = st();
  if (!s.open || self() != s.driver) return;
  std::unique_lock lk(s.m);
  settle(lk, 0);
}

void desktop_advance(DWORD ms) {
  State& s = st();
  if (!s.open || self() != s.driver) return;
  std::unique_lock lk(s.m);
  if (!s.config.virtual_clock) {
    uint64_t end = now_ms_locked() + ms;
    while (now_ms_locked() < end) {
      uint64_t left = end - now_ms_locked();
      settle(lk, (int)std::min<uint64_t>(left, 10));
    }
    settle(lk, 0);
    return;
  }
  uint64_t target = s.vnow + ms;
  settle(lk, 0);
  for (;;) {
    uint64_t dl;
    if (!next_deadline(&dl) || dl > target) break;
    if (dl > s.vnow) s.vnow = dl;
    settle(lk, 0);
  }
  s.vnow = target;
  settle(lk, 0);
}

bool desktop_run_until(const std::function<bool()>& done, DWORD max_ms) {
  State& s = st();
  if (!s.open || self() != s.driver) return done();
  std::unique_lock lk(s.m);
  uint64_t start = now_ms_locked();
  uint64_t real_limit_ns = real_ns() + (int64_t)std::max<DWORD>(max_ms, 1000) * 1000000 * 4;
  for (;;) {
    settle(lk, 0);
    view_idle();
    lk.unlock();
    bool ok = done();
    lk.lock();
    if (ok) return true;
    if (s.tasks.empty()) return false;
    uint64_t now = now_ms_locked();
    if (now - start >= max_ms || real_ns() > (int64_t)real_limit_ns) return false;
    uint64_t dl;
    bool has_timer = next_deadline(&dl);
    if (s.config.virtual_clock) {
      bool io = !s.watchers.empty() && poll_watchers(lk, 20);
      if (io) continue;
      if (!has_timer) {
        if (s.watchers.empty()) return false;
        continue;
      }
      uint64_t limit = start + max_ms;
      s.vnow = std::max(s.vnow.load(), std::min(dl, limit));
    } else {
      int timeout = has_timer ? (int)std::min<uint64_t>(dl > now ? dl - now : 0, 20) : 20;
      if (!has_timer && s.watchers.empty() && s.raised.empty()) return false;
      poll_watchers(lk, timeout);
    }
  }
}

int desktop_run_to_end() {
  State& s = st();
  if (!s.open || self() != s.driver) return -1;
  std::unique_lock lk(s.m);
  bool quit_sent = false;
  for (;;) {
    settle(lk, 0);
    join_ended(lk);
    clipboard_idle();
    if (s.tasks.empty()) break;
    screen_idle();
    view_idle();
    uint64_t dl;
    bool has_timer = next_deadline(&dl);
    bool yielders = std::any_of(s.tasks.begin(), s.tasks.end(), [](Task* t) { return t->wait == Wait::Yield; });
    if (!has_timer && s.watchers.empty() && s.raised.empty() && !yielders) {
      if (!quit_sent) {
        std::fprintf(stderr, "desktop: every task waits and nothing can wake one; asking them to quit\n");
        for (Task* t : s.tasks) {
          t->quit = true;
          t->quit_code = 0;
        }
        quit_sent = true;
        continue;
      }
      for (Task* t : s.tasks) t->killed = true;
      continue;
    }
    if (s.config.virtual_clock) {
      bool io = !s.watchers.empty() && poll_watchers(lk, yielders ? 0 : 20);
      if (!io && has_timer && dl > s.vnow) s.vnow = dl;
    } else {
      uint64_t now = now_ms_locked();
      int timeout = yielders ? 0 : has_timer ? (int)(dl > now ? std::min<uint64_t>(dl - now, 60000) : 0) : 60000;
      poll_watchers(lk, timeout);
    }
  }
  return s.last_exit;
}

void desktop_close() {
  State& s = st();
  if (!s.open) return;
  if (self() != s.driver) return;
  std::unique_lock lk(s.m);
  for (Task* t : s.tasks) {
    t->quit = true;
    t->quit_code = 0;
  }
  for (int pass = 0; pass < 4 && !s.tasks.empty(); pass++) {
    settle(lk, 0);
    join_ended(lk);
    for (Task* t : s.tasks) t->killed = true;
  }
  for (int pass = 0; !s.tasks.empty(); pass++) {
    if (pass == 1000) {
      std::fprintf(stderr, "desktop: %zu task(s) ignore the end of the desktop\n", s.tasks.size());
      std::abort();
    }
    settle(lk, 0);
    join_ended(lk);
  }
  join_ended(lk);
  for (SentMessage* sm : g_sent_free) delete sm;
  g_sent_free.clear();
  s.watchers.clear();
  s.io_task = nullptr;
  s.timers.clear();
  s.raised.clear();
  if (s.wake_fd >= 0) close(s.wake_fd);
  s.wake_fd = -1;
  Task* d = s.driver;
  // Driver actions for the driver's own windows never ran: the driver waits for no message.
  for (SentMessage* sm = d->sent_head; sm;) {
    SentMessage* next = sm->next;
    if (sm->action) delete sm;
    sm = next;
  }
  d->sent_head = d->sent_tail = nullptr;
  s.driver = nullptr;
  s.running = nullptr;
  s.open = false;
  baton_release(d->baton);
  close_spare_batons();
  lk.unlock();
  input_reset();
  clipboard_reset();
  reset_windows();
  reset_modules();
  screen_reset();
  gdi::reset_all();
  delete d;
  tl_task = nullptr;
}

int desktop_task_count() {
  std::unique_lock lk(st().m);
  return (int)st().tasks.size();
}

HTASK desktop_current_task() { return GetCurrentTask(); }
HTASK desktop_driver_task() {
  std::unique_lock lk(st().m);
  return st().driver ? st().driver->htask : 0;
}

HINSTANCE desktop_task_instance(HTASK task) {
  std::unique_lock lk(st().m);
  Task* t = task_by_handle(task);
  return t ? t->hinst : 0;
}

HTASK desktop_instance_task(HINSTANCE hinst) {
  std::unique_lock lk(st().m);
  Task* t = task_by_instance(hinst);
  return t ? t->htask : 0;
}

void desktop_task_error_exit(const char* text) {
  Task* t = self();
  if (!t || t->is_driver) return;
  std::unique_lock lk(st().m);
  if (t->error_exit.empty()) t->error_exit = text && *text ? text : "error exit";
}

std::vector<std::string> desktop_failures() {
  std::unique_lock lk(st().m);
  return st().failures;
}

int desktop_task_exit_code(HINSTANCE hinst) {
  std::unique_lock lk(st().m);
  auto it = st().exit_codes.find(hinst);
  return it == st().exit_codes.end() ? -1 : it->second;
}

void* desktop_instance_record(HINSTANCE hinst, const void* key, size_t size) {
  std::unique_lock lk(st().m);
  auto& rec = st().instance_records[{hinst, key}];
  if (rec.size() < size) rec.resize(size, 0);
  return rec.data();
}

UINT desktop_show_state(HINSTANCE hinst) {
  std::unique_lock lk(st().m);
  Task* t = task_by_instance(hinst);
  return t ? t->show : 0;
}

void desktop_set_trace(bool on) { st().trace = on; }
