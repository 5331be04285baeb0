/*
 * Paints host screens cell by cell and checks what the list functions read from them, with no host
 * involved. A test fills a Screen, calls a recogniser or a parser, and looks at the return code,
 * the FtListPage and the FtList. The recognisers answer 0 when a page is there and 1 when it is
 * not; the TSO one also sets the rows and flags that the TSO parsers take from the same
 * FtListPage. The parsers answer 3 once the list has ended and 0 while it may go on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xfer/front/qtran.h"

namespace {

// A small stand-in code: printable ASCII stands for itself, 0x10 is the blank.
struct Codes {
  uint8_t xlt[256];
  Codes() {
    for (int i = 0; i < 256; ++i) xlt[i] = (i > 0x20 && i < 0x7F) ? (uint8_t)i : '?';
    xlt[0x10] = ' ';
  }
};
const Codes codes;

struct Screen : FtScreen {
  explicit Screen(int n = 1920) {
    std::memset(status, 0, sizeof status);
    // Cells must start as the blank 0x10, not zero, because a zero in a row's first cell ends a
    // CMS list.
    std::memset(cells, 0x10, sizeof cells);
    size = n;
    cursor = 0;
    inhibited = 0;
  }
  int cols() const { return ft_list_geometry(size).cols; }
  void put(int row, int col, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
      cells[row * cols() + col + (int)i] = text[i] == ' ' ? 0x10 : (uint8_t)text[i];
  }
  void cms_row(int row, const char* name, const char* type, const char* mode, char fmt, const char* lrecl,
               const char* recs) {
    put(row, 6, name);
    put(row, 15, type);
    put(row, 24, mode);
    put(row, 27, std::string(1, fmt));
    put(row, 33, lrecl);
    put(row, 44, recs);
  }
};

TEST(HostList, Geometry) {
  // The default last row is six less than the number of rows: 3564 cells are 27 rows of 132, which
  // gives 21. The unknown size 1234 falls back to 80 columns and row 18, so its product is not
  // checked.
  struct {
    int size, cols, last;
  } cases[] = {{1920, 80, 18}, {2560, 80, 26}, {3440, 80, 37}, {3564, 132, 21}, {1234, 80, 18}};
  for (auto c : cases) {
    FtGeometry g = ft_list_geometry(c.size);
    EXPECT_EQ(c.cols, g.cols);
    EXPECT_EQ(c.last, g.default_last_row);
    if (c.size != 1234) {
      EXPECT_EQ(c.size, g.cols * g.rows);
    }
  }
}

TEST(HostList, CmsLinesAndTheirEnd) {
  Screen s;
  s.cms_row(2, "PROFILE", "EXEC", "A1", 'V', "    72", "     12");
  s.cms_row(3, "DATA", "FILE", "A1", 'F', "    80", "    120");
  s.cells[4 * 80] = 0;  // an empty first cell ends the list even mid-page
  s.cms_row(5, "NEVER", "SEEN", "A1", 'F', "80", "1");
  FtListSettings set;
  FtListPage pg;
  FtList list;
  // Record length times record count gives the size: 72 * 12 = 864. ft_cms_line_fixed_size returns
  // it for format F, but 0 for V or for a line with too few fields.
  EXPECT_EQ(3, ft_parse_cms_page(&s, codes.xlt, &set, &pg, &list));
  ASSERT_EQ(2, list.count);
  EXPECT_EQ("PROFILE\tEXEC\tA1\tV\t864\t", list.lines[0]);
  EXPECT_EQ("DATA\tFILE\tA1\tF\t9600\t", list.lines[1]);
  EXPECT_EQ(9600u, ft_cms_line_fixed_size(list.lines[1]));
  EXPECT_EQ(0u, ft_cms_line_fixed_size(list.lines[0]));
  EXPECT_EQ(0u, ft_cms_line_fixed_size("short\tline"));
}

TEST(HostList, CmsOtherFirstCellEndsOnlyThePage) {
  Screen s;
  for (int r = 2; r < 9; ++r) s.cms_row(r, "F", "T", "A1", 'F', "80", "1");
  // A first cell that is neither blank nor zero stops the reading after rows 2 to 8 and returns 0,
  // so the list can go on.
  s.put(9, 0, "X");
  FtListSettings set;
  FtListPage pg;
  FtList list;
  EXPECT_EQ(0, ft_parse_cms_page(&s, codes.xlt, &set, &pg, &list));
  EXPECT_EQ(7, list.count);
  EXPECT_EQ(2, pg.top_index);
}

TEST(HostList, CmsRowsFromSettingsStayOnTheScreen) {
  Screen s;
  FtListSettings set;
  // With cms_def_range at 0 the rows come from the settings, which count from one: 20 is row 19
  // here.
  set.cms_def_range = 0;
  set.cms_first_row = 20;
  set.cms_last_row = 400;  // beyond the screen: read up to its last row only
  FtListPage pg;
  FtList list;
  EXPECT_EQ(0, ft_parse_cms_page(&s, codes.xlt, &set, &pg, &list));
  EXPECT_EQ(5, list.count);  // rows 19 to 23, all blank lines
}

TEST(HostList, CmsPageRecognition) {
  Screen s;
  FtListSettings set;
  FtListPage pg;
  EXPECT_EQ(1, ft_cms_page_there(&s, codes.xlt, &set, &pg));
  s.put(0, 10, "FILELIST");
  EXPECT_EQ(0, ft_cms_page_there(&s, codes.xlt, &set, &pg));
  EXPECT_TRUE(pg.page_seen);
  // Once seen, the next page is there when the host rewrites the last cell as an attribute.
  EXPECT_EQ(1, ft_cms_page_there(&s, codes.xlt, &set, &pg));
  // An attribute in the last cell shows that the host has written a new screen; the word FILELIST
  // alone would match the old page again.
  s.cells[1919] = 0xE0;
  EXPECT_EQ(0, ft_cms_page_there(&s, codes.xlt, &set, &pg));
  set.cms_ident_col = 79;  // the text would run off the screen
  FtListPage fresh;
  Screen t;
  EXPECT_EQ(1, ft_cms_page_there(&t, codes.xlt, &set, &fresh));
}

TEST(HostList, TsoEndOfOutput) {
  Screen s;
  s.put(10, 1, "READY");
  s.cursor = 11 * 80;
  FtListPage pg;
  pg.command_cursor = 2 * 80;
  EXPECT_EQ(0, ft_tso_page_there(&s, codes.xlt, &pg));
  EXPECT_TRUE(pg.complete);
  EXPECT_FALSE(pg.forward_needed);
  EXPECT_EQ(9, pg.last_row);
}

TEST(HostList, TsoStarsWithReadyAboveEndsAndPagesOnce) {
  Screen s;
  s.put(21, 0, "READY");
  s.put(22, 0, "***");
  s.cursor = 22 * 80 + 4;
  FtListPage pg;
  // The cursor has not moved since the command, yet the stars make this a page. READY above them
  // ends the list at row 20, but the forward key is still needed to get past the stars.
  pg.command_cursor = s.cursor;
  EXPECT_EQ(0, ft_tso_page_there(&s, codes.xlt, &pg));
  EXPECT_TRUE(pg.complete);
  EXPECT_TRUE(pg.forward_needed);
  EXPECT_EQ(20, pg.last_row);
}

TEST(HostList, TsoStarsAtTheBottomContinue) {
  Screen s;
  s.put(23, 0, "***");
  s.cursor = 23 * 80 + 4;
  FtListPage pg;
  pg.command_cursor = s.cursor;
  EXPECT_EQ(0, ft_tso_page_there(&s, codes.xlt, &pg));
  EXPECT_FALSE(pg.complete);
  EXPECT_EQ(22, pg.last_row);
  Screen none;
  none.cursor = 3;
  FtListPage p2;
  EXPECT_EQ(1, ft_tso_page_there(&none, codes.xlt, &p2));
}

TEST(HostList, TsoCatalogTakesTheTextAfterTheFirstDot) {
  Screen s;
  s.put(2, 1, "NONVSAM ------- USER.PROJ.DATA");
  s.cells[2 * 80 + 40] = 0xC4;  // the attribute ends the text
  s.put(2, 41, ".IGNORED");
  s.put(3, 1, "NO QUALIFIER HERE");
  s.put(4, 1, "IN-CAT --- CATALOG.MASTER");
  FtListSettings set;
  FtListPage pg;
  pg.first_row = 2;
  pg.last_row = 4;
  pg.complete = true;
  pg.forward_needed = true;
  FtList list;
  // Row 3 has no dot and adds no line. The result is 3 because the page is marked complete, and
  // forward_needed comes out as send_forward.
  EXPECT_EQ(3, ft_parse_tso_catalog_page(&s, codes.xlt, &set, &pg, &list));
  ASSERT_EQ(2, list.count);
  EXPECT_EQ("PROJ.DATA", list.lines[0]);
  EXPECT_EQ("MASTER", list.lines[1]);
  EXPECT_TRUE(pg.send_forward);
}

TEST(HostList, TsoMembersAfterTheHeader) {
  Screen s;
  s.put(2, 1, "USER.LIB");
  s.put(3, 3, "MEMBERS");
  s.put(4, 3, "ALPHA");
  s.put(5, 3, "BETA");
  FtListSettings set;
  FtListPage pg;
  pg.first_row = 2;
  pg.last_row = 5;
  FtList list;
  // Rows up to the MEMBERS header are skipped, so USER.LIB is no member. first_row then goes back
  // to 0, since the next page is read from the top.
  EXPECT_EQ(0, ft_parse_tso_member_page(&s, codes.xlt, &set, &pg, &list));
  ASSERT_EQ(2, list.count);
  EXPECT_EQ("ALPHA", list.lines[0].substr(0, 5));
  EXPECT_EQ(0, pg.first_row);
  // A page whose first row is the screen's last asks for the forward key and waits.
  pg.first_row = 23;
  EXPECT_EQ(1, ft_parse_tso_member_page(&s, codes.xlt, &set, &pg, &list));
  EXPECT_TRUE(pg.send_forward);
}

TEST(HostList, AttributeSearchWraps) {
  Screen s;
  // The search runs backwards and includes the cell it starts from; -1 means that no cell holds an
  // attribute.
  EXPECT_EQ(-1, ft_find_attribute_before(&s, 100));
  s.cells[1900] = 0xC0;
  EXPECT_EQ(1900, ft_find_attribute_before(&s, 100));  // wrapped from the end
  s.cells[50] = 0xE8;
  EXPECT_EQ(50, ft_find_attribute_before(&s, 100));
  EXPECT_EQ(50, ft_find_attribute_before(&s, 50));
}

TEST(HostList, Keys) {
  FTPROF p{};
  p.quit_key = 3;
  p.forward_key = 8;
  // Function key n becomes 0x801F + n, so 3 gives 0x8022. The numbers 0 and 25 fall back to keys 3
  // and 8, while TSO gets its own codes whatever these two fields hold.
  EXPECT_EQ(0x8022, ft_list_keys(&p, false).quit);
  EXPECT_EQ(0x8027, ft_list_keys(&p, false).forward);
  p.quit_key = 0;
  p.forward_key = 25;
  EXPECT_EQ(0x8022, ft_list_keys(&p, false).quit);
  EXPECT_EQ(0x8027, ft_list_keys(&p, false).forward);
  EXPECT_EQ(0x8001, ft_list_keys(&p, true).quit);
  EXPECT_EQ(0x800A, ft_list_keys(&p, true).forward);
}

}  // namespace
