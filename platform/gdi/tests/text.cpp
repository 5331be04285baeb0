// Text: where TextOut puts its cell by the metrics and alignment, opaque cells, clipping,
// underline, tabs, DrawText's layout and flags, greyed text.
#include <cstring>
#include "gdi_fixture.h"

namespace {

// Tests draw text on a small white canvas and compare the pixels it leaves, or the numbers the
// calls return, with values worked out from the font's own metrics. The fixture makes the canvas
// and reads the metrics before a test body runs; ink then finds the bounding box of a colour, and
// extent gives the widths that expected positions are built from. A test that draws on the canvas
// more than once whites it in between, because ink would otherwise take in the earlier text.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF;

// The start values are inside out, so the first pixel found sets all four sides through min and
// max: one pixel at x = 5 gives left 5 and right 6. Until then right stays -1, which is what
// empty() looks for, and width() means nothing.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom exclusive
  bool empty() const { return right < 0; }
  int width() const { return right - left; }
};

class Text : public GdiTest {
 protected:
  HDC dc;
  TEXTMETRIC tm{};
  void SetUp() override {
    GdiTest::SetUp();
    dc = canvas(200, 80);
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    ASSERT_GT(tm.tmHeight, 8);
  }
  // Pixels of the colour (or not white, by default) within a region of the canvas.
  Box ink(uint32_t color = 0x1000000, int l = 0, int t = 0, int r = 200, int b = 80) {
    Box box;
    for (int y = t; y < b; y++)
      for (int x = l; x < r; x++) {
        uint32_t p = px(x, y);
        // The default 0x1000000 is one past the largest 24-bit colour, so it can stand for any
        // pixel that is not white without hiding a real colour.
        if (color == 0x1000000 ? p == kWhite : p != color) continue;
        box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
      }
    return box;
  }
  // Measures with whatever font is selected at the moment of the call, so it must be called while
  // the font under test is still in the DC.
  int extent(const char* s) { return LOWORD(GetTextExtent(dc, s, static_cast<int>(std::strlen(s)))); }
};

// With a reference y of 40, TA_BASELINE and an ascent of 13, the cell must start at 40 - 13 = 27,
// and the last row of an H must be row 39.
TEST_F(Text, CellPlacedByTheAlignmentFromTheMetrics) {
  SetBkMode(dc, TRANSPARENT);
  struct Case {
    UINT align;
    int x, y;
    int cell_left, cell_top;  // where the cell of "HH" must be
  } cases[] = {
      {TA_LEFT | TA_TOP, 20, 10, 20, 10},
      {TA_LEFT | TA_BASELINE, 20, 40, 20, 40 - tm.tmAscent},
      {TA_LEFT | TA_BOTTOM, 20, 60, 20, 60 - tm.tmHeight},
      {TA_RIGHT | TA_TOP, 120, 10, 120 - extent("HH"), 10},
      {TA_CENTER | TA_TOP, 120, 10, 120 - extent("HH") / 2, 10},
  };
  for (const Case& c : cases) {
    PatBlt(dc, 0, 0, 200, 80, WHITENESS);
    SetTextAlign(dc, c.align);
    ASSERT_TRUE(TextOut(dc, c.x, c.y, "HH", 2));
    Box b = ink();
    ASSERT_FALSE(b.empty()) << c.align;
    // An H stands on the baseline: its last row is the one above it.
    EXPECT_EQ(b.bottom, c.cell_top + tm.tmAscent) << c.align;
    EXPECT_GE(b.top, c.cell_top) << c.align;
    EXPECT_GE(b.left, c.cell_left) << c.align;
    EXPECT_LE(b.right, c.cell_left + extent("HH")) << c.align;
  }
}

TEST_F(Text, UpdateCPMovesTheCurrentPosition) {
  SetTextAlign(dc, TA_UPDATECP);
  MoveTo(dc, 10, 10);
  TextOut(dc, 0, 0, "Ab", 2);
  EXPECT_EQ(LOWORD(GetCurrentPosition(dc)), 10 + extent("Ab"));
  EXPECT_EQ(HIWORD(GetCurrentPosition(dc)), 10);
  EXPECT_EQ(ink().top >= 10, true);
}

TEST_F(Text, OpaqueModeFillsTheCellWithTheBackgroundColour) {
  // RGB puts red in the low byte, while a canvas pixel has it in the high one, so this colour
  // reads back as 0x0000FF.
  SetBkColor(dc, RGB(0, 0, 255));
  SetTextColor(dc, RGB(255, 0, 0));
  TextOut(dc, 10, 10, "ab", 2);
  Box cell = ink(kBlue);
  EXPECT_EQ(cell.left, 10);
  EXPECT_EQ(cell.top, 10);
  EXPECT_EQ(cell.right, 10 + extent("ab"));
  EXPECT_EQ(cell.bottom, 10 + tm.tmHeight);
  EXPECT_FALSE(ink(kRed).empty());
  SetBkMode(dc, TRANSPARENT);
  PatBlt(dc, 0, 0, 200, 80, WHITENESS);
  TextOut(dc, 10, 10, "ab", 2);
  EXPECT_TRUE(ink(kBlue).empty());
}

TEST_F(Text, ExtTextOutOpaqueRectClipAndSpacing) {
  RECT r{10, 10, 30, 30};
  SetBkColor(dc, RGB(0, 0, 255));
  SetBkMode(dc, TRANSPARENT);
  ExtTextOut(dc, 20, 12, ETO_OPAQUE | ETO_CLIPPED, &r, "WWWWWW", 6, nullptr);
  // The mode is TRANSPARENT, so this blue can only come from ETO_OPAQUE; (29, 29) is the last
  // pixel inside the exclusive corner (30, 30).
  EXPECT_EQ(px(10, 10), kBlue);
  EXPECT_EQ(px(29, 29), kBlue);
  Box b = ink(kBlack);
  EXPECT_LE(b.right, 30);  // the text is cut at the rectangle
  PatBlt(dc, 0, 0, 200, 80, WHITENESS);
  int dx[] = {30, 30};
  ExtTextOut(dc, 10, 40, 0, nullptr, "ll", 2, dx);
  // Starting at column 35 leaves out the first l, drawn from 10, and catches the second, whose
  // cell starts at 10 + 30 = 40.
  Box second = ink(kBlack, 35, 0, 200, 80);
  EXPECT_GE(second.left, 40);  // the second l 30 pixels on
  EXPECT_LT(second.left, 48);
}

TEST_F(Text, UnderlineAndStrikeOutAreDrawn) {
  HFONT font = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 1, 1, ANSI_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS,
                          "Helv");
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC ftm{};
  GetTextMetrics(dc, &ftm);
  EXPECT_TRUE(ftm.tmUnderlined);
  EXPECT_TRUE(ftm.tmStruckOut);
  SetBkMode(dc, TRANSPARENT);
  TextOut(dc, 10, 10, "    ", 4);  // spaces: only the lines show
  Box b = ink(kBlack);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.left, 10);
  EXPECT_EQ(b.right, 10 + extent("    "));
  int rows = 0;
  // Column 12 lies inside both lines. Two rows in all means each line is one pixel thick, which
  // line_thickness gives for cells under 48 rows high.
  for (int y = 10; y < 10 + ftm.tmHeight; y++) rows += px(12, y) == kBlack;
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(px(12, 10 + ftm.tmAscent + 1), kBlack);
  SelectObject(dc, old);
  DeleteObject(font);
}

TEST_F(Text, FontsAsObjects) {
  HFONT courier = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN,
                             "Courier");
  LOGFONT lf{};
  EXPECT_EQ(GetObject(courier, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_STREQ(lf.lfFaceName, "Courier");
  EXPECT_EQ(lf.lfHeight, -13);
  HGDIOBJ old = SelectObject(dc, courier);
  int w[3];
  ASSERT_TRUE(GetCharWidth(dc, 'i', 'k', w));
  EXPECT_EQ(w[0], w[2]);  // fixed pitch
  EXPECT_EQ(extent("iii"), 3 * w[0]);
  char face[LF_FACESIZE];
  EXPECT_GT(GetTextFace(dc, sizeof face, face), 0);
  // A selected font refuses deletion; once the old one is back in the DC, the same call succeeds.
  EXPECT_FALSE(DeleteObject(courier));  // selected
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(courier));
  LOGFONT sys{};
  EXPECT_GT(GetObject(GetStockObject(SYSTEM_FONT), sizeof sys, &sys), 0);
  EXPECT_GT(sys.lfHeight, 0);
}

TEST_F(Text, TabsGoToTheirStops) {
  int stops[] = {40, 90};
  SetBkMode(dc, TRANSPARENT);
  TabbedTextOut(dc, 10, 10, "a\tW\tW", 5, 2, stops, 10);
  // Stops count from the origin 10, so 40 and 90 fall at 50 and 100; each region begins 5 pixels
  // early so that ink left of the stop would be noticed.
  Box second = ink(kBlack, 45, 0, 95, 80), third = ink(kBlack, 95, 0, 200, 80);
  EXPECT_GE(second.left, 50);
  EXPECT_LT(second.left, 55);
  EXPECT_GE(third.left, 100);
  EXPECT_EQ(LOWORD(GetTabbedTextExtent(dc, "a\tW", 3, 2, stops)), 40 + extent("W"));
  int every = 30;
  // A single stop is an interval: a ends before 30 and b starts there, then c starts at 60.
  EXPECT_EQ(LOWORD(GetTabbedTextExtent(dc, "a\tb\tc", 5, 1, &every)), 60 + extent("c"));
}

TEST_F(Text, DrawTextPlacesTheTextInItsBox) {
  SetBkMode(dc, TRANSPARENT);
  RECT r{20, 10, 180, 70};
  int h = DrawText(dc, "Hi", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  EXPECT_EQ(h, tm.tmHeight);
  Box b = ink(kBlack);
  // The box is 180 - 20 = 160 wide and 70 - 10 = 60 high; half of what the cell leaves over goes
  // before it.
  int cell_left = 20 + (160 - extent("Hi")) / 2, cell_top = 10 + (60 - tm.tmHeight) / 2;
  EXPECT_GE(b.left, cell_left);
  EXPECT_LE(b.right, cell_left + extent("Hi"));
  EXPECT_EQ(b.bottom, cell_top + tm.tmAscent);
  PatBlt(dc, 0, 0, 200, 80, WHITENESS);
  DrawText(dc, "Hi", -1, &r, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
  b = ink(kBlack);
  EXPECT_LE(b.right, 180);
  EXPECT_GT(b.right, 180 - extent("Hi"));
  EXPECT_EQ(b.bottom, 70 - tm.tmHeight + tm.tmAscent);
}

TEST_F(Text, DrawTextCalcRectAndWordBreak) {
  RECT one{0, 0, 0, 0};
  EXPECT_EQ(DrawText(dc, "Hello", -1, &one, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  EXPECT_EQ(one.right, extent("Hello"));
  EXPECT_EQ(one.bottom, tm.tmHeight);
  EXPECT_TRUE(ink().empty());  // measured, not drawn
  // Three words in a box two words wide: two lines; every line at most the box's width.
  int box_w = extent("word word") + 2;
  RECT wrap{0, 0, static_cast<SHORT>(box_w), 0};
  EXPECT_EQ(DrawText(dc, "word word word", -1, &wrap, DT_CALCRECT | DT_WORDBREAK), 2 * tm.tmHeight);
  EXPECT_LE(wrap.right, box_w);
  RECT lines{0, 0, 100, 0};
  // The CR and LF pair counts as one break and the lone LF as another, which makes three lines.
  EXPECT_EQ(DrawText(dc, "a\r\nb\nc", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
  RECT drawn{0, 0, static_cast<SHORT>(box_w), 80};
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, "word word word", -1, &drawn, DT_WORDBREAK);
  Box b = ink(kBlack);
  EXPECT_LE(b.right, box_w);
  EXPECT_GT(b.bottom, tm.tmHeight);
  EXPECT_LE(b.bottom, 2 * tm.tmHeight);
}

TEST_F(Text, PrefixUnderlinesTheNextCharacter) {
  SetBkMode(dc, TRANSPARENT);
  RECT r{10, 10, 190, 70};
  DrawText(dc, "&File", -1, &r, DT_SINGLELINE);
  int row = 10 + tm.tmAscent + 1;
  int f = extent("F");
  EXPECT_EQ(px(10 + f / 2, row), kBlack);        // under the F
  EXPECT_EQ(px(10 + f + extent("i") / 2 + 1, row), kWhite);  // not under the rest
  RECT calc{0, 0, 0, 0};
  DrawText(dc, "&File", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.right, extent("File"));
  // The rectangle can be used again as it is, since measuring without DT_WORDBREAK sets right from
  // left whatever it held.
  DrawText(dc, "A&&B", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.right, extent("A&B"));
  DrawText(dc, "&File", -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(calc.right, extent("&File"));
}

TEST_F(Text, DrawTextClipsToItsBoxUnlessNoClip) {
  SetBkMode(dc, TRANSPARENT);
  RECT r{10, 10, 20, 40};
  DrawText(dc, "WWWWWW", -1, &r, DT_SINGLELINE);
  EXPECT_LE(ink(kBlack).right, 20);
  PatBlt(dc, 0, 0, 200, 80, WHITENESS);
  DrawText(dc, "WWWWWW", -1, &r, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(ink(kBlack).right, 20);
  // The DC's own state is as it was.
  RECT box;
  // Had the first DrawText left its narrowed clip behind, the right side would be 20.
  GetClipBox(dc, &box);
  EXPECT_EQ(box.right, 200);
}

TEST_F(Text, GrayStringDrawsHalfTheInk) {
  int extent_w = extent("Gray");
  // A count of 0 and a size of 0 by 0 make the call measure the string itself.
  EXPECT_TRUE(GrayString(dc, 0, nullptr, reinterpret_cast<LPARAM>("Gray"), 0, 10, 10, 0, 0));
  int on = 0;
  for (int y = 10; y < 10 + tm.tmHeight; y++)
    for (int x = 10; x < 10 + extent_w; x++) {
      if (px(x, y) == kWhite) continue;
      EXPECT_EQ((x + y) % 2, 0) << x << "," << y;
      on++;
    }
  EXPECT_GT(on, 5);
  PatBlt(dc, 0, 0, 200, 80, WHITENESS);
  TextOut(dc, 10, 10, "Gray", 4);
  int full = 0;
  for (int y = 10; y < 10 + tm.tmHeight; y++)
    for (int x = 10; x < 10 + extent_w; x++) full += px(x, y) == kBlack;
  EXPECT_LT(on, full);
  EXPECT_EQ(gdi::live_object_count(), 3);  // the memory bitmap and DC went
}

TEST_F(Text, TextOnAMonochromeBitmap) {
  HDC mono = CreateCompatibleDC(dc);
  HBITMAP bm = CreateBitmap(60, 30, 1, 1, nullptr);
  HGDIOBJ old = SelectObject(mono, bm);
  PatBlt(mono, 0, 0, 60, 30, WHITENESS);
  SetTextColor(mono, RGB(0, 0, 128));  // dark: drawn black
  TextOut(mono, 2, 2, "M", 1);
  auto s = gdi::dc_surface(mono);
  int black = 0;
  // In a one-bit surface a pixel value of 0 is black.
  for (uint32_t p : s->px) black += p == 0;
  EXPECT_GT(black, 5);
  SelectObject(mono, old);
  DeleteDC(mono);
  DeleteObject(bm);
}

}  // namespace
