// Whole sessions over the simulated network with the simulated gateway: V3.0 and V2.1 connects,
// BIND, data, UNBIND, close; link loss and ABORT reaching the event routine; I/O type 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decgw_peer.h"
#include "dnetdll/dnetdll.h"
#include "gai/src/gai_internal.h"
#include "snalog/src/snalog.h"

namespace {

using decgw::Bytes;

// Runs the client calls against a scripted gateway peer, checking the connection's state after the
// steps and, at the end, the bytes the peer received. A test starts its peer, opens and creates
// the link, sends CONNECT, reads the response, then exchanges messages and closes. The peer's
// receives and sends have to follow the same order as the client's calls, or one side waits for
// the other. The fixture shares one connection id, status block and event record among its
// helpers, and the event routine adds to that record when a link is lost or aborted.
struct Event {
  uint16_t code;
  uint32_t status;
  uint32_t sense;
  uint32_t call_inside;  // a call made from inside the routine
};

// The routine sends through cid, so cid has to be filled in after GAI_OPEN and before an event can
// arrive; open_and_create does this.
struct Events {
  std::vector<Event> seen;
  gap_connect_id* cid = nullptr;
};

uint32_t on_event(void* param, uint16_t code, uint32_t status, uint32_t sense) {
  Events* e = static_cast<Events*>(param);
  iosb_def iosb{};
  uint8_t buf[8] = {};
  buf_dsc d{8, 0, buf};
  // Tries a send from inside the routine and records the answer, so that a test can check that
  // such a call is refused.
  uint32_t inside = GAI_SEND_DATA(e->cid, &iosb, 1, 5, 1, 0, &d, nullptr);
  e->seen.push_back(Event{code, status, sense, inside});
  return GAI_S_NORMAL;
}

buf_dsc text(const char* s) { return buf_dsc{uint16_t(std::strlen(s)), 0, (uint8_t*)s}; }

// The second and third bytes are the major and minor version the client gets back: 3 and 0 here, 2
// and 1 in the next.
const Bytes kV30 = {1, 3, 0, 0};
const Bytes kV21 = {1, 2, 1, 0};
const Bytes kBindRh = {0x6B, 0x80, 0x00};
const Bytes kDataRh = {0x03, 0x80, 0x00};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // network files.
    dir_ = "/tmp/gai-session-" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    setenv("DNETDLL_DIR", dir_.c_str(), 1);
    // The address is area times 1024 plus node, so 1.1 is 1025. GATEWY gets the same address as
    // the local node, which makes client and peer meet on one machine.
    dnet_set_local_node(1 * 1024 + 1);
    dnet_define_node("GATEWY", 1 * 1024 + 1);
  }
  void TearDown() override {
    // Closes what a test left open, for instance after a failed assertion. A completed GAI_CLOSE
    // sets cid_ to null, so it isn't closed twice.
    if (cid_) GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr);
    snalog_set_environment(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Opens and makes the link; returns the agreed major version.
  uint32_t open_and_create() {
    EXPECT_EQ(GAI_OPEN(&cid_, 0, 3, 0, on_event, &events_), GAI_S_NORMAL);
    // Set before GAI_CREATE, as the event routine uses it once there is a link.
    events_.cid = cid_;
    buf_dsc node = text("GATEWY"), object{};
    uint32_t major = 99, minor = 99;
    EXPECT_EQ(GAI_CREATE(cid_, &iosb_, 1, &node, &object, 0, &major, &minor, nullptr, nullptr, nullptr, nullptr),
              GAI_S_NORMAL);
    // Joins both numbers into one: 3 and 0 give 30, 2 and 1 give 21. The starting values of 99
    // would show up as 1089 if nothing were stored.
    return major * 10 + minor;
  }
  uint32_t receive_connect_response(uint32_t* flags, std::string* dest_module) {
    uint32_t pid = 0;
    uint8_t b[7][64];
    buf_dsc d[7];
    uint16_t l[7] = {};
    // Each descriptor offers 64 bytes. Just the first, the destination module, is handed back to
    // the test.
    for (int i = 0; i < 7; i++) d[i] = buf_dsc{64, 0, b[i]};
    uint32_t st = GAI_RECEIVE_CONNECT_RESPONSE(cid_, &iosb_, 1, flags, &pid, &d[0], &l[0], &d[1], &l[1], &d[2], &l[2],
                                               &d[3], &l[3], &d[4], &l[4], &d[5], &l[5], &d[6], &l[6], nullptr);
    if (dest_module) dest_module->assign((char*)b[0], l[0]);
    return st;
  }
  uint32_t send_connect(uint32_t flags, const char* dest_module, const char* password) {
    buf_dsc empty{}, dm = text(dest_module), term = text("TERM1"), user = text("USER1"), pwd = text(password),
            acc = text("ACCESS");
    return GAI_SEND_CONNECT(cid_, &iosb_, 1, flags, 0x1234, &empty, &empty, &dm, &empty, &acc, &empty, &empty, &term,
                            &user, &pwd, nullptr);
  }
  struct Received {
    uint32_t status;
    // Filler values that a message in these tests doesn't use, so a test can tell that a receive
    // returned nothing.
    uint8_t type = 0xEE, index = 0xEE;
    uint16_t seq = 0xEEEE;
    Bytes message;
  };
  Received receive(uint32_t io_type = 1, uint32_t timeout = 0) {
    Received r{};
    buf_dsc d{};
    r.status = GAI_RECEIVE(cid_, &iosb_, io_type, timeout, &r.type, &r.index, &r.seq, &d, nullptr);
    // A received message comes in a library buffer that the caller has to give back, so it is
    // copied first and then freed. On other statuses the descriptor is left alone.
    if (r.status == GAI_S_NORMAL) {
      r.message.assign(d.pointer, d.pointer + d.len);
      EXPECT_EQ(GAI_FREE_BUFFER(cid_, d.pointer), GAI_S_NORMAL);
    }
    return r;
  }
  std::string dir_;
  gap_connect_id* cid_ = nullptr;
  iosb_def iosb_{};
  Events events_;
};

TEST_F(SessionTest, WholeV30SessionWithTraceThatNeverShowsThePassword) {
  std::string log = dir_ + "/snalog.txt", bin = dir_ + "/snalog.bin";
  // An environment block is a run of zero-terminated strings ended by an empty one. Appending a
  // literal drops its terminator, hence the explicit zeros and the second one at the end.
  std::string env = "SNALOG_MASK=0x8F00000F";
  env.push_back('\0');
  env += "SNALOG_FILE=" + log;
  env.push_back('\0');
  env += "SNALOG_BINFILE=" + bin;
  env.push_back('\0');
  env.push_back('\0');
  snalog_set_environment(env.data());

  // The script mirrors the client's calls below step by step. It gathers what it receives in local
  // variables and logs them in one go at the end, in the order they came, which gives the indexes
  // 0 to 7 checked later.
  decgw::Peer peer(10, kV30, [](decgw::Link& l) {
    Bytes connect = l.recv();
    l.send(decgw::connect_resp(1, 0x55, "GWMOD", "LU01", "LMODE", "GW"));
    l.send(decgw::data_message(3, 2, 1, kBindRh, {0x31, 0x01, 0x03}));
    Bytes accept = l.recv();
    // The library sends these two FLUSH BUFFER messages on its own; no call in the test asks for
    // them.
    Bytes f1 = l.recv(), f2 = l.recv();
    l.send({6, 0});
    l.send(decgw::data_message(5, 1, 2, kDataRh, {'h', 'i'}));
    Bytes data = l.recv();
    l.send(decgw::data_message(7, 0, 3, kBindRh, {0x32, 0x01}));
    Bytes unbind_ok = l.recv();
    Bytes unbind = l.recv();
    l.send(decgw::data_message(8, 0, 4, {0xEB, 0x80, 0x00}, {0x32}));
    Bytes abort = l.recv();
    l.send(decgw::abort_message(100, 0));
    for (Bytes* m : {&connect, &accept, &f1, &f2, &data, &unbind_ok, &unbind, &abort}) l.log_push(*m);
  });
  peer.start();
  ASSERT_EQ(open_and_create(), 30u);
  EXPECT_EQ(peer.connect_data(), kV30);
  EXPECT_EQ(cid_->state, ST_LINK_ESTABLISHED);

  // With flags 1 the gateway is the side that sends BIND, so the client's next step after the
  // response is a receive.
  ASSERT_EQ(send_connect(1, "MOD", "SECRET"), GAI_S_NORMAL);
  EXPECT_EQ(cid_->state, ST_CONNECT_PENDING);
  uint32_t flags = 0;
  std::string dm;
  ASSERT_EQ(receive_connect_response(&flags, &dm), GAI_S_NORMAL);
  EXPECT_EQ(flags, 1u);
  EXPECT_EQ(dm, "GWMOD");
  EXPECT_EQ(cid_->state, ST_CONNECTED);

  Received bind = receive();
  ASSERT_EQ(bind.status, GAI_S_NORMAL);
  EXPECT_EQ(bind.type, 3);
  EXPECT_EQ(bind.index, 2);
  EXPECT_EQ(bind.seq, 1);
  EXPECT_EQ(cid_->state, ST_BIND_RECEIVED);

  // The first four bytes are room for type, session index and sequence number, which the peer sees
  // filled in from the call's arguments. The caller's own content starts at offset 4.
  uint8_t rsp[9] = {0, 0, 0, 0, 0xEB, 0x80, 0x00, 0x31, 0};
  buf_dsc r{9, 0, rsp};
  ASSERT_EQ(GAI_SEND_BIND_RESPONSE(cid_, &iosb_, 1, 1, 1, &r, 4096, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(cid_->state, ST_RUNNING);

  Received data = receive();  // the FLUSH BUFFER before it is never seen
  ASSERT_EQ(data.status, GAI_S_NORMAL);
  EXPECT_EQ(data.type, 5);
  EXPECT_EQ(data.message, decgw::data_message(5, 1, 2, kDataRh, {'h', 'i'}));

  uint8_t out[9] = {0, 0, 0, 0, 0x03, 0x80, 0x00, 'o', 'k'};
  buf_dsc o{9, 0, out};
  // Sequence number 0x1234 reaches the peer as 0x34, 0x12, right after type 5 and index 1.
  ASSERT_EQ(GAI_SEND_DATA(cid_, &iosb_, 1, 5, 1, 0x1234, &o, nullptr), GAI_S_NORMAL);

  Received unbind = receive();
  ASSERT_EQ(unbind.status, GAI_S_NORMAL);
  EXPECT_EQ(unbind.type, 7);
  EXPECT_EQ(cid_->state, ST_UNBIND_RECEIVED);
  uint8_t ok[9] = {0, 0, 0, 0, 0xEB, 0x80, 0x00, 0x32, 0};
  // The length is 8, so the array's ninth byte is not part of the message.
  buf_dsc k{8, 0, ok};
  ASSERT_EQ(GAI_SEND_DISCONNECT_OK(cid_, &iosb_, 1, 3, 3, &k, nullptr), GAI_S_NORMAL);
  // Ending the SNA session returns to the connected state and leaves the link up, which is why the
  // client can go on to send an UNBIND itself.
  EXPECT_EQ(cid_->state, ST_CONNECTED);

  // The client's own UNBIND, answered by the gateway.
  uint8_t ub[9] = {0, 0, 0, 0, 0x6B, 0x80, 0x00, 0x32, 0x01};
  buf_dsc u{9, 0, ub};
  // Disconnect type 2 with a message goes out as type 7, here with sequence number 5. Type 1
  // without a message goes out as a REQ DISCONNECT, type 14.
  ASSERT_EQ(GAI_SEND_DISCONNECT(cid_, &iosb_, 1, 2, 5, &u, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(cid_->state, ST_UNBIND_PENDING);
  Received unbind_ok = receive();
  ASSERT_EQ(unbind_ok.status, GAI_S_NORMAL);
  EXPECT_EQ(unbind_ok.type, 8);
  EXPECT_EQ(cid_->state, ST_CONNECTED);

  ASSERT_EQ(GAI_CLOSE(&cid_, &iosb_, 1, 0x08010000, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(cid_, nullptr);
  // The log belongs to the peer's script, so it is read after the script has ended.
  peer.join();
  ASSERT_EQ(peer.log.size(), 8u);
  EXPECT_EQ(peer.log[0][0], 12);
  EXPECT_EQ(Bytes(peer.log[1].begin(), peer.log[1].begin() + 4), (Bytes{4, 3, 1, 0}));
  EXPECT_EQ(peer.log[2], (Bytes{6, 0}));
  EXPECT_EQ(peer.log[3], (Bytes{6, 0}));
  EXPECT_EQ(Bytes(peer.log[4].begin(), peer.log[4].begin() + 4), (Bytes{5, 1, 0x34, 0x12}));
  EXPECT_EQ(Bytes(peer.log[5].begin(), peer.log[5].begin() + 4), (Bytes{8, 0, 3, 0}));
  EXPECT_EQ(Bytes(peer.log[6].begin(), peer.log[6].begin() + 4), (Bytes{7, 0, 5, 0}));
  // The sense code given to GAI_CLOSE travels high byte first behind type 17 and reason 100.
  EXPECT_EQ(peer.log[7], (Bytes{17, 100, 8, 1, 0, 0, 0, 0, 0}));
  // The gateway answers the close with an ABORT of its own, and that one is not reported as an
  // event.
  EXPECT_TRUE(events_.seen.empty());

  std::ifstream f(log);
  std::stringstream s;
  s << f.rdbuf();
  std::string t = s.str();
  EXPECT_NE(t.find("GAI_SEND_CONNECT called with parameters"), std::string::npos);
  EXPECT_NE(t.find("Auth Password = '********'"), std::string::npos);
  // The closing line is in the file by the time GAI_CLOSE has returned, so the trace can be read
  // here while the test is still running.
  EXPECT_NE(t.find("SNA Log file closed"), std::string::npos);
  EXPECT_EQ(t.find("SECRET"), std::string::npos);
  std::ifstream fb(bin, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(fb)), {});
  EXPECT_FALSE(b.empty());
  // The binary trace records messages as bytes, so the password has to be masked there as well as
  // in the text.
  EXPECT_EQ(b.find("SECRET"), std::string::npos);
}

// REQ DISCONNECT has one layout, its field list's (type, reserved, disconnect type), for the one
// the library sends and the one it reads; a shorter one is refused and moves no state.
TEST_F(SessionTest, ReqDisconnectIsSentAndReadInOneLayout) {
  decgw::Peer peer(10, kV30, [](decgw::Link& l) {
    Bytes connect = l.recv();
    l.send(decgw::connect_resp(0, 0x55, "GWMOD", "LU01", "LMODE", "GW"));
    Bytes req = l.recv();
    // Two bytes fill the type and reserved fields but leave none for the disconnect type.
    l.send({14, 1});     // too short for its fields
    l.send({14, 0, 1});  // whole
    Bytes abort = l.recv();
    l.log_push(req);
  });
  peer.start();
  ASSERT_EQ(open_and_create(), 30u);
  ASSERT_EQ(send_connect(0, "MOD", "PW"), GAI_S_NORMAL);  // flags 0: this side sends BIND
  uint32_t flags = 9;
  ASSERT_EQ(receive_connect_response(&flags, nullptr), GAI_S_NORMAL);
  ASSERT_EQ(cid_->state, ST_CONNECTED);
  ASSERT_EQ(GAI_SEND_DISCONNECT(cid_, &iosb_, 1, 1, 0, nullptr, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(cid_->state, ST_RUNNING);

  buf_dsc d{};
  uint8_t type = 0, index = 0;
  uint16_t seq = 0;
  // Called directly because the receive helper frees a buffer on success alone, and a refused
  // message may still hand one over, which is freed below.
  EXPECT_EQ(GAI_RECEIVE(cid_, &iosb_, 1, 0, &type, &index, &seq, &d, nullptr), GAI_S_UNEXPECTED_MESSAGE);
  EXPECT_EQ(cid_->state, ST_RUNNING) << "refused before the state moved";
  if (d.pointer) {
    EXPECT_EQ(GAI_FREE_BUFFER(cid_, d.pointer), GAI_S_NORMAL);
  }
  Received whole = receive();
  ASSERT_EQ(whole.status, GAI_S_NORMAL);
  EXPECT_EQ(whole.type, 14);
  // This message has no sequence number; its third byte, the disconnect type, arrives in the low
  // byte of seq.
  EXPECT_EQ(whole.seq & 0xFF, 1) << "the disconnect type";
  EXPECT_EQ(cid_->state, ST_DISCONNECT_RECEIVED);
  ASSERT_EQ(GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr), GAI_S_NORMAL);
  peer.join();
  ASSERT_EQ(peer.log.size(), 1u);
  EXPECT_EQ(peer.log[0], (Bytes{14, 0, 1}));
}

TEST_F(SessionTest, V21ConnectSplitsTheDestinationModuleAndClosesWithDisconnectData) {
  decgw::Peer peer(10, kV21, [](decgw::Link& l) {
    l.log_push(l.recv());
    // Returns when the client closes, after which the data sent along with the disconnect can be
    // read.
    Bytes end = l.recv();
    l.log_push(l.disconnect_data());
  });
  peer.start();
  ASSERT_EQ(open_and_create(), 21u);
  EXPECT_EQ(cid_->gap_type, 2);
  // The dot divides the module name: "ab" is sent in capitals as a counted string, and 12 as a
  // binary number further on, not as two digits.
  ASSERT_EQ(send_connect(9, "ab.12", "PW"), GAI_S_NORMAL);
  EXPECT_EQ(cid_->module_type, 1);
  uint32_t flags = 77;
  ASSERT_EQ(receive_connect_response(&flags, nullptr), GAI_S_NORMAL);  // nothing is read on V2.1
  // Starting from 77, the 0 proves that the call stores flags even though it reads no message.
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(cid_->state, ST_CONNECTED);
  ASSERT_EQ(GAI_CLOSE(&cid_, &iosb_, 1, 0x08010000, nullptr), GAI_S_NORMAL);
  peer.join();
  ASSERT_EQ(peer.log.size(), 2u);
  Bytes want = {1, 0, 6, 'A', 'C', 'C', 'E', 'S', 'S', 2, 'A', 'B', 0, 0, 0, 0, 12, 0,
                5, 'T', 'E', 'R', 'M', '1', 5, 'U', 'S', 'E', 'R', '1', 2, 'P', 'W'};
  EXPECT_EQ(peer.log[0], want);
  // On V2.1 the close sends no ABORT message. The sense 0x08010000 goes in the disconnect data
  // instead, high byte first after the leading 0x64.
  EXPECT_EQ(peer.log[1], (Bytes{0x64, 8, 1, 0, 0, 0, 0, 0}));
}

TEST_F(SessionTest, LostLinkReachesTheEventRoutineAndTheReceive) {
  decgw::Peer peer(10, kV30, [](decgw::Link& l) {
    l.recv();
    l.send(decgw::connect_resp(0, 0, "", "", "", ""));
    // The sense is in the four bytes after the first, so the event routine should see 0x08010000.
    l.close({0x66, 0x08, 0x01, 0x00, 0x00});
  });
  peer.start();
  ASSERT_EQ(open_and_create(), 30u);
  ASSERT_EQ(send_connect(1, "", "PW"), GAI_S_NORMAL);
  uint32_t flags;
  ASSERT_EQ(receive_connect_response(&flags, nullptr), GAI_S_NORMAL);
  Received r = receive();
  EXPECT_EQ(r.status, GAI_S_LINK_LOST);
  EXPECT_EQ(iosb_.iosb1, GAI_S_LINK_LOST);
  // The receive answers with the general link-lost status, and the second word gives the cause,
  // the same code the event routine was handed.
  EXPECT_EQ(iosb_.iosb2, 0x0203822Au);
  EXPECT_EQ(r.type, 0xEE);  // nothing returned
  ASSERT_EQ(events_.seen.size(), 1u);
  EXPECT_EQ(events_.seen[0].code, 0);
  EXPECT_EQ(events_.seen[0].status, 0x0203822Au);
  EXPECT_EQ(events_.seen[0].sense, 0x08010000u);
  // The routine's own send is refused, so it can't start new traffic on a connection that is being
  // torn down.
  EXPECT_EQ(events_.seen[0].call_inside, GAI_S_INVALID_ACTION);
  EXPECT_EQ(cid_->state, ST_ABORTING);
  EXPECT_EQ(cid_->abort_status, 0u);  // moved into the receive's status block
  EXPECT_EQ(receive().status, GAI_S_INVALID_ACTION);
  // An aborting connection refuses receives but still has to be closed, which is what releases the
  // id.
  EXPECT_EQ(GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(cid_, nullptr);
  peer.join();
}

TEST_F(SessionTest, AbortFromTheGatewayReachesTheEventRoutine) {
  decgw::Peer peer(10, kV30, [](decgw::Link& l) {
    l.recv();
    l.send(decgw::connect_resp(0, 0, "", "", "", ""));
    l.send(decgw::abort_message(105, 0x08570003));
    l.recv();  // waits for the close
  });
  peer.start();
  ASSERT_EQ(open_and_create(), 30u);
  ASSERT_EQ(send_connect(1, "", "PW"), GAI_S_NORMAL);
  uint32_t flags;
  ASSERT_EQ(receive_connect_response(&flags, nullptr), GAI_S_NORMAL);
  Received r = receive();
  EXPECT_EQ(r.status, GAI_S_LINK_LOST);
  EXPECT_EQ(iosb_.iosb2, 0x0203820Au);
  ASSERT_EQ(events_.seen.size(), 1u);
  // Code 1 marks an ABORT message from the gateway, where a link that simply went down gives code
  // 0. The receive answers link lost in both cases, so iosb2 or the event has to be used to tell
  // them apart.
  EXPECT_EQ(events_.seen[0].code, 1);
  EXPECT_EQ(events_.seen[0].status, 0x0203820Au);
  EXPECT_EQ(events_.seen[0].sense, 0x08570003u);
  EXPECT_EQ(cid_->state, ST_ABORTING);
  EXPECT_EQ(GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr), GAI_S_NORMAL);
  peer.join();
}

TEST_F(SessionTest, IoTypeTwoAnswersPendingUntilAMessageComes) {
  decgw::Peer peer(10, kV30, [](decgw::Link& l) {
    l.recv();
    l.send(decgw::connect_resp(0, 0, "", "", "", ""));
    l.send(decgw::data_message(3, 0, 1, kBindRh, {0x31}));
    // Holds the script back until the client sends, so that nothing can be queued when the client
    // tests the pending answer.
    l.recv();  // the client's go-ahead
    l.send({6, 0});
    l.recv();  // and again
    l.send(decgw::data_message(5, 0, 9, kDataRh, {'x'}));
    l.recv();
  });
  peer.start();
  ASSERT_EQ(open_and_create(), 30u);
  ASSERT_EQ(send_connect(1, "", "PW"), GAI_S_NORMAL);
  uint32_t flags;
  ASSERT_EQ(receive_connect_response(&flags, nullptr), GAI_S_NORMAL);
  ASSERT_EQ(receive().type, 3);
  // Nothing queued: pending, and the items stay as they were.
  Received r = receive(2, 0);
  EXPECT_EQ(r.status, GAI_S_PENDING);
  EXPECT_EQ(r.type, 0xEE);
  EXPECT_EQ(r.seq, 0xEEEE);
  uint8_t go[8] = {0, 0, 0, 0, 3, 0x80, 0, 1};
  buf_dsc g{8, 0, go};
  ASSERT_EQ(GAI_SEND_DATA(cid_, &iosb_, 2, 5, 0, 0, &g, nullptr), GAI_S_NORMAL);
  // Once the FLUSH BUFFER is there (the port turns readable), a receive that does not wait
  // swallows it and answers pending, never with the FLUSH BUFFER itself.
  uint32_t port = 0;
  ASSERT_EQ(GAI_RETURN_IO_PORT(cid_, 0, &port), GAI_S_NORMAL);
  // One bit per port, as with select, so the port number has to be below 32. The first argument of
  // the call is the highest port plus one.
  uint32_t readable = 1u << port;
  // Ends the wait after ten seconds, so a message that fails to arrive fails the test and doesn't
  // hang it.
  timeval_dn bound{10, 0};
  int16_t e = 0;
  ASSERT_EQ(SELECT_DLL(int(port) + 1, &readable, nullptr, nullptr, &bound, &e), 1);
  Received f = receive(2, 0);
  EXPECT_EQ(f.status, GAI_S_PENDING);
  EXPECT_EQ(f.type, 0xEE);
  ASSERT_EQ(GAI_SEND_DATA(cid_, &iosb_, 2, 5, 0, 0, &g, nullptr), GAI_S_NORMAL);
  // Here the receive is given time to wait, because the peer sends this message after the go-ahead
  // and it may still be on its way.
  Received d = receive(2, 10);
  EXPECT_EQ(d.status, GAI_S_NORMAL);
  EXPECT_EQ(d.type, 5);
  EXPECT_EQ(d.seq, 9);
  // Satisfies the peer's last receive. The join comes before the connection is closed, so without
  // this send the script would still be waiting.
  ASSERT_EQ(GAI_SEND_DATA(cid_, &iosb_, 2, 5, 0, 0, &g, nullptr), GAI_S_NORMAL);
  peer.join();
}

TEST_F(SessionTest, CreateFailuresLeaveTheConnectionLinkPending) {
  ASSERT_EQ(GAI_OPEN(&cid_, 0, 1, 0, nullptr, nullptr), GAI_S_NORMAL);
  uint32_t major = 9, minor = 9;
  buf_dsc unknown = text("NOWHERE"), here = text("GATEWY"), object{};
  EXPECT_EQ(GAI_CREATE(cid_, &iosb_, 1, &unknown, &object, 0, &major, &minor, 0, 0, 0, 0), GAI_S_UNKNOWN_NODE);
  // A failed create overwrites the caller's 9 with 0, so an old version number can't be taken for
  // an agreed one.
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(cid_->state, ST_LINK_PENDING);
  // The node is known this time, but no peer was started on it. The state is still link pending,
  // so create may be called again on the same id.
  EXPECT_EQ(GAI_CREATE(cid_, &iosb_, 1, &here, &object, 0, &major, &minor, 0, 0, 0, 0), GAI_S_CONNECT_FAILED);
  // I/O type 2 is the one difference from the call before it, and it changes the answer from a
  // failed connect to not supported.
  EXPECT_EQ(GAI_CREATE(cid_, &iosb_, 2, &here, &object, 0, &major, &minor, 0, 0, 0, 0), GAI_S_NOT_SUPPORTED);
  EXPECT_EQ(GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(cid_, nullptr);
  // The first close set the id to null, so a repeated close is answered with an error.
  EXPECT_EQ(GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr), GAI_S_BAD_ID);
}

TEST_F(SessionTest, UnknownGatewayVersionIsRefusedAtConnect) {
  decgw::Peer peer(10, {1, 4, 0, 0}, [](decgw::Link& l) { l.recv(); });
  peer.start();
  // The link itself comes up and version 4.0 is reported as 40. The refusal comes one step later,
  // when CONNECT has to be built and gap_type is 0.
  EXPECT_EQ(open_and_create(), 40u);
  EXPECT_EQ(cid_->gap_type, 0);
  EXPECT_EQ(send_connect(1, "", "PW"), GAI_S_BAD_MESSAGE);
  // The close also ends the peer's pending receive, which the join below waits for.
  EXPECT_EQ(GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr), GAI_S_NORMAL);
  peer.join();
}

}  // namespace
