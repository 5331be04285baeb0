// The LAN client as the engine frame's transport over IPX/SPX: the FRAME_TRANSPORT record, the
// request layer's calls into the desktop and the window messages. The client's calls into the
// node and the terminal are lan_env.cpp's.
#include <cstdio>
#include <cstring>

#include "engine/frame/engine.h"
#include "engine/spxgate/ipxspx.h"
#include "engine/lanclient/lan_env.h"
#include "engine/spxgate/lan_transport.h"
#include "engine/sna/lu_calls.h"
#include "engine/sna/sna.h"
#include "nwipxspx/desktop_pump.h"
#include "win16/desktop.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

namespace {

int host_post(uint16_t msg, uint16_t wp, int32_t lp) { return PostMessage(engine_hwnd, msg, wp, lp) ? 1 : 0; }
// Used only while the engine waits for the library (the orderly end): the library's own service
// runs here too, since the message wait that would run it is not entered meanwhile.
int host_dispatch_one() {
    nwipx_service();
    desktop_interrupt_point();
    MSG m;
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
    c.max_sends = gwcfg.max_sends ? gwcfg.max_sends : 2;
    c.max_receives = gwcfg.max_receives ? gwcfg.max_receives : 2;
    for (int g = 0; g < LAN_GATEWAYS; g++) {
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
    ipx_host = &engine_host;
    if (!sna_transport) sna_transport = &lan_sna_transport;
    lan_start_from_options();
    lan.esr_deferral = opt.esr_deferral;
    int sessions = session_count;
    lan_attach_sessions(sessions);
    lan_config = config_from_frame();
    int r = lan_ipx_start(&lan_config, sessions, lutbl, opt.listen_count);
    if (!r) return 0;
    if (ipx.start_message == 24) {
        show_message("%s24 E IPX/SPX Interface is not loaded:%d", module_name, ipx.start_answer);
    } else {
        monitor_clear();
        if (ipx.start_message == 25)
            show_message("%s25 E IPX/SPX Socket error=%x ", module_name, ipx.start_answer);
        else
            show_message("%s27 E Initialization error, error=%x ", module_name, r);
    }
    return r;
}

void t_client_poll() { client_poll(); }
void t_dlput(MU* mu) { lan_dlput(mu); }
void t_request_terminate(int) { request_terminate(); }
// The engine's end: a connection still up is ended as a user's disconnect would end it (type 7,
// then the gateway's 20), within a bounded wait; then the connection and the sockets close.
void t_close() {
    if (lan_lscb.connected && ipx.task_id) {
        lan.disconnect_request = 1;
        for (int round = 0; round < 20000; round++) {
            client_poll();
            if (!lan_lscb.connected && lan_lscb.state != lancli_snd_disc && lan_lscb.state != lancli_rcv_disc_rsp &&
                lan_lscb.state != lancli_snd_disc_rsp && lan_lscb.state != lancli_send_dis)
                break;
            host_dispatch_one();
        }
    }
    lan_ipx_stop();
}

// DIPROC reset: while the client is on its way to a gateway only the alarm. A connected
// client ends its connection and calls the same gateway again; an offline one is put online
// to search from the first gateway, its retries counted afresh.
int t_reset_request() {
    if (!lan_lscb.connected && !lan.offline) return 1;
    if (!lan.offline) {
        terminate_request = 1;
        lan.reconnect_same_gw = 1;
        post_sched_again();
    }
    lan.retry_count = lan.retry_wait_start = lan.retry_waiting = 0;
    lan.offline = 0;
    if (!lan_lscb.connected) lan.gw_index = -1;
    return 0;
}

int t_activate() { return 1; }
const char* t_gateway_name() { return lan.display_name; }

int t_window_message(uint16_t msg, uint16_t wp, intptr_t lp) {
    if (msg == LAN_START_CONN) {
        static bool done = false;
        if (done) return 1;
        done = true;
        lan.logon_rejected = 1;
        client_retry_logon();
        seconds_counter++;
        if (seconds_counter == 0) seconds_counter = 1;
        lan.gw_index++;
        return 1;
    }
    if (msg == ECB_CMPT) sched_pending = 1;
    return ipx_window_message(msg, wp, int32_t(lp));
}

}  // namespace

LANCFG lan_config;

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

}  // namespace ENGINE_NS
