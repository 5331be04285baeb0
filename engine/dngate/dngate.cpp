// DNGATE: the gateway client engine over DECnet, as a desktop program. The engine frame runs the
// SNA node and the 3270 terminal; each configured session has its own GAP connection to a DEC
// SNA gateway, made when the hub opens the session.
#include <poll.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dnetdll/dnetdll.h"
#include "engine/dngate/dngate.h"
#include "engine/frame/engine.h"
#include "engine/sna/sna.h"
#include "engine/common/node_hooks.h"
#include "engine/term3270/term3270.h"
#include "win16/desktop.h"
#include "win16/kernel.h"

namespace dngate {

namespace {

bool engine_running;

DEV* dev_of(int s) { return s >= 0 && s < MAX_SESSIONS ? dev_table[s] : nullptr; }
LUIB* luib_of(int s) { return s >= 0 && s < session_count && s < (int)SNA_MAX_SESSIONS ? &luib_table[s] : nullptr; }

void clear(DEV* dev, int reason) { clear_screen(dev, reason); }
int inbound_held_of(int s, int limit) { return lu_inbound_held(luib_of(s), limit); }

// Each session's DECnet socket is watched, so that a message arriving wakes the engine's loop
// (the scheduler passes run on every message). A socket stays ready until a pass reads it, and a
// pass may be far off (the engine in a modal box): the watch fires once, and the next pass arms
// it again.
int watch_fds[MAX_SESSIONS] = {-1, -1, -1, -1, -1};
int watch_ids[MAX_SESSIONS];
void socket_ready(int, short, void* arg) {
  int s = int(intptr_t(arg));
  if (s < 0 || s >= MAX_SESSIONS) return;
  if (watch_ids[s]) desktop_unwatch_fd(watch_ids[s]);
  watch_ids[s] = 0;
  if (engine_hwnd) PostMessage(engine_hwnd, WM_NULL, 0, 0);
}
void arm(int s) {
  if (watch_fds[s] >= 0 && !watch_ids[s])
    watch_ids[s] = desktop_watch_fd(watch_fds[s], POLLIN, socket_ready, (void*)intptr_t(s));
}
void watch_socket(int s, int socket) {
  if (s < 0 || s >= MAX_SESSIONS) return;
  if (watch_ids[s]) desktop_unwatch_fd(watch_ids[s]);
  watch_ids[s] = 0;
  watch_fds[s] = socket >= 0 ? dnet_host_fd(socket) : -1;
  arm(s);
}
// The heads of a session's inbound queues, as the last pass left them.
struct BACKLOG {
  const MU* sscp;
  const MU* lulu;
  bool operator==(const BACKLOG&) const = default;
};
BACKLOG backlog_seen[MAX_SESSIONS];
BACKLOG backlog_of(int s) {
  LUIB* l = luib_of(s);
  SIB* ss = l && l->pair ? l->pair->sscp_sib : nullptr;
  SIB* ls = l && l->pair ? l->pair->lulu_sib : nullptr;
  return BACKLOG{ss && ss->scb ? ss->scb->inbound_queue : nullptr, ls && ls->scb ? ls->scb->inbound_queue : nullptr};
}
// A backlog that moved but is not through yet wants the next pass at once, whether or not
// more comes on the socket: the engine is woken.
void dn_client_poll() {
  client_poll();
  // A session whose receives are held back stays watched while its backlog moves (its socket
  // is ready, so the next pass comes at once and takes more); while the backlog stands still
  // (the LU holds its data) it is not, and the tick looks again, instead of the engine
  // spinning on a socket it does not read.
  bool again = false;
  for (int s = 0; s < MAX_SESSIONS; s++) {
    BACKLOG now = backlog_of(s);
    bool moved = !(now == backlog_seen[s]);
    if (inbound_held_of(s, DN_INBOUND_LIMIT) < DN_INBOUND_LIMIT || moved) arm(s);
    if (moved && (now.sscp || now.lulu)) again = true;
    backlog_seen[s] = now;
  }
  if (again) frame_wake_soon();
}
void unwatch_all() {
  for (int s = 0; s < MAX_SESSIONS; s++) watch_socket(s, -1);
}

void node_dlput(MU* mu) { dngate_dlput(mu); }
SNA_TRANSPORT node_link = {node_dlput, nullptr};

// The connection keys act on the key's own session: ONLINE TOGGLE disconnects an active session
// and connects an idle one, the reconnect key does the same wanting a reconnect, and the
// next-gateway key closes a connected session as after an error (with -hb to the next gateway).
void dn_connection_key(uint16_t key, DEV* dev) {
  if (!dev) return;
  LUIB* own = luib_of(dev->session);
  if (!own) return;
  lan_lscb* b = lscb_of_luib(own);
  if (key == 0x8256) {
    if (b && b->state == LSCB_CONNECTED) client_error(b, 0);
    return;
  }
  if (b && b->state != LSCB_OFFLINE) {
    if (key == 0x8236) b->reconnect_wanted = 1;
    client_disconnect(own);
    return;
  }
  // An offline session connects now: a reconnect wish is met by this connect and must not
  // linger to reconnect the session after a later close.
  client_connect(own);
  if (lan_lscb* made = lscb_of_luib(own)) made->reconnect_wanted = 0;
}

// SYS REQ has no SSCP-LU session to go to in CONNECT mode.
int dn_sys_req(DEV* dev) {
  if (!dev || int(dev->session) >= MAX_SESSIONS || !decsess[dev->session].connect_mode) return 0;
  sound_alarm(dev);
  return 1;
}

int dn_connection_field(int s, char text[10]) {
  uint8_t state = s >= 0 && s < MAX_SESSIONS ? lscb_table[s].state : 0;
  char line[16];
  if (state == LSCB_OFFLINE) snprintf(line, sizeof line, "%-10s", "OFFLINE");
  else if (state == LSCB_ATTEMPT) snprintf(line, sizeof line, "%-10s", "ATTEMPT");
  else snprintf(line, sizeof line, "%8.8s%2x", "", lu_byte[s]);
  memcpy(text, line, 10);
  return 1;
}

int dn_status_session() { return current_lscb ? current_lscb->index : -1; }

void dn_about_line(int s, int shift_held, char* line, int size) {
  if (s < 0 || s >= MAX_SESSIONS) return;
  const DECSESS& d = decsess[s];
  char where[24];
  if (shift_held) snprintf(where, sizeof where, "%.16s", d.access_name);
  else snprintf(where, sizeof where, "%6.6s %8.8s", d.gateway, d.dest_unit);
  int model = model_byte[s];
  if (lutbl[s] == 1) {
    // A printer shows the LU type of its current BIND, 0 while unbound.
    SIB* sib = s < sna_sessions ? &sib_table[sna_sessions + s] : nullptr;
    model = sib && sib->scb ? int(vldtbind_lutbl[s]) : 0;
  }
  snprintf(line, size_t(size), "%c %3.3s %1d #%1x %c %16.16s", shortname[s], lutbl[s] == 1 ? "PRT" : "CRT", model,
           lu_byte[s], d.connect_mode ? 'A' : 'P', where);
}

void dn_session_info(int s, uint8_t* info) {
  if (s < 0 || s >= MAX_SESSIONS) return;
  const DECSESS& d = decsess[s];
  info[DIINFO_LUADDR] = lu_byte[s];
  info[DIINFO_LUADDR + 1] = 0;
  char text[48];
  snprintf(text, sizeof text, "%-6.6s :%-8.8s :%-16.16s", d.gateway, d.dest_unit, d.access_name);
  memcpy(info + DIINFO_GATEWAY, text, strlen(text) + 1);
  info[DIINFO_EMPTY1] = d.connect_mode ? 'A' : 'P';
  info[DIINFO_EMPTY1 + 1] = 0;
  info[DIINFO_EMPTY2] = 0;
  info[DIINFO_EMPTY3] = 0;
}

// Start-up: the LUs are attached, with no address until their session connects, and the
// client blocks and request elements are set up.
int dn_dlcinitc() {
  pcb_init();
  for (int i = 0; i < session_count; i++) {
    if (lu_attach_sessions(&luib_table[i]) != 0) machine_check(uint16_t(0x0F00 + i));
    if (DEV* dev = dev_of(i); dev && frame_hooks.oia_update) {
      frame_hooks.oia_update(27, dev);
      frame_hooks.oia_update(34, dev);
    }
    sna_set_lu_address(i, 0);
  }
  client_reset_all();
  return ncb_free_count() ? 0 : EXIT_NO_MEMORY;
}

// Another logical terminal opening a session that is attempting or connected keeps its link;
// one opened while the link closes connects again once the close is over.
void dn_session_opened(int s) {
  LUIB* l = luib_of(s);
  if (!l || s < 0 || s >= MAX_SESSIONS) return;
  lan_lscb* b = &lscb_table[s];
  if (b->state == LSCB_ATTEMPT || b->state == LSCB_CONNECTED) return;
  if (b->state == LSCB_DISCONNECTING || b->state == LSCB_CLOSED) {
    b->reconnect_wanted = 1;
    return;
  }
  client_connect(l);
}
void dn_session_closed(int s) {
  if (LUIB* l = luib_of(s)) client_disconnect(l);
}
int dn_session_reset(int s) {
  LUIB* l = luib_of(s);
  if (!l) return 0;
  if (lan_lscb* b = lscb_of_luib(l)) b->reconnect_wanted = 1;
  client_disconnect(l);
  return 0;
}
const char* dn_gateway_name() {
  static char name[9];
  snprintf(name, sizeof name, "%-8.6s", decsess[0].gateway);
  return name;
}

// This build's letters: -hb hot-backup gateways, -hs a select before every receive poll (-hp
// is the core's); -s is -u; -m is taken and does nothing; -v does not exist here.
int dn_option(char* word) {
  char letter = (char)tolower((unsigned char)word[1]);
  char next = word[1] ? (char)tolower((unsigned char)word[2]) : 0;
  switch (letter) {
    case 'h':
      if (next == 'b') {
        hot_backup = 1;
        return 1;
      }
      if (next == 's') {
        select_first = 1;
        return 1;
      }
      return 0;
    case 'm': return 1;
    case 's':
      if (next == 'd') opt.keep_sense = 1;
      return 1;
    case 'v': return -1;
    case '3':
      // -3i is plain -3 here.
      if (next == 'i') word[2] = 0;
      return 0;
    default: return 0;
  }
}

FRAME_TRANSPORT dngate_transport;

void transport_setup() {
  FRAME_TRANSPORT& t = dngate_transport;
  t = FRAME_TRANSPORT{};
  t.name = "DECSNAGW";
  t.display_name = "Digital Gateway connections";
  t.dlcinitc = dn_dlcinitc;
  t.client_poll = dn_client_poll;
  t.dlput = dngate_dlput;
  t.close = client_disconnect_all;
  t.gateway_name = dn_gateway_name;
  t.session_opened = dn_session_opened;
  t.session_closed = dn_session_closed;
  t.session_reset = dn_session_reset;
  t.read_config = dngate_read_config;
  t.option = dn_option;
  t.box_caption = "YKD Digital Client Status";
  t.session_info = dn_session_info;
  t.module_name = "DNGATE";
  t.window_class = "YKD DNGATE";
  t.window_title = "YKD DNGATE";
  t.no_queue_request = 1;
  t.timer1_ms = 54;
  t.ticks_per_second = 18;
  t.trace_counts_ticks = 1;
  t.no_sched_again = 1;
  t.no_start_conn = 1;
  t.diproc_no_sched_again = 1;
  t.send_keys_no_pending = 1;
  t.box_system_modal = 1;
  t.critical_enter = critical_none;  // no interrupt-time code touches the queues in this build
  t.critical_leave = critical_none;
  t.ncb_record_bytes = uint16_t(sizeof(NCB));
  t.ncb_per_session = NCB_PER_SESSION;
  t.transport_text = "DECnet";
  t.connection_key = dn_connection_key;
  t.sys_req_key = dn_sys_req;
  t.connection_field = dn_connection_field;
  t.status_session = dn_status_session;
  t.drop_notify_response = 1;
  t.about_title = "Digital Gateway connections";
  t.about_version = "Version 3.0.0     ";
  t.about_session_line = dn_about_line;
  t.about_shift_click = configure_session;
}

uint64_t desktop_clock() { return desktop_now_ms(); }

void attach() {
  node_hooks::attach_node_and_terminal(&node_link);
  dngate_host = DNGATE_HOST{luib_of,       dev_of,       sna_set_lu_address, piu_in_put,       lu_activate,
                            lu_deactivate, clear,        password_prompt,    watch_socket, inbound_held_of};
}

int dngate_winmain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  if (engine_running) return 0;
  engine_running = true;
  engine_reset();
  client_clear_all();  // nothing of an earlier run may be disconnected by this one's exit
  for (BACKLOG& b : backlog_seen) b = BACKLOG{};
  for (DECSESS& s : decsess) s = DECSESS{};
  hot_backup = select_first = 0;
  transport_setup();
  frame_transport = &dngate_transport;
  attach();
  dnet_set_clock(desktop_clock);  // the links' timers run on the desktop's time
  int status = WinMain_engine(instance, previous, command_line, show);
  dnet_set_clock(nullptr);
  frame_transport = nullptr;
  unwatch_all();
  client_clear_all();
  engine_running = false;
  return status;
}

const ModuleExport dngate_exports[] = {
    {1, "SNA_CEWNDPROC", (FARPROC)SNA_CEWNDPROC},
    {2, "ABOUT", (FARPROC)ABOUT},
    {4, "DIPROC", (FARPROC)DIPROC},
    {5, "DECPWDDLGPROC", (FARPROC)DECPWDDLGPROC},
    {6, "DECCFGDLGPROC", (FARPROC)DECCFGDLGPROC},
    {7, "DECEVENTCALLBACKROUTINE", (FARPROC)DECEVENTCALLBACKROUTINE},
};

}  // namespace

}  // namespace dngate

DESKTOP_PROGRAM("DNGATE", dngate::dngate_winmain, nullptr, dngate::dngate_exports,
                DESKTOP_COUNT(dngate::dngate_exports));
