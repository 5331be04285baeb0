// The DECnet transport against a peer on the same simulated network (a DNETDLL listener on
// another thread): addressing, connect and accept data, link loss, readiness, buffers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dnetdll/dnetdll.h"
#include "ugci/src/ph4ugci.h"

namespace {

const gci_transport& T = ph4gci_transport;

// Filled by on_event and reset in SetUp, so counts start at zero for each test. The data are those
// of the last call, since assign replaces what was there.
struct Events {
  int count = 0;
  std::vector<uint8_t> data;
} events;

uint32_t on_event(void*, uint8_t code, buf_dsc* d) {
  EXPECT_EQ(code, 0);
  events.count++;
  events.data.assign(d->pointer, d->pointer + d->len);
  return GAI_S_NORMAL;
}

// The length leaves out the terminating NUL, and the descriptor points into the string itself, so
// the string must outlive it and must not be written through it. An empty string gives length 0
// with a non-null pointer.
buf_dsc text(const char* s) { return buf_dsc{uint16_t(std::strlen(s)), 0, (uint8_t*)s}; }

class UgciTest : public ::testing::Test {
 protected:
  // The directory carries the process id, so parallel runs do not share one. A DECnet address is
  // area * 1024 + node, here 1.1 or 1025; GATEWY gets the local node's own address, so connecting
  // to it by name comes back to this process.
  void SetUp() override {
    dir_ = "/tmp/ugci-test-" + std::to_string(getpid());
    setenv("DNETDLL_DIR", dir_.c_str(), 1);
    dnet_set_local_node(1 * 1024 + 1);
    dnet_define_node("GATEWY", 1 * 1024 + 1);
    events = Events{};
    ASSERT_EQ(T.open(&id_, 0, 100, 1, 4, nullptr, on_event, this), GAI_S_NORMAL);
  }
  // A test that closes the session leaves id_ null, and one that closes the peer sets peer_ to -1,
  // so neither is closed twice here. The directory goes last, once the sockets are closed.
  void TearDown() override {
    iosb_def iosb{};
    if (id_) T.close(&id_, &iosb, 1, nullptr, nullptr);
    int16_t e;
    if (listen_ >= 0) SCLOSE_DLL(listen_, &e);
    if (peer_ >= 0) SCLOSE_DLL(peer_, &e);
    std::filesystem::remove_all(dir_);
  }
  void listen(uint8_t objnum) {
    int16_t e = 0;
    listen_ = SOCKET_DLL(1, 5, 0, &e);
    sockaddr_dn a{};
    a.sdn_family = 1;
    a.sdn_objnum = objnum;
    BIND_DLL(listen_, &a, 26, &e);
    LISTEN_DLL(listen_, 5, &e);
  }
  // Connects the session to object 10 of the peer, which answers with the given accept data.
  uint32_t connect(const std::vector<uint8_t>& accept, buf_dsc* rcv, uint16_t* rcv_len) {
    // The listener must exist before the connect below, which names the same object as the text
    // "10".
    listen(10);
    // The accept data are set before the peer starts accepting, which takes them at once.
    optdata_dn od{};
    od.opt_optl = uint16_t(accept.size());
    std::memcpy(od.opt_data, accept.data(), accept.size());
    int16_t e = 0;
    SETSOCKOPT_DLL(listen_, 1, 1, &od, 20, &e);  // carried over to the accepted link
    // The connect runs to its end inside the call, so the accept needs a thread of its own. peer_
    // is written there and may be read only after the join.
    std::thread peer([&] {
      int16_t e = 0;
      peer_ = ACCEPT_DLL(listen_, nullptr, nullptr, &e);
    });
    uint8_t v[4] = {1, 3, 0, 0};
    buf_dsc send{4, 0, v};
    buf_dsc node = text("GATEWY"), obj = text("10");
    uint32_t st = T.send_connect(id_, &iosb_, 1, &node, &obj, 0, &send, rcv, rcv_len, 0, 0, 0, 0);
    peer.join();
    return st;
  }
  std::string dir_;
  gci_handle* id_ = nullptr;
  iosb_def iosb_{};
  int listen_ = -1;
  int peer_ = -1;
};

// All cases reuse one session, so a failed check must leave it fit for the next attempt. "ABC" is
// no object number for type 0, and the type 1 name has 17 characters, one more than a DECnet
// object name may have.
TEST_F(UgciTest, NodeAndObjectAreCheckedBeforeAnySocketIsMade) {
  struct Case {
    const char* node;
    const char* object;
    uint32_t type;
    uint32_t want;
  } cases[] = {
      {"9x", "10", 0, GAI_S_BAD_NODE_ADDRESS},
      {"", "10", 0, GAI_S_BAD_NODE_ADDRESS},
      {"NOSUCH", "10", 0, GAI_S_UNKNOWN_NODE},
      {"GATEWY", "ABC", 0, GAI_S_BAD_OBJECT},
      {"GATEWY", "", 0, GAI_S_BAD_OBJECT},
      {"GATEWY", "ABC", 2, GAI_S_BAD_OBJECT_TYPE},
      {"GATEWY", "ABCDEFGHIJKLMNOPQ", 1, GAI_S_BAD_OBJECT},
  };
  for (auto& c : cases) {
    buf_dsc node = text(c.node), obj = text(c.object), none{};
    EXPECT_EQ(T.send_connect(id_, &iosb_, 1, &node, &obj, c.type, &none, nullptr, nullptr, 0, 0, 0, 0), c.want)
        << c.node << " " << c.object;
    EXPECT_EQ(iosb_.iosb1, c.want);
  }
  uint32_t port;
  EXPECT_EQ(T.return_io_port(id_, 0, &port), GAI_S_LINK_LOST);  // still no link
  // The node may also be given as area.node. I/O type 2 is refused for a connect, although receive
  // and send take it.
  buf_dsc node = text("1.1"), obj = text("10"), none{};
  EXPECT_EQ(T.send_connect(id_, &iosb_, 2, &node, &obj, 0, &none, nullptr, nullptr, 0, 0, 0, 0), GAI_S_NOT_SUPPORTED);
}

// Seventeen bytes are one too many. The failed connect must not keep the close from releasing the
// session and clearing id_.
TEST_F(UgciTest, ConnectDataOverSixteenBytesFailsAndTheCloseStillCloses) {
  uint8_t big[17] = {};
  buf_dsc send{17, 0, big};
  buf_dsc node = text("GATEWY"), obj = text("10");
  EXPECT_EQ(T.send_connect(id_, &iosb_, 1, &node, &obj, 0, &send, nullptr, nullptr, 0, 0, 0, 0), GAI_S_NO_MEMORY);
  EXPECT_EQ(T.close(&id_, &iosb_, 1, nullptr, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(id_, nullptr);
}

// Nothing listens on object 77. The return value carries the general status, iosb2 the network's
// own error, and the event routine runs once with no data.
TEST_F(UgciTest, RefusedConnectReportsTheFailureAndTheEventRoutine) {
  buf_dsc node = text("GATEWY"), obj = text("77"), none{};
  EXPECT_EQ(T.send_connect(id_, &iosb_, 1, &node, &obj, 0, &none, nullptr, nullptr, 0, 0, 0, 0),
            GAI_S_CONNECT_FAILED);
  EXPECT_EQ(iosb_.iosb2, uint32_t(DNET_E_CONNREFUSED));
  EXPECT_EQ(events.count, 1);
  EXPECT_TRUE(events.data.empty());
}

TEST_F(UgciTest, AcceptDataArriveAndRecordsFlowBothWays) {
  uint8_t room[17];
  buf_dsc rcv{17, 0, room};
  // The odd start value shows that the call itself writes the length.
  uint16_t rlen = 99;
  ASSERT_EQ(connect({1, 2, 1, 0}, &rcv, &rlen), GAI_S_NORMAL);
  EXPECT_EQ(rlen, 4);
  // The connect sent 3 in this place and the peer answered 2, so the buffer holds the peer's data
  // and not an echo.
  EXPECT_EQ(room[1], 2);
  uint32_t port = 0;
  EXPECT_EQ(T.return_io_port(id_, 0, &port), GAI_S_NORMAL);
  EXPECT_EQ(T.cancel_receive(id_), GAI_S_CANT_CANCEL);

  // Nothing there yet: an I/O type 2 receive answers at once.
  buf_dsc msg{};
  EXPECT_EQ(T.receive_data(id_, &iosb_, 2, 0, &msg, nullptr), GAI_S_PENDING);
  EXPECT_EQ(msg.pointer, nullptr);

  int16_t e = 0;
  // The length is passed by hand because the record contains zero bytes.
  ASSERT_EQ(SWRITE_DLL(peer_, "\x05\x01\x00\x00rhRU", 8, &e), 8);
  ASSERT_EQ(T.receive_data(id_, &iosb_, 1, 0, &msg, nullptr), GAI_S_NORMAL);
  ASSERT_EQ(msg.len, 8);
  EXPECT_EQ(0, std::memcmp(msg.pointer, "\x05\x01\x00\x00rhRU", 8));
  uint8_t foreign[16];
  // A buffer is recognised by its address: one the transport did not hand out is refused, and so
  // is null.
  EXPECT_EQ(T.free_buffer(id_, foreign + 8), GAI_S_UNKNOWN_BUFFER);
  EXPECT_EQ(T.free_buffer(id_, nullptr), GAI_S_UNKNOWN_BUFFER);
  EXPECT_EQ(T.free_buffer(id_, msg.pointer), GAI_S_NORMAL);
  EXPECT_EQ(T.free_buffer(id_, msg.pointer), GAI_S_UNKNOWN_BUFFER);  // given back twice

  uint8_t out[3] = {6, 0, 0};
  // The descriptor covers two of the three bytes, and the peer's read, with room for eight,
  // returns just that record of two.
  buf_dsc snd{2, 0, out};
  EXPECT_EQ(T.send_data(id_, &iosb_, 2, &snd, nullptr), GAI_S_NORMAL);
  char got[8];
  EXPECT_EQ(SREAD_DLL(peer_, got, sizeof got, &e), 2);
}

TEST_F(UgciTest, ReadOfZeroBytesIsALostLinkReportedOnce) {
  uint8_t room[17];
  buf_dsc rcv{17, 0, room};
  uint16_t rlen = 0;
  ASSERT_EQ(connect({1, 3, 0, 0}, &rcv, &rlen), GAI_S_NORMAL);
  int16_t e = 0;
  optdata_dn dd{};
  dd.opt_optl = 5;
  std::memcpy(dd.opt_data, "\x66\x08\x01\x00\x00", 5);
  // Option 2 sets the disconnect data, which must be in place before the close that delivers them.
  SETSOCKOPT_DLL(peer_, 1, 2, &dd, 20, &e);
  SCLOSE_DLL(peer_, &e);
  peer_ = -1;
  buf_dsc msg{};
  EXPECT_EQ(T.receive_data(id_, &iosb_, 1, 0, &msg, nullptr), GAI_S_LINK_LOST);
  // iosb2 takes just the first byte of the disconnect data, while the event routine receives all
  // five.
  EXPECT_EQ(iosb_.iosb2, 0x66u);
  EXPECT_EQ(events.count, 1);
  EXPECT_EQ(events.data, (std::vector<uint8_t>{0x66, 8, 1, 0, 0}));
  // The session stays failed, so later calls answer the same status, but the event is not raised
  // again.
  EXPECT_EQ(T.receive_data(id_, &iosb_, 1, 0, &msg, nullptr), GAI_S_LINK_LOST);
  EXPECT_EQ(events.count, 1);
  uint8_t out[2] = {6, 0};
  buf_dsc snd{2, 0, out};
  EXPECT_EQ(T.send_data(id_, &iosb_, 1, &snd, nullptr), GAI_S_LINK_LOST);
  // A session whose link failed closes without disconnect data.
  EXPECT_EQ(T.close(&id_, &iosb_, 1, &snd, nullptr), GAI_S_NORMAL);
}

TEST_F(UgciTest, AcceptDataLongerThanTheCallersBufferFailAlthoughTheLinkExists) {
  uint8_t room[2];
  // Four bytes of accept data meet room for two.
  buf_dsc rcv{2, 0, room};
  uint16_t rlen = 0;
  EXPECT_EQ(connect({1, 3, 0, 0}, &rcv, &rlen), GAI_S_NO_MEMORY);
  uint32_t port = 0;
  EXPECT_EQ(T.return_io_port(id_, 0, &port), GAI_S_LINK_LOST);  // marked failed
  EXPECT_EQ(T.close(&id_, &iosb_, 1, nullptr, nullptr), GAI_S_NORMAL);
  char b[4];
  int16_t e = 0;
  EXPECT_EQ(SREAD_DLL(peer_, b, 4, &e), 0);  // the close ended the link
}

// One accept call that rejects a link without connect data goes on to the next link, and
// measures that link's data against the caller's whole buffer.
TEST_F(UgciTest, AcceptAfterARejectedLinkTakesTheNextOneIntoTheWholeBuffer) {
  gci_handle* listener = nullptr;
  buf_dsc object = text("35");
  // The accept-data routine: no data is no version, rejected; any data is taken as it is.
  auto optdata = [](buf_dsc* d, uint32_t) -> uint32_t {
    return d->len == 0 ? GAI_S_VERSION_REJECTED : GAI_S_VERSION_OK;
  };
  // The object is declared before the callers start; otherwise the first connect could be refused
  // for want of a listener and still count as the expected rejection.
  ASSERT_EQ(T.enable_receive_connect(&listener, &iosb_, 1, 0, &object, 0, optdata, nullptr, 0, 0, 0, 0),
            GAI_S_NORMAL);
  int refused = 0, taken = -1;
  // The second connect starts after the first has been refused, so the link without data always
  // comes first.
  std::thread callers([&] {
    sockaddr_dn t{};
    t.sdn_family = 1;
    t.sdn_objnum = 35;
    t.sdn_add.a_len = 2;
    // The address is stored low byte first: 1 + 4 * 256 = 1025, the local node.
    t.sdn_add.a_addr[0] = 1;
    t.sdn_add.a_addr[1] = 4;
    int16_t e = 0;
    int first = SOCKET_DLL(1, 5, 0, &e);
    refused = CONNECT_DLL(first, &t, 26, &e) < 0;
    SCLOSE_DLL(first, &e);
    int second = SOCKET_DLL(1, 5, 0, &e);
    optdata_dn cd{};
    cd.opt_optl = 4;
    std::memcpy(cd.opt_data, "\x01\x03\x00\x00", 4);
    SETSOCKOPT_DLL(second, 1, 1, &cd, 20, &e);
    // The socket stays open for the main thread, which closes it after the checks.
    if (CONNECT_DLL(second, &t, 26, &e) >= 0) taken = second;
    else SCLOSE_DLL(second, &e);
  });
  uint8_t room[17];
  buf_dsc rcv{17, 0, room};
  uint16_t rlen = 0;
  uint8_t node[40];
  buf_dsc caller{40, 0, node};
  uint16_t caller_len = 0;
  // This single call handles both links and attaches the second to the session id_. Had the first
  // link's length of 0 been kept as the buffer size, the next four bytes would not fit in it.
  uint32_t st = T.receive_connect(listener, &iosb_, 1, id_, &caller, &caller_len, &rcv, &rlen, optdata, nullptr,
                                  nullptr, nullptr, nullptr);
  // The join comes before refused and taken are read, as both are plain variables written by the
  // thread.
  callers.join();
  EXPECT_EQ(st, GAI_S_NORMAL);
  EXPECT_EQ(refused, 1);
  EXPECT_GE(taken, 0) << "the second link is confirmed";
  EXPECT_EQ(rlen, 4);
  EXPECT_EQ(0, std::memcmp(room, "\x01\x03\x00\x00", 4));
  int16_t e = 0;
  if (taken >= 0) SCLOSE_DLL(taken, &e);
  EXPECT_EQ(T.disable_receive_connect(&listener, &iosb_, 1, nullptr), GAI_S_NORMAL);
}

TEST_F(UgciTest, DeclaringAnObjectTwiceIsRefused) {
  gci_handle* a = nullptr;
  gci_handle* b = nullptr;
  gci_handle* c = nullptr;
  buf_dsc o1 = text("33"), o2 = text("34"), named = text("ABC"), prefix = text("AB");
  auto optdata = [](buf_dsc*, uint32_t) -> uint32_t { return GAI_S_VERSION_OK; };
  ASSERT_EQ(T.enable_receive_connect(&a, &iosb_, 1, 0, &o1, 0, optdata, nullptr, 0, 0, 0, 0), GAI_S_NORMAL);
  ASSERT_EQ(T.enable_receive_connect(&b, &iosb_, 1, 0, &o2, 0, optdata, nullptr, 0, 0, 0, 0), GAI_S_NORMAL);
  gci_handle* again = nullptr;
  EXPECT_EQ(T.enable_receive_connect(&again, &iosb_, 1, 0, &o1, 0, optdata, nullptr, 0, 0, 0, 0),
            GAI_S_ALREADY_DECLARED);
  ASSERT_EQ(T.enable_receive_connect(&c, &iosb_, 1, 0, &named, 1, optdata, nullptr, 0, 0, 0, 0), GAI_S_NORMAL);
  // "AB" clashes with the declared "ABC", so a name that is just the beginning of a declared one
  // counts as a duplicate.
  EXPECT_EQ(T.enable_receive_connect(&again, &iosb_, 1, 0, &prefix, 1, optdata, nullptr, 0, 0, 0, 0),
            GAI_S_ALREADY_DECLARED);
  uint32_t port = 0;
  // Identifier type 1 stands for a declared object and 0 for a session, so the same handle under 0
  // is a bad id, while 7 is no type at all.
  EXPECT_EQ(T.return_io_port(a, 1, &port), GAI_S_NORMAL);
  EXPECT_EQ(T.return_io_port(a, 0, &port), GAI_S_BAD_ID);
  EXPECT_EQ(T.return_io_port(a, 7, &port), GAI_S_BAD_IDENT_TYPE);
  for (gci_handle** h : {&a, &b, &c}) EXPECT_EQ(T.disable_receive_connect(h, &iosb_, 1, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(a, nullptr);
  // The disable cleared the handle, so a second one finds null and is refused.
  EXPECT_EQ(T.disable_receive_connect(&a, &iosb_, 1, nullptr), GAI_S_BAD_ENABLE_ID);
}

}  // namespace
