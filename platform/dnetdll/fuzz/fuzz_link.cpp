// Feeds an incoming link the bytes its caller sends: the CONNECT frame, then DATA and
// DISCONNECT frames, read record by record. The link is one end of a socket pair; the caller's
// end writes the input and closes, so that no read waits. Input: [flags][read size][stream].
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "dnetdll/dnetdll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] { return setenv("DNETDLL_WAIT_MS", "200", 1) == 0; }();
  (void)once;
  if (size < 2 || size > 65536) return 0;
  bool accept_mode = data[0] & 1, reject = data[0] & 2;
  int room = 1 + data[1] * 4;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  int buf = 1 << 18;
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  fcntl(pair[1], F_SETFL, O_NONBLOCK);
  const uint8_t* p = data + 2;
  size_t left = size - 2;
  while (left > 0) {
    ssize_t w = send(pair[1], p, left, MSG_NOSIGNAL);
    if (w <= 0) break;  // what does not fit is not sent
    p += w;
    left -= size_t(w);
  }
  shutdown(pair[1], SHUT_WR);

  int s = dnet_incoming_for_test(pair[0], accept_mode);
  if (s >= 0) {
    int16_t err = 0;
    if (accept_mode)
      SETSOCKOPT_DLL(s, DNET_SOL_DECNET, reject ? DNET_SO_CONREJECT : DNET_SO_CONACCEPT, nullptr, 0,
                     &err);
    static uint8_t record[1024];
    for (int i = 0; i < 4096; i++)
      if (SREAD_DLL(s, record, room, &err) <= 0) break;
    optdata_dn o{};
    int len = sizeof o;
    GETSOCKOPT_DLL(s, DNET_SOL_DECNET, DNET_SO_DISDATA, &o, &len, &err);
    SCLOSE_DLL(s, &err);
  }
  close(pair[1]);
  return 0;
}
