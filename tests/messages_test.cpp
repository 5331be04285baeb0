// What a user reads when a run goes wrong, on the desktop command with an engine, its simulated
// gateway and the terminal, configured from the sample texts as the documentation does it: a
// gateway that is not there is named in words, a logon the gateway refuses shows its dialog's
// text, and a store that cannot be read names its file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = ZUR_BINARY_DIR;
const std::string kSrc = ZUR_SOURCE_DIR;

struct Outcome {
  int status;       // the desktop's exit status; -1 when it did not exit (a signal, a time-out)
  std::string out;  // its standard output and standard error together
};

class Messages : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = scratch_dir_for_test();
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir + "/windows");
    fs::create_directories(dir + "/net");
  }
  void TearDown() override { fs::remove_all(dir); }

  // The store from a sample configuration text, with a short gateway search.
  void store_from(const std::string& sample, const std::string& adapter_id) {
    std::string c = kBin + "/tools/cfgstore/cfgstore ";
    ASSERT_EQ(0, std::system((c + "convert " + dir + "/COM.CFG " + kSrc + "/docs/samples/" + sample + " >/dev/null").c_str()));
    ASSERT_EQ(0, std::system((c + "set " + dir + "/COM.CFG " + adapter_id + " retrycount=1 retrywait=1 >/dev/null").c_str()));
  }

  // Runs a shell line in the work directory (the gateway started with & before the desktop),
  // bounded, and gives the desktop's status: the line ends with it.
  Outcome run(const std::string& env, const std::string& gateway, const std::string& engine, const std::string& steps) {
    FILE* f = std::fopen((dir + "/run.term").c_str(), "w");
    std::fputs(steps.c_str(), f);
    std::fclose(f);
    std::string line = "cd " + dir + " && export ZUR_CFGDIR=" + dir + " " + env + "; ";
    // Each process is bounded, and killed when it does not end on the time-out's signal; the
    // desktop starts once the gateway is on its network (its ready file), within 15 seconds.
    if (!gateway.empty())
      line += "timeout -k 5 60 " + gateway + " --log " + dir + "/gw.log --ready " + dir + "/gw.ready --exit-after 30000 & " +
              "i=0; while [ ! -e " + dir + "/gw.ready ] && [ $i -lt 300 ]; do sleep 0.05; i=$((i+1)); done; ";
    line += "timeout -k 5 60 " + kBin + "/platform/desktop/desktop --batch --windir " + dir + "/windows " + engine +
            " ';' TERMINAL -t 3000 -f " + dir + "/run.term A; echo \"status $?\"";
    if (!gateway.empty()) line += "; kill %1 2>/dev/null; wait";
    Outcome r{-1, ""};
    FILE* p = popen(("sh -c '" + quoted(line) + "' 2>&1 </dev/null").c_str(), "r");
    if (!p) return r;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    pclose(p);
    size_t at = r.out.rfind("status ");
    if (at != std::string::npos) {
      int st = std::atoi(r.out.c_str() + at + 7);
      r.status = st >= 128 ? -1 : st;  // a signal or the time-out's kill
    }
    return r;
  }
  static std::string quoted(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
};

// No gateway of the configured name answers: the search gives up, the engine goes OFFLINE, and
// the terminal stops waiting for the host and says why in words, not only with the number.
TEST_F(Messages, AGatewayOfThatNameIsNotFound) {
  struct Case {
    const char* engine;
    const char* sample;
    const char* adapter;
    std::string env, gateway;
  } cases[] = {
      {"SPXGATE", "netware.cfg", "3", "NWIPXSPX_DIR=" + dir + "/net NWIPXSPX_NETWORK=00D01234",
       kBin + "/sim/simgw --dir " + dir + "/net --network 00D01234 --name OTHER"},
      {"NBGATE", "netbios.cfg", "2", "NETBIOS_DIR=" + dir + "/net", kBin + "/sim/simgw --netbios OTHER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    fs::remove(dir + "/COM.CFG");
    store_from(c.sample, c.adapter);
    Outcome r = run(c.env, c.gateway, c.engine, "timeout 40000\nwait USERID\nshutdown\n");
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("terminal: line 2: stopped waiting for the text 'USERID': Gateway not found. Offline (944)"))
        << r.out;
  }
}

// The gateway refuses the logon (it wants a user id the store does not give): its logon dialog
// opens, and a batch run, which answers no dialog, says what it asks; the terminal says where
// the connection stands; the engine ends cleanly when the terminal shuts it down meanwhile.
TEST_F(Messages, ALogonTheGatewayRefusesShowsTheDialogsText) {
  store_from("netware.cfg", "3");
  Outcome r = run("NWIPXSPX_DIR=" + dir + "/net NWIPXSPX_NETWORK=00D01234",
                  kBin + "/sim/simgw --dir " + dir + "/net --network 00D01234 --name SIMGW --user JOE", "SPXGATE",
                  "timeout 4000\nwait USERID\nshutdown\n");
  EXPECT_EQ(1, r.status) << "the terminal's time-out, and no crash\n" << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("desktop: [ZUZAVEV Userid/Password] Attempting connection with: SIMGW (a dialog, left open: no console"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("terminal: line 2: timed out waiting for the text 'USERID'")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("terminal: session A: Connecting to the gateway (904).")) << r.out;
}

// Without a store the engine's numbered message is followed by the file it could not read.
TEST_F(Messages, AStoreThatCannotBeReadNamesItsFile) {
  Outcome r = run("", "", "SPXGATE", "wait USERID\n");
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Cannot read configuration file: 7104.\n" + dir + "/COM.CFG -> OK")) << r.out;
}

}  // namespace
