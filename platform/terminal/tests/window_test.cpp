// The terminal's window: what each position shows (colour, highlight, intensity), and the
// screen as drawn, a corpus screen with colours among them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "gdi/surface.h"
#include "terminal/terminal.h"
#include "terminal/tests/corpus_screen.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "zurutils/zurutils.h"

namespace {

const std::string corpus = std::string(ZUR_SHARED) + "/corpus/3270/";

// Geometry words are stored low byte first, so 1920 is written as 0x80, 0x07.
void put_word(TermScreen* s, int off, int v) {
  s->geom[off] = (BYTE)v;
  s->geom[off + 1] = (BYTE)(v >> 8);
}

// The zeroed screen has nulls in every position, no field attributes and the cursor at 0; a test
// adds just what it needs.
TermScreen blank_screen(int size, int columns) {
  TermScreen s{};
  put_word(&s, TERM_GEOM_SIZE, size);
  put_word(&s, TERM_GEOM_COLUMNS, columns);
  return s;
}

TermTables tables() {
  TermTables t;
  term_default_tables(&t);
  return t;
}

// Fields of one screen, each with the look its cells get.
TEST(TermCells, ColourHighlightAndIntensityByFieldAndCell) {
  TermScreen s = blank_screen(1920, 80);
  TermTables t = tables();
  BYTE a = zurutils_char_buffer('A', FALSE);
  // fa is the field attribute byte in ps, field_ea the attr byte at the same position, and cell_ea
  // the attr byte of the character after it. In the last two the top two bits are the highlight
  // and bits 3 to 5 the colour: 0x80 | (6 << 3) is 0xB0, highlight 2 and colour 6. A zero part
  // falls back, from cell to field and from field colour to the base colours.
  struct Case {
    const char* what;
    BYTE fa, field_ea, cell_ea;
    int colour, highlight;
    bool intensified;
    BYTE ch;
  } cases[] = {
      {"unprotected", 0xC0, 0, 0, 4, TERM_HL_NONE, false, 'A'},
      {"unprotected intensified", 0xC8, 0, 0, 2, TERM_HL_NONE, true, 'A'},
      {"protected", 0xE0, 0, 0, 1, TERM_HL_NONE, false, 'A'},
      {"protected intensified", 0xE8, 0, 0, 7, TERM_HL_NONE, true, 'A'},
      {"non-display", 0xCC, 0, 0, 4, TERM_HL_NONE, false, ' '},
      {"field colour yellow, reverse", 0xE0, 0x80 | (6 << 3), 0, 6, TERM_HL_REVERSE, false, 'A'},
      {"cell colour pink over the field's blue", 0xC0, 1 << 3, 3 << 3, 3, TERM_HL_NONE, false, 'A'},
      {"cell blink over the field's underscore", 0xC0, 0xC0, 0x40, 4, TERM_HL_BLINK, false, 'A'},
      {"field underscore, turquoise", 0xC0, 0xC0 | (5 << 3), 0, 5, TERM_HL_UNDERSCORE, false, 'A'},
  };
  // Cases sit ten positions apart: the attribute at n * 10, the letter after it, then nulls up to
  // the next case's attribute. The ninth case starts at 80, so its field runs on to position 1919.
  int n = 0;
  for (const Case& c : cases) {
    s.ps[n * 10] = c.fa;
    s.attr[n * 10] = c.field_ea;
    s.ps[n * 10 + 1] = a;
    s.attr[n * 10 + 1] = c.cell_ea;
    n++;
  }
  std::vector<TermCell> cells;
  term_cells(s, t, &cells);
  ASSERT_EQ(cells.size(), 1920u);
  n = 0;
  for (const Case& c : cases) {
    const TermCell& fa = cells[(size_t)(n * 10)];
    const TermCell& cell = cells[(size_t)(n * 10 + 1)];
    EXPECT_TRUE(fa.field_attribute) << c.what;
    EXPECT_EQ(fa.ch, ' ') << c.what;
    EXPECT_EQ(cell.colour, c.colour) << c.what;
    EXPECT_EQ(cell.highlight, c.highlight) << c.what;
    EXPECT_EQ(cell.intensified, c.intensified) << c.what;
    EXPECT_EQ(cell.ch, c.ch) << c.what;
    n++;
  }
  EXPECT_EQ(cells[5].ch, ' ') << "a null shows as a blank";
  // n is 9 here, so this compares position 1919 with 82, a null in the last case's field without a
  // colour of its own.
  EXPECT_EQ(cells[1919].colour, cells[(size_t)(n - 1) * 10 + 2].colour) << "the last field goes on to the end";
}

// The screen drawn into a window of the desktop as the terminal paints it.
const TermScreen* painted;
// screen_proc reads painted, paint_tables and paint_setup at the moment of WM_PAINT, so a test
// sets them before it calls UpdateWindow.
TermPaint paint_setup;
TermTables paint_tables;
// BeginPaint limits drawing to the invalid region. That lets the band test see whether the bands
// cover enough, although term_paint is handed the whole screen.
LRESULT screen_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT && painted) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    term_paint(dc, *painted, paint_tables, paint_setup);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

class TermWindowTest : public ::testing::Test {
 protected:
  // The order matters: the directory has to exist before the desktop opens on it, and the fonts,
  // the measuring DC and the window class need the open desktop.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("termwin-") + info->test_suite_name() + "-" + info->name() + "-XXXXXX";
    std::string pattern = (std::filesystem::temp_directory_path() / name).string();
    // mkdtemp replaces the XXXXXX inside the string itself, so pattern holds the real directory
    // name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir_;
    c.screen_width = 800;
    c.screen_height = 600;
    ASSERT_TRUE(desktop_open(c));
    paint_tables = tables();
    // The test letters are written with zurutils_char_buffer, so the table is filled from its
    // counterpart zurutils_buffer_char to turn them back into the same characters.
    for (int b = 0; b < 256; b++) paint_tables.to_ansi[b] = zurutils_buffer_char((BYTE)b, FALSE);
    paint_tables.to_ansi[0x10] = ' ';
    paint_setup = TermPaint{};
    paint_setup.font = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH, "Courier");
    paint_setup.bold = CreateFont(13, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH, "Courier");
    HDC dc = GetDC(0);
    HGDIOBJ old = SelectObject(dc, paint_setup.font);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // The font goes out of the DC before the DC is released.
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    // The cell size comes from the font actually selected, so the layout, the painting and the
    // pixel counts in ink share one grid.
    paint_setup.cell_w = tm.tmAveCharWidth;
    paint_setup.cell_h = tm.tmHeight;
    WNDCLASS wc{};
    wc.lpfnWndProc = screen_proc;
    wc.lpszClassName = "TERMSCREENTEST";
    // The black brush matches the background term_paint gives to normal text, so margins and
    // erased areas add no coloured pixels.
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    RegisterClass(&wc);
  }
  void TearDown() override {
    // A test leaves painted pointing at a screen on its own stack, so it is cleared before
    // anything here could cause another paint.
    painted = nullptr;
    DeleteObject(paint_setup.font);
    DeleteObject(paint_setup.bold);
    desktop_close();
    std::filesystem::remove_all(dir_);
  }
  // The screen in a window of its size; its client area's pixels.
  gdi::Surface show(const TermScreen& s) {
    // Only the address is kept, so s has to live until the window is destroyed below. Each call
    // makes a new window, so its picture owes nothing to an earlier one.
    painted = &s;
    int columns = term_columns(s), rows = term_size(s) / columns, cx, cy;
    term_window_layout(rows, columns, paint_setup.cell_w, paint_setup.cell_h, &cx, &cy);
    // A popup has no caption or border, so the client area gets the full size that
    // term_window_layout worked out.
    HWND h = CreateWindow("TERMSCREENTEST", "Terminal", WS_POPUP, 0, 0, cx, cy, 0, 0, 0, nullptr);
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
    EXPECT_TRUE(desktop_snapshot(dir_ + "/screen.png"));
    gdi::Surface out;
    EXPECT_TRUE(desktop_window_pixels(h, &out, true));
    DestroyWindow(h);
    return out;
  }
  // Pixels of colour c in the cell at position p.
  int ink(const gdi::Surface& s, int columns, int p, COLORREF c) {
    // The 2 is the margin term_paint leaves around the screen. Position 101 on 80 columns is
    // column 21, row 1, so the cell starts at 2 + 21 * cell_w across and 2 + cell_h down.
    int x0 = 2 + p % columns * paint_setup.cell_w, y0 = 2 + p / columns * paint_setup.cell_h, n = 0;
    for (int y = y0; y < y0 + paint_setup.cell_h; y++)
      for (int x = x0; x < x0 + paint_setup.cell_w; x++) n += s.at(x, y) == gdi::display_color(c);
    return n;
  }
  std::string dir_;
};

// Each field with something to show has its colour in its first character's cell; the status
// line's text is drawn under the screen.
TEST_F(TermWindowTest, ACorpusScreenInItsFieldsColoursWithTheStatusLine) {
  std::string file = corpus + "b3270-ignore_eor.s3270";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no recordings: " << file << " is missing";
  std::ifstream f(file);
  std::stringstream all;
  all << f.rdbuf();
  TermScreen s{};
  std::string why;
  ASSERT_TRUE(corpus_screen::load(all.str(), &s, &why)) << why;
  // Columns 0, 1, 4 and 78 carry characters and the others are blank; the status checks at the end
  // of the test depend on these places.
  const char status[] = "4B  A                                                                         A  ";
  for (int c = 0; c < TERM_STATUS_COLUMNS; c++) s.status[c] = status[c] == ' ' ? 0x10 : zurutils_char_buffer(status[c], FALSE);
  // The cursor inverts its cell, which would swap text and background in a pixel count taken
  // there.
  put_word(&s, TERM_GEOM_CURSOR, 3000);  // the cursor out of the way
  gdi::Surface px = show(s);
  std::vector<TermCell> cells;
  term_cells(s, paint_tables, &cells);
  int columns = term_columns(s), checked = 0;
  for (int p = 0; p < term_size(s); p++) {
    if (!cells[(size_t)p].field_attribute) continue;
    // Searches for the field's first visible character. Nulls and non-display text are already
    // blanks in cells, so they are stepped over as well.
    int q = p + 1;
    while (q < term_size(s) && !cells[(size_t)q].field_attribute && cells[(size_t)q].ch == ' ') q++;
    // A field with nothing visible before the next attribute or the screen's end is left out; the
    // search does not wrap to position 0.
    if (q >= term_size(s) || cells[(size_t)q].field_attribute) continue;
    const TermCell& c = cells[(size_t)q];
    COLORREF want = term_colour(c.colour);
    // In reverse the field's colour fills the background, so a good part of the cell must have it.
    // In normal text only the strokes do, and a few pixels are enough.
    if (c.highlight == TERM_HL_REVERSE) {
      EXPECT_GT(ink(px, columns, q, want), paint_setup.cell_w * paint_setup.cell_h / 3) << "reverse at " << q;
    } else {
      EXPECT_GT(ink(px, columns, q, want), 3) << "field at " << p << ", colour " << (int)c.colour << ", cell " << q;
    }
    checked++;
  }
  // Without this minimum the loop would also pass on a screen where it found no field to check.
  EXPECT_GE(checked, 10) << "fields with text";
  int rows = term_size(s) / columns;
  int top = term_status_top(rows, paint_setup.cell_h);
  // Counts pixels that differ from black in one status column, whatever the text colour. Column 4
  // spans 2 + 4 * cell_w up to, but not including, 2 + 5 * cell_w.
  auto status_ink = [&](int column) {
    int n = 0;
    for (int y = top; y < top + paint_setup.cell_h; y++)
      for (int x = 2 + column * paint_setup.cell_w; x < 2 + (column + 1) * paint_setup.cell_w; x++)
        n += px.at(x, y) != gdi::display_color(RGB(0, 0, 0));
    return n;
  };
  EXPECT_GT(status_ink(0), 3) << "the status line's first symbol";
  EXPECT_GT(status_ink(1), 3);
  EXPECT_GT(status_ink(4), 3);
  EXPECT_EQ(status_ink(2), 0);
  EXPECT_EQ(status_ink(40), 0);
  EXPECT_GT(status_ink(78), 3) << "the session's letter";
}

// The cursor is an inverted cell; blinking characters hide in the blink's off phase;
// underscored cells have their line at the cell's foot.
TEST_F(TermWindowTest, CursorBlinkAndUnderscore) {
  TermScreen s = blank_screen(1920, 80);
  BYTE a = zurutils_char_buffer('A', FALSE);
  s.ps[0] = 0xC0;
  s.attr[0] = 0x40 | (7 << 3);  // blinking white
  s.ps[1] = a;
  s.ps[100] = 0xC0;
  s.attr[100] = 0xC0 | (6 << 3);  // underscored yellow
  s.ps[101] = a;
  s.ps[102] = a;
  // Position 81 is row 1, column 1, a null in the blinking white field. Its cell is plain black,
  // so inverting it must give white in every pixel.
  put_word(&s, TERM_GEOM_CURSOR, 81);
  const COLORREF white = RGB(255, 255, 255), yellow = RGB(255, 255, 0);
  gdi::Surface on = show(s);
  EXPECT_GT(ink(on, 80, 1, white), 3) << "blink shown";
  EXPECT_EQ(ink(on, 80, 81, white), paint_setup.cell_w * paint_setup.cell_h) << "the cursor on a blank: a white block";
  // The last pixel line of row 1, where the underscore is drawn: with cells 13 pixels high it is 2
  // + 13 + 12 = 27.
  int foot = 2 + 1 * paint_setup.cell_h + paint_setup.cell_h - 1;
  int x = 2 + 21 * paint_setup.cell_w + 1;  // position 101 is row 1, column 21
  EXPECT_EQ(on.at(x, foot), gdi::display_color(yellow)) << "underscore";
  // show paints a new window with this setting, so the hidden character cannot be left over from
  // the first picture.
  paint_setup.blink_on = false;
  gdi::Surface off = show(s);
  EXPECT_EQ(ink(off, 80, 1, white), 0) << "blink hidden";
  EXPECT_GT(ink(off, 80, 101, yellow), 3) << "the rest stays";
}

// A new screen paints only the bands that look different, and what the window then shows is
// what a whole repaint of the new screen shows.
TEST_F(TermWindowTest, AChangedScreenPaintsItsChangedRowsToTheWholeRepaintsPixels) {
  BYTE a = zurutils_char_buffer('A', FALSE), b = zurutils_char_buffer('B', FALSE);
  // The base screen has three fields: 0 to 399 protected, 400 to 809 unprotected, and 810 to 1919
  // underscored yellow. Letters are spread over them so that a wrong colour or a row left
  // unpainted shows up in the pixels.
  TermScreen base = blank_screen(1920, 80);
  base.ps[0] = 0xE0;  // protected: blue
  for (int p = 1; p < 80; p++) base.ps[p] = a;
  base.ps[400] = 0xC0;  // unprotected: green on to the end, and round to the rows before the first field
  for (int p = 401; p < 1920; p += 7) base.ps[p] = b;
  base.ps[810] = 0xC0;
  base.attr[810] = 0xC0 | (6 << 3);  // underscored yellow
  base.ps[811] = a;
  put_word(&base, TERM_GEOM_CURSOR, 90);
  std::memset(base.status, 0x10, sizeof base.status);
  // The band counts follow from 80 positions a row. Position 1000 is in row 12, one band. The
  // attribute at 400 rules up to 809, so rows 5 to 10 change and join into one. The cursor leaves
  // row 1 (position 90) for row 18 (position 1500), which are apart, so two. The field at 810
  // reaches the end, so rows 10 to 23 are one.
  struct Case {
    const char* what;
    void (*change)(TermScreen*);
    int bands;  // as the terminal would invalidate them
  } cases[] = {
      {"one character", [](TermScreen* s) { s->ps[1000] = zurutils_char_buffer('Z', FALSE); }, 1},
      {"a field attribute recolours the rows after it",
       [](TermScreen* s) { s->ps[400] = 0xE8; }, 1},  // rows 5 to 10 are one band
      {"the cursor moves", [](TermScreen* s) { put_word(s, TERM_GEOM_CURSOR, 1500); }, 2},
      {"the status line", [](TermScreen* s) { s->status[5] = zurutils_char_buffer('X', FALSE); }, 1},
      {"underscore to reverse", [](TermScreen* s) { s->attr[810] = 0x80 | (6 << 3); }, 1},
      {"a null becomes a blank: nothing a person sees", [](TermScreen* s) { s->ps[1501] = 0x10; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a new copy of base, so the changes do not add up.
    TermScreen after = base;
    c.change(&after);
    std::vector<TermCell> was, now;
    term_cells(base, paint_tables, &was);
    term_cells(after, paint_tables, &now);
    std::vector<RECT> bands;
    ASSERT_TRUE(term_changed_bands(base, was, after, now, paint_setup, &bands));
    EXPECT_EQ((int)bands.size(), c.bands);
    gdi::Surface whole = show(after);
    // The old screen shown, the new one painted in the bands only.
    painted = &base;
    int cx, cy;
    term_window_layout(24, 80, paint_setup.cell_w, paint_setup.cell_h, &cx, &cy);
    HWND h = CreateWindow("TERMSCREENTEST", "Terminal", WS_POPUP, 0, 0, cx, cy, 0, 0, 0, nullptr);
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
    // Switching the pointer paints nothing by itself: the window keeps the old screen's pixels
    // until the bands are invalidated.
    painted = &after;
    for (const RECT& band : bands) InvalidateRect(h, &band, TRUE);
    // The bands are painted together here. With no bands there is nothing to paint, and the old
    // picture must already equal the whole repaint.
    UpdateWindow(h);
    gdi::Surface partial;
    ASSERT_TRUE(desktop_window_pixels(h, &partial, true));
    DestroyWindow(h);
    // The sizes are asserted first because the loop below reads both surfaces with the same
    // coordinates.
    ASSERT_EQ(partial.width, whole.width);
    ASSERT_EQ(partial.height, whole.height);
    int differ = 0;
    for (int y = 0; y < whole.height; y++)
      for (int x = 0; x < whole.width; x++) differ += partial.at(x, y) != whole.at(x, y);
    EXPECT_EQ(differ, 0);
  }
  // 3440 positions on 80 columns are 43 rows instead of 24, so rows cannot be compared one to one
  // and the function returns false.
  TermScreen wider = blank_screen(3440, 80);
  std::vector<TermCell> was, now;
  term_cells(base, paint_tables, &was);
  term_cells(wider, paint_tables, &now);
  std::vector<RECT> bands;
  EXPECT_FALSE(term_changed_bands(base, was, wider, now, paint_setup, &bands)) << "a new shape paints it all";
}

}  // namespace
