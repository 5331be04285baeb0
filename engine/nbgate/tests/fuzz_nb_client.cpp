// Arbitrary gateway messages and NetBIOS answers into the LAN client as the NetBIOS build runs
// it (received lengths, sequence words, busy answers retried later, receive time-outs, closed
// sessions), over a request layer made here. The client must never crash, and every MU it took
// must be back in the pool once the connection is closed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "engine/nbgate/nbgate.h"

namespace {

const uint8_t* g_data;
size_t g_size, g_at;
std::deque<MU*> g_sent;  // completed sends, in order
int g_call_done;
int g_busy;  // the next requests answer busy

bool next_byte(uint8_t* b) {
  if (g_at >= g_size) return false;
  *b = g_data[g_at++];
  return true;
}

int f_make_rcv(LSCB* l) {
  if (g_busy > 0) {
    g_busy--;
    return NB_RC_BUSY;
  }
  l->receives_outstanding++;
  return 0;
}
int f_make_xmt(LSCB* l, MU* mu) {
  if (g_busy > 0) {
    g_busy--;
    return NB_RC_TOO_MANY;
  }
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
// Each completion: a control byte. Below 0xF0: that many bytes of a message follow. 0xF0 to
// 0xFD: the receive completes with a NetBIOS code (0x05 time-out, 0x0A closed, ...) picked by
// the low bits; 0xFE: the next three requests answer busy; 0xFF: no completion this time.
int f_take_rcv(LSCB* l, MU** mu, uint8_t* cc) {
  static const uint8_t codes[] = {NB_RC_TIMEOUT, NB_RC_CLOSED, NB_RC_BAD_LSN, NB_RC_ABEND, NB_RC_INCOMPLETE,
                                  NB_RC_CANCELLED, NB_RC_TIMEOUT, NB_RC_TIMEOUT, NB_RC_CLOSED, NB_RC_ABEND,
                                  NB_RC_TIMEOUT, NB_RC_CLOSED, NB_RC_TIMEOUT, NB_RC_TIMEOUT};
  uint8_t control;
  if (!l->receives_outstanding || !next_byte(&control)) return 0;
  if (control == 0xFF) return 0;
  if (control == 0xFE) {
    g_busy = 3;
    return 0;
  }
  l->receives_outstanding--;
  MU* m = mu_get();
  *mu = m;
  m->length = 0;
  if (control >= 0xF0) {
    *cc = codes[control - 0xF0];
    return 1;
  }
  *cc = 0;
  size_t n = control < g_size - g_at ? control : g_size - g_at;
  if (n > MU_AREA) n = MU_AREA;
  memcpy(m->area, g_data + g_at, n);
  g_at += n;
  m->length = int16_t(n);
  return 1;
}
int f_call(LSCB* l, const uint8_t*) {
  if (g_busy > 0) {
    g_busy--;
    return NB_RC_BUSY;
  }
  l->sends_outstanding++;
  g_call_done = 1;
  return 0;
}
int f_take_call(LSCB* l, uint8_t* cc, uint16_t* id) {
  if (!g_call_done) return 0;
  g_call_done = 0;
  l->sends_outstanding--;
  uint8_t b = 0;
  next_byte(&b);
  *cc = b < 0xE0 ? 0 : b == 0xE0 ? NB_RC_NO_ANSWER : NB_RC_OPEN_REJECTED;
  *id = b == 0xDF ? 0 : 1;
  return 1;
}
void f_hangup(LSCB*) {}
void f_cancel_all(LSCB* l) {
  while (!g_sent.empty()) {
    mu_free(g_sent.front());
    g_sent.pop_front();
  }
  g_call_done = 0;
  l->receives_outstanding = 0;
}

LAN_REQUESTS make_requests() {
  LAN_REQUESTS r{};
  r.make_rcv = f_make_rcv;
  r.make_xmt = f_make_xmt;
  r.take_send = f_take_send;
  r.take_rcv = f_take_rcv;
  r.call = f_call;
  r.take_call = f_take_call;
  r.hangup_call = f_hangup;
  r.cancel_all = f_cancel_all;
  return r;
}
const LAN_REQUESTS kRequests = make_requests();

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
  g_busy = 0;
  lan_requests = &kRequests;
  lan_variant = &nbgate::nb_variant;
  lan_env = &kEnv;
  lan = LAN_STATE();
  lan.sessions = 5;
  lan.keep_alive_enabled = 1;
  lan.gw_index = -1;
  for (int i = 0; i < LAN_SESSIONS; i++) lan.lu_table[i] = uint16_t(i + 2);
  g_seconds = 1;
  lan_seconds = &g_seconds;
  LANCFG cfg{};
  cfg.max_sends = 3;
  cfg.max_receives = 3;
  cfg.logon_mode = 1;
  for (auto& n : cfg.gw_names) memcpy(n, "GW      ", 9);
  cfg.gw_count_minus1 = 1;
  lscb_init(&cfg, &lan_lscb);
  uint16_t base = mu_pool.in_use;
  for (int pass = 0; pass < 400 && g_at < g_size; pass++) {
    if (pass % 7 == 6) g_seconds++;  // keep-alives and timers move
    if (pass % 5 == 4 && lan_lscb.connected) {
      MU* mu = mu_get();  // client data now and then, so that busy sends meet a queue
      mu->length = 10;
      memset(mu_piu(mu), 0, 10);
      lan_dlput(mu);
    }
    client_poll();
  }
  lan.exiting = 1;
  client_closeconn(&lan_lscb, 0);
  lan_variant = nullptr;
  if (mu_pool.in_use != base) abort();  // an MU kept or freed twice
  return 0;
}
