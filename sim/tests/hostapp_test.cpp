// simgw's host application: faults in its text are found with their file and line, a Read
// Modified is read back by its fields' addresses, and the sample host (and a larger model's
// screen) work through SPXGATE and the terminal on a desktop, as a user drives them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scratch.h"
#include "sim/hostapp.h"

namespace {

namespace fs = std::filesystem;

std::vector<sim::AppLine> lines_of(const std::string& text) {
  std::vector<sim::AppLine> out;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); n++) out.push_back({n, line});
  return out;
}

// ---- the text ----------------------------------------------------------------------------------

TEST(HostAppText, FaultsNameTheirLine) {
  // An accepted text whose one rule tests a field of its own screen and goes back to that same
  // screen, so both names resolve inside these three lines.
  const char* const logon = "screen a\n  input user 5 15 8\n  on Enter user=X goto a\n";
  // Rows and columns count from 0, and the cell before a field holds its attribute. "ABC" at
  // column 1 fills columns 1 to 3, so "D" at column 3 needs column 2 for its attribute and is
  // refused. An input of length 4 at column 1 ends at column 4: a text at column 6 puts its
  // attribute in the free column 5, while one at column 5 would need column 4. "TOO LONG" at
  // column 75 would reach column 82 of a row that ends at 79.
  const struct {
    const char* text;
    // Any other number is the terminal model whose screen size the layout is checked against,
    // which is why row 30 passes on model 3 and row 24 fails on model 2.
    int model;  // 0: the fault is found while reading
    // The start of the expected message, with file and line; a case with no text here must be
    // accepted.
    const char* error;
  } cases[] = {
      {"screen a\n  colour 1 1\n", 0, "t.host:2: unknown line 'colour'"},
      {"screen a\n  text 1 1 \"no end\n", 0, "t.host:2: a quoted text has no closing quote"},
      {"screen a\n  text 1 x \"A\"\n", 0, "t.host:2: a row and a column"},
      {"screen a\n  text 1 1 \"A\" blinking\n", 0, "t.host:2: unknown attribute 'blinking'"},
      {"screen a\n  input f 1 1 0\n", 0, "t.host:2: the field's length"},
      {"screen a\n  input f 1 1 2 \"ABC\"\n", 0, "t.host:2: the text is longer than the field"},
      {"screen a\n  on Enter goto\n", 0, "t.host:2: an on line is"},
      {"screen a\n  on PF25 goto a\n", 0, "t.host:2: unknown key 'PF25'"},
      {"screen a\n  on Enter jump a\n", 0, "t.host:2: unknown action 'jump'"},
      {"screen a\n\n  on Enter goto b\n", 0, "t.host:3: there is no screen 'b'"},
      {"screen a\n  on Enter pw=X goto a\n", 0, "t.host:2: screen 'a' has no input field 'pw'"},
      {"screen a\n  cursor pw\n", 0, "t.host:2: screen 'a' has no input field 'pw'"},
      {"screen a\n  input f 1 1 2\n  input f 2 1 2\n", 0, "t.host:3: a second field 'f'"},
      {"screen a\nscreen a\n", 0, "t.host:2: a second screen 'a'"},
      {"screen a\n  text 24 0 \"A\"\n", 2, "t.host:2: row 24 is off the screen of model 2 (24 rows of 80 columns)"},
      {"screen a\n  text 30 0 \"A\"\n", 3, ""},  // model 3 has 32 rows
      {"screen a\n  text 1 75 \"TOO LONG\"\n", 2, "t.host:2: the field runs past the row's last column"},
      {"screen a\n  text 1 1 \"ABC\"\n  text 1 3 \"D\"\n", 2, "t.host:3: row 1 column 2 is taken by the field of line 2"},
      {"screen a\n  input f 1 1 4\n  text 1 6 \"X\"\n", 2, ""},  // the next field's attribute ends it
      {"screen a\n  input f 1 1 4\n  text 1 5 \"X\"\n", 2, "t.host:3: row 1 column 4 is taken"},
      {"screen a\n  input f 1 1 4\n  text 1 6 \"X\"\n  text 1 5 \"\"\n", 2, "t.host:4: row 1 column 4 is taken"},
      {"screen a\n  text 23 1 \"A\"\n  on Enter message \"M\"\n", 2, "t.host:1: the message line (row 23) crosses the field of line 2"},
      {"screen a\n  text 23 1 \"A\"\n  message-line 22\n  on Enter message \"M\"\n", 2, ""},
      {logon, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sim::HostApp app;
    std::string error;
    bool read = sim::app_parse("t.host", lines_of(c.text), app, error);
    // The layout check needs a fully read application, so it is skipped after a reading fault, and
    // error keeps the message of the step that failed.
    if (read && c.model) read = sim::app_check(app, c.model, error);
    if (*c.error) {
      EXPECT_FALSE(read);
      // rfind from position 0 is a starts-with test: the table pins the file, the line and the
      // first words, and the rest of a message may change freely.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    } else {
      EXPECT_TRUE(read) << error;
    }
  }
}

TEST(HostAppText, QuotesAndCommentsInText) {
  sim::HostApp app;
  std::string error;
  ASSERT_TRUE(sim::app_parse("t.host",
                             lines_of("screen a  # the first\n"
                                      "  text 0 1 \"OPTION #1: \\\"A\\\" \\\\ B\" bright  # a comment\n"
                                      "  input f 1 1 8\n"
                                      "  on Enter f=\"A B\" message \"x=y\"\n"),
                             app, error))
      << error;
  // The ASSERT above ends the test when reading fails, so the first screen is not reached for in a
  // half-read application.
  const sim::AppScreen& s = app.screens[0];
  EXPECT_EQ(s.items[0].text, "OPTION #1: \"A\" \\ B");
  EXPECT_TRUE(s.items[0].bright);
  ASSERT_EQ(s.rules.size(), 1u);
  ASSERT_EQ(s.rules[0].when.size(), 1u);
  // A condition's value may be quoted to hold a space. The = in the quoted message is no
  // condition, which is why exactly one is expected.
  EXPECT_EQ(s.rules[0].when[0].second, "A B");
  EXPECT_EQ(s.rules[0].arg, "x=y");
}

// ---- the terminal's answer ---------------------------------------------------------------------

TEST(HostAppReply, FieldsByTheirAddress) {
  // Each answer is the key's code, two bytes of cursor address, then for each modified field an
  // SBA order (0x11), an address and EBCDIC text. In a 12-bit address each byte gives its low six
  // bits: C6 5F is 6 * 64 + 31 = 415. When the top two bits of the first byte are zero the address
  // is 14-bit binary: 0D FF is 13 * 256 + 255 = 3583.
  const struct {
    std::vector<uint8_t> ru;
    uint8_t aid;
    // -1 stands for an answer that carries no cursor address, as with PA1, which sends its key
    // code alone.
    int cursor;
    // Pairs of the field's buffer address and its text in ASCII. Nulls inside a field and blanks
    // at its end are dropped, so C4 00 84 40 gives "Dd"; an order that breaks off before its full
    // address adds no field.
    std::vector<std::pair<int, std::string>> fields;
  } cases[] = {
      {{0x6C}, 0x6C, -1, {}},                                           // PA1: a short read
      {{0x7D, 0xC6, 0x5F}, 0x7D, 415, {}},                              // Enter, nothing modified
      {{0x7D, 0x40, 0x40, 0x11, 0xC6, 0x5F, 0xC4, 0x00, 0x84, 0x40}, 0x7D, 0, {{415, "Dd"}}},
      {{0xF3, 0x0D, 0xFF, 0x11, 0x0D, 0xEB, 0xF4, 0xF2}, 0xF3, 3583, {{3563, "42"}}},  // 14-bit
      {{0x7D, 0x40, 0x40, 0x11, 0x40, 0xC1, 0xC1, 0x11, 0x40}, 0x7D, 0, {{1, "A"}}},    // an SBA cut short
  };
  for (const auto& c : cases) {
    sim::AppReply r = sim::app_parse_reply(c.ru.data(), c.ru.size());
    EXPECT_EQ(r.aid, c.aid);
    EXPECT_EQ(r.cursor, c.cursor);
    EXPECT_EQ(r.fields, c.fields);
  }
}

// ---- through the engine and the terminal --------------------------------------------------------

const std::string kBin = ZUR_BINARY_DIR;
// Both paths are macros set by the build: programs are started from the build tree, while the
// session script and the sample host are taken from the source tree.
const std::string kSrc = ZUR_SOURCE_DIR;

// A file that doesn't exist yet reads as an empty string, which lets run() search the gateway's
// log before the gateway has created it.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Starts a program in dir with its output in two files and returns its pid at once; the caller has
// to wait for it. args[0] must be a path, since execv doesn't search PATH, and env is added to the
// inherited environment, replacing variables of the same name.
pid_t spawn(const std::vector<std::string>& args, const std::string& dir, const std::map<std::string, std::string>& env,
            const std::string& out, const std::string& err) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, so the test program's exit handlers and unflushed buffers,
    // copied by fork, don't run or print twice. 126 means the setup failed, 127 that the program
    // could not be started.
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    // Standard input is /dev/null, so a program that reads it gets end of file rather than waiting
    // on the tester's keyboard.
    dup2(in, 0);
    std::vector<char*> a;
    for (const auto& x : args) a.push_back(const_cast<char*>(x.c_str()));
    // execv finds the end of the argument list by this null pointer. The strings themselves stay
    // owned by args, which lives until the exec.
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  return pid;
}

class HostAppRun : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = scratch_dir_for_test();
    // Stops here without a directory: with an empty dir the next lines would create /net and
    // /windows at the root.
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir + "/net");
    fs::create_directories(dir + "/windows");
  }
  void TearDown() override { fs::remove_all(dir); }

  struct Run {
    // -2 remains when run() gives up before starting the programs, and can't be mistaken for the
    // exit codes 0, 1 and 2 that the tests expect.
    int gateway = -2, desktop = -2;
    std::string screens, log, gatewayErr;
  };

  // The gateway with `host`, a store for a display of `model`, and the desktop with SPXGATE and
  // the terminal running `steps`. The file `unbound` is made once the host has logged off, for
  // the steps to wait for.
  Run run(const std::string& host, int model, const std::string& steps) {
    Run r;
    // The three variables are set for the inner bash alone. Its command stands in single quotes so
    // that this bash, which has them, expands $root, and not the outer shell, which doesn't.
    std::string cmd = "root='" + kSrc + "' build='" + kBin + "' work='" + dir +
                      "' bash -c '. \"$root/platform/terminal/session.sh\" && session_store " + std::to_string(model) + "'";
    if (std::system(cmd.c_str()) != 0) {
      ADD_FAILURE() << "no store";
      return r;
    }
    std::map<std::string, std::string> env = {
        {"ZUR_CFGDIR", dir}, {"NWIPXSPX_DIR", dir + "/net"}, {"NWIPXSPX_NETWORK", "00D0A770"}};
    pid_t gw = spawn({kBin + "/sim/simgw", "--dir", dir + "/net", "--network", "00D0A770", "--name", "SIMGW",
                      "--script", host, "--log", dir + "/simgw.log", "--ready", dir + "/gw.ready",
                      "--exit-after", "60000"},
                     dir, env, dir + "/gw.out", dir + "/gw.err");
    // Waits up to 10 seconds (1000 times 10 ms) for the gateway's ready file, so that the
    // desktop's programs don't look for a gateway that isn't there yet. poll without descriptors
    // is just a sleep.
    for (int i = 0; i < 1000 && !fs::exists(dir + "/gw.ready"); i++) poll(nullptr, 0, 10);
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the terminal opens it. The closing shutdown is what ends the desktop after the test's
    // own steps.
    std::ofstream(dir + "/steps.term") << "timeout 20000\n" << steps << "shutdown\n";
    pid_t desk = spawn({kBin + "/platform/desktop/desktop", "--batch", "--windir", dir + "/windows", "SPXGATE", ";",
                        "TERMINAL", "-f", dir + "/steps.term", "-o", dir + "/term.out", "A"},
                       dir, env, dir + "/desktop.out", dir + "/desktop.err");
    r.desktop = wait_bounded(desk, 90000, [&] {
      // The terminal's steps can't see the gateway's log, so the test watches it for them and
      // turns the "logged off" line into a file. Testing for that file first spares reading the
      // log again once it exists.
      if (!fs::exists(dir + "/unbound") && read_file(dir + "/simgw.log").find("logged off") != std::string::npos)
        std::ofstream(dir + "/unbound") << "\n";
    });
    // The gateway is waited for after the desktop, and the logs are read after both, so they hold
    // the whole session.
    r.gateway = wait_bounded(gw, 20000);
    r.screens = read_file(dir + "/term.out");
    r.log = read_file(dir + "/simgw.log");
    r.gatewayErr = read_file(dir + "/gw.err");
    // The failure is recorded with the output of both sides, but the results are still returned,
    // so the test's own checks run as well.
    if (r.desktop != 0) ADD_FAILURE() << read_file(dir + "/desktop.err") << r.screens << r.log;
    return r;
  }
  std::string sample() const { return kSrc + "/sim/samples/logon-menu.host"; }
  // Ends the steps of a session that should succeed. Without it the shutdown could follow the
  // goodbye screen before the host has logged off, and the gateway would exit with 1.
  std::string unbound() const { return "wait-file " + dir + "/unbound\n"; }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Three tries: DEMO with DEMOPX is refused, an erased user id gets its own message, and demo with
// demopw in small letters reaches the menu. EraseEOF acts at the cursor, so the refused screen has
// to come back with the cursor on the user id.
TEST_F(HostAppRun, WrongLogonsAreRefusedWithAMessageUntilTheRightOne) {
  Run r = run(sample(), 2,
              "wait USERID\ntype DEMO\nkey Tab\ntype DEMOPX\nkey Enter\nwait Wrong user id\ndump\n"
              "key EraseEOF\nkey Enter\nwait Please type your user id\ndump\n"
              "type demo\nkey Tab\ntype demopw\nkey Enter\nwait MAIN MENU\nkey PF3\nwait Goodbye\n" + unbound());
  EXPECT_EQ(r.gateway, 0) << r.log;
  // The refused logon's screen again, the user id kept and the password's field empty.
  EXPECT_TRUE(has(r.screens, "| USERID   ===> DEMO     ")) << r.screens;
  EXPECT_TRUE(has(r.screens, "| Wrong user id or password. Try again.")) << r.screens;
  EXPECT_TRUE(has(r.screens, "| Please type your user id.")) << r.screens;
  // The log shows two asterisks for the six letters typed, so it gives away neither the password
  // nor its length.
  EXPECT_TRUE(has(r.log, "Enter (userid=DEMO password=**): message \"Wrong user id")) << r.log;
  EXPECT_TRUE(has(r.log, "Enter (userid=demo password=**): goto menu")) << r.log;
  EXPECT_FALSE(has(r.log, "DEMOPX")) << "the typed password is in the log";
}

TEST_F(HostAppRun, MenuOptionsLeadToTheirScreensAndPf3Back) {
  Run r = run(sample(), 2,
              "wait USERID\ntype DEMO\nkey Tab\ntype DEMOPW\nkey Enter\nwait MAIN MENU\n"
              "type 1\nkey Enter\nwait up and running\ndump\nkey PF3\nwait OPTION\n"
              "type 2\nkey Enter\nwait REPORT\ndump\nkey PF3\nwait OPTION\n"
              "type 7\nkey Enter\nwait Choose\ndump\nkey Clear\nwait OPTION\n"
              "key PF3\nwait Goodbye\n" + unbound());
  EXPECT_EQ(r.gateway, 0) << r.log;
  EXPECT_TRUE(has(r.screens, "| SAMPLE HOST APPLICATION - NEWS OF THE DAY")) << r.screens;
  EXPECT_TRUE(has(r.screens, "| SAMPLE HOST APPLICATION - FILES")) << r.screens;
  EXPECT_TRUE(has(r.screens, "| Choose 1, 2 or 3.")) << r.screens;
  // Clear sends no fields, hence the empty option in its log line. It also wipes the terminal's
  // own screen, so the step that waits for OPTION passes once the host has sent the menu again.
  for (const char* line : {"screen 'news': PF3: goto menu", "screen 'files': PF3: goto menu",
                           "Enter (option=7): message", "Clear (option=): no rule: the screen again"})
    EXPECT_TRUE(has(r.log, line)) << line << "\n" << r.log;
}

TEST_F(HostAppRun, LogoffShowsTheGoodbyeThenUnbinds) {
  Run r = run(sample(), 2,
              "wait USERID\ntype DEMO\nkey Tab\ntype DEMOPW\nkey Enter\nwait MAIN MENU\ntype 3\nkey Enter\nwait Goodbye\ndump\n" +
                  unbound() + "dump\n");
  EXPECT_EQ(r.gateway, 0) << r.log;
  EXPECT_TRUE(has(r.screens, "| You are logged off. Goodbye.")) << r.screens;
  // The UNBIND is logged when the host ends the session and "logged off" once the terminal's side
  // has answered; the second line is the one that releases the waiting steps.
  size_t unbind = r.log.find("app on LU 2: UNBIND"), off = r.log.find("app on LU 2: logged off");
  ASSERT_NE(unbind, std::string::npos) << r.log;
  EXPECT_NE(off, std::string::npos) << "the UNBIND was answered\n" << r.log;
  // The terminal clears its screen at the UNBIND: the last dump holds no host text.
  EXPECT_FALSE(has(r.screens.substr(r.screens.rfind("Goodbye")), "SAMPLE HOST")) << r.screens;
}

// The steps end at the logon screen, so the shutdown takes the terminal away in mid-session. The
// gateway must report that with exit code 1, while the desktop still has to end with 0.
TEST_F(HostAppRun, LeavingBeforeTheLogoffFailsTheRun) {
  Run r = run(sample(), 2, "wait USERID\n");
  EXPECT_EQ(r.gateway, 1) << r.log;
  EXPECT_TRUE(has(r.log, "the client left before it logged off")) << r.log;
}

// A model 4 screen: Erase/Write Alternate, fields past the first 1920 cells and in column 0.
TEST_F(HostAppRun, LargerModelsUseTheAlternateScreen) {
  // Row 40 starts at cell 40 * 80 = 3200, well past the 1920 cells of a model 2. The two Enter
  // rules are tried in order: the first needs both fields to match, and the second, without
  // conditions, takes whatever is left. So 41 with no code gets "NO", and 42 with X1 logs off.
  std::ofstream(dir + "/m4.host") << "wait-logon\napp 2 4\nwait-disconnect\n"
                                                   << "screen ask\n"
                                                   << "  text 40 0 \"ROW FORTY:\" bright\n"
                                                   << "  input answer 40 12 3 numeric\n"
                                                   << "  input code 42 1 4\n"
                                                   << "  message-line 41\n"
                                                   << "  on Enter answer=42 code=X1 logoff bye\n"
                                                   << "  on Enter message \"NO\"\n"
                                                   << "screen bye\n  text 0 1 \"BYE\"\n";
  Run r = run(dir + "/m4.host", 4,
              "wait ROW FORTY\ntype 41\nkey Enter\nwait NO\ndump\nkey Home\ntype 42\nkey Tab\ntype X1\nkey Enter\n"
              "wait BYE\n" + unbound());
  EXPECT_EQ(r.gateway, 0) << r.log;
  // The text fills columns 0 to 9 and the input starts at column 12, which leaves two blanks
  // between them, the second being the input's attribute. The edge bar touches the R because the
  // text starts in column 0.
  EXPECT_TRUE(has(r.screens, "|ROW FORTY:  41 ")) << r.screens;
  EXPECT_TRUE(has(r.log, "Enter (answer=41 code=): message \"NO\"")) << r.log;
  EXPECT_TRUE(has(r.log, "Enter (answer=42 code=X1): logoff")) << r.log;
}

TEST_F(HostAppRun, AFaultyApplicationStopsTheGatewayWithItsLine) {
  const struct {
    const char* host;
    const char* error;
  } cases[] = {
      {"wait-logon\napp 2\nscreen a\n  text 0 1 \"A\"\n  on Enter goto nowhere\n", "bad.host:5: there is no screen 'nowhere'"},
      {"wait-logon\napp 2 2\nscreen a\n  text 30 1 \"A\"\n", "bad.host:4: row 30 is off the screen of model 2"},
      {"wait-logon\napp 2 9\nscreen a\n", "bad.host:2: an app step is: app LU [MODEL]"},
      {"wait-logon\napp 2\n", "bad.host:2: the app step needs the application's screens"},
      {"wait-logon\napp 2\nscreen a\n  text 1 1 \"\x01\"\n", "bad.host:4: the text holds a character that is not printable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::ofstream(dir + "/bad.host", std::ios::trunc) << c.host;
    // The script is given by its bare name, which works because spawn changes to dir first, and so
    // the expected messages begin with bad.host and not with a scratch path.
    pid_t gw = spawn({kBin + "/sim/simgw", "--dir", dir + "/net", "--script", "bad.host", "--log", dir + "/simgw.log"},
                     dir, {}, dir + "/gw.out", dir + "/gw.err");
    EXPECT_EQ(wait_bounded(gw, 10000), 2);
    std::string err = read_file(dir + "/gw.err");
    // The fault has to be the first thing on the error output, after the program's name.
    EXPECT_EQ(err.rfind(std::string("simgw: ") + c.error, 0), 0u) << err;
  }
}

}  // namespace
