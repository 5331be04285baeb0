// The library against a peer written here from the documented carriage: raw UDP datagrams.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nwipxspx/nwipxspx.h"
#include "nwipxspx/pcap.h"

namespace {

using Bytes = std::vector<uint8_t>;
// On the wire this is 00 C0 FF EE, the form in which some tests write it out by hand.
constexpr DWORD kNet = 0x00C0FFEE;

// The library's clock during these tests. It moves only when a test adds to it, so a slow run
// cannot set off a retry or a delayed acknowledgement. It is not set back between tests, so they
// work with differences and not with absolute times.
uint64_t g_now = 1000;
uint64_t clock_now(void*) { return g_now; }

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void setbe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// A node of the simulated network made by hand.
struct RawPeer {
    int fd = -1;
    uint16_t port = 0;
    uint8_t node[6] = {0x02, 0, 0, 0, 0, 0};
    // Binds to port 0 so that the system picks a free port, then reads it back, because both the
    // node address and the registry file name are made from it.
    explicit RawPeer(const std::string& dir) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // Port 0x1234 gives the node 02 00 00 00 12 34.
        setbe16(node + 4, port);
        FILE* f = fopen((dir + "/" + std::to_string(port)).c_str(), "w");
        // The test's own process id, which is alive, so the library does not take the entry for a
        // leftover and remove it.
        fprintf(f, "%d\n", int(getpid()));
        fclose(f);
    }
    ~RawPeer() { close(fd); }
    void send_to(uint16_t destPort, const Bytes& pkt) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(destPort);
        sendto(fd, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Waits (bounded) for one datagram.
    bool receive(Bytes& out, int ms = 1000) {
        // Zero is a timeout and a negative value an error; both count as nothing received.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        // Larger than the biggest IPX packet (576), so the datagram is not cut and the final size
        // is its true length.
        out.resize(2048);
        ssize_t n = recv(fd, out.data(), out.size(), 0);
        if (n < 0) return false;
        out.resize(size_t(n));
        return true;
    }
    // Succeeds only after the whole time has passed with nothing to read, so each successful call
    // costs ms of real time. A waiting datagram is left unread.
    bool quiet(int ms = 50) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) == 0;
    }
};

Bytes ipx_packet(uint8_t type, const uint8_t destNode[6], uint16_t destSocket, const uint8_t srcNode[6],
                 uint16_t srcSocket, const Bytes& data, DWORD net = kNet) {
    // The length field follows from the real size; a test that wants a contradiction overwrites it
    // afterwards. The one net argument is used for both the source and the destination network.
    Bytes p(30 + data.size());
    setbe16(&p[0], 0xFFFF);
    setbe16(&p[2], uint16_t(p.size()));
    p[5] = type;
    for (int i = 0; i < 4; i++) p[6 + i] = p[18 + i] = uint8_t(net >> (24 - 8 * i));
    memcpy(&p[10], destNode, 6);
    setbe16(&p[16], destSocket);
    memcpy(&p[22], srcNode, 6);
    setbe16(&p[28], srcSocket);
    // Pointer arithmetic and not &p[30], because with empty data index 30 is one past the end.
    memcpy(p.data() + 30, data.data(), data.size());
    return p;
}

Bytes spx_data(uint8_t cc, uint8_t dt, uint16_t src, uint16_t dst, uint16_t seq, uint16_t ack,
               const Bytes& payload = {}) {
    Bytes d(12);
    d[0] = cc;
    d[1] = dt;
    setbe16(&d[2], src);
    setbe16(&d[4], dst);
    setbe16(&d[6], seq);
    setbe16(&d[8], ack);
    // A fixed allocation: the peer has room up to sequence number 10. The tests here send no
    // higher number than 9, so what holds a send back is the window of 8 and not this.
    setbe16(&d[10], 10);
    d.resize(12 + payload.size());
    for (size_t i = 0; i < payload.size(); i++) d[12 + i] = payload[i];
    return d;
}

// Completed ECBs in the order their event routines ran; SetUp empties it for each test.
std::vector<ECB*> g_esr_calls;
void record_esr(ECB* e) { g_esr_calls.push_back(e); }

// An ECB with its header and data buffers.
struct Request {
    ECB ecb{};
    uint8_t head[42] = {};
    uint8_t data[600] = {};
    // The ECB points into this object's own buffers, and the library keeps the ECB's address while
    // it is in use. A Request must therefore stay where it is until then, which is why the tests
    // that need many hold them through unique_ptr in a growing vector.
    Request(WORD socket, WORD headSize, WORD dataSize, bool esr = true) {
        ecb.ESRAddress = esr ? record_esr : nullptr;
        ecb.socketNumber = socket;
        ecb.fragmentCount = 2;
        ecb.fragmentDescriptor[0] = {head, headSize};
        ecb.fragmentDescriptor[1] = {data, dataSize};
    }
};

class Nwipx : public ::testing::Test {
protected:
    std::string dir;
    DWORD task = 0;
    uint8_t own[10] = {};
    WORD socket = 0;

    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it must be a writable array. A
        // directory for each test keeps nodes of different tests from seeing each other.
        char tmpl[] = "/tmp/nwipx-test-XXXXXX";
        dir = mkdtemp(tmpl);
        // A retry every 18 ticks and three tries in all; the failure tests count on both numbers.
        NWIPX_CONFIG cfg{kNet, dir.c_str(), nullptr, 18, 3};
        nwipx_configure(&cfg);
        // In place before the node is made, so that the node works on the test's clock from the
        // start.
        nwipx_set_clock(clock_now, nullptr);
        g_esr_calls.clear();
        ASSERT_EQ(SPXINITIALIZE(&task, 20, 512, nullptr, nullptr, nullptr, nullptr), NWIPX_SPX_PRESENT);
        IPXGETINTERNETWORKADDRESS(task, own);
        // Goes in as 0 and comes back as the number the library chose, which the tests then use
        // for every request.
        ASSERT_EQ(IPXOPENSOCKET(task, &socket, 0), 0);
    }
    void TearDown() override {
        // The node goes first, while its clock and registry directory are still there. This runs
        // after the test body's locals are gone, so a test must not leave a local ECB with the
        // library.
        IPXSPXDEINIT(task);
        nwipx_set_clock(nullptr, nullptr);
        std::filesystem::remove_all(dir);
    }
    uint16_t own_port() const { return be16(own + 8); }
    // Services the library until pred holds; bounded.
    template <class Pred>
    bool pump_until(Pred pred, int rounds = 40) {
        // A round waits up to 50 ms of real time, so 40 rounds bound a failing wait at about two
        // seconds. The test clock stands still here: a timer set for later than g_now does not
        // come due however long this runs.
        for (int i = 0; i < rounds && !pred(); i++) {
            int fds[8];
            int n = nwipx_fds(fds, 8);
            std::vector<pollfd> p;
            // nwipx_fds returns how many sockets there are, which may be more than the array
            // holds, so both limits apply.
            for (int k = 0; k < n && k < 8; k++) p.push_back({fds[k], POLLIN, 0});
            // No wait when something is already due, since no datagram would arrive to wake the
            // poll for it.
            poll(p.data(), p.size(), nwipx_next_deadline() <= g_now ? 0 : 50);
            nwipx_service();
        }
        return pred();
    }
    void advance_ticks(int ticks) {
        // A tick is 10000/182 ms, about 54.9. The division rounds down and the added millisecond
        // makes sure the ticks have fully passed: 18 ticks give 989 + 1 = 990, one tick gives 54 +
        // 1 = 55.
        g_now += uint64_t(ticks) * 10000 / 182 + 1;
        nwipx_service();
    }
};

TEST_F(Nwipx, AddressComesFromTheLoopbackEndpoint) {
    EXPECT_EQ(be16(own) << 16 | be16(own + 2), kNet);
    const uint8_t prefix[4] = {0x02, 0, 0, 0};
    EXPECT_EQ(memcmp(own + 4, prefix, 4), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + std::to_string(own_port())));

    // Network, node and socket in wire order: 00C0FFEE, the broadcast node, socket 0x0452.
    uint8_t dest[12] = {0x00, 0xC0, 0xFF, 0xEE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x52};
    uint8_t imm[6];
    WORD ticks = 0;
    EXPECT_EQ(IPXGETLOCALTARGET(task, dest, imm, &ticks), 0);
    EXPECT_GT(ticks, 0);
    dest[3] = 0x01;  // another network
    EXPECT_EQ(IPXGETLOCALTARGET(task, dest, imm, &ticks), NWIPX_NO_ROUTE);

    // Asks by number for the socket SetUp already opened.
    WORD again = socket;
    EXPECT_EQ(IPXOPENSOCKET(task, &again, 0), NWIPX_SOCKET_OPEN);
}

TEST_F(Nwipx, BroadcastReachesEveryOtherNodeAndUnicastOnlyItsOwn) {
    RawPeer a(dir), b(dir);
    Request send(socket, 30, 4);
    static const uint8_t all[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The test fills in only type, destination and data. Checksum, length and source are left zero
    // here and checked below in what the peers receive, so they are the library's work.
    send.head[5] = 4;
    memcpy(send.head + 6, own, 4);
    memcpy(send.head + 10, all, 6);
    setbe16(send.head + 16, 0x8193);
    // The data holds a zero byte, so its length is given and not taken from the string.
    memcpy(send.data, "\x00\x01\x01\x52", 4);
    IPXSENDPACKET(task, &send.ecb);
    EXPECT_TRUE(g_esr_calls.empty()) << "no call-back from inside the call";
    for (RawPeer* p : {&a, &b}) {
        Bytes got;
        ASSERT_TRUE(p->receive(got));
        ASSERT_EQ(got.size(), 34u);
        EXPECT_EQ(be16(&got[0]), 0xFFFF);
        EXPECT_EQ(be16(&got[2]), 34);
        EXPECT_EQ(be16(&got[16]), 0x8193);
        EXPECT_EQ(memcmp(&got[22], own + 4, 6), 0);
        EXPECT_EQ(be16(&got[28]), socket);
        EXPECT_EQ(memcmp(&got[30], "\x00\x01\x01\x52", 4), 0);
    }
    // The packet is already out, but the ECB is released only by a service, which pump_until runs.
    EXPECT_TRUE(pump_until([&] { return send.ecb.inUseFlag == 0; }));
    EXPECT_EQ(send.ecb.completionCode, 0);

    // The completed ECB is used again; only the destination node changes, the rest of the header
    // stays as it was.
    memcpy(send.head + 10, a.node, 6);
    IPXSENDPACKET(task, &send.ecb);
    Bytes got;
    // Receiving at a first shows that the packet has been sent, so the silence at b then means
    // something.
    EXPECT_TRUE(a.receive(got));
    EXPECT_TRUE(b.quiet());
}

TEST_F(Nwipx, ListenReceivesIntoItsFragmentsAndReportsTheSizes) {
    RawPeer peer(dir);
    // The first fragment takes the 30-byte header and two data bytes. Of the 66 data bytes sent,
    // data[1] therefore lands in head[31] and the other 64 go to the second fragment.
    Request listen(socket, 32, 256);
    IPXLISTENFORPACKET(task, &listen.ecb);
    EXPECT_EQ(listen.ecb.inUseFlag, NWIPX_USE_LISTENING);

    Bytes data(2 + 64, 0);
    data[1] = 2;
    // Datagrams that are not packets for this node and socket are dropped.
    Bytes wrongLength = ipx_packet(4, own + 4, socket, peer.node, 0x4000, data);
    // The datagram is 96 bytes (30 + 66), so 99 contradicts its size.
    setbe16(&wrongLength[2], 99);
    peer.send_to(own_port(), wrongLength);
    // Too short to hold an IPX header.
    peer.send_to(own_port(), Bytes(10, 0));
    peer.send_to(own_port(), ipx_packet(4, own + 4, uint16_t(socket + 1), peer.node, 0x4000, data));
    peer.send_to(own_port(), ipx_packet(4, own + 4, socket, peer.node, 0x4000, data, 0x12345678));
    // The good packet goes last: by the time it completes the listen, the four before it have been
    // read, and a single completion shows that none of them was delivered.
    peer.send_to(own_port(), ipx_packet(4, own + 4, socket, peer.node, 0x4000, data));
    ASSERT_TRUE(pump_until([&] { return !g_esr_calls.empty(); }));
    ASSERT_EQ(g_esr_calls.size(), 1u);
    EXPECT_EQ(g_esr_calls[0], &listen.ecb);
    EXPECT_EQ(listen.ecb.completionCode, 0);
    EXPECT_EQ(listen.ecb.fragmentDescriptor[0].size, 32);
    EXPECT_EQ(listen.ecb.fragmentDescriptor[1].size, 64);
    EXPECT_EQ(listen.head[31], 2);
    EXPECT_EQ(memcmp(listen.ecb.immediateAddress, peer.node, 6), 0);
}

TEST_F(Nwipx, ScheduledEventCompletesAfterItsTicksOnTheClock) {
    Request timer(socket, 30, 0);
    IPXSCHEDULEIPXEVENT(task, 18, &timer.ecb);
    EXPECT_EQ(timer.ecb.inUseFlag, NWIPX_USE_SCHEDULED);
    // 18 ticks are 989.01 ms, rounded up so that the event does not come early.
    EXPECT_EQ(nwipx_next_deadline(), g_now + 990);
    // 17 ticks move the clock by 935 ms and the next one by 55, together 990, exactly the
    // deadline.
    advance_ticks(17);
    EXPECT_TRUE(g_esr_calls.empty());
    advance_ticks(1);
    ASSERT_EQ(g_esr_calls.size(), 1u);
    EXPECT_EQ(timer.ecb.inUseFlag, 0);
}

TEST_F(Nwipx, CancelIsImmediateAndCallsNoEventRoutine) {
    Request listen(socket, 30, 10), timer(socket, 30, 0), done(socket, 30, 0);
    IPXLISTENFORPACKET(task, &listen.ecb);
    IPXSCHEDULEIPXEVENT(task, 5, &timer.ecb);
    // Left uncancelled on purpose: it proves that event routines still run after the cancels.
    IPXSCHEDULEIPXEVENT(task, 0, &done.ecb);
    g_now += 1;
    // done is due; its completion is taken back by the cancel before anyone sees it.
    EXPECT_EQ(IPXCANCELEVENT(task, &listen.ecb), 0);
    EXPECT_EQ(IPXCANCELEVENT(task, &timer.ecb), 0);
    for (Request* r : {&listen, &timer}) {
        EXPECT_EQ(r->ecb.inUseFlag, 0);
        EXPECT_EQ(r->ecb.completionCode, NWIPX_CANCELLED);
    }
    EXPECT_EQ(IPXCANCELEVENT(task, &listen.ecb), NWIPX_NOT_IN_USE);
    // Past the 5 ticks of the cancelled timer, so a timer that was still armed would show up in
    // g_esr_calls; only done may be there.
    advance_ticks(10);
    ASSERT_EQ(g_esr_calls.size(), 1u);
    EXPECT_EQ(g_esr_calls[0], &done.ecb);
}

// An SPX connection from the library to a hand-made peer.
class Spx : public Nwipx {
protected:
    std::unique_ptr<RawPeer> peer;
    WORD conn = 0;
    // The id the peer gives as its own; the library must put it as destination into the data
    // packets it sends on the connection.
    uint16_t peerConn = 0x7001;
    static constexpr uint16_t kPeerSocket = 0x8888;

    void SetUp() override {
        // The base comes first, because the peer registers itself in the directory that it makes.
        Nwipx::SetUp();
        peer = std::make_unique<RawPeer>(dir);
    }
    void TearDown() override {
        peer.reset();
        Nwipx::TearDown();
    }
    // Destination only: network, node and socket. The library supplies the rest of the header.
    void fill_dest(Request& r) {
        memcpy(r.head + 6, own, 4);
        memcpy(r.head + 10, peer->node, 6);
        setbe16(r.head + 16, kPeerSocket);
    }
    Bytes from_peer(const Bytes& spx) {
        return ipx_packet(5, own + 4, socket, peer->node, kPeerSocket, spx);
    }
    Bytes request;  // the connection request the peer received
    // Plays the called side of the handshake: reads the request, answers with the peer's
    // connection id and services the library until the call completes. Afterwards conn is the
    // library's id, and both directions start at sequence number 0.
    void connect(Request& call) {
        fill_dest(call);
        ASSERT_EQ(SPXESTABLISHCONNECTION(task, 0, 0, &conn, &call.ecb), 0);
        Bytes& req = request;
        // Read without servicing the library first, as the request is sent from inside the call.
        ASSERT_TRUE(peer->receive(req));
        ASSERT_EQ(req.size(), 42u);
        EXPECT_EQ(req[5], 5);
        // System packet (0x80) with acknowledgement requested (0x40).
        EXPECT_EQ(req[30], 0xC0);
        EXPECT_EQ(be16(&req[32]), conn);
        EXPECT_EQ(be16(&req[34]), 0xFFFF);
        // Source id is the peer's own, destination id the one learnt from the request; sequence
        // and acknowledge numbers are 0 because no data has passed.
        peer->send_to(own_port(), from_peer(spx_data(0x80, 0, peerConn, conn, 0, 0)));
        ASSERT_TRUE(pump_until([&] { return call.ecb.inUseFlag == 0; }));
        ASSERT_EQ(call.ecb.completionCode, 0);
        EXPECT_EQ(be16(call.head + 32), conn) << "the call's header holds the own connection id";
    }
    // The library answers only when serviced: service it while waiting for its packet.
    Bytes expect_from_lib() {
        Bytes p;
        // Serves and waits in turn, 25 ms each, for about a second in all. The test clock does not
        // move, so a test waiting for something delayed must advance g_now first.
        for (int i = 0; i < 40; i++) {
            nwipx_service();
            if (peer->receive(p, 25)) return p;
        }
        ADD_FAILURE() << "nothing from the library";
        // Long enough for the header fields the callers read without checking the size, so a
        // missing packet shows as failed expectations and not as a read out of bounds.
        return Bytes(64, 0);
    }
};

TEST_F(Spx, DataBothWaysIsNumberedAndAcknowledged) {
    Request call(socket, 42, 0);
    connect(call);

    Request send(socket, 42, 5);
    memcpy(send.data, "hello", 5);
    send.head[31] = 1;  // datastream type
    SPXSENDSEQUENCEDPACKET(task, conn, &send.ecb);
    Bytes p = expect_from_lib();
    ASSERT_EQ(p.size(), 47u);
    EXPECT_EQ(p[30] & 0x40, 0x40);
    EXPECT_EQ(p[31], 1);
    EXPECT_EQ(be16(&p[32]), conn);
    EXPECT_EQ(be16(&p[34]), peerConn);
    EXPECT_EQ(be16(&p[36]), 0);
    EXPECT_EQ(memcmp(&p[42], "hello", 5), 0);
    // This wait is meant to run out, so it gets only 4 rounds, at most 200 ms.
    EXPECT_FALSE(pump_until([&] { return send.ecb.inUseFlag == 0; }, 4)) << "done only when acknowledged";
    // Acknowledge number 1 is the next one expected, so it covers the packet numbered 0.
    peer->send_to(own_port(), from_peer(spx_data(0x80, 0, peerConn, conn, 0, 1)));
    ASSERT_TRUE(pump_until([&] { return send.ecb.inUseFlag == 0; }));
    EXPECT_EQ(send.ecb.completionCode, 0);

    // Inbound: a packet arriving before a listen is held; with no room to offer, its
    // acknowledgement waits a tick for a listen, then goes all the same. A copy is
    // acknowledged again only, at once.
    Bytes in = from_peer(spx_data(0x50, 4, peerConn, conn, 0, 1, {'a', 'b', 'c'}));
    // The control byte 0x50 of this packet is acknowledgement requested (0x40) and end of message
    // (0x10).
    peer->send_to(own_port(), in);
    nwipx_service();
    EXPECT_TRUE(peer->quiet());
    // One tick, 54.9 ms, rounded up.
    g_now += 55;
    Bytes ack = expect_from_lib();
    ASSERT_EQ(ack.size(), 42u);
    EXPECT_EQ(ack[30], 0x80);
    EXPECT_EQ(be16(&ack[38]), 1);
    EXPECT_EQ(be16(&ack[40]), 0) << "no room beyond the packet that came";
    peer->send_to(own_port(), in);
    ack = expect_from_lib();
    EXPECT_EQ(be16(&ack[38]), 1);
    // Two listens for one held packet: the first takes it, and the second would catch the copy if
    // it had been queued too.
    Request l1(socket, 42, 271), l2(socket, 42, 271);
    SPXLISTENFORSEQUENCEDPACKET(task, &l1.ecb);
    SPXLISTENFORSEQUENCEDPACKET(task, &l2.ecb);
    ASSERT_TRUE(pump_until([&] { return l1.ecb.inUseFlag == 0; }));
    EXPECT_EQ(l1.ecb.completionCode, 0);
    EXPECT_EQ(l1.ecb.fragmentDescriptor[1].size, 3);
    EXPECT_EQ(l1.head[31], 4);
    // In a received packet the destination id is the library's own, so a program can tell from the
    // header which connection a listen served.
    EXPECT_EQ(be16(l1.head + 34), conn);
    EXPECT_FALSE(pump_until([&] { return l2.ecb.inUseFlag == 0; }, 4)) << "the copy is not delivered";
    // l2 is a local of this test, so the library must give it back before the body ends.
    EXPECT_EQ(IPXCANCELEVENT(task, &l2.ecb), 0);
}

TEST_F(Spx, AWindowOfEightThenTheRestAsAcknowledgementsCome) {
    Request call(socket, 42, 0);
    connect(call);
    std::vector<std::unique_ptr<Request>> sends;
    for (int i = 0; i < 10; i++) {
        // Ten sends get the sequence numbers 0 to 9, two more than the window lets out.
        sends.push_back(std::make_unique<Request>(socket, 42, 1));
        SPXSENDSEQUENCEDPACKET(task, conn, &sends.back()->ecb);
    }
    for (int i = 0; i < 8; i++) EXPECT_EQ(be16(&expect_from_lib()[36]), i);
    EXPECT_TRUE(peer->quiet());
    // This one has not been sent yet, but a queued SPX send cannot be cancelled either.
    EXPECT_EQ(IPXCANCELEVENT(task, &sends[9]->ecb), NWIPX_CANNOT_CANCEL);
    // Acknowledges 0, 1 and 2, which opens three places in the window; the two sends still queued,
    // 8 and 9, both go.
    peer->send_to(own_port(), from_peer(spx_data(0x80, 0, peerConn, conn, 0, 3)));
    ASSERT_TRUE(pump_until([&] { return sends[2]->ecb.inUseFlag == 0; }));
    EXPECT_NE(sends[3]->ecb.inUseFlag, 0);
    EXPECT_EQ(be16(&expect_from_lib()[36]), 8);
    EXPECT_EQ(be16(&expect_from_lib()[36]), 9);
    SPXABORTCONNECTION(conn);  // the library holds the sends until then
}

// The room offered is the listens posted, packet for packet: the call offers what listens when
// it is made, and each acknowledgement offers as many sequence numbers beyond what came as there
// are listens waiting; an acknowledgement with no room to offer waits for a listen.
TEST_F(Spx, TheAllocationIsTheListensPosted) {
    std::vector<std::unique_ptr<Request>> listens;
    auto post = [&](int count) {
        for (int i = 0; i < count; i++) {
            listens.push_back(std::make_unique<Request>(socket, 42, 10));
            SPXLISTENFORSEQUENCEDPACKET(task, &listens.back()->ecb);
        }
    };
    // Posted before the call, because the connection request already announces the room.
    post(2);
    Request call(socket, 42, 0);
    connect(call);
    EXPECT_EQ(be16(&request[40]), 1) << "two listens: room for sequence numbers 0 and 1";
    auto data = [&](uint16_t seq) {
        peer->send_to(own_port(), from_peer(spx_data(0x50, 1, peerConn, conn, seq, 0, {uint8_t(seq)})));
    };

    // Three packets for two listens: the third is held; nothing is offered, so no
    // acknowledgement goes until listens are posted again.
    for (uint16_t seq = 0; seq < 3; seq++) data(seq);
    // Both listens are used up by packets 0 and 1; the service after this makes sure that packet 2
    // has been read too before the silence is checked.
    ASSERT_TRUE(pump_until([&] { return listens[1]->ecb.inUseFlag == 0; }));
    nwipx_service();
    EXPECT_TRUE(peer->quiet());
    // The first takes the held packet; once two wait again, as many as ever did, the peer is
    // told from inside the call, without waiting for a service.
    post(3);
    Bytes ack;
    // A plain receive and not expect_from_lib, which would service the library and hide whether
    // the packet came from inside the listen call.
    ASSERT_TRUE(peer->receive(ack, 100));
    EXPECT_EQ(ack[30], 0x80);
    EXPECT_EQ(be16(&ack[38]), 3);
    // Packet 2 was the last to come and two listens wait, so the last number with room is 2 + 2 =
    // 4.
    EXPECT_EQ(be16(&ack[40]), 4) << "room for two more";
    EXPECT_TRUE(peer->quiet()) << "one acknowledgement for the three packets and the room";
    ASSERT_TRUE(pump_until([&] { return listens[2]->ecb.inUseFlag == 0; }));
    EXPECT_EQ(listens[2]->data[0], 2);

    // Packets into the room the peer knows of tell it nothing new: the acknowledgement waits,
    // not longer than a tick; an allocation once offered is never taken back.
    data(3);
    // Takes the last listen. With none left there is no new room to announce, and two waiting
    // packets are less than half the window of 8.
    data(4);
    nwipx_service();
    EXPECT_TRUE(peer->quiet());
    g_now += 55;
    ack = expect_from_lib();
    // Packets 3 and 4 share one acknowledgement; the allocation stays at 4 although no listen is
    // posted.
    EXPECT_EQ(be16(&ack[38]), 5);
    EXPECT_EQ(be16(&ack[40]), 4);
    EXPECT_TRUE(peer->quiet());
    SPXABORTCONNECTION(conn);
}

// A peer that sends beyond the room it was offered loses nothing that is held: up to 32
// packets wait for listens, further ones are not acknowledged (the peer repeats them).
TEST_F(Spx, PacketsBeyondTheAllocationAreHeldUpToALimit) {
    Request call(socket, 42, 0);
    connect(call);
    // Numbers 0 to 32, one packet more than can be held.
    for (uint16_t seq = 0; seq < 33; seq++)
        peer->send_to(own_port(), from_peer(spx_data(0x50, 1, peerConn, conn, seq, 0, {uint8_t(seq)})));
    nwipx_service();
    g_now += 55;
    uint16_t acked = 0;
    // Several acknowledgements may come on the way; they are cumulative, so reading goes on until
    // one reaches 32, the number of the packet that was not taken.
    for (int i = 0; i < 40 && acked < 32; i++) acked = be16(&expect_from_lib()[38]);
    EXPECT_EQ(acked, 32) << "the 33rd packet had no room";
    std::vector<std::unique_ptr<Request>> listens;
    // 32 of these take the held packets and 8 stay posted, for the numbers 32 to 39.
    for (int i = 0; i < 40; i++) {
        listens.push_back(std::make_unique<Request>(socket, 42, 10));
        SPXLISTENFORSEQUENCEDPACKET(task, &listens.back()->ecb);
    }
    Bytes update = expect_from_lib();
    EXPECT_EQ(update[30], 0x80);
    EXPECT_EQ(be16(&update[40]), 32 + 8 - 1) << "the listens the held packets left are room";
    ASSERT_TRUE(pump_until([&] { return listens[31]->ecb.inUseFlag == 0; }));
    EXPECT_EQ(listens[31]->data[0], 31);
    EXPECT_NE(listens[32]->ecb.inUseFlag, 0);
    SPXABORTCONNECTION(conn);
    // The abort leaves these listens posted on the socket. Each cancel answering 0 shows that, and
    // takes the ECB back before its memory is freed.
    for (size_t i = 32; i < listens.size(); i++) EXPECT_EQ(IPXCANCELEVENT(task, &listens[i]->ecb), 0);
}

TEST_F(Spx, UnansweredCallFailsAfterItsRetries) {
    Request call(socket, 42, 0);
    fill_dest(call);
    // The retry count passed is 0, so the configured count of 3 applies.
    ASSERT_EQ(SPXESTABLISHCONNECTION(task, 0, 0, &conn, &call.ecb), 0);
    Bytes p;
    int tries = 0;
    // Each round takes one try off the wire, and advancing 18 ticks makes the library either send
    // the next or give up. The limit of 10 only ends a run that never gives up.
    while (peer->receive(p, 100) && tries < 10) {
        tries++;
        advance_ticks(18);
        if (call.ecb.inUseFlag == 0) break;
    }
    EXPECT_EQ(tries, 3) << "three tries with a retry count of 3";
    EXPECT_EQ(call.ecb.inUseFlag, 0);
    EXPECT_EQ(call.ecb.completionCode, NWIPX_CONNECTION_FAILED);
}

TEST_F(Spx, CallToAnotherNetworkIsRefusedAtOnce) {
    Request call(socket, 42, 0);
    fill_dest(call);
    // The lowest byte of the destination network: EE becomes EF, a network without a route.
    call.head[9] ^= 1;
    EXPECT_EQ(SPXESTABLISHCONNECTION(task, 0, 0, &conn, &call.ecb), NWIPX_NO_ROUTE);
    EXPECT_EQ(call.ecb.inUseFlag, 0);
    EXPECT_EQ(call.ecb.completionCode, NWIPX_NO_ROUTE);
    // Well beyond three tries of 18 ticks, so a retry or a late completion would have shown.
    advance_ticks(100);
    EXPECT_TRUE(g_esr_calls.empty());
}

TEST_F(Spx, UnacknowledgedSendIsRepeatedThenTheConnectionFails) {
    Request call(socket, 42, 0);
    connect(call);
    Request listen(socket, 42, 271);
    // Posted before the failure, to see that a program which only listens learns of it.
    SPXLISTENFORSEQUENCEDPACKET(task, &listen.ecb);
    Request send(socket, 42, 2);
    SPXSENDSEQUENCEDPACKET(task, conn, &send.ecb);
    Bytes first = expect_from_lib();
    // The packet goes out at once, after 18 and after 36 ticks; at 54 the three tries are used up
    // and the connection fails.
    advance_ticks(18);
    Bytes again = expect_from_lib();
    EXPECT_EQ(be16(&again[36]), be16(&first[36])) << "the same packet again";
    advance_ticks(18);
    expect_from_lib();
    advance_ticks(18);
    EXPECT_EQ(send.ecb.inUseFlag, 0);
    EXPECT_EQ(send.ecb.completionCode, NWIPX_CONNECTION_FAILED);
    ASSERT_TRUE(pump_until([&] { return listen.ecb.inUseFlag == 0; }));
    EXPECT_EQ(listen.ecb.completionCode, NWIPX_CONNECTION_FAILED) << "the failure reaches a listen";
    // The header placed in the listen names the connection that failed.
    EXPECT_EQ(be16(listen.head + 34), conn);
    Request late(socket, 42, 1);
    SPXSENDSEQUENCEDPACKET(task, conn, &late.ecb);
    ASSERT_TRUE(pump_until([&] { return late.ecb.inUseFlag == 0; }));
    EXPECT_EQ(late.ecb.completionCode, NWIPX_CONNECTION_FAILED);
}

// The program's capture filter masks what it sends as the packet is made; the wire keeps the
// bytes, and a packet sent again shows in the capture as it did the first time, whatever the
// filter would say by then.
int g_filter_calls;
void mask_secret(const ECB*, BYTE* packet, size_t len) {
    g_filter_calls++;
    // Starts behind the two headers. The bound is written as a sum because len - 6 would wrap
    // round for a packet shorter than 6 bytes.
    for (size_t i = 42; i + 6 <= len; i++)
        if (memcmp(packet + i, "secret", 6) == 0) memset(packet + i, '*', 6);
}
void mask_nothing(const ECB*, BYTE*, size_t) { g_filter_calls++; }

TEST_F(Spx, CaptureFilterMasksWhatIsSentAndARepeatShowsTheSame) {
    std::string pcap = dir + "/cap.pcap";
    NWIPX_CONFIG cfg{kNet, dir.c_str(), pcap.c_str(), 18, 3};
    // The node exists already, but the capture part of a configuration takes effect at once.
    nwipx_configure(&cfg);
    nwipx_set_capture_filter(mask_secret);
    g_filter_calls = 0;
    Request call(socket, 42, 0);
    connect(call);
    Request send(socket, 42, 6);
    memcpy(send.data, "secret", 6);
    SPXSENDSEQUENCEDPACKET(task, conn, &send.ecb);
    Bytes first = expect_from_lib();
    EXPECT_EQ(std::string(first.begin() + 42, first.end()), "secret") << "the wire keeps the data";
    // With this filter in place, a repeat filtered afresh would put the plain word into the
    // capture and the search below would find it.
    nwipx_set_capture_filter(mask_nothing);
    advance_ticks(18);
    Bytes again = expect_from_lib();
    EXPECT_EQ(std::string(again.begin() + 42, again.end()), "secret");
    nwipx_set_capture_filter(nullptr);
    // The empty path ends the capture before the file is read back.
    NWIPX_CONFIG off{kNet, dir.c_str(), "", 18, 3};
    nwipx_configure(&off);
    std::ifstream f(pcap, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("secret"), std::string::npos);
    size_t masked = 0;
    // Moves on by the six characters just found, so one masked word is not counted twice.
    for (size_t at = text.find("******"); at != std::string::npos; at = text.find("******", at + 6)) masked++;
    EXPECT_EQ(masked, 2u) << "the packet and its repeat";
}

TEST_F(Spx, TerminateBothWays) {
    Request call(socket, 42, 0);
    connect(call);
    Request term(socket, 42, 0);
    SPXTERMINATECONNECTION(task, conn, &term.ecb);
    Bytes p = expect_from_lib();
    EXPECT_EQ(p[31], 0xFE);
    // The terminate takes a sequence number like data, so the acknowledgement names the number
    // after it.
    peer->send_to(own_port(), from_peer(spx_data(0x80, 0, peerConn, conn, 0, uint16_t(be16(&p[36]) + 1))));
    ASSERT_TRUE(pump_until([&] { return term.ecb.inUseFlag == 0; }));
    EXPECT_EQ(term.ecb.completionCode, 0);

    Request call2(socket, 42, 0);
    // A new connection on the same socket with the same peer; conn now holds the second id, and
    // numbering starts at 0 again.
    connect(call2);
    Request listen(socket, 42, 271), pending(socket, 42, 1);
    SPXLISTENFORSEQUENCEDPACKET(task, &listen.ecb);
    // The peer's terminate reaches the program as a received packet: the listen completes with
    // success and the program sees the end by datastream type 0xFE, with no data.
    peer->send_to(own_port(), from_peer(spx_data(0x50, 0xFE, peerConn, conn, 0, 0)));
    ASSERT_TRUE(pump_until([&] { return listen.ecb.inUseFlag == 0; }));
    EXPECT_EQ(listen.ecb.completionCode, 0);
    EXPECT_EQ(listen.head[31], 0xFE);
    EXPECT_EQ(listen.ecb.fragmentDescriptor[1].size, 0);
    SPXSENDSEQUENCEDPACKET(task, conn, &pending.ecb);
    ASSERT_TRUE(pump_until([&] { return pending.ecb.inUseFlag == 0; }));
    EXPECT_EQ(pending.ecb.completionCode, NWIPX_CONNECTION_FAILED);
}

TEST_F(Spx, AbortCompletesPendingRequestsAndSendsNothing) {
    Request call(socket, 42, 0);
    connect(call);
    std::vector<std::unique_ptr<Request>> sends;
    // Nine sends: eight are in flight and the ninth waits behind the window, so the abort is
    // tested on both kinds.
    for (int i = 0; i < 9; i++) {
        sends.push_back(std::make_unique<Request>(socket, 42, 1));
        SPXSENDSEQUENCEDPACKET(task, conn, &sends.back()->ecb);
    }
    // Empties the peer's socket, so that anything read after the abort would be new.
    for (int i = 0; i < 8; i++) expect_from_lib();
    SPXABORTCONNECTION(conn);
    ASSERT_TRUE(pump_until([&] { return sends[8]->ecb.inUseFlag == 0; }));
    for (auto& s : sends) EXPECT_EQ(s->ecb.completionCode, NWIPX_CONNECTION_FAILED);
    EXPECT_TRUE(peer->quiet());
    // Several times the whole span of three tries at 18 ticks.
    advance_ticks(100);
    EXPECT_TRUE(peer->quiet()) << "no retries for a connection that is gone";
}

TEST(NwipxPcap, FrameIsEthernetTwoWithTheIpxEthertype) {
    uint8_t ipx[30] = {0xFF, 0xFF, 0, 30, 0, 4};
    memset(ipx + 10, 0xFF, 6);
    uint8_t src[6] = {2, 0, 0, 0, 0x12, 0x34};
    memcpy(ipx + 22, src, 6);
    uint8_t frame[64];
    // 30 bytes of packet and 14 of Ethernet header.
    ASSERT_EQ(nwipx::pcap_frame(ipx, 30, frame, sizeof frame), 44u);
    EXPECT_EQ(memcmp(frame, ipx + 10, 6), 0);
    EXPECT_EQ(memcmp(frame + 6, src, 6), 0);
    EXPECT_EQ(frame[12], 0x81);
    EXPECT_EQ(frame[13], 0x37);
    // One byte short of an IPX header, so no frame is made.
    EXPECT_EQ(nwipx::pcap_frame(ipx, 29, frame, sizeof frame), 0u);
}

}  // namespace
