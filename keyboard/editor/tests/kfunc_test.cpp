/*
 * Checks the key function table and the parser that turns macro text into key codes. The table
 * tests look at entry positions, at searches by code and at names loaded from the fixture's texts,
 * which must be freed again because the table is global. The parser tests run a table of texts
 * through parse_macro_text, then look at its capacity limit, its counting mode and the
 * single-token parser beneath the same syntax.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "keyboard/editor/kbmap.h"

using namespace layko;

// The rows pin down positions that other code and the text ids depend on. A code may stand in the
// table twice: 0x8240 is entry 11 with category 0x8 and entry 303 with category 0x1000.
TEST(KeyFunctionTable, EntriesSitWhereTheRangesPutThem) {
  struct Row {
    int index;
    uint16_t code;
    uint32_t category;
  } rows[] = {
      {0, 0x8252, 0x1},     {4, 0x8008, 0x1},    {10, 0x8206, 0x1},   {11, 0x8240, 0x8},
      {14, 0x8007, 0x1},    {28, 0x8020, 0x4},   {51, 0x8037, 0x4},   {52, 0x8001, 0x2},
      {55, 0x0020, 0x10},   {152, 0x00AC, 0x10}, {153, 0x8300, 0x1},  {157, 0xFAF7, 0x20},
      {163, 0xFAF6, 0x20},  {166, 0x8220, 0x1},  {167, 0x0060, 0x10}, {259, 0x00FF, 0x10},
      {260, 0x8277, 0x1},   {302, 0x8318, 0x1},  {303, 0x8240, 0x1000}, {317, 0x8250, 0x1000},
      {318, 0x0041, 0x800}, {369, 0x002A, 0x800}, {370, 0x0061, 0x200}, {481, 0x0060, 0x200},
      {482, 0x7F0C, 0x40},  {488, 0x7F24, 0x40}, {490, 0x7F13, 0x40},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(g_kfunc[r.index].code, r.code) << r.index;
    EXPECT_EQ(g_kfunc[r.index].categories, r.category) << r.index;
  }
  // One more entry follows the last real one and holds code 0 as the end mark.
  EXPECT_EQ(g_kfunc[kKfuncCount].code, 0);
}

TEST(KeyFunctionTable, LookupsTakeTheFirstMatchAndAplSearchStartsAt370) {
  EXPECT_EQ(kfunc_find(0x8020), 28);
  EXPECT_EQ(kfunc_find(0x0061), 82);                  // the plain letter a
  // The optional start index skips earlier duplicates; without it the search would stop at entry
  // 82.
  EXPECT_EQ(kfunc_find(0x0061, kKfuncFirstApl), 370);  // its APL meaning
  EXPECT_EQ(kfunc_find(0x0060), 131);
  // Starting at 132 passes over the match at 131 and reaches the next one, 167.
  EXPECT_EQ(kfunc_find(0x0060, 132), 167);
  EXPECT_EQ(kfunc_find(0x1234), -1);
  EXPECT_EQ(kfunc_find(0x0000), -1);  // the terminator is not an entry
}

TEST(KeyFunctionTable, NamesAndLabelsComeFromTheTexts) {
  layko_test::load_test_names();
  EXPECT_STREQ(g_kfunc[28].name, "F28");
  EXPECT_STREQ(g_kfunc[28].cap, "c28");
  EXPECT_STREQ(g_kfunc[490].cap, "c490");
  EXPECT_STREQ(g_kfunc[kKfuncCount].name, "");
  EXPECT_STREQ(key_name(10), "K10");
  EXPECT_EQ(key_name(11), nullptr);  // empty text: no name
  EXPECT_EQ(key_name(340), nullptr);
  EXPECT_STREQ(state_prefix(15), "S15-");
  free_function_names();
  // Freed names read as empty strings, not as null pointers, so they can still be compared and
  // shown.
  EXPECT_STREQ(g_kfunc[28].name, "");
}

TEST(KeyFunctionTable, LongLabelTextsAreCutToFourCharacters) {
  // The same text is returned for each id, so entry 0 gets a nine-letter label that must be cut.
  load_function_names([](void*, unsigned) -> const char* { return "LONGLABEL"; }, nullptr);
  EXPECT_STREQ(g_kfunc[0].cap, "LONG");
  free_function_names();
}

struct MacroCase {
  const char* text;
  std::vector<uint16_t> codes;
};

class MacroText : public ::testing::TestWithParam<MacroCase> {};

// Parses each text twice, first into an array and then with a null array, and both runs must give
// the same count.
TEST_P(MacroText, Parses) {
  const MacroCase& c = GetParam();
  uint16_t out[64] = {};
  int n = -1;
  const char* end = parse_macro_text(c.text, out, 64, &n);
  EXPECT_EQ(*end, 0);
  // This stops the test on a wrong count, since the loop below indexes the expected codes by n.
  ASSERT_EQ(static_cast<size_t>(n), c.codes.size()) << c.text;
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], c.codes[i]) << c.text << " at " << i;
  int counted = -1;
  parse_macro_text(c.text, nullptr, 0, &counted);
  EXPECT_EQ(counted, n);
}

// A number in brackets is decimal unless it ends in h: <65> gives 0x41 and <1Fh> gives 0x1F, while
// <1F> is plain text. Numbers wrap at 16 bits, so <65537> gives 1. Doubled brackets type a
// mnemonic as letters, and a bracket that starts no known token stands for itself.
INSTANTIATE_TEST_SUITE_P(
    Table, MacroText,
    ::testing::Values(
        MacroCase{"abc", {0x61, 0x62, 0x63}},
        MacroCase{"a<Enter>b", {0x61, 0x800A, 0x62}},
        MacroCase{"\r\n", {0x800A, 0x800A}},
        MacroCase{"<enter><ENTER>", {0x800A, 0x800A}},
        MacroCase{"<Enter", {0x3C, 'E', 'n', 't', 'e', 'r'}},
        MacroCase{"<>", {0x3C, 0x3E}},
        MacroCase{"<1F>", {0x3C, 0x31, 0x46, 0x3E}},
        MacroCase{"<1Fh>", {0x001F}},
        MacroCase{"<8020h><PF1><65>", {0x8020, 0x8020, 0x0041}},
        MacroCase{"<65536><65537>", {0x0000, 0x0001}},
        MacroCase{"<ABCDEFGHIJKL>", {0x3C, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K',
                                     'L', 0x3E}},
        MacroCase{"<Enter>>", {0x800A, 0x3E}},
        MacroCase{"\x1b\xff\xa2", {0x00A2}},
        MacroCase{"\x7f\x08\x09", {0x8240, 0x823D, 0x823E}},
        MacroCase{"<<Enter>>", {0x3C, 'E', 'n', 't', 'e', 'r', 0x3E}},
        MacroCase{"<<<Enter>>>", {0x3C, 0x3C, 'E', 'n', 't', 'e', 'r', 0x3E, 0x3E}},
        MacroCase{"<<>>x", {0x3C, 0x3E, 'x'}},
        MacroCase{"<<Enter>", {0x3C, 0x800A}},  // not a literal: one '<', then a token
        MacroCase{"<h>", {0x3C, 'h', 0x3E}},
        MacroCase{"<Gh>", {0x3C, 'G', 'h', 0x3E}},
        MacroCase{"<PowerOnReset><newline>", {0x8300, 0x8209}},
        // Too long for a literal: one "<", the mnemonic, one ">".
        MacroCase{"<<PowerOnReset>>", {0x3C, 0x8300, 0x3E}}));

TEST(MacroTextCapacity, StopsWhenTheArrayIsFull) {
  uint16_t out[3];
  int n = 0;
  const char* text = "abcdef";
  const char* end = parse_macro_text(text, out, 3, &n);
  EXPECT_EQ(n, 3);
  // The returned pointer is the first character not taken, so a caller can tell that text was left
  // over.
  EXPECT_EQ(end, text + 3);
  EXPECT_EQ(out[2], 'c');
}

TEST(MacroTextCapacity, CountsWithoutAnArray) {
  std::string text(200, 'x');
  int n = 0;
  // A capacity of 0 does not limit the count when there is no array.
  parse_macro_text(text.c_str(), nullptr, 0, &n);
  EXPECT_EQ(n, 200);
}

// The result tells the kind: 1 for a single character, 2 for a bracketed token, 3 for a
// doubled-bracket literal. The last pointer lands on the final closing bracket, offset 5 in
// "<<ab>>" and 4 in "<Tab>".
TEST(MacroToken, ResultsAndLastBracket) {
  uint16_t code = 0;
  const char* last = nullptr;
  const char* t = "<<ab>>";
  EXPECT_EQ(parse_macro_token(t, &code, &last), 3);
  EXPECT_EQ(last, t + 5);
  t = "<Tab>";
  EXPECT_EQ(parse_macro_token(t, &code, &last), 2);
  EXPECT_EQ(code, 0x823E);
  EXPECT_EQ(last, t + 4);
  EXPECT_EQ(parse_macro_token("<Tab", &code, &last), 1);
}
