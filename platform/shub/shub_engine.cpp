// The engine side of the hub: registration, events, structured-field channels and device
// blocks, shut-down and status reports. An engine is known by its task, or, while its DIPROC
// runs on a client's task, as the engine being called.
#include <cstring>
#include "shub/shub_internal.h"
#include "win16/kernel.h"

using namespace shub;

namespace {

// The terminal lt when it is open on the calling engine, else null.
Terminal* own_terminal(WORD lt) {
  if (lt < 1 || lt > MAX_LT) return nullptr;
  Terminal& t = hub().terms[lt];
  // Asking for the caller's engine, not the task's, lets these calls work from inside a DIPROC
  // that runs on a client's task.
  int engine = engine_of_caller();
  if (!t.open || engine < 0 || t.engine != engine) return nullptr;
  return &t;
}

int new_engine(HTASK task) {
  Hub& h = hub();
  for (int i = 0; i < MAX_ENGINES; i++) {
    if (!h.engines[i].used) {
      // A new engine has not declared a table, so once it has a DIPROC, CIOPENSESSION offers it
      // letters that no engine serves.
      h.engines[i] = Engine{true, task, nullptr, nullptr, false};
      return i;
    }
  }
  return -1;
}

void forget_sessions(int engine) {
  for (auto& s : hub().sessions)
    if (s.engine == engine) s = Session{-1, false, 0, 0, 0, 0};
}

// An unknown reason becomes LOST_SHUTDOWN. A reason of 0 stored as it came would leave the
// terminal looking alive.
WORD lost_code(WORD reason) {
  switch (reason) {
    case SHUB_RC_LOST_REFUSED:
    case SHUB_RC_LOST_SHUTDOWN:
    case SHUB_RC_LOST_ENGINE:
      return reason;
    default:
      return SHUB_RC_LOST_SHUTDOWN;
  }
}

}  // namespace

WORD DIREGISTERPROC(DIPROCFN proc) {
  HTASK task = GetCurrentTask();
  int e = engine_by_task(task);
  if (!proc) {
    if (e < 0) return SHUB_RC_NOTREGISTERED;
    // Only the terminals and the DIPROC go; the slot and its sessions stay, so the same task can
    // pass a new DIPROC later.
    engine_lose_terminals(e, SHUB_RC_LOST_ENGINE);
    hub().engines[e].proc = nullptr;
    return SHUB_RC_OK;
  }
  if (e < 0) {
    sweep_ended_tasks();
    e = new_engine(task);
  }
  if (e < 0) return SHUB_RC_TOOMANY;
  hub().engines[e].proc = proc;
  return SHUB_RC_OK;
}

WORD DIREGISTER(WORD flags, WORD* hub_status, const SHUBSESSDECL* sessions, WORD count) {
  (void)flags;
  Hub& h = hub();
  HTASK task = GetCurrentTask();
  int e = engine_by_task(task);
  if (!hub_status && !sessions) {
    if (e < 0) return SHUB_RC_NOTREGISTERED;
    // Must come before engine_forget, which gives up the slot that holds this pointer.
    if (h.engines[e].hub_status) *h.engines[e].hub_status &= (WORD)~(HUBST_REGISTERED | HUBST_OPEN);
    engine_forget(e);
    return SHUB_RC_OK;
  }
  sweep_ended_tasks();
  // The whole table is checked before any of it is taken.
  if (count > LETTERS || (count && !sessions)) return SHUB_RC_BADARG;
  for (WORD i = 0; i < count; i++) {
    int s = session_index(sessions[i].letter);
    if (s < 0 || sessions[i].kind > 1) return SHUB_RC_BADARG;
    int other = h.sessions[s].engine;
    // A letter of another registered engine is refused. The caller's own letters pass, as its old
    // table is replaced below. The sweep above keeps ended tasks from holding letters.
    if (other >= 0 && other != e && h.engines[other].used) return SHUB_RC_BADARG;
  }
  if (e < 0) e = new_engine(task);
  if (e < 0) return SHUB_RC_TOOMANY;
  Engine& eng = h.engines[e];
  eng.hub_status = hub_status;
  if (hub_status) *hub_status |= HUBST_REGISTERED;
  if (sessions) {
    // A new table replaces the old one: after A and B, a table with only C leaves A and B without
    // an engine. A call with just hub_status leaves the sessions alone.
    forget_sessions(e);
    eng.declared = true;
    for (WORD i = 0; i < count; i++) {
      Session& s = h.sessions[session_index(sessions[i].letter)];
      s = Session{e, true, sessions[i].kind, sessions[i].bufsize, 0, 0};
    }
  }
  return SHUB_RC_OK;
}

WORD DIPOSTAQ(WORD lt, const AQEVENT* event) {
  Terminal* t = own_terminal(lt);
  if (!t || !event) return SHUB_RC_NOTOWNER;
  terminal_push_event(lt, *event);
  return SHUB_RC_OK;
}

WORD DIHOSTNOTIFY(WORD lt, WORD code) {
  Terminal* t = own_terminal(lt);
  if (!t) return SHUB_RC_NOTOWNER;
  terminal_push_event(lt, AQEVENT{SHUB_EV_HOSTNOTIFY, code, 0, 0, 0, 0});
  return SHUB_RC_OK;
}

WORD DIFREEBUFFER(void* buffer) {
  // Session lists are not accepted here; those go back through CIFREESESSIONLIST.
  if (!buffer_live(buffer, BUF_CLIENT) && !buffer_live(buffer, BUF_BLOCK)) return SHUB_RC_BADARG;
  buffer_free(buffer);
  return SHUB_RC_OK;
}

SFCHANNEL* DISFCHANNEL(WORD lt) {
  Terminal* t = own_terminal(lt);
  if (!t || !t->has_channel) return nullptr;
  // Points into the terminal's own record, so the engine must not free it or use it after the
  // channel closes.
  return &t->channel;
}

BYTE* DISFWRITEDATA(WORD lt, WORD* length) {
  // Set first, so the length is 0 whenever null is returned.
  if (length) *length = 0;
  Terminal* t = own_terminal(lt);
  if (!t || !t->sf_write) return nullptr;
  BYTE* data = static_cast<BYTE*>(t->sf_write);
  if (length) *length = t->sf_write_len;
  buffer_set_owner(data, 0);   // the engine returns it with DIFREEBUFFER
  // This tells rq_sf_write that the data was taken; if it stayed set, the buffer would be freed
  // there under the engine.
  t->sf_write = nullptr;
  t->sf_write_len = 0;
  return data;
}

void* DIALLOCBLOCK(DWORD size) { return buffer_alloc(size, BUF_BLOCK, 0); }

void* DIREALLOCBLOCK(void* block, DWORD size) {
  if (!buffer_live(block, BUF_BLOCK)) return nullptr;
  return buffer_realloc(block, size);
}

WORD DIDELIVERSF(WORD lt, void* block, WORD count) {
  DWORD size = 0;
  if (!buffer_live(block, BUF_BLOCK, &size)) return SHUB_RC_BADARG;
  Terminal* t = own_terminal(lt);
  if (!t) {
    // Once the block is known to be live, the engine has given it up, even when the terminal is
    // refused, and must not free it itself.
    buffer_free(block);
    return SHUB_RC_NOTOWNER;
  }
  // A count above the block's size is cut: 300 for a block of 100 bytes is delivered as 100.
  if (count > size) count = (WORD)size;
  buffer_set_owner(block, lt);
  // Queued before the event is pushed, so a client that reacts to the event finds the block.
  t->delivered.push_back(Delivered{block, count});
  terminal_push_event(lt, AQEVENT{SHUB_EV_SFDELIVERED, count, 0, 0, 0, 0});
  return SHUB_RC_OK;
}

WORD CISESSIONSHUTDOWN(WORD letter, WORD reason) {
  int s = session_index(letter);
  if (s < 0) return SHUB_RC_NOSESSION;
  Hub& h = hub();
  int engine = engine_of_caller();
  WORD code = lost_code(reason);
  int reached = 0;
  for (int lt = 1; lt <= MAX_LT; lt++) {
    Terminal& t = h.terms[lt];
    if (!t.open || t.letter != 'A' + s) continue;
    // An engine reaches only its own terminals; a caller that is no engine reaches every terminal
    // open on the letter.
    if (engine >= 0 && t.engine != engine) continue;
    // Counted before the lost test, so a repeated call still answers OK, while the first reason is
    // kept and no second event is sent.
    reached++;
    if (t.lost) continue;   // the engine calls once per open lt of the session
    t.lost = code;
    terminal_push_event((WORD)lt, AQEVENT{SHUB_EV_SHUTDOWN, t.letter, code, 0, 0, 0});
  }
  return reached ? SHUB_RC_OK : SHUB_RC_NOSESSION;
}

WORD DISETSESSIONSTATUS(LPCSTR letter, WORD status) {
  if (!letter || status < SHUB_SESS_RESET || status > SHUB_SESS_PENDINGRESET) return SHUB_RC_BADARG;
  int s = session_index((BYTE)*letter);
  if (s < 0) return SHUB_RC_BADARG;
  int engine = engine_of_caller();
  if (engine < 0) return SHUB_RC_NOTREGISTERED;
  Hub& h = hub();
  Session& sess = h.sessions[s];
  if (sess.engine >= 0 && sess.engine != engine && h.engines[sess.engine].used) return SHUB_RC_BADARG;
  // A letter held by no other registered engine is taken over as undeclared, and CIOPENSESSION
  // will then ask this engine for it.
  if (sess.engine != engine) sess = Session{engine, false, 0, 0, 0, 0};
  // Kept even when no terminal is open, since CIQUERYSESSIONS reports it later.
  sess.status = status;
  for (int lt = 1; lt <= MAX_LT; lt++) {
    Terminal& t = h.terms[lt];
    if (t.open && t.engine == engine && t.letter == 'A' + s)
      terminal_push_event((WORD)lt, AQEVENT{SHUB_EV_STATUS, t.letter, status, 0, 0, 0});
  }
  return SHUB_RC_OK;
}
