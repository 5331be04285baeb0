// A gateway for the card's sessions, written from the loopback framing alone: it listens on
// 127.0.0.1, prints its port on the first line of stdout, and serves every connection:
//   CALL        answered with the LU asked for plus 0x10 (rc 0), or refused 0x16 reason 2
//               when the LU is below the --busy-below value; then a control message (0x80)
//               carrying ACTLU to the assigned LU
//   DATA        echoed back, except: first byte 0xEE -> ABEND (num 5, byte 0x83);
//               first byte 0xDD -> a whole BIU of the length in bytes 1-2 (TH, RH, then
//               RU bytes counting up from 0); first byte 0xCC -> the connection is closed
//   --silent    CALLs are never answered
//   --host      after ACTLU it plays the host: BIND, SDT and a 3270 Write of "HELLO" in a
//               field, each a whole BIU to the assigned LU
//   --logon     as --host, but the Write is a logon screen: a user id field, then a non-display
//               password field (row 1); the Enter's reply is answered with an Erase/Write of
//               "READY" in place of an echo, and no other data is echoed
//   HANG UP     the connection is closed
// It ends when stdin closes or after ten seconds with nothing to do.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

struct Conn {
  int fd;
  std::vector<unsigned char> in;
};

static int busy_below = 0;
static bool silent = false;
static bool host = false;
static bool logon = false;
static unsigned char assigned_lu = 0;

static void put_frame(int fd, unsigned char type, const std::vector<unsigned char>& body) {
  std::vector<unsigned char> f{type, (unsigned char)(body.size() >> 8), (unsigned char)body.size()};
  f.insert(f.end(), body.begin(), body.end());
  size_t done = 0;
  while (done < f.size()) {
    ssize_t w = send(fd, f.data() + done, f.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return;
    done += (size_t)w;
  }
}

// Returns false when the connection is to be closed.
static bool on_frame(Conn& c, unsigned char type, const unsigned char* p, size_t n) {
  if (type == 0x01) {                         // CALL: names 48 bytes, then the lu_request
    if (n < 48 + 20) return false;
    if (silent) return true;
    unsigned char lu = p[48 + 18];
    if (lu < busy_below) {
      put_frame(c.fd, 0x81, {0x16, 0x02, 0x00});
      return false;
    }
    unsigned char assigned = (unsigned char)(lu + 0x10);
    assigned_lu = assigned;
    put_frame(c.fd, 0x81, {0x00, 0x00, assigned});
    // ACTLU as a control message: TH (FID2, whole BIU, DAF = the LU), RH, RU 0D.
    put_frame(c.fd, 0x02, {0x80, 0x2C, 0x00, assigned, 0x00, 0x00, 0x01, 0x6B, 0x80, 0x00, 0x0D, 0x01, 0x01});
    if (host) {
      // BIND: LU type 2, 24 x 80 default and alternate screen, primary LU name "HOST1".
      put_frame(c.fd, 0x02, {0x00, 0x2D, 0x00, assigned, 0x01, 0x00, 0x01, 0x6B, 0x80, 0x00,
                             0x31, 0x01, 0x03, 0x03, 0xB1, 0x90, 0x30, 0x80, 0x00, 0x03, 0x85, 0x85,
                             0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x50, 0x18, 0x50,
                             0x7E, 0x00, 0x00, 0x05, 0xC8, 0xD6, 0xE2, 0xE3, 0xF1});
      put_frame(c.fd, 0x02, {0x00, 0x2D, 0x00, assigned, 0x01, 0x00, 0x02, 0x6B, 0x80, 0x00, 0xA0});  // SDT
      if (logon) {
        // Erase/Write: "LOGON" protected, an input field at row 1 with the cursor, then a
        // non-display input field at row 1, column 40.
        // It begins the bracket and gives the terminal the direction.
        put_frame(c.fd, 0x02, {0x00, 0x2C, 0x00, assigned, 0x01, 0x00, 0x01, 0x03, 0x80, 0xA0, 0xF5, 0xC3,
                               0x11, 0x40, 0x40, 0x1D, 0xF0, 0xD3, 0xD6, 0xC7, 0xD6, 0xD5, 0x11, 0xC1, 0x50,
                               0x1D, 0x40, 0x13, 0x11, 0xC1, 0xF8, 0x1D, 0x4C, 0x11, 0xC2, 0x60, 0x1D, 0xF0});
        return true;
      }
      // Write (F1), WCC C3, SBA to 0, a start-field order, then "HELLO" in EBCDIC.
      put_frame(c.fd, 0x02, {0x00, 0x2C, 0x00, assigned, 0x01, 0x00, 0x01, 0x03, 0x91, 0x80,
                             0xF1, 0xC3, 0x11, 0x40, 0x40, 0x1D, 0xF0, 0xC8, 0xC5, 0xD3, 0xD3, 0xD6});
    }
    return true;
  }
  if (type == 0x03) return false;
  if (type != 0x02 || n < 1) return true;
  const unsigned char* data = p + 1;
  size_t len = n - 1;
  if (len >= 1 && data[0] == 0xEE) {
    put_frame(c.fd, 0x04, {0x05, 0x83});
    return false;
  }
  if (len >= 1 && data[0] == 0xCC) return false;
  if (logon) {
    // The Enter's reply (a request whose RU begins with the AID): the next screen.
    if (len > 9 && !(data[6] & 0x80) && data[9] == 0x7D)
      put_frame(c.fd, 0x02, {0x00, 0x2C, 0x00, assigned_lu, 0x01, 0x00, 0x02, 0x03, 0x80, 0x20, 0xF5, 0xC3,
                             0x11, 0x40, 0x40, 0x1D, 0xF0, 0xD9, 0xC5, 0xC1, 0xC4, 0xE8});
    return true;
  }
  if (len >= 3 && data[0] == 0xDD) {
    size_t want = (size_t)data[1] << 8 | data[2];
    std::vector<unsigned char> body{0x00, 0x2C, 0x00, assigned_lu, 0x00, 0x00, 0x02, 0x03, 0x80, 0x00};
    for (size_t i = 9; i < want; i++) body.push_back((unsigned char)(i - 9));
    put_frame(c.fd, 0x02, body);
    return true;
  }
  put_frame(c.fd, 0x02, std::vector<unsigned char>(p, p + n));
  return true;
}

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i++)
    if (!strcmp(argv[i], "--busy-below")) busy_below = atoi(argv[i + 1]);
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--silent")) silent = true;
    else if (!strcmp(argv[i], "--host")) host = true;
    else if (!strcmp(argv[i], "--logon")) host = logon = true;
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (ls < 0 || bind(ls, (sockaddr*)&a, sizeof a) || listen(ls, 16)) return 1;
  socklen_t al = sizeof a;
  getsockname(ls, (sockaddr*)&a, &al);
  printf("%u\n", ntohs(a.sin_port));
  fflush(stdout);
  std::vector<Conn> conns;
  for (;;) {
    std::vector<pollfd> fds{{0, POLLIN, 0}, {ls, POLLIN, 0}};
    for (Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});
    int r = poll(fds.data(), fds.size(), 10000);
    if (r <= 0) return 0;
    if (fds[0].revents) {
      char b[64];
      if (read(0, b, sizeof b) <= 0) return 0;
    }
    size_t polled = fds.size() - 2;  // connections accepted below wait for the next round
    if (fds[1].revents & POLLIN) {
      int fd = accept(ls, nullptr, nullptr);
      if (fd >= 0) conns.push_back({fd, {}});
    }
    for (size_t i = 0; i < polled; i++) {
      if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Conn& c = conns[i];
      unsigned char buf[4096];
      ssize_t got = recv(c.fd, buf, sizeof buf, 0);
      bool keep = got > 0;
      if (keep) c.in.insert(c.in.end(), buf, buf + got);
      size_t at = 0;
      while (keep && c.in.size() - at >= 3) {
        size_t len = (size_t)c.in[at + 1] << 8 | c.in[at + 2];
        if (c.in.size() - at - 3 < len) break;
        keep = on_frame(c, c.in[at], c.in.data() + at + 3, len);
        at += 3 + len;
      }
      if (keep) c.in.erase(c.in.begin(), c.in.begin() + (long)at);
      if (!keep) {
        close(c.fd);
        c.fd = -1;
      }
    }
    for (size_t i = conns.size(); i-- > 0;)
      if (conns[i].fd < 0) conns.erase(conns.begin() + (long)i);
  }
}
