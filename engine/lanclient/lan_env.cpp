// The LAN client's LAN_ENV record bound to the engine, for every build that runs the client.
#include "engine/lanclient/lan_env.h"

#include "engine/frame/engine.h"
#include "engine/lanclient/lan_dialog.h"
#include "engine/sna/lu_calls.h"
#include "engine/sna/sna.h"
#include "engine/frame/ns.h"

// Gives the LAN client its way into the engine. Each env_ function is a thin adapter that turns a
// session number into a device or table entry, checks it, and calls the node, the status line, the
// boxes or the trace; lan_engine_env gathers them for the client. A build calls
// lan_start_from_options first, which binds the table and resets the client state, and then
// lan_attach_sessions, which gives the node its sessions. The limits written here are shared with
// the SNA node.
inline namespace ENGINE_NS {

extern HINSTANCE engine_instance;

namespace {

DEV* dev_of_session(int s) { return s >= 0 && s < MAX_SESSIONS ? dev_table[s] : nullptr; }

void env_piu_in_put(MU* mu) { piu_in_put(mu); }
int env_lu_activate(uint16_t lu) { return lu_activate(lu); }
int env_lu_deactivate(uint16_t lu) { return lu_deactivate(lu); }
void env_lu_deactivate_all() { lu_deactivate_all(); }
void env_show_no_lu(int s) {
  if (s >= 0 && s < sna_sessions) luib_table[s].lu_addr = 0;
}
void env_set_status_all(uint16_t code) { set_status_all(code); }
void env_oia_update(int indicator, int s) {
  if (DEV* d = dev_of_session(s)) oia_update(indicator, d);
}
// Sessions without a device are skipped. A value of -1 means "redraw only"; others are stored
// first so that the redraw shows them.
void env_oia_update_all(int indicator, int value) {
  for (int s = 0; s < session_count; s++) {
    DEV* d = dev_of_session(s);
    if (!d) continue;
    if (value != -1) d->status_number = uint16_t(value);
    oia_update(indicator, d);
  }
}
void env_set_status_symbol(uint8_t ascii) {
  if (lan_status_symbol_hook) lan_status_symbol_hook(ascii);
}
void env_set_status_selector(uint8_t selector) { status_text_selector = selector; }
void env_clear_screen(int s, int reason) {
  if (DEV* d = dev_of_session(s)) clear_screen(d, reason);
}
void env_sound_alarm(int s) {
  if (DEV* d = dev_of_session(s)) sound_alarm(d);
}
// The PSGEOM send counter (word at 44): 0xFFFF once a chain's last PIU has gone.
void env_send_count(int s, int length, int end_chain) {
  DEV* d = dev_of_session(s);
  if (!d || !d->geom) return;
  uint16_t v = uint16_t(d->geom[44] | d->geom[45] << 8);
  // The sum is cut to 16 bits and written back low byte first, as it was read.
  v = end_chain ? 0xFFFF : uint16_t(v + length);
  d->geom[44] = uint8_t(v);
  d->geom[45] = uint8_t(v >> 8);
}
// The node's limits, and the structured-field channel's, which builds its RUs to the same.
void env_set_limits(uint16_t ru, uint16_t pius, uint16_t piu, uint16_t seg, uint8_t dlt, int which) {
  max_ru_size = ru;
  sf_limits.max_ru_size = ru;
  // With any other value of which, only the RU size is valid and the remaining arguments are
  // ignored, as when an ACTLU brings a new RU size alone.
  if (which == 2) {
    max_num_pius = pius;
    max_piu_size = piu;
    max_segment_size = seg;
    data_link_type = dlt;
    sf_limits.max_num_pius = pius;
    sf_limits.max_piu_size = piu;
    sf_limits.max_segment_size = seg;
  }
}
int env_status_box(const char* text) { return status_box(text); }
void env_show_message(const char* text) { show_message("%s", text); }
void env_trace(const char* text) {
  if (trace.trace_on) trace_printf(0, "%s", text);
}
int env_tracing() { return trace.trace_on; }
void env_trace_dump(const uint8_t* data, int length) {
  if (trace_data()) trace_hex_dump(data, length, 1);
}
// piu_at is passed on to trace_xmt_dump. Like the plain dump, this needs data tracing to be on.
void env_trace_xmt(const MU* mu, const uint8_t* data, int length, int piu_at) {
  if (trace_data()) trace_xmt_dump(mu, data, length, piu_at, 1);
}
void env_machine_check(uint16_t code) { machine_check(code); }
void env_set_printer_type(int s, uint8_t type) {
  if (s >= 0 && s < MAX_SESSIONS) printer_type[s] = type;
}

}  // namespace

void (*lan_status_symbol_hook)(uint8_t ascii);

int userid_prompt(LSCB*) {
  int cancelled = lan_userid_dialog(engine_instance, engine_hwnd);
  if (cancelled) status_box("User ID canceled, Press ONLINE TOGGLE to try again.");
  return cancelled;
}

// Matched to LAN_ENV by position: a field added or moved there needs the same change here.
const LAN_ENV lan_engine_env = {
    env_piu_in_put, env_lu_activate, env_lu_deactivate, env_lu_deactivate_all, sna_set_lu_address,
    env_show_no_lu, env_set_status_all, env_oia_update, env_oia_update_all, env_set_status_symbol,
    env_set_status_selector, env_clear_screen, env_sound_alarm, env_send_count, env_set_limits,
    env_status_box, env_show_message, userid_prompt, env_trace, env_tracing, env_trace_dump, env_trace_xmt,
    env_machine_check, env_set_printer_type,
};

void lan_start_from_options() {
  lan_env = &lan_engine_env;
  lan_seconds = &seconds_counter;
  // With this bound, lancli_connected stops posting receives while the engine holds
  // LAN_INBOUND_LIMIT or more inbound units.
  lan_inbound_held = inbound_held;
  // The reset comes before the options below, which are stored in the same record and would be
  // lost.
  lan = LAN_STATE();
  // The gateway's limits until its connect messages give them.
  max_ru_size = 256;
  max_num_pius = 1;
  max_piu_size = 265;
  max_segment_size = 256;
  sf_limits = SF_LIMITS{256, 265, 256, 1};
  lan.keep_alive_enabled = opt.keep_alive;
  lan.opt_show_errors = opt.gw_error_boxes;
  lan.opt_ignore_client_data = opt.debug_diag;
  lan.opt_no_termination_notice = opt.csel_enter;
  lan.opt_reply_flag = opt.logon_reply_flag;
}

void lan_attach_sessions(int sessions) {
  // Addresses start at 2, so sessions 0 to 4 get 2 to 6. They are set before the attach loop and
  // stand until a connect message brings the gateway's own.
  for (int i = 0; i < sessions; i++) sna_set_lu_address(i, uint16_t(i + 2));
  for (int i = 0; i < sessions; i++) {
    // The session number is added to the code: a failure for session 1 stops with 0x0F01.
    if (lu_attach_sessions(&luib_table[i])) machine_check(uint16_t(0x0F00 + i));
    env_oia_update(27, i);
    env_oia_update(34, i);
  }
}

}  // namespace ENGINE_NS
