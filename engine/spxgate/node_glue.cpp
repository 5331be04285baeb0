// The SNA node and the 3270 terminal in the engine: their frame hooks, path control's link to
// the frame's transport, and the terminal's AQ events through the frame.
#include <cstring>

#include "engine/frame/engine.h"
#include "engine/sna/sna.h"
#include "engine/common/node_hooks.h"
#include "engine/spxgate/test_transport.h"
#ifdef SPXGATE_WITH_SF
#include "engine/term3270/sf.h"
#endif
#include "engine/term3270/term3270.h"
#ifdef SPXGATE_WITH_LAN
#include "engine/spxgate/lan_transport.h"
#endif

static void node_dlput(MU* mu) {
  if (frame_transport && frame_transport->dlput) frame_transport->dlput(mu);
  else mu_free(mu);
}
static SNA_TRANSPORT node_link = {node_dlput, nullptr};

#ifdef SPXGATE_WITH_LAN
// Column 0 of every status line, from the LAN client. A gateway's status message names the
// symbol as an ASCII character; the connected symbol 0xFC that the client sets for a connect
// message is a buffer code already (no ASCII character stands for it). The client shows the
// indicator on every session afterwards.
static void status_symbol_from_lan(uint8_t c) { oia_column0_symbol = c == 0xFC ? c : xlt_ascii_to_bc[c]; }

// The gateway field of the status line (indicators 57 and 58) shows the name the LAN client
// keeps: the gateway's, blanks while searching, "OFFLINE " while offline. The terminal formats
// the field itself; the name is handed to it each time.
static int lan_connection_field(int, char*) {
  size_t n = strnlen(lan.display_name, 8);
  memset(oia_gateway_name, ' ', 8);
  memcpy(oia_gateway_name, lan.display_name, n);
  return 0;
}
static FRAME_TRANSPORT node_lan_transport;

// At start-up every status line shows the name the client starts with ("OFFLINE " when the
// configuration says to start offline).
static int lan_dlcinitc_showing_name() {
  int rc = lan_transport.dlcinitc();
  if (rc) return rc;
  char unused[10];
  lan_connection_field(0, unused);
  for (int i = 0; i < session_count; i++)
    if (dev_table[i] && dev_table[i]->ps) oia_update(59, dev_table[i]);
  return 0;
}

// The connection keys (reconnect, ONLINE TOGGLE, next gateway) act on the LAN client's state.
static int lan_connected() { return lan_lscb.connected; }
static void lan_retry_reset() { lan.retry_count = lan.retry_wait_start = lan.retry_waiting = 0; }
static void lan_connection_keys_attach() {
  T3CONNECTION& c = t3_connection;
  c.connected = lan_connected;
  c.offline_flag = &lan.offline;
  c.gateway_display_name = lan.display_name;
  c.gw_index = &lan.gw_index;
  c.reconnect_same_gw = &lan.reconnect_same_gw;
  c.retry_reset = lan_retry_reset;
  c.terminate_request = &terminate_request;
  c.sessions = dev_table;
  c.session_count = MAX_SESSIONS;
}
#endif

// Over the test transport the gateway "connects" at once: the LUs are attached at start-up,
// as the LAN client's start-up does, and activated at the first poll, as its connect does.
static FRAME_TRANSPORT node_test_transport;
static uint16_t lus_activated;

static int node_test_dlcinitc() {
  int rc = test_transport.dlcinitc();
  for (int i = 0; i < session_count; i++) lu_attach_sessions(&luib_table[i]);
  lus_activated = 0;
  return rc;
}

static void node_test_client_poll() {
  if (!lus_activated) {
    lus_activated = 1;
    for (int i = 0; i < session_count; i++) lu_activate(luib_table[i].lu_addr);
  }
  test_transport.client_poll();
}

// The debug monitor shows the terminal's characters. Dumps flagged EBCDIC go through the loaded EBCDIC table and then
// buffer code to ASCII.
static uint8_t ebcdic_to_ascii[256];
static int (*load_tables_plain)();
static int load_tables_for_trace() {
  int loaded = load_tables_plain ? load_tables_plain() : 1;
  for (int i = 0; i < 256; i++) ebcdic_to_ascii[i] = xlt_bc_to_ascii[xlt_ebcdic_to_bc[i]];
  return loaded;
}

void attach_node_and_terminal() {
  node_hooks::attach_node_and_terminal(&node_link);
#ifdef SPXGATE_WITH_SF
  sf_frame_install();
#endif
  monitor_display_table = xlt_bc_to_display;
  trace_ebcdic_to_ascii = ebcdic_to_ascii;
  if (frame_hooks.load_tables != load_tables_for_trace) {
    load_tables_plain = frame_hooks.load_tables;
    frame_hooks.load_tables = load_tables_for_trace;
  }
#ifdef SPXGATE_WITH_LAN
  lan_status_symbol_hook = status_symbol_from_lan;
  if (frame_transport == &lan_transport || frame_transport == &node_lan_transport) {
    memset(oia_gateway_name, ' ', 8);
    node_lan_transport = lan_transport;
    node_lan_transport.connection_field = lan_connection_field;
    node_lan_transport.dlcinitc = lan_dlcinitc_showing_name;
    frame_transport = &node_lan_transport;
    lan_connection_keys_attach();
  }
#endif
  if (frame_transport == &test_transport || frame_transport == &node_test_transport) {
    test_transport_state.inbound = piu_in_put;
    node_test_transport = test_transport;
    node_test_transport.dlcinitc = node_test_dlcinitc;
    node_test_transport.client_poll = node_test_client_poll;
    frame_transport = &node_test_transport;
  }
}
