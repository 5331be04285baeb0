// DNETDLL over TCP on loopback; the carriage is described in dnetdll.h.
#include "dnetdll/dnetdll.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Each frame on the wire is a 4-byte length, low byte first, then one of these types, then the
// body. The length counts the type byte but not itself.
enum FrameType : uint8_t {
  F_CONNECT = 1, F_ACCEPT = 2, F_REJECT = 3, F_DATA = 4, F_DISCONNECT = 5, F_ACK = 6, F_PROBE = 7,
};
// Bounds the length field, which includes the type byte, so an accepted body has at most 65535
// bytes. A reader checks it before it allocates or waits for the body.
constexpr size_t kMaxFrame = 65536;
// The link's own timers, as NSP keeps them: a link that has heard nothing from its partner for
// the inactivity time asks for an acknowledgement; one that waits longer than the
// acknowledgement time for it, or for the acknowledgement of a record sent, has failed.
constexpr uint64_t kInactivityMs = 10000, kAckTimeoutMs = 10000;
constexpr size_t kReadAhead = 64;  // records read ahead of the program, at most
// While the read-ahead is full (the program is behind the link) each record it takes makes room
// for one more: those are acknowledged this many at a time, not one by one.
constexpr int kAckBatch = 16;

// When set, replaces the steady clock for the link timers. The waits in SREAD_DLL and SELECT_DLL
// measure real time whatever this returns.
uint64_t (*clock_hook)();
uint64_t now_ms() {
  if (clock_hook) return clock_hook();
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
// No single blocking wait lasts longer than this: 20 s, or DNETDLL_WAIT_MS milliseconds.
int io_wait_ms() {
  // Values that are absent, not numeric, zero, negative or above 600000 all fall back to 20000.
  const char* e = std::getenv("DNETDLL_WAIT_MS");
  long v = e && *e ? std::strtol(e, nullptr, 10) : 0;
  return v > 0 && v <= 600000 ? int(v) : 20000;
}

// A socket goes from Fresh to Listening by LISTEN_DLL, or to Connected by CONNECT_DLL. An accepted
// one starts as Pending until its ACCEPT frame is sent. Ended is left only by closing the socket.
enum class SockState { Fresh, Listening, Pending, Connected, Ended };

// Optional data of a connect, accept, reject or disconnect. len is kept at 16 or less wherever it
// is set, so it can bound a copy out of data.
struct OptData {
  uint8_t len = 0;
  uint8_t data[16] = {};
};

// One slot of the socket table. The out_ fields are what the program has set to be sent, the in_
// fields are what the partner sent. Assigning Sock{} frees the slot but closes nothing, so fd must
// be closed first.
struct Sock {
  bool used = false;
  SockState state = SockState::Fresh;
  int fd = -1;
  bool bound = false;
  // Set: callers stay Pending until the program accepts or rejects them. Clear: ACCEPT_DLL accepts
  // them at once.
  bool accept_mode = false;
  sockaddr_dn local{};
  sockaddr_dn peer{};
  OptData out_condata;  // connect data (calling), accept data (listening)
  OptData out_disdata;  // disconnect or reject data
  OptData in_condata;   // the peer's connect or accept data
  OptData in_disdata;   // what came with the end of the link
  bool has_in_disdata = false;
  // Set only on a listening socket: the file that publishes its port, removed again by SCLOSE_DLL.
  std::string regfile;
  // A connected link's traffic, read ahead of the program.
  std::vector<uint8_t> inbuf;           // bytes of frames not yet whole
  // One element per DATA frame, so record boundaries survive TCP, which keeps none.
  std::deque<std::vector<uint8_t>> rx;  // records not yet read by the program
  // Kept apart from the Ended state so that records already queued can still be read before the
  // program is told of the end.
  bool rx_ended = false;                // the link's end (or failure) follows them
  int taken = 0;                        // records read ahead, not yet acknowledged
  uint64_t heard_at = 0;                // the partner's last frame
  uint64_t unacked = 0, unacked_since = 0;  // records sent, not acknowledged; since when
  uint64_t probe_at = 0;                // an acknowledgement asked for (0: none)
};

// Guards the socket table and the node names. Calls that wait for a partner copy what they need,
// release it for the wait, and look the socket up again afterwards.
std::mutex g_mutex;
// The index is the socket number the program holds.
Sock g_socks[DNET_MAX_SOCKETS];
// Keys are in upper case, so every insert and lookup goes through upper().
std::map<std::string, uint16_t> g_nodes;
bool g_nodes_loaded = false;
uint16_t g_local_node = 0;
bool g_local_set = false;

// Lets a caller report and return in one statement; err may be null when the code is not wanted.
int fail(int16_t* err, int16_t code) {
  if (err) *err = code;
  return -1;
}

// Returns null for a number out of range or a slot not in use. The caller holds g_mutex, and the
// pointer is good only while it does, since another thread may close the socket once the lock is
// gone.
Sock* sock_of(int s) {
  if (s < 0 || s >= DNET_MAX_SOCKETS || !g_socks[s].used) return nullptr;
  return &g_socks[s];
}

// Parses "area.node" into 16 bits, area in the top 6 and node in the low 10: "1.2" gives 1 * 1024
// + 2 = 1026. *out is written only on success.
bool parse_addr(const char* text, uint16_t* out) {
  // strtol would skip blanks and take a sign; asking for a digit first rules both out, here and
  // after the dot.
  if (!text || !std::isdigit((unsigned char)text[0])) return false;
  char* end = nullptr;
  long area = std::strtol(text, &end, 10);
  if (*end != '.') return false;
  const char* n = end + 1;
  if (!std::isdigit((unsigned char)*n)) return false;
  long node = std::strtol(n, &end, 10);
  // The whole text must be used up. A number too big for long comes back from strtol as its
  // largest value and so fails the range test as well.
  if (*end != 0 || area < 1 || area > 63 || node < 1 || node > 1023) return false;
  *out = uint16_t(area * 1024 + node);
  return true;
}

std::string upper(const std::string& s) {
  std::string r = s;
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (auto& c : r) c = char(std::toupper((unsigned char)c));
  return r;
}

// Reads DNETDLL_NODES once, as "name=area.node" items split by semicolons. An item without "=" or
// with a bad address is skipped and the rest still count. The caller holds g_mutex.
void load_nodes() {
  if (g_nodes_loaded) return;
  g_nodes_loaded = true;
  const char* e = std::getenv("DNETDLL_NODES");
  if (!e) return;
  std::string all = e;
  size_t pos = 0;
  // With <=, a list that ends in a semicolon gives one last empty item, which has no "=" and is
  // passed over.
  while (pos <= all.size()) {
    size_t semi = all.find(';', pos);
    std::string item = all.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
    size_t eq = item.find('=');
    uint16_t a;
    if (eq != std::string::npos && parse_addr(item.c_str() + eq + 1, &a))
      g_nodes[upper(item.substr(0, eq))] = a;
    if (semi == std::string::npos) break;
    pos = semi + 1;
  }
}

// The node's own address, settled on first use: DNETDLL_NODE if it parses, else 1.1, which is
// 1025. Later changes of the environment have no effect.
uint16_t local_node() {
  if (!g_local_set) {
    g_local_set = true;
    g_local_node = 1 * 1024 + 1;
    uint16_t a;
    const char* e = std::getenv("DNETDLL_NODE");
    if (e && parse_addr(e, &a)) g_local_node = a;
  }
  return g_local_node;
}

std::string reg_dir() {
  const char* e = std::getenv("DNETDLL_DIR");
  if (e && *e) return e;
  return "/tmp/dnetdll-" + std::to_string(getuid());
}

// The file in which a listener publishes its port and a caller looks for it; both sides must build
// the same name. Object 17 on node 1.1 gives "1025-17", and a named object "my.obj" gives
// "1025-MY_OBJ".
std::string reg_name(uint16_t node, const sockaddr_dn& a) {
  std::string obj;
  if (a.sdn_objnum != 0) {
    obj = std::to_string(a.sdn_objnum);
  } else {
    // The length comes from the program and may exceed the 16 bytes that are used of the name.
    size_t n = a.sdn_objnamel > 16 ? 16 : a.sdn_objnamel;
    obj = upper(std::string(a.sdn_objname, n));
    // Anything that could act as a path separator or a dot becomes "_", so the name stays one file
    // inside the directory.
    for (auto& c : obj)
      if (!std::isalnum((unsigned char)c) && c != '_' && c != '$') c = '_';
  }
  return reg_dir() + "/" + std::to_string(node) + "-" + obj;
}

uint16_t addr_of(const dn_naddr& a) { return uint16_t(a.a_addr[0] | a.a_addr[1] << 8); }
// DECnet addresses are stored low byte first whatever the host's byte order: 1026 is stored as 2,
// 4.
void set_addr(dn_naddr* a, uint16_t v) {
  a->a_len = 2;
  a->a_addr[0] = uint8_t(v);
  a->a_addr[1] = uint8_t(v >> 8);
}

// Waits until fd is ready for events; false on time-out.
bool wait_fd(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, ms);
    // A signal starts the wait again with the full time.
    if (r < 0 && errno == EINTR) continue;
    // An error or hang-up also counts as ready; the send or recv that follows then reports it.
    return r > 0;
  }
}

// Sends all n bytes, going on after short writes. On false, part of them may already have gone
// out.
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    // Without MSG_NOSIGNAL, writing to a connection the partner has closed would raise SIGPIPE and
    // by default end the program.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_fd(fd, POLLOUT, io_wait_ms())) return false;
      continue;
    }
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Reads exactly n bytes. The time limit applies to each wait for more, not to the whole; end of
// stream before n bytes is a failure.
bool read_all(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    if (!wait_fd(fd, POLLIN, io_wait_ms())) return false;
    ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// Builds header and body in one buffer so that they are sent together. A 17-byte body gives a
// length field of 18 and 22 bytes on the wire.
bool send_frame(int fd, uint8_t type, const uint8_t* body, size_t n) {
  std::vector<uint8_t> f(5 + n);
  uint32_t len = uint32_t(n + 1);
  f[0] = uint8_t(len);
  f[1] = uint8_t(len >> 8);
  f[2] = uint8_t(len >> 16);
  f[3] = uint8_t(len >> 24);
  f[4] = type;
  if (n) std::memcpy(f.data() + 5, body, n);
  return write_all(fd, f.data(), f.size());
}

bool read_frame(int fd, uint8_t* type, std::vector<uint8_t>* body) {
  uint8_t h[4];
  if (!read_all(fd, h, 4)) return false;
  // The top byte is widened before its shift because h[3] << 24 as an int could run into the sign
  // bit.
  uint32_t len = uint32_t(h[0] | h[1] << 8 | h[2] << 16 | uint32_t(h[3]) << 24);
  // Zero is invalid because the type byte is always counted. After a failure here the position in
  // the stream is lost, so callers give the connection up.
  if (len < 1 || len > kMaxFrame) return false;
  if (!read_all(fd, type, 1)) return false;
  body->resize(len - 1);
  return len == 1 || read_all(fd, body->data(), len - 1);
}

// Optional data always travels as 17 bytes, the length and then all 16 data bytes, whatever the
// length says. That keeps the offsets in a CONNECT body fixed.
void opt_frame(const OptData& d, uint8_t out[17]) {
  out[0] = d.len;
  std::memcpy(out + 1, d.data, 16);
}
// Reads the 17-byte form at offset at. A body too short for it gives empty data, not an error, and
// a length above 16 is cut to 16.
void opt_from(const std::vector<uint8_t>& b, size_t at, OptData* d) {
  *d = OptData{};
  if (b.size() < at + 17) return;
  d->len = b[at] > 16 ? 16 : b[at];
  std::memcpy(d->data, b.data() + at + 1, 16);
}

// A link is up: its timers start now.
void link_up(Sock& k) {
  k.state = SockState::Connected;
  // Without this the inactivity time would be counted from 0 and the first service() would ask for
  // an acknowledgement at once.
  k.heard_at = now_ms();
}

// Low byte first, the order in which service() reads the count of an ACK.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// Moves a connected link, under the lock: what its connection holds is read ahead (records,
// acknowledgements, requests for one, the end), what came is acknowledged, and the timers run.
// Waits on nothing but a full connection of an acknowledgement.
void service(Sock& k) {
  // Once rx_ended is set nothing more is read or sent, so the later calls that come here do no
  // harm to the queued records.
  if (k.state != SockState::Connected || k.fd < 0 || k.rx_ended) return;
  // One reading of the clock serves the whole pass, so a frame taken now has an age of exactly 0
  // when the timers are checked below.
  uint64_t t = now_ms();
  bool ended = false, asked = false;
  // The whole frames of what has been read (some may wait from a call that had read far enough
  // ahead).
  auto take = [&] {
    size_t at = 0;
    // Five bytes are the smallest frame, a length of 1 and its type; with fewer there is no type
    // to read yet.
    while (!ended && k.rx.size() < kReadAhead && k.inbuf.size() - at >= 5) {
      const uint8_t* h = k.inbuf.data() + at;
      uint32_t len = uint32_t(h[0] | h[1] << 8 | h[2] << 16 | uint32_t(h[3]) << 24);
      if (len < 1 || len > kMaxFrame) {
        ended = true;  // the stream cannot be trusted past this
        break;
      }
      if (k.inbuf.size() - at < 4 + size_t(len)) break;
      uint8_t type = h[4];
      // For a 3-byte record len is 4: the body is h[5] to h[7] and the frame takes 8 bytes.
      std::vector<uint8_t> body(h + 5, h + 4 + len);
      at += 4 + size_t(len);
      // Any frame proves the partner alive, so it also answers a probe, not only an ACK does.
      k.heard_at = t;
      k.probe_at = 0;
      if (type == F_DATA) {
        k.rx.push_back(std::move(body));
        k.taken++;
      } else if (type == F_ACK && body.size() >= 4) {
        uint64_t acked = uint32_t(body[0] | body[1] << 8 | body[2] << 16 | uint32_t(body[3]) << 24);
        // An ACK carries the number of records taken since the last one, not a running total. It
        // is held to what is outstanding: with 3 unacknowledged, a count of 5 leaves 0 and does
        // not wrap round.
        k.unacked -= acked < k.unacked ? acked : k.unacked;
        k.unacked_since = t;  // what is still out waits from now
      } else if (type == F_PROBE) {
        asked = true;
      } else if (type == F_DISCONNECT) {
        opt_from(body, 0, &k.in_disdata);
        k.has_in_disdata = true;
        ended = true;
      } else {
        ended = true;  // nothing else belongs on a running link
      }
    }
    // Done once after the loop, as h points into inbuf and each erase moves what remains.
    k.inbuf.erase(k.inbuf.begin(), k.inbuf.begin() + long(at));
  };
  take();
  uint8_t buf[4096];
  // When the read-ahead is full the rest is left in the kernel, where TCP's own flow control in
  // time holds the partner back.
  while (!ended && k.rx.size() < kReadAhead) {
    // MSG_DONTWAIT is needed because the descriptor itself is a blocking one and g_mutex is held
    // here.
    ssize_t n = recv(k.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    if (n <= 0) {
      // The connection's end: the records before it are still the program's.
      take();
      ended = true;
      break;
    }
    k.inbuf.insert(k.inbuf.end(), buf, buf + n);
    take();
  }
  // An ended link sends no acknowledgement and runs no timers; its queued records remain for
  // SREAD_DLL.
  if (ended) {
    k.rx_ended = true;
    return;
  }
  bool behind = k.rx.size() >= kReadAhead;
  // A probe is answered at once, even with a count of 0. Otherwise records are acknowledged in
  // every pass while there is room; with 64 queued, the count waits until 16 have been taken in.
  if (asked || k.taken >= kAckBatch || (k.taken && !behind)) {
    uint8_t count[4];
    put32(count, uint32_t(k.taken));
    k.taken = 0;
    if (!send_frame(k.fd, F_ACK, count, 4)) k.rx_ended = true;
  }
  // A partner silent since time 0 is probed by the first pass at 10000 ms or later; if that is at
  // 10000 and nothing has come by 20000, the link fails. Nothing runs in the background: the
  // timers move only when SREAD_DLL, SWRITE_DLL or SELECT_DLL calls here.
  if ((k.unacked && t - k.unacked_since >= kAckTimeoutMs) || (k.probe_at && t - k.probe_at >= kAckTimeoutMs)) {
    k.rx_ended = true;  // the partner has stopped answering: the link has failed
  } else if (!k.probe_at && t - k.heard_at >= kInactivityMs) {
    if (send_frame(k.fd, F_PROBE, nullptr, 0)) k.probe_at = t;
    else k.rx_ended = true;
  }
}

// Takes the lowest free slot, reset to its defaults, or returns -1 when the table is full. Numbers
// 0 to 2 are not handed out. The caller holds g_mutex until it has filled the slot.
int new_socket() {
  for (int i = 3; i < DNET_MAX_SOCKETS; i++)
    if (!g_socks[i].used) {
      g_socks[i] = Sock{};
      g_socks[i].used = true;
      return i;
    }
  return -1;
}

}  // namespace

// Reserves only a table slot; the host socket is made later, by LISTEN_DLL or CONNECT_DLL.
int SOCKET_DLL(int domain, int type, int protocol, int16_t* err) {
  if (domain != DNET_AF_DECNET || type != DNET_SOCK_SEQPACKET || protocol != 0)
    return fail(err, DNET_E_INVAL);
  std::lock_guard<std::mutex> lock(g_mutex);
  int s = new_socket();
  return s < 0 ? fail(err, DNET_E_MFILE) : s;
}

// Only records the name. Nothing is published until LISTEN_DLL, and binding again before that
// replaces the name.
int BIND_DLL(int s, const sockaddr_dn* addr, int len, int16_t* err) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Sock* k = sock_of(s);
  if (!k) return fail(err, DNET_E_BADF);
  if (!addr || len < int(sizeof(sockaddr_dn)) || k->state != SockState::Fresh)
    return fail(err, DNET_E_INVAL);
  k->local = *addr;
  k->bound = true;
  return 0;
}

// Opens a loopback port chosen by the system and writes its number to the file named after this
// node and object, where CONNECT_DLL finds it. The socket must be bound and not yet in use.
int LISTEN_DLL(int s, int backlog, int16_t* err) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Sock* k = sock_of(s);
  if (!k) return fail(err, DNET_E_BADF);
  if (!k->bound || k->state != SockState::Fresh) return fail(err, DNET_E_INVAL);
  std::string dir = reg_dir();
  // The result is not needed: the directory may exist already, and if it cannot be made the fopen
  // below fails.
  mkdir(dir.c_str(), 0700);
  std::string file = reg_name(local_node(), k->local);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(err, DNET_E_MFILE);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t sl = sizeof in;
  // sin_port is still 0, which asks for any free port; getsockname then fills in the one given.
  // The file is written only after listen, so a caller that reads the port finds it open.
  if (bind(fd, (sockaddr*)&in, sizeof in) < 0 || listen(fd, backlog > 0 ? backlog : 1) < 0 ||
      getsockname(fd, (sockaddr*)&in, &sl) < 0) {
    close(fd);
    return fail(err, DNET_E_ADDRINUSE);
  }
  FILE* f = std::fopen(file.c_str(), "w");
  if (!f) {
    close(fd);
    return fail(err, DNET_E_ADDRINUSE);
  }
  std::fprintf(f, "%u\n", unsigned(ntohs(in.sin_port)));
  std::fclose(f);
  k->fd = fd;
  k->regfile = file;
  k->state = SockState::Listening;
  return 0;
}

namespace {

// Differs from the -1 of fail(), so that ACCEPT_DLL can tell a stray connection, after which it
// goes on waiting, from a real failure.
constexpr int kNotACaller = -2;

// A connection just accepted on a listening object: its first frame must be a CONNECT. Returns
// the new link's socket number, kNotACaller (the connection dropped) or a failure.
int take_caller(int fd, const sockaddr_dn& local, bool accept_mode, const OptData& default_accept,
                sockaddr_dn* addr, int* len, int16_t* err) {
  int one = 1;
  // Frames are small and often wait for an answer, so they must not be held back to be joined with
  // later ones.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  uint8_t type = 0;
  std::vector<uint8_t> body;
  // A CONNECT body is 37 bytes: caller's node (2), object number (1), name length (1), name (16)
  // and connect data (17), which therefore starts at offset 20.
  if (!read_frame(fd, &type, &body) || type != F_CONNECT || body.size() < 37) {
    close(fd);  // not a DECnet caller
    return kNotACaller;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  int ns = new_socket();
  if (ns < 0) {
    close(fd);
    return fail(err, DNET_E_MFILE);
  }
  Sock& n = g_socks[ns];
  n.fd = fd;
  n.local = local;
  // The listener's accept data is the default; in accept mode the program can replace it on the
  // new socket before accepting.
  n.out_condata = default_accept;
  n.peer = sockaddr_dn{};
  n.peer.sdn_family = DNET_AF_DECNET;
  set_addr(&n.peer.sdn_add, uint16_t(body[0] | body[1] << 8));
  opt_from(body, 20, &n.in_condata);
  n.state = SockState::Pending;
  if (!accept_mode) {
    uint8_t b[17];
    opt_frame(n.out_condata, b);
    if (!send_frame(fd, F_ACCEPT, b, 17)) {
      close(fd);
      // Frees the slot, which the program never gets to know of.
      n = Sock{};
      return fail(err, DNET_E_PIPE);
    }
    link_up(n);
  }
  // A missing or short address buffer does not fail the call; GETPEERNAME_DLL can still give the
  // address later.
  if (addr && len && *len >= int(sizeof(sockaddr_dn))) {
    *addr = n.peer;
    *len = sizeof(sockaddr_dn);
  }
  return ns;
}

}  // namespace

int ACCEPT_DLL(int s, sockaddr_dn* addr, int* len, int16_t* err) {
  int lfd;
  bool accept_mode;
  sockaddr_dn local;
  OptData default_accept;
  {
    // The listener's settings are copied so that the lock is free during the wait; changes made to
    // them meanwhile apply from the next ACCEPT_DLL.
    std::lock_guard<std::mutex> lock(g_mutex);
    Sock* k = sock_of(s);
    if (!k) return fail(err, DNET_E_BADF);
    if (k->state != SockState::Listening) return fail(err, DNET_E_INVAL);
    lfd = k->fd;
    accept_mode = k->accept_mode;
    local = k->local;
    default_accept = k->out_condata;
  }
  for (;;) {
    // Each round has the full wait, so a dropped connection starts the time again.
    if (!wait_fd(lfd, POLLIN, io_wait_ms())) return fail(err, DNET_E_TIMEDOUT);
    int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return fail(err, DNET_E_PIPE);
    }
    int ns = take_caller(fd, local, accept_mode, default_accept, addr, len, err);
    if (ns != kNotACaller) return ns;
  }
}

// Runs the accepting side on a descriptor the caller supplies, with no listener. The descriptor is
// given away, on failure too, and both kinds of failure return -1.
int dnet_incoming_for_test(int fd, bool accept_mode) {
  int16_t err = 0;
  int ns = take_caller(fd, sockaddr_dn{}, accept_mode, OptData{}, nullptr, nullptr, &err);
  return ns < 0 ? -1 : ns;
}

int GETPEERNAME_DLL(int s, sockaddr_dn* addr, int* len, int16_t* err) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Sock* k = sock_of(s);
  if (!k) return fail(err, DNET_E_BADF);
  // Pending is allowed so that a program in accept mode can see who is calling before it decides.
  if (k->state != SockState::Connected && k->state != SockState::Pending) return fail(err, DNET_E_NOTCONN);
  if (!addr || !len || *len < int(sizeof(sockaddr_dn))) return fail(err, DNET_E_INVAL);
  *addr = k->peer;
  *len = sizeof(sockaddr_dn);
  return 0;
}

// Finds the listener's port through its registration file, sends CONNECT and waits for the answer.
// Failures before an answer arrives leave the socket Fresh, so the call may be repeated; any
// answer but ACCEPT ends it.
int CONNECT_DLL(int s, const sockaddr_dn* addr, int len, int16_t* err) {
  std::string file;
  OptData cd;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Sock* k = sock_of(s);
    if (!k) return fail(err, DNET_E_BADF);
    if (!addr || len < int(sizeof(sockaddr_dn)) || k->state != SockState::Fresh)
      return fail(err, DNET_E_INVAL);
    file = reg_name(addr_of(addr->sdn_add), *addr);
    cd = k->out_condata;
    k->peer = *addr;
  }
  unsigned port = 0;
  FILE* f = std::fopen(file.c_str(), "r");
  if (!f) return fail(err, DNET_E_CONNREFUSED);
  int got = std::fscanf(f, "%u", &port);
  std::fclose(f);
  // An empty or garbled file is treated like a missing listener.
  if (got != 1 || port == 0 || port > 65535) return fail(err, DNET_E_CONNREFUSED);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(err, DNET_E_MFILE);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in.sin_port = htons(uint16_t(port));
  if (connect(fd, (sockaddr*)&in, sizeof in) < 0) {
    close(fd);
    return fail(err, DNET_E_CONNREFUSED);
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  uint8_t body[37] = {};
  uint16_t me = local_node();
  body[0] = uint8_t(me);
  body[1] = uint8_t(me >> 8);
  body[2] = addr->sdn_objnum;
  body[3] = uint8_t(addr->sdn_objnamel > 16 ? 16 : addr->sdn_objnamel);
  std::memcpy(body + 4, addr->sdn_objname, 16);
  opt_frame(cd, body + 20);
  uint8_t type = 0;
  std::vector<uint8_t> ans;
  // If the listener is in accept mode the answer comes only when its program decides, which must
  // be within the wait limit.
  if (!send_frame(fd, F_CONNECT, body, sizeof body) || !read_frame(fd, &type, &ans)) {
    close(fd);
    return fail(err, DNET_E_CONNREFUSED);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  // The lock was released for the exchange, so the socket may have been closed in the meantime and
  // is looked up again.
  Sock* k = sock_of(s);
  if (!k) {
    close(fd);
    return fail(err, DNET_E_BADF);
  }
  if (type == F_ACCEPT) {
    opt_from(ans, 0, &k->in_condata);
    k->fd = fd;
    link_up(*k);
    return 0;
  }
  close(fd);
  k->state = SockState::Ended;
  // The partner's reason is kept although the call fails; GETSOCKOPT_DLL returns it under
  // DNET_SO_DISDATA.
  if (type == F_REJECT || type == F_DISCONNECT) {
    opt_from(ans, 0, &k->in_disdata);
    k->has_in_disdata = true;
  }
  return fail(err, DNET_E_CONNREFUSED);
}

int SETSOCKOPT_DLL(int s, int level, int option, const void* data, int len, int16_t* err) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Sock* k = sock_of(s);
  if (!k) return fail(err, DNET_E_BADF);
  if (level != DNET_SOL_DECNET) return fail(err, DNET_E_INVAL);
  switch (option) {
    // What the connect data is used for depends on the socket: sent with CONNECT by a caller, the
    // default accept data on a listener, sent with ACCEPT on a Pending socket. It must be set
    // before that step.
    case DNET_SO_CONDATA:
    case DNET_SO_DISDATA: {
      if (!data || len < int(sizeof(optdata_dn))) return fail(err, DNET_E_INVAL);
      optdata_dn o;
      std::memcpy(&o, data, sizeof o);
      if (o.opt_optl > 16) return fail(err, DNET_E_INVAL);
      OptData& d = option == DNET_SO_CONDATA ? k->out_condata : k->out_disdata;
      d.len = uint8_t(o.opt_optl);
      // All 16 bytes go on the wire, so what is left of an earlier, longer value is cleared first.
      std::memset(d.data, 0, 16);
      std::memcpy(d.data, o.opt_data, o.opt_optl);
      return 0;
    }
    case DNET_SO_ACCEPTMODE:
      if (!data || len < 1) return fail(err, DNET_E_INVAL);
      k->accept_mode = *static_cast<const uint8_t*>(data) == 1;
      return 0;
    // The program's decision on a Pending caller, possible once. Accepting brings the link up;
    // rejecting, or failing to send either answer, closes the connection and leaves the socket
    // Ended.
    case DNET_SO_CONACCEPT:
    case DNET_SO_CONREJECT: {
      if (k->state != SockState::Pending) return fail(err, DNET_E_NOTCONN);
      uint8_t b[17];
      bool accept = option == DNET_SO_CONACCEPT;
      opt_frame(accept ? k->out_condata : k->out_disdata, b);
      bool ok = send_frame(k->fd, accept ? F_ACCEPT : F_REJECT, b, 17);
      if (accept && ok) {
        link_up(*k);
        return 0;
      }
      close(k->fd);
      k->fd = -1;
      k->state = SockState::Ended;
      return ok ? 0 : fail(err, DNET_E_PIPE);
    }
    default:
      return fail(err, DNET_E_INVAL);
  }
}

// Returns what the partner sent, not what SETSOCKOPT_DLL stored here. Empty data is reported as a
// length of 0 with success.
int GETSOCKOPT_DLL(int s, int level, int option, void* data, int* len, int16_t* err) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Sock* k = sock_of(s);
  if (!k) return fail(err, DNET_E_BADF);
  if (level != DNET_SOL_DECNET || !data || !len || *len < int(sizeof(optdata_dn)))
    return fail(err, DNET_E_INVAL);
  const OptData* d;
  if (option == DNET_SO_CONDATA) {
    d = &k->in_condata;
  } else if (option == DNET_SO_DISDATA) {
    if (!k->has_in_disdata) {
      *len = 0;
      return 0;
    }
    d = &k->in_disdata;
  } else {
    return fail(err, DNET_E_INVAL);
  }
  optdata_dn o{};
  o.opt_optl = d->len;
  std::memcpy(o.opt_data, d->data, 16);
  std::memcpy(data, &o, sizeof o);
  *len = d->len ? int(sizeof o) : 0;
  return 0;
}

// Returns one record per call. A record longer than the buffer is cut and its rest dropped: 10
// bytes read with len 4 return 4, and the next call gives the next record. 0 means the end of the
// link, and is also the result for an empty record.
int SREAD_DLL(int s, void* buffer, int len, int16_t* err) {
  int waited = 0, limit = io_wait_ms();
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      Sock* k = sock_of(s);
      if (!k) return fail(err, DNET_E_BADF);
      if (k->state == SockState::Ended) return 0;
      if (k->state != SockState::Connected) return fail(err, DNET_E_NOTCONN);
      if (!buffer || len < 0) return fail(err, DNET_E_INVAL);
      service(*k);
      if (!k->rx.empty()) {
        std::vector<uint8_t> r = std::move(k->rx.front());
        k->rx.pop_front();
        size_t n = r.size() < size_t(len) ? r.size() : size_t(len);
        if (n) std::memcpy(buffer, r.data(), n);  // an empty record has no bytes to copy
        return int(n);
      }
      // Tested only after the queue, so records that came before the end are delivered first.
      if (k->rx_ended || waited >= limit) {
        k->state = SockState::Ended;  // a read that waits too long ends the link too
        return 0;
      }
      fd = k->fd;
    }
    // A second at most at a time, so that the link's timers run while the read waits.
    int step = limit - waited < 1000 ? limit - waited : 1000;
    auto t0 = std::chrono::steady_clock::now();
    wait_fd(fd, POLLIN, step);
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // Counting at least 1 ms a round makes sure the loop reaches its limit even if every wait
    // returns at once.
    waited += spent > 0 ? int(spent) : 1;
  }
}

// Sends one record as one DATA frame; len 0 sends an empty record. Success means the bytes were
// handed to TCP, while the partner's acknowledgement is looked for in later service() calls.
int SWRITE_DLL(int s, const void* buffer, int len, int16_t* err) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Sock* k = sock_of(s);
    if (!k) return fail(err, DNET_E_BADF);
    if (k->state != SockState::Connected) return fail(err, DNET_E_PIPE);
    if ((!buffer && len > 0) || len < 0) return fail(err, DNET_E_INVAL);
    service(*k);
    if (k->rx_ended) return fail(err, DNET_E_PIPE);  // the link has ended or failed
    fd = k->fd;
  }
  if (!send_frame(fd, F_DATA, static_cast<const uint8_t*>(buffer), size_t(len))) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Part of the frame may have gone out, after which the partner could not find the start of
    // another, so the link cannot go on.
    if (Sock* k = sock_of(s)) k->state = SockState::Ended;
    return fail(err, DNET_E_PIPE);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (Sock* k = sock_of(s)) {
    // The time runs from the oldest wait: later records do not restart it, otherwise steady
    // writing would hide a partner that has stopped answering.
    if (!k->unacked) k->unacked_since = now_ms();
    k->unacked++;
  }
  return len;
}

int SCLOSE_DLL(int s, int16_t* err) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Sock* k = sock_of(s);
  if (!k) return fail(err, DNET_E_BADF);
  if (k->fd >= 0) {
    if (k->state == SockState::Connected && !k->rx_ended) {
      uint8_t b[17];
      opt_frame(k->out_disdata, b);
      // The result is ignored, as the socket is freed either way. A link that has already ended,
      // or one still Pending, gets no DISCONNECT.
      send_frame(k->fd, F_DISCONNECT, b, 17);
    }
    shutdown(k->fd, SHUT_RDWR);
    close(k->fd);
  }
  // Once the file is gone, new callers are refused without trying a port that is no longer open.
  if (!k->regfile.empty()) unlink(k->regfile.c_str());
  *k = Sock{};
  return 0;
}

// In the masks, bit i stands for socket i. The inputs are copied first and the masks are written
// only on success, so a failed call leaves them as they were. A null timeout waits without limit.
int SELECT_DLL(int nfds, uint32_t* readmask, uint32_t* writemask, uint32_t* exceptmask,
               const timeval_dn* timeout, int16_t* err) {
  if (nfds < 0 || nfds > DNET_MAX_SOCKETS) return fail(err, DNET_E_INVAL);
  uint32_t r = readmask ? *readmask : 0, w = writemask ? *writemask : 0, x = exceptmask ? *exceptmask : 0;
  long ms = -1;
  // Rounded down to milliseconds: 2 s and 500000 us give 2500, and less than 1000 us gives only a
  // look.
  if (timeout) ms = long(timeout->tv_sec) * 1000 + timeout->tv_usec / 1000;
  auto start = std::chrono::steady_clock::now();
  uint32_t rr = 0, wr = 0, xr = 0;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<int> which;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      for (int i = 0; i < nfds; i++) {
        uint32_t bit = 1u << i;
        if (!((r | w | x) & bit)) continue;
        Sock* k = sock_of(i);
        if (!k) return fail(err, DNET_E_BADF);
        // Read first, because records may already have been taken off the connection, where poll
        // would no longer see them.
        service(*k);
        bool connected = k->state == SockState::Connected;
        bool records = connected && !k->rx.empty();
        if (k->fd < 0 || k->state == SockState::Ended || (connected && k->rx_ended && !records)) {
          // A link that has ended reads as ready (the read gives 0) and is broken.
          if (r & bit) rr |= bit;
          if (x & bit) xr |= bit;
          continue;
        }
        if (records && (r & bit)) rr |= bit;
        short ev = 0;
        // With a record queued the socket is ready already, so only its other events are worth
        // polling.
        if ((r & bit) && !records) ev |= POLLIN;
        if (w & bit) ev |= POLLOUT;
        if (!ev) continue;
        fds.push_back(pollfd{k->fd, ev, 0});
        which.push_back(i);
      }
    }
    long left = -1;
    if (ms >= 0) {
      long spent = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
      left = ms > spent ? ms - spent : 0;
    }
    // Ready already: only look; else wait at most a second at a time, so that the links'
    // timers run while the caller waits.
    int wait = (rr | xr) ? 0 : left < 0 || left > 1000 ? 1000 : int(left);
    bool again = false;
    if (!fds.empty()) {
      int n;
      do n = poll(fds.data(), fds.size(), wait); while (n < 0 && errno == EINTR);
      if (n < 0) return fail(err, DNET_E_INVAL);
      std::lock_guard<std::mutex> lock(g_mutex);
      for (size_t j = 0; j < fds.size(); j++) {
        uint32_t bit = 1u << which[j];
        Sock* k = sock_of(which[j]);
        bool connected = k && k->state == SockState::Connected;
        if ((fds[j].revents & POLLOUT) && (w & bit)) wr |= bit;
        // On a connected link incoming bytes are not yet readiness, only a reason for another
        // round, in which service() sorts them.
        if (connected) {
          // What came may be acknowledgements only: the next round reads it and tells.
          if (fds[j].revents & (POLLIN | POLLERR | POLLHUP)) again = true;
          continue;
        }
        // On a listening socket this means a caller is waiting for ACCEPT_DLL.
        if ((fds[j].revents & POLLIN) && (r & bit)) rr |= bit;
        if ((fds[j].revents & (POLLERR | POLLHUP | POLLNVAL)) && (x & bit)) xr |= bit;
      }
    } else if (wait > 0) {
      // With no descriptor to watch, poll serves as a plain sleep.
      poll(nullptr, 0, wait);
    }
    if (rr | wr | xr) break;
    // Comes before the time check, so that even a zero timeout reads what has just arrived before
    // it reports nothing.
    if (again) continue;
    // The wait just made used up the time left: 300 ms left are waited in one go and end here,
    // while 2500 are waited 1000 first and go round again.
    if (left >= 0 && left <= wait) break;
  }
  if (readmask) *readmask = rr;
  if (writemask) *writemask = wr;
  if (exceptmask) *exceptmask = xr;
  int count = 0;
  // m &= m - 1 clears the lowest set bit. The masks are joined first, so a socket ready for both
  // reading and writing counts once.
  for (uint32_t m = rr | wr | xr; m; m &= m - 1) count++;
  return count;
}

// Unlike most calls here, returns 1 for success and 0 for failure.
int DNET_ADDR_DLL(const char* text, dn_naddr* addr, int16_t* err) {
  uint16_t a;
  if (!addr || !parse_addr(text, &a)) {
    if (err) *err = DNET_E_INVAL;
    return 0;
  }
  set_addr(addr, a);
  return 1;
}

// Ignores case, and writes the address as two bytes, low byte first.
int GETNODEBYNAME_DLL(const char* name, uint8_t* addr, int16_t* err) {
  if (!name || !addr) return fail(err, DNET_E_INVAL);
  std::lock_guard<std::mutex> lock(g_mutex);
  load_nodes();
  auto it = g_nodes.find(upper(name));
  if (it == g_nodes.end()) return fail(err, DNET_E_NOHOST);
  addr[0] = uint8_t(it->second);
  addr[1] = uint8_t(it->second >> 8);
  return 0;
}

// Gives the node's name if one is known, else "area.node": 1026 becomes "1.2". text must have room
// for 32 bytes. If several names share the address, the first in sorted order is given.
int DNET_HTOA_DLL(const dn_naddr* addr, char* text, int16_t* err) {
  if (!addr || !text) return fail(err, DNET_E_INVAL);
  uint16_t a = addr_of(*addr);
  std::lock_guard<std::mutex> lock(g_mutex);
  load_nodes();
  for (auto& [name, v] : g_nodes)
    if (v == a) {
      std::snprintf(text, 32, "%s", name.c_str());
      return 0;
    }
  std::snprintf(text, 32, "%u.%u", unsigned(a >> 10), unsigned(a & 1023));
  return 0;
}

void dnet_define_node(const char* name, uint16_t address) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Loaded first so that a later first load from the environment cannot overwrite this definition.
  load_nodes();
  if (name) g_nodes[upper(name)] = address;
}

// A null pointer goes back to the steady clock. The function is called with g_mutex held in
// places, so it must not call back into this library.
void dnet_set_clock(uint64_t (*now)()) {
  std::lock_guard<std::mutex> lock(g_mutex);
  clock_hook = now;
}

void dnet_set_local_node(uint16_t address) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Marks the address as settled, so local_node() does not look at DNETDLL_NODE afterwards.
  g_local_set = true;
  g_local_node = address;
}

uint16_t dnet_local_node() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return local_node();
}

// The descriptor still belongs to the socket and is closed with it, so the caller must not close
// it. Returns -1 for an unknown socket or one without a connection.
int dnet_host_fd(int s) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Sock* k = sock_of(s);
  return k ? k->fd : -1;
}
