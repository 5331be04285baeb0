// The TERMINAL program on a desktop against the test engine: scripts from the command line, a
// file and a pipe, the interactive form fed through a pipe, and the failure paths.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "term_engine.h"
#include "win16/desktop.h"
#include "win16/profile.h"
#include "win16/windows.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Program : public ::testing::Test {
 protected:
  std::string dir;
  std::string out;
  void SetUp() override {
    shub_reset();
    dir = ::testing::TempDir() + "terminal-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << dir;
    out = dir + "/out.txt";
    DesktopConfig cfg;
    cfg.virtual_clock = true;
    cfg.windows_dir = dir;
    ASSERT_TRUE(desktop_open(cfg));
    termeng::reset();
  }
  void TearDown() override {
    desktop_close();
    shub_reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  void start_engine() { ASSERT_GE(WinExec("TERMTENG", 1), 32u); }
  // Starts the terminal and runs the desktop until it ends; its exit code.
  int run_terminal(const std::string& args, DWORD max_ms = 60000) {
    UINT h = WinExec(("TERMINAL " + args).c_str(), 1);
    EXPECT_GE(h, 32u);
    if (h < 32) return -1;
    HINSTANCE inst = (HINSTANCE)h;
    desktop_run_until([&] { return desktop_instance_task(inst) == 0; }, max_ms);
    return desktop_task_exit_code(inst);
  }
};

TEST_F(Program, ScriptedLogonTypesWaitsAndDumps) {
  start_engine();
  int rc = run_terminal("-o " + out +
                        " -e \"wait USERID: | type alice | key Tab | type pw | key Enter | wait WELCOME | dump | dump status\"");
  EXPECT_EQ(rc, 0);
  // The characters as data keys, Tab and Enter as their key function codes.
  EXPECT_EQ(termeng::engine().keys,
            (std::vector<WORD>{'a', 'l', 'i', 'c', 'e', 0x823E, 'p', 'w', 0x800A}));
  std::string text = slurp(out);
  EXPECT_NE(text.find("|WELCOME alicepw"), std::string::npos) << text;
  EXPECT_NE(text.find("cursor 1 0\n"), std::string::npos) << text;
  // The password typed into the non-display field never shows.
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  // The status line, its column-0 symbol drawn and the session letter at column 78.
  size_t st = text.rfind("\n|4");
  ASSERT_NE(st, std::string::npos) << text;
  EXPECT_EQ(text.substr(st + 1 + 79, 2), "A ");
  // The terminal closed its session and left the hub; the engine is still up.
  EXPECT_EQ(termeng::engine().funcs.back(), DIF_DEREGISTER);
  EXPECT_EQ(termeng::engine().shutdowns, 0);
}

TEST_F(Program, KeysWaitUntilTheKeyboardIsFree) {
  start_engine();
  termeng::set_keyboard(1);
  UINT h = WinExec(("TERMINAL -o " + out + " -e \"type x | dump\"").c_str(), 1);
  ASSERT_GE(h, 32u);
  desktop_advance(3000);
  EXPECT_TRUE(termeng::engine().keys.empty());
  termeng::set_keyboard(0);
  termeng::changed();
  desktop_run_until([&] { return desktop_instance_task((HINSTANCE)h) == 0; }, 5000);
  EXPECT_EQ(termeng::engine().keys, std::vector<WORD>{'x'});
  EXPECT_EQ(desktop_task_exit_code((HINSTANCE)h), 0);
}

// The connection keys go to the engine at once, with the keyboard locked, as a person presses
// them when the gateway has gone.
TEST_F(Program, ConnectionKeysNeedNoFreeKeyboard) {
  start_engine();
  termeng::set_keyboard(1);
  int rc = run_terminal("-o " + out + " -e \"key OnlineToggle | key onlinetoggle | key Reconnect | key NextGateway\"");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(termeng::engine().keys, (std::vector<WORD>{0x8255, 0x8255, 0x8236, 0x8256}));
}

TEST_F(Program, TimeOutFailsAndSkipsToTheShutdown) {
  start_engine();
  int rc = run_terminal("-o " + out + " -e \"timeout 2000 | wait NEVER | key Enter | echo not here | shutdown\"");
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(termeng::engine().keys.empty());
  EXPECT_EQ(slurp(out), "");
  EXPECT_EQ(termeng::engine().shutdowns, 1);
  // ShutdownCE ended the engine as well: the desktop is empty.
  desktop_run();
  EXPECT_EQ(desktop_task_count(), 0);
}

TEST_F(Program, ExpectChecksTheScreenAtOnce) {
  start_engine();
  EXPECT_EQ(run_terminal("-e \"expect SAMPLE LOGON | expect USERID:\""), 0);
  EXPECT_EQ(run_terminal("-e \"expect WELCOME\""), 1);
}

TEST_F(Program, UnquotedStepsTakeTheRestOfTheLine) {
  // As the desktop command hands them on: its words joined with blanks, quotes gone.
  start_engine();
  EXPECT_EQ(run_terminal("-o " + out + " -e wait USERID: | type \"q r\" | echo  two  blanks"), 0);
  EXPECT_EQ(termeng::engine().keys, (std::vector<WORD>{'q', ' ', 'r'}));
  EXPECT_EQ(slurp(out), "two  blanks\n");
}

TEST_F(Program, SessionThatNeverAppearsFails) {
  start_engine();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_terminal("-t 1500 B -e dump"), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "terminal: no engine serves session B (sessions served: A)\n");
}

TEST_F(Program, WaitsForTheEngineToRegister) {
  UINT h = WinExec(("TERMINAL -o " + out + " -e \"wait LOGON | echo seen\"").c_str(), 1);
  ASSERT_GE(h, 32u);
  desktop_advance(2000);
  start_engine();
  desktop_run_until([&] { return desktop_instance_task((HINSTANCE)h) == 0; }, 5000);
  EXPECT_EQ(desktop_task_exit_code((HINSTANCE)h), 0);
  EXPECT_EQ(slurp(out), "seen\n");
}

TEST_F(Program, SessionEndedByTheEngineFailsTheNextStep) {
  start_engine();
  termeng::engine().answer_enter = false;
  UINT h = WinExec(("TERMINAL -o " + out + " -e \"key Enter | wait WELCOME | echo no\"").c_str(), 1);
  ASSERT_GE(h, 32u);
  desktop_advance(500);
  termeng::shut_down_from_engine();
  desktop_run_until([&] { return desktop_instance_task((HINSTANCE)h) == 0; }, 5000);
  EXPECT_EQ(desktop_task_exit_code((HINSTANCE)h), 1);
  EXPECT_EQ(slurp(out), "");
}

TEST_F(Program, ScriptFileAndShutdownAtEnd) {
  start_engine();
  std::string script = dir + "/logon.scr";
  std::ofstream(script) << "# log on\nwait USERID:\ndump buffer\ntype bob\nkey Enter\nwait WELCOME bob\ndump buffer\n";
  EXPECT_EQ(run_terminal("-x -o " + out + " -f " + script), 0);
  std::string text = slurp(out);
  // The buffer dump: hex cells and field attributes, then the cursor and the text rows.
  EXPECT_NE(text.find("\n57 45 4c 43 4f 4d 45 20 62 6f 62 00"), std::string::npos) << text;
  EXPECT_NE(text.find("SF(c0=e0) 55 53 45 52 49 44 3a SF(c0=c0)"), std::string::npos) << text;
  EXPECT_NE(text.find("\ncursor 1 0\n|WELCOME bob"), std::string::npos) << text;
  EXPECT_EQ(termeng::engine().shutdowns, 1);
}

TEST_F(Program, StepsFromAPipeWhenNotInteractive) {
  start_engine();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  UINT h = WinExec(("TERMINAL -o " + out + " -I " + std::to_string(fds[0])).c_str(), 1);
  ASSERT_GE(h, 32u);
  // The steps before a line that is no step run; after it only a shutdown would, and the
  // terminal fails.
  std::string lines = "wait USERID:\ntype z\nbogus step\necho done\n";
  ASSERT_EQ(write(fds[1], lines.data(), lines.size()), (ssize_t)lines.size());
  close(fds[1]);
  desktop_run_until([&] { return desktop_instance_task((HINSTANCE)h) == 0; }, 5000);
  close(fds[0]);
  EXPECT_EQ(desktop_task_exit_code((HINSTANCE)h), 1);
  EXPECT_EQ(termeng::engine().keys, std::vector<WORD>{'z'});
  EXPECT_EQ(slurp(out), "");
}

TEST_F(Program, InteractiveKeysFromThePipeAndTheScreenDrawn) {
  start_engine();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  UINT h = WinExec(("TERMINAL -i -x -o " + out + " -I " + std::to_string(fds[0])).c_str(), 1);
  ASSERT_GE(h, 32u);
  std::string keys = "ab\x1b[B\x1bOP\x0b\r";
  ASSERT_EQ(write(fds[1], keys.data(), keys.size()), (ssize_t)keys.size());
  desktop_run_until([&] { return termeng::engine().keys.size() >= 6; }, 5000);
  desktop_advance(500);
  EXPECT_EQ(termeng::engine().keys, (std::vector<WORD>{'a', 'b', 0x823A, 0x8020, 0x8007, 0x800A}));
  ASSERT_EQ(write(fds[1], "\x1d", 1), 1);  // Ctrl-]
  desktop_run_until([&] { return desktop_instance_task((HINSTANCE)h) == 0; }, 5000);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(desktop_task_exit_code((HINSTANCE)h), 0);
  EXPECT_EQ(termeng::engine().shutdowns, 1);  // -x took the engine down too
  std::string drawn = slurp(out);
  // The host's answer was drawn, with the status line in reverse video and the help line.
  EXPECT_NE(drawn.find("WELCOME ab"), std::string::npos);
  EXPECT_NE(drawn.find("\x1b[7m4"), std::string::npos);
  EXPECT_NE(drawn.find("^] quit"), std::string::npos);
  // The engine's alarm (for the Clear it refused) rang the tty's bell once.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\a'), 1);
}

TEST_F(Program, ScreenDrawnAgainWhenTheHubsNoticeWasLost) {
  start_engine();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  UINT h = WinExec(("TERMINAL -i -o " + out + " -I " + std::to_string(fds[0])).c_str(), 1);
  ASSERT_GE(h, 32u);
  desktop_advance(500);
  // The engine changes the screen; the hub's notice to the terminal cannot be posted.
  termeng::change_screen_later("CHANGED");
  desktop_knob_post_fail(1);
  desktop_advance(1000);
  desktop_knobs_reset();
  EXPECT_NE(slurp(out).find("CHANGED"), std::string::npos);
  ASSERT_EQ(write(fds[1], "\x1d", 1), 1);
  desktop_run_until([&] { return desktop_instance_task((HINSTANCE)h) == 0; }, 5000);
  close(fds[0]);
  close(fds[1]);
}

// ---- the printer device ----------------------------------------------------------------------
bool have_pdftotext() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

std::string pdf_text(const std::string& pdf) {
  std::string txt = pdf + ".txt";
  std::string cmd = "pdftotext -layout '" + pdf + "' '" + txt + "'";
  return std::system(cmd.c_str()) == 0 ? slurp(txt) : "";
}

// Upper-case letters, digits and blanks in the host's code.
std::vector<BYTE> ebcdic(const std::string& text) {
  std::vector<BYTE> out;
  for (char c : text) {
    if (c >= 'A' && c <= 'I') out.push_back((BYTE)(0xC1 + (c - 'A')));
    else if (c >= 'J' && c <= 'R') out.push_back((BYTE)(0xD1 + (c - 'J')));
    else if (c >= 'S' && c <= 'Z') out.push_back((BYTE)(0xE2 + (c - 'S')));
    else if (c >= '0' && c <= '9') out.push_back((BYTE)(0xF0 + (c - '0')));
    else out.push_back(0x40);
  }
  return out;
}

class Printing : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    spool = dir + "/SPOOL/FILE";
    pdf = spool + "/Session A.pdf";
  }
  void printer_in_win_ini() {
    WriteProfileString("windows", "device", "PDF Printer,PDFPRN,FILE:");
    WriteProfileString("devices", "PDF Printer", "PDFPRN,FILE:");
  }
  // The terminal on session A until the job's file is there.
  int print_and_wait() {
    start_engine();
    return run_terminal("-e \"timeout 20000 | wait-file " + pdf + " | quit\"");
  }
  std::string spool, pdf;
};

TEST_F(Printing, LineJobOfSeventyLinesFillsTwoPagesInOrder) {
  if (!have_pdftotext()) GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
  printer_in_win_ini();
  // A form feed at the top of the form, then 70 lines in two chains, each line ended by NL.
  std::vector<BYTE> first{0x0C}, second;
  for (int i = 1; i <= 70; i++) {
    char line[32];
    std::snprintf(line, sizeof line, "LINE %02d OF THE JOB", i);
    std::vector<BYTE>& chain = i <= 40 ? first : second;
    std::vector<BYTE> text = ebcdic(line);
    chain.insert(chain.end(), text.begin(), text.end());
    chain.push_back(0x15);
  }
  termeng::print_job_at_start({first, second});
  EXPECT_EQ(print_and_wait(), 0);
  EXPECT_EQ(termeng::engine().print_status, (std::vector<DWORD>{0, 0}));
  std::string text = pdf_text(pdf);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2) << text;
  std::istringstream in(text);
  std::string l;
  std::vector<std::string> lines;
  size_t page2_at = 0;
  while (std::getline(in, l)) {
    if (!l.empty() && l[0] == '\f') {
      l.erase(0, 1);
      if (!page2_at) page2_at = lines.size();
    }
    size_t b = l.find_first_not_of(' ');
    if (b != std::string::npos) lines.push_back(l.substr(b));
  }
  ASSERT_EQ(lines.size(), 70u) << text;
  for (int i = 0; i < 70; i++) {
    char want[32];
    std::snprintf(want, sizeof want, "LINE %02d OF THE JOB", i + 1);
    EXPECT_EQ(lines[(size_t)i], want);
  }
  EXPECT_EQ(page2_at, 66u);  // the 67th line begins page 2
}

TEST_F(Printing, LocalCopyPrintsWhatTheScreenShows) {
  if (!have_pdftotext()) GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
  printer_in_win_ini();
  termeng::copy_at_start(3);
  EXPECT_EQ(print_and_wait(), 0);
  EXPECT_EQ(termeng::engine().print_status, (std::vector<DWORD>{0}));
  std::string text = pdf_text(pdf);
  EXPECT_NE(text.find("SAMPLE LOGON"), std::string::npos) << text;
  EXPECT_NE(text.find("USERID:"), std::string::npos) << text;
  EXPECT_NE(text.find("PASSWORD:"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;  // a non-display field
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 1);
}

TEST_F(Printing, WithoutAPrinterTheHostHearsInterventionRequired) {
  termeng::print_job_at_start({ebcdic("LOST"), ebcdic("ALSO LOST")});
  start_engine();
  EXPECT_EQ(run_terminal("-e \"sleep 2000 | quit\""), 0);
  EXPECT_EQ(termeng::engine().print_status, (std::vector<DWORD>{0x08020000, 0x08020000}));
  EXPECT_FALSE(std::filesystem::exists(spool));
}

TEST_F(Program, BadCommandLinesEndAtOnce) {
  const char* bad[] = {"-q", "-f /no/such/script", "-e \"jump\"", "-I 999", "-t 0", "-o"};
  for (const char* args : bad) EXPECT_EQ(run_terminal(args), 2) << args;
}

}  // namespace
