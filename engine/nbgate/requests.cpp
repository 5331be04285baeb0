// The NetBIOS request layer: the NCB pool and queues, the submission with its retry on a busy
// interface, the start-up that finds NetBIOS and adds the local name, the requests of the
// running client and the close. It issues requests and hands back completions; the LAN client
// decides. Nothing here runs at interrupt time.
#include <cstdio>
#include <cstring>

#include "engine/frame/link_list.h"
#include "engine/nbgate/nbgate.h"
#include "win16/dos.h"

namespace nbgate {

// Carries calls, sends and receives between the LAN client and NetBIOS in control blocks drawn
// from one fixed pool. nb_start maps the memory, installs nb_requests as the client's table and
// checks the adapter. From then on the client starts a request through that table and later
// collects it with a take function, which gives the block back. A pool block is on the free list,
// in the send or receive queue, held by the function using it, or parked in stuck_call. nb_stop
// closes the session first, then deletes the name and unmaps the memory; without a preceding
// nb_start it does nothing.
NBCFG nbcfg;
NBLSCB nb;
NCB* ncb_pool;
int ncb_pool_count;
NCB* stuck_call;
uint16_t name_added;
uint16_t group_name;
uint16_t offline_start;
const NB_HOST* nb_host;

namespace {

NCB* free_list;

const LAN_ENV& env() { return *lan_env; }

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, uint16_t(v));
  put16(p + 2, uint16_t(v >> 16));
}

int pool_index(const NCB* ncb) { return int(ncb - ncb_pool); }

// The request carries the MU's gateway message: its area is made addressable for NetBIOS as
// the block's own buffer segment.
void attach_buffer(NCB* ncb, MU* mu, uint16_t length) {
  // One segment per block keeps the buffers of several outstanding requests apart: block 3 uses
  // 0x4E13. The whole area is mapped whatever the length, since the length field alone tells
  // NetBIOS how much to use.
  uint16_t segment = uint16_t(SEG_BUFFERS + pool_index(ncb));
  netbios_map(segment, mu->area, MU_AREA);
  ncb->mu = mu;
  put32(ncb->b + NB_BUFFER, netbios_far(segment, 0));
  put16(ncb->b + NB_LENGTH, length);
}

bool pending(const NCB* ncb) { return ncb->b[NB_CMD_CPLT] == NB_RC_PENDING; }
// During the close or while errors are suppressed, a failed hang-up or cancel must not change the
// status shown to the user.
bool quiet() { return lan.exiting || lan.error_suppression; }

// The retry delay is a plain count, as on the PC, not a timer.
volatile int spin_counter;
// The store to a volatile keeps the compiler from dropping the loop.
void spin(int counts) {
  for (int i = 0; i < counts; i++) spin_counter = i;
}

}  // namespace

// ---- pool and queues ----

void ncb_pool_init(void* block, int count) {
  // The block must hold count records and outlive the engine's use of NetBIOS, which writes into
  // it directly. The free list starts in array order; a count of 0 leaves it empty, so ncb_get
  // finds nothing.
  ncb_pool = static_cast<NCB*>(block);
  ncb_pool_count = count;
  memset(block, 0, sizeof(NCB) * size_t(count));
  for (int i = 0; i < count; i++) ncb_pool[i].link = i + 1 < count ? &ncb_pool[i + 1] : nullptr;
  free_list = count ? ncb_pool : nullptr;
  netbios_map(SEG_POOL, block, sizeof(NCB) * size_t(count));
}

NCB* ncb_get() { return link_take_cleared(&free_list); }
void ncb_free(NCB* n) { link_give_back(&free_list, n); }
int ncb_free_count() { return link_count(free_list); }
void ncbq_append(NCB** queue, NCB* n) { link_queue_append(queue, n); }
NCB* ncbq_pop(NCB** queue) { return link_queue_pop(queue); }

// Looks at the head alone: a later request that has already completed waits behind a pending one,
// so completions come out in the order issued.
NCB* ncbq_pop_done(NCB** queue) {
  if (!*queue || pending(*queue)) return nullptr;
  return ncbq_pop(queue);
}

uint32_t ncb_far(const NCB* ncb) {
  // NetBIOS knows a block by segment and offset, not by pointer. nb.own lies outside the pool and
  // has its own segment. With 8-byte pointers a record takes 80 bytes, so pool block 3 is at
  // offset 240.
  if (ncb == &nb.own) return netbios_far(SEG_OWN, 0);
  return netbios_far(SEG_POOL, uint16_t(pool_index(ncb) * int(sizeof(NCB))));
}

// ---- submission ----

uint8_t netbios_call(NCB* ncb) { return uint8_t(NetBIOSCall(ncb_far(ncb)) & 0xFF); }

// Tries up to five times while the interface is busy, then returns the last code, which may still
// be a busy one. For a no-wait request this code says only whether NetBIOS accepted it; the
// outcome arrives later in the block.
uint8_t netbios_submit(NCB* ncb) {
  uint8_t rc = 0;
  for (int tries = 0; tries < 5; tries++) {
    rc = netbios_call(ncb);
    if (!nb_busy(rc)) break;
    spin(4096);
  }
  return rc;
}

int vector_is_unset(uint8_t interrupt) { return dos_vector_is_unset(interrupt) ? 1 : 0; }

// ---- start-up ----

int nb_start(const LANCFG* cfg, const NBCFG* nbc, int sessions, const uint8_t* kinds, void* block, int count) {
  lan_requests = &nb_requests;
  lan_variant = &nb_variant;
  nbcfg = *nbc;
  ncb_pool_init(block, count);
  // The session count is forced into 1 to LAN_SESSIONS, but the loop fills the whole table, so a
  // non-null kinds needs LAN_SESSIONS entries even when fewer sessions are asked for. Session 0
  // gets LU 2, session 1 gets LU 3.
  lan.sessions = sessions < 1 ? 1 : sessions > LAN_SESSIONS ? LAN_SESSIONS : sessions;
  for (int i = 0; i < LAN_SESSIONS; i++) {
    lan.kinds[i] = kinds ? kinds[i] : 0;
    lan.lu_table[i] = uint16_t(i + 2);
  }
  lan.gw_index = -1;
  lscb_init(cfg, &lan_lscb);
  // Clears the session number, queues and sequence word of an earlier run. group_name and
  // offline_start lie outside nb and keep what was set before the start; laninith reads both.
  memset(&nb, 0, sizeof nb);
  netbios_map(SEG_OWN, &nb.own, sizeof nb.own);
  netbios_map(SEG_STATUS, nb.status, sizeof nb.status);
  stuck_call = nullptr;
  name_added = 0;
  return laninith(&lan_lscb);
}

int laninith(LSCB* lscb) {
  // Interrupt 0x5C is the NetBIOS entry, so an unset vector means there is nothing to call. This
  // test has to precede the first submission.
  if (vector_is_unset(0x5C)) return 97;
  NCB* n = ncb_get();
  if (!n) return 98;
  n->b[NB_COMMAND] = NB_PROBE;
  n->b[NB_LANA] = nbcfg.adapter;
  uint8_t rc = netbios_submit(n);
  ncb_free(n);
  // A rejected command is as good an answer as success here: it proves that NetBIOS is present.
  // Another code is returned above 0x100, as adapter status errors are above 0x200, so the number
  // tells which step failed.
  if (rc != NB_RC_OK && rc != NB_RC_BAD_COMMAND) return 0x100 + rc;

  n = ncb_get();
  if (!n) return 99;
  n->b[NB_COMMAND] = NB_ADAPTER_STATUS;
  put32(n->b + NB_BUFFER, netbios_far(SEG_STATUS, 0));
  put16(n->b + NB_LENGTH, STATUS_LENGTH);
  // The name "*" asks for the local adapter's own status.
  n->b[NB_CALLNAME] = '*';
  n->b[NB_LANA] = nbcfg.adapter;
  rc = netbios_submit(n);
  ncb_free(n);
  // The buffer takes the fixed 60 bytes and not the name table behind them, so an answer cut short
  // is accepted.
  if (rc != NB_RC_OK && rc != NB_RC_INCOMPLETE) return 0x200 + rc;
  nas_print_info(lscb);

  memset(nb.local_name, ' ', NB_NAME_LEN);
  memcpy(nb.local_name, "VERAZUVEVI", 10);
  // Ten characters and the adapter's six-byte unit id fill the 16 bytes, which makes the name
  // differ from one adapter to the next. It needs the status read above.
  memcpy(nb.local_name + 10, nb.status, 6);

  n = ncb_get();
  if (!n) return 99;
  n->b[NB_COMMAND] = group_name ? NB_ADD_GROUP_NAME : NB_ADD_NAME;
  memcpy(n->b + NB_NAME, nb.local_name, NB_NAME_LEN);
  n->b[NB_LANA] = nbcfg.adapter;
  lan_trace("issue ncb for addname");
  rc = netbios_submit(n);
  // A refused name is traced but does not end the start-up; name_added stays 0, so nb_stop has no
  // name to delete.
  if (rc == NB_RC_OK || rc == NB_RC_INCOMPLETE)
    name_added = 1;
  else
    lan_trace("Addname error: %x", rc);
  lan_trace("completion of addname");
  ncb_free(n);

  uint16_t free_ncbs = get16(nb.status + 40);
  // NetBIOS needs a free block for each send and receive the client may have outstanding, and one
  // more. With 2 sends and 2 receives that is 5; 4 free ones return 0x304.
  if (free_ncbs < lscb->cfg.max_sends + lscb->cfg.max_receives + 1) return 0x300 + free_ncbs;
  // The maximum of pending sessions less those in use, taken as signed. At least one must be left:
  // 6 of 6 in use gives 0 and returns 0x400.
  int16_t d = int16_t(get16(nb.status + 52) - get16(nb.status + 50));
  if (d < 1) return uint16_t(0x400 + d);
  if (offline_start) {
    lan.offline = 1;
    // Nine bytes, to take the terminating null along.
    memcpy(lan.display_name, "OFFLINE ", 9);
    if (nb_host && nb_host->offline_shown) nb_host->offline_shown();
  }
  return 0;
}

void nas_print_info(LSCB* lscb) {
  const uint8_t* s = nb.status;
  lan_trace("nas_print_info, lscb = %04x, info pointer = %04x", unsigned(uintptr_t(lscb) & 0xFFFF),
            unsigned(uintptr_t(s) & 0xFFFF));
  lan_trace("  Unit id         = %02x %02x %02x %02x %02x %02x", s[0], s[1], s[2], s[3], s[4], s[5]);
  lan_trace("  External Jumper = %02x, Last Self Test  = %02x", s[6], s[7]);
  lan_trace("  S/W Version     = %04x", unsigned(s[8] << 8 | s[9]));
  lan_trace("  Free CMD Blks   = %04x", get16(s + 40));
  lan_trace("  Max cfg'd NCB's = %04x", get16(s + 42));
  lan_trace("  Max CMD Blks    = %04x", get16(s + 44));
  lan_trace("  Pend Sessions   = %04x", get16(s + 50));
  lan_trace("  Max Pend Sess   = %04x", get16(s + 52));
  lan_trace("  Max Total Sess  = %04x", get16(s + 54));
  lan_trace("  Max Packet Size = %04x", get16(s + 56));
  lan_trace("  Nbr of Names    = %04x", get16(s + 58));
}

void gateway_netbios_name(const char* gw_name, uint8_t out[NB_NAME_LEN]) {
  memcpy(out, "Zelto_$", 7);
  // All eight positions are read, even past a null, so gw_name must have eight readable
  // characters; nulls become blanks. "NBGW" padded to eight gives "Zelto_$NBGW" and five blanks,
  // 16 bytes in all.
  for (int i = 0; i < 8; i++) out[7 + i] = uint8_t(gw_name[i] ? gw_name[i] : ' ');
  out[15] = ' ';
}

// ---- requests of the running client ----

int client_make_rcv(LSCB* lscb) {
  NCB* n = ncb_get();
  if (!n) return NB_RC_BUSY;
  // A receive takes only an MU that is there: none is like a busy interface, tried later.
  if (!mu_pool.free_list) MUSECALLOC();
  if (!mu_pool.free_list) {
    ncb_free(n);
    return NB_RC_BUSY;
  }
  MU* mu = mu_get();
  n->b[NB_COMMAND] = NB_RECEIVE | NB_NOWAIT;
  n->b[NB_LSN] = nb.lsn;
  n->b[NB_LANA] = nbcfg.adapter;
  attach_buffer(n, mu, NB_RECEIVE_LENGTH);
  uint8_t rc = netbios_submit(n);
  // The block is queued only once accepted; from then on it and its MU belong to the request until
  // it is taken or cancelled. On refusal both go back here.
  if (rc == NB_RC_OK) {
    ncbq_append(&nb.receive_queue, n);
    lscb->receives_outstanding++;
    return 0;
  }
  lan_trace("client_make_rcv error, ncb = %p, err = %x", (void*)n, rc);
  mu_free(mu);
  ncb_free(n);
  return rc;
}

int client_make_xmt(LSCB* lscb, MU* mu, int) {
  NCB* n = ncb_get();
  if (!n) return 0xFF;
  n->b[NB_COMMAND] = NB_SEND | NB_NOWAIT;
  n->b[NB_LSN] = nb.lsn;
  n->b[NB_LANA] = nbcfg.adapter;
  attach_buffer(n, mu, uint16_t(mu->length + GWMSG_HEADER));
  // The word goes in before the submission, but the counter moves on only after acceptance. A
  // refused send that is tried again thus carries the same number, and the gateway sees no gap.
  gw_set_word(mu, 1, nb.send_sequence);
  uint8_t rc = netbios_submit(n);
  if (rc == NB_RC_OK) {
    nb.send_sequence++;
    ncbq_append(&nb.send_queue, n);
    lscb->sends_outstanding++;
    return 0;
  }
  lan_trace("client_make_xmt error, ncb = %p, err = %x", (void*)n, rc);
  n->mu = nullptr;  // the MU stays the caller's
  ncb_free(n);
  return rc;
}

void client_hangup(LSCB*) {
  // Uses the block outside the pool, so a hang-up or cancel works even with the pool empty. The
  // two can share it because each waits for its answer before returning.
  NCB* n = &nb.own;
  memset(n->b, 0, sizeof n->b);
  n->b[NB_COMMAND] = NB_HANGUP;
  n->b[NB_LSN] = nb.lsn;
  n->b[NB_LANA] = nbcfg.adapter;
  uint8_t rc = netbios_submit(n);
  // These codes mean the session is already gone, which is what the caller wanted.
  if (rc == NB_RC_OK || rc == NB_RC_BAD_LSN || rc == NB_RC_CLOSED || rc == NB_RC_ABEND) return;
  lan_trace("client_hangup error, ncb = %p, err = %x", (void*)n, rc);
  if (!quiet()) env().set_status_all(0x0A00);
}

void client_cancel(LSCB*, NCB* target) {
  NCB* n = &nb.own;
  memset(n->b, 0, sizeof n->b);
  n->b[NB_COMMAND] = NB_CANCEL;
  put32(n->b + NB_BUFFER, ncb_far(target));
  n->b[NB_LANA] = nbcfg.adapter;
  uint8_t rc = netbios_submit(n);
  // Too late to cancel means the target completed by itself, so it is no longer pending either
  // way.
  if (rc == NB_RC_OK || rc == NB_RC_CANCEL_LATE || quiet()) return;
  env().set_status_all(0x0A01);
  env().machine_check(0x0F3D);
}

int netbios_delete_name(LSCB*) {
  NCB* n = ncb_get();
  if (!n) {
    lan_trace("--DELETE NAME-- No NCB's ");
    return 0;
  }
  n->b[NB_COMMAND] = NB_DELETE_NAME;
  memcpy(n->b + NB_NAME, nb.local_name, NB_NAME_LEN);
  n->b[NB_LANA] = nbcfg.adapter;
  uint8_t rc = netbios_submit(n);
  ncb_free(n);
  return rc;
}

namespace {

// ---- the LAN client's request record ----

int rq_make_rcv(LSCB* lscb) { return client_make_rcv(lscb); }
int rq_make_xmt(LSCB* lscb, MU* mu) { return client_make_xmt(lscb, mu, 1); }

int rq_take_send(LSCB* lscb, MU** mu, uint8_t* cc) {
  NCB* n = ncbq_pop_done(&nb.send_queue);
  if (!n) return 0;
  // The MU passes to the caller, whatever the completion code.
  lscb->sends_outstanding--;
  *mu = n->mu;
  *cc = n->b[NB_RETCODE];
  ncb_free(n);
  return 1;
}

int rq_take_rcv(LSCB* lscb, MU** mu, uint8_t* cc) {
  NCB* n = ncbq_pop_done(&nb.receive_queue);
  if (!n) return 0;
  lscb->receives_outstanding--;
  *mu = n->mu;
  *cc = n->b[NB_RETCODE];
  // On completion NetBIOS has replaced the buffer size in the length field with the number of
  // bytes received.
  if (*mu) (*mu)->length = int16_t(get16(n->b + NB_LENGTH));
  ncb_free(n);
  return 1;
}

int rq_call(LSCB* lscb, const uint8_t*) {
  NCB* n = ncb_get();
  if (!n) {
    lan_trace("lancli_do_call, no ncbs");
    env().machine_check(0x0F43);
    return 0xFF;
  }
  // A gw_index of -1, as set at start, means that no gateway is chosen yet: the first configured
  // one is called.
  int g = lan.gw_index < 0 ? 0 : lan.gw_index;
  n->b[NB_COMMAND] = NB_CALL | NB_NOWAIT;
  memcpy(n->b + NB_NAME, nb.local_name, NB_NAME_LEN);
  gateway_netbios_name(lscb->cfg.gw_names[g], n->b + NB_CALLNAME);
  n->b[NB_RTO] = nbcfg.receive_timeout;
  n->b[NB_STO] = nbcfg.send_timeout;
  n->b[NB_LANA] = nbcfg.adapter;
  uint8_t rc = netbios_submit(n);
  if (rc) {
    ncb_free(n);
    return rc;
  }
  // The CALL shares the send queue and its count with the SENDs; pending_call remembers which
  // block it is, for rq_hangup_call.
  ncbq_append(&nb.send_queue, n);
  lscb->sends_outstanding++;
  nb.pending_call = n;
  return 0;
}

int rq_take_call(LSCB* lscb, uint8_t* cc, uint16_t* id) {
  // Takes whatever heads the send queue, so it belongs to the stage in which the CALL is that
  // head. A failed CALL leaves the session number 0.
  NCB* n = ncbq_pop_done(&nb.send_queue);
  if (!n) return 0;
  lscb->sends_outstanding--;
  *cc = n->b[NB_RETCODE];
  nb.lsn = *cc == 0 ? n->b[NB_LSN] : 0;
  *id = nb.lsn;
  if (n == nb.pending_call) nb.pending_call = nullptr;
  ncb_free(n);
  return 1;
}

// The call timer ran out: the CALL is cancelled (it then completes with 0x0B).
void rq_hangup_call(LSCB* lscb) {
  NCB* n = ncb_get();
  if (!n) {
    lan_trace("lancli_call_wait, no ncbs");
    env().machine_check(0x0F43);
    return;
  }
  NCB* call = nb.pending_call;
  // The cancelled CALL stays in the queue, to be collected through rq_take_call like any other
  // completion.
  if (call && pending(call)) {
    n->b[NB_COMMAND] = NB_CANCEL;
    put32(n->b + NB_BUFFER, ncb_far(call));
    n->b[NB_LANA] = nbcfg.adapter;
    uint8_t rc = netbios_submit(n);
    if (rc != NB_RC_OK && rc != NB_RC_CANCEL_LATE) lan_trace("Call cancel failed, ncb = %p, err = %x", (void*)n, rc);
  }
  ncb_free(n);
  (void)lscb;
}

// The whole close of the NetBIOS session: the send queue (a CALL still running is waited for,
// boundedly), the hang-up, the receive queue.
void rq_cancel_all(LSCB* lscb) {
  while (NCB* n = ncbq_pop(&nb.send_queue)) {
    bool keep = false;
    if (pending(n)) {
      // The mask removes the no-wait bit: 0x90 becomes 0x10, the plain CALL.
      if ((n->b[NB_COMMAND] & 0x7F) == NB_CALL) {
        lan_trace("waiting for call to complete");
        // Messages are dispatched during the wait and may reach this layer again. The block is
        // already off the queue, and the marker makes rq_sweep leave it alone and
        // nb_shutdown_pending answer 2.
        stuck_call = STUCK_WAITING;
        int polls = 0;
        while (pending(n) && polls < 100) {
          polls++;
          if (nb_host && nb_host->dispatch_one) nb_host->dispatch_one();
          spin(30000);
        }
        if (pending(n)) {
          stuck_call = n;
          keep = true;  // NetBIOS still owns it
          lan_trace("call completion ncb: %p cplt: %x", (void*)n, n->b[NB_CMD_CPLT]);
        } else {
          stuck_call = nullptr;
          // Answered meanwhile: the session it opened is not wanted.
          if (n->b[NB_RETCODE] == NB_RC_OK && n->b[NB_LSN]) nb.lsn = n->b[NB_LSN];
        }
      } else {
        client_cancel(lscb, n);
      }
    }
    if (n == nb.pending_call) nb.pending_call = nullptr;
    if (n->mu) mu_free(n->mu);
    n->mu = nullptr;
    if (!keep) ncb_free(n);
  }
  // The hang-up comes before the receives because it ends those still waiting on the session; only
  // what is pending after it needs a cancel.
  if (nb.lsn) client_hangup(lscb);
  nb.lsn = 0;
  while (NCB* n = ncbq_pop(&nb.receive_queue)) {
    if (pending(n)) client_cancel(lscb, n);
    if (n->mu) mu_free(n->mu);
    n->mu = nullptr;
    ncb_free(n);
  }
}

// Once per poll: a CALL the close gave up on that has completed since goes back to the pool,
// and a session it opened is hung up at once.
void rq_sweep(LSCB* lscb) {
  NCB* n = stuck_call;
  // The marker is not a real address, so it must be ruled out before pending reads the block.
  if (!n || n == STUCK_WAITING || pending(n)) return;
  stuck_call = nullptr;
  if (n->b[NB_RETCODE] == NB_RC_OK && n->b[NB_LSN] && n->b[NB_LSN] != nb.lsn) {
    // client_hangup takes its session number from nb.lsn, so the late session's number is lent to
    // it and that of the current session put back.
    uint8_t keep = nb.lsn;
    nb.lsn = n->b[NB_LSN];
    client_hangup(lscb);
    nb.lsn = keep;
  }
  ncb_free(n);
}

int call_not_found(uint8_t cc) {
  // Cancelled counts as not found because a CALL stopped by the call timer ends with that code.
  return cc == NB_RC_TIMEOUT || cc == NB_RC_CANCELLED || cc == NB_RC_NO_ANSWER || cc == NB_RC_NAME_NOT_FOUND;
}
int busy(int rc) { return nb_busy(rc) ? 1 : 0; }
int timed_out(uint8_t cc) { return cc == NB_RC_TIMEOUT; }
int closed(uint8_t cc) { return cc == NB_RC_BAD_LSN || cc == NB_RC_CLOSED; }

LAN_REQUESTS make_requests() {
  LAN_REQUESTS r{};
  r.make_rcv = rq_make_rcv;
  r.make_xmt = rq_make_xmt;
  r.take_send = rq_take_send;
  r.take_rcv = rq_take_rcv;
  r.call = rq_call;
  r.take_call = rq_take_call;
  r.hangup_call = rq_hangup_call;
  r.cancel_all = rq_cancel_all;
  r.sweep = rq_sweep;
  return r;
}

}  // namespace

const LAN_REQUESTS nb_requests = make_requests();
const LAN_VARIANT nb_variant = {8, 0x0B15, call_not_found, busy, timed_out, closed, 1, 1};

// Also the end of a start-up that failed before nb_start (a bad option, no store): then there
// is nothing to close.
void nb_stop() {
  if (lan_requests != &nb_requests) return;
  // Set before the close so that errors on the way down stay off the status line.
  lan.exiting = 1;
  client_closeconn(&lan_lscb, 0);
  if (name_added) {
    int rc = netbios_delete_name(&lan_lscb);
    lan_trace("del name rc = %x", rc);
    name_added = 0;
  }
  // The program's memory goes with it: a CALL NetBIOS still holds is cancelled, and NetBIOS
  // loses its view of the blocks and buffers, so that nothing completes into freed memory.
  if (stuck_call && stuck_call != STUCK_WAITING && pending(stuck_call)) client_cancel(&lan_lscb, stuck_call);
  // Looked at again after the cancel, which normally completes the block; one still pending is not
  // returned to the pool.
  if (stuck_call && stuck_call != STUCK_WAITING && !pending(stuck_call)) {
    ncb_free(stuck_call);
    stuck_call = nullptr;
  }
  netbios_unmap(SEG_POOL);
  netbios_unmap(SEG_OWN);
  netbios_unmap(SEG_STATUS);
  for (int i = 0; i < ncb_pool_count; i++) netbios_unmap(uint16_t(SEG_BUFFERS + i));
  // Makes a second nb_stop return at once.
  lan_requests = nullptr;
}

int nb_shutdown_pending() {
  // The marker has to be compared first, since the next test reads through the pointer.
  if (stuck_call == STUCK_WAITING) return 2;
  if (stuck_call && pending(stuck_call)) return 1;
  return 0;
}

}  // namespace nbgate
