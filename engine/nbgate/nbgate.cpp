// NBGATE: the gateway client engine over NetBIOS, as a desktop program. The engine frame runs
// the SNA node and the 3270 terminal; the LAN client reaches its gateway over one NetBIOS
// session. This file holds the FRAME_TRANSPORT record with the build's variants of core
// routines, the request layer's calls into the desktop, and the program's start (the client's
// calls into the node and the terminal are the LAN client's own, engine/lanclient/lan_env.h).
#include <cstdio>
#include <cstring>

#include "engine/frame/engine.h"
#include "engine/lanclient/lan_env.h"
#include "engine/lanclient/lan_dialog.h"
#include "engine/nbgate/nbgate.h"
#include "engine/nbgate/nbgate_config.h"
#include "engine/common/node_hooks.h"
#include "engine/sna/lu_calls.h"
#include "engine/sna/sna.h"
#include "engine/term3270/term3270.h"
#ifdef NBGATE_WITH_SF
#include "engine/term3270/sf.h"
#endif
#include "win16/desktop.h"
#include "win16/windows.h"

namespace nbgate {
namespace {

constexpr uint16_t LAN_START_CONN_MSG = 0x406;  // WM_USER + 6, posted by DIPROC's activate

bool engine_running;

// A gateway's status message names the symbol as an ASCII character; the connected symbol 0xFC
// is a buffer code already.
void status_symbol_from_gateway(uint8_t c) { oia_column0_symbol = c == 0xFC ? c : xlt_ascii_to_bc[c]; }

// While the close waits for a CALL the message wait is not entered: NetBIOS moves here.
int host_dispatch_one() {
  netbios_service();
  desktop_interrupt_point();
  MSG m;
  if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) return 0;
  DispatchMessage(&m);
  return 1;
}
void host_offline_shown() { lan_engine_env.oia_update_all(59, -1); }
const NB_HOST engine_host = {host_dispatch_one, host_offline_shown};

void node_dlput(MU* mu);
SNA_TRANSPORT node_link = {node_dlput, nullptr};

LANCFG config_from_frame() {
  LANCFG c{};
  c.max_sends = gwcfg.max_sends;
  c.max_receives = gwcfg.max_receives;
  for (int g = 0; g < LAN_GATEWAYS; g++) {
    memcpy(c.gw_names[g], gwcfg.names[g], 9);
    c.gw_names[g][8] = 0;
    if (!c.gw_names[g][0]) memcpy(c.gw_names[g], "        ", 9);
  }
  c.gw_count_minus1 = int16_t(gwcfg.last_index);
  c.logon_mode = uint8_t(gwcfg.logon_mode);
  memcpy(c.logon2_name, gwcfg.logon2_name, 8);
  c.logon2_name[8] = 0;
  for (int i = 0; i < LAN_SESSIONS; i++) {
    c.pairs[i][0] = gwcfg.logon_model[i];
    c.pairs[i][1] = gwcfg.logon_kind[i];
    if (lutbl[i] == 1) c.pairs[i][0] = printer_type[i];
  }
  c.retry_limit = gwcfg.retry_count;
  c.retry_interval = gwcfg.retry_interval;
  c.start_offline = gwcfg.start_offline;
  return c;
}

// The gateway field of the status line follows the name the client keeps.
void show_gateway_name() {
  char padded[8];
  size_t n = strnlen(lan.display_name, 8);
  memset(padded, ' ', 8);
  memcpy(padded, lan.display_name, n);
  if (!memcmp(padded, oia_gateway_name, 8)) return;
  memcpy(oia_gateway_name, padded, 8);
  for (int i = 0; i < session_count; i++)
    if (dev_table[i] && dev_table[i]->ps) oia_update(57, dev_table[i]);
}

// ---- the transport roles ----

LANCFG lan_config_nb;
uint16_t start_conn_done;

int t_dlcinitc() {
  lan_status_symbol_hook = status_symbol_from_gateway;
  nb_host = &engine_host;
  sna_transport = &node_link;
  lan_start_from_options();
  memset(oia_gateway_name, ' ', 8);
  int sessions = session_count;
  lan_attach_sessions(sessions);
  lan_config_nb = config_from_frame();
  NBCFG c{nbrecord.send_timeout, nbrecord.receive_timeout, nbrecord.adapter};
  offline_start = gwcfg.start_offline;
  // NetBIOS completes requests while the engine waits for a message, or inside a pass after the
  // client has looked at its queues: the engine is woken then (as when the pass limit leaves
  // work), so that the pass that follows finds them at once, not at the next tick.
  netbios_set_completion_hook(frame_wake_soon);
  int r = nb_start(&lan_config_nb, &c, sessions, lutbl, ncb_block, ncb_count);
  if (r) {
    monitor_clear();
    show_message("%s03 E No interface card or not enough resources available = %x", module_name, r);
  }
  return r;
}

void t_client_poll() {
  client_poll();
  show_gateway_name();
}

// Client data: its dump is made here (the request layer dumps nothing, so the logon reply
// and the other control messages never appear).
void node_dlput(MU* mu) {
  if (lan_lscb.connected && trace_data() && trace.trace_on) {
    if (mu->length == 13) trace_printf(0, "sense code");
    trace_printf(0, "XMT - len = %x, mu = %x", unsigned(mu->length), unsigned(uintptr_t(mu) & 0xFFFF));
    trace_xmt_dump(mu, mu_piu(mu), mu->length, 0, 1);
  }
  lan_dlput(mu);
}
void t_dlput(MU* mu) { node_dlput(mu); }
void t_request_terminate(int) { request_terminate(); }
void t_close() { nb_stop(); }

// DIPROC reset: the alarm while neither connected nor offline; otherwise the connection is
// ended (when online), the retry state cleared and the engine put online.
int t_reset_request() {
  if (!lan_lscb.connected && !lan.offline) return 1;
  if (!lan.offline) terminate_request = 1;
  lan.retry_count = lan.retry_wait_start = lan.retry_waiting = 0;
  lan.offline = 0;
  if (!lan_lscb.connected) lan.gw_index = -1;
  return 0;
}

int t_activate() { return 1; }
const char* t_gateway_name() { return lan.display_name; }

int t_window_message(uint16_t msg, uint16_t, intptr_t) {
  if (msg != LAN_START_CONN_MSG) return 0;
  if (start_conn_done) return 1;
  start_conn_done = 1;
  lan.logon_rejected = 1;
  client_retry_logon();
  seconds_counter++;
  if (seconds_counter == 0) seconds_counter = 1;
  lan.gw_index++;
  return 1;
}

// The connection keys are the terminal's, on the LAN client's state; this build has no
// reconnect-same-gateway flag: the index is left one below the connected name, so Reconnect
// and ONLINE TOGGLE call the same name again and next gateway the following one.
int t3_connected() { return lan_lscb.connected; }
void t3_retry_reset() { lan.retry_count = lan.retry_wait_start = lan.retry_waiting = 0; }
void connection_keys_attach() {
  T3CONNECTION& c = t3_connection;
  c.connected = t3_connected;
  c.offline_flag = &lan.offline;
  c.gateway_display_name = lan.display_name;
  c.gw_index = &lan.gw_index;
  c.reconnect_same_gw = nullptr;
  c.retry_reset = t3_retry_reset;
  c.terminate_request = &terminate_request;
  c.sessions = dev_table;
  c.session_count = MAX_SESSIONS;
}

FRAME_TRANSPORT make_transport() {
  FRAME_TRANSPORT t{};
  t.name = "NETBIOS";
  t.display_name = "NETBIOS";
  t.dlcinitc = t_dlcinitc;
  t.client_poll = t_client_poll;
  t.dlput = t_dlput;
  t.request_terminate = t_request_terminate;
  t.close = t_close;
  t.reset_request = t_reset_request;
  t.activate = t_activate;
  t.gateway_name = t_gateway_name;
  t.window_message = t_window_message;
  t.read_config = nb_read_config;
  t.option = nb_option;
  t.module_name = "NBGATE";
  t.no_queue_request = 1;
  t.timer1_ms = 54;
  t.ticks_per_second = 18;
  t.trace_counts_ticks = 1;
  t.no_sched_again = 1;
  t.passes_left_work = frame_wake_soon;
  t.send_keys_no_pending = 1;
  t.box_system_modal = 1;
  t.shutdown_pending = nb_shutdown_pending;
  t.critical_enter = critical_interrupts_off;
  t.critical_leave = critical_interrupts_on;
  t.ncb_record_bytes = sizeof(NCB);
  t.transport_text = "NETBIOS";
  return t;
}

FRAME_TRANSPORT nbgate_transport = make_transport();

void attach() {
  node_hooks::attach_node_and_terminal(&node_link);
#ifdef NBGATE_WITH_SF
  sf_frame_install();
#endif
  connection_keys_attach();
}

int nbgate_winmain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  if (engine_running) return 0;
  engine_running = true;
  engine_reset();
  group_name = 0;
  start_conn_done = 0;
  nbrecord = NBRECORD{10, 10, 0};
  FRAME_TRANSPORT* before = frame_transport;
  frame_transport = &nbgate_transport;
  attach();
  int status = WinMain_engine(instance, previous, command_line, show);
  netbios_set_completion_hook(nullptr);
  // The LAN client is shared with the IPX/SPX build: its variant must not outlive this run.
  lan_variant = nullptr;
  t3_connection.connected = nullptr;
  t3_connection.offline_flag = nullptr;
  t3_connection.gateway_display_name = nullptr;
  t3_connection.gw_index = nullptr;
  t3_connection.retry_reset = nullptr;
  t3_connection.terminate_request = nullptr;
  t3_connection.sessions = nullptr;
  t3_connection.session_count = 0;
  frame_transport = before;
  engine_running = false;
  return status;
}

const ModuleExport nbgate_exports[] = {
    {1, "SNA_CEWNDPROC", (FARPROC)SNA_CEWNDPROC},
    {2, "ABOUT", (FARPROC)ABOUT},
    {4, "DIPROC", (FARPROC)DIPROC},
    {5, "LANUIDDLGPROC", (FARPROC)LANUIDDLGPROC},
};

}  // namespace
}  // namespace nbgate

DESKTOP_PROGRAM("NBGATE", nbgate::nbgate_winmain, nullptr, nbgate::nbgate_exports,
                DESKTOP_COUNT(nbgate::nbgate_exports));
