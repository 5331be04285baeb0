// BUILDXLATTABLE as the agent reaches it: loaded by name, found with GetProcAddress, called with
// request records, good and bad.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "agent/xlt/xlt_tables.h"
#include "agent/xlt/xltb.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

// Tests how XLTB builds translation tables, both through the loaded library and by calling the
// substitution step directly. The fixture loads the library, finds the procedure and owns the two
// output buffers; request() aims a record at them and untouched() tells whether they still hold
// the fill byte. moved() works out the expected 256-byte table separately from the library,
// starting from the built-in grids. A test that has had a success must refill the buffers before
// it can use untouched() again.
constexpr BYTE kFill = 0xC3;  // what the caller's buffers hold before the call

class XltbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = ::testing::TempDir();
    ASSERT_TRUE(desktop_open(c));
    lib_ = LoadLibrary("XLTB.DLL");
    ASSERT_GE(lib_, 32);
    build_ = (BUILDXLATTABLEPROC)GetProcAddress(lib_, "BUILDXLATTABLE");
    ASSERT_NE(build_, nullptr);
    out192_.fill(kFill);
    out256_.fill(kFill);
  }
  // Also runs after a failed SetUp, hence the check on the handle. Freeing the library here lets
  // the next test start with a fresh error word.
  void TearDown() override {
    if (lib_ >= 32) FreeLibrary(lib_);
    desktop_close();
  }
  // The defaults describe a request by code page. A request by grid row passes XLT_BY_ROW as the
  // code page and sets by_language, language and row.
  XLATREQ request(WORD codepage, WORD kind, WORD by_language = 0, WORD language = 0, WORD row = 0) {
    XLATREQ r{};
    r.row = row;
    r.language = language;
    r.kind = kind;
    r.codepage = codepage;
    // A non-zero value here shows that requests succeed whatever the reserved word holds.
    r.reserved = 0xBEEF;
    r.by_language = by_language;
    // Every record made here, and every copy of it, points at the same two fixture buffers.
    r.table192 = out192_.data();
    r.table256 = out256_.data();
    return r;
  }
  // Means something only while both buffers were last filled with kFill; a written byte that
  // happens to equal C3h goes unnoticed.
  bool untouched() const {
    for (BYTE b : out192_)
      if (b != kFill) return false;
    for (BYTE b : out256_)
      if (b != kFill) return false;
    return true;
  }
  HINSTANCE lib_ = 0;
  BUILDXLATTABLEPROC build_ = nullptr;
  std::array<BYTE, 192> out192_;
  std::array<BYTE, 256> out256_;
};

// The table handed out: the chosen one with the eight bytes moved.
std::array<BYTE, 256> moved(const BYTE* table) {
  // Each pair is a byte and its replacement. They form closed cycles, 5B to 9B to D5 to 5B, 5D to
  // B3 to E5 to 5D, and 5E with AA, so a permutation stays a permutation.
  static const BYTE kCycle[][2] = {{0x5B, 0x9B}, {0x9B, 0xD5}, {0xD5, 0x5B}, {0x5D, 0xB3},
                                   {0xB3, 0xE5}, {0xE5, 0x5D}, {0x5E, 0xAA}, {0xAA, 0x5E}};
  std::array<BYTE, 256> out;
  bool done[256] = {};
  for (int i = 0; i < 256; i++) out[i] = table[i];
  for (auto& c : kCycle)
    for (int i = 0; i < 256; i++)
      if (table[i] == c[0]) {
        // The search reads table and writes out, so a byte that has just been put in place is not
        // picked up and moved a second time.
        out[i] = c[1];
        done[c[0]] = true;
        break;  // only the first entry holding the byte moves
      }
  // If the table lacks one of the eight bytes, the expected result has no meaning, so the test
  // fails here.
  for (auto& c : kCycle) EXPECT_TRUE(done[c[0]]);
  return out;
}

TEST_F(XltbTest, FoundByNameAndOrdinalAndEndsWithWep) {
  // The module is found without its extension and in lower case.
  EXPECT_EQ(GetModuleHandle("xltb"), lib_);
  EXPECT_EQ(GetProcAddress(lib_, MAKEINTRESOURCE(1)), (FARPROC)build_);
  auto wep = (int (*)(int))GetProcAddress(lib_, MAKEINTRESOURCE(2));
  ASSERT_NE(wep, nullptr);
  EXPECT_EQ(wep(0), 1);
  EXPECT_EQ((FARPROC)wep, GetProcAddress(lib_, "WEP"));
  EXPECT_EQ(GetProcAddress(lib_, MAKEINTRESOURCE(3)), nullptr);
}

TEST_F(XltbTest, KindsOfACodePageRowChooseItsColumns) {
  struct Case {
    WORD codepage;
    WORD kind;
    WORD result;
    int column;  // of the code page grid, for a success
  };
  // Kinds 0, 1 and 5 choose columns 0, 1 and 3; every other value, even FFFEh, chooses column 2.
  // Code page 6 has no table there, so its kind 2 is refused, while code page 3 has one.
  const Case cases[] = {
      {6, 0, XLT_OK, 0},  {6, 1, XLT_OK, 1},  {6, 2, XLT_NO_TABLE256, -1}, {6, 3, XLT_NO_TABLE256, -1},
      {6, 4, XLT_NO_TABLE256, -1}, {6, 5, XLT_OK, 3},  {6, 9, XLT_NO_TABLE256, -1},
      {3, 2, XLT_OK, 2},  {3, 3, XLT_OK, 2},  {3, 4, XLT_OK, 2},  {3, 6, XLT_OK, 2},  {3, 0xFFFE, XLT_OK, 2},
      {4, 2, XLT_OK, 2},  {5, 3, XLT_OK, 2},  {13, 4, XLT_OK, 2}, {14, 2, XLT_OK, 2}, {25, 5, XLT_OK, 3},
      {0, 2, XLT_NO_TABLE256, -1}, {22, 3, XLT_NO_TABLE256, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code page " << c.codepage << " kind " << c.kind);
    // An earlier success in this loop has overwritten the buffers, and untouched() needs the fill
    // back.
    out192_.fill(kFill);
    out256_.fill(kFill);
    XLATREQ r = request(c.codepage, c.kind);
    ASSERT_EQ(build_(&r), c.result);
    if (c.result != XLT_OK) {
      EXPECT_TRUE(untouched());
      continue;
    }
    // The 192-byte table is handed out as it stands; the eight bytes move only in the 256-byte
    // one.
    EXPECT_EQ(std::memcmp(out192_.data(), kXltCodePage192[c.codepage], 192), 0);
    EXPECT_EQ(out256_, moved(kXltCodePageGrid[c.codepage][c.column]));
  }
}

TEST_F(XltbTest, LanguageRowTakesItsCellAndTheLanguageTable) {
  // In order: code page, kind 5, the flag, language 8, row 8.
  XLATREQ r = request(XLT_BY_ROW, 5, 1, 8, 8);
  ASSERT_EQ(build_(&r), XLT_OK);
  EXPECT_EQ(out256_, moved(kXltLanguageGrid[8][5]));
  EXPECT_EQ(std::memcmp(out192_.data(), kXltLanguage192[8], 192), 0);
  // The language index and the row are separate choices.
  r = request(XLT_BY_ROW, 0, 1, 2, 7);
  ASSERT_EQ(build_(&r), XLT_OK);
  EXPECT_EQ(out256_, moved(kXltLanguageGrid[7][0]));
  EXPECT_EQ(std::memcmp(out192_.data(), kXltLanguage192[2], 192), 0);
  // With a code page, the flag still picks the language's 192-byte table.
  r = request(12, 1, 1, 4);
  ASSERT_EQ(build_(&r), XLT_OK);
  EXPECT_EQ(std::memcmp(out192_.data(), kXltLanguage192[4], 192), 0);
  EXPECT_EQ(out256_, moved(kXltCodePageGrid[12][1]));
}

TEST_F(XltbTest, EveryBuiltInChoiceSucceedsAndMovesTheEightBytes) {
  for (WORD row = 0; row < XLT_LANGUAGES; row++)
    for (WORD kind = 0; kind < XLT_KINDS; kind++) {
      XLATREQ r = request(XLT_BY_ROW, kind, 1, row, row);
      ASSERT_EQ(build_(&r), XLT_OK) << row << "/" << kind;
      EXPECT_EQ(out256_, moved(kXltLanguageGrid[row][kind]));
    }
  for (WORD cp = 0; cp < XLT_CODEPAGES; cp++)
    for (WORD kind = 0; kind < XLT_KINDS; kind++) {
      XLATREQ r = request(cp, kind);
      WORD rc = build_(&r);
      // The rule of the column choice again, now for every row; a null cell in the grid is what
      // makes a refusal the right answer.
      int column = kind == 0 ? 0 : kind == 1 ? 1 : kind == 5 ? 3 : 2;
      ASSERT_EQ(rc, kXltCodePageGrid[cp][column] ? XLT_OK : XLT_NO_TABLE256) << cp << "/" << kind;
      if (rc == XLT_OK) {
        EXPECT_EQ(out256_, moved(kXltCodePageGrid[cp][column]));
      }
    }
}

// Requests outside the lists, or without somewhere to put the tables, are refused with the code
// of the table that cannot be given, and the caller's buffers keep what they held.
TEST_F(XltbTest, BadRequestsAreRefusedWithoutWriting) {
  struct Case {
    const char* what;
    XLATREQ req;
    WORD result;
  };
  // Code pages end at 25 and languages and rows at 8. Code page 26 alone fails on the 192-byte
  // table; with the flag the language supplies that one, so the failure moves on to the 256-byte
  // table.
  const Case cases[] = {
      {"code page FFFFh without the flag", request(XLT_BY_ROW, 0), XLT_NO_TABLE192},
      {"code page past the list", request(26, 0), XLT_NO_TABLE192},
      {"code page past the list, language table", request(26, 0, 1), XLT_NO_TABLE256},
      {"code page 7FFFh", request(0x7FFF, 1, 1), XLT_NO_TABLE256},
      {"language past the list", request(0, 0, 1, 9), XLT_NO_TABLE192},
      {"language FFFFh", request(XLT_BY_ROW, 0, 1, 0xFFFF), XLT_NO_TABLE192},
      {"row past the grid", request(XLT_BY_ROW, 0, 1, 0, 9), XLT_NO_TABLE256},
      {"row FFFFh", request(XLT_BY_ROW, 0, 1, 0, 0xFFFF), XLT_NO_TABLE256},
      {"kind past the grid", request(XLT_BY_ROW, 6, 1, 0, 0), XLT_NO_TABLE256},
      {"kind FFFFh", request(XLT_BY_ROW, 0xFFFF, 1, 0, 8), XLT_NO_TABLE256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XLATREQ r = c.req;
    EXPECT_EQ(build_(&r), c.result);
    EXPECT_EQ(xlt_error_word(), c.result);
    // The buffers need no refill between cases because no case may write to them.
    EXPECT_TRUE(untouched());
  }
  XLATREQ r = request(0, 0);
  r.table192 = nullptr;
  EXPECT_EQ(build_(&r), XLT_NO_TABLE192);
  EXPECT_TRUE(untouched());
  r = request(0, 0);
  r.table256 = nullptr;
  EXPECT_EQ(build_(&r), XLT_NO_TABLE256);
  // Shows that the missing 256-byte buffer is noticed before anything goes into the 192-byte one.
  EXPECT_TRUE(untouched());
  // Without a record there is nothing to choose from, and the answer is the code for the first
  // table.
  EXPECT_EQ(build_(nullptr), XLT_NO_TABLE192);
}

TEST_F(XltbTest, ErrorWordKeepsTheLastFailureUntilTheLibraryIsLoadedAgain) {
  EXPECT_EQ(xlt_error_word(), XLT_OK);
  XLATREQ bad = request(6, 3);
  EXPECT_EQ(build_(&bad), XLT_NO_TABLE256);
  XLATREQ good = request(6, 0);
  EXPECT_EQ(build_(&good), XLT_OK);
  EXPECT_EQ(xlt_error_word(), XLT_NO_TABLE256);  // a success leaves it
  // Language 20 is past the list, which gives a different code from the first failure and shows
  // that the word is replaced.
  XLATREQ bad192 = request(0, 0, 1, 20);
  EXPECT_EQ(build_(&bad192), XLT_NO_TABLE192);
  EXPECT_EQ(xlt_error_word(), XLT_NO_TABLE192);
  // A second load shares the library; the last free and a new load start it afresh.
  HINSTANCE again = LoadLibrary("xltb");
  EXPECT_EQ(again, lib_);
  // This only undoes the second load; the library stays in memory and keeps its error word.
  FreeLibrary(again);
  EXPECT_EQ(xlt_error_word(), XLT_NO_TABLE192);
  FreeLibrary(lib_);
  // Stored in lib_ so that TearDown frees the new load. build_ still comes from the earlier load
  // and is not called after this.
  lib_ = LoadLibrary("XLTB");
  ASSERT_GE(lib_, 32);
  EXPECT_EQ(xlt_error_word(), XLT_OK);
}

TEST(XltSubstitutions, ExchangePositionsOfTheEightBytesLookingAtTheUnchangedTable) {
  BYTE table[256];
  // Value v sits at position FFh - v, so mixing up positions and values would show.
  for (int i = 0; i < 256; i++) table[i] = (BYTE)(255 - i);
  BYTE work[256];
  // The function searches table and changes work, so work has to start as a copy.
  std::memcpy(work, table, 256);
  ASSERT_EQ(xlt_apply_substitutions(table, work), XLT_OK);
  // 5Bh sits at A4h: it becomes 9Bh; the 9Bh that sat at 64h becomes D5h, not 5Bh again.
  EXPECT_EQ(work[0xFF - 0x5B], 0x9B);
  EXPECT_EQ(work[0xFF - 0x9B], 0xD5);
  EXPECT_EQ(work[0xFF - 0xD5], 0x5B);
  EXPECT_EQ(work[0xFF - 0x5E], 0xAA);
  EXPECT_EQ(work[0xFF - 0xAA], 0x5E);
  EXPECT_EQ(work[0xFF - 0xE5], 0x5D);
  int changed = 0;
  for (int i = 0; i < 256; i++) changed += work[i] != table[i];
  // Only the eight positions differ; the other 248 entries keep their values.
  EXPECT_EQ(changed, 8);
}

TEST(XltSubstitutions, OnlyTheFirstEntryHoldingAByteMoves) {
  BYTE table[256];
  for (int i = 0; i < 256; i++) table[i] = (BYTE)i;
  // This overwrites the value 10h, which is not one of the eight, so the table is still accepted.
  table[0x10] = 0x5B;  // 5Bh twice: at 10h and 5Bh
  BYTE work[256];
  std::memcpy(work, table, 256);
  ASSERT_EQ(xlt_apply_substitutions(table, work), XLT_OK);
  EXPECT_EQ(work[0x10], 0x9B);
  // The search stops at 10h, the lower position, and the second 5Bh keeps its value.
  EXPECT_EQ(work[0x5B], 0x5B);
}

TEST(XltSubstitutions, ATableLackingAByteIsRefused) {
  for (BYTE missing : {0x5B, 0x5D, 0x5E, 0x9B, 0xAA, 0xB3, 0xD5, 0xE5}) {
    BYTE table[256];
    for (int i = 0; i < 256; i++) table[i] = (BYTE)i;
    // In an identity table each value occurs once, so overwriting its own position removes it
    // entirely.
    table[missing] = 0x00;
    BYTE work[256];
    std::memcpy(work, table, 256);
    // Only the code is checked; what work holds after a refusal is left open.
    EXPECT_EQ(xlt_apply_substitutions(table, work), XLT_NO_SUBST) << (int)missing;
  }
}

}  // namespace
