// The common dialogs, driven as a user would drive them, and the library reached by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "win16/desktop.h"
#include "zurutils/zurutils.h"

namespace {

// Runs the open, save and about dialogs inside small desktop programs, while the test plays the
// user from outside. A test fills g_pick, starts PICKER with WinExec and lets desktop_run carry it
// as far as the open dialog. It then sets text, clicks, and calls desktop_run again so that the
// program can act and store its result in g_pick. Each test has its own desktop, whose Windows
// directory is a temporary one.
struct Picked {
  int result = -1;
  OFSTRUCT of{};
  char work[140] = {};
  bool save = false;
  std::string initial;
} g_pick;

int picker_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (g_pick.save) {
    g_pick.result = FILESAVEASDIALOGBOX(0, "Save profile", "Profiles", ".ft", g_pick.initial.c_str(), g_pick.work,
                                        &g_pick.of, "qtran.hlp", 1100);
  } else {
    g_pick.result = FILEOPENDIALOGBOX(0, "Open file", "Configuration", ".CFG", g_pick.initial.c_str(), 1,
                                      g_pick.work, &g_pick.of, "x.hlp", 0, 1);
  }
  return 0;
}
DESKTOP_PROGRAM("PICKER", picker_main);

ZURABOUT g_about{"FILEXFER", "File transfer"};
int about_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  ABOUTDIALOGBOX(0, &g_about);
  return 0;
}
DESKTOP_PROGRAM("ABOUTER", about_main);

// Control ids repeat from one dialog to another, so the parent has to match as well. Gives 0 when
// the dialog has no such control.
HWND item(HWND dlg, int id) {
  for (HWND h : desktop_windows()) {
    ControlState s;
    if (desktop_control_state(h, &s) && GetParent(h) == dlg && s.id == id) return h;
  }
  return 0;
}

struct DialogTest : ::testing::Test {
  std::string dir;
  std::string dos_dir;
  void SetUp() override {
    char tmpl[] = "/tmp/zur-dlg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    ASSERT_TRUE(desktop_open(c));
    char d[256];
    ASSERT_TRUE(files_host_to_dos(dir.c_str(), d, sizeof d));
    dos_dir = d;
    // Puts result back to -1, so a dialog that never returned cannot pass for a cancel (0) or a
    // choice (1).
    g_pick = Picked{};
  }
  void TearDown() override {
    desktop_close();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
  }
  // g_pick must be filled before desktop_run, since picker_main reads it when it runs. WinExec
  // reports success by a value of 32 or more.
  HWND start(bool save, const std::string& initial) {
    g_pick.save = save;
    g_pick.initial = initial;
    EXPECT_GE(WinExec("PICKER", SW_SHOW), 32u);
    desktop_run();
    return desktop_top_dialog();
  }
};

TEST_F(DialogTest, OpenTakesAnExistingFileRelativeToTheInitialDirectory) {
  std::ofstream(dir + "/LAN.CFG") << "x";
  HWND dlg = start(false, dos_dir + "\\*.CFG");
  ASSERT_NE(dlg, 0);
  ControlState filter;
  ASSERT_TRUE(desktop_control_state(item(dlg, ZUR_IDC_FILTER), &filter));
  EXPECT_EQ(filter.text, "Configuration");
  // The answer to the message box is set up before the click that raises the box.
  desktop_script_box("not found", IDOK);
  desktop_set_text(item(dlg, ZUR_IDC_FILENAME), "nosuch");
  desktop_click(item(dlg, IDOK));
  desktop_run();
  EXPECT_EQ(desktop_top_dialog(), dlg) << "a missing file keeps the dialog open";
  ASSERT_FALSE(desktop_boxes().empty());
  EXPECT_NE(desktop_boxes().back().text.find("not found"), std::string::npos);
  // Typed in lower case and without extension; the default .CFG and the initial directory complete
  // it to the LAN.CFG made above.
  desktop_set_text(item(dlg, ZUR_IDC_FILENAME), "lan");
  desktop_click(item(dlg, IDOK));
  desktop_run();
  EXPECT_EQ(g_pick.result, 1);
  std::string want = dos_dir + "\\LAN.CFG";
  EXPECT_STREQ(g_pick.of.szPathName, want.c_str());
  EXPECT_STREQ(g_pick.work, want.c_str());
  // No task left means that PICKER itself has ended, not just its dialog.
  EXPECT_EQ(desktop_task_count(), 0);
}

TEST_F(DialogTest, CancelLeavesTheRecordAlone) {
  HWND dlg = start(false, "");
  ASSERT_NE(dlg, 0);
  // Written while the dialog is open, so any store into the record on cancel would show.
  std::strcpy(g_pick.of.szPathName, "untouched");
  desktop_click(item(dlg, IDCANCEL));
  desktop_run();
  EXPECT_EQ(g_pick.result, 0);
  EXPECT_STREQ(g_pick.of.szPathName, "untouched");
}

TEST_F(DialogTest, SaveAsAddsTheExtensionAndStartsWithTheInitialName) {
  // old.ft is never created: a save dialog takes a name that does not exist yet.
  HWND dlg = start(true, dos_dir + "\\old.ft");
  ASSERT_NE(dlg, 0);
  ControlState name;
  ASSERT_TRUE(desktop_control_state(item(dlg, ZUR_IDC_FILENAME), &name));
  EXPECT_EQ(name.text, "old.ft");
  desktop_set_text(item(dlg, ZUR_IDC_FILENAME), "newprof");
  desktop_click(item(dlg, IDOK));
  desktop_run();
  EXPECT_EQ(g_pick.result, 1);
  EXPECT_EQ(std::string(g_pick.of.szPathName), dos_dir + "\\NEWPROF.FT");
}

TEST_F(DialogTest, AboutBoxShowsTheProgramsText) {
  ASSERT_GE(WinExec("ABOUTER", SW_SHOW), 32u);
  desktop_run();
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0);
  ControlState text;
  ASSERT_TRUE(desktop_control_state(item(dlg, ZUR_IDC_ABOUTTEXT), &text));
  EXPECT_EQ(text.text, "File transfer");
  desktop_click(item(dlg, IDOK));
  desktop_run();
  EXPECT_EQ(desktop_task_count(), 0);
}

TEST_F(DialogTest, CenterPopupCentresOnTheOwnerOrTheScreen) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "CENTRED";
  RegisterClass(&wc);
  HWND owner = CreateWindow("CENTRED", "owner", WS_OVERLAPPEDWINDOW, 100, 100, 200, 200, 0, 0, 0, nullptr);
  HWND popup = CreateWindow("CENTRED", "popup", WS_POPUP, 0, 0, 100, 60, 0, 0, 0, nullptr);
  // The owner spans 100 to 300 both ways, so its centre is 200,200. Half the popup's 100 by 60
  // taken off gives left 150 and top 170.
  CENTERPOPUP(popup, owner);
  RECT r;
  GetWindowRect(popup, &r);
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 170);
  EXPECT_EQ(r.right - r.left, 100);
  // Without an owner the 640 by 480 screen is used: (640 - 100) / 2 = 270 and (480 - 60) / 2 =
  // 210.
  CENTERPOPUP(popup, 0);
  GetWindowRect(popup, &r);
  EXPECT_EQ(r.left, 270);
  EXPECT_EQ(r.top, 210);
  // Plain centring on this owner would put the popup at 650,520, wholly off the screen, so it has
  // to be moved back.
  MoveWindow(owner, 600, 450, 200, 200, TRUE);
  CENTERPOPUP(popup, owner);
  GetWindowRect(popup, &r);
  EXPECT_LE(r.right, 640) << "kept on the screen";
  EXPECT_LE(r.bottom, 480);
  DestroyWindow(popup);
  DestroyWindow(owner);
}

TEST_F(DialogTest, EntriesTakenByNameAtRunTime) {
  HINSTANCE lib = LoadLibrary("ZURUtils.DLL");
  ASSERT_GE(lib, 32);
  for (const char* name : {"FILEOPENDIALOGBOX", "FILESAVEASDIALOGBOX", "SELECTPRINTER", "GetFilePath",
                           "LOADTRANSLATETABLE", "CENTERPOPUP"}) {
    EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
  }
  // The cast has to repeat GetFilePath's parameters exactly, as GetProcAddress gives an untyped
  // pointer.
  auto get_path = reinterpret_cast<int (*)(LPCSTR, LPCSTR, LPSTR, int, int)>(GetProcAddress(lib, "GetFilePath"));
  char out[128];
  // An empty name asks for the suite's directory, so the call succeeds without any file having
  // been made.
  EXPECT_NE(get_path("", "", out, sizeof out, 0), 0);
  FreeLibrary(lib);
  HINSTANCE res = LoadLibrary("ZURUTILR.DLL");
  ASSERT_GE(res, 32);
  char caption[64];
  EXPECT_GT(LoadString(res, 1, caption, sizeof caption), 0);
  FreeLibrary(res);
}

}  // namespace
