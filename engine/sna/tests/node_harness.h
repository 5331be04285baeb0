// A node with recording fakes above it and a recording transport below it: a test
// feeds PIUs as the host would send them and reads what the node sends back.
#pragma once
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/frame/frame.h"
#include "engine/sna/capture.h"
#include "engine/sna/sna.h"
#include "lu_fakes.h"

using Bytes = std::vector<uint8_t>;
inline int q_count_for_test(MU* head) {
  int n = 0;
  for (; head; head = head->link) n++;
  return n;
}

struct MachineCheck {
  uint16_t code;
};

Bytes hex(const char* text);  // "2C00 0200 0001 6B80 00 31" -> bytes (blanks ignored)
std::string hexs(const Bytes& b);

struct NodeHarness {
  static constexpr int POOL = 400;
  MU pool[POOL];
  DEV devs[SNA_MAX_SESSIONS];
  uint8_t geoms[SNA_MAX_SESSIONS][PSGEOM_BYTES];
  std::vector<Bytes> sent;  // PIUs handed to dlput
  PIU_CAPTURE cap{};
  SNA_TRANSPORT transport{};
  int sessions = 1;

  void start(int n, bool attach = true);
  void stop();
  // One PIU from the host: TH byte 0, DAF, OAF, SNF, then RH and RU bytes.
  void host(uint8_t th0, uint8_t daf, uint8_t oaf, uint16_t snf, const Bytes& rh_ru);
  // A raw PIU as the transport would place it (length as given).
  void host_raw(const Bytes& piu, int length);
  // Runs scheduler work until nothing is left.
  void pump();
  // Takes the PIUs sent so far.
  std::vector<Bytes> take();
  LUIB* luib(int i) { return &luib_table[i]; }
  // An RU from the LU side in a fresh MU (length = RU bytes).
  MU* lu_mu(const Bytes& ru_bytes);
  // Brings session i through ACTPU (once), lu_activate, BIND and SDT, taking the answers.
  void bring_up(int i, const Bytes& bind_ru);
  uint16_t host_snf = 0;
  // Gives back every MU the node still holds on its queues; returns the MUs in use after.
  int drain();
};

extern NodeHarness* harness;
Bytes default_bind();  // LU2, TS profile 3, pacing window 3, 24x80 with code 0x7E
