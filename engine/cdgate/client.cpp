// The per-session card client: connection set-up by a NABIOS CALL carrying an lu_request, the
// LU search, tear-down, the hub's session status and the mapping of NABIOS codes to messages.
// A polled state machine: client_poll runs each busy block's state routine once per pass.
#include <cstdio>
#include <cstring>

#include "engine/cdgate/eicon.h"
#include "nabios/nabios.h"

namespace eicon {

EICSESS eicsess[MAX_SESSIONS];
// In seconds. timer_expired tests for strictly more than this, so with 8 a CALL is cancelled once
// its age reads 9.
uint16_t call_timeout = 8;
// The NCB_NUM byte of the last failed CALL, shared by all sessions. client_error reads it to word
// code 0x16, so it must be stored before the error is raised.
uint8_t call_reason;
uint8_t hub_status_available;
uint8_t puname_prompt_flag;
uint8_t receive_error_flag;
uint8_t exit_error_seen;
EICON_HOST eicon_host;
lan_lscb* current_lscb;

// NetBIOS-style names are 16 bytes, padded with spaces. The 17th byte is the terminator the
// trace's %s needs.
static const char kSnaName[17] = "SNA             ";
// Filled by client_connect and kept after a hang-up, so a session that has never started
// connecting has no entry and disconnecting it does nothing.
static lan_lscb* back_pointer[MAX_SESSIONS];
// Copied from seconds_counter at the start of each pass, so stamps and timeout tests within one
// pass agree.
static uint16_t time_base;

// Searches the host's table backwards. A null luib can match a slot past the configured sessions,
// which is why client_connect also checks the result against session_count.
static int index_of(LUIB* luib) {
  for (int i = 0; i < MAX_SESSIONS; i++)
    if (eicon_host.luib_of && eicon_host.luib_of(i) == luib) return i;
  return -1;
}

lan_lscb* lscb_of_luib(LUIB* luib) {
  int i = index_of(luib);
  return i < 0 ? nullptr : back_pointer[i];
}

static DEV* dev_of(lan_lscb* b) { return eicon_host.dev_of ? eicon_host.dev_of(b->index) : nullptr; }
static void oia(int indicator, lan_lscb* b) {
  DEV* dev = dev_of(b);
  if (dev && frame_hooks.oia_update) frame_hooks.oia_update(indicator, dev);
}
static bool is_open(int i) { return eicon_host.open_count && eicon_host.open_count(i) != 0; }

// status indexes names without a check, so it must be 0 to 4. Nothing is sent until start-up has
// found the hub's export.
static void report(int session, int status) {
  static const char* const names[] = {"", "Reset", "Active", "PendingActive", "PendingReset"};
  if (!hub_status_available || session < 0 || session >= MAX_SESSIONS) return;
  trace_printf(0, "SSCPStatus = %s for %c", names[status], shortname[session]);
  if (eicon_host.report_status) eicon_host.report_status(&shortname[session], status);
}
// The settled status depends on whether a terminal still has the session open, not on the link: an
// open session reports active even after its connection ends. report_pending makes the same choice
// for the transitional states.
static void report_open(int i) { report(i, is_open(i) ? HUB_ACTIVE : HUB_RESET); }
static void report_pending(int i) { report(i, is_open(i) ? HUB_PENDING_ACTIVE : HUB_PENDING_RESET); }

// Seconds passed since `stamp` on the 16-bit counter (which wraps at 20864, as the timer's does).
static int timer_expired(uint16_t stamp, uint16_t limit) {
  int now = time_base;
  int diff = now - stamp;
  // With limit 8 and stamp 20860, a reading of 3 gives -20857 + 20864 = 7, not expired; a reading
  // of 5 gives 9, expired.
  if (now < stamp) diff += 20864;
  return diff > limit;
}

void client_reset_all() {
  client_clear_all();
  ncb_pool_init(session_count);
}

// Forgets the blocks without hanging up or returning queued requests and MUs, so live sessions
// have to be disconnected first. Zeroing also sets each state to idle and drops nabios_ready,
// which makes the next connect probe again.
void client_clear_all() {
  memset(lscb_table, 0, sizeof lscb_table);
  memset(back_pointer, 0, sizeof back_pointer);
  memset(gateway_lu, 0, sizeof gateway_lu);
  backoff_counter = 0;
  exit_error_seen = 0;
  current_lscb = nullptr;
}

// Returns 0 when NABIOS answers with 1 in NCB_NUM, 0x62 when no request block is free, and
// otherwise 0x100 plus the return code: a code of 9 gives 0x109. A bad-command code is not treated
// as a failure by itself; NCB_NUM decides then too.
uint16_t nabios_probe(lan_lscb* block) {
  NCB* n = ncb_get();
  if (!n) return 0x62;
  n->b[NCB_COMMAND] = NABIOS_PROBE;
  n->b[NCB_LANA] = block->adapter;
  uint8_t rc = nabios_submit(n);
  uint16_t result;
  if (rc != 0 && rc != NABIOS_RC_BAD_COMMAND) result = uint16_t(0x100 + rc);
  else result = n->b[NCB_NUM] == 1 ? 0 : 0x100;
  ncb_free(n);
  return result;
}

uint16_t nabios_check(lan_lscb* block) {
  // Set before the probe, which takes its adapter number from the block.
  block->adapter = 0xFF;
  uint16_t rc = nabios_probe(block);
  if (rc) {
    show_message("NABIOS not loaded properly: %x", rc);
    trace_printf(0, "NABIOS load err %x", rc);
    return rc;
  }
  block->send_limit = 2;
  block->receive_limit = 2;
  block->nabios_ready = 1;
  return 0;
}

// Only arms the state machine; the CALL itself goes out from a later client_poll. A nonzero result
// means the NABIOS check failed, while 0 also covers the cases where nothing was started.
int client_connect(LUIB* luib) {
  int i = index_of(luib);
  if (i < 0 || i >= session_count) return 0;
  lan_lscb* b = &lscb_table[i];
  // Another logical terminal opening a session that is calling or connected keeps its NABIOS
  // session; one opened while it hangs up connects again once the hang-up is over.
  if (b->state == LSCB_CALLING || b->state == LSCB_CONNECTED) return 0;
  if (b->state == LSCB_HANGING_UP || b->state == LSCB_DISCONNECTED) {
    b->reconnect_wanted = 1;
    return 0;
  }
  if (!b->nabios_ready) {
    if (uint16_t rc = nabios_check(b)) return rc;
  }
  report(i, HUB_PENDING_ACTIVE);
  // The reconnect this connect starts is the one wanted: left set, the next disconnect would
  // call again even after a final error or ONLINE TOGGLE.
  b->reconnect_wanted = 0;
  b->state_fn = no_connection;
  b->state = LSCB_CALLING;
  b->session = luib;
  b->index = uint16_t(i);
  back_pointer[i] = b;
  // Has to follow the index assignment, because oia finds the terminal through b->index.
  oia(58, b);
  return 0;
}

// The first step after a connect. It picks the next routine, which runs on the following pass.
void no_connection(lan_lscb* b) {
  b->state_fn = puname_prompt_flag ? get_puname : do_call;
  trace_printf(0, "** no_connection, set do_call");
}

void get_puname(lan_lscb* b) {
  EICSESS& s = eicsess[b->index];
  char buffer[17] = {};
  memcpy(buffer, s.pu_name, 16);
  trace_printf(0, "**calling puname_prompt");
  trace_printf(0, "puname was %8s", s.pu_name);
  int cancelled = eicon_host.puname_prompt ? eicon_host.puname_prompt(b->index, buffer) : 0;
  // The block is still calling here, so the disconnect marks it for hang-up and the next pass
  // cleans it up. No reconnect follows, since client_connect cleared the wish.
  if (cancelled) {
    status_box("PU Name canceled, Press ONLINE TOGGLE to try again.");
    client_disconnect(b->session);
    return;
  }
  buffer[16] = 0;
  // Pads a short name with spaces to 15 characters: "PU1" gets 12 spaces. The name is stored in
  // eicsess, so the next prompt starts from it.
  size_t len = strnlen(buffer, 15);
  for (size_t k = len; k < 15; k++) buffer[k] = ' ';
  memset(s.pu_name, 0, 16);
  for (int k = 0; k < 16 && buffer[k]; k++) s.pu_name[k] = buffer[k];
  b->state_fn = do_call;
  trace_printf(0, "puname is now %8s", s.pu_name);
  trace_printf(0, "** get_puname, set do_call %d", b->index);
}

// Builds the CALL and its lu_request in one MU: the request at offset 0, the gateway name at 36
// and the SNA name at 52. Once the submit succeeds, the send queue owns the request block and,
// through it, the MU.
void do_call(lan_lscb* b) {
  EICSESS& s = eicsess[b->index];
  NCB* n = ncb_get();
  if (!n) machine_check(MC_NO_NCB);
  n->b[NCB_COMMAND] = NABIOS_CALL | NABIOS_NOWAIT;
  memcpy(n->b + NCB_NAME, s.local_name, 16);
  // The lu_request and the names the indirect form points at live in NABIOS-addressable memory:
  // an MU, which the request keeps until the CALL is over.
  MU* mu = mu_get();
  n->mu = mu;
  uint8_t* area = mu_piu(mu);
  uint8_t* gw_copy = area + 36;
  uint8_t* sna_copy = area + 52;
  memcpy(gw_copy, s.gateway_name, 16);
  memcpy(sna_copy, kSnaName, 16);
  // A leading space means no gateway is configured, so the CALL goes to the SNA name directly.
  // Otherwise the call name field carries far pointers to the two names copied into the MU.
  if (s.gateway_name[0] == ' ') {
    memcpy(n->b + NCB_CALLNAME, kSnaName, 16);
    trace_printf(0, "gateway name %16.16s", s.gateway_name);
    trace_printf(0, "callname %s", kSnaName);
  } else {
    ncb_put_far(n, NCB_CALLNAME + 2, eicon_far(gw_copy));
    ncb_put_far(n, NCB_CALLNAME + 6, eicon_far(sna_copy));
    if (eicon_mem.standard_mode) {
      ncb_put_far(n, NCB_CALLNAME + 2, eicon_to_real(eicon_far(gw_copy)));
      ncb_put_far(n, NCB_CALLNAME + 6, eicon_to_real(eicon_far(sna_copy)));
      trace_printf(0, "rm");
    }
  }
  trace_printf(0, "calling gw %16.16s", (const char*)n->b + NCB_CALLNAME);
  // Clears exactly the 36 bytes before the name copies; a longer clear would wipe the names that
  // the pointers above refer to.
  memset(area, 0, 36);
  area[0] = 0x13;
  area[1] = 0x01;
  memcpy(area + 2, s.pu_name, 16);
  area[18] = s.lu_number;
  area[19] = lutbl[b->index] == 1 ? 2 : 1;
  ncb_put_far(n, NCB_BUFFER, eicon_far(area));
  // Two header bytes, 16 of PU name, the LU number and the LU type make 20.
  ncb_put16(n, NCB_LENGTH, 20);
  n->b[NCB_LANA] = s.adapter;
  uint8_t rc = nabios_submit(n);
  if (rc) {
    trace_printf(0, "CALL error %x", rc);
    mu_free(mu);
    ncb_free(n);
    // Busy and too-many are passing conditions: state_fn is still do_call, so the next pass builds
    // and submits the CALL again. Both buffers were freed above because the request never reached
    // the queue.
    if (rc != NABIOS_RC_BUSY && rc != NABIOS_RC_TOO_MANY) client_error(b, rc);
    return;
  }
  trace_printf(0, "Call issued PU:%16.16s dev:%d", s.pu_name, b->index);
  ncbq_append(&b->send_queue, n);
  b->requests_outstanding++;
  b->call_time = time_base;
  // A second pointer to the queued request, kept so that a timeout can cancel it. The queue
  // remains the owner.
  b->pending_call = n;
  b->state_fn = lancli_call_wait;
}

void lancli_call_wait(lan_lscb* b) {
  EICSESS& s = eicsess[b->index];
  if (timer_expired(b->call_time, call_timeout) && b->pending_call) {
    trace_printf(0, "call timer expired, cancel call");
    NCB* c = ncb_get();
    if (!c) machine_check(MC_NO_NCB);
    c->b[NCB_COMMAND] = NABIOS_CANCEL;
    ncb_put_far(c, NCB_BUFFER, eicon_far(b->pending_call));
    c->b[NCB_LANA] = b->adapter;
    memcpy(c->b + NCB_CALLNAME, kSnaName, 16);
    memcpy(c->b + NCB_NAME, s.local_name, 16);
    // The CALL may have completed since the last pass. Then there is nothing to cancel, and its
    // result is collected below.
    if (b->pending_call->b[NCB_CMD_CPLT] == NABIOS_RC_PENDING) {
      uint8_t rc = nabios_submit(c);
      // Too late to cancel means the CALL has finished, which the code below handles. After other
      // failures the timer restarts, so the cancel is tried again one timeout later.
      if (rc && rc != NABIOS_RC_CANCEL_LATE) {
        trace_printf(0, "Call cancel failed, ncb = %p, err = %x", (void*)b->pending_call, rc);
        ncb_free(c);
        b->call_time = time_base;
        return;
      }
    }
    ncb_free(c);
  }
  NCB* n = ncbq_pop_done(&b->send_queue);
  if (!n) return;
  b->pending_call = nullptr;
  if (n->mu) {
    // Saves the reply before the MU goes back to the pool; eicon_connected reads the assigned LU
    // from byte 18 of this copy.
    memcpy(s.call_buffer, mu_piu(n->mu), 36);
    mu_free(n->mu);
    n->mu = nullptr;
  }
  b->requests_outstanding--;
  uint8_t code = n->b[NCB_CMD_CPLT];
  trace_printf(0, "cmd_cplt = %d", code);
  if (code) {
    trace_printf(0, "lancli_call_wait, bad call return code = %x", code);
    call_reason = n->b[NCB_NUM];
    ncb_free(n);
    // LU search for reason 2, LU in use: with a configured LU of 2 and a limit of 4, refusals move
    // the CALL to 3 and then 4. A refusal at 4 ends the search. Each step goes through a full
    // hang-up and reconnect, so the next CALL starts from a clean block.
    if ((s.lu_limit && code == 0x16 && s.lu_number < s.lu_limit && call_reason == 2) || call_reason == 3) {
      s.lu_number = uint8_t(s.lu_number + 1);
      b->reconnect_wanted = 1;
      client_disconnect(b->session);
      return;
    }
    // The search is over without success, so a later connect begins at the configured LU again.
    // After a successful search lu_number stays at the LU that worked.
    s.lu_number = s.configured_lu;
    // A CALL that timed out, was cancelled or found no name is reported as gateway not found.
    // client_error chooses by the low byte; the 0x0B above it shows up only where the whole code
    // is printed.
    if (code == NABIOS_RC_TIMEOUT || code == NABIOS_RC_NOT_FOUND || code == NABIOS_RC_CANCELLED)
      client_error(b, 0x0B14);
    else
      client_error(b, uint16_t(0x0B00 + code));
    return;
  }
  b->lsn = n->b[NCB_LSN];
  ncb_free(n);
  if (b->lsn) {
    set_status_all(0);
    eicon_connected(b);
  } else {
    report_pending(b->index);
    client_hangup(b);
    client_error(b, 0);
  }
}

void eicon_connected(lan_lscb* b) {
  status_text_selector = 112;
  oia(24, b);
  oia(25, b);
  oia(26, b);
  oia(27, b);
  oia(0, b);
  gateway_lu[b->index] = eicsess[b->index].call_buffer[18];
  // The node's address for the session is its index plus 2, whatever LU the gateway assigned:
  // session 0 uses address 2. gateway_lu keeps the assigned number for display.
  if (eicon_host.set_lu_address) eicon_host.set_lu_address(b->index, uint16_t(b->index + 2));
  b->state = LSCB_CONNECTED;
  oia(57, b);
  b->state_fn = lancli_connected;
  set_status_all(0);
  report(b->index, HUB_ACTIVE);
  trace_printf(0, "eicon_connected cmplt, set connected. sess %d lu:%x mapped to %x", b->index,
               gateway_lu[b->index], b->index + 2);
}

// Normally just marks the block and leaves the tear-down to client_disc_done on the next pass, so
// state routines can call this while still working on the block.
void client_disconnect(LUIB* luib) {
  int i = index_of(luib);
  trace_printf(0, "Disconnect session %d", i);
  lan_lscb* b = lscb_of_luib(luib);
  if (!b) return;
  report_pending(i);
  // While exiting, no further pass can be counted on, so the clean-up runs at once and leaves the
  // screen as it is.
  if (exiting_flag && b->state != LSCB_IDLE) {
    client_cleanup(b, 0);
    return;
  }
  if (b->state == LSCB_CALLING || b->state == LSCB_CONNECTED) {
    b->state = LSCB_HANGING_UP;
    b->state_fn = client_disc_done;
    return;
  }
  // A reset of an idle session arrives here with the reconnect flag set and becomes a plain
  // connect.
  if (b->state == LSCB_IDLE && b->reconnect_wanted) {
    b->reconnect_wanted = 0;
    client_connect(luib);
    return;
  }
  report_open(i);
}

// Both halves run in the same pass, because client_cleanup leaves the block disconnected and the
// second test then matches.
void client_disc_done(lan_lscb* b) {
  if (b->state == LSCB_HANGING_UP) client_cleanup(b, 1);
  if (b->state == LSCB_DISCONNECTED) {
    // Must come after client_cleanup, which still needs the address to deactivate the LU.
    if (eicon_host.set_lu_address) eicon_host.set_lu_address(b->index, 0);
    gateway_lu[b->index] = 0;
    if (b->reconnect_wanted) {
      // state 0 first, so that the connect sets the block up afresh
      b->state = LSCB_IDLE;
      b->reconnect_wanted = 0;
      client_connect(b->session);
    } else {
      report_open(b->index);
      b->state = LSCB_IDLE;
      b->state_fn = nullptr;
    }
  }
  oia(57, b);
}

static void drain(lan_lscb* b, NCB** queue, bool keep_call_lsn) {
  while (NCB* n = ncbq_pop(queue)) {
    bool call = n->b[NCB_COMMAND] == (NABIOS_CALL | NABIOS_NOWAIT);
    // NABIOS works on the MU in place, so a pending request is cancelled before its MU is freed.
    if (n->b[NCB_CMD_CPLT] == NABIOS_RC_PENDING) client_cancel(b, n);
    // A CALL cancelled too late may still have set a session up.
    if (keep_call_lsn && call && n->b[NCB_CMD_CPLT] == 0 && n->b[NCB_LSN]) b->lsn = n->b[NCB_LSN];
    if (n->mu) mu_free(n->mu);
    n->mu = nullptr;
    ncb_free(n);
  }
}

// The order matters. The send queue is drained first because a late CALL may still yield a session
// number, which the hang-up then ends. The receives are released after the hang-up.
void client_cleanup(lan_lscb* b, int clear) {
  drain(b, &b->send_queue, true);
  b->requests_outstanding = 0;
  b->pending_call = nullptr;
  while (MU* mu = (MU*)queue_pop((void**)&b->outbound)) {
    mu_chain_free(mu);
    mu_free(mu);
  }
  if (b->lsn) client_hangup(b);
  b->lsn = 0;
  drain(b, &b->receive_queue, false);
  b->receives_outstanding = 0;
  b->held_th[0] = 0;
  if (eicon_host.lu_deactivate && eicon_host.lu_address)
    eicon_host.lu_deactivate(eicon_host.lu_address(b->index));
  DEV* dev = dev_of(b);
  if (clear && dev) {
    oia(24, b);
    oia(25, b);
    oia(26, b);
    if (lutbl[b->index] == 0 && eicon_host.clear_screen) eicon_host.clear_screen(dev, 9);
  }
  // Disconnected: a pass that still comes (the engine exiting) finishes the block instead of
  // running the data path on a session that is gone.
  b->state = LSCB_DISCONNECTED;
  b->state_fn = client_disc_done;
  if (hub_status_available) {
    trace_printf(0, "SSCPStatus = %s for %c", is_open(b->index) ? "SSCPActive" : "SSCPReset", shortname[b->index]);
    if (eicon_host.report_status)
      eicon_host.report_status(&shortname[b->index], is_open(b->index) ? HUB_ACTIVE : HUB_RESET);
  }
  trace_printf(0, "Disconnected %d", b->index);
}

// Outside an exit this only marks the blocks, and later passes must finish the work; with
// exiting_flag set, each is cleaned up immediately.
void client_disconnect_all() {
  for (int i = 0; i < session_count && i < MAX_SESSIONS; i++)
    if (lscb_table[i].state != LSCB_IDLE) client_disconnect(lscb_table[i].session);
}

void client_poll() {
  time_base = seconds_counter;
  for (int i = 0; i < session_count && i < MAX_SESSIONS; i++) {
    lan_lscb* b = &lscb_table[i];
    current_lscb = b;
    // One routine per block and pass: a connect takes one pass for no_connection, one for do_call,
    // then waits in lancli_call_wait. Idle blocks are skipped.
    if (b->state != LSCB_IDLE && b->state_fn) b->state_fn(b);
  }
}

void client_error(lan_lscb* b, uint16_t code) {
  // No messages during an exit. The first error then also sets exit_error_seen, which keeps later
  // ones quiet until client_clear_all.
  if (exiting_flag || exit_error_seen) {
    if (exiting_flag) exit_error_seen = 1;
    return;
  }
  char letter = shortname[b->index];
  char text[96];
  // A final error does not ask for a reconnect, whatever the user answers.
  bool final = false;
  switch (code & 0xFF) {
    case 0x09: snprintf(text, sizeof text, "!No EiconCard sessions, sess %c", letter); break;
    case 0x0A: snprintf(text, sizeof text, "!Gateway terminated session %c", letter); break;
    case 0x11: snprintf(text, sizeof text, "Session table full, sess %c", letter); final = true; break;
    case 0x14:
    case 0x15: snprintf(text, sizeof text, "Gateway not found, sess %c", letter); final = true; break;
    case 0x16: {
      static const char* const reasons[] = {"LU out of range", "Too many LUs", "LU in use",
                                            "No LUs available of this type", nullptr, nullptr,
                                            "No LU resources available"};
      // Reason 2 reads "LU in use"; a gap in the table, such as 4, or a value of 7 and up shows
      // the number instead.
      const char* r = call_reason < 7 ? reasons[call_reason] : nullptr;
      if (r) snprintf(text, sizeof text, "%s, sess %c", r, letter);
      else snprintf(text, sizeof text, "LU not available:%x, sess %c", call_reason, letter);
      final = true;
      break;
    }
    case 0x17:
      snprintf(text, sizeof text, "!PU Name:%16.16s not found, sess %c", eicsess[b->index].pu_name, letter);
      break;
    case 0x18:
      trace_printf(0, "Gateway reset session %c err:%x", letter, code);
      // A connected session learns of the end from its next request; a CALL that ended so
      // would leave the session calling with nothing pending.
      if (b->state == LSCB_CONNECTED) return;
      snprintf(text, sizeof text, "! NABIOS error: %x session %c", code, letter);
      break;
    case 0x23: snprintf(text, sizeof text, "Bad Port ID, sess %c", letter); final = true; break;
    default: snprintf(text, sizeof text, "! NABIOS error: %x session %c", code, letter);
  }
  int answer = status_box(text);
  // Has to be set before the disconnect, since client_disc_done reads it after the hang-up to
  // decide whether to call again. Answer 2 declines the retry.
  if (answer != 2 && !final) b->reconnect_wanted = 1;
  client_disconnect(b->session);
}

}  // namespace eicon
