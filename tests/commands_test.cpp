// The commands a user runs answer --help with their usage and --version with the version, both
// with exit status 0; wrong calls are refused with a message and status 2.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Both directories are fixed at build time. The tests start the programs from there through the
// shell and judge them only by exit status and printed text.
const std::string kBin = ZUR_BINARY_DIR;
const std::string kSrc = ZUR_SOURCE_DIR;

struct Outcome {
  int status;
  std::string out;  // standard output and standard error together
};

// Runs a shell command line to its end, with no time limit. Input comes from /dev/null, so a
// program that reads it meets end of file instead of waiting for a user. A status of -1 means that
// the pipe could not be opened or that the shell did not exit normally.
Outcome run(const std::string& command) {
  Outcome r{-1, ""};
  FILE* p = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // Called only after the output is read to its end; closing the pipe earlier could stop a program
  // that is still writing.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

struct Command {
  const char* path;  // below the build directory, or the source directory's scripts
  const char* name;  // as --version shows it
  bool script;
  // Table entries that give only three values get this default.
  const char* usage = "usage: ";  // how --help begins (Google Benchmark's own for its programs)
};

const Command kCommands[] = {
    {"platform/desktop/desktop", "desktop", false}, {"sim/simgw", "simgw", false},
    {"sim/dngw/dngw", "dngw", false},               {"tools/cfgstore/cfgstore", "cfgstore", false},
    {"keyboard/dosmode/setkbmode", "setkbmode", false}, {"bench/lan_carriage_bench", "lan_carriage_bench", false},
    {"bench/spxgate_e2e_bench", "spxgate_e2e_bench", false}, {"bench/gateway_soak", "gateway_soak", false},
    {"scripts/demo", "demo", true},
    {"scripts/replay", "replay", true},               {"scripts/demo-print", "demo-print", true},
    {"scripts/demo-transfer", "demo-transfer", true},
    {"bench/term3270_bench", "term3270_bench", false, "benchmark ["},
    {"bench/shub_bench", "shub_bench", false, "benchmark ["},
    {"bench/win16_core_bench", "win16_core_bench", false, "benchmark ["},
};

TEST(UserCommands, AnswerHelpAndVersion) {
  for (const Command& c : kCommands) {
    std::string path = (c.script ? kSrc : kBin) + "/" + c.path;
    if (access(path.c_str(), X_OK) != 0) continue;  // a benchmark this build leaves out
    SCOPED_TRACE(path);
    Outcome help = run(path + " --help");
    EXPECT_EQ(0, help.status) << help.out;
    // Position 0 means the output begins with the usage. Standard error is merged in, so a warning
    // printed ahead of it fails the test too.
    EXPECT_EQ(0u, help.out.find(c.usage)) << help.out;
    Outcome version = run(path + " --version");
    EXPECT_EQ(0, version.status) << version.out;
    // The line break is part of the match, so a longer version with the same beginning does not
    // pass.
    EXPECT_EQ(0u, version.out.find(std::string(c.name) + " " + ZUR_VERSION + "\n")) << version.out;
  }
}

TEST(UserCommands, TheDesktopSaysWhatEachProgramIs) {
  Outcome list = run(kBin + "/platform/desktop/desktop --list");
  ASSERT_EQ(0, list.status);
  // The blanks between name and description are matched as well, so a change of column width in
  // the list shows up here.
  for (const char* line : {"SPXGATE    3270 gateway client engine over IPX/SPX", "QTRAN      file transfer front end",
                           "QMTSO      link transfer engine for a TSO host"})
    EXPECT_NE(std::string::npos, list.out.find(line)) << list.out;
}

TEST(UserCommands, TheSimulatedGatewayRefusesWhatItCannotDo) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"--netbios", "--netbios needs a value"},
      {"--netbios ''", "--netbios needs the gateway's name"},
      {"--name GATEWAY12", "gateway name 'GATEWAY12' is longer than 8 characters"},
      {"--netbios NBGATEWAY", "gateway name 'NBGATEWAY' is longer than 8 characters"},
      {"--bogus", "unknown option --bogus"},
  };
  // The shell turns '' into an empty argument, which separates a missing value from an empty name.
  // Both long names have nine characters, one over the limit.
  for (const Case& c : cases) {
    Outcome r = run(kBin + "/sim/simgw " + c.args);
    EXPECT_EQ(2, r.status) << c.args << ": " << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.message)) << c.args << ": " << r.out;
  }
}

}  // namespace
