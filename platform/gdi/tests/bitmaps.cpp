// Bitmaps: monochrome and colour conversion, bits, DIBs of every depth, stretching; colours:
// dithering, the 256-colour display, system colours; PNG pictures.
#include <dirent.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include "gdi_fixture.h"

namespace {

// Exercises bitmaps, colours and picture output by drawing through the public GDI calls and
// reading single pixels back. Most tests draw on the fixture's canvas and check it with px; MemDC
// supplies further bitmaps to copy from or to, and make_dib builds DIBs in memory with known
// contents. Expected pixels are written as 0xRRGGBB, whereas RGB() yields a COLORREF with red in
// the low byte, so the two forms must not be mixed.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF;
constexpr uint32_t kLtGray = 0xC0C0C0;

// A memory DC with its own bitmap, freed at the end of the scope.
struct MemDC {
  HDC dc;
  HBITMAP bm;
  // What the DC held before bm, kept so the destructor can put it back.
  HGDIOBJ old;
  // Members are initialised in declaration order, so dc must stay declared before old, whose
  // initialiser selects into it. The object takes ownership of b.
  MemDC(HBITMAP b) : dc(CreateCompatibleDC(0)), bm(b), old(SelectObject(dc, b)) {}
  ~MemDC() {
    // The bitmap has to be out of the DC before it is deleted, so the order of these three calls
    // matters.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
  }
  uint32_t at(int x, int y) const { return gdi::dc_surface(dc)->at(x, y); }
};

using Bitmaps = GdiTest;

// Monochrome bits: 1 is white; rows padded to 16 bits.
const BYTE kChecker[] = {0xAA, 0x00, 0x55, 0x00};  // 8x2: 10101010 / 01010101

// Row 0 is 0xAA, 10101010, so x = 0 is a 1 bit and x = 1 a 0 bit; row 1 is 0x55 and swaps them.
TEST_F(Bitmaps, MonochromeToColourUsesTextAndBackgroundColours) {
  HDC dc = canvas(8, 2);
  MemDC mono(CreateBitmap(8, 2, 1, 1, kChecker));
  SetTextColor(dc, RGB(255, 0, 0));
  SetBkColor(dc, RGB(0, 0, 255));
  BitBlt(dc, 0, 0, 8, 2, mono.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(px(0, 0), kBlue);  // 1 bit: background colour
  EXPECT_EQ(px(1, 0), kRed);   // 0 bit: text colour
  EXPECT_EQ(px(0, 1), kRed);
  EXPECT_EQ(px(1, 1), kBlue);
}

TEST_F(Bitmaps, ColourToMonochromeMakesTheSourceBackgroundWhite) {
  HDC dc = canvas(4, 1);
  SetPixel(dc, 0, 0, RGB(192, 192, 192));
  SetPixel(dc, 1, 0, RGB(0, 0, 0));
  SetPixel(dc, 2, 0, RGB(255, 255, 255));
  SetPixel(dc, 3, 0, RGB(192, 192, 192));
  // Set on the source DC before the copy: the conversion compares each pixel with this colour and
  // does not go by brightness.
  SetBkColor(dc, RGB(192, 192, 192));
  MemDC mono(CreateBitmap(4, 1, 1, 1, nullptr));
  BitBlt(mono.dc, 0, 0, 4, 1, dc, 0, 0, SRCCOPY);
  EXPECT_EQ(mono.at(0, 0), kWhite);
  EXPECT_EQ(mono.at(1, 0), kBlack);
  EXPECT_EQ(mono.at(2, 0), kBlack);  // white, but not the background colour
  EXPECT_EQ(mono.at(3, 0), kWhite);
}

// The usual transparent-bitmap recipe: a monochrome mask with SRCAND, then the image with
// SRCINVERT leaves the destination where the mask is white.
TEST_F(Bitmaps, MaskAndImageMakeATransparentDraw) {
  HDC dc = canvas(8, 2);
  RECT all{0, 0, 8, 2};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  MemDC mask(CreateBitmap(8, 2, 1, 1, kChecker));
  MemDC image(CreateCompatibleBitmap(screen(), 8, 2));
  // The image has to be black wherever the mask is white, because XOR with black leaves the
  // destination alone.
  PatBlt(image.dc, 0, 0, 8, 2, BLACKNESS);
  SetPixel(image.dc, 1, 0, RGB(255, 0, 0));
  // Black text on a white background expands the mask to all zeros and all ones, so SRCAND either
  // clears a pixel or keeps it.
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  BitBlt(dc, 0, 0, 8, 2, mask.dc, 0, 0, SRCAND);
  BitBlt(dc, 0, 0, 8, 2, image.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(px(0, 0), kLtGray);  // mask white: the destination shows
  EXPECT_EQ(px(1, 0), kRed);     // mask black: the image
  // Bit 3 of 0xAA is 0, so the mask blackens this pixel, and the black image XORed on top changes
  // nothing.
  EXPECT_EQ(px(3, 0), kBlack);
}

TEST_F(Bitmaps, BitmapBitsRoundTrip) {
  HBITMAP mono = CreateBitmap(8, 2, 1, 1, kChecker);
  BYTE out[4] = {};
  // Eight pixels fill one byte, padded to two per row, so two rows make 4 bytes.
  EXPECT_EQ(GetBitmapBits(mono, sizeof out, out), 4);
  EXPECT_EQ(std::memcmp(out, kChecker, 4), 0);
  HBITMAP color = CreateBitmap(3, 1, 1, 4, nullptr);
  // Each nibble is a colour index, left pixel first: 9, C, F. Three pixels take 12 bits, and the
  // last nibble pads the row to 16.
  const BYTE nibbles[] = {0x9C, 0xF0};  // red, blue, white
  EXPECT_EQ(SetBitmapBits(color, sizeof nibbles, nibbles), 2);
  EXPECT_EQ(gdi::bitmap_surface(color)->at(0, 0), kRed);
  EXPECT_EQ(gdi::bitmap_surface(color)->at(1, 0), kBlue);
  EXPECT_EQ(gdi::bitmap_surface(color)->at(2, 0), kWhite);
  BYTE back[2] = {};
  GetBitmapBits(color, sizeof back, back);
  EXPECT_EQ(back[0], 0x9C);
  EXPECT_EQ(back[1], 0xF0);
  EXPECT_EQ(SetBitmapBits(color, 1, nibbles), 0);  // less than a row
  DeleteObject(mono);
  DeleteObject(color);
}

// A DIB of the given depth, 5x3, whose pixels are the given VGA colour indices (row 0 at the
// top), in the standard colour table of its depth.
struct Dib {
  std::vector<uint8_t> mem;
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(mem.data()); }
  // Depends on colors, so that must be set before the bits are located.
  uint8_t* bits() { return mem.data() + 40 + 4 * colors; }
  int colors = 0;
  int stride = 0;
};

// Rows of idx are given top first whatever the storage order. Index values must fit the depth and
// stay below 16, the size of the colour table here.
Dib make_dib(int bpp, bool top_down, const int idx[3][5]) {
  static const uint32_t vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                   0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                   0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  Dib d;
  // 2, 16 or 256 table entries; 24-bit pixels carry their own colour and have no table.
  d.colors = bpp == 24 ? 0 : 1 << bpp;
  // Rows are padded to 4 bytes. Five pixels take 4 bytes at 1 and 4 bits, 8 bytes at 8 bits (40
  // bits rounded up to 64), and 16 bytes at 24 bits (15 rounded up).
  d.stride = ((5 * bpp + 31) / 32) * 4;
  // The zero fill is needed because 1-bit and 4-bit pixels are ORed into place; it also leaves the
  // header fields not set below at 0.
  d.mem.assign(40 + 4 * d.colors + d.stride * 3, 0);
  BITMAPINFOHEADER& h = d.info()->bmiHeader;
  h.biSize = 40;
  h.biWidth = 5;
  // A negative height marks rows stored top-down.
  h.biHeight = top_down ? -3 : 3;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bpp);
  auto* q = reinterpret_cast<RGBQUAD*>(d.mem.data() + 40);
  // At 8 bits only the first 16 of the 256 entries get a colour; the others stay black.
  for (int i = 0; i < d.colors && i < 16; i++)
    q[i] = RGBQUAD{static_cast<BYTE>(vga[i]), static_cast<BYTE>(vga[i] >> 8), static_cast<BYTE>(vga[i] >> 16), 0};
  // The loop gave entry 1 the dark red of the VGA table; a monochrome DIB needs white there.
  if (bpp == 1) q[1] = RGBQUAD{255, 255, 255, 0};
  for (int y = 0; y < 3; y++) {
    // Bottom-up storage puts picture row 0 last, at stored row 2.
    uint8_t* row = d.bits() + d.stride * (top_down ? y : 2 - y);
    for (int x = 0; x < 5; x++) {
      int v = idx[y][x];
      switch (bpp) {
        // The leftmost pixel is the highest bit: x = 0 shifts by 7, x = 4 by 3.
        case 1: row[x / 8] |= static_cast<uint8_t>((v ? 1 : 0) << (7 - x % 8)); break;
        // An even x goes into the high nibble and an odd x into the low one.
        case 4: row[x / 2] |= static_cast<uint8_t>(v << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<uint8_t>(v); break;
        default:
          // 24-bit pixels are stored blue, green, red.
          row[3 * x] = static_cast<uint8_t>(vga[v]);
          row[3 * x + 1] = static_cast<uint8_t>(vga[v] >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(vga[v] >> 16);
      }
    }
  }
  return d;
}

TEST_F(Bitmaps, DibsOfEveryDepthRoundTrip) {
  // The fifteen indices all differ, so a shifted, swapped or mirrored pixel shows up in the
  // comparison.
  const int colour[3][5] = {{9, 12, 15, 0, 7}, {8, 1, 2, 3, 4}, {5, 6, 10, 11, 13}};
  const int mono[3][5] = {{1, 0, 1, 0, 1}, {0, 0, 1, 1, 0}, {1, 1, 1, 0, 0}};
  static const uint32_t vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                   0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                   0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int bpp : {1, 4, 8, 24}) {
    for (bool top_down : {false, true}) {
      const int(*idx)[5] = bpp == 1 ? mono : colour;
      Dib d = make_dib(bpp, top_down, idx);
      HBITMAP bm = CreateDIBitmap(screen(), &d.info()->bmiHeader, CBM_INIT, d.bits(), d.info(), DIB_RGB_COLORS);
      ASSERT_NE(bm, 0) << bpp;
      auto s = gdi::bitmap_surface(bm);
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
          EXPECT_EQ(s->at(x, y), bpp == 1 ? (idx[y][x] ? kWhite : kBlack) : vga[idx[y][x]])
              << bpp << " bits, top-down " << top_down << " at " << x << "," << y;
      Dib back = make_dib(bpp, top_down, idx);
      // The bits are wiped so that the comparison below passes only if GetDIBits really writes
      // them.
      std::memset(back.bits(), 0, static_cast<size_t>(back.stride) * 3);
      EXPECT_EQ(GetDIBits(screen(), bm, 0, 3, back.bits(), back.info(), DIB_RGB_COLORS), 3);
      // Compares whole rows, padding included; padding is zero in both buffers before the call.
      EXPECT_EQ(std::vector<uint8_t>(back.bits(), back.bits() + back.stride * 3),
                std::vector<uint8_t>(d.bits(), d.bits() + d.stride * 3))
          << bpp << " bits, top-down " << top_down;
      // Both tables start out equal, so this catches a call that writes different colours into the
      // first 16 entries.
      EXPECT_EQ(std::memcmp(back.mem.data() + 40, d.mem.data() + 40, 4 * std::min(d.colors, 16)), 0);
      DeleteObject(bm);
    }
  }
}

TEST_F(Bitmaps, GetDIBitsWithoutBitsFillsTheHeader) {
  HBITMAP bm = CreateCompatibleBitmap(screen(), 10, 7);
  Dib d = make_dib(4, false, (const int[3][5]){});
  // The pixels do not matter here; make_dib just provides a header with room for a 16-colour table
  // behind it.
  d.info()->bmiHeader.biBitCount = 0;
  EXPECT_EQ(GetDIBits(screen(), bm, 0, 7, nullptr, d.info(), DIB_RGB_COLORS), 7);
  EXPECT_EQ(d.info()->bmiHeader.biWidth, 10);
  EXPECT_EQ(d.info()->bmiHeader.biHeight, 7);
  EXPECT_EQ(d.info()->bmiHeader.biBitCount, 4);
  // Ten 4-bit pixels are 40 bits, padded to 64, so 8 bytes for each of the 7 rows.
  EXPECT_EQ(d.info()->bmiHeader.biSizeImage, 8u * 7);
  DeleteObject(bm);
}

TEST_F(Bitmaps, BadDibsAreRefused) {
  const int idx[3][5] = {};
  Dib d = make_dib(4, false, idx);
  // Everything else in the DIB stays valid, so the refusal can only come from this field.
  d.info()->bmiHeader.biCompression = 2;  // run-length
  EXPECT_EQ(SetDIBitsToDevice(canvas(5, 3), 0, 0, 5, 3, 0, 0, 0, 3, d.bits(), d.info(), 0), 0);
  Dib e = make_dib(4, false, idx);
  e.info()->bmiHeader.biBitCount = 16;
  EXPECT_EQ(CreateDIBitmap(screen(), &e.info()->bmiHeader, CBM_INIT, e.bits(), e.info(), 0), 0);
  // A resource shorter than its header says is refused, not read beyond.
  Dib f = make_dib(8, false, idx);
  // The full block is 40 + 1024 + 24 = 1088 bytes, and one byte less must be refused.
  EXPECT_EQ(gdi::bitmap_from_packed_dib(f.mem.data(), f.mem.size() - 1), 0);
  HBITMAP ok = gdi::bitmap_from_packed_dib(f.mem.data(), f.mem.size());
  EXPECT_NE(ok, 0);
  DeleteObject(ok);
  // Ten thousand million pixels, a count that does not fit in 32 bits.
  EXPECT_EQ(CreateBitmap(100000, 100000, 1, 1, nullptr), 0);
}

TEST_F(Bitmaps, DibsToTheDevice) {
  const int idx[3][5] = {{9, 12, 15, 0, 7}, {8, 1, 2, 3, 4}, {5, 6, 10, 11, 13}};
  Dib d = make_dib(4, false, idx);
  HDC dc = canvas(16, 16);
  // Bottom-up: the source origin is the lower-left corner; (1, 1) 2x2 takes rows 0 and 1.
  EXPECT_EQ(SetDIBitsToDevice(dc, 4, 4, 2, 2, 1, 1, 0, 3, d.bits(), d.info(), DIB_RGB_COLORS), 3);
  EXPECT_EQ(px(4, 4), kBlue);
  EXPECT_EQ(px(5, 5), 0x008000u);
  // Just right of the 2x2 target, so it keeps the canvas white.
  EXPECT_EQ(px(6, 4), kWhite);
  // Stretched twice the size.
  StretchDIBits(dc, 0, 10, 10, 6, 0, 0, 5, 3, d.bits(), d.info(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(px(0, 10), kRed);
  EXPECT_EQ(px(1, 11), kRed);
  EXPECT_EQ(px(2, 10), kBlue);
  // Twice the size, so (9, 15) lies 9 across and 5 down in the target and comes from column 4, row
  // 2: index 13.
  EXPECT_EQ(px(9, 15), 0xFF00FFu);
}

TEST_F(Bitmaps, StretchBltModes) {
  HDC dc = canvas(16, 16);
  // A 4x1 source with one black pixel among white, shrunk to one pixel.
  MemDC src(CreateCompatibleBitmap(screen(), 4, 1));
  PatBlt(src.dc, 0, 0, 4, 1, WHITENESS);
  SetPixel(src.dc, 2, 0, 0);
  // BLACKONWHITE ANDs the pixels that fall together, so one black among four wins; WHITEONBLACK
  // ORs them, so white wins.
  SetStretchBltMode(dc, BLACKONWHITE);
  StretchBlt(dc, 0, 0, 1, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(px(0, 0), kBlack);  // black kept
  SetStretchBltMode(dc, WHITEONBLACK);
  StretchBlt(dc, 1, 0, 1, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(px(1, 0), kWhite);
  // Enlarged and mirrored.
  SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
  // The source is now red, white, black, white, and each pixel becomes two columns: red at 0 and
  // 1, black at 4 and 5.
  StretchBlt(dc, 0, 4, 8, 2, src.dc, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(px(0, 4), kRed);
  EXPECT_EQ(px(1, 5), kRed);
  EXPECT_EQ(px(4, 4), kBlack);
  // A negative width runs back from x: the usual mirror is (x + w - 1, -w).
  StretchBlt(dc, 7, 8, -8, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(px(7, 8), kRed);
  EXPECT_EQ(px(6, 8), kRed);
  EXPECT_EQ(px(2, 8), kBlack);
  EXPECT_EQ(px(0, 8), kWhite);
  EXPECT_EQ(px(8, 8), kWhite);
}

TEST_F(Bitmaps, OverlappingBlitWithinOneDC) {
  HDC dc = canvas(8, 1);
  for (int x = 0; x < 4; x++) SetPixel(dc, x, 0, x % 2 ? RGB(255, 0, 0) : RGB(0, 0, 255));
  // Copying in place from left to right would read pixels already overwritten and spread the first
  // blue over all four.
  BitBlt(dc, 1, 0, 4, 1, dc, 0, 0, SRCCOPY);  // moves right by one over itself
  EXPECT_EQ(px(1, 0), kBlue);
  EXPECT_EQ(px(2, 0), kRed);
  EXPECT_EQ(px(3, 0), kBlue);
  EXPECT_EQ(px(4, 0), kRed);
}

TEST_F(Bitmaps, PatternBrushTilesTheBitmap) {
  HDC dc = canvas(16, 16);
  HBITMAP pattern = CreateBitmap(8, 2, 1, 1, kChecker);
  HBRUSH br = CreatePatternBrush(pattern);
  DeleteObject(pattern);  // the brush has its own copy
  // The monochrome brush takes its colours from the DC when it fills: 0 bits the text colour, 1
  // bits the background colour.
  SetTextColor(dc, RGB(255, 0, 0));
  SetBkColor(dc, RGB(0, 0, 255));
  RECT r{0, 0, 16, 16};
  FillRect(dc, &r, br);
  EXPECT_EQ(px(0, 0), kBlue);
  EXPECT_EQ(px(1, 0), kRed);
  EXPECT_EQ(px(8, 2), kBlue);  // repeated every 8 columns and 2 rows
  // Column 1 of pattern row 1, a 1 bit in 0x55.
  EXPECT_EQ(px(9, 3), kBlue);
  DeleteObject(br);
}

TEST_F(Bitmaps, FocusRectIsDottedAndRemovedByASecondDraw) {
  HDC dc = canvas(16, 16);
  RECT all{0, 0, 16, 16}, r{2, 2, 12, 10};
  // A system colour index plus one can be passed in place of a brush handle.
  FillRect(dc, &all, static_cast<HBRUSH>(COLOR_BTNFACE + 1));
  std::vector<uint32_t> before = gdi::dc_surface(dc)->px;
  DrawFocusRect(dc, &r);
  EXPECT_NE(px(2, 2), px(3, 2));  // every other pixel
  EXPECT_EQ(px(2, 2), px(4, 2));
  EXPECT_EQ(px(6, 6), kLtGray);   // inside untouched
  std::set<uint32_t> colours(gdi::dc_surface(dc)->px.begin(), gdi::dc_surface(dc)->px.end());
  // Light gray turns into 0x808080, not its RGB inverse 0x3F3F3F: in the 16-colour table these are
  // entries 7 and 8, whose bits 0111 and 1000 are opposites.
  EXPECT_EQ(colours, (std::set<uint32_t>{kLtGray, 0x808080}));
  DrawFocusRect(dc, &r);
  // The whole surface is compared, so a stray pixel anywhere would fail the test.
  EXPECT_EQ(gdi::dc_surface(dc)->px, before);
}

using Colours = GdiTest;

TEST_F(Colours, BrushColoursOutsideThePaletteAreDithered) {
  HDC dc = canvas(8, 8);
  HBRUSH br = CreateSolidBrush(RGB(0, 0, 192));
  RECT r{0, 0, 8, 8};
  FillRect(dc, &r, br);
  DeleteObject(br);
  std::set<uint32_t> seen;
  long blue = 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) seen.insert(px(x, y)), blue += px(x, y) & 0xFF;
  EXPECT_EQ(seen, (std::set<uint32_t>{0x000080, 0x0000FF}));
  // Mixing 128 and 255 half and half averages 191.5, so about 32 of the 64 pixels must be bright
  // blue. The tolerance leaves room for a slightly different split.
  EXPECT_NEAR(blue / 64.0, 192, 4);
  // A palette colour stays solid, and a pen takes the nearest colour.
  EXPECT_EQ(GetNearestColor(dc, RGB(0, 0, 192)), RGB(0, 0, 255));
  EXPECT_EQ(gdi::display_color(RGB(200, 200, 200)), kLtGray);
  EXPECT_EQ(gdi::display_color(PALETTEINDEX(13)), kRed);  // an entry of the default palette
}

TEST_F(Colours, AnEightBitDisplayDrawsColoursAsGiven) {
  // Done before the canvas is created, so that it is made and drawn on at the new depth.
  gdi::set_display(gdi::Display{640, 480, 8, 96});
  HDC dc = canvas(4, 4);
  HBRUSH br = CreateSolidBrush(RGB(1, 2, 3));
  RECT r{0, 0, 4, 4};
  FillRect(dc, &r, br);
  DeleteObject(br);
  EXPECT_EQ(px(0, 0), 0x010203u);
  EXPECT_EQ(px(3, 3), 0x010203u);
  InvertRect(dc, &r);
  // With 256 colours the inversion works on the RGB value itself: 0x010203 XOR 0xFFFFFF.
  EXPECT_EQ(px(0, 0), 0xFEFDFCu);
}

TEST_F(Colours, SystemColoursAndTheirBrushes) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(0, 0, 128));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  // Asking again gives the same handle; the brush is shared, which is why DeleteObject refuses it
  // below.
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), face);
  EXPECT_FALSE(DeleteObject(face));
  int index = COLOR_BTNFACE;
  COLORREF red = RGB(255, 0, 0);
  SetSysColors(1, &index, &red);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), red);
  HDC dc = canvas(2, 2);
  RECT r{0, 0, 2, 2};
  FillRect(dc, &r, face);
  EXPECT_EQ(px(0, 0), kRed);  // the shared brush follows the scheme
  FillRect(dc, &r, static_cast<HBRUSH>(COLOR_WINDOWTEXT + 1));
  EXPECT_EQ(px(1, 1), kBlack);
  // The system-colour brush fetched above is not among the three.
  EXPECT_EQ(gdi::live_object_count(), 3);  // the canvas's DC and bitmap, the display DC
}

using Pictures = GdiTest;

TEST_F(Pictures, WritesAPngOfASmallDrawing) {
  // mkdtemp writes the chosen name into this array, so it must be writable, and dir points into
  // it.
  char dir_template[] = "/tmp/gdi_Pictures_WritesAPng_XXXXXX";
  char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  HDC dc = canvas(160, 80);
  RECT all{0, 0, 160, 80};
  FillRect(dc, &all, static_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // The original brush is kept in old through the next SelectObject too, so restoring it frees red
  // for deletion.
  HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Ellipse(dc, 4, 4, 30, 24);
  RoundRect(dc, 34, 4, 60, 24, 8, 8);
  POINT tri[] = {{4, 44}, {30, 28}, {30, 44}};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dc, red);
  Polygon(dc, tri, 3);
  SelectObject(dc, old);
  DeleteObject(red);
  HBRUSH dither = CreateSolidBrush(RGB(0, 0, 192));
  RECT box{34, 28, 60, 44};
  FillRect(dc, &box, dither);
  DeleteObject(dither);
  DrawFocusRect(dc, &box);
  SetBkMode(dc, TRANSPARENT);
  RECT line{64, 4, 156, 24};
  DrawText(dc, "&File  Gray", -1, &line, DT_SINGLELINE | DT_VCENTER);
  // With no output function the LPARAM is taken as the text itself, and a count of 0 has its
  // length worked out.
  GrayString(dc, 0, nullptr, reinterpret_cast<LPARAM>("Disabled"), 0, 64, 28, 0, 0);
  HFONT helv = CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 1, 0, ANSI_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, "Helv");
  HGDIOBJ was_font = SelectObject(dc, helv);
  SetTextColor(dc, RGB(0, 0, 128));
  TextOut(dc, 64, 48, "Helv bold", 9);
  SelectObject(dc, was_font);
  DeleteObject(helv);
  std::string path = std::string(dir) + "/drawing.png", error;
  ASSERT_TRUE(gdi::write_png(*gdi::dc_surface(dc), path, &error)) << error;
  std::ifstream in(path, std::ios::binary);
  // Zeroed, so a file shorter than the signature fails the comparison instead of comparing stray
  // bytes.
  char sig[8] = {};
  in.read(sig, 8);
  EXPECT_EQ(std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8), 0);
  // A directory that does not exist is an error, not a crash.
  EXPECT_FALSE(gdi::write_png(*gdi::dc_surface(dc), std::string(dir) + "/none/x.png", &error));
  // The successful call before wrote nothing to error, so any text comes from this failure.
  EXPECT_FALSE(error.empty());
  // GDI_KEEP_PNG=file keeps the picture four times enlarged, for a person to look at.
  if (const char* keep = getenv("GDI_KEEP_PNG")) {
    HDC big = CreateCompatibleDC(dc);
    // Made compatible with dc rather than big, because a new memory DC holds a monochrome bitmap
    // and would give a monochrome copy.
    HBITMAP bm = CreateCompatibleBitmap(dc, 160 * 4, 80 * 4);
    HGDIOBJ was = SelectObject(big, bm);
    StretchBlt(big, 0, 0, 160 * 4, 80 * 4, dc, 0, 0, 160, 80, SRCCOPY);
    EXPECT_TRUE(gdi::write_png(*gdi::dc_surface(big), keep, &error)) << error;
    SelectObject(big, was);
    DeleteObject(bm);
    DeleteDC(big);
  }
  unlink(path.c_str());
  // rmdir succeeds only on an empty directory, so this also shows that saving left no other file
  // behind.
  EXPECT_EQ(rmdir(dir), 0);
}

}  // namespace
