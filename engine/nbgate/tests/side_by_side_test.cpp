// Two engine builds on one desktop and one hub, as a user runs them from one store: SPXGATE serves
// sessions A and B over IPX/SPX, NBGATE session C over NetBIOS, each against a simulated gateway
// of its own. Each build has its own engine core, so each shows its own host's screens, takes
// its own keys and ends on its own. This test uses only the desktop and the hub, none of either
// engine's names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/tests/spawn_ready.h"
#include "engine/nbgate/nbgate_config.h"
#include "netbios/netbios.h"
#include "nwipxspx/nwipxspx.h"
#include "shub/shub.h"
#include "sitecfg/sitecfg.h"
#include "win16/desktop.h"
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

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// One host screen per LU: a letter three times at the top left of an unformatted screen; then
// the Read Modified of an Enter on the first LU's (AID, cursor, the screen's letters) is awaited.
std::string host_script(std::vector<std::pair<int, const char*>> lus) {
  std::string s = "wait-logon\n";
  for (auto& [lu, letter] : lus) {
    std::string n = std::to_string(lu);
    s += "bind " + n + " 2\nexpect-rsp " + n + " +\nsdt " + n + "\nexpect-rsp " + n + " +\n";
  }
  for (auto& [lu, letter] : lus) s += "write " + std::to_string(lu) + " f5c3114040" + letter + letter + letter + "\n";
  std::string letter = lus[0].second;
  s += "expect " + std::to_string(lus[0].first) + " 7d4040" + letter + letter + letter + "\nwait-disconnect\n";
  return s;
}

class EnginesSideBySide : public ::testing::Test {
 protected:
  std::string dir;
  int ipx_gw = -1, nb_gw = -1;
  HINSTANCE spx = 0, nb = 0;
  WORD hub_id = 0;
  std::vector<SHUBREQ*> opened;

  void SetUp() override {
    char tmpl[] = "/tmp/engines-side-by-side-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("ZUR_CFGDIR", dir.c_str(), 1);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    NWIPX_CONFIG ipx{0x00C00000u | (uint32_t(getpid()) & 0xFFFF), dir.c_str(), "", 18, 8};
    nwipx_configure(&ipx);
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    ASSERT_TRUE(desktop_open(c));
    shub_reset();
    netbios_reset();
    netbios_set_dir(dir.c_str());
    netbios_desktop_attach();
  }
  void TearDown() override {
    for (HINSTANCE e : {spx, nb})
      if (e >= HINSTANCE(32) && desktop_task_exit_code(e) == -1) {
        SHUBREQ* r = session(e == spx ? 'A' : 'C');
        if (r) {
          r->code = SHUBRQ_SHUTDOWNCE;
          CIREQUEST(r);
          desktop_run_until([&] { return desktop_task_exit_code(e) != -1; }, 30000);
        }
      }
    desktop_close();
    shub_reset();
    netbios_reset();
    for (int* pid : {&ipx_gw, &nb_gw})
      if (*pid > 0) {
        kill(*pid, SIGTERM);
        waitpid(*pid, nullptr, 0);
      }
    std::filesystem::remove_all(dir);
  }
  // The store: SPXGATE's adapter record with sessions A and B, NBGATE's with session C.
  void write_store() {
    Record nw{CFGREC_NETWARE, std::vector<uint8_t>(NETWARE_SIZE)};
    nw.text(NW_NAMES, "SIMGW");
    Record nbr{nbgate::CFGREC_NETBIOS, std::vector<uint8_t>(nbgate::NB_RECORD_SIZE)};
    nbr.text(nbgate::NB_NAMES, "NBGW");
    nbr.data[nbgate::NB_SEND_TIMEOUT] = 5;
    nbr.data[nbgate::NB_RECEIVE_TIMEOUT] = 30;
    nbr.word(nbgate::NB_MAX_SENDS, 2);
    nbr.word(nbgate::NB_MAX_RECEIVES, 2);
    Record global{CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)};
    std::vector<Record> records = {nw, nbr, global};
    for (auto [letter, connection] : {std::pair{'A', "NETWARE"}, {'B', "NETWARE"}, {'C', "NETBIOS"}}) {
      Record s{CFGREC_SESSION, std::vector<uint8_t>(SESSION_SIZE)};
      s.text(SESS_CONNECTION, connection);
      s.data[SESS_LETTER] = uint8_t(letter);
      s.word(SESS_MODEL, 2);
      records.push_back(s);
    }
    std::string file = sitecfg_default_file();
    ASSERT_EQ(CFGWOPEN(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2), 0);
    ASSERT_EQ(CFGWLOAD(), 0);
    for (const Record& r : records) {
      WORD rid = 0;
      ASSERT_EQ(CFGWADDRECORD(r.type, nullptr, WORD(r.data.size()), r.data.data(), &rid), 0);
    }
    ASSERT_EQ(CFGWSAVE(0, nullptr, nullptr), 0);
    ASSERT_EQ(CFGWCLOSE(), 0);
  }
  bool start_gateway(const std::string& name, const std::string& script, std::vector<std::string> args, int* pid) {
    std::string path = dir + "/" + name + ".txt", ready = dir + "/" + name + ".ready";
    std::ofstream(path) << script;
    args.insert(args.begin(), SIMGW_PATH);
    args.insert(args.end(), {"--script", path, "--log", dir + "/" + name + ".log", "--ready", ready, "--exit-after",
                             "30000"});
    return spawn_until_ready(args, ready, pid);
  }
  std::string logs() {
    std::string s = read_file(dir + "/ipx.log") + "----\n" + read_file(dir + "/nb.log") + "----\n";
    for (const MessageBoxRecord& b : desktop_boxes()) s += "[" + b.text + "]\n";
    return s + "exit codes " + std::to_string(desktop_task_exit_code(spx)) + " " +
           std::to_string(desktop_task_exit_code(nb)) + "\n";
  }
  SHUBREQ* session(char letter) {
    if (!hub_id) {
      SHUBRESULT* reg = CIREGISTER("tester");
      if (reg->rc != SHUB_RC_OK) return nullptr;
      hub_id = reg->q.id;
    }
    SHUBREQ* req = nullptr;
    desktop_run_until(
        [&] {
          SHUBRESULT* r = CIOPENSESSION(hub_id, WORD(letter), 0, 0);
          if (r->rc == SHUB_RC_OK) req = r->p.req;
          return req != nullptr;
        },
        5000);
    if (req) opened.push_back(req);
    return req;
  }
  // The first three cells of the session's screen (buffer codes), empty without a screen.
  std::vector<uint8_t> top_left(SHUBREQ* req) {
    req->code = SHUBRQ_PSREADBEGIN;
    req->arg1 = 0;
    req->arg2 = 0;
    req->arg3 = 25;
    SHUBRESULT* r = CIREQUEST(req);
    std::vector<uint8_t> v;
    if (r->rc == SHUB_RC_OK && r->p.cells) v.assign(r->p.cells, r->p.cells + 3);
    req->code = SHUBRQ_PSREADEND;
    CIREQUEST(req);
    return v;
  }
  static bool drawn(const std::vector<uint8_t>& v) { return v.size() == 3 && v[0] && v[0] != 0x10; }
  bool gateway_saw(const std::string& name, const std::string& what) {
    return read_file(dir + "/" + name + ".log").find(what) != std::string::npos;
  }
};

TEST_F(EnginesSideBySide, SpxgateServesAAndBWhileNbgateServesC) {
  write_store();
  char net[16];
  snprintf(net, sizeof net, "%08X", 0x00C00000u | (uint32_t(getpid()) & 0xFFFF));
  ASSERT_TRUE(start_gateway("ipx", host_script({{2, "c1"}, {3, "c2"}}), {"--dir", dir, "--network", net}, &ipx_gw));
  ASSERT_TRUE(start_gateway("nb", host_script({{2, "c3"}}),
                            {"--netbios", "NBGW", "--netbios-dir", dir, "--dir", dir + "/ipx"}, &nb_gw));
  spx = HINSTANCE(WinExec("SPXGATE", SW_SHOWMINNOACTIVE));
  ASSERT_GE(spx, 32);
  nb = HINSTANCE(WinExec("NBGATE", SW_SHOWMINNOACTIVE));
  ASSERT_GE(nb, 32);

  SHUBREQ* a = session('A');
  SHUBREQ* b = session('B');
  SHUBREQ* c = session('C');
  ASSERT_TRUE(a && b && c) << logs();
  for (SHUBREQ* r : {a, b, c}) {
    r->code = SHUBRQ_CONNECT;
    CIREQUEST(r);
  }
  std::vector<uint8_t> sa, sb, sc;
  bool all = desktop_run_until(
      [&] {
        sa = top_left(a), sb = top_left(b), sc = top_left(c);
        return drawn(sa) && drawn(sb) && drawn(sc);
      },
      30000);
  ASSERT_TRUE(all) << logs();
  // Each session shows its own host's letter: A, B and C are consecutive buffer codes.
  for (const auto* v : {&sa, &sb, &sc}) EXPECT_TRUE((*v)[0] == (*v)[1] && (*v)[1] == (*v)[2]);
  EXPECT_EQ(sb[0], sa[0] + 1);
  EXPECT_EQ(sc[0], sa[0] + 2);
  EXPECT_EQ(desktop_task_exit_code(spx), -1);
  EXPECT_EQ(desktop_task_exit_code(nb), -1);

  // Enter at A reaches SPXGATE's gateway, Enter at C NBGATE's.
  for (SHUBREQ* r : {a, c}) {
    r->code = SHUBRQ_SENDKEY;
    r->arg1 = 0x800A;
    EXPECT_EQ(CIREQUEST(r)->rc, SHUB_RC_OK);
    desktop_run();
  }
  EXPECT_TRUE(desktop_run_until([&] { return gateway_saw("ipx", "expect matched") && gateway_saw("nb", "expect matched"); },
                                20000))
      << logs();

  // Ending SPXGATE leaves NBGATE serving C.
  a->code = SHUBRQ_SHUTDOWNCE;
  EXPECT_EQ(CIREQUEST(a)->rc, SHUB_RC_OK);
  EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(spx) != -1; }, 30000));
  EXPECT_EQ(desktop_task_exit_code(nb), -1);
  std::vector<uint8_t> still = top_left(c);
  EXPECT_EQ(still, sc);
  c->code = SHUBRQ_SHUTDOWNCE;
  EXPECT_EQ(CIREQUEST(c)->rc, SHUB_RC_OK);
  EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(nb) != -1; }, 30000));
  EXPECT_TRUE(gateway_saw("ipx", "client terminated the connection")) << logs();
}

}  // namespace
