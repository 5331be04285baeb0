// The NetBIOS request layer and the LAN client over it, against the NetBIOS stand-in and a
// gateway of the test's own on the carriage (name in the directory, CALL answered or not,
// gateway messages), on a virtual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/nbgate/nbgate.h"
#include "win16/dos.h"

namespace nbgate {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- recording stand-ins for the node, the status line and the boxes ----
struct Recorder {
  std::vector<std::string> trace;
  std::vector<uint16_t> statuses, checks;
  std::vector<std::string> boxes;
  std::vector<Bytes> pius;
  int box_answer = 1;
  bool traced(const std::string& part) const {
    return std::any_of(trace.begin(), trace.end(), [&](const std::string& t) { return t.find(part) != t.npos; });
  }
  int count(const std::string& part) const {
    return int(std::count_if(trace.begin(), trace.end(), [&](const std::string& t) { return t.find(part) != t.npos; }));
  }
} rec;

// The MU passes to this function: the bytes after the gateway header are copied out, then the MU
// goes back to its pool, so a test can look at the data later without holding an MU.
void e_piu_in_put(MU* mu) {
  rec.pius.emplace_back(mu->area + GWMSG_HEADER, mu->area + GWMSG_HEADER + mu->length);
  mu_free(mu);
}
int e_lu(uint16_t) { return 0; }
void e_void() {}
void e_set_lu(int, uint16_t) {}
void e_int(int) {}
void e_status(uint16_t code) { rec.statuses.push_back(code); }
void e_int2(int, int) {}
void e_u8(uint8_t) {}
void e_send_count(int, int, int) {}
void e_limits(uint16_t, uint16_t, uint16_t, uint16_t, uint8_t, int) {}
int e_box(const char* text) {
  rec.boxes.push_back(text);
  return rec.box_answer;
}
void e_message(const char* text) { rec.boxes.push_back(text); }
int e_prompt(LSCB*) { return 1; }
void e_trace(const char* text) { rec.trace.push_back(text); }
void e_dump(const uint8_t*, int) {}
// Throwing stops the engine code at the point of the machine check, so nothing after it runs. No
// test here catches it, so it fails the test it happens in.
void e_check(uint16_t code) {
  rec.checks.push_back(code);
  throw std::runtime_error("machine check");
}
void e_printer(int, uint8_t) {}
// The entries are matched by position with the members of LAN_ENV, so their order matters and a
// new member there needs its entry here. Stubs with the same signature fill several slots.
const LAN_ENV test_env = {e_piu_in_put, e_lu, e_lu, e_void, e_set_lu, e_int, e_status, e_int2, e_int2, e_u8, e_u8,
                          e_int2, e_int, e_send_count, e_limits, e_box, e_message, e_prompt, e_trace, nullptr,
                          e_dump, nullptr, e_check, e_printer};

// Time moves just where run_until adds 50 ms, so waits of many seconds cost no real time and give
// the same timing in each run.
uint64_t virtual_ms;
uint64_t test_clock() { return virtual_ms; }
uint16_t seconds;

// ---- a gateway on the carriage ----
struct Gateway {
  // -1 means not open; step and the destructor go by it.
  int listener = -1, fd = -1;
  std::string file;
  Bytes in;
  bool answer = true;
  uint64_t answer_at = 0;  // virtual time of the CALL's answer
  // called is set when the CALL frame arrives, accepted when it has been answered. Together they
  // make sure that the acceptance goes out once.
  bool called = false, accepted = false;
  // Length of the whole first message, counting its type byte and two-byte word: 16 leaves 13
  // bytes of data, 12 leaves 9.
  size_t connect1_length = 16;
  std::vector<Bytes> messages;  // from the client
  // Number put into each message and raised by one after it, starting at 0 for a new gateway.
  uint16_t next_word = 0;

  // Makes the gateway findable: it listens on a loopback port chosen by the system, then writes
  // that port and the process id to the directory file named after the NetBIOS name in hex. The
  // name is padded to eight characters first, so "NBGW" becomes "NBGW" and four blanks.
  void listen_as(const std::string& dir, const char* name8) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 4);
    // The port was left at 0 for bind, so the real one is known only after asking the socket for
    // it.
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    uint8_t n[16];
    char padded[9];
    snprintf(padded, sizeof padded, "%-8.8s", name8);
    gateway_netbios_name(padded, n);
    char hex[33];
    netbios_name_file(n, hex);
    file = dir + "/" + hex;
    std::ofstream(file) << ntohs(a.sin_port) << " " << getpid() << "\n";
  }
  // A frame is a type byte, a two-byte length with the high byte first, then the payload: 300
  // bytes give the length bytes 1 and 44. MSG_NOSIGNAL keeps a client that has already closed from
  // ending the test process with SIGPIPE.
  void frame(uint8_t type, const Bytes& payload) {
    Bytes f = {type, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    ::send(fd, f.data(), f.size(), MSG_NOSIGNAL);
  }
  // The word inside a message has its low byte first, unlike the length of the frame around it.
  void message(uint8_t type, const Bytes& data) {
    Bytes m = {type, uint8_t(next_word), uint8_t(next_word >> 8)};
    next_word++;
    m.insert(m.end(), data.begin(), data.end());
    frame(NB_FRAME_DATA, m);
  }
  void connect1() {
    Bytes d = {0, 1, 0x00, 0, 0, 'O', 'W', 'N', 'N', 'A', 'M', 'E', ' '};  // the gateway's own name
    // Sets the data to the wanted length: at 16 nothing changes, at 12 the name is cut after
    // "OWNN".
    d.resize(connect1_length - 3, ' ');
    message(GW_CONNECT1, d);
  }
  // One pass of the gateway that does not block: take a connection, read what has come, handle the
  // complete frames, then answer the CALL if its time has come. It has to be called again and
  // again, as run_until does.
  void step() {
    if (fd < 0 && listener >= 0) {
      // The listener is non-blocking, so with no client waiting this gives -1 and the next pass
      // tries again. Once a connection is taken, no second one is accepted by this gateway.
      fd = accept(listener, nullptr, nullptr);
      int one = 1;
      // Without this, small frames could be held back in real time while the virtual clock runs
      // on.
      if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    if (fd < 0) return;
    uint8_t buf[2048];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) in.insert(in.end(), buf, buf + n);
    int taken = 0;  // the gateway's NetBIOS acknowledges what it takes
    while (in.size() >= 3) {
      size_t len = size_t(in[1]) << 8 | in[2];
      // A frame that has come only in part stays in the buffer until a later pass brings the rest.
      if (in.size() < 3 + len) break;
      Bytes f(in.begin() + 3, in.begin() + long(3 + len));
      uint8_t type = in[0];
      in.erase(in.begin(), in.begin() + long(3 + len));
      if (type == NB_FRAME_CALL) called = true;
      // An ALIVE frame gets an acknowledgement that counts no messages.
      if (type == NB_FRAME_ALIVE) frame(NB_FRAME_ACK, {0, 0});
      if (type != NB_FRAME_DATA) continue;
      taken++;
      messages.push_back(f);
      if (f[0] == GW_LOGON_REPLY) {
        Bytes d(18, 0);
        d[1] = 3;  // status
        d[3] = 2;  // LU 2 for the session
        // Five entries of three bytes start at offset 3. The first got LU 2 above; the other four,
        // at 6, 9, 12 and 15, are set to 0xFF.
        for (int i = 1; i < 5; i++) d[size_t(3 + 3 * i)] = 0xFF;
        message(GW_CONNECT2, d);
      } else if (f[0] == GW_DISC_REQUEST) {
        message(GW_DISC_RESPONSE, {});
      }
    }
    // One acknowledgement covers all messages of this pass, with their number high byte first.
    if (taken) frame(NB_FRAME_ACK, {uint8_t(taken >> 8), uint8_t(taken)});
    // This stands outside the frame loop because the answer may be due long after the CALL came,
    // in a pass that reads nothing. The ACCEPT frame goes before the first message, which belongs
    // to the session it opens.
    if (called && !accepted && answer && virtual_ms >= answer_at) {
      accepted = true;
      frame(NB_FRAME_ACCEPT, {});
      connect1();
    }
  }
  // Removing the file takes the name out of the directory, so a later CALL does not find a port
  // that nobody listens on.
  ~Gateway() {
    if (fd >= 0) close(fd);
    if (listener >= 0) close(listener);
    if (!file.empty()) unlink(file.c_str());
  }
};

class NbClientTest : public ::testing::Test {
 protected:
  std::string dir;
  // The MUs and NCBs the engine works with live in the fixture, so each test starts with full
  // pools of its own.
  std::vector<MU> mus = std::vector<MU>(120);
  std::vector<NCB> pool = std::vector<NCB>(NCB_POOL);
  Gateway gw;

  void SetUp() override {
    rec = Recorder();
    dir = std::filesystem::temp_directory_path() / ("nbgate-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    netbios_reset();
    netbios_set_dir(dir.c_str());
    netbios_set_clock(test_clock);
    netbios_install();
    // The millisecond clock and the seconds counter start in step, at one second.
    virtual_ms = 1000;
    seconds = 1;
    mu_pool_start(mus.data(), uint16_t(mus.size()));
    lan = LAN_STATE();
    lan_env = &test_env;
    lan_seconds = &seconds;
    nb_host = nullptr;
    group_name = 0;
    offline_start = 0;
  }
  // Takes out the test's clock and the interrupt 5Ch vector and removes the directory, so that
  // nothing of this test is left for the next one.
  void TearDown() override {
    lan_variant = nullptr;
    netbios_reset();
    netbios_set_clock(nullptr);
    dos_set_vector(0x5C, DOSVECTOR{});
    std::filesystem::remove_all(dir);
  }
  // Builds a configuration with two sends and two receives. Each name takes nine bytes, eight
  // padded characters and a zero; the entries left over are blank. The count is stored less one,
  // so a single name gives 0. There must be no more than LAN_GATEWAYS names.
  LANCFG config(std::initializer_list<const char*> names = {"NBGW"}) {
    LANCFG c{};
    c.max_sends = 2;
    c.max_receives = 2;
    int g = 0;
    for (const char* n : names) snprintf(c.gw_names[g++], 9, "%-8.8s", n);
    for (; g < LAN_GATEWAYS; g++) memcpy(c.gw_names[g], "        ", 9);
    c.gw_count_minus1 = int16_t(names.size() - 1);
    c.retry_interval = 5;
    return c;
  }
  int start(const LANCFG& c, NBCFG n = NBCFG{10, 10, 0}) {
    uint8_t kinds[LAN_SESSIONS] = {};
    return nb_start(&c, &n, 1, kinds, pool.data(), NCB_POOL);
  }
  // Passes of 50 ms of virtual time until pred holds; bounded.
  bool run_until(const std::function<bool()>& pred, int max_ms) {
    // A limit of 20000 ms means at most 400 passes of the loop. The condition is tested before
    // time moves, so one that already holds costs no time, and once more after the last step.
    for (uint64_t end = virtual_ms + uint64_t(max_ms); virtual_ms < end;) {
      if (pred()) return true;
      // Three rounds at the same virtual time let a request, its answer and the reply to that get
      // through without the clock moving between them.
      for (int i = 0; i < 3; i++) {
        gw.step();
        netbios_service();
        client_poll();
      }
      virtual_ms += 50;
      seconds = uint16_t(virtual_ms / 1000);
      // The 16-bit counter wraps to 0 after 65535 seconds; the engine is then given 1, so it does
      // not see 0.
      if (seconds == 0) seconds = 1;
    }
    return pred();
  }
  bool connected() { return lan_lscb.connected != 0; }
};

TEST_F(NbClientTest, StartUpFindsNetBIOSAndAddsTheName) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    // In these cases the high byte tells the check that failed and the low byte what it found:
    // 0x121 and 0x221 are a busy probe and a busy adapter status, 0x306 is six free NCBs, 0x400 is
    // no free session.
    int result;
  };
  NETBIOS_ADAPTER normal = netbios_adapter();
  const Case cases[] = {
      {"no interrupt 5Ch", [] { dos_set_vector(0x5C, DOSVECTOR{}); }, 97},
      {"probe answered 0x03 is accepted", [] {}, 0},
      {"probe answered 0x00 is accepted", [] { netbios_probe_answer(NB_RC_OK); }, 0},
      {"probe answered busy five times", [] { netbios_probe_answer(NB_RC_BUSY); }, 0x121},
      {"six free NCBs for 3 + 3 + 1", [&] {
         NETBIOS_ADAPTER a = normal;
         a.max_ncbs = 6;
         netbios_set_adapter(a);
       }, 0x306},
      {"no free session", [&] {
         NETBIOS_ADAPTER a = normal;
         a.max_sessions = 0;
         netbios_set_adapter(a);
       }, 0x400},
      {"adapter status busy through all five tries", [] { netbios_refuse_next(5, NB_RC_BUSY); }, 0x221},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case starts afresh, because earlier ones change the adapter or clear the vector. The
    // arrangement has to come after the install, which would otherwise put the vector back.
    netbios_reset();
    netbios_set_adapter(normal);
    netbios_install();
    k.arrange();
    LANCFG c = config();
    c.max_sends = c.max_receives = 3;
    EXPECT_EQ(start(c), k.result);
    if (k.result == 0) {
      // The 16-byte local name is ten fixed characters followed by the six bytes of the adapter's
      // unit id.
      EXPECT_EQ(memcmp(nb.local_name, "VERAZUVEVI", 10), 0);
      EXPECT_EQ(memcmp(nb.local_name + 10, normal.unit_id, 6), 0);
      EXPECT_EQ(name_added, 1);
    }
  }
}

TEST_F(NbClientTest, AddNameFailureIsTracedAndNoDeleteAtTheEnd) {
  // The name is another process's already.
  uint8_t name[16];
  memcpy(name, "VERAZUVEVI", 10);
  memcpy(name + 10, netbios_adapter().unit_id, 6);
  char hex[33];
  netbios_name_file(name, hex);
  // The parent process serves as the other owner: it is running and its id differs from this
  // one's.
  std::ofstream(dir + "/" + hex) << 0 << " " << getppid() << "\n";
  // A name that cannot be added does not stop the start; it leaves name_added at 0, and nb_stop
  // goes by that and leaves the other owner's file alone.
  EXPECT_EQ(start(config()), 0);
  EXPECT_TRUE(rec.traced("Addname error: 16"));
  EXPECT_EQ(name_added, 0);
  nb_stop();
  EXPECT_FALSE(rec.traced("del name rc"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/" + hex));
}

TEST_F(NbClientTest, GroupOptionAddsAGroupName) {
  group_name = 1;
  EXPECT_EQ(start(config()), 0);
  EXPECT_EQ(name_added, 1);
  bool group_file = false;
  for (auto& e : std::filesystem::directory_iterator(dir))
    group_file = group_file || e.path().filename().string().find(".g") != std::string::npos;
  EXPECT_TRUE(group_file);
  nb_stop();
  EXPECT_TRUE(rec.traced("del name rc = 0"));
}

TEST_F(NbClientTest, SubmitRetriesABusyInterfaceFiveTimes) {
  ASSERT_EQ(start(config()), 0);
  NCB* n = ncb_get();
  n->b[NB_COMMAND] = NB_HANGUP;
  // Five refusals use up all tries of one submit, so the code comes back to the caller. With four,
  // the last try gets through.
  netbios_refuse_next(5, NB_RC_TOO_MANY);
  EXPECT_EQ(netbios_submit(n), NB_RC_TOO_MANY);
  netbios_refuse_next(4, NB_RC_BUSY);
  n->b[NB_COMMAND] = NB_DELETE_NAME;
  memcpy(n->b + NB_NAME, nb.local_name, 16);
  EXPECT_EQ(netbios_submit(n), NB_RC_OK);  // the fifth try goes through
  ncb_free(n);
}

TEST_F(NbClientTest, PopDoneTakesCompletionsInIssueOrderOnly) {
  ASSERT_EQ(start(config()), 0);
  EXPECT_EQ(ncb_free_count(), NCB_POOL);
  NCB* q = nullptr;
  NCB* a = ncb_get();
  NCB* b = ncb_get();
  // The older request is still pending while the younger one is done. The queue gives nothing
  // until its head completes, then both in the order they were appended.
  a->b[NB_CMD_CPLT] = NB_RC_PENDING;
  b->b[NB_CMD_CPLT] = 0;
  ncbq_append(&q, a);
  ncbq_append(&q, b);
  EXPECT_EQ(ncbq_pop_done(&q), nullptr);
  a->b[NB_CMD_CPLT] = 0;
  EXPECT_EQ(ncbq_pop_done(&q), a);
  EXPECT_EQ(ncbq_pop_done(&q), b);
  EXPECT_EQ(ncbq_pop_done(&q), nullptr);
}

TEST_F(NbClientTest, ConnectsByNameLogsOnAndNumbersItsSends) {
  gw.listen_as(dir, "NBGW");
  ASSERT_EQ(start(config()), 0);
  ASSERT_TRUE(run_until([&] { return connected(); }, 20000));
  EXPECT_TRUE(rec.traced("stored gw name : NBGW"));
  EXPECT_EQ(std::string(lan.display_name), "OWNNAME ");  // a 16-byte acceptance names the gateway
  // The logon reply and the acknowledgement carry the words 0 and 1.
  ASSERT_GE(gw.messages.size(), 2u);
  EXPECT_EQ(gw.messages[0][0], GW_LOGON_REPLY);
  EXPECT_EQ(gw.messages[0].size(), size_t(LOGON_REPLY_LEN));
  EXPECT_EQ(gw.messages[0][1] | gw.messages[0][2] << 8, 0);
  EXPECT_EQ(gw.messages[1][0], GW_CONNECT2_ACK);
  EXPECT_EQ(gw.messages[1][1] | gw.messages[1][2] << 8, 1);
  // A refused SEND does not use a number; the next accepted one has 2.
  MU* mu = mu_get();
  mu->length = 0;
  mu->area[0] = GW_KEEP_ALIVE;
  netbios_refuse_next(5, NB_RC_BUSY);
  // After a refusal the MU still belongs to the caller, which is why the same one can be sent
  // again in the next line.
  EXPECT_EQ(client_make_xmt(&lan_lscb, mu, 1), NB_RC_BUSY);
  EXPECT_EQ(client_make_xmt(&lan_lscb, mu, 1), 0);
  ASSERT_TRUE(run_until([&] { return gw.messages.size() >= 3; }, 2000));
  EXPECT_EQ(gw.messages[2][1] | gw.messages[2][2] << 8, 2);
  // Gateway data reaches path control with the length the session delivered.
  gw.message(GW_DATA, {0x2C, 0, 2, 1, 0, 1, 0x6B, 0x80, 0x00, 0xA0});
  ASSERT_TRUE(run_until([&] { return !rec.pius.empty(); }, 2000));
  // The ten bytes of data given above; the type byte and the word in front of them are not
  // counted.
  EXPECT_EQ(rec.pius[0].size(), 10u);
  // A disconnect by the user: type 7, the gateway's 20, a clean end.
  request_terminate();
  // Both parts must stand in the same trace line, so an end with another code does not pass.
  auto clean_end = [&] {
    return std::any_of(rec.trace.begin(), rec.trace.end(), [](const std::string& t) {
      return t.find("client_nonfatal_error entry") != t.npos && t.find("err = 0") != t.npos;
    });
  };
  ASSERT_TRUE(run_until(clean_end, 5000));
  EXPECT_FALSE(connected());
  EXPECT_EQ(gw.messages.back()[0], GW_DISC_REQUEST);
}

TEST_F(NbClientTest, ShortAcceptanceKeepsTheNameShown) {
  gw.connect1_length = 12;
  gw.listen_as(dir, "NBGW");
  ASSERT_EQ(start(config()), 0);
  ASSERT_TRUE(run_until([&] { return connected(); }, 20000));
  EXPECT_EQ(std::string(lan.display_name), "NBGW    ");  // the configured name stays: no name in it
}

TEST_F(NbClientTest, EveryNameIsCalledInTurnThenTheRetryWait) {
  LANCFG c = config({"ONE", "TWO", "THREE"});
  // No gateway listens in this test, so each CALL fails. One round over the three names gives
  // three failures and then the wait; after the second round the client goes offline, which is why
  // ONE is counted twice.
  c.retry_limit = 2;
  ASSERT_EQ(start(c), 0);
  ASSERT_TRUE(run_until([&] { return lan.retry_waiting != 0; }, 20000));
  EXPECT_TRUE(rec.traced("stored gw name : ONE"));
  EXPECT_TRUE(rec.traced("stored gw name : TWO"));
  EXPECT_TRUE(rec.traced("stored gw name : THREE"));
  EXPECT_EQ(rec.count("bad call return code = 14"), 3);
  ASSERT_TRUE(run_until([&] { return lan.offline != 0; }, 30000));
  EXPECT_EQ(rec.count("stored gw name : ONE"), 2);
  EXPECT_EQ(std::string(lan.display_name), "OFFLINE ");
}

// A reset (index -1) followed by the step back of a completed logon or a refused user id leaves
// the index at -2: the next choice is the first name, never the entry before it.
TEST_F(NbClientTest, AnIndexSteppedBackBelowTheStartCallsTheFirstName) {
  ASSERT_EQ(start(config({"ONE", "TWO"})), 0);
  lan.gw_index = -2;
  lancli_no_connection(&lan_lscb);
  EXPECT_EQ(lan.gw_index, 0);
  EXPECT_EQ(std::string(lan.display_name, 8), "ONE     ");
}

TEST_F(NbClientTest, CallAnsweredAfterThreeSecondsConnectsOneUnansweredIsCancelled) {
  gw.listen_as(dir, "NBGW");
  gw.answer_at = virtual_ms + 3000;
  ASSERT_EQ(start(config()), 0);
  ASSERT_TRUE(run_until([&] { return connected(); }, 20000));
  nb_stop();

  rec = Recorder();
  // Ending the old gateway by hand closes its sockets and removes its name file, which a plain
  // assignment would not do. The new one must be built in the same place at once, since the
  // fixture destroys gw again at the end.
  gw.~Gateway();
  new (&gw) Gateway();
  gw.answer = false;
  gw.listen_as(dir, "NBGW");
  lan = LAN_STATE();
  lan.opt_show_errors = 1;
  ASSERT_EQ(start(config()), 0);
  uint64_t issued = 0;
  ASSERT_TRUE(run_until([&] {
    // The condition also notes the time at which the CALL's trace first shows, to measure the
    // timer from there.
    if (!issued && rec.traced("Call issued")) issued = virtual_ms;
    return rec.traced("call timer expired");
  }, 20000));
  // Cancelled in the ninth second of the call timer.
  EXPECT_GT(virtual_ms - issued, 8000u);
  EXPECT_LE(virtual_ms - issued, 10000u);
  ASSERT_TRUE(run_until([&] { return !rec.boxes.empty(); }, 2000));
  EXPECT_NE(rec.boxes[0].find("Gateway not found."), std::string::npos) << rec.boxes[0];
}

TEST_F(NbClientTest, ReceiveTimeOutWhileConnectedIsPostedAgain) {
  gw.listen_as(dir, "NBGW");
  ASSERT_EQ(start(config(), NBCFG{10, 2, 0}), 0);  // receives time out after a second
  ASSERT_TRUE(run_until([&] { return connected(); }, 20000));
  // The condition does not come true, so this simply lets three seconds pass, longer than the
  // receive time-out.
  run_until([] { return false; }, 3000);
  EXPECT_TRUE(connected());
  EXPECT_EQ(lan_lscb.receives_outstanding, 2);
}

TEST_F(NbClientTest, BusyInterfaceSuspendsSendingForTwoPasses) {
  gw.listen_as(dir, "NBGW");
  ASSERT_EQ(start(config()), 0);
  ASSERT_TRUE(run_until([&] { return connected(); }, 20000));
  size_t before = gw.messages.size();
  MU* mu = mu_get();
  mu->length = 10;
  memset(mu_piu(mu), 0, 10);
  lan_dlput(mu);
  netbios_refuse_next(5, NB_RC_BUSY);
  // Clearing the trace makes the counts below cover just the passes made by hand. The first meets
  // the refusals and puts the MU back, the second and third count the backoff down, and the fourth
  // sends.
  rec.trace.clear();
  client_poll();
  EXPECT_TRUE(rec.traced("entering backoff"));
  EXPECT_EQ(lan_lscb.outbound, mu);  // first in line again
  client_poll();
  client_poll();
  EXPECT_EQ(rec.count("backoff logic in affect - decrement and exit"), 2);
  EXPECT_EQ(rec.count("backoff reset to 0"), 1);
  client_poll();
  EXPECT_EQ(lan_lscb.outbound, nullptr);
  ASSERT_TRUE(run_until([&] { return gw.messages.size() > before; }, 2000));
  EXPECT_EQ(gw.messages.back()[0], GW_CLIENT_DATA);
}

TEST_F(NbClientTest, BusyLogonReplyIsSentAgainInTheNextPass) {
  gw.listen_as(dir, "NBGW");
  ASSERT_EQ(start(config()), 0);
  // The state is held as a pointer to the function that handles it, so it can be compared with the
  // function's name.
  ASSERT_TRUE(run_until([&] { return lan_lscb.state == lancli_rcv_conn_msg1; }, 20000));
  // The acceptance comes; its logon reply meets a busy interface and goes in a later pass.
  netbios_refuse_next(5, NB_RC_BUSY);
  ASSERT_TRUE(run_until([&] { return connected(); }, 5000));
  EXPECT_TRUE(rec.traced("lancli_rcv_conn_msg1, send failure, rc=21"));
  // The refused try put nothing on the session, so the gateway has seen a single logon reply.
  EXPECT_EQ(std::count_if(gw.messages.begin(), gw.messages.end(), [](const Bytes& m) { return m[0] == GW_LOGON_REPLY; }), 1);
  EXPECT_EQ(gw.messages[0][0], GW_LOGON_REPLY);
}

TEST_F(NbClientTest, RefusedReceiveGivesItsMUBack) {
  gw.listen_as(dir, "NBGW");
  ASSERT_EQ(start(config()), 0);
  ASSERT_TRUE(run_until([&] { return connected(); }, 20000));
  uint16_t free_mus = mu_pool.muqcnt;
  int free_ncbs = ncb_free_count();
  // One refusal is enough here, as this code is not retried the way a busy interface is.
  netbios_refuse_next(1, NB_RC_BAD_LSN);
  EXPECT_EQ(client_make_rcv(&lan_lscb), NB_RC_BAD_LSN);
  EXPECT_EQ(mu_pool.muqcnt, free_mus);
  EXPECT_EQ(ncb_free_count(), free_ncbs);
}

TEST_F(NbClientTest, CloseWhileACallIsPendingWaitsAHundredPollsThenKeepsItsBlock) {
  gw.answer = false;
  gw.listen_as(dir, "NBGW");
  ASSERT_EQ(start(config()), 0);
  ASSERT_TRUE(run_until([&] { return lan_lscb.state == lancli_call_wait; }, 5000));
  int polls = 0;
  // The host callbacks are plain function pointers and their lambdas can capture nothing, so the
  // poll count is reached through a static pointer.
  static int* counter;
  counter = &polls;
  static const NB_HOST host = {[] {
                                 ++*counter;
                                 EXPECT_EQ(nb_shutdown_pending(), 2);  // timer 2 does nothing meanwhile
                                 return 0;
                               },
                               nullptr};
  nb_host = &host;
  int free_before = ncb_free_count();
  client_closeconn(&lan_lscb, 0);
  EXPECT_EQ(polls, 100);
  EXPECT_TRUE(rec.traced("waiting for call to complete"));
  EXPECT_TRUE(rec.traced("call completion ncb:"));
  // While the close waits the value is 2; with the wait given up and the CALL still out it is 1,
  // and it falls to 0 once the block is back.
  EXPECT_EQ(nb_shutdown_pending(), 1);
  EXPECT_EQ(ncb_free_count(), free_before);  // the CALL's block stays NetBIOS's
  // Answered later: its session is hung up and the block comes back.
  gw.answer = true;
  ASSERT_TRUE(run_until([&] { return gw.accepted; }, 2000));
  // The hang-up and the return of the block need further passes; the limit of 20 keeps a failure
  // from looping for ever.
  for (int i = 0; i < 20 && nb_shutdown_pending(); i++) {
    netbios_service();
    client_poll();
  }
  EXPECT_EQ(nb_shutdown_pending(), 0);
  EXPECT_EQ(ncb_free_count(), free_before + 1);
}

TEST_F(NbClientTest, TheEngineEndCancelsACallItGaveUpOn) {
  gw.answer = false;
  gw.listen_as(dir, "NBGW");
  ASSERT_EQ(start(config()), 0);
  ASSERT_TRUE(run_until([&] { return lan_lscb.state == lancli_call_wait; }, 5000));
  int free_before = ncb_free_count();
  nb_stop();
  EXPECT_TRUE(rec.traced("call completion ncb:"));
  EXPECT_EQ(nb_shutdown_pending(), 0);
  // Unlike a close of the connection alone, the engine's end has the block back at once, with no
  // later answer needed.
  EXPECT_EQ(ncb_free_count(), free_before + 1);
  EXPECT_EQ(netbios_outstanding(), 0);
  EXPECT_EQ(netbios_resolve(ncb_far(ncb_pool), 1), nullptr);  // NetBIOS sees nothing of the engine now
}

TEST_F(NbClientTest, WindowLimitsKeepAtLeastOneRequestEach) {
  LANCFG c = config();
  c.max_sends = 0;
  c.max_receives = 9;
  ASSERT_EQ(start(c), 0);
  // Values out of range are brought to the nearest limit: 0 sends becomes 1 and 9 receives becomes
  // 5.
  EXPECT_EQ(lan_lscb.cfg.max_sends, 1);
  EXPECT_EQ(lan_lscb.cfg.max_receives, 5);
}

TEST_F(NbClientTest, CallCompletedWithoutASessionIsACleanEnd) {
  gw.answer = false;
  gw.listen_as(dir, "NBGW");
  ASSERT_EQ(start(config()), 0);
  ASSERT_TRUE(run_until([&] { return lan_lscb.state == lancli_call_wait; }, 5000));
  // NetBIOS lets go of the CALL (cancelled), then it reads as done with 0 and no session.
  NCB* call = nb.pending_call;
  ASSERT_NE(call, nullptr);
  // The cancel comes first so that NetBIOS no longer holds the block when the test writes its own
  // result into it.
  client_cancel(&lan_lscb, call);
  call->b[NB_RETCODE] = call->b[NB_CMD_CPLT] = 0;
  call->b[NB_LSN] = 0;
  client_poll();
  EXPECT_FALSE(connected());
  EXPECT_TRUE(std::any_of(rec.trace.begin(), rec.trace.end(), [](const std::string& t) {
    return t.find("client_nonfatal_error entry") != t.npos && t.find("err = 0") != t.npos;
  }));
  EXPECT_EQ(lan_lscb.state, lancli_no_connection);
  EXPECT_TRUE(rec.boxes.empty());
}

}  // namespace
}  // namespace nbgate
