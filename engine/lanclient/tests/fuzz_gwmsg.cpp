// Arbitrary gateway messages into the LAN client, from the first connect message on, over a
// request layer made here (as the NetBIOS build would make its own). The client must never
// crash, and every MU it took must be back in the pool once the connection is closed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "engine/lanclient/lanclient.h"

namespace {

const uint8_t* g_data;
size_t g_size, g_at;
std::deque<MU*> g_sent;  // completed sends, in order
int g_call_done;

bool next_byte(uint8_t* b) {
    if (g_at >= g_size) return false;
    *b = g_data[g_at++];
    return true;
}

int f_make_rcv(LSCB* l) {
    l->receives_outstanding++;
    return 0;
}
int f_make_xmt(LSCB* l, MU* mu) {
    l->sends_outstanding++;
    g_sent.push_back(mu);
    return 0;
}
int f_take_send(LSCB* l, MU** mu, uint8_t* cc) {
    if (g_sent.empty()) return 0;
    *mu = g_sent.front();
    g_sent.pop_front();
    *cc = 0;
    l->sends_outstanding--;
    return 1;
}
// Each message: a length byte, then that many bytes; a length of 0xFF ends the connection.
int f_take_rcv(LSCB* l, MU** mu, uint8_t* cc) {
    uint8_t len;
    if (!l->receives_outstanding || !next_byte(&len)) return 0;
    l->receives_outstanding--;
    MU* m = mu_get();
    *mu = m;
    if (len == 0xFF) {
        *cc = CC_ENDED;
        m->length = 0;
        return 1;
    }
    *cc = 0;
    size_t n = len < g_size - g_at ? len : g_size - g_at;
    memcpy(m->area, g_data + g_at, n);
    g_at += n;
    m->length = int16_t(n);
    return 1;
}
int f_call(LSCB* l, const uint8_t*) {
    l->sends_outstanding++;
    g_call_done = 1;
    return 0;
}
int f_take_call(LSCB* l, uint8_t* cc, uint16_t* id) {
    if (!g_call_done) return 0;
    g_call_done = 0;
    l->sends_outstanding--;
    *cc = 0;
    *id = 1;
    return 1;
}
void f_hangup(LSCB*) {}
void f_terminate(LSCB*) {}
void f_cancel_all(LSCB* l) {
    while (!g_sent.empty()) {
        mu_free(g_sent.front());
        g_sent.pop_front();
    }
    l->receives_outstanding = 0;
}

const LAN_REQUESTS kRequests = {
    f_make_rcv, f_make_xmt, f_take_send, f_take_rcv, f_call, f_take_call, f_hangup, f_terminate,
    f_cancel_all, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

void e_piu(MU* mu) { mu_free(mu); }
int e_lu(uint16_t) { return 0; }
void e_none() {}
void e_lu_addr(int, uint16_t) {}
void e_status(uint16_t) {}
void e_oia(int, int) {}
void e_sym(uint8_t) {}
void e_clear(int, int) {}
void e_alarm(int) {}
void e_count(int, int, int) {}
void e_limits(uint16_t, uint16_t, uint16_t, uint16_t, uint8_t, int) {}
int e_box(const char*) { return 1; }
void e_msg(const char*) {}
int e_prompt(LSCB*) {
    lan.logon_attempts++;
    return 0;
}
void e_mc(uint16_t) { abort(); }
void e_ptype(int, uint8_t) {}

const LAN_ENV kEnv = {
    e_piu, e_lu, e_lu, e_none, e_lu_addr, e_alarm, e_status, e_oia, e_oia, e_sym, e_sym, e_clear, e_alarm,
    e_count, e_limits, e_box, e_msg, e_prompt, nullptr, nullptr, nullptr, nullptr, e_mc, e_ptype,
};

uint16_t g_seconds;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool pool = false;
    if (!pool) {
        MUSECALLOC();
        pool = true;
    }
    g_data = data;
    g_size = size;
    g_at = 0;
    g_sent.clear();
    g_call_done = 0;
    lan_requests = &kRequests;
    lan_env = &kEnv;
    lan = LAN_STATE();
    lan.sessions = 5;
    lan.keep_alive_enabled = 1;
    for (int i = 0; i < LAN_SESSIONS; i++) lan.lu_table[i] = uint16_t(i + 2);
    lan.stored_address[10] = 0x81;
    lan.reconnect_same_gw = 1;
    g_seconds = 1;
    lan_seconds = &g_seconds;
    LANCFG cfg{};
    cfg.max_sends = 3;
    cfg.max_receives = 3;
    cfg.logon_mode = 1;
    lscb_init(&cfg, &lan_lscb);
    uint16_t base = mu_pool.in_use;
    for (int pass = 0; pass < 400 && g_at < g_size; pass++) {
        if (pass % 7 == 6) g_seconds++;  // keep-alives and timers move
        if (!lan.reconnect_same_gw && lan_lscb.state == lancli_no_connection) lan.reconnect_same_gw = 1;
        client_poll();
    }
    lan.exiting = 1;
    client_closeconn(&lan_lscb, 0);
    if (mu_pool.in_use != base) abort();  // an MU kept or freed twice
    return 0;
}
