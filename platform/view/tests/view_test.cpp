// The view on a virtual X display of the test's own (Xvfb): the desktop's dialog shows in the
// view's window as the desktop's own screen has it, and keys sent to the window through the X
// server reach the focused edit field through the keyboard driver and a national layout.
// Skipped, with a message, where Xvfb, xdotool or xwd is not installed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "kbdrv.h"
#include "pchw/pchw.h"
#include "view/view.h"
#include "win16/desktop.h"
#include "win16/dos.h"
#include "win16/windows.h"

namespace {

// ---- a national layout: Y and Z change places, 'ü' on the key right of L -------------------------
BYTE g_seg[64];
WORD g_sel;
// Stores the low byte first, the order of a 16-bit Windows word, at a byte offset that need not be
// aligned.
void put_word(LPBYTE h, int off, WORD v) {
  h[off] = LOBYTE(v);
  h[off + 1] = HIBYTE(v);
}
// Fills the tables the keyboard driver asks a layout for: a header of words in h, changes to
// vk_table, and a far pointer to the segment with the key and character lists.
DWORD ViewGetKbdTable(WORD, LPBYTE vk_table, LPBYTE h) {
  std::memset(g_seg, 0, sizeof g_seg);
  std::memset(h, 0, KB_HEADER_SIZE);
  // 0xBA is the virtual key right of L on a US keyboard; 0xFC and 0xDC are ü and Ü in the Windows
  // character set.
  const BYTE vks[] = {0xBA}, chars[] = {0xFC, 0xDC};
  std::memcpy(g_seg, vks, 1);
  std::memcpy(g_seg + 2, chars, 2);
  put_word(h, 2, 1);
  // 0 here and 2 at offset 34 are the places in g_seg where vks and chars were copied; the 8 in
  // the words below falls where g_seg stays zero.
  put_word(h, 18, 0);
  put_word(h, 34, 2);
  for (int off : {20, 22, 24, 26, 28, 30, 32, 36, 38, 40, 42, 44, 46}) put_word(h, off, 8);
  // The table is indexed by scan code: 0x15, the Y key, now gives 0x5A ('Z'), and 0x2C, the Z key,
  // gives 0x59 ('Y').
  vk_table[0x15] = 0x5A;
  vk_table[0x2C] = 0x59;
  // The segment is registered once and its selector kept, so loading the layout again for the next
  // test reuses it.
  if (!g_sel) g_sel = pchw_segment_register(g_seg, sizeof g_seg);
  return MAKELONG(0, g_sel);
}
const ModuleExport kLayout[] = {{1, "GetKbdTable", (FARPROC)ViewGetKbdTable}};
// The name matches the keyboard.dll line that SetUp writes to system.ini.
DESKTOP_LIBRARY("KBDVIEW", kLayout, DESKTOP_COUNT(kLayout));

// ---- a program with a dialog ----------------------------------------------------------------------
constexpr DialogItemTemplate kItems[] = {
    {0, "STATIC", "&Name:", SS_LEFT, 6, 8, 30, 10},
    {10, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 40, 6, 110, 12},
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 30, 30, 40, 14},
    {IDCANCEL, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 90, 30, 40, 14},
};
constexpr DialogTemplate kDialog = {0, nullptr, "Seen", WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_ABSALIGN, 40, 40,
                                    160, 52, kItems, DESKTOP_COUNT(kItems)};
// Tells SetUp that the dialog exists, and gives the tests the handle to find its controls.
HWND g_dlg = 0;
BOOL seen_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) g_dlg = dlg;
  if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) EndDialog(dlg, (int)wp);
  // True for WM_INITDIALOG leaves the focus to the dialog manager, which gives it to the first tab
  // stop, the edit field; the key test types there without clicking.
  return msg == WM_INITDIALOG;
}
int seen_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) { return DialogBoxIndirect(hinst, &kDialog, 0, seen_proc); }
DESKTOP_PROGRAM("SEEN", seen_main);

// Tries the directories of PATH in turn. For "/usr/bin:/bin" (13 characters) the pieces are 0 to 8
// and 9 to 13; at then becomes 14 and the loop ends.
bool on_path(const char* tool) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= p.size()) {
    size_t end = p.find(':', at);
    if (end == std::string::npos) end = p.size();
    if (access((p.substr(at, end - at) + "/" + tool).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Returns what the command printed, or an empty string when it could not be started. pclose waits
// for it to end, so a file it writes is finished on return.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) out += buf;
  pclose(f);
  return out;
}

// The caller makes sure that four bytes exist at this offset. The casts come before the shifts so
// that a top byte of 0x80 or more does not overflow an int.
uint32_t be32(const std::vector<unsigned char>& b, size_t at) {
  return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

// An X window dump (xwd) of a 24-bit TrueColor window, as 0x00RRGGBB pixels.
bool read_xwd(const std::string& path, gdi::Surface* out) {
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The header fields read below end at byte 80, so this keeps be32 inside the buffer, also when
  // the file is missing and b is empty.
  if (b.size() < 100) return false;
  uint32_t header = be32(b, 0), width = be32(b, 16), height = be32(b, 20), byte_order = be32(b, 28);
  uint32_t bpp = be32(b, 44), line = be32(b, 48), ncolors = be32(b, 76);
  if (bpp != 32 || width > 4096 || height > 4096) return false;
  // The pixels follow the header, whose stated size includes the window's name, and a colour map
  // of 12 bytes an entry.
  size_t at = header + (size_t)ncolors * 12;
  if (b.size() < at + (size_t)line * height) return false;
  *out = gdi::Surface((int)width, (int)height);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      const unsigned char* p = &b[at + (size_t)y * line + x * 4];
      // Byte order 0 puts the lowest byte first: 33 22 11 00 gives 0x112233, and so does 00 11 22
      // 33 in the other order.
      uint32_t v = byte_order == 0 ? (uint32_t)p[0] | p[1] << 8 | p[2] << 16 : (uint32_t)p[3] | p[2] << 8 | p[1] << 16;
      out->row((int)y)[x] = v & 0xFFFFFF;
    }
  return true;
}

// One X server serves the whole suite, while the desktop, the view and the Windows directory are
// made anew for each test. Problems in the suite's setup are left in missing_ or an empty
// display_, which SetUp turns into a skip or a failure.
class ViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"Xvfb", "xdotool", "xwd"})
      if (!on_path(tool)) {
        missing_ = tool;
        return;
      }
    int fds[2];
    if (pipe(fds) != 0) return;
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      // With -displayfd the server picks a free display number and writes it, with a newline, to
      // the pipe when it is ready.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr);
      // Leaves without running the test program's exit handlers in the child.
      _exit(127);
    }
    // The parent's copy of the write end has to go, or a server that dies would never show as end
    // of file in the loop below.
    close(fds[1]);
    std::string number;
    // Up to 100 polls of 100 ms, about ten seconds; the number may arrive in pieces, so reading
    // goes on to the newline.
    for (int i = 0; i < 100 && number.find('\n') == std::string::npos; i++) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, (size_t)n);
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) return;
    display_ = ":" + number.substr(0, number.find('\n'));
    // Set in the test's own environment, because the view module reads it there and xdotool and
    // xwd inherit it.
    setenv("DISPLAY", display_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    // After a failed fork the value is -1, and kill with -1 would signal every process the user
    // may signal.
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    xvfb_ = 0;
  }
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << missing_ << " is not installed: the view is not tested";
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tmpl = (std::filesystem::temp_directory_path() /
                        (std::string("view-") + info->test_suite_name() + "-" + info->name() + "-XXXXXX"))
                           .string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Written before desktop_open, which is given this directory as its Windows directory.
    std::ofstream(dir_ / "system.ini") << "[boot]\nkeyboard.drv=keyboard.drv\n[keyboard]\ntype=4\n"
                                          "keyboard.dll=kbdview.dll\n";
    dos_reset_vectors();
    pchw_reset();
    DesktopConfig c;
    c.windows_dir = dir_.string();
    ASSERT_TRUE(desktop_open(c));
    std::string why;
    ASSERT_TRUE(desktop_load_keyboard_driver(&why)) << why;
    ASSERT_TRUE(view_attach(VIEW_MODULE, &why)) << why;
    // Cleared before the program starts, otherwise the handle from an earlier test would end the
    // wait at once.
    g_dlg = 0;
    ASSERT_GE(WinExec("SEEN", SW_SHOW), 32u);
    desktop_run_until([] { return g_dlg != 0; }, 5000);
    ASSERT_NE(g_dlg, 0);
    // The window is found by the title view_attach gives it. The condition that is never true just
    // keeps the desktop running for 100 ms between searches.
    for (int i = 0; i < 50 && window_.empty(); i++) {
      desktop_run_until([] { return false; }, 100);
      window_ = run("xdotool search --name 'ZUZAVEV desktop' 2>/dev/null");
      if (size_t nl = window_.find('\n'); nl != std::string::npos) window_.erase(nl);
    }
    ASSERT_FALSE(window_.empty()) << "the view's window never showed";
  }
  // Runs after a skipped or failed SetUp too, so it must cope with a view that was never attached
  // and an empty dir_.
  void TearDown() override {
    view_detach();
    desktop_close();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool shot(gdi::Surface* out) {
    std::string file = (dir_ / "shot.xwd").string();
    run("xwd -silent -id " + window_ + " -out " + file);
    return read_xwd(file, out);
  }
  std::string text(int id) {
    char buf[64] = {};
    GetWindowText(GetDlgItem(g_dlg, id), buf, sizeof buf);
    return buf;
  }

  static inline std::string missing_;
  static inline std::string display_;
  static inline pid_t xvfb_ = 0;
  std::filesystem::path dir_;
  std::string window_;
};

TEST_F(ViewTest, TheDialogShowsInTheViewAsTheDesktopsOwnScreenHasIt) {
  gdi::Surface mine;
  desktop_screen(&mine);
  RECT r;
  GetWindowRect(g_dlg, &r);
  RECT field;
  GetWindowRect(GetDlgItem(g_dlg, 10), &field);
  // The pixels that show the state: the desktop around the dialog, the dialog's caption and its
  // face, the edit field inside its border, the default button's dark frame.
  RECT ok;
  GetWindowRect(GetDlgItem(g_dlg, IDOK), &ok);
  const POINT probes[] = {
      {5, 5},
      {(SHORT)(r.left + 30), (SHORT)(r.top + 8)},
      {(SHORT)(r.right - 8), (SHORT)(r.bottom - 8)},
      {(SHORT)(field.left + 4), (SHORT)(field.top + 4)},
      {(SHORT)(field.left), (SHORT)(field.top + 4)},
      {ok.left, (SHORT)((ok.top + ok.bottom) / 2)},
  };
  gdi::Surface x;
  bool same = false;
  // The view draws on its own thread, so the picture may lag behind; shots are repeated until the
  // probes agree or 50 attempts are used up.
  for (int attempt = 0; attempt < 50 && !same; attempt++) {
    desktop_run_until([] { return false; }, 100);
    if (!shot(&x) || x.width != mine.width || x.height != mine.height) continue;
    same = true;
    for (const POINT& p : probes) same = same && x.at(p.x, p.y) == mine.at(p.x, p.y);
  }
  ASSERT_EQ(x.width, mine.width);
  // Compared once more outside the loop, so that a failure names the point that differs.
  for (const POINT& p : probes)
    EXPECT_EQ(x.at(p.x, p.y), mine.at(p.x, p.y)) << "at " << p.x << "," << p.y;
  // The states differ from each other, so the probes saw a drawn dialog and not a blank window.
  EXPECT_NE(mine.at(probes[0].x, probes[0].y), mine.at(probes[1].x, probes[1].y));
  EXPECT_NE(mine.at(probes[1].x, probes[1].y), mine.at(probes[2].x, probes[2].y));
  gdi::write_png(x, (dir_ / "view.png").string());
}

TEST_F(ViewTest, KeysSentToTheWindowReachTheFocusedFieldThroughTheDriversNationalLayout) {
  // Without a window manager on this server nothing else gives the window the focus, and xdotool's
  // keys go to the focused window.
  run("xdotool windowfocus --sync " + window_ + " 2>/dev/null");
  desktop_run_until([] { return false; }, 100);
  // y is on the key where this layout has z; the key right of L gives ü.
  run("xdotool key --delay 30 H a l l o y semicolon");
  // Seven keys give seven bytes, as ü is one byte in this character set. The y goes as scan code
  // 0x15, which the layout maps to Z, so a z arrives.
  desktop_run_until([this] { return text(10).size() >= 7; }, 5000);
  EXPECT_EQ(text(10), "Halloz\xFC");
  // Enter presses the default button: the program ends.
  run("xdotool key Return");
  // OK ends the dialog, seen_main returns its result, and the task count falls to zero.
  EXPECT_TRUE(desktop_run_until([] { return desktop_task_count() == 0; }, 5000));
}

}  // namespace
