// NBGATE on a desktop of this process against the simulated gateway (a separate program) on the
// NetBIOS carriage: CALL by name, logon, LU activation, BIND, a screen read through the hub,
// Enter's Read Modified checked by the gateway, ShutdownCE's hang-up; and the start-up's
// refusals (no NetBIOS, bad options, bad adapter records) and the close while a CALL hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/tests/printer_ready_check.h"
#include "engine/frame/tests/spawn_ready.h"
#include "engine/nbgate/nbgate.h"
#include "engine/nbgate/nbgate_config.h"
#include "engine/sna/sna.h"
#include "shub/shub.h"
#include "sitecfg/sitecfg.h"
#include "win16/desktop.h"
#include "win16/dos.h"
#include "win16/windows.h"

void netbios_desktop_attach();

namespace {

struct Record {
  uint16_t type;
  std::vector<uint8_t> data;
  void word(int at, uint16_t v) {
    data[size_t(at)] = uint8_t(v);
    data[size_t(at) + 1] = uint8_t(v >> 8);
  }
  void text(int at, const char* s) { memcpy(&data[size_t(at)], s, strlen(s) + 1); }
};

// The adapter record's settings the tests vary.
struct NbStore {
  std::vector<const char*> names = {"NBGW"};
  uint16_t logon_mode = 0;
  uint16_t adapter = 0;
  uint8_t send_timeout = 5, receive_timeout = 30;
  const char* options = "";
  const char* connection = "NETBIOS";
  uint8_t offline = 0;
  bool printer_b = false;  // a printer session B after display A
  uint16_t retry_limit = 0, retry_interval = 0;
};

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class NbgateOverNetBIOS : public ::testing::Test {
 protected:
  std::string dir;
  int gw_pid = -1;
  HINSTANCE engine = 0;
  SHUBREQ* hub_req = nullptr;

  void SetUp() override {
    char tmpl[] = "/tmp/nbgate-e2e-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("ZUR_CFGDIR", dir.c_str(), 1);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    ASSERT_TRUE(desktop_open(c));
    engine_reset();
    frame_hooks = FRAME_HOOKS{};
    frame_platform_attach();
    frame_hub_default();
    shub_reset();
    netbios_reset();
    netbios_set_dir(dir.c_str());
    netbios_desktop_attach();
  }
  void TearDown() override {
    if (engine >= HINSTANCE(32) && desktop_task_exit_code(engine) == -1) shutdown_engine();
    desktop_close();
    engine_reset();
    shub_reset();
    netbios_reset();
    frame_transport = nullptr;
    if (gw_pid > 0) {
      kill(gw_pid, SIGTERM);
      waitpid(gw_pid, nullptr, 0);
    }
    std::filesystem::remove_all(dir);
  }
  void write_config(const NbStore& s = NbStore()) {
    Record nb{nbgate::CFGREC_NETBIOS, std::vector<uint8_t>(nbgate::NB_RECORD_SIZE)};
    for (size_t i = 0; i < s.names.size(); i++) nb.text(nbgate::NB_NAMES + 9 * int(i), s.names[i]);
    nb.word(nbgate::NB_LOGON_MODE, s.logon_mode);
    nb.word(nbgate::NB_ADAPTER, s.adapter);
    nb.data[nbgate::NB_SEND_TIMEOUT] = s.send_timeout;
    nb.data[nbgate::NB_RECEIVE_TIMEOUT] = s.receive_timeout;
    nb.word(nbgate::NB_MAX_SENDS, 2);
    nb.word(nbgate::NB_MAX_RECEIVES, 2);
    nb.text(nbgate::NB_OPTIONS, s.options);
    nb.data[nbgate::NB_OFFLINE] = s.offline;
    nb.word(nbgate::NB_RETRY_LIMIT, s.retry_limit);
    nb.word(nbgate::NB_RETRY_INTERVAL, s.retry_interval);
    Record global{CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)};
    Record a{CFGREC_SESSION, std::vector<uint8_t>(SESSION_SIZE)};
    a.text(SESS_CONNECTION, s.connection);
    a.data[SESS_LETTER] = 'A';
    a.word(SESS_MODEL, 2);
    std::string file = sitecfg_default_file();
    std::remove(file.c_str());
    ASSERT_EQ(CFGWOPEN(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2), 0);
    ASSERT_EQ(CFGWLOAD(), 0);
    Record b{CFGREC_SESSION, std::vector<uint8_t>(SESSION_SIZE)};
    b.text(SESS_CONNECTION, s.connection);
    b.data[SESS_LETTER] = 'B';
    b.word(SESS_KIND, 1);
    b.word(SESS_MODEL, 3);
    std::vector<const Record*> records = {&nb, &global, &a};
    if (s.printer_b) records.push_back(&b);
    for (const Record* r : records) {
      WORD rid = 0;
      ASSERT_EQ(CFGWADDRECORD(r->type, nullptr, WORD(r->data.size()), r->data.data(), &rid), 0);
    }
    ASSERT_EQ(CFGWSAVE(0, nullptr, nullptr), 0);
    ASSERT_EQ(CFGWCLOSE(), 0);
  }
  bool start_gateway(const std::string& script, const std::vector<std::string>& extra = {}) {
    std::string path = dir + "/host.txt", ready = dir + "/ready", log = dir + "/simgw.log";
    std::ofstream(path) << script;
    std::vector<std::string> args = {SIMGW_PATH, "--netbios", "NBGW", "--netbios-dir", dir, "--dir", dir + "/ipx",
                                     "--script", path, "--log", log, "--ready", ready, "--exit-after", "30000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return spawn_until_ready(args, ready, &gw_pid);
  }
  int gateway_exit() {
    int status = 0;
    if (waitpid(gw_pid, &status, 0) != gw_pid) return -1;
    gw_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string gateway_log() { return read_file(dir + "/simgw.log"); }
  std::string trace_text() { return read_file(dir + "/zurtrace.001"); }
  std::string boxes() {
    std::string s;
    for (const MessageBoxRecord& b : desktop_boxes()) s += "[" + b.text + "]\n";
    return s;
  }
  // Virtual time in small steps, for spans in which the gateway answers nothing: the clock does
  // not wait for it in real time. Returns done().
  bool quiet_until(const std::function<bool()>& done, DWORD max_ms) {
    for (DWORD t = 0; t < max_ms && !done(); t += 50) desktop_advance(50);
    return done();
  }
  bool start_engine(const std::string& options = "") {
    std::string line = "NBGATE" + (options.empty() ? "" : " " + options);
    engine = HINSTANCE(WinExec(line.c_str(), SW_SHOWMINNOACTIVE));
    return engine >= HINSTANCE(32);
  }
  // The exit code of an engine that ends by itself during start-up.
  int start_up_end(const std::string& options = "") {
    if (!start_engine(options)) return -2;
    desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 5000);
    return desktop_task_exit_code(engine);
  }
  // A session bound and started, then a flood of `screens` full-screen writes to it, each
  // answered; the hub's terminal starts the session.
  void start_flood(int screens) {
    std::string n = std::to_string(screens);
    write_config();
    ASSERT_TRUE(start_gateway("wait-logon\nbind 2 2\nexpect-rsp 2 +\nsdt 2\nexpect-rsp 2 +\nflood 2 " + n +
                              " 2200\ntimeout 30000\nexpect-rsps " + n + "\nwait-disconnect\n"));
    ASSERT_TRUE(start_engine());
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
    SHUBREQ* req = hub();
    ASSERT_NE(req, nullptr);
    req->code = SHUBRQ_CONNECT;
    CIREQUEST(req);
  }
  SHUBREQ* hub() {
    if (hub_req) return hub_req;
    SHUBRESULT* reg = CIREGISTER("tester");
    if (reg->rc != SHUB_RC_OK) return nullptr;
    WORD id = reg->q.id;
    desktop_run_until(
        [&] {
          SHUBRESULT* opened = CIOPENSESSION(id, WORD('A'), 0, 0);
          if (opened->rc == SHUB_RC_OK) hub_req = opened->p.req;
          return hub_req != nullptr;
        },
        5000);
    return hub_req;
  }
  int shutdown_engine() {
    SHUBREQ* req = hub();
    if (!req) return -2;
    req->code = SHUBRQ_SHUTDOWNCE;
    if (CIREQUEST(req)->rc != SHUB_RC_OK) return -3;
    desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 30000);
    return desktop_task_exit_code(engine);
  }
  bool screen_shown() {
    SHUBREQ* req = hub();
    req->code = SHUBRQ_PSREADBEGIN;
    req->arg1 = 0;
    req->arg2 = 0;
    req->arg3 = 25;
    SHUBRESULT* r = CIREQUEST(req);
    bool some = false;
    if (r->rc == SHUB_RC_OK && r->p.cells)
      for (int i = 0; i < 80 && !some; i++) some = r->p.cells[i] != 0 && r->p.cells[i] != 0x10;
    req->code = SHUBRQ_PSREADEND;
    CIREQUEST(req);
    return some;
  }
};

TEST_F(NbgateOverNetBIOS, CallsByNameLogsOnShowsTheScreenAndHangsUpOnShutdown) {
  const char* script =
      "wait-logon\n"
      "bind 2 2\n"
      "expect-rsp 2 +\n"
      "sdt 2\n"
      "expect-rsp 2 +\n"
      "write 2 f5c31140401df0d3d6c7d6d51d4013\n"
      "expect 2 7d404a1140c7c1c2c3\n"
      "wait-disconnect\n";
  // -s names the gateway to call first; the record's second name stays second.
  NbStore s;
  s.names = {"OTHER", "SECOND"};
  write_config(s);
  ASSERT_TRUE(start_gateway(script));
  ASSERT_TRUE(start_engine("-sNBGW -td"));
  bool up = desktop_run_until([] { return lan_lscb.connected != 0; }, 20000);
  ASSERT_TRUE(up) << gateway_log() << boxes() << "exit " << desktop_task_exit_code(engine) << "\n"
                  << trace_text().substr(0, 6000);
  EXPECT_STREQ(lan.display_name, "NBGW    ");
  EXPECT_STREQ(lan_lscb.cfg.gw_names[0], "NBGW    ");
  EXPECT_STREQ(lan_lscb.cfg.gw_names[1], "SECOND  ");
  EXPECT_EQ(lan_lscb.cfg.gw_count_minus1, 1);
  EXPECT_EQ(nbgate::nbcfg.send_timeout, 10);     // seconds doubled: 500-ms units
  EXPECT_EQ(nbgate::nbcfg.receive_timeout, 60);
  ASSERT_NE(hub(), nullptr);
  SHUBREQ* req = hub();
  req->code = SHUBRQ_CONNECT;
  CIREQUEST(req);
  EXPECT_TRUE(desktop_run_until([&] { return screen_shown(); }, 20000)) << gateway_log();
  for (WORD key : {WORD('A'), WORD('B'), WORD('C'), WORD(0x800A)}) {
    req->code = SHUBRQ_SENDKEY;
    req->arg1 = key;
    EXPECT_EQ(CIREQUEST(req)->rc, SHUB_RC_OK);
    desktop_run();
  }
  EXPECT_TRUE(desktop_run_until([&] { return gateway_log().find("line 7: expect matched") != std::string::npos; }, 20000))
      << gateway_log();
  // Session information names this build's transport and the gateway.
  req->code = SHUBRQ_SESSIONINFO;
  SHUBRESULT* info = CIREQUEST(req);
  ASSERT_EQ(info->rc, SHUB_RC_OK);
  const char* area = static_cast<const char*>(info->p.buffer);
  ASSERT_NE(area, nullptr);
  EXPECT_STREQ(area + DIINFO_TRANSPORT, "NETBIOS");
  EXPECT_EQ(std::string(area + DIINFO_GATEWAY, 8), "NBGW    ");
  EXPECT_EQ(shutdown_engine(), 0);
  EXPECT_EQ(gateway_exit(), 0) << gateway_log();
  std::string log = gateway_log();
  EXPECT_NE(log.find("CALL from 'VERAZUVEVI"), std::string::npos) << log;
  // The engine's end hangs the session up.
  EXPECT_NE(log.find("client hung up"), std::string::npos) << log;
  EXPECT_EQ(log.find("sequence word"), std::string::npos) << log;
  std::string trace = trace_text();
  EXPECT_NE(trace.find("TRACE START: NBGATE"), std::string::npos);
  EXPECT_NE(trace.find("del name rc = 0"), std::string::npos);
  // The name is gone from the directory with the engine.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir))
    files += e.path().filename().string().rfind("564552415A5556455649", 0) == 0 ? 1 : 0;
  EXPECT_EQ(files, 0);
}

// What the gateway sends while the engine waits for a message is taken without waiting for a
// tick: NetBIOS's completions wake the engine. The virtual clock stands still throughout, so
// timer 1 never fires; the whole flood is answered all the same.
TEST_F(NbgateOverNetBIOS, CompletionsWakeTheEngineWithoutATick) {
  ASSERT_NO_FATAL_FAILURE(start_flood(20));
  DWORD now = desktop_now_ms();
  bool answered = false;
  for (int round = 0; round < 5000 && !answered; round++) {
    desktop_run();
    answered = gateway_log().find("20 responses") != std::string::npos;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(answered) << gateway_log();
  EXPECT_EQ(desktop_now_ms(), now) << "no tick was needed";
}

// A flood to one session: the client takes from the network only while the node keeps up, so
// the MU pool stays near its size at start instead of holding the flood; nothing is lost.
TEST_F(NbgateOverNetBIOS, AFloodToOneSessionIsHeldInTheNetworkNotInThePool) {
  ASSERT_NO_FATAL_FAILURE(start_flood(200));
  ASSERT_TRUE(desktop_run_until([&] { return gateway_log().find("200 responses") != std::string::npos; }, 60000))
      << gateway_log();
  // The node's limit, the receives already posted when it is reached, the screen being taken
  // and the responses going out; a pool that held the flood would have hundreds.
  EXPECT_LT(mu_pool.high_water, 2 * LAN_INBOUND_LIMIT + 32) << "MUs in use at most";
  EXPECT_EQ(shutdown_engine(), 0);
  EXPECT_EQ(gateway_exit(), 0) << gateway_log();
}

// A gateway that stops answering while its connection stays open: the keep-alive (in the
// sixth idle second) is not taken, the send time-out (5 s here) ends the session, and the engine
// calls again.
TEST_F(NbgateOverNetBIOS, AGatewayThatStopsAnsweringIsNoticedWithinKeepAliveAndSendTimeOut) {
  write_config();
  ASSERT_TRUE(start_gateway("wait-logon\nvanish\nsleep 20000\n"));
  ASSERT_TRUE(start_engine());
  ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
  DWORD connected_at = desktop_now_ms();
  ASSERT_TRUE(quiet_until([] { return lan_lscb.connected == 0; }, 60000)) << gateway_log();
  EXPECT_LE(desktop_now_ms() - connected_at, DWORD(6000 + 5000 + 1500));
  EXPECT_EQ(desktop_task_exit_code(engine), -1) << "the engine runs on";
  EXPECT_EQ(shutdown_engine(), 0);
}

// Without the engine's keep-alive (-0) the session sends nothing: the session keep-alive of
// NetBIOS itself notices (30 quiet seconds, 10 more for an answer that does not come).
TEST_F(NbgateOverNetBIOS, WithoutKeepAliveTheSessionKeepAliveNoticesAGatewayThatStops) {
  write_config();
  ASSERT_TRUE(start_gateway("wait-logon\nvanish\nsleep 20000\n"));
  ASSERT_TRUE(start_engine("-0"));
  ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
  DWORD connected_at = desktop_now_ms();
  ASSERT_TRUE(quiet_until([] { return lan_lscb.connected == 0; }, 90000)) << gateway_log();
  EXPECT_LE(desktop_now_ms() - connected_at, DWORD(30000 + 10000 + 1500));
  EXPECT_EQ(shutdown_engine(), 0);
}

// A gateway killed while connected and started again: with calls left the engine calls it by
// itself; once the retry limit has taken it OFFLINE, ONLINE TOGGLE calls it again.
class NbgateKilledGateway : public NbgateOverNetBIOS {
 protected:
  size_t logons() {
    std::string log = gateway_log();
    size_t n = 0;
    for (size_t at = log.find("logon complete"); at != std::string::npos; at = log.find("logon complete", at + 1)) n++;
    return n;
  }
  void kill_and_restart(uint16_t retry_limit) {
    NbStore s;
    s.retry_limit = retry_limit;
    s.retry_interval = 2;
    write_config(s);
    ASSERT_TRUE(start_gateway("wait-logon\nsleep 20000\n"));
    ASSERT_TRUE(start_engine());
    ASSERT_TRUE(desktop_run_until([&] { return lan_lscb.connected && logons() == 1; }, 20000)) << gateway_log();
    kill(gw_pid, SIGKILL);
    waitpid(gw_pid, nullptr, 0);
    gw_pid = -1;
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected == 0; }, 20000));
    if (retry_limit) {
      ASSERT_TRUE(desktop_run_until([] { return lan.offline != 0; }, 60000)) << lan.display_name;
      EXPECT_STREQ(lan.display_name, "OFFLINE ");
    }
    std::remove((dir + "/ready").c_str());  // the new gateway's, not the old one's
    ASSERT_TRUE(start_gateway("wait-logon\nwait-disconnect\n"));
    if (retry_limit) {
      SHUBREQ* req = hub();
      ASSERT_NE(req, nullptr);
      req->code = SHUBRQ_SENDKEY;
      req->arg1 = 0x8255;
      EXPECT_EQ(CIREQUEST(req)->rc, SHUB_RC_OK);
    }
    ASSERT_TRUE(desktop_run_until([&] { return lan_lscb.connected && logons() == 2; }, 60000))
        << gateway_log() << "[" << lan.display_name << "] exit " << desktop_task_exit_code(engine) << boxes();
    EXPECT_EQ(shutdown_engine(), 0);
    EXPECT_EQ(gateway_exit(), 0) << gateway_log();
  }
};

TEST_F(NbgateKilledGateway, IsCalledAgainByTheRetries) { kill_and_restart(0); }
TEST_F(NbgateKilledGateway, IsCalledAgainByOnlineToggleOnceTheRetriesAreUsedUp) { kill_and_restart(1); }

TEST_F(NbgateOverNetBIOS, OnlineToggleDisconnectsGoesOfflineAndBack) {
  write_config();
  ASSERT_TRUE(start_gateway("wait-logon\nwait-disconnect\n"));
  ASSERT_TRUE(start_engine());
  ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
  SHUBREQ* req = hub();
  ASSERT_NE(req, nullptr);
  req->code = SHUBRQ_SENDKEY;
  req->arg1 = 0x8255;
  EXPECT_EQ(CIREQUEST(req)->rc, SHUB_RC_OK);
  EXPECT_TRUE(desktop_run_until([] { return lan_lscb.connected == 0; }, 10000));
  EXPECT_EQ(gateway_exit(), 0) << gateway_log();
  EXPECT_NE(gateway_log().find("disconnect request"), std::string::npos) << gateway_log();
  EXPECT_EQ(lan.offline, 1);
  EXPECT_STREQ(lan.display_name, "OFFLINE ");
  // While offline nothing is called; a second toggle puts the engine online again.
  desktop_run_until([] { return false; }, 3000);
  EXPECT_NE(lan_lscb.state, lancli_call_wait);
  req->code = SHUBRQ_SENDKEY;
  req->arg1 = 0x8255;
  CIREQUEST(req);
  EXPECT_TRUE(desktop_run_until([] { return lan.offline == 0 && lan_lscb.state == lancli_call_wait; }, 10000));
  EXPECT_EQ(shutdown_engine(), 0);
}

// Reconnect calls the connected name again, next gateway the name after it.
TEST_F(NbgateOverNetBIOS, ReconnectCallsTheSameNameNextGatewayTheFollowingOne) {
  NbStore s;
  s.names = {"NBGW", "OTHER"};
  write_config(s);
  ASSERT_TRUE(start_gateway("wait-logon\nwait-disconnect\nwait-logon\nwait-disconnect\n"));
  ASSERT_TRUE(start_engine("-td"));
  ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
  SHUBREQ* req = hub();
  ASSERT_NE(req, nullptr);
  auto logons = [&] {
    std::string log = gateway_log();
    size_t n = 0;
    for (size_t at = log.find("logon complete"); at != std::string::npos; at = log.find("logon complete", at + 1)) n++;
    return n;
  };
  req->code = SHUBRQ_SENDKEY;
  req->arg1 = 0x8236;
  EXPECT_EQ(CIREQUEST(req)->rc, SHUB_RC_OK);
  EXPECT_TRUE(desktop_run_until([&] { return logons() == 2 && lan_lscb.connected != 0; }, 20000)) << gateway_log();
  req->code = SHUBRQ_SENDKEY;
  req->arg1 = 0x8256;
  EXPECT_EQ(CIREQUEST(req)->rc, SHUB_RC_OK);
  EXPECT_TRUE(desktop_run_until([&] { return trace_text().find("stored gw name : OTHER") != std::string::npos; }, 20000))
      << trace_text().substr(0, 4000);
  EXPECT_EQ(gateway_exit(), 0) << gateway_log();
  EXPECT_EQ(logons(), 2u);
  EXPECT_EQ(shutdown_engine(), 0);
}

TEST_F(NbgateOverNetBIOS, RefusedUserIdOpensTheDialogAndTheSameGatewayIsCalledAgain) {
  NbStore s;
  s.logon_mode = 1;
  s.names = {"NBGW", "OTHER"};
  write_config(s);
  ASSERT_TRUE(start_gateway("wait-logon\n", {"--user", "NEWU", "--password", "PW2"}));
  ASSERT_TRUE(start_engine());
  HWND dlg = 0;
  ASSERT_TRUE(desktop_run_until([&] { return (dlg = desktop_top_dialog()) != 0; }, 20000)) << gateway_log();
  desktop_type(GetDlgItem(dlg, 202), "NEWU");
  desktop_type(GetDlgItem(dlg, 203), "PW2");
  desktop_run();
  desktop_click(GetDlgItem(dlg, IDOK));
  ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log() << boxes();
  std::string log = gateway_log();
  EXPECT_NE(log.find("refusing logon with code 5"), std::string::npos) << log;
  EXPECT_NE(log.find("user 'NEWU' password of 3 characters"), std::string::npos) << log;
  EXPECT_EQ(log.find("PW2"), std::string::npos);
  EXPECT_EQ(trace_text().find("PW2"), std::string::npos);
  EXPECT_EQ(shutdown_engine(), 0);
  EXPECT_EQ(gateway_exit(), 0) << gateway_log();
}

// Start-ups that fail before the LAN client exists end with their message and exit status, in a
// process where no engine ran before (nothing of an earlier client to close by mistake).
TEST_F(NbgateOverNetBIOS, EarlyStartUpFailuresEndWithTheirMessage) {
  struct Case {
    const char* what;
    bool store;
    const char* record_options;
    const char* options;
    int exit;
    const char* box;
  };
  const Case cases[] = {
      {"bad trace option", false, "", "-t", 96, "NBGATE04 E Invalid trace parameter specified -t"},
      {"no configuration store", false, "", "", 7104, "Cannot read configuration file: 7104."},
      {"unknown option", true, "", "-q", 96, "NBGATE04 E Invalid parameter specified -q"},
      {"record word without '-'", true, "-x tx", "", 96, "NBGATE04 E Invalid parameter specified -"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    desktop_boxes_clear();
    std::remove(sitecfg_default_file());
    if (k.store) {
      NbStore s;
      s.options = k.record_options;
      write_config(s);
    }
    EXPECT_EQ(start_up_end(k.options), 0);
    char status[32];
    snprintf(status, sizeof status, "[Exit Error: %x]", k.exit);
    EXPECT_NE(boxes().find(status), std::string::npos) << boxes();
    // A configuration read error names the store file on a line of its own.
    std::string box = std::string(k.box) + (k.exit == 7104 ? std::string("\n") + sitecfg_default_file() : "");
    EXPECT_NE(boxes().find("[" + box + "]"), std::string::npos) << boxes();
    EXPECT_EQ(trace.trace_on, 0);
    engine = 0;
  }
}

TEST_F(NbgateOverNetBIOS, StartUpRefusals) {
  struct Case {
    const char* what;
    NbStore store;
    const char* options;
    bool no_netbios;
    int exit;
    const char* box;
  };
  NbStore adapter2, mode3, no_name, ipx_session, bad_option_in_record, skipped_in_record;
  adapter2.adapter = 2;
  mode3.logon_mode = 3;
  no_name.names = {};
  ipx_session.connection = "NETWARE";
  bad_option_in_record.options = "-y";
  skipped_in_record.options = "-cX -wNAME";
  // exit_code shows the status in hexadecimal; WinMain then ends with 0.
  const Case cases[] = {
      {"no NetBIOS", NbStore(), "", true, 0x61, "NBGATE03 E No interface card or not enough resources available = 61"},
      {"-v does not exist here", NbStore(), "-v3", false, 96, "NBGATE04 E Invalid parameter specified -v3"},
      {"adapter number 2", adapter2, "", false, 5002, ""},
      {"logon mode 3", mode3, "", false, 5001, ""},
      {"no gateway name, even with -s", no_name, "-sNBGW", false, 5005, ""},
      {"no NETBIOS session", ipx_session, "", false, 5006, "No sessions are configured for connection"},
      {"-y in the record", bad_option_in_record, "", false, 96, "NBGATE04 E Invalid parameter specified -y"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    desktop_boxes_clear();
    write_config(k.store);
    if (k.no_netbios) dos_set_vector(0x5C, DOSVECTOR{});
    EXPECT_EQ(start_up_end(k.options), 0);
    char status[32];
    snprintf(status, sizeof status, "[Exit Error: %x]", k.exit);
    EXPECT_NE(boxes().find(status), std::string::npos) << boxes();
    if (*k.box) {
      EXPECT_NE(boxes().find(k.box), std::string::npos) << boxes();
    }
    netbios_install();
    engine = 0;
  }
  // Words with c or w in the record are skipped: the engine starts.
  desktop_boxes_clear();
  write_config(skipped_in_record);
  ASSERT_TRUE(start_engine("-m"));
  desktop_run_until([] { return lan_lscb.state != nullptr && seconds_counter != 0; }, 3000);
  EXPECT_EQ(desktop_task_exit_code(engine), -1) << boxes();
  EXPECT_EQ(nbgate::group_name, 1);
  EXPECT_EQ(nbgate::name_added, 1);
  // Reset while neither connected nor offline: the alarm (event 12), nothing else.
  SHUBREQ* req = hub();
  ASSERT_NE(req, nullptr);
  req->code = SHUBRQ_CONNECT;
  CIREQUEST(req);
  req->code = SHUBRQ_RESET;
  EXPECT_EQ(CIREQUEST(req)->rc, SHUB_RC_OK);
  desktop_run();
  bool alarm = false;
  for (int i = 0; i < 64; i++) {
    req->code = SHUBRQ_GETEVENT;
    SHUBRESULT* r = CIREQUEST(req);
    if (r->rc != SHUB_RC_OK) break;
    alarm = alarm || r->event.type == 12;
  }
  EXPECT_TRUE(alarm);
  EXPECT_EQ(terminate_request, 0);
  EXPECT_EQ(shutdown_engine(), 0);
}

// The build's variants of the frame, as NBGATE runs: no message queue request (a desktop that
// refuses every queue size above 7 does not stop it), the seconds counter stepped by 18 ticks of
// the 54-ms timer, and the status box of a gateway that is not found always system-modal.
TEST_F(NbgateOverNetBIOS, FrameVariantsOfTheBuild) {
  desktop_knob_queue_max(7);
  write_config();  // NBGW is not there: every CALL finds no answer
  ASSERT_TRUE(start_engine("-d"));
  ASSERT_TRUE(desktop_run_until([] { return seconds_counter != 0; }, 2000));
  EXPECT_EQ(desktop_task_exit_code(engine), -1) << boxes();
  uint16_t first = seconds_counter;
  desktop_advance(54 * 18 * 10);
  EXPECT_EQ(uint16_t(seconds_counter - first), 10);
  ASSERT_TRUE(desktop_run_until([] {
    for (const MessageBoxRecord& b : desktop_boxes())
      if (b.text.find("Gateway not found.") != std::string::npos) return true;
    return false;
  }, 20000)) << boxes();
  for (const MessageBoxRecord& b : desktop_boxes()) {
    if (b.text.find("Gateway not found.") == std::string::npos) continue;
    EXPECT_NE(b.text.find("'NBGW    ': : Gateway not found."), std::string::npos) << b.text;
    EXPECT_EQ(b.caption, "ZUZAVEV Windows Client Status");
    EXPECT_TRUE(b.flags & MB_SYSTEMMODAL);
  }
  desktop_knob_queue_max(0);
  EXPECT_EQ(shutdown_engine(), 0);
}

// The "+NN" of a trace line counts the 54-ms ticks since the line before it.
TEST_F(NbgateOverNetBIOS, TracePrefixCountsTicksOfAQuietPeriod) {
  NbStore s;
  s.offline = 1;  // the client is quiet: nothing is called
  write_config(s);
  ASSERT_TRUE(start_engine("-td"));
  ASSERT_TRUE(desktop_run_until([] { return seconds_counter != 0; }, 2000));
  EXPECT_EQ(lan.offline, 1);
  EXPECT_STREQ(lan.display_name, "OFFLINE ");
  SHUBREQ* req = hub();
  ASSERT_NE(req, nullptr);
  req->code = SHUBRQ_CONNECT;
  CIREQUEST(req);
  desktop_run();
  desktop_advance(54 * 20);
  req->code = SHUBRQ_RESET;
  CIREQUEST(req);
  desktop_advance(54);
  std::string trace = trace_text();
  size_t at = trace.find("diproc reset");
  ASSERT_NE(at, std::string::npos) << trace.substr(trace.size() > 3000 ? trace.size() - 3000 : 0);
  size_t line = trace.rfind('\n', at);
  std::string text = trace.substr(line + 1, at - line - 1);
  size_t plus = text.find('+');
  ASSERT_NE(plus, std::string::npos) << text;
  int ticks = atoi(text.c_str() + plus + 1);
  EXPECT_GE(ticks, 19) << text;
  EXPECT_LE(ticks, 21) << text;
  EXPECT_EQ(shutdown_engine(), 0);
}

TEST_F(NbgateOverNetBIOS, SendTimeOutAboveOneHundredTwentySevenSecondsWraps) {
  NbStore s;
  s.send_timeout = 200;  // 400 in 500-ms units does not fit the byte
  write_config(s);
  ASSERT_TRUE(start_engine());
  desktop_run_until([] { return seconds_counter != 0; }, 3000);
  EXPECT_EQ(nbgate::nbcfg.send_timeout, uint8_t(400));
  EXPECT_EQ(shutdown_engine(), 0);
}

TEST_F(NbgateOverNetBIOS, ShutdownWhileTheCallHangsEndsTheEngine) {
  write_config();
  ASSERT_TRUE(start_gateway("wait-logon\n", {"--no-answer"}));
  ASSERT_TRUE(start_engine("-td"));
  ASSERT_TRUE(desktop_run_until([] { return lan_lscb.state == lancli_call_wait; }, 10000)) << boxes();
  ASSERT_TRUE(desktop_run_until([&] { return gateway_log().find("CALL from") != std::string::npos; }, 5000));
  EXPECT_EQ(shutdown_engine(), 0);
  std::string trace = trace_text();
  EXPECT_NE(trace.find("waiting for call to complete"), std::string::npos);
  EXPECT_NE(trace.find("call completion ncb"), std::string::npos);  // given up on after 100 polls
  EXPECT_EQ(netbios_outstanding(), 0);  // and cancelled at the end
}

// A print completed with nothing held after the LU answered a print negatively makes the LU's
// status go out again (the printer is ready: the LU's action becomes 1); a failed completion
// leaves the action as it was. With the debug view the status row is drawn under the screen.
TEST_F(NbgateOverNetBIOS, PrinterReadyAgainAndTheStatusRowOnTheDebugView) {
  NbStore s;
  s.printer_b = true;
  write_config(s);  // NBGW is not there: the client keeps searching
  ASSERT_TRUE(start_engine("-31"));
  SHUBREQ* req = hub();
  ASSERT_NE(req, nullptr) << boxes();
  ASSERT_EQ(gwcfg.printer_count, 1) << boxes();
  req->code = SHUBRQ_CONNECT;
  CIREQUEST(req);
  desktop_run();
  EXPECT_EQ(monitor_surface.cells[24][78].ch, 'A') << "the status row's short name";

  check_printer_ready_after_negative_reply(1, 'B');
  EXPECT_EQ(shutdown_engine(), 0);
}

}  // namespace
