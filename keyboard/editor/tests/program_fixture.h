// The running editor on a desktop of its own, for the tests that drive its windows.
#pragma once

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

namespace layko_test {

using namespace layko;


// Holds the wParam and lParam of each EMU_KBD message the emulator window received, in order of
// arrival; start() empties it.
inline std::vector<std::pair<WPARAM, LPARAM>> g_emu;
inline UINT g_emu_kbd = 0;

inline LRESULT emulator_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Until SetUp has registered the message its number is 0, which is also WM_NULL, so the first
  // test keeps those from being recorded.
  if (g_emu_kbd && msg == g_emu_kbd) g_emu.push_back({wp, lp});
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Control ids are unique only within one dialog, so the parent is compared as well. Returns 0 when
// the dialog has no such control.
inline HWND item(HWND dlg, int id) {
  for (HWND h : desktop_windows()) {
    ControlState s;
    if (desktop_control_state(h, &s) && GetParent(h) == dlg && s.id == id) return h;
  }
  return 0;
}

// Puts the fonts on disk before opening the desktop, and creates the emulator window before any
// test calls start(), because the editor announces itself to that window.
struct Program : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/zur-laykop-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    mkdir((dir + "/c").c_str(), 0755);
    mkdir((dir + "/c/WINDOWS").c_str(), 0755);
    // The terminal fonts the editor installs at start.
    mkdir((dir + "/c/WINDOWS/SYSTEM").c_str(), 0755);
    for (const char* f : {"ZURTERM.FON", "ZURAPL.FON"}) {
      std::ifstream in(std::string(ZUR_FONT_DIR) + "/" + f, std::ios::binary);
      std::ofstream(dir + "/c/WINDOWS/SYSTEM/" + f, std::ios::binary) << in.rdbuf();
    }
    DesktopConfig cfg;
    cfg.virtual_clock = true;
    // The Windows directory lies inside drive C, so programs also reach it as C:\WINDOWS.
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
    // The bytes stay in map_bytes, so a test can compare the file with what was first written.
    ASSERT_EQ(save_map_bytes(&map_bytes, map.get(), 1, &m, &s), KM_OK);
    free_function_names();
    write_host("/c/MY.KBD", map_bytes);
    // Registering the same string gives every program the same message number, which is how the
    // editor and this window agree on it.
    g_emu_kbd = RegisterWindowMessage("EMU_KBD");
    WNDCLASS wc{};
    wc.lpfnWndProc = emulator_proc;
    wc.lpszClassName = "EMUTEST";
    RegisterClass(&wc);
    emulator = CreateWindow("EMUTEST", "emulator", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0,
                            nullptr);
  }
  void TearDown() override {
    // The desktop goes first, since its drive and Windows directory lie in the tree removed next.
    desktop_close();
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void write_host(const std::string& rel, const std::vector<uint8_t>& b) {
    std::ofstream(dir + rel, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                    static_cast<std::streamsize>(b.size()));
  }
  // Returns the editor's window, or 0 if it made no announcement. The old messages are dropped
  // first, so a handle from an earlier run can't be returned.
  HWND start(const std::string& args) {
    g_emu.clear();
    HINSTANCE h = (HINSTANCE)WinExec(("LAYKO " + args).c_str(), SW_SHOWNORMAL);
    // WinExec reports failure with values below 32.
    EXPECT_GE(h, 32u);
    desktop_run();
    // The editor names its window in its announcement; owned by the emulator, it is not a
    // top-level window of its own.
    for (auto& [wp, lp] : g_emu)
      if (wp == kEmuAnnounce) return static_cast<HWND>(lp);
    return 0;
  }
  std::string caption(HWND w) {
    // Starts empty, so a window without a title gives an empty string; longer captions are cut to
    // 255 characters.
    char buf[256] = "";
    GetWindowText(w, buf, sizeof buf);
    return buf;
  }
  // Searches the boxes recorded since SetUp cleared the list, not just the latest one.
  bool box_with(const std::string& part) {
    for (const MessageBoxRecord& b : desktop_boxes())
      if (b.text.find(part) != std::string::npos) return true;
    return false;
  }
  std::string dir;
  std::vector<uint8_t> map_bytes;
  HWND emulator = 0;
};


}  // namespace layko_test
