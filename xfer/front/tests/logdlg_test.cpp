// The STATUS and SYSLOG dialogs on a window with the front end's menu: the ini keys written, the
// Status item greyed and enabled, and the status list's lines deleted from the last selected up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gdi/gdi.h"
#include "gdi/surface.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/front/logdlg.h"
#include "xfer/queue/listbox.h"
#include "xfer/queue/qtranlib.h"
#include "zurutils/zurutils.h"

namespace {

// Shared by the window procedure, the message loop and the tests. It is static, so it outlives a
// run of the program and log_program has to set it afresh.
FtLogDialogs g_dialogs;
HWND g_main = 0;

// The two menu commands go to the dialog functions and answer 0 through the comma operator.
// Destroying the window posts the quit message, without which the loop in log_program would not
// end.
LRESULT main_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && wp == FT_CMD_STATUS) return ft_open_status_dialog(&g_dialogs), 0;
  if (msg == WM_COMMAND && wp == FT_CMD_LOG_SETTINGS) return ft_run_log_settings(&g_dialogs), 0;
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(h, msg, wp, lp);
}

// The program that start() runs by name. It builds the window the dialogs belong to and pumps
// messages until that window is destroyed.
int log_program(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = main_proc;
  wc.hInstance = hinst;
  wc.lpszClassName = "logtest";
  RegisterClass(&wc);
  // A test before this one may have left handles of windows that are gone. The struct must be
  // cleared before res and main are filled in.
  g_dialogs = FtLogDialogs{};
  g_dialogs.res = LoadLibrary("QTRANR");
  // The menu is a resource of QTRANR, so the library has to be loaded first. status_greyed() later
  // reads the Status item from this window's menu.
  g_main = CreateWindow("logtest", "", WS_CAPTION, 0, 0, 100, 100, 0, LoadMenu(g_dialogs.res, "qtran"), hinst, nullptr);
  g_dialogs.main = g_main;
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    // The status dialog is modeless and has no loop of its own. IsDialogMessage gives it its
    // keyboard handling, and a message it took must not be dispatched a second time.
    if (g_dialogs.status && IsDialogMessage(g_dialogs.status, &m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  FreeLibrary(g_dialogs.res);
  return 0;
}
DESKTOP_PROGRAM("LOGDLG", log_program);

class LogDialogs : public ::testing::Test {
 protected:
  std::string dir;
  HINSTANCE lib = 0;
  // Each test gets a new directory as its Windows directory, so no ini key is left over from
  // another test. The boxes recorded so far are cleared as well.
  void SetUp() override {
    char tmpl[] = "/tmp/zur-qtran-logdlg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    ASSERT_TRUE(desktop_open(c));
    desktop_boxes_clear();
    lib = LoadLibrary("QTRANLIB");
  }
  // WinExec answers 32 or more on success and an error code below that. The window does not exist
  // until desktop_run has let the program run, so g_main is checked after it.
  void start() {
    ASSERT_GE(WinExec("LOGDLG", SW_SHOWNORMAL), 32u);
    desktop_run();
    ASSERT_NE((HWND)0, g_main);
  }
  // The order matters: the window is closed and its program runs to its end, then the library
  // goes, then the desktop, and last the directory with the ini file.
  void TearDown() override {
    if (g_main && IsWindow(g_main)) PostMessage(g_main, WM_CLOSE, 0, 0);
    desktop_run();
    // As with WinExec, a LoadLibrary result below 32 is an error code and not a handle to be
    // freed.
    if ((uintptr_t)lib >= 32) FreeLibrary(lib);
    desktop_close();
    // Without this the check in start() could pass on the window of the previous test.
    g_main = 0;
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
  }
  // The default "(none)" tells a key that was not written from one with a value. At most 15
  // characters of a value come back.
  std::string ini(const char* key) {
    char path[129] = "", buf[16] = "";
    GETYKDINIFILENAME(path, sizeof path);
    GetPrivateProfileString("File Transfer", key, "(none)", buf, sizeof buf, path);
    return buf;
  }
  void set_ini(const char* key, const char* value) {
    char path[129] = "";
    GETYKDINIFILENAME(path, sizeof path);
    WritePrivateProfileString("File Transfer", key, value, path);
  }
  bool status_greyed() { return (GetMenuState(GetMenu(g_main), FT_CMD_STATUS, MF_BYCOMMAND) & MF_GRAYED) != 0; }
  // The command is posted, not sent, so this call returns and desktop_run can bring the dialog up.
  // The result is the top dialog, whether this command opened it or it was there before.
  HWND command(UINT id) {
    PostMessage(g_main, WM_COMMAND, id, 0);
    desktop_run();
    return desktop_top_dialog();
  }
  void click(HWND dlg, int id) {
    desktop_click(GetDlgItem(dlg, id));
    desktop_run();
  }
  // Gives the first column of each line, the text before the first tab. A line without a tab is
  // taken whole, since find then yields npos.
  std::vector<std::string> lines(HWND list) {
    std::vector<std::string> out;
    LRESULT n = SendMessage(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char buf[400] = "";
      SendMessage(list, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
      out.push_back(std::string(buf).substr(0, std::string(buf).find('\t')));
    }
    return out;
  }
};

// 20 matches none of the size radios 202 to 205, so none is checked, while 200 shows logging on.
// OK must then keep the 20 and not write a size of its own.
TEST_F(LogDialogs, AnUnknownLogSizeChecksNoRadioAndOkLeavesItAlone) {
  set_ini("LogSize", "20");
  start();
  HWND dlg = command(FT_CMD_LOG_SETTINGS);
  ASSERT_NE((HWND)0, dlg);
  for (int id = 202; id <= 205; ++id) EXPECT_EQ(0u, IsDlgButtonChecked(dlg, id)) << id;
  EXPECT_EQ(1u, IsDlgButtonChecked(dlg, 200));
  click(dlg, IDOK);
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_EQ("20", ini("LogSize"));
  EXPECT_EQ("(none)", ini("LogState")) << "an unchanged choice is not written";
}

// Radio 201 turns logging off and 200 turns it on. In the second visit 200 is clicked before 202,
// because the sizes are disabled while logging is off; 202 is written as LogSize 5.
TEST_F(LogDialogs, LoggingOffGreysStatusAndOnEnablesItAgain) {
  start();
  EXPECT_FALSE(status_greyed());
  HWND dlg = command(FT_CMD_LOG_SETTINGS);
  click(dlg, 201);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 204))) << "sizes only while logging is on";
  click(dlg, IDOK);
  EXPECT_EQ("0", ini("LogState"));
  EXPECT_TRUE(status_greyed());
  dlg = command(FT_CMD_LOG_SETTINGS);
  EXPECT_EQ(1u, IsDlgButtonChecked(dlg, 201));
  click(dlg, 200);
  click(dlg, 202);
  click(dlg, IDOK);
  EXPECT_EQ("1", ini("LogState"));
  EXPECT_EQ("5", ini("LogSize"));
  EXPECT_FALSE(status_greyed());
}

TEST_F(LogDialogs, CancelWritesNothing) {
  start();
  HWND dlg = command(FT_CMD_LOG_SETTINGS);
  click(dlg, 201);
  click(dlg, 205);
  click(dlg, IDCANCEL);
  EXPECT_EQ("(none)", ini("LogState"));
  EXPECT_EQ("(none)", ini("LogSize"));
}

// A queue entry to send a file, with the fields not named here zero. The description is what tells
// the jobs apart: it is the first column that lines() reads.
FTB job(const char* description) {
  FTB f;
  std::memset(&f, 0, sizeof f);
  std::strcpy(f.session, "A");
  std::strcpy(f.description, description);
  std::strcpy(f.pc_file, "C:\\A.TXT");
  std::strcpy(f.host_file, "AFILE DATA");
  f.direction = FTB_SEND;
  std::strcpy(f.program_command, "QMCMS /e job");
  f.log_state = 1;
  return f;
}

TEST_F(LogDialogs, StatusDeletesTheSelectedLinesFromTheLastUp) {
  const char* names[] = {"j0", "j1", "j2", "j3", "j4", "j5", "j6", "j7"};
  for (const char* n : names) {
    FTB f = job(n);
    ASSERT_EQ(1, ADDTOQUEUE(0, &f));
  }
  start();
  HWND dlg = command(FT_CMD_STATUS);
  ASSERT_NE((HWND)0, dlg);
  EXPECT_TRUE(status_greyed()) << "Status is grey while the dialog is open";
  HWND list = GetDlgItem(dlg, 103);
  ASSERT_EQ(8u, lines(list).size());
  for (int i : {2, 5, 7}) SendMessage(list, LB_SETSEL, TRUE, i);
  click(dlg, 118);
  EXPECT_EQ((std::vector<std::string>{"j0", "j1", "j3", "j4", "j6"}), lines(list));
  click(dlg, 119);
  EXPECT_EQ(5, SendMessage(list, LB_GETSELCOUNT, 0, 0)) << "Select all";
  // The menu item is grey, but a posted WM_COMMAND does not pass through the menu. It reaches
  // main_proc, so the open function itself has to keep to the one dialog.
  command(FT_CMD_STATUS);
  EXPECT_EQ(dlg, desktop_top_dialog()) << "one STATUS dialog at a time";
  click(dlg, IDCANCEL);
  EXPECT_TRUE(IsWindow(dlg)) << "Escape leaves it open";
  click(dlg, IDOK);
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_FALSE(status_greyed());
}

// The status list's lines are chosen with the mouse (a click toggles the line under it) and
// with the keys (the movement keys take the caret and its line, the space bar toggles).
TEST_F(LogDialogs, ClicksAndKeysChooseStatusLines) {
  for (const char* n : {"j0", "j1", "j2", "j3"}) {
    FTB f = job(n);
    ASSERT_EQ(1, ADDTOQUEUE(0, &f));
  }
  start();
  HWND dlg = command(FT_CMD_STATUS);
  HWND list = GetDlgItem(dlg, 103);
  ASSERT_EQ(4u, lines(list).size());
  // The clicks below are aimed by this height, and the page check after it makes sure that all
  // four lines are in view without scrolling.
  const int height = (int)SendMessage(list, LB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(height, 0);
  RECT client{};
  GetClientRect(list, &client);
  ASSERT_GE((client.bottom - client.top) / height, 4) << "a page holds every line";
  auto detail = [dlg] {
    char text[200] = "";
    GetWindowText(GetDlgItem(dlg, 113), text, sizeof text);
    return std::string(text);
  };
  // LB_GETSEL gives a positive number for a selected line, 0 for another and LB_ERR, which is
  // negative, for a bad index.
  auto selected = [list] {
    std::vector<int> on;
    for (int i = 0; i < (int)SendMessage(list, LB_GETCOUNT, 0, 0); ++i)
      if (SendMessage(list, LB_GETSEL, (WPARAM)i, 0) > 0) on.push_back(i);
    return on;
  };
  struct Step {
    int click_line;  // -1: a key
    WORD key;
    std::vector<int> selected;
    const char* detail;
  } steps[] = {
      {1, 0, {1}, "j1"},          {3, 0, {1, 3}, "j3"},      {1, 0, {3}, "j3"},
      {-1, VK_DOWN, {2}, "j2"},    {-1, VK_UP, {1}, "j1"},    {-1, VK_HOME, {0}, "j0"},
      {-1, VK_END, {3}, "j3"},     {-1, VK_DOWN, {3}, "j3"},  {-1, VK_SPACE, {}, ""},
      {-1, VK_SPACE, {3}, "j3"},   {-1, VK_PRIOR, {0}, "j0"}, {0, 0, {}, ""},
      {9, 0, {}, ""},  // below the last line, nothing selected: the details are cleared
  };
  for (const Step& st : steps) {
    if (st.click_line >= 0) SendMessage(list, WM_LBUTTONDOWN, 0, MAKELONG(4, st.click_line * height + height / 2));
    else desktop_key(list, st.key);
    desktop_run();
    EXPECT_EQ(st.selected, selected()) << "line " << st.click_line << " key " << st.key;
    EXPECT_EQ(st.detail, detail()) << "line " << st.click_line << " key " << st.key;
  }
}

// The list opens with its caret on the first line: the focus rectangle is there, and the first
// Down takes the second line.
TEST_F(LogDialogs, TheStatusListOpensWithItsCaretOnTheFirstLine) {
  for (const char* n : {"j0", "j1", "j2"}) {
    FTB f = job(n);
    ASSERT_EQ(1, ADDTOQUEUE(0, &f));
  }
  start();
  HWND dlg = command(FT_CMD_STATUS);
  HWND list = GetDlgItem(dlg, 103);
  ASSERT_EQ(3u, lines(list).size());
  EXPECT_EQ(0, SendMessage(list, LB_GETCARETINDEX, 0, 0));
  SetFocus(0);  // the test's own task: the list is not told, so it is repainted by hand
  InvalidateRect(list, nullptr, TRUE);
  desktop_run();
  // The same list is drawn without and with the focus, so any pixel that differs comes from the
  // focus.
  gdi::Surface unfocused, focused;
  ASSERT_TRUE(desktop_window_pixels(list, &unfocused, true));
  SetFocus(list);
  InvalidateRect(list, nullptr, TRUE);
  desktop_run();
  ASSERT_TRUE(desktop_window_pixels(list, &focused, true));
  const int height = (int)SendMessage(list, LB_GETITEMHEIGHT, 0, 0);
  // Counts the differing pixels in one line's band. The test against the surface height stops a
  // band that reaches past the picture.
  auto changed_in = [&](int line) {
    int n = 0;
    for (int y = line * height; y < (line + 1) * height && y < focused.height; y++)
      for (int x = 0; x < focused.width; x++) n += focused.at(x, y) != unfocused.at(x, y);
    return n;
  };
  EXPECT_GT(changed_in(0), 10) << "the focus rectangle on the first line";
  EXPECT_EQ(changed_in(1), 0);
  desktop_key(list, VK_DOWN);
  desktop_run();
  EXPECT_EQ(0, SendMessage(list, LB_GETSEL, 0, 0));
  EXPECT_EQ(1, SendMessage(list, LB_GETSEL, 1, 0)) << "Down from the first line";
}

// The status list as drawn: a line per font height, the selected one in the highlight colour.
TEST_F(LogDialogs, StatusListDrawsItsLinesAndTheSelection) {
  for (const char* n : {"j0", "j1", "j2"}) {
    FTB f = job(n);
    ASSERT_EQ(1, ADDTOQUEUE(0, &f));
  }
  start();
  HWND dlg = command(FT_CMD_STATUS);
  HWND list = GetDlgItem(dlg, 103);
  HDC dc = GetDC(list);
  // The font is selected just to measure it, and the old one goes back before the context is
  // released.
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  const int height = (int)SendMessage(list, LB_GETITEMHEIGHT, 0, 0);
  EXPECT_EQ(tm.tmHeight + tm.tmExternalLeading, height) << "the line height is the font's";
  SendMessage(list, LB_SETSEL, TRUE, 1);
  desktop_run();
  gdi::Surface s;
  ASSERT_TRUE(desktop_window_pixels(list, &s, true));
  if (const char* d = std::getenv("ZUR_TEST_SNAPSHOTS")) gdi::write_png(s, std::string(d) + "/qtran_status_list.png");
  const uint32_t highlight = GetSysColor(COLOR_HIGHLIGHT);
  // A COLORREF has red in its low byte, the surface pixel has it in the high one. RGB(0, 0, 128)
  // is 0x800000 as a COLORREF and becomes 0x000080 here.
  auto colour = [](COLORREF c) { return (uint32_t)((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)); };
  auto count_in_line = [&](int line, uint32_t px) {
    int n = 0;
    for (int y = line * height; y < (line + 1) * height && y < s.height; y++)
      for (int x = 0; x < s.width; x++) n += s.at(x, y) == px;
    return n;
  };
  EXPECT_EQ(count_in_line(0, colour(highlight)), 0);
  // More than half of the band is enough, since the text of the line covers part of the highlight.
  EXPECT_GT(count_in_line(1, colour(highlight)), s.width * height / 2) << "line 1 is selected";
  EXPECT_GT(count_in_line(0, 0), 10) << "line 0 has dark text";
  EXPECT_GT(count_in_line(2, 0), 10) << "line 2 has dark text";
  EXPECT_EQ(count_in_line(4, 0), 0) << "nothing below the last line";
}

}  // namespace
