// The real SNA node with the real 3270 terminal and its structured-field layer above it, and a
// recording link below it: a test plays the host, PIU by PIU, and reads what the node sends,
// joined back into RUs and checked against the gateway limits in force.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame/frame.h"
#include "engine/sna/sna.h"
#include "engine/term3270/sf.h"
#include "engine/term3270/term3270.h"

namespace seam {

using Bytes = std::vector<uint8_t>;

Bytes hex(const char* text);  // "6B8000 31" -> bytes (blanks ignored)
std::string hexs(const Bytes& b);
Bytes ebcdic(const std::string& text);  // letters, digits and blank

// One BIU the node sent, joined from its PIUs.
struct Sent {
  uint8_t th0;  // TH byte 0 of its first PIU
  uint8_t daf, oaf;
  uint16_t snf;
  uint8_t rh[3];
  Bytes ru;
  int pius;
  bool request() const { return !(rh[0] & 0x80); }
  bool begins_chain() const { return rh[0] & 0x02; }
  bool ends_chain() const { return rh[0] & 0x01; }
};

// BIND of an LU type 2 display: 24 x 80 default size, the model's alternate size, RUs of
// `ru_code` (the BIND's size byte) in both directions, no pacing.
Bytes display_bind(int model, uint8_t ru_code = 0x87);

struct MachineCheck {
  uint16_t code;
};

struct Harness {
  static constexpr int POOL = 3000;
  static constexpr int SESSIONS = 2;
  MU pool[POOL];
  PSBUF psbuf[SESSIONS];
  DEV devs[SESSIONS];
  SNA_TRANSPORT link{};
  std::vector<Bytes> pius;    // PIUs the node handed to the link, not yet taken
  uint16_t host_snf[SESSIONS] = {};
  uint16_t host_exp_snf[SESSIONS] = {};

  // A fresh node with `sessions` display sessions of the given model, each bound by the host
  // and in data traffic.
  void start(int sessions, int model, const Bytes& bind);
  void stop();
  // Sets the gateway limits the transport reports.
  static void limits(uint16_t ru, uint16_t pius, uint16_t piu, uint16_t segment);

  uint8_t lu(int s) const { return uint8_t(s + 2); }
  // One whole-BIU request from the primary LU on the normal flow (its own SNF).
  void host_request(int s, const uint8_t rh[3], const Bytes& ru);
  // One chain: `data` cut into RUs of at most `ru_size`; the first RU's RH byte 2 and the
  // last's are given (bracket and direction bits), response bits in rh1 on every RU.
  void host_chain(int s, const Bytes& data, size_t ru_size, uint8_t rh1, uint8_t first_rh2, uint8_t last_rh2);
  // One RU of a chain (its RH given) as one BIU cut into PIU segments of at most `segment` bytes.
  void host_segmented(int s, const Bytes& ru, size_t segment, const uint8_t rh[3]);
  // A response from the host to the LU's chain whose last SNF is `snf` (positive, or with sense).
  void host_response(int s, uint16_t snf, uint32_t sense = 0, bool expedited = false);
  void host_unbind(int s, uint8_t type = 1);
  void host_raw(const Bytes& piu, int length);

  // Runs the scheduler's session poll and run queue until nothing is left.
  void pump();
  // The BIUs sent since the last take, each checked against the limits: PIUs per BIU, bytes
  // in the first PIU and in each continuation, the RU size.
  std::vector<Sent> take(unsigned ru_limit = 0);
  // The data of the LU's request chains in `sent`, chain by chain.
  static std::vector<Bytes> chains(const std::vector<Sent>& sent);

  // Screen of session s: buffer codes of the current size.
  const uint8_t* ps(int s) const { return devs[s].ps; }
  unsigned size(int s) const { return devs[s].size[DEV_CUR]; }
  int in_use() const { return mu_pool.in_use; }
};

}  // namespace seam
