// Feeds a session the frames a gateway sends: the CALL answer, DATA and ABEND, in pieces the
// record boundaries of the input choose, with RECEIVEs of the program's sizes posted between
// them. The session's socket is one end of a socket pair; the input is written at the other.
// Input: records of [op][length: 2 bytes][bytes].
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "nabios/nabios.h"

namespace {

constexpr uint16_t kSegment = 0x3000;
constexpr int kBlocks = 8;
constexpr size_t kBlock = 64 + 512;
uint8_t g_memory[kBlocks * kBlock];

uint8_t* block(int i) { return g_memory + i * kBlock; }
uint32_t far_of(int i) { return nabios_far(kSegment, uint16_t(i * kBlock)); }
// Request block fields are little-endian.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

enum : uint8_t { OP_BYTES, OP_CLOSE, OP_RECEIVE, OP_HANGUP, OP_CANCEL, OP_COUNT };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nabios_reset();
  memset(g_memory, 0, sizeof g_memory);
  nabios_map(kSegment, g_memory, sizeof g_memory);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  int buf = 1 << 18;
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  fcntl(pair[1], F_SETFL, O_NONBLOCK);
  fcntl(pair[0], F_SETFL, O_NONBLOCK);
  uint8_t* call = block(0);
  call[0] = NABIOS_CALL | NABIOS_NOWAIT;
  call[NCB_CMD_CPLT] = NABIOS_RC_PENDING;
  uint8_t lsn = nabios_session_for_test(pair[0], far_of(0), far_of(0) + 64);
  if (!lsn) {
    close(pair[0]);
    close(pair[1]);
    return 0;
  }
  int gateway = pair[1];
  size_t at = 0;
  int next = 1, records = 0;
  while (at + 3 <= size && records++ < 128) {
    uint8_t op = data[at] % OP_COUNT;
    size_t len = size_t(data[at + 1] << 8 | data[at + 2]);
    at += 3;
    len = len < size - at ? len : size - at;
    const uint8_t* p = data + at;
    at += len;
    uint8_t arg = len ? p[0] : 0;
    switch (op) {
      case OP_BYTES:
        if (gateway >= 0 && len) (void)send(gateway, p, len, MSG_NOSIGNAL);  // what fits
        nabios_service();
        break;
      case OP_CLOSE:
        if (gateway >= 0) close(gateway);
        gateway = -1;
        nabios_service();
        break;
      case OP_RECEIVE: {
        int i = next;
        next = next == kBlocks - 1 ? 1 : next + 1;
        uint8_t* ncb = block(i);
        if (ncb[0] && ncb[NCB_CMD_CPLT] == NABIOS_RC_PENDING) break;  // still posted
        memset(ncb, 0, 64);
        ncb[NCB_COMMAND] = NABIOS_RECEIVE | NABIOS_NOWAIT;
        ncb[NCB_LSN] = lsn;
        put32(ncb + NCB_BUFFER, far_of(i) + 64);
        uint16_t room = uint16_t(arg * 2);
        ncb[NCB_LENGTH] = uint8_t(room);
        ncb[NCB_LENGTH + 1] = uint8_t(room >> 8);
        nabios_request(far_of(i));
        break;
      }
      case OP_HANGUP: {
        uint8_t* h = block(0);
        memset(h, 0, 64);
        h[NCB_COMMAND] = NABIOS_HANGUP;
        h[NCB_LSN] = lsn;
        nabios_request(far_of(0));
        break;
      }
      case OP_CANCEL: {
        uint8_t* c = block(0);
        memset(c, 0, 64);
        c[NCB_COMMAND] = NABIOS_CANCEL;
        c[NCB_LSN] = lsn;
        put32(c + NCB_BUFFER, far_of(1 + arg % (kBlocks - 1)));
        nabios_request(far_of(0));
        break;
      }
    }
  }
  nabios_reset();  // closes the session's end
  if (gateway >= 0) close(gateway);
  return 0;
}
