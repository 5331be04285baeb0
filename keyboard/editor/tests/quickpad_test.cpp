/*
 * Checks the quick pad arithmetic and the command line parser with plain values, so no window or
 * map is built. The pad tests go from layout ids and pixel sizes to window placement, each with
 * its own inputs. In the size box test the calls change one shared array and count, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "keyboard/editor/kbmap.h"

using namespace layko;

TEST(QuickPad, LayoutIdsAndSizes) {
  EXPECT_EQ(pad_layout_id(1, 1), 0xFF6A);
  EXPECT_EQ(pad_layout_id(3, 4), 0xFF88);
  EXPECT_EQ(pad_layout_id(16, 16), 0xFF7D);
  EXPECT_EQ(pad_layout_id(4, 8), 0xFF7C);
  EXPECT_EQ(pad_layout_id(5, 1), 0);
  EXPECT_EQ(pad_layout_id(1, 0), 0);
  for (int a : {1, 2, 3, 4, 8, 16})
    for (int b : {1, 2, 3, 4, 8, 16}) EXPECT_TRUE(is_pad_layout_id(pad_layout_id(a, b)));
  EXPECT_FALSE(is_pad_layout_id(0xFF5E));
  EXPECT_FALSE(is_pad_layout_id(0xFF89));
  // The offset between command and size changes at the gap 207: 204 - 198 gives 6, but 208 - 199
  // gives 9.
  struct {
    int command, pixels;
  } cmds[] = {{201, 3}, {204, 6}, {206, 8}, {207, 0}, {208, 9}, {210, 11}, {211, 0}, {200, 0}};
  for (auto& c : cmds) EXPECT_EQ(pad_size_for_command(c.command), c.pixels) << c.command;
}

TEST(QuickPad, WindowSizeAndPlacement) {
  PadMetrics m{1, 1, 18, 18};
  // 20 units of 3 pixels plus 2 give the width 62; 10 units of 3 plus 2 and one 18 give the height
  // 50.
  PadRect r = pad_window_size(3, 20, 10, m);
  EXPECT_EQ(r.width, 62);
  EXPECT_EQ(r.height, 50);
  r = place_edited_pad(r, 100, 50, 700, m);
  EXPECT_EQ(r.x, 100 + (600 - 62) / 2);
  EXPECT_EQ(r.y, 50 + 18 + 1 + 18 + 50);
  PadRect ref = place_reference_pad(20, 10, 100, 50, 700, 200, m);
  EXPECT_EQ(ref.width, 122);
  EXPECT_EQ(ref.height, 18 + 60 + 2);
  EXPECT_EQ(ref.y, 50 + 18 + 1 + 18 + 20 + 200 + 30);
}

TEST(QuickPad, SixteenInOneBoxRemovesItFromTheOther) {
  int entries[6] = {1, 2, 3, 4, 8, 16};
  int count = 6;
  adjust_size_box(16, entries, &count);
  EXPECT_EQ(count, 5);
  for (int i = 0; i < count; ++i) EXPECT_NE(entries[i], 16);
  adjust_size_box(4, entries, &count);
  // The repeated call must not append 16 a second time.
  adjust_size_box(4, entries, &count);
  EXPECT_EQ(count, 6);  // back once
  EXPECT_EQ(entries[5], 16);
  adjust_size_box(7, entries, &count);
  EXPECT_EQ(count, 6);
}

TEST(CommandLine, Options) {
  // A later file name replaces an earlier one, and a handle that is empty, malformed or over 16
  // bits leaves the window 0.
  struct Case {
    const char* line;
    uint16_t window;
    int mode;
    const char* file;
    bool bad;
  } cases[] = {
      {"-h=1234 -k", 1234, MODE_KEYBOARDS, "", false},
      {"-H=1234 -K", 1234, MODE_KEYBOARDS, "", false},
      {"-lfoo", 0, MODE_LOCATE, "", false},
      {"-q pad.qbd", 0, MODE_PADS, "pad.qbd", false},
      {"a.kbd  b.kbd", 0, MODE_ALL, "b.kbd", false},
      {"-h=65536", 0, MODE_ALL, "", true},
      {"-h=12x4", 0, MODE_ALL, "", true},
      {"-h=", 0, MODE_ALL, "", true},
      {"", 0, MODE_ALL, "", false},
  };
  for (const Case& c : cases) {
    CMDLINE cl;
    parse_command_line(c.line, &cl);
    EXPECT_EQ(cl.emulator_window, c.window) << c.line;
    EXPECT_EQ(cl.mode, c.mode) << c.line;
    EXPECT_STREQ(cl.file, c.file) << c.line;
    EXPECT_EQ(cl.bad_handle, c.bad) << c.line;
  }
  CMDLINE cl;
  // A name too long to store is dropped whole, not cut.
  std::string long_name(400, 'x');
  parse_command_line(long_name.c_str(), &cl);
  EXPECT_STREQ(cl.file, "");
}
