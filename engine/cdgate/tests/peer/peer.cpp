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
//   --flood N[:SIZE]  as --host, but in place of the Write, half a second after SDT's response,
//               N Erase/Writes of SIZE bytes
//               (default 2200) in RUs of 256 bytes, each screen its own bracket with a definite
//               response asked for on its last RU; at most 16 screens wait for their responses,
//               each response lets the next screen go. Responses are counted, not echoed; the
//               line "flood: N responses" goes to stderr once all have come
//   HANG UP     the connection is closed
// It ends when stdin closes or after ten seconds with nothing to do.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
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
static int flood = 0, flood_size = 2200;
static int flood_sent = 0, flood_answered = 0;
static unsigned flood_seq = 0;
static int flood_fd = -1;   // the connection whose flood waits to start
static long long flood_at = 0;  // when it starts (monotonic ms)

static long long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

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

// The next screen of the flood: every RU of it in one write.
static void flood_screen(int fd) {
  std::vector<unsigned char> ds((size_t)flood_size, 0x40), out;
  ds[0] = 0xF5;
  ds[1] = 0xC3;
  ds[2] = (unsigned char)(0xC1 + flood_sent % 9);
  for (size_t at = 0; at < ds.size(); at += 256) {
    size_t n = ds.size() - at < 256 ? ds.size() - at : 256;
    bool first = at == 0, last = at + n == ds.size();
    flood_seq++;
    std::vector<unsigned char> body{0x00, 0x2C, 0x00, assigned_lu, 0x01, (unsigned char)(flood_seq >> 8),
                                    (unsigned char)flood_seq, (unsigned char)((first ? 0x02 : 0) | (last ? 0x01 : 0)),
                                    (unsigned char)(last ? 0x80 : 0),
                                    (unsigned char)((first ? 0x80 : 0) | (last ? 0x40 : 0))};
    body.insert(body.end(), ds.begin() + (long)at, ds.begin() + (long)(at + n));
    out.insert(out.end(), {0x02, (unsigned char)(body.size() >> 8), (unsigned char)body.size()});
    out.insert(out.end(), body.begin(), body.end());
  }
  size_t done = 0;
  while (done < out.size()) {
    ssize_t w = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return;
    done += (size_t)w;
  }
  flood_sent++;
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
      if (flood) return true;  // the flood starts once SDT is answered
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
  if (flood) {
    // SDT's response starts the flood; each screen's response lets the next one go.
    if (len > 9 && (data[6] & 0x80) && data[9] == 0xA0) {
      flood_fd = c.fd;
      flood_at = now_ms() + 500;
    } else if (len > 6 && (data[6] & 0x80) && flood_sent > 0 && ++flood_answered <= flood) {
      if (flood_sent < flood) flood_screen(c.fd);
      if (flood_answered == flood) fprintf(stderr, "flood: %d responses\n", flood_answered);
    }
    return true;
  }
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
    else if (!strcmp(argv[i], "--flood") && i + 1 < argc) {
      host = true;
      flood = atoi(argv[++i]);
      if (const char* c = strchr(argv[i], ':')) flood_size = atoi(c + 1);
      if (flood < 1 || flood_size < 3 || flood_size > 3564) {
        fprintf(stderr, "eicon_peer: --flood needs N of 1 or more and a SIZE from 3 to 3564\n");
        return 2;
      }
    }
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
    int wait = 10000;
    if (flood_fd >= 0) wait = flood_at > now_ms() ? (int)(flood_at - now_ms()) : 0;
    int r = poll(fds.data(), fds.size(), wait);
    if (flood_fd >= 0 && now_ms() >= flood_at) {
      while (flood_sent < flood && flood_sent < 16) flood_screen(flood_fd);
      flood_fd = -1;
      continue;
    }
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
