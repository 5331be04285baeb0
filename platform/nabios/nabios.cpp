// The NABIOS stand-in: request blocks served from mapped segments, sessions carried over TCP on
// the loopback interface (the framing is described in nabios.h).
#include "nabios/nabios.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "win16/dos.h"

namespace {

struct Segment {
  uint8_t* base;
  size_t size;
};

// One frame's contents, possibly read by several RECEIVEs. It stays at the front of its session's
// queue until taken reaches bytes.size(), so an empty message is used up by the first RECEIVE.
struct Message {
  std::vector<uint8_t> bytes;
  size_t taken = 0;  // bytes already handed to earlier RECEIVEs
  uint8_t num = 0;   // the num byte each piece of it carries
  uint8_t code = 0;  // 0 data, NABIOS_RC_ABEND the session's end
};

// One connection to the gateway. The entry can outlive its socket: after an ABEND frame or a
// closed connection it stays in sessions with fd at -1, so queued messages can still be received
// until the program hangs up.
struct Session {
  int fd = -1;
  uint8_t lsn = 0;
  uint8_t lana = 0;
  bool calling = false;        // CALL sent, answer not yet read
  uint32_t call_ncb = 0;       // far address of the running CALL
  uint32_t call_buffer = 0;    // its lu_request
  std::vector<uint8_t> inbuf;  // bytes read, not yet a whole frame
  std::deque<Message> messages;
  std::deque<uint32_t> receives;  // running RECEIVEs, oldest first
  bool ended = false;          // the gateway ended it; RECEIVEs get 0x18 / 0x0A
  bool throttled = false;      // enough messages wait: the socket is not read (nor watched)
};

// Messages nobody has received yet stay in the socket beyond a bound: the gateway then waits,
// as the card's own flow control would make it.
constexpr size_t MAX_QUEUED = 64, MAX_INBUF = 2 * (3 + 0xFFFF);

std::map<uint16_t, Segment> segments;
std::map<uint8_t, Session> sessions;
uint16_t gateway_port;
int refuse_count;
uint8_t refuse_code;
uint8_t next_lsn = 1;
void (*change_hook)();
void (*completion_hook)();
void changed() {
  if (change_hook) change_hook();
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
uint32_t get32(const uint8_t* p) { return uint32_t(get16(p)) | uint32_t(get16(p + 2)) << 16; }

uint16_t port() {
  if (gateway_port) return gateway_port;
  const char* env = getenv("NABIOS_GATEWAY");
  return env ? uint16_t(atoi(env)) : 0;
}

bool send_frame(Session& s, uint8_t type, const uint8_t* data, size_t n, uint8_t flags_byte, bool with_flags) {
  std::vector<uint8_t> f;
  size_t len = n + (with_flags ? 1 : 0);
  // The length field has 16 bits and counts the flags byte, so a DATA frame carries at most 65534
  // bytes of the caller's data. With 300 bytes and a flags byte, len is 301 and goes out as 0x01
  // 0x2D.
  if (len > 0xFFFF || s.fd < 0) return false;
  f.push_back(type);
  f.push_back(uint8_t(len >> 8));
  f.push_back(uint8_t(len));
  if (with_flags) f.push_back(flags_byte);
  f.insert(f.end(), data, data + n);
  size_t done = 0;
  while (done < f.size()) {
    // MSG_NOSIGNAL turns a vanished gateway into an error return; without it SIGPIPE would by
    // default end the program.
    ssize_t w = ::send(s.fd, f.data() + done, f.size() - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Loopback buffers are large; a gateway that reads nothing at all is treated as gone.
      return false;
    }
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

// The completion byte is what a polling program watches, so deliver and frame_in fill in the
// length, number and session fields before calling this.
void complete(uint8_t* ncb, uint8_t code) {
  ncb[NCB_RETCODE] = code;
  ncb[NCB_CMD_CPLT] = code;
}

// A second call does nothing, as fd is already -1. The hook runs after fd is cleared, so a pump
// that calls nabios_fds from it no longer gets the closed socket.
void close_session(Session& s) {
  if (s.fd >= 0) {
    ::close(s.fd);
    s.fd = -1;
    changed();
  }
}

// Hands waiting message bytes to running RECEIVEs, oldest first.
int deliver(Session& s) {
  int made = 0;
  while (!s.receives.empty()) {
    // The block is resolved again on each attempt because its segment may have been unmapped since
    // the RECEIVE was posted; such a request is dropped without being counted.
    uint8_t* ncb = nabios_resolve(s.receives.front(), NCB_SIZE);
    if (!ncb) {
      s.receives.pop_front();
      continue;
    }
    if (s.messages.empty()) {
      // Queued messages go out before the end is reported: only an empty queue on an ended session
      // gives NABIOS_RC_CLOSED. On a live session the RECEIVEs keep waiting.
      if (!s.ended) break;
      s.receives.pop_front();
      put16(ncb + NCB_LENGTH, 0);
      complete(ncb, NABIOS_RC_CLOSED);
      made++;
      continue;
    }
    Message& m = s.messages.front();
    uint16_t room = get16(ncb + NCB_LENGTH);
    uint8_t* buf = nabios_resolve(get32(ncb + NCB_BUFFER), room);
    s.receives.pop_front();
    made++;
    if (!buf) {
      complete(ncb, NABIOS_RC_BAD_BUFFER);
      continue;
    }
    size_t left = m.bytes.size() - m.taken;
    // A 100-byte data message met by 64-byte RECEIVEs gives 64 bytes with NABIOS_RC_INCOMPLETE,
    // then 36 with code 0.
    size_t n = left < room ? left : room;
    if (n) memcpy(buf, m.bytes.data() + m.taken, n);
    m.taken += n;
    put16(ncb + NCB_LENGTH, uint16_t(n));
    ncb[NCB_NUM] = m.num;
    // Copied before pop_front destroys the message that m refers to. A nonzero code is kept on
    // each piece, so a partly read ABEND message reports 0x18 rather than NABIOS_RC_INCOMPLETE.
    uint8_t code = m.code;
    bool whole = m.taken >= m.bytes.size();
    if (whole) s.messages.pop_front();
    else if (code == 0) code = NABIOS_RC_INCOMPLETE;
    complete(ncb, code);
  }
  return made;
}

// Acts on one whole frame and returns how many requests it completed. p points into the session's
// inbuf, so nothing called from here may change that buffer.
int frame_in(Session& s, uint8_t type, const uint8_t* p, size_t n) {
  switch (type) {
    case NABIOS_FRAME_CALL_ANSWER: {
      if (!s.calling || n < 3) return 0;
      s.calling = false;
      uint8_t* ncb = nabios_resolve(s.call_ncb, NCB_SIZE);
      if (!ncb) return 0;
      ncb[NCB_NUM] = p[1];
      if (p[0] == 0) {
        // Byte 18 of the lu_request receives the LU number, which is why do_call demands 19 bytes
        // even for a shorter CALL length.
        if (uint8_t* req = nabios_resolve(s.call_buffer, 19)) req[18] = p[2];
        ncb[NCB_LSN] = s.lsn;
      } else {
        s.ended = true;
        close_session(s);
      }
      complete(ncb, p[0]);
      return 1;
    }
    case NABIOS_FRAME_DATA: {
      if (n < 1) return 0;
      Message m;
      m.num = p[0];
      m.bytes.assign(p + 1, p + n);
      s.messages.push_back(std::move(m));
      return deliver(s);
    }
    case NABIOS_FRAME_ABEND: {
      Message m;
      m.num = n ? p[0] : 0;
      m.code = NABIOS_RC_ABEND;
      if (n > 1) m.bytes.assign(p + 1, p + n);
      // Queued before deliver runs with ended set, so RECEIVEs first use up this message with 0x18
      // and later ones get 0x0A.
      s.messages.push_back(std::move(m));
      s.ended = true;
      close_session(s);
      return deliver(s);
    }
    default:
      return 0;  // unknown frames are dropped
  }
}

int read_session(Session& s) {
  int made = 0;
  if (s.fd < 0) return 0;
  uint8_t chunk[4096];
  bool eof = false;
  // At most 64 reads of 4096 bytes, 256 KB, per call, so one busy session cannot hold up the rest.
  // MAX_INBUF exceeds the largest frame of 65538 bytes, so an unfinished frame can still grow to
  // its end.
  for (int round = 0; round < 64 && s.messages.size() < MAX_QUEUED && s.inbuf.size() < MAX_INBUF; round++) {
    ssize_t r = ::recv(s.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) {
      eof = true;
      break;
    }
    s.inbuf.insert(s.inbuf.end(), chunk, chunk + r);
  }
  size_t at = 0;
  while (s.inbuf.size() - at >= 3) {
    size_t len = size_t(s.inbuf[at + 1]) << 8 | s.inbuf[at + 2];
    if (s.inbuf.size() - at - 3 < len) break;
    made += frame_in(s, s.inbuf[at], s.inbuf.data() + at + 3, len);
    at += 3 + len;
  }
  s.inbuf.erase(s.inbuf.begin(), s.inbuf.begin() + long(at));
  if (eof && s.fd >= 0) {
    // The gateway went away: a CALL still waiting fails, the receives see the end.
    close_session(s);
    s.ended = true;
    if (s.calling) {
      s.calling = false;
      if (uint8_t* ncb = nabios_resolve(s.call_ncb, NCB_SIZE)) complete(ncb, NABIOS_RC_NOT_FOUND);
      made++;
    } else if (s.messages.empty() || s.messages.back().code != NABIOS_RC_ABEND) {
      Message m;
      m.code = NABIOS_RC_ABEND;
      s.messages.push_back(std::move(m));
    }
  }
  return made + deliver(s);
}

uint8_t do_call(uint8_t* ncb, uint32_t self) {
  uint16_t len = get16(ncb + NCB_LENGTH);
  uint32_t bufaddr = get32(ncb + NCB_BUFFER);
  uint8_t* req = nabios_resolve(bufaddr, len < 19 ? 19 : len);
  if (!req) return NABIOS_RC_BAD_BUFFER;
  uint8_t callname[16], gwname[16];
  const uint8_t* cn = ncb + NCB_CALLNAME;
  if (cn[0] == 0 && cn[1] == 0) {  // indirect: far pointers to the gateway name and "SNA"
    const uint8_t* gw = nabios_resolve(get32(cn + 2), 16);
    const uint8_t* sna = nabios_resolve(get32(cn + 6), 16);
    if (!gw || !sna) return NABIOS_RC_BAD_BUFFER;
    memcpy(gwname, gw, 16);
    memcpy(callname, sna, 16);
  } else {
    memset(gwname, ' ', 16);
    memcpy(callname, cn, 16);
  }
  if (sessions.size() >= 32) return NABIOS_RC_TABLE_FULL;
  uint16_t p = port();
  int fd = p ? ::socket(AF_INET, SOCK_STREAM, 0) : -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(p);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  uint8_t lsn = 0;
  for (int i = 0; i < 255 && !lsn; i++) {
    // next_lsn wraps from 255 to 0 and is then moved on to 1. Numbers go round instead of being
    // reused at once, and those in use are passed over.
    uint8_t c = next_lsn++;
    if (!next_lsn) next_lsn = 1;
    if (c && !sessions.count(c)) lsn = c;
  }
  if (!lsn) {
    if (fd >= 0) ::close(fd);
    return NABIOS_RC_TABLE_FULL;
  }
  Session s;
  s.lsn = lsn;
  s.lana = ncb[NCB_LANA];
  s.call_ncb = self;
  s.call_buffer = bufaddr;
  ncb[NCB_CMD_CPLT] = NABIOS_RC_PENDING;
  if (fd < 0 || ::connect(fd, (sockaddr*)&a, sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    complete(ncb, NABIOS_RC_NOT_FOUND);  // no gateway by that name: the CALL fails later
    // The request itself was accepted, so its return code is 0; a no-wait program finds the
    // failure in the completion byte.
    ncb[NCB_RETCODE] = 0;
    return 0;
  }
  s.fd = fd;
  s.calling = true;
  std::vector<uint8_t> payload(callname, callname + 16);
  payload.insert(payload.end(), gwname, gwname + 16);
  payload.insert(payload.end(), ncb + NCB_NAME, ncb + NCB_NAME + 16);
  payload.insert(payload.end(), req, req + len);
  // s has been moved from, so only kept may be used below. The entry must exist before changed(),
  // or a hook that calls nabios_fds would miss the new socket.
  Session& kept = sessions[lsn] = std::move(s);
  changed();
  if (!send_frame(kept, NABIOS_FRAME_CALL, payload.data(), payload.size(), 0, false)) {
    close_session(kept);
    sessions.erase(lsn);
    complete(ncb, NABIOS_RC_NOT_FOUND);
    ncb[NCB_RETCODE] = 0;
  }
  return 0;
}

Session* session_of(uint8_t lsn) {
  auto it = sessions.find(lsn);
  return it == sessions.end() ? nullptr : &it->second;
}

uint8_t do_cancel(uint8_t* ncb) {
  uint32_t target = get32(ncb + NCB_BUFFER);
  uint8_t* t = nabios_resolve(target, NCB_SIZE);
  if (!t) return NABIOS_RC_BAD_BUFFER;
  // Only a block still reading 0xFF can be cancelled. nabios_request ran nabios_service first, so
  // a request whose answer was read there is already complete and counts as too late.
  if (t[NCB_CMD_CPLT] != NABIOS_RC_PENDING) return NABIOS_RC_CANCEL_LATE;
  for (auto& [lsn, s] : sessions) {
    if (s.calling && s.call_ncb == target) {
      s.calling = false;
      close_session(s);
      complete(t, NABIOS_RC_CANCELLED);
      sessions.erase(lsn);
      return 0;
    }
    for (auto it = s.receives.begin(); it != s.receives.end(); ++it) {
      if (*it == target) {
        s.receives.erase(it);
        complete(t, NABIOS_RC_CANCELLED);
        return 0;
      }
    }
  }
  return NABIOS_RC_CANCEL_LATE;
}

void int5a(DOSREGS* r, void*) { r->ax = nabios_request(nabios_far(r->es, r->bx)); }

// DPMI 0300h, for real-mode interrupt 5Ah only: the register image's ES (offset 34) and BX
// (offset 16), AL into EAX (offset 28).
void int31(DOSREGS* r, void*) {
  uint8_t* image = nabios_resolve(nabios_far(r->es, r->di), 50);
  if (r->ax != 0x0300 || (r->bx & 0xFF) != 0x5A || !image) {
    r->flags |= DOS_CARRY;
    return;
  }
  uint8_t al = nabios_request(nabios_far(get16(image + 34), get16(image + 16)));
  image[28] = al;
  // EAX is little-endian at offset 28, so clearing the next three bytes leaves the whole register
  // equal to AL.
  image[29] = image[30] = image[31] = 0;
  r->flags &= uint16_t(~DOS_CARRY);
}

}  // namespace

void nabios_map(uint16_t segment, void* base, size_t size) {
  if (size > 0x10000) size = 0x10000;
  segments[segment] = Segment{(uint8_t*)base, size};
}
void nabios_unmap(uint16_t segment) { segments.erase(segment); }

uint8_t* nabios_resolve(uint32_t far_address, size_t bytes) {
  auto it = segments.find(uint16_t(far_address >> 16));
  if (it == segments.end()) return nullptr;
  size_t off = far_address & 0xFFFF;
  // Subtracting instead of adding keeps a huge bytes value from wrapping past the check. In a
  // 256-byte segment, offset 250 allows 6 bytes and refuses 7; offset 256 with 0 bytes passes.
  if (off > it->second.size || bytes > it->second.size - off) return nullptr;
  return it->second.base + off;
}

void nabios_install() {
  dos_set_vector(0x5A, DOSVECTOR{int5a, nullptr, "NABIOS"});
  DOSVECTOR dpmi = dos_get_vector(0x31);
  if (!dpmi.proc || dpmi.proc == int31) dos_set_vector(0x31, DOSVECTOR{int31, nullptr, "NABIOS DPMI 0300h"});
}

void nabios_set_gateway(uint16_t p) { gateway_port = p; }
void nabios_set_change_hook(void (*hook)()) { change_hook = hook; }
void nabios_set_completion_hook(void (*hook)()) { completion_hook = hook; }
void nabios_refuse_next(int count, uint8_t code) {
  refuse_count = count;
  refuse_code = code;
}

uint8_t nabios_request(uint32_t far_address) {
  uint8_t* ncb = nabios_resolve(far_address, NCB_SIZE);
  if (!ncb) return NABIOS_RC_BAD_BUFFER;
  // Frames waiting in the sockets are taken in first, so the command below is judged against
  // sessions already answered or ended.
  nabios_service();
  uint8_t cmd = ncb[NCB_COMMAND];
  if (refuse_count > 0 && cmd != NABIOS_PROBE) {
    refuse_count--;
    ncb[NCB_RETCODE] = refuse_code;
    return refuse_code;
  }
  uint8_t rc;
  switch (cmd & 0x7F) {
    case NABIOS_CALL & 0x7F:
      rc = do_call(ncb, far_address);
      break;
    case NABIOS_SEND: {
      Session* s = session_of(ncb[NCB_LSN]);
      uint16_t len = get16(ncb + NCB_LENGTH);
      uint8_t* buf = nabios_resolve(get32(ncb + NCB_BUFFER), len);
      if (!s || s->calling) rc = NABIOS_RC_BAD_LSN;
      else if (!buf) rc = NABIOS_RC_BAD_BUFFER;
      else if (s->ended) rc = NABIOS_RC_CLOSED;
      else rc = send_frame(*s, NABIOS_FRAME_DATA, buf, len, 0, true) ? 0 : NABIOS_RC_CLOSED;
      if (cmd & NABIOS_NOWAIT) {  // a no-wait SEND is accepted and completes at once
        // The program reads the outcome here. On an ended session AL is 0 and this byte 0x0A; only
        // a bad session or buffer is refused outright.
        ncb[NCB_CMD_CPLT] = rc;
        rc = rc == NABIOS_RC_BAD_LSN || rc == NABIOS_RC_BAD_BUFFER ? rc : 0;
      }
      break;
    }
    case NABIOS_RECEIVE: {
      Session* s = session_of(ncb[NCB_LSN]);
      uint16_t len = get16(ncb + NCB_LENGTH);
      if (!s || s->calling) rc = NABIOS_RC_BAD_LSN;
      else if (!nabios_resolve(get32(ncb + NCB_BUFFER), len)) rc = NABIOS_RC_BAD_BUFFER;
      else if (!(cmd & NABIOS_NOWAIT)) rc = NABIOS_RC_BAD_COMMAND;  // only no-wait receives here
      else {
        // Must come before deliver, which may complete the request at once; set afterwards, it
        // would overwrite the result and leave the program waiting.
        ncb[NCB_CMD_CPLT] = NABIOS_RC_PENDING;
        s->receives.push_back(far_address);
        bool at_once = deliver(*s) > 0;
        if (s->throttled && s->messages.size() < MAX_QUEUED) {
          s->throttled = false;
          changed();
        }
        if (at_once && completion_hook) completion_hook();
        rc = 0;
      }
      break;
    }
    case NABIOS_HANGUP: {
      Session* s = session_of(ncb[NCB_LSN]);
      if (!s) {
        rc = NABIOS_RC_BAD_LSN;
        break;
      }
      rc = s->ended ? NABIOS_RC_CLOSED : 0;
      send_frame(*s, NABIOS_FRAME_HANGUP, nullptr, 0, 0, false);
      close_session(*s);
      // The list of running RECEIVEs vanishes with the session, so they must be completed first or
      // they would read 0xFF for good.
      for (uint32_t r : s->receives)
        if (uint8_t* t = nabios_resolve(r, NCB_SIZE)) complete(t, NABIOS_RC_CLOSED);
      sessions.erase(ncb[NCB_LSN]);
      break;
    }
    case NABIOS_CANCEL:
      rc = do_cancel(ncb);
      break;
    case NABIOS_PROBE:
      ncb[NCB_NUM] = 1;  // present
      rc = NABIOS_RC_BAD_COMMAND;
      break;
    default:
      rc = NABIOS_RC_BAD_COMMAND;
  }
  ncb[NCB_RETCODE] = rc;
  // A no-wait request keeps the completion byte its command wrote; overwriting it with 0 would
  // make a pending RECEIVE look finished.
  if (!(cmd & NABIOS_NOWAIT)) ncb[NCB_CMD_CPLT] = rc;
  return rc;
}

int nabios_service() {
  int made = 0;
  bool watch_changed = false;
  for (auto& [lsn, s] : sessions) {
    made += read_session(s);
    bool throttled = s.messages.size() >= MAX_QUEUED;
    if (throttled != s.throttled) {
      s.throttled = throttled;
      watch_changed = true;
    }
  }
  if (watch_changed) changed();
  // Called after the loop, so a hook that issues requests, even a HANGUP that erases a session,
  // cannot upset the iteration.
  if (made > 0 && completion_hook) completion_hook();
  return made;
}

// The result may exceed max: further sockets are counted but not stored, so a caller must bound
// its use of fds.
int nabios_fds(int* fds, int max) {
  int n = 0;
  for (auto& [lsn, s] : sessions)
    if (s.fd >= 0 && !s.throttled) {
      if (n < max) fds[n] = s.fd;
      n++;
    }
  return n;
}

uint8_t nabios_session_for_test(int fd, uint32_t call_ncb, uint32_t call_buffer) {
  uint8_t lsn = 0;
  for (int i = 0; i < 255 && !lsn; i++) {
    uint8_t c = next_lsn++;
    if (!next_lsn) next_lsn = 1;
    if (c && !sessions.count(c)) lsn = c;
  }
  if (!lsn) return 0;
  Session& s = sessions[lsn];
  s.fd = fd;
  s.lsn = lsn;
  // Set without any CALL frame being sent, so the first answer arriving on fd completes the block
  // at call_ncb.
  s.calling = true;
  s.call_ncb = call_ncb;
  s.call_buffer = call_buffer;
  changed();
  return lsn;
}

void nabios_reset() {
  // Session has no destructor that closes its socket, so this comes before clear(). Both hooks
  // stay set.
  for (auto& [lsn, s] : sessions) close_session(s);
  sessions.clear();
  segments.clear();
  refuse_count = 0;
  gateway_port = 0;
  next_lsn = 1;
}
