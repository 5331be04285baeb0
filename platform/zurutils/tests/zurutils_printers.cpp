// The printer dialog over WIN.INI's printers, driven as a user would drive it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "win16/desktop.h"
#include "win16/profile.h"
#include "zurutils/zurutils.h"

namespace {

// Drives the printer dialog from outside its program: a test writes printers to WIN.INI, starts
// CHOOSER, works the list and buttons, and reads the outcome from g_chosen. The buffers there work
// both ways, as their contents on entry pick the row selected first and OK overwrites them. After
// each scripted action desktop_run must be called so that the program can respond.
struct Chosen {
  int result = -1;
  char device[40] = {}, port[40] = {}, driver[40] = {};
} g_chosen;

int chooser_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  g_chosen.result = SELECTPRINTER(0, g_chosen.device, g_chosen.port, g_chosen.driver, "LAYKO.HLP", 0, 1200);
  return 0;
}
DESKTOP_PROGRAM("CHOOSER", chooser_main);

// The parent is compared too, because an id is only unique within its dialog.
HWND item(HWND dlg, int id) {
  for (HWND h : desktop_windows()) {
    ControlState s;
    if (desktop_control_state(h, &s) && GetParent(h) == dlg && s.id == id) return h;
  }
  return 0;
}

struct PrinterDialogTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/zur-prn-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    ASSERT_TRUE(desktop_open(c));
    g_chosen = Chosen{};
  }
  void TearDown() override {
    desktop_close();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
  }
  // Each "devices" entry is a driver followed by its ports, and each port makes a row of its own,
  // so these two printers give three rows. The default, Office Laser on LPT1:, is row 1.
  void printers() {
    WriteProfileString("windows", "device", "Office Laser,LASER,LPT1:");
    WriteProfileString("devices", "PDF Printer", "PDFPRN,FILE:");
    WriteProfileString("devices", "Office Laser", "LASER,LPT1:,LPT2:");
  }
  HWND start() {
    EXPECT_GE(WinExec("CHOOSER", SW_SHOW), 32u);
    desktop_run();
    return desktop_top_dialog();
  }
};

TEST_F(PrinterDialogTest, ListsThePrintersAndGivesTheOneChosen) {
  printers();
  HWND dlg = start();
  ASSERT_NE(dlg, 0);
  ControlState list;
  ASSERT_TRUE(desktop_control_state(item(dlg, ZUR_IDC_PRINTERS), &list));
  EXPECT_EQ(list.items, (std::vector<std::string>{"PDF Printer on FILE:", "Office Laser on LPT1:", "Office Laser on LPT2:"}));
  EXPECT_EQ(list.selection, 1);  // the default printer
  desktop_click(item(dlg, ZUR_IDC_HELP));
  desktop_run();
  ASSERT_FALSE(desktop_help_calls().empty());
  EXPECT_EQ(desktop_help_calls().back().file, "LAYKO.HLP");
  EXPECT_EQ(desktop_help_calls().back().data, 1200u);
  // Row 2 is the same printer on its second port, so the port returned must come from the row and
  // not from the default.
  desktop_select(item(dlg, ZUR_IDC_PRINTERS), 2);
  desktop_click(item(dlg, IDOK));
  desktop_run();
  EXPECT_EQ(g_chosen.result, 1);
  EXPECT_STREQ(g_chosen.device, "Office Laser");
  EXPECT_STREQ(g_chosen.port, "LPT2:");
  EXPECT_STREQ(g_chosen.driver, "LASER");
}

TEST_F(PrinterDialogTest, TheCallersPrinterIsSelectedAndCancelChoosesNothing) {
  printers();
  // Set before start(), because SELECTPRINTER reads the buffers on entry. This printer is not the
  // default, so row 0 shows that the caller's choice comes first.
  strcpy(g_chosen.device, "PDF Printer");
  strcpy(g_chosen.port, "FILE:");
  HWND dlg = start();
  ControlState list;
  ASSERT_TRUE(desktop_control_state(item(dlg, ZUR_IDC_PRINTERS), &list));
  EXPECT_EQ(list.selection, 0);
  desktop_click(item(dlg, IDCANCEL));
  desktop_run();
  EXPECT_EQ(g_chosen.result, 0);
  EXPECT_STREQ(g_chosen.device, "PDF Printer");  // left as it was
}

TEST_F(PrinterDialogTest, LongNamesAreCutToTheBuffersAndNoPrinterIsSaid) {
  std::string long_name(60, 'P');
  WriteProfileString("devices", long_name.c_str(), "PDFPRN,FILE:");
  HWND dlg = start();
  desktop_select(item(dlg, ZUR_IDC_PRINTERS), 0, true);  // a double click takes it
  desktop_run();
  EXPECT_EQ(g_chosen.result, 1);
  // The buffer is 40 bytes, so 39 of the 60 characters fit before the terminator.
  EXPECT_EQ(std::string(g_chosen.device), long_name.substr(0, 39));

  // A null key removes the whole section, which leaves no printers to list.
  WriteProfileString("devices", nullptr, nullptr);
  // Clears the result and the device left by the first run, so the 0 below must come from the
  // second.
  g_chosen = Chosen{};
  desktop_script_box("No printers", IDOK);
  EXPECT_GE(WinExec("CHOOSER", SW_SHOW), 32u);
  desktop_run();
  EXPECT_EQ(g_chosen.result, 0);
  ASSERT_FALSE(desktop_boxes().empty());
  EXPECT_NE(desktop_boxes().back().text.find("No printers"), std::string::npos);
}

}  // namespace
