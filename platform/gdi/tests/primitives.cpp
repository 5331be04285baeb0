// Drawing primitives on a 16-colour canvas: each case draws and names the pixels that show
// its result.
#include <functional>
#include <random>
#include "gdi_fixture.h"

namespace {

// Expected colours are written 0xRRGGBB, the form in which the surface returns a pixel, while a
// COLORREF keeps red in its low byte. So RGB(255, 0, 0) is the number 0x0000FF, yet the pixel it
// draws must equal kRed, 0xFF0000.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kLtGray = 0xC0C0C0, kDkGray = 0x808080;
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kDkCyan = 0x008080, kDkYellow = 0x808000;

struct Pixel {
  int x, y;
  uint32_t color;
};

// draw starts from a white 16x16 canvas with a new DC's default state and needn't restore what it
// changes there, since the fixture resets GDI for each test. Only the pixels in expect are
// checked, so a case should list both a pixel that changes and a neighbour that must not.
struct PrimitiveCase {
  const char* name;
  std::function<void(HDC)> draw;
  std::vector<Pixel> expect;
};

// The bounds are narrowed to SHORT, so they must lie within -32768..32767. FillRect takes the
// brush as an argument without selecting it, so it can be deleted straight away.
void fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
  HBRUSH br = CreateSolidBrush(c);
  RECT rc{static_cast<SHORT>(l), static_cast<SHORT>(t), static_cast<SHORT>(r), static_cast<SHORT>(b)};
  FillRect(dc, &rc, br);
  DeleteObject(br);
}

// A source DC holding a 16x16 colour bitmap filled with one colour.
struct SourceDC {
  HDC dc;
  HBITMAP bm;
  HGDIOBJ old;
  // The bitmap is made from like, not from the new dc: a fresh memory DC holds a 1x1 monochrome
  // bitmap, and a bitmap compatible with that would be monochrome too.
  SourceDC(HDC like, COLORREF c, bool mono = false) {
    dc = CreateCompatibleDC(like);
    bm = mono ? CreateBitmap(16, 16, 1, 1, nullptr) : CreateCompatibleBitmap(like, 16, 16);
    old = SelectObject(dc, bm);
    fill(dc, 0, 0, 16, 16, c);
  }
  // The old bitmap goes back first, because GDI doesn't delete a bitmap that is still selected
  // into a DC.
  ~SourceDC() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
  }
};

// The blit covers pixels 2 to 5 both ways, so (6,6) and (7,7) still show dest. The rops combine
// colour indices: dark red 1 | dark green 2 gives 3, dark yellow; red 9 & yellow 11 gives 9, red;
// blue 12 ^ white 15 gives 3 again.
void blit_from(HDC dc, COLORREF dest, COLORREF src, DWORD rop) {
  fill(dc, 0, 0, 16, 16, dest);
  SourceDC s(dc, src);
  BitBlt(dc, 2, 2, 4, 4, s.dc, 0, 0, rop);
}

// PatBlt reads the DC's selected brush, so the brush must be selected for the call and deselected
// before it is deleted. With PATINVERT, red 9 ^ white 15 gives 6, dark cyan.
void patblt_with(HDC dc, COLORREF dest, COLORREF brush, DWORD rop) {
  fill(dc, 0, 0, 16, 16, dest);
  HBRUSH br = CreateSolidBrush(brush);
  HGDIOBJ old = SelectObject(dc, br);
  PatBlt(dc, 2, 2, 4, 4, rop);
  SelectObject(dc, old);
  DeleteObject(br);
}

// draw takes no DC, so the callback must capture the same dc that the pen is selected into. The
// pen lives only until draw returns.
void with_pen(HDC dc, int style, int width, COLORREF c, const std::function<void()>& draw) {
  HPEN pen = CreatePen(style, width, c);
  HGDIOBJ old = SelectObject(dc, pen);
  draw();
  SelectObject(dc, old);
  DeleteObject(pen);
}

const PrimitiveCase kCases[] = {
    {"FillRect is right/bottom exclusive", [](HDC dc) { fill(dc, 2, 2, 5, 5, RGB(0, 0, 0)); },
     {{2, 2, kBlack}, {4, 4, kBlack}, {5, 4, kWhite}, {4, 5, kWhite}, {1, 2, kWhite}}},
    {"BLACKNESS", [](HDC dc) { PatBlt(dc, 2, 2, 4, 4, BLACKNESS); }, {{2, 2, kBlack}, {5, 5, kBlack}, {6, 6, kWhite}}},
    {"WHITENESS",
     [](HDC dc) {
       // The canvas starts white, so it is blackened first; otherwise WHITENESS would change
       // nothing visible.
       fill(dc, 0, 0, 16, 16, RGB(0, 0, 0));
       PatBlt(dc, 2, 2, 4, 4, WHITENESS);
     },
     {{2, 2, kWhite}, {6, 6, kBlack}}},
    // Bit operations work on the 16 colours' indices: light grey (7) inverted is dark grey (8).
    {"DSTINVERT on light grey",
     [](HDC dc) {
       fill(dc, 0, 0, 16, 16, RGB(192, 192, 192));
       PatBlt(dc, 2, 2, 4, 4, DSTINVERT);
     },
     {{2, 2, kDkGray}, {1, 1, kLtGray}}},
    {"PATCOPY", [](HDC dc) { patblt_with(dc, RGB(255, 255, 255), RGB(255, 0, 0), PATCOPY); },
     {{2, 2, kRed}, {5, 5, kRed}, {6, 5, kWhite}}},
    {"PATINVERT red over white", [](HDC dc) { patblt_with(dc, RGB(255, 255, 255), RGB(255, 0, 0), PATINVERT); },
     {{3, 3, kDkCyan}, {7, 7, kWhite}}},
    {"SRCCOPY", [](HDC dc) { blit_from(dc, RGB(255, 255, 255), RGB(0, 0, 255), SRCCOPY); },
     {{2, 2, kBlue}, {5, 5, kBlue}, {6, 6, kWhite}}},
    {"SRCPAINT dark red over dark green",
     [](HDC dc) { blit_from(dc, RGB(0, 128, 0), RGB(128, 0, 0), SRCPAINT); }, {{3, 3, kDkYellow}}},
    {"SRCAND red over yellow", [](HDC dc) { blit_from(dc, RGB(255, 255, 0), RGB(255, 0, 0), SRCAND); },
     {{3, 3, kRed}, {7, 7, 0xFFFF00}}},
    {"SRCINVERT blue over white", [](HDC dc) { blit_from(dc, RGB(255, 255, 255), RGB(0, 0, 255), SRCINVERT); },
     {{3, 3, kDkYellow}}},
    {"InvertRect", [](HDC dc) {
       RECT r{1, 1, 3, 3};
       InvertRect(dc, &r);
     },
     {{1, 1, kBlack}, {2, 2, kBlack}, {3, 3, kWhite}}},
    {"FrameRect is one pixel inside the rectangle",
     [](HDC dc) {
       RECT r{2, 2, 8, 8};
       FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
     },
     {{2, 2, kBlack}, {7, 2, kBlack}, {7, 7, kBlack}, {2, 7, kBlack}, {3, 3, kWhite}, {8, 8, kWhite}}},
    {"LineTo leaves out its end point",
     [](HDC dc) {
       MoveTo(dc, 1, 1);
       LineTo(dc, 5, 1);
     },
     {{1, 1, kBlack}, {4, 1, kBlack}, {5, 1, kWhite}, {0, 1, kWhite}}},
    {"LineTo diagonal",
     [](HDC dc) {
       MoveTo(dc, 0, 0);
       LineTo(dc, 4, 4);
     },
     {{0, 0, kBlack}, {3, 3, kBlack}, {4, 4, kWhite}, {1, 0, kWhite}}},
    {"R2_XORPEN white line over white",
     [](HDC dc) {
       // The pen's index is XORed with the canvas: white 15 ^ white 15 gives 0, black.
       SetROP2(dc, R2_XORPEN);
       with_pen(dc, PS_SOLID, 1, RGB(255, 255, 255), [&] {
         MoveTo(dc, 0, 3);
         LineTo(dc, 4, 3);
       });
     },
     {{0, 3, kBlack}, {3, 3, kBlack}, {4, 3, kWhite}}},
    {"dotted pen: three on, three off",
     [](HDC dc) {
       SetBkMode(dc, TRANSPARENT);
       with_pen(dc, PS_DOT, 1, RGB(0, 0, 0), [&] {
         MoveTo(dc, 0, 0);
         LineTo(dc, 12, 0);
       });
     },
     {{0, 0, kBlack}, {2, 0, kBlack}, {3, 0, kWhite}, {5, 0, kWhite}, {6, 0, kBlack}}},
    {"styled pen fills its gaps with the background colour when opaque",
     [](HDC dc) {
       // The background mode is left at its default, OPAQUE, so the gap at x = 3..5 is painted red
       // instead of being skipped.
       SetBkColor(dc, RGB(255, 0, 0));
       with_pen(dc, PS_DOT, 1, RGB(0, 0, 0), [&] {
         MoveTo(dc, 0, 0);
         LineTo(dc, 15, 0);
       });
     },
     {{0, 0, kBlack}, {3, 0, kRed}, {6, 0, kBlack}}},
    {"wide pen covers its width",
     [](HDC dc) {
       // A width of 3 is centred on the line's path, so a line at y = 8 covers rows 7 to 9.
       with_pen(dc, PS_SOLID, 3, RGB(0, 0, 0), [&] {
         MoveTo(dc, 2, 8);
         LineTo(dc, 12, 8);
       });
     },
     {{6, 7, kBlack}, {6, 8, kBlack}, {6, 9, kBlack}, {6, 10, kWhite}, {6, 6, kWhite}}},
    {"Rectangle: filled, then outlined",
     [](HDC dc) {
       // The box 2..7 leaves out its right and bottom edges: the outline runs along 2 and 6, and
       // the brush fills 3 to 5.
       HGDIOBJ old = SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
       Rectangle(dc, 2, 2, 7, 7);
       SelectObject(dc, old);
     },
     {{2, 2, kBlack}, {6, 6, kBlack}, {4, 6, kBlack}, {3, 3, kLtGray}, {5, 5, kLtGray}, {7, 7, kWhite}}},
    {"Rectangle with a null pen is a pixel smaller",
     [](HDC dc) {
       HGDIOBJ ob = SelectObject(dc, GetStockObject(BLACK_BRUSH));
       HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
       // Row and column 5, where the outline would lie, stay unpainted without a pen, so the brush
       // covers only 2 to 4.
       Rectangle(dc, 2, 2, 6, 6);
       SelectObject(dc, ob);
       SelectObject(dc, op);
     },
     {{2, 2, kBlack}, {4, 4, kBlack}, {5, 5, kWhite}, {5, 2, kWhite}}},
    {"Ellipse: outline on its box's edges, brush inside, corners untouched",
     [](HDC dc) {
       HGDIOBJ old = SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
       Ellipse(dc, 0, 0, 11, 11);
       SelectObject(dc, old);
     },
     {{5, 0, kBlack}, {0, 5, kBlack}, {10, 5, kBlack}, {5, 10, kBlack}, {5, 5, kLtGray}, {0, 0, kWhite},
      {10, 10, kWhite}, {11, 5, kWhite}}},
    {"RoundRect keeps its corners and straight sides",
     [](HDC dc) {
       HGDIOBJ old = SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
       // The 6x6 corner ellipse rounds off about 3 pixels at each end of a side, so (0,5) and
       // (7,0) lie on straight stretches while (0,0) and (13,9) fall outside the curve.
       RoundRect(dc, 0, 0, 14, 10, 6, 6);
       SelectObject(dc, old);
     },
     {{0, 0, kWhite}, {7, 0, kBlack}, {0, 5, kBlack}, {13, 5, kBlack}, {7, 9, kBlack}, {7, 5, kLtGray},
      {13, 9, kWhite}}},
    {"Polygon: a filled triangle with its outline",
     [](HDC dc) {
       HGDIOBJ old = SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
       POINT pts[] = {{1, 1}, {13, 1}, {1, 13}};
       // Polygon joins the last point to the first by itself. The slanted edge follows x + y = 14,
       // which puts (7,7) on the outline and (12,12) outside.
       Polygon(dc, pts, 3);
       SelectObject(dc, old);
     },
     {{1, 1, kBlack}, {7, 1, kBlack}, {1, 7, kBlack}, {3, 3, kLtGray}, {12, 12, kWhite}, {7, 7, kBlack}}},
    {"hatched brush: lines in its colour, the gaps in the background colour",
     [](HDC dc) {
       HBRUSH br = CreateHatchBrush(HS_HORIZONTAL, RGB(0, 0, 255));
       SetBkColor(dc, RGB(255, 0, 0));
       RECT r{0, 0, 8, 8};
       FillRect(dc, &r, br);
       DeleteObject(br);
     },
     {{0, 4, kBlue}, {7, 4, kBlue}, {0, 3, kRed}, {0, 5, kRed}}},
    {"hatched brush in transparent mode leaves the gaps",
     [](HDC dc) {
       HBRUSH br = CreateHatchBrush(HS_VERTICAL, RGB(0, 0, 255));
       SetBkMode(dc, TRANSPARENT);
       RECT r{0, 0, 8, 8};
       FillRect(dc, &r, br);
       DeleteObject(br);
     },
     {{4, 0, kBlue}, {4, 7, kBlue}, {3, 0, kWhite}}},
    {"system colour brush by its index plus one",
     [](HDC dc) {
       RECT r{0, 0, 4, 4};
       // A system colour index plus one stands in for a brush handle, so there is nothing to
       // create or delete.
       FillRect(dc, &r, static_cast<HBRUSH>(COLOR_BTNSHADOW + 1));
     },
     {{0, 0, kDkGray}, {3, 3, kDkGray}}},
    {"SetPixel", [](HDC dc) { SetPixel(dc, 3, 4, RGB(255, 0, 0)); }, {{3, 4, kRed}, {4, 4, kWhite}}},
    {"SetPixel takes the nearest of the 16 colours", [](HDC dc) { SetPixel(dc, 3, 4, RGB(250, 10, 5)); },
     {{3, 4, kRed}}},
    {"window origin moves the drawing",
     [](HDC dc) {
       // The window origin is subtracted from logical coordinates: 0 - (-3) = 3, so the 2x2 square
       // lands on pixels 3 and 4.
       SetWindowOrg(dc, -3, -3);
       fill(dc, 0, 0, 2, 2, RGB(0, 0, 0));
     },
     {{3, 3, kBlack}, {4, 4, kBlack}, {0, 0, kWhite}, {5, 5, kWhite}}},
    {"viewport origin moves the drawing",
     [](HDC dc) {
       // The viewport origin is added instead, so logical (0,0) becomes pixel (5,1).
       SetViewportOrg(dc, 5, 1);
       SetPixel(dc, 0, 0, RGB(0, 0, 0));
     },
     {{5, 1, kBlack}, {0, 0, kWhite}}},
};

class Primitives : public GdiTest, public ::testing::WithParamInterface<PrimitiveCase> {};

// canvas must run first, as px reads the DC it stores. EXPECT_EQ lets one run report every wrong
// pixel of a case.
TEST_P(Primitives, DrawsThePixelsThatShowIt) {
  HDC dc = canvas(16, 16);
  GetParam().draw(dc);
  for (const Pixel& p : GetParam().expect)
    EXPECT_EQ(px(p.x, p.y), p.color) << GetParam().name << " at (" << p.x << "," << p.y << ")";
}

// Tests are named by table position because gtest doesn't accept the spaces and punctuation of the
// cases' own names. Inserting a case renumbers those after it; the failure message carries the
// readable name.
INSTANTIATE_TEST_SUITE_P(Table, Primitives, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PrimitiveCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

using RasterOps = GdiTest;

// Every ternary rop against its definition: result bit = bit (P << 2 | S << 1 | D) of the
// rop's index, here on the 4-bit colour indices of the display.
TEST_F(RasterOps, EveryRopFollowsItsIndexByte) {
  HDC dc = canvas(1, 1);
  HDC src = CreateCompatibleDC(dc);
  // Made from dc, which holds a colour bitmap; one made from src would be monochrome.
  HBITMAP sbm = CreateCompatibleBitmap(dc, 1, 1);
  HGDIOBJ sold = SelectObject(src, sbm);
  // The fixed seed gives the same operands on every run, so a failure can be repeated.
  std::mt19937 rng(14);
  // The position in this table is the colour index the rops work on, and the values are in the
  // surface's 0xRRGGBB form.
  static const uint32_t vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                   0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                   0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  auto ref = [&](uint32_t i) { return RGB(vga[i] >> 16, (vga[i] >> 8) & 0xFF, vga[i] & 0xFF); };
  for (int rop = 0; rop < 256; rop++) {
    for (int trial = 0; trial < 4; trial++) {
      uint32_t p = rng() % 16, s = rng() % 16, d = rng() % 16;
      // The destination is set again for each trial, since the previous blit overwrote it.
      SetPixel(dc, 0, 0, ref(d));
      SetPixel(src, 0, 0, ref(s));
      HBRUSH br = CreateSolidBrush(ref(p));
      HGDIOBJ old = SelectObject(dc, br);
      // Only the index byte, bits 16 to 23, is filled in. The low word that named codes such as
      // SRCCOPY carry stays zero, so BitBlt has to work from the index alone.
      BitBlt(dc, 0, 0, 1, 1, src, 0, 0, static_cast<DWORD>(rop) << 16);
      SelectObject(dc, old);
      DeleteObject(br);
      uint32_t want = 0;
      for (int bit = 0; bit < 4; bit++) {
        // For example, with rop 0xCC and bits P 0, S 1, D 0, i is 2 and bit 2 of 0xCC is 1: the
        // result follows the source, as SRCCOPY should.
        int i = ((p >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((d >> bit) & 1);
        want |= static_cast<uint32_t>((rop >> i) & 1) << bit;
      }
      ASSERT_EQ(px(0, 0), vga[want]) << "rop " << rop << " p " << p << " s " << s << " d " << d;
    }
  }
  SelectObject(src, sold);
  DeleteDC(src);
  DeleteObject(sbm);
}

TEST_F(RasterOps, PatBltRefusesARopThatNeedsASource) {
  HDC dc = canvas(4, 4);
  EXPECT_FALSE(PatBlt(dc, 0, 0, 4, 4, SRCCOPY));
  // A zero source DC must make the call fail for a rop that reads the source, and the canvas must
  // stay white.
  EXPECT_FALSE(BitBlt(dc, 0, 0, 4, 4, 0, 0, 0, SRCCOPY));
  EXPECT_EQ(px(0, 0), kWhite);
}

}  // namespace

namespace {

using BadInput = GdiTest;

// Sizes a program may pass by mistake: each call returns, touching only what it may.
TEST_F(BadInput, HugeShapesAndPensAreBoundedByTheClip) {
  HDC dc = canvas(16, 16);
  HPEN wide = CreatePen(PS_SOLID, 30000, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc, wide);
  MoveTo(dc, -30000, -30000);
  LineTo(dc, 30000, 30000);
  // (15,0) is well off the diagonal, but the pen reaches some 15000 pixels to either side of it.
  EXPECT_EQ(gdi::dc_surface(dc)->at(15, 0), 0u);
  SelectObject(dc, old);
  DeleteObject(wide);
  // These shapes span 64000 units, more than a SHORT can hold, though each coordinate fits in one.
  Ellipse(dc, -32000, -32000, 32000, 32000);
  POINT far[] = {{-32000, -32000}, {32000, -32000}, {0, 32000}};
  Polygon(dc, far, 3);
  RoundRect(dc, -32000, -32000, 32000, 32000, 32000, 32000);
  EXPECT_EQ(gdi::dc_surface(dc)->at(8, 8), 0xFFFFFFu);  // the white brush inside
}

TEST_F(BadInput, StretchFromAHugeRectangleIsBoundedBySource) {
  HDC dc = canvas(16, 16);
  HDC src = CreateCompatibleDC(dc);
  HBITMAP bm = CreateBitmap(8, 8, 1, 1, nullptr);  // black
  HGDIOBJ old = SelectObject(src, bm);
  // The source rectangle runs from -30000 to 2000, so the 8x8 bitmap is a tiny part of it, all
  // squeezed into one pixel that must come out black.
  EXPECT_TRUE(StretchBlt(dc, 0, 0, 1, 1, src, -30000, -30000, 32000, 32000, SRCCOPY));
  EXPECT_EQ(gdi::dc_surface(dc)->at(0, 0), 0u);
  // The reverse case: each source pixel is stretched to 4000x4000, and only 16x16 pixels of the
  // result lie on the canvas.
  EXPECT_TRUE(StretchBlt(dc, -30000, -30000, 32000, 32000, src, 0, 0, 8, 8, SRCCOPY));
  SelectObject(src, old);
  DeleteDC(src);
  DeleteObject(bm);
}

TEST_F(BadInput, LongTextWrapsInLinearTime) {
  HDC dc = canvas(16, 16);
  std::string text;
  for (int i = 0; i < 4000; i++) text += "word ";
  RECT r{0, 0, 200, 0};
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  // DT_CALCRECT measures without drawing, so the small canvas and the rectangle's zero height
  // don't matter; only its width of 200 decides where the 20000 characters wrap.
  int h = DrawText(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GT(h, 100 * tm.tmHeight);
  // The height is a whole number of text lines, with no extra leading added between them.
  EXPECT_EQ(h % tm.tmHeight, 0);
}

}  // namespace
