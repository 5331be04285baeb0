// XLTB's built-in tables against the C library's iconv, and the shape of the table lists: which
// cells are empty, which rows share tables, and the substitution bytes every table must hold.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "agent/xlt/xlt_catalogue.h"
#include "agent/xlt/xlt_tables.h"

namespace {

// One byte of one character set through iconv: the byte of the other set, if it has exactly one.
std::optional<BYTE> convert(const char* from, const char* to, BYTE b) {
  iconv_t cd = iconv_open(to, from);
  // An unknown character set looks the same as a byte without a counterpart, so
  // check_against_iconv probes the pair first.
  if (cd == (iconv_t)-1) return std::nullopt;
  char in[1] = {(char)b};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // iconv returns -1 on an error and a positive count for inexact conversions. Both are refused,
  // as is output of no byte or of several.
  if (r != 0 || op - out != 1) return std::nullopt;
  return (BYTE)out[0];
}

// Decodes the byte to its Unicode value and tests for 00h to 1Fh and 7Fh to 9Fh. A byte that does
// not decode counts as no control. Reading the result straight into u relies on a little-endian
// machine.
bool is_control(const char* cs, BYTE b) {
  iconv_t cd = iconv_open("UTF-32LE", cs);
  char in[1] = {(char)b};
  uint32_t u = 0;
  char* ip = in;
  char* op = (char*)&u;
  size_t il = 1, ol = 4;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return r == 0 && (u < 0x20 || (u >= 0x7F && u <= 0x9F));
}

// With 256 entries, seeing all 256 values means that each occurs exactly once.
bool is_permutation(const BYTE* t) {
  bool seen[256] = {};
  for (int i = 0; i < 256; i++) seen[t[i]] = true;
  for (bool s : seen)
    if (!s) return false;
  return true;
}

// Every byte that iconv carries across unambiguously is carried so by the table; a paired table
// is a permutation, a SUB-filled one sends every other byte to the target's SUB.
void check_against_iconv(const BYTE* t, const XltDerivation& d) {
  // A fatal assertion leaves only this helper; the calling loop goes on to the next cell.
  ASSERT_NE(t, nullptr);
  const char* from = d.direction == XLT_PC_TO_HOST ? d.pc : d.host;
  const char* to = d.direction == XLT_PC_TO_HOST ? d.host : d.pc;
  SCOPED_TRACE(testing::Message() << from << " -> " << to);
  // Without this probe a missing character set would make every conversion empty, and a paired
  // table would pass just by being a permutation.
  iconv_t probe = iconv_open(to, from);
  ASSERT_NE(probe, (iconv_t)-1) << "iconv lacks one of the character sets";
  iconv_close(probe);
  // 1Ah is a single byte in UTF-8, so the same helper finds the target's own SUB.
  std::optional<BYTE> sub = convert("UTF-8", to, 0x1A);
  ASSERT_TRUE(sub.has_value());
  // Counts how many source bytes claim each target byte, which needs a full pass before any entry
  // can be judged.
  std::vector<int> hits(256);
  for (int b = 0; b < 256; b++) {
    auto c = convert(from, to, (BYTE)b);
    if (c) hits[*c]++;
  }
  int mismatches = 0;
  for (int b = 0; b < 256; b++) {
    auto c = convert(from, to, (BYTE)b);
    // Where two source bytes claim the same target, a paired table is not held to either of them;
    // a SUB-filled one must send both to SUB.
    if (c && hits[*c] == 1) {
      // Only the first four mismatches of a table are reported, to keep the output short; one is
      // enough to fail.
      if (t[b] != *c && mismatches++ < 4) ADD_FAILURE() << "byte " << b << " gives " << (int)t[b] << ", iconv " << (int)*c;
    } else if (d.fill == XLT_FILL_SUB) {
      EXPECT_EQ(t[b], *sub) << "byte " << b;
    }
  }
  // The bytes used as filler are not compared one by one, only that no value is lost or repeated.
  if (d.fill == XLT_FILL_PAIR) {
    EXPECT_TRUE(is_permutation(t));
  }
}

void check_display(const BYTE* t, const XltDisplay& d) {
  ASSERT_NE(t, nullptr);
  SCOPED_TRACE(testing::Message() << d.host << " shown as " << d.pc);
  // The table leaves out codes below 40h: entry 0 stands for 40h, entry 81h for C1h, and the last,
  // BFh, for FFh.
  for (int c = 0x40; c < 0x100; c++) {
    auto p = convert(d.host, d.pc, (BYTE)c);
    BYTE want = p && !is_control(d.host, (BYTE)c) ? *p : kXltDisplaySub;
    EXPECT_EQ(t[c - 0x40], want) << "host code " << c;
  }
}

TEST(XltTables, LanguageGridMatchesIconv) {
  for (int row = 0; row < XLT_LANGUAGES; row++)
    for (int kind = 0; kind < XLT_KINDS; kind++) {
      SCOPED_TRACE(testing::Message() << "row " << row << " kind " << kind);
      check_against_iconv(kXltLanguageGrid[row][kind], xlt_language_cell(row, kind));
    }
}

TEST(XltTables, CodePageGridMatchesIconv) {
  for (int row = 0; row < XLT_CODEPAGES; row++)
    for (int column = 0; column < XLT_COLUMNS; column++) {
      SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
      XltDerivation d;
      // A false answer means that the cell is empty. d then describes nothing, and the grid must
      // hold a null pointer.
      if (xlt_codepage_cell(row, column, &d))
        check_against_iconv(kXltCodePageGrid[row][column], d);
      else
        EXPECT_EQ(kXltCodePageGrid[row][column], nullptr);
    }
}

TEST(XltTables, DisplayTablesMatchIconv) {
  for (int l = 0; l < XLT_LANGUAGES; l++) check_display(kXltLanguage192[l], xlt_language_display(l));
  for (int r = 0; r < XLT_CODEPAGES; r++) check_display(kXltCodePage192[r], xlt_codepage_display(r));
}

TEST(XltTables, OnlyFiveCodePageRowsHoldTheSharedKindColumn) {
  // For the other rows, a request whose kind leads to column 2 is refused with XLT_NO_TABLE256.
  const std::set<int> with_column2 = {3, 4, 5, 13, 14};
  for (int row = 0; row < XLT_CODEPAGES; row++) {
    EXPECT_EQ(kXltCodePageGrid[row][2] != nullptr, with_column2.count(row) == 1) << row;
    for (int column : {0, 1, 3}) EXPECT_NE(kXltCodePageGrid[row][column], nullptr) << row;
  }
  for (int row = 0; row < XLT_LANGUAGES; row++)
    for (int kind = 0; kind < XLT_KINDS; kind++) EXPECT_NE(kXltLanguageGrid[row][kind], nullptr);
}

TEST(XltTables, RowsThatShareGiveTheSameTables) {
  const int pairs[][2] = {{0, 11}, {5, 14}, {7, 23}, {7, 24}, {8, 18}, {9, 10}, {17, 25}, {19, 20}, {19, 21}, {19, 22}};
  for (auto& p : pairs) {
    SCOPED_TRACE(testing::Message() << p[0] << " and " << p[1]);
    for (int column = 0; column < XLT_COLUMNS; column++) {
      const BYTE* a = kXltCodePageGrid[p[0]][column];
      const BYTE* b = kXltCodePageGrid[p[1]][column];
      // Both cells must be empty or both filled, since memcmp below cannot take a null pointer.
      // Rows 5 and 14 both fill column 2.
      ASSERT_EQ(a == nullptr, b == nullptr);
      if (a) {
        // Compares contents, so the test holds whether or not the two cells point at one stored
        // table.
        EXPECT_EQ(std::memcmp(a, b, 256), 0);
      }
    }
    EXPECT_EQ(std::memcmp(kXltCodePage192[p[0]], kXltCodePage192[p[1]], 192), 0);
  }
  // The cells of the language grid are all different tables.
  std::set<std::vector<BYTE>> cells;
  // Copies go into the set by value, so two equal tables at different addresses would collapse and
  // make the count too small.
  for (auto& row : kXltLanguageGrid)
    for (const BYTE* t : row) cells.insert(std::vector<BYTE>(t, t + 256));
  EXPECT_EQ(cells.size(), (size_t)(XLT_LANGUAGES * XLT_KINDS));
}

TEST(XltTables, EveryTableHoldsTheEightSubstitutionBytes) {
  // A table used by several cells appears here several times.
  std::vector<const BYTE*> all;
  for (auto& row : kXltLanguageGrid)
    for (const BYTE* t : row) all.push_back(t);
  for (auto& row : kXltCodePageGrid)
    for (const BYTE* t : row)
      if (t) all.push_back(t);
  int not_permutations = 0;
  std::set<const BYTE*> distinct;
  for (const BYTE* t : all) {
    // xlt_apply_substitutions refuses a table that lacks any of these, so one gap would make a
    // built-in choice fail.
    for (BYTE f : {0x5B, 0x5D, 0x5E, 0x9B, 0xAA, 0xB3, 0xD5, 0xE5}) EXPECT_NE(std::memchr(t, f, 256), nullptr);
    // The set goes by address, so a table shared by several rows is counted once.
    if (distinct.insert(t).second && !is_permutation(t)) not_permutations++;
  }
  EXPECT_EQ(not_permutations, 2);  // the two SUB-filled upload tables
}

}  // namespace
