// dngw: a simulated DEC SNA gateway with a small host behind it, for DNGATE's tests and for
// trying the engine by hand. It is a DECnet object on the simulated network (the loopback
// carriage of the desktop's DNETDLL: one TCP connection per link, frames of a 4-byte length, a
// type byte and a body) and speaks GAP on each link: the version offer, CONNECT (or the V2.1
// CONNECT and LISTEN forms), BIND, data, UNBIND and ABORT. The host writes a logon screen by
// Erase/Write (one RU longer than two PIUs) and checks the Read Modified that the operator's
// Enter sends back.
//
// Usage: dngw [options]
//   --node A.N          node address to listen on (default 1.5)
//   --object N          object number (default 10)
//   --dir DIR           the simulated network's directory (default $DNETDLL_DIR or /tmp/dnetdll-UID)
//   --log FILE          one line per event (default: standard error)
//   --version 30|21     GAP version answered (default 30)
//   --refuse R[:SENSE]  answer every connect with an ABORT of reason R (100..154)
//   --refuse-first N    refuse only the first N connects
//   --password PW       a connect without this password is refused with reason 142
//   --drop              end each link without answering its connect
//   --silent            never answer a connect, keeping the link until the client ends it
//   --expect TEXT       the Enter's Read Modified must carry TEXT
//   --abort-after-enter R  after the answer to the Enter, abort the session with reason R
//   --unbind-after-enter T after the answer to the Enter, UNBIND of type T
//   --notify-request    answer the first NOTIFY with a request before its response
//   --screen TEXT       the logon screen's text (default "DNGW LOGON")
//   --bad-bind          BIND an LU type the display cannot take (its negative response follows)
//   --hidden-field      the logon screen has a second input field, non-display, on row 1 from
//                       column 41 (a password field; the log shows what is typed there as '*')
//   --flood N[:SIZE]    in place of the logon screen, half a second after SDT, N Erase/Writes
//                       of SIZE bytes (default 2200) in RUs of 256 bytes, each screen its own
//                       bracket with a definite response on its last RU, at most 16 screens
//                       waiting for their responses; the responses are counted, not logged
//   --flood-window W    at most W flood screens waiting for their responses (default 16);
//                       0 sends them all without waiting, as a host that does not pace
// It prints "ready PORT" on standard output once it listens, and ends when its standard
// input closes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/fieldmap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- options
struct Options {
  uint16_t node = 1 * 1024 + 5;
  int object = 10;
  std::string dir;
  std::string log;
  int version = 30;
  int refuse = 0;
  uint32_t refuse_sense = 0;
  int refuse_first = -1;  // -1: every connect
  std::string password;
  bool drop = false;
  bool silent = false;
  std::string expect;
  int abort_after_enter = 0;
  int unbind_after_enter = -1;
  bool notify_request = false;
  bool bad_bind = false;
  bool hidden_field = false;
  std::string screen = "DNGW LOGON";
  int flood = 0;
  int flood_size = 2200;
  int flood_window = 16;  // 0: no limit
} opt;

FILE* log_file = stderr;
std::mutex log_mutex;
std::atomic<int> links{0};
std::atomic<int> connects{0};

void logf(const char* format, ...) {
  std::lock_guard<std::mutex> lock(log_mutex);
  va_list ap;
  va_start(ap, format);
  vfprintf(log_file, format, ap);
  va_end(ap);
  fputc('\n', log_file);
  fflush(log_file);
}

// ---- EBCDIC for the screen texts (letters, digits, blank and a few signs)
uint8_t to_ebcdic(char c) {
  static const char* const rows[] = {"ABCDEFGHI", "JKLMNOPQR", "STUVWXYZ"};
  static const uint8_t bases[] = {0xC1, 0xD1, 0xE2};
  c = char(toupper((unsigned char)c));
  for (int r = 0; r < 3; r++)
    if (const char* p = strchr(rows[r], c); p && c) return uint8_t(bases[r] + (p - rows[r]));
  if (c >= '0' && c <= '9') return uint8_t(0xF0 + (c - '0'));
  switch (c) {
    case '.': return 0x4B;
    case '-': return 0x60;
    case ':': return 0x7A;
    case '=': return 0x7E;
    default: return 0x40;
  }
}
char from_ebcdic(uint8_t b) {
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:="))
    if (to_ebcdic(c) == b) return c;
  return b == 0x40 ? ' ' : '?';
}
Bytes ebcdic(const std::string& s) {
  Bytes b;
  for (char c : s) b.push_back(to_ebcdic(c));
  return b;
}

// The text every screen carries from row 4 (position 240) on: 600 characters, so that the
// write is one RU of more than 512 bytes.
std::string long_text() {
  static const char cycle[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string t;
  for (int k = 0; k < 600; k++) t += cycle[k % 36];
  return t;
}

// ---- the carriage
enum : uint8_t { F_CONNECT = 1, F_ACCEPT = 2, F_REJECT = 3, F_DATA = 4, F_DISCONNECT = 5, F_ACK = 6, F_PROBE = 7 };

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}
// What came on a link and is not taken yet: each link's reader is a thread of its own, and
// reads whatever is there at once, so that many frames cost one read.
struct ReadBuffer {
  int fd = -1;
  size_t at = 0, len = 0;
  uint8_t bytes[65536];
};
thread_local ReadBuffer t_in;

// Waits at most 20 s for more, so that a silent client cannot hold a link for ever.
bool fill(int fd) {
  ReadBuffer& b = t_in;
  b.at = b.len = 0;
  pollfd pf{fd, POLLIN, 0};
  if (poll(&pf, 1, 20000) <= 0) return false;
  ssize_t r = recv(fd, b.bytes, sizeof b.bytes, 0);
  if (r <= 0) return false;
  b.len = size_t(r);
  return true;
}

bool read_all(int fd, uint8_t* p, size_t n) {
  ReadBuffer& b = t_in;
  if (b.fd != fd) b.fd = fd, b.at = b.len = 0;
  while (n) {
    if (b.at == b.len && !fill(fd)) return false;
    size_t k = std::min(n, b.len - b.at);
    memcpy(p, b.bytes + b.at, k);
    b.at += k;
    p += k;
    n -= k;
  }
  return true;
}
bool send_frame(int fd, uint8_t type, const Bytes& body) {
  uint32_t len = uint32_t(body.size() + 1);
  Bytes f = {uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16), uint8_t(len >> 24), type};
  f.insert(f.end(), body.begin(), body.end());
  return write_all(fd, f.data(), f.size());
}
bool read_frame(int fd, uint8_t* type, Bytes* body) {
  uint8_t h[4];
  if (!read_all(fd, h, 4)) return false;
  uint32_t len = uint32_t(h[0] | h[1] << 8 | h[2] << 16 | uint32_t(h[3]) << 24);
  if (len < 1 || len > 65536) return false;
  if (!read_all(fd, type, 1)) return false;
  body->assign(len - 1, 0);
  return len == 1 || read_all(fd, body->data(), len - 1);
}
Bytes opt_data(const Bytes& data) {
  Bytes b(17, 0);
  b[0] = uint8_t(data.size() > 16 ? 16 : data.size());
  memcpy(b.data() + 1, data.data(), b[0]);
  return b;
}

// An Enter whose text was not the one --expect names: the run fails at the end.
std::atomic<bool> g_mismatch{false};

// ---- one link
class Link {
 public:
  explicit Link(int fd) : fd_(fd), id_(++links) {}
  void run();

 private:
  int fd_;
  int id_;
  bool version21_ = false;
  uint16_t seq_ = 0;       // the host's sequence numbers on the LU-LU normal flow
  uint16_t seq_exp_ = 0;   // and on its expedited flow
  bool enter_seen_ = false;
  bool in_bracket_ = false;
  int notifies_ = 0;
  sim::FieldMap screen_;  // what the host wrote, for masking the log
  // The flood's writer is a thread of its own beside the reader: frames go out whole under
  // the lock, and the sequence numbers are taken under it.
  std::mutex send_mutex_;
  std::thread flood_thread_;
  std::atomic<int> flood_responses_{-1};  // -1: no flood running
  std::mutex flood_mutex_;
  std::condition_variable flood_answered_;  // a response came, or the link ended
  bool link_over_ = false;

  bool send(const Bytes& m) { return frame(F_DATA, m); }
  bool frame(uint8_t type, const Bytes& body) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    return send_frame(fd_, type, body);
  }
  void flood();
  bool recv(Bytes* m) {
    for (;;) {
      uint8_t type = 0;
      if (!read_frame(fd_, &type, m)) return false;
      // The link's acknowledgements, as the partner's library expects them: each record taken,
      // and each PROBE answered; the client's own ACKs need nothing.
      if (type == F_DATA) return frame(F_ACK, {1, 0, 0, 0});
      if (type == F_PROBE) {
        if (!frame(F_ACK, {0, 0, 0, 0})) return false;
        continue;
      }
      if (type == F_ACK) continue;
      if (type == F_DISCONNECT) {
        logf("link %d: disconnect data %zu bytes", id_, m->empty() ? 0 : size_t((*m)[0]));
        return false;
      }
    }
  }
  Bytes data(uint8_t type, uint8_t second, uint16_t seq, Bytes rh, const Bytes& ru) {
    Bytes m = {type, second, uint8_t(seq), uint8_t(seq >> 8)};
    m.insert(m.end(), rh.begin(), rh.end());
    m.insert(m.end(), ru.begin(), ru.end());
    return m;
  }
  void abort(int reason, uint32_t sense) {
    if (version21_) {
      Bytes d = {uint8_t(reason), uint8_t(sense >> 24), uint8_t(sense >> 16), uint8_t(sense >> 8), uint8_t(sense),
                 0, 0, 0};
      frame(F_DISCONNECT, opt_data(d));
    } else {
      send({17, uint8_t(reason), uint8_t(sense >> 24), uint8_t(sense >> 16), uint8_t(sense >> 8), uint8_t(sense), 0,
            0, 0});
    }
    logf("link %d: sent ABORT reason %d sense %08X", id_, reason, sense);
  }
  bool connect_message(const Bytes& m);
  void bind();
  void write_screen(const std::string& text);
  void lu_lu(const Bytes& m);
  void sscp_lu(const Bytes& m);
};

struct Reader {
  const Bytes& m;
  size_t at;
  bool ok = true;
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; k++) v |= uint32_t(at < m.size() ? m[at++] : (ok = false, 0)) << (8 * k);
    return v;
  }
  std::string s() {
    size_t n = at < m.size() ? m[at++] : (ok = false, 0);
    if (at + n > m.size()) {
      ok = false;
      return {};
    }
    std::string r(m.begin() + long(at), m.begin() + long(at + n));
    at += n;
    return r;
  }
};

void ascic(Bytes& m, const std::string& s) {
  m.push_back(uint8_t(s.size()));
  m.insert(m.end(), s.begin(), s.end());
}

bool Link::connect_message(const Bytes& m) {
  int number = ++connects;
  std::string dmod, dunit, access, mode, password;
  uint32_t flags = 0;
  Reader r{m, 2};
  if (m[0] == 12) {
    flags = r.u(4);
    r.u(4);
    r.s();
    r.s();
    dmod = r.s();
    dunit = r.s();
    access = r.s();
    mode = r.s();
    r.s();
    std::string user = r.s();
    r.s();
    r.s();
    password = r.s();
  } else {
    access = r.s();
    std::string pu = r.s();
    int slu = 0;
    if (m[0] == 1) {
      dunit = r.s();
      mode = r.s();
      r.s();
      r.s();
      slu = int(r.u(1));
      r.s();
    } else {
      slu = int(r.u(1));
    }
    r.s();
    r.s();
    password = r.s();
    char text[40];
    snprintf(text, sizeof text, "%s.%03d", pu.c_str(), slu);
    dmod = text;
    flags = m[0] == 1 ? 9 : 5;
  }
  if (!r.ok) {
    logf("link %d: malformed connect", id_);
    abort(101, 0);
    return false;
  }
  logf("link %d: CONNECT type %d flags %x dmod %s dunit %s access %s mode %s password %s", id_, m[0], flags,
       dmod.c_str(), dunit.c_str(), access.c_str(), mode.c_str(),
       password.empty() ? "none" : (password == opt.password ? "right" : "wrong"));
  if (opt.refuse && (opt.refuse_first < 0 || number <= opt.refuse_first)) {
    abort(opt.refuse, opt.refuse_sense);
    return false;
  }
  if (!opt.password.empty() && password != opt.password) {
    abort(142, 0);
    return false;
  }
  if (!version21_) {
    Bytes rsp = {13, 0, 0, 0, 0, 0, 0x21, 0, 0, 0};
    ascic(rsp, dmod);
    ascic(rsp, dunit);
    ascic(rsp, mode);
    ascic(rsp, "");
    ascic(rsp, "");
    ascic(rsp, "");
    ascic(rsp, "DNGW");
    send(rsp);
  }
  // A CONNECT-mode session is bound at once; a LISTEN-mode one after its NOTIFY.
  if (flags & 0x08) bind();
  return true;
}

void Link::bind() {
  // LU type 2, model 2: FM and TS profiles 3, no pacing, 1024-byte RUs both ways (the client
  // cuts the host's longer RUs into PIUs of 256), 24 x 80.
  Bytes ru = {0x31, 0x01, 0x03, 0x03, 0xB1, 0x90, 0x30, 0x80, 0x00, 0x00, 0x87, 0x87, 0x00, 0x00,
              0x02, 0x80, 0x00, 0x00, 0x00, 0x00, 24,   80,   24,   80,   0x7E, 0x00};
  if (opt.bad_bind) ru[14] = 0x01;  // LU type 1
  send(data(3, 0, ++seq_exp_, {0x6B, 0x80, 0x00}, ru));
  logf("link %d: sent BIND", id_);
}

void Link::write_screen(const std::string& text) {
  // Erase/Write, WCC keyboard restore; the text protected, then an input field with the cursor.
  Bytes ds = {0xF5, 0xC3, 0x11, 0x40, 0x40, 0x1D, 0xF0};
  Bytes t = ebcdic(text);
  ds.insert(ds.end(), t.begin(), t.end());
  ds.insert(ds.end(), {0x11, 0xC1, 0x50, 0x1D, 0x40, 0x13, 0x11, 0xC2, 0x60, 0x1D, 0xF0});
  if (opt.hidden_field) ds.insert(ds.end(), {0x11, 0xC1, 0xF8, 0x1D, 0x4C});
  // From row 4 on, a protected text long enough that the RU passes two PIUs.
  ds.insert(ds.end(), {0x11, 0xC3, 0xF0});
  Bytes filler = ebcdic(long_text());
  ds.insert(ds.end(), filler.begin(), filler.end());
  // One RU chain with change direction; the first screen begins the bracket.
  screen_.host_ru(ds.data(), ds.size(), true);
  std::lock_guard<std::mutex> lock(send_mutex_);
  send_frame(fd_, F_DATA, data(5, 1, ++seq_, {0x03, 0x80, uint8_t(in_bracket_ ? 0x20 : 0xA0)}, ds));
  in_bracket_ = true;
  logf("link %d: sent screen \"%s\"", id_, text.c_str());
}

// The flood: each screen an Erase/Write of blanks (its third byte naming the screen), cut into
// RUs of 256 bytes, all the RUs of a screen written at once.
void Link::flood() {
  // As a host would after its session starts, the flood waits a moment: the client has seen
  // the session bound and started before the first screen comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Bytes ds(size_t(opt.flood_size), 0x40);
  ds[0] = 0xF5;
  ds[1] = 0xC3;
  std::vector<uint8_t> out;
  for (int i = 0; i < opt.flood; i++) {
    {
      // At most a window of screens waits for its responses, as a host's pacing would keep it.
      std::unique_lock<std::mutex> wait(flood_mutex_);
      flood_answered_.wait(
          wait, [&] { return link_over_ || opt.flood_window == 0 || i - flood_responses_ < opt.flood_window; });
      if (link_over_) return;
    }
    ds[2] = uint8_t(0xC1 + i % 9);
    out.clear();
    std::lock_guard<std::mutex> lock(send_mutex_);
    for (size_t at = 0; at < ds.size(); at += 256) {
      size_t n = std::min<size_t>(256, ds.size() - at);
      bool first = at == 0, last = at + n == ds.size();
      Bytes rh = {uint8_t((first ? 0x02 : 0) | (last ? 0x01 : 0)), uint8_t(last ? 0x80 : 0),
                  uint8_t((first ? 0x80 : 0) | (last ? 0x40 : 0))};
      Bytes m = data(5, 1, ++seq_, rh, Bytes(ds.begin() + long(at), ds.begin() + long(at + n)));
      uint32_t len = uint32_t(m.size() + 1);
      out.insert(out.end(), {uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16), uint8_t(len >> 24), F_DATA});
      out.insert(out.end(), m.begin(), m.end());
    }
    if (!write_all(fd_, out.data(), out.size())) return;
  }
  logf("link %d: flooded %d writes of %d bytes", id_, opt.flood, opt.flood_size);
}

// Traffic of the bound session.
void Link::lu_lu(const Bytes& m) {
  const uint8_t* rh = &m[4];
  Bytes ru(m.begin() + 7, m.end());
  bool response = rh[0] & 0x80;
  uint16_t seq = uint16_t(m[2] | m[3] << 8);
  if (response && flood_responses_ >= 0) {
    int n;
    {
      std::lock_guard<std::mutex> lock(flood_mutex_);
      n = ++flood_responses_;
    }
    flood_answered_.notify_one();
    if (rh[1] & 0x10) logf("link %d: -RSP in the flood", id_);
    if (n == opt.flood) logf("link %d: flood: %d responses", id_, n);
    return;
  }
  if (response) {
    bool negative = rh[1] & 0x10;
    std::string shown;
    for (uint8_t b : ru) {
      char two[4];
      snprintf(two, sizeof two, "%02X", b);
      shown += two;
    }
    logf("link %d: %cRSP %s", id_, negative ? '-' : '+', shown.c_str());
    if (!ru.empty() && ru[0] == 0xA0) {  // SDT answered: the logon screen, or the flood
      if (opt.flood == 0) {
        write_screen(opt.screen);
      } else if (!flood_thread_.joinable()) {
        flood_responses_ = 0;
        flood_thread_ = std::thread([this] { flood(); });
      }
    }
    return;
  }
  // A request from the terminal: the Read Modified of an Enter.
  if (!ru.empty() && ru[0] == 0x7D) {
    std::string typed, shown;
    bool hide = false;
    for (size_t k = 3; k < ru.size(); k++) {
      if (ru[k] == 0x11 && k + 2 < ru.size()) {
        hide = screen_.hidden(sim::buffer_address(ru[k + 1], ru[k + 2]));
        k += 2;
        continue;
      }
      typed += from_ebcdic(ru[k]);
      shown += hide ? '*' : from_ebcdic(ru[k]);
    }
    bool match = opt.expect.empty() || typed.find(opt.expect) != std::string::npos;
    logf("link %d: ENTER aid 7D text \"%s\" %s", id_, shown.c_str(), match ? "matched" : "MISMATCH");
    if (!match) g_mismatch = true;
    if (rh[1] & 0xA0 && !(rh[1] & 0x10)) send(data(5, 1, seq, {0x83, uint8_t(rh[1] & 0xA0), 0x00}, {}));
    enter_seen_ = true;
    write_screen(match ? "READY" : "WRONG");
    if (opt.abort_after_enter) abort(opt.abort_after_enter, 0x08570003);
    if (opt.unbind_after_enter >= 0) {
      send(data(7, 0, ++seq_exp_, {0x6B, 0x80, 0x00}, {0x32, uint8_t(opt.unbind_after_enter)}));
      logf("link %d: sent UNBIND type %d", id_, opt.unbind_after_enter);
    }
    return;
  }
  logf("link %d: request RU %02X (%zu bytes)", id_, ru.empty() ? 0 : ru[0], ru.size());
  if ((rh[1] & 0x80) && !(rh[1] & 0x10)) send(data(5, 1, seq, {0x83, 0x80, 0x00}, {}));
}

// Traffic outside the bound session: the NOTIFYs of a LISTEN-mode session.
void Link::sscp_lu(const Bytes& m) {
  Bytes ru(m.begin() + 7, m.end());
  if (ru.size() >= 6 && ru[0] == 0x81 && ru[1] == 0x06 && ru[2] == 0x20) {
    notifies_++;
    bool available = ru[5] == 0x03;
    logf("link %d: NOTIFY %s", id_, available ? "available" : "not available");
    uint16_t seq = uint16_t(m[2] | m[3] << 8);
    if (notifies_ == 1 && opt.notify_request) {
      send(data(5, 0, 0, {0x0B, 0x80, 0x00}, {0x81, 0x06, 0x20}));
      logf("link %d: sent a request in place of the response", id_);
    }
    send(data(5, 0, seq, {0x83, 0x80, 0x00}, {0x81, 0x06, 0x20}));
    if (available) bind();
    return;
  }
  logf("link %d: SSCP-LU RU %02X", id_, ru.empty() ? 0 : ru[0]);
}

void Link::run() {
  uint8_t type = 0;
  Bytes body;
  if (!read_frame(fd_, &type, &body) || type != F_CONNECT || body.size() < 37) {
    close(fd_);
    return;
  }
  Bytes offer(body.begin() + 21, body.begin() + 21 + (body[20] > 16 ? 16 : body[20]));
  logf("link %d: open from node %u, offer %zu bytes", id_, unsigned(body[0] | body[1] << 8), offer.size());
  version21_ = opt.version == 21;
  Bytes answer = version21_ ? Bytes{1, 2, 1, 0} : Bytes{1, 3, 0, 0};
  send_frame(fd_, F_ACCEPT, opt_data(answer));
  Bytes m;
  bool bound = false;
  while (recv(&m)) {
    if (m.empty()) continue;
    uint8_t t = m[0];
    if (t == 12 || t == 1 || t == 2) {
      if (opt.drop) {
        logf("link %d: dropped without an answer", id_);
        break;
      }
      if (opt.silent) {
        logf("link %d: connect left unanswered", id_);
        continue;
      }
      if (!connect_message(m)) break;
      continue;
    }
    if (t == 17) {
      logf("link %d: ABORT reason %d from the client", id_, m.size() > 1 ? m[1] : 0);
      send({17, 100, 0, 0, 0, 0, 0, 0, 0});
      break;
    }
    if (t == 6) continue;  // FLUSH BUFFER
    if (m.size() < 7) {
      logf("link %d: short message type %d", id_, t);
      continue;
    }
    if (t == 4) {
      logf("link %d: BIND ACCEPT", id_);
      bound = true;
      send(data(9, 1, ++seq_exp_, {0x6B, 0x80, 0x00}, {0xA0}));  // SDT
      continue;
    }
    if (t == 10) {
      logf("link %d: BIND REJECT", id_);
      continue;
    }
    if (t == 8) {
      logf("link %d: UNBIND OK", id_);
      continue;
    }
    if (t == 5 || t == 9) {
      if (m[1] == 1 && bound) lu_lu(m);
      else if (m[1] == 0) sscp_lu(m);
      else logf("link %d: data type %d index %d before BIND", id_, t, m[1]);
      continue;
    }
    logf("link %d: message type %d", id_, t);
  }
  logf("link %d: closed", id_);
  shutdown(fd_, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> lock(flood_mutex_);
    link_over_ = true;
  }
  flood_answered_.notify_one();
  if (flood_thread_.joinable()) flood_thread_.join();
  close(fd_);
}

// ---- listening
std::string registry_dir() {
  if (!opt.dir.empty()) return opt.dir;
  const char* e = getenv("DNETDLL_DIR");
  if (e && *e) return e;
  return "/tmp/dnetdll-" + std::to_string(getuid());
}

bool parse_node(const char* text, uint16_t* out) {
  unsigned area = 0, node = 0;
  if (sscanf(text, "%u.%u", &area, &node) != 2 || area > 63 || node > 1023) return false;
  *out = uint16_t(area * 1024 + node);
  return true;
}

int usage(const char* why) {
  fprintf(stderr, "dngw: %s (see dngw --help)\n", why);
  return 2;
}

void help() {
  printf("usage: dngw [--node AREA.NODE] [--object N] [--dir DIR] [--log FILE] [--gap-version 30|21]\n"
         "            [--expect TEXT] [--password PW] [--hidden-field] [--screen TEXT]\n"
         "            [--refuse R[:SENSE]] [--refuse-first N] [--drop] [--silent] [--bad-bind]\n"
         "            [--notify-request] [--abort-after-enter R] [--unbind-after-enter T]\n"
         "            [--flood N[:SIZE]] [--flood-window W]\n"
         "A simulated DEC SNA gateway with a small host, for DNGATE, on the simulated DECnet network\n"
         "(DNETDLL_DIR). It prints \"ready PORT\" once it listens. sim/dngw/README.md tells the rest.\n"
         "  --help      this text\n"
         "  --version   the version\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help") return help(), 0;
    // "--version N" was the GAP version's spelling before --gap-version; alone, it is the program's.
    if (a == "--version" && (i + 1 >= argc || !isdigit((unsigned char)argv[i + 1][0])))
      return printf("dngw %s\n", ZUR_VERSION), 0;
    if (a == "--drop") opt.drop = true;
    else if (a == "--silent") opt.silent = true;
    else if (a == "--notify-request") opt.notify_request = true;
    else if (a == "--bad-bind") opt.bad_bind = true;
    else if (a == "--hidden-field") opt.hidden_field = true;
    else if (!(v = value())) return usage(("missing value of " + a).c_str());
    else if (a == "--node") {
      if (!parse_node(v, &opt.node)) return usage("--node needs AREA.NODE");
    } else if (a == "--object") opt.object = atoi(v);
    else if (a == "--dir") opt.dir = v;
    else if (a == "--log") opt.log = v;
    else if (a == "--gap-version" || a == "--version") opt.version = atoi(v);
    else if (a == "--refuse") {
      opt.refuse = atoi(v);
      if (const char* c = strchr(v, ':')) opt.refuse_sense = uint32_t(strtoul(c + 1, nullptr, 16));
      if (opt.refuse < 100 || opt.refuse > 154) return usage("--refuse needs a reason from 100 to 154");
    } else if (a == "--refuse-first") opt.refuse_first = atoi(v);
    else if (a == "--password") opt.password = v;
    else if (a == "--expect") opt.expect = v;
    else if (a == "--abort-after-enter") opt.abort_after_enter = atoi(v);
    else if (a == "--unbind-after-enter") opt.unbind_after_enter = atoi(v);
    else if (a == "--screen") opt.screen = v;
    else if (a == "--flood") {
      opt.flood = atoi(v);
      if (const char* c = strchr(v, ':')) opt.flood_size = atoi(c + 1);
      if (opt.flood < 1 || opt.flood_size < 3 || opt.flood_size > 3564)
        return usage("--flood needs N of 1 or more and a SIZE from 3 to 3564");
    } else if (a == "--flood-window") {
      opt.flood_window = atoi(v);
      if (opt.flood_window < 0) return usage("--flood-window needs W of 0 or more");
    }
    else return usage(("unknown option " + a).c_str());
  }
  if (opt.version != 30 && opt.version != 21) return usage("--gap-version is 30 or 21");
  if (!opt.log.empty()) {
    log_file = fopen(opt.log.c_str(), "a");
    if (!log_file) return usage("cannot open the log");
  }
  int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t sl = sizeof in;
  if (lfd < 0 || bind(lfd, (sockaddr*)&in, sizeof in) < 0 || listen(lfd, 8) < 0 ||
      getsockname(lfd, (sockaddr*)&in, &sl) < 0)
    return usage("cannot listen on 127.0.0.1");
  std::string dir = registry_dir();
  mkdir(dir.c_str(), 0700);
  std::string file = dir + "/" + std::to_string(opt.node) + "-" + std::to_string(opt.object);
  FILE* f = fopen(file.c_str(), "w");
  if (!f) return usage(("cannot register " + file).c_str());
  fprintf(f, "%u\n", unsigned(ntohs(in.sin_port)));
  fclose(f);
  printf("ready %u\n", unsigned(ntohs(in.sin_port)));
  fflush(stdout);
  logf("listening as %u.%u object %d", unsigned(opt.node >> 10), unsigned(opt.node & 1023), opt.object);
  std::vector<std::thread> threads;
  for (;;) {
    pollfd p[2] = {{lfd, POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) {
      char c;
      if (read(0, &c, 1) <= 0) break;  // standard input closed: the end
    }
    if (p[0].revents & POLLIN) {
      int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      threads.emplace_back([fd] { Link(fd).run(); });
    }
  }
  unlink(file.c_str());
  close(lfd);
  for (std::thread& t : threads) t.detach();
  if (g_mismatch) {
    logf("ended: an Enter did not bring the text --expect names");
    return 1;
  }
  logf("ended");
  return 0;
}
