// NWIPXSPX over UDP on loopback: nodes, sockets, IPX datagrams, SPX connections.
// The carriage is described in nwipxspx.h; this file must never send to any address but 127.0.0.1.
#include "nwipxspx/nwipxspx.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nwipxspx/pcap.h"

namespace {

constexpr WORD kDefaultRetryTicks = 18;
constexpr BYTE kDefaultRetryCount = 8;
constexpr size_t kSendWindow = 8;
constexpr size_t kReceiveBuffer = 32;  // packets held per connection until a listen takes them
// An acknowledgement that would tell the other side nothing it needs yet waits this long at most
// (for the program to post listens again, or to send a packet that carries it).
constexpr uint64_t kAckHoldMs = 55;
constexpr int kMaxReadsPerService = 1024;
constexpr int kReadBatch = 16;
constexpr WORD kFirstDynamicSocket = 0x4000;

using Bytes = std::vector<BYTE>;

WORD get16(const BYTE* p) { return WORD((p[0] << 8) | p[1]); }
void put16(BYTE* p, WORD v) { p[0] = BYTE(v >> 8); p[1] = BYTE(v); }
DWORD get32(const BYTE* p) { return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | p[3]; }
void put32(BYTE* p, DWORD v) { put16(p, WORD(v >> 16)); put16(p + 2, WORD(v)); }
bool seq_before(WORD a, WORD b) { return int16_t(WORD(a - b)) < 0; }

uint64_t monotonic_ms(void*) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}
uint64_t ticks_to_ms(uint32_t ticks) { return (uint64_t(ticks) * 10000 + 181) / 182; }

struct Settings {
    DWORD network = 0x00000101;
    std::string registry;
    std::string pcap;
    WORD retryTicks = kDefaultRetryTicks;
    BYTE retryCount = kDefaultRetryCount;
    bool absent = false;     // knob: SPXINITIALIZE answers that SPX is not there
    size_t socketLimit = 150;  // sockets one node may have open
};

struct SentPacket {
    ECB* ecb;  // null for the connection request
    Bytes packet;
    WORD seq;
    bool terminate;
    Bytes captured = {};  // the packet as the capture shows it, when the program's filter masked it
};

enum class ConnState { Establishing, Open, Closing };

struct Connection {
    WORD localId = 0, remoteId = 0xFFFF;
    BYTE remote[12] = {};  // network, node, socket
    WORD localSocket = 0;
    ConnState state = ConnState::Establishing;
    ECB* establishEcb = nullptr;
    WORD nextSeq = 0;       // sequence number of the next new data packet
    WORD expected = 0;      // next sequence number expected from the other side
    std::deque<SentPacket> unacked;
    std::deque<std::pair<ECB*, bool>> waiting;  // sends not yet on the wire (ecb, terminate)
    std::deque<Bytes> received;                 // accepted packets waiting for a listen
    BYTE retryCount = kDefaultRetryCount;
    BYTE tries = 0;
    uint64_t retryAt = UINT64_MAX;
    WORD remoteAlloc = 0;       // the other side takes sequence numbers up to this one
    WORD advertised = 0xFFFF;   // the allocation number we sent last (none yet: no room)
    WORD acked = 0;             // the acknowledge number we sent last
    size_t mostRoom = 0;        // the most listens the program has had waiting at once
    bool ackDue = false;        // an acknowledgement is owed (sent by a service)
    bool ackNow = false;        // ... and may not wait (a copy came: ours was lost)
    bool ackRaised = false;     // ... and the change hook was told that it is due now
    uint64_t ackHoldUntil = UINT64_MAX;  // an owed acknowledgement that is not wanted yet waits until then
    bool failed = false;        // a failure notice waits for a listen
    bool remoteEnded = false;   // the other side sent its terminate
};

struct Timer {
    uint64_t at;
    ECB* ecb;
};

struct Node {
    DWORD taskId = 0;
    int fd = -1;
    WORD port = 0;
    BYTE node[6] = {};
    DWORD network = 0;
    std::string registryFile;
    std::map<WORD, std::deque<ECB*>> ipxListens;  // by socket
    std::map<WORD, std::deque<ECB*>> spxListens;  // by socket
    std::vector<WORD> sockets;
    std::vector<Timer> timers;
    WORD nextSocket = kFirstDynamicSocket;
};

struct Library {
    Settings settings;
    bool configured = false;
    uint64_t (*now)(void*) = monotonic_ms;
    void* nowContext = nullptr;
    void (*changeHook)(void*) = nullptr;
    void* changeContext = nullptr;
    std::map<DWORD, std::unique_ptr<Node>> nodes;
    std::map<WORD, Connection> connections;  // by local id, over all nodes
    std::map<WORD, DWORD> connectionNode;
    struct Done {
        ECB* ecb;
        BYTE cc;
        DWORD task;
    };
    std::deque<Done> done;  // completions waiting for nwipx_service
    std::vector<Bytes> spare;  // packet buffers given back, so that a packet costs no allocation
    DWORD nextTask = 1;
    WORD nextConnection = 0x1001;
    nwipx::PcapWriter pcap;
    void (*captureFilter)(const ECB* ecb, BYTE* packet, size_t len) = nullptr;
    // Datagrams are read in batches, one system call for all that have come; the buffers are
    // made once, at the first service.
    struct Inbox {
        BYTE data[kReadBatch][2048];
        mmsghdr msgs[kReadBatch];
        iovec iov[kReadBatch];
    };
    std::unique_ptr<Inbox> inbox;
    bool reading = false;  // the inbox is being walked: a service inside it reads one at a time
    // Inside nwipx_service the clock is read once, and the change hook is called once at its
    // end instead of for every completion and timer it makes.
    int serviceDepth = 0;
    uint64_t serviceNow = 0;
    bool changedInService = false;
};

Library& lib() {
    static Library l;
    return l;
}
uint64_t now() {
    Library& L = lib();
    return L.serviceDepth ? L.serviceNow : L.now(L.nowContext);
}

// A packet buffer of len bytes (its contents undefined), from the spares when there are any.
Bytes take_buffer(size_t len) {
    Library& L = lib();
    Bytes b;
    if (!L.spare.empty()) {
        b = std::move(L.spare.back());
        L.spare.pop_back();
    } else {
        b.reserve(IPX_MAX_PACKET);
    }
    b.resize(len);
    return b;
}

void give_back(Bytes& b) {
    constexpr size_t kSpares = 64;
    if (lib().spare.size() < kSpares && b.capacity() >= IPX_MAX_PACKET) lib().spare.push_back(std::move(b));
}
void changed() {
    Library& L = lib();
    if (L.serviceDepth) {
        L.changedInService = true;
        return;
    }
    if (L.changeHook) L.changeHook(L.changeContext);
}

void load_settings() {
    Library& L = lib();
    if (L.configured) return;
    L.configured = true;
    if (const char* n = getenv("NWIPXSPX_NETWORK")) L.settings.network = DWORD(strtoul(n, nullptr, 16));
    if (const char* d = getenv("NWIPXSPX_DIR")) L.settings.registry = d;
    if (const char* p = getenv("NWIPXSPX_PCAP")) {
        L.settings.pcap = p;
        L.pcap.open(p);
    }
}

std::string registry_dir(DWORD network) {
    Library& L = lib();
    if (!L.settings.registry.empty()) return L.settings.registry;
    char buf[96];
    snprintf(buf, sizeof buf, "/tmp/nwipxspx-%u-%08X", unsigned(getuid()), unsigned(network));
    return buf;
}

Node* find_node(DWORD taskId) {
    auto it = lib().nodes.find(taskId);
    return it == lib().nodes.end() ? nullptr : it->second.get();
}

DWORD g_completingTask = 0;  // the node whose request is completing

void complete(ECB* ecb, BYTE cc) {
    lib().done.push_back({ecb, cc, g_completingTask});
    changed();
}

// Marks whose requests complete in the calls that follow.
struct AsNode {
    DWORD saved;
    explicit AsNode(DWORD task) : saved(g_completingTask) { g_completingTask = task; }
    ~AsNode() { g_completingTask = saved; }
};

bool remove_from(std::deque<ECB*>& q, ECB* ecb) {
    auto it = std::find(q.begin(), q.end(), ecb);
    if (it == q.end()) return false;
    q.erase(it);
    return true;
}

size_t gather(const ECB* ecb, BYTE* out, size_t max) {
    size_t n = 0;
    WORD count = std::min<WORD>(ecb->fragmentCount, 3);
    for (WORD i = 0; i < count; i++) {
        const ECB_FRAGMENT& f = ecb->fragmentDescriptor[i];
        size_t take = std::min<size_t>(f.size, max - n);
        if (f.address && take) memcpy(out + n, f.address, take);
        n += take;
    }
    return n;
}

// Places a packet into the ECB's fragments; each fragment's size becomes what it received.
bool scatter(ECB* ecb, const BYTE* data, size_t len) {
    size_t at = 0;
    WORD count = std::min<WORD>(ecb->fragmentCount, 3);
    for (WORD i = 0; i < count; i++) {
        ECB_FRAGMENT& f = ecb->fragmentDescriptor[i];
        size_t take = std::min<size_t>(f.size, len - at);
        if (f.address && take) memcpy(f.address, data + at, take);
        f.size = WORD(take);
        at += take;
    }
    return at == len;
}

void send_datagram(Node& n, WORD port, const BYTE* data, size_t len) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // Loss is the network's matter: a datagram that cannot go is simply lost.
    (void)sendto(n.fd, data, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::vector<WORD> registered_ports(Node& n) {
    std::vector<WORD> ports;
    std::string dir = registry_dir(n.network);
    DIR* d = opendir(dir.c_str());
    if (!d) return ports;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        unsigned long port = strtoul(e->d_name, &end, 10);
        if (!e->d_name[0] || *end || port == 0 || port > 65535) continue;
        std::string path = dir + "/" + e->d_name;
        FILE* f = fopen(path.c_str(), "r");
        long pid = 0;
        if (f) {
            if (fscanf(f, "%ld", &pid) != 1) pid = 0;
            fclose(f);
        }
        if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            unlink(path.c_str());
            continue;
        }
        if (port != n.port) ports.push_back(WORD(port));
    }
    closedir(d);
    return ports;
}

// Sends a finished IPX packet (header filled) to its destination node or to every node.
// `captured`, when not empty, is what the capture shows of the packet (masked once, when the
// packet was made, so that a packet sent again shows the same).
bool transmit(Node& n, BYTE* pkt, size_t len, Bytes* captured = nullptr) {
    put16(pkt + IPXH_CHECKSUM, 0xFFFF);
    put16(pkt + IPXH_LENGTH, WORD(len));
    pkt[IPXH_TRANSPORT_CONTROL] = 0;
    put32(pkt + IPXH_SRC_NETWORK, n.network);
    memcpy(pkt + IPXH_SRC_NODE, n.node, 6);
    DWORD net = get32(pkt + IPXH_DEST_NETWORK);
    if (net != 0 && net != n.network) return false;
    if (!lib().pcap.active()) {
    } else if (captured && captured->size() == len && len >= IPX_HEADER_SIZE + SPX_HEADER_SIZE) {
        memcpy(captured->data(), pkt, IPX_HEADER_SIZE + SPX_HEADER_SIZE);  // the headers as sent
        lib().pcap.write(now(), captured->data(), len);
    } else if (lib().captureFilter) {
        Bytes copy(pkt, pkt + len);
        lib().captureFilter(nullptr, copy.data(), len);
        lib().pcap.write(now(), copy.data(), len);
    } else {
        lib().pcap.write(now(), pkt, len);
    }
    const BYTE* node = pkt + IPXH_DEST_NODE;
    static const BYTE broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (memcmp(node, broadcast, 6) == 0) {
        for (WORD port : registered_ports(n)) send_datagram(n, port, pkt, len);
        return true;
    }
    if (node[0] != 0x02 || node[1] || node[2] || node[3]) return true;  // no such node here: lost
    send_datagram(n, get16(node + 4), pkt, len);
    return true;
}

void fill_spx(BYTE* pkt, BYTE cc, BYTE dt, WORD src, WORD dst, WORD seq, WORD ack, WORD alloc) {
    pkt[SPXH_CONNECTION_CONTROL] = cc;
    pkt[SPXH_DATASTREAM_TYPE] = dt;
    put16(pkt + SPXH_SRC_CONNECTION, src);
    put16(pkt + SPXH_DEST_CONNECTION, dst);
    put16(pkt + SPXH_SEQUENCE, seq);
    put16(pkt + SPXH_ACKNOWLEDGE, ack);
    put16(pkt + SPXH_ALLOCATION, alloc);
}

// The room a connection's packets have: the listens posted on its socket. A listen waits only
// while nothing is held for the socket (deliver_spx gives every held packet to a listen first),
// so each waiting listen is room for one more packet.
size_t room(const Node& n, const Connection& c) {
    auto it = n.spxListens.find(c.localSocket);
    return it == n.spxListens.end() ? 0 : it->second.size();
}

// The last sequence number the other side may send: as many beyond what came as there are
// listens, and never less than it was told already (it may have sent up to there: such packets
// are held until a listen takes them).
WORD allocation(const Node& n, const Connection& c) {
    WORD offered = WORD(c.expected + room(n, c) - 1);
    return seq_before(offered, c.advertised) ? c.advertised : offered;
}

void ack_sent(Connection& c) {
    c.acked = c.expected;
    c.ackDue = c.ackNow = c.ackRaised = false;
    c.ackHoldUntil = UINT64_MAX;
}

// The room the other side knows of: how many more it may send before it has to wait.
size_t room_told(const Connection& c) {
    return size_t(std::max(int(int16_t(WORD(c.advertised - c.expected))) + 1, 0));
}

// Whether an owed acknowledgement goes now (t: the time; UINT64_MAX leaves its wait out). It waits
// while it would tell the other side nothing that side needs: while the room that side knows of
// is not used up and its own window of 8 is not the limit. It goes for a copy (ours was lost)
// and for a terminate, when the other side has used up its room and there is room again, when
// half of the other side's window waits for it, and when it has waited long enough.
bool ack_wanted(const Node& n, const Connection& c, uint64_t t) {
    if (c.ackNow || c.remoteEnded || (t != UINT64_MAX && t >= c.ackHoldUntil)) return true;
    if (room_told(c) == 0 && room(n, c) > 0) return true;
    int offered = int(int16_t(WORD(c.advertised - c.acked))) + 1;
    int waiting = int(WORD(c.expected - c.acked));
    return offered > int(kSendWindow) && waiting >= int(kSendWindow / 2);
}

void spx_header_to(Node& n, const Connection& c, BYTE* pkt) {
    memcpy(pkt + IPXH_DEST_NETWORK, c.remote, 12);
    pkt[IPXH_PACKET_TYPE] = IPX_PACKET_TYPE_SPX;
    put16(pkt + IPXH_SRC_SOCKET, c.localSocket);
    (void)n;
}

void send_ack(Node& n, Connection& c) {
    BYTE pkt[IPX_HEADER_SIZE + SPX_HEADER_SIZE] = {};
    spx_header_to(n, c, pkt);
    c.advertised = allocation(n, c);
    fill_spx(pkt, SPX_CC_SYSTEM, 0, c.localId, c.remoteId, c.nextSeq, c.expected, c.advertised);
    transmit(n, pkt, sizeof pkt);
    ack_sent(c);
}

void arm_retry(Connection& c) {
    c.retryAt = c.unacked.empty() ? UINT64_MAX
                                  : now() + ticks_to_ms(lib().settings.retryTicks);
    changed();
}

// Moves waiting sends onto the wire while the window has room.
void push_sends(Node& n, Connection& c) {
    if (c.state == ConnState::Establishing) return;
    bool sent = false;
    // Within our window and the other side's allocation.
    while (!c.waiting.empty() && c.unacked.size() < kSendWindow && !seq_before(c.remoteAlloc, c.nextSeq)) {
        auto [ecb, terminate] = c.waiting.front();
        c.waiting.pop_front();
        SentPacket sp{ecb, take_buffer(IPX_MAX_PACKET), c.nextSeq, terminate};
        size_t len = gather(ecb, sp.packet.data(), sp.packet.size());
        if (len < IPX_HEADER_SIZE + SPX_HEADER_SIZE) len = IPX_HEADER_SIZE + SPX_HEADER_SIZE;
        sp.packet.resize(len);
        BYTE* pkt = sp.packet.data();
        BYTE cc = BYTE(SPX_CC_ACK_REQUESTED | (pkt[SPXH_CONNECTION_CONTROL] & (SPX_CC_ATTENTION | SPX_CC_END_OF_MESSAGE)));
        BYTE dt = terminate ? BYTE(SPX_DATASTREAM_TERMINATE) : pkt[SPXH_DATASTREAM_TYPE];
        spx_header_to(n, c, pkt);
        c.advertised = allocation(n, c);
        fill_spx(pkt, cc, dt, c.localId, c.remoteId, c.nextSeq, c.expected, c.advertised);
        ack_sent(c);  // the packet acknowledges what came, as an acknowledgement would
        if (lib().captureFilter && lib().pcap.active()) {
            sp.captured.assign(pkt, pkt + len);
            lib().captureFilter(ecb, sp.captured.data(), len);
        }
        // The caller's header shows what went out.
        BYTE* head = static_cast<BYTE*>(ecb->fragmentDescriptor[0].address);
        transmit(n, pkt, len, &sp.captured);
        if (head && ecb->fragmentDescriptor[0].size >= IPX_HEADER_SIZE + SPX_HEADER_SIZE)
            memcpy(head, pkt, IPX_HEADER_SIZE + SPX_HEADER_SIZE);
        c.nextSeq++;
        c.unacked.push_back(std::move(sp));
        sent = true;
    }
    if (sent && c.retryAt == UINT64_MAX) {
        c.tries = 0;
        arm_retry(c);
    }
}

void deliver_spx(Node& n, WORD socket);

void end_connection(WORD id) {
    Library& L = lib();
    L.connections.erase(id);
    L.connectionNode.erase(id);
    changed();
}

// Ends a connection: everything it holds completes with 0xED. A failure (retries used up) is
// reported through the event routines and a notice to a listen; an abort, a close of the socket
// or the end after a terminate completes at once and calls no event routine, so that the caller
// may reuse its ECBs as soon as the call returns.
void fail_connection(Node& n, Connection& c, bool notify) {
    auto finish = [&](ECB* e) {
        if (notify) {
            complete(e, NWIPX_CONNECTION_FAILED);
        } else {
            e->inUseFlag = 0;
            e->completionCode = NWIPX_CONNECTION_FAILED;
        }
    };
    bool wasOpen = c.establishEcb == nullptr;
    if (c.establishEcb) finish(c.establishEcb);
    c.establishEcb = nullptr;
    for (auto& sp : c.unacked)
        if (sp.ecb) finish(sp.ecb);
    for (auto& w : c.waiting) finish(w.first);
    c.unacked.clear();
    c.waiting.clear();
    c.retryAt = UINT64_MAX;
    if (notify && wasOpen) {
        c.failed = true;
        c.state = ConnState::Closing;
        deliver_spx(n, c.localSocket);
    } else {
        end_connection(c.localId);
    }
}

// Gives accepted packets and failure notices to the socket's SPX listens.
void deliver_spx(Node& n, WORD socket) {
    auto& listens = n.spxListens[socket];
    Library& L = lib();
    std::vector<WORD> ended;
    for (auto& [id, c] : L.connections) {
        if (L.connectionNode[id] != n.taskId || c.localSocket != socket) continue;
        while (!listens.empty() && !c.received.empty()) {
            ECB* ecb = listens.front();
            listens.pop_front();
            Bytes& p = c.received.front();
            bool whole = scatter(ecb, p.data(), p.size());
            complete(ecb, whole ? NWIPX_SUCCESS : NWIPX_PACKET_OVERFLOW);
            give_back(p);
            c.received.pop_front();
        }
        if (c.received.empty() && c.failed && !listens.empty()) {
            ECB* ecb = listens.front();
            listens.pop_front();
            BYTE pkt[IPX_HEADER_SIZE + SPX_HEADER_SIZE] = {};
            memcpy(pkt + IPXH_SRC_NETWORK, c.remote, 12);
            pkt[IPXH_PACKET_TYPE] = IPX_PACKET_TYPE_SPX;
            fill_spx(pkt, SPX_CC_SYSTEM, 0, c.remoteId, c.localId, 0, 0, 0);
            put16(pkt + IPXH_LENGTH, WORD(sizeof pkt));
            scatter(ecb, pkt, sizeof pkt);
            complete(ecb, NWIPX_CONNECTION_FAILED);
            ended.push_back(id);
        } else if (c.received.empty() && c.remoteEnded && c.unacked.empty() && c.waiting.empty()) {
            ended.push_back(id);
        }
    }
    for (WORD id : ended) end_connection(id);
}

// A listen was posted on the socket. Once the program has as many listens waiting again as it
// had at most (it has taken what came and posted its listens again) and the other side knows
// of half of that room or less, it is told at once, so that it sends on while the program works
// on what it took. Otherwise an acknowledgement the other side needs (ack_wanted) is sent by the
// next service, with all the room made until then.
void offer_room(Node& n, WORD socket) {
    Library& L = lib();
    for (auto& [id, c] : L.connections) {
        if (L.connectionNode[id] != n.taskId || c.localSocket != socket) continue;
        if (c.remoteEnded || c.failed || c.state != ConnState::Open) continue;
        size_t r = room(n, c);
        size_t told = room_told(c);
        if (r == c.mostRoom && told < r && 2 * told <= r) {
            AsNode as(n.taskId);
            send_ack(n, c);
            continue;
        }
        c.mostRoom = std::max(c.mostRoom, r);
        if (c.ackRaised || !ack_wanted(n, c, UINT64_MAX)) continue;
        c.ackDue = c.ackRaised = true;
        changed();
    }
}

void take_ack(Node& n, Connection& c, WORD ack) {
    bool progress = false;
    while (!c.unacked.empty() && seq_before(c.unacked.front().seq, ack)) {
        SentPacket& sp = c.unacked.front();
        if (sp.ecb) complete(sp.ecb, NWIPX_SUCCESS);
        bool terminate = sp.terminate;
        give_back(sp.packet);
        c.unacked.pop_front();
        progress = true;
        if (terminate) {
            fail_connection(n, c, false);  // nothing is left but this connection's end
            return;
        }
    }
    if (progress) {
        c.tries = 0;
        c.retryAt = UINT64_MAX;
        push_sends(n, c);
        arm_retry(c);
    }
}

void on_spx(Node& n, const BYTE* pkt, size_t len) {
    if (len < IPX_HEADER_SIZE + SPX_HEADER_SIZE) return;
    Library& L = lib();
    WORD dst = get16(pkt + SPXH_DEST_CONNECTION);
    auto it = L.connections.find(dst);
    if (it == L.connections.end() || L.connectionNode[dst] != n.taskId) return;
    Connection& c = it->second;
    if (memcmp(pkt + IPXH_SRC_NODE, c.remote + 4, 8) != 0) return;  // node and socket must match
    if (c.state == ConnState::Closing && c.failed) return;
    BYTE cc = pkt[SPXH_CONNECTION_CONTROL];
    WORD src = get16(pkt + SPXH_SRC_CONNECTION);
    if (c.state == ConnState::Establishing) {
        if (!(cc & SPX_CC_SYSTEM)) return;
        c.remoteId = src;
        c.remoteAlloc = get16(pkt + SPXH_ALLOCATION);
        c.state = ConnState::Open;
        c.mostRoom = room(n, c);
        c.unacked.clear();  // the connection request
        c.retryAt = UINT64_MAX;
        c.tries = 0;
        complete(c.establishEcb, NWIPX_SUCCESS);
        c.establishEcb = nullptr;
        push_sends(n, c);
        return;
    }
    if (src != c.remoteId) return;
    WORD alloc = get16(pkt + SPXH_ALLOCATION);
    bool opened = seq_before(c.remoteAlloc, alloc);
    if (!seq_before(alloc, c.remoteAlloc)) c.remoteAlloc = alloc;
    take_ack(n, c, get16(pkt + SPXH_ACKNOWLEDGE));
    if (L.connections.find(dst) == L.connections.end()) return;  // ended by the acknowledgement
    if (opened) push_sends(n, c);
    if (L.connections.find(dst) == L.connections.end()) return;  // ended by the acknowledgement
    if (cc & SPX_CC_SYSTEM) {
        if (cc & SPX_CC_ACK_REQUESTED) send_ack(n, c);
        return;
    }
    WORD seq = get16(pkt + SPXH_SEQUENCE);
    auto& listens = n.spxListens[c.localSocket];
    if (seq == c.expected && !c.remoteEnded && !listens.empty() &&
        pkt[SPXH_DATASTREAM_TYPE] != SPX_DATASTREAM_TERMINATE) {
        // A listen waits, so nothing is held for the socket: the packet goes straight into it.
        c.expected++;
        c.ackDue = true;  // one acknowledgement for all that arrive together
        ECB* ecb = listens.front();
        listens.pop_front();
        complete(ecb, scatter(ecb, pkt, len) ? NWIPX_SUCCESS : NWIPX_PACKET_OVERFLOW);
    } else if (seq == c.expected && !c.remoteEnded && c.received.size() < kReceiveBuffer) {
        c.expected++;
        Bytes kept = take_buffer(len);
        memcpy(kept.data(), pkt, len);
        c.received.push_back(std::move(kept));
        if (pkt[SPXH_DATASTREAM_TYPE] == SPX_DATASTREAM_TERMINATE) {
            c.remoteEnded = true;
            for (auto& sp : c.unacked)
                if (sp.ecb) complete(sp.ecb, NWIPX_CONNECTION_FAILED);
            for (auto& w : c.waiting) complete(w.first, NWIPX_CONNECTION_FAILED);
            c.unacked.clear();
            c.waiting.clear();
            c.retryAt = UINT64_MAX;
        }
        c.ackDue = true;  // one acknowledgement for all that arrive together
        deliver_spx(n, c.localSocket);
    } else if (seq_before(seq, c.expected)) {
        c.ackDue = c.ackNow = true;  // a copy: our acknowledgement was lost (or waited too long)
    }
}

void on_ipx(Node& n, const BYTE* pkt, size_t len) {
    WORD socket = get16(pkt + IPXH_DEST_SOCKET);
    auto it = n.ipxListens.find(socket);
    if (it == n.ipxListens.end() || it->second.empty()) return;
    ECB* ecb = it->second.front();
    it->second.pop_front();
    bool whole = scatter(ecb, pkt, len);
    memcpy(ecb->immediateAddress, pkt + IPXH_SRC_NODE, 6);
    complete(ecb, whole ? NWIPX_SUCCESS : NWIPX_PACKET_OVERFLOW);
}

void on_datagram(Node& n, const BYTE* pkt, size_t len) {
    if (len < IPX_HEADER_SIZE || get16(pkt + IPXH_LENGTH) != len) return;
    DWORD net = get32(pkt + IPXH_DEST_NETWORK);
    if (net != 0 && net != n.network) return;
    static const BYTE broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const BYTE* node = pkt + IPXH_DEST_NODE;
    if (memcmp(node, n.node, 6) != 0 && memcmp(node, broadcast, 6) != 0) return;
    // Packets from another process are captured as they arrive (this process's own were
    // captured when sent).
    if (lib().pcap.active()) {
        const BYTE* src = pkt + IPXH_SRC_NODE;
        bool ours = false;
        for (auto& [id, other] : lib().nodes) ours = ours || memcmp(other->node, src, 6) == 0;
        if (!ours) lib().pcap.write(now(), pkt, len);
    }
    WORD socket = get16(pkt + IPXH_DEST_SOCKET);
    if (std::find(n.sockets.begin(), n.sockets.end(), socket) == n.sockets.end()) return;
    bool spxSocket = n.spxListens.count(socket) ||
                     std::any_of(lib().connections.begin(), lib().connections.end(), [&](auto& kv) {
                         return kv.second.localSocket == socket && lib().connectionNode[kv.first] == n.taskId;
                     });
    if (pkt[IPXH_PACKET_TYPE] == IPX_PACKET_TYPE_SPX && spxSocket)
        on_spx(n, pkt, len);
    else
        on_ipx(n, pkt, len);
}

void run_timers(Node& n, uint64_t t) {
    std::vector<ECB*> due;
    for (auto it = n.timers.begin(); it != n.timers.end();) {
        if (it->at <= t) {
            due.push_back(it->ecb);
            it = n.timers.erase(it);
        } else {
            ++it;
        }
    }
    for (ECB* e : due) complete(e, NWIPX_SUCCESS);
}

void run_retries(uint64_t t) {
    Library& L = lib();
    std::vector<WORD> ids;
    for (auto& [id, c] : L.connections)
        if (c.retryAt <= t) ids.push_back(id);
    for (WORD id : ids) {
        auto it = L.connections.find(id);
        if (it == L.connections.end()) continue;
        Connection& c = it->second;
        Node* n = find_node(L.connectionNode[id]);
        if (!n) continue;
        AsNode as(n->taskId);
        if (++c.tries >= c.retryCount) {
            fail_connection(*n, c, true);
            continue;
        }
        bool open = c.state == ConnState::Open;
        if (open) c.advertised = allocation(*n, c);
        for (auto& sp : c.unacked) {
            put16(sp.packet.data() + SPXH_ACKNOWLEDGE, c.expected);
            put16(sp.packet.data() + SPXH_ALLOCATION, c.advertised);
            transmit(*n, sp.packet.data(), sp.packet.size(), &sp.captured);
        }
        if (open && !c.unacked.empty()) ack_sent(c);
        arm_retry(c);
    }
}

void drop_node_requests(Node& n) {
    Library& L = lib();
    std::vector<WORD> ids;
    for (auto& [id, task] : L.connectionNode)
        if (task == n.taskId) ids.push_back(id);
    for (WORD id : ids) end_connection(id);
    // Completions of a node that is gone are not delivered.
    auto& done = L.done;
    done.erase(std::remove_if(done.begin(), done.end(), [&](auto& d) { return d.task == n.taskId; }),
               done.end());
}

}  // namespace

// ---- the calls ----

BYTE SPXINITIALIZE(DWORD* taskId, WORD, WORD, BYTE* majorRevision, BYTE* minorRevision,
                   WORD* maxConnections, WORD* availableConnections) {
    load_settings();
    Library& L = lib();
    if (majorRevision) *majorRevision = 3;
    if (minorRevision) *minorRevision = 30;
    if (maxConnections) *maxConnections = 100;
    if (availableConnections) *availableConnections = WORD(100 - L.connections.size());
    if (L.settings.absent) return 0;
    if (taskId && *taskId && find_node(*taskId)) return NWIPX_SPX_PRESENT;

    auto n = std::make_unique<Node>();
    n->fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (n->fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    int buf = 1 << 20;
    setsockopt(n->fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    if (bind(n->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(n->fd, reinterpret_cast<sockaddr*>(&a), &alen) != 0) {
        close(n->fd);
        return 0;
    }
    n->port = ntohs(a.sin_port);
    n->node[0] = 0x02;
    put16(n->node + 4, n->port);
    n->network = L.settings.network;
    std::string dir = registry_dir(n->network);
    mkdir(dir.c_str(), 0700);
    n->registryFile = dir + "/" + std::to_string(n->port);
    if (FILE* f = fopen(n->registryFile.c_str(), "w")) {
        fprintf(f, "%ld\n", long(getpid()));
        fclose(f);
    }
    n->taskId = L.nextTask++;
    if (taskId) *taskId = n->taskId;
    L.nodes[n->taskId] = std::move(n);
    changed();
    return NWIPX_SPX_PRESENT;
}

void IPXGETINTERNETWORKADDRESS(DWORD taskId, BYTE* networkAndNode) {
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!n || !networkAndNode) return;
    put32(networkAndNode, n->network);
    memcpy(networkAndNode + 4, n->node, 6);
}

int IPXGETLOCALTARGET(DWORD taskId, const BYTE* destination, BYTE* immediateAddress,
                      WORD* transportTime) {
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!n || !destination) return NWIPX_NO_ROUTE;
    DWORD net = get32(destination);
    if (net != 0 && net != n->network) return NWIPX_NO_ROUTE;
    if (immediateAddress) memcpy(immediateAddress, destination + 4, 6);
    if (transportTime) *transportTime = 1;
    return NWIPX_SUCCESS;
}

int IPXOPENSOCKET(DWORD taskId, WORD* socket, BYTE) {
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!n || !socket) return NWIPX_SOCKET_TABLE_FULL;
    WORD s = *socket;
    if (s == 0) {
        for (int i = 0; i < 0x4000; i++) {
            WORD c = n->nextSocket++;
            if (n->nextSocket >= 0x8000) n->nextSocket = kFirstDynamicSocket;
            if (std::find(n->sockets.begin(), n->sockets.end(), c) == n->sockets.end()) {
                s = c;
                break;
            }
        }
        if (s == 0) return NWIPX_SOCKET_TABLE_FULL;
    } else if (std::find(n->sockets.begin(), n->sockets.end(), s) != n->sockets.end()) {
        return NWIPX_SOCKET_OPEN;
    }
    if (n->sockets.size() >= lib().settings.socketLimit) return NWIPX_SOCKET_TABLE_FULL;
    n->sockets.push_back(s);
    *socket = s;
    return NWIPX_SUCCESS;
}

void IPXCLOSESOCKET(DWORD taskId, WORD socket) {
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!n) return;
    auto it = std::find(n->sockets.begin(), n->sockets.end(), socket);
    if (it == n->sockets.end()) return;
    n->sockets.erase(it);
    auto cancel = [](ECB* e) {
        e->inUseFlag = 0;
        e->completionCode = NWIPX_CANCELLED;
    };
    for (ECB* e : n->ipxListens[socket]) cancel(e);
    for (ECB* e : n->spxListens[socket]) cancel(e);
    n->ipxListens.erase(socket);
    n->spxListens.erase(socket);
    for (auto t = n->timers.begin(); t != n->timers.end();) {
        if (t->ecb->socketNumber == socket) {
            cancel(t->ecb);
            t = n->timers.erase(t);
        } else {
            ++t;
        }
    }
    std::vector<WORD> ids;
    for (auto& [id, c] : lib().connections)
        if (lib().connectionNode[id] == taskId && c.localSocket == socket) ids.push_back(id);
    for (WORD id : ids) {
        Connection& c = lib().connections[id];
        fail_connection(*n, c, false);
    }
    changed();
}

void IPXLISTENFORPACKET(DWORD taskId, ECB* ecb) {
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!ecb) return;
    if (!n || std::find(n->sockets.begin(), n->sockets.end(), ecb->socketNumber) == n->sockets.end()) {
        ecb->inUseFlag = 0;
        ecb->completionCode = NWIPX_NOT_IN_USE;  // socket not open
        return;
    }
    ecb->inUseFlag = NWIPX_USE_LISTENING;
    n->ipxListens[ecb->socketNumber].push_back(ecb);
}

void IPXSENDPACKET(DWORD taskId, ECB* ecb) {
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!ecb) return;
    ecb->inUseFlag = NWIPX_USE_SENDING;
    if (!n) {
        complete(ecb, NWIPX_NO_ROUTE);
        return;
    }
    BYTE pkt[IPX_MAX_PACKET];
    size_t len = gather(ecb, pkt, sizeof pkt);
    if (len < IPX_HEADER_SIZE) {
        complete(ecb, NWIPX_PACKET_OVERFLOW);
        return;
    }
    put16(pkt + IPXH_SRC_SOCKET, ecb->socketNumber);
    bool routed = transmit(*n, pkt, len);
    // The header the caller gave shows what went out.
    if (ecb->fragmentDescriptor[0].address && ecb->fragmentDescriptor[0].size >= IPX_HEADER_SIZE)
        memcpy(ecb->fragmentDescriptor[0].address, pkt, IPX_HEADER_SIZE);
    complete(ecb, routed ? NWIPX_SUCCESS : NWIPX_NO_ROUTE);
}

void IPXSCHEDULEIPXEVENT(DWORD taskId, WORD delayTicks, ECB* ecb) {
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!ecb) return;
    ecb->inUseFlag = NWIPX_USE_SCHEDULED;
    if (!n) {
        complete(ecb, NWIPX_CANCELLED);
        return;
    }
    n->timers.push_back({now() + ticks_to_ms(delayTicks), ecb});
    changed();
}

int IPXCANCELEVENT(DWORD taskId, ECB* ecb) {
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!ecb || !n) return NWIPX_NOT_IN_USE;
    Library& L = lib();
    // A completion not yet delivered is taken back: the caller never sees it.
    for (auto it = L.done.begin(); it != L.done.end(); ++it) {
        if (it->ecb == ecb) {
            L.done.erase(it);
            ecb->inUseFlag = 0;
            ecb->completionCode = NWIPX_CANCELLED;
            return NWIPX_SUCCESS;
        }
    }
    if (!ecb->inUseFlag) return NWIPX_NOT_IN_USE;
    bool found = false;
    for (auto& [s, q] : n->ipxListens) found = found || remove_from(q, ecb);
    for (auto& [s, q] : n->spxListens) found = found || remove_from(q, ecb);
    for (auto t = n->timers.begin(); !found && t != n->timers.end(); ++t) {
        if (t->ecb == ecb) {
            n->timers.erase(t);
            found = true;
            break;
        }
    }
    if (!found) return NWIPX_CANNOT_CANCEL;  // an SPX call, send or terminate
    ecb->inUseFlag = 0;
    ecb->completionCode = NWIPX_CANCELLED;
    changed();
    return NWIPX_SUCCESS;
}

int SPXESTABLISHCONNECTION(DWORD taskId, BYTE retryCount, BYTE, WORD* connectionId, ECB* ecb) {
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!ecb) return NWIPX_NO_ROUTE;
    Library& L = lib();
    BYTE* head = static_cast<BYTE*>(ecb->fragmentDescriptor[0].address);
    if (!n || !head || ecb->fragmentCount < 1 ||
        ecb->fragmentDescriptor[0].size < IPX_HEADER_SIZE + SPX_HEADER_SIZE) {
        ecb->inUseFlag = 0;
        ecb->completionCode = NWIPX_NO_ROUTE;
        return NWIPX_NO_ROUTE;
    }
    DWORD net = get32(head + IPXH_DEST_NETWORK);
    if ((net != 0 && net != n->network) ||
        std::find(n->sockets.begin(), n->sockets.end(), ecb->socketNumber) == n->sockets.end()) {
        ecb->inUseFlag = 0;
        ecb->completionCode = NWIPX_NO_ROUTE;
        return NWIPX_NO_ROUTE;
    }
    WORD id = 0;
    for (int i = 0; i < 0xFFFF && !id; i++) {
        WORD c = L.nextConnection++;
        if (c == 0 || c == 0xFFFF) continue;
        if (!L.connections.count(c)) id = c;
    }
    Connection& c = L.connections[id];
    c.localId = id;
    memcpy(c.remote, head + IPXH_DEST_NETWORK, 12);
    if (get32(c.remote) == 0) put32(c.remote, n->network);
    c.localSocket = ecb->socketNumber;
    c.establishEcb = ecb;
    c.retryCount = retryCount ? retryCount : L.settings.retryCount;
    L.connectionNode[id] = n->taskId;
    if (connectionId) *connectionId = id;
    ecb->inUseFlag = NWIPX_USE_SPX_WAITING;

    SentPacket req{nullptr, Bytes(IPX_HEADER_SIZE + SPX_HEADER_SIZE), 0, false};
    BYTE* pkt = req.packet.data();
    spx_header_to(*n, c, pkt);
    c.advertised = allocation(*n, c);
    fill_spx(pkt, SPX_CC_SYSTEM | SPX_CC_ACK_REQUESTED, 0, id, 0xFFFF, 0, 0, c.advertised);
    transmit(*n, pkt, req.packet.size());
    memcpy(head, pkt, IPX_HEADER_SIZE + SPX_HEADER_SIZE);
    c.unacked.push_back(std::move(req));
    arm_retry(c);
    return NWIPX_SUCCESS;
}

void SPXLISTENFORSEQUENCEDPACKET(DWORD taskId, ECB* ecb) {
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!ecb) return;
    if (!n || std::find(n->sockets.begin(), n->sockets.end(), ecb->socketNumber) == n->sockets.end()) {
        ecb->inUseFlag = 0;
        ecb->completionCode = NWIPX_NOT_IN_USE;
        return;
    }
    ecb->inUseFlag = NWIPX_USE_LISTENING;
    n->spxListens[ecb->socketNumber].push_back(ecb);
    deliver_spx(*n, ecb->socketNumber);
    offer_room(*n, ecb->socketNumber);
}

namespace {
void spx_send(DWORD taskId, WORD connectionId, ECB* ecb, bool terminate) {
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!ecb) return;
    ecb->inUseFlag = NWIPX_USE_SPX_WAITING;
    Library& L = lib();
    auto it = L.connections.find(connectionId);
    if (!n || it == L.connections.end() || L.connectionNode[connectionId] != taskId ||
        it->second.remoteEnded || it->second.failed) {
        // No such connection (any more): refused at once, no event routine.
        ecb->inUseFlag = 0;
        ecb->completionCode = NWIPX_CONNECTION_FAILED;
        return;
    }
    Connection& c = it->second;
    c.waiting.emplace_back(ecb, terminate);
    push_sends(*n, c);
}
}  // namespace

void SPXSENDSEQUENCEDPACKET(DWORD taskId, WORD connectionId, ECB* ecb) {
    spx_send(taskId, connectionId, ecb, false);
}

void SPXTERMINATECONNECTION(DWORD taskId, WORD connectionId, ECB* ecb) {
    spx_send(taskId, connectionId, ecb, true);
}

void SPXABORTCONNECTION(WORD connectionId) {
    Library& L = lib();
    auto it = L.connections.find(connectionId);
    if (it == L.connections.end()) return;
    Node* n = find_node(L.connectionNode[connectionId]);
    AsNode as(L.connectionNode[connectionId]);
    if (!n) {
        end_connection(connectionId);
        return;
    }
    fail_connection(*n, it->second, false);
}

int IPXSPXDEINIT(DWORD taskId) {
    Library& L = lib();
    Node* n = find_node(taskId);
    AsNode as(taskId);
    if (!n) return NWIPX_NOT_IN_USE;
    std::vector<WORD> sockets = n->sockets;
    for (WORD s : sockets) IPXCLOSESOCKET(taskId, s);
    drop_node_requests(*n);
    unlink(n->registryFile.c_str());
    close(n->fd);
    L.nodes.erase(taskId);
    changed();
    return NWIPX_SUCCESS;
}

// ---- the desktop's side ----

void nwipx_configure(const NWIPX_CONFIG* config) {
    Library& L = lib();
    load_settings();
    if (!config) return;
    if (config->network) L.settings.network = config->network;
    if (config->registryDir) L.settings.registry = config->registryDir;
    if (config->pcapPath) {
        L.settings.pcap = config->pcapPath;
        if (config->pcapPath[0])
            L.pcap.open(config->pcapPath);
        else
            L.pcap.close();
    }
    L.settings.retryTicks = config->retryTicks ? config->retryTicks : kDefaultRetryTicks;
    L.settings.retryCount = config->retryCount ? config->retryCount : kDefaultRetryCount;
}

void nwipx_knob_absent(bool absent) {
    load_settings();
    lib().settings.absent = absent;
}

void nwipx_knob_socket_limit(int count) {
    load_settings();
    lib().settings.socketLimit = count > 0 ? size_t(count) : 150;
}

void nwipx_set_capture_filter(void (*filter)(const ECB* ecb, BYTE* packet, size_t len)) {
    lib().captureFilter = filter;
}

void nwipx_set_clock(uint64_t (*nowMs)(void*), void* context) {
    lib().now = nowMs ? nowMs : monotonic_ms;
    lib().nowContext = nowMs ? context : nullptr;
    changed();
}

void nwipx_set_change_hook(void (*hook)(void*), void* context) {
    lib().changeHook = hook;
    lib().changeContext = context;
}

int nwipx_fds(int* fds, int max) {
    int count = 0;
    for (auto& [id, n] : lib().nodes) {
        if (count < max && fds) fds[count] = n->fd;
        count++;
    }
    return count;
}

uint64_t nwipx_next_deadline() {
    Library& L = lib();
    if (!L.done.empty()) return now();
    uint64_t next = UINT64_MAX;
    for (auto& [id, c] : L.connections) {
        next = std::min(next, c.retryAt);
        if (!c.ackDue) continue;
        // An acknowledgement that waits is due when its wait ends; one whose wait has not
        // begun (it came outside a service) is for the next service to decide.
        Node* n = find_node(L.connectionNode[id]);
        if (c.ackHoldUntil == UINT64_MAX || !n || ack_wanted(*n, c, UINT64_MAX)) return now();
        next = std::min(next, c.ackHoldUntil);
    }
    for (auto& [id, n] : L.nodes)
        for (auto& t : n->timers) next = std::min(next, t.at);
    return next;
}

int nwipx_receive_for_test(DWORD taskId, const BYTE* data, size_t len) {
    Node* n = find_node(taskId);
    if (!n || (len && !data)) return -1;
    AsNode as(taskId);
    // The same bound as a datagram read from the socket.
    BYTE buf[2048];
    len = std::min(len, sizeof buf);
    if (len) memcpy(buf, data, len);
    on_datagram(*n, buf, len);
    return 0;
}

namespace {
// Sends the acknowledgements owed that are wanted now (ack_wanted); the others wait, a tick at
// most: the one sent when the program posts its listens again both confirms what came and
// offers the room, or a packet the program sends carries it.
void send_owed_acks(uint64_t t) {
    Library& L = lib();
    for (auto& [id, c] : L.connections) {
        if (!c.ackDue) continue;
        Node* n = find_node(L.connectionNode[id]);
        if (!n) continue;
        if (ack_wanted(*n, c, t)) {
            AsNode as(n->taskId);
            send_ack(*n, c);
        } else if (c.ackHoldUntil == UINT64_MAX) {
            c.ackHoldUntil = t + kAckHoldMs;
        }
    }
}

struct InService {
    InService() {
        Library& L = lib();
        if (L.serviceDepth++ == 0) {
            L.serviceNow = L.now(L.nowContext);
            L.changedInService = false;
        }
    }
    ~InService() {
        Library& L = lib();
        if (--L.serviceDepth == 0 && L.changedInService) changed();
    }
};
}  // namespace

int nwipx_service() {
    Library& L = lib();
    InService in;
    BYTE buf[2048];
    // The nodes as they are now (an event routine may make or end one); on the stack for the
    // usual few, since this runs for every packet.
    DWORD few[8];
    std::vector<DWORD> many;
    size_t count = 0;
    for (auto& [id, n] : L.nodes) {
        if (count < 8) few[count] = id;
        count++;
    }
    if (count > 8)
        for (auto& [id, n] : L.nodes) many.push_back(id);
    const DWORD* tasks_at = count > 8 ? many.data() : few;
    for (size_t k = 0; k < count; k++) {
        DWORD task = tasks_at[k];
        if (!L.reading) {
            if (!L.inbox) L.inbox = std::make_unique<Library::Inbox>();
            Library::Inbox& box = *L.inbox;
            L.reading = true;
            for (int i = 0; i < kMaxReadsPerService;) {
                Node* n = find_node(task);
                if (!n) break;
                for (int k = 0; k < kReadBatch; k++) {
                    box.iov[k] = {box.data[k], sizeof box.data[k]};
                    box.msgs[k] = {};
                    box.msgs[k].msg_hdr.msg_iov = &box.iov[k];
                    box.msgs[k].msg_hdr.msg_iovlen = 1;
                }
                int got = recvmmsg(n->fd, box.msgs, kReadBatch, MSG_DONTWAIT, nullptr);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                AsNode as(task);
                for (int k = 0; k < got && (n = find_node(task)) != nullptr; k++)
                    on_datagram(*n, box.data[k], box.msgs[k].msg_len);
                i += got;
                if (got < kReadBatch) break;
            }
            L.reading = false;
            continue;
        }
        for (int i = 0; i < kMaxReadsPerService; i++) {
            Node* n = find_node(task);
            if (!n) break;
            AsNode as(task);
            ssize_t got = recv(n->fd, buf, sizeof buf, 0);
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            on_datagram(*n, buf, size_t(got));
        }
    }
    uint64_t t = now();
    send_owed_acks(t);
    for (size_t k = 0; k < count; k++)
        if (Node* n = find_node(tasks_at[k])) {
            AsNode as(tasks_at[k]);
            run_timers(*n, t);
        }
    run_retries(t);
    // Deliver what is due now; completions an event routine causes wait for the next service.
    // Each is taken off the queue only when delivered, so that an event routine can still
    // cancel one that waits behind it.
    size_t due = L.done.size();
    int delivered = 0;
    while (due-- && !L.done.empty()) {
        auto [ecb, cc, task] = L.done.front();
        L.done.pop_front();
        ecb->completionCode = cc;
        ecb->inUseFlag = 0;
        delivered++;
        if (ecb->ESRAddress) ecb->ESRAddress(ecb);
    }
    return delivered;
}
