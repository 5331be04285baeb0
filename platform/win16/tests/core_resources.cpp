// Resource libraries as C++ tables: menus, accelerators, dialogs by name.
#include <string>
#include <vector>
#include "core_fixture.h"

namespace {

// Registers a resource library built from constant tables and checks that its menus, accelerators
// and dialog can be loaded by number or by name. The tables nest from items to templates to one
// resource record, whose address the library registration takes. The menu and accelerator tests
// work on the loaded handles directly, while the dialog test starts a small program that shows the
// dialog modally and leaves its result in a global. The command ids link the table entries to the
// values the tests expect.
enum { IDM_OPEN = 201, IDM_SAVE = 202, IDM_EXIT = 203, IDM_HELP = 204, IDM_ABOUT = 205 };

const MenuItemTemplate file_items[] = {
    {MF_STRING, IDM_OPEN, "&Open...", nullptr, 0},
    {MF_STRING | MF_GRAYED, IDM_SAVE, "&Save", nullptr, 0},
    {MF_SEPARATOR, 0, nullptr, nullptr, 0},
    {MF_STRING, IDM_EXIT, "E&xit", nullptr, 0},
};
const MenuItemTemplate bar_items[] = {
    {MF_POPUP, 0, "&File", file_items, DESKTOP_COUNT(file_items)},
    {MF_STRING | MF_HELP, IDM_HELP, "&Help", nullptr, 0},
};
// The first menu is found by number, the second by name with id 0. The second shares the bar's
// tail: bar_items + 1 with a count of 1 holds just the Help item.
const MenuTemplate menus[] = {{300, nullptr, bar_items, DESKTOP_COUNT(bar_items)},
                              {0, "SmallMenu", bar_items + 1, 1}};
// FVIRTKEY entries match key-down messages by virtual key; the entry without it matches the
// character in WM_CHAR, so case matters there.
const AcceleratorEntry keys[] = {
    {FVIRTKEY, VK_F1, IDM_HELP},
    {FVIRTKEY | FALT, 'X', IDM_EXIT},
    {0, 'o', IDM_OPEN},
    {FVIRTKEY | FCONTROL, 'S', IDM_SAVE},
};
const AcceleratorTemplate accels[] = {{0, "MainKeys", keys, DESKTOP_COUNT(keys)}};
const DialogItemTemplate about_items[] = {{IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON, 10, 40, 40, 14}};
const DialogTemplate dialogs[] = {{0, "AboutBox", "About", WS_POPUP | WS_CAPTION, 0, 0, 100, 60, about_items, 1}};
const ModuleResources res = {nullptr, 0, menus, DESKTOP_COUNT(menus), dialogs, DESKTOP_COUNT(dialogs),
                             accels, DESKTOP_COUNT(accels)};
// C++ has no zero-length arrays, so one placeholder entry stands here and the registration passes
// a count of 0.
const ModuleExport none[] = {{0, nullptr, nullptr}};
DESKTOP_LIBRARY("TESTRESR", none, 0, &res);

std::vector<WPARAM> commands;
LRESULT command_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND) {
    commands.push_back(wp);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST_F(DesktopTest, MenuFromATableKeepsItsItemsAndStates) {
  HINSTANCE lib = LoadLibrary("TESTRESR.DLL");
  ASSERT_GE(lib, 32);
  HMENU bar = LoadMenu(lib, MAKEINTRESOURCE(300));
  ASSERT_NE(bar, 0);
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_NE(file, 0);
  auto items = desktop_menu_items(file);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].text, "&Open...");
  EXPECT_EQ(items[2].flags & MF_SEPARATOR, (UINT)MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(bar, IDM_SAVE, MF_BYCOMMAND) & MF_GRAYED, (UINT)MF_GRAYED);  // found in the popup
  // The return value is the state before the call, so enabling a grayed item answers MF_GRAYED.
  EXPECT_EQ(EnableMenuItem(bar, IDM_SAVE, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(GetMenuState(bar, IDM_SAVE, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_EQ(CheckMenuItem(file, IDM_OPEN, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  // Position 0 is the IDM_OPEN item, so a check mark set by command is read back by position.
  EXPECT_EQ(GetMenuState(file, 0, MF_BYPOSITION) & MF_CHECKED, (UINT)MF_CHECKED);
  EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), (UINT)-1);
  char text[8];
  // The count leaves out the terminator: five characters, six bytes of the eight.
  EXPECT_EQ(GetMenuString(file, IDM_EXIT, text, sizeof text, MF_BYCOMMAND), 5);
  EXPECT_STREQ(text, "E&xit");
  HMENU small = LoadMenu(lib, "smallmenu");  // names are case-insensitive
  ASSERT_NE(small, 0);
  EXPECT_EQ(GetMenuItemID(small, 0), (UINT)IDM_HELP);
  EXPECT_EQ(LoadMenu(lib, MAKEINTRESOURCE(301)), 0);
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_EQ(GetMenuItemCount(file), -1);  // the popup went with it
}

TEST_F(DesktopTest, AcceleratorsTurnKeysIntoCommands) {
  HINSTANCE lib = LoadLibrary("TESTRESR");
  HACCEL keys_h = LoadAccelerators(lib, "MainKeys");
  ASSERT_NE(keys_h, 0);
  HWND h = make_window("ACCELWND", command_proc);
  struct Case {
    UINT msg;
    WPARAM key;
    int translated;
  };
  const Case cases[] = {
      {WM_KEYDOWN, VK_F1, IDM_HELP},
      {WM_SYSKEYDOWN, 'X', IDM_EXIT},  // Alt+X
      {WM_KEYDOWN, 'X', 0},            // X without Alt
      {WM_CHAR, 'o', IDM_OPEN},
      {WM_KEYDOWN, 'O', 0},            // the character entry is not a key entry
      {WM_KEYDOWN, 'S', 0},            // Ctrl is never down here
      {WM_KEYUP, VK_F1, 0},
  };
  for (const Case& c : cases) {
    commands.clear();
    MSG m{h, c.msg, c.key, 0, 0, {0, 0}};
    EXPECT_EQ(TranslateAccelerator(h, keys_h, &m), c.translated ? 1 : 0) << c.msg << "/" << c.key;
    // No message loop runs in between, so the command must reach command_proc before
    // TranslateAccelerator returns. Comparing the whole list also catches a duplicate or stray
    // command.
    EXPECT_EQ(commands, c.translated ? std::vector<WPARAM>{(WPARAM)c.translated} : std::vector<WPARAM>{});
  }
  EXPECT_EQ(LoadAccelerators(lib, "NoSuchKeys"), 0);
}

// 77 differs from IDOK, so finding it in about_result proves that the value came through
// EndDialog.
BOOL about_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && wp == IDOK) {
    EndDialog(dlg, 77);
    return TRUE;
  }
  return msg == WM_INITDIALOG;
}

int about_result;
// Exit code 5 reports that the missing template gave -1, and 6 that it did not. The library is
// freed only after both lookups.
int about_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  HINSTANCE lib = LoadLibrary("TESTRESR");
  about_result = DialogBox(lib, "ABOUTBOX", 0, about_proc);
  int missing = DialogBox(lib, "NoSuchBox", 0, about_proc);
  FreeLibrary(lib);
  return missing == -1 ? 5 : 6;
}
DESKTOP_PROGRAM("ABOUTER", about_main);

TEST_F(DesktopTest, DialogTemplateFromAResourceLibraryByName) {
  about_result = 0;
  UINT inst = WinExec("ABOUTER", SW_SHOW);
  ASSERT_GE(inst, 32u);
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0);
  char caption[16];
  GetWindowText(dlg, caption, sizeof caption);
  EXPECT_STREQ(caption, "About");
  // Return on the OK button leads to WM_COMMAND with IDOK, which ends the modal loop and lets
  // about_main go on to its second DialogBox.
  desktop_key(GetDlgItem(dlg, IDOK), VK_RETURN);
  desktop_run();
  EXPECT_EQ(about_result, 77);
  EXPECT_EQ(desktop_task_exit_code(inst), 5);  // no template: DialogBox answers -1
}

}  // namespace
