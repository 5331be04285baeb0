// A desktop on the virtual clock in a fresh directory of its own, with helpers to look at the
// pixels of windows.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "gdi/gdi.h"
#include "gdi/surface.h"
#include "win16/desktop.h"
#include "win16/windows.h"

class PaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("paint-") + info->test_suite_name() + "-" + info->name() + "-XXXXXX";
    for (char& c : name)
      if (c == '/') c = '_';
    std::string pattern = (std::filesystem::temp_directory_path() / name).string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    configure(c);
    ASSERT_TRUE(desktop_open(c));
  }
  void TearDown() override {
    desktop_close();
    std::filesystem::remove_all(dir);
  }
  virtual void configure(DesktopConfig&) {}

  // The window's pixels now (client area unless whole).
  gdi::Surface pixels(HWND h, bool whole = false) {
    gdi::Surface s;
    EXPECT_TRUE(desktop_window_pixels(h, &s, !whole));
    return s;
  }
  static uint32_t sys(int color) { return gdi::display_color(GetSysColor(color)); }
  // How many pixels of the area (client coordinates, right and bottom exclusive) have colour c.
  static int count(const gdi::Surface& s, uint32_t c, int l, int t, int r, int b) {
    int n = 0;
    for (int y = std::max(0, t); y < std::min(b, s.height); y++)
      for (int x = std::max(0, l); x < std::min(r, s.width); x++) n += s.at(x, y) == c;
    return n;
  }
  static int count(const gdi::Surface& s, uint32_t c) { return count(s, c, 0, 0, s.width, s.height); }

  std::string dir;
};
