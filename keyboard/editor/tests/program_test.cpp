#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixtures.h"
#include "program_fixture.h"
#include "keyboard/editor/kbmap.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "zurutils/zurutils.h"

using namespace layko;
using layko_test::TestLayout;
using namespace layko_test;


TEST_F(Program, OpensTheNamedMapAndAnnouncesItself) {
  HWND w = start("-h=" + std::to_string(emulator) + " C:\\MY.KBD");
  ASSERT_NE(w, 0);
  EXPECT_NE(caption(w).find("MY.KBD"), std::string::npos) << caption(w);
  // The suite's prefix and the editor's name read as words of their own.
  EXPECT_EQ(caption(w).rfind("Velt WorkStation Keyboard Map Editor - ", 0), 0u) << caption(w);
  ASSERT_FALSE(g_emu.empty());
  EXPECT_EQ(g_emu[0].first, kEmuAnnounce);
  // The editor lies over the emulator's client area.
  RECT mine, client;
  GetWindowRect(w, &mine);
  GetClientRect(emulator, &client);
  POINT origin{0, 0};
  ClientToScreen(emulator, &origin);
  EXPECT_EQ(mine.left, origin.x);
  EXPECT_EQ(mine.top, origin.y);
  EXPECT_EQ(mine.right - mine.left, client.right);
  EXPECT_EQ(mine.bottom - mine.top, client.bottom);
  EXPECT_TRUE(desktop_boxes().empty());
  // Save of an unchanged map that is not the emulator's default says so.
  PostMessage(w, WM_COMMAND, 12, 0);
  desktop_run();
  EXPECT_TRUE(box_with("another map by default"));
  // Exit with nothing changed asks nothing and ends the program.
  desktop_boxes_clear();
  PostMessage(w, WM_COMMAND, 15, 0);
  desktop_run();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(desktop_boxes().empty());
}

TEST_F(Program, WithoutTheTerminalFontItSaysWhichFileItLookedFor) {
  for (const char* f : {"ZURTERM.FON", "ZURAPL.FON"}) std::remove((dir + "/c/WINDOWS/SYSTEM/" + f).c_str());
  EXPECT_EQ(start(""), HWND(0));
  EXPECT_TRUE(box_with("ZURTERM.FON is not in the fontpath")) << (desktop_boxes().empty() ? "" : desktop_boxes()[0].text);
}

TEST_F(Program, DamagedOrMissingStartFileLeavesTheEditorUntitled) {
  write_host("/c/BAD.KBD", std::vector<uint8_t>(map_bytes.begin(), map_bytes.begin() + 1000));
  HWND w = start("C:\\BAD.KBD");
  ASSERT_NE(w, 0);
  EXPECT_TRUE(box_with("damaged"));
  EXPECT_NE(caption(w).find("(Untitled)"), std::string::npos) << caption(w);
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
  desktop_boxes_clear();
  w = start("C:\\NOWHERE.KBD");
  ASSERT_NE(w, 0);
  EXPECT_TRUE(box_with("cannot be opened"));
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
}

TEST_F(Program, NewFromALayoutAndEmulatorDetach) {
  HWND w = start("-k");
  ASSERT_NE(w, 0);
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0);  // nothing named: the Open dialog is up
  desktop_click(item(dlg, IDCANCEL));
  desktop_run();
  PostMessage(w, WM_COMMAND, 220, 0);
  desktop_run();
  EXPECT_NE(caption(w).find("(Untitled)"), std::string::npos);
  EXPECT_TRUE(desktop_boxes().empty());
  // A layout that is nowhere is reported.
  PostMessage(w, WM_COMMAND, 225, 0);
  desktop_run();
  EXPECT_TRUE(box_with("WIDEKEY.PKL"));
  PostMessage(w, g_emu_kbd, kEmuAttach, static_cast<LPARAM>(emulator));
  PostMessage(w, g_emu_kbd, kEmuDetach, 0);
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(Program, OpenSaveAsReferenceAndCopyAllThroughTheDialogs) {
  HWND w = start("");
  ASSERT_NE(w, 0);
  auto choose = [&](const char* path) {
    HWND dlg = desktop_top_dialog();
    ASSERT_NE(dlg, 0);
    desktop_set_text(item(dlg, ZUR_IDC_FILENAME), path);
    desktop_click(item(dlg, IDOK));
    desktop_run();
  };
  choose("C:\\MY.KBD");
  EXPECT_NE(caption(w).find("MY.KBD"), std::string::npos) << caption(w);

  // Save As writes the same bytes under the new name.
  PostMessage(w, WM_COMMAND, 13, 0);
  desktop_run();
  choose("C:\\NEW.KBD");
  std::ifstream in(dir + "/c/NEW.KBD", std::ios::binary);
  std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, map_bytes);
  EXPECT_NE(caption(w).find("NEW.KBD"), std::string::npos) << caption(w);

  // A reference map, then Copy All marks the map changed; Exit then asks, and Cancel keeps it.
  PostMessage(w, WM_COMMAND, 34, 0);
  desktop_run();
  choose("C:\\MY.KBD");
  PostMessage(w, WM_COMMAND, 38, 0);
  desktop_run();
  EXPECT_NE(caption(w).find("(changed)"), std::string::npos) << caption(w);
  desktop_boxes_clear();
  desktop_script_box("Save the changes", IDCANCEL);
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
  EXPECT_TRUE(IsWindow(w));
  EXPECT_TRUE(box_with("Save the changes to NEW.KBD"));
  desktop_script_clear();
  desktop_script_box("Save the changes", IDNO);
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
  EXPECT_FALSE(IsWindow(w));
}
