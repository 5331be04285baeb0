/*
 * Plays the host against a node and collects its answers. start resets the engine's global state,
 * wires devices, pool and recording link together and brings each session up; the host_ methods
 * then build PIUs from TH, RH and RU and queue them through host_raw. pump lets the node work on
 * them, and what it hands to the link stays in pius until take joins it into BIUs, which chains
 * reduces to request data. The node and the running pointer are global, so one harness works at a
 * time, from start to stop.
 */
#include "engine/term3270/tests/seam_harness.h"

#include <cstdio>
#include <cstring>

#include "engine/frame/work.h"

namespace seam {

namespace {

Harness* running;
uint8_t recovery_point;

// The bytes are copied before mu_free gives the MU back, and the MU is freed even when no harness
// runs, so the pool's in_use count stays balanced.
void record_piu(MU* mu) {
  if (running) running->pius.emplace_back(mu_piu(mu), mu_piu(mu) + mu->length);
  mu_free(mu);
}

[[noreturn]] void throw_machine_check(void*) { throw MachineCheck{machine_check_code}; }

}  // namespace

// Digits pair up across whatever stands between them, since other characters are skipped; an odd
// last digit is dropped, so 6B8 gives the one byte 6B.
Bytes hex(const char* text) {
  Bytes b;
  int high = -1;
  for (const char* p = text; *p; p++) {
    int v;
    if (*p >= '0' && *p <= '9') v = *p - '0';
    else if (*p >= 'A' && *p <= 'F') v = *p - 'A' + 10;
    else if (*p >= 'a' && *p <= 'f') v = *p - 'a' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      b.push_back(uint8_t(high * 16 + v));
      high = -1;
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

Bytes ebcdic(const std::string& text) {
  static const char* const rows[] = {"ABCDEFGHI", "JKLMNOPQR", "STUVWXYZ"};
  static const uint8_t bases[] = {0xC1, 0xD1, 0xE2};
  Bytes b;
  for (char c : text) {
    uint8_t e = 0x40;
    // strchr also finds the terminating zero, hence the test on c: without it a zero character
    // would come out as 0xE2 + 8 = 0xEA instead of a blank. K, in row 1 at offset 1, gives 0xD2.
    for (int r = 0; r < 3; r++)
      if (const char* p = std::strchr(rows[r], c); p && c) e = uint8_t(bases[r] + (p - rows[r]));
    if (c >= '0' && c <= '9') e = uint8_t(0xF0 + (c - '0'));
    b.push_back(e);
  }
  return b;
}

Bytes display_bind(int model, uint8_t ru_code) {
  static const uint8_t alternate[6][2] = {{24, 80}, {24, 80}, {24, 80}, {32, 80}, {43, 80}, {27, 132}};
  const uint8_t* alt = alternate[model >= 2 && model <= 5 ? model : 2];
  Bytes b = hex("31 010303 B1 90 30 80 0000");
  // The code is a mantissa and a power of two: 0x87 is 8 x 2^7 = 1024 bytes, 0x89 is 8 x 2^9 =
  // 4096.
  b.push_back(ru_code);
  b.push_back(ru_code);
  Bytes rest = hex("0000 02 00 00000000 18 50");
  b.insert(b.end(), rest.begin(), rest.end());
  b.push_back(alt[0]);
  b.push_back(alt[1]);
  Bytes tail = hex("7F 0000 05 C8D6E2E3F1");
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

void Harness::limits(uint16_t ru, uint16_t n, uint16_t piu, uint16_t segment) {
  max_ru_size = ru;
  max_num_pius = n;
  max_piu_size = piu;
  max_segment_size = segment;
}

void Harness::start(int sessions, int model, const Bytes& bind) {
  running = this;
  terminating = 0;
  machine_check_code = 0;
  recovery_top = &recovery_point;
  recovery_throw = throw_machine_check;
  std::memset(pool, 0, sizeof pool);
  mu_block_alloc = [](size_t) -> void* { return nullptr; };  // the pool never grows here
  mu_pool_start(pool, POOL);
  work_pool_init();
  curproc_init();
  gsfwaitrsp = 0;
  for (int i = 0; i < SNA_MAX_SESSIONS; i++) lu_address_table[i] = uint16_t(i + 2);
  sna_node_init(sessions);
  sna_frame_hooks_install();
  sf_frame_install();
  for (int i = 0; i < sessions; i++) {
    DEV& d = devs[i];
    std::memset(&d, 0, sizeof d);
    std::memset(&psbuf[i], 0, sizeof psbuf[i]);
    uint8_t* b = psbuf[i].bytes;
    d.ps = b + PSB_PS;
    d.attr = b + PSB_EA;
    d.status_text = b + PSB_OIA;
    d.status_attr = b + PSB_OIA_ATTR;
    d.geom = b + PSB_GEOM;
    d.group_ind = b + PSB_GROUPS;
    d.transparency = b + PSB_TBITS;
    d.session = uint16_t(i);
    d.kbd_unlocked = 1;
    d.luib = &luib_table[i];
    luib_table[i].dev = &d;
    sf_session_end(&d);
    term3270_attach(&d);
    set_session_model(&d, uint16_t(model));
  }
  link.dlput = record_piu;
  sna_transport = &link;
  for (int i = 0; i < sessions; i++) lu_attach_sessions(&luib_table[i]);
  // ACTPU once, then each LU activated by the SSCP, bound and started.
  host_raw(hex("2D00 0000 0001 6B8000 11 01 01 05 00 00 00 00 00"), 18);
  for (int i = 0; i < sessions; i++) {
    lu_activate(lu(i));
    Bytes p = {0x2D, 0, lu(i), 0x01, 0x00, 0x01, 0x6B, 0x80, 0x00};
    p.insert(p.end(), bind.begin(), bind.end());
    host_raw(p, int(p.size()));
    host_raw({0x2D, 0, lu(i), 0x01, 0x00, 0x02, 0x6B, 0x80, 0x00, 0xA0}, 10);
    // The BIND and the request after it used the expedited numbers 1 and 2, so the first UNBIND
    // carries 3, while the normal flow begins at 1.
    host_snf[i] = 0;
    host_exp_snf[i] = 2;
  }
  pump();
  pius.clear();
}

void Harness::stop() {
  for (int i = 0; i < SESSIONS; i++) sf_session_end(&devs[i]);
  sf_port_install(nullptr);
  sna_transport = nullptr;
  recovery_top = nullptr;
  running = nullptr;
  // The limits are global and start leaves them alone, so they are put back here for the next
  // test.
  limits(256, 1, 265, 256);
}

// The length told to the node is separate from the bytes given, because host_segmented copies more
// than it declares. Bytes not given read as zero.
void Harness::host_raw(const Bytes& p, int length) {
  MU* mu = mu_get();
  std::memset(mu_piu(mu), 0, MU_PIU_ROOM);
  std::memcpy(mu_piu(mu), p.data(), p.size() < size_t(MU_PIU_ROOM) ? p.size() : size_t(MU_PIU_ROOM));
  mu->length = int16_t(length);
  mu->inbound = 1;
  mu->link = nullptr;
  mu->chain = nullptr;
  mu->sense = 0;
  piu_in_put(mu);
}

void Harness::host_request(int s, const uint8_t rh[3], const Bytes& ru) {
  uint16_t snf = ++host_snf[s];
  Bytes p = {0x2C, 0, lu(s), 0x01, uint8_t(snf >> 8), uint8_t(snf), rh[0], rh[1], rh[2]};
  p.insert(p.end(), ru.begin(), ru.end());
  host_raw(p, int(p.size()));
}

void Harness::host_chain(int s, const Bytes& data, size_t ru_size, uint8_t rh1, uint8_t first_rh2,
                         uint8_t last_rh2) {
  // Empty data still sends one RU; the break below then ends the loop, as the position would stay
  // 0. With RUs of 256, 1922 bytes make seven full RUs and one of 130. ru_size must be above 0 or
  // the loop never advances.
  for (size_t at = 0; at < data.size() || at == 0;) {
    size_t n = data.size() - at < ru_size ? data.size() - at : ru_size;
    bool first = at == 0, last = at + n == data.size();
    uint8_t rh[3] = {uint8_t((first ? 0x02 : 0) | (last ? 0x01 : 0)), rh1,
                     uint8_t((first ? first_rh2 : 0) | (last ? last_rh2 : 0))};
    host_request(s, rh, Bytes(data.begin() + long(at), data.begin() + long(at + n)));
    at += n;
    if (data.empty()) break;
  }
}

void Harness::host_segmented(int s, const Bytes& data, size_t segment, const uint8_t rh[3]) {
  uint16_t snf = ++host_snf[s];
  for (size_t at = 0; at < data.size();) {
    size_t n = data.size() - at < segment ? data.size() - at : segment;
    bool first = at == 0, last = at + n == data.size();
    // 1000 bytes in segments of 100 give 28 for the first PIU, 20 for the next eight and 24 for
    // the last; a single segment gives 2C. All carry the one SNF taken above.
    uint8_t th0 = uint8_t(0x20 | (first ? 0x08 : 0) | (last ? 0x04 : 0));
    Bytes p = {th0, 0, lu(s), 0x01, uint8_t(snf >> 8), uint8_t(snf)};
    if (first) p.insert(p.end(), rh, rh + 3);
    else p.insert(p.end(), {0, 0, 0});  // where path control puts the chain's RH
    p.insert(p.end(), data.begin() + long(at), data.begin() + long(at + n));
    // A full middle segment of 100 takes 109 bytes in the buffer but has a length of 106, as the
    // three filler bytes are not counted.
    host_raw(p, int(p.size()) - (first ? 0 : 3));
    at += n;
  }
}

void Harness::host_response(int s, uint16_t snf, uint32_t sense, bool expedited) {
  Bytes p = {uint8_t(expedited ? 0x2D : 0x2C), 0, lu(s), 0x01, uint8_t(snf >> 8), uint8_t(snf), 0x83,
             uint8_t(sense ? 0x90 : 0x80), 0x00};
  if (sense) p.insert(p.end(), {uint8_t(sense >> 24), uint8_t(sense >> 16), uint8_t(sense >> 8), uint8_t(sense)});
  host_raw(p, int(p.size()));
}

void Harness::host_unbind(int s, uint8_t type) {
  uint16_t snf = ++host_exp_snf[s];
  host_raw({0x2D, 0, lu(s), 0x01, uint8_t(snf >> 8), uint8_t(snf), 0x6B, 0x80, 0x00, 0x32, type}, 11);
}

void Harness::pump() {
  for (int i = 0; i < 5000; i++) {
    // Cleared before the pass, so that work posted during it shows in the test below. The pass
    // limit keeps a node that never settles from hanging the test.
    sched_pending = 0;
    sna_poll_sessions();
    run_queue_run();
    if (!sched_pending && !inbound_pending()) break;
  }
}

std::vector<Sent> Harness::take(unsigned ru_limit) {
  // The limits as the terminal takes them (below its smallest PIU it takes its smallest).
  const T3LIMITS* l = reply_limits();
  std::vector<Sent> out;
  Sent* open = nullptr;
  for (const Bytes& p : pius) {
    EXPECT_GE(p.size(), 6u) << hexs(p);
    if (p.size() < 6) continue;
    bool first = p[0] & 0x08, last = p[0] & 0x04;
    if (first) {
      EXPECT_EQ(open, nullptr) << "a BIU began before the last one ended";
      EXPECT_GE(p.size(), 9u) << hexs(p);
      EXPECT_LE(p.size(), size_t(l->max_piu_size)) << "first PIU within the gateway's PIU size";
      out.push_back(Sent{p[0], p[2], p[3], uint16_t(p[4] << 8 | p[5]), {p[6], p[7], p[8]},
                         Bytes(p.begin() + 9, p.end()), 1});
      open = &out.back();
    } else {
      EXPECT_NE(open, nullptr) << "a continuation without its first segment: " << hexs(p);
      if (!open) continue;
      // The segment limit counts data without the six TH bytes, while the first PIU's limit counts
      // everything: 265 is 6 + 3 + 256.
      EXPECT_LE(p.size() - 6, size_t(l->max_segment_size)) << "continuation within the segment size";
      EXPECT_EQ(uint16_t(p[4] << 8 | p[5]), open->snf) << "every segment carries the BIU's SNF";
      open->ru.insert(open->ru.end(), p.begin() + 6, p.end());
      open->pius++;
    }
    if (last) {
      EXPECT_LE(open->pius, int(l->max_num_pius)) << "PIUs per RU";
      if (ru_limit) {
        EXPECT_LE(open->ru.size(), size_t(ru_limit)) << "RU within its limit";
      }
      open = nullptr;
    }
  }
  EXPECT_EQ(open, nullptr) << "the last BIU is complete";
  pius.clear();
  return out;
}

std::vector<Bytes> Harness::chains(const std::vector<Sent>& sent) {
  std::vector<Bytes> out;
  bool in_chain = false;
  for (const Sent& b : sent) {
    if (!b.request() || (b.rh[0] & 0x60) != 0) continue;  // FMD requests only
    // The second condition opens an entry even when a chain's first RU is absent, so out.back()
    // exists. Sessions are not told apart: pass the BIUs of one session.
    if (b.begins_chain() || !in_chain) out.emplace_back();
    out.back().insert(out.back().end(), b.ru.begin(), b.ru.end());
    in_chain = !b.ends_chain();
  }
  return out;
}

}  // namespace seam
