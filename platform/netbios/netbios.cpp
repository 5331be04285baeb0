// The NetBIOS stand-in: request blocks served from mapped segments, names in a directory of
// files, sessions carried over TCP on the loopback interface (the carriage is in netbios.h).
#include "netbios/netbios.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "win16/dos.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t MAX_QUEUED = 64, MAX_INBUF = 2 * (3 + 0xFFFF);
// Taken messages are acknowledged in one ACK once half a partner's window (32) has been taken.
constexpr int ACK_EVERY = 16;
// The session keep-alive: a session that has heard nothing from its partner for ALIVE_QUIET_MS
// asks the partner's NetBIOS for a sign of life, and ends abnormally when none comes within
// ALIVE_ANSWER_MS.
constexpr uint64_t ALIVE_QUIET_MS = 30000, ALIVE_ANSWER_MS = 10000;

struct Segment {
  uint8_t* base;
  size_t size;
};

struct LocalName {
  uint8_t name[NB_NAME_LEN];
  uint8_t number;
  bool group;
  std::string file;
};

struct Receive {
  uint32_t ncb;
  uint64_t deadline;
};
struct Send {
  uint32_t ncb;
  uint64_t frame;  // the send is done once the partner has acknowledged this data frame
  uint64_t deadline;
};

struct Session {
  int fd = -1;
  uint8_t lsn = 0;
  uint8_t lana = 0;
  uint8_t rto = 0, sto = 0;
  bool calling = false;  // CALL frame sent, answer not yet read
  uint32_t call_ncb = 0;
  uint8_t ended = 0;     // set: the code the session's requests now complete with
  Bytes inbuf;
  std::deque<Bytes> messages;
  size_t taken = 0;      // bytes of the first message already received
  std::deque<Receive> receives;
  std::deque<Send> sends;
  Bytes out;             // frames not yet written
  uint64_t data_sent = 0;   // data frames handed over so far
  uint64_t data_acked = 0;  // of them, those the partner's NetBIOS has taken
  int data_taken = 0;       // messages the program has received, not yet acknowledged
  bool throttled = false;  // enough messages wait: the socket is not read (nor watched)
  bool readable = true;    // the socket may hold something: the pump saw it ready, or the last
                           // read filled its room; otherwise it is not read at all
  uint64_t heard_at = 0;   // the partner's last frame
  uint64_t alive_at = 0;   // a sign of life asked for (0: none)
};

std::map<uint16_t, Segment> segments;
std::vector<LocalName> names;
std::map<uint8_t, Session> sessions;  // by local session number
uint8_t next_lsn = 1;
uint8_t next_number = 2;
int refuse_count;
uint8_t refuse_code;
uint8_t probe_answer = NB_RC_BAD_COMMAND;
void (*change_hook)();
void (*completion_hook)();
uint64_t (*clock_hook)();
std::string dir_override;
NETBIOS_ADAPTER adapter;
bool adapter_set;

void changed() {
  if (change_hook) change_hook();
}

uint64_t now() {
  if (clock_hook) return clock_hook();
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

NETBIOS_ADAPTER& the_adapter() {
  if (!adapter_set) {
    adapter_set = true;
    unsigned pid = unsigned(getpid());
    adapter = NETBIOS_ADAPTER{{0x02, 0x4E, 0x42, uint8_t(pid >> 16), uint8_t(pid >> 8), uint8_t(pid)}, 32, 16, 16, 1470};
  }
  return adapter;
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
uint32_t get32(const uint8_t* p) { return uint32_t(get16(p)) | uint32_t(get16(p + 2)) << 16; }

void complete(uint8_t* ncb, uint8_t rc) {
  ncb[NB_RETCODE] = rc;
  ncb[NB_CMD_CPLT] = rc;
}
void complete_at(uint32_t far, uint8_t rc) {
  if (uint8_t* ncb = netbios_resolve(far, NB_NCB_SIZE)) complete(ncb, rc);
}

std::string directory() {
  std::string d = dir_override;
  if (d.empty()) {
    const char* e = getenv("NETBIOS_DIR");
    if (e && *e) d = e;
  }
  if (d.empty()) d = "/tmp/netbios-" + std::to_string(getuid());
  mkdir(d.c_str(), 0700);
  return d;
}

bool process_alive(long pid) { return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// Reads a registration file: false (and the file removed) when its process has gone.
bool read_registration(const std::string& path, uint16_t* port) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  long p = 0, pid = 0;
  int got = fscanf(f, "%ld %ld", &p, &pid);
  fclose(f);
  if (got != 2 || !process_alive(pid)) {
    if (got == 2) unlink(path.c_str());
    return false;
  }
  *port = uint16_t(p);
  return true;
}

// Looks a name up: 0 not registered, 1 registered (port 0 when it takes no calls).
int lookup(const uint8_t name[NB_NAME_LEN], uint16_t* port, bool* group) {
  char hex[33];
  netbios_name_file(name, hex);
  std::string d = directory();
  *port = 0;
  *group = false;
  if (read_registration(d + "/" + hex, port)) return 1;
  DIR* dir = opendir(d.c_str());
  if (!dir) return 0;
  int found = 0;
  std::string prefix = std::string(hex) + ".g";
  while (dirent* e = readdir(dir)) {
    if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    uint16_t p = 0;
    if (!read_registration(d + "/" + e->d_name, &p)) continue;
    *group = true;
    found = 1;
    if (p) {
      *port = p;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool write_registration(const std::string& path) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  fprintf(f, "0 %ld\n", long(getpid()));
  fclose(f);
  return true;
}

int outstanding() {
  int n = 0;
  for (auto& [lsn, s] : sessions) n += int(s.receives.size() + s.sends.size()) + (s.calling ? 1 : 0);
  return n;
}

// ---- sessions ----

void close_fd(Session& s) {
  if (s.fd >= 0) {
    close(s.fd);
    s.fd = -1;
    changed();
  }
}

void flush(Session& s) {
  while (s.fd >= 0 && !s.out.empty()) {
    ssize_t n = ::send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      close_fd(s);
      if (!s.ended) s.ended = NB_RC_ABEND;
      return;
    }
    s.out.erase(s.out.begin(), s.out.begin() + n);
  }
}

void queue_frame(Session& s, uint8_t type, const uint8_t* data, size_t n) {
  s.out.push_back(type);
  s.out.push_back(uint8_t(n >> 8));
  s.out.push_back(uint8_t(n));
  s.out.insert(s.out.end(), data, data + n);
  if (type == NB_FRAME_DATA) s.data_sent++;
}

// Acknowledges the messages the program has received since the last acknowledgement: the
// partner's window moves only as the program takes what came, so a program that stops
// receiving stops its partner instead of filling memory.
void acknowledge(Session& s) {
  while (s.data_taken > 0 && s.fd >= 0 && !s.ended) {
    int n = s.data_taken < 0xFFFF ? s.data_taken : 0xFFFF;
    uint8_t count[2] = {uint8_t(n >> 8), uint8_t(n)};
    queue_frame(s, NB_FRAME_ACK, count, 2);
    s.data_taken -= n;
  }
  s.data_taken = 0;
  flush(s);
}

// The session is over for the network: every request still running completes with `code`.
void end_session(Session& s, uint8_t code) {
  if (!s.ended) s.ended = code;
  close_fd(s);
  s.out.clear();
  for (const Receive& r : s.receives) complete_at(r.ncb, s.ended);
  s.receives.clear();
  for (const Send& x : s.sends) complete_at(x.ncb, s.ended);
  s.sends.clear();
}

int deliver(Session& s) {
  int done = 0;
  while (!s.receives.empty() && !s.messages.empty()) {
    Receive r = s.receives.front();
    s.receives.pop_front();
    uint8_t* ncb = netbios_resolve(r.ncb, NB_NCB_SIZE);
    if (!ncb) continue;
    Bytes& m = s.messages.front();
    size_t room = get16(ncb + NB_LENGTH);
    uint8_t* buf = netbios_resolve(get32(ncb + NB_BUFFER), room);
    if (!buf) {
      complete(ncb, NB_RC_BAD_BUFFER);
      continue;
    }
    size_t left = m.size() - s.taken;
    size_t n = left < room ? left : room;
    if (n) memcpy(buf, m.data() + s.taken, n);
    put16(ncb + NB_LENGTH, uint16_t(n));
    ncb[NB_LSN] = s.lsn;
    if (n < left) {
      s.taken += n;
      complete(ncb, NB_RC_INCOMPLETE);
    } else {
      s.messages.pop_front();
      s.taken = 0;
      s.data_taken++;
      complete(ncb, NB_RC_OK);
    }
    done++;
  }
  return done;
}

bool take_frames(Session& s, bool eof);

// Frames read from the session's socket; false when the session has ended. The socket is read
// only when it may hold something, in big reads (many frames each); a read that does not fill
// its room has emptied the socket, so the next read waits for the pump to see it ready again.
bool read_frames(Session& s) {
  static uint8_t buf[0x10000];
  bool eof = false;
  // Messages nobody has received yet stay in the socket beyond a bound: the peer then waits,
  // as a real adapter's flow control would make it.
  while (s.fd >= 0 && s.readable && s.messages.size() < MAX_QUEUED && s.inbuf.size() < MAX_INBUF) {
    size_t room = MAX_INBUF - s.inbuf.size();
    if (room > sizeof buf) room = sizeof buf;
    ssize_t n = recv(s.fd, buf, room, MSG_DONTWAIT);
    if (n > 0) {
      s.inbuf.insert(s.inbuf.end(), buf, buf + n);
      if (size_t(n) < room) s.readable = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      s.readable = false;
      break;
    }
    eof = true;
    break;
  }
  return take_frames(s, eof);
}

// The frames whole in the session's input; eof: the connection has closed after them. False
// when the session has ended (a call that failed).
bool take_frames(Session& s, bool eof) {
  size_t at = 0;
  while (s.inbuf.size() - at >= 3) {
    size_t len = size_t(s.inbuf[at + 1]) << 8 | s.inbuf[at + 2];
    if (s.inbuf.size() - at < 3 + len) break;
    uint8_t type = s.inbuf[at];
    const uint8_t* p = s.inbuf.data() + at + 3;
    at += 3 + len;
    s.heard_at = now();
    s.alive_at = 0;
    if (s.calling) {
      if (type == NB_FRAME_ACCEPT) {
        s.calling = false;
        s.heard_at = now();
        if (uint8_t* ncb = netbios_resolve(s.call_ncb, NB_NCB_SIZE)) {
          ncb[NB_LSN] = s.lsn;
          complete(ncb, NB_RC_OK);
        }
        continue;
      }
      // A refusal, or anything but an answer: the call fails.
      s.calling = false;
      complete_at(s.call_ncb, type == NB_FRAME_REFUSE ? NB_RC_OPEN_REJECTED : NB_RC_NO_ANSWER);
      s.inbuf.clear();
      close_fd(s);
      return false;
    }
    if (type == NB_FRAME_DATA) {
      s.messages.emplace_back(p, p + len);
    } else if (type == NB_FRAME_ALIVE) {
      const uint8_t none[2] = {0, 0};
      queue_frame(s, NB_FRAME_ACK, none, 2);  // the answer: an acknowledgement of nothing
      flush(s);
    } else if (type == NB_FRAME_ACK && len == 2) {
      uint64_t n = uint64_t(p[0]) << 8 | p[1];
      s.data_acked = s.data_acked + n < s.data_sent ? s.data_acked + n : s.data_sent;
    } else if (type == NB_FRAME_HANGUP) {
      s.inbuf.erase(s.inbuf.begin(), s.inbuf.begin() + long(at));
      deliver(s);
      end_session(s, NB_RC_CLOSED);
      return true;
    }
  }
  s.inbuf.erase(s.inbuf.begin(), s.inbuf.begin() + long(at));
  if (eof) {
    if (s.calling) {
      s.calling = false;
      complete_at(s.call_ncb, NB_RC_NO_ANSWER);
      close_fd(s);
      return false;
    }
    deliver(s);
    end_session(s, NB_RC_ABEND);
  }
  return true;
}

int service_session(Session& s, uint64_t t) {
  int done = 0;
  flush(s);
  while (!s.sends.empty() && s.data_acked >= s.sends.front().frame) {
    complete_at(s.sends.front().ncb, NB_RC_OK);
    s.sends.pop_front();
    done++;
  }
  if (!s.sends.empty() && s.sends.front().deadline && s.sends.front().deadline <= t) {
    // A send the partner has not taken within its time-out ends the session: the partner
    // has stopped (or cannot keep up), and the session cannot be trusted any more.
    complete_at(s.sends.front().ncb, NB_RC_TIMEOUT);
    s.sends.pop_front();
    end_session(s, NB_RC_ABEND);
    return done + 1;
  }
  done += deliver(s);
  if (s.ended) {
    done += int(s.receives.size());
    end_session(s, s.ended);
    return done;
  }
  if (s.alive_at && t - s.alive_at >= ALIVE_ANSWER_MS) {
    // The partner's NetBIOS gave no sign of life: the session has ended abnormally.
    done += int(s.receives.size() + s.sends.size());
    end_session(s, NB_RC_ABEND);
    return done;
  }
  // A frame read during this service may be stamped later than t: that is no silence.
  if (!s.alive_at && s.fd >= 0 && t > s.heard_at && t - s.heard_at >= ALIVE_QUIET_MS) {
    queue_frame(s, NB_FRAME_ALIVE, nullptr, 0);
    flush(s);
    s.alive_at = t;
  }
  for (auto it = s.receives.begin(); it != s.receives.end();) {
    if (it->deadline && it->deadline <= t) {
      complete_at(it->ncb, NB_RC_TIMEOUT);
      it = s.receives.erase(it);
      done++;
    } else {
      ++it;
    }
  }
  return done;
}

Session* session_of(const uint8_t* ncb, uint8_t* rc) {
  auto it = sessions.find(ncb[NB_LSN]);
  if (it == sessions.end() || it->second.calling || it->second.lana != ncb[NB_LANA]) {
    *rc = NB_RC_BAD_LSN;
    return nullptr;
  }
  return &it->second;
}

uint64_t deadline_of(uint8_t units) { return units ? now() + uint64_t(units) * 500 : 0; }

// ---- commands ----

uint8_t cmd_call(uint32_t far, uint8_t* ncb) {
  uint16_t port = 0;
  bool group = false;
  if (!lookup(ncb + NB_CALLNAME, &port, &group) || port == 0) {
    complete(ncb, NB_RC_NO_ANSWER);
    return NB_RC_OK;
  }
  int open = 0;
  for (auto& [n, s] : sessions) open += s.calling || !s.ended ? 1 : 0;
  if (open >= the_adapter().max_sessions) {
    complete(ncb, NB_RC_SESSION_TABLE_FULL);
    return NB_RC_OK;
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) close(fd);
    complete(ncb, NB_RC_NO_ANSWER);
    return NB_RC_OK;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // a message goes out when it is sent
  uint8_t lsn = 0;
  for (int i = 0; i < 254 && !lsn; i++) {
    uint8_t candidate = next_lsn;
    next_lsn = uint8_t(next_lsn == 254 ? 1 : next_lsn + 1);
    if (!sessions.count(candidate)) lsn = candidate;
  }
  Session& s = sessions[lsn];
  s.fd = fd;
  s.lsn = lsn;
  s.lana = ncb[NB_LANA];
  s.rto = ncb[NB_RTO];
  s.sto = ncb[NB_STO];
  s.calling = true;
  s.call_ncb = far;
  uint8_t names_field[2 * NB_NAME_LEN];
  memcpy(names_field, ncb + NB_CALLNAME, NB_NAME_LEN);
  memcpy(names_field + NB_NAME_LEN, ncb + NB_NAME, NB_NAME_LEN);
  queue_frame(s, NB_FRAME_CALL, names_field, sizeof names_field);
  flush(s);
  changed();
  return NB_RC_OK;
}

uint8_t cmd_hangup(uint8_t* ncb) {
  uint8_t rc = 0;
  Session* s = session_of(ncb, &rc);
  if (!s) return rc;
  uint8_t result = NB_RC_OK;
  if (s->ended) {
    result = NB_RC_CLOSED;
  } else {
    queue_frame(*s, NB_FRAME_HANGUP, nullptr, 0);
    flush(*s);
    // Sends the partner has taken are done; the rest end with the session.
    while (!s->sends.empty() && s->data_acked >= s->sends.front().frame) {
      complete_at(s->sends.front().ncb, NB_RC_OK);
      s->sends.pop_front();
    }
  }
  end_session(*s, NB_RC_CLOSED);
  sessions.erase(s->lsn);
  return result;
}

uint8_t cmd_send(uint32_t far, uint8_t* ncb) {
  uint8_t rc = 0;
  Session* s = session_of(ncb, &rc);
  if (!s) return rc;
  if (s->ended) {
    complete(ncb, s->ended);
    return NB_RC_OK;
  }
  size_t len = get16(ncb + NB_LENGTH);
  const uint8_t* buf = len ? netbios_resolve(get32(ncb + NB_BUFFER), len) : nullptr;
  if (len && !buf) return NB_RC_BAD_BUFFER;
  queue_frame(*s, NB_FRAME_DATA, buf, len);
  s->sends.push_back({far, s->data_sent, deadline_of(s->sto)});
  flush(*s);
  if (s->ended) end_session(*s, s->ended);
  return NB_RC_OK;
}

uint8_t cmd_receive(uint32_t far, uint8_t* ncb) {
  uint8_t rc = 0;
  Session* s = session_of(ncb, &rc);
  if (!s) return rc;
  size_t len = get16(ncb + NB_LENGTH);
  if (len && !netbios_resolve(get32(ncb + NB_BUFFER), len)) return NB_RC_BAD_BUFFER;
  s->receives.push_back({far, deadline_of(s->rto)});
  bool at_once = deliver(*s) > 0;
  if (s->ended) end_session(*s, s->ended);
  // Half a window taken is acknowledged at once, and so is the last message waiting: held
  // back, that acknowledgement would leave the partner waiting for the next service.
  if (s->data_taken >= ACK_EVERY || (s->data_taken && s->messages.empty())) acknowledge(*s);
  if (s->throttled && s->messages.size() < MAX_QUEUED) {
    s->throttled = false;
    changed();
  }
  if (at_once && completion_hook) completion_hook();
  return NB_RC_OK;
}

uint8_t cmd_add_name(uint8_t* ncb, bool group) {
  const uint8_t* name = ncb + NB_NAME;
  if (name[0] == 0 || name[0] == '*') return NB_RC_BAD_NAME;
  for (const LocalName& n : names)
    if (memcmp(n.name, name, NB_NAME_LEN) == 0) return NB_RC_DUPLICATE;
  if (names.size() >= the_adapter().max_names) return NB_RC_NAME_TABLE_FULL;
  uint16_t port = 0;
  bool is_group = false;
  int known = lookup(name, &port, &is_group);
  // A unique name must be nobody's; a group name may be shared, but not with a unique one.
  if (known && (!group || !is_group)) return NB_RC_BAD_NAME;
  char hex[33];
  netbios_name_file(name, hex);
  std::string file = directory() + "/" + hex;
  if (group) file += ".g" + std::to_string(long(getpid()));
  if (!write_registration(file)) return NB_RC_NO_RESOURCE;
  LocalName n{};
  memcpy(n.name, name, NB_NAME_LEN);
  n.number = next_number;
  next_number = uint8_t(next_number == 254 ? 2 : next_number + 1);
  n.group = group;
  n.file = file;
  names.push_back(n);
  ncb[NB_NUM] = n.number;
  return NB_RC_OK;
}

uint8_t cmd_delete_name(uint8_t* ncb) {
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (memcmp(it->name, ncb + NB_NAME, NB_NAME_LEN) != 0) continue;
    unlink(it->file.c_str());
    names.erase(it);
    return NB_RC_OK;
  }
  return NB_RC_NAME_NOT_FOUND;
}

uint8_t cmd_adapter_status(uint8_t* ncb) {
  if (ncb[NB_CALLNAME] != '*') return NB_RC_NO_ANSWER;  // only the local adapter answers
  const NETBIOS_ADAPTER& a = the_adapter();
  Bytes st(NB_STATUS_SIZE + NB_STATUS_NAME * names.size(), 0);
  memcpy(st.data(), a.unit_id, 6);
  st[6] = 0x50;  // jumpers
  st[7] = 0xFF;  // self test passed
  st[8] = 3;     // version 3.0
  st[9] = 0;
  int pending = outstanding(), open = 0;
  for (auto& [n, s] : sessions) open += s.ended ? 0 : 1;
  uint16_t free_ncbs = uint16_t(a.max_ncbs > pending ? a.max_ncbs - pending : 0);
  put16(&st[40], free_ncbs);
  put16(&st[42], a.max_ncbs);
  put16(&st[44], a.max_ncbs);
  put16(&st[50], uint16_t(open));
  put16(&st[52], a.max_sessions);
  put16(&st[54], a.max_sessions);
  put16(&st[56], a.max_packet);
  put16(&st[58], uint16_t(names.size()));
  for (size_t i = 0; i < names.size(); i++) {
    uint8_t* e = &st[NB_STATUS_SIZE + NB_STATUS_NAME * i];
    memcpy(e, names[i].name, NB_NAME_LEN);
    e[16] = names[i].number;
    e[17] = uint8_t(0x04 | (names[i].group ? 0x80 : 0));  // registered
  }
  size_t room = get16(ncb + NB_LENGTH);
  uint8_t* buf = room ? netbios_resolve(get32(ncb + NB_BUFFER), room) : nullptr;
  if (room && !buf) return NB_RC_BAD_BUFFER;
  size_t n = room < st.size() ? room : st.size();
  if (n) memcpy(buf, st.data(), n);
  put16(ncb + NB_LENGTH, uint16_t(n));
  return n < st.size() ? NB_RC_INCOMPLETE : NB_RC_OK;
}

uint8_t cmd_cancel(uint8_t* ncb) {
  uint32_t target = get32(ncb + NB_BUFFER);
  uint8_t* t = netbios_resolve(target, NB_NCB_SIZE);
  if (!t) return NB_RC_BAD_BUFFER;
  uint8_t cmd = t[NB_COMMAND] & 0x7F;
  if (cmd != NB_CALL && cmd != NB_SEND && cmd != NB_RECEIVE) return NB_RC_NOT_CANCELLABLE;
  for (auto it = sessions.begin(); it != sessions.end(); ++it) {
    Session& s = it->second;
    if (s.calling && s.call_ncb == target) {
      s.calling = false;
      complete(t, NB_RC_CANCELLED);
      close_fd(s);
      sessions.erase(it);
      return NB_RC_OK;
    }
    for (auto r = s.receives.begin(); r != s.receives.end(); ++r) {
      if (r->ncb != target) continue;
      s.receives.erase(r);
      complete(t, NB_RC_CANCELLED);
      return NB_RC_OK;
    }
    for (auto x = s.sends.begin(); x != s.sends.end(); ++x) {
      if (x->ncb != target) continue;
      // Part of the message may be on the wire already: the session cannot go on.
      s.sends.erase(x);
      complete(t, NB_RC_CANCELLED);
      end_session(s, NB_RC_ABEND);
      return NB_RC_OK;
    }
  }
  return NB_RC_CANCEL_LATE;
}

// Serves every session, reading only the sockets that may hold something. Taken messages are
// acknowledged by half a window and once none waits (ack_all: whatever was taken).
int serve(bool ack_all) {
  int done = 0;
  uint64_t t = now();
  bool watch_changed = false;
  for (auto it = sessions.begin(); it != sessions.end();) {
    Session& s = it->second;
    if (s.fd >= 0 && !read_frames(s)) {
      done++;
      it = sessions.erase(it);  // a call that failed: no session was ever opened
      continue;
    }
    if (!s.calling) done += service_session(s, t);
    if (s.data_taken && (ack_all || s.data_taken >= ACK_EVERY || s.messages.empty())) acknowledge(s);
    bool throttled = s.messages.size() >= MAX_QUEUED;
    if (throttled != s.throttled) {
      s.throttled = throttled;
      watch_changed = true;
    }
    ++it;
  }
  if (watch_changed) changed();
  if (done > 0 && completion_hook) completion_hook();
  return done;
}

bool long_command(uint8_t cmd) { return cmd == NB_CALL || cmd == NB_SEND || cmd == NB_RECEIVE; }

void int5c(DOSREGS* r, void*) {
  uint16_t rc = NetBIOSCall(netbios_far(r->es, r->bx));
  r->ax = uint16_t((r->ax & 0xFF00) | (rc & 0xFF));
}

}  // namespace

void netbios_name_file(const uint8_t name[16], char out[33]) {
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; i++) {
    out[2 * i] = digits[name[i] >> 4];
    out[2 * i + 1] = digits[name[i] & 15];
  }
  out[32] = 0;
}

void netbios_map(uint16_t segment, void* base, size_t size) {
  segments[segment] = Segment{static_cast<uint8_t*>(base), size > 0x10000 ? 0x10000 : size};
}
void netbios_unmap(uint16_t segment) { segments.erase(segment); }

uint8_t* netbios_resolve(uint32_t far_address, size_t bytes) {
  auto it = segments.find(uint16_t(far_address >> 16));
  if (it == segments.end()) return nullptr;
  size_t offset = far_address & 0xFFFF;
  if (offset + bytes > it->second.size) return nullptr;
  return it->second.base + offset;
}

void netbios_install() { dos_set_vector(0x5C, DOSVECTOR{int5c, nullptr, "NETBIOS"}); }

uint16_t NetBIOSCall(uint32_t far_address) {
  uint8_t* ncb = netbios_resolve(far_address, NB_NCB_SIZE);
  if (!ncb) return NB_RC_BAD_BUFFER;
  serve(false);
  uint8_t command = ncb[NB_COMMAND];
  uint8_t cmd = command & 0x7F;
  bool nowait = command & NB_NOWAIT;
  if (refuse_count > 0 && cmd != NB_PROBE) {
    refuse_count--;
    complete(ncb, refuse_code);
    return refuse_code;
  }
  uint8_t rc;
  if (get32(ncb + NB_POST)) {
    rc = NB_RC_BAD_COMMAND;  // no post routines: completions are polled
  } else if (ncb[NB_LANA] > 1) {
    rc = NB_RC_BAD_ADAPTER;
  } else if (long_command(cmd) && outstanding() >= the_adapter().max_ncbs) {
    rc = NB_RC_TOO_MANY;
  } else {
    ncb[NB_CMD_CPLT] = NB_RC_PENDING;
    switch (cmd) {
      case NB_CALL: rc = cmd_call(far_address, ncb); break;
      case NB_HANGUP: rc = cmd_hangup(ncb); break;
      case NB_SEND: rc = cmd_send(far_address, ncb); break;
      case NB_RECEIVE: rc = cmd_receive(far_address, ncb); break;
      case NB_ADD_NAME: rc = cmd_add_name(ncb, false); break;
      case NB_ADD_GROUP_NAME: rc = cmd_add_name(ncb, true); break;
      case NB_DELETE_NAME: rc = cmd_delete_name(ncb); break;
      case NB_ADAPTER_STATUS: rc = cmd_adapter_status(ncb); break;
      case NB_CANCEL: rc = cmd_cancel(ncb); break;
      default: rc = probe_answer; break;
    }
  }
  if (rc != NB_RC_OK || !long_command(cmd)) {
    complete(ncb, rc);
    return rc;
  }
  if (!nowait) {
    // The waiting form: the sockets are moved here until the request is done.
    while (ncb[NB_CMD_CPLT] == NB_RC_PENDING) {
      std::vector<pollfd> p;
      for (auto& [n, s] : sessions)
        if (s.fd >= 0) p.push_back({s.fd, short(POLLIN | (s.out.empty() ? 0 : POLLOUT)), 0});
      if (poll(p.data(), p.size(), 10) > 0)
        for (const pollfd& q : p)
          if (q.revents & (POLLIN | POLLHUP | POLLERR))
            for (auto& [n, s] : sessions)
              if (s.fd == q.fd) s.readable = true;
      serve(true);
    }
    return ncb[NB_RETCODE];
  }
  return NB_RC_OK;
}

int netbios_service() {
  for (auto& [n, s] : sessions) s.readable = true;
  return serve(true);
}

int netbios_service_ready(int fd) {
  for (auto& [n, s] : sessions)
    if (fd >= 0 && s.fd == fd) s.readable = true;
  return serve(fd < 0);
}

uint64_t netbios_next_deadline() {
  uint64_t next = UINT64_MAX;
  for (auto& [n, s] : sessions) {
    for (const Receive& r : s.receives)
      if (r.deadline && r.deadline < next) next = r.deadline;
    for (const Send& x : s.sends)
      if (x.deadline && x.deadline < next) next = x.deadline;
    if (!s.out.empty() || !s.sends.empty() || s.data_taken) next = 0;  // output waits: move it at the next tick
    if (!s.calling && !s.ended) {
      uint64_t alive = s.alive_at ? s.alive_at + ALIVE_ANSWER_MS : s.heard_at + ALIVE_QUIET_MS;
      if (alive < next) next = alive;
    }
  }
  return next;
}

int netbios_fds(int* fds, int max) {
  int n = 0;
  for (auto& [lsn, s] : sessions) {
    if (s.fd < 0 || s.throttled) continue;
    if (n < max) fds[n] = s.fd;
    n++;
  }
  return n;
}

void netbios_set_change_hook(void (*hook)()) { change_hook = hook; }
void netbios_set_completion_hook(void (*hook)()) { completion_hook = hook; }
void netbios_set_clock(uint64_t (*now_ms)()) { clock_hook = now_ms; }
void netbios_set_dir(const char* dir) { dir_override = dir ? dir : ""; }
NETBIOS_ADAPTER netbios_adapter() { return the_adapter(); }
void netbios_set_adapter(const NETBIOS_ADAPTER& a) {
  adapter = a;
  adapter_set = true;
}
void netbios_probe_answer(uint8_t code) { probe_answer = code; }
void netbios_refuse_next(int count, uint8_t code) {
  refuse_count = count;
  refuse_code = code;
}
int netbios_outstanding() { return outstanding(); }

uint8_t netbios_session_for_test(uint32_t call_ncb, uint8_t lana, uint8_t rto, uint8_t sto) {
  uint8_t lsn = 0;
  for (int i = 0; i < 254 && !lsn; i++) {
    uint8_t candidate = next_lsn;
    next_lsn = uint8_t(next_lsn == 254 ? 1 : next_lsn + 1);
    if (!sessions.count(candidate)) lsn = candidate;
  }
  if (!lsn) return 0;
  Session& s = sessions[lsn];
  s.lsn = lsn;
  s.lana = lana;
  s.rto = rto;
  s.sto = sto;
  s.calling = true;
  s.call_ncb = call_ncb;
  return lsn;
}

bool netbios_receive_for_test(uint8_t lsn, const uint8_t* data, size_t len, bool eof) {
  auto it = sessions.find(lsn);
  if (it == sessions.end()) return false;
  Session& s = it->second;
  if (len) s.inbuf.insert(s.inbuf.end(), data, data + len);
  if (!take_frames(s, eof)) {
    sessions.erase(it);
    return false;
  }
  if (!s.calling) service_session(s, now());
  return true;
}

void netbios_reset() {
  for (auto& [lsn, s] : sessions) close_fd(s);
  sessions.clear();
  for (const LocalName& n : names) unlink(n.file.c_str());
  names.clear();
  segments.clear();
  refuse_count = 0;
  probe_answer = NB_RC_BAD_COMMAND;
  adapter_set = false;
  next_lsn = 1;
  next_number = 2;
  changed();
}
