// The structured-field layer on the engine: the frame's channel lists and structured-field
// sender, the hub's device blocks, the desktop's program start, clock, Yield, message box
// and library loader, and the node's session facts. sf_frame_install puts it in place.
#include <cstdio>
#include <cstring>

#include "engine/frame/engine.h"
#include "engine/sna/sna.h"
#include "engine/term3270/sf.h"
#include "engine/frame/ns.h"

// Connects the structured-field code to the engine through one table of function pointers, which
// sf_frame_install fills and registers along with some frame hooks. Calls that concern a session
// turn the device into a session number or its LUIB first, and fall back to a plain answer such as
// 0 or null when there is none. Records from a device exit hang as a linked list on a block in the
// session's list, are queued to the host from there, and return to the exit with a status.
inline namespace ENGINE_NS {

namespace {

// Callers test for a negative result, so a null device and a session number past the table are
// refused alike before sf_session is indexed.
int session_of(T3DEV* dev) { return dev && dev->session < MAX_SESSIONS ? dev->session : -1; }

// The index counts channel blocks alone, so a caller walks 0, 1, 2 and so on until it gets 0. With
// a device block, channel A and channel B in the list, index 0 gives A, 1 gives B and 2 ends the
// walk. The result points into the block, including its live flags, so it must not outlast the
// block.
int channel_at(T3DEV* dev, int index, SFCHAN* out) {
  int session = session_of(dev);
  if (session < 0) return 0;
  int i = 0;
  for (SF_BLOCK* b = sf_session[session].list; b; b = b->next) {
    // A device exit's block only sends; the host's fields never go to it.
    if (!b->channel) continue;
    if (i++ != index) continue;
    const SFCHANNEL* ch = b->channel;
    *out = SFCHAN{b, ch->kind, ch->id_count, ch->ids, ch->data, ch->data ? ch->data_length : (uint16_t)0, ch->id_position,
                  b->lt, &b->flags};
    return 1;
  }
  return 0;
}

void deliver(uint16_t lt, void* block, uint16_t count) { DIDELIVERSF(lt, block, count); }
void free_block(void* block) { DIFREEBUFFER(block); }

int waiting_writes(T3DEV* dev) {
  int session = session_of(dev);
  return session < 0 ? 0 : sf_session[session].waiting;
}

// Starts at most one write per call: the first block in list order that has a piece and whose flag
// bit 0 is clear.
void start_waiting_write(T3DEV* dev) {
  int session = session_of(dev);
  if (session < 0) return;
  for (SF_BLOCK* b = sf_session[session].list; b; b = b->next)
    if (!(b->flags & 1) && b->piece) {
      // The test keeps the counter from wrapping below zero when a block has a piece but was not
      // counted as waiting.
      if (sf_session[session].waiting) sf_session[session].waiting--;
      sf_queue_to_host(session, b);
      return;
    }
}

unsigned winexec(const char* line, unsigned show) { return WinExec(line, show); }
uint32_t tick() { return GetTickCount(); }
void yield() { Yield(); }
void warning_box(const char* text, const char* caption) {
  MessageBox((HWND)engine_hwnd, text, caption, MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
}
unsigned load_library(const char* name) { return LoadLibrary(name); }
void* get_proc(unsigned module, const char* name) { return (void*)GetProcAddress((HINSTANCE)module, name); }
void free_library(unsigned module) { FreeLibrary((HINSTANCE)module); }
int auto_activate_on() { return auto_activate != 0; }

SIB* lulu_sib(T3DEV* dev) {
  LUIB* l = dev ? dev->luib : nullptr;
  return l && l->pair ? l->pair->lulu_sib : nullptr;
}
int bracket_end_received(T3DEV* dev) {
  SIB* s = lulu_sib(dev);
  return s && s->bracket == BR_END_RECEIVED;
}
int last_rh(T3DEV* dev, uint8_t rh[3]) {
  if (!dev || !dev->luib) return 0;
  std::memcpy(rh, dev->luib->last_rh, 3);
  return 1;
}
// A bound LU-LU session wins over the SSCP state, so 3 is returned even while sscp_state is 8. A
// device without a LUIB reports 1, the same as one with neither session.
int session_state(T3DEV* dev) {
  LUIB* l = dev ? dev->luib : nullptr;
  if (!l) return 1;
  if (l->lulu_bound) return 3;
  return l->sscp_state == 8 ? 2 : 1;
}
// The direction and bracket tests below must look at the session that owns the pair now. Any other
// owner gives null.
SIB* owner_sib(T3DEV* dev) {
  LUIB* l = dev ? dev->luib : nullptr;
  if (!l || !l->pair) return nullptr;
  if (l->pair->owner == OWNER_LULU) return l->pair->lulu_sib;
  if (l->pair->owner == OWNER_SSCP) return l->pair->sscp_sib;
  return nullptr;
}
// With no owning session this answers 1 while may_send answers 0, so the two are not opposites and
// one cannot replace the other.
int not_receiving(T3DEV* dev) {
  SIB* s = owner_sib(dev);
  return !s || (s->direction != DIR_HOST && s->direction != DIR_ERROR);
}
int may_send(T3DEV* dev) {
  SIB* s = owner_sib(dev);
  if (!s || s->shutc_sent) return 0;
  if (s->direction == DIR_HOST || s->direction == DIR_ERROR) return 0;
  // A non-null SIB from owner_sib proves that luib and pair exist, so they are used here without
  // another test. The bracket matters for the LU-LU owner alone.
  return !(dev->luib->pair->owner == OWNER_LULU && s->bracket == BR_END_RECEIVED);
}

// The new block goes to the head of the session's list and remembers lt. Null means no session or
// no memory, and the list is then unchanged.
void* device_block_open(T3DEV* dev, uint16_t lt) {
  int session = session_of(dev);
  if (session < 0) return nullptr;
  SF_BLOCK* b = alloc_near_block(0);
  if (!b) return nullptr;
  b->lt = lt;
  b->next = sf_session[session].list;
  sf_session[session].list = b;
  return b;
}
void device_block_close(T3DEV* dev, void* block) {
  int session = session_of(dev);
  if (session >= 0 && block) sf_close((SF_BLOCK*)block, session);
}
// Adds the record at the tail, so records leave in the order they were submitted. The record
// itself is linked in, not copied, and must stay valid until it comes back through
// device_exit_return.
void device_submit(T3DEV* dev, void* block, HOSTREC* record) {
  int session = session_of(dev);
  SF_BLOCK* b = (SF_BLOCK*)block;
  SF_DESC* r = (SF_DESC*)record;
  if (session < 0 || !b || !r) return;
  // A link left in the record from an earlier use would otherwise join foreign records to the
  // list.
  r->next = nullptr;
  if (r->wflags & 0x02) b->data = sf_desc_data(r);
  if (!b->piece) {
    b->piece = r;
  } else {
    SF_DESC* d = b->piece;
    while (d->next) d = d->next;
    d->next = r;
  }
  sf_queue_to_host(session, b);
}
void device_discard(T3DEV* dev, void* block) {
  int session = session_of(dev);
  SF_BLOCK* b = (SF_BLOCK*)block;
  if (session < 0 || !b) return;
  SF_SESSION& s = sf_session[session];
  // A block that is being sent must be forgotten by the session before its pieces go, or sending
  // would resume in a record that the exit has back.
  if (s.active == b) {
    s.active = nullptr;
    s.resume = nullptr;
    if (sf_pending) sf_pending--;
  }
  SF_DESC* d = b->piece;
  // The list is detached before the exit is called, so a record submitted from inside that call
  // starts a new list instead of joining the one being walked.
  b->piece = nullptr;
  while (d) {
    // The link is read before the call, because the exit may reuse the record once it has it back.
    SF_DESC* next = d->next;
    d->next = nullptr;
    device_exit_return(dev, (HOSTREC*)d, 0xFFFF);
    d = next;
  }
}
void trace_line(const char* text) {
  if (trace.trace_on) trace_printf(0, "%s", text);
}

void hook_user_exit(DEV* dev, void* request, uint16_t lt) { ceg_userdef(dev, (CEGREQ*)request, lt); }
void hook_device_piece(DEV* dev, SF_DESC* d) { device_exit_return(dev, (HOSTREC*)d, d->status); }

SFPORT engine_sf_port;

}  // namespace

// The table is static, so the address given to sf_port_install stays valid. It is reset first,
// which leaves any member not set here at its default for the users' null tests.
void sf_frame_install() {
  SFPORT& p = engine_sf_port;
  p = SFPORT{};
  p.channel_at = channel_at;
  p.alloc_block = DIALLOCBLOCK;
  p.realloc_block = DIREALLOCBLOCK;
  p.free_block = free_block;
  p.deliver = deliver;
  p.start_waiting_write = start_waiting_write;
  p.waiting_writes = waiting_writes;
  p.winexec = winexec;
  p.tick = tick;
  p.yield = yield;
  p.warning_box = warning_box;
  p.load_library = load_library;
  p.get_proc = get_proc;
  p.free_library = free_library;
  p.hold_requests = [](T3DEV* dev, int on) {
    // The hook is looked up at each call, so it may be installed after this table.
    if (dev && dev->luib && frame_hooks.sf_hold) frame_hooks.sf_hold(dev->luib, on);
  };
  p.auto_activate = auto_activate_on;
  p.bracket_end_received = bracket_end_received;
  p.last_rh = last_rh;
  p.session_state = session_state;
  p.device_block_open = device_block_open;
  p.device_block_close = device_block_close;
  p.device_submit = device_submit;
  p.device_discard = device_discard;
  p.may_send = may_send;
  p.not_receiving = not_receiving;
  p.trace = trace_line;
  sf_port_install(&p);
  frame_hooks.user_exit = hook_user_exit;
  frame_hooks.exits_release = exits_release;
  frame_hooks.device_exit_piece = hook_device_piece;
  // Start-up learns the host language after the engine's parts are installed.
  frame_hooks.host_cgcsgid_set = qr_set_base_cgcsgid;
  // The default goes in at once, so a Character Sets reply has a value even if the hook is never
  // called.
  qr_set_base_cgcsgid(default_cgcsgid);
}

}  // namespace ENGINE_NS
