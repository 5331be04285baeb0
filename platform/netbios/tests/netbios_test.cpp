// The NetBIOS stand-in against a peer of the test's own that speaks the carriage: names in the
// directory, CALL and its answer, messages both ways, time-outs on a virtual clock, CANCEL,
// HANG UP and the ends of a session.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netbios/netbios.h"
#include "win16/dos.h"

namespace {

using Bytes = std::vector<uint8_t>;
uint64_t virtual_now;
uint64_t test_clock() { return virtual_now; }

enum : uint16_t { NCB_SEG = 0x1000, BUF_SEG = 0x2000 };

void name16(uint8_t* out, const char* text) {
  memset(out, ' ', 16);
  memcpy(out, text, strnlen(text, 16));
}

// A peer that takes calls for one name on a port of its own.
struct Peer {
  int listener = -1, fd = -1;
  uint16_t port = 0;
  Bytes in;
  std::string file;
  bool answer = true;
  bool acknowledges = true;  // a partner whose NetBIOS takes what comes (false: a stopped one)
  int acks = 0;              // data frames the stand-in has acknowledged
  int alives = 0;            // keep-alives the stand-in has sent

  void listen_as(const std::string& dir, const char* name) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    uint8_t n[16];
    name16(n, name);
    char hex[33];
    netbios_name_file(n, hex);
    file = dir + "/" + hex;
    std::ofstream(file) << port << " " << getpid() << "\n";
  }
  // Accepts, reads frames; answers a CALL when asked to.
  std::vector<Bytes> step() {
    std::vector<Bytes> frames;
    if (fd < 0 && listener >= 0) {
      fd = accept(listener, nullptr, nullptr);
    }
    if (fd < 0) return frames;
    uint8_t buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) in.insert(in.end(), buf, buf + n);
    int data = 0;
    while (in.size() >= 3) {
      size_t len = size_t(in[1]) << 8 | in[2];
      if (in.size() < 3 + len) break;
      Bytes f(in.begin(), in.begin() + long(3 + len));
      in.erase(in.begin(), in.begin() + long(3 + len));
      if (f[0] == NB_FRAME_ACK && len == 2) {
        acks += f[3] << 8 | f[4];
        continue;
      }
      if (f[0] == NB_FRAME_DATA) data++;
      if (f[0] == NB_FRAME_ALIVE) {
        alives++;
        if (acknowledges) send_frame(NB_FRAME_ACK, {0, 0});
        continue;
      }
      if (f[0] == NB_FRAME_CALL && answer) send_frame(NB_FRAME_ACCEPT, {});
      frames.push_back(std::move(f));
    }
    if (data && acknowledges) send_frame(NB_FRAME_ACK, {uint8_t(data >> 8), uint8_t(data)});
    return frames;
  }
  void send_frame(uint8_t type, const Bytes& payload) {
    Bytes f = {type, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    ASSERT_EQ(::send(fd, f.data(), f.size(), MSG_NOSIGNAL), ssize_t(f.size()));
  }
  ~Peer() {
    if (fd >= 0) close(fd);
    if (listener >= 0) close(listener);
    if (!file.empty()) unlink(file.c_str());
  }
};

class NetBIOSTest : public ::testing::Test {
 protected:
  uint8_t ncbs[8][NB_NCB_SIZE]{};
  uint8_t bufs[8][300]{};
  std::string dir;
  Peer peer;
  std::vector<Bytes> peer_frames;

  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("netbios-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    netbios_reset();
    netbios_set_dir(dir.c_str());
    virtual_now = 1000;
    netbios_set_clock(test_clock);
    netbios_map(NCB_SEG, ncbs, sizeof ncbs);
    netbios_map(BUF_SEG, bufs, sizeof bufs);
  }
  void TearDown() override {
    netbios_reset();
    netbios_set_clock(nullptr);
    std::filesystem::remove_all(dir);
  }
  uint32_t far_ncb(int i) { return netbios_far(NCB_SEG, uint16_t(i * NB_NCB_SIZE)); }
  uint8_t* prepare(int i, uint8_t command, int buf = -1, uint16_t length = 0) {
    uint8_t* n = ncbs[i];
    memset(n, 0, NB_NCB_SIZE);
    n[NB_COMMAND] = command;
    if (buf >= 0) {
      uint32_t f = netbios_far(BUF_SEG, uint16_t(buf * 300));
      for (int k = 0; k < 4; k++) n[NB_BUFFER + k] = uint8_t(f >> (8 * k));
      n[NB_LENGTH] = uint8_t(length);
      n[NB_LENGTH + 1] = uint8_t(length >> 8);
    }
    return n;
  }
  uint8_t submit(int i) { return uint8_t(NetBIOSCall(far_ncb(i))); }
  uint16_t length_of(int i) { return uint16_t(ncbs[i][NB_LENGTH] | ncbs[i][NB_LENGTH + 1] << 8); }
  // Moves both sides until done() holds; bounded.
  bool pump(const std::function<bool()>& done) {
    for (int round = 0; round < 2000; round++) {
      if (done()) return true;
      auto f = peer.step();
      peer_frames.insert(peer_frames.end(), f.begin(), f.end());
      netbios_service();
      poll(nullptr, 0, 1);
    }
    return done();
  }
  // A session with the peer: CALL in ncb 0; returns the session number.
  uint8_t open_session(uint8_t rto = 0, uint8_t sto = 0) {
    peer.listen_as(dir, "GATEWAY");
    uint8_t* c = prepare(0, NB_CALL | NB_NOWAIT);
    name16(c + NB_CALLNAME, "GATEWAY");
    name16(c + NB_NAME, "CLIENT");
    c[NB_RTO] = rto;
    c[NB_STO] = sto;
    EXPECT_EQ(submit(0), NB_RC_OK);
    EXPECT_TRUE(pump([&] { return c[NB_CMD_CPLT] != NB_RC_PENDING; }));
    EXPECT_EQ(c[NB_RETCODE], NB_RC_OK);
    EXPECT_NE(c[NB_LSN], 0);
    return c[NB_LSN];
  }
};

TEST_F(NetBIOSTest, ProbeAnswersInvalidCommandAndInterrupt5CIsSetByInstall) {
  dos_set_vector(0x5C, DOSVECTOR{});
  EXPECT_TRUE(dos_vector_is_unset(0x5C));
  netbios_install();
  EXPECT_FALSE(dos_vector_is_unset(0x5C));
  prepare(0, NB_PROBE);
  DOSREGS r{};
  r.es = NCB_SEG;
  r.bx = 0;
  r.ax = 0x0100;
  EXPECT_TRUE(dos_interrupt(0x5C, &r));
  EXPECT_EQ(r.ax & 0xFF, NB_RC_BAD_COMMAND);
  EXPECT_EQ(ncbs[0][NB_CMD_CPLT], NB_RC_BAD_COMMAND);
  dos_set_vector(0x5C, DOSVECTOR{});
}

TEST_F(NetBIOSTest, AdapterStatusFillsSixtyBytesAndReportsTheNameTableCutOff) {
  NETBIOS_ADAPTER a{{1, 2, 3, 4, 5, 6}, 12, 6, 16, 1470};
  netbios_set_adapter(a);
  uint8_t* n = prepare(0, NB_ADD_NAME);
  name16(n + NB_NAME, "CLIENT");
  ASSERT_EQ(submit(0), NB_RC_OK);
  uint8_t* s = prepare(1, NB_ADAPTER_STATUS, 0, NB_STATUS_SIZE);
  s[NB_CALLNAME] = '*';
  EXPECT_EQ(submit(1), NB_RC_INCOMPLETE);
  EXPECT_EQ(length_of(1), NB_STATUS_SIZE);
  EXPECT_EQ(Bytes(bufs[0], bufs[0] + 6), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(bufs[0][40], 12);  // free request blocks
  EXPECT_EQ(bufs[0][52], 6);   // configured sessions
  EXPECT_EQ(bufs[0][58], 1);   // names
  s = prepare(1, NB_ADAPTER_STATUS, 0, 300);
  s[NB_CALLNAME] = '*';
  EXPECT_EQ(submit(1), NB_RC_OK);
  EXPECT_EQ(length_of(1), NB_STATUS_SIZE + NB_STATUS_NAME);
  EXPECT_EQ(memcmp(bufs[0] + 60, "CLIENT", 6), 0);
}

TEST_F(NetBIOSTest, NamesRegisterInTheDirectoryAndAreRefusedTwice) {
  uint8_t* n = prepare(0, NB_ADD_NAME);
  name16(n + NB_NAME, "CLIENT");
  ASSERT_EQ(submit(0), NB_RC_OK);
  char hex[33];
  netbios_name_file(n + NB_NAME, hex);
  EXPECT_TRUE(std::filesystem::exists(dir + "/" + hex));
  EXPECT_EQ(submit(0), NB_RC_DUPLICATE);  // in the local table already
  // Another process holds a unique name: 0x16; a group name can be joined.
  uint8_t other[16];
  name16(other, "TAKEN");
  netbios_name_file(other, hex);
  std::ofstream(dir + "/" + hex) << 0 << " " << getppid() << "\n";
  n = prepare(1, NB_ADD_NAME);
  memcpy(n + NB_NAME, other, 16);
  EXPECT_EQ(submit(1), NB_RC_BAD_NAME);
  n = prepare(1, NB_ADD_GROUP_NAME);
  memcpy(n + NB_NAME, other, 16);
  EXPECT_EQ(submit(1), NB_RC_BAD_NAME);
  n = prepare(2, NB_ADD_GROUP_NAME);
  name16(n + NB_NAME, "GROUP");
  EXPECT_EQ(submit(2), NB_RC_OK);
  // A registration whose process is gone is stale: the name is free again.
  std::ofstream(dir + "/" + hex) << 0 << " " << 999999999 << "\n";
  n = prepare(1, NB_ADD_NAME);
  memcpy(n + NB_NAME, other, 16);
  EXPECT_EQ(submit(1), NB_RC_OK);
  n = prepare(0, NB_DELETE_NAME);
  name16(n + NB_NAME, "CLIENT");
  EXPECT_EQ(submit(0), NB_RC_OK);
  netbios_name_file(n + NB_NAME, hex);
  EXPECT_FALSE(std::filesystem::exists(dir + "/" + hex));
  EXPECT_EQ(submit(0), NB_RC_NAME_NOT_FOUND);
}

TEST_F(NetBIOSTest, CallToAnAbsentNameCompletesWithNoAnswer) {
  uint8_t* c = prepare(0, NB_CALL | NB_NOWAIT);
  name16(c + NB_CALLNAME, "NOBODY");
  EXPECT_EQ(submit(0), NB_RC_OK);
  EXPECT_EQ(c[NB_CMD_CPLT], NB_RC_NO_ANSWER);
}

TEST_F(NetBIOSTest, MessagesKeepTheirBoundariesBothWays) {
  uint8_t lsn = open_session();
  ASSERT_TRUE(pump([&] { return !peer_frames.empty(); }));
  ASSERT_EQ(peer_frames[0].size(), 3u + 32u);
  EXPECT_EQ(memcmp(peer_frames[0].data() + 3, "GATEWAY", 7), 0);
  EXPECT_EQ(memcmp(peer_frames[0].data() + 3 + 16, "CLIENT", 6), 0);
  // Two sends arrive as two data frames.
  memcpy(bufs[1], "\x05\x00\x00PIU", 6);
  uint8_t* s = prepare(1, NB_SEND | NB_NOWAIT, 1, 6);
  s[NB_LSN] = lsn;
  EXPECT_EQ(submit(1), NB_RC_OK);
  s = prepare(2, NB_SEND | NB_NOWAIT, 1, 3);
  s[NB_LSN] = lsn;
  EXPECT_EQ(submit(2), NB_RC_OK);
  ASSERT_TRUE(pump([&] { return peer_frames.size() == 3 && ncbs[2][NB_CMD_CPLT] != NB_RC_PENDING; }));
  EXPECT_EQ(ncbs[1][NB_RETCODE], NB_RC_OK);
  EXPECT_EQ(peer_frames[1], (Bytes{NB_FRAME_DATA, 0, 6, 5, 0, 0, 'P', 'I', 'U'}));
  EXPECT_EQ(peer_frames[2], (Bytes{NB_FRAME_DATA, 0, 3, 5, 0, 0}));
  // A message longer than the RECEIVE's buffer: its start with 0x06, the rest next.
  peer.send_frame(NB_FRAME_DATA, {1, 2, 3, 4, 5});
  peer.send_frame(NB_FRAME_DATA, {9});
  uint8_t* r = prepare(3, NB_RECEIVE | NB_NOWAIT, 2, 3);
  r[NB_LSN] = lsn;
  EXPECT_EQ(submit(3), NB_RC_OK);
  ASSERT_TRUE(pump([&] { return r[NB_CMD_CPLT] != NB_RC_PENDING; }));
  EXPECT_EQ(r[NB_RETCODE], NB_RC_INCOMPLETE);
  EXPECT_EQ(length_of(3), 3);
  r = prepare(3, NB_RECEIVE | NB_NOWAIT, 2, 200);
  r[NB_LSN] = lsn;
  EXPECT_EQ(submit(3), NB_RC_OK);
  EXPECT_EQ(r[NB_RETCODE], NB_RC_OK);
  EXPECT_EQ(length_of(3), 2);
  EXPECT_EQ(Bytes(bufs[2], bufs[2] + 2), (Bytes{4, 5}));
  r = prepare(3, NB_RECEIVE, 2, 200);  // the waiting form
  r[NB_LSN] = lsn;
  EXPECT_EQ(submit(3), NB_RC_OK);
  EXPECT_EQ(length_of(3), 1);
  EXPECT_EQ(bufs[2][0], 9);
}

TEST_F(NetBIOSTest, AFloodOfMessagesWaitsInTheConnectionUntilReceived) {
  uint8_t lsn = open_session();
  for (int i = 0; i < 150; i++) peer.send_frame(NB_FRAME_DATA, {uint8_t(i)});
  for (int i = 0; i < 20; i++) {  // the stand-in reads only what it may hold
    netbios_service();
    poll(nullptr, 0, 1);
  }
  int fds[4];
  EXPECT_EQ(netbios_fds(fds, 4), 0);  // not watched while enough messages wait
  for (int i = 0; i < 150; i++) {
    uint8_t* r = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 10);
    r[NB_LSN] = lsn;
    ASSERT_EQ(submit(1), NB_RC_OK);
    ASSERT_TRUE(pump([&] { return r[NB_CMD_CPLT] != NB_RC_PENDING; })) << i;
    ASSERT_EQ(r[NB_RETCODE], NB_RC_OK);
    ASSERT_EQ(bufs[1][0], uint8_t(i));
  }
  EXPECT_EQ(netbios_fds(fds, 4), 1);
}

TEST_F(NetBIOSTest, ReceiveTimesOutOnTheClockAndTheSessionGoesOn) {
  uint8_t lsn = open_session(4, 0);  // 2 seconds
  uint8_t* r = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 200);
  r[NB_LSN] = lsn;
  ASSERT_EQ(submit(1), NB_RC_OK);
  virtual_now += 1999;
  netbios_service();
  EXPECT_EQ(r[NB_CMD_CPLT], NB_RC_PENDING);
  virtual_now += 1;
  netbios_service();
  EXPECT_EQ(r[NB_CMD_CPLT], NB_RC_TIMEOUT);
  r = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 200);
  r[NB_LSN] = lsn;
  ASSERT_EQ(submit(1), NB_RC_OK);
  peer.send_frame(NB_FRAME_DATA, {7});
  ASSERT_TRUE(pump([&] { return r[NB_CMD_CPLT] != NB_RC_PENDING; }));
  EXPECT_EQ(r[NB_RETCODE], NB_RC_OK);
}

// A SEND is done when the partner's NetBIOS has taken it; a partner that has stopped takes
// nothing, and the send time-out ends the session, so the caller notices at its next SEND.
TEST_F(NetBIOSTest, SendCompletesWhenThePartnerTakesItAndTimesOutWhenItStops) {
  uint8_t lsn = open_session(0, 6);  // 3 seconds
  memcpy(bufs[1], "\x0c\x00\x00", 3);
  uint8_t* s = prepare(1, NB_SEND | NB_NOWAIT, 1, 3);
  s[NB_LSN] = lsn;
  ASSERT_EQ(submit(1), NB_RC_OK);
  ASSERT_TRUE(pump([&] { return s[NB_CMD_CPLT] != NB_RC_PENDING; }));
  EXPECT_EQ(s[NB_RETCODE], NB_RC_OK);
  EXPECT_EQ(peer_frames.size(), 2u);  // the CALL and the message
  // The partner stops: its connection stays open, its NetBIOS takes nothing more.
  peer.acknowledges = false;
  uint8_t* r = prepare(2, NB_RECEIVE | NB_NOWAIT, 2, 200);
  r[NB_LSN] = lsn;
  ASSERT_EQ(submit(2), NB_RC_OK);
  s = prepare(1, NB_SEND | NB_NOWAIT, 1, 3);
  s[NB_LSN] = lsn;
  ASSERT_EQ(submit(1), NB_RC_OK);
  ASSERT_TRUE(pump([&] { return peer_frames.size() == 3; }));
  virtual_now += 2999;
  netbios_service();
  EXPECT_EQ(s[NB_CMD_CPLT], NB_RC_PENDING);
  virtual_now += 1;
  netbios_service();
  EXPECT_EQ(s[NB_CMD_CPLT], NB_RC_TIMEOUT);
  EXPECT_EQ(r[NB_CMD_CPLT], NB_RC_ABEND);
  s = prepare(1, NB_SEND | NB_NOWAIT, 1, 3);
  s[NB_LSN] = lsn;
  EXPECT_EQ(submit(1), NB_RC_OK);
  EXPECT_EQ(s[NB_CMD_CPLT], NB_RC_ABEND);
}

// A quiet session asks its partner for a sign of life: one that answers keeps the session, one
// that has stopped ends it (after 30 quiet seconds and 10 more for the answer).
TEST_F(NetBIOSTest, AQuietSessionEndsWhenThePartnerGivesNoSignOfLife) {
  uint8_t lsn = open_session();
  uint8_t* r = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 200);
  r[NB_LSN] = lsn;
  ASSERT_EQ(submit(1), NB_RC_OK);
  virtual_now += 30000;
  netbios_service();
  ASSERT_TRUE(pump([&] { return netbios_next_deadline() > virtual_now + 20000; })) << "the partner answered";
  virtual_now += 20000;
  netbios_service();
  EXPECT_EQ(r[NB_CMD_CPLT], NB_RC_PENDING) << "the session goes on";
  peer.acknowledges = false;  // the partner stops
  virtual_now += 30000;
  for (int i = 0; i < 20; i++) {
    peer.step();
    netbios_service();
    poll(nullptr, 0, 1);
  }
  EXPECT_EQ(r[NB_CMD_CPLT], NB_RC_PENDING);
  virtual_now += 10000;
  netbios_service();
  EXPECT_EQ(r[NB_CMD_CPLT], NB_RC_ABEND);
}

// A clock that moves on between a service's start and the frames it reads: the frames are
// news from the partner, not a long silence that calls for a keep-alive.
TEST_F(NetBIOSTest, FramesReadDuringAServiceAskForNoSignOfLife) {
  uint8_t lsn = open_session();
  netbios_set_clock([] { return virtual_now++; });
  for (int i = 0; i < 5; i++) {
    peer.send_frame(NB_FRAME_DATA, {uint8_t(i)});
    uint8_t* r = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 10);
    r[NB_LSN] = lsn;
    ASSERT_EQ(submit(1), NB_RC_OK);
    ASSERT_TRUE(pump([&] { return r[NB_CMD_CPLT] != NB_RC_PENDING; }));
    EXPECT_EQ(r[NB_RETCODE], NB_RC_OK);
  }
  ASSERT_TRUE(pump([&] { return peer.acks == 5; }));
  EXPECT_EQ(peer.alives, 0);
}

// Messages are acknowledged as the program receives them, not as they arrive: a program that
// takes nothing holds its partner back.
TEST_F(NetBIOSTest, MessagesAreAcknowledgedAsTheProgramReceivesThem) {
  uint8_t lsn = open_session();
  for (int i = 0; i < 5; i++) peer.send_frame(NB_FRAME_DATA, {uint8_t(i)});
  for (int i = 0; i < 20; i++) {
    peer.step();
    netbios_service();
    poll(nullptr, 0, 1);
  }
  EXPECT_EQ(peer.acks, 0);
  for (int i = 0; i < 2; i++) {
    uint8_t* r = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 10);
    r[NB_LSN] = lsn;
    ASSERT_EQ(submit(1), NB_RC_OK);
    ASSERT_TRUE(pump([&] { return r[NB_CMD_CPLT] != NB_RC_PENDING; }));
    EXPECT_EQ(bufs[1][0], i);
  }
  ASSERT_TRUE(pump([&] { return peer.acks == 2; }));
}

// The receive that takes the last message waiting acknowledges at once: a partner whose
// window is full would otherwise wait until the stand-in is next serviced (the next tick).
TEST_F(NetBIOSTest, TheLastMessageWaitingIsAcknowledgedByItsReceive) {
  uint8_t lsn = open_session();
  for (int i = 0; i < 3; i++) peer.send_frame(NB_FRAME_DATA, {uint8_t(i)});
  uint8_t* first = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 10);
  first[NB_LSN] = lsn;
  ASSERT_EQ(submit(1), NB_RC_OK);
  ASSERT_TRUE(pump([&] { return first[NB_CMD_CPLT] != NB_RC_PENDING; }));
  ASSERT_TRUE(pump([&] { return peer.acks == 1; })) << "a service acknowledges what was taken";
  for (int i = 1; i < 3; i++) {
    uint8_t* r = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 10);
    r[NB_LSN] = lsn;
    ASSERT_EQ(submit(1), NB_RC_OK);
    ASSERT_EQ(r[NB_CMD_CPLT], NB_RC_OK) << "the message was waiting";
  }
  // No service from here on: only the receives themselves can have acknowledged.
  for (int round = 0; round < 200 && peer.acks < 3; round++) {
    peer.step();
    poll(nullptr, 0, 1);
  }
  EXPECT_EQ(peer.acks, 3);
}

TEST_F(NetBIOSTest, CancelEndsAPendingRequestAndIsLateForACompletedOne) {
  uint8_t lsn = open_session();
  uint8_t* r = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 200);
  r[NB_LSN] = lsn;
  ASSERT_EQ(submit(1), NB_RC_OK);
  uint8_t* c = prepare(2, NB_CANCEL);
  uint32_t target = far_ncb(1);
  for (int k = 0; k < 4; k++) c[NB_BUFFER + k] = uint8_t(target >> (8 * k));
  EXPECT_EQ(submit(2), NB_RC_OK);
  EXPECT_EQ(r[NB_CMD_CPLT], NB_RC_CANCELLED);
  EXPECT_EQ(submit(2), NB_RC_CANCEL_LATE);
  EXPECT_EQ(netbios_outstanding(), 0);
}

TEST_F(NetBIOSTest, UnansweredCallWaitsUntilCancelled) {
  peer.answer = false;
  peer.listen_as(dir, "SILENT");
  uint8_t* c = prepare(0, NB_CALL | NB_NOWAIT);
  name16(c + NB_CALLNAME, "SILENT");
  ASSERT_EQ(submit(0), NB_RC_OK);
  pump([&] { return !peer_frames.empty(); });
  virtual_now += 60000;
  netbios_service();
  EXPECT_EQ(c[NB_CMD_CPLT], NB_RC_PENDING);
  uint8_t* x = prepare(1, NB_CANCEL);
  uint32_t target = far_ncb(0);
  for (int k = 0; k < 4; k++) x[NB_BUFFER + k] = uint8_t(target >> (8 * k));
  EXPECT_EQ(submit(1), NB_RC_OK);
  EXPECT_EQ(c[NB_CMD_CPLT], NB_RC_CANCELLED);
  EXPECT_EQ(c[NB_LSN], 0);
}

TEST_F(NetBIOSTest, SessionEndsAsThePeerEndsIt) {
  struct Case {
    const char* name;
    bool hangup;  // HANG UP frame, else the connection just closes
    uint8_t code;
  };
  for (const Case& k : {Case{"hang up", true, NB_RC_CLOSED}, Case{"close", false, NB_RC_ABEND}}) {
    SCOPED_TRACE(k.name);
    peer.~Peer();
    new (&peer) Peer();
    peer_frames.clear();
    uint8_t lsn = open_session();
    uint8_t* r = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 200);
    r[NB_LSN] = lsn;
    ASSERT_EQ(submit(1), NB_RC_OK);
    if (k.hangup) peer.send_frame(NB_FRAME_HANGUP, {});
    close(peer.fd);
    peer.fd = -1;
    close(peer.listener);
    peer.listener = -1;
    ASSERT_TRUE(pump([&] { return r[NB_CMD_CPLT] != NB_RC_PENDING; }));
    EXPECT_EQ(r[NB_RETCODE], k.code);
    uint8_t* s = prepare(2, NB_SEND | NB_NOWAIT, 1, 3);
    s[NB_LSN] = lsn;
    EXPECT_EQ(submit(2), NB_RC_OK);
    EXPECT_EQ(s[NB_CMD_CPLT], k.code);
    uint8_t* h = prepare(3, NB_HANGUP);
    h[NB_LSN] = lsn;
    EXPECT_EQ(submit(3), NB_RC_CLOSED);
    EXPECT_EQ(submit(3), NB_RC_BAD_LSN);
  }
}

TEST_F(NetBIOSTest, HangUpSendsTheFrameAndEndsPendingReceives) {
  uint8_t lsn = open_session();
  uint8_t* r = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 200);
  r[NB_LSN] = lsn;
  ASSERT_EQ(submit(1), NB_RC_OK);
  uint8_t* h = prepare(2, NB_HANGUP);
  h[NB_LSN] = lsn;
  EXPECT_EQ(submit(2), NB_RC_OK);
  EXPECT_EQ(r[NB_CMD_CPLT], NB_RC_CLOSED);
  ASSERT_TRUE(pump([&] { return !peer_frames.empty() && peer_frames.back()[0] == NB_FRAME_HANGUP; }));
}

TEST_F(NetBIOSTest, BusyAndTooManyCommandsAreImmediateAnswers) {
  netbios_refuse_next(2, NB_RC_BUSY);
  prepare(0, NB_PROBE);
  EXPECT_EQ(submit(0), NB_RC_BAD_COMMAND);  // the probe is never refused
  uint8_t* n = prepare(1, NB_ADD_NAME);
  name16(n + NB_NAME, "X");
  EXPECT_EQ(submit(1), NB_RC_BUSY);
  EXPECT_EQ(submit(1), NB_RC_BUSY);
  EXPECT_EQ(submit(1), NB_RC_OK);
  NETBIOS_ADAPTER a = netbios_adapter();
  a.max_ncbs = 1;
  netbios_set_adapter(a);
  uint8_t lsn = open_session();
  uint8_t* r = prepare(1, NB_RECEIVE | NB_NOWAIT, 1, 200);
  r[NB_LSN] = lsn;
  EXPECT_EQ(submit(1), NB_RC_OK);
  r = prepare(2, NB_RECEIVE | NB_NOWAIT, 1, 200);
  r[NB_LSN] = lsn;
  EXPECT_EQ(submit(2), NB_RC_TOO_MANY);
  prepare(3, NB_PROBE);
  ncbs[3][NB_LANA] = 2;
  EXPECT_EQ(submit(3), NB_RC_BAD_ADAPTER);
  EXPECT_EQ(NetBIOSCall(netbios_far(0x7777, 0)), NB_RC_BAD_BUFFER);
}

}  // namespace
