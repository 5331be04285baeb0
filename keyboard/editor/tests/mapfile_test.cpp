/*
 * Tests saving and loading of map files as bytes in memory. A file is a fixed part, with a header
 * and one record for each possible key, followed by a macro section and a script section. Loading
 * turns the bytes into a fixed-size image and two tables, and file_image_to_map then lays the
 * image over a map already parsed from its layout. The fixture holds two sets of maps and tables,
 * one to save from and one to load into.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fixtures.h"
#include "keyboard/editor/kbmap.h"

using namespace layko;
using layko_test::TestLayout;

namespace {

// Reads two bytes low byte first, as the file stores them.
uint16_t get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

struct MapFile : ::testing::Test {
  void SetUp() override {
    layko_test::load_test_names();
    // Key 2 is a fixed key, which the loader gives code 0x7F0D; the others are ordinary keys that
    // a map file may change.
    layout = layko_test::build_layout_file({TestLayout{
        1, {{0x8020, 0, 10}, {0x0041, 0x0005, 11}, {0x0000, 0x0420, 12}, {0x800A, 0, 13}}}});
    ASSERT_EQ(parse_layout(layout.data(), layout.size(), "101KEY.PKL", 1, map.get(), nullptr),
              LAYOUT_OK);
    // The tables must be initialised with their base code before use: entry 5 of a macro table has
    // the code 0xA005.
    init_table(&macros, kMacroBase);
    init_table(&scripts, kScriptBase);
    init_table(&macros2, kMacroBase);
    init_table(&scripts2, kScriptBase);
  }
  void TearDown() override {
    clear_table(&macros);
    clear_table(&scripts);
    clear_table(&macros2);
    clear_table(&scripts2);
    free_function_names();
  }
  // Edits that touch every field a map file carries.
  void edit() {
    // Key 1 is changed, not key 0, so that a wrong record size shows up in the offset tests.
    KEYDEF& k = map->keys[1];
    k.codes[9] = 0xA005;
    std::strcpy(k.caps[9], "MAC5");
    k.alt[1] = 1;
    k.codes[3] = 0x8021;
    std::strcpy(k.caps[3], "PF2");
    // Entry 5 is set before entry 2, so the order in the file must come from the entry number and
    // not from the order of entry.
    ASSERT_TRUE(set_table_entry(&macros, 5, "MAC5", "Logon", "logon<Enter>"));
    ASSERT_TRUE(set_table_entry(&macros, 2, "M2", "Two", "2"));
    ASSERT_TRUE(set_table_entry(&scripts, 0, "SC0", "Script", "c:\\run.scr"));
  }
  std::vector<uint8_t> save(int protect = 1) {
    std::vector<uint8_t> out;
    EXPECT_EQ(save_map_bytes(&out, map.get(), protect, &macros, &scripts), KM_OK);
    return out;
  }
  std::vector<uint8_t> layout;
  std::unique_ptr<KMAP> map = std::make_unique<KMAP>();
  std::unique_ptr<KMAP> map2 = std::make_unique<KMAP>();
  MACTABLE macros, scripts, macros2, scripts2;
  uint8_t image[kMapFixedSize];
};

}  // namespace

TEST_F(MapFile, HeaderAndRecordsAtTheirOffsets) {
  edit();
  auto f = save(0);
  ASSERT_GE(f.size(), kMapFixedSize);
  EXPECT_EQ(std::memcmp(f.data(), "LAYKO\0\0\0\0", 9), 0);
  // The version word is 3.10: the minor part 0x10 stands in byte 9, the major part 3 in byte 10.
  EXPECT_EQ(get16(f, 9), 0x0310);
  EXPECT_STREQ(reinterpret_cast<const char*>(&f[11]), "101KEY.PKL");
  EXPECT_EQ(f[139], 0);
  // Byte 140 holds the protect value, here the 0 passed to save.
  EXPECT_EQ(f[140], 0);
  EXPECT_EQ(get16(f, 141), 1);
  EXPECT_EQ(get16(f, 143), 1);
  // Records start at byte 149 and take 126 bytes: 6 for layout word, key number and flags, 32 for
  // sixteen codes, 8 for alt and 80 for sixteen labels of five bytes.
  size_t r1 = 149 + 126;
  EXPECT_EQ(get16(f, r1 + 0), 0x101);
  EXPECT_EQ(get16(f, r1 + 2), 11);
  EXPECT_EQ(get16(f, r1 + 4), 0x0005);
  EXPECT_EQ(get16(f, r1 + 6 + 2 * 9), 0xA005);
  EXPECT_EQ(f[r1 + 38 + 1], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(&f[r1 + 46 + 5 * 9]), "MAC5");
  // Records past the layout's key count are zero.
  for (size_t i = 149 + 126 * 4; i < kMapFixedSize; ++i) ASSERT_EQ(f[i], 0) << i;
  // Sections: macros in ascending n, then scripts.
  size_t p = kMapFixedSize;
  EXPECT_EQ(get16(f, p), 2);
  EXPECT_EQ(get16(f, p + 2), 0xA002);
  EXPECT_STREQ(reinterpret_cast<const char*>(&f[p + 4]), "M2");
  // The count takes 2 bytes, the code 2 and the label 5, which puts the name's length at p + 9.
  // Lengths include the NUL.
  EXPECT_EQ(get16(f, p + 9), 4);  // "Two" and its NUL
}

// Saves, loads into the second set and saves again; equal bytes show that no saved field is lost
// on the way.
TEST_F(MapFile, RoundTripsByteForByte) {
  edit();
  auto f = save();
  ASSERT_EQ(load_map_bytes(f.data(), f.size(), image, &macros2, &scripts2), KM_OK);
  // The layout is parsed first because the image is matched to the keys the map already has.
  ASSERT_EQ(parse_layout(layout.data(), layout.size(), "101KEY.PKL", 1, map2.get(), nullptr),
            LAYOUT_OK);
  int protect = -1;
  file_image_to_map(map2.get(), image, &protect);
  EXPECT_EQ(protect, 1);
  EXPECT_EQ(macros2.count, 2);
  EXPECT_STREQ(macros2.e[5].text, "logon<Enter>");
  EXPECT_STREQ(scripts2.e[0].text, "c:\\run.scr");
  std::vector<uint8_t> again;
  ASSERT_EQ(save_map_bytes(&again, map2.get(), protect, &macros2, &scripts2), KM_OK);
  EXPECT_EQ(again, f);
}

TEST_F(MapFile, OnlyRecordPositionCountsAndFixedKeysKeepTheLayout) {
  edit();
  auto f = save();
  // Record 2 belongs to the fixed key, whose code comes from the layout and not from the file.
  size_t r2 = 149 + 126 * 2;
  f[r2 + 2] = 99;                    // another key number: ignored
  f[r2 + 6] = 0x41;                  // the fixed key's code in the file: ignored
  f[149 + 2] = 77;                   // key 0's number: ignored too
  ASSERT_EQ(load_map_bytes(f.data(), f.size(), image, &macros2, &scripts2), KM_OK);
  ASSERT_EQ(parse_layout(layout.data(), layout.size(), "101KEY.PKL", 1, map2.get(), nullptr),
            LAYOUT_OK);
  file_image_to_map(map2.get(), image, nullptr);
  EXPECT_EQ(map2->keys[2].codes[0], 0x7F0D);
  // An ordinary key does take its codes from the file.
  EXPECT_EQ(map2->keys[1].codes[9], 0xA005);
  EXPECT_EQ(map2->keys[0].key_number, 10);
}

// The old format has eight states, so its records take 62 bytes: 6, then 16 for codes from offset
// 6 and 40 for labels from offset 22. States 8 to 15 must come out empty, and saving again writes
// the current format.
TEST_F(MapFile, OldFormatOpensIntoStatesZeroToSeven) {
  std::vector<uint8_t> old(kOldMapFixedSize, 0);
  std::memcpy(old.data(), "LAYKO", 5);
  old[9] = 0x00;
  old[10] = 0x03;
  std::memcpy(&old[11], "101KEY.PKL", 10);
  old[140] = 1;
  old[141] = 1;
  old[143] = 1;
  size_t r1 = 149 + 62;
  old[r1 + 4] = 0x05;
  for (int s = 0; s < 8; ++s) {
    old[r1 + 6 + 2 * s] = static_cast<uint8_t>(0x30 + s);
    old[r1 + 22 + 5 * s] = static_cast<uint8_t>('0' + s);
  }
  // One macro in the old file's section.
  const uint8_t section[] = {1, 0, 0x03, 0xA0, 'M', '3', 0, 0, 0, 2, 0, 'x', 0, 3, 0, 'a', 'b', 0,
                             0, 0};
  old.insert(old.end(), section, section + sizeof section);
  ASSERT_EQ(load_map_bytes(old.data(), old.size(), image, &macros2, &scripts2), KM_OK);
  EXPECT_STREQ(macros2.e[3].text, "ab");
  EXPECT_EQ(scripts2.count, 0);
  ASSERT_EQ(parse_layout(layout.data(), layout.size(), "101KEY.PKL", 1, map2.get(), nullptr),
            LAYOUT_OK);
  file_image_to_map(map2.get(), image, nullptr);
  for (int s = 0; s < 16; ++s) {
    EXPECT_EQ(map2->keys[1].codes[s], s < 8 ? 0x30 + s : 0) << s;
    char want[2] = {static_cast<char>('0' + s), 0};
    EXPECT_STREQ(map2->keys[1].caps[s], s < 8 ? want : "") << s;
  }
  std::vector<uint8_t> saved;
  ASSERT_EQ(save_map_bytes(&saved, map2.get(), 1, &macros2, &scripts2), KM_OK);
  EXPECT_EQ(get16(saved, 9), 0x0310);
  // State 7 of key 1 in the new record layout: codes start at offset 6 and 7 * 2 is 14.
  EXPECT_EQ(get16(saved, 149 + 126 + 6 + 14), 0x37);
}

TEST_F(MapFile, SectionRecordsGoToTheEntryTheirCodeNames) {
  // Records 5 then 2, one for no entry (0xA080) and one of the wrong table (0xB001).
  std::vector<uint8_t> f(kMapFixedSize, 0);
  std::memcpy(f.data(), "LAYKO", 5);
  f[9] = 0x10;
  f[10] = 0x03;
  // Appends one section record: code, five label bytes, then name and text, each behind a 16-bit
  // length that counts the NUL.
  auto rec = [&](uint16_t code, const char* name, const char* text) {
    f.push_back(code & 0xFF);
    f.push_back(code >> 8);
    f.insert(f.end(), {'L', 'B', 0, 0, 0});
    for (const char* s : {name, text}) {
      size_t n = std::strlen(s) + 1;
      f.push_back(static_cast<uint8_t>(n));
      f.push_back(0);
      f.insert(f.end(), s, s + n);
    }
  };
  // The count covers all four records, including the two that fit no entry. Those are read past
  // but not stored, so the records after them still line up.
  f.insert(f.end(), {4, 0});
  rec(0xA005, "five", "5");
  rec(0xA002, "two", "2");
  rec(0xA080, "none", "x");
  rec(0xB001, "wrong", "y");
  f.insert(f.end(), {0, 0});
  ASSERT_EQ(load_map_bytes(f.data(), f.size(), image, &macros2, &scripts2), KM_OK);
  EXPECT_EQ(macros2.count, 2);
  EXPECT_EQ(macros2.e[5].code, 0xA005);
  EXPECT_STREQ(macros2.e[2].name, "two");
  EXPECT_EQ(macros2.e[0].code, 0);
  std::vector<uint8_t> out;
  append_section(&out, &macros2);
  // The first code stands behind the two-byte count.
  EXPECT_EQ(get16(out, 2), 0xA002);  // written back in ascending order
}

// Each case changes a good file, cuts it, or both, and expects a status. At sec + 2 + 7 stands the
// first record's name length, behind the section count, the code and the label.
TEST_F(MapFile, DamagedFilesAreRefusedWithTablesEmpty) {
  edit();
  auto good = save();
  size_t sec = kMapFixedSize;
  struct Case {
    const char* what;
    size_t cut;  // keep this many bytes (0: whole file)
    size_t at;
    std::vector<uint8_t> bytes;
    int status;
  } cases[] = {
      {"not a map file", 0, 0, {'X'}, KM_NOT_MAP},
      {"shorter than the header", 100, 0, {}, KM_TRUNCATED},
      {"shorter than the fixed part", 20000, 0, {}, KM_TRUNCATED},
      {"count beyond the file", 0, sec, {0xFF, 0x7F}, KM_BAD_SECTION},
      {"count of 129", 0, sec, {129, 0}, KM_BAD_SECTION},
      {"name length past the end", 0, sec + 2 + 7, {0xFF, 0xFF}, KM_TRUNCATED},
      {"name length zero", 0, sec + 2 + 7, {0, 0}, KM_BAD_SECTION},
      {"cut inside the first record", sec + 2 + 5, 0, {}, KM_BAD_SECTION},
      {"cut inside the last text", good.size() - 3, 0, {}, KM_TRUNCATED},
      {"half a count", sec + 1, 0, {}, KM_TRUNCATED},
  };
  for (const Case& c : cases) {
    auto f = good;
    // The patch comes before the cut, because the offset must still lie inside the file.
    if (!c.bytes.empty()) std::memcpy(&f[c.at], c.bytes.data(), c.bytes.size());
    if (c.cut) f.resize(c.cut);
    EXPECT_EQ(load_map_bytes(f.data(), f.size(), image, &macros2, &scripts2), c.status) << c.what;
    EXPECT_EQ(macros2.count, 0) << c.what;
    EXPECT_EQ(scripts2.count, 0) << c.what;
    // A failure late in the file, such as a cut in the last script text, comes after macros were
    // read, and those must be removed too.
    for (const MACENT& e : macros2.e) ASSERT_EQ(e.name, nullptr) << c.what;
  }
}

// A file that stops exactly after the fixed part is valid and has no macros or scripts. One byte
// more would be half a count and is refused.
TEST_F(MapFile, FileEndingAtTheFixedPartHasEmptyTables) {
  edit();
  auto f = save();
  f.resize(kMapFixedSize);
  EXPECT_EQ(load_map_bytes(f.data(), f.size(), image, &macros2, &scripts2), KM_OK);
  EXPECT_EQ(macros2.count, 0);
}

TEST_F(MapFile, UnterminatedStringsAndLabelsAreCutSafely) {
  // Filling with 'Z' leaves the layout name and the key labels without a NUL.
  std::vector<uint8_t> f(kMapFixedSize, 'Z');
  std::memcpy(f.data(), "LAYKO\0\0\0\0", 9);
  f[9] = 0x10;
  f[10] = 0x03;
  // A record whose label, name and text carry no NUL.
  f.insert(f.end(), {1, 0, 0x01, 0xA0, 'A', 'B', 'C', 'D', 'E', 3, 0, 'n', 'a', 'm', 2, 0, 't',
                     'x', 0, 0});
  ASSERT_EQ(load_map_bytes(f.data(), f.size(), image, &macros2, &scripts2), KM_OK);
  // The label field has five bytes and the fifth is replaced by the terminator, so the 'E' is
  // dropped.
  EXPECT_STREQ(macros2.e[1].cap, "ABCD");
  EXPECT_STREQ(macros2.e[1].name, "nam");
  EXPECT_STREQ(macros2.e[1].text, "tx");
  EXPECT_EQ(image[139], 0);  // the layout name stays terminated
  ASSERT_EQ(parse_layout(layout.data(), layout.size(), "101KEY.PKL", 1, map2.get(), nullptr),
            LAYOUT_OK);
  file_image_to_map(map2.get(), image, nullptr);
  // The name field runs from byte 11 to byte 139; with the last byte kept as NUL, 128 characters
  // remain.
  EXPECT_EQ(std::strlen(map2->layout_file), 128u);
  EXPECT_STREQ(map2->keys[0].caps[0], "ZZZZ");
}

TEST_F(MapFile, QuickPadKindAndExtensions) {
  map->quick_pad = 1;
  auto f = save();
  // This word is 0 for a quick pad and 1 for a keyboard map.
  EXPECT_EQ(get16(f, 143), 0);
  struct {
    const char* name;
    int kind;
  } names[] = {{"pad.qbd", 1}, {"MAP.KBD", 2}, {"a.b.kbd", 0}, {"noext", 0}, {"x.txt", 0}};
  // The extension is matched whatever its case, and a name with a second dot, such as "a.b.kbd",
  // is not recognised.
  for (auto& n : names) EXPECT_EQ(map_kind_from_extension(n.name), n.kind) << n.name;
}
