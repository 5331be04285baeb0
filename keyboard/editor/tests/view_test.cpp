#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fixtures.h"
#include "keyboard/editor/kbmap.h"

using namespace layko;
using layko_test::TestLayout;

namespace {

struct View : ::testing::Test {
  void SetUp() override {
    layko_test::load_test_names();
    auto f = layko_test::build_layout_file(
        {TestLayout{1, {{0x8020, 0, 1}, {0x0041, 0, 2}, {0x0042, kKeyFixed, 3}, {0x0061, 0, 4}}}});
    ASSERT_EQ(parse_layout(f.data(), f.size(), "101KEY.PKL", 1, map.get(), nullptr), LAYOUT_OK);
    init_table(&macros, kMacroBase);
    init_table(&scripts, kScriptBase);
  }
  void TearDown() override {
    clear_table(&macros);
    clear_table(&scripts);
    free_function_names();
  }
  std::unique_ptr<KMAP> map = std::make_unique<KMAP>();
  MACTABLE macros, scripts;
};

}  // namespace

TEST_F(View, KeyboardAndPadScale) {
  map->width_units = 90;
  map->height_units = 24;
  keyboard_geometry(map.get(), true, 800, 600);
  EXPECT_EQ(map->unit_width, 8);
  EXPECT_EQ(map->unit_height, 10);
  EXPECT_EQ(map->origin_x, 40);
  EXPECT_EQ(map->origin_y, 288);
  keyboard_geometry(map.get(), false, 800, 600);
  EXPECT_EQ(map->origin_y, 588);
  // A window smaller than its margins gives no unit, not a wrapped one.
  keyboard_geometry(map.get(), true, 20, 40);
  EXPECT_EQ(map->unit_width, 0);
  EXPECT_EQ(map->unit_height, 0);
  map->width_units = 0;
  keyboard_geometry(map.get(), true, 800, 600);
  EXPECT_EQ(map->unit_width, 0);

  map->width_units = 4;
  map->height_units = 3;
  pad_geometry(map.get(), 60, 30);
  EXPECT_EQ(map->unit_width, 10);
  EXPECT_EQ(map->unit_height, 10);
  EXPECT_EQ(map->origin_y, 30);
  EXPECT_EQ(map->origin_x, 10);
}

TEST_F(View, HitTestFollowsTheFaceRectangles) {
  // The test shape's face: left 0, bottom -2, right 3, top 0; keys at x = 4 i.
  keyboard_geometry(map.get(), true, 800, 600);  // 90 x 30 units: 8 x 8 pixels
  struct Case {
    int x, y, key;
  } cases[] = {
      {40, 289, 0},   // left and top edges are inside
      {63, 304, 0},
      {64, 297, -1},  // right edge is outside
      {40, 305, -1},  // bottom edge is outside
      {40, 288, -1},
      {72, 297, 1},
      {104, 297, -1},  // key 2 is fixed: never hit
      {136, 297, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(key_at_point(map.get(), c.x, c.y), c.key) << c.x << "," << c.y;
  map->shapes[0].rect_count = 2;
  map->shapes[0].rect2[0] = 0;
  map->shapes[0].rect2[1] = -4;
  map->shapes[0].rect2[2] = 1;
  map->shapes[0].rect2[3] = -2;
  EXPECT_EQ(key_at_point(map.get(), 41, 310), 0);  // only in the second rectangle
  map->shapes[0].rect_count = 1;
  EXPECT_EQ(key_at_point(map.get(), 41, 310), -1);
}

TEST_F(View, FunctionNames) {
  EXPECT_STREQ(function_name_of_key(map.get(), 0, &macros, &scripts), "F28");  // PF1
  // In an alternate state the APL entries can name a code: 0x0041 is a plain letter (entry 56),
  // an APL letter (318) and an APL character (370 on).
  map->keys[3].codes[9] = 0x0041;
  map->state = 9;
  EXPECT_STREQ(function_name_of_key(map.get(), 3, &macros, &scripts), "F56");
  EXPECT_EQ(function_entry_of_key(map.get(), 3), 318);  // attribute clear: from 303
  map->keys[3].alt[1] = 1;
  int apl = kfunc_find(0x0041, kKfuncFirstApl);
  ASSERT_GT(apl, kKfuncFirstApl);
  EXPECT_EQ(function_name_of_key(map.get(), 3, &macros, &scripts), "F" + std::to_string(apl));
  EXPECT_EQ(function_entry_of_key(map.get(), 3), apl);
  // Macro and script codes are named by the map's own tables.
  ASSERT_TRUE(set_table_entry(&macros, 5, "ab  ", "My macro", "x"));
  ASSERT_TRUE(set_table_entry(&scripts, 2, "sc  ", "My script", "a.isx"));
  map->state = 0;
  map->keys[1].codes[0] = 0xA005;
  EXPECT_STREQ(function_name_of_key(map.get(), 1, &macros, &scripts), "My macro");
  map->keys[1].codes[0] = 0xB002;
  EXPECT_STREQ(function_name_of_key(map.get(), 1, &macros, &scripts), "My script");
  map->keys[1].codes[0] = 0xB003;
  EXPECT_STREQ(function_name_of_key(map.get(), 1, &macros, &scripts), "");
}

TEST_F(View, KeyListOncePerState) {
  // Key numbers 1, 2, 4 are named by the test texts (even numbers only): key 0 is unnamed.
  for (KEYDEF& k : map->keys) std::memset(k.codes, 0, sizeof k.codes);
  map->keys[1].codes[0] = 0x0041;
  map->keys[1].codes[3] = 0x0041;
  auto lines = list_keys_for_function(map.get(), 0x0041, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "S0-K2");
  EXPECT_EQ(lines[1], "S3-K2");
  EXPECT_TRUE(list_keys_for_function(map.get(), 0x8020, 0).empty());
  // Alternate states list 8..15, filtered by the attribute.
  map->state = 8;
  map->keys[3].codes[9] = 0x0041;
  map->keys[3].alt[1] = 1;
  map->keys[1].codes[10] = 0x0041;
  EXPECT_EQ(list_keys_for_function(map.get(), 0x0041, 0).size(), 2u);
  auto apl = list_keys_for_function(map.get(), 0x0041, 1);
  ASSERT_EQ(apl.size(), 1u);
  EXPECT_EQ(apl[0], "S9-K4");
  auto plain = list_keys_for_function(map.get(), 0x0041, 2);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], "S10-K2");
}

TEST(KeyCodes, FourHexDigits) {
  struct Case {
    const char* text;
    bool valid;
    uint16_t value;
  } cases[] = {{"00e1", true, 0x00E1}, {"8020", true, 0x8020}, {"FFFF", true, 0xFFFF},
               {"12", false, 0x0012},  {"12G4", false, 0},     {"12345", false, 0x2345},
               {"", false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_four_hex_digits(c.text), c.valid) << c.text;
    EXPECT_EQ(parse_key_code_hex(c.text), c.value) << c.text;
  }
  char out[5];
  format_key_code_hex(0x00e1, out);
  EXPECT_STREQ(out, "00E1");
}

TEST_F(View, ListingLinesAndPages) {
  auto lines = key_listing_lines(map.get(), &macros, &scripts);
  ASSERT_EQ(lines.size(), 3u);  // the fixed key is left out
  EXPECT_EQ(lines[0], std::string("F28") + std::string(20, ' ') + "c28" + std::string(5, ' ') + "8020");
  // 66 lines: keys on lines 7 to 63, then line 2 of the next page.
  int page, line;
  listing_position(0, 66, &page, &line);
  EXPECT_EQ(page, 0);
  EXPECT_EQ(line, 7);
  listing_position(56, 66, &page, &line);
  EXPECT_EQ(line, 63);
  listing_position(57, 66, &page, &line);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(line, 2);
}

TEST(Printer, DeviceValueAndScale) {
  PrinterName p;
  parse_device_value("HP LaserJet,  HPPCL,   LPT1:", &p);
  EXPECT_STREQ(p.device, "HP LaserJet");
  EXPECT_STREQ(p.driver, "HPPCL");
  EXPECT_STREQ(p.port, "LPT1:");
  parse_device_value("Only", &p);
  EXPECT_STREQ(p.device, "Only");
  EXPECT_STREQ(p.driver, "");
  parse_device_value("a,b,c,d", &p);
  EXPECT_STREQ(p.port, "c");
  EXPECT_EQ(print_screen_scale(2400, 3300, 640, 400), 3);
  EXPECT_EQ(print_screen_scale(600, 3300, 640, 400), 0);
  EXPECT_EQ(print_screen_scale(2400, 3300, 0, 400), 0);
}
