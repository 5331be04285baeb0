// CDGATE: the gateway client engine over the Eicon card, as a desktop program. The engine frame
// runs the SNA node and the 3270 terminal; each configured session has its own NABIOS session,
// connected when the hub opens it.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/cdgate/eicon.h"
#include "engine/cdgate/eicon_config.h"
#include "engine/frame/engine.h"
#include "engine/sna/sna.h"
#include "engine/common/node_hooks.h"
#include "engine/term3270/term3270.h"
#include "nabios/nabios.h"
#include "win16/desktop.h"
#include "win16/kernel.h"

using namespace eicon;

int puname_prompt(int session, char* buffer);  // puname.cpp
BOOL PUNAMEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

namespace {

bool engine_running;

DEV* dev_of(int s) { return s >= 0 && s < MAX_SESSIONS ? dev_table[s] : nullptr; }
LUIB* luib_of(int s) { return s >= 0 && s < session_count && s < (int)SNA_MAX_SESSIONS ? &luib_table[s] : nullptr; }
int open_count(int s) {
  DEV* d = dev_of(s);
  return d ? d->open_count : 0;
}

uint16_t lu_address(int s) { return s >= 0 && s < sna_sessions ? lu_address_table[s] : 0; }
uint8_t* last_rh(int s) { return s >= 0 && s < sna_sessions ? luib_table[s].last_rh : nullptr; }
void clear(DEV* dev, int reason) { clear_screen(dev, reason); }
void send_complete(int s, MU* mu) {
  DEV* d = dev_of(s);
  if (!d || !d->geom) return;
  uint16_t v = uint16_t(d->geom[44] | d->geom[45] << 8);
  v = (mu_piu(mu)[6] & 0x01) ? 0xFFFF : uint16_t(v + mu->length);
  d->geom[44] = uint8_t(v);
  d->geom[45] = uint8_t(v >> 8);
}

// The hub's session status export, found by name when the engine starts.
using SETSTATUS = WORD (*)(const char* letter, WORD status);
SETSTATUS hub_set_status;
void report_status(const char* letter, int status) {
  if (hub_set_status) hub_set_status(letter, WORD(status));
}
int shub_has_export(const char* name) {
  HINSTANCE lib = LoadLibrary("SHUB.DLL");
  FARPROC address = nullptr;
  if (lib > 31) {
    address = GetProcAddress(lib, name);
    FreeLibrary(lib);
  }
  trace_printf(0, "Function %s found?: %s", name, address ? "YES" : "NO");
  if (address) hub_set_status = (SETSTATUS)address;
  return address ? 1 : 0;
}

void node_dlput(MU* mu) { eicon_dlput(mu); }
SNA_TRANSPORT node_link = {node_dlput, nullptr};

// The connection keys act on the key's own session only: ONLINE TOGGLE disconnects a busy
// session and connects an idle one, the reconnect key does the same wanting a reconnect, and
// the next-gateway key does nothing here.
void cd_connection_key(uint16_t key, DEV* dev) {
  if (key == 0x8256 || !dev) return;
  LUIB* own = luib_of(dev->session);
  if (!own) return;
  lan_lscb* b = lscb_of_luib(own);
  if (key == 0x8236 && b) b->reconnect_wanted = 1;
  if (b && b->state != LSCB_IDLE) client_disconnect(own);
  else client_connect(own);
}

// The connection field shows the session's own connection: OFFLINE, ATTEMPT, or the LU the
// gateway gave it.
int cd_connection_field(int s, char text[10]) {
  if (s < 0 || s >= MAX_SESSIONS) return 0;
  LUIB* own = luib_of(s);
  lan_lscb* b = own ? lscb_of_luib(own) : nullptr;
  uint8_t state = b ? b->state : uint8_t(LSCB_IDLE);
  char line[16];
  if (state == LSCB_IDLE) snprintf(line, sizeof line, "%-10s", "OFFLINE");
  else if (state == LSCB_CALLING) snprintf(line, sizeof line, "%-10s", "ATTEMPT");
  else snprintf(line, sizeof line, "%8.8s%2x", "", gateway_lu[s]);
  memcpy(text, line, 10);
  return 1;
}

// Status reports of the client concern the session whose block it is running.
int cd_status_session() { return current_lscb ? int(current_lscb - lscb_table) : -1; }

// A printer's LU type is that of its current BIND (1 or 3), 0 while it has none.
int printer_lu_type(int s) {
  LUIB* l = luib_of(s);
  SIB* lulu = l && l->pair ? l->pair->lulu_sib : nullptr;
  if (!l || !l->lulu_bound || !lulu || !lulu->scb) return 0;
  return lulu->scb->ps_profile;
}

// A session's line of the About box: the gateway LU, then the gateway name while Shift is
// held, else the PU name.
void cd_about_line(int s, int shift, char* line, int size) {
  if (s < 0 || s >= MAX_SESSIONS) return;
  char name[16];
  memcpy(name, shift ? eicsess[s].gateway_name : eicsess[s].pu_name, 15);
  name[15] = 0;
  snprintf(line, size_t(size), "%c %3.3s %1d LU %2x %15.15s", shortname[s], lutbl[s] ? "PRT" : "CRT",
           lutbl[s] ? printer_lu_type(s) : model_byte[s], gateway_lu[s], name);
}

void* mu_alloc(size_t bytes) { return eicon_alloc(uint32_t(bytes)); }

// Start-up: the LUs are attached, with no address until their session connects, and the
// client blocks and request blocks are set up.
int no_memory() {
  show_message("%s01 E Not enough memory to start product", module_name);
  return EXIT_NO_MEMORY;
}

int cd_dlcinitc() {
  pcb_init();
  // NABIOS reads and writes MUs in place: the pool's first block moves into memory NABIOS can
  // address (conventional memory in Standard mode) while no MU is out yet, and so does every
  // block the pool grows by (the frame's start-up set its own allocator meanwhile).
  mu_block_alloc = mu_alloc;
  if (mu_pool.in_use == 0 && mu_pool.mu_count) {
    uint16_t count = mu_pool.mu_count;
    if (count > 0xFFF0 / sizeof(MU)) count = uint16_t(0xFFF0 / sizeof(MU));
    MU* block = (MU*)eicon_alloc(uint32_t(sizeof(MU) * count));
    if (!block) return no_memory();
    if (eicon_mem.standard_mode) trace_printf(0, "mu_seg = %x", eicon_to_real(eicon_far(block)) >> 16);
    mu_pool_start(block, count);
  }
  for (int i = 0; i < session_count; i++) {
    if (lu_attach_sessions(&luib_table[i]) != 0) machine_check(uint16_t(0x0F00 + i));
    if (frame_hooks.oia_update && dev_table[i] && dev_table[i]->ps) {
      frame_hooks.oia_update(27, dev_table[i]);
      frame_hooks.oia_update(34, dev_table[i]);
    }
    sna_set_lu_address(i, 0);
  }
  hub_status_available = uint8_t(shub_has_export("DISetSessionStatus"));
  client_reset_all();
  return ncb_free_count() ? 0 : no_memory();
}

void cd_session_opened(int s) {
  if (LUIB* l = luib_of(s)) client_connect(l);
}
void cd_session_closed(int s) {
  if (LUIB* l = luib_of(s)) client_disconnect(l);
}
int cd_session_reset(int s) {
  LUIB* l = luib_of(s);
  if (!l) return 0;
  if (lan_lscb* b = lscb_of_luib(l)) b->reconnect_wanted = 1;
  client_disconnect(l);
  return 0;
}
const char* cd_gateway_name() {
  static char name[9];
  memcpy(name, eicsess[0].gateway_name, 8);
  name[8] = 0;
  return name;
}

// This build's letters: -ep asks the PU name before every CALL, -er drops failed receives
// quietly; -m and -0 are taken and do nothing; -3i is -3; -s is -u; -p and -v do not exist here.
int cd_option(char* word) {
  char letter = (char)tolower((unsigned char)word[1]);
  char next = word[1] ? (char)tolower((unsigned char)word[2]) : 0;
  switch (letter) {
    case 'e':
      if (next == 'p') puname_prompt_flag = 1;
      else if (next == 'r') receive_error_flag = 1;
      return 1;
    case 'm':
    case '0': return 1;
    case '3':
      // -3i is -3 here: no interrupt-time work to defer.
      if (next != 'i') return 0;
      opt.debug_diag = 1;
      return 1;
    case 's':
      if (next == 'd') opt.keep_sense = 1;
      return 1;
    case 'p':
    case 'v': return -1;
    default: return 0;
  }
}

// Session information: the gateway LU in the LU field, the session's gateway name, and its PU
// name where the LAN build names its transport.
void cd_session_info(int s, uint8_t* info) {
  if (s < 0 || s >= MAX_SESSIONS) return;
  info[DIINFO_LUADDR] = gateway_lu[s];
  info[DIINFO_LUADDR + 1] = 0;
  snprintf((char*)info + DIINFO_GATEWAY, 9, "%-8.8s", eicsess[s].gateway_name);
  snprintf((char*)info + DIINFO_EMPTY1, 9, "%-8.8s", eicsess[s].pu_name);
}

FRAME_TRANSPORT make_cdgate_transport() {
  FRAME_TRANSPORT t{};
  t.name = "EICON";
  t.display_name = "Eicon connections";
  t.dlcinitc = cd_dlcinitc;
  t.client_poll = client_poll;
  t.dlput = eicon_dlput;
  t.close = client_disconnect_all;
  t.gateway_name = cd_gateway_name;
  t.session_opened = cd_session_opened;
  t.session_closed = cd_session_closed;
  t.session_reset = cd_session_reset;
  t.read_config = eicon_read_config;
  t.option = cd_option;
  t.box_caption = "YKD Eicon Client Status";
  t.session_info = cd_session_info;
  // Program frame: its own names, the default message queue, a 54 ms timer 1 that also paces
  // the trace counter, and no SCHED_AGAIN: work left after the pass limit waits for the next
  // message or tick.
  t.module_name = "CDGATE";
  t.window_class = "YKD EICON CE";
  t.window_title = "YKD EICON CE";
  t.icon_name = "CDGX_ICON";
  t.no_queue_request = 1;
  t.timer1_ms = 54;
  t.ticks_per_second = 18;
  t.trace_counts_ticks = 1;
  t.no_sched_again = 1;
  t.passes_left_work = frame_wake_soon;
  t.no_start_conn = 1;
  t.send_keys_no_pending = 1;
  t.box_system_modal = 1;
  t.critical_enter = critical_interrupts_off;
  t.critical_leave = critical_interrupts_on;
  // Terminal and node.
  t.connection_key = cd_connection_key;
  t.connection_field = cd_connection_field;
  t.status_session = cd_status_session;
  t.drop_notify_response = 1;
  t.about_caption = "About YKD Eicon Client";
  t.about_title = "Eicon connections";
  t.about_version = "Version 3.0.0   ";
  t.about_session_line = cd_about_line;
  return t;
}
FRAME_TRANSPORT cdgate_transport = make_cdgate_transport();

void attach() {
  node_hooks::attach_node_and_terminal(&node_link);
  eicon_host = EICON_HOST{luib_of, dev_of, open_count, sna_set_lu_address, lu_address, piu_in_put,
                          lu_activate, lu_deactivate, last_rh, clear, send_complete, report_status, puname_prompt};
  eicon_status_hook = set_status_all;
  mu_block_alloc = mu_alloc;
}

int cdgate_winmain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  if (engine_running) return 0;
  engine_running = true;
  engine_reset();
  client_clear_all();  // nothing of an earlier run may be disconnected by this one's exit
  eicon_mem_release();
  eicon_mem.standard_mode = (GetWinFlags() & WF_STANDARD) ? 1 : 0;
  puname_prompt_flag = receive_error_flag = 0;
  frame_transport = &cdgate_transport;
  attach();
  // NABIOS completes requests while the engine waits for a message, or inside a pass after the
  // client has looked at its queues: the engine is woken then (as when the pass limit leaves
  // work), so that the pass that follows finds them at once, not at the next tick.
  nabios_set_completion_hook(frame_wake_soon);
  int status = WinMain_engine(instance, previous, command_line, show);
  nabios_set_completion_hook(nullptr);
  frame_transport = nullptr;
  mu_block_alloc = [](size_t n) { return calloc(1, n); };
  client_clear_all();
  eicon_mem_release();
  engine_running = false;
  return status;
}

const ModuleExport cdgate_exports[] = {
    {1, "SNA_CEWNDPROC", (FARPROC)SNA_CEWNDPROC},
    {2, "ABOUT", (FARPROC)ABOUT},
    {4, "DIPROC", (FARPROC)DIPROC},
    {5, "PUNAMEDLGPROC", (FARPROC)PUNAMEDLGPROC},
};

}  // namespace

DESKTOP_PROGRAM("CDGATE", cdgate_winmain, nullptr, cdgate_exports, DESKTOP_COUNT(cdgate_exports));
