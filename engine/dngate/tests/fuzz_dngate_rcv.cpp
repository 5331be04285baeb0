// A gateway message of any length and content through the receive path (the checks the client
// makes on a received message, then its cutting into PIUs for path control): each PIU fits its
// MU, carries the segment flags of its place, and the pieces joined give back the RU. The MU pool
// is a fixed block set up afresh for each input and never grows.
#include <algorithm>
#include <vector>

#include "engine/dngate/dngate.h"
#include "engine/frame/mu.h"

using namespace dngate;

namespace {

MU pool_block[4];
std::vector<uint8_t> joined;
int pieces;
bool last_seen;
uint8_t expected_oaf;

void check_piu(MU* mu) {
  const uint8_t* p = mu_piu(mu);
  bool first = pieces == 0;
  // A continuation's length leaves out the 3 bytes behind its TH where path control puts the
  // chain's RH; its RU bytes sit at the RU position all the same.
  int counted = first ? 9 : 6;
  int placed = mu->length + (first ? 0 : 3);
  if (mu->length < counted || placed > MU_PIU_ROOM || mu->length - counted > 256) __builtin_trap();
  if (last_seen) __builtin_trap();                          // nothing after the last segment
  if (((p[0] & 0x08) != 0) != first) __builtin_trap();      // first-segment flag
  if (p[2] != expected_oaf) __builtin_trap();
  last_seen = (p[0] & 0x04) != 0;
  joined.insert(joined.end(), p + 9, p + placed);
  pieces++;
  mu_free(mu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The first three bytes: the session index, the receive's byte-1 flag, a sequence byte.
  uint16_t index = uint16_t(data[0] % MAX_SESSIONS);
  uint8_t byte1 = data[1];
  uint16_t sequence = uint16_t(data[2] * 257);
  data += 3;
  size -= 3;
  if (size > 0xFFFF) size = 0xFFFF;
  std::vector<uint8_t> message(data, data + size);  // the message buffer the gateway hands over
  if (message.size() < 7) return 0;                 // the client refuses these before cutting

  mu_block_alloc = [](size_t) -> void* { return nullptr; };
  mu_pool_start(pool_block, 4);
  dngate_host = DNGATE_HOST{};
  dngate_host.piu_in_put = check_piu;
  joined.clear();
  pieces = 0;
  last_seen = false;
  expected_oaf = uint8_t(index + 2);
  lan_lscb block{};
  block.index = index;
  block.state = LSCB_CONNECTED;

  deliver_message(&block, message.data(), uint16_t(message.size()), byte1, sequence);

  if (!last_seen || pieces == 0) __builtin_trap();
  if (!std::equal(joined.begin(), joined.end(), message.begin() + 7, message.end())) __builtin_trap();
  if (mu_pool.in_use != 0) __builtin_trap();
  dngate_host = DNGATE_HOST{};
  return 0;
}
