// The hub's state, its buffer registry, the DIPROC call and the terminals' event queues.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include "shub/shub_internal.h"
#include "win16/desktop.h"
#include "win16/kernel.h"
#include "win16/user.h"

namespace shub {

namespace {

// The owner is a terminal number for BUF_CLIENT blocks; buffer_free_owned matches on both fields,
// so a block of another kind with the same number is left alone.
struct BufferInfo {
  DWORD size;
  BufferKind kind;
  WORD owner;
};

// Keyed by block address, so a pointer from a caller is only looked up, not read, until it is
// known to be the hub's own.
std::unordered_map<const void*, BufferInfo>& buffers() {
  static std::unordered_map<const void*, BufferInfo> map;
  return map;
}

// Drops the terminals' block pointers without freeing them, so shub_reset empties the registry
// first. The registered message number survives the reset.
void clear_hub(Hub& h) {
  UINT msg = h.notify_message;
  for (auto& e : h.engines) e = Engine{};
  for (auto& s : h.sessions) s = Session{-1, false, 0, 0, 0, 0};
  for (auto& t : h.terms) t = Terminal{};
  for (auto& c : h.clients) c = Client{};
  h.next_client_id = 1;
  h.depth = 0;
  h.general = SHUBRESULT{};
  h.notify_message = msg;
}

}  // namespace

// Built on the first call and never deleted, so it stays usable while other static objects are
// destroyed at exit.
Hub& hub() {
  static Hub* h = [] {
    Hub* p = new Hub{};
    clear_hub(*p);
    return p;
  }();
  return *h;
}

void* buffer_alloc(DWORD size, BufferKind kind, WORD owner) {
  if (size == 0 || size > MAX_BUFFER) return nullptr;
  void* p = std::calloc(1, size);
  if (!p) return nullptr;
  buffers()[p] = BufferInfo{size, kind, owner};
  return p;
}

// A live block of a different kind counts as not found, and then size and owner are left
// unwritten.
bool buffer_live(const void* p, BufferKind kind, DWORD* size, WORD* owner) {
  auto it = buffers().find(p);
  if (it == buffers().end() || it->second.kind != kind) return false;
  if (size) *size = it->second.size;
  if (owner) *owner = it->second.owner;
  return true;
}

void buffer_set_owner(const void* p, WORD owner) {
  auto it = buffers().find(p);
  if (it != buffers().end()) it->second.owner = owner;
}

// On success the old pointer is dead. Growing 3 bytes to 64 copies 3 and leaves 61 zero.
void* buffer_realloc(void* p, DWORD size) {
  auto it = buffers().find(p);
  if (it == buffers().end() || size == 0 || size > MAX_BUFFER) return nullptr;
  BufferInfo info = it->second;
  void* q = std::calloc(1, size);
  if (!q) return nullptr;   // the old block stays as it was
  std::memcpy(q, p, std::min(size, info.size));
  // Erase before inserting the new entry: an insertion may rehash the map and invalidate the
  // iterator.
  buffers().erase(it);
  std::free(p);
  info.size = size;
  buffers()[q] = info;
  return q;
}

bool buffer_free(void* p) {
  auto it = buffers().find(p);
  if (it == buffers().end()) return false;
  buffers().erase(it);
  std::free(p);
  return true;
}

void buffer_free_owned(WORD owner) {
  // Collected first, because buffer_free erases from the very map being walked.
  std::vector<void*> doomed;
  for (auto& [p, info] : buffers())
    if (info.kind == BUF_CLIENT && info.owner == owner) doomed.push_back(const_cast<void*>(p));
  for (void* p : doomed) buffer_free(p);
}

int engine_by_task(HTASK task) {
  Hub& h = hub();
  for (int i = 0; i < MAX_ENGINES; i++)
    if (h.engines[i].used && h.engines[i].task == task) return i;
  return -1;
}

// A DIPROC runs on its caller's task, so the innermost frame of this task decides before the
// task's own registration does. Returns -1 when neither names an engine.
int engine_of_caller() {
  Hub& h = hub();
  HTASK task = GetCurrentTask();
  for (int i = h.depth - 1; i >= 0; i--)
    if (h.frames[i].task == task) return h.frames[i].engine;
  return engine_by_task(task);
}

// The request bit is raised before the call and the engine clears it to say it served. Served
// therefore needs both an answer of 1 and a cleared bit; without a status word the answer alone
// decides.
WORD call_diproc(int engine, DIREQ* req, DIOUT* out, bool* served) {
  Hub& h = hub();
  if (served) *served = false;
  if (engine < 0 || !h.engines[engine].used || !h.engines[engine].proc) return 0;
  Engine& e = h.engines[engine];
  DIOUT scratch{};
  if (!out) out = &scratch;
  if (e.hub_status) *e.hub_status |= HUBST_REQUEST;
  WORD* status = e.hub_status;
  DIPROCFN proc = e.proc;
  if (h.depth >= (int)(sizeof h.frames / sizeof h.frames[0])) return 0;
  HTASK task = GetCurrentTask();
  h.frames[h.depth++] = Hub::Frame{task, engine};
  WORD rc = proc(req, out);
  // Frames of other tasks may have come and gone meanwhile; take out this task's innermost.
  for (int i = h.depth - 1; i >= 0; i--) {
    if (h.frames[i].task == task && h.frames[i].engine == engine) {
      // Closes the gap: with three frames and i = 1, frame 2 moves to 1 and depth becomes 2.
      for (int j = i; j < h.depth - 1; j++) h.frames[j] = h.frames[j + 1];
      h.depth--;
      break;
    }
  }
  // The engine may have deregistered inside its DIPROC; its status word is still its own.
  if (served) *served = rc == 1 && !(status && (*status & HUBST_REQUEST));
  if (status) *status &= (WORD)~HUBST_REQUEST;
  return rc;
}

// Only the low byte counts: 'b' is 98, becomes 66 and gives index 1. Anything but a letter gives
// -1.
int session_index(WORD letter) {
  int c = letter & 0xFF;
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  if (c < 'A' || c > 'Z') return -1;
  return c - 'A';
}

int terminals_open_on(int letter_index) {
  Hub& h = hub();
  int n = 0;
  // Terminal numbers run from 1 to MAX_LT, so 0 can mean no terminal.
  for (int lt = 1; lt <= MAX_LT; lt++)
    if (h.terms[lt].open && h.terms[lt].letter == 'A' + letter_index) n++;
  return n;
}

void terminal_push_event(WORD lt, const AQEVENT& ev) {
  Hub& h = hub();
  Terminal& t = h.terms[lt];
  // A full queue keeps its oldest events and refuses the new one; the count of drops stops at
  // 0xFFFF instead of wrapping to 0.
  if (t.events.size() >= SHUB_EVENT_QUEUE) {
    if (t.dropped < 0xFFFF) t.dropped++;
    return;
  }
  bool was_empty = t.events.empty();
  t.events.push_back(ev);
  // One notice per empty-to-waiting turn keeps a busy session from filling the client's queue.
  if (was_empty && t.hwnd) {
    if (!h.notify_message) h.notify_message = RegisterWindowMessage(SHUB_NOTIFY_MESSAGE_NAME);
    PostMessage(t.hwnd, h.notify_message, lt, (LPARAM)ev.type);
  }
}

void engine_lose_terminals(int engine, WORD code) {
  Hub& h = hub();
  for (int lt = 1; lt <= MAX_LT; lt++) {
    Terminal& t = h.terms[lt];
    // A terminal already lost keeps its first code and gets no second shutdown event.
    if (!t.open || t.engine != engine || t.lost) continue;
    t.lost = code;
    terminal_push_event((WORD)lt, AQEVENT{SHUB_EV_SHUTDOWN, t.letter, code, 0, 0, 0});
  }
}

void engine_forget(int engine) {
  Hub& h = hub();
  // Must come before the loop that sets the terminals' engine to -1, since it finds them by that
  // number.
  engine_lose_terminals(engine, SHUB_RC_LOST_ENGINE);
  for (auto& s : h.sessions)
    if (s.engine == engine) s = Session{-1, false, 0, 0, 0, 0};
  for (int lt = 1; lt <= MAX_LT; lt++)
    if (h.terms[lt].engine == engine) h.terms[lt].engine = -1;
  h.engines[engine] = Engine{};
}

bool task_alive(HTASK task) {
  // With no task or no desktop nothing can be judged ended, so the sweep leaves such entries in
  // place.
  if (task == 0 || !desktop_is_open()) return true;
  return task == desktop_driver_task() || desktop_task_instance(task) != 0;
}

void sweep_ended_tasks() {
  Hub& h = hub();
  // Engines go first, so the terminals closed below no longer point at an engine whose task has
  // ended.
  for (int e = 0; e < MAX_ENGINES; e++)
    if (h.engines[e].used && !task_alive(h.engines[e].task)) engine_forget(e);
  for (int c = 0; c < MAX_CLIENTS; c++) {
    if (!h.clients[c].used || task_alive(h.clients[c].task)) continue;
    for (WORD lt = 1; lt <= MAX_LT; lt++)
      if (h.terms[lt].open && h.terms[lt].client == c) close_terminal(lt);
    h.clients[c].used = false;
  }
}

void terminal_release(WORD lt) {
  Hub& h = hub();
  Terminal& t = h.terms[lt];
  if (t.sf_write) buffer_free(t.sf_write);
  if (t.taken) buffer_free(t.taken);
  for (auto& d : t.delivered) buffer_free(d.block);
  buffer_free_owned(lt);
  SHUBRESULT keep = t.result;   // the close's caller still reads its result block
  t = Terminal{};
  t.result = keep;
}

}  // namespace shub

void shub_reset() {
  using namespace shub;
  // Blocks go before the state is cleared, and through a copied list because freeing changes the
  // map.
  std::vector<void*> all;
  for (auto& [p, info] : buffers()) all.push_back(const_cast<void*>(p));
  for (void* p : all) buffer_free(p);
  clear_hub(hub());
}

int shub_live_buffers() { return (int)shub::buffers().size(); }
