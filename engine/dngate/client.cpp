// The per-session DECnet client: connection set-up through GAI_OPEN, GAI_CREATE,
// GAI_SEND_CONNECT and GAI_RECEIVE_CONNECT_RESPONSE, the NOTIFY exchange of a LISTEN-mode
// session, tear-down, the event routine and the mapping of condition values to messages and
// reconnects. A polled state machine: client_poll runs each busy block's state routine once per
// scheduler pass.
#include <cstdio>
#include <cstring>

#include "engine/dngate/dngate.h"
#include "win16/windows.h"

namespace dngate {

// Brings each session from idle to connected and back by swapping the routine in its block's
// state_fn. An attempt goes from no_connection, through get_passwd if a password is needed, to
// do_call; LISTEN mode adds wait_rsp1 for the NOTIFY answer before lancli_connected takes over.
// Failures mostly go through client_error, which picks a message, decides on a reconnect and asks
// for a disconnect; client_disc_done then cleans up and restarts or goes offline. The response
// buffers and the status block are shared by all sessions, so no_connection lets one session call
// at a time.
lan_lscb lscb_table[MAX_SESSIONS];
lan_lscb* current_lscb;
DECSESS decsess[MAX_SESSIONS];
uint8_t hot_backup;
uint8_t select_first;
uint16_t io_port[MAX_SESSIONS];
uint8_t io_port_known[MAX_SESSIONS];
uint8_t lu_byte[MAX_SESSIONS];
COLLECT collect[MAX_SESSIONS];
// Holds the latest event of whichever session had one; a newer event overwrites it. client_error
// takes the sense code from here.
DEC_EVENT last_event;
// The second status word of a failed receive, kept until client_error uses it in place of a less
// specific status and sets it back to 0.
uint32_t saved_status;
// Once set, client_error returns at once for every session until client_clear_all resets it.
uint8_t exit_error_seen;
DNGATE_HOST dngate_host;

namespace {

// The block of a session once client_connect has run for it; null before that, which makes
// client_disconnect do nothing.
lan_lscb* back_pointer[MAX_SESSIONS];
uint8_t watched[MAX_SESSIONS];  // the session's socket is watched by the program
// Used by the connect calls of every session, so its contents are good just until the next call.
// client_error must be given what it needs from here before another session calls.
iosb_def shared_iosb;

// The connect-response area: seven buffers the gateway's answer is cut to.
enum { RSP_ITEMS = 7 };
const uint16_t kRspSizes[RSP_ITEMS] = {32, 32, 8, 255, 32, 32, 255};
uint8_t rsp_buffers[RSP_ITEMS][256];
buf_dsc rsp_dsc[RSP_ITEMS];

// NOTIFY from the TH's destination address on: DAF', OAF', SNF, RH, RU.
const uint8_t kNotifyNotAvailable[18] = {0x00, 0x00, 0x00, 0x00, 0x0B, 0x80, 0x00, 0x81, 0x06, 0x20,
                                         0x0C, 0x06, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
// Differs from the "not available" form in byte 12 alone: 0x03 in place of 0x01.
const uint8_t kNotifyAvailable[18] = {0x00, 0x00, 0x00, 0x00, 0x0B, 0x80, 0x00, 0x81, 0x06, 0x20,
                                      0x0C, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00};

const uint32_t kEventBase = 56480;

// Finds the session by asking the host for each LUIB in turn. Gives -1 for a null LUIB, an unknown
// one, or when the host has set no luib_of.
int index_of(LUIB* luib) {
  for (int i = 0; i < MAX_SESSIONS; i++)
    if (luib && dngate_host.luib_of && dngate_host.luib_of(i) == luib) return i;
  return -1;
}

DEV* dev_of(lan_lscb* b) { return dngate_host.dev_of ? dngate_host.dev_of(b->index) : nullptr; }
void oia(int indicator, lan_lscb* b) {
  DEV* dev = dev_of(b);
  if (dev && frame_hooks.oia_update) frame_hooks.oia_update(indicator, dev);
}

// Points at the caller's string without copying it, so the string must outlive the call that uses
// the descriptor. An empty string gives length 0 and a null pointer.
buf_dsc text_dsc(const char* s) {
  size_t n = strlen(s);
  return buf_dsc{uint16_t(n), 0, n ? (uint8_t*)s : nullptr};
}

// A zero-ended copy of a fixed field.
void field(char* out, const char* in, size_t size) {
  // out needs size + 1 bytes: a 6-byte gateway name takes 7. A field filled to its end has no zero
  // of its own, hence strnlen.
  size_t n = strnlen(in, size);
  memcpy(out, in, n);
  out[n] = 0;
}

// The two bytes written here and the 18 of the table make a 20-byte PIU: TH 6, RH 3, RU 11. A
// result other than 0 means that the send failed.
int send_notify(lan_lscb* b, const uint8_t* notify) {
  MU* mu = mu_get();
  uint8_t* p = mu_piu(mu);
  p[0] = 0x2C;  // FID2, whole BIU
  p[1] = 0;
  memcpy(p + 2, notify, 18);
  mu->length = 20;
  return client_make_xmt(b, mu);
}

bool is_success(uint32_t status) { return status & 1; }

// A wait-mode call may let a disconnect request in: the attempt then stops here, and the close
// that the clean-up had to skip while the link was being made is made now.
bool superseded(lan_lscb* b) {
  // Asked after calls that may let other work run. In LSCB_DISCONNECTING nothing is closed here,
  // because client_disc_done does that on a later pass; in LSCB_CLOSED the clean-up has already
  // run and left the link to this routine.
  if (b->state == LSCB_ATTEMPT) return false;
  trace_printf(0, "connect of %d superseded, state %d", b->index, b->state);
  if (b->state == LSCB_CLOSED && watched[b->index] && dngate_host.watch_socket) {
    dngate_host.watch_socket(b->index, -1);
    watched[b->index] = 0;
  }
  if (b->state == LSCB_CLOSED && b->connect_id) {
    iosb_def iosb{};
    GAI_CLOSE(&b->connect_id, &iosb, 1, 0, nullptr);
    b->connect_id = nullptr;
  }
  return true;
}

}  // namespace

lan_lscb* lscb_of_luib(LUIB* luib) {
  int i = index_of(luib);
  return i < 0 ? nullptr : back_pointer[i];
}

void client_reset_all() {
  client_clear_all();
  ncb_pool_init(session_count);
}

// Forgets the state without closing links or freeing queued blocks; that is client_cleanup's work
// and has to come first for a session still in use. The settings in decsess are kept.
void client_clear_all() {
  memset(lscb_table, 0, sizeof lscb_table);
  memset(back_pointer, 0, sizeof back_pointer);
  memset(lu_byte, 0, sizeof lu_byte);
  memset(io_port, 0, sizeof io_port);
  memset(io_port_known, 0, sizeof io_port_known);
  memset(watched, 0, sizeof watched);
  last_event = DEC_EVENT{};
  saved_status = 0;
  exit_error_seen = 0;
  current_lscb = nullptr;
}

// Prepares the block and returns; the call itself is made by later passes of client_poll. The
// result is 0 even when the LUIB is unknown or beyond session_count, so it tells the caller
// nothing about success. The limits are set on first use and are left alone on a reconnect.
int client_connect(LUIB* luib) {
  int i = index_of(luib);
  if (i < 0 || i >= session_count) return 0;
  lan_lscb* b = &lscb_table[i];
  if (!b->initialised) {
    b->send_limit = 1;
    b->receive_limit = 1;
    b->initialised = 1;
  }
  b->state_fn = no_connection;
  b->state = LSCB_ATTEMPT;
  b->session = luib;
  b->index = uint16_t(i);
  back_pointer[i] = b;
  oia(58, b);
  return 0;
}

// During exit the session is cleaned up at once. Otherwise a running attempt or connection is just
// marked, and client_disc_done does the work on a later pass, so this can be called from inside a
// state routine. An offline block with reconnect_wanted starts a new attempt. A second call while
// the block is disconnecting or closed changes nothing.
void client_disconnect(LUIB* luib) {
  int i = index_of(luib);
  trace_printf(0, "Disconnect session %d", i);
  lan_lscb* b = lscb_of_luib(luib);
  if (!b) return;
  if (exiting_flag && b->state != LSCB_OFFLINE) {
    client_cleanup(b, 0);
    return;
  }
  if (b->state == LSCB_ATTEMPT || b->state == LSCB_CONNECTED) {
    b->state = LSCB_DISCONNECTING;
    b->state_fn = client_disc_done;
    return;
  }
  if (b->state == LSCB_OFFLINE && b->reconnect_wanted) {
    client_connect(luib);
    b->reconnect_wanted = 0;
  }
}

void client_disconnect_all() {
  // Offline blocks are skipped: for one with reconnect_wanted set, client_disconnect would start a
  // new attempt.
  for (int i = 0; i < session_count && i < MAX_SESSIONS; i++)
    if (lscb_table[i].state != LSCB_OFFLINE) client_disconnect(lscb_table[i].session);
}

void client_poll() {
  for (int i = 0; i < session_count && i < MAX_SESSIONS; i++) {
    lan_lscb* b = &lscb_table[i];
    current_lscb = b;
    // state_fn is read once per pass, so a routine that sets a successor hands over on the next
    // pass.
    if (b->state != LSCB_OFFLINE && b->state_fn) b->state_fn(b);
  }
}

// Records the event and does nothing else; the state routines carry on by themselves. The
// parameter is kEventBase plus the session index, so session 2 reports 56482.
uint32_t DECEVENTCALLBACKROUTINE(void* parameter, uint16_t code, uint32_t status, uint32_t sense) {
  uint32_t p = uint32_t(uintptr_t(parameter));
  trace_printf(0, "Event Received: %i Stat= 0x%08lX, Sense= 0x%08lX, Parm=0x%lX", int(code & 0xFF),
               (unsigned long)status, (unsigned long)sense, (unsigned long)p);
  last_event = DEC_EVENT{uint8_t(code), status, sense, p};
  return GAI_S_NORMAL;
}

void no_connection(lan_lscb* b) {
  for (int i = 0; i < session_count && i < MAX_SESSIONS; i++) {
    if (&lscb_table[i] == b) continue;
    // Another session is at its password or its call, so this one stays in no_connection and asks
    // again on the next pass. When sessions 0 and 1 start together, 0 moves on to do_call in the
    // first pass and 1 follows once 0 has left it. Without this, two calls could mix their answers
    // in rsp_buffers and shared_iosb.
    if (lscb_table[i].state_fn == get_passwd || lscb_table[i].state_fn == do_call) return;
  }
  // A result of -1 ends the attempt before any call is made, and the block goes offline.
  if (hot_backup && load_hot_backup(b->index) == -1) {
    b->state = LSCB_OFFLINE;
    b->state_fn = nullptr;
    oia(58, b);
    return;
  }
  DECSESS& s = decsess[b->index];
  // A password serves one attempt: it is cleared here and again after the connect is sent, so a
  // reconnect asks for it anew.
  memset(s.password, 0, sizeof s.password);
  b->state_fn = s.security ? get_passwd : do_call;
  trace_printf(0, "** no_connection, set do_call/passwd %d", b->index);
}

void get_passwd(lan_lscb* b) {
  DECSESS& s = decsess[b->index];
  char typed[21] = {};
  // typed has room for 20 characters and a zero. Without a prompt routine the answer counts as
  // cancelled, and the session is disconnected rather than called with no password.
  int cancelled = dngate_host.password_prompt ? dngate_host.password_prompt(b->index, typed) : 1;
  if (b->state != LSCB_ATTEMPT) {
    // Closed while the dialog was up: the disconnect stands, nothing is called.
    memset(typed, 0, sizeof typed);
    return;
  }
  if (cancelled) {
    memset(typed, 0, sizeof typed);
    client_disconnect(b->session);
    return;
  }
  memcpy(s.password, typed, sizeof s.password);
  memset(typed, 0, sizeof typed);
  b->state_fn = do_call;
  trace_printf(0, "** get_passwd, set do_call %d", b->index);
}

// Gives the LU name if one is in use, otherwise the PU name, a dot and the three-character LU
// address with blanks and zeros turned into '0'. PU01 with address " 12" gives "PU01.012"; with an
// empty PU name the dot goes too and "012" is left.
void destination_module(int index, char* out, int size) {
  const DECSESS& s = decsess[index];
  char text[24] = {};
  if (s.lu_name_in_use) {
    field(text, s.lu_name, 8);
  } else {
    char pu[9];
    field(pu, s.pu_name, 8);
    int n = snprintf(text, sizeof text, "%s%s", pu, pu[0] ? "." : "");
    for (int k = 0; k < 3; k++) {
      char c = s.lu_address[k];
      text[n + k] = (c == ' ' || c == 0) ? '0' : c;
    }
    text[n + 3] = 0;
  }
  snprintf(out, size_t(size), "%s", text);
}

// Makes the whole call in one pass, as the library calls are used in wait mode. Each way out
// leaves a state behind: wait_rsp1 or lancli_connected on success, offline when opening or sending
// fails, client_error for the other failures, and the state set by someone else when superseded.
void do_call(lan_lscb* b) {
  DECSESS& s = decsess[b->index];
  for (int k = 0; k < RSP_ITEMS; k++) {
    // Filled in anew for each call, because the receive below is given the descriptors' own len
    // fields for the lengths it returns.
    rsp_dsc[k] = buf_dsc{kRspSizes[k], 0, rsp_buffers[k]};
    memset(rsp_buffers[k], 0, sizeof rsp_buffers[k]);
  }
  trace_printf(0, "calling GAI_OPEN %d", b->index);
  uint32_t status = GAI_OPEN(&b->connect_id, 0, 0, 0, DECEVENTCALLBACKROUTINE,
                             (void*)uintptr_t(kEventBase + b->index));
  if (!is_success(status)) {
    show_message("*** Can't open session %lx", (unsigned long)status);
    client_cleanup(b, 1);
    // client_cleanup leaves the block in LSCB_CLOSED. Going offline directly bypasses
    // client_disc_done, so no reconnect follows a failed open.
    b->state = LSCB_OFFLINE;
    b->state_fn = nullptr;
    oia(58, b);
    return;
  }
  trace_printf(0, "calling GAI_CREATE conn_id=%lx %d", (unsigned long)uintptr_t(b->connect_id), b->index);
  char gateway[8];
  field(gateway, s.gateway, 6);
  buf_dsc node = text_dsc(gateway), object{0, 0, nullptr};
  uint32_t major = 0, minor = 0;
  // While this is set, client_cleanup leaves the link open and keeps connect_id, so that the link
  // is not closed under the waiting GAI_CREATE.
  s.create_running = 1;
  status = GAI_CREATE(b->connect_id, &shared_iosb, 1, &node, &object, 0, &major, &minor, nullptr, nullptr, nullptr,
                      nullptr);
  s.create_running = 0;
  // Asked before the status is looked at, so an attempt that was given up reports no error to the
  // user.
  if (superseded(b)) return;
  if (!is_success(status)) {
    trace_printf(0, "*** Can't create session %d err:%lx", b->index, (unsigned long)status);
    trace_printf(0, "...iosb1/iosb2 %lx / %lx", (unsigned long)shared_iosb.iosb1, (unsigned long)shared_iosb.iosb2);
    client_error(b, status);
    return;
  }
  uint32_t port = 0;
  if (dngate_host.watch_socket && is_success(GAI_RETURN_IO_PORT(b->connect_id, 0, &port))) {
    // Set before the call, so that a clean-up running while the host is in watch_socket knows
    // there is a watch to remove.
    watched[b->index] = 1;
    dngate_host.watch_socket(b->index, int(port));
    if (superseded(b)) return;
  }
  trace_printf(0, "calling GAI_SEND_CONNECT %d", b->index);
  char access[17], dest_module[24], dest_unit[9], logmode[9];
  field(access, s.access_name, 16);
  destination_module(b->index, dest_module, sizeof dest_module);
  field(dest_unit, s.dest_unit, 8);
  field(logmode, s.logon_mode, 8);
  size_t user_len = strnlen((const char*)s.user_data, 32);
  buf_dsc access_dsc = text_dsc(access), module_dsc = text_dsc(dest_module), unit_dsc = text_dsc(dest_unit),
          mode_dsc = text_dsc(logmode), user_dsc{uint16_t(user_len), 0, s.user_data};
  char password[21] = {};
  memcpy(password, s.password, 20);
  buf_dsc password_dsc = text_dsc(password);
  // Connect mode sends the destination unit, logon mode and user data with the request. Otherwise
  // these stay null, the USS flag is sent, and the NOTIFY exchange follows after the response.
  bool connect = s.connect_mode != 0;
  uint32_t flags = connect ? (GAI_FLAG_TYPE | GAI_FLAG_INIT) : (GAI_FLAG_TYPE | GAI_FLAG_USS);
  status = GAI_SEND_CONNECT(b->connect_id, &shared_iosb, 1, flags, 0, nullptr, nullptr,
                            dest_module[0] ? &module_dsc : nullptr, connect ? &unit_dsc : nullptr, &access_dsc,
                            connect && logmode[0] ? &mode_dsc : nullptr, connect && user_len ? &user_dsc : nullptr,
                            nullptr, nullptr, s.security && password[0] ? &password_dsc : nullptr, nullptr);
  // The password has gone with the connect: no copy of it stays behind.
  memset(password, 0, sizeof password);
  memset(s.password, 0, sizeof s.password);
  if (!is_success(status)) {
    show_message("*** Can't send connect %lx", (unsigned long)status);
    trace_printf(0, "*** Can't send connect %d err:%lx", b->index, (unsigned long)status);
    client_cleanup(b, 1);
    b->state = LSCB_OFFLINE;
    b->state_fn = nullptr;
    oia(58, b);
    return;
  }
  uint32_t rsp_flags = 0, process_id = 0;
  status = GAI_RECEIVE_CONNECT_RESPONSE(b->connect_id, &shared_iosb, 1, &rsp_flags, &process_id, &rsp_dsc[0],
                                        &rsp_dsc[0].len, &rsp_dsc[1], &rsp_dsc[1].len, &rsp_dsc[2], &rsp_dsc[2].len,
                                        &rsp_dsc[3], &rsp_dsc[3].len, &rsp_dsc[4], &rsp_dsc[4].len, &rsp_dsc[5],
                                        &rsp_dsc[5].len, &rsp_dsc[6], &rsp_dsc[6].len, nullptr);
  if (superseded(b)) return;
  if (!is_success(status)) {
    // Saved before client_error, which puts it in place of a general "link lost" status, so the
    // user sees the more exact reason.
    saved_status = shared_iosb.iosb2;
    trace_printf(0, "*** Can't rcv con rsp %d %lx", b->index, (unsigned long)status);
    client_error(b, status);
    return;
  }
  if (rsp_flags) trace_printf(0, "rcr r_flags: %x", unsigned(rsp_flags));
  if (process_id) trace_printf(0, "rcr p_id   : %lx", (unsigned long)process_id);
  static const char* const labels[RSP_ITEMS] = {"rcr dmod   : %s", "rcr dunit  : %s", "rcr logmd  : %s",
                                                "rcr aterm  : %s", "rcr auser  : %s", "rcr apass  : %s",
                                                "rcr prgnm  : %s"};
  for (int k = 0; k < RSP_ITEMS; k++) {
    // The returned length may exceed the buffer, so it is cut to the buffer's size; shown then has
    // room for the longest item, 255 characters and a zero. Item 5, labelled apass, is traced as
    // asterisks.
    uint16_t n = rsp_dsc[k].len > kRspSizes[k] ? kRspSizes[k] : rsp_dsc[k].len;
    if (!n) continue;
    char shown[257];
    for (int c = 0; c < n; c++) shown[c] = k == 5 ? '*' : char(rsp_buffers[k][c]);
    shown[n] = 0;
    trace_printf(0, labels[k], shown);
  }
  dec_connected(b);
  // Session 0 has LU 2, session 1 has LU 3, and so on; dec_connected stores the same number in
  // lu_byte. The LU is deactivated before it is activated, so nothing from an earlier connection
  // is carried over.
  uint16_t lu = uint16_t(b->index + 2);
  trace_printf(0, "deact %d", lu);
  if (dngate_host.lu_deactivate) dngate_host.lu_deactivate(lu);
  trace_printf(0, "act %d", lu);
  if (dngate_host.lu_activate) dngate_host.lu_activate(lu);
  if (connect) {
    b->state_fn = lancli_connected;
    return;
  }
  trace_printf(0, "sending Notify NOT available %d", b->index);
  if (send_notify(b, kNotifyNotAvailable) != 0) {
    trace_printf(0, "** Failed sending notify not available %d", b->index);
    client_error(b, 0);
    return;
  }
  b->state_fn = wait_rsp1;
}

// Makes the session count as connected and gives the LU its number. lu_byte is what client_cleanup
// later uses to deactivate the LU, and client_disc_done sets it back to 0.
void dec_connected(lan_lscb* b) {
  status_text_selector = 0x70;
  b->status_code = 0;
  oia(24, b);
  oia(25, b);
  oia(26, b);
  oia(27, b);
  oia(0, b);
  uint16_t lu = uint16_t(b->index + 2);
  lu_byte[b->index] = uint8_t(lu);
  if (dngate_host.set_lu_address) dngate_host.set_lu_address(b->index, lu);
  oia(57, b);
  b->unbind_seen = 0;
  b->state = LSCB_CONNECTED;
  set_status_all(b->status_code);
  oia(58, b);
}

// Runs once per pass until the answer to the first NOTIFY is there. With nothing completed it
// returns and stays the state routine; a response brings the second NOTIFY and hands over to
// lancli_connected.
void wait_rsp1(lan_lscb* b) {
  if (client_make_rcv(b) != 0) {
    trace_printf(0, "wait_rsp1 rcv err %d", b->index);
    client_error(b, 0xFFFFFFFF);
    return;
  }
  NCB* n = ncbq_pop_done(&b->receive_queue);
  if (!n) return;
  if (b->receives_outstanding) b->receives_outstanding--;
  if (is_success(n->iosb.iosb1) && n->message.pointer) {
    uint8_t* m = n->message.pointer;
    trace_printf(0, "response buffer: %d", n->message.len);
    trace_hex_dump(m, n->message.len, 0);
    // The message begins at the destination address, so byte 4 is the first RH byte, and its top
    // bit marks a response: 0x0B is a request, 0x8B a response. It is tested before the buffer
    // goes back to the library. Anything else is dropped, and the next pass goes on waiting.
    bool response = n->message.len > 4 && (m[4] & 0x80);
    GAI_FREE_BUFFER(b->connect_id, m);
    ncb_free(n);
    if (!response) {
      trace_printf(0, "Invalid response to Notify not available, dropping");
      return;
    }
    trace_printf(0, "sending Notify available %d", b->index);
    if (send_notify(b, kNotifyAvailable) != 0) {
      show_message("Failed sending notify available");
      trace_printf(0, "**(1) Failed sending notify available %d", b->index);
      client_error(b, 0);
      return;
    }
    b->state_fn = lancli_connected;
    return;
  }
  // Copied out because the NCB is back in the pool before client_error is called.
  uint32_t status = n->iosb.iosb1;
  show_message("wait_rsp1 recv err: (iosb = 0x%08lX/0x%08lX)", (unsigned long)n->iosb.iosb1,
               (unsigned long)n->iosb.iosb2);
  trace_printf(0, "wait_rsp1 recv %d err: (iosb = 0x%08lX/0x%08lX)", b->index, (unsigned long)n->iosb.iosb1,
               (unsigned long)n->iosb.iosb2);
  saved_status = n->iosb.iosb2;
  if (n->message.pointer) GAI_FREE_BUFFER(b->connect_id, n->message.pointer);
  ncb_free(n);
  client_error(b, status);
}

// Cleans up and settles what comes next in the same pass, as client_cleanup leaves the block in
// LSCB_CLOSED. With reconnect_wanted a new attempt begins; otherwise the block goes offline and
// client_poll passes over it.
void client_disc_done(lan_lscb* b) {
  if (b->state == LSCB_DISCONNECTING) client_cleanup(b, 1);
  if (b->state == LSCB_CLOSED) {
    if (dngate_host.set_lu_address) dngate_host.set_lu_address(b->index, 0);
    lu_byte[b->index] = 0;
    if (b->reconnect_wanted) {
      client_connect(b->session);
      b->reconnect_wanted = 0;
    } else {
      b->state = LSCB_OFFLINE;
      b->state_fn = nullptr;
    }
  }
  oia(57, b);
}

static void drain(lan_lscb* b, NCB** queue) {
  while (NCB* n = ncbq_pop(queue)) {
    while (MU* mu = n->mus) {
      // The link is read before the MU is freed, since the MU holds it.
      n->mus = mu->link;
      mu_chain_free(mu);
      mu_free(mu);
    }
    // A received message not yet handled goes back to the library before the link closes.
    if (n->command == CMD_RECEIVE && n->message.pointer && b->connect_id)
      GAI_FREE_BUFFER(b->connect_id, n->message.pointer);
    ncb_free(n);
  }
}

// Empties the queues first, because received messages can go back to the library just as long as
// connect_id is open, and closes the link last. With clear at 0, as during exit, the indicators
// and the screen are left as they are. The block ends in LSCB_CLOSED; the caller decides what
// follows.
void client_cleanup(lan_lscb* b, int clear) {
  drain(b, &b->send_queue);
  b->sends_outstanding = 0;
  while (MU* mu = (MU*)queue_pop((void**)&b->outbound)) {
    mu_chain_free(mu);
    mu_free(mu);
  }
  drain(b, &b->receive_queue);
  b->receives_outstanding = 0;
  collect[b->index].length = 0;
  if (lu_byte[b->index] && dngate_host.lu_deactivate) dngate_host.lu_deactivate(lu_byte[b->index]);
  DEV* dev = dev_of(b);
  if (clear && dev) {
    oia(24, b);
    oia(25, b);
    oia(26, b);
    if (lutbl[b->index] == 0 && dngate_host.clear_screen) dngate_host.clear_screen(dev, 9);
  }
  b->state = LSCB_CLOSED;
  oia(58, b);
  trace_printf(0, "Close Session  %d", b->index);
  if (watched[b->index] && dngate_host.watch_socket) dngate_host.watch_socket(b->index, -1);
  watched[b->index] = 0;
  io_port_known[b->index] = 0;  // the next connection has a socket of its own
  // connect_id is kept here, for superseded() to close once GAI_CREATE has returned.
  if (decsess[b->index].create_running) {
    trace_printf(0, "create busy %d", b->index);
    return;
  }
  if (!b->connect_id) return;
  uint32_t status = GAI_CLOSE(&b->connect_id, &shared_iosb, 1, 0, nullptr);
  trace_printf(0, "Init close= %lx", (unsigned long)status);
  b->connect_id = nullptr;
}

// ---------------------------------------------------------------- condition values
namespace {

enum : uint8_t { X_NONE = 0, X_SENSE = 1, X_FINAL = 2, X_ACCESS = 3, X_SAME = 4 };
// text is used as a format with the session letter as its one argument. A leading '!' tells
// client_error that a retry may be offered; a text without it is shown and the session stays down.
struct CONDITION {
  uint32_t value;
  const char* text;
  uint8_t extra;
};
const CONDITION kConditions[] = {
    {0x0203817A, "!Connection could not be established for session %c", X_NONE},
    {0x020381E2, "!Session %c terminated by gateway", X_SENSE},
    {0x02038202, "!PU is inactive; session %c", X_NONE},
    {0x0203EFDA, "!PU is inactive; session %c", X_NONE},
    {0x0203F072, "!PU is inactive; session %c", X_NONE},
    {0x0203F0BA, "!PU is inactive; session %c", X_NONE},
    {0x0203820A, "!No such PU (or LU names not accepted); session %c", X_NONE},
    {0x0203EF9A, "!No such PU (or LU names not accepted); session %c", X_NONE},
    {0x02038212, "!Session request rejected; session %c", X_SENSE},
    {0x0203F0CA, "!Session request rejected; session %c", X_SENSE},
    {0x02038222, "Gateway lacks resources to support connection; sess %c", X_FINAL},
    {0x0203826A, "!No LU available for use %c", X_NONE},
    {0x0203F07A, "!No LU available for use %c", X_NONE},
    {0x0203E742, "!Access Denied; session %c", X_ACCESS},
    {0x0203F08A, "!Access Denied; session %c", X_ACCESS},
    {0x0203EDFA, "GAI: no memory available", X_FINAL},
    {0x0203EF7A, "DECnet connection to gateway unexpectedly terminated; sess %c", X_FINAL},
    {0x0203EF92, "!No such/invalid Access Name; session %c", X_NONE},
    {0x0203F01A, "!No such/invalid Access Name; session %c", X_NONE},
    {0x0203EFA2, "!Application not specified/invalid; session %c", X_NONE},
    {0x0203F012, "!Application not specified/invalid; session %c", X_NONE},
    {0x0203F05A, "!Application not specified/invalid; session %c", X_NONE},
    {0x0203EFAA, "!No such session address; session %c", X_NONE},
    {0x0203EFB2, "!LU is inactive; session %c", X_NONE},
    {0x0203F06A, "!LU is inactive; session %c", X_NONE},
    {0x0203EFBA, "!LU is in use for session %c", X_NONE},
    {0x0203F082, "!LU is in use for session %c", X_NONE},
    {0x0203F09A, "!LU is in use for session %c", X_NONE},
    {0x0203EFC2, "!LU deactivated by host; session %c", X_SAME},
    {0x0203F0B2, "!LU deactivated by host; session %c", X_SAME},
    {0x0203F00A, "!No such/invalid LU name; session %c", X_NONE},
    {0x0203F032, "!No such/invalid LU name; session %c", X_NONE},
    {0x0203F022, "!No such/invalid Logon mode; session %c", X_NONE},
    {0x0203F042, "!No such/invalid Logon mode; session %c", X_NONE},
    {0x0203F052, "!No such/invalid Logon mode; session %c", X_NONE},
    {0x0203F062, "!Gateway is not available; session %c", X_NONE},
    {0x0203F092, "!Gateway LU not secondary LU; sess %c", X_NONE},
    {0x0203F0A2, "!Gateway not in contact with SSCP; sess %c", X_NONE},
    {0x0203F0AA, "!Gateway lost/could not find path for session %c", X_NONE},
    {0x0203F0C2, "!Gateway lost/could not find path for session %c", X_NONE},
};

}  // namespace

// Status 0 leaves the text empty, which client_error takes as "reconnect without a message". A
// value not in the table gets the general text, which starts with '!' and so allows a retry: 0x2C
// for session A gives "! GAI error: 2c session A".
void error_text(uint32_t status, char letter, ERROR_TEXT* out) {
  *out = ERROR_TEXT{};
  if (status == 0) return;
  if (status < 0x10000 || (status >> 16) != 0x0203) {
    snprintf(out->text, sizeof out->text, "! GAI error: %lx session %c", (unsigned long)status, letter);
    return;
  }
  for (const CONDITION& c : kConditions) {
    if (c.value != status) continue;
    snprintf(out->text, sizeof out->text, c.text, letter);
    out->same_gateway = c.extra == X_SAME;
    out->access_denied = c.extra == X_ACCESS;
    out->show_sense = c.extra == X_SENSE;
    return;
  }
  snprintf(out->text, sizeof out->text, "! GAI error: %lx session %c", (unsigned long)status, letter);
}

void client_error(lan_lscb* b, uint32_t status) {
  if (exiting_flag || exit_error_seen) {
    exit_error_seen = 1;
    return;
  }
  DECSESS& s = decsess[b->index];
  s.advance_backup = 1;
  // These three values say little about the cause, so a saved status is preferred if there is one.
  // A status of 0 with nothing saved goes on as 0 and leads to a silent reconnect.
  if ((status == GAI_S_LINK_LOST || status == 0xFFFFFFFF || status == 0) && saved_status != 0) status = saved_status;
  ERROR_TEXT e;
  error_text(status, shortname[b->index], &e);
  if (e.same_gateway) s.advance_backup = 0;
  if (e.access_denied && s.security) {
    // security also counts refused passwords. Starting from 1, the first two refusals make it 2
    // and 3 and keep advance_backup at 0; the third makes it 4, so it returns to 1 and, without
    // hot backup, the '!' is blanked and no retry is offered.
    s.security++;
    if (s.security <= 3) {
      s.advance_backup = 0;
    } else {
      s.security = 1;
      if (!hot_backup) e.text[0] = ' ';
    }
  }
  saved_status = 0;
  if (e.text[0]) {
    // With 2, retryable errors reconnect without a box; with 0, just those marked same_gateway do.
    // In the other cases the box is shown, and 3 adds a message with gateway and access name
    // first.
    int d = opt.gw_error_boxes;
    bool retry = e.text[0] == '!';
    if (d == 3) {
      char gateway[8], access[18];
      field(gateway, s.gateway, 6);
      field(access, s.access_name, 16);
      show_message("Gateway: %s, Access Name: %s...", gateway, access);
    }
    if (d == 2 && retry) {
      b->reconnect_wanted = 1;
    } else if (e.same_gateway && d == 0) {
      b->reconnect_wanted = 1;
    } else {
      uint8_t before = b->state;
      int answer = status_box(e.text);
      // A close the hub made while the box was up stands: Retry does not undo it.
      if (retry && answer != IDCANCEL && b->state == before) b->reconnect_wanted = 1;
    }
    if (e.show_sense && last_event.sense != 0) {
      show_message("Sense code=0x%lx %lx", (unsigned long)last_event.sense, (unsigned long)last_event.parameter);
      last_event.sense = 0;
      last_event.parameter = 0;
    }
  } else {
    b->reconnect_wanted = 1;
    s.advance_backup = 1;
  }
  // Comes after reconnect_wanted is settled, because client_disc_done acts on that flag once the
  // session is closed.
  client_disconnect(b->session);
  oia(58, b);
}

}  // namespace dngate
