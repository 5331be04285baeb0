// The LAN client as the engine frame's transport over IPX/SPX: the FRAME_TRANSPORT record, the
// client's calls bound to the SNA node, the status line and the frame's boxes, the window messages,
// and the logon dialog (dialog 200, LANUIDDLGPROC).
#include <cstdio>
#include <cstring>

#include "engine/frame/engine.h"
#include "engine/ipxspx/ipxspx.h"
#include "engine/ipxspx/lan_transport.h"
#include "engine/sna/lu_calls.h"
#include "engine/sna/sna.h"
#include "nwipxspx/desktop_pump.h"
#include "win16/desktop.h"

namespace {

// Binds the LAN client to the engine in both directions. The frame calls in through the t_
// functions gathered in lan_transport; the client calls out through engine_env for the node, the
// status line and the boxes, and the IPX layer through engine_host for messages. t_dlcinitc has to
// run first, since it installs both tables and resets the shared lan state before the client
// starts. After that t_client_poll steps the client, t_dlput hands it outbound PIUs, and t_close
// runs the disconnect. Session numbers are checked here before they index an engine table.
DEV* dev_of_session(int s) { return s >= 0 && s < MAX_SESSIONS ? dev_table[s] : nullptr; }

void env_piu_in_put(MU* mu) { piu_in_put(mu); }
int env_lu_activate(uint16_t lu) { return lu_activate(lu); }
int env_lu_deactivate(uint16_t lu) { return lu_deactivate(lu); }
void env_lu_deactivate_all() { lu_deactivate_all(); }


// The bound is the node's own session count, which is the number luib_table is checked against,
// not MAX_SESSIONS.
void env_show_no_lu(int s) {
    if (s >= 0 && s < sna_sessions) luib_table[s].lu_addr = 0;
}
void env_set_status_all(uint16_t code) { set_status_all(code); }
void env_oia_update(int indicator, int s) {
    if (DEV* d = dev_of_session(s)) oia_update(indicator, d);
}
// A value of -1 redraws the indicator and leaves the stored number alone. Any other value is
// stored before oia_update runs, so the redraw sees it.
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
    // The word is stored low byte first: 0x00F0 plus a length of 0x20 gives 0x0110, written back
    // as 0x10 and 0x01.
    uint16_t v = uint16_t(d->geom[44] | d->geom[45] << 8);
    v = end_chain ? 0xFFFF : uint16_t(v + length);
    d->geom[44] = uint8_t(v);
    d->geom[45] = uint8_t(v >> 8);
}
void env_set_limits(uint16_t ru, uint16_t pius, uint16_t piu, uint16_t seg, uint8_t dlt, int which) {
    max_ru_size = ru;
    // Other values of which carry the RU size alone. An ACTLU passes 1 with zeros for the rest,
    // and those zeros must not replace the limits of the connect message.
    if (which == 2) {
        max_num_pius = pius;
        max_piu_size = piu;
        max_segment_size = seg;
        data_link_type = dlt;
    }
}
int env_status_box(const char* text) { return status_box(text); }
// The text goes through "%s" so that a percent sign in it is not taken as a format.
void env_show_message(const char* text) { show_message("%s", text); }
void env_trace(const char* text) {
    if (trace.trace_on) trace_printf(0, "%s", text);
}
int env_tracing() { return trace.trace_on; }
void env_trace_dump(const uint8_t* data, int length) {
    if (trace_data()) trace_hex_dump(data, length, 1);
}
void env_machine_check(uint16_t code) { machine_check(code); }
void env_set_printer_type(int s, uint8_t type) {
    if (s >= 0 && s < MAX_SESSIONS) printer_type[s] = type;
}

// The entries are matched by position, so their order must follow the fields of LAN_ENV.
// sna_set_lu_address and userid_prompt fit their slots and are bound without a wrapper.
const LAN_ENV engine_env = {
    env_piu_in_put, env_lu_activate, env_lu_deactivate, env_lu_deactivate_all, sna_set_lu_address,
    env_show_no_lu, env_set_status_all, env_oia_update, env_oia_update_all, env_set_status_symbol,
    env_set_status_selector, env_clear_screen, env_sound_alarm, env_send_count, env_set_limits,
    env_status_box, env_show_message, userid_prompt, env_trace, env_tracing, env_trace_dump, env_machine_check,
    env_set_printer_type,
};

int host_post(uint16_t msg, uint16_t wp, int32_t lp) { return PostMessage(engine_hwnd, msg, wp, lp) ? 1 : 0; }
// Used only while the engine waits for the library (the orderly end): the library's own service
// runs here too, since the message wait that would run it is not entered meanwhile.
int host_dispatch_one() {
    nwipx_service();
    desktop_interrupt_point();
    MSG m;
    // One message at most is taken for each call, and 0 means the queue was empty.
    if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) return 0;
    DispatchMessage(&m);
    return 1;
}
void host_show_box(const char* text) { show_message("%s", text); }
const IPX_HOST engine_host = {host_post, host_dispatch_one, host_show_box};

SNA_TRANSPORT make_sna_transport() {
    SNA_TRANSPORT t{};
    t.dlput = lan_dlput;
    return t;
}
SNA_TRANSPORT lan_sna_transport = make_sna_transport();

LANCFG config_from_frame() {
    LANCFG c{};
    // A zero window means that none was configured and becomes 2.
    c.max_sends = gwcfg.max_sends ? gwcfg.max_sends : 2;
    c.max_receives = gwcfg.max_receives ? gwcfg.max_receives : 2;
    for (int g = 0; g < LAN_GATEWAYS; g++) {
        // Nine bytes are copied and the ninth is then forced to zero, so a full eight-character
        // name still ends. An empty name becomes eight blanks.
        memcpy(c.gw_names[g], gwcfg.names[g], 9);
        c.gw_names[g][8] = 0;
        if (!c.gw_names[g][0]) memcpy(c.gw_names[g], "        ", 9);
        memcpy(c.gw_address[g], gwcfg.addresses[g], 10);
    }
    c.gw_count_minus1 = int16_t(gwcfg.last_index);
    c.search_type = uint8_t(gwcfg.search_type);
    c.logon_mode = uint8_t(gwcfg.logon_mode);
    memcpy(c.logon2_name, opt.logon2_name ? opt.logon2_name : gwcfg.logon2_name, 8);
    c.logon2_name[8] = 0;
    for (int i = 0; i < LAN_SESSIONS; i++) {
        c.pairs[i][0] = gwcfg.logon_model[i];
        c.pairs[i][1] = gwcfg.logon_kind[i];
        // For a session whose lutbl entry is 1 the model byte is replaced by the session's printer
        // type.
        if (lutbl[i] == 1) c.pairs[i][0] = printer_type[i];
    }
    c.local_search = uint8_t(gwcfg.local_search);
    c.random_order = uint8_t(gwcfg.random_order);
    c.retry_limit = gwcfg.retry_count;
    c.retry_interval = gwcfg.retry_interval;
    c.start_offline = gwcfg.start_offline;
    return c;
}

int t_dlcinitc() {
    nwipx_desktop_attach();
    // The tables and the clock are bound before the client is started, because its trace, status
    // and timer calls go through these pointers.
    lan_env = &engine_env;
    ipx_host = &engine_host;
    lan_seconds = &seconds_counter;
    if (!sna_transport) sna_transport = &lan_sna_transport;
    // The state is reset before the options are stored in it; the other way round they would be
    // wiped.
    lan = LAN_STATE();
    lan.keep_alive_enabled = opt.keep_alive;
    lan.opt_show_errors = opt.gw_error_boxes;
    lan.opt_ignore_client_data = opt.debug_diag;
    lan.opt_no_termination_notice = opt.csel_enter;
    lan.opt_reply_flag = opt.logon_reply_flag;
    lan.esr_deferral = opt.esr_deferral;
    int sessions = session_count;
    for (int i = 0; i < sessions; i++) sna_set_lu_address(i, uint16_t(i + 2));
    for (int i = 0; i < sessions; i++) {
        // The machine check names the session that could not be attached: session 3 gives 0x0F03.
        if (lu_attach_sessions(&luib_table[i])) machine_check(uint16_t(0x0F00 + i));
        env_oia_update(27, i);
        env_oia_update(34, i);
    }
    lan_config = config_from_frame();
    int r = lan_ipx_start(&lan_config, sessions, lutbl, opt.listen_count);
    if (r) show_message("%s27 E Initialization error, error=%x ", module_name, r);
    return r;
}

void t_client_poll() { client_poll(); }
void t_dlput(MU* mu) { lan_dlput(mu); }
void t_request_terminate(int) { request_terminate(); }
// The engine's end: a connection still up is ended as a user's disconnect would end it (type 7,
// then the gateway's 20), within a bounded wait; then the connection and the sockets close.
void t_close() {
    if (lan_lscb.connected && ipx.task_id) {
        // The request is only a flag. lancli_connected picks it up in a later poll and starts the
        // disconnect.
        lan.disconnect_request = 1;
        for (int round = 0; round < 20000; round++) {
            client_poll();
            // The loop ends once the connected flag is clear and the client has left the four
            // disconnect states. Testing the flag alone could close the sockets in the middle of
            // the exchange.
            if (!lan_lscb.connected && lan_lscb.state != lancli_snd_disc && lan_lscb.state != lancli_rcv_disc_rsp &&
                lan_lscb.state != lancli_snd_disc_rsp && lan_lscb.state != lancli_send_dis)
                break;
            // Each round also serves the library and one window message, so that completions can
            // reach the client between polls.
            host_dispatch_one();
        }
    }
    lan_ipx_stop();
}

int t_reset_request() {
    lan_state_fn s = lan_lscb.state;
    // While a call or its handshake is under way the answer is 1 and nothing is changed. Otherwise
    // termination is requested and the answer is 0.
    bool connecting = s == lancli_call_wait || s == lancli_rcv_conn_msg1 || s == lancli_snd_conn_msg1 ||
                      s == lancli_rcv_conn_msg2 || s == lancli_snd_conn_msg2;
    if (connecting) return 1;
    terminate_request = 1;
    return 0;
}

int t_activate() { return 1; }
const char* t_gateway_name() { return lan.display_name; }

int t_window_message(uint16_t msg, uint16_t wp, intptr_t lp) {
    if (msg == LAN_START_CONN) {
        // The start message acts once in the life of the process; repeats are answered as handled.
        static bool done = false;
        if (done) return 1;
        done = true;
        lan.logon_rejected = 1;
        client_retry_logon();
        seconds_counter++;
        // Zero means "clock not started" to lancli_no_connection, so a counter that wraps is moved
        // on to 1.
        if (seconds_counter == 0) seconds_counter = 1;
        lan.gw_index++;
        return 1;
    }
    // A completion also marks a scheduler pass as pending, and the message then goes on to the IPX
    // layer.
    if (msg == ECB_CMPT) sched_pending = 1;
    return ipx_window_message(msg, wp, int32_t(lp));
}

}  // namespace

LANCFG lan_config;
void (*lan_status_symbol_hook)(uint8_t ascii);

// Filled field by field: entries the frame adds later stay null for this build.
static FRAME_TRANSPORT make_lan_transport() {
    FRAME_TRANSPORT t{};
    t.name = "NETWARE";
    t.display_name = "IPX/SPX";
    t.dlcinitc = t_dlcinitc;
    t.client_poll = t_client_poll;
    t.dlput = t_dlput;
    t.request_terminate = t_request_terminate;
    t.close = t_close;
    t.reset_request = t_reset_request;
    t.activate = t_activate;
    t.gateway_name = t_gateway_name;
    t.window_message = t_window_message;
    return t;
}
FRAME_TRANSPORT lan_transport = make_lan_transport();

int userid_prompt(LSCB*) {
    extern HINSTANCE engine_instance;
    // The dialog is modal, so this call returns after the user has chosen. A nonzero result tells
    // the client that there is no user id to log on with.
    int cancelled = lan_userid_dialog(engine_instance, engine_hwnd);
    if (cancelled) status_box("User ID canceled, Press ONLINE TOGGLE to try again.");
    return cancelled;
}
