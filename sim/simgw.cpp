// simgw: a simulated SNA gateway and host on the simulated IPX network, or on the simulated
// NetBIOS network with --netbios (not part of the suite).
//
// Written from the wire formats alone and sharing nothing with the suite's code, so that a
// misreading on one side shows up as a failure instead of agreeing with itself. See README.md for
// the carriage, the script language and the knobs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/fieldmap.h"
#include "sim/linkhost.h"
#include "sim/hostapp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- carriage constants (big-endian headers) ----
constexpr uint16_t kQuerySocket = 0x8193;
constexpr uint16_t kSapSocket = 0x0452;
constexpr uint16_t kSpxSocket = 0x8195;
constexpr uint16_t kServerType = 0x0152;
constexpr size_t kIpxHead = 30, kSpxHead = 42;
constexpr size_t kWindow = 8;
constexpr int kRetryMs = 1000, kRetries = 8;

// ---- gateway message types ----
enum GwType : uint8_t {
    kConnect1 = 0, kLogon = 1, kConnect2 = 2, kConnect2Ack = 3, kGwData = 4, kClientData = 5,
    kDisconnect = 6, kDiscRequest = 7, kActLu = 8, kDactLu = 9, kCommMsg = 10, kKeepAlive = 12,
    kDiscResponse = 20, kStatusMsg = 21,
};

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void wr16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
uint64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}
uint64_t now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}
// The clock as the main loop read it when the pass began: the SPX timers need no finer time, and
// a packet costs no clock read.
uint64_t g_passMs = 0;

FILE* g_log = stderr;
void logf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(g_log, "simgw: ");
    vfprintf(g_log, fmt, ap);
    fprintf(g_log, "\n");
    fflush(g_log);
    va_end(ap);
}

std::string hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

bool parse_hex(const std::string& text, Bytes& out) {
    out.clear();
    std::string h;
    for (char c : text)
        if (!isspace(uint8_t(c))) h += c;
    if (h.size() % 2) return false;
    for (size_t i = 0; i < h.size(); i += 2) {
        if (!isxdigit(uint8_t(h[i])) || !isxdigit(uint8_t(h[i + 1]))) return false;
        out.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// ---- options ----
struct Options {
    std::string dir;
    uint32_t network = 0x00000101;
    std::string name = "SIMGW";
    std::string script;
    std::string readyFile;
    std::string user, password;  // empty: any
    int refuseCode = 0, refuseTimes = 0;
    int status = 5;
    int gatewayKind = 0;        // first connect message's gateway kind
    bool segmentation = true;
    int maxRu = 256, maxPius = 1, maxPiu = 265, maxSegment = 256;
    std::vector<int> lus = {2, 3, 4, 5, 6};
    bool actluMaxRu = false;  // activation messages carry the maximum RU size
    // Discovery knobs.
    int hops = 1;
    bool duplicate = false, noAnswer = false, notPollable = false, sapOnly = false;
    int extraEntries = 0;  // further answer entries for gateways that are not there
    uint32_t ghostNetwork = 0;  // their network (0: this one)
    bool terminateAtLogon = false;
    // Failure knobs.
    int badTypeAfterLogon = -1;  // a message of this type once connected
    bool vanishAfterScript = false;
    int exitAfterMs = 60000;
    int busyPollUs = 0;  // IPX: read without sleeping for this long before the blocking read
    // NetBIOS carriage: the gateway name (8 characters) and the name directory.
    std::string netbios;
    std::string netbiosDir;
    int clients = 1;  // with a script: clients that must be through before the gateway ends
    std::string hostFiles;  // the link host's data sets and CMS files
};
Options opt;

// ---- the node ----
int g_fd = -1;
uint16_t g_port = 0;
uint8_t g_node[6] = {0x02, 0, 0, 0, 0, 0};
std::string g_regFile;
bool g_silent = false;  // vanished: nothing is sent or answered

void put_net(uint8_t* p, uint32_t v) {
    wr16(p, uint16_t(v >> 16));
    wr16(p + 2, uint16_t(v));
}

// Datagrams of one pass go out together, in order, by one system call per batch: the buffers
// are kept from pass to pass, so a packet costs no allocation once the first flood has run.
constexpr size_t kSendBatch = 64;
struct SendBatch {
    Bytes data[kSendBatch];
    sockaddr_in to[kSendBatch];
    mmsghdr msgs[kSendBatch];
    iovec iov[kSendBatch];
    size_t used = 0;
};
SendBatch g_out;

void flush_sends() {
    for (size_t i = 0; i < g_out.used; i++) {
        g_out.iov[i] = {g_out.data[i].data(), g_out.data[i].size()};
        g_out.msgs[i] = {};
        g_out.msgs[i].msg_hdr.msg_name = &g_out.to[i];
        g_out.msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        g_out.msgs[i].msg_hdr.msg_iov = &g_out.iov[i];
        g_out.msgs[i].msg_hdr.msg_iovlen = 1;
    }
    size_t at = 0;
    while (at < g_out.used) {
        int n = sendmmsg(g_fd, g_out.msgs + at, unsigned(g_out.used - at), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // A datagram the socket refuses is lost, as one sendto's would be; the rest still go.
        at += n > 0 ? size_t(n) : 1;
    }
    g_out.used = 0;
}

void send_raw(uint16_t port, const Bytes& pkt) {
    if (g_silent) return;
    sockaddr_in& to = g_out.to[g_out.used];
    to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    g_out.data[g_out.used].assign(pkt.begin(), pkt.end());
    if (++g_out.used == kSendBatch) flush_sends();
}

// A destination node of the carriage is 02 00 00 00 and a UDP port.
bool node_port(const uint8_t* node, uint16_t& port) {
    if (node[0] != 0x02 || node[1] || node[2] || node[3]) return false;
    port = rd16(node + 4);
    return true;
}

Bytes ipx(uint8_t type, const uint8_t* dstNet, const uint8_t* dstNode, uint16_t dstSocket,
          uint16_t srcSocket, const Bytes& data) {
    Bytes p(kIpxHead + data.size());
    wr16(&p[0], 0xFFFF);
    wr16(&p[2], uint16_t(p.size()));
    p[5] = type;
    memcpy(&p[6], dstNet, 4);
    memcpy(&p[10], dstNode, 6);
    wr16(&p[16], dstSocket);
    put_net(&p[18], opt.network);
    memcpy(&p[22], g_node, 6);
    wr16(&p[28], srcSocket);
    if (!data.empty()) memcpy(&p[kIpxHead], data.data(), data.size());
    return p;
}

// ---- discovery ----
void answer_query(const uint8_t* pkt, size_t len, uint16_t socket) {
    if (len < kIpxHead + 4) return;
    const uint8_t* q = pkt + kIpxHead;
    uint16_t qtype = rd16(q), stype = rd16(q + 2);
    if (stype != kServerType && stype != 0xFFFF) return;
    if (qtype == 5) {
        if (socket != kQuerySocket || len < kIpxHead + 12) return;
        char want[9] = {};
        memcpy(want, q + 4, 8);
        char mine[9];
        snprintf(mine, sizeof mine, "%-8.8s", opt.name.c_str());
        if (memcmp(want, mine, 8) != 0 && want[0] != '*') {
            logf("query by name '%.8s': not me", want);
            return;
        }
    } else if (qtype != 1) {
        return;
    }
    if (opt.sapOnly && socket != kSapSocket) return;
    logf("query type %u on socket %04x from port %u", qtype, socket, rd16(pkt + 26));
    if (opt.noAnswer) return;
    Bytes data = {0x00, 0x02};
    auto entry = [&](const uint8_t* node, uint16_t sock, const std::string& name, int hops) {
        uint8_t e[64] = {};
        wr16(e, kServerType);
        char padded[9];
        snprintf(padded, sizeof padded, "%-8.8s", name.c_str());
        memcpy(e + 2, padded, 8);
        if (opt.notPollable) e[2 + 28] = '1';
        put_net(e + 50, opt.network);
        memcpy(e + 54, node, 6);
        wr16(e + 60, sock);
        wr16(e + 62, uint16_t(hops));
        data.insert(data.end(), e, e + 64);
    };
    for (int i = 0; i < opt.extraEntries; i++) {
        uint8_t ghost[6] = {0x02, 0, 0, 0, 0, uint8_t(1 + i)};  // port 1..n: nobody there
        size_t at = data.size();
        entry(ghost, kSpxSocket, opt.name, opt.hops);
        if (opt.ghostNetwork) put_net(&data[at + 50], opt.ghostNetwork);
    }
    entry(g_node, kSpxSocket, opt.name, opt.hops);
    if (opt.duplicate) entry(g_node, kSpxSocket, opt.name, opt.hops);
    uint16_t port;
    if (!node_port(pkt + 22, port)) return;
    Bytes answer = ipx(4, pkt + 18, pkt + 22, rd16(pkt + 28), socket, data);
    send_raw(port, answer);
    if (opt.duplicate) send_raw(port, answer);
}

// ---- SPX, the answering side ----
struct Sent {
    Bytes pkt;
    uint16_t seq;
};
// Buffers of acknowledged packets, for the next ones (a packet costs no allocation).
std::vector<Bytes> g_spare;
struct Conn {
    bool up = false;
    uint16_t localId = 0x5101, remoteId = 0;
    uint8_t remNet[4], remNode[6];
    uint16_t remSocket = 0, remPort = 0;
    uint16_t nextSeq = 0, expected = 0;
    uint16_t remoteAlloc = 0;  // the client has room up to this sequence number
    std::deque<Sent> unacked;
    std::deque<Bytes> waiting;  // SPX data (gateway messages) not yet on the wire
    uint64_t retryAt = 0;
    int tries = 0;
    bool ended = false;  // the client terminated, or it failed
    bool ackDue = false;  // data came: acknowledged at the end of the pass, unless a packet of
                          // ours carried the acknowledgement by then
    uint64_t ackDueSince = 0;
};
// Swaps two connections member by member (no allocation, unlike moving their queues).
void swap_conn(Conn& a, Conn& b) {
    std::swap(a.up, b.up);
    std::swap(a.localId, b.localId);
    std::swap(a.remoteId, b.remoteId);
    std::swap(a.remNet, b.remNet);
    std::swap(a.remNode, b.remNode);
    std::swap(a.remSocket, b.remSocket);
    std::swap(a.remPort, b.remPort);
    std::swap(a.nextSeq, b.nextSeq);
    std::swap(a.expected, b.expected);
    std::swap(a.remoteAlloc, b.remoteAlloc);
    a.unacked.swap(b.unacked);
    a.waiting.swap(b.waiting);
    std::swap(a.retryAt, b.retryAt);
    std::swap(a.tries, b.tries);
    std::swap(a.ended, b.ended);
    std::swap(a.ackDue, b.ackDue);
    std::swap(a.ackDueSince, b.ackDueSince);
}
Conn g_conn;
uint16_t g_nextConnId = 0x5102;  // every connection its own id, whichever client it serves

// An SPX packet of the served connection into out (its buffer reused): IPX and SPX headers,
// then the payload. Every packet acknowledges what came and offers room for 8 more.
void spx_build(Bytes& out, uint8_t cc, uint8_t dt, uint16_t seq, const uint8_t* payload, size_t n) {
    out.resize(kSpxHead + n);
    uint8_t* p = out.data();
    wr16(p, 0xFFFF);
    wr16(p + 2, uint16_t(out.size()));
    p[4] = 0;
    p[5] = 5;
    memcpy(p + 6, g_conn.remNet, 4);
    memcpy(p + 10, g_conn.remNode, 6);
    wr16(p + 16, g_conn.remSocket);
    put_net(p + 18, opt.network);
    memcpy(p + 22, g_node, 6);
    wr16(p + 28, kSpxSocket);
    p[30] = cc;
    p[31] = dt;
    wr16(p + 32, g_conn.localId);
    wr16(p + 34, g_conn.remoteId);
    wr16(p + 36, seq);
    wr16(p + 38, g_conn.expected);
    wr16(p + 40, uint16_t(g_conn.expected + 7));
    if (n) memcpy(p + kSpxHead, payload, n);
    g_conn.ackDue = false;  // this packet carries the acknowledgement
}

Bytes spx_packet(uint8_t cc, uint8_t dt, uint16_t seq, const Bytes& payload) {
    Bytes b;
    spx_build(b, cc, dt, seq, payload.data(), payload.size());
    return b;
}

void spx_ack() {
    static Bytes ack;
    spx_build(ack, 0x80, 0, g_conn.nextSeq, nullptr, 0);
    send_raw(g_conn.remPort, ack);
}

void spx_push() {
    while (g_conn.up && !g_conn.waiting.empty() && g_conn.unacked.size() < kWindow &&
           int16_t(uint16_t(g_conn.remoteAlloc - g_conn.nextSeq)) >= 0) {
        Bytes& m = g_conn.waiting.front();
        uint8_t dt = m.empty() ? 0xFE : 0x01;  // an empty entry is the terminate
        Bytes pkt;
        if (!g_spare.empty()) {
            pkt = std::move(g_spare.back());
            g_spare.pop_back();
        }
        spx_build(pkt, 0x50, dt, g_conn.nextSeq, m.data(), m.size());
        g_conn.waiting.pop_front();
        send_raw(g_conn.remPort, pkt);
        if (g_conn.unacked.empty()) {
            g_conn.retryAt = g_passMs + kRetryMs;
            g_conn.tries = 0;
        }
        g_conn.unacked.push_back({std::move(pkt), g_conn.nextSeq});
        g_conn.nextSeq++;
    }
}

// ---- the NetBIOS carriage: one TCP session, frames of type, 16-bit big-endian length, payload ----
constexpr uint8_t kNbCall = 0x01, kNbData = 0x02, kNbHangup = 0x03, kNbAck = 0x04, kNbAlive = 0x05,
                  kNbAccept = 0x81, kNbRefuse = 0x82;
struct NbSession {
    int fd = -1;
    bool called = false;       // the CALL frame came and was answered
    Bytes in;
    Bytes out;                 // frames not yet written: a peer that is slow to read waits, nothing is lost
    std::deque<Bytes> held;    // frames beyond the window, in order, until acknowledgements make room
    int unacked = 0;           // data frames sent that the client's NetBIOS has not acknowledged
    int taken = 0;             // data frames taken and not yet acknowledged
    uint16_t sendSeq = 0;      // the word of our next message
    uint16_t expectSeq = 0;    // the word the client's next message must carry
    bool seqKnown = false;     // set by the session's first message
    bool closing = false;      // hung up: the connection closes once its output is written
    bool readable = true;      // poll saw the connection ready, or the last read filled its room
};
NbSession g_nb;
int g_nbListener = -1;
std::string g_nbRegFile;
uint8_t g_nbName[16];
bool netbios_mode() { return !opt.netbios.empty(); }

// Writes what the socket takes now; the rest waits for the next pass.
void nb_flush(NbSession& s) {
    while (s.fd >= 0 && !s.out.empty()) {
        ssize_t n = send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s.out.erase(s.out.begin(), s.out.begin() + n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        } else {
            s.out.clear();  // the connection is gone: the read side sees its end
            return;
        }
    }
}

// A NetBIOS sends no more data frames than its partner has room for: at most this many wait
// for the partner's acknowledgement.
constexpr int kNbWindow = 32;

// Moves held frames out while the window has room.
void nb_release(NbSession& s) {
    while (!s.held.empty() && (s.held.front()[0] != kNbData || s.unacked < kNbWindow)) {
        if (s.held.front()[0] == kNbData) s.unacked++;
        s.out.insert(s.out.end(), s.held.front().begin(), s.held.front().end());
        s.held.pop_front();
    }
}

void nb_frame(uint8_t type, const Bytes& payload) {
    if (g_nb.fd < 0 || g_silent) return;
    Bytes f = {type, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    if (type == kNbAck) {  // acknowledgements are never held: they make room on the other side
        g_nb.out.insert(g_nb.out.end(), f.begin(), f.end());
    } else {
        g_nb.held.push_back(std::move(f));
        nb_release(g_nb);
    }
    // Data frames and acknowledgements go out together at the end of the client's turn (one
    // write for a screen's RUs and what was taken); the others at once.
    if (type != kNbData && type != kNbAck) nb_flush(g_nb);
}

// What the host has written on each LU's screen (by LU address) of the client being served,
// so that the log can mask what a client typed into non-display fields.
std::map<int, sim::FieldMap> g_screens;
bool g_hostFmd[256];  // the RU being sent to the LU is host data (for its continuation segments)
int current_model();
int alternate_size(int model) { return model == 3 ? 2560 : model == 4 ? 3440 : model == 5 ? 3564 : 1920; }

void note_host_data(const Bytes& msg) {
    if (msg.size() < 3 + 6) return;
    const uint8_t* p = msg.data() + 3;
    size_t n = msg.size() - 3;
    uint8_t daf = p[2];
    bool first = p[0] & 0x08;
    if (first && n < 9) return;
    if (first) g_hostFmd[daf] = (p[6] & 0xE0) == 0;  // an FMD request
    if (!g_hostFmd[daf] || n <= 9) return;
    sim::FieldMap& m = g_screens[daf];
    m.set_sizes(1920, alternate_size(current_model()));
    m.host_ru(p + 9, n - 9, first && (p[6] & 0x02));
}

void gw_send(const Bytes& msg) {
    if (!msg.empty() && msg[0] == kGwData) note_host_data(msg);
    if (netbios_mode()) {
        if (msg.empty()) {  // the terminate: a hang-up, then the connection closes
            nb_frame(kNbHangup, {});
            g_nb.closing = true;  // closed once what waits has been written
            g_conn.ended = true;
            return;
        }
        Bytes m = msg;
        if (m.size() >= 3) {  // the word after the type byte is our sequence number
            m[1] = uint8_t(g_nb.sendSeq);
            m[2] = uint8_t(g_nb.sendSeq >> 8);
        }
        g_nb.sendSeq++;
        nb_frame(kNbData, m);
        return;
    }
    g_conn.waiting.push_back(msg);
    spx_push();
}

Bytes gwmsg(uint8_t type, const Bytes& data) {
    Bytes m(3 + data.size());
    m[0] = type;
    m[1] = uint8_t(m.size());  // little-endian length word
    m[2] = uint8_t(m.size() >> 8);
    if (!data.empty()) memcpy(&m[3], data.data(), data.size());
    return m;
}

void on_gateway_message(const Bytes& msg);
void on_connected();

void on_spx(const uint8_t* pkt, size_t len) {
    if (len < kSpxHead) return;
    uint8_t cc = pkt[30], dt = pkt[31];
    uint16_t src = rd16(pkt + 32), dst = rd16(pkt + 34), seq = rd16(pkt + 36), ack = rd16(pkt + 38);
    if (dst == 0xFFFF && (cc & 0x80)) {  // connection request
        if (g_conn.up && !g_conn.ended && src == g_conn.remoteId) {
            send_raw(g_conn.remPort, spx_packet(0x80, 0, 0, {}));  // our answer was lost
            return;
        }
        uint16_t port;
        if (!node_port(pkt + 22, port)) return;
        Conn c;
        c.localId = g_nextConnId++;
        c.remoteId = src;
        memcpy(c.remNet, pkt + 18, 4);
        memcpy(c.remNode, pkt + 22, 6);
        c.remSocket = rd16(pkt + 28);
        c.remPort = port;
        c.remoteAlloc = rd16(pkt + 40);
        c.up = true;
        g_conn = c;
        logf("connection %04x from port %u (client id %04x)", c.localId, port, src);
        send_raw(port, spx_packet(0x80, 0, 0, {}));
        on_connected();
        return;
    }
    if (!g_conn.up || dst != g_conn.localId || src != g_conn.remoteId) return;
    uint16_t alloc = rd16(pkt + 40);
    if (int16_t(uint16_t(alloc - g_conn.remoteAlloc)) > 0) g_conn.remoteAlloc = alloc;
    // Acknowledgements (cumulative).
    while (!g_conn.unacked.empty() && int16_t(uint16_t(g_conn.unacked.front().seq - ack)) < 0) {
        if (g_spare.size() < 64) g_spare.push_back(std::move(g_conn.unacked.front().pkt));
        g_conn.unacked.pop_front();
        g_conn.tries = 0;
        g_conn.retryAt = g_passMs + kRetryMs;
    }
    spx_push();
    if (cc & 0x80) {
        if (cc & 0x40) spx_ack();
        return;
    }
    if (seq != g_conn.expected) {
        spx_ack();
        return;
    }
    g_conn.expected++;
    if (!g_conn.ackDue) g_conn.ackDueSince = g_passMs;
    g_conn.ackDue = true;
    if (dt == 0xFE) {
        spx_ack();
        logf("client terminated the connection");
        g_conn.ended = true;
        g_conn.up = false;
        g_conn.unacked.clear();  // nobody is left to acknowledge them
        g_conn.waiting.clear();
        return;
    }
    on_gateway_message(Bytes(pkt + kSpxHead, pkt + len));
}

// End of a pass for the served client: data that came and was not acknowledged by a packet of
// ours since is acknowledged now, once for all of it. While our own data waits for the client's
// room, the acknowledgement waits a little for the packet that will carry it.
constexpr uint64_t kAckRideMs = 5;
void spx_pass_end() {
    if (!g_conn.ackDue || !g_conn.up) return;
    if (!g_conn.waiting.empty() && g_passMs - g_conn.ackDueSince < kAckRideMs) return;
    spx_ack();
}

void spx_timers() {
    if (!g_conn.up || g_conn.unacked.empty() || g_passMs < g_conn.retryAt) return;
    if (++g_conn.tries >= kRetries) {
        logf("client does not acknowledge: connection failed");
        g_conn.up = false;
        g_conn.ended = true;
        g_conn.unacked.clear();
        g_conn.waiting.clear();
        return;
    }
    logf("repeating %zu packets from %u", g_conn.unacked.size(), g_conn.unacked.front().seq);
    for (auto& s : g_conn.unacked) {
        wr16(&s.pkt[38], g_conn.expected);  // a repeat acknowledges what has come since
        wr16(&s.pkt[40], uint16_t(g_conn.expected + 7));
        send_raw(g_conn.remPort, s.pkt);
    }
    g_conn.ackDue = false;
    g_conn.retryAt = g_passMs + kRetryMs;
}

// ---- the gateway ----
enum class GwState { WaitLogon, WaitAck, Connected, Closing, Done };
GwState g_gw = GwState::WaitLogon;
int g_refusals = 0;
bool g_failed = false;
bool g_disconnected = false;  // the client asked and was answered, or the gateway ended it

struct Piu {
    Bytes bytes;  // TH, RH, RU (segments reassembled)
    bool response() const { return bytes.size() >= 7 && (bytes[6] & 0x80); }
    uint8_t daf() const { return bytes.size() > 2 ? bytes[2] : 0; }
    uint8_t oaf() const { return bytes.size() > 3 ? bytes[3] : 0; }
    Bytes ru() const { return bytes.size() > 9 ? Bytes(bytes.begin() + 9, bytes.end()) : Bytes(); }
};

// A client's RU for the log: non-display input masked.
std::string shown_ru(const Piu& p) {
    Bytes ru = p.ru();
    auto it = g_screens.find(p.oaf());
    return it == g_screens.end() ? hex(ru) : it->second.shown_hex(ru.data(), ru.size());
}

// What the client sent, requests and responses apart: a script that only takes requests must
// not walk past every response a flood of writes drew.
std::deque<Piu> g_inbox[2];
void to_inbox(Piu p) { g_inbox[p.response() ? 1 : 0].push_back(std::move(p)); }
std::vector<int> g_assigned;  // the LUs given to the client's sessions
std::map<uint8_t, Bytes> g_partial;  // outbound segmented BIU being put together, by OAF

void on_connected() {
    uint8_t flags = opt.segmentation ? 0x02 : 0x00;
    Bytes d = {uint8_t(opt.gatewayKind), 1, flags, 0, 0};
    char name[9];
    snprintf(name, sizeof name, "%-8.8s", opt.name.c_str());
    d.insert(d.end(), name, name + 8);
    gw_send(gwmsg(kConnect1, d));
    g_gw = GwState::WaitLogon;
}

void send_refusal(int code) {
    Bytes d = {uint8_t(code), uint8_t(code >> 8)};
    char name[9];
    snprintf(name, sizeof name, "%-8.8s", opt.name.c_str());
    d.insert(d.end(), name, name + 8);
    gw_send(gwmsg(kDisconnect, d));
}

std::string field9(const uint8_t* p) {
    std::string s;
    for (int i = 0; i < 9 && p[i]; i++) s += char(p[i]);
    return s;
}

void on_logon(const Bytes& m) {
    if (m.size() != 38) {
        logf("logon reply of %zu bytes, 38 expected", m.size());
        g_failed = true;
    }
    if (m.size() < 38) return;
    if (opt.terminateAtLogon) {
        logf("terminating instead of answering the logon");
        gw_send({});
        g_gw = GwState::Done;
        return;
    }
    std::string user = field9(&m[8]), password = field9(&m[17]);
    logf("logon: mode %u user '%s' password of %zu characters, %u sessions, option %u", m[6],
         user.c_str(), password.size(), m[26], m[37]);
    int code = 0;
    if (opt.refuseCode && g_refusals < opt.refuseTimes) {
        code = opt.refuseCode;
        g_refusals++;
    } else if (!opt.user.empty() && user != opt.user) {
        code = 5;
    } else if (!opt.password.empty() && password != opt.password) {
        code = 6;
    }
    if (code) {
        logf("refusing logon with code %d", code);
        send_refusal(code);
        g_gw = GwState::Done;
        return;
    }
    int sessions = std::min<int>(m[26], 5);
    g_assigned.clear();
    Bytes d(opt.segmentation ? 26 : 18, 0);
    d[0] = 0;  // gateway kind
    d[1] = uint8_t(opt.status);
    for (int i = 0; i < 5; i++) {
        bool have = i < sessions && i < int(opt.lus.size()) && opt.lus[size_t(i)] > 0;
        d[size_t(3 + 3 * i)] = have ? uint8_t(opt.lus[size_t(i)]) : 0xFF;
        if (have) g_assigned.push_back(opt.lus[size_t(i)]);
        d[size_t(4 + 3 * i)] = m[size_t(28 + 2 * i)];
        d[size_t(5 + 3 * i)] = m[size_t(27 + 2 * i)];
    }
    if (opt.segmentation) {
        d[18] = 2;  // data link type
        d[19] = uint8_t(opt.maxRu);
        d[20] = uint8_t(opt.maxRu >> 8);
        d[21] = uint8_t(opt.maxPius);
        d[22] = uint8_t(opt.maxPiu);
        d[23] = uint8_t(opt.maxPiu >> 8);
        d[24] = uint8_t(opt.maxSegment);
        d[25] = uint8_t(opt.maxSegment >> 8);
    }
    gw_send(gwmsg(kConnect2, d));
    g_gw = GwState::WaitAck;
}

void activate_lus() {
    for (int lu : g_assigned) {
        if (lu <= 0) continue;
        Bytes d = {uint8_t(lu), uint8_t(lu >> 8)};
        if (opt.actluMaxRu) {
            d.push_back(uint8_t(opt.maxRu));
            d.push_back(uint8_t(opt.maxRu >> 8));
        }
        gw_send(gwmsg(kActLu, d));
    }
}

void on_client_piu(const Bytes& piu) {
    if (piu.size() < 6) {
        logf("client data of %zu bytes: no TH", piu.size());
        g_failed = true;
        return;
    }
    uint8_t th0 = piu[0], oaf = piu[3];
    bool first = th0 & 0x08, last = th0 & 0x04;
    if (first && last) {
        to_inbox({piu});
    } else if (first) {
        g_partial[oaf] = piu;
    } else {
        Bytes& p = g_partial[oaf];
        p.insert(p.end(), piu.begin() + 6, piu.end());  // outbound continuations carry no RH
        if (last) {
            p[0] |= 0x04;
            to_inbox({p});
            g_partial.erase(oaf);
        }
    }
}

void on_gateway_message(const Bytes& m) {
    if (m.size() < 3) {
        logf("gateway message of %zu bytes", m.size());
        g_failed = true;
        return;
    }
    size_t len = size_t(m[1] | m[2] << 8);
    if (netbios_mode()) {
        // The word is the client's sequence number: one more for each message it sent (a client
        // that calls again goes on counting, so a session's first word sets the base).
        if (g_nb.seqKnown && len != g_nb.expectSeq) {
            logf("sequence word %zu, %u expected", len, g_nb.expectSeq);
            g_failed = true;
        }
        g_nb.expectSeq = uint16_t(len + 1);
        g_nb.seqKnown = true;
    } else if (len != m.size()) {
        logf("length word %zu for a packet of %zu bytes", len, m.size());
        g_failed = true;
        return;
    }
    uint8_t type = m[0];
    switch (g_gw) {
        case GwState::WaitLogon:
            if (type == kLogon) return on_logon(m);
            break;
        case GwState::WaitAck:
            if (type == kConnect2Ack && m.size() == 3) {
                logf("logon complete");
                g_gw = GwState::Connected;
                activate_lus();
                if (opt.badTypeAfterLogon >= 0) gw_send(gwmsg(uint8_t(opt.badTypeAfterLogon), {0, 0}));
                return;
            }
            break;
        case GwState::Connected:
            if (type == kClientData) return on_client_piu(Bytes(m.begin() + 3, m.end()));
            if (type == kKeepAlive && m.size() == 3) {
                logf("keep-alive");
                return;
            }
            if (type == kDiscRequest && m.size() == 3) {
                logf("disconnect request");
                gw_send(gwmsg(kDiscResponse, {}));
                g_gw = GwState::Closing;
                g_disconnected = true;
                return;
            }
            break;
        default:
            if (type == kDiscRequest) {
                gw_send(gwmsg(kDiscResponse, {}));
                g_disconnected = true;
                return;
            }
            if (type == kKeepAlive) return;
            break;
    }
    logf("unexpected message type %u (%zu bytes) in state %d", type, m.size(), int(g_gw));
}

// ---- the host: PIUs to the client ----
std::map<int, uint16_t> g_snf;  // next sequence number by LU
int g_partner = 1;              // the host application's address

// Sends one BIU as gateway data, cut into PIU segments as the announced limits say: the first
// PIU is at most the PIU size (TH, RH and RU bytes), each continuation carries at most the
// segment size of RU bytes after its TH and the three bytes where the RH would stand.
void send_biu(int daf, int oaf, const Bytes& rh, const Bytes& ru, bool expedited = false) {
    uint16_t snf = g_snf[daf]++;
    auto th = [&](uint8_t flags) {
        Bytes t = {uint8_t(0x20 | flags | (expedited ? 1 : 0)), 0, uint8_t(daf), uint8_t(oaf),
                   uint8_t(snf >> 8), uint8_t(snf)};
        return t;
    };
    size_t whole = 6 + 3 + ru.size();
    size_t first = size_t(std::max(opt.maxPiu, 10)) - 9, seg = size_t(std::max(opt.maxSegment, 1));
    if (!opt.segmentation || whole <= first + 9) {
        Bytes p = th(0x0C);
        p.insert(p.end(), rh.begin(), rh.end());
        p.insert(p.end(), ru.begin(), ru.end());
        gw_send(gwmsg(kGwData, p));
        return;
    }
    size_t at = std::min(ru.size(), first);
    Bytes p = th(0x08);
    p.insert(p.end(), rh.begin(), rh.end());
    p.insert(p.end(), ru.begin(), ru.begin() + long(at));
    gw_send(gwmsg(kGwData, p));
    while (at < ru.size()) {
        size_t n = std::min(ru.size() - at, seg);
        bool last = at + n == ru.size();
        Bytes c = th(last ? 0x04 : 0x00);
        c.insert(c.end(), {0, 0, 0});  // where the RH would stand
        c.insert(c.end(), ru.begin() + long(at), ru.begin() + long(at + n));
        gw_send(gwmsg(kGwData, c));
        at += n;
    }
}

// A BIND for an LU type 1 printer (SCS): the display's BIND with PS profile 1.
Bytes bind_ru(int model);
Bytes bind_lu1_ru() {
    Bytes b = bind_ru(2);
    b[14] = 0x01;
    return b;
}

// Text in the host's code (code page 037): letters, digits, the blank and common punctuation;
// anything else is sent as a blank.
Bytes ebcdic_of(const std::string& text) {
    static const char* const punct = " .<(+|&!$*);-/,%_>?`:#@'=\"";
    static const uint8_t punctCodes[] = {0x40, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x5A, 0x5B, 0x5C, 0x5D,
                                         0x5E, 0x60, 0x61, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x79, 0x7A, 0x7B,
                                         0x7C, 0x7D, 0x7E, 0x7F};
    Bytes out;
    for (char c : text) {
        const char* at = std::strchr(punct, c);
        if (c >= 'a' && c <= 'i') out.push_back(uint8_t(0x81 + (c - 'a')));
        else if (c >= 'j' && c <= 'r') out.push_back(uint8_t(0x91 + (c - 'j')));
        else if (c >= 's' && c <= 'z') out.push_back(uint8_t(0xA2 + (c - 's')));
        else if (c >= 'A' && c <= 'I') out.push_back(uint8_t(0xC1 + (c - 'A')));
        else if (c >= 'J' && c <= 'R') out.push_back(uint8_t(0xD1 + (c - 'J')));
        else if (c >= 'S' && c <= 'Z') out.push_back(uint8_t(0xE2 + (c - 'S')));
        else if (c >= '0' && c <= '9') out.push_back(uint8_t(0xF0 + (c - '0')));
        else if (c && at) out.push_back(punctCodes[at - punct]);
        else out.push_back(0x40);
    }
    return out;
}

Bytes bind_ru(int model) {
    Bytes b;
    // Request code, format, FM and TS profiles 3, FM usage, TS usage (no pacing, 256-byte RUs
    // both ways), PS profile 2 (LU type 2) and usage, then the screen sizes.
    parse_hex("31010303b19030800000858500000280" "00000000", b);
    static const uint8_t sizes[6][5] = {{0}, {0}, {24, 80, 24, 80, 0x7E}, {24, 80, 32, 80, 0x7F},
                                        {24, 80, 43, 80, 0x7F}, {24, 80, 27, 132, 0x7F}};
    int m = model >= 2 && model <= 5 ? model : 2;
    b.insert(b.end(), sizes[m], sizes[m] + 5);
    b.push_back(0);
    return b;
}

// A 3270 data stream as an LU-LU chain of RUs of at most max_ru_size bytes. The first RU's
// byte 2 of the RH gets first_rh2 (begin bracket by default), the last RU's last_rh2 (change
// direction by default).
void send_write(int lu, const Bytes& stream, uint8_t first_rh2 = 0x80, uint8_t last_rh2 = 0x20) {
    size_t maxRu = size_t(opt.maxRu > 0 ? opt.maxRu : 256);
    size_t at = 0;
    bool first = true;
    do {
        size_t n = std::min(maxRu, stream.size() - at);
        bool last = at + n == stream.size();
        uint8_t rh0 = uint8_t((first ? 0x02 : 0) | (last ? 0x01 : 0));
        uint8_t rh1 = last ? 0x80 : 0x00;  // definite response on the chain's last RU
        uint8_t rh2 = uint8_t((first ? first_rh2 : 0) | (last ? last_rh2 : 0));
        send_biu(lu, g_partner, {rh0, rh1, rh2}, Bytes(stream.begin() + long(at), stream.begin() + long(at + n)));
        at += n;
        first = false;
    } while (at < stream.size());
}

// ---- the script ----
struct Step {
    int line;
    std::vector<std::string> words;
    std::string rest;   // text after the first two words
    std::string rest1;  // text after the first word
};
std::vector<Step> g_steps;
size_t g_pc = 0;
uint64_t g_waitUntil = 0, g_stepStart = 0;
int g_timeoutMs = 10000;
int g_echoLeft = -1;
int g_rspLeft = -1;
int g_model = 2;
int current_model() { return g_model; }

// The host application of the script's screens, for its `app` steps.
sim::HostApp g_app;
int num(const std::string& s);

// A fault in the script's application: said on standard error, where the user sees it, and in
// the log.
bool app_fault(const std::string& why) {
    fprintf(stderr, "simgw: %s\n", why.c_str());
    if (g_log != stderr) logf("%s", why.c_str());
    return false;
}

// Reads the application from the lines of its screens, and checks it for every `app` step's
// model.
bool load_app(const std::string& path, const std::vector<sim::AppLine>& lines) {
    std::string error;
    if (!lines.empty() && !sim::app_parse(path, lines, g_app, error)) return app_fault(error);
    for (const Step& s : g_steps) {
        if (s.words[0] != "app") continue;
        std::string at = path + ":" + std::to_string(s.line) + ": ";
        int model = s.words.size() > 2 ? num(s.words[2]) : 2;
        if (s.words.size() < 2 || s.words.size() > 3 || num(s.words[1]) <= 0 || model < 2 || model > 5)
            return app_fault(at + "an app step is: app LU [MODEL], with a model from 2 to 5");
        if (lines.empty()) return app_fault(at + "the app step needs the application's screens below the steps");
        if (!sim::app_check(g_app, model, error)) return app_fault(error);
    }
    return true;
}

bool load_script(const std::string& path) {
    std::ifstream f(path);
    if (!f) {
        logf("cannot read script %s", path.c_str());
        return false;
    }
    std::string line;
    int n = 0;
    std::vector<sim::AppLine> app;  // the lines from the first screen on
    while (std::getline(f, line)) {
        n++;
        if (!app.empty() || sim::app_begins(line)) {
            app.push_back({n, line});
            continue;
        }
        if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
        std::istringstream in(line);
        Step s{n, {}, {}, {}};
        std::string w;
        while (in >> w) s.words.push_back(w);
        if (s.words.empty()) continue;
        std::istringstream in1(line);
        std::string a, b;
        in1 >> a;
        std::getline(in1, s.rest1);
        std::istringstream in2(line);
        in2 >> a >> b;
        std::getline(in2, s.rest);
        g_steps.push_back(s);
    }
    return load_app(path, app);
}

int num(const std::string& s) { return int(strtol(s.c_str(), nullptr, 0)); }

bool match_hex(const Bytes& got, const std::string& pattern) {
    Bytes want;
    std::string p;
    for (char c : pattern)
        if (!isspace(uint8_t(c))) p += c;
    if (p.size() % 2) return false;
    if (p.size() / 2 != got.size()) return false;
    for (size_t i = 0; i < got.size(); i++) {
        std::string two = p.substr(2 * i, 2);
        if (two == "..") continue;
        if (uint8_t(std::stoi(two, nullptr, 16)) != got[i]) return false;
    }
    return true;
}

void respond_positive(const Piu& req) {
    // Definite response asked for (DR1 or DR2) and not "exception only" (ERI).
    if (req.bytes.size() < 9 || !(req.bytes[7] & 0xA0) || (req.bytes[7] & 0x10)) return;
    Bytes rh = {uint8_t(0x83 | (req.bytes[6] & 0x6C & ~0x04)), uint8_t(req.bytes[7] & 0xA0), 0};
    Bytes ru;
    uint8_t cat = req.bytes[6] & 0x60;
    if (cat != 0 && req.bytes.size() > 9) ru.push_back(req.bytes[9]);
    uint16_t snf = rd16(&req.bytes[4]);
    Bytes p = {0x2C, 0, req.oaf(), req.daf(), uint8_t(snf >> 8), uint8_t(snf)};
    p.insert(p.end(), rh.begin(), rh.end());
    p.insert(p.end(), ru.begin(), ru.end());
    gw_send(gwmsg(kGwData, p));
}

std::optional<Piu> take_inbox(bool response) {
    std::deque<Piu>& q = g_inbox[response ? 1 : 0];
    if (q.empty()) return std::nullopt;
    Piu p = std::move(q.front());
    q.pop_front();
    return p;
}

std::vector<Bytes> g_paced;  // records of a paced replay
int g_pacedAt = 0;           // 1-based record being answered; 0 none loaded
bool g_pacedWaiting = false;

bool load_records(const std::string& path, std::vector<Bytes>& out) {
    std::ifstream f(path);
    if (!f) {
        logf("cannot read %s", path.c_str());
        return false;
    }
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("3270 ", 0) != 0) continue;
        Bytes rec;
        if (!parse_hex(line.substr(5), rec) || rec.empty()) {
            logf("%s: a record that is not hex", path.c_str());
            continue;
        }
        out.push_back(rec);
    }
    return true;
}

bool replay_corpus(int lu, const std::string& path) {
    std::ifstream f(path);
    if (!f) {
        logf("cannot read %s", path.c_str());
        return false;
    }
    std::string line;
    int records = 0;
    while (std::getline(f, line)) {
        if (line.rfind("# model", 0) == 0) continue;
        if (line.rfind("3270 ", 0) != 0) continue;
        Bytes rec;
        if (!parse_hex(line.substr(5), rec) || rec.empty()) {
            logf("%s: a record that is not hex", path.c_str());
            continue;
        }
        send_write(lu, rec);
        records++;
    }
    logf("replayed %d records of %s", records, path.c_str());
    return true;
}

// ---- a recording played as a host application plays it ----
// Each record goes out as one chain asking for a definite response, and the next waits for it.
// A write is a bracket of its own that ends (the terminal is left between brackets, free to bid);
// a record that reads (Read Buffer, Read Modified, Read Modified All, or a Write Structured Field
// holding a Read Partition, the query among them) gives direction to the terminal instead, and
// the host waits for the terminal's answer, which ends the bracket or gives direction back.
// The last record, when its write control character unlocks the keyboard, gives direction too:
// the terminal is left waiting for its operator.
struct HostReplay {
    std::vector<Bytes> records;
    size_t at = 0;          // record being played
    bool loaded = false;
    bool sent = false;      // the record is out, its response not yet in
    bool answering = false; // a read: the terminal's answer is coming
    bool bracket = false;   // a bracket is open
    int refused = 0;
};
HostReplay g_host;

bool record_reads(const Bytes& r) {
    uint8_t cmd = r[0];
    if (cmd == 0xF2 || cmd == 0xF6 || cmd == 0x6E) return true;
    if (cmd != 0xF3) return false;
    for (size_t at = 1; at + 3 <= r.size();) {
        size_t len = size_t(r[at] << 8 | r[at + 1]);
        if (len == 0) len = r.size() - at;  // a length of 0: the rest of the record
        if (r[at + 2] == 0x01) return true; // Read Partition
        if (len < 3) break;
        at += len;
    }
    return false;
}

bool record_unlocks_keyboard(const Bytes& r) {
    uint8_t cmd = r[0];
    bool write = cmd == 0xF1 || cmd == 0xF5 || cmd == 0x7E || cmd == 0x6F;
    return write && r.size() > 1 && (r[1] & 0x02);
}

// One turn of the host replay; true while it has more to do.
bool host_replay_step(int lu, const std::string& path, uint64_t t) {
    HostReplay& h = g_host;
    if (!h.loaded) {
        h = HostReplay{};
        h.loaded = true;
        if (!load_records(path, h.records)) {
            g_failed = true;
            h.loaded = false;
            return false;
        }
    }
    while (h.at < h.records.size()) {
        const Bytes& r = h.records[h.at];
        bool reads = record_reads(r);
        if (!h.sent) {
            bool last = h.at + 1 == h.records.size();
            bool direction = reads || (last && record_unlocks_keyboard(r));
            send_write(lu, r, h.bracket ? 0x00 : 0x80, direction ? 0x20 : 0x40);
            h.bracket = direction;
            h.sent = true;
            h.answering = reads;
            g_stepStart = t;
        }
        // The response to the record, and for a read the data that answers it, in any order.
        while (auto p = take_inbox(true)) {
            bool neg = p->bytes.size() > 7 && (p->bytes[7] & 0x10);
            if (neg) {
                logf("record %zu: -RSP %s", h.at + 1, hex(p->ru()).c_str());
                h.refused++;
                h.answering = false;  // a refused read is not answered
            }
            h.sent = false;
        }
        while (h.answering) {
            auto p = take_inbox(false);
            if (!p) break;
            respond_positive(*p);
            uint8_t rh0 = p->bytes.size() > 6 ? p->bytes[6] : 0, rh2 = p->bytes.size() > 8 ? p->bytes[8] : 0;
            logf("record %zu: answered with %s", h.at + 1, shown_ru(*p).substr(0, 16).c_str());
            if (rh0 & 0x01) {  // the answer's last RU: the bracket ends or the host has direction
                h.answering = false;
                h.bracket = !(rh2 & 0x40);
            }
        }
        if (h.sent || h.answering) {
            if (t - g_stepStart > uint64_t(g_timeoutMs)) {
                logf("record %zu: no %s", h.at + 1, h.sent ? "response" : "answer");
                g_failed = true;
                h.loaded = false;
                return false;
            }
            return true;
        }
        h.at++;
    }
    logf("replayed %zu records, %d refused", h.records.size(), h.refused);
    h.loaded = false;
    return false;
}

// ---- the link transfer host on a display LU (sim/linkhost.h) ----
// The LU's inbound chains are put together and handed to the host, which answers each with a
// write that ends the bracket.
struct LinkLu {
    std::unique_ptr<sim::LinkHost> host;
    Bytes chain;
    bool bracket = false;  // the terminal's chain began a bracket the answer has to end
};
std::map<int, LinkLu> g_link;

// One turn of `link-host LU tso|cms [PREFIX]`; true while the step goes on (until the client
// goes or logs off).
bool link_host_step(const Step& s, int lu, const std::string& kind, const std::string& prefix, uint64_t t) {
    LinkLu& l = g_link[lu];
    if (!l.host && g_gw != GwState::Connected) return true;
    if (!l.host) {
        if (kind != "tso" && kind != "cms") {
            logf("line %d: link-host needs tso or cms", s.line);
            g_failed = true;
            return false;
        }
        l.host = std::make_unique<sim::LinkHost>(kind == "cms", alternate_size(g_model), opt.hostFiles, prefix,
                                                 [](const std::string& m) { logf("link host: %s", m.c_str()); });
        send_write(lu, l.host->prompt(), 0x80, 0x40);
        g_stepStart = t;
    }
    while (auto p = take_inbox(true)) {
        if (p->bytes.size() > 7 && (p->bytes[7] & 0x10)) {
            logf("line %d: -RSP from %02x: %s", s.line, p->oaf(), hex(p->ru()).c_str());
            g_failed = true;
        }
    }
    while (auto p = take_inbox(false)) {
        respond_positive(*p);
        if (p->bytes.size() < 9 || p->oaf() != lu || (p->bytes[6] & 0x60) != 0) continue;  // FMD of the LU only
        uint8_t rh0 = p->bytes[6], rh2 = p->bytes[8];
        if (rh0 & 0x02) l.chain.clear();
        if (rh2 & 0x80) l.bracket = true;
        Bytes ru = p->ru();
        l.chain.insert(l.chain.end(), ru.begin(), ru.end());
        if (!(rh0 & 0x01)) continue;
        Bytes answer = l.host->input(l.chain);
        l.chain.clear();
        g_stepStart = t;
        if (!answer.empty()) {
            send_write(lu, answer, l.bracket ? 0x00 : 0x80, 0x40);
            l.bracket = false;
        }
    }
    bool over = g_disconnected || g_conn.ended || l.host->logged_off();
    if (!over && t - g_stepStart > uint64_t(g_timeoutMs)) {
        logf("line %d: the link host had no input for %d ms", s.line, g_timeoutMs);
        g_failed = true;
        over = true;
    }
    if (!over) return true;
    if (l.host->faults()) g_failed = true;
    logf("line %d: link host done, %d transfers, %d faults", s.line, l.host->transfers(), l.host->faults());
    g_link.erase(lu);
    return false;
}

// ---- the host application on an LU ----
// The next LU-LU PIU from the LU (a request or a response), leaving the others where they are.
std::optional<Piu> take_inbox_from(bool response, int lu) {
    std::deque<Piu>& q = g_inbox[response ? 1 : 0];
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (it->oaf() != lu || it->daf() != g_partner) continue;
        Piu p = std::move(*it);
        q.erase(it);
        return p;
    }
    return std::nullopt;
}

std::unique_ptr<sim::AppSession> g_appRun;  // the served client's run of the application

sim::AppLink& app_link() {
    static sim::AppLink link = [] {
        sim::AppLink l;
        l.bind = [](int lu, int model) {
            g_model = model;
            send_biu(lu, g_partner, {0x6B, 0x80, 0x00}, bind_ru(model));
        };
        l.sdt = [](int lu) { send_biu(lu, g_partner, {0x6B, 0x80, 0x00}, {0xA0}); };
        l.unbind = [](int lu) { send_biu(lu, g_partner, {0x6B, 0x80, 0x00}, {0x32, 0x01}); };
        l.write = [](int lu, const Bytes& stream, bool begin) { send_write(lu, stream, begin ? 0x80 : 0x00, 0x20); };
        auto take = [](bool response, int lu, sim::AppInbound& in) {
            auto p = take_inbox_from(response, lu);
            if (!p) return false;
            if (!response) respond_positive(*p);
            for (size_t i = 0; i < 3; i++) in.rh[i] = p->bytes.size() > 6 + i ? p->bytes[6 + i] : 0;
            in.ru = p->ru();
            return true;
        };
        l.takeRequest = [take](int lu, sim::AppInbound& in) { return take(false, lu, in); };
        l.takeResponse = [take](int lu, sim::AppInbound& in) { return take(true, lu, in); };
        l.clientGone = [] { return g_disconnected || g_conn.ended; };
        l.log = [](const std::string& line) { logf("%s", line.c_str()); };
        l.shown = [](int lu, const Bytes& ru) {
            auto it = g_screens.find(lu);
            return it == g_screens.end() ? hex(ru) : it->second.shown_hex(ru.data(), ru.size());
        };
        return l;
    }();
    return link;
}

// One turn of the application on the LU; true while it runs.
bool run_app(int lu, int model, uint64_t t) {
    if (!g_appRun) g_appRun = std::make_unique<sim::AppSession>(g_app, lu, model);
    if (g_appRun->step(app_link(), t, g_timeoutMs)) return true;
    if (g_appRun->failed()) g_failed = true;
    g_appRun.reset();
    return false;
}

int model_of(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    if (std::getline(f, line) && line.rfind("# model ", 0) == 0) return num(line.substr(8));
    return 2;
}

// Runs script steps until one has to wait. Returns false when the script has ended.
bool run_script() {
    while (g_pc < g_steps.size()) {
        const Step& s = g_steps[g_pc];
        const std::string& op = s.words[0];
        auto arg = [&](size_t i) { return i < s.words.size() ? s.words[i] : std::string(); };
        uint64_t t = now_ms();
        if (g_stepStart == 0) g_stepStart = t;
        bool wait = false;
        // Every step but these talks to a client that is logged on, and waits for one (the link
        // host waits for one itself, and sees it go).
        static const char* const unlinked[] = {"sleep", "timeout", "wait-disconnect", "link-host"};
        bool needsClient = std::none_of(std::begin(unlinked), std::end(unlinked),
                                        [&](const char* u) { return op == u; });
        // A running application sees its client go, and says so.
        if (needsClient && g_gw != GwState::Connected && !(op == "app" && g_appRun)) return true;
        if (op == "wait-logon") {
            wait = g_gw != GwState::Connected;
        } else if (op == "sleep") {
            if (!g_waitUntil) g_waitUntil = t + uint64_t(num(arg(1)));
            wait = t < g_waitUntil;
        } else if (op == "timeout") {
            g_timeoutMs = num(arg(1));
        } else if (op == "sscp") {
            Bytes ru;
            parse_hex(s.rest, ru);
            send_biu(num(arg(1)), 0, {0x0B, 0x80, 0x00}, ru);
        } else if (op == "sscp-chain") {
            // sscp-chain LU HEX HEX ...: one SSCP-LU chain, an RU per word; every RU but the last
            // asks for an exception response only, the last for a definite one.
            size_t n = s.words.size() - 2;
            for (size_t i = 0; i < n; i++) {
                Bytes ru;
                parse_hex(s.words[i + 2], ru);
                uint8_t rh0 = uint8_t((i == 0 ? 0x02 : 0) | (i + 1 == n ? 0x01 : 0));
                send_biu(num(arg(1)), 0, {rh0, uint8_t(i + 1 == n ? 0x80 : 0x90), 0x00}, ru);
            }
        } else if (op == "expect-none") {  // expect-none LU: nothing more from LU has come
            bool quiet = true;
            for (bool response : {true, false}) {
                if (auto p = take_inbox(response)) {
                    logf("line %d: expect-none MISMATCH from %02x: %s", s.line, p->oaf(), hex(p->bytes).c_str());
                    g_failed = true;
                    quiet = false;
                }
            }
            if (quiet) logf("line %d: expect-none matched", s.line);
        } else if (op == "bind" && arg(2) == "lu1") {
            send_biu(num(arg(1)), g_partner, {0x6B, 0x80, 0x00}, bind_lu1_ru());
        } else if (op == "bind") {
            if (!arg(2).empty()) g_model = num(arg(2));
            send_biu(num(arg(1)), g_partner, {0x6B, 0x80, 0x00}, bind_ru(g_model));
        } else if (op == "sdt") {
            send_biu(num(arg(1)), g_partner, {0x6B, 0x80, 0x00}, {0xA0});
        } else if (op == "unbind") {
            send_biu(num(arg(1)), g_partner, {0x6B, 0x80, 0x00}, {0x32, 0x01});
        } else if (op == "write") {
            Bytes ds;
            if (!parse_hex(s.rest, ds)) {
                logf("line %d: bad hex", s.line);
                g_failed = true;
            }
            send_write(num(arg(1)), ds);
        } else if (op == "print") {
            // print LU N TEXT: an LU1 print job in one bracket: N lines "TEXT 1" to "TEXT N"
            // in SCS, each ended by a new line, then a form feed.
            std::string text;
            for (size_t i = 3; i < s.words.size(); i++) text += (i > 3 ? " " : "") + s.words[i];
            Bytes job;
            for (int i = 1; i <= num(arg(2)); i++) {
                Bytes line = ebcdic_of(text + " " + std::to_string(i));
                job.insert(job.end(), line.begin(), line.end());
                job.push_back(0x15);
            }
            job.push_back(0x0C);
            send_write(num(arg(1)), job, 0x80, 0x40);
        } else if (op == "replay") {
            if (!replay_corpus(num(arg(1)), arg(2))) g_failed = true;
        } else if (op == "bind-for") {  // bind-for LU FILE: BIND for the model the corpus file names
            g_model = model_of(arg(2));
            send_biu(num(arg(1)), g_partner, {0x6B, 0x80, 0x00}, bind_ru(g_model));
        } else if (op == "link-host") {  // link-host LU tso|cms [PREFIX]: the link transfer host
            wait = link_host_step(s, num(arg(1)), arg(2), arg(3), t);
        } else if (op == "app") {  // app LU [MODEL]: the host application of the script's screens
            wait = run_app(num(arg(1)), arg(2).empty() ? 2 : num(arg(2)), t);
        } else if (op == "replay-host") {  // replay-host LU FILE: as a host application plays it
            wait = host_replay_step(num(arg(1)), arg(2), t);
        } else if (op == "replay-paced") {
            // replay-paced LU FILE: each record its own bracket, the next one only after the
            // response to this one; negative responses are logged, one a line.
            int lu = num(arg(1));
            if (g_paced.empty() && g_pacedAt == 0) {
                if (!load_records(arg(2), g_paced)) g_failed = true;
                g_pacedAt = 1;
                g_pacedWaiting = false;
            }
            while (true) {
                if (g_pacedWaiting) {
                    // A response, or the data a read or query draws (answered, and taken as
                    // the record's answer).
                    auto p = take_inbox(true);
                    if (!p) {
                        p = take_inbox(false);
                        if (!p) break;
                        respond_positive(*p);
                        logf("record %d: answered with data %s", g_pacedAt, shown_ru(*p).substr(0, 16).c_str());
                    }
                    bool neg = p->response() && p->bytes.size() > 7 && (p->bytes[7] & 0x10);
                    if (neg) logf("record %d: -RSP %s", g_pacedAt, hex(p->ru()).c_str());
                    g_pacedWaiting = false;
                    g_pacedAt++;
                    g_stepStart = t;
                }
                if (size_t(g_pacedAt) > g_paced.size()) break;
                send_write(lu, g_paced[size_t(g_pacedAt - 1)], 0x80, 0x40);
                g_pacedWaiting = true;
            }
            wait = size_t(g_pacedAt) <= g_paced.size();
            if (wait && t - g_stepStart > uint64_t(g_timeoutMs)) {
                logf("line %d: no response to record %d", s.line, g_pacedAt);
                g_failed = true;
                wait = false;
            }
            if (!wait) {
                logf("replayed %zu records", g_paced.size());
                g_paced.clear();
                g_pacedAt = 0;
            }
        } else if (op == "expect" || op == "expect-rsp") {
            // expect LU HEX: a request from the LU whose RU is HEX ('..' matches any byte);
            // expect-rsp LU [+|-]: a response from the LU.
            bool rsp = op == "expect-rsp";
            auto p = take_inbox(rsp);
            if (!p) {
                wait = true;
                if (t - g_stepStart > uint64_t(g_timeoutMs)) {
                    logf("line %d: timed out waiting (%s)", s.line, op.c_str());
                    g_failed = true;
                    wait = false;
                }
            } else {
                bool ok = p->oaf() == num(arg(1));
                if (rsp) {
                    bool neg = p->bytes.size() > 7 && (p->bytes[7] & 0x10);
                    if (arg(2) == "+" && neg) ok = false;
                    if (arg(2) == "-" && !neg) ok = false;
                } else {
                    ok = ok && match_hex(p->ru(), s.rest);
                    if (ok) respond_positive(*p);
                }
                logf("line %d: %s %s from %02x: %s", s.line, op.c_str(), ok ? "matched" : "MISMATCH",
                     p->oaf(), shown_ru(*p).c_str());
                if (!ok) g_failed = true;
            }
        } else if (op == "expect-rsps") {
            // expect-rsps N: N responses from any of the client's LUs, every one positive; the
            // time limit counts from the last one.
            if (g_rspLeft < 0) g_rspLeft = num(arg(1));
            while (g_rspLeft > 0) {
                auto p = take_inbox(true);
                if (!p) break;
                g_stepStart = t;
                if (p->bytes.size() > 7 && (p->bytes[7] & 0x10)) {
                    logf("line %d: -RSP from %02x: %s", s.line, p->oaf(), hex(p->ru()).c_str());
                    g_failed = true;
                }
                g_rspLeft--;
            }
            wait = g_rspLeft > 0;
            if (wait && t - g_stepStart > uint64_t(g_timeoutMs)) {
                logf("line %d: timed out with %d responses to come", s.line, g_rspLeft);
                g_failed = true;
                wait = false;
            }
            if (!wait) {
                logf("line %d: %s responses", s.line, arg(1).c_str());
                g_rspLeft = -1;
            }
        } else if (op == "flood-all") {
            // flood-all N SIZE: N Erase/Writes of SIZE bytes to every LU the client was given,
            // taking the LUs in turn, as a host serving several busy users at once.
            int n = num(arg(1)), size = std::max(num(arg(2)), 3);
            Bytes ds(size_t(size), 0x40);
            ds[0] = 0xF5;
            ds[1] = 0xC3;
            for (int i = 0; i < n; i++) {
                ds[2] = uint8_t(0xC1 + i % 9);
                for (int lu : g_assigned) send_write(lu, ds, 0x80, 0x40);
            }
            logf("flooded %d writes of %d bytes to %zu LUs", n, size, g_assigned.size());
        } else if (op == "flood") {  // flood LU N SIZE: N Erase/Writes of SIZE bytes each
            int lu = num(arg(1)), n = num(arg(2)), size = std::max(num(arg(3)), 3);
            Bytes ds(size_t(size), 0x40);
            ds[0] = 0xF5;
            ds[1] = 0xC3;
            for (int i = 0; i < n; i++) {
                ds[2] = uint8_t(0xC1 + i % 9);
                send_write(lu, ds, 0x80, 0x40);  // each screen its own bracket
            }
            logf("flooded %d writes of %d bytes", n, size);
        } else if (op == "echo") {  // echo LU N: answer each of N request chains from LU with a write
            if (g_echoLeft < 0) g_echoLeft = num(arg(2));
            while (g_echoLeft > 0) {
                auto p = take_inbox(false);
                if (!p) break;
                logf("echo: request RH %s", hex(p->bytes.data() + 6, 3).c_str());
                if (p->bytes.size() < 9 || !(p->bytes[6] & 0x01)) continue;  // not the chain's end yet
                respond_positive(*p);
                // Inside the bracket the Read Modified began: the answer ends it.
                send_write(num(arg(1)), {0xF1, 0xC3, 0x11, 0x40, 0x40, 0xC1}, 0x00, 0x40);
                g_echoLeft--;
            }
            wait = g_echoLeft > 0;
            if (!wait) g_echoLeft = -1;
        } else if (op == "wait-disconnect") {
            wait = !g_disconnected && !g_conn.ended;
            if (wait && t - g_stepStart > uint64_t(g_timeoutMs)) {
                logf("line %d: no disconnect", s.line);
                g_failed = true;
                wait = false;
            }
        } else if (op == "disconnect") {  // disconnect CODE: type 6 with the code
            send_refusal(num(arg(1)));
        } else if (op == "comm") {
            int v = num(arg(1));
            gw_send(gwmsg(kCommMsg, {uint8_t(v), uint8_t(v >> 8)}));
        } else if (op == "status") {
            int ind = num(arg(1)), v = num(arg(2));
            gw_send(gwmsg(kStatusMsg, {uint8_t(ind), uint8_t(v), uint8_t(v >> 8)}));
        } else if (op == "message") {  // message TYPE HEX: any gateway message
            Bytes d;
            if (!parse_hex(s.rest, d)) {
                logf("line %d: bad hex", s.line);
                g_failed = true;
            }
            gw_send(gwmsg(uint8_t(num(arg(1))), d));
        } else if (op == "rawmsg") {  // rawmsg HEX: the bytes as they stand, length word and all
            Bytes d;
            if (!parse_hex(s.rest1, d) || d.empty()) {
                logf("line %d: bad hex", s.line);
                g_failed = true;
            } else {
                gw_send(d);
            }
        } else if (op == "terminate") {
            gw_send({});
        } else if (op == "vanish") {
            logf("vanishing");
            g_silent = true;
        } else {
            logf("line %d: unknown step '%s'", s.line, op.c_str());
            g_failed = true;
        }
        if (wait) return true;
        g_pc++;
        g_waitUntil = 0;
        g_stepStart = 0;
    }
    return false;
}

void serve_spx(const uint8_t* pkt, size_t len);

void on_datagram(const uint8_t* pkt, size_t len) {
    if (len < kIpxHead || rd16(pkt + 2) != len) return;
    if (g_silent) return;
    uint16_t socket = rd16(pkt + 16);
    if (pkt[5] == 5 && socket == kSpxSocket) return serve_spx(pkt, len);
    if (socket == kQuerySocket || socket == kSapSocket) return answer_query(pkt, len, socket);
}

void usage(FILE* out) {
    fprintf(out,
            "usage: simgw [--name GATEWAY] [--script FILE] [--log FILE] [--ready FILE] [--exit-after MS]\n"
            "             [--network HEX] [--dir DIR] [--netbios NAME [--netbios-dir DIR]] [--clients N] ...\n"
            "A simulated SNA gateway and host on the simulated IPX/SPX network (or, with --netbios, the\n"
            "gateway of the NetBIOS build). Gateway names have at most 8 characters. Every option, the\n"
            "script's steps and the network are described in sim/README.md.\n"
            "  --help      this text\n"
            "  --version   the version\n");
}

bool parse_args(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool missing = false;
        auto val = [&]() -> std::string {
            if (i + 1 < argc) return argv[++i];
            missing = true;
            return "";
        };
        if (a == "--help") {
            usage(stdout);
            exit(0);
        }
        if (a == "--version") {
            printf("simgw %s\n", ZUR_VERSION);
            exit(0);
        }
        if (a == "--dir") opt.dir = val();
        else if (a == "--network") opt.network = uint32_t(strtoul(val().c_str(), nullptr, 16));
        else if (a == "--name") opt.name = val();
        else if (a == "--script") opt.script = val();
        else if (a == "--ready") opt.readyFile = val();
        else if (a == "--log") {
            FILE* f = fopen(val().c_str(), "a");
            if (f) g_log = f;
        }
        else if (a == "--user") opt.user = val();
        else if (a == "--password") opt.password = val();
        else if (a == "--refuse") {
            opt.refuseCode = num(val());
            opt.refuseTimes = num(val());
        }
        else if (a == "--status") opt.status = num(val());
        else if (a == "--kind") opt.gatewayKind = num(val());
        else if (a == "--no-segmentation") opt.segmentation = false;
        else if (a == "--limits") {
            opt.maxRu = num(val());
            opt.maxPius = num(val());
            opt.maxPiu = num(val());
            opt.maxSegment = num(val());
        }
        else if (a == "--lus") {
            opt.lus.clear();
            std::stringstream ss(val());
            std::string x;
            while (std::getline(ss, x, ',')) opt.lus.push_back(num(x));
        }
        else if (a == "--actlu-max-ru") opt.actluMaxRu = true;
        else if (a == "--hops") opt.hops = num(val());
        else if (a == "--duplicate") opt.duplicate = true;
        else if (a == "--no-answer") opt.noAnswer = true;
        else if (a == "--not-pollable") opt.notPollable = true;
        else if (a == "--sap-only") opt.sapOnly = true;
        else if (a == "--ghosts") opt.extraEntries = num(val());
        else if (a == "--ghost-network") opt.ghostNetwork = uint32_t(strtoul(val().c_str(), nullptr, 16));
        else if (a == "--terminate-at-logon") opt.terminateAtLogon = true;
        else if (a == "--bad-type") opt.badTypeAfterLogon = num(val());
        else if (a == "--vanish-at-end") opt.vanishAfterScript = true;
        else if (a == "--exit-after") opt.exitAfterMs = num(val());
        else if (a == "--busy-poll") opt.busyPollUs = num(val());
        else if (a == "--netbios") opt.netbios = val();
        else if (a == "--netbios-dir") opt.netbiosDir = val();
        else if (a == "--clients") opt.clients = std::max(1, num(val()));
        else if (a == "--host-files") opt.hostFiles = val();
        else {
            fprintf(stderr, "simgw: unknown option %s (see simgw --help)\n", a.c_str());
            return false;
        }
        if (missing) {
            fprintf(stderr, "simgw: %s needs a value (see simgw --help)\n", a.c_str());
            return false;
        }
        if (a == "--netbios" && opt.netbios.empty()) {
            fprintf(stderr, "simgw: --netbios needs the gateway's name\n");
            return false;
        }
    }
    // A name is sent in 8 characters; a longer one would be cut without a word.
    for (const std::string* n : {&opt.name, &opt.netbios}) {
        if (n->size() > 8) {
            fprintf(stderr, "simgw: gateway name '%s' is longer than 8 characters\n", n->c_str());
            return false;
        }
    }
    if (netbios_mode() && opt.netbiosDir.empty()) {
        const char* e = getenv("NETBIOS_DIR");
        opt.netbiosDir = e && *e ? e : "/tmp/netbios-" + std::to_string(getuid());
    }
    if (opt.dir.empty()) {
        char buf[96];
        snprintf(buf, sizeof buf, "/tmp/nwipxspx-%u-%08X", unsigned(getuid()), unsigned(opt.network));
        opt.dir = buf;
    }
    return true;
}

// The gateway's NetBIOS name: "Zelto_$", the 8-character gateway name, a blank.
void nb_name(uint8_t out[16]) {
    char padded[9];
    snprintf(padded, sizeof padded, "%-8.8s", opt.netbios.c_str());
    memcpy(out, "Zelto_$", 7);
    memcpy(out + 7, padded, 8);
    out[15] = ' ';
}

bool nb_listen() {
    g_nbListener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    if (g_nbListener < 0 || bind(g_nbListener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(g_nbListener, 64) != 0 || getsockname(g_nbListener, reinterpret_cast<sockaddr*>(&a), &alen) != 0) {
        logf("no TCP listener: %s", strerror(errno));
        return false;
    }
    g_port = ntohs(a.sin_port);
    nb_name(g_nbName);
    char hex[33];
    for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02X", g_nbName[i]);
    mkdir(opt.netbiosDir.c_str(), 0700);
    g_nbRegFile = opt.netbiosDir + "/" + hex;
    FILE* f = fopen(g_nbRegFile.c_str(), "w");
    if (!f) {
        logf("cannot register %s", g_nbRegFile.c_str());
        return false;
    }
    fprintf(f, "%u %d\n", g_port, int(getpid()));
    fclose(f);
    logf("gateway '%s' as NetBIOS name '%.16s' on TCP port %u", opt.name.c_str(), (const char*)g_nbName, g_port);
    return true;
}

// Reads what the session's connection holds, when it may hold something, in big reads; true
// when it has closed. A read that does not fill its room has emptied the connection: the next
// waits for poll to see it ready.
bool nb_read(NbSession& s) {
    static uint8_t buf[65536];
    while (s.readable) {
        ssize_t n = recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            s.in.insert(s.in.end(), buf, buf + n);
            if (size_t(n) < sizeof buf) s.readable = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        s.readable = false;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
    return false;
}

// The served client's session: answers its CALL, carries its messages and acknowledges each
// data frame taken, as the partner's NetBIOS does.
void nb_serve() {
    if (g_nb.fd < 0) return;
    bool eof = nb_read(g_nb);
    if (g_silent) {
        g_nb.in.clear();
        return;
    }
    size_t at = 0;
    while (g_nb.in.size() - at >= 3) {
        size_t len = size_t(g_nb.in[at + 1]) << 8 | g_nb.in[at + 2];
        if (g_nb.in.size() - at < 3 + len) break;
        uint8_t type = g_nb.in[at];
        Bytes payload(g_nb.in.begin() + long(at + 3), g_nb.in.begin() + long(at + 3 + len));
        at += 3 + len;
        if (type == kNbCall && !g_nb.called) {
            if (len != 32 || memcmp(payload.data(), g_nbName, 16) != 0) {
                logf("CALL for another name: refused");
                nb_frame(kNbRefuse, {});
                continue;
            }
            logf("CALL from '%.16s'", (const char*)payload.data() + 16);
            if (opt.noAnswer) continue;
            g_nb.called = true;
            nb_frame(kNbAccept, {});
            g_disconnected = false;
            on_connected();
        } else if (type == kNbData && g_nb.called) {
            g_nb.taken++;
            on_gateway_message(payload);
        } else if (type == kNbAck && len == 2) {
            g_nb.unacked = std::max(0, g_nb.unacked - (payload[0] << 8 | payload[1]));
            nb_release(g_nb);
        } else if (type == kNbAlive) {
            nb_frame(kNbAck, {0, 0});  // the session keep-alive's answer
        } else if (type == kNbHangup) {
            logf("client hung up");
            eof = true;
            break;
        } else {
            logf("unexpected frame type %u (%zu bytes)", type, len);
            g_failed = true;
        }
    }
    g_nb.in.erase(g_nb.in.begin(), g_nb.in.begin() + long(at));
    while (g_nb.taken > 0 && g_nb.fd >= 0 && !eof) {
        int n = std::min(g_nb.taken, 0xFFFF);
        nb_frame(kNbAck, {uint8_t(n >> 8), uint8_t(n)});
        g_nb.taken -= n;
    }
    // The acknowledgement goes with the data of the client's turn (written at its end).
    if (g_nb.closing) nb_flush(g_nb);
    if (g_nb.closing && g_nb.out.empty() && g_nb.held.empty()) eof = true;
    if (eof) {
        close(g_nb.fd);
        g_nb.fd = -1;
        g_nb.out.clear();
        g_nb.held.clear();
        if (g_nb.called) g_conn.ended = true;
    }
}

// ---- clients ----
// The gateway serves many clients at once: one engine each, with its own connection, logon,
// sessions and run of the script. A client is known by its IPX address or its NetBIOS name, so
// one that calls again goes on with its own run. The gateway and host code above works on the
// globals of one client; Serving swaps a client's state into them while that client is served.
struct Client {
    std::string who;  // empty: the first run, which the first client to come takes
    Conn conn;
    NbSession nb;
    GwState gw = GwState::WaitLogon;
    bool disconnected = false;
    std::deque<Piu> inbox[2];
    std::vector<int> assigned;
    std::map<uint8_t, Bytes> partial;
    std::map<int, uint16_t> snf;
    size_t pc = 0;
    uint64_t waitUntil = 0, stepStart = 0;
    int timeoutMs = 10000, echoLeft = -1, model = 2;
    std::vector<Bytes> paced;
    int pacedAt = 0;
    bool pacedWaiting = false;
    int rspLeft = -1;
    bool scriptDone = false;
    uint64_t doneAt = 0;
    std::map<int, sim::FieldMap> screens;  // what the host wrote on this client's LUs
    std::map<int, LinkLu> link;
    bool hostFmd[256] = {};
    std::unique_ptr<sim::AppSession> appRun;
};
std::vector<std::unique_ptr<Client>> g_clients;

void swap_state(Client& c) {
    swap_conn(g_conn, c.conn);
    std::swap(g_nb, c.nb);
    std::swap(g_gw, c.gw);
    std::swap(g_disconnected, c.disconnected);
    g_inbox[0].swap(c.inbox[0]);
    g_inbox[1].swap(c.inbox[1]);
    std::swap(g_assigned, c.assigned);
    std::swap(g_partial, c.partial);
    std::swap(g_snf, c.snf);
    std::swap(g_pc, c.pc);
    std::swap(g_waitUntil, c.waitUntil);
    std::swap(g_stepStart, c.stepStart);
    std::swap(g_timeoutMs, c.timeoutMs);
    std::swap(g_echoLeft, c.echoLeft);
    std::swap(g_model, c.model);
    std::swap(g_paced, c.paced);
    std::swap(g_pacedAt, c.pacedAt);
    std::swap(g_pacedWaiting, c.pacedWaiting);
    std::swap(g_rspLeft, c.rspLeft);
    std::swap(g_screens, c.screens);
    std::swap(g_hostFmd, c.hostFmd);
    std::swap(g_link, c.link);
    std::swap(g_appRun, c.appRun);
}

struct Serving {
    Client& c;
    explicit Serving(Client& client) : c(client) { swap_state(c); }
    ~Serving() { swap_state(c); }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
};

Client& client_of(const std::string& who) {
    for (auto& c : g_clients)
        if (c->who == who) return *c;
    Client* c = nullptr;
    for (auto& k : g_clients)
        if (k->who.empty()) c = k.get();
    if (!c) {
        g_clients.push_back(std::make_unique<Client>());
        c = g_clients.back().get();
    }
    c->who = who;
    logf("client %zu: %s", g_clients.size(), who.c_str());
    return *c;
}

// SPX packets go to the client whose connection they name; a connection request to the client
// of its address.
void serve_spx(const uint8_t* pkt, size_t len) {
    if (len < kSpxHead) return;
    uint16_t src = rd16(pkt + 32), dst = rd16(pkt + 34);
    if (dst == 0xFFFF && (pkt[30] & 0x80)) {
        Serving s(client_of("IPX node " + hex(pkt + 22, 6) + " socket " + hex(pkt + 28, 2)));
        on_spx(pkt, len);
        return;
    }
    for (auto& c : g_clients) {
        if (!c->conn.up || c->conn.localId != dst || c->conn.remoteId != src) continue;
        Serving s(*c);
        on_spx(pkt, len);
        return;
    }
}

// NetBIOS connections whose CALL has not come: the CALL's calling name says whose they are.
std::vector<NbSession> g_nbPending;

void nb_accept(bool calls_wait) {
    for (int i = 0; i < 64 && calls_wait; i++) {
        int fd = accept(g_nbListener, nullptr, nullptr);
        if (fd < 0) break;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        NbSession s;
        s.fd = fd;
        g_nbPending.push_back(std::move(s));
        logf("session connection accepted");
    }
    for (size_t i = 0; i < g_nbPending.size();) {
        NbSession& s = g_nbPending[i];
        bool eof = nb_read(s);
        bool call = s.in.size() >= 3 + 32 && s.in[0] == kNbCall && (size_t(s.in[1]) << 8 | s.in[2]) == 32;
        if (call && memcmp(&s.in[3], g_nbName, 16) != 0) {  // not for us: refused, the connection stays
            logf("CALL for another name: refused");
            s.in.erase(s.in.begin(), s.in.begin() + 35);
            s.out.insert(s.out.end(), {kNbRefuse, 0, 0});
            nb_flush(s);
            continue;
        }
        if (!call && !eof && (s.in.size() < 3 || s.in[0] == kNbCall)) {
            i++;
            continue;
        }
        NbSession taken = std::move(s);
        g_nbPending.erase(g_nbPending.begin() + long(i));
        if (!call) {  // a connection that ends, or speaks, before it calls
            if (!taken.in.empty()) {
                logf("unexpected frame type %u before the CALL", taken.in[0]);
                g_failed = true;
            }
            close(taken.fd);
            continue;
        }
        std::string who = "NetBIOS name " + hex(&taken.in[3 + 16], 16);
        Serving served(client_of(who));
        if (g_nb.fd >= 0) {  // the client calls again while its old session is still open
            close(g_nb.fd);
            if (g_nb.called) g_conn.ended = true;
        }
        g_conn.ended = false;
        g_nb = std::move(taken);
        nb_serve();
    }
}

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (!parse_args(argc, argv)) return 2;
    if (!opt.script.empty() && !load_script(opt.script)) return 2;
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    if (netbios_mode() && opt.name == "SIMGW") opt.name = opt.netbios;
    if (netbios_mode() && !nb_listen()) return 2;
    g_fd = socket(AF_INET, SOCK_DGRAM, 0);  // reads that must not wait say so
    timeval passWait{0, 20000};
    setsockopt(g_fd, SOL_SOCKET, SO_RCVTIMEO, &passWait, sizeof passWait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    if (g_fd < 0 || bind(g_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(g_fd, reinterpret_cast<sockaddr*>(&a), &alen) != 0) {
        logf("no UDP socket: %s", strerror(errno));
        return 2;
    }
    if (!netbios_mode()) {
        g_port = ntohs(a.sin_port);
        wr16(g_node + 4, g_port);
        mkdir(opt.dir.c_str(), 0700);
        g_regFile = opt.dir + "/" + std::to_string(g_port);
        if (FILE* f = fopen(g_regFile.c_str(), "w")) {
            fprintf(f, "%d\n", int(getpid()));
            fclose(f);
        }
        logf("gateway '%s' on port %u, network %08X", opt.name.c_str(), g_port, unsigned(opt.network));
    }
    if (!opt.readyFile.empty()) {
        std::string tmp = opt.readyFile + ".tmp";
        if (FILE* f = fopen(tmp.c_str(), "w")) {
            fprintf(f, "%u\n", g_port);
            fclose(f);
            rename(tmp.c_str(), opt.readyFile.c_str());
        }
    }
    uint64_t start = g_passMs = now_ms();
    g_clients.push_back(std::make_unique<Client>());
    // A client is through when its script is done, what it was sent has gone, and it has gone
    // too (or has nothing more to say).
    auto through = [](const Client& c) {
        bool sent = c.conn.unacked.empty() && c.conn.waiting.empty() &&
                    ((c.nb.out.empty() && c.nb.held.empty()) || c.nb.fd < 0 || g_silent || g_failed);
        return c.scriptDone && sent && (c.conn.ended || c.disconnected || g_silent || g_failed) &&
               now_ms() - c.doneAt > 200;
    };
    std::vector<pollfd> p;
    while (!g_stop) {
        p.assign(1, {g_fd, POLLIN, 0});
        if (netbios_mode()) {
            p.push_back({g_nbListener, POLLIN, 0});
            for (const NbSession& s : g_nbPending) p.push_back({s.fd, POLLIN, 0});
            for (auto& c : g_clients)
                if (c->nb.fd >= 0) p.push_back({c->nb.fd, short(POLLIN | (c->nb.out.empty() ? 0 : POLLOUT)), 0});
        }
        flush_sends();
        // On the IPX network alone the wait is the first read itself (the socket's receive
        // time-out bounds it): one system call per pass instead of a poll and a read.
        bool waited = !netbios_mode();
        bool datagrams = true;
        if (!waited && poll(p.data(), p.size(), 20) > 0) {
            // Only the connections poll saw ready are read, the listener only when a call waits.
            for (const pollfd& q : p) {
                if (!(q.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                for (NbSession& s : g_nbPending)
                    if (s.fd == q.fd) s.readable = true;
                for (auto& c : g_clients)
                    if (c->nb.fd == q.fd) c->nb.readable = true;
            }
        }
        if (netbios_mode()) {
            datagrams = p[0].revents & POLLIN;
            nb_accept(p[1].revents & POLLIN);
        }
        // What has come, in batches of datagrams.
        static uint8_t bufs[32][2048];
        mmsghdr in[32];
        iovec inv[32];
        for (int round = 0; round < 16; round++) {
            for (int i = 0; i < 32; i++) {
                inv[i] = {bufs[i], sizeof bufs[i]};
                in[i] = {};
                in[i].msg_hdr.msg_iov = &inv[i];
                in[i].msg_hdr.msg_iovlen = 1;
            }
            if (!datagrams) {
                g_passMs = now_ms();
                break;
            }
            int got = -1;
            if (waited && round == 0 && opt.busyPollUs > 0) {
                // A peer on another core answers sooner than a sleeping reader would wake.
                uint64_t until = now_us() + uint64_t(opt.busyPollUs);
                while ((got = recvmmsg(g_fd, in, 32, MSG_DONTWAIT, nullptr)) <= 0 && now_us() < until) {
                }
            }
            if (got <= 0)
                got = recvmmsg(g_fd, in, 32, waited && round == 0 ? MSG_WAITFORONE : MSG_DONTWAIT, nullptr);
            if (round == 0) g_passMs = now_ms();
            if (got <= 0) break;
            for (int i = 0; i < got; i++) on_datagram(bufs[i], in[i].msg_len);
            if (got < 32) break;
        }
        for (size_t i = 0; i < g_clients.size(); i++) {
            Client& c = *g_clients[i];
            {
                Serving s(c);
                nb_serve();
                spx_timers();
                if (!c.scriptDone) c.scriptDone = !run_script();
                spx_pass_end();
                nb_flush(g_nb);
            }
            if (c.scriptDone && !c.doneAt) {
                c.doneAt = now_ms();
                if (opt.vanishAfterScript) g_silent = true;
            }
        }
        // With a script: end once the clients asked for are through; without one, run until
        // stopped or the time limit.
        int done = 0;
        for (auto& c : g_clients) done += through(*c) ? 1 : 0;
        if (!g_steps.empty() && done >= opt.clients) break;
        if (now_ms() - start > uint64_t(opt.exitAfterMs)) {
            logf("time limit reached");
            bool unfinished = !g_steps.empty() && int(g_clients.size()) < opt.clients;
            for (auto& c : g_clients) unfinished = unfinished || !c->scriptDone;
            if (unfinished) g_failed = true;
            break;
        }
    }
    flush_sends();
    if (!g_regFile.empty()) unlink(g_regFile.c_str());
    if (!g_nbRegFile.empty()) unlink(g_nbRegFile.c_str());
    logf("%s", g_failed ? "FAILED" : "done");
    return g_failed ? 1 : 0;
}
