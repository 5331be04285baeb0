// Bitmap resources: LoadBitmap by id and by name, as a DIB or as pixel art.
#include "core_fixture.h"
#include "gdi/gdi.h"
#include "gdi/surface.h"

namespace {

const char* const arrow_rows[] = {
    "F00F",
    "0C90",
    "7777",
};

// A 2x2 one-bit DIB, bottom-up: the top row white, black; the bottom row black, white.
const uint8_t check_dib[] = {
    40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0,  // size, width, height, planes, bits
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // compression, image size, resolution
    0, 0, 0, 0, 0, 0, 0, 0,                           // colours used, important
    0, 0, 0, 0, 255, 255, 255, 0,                     // black, white
    0x40, 0, 0, 0,                                    // bottom row: 01
    0x80, 0, 0, 0,                                    // top row: 10
};

const BitmapResource bitmaps[] = {
    {10000, nullptr, nullptr, 0, arrow_rows, DESKTOP_COUNT(arrow_rows)},
    {0, "EXIT", check_dib, sizeof check_dib, nullptr, 0},
    {10001, nullptr, check_dib, sizeof check_dib - 1, nullptr, 0},  // cut short
};
ModuleResources make_res() {
  ModuleResources r;
  r.bitmaps = bitmaps;
  r.bitmap_count = DESKTOP_COUNT(bitmaps);
  return r;
}
const ModuleResources res = make_res();
const ModuleExport none[] = {{0, nullptr, nullptr}};
DESKTOP_LIBRARY("TESTBMPR", none, 0, &res);

TEST_F(DesktopTest, LoadBitmapMakesTheModulesBitmaps) {
  HINSTANCE lib = LoadLibrary("TESTBMPR.DLL");
  ASSERT_GE(lib, 32);
  HBITMAP art = LoadBitmap(lib, MAKEINTRESOURCE(10000));
  ASSERT_NE(art, 0);
  BITMAP bm{};
  GetObject(art, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmHeight, 3);
  EXPECT_EQ(bm.bmBitsPixel, 4);
  auto s = gdi::bitmap_surface(art);
  EXPECT_EQ(s->at(0, 0), 0xFFFFFFu);
  EXPECT_EQ(s->at(1, 0), 0x000000u);
  EXPECT_EQ(s->at(1, 1), 0x0000FFu);
  EXPECT_EQ(s->at(2, 1), 0xFF0000u);
  EXPECT_EQ(s->at(3, 2), 0xC0C0C0u);

  HBITMAP exit = LoadBitmap(lib, "exit");  // names are case-insensitive
  ASSERT_NE(exit, 0);
  GetObject(exit, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);  // a one-bit resource stays monochrome
  auto m = gdi::bitmap_surface(exit);
  EXPECT_EQ(m->at(0, 0), 0xFFFFFFu);
  EXPECT_EQ(m->at(1, 0), 0x000000u);
  EXPECT_EQ(m->at(0, 1), 0x000000u);

  EXPECT_EQ(LoadBitmap(lib, MAKEINTRESOURCE(10001)), 0);
  EXPECT_EQ(LoadBitmap(lib, MAKEINTRESOURCE(10002)), 0);
  EXPECT_TRUE(DeleteObject(art));
  EXPECT_TRUE(DeleteObject(exit));
  FreeLibrary(lib);
}

}  // namespace
