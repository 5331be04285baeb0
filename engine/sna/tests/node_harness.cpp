/*
 * Runs the node with fakes in place of the terminal side and the link, so a test can play the
 * host. start() resets the global state and connects the parts, host() and host_raw() feed in
 * PIUs, and pump() lets the node work on them. What it sends arrives in harness_dlput, which
 * copies it to sent for take() to hand out. The connections are globals, so one harness runs at a
 * time and stop() has to undo them.
 */
#include "node_harness.h"

#include <cstdio>

NodeHarness* harness;

// Last owner of an outbound MU: copies length bytes from the TH on, then frees it, or the in_use
// counts would not return to zero.
static void harness_dlput(MU* mu) {
  if (harness) {
    harness->sent.emplace_back(mu_piu(mu), mu_piu(mu) + mu->length);
    capture_mu(&harness->cap, mu);
  }
  mu_free(mu);
}

static uint8_t recovery_dummy;
// Turns a machine check into a C++ exception, so a test can catch it and compare the code.
static void throw_mc(void*) { throw MachineCheck{machine_check_code}; }

// Pairs digits across blanks and skips other characters; a single digit left at the end is
// dropped.
Bytes hex(const char* text) {
  Bytes b;
  int nib = -1;
  for (const char* p = text; *p; p++) {
    int v;
    if (*p >= '0' && *p <= '9') v = *p - '0';
    else if (*p >= 'A' && *p <= 'F') v = *p - 'A' + 10;
    else if (*p >= 'a' && *p <= 'f') v = *p - 'a' + 10;
    else continue;
    if (nib < 0) nib = v;
    else {
      b.push_back((uint8_t)(nib * 16 + v));
      nib = -1;
    }
  }
  return b;
}

std::string hexs(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t c : b) {
    std::snprintf(t, sizeof t, "%02X", c);
    s += t;
  }
  return s;
}

Bytes default_bind() {
  // 31 01 03 03 B1 90 30 80 / 00 03 85 85 00 03 / 02 00 00 00 00 00 / 18 50 18 50 7E 00 00 / 05 name
  return hex("31 010303 B1 90 30 80 0003 85 85 0003 02 00 00000000 18 50 18 50 7E 0000 05 C8D6E2E3F1");
}

void NodeHarness::start(int n, bool attach) {
  harness = this;
  sessions = n;
  lu_fake_reset();
  terminating = 0;
  machine_check_code = 0;
  recovery_top = &recovery_dummy;
  recovery_throw = throw_mc;
  std::memset(pool, 0, sizeof pool);
  mu_block_alloc = [](size_t) -> void* { return nullptr; };  // the pool never grows in tests
  mu_pool_start(pool, POOL);
  work_pool_init();
  curproc_init();
  gsfwaitrsp = 0;
  std::memset(&opt.keep_sense, 0, sizeof opt.keep_sense);
  opt.ipr_normal_flow = 0;
  for (int i = 0; i < SNA_MAX_SESSIONS; i++) {
    lu_address_table[i] = (uint16_t)(i + 2);
    std::memset(&devs[i], 0, sizeof devs[i]);
    std::memset(geoms[i], 0, sizeof geoms[i]);
    devs[i].session = (uint16_t)i;
    devs[i].model = 2;
    devs[i].kbd_unlocked = 1;
    devs[i].geom = geoms[i];
    devs[i].luib = &luib_table[i];
    luib_table[i].dev = &devs[i];
  }
  sna_node_init(n);
  for (int i = 0; i < n; i++) {
    luib_table[i].sscp_handler = lu_fake_receive;
    luib_table[i].lulu_handler = lu_fake_receive;
  }
  transport.dlput = harness_dlput;
  sna_transport = &transport;
  if (attach)
    for (int i = 0; i < n; i++) lu_attach_sessions(&luib_table[i]);
  lu_fake.calls.clear();
}

void NodeHarness::stop() {
  capture_close(&cap);
  lu_fake_reset();
  sna_transport = nullptr;
  harness = nullptr;
  recovery_top = nullptr;
}

void NodeHarness::host_raw(const Bytes& p, int length) {
  MU* mu = mu_get();
  std::memset(mu_piu(mu), 0, MU_PIU_ROOM);
  if (!p.empty()) std::memcpy(mu_piu(mu), p.data(), p.size() < (size_t)MU_PIU_ROOM ? p.size() : (size_t)MU_PIU_ROOM);
  // Stored as given, whatever the size of p, so a test can claim 300 bytes with six present; the
  // rest of the room is zero.
  mu->length = (int16_t)length;
  mu->inbound = 1;
  mu->link = nullptr;
  mu->chain = nullptr;
  mu->sense = 0;
  capture_mu(&cap, mu);
  piu_in_put(mu);
}

void NodeHarness::host(uint8_t th0, uint8_t daf, uint8_t oaf, uint16_t snf, const Bytes& rh_ru) {
  Bytes p = {th0, 0, daf, oaf, (uint8_t)(snf >> 8), (uint8_t)snf};
  bool continuation = !(th0 & TH_BBIU);
  if (continuation) p.insert(p.end(), {0, 0, 0});  // placeholder where an RH would stand
  p.insert(p.end(), rh_ru.begin(), rh_ru.end());
  // The placeholder is not counted. For 0x24 with C1C2C3 the buffer holds 6 + 3 + 3 = 12 bytes and
  // the length is 9.
  host_raw(p, (int)p.size() - (continuation ? 3 : 0));
}

void NodeHarness::pump() {
  for (int i = 0; i < 1000; i++) {
    // Cleared before the round, so work posted during it brings another one. The limit of 1000
    // ends a test whose work keeps posting itself.
    sched_pending = 0;
    sna_poll_sessions();
    run_queue_run();
    if (!sched_pending && !inbound_pending()) break;
  }
}

std::vector<Bytes> NodeHarness::take() {
  std::vector<Bytes> s;
  s.swap(sent);
  return s;
}

MU* NodeHarness::lu_mu(const Bytes& r) {
  MU* mu = mu_get();
  std::memset(mu_piu(mu), 0, MU_PIU_ROOM);
  mu->chain = nullptr;
  mu->sense = 0;
  mu->th0 = 0;
  if (!r.empty()) std::memcpy(ru(mu), r.data(), r.size());
  // Counts the RU only, while host_raw() counts from the TH on.
  mu->length = (int16_t)r.size();
  return mu;
}

void NodeHarness::bring_up(int i, const Bytes& bind_ru) {
  uint8_t lu = (uint8_t)lu_address_table[i];
  if (!scb_find(0, 0)) {
    host(0x2D, 0x00, 0x00, 1, hex("6B8000 11 01 01 05 00 00 00 00 00"));
  }
  lu_activate(lu);
  Bytes b = hex("6B8000");
  b.insert(b.end(), bind_ru.begin(), bind_ru.end());
  host(0x2D, lu, 0x01, 1, b);
  host(0x2D, lu, 0x01, 2, hex("6B8000 A0"));
  pump();
  take();
  lu_fake.calls.clear();
  host_snf = 0;
}

static void free_queue(MU** head) {
  while (MU* m = (MU*)queue_pop((void**)head)) {
    // The chained MUs go first, while m still leads to them.
    mu_chain_free(m);
    mu_free(m);
  }
}

int NodeHarness::drain() {
  pump();
  take();
  for (SCB* s = scb_active_list; s; s = s->link) {
    free_queue(&s->inbound_queue);
    if (s->tcb) free_queue(&s->tcb->held_queue);
  }
  for (int i = 0; i < sessions; i++) {
    free_queue(&luib_table[i].data_queue);
    free_queue(&luib_table[i].reply_queue);
    sf_response_drop(&luib_table[i]);
    if (MU* m = luib_table[i].held) {
      luib_table[i].held = nullptr;
      mu_chain_free(m);
      mu_free(m);
    }
  }
  for (MU* m : lu_fake.kept) {
    mu_chain_free(m);
    mu_free(m);
  }
  lu_fake.kept.clear();
  // After the frees above, a count other than zero means an MU that none of these lists leads to.
  return mu_pool.in_use;
}
