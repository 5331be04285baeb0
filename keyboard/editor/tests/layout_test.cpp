/*
 * Feeds built layout files to parse_layout and checks the map it fills, the result codes and the
 * refusal of damaged input. The fixture loads the test names before each test, because the loader
 * takes key labels from the function table, and frees them afterwards. Damaged files are made by
 * building a good one and overwriting a few bytes at known offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fixtures.h"
#include "keyboard/editor/kbmap.h"

using namespace layko;
using layko_test::TestKey;
using layko_test::TestLayout;

namespace {

struct LayoutFile : ::testing::Test {
  void SetUp() override { layko_test::load_test_names(); }
  void TearDown() override { free_function_names(); }
  // One map serves all the parses of a test, so a later parse must also replace what an earlier
  // one left there.
  std::unique_ptr<KMAP> map = std::make_unique<KMAP>();
  int parse(const std::vector<uint8_t>& f, uint16_t id, const char* name = "101KEY.PKL",
            bool* warned = nullptr) {
    return parse_layout(f.data(), f.size(), name, id, map.get(), warned);
  }
};

// The wanted id 1 stands second, behind a layout of major version 2, so the search has to step
// over a version it would refuse if that layout were asked for.
std::vector<TestLayout> three_layouts() {
  return {TestLayout{5, {{0x8020, 0, 1}}, 2},
          TestLayout{1, {{0x8020, 0, 1}, {0x1234, 0x0005, 2}, {0x800A, 0, 3}}},
          TestLayout{7, {{0x8001, 0, 4}}}};
}

}  // namespace

TEST_F(LayoutFile, FindsTheWantedIdInTheChain) {
  auto f = layko_test::build_layout_file(three_layouts());
  ASSERT_EQ(parse(f, 1), LAYOUT_OK);
  EXPECT_EQ(map->header.id, 1);
  EXPECT_EQ(key_count(map.get()), 3);
  EXPECT_STREQ(map->layout_file, "101KEY.PKL");
  EXPECT_STREQ(map->header.description, "Test layout");
  EXPECT_EQ(map->saved, 1);
  EXPECT_EQ(map->state, 0);
  EXPECT_EQ(map->width_units, 90);
  EXPECT_EQ(map->height_units, 30);
  EXPECT_STREQ(map->shapes[0].path, "D2R3U2L3");
  EXPECT_EQ(map->shapes[0].rect1[1], -2);  // bottom, read as a signed value
  EXPECT_EQ(map->keys[1].layout_word, 0x101);
  // The builder places keys 4 units apart, so key 2 stands at 8.
  EXPECT_EQ(map->keys[2].x, 8);
}

// The version counts only for the layout that is asked for. A newer minor version loads with a
// warning, while major version 2 is refused.
TEST_F(LayoutFile, Results) {
  auto chain = layko_test::build_layout_file(three_layouts());
  auto minor = layko_test::build_layout_file({TestLayout{1, {{0x8020, 0, 1}}, 3, 0x11}});
  auto major = layko_test::build_layout_file({TestLayout{1, {{0x8020, 0, 1}}, 2}});
  std::vector<uint8_t> junk(300, 0x41);
  std::vector<uint8_t> tiny(20, 0);
  struct Case {
    const char* what;
    const std::vector<uint8_t>* file;
    uint16_t id;
    int result;
    bool warned;
  } cases[] = {
      {"id not in chain", &chain, 9, LAYOUT_NO_ID, false},
      {"minor version warns", &minor, 1, LAYOUT_OK, true},
      {"major version 2", &major, 1, LAYOUT_BAD_VERSION, false},
      {"not a layout file", &junk, 1, LAYOUT_NOT_LAYOUT, false},
      {"shorter than a header", &tiny, 1, LAYOUT_NOT_LAYOUT, false},
  };
  for (const Case& c : cases) {
    // Reset for each case, so a warning from one file cannot pass for a warning from the next.
    bool warned = false;
    EXPECT_EQ(parse(*c.file, c.id, "101KEY.PKL", &warned), c.result) << c.what;
    EXPECT_EQ(warned, c.warned) << c.what;
  }
}

// A state 0 code known to the function table is copied to all states with its label. An unknown
// code leaves the file's own codes in place and the labels empty. For fixed keys the high byte of
// the flags picks the code: 0x06 has both 0x04 and 0x02 set, and gives 0x7F0E rather than 0x7F0D.
TEST_F(LayoutFile, DefaultFunctionsAndFixedKeys) {
  auto f = layko_test::build_layout_file({TestLayout{
      1,
      {{0x8020, 0, 1},          // PF1 in the table
       {0x1234, 0x0005, 2},     // not in the table
       {0x0000, 0x0620, 3},     // fixed, high byte 0x06: 0x02 wins
       {0x0000, 0x0420, 4},     // fixed, 0x04
       {0x0000, 0x0820, 5},     // fixed, 0x08
       {0x8020, 0x10C5, 6}}}});  // high byte 0x10: becomes plain fixed 0x7F12
  ASSERT_EQ(parse(f, 1), LAYOUT_OK);
  for (int s = 0; s < kStates; ++s) {
    EXPECT_EQ(map->keys[0].codes[s], 0x8020);
    EXPECT_STREQ(map->keys[0].caps[s], "c28");
    EXPECT_EQ(map->keys[1].codes[s], s == 0 ? 0x1234 : 0x1000 + s);
    EXPECT_STREQ(map->keys[1].caps[s], "");
  }
  EXPECT_EQ(map->keys[2].codes[5], 0x7F0E);
  EXPECT_EQ(map->keys[3].codes[0], 0x7F0D);
  EXPECT_EQ(map->keys[4].codes[0], 0x7F0C);
  EXPECT_EQ(map->keys[5].codes[15], 0x7F12);
  // The key's other flag bits, the 0xC5 of the file among them, are gone after loading.
  EXPECT_EQ(map->keys[5].flags, kKeyFixed);
}

// Two file names change the result, whatever their letter case: 84KEY.PKL sets the height to 24
// instead of the header's 30, and LAYKO.PKL marks the map as a quick pad.
TEST_F(LayoutFile, NamedLayoutRules) {
  auto f = layko_test::build_layout_file({TestLayout{1, {{0x8020, 0, 1}}}});
  ASSERT_EQ(parse(f, 1, "84key.pkl"), LAYOUT_OK);
  EXPECT_EQ(map->height_units, 24);
  EXPECT_EQ(map->quick_pad, 0);
  ASSERT_EQ(parse(f, 1, "layko.pkl"), LAYOUT_OK);
  EXPECT_EQ(map->quick_pad, 1);
  // The height comes from the header again, not from the parse before.
  EXPECT_EQ(map->height_units, 30);
}

// Counts, offsets and indexes that would run past the file or the map are refused.
TEST_F(LayoutFile, HostileHeadersAreRefused) {
  auto base = layko_test::build_layout_file({TestLayout{1, {{0x8020, 0, 1}, {0x8021, 0, 2}}}});
  // Byte offset of key record i; this holds for a file with a single layout and a single shape, as
  // built above.
  auto key_rec = [](size_t i) { return layko::kPklHdrSize + layko::kPklShapeSize + layko::kPklKeySize * i; };
  struct Patch {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  } patches[] = {
      {"189 keys", kPklHdrKeyCount, {189, 0}},
      {"33 shapes", kPklHdrShapeCount, {33, 0}},
      {"more keys than the file holds", kPklHdrKeyCount, {100, 0}},
      {"key offset past the end", kPklHdrKeyOff, {0xF0, 0xFF, 0, 0}},
      {"shape offset near 4 GB", kPklHdrShapeOff, {0xFF, 0xFF, 0xFF, 0xFE}},
      {"shape index outside the shapes", key_rec(1) + kPklKeyShape, {1, 0}},
      {"key number 340", key_rec(0) + kPklKeyNumber, {0x54, 0x01}},
      {"key record with the end marker", key_rec(0), {0xFF, 0xFF}},
  };
  for (const Patch& p : patches) {
    // Each patch goes into a fresh copy, so one damage cannot hide another.
    auto f = base;
    std::memcpy(&f[p.at], p.bytes.data(), p.bytes.size());
    EXPECT_EQ(parse(f, 1), LAYOUT_DAMAGED) << p.what;
    // A refused file must leave a map without keys, not a half-filled one.
    EXPECT_EQ(key_count(map.get()), 0) << p.what;
  }
}

// Id 9 is in none of the layouts, so the search follows the chain to the third header, whose next
// offset is then changed. Without a check, the loop would never end.
TEST_F(LayoutFile, ChainThatLoopsOrLeavesTheFileIsRefused) {
  auto layouts = three_layouts();
  auto f = layko_test::build_layout_file(layouts);
  size_t third = layko_test::header_offset(layouts, 2);
  auto loop = f;
  std::memset(&loop[third + kPklHdrNextOff], 0, 4);  // back to the first header
  EXPECT_EQ(parse(loop, 9), LAYOUT_DAMAGED);
  auto away = f;
  // Little-endian for 0x10000, an offset beyond the built file. The length is given because the
  // bytes contain zeros.
  std::memcpy(&away[third + kPklHdrNextOff], "\x00\x00\x01\x00", 4);
  EXPECT_EQ(parse(away, 9), LAYOUT_DAMAGED);
}
