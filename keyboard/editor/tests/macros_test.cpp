/*
 * Tests the work on macros: the limit of one AID key in a macro, the table of entries with their
 * labels, the check of script names and the text inserted for a chosen function. The table tests
 * share a fixture that sets up an empty macro table and clears it afterwards. Entries are found by
 * label, saved by label and deleted together with their use on the keys of a map.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fixtures.h"
#include "keyboard/editor/kbmap.h"

using namespace layko;
using layko_test::TestLayout;

// Counts AID codes after parsing, so the way a key is written, by name or by hex number, makes no
// difference.
TEST(MacroAids, MoreThanOneAidIsRefused) {
  struct {
    const char* text;
    bool two;
  } cases[] = {
      {"logon<Enter>", false},
      {"<PF1>x<Enter>", true},
      {"<PA1><Clear>", true},          // 0x8007 is an AID too
      {"<Attn><CursorSel>", true},     // 0x8201 and 0x8220
      {"<Tab><Home><Enter>", false},   // cursor moves are not AIDs
      {"<<Enter>><Enter>", false},     // a literal types letters
      {"<8202h><Enter>", false},
  };
  for (auto& c : cases) EXPECT_EQ(macro_has_two_aids(c.text), c.two) << c.text;
  // Only the first 160 codes count.
  std::string late = "<Enter>" + std::string(159, 'x') + "<Enter>";
  // The first <Enter> and 159 letters fill the 160 codes, so the second <Enter> is code 161 and is
  // not seen.
  EXPECT_FALSE(macro_has_two_aids(late.c_str()));
}

namespace {
struct TableWork : ::testing::Test {
  void SetUp() override { init_table(&t, kMacroBase); }
  void TearDown() override { clear_table(&t); }
  MACTABLE t;
};
}  // namespace

TEST_F(TableWork, LabelsArePaddedAndMatchedIgnoringCase) {
  int n = -1;
  ASSERT_EQ(save_table_entry(&t, "ab", "Name", "text", "?", &n), SAVE_ENTRY_OK);
  EXPECT_EQ(n, 0);
  // Labels are stored padded with blanks to four characters, and a search for "AB" still finds "ab
  // ".
  EXPECT_STREQ(t.e[0].cap, "ab  ");
  EXPECT_EQ(find_entry_by_label(&t, "AB"), 0);
  EXPECT_EQ(find_entry_by_label(&t, "abcdef"), 1);  // cut to "abcd": not used, first free
  EXPECT_EQ(find_entry_by_label(&t, ""), 127);
  // Assign and Delete take only an entry of that very label: an empty or unknown label
  // would otherwise reach entry 127 of a table read full from a file.
  ASSERT_TRUE(set_table_entry(&t, 127, "zz  ", "last", "z"));
  EXPECT_EQ(find_named_entry(&t, ""), -1);
  EXPECT_EQ(find_named_entry(&t, "no"), -1);
  EXPECT_EQ(find_named_entry(&t, "ZZ"), 127);
  EXPECT_EQ(find_named_entry(&t, "ab"), 0);
  free_table_entry(&t, 127);
  // The label differs only in case, so entry 0 is replaced and the count stays 1. The empty name
  // is filled from the default text passed in.
  ASSERT_EQ(save_table_entry(&t, "AB", "", "", "(none)", &n), SAVE_ENTRY_OK);
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(t.e[0].name, "(none)");
  EXPECT_EQ(t.count, 1);
  EXPECT_EQ(save_table_entry(&t, "", "x", "y", "?", &n), SAVE_ENTRY_NO_LABEL);
}

TEST_F(TableWork, FullTableNeverOverwritesAnotherEntry) {
  char label[8];
  // Fills entries 0 to 125. The next new label is refused although the table has 128 places, while
  // an existing label can still be saved.
  for (int i = 0; i < 126; ++i) {
    std::snprintf(label, sizeof label, "%d", i);
    ASSERT_EQ(save_table_entry(&t, label, "n", "t", "?", nullptr), SAVE_ENTRY_OK);
  }
  EXPECT_EQ(save_table_entry(&t, "new", "n", "t", "?", nullptr), SAVE_ENTRY_TABLE_FULL);
  EXPECT_EQ(save_table_entry(&t, "5", "n2", "t2", "?", nullptr), SAVE_ENTRY_OK);  // existing
  // Filled to 128 from a file: a new label lands on entry 127, which another macro holds.
  ASSERT_TRUE(set_table_entry(&t, 126, "x126", "n", "t"));
  ASSERT_TRUE(set_table_entry(&t, 127, "x127", "n", "t"));
  EXPECT_EQ(save_table_entry(&t, "zz", "n", "t", "?", nullptr), SAVE_ENTRY_TABLE_FULL);
  EXPECT_STREQ(t.e[127].cap, "x127");
}

// Deleting an entry must search the whole map, all keys and all states, or a key would keep a code
// whose macro is gone. Cleared places get code 0 and a label of four blanks.
TEST_F(TableWork, DeleteClearsEveryKeyThatCarriesTheCode) {
  auto f = layko_test::build_layout_file({TestLayout{1, {{0x0041, 0, 1}, {0x0042, 0, 2}}}});
  auto map = std::make_unique<KMAP>();
  ASSERT_EQ(parse_layout(f.data(), f.size(), "101KEY.PKL", 1, map.get(), nullptr), LAYOUT_OK);
  int n = -1;
  ASSERT_EQ(save_table_entry(&t, "M", "n", "t", "?", &n), SAVE_ENTRY_OK);
  map->keys[0].codes[3] = t.e[n].code;
  map->keys[1].codes[15] = t.e[n].code;
  ASSERT_TRUE(delete_table_entry(map.get(), &t, n));
  EXPECT_EQ(map->keys[0].codes[3], 0);
  EXPECT_EQ(map->keys[1].codes[15], 0);
  EXPECT_STREQ(map->keys[1].caps[15], "    ");
  // Other codes on the same key stay as they were.
  EXPECT_EQ(map->keys[0].codes[0], 0x0041);
  EXPECT_EQ(t.count, 0);
  // The entry is free by now, and deleting a free entry reports failure.
  EXPECT_FALSE(delete_table_entry(map.get(), &t, n));
}

// A colon is accepted only as the second character, after a drive letter.
TEST(ScriptName, ColonOnlyAsDrive) {
  EXPECT_TRUE(script_name_valid("run.isx"));
  EXPECT_TRUE(script_name_valid("C:\\s\\run.isx"));
  EXPECT_FALSE(script_name_valid("C:\\a:b.isx"));
  EXPECT_FALSE(script_name_valid(":run"));
}

// Entries 6 and 11 are inserted by name, and 28, 52 and 157 by label, in brackets. Character
// entries give a bare character: 56 has the label "c56" and inserts "c", while the blank inserts a
// blank. APL and shift-type entries insert nothing.
TEST(InsertFunction, TextPerCategoryAndCategoryOfCodes) {
  layko_test::load_test_names();
  char buf[64];
  struct {
    int entry;
    const char* text;
  } rows[] = {{6, "<F6>"},   {11, "<F11>"}, {28, "<c28>"}, {52, "<c52>"},
              {157, "<c157>"}, {55, " "},   {56, "c"},     {482, ""}, {370, ""}};
  for (auto& r : rows) {
    macro_insertion(r.entry, buf, sizeof buf);
    EXPECT_STREQ(buf, r.text) << r.entry;
  }
  free_function_names();
  // The result matches the bit number of the entry's category: 0x8020 has category 0x4 and gives
  // 2, 0x0041 has 0x10 and gives 4. Shift-type codes have no place in the list and give -1, and a
  // macro code gives 0.
  EXPECT_EQ(category_entry_for_code(0x8020), 2);
  EXPECT_EQ(category_entry_for_code(0x8001), 1);
  EXPECT_EQ(category_entry_for_code(0x8240), 3);
  EXPECT_EQ(category_entry_for_code(0x0041), 4);
  EXPECT_EQ(category_entry_for_code(0xFAF1), 5);
  EXPECT_EQ(category_entry_for_code(0x7F0C), -1);
  EXPECT_EQ(category_entry_for_code(0xA001), 0);
}
