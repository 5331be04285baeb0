// Received pieces of any length, code and segment flags through the data path's reassembly
// preparation: whatever the gateway sends, nothing is written outside the MU.
#include <cstring>

#include "engine/cdgate/eicon.h"
#include "nabios/nabios.h"

using namespace eicon;

static uint8_t rh[3];
static char luib_storage[16];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  eicon_host = EICON_HOST{};
  eicon_host.last_rh = [](int) { return rh; };
  lan_lscb block{};
  block.session = (LUIB*)luib_storage;
  size_t at = 0;
  // Each piece: a code byte (even: complete, odd: incomplete), a length byte, its bytes.
  while (at + 2 <= size) {
    uint8_t code = (data[at] & 1) ? NABIOS_RC_INCOMPLETE : 0;
    size_t len = data[at + 1];
    at += 2;
    if (len > size - at) len = size - at;
    MU* mu = new MU{};
    size_t room = MU_PIU_ROOM - 9;  // what a RECEIVE is given
    size_t n = len < room ? len : room;
    memcpy(mu_piu(mu), data + at, n);
    mu->length = int16_t(n);
    fix_rcv_mu(&block, mu, code);
    if (mu->length < 0 || mu->length > MU_PIU_ROOM) __builtin_trap();
    delete mu;
    at += len;
  }
  return 0;
}
