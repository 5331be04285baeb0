// The library's links between two sockets of this process: data kept in records, connect,
// accept, reject and disconnect data, readiness and names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>
#include <string>
#include <thread>

#include "dnetdll/dnetdll.h"

namespace {

// Both ends of a link live in this process: listener() supplies the listening socket, and the
// connect runs in a second thread because it waits for an answer that the test's main thread has
// yet to give. The frame() and incoming() helpers replace the calling side with hand-built bytes,
// sent through a socket pair. Object registrations go to a directory named after the process id,
// which TearDown deletes, so that they do not pass from one test to the next.
class DnetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = "/tmp/dnetdll-test-" + std::to_string(getpid());
    setenv("DNETDLL_DIR", dir_.c_str(), 1);
    // Node 1.1 is 1025, or 0x0401. object() has to name the same node, as the bytes 1 and 4, for a
    // connect to find what listener() registered.
    dnet_set_local_node(1 * 1024 + 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static sockaddr_dn object(uint8_t num, const char* name = "") {
    sockaddr_dn a{};
    a.sdn_family = DNET_AF_DECNET;
    a.sdn_objnum = num;
    a.sdn_objnamel = uint16_t(std::strlen(name));
    // Copied without its NUL and without a length check, so a name may have at most 16 bytes.
    std::memcpy(a.sdn_objname, name, a.sdn_objnamel);
    a.sdn_add.a_len = 2;
    a.sdn_add.a_addr[0] = 1;
    a.sdn_add.a_addr[1] = 4;  // 1.1
    return a;
  }
  // The length comes separately because the data hold zero bytes, where strlen would stop. It may
  // not exceed 16, the size of opt_data.
  static optdata_dn opt(const char* bytes, uint16_t n) {
    optdata_dn o{};
    o.opt_optl = n;
    std::memcpy(o.opt_data, bytes, n);
    return o;
  }
  int listener(uint8_t num, bool accept_mode) {
    int16_t e = 0;
    // The bare numbers in these tests are the header's constants: domain 1 and type 5 here, level
    // 1 and the option number in the option calls. Lengths 26 and 20 are the sizes of sockaddr_dn
    // and optdata_dn.
    int s = SOCKET_DLL(1, 5, 0, &e);
    sockaddr_dn a = object(num);
    EXPECT_GE(BIND_DLL(s, &a, 26, &e), 0);
    uint8_t one = 1;
    if (accept_mode) {
      EXPECT_GE(SETSOCKOPT_DLL(s, 1, 4, &one, 1, &e), 0);
    }
    EXPECT_GE(LISTEN_DLL(s, 5, &e), 0);
    return s;
  }
  std::string dir_;
};

TEST_F(DnetTest, LinkKeepsRecordsAndCarriesConnectAcceptAndDisconnectData) {
  int l = listener(10, true);
  int16_t ce = 0;
  int c = SOCKET_DLL(1, 5, 0, &ce);
  optdata_dn cd = opt("\x01\x03\x00\x00", 4);
  ASSERT_GE(SETSOCKOPT_DLL(c, 1, 1, &cd, 20, &ce), 0);
  int connected = -2;
  std::thread caller([&] {
    sockaddr_dn t = object(10);
    connected = CONNECT_DLL(c, &t, 26, &ce);
  });
  // The accepting side has its own error word, since the caller's thread may write ce until the
  // join.
  int16_t e = 0;
  sockaddr_dn from{};
  int flen = 26;
  int a = ACCEPT_DLL(l, &from, &flen, &e);
  ASSERT_GE(a, 0);
  optdata_dn got{};
  int glen = 20;
  ASSERT_GE(GETSOCKOPT_DLL(a, 1, 1, &got, &glen, &e), 0);
  EXPECT_EQ(got.opt_optl, 4);
  EXPECT_EQ(0, std::memcmp(got.opt_data, "\x01\x03\x00\x00", 4));
  optdata_dn ad = opt("\x01\x02\x01\x00", 4);
  // The accept data must be in place before option 5 confirms the link, because the ACCEPT frame
  // carries them.
  ASSERT_GE(SETSOCKOPT_DLL(a, 1, 1, &ad, 20, &e), 0);
  ASSERT_GE(SETSOCKOPT_DLL(a, 1, 5, nullptr, 0, &e), 0);
  caller.join();
  ASSERT_EQ(connected, 0);
  glen = 20;
  // On the calling socket option 1 now gives the partner's accept data, no longer the connect data
  // set above.
  ASSERT_GE(GETSOCKOPT_DLL(c, 1, 1, &got, &glen, &ce), 0);
  EXPECT_EQ(0, std::memcmp(got.opt_data, "\x01\x02\x01\x00", 4));

  // Two records written back to back are read as two.
  ASSERT_EQ(SWRITE_DLL(c, "abc", 3, &ce), 3);
  ASSERT_EQ(SWRITE_DLL(c, "de", 2, &ce), 2);
  char buf[16];
  // The buffer has room for all five bytes, so a result of 3 shows that the read stopped at the
  // record's boundary.
  EXPECT_EQ(SREAD_DLL(a, buf, sizeof buf, &e), 3);
  EXPECT_EQ(SREAD_DLL(a, buf, sizeof buf, &e), 2);
  EXPECT_EQ(0, std::memcmp(buf, "de", 2));

  // Readiness: nothing to read yet, then the peer's close with its disconnect data.
  uint32_t r = 1u << c, x = 1u << c;
  timeval_dn zero{0, 0};
  // A zero time-out makes this a poll: 0 means that neither the read bit nor the except bit of c
  // is ready.
  EXPECT_EQ(SELECT_DLL(c + 1, &r, nullptr, &x, &zero, &ce), 0);
  optdata_dn dd = opt("\x66\x08\x01\x00\x00", 5);
  // Set before the close, which sends them to the partner.
  ASSERT_GE(SETSOCKOPT_DLL(a, 1, 2, &dd, 20, &e), 0);
  ASSERT_GE(SCLOSE_DLL(a, &e), 0);
  // The link's end reads as 0, but c keeps its number and the disconnect data until its own
  // SCLOSE_DLL.
  EXPECT_EQ(SREAD_DLL(c, buf, sizeof buf, &ce), 0);
  glen = 20;
  ASSERT_GE(GETSOCKOPT_DLL(c, 1, 2, &got, &glen, &ce), 0);
  EXPECT_GT(glen, 0);
  EXPECT_EQ(got.opt_optl, 5);
  EXPECT_EQ(got.opt_data[0], 0x66);
  EXPECT_LT(SWRITE_DLL(c, "x", 1, &ce), 0);
  EXPECT_GE(SCLOSE_DLL(c, &ce), 0);
  EXPECT_GE(SCLOSE_DLL(l, &e), 0);
}

// A peer that never writes cannot hold a reader for ever: the wait ends the link.
TEST_F(DnetTest, ASilentPeerEndsTheWaitingRead) {
  // Replaces the default wait of 20 s. The environment belongs to the whole process, so the
  // variable is removed again below for later tests.
  setenv("DNETDLL_WAIT_MS", "100", 1);
  int l = listener(10, false);
  int16_t ce = 0, e = 0;
  int c = SOCKET_DLL(1, 5, 0, &ce);
  int connected = -2;
  std::thread caller([&] {
    sockaddr_dn t = object(10);
    connected = CONNECT_DLL(c, &t, 26, &ce);
  });
  // Without accept mode the accept itself confirms the link, so the caller's thread can be joined
  // at once.
  int a = ACCEPT_DLL(l, nullptr, nullptr, &e);
  caller.join();
  ASSERT_GE(a, 0);
  ASSERT_EQ(connected, 0);
  char buf[8];
  EXPECT_EQ(SREAD_DLL(c, buf, sizeof buf, &ce), 0) << "the link has ended";
  EXPECT_EQ(SREAD_DLL(c, buf, sizeof buf, &ce), 0) << "and stays ended";
  unsetenv("DNETDLL_WAIT_MS");
  EXPECT_GE(SCLOSE_DLL(a, &e), 0);
  EXPECT_GE(SCLOSE_DLL(c, &ce), 0);
  EXPECT_GE(SCLOSE_DLL(l, &e), 0);
}

TEST_F(DnetTest, RejectedLinkFailsTheConnectWithTheRejectData) {
  int l = listener(11, true);
  int16_t ce = 0;
  int c = SOCKET_DLL(1, 5, 0, &ce);
  // Starts at 0, the value of a successful connect, so the check below passes only if the call
  // really stored a failure.
  int connected = 0;
  std::thread caller([&] {
    sockaddr_dn t = object(11);
    connected = CONNECT_DLL(c, &t, 26, &ce);
  });
  int16_t e = 0;
  int a = ACCEPT_DLL(l, nullptr, nullptr, &e);
  ASSERT_GE(a, 0);
  optdata_dn rd = opt("\x66\0\0\0\0\0\0\0", 8);
  // Reject data use the disconnect option and must be set before option 6 sends the REJECT.
  ASSERT_GE(SETSOCKOPT_DLL(a, 1, 2, &rd, 20, &e), 0);
  ASSERT_GE(SETSOCKOPT_DLL(a, 1, 6, nullptr, 0, &e), 0);
  caller.join();
  EXPECT_LT(connected, 0);
  EXPECT_EQ(ce, DNET_E_CONNREFUSED);
  optdata_dn got{};
  int glen = 20;
  // The failed connect leaves c open, and the reject data are read from it.
  ASSERT_GE(GETSOCKOPT_DLL(c, 1, 2, &got, &glen, &ce), 0);
  EXPECT_EQ(got.opt_optl, 8);
  SCLOSE_DLL(a, &e);
  SCLOSE_DLL(c, &ce);
  SCLOSE_DLL(l, &e);
}

TEST_F(DnetTest, ConnectToAnObjectNobodyListensOnIsRefused) {
  int16_t e = 0;
  int c = SOCKET_DLL(1, 5, 0, &e);
  sockaddr_dn t = object(99);
  EXPECT_LT(CONNECT_DLL(c, &t, 26, &e), 0);
  EXPECT_EQ(e, DNET_E_CONNREFUSED);
  SCLOSE_DLL(c, &e);
}

TEST_F(DnetTest, ConnectDataOverSixteenBytesIsRefused) {
  int16_t e = 0;
  int c = SOCKET_DLL(1, 5, 0, &e);
  optdata_dn o{};
  // One more than opt_data can hold.
  o.opt_optl = 17;
  EXPECT_LT(SETSOCKOPT_DLL(c, 1, 1, &o, 20, &e), 0);
  SCLOSE_DLL(c, &e);
}

TEST_F(DnetTest, NodeNamesAndAddresses) {
  int16_t e = 0;
  dn_naddr a{};
  EXPECT_NE(DNET_ADDR_DLL("2.17", &a, &e), 0);
  EXPECT_EQ(a.a_addr[0] | a.a_addr[1] << 8, 2 * 1024 + 17);
  EXPECT_EQ(DNET_ADDR_DLL("2.x", &a, &e), 0);
  // Area 64 would give 64 * 1024 + 1 = 65537, which does not fit the two address bytes.
  EXPECT_EQ(DNET_ADDR_DLL("64.1", &a, &e), 0);
  uint8_t b[2];
  EXPECT_LT(GETNODEBYNAME_DLL("NOSUCH", b, &e), 0);
  EXPECT_EQ(e, DNET_E_NOHOST);
  dnet_define_node("gatewy", 1 * 1024 + 5);
  // The name was defined in lower case, so this also checks that case is ignored. DNET_HTOA_DLL
  // below returns it in capitals.
  ASSERT_EQ(GETNODEBYNAME_DLL("GATEWY", b, &e), 0);
  EXPECT_EQ(b[0] | b[1] << 8, 1029);
  char text[32];
  a.a_addr[0] = 5;
  a.a_addr[1] = 4;
  DNET_HTOA_DLL(&a, text, &e);
  EXPECT_STREQ(text, "GATEWY");
  a.a_addr[0] = 9;
  DNET_HTOA_DLL(&a, text, &e);
  EXPECT_STREQ(text, "1.9");
}

TEST_F(DnetTest, SocketNumbersFitTheSelectMask) {
  int16_t e = 0;
  std::vector<int> all;
  for (;;) {
    int s = SOCKET_DLL(1, 5, 0, &e);
    if (s < 0) break;
    EXPECT_LT(s, DNET_MAX_SOCKETS);
    all.push_back(s);
  }
  EXPECT_EQ(e, DNET_E_MFILE);
  for (int s : all) SCLOSE_DLL(s, &e);
  EXPECT_LT(SREAD_DLL(all.front(), nullptr, 0, &e), 0);
  EXPECT_EQ(e, DNET_E_BADF);
}

// The caller's side of a link as raw frames: 4-byte little-endian length, type, body.
std::vector<uint8_t> frame(uint8_t type, std::vector<uint8_t> body) {
  // The length counts the type byte but not itself: type 4 with the body "ab" becomes 3 0 0 0 4
  // 'a' 'b'.
  uint32_t n = uint32_t(body.size() + 1);
  std::vector<uint8_t> f(5 + body.size());
  for (int i = 0; i < 4; i++) f[size_t(i)] = uint8_t(n >> (8 * i));
  f[4] = type;
  for (size_t i = 0; i < body.size(); i++) f[5 + i] = body[i];
  return f;
}

// The whole stream is written before the library reads, so it must fit the socket's buffer. The
// shutdown makes a read past it see the end instead of waiting. The library takes over pair[0];
// the test closes *peer.
int incoming(const std::vector<uint8_t>& stream, int* peer) {
  int pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(write(pair[1], stream.data(), stream.size()), ssize_t(stream.size()));
  shutdown(pair[1], SHUT_WR);
  *peer = pair[1];
  return dnet_incoming_for_test(pair[0], false);
}

TEST_F(DnetTest, AnEmptyRecordIsReadAsEmptyAndTheLinkGoesOn) {
  // A CONNECT body has 2 + 1 + 1 + 16 + 1 + 16 = 37 bytes.
  std::vector<uint8_t> stream = frame(1, std::vector<uint8_t>(37, 0));
  for (auto& f : {frame(4, {}), frame(4, {'a', 'b'})})
    for (uint8_t b : f) stream.push_back(b);
  int peer = -1;
  int s = incoming(stream, &peer);
  ASSERT_GE(s, 0);
  int16_t e = 0;
  char buf[8] = {};
  // An empty record and an ended link both return 0; the 2 from the next read tells them apart.
  EXPECT_EQ(SREAD_DLL(s, buf, sizeof buf, &e), 0);
  EXPECT_EQ(SREAD_DLL(s, buf, sizeof buf, &e), 2);
  EXPECT_EQ(std::string(buf, 2), "ab");
  EXPECT_EQ(SREAD_DLL(s, buf, sizeof buf, &e), 0);  // the caller closed: the link has ended
  EXPECT_EQ(SCLOSE_DLL(s, &e), 0);
  close(peer);
}

TEST_F(DnetTest, AConnectionWhoseFirstFrameIsNoConnectIsDropped) {
  // In turn: a CONNECT body one byte short, a DATA frame in first place, and a stream that ends
  // inside the length.
  for (auto& stream : {frame(1, std::vector<uint8_t>(36, 0)), frame(4, {'x'}), std::vector<uint8_t>{1, 0}}) {
    int peer = -1;
    EXPECT_LT(incoming(stream, &peer), 0);
    close(peer);
  }
}

}  // namespace
