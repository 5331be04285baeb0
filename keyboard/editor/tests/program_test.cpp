#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixtures.h"
#include "keyboard/editor/kbmap.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "zurutils/zurutils.h"

using namespace layko;
using layko_test::TestLayout;

namespace {

std::vector<std::pair<WPARAM, LPARAM>> g_emu;
UINT g_emu_kbd = 0;

LRESULT emulator_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_emu_kbd && msg == g_emu_kbd) g_emu.push_back({wp, lp});
  return DefWindowProc(hwnd, msg, wp, lp);
}

HWND item(HWND dlg, int id) {
  for (HWND h : desktop_windows()) {
    ControlState s;
    if (desktop_control_state(h, &s) && GetParent(h) == dlg && s.id == id) return h;
  }
  return 0;
}

struct Program : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/zur-laykop-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    mkdir((dir + "/c").c_str(), 0755);
    mkdir((dir + "/c/WINDOWS").c_str(), 0755);
    DesktopConfig cfg;
    cfg.virtual_clock = true;
    cfg.windows_dir = dir + "/c/WINDOWS";
    cfg.drives = {{'C', dir + "/c"}};
    ASSERT_TRUE(desktop_open(cfg));
    desktop_boxes_clear();
    write_host("/c/WINDOWS/101KEY.PKL", layko_test::build_layout_file(
                                  {TestLayout{1, {{0x8020, 0, 1}, {0x0041, 0, 2}}}}));
    // A map file made from that layout.
    layko_test::load_test_names();
    auto f = layko_test::build_layout_file({TestLayout{1, {{0x8020, 0, 1}, {0x0041, 0, 2}}}});
    auto map = std::make_unique<KMAP>();
    ASSERT_EQ(parse_layout(f.data(), f.size(), "101KEY.PKL", 1, map.get(), nullptr), LAYOUT_OK);
    MACTABLE m, s;
    init_table(&m, kMacroBase);
    init_table(&s, kScriptBase);
    ASSERT_EQ(save_map_bytes(&map_bytes, map.get(), 1, &m, &s), KM_OK);
    free_function_names();
    write_host("/c/MY.KBD", map_bytes);
    g_emu_kbd = RegisterWindowMessage("EMU_KBD");
    WNDCLASS wc{};
    wc.lpfnWndProc = emulator_proc;
    wc.lpszClassName = "EMUTEST";
    RegisterClass(&wc);
    emulator = CreateWindow("EMUTEST", "emulator", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0,
                            nullptr);
  }
  void TearDown() override {
    desktop_close();
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void write_host(const std::string& rel, const std::vector<uint8_t>& b) {
    std::ofstream(dir + rel, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                    static_cast<std::streamsize>(b.size()));
  }
  HWND start(const std::string& args) {
    g_emu.clear();
    HINSTANCE h = (HINSTANCE)WinExec(("LAYKO " + args).c_str(), SW_SHOWNORMAL);
    EXPECT_GE(h, 32u);
    desktop_run();
    // The editor names its window in its announcement; owned by the emulator, it is not a
    // top-level window of its own.
    for (auto& [wp, lp] : g_emu)
      if (wp == kEmuAnnounce) return static_cast<HWND>(lp);
    return 0;
  }
  std::string caption(HWND w) {
    char buf[256] = "";
    GetWindowText(w, buf, sizeof buf);
    return buf;
  }
  bool box_with(const std::string& part) {
    for (const MessageBoxRecord& b : desktop_boxes())
      if (b.text.find(part) != std::string::npos) return true;
    return false;
  }
  std::string dir;
  std::vector<uint8_t> map_bytes;
  HWND emulator = 0;
};

}  // namespace

TEST_F(Program, OpensTheNamedMapAndAnnouncesItself) {
  HWND w = start("-h=" + std::to_string(emulator) + " C:\\MY.KBD");
  ASSERT_NE(w, 0);
  EXPECT_NE(caption(w).find("MY.KBD"), std::string::npos) << caption(w);
  ASSERT_FALSE(g_emu.empty());
  EXPECT_EQ(g_emu[0].first, kEmuAnnounce);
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
