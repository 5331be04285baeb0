// Clipping, window DCs on a surface, saved DC states and the object rules.
#include "gdi_fixture.h"

namespace {

// Values as a surface stores them, 0xRRGGBB. A COLORREF has red in the low byte, so RGB(255, 0, 0)
// is 0x0000FF there but reads back from the surface as 0xFF0000. Black and white are the same in
// both orders.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

// The rectangle is in logical coordinates, so it covers a 16 by 16 canvas only while the DC's
// origins are at 0, 0. The brush is a stock object and is not deleted.
void fill_all(HDC dc) {
  RECT r{0, 0, 16, 16};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

using Clipping = GdiTest;

TEST_F(Clipping, IntersectKeepsDrawingInside) {
  HDC dc = canvas(16, 16);
  // The result is the kind of region that is left; one rectangle gives SIMPLEREGION. Right and
  // bottom edges are exclusive: 4 to 8 covers pixels 4 to 7, so (7, 7) is painted and (8, 8) is
  // not.
  EXPECT_EQ(IntersectClipRect(dc, 4, 4, 8, 8), SIMPLEREGION);
  fill_all(dc);
  EXPECT_EQ(px(4, 4), kBlack);
  EXPECT_EQ(px(7, 7), kBlack);
  EXPECT_EQ(px(8, 8), kWhite);
  EXPECT_EQ(px(3, 4), kWhite);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 4);
  EXPECT_EQ(box.bottom, 8);
}

TEST_F(Clipping, ExcludeLeavesAHole) {
  HDC dc = canvas(16, 16);
  // With a hole in its middle the area can no longer be described by one rectangle, hence
  // COMPLEXREGION.
  EXPECT_EQ(ExcludeClipRect(dc, 4, 4, 8, 8), COMPLEXREGION);
  fill_all(dc);
  EXPECT_EQ(px(4, 4), kWhite);
  EXPECT_EQ(px(7, 7), kWhite);
  EXPECT_EQ(px(8, 8), kBlack);
  EXPECT_EQ(px(3, 5), kBlack);
  EXPECT_FALSE(PtVisible(dc, 5, 5));
  EXPECT_TRUE(PtVisible(dc, 3, 5));
  // RectVisible asks whether any part can be drawn. The first rectangle covers pixels 5 and 6,
  // wholly in the hole; the second reaches pixels 8 and 9, beyond it.
  RECT inside{5, 5, 7, 7}, across{6, 6, 10, 10};
  EXPECT_FALSE(RectVisible(dc, &inside));
  EXPECT_TRUE(RectVisible(dc, &across));
}

TEST_F(Clipping, ClipRectsAreLogicalCoordinates) {
  HDC dc = canvas(16, 16);
  // With the window origin at 2, logical 4 falls on device 4 - 2 = 2 and logical 6 on device 4.
  SetWindowOrg(dc, 2, 2);
  IntersectClipRect(dc, 4, 4, 6, 6);  // device 2..4
  // The clip is kept in device coordinates, so putting the origin back does not move it. The fill
  // then covers the whole canvas and the clip alone decides what is painted.
  SetWindowOrg(dc, 0, 0);
  fill_all(dc);
  EXPECT_EQ(px(2, 2), kBlack);
  EXPECT_EQ(px(3, 3), kBlack);
  EXPECT_EQ(px(4, 4), kWhite);
}

TEST_F(Clipping, SelectedRegionIsCopiedAndZeroRestoresTheWholeArea) {
  HDC dc = canvas(16, 16);
  HRGN a = CreateRectRgn(0, 0, 4, 4);
  HRGN b = CreateRectRgn(10, 10, 12, 12);
  // The destination is also the first source, so the result must not overwrite a while it is still
  // being read. Two squares that do not touch make a complex region.
  EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(SelectClipRgn(dc, a), COMPLEXREGION);
  DeleteObject(a);  // the DC keeps its own copy
  DeleteObject(b);
  fill_all(dc);
  EXPECT_EQ(px(0, 0), kBlack);
  EXPECT_EQ(px(11, 11), kBlack);
  EXPECT_EQ(px(6, 6), kWhite);
  // A zero region removes the clip, and what remains is the single rectangle of the whole bitmap.
  EXPECT_EQ(SelectClipRgn(dc, 0), SIMPLEREGION);
  fill_all(dc);
  EXPECT_EQ(px(6, 6), kBlack);
}

TEST_F(Clipping, GetPixelOutsideTheClipIsInvalid) {
  HDC dc = canvas(8, 8);
  IntersectClipRect(dc, 0, 0, 2, 2);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));
  // Pixel (3, 3) is on the 8 by 8 bitmap but outside the clip, while (-1, 0) is off the bitmap.
  // Both read as CLR_INVALID, and SetPixel reports a clipped pixel in the same way.
  EXPECT_EQ(GetPixel(dc, 3, 3), CLR_INVALID);
  EXPECT_EQ(GetPixel(dc, -1, 0), CLR_INVALID);
  EXPECT_EQ(SetPixel(dc, 3, 3, 0), CLR_INVALID);
}

// A window DC draws at its place on the shared surface, inside its visible region only.
TEST_F(Clipping, WindowDCDrawsAtItsPlaceInsideItsVisibleRegion) {
  auto surface = std::make_shared<gdi::Surface>(32, 32);
  gdi::DCPlace place;
  place.surface = surface;
  place.org_x = 10;
  place.org_y = 8;
  place.width = 12;
  place.height = 12;
  place.hwnd = 0x42;
  // The visible region is in surface coordinates, not relative to the window: its right edge is 10
  // + 12 = 22 and its bottom edge 8 + 12 = 20.
  place.vis = gdi::Region::from(10, 8, 22, 20);
  place.vis.subtract(RECT{10, 8, 14, 12});  // a window above covers its top-left corner
  HDC dc = gdi::create_window_dc(place);
  ASSERT_TRUE(gdi::is_window_dc(dc));
  EXPECT_EQ(gdi::dc_window(dc), 0x42);
  EXPECT_EQ(gdi::window_dcs(0x42), std::vector<HDC>{dc});
  // In DC coordinates this runs past the window on all four sides: -5 is surface column 5 and 40
  // is column 50. Only the visible region holds the fill back.
  RECT all{-5, -5, 40, 40};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // The window's last pixel, one short of its exclusive edges at 22 and 20.
  EXPECT_EQ(surface->at(21, 19), kBlack);
  EXPECT_EQ(surface->at(14, 8), kBlack);
  EXPECT_EQ(surface->at(12, 10), kWhite);  // covered
  EXPECT_EQ(surface->at(22, 19), kWhite);  // outside the window
  EXPECT_EQ(surface->at(9, 9), kWhite);
  // DC point (0, 0) is surface (10, 8), under the covering window, so it cannot be read. Point
  // (11, 11) is surface (21, 19), which the fill painted.
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(dc, 11, 11), RGB(0, 0, 0));

  // USER moves the window: the DC follows.
  place.org_x = 0;
  place.org_y = 0;
  place.vis = gdi::Region::from(0, 0, 12, 12);
  // The handle stays the same and only its mapping changes: DC point (1, 1) was surface (11, 9)
  // and is now surface (1, 1).
  gdi::set_dc_place(dc, place);
  SetPixel(dc, 1, 1, RGB(255, 0, 0));
  EXPECT_EQ(surface->at(1, 1), 0xFF0000u);
  // The refused call leaves the DC alive, so delete_window_dc still has to follow before the
  // window's list and the object count can be empty.
  EXPECT_FALSE(DeleteDC(dc));  // a window DC goes back through USER
  gdi::delete_window_dc(dc);
  EXPECT_TRUE(gdi::window_dcs(0x42).empty());
  EXPECT_EQ(gdi::live_object_count(), 0);
}

TEST_F(Clipping, DisplayDCDrawsOnTheScreenSurface) {
  HDC dc = screen();
  auto s = gdi::screen_surface();
  ASSERT_EQ(s->width, 640);
  // The last pixel of a 640 by 480 screen; column 640 is already outside.
  SetPixel(dc, 639, 479, RGB(255, 0, 0));
  EXPECT_EQ(s->at(639, 479), 0xFF0000u);
  EXPECT_EQ(GetPixel(dc, 640, 0), CLR_INVALID);
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 640);
  EXPECT_TRUE(SetPixel(ic, 0, 0, 0) == CLR_INVALID);  // an information DC draws nothing
  DeleteDC(ic);
}

TEST_F(Clipping, RegionsCombine) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  // CombineRgn writes into a region that exists already, so an empty one is made to receive the
  // results.
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  // Points that must lie in the combined region and points that must not. Region a covers 0 to 9
  // and b covers 5 to 14 in both directions, so they share 5 to 9; (12, 2) is right of a and above
  // b, thus in neither.
  struct Case {
    int mode;
    int kind;
    std::vector<std::pair<int, int>> in, out;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, {{5, 5}, {9, 9}}, {{4, 4}, {10, 10}}},
      {RGN_OR, COMPLEXREGION, {{0, 0}, {14, 14}, {9, 12}}, {{12, 2}, {2, 12}, {15, 15}}},
      {RGN_DIFF, COMPLEXREGION, {{0, 0}, {9, 4}, {4, 9}}, {{5, 5}, {9, 9}}},
      {RGN_XOR, COMPLEXREGION, {{0, 0}, {14, 14}}, {{5, 5}, {9, 9}, {12, 2}}},
      {RGN_COPY, SIMPLEREGION, {{0, 0}, {9, 9}}, {{10, 10}}},
  };
  // All modes write to the same r, so each call must replace the earlier result completely.
  for (const Case& c : cases) {
    EXPECT_EQ(CombineRgn(r, a, b, c.mode), c.kind) << c.mode;
    for (auto [x, y] : c.in) EXPECT_TRUE(PtInRegion(r, x, y)) << c.mode << " " << x << "," << y;
    for (auto [x, y] : c.out) EXPECT_FALSE(PtInRegion(r, x, y)) << c.mode << " " << x << "," << y;
  }
  RECT box;
  CombineRgn(r, a, b, RGN_OR);
  EXPECT_EQ(GetRgnBox(r, &box), COMPLEXREGION);
  // The box spans both squares, and its right edge is b's exclusive 15.
  EXPECT_EQ(box.right, 15);
  // RGN_AND needs two sources, so a zero second one is an error.
  EXPECT_EQ(CombineRgn(r, a, 0, RGN_AND), ERROR);
  // A region whose parts meet again is kept in as few rectangles as its bands need.
  gdi::Region g = gdi::Region::from(0, 0, 10, 5);
  // The two halves have the same left and right edges and meet at y = 5, so they must merge into
  // one 10 by 10 rectangle.
  g.add(RECT{0, 5, 10, 10});
  EXPECT_EQ(g.rects().size(), 1u);
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(r);
}

using DCState = GdiTest;

TEST_F(DCState, RestoreDCBringsBackObjectsModesAndClip) {
  HDC dc = canvas(16, 16);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  // SaveDC returns the depth of the stack. Level 1 is taken before any change and so holds the
  // default state checked below.
  int level = SaveDC(dc);
  EXPECT_EQ(level, 1);
  SelectObject(dc, red);
  SetTextColor(dc, RGB(0, 0, 255));
  SetROP2(dc, R2_XORPEN);
  IntersectClipRect(dc, 0, 0, 2, 2);
  SetViewportOrg(dc, 3, 3);
  // Level 2 holds the changed state, the red pen included.
  EXPECT_EQ(SaveDC(dc), 2);
  EXPECT_FALSE(DeleteObject(red));  // selected, and held by the saved state
  // A negative argument counts back from the current state: -1 would be level 2, -2 is level 1.
  // Both levels leave the stack, which is why restoring level 1 again fails.
  EXPECT_TRUE(RestoreDC(dc, -2));   // back to level 1
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
  EXPECT_EQ(GetViewportOrg(dc), 0u);
  fill_all(dc);
  EXPECT_EQ(px(8, 8), kBlack);  // the clip went with it
  EXPECT_FALSE(RestoreDC(dc, 1));  // nothing saved any more
  // The default pen is selected again and no saved state refers to the red one, so it can be
  // deleted now.
  EXPECT_TRUE(DeleteObject(red));
}

TEST_F(DCState, SelectObjectAndDeletionRules) {
  // Counted before any DC exists here, so everything made below, the display DC included, must be
  // gone again at the end.
  int base = gdi::live_object_count();
  HDC dc = CreateCompatibleDC(0);
  HBRUSH br = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ old = SelectObject(dc, br);
  // A new DC starts with the stock white brush, and SelectObject returns the object it replaces.
  EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(br));
  EXPECT_EQ(SelectObject(dc, old), br);
  EXPECT_TRUE(DeleteObject(br));
  EXPECT_FALSE(DeleteObject(br));  // already gone
  // A stale handle is refused with 0.
  EXPECT_EQ(SelectObject(dc, br), 0);

  // A bitmap is in one memory DC at a time, and never in a window or display DC.
  HBITMAP bm = CreateBitmap(4, 4, 1, 1, nullptr);
  HDC other = CreateCompatibleDC(0);
  HGDIOBJ old_bm = SelectObject(dc, bm);
  EXPECT_NE(old_bm, 0);
  // The bitmap is still in the first DC. The same call succeeds once that DC has its old bitmap
  // back.
  EXPECT_EQ(SelectObject(other, bm), 0);
  EXPECT_EQ(SelectObject(screen(), bm), 0);
  SelectObject(dc, old_bm);
  EXPECT_NE(SelectObject(other, bm), 0);
  DeleteDC(other);  // gives its bitmap back
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_TRUE(DeleteDC(dc));
  // The display DC made through screen() counts as a live object too. Its handle is cleared so
  // that the deleted DC is not used again.
  DeleteDC(screen_);
  screen_ = 0;
  EXPECT_EQ(gdi::live_object_count(), base);
}

TEST_F(DCState, GetObjectDescribesEachKind) {
  HPEN pen = CreatePen(PS_DOT, 1, RGB(1, 2, 3));
  LOGPEN lp{};
  // GetObject returns the number of bytes it stored.
  EXPECT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, PS_DOT);
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  HBRUSH br = CreateHatchBrush(HS_CROSS, RGB(4, 5, 6));
  LOGBRUSH lb{};
  GetObject(br, sizeof lb, &lb);
  EXPECT_EQ(lb.lbStyle, BS_HATCHED);
  EXPECT_EQ(lb.lbHatch, HS_CROSS);
  // The bitmap takes the display's 4 bits per pixel. A row is 17 * 4 = 68 bits, rounded up to a
  // multiple of 16: 80 bits or 10 bytes.
  HBITMAP bm = CreateCompatibleBitmap(screen(), 17, 3);
  BITMAP b{};
  GetObject(bm, sizeof b, &b);
  EXPECT_EQ(b.bmWidth, 17);
  EXPECT_EQ(b.bmHeight, 3);
  EXPECT_EQ(b.bmBitsPixel, 4);
  EXPECT_EQ(b.bmWidthBytes, 10);  // 68 bits, padded to 16
  EXPECT_EQ(GetObject(0, sizeof b, &b), 0);
  DeleteObject(pen);
  DeleteObject(br);
  DeleteObject(bm);
}

TEST_F(DCState, DisplayCapabilities) {
  HDC dc = screen();
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 640);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 480);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(dc, ASPECTXY), 51);
  EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), 16);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT);
  EXPECT_FALSE(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE);
  // The DC is already open, so its capabilities must be read from the current display and not
  // fixed at creation. With 8 bits per pixel the palette has 2 to the power 8 = 256 entries.
  gdi::set_display(gdi::Display{800, 600, 8, 96});
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 800);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 8);
  EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), 256);
  // No DC gives 0 for a capability, and a device that is not supported gives no DC.
  EXPECT_EQ(GetDeviceCaps(0, HORZRES), 0);
  EXPECT_EQ(CreateDC("PSCRIPT", "Printer", "LPT1:", nullptr), 0);
}

}  // namespace
