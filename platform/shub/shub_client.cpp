// The client side of the hub: registration, opening and closing sessions on logical terminals,
// the session list, and the requests, each mapped onto the serving engine's DIPROC functions.
// A client is known by its desktop task; a terminal answers only the task that opened it.
#include <algorithm>
#include <cstring>
#include "shub/shub_internal.h"
#include "win16/desktop.h"
#include "win16/kernel.h"

using namespace shub;

namespace {

// The whole record is cleared first, so pointers and counts from an earlier call cannot be read as
// part of this answer; p and q must therefore be filled in after this call. The caller gets a
// pointer to hub storage, which the next answer on the same record overwrites.
SHUBRESULT* answer(SHUBRESULT& r, WORD rc) {
  r = SHUBRESULT{};
  r.rc = rc;
  return &r;
}

SHUBRESULT* refuse(WORD rc) { return answer(hub().general, rc); }

// The calling task's client with this id, or -1.
int own_client(WORD id) {
  Hub& h = hub();
  // CIREGISTER skips 0 when its counter wraps, so 0 can stand for no client here.
  if (id == 0) return -1;
  HTASK task = GetCurrentTask();
  for (int i = 0; i < MAX_CLIENTS; i++)
    if (h.clients[i].used && h.clients[i].id == id && h.clients[i].task == task) return i;
  return -1;
}

// The terminal whose SHUBREQ this is, when the calling task owns it; else 0. The hub's word
// names the terminal, and only the block the hub handed out for it counts.
WORD own_terminal(const SHUBREQ* req) {
  if (!req) return 0;
  Hub& h = hub();
  WORD lt = req->hub;
  if (lt < 1 || lt > MAX_LT) return 0;
  const Terminal& t = h.terms[lt];
  // The address is compared, not the contents: a copy of the block fails even with the right hub
  // word in it. The range check has to come first because lt indexes terms.
  if (&t.req != req || !t.open) return 0;
  const Client& c = h.clients[t.client];
  if (!c.used || c.task != GetCurrentTask()) return 0;
  return lt;
}

// Zero decides when the engine hears DIF_REGISTER and DIF_DEREGISTER. CIOPENSESSION therefore asks
// before it reserves its terminal, and close_terminal after it has cleared open.
int terminals_of(int client, int engine) {
  Hub& h = hub();
  int n = 0;
  for (int lt = 1; lt <= MAX_LT; lt++)
    if (h.terms[lt].open && h.terms[lt].client == client && h.terms[lt].engine == engine) n++;
  return n;
}

// The bit is worked out afresh from all terminals instead of being toggled, so one client's close
// cannot clear it while another still has a terminal there. It is written through the pointer the
// engine gave DIREGISTER; without one there is nothing to do.
void update_open_bit(int engine) {
  Hub& h = hub();
  if (engine < 0 || !h.engines[engine].hub_status) return;
  bool any = false;
  for (int lt = 1; lt <= MAX_LT; lt++)
    if (h.terms[lt].open && h.terms[lt].engine == engine) any = true;
  WORD& st = *h.engines[engine].hub_status;
  st = any ? (WORD)(st | HUBST_OPEN) : (WORD)(st & ~HUBST_OPEN);
}

DIREQ request_for(WORD lt, WORD func) {
  DIREQ r{};
  r.lt = lt;
  r.func = func;
  return r;
}

// The DIPROC answer as a client return code.
WORD diproc_rc(WORD rc, bool served) {
  // A zero answer wins over served. So 0 gives LOST_REFUSED even if the request was served, 1
  // unserved gives NOTOWNER, and 1 served gives OK.
  if (rc == 0) return SHUB_RC_LOST_REFUSED;
  return served ? SHUB_RC_OK : SHUB_RC_NOTOWNER;
}

WORD call(WORD lt, DIREQ& r, DIOUT* out = nullptr) {
  bool served = false;
  WORD rc = call_diproc(hub().terms[lt].engine, &r, out, &served);
  return diproc_rc(rc, served);
}

// The presentation-space pointers of the terminal's session (function 38). 0 or a return code;
// a pointer set without a presentation space or PSGEOM counts as refused.
WORD ps_pointers(WORD lt, DIOUT& out) {
  // Cleared first, so that pointers the engine leaves unset are null in the test below.
  out = DIOUT{};
  DIREQ r = request_for(lt, DIF_PSPOINTERS);
  WORD rc = call(lt, r, &out);
  if (rc) return rc;
  if (!out.ps || !out.geom) return SHUB_RC_LOST_REFUSED;
  return SHUB_RC_OK;
}

WORD ps_size(const DIOUT& out) {
  // The size is stored low byte first: bytes 0x80 and 0x07 give 0x0780, or 1920. A larger size
  // than 3564 is cut to that, which also bounds the copies in rq_write_begin and rq_write_end.
  WORD size = (WORD)(out.geom[HUBGEOM_SIZE] | (out.geom[HUBGEOM_SIZE + 1] << 8));
  return std::min<WORD>(size, 3564);
}

// ---- Requests ------------------------------------------------------------------------------------

typedef WORD (*RequestProc)(WORD lt, Terminal& t, SHUBREQ& q, WORD func);

WORD rq_plain(WORD lt, Terminal&, SHUBREQ&, WORD func) {
  DIREQ r = request_for(lt, func);
  return call(lt, r);
}

WORD rq_arg(WORD lt, Terminal&, SHUBREQ& q, WORD func) {
  DIREQ r = request_for(lt, func);
  r.arg = q.arg1;
  return call(lt, r);
}

// The engine keeps the mask's low bits and writes them back into the request.
WORD rq_host_notify(WORD lt, Terminal& t, SHUBREQ& q, WORD func) {
  DIREQ r = request_for(lt, func);
  r.arg = q.arg1;
  WORD rc = call(lt, r);
  // The request went by address, so arg now holds what the engine wrote back.
  if (!rc) hub().terms[lt].result.q.count = r.arg;
  (void)t;
  return rc;
}

WORD rq_connect(WORD lt, Terminal& t, SHUBREQ&, WORD func) {
  DIREQ r = request_for(lt, func);
  Session& s = hub().sessions[t.letter - 'A'];
  // Kept so that a refused connect leaves the session's events with the terminal that had them.
  WORD prev = s.aq_lt;
  s.aq_lt = lt;   // before the call: aqstart posts its first events at once
  WORD rc = call(lt, r);
  if (rc) {
    s.aq_lt = prev;
    return rc;
  }
  t.connected = true;
  return SHUB_RC_OK;
}

// The engine keeps one event target per session; stopping it for a terminal that is not the
// target would silence another client, so only the target's disconnect reaches the engine.
WORD rq_disconnect(WORD lt, Terminal& t, SHUBREQ&, WORD func) {
  if (!t.connected) return SHUB_RC_SEQUENCE;
  t.connected = false;
  Session& s = hub().sessions[t.letter - 'A'];
  // If terminal 3 connects and then terminal 5 connects on the same letter, aq_lt is 5: the
  // disconnect of 3 succeeds without a call, and the later one of 5 stops the engine's events.
  if (s.aq_lt != lt) return SHUB_RC_OK;
  s.aq_lt = 0;
  DIREQ r = request_for(lt, func);
  return call(lt, r);
}

WORD rq_print_complete(WORD lt, Terminal&, SHUBREQ& q, WORD func) {
  DIREQ r = request_for(lt, func);
  r.x.print_status = q.value;
  return call(lt, r);
}

WORD rq_user_exit(WORD lt, Terminal&, SHUBREQ& q, WORD func) {
  if (!q.ptr) return SHUB_RC_BADARG;
  DIREQ r = request_for(lt, func);
  r.x.exit_request = q.ptr;
  return call(lt, r);
}

// The client gets the engine's own pointers, not a copy of the cells. A second begin is accepted
// and just refreshes them; reading exists only so that PSReadEnd can tell whether a begin came
// before it.
WORD rq_read_begin(WORD lt, Terminal& t, SHUBREQ&, WORD) {
  DIOUT out;
  WORD rc = ps_pointers(lt, out);
  if (rc) return rc;
  SHUBRESULT& r = t.result;
  r.p.cells = out.ps;
  r.q.attr = out.attr;
  r.alt_size = out.alt_size;
  r.status_text = out.status_text;
  r.group_ind = out.group_ind;
  r.geom = out.geom;
  r.transparency = out.transparency;
  t.reading = true;
  return SHUB_RC_OK;
}

WORD rq_read_end(WORD, Terminal& t, SHUBREQ&, WORD) {
  if (!t.reading) return SHUB_RC_SEQUENCE;
  t.reading = false;
  return SHUB_RC_OK;
}

// The client fills a buffer of the hub's; the cells reach the space only at PSWriteEnd, checked
// against the space's size at that moment.
WORD rq_write_begin(WORD lt, Terminal& t, SHUBREQ& q, WORD) {
  // A terminal has one write buffer, and a second begin would replace the cells the client is
  // still filling.
  if (t.writing) return SHUB_RC_SEQUENCE;
  DIOUT out;
  WORD rc = ps_pointers(lt, out);
  if (rc) return rc;
  WORD pos = q.arg1, count = q.arg2;
  // With a size of 1920, position 1919 and count 1 just fit, while count 2 is refused. An empty
  // write is refused too.
  if (count == 0 || (DWORD)pos + count > ps_size(out)) return SHUB_RC_BADARG;
  t.write_cells.assign(count, 0);
  // The buffer starts with the present cells, because rq_write_end copies the whole range back:
  // cells the client leaves alone return as they were at this moment.
  std::memcpy(t.write_cells.data(), out.ps + pos, count);
  t.write_pos = pos;
  t.write_count = count;
  t.writing = true;
  t.result.p.cells = t.write_cells.data();
  return SHUB_RC_OK;
}

WORD rq_write_end(WORD lt, Terminal& t, SHUBREQ&, WORD func) {
  if (!t.writing) return SHUB_RC_SEQUENCE;
  // Cleared before the checks, so a failed end also gives up the write and the client has to begin
  // again.
  t.writing = false;
  DIOUT out;
  WORD rc = ps_pointers(lt, out);
  if (rc) return rc;
  // The space may have become smaller since the begin. A write of 100 cells at 3000 that fitted
  // 3564 is refused once the size is 1920, and nothing is copied.
  if ((DWORD)t.write_pos + t.write_count > ps_size(out)) return SHUB_RC_BADARG;
  std::memcpy(out.ps + t.write_pos, t.write_cells.data(), t.write_count);
  DIREQ r = request_for(lt, func);
  r.arg = t.write_pos;
  r.length = t.write_count;
  return call(lt, r);
}

// The key codes travel in the client's hub buffer, which the engine returns; a buffer that the
// engine did not take (request not served) is freed here.
WORD rq_send_keys(WORD lt, Terminal&, SHUBREQ& q, WORD func) {
  DWORD size = 0;
  WORD owner = 0;
  if (!buffer_live(q.ptr, BUF_CLIENT, &size, &owner) || owner != lt) return SHUB_RC_BADARG;
  // Each key code is a WORD, so 10 codes need 20 bytes; a buffer of 19 is refused.
  if (q.arg1 == 0 || (DWORD)q.arg1 * 2 > size) return SHUB_RC_BADARG;
  // With no owner the buffer fails the owner test above, so the client cannot pass it again while
  // the engine has it.
  buffer_set_owner(q.ptr, 0);
  DIREQ r = request_for(lt, func);
  r.keys = static_cast<WORD*>(q.ptr);
  r.arg = q.arg1;
  WORD rc = call(lt, r);
  // An engine that called DIFREEBUFFER has already ended the buffer's life. One that did not must
  // have finished with the keys by now, for a buffer still live is freed whatever the answer was.
  if (buffer_live(q.ptr, BUF_CLIENT)) buffer_free(q.ptr);
  return rc;
}

WORD rq_session_info(WORD lt, Terminal& t, SHUBREQ&, WORD func) {
  // Bytes the engine does not fill read as zero, not as left by an earlier query. The client is
  // given this very array, so the next query on the terminal overwrites what it sees.
  std::memset(t.info, 0, sizeof t.info);
  DIOUT out{};
  out.info = t.info;
  DIREQ r = request_for(lt, func);
  WORD rc = call(lt, r, &out);
  if (rc) return rc;
  t.result.p.buffer = t.info;
  return SHUB_RC_OK;
}

WORD rq_sf_open(WORD lt, Terminal& t, SHUBREQ& q, WORD func) {
  if (t.has_channel) return SHUB_RC_SEQUENCE;
  const SFCHANNEL* c = static_cast<const SFCHANNEL*>(q.ptr);
  // A null pointer is accepted only with a zero length, which makes the copies below empty ranges.
  if (!c || (c->id_count && !c->ids) || (c->data_length && !c->data)) return SHUB_RC_BADARG;
  if (c->id_count > 256) return SHUB_RC_BADARG;
  // For kind 1 the two bytes at id_position must lie inside the data: with 10 bytes, position 8
  // passes and 9 is refused. Without data the position is not checked.
  if (c->kind == 1 && c->data_length && (DWORD)c->id_position + 2 > c->data_length) return SHUB_RC_BADARG;
  t.channel_ids.assign(c->ids, c->ids + 4 * c->id_count);
  t.channel_data.assign(c->data, c->data + c->data_length);
  // The structure copy also brings in the client's pointers, so the next two lines must turn them
  // to the hub's copies; after that the client's descriptor is no longer needed.
  t.channel = *c;
  t.channel.ids = t.channel_ids.empty() ? nullptr : t.channel_ids.data();
  t.channel.data = t.channel_data.empty() ? nullptr : t.channel_data.data();
  // Set before the call because the engine may fetch the descriptor with DISFCHANNEL from inside
  // its DIPROC, and that returns null without the flag. A failed call takes it back.
  t.has_channel = true;
  DIREQ r = request_for(lt, func);
  WORD rc = call(lt, r);
  if (rc) {
    t.has_channel = false;
    return rc;
  }
  t.result.p.channel = &t.channel;
  return SHUB_RC_OK;
}

WORD rq_sf_write(WORD lt, Terminal& t, SHUBREQ& q, WORD func) {
  if (!t.has_channel) return SHUB_RC_SEQUENCE;
  if (t.sf_write) return SHUB_RC_BUSY;
  DWORD size = 0;
  WORD owner = 0;
  if (!buffer_live(q.ptr, BUF_CLIENT, &size, &owner) || owner != lt) return SHUB_RC_BADARG;
  if (q.arg1 == 0 || q.arg1 > size) return SHUB_RC_BADARG;
  // The write is put in place before the call, so that the engine can collect it with
  // DISFWRITEDATA while its DIPROC runs. Collecting clears sf_write, which is how the test after
  // the call knows the write was taken.
  t.sf_write = q.ptr;
  t.sf_write_len = q.arg1;
  buffer_set_owner(q.ptr, 0);
  DIREQ r = request_for(lt, func);
  WORD rc = call(lt, r);
  // A write the engine did not take would wait for ever: it goes back to the hub.
  Terminal& now = hub().terms[lt];
  if (now.sf_write == q.ptr) {
    buffer_free(q.ptr);
    now.sf_write = nullptr;
    now.sf_write_len = 0;
    // An engine that reports success without collecting the data still gives the client an error;
    // a failure code of its own is kept.
    if (!rc) rc = SHUB_RC_SEQUENCE;
  }
  return rc;
}

WORD rq_sf_close(WORD lt, Terminal& t, SHUBREQ&, WORD func) {
  if (!t.has_channel) return SHUB_RC_SEQUENCE;
  DIREQ r = request_for(lt, func);
  // The channel stays readable through DISFCHANNEL during this call. Afterwards it is dropped
  // whatever the engine answered, so the client can open a new one.
  WORD rc = call(lt, r);
  Terminal& now = hub().terms[lt];
  now.has_channel = false;
  now.channel = SFCHANNEL{};
  now.channel_ids.clear();
  now.channel_data.clear();
  if (now.sf_write) {
    buffer_free(now.sf_write);
    now.sf_write = nullptr;
  }
  return rc;
}

WORD rq_get_event(WORD, Terminal& t, SHUBREQ&, WORD) {
  // The count of dropped events is reported once and then starts again from 0, even when the queue
  // is empty.
  t.result.lost_events = t.dropped;
  t.dropped = 0;
  if (t.events.empty()) return SHUB_RC_NOEVENT;
  t.result.event = t.events.front();
  t.events.pop_front();
  // The count is what remains after this event: three queued events come back with 2, 1 and 0, and
  // the next request answers NOEVENT.
  t.result.q.count = (WORD)t.events.size();
  return SHUB_RC_OK;
}

WORD rq_take_sf(WORD, Terminal& t, SHUBREQ&, WORD) {
  // This comes before the look at the queue, so a take that answers NOEVENT also ends the life of
  // the block handed out last. The client does not free it.
  if (t.taken) {
    buffer_free(t.taken);
    t.taken = nullptr;
  }
  if (t.delivered.empty()) return SHUB_RC_NOEVENT;
  Delivered d = t.delivered.front();
  t.delivered.pop_front();
  t.taken = d.block;
  t.result.p.buffer = d.block;
  t.result.q.count = d.count;
  return SHUB_RC_OK;
}

// CIREQUEST is driven by these rows. The handler receives func, but the two begin handlers ignore
// it and go through ps_pointers. A row may set when_lost only if its handler never calls the
// engine.
struct RequestRow {
  WORD code;
  WORD func;          // DIPROC function, 0 when the hub serves it alone
  RequestProc proc;
  bool when_lost;     // still served on a terminal whose session is gone
};

// GETEVENT and TAKESF stay available after a loss, so the client can still read the shut-down
// event and collect blocks delivered before it.
const RequestRow requests[] = {
    {SHUBRQ_CONNECT, DIF_AQSTART, rq_connect, false},
    {SHUBRQ_DISCONNECT, DIF_AQSTOP, rq_disconnect, false},
    {SHUBRQ_HOSTNOTIFY, DIF_HOSTNOTIFY, rq_host_notify, false},
    {SHUBRQ_PRINTCOMPLETE, DIF_PRINTCOMPLETE, rq_print_complete, false},
    {SHUBRQ_PSREADBEGIN, DIF_PSPOINTERS, rq_read_begin, false},
    {SHUBRQ_PSREADEND, 0, rq_read_end, true},
    {SHUBRQ_PSWRITEBEGIN, DIF_PSPOINTERS, rq_write_begin, false},
    {SHUBRQ_PSWRITEEND, DIF_PSWRITEEND, rq_write_end, false},
    {SHUBRQ_RESET, DIF_RESET, rq_plain, false},
    {SHUBRQ_SENDKEY, DIF_SENDKEY, rq_arg, false},
    {SHUBRQ_SENDKEYSTRING, DIF_SENDKEYS, rq_send_keys, false},
    {SHUBRQ_LPHIT, DIF_LPHIT, rq_arg, false},
    {SHUBRQ_SETCURSOR, DIF_SETCURSOR, rq_arg, false},
    {SHUBRQ_SFCLOSE, DIF_SFCLOSE, rq_sf_close, false},
    {SHUBRQ_SFOPEN, DIF_SFOPEN, rq_sf_open, false},
    {SHUBRQ_SFWRITE, DIF_SFWRITE, rq_sf_write, false},
    {SHUBRQ_HOLDAQ, DIF_HOLDAQ, rq_plain, false},
    {SHUBRQ_RELEASEAQ, DIF_RELEASEAQ, rq_plain, false},
    {SHUBRQ_AGENTRUNNING, DIF_AGENTRUNNING, rq_plain, false},
    {SHUBRQ_AGENTSTOPPED, DIF_AGENTSTOPPED, rq_plain, false},
    {SHUBRQ_USEREXIT, DIF_USEREXIT, rq_user_exit, false},
    {SHUBRQ_GETEVENT, 0, rq_get_event, true},
    {SHUBRQ_TAKESF, 0, rq_take_sf, true},
    {SHUBRQ_ACTIVATE, DIF_ACTIVATE, rq_plain, false},
    {SHUBRQ_SHUTDOWNCE, DIF_SHUTDOWNCE, rq_plain, false},
    {SHUBRQ_SESSIONINFO, DIF_SESSIONINFO, rq_session_info, false},
};

const RequestRow* find_request(WORD code) {
  for (const RequestRow& row : requests)
    if (row.code == code) return &row;
  return nullptr;
}

void fill_session(SHUBSESS& rec, int s);

}  // namespace

// Closes a terminal on its engine (27, and 29 when it was the client's last on the engine).
void shub::close_terminal(WORD lt) {
  Hub& h = hub();
  Terminal& t = h.terms[lt];
  // Copied out now, since terminal_release zeroes the record and both the count below and the open
  // bit still need them.
  int engine = t.engine;
  int client = t.client;
  int s = t.letter - 'A';
  // Otherwise the session would go on naming a terminal number that a later open may hand to
  // someone else.
  if (s >= 0 && s < LETTERS && h.sessions[s].aq_lt == lt) h.sessions[s].aq_lt = 0;
  if (engine >= 0 && h.engines[engine].used && h.engines[engine].proc) {
    DIREQ r = request_for(lt, DIF_CLOSE);
    call_diproc(engine, &r, nullptr);
    // This terminal must not count itself. With two terminals open the first close sends only
    // DIF_CLOSE; the second finds none left and sends DIF_DEREGISTER as well.
    h.terms[lt].open = false;
    if (terminals_of(client, engine) == 0) {
      DIREQ d = request_for(lt, DIF_DEREGISTER);
      call_diproc(engine, &d, nullptr);
    }
  }
  terminal_release(lt);
  update_open_bit(engine);
}

namespace {

void fill_session(SHUBSESS& rec, int s) {
  const Session& sess = hub().sessions[s];
  // Writes a WORD low byte first, so the record's layout does not depend on structure alignment.
  auto put = [&rec](int off, WORD v) {
    rec.b[off] = (BYTE)(v & 0xFF);
    rec.b[off + 1] = (BYTE)(v >> 8);
  };
  std::memset(rec.b, 0, sizeof rec.b);
  int opens = terminals_open_on(s);
  rec.b[SHUBSESS_LETTER] = (BYTE)('A' + s);
  put(SHUBSESS_ACTIVE, opens ? 1 : 0);
  put(SHUBSESS_STATUS, sess.status);
  put(SHUBSESS_OPENS, (WORD)opens);
  put(SHUBSESS_TYPE, sess.kind == 1 ? SHUBSESS_PRINTER : SHUBSESS_DISPLAY);
  // A session learnt from an open or a status has no buffer size, and is listed with 2048.
  put(SHUBSESS_BUFSIZE, sess.bufsize ? sess.bufsize : 2048);
}

}  // namespace

SHUBRESULT* CIREGISTER(LPCSTR name) {
  // Slots of ended tasks are released before the search. One task may register more than once and
  // gets a separate slot and id each time.
  sweep_ended_tasks();
  Hub& h = hub();
  for (int i = 0; i < MAX_CLIENTS; i++) {
    Client& c = h.clients[i];
    if (c.used) continue;
    c = Client{};
    c.used = true;
    c.task = GetCurrentTask();
    c.id = h.next_client_id++;
    // After 65535 the counter wraps to 0, which own_client refuses, so it moves on to 1.
    if (h.next_client_id == 0) h.next_client_id = 1;
    if (name) {
      std::strncpy(c.name, name, sizeof c.name - 1);
      // strncpy adds no terminator when the name fills the space; the 33-byte field keeps at most
      // 32 characters.
      c.name[sizeof c.name - 1] = 0;
    }
    SHUBRESULT* r = answer(c.result, SHUB_RC_OK);
    r->q.id = c.id;
    return r;
  }
  return refuse(SHUB_RC_TOOMANY);
}

SHUBRESULT* CIDEREGISTER(WORD id) {
  int c = own_client(id);
  if (c < 0) return refuse(SHUB_RC_NOTREGISTERED);
  Hub& h = hub();
  for (WORD lt = 1; lt <= MAX_LT; lt++)
    if (h.terms[lt].open && h.terms[lt].client == c) close_terminal(lt);
  h.clients[c].used = false;
  // The answer lives in the slot just given up, so it lasts until a new registration takes that
  // slot.
  return answer(h.clients[c].result, SHUB_RC_OK);
}

SHUBRESULT* CIOPENSESSION(WORD id, WORD letter, WORD mode, WORD hwnd) {
  sweep_ended_tasks();
  int c = own_client(id);
  if (c < 0) return refuse(SHUB_RC_NOTREGISTERED);
  Hub& h = hub();
  SHUBRESULT& res = h.clients[c].result;
  int s = session_index(letter);
  if (s < 0) return answer(res, SHUB_RC_NOSESSION);

  // Engines to ask: the one that declared the letter, else every engine without a table.
  int candidates[MAX_ENGINES];
  int n = 0;
  const Session& sess = h.sessions[s];
  // This also holds for a letter learnt from an earlier open or a status report: its engine alone
  // is asked.
  if (sess.engine >= 0 && h.engines[sess.engine].used && h.engines[sess.engine].proc) {
    candidates[n++] = sess.engine;
  } else {
    for (int e = 0; e < MAX_ENGINES; e++)
      if (h.engines[e].used && h.engines[e].proc && !h.engines[e].declared) candidates[n++] = e;
  }
  if (n == 0) return answer(res, SHUB_RC_NOSESSION);

  WORD lt = 0;
  for (WORD i = 1; i <= MAX_LT && !lt; i++)
    if (!h.terms[i].open) lt = i;
  if (!lt) return answer(res, SHUB_RC_NOTERMINAL);

  for (int i = 0; i < n; i++) {
    int e = candidates[i];
    // Asked before the terminal is marked open, or it would count itself and DIF_REGISTER would
    // never be sent.
    bool first_on_engine = terminals_of(c, e) == 0;
    Terminal& t = h.terms[lt];
    terminal_release(lt);
    t.open = true;   // reserved while the engine opens it
    t.client = c;
    t.engine = e;
    t.letter = (BYTE)('A' + s);
    DIREQ r = request_for(lt, DIF_OPEN);
    r.arg = (WORD)('A' + s);
    r.keep = 1;      // a hub client never changes the session's model
    bool served = false;
    WORD rc = call_diproc(e, &r, nullptr, &served);
    // Only an answer of exactly 1 is an open. After anything else the same terminal number is
    // offered to the next candidate.
    if (rc != 1) {
      terminal_release(lt);
      continue;
    }
    t.mode = mode;
    t.hwnd = hwnd;
    t.req = SHUBREQ{};
    // own_terminal reads this word to find the terminal when the client passes the block back.
    t.req.hub = lt;
    Session& known = h.sessions[s];
    if (known.engine != e) {
      // Learnt from the open: the session information says whether it is a printer.
      known = Session{e, false, 0, 0, 0, 0};
      std::memset(t.info, 0, sizeof t.info);
      DIOUT out{};
      out.info = t.info;
      DIREQ q = request_for(lt, DIF_SESSIONINFO);
      // If the engine does not answer 1, kind stays 0 and the session is taken for a display.
      if (call_diproc(e, &q, &out) == 1)
        known.kind = (t.info[DIINFO_MODEL] | (t.info[DIINFO_MODEL + 1] << 8)) == DIINFO_MODEL_PRINTER;
    }
    if (first_on_engine) {
      DIREQ g = request_for(lt, DIF_REGISTER);
      call_diproc(e, &g, nullptr);
    }
    update_open_bit(e);
    SHUBRESULT* out = answer(res, SHUB_RC_OK);
    out->p.req = &h.terms[lt].req;
    out->q.id = lt;
    return out;
  }
  return answer(res, SHUB_RC_NOSESSION);
}

SHUBRESULT* CIREQUEST(SHUBREQ* req) {
  WORD lt = own_terminal(req);
  if (!lt) return refuse(SHUB_RC_NOTOWNER);
  Terminal& t = hub().terms[lt];
  // An engine whose task ended without deregistering must not be called again.
  if (t.engine >= 0 && !task_alive(hub().engines[t.engine].task)) sweep_ended_tasks();
  const RequestRow* row = find_request(req->code);
  if (!row) return answer(t.result, SHUB_RC_BADREQUEST);
  // Tested after the sweep, which may just have marked this terminal lost; the client then gets
  // the loss code and the engine is not called.
  if (t.lost && !row->when_lost) return answer(t.result, t.lost);
  // The handler works on a copy, so its arguments stay the same if the client's block changes
  // while a DIPROC yields.
  SHUBREQ q = *req;
  answer(t.result, SHUB_RC_OK);
  WORD rc = row->proc(lt, t, q, row->func);
  SHUBRESULT& r = hub().terms[lt].result;
  if (rc) {
    // A handler may have filled part of the result before it failed, so all of it is cleared
    // except this count. An empty queue with 5 dropped events thus answers NOEVENT and still
    // reports 5.
    WORD dropped = r.lost_events;
    answer(r, rc);
    r.lost_events = dropped;
  }
  return &r;
}

SHUBRESULT* CIALLOCBUFFER(SHUBREQ* req) {
  WORD lt = own_terminal(req);
  if (!lt) return refuse(SHUB_RC_NOTOWNER);
  Terminal& t = hub().terms[lt];
  if (t.lost) return answer(t.result, t.lost);
  void* p = buffer_alloc(req->value, BUF_CLIENT, lt);
  // A null buffer has two meanings: a size of 0 or above MAX_BUFFER is the caller's mistake, and
  // any other size means memory ran out.
  if (!p) return answer(t.result, req->value == 0 || req->value > MAX_BUFFER ? SHUB_RC_BADARG : SHUB_RC_NOMEMORY);
  SHUBRESULT* r = answer(t.result, SHUB_RC_OK);
  r->p.buffer = p;
  return r;
}

SHUBRESULT* CICLOSESESSION(SHUBREQ* req) {
  WORD lt = own_terminal(req);
  if (!lt) return refuse(SHUB_RC_NOTOWNER);
  close_terminal(lt);
  // Answered after the close, because releasing the terminal zeroes its result as well.
  return answer(hub().terms[lt].result, SHUB_RC_OK);
}

SHUBRESULT* CIQUERYSESSIONS(WORD id, LPCSTR letters) {
  sweep_ended_tasks();
  int c = own_client(id);
  if (c < 0) return refuse(SHUB_RC_NOTREGISTERED);
  Hub& h = hub();
  SHUBRESULT& res = h.clients[c].result;
  bool all = !letters || std::strcmp(letters, "*") == 0;
  // Marking letters drops duplicates and fixes the order: "BAB" gives the records A and B, in that
  // order.
  bool wanted[LETTERS] = {};
  if (!all)
    for (const char* p = letters; *p; p++)
      if (session_index((BYTE)*p) >= 0) wanted[session_index((BYTE)*p)] = true;
  int picked[LETTERS];
  int n = 0;
  for (int s = 0; s < LETTERS; s++) {
    const Session& sess = h.sessions[s];
    if (sess.engine < 0 || !h.engines[sess.engine].used || !h.engines[sess.engine].proc) continue;
    if (all || wanted[s]) picked[n++] = s;
  }
  // A caller naming letters reads the first record on success: never answer 0 with none.
  if (!all && n == 0) return answer(res, SHUB_RC_NOSESSION);
  // Room for one record is taken even when n is 0, as a request for all sessions may find none.
  // The caller then gets a list with count 0 and still has to free it.
  SHUBSESS* list = static_cast<SHUBSESS*>(buffer_alloc((DWORD)std::max(n, 1) * SHUBSESS_SIZE, BUF_LIST, 0));
  if (!list) return answer(res, SHUB_RC_NOMEMORY);
  for (int i = 0; i < n; i++) fill_session(list[i], picked[i]);
  SHUBRESULT* r = answer(res, SHUB_RC_OK);
  r->p.sessions = list;
  r->q.count = (WORD)n;
  return r;
}

SHUBRESULT* CIFREESESSIONLIST(SHUBSESS* list) {
  if (!buffer_live(list, BUF_LIST)) return refuse(SHUB_RC_BADARG);
  buffer_free(list);
  return refuse(SHUB_RC_OK);
}

// The hub as a desktop library module, so that programs can find its exports by name or ordinal.
namespace {

// The exports differ in signature, so each is cast to the one type the table holds; a program must
// cast it back before calling.
template <typename F>
FARPROC proc(F f) {
  return reinterpret_cast<FARPROC>(f);
}

const ModuleExport shub_exports[] = {
    {SHUB_ORD_CIALLOCBUFFER, "CIALLOCBUFFER", proc(&CIALLOCBUFFER)},
    {SHUB_ORD_CICLOSESESSION, "CICLOSESESSION", proc(&CICLOSESESSION)},
    {SHUB_ORD_CIDEREGISTER, "CIDEREGISTER", proc(&CIDEREGISTER)},
    {SHUB_ORD_CIFREESESSIONLIST, "CIFREESESSIONLIST", proc(&CIFREESESSIONLIST)},
    {SHUB_ORD_CIQUERYSESSIONS, "CIQUERYSESSIONS", proc(&CIQUERYSESSIONS)},
    {SHUB_ORD_CIOPENSESSION, "CIOPENSESSION", proc(&CIOPENSESSION)},
    {SHUB_ORD_CIREGISTER, "CIREGISTER", proc(&CIREGISTER)},
    {SHUB_ORD_CIREQUEST, "CIREQUEST", proc(&CIREQUEST)},
    {SHUB_ORD_DIALLOCBLOCK, "DIALLOCBLOCK", proc(&DIALLOCBLOCK)},
    {SHUB_ORD_DIREGISTER, "DIREGISTER", proc(&DIREGISTER)},
    {SHUB_ORD_DIFREEBUFFER, "DIFREEBUFFER", proc(&DIFREEBUFFER)},
    {SHUB_ORD_DISFCHANNEL, "DISFCHANNEL", proc(&DISFCHANNEL)},
    {SHUB_ORD_DISFWRITEDATA, "DISFWRITEDATA", proc(&DISFWRITEDATA)},
    {SHUB_ORD_DIHOSTNOTIFY, "DIHOSTNOTIFY", proc(&DIHOSTNOTIFY)},
    {SHUB_ORD_DIREALLOCBLOCK, "DIREALLOCBLOCK", proc(&DIREALLOCBLOCK)},
    {SHUB_ORD_DIDELIVERSF, "DIDELIVERSF", proc(&DIDELIVERSF)},
    {SHUB_ORD_DIPOSTAQ, "DIPOSTAQ", proc(&DIPOSTAQ)},
    {SHUB_ORD_DIREGISTERPROC, "DIREGISTERPROC", proc(&DIREGISTERPROC)},
    {0, "CISESSIONSHUTDOWN", proc(&CISESSIONSHUTDOWN)},
    {0, "DISETSESSIONSTATUS", proc(&DISETSESSIONSTATUS)},
};

DESKTOP_LIBRARY("SHUB", shub_exports, DESKTOP_COUNT(shub_exports));

}  // namespace
