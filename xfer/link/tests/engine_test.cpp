// Whole transfers: the engine programs against the host peer, through the hub, with the queue
// library, on a desktop with a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "gdi/surface.h"
#include "host_peer.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/queue/qtranlib.h"
#include "zurutils/zurutils.h"

namespace {

// One completion message as the owner window got it. In these tests the code is 0 for success,
// 4096 plus a message number for a failure, and 8192 or more after the user closes the window.
struct Completion {
  WPARAM code;
  std::string text;
};
// Global because owner_proc is a plain window procedure without access to the fixture. SetUp
// resets them, and tests that run several cases clear the list themselves.
std::vector<Completion> g_completions;
UINT g_complete_msg, g_denied_msg;
int g_denied;

// Records what an engine tells its owner. The message numbers are 0 until SetUp registers them, so
// the test for a non-zero msg keeps message 0 from being taken for a completion.
LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg && msg == g_complete_msg) {
    // lp carries a pointer to the text, which is copied here so that the tests can read it after
    // the message has been handled.
    g_completions.push_back(Completion{wp, reinterpret_cast<const char*>(lp)});
    return 0;
  }
  if (msg && msg == g_denied_msg) {
    g_denied++;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Gives each test its own directory as drive C, a fresh desktop and hub, the queue library and an
// owner window. The host peer is not started here: a test calls start_host first and then adjusts
// sess(), because start_host resets the peer.
class LinkRun : public ::testing::Test {
 protected:
  std::string dir, cdir;
  HINSTANCE qlib = 0;
  HWND owner = 0;

  // The order matters: the desktop has to be open before the profile, library and window calls,
  // and the private path is in the profile before the queue library is loaded.
  void SetUp() override {
    char tmpl[] = "/tmp/zur-link-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    cdir = dir + "/c";
    mkdir(cdir.c_str(), 0755);
    shub_reset();
    DesktopConfig cfg;
    // Time moves only through desktop_advance, so waits of minutes in desktop time cost little
    // real time.
    cfg.virtual_clock = true;
    cfg.windows_dir = dir;
    cfg.drives = {{'C', cdir}};
    ASSERT_TRUE(desktop_open(cfg));
    char app[64];
    GETYKDAPPNAME(app);
    WriteProfileString(app, "privatepath", "C:\\");
    qlib = LoadLibrary(QTRANLIB_NAME);
    // LoadLibrary and WinExec report errors as values below 32, so only a handle of 32 or more is
    // a success.
    ASSERT_GE(qlib, (HINSTANCE)32);
    g_completions.clear();
    g_complete_msg = RegisterWindowMessage("QTRAN_COMPLETE");
    g_denied_msg = RegisterWindowMessage("CE_ExitDenied");
    g_denied = 0;
    WNDCLASS wc{};
    wc.lpfnWndProc = owner_proc;
    wc.lpszClassName = "LNKOWNER";
    RegisterClass(&wc);
    owner = CreateWindow("LNKOWNER", "owner", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  }
  // Runs even when SetUp stopped at a failed assertion, so the library is freed only if it was
  // loaded, and this happens while the desktop is still open.
  void TearDown() override {
    if (qlib >= (HINSTANCE)32) FreeLibrary(qlib);
    desktop_close();
    shub_reset();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
  }

  // One letter for each session the peer serves. The tests use an upper-case letter for a TSO
  // session and a lower-case one for CMS, while command lines name both in upper case: "a" is
  // reached as A:.
  void start_host(const char* letters) {
    peer::reset(letters);
    ASSERT_GE(WinExec("LNKHOST", 1), 32u);
  }
  peer::Session& sess(int i = 0) { return peer::host().sessions[(size_t)i]; }

  void write_c(const std::string& name, const std::string& bytes) {
    std::ofstream(cdir + "/" + name, std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string, just like an empty one; use exists_c where the
  // difference matters.
  std::string read_c(const std::string& name) {
    std::ifstream f(cdir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool exists_c(const std::string& name) {
    struct stat st;
    return stat((cdir + "/" + name).c_str(), &st) == 0;
  }

  // Starts an engine and runs the desktop until it has ended (at most max_ms of desktop time).
  bool run(const std::string& cmdline, DWORD max_ms = 120000) {
    HINSTANCE h = (HINSTANCE)WinExec(cmdline.c_str(), SW_SHOWNORMAL);
    EXPECT_GE(h, (HINSTANCE)32);
    return run_until_ended(h, max_ms);
  }
  // Steps the clock by 10 ms and looks at the task before each step. The check after the loop
  // still counts an engine that ends in the last step.
  bool run_until_ended(HINSTANCE h, DWORD max_ms = 120000) {
    for (DWORD t = 0; t < max_ms; t += 10) {
      if (!desktop_instance_task(h)) return true;
      desktop_advance(10);
    }
    return !desktop_instance_task(h);
  }
  // Starts with a blank so that it can follow other switches. With it the engine reports to
  // owner_proc; without it a test has to look at the log or the boxes.
  std::string owner_switch() { return " /o=" + std::to_string((unsigned)owner); }
};

TEST_F(LinkRun, TsoTextSend) {
  start_host("A");
  write_c("IN.TXT", "hello world\r\nline two\r\n\r\n");
  ASSERT_TRUE(run("QMTSO /s/q" + owner_switch() + " C:\\IN.TXT A:USR.DATA ASM"));
  peer::Session& s = sess();
  ASSERT_EQ(s.typed_commands.size(), 1u);
  EXPECT_EQ(s.typed_commands[0], "QMTSO");
  ASSERT_EQ(s.requests.size(), 1u);
  // The unquoted name gets the prefix USER1. The type ASM after the name brings fixed records of
  // 80, the sequence columns 73 8 and CAPS, which is why the records below are in upper case.
  EXPECT_EQ(s.requests[0], "R Y USER1.USR.DATA PS SHR * TRKS 2 2 0 80 3120 FB 73 8 CAPS T N");
  ASSERT_EQ(s.records.size(), 3u);
  EXPECT_EQ(s.records[0], peer::to_ebcdic("HELLO WORLD"));
  EXPECT_EQ(s.records[1], peer::to_ebcdic("LINE TWO"));
  // An empty line must arrive as an empty record and not be dropped.
  EXPECT_EQ(s.records[2], "");
  ASSERT_EQ(s.exits.size(), 1u);
  EXPECT_EQ(s.exits[0], "EXIT");
  EXPECT_TRUE(s.modified_seen);
  EXPECT_EQ(s.mode, peer::READY);
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].code, 0u) << g_completions[0].text;
  // The message number is the three digits after the three-letter prefix, so "LNK000I" gives
  // "000".
  EXPECT_EQ(g_completions[0].text.substr(3, 3), "000");
}

TEST_F(LinkRun, TsoTextReceive) {
  start_host("A");
  sess().status_word = "OLD";
  sess().outgoing = {"FIRST LINE", "", "LAST 123"};
  // A name in quotes is taken as it stands, so the request below has no USER1 in front.
  ASSERT_TRUE(run("QMTSO /r/q" + owner_switch() + " C:\\OUT.TXT A:'SYS1.DATA'"));
  // Each record gets a line end, the empty one too, and the text file ends with 0x1A.
  EXPECT_EQ(read_c("OUT.TXT"), "FIRST LINE\r\n\r\nLAST 123\r\n\x1A");
  EXPECT_FALSE(exists_c("ZURXFERA.TMP"));
  ASSERT_EQ(sess().requests.size(), 1u);
  EXPECT_EQ(sess().requests[0].substr(0, 14), "S Y SYS1.DATA ");
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].code, 0u) << g_completions[0].text;
}

// The status window part way: the bar split at the share, the share centred, the lines below.
TEST_F(LinkRun, StatusWindowShowsTheShareAndTheLines) {
  start_host("A");
  sess().status_word = "OLD";
  sess().outgoing = {std::string(38, 'A')};   // 40 bytes with the line end
  // The host holds back the end of the data, so the engine stays in the middle of the transfer
  // while the window is examined.
  sess().hold_data_end = true;
  // The switch sets the expected size to 100 bytes; the 40 received bytes then make a share of
  // 40%.
  HINSTANCE h = (HINSTANCE)WinExec(("QMTSO /r/%=100" + owner_switch() + " C:\\OUT.TXT A:'SYS1.DATA'").c_str(),
                                   SW_SHOWNORMAL);
  // The stream is empty until the peer has built it, so an empty one means "not yet" and not "all
  // sent". The loop ends when everything up to the held end has gone out.
  for (int i = 0; i < 20000 && (sess().out_stream.empty() || sess().out_pos < sess().out_stream.size()); i++)
    desktop_advance(10);
  desktop_advance(500);
  HWND w = desktop_find_window("QMTSO", nullptr);
  ASSERT_NE(w, (HWND)0);
  HWND bar = GetDlgItem(w, 100);
  ASSERT_NE(bar, (HWND)0);
  char share[16] = "";
  GetWindowText(bar, share, sizeof share);
  // The share is padded to four characters, hence the blank in front.
  EXPECT_STREQ(share, " 40%");
  gdi::Surface s;
  ASSERT_TRUE(desktop_window_pixels(w, &s, true));
  if (const char* d = std::getenv("ZUR_TEST_SNAPSHOTS")) gdi::write_png(s, std::string(d) + "/link_status.png");
  RECT br;
  GetWindowRect(bar, &br);
  POINT tl{br.left, br.top};
  ScreenToClient(w, &tl);
  int bw = br.right - br.left, bh = br.bottom - br.top;
  const uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF;
  // Inside the frame, the red part ends at 40% of the inner width.
  int in_left = tl.x + 1, in_w = bw - 2, split = in_left + in_w * 40 / 100;
  // The row just under the frame is probed because the text sits around the middle and would
  // disturb the colours there.
  int row = tl.y + 1;
  EXPECT_EQ(s.at(tl.x, tl.y + bh / 2), 0u) << "the black frame";
  EXPECT_EQ(s.at(in_left + 1, row), kRed);
  EXPECT_EQ(s.at(split - 1, row), kRed);
  EXPECT_EQ(s.at(split, row), kWhite);
  EXPECT_EQ(s.at(in_left + in_w - 2, row), kWhite);
  // The text is red on the white part, around the middle of the bar.
  int lo = s.width, hi = -1;
  for (int y = tl.y + 1; y < tl.y + bh - 1; y++)
    for (int x = split + 1; x < in_left + in_w; x++)
      if (s.at(x, y) == kRed) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  ASSERT_GE(hi, lo) << "the share is drawn";
  // Only the white side was scanned, so this holds while the whole text lies right of the split.
  // At 40% it does; with a share near 50% the split would cut through the text.
  EXPECT_NEAR((lo + hi + 1) / 2.0, in_left + in_w / 2.0, 3.0);
  // The status lines: dark text below the bar.
  int dark = 0;
  for (int y = tl.y + bh; y < s.height; y++)
    for (int x = 0; x < s.width; x++)
      if (s.at(x, y) == 0) dark++;
  EXPECT_GT(dark, 50);
  // The host never sends the end of the data here, so the run has to be closed from outside.
  PostMessage(w, WM_CLOSE, 0, 0);
  ASSERT_TRUE(run_until_ended(h));
}

// A progress line written over the one before shows only the new text: the window's background
// is erased under it, as it would be under a clean repaint.
TEST_F(LinkRun, ProgressLinesReplaceEachOther) {
  start_host("A");
  sess().status_word = "OLD";
  for (int i = 0; i < 100; i++) sess().outgoing.push_back("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG " + std::to_string(i));
  sess().hold_data_end = true;   // several screens, a progress line after each
  HINSTANCE h = (HINSTANCE)WinExec(("QMTSO /r/%=10000" + owner_switch() + " C:\\OUT.TXT A:'SYS1.DATA'").c_str(),
                                   SW_SHOWNORMAL);
  for (int i = 0; i < 20000 && (sess().out_stream.empty() || sess().out_pos < sess().out_stream.size()); i++)
    desktop_advance(10);
  desktop_advance(500);
  HWND w = desktop_find_window("QMTSO", nullptr);
  ASSERT_NE(w, (HWND)0);
  // `shown` is the window after several progress lines were written over each other; `clean` is
  // the same window after one repaint on white. Any pixel that differs is a remainder of an older
  // line.
  gdi::Surface shown, clean;
  ASSERT_TRUE(desktop_window_pixels(w, &shown, true));
  // The same lines drawn once on a blank window.
  RECT rc;
  GetClientRect(w, &rc);
  HDC dc = GetDC(w);
  FillRect(dc, &rc, (HBRUSH)GetStockObject(WHITE_BRUSH));
  ReleaseDC(w, dc);
  // FALSE leaves the background alone, so the repaint draws on the white just filled in.
  InvalidateRect(w, nullptr, FALSE);
  UpdateWindow(w);
  ASSERT_TRUE(desktop_window_pixels(w, &clean, true));
  RECT br;
  GetWindowRect(GetDlgItem(w, 100), &br);
  POINT below{br.left, br.bottom};
  ScreenToClient(w, &below);
  int differ = 0;
  // The comparison starts below the bar, where the progress lines are.
  for (int y = below.y + 1; y < clean.height; y++)
    for (int x = 0; x < clean.width; x++)
      if (shown.at(x, y) != clean.at(x, y)) differ++;
  EXPECT_EQ(differ, 0) << "pixels of an older line left under the newest";
  PostMessage(w, WM_CLOSE, 0, 0);
  ASSERT_TRUE(run_until_ended(h));
}

TEST_F(LinkRun, CmsSendAndReceive) {
  start_host("a");
  // The peer's CMS reply has two fields, where its TSO reply has four.
  sess().reply_fields = {"130", "2"};
  write_c("PROFILE.EXC", "say hello\r\n");
  ASSERT_TRUE(run("QMCMS /s/q C:\\PROFILE.EXC A:PROFILE EXEC"));
  ASSERT_EQ(sess().requests.size(), 1u);
  // No file mode was typed, so the request carries A1; the receive below names B1 and must pass it
  // on.
  EXPECT_EQ(sess().requests[0], "R Y PROFILE EXEC A1 130 V 0 0 CAPS T N Y");
  ASSERT_EQ(sess().records.size(), 1u);
  EXPECT_EQ(sess().records[0], peer::to_ebcdic("SAY HELLO"));
  ASSERT_EQ(sess().exits.size(), 1u);

  sess().status_word = "OLD";
  sess().outgoing = {"ADDRESS COMMAND"};
  // The session is used for both runs. Clearing the list makes the next count cover the receive
  // alone.
  sess().requests.clear();
  ASSERT_TRUE(run("QMCMS /r/q C:\\BACK.EXC A:PROFILE EXEC B1"));
  EXPECT_EQ(read_c("BACK.EXC"), "ADDRESS COMMAND\r\n\x1A");
  ASSERT_EQ(sess().requests.size(), 1u);
  EXPECT_EQ(sess().requests[0], "S Y PROFILE EXEC B1 130 V 0 0 CAPS T N Y");
}

TEST_F(LinkRun, MissingHostDataSetLeavesThroughExit) {
  start_host("A");
  sess().status_word = "NEW";
  write_c("OUT.TXT", "");
  ASSERT_TRUE(run("QMTSO /r/q" + owner_switch() + " C:\\OUT.TXT A:X.DATA"));
  ASSERT_EQ(sess().exits.size(), 1u);
  EXPECT_FALSE(exists_c("ZURXFERA.TMP"));
  ASSERT_EQ(g_completions.size(), 1u);
  // Message 22, then the end notice of a run that failed (message 4).
  EXPECT_EQ(g_completions[0].code, 4096u + 4);
}

TEST_F(LinkRun, HostFileTheTransferCannotUse) {
  // The host's reply refuses the file: the engine leaves through EXIT, a receive's temporary
  // file goes, and the log names the reason.
  struct Case {
    const char* letters;
    const char* cmd;
    const char* status_word;
    const char* logged;
  } cases[] = {
      {"A", "QMTSO /r/q C:\\OUT.TXT A:X.DATA", "NEW", "LNK022E"},
      {"A", "QMTSO /r/q C:\\OUT.TXT A:X.LIB(MEM) DATA", "NEW", "LNK028E"},
      {"A", "QMTSO /r/q C:\\OUT.TXT A:X.DATA", "NONSEQ", "LNK027E"},
      {"A", "QMTSO /s/q C:\\IN.TXT A:X.DATA", "NONSEQ", "LNK027E"},
      {"a", "QMCMS /r/q C:\\OUT.TXT A:PROFILE EXEC", "NEW", "LNK008E"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.cmd) + " " + k.status_word);
    start_host(k.letters);
    sess().status_word = k.status_word;
    // The peer's default reply is in the TSO form, so a CMS case needs its own fields.
    if (sess().cms) sess().reply_fields = {"130", "2"};
    write_c("IN.TXT", "x\r\n");
    // Leftovers of the case before would change this one: an existing target could raise the
    // question of replacing it, and an old log could hold the expected message already.
    std::remove((cdir + "/OUT.TXT").c_str());
    std::remove((cdir + "/qtranlog.A").c_str());
    ASSERT_TRUE(run(k.cmd));
    EXPECT_TRUE(sess().records.empty());
    ASSERT_EQ(sess().exits.size(), 1u);
    EXPECT_FALSE(exists_c("ZURXFERA.TMP"));
    EXPECT_NE(read_c("qtranlog.A").find(k.logged), std::string::npos) << read_c("qtranlog.A");
    EXPECT_EQ(sess().mode, peer::READY);
    // The peer has to end and every task has to be gone before the hub is reset; otherwise the
    // next start_host would meet the old session. Other tests that run several cases close them
    // the same way.
    PostMessage(peer::host().hwnd, WM_QUIT, 0, 0);
    for (int i = 0; i < 50 && desktop_task_count() > 0; i++) desktop_advance(10);
    shub_reset();
  }
}

TEST_F(LinkRun, HostErrorTextIsReportedAndTheRunAborts) {
  start_host("A");
  sess().send_error_text = true;
  write_c("IN.TXT", "x\r\n");
  ASSERT_TRUE(run("QMTSO /s/q" + owner_switch() + " C:\\IN.TXT A:X.DATA"));
  EXPECT_TRUE(sess().records.empty());
  // The error comes in answer to the request, when no data screen is up, so the host is
  // interrupted by a key and not by an error screen.
  EXPECT_EQ(sess().pa1, 1) << "before the data phase the abort is PA1";
  EXPECT_EQ(sess().mode, peer::READY);
  std::string log = read_c("qtranlog.A");
  EXPECT_NE(log.find("LNK063E Host error: DATA SET IN USE"), std::string::npos) << log;
  EXPECT_NE(log.find("LNK065"), std::string::npos) << log;
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].code, 4096u + 4) << g_completions[0].text;
  EXPECT_EQ(ISSESSIONBUSY(0), 0);
}

TEST_F(LinkRun, ReplaceRefusedWhenUnattended) {
  start_host("A");
  sess().status_word = "OLD";
  write_c("IN.TXT", "x\r\n");
  // /o=-1 runs the engine unattended: there is no window to tell and nobody to ask, so an existing
  // host file must be refused without a box, and the host program still left through EXIT.
  ASSERT_TRUE(run("QMTSO /s/q/o=-1 C:\\IN.TXT A:USR.DATA"));
  EXPECT_TRUE(sess().records.empty());
  ASSERT_EQ(sess().exits.size(), 1u);
  EXPECT_TRUE(desktop_boxes().empty()) << desktop_boxes()[0].text;
}

TEST_F(LinkRun, ReplacingAnExistingHostFile) {
  // A whole data set is made again, so its old attributes do not matter; a member has to fit
  // the library it goes into.
  struct Case {
    const char* name;
    const char* host_file;
    // In these replies the third field is 1 for a sequential data set and 0 for a library, which
    // decides whether a member can go in at all.
    std::vector<std::string> reply;   // LRECL BLKSIZE DSORG RECFM of the existing file
    bool replaced;
    bool differ_noted;                // message 86
  } cases[] = {
      {"data set with other attributes", "USR.DATA ASM", {"255", "6160", "1", "3"}, true, false},
      {"member that fits", "USR.LIB(MEM) ASM", {"80", "3120", "0", "1"}, true, false},
      {"member of another record length", "USR.LIB(MEM) ASM", {"133", "3120", "0", "1"}, true, true},
      {"member of a sequential data set", "USR.LIB(MEM) ASM", {"80", "3120", "1", "1"}, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    start_host("A");
    sess().status_word = "OLD";
    sess().reply_fields = k.reply;
    write_c("IN.TXT", "new content\r\n");
    std::remove((cdir + "/qtranlog.A").c_str());
    g_completions.clear();
    // /d allows the replacement, so no question is asked and only the attributes decide the
    // result.
    ASSERT_TRUE(run("QMTSO /s/d/q" + owner_switch() + " C:\\IN.TXT A:" + k.host_file));
    ASSERT_EQ(g_completions.size(), 1u);
    std::string log = read_c("qtranlog.A");
    if (k.replaced) {
      // The first request finds the file there and the second, which begins with RD, replaces it.
      // Where the file cannot be used, the run ends after the first.
      ASSERT_EQ(sess().requests.size(), 2u);
      EXPECT_EQ(sess().requests[1].substr(0, 3), "RD ");
      ASSERT_EQ(sess().records.size(), 1u);
      EXPECT_EQ(sess().records[0], peer::to_ebcdic("NEW CONTENT"));
      EXPECT_EQ(g_completions[0].code, 0u) << g_completions[0].text;
      EXPECT_NE(log.find("LNK051I"), std::string::npos) << log;
    } else {
      EXPECT_EQ(sess().requests.size(), 1u);
      EXPECT_TRUE(sess().records.empty());
      EXPECT_EQ(sess().exits.size(), 1u);
      EXPECT_NE(log.find("LNK026E"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("LNK086W") != std::string::npos, k.differ_noted) << log;
    EXPECT_EQ(ISSESSIONBUSY(0), 0);
    PostMessage(peer::host().hwnd, WM_QUIT, 0, 0);
    for (int i = 0; i < 50 && desktop_task_count() > 0; i++) desktop_advance(10);
    shub_reset();
  }
}

TEST_F(LinkRun, RefusedCommandTravelsWithTheCompletion) {
  start_host("A");
  // C:\IN.TXT does not exist here, yet the code is 18 and not the one for a missing PC file: the
  // host name is refused first, before anything is typed on the session.
  ASSERT_TRUE(run("QMTSO /s" + owner_switch() + " C:\\IN.TXT A:USR.NOSUCH"));
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].code, 4096u + 18);
  EXPECT_TRUE(sess().typed_commands.empty());
  EXPECT_TRUE(desktop_boxes().empty()) << "with /O= nothing is shown";
}

TEST_F(LinkRun, TranslationTableIsLoadedByName) {
  start_host("A");
  write_c("IN.TXT", "table\r\n");
  ASSERT_TRUE(run("QMTSO /s/q" + owner_switch() + " C:\\IN.TXT A:USR.DATA H(37) P(850)"));
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].code, 0u) << g_completions[0].text;
  ASSERT_TRUE(run("QMTSO /s/q" + owner_switch() + " C:\\IN.TXT A:USR.DATA X(MYTAB)"));
  ASSERT_EQ(g_completions.size(), 2u);
  EXPECT_EQ(g_completions[1].code, 4096u + 79);
  // The text names the table that was looked for, made of the name in X( ) and the PC code page
  // 437, so the user can tell which one is missing.
  EXPECT_NE(g_completions[1].text.find("noMYTAB_437"), std::string::npos) << g_completions[1].text;
}

TEST_F(LinkRun, TextGoesThroughTheChosenTable) {
  // The same line both ways with the common and with the German host code page: the host sees
  // each table's host codes, and the PC file comes back byte for byte.
  const std::string line = "GR\xDC\xDF" "E @ [X]!";   // upper-case already: CAPS changes nothing
  // Byte 0x5A occurs in both strings, last under H(37) and third under H(273), so a run that used
  // the wrong table would give a different record.
  struct Case {
    const char* option;
    std::string host;   // the line's host codes
  } cases[] = {
      {"H(37)", "\xC7\xD9\xFC\x59\xC5\x40\x7C\x40\xBA\xE7\xBB\x5A"},
      {"H(273)", "\xC7\xD9\x5A\xA1\xC5\x40\xB5\x40\x63\xE7\xFC\x4F"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.option);
    start_host("A");
    write_c("DE.TXT", line + "\r\n");
    g_completions.clear();
    ASSERT_TRUE(run("QMTSO /s/q" + owner_switch() + " C:\\DE.TXT A:USR.DATA " + k.option));
    ASSERT_EQ(sess().records.size(), 1u);
    EXPECT_TRUE(sess().records[0] == k.host) << sess().records[0];
    sess().status_word = "OLD";
    sess().outgoing = {k.host, ""};
    // The peer sends these bytes as they are and does not translate them, so the engine's table
    // alone decides what reaches the PC file.
    sess().outgoing_host_codes = true;
    ASSERT_TRUE(run("QMTSO /r/q/d" + owner_switch() + " C:\\BACK.TXT A:USR.DATA " + k.option));
    // The empty second record accounts for the additional line end before the 0x1A.
    EXPECT_TRUE(read_c("BACK.TXT") == line + "\r\n\r\n\x1A") << read_c("BACK.TXT");
    ASSERT_EQ(g_completions.size(), 2u);
    EXPECT_EQ(g_completions[0].code, 0u) << g_completions[0].text;
    EXPECT_EQ(g_completions[1].code, 0u) << g_completions[1].text;
    PostMessage(peer::host().hwnd, WM_QUIT, 0, 0);
    for (int i = 0; i < 50 && desktop_task_count() > 0; i++) desktop_advance(10);
    shub_reset();
  }
}

TEST_F(LinkRun, BusySessionQueuesWithETheQueueRestartsIt) {
  start_host("A");
  write_c("IN.TXT", "queued line\r\n");
  // The test itself marks session 0, which is A, as busy; no engine stands behind this block.
  FTB running{};
  std::strcpy(running.session, "A");
  std::strcpy(running.pc_file, "C:\\OTHER.TXT");
  running.direction = FTB_SEND;
  std::strcpy(running.program_command, "QMTSO other");
  ASSERT_EQ(SETRUNNING(0, &running), QTRAN_RUNNING);
  // Without /E the engine ends silently; with it, the transfer is queued.
  ASSERT_TRUE(run("QMTSO /s/q C:\\IN.TXT A:USR.DATA"));
  ASSERT_TRUE(run("QMTSO /s/e/q" + owner_switch() + " C:\\IN.TXT A:USR.DATA"));
  EXPECT_TRUE(sess().typed_commands.empty());
  EXPECT_TRUE(g_completions.empty()) << "a queued run sends no completion";
  // The running transfer ends: the queue starts the queued engine with a command block.
  PROCESSQUEUE(0, 0);
  for (int i = 0; i < 12000 && sess().exits.empty(); i++) desktop_advance(10);
  // The host peer is a task of its own, so one remaining task means that the engine has ended.
  for (int i = 0; i < 500 && desktop_task_count() > 1; i++) desktop_advance(10);
  ASSERT_EQ(sess().records.size(), 1u);
  EXPECT_EQ(sess().records[0], peer::to_ebcdic("QUEUED LINE"));
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].code, 0u);
}

TEST_F(LinkRun, ReceiveQueuedBehindAReceiveLeavesItsFileAlone) {
  // The queued engine checks the session's temporary file while the running receive writes it.
  start_host("A");
  sess().status_word = "OLD";
  std::string expect;
  for (int i = 0; i < 300; i++) {
    std::string l = "RECORD NUMBER " + std::to_string(i) + " OF THE FIRST RECEIVE";
    sess().outgoing.push_back(l);
    expect += l + "\r\n";
  }
  expect += "\x1A";
  HINSTANCE h = (HINSTANCE)WinExec("QMTSO /r/q C:\\ONE.TXT A:USR.DATA", SW_SHOWNORMAL);
  // A temporary file with bytes in it proves that the first receive is in the middle of its data,
  // the moment at which a second engine could damage it.
  for (int i = 0; i < 20000 && read_c("ZURXFERA.TMP").empty(); i++) desktop_advance(10);
  ASSERT_FALSE(read_c("ZURXFERA.TMP").empty()) << "the first receive is writing";
  ASSERT_NE(desktop_instance_task(h), (HTASK)0);
  ASSERT_TRUE(run("QMTSO /r/e/q C:\\TWO.TXT A:USR.DATA"));
  ASSERT_TRUE(run_until_ended(h));
  for (int i = 0; i < 20000 && desktop_task_count() > 1; i++) desktop_advance(10);
  // The comparison covers the whole file, so lines lost or overwritten while the second engine
  // looked at the temporary file would show.
  EXPECT_TRUE(read_c("ONE.TXT") == expect) << read_c("ONE.TXT").size() << " bytes";
  EXPECT_TRUE(read_c("TWO.TXT") == expect) << read_c("TWO.TXT").size() << " bytes";
  EXPECT_EQ(sess().requests.size(), 2u);
}

TEST_F(LinkRun, ReceivedFileKeptWhenTheTargetCannotTakeIt) {
  start_host("A");
  sess().status_word = "OLD";
  for (int i = 0; i < 200; i++) sess().outgoing.push_back("LINE " + std::to_string(i) + " OF THE RECEIVE");
  HINSTANCE h = (HINSTANCE)WinExec(("QMTSO /r/q" + owner_switch() + " C:\\OUT.TXT A:USR.DATA").c_str(), SW_SHOWNORMAL);
  for (int i = 0; i < 20000 && read_c("ZURXFERA.TMP").empty(); i++) desktop_advance(10);
  // The target is there while the data still goes to the temporary file; it is filled by a copy at
  // the end.
  ASSERT_TRUE(exists_c("OUT.TXT"));
  // The target's place is taken by a directory before the copy.
  std::remove((cdir + "/OUT.TXT").c_str());
  // A directory cannot be opened as the target file, so the copy fails after the data has arrived
  // in full.
  mkdir((cdir + "/OUT.TXT").c_str(), 0755);
  ASSERT_TRUE(run_until_ended(h));
  std::string kept = read_c("ZURXFERA.TMP");
  // The last record and the 0x1A after it show that the temporary file was kept complete, so the
  // user does not have to transfer again.
  EXPECT_NE(kept.find("LINE 199 OF THE RECEIVE\r\n\x1A"), std::string::npos) << kept.size() << " bytes";
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].code, 4096u + 5) << g_completions[0].text;
}

TEST_F(LinkRun, EveryEndFreesTheSessionAndIsLogged) {
  // However a started run ends, the queue's session is free afterwards and the session log
  // holds the run's last message.
  struct Case {
    const char* name;
    const char* cmd;
    const char* status_word;
    bool no_program;
    const char* logged;   // the last message of the run, as the log shows it
    WPARAM code;
  } cases[] = {
      {"success", "/s/q C:\\IN.TXT A:USR.DATA", "NEW", false, "LNK000I", 0},
      {"PC file missing", "/s/q C:\\NONE.TXT A:USR.DATA", "NEW", false, "LNK053E", 4096 + 53},
      {"host data set missing", "/r/q C:\\OUT.TXT A:USR.DATA", "NEW", false, "LNK004E", 4096 + 4},
      {"timeout", "/s/q/y=2 C:\\IN.TXT A:USR.DATA", "NEW", true, "LNK060E", 4096 + 60},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    start_host("A");
    sess().status_word = k.status_word;
    // With no program answering on the host, only the two seconds of /y=2 can end the run.
    sess().no_program = k.no_program;
    write_c("IN.TXT", "x\r\n");
    std::remove((cdir + "/OUT.TXT").c_str());
    std::remove((cdir + "/qtranlog.A").c_str());
    g_completions.clear();
    ASSERT_TRUE(run("QMTSO" + owner_switch() + " " + k.cmd));
    EXPECT_EQ(ISSESSIONBUSY(0), 0);
    ASSERT_EQ(g_completions.size(), 1u);
    EXPECT_EQ(g_completions[0].code, k.code) << g_completions[0].text;
    std::string log = read_c("qtranlog.A");
    EXPECT_NE(log.find(k.logged), std::string::npos) << log;
    // The word "complete" must be in the log of a successful run and missing from each failed one.
    EXPECT_EQ(log.find("complete") != std::string::npos, k.code == 0) << log;
    PostMessage(peer::host().hwnd, WM_QUIT, 0, 0);
    for (int i = 0; i < 50 && desktop_task_count() > 0; i++) desktop_advance(10);
    shub_reset();
  }
}

TEST_F(LinkRun, HubRefusalEndsTheRunWithItsCode) {
  // No engine serves session B: the hub refuses to open it.
  start_host("A");
  write_c("IN.TXT", "x\r\n");
  ASSERT_TRUE(run("QMTSO /s/q" + owner_switch() + " C:\\IN.TXT B:USR.DATA"));
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].code, 4096u + 73) << g_completions[0].text;
  EXPECT_NE(g_completions[0].text.find("Open Session"), std::string::npos) << g_completions[0].text;
  // Sessions are numbered from 0 for A, so B is 1.
  EXPECT_EQ(ISSESSIONBUSY(1), 0);
  EXPECT_NE(read_c("qtranlog.B").find("LNK073E"), std::string::npos);
}

// Run by hand, without an owner to tell: a failure after the start goes to the status window
// and the log, not to a box; the window shows it as it happens.
TEST_F(LinkRun, AFailureAfterTheStartIsShownNotOnlyLogged) {
  start_host("A");
  write_c("IN.TXT", "x\r\n");
  // The peer serves A only, so the hub refuses B. With neither /q nor /o= the engine runs as a
  // user would start it.
  ASSERT_TRUE(run("QMTSO /s C:\\IN.TXT B:USR.DATA"));
  EXPECT_TRUE(desktop_boxes().empty());
  EXPECT_NE(read_c("qtranlog.B").find("LNK073E"), std::string::npos);
}

TEST_F(LinkRun, PcFileOfAnotherSessionsReceiveIsRefused) {
  start_host("A");
  write_c("IN.TXT", "x\r\n");
  FTB other{};
  std::strcpy(other.session, "B");
  std::strcpy(other.pc_file, "C:\\IN.TXT");
  other.direction = FTB_RECEIVE;
  std::strcpy(other.program_command, "QMTSO other");
  // Marks B as receiving into C:\IN.TXT. A must not send that file while another session may still
  // be writing it, even though A itself is free.
  ASSERT_EQ(SETRUNNING(1, &other), QTRAN_RUNNING);
  ASSERT_TRUE(run("QMTSO /s/q" + owner_switch() + " C:\\IN.TXT A:USR.DATA"));
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].code, 4096u + 88);
  EXPECT_TRUE(sess().typed_commands.empty());
  EXPECT_EQ(ISSESSIONBUSY(0), 0);
  EXPECT_EQ(ISSESSIONBUSY(1), 1) << "the other session's transfer goes on";
}

TEST_F(LinkRun, CompletionOnlyWhileTheOwnerExists) {
  start_host("A");
  write_c("IN.TXT", "x\r\n");
  HINSTANCE h = (HINSTANCE)WinExec(("QMTSO /s/q" + owner_switch() + " C:\\IN.TXT A:USR.DATA").c_str(), SW_SHOWNORMAL);
  // One step lets the engine start while its owner window still exists; the window goes only
  // afterwards.
  desktop_advance(10);
  DestroyWindow(owner);
  ASSERT_TRUE(run_until_ended(h));
  EXPECT_TRUE(g_completions.empty());
  // The missing owner costs only the notice: the transfer itself still reaches the host.
  ASSERT_EQ(sess().records.size(), 1u);
}

TEST_F(LinkRun, CommandBlockIsCopiedBeforeTheFirstYield) {
  start_host("A");
  write_c("IN.TXT", "from a block\r\n");
  // GHND gives zeroed, movable memory, so the text is terminated and must be locked before it is
  // written.
  HGLOBAL block = GlobalAlloc(GHND, CMDBLOCK_SIZE);
  std::strcpy(static_cast<char*>(GlobalLock(block)), "/s/q C:\\IN.TXT A:USR.DATA");
  GlobalUnlock(block);
  // CMDBLOCK_SWITCH is a string literal joined to the program name; the block's handle follows as
  // a decimal number.
  std::string cmd = "QMTSO" CMDBLOCK_SWITCH + std::to_string((unsigned)block);
  HINSTANCE h = (HINSTANCE)WinExec(cmd.c_str(), SW_SHOWNORMAL);
  // The starter frees the block as soon as WinExec returns.
  std::memset(GlobalLock(block), 0, CMDBLOCK_SIZE);
  GlobalUnlock(block);
  GlobalFree(block);
  ASSERT_TRUE(run_until_ended(h));
  ASSERT_EQ(sess().records.size(), 1u);
  EXPECT_EQ(sess().records[0], peer::to_ebcdic("FROM A BLOCK"));
  // A handle that names no block is an empty command.
  desktop_boxes_clear();
  ASSERT_TRUE(run("QMTSO" CMDBLOCK_SWITCH "54321"));
  ASSERT_EQ(desktop_boxes().size(), 1u);
  EXPECT_EQ(desktop_boxes()[0].text.substr(3, 3), "016") << desktop_boxes()[0].text;
  // Still the one record of the first run: the empty command never reached the host.
  EXPECT_EQ(sess().records.size(), 1u);
}

TEST_F(LinkRun, UserCloseAbortsThroughTheHost) {
  start_host("A");
  std::string big;
  // 2000 lines need more than one screen, which leaves time to close the window during the data.
  for (int i = 0; i < 2000; i++) big += "line " + std::to_string(i) + "\r\n";
  write_c("IN.TXT", big);
  HINSTANCE h = (HINSTANCE)WinExec(("QMTSO /s/q" + owner_switch() + " C:\\IN.TXT A:USR.DATA").c_str(), SW_SHOWNORMAL);
  for (int i = 0; i < 20000 && sess().stream.empty(); i++) desktop_advance(10);
  ASSERT_FALSE(sess().stream.empty()) << "the data phase has begun";
  HWND w = desktop_find_window("QMTSO", nullptr);
  ASSERT_NE(w, (HWND)0);
  // Part of the file has gone: the bar shows the share.
  desktop_send(w, WM_PAINT, 0, 0);
  char share[16] = "";
  GetWindowText(GetDlgItem(w, 100), share, sizeof share);
  // The share takes four characters, as in " 40%"; atoi skips the blanks in front and stops at the
  // percent sign.
  ASSERT_EQ(std::strlen(share), 4u) << share;
  EXPECT_EQ(share[3], '%');
  EXPECT_GT(std::atoi(share), 0);
  EXPECT_LT(std::atoi(share), 100);
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_advance(10);
  EXPECT_TRUE(IsWindow(w)) << "the window stays until the host has been told";
  ASSERT_TRUE(run_until_ended(h));
  // During the data phase the engine tells the host through an error screen; before that phase it
  // uses PA1, as the next test shows.
  EXPECT_EQ(sess().error_screens, 1);
  EXPECT_FALSE(sess().eof_seen);
  EXPECT_EQ(sess().mode, peer::READY);
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_GE(g_completions[0].code, 8192u);
}

TEST_F(LinkRun, CloseBeforeTheDataPhaseSendsPa1) {
  start_host("A");
  sess().stall_request = true;
  write_c("IN.TXT", "x\r\n");
  // The host takes the request but does not answer, and /y=0 switches the timeout off, so only the
  // close can end this run.
  HINSTANCE h = (HINSTANCE)WinExec(("QMTSO /s/q/y=0" + owner_switch() + " C:\\IN.TXT A:USR.DATA").c_str(), SW_SHOWNORMAL);
  for (int i = 0; i < 500 && sess().requests.empty(); i++) desktop_advance(10);
  ASSERT_EQ(sess().requests.size(), 1u);
  HWND w = desktop_find_window("QMTSO", nullptr);
  ASSERT_NE(w, (HWND)0);
  PostMessage(w, WM_CLOSE, 0, 0);
  ASSERT_TRUE(run_until_ended(h, 5000));
  EXPECT_EQ(sess().pa1, 1);
  EXPECT_EQ(sess().mode, peer::READY);
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_GE(g_completions[0].code, 8192u);
}

TEST_F(LinkRun, ProtectedPromptWaitsUntilTheTimeout) {
  start_host("A");
  sess().protected_prompt = true;
  // The prompt is put up again because the peer's first screen was made before the flag was set.
  peer::ready(sess());
  write_c("IN.TXT", "x\r\n");
  HINSTANCE h = (HINSTANCE)WinExec(("QMTSO /s/q/y=3" + owner_switch() + " C:\\IN.TXT A:USR.DATA").c_str(), SW_SHOWNORMAL);
  // Two of the three seconds: the engine must still be waiting and must not have typed into the
  // protected field.
  desktop_advance(2000);
  EXPECT_NE(desktop_instance_task(h), (HTASK)0);
  EXPECT_TRUE(sess().typed_commands.empty());
  ASSERT_TRUE(run_until_ended(h, 5000));
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].text.substr(3, 3), "061") << g_completions[0].text;
}

TEST_F(LinkRun, TimeoutEndsTheRun) {
  start_host("A");
  write_c("IN.TXT", "x\r\n");
  sess().no_program = true;
  HINSTANCE h = (HINSTANCE)WinExec(("QMTSO /s/q/y=5" + owner_switch() + " C:\\IN.TXT A:USR.DATA").c_str(), SW_SHOWNORMAL);
  // The limit of 20 seconds is well above the 5 of the switch, so a timeout that does not work
  // fails here.
  ASSERT_TRUE(run_until_ended(h, 20000));
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_NE(g_completions[0].text.find("5 seconds"), std::string::npos) << g_completions[0].text;
}

TEST_F(LinkRun, ScreenGeometryFollowsTheModel) {
  struct Case {
    const char* name;
    const char* letters;
    // `cells` is the size of the screen. `proto_cells` is set only where the positions come from a
    // smaller model: a screen of 2000 cells is used as model 2 with 1920.
    int cells, proto_cells;
    const char* cmd;
  } cases[] = {
      {"TSO on model 3", "A", 2560, 0, "QMTSO /s/q C:\\IN.TXT A:USR.DATA"},
      {"TSO on 2000 cells: model 2", "A", 2000, 1920, "QMTSO /s/q C:\\IN.TXT A:USR.DATA"},
      {"TSO on model 4: sequence cell at 3439", "A", 3440, 0, "QMTSO /s/q C:\\IN.TXT A:USR.DATA"},
      {"TSO on model 5", "A", 3564, 0, "QMTSO /s/q C:\\IN.TXT A:USR.DATA"},
      {"CMS on model 4 keeps model 2 positions", "a", 3440, 1920, "QMCMS /s/q C:\\IN.TXT A:PROFILE EXEC"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    start_host(k.letters);
    sess().cells = k.cells;
    sess().proto_cells = k.proto_cells;
    if (sess().cms) sess().reply_fields = {"130", "2"};
    // Shows the prompt again with the new size; the peer's screen was built with the old one.
    peer::ready(sess());
    write_c("IN.TXT", "geometry\r\n");
    ASSERT_TRUE(run(k.cmd));
    ASSERT_EQ(sess().records.size(), 1u);
    EXPECT_EQ(sess().records[0], peer::to_ebcdic("GEOMETRY"));
    PostMessage(peer::host().hwnd, WM_QUIT, 0, 0);
    for (int i = 0; i < 50 && desktop_task_count() > 0; i++) desktop_advance(10);
    shub_reset();
  }
}

TEST_F(LinkRun, BannerVersion) {
  struct Case {
    const char* banner;
    // A banner without a version is accepted; version 3.0 is refused with message 6.
    WPARAM code;
  } cases[] = {{"USER1 2.1.3", 0}, {"USER1", 0}, {"USER1 3.0", 4096 + 6}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.banner);
    start_host("A");
    sess().banner = k.banner;
    write_c("IN.TXT", "v\r\n");
    g_completions.clear();
    ASSERT_TRUE(run("QMTSO /s/q" + owner_switch() + " C:\\IN.TXT A:X.DATA"));
    ASSERT_EQ(g_completions.size(), 1u);
    EXPECT_EQ(g_completions[0].code, k.code) << g_completions[0].text;
    // A refused banner ends the run, so the request is checked only for the accepted ones.
    if (!k.code) {
      ASSERT_EQ(sess().requests.size(), 1u);
      EXPECT_EQ(sess().requests[0].substr(0, 17), "R Y USER1.X.DATA ");
    }
    PostMessage(peer::host().hwnd, WM_QUIT, 0, 0);
    for (int i = 0; i < 50 && desktop_task_count() > 0; i++) desktop_advance(10);
    shub_reset();
  }
}

TEST_F(LinkRun, VerboseRunShowsRequestReplyAndBanner) {
  struct Case {
    const char* banner;
    const char* banner_line;
  } cases[] = {{"USER1 2.1.3", "LNK092I Banner: USER1 2.1.3"}, {"USER1", "LNK091I"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.banner);
    start_host("A");
    sess().banner = k.banner;
    write_c("IN.TXT", "v\r\n");
    std::remove((cdir + "/qtranlog.A").c_str());
    ASSERT_TRUE(run("QMTSO /s/q/v C:\\IN.TXT A:X.DATA"));
    std::string log = read_c("qtranlog.A");
    EXPECT_NE(log.find(k.banner_line), std::string::npos) << log;
    EXPECT_NE(log.find("LNK089I Request: R Y USER1.X.DATA PS SHR"), std::string::npos) << log;
    EXPECT_NE(log.find("LNK090I Reply: NEW 80 3120 1 1"), std::string::npos) << log;
    PostMessage(peer::host().hwnd, WM_QUIT, 0, 0);
    for (int i = 0; i < 50 && desktop_task_count() > 0; i++) desktop_advance(10);
    shub_reset();
  }
}

TEST_F(LinkRun, StuckSessionGetsResetAndTheLastAidAgain) {
  // Loaded before the peer starts and kept until the end, so the library is present for the whole
  // transfer. Its module is the empty one at the end of the file.
  HINSTANCE klippa = LoadLibrary("KLIPPA");
  ASSERT_GE(klippa, (HINSTANCE)32);
  start_host("A");
  sess().klippa_status = true;
  peer::ready(sess());
  write_c("IN.TXT", "stuck\r\n");
  ASSERT_TRUE(run("QMTSO /s/q C:\\IN.TXT A:X.DATA"));
  const std::vector<WORD>& keys = sess().keys;
  bool found = false;
  // The two keys must follow each other directly: the reset first, then the last key again.
  // Writing i + 1 on the left keeps an empty list from wrapping the bound.
  for (size_t i = 0; i + 1 < keys.size(); i++)
    if (keys[i] == 0x820A && keys[i + 1] == 0x800A) found = true;
  EXPECT_TRUE(found);
  ASSERT_EQ(sess().records.size(), 1u);
  FreeLibrary(klippa);
}

TEST_F(LinkRun, LostSessionEndsTheWaitingRun) {
  start_host("A");
  sess().no_program = true;
  write_c("IN.TXT", "x\r\n");
  HINSTANCE h = (HINSTANCE)WinExec(("QMTSO /s/q/y=0" + owner_switch() + " C:\\IN.TXT A:X.DATA").c_str(), SW_SHOWNORMAL);
  for (int i = 0; i < 200 && sess().typed_commands.empty(); i++) desktop_advance(10);
  ASSERT_EQ(sess().typed_commands.size(), 1u);
  desktop_advance(100);
  EXPECT_NE(desktop_instance_task(h), (HTASK)0) << "without a timeout the engine waits for the host program";
  // An outside program asks whether it may exit: not while the transfer holds the session.
  HWND w = desktop_find_window("QMTSO", nullptr);
  ASSERT_NE(w, (HWND)0);
  // The engine answers by sending CE_ExitDenied to the window named in wp, where owner_proc counts
  // it.
  desktop_send(w, RegisterWindowMessage("YKD_AppQueryExit"), (WPARAM)owner, 0);
  EXPECT_EQ(g_denied, 1);
  // The shutdown is issued through the peer's window, since the peer is the program that serves
  // session A.
  desktop_run_on(peer::host().hwnd, [] { CISESSIONSHUTDOWN('A', 'A'); });
  ASSERT_TRUE(run_until_ended(h, 2000));
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_GE(g_completions[0].code, 4096u);
}

// A character's position is its 6-bit value, so the order must match the coder's alphabet: '0' is
// 0, 'A' is 10, 'a' is 36 and ',' is 63.
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,";

// Radix-64 groups of the host side: three bytes to four alphabet characters.
std::string radix(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned b0 = (unsigned char)bytes[i], b1 = i + 1 < bytes.size() ? (unsigned char)bytes[i + 1] : 0,
             b2 = i + 2 < bytes.size() ? (unsigned char)bytes[i + 2] : 0;
    // A last group of n bytes gives n + 1 characters, with the missing bytes taken as 0. The
    // single byte 0x01 gives the values 0 and 16, "0G"; the bytes 01 02 03 give "0G83".
    size_t n = std::min<size_t>(3, bytes.size() - i);
    unsigned v[4] = {b0 >> 2, ((b0 & 3) << 4) | (b1 >> 4), ((b1 & 15) << 2) | (b2 >> 6), b2 & 63};
    for (size_t k = 0; k < n + 1; k++) out += kAlphabet[v[k]];
  }
  return out;
}
// The inverse of radix: two characters give one byte, three give two and four give three, so "0G"
// becomes 0x01 again. Every character has to come from the alphabet.
std::string unradix(const std::string& chars) {
  std::string out;
  for (size_t i = 0; i < chars.size(); i += 4) {
    unsigned v[4] = {0, 0, 0, 0};
    size_t n = std::min<size_t>(4, chars.size() - i);
    for (size_t k = 0; k < n; k++) v[k] = (unsigned)(std::strchr(kAlphabet, chars[i + k]) - kAlphabet);
    if (n >= 2) out += (char)((v[0] << 2) | (v[1] >> 4));
    if (n >= 3) out += (char)(((v[1] & 15) << 4) | (v[2] >> 2));
    if (n >= 4) out += (char)(((v[2] & 3) << 6) | v[3]);
  }
  return out;
}
// Builds the record that follows binary data: a '?', which is not in the alphabet, then the 24-bit
// sum of the bytes, low byte first, in radix form. Bytes 01 02 03 add up to 6 and give "?1W00".
std::string sum_record(const std::string& bytes) {
  unsigned sum = 0;
  for (char ch : bytes) sum = (sum + (unsigned char)ch) & 0xFFFFFF;
  return "?" + radix(std::string{(char)sum, (char)(sum >> 8), (char)(sum >> 16)});
}

TEST_F(LinkRun, BinarySendAndReceive) {
  std::string data;
  for (int i = 0; i < 700; i++) data += (char)((i * 131 + 7) % 256);
  start_host("A");
  write_c("BIN.DAT", data);
  ASSERT_TRUE(run("QMTSO /s/q C:\\BIN.DAT A:X.PCBIN"));
  peer::Session& s = sess();
  ASSERT_EQ(s.requests.size(), 1u);
  // The type PCBIN alone makes the transfer binary; no /b was typed.
  EXPECT_NE(s.requests[0].find(" ASIS B N"), std::string::npos) << s.requests[0];
  ASSERT_EQ(s.records.size(), 4u);   // 300 + 300 + 100 bytes, then the checksum
  std::string got;
  for (int i = 0; i < 3; i++) got += unradix(peer::from_ebcdic(s.records[(size_t)i]));
  EXPECT_TRUE(got == data);
  EXPECT_EQ(peer::from_ebcdic(s.records[3]), sum_record(data));

  // Back again; a damaged checksum leaves the target alone.
  s.status_word = "OLD";
  s.reply_fields = {"255", "3120", "1", "3"};
  // The second record carries 400 bytes, more than the 300 a send puts in one, so the receive may
  // not rely on that length. The first holds a multiple of three and leaves no short group in the
  // middle.
  s.outgoing = {radix(data.substr(0, 300)), radix(data.substr(300)), sum_record(data)};
  ASSERT_TRUE(run("QMTSO /r/q C:\\BACK.DAT A:X.PCBIN"));
  EXPECT_TRUE(read_c("BACK.DAT") == data);
  // The sum is off by the code of 'x', while the data records stay as they were.
  s.outgoing.back() = sum_record(data + "x");
  g_completions.clear();
  ASSERT_TRUE(run("QMTSO /r/q/d" + owner_switch() + " C:\\BAD.DAT A:X.PCBIN"));
  EXPECT_EQ(read_c("BAD.DAT"), "");
  EXPECT_EQ(read_c("ZURXFERA.TMP").size(), data.size()) << "the received bytes stay in the temporary file";
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_GE(g_completions[0].code, 4096u);
}

TEST_F(LinkRun, CmsBinaryBothWays) {
  std::string data;
  for (int i = 0; i < 400; i++) data += (char)((i * 77 + 3) % 256);
  start_host("a");
  sess().reply_fields = {"512", "2"};
  write_c("BIN.DAT", data);
  ASSERT_TRUE(run("QMCMS /s/q" + owner_switch() + " C:\\BIN.DAT A:FILE PCBIN"));
  ASSERT_EQ(sess().requests.size(), 1u);
  // The CMS request carries the record length 512 from the reply, with ASIS and B for a binary
  // file.
  EXPECT_EQ(sess().requests[0], "R Y FILE PCBIN A1 512 V 0 0 ASIS B N N");
  ASSERT_EQ(sess().records.size(), 3u);   // 300 and 100 bytes, then the checksum
  std::string got = unradix(peer::from_ebcdic(sess().records[0])) + unradix(peer::from_ebcdic(sess().records[1]));
  EXPECT_TRUE(got == data);
  EXPECT_EQ(peer::from_ebcdic(sess().records[2]), sum_record(data));

  sess().status_word = "OLD";
  sess().outgoing = {radix(data.substr(0, 300)), radix(data.substr(300)), sum_record(data)};
  ASSERT_TRUE(run("QMCMS /r/q" + owner_switch() + " C:\\BACK.DAT A:FILE PCBIN"));
  EXPECT_TRUE(read_c("BACK.DAT") == data);
  ASSERT_EQ(g_completions.size(), 2u);
  EXPECT_EQ(g_completions[0].code, 0u) << g_completions[0].text;
  EXPECT_EQ(g_completions[1].code, 0u) << g_completions[1].text;
  EXPECT_EQ(ISSESSIONBUSY(0), 0);
}

TEST_F(LinkRun, CmsBinaryWithSequenceNumbersAsksFirst) {
  // A binary transfer of a row with sequence columns: unattended it is refused, a Yes drops the
  // sequence numbers, a No ends the run before the host is reached.
  start_host("a");
  sess().reply_fields = {"80", "0"};
  write_c("BIN.DAT", std::string("\x01\x02\x03", 3));
  ASSERT_TRUE(run("QMCMS /s/b" + owner_switch() + " C:\\BIN.DAT A:PROG ASSEMBLE"));
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].code, 4096u + 85);
  EXPECT_TRUE(sess().typed_commands.empty());

  // The scripted answer serves one box. Without an owner window the engine can ask, whereas the
  // run before, with /o=, had to refuse.
  desktop_script_box("*LNK001Q*", IDNO, 1);
  ASSERT_TRUE(run("QMCMS /s/b C:\\BIN.DAT A:PROG ASSEMBLE"));
  EXPECT_TRUE(sess().typed_commands.empty());

  desktop_script_box("*LNK001Q*", IDYES, 1);
  ASSERT_TRUE(run("QMCMS /s/b C:\\BIN.DAT A:PROG ASSEMBLE"));
  // One request in total: the refused run and the one answered with No never came this far.
  ASSERT_EQ(sess().requests.size(), 1u);
  EXPECT_EQ(sess().requests[0], "R Y PROG ASSEMBLE A1 80 F 0 0 ASIS B N Y");
  ASSERT_EQ(sess().records.size(), 2u);
  EXPECT_TRUE(unradix(peer::from_ebcdic(sess().records[0])) == std::string("\x01\x02\x03", 3));
}

TEST_F(LinkRun, EachSessionHasItsOwnTemporaryFile) {
  // A failed receive on A keeps its bytes in A's temporary file; a receive on B meanwhile
  // or afterwards must not take that file over.
  start_host("AB");
  sess(0).status_word = sess(1).status_word = "OLD";
  sess(0).reply_fields = sess(1).reply_fields = {"255", "3120", "1", "3"};
  std::string data(600, 'a');
  // 400 characters decode to 300 bytes. Each "YYYY" gives 0x8A 0x28 0xA2, which add up to 340, so
  // the sum is 34000 and not the 0 that "?0000" claims.
  sess(0).outgoing = {std::string(400, 'Y'), "?0000"};   // the checksum does not match
  sess(1).outgoing = {"LINE OF B"};
  ASSERT_TRUE(run("QMTSO /r/q C:\\A.DAT A:X.PCBIN"));
  EXPECT_EQ(read_c("A.DAT"), "");
  std::string kept = read_c("ZURXFERA.TMP");
  EXPECT_EQ(kept.size(), 300u);
  ASSERT_TRUE(run("QMTSO /r/q C:\\B.TXT B:X.DATA"));
  EXPECT_EQ(read_c("B.TXT"), "LINE OF B\r\n\x1A");
  // A's bytes are all that is left of its failed receive, so they must be unchanged after the run
  // on B.
  EXPECT_TRUE(read_c("ZURXFERA.TMP") == kept);
}

TEST_F(LinkRun, RunIsLoggedForItsSession) {
  start_host("A");
  write_c("IN.TXT", "logged\r\n");
  ASSERT_TRUE(run("QMTSO /s/q C:\\IN.TXT A:USR.DATA"));
  std::string log;
  // The file system under the tests tells upper from lower case, so the log is looked for under
  // several spellings.
  for (const char* n : {"qtranlog.A", "QTRANLOG.A", "qtranlog.a"})
    if (exists_c(n)) log = read_c(n);
  ASSERT_FALSE(log.empty());
  // The log shows the command in its parsed form: /s/q has become "/Q /S", in upper case and in
  // order.
  EXPECT_NE(log.find("QMTSO /Q /S C:\\IN.TXT A:A:USR.DATA"), std::string::npos) << log;
  EXPECT_NE(log.find("complete"), std::string::npos);
  EXPECT_EQ(log.find("LNK128I"), std::string::npos) << "progress is shown, not logged";
}

TEST_F(LinkRun, PcFileIsMadeAbsolute) {
  struct Case {
    const char* typed;
    const char* absolute;   // "": refused
    WPARAM code;
  } cases[] = {
      {"in.txt", "C:\\IN.TXT", 0},
      {"c:in.txt", "C:\\IN.TXT", 0},
      {"\\in.txt", "C:\\IN.TXT", 0},
      {"C:\\SUB\\..\\IN.TXT", "C:\\SUB\\..\\IN.TXT", 0},
      {"Q:\\IN.TXT", "", 4096 + 71},
  };
  // The name with SUB\.. is kept as typed and not shortened, so the directory has to exist for the
  // file to be found.
  mkdir((cdir + "/SUB").c_str(), 0755);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    start_host("A");
    write_c("IN.TXT", "x\r\n");
    std::remove((cdir + "/qtranlog.A").c_str());
    g_completions.clear();
    ASSERT_TRUE(run("QMTSO /s/q" + owner_switch() + " " + k.typed + " A:USR.DATA"));
    ASSERT_EQ(g_completions.size(), 1u);
    EXPECT_EQ(g_completions[0].code, k.code) << g_completions[0].text;
    if (k.absolute[0]) {
      // The blank in front and the " A:" behind make sure that the whole name matches and not just
      // a part of a longer one.
      EXPECT_NE(read_c("qtranlog.A").find(std::string(" ") + k.absolute + " A:"), std::string::npos)
          << read_c("qtranlog.A");
    }
    PostMessage(peer::host().hwnd, WM_QUIT, 0, 0);
    for (int i = 0; i < 50 && desktop_task_count() > 0; i++) desktop_advance(10);
    shub_reset();
  }
}

TEST_F(LinkRun, QuietShowsOnlyTheEndNotice) {
  start_host("A");
  sess().status_word = "NEW";
  write_c("OUT.TXT", "");
  ASSERT_TRUE(run("QMTSO /r/q C:\\OUT.TXT A:X.DATA"));
  EXPECT_TRUE(desktop_boxes().empty());
  // /# adds a single box at the end of a quiet run; the same failure without it, just above, shows
  // none.
  ASSERT_TRUE(run("QMTSO /r/q/# C:\\OUT.TXT A:X.DATA"));
  ASSERT_EQ(desktop_boxes().size(), 1u);
  EXPECT_EQ(desktop_boxes()[0].caption, "QMTSO");
  EXPECT_EQ(desktop_boxes()[0].text.substr(3, 3), "087");
  // Without /Q a refusal before the start is a box of its own.
  desktop_boxes_clear();
  ASSERT_TRUE(run("QMTSO /r C:\\OUT.TXT A:X.NOSUCH"));
  ASSERT_EQ(desktop_boxes().size(), 1u);
  EXPECT_EQ(desktop_boxes()[0].text.substr(3, 3), "018");
}

TEST_F(LinkRun, WindowPlacementPerSession) {
  start_host("A");
  write_c("IN.TXT", "placed\r\n");
  // The section name ends in the session letter, so each session keeps a placement of its own.
  WriteProfileString("veltlink-A", "x", "11");
  WriteProfileString("veltlink-A", "y", "22");
  WriteProfileString("veltlink-A", "cx", "333");
  WriteProfileString("veltlink-A", "cy", "144");
  HINSTANCE h = (HINSTANCE)WinExec("QMTSO /s C:\\IN.TXT A:USR.DATA", SW_SHOWNORMAL);
  desktop_advance(10);
  HWND w = desktop_find_window("QMTSO", nullptr);
  ASSERT_NE(w, (HWND)0);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 11);
  EXPECT_EQ(r.top, 22);
  EXPECT_EQ(r.right - r.left, 333);
  char caption[128];
  GetWindowText(w, caption, sizeof caption);
  EXPECT_NE(std::string(caption).find(": QM/TSO - Link transfer(A)"), std::string::npos) << caption;
  // The progress bar keeps one character from both sides.
  HWND bar = GetDlgItem(w, 100);
  ASSERT_NE(bar, (HWND)0);
  EXPECT_EQ(GetParent(bar), w);
  // WM_SIZE packs the client width in the low word and the height in the high word: 320 by 120.
  // The bar's width must then be 320 less the same margin on both sides.
  desktop_send(w, WM_SIZE, 0, (LPARAM)(320 | (120 << 16)));
  RECT br;
  GetWindowRect(bar, &br);
  POINT at{br.left, br.top};
  ScreenToClient(w, &at);
  EXPECT_GT(at.x, 0);
  EXPECT_EQ(br.right - br.left, 320 - 2 * at.x);
  ASSERT_TRUE(run_until_ended(h));
  // The message above only told the window of a size and did not change it, so the saved width is
  // still 333.
  EXPECT_EQ(GetProfileInt("veltlink-A", "cx", 0), 333u);
  // A window closed while minimised opens at the default place next time.
  h = (HINSTANCE)WinExec("QMTSO /s C:\\IN.TXT A:USR.DATA", SW_SHOWNORMAL);
  desktop_advance(10);
  w = desktop_find_window("QMTSO", nullptr);
  ASSERT_NE(w, (HWND)0);
  ShowWindow(w, SW_MINIMIZE);
  desktop_send(w, WM_PAINT, 0, 0);
  GetWindowText(w, caption, sizeof caption);
  EXPECT_EQ(std::string(caption).substr(0, 11), "(A) IN.TXT:") << caption;
  EXPECT_NE(std::string(caption).find(" bytes"), std::string::npos) << caption;
  ASSERT_TRUE(run_until_ended(h));
  // A width of 0 stands for "no saved place", so the small size of the minimised window is not
  // used next time.
  EXPECT_EQ(GetProfileInt("veltlink-A", "cx", 0), 0u);
}

// Builds a job profile of 912 bytes in memory. All fields not written stay zero, which also ends
// the texts, since they are copied without a terminator.
std::string profile_bytes(int version) {
  std::string b(912, '\0');
  // Writes 16 bits, low byte first, one byte at a time because many offsets are odd: 3120 is
  // stored as 0x30 0x0C.
  auto w = [&](int off, int v) {
    b[(size_t)off] = (char)v;
    b[(size_t)off + 1] = (char)(v >> 8);
  };
  auto t = [&](int off, const char* text) { std::memcpy(&b[(size_t)off], text, std::strlen(text)); };
  t(0, "qtran");
  w(6, version);
  w(8, 1);        // link method
  w(10, 1);       // TSO
  w(12, 4);       // DATA row
  b[14] = 'A';
  w(17, 1);       // text
  w(25, 2);
  w(27, 2);
  w(29, 214);
  w(33, 437);
  w(37, 80);
  w(39, 3120);
  w(41, 201);
  w(43, 207);
  w(45, 8);
  w(83, 207);
  w(264, 60);
  w(266, 50);
  w(270, 1);      // quiet
  t(274, "C:\\");
  t(354, "JOB.TXT");
  w(415, 73);
  w(417, 8);
  t(419, "A1");
  t(773, "USR.JOB.DATA");
  return b;
}

TEST_F(LinkRun, JobFileRunsItsProfile) {
  start_host("A");
  write_c("JOB.TXT", "from the job\r\n");
  write_c("MYJOB.FT", profile_bytes(14));
  // The same profile except for the version, so the refusal with message 84 can only come from
  // that field.
  write_c("OLDJOB.FT", profile_bytes(13));
  // The job is named without its extension and in lower case, yet MYJOB.FT is found. The PC file
  // and the host name both come from the profile.
  ASSERT_TRUE(run("QMTSO /s" + owner_switch() + " @myjob"));
  ASSERT_EQ(sess().records.size(), 1u);
  EXPECT_EQ(sess().records[0], peer::to_ebcdic("FROM THE JOB"));
  ASSERT_EQ(g_completions.size(), 1u);
  EXPECT_EQ(g_completions[0].code, 0u) << g_completions[0].text;
  ASSERT_TRUE(run("QMTSO /s" + owner_switch() + " @oldjob"));
  ASSERT_EQ(g_completions.size(), 2u);
  EXPECT_EQ(g_completions[1].code, 4096u + 84);
  ASSERT_TRUE(run("QMTSO /s" + owner_switch() + " @nosuch"));
  ASSERT_EQ(g_completions.size(), 3u);
  EXPECT_EQ(g_completions[2].code, 4096u + 62);
}

// An empty export table, which holds only the closing entry. It lets LoadLibrary find a module
// named KLIPPA in the test that needs it present.
const ModuleExport kNoExports[] = {{0, nullptr, nullptr}};
DESKTOP_LIBRARY("KLIPPA", kNoExports, 0);

}  // namespace
