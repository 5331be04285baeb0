/*
 * Drives the transfer front end, the program QTRAN, on a simulated 16-bit Windows desktop and
 * checks what a user would see: titles, menus, dialogs, message boxes, pixels, and the command
 * handed to the link engine. Small programs registered with the desktop play the other parties:
 * one records launches in g_started, one offers sessions on the hub, and one plays a host screen
 * kept in g_list. The fixture Program opens a desktop in a temporary directory and takes it down
 * again; LinkTransfer adds an open session B. A test posts input, lets desktop_run deliver it, and
 * then inspects the result.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <algorithm>

#include "gdi/surface.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/front/launch.h"
#include "xfer/front/qtran.h"
#include "xfer/queue/qtranr.h"
#include "shell/shell.h"
#include "shub/shub.h"
#include "zurtool/zurtool.h"
#include "zurutils/zurutils.h"

namespace {

// A window of the test's own that receives the front end's replies.
UINT g_reply_msg = 0;
WPARAM g_reply_wp = 0;
LPARAM g_reply_lp = 0;
// Keeps the parameters of the one message whose number is in g_reply_msg. That number comes from
// RegisterWindowMessage and is known only at run time, so it is compared here instead of being a
// case label. While g_reply_msg is zero, everything goes to DefWindowProc.
LRESULT probe_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_reply_msg && msg == g_reply_msg) {
    g_reply_wp = wp;
    g_reply_lp = lp;
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// The link engine for CMS, as far as a launch can tell: its command line and block text.
struct Started {
  std::string cmdline, block;
};
// Launches in the order they happened. TearDown empties the list, so a test starts from zero; a
// test that launches in several rounds clears it itself before it counts again.
std::vector<Started> g_started;
// Takes the decimal number after "/gm=" as a global memory handle and copies the command text out
// of that block. The copy ends at the first zero byte or at FT_CMDBLOCK_SIZE, whichever comes
// first. A start without the switch, or with a block that cannot be locked, is still recorded,
// with empty block text, so the tests can count it.
int engine_standin(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  Started s;
  s.cmdline = cmdline ? cmdline : "";
  size_t at = s.cmdline.find("/gm=");
  HGLOBAL block = at == std::string::npos ? 0 : (HGLOBAL)std::atoi(s.cmdline.c_str() + at + 4);
  if (const char* text = static_cast<const char*>(GlobalLock(block))) {
    s.block.assign(text, strnlen(text, FT_CMDBLOCK_SIZE));
    GlobalUnlock(block);
  }
  g_started.push_back(s);
  return 0;
}
// Both names lead to the same function, so g_started does not tell which program was run; the
// tests read the host program from the /h= switch in the block. With QMCMS set to MYLINK in the
// environment that switch changes, yet the launch is still counted here.
DESKTOP_PROGRAM("QMCMS", engine_standin);
DESKTOP_PROGRAM("QMTSO", engine_standin);

// An engine serving display sessions A and B on the hub.
WORD g_hub_status = 0;
// Reports success for whatever the hub asks and does nothing else. That is enough for sessions to
// be opened; a test that needs screen contents uses list_diproc instead.
WORD fake_diproc(DIREQ*, DIOUT*) { return 1; }
// Declares its sessions to the hub and then stays in a message loop, because the registrations
// have to last while a test runs. They are withdrawn when the loop ends. The window has no use of
// its own except to let TearDown find the engine by class name.
int fake_engine(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.hInstance = hinst;
  wc.lpszClassName = "FAKEENG";
  RegisterClass(&wc);
  CreateWindow("FAKEENG", "", 0, 0, 0, 10, 10, 0, 0, hinst, nullptr);
  DIREGISTERPROC(&fake_diproc);
  // P stands between A and B, so a session list of A and B cannot come from simply taking the
  // first two rows. The count passed to DIREGISTER has to match the number of rows here.
  SHUBSESSDECL table[] = {{'A', 0, 4}, {'P', 1, 4}, {'B', 0, 4}};  // P prints
  DIREGISTER(0, &g_hub_status, table, 3);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  DIREGISTERPROC(nullptr);
  DIREGISTER(0, nullptr, nullptr, 0);
  return 0;
}
DESKTOP_PROGRAM("FAKEENG", fake_engine);

// An engine with one display session that answers a typed FILELIST with a list page.
struct ListScreen {
  // One screen of 24 rows by 80 columns, 1920 positions. These buffers are handed to the hub by
  // address, so they live in the static g_list and not on the stack of the function that answers.
  BYTE ps[1920];
  BYTE attr[1920];
  BYTE status[80];
  BYTE geom[48];
  BYTE group[22];
  BYTE bitmap[502];
  // Collects typed characters across requests and is emptied only when a test assigns a new
  // ListScreen. The list command is recognised by how this text begins.
  std::string typed;
  std::vector<WORD> keys;
  WORD hub_status;
  bool no_page;  // the list command never shows a page
  int more_rows;  // files listed after the first two
} g_list;
// Translation from ANSI to the codes of the screen buffer. A test loads it with LOADTRANSLATETABLE
// before the engine has to show a page; until then its entries are zero and put_text would write
// zeros for letters.
BYTE g_a2b[256];

// Writes translated text straight into the screen, with blanks as 0x10. A position is row times 80
// plus column, so 2 * 80 + 6 = 166 is row 2, column 6. The caller keeps the position plus the
// length within 1920.
void put_text(int pos, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) g_list.ps[pos + (int)i] = text[i] == ' ' ? 0x10 : g_a2b[(BYTE)text[i]];
}
// The screen before a command is typed. The geometry bytes give the position just behind the field
// start, 81, then the size with its low byte first (1920 is 0x0780, stored as 0x80 and 0x07), then
// the 80 columns.
void list_ready_screen() {
  std::memset(g_list.ps, 0x10, sizeof g_list.ps);
  g_list.ps[80] = 0xC0;  // an input field on row 1
  g_list.geom[0] = 81;
  g_list.geom[4] = 1920 & 0xFF;
  g_list.geom[5] = 1920 >> 8;
  g_list.geom[6] = 80;
  std::memset(g_list.status, 0x10, sizeof g_list.status);
  g_list.status[2] = 0xDF;
}
// Replaces the characters of the screen but leaves geometry and status alone, so list_ready_screen
// must have run before. The zero that ends the list goes at the start of the row after the last
// file: with 12 more rows the files reach row 15 and the zero is at 16 * 80 = 1280. Up to 19 more
// rows keep it on the screen.
void list_page_screen() {
  std::memset(g_list.ps, 0x10, sizeof g_list.ps);
  put_text(10, "FILELIST");
  put_text(2 * 80 + 6, "PROG     ASSEMBLE A1 F         80         120");
  put_text(3 * 80 + 6, "NOTES    SCRIPT   A1 V        132          40");
  // Numbering from 10 keeps the names at six letters, so with three blanks they fill the same nine
  // columns as "PROG" with five blanks, and the type stays in its column.
  for (int i = 0; i < g_list.more_rows; ++i)
    put_text((4 + i) * 80 + 6, "FILE" + std::to_string(10 + i) + "   SCRIPT   A1 V         80           1");
  g_list.ps[(4 + g_list.more_rows) * 80] = 0;  // the end of the list
}
// Plays the host side of a listing. Function 20 delivers typed text, 19 a key and 38 asks for the
// screen buffers. Once the text begins with FILELIST, key 0x800A swaps the ready screen for the
// list page, unless no_page is set; then the screen stays as it was and the front end keeps
// waiting. Other functions are answered with success.
WORD list_diproc(DIREQ* req, DIOUT* out) {
  // Takes the request flag out of the status word shared with the hub before the request is
  // handled, and leaves the other bits as they are.
  g_list.hub_status &= (WORD)~HUBST_REQUEST;
  switch (req->func) {
    case 19:
      g_list.keys.push_back(req->arg);
      // Only the beginning of the text is compared, so both "FILELIST" and "FILELIST PROG
      // ASSEMBLE" bring up the page.
      if (req->arg == 0x800A && g_list.typed.rfind("FILELIST", 0) == 0 && !g_list.no_page) list_page_screen();
      return 1;
    case 20:
      for (WORD i = 0; i < req->arg; ++i) g_list.typed += (char)req->keys[i];
      // The key array is given back here, after its characters have been copied; it must not be
      // read past this point.
      DIFREEBUFFER(req->keys);
      return 1;
    case 38:
      out->ps = g_list.ps;
      out->attr = g_list.attr;
      out->alt_size = 1920;
      out->status_text = g_list.status;
      out->group_ind = g_list.group;
      out->geom = g_list.geom;
      out->reserved = nullptr;
      out->transparency = g_list.bitmap;
      return 1;
    default:
      return 1;
  }
}
// Like fake_engine, but with display session A alone and with its status word inside g_list.
// Assigning a new ListScreen clears that word too, so the tests do it before they start this
// engine.
int list_engine(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.hInstance = hinst;
  wc.lpszClassName = "LISTENG";
  RegisterClass(&wc);
  CreateWindow("LISTENG", "", 0, 0, 0, 10, 10, 0, 0, hinst, nullptr);
  DIREGISTERPROC(&list_diproc);
  SHUBSESSDECL table[] = {{'A', 0, 4}};
  DIREGISTER(0, &g_list.hub_status, table, 1);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  DIREGISTERPROC(nullptr);
  DIREGISTER(0, nullptr, nullptr, 0);
  return 0;
}
DESKTOP_PROGRAM("LISTENG", list_engine);

// The fixture of the tests. Its helpers find windows afresh at each call instead of keeping
// handles, because a test may close the program and start it again. Those that return a value use
// EXPECT, since the ASSERT macros can only be used in functions returning void.
class Program : public ::testing::Test {
 protected:
  std::string dir;
  // Makes a temporary directory both the current directory and the Windows directory, so profiles
  // and settings written by a test land there and vanish with it. The old current directory is
  // saved before the change for TearDown. The virtual clock lets a test move time on by
  // desktop_advance instead of waiting.
  void SetUp() override {
    char tmpl[] = "/tmp/zur-qtran-front-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The program's current directory, where DEFAULT.FT goes, is the test's own.
    char here[4096] = "";
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    cwd = here;
    ASSERT_EQ(0, chdir(dir.c_str()));
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    ASSERT_TRUE(desktop_open(c));
    desktop_boxes_clear();
    set_ini("ShowTip", "0");  // the tests that want the tip switch it on
  }
  // Closes the front end before the engines, so the sessions it may be using are still on the hub
  // while it shuts down. The scripted No comes first; otherwise a changed profile would bring up
  // the save question with nobody to answer it.
  void TearDown() override {
    desktop_script_box("Save the changes*", IDNO);
    if (HWND w = desktop_find_window("qtran", nullptr)) PostMessage(w, WM_CLOSE, 0, 0);
    desktop_run();
    if (HWND e = desktop_find_window("FAKEENG", nullptr)) PostMessage(e, WM_CLOSE, 0, 0);
    if (HWND e = desktop_find_window("LISTENG", nullptr)) PostMessage(e, WM_CLOSE, 0, 0);
    desktop_run();
    desktop_script_clear();
    g_started.clear();
    desktop_knobs_reset();
    desktop_close();
    // Leaves the temporary directory before it is deleted. The saved path is empty when SetUp
    // stopped before it could store one, and then there is nothing to go back to.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) ADD_FAILURE();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
  }
  std::string cwd;
  static std::string upper(std::string s) {
    // The cast matters for characters above 0x7F: where char is signed they would be negative, and
    // toupper is not defined for such values.
    for (char& ch : s) ch = (char)std::toupper((unsigned char)ch);
    return s;
  }
  // The directory as a DOS path: a name starting with '/' would be an option.
  std::string dos(const std::string& host_path) {
    // For example, /tmp/x/JOB.FT becomes C:\tmp\x\JOB.FT.
    std::string d = "C:" + host_path;
    for (char& ch : d)
      if (ch == '/') ch = '\\';
    return d;
  }
  // Runs the command line and returns the main window, or 0 when the program ended during its
  // start. By the 16-bit convention a result below 32 from WinExec is an error code.
  HWND start(const char* cmdline = "QTRAN") {
    EXPECT_GE(WinExec(cmdline, SW_SHOWNORMAL), 32u);
    desktop_run();
    return desktop_find_window("qtran", nullptr);
  }
  // Recognises the panel as the child of the main window that contains control 255, the button
  // that starts the transfer. In the panel, 227 is the PC file name, 238 the host file name, 235
  // the PC file list, 260 the direction arrow and 262 the List button.
  HWND panel() {
    HWND main = desktop_find_window("qtran", nullptr);
    for (HWND w : desktop_windows())
      if (GetParent(w) == main && GetDlgItem(w, 255)) return w;
    return 0;
  }
  // Sends a menu command as the menu would and lets the program handle it. A dialog opened by the
  // command is still open on return, which is how the tests get at it. In the ids used below, 121
  // is IND$FILE, 122 the link method, 124 DQ/CICS, and 131, 132 and 133 are the hosts CMS, TSO and
  // CICS.
  void command(UINT id) {
    PostMessage(desktop_find_window("qtran", nullptr), WM_COMMAND, id, 0);
    desktop_run();
  }
  // GetMenuState answers -1 for an item that does not exist. That value has all bits set, checked
  // and grayed included, so a test for a missing item compares with -1 and not with a flag.
  UINT menu_state(UINT id) { return GetMenuState(GetMenu(desktop_find_window("qtran", nullptr)), id, MF_BYCOMMAND); }
  // The default "(none)" tells a key that was not written from one written with an empty value.
  std::string ini(const char* key) {
    char path[129] = "", buf[130] = "";
    GETYKDINIFILENAME(path, sizeof path);
    GetPrivateProfileString("File Transfer", key, "(none)", buf, sizeof buf, path);
    return buf;
  }
  // Writes to the same file and section that ini reads. Settings meant for the program's start are
  // written before start is called.
  void set_ini(const char* key, const char* value) {
    char path[129] = "";
    GETYKDINIFILENAME(path, sizeof path);
    WritePrivateProfileString("File Transfer", key, value, path);
  }
  // Found in the same way as the panel, by a control only it is expected to have, 2000. Its
  // buttons mirror the menu: 2003 to 2005 are CMS, TSO and CICS, 2006 is IND$FILE, 2007 the link
  // method and 2009 DQ/CICS.
  HWND toolbar() {
    HWND main = desktop_find_window("qtran", nullptr);
    for (HWND w : desktop_windows())
      if (GetParent(w) == main && GetDlgItem(w, 2000)) return w;
    return 0;
  }
  ZtButton button(WORD id) {
    ZtButton b{};
    EXPECT_TRUE(zurtool_button(toolbar(), id, &b)) << id;
    return b;
  }
  // Writes any section of the product's ini file, where set_ini is bound to "File Transfer". The
  // tests call it before the program starts.
  void set_product(const char* section, const char* key, const char* value) {
    char path[129] = "";
    GETYKDINIFILENAME(path, sizeof path);
    WritePrivateProfileString(section, key, value, path);
  }
  // Fills the host name field and then reports Enter in it. In 16-bit messages the low word of
  // lParam carries the control and the high word the notification, here 0x0700. The first run lets
  // the program deal with the changed text before Enter arrives.
  void set_text_and_enter(HWND pn, const char* text) {
    desktop_set_text(GetDlgItem(pn, 238), text);
    desktop_run();
    PostMessage(pn, WM_COMMAND, 238, MAKELONG(GetDlgItem(pn, 238), 0x0700));
    desktop_run();
  }
  std::string title() {
    HWND w = desktop_find_window("qtran", nullptr);
    char buf[256] = "";
    if (w) GetWindowText(w, buf, sizeof buf);
    return buf;
  }
  // A host list started on PROG ASSEMBLE that keeps running: the busy test waits for the session
  // to settle (KLIPPA loaded), and the list screen never pages.
  void start_a_running_list(HINSTANCE* klippa, HWND* pn) {
    // The engine is started before the front end, so session A is on the hub when the panel looks
    // for sessions, and KLIPPA is loaded before the List button is clicked. The click is not
    // followed by a run; the caller does that. The caller also frees KLIPPA, and wraps the call in
    // ASSERT_NO_FATAL_FAILURE because a failed ASSERT here leaves only this helper.
    ASSERT_TRUE(LOADTRANSLATETABLE(ZUR_XLT_ANSI_TO_BUFFER, g_a2b));
    g_list = ListScreen{};
    g_list.no_page = true;
    list_ready_screen();
    *klippa = LoadLibrary("KLIPPA");
    ASSERT_GE((uintptr_t)*klippa, 32u);
    ASSERT_GE(WinExec("LISTENG", SW_SHOWNORMAL), 32u);
    desktop_run();
    start();
    *pn = panel();
    set_text_and_enter(*pn, "PROG ASSEMBLE");
    desktop_click(GetDlgItem(*pn, 262));
  }
};

TEST_F(Program, StartsUntitledAndAnswersTheProbe) {
  ASSERT_GE(WinExec("QTRAN", SW_SHOWNORMAL), 32u);
  desktop_run();
  HWND w = desktop_find_window("qtran", nullptr);
  ASSERT_NE((HWND)0, w);
  EXPECT_NE(std::string::npos, title().find("Untitled(A) - IND$FILE / CMS")) << title();
  WNDCLASS wc{};
  wc.lpfnWndProc = probe_proc;
  wc.lpszClassName = "probe";
  RegisterClass(&wc);
  HWND probe = CreateWindow("probe", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  g_reply_msg = RegisterWindowMessage("QTRAN_ACTIVE");
  // The question is the registered message with 256 in wParam and the asking window in lParam; the
  // answer comes back under the same message with 257 and the main window of the program.
  PostMessage(w, g_reply_msg, 256, (LPARAM)probe);
  desktop_run();
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(257u, g_reply_wp);
  EXPECT_EQ((LPARAM)w, g_reply_lp);
  DestroyWindow(probe);
}

TEST_F(Program, ProfileAndDirectionFromTheCommandLine) {
  FTPROF p;
  std::memset(&p, 0, sizeof p);
  FtEnv e{};
  e.session = 'C';
  e.current_dir = "C:\\";
  ftprof_reset(&p, &e);
  p.method = FT_LINK;
  p.host = FT_TSO;
  std::string path = dir + "/JOB.FT";
  ASSERT_TRUE(ft_write_profile_file(path.c_str(), &p));
  // The profile is named without its extension, and the title is expected to show JOB.FT. No
  // engine runs here, so session C stays as the file has it; with sessions on the hub an unknown
  // letter is replaced, as a later test shows.
  std::string cmd = "QTRAN /xr " + dos(dir) + "\\JOB";
  ASSERT_GE(WinExec(cmd.c_str(), SW_SHOWNORMAL), 32u);
  desktop_run();
  // The direction from the command line makes the profile differ from its file.
  EXPECT_NE(std::string::npos, title().find("JOB.FT*(C) - VELTlink / TSO")) << title() << (desktop_boxes().empty() ? "" : desktop_boxes()[0].text);
}

// The file has the right first five letters but only 15 bytes, where a saved profile has 912, so
// the name at its start is not enough to pass. WinExec still succeeds, because the refusal comes
// from the program once it is running: one box, and no main window left.
TEST_F(Program, DamagedProfileEndsTheProgram) {
  std::string path = dir + "/BAD.FT";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fputs("qtran but short", f);
  std::fclose(f);
  std::string cmd = "QTRAN " + dos(path);
  HINSTANCE h = (HINSTANCE)WinExec(cmd.c_str(), SW_SHOWNORMAL);
  ASSERT_GE((UINT)h, 32u);
  desktop_run();
  ASSERT_EQ(1u, desktop_boxes().size());
  EXPECT_NE(std::string::npos, desktop_boxes()[0].text.find("is not a transfer profile")) << desktop_boxes()[0].text;
  EXPECT_EQ((HWND)0, desktop_find_window("qtran", nullptr));
}

TEST_F(Program, OptionWithoutValueIsRefused) {
  ASSERT_GE(WinExec("QTRAN /x", SW_SHOWNORMAL), 32u);
  desktop_run();
  ASSERT_EQ(1u, desktop_boxes().size());
  EXPECT_NE(std::string::npos, desktop_boxes()[0].text.find("/x"));
}

// A refused choice must change neither half of the mode. CICS is chosen first, then the link
// method is refused with text 29, and both the title and the check marks still say IND$FILE with
// CICS. After the host goes to CMS the same command is accepted, and from then on the CICS item is
// grayed.
TEST_F(Program, TheLinkMethodRefusesCicsAndKeepsThePreviousChoice) {
  HWND w = start();
  ASSERT_NE((HWND)0, w);
  command(133);
  EXPECT_NE(std::string::npos, title().find("IND$FILE / CICS")) << title();
  EXPECT_TRUE(menu_state(133) & MF_CHECKED);
  command(122);
  ASSERT_EQ(1u, desktop_boxes().size());
  EXPECT_EQ(qtranr_text(29), desktop_boxes()[0].text);
  EXPECT_NE(std::string::npos, title().find("IND$FILE / CICS")) << title();
  EXPECT_TRUE(menu_state(121) & MF_CHECKED);
  EXPECT_FALSE(menu_state(122) & MF_CHECKED);
  command(131);
  command(122);
  EXPECT_NE(std::string::npos, title().find("VELTlink / CMS")) << title();
  EXPECT_TRUE(menu_state(133) & MF_GRAYED) << "CICS is not offered with the link method";
}

// Command 110 opens a different dialog for each host: the one for CMS has the record length, 204,
// and no block size, and the one for TSO has the block size, 205. Changing the host between two
// calls is enough to switch.
TEST_F(Program, TheMenusDialogsFollowTheMode) {
  start();
  command(110);
  HWND dlg = desktop_top_dialog();
  ASSERT_NE((HWND)0, dlg);
  EXPECT_NE((HWND)0, GetDlgItem(dlg, 204)) << "HDATACMS has the record length";
  EXPECT_EQ((HWND)0, GetDlgItem(dlg, 205));
  desktop_set_text(GetDlgItem(dlg, 204), "133");
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
  EXPECT_NE(std::string::npos, title().find("Untitled*(")) << "the stored change marks the title: " << title();
  command(132);
  command(110);
  dlg = desktop_top_dialog();
  ASSERT_NE((HWND)0, dlg);
  EXPECT_NE((HWND)0, GetDlgItem(dlg, 205)) << "HDATATSO has the block size";
  desktop_click(GetDlgItem(dlg, IDCANCEL));
  desktop_run();
}

// The settings and DEFAULT.FT are expected on disk although the question was answered with Cancel
// and the window stays. Writing them therefore must not depend on the answer about the open
// profile.
TEST_F(Program, ClosingWithCancelKeepsTheWindowButWritesTheSettingsAndTheDefaultProfile) {
  HWND w = start();
  command(132);  // a change
  command(165);  // DefaultProfile on
  command(160);  // PromptToSave off ...
  command(160);  // ... and on again
  desktop_script_box("Save the changes*", IDCANCEL, 1);
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ("1", ini("DefaultProfile"));
  EXPECT_EQ("1", ini("PromptToSave"));
  EXPECT_EQ("FILELIST", ini("CMSFileListCmd"));
  char path[260] = "";
  ASSERT_TRUE(files_full_dos_path("DEFAULT.FT", path, sizeof path));
  HFILE f = _lopen(path, READ);
  EXPECT_NE(HFILE_ERROR, f) << path;
  if (f != HFILE_ERROR) _lclose(f);
}

TEST_F(Program, ADefaultProfileThatCannotBeWrittenAtExitIsTold) {
  // A directory of that name makes writing the file fail. The program still has to close, so the
  // message is the only sign of the failure. Exactly one box also shows that switching
  // DefaultProfile does not count as a change to the profile.
  ASSERT_EQ(0, mkdir((dir + "/DEFAULT.FT").c_str(), 0700));  // in the program's current directory
  HWND w = start();
  command(165);  // DefaultProfile on
  desktop_boxes_clear();
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
  EXPECT_FALSE(IsWindow(w));
  ASSERT_EQ(1u, desktop_boxes().size());
  EXPECT_NE(std::string::npos, desktop_boxes()[0].text.find("could not be saved")) << desktop_boxes()[0].text;
  EXPECT_TRUE(desktop_boxes()[0].flags & MB_SYSTEMMODAL);
}

TEST_F(Program, TheDefaultProfileOpensAtStartAndShowsUntitled) {
  FTPROF p;
  std::memset(&p, 0, sizeof p);
  FtEnv e{};
  e.session = 'A';
  e.current_dir = "C:\\";
  ftprof_reset(&p, &e);
  p.method = FT_TLVNS;
  p.host = FT_TSO;
  char path[260] = "";
  ASSERT_TRUE(GETFILEPATH("", "", path, sizeof path, 0) || true);
  std::string target = dir + "/DEFAULT.FT";
  ASSERT_TRUE(ft_write_profile_file(target.c_str(), &p));
  set_ini("DefaultProfile", "1");
  std::string cmd = std::string("QTRAN ") + dos(dir) + "\\DEFAULT.FT";
  start(cmd.c_str());
  EXPECT_NE(std::string::npos, title().find("DEFAULT.FT(A) - FT/Tolvane / TSO")) << title();
}

TEST_F(Program, TransferStartsTheLinkEngineWithTheCommandText) {
  ASSERT_GE(WinExec("FAKEENG", SW_SHOWNORMAL), 32u);
  desktop_run();
  SHUBRESULT* reg = CIREGISTER("terminal");
  ASSERT_EQ(0, reg->rc);
  WORD client = reg->q.id;
  // Opening B through a hub client makes it the active session, and the front end is expected to
  // start with it although A comes first in the engine's table.
  ASSERT_EQ(0, CIOPENSESSION(client, 'B', 2, 0)->rc);
  char app[64] = "";
  GETYKDAPPNAME(app);
  WriteProfileString(app, "defaultpath", "C:\\X");
  HWND w = start();
  ASSERT_NE((HWND)0, w);
  EXPECT_NE(std::string::npos, title().find("(B)")) << "the active session is the default: " << title();
  command(122);
  HWND pn = panel();
  ASSERT_NE((HWND)0, pn);
  desktop_set_text(GetDlgItem(pn, 238), "prog assemble");
  desktop_run();
  // Enter in the host name makes the panel derive the other fields: the PC name PROG.ASM and,
  // under the link method, the file type ASSEMBLE. Both are checked before the transfer starts,
  // since the command text is built from them.
  PostMessage(pn, WM_COMMAND, 238, MAKELONG(GetDlgItem(pn, 238), 0x0700));
  desktop_run();
  char buf[80] = "";
  GetDlgItemText(pn, 227, buf, sizeof buf);
  EXPECT_STREQ("PROG.ASM", buf) << "the PC name follows the host name";
  ControlState type{};
  ASSERT_TRUE(desktop_control_state(GetDlgItem(pn, 252), &type));
  ASSERT_GE(type.selection, 0);
  EXPECT_EQ("ASSEMBLE", type.items[(size_t)type.selection]) << "the link method guesses the file type";
  desktop_click(GetDlgItem(pn, 255));
  desktop_run();
  ASSERT_EQ(1u, g_started.size()) << (desktop_boxes().empty() ? "" : desktop_boxes().back().text);
  EXPECT_EQ(" /gm=", g_started[0].cmdline.substr(0, 5)) << "two blanks after the name: " << g_started[0].cmdline;
  EXPECT_NE(std::string::npos, g_started[0].block.find("PROG.ASM B:PROG ASSEMBLE")) << g_started[0].block;
  CIDEREGISTER(client);
}

// Display session B open on the hub, for the link engines' transfers.
class LinkTransfer : public Program {
 protected:
  // The hub client that holds session B, or 0 while none is registered, in which case TearDown has
  // nothing to give back. It is released before the base class closes the desktop.
  WORD client = 0;
  void SetUp() override {
    Program::SetUp();
    ASSERT_GE(WinExec("FAKEENG", SW_SHOWNORMAL), 32u);
    desktop_run();
    SHUBRESULT* reg = CIREGISTER("terminal");
    ASSERT_EQ(0, reg->rc);
    client = reg->q.id;
    ASSERT_EQ(0, CIOPENSESSION(client, 'B', 2, 0)->rc);
  }
  void TearDown() override {
    if (client) CIDEREGISTER(client);
    Program::TearDown();
  }
  // The command text the engine is started with, for a host name typed under the link method
  // to the host of the menu command.
  std::string transfer(UINT host_command, const char* host_name) {
    // The link method is chosen before the host, so a host other than CMS is set while the link
    // method is already on and brings its own defaults. CMS, command 131, is what a new profile
    // starts with, so nothing is sent for it. Any count of launches other than one is reported
    // with the last message box, and the caller gets an empty string.
    start();
    command(122);
    if (host_command != 131) command(host_command);
    HWND pn = panel();
    EXPECT_NE((HWND)0, pn);
    set_text_and_enter(pn, host_name);
    desktop_click(GetDlgItem(pn, 255));
    desktop_run();
    if (g_started.size() != 1) {
      ADD_FAILURE() << g_started.size() << " started; " << (desktop_boxes().empty() ? "" : desktop_boxes().back().text);
      return "";
    }
    return g_started[0].block;
  }
  // The profile as Save As writes it.
  FTPROF saved_profile() {
    // Goes through the Save As dialog and reads the file back, so it shows what would be stored
    // and not what the panel displays. After it the open profile carries the name SAVED.FT.
    command(104);
    HWND dlg = desktop_top_dialog();
    EXPECT_NE((HWND)0, dlg);
    desktop_set_text(GetDlgItem(dlg, ZUR_IDC_FILENAME), dos(dir) + "\\SAVED.FT");
    desktop_click(GetDlgItem(dlg, IDOK));
    desktop_run();
    FTPROF p{}, raw{};
    EXPECT_EQ(FTLOAD_OK, ft_read_profile_file((dir + "/SAVED.FT").c_str(), &p, &raw));
    return p;
  }
};

// Choosing the link method applies the current file type's defaults: the ASSEMBLE row's text
// transfer, record length, sequence columns and fixed records need no switches.
TEST_F(LinkTransfer, TheLinkMethodStartsWithTheFileTypeDefaults) {
  // The whole block is compared, so an extra switch or blank fails the test. B is the session
  // opened by SetUp, A1 is added to the two words typed, and the directory appears in upper case
  // although its real name has lower case letters.
  EXPECT_EQ("/s /e /o=-1 /h=QMCMS /h " + upper(dos(dir)) + "\\PROG.ASM B:PROG ASSEMBLE A1 ASSEMBLE P(437) X(us) ",
            transfer(131, "PROG ASSEMBLE"));
}

// The defaults do not show as switches for length or block size in the command, so the saved
// profile is read as well. Its block size of 3120 holds 39 records of 80.
TEST_F(LinkTransfer, ChangingTheHostUnderTheLinkMethodAppliesTheTsoRow) {
  EXPECT_EQ("/s /e /o=-1 /h=QMTSO  /h /mi=s " + upper(dos(dir)) + "\\USER.ASM B:USER.ASM ASM P(437) X(us) ",
            transfer(132, "USER.ASM"));
  FTPROF p = saved_profile();
  EXPECT_EQ(0, p.type_row) << "ASM";
  EXPECT_EQ(80, p.lrecl);
  EXPECT_EQ(3120, p.blksize);
  EXPECT_EQ(2, p.primary);
  EXPECT_EQ(2, p.secondary);
  EXPECT_EQ(8, p.dirblocks);
  EXPECT_EQ(FT_RECFM_F, p.recfm);
  EXPECT_EQ(FT_KEEP_BLOCKED, p.keep) << "FB";
  EXPECT_EQ(1, p.text);
}

// What the user set under the link method stays through a refused host and the same method again.
TEST_F(LinkTransfer, ARefusedOrRepeatedChoiceKeepsWhatTheUserSet) {
  start();
  command(122);
  command(110);
  HWND dlg = desktop_top_dialog();
  ASSERT_NE((HWND)0, dlg);
  desktop_set_text(GetDlgItem(dlg, 204), "133");
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
  // Either command would put the defaults of the file type back if it were treated as a new
  // choice. The first is refused and the second names the method already in use, so neither may
  // touch the record length.
  command(133);  // CICS: refused with the link method
  command(122);  // the link method again
  HWND pn = panel();
  set_text_and_enter(pn, "PROG ASSEMBLE");
  desktop_click(GetDlgItem(pn, 255));
  desktop_run();
  ASSERT_EQ(1u, g_started.size()) << (desktop_boxes().empty() ? "" : desktop_boxes().back().text);
  // With the defaults the command has no /z switch, as the exact comparison further up shows.
  // Seeing /z=133 therefore means the value typed in the dialog is still there.
  EXPECT_NE(std::string::npos, g_started[0].block.find(" /z=133 ")) << g_started[0].block;
}

// A profile read from a file keeps its own values under its file type.
TEST_F(LinkTransfer, AProfileFromAFileKeepsItsOwnValues) {
  FTPROF p;
  std::memset(&p, 0, sizeof p);
  FtEnv e{};
  e.session = 'B';
  e.current_dir = "C:\\";
  ftprof_reset(&p, &e);
  p.method = FT_LINK;
  p.host = FT_TSO;
  // Row 0 is ASM for TSO, whose defaults are a length of 80 and a block size of 3120. The values
  // below differ from them, so if loading applied the defaults, the title would get its star and
  // the command would lose /z=133 and /mb=1330.
  p.type_row = 0;
  p.lrecl = 133;
  p.blksize = 1330;
  p.text = 0;
  ftset(p.host_file, "USER.ASM");
  ASSERT_TRUE(ft_write_profile_file((dir + "/OWN.FT").c_str(), &p));
  start(("QTRAN " + dos(dir) + "\\OWN").c_str());
  EXPECT_EQ(std::string::npos, title().find("OWN.FT*")) << "nothing changed by the load: " << title();
  desktop_click(GetDlgItem(panel(), 255));
  desktop_run();
  ASSERT_EQ(1u, g_started.size());
  EXPECT_NE(std::string::npos, g_started[0].block.find("/z=133 /mb=1330 ")) << g_started[0].block;
}

// The host programs' names come from the desktop's DOS environment.
class LinkTransferWithEnvironment : public LinkTransfer {
 protected:
  void SetUp() override {
    // Set before the desktop is opened by the base class, so that the desktop's environment can
    // pick it up. It is removed again after the desktop is closed, since the variable belongs to
    // the test process and would reach later tests.
    setenv("QMCMS", "MYLINK", 1);
    LinkTransfer::SetUp();
  }
  void TearDown() override {
    LinkTransfer::TearDown();
    unsetenv("QMCMS");
  }
};

// Files dropped from the shell are sent one after the other, each with its own transfer; then
// the panel takes drops again.
TEST_F(LinkTransfer, EachFileDroppedFromTheShellIsSent) {
  start();
  command(122);
  HWND pn = panel();
  ASSERT_NE((HWND)0, pn);
  std::vector<std::string> files;
  for (const char* n : {"ONE.TXT", "TWO.TXT", "THREE.TXT"}) {
    files.push_back(dir + "/" + n);
    FILE* fp = std::fopen(files.back().c_str(), "wb");
    ASSERT_NE(nullptr, fp);
    std::fputs("text\r\n", fp);
    std::fclose(fp);
  }
  RECT r;
  GetWindowRect(GetDlgItem(pn, 235), &r);
  // The drop point is the middle of the PC file list in screen coordinates, narrowed to the 16-bit
  // members of POINT.
  POINT at{(SHORT)((r.left + r.right) / 2), (SHORT)((r.top + r.bottom) / 2)};
  std::string error;
  ASSERT_TRUE(shell_drop_files(at, files, &error)) << error;
  desktop_run();
  ASSERT_EQ(3u, g_started.size()) << (desktop_boxes().empty() ? "" : desktop_boxes().back().text);
  // The backslash in front ties the match to the whole file name, and the blank behind ends the
  // host name. Comparing entry i with file i checks the order of the transfers as well as their
  // number.
  const char* names[] = {"\\ONE.TXT B:ONE ", "\\TWO.TXT B:TWO ", "\\THREE.TXT B:THREE "};
  for (size_t i = 0; i < 3; i++)
    EXPECT_NE(std::string::npos, g_started[i].block.find(names[i])) << g_started[i].block;
  char shown[80] = "";
  GetDlgItemText(pn, 227, shown, sizeof shown);
  EXPECT_STREQ("THREE.TXT", shown);
  g_started.clear();
  ASSERT_TRUE(shell_drop_files(at, {files[0]}, &error)) << "drops are taken again: " << error;
  desktop_run();
  EXPECT_EQ(1u, g_started.size());
}

// The sample link profiles of the documentation load as they are saved and start their
// transfer on session A with their own file type.
TEST_F(LinkTransfer, TheSampleProfilesLoadUnchangedAndStartTheirTransfer) {
  // Both sample profiles name session A, while SetUp opens only B. Without this the transfers
  // would be refused for want of an open session.
  ASSERT_EQ(0, CIOPENSESSION(client, 'A', 2, 0)->rc);
  const struct {
    const char* file;
    const char* title;
    const char* command;
  } cases[] = {
      {"tso-link.ft", "TSO-LINK.FT(A) - VELTlink / TSO", "C:\\SEND.TXT A:SAMPLE.TEXT TEXT "},
      {"cms-link.ft", "CMS-LINK.FT(A) - VELTlink / CMS", "C:\\SEND.TXT A:SAMPLE SCRIPT A1 SCRIPT "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string copy = "cp '" + std::string(ZUR_SOURCE_DIR) + "/docs/samples/" + c.file + "' '" + dir + "'";
    ASSERT_EQ(0, std::system(copy.c_str()));
    g_started.clear();
    start(("QTRAN " + dos(dir) + "\\" + c.file).c_str());
    EXPECT_NE(std::string::npos, title().find(c.title)) << "loaded without a change: " << title();
    desktop_click(GetDlgItem(panel(), 255));
    desktop_run();
    ASSERT_EQ(1u, g_started.size()) << (desktop_boxes().empty() ? "" : desktop_boxes().back().text);
    EXPECT_NE(std::string::npos, g_started[0].block.find(c.command)) << g_started[0].block;
    // Closes this copy before the next profile is loaded, because the helpers look for a window of
    // the class and would not know which of two to take.
    PostMessage(desktop_find_window("qtran", nullptr), WM_CLOSE, 0, 0);
    desktop_run();
  }
}

TEST_F(LinkTransferWithEnvironment, QmcmsNamesTheCmsHostProgram) {
  std::string text = transfer(131, "PROG ASSEMBLE");
  EXPECT_EQ(0u, text.find("/s /e /o=-1 /h=MYLINK /h ")) << text;
}

// The engine offers A and B on the hub, but no client has opened either. That must be refused with
// text 90 before the link engine is started; LinkTransfer differs just by its open session.
TEST_F(Program, ASessionNobodyHasOpenStartsNothing) {
  ASSERT_GE(WinExec("FAKEENG", SW_SHOWNORMAL), 32u);
  desktop_run();
  HWND w = start();
  ASSERT_NE((HWND)0, w);
  command(122);
  HWND pn = panel();
  desktop_set_text(GetDlgItem(pn, 238), "PROG ASSEMBLE");
  desktop_run();
  desktop_click(GetDlgItem(pn, 255));
  desktop_run();
  EXPECT_TRUE(g_started.empty());
  ASSERT_FALSE(desktop_boxes().empty());
  EXPECT_EQ(qtranr_text(90), desktop_boxes().back().text);
}

// No engine is running here, so a check of the session would give text 90. Getting text 27 shows
// that the empty name is noticed first.
TEST_F(Program, AnEmptyHostNameIsRefusedBeforeAnythingStarts) {
  start();
  HWND pn = panel();
  ASSERT_NE((HWND)0, pn);
  desktop_set_text(GetDlgItem(pn, 238), "");
  desktop_run();
  desktop_click(GetDlgItem(pn, 255));
  desktop_run();
  ASSERT_FALSE(desktop_boxes().empty());
  EXPECT_EQ(qtranr_text(27), desktop_boxes().back().text);
  EXPECT_TRUE(g_started.empty());
}

TEST_F(Program, HostListSettingsAreKeptAndWrittenAtExit) {
  HWND w = start();
  command(140);
  HWND dlg = desktop_top_dialog();
  ASSERT_NE((HWND)0, dlg);
  EXPECT_NE((HWND)0, GetDlgItem(dlg, 105)) << "CMSHOSTLIST for host CMS";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 108))) << "the default page range leaves the rows off";
  desktop_click(GetDlgItem(dlg, 113));
  desktop_run();
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 108)));
  desktop_set_text(GetDlgItem(dlg, 108), "3");
  desktop_set_text(GetDlgItem(dlg, 109), "20");
  desktop_set_text(GetDlgItem(dlg, 104), "FLIST");
  // The quit key is stored in the profile, so it puts the star in the title and leads to the save
  // question. The rows and the list command are program settings.
  desktop_select(GetDlgItem(dlg, 102), 11);
  desktop_run();
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
  EXPECT_NE(std::string::npos, title().find("*(")) << "the quit key is the profile's: " << title();
  desktop_script_box("Save the changes*", IDNO);
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
  EXPECT_FALSE(IsWindow(w));
  // The profile was thrown away with No, but the settings are still written at exit, under keys
  // that begin with the name of the host.
  EXPECT_EQ("3", ini("CMSFirstRow"));
  EXPECT_EQ("20", ini("CMSLastRow"));
  EXPECT_EQ("0", ini("CMSDefPageRange"));
  EXPECT_EQ("FLIST", ini("CMSFileListCmd"));
}

// The other list layout takes the lines of the one shown before, shows their last five, and
// sets the CMS list's words in columns.
TEST_F(Program, AnotherListLayoutTakesTheLinesAndShowsTheLastFiveInColumns) {
  start();
  HWND pn = panel();
  ASSERT_NE((HWND)0, pn);
  // Controls 243 and 244 are two list boxes for the same CMS list, one for each layout, and just
  // one of them is visible. The test takes whichever shows now as the source and the other as the
  // target.
  HWND before = GetDlgItem(pn, IsWindowVisible(GetDlgItem(pn, 243)) ? 243 : 244);
  HWND after = GetDlgItem(pn, GetDlgCtrlID(before) == 243 ? 244 : 243);
  const int lines = 20;
  for (int i = 0; i < lines; ++i) {
    std::string line = "F" + std::to_string(i) + "\tTYPE\tA1\tF\t80\t";
    SendMessage(before, LB_ADDSTRING, 0, (LPARAM)line.c_str());
  }
  command(140);
  HWND dlg = desktop_top_dialog();
  ASSERT_NE((HWND)0, dlg);
  desktop_click(GetDlgItem(dlg, 101));
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
  ASSERT_TRUE(IsWindowVisible(after));
  EXPECT_FALSE(IsWindowVisible(before));
  EXPECT_EQ(lines, SendMessage(after, LB_GETCOUNT, 0, 0));
  EXPECT_EQ(0, SendMessage(before, LB_GETCOUNT, 0, 0));
  int rows = (int)SendMessage(after, LB_GETITEMHEIGHT, 0, 0);
  RECT inside;
  GetClientRect(after, &inside);
  int shown = inside.bottom / rows;
  ASSERT_GT(shown, 5);
  EXPECT_EQ(lines - shown, SendMessage(after, LB_GETTOPINDEX, 0, 0)) << "scrolled down to the last lines";
  // The top line: its name of three letters, then nothing up to the first column at 50 dialog
  // units of the list's font, where the type begins.
  HDC dc = GetDC(after);
  HGDIOBJ old = SelectObject(dc, (HFONT)SendMessage(after, WM_GETFONT, 0, 0));
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(after, dc);
  // A horizontal dialog unit is a quarter of the average character width. With an average of 8
  // pixels, 50 units are 100 pixels.
  int column = 50 * tm.tmAveCharWidth / 4;
  gdi::Surface s;
  ASSERT_TRUE(desktop_window_pixels(after, &s, true));
  // Looks for a black pixel between two x positions within the first visible row. The checks that
  // follow use it for the name, the empty gap and the start of the second column.
  auto ink_in = [&](int x0, int x1) {
    for (int x = x0; x < x1; ++x)
      for (int y = 0; y < rows; ++y)
        if (s.at(x, y) == 0x000000) return true;
    return false;
  };
  EXPECT_TRUE(ink_in(0, 3 * tm.tmAveCharWidth + 2)) << "the name";
  EXPECT_FALSE(ink_in(3 * tm.tmAveCharWidth + 2, column + 2)) << "the gap up to the column";
  EXPECT_TRUE(ink_in(column + 2, column + 2 + tm.tmAveCharWidth)) << "the type at its column";
}

TEST_F(Program, ASessionLetterFromAnotherProgramIsTakenAtTheNextFocus) {
  ASSERT_GE(WinExec("FAKEENG", SW_SHOWNORMAL), 32u);
  desktop_run();
  HWND w = start();
  EXPECT_NE(std::string::npos, title().find("(A)")) << title();
  UINT active = RegisterWindowMessage("QTRAN_ACTIVE");
  // The letter travels in the high word of lParam, with 259 in wParam. The program keeps it and
  // changes the session only when its window gets the focus, so the title is checked before and
  // after.
  PostMessage(w, active, 259, MAKELONG(0, 'B'));
  desktop_run();
  EXPECT_NE(std::string::npos, title().find("(A)")) << "not before the focus: " << title();
  desktop_run_on(w, [w] { SetFocus(w); });
  desktop_run();
  EXPECT_NE(std::string::npos, title().find("(B)")) << title();
}

// A list longer than the list box scrolls to show its last lines.
TEST_F(Program, ALongCmsListShowsItsLastLines) {
  ASSERT_TRUE(LOADTRANSLATETABLE(ZUR_XLT_ANSI_TO_BUFFER, g_a2b));
  g_list = ListScreen{};
  g_list.more_rows = 12;
  list_ready_screen();
  ASSERT_GE(WinExec("LISTENG", SW_SHOWNORMAL), 32u);
  desktop_run();
  start();
  HWND pn = panel();
  ASSERT_NE((HWND)0, pn);
  desktop_click(GetDlgItem(pn, 262));
  HWND list = GetDlgItem(pn, IsWindowVisible(GetDlgItem(pn, 243)) ? 243 : 244);
  const int lines = 14;
  ASSERT_TRUE(desktop_run_until([list] { return SendMessage(list, LB_GETCOUNT, 0, 0) >= lines; }, 10000));
  desktop_run();
  RECT inside;
  GetClientRect(list, &inside);
  int shown = inside.bottom / (int)SendMessage(list, LB_GETITEMHEIGHT, 0, 0);
  // The list has to be longer than the box, or the top line would be 0 with or without scrolling
  // and the next check would prove nothing.
  ASSERT_LT(shown, lines);
  EXPECT_EQ(lines - shown, SendMessage(list, LB_GETTOPINDEX, 0, 0)) << "the last line shows";
}

// Follows a listing from end to end: the click types the command, the engine shows its page, the
// front end reads the rows off the screen, leaves the list with the quit key and enables the
// button again. Choosing a line then fills in the host name.
TEST_F(Program, ListReadsTheCmsFileListOffTheScreen) {
  ASSERT_TRUE(LOADTRANSLATETABLE(ZUR_XLT_ANSI_TO_BUFFER, g_a2b));
  g_list = ListScreen{};
  list_ready_screen();
  ASSERT_GE(WinExec("LISTENG", SW_SHOWNORMAL), 32u);
  desktop_run();
  start();
  HWND pn = panel();
  ASSERT_NE((HWND)0, pn);
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(pn, 262)));
  desktop_click(GetDlgItem(pn, 262));
  int shown = IsWindowVisible(GetDlgItem(pn, 243)) ? 243 : 244;  // the pair's list of the profile's layout
  bool listed = desktop_run_until([pn, shown] { return SendDlgItemMessage(pn, shown, LB_GETCOUNT, 0, 0) >= 2; }, 10000);
  for (const MessageBoxRecord& b : desktop_boxes()) ADD_FAILURE() << "box: " << b.text;
  ASSERT_TRUE(listed) << "typed " << g_list.typed;
  desktop_run();
  // The host name field is empty, so the command stands alone. With a name in the field it would
  // follow the command, as the tests with a running list expect.
  EXPECT_EQ("FILELIST", g_list.typed);
  ASSERT_FALSE(g_list.keys.empty());
  EXPECT_EQ(0x8022, g_list.keys.back()) << "the list ends with the quit key, PF3";
  char line[200] = "";
  SendDlgItemMessage(pn, shown, LB_GETTEXT, 0, (LPARAM)line);
  // The fifth column is the size in bytes, worked out from the record length and the number of
  // records on the screen: 80 * 120 = 9600.
  EXPECT_STREQ("PROG\tASSEMBLE\tA1\tF\t9600\t", line);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(pn, 262))) << "List again once the list is done";
  desktop_select(GetDlgItem(pn, shown), 0);
  desktop_run();
  char host[80] = "";
  GetDlgItemText(pn, 238, host, sizeof host);
  EXPECT_STREQ("PROG ASSEMBLE A1 ", host);
}

// Snapshot: five seconds after the command the whole window is on the clipboard as a bitmap;
// a second command while the first waits is told so.
TEST_F(Program, SnapshotPutsTheWindowOnTheClipboardAfterFiveSeconds) {
  HWND w = start();
  ASSERT_NE((HWND)0, w);
  command(400);
  command(400);
  ASSERT_EQ(1u, desktop_boxes().size());
  EXPECT_EQ("Snapshot timer running", desktop_boxes()[0].text);
  EXPECT_EQ("Snapshot", desktop_boxes()[0].caption);
  gdi::Surface clip;
  // 4900 and 200 together make 5100 on the virtual clock, so the five seconds run out within the
  // second step.
  desktop_advance(4900);
  EXPECT_FALSE(desktop_clipboard_bitmap(&clip)) << "not before five seconds";
  desktop_advance(200);
  ASSERT_TRUE(desktop_clipboard_bitmap(&clip));
  gdi::Surface shown;
  ASSERT_TRUE(desktop_window_pixels(w, &shown));
  // With ZUR_TEST_SNAPSHOTS set to a directory the picture is also written there for a person to
  // look at. The result of the test does not depend on it.
  if (const char* d = std::getenv("ZUR_TEST_SNAPSHOTS")) gdi::write_png(shown, std::string(d) + "/qtran_main.png");
  ASSERT_EQ(shown.width, clip.width);
  ASSERT_EQ(shown.height, clip.height);
  // The frame, the caption bar and the panel's PC file field are in the picture.
  RECT b, wr;
  GetWindowRect(GetDlgItem(panel(), 227), &b);
  GetWindowRect(w, &wr);
  // The field's corner is turned from screen into window coordinates, since both pictures start at
  // the corner of the window. The first and last points are opposite corners, so a picture that
  // was cut or shifted would be likely to show.
  for (POINT p : {POINT{0, 0}, POINT{(SHORT)(shown.width / 2), 4}, POINT{(SHORT)(b.left - wr.left), (SHORT)(b.top - wr.top)},
                  POINT{(SHORT)(shown.width - 1), (SHORT)(shown.height - 1)}})
    EXPECT_EQ(shown.at(p.x, p.y), clip.at(p.x, p.y)) << p.x << "," << p.y;
  command(400);
  EXPECT_EQ(1u, desktop_boxes().size()) << "the timer is free again";
}

// More/Less: the button row follows the list part, the main window fits the panel below the
// toolbar, and the window fits the screen either way.
TEST_F(Program, MoreAndLessResizeThePanelAndTheWindow) {
  HWND w = start();
  HWND pn = panel();
  ASSERT_NE((HWND)0, pn);
  auto rect = [](HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return r;
  };
  RECT more_row = rect(GetDlgItem(pn, 255)), more_win = rect(w), part = rect(GetDlgItem(pn, 230));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(pn, 235)));
  EXPECT_GT(more_row.top, part.bottom) << "the row below the list part";
  EXPECT_LE(more_win.right - more_win.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_LE(more_win.bottom - more_win.top, GetSystemMetrics(SM_CYSCREEN));
  RECT client, panel_rect = rect(pn), bar = rect(toolbar());
  GetClientRect(w, &client);
  EXPECT_EQ(panel_rect.top, bar.bottom) << "the panel right below the toolbar";
  EXPECT_EQ(client.bottom, (panel_rect.bottom - panel_rect.top) + (bar.bottom - bar.top)) << "the window fits them";
  // The focus is put on the More/Less button first, so that finding it on the PC file name
  // afterwards is the work of the command.
  SetFocus(GetDlgItem(pn, 258));
  PostMessage(pn, WM_COMMAND, 258, MAKELONG(GetDlgItem(pn, 258), BN_CLICKED));
  desktop_run();
  EXPECT_EQ(GetDlgItem(pn, 227), GetFocus()) << "the focus goes back to the PC file";
  RECT less_row = rect(GetDlgItem(pn, 255)), less_win = rect(w);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(pn, 235)));
  // Without the list part the row moves up to where that part began and keeps its distance: a row
  // 10 pixels below the part's bottom ends up 10 below its top. The window loses exactly the
  // height of the part, and its width stays.
  EXPECT_EQ(less_row.top - part.top, more_row.top - part.bottom) << "the same gap from where the list part begins";
  EXPECT_EQ(less_win.bottom - less_win.top, (more_win.bottom - more_win.top) - (part.bottom - part.top));
  EXPECT_EQ(less_win.right - less_win.left, more_win.right - more_win.left);
  PostMessage(pn, WM_COMMAND, 258, MAKELONG(GetDlgItem(pn, 258), BN_CLICKED));
  desktop_run();
  RECT again = rect(GetDlgItem(pn, 255));
  EXPECT_EQ(again.top, more_row.top);
}

// The toolbar's faces: a pressed button sunken, an enabled one with its coloured face, a
// disabled one embossed in grey.
TEST_F(Program, ToolbarFacesShowPressedAndDisabledButtons) {
  start();
  ASSERT_NE((HWND)0, toolbar());
  auto pixels = [&](WORD id) {
    gdi::Surface s;
    EXPECT_TRUE(desktop_window_pixels(GetDlgItem(toolbar(), id), &s, true)) << id;
    return s;
  };
  auto count = [](const gdi::Surface& s, uint32_t px) {
    int n = 0;
    for (int y = 0; y < s.height; y++)
      for (int x = 0; x < s.width; x++) n += s.at(x, y) == px;
    return n;
  };
  const uint32_t kShadow = 0x808080, kWhite = 0xFFFFFF, kText = 0x000080;
  ASSERT_TRUE(button(2003).pressed);
  ASSERT_FALSE(button(2004).pressed);
  gdi::Surface cms = pixels(2003), tso = pixels(2004), dq = pixels(2009);
  if (const char* d = std::getenv("ZUR_TEST_SNAPSHOTS")) gdi::write_png(cms, std::string(d) + "/qtran_face_cms.png");
  // The pixel just inside the border shows the bevel: gray shadow when the button is sunken, white
  // light when it is raised.
  EXPECT_EQ(kShadow, cms.at(1, 1)) << "pressed: sunken";
  EXPECT_EQ(kWhite, tso.at(1, 1)) << "up: raised";
  EXPECT_GT(count(tso, kText), 10) << "the face's letters";
  ASSERT_FALSE(button(2009).enabled);
  EXPECT_EQ(0, count(dq, kText)) << "disabled: no colour";
  // The raised button has some shadow pixels in its bevel as well, so the disabled one needs
  // clearly more than that, not merely some.
  EXPECT_GT(count(dq, kShadow), count(tso, kShadow) + 10) << "disabled: embossed in grey";
}

// The drawn buttons: the direction arrow follows the direction, the reset buttons show a star.
TEST_F(Program, TheDirectionArrowPointsTheWayTheFileGoes) {
  start();
  HWND pn = panel();
  ASSERT_NE((HWND)0, pn);
  const uint32_t kBlue = 0x0000FF;
  // Blue pixels in the columns a quarter in from either side of the blue part.
  auto heights = [&](HWND button, const char* snap) {
    gdi::Surface s;
    EXPECT_TRUE(desktop_window_pixels(button, &s, true));
    if (const char* d = std::getenv("ZUR_TEST_SNAPSHOTS")) gdi::write_png(s, std::string(d) + "/" + snap);
    // The starting values are reversed, so a picture without blue leaves hi below lo and fails the
    // check of the width.
    int lo = s.width, hi = -1;
    for (int y = 0; y < s.height; y++)
      for (int x = 0; x < s.width; x++)
        if (s.at(x, y) == kBlue) lo = std::min(lo, x), hi = std::max(hi, x);
    auto column = [&](int x) {
      int n = 0;
      for (int y = 0; y < s.height; y++) n += s.at(x, y) == kBlue;
      return n;
    };
    EXPECT_GT(hi - lo, 4) << snap;
    // The head of an arrow is taller than its shaft, so the column with more blue tells where it
    // points. For a blue part from x = 10 to x = 30 the columns compared are 15 and 25.
    return std::make_pair(column(lo + (hi - lo) / 4), column(hi - (hi - lo) / 4));
  };
  HWND arrow = GetDlgItem(pn, 260);
  auto sending = heights(arrow, "qtran_arrow_send.png");
  EXPECT_LT(sending.first, sending.second) << "the head is on the right";
  PostMessage(pn, WM_COMMAND, 260, MAKELONG(arrow, BN_CLICKED));
  desktop_run();
  auto receiving = heights(arrow, "qtran_arrow_receive.png");
  EXPECT_GT(receiving.first, receiving.second) << "the head is on the left";
  for (int id : {226, 237}) {
    gdi::Surface s;
    ASSERT_TRUE(desktop_window_pixels(GetDlgItem(pn, id), &s, true));
    EXPECT_EQ(s.at(s.width / 2, s.height / 2), kBlue) << id;
    int cx = s.width / 2, cy = s.height / 2, diagonal = 0;
    // Nine steps along the diagonal, and at each the pixel or its right neighbour may be blue,
    // which allows for a line drawn one pixel to the side.
    for (int d = -4; d <= 4; d++) diagonal += s.at(cx + d, cy + d) == kBlue || s.at(cx + d + 1, cy + d) == kBlue;
    EXPECT_EQ(diagonal, 9) << id << ": a diagonal through the middle";
    EXPECT_NE(s.at(cx + 5, cy + 2), kBlue) << id << ": lines, not a filled shape";
    if (const char* d = std::getenv("ZUR_TEST_SNAPSHOTS")) gdi::write_png(s, std::string(d) + "/qtran_star.png");
  }
}

// The toolbar and the menu share one state. A click on a host or method button must change the
// title, release the button pressed before and disable the buttons that do not go with the new
// mode.
TEST_F(Program, ToolbarButtonsPostTheirCommandsAndShowTheMode) {
  HWND w = start();
  ASSERT_NE((HWND)0, toolbar());
  EXPECT_TRUE(button(2006).pressed);
  EXPECT_TRUE(button(2003).pressed);
  desktop_click(GetDlgItem(toolbar(), 2004));
  desktop_run();
  EXPECT_NE(std::string::npos, title().find("IND$FILE / TSO")) << title();
  EXPECT_TRUE(button(2004).pressed);
  EXPECT_FALSE(button(2003).pressed) << "one host pressed at a time";
  EXPECT_FALSE(button(2009).enabled) << "DQ/CICS is for CICS";
  desktop_click(GetDlgItem(toolbar(), 2007));
  desktop_run();
  EXPECT_FALSE(button(2005).enabled) << "no CICS with the link method";
  (void)w;
}

// DQ/CICS works with the host CICS alone. Asked for with TSO it leaves the program on IND$FILE;
// asked for again once the host is CICS it is accepted, and its button is enabled.
TEST_F(Program, DqCicsWithTsoFallsBackToIndfileThroughTheToolbar) {
  start();
  command(132);
  command(124);
  EXPECT_NE(std::string::npos, title().find("IND$FILE / TSO")) << title();
  EXPECT_TRUE(button(2006).pressed);
  command(133);
  command(124);
  EXPECT_NE(std::string::npos, title().find("DQ/CICS")) << title();
  EXPECT_TRUE(button(2009).enabled);
}

TEST_F(Program, HintsInTheTitleAndThePoundSignOfNationalModeOne) {
  set_product("intl", "HostLanguage", "6");
  HWND w = start();
  ASSERT_NE((HWND)0, toolbar());
  // Moving the mouse over a button puts its hint in the title, and moving over the bare toolbar
  // brings the normal title back. The messages go straight to the windows, so the real mouse
  // position plays no part.
  SendMessage(GetDlgItem(toolbar(), 2006), WM_MOUSEMOVE, 0, 0);
  desktop_run();
  EXPECT_EQ(ft_national_dollar(qtranr_text(20998), 1), title());
  SendMessage(toolbar(), WM_MOUSEMOVE, 0, 0);
  desktop_run();
  // The literal is in two pieces because a hex escape takes as many hex digits as follow it:
  // written as one, the F of FILE would become part of the number.
  EXPECT_NE(std::string::npos, title().find("IND\xA3" "FILE / CMS")) << title();
  char item[40] = "";
  GetMenuString(GetMenu(w), 121, item, sizeof item, MF_BYCOMMAND);
  EXPECT_NE(std::string::npos, std::string(item).find("IND\xA3" "FILE")) << item;
  EXPECT_EQ(10008, button(2006).bitmap);
  command(176);  // hints off
  SendMessage(GetDlgItem(toolbar(), 2000), WM_MOUSEMOVE, 0, 0);
  desktop_run();
  EXPECT_NE(std::string::npos, title().find("Untitled")) << title();
}

// For this family the link method is taken out of the menu and the toolbar, not just disabled: the
// state is -1 and the button is not found. Item 123 next to it has to remain.
TEST_F(Program, TheProductFamilyHasNoLinkMethod) {
  set_product("Product", "Family", "2");
  HWND w = start();
  ASSERT_NE((HWND)0, toolbar());
  ZtButton b{};
  EXPECT_FALSE(zurtool_button(toolbar(), 2007, &b));
  EXPECT_EQ((UINT)-1, GetMenuState(GetMenu(w), 122, MF_BYCOMMAND));
  EXPECT_NE((UINT)-1, GetMenuState(GetMenu(w), 123, MF_BYCOMMAND));
}

// A PC file dragged onto the host list composes the host name and starts the transfer.
// What the PC file list is sent while a listing refills it.
struct RefillTrace {
  // The list's own window procedure, to which refill_spy passes on what it has seen. Drawing
  // counts as on at first, as it is for a new list box.
  WNDPROC old = nullptr;
  bool redraw = true;
  int adds_while_drawing = 0, adds = 0, paints = 0;
};
RefillTrace g_refill;

// Follows the redraw switch and notes lines added while drawing is on. The switch is recorded as
// the message passes, so the adds after it are judged by the new state. Everything is passed on,
// and the list works as usual.
LRESULT refill_spy(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SETREDRAW) g_refill.redraw = wp != 0;
  if (msg == LB_ADDSTRING) {
    g_refill.adds++;
    if (g_refill.redraw) g_refill.adds_while_drawing++;
  }
  if (msg == WM_PAINT) g_refill.paints++;
  return CallWindowProc(g_refill.old, h, msg, wp, lp);
}

TEST_F(Program, ANewPcListingPaintsTheListOnceUnderTheHourglass) {
  start();
  HWND pn = panel();
  HWND pc = GetDlgItem(pn, 235);
  // Lets painting left over from the start finish before the spy goes in; otherwise it would be
  // counted with the new listing.
  desktop_run();
  g_refill = RefillTrace{};
  g_refill.old = (WNDPROC)SetWindowPtr(pc, GWL_WNDPROC, (LPARAM)refill_spy);
  HCURSOR before = desktop_cursor();
  SetDlgItemText(pn, 227, "*.TXT");  // a pattern asks for a new listing
  SendMessage(pn, WM_COMMAND, 227, MAKELONG(GetDlgItem(pn, 227), 0x0700));  // Enter in the field
  desktop_run();
  // Puts the original procedure back before the results are checked, so messages from here to the
  // end of the test no longer pass through the spy.
  SetWindowPtr(pc, GWL_WNDPROC, (LPARAM)g_refill.old);
  EXPECT_GT(g_refill.adds, 0) << "the list was refilled";
  EXPECT_EQ(0, g_refill.adds_while_drawing) << "filled with its redrawing off";
  EXPECT_TRUE(g_refill.redraw) << "redrawing is back on";
  EXPECT_EQ(1, g_refill.paints);
  EXPECT_EQ(before, desktop_cursor()) << "the cursor is restored";
  EXPECT_EQ(0, SendMessage(pc, LB_GETTOPINDEX, 0, 0));
  EXPECT_EQ(0, SendMessage(pc, LB_GETCARETINDEX, 0, 0)) << "the caret on the first line";
}

TEST_F(Program, DraggingAPcFileOntoTheHostListSendsIt) {
  start();
  HWND pn = panel();
  HWND pc = GetDlgItem(pn, 235);
  int line = (int)SendMessage(pc, LB_ADDSTRING, 0, (LPARAM)"TEST.TXT            1,000 03/07/96 12:05p");
  desktop_select(pc, line);
  desktop_run();
  int host_list = IsWindowVisible(GetDlgItem(pn, 243)) ? 243 : 244;
  RECT from, to;
  GetWindowRect(pc, &from);
  GetWindowRect(GetDlgItem(pn, host_list), &to);
  // While the list holds the mouse, positions are given relative to the list, even outside it. A
  // point over the host list is therefore the distance between the two windows plus 5 pixels.
  LPARAM over_host = MAKELONG(to.left - from.left + 5, to.top - from.top + 5);
  desktop_boxes_clear();
  RECT pressed;  // the press is on the line chosen, or it would choose another
  SendMessage(pc, LB_GETITEMRECT, line, (LPARAM)&pressed);
  SendMessage(pc, WM_LBUTTONDOWN, 0, MAKELONG(pressed.left + 5, pressed.top + 2));
  EXPECT_EQ(pc, GetCapture()) << "the list holds the mouse while the drag is on";
  SendMessage(pc, WM_MOUSEMOVE, 0, over_host);
  EXPECT_EQ(desktop_cursor(), LoadCursor(GetModuleHandle("QTRANR"), MAKEINTRESOURCE(501))) << "a valid target";
  SendMessage(pc, WM_LBUTTONUP, 0, over_host);
  EXPECT_EQ((HWND)0, GetCapture());
  desktop_run();
  char host[80] = "";
  GetDlgItemText(pn, 238, host, sizeof host);
  // The name is put together from the PC file, with TXT becoming the CMS type SCRIPT. The launch
  // then gets as far as the session check and ends there with text 90, which proves that the drop
  // started a transfer.
  EXPECT_STREQ("TEST SCRIPT", host);
  EXPECT_NE(std::string::npos, title().find("IND$FILE / CMS")) << title();
  ASSERT_FALSE(desktop_boxes().empty()) << "the drop launched the transfer";
  EXPECT_EQ(qtranr_text(90), desktop_boxes().back().text) << "no session is open on the hub";
}

// Names in brackets are directories and cannot be sent. The host name is set to a pattern first so
// the test can see that the drop did not replace it.
TEST_F(Program, ADirectoryDraggedAwayFromThePcListEndsTheDrag) {
  start();
  HWND pn = panel();
  HWND pc = GetDlgItem(pn, 235);
  int line = (int)SendMessage(pc, LB_ADDSTRING, 0, (LPARAM)"[SUBDIR]");
  desktop_select(pc, line);
  desktop_run();
  set_text_and_enter(pn, "* *");
  RECT from, to;
  GetWindowRect(pc, &from);
  GetWindowRect(GetDlgItem(pn, IsWindowVisible(GetDlgItem(pn, 243)) ? 243 : 244), &to);
  LPARAM over_host = MAKELONG(to.left - from.left + 5, to.top - from.top + 5);
  desktop_boxes_clear();
  RECT pressed;  // the press is on the line chosen, or it would choose another
  SendMessage(pc, LB_GETITEMRECT, line, (LPARAM)&pressed);
  SendMessage(pc, WM_LBUTTONDOWN, 0, MAKELONG(pressed.left + 5, pressed.top + 2));
  SendMessage(pc, WM_MOUSEMOVE, 0, over_host);
  SendMessage(pc, WM_LBUTTONUP, 0, over_host);
  desktop_run();
  EXPECT_TRUE(desktop_boxes().empty()) << "nothing was launched";
  char host[80] = "";
  GetDlgItemText(pn, 238, host, sizeof host);
  EXPECT_STREQ("* *", host);
}

// The way back: a data set dropped on the PC list gives the PC name, with TEXT becoming TXT, and
// turns the direction round, which shows in the text of control 259. For TSO the pair of list
// boxes is 247 and 248.
TEST_F(Program, AHostFileDraggedOntoThePcListIsReceived) {
  start();
  command(132);
  HWND pn = panel();
  int dsn = IsWindowVisible(GetDlgItem(pn, 247)) ? 247 : 248;
  HWND list = GetDlgItem(pn, dsn);
  SendMessage(list, LB_ADDSTRING, 0, (LPARAM)"USER.TEXT");
  desktop_select(list, 0);
  desktop_run();
  RECT from, to;
  GetWindowRect(list, &from);
  GetWindowRect(GetDlgItem(pn, 235), &to);
  LPARAM over_pc = MAKELONG(to.left - from.left + 5, to.top - from.top + 5);
  SendMessage(list, WM_LBUTTONDOWN, 0, MAKELONG(5, 5));
  SendMessage(list, WM_LBUTTONUP, 0, over_pc);
  desktop_run();
  char pcname[80] = "";
  GetDlgItemText(pn, 227, pcname, sizeof pcname);
  EXPECT_STREQ("USER.TXT", pcname);
  EXPECT_NE(std::string::npos, std::string(GetDlgItemText(pn, 259, pcname, sizeof pcname) ? pcname : "").find(qtranr_text(20501)));
}

TEST_F(Program, TheTipShowsOnceAndItsCheckBoxKeepsItForLaterRuns) {
  set_ini("ShowTip", "1");
  HWND w = start();
  HWND tip = desktop_top_dialog();
  ASSERT_NE((HWND)0, tip);
  char text[400] = "";
  GetDlgItemText(tip, 269, text, sizeof text);
  EXPECT_EQ(0u, std::string(text).find(qtranr_text(21017))) << text;
  EXPECT_EQ(1u, IsDlgButtonChecked(tip, 270));
  desktop_click(GetDlgItem(tip, 270));
  desktop_click(GetDlgItem(tip, IDOK));
  desktop_run();
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_FALSE(GetMenuState(GetMenu(w), 175, MF_BYCOMMAND) & MF_CHECKED);
  command(258);  // Less
  command(258);  // More: no second tip in this run
  // The panel may itself be reported as the top dialog, so only a different one counts as a second
  // tip.
  EXPECT_EQ((HWND)0, desktop_top_dialog() == panel() ? (HWND)0 : desktop_top_dialog());
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
  EXPECT_EQ("0", ini("ShowTip"));
}

TEST_F(Program, SaveAsWritesTheProfileAndOpenReadsItBack) {
  start();
  command(132);
  command(104);
  HWND dlg = desktop_top_dialog();
  ASSERT_NE((HWND)0, dlg);
  std::string path = dos(dir) + "\\MINE.FT";
  desktop_set_text(GetDlgItem(dlg, ZUR_IDC_FILENAME), path);
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
  EXPECT_NE(std::string::npos, title().find("MINE.FT(A) - IND$FILE / TSO")) << title();
  EXPECT_FALSE(menu_state(103) & MF_GRAYED) << "Save once the profile has a name";
  FILE* f = std::fopen((dir + "/MINE.FT").c_str(), "rb");
  ASSERT_NE(nullptr, f);
  // Larger than a profile, so a file that had grown beyond 912 bytes would be noticed and not cut
  // off to the right length.
  unsigned char image[1000];
  size_t n = std::fread(image, 1, sizeof image, f);
  std::fclose(f);
  EXPECT_EQ(912u, n);
  EXPECT_EQ(0, std::memcmp(image, "qtran", 5));
  command(102);
  EXPECT_NE(std::string::npos, title().find("Untitled(A) - IND$FILE / CMS")) << "New resets the host: " << title();
  command(101);
  desktop_script_box("Save the changes*", IDNO, 1);
  dlg = desktop_top_dialog();
  ASSERT_NE((HWND)0, dlg);
  desktop_set_text(GetDlgItem(dlg, ZUR_IDC_FILENAME), path);
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
  EXPECT_NE(std::string::npos, title().find("MINE.FT(A) - IND$FILE / TSO")) << title();
}

// An existing PC file is not overwritten or appended to without a Yes.
TEST_F(Program, ReceivingOntoAnExistingFileAsksFirst) {
  // Whether the transfer goes on is seen from the last message box: after Yes it gets as far as
  // the session check and ends with text 90, and after No it does not. Question 68 is about
  // replacing the file, 94 about appending to it.
  struct Case {
    bool append;
    int answer;
    int question;
    bool goes_on;
  } cases[] = {{false, IDNO, 68, false}, {false, IDYES, 68, true}, {true, IDNO, 94, false}};
  for (const Case& c : cases) {
    std::string file = dir + "/GOT.TXT";
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("old", f);
    std::fclose(f);
    HWND w = start();
    HWND pn = panel();
    if (c.append) {
      command(108);
      HWND opts = desktop_top_dialog();
      desktop_click(GetDlgItem(opts, 200));
      desktop_click(GetDlgItem(opts, IDOK));
      desktop_run();
    }
    desktop_set_text(GetDlgItem(pn, 227), dos(dir) + "\\GOT.TXT");
    desktop_run();
    PostMessage(pn, WM_COMMAND, 227, MAKELONG(GetDlgItem(pn, 227), 0x0700));
    desktop_run();
    desktop_click(GetDlgItem(pn, 260));  // receive
    desktop_run();
    set_text_and_enter(pn, "GOT TEXT");
    // The PC name is set a second time because Enter in the host name may derive a new one from
    // it.
    desktop_set_text(GetDlgItem(pn, 227), dos(dir) + "\\GOT.TXT");
    desktop_run();
    desktop_boxes_clear();
    desktop_script_box(c.question == 68 ? "*exists. Replace*" : "*appended*", c.answer, 1);
    desktop_click(GetDlgItem(pn, 255));
    desktop_run();
    ASSERT_FALSE(desktop_boxes().empty());
    EXPECT_NE(std::string::npos, desktop_boxes()[0].text.find(c.question == 68 ? "GOT.TXT" : "")) << desktop_boxes()[0].text;
    EXPECT_EQ(c.goes_on, desktop_boxes().back().text == qtranr_text(90)) << desktop_boxes().back().text;
    desktop_script_box("Save the changes*", IDNO);
    PostMessage(w, WM_CLOSE, 0, 0);
    desktop_run();
    ASSERT_FALSE(IsWindow(w));
  }
}

// The list is expected in the order files, directories, drives. The first line also has the size,
// 5 for the five bytes written. Moving into SUB keeps the pattern *.TXT, so B.DAT stays hidden and
// the first line there is the way up.
TEST_F(Program, ThePcPaneListsADirectoryAndMovesIntoItsSubdirectories) {
  ASSERT_EQ(0, std::system(("mkdir -p '" + dir + "/SUB' && printf 12345 > '" + dir + "/A.TXT' && printf x > '" +
                            dir + "/SUB/B.DAT'").c_str()));
  start();
  HWND pn = panel();
  desktop_set_text(GetDlgItem(pn, 227), dos(dir) + "\\*.TXT");
  desktop_run();
  PostMessage(pn, WM_COMMAND, 227, MAKELONG(GetDlgItem(pn, 227), 0x0700));
  desktop_run();
  ControlState list{};
  ASSERT_TRUE(desktop_control_state(GetDlgItem(pn, 235), &list));
  ASSERT_GE(list.items.size(), 2u);
  EXPECT_EQ(0u, list.items[0].find("A.TXT")) << list.items[0];
  EXPECT_NE(std::string::npos, list.items[0].find(" 5 ")) << list.items[0];
  EXPECT_EQ("[..]", list.items[1]) << "then the directories, sorted";
  ASSERT_GE(list.items.size(), 3u);
  EXPECT_EQ("[SUB]", list.items[2]);
  EXPECT_EQ(0u, list.items.back().rfind("[-", 0)) << "then the drives";
  desktop_select(GetDlgItem(pn, 235), 2, true);
  desktop_run();
  char shown[300] = "";
  GetDlgItemText(pn, 229, shown, sizeof shown);
  EXPECT_NE(std::string::npos, std::string(shown).find("\\SUB\\")) << shown;
  ASSERT_TRUE(desktop_control_state(GetDlgItem(pn, 235), &list));
  EXPECT_EQ(0u, list.items.empty() ? 1u : list.items[0].find("[..]")) << "the pattern *.TXT hides B.DAT";
  GetDlgItemText(pn, 227, shown, sizeof shown);
  EXPECT_STREQ("*.TXT", shown);
  desktop_set_text(GetDlgItem(pn, 227), "NAME WITH BLANK");
  desktop_run();
  desktop_boxes_clear();
  PostMessage(pn, WM_COMMAND, 227, MAKELONG(GetDlgItem(pn, 227), 0x0700));
  desktop_run();
  ASSERT_EQ(1u, desktop_boxes().size());
  EXPECT_EQ(qtranr_text(28), desktop_boxes()[0].text);
}

TEST_F(Program, ThePcResetButtonListsEveryFileAgain) {
  ASSERT_EQ(0, std::system(("printf 12345 > '" + dir + "/A.TXT' && printf x > '" + dir + "/B.DAT'").c_str()));
  start();
  HWND pn = panel();
  HWND pc = GetDlgItem(pn, 235);
  desktop_set_text(GetDlgItem(pn, 227), dos(dir) + "\\*.TXT");
  desktop_run();
  PostMessage(pn, WM_COMMAND, 227, MAKELONG(GetDlgItem(pn, 227), 0x0700));
  desktop_run();
  auto has = [&](const char* name) {
    ControlState list{};
    EXPECT_TRUE(desktop_control_state(pc, &list));
    for (const std::string& s : list.items)
      if (s.rfind(name, 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(has("A.TXT"));
  ASSERT_FALSE(has("B.DAT")) << "the pattern *.TXT hides it";
  // The reset changes the pattern to *.* but stays in the directory; otherwise the two files made
  // by this test would not be found.
  desktop_click(GetDlgItem(pn, 226));
  desktop_run();
  char shown[300] = "";
  GetDlgItemText(pn, 227, shown, sizeof shown);
  EXPECT_STREQ("*.*", shown);
  EXPECT_TRUE(has("A.TXT"));
  EXPECT_TRUE(has("B.DAT")) << "the reset lists every file";
}

// The module whose presence makes the host busy test wait for the session to settle.
const ModuleExport kNoExports[] = {{1, "KLIPPAWEP", nullptr}};
DESKTOP_LIBRARY("KLIPPA", kNoExports, DESKTOP_COUNT(kNoExports));

TEST_F(Program, TransferDuringAListWaitsUntilTheListHasStopped) {
  HINSTANCE klippa = 0;
  HWND pn = 0;
  ASSERT_NO_FATAL_FAILURE(start_a_running_list(&klippa, &pn));
  desktop_run();  // the list waits for the session to settle
  ASSERT_EQ("FILELIST PROG ASSEMBLE", g_list.typed) << "the list command names the host file field";
  desktop_boxes_clear();
  desktop_click(GetDlgItem(pn, 255));
  desktop_run();
  // Nothing may happen at once, as the running list still uses the session. The boxes that follow
  // must come in order: first the list reports that it was cancelled, then the transfer is
  // launched.
  EXPECT_TRUE(desktop_boxes().empty()) << "the transfer waits for the list";
  ASSERT_TRUE(desktop_run_until([] { return desktop_boxes().size() >= 2; }, 60000));
  EXPECT_NE(std::string::npos, desktop_boxes()[0].text.find("cancelled")) << desktop_boxes()[0].text;
  EXPECT_NE(std::string::npos, desktop_boxes()[1].text.find("SEND")) << "then the launch: " << desktop_boxes()[1].text;
  FreeLibrary(klippa);
}

// Choosing the session already chosen leaves a running list alone; a transfer still waits for it.
TEST_F(Program, TheSameSessionChosenDuringAListLeavesTheListRunning) {
  HINSTANCE klippa = 0;
  HWND pn = 0;
  ASSERT_NO_FATAL_FAILURE(start_a_running_list(&klippa, &pn));
  desktop_run();
  ASSERT_EQ("FILELIST PROG ASSEMBLE", g_list.typed);
  desktop_boxes_clear();
  ControlState combo{};
  ASSERT_TRUE(desktop_control_state(GetDlgItem(pn, 266), &combo));
  // Selects the entry that is already selected, which still notifies the panel. The program has to
  // compare the session with the current one and not stop the list on the notification alone; a
  // second without a message box shows that.
  desktop_select(GetDlgItem(pn, 266), combo.selection);
  EXPECT_FALSE(desktop_run_until([] { return !desktop_boxes().empty(); }, 1000))
      << "the list was asked to stop: " << desktop_boxes()[0].text;
  desktop_click(GetDlgItem(pn, 255));
  desktop_run();
  ASSERT_TRUE(desktop_run_until([] { return desktop_boxes().size() >= 2; }, 60000));
  EXPECT_NE(std::string::npos, desktop_boxes()[0].text.find("cancelled")) << desktop_boxes()[0].text;
  EXPECT_NE(std::string::npos, desktop_boxes()[1].text.find("SEND")) << desktop_boxes()[1].text;
  FreeLibrary(klippa);
}

TEST_F(Program, TheSessionListOffersDisplaySessionsAndAProfileOfAnotherTakesTheFirst) {
  ASSERT_GE(WinExec("FAKEENG", SW_SHOWNORMAL), 32u);
  desktop_run();
  FTPROF p;
  std::memset(&p, 0, sizeof p);
  FtEnv e{};
  // Q is not among the engine's sessions, so the program falls back to the first display session.
  // That differs from the file, which is why the title has a star right after loading.
  e.session = 'Q';
  e.current_dir = "C:\\";
  ftprof_reset(&p, &e);
  std::string path = dir + "/ELSEWHERE.FT";
  ASSERT_TRUE(ft_write_profile_file(path.c_str(), &p));
  start(("QTRAN " + dos(dir) + "\\ELSEWHERE").c_str());
  HWND pn = panel();
  ASSERT_NE((HWND)0, pn);
  ControlState combo{};
  ASSERT_TRUE(desktop_control_state(GetDlgItem(pn, 266), &combo));
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), combo.items) << "no printer session";
  EXPECT_EQ(0, combo.selection);
  EXPECT_NE(std::string::npos, title().find("ELSEWHERE.FT*(A)")) << title();
  desktop_select(GetDlgItem(pn, 266), 1);
  desktop_run();
  EXPECT_NE(std::string::npos, title().find("(B)")) << title();
}

TEST_F(Program, F1AndControlAcceleratorsWorkWhileAPanelFieldHasTheFocus) {
  FTPROF p;
  std::memset(&p, 0, sizeof p);
  FtEnv e{};
  e.session = 'A';
  e.current_dir = "C:\\";
  ftprof_reset(&p, &e);
  ASSERT_TRUE(ft_write_profile_file((dir + "/KEYS.FT").c_str(), &p));
  start(("QTRAN " + dos(dir) + "\\KEYS").c_str());
  HWND pn = panel();
  ASSERT_NE((HWND)0, pn);
  HWND field = 0;
  // Takes the first edit field of the panel that can be used. Which one it is does not matter, as
  // long as the keys go to a child of the panel and not to the main window.
  for (HWND w : desktop_windows()) {
    ControlState c{};
    if (GetParent(w) == pn && desktop_control_state(w, &c) && c.cls == "edit" && c.enabled && c.visible) {
      field = w;
      break;
    }
  }
  ASSERT_NE((HWND)0, field);
  desktop_run_on(field, [field] { SetFocus(field); });
  desktop_run();
  ASSERT_EQ(GetFocus(), field);
  // The panel has no use for F1: it goes on to the menu's accelerator, Help Index.
  desktop_key(field, VK_F1);
  desktop_run();
  ASSERT_FALSE(desktop_help_calls().empty());
  EXPECT_EQ(desktop_help_calls().back().command, (UINT)HELP_INDEX);
  // Ctrl+N (the Control key held as the key message is taken) starts a new profile.
  ASSERT_NE(std::string::npos, title().find("KEYS.FT")) << title();
  desktop_script_box("Save the changes*", IDNO);
  BYTE keys[256] = {};
  // The high bit marks a key as held down. It has to be cleared after Ctrl+N, or the plain N typed
  // later would be taken as the accelerator again.
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  desktop_key(field, 'N');
  desktop_run();
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(std::string::npos, title().find("KEYS.FT")) << title();
  // Typed without Control, N is the field's.
  desktop_key(field, 'N');
  desktop_run();
  ControlState c{};
  desktop_control_state(field, &c);
  EXPECT_NE(std::string::npos, c.text.find('N')) << c.text;
}

// During a drag the cursor says whether the file can be dropped where it is.
TEST_F(Program, TheDragCursorShowsWhereAFileCanBeDropped) {
  start();
  HWND pn = panel();
  HWND pc = GetDlgItem(pn, 235);
  int line = (int)SendMessage(pc, LB_ADDSTRING, 0, (LPARAM)"TEST.TXT            1,000 03/07/96 12:05p");
  desktop_select(pc, line);
  desktop_run();
  RECT from, to, field;
  GetWindowRect(pc, &from);
  GetWindowRect(GetDlgItem(pn, IsWindowVisible(GetDlgItem(pn, 243)) ? 243 : 244), &to);
  GetWindowRect(GetDlgItem(pn, 238), &field);
  RECT pressed;
  SendMessage(pc, LB_GETITEMRECT, line, (LPARAM)&pressed);
  SendMessage(pc, WM_LBUTTONDOWN, 0, MAKELONG(pressed.left + 5, pressed.top + 2));
  CursorShape drop{}, no_drop{};
  SendMessage(pc, WM_MOUSEMOVE, 0, MAKELONG(to.left - from.left + 5, to.top - from.top + 5));
  EXPECT_TRUE(desktop_cursor_shape(desktop_cursor(), &drop)) << "over the host list: cursor 501";
  SendMessage(pc, WM_MOUSEMOVE, 0, MAKELONG(field.left - from.left + 5, field.top - from.top + 3));
  EXPECT_TRUE(desktop_cursor_shape(desktop_cursor(), &no_drop)) << "over the host name: cursor 500";
  // The two cursors are told apart by the x of their hot spots, 0 for the one that allows a drop
  // and 15 for the other. Their being different also shows that the cursor changed during a single
  // drag.
  EXPECT_EQ(drop.hot_x, 0) << "the arrow's tip";
  EXPECT_EQ(no_drop.hot_x, 15) << "the ring's centre";
  SendMessage(pc, WM_LBUTTONUP, 0, MAKELONG(field.left - from.left + 5, field.top - from.top + 3));
  desktop_run();
}

// Minimised, the main window shows the class icon "FILEXFER".
TEST_F(Program, TheMinimisedWindowShowsTheProgramsIcon) {
  HWND w = start();
  ASSERT_NE((HWND)0, w);
  ShowWindow(w, SW_MINIMIZE);
  desktop_run();
  ASSERT_TRUE(IsIconic(w));
  RECT r;
  GetWindowRect(w, &r);
  gdi::Surface screen;
  // The icon is read off the picture of the whole screen, so the positions below are added to the
  // corner of the minimised window. The points are chosen in differently coloured parts of the
  // icon.
  desktop_screen(&screen);
  struct Pixel {
    int x, y;
    uint32_t rgb;
    const char* what;
  };
  const Pixel kPixels[] = {
      {5, 13, 0x800000, "the PC's screen"},
      {5, 12, 0x00FF00, "a line of text on it"},
      {25, 12, 0xC0C0C0, "the host's cabinet"},
      {10, 2, 0x0000FF, "the arrow to the host"},
      {10, 5, 0xFF0000, "the arrow back"},
  };
  for (const Pixel& p : kPixels) EXPECT_EQ(screen.at(r.left + p.x, r.top + p.y), p.rgb) << p.what;
}

// The About box shows the same icon, drawn by its icon static.
TEST_F(Program, TheAboutBoxShowsTheProgramsIcon) {
  start();
  command(120);  // About
  HWND dlg = desktop_top_dialog();
  ASSERT_NE((HWND)0, dlg);
  gdi::Surface box;
  ASSERT_TRUE(desktop_window_pixels(dlg, &box));
  if (const char* d = std::getenv("ZUR_TEST_SNAPSHOTS")) gdi::write_png(box, std::string(d) + "/qtran_about.png");
  HWND icon = GetDlgItem(dlg, ZUR_IDC_ABOUTICON);
  ASSERT_NE((HWND)0, icon);
  gdi::Surface s;
  // Here the picture is of the icon control alone, so positions count from its own corner. The
  // pixel at 0, 0 lies outside the drawing and must show the gray of the dialog, which proves that
  // the icon is drawn with its transparent parts.
  ASSERT_TRUE(desktop_window_pixels(icon, &s, true));
  ASSERT_EQ(32, s.width);
  ASSERT_EQ(32, s.height);
  struct Pixel {
    int x, y;
    uint32_t rgb;
    const char* what;
  };
  const Pixel kPixels[] = {
      {5, 13, 0x800000, "the PC's screen"},
      {5, 12, 0x00FF00, "a line of text on it"},
      {10, 2, 0x0000FF, "the arrow to the host"},
      {10, 5, 0xFF0000, "the arrow back"},
      {0, 0, 0xC0C0C0, "the box's face around it"},
  };
  for (const Pixel& p : kPixels) EXPECT_EQ(s.at(p.x, p.y), p.rgb) << p.what;
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
}

}  // namespace
