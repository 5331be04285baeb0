// DNGATE on the desktop against the simulated DEC SNA gateway (sim/dngw, its own process): a
// session the hub opens gets a DECnet link of its own, is bound by the host, shows the host's
// screen through the hub, and its Enter reaches the host as a Read Modified; refusals,
// passwords, hot backup and the connection keys.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "dnetdll/dnetdll.h"
#include "engine/dngate/dngate.h"
#include "engine/frame/tests/frame_fixture.h"
#include "engine/frame/tests/printer_ready_check.h"
#include "engine/sna/sna.h"
#include "engine/term3270/term3270.h"
#include "shub/shub.h"

extern char** environ;

using namespace dngate;

namespace {

// The simulated gateway as a separate program; it ends when its standard input closes.
struct Gateway {
  pid_t pid = -1;
  int to_sim = -1;
  std::string log;
  bool start(const std::string& dir, const std::string& node, std::vector<std::string> args) {
    log = dir + "/dngw-" + node + ".log";
    std::remove(log.c_str());
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string path = std::string(ZUR_BINARY_DIR) + "/sim/dngw/dngw";
    std::vector<std::string> all = {path, "--node", node, "--dir", dir, "--log", log};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    if (rc != 0) return false;
    to_sim = in[1];
    FILE* f = fdopen(out[0], "r");
    unsigned port = 0;
    bool ok = f && fscanf(f, "ready %u", &port) == 1;
    if (f) fclose(f);
    return ok && port;
  }
  std::string text() const {
    std::ifstream f(log);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool saw(const std::string& line) const { return text().find(line) != std::string::npos; }
  int count(const std::string& line) const {
    std::string t = text();
    int n = 0;
    for (size_t at = t.find(line); at != std::string::npos; at = t.find(line, at + 1)) n++;
    return n;
  }
  ~Gateway() {
    if (to_sim >= 0) close(to_sim);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

struct Entry {
  char letter;
  const char* gateway;
  const char* pu = "PU01";
  const char* lu_address = "002";
  uint8_t connect = 1;
  uint8_t security = 0;
  const char* lu_name = "";
  uint8_t lu_name_in_use = 0;
};

Record decgw(std::vector<Entry> entries, const char* options = "") {
  Record r{CFGREC_DECGW, std::vector<uint8_t>(DECGW_SIZE)};
  std::memcpy(&r.data[DG_OPTIONS], options, std::strlen(options));
  for (size_t k = 0; k < entries.size(); k++) {
    const Entry& e = entries[k];
    uint8_t* p = &r.data[DG_ENTRIES + k * DG_ENTRY_SIZE];
    p[DGE_LETTER] = uint8_t(e.letter);
    std::memcpy(p + DGE_GATEWAY, e.gateway, std::strlen(e.gateway));
    std::memcpy(p + DGE_ACCESS, "TSOACC", 6);
    std::memcpy(p + DGE_PU, e.pu, std::strlen(e.pu));
    std::memcpy(p + DGE_LU_ADDRESS, e.lu_address, std::strlen(e.lu_address));
    std::memcpy(p + DGE_LU_NAME, e.lu_name, std::strlen(e.lu_name));
    p[DGE_LU_IN_USE] = e.lu_name_in_use;
    p[DGE_SECURITY] = e.security;
    p[DGE_CONNECT] = e.connect;
    std::memcpy(p + DGE_DEST_UNIT, "TSO", 3);
    std::memcpy(p + DGE_LOGON_MODE, "D4C32782", 8);
    std::memcpy(p + DGE_USER_DATA, "LOGON", 5);
  }
  return r;
}

SHUBRESULT* request(SHUBREQ* req, WORD code, WORD a1 = 0, WORD a2 = 0, WORD a3 = 0) {
  req->code = code;
  req->arg1 = a1;
  req->arg2 = a2;
  req->arg3 = a3;
  return CIREQUEST(req);
}

class DngateTest : public FrameTest {
 protected:
  std::string net;
  HINSTANCE engine = 0;
  void SetUp() override {
    FrameTest::SetUp();
    shub_reset();
    net = dir + "/net";
    std::filesystem::remove_all(net);
    std::filesystem::create_directories(net);
    setenv("DNETDLL_DIR", net.c_str(), 1);
    dnet_set_local_node(1 * 1024 + 1);
    dnet_define_node("GW1", 1 * 1024 + 5);
    dnet_define_node("GW2", 1 * 1024 + 6);
    std::remove((dir + "/deccfg.ini").c_str());
    configure({{'A', "GW1"}});
  }
  void TearDown() override {
    if (engine && desktop_task_exit_code(engine) == -1 && engine_hwnd) {
      PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
      desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 10000);
    }
    desktop_close();
    shub_reset();
    FrameTest::TearDown();
  }
  void configure(std::vector<Entry> entries, const char* options = "") {
    std::vector<Record> records = {decgw(entries, options), global_record(0)};
    for (const Entry& e : entries) {
      Record s = session(e.letter, 0, 2, "DECSNAGW");
      s.data[SESS_MODEL] = 2;
      records.push_back(s);
    }
    write_store(records);
  }
  void start_engine(const std::string& options = "") {
    engine = (HINSTANCE)WinExec(("DNGATE -td " + options).c_str(), SW_SHOWMINNOACTIVE);
    ASSERT_GE(engine, 32);
    desktop_run();
    ASSERT_TRUE(engine_hwnd) << "the engine is up";
  }
  SHUBREQ* open(char letter) {
    static WORD client = 0;
    client = CIREGISTER("tester")->q.id;
    SHUBRESULT* o = CIOPENSESSION(client, (WORD)letter, 0, 0);
    EXPECT_EQ(o->rc, SHUB_RC_OK);
    return o->p.req;
  }
  bool screen_shows(SHUBREQ* a, const std::string& text, int at = 1) {
    std::vector<uint8_t> want;
    xlt_tables_init();
    for (char c : text) want.push_back(xlt_ascii_to_bc[(uint8_t)c]);
    SHUBRESULT* r = request(a, SHUBRQ_PSREADBEGIN, 0, 0, 25);
    bool seen = r->rc == SHUB_RC_OK && r->p.cells && std::memcmp(r->p.cells + at, want.data(), want.size()) == 0;
    if (r->rc == SHUB_RC_OK) request(a, SHUBRQ_PSREADEND);
    return seen;
  }
  // The connection field of the status line (column 60, ten characters).
  std::string connection_field(SHUBREQ* a) {
    SHUBRESULT* r = request(a, SHUBRQ_PSREADBEGIN, 0, 0, 25);
    std::string text;
    if (r->rc == SHUB_RC_OK && r->status_text)
      for (int k = 60; k < 70; k++) text += char(xlt_bc_to_ascii[r->status_text[k]]);
    if (r->rc == SHUB_RC_OK) request(a, SHUBRQ_PSREADEND);
    return text;
  }
  bool wait_for(const Gateway& g, const std::string& line, DWORD ms = 20000) {
    return desktop_run_until([&] { return g.saw(line); }, ms);
  }
  // Once the engine has ended the desktop has nothing left to run: what the gateway still has
  // to log after the last link closed is waited for in real time, bounded.
  bool logged_after_exit(const Gateway& g, const std::string& line) {
    for (int i = 0; i < 500 && !g.saw(line); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g.saw(line);
  }
  std::string boxes() {
    std::string all;
    for (const std::string& t : box_texts()) all += t + "\n";
    return all;
  }
};

TEST_F(DngateTest, OpenConnectsBindsShowsTheScreenAndEnterReachesTheHost) {
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--expect", "JOE"}));
  start_engine();
  EXPECT_EQ(LSCB_OFFLINE, lscb_table[0].state) << "nothing connects before the hub opens the session";
  SHUBREQ* a = open('A');
  request(a, SHUBRQ_CONNECT);
  ASSERT_TRUE(desktop_run_until([&] { return screen_shows(a, "DNGW LOGON"); }, 20000)) << gw.text() << boxes();
  // The write is one RU of three PIUs: every character after the first 256 bytes is in place.
  std::string long_text;
  for (int k = 0; k < 600; k++) long_text += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[k % 36];
  EXPECT_TRUE(screen_shows(a, long_text, 240)) << "the screen's rows 4 to 10";
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[0].state);
  EXPECT_EQ(2, lu_byte[0]);
  EXPECT_EQ(2, lu_address_table[0]);
  EXPECT_EQ("         2", connection_field(a)) << "the LU address in hexadecimal";
  ASSERT_TRUE(frame_transport && frame_transport->about_session_line);
  char line[64] = {};
  frame_transport->about_session_line(0, 0, line, sizeof line);
  EXPECT_STREQ("A CRT 2 #2 A     GW1      TSO", line);
  frame_transport->about_session_line(0, 1, line, sizeof line);
  EXPECT_STREQ("A CRT 2 #2 A           TSOACC", line) << "Shift shows the access name";
  std::string log = gw.text();
  EXPECT_NE(log.find("CONNECT type 12 flags 9 dmod PU01.002 dunit TSO access TSOACC mode D4C32782 password none"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("BIND ACCEPT"), std::string::npos) << log;
  EXPECT_NE(log.find("+RSP A0"), std::string::npos) << "SDT answered\n" << log;
  for (WORD key : {WORD('J'), WORD('O'), WORD('E'), WORD(0x800A)}) {
    EXPECT_EQ(request(a, SHUBRQ_SENDKEY, key)->rc, SHUB_RC_OK);
    desktop_run();
  }
  ASSERT_TRUE(wait_for(gw, "ENTER aid 7D")) << gw.text();
  EXPECT_TRUE(gw.saw("matched")) << gw.text();
  EXPECT_TRUE(desktop_run_until([&] { return screen_shows(a, "READY"); }, 20000)) << gw.text();
  SHUBRESULT* info = request(a, SHUBRQ_SESSIONINFO);
  ASSERT_EQ(info->rc, SHUB_RC_OK);
  const BYTE* area = (const BYTE*)info->p.buffer;
  ASSERT_TRUE(area);
  EXPECT_EQ(2, area[DIINFO_LUADDR]);
  EXPECT_STREQ("GW1    :TSO      :TSOACC          ", (const char*)area + DIINFO_GATEWAY);
  EXPECT_EQ('A', area[DIINFO_EMPTY1]);
  EXPECT_STREQ("DECnet", (const char*)area + DIINFO_TRANSPORT);
  EXPECT_TRUE(box_texts().empty()) << boxes();
  // The close of the last logical terminal ends the link.
  CICLOSESESSION(a);
  EXPECT_TRUE(wait_for(gw, "ABORT reason 100 from the client")) << gw.text();
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE; }, 5000));
  EXPECT_EQ(0, lu_byte[0]);
  if (desktop_task_exit_code(engine) == -1) {
    EXPECT_EQ(0, lu_address_table[0]) << "no PIU reaches the session";
  }
}

TEST_F(DngateTest, EachSessionHasALinkOfItsOwn) {
  configure({{'A', "GW1"}, {'B', "GW1", "PU01", "003"}});
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {}));
  start_engine();
  open('A');
  open('B');
  ASSERT_TRUE(desktop_run_until([&] {
    return lscb_table[0].state == LSCB_CONNECTED && lscb_table[1].state == LSCB_CONNECTED && gw.count("+RSP A0") == 2;
  }, 20000)) << gw.text() << boxes();
  EXPECT_TRUE(gw.saw("link 1: open")) << gw.text();
  EXPECT_TRUE(gw.saw("link 2: open")) << gw.text();
  EXPECT_TRUE(gw.saw("dmod PU01.003")) << gw.text();
  EXPECT_EQ(2, lu_byte[0]);
  EXPECT_EQ(3, lu_byte[1]);
  // ONLINE TOGGLE acts on its own session only, and connects it anew when pressed again.
  desktop_run_on(engine_hwnd, [] { frame_hooks.process_key(0x8255, dev_table[0], dev_table[0]->luib, 0); });
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE; }, 5000));
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[1].state);
  desktop_run_on(engine_hwnd, [] { frame_hooks.process_key(0x8255, dev_table[0], dev_table[0]->luib, 0); });
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_CONNECTED; }, 20000)) << gw.text();
  EXPECT_TRUE(gw.saw("link 3: open")) << gw.text();
  // The reconnect key closes a connected session and connects it again.
  desktop_run_on(engine_hwnd, [] { frame_hooks.process_key(0x8236, dev_table[1], dev_table[1]->luib, 0); });
  EXPECT_TRUE(wait_for(gw, "link 4: open")) << gw.text();
  EXPECT_TRUE(wait_for(gw, "link 2: ABORT reason 100 from the client")) << gw.text();
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[1].state == LSCB_CONNECTED && gw.count("+RSP A0") == 4; },
                                20000))
      << gw.text();
  EXPECT_EQ(0, lscb_table[1].reconnect_wanted);
}

// A second logical terminal (a transfer, a host file list) opening a connected session uses
// its link as it is; one opening it while the link closes has it connected again.
TEST_F(DngateTest, AnotherOpenKeepsTheConnectedLink) {
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {}));
  start_engine();
  SHUBREQ* a = open('A');
  ASSERT_TRUE(desktop_run_until([&] { return screen_shows(a, "DNGW LOGON"); }, 20000)) << gw.text() << boxes();
  SHUBREQ* second = open('A');
  desktop_run_until([&] { return gw.count("sent BIND") > 1; }, 2000);
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[0].state);
  EXPECT_EQ(1, gw.count("sent BIND")) << gw.text();
  EXPECT_FALSE(gw.saw("link 2: open")) << gw.text();
  EXPECT_TRUE(screen_shows(second, "DNGW LOGON")) << "both see the session's screen";
  CICLOSESESSION(second);
  desktop_run();
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[0].state) << "the first open still holds it";

  // An open that comes while the link closes (a disconnect the next pass carries out)
  // connects again once the close is over.
  static int state_at_open;
  state_at_open = -1;
  desktop_run_on(engine_hwnd, [] {
    client_disconnect(dev_table[0]->luib);
    state_at_open = lscb_table[0].state;
    frame_transport->session_opened(0);
  });
  ASSERT_TRUE(desktop_run_until([] { return state_at_open >= 0; }, 5000));
  EXPECT_EQ(LSCB_DISCONNECTING, state_at_open);
  EXPECT_TRUE(wait_for(gw, "link 1: ABORT reason 100 from the client")) << gw.text();
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_CONNECTED && gw.count("+RSP A0") == 2; },
                                20000))
      << gw.text();
  EXPECT_TRUE(gw.saw("link 2: open")) << gw.text();
  EXPECT_EQ(0, lscb_table[0].reconnect_wanted);
}

TEST_F(DngateTest, HubResetClosesAndConnectsAgain) {
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {}));
  start_engine();
  SHUBREQ* a = open('A');
  ASSERT_TRUE(desktop_run_until([&] { return gw.saw("+RSP A0"); }, 20000)) << gw.text();
  EXPECT_EQ(request(a, SHUBRQ_RESET)->rc, SHUB_RC_OK);
  ASSERT_TRUE(wait_for(gw, "link 2: CONNECT")) << gw.text();
  EXPECT_TRUE(wait_for(gw, "link 1: ABORT reason 100 from the client")) << gw.text();
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_CONNECTED; }, 20000));
}

// A refusal by the gateway comes back as its condition value and shows its message; Retry
// (the box's default answer here) connects again, Cancel leaves the session offline.
TEST_F(DngateTest, RefusalShowsItsMessage) {
  const struct {
    const char* reason;
    const char* message;
    bool retry_offered;
  } cases[] = {
      {"111", "!LU is in use for session A", true},
      {"103", "Gateway lacks resources to support connection; sess A", false},
      {"137", "!Gateway is not available; session A", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Gateway gw;
    ASSERT_TRUE(gw.start(net, "1.5", {"--refuse", c.reason}));
    desktop_boxes_clear();
    desktop_script_clear();
    desktop_script_box("*", IDCANCEL);
    start_engine();
    open('A');
    std::string shown = c.message[0] == '!' ? std::string(" ") + (c.message + 1) + "  To go OFFLINE, Select Cancel."
                                            : c.message;
    ASSERT_TRUE(desktop_run_until([&] { return box_shown(shown); }, 20000)) << boxes() << gw.text();
    EXPECT_EQ(c.retry_offered, (desktop_boxes().back().flags & MB_RETRYCANCEL) == MB_RETRYCANCEL);
    EXPECT_EQ("YKD Digital Client Status", desktop_boxes().back().caption);
    EXPECT_TRUE(desktop_boxes().back().flags & MB_SYSTEMMODAL);
    EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE; }, 5000));
    EXPECT_EQ(1, gw.count("CONNECT type")) << "no second attempt after Cancel\n" << gw.text();
    PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 10000));
  }
}

TEST_F(DngateTest, RetryAfterARefusalConnects) {
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--refuse", "111", "--refuse-first", "1"}));
  desktop_script_box("*LU is in use*", IDRETRY);
  start_engine();
  open('A');
  ASSERT_TRUE(desktop_run_until([&] { return gw.saw("+RSP A0"); }, 20000)) << gw.text() << boxes();
  EXPECT_EQ(2, gw.count("CONNECT type"));
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[0].state);
}

// A link the gateway ends without answering the connect, and an abort in mid-session.
TEST_F(DngateTest, LostLinksAreReported) {
  {
    Gateway gw;
    ASSERT_TRUE(gw.start(net, "1.5", {"--drop"}));
    desktop_script_box("*", IDCANCEL);
    start_engine();
    open('A');
    ASSERT_TRUE(desktop_run_until([&] { return !desktop_boxes().empty(); }, 20000)) << gw.text();
    EXPECT_NE(desktop_boxes().front().text.find("DECnet connection to gateway unexpectedly terminated; sess A"),
              std::string::npos)
        << boxes();
    EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE; }, 5000));
    PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 10000));
  }
  desktop_boxes_clear();
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--abort-after-enter", "119"}));
  start_engine();
  SHUBREQ* a = open('A');
  ASSERT_TRUE(desktop_run_until([&] { return gw.saw("+RSP A0"); }, 20000)) << gw.text();
  request(a, SHUBRQ_SENDKEY, 0x800A);
  ASSERT_TRUE(desktop_run_until([&] { return box_shown(" Session A terminated by gateway  To go OFFLINE, Select Cancel."); },
                                20000))
      << boxes() << gw.text();
  EXPECT_TRUE(box_shown("Sense code=0x8570003 dca0")) << boxes();
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE; }, 5000));
}

// A gateway that stops answering while its link stays open: the link's own timers find it
// (ten quiet seconds, then ten waiting for the answer to the link's probe), the session is told
// and goes OFFLINE, and ONLINE TOGGLE connects it again once the gateway answers.
TEST_F(DngateTest, AGatewayThatStopsAnsweringIsNoticedByTheLinkTimers) {
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {}));
  start_engine();
  SHUBREQ* a = open('A');
  ASSERT_TRUE(desktop_run_until([&] { return gw.saw("+RSP A0"); }, 20000)) << gw.text();
  ASSERT_EQ(lscb_table[0].state, LSCB_CONNECTED);
  desktop_script_box("*", IDOK);
  kill(gw.pid, SIGSTOP);
  DWORD stopped_at = desktop_now_ms();
  bool noticed = desktop_run_until([] { return lscb_table[0].state != LSCB_CONNECTED; }, 60000);
  DWORD after = desktop_now_ms() - stopped_at;
  kill(gw.pid, SIGCONT);
  ASSERT_TRUE(noticed) << boxes();
  EXPECT_LE(after, DWORD(20000 + 1500));
  EXPECT_TRUE(box_shown("DECnet connection to gateway unexpectedly terminated; sess A")) << boxes();
  ASSERT_TRUE(desktop_run_until([] { return lscb_table[0].state == LSCB_OFFLINE; }, 10000));
  request(a, SHUBRQ_SENDKEY, 0x8255);
  EXPECT_TRUE(desktop_run_until([&] { return gw.count("BIND ACCEPT") == 2 && lscb_table[0].state == LSCB_CONNECTED; },
                                20000))
      << gw.text() << boxes();
}

// A gateway killed and started again: the lost link is reported and leaves the session
// OFFLINE; ONLINE TOGGLE, and the reconnect key, connect it to the new gateway.
TEST_F(DngateTest, AKilledGatewayIsConnectedAgainByTheConnectionKeys) {
  desktop_script_box("*", IDOK);
  SHUBREQ* a = nullptr;
  {
    Gateway gw;
    ASSERT_TRUE(gw.start(net, "1.5", {}));
    start_engine();
    a = open('A');
    ASSERT_TRUE(desktop_run_until([&] { return gw.saw("+RSP A0"); }, 20000)) << gw.text();
    kill(gw.pid, SIGKILL);
  }
  ASSERT_TRUE(desktop_run_until([] { return lscb_table[0].state == LSCB_OFFLINE; }, 30000)) << boxes();
  EXPECT_TRUE(box_shown("DECnet connection to gateway unexpectedly terminated; sess A")) << boxes();
  for (WORD key : {WORD(0x8255), WORD(0x8236)}) {
    SCOPED_TRACE(key);
    Gateway gw;
    ASSERT_TRUE(gw.start(net, "1.5", {}));
    request(a, SHUBRQ_SENDKEY, key);
    EXPECT_TRUE(desktop_run_until([&] { return gw.saw("+RSP A0") && lscb_table[0].state == LSCB_CONNECTED; }, 20000))
        << gw.text() << boxes();
    kill(gw.pid, SIGKILL);
    ASSERT_TRUE(desktop_run_until([] { return lscb_table[0].state == LSCB_OFFLINE; }, 30000)) << boxes();
  }
}

TEST_F(DngateTest, PasswordIsAskedAndSent) {
  configure({{'A', "GW1", "PU01", "002", 1, 1}});
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--password", "SECRET"}));
  start_engine();
  open('A');
  HWND dialog = 0;
  ASSERT_TRUE(desktop_run_until([&] { return (dialog = desktop_top_dialog()) != 0; }, 5000));
  char caption[40] = {};
  GetWindowText(dialog, caption, sizeof caption);
  EXPECT_STREQ("DEC SNA Gateway Password", caption);
  char attempt[64] = {};
  GetWindowText(GetDlgItem(dialog, 201), attempt, sizeof attempt);
  EXPECT_STREQ("Attempting connection with: GW1", attempt);
  desktop_set_text(GetDlgItem(dialog, 203), "SECRETXYZ");  // the edit takes eight characters
  desktop_run();
  char typed[16] = {};
  GetWindowText(GetDlgItem(dialog, 203), typed, sizeof typed);
  EXPECT_STREQ("SECRETXY", typed);
  desktop_set_text(GetDlgItem(dialog, 203), "SECRET");
  desktop_click(GetDlgItem(dialog, IDOK));
  ASSERT_TRUE(desktop_run_until([&] { return gw.saw("+RSP A0"); }, 20000)) << gw.text() << boxes();
  EXPECT_TRUE(gw.saw("password right")) << gw.text();
  std::ifstream trace(dir + "/zurtrace.001");
  std::stringstream t;
  t << trace.rdbuf();
  EXPECT_EQ(std::string::npos, t.str().find("SECRET")) << "the password is never traced";
}

TEST_F(DngateTest, CancelledPasswordLeavesTheSessionOffline) {
  configure({{'A', "GW1", "PU01", "002", 1, 1}});
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {}));
  start_engine();
  open('A');
  HWND dialog = 0;
  ASSERT_TRUE(desktop_run_until([&] { return (dialog = desktop_top_dialog()) != 0; }, 5000));
  desktop_click(GetDlgItem(dialog, IDCANCEL));
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE; }, 5000));
  EXPECT_TRUE(box_shown("Password canceled, Press ONLINE TOGGLE to try again.")) << boxes();
  EXPECT_FALSE(gw.saw("link 1")) << "no link was made";
}

// Three refused passwords on one gateway without -hb: the last Access Denied box is only
// informational, and no further attempt follows.
TEST_F(DngateTest, ThreeRefusedPasswordsEndTheAttempts) {
  configure({{'A', "GW1", "PU01", "002", 1, 1}});
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--password", "SECRET"}));
  desktop_script_box("*Access Denied*", IDRETRY);
  start_engine();
  open('A');
  for (int attempt = 1; attempt <= 3; attempt++) {
    SCOPED_TRACE(attempt);
    HWND dialog = 0;
    ASSERT_TRUE(desktop_run_until([&] { return (dialog = desktop_top_dialog()) != 0; }, 10000)) << gw.text();
    desktop_set_text(GetDlgItem(dialog, 203), "WRONG");
    desktop_click(GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(desktop_run_until([&] { return gw.count("password wrong") == attempt; }, 20000)) << gw.text();
  }
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE; }, 20000)) << boxes();
  ASSERT_FALSE(desktop_boxes().empty());
  EXPECT_EQ(" Access Denied; session A", desktop_boxes().back().text);
  EXPECT_EQ(UINT(MB_OK), desktop_boxes().back().flags & 0x0F);
  desktop_run_until([] { return false; }, 500);
  EXPECT_EQ(3, gw.count("CONNECT type"));
}

// With -hb an error moves the session to its next deccfg.ini gateway.
TEST_F(DngateTest, HotBackupSwitchesToTheNextGateway) {
  std::ofstream(dir + "/deccfg.ini") << "[sess1-hot1]\ngw_name=GW1\naccess_name=TSOACC\nlu_name=PU01.002\n"
                                        "gw_security=n\n[sess1-hot2]\ngw_name=GW2\naccess_name=BACKUP\n"
                                        "lu_name=PU02.LU0123456\ngw_security=n\n";
  Gateway gw1, gw2;
  ASSERT_TRUE(gw1.start(net, "1.5", {"--refuse", "137"}));
  ASSERT_TRUE(gw2.start(net, "1.6", {}));
  desktop_script_box("*", IDRETRY);
  start_engine("-hb");
  open('A');
  ASSERT_TRUE(desktop_run_until([&] { return gw2.saw("+RSP A0"); }, 20000)) << gw1.text() << gw2.text() << boxes();
  EXPECT_TRUE(gw1.saw("CONNECT")) << gw1.text();
  EXPECT_TRUE(gw2.saw("dmod PU02.LU0 dunit TSO access BACKUP")) << "the lu_name is cut to 8\n" << gw2.text();
  EXPECT_EQ(1, decsess[0].backup_index);
}

// Hot backup after a gateway is killed: the lost link leaves the session OFFLINE, and ONLINE
// TOGGLE connects it to the next section's gateway, which is up.
TEST_F(DngateTest, HotBackupTakesTheNextGatewayAfterOneIsKilled) {
  std::ofstream(dir + "/deccfg.ini") << "[sess1-hot1]\ngw_name=GW1\naccess_name=TSOACC\nlu_name=PU01.002\n"
                                        "gw_security=n\n[sess1-hot2]\ngw_name=GW2\naccess_name=BACKUP\n"
                                        "lu_name=PU02.002\ngw_security=n\n";
  desktop_script_box("*", IDOK);
  Gateway gw2;
  ASSERT_TRUE(gw2.start(net, "1.6", {}));
  SHUBREQ* a = nullptr;
  {
    Gateway gw1;
    ASSERT_TRUE(gw1.start(net, "1.5", {}));
    start_engine("-hb");
    a = open('A');
    ASSERT_TRUE(desktop_run_until([&] { return gw1.saw("+RSP A0"); }, 20000)) << gw1.text() << boxes();
    kill(gw1.pid, SIGKILL);
  }
  ASSERT_TRUE(desktop_run_until([] { return lscb_table[0].state == LSCB_OFFLINE; }, 30000)) << boxes();
  request(a, SHUBRQ_SENDKEY, 0x8255);
  EXPECT_TRUE(desktop_run_until([&] { return gw2.saw("+RSP A0") && lscb_table[0].state == LSCB_CONNECTED; }, 20000))
      << gw2.text() << boxes();
  EXPECT_EQ(1, decsess[0].backup_index);
}

// Without any deccfg.ini section the first switch saves the configured gateway as section 1 and
// retries it, with PU name "." LU address as the destination module.
TEST_F(DngateTest, HotBackupWithoutSectionsRetriesTheConfiguredGateway) {
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--refuse", "137", "--refuse-first", "1"}));
  desktop_script_box("*", IDRETRY);
  start_engine("-hb");
  open('A');
  ASSERT_TRUE(desktop_run_until([&] { return gw.saw("+RSP A0"); }, 20000)) << gw.text() << boxes();
  EXPECT_EQ(2, gw.count("dmod PU01.002")) << gw.text();
  char value[16] = {};
  GetPrivateProfileString("sess1-hot1", "gw_name", "", value, sizeof value, "deccfg.ini");
  EXPECT_STREQ("GW1", value);
  GetPrivateProfileString("sess1-hot1", "lu_name", "", value, sizeof value, "deccfg.ini");
  EXPECT_STREQ("PU01.002", value);
}

// A LISTEN-mode session tells the host it is not available, waits for any response (a request
// in its place is dropped), then says it is available; the host then binds it.
TEST_F(DngateTest, ListenModeExchangesNotifies) {
  configure({{'A', "GW1", "PU01", "002", 0}});
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--notify-request"}));
  start_engine();
  SHUBREQ* a = open('A');
  request(a, SHUBRQ_CONNECT);
  ASSERT_TRUE(desktop_run_until([&] { return screen_shows(a, "DNGW LOGON"); }, 20000)) << gw.text() << boxes();
  std::string log = gw.text();
  EXPECT_NE(log.find("flags 5 dmod PU01.002 dunit  access TSOACC mode  "), std::string::npos) << log;
  size_t not_available = log.find("NOTIFY not available"), available = log.find("NOTIFY available");
  ASSERT_NE(not_available, std::string::npos) << log;
  ASSERT_NE(available, std::string::npos) << log;
  EXPECT_LT(not_available, available);
  SHUBRESULT* info = request(a, SHUBRQ_SESSIONINFO);
  EXPECT_EQ('P', ((const BYTE*)info->p.buffer)[DIINFO_EMPTY1]);
}

// An UNBIND of type 1 ends a CONNECT-mode session once its UNBIND OK has gone; one of type 2
// (orderly, a new BIND follows) leaves the connection standing.
TEST_F(DngateTest, UnbindEndsAConnectSessionUnlessItIsOfType2) {
  for (const char* type : {"1", "2"}) {
    SCOPED_TRACE(type);
    Gateway gw;
    ASSERT_TRUE(gw.start(net, "1.5", {"--unbind-after-enter", type}));
    start_engine();
    SHUBREQ* a = open('A');
    ASSERT_TRUE(desktop_run_until([&] { return gw.saw("+RSP A0"); }, 20000)) << gw.text();
    request(a, SHUBRQ_SENDKEY, 0x800A);
    ASSERT_TRUE(wait_for(gw, "UNBIND OK")) << gw.text();
    if (type[0] == '1') {
      EXPECT_TRUE(wait_for(gw, "ABORT reason 100 from the client")) << gw.text();
      EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE; }, 5000));
      EXPECT_EQ(1, gw.count("CONNECT type")) << "no reconnect";
    } else {
      desktop_run_until([] { return false; }, 1000);
      EXPECT_EQ(LSCB_CONNECTED, lscb_table[0].state);
      EXPECT_FALSE(gw.saw("from the client")) << gw.text();
    }
    PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 10000));
  }
}

// A host that does not pace itself floods two sessions at once: each session takes from the
// network only while the node keeps up with it, so the MU pool stays near its size at start
// instead of holding the flood; both floods come whole and in order.
TEST_F(DngateTest, AnUnpacedFloodIsHeldInTheNetworkNotInThePool) {
  configure({{'A', "GW1"}, {'B', "GW1", "PU01", "003"}});
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--flood", "300:1500", "--flood-window", "0"}));
  start_engine();
  SHUBREQ* a = open('A');
  SHUBREQ* b = open('B');
  ASSERT_TRUE(desktop_run_until([&] { return gw.count("flood: 300 responses") == 2; }, 60000)) << gw.text();
  EXPECT_FALSE(gw.saw("-RSP in the flood")) << gw.text();
  // The last screen of each flood (of 1,500 bytes, so none wraps) names itself in its first
  // position: 299 % 9 = 2, 'C'.
  EXPECT_TRUE(screen_shows(a, "C", 0));
  EXPECT_TRUE(screen_shows(b, "C", 0));
  EXPECT_LT(mu_pool.high_water, 2 * DN_INBOUND_LIMIT + 64) << "MUs in use at most";
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[0].state);
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[1].state);
}

// A BIND the display cannot take: its negative response leaves as BIND REJECT, and a
// CONNECT-mode session then disconnects.
TEST_F(DngateTest, RejectedBindDisconnects) {
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--bad-bind"}));
  start_engine();
  open('A');
  ASSERT_TRUE(wait_for(gw, "BIND REJECT")) << gw.text();
  EXPECT_TRUE(wait_for(gw, "ABORT reason 100 from the client")) << gw.text();
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE; }, 5000));
}

// A gateway that speaks GAP V2.1 gets the CONNECT V2.1 form, with the destination module split
// into the PU name and the session address.
TEST_F(DngateTest, Version21Gateway) {
  const struct {
    uint8_t connect;
    const char* line;
  } cases[] = {
      {1, "CONNECT type 1 flags 9 dmod PU01.002 dunit TSO access TSOACC mode D4C32782"},
      {0, "CONNECT type 2 flags 5 dmod PU01.002 dunit  access TSOACC mode  "},  // LISTEN V2.1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.connect));
    configure({{'A', "GW1", "PU01", "002", c.connect}});
    Gateway gw;
    ASSERT_TRUE(gw.start(net, "1.5", {"--version", "21"}));
    start_engine();
    SHUBREQ* a = open('A');
    request(a, SHUBRQ_CONNECT);
    ASSERT_TRUE(desktop_run_until([&] { return screen_shows(a, "DNGW LOGON"); }, 20000)) << gw.text() << boxes();
    EXPECT_TRUE(gw.saw(c.line)) << gw.text();
    PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 10000));
    EXPECT_TRUE(logged_after_exit(gw, "link 1: disconnect data")) << "V2.1 ends the link with its abort as disconnect data\n"
                                                    << gw.text();
  }
}

// -hs: every receive poll first asks whether the session's socket has anything to read.
TEST_F(DngateTest, SelectBeforeEachReceive) {
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--expect", "X"}));
  start_engine("-hs");
  SHUBREQ* a = open('A');
  request(a, SHUBRQ_CONNECT);
  ASSERT_TRUE(desktop_run_until([&] { return screen_shows(a, "DNGW LOGON"); }, 20000)) << gw.text() << boxes();
  EXPECT_EQ(1, select_first);
  EXPECT_EQ(1, io_port_known[0]);
  request(a, SHUBRQ_SENDKEY, 'X');
  request(a, SHUBRQ_SENDKEY, 0x800A);
  EXPECT_TRUE(desktop_run_until([&] { return screen_shows(a, "READY"); }, 20000)) << gw.text();
}

// The next-gateway key closes a connected session as after an error; with -hb the session
// comes back on its next hot-backup gateway.
TEST_F(DngateTest, NextGatewayKeyMovesToTheNextBackup) {
  std::ofstream(dir + "/deccfg.ini") << "[sess1-hot1]\ngw_name=GW1\naccess_name=TSOACC\nlu_name=PU01.002\n"
                                        "gw_security=n\n[sess1-hot2]\ngw_name=GW2\naccess_name=TSOACC\n"
                                        "lu_name=PU02.002\ngw_security=n\n";
  Gateway gw1, gw2;
  ASSERT_TRUE(gw1.start(net, "1.5", {}));
  ASSERT_TRUE(gw2.start(net, "1.6", {}));
  start_engine("-hb");
  open('A');
  ASSERT_TRUE(desktop_run_until([&] { return gw1.saw("+RSP A0"); }, 20000)) << gw1.text() << gw2.text();
  EXPECT_FALSE(gw2.saw("link 1")) << "no error yet: the configured gateway";
  desktop_run_on(engine_hwnd, [] { frame_hooks.process_key(0x8256, dev_table[0], dev_table[0]->luib, 0); });
  ASSERT_TRUE(desktop_run_until([&] { return gw2.saw("+RSP A0"); }, 20000)) << gw1.text() << gw2.text() << boxes();
  EXPECT_TRUE(gw1.saw("ABORT reason 100 from the client"));
  EXPECT_TRUE(gw2.saw("dmod PU02.002"));
  EXPECT_TRUE(box_texts().empty()) << "no message: a quiet reconnect\n" << boxes();
}

TEST_F(DngateTest, SessionInformationOfAnOfflineSession) {
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--refuse", "111"}));
  desktop_script_box("*", IDCANCEL);
  start_engine();
  SHUBREQ* a = open('A');
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE && !desktop_boxes().empty(); },
                                20000));
  SHUBRESULT* info = request(a, SHUBRQ_SESSIONINFO);
  ASSERT_EQ(info->rc, SHUB_RC_OK);
  EXPECT_EQ(0, ((const BYTE*)info->p.buffer)[DIINFO_LUADDR]);
  char field[16] = {};
  std::memcpy(field, (const char*)info->p.buffer + DIINFO_GATEWAY, 7);
  EXPECT_STREQ("GW1    ", field);
  EXPECT_EQ("OFFLINE   ", connection_field(a));
  // The hub's reset of an offline session connects it.
  EXPECT_EQ(request(a, SHUBRQ_RESET)->rc, SHUB_RC_OK);
  EXPECT_TRUE(wait_for(gw, "link 2: CONNECT")) << gw.text();
}

// The About box's configuration dialog edits deccfg.ini only: switching the backup number
// saves the edits into the section shown, and an empty Gateway deletes its section on OK.
TEST_F(DngateTest, ConfigurationDialogEditsDeccfg) {
  start_engine();
  desktop_run_on(engine_hwnd, [] { configure_session(100); });
  HWND dialog = 0;
  ASSERT_TRUE(desktop_run_until([&] { return (dialog = desktop_top_dialog()) != 0; }, 5000));
  char text[40] = {};
  GetWindowText(dialog, text, sizeof text);
  EXPECT_STREQ("DEC Client Config", text);
  GetWindowText(GetDlgItem(dialog, 100), text, sizeof text);
  EXPECT_STREQ("Configure session 1", text);
  GetWindowText(GetDlgItem(dialog, 106), text, sizeof text);
  EXPECT_STREQ("PU01.002", text) << "from the running session";
  desktop_set_text(GetDlgItem(dialog, 102), "GWNEW");
  desktop_run();
  desktop_set_text(GetDlgItem(dialog, 110), "2");  // saves section 1, shows section 2 (empty)
  desktop_run();
  GetWindowText(GetDlgItem(dialog, 102), text, sizeof text);
  EXPECT_STREQ("", text);
  desktop_set_text(GetDlgItem(dialog, 110), "7");
  desktop_run();
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "no such backup number";
  desktop_set_text(GetDlgItem(dialog, 110), "1");
  desktop_run();
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
  GetWindowText(GetDlgItem(dialog, 102), text, sizeof text);
  EXPECT_STREQ("GWNEW", text);
  desktop_set_text(GetDlgItem(dialog, 102), "");
  desktop_run();
  desktop_click(GetDlgItem(dialog, IDOK));
  desktop_run();
  char value[16] = {};
  GetPrivateProfileString("sess1-hot1", "gw_name", "", value, sizeof value, "deccfg.ini");
  EXPECT_STREQ("", value) << "the section is gone";
  // Cancel says so.
  desktop_run_on(engine_hwnd, [] { configure_session(100); });
  ASSERT_TRUE(desktop_run_until([&] { return (dialog = desktop_top_dialog()) != 0; }, 5000));
  desktop_click(GetDlgItem(dialog, IDCANCEL));
  EXPECT_TRUE(desktop_run_until([&] { return box_shown("Config canceled."); }, 5000)) << boxes();
}

// SYS REQ has no SSCP-LU session to reach in CONNECT mode: it only sounds the alarm.
TEST_F(DngateTest, SysReqInConnectModeSoundsTheAlarm) {
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {}));
  start_engine();
  SHUBREQ* a = open('A');
  request(a, SHUBRQ_CONNECT);
  ASSERT_TRUE(desktop_run_until([&] { return screen_shows(a, "DNGW LOGON"); }, 20000)) << gw.text();
  auto alarms = [&] {
    int n = 0;
    for (int i = 0; i < 1000; i++) {
      SHUBRESULT* r = request(a, SHUBRQ_GETEVENT);
      if (r->rc != SHUB_RC_OK) break;
      if (r->event.type == AQ_ALARM) n++;
    }
    return n;
  };
  alarms();
  EXPECT_EQ(request(a, SHUBRQ_SENDKEY, 0x8008)->rc, SHUB_RC_OK);
  int seen = 0;
  EXPECT_TRUE(desktop_run_until([&] { return (seen += alarms()) > 0; }, 5000));
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[0].state);
  EXPECT_FALSE(gw.saw("SSCP-LU")) << gw.text();
}

// A gateway that never answers the connect: the wait for its response ends (here after the
// simulated network's shortened wait) and the session is reported and left offline.
TEST_F(DngateTest, UnansweredConnect) {
  setenv("DNETDLL_WAIT_MS", "300", 1);
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {"--silent"}));
  desktop_script_box("*", IDCANCEL);
  start_engine();
  open('A');
  ASSERT_TRUE(desktop_run_until([&] { return !desktop_boxes().empty(); }, 20000)) << gw.text();
  unsetenv("DNETDLL_WAIT_MS");
  EXPECT_TRUE(gw.saw("connect left unanswered")) << gw.text();
  EXPECT_EQ("DECnet connection to gateway unexpectedly terminated; sess A", desktop_boxes().front().text) << boxes();
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE; }, 5000));
}

// A close that arrives while the link is being made (a wait-mode call may let it in) is not
// lost: the attempt stops before its connect request and the link is closed.
TEST_F(DngateTest, CloseDuringTheLinkSetUpIsKept) {
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {}));
  start_engine();
  static void (*program_watch)(int, int);
  program_watch = dngate_host.watch_socket;
  dngate_host.watch_socket = [](int s, int socket) {
    program_watch(s, socket);
    if (socket >= 0) client_disconnect(dngate_host.luib_of(s));  // the hub's close, just now
  };
  open('A');
  ASSERT_TRUE(wait_for(gw, "ABORT reason 100 from the client")) << gw.text();
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_OFFLINE; }, 5000));
  EXPECT_FALSE(gw.saw("CONNECT type")) << gw.text();
  dngate_host.watch_socket = program_watch;
}

TEST_F(DngateTest, TheEngineWindowAndItsStartUp) {
  start_engine();
  char text[32] = {};
  GetWindowText(engine_hwnd, text, sizeof text);
  EXPECT_STREQ("YKD DNGATE", text);
  PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 10000));
  std::ifstream trace(dir + "/zurtrace.001");
  std::stringstream t;
  t << trace.rdbuf();
  EXPECT_NE(std::string::npos, t.str().find("TRACE START: DNGATE")) << t.str();
  // Ten request elements for the one session, in the block start-up allocates.
  EXPECT_NE(std::string::npos, t.str().find("Mem for 10 NCBs")) << t.str();
  EXPECT_EQ(std::string::npos, t.str().find("SetMessageQueue")) << t.str();
}

// The hub closes a session while its password dialog is up: the OK that follows makes no link,
// and the other session, which waited, connects.
TEST_F(DngateTest, CloseDuringThePasswordDialog) {
  configure({{'A', "GW1", "PU01", "002", 1, 1}, {'B', "GW1", "PU01", "003"}});
  Gateway gw;
  ASSERT_TRUE(gw.start(net, "1.5", {}));
  start_engine();
  SHUBREQ* a = open('A');
  open('B');
  HWND dialog = 0;
  ASSERT_TRUE(desktop_run_until([&] { return (dialog = desktop_top_dialog()) != 0; }, 5000));
  desktop_run();
  EXPECT_FALSE(gw.saw("link 1")) << "B waits while A asks";
  CICLOSESESSION(a);
  desktop_set_text(GetDlgItem(dialog, 203), "SECRET");
  desktop_click(GetDlgItem(dialog, IDOK));
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[1].state == LSCB_CONNECTED && gw.saw("+RSP A0"); }, 20000))
      << gw.text() << boxes();
  EXPECT_EQ(LSCB_OFFLINE, lscb_table[0].state);
  EXPECT_EQ(1, gw.count("CONNECT type")) << gw.text();
  EXPECT_TRUE(gw.saw("dmod PU01.003")) << gw.text();
}

// The hub closes a session while its error box is up: the Retry that follows does not
// connect it again.
TEST_F(DngateTest, CloseWhileTheErrorBoxIsUp) {
  configure({{'A', "GW1"}, {'B', "GW2", "PU01", "003"}});
  Gateway gw1, gw2;
  ASSERT_TRUE(gw1.start(net, "1.5", {"--refuse", "111"}));
  ASSERT_TRUE(gw2.start(net, "1.6", {}));
  desktop_script_box("*LU is in use*", 0);  // stays open until answered
  start_engine();
  SHUBREQ* a = open('A');
  open('B');  // the engine keeps running for B
  MessageBoxRecord box;
  ASSERT_TRUE(desktop_run_until([&] { return desktop_open_box(&box); }, 20000)) << gw1.text();
  CICLOSESESSION(a);
  desktop_answer_open_box(IDRETRY);
  ASSERT_TRUE(desktop_run_until([&] { return gw2.saw("+RSP A0"); }, 20000))
      << gw2.text() << boxes() << int(lscb_table[0].state) << " " << int(lscb_table[1].state) << " open "
      << desktop_open_box(nullptr) << " exit " << desktop_task_exit_code(engine);
  desktop_run_until([] { return false; }, 1000);
  EXPECT_EQ(LSCB_OFFLINE, lscb_table[0].state);
  EXPECT_EQ(1, gw1.count("CONNECT type")) << gw1.text();
}

// Start-ups that fail before the transport exists end with their message and exit status.
TEST_F(DngateTest, EarlyStartUpFailuresEndWithTheirMessage) {
  const struct {
    const char* options;
    bool store;
    const char* box;
    const char* exit;
  } cases[] = {
      {"-t", true, "DNGATE04 E Invalid trace parameter specified -t", "Exit Error: 60"},
      {"", false, "Cannot read configuration file: 5006.", "Exit Error: 138e"},
  };
  for (const auto& c : cases) {
    desktop_boxes_clear();
    if (!c.store) std::remove(sitecfg_default_file());
    engine = (HINSTANCE)WinExec((std::string("DNGATE ") + c.options).c_str(), SW_SHOWMINNOACTIVE);
    ASSERT_GE(engine, 32);
    desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 10000);
    EXPECT_EQ(0, desktop_task_exit_code(engine)) << c.options;
    EXPECT_TRUE(box_shown(c.store ? c.box : config_box(c.box))) << c.options << boxes();
    EXPECT_TRUE(box_shown(c.exit)) << c.options << boxes();
  }
}

TEST_F(DngateTest, DngateBuildOptions) {
  const struct {
    const char* options;
    bool refused;
    uint8_t hot, select;
  } cases[] = {
      {"-v", true, 0, 0}, {"-hb", false, 1, 0}, {"-hs", false, 0, 1}, {"-m -sd -3i", false, 0, 0},
  };
  for (const auto& c : cases) {
    desktop_boxes_clear();
    engine = (HINSTANCE)WinExec((std::string("DNGATE ") + c.options).c_str(), SW_SHOWMINNOACTIVE);
    desktop_run();
    std::string refusal = std::string("DNGATE04 E Invalid parameter specified ") + c.options;
    EXPECT_EQ(c.refused, box_shown(refusal)) << c.options << boxes();
    if (!c.refused) {
      EXPECT_EQ(c.hot, hot_backup) << c.options;
      EXPECT_EQ(c.select, select_first) << c.options;
      PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
    }
    desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 10000);
    ASSERT_NE(-1, desktop_task_exit_code(engine)) << c.options;
  }
}

// A print completed with nothing held after the LU answered a print negatively makes the LU's
// status go out again (the printer is ready: the LU's action becomes 1); a failed completion
// leaves the action as it was. With the debug view the status row is drawn under the screen.
TEST_F(DngateTest, PrinterReadyAgainAndTheStatusRowOnTheDebugView) {
  Record d = session('A', 0, 2, "DECSNAGW");
  d.data[SESS_MODEL] = 2;
  write_store({decgw({{'A', "GW1"}, {'B', "GW1"}}), global_record(0), d, session('B', 1, 2, "DECSNAGW")});
  start_engine("-31");
  SHUBREQ* a = open('A');
  request(a, SHUBRQ_CONNECT);
  desktop_run();
  EXPECT_EQ(monitor_surface.cells[24][78].ch, 'A') << "the status row's short name";

  check_printer_ready_after_negative_reply(1, 'B');
}

}  // namespace
