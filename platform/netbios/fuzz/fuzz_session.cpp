// Feeds a session the bytes a peer sends on its connection: the answer to the CALL, then DATA
// and HANG UP frames, with RECEIVEs of the program's own sizes posted between them and the
// clock moving. Input: records of [op][length: 2 bytes][bytes].
#include <cstdint>
#include <cstring>

#include "netbios/netbios.h"

namespace {

constexpr uint16_t kSegment = 0x2000;
constexpr int kBlocks = 8;
uint8_t g_memory[kBlocks * (64 + 512)];
uint64_t g_now = 0;
uint64_t clock_now() { return g_now; }

// Request block fields are little-endian.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

uint8_t* block(int i) { return g_memory + i * (64 + 512); }
uint32_t far_of(int i) { return netbios_far(kSegment, uint16_t(i * (64 + 512))); }

enum : uint8_t {
  OP_BYTES = 0,    // the record's bytes arrive on the connection
  OP_EOF = 1,      // they arrive and the connection closes
  OP_RECEIVE = 2,  // a no-wait RECEIVE, its length the record's first byte times two
  OP_TICK = 3,     // the clock moves on by the record's first byte in half seconds
  OP_HANGUP = 4,   // the program hangs up
  OP_CANCEL = 5,   // the program cancels a RECEIVE
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  netbios_reset();
  g_now = 1000;
  netbios_set_clock(clock_now);
  memset(g_memory, 0, sizeof g_memory);
  netbios_map(kSegment, g_memory, sizeof g_memory);
  uint8_t* call = block(0);
  call[NB_COMMAND] = NB_CALL | NB_NOWAIT;
  call[NB_CMD_CPLT] = NB_RC_PENDING;
  uint8_t rto = size ? data[0] % 4 : 0;
  uint8_t lsn = netbios_session_for_test(far_of(0), 0, rto, 0);
  if (!lsn) return 0;
  size_t at = size ? 1 : 0;
  int next = 1, records = 0;
  while (at + 3 <= size && records++ < 128) {
    uint8_t op = data[at] % 6;
    size_t len = size_t(data[at + 1] << 8 | data[at + 2]);
    at += 3;
    len = len < size - at ? len : size - at;
    const uint8_t* p = data + at;
    at += len;
    uint8_t arg = len ? p[0] : 0;
    switch (op) {
      case OP_BYTES:
      case OP_EOF:
        if (!netbios_receive_for_test(lsn, p, len, op == OP_EOF)) lsn = 0;
        break;
      case OP_RECEIVE: {
        int i = next;
        next = next == kBlocks - 1 ? 1 : next + 1;
        uint8_t* ncb = block(i);
        if (ncb[NB_CMD_CPLT] == NB_RC_PENDING && ncb[NB_COMMAND]) break;  // still posted
        memset(ncb, 0, 64);
        ncb[NB_COMMAND] = NB_RECEIVE | NB_NOWAIT;
        ncb[NB_LSN] = lsn;
        uint32_t buf = far_of(i) + 64;
        put32(ncb + NB_BUFFER, buf);
        uint16_t room = uint16_t(arg * 2);
        ncb[NB_LENGTH] = uint8_t(room);
        ncb[NB_LENGTH + 1] = uint8_t(room >> 8);
        NetBIOSCall(far_of(i));
        break;
      }
      case OP_TICK:
        g_now += uint64_t(arg) * 500;
        netbios_service();
        break;
      case OP_HANGUP: {
        uint8_t* h = block(0);
        memset(h, 0, 64);
        h[NB_COMMAND] = NB_HANGUP;
        h[NB_LSN] = lsn;
        NetBIOSCall(far_of(0));
        break;
      }
      case OP_CANCEL: {
        uint8_t* c = block(0);
        memset(c, 0, 64);
        c[NB_COMMAND] = NB_CANCEL;
        uint32_t target = far_of(1 + arg % (kBlocks - 1));
        put32(c + NB_BUFFER, target);
        NetBIOSCall(far_of(0));
        break;
      }
    }
  }
  netbios_reset();
  return 0;
}
