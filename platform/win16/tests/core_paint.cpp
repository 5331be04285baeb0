// The painting protocol: update regions, WM_PAINT from the message loop, BeginPaint, erasing,
// ScrollWindow, WM_SETREDRAW; and the geometry the frames give: client areas, coordinates,
// hit testing, z-order, minimised and maximised windows, the screen size.
#include <string>
#include <vector>
#include "core_paint_fixture.h"

namespace {

// The result of RegisterClass is ignored on purpose: a repeated call with the same name is refused
// and the existing class serves. A different procedure or brush for a name already registered
// would therefore have no effect. The default brush is a system colour index plus one, the form a
// class expects.
HWND make(const char* cls, WNDPROC proc, DWORD style, int x, int y, int cx, int cy, HWND parent = 0,
          HINSTANCE hinst = 0, HBRUSH brush = (HBRUSH)(COLOR_WINDOW + 1)) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = hinst;
  wc.lpszClassName = cls;
  wc.hbrBackground = brush;
  RegisterClass(&wc);
  return CreateWindow(cls, cls, style, x, y, cx, cy, parent, 0, hinst, nullptr);
}

// ---- the message loop's WM_PAINT ----------------------------------------------------------------------
std::vector<UINT> painter_log;
HWND painter_hwnd;
// Messages are logged before they are handled. DefWindowProc answers WM_PAINT with BeginPaint,
// which sends WM_ERASEBKGND, so the erase follows the paint in the log.
LRESULT painter_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT || msg == WM_ERASEBKGND || msg == WM_TIMER || msg >= WM_USER) painter_log.push_back(msg);
  if (msg == WM_USER + 9) PostQuitMessage(0);
  return DefWindowProc(h, msg, wp, lp);
}

int painter_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  painter_hwnd = make("PAINTER", painter_proc, WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, 0, hinst);
  ShowWindow(painter_hwnd, SW_SHOWNORMAL);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}
DESKTOP_PROGRAM("PAINTER", painter_main);

TEST_F(PaintTest, AnInvalidWindowGetsOnePaintAfterItsPostedMessagesAndBeforeItsTimers) {
  painter_log.clear();
  ASSERT_GE(WinExec("PAINTER", SW_SHOW), 32u);
  desktop_run();
  EXPECT_EQ(painter_log, (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND})) << "shown: painted once, erased once";
  painter_log.clear();
  SetTimer(painter_hwnd, 1, 10, nullptr);
  desktop_advance(10);  // the timer is due, nothing else: it ticks
  // The first timer only shows that ticks arrive when nothing else waits. Its entry is cleared so
  // that the next log holds the mixed case alone.
  painter_log.clear();
  KillTimer(painter_hwnd, 1);
  SetTimer(painter_hwnd, 2, 10, nullptr);
  InvalidateRect(painter_hwnd, nullptr, TRUE);
  // The second call adds to the same update region, so the expected log still has one paint.
  InvalidateRect(painter_hwnd, nullptr, TRUE);
  PostMessage(painter_hwnd, WM_USER + 1, 0, 0);
  PostMessage(painter_hwnd, WM_USER + 2, 0, 0);
  // Posted messages, an update region and a due timer now compete in one run, and the log shows in
  // which order GetMessage hands them out.
  desktop_advance(10);
  // Timer 2 must go before the next advance, or its ticks would fill the log that is expected to
  // stay empty.
  KillTimer(painter_hwnd, 2);
  EXPECT_EQ(painter_log,
            (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_PAINT, WM_ERASEBKGND, WM_TIMER}));
  painter_log.clear();
  desktop_advance(100);
  EXPECT_TRUE(painter_log.empty()) << "nothing more to paint";
  PostMessage(painter_hwnd, WM_USER + 9, 0, 0);
  desktop_run();
}

int paints_seen;
// The update region is left untouched here, so a loop that went by the region alone would produce
// WM_PAINT again and again.
LRESULT ignoring_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    paints_seen++;
    return 0;  // no BeginPaint: the dispatch takes the window as painted
  }
  return DefWindowProc(h, msg, wp, lp);
}

int ignorer_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  HWND h = make("IGNORER", ignoring_proc, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 80, 0, hinst);
  (void)h;
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}
DESKTOP_PROGRAM("IGNORER", ignorer_main);

TEST_F(PaintTest, AWindowThatPaintsWithoutBeginPaintIsNotPaintedForEver) {
  paints_seen = 0;
  ASSERT_GE(WinExec("IGNORER", SW_SHOW), 32u);
  desktop_run();
  EXPECT_EQ(paints_seen, 1);
  EXPECT_EQ(desktop_task_count(), 1) << "the task waits, it does not spin";
}

// Tests start a new round by assigning a fresh PaintCounts, which sets the counts, the rectangle
// and the flag back together.
struct PaintCounts {
  int paint = 0, erase = 0;
  RECT rc{};
  BOOL must_erase = FALSE;
};
PaintCounts counts;
// BeginPaint sends WM_ERASEBKGND back into this procedure before it returns, so one painting
// raises both counters. DefWindowProc fills with the class brush and reports the erase as done,
// which leaves fErase FALSE.
LRESULT counting_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      counts.erase++;
      return DefWindowProc(h, msg, wp, lp);
    case WM_PAINT: {
      counts.paint++;
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      counts.rc = ps.rcPaint;
      counts.must_erase = ps.fErase;
      EndPaint(h, &ps);
      return 0;
    }
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST_F(PaintTest, BeginPaintValidatesTheUnionAndErasesOnce) {
  HWND h = make("COUNTER", counting_proc, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  // Works off the paint owed for the new window, so that the counters below see only what the test
  // invalidates.
  UpdateWindow(h);
  counts = PaintCounts{};
  RECT a{10, 10, 20, 20}, b{50, 40, 60, 70};
  // One request asks for an erase and the other does not, and one is enough for the pending paint.
  // The rectangles join to {10, 10, 60, 70}, the bounds that rcPaint must show.
  InvalidateRect(h, &a, TRUE);
  InvalidateRect(h, &b, FALSE);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.bottom, 70);
  UpdateWindow(h);
  EXPECT_EQ(counts.paint, 1);
  EXPECT_EQ(counts.erase, 1);
  EXPECT_FALSE(counts.must_erase) << "the class brush erased it";
  EXPECT_EQ(counts.rc.left, 10);
  EXPECT_EQ(counts.rc.top, 10);
  EXPECT_EQ(counts.rc.right, 60);
  EXPECT_EQ(counts.rc.bottom, 70);
  EXPECT_FALSE(GetUpdateRect(h, &u, FALSE));
  UpdateWindow(h);
  EXPECT_EQ(counts.paint, 1) << "nothing left to paint";
  // Part of it validated: only the rest is painted; without an erase flag nothing is erased.
  InvalidateRect(h, nullptr, FALSE);
  RECT top{0, 0, 100, 50};
  // With rows 0 to 49 validated, the update region starts at row 50. The whole-window invalidation
  // before it asked for no erase, so the erase count stays at 1.
  ValidateRect(h, &top);
  UpdateWindow(h);
  EXPECT_EQ(counts.paint, 2);
  EXPECT_EQ(counts.erase, 1);
  EXPECT_EQ(counts.rc.top, 50);
  DestroyWindow(h);
}

// In both halves an update is asked for while painting is held back. UpdateWindow sends nothing
// then, and a single paint comes once the window is shown or redraw is on again.
TEST_F(PaintTest, HiddenWindowsAndWindowsWithRedrawOffAreNotPainted) {
  HWND h = make("COUNTER", counting_proc, WS_POPUP, 0, 0, 100, 100);
  counts = PaintCounts{};
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  EXPECT_EQ(counts.paint, 0) << "hidden";
  ShowWindow(h, SW_SHOWNA);
  UpdateWindow(h);
  EXPECT_EQ(counts.paint, 1);
  SendMessage(h, WM_SETREDRAW, FALSE, 0);
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  EXPECT_EQ(counts.paint, 1) << "redraw off";
  SendMessage(h, WM_SETREDRAW, TRUE, 0);
  // No new InvalidateRect is made after redraw is turned on, yet this call has something to paint.
  UpdateWindow(h);
  EXPECT_EQ(counts.paint, 2);
  DestroyWindow(h);
}

// A window has no pixels of its own until it first shows: it may be sized first, and a DC taken
// while it is hidden draws nothing then and into the window once it shows.
TEST_F(PaintTest, ADcTakenWhileTheWindowIsHiddenDrawsOnceItShows) {
  HWND h = make("HIDDENDC", DefWindowProc, WS_POPUP, 0, 0, 50, 40);
  // The size changes from 50 by 40 to 120 by 80 before the window is first shown, and its pixels
  // must have the new size.
  MoveWindow(h, 0, 0, 120, 80, FALSE);
  HDC dc = GetDC(h);
  RECT all{0, 0, 120, 80};
  HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
  FillRect(dc, &all, black);
  ShowWindow(h, SW_SHOWNA);
  UpdateWindow(h);
  gdi::Surface shown = pixels(h);
  EXPECT_EQ(shown.width, 120);
  // All 9600 pixels have the window colour, so the black fill made through the DC while hidden
  // left no trace.
  EXPECT_EQ(count(shown, sys(COLOR_WINDOW)), 120 * 80) << "erased whole; nothing drawn while hidden";
  FillRect(dc, &all, black);
  EXPECT_EQ(count(pixels(h), gdi::display_color(RGB(0, 0, 0))), 120 * 80);
  ShowWindow(h, SW_HIDE);
  // If this white fill reached the window, the count of black pixels on the next line would drop
  // below 9600.
  FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(count(pixels(h), gdi::display_color(RGB(0, 0, 0))), 120 * 80) << "hidden again: nothing drawn";
  ReleaseDC(h, dc);
  DestroyWindow(h);
}

TEST_F(PaintTest, TheClassBrushErasesAndChildrenOfAParentThatDoesNotClipThemAreInvalidToo) {
  HWND parent = make("REDPARENT", DefWindowProc, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0,
                     CreateSolidBrush(RGB(255, 0, 0)));
  HWND child = make("BLUECHILD", counting_proc, WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, parent, 0,
                    CreateSolidBrush(RGB(0, 0, 255)));
  gdi::Surface s = pixels(parent);
  // The child covers 10 to 39 in both directions, so (5, 5) shows the parent and (20, 20) the
  // child.
  EXPECT_EQ(s.at(5, 5), 0xFF0000u);
  EXPECT_EQ(s.at(20, 20), 0x0000FFu) << "the child paints over its parent";
  counts = PaintCounts{};
  InvalidateRect(parent, nullptr, TRUE);
  UpdateWindow(parent);
  EXPECT_EQ(counts.paint, 1) << "the child was invalid with its parent";
  // With WS_CLIPCHILDREN the child's area is left out of the parent's update region. The child
  // then gets no WM_PAINT, and the parent's erase does not touch its blue pixels.
  SetWindowLong(parent, GWL_STYLE, GetWindowLong(parent, GWL_STYLE) | WS_CLIPCHILDREN);
  // Clears what is still pending, so the counters start from a window with nothing to paint.
  UpdateWindow(parent);
  counts = PaintCounts{};
  InvalidateRect(parent, nullptr, TRUE);
  UpdateWindow(parent);
  EXPECT_EQ(counts.paint, 0) << "clipped children stay valid";
  EXPECT_EQ(pixels(parent).at(20, 20), 0x0000FFu);
  // A child that goes leaves its parent's background behind.
  ShowWindow(child, SW_HIDE);
  EXPECT_EQ(pixels(parent).at(20, 20), 0xFF0000u);
  DestroyWindow(parent);
}

// Only the black stripes are drawn, at 0, 20, 40, 60 and 80. The white ones between them are what
// the class brush left when erasing.
LRESULT stripes_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    // Horizontal stripes 10 pixels high: black, white, black...
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(h, &ps);
    for (int y = 0; y < 100; y += 20) {
      // RECT holds 16-bit values and brace initialisation refuses a narrowing int, hence the
      // casts.
      RECT r{0, (SHORT)y, 100, (SHORT)(y + 10)};
      FillRect(hdc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
    }
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

TEST_F(PaintTest, ScrollWindowMovesThePixelsAndInvalidatesWhatTheyUncover) {
  HWND h = make("STRIPES", stripes_proc, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  gdi::Surface before = pixels(h);
  ASSERT_EQ(before.at(50, 5), 0u);
  ASSERT_EQ(before.at(50, 15), 0xFFFFFFu);
  // Content moves up by 5, so rows 95 to 99 have nothing to show and become the update region.
  ScrollWindow(h, 0, -5, nullptr, nullptr);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
  EXPECT_EQ(u.top, 95);
  EXPECT_EQ(u.bottom, 100);
  // The uncovered strip is dropped unpainted, so the pixels read next come from the move and not
  // from a new WM_PAINT.
  ValidateRect(h, nullptr);
  gdi::Surface after = pixels(h);
  EXPECT_EQ(after.at(50, 0), 0u);
  EXPECT_EQ(after.at(50, 5), 0xFFFFFFu) << "row 10 moved up to 5";
  EXPECT_EQ(after.at(50, 15), 0u) << "row 20 moved up to 15";
  DestroyWindow(h);
}

TEST_F(PaintTest, RedrawWindowInvalidatesValidatesAndPaintsAtOnce) {
  HWND h = make("COUNTER", counting_proc, WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 100, 100);
  UpdateWindow(h);
  counts = PaintCounts{};
  RECT r{0, 0, 10, 10};
  // RDW_UPDATENOW paints inside the call, so the counters can be checked without UpdateWindow.
  RedrawWindow(h, &r, 0, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  EXPECT_EQ(counts.paint, 1);
  EXPECT_EQ(counts.erase, 1);
  EXPECT_EQ(counts.rc.right, 10);
  RedrawWindow(h, nullptr, 0, RDW_INVALIDATE);
  // The validation empties the region before the immediate update looks at it, so no paint is
  // sent.
  RedrawWindow(h, nullptr, 0, RDW_VALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(counts.paint, 1) << "validated before it was painted";
  RedrawWindow(h, nullptr, 0, RDW_INTERNALPAINT | RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(counts.paint, 2);
  // The region's lower edge shows up as rcPaint.bottom, 40. The erase count is still 1, since no
  // request after the first asked for an erase.
  HRGN rgn = CreateRectRgn(20, 20, 30, 40);
  InvalidateRgn(h, rgn, FALSE);
  UpdateWindow(h);
  EXPECT_EQ(counts.paint, 3);
  EXPECT_EQ(counts.rc.bottom, 40);
  EXPECT_EQ(counts.erase, 1);
  DeleteObject(rgn);
  DestroyWindow(h);
}

// The view's screens: the caret blinks there on the desktop's clock, on and off for the blink
// time each, and a new screen goes to the view at every turn of the blink.
std::vector<gdi::Surface> view_screens;
// Keeps a copy of each screen, so the number of entries tells whether a new one came and the last
// entry shows its content.
void keep_screen(const gdi::Surface& s) { view_screens.push_back(s); }
const DesktopViewHooks kKeepScreens = {keep_screen, nullptr};

TEST_F(PaintTest, TheCaretBlinksInTheViewAtTheBlinkTime) {
  EXPECT_EQ(GetCaretBlinkTime(), 530u);
  HWND w = make("BLINKER", DefWindowProc, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 100);
  ASSERT_TRUE(CreateCaret(w, 0, 4, 16));
  SetCaretPos(10, 10);
  ShowCaret(w);
  // The caret covers 4 by 16 pixels from (10, 10), so this point lies inside it. It is turned into
  // screen coordinates because the view gets the whole screen.
  POINT at{12, 12};
  ClientToScreen(w, &at);
  view_screens.clear();
  desktop_set_view(&kKeepScreens);
  // Steps build on one another. After 529 nothing has changed, 1 more completes 530 and hides the
  // caret, and the next 530 shows it again. A further 1059 passes one full turn and stops 1 short
  // of the second, so the caret is hidden. With a blink time of 200, the advances 200, 199 and 1
  // go the same way.
  struct Step {
    UINT blink;   // SetCaretBlinkTime first, 0: not
    DWORD advance;
    bool new_screen, caret_on;
  } steps[] = {
      {0, 0, true, true},     {0, 529, false, true}, {0, 1, true, false},  {0, 530, true, true},
      {0, 1059, true, false},  // the phase is counted from when the caret was last shown or moved
      {200, 0, true, true},    // SetCaretPos below restarts the phase
      {0, 200, true, false},  {0, 199, false, false}, {0, 1, true, true},
  };
  for (const Step& st : steps) {
    if (st.blink) {
      SetCaretBlinkTime(st.blink);
      // The position does not change, but setting it restarts the phase with the caret on. Without
      // that, the new blink time would be counted from an older moment.
      SetCaretPos(10, 10);
    }
    size_t before = view_screens.size();
    desktop_advance(st.advance);
    desktop_run_until([] { return true; }, 0);  // the desktop idles: the view gets its screen
    std::string what = "after " + std::to_string(st.advance) + " ms";
    // A failed assertion stops the test here, so back() below is not called on an empty list if
    // the first step brings no screen.
    ASSERT_EQ(view_screens.size() > before, st.new_screen) << what;
    const gdi::Surface& s = view_screens.back();
    // The window is plain background at this point, so a different colour there means that the
    // caret is drawn.
    EXPECT_EQ(s.at(at.x, at.y) != sys(COLOR_WINDOW), st.caret_on) << what;
  }
  // The view is detached at the end, so later painting no longer calls the hook.
  desktop_set_view(nullptr);
  DestroyCaret();
}

TEST_F(PaintTest, TheScreenDcReadsTheComposedScreen) {
  HWND h = make("GREEN", DefWindowProc, WS_POPUP | WS_VISIBLE, 50, 60, 40, 30, 0, 0, CreateSolidBrush(RGB(0, 255, 0)));
  UpdateWindow(h);
  HDC screen = GetDC(0);
  // The window covers columns 50 to 89 and rows 60 to 89, so (60, 70) reads its green and (10, 10)
  // the desktop behind it.
  EXPECT_EQ(GetPixel(screen, 60, 70), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(screen, 10, 10), GetSysColor(COLOR_BACKGROUND));
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetSystemMetrics(SM_CXSCREEN));
  ReleaseDC(0, screen);
  DestroyWindow(h);
}

TEST_F(PaintTest, AWindowFarLargerThanTheScreenPaintsAndScrollsWithinItsStore) {
  // The far edge lies at 29900, still within the 16-bit range of window coordinates. The point
  // read below, (50, 5) on the screen, is (150, 105) in the window, outside the 100 by 100 area
  // that stripes_proc draws in.
  HWND h = make("HUGE", stripes_proc, WS_POPUP | WS_VISIBLE, -100, -100, 30000, 30000);
  ScrollWindow(h, 7, 9, nullptr, nullptr);
  UpdateWindow(h);
  gdi::Surface s;
  desktop_screen(&s);
  EXPECT_EQ(s.at(50, 5), sys(COLOR_WINDOW)) << "row 105 of the window: white";
  DestroyWindow(h);
}

// ---- geometry -------------------------------------------------------------------------------------------
TEST_F(PaintTest, TheClientAreaIsWhatTheFrameCaptionMenuAndBarsLeave) {
  struct Case {
    DWORD style;
    bool menu;
    int left, top, right, bottom;  // insets
  };
  int frame = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXBORDER);
  // The caption metric includes a border line that the frame has already counted, so it is taken
  // off here. The menu bar goes the other way and adds a line of its own.
  int caption = GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER);
  int menu = GetSystemMetrics(SM_CYMENU) + GetSystemMetrics(SM_CYBORDER);
  int dlg = GetSystemMetrics(SM_CXDLGFRAME);
  // Where a scroll bar sits at the edge, its width is the whole inset: the bar shares the border
  // line, so the last case expects bar and not bar + 1.
  int bar = GetSystemMetrics(SM_CXVSCROLL);
  const Case cases[] = {
      {WS_POPUP, false, 0, 0, 0, 0},
      {WS_POPUP | WS_BORDER, false, 1, 1, 1, 1},
      {WS_OVERLAPPEDWINDOW, false, frame, frame + caption, frame, frame},
      {WS_OVERLAPPEDWINDOW, true, frame, frame + caption + menu, frame, frame},
      {WS_POPUP | WS_DLGFRAME, false, dlg, dlg, dlg, dlg},
      {WS_POPUP | WS_CAPTION, false, 1, 1 + caption, 1, 1},
      {WS_POPUP | WS_BORDER | WS_VSCROLL | WS_HSCROLL, false, 1, 1, bar, bar},
  };
  HMENU m = CreateMenu();
  AppendMenu(m, MF_STRING, 1, "&File");
  for (const Case& c : cases) {
    HWND h = make("SHAPE", DefWindowProc, c.style, 100, 50, 300, 200);
    // The menu is attached after creation, so the client area has to be worked out again for the
    // existing window.
    if (c.menu) SetMenu(h, m);
    RECT r;
    GetClientRect(h, &r);
    // The client origin in screen coordinates, less the window position (100, 50), gives the left
    // and top insets. Right and bottom are what the client size then leaves of 300 by 200.
    POINT o{0, 0};
    ClientToScreen(h, &o);
    EXPECT_EQ(o.x - 100, c.left) << std::hex << c.style;
    EXPECT_EQ(o.y - 50, c.top) << std::hex << c.style;
    EXPECT_EQ(300 - c.left - r.right, c.right) << std::hex << c.style;
    EXPECT_EQ(200 - c.top - r.bottom, c.bottom) << std::hex << c.style;
    // Destroying a window also destroys the menu attached to it. It is detached first because the
    // test still owns the handle and destroys it at the end.
    if (c.menu) SetMenu(h, 0);
    DestroyWindow(h);
  }
  DestroyMenu(m);
}

TEST_F(PaintTest, PointsMapBetweenClientAreasAndTheScreen) {
  HWND top = make("TOPWIN", DefWindowProc, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200);
  HWND child = make("KID", DefWindowProc, WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 10, 100, 50, top);
  POINT top_origin{0, 0}, p{0, 0};
  ClientToScreen(top, &top_origin);
  ClientToScreen(child, &p);
  // A child's position counts from its parent's client area, and its own 1-pixel border moves its
  // client origin one further. MapWindowPoints below must therefore add 21 and 11.
  EXPECT_EQ(p.x, top_origin.x + 20 + 1);
  EXPECT_EQ(p.y, top_origin.y + 10 + 1);
  RECT wr;
  GetWindowRect(child, &wr);
  EXPECT_EQ(wr.left, top_origin.x + 20) << "window rectangles are on the screen";
  EXPECT_EQ(wr.right - wr.left, 100);
  ScreenToClient(child, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  POINT pts[2] = {{5, 5}, {0, 0}};
  MapWindowPoints(child, top, pts, 2);
  EXPECT_EQ(pts[0].x, 5 + 21);
  EXPECT_EQ(pts[1].y, 11);
  DestroyWindow(top);
}

// Both windows cover 100 to 199, so (150, 150) shows which is on top. The child lies at 110 to 159
// on the screen and is found only while its parent is the upper window.
TEST_F(PaintTest, WindowFromPointFindsTheTopmostWindowAndItsDeepestChild) {
  HWND below = make("BELOW", DefWindowProc, WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
  HWND above = make("ABOVE", DefWindowProc, WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
  HWND kid = make("KID", DefWindowProc, WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, above);
  EXPECT_EQ(WindowFromPoint(POINT{50, 50}), below);
  EXPECT_EQ(WindowFromPoint(POINT{250, 250}), above);
  EXPECT_EQ(WindowFromPoint(POINT{150, 150}), kid);
  EXPECT_EQ(ChildWindowFromPoint(above, POINT{15, 15}), kid);
  // Where no child lies, the parent itself is returned. Zero is kept for points where there is no
  // window at all, as (250, 250) shows once the upper window is hidden.
  EXPECT_EQ(ChildWindowFromPoint(above, POINT{80, 80}), above);
  BringWindowToTop(below);
  EXPECT_EQ(WindowFromPoint(POINT{150, 150}), below);
  // The zeros are not a position or size: SWP_NOMOVE and SWP_NOSIZE make the call change the
  // z-order only.
  SetWindowPos(below, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(WindowFromPoint(POINT{150, 150}), kid);
  ShowWindow(above, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(POINT{150, 150}), below);
  EXPECT_EQ(WindowFromPoint(POINT{250, 250}), 0);
  DestroyWindow(above);
  DestroyWindow(below);
}

TEST_F(PaintTest, HitTestingNamesThePartsOfTheFrame) {
  HWND h = make("PARTS", DefWindowProc, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
  // The frame plus its border line. The caption points below start from it, so they hold for other
  // frame metrics too.
  int f = GetSystemMetrics(SM_CXFRAME) + 1;
  int size = GetSystemMetrics(SM_CXSIZE);
  struct Case {
    int x, y;
    LRESULT hit;
  };
  // The window covers columns 100 to 399 and rows 100 to 299, so 399 and 299 are the last pixels
  // that still belong to the frame. The minimise button is found one button width left of the
  // maximise button.
  const Case cases[] = {
      {150, 150, HTCLIENT},
      {100 + f + 2, 100 + f + 2, HTSYSMENU},
      {250, 100 + f + 5, HTCAPTION},
      {400 - f - 2, 100 + f + 5, HTMAXBUTTON},
      {400 - f - size - 3, 100 + f + 5, HTMINBUTTON},
      {100, 200, HTLEFT},
      {399, 200, HTRIGHT},
      {250, 100, HTTOP},
      {250, 299, HTBOTTOM},
      {100, 100, HTTOPLEFT},
      {399, 299, HTBOTTOMRIGHT},
      {50, 50, HTNOWHERE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SendMessage(h, WM_NCHITTEST, 0, MAKELONG(c.x, c.y)), c.hit) << c.x << "," << c.y;
  DestroyWindow(h);
}

TEST_F(PaintTest, MinimisedAndMaximisedWindowsComeBackToTheirPlace) {
  HWND h = make("STATES", DefWindowProc, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 300, 200);
  ShowWindow(h, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(h));
  RECT r;
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN)) << "the client area spans the screen";
  HWND other = make("OTHER", DefWindowProc, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  // Shown without activation, and h is made active right after, so the change of active window
  // tested below can only come from the minimise.
  ShowWindow(other, SW_SHOWNOACTIVATE);
  SetActiveWindow(h);
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  EXPECT_EQ(GetActiveWindow(), other) << "SW_MINIMIZE activates the next window";
  DestroyWindow(other);
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXICON));
  EXPECT_GT(r.top, GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYICONSPACING) - 1) << "in the icon row";
  // The window was maximised before it was minimised, yet SW_SHOWNORMAL takes it straight to its
  // normal place: left 50 and, with the width of 300, right 350.
  ShowWindow(h, SW_SHOWNORMAL);
  EXPECT_FALSE(IsIconic(h));
  EXPECT_FALSE(IsZoomed(h));
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right, 350);
  DestroyWindow(h);
}

// The caption shows which window is active.
TEST_F(PaintTest, TheActiveWindowsCaptionHasTheActiveColour) {
  HWND a = make("FIRST", DefWindowProc, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100);
  HWND b = make("SECOND", DefWindowProc, WS_OVERLAPPEDWINDOW, 100, 100, 200, 100);
  ShowWindow(a, SW_SHOWNORMAL);
  ShowWindow(b, SW_SHOWNORMAL);
  // Three rows below the frame and its border line, which is inside the caption bar. The same row
  // is read in both windows.
  int y = GetSystemMetrics(SM_CYFRAME) + 1 + 3;
  EXPECT_EQ(pixels(b, true).at(100, y), sys(COLOR_ACTIVECAPTION));
  EXPECT_EQ(pixels(a, true).at(100, y), sys(COLOR_INACTIVECAPTION));
  SetActiveWindow(a);
  EXPECT_EQ(pixels(a, true).at(100, y), sys(COLOR_ACTIVECAPTION));
  EXPECT_EQ(pixels(b, true).at(100, y), sys(COLOR_INACTIVECAPTION));
  // On the screen, a is above b now.
  gdi::Surface screen;
  desktop_screen(&screen);
  // This point lies only in the first window, so the composed screen must repeat that window's own
  // pixel there.
  EXPECT_EQ(screen.at(150, 50), pixels(a, true).at(150, 50));
  EXPECT_EQ(screen.at(150, 100 + y), sys(COLOR_INACTIVECAPTION)) << "b's caption below a";
  // Outside both windows, as the second one ends at column 300 and row 200.
  EXPECT_EQ(screen.at(300, 300), sys(COLOR_BACKGROUND));
  DestroyWindow(a);
  DestroyWindow(b);
}

const DialogItemTemplate kPanelItems[] = {{100, "STATIC", "Panel", SS_LEFT, 4, 4, 40, 8}};
// Position and size are in dialog units, not pixels, so the test passes its expected values
// through MapDialogRect before comparing.
const DialogTemplate kPanel = {0, nullptr, "", WS_CHILD | WS_VISIBLE, 10, 20, 100, 50, kPanelItems, 1};
BOOL panel_proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

TEST_F(PaintTest, AChildDialogLiesInItsParentsClientArea) {
  HWND top = make("HOLDER", DefWindowProc, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40, 400, 300);
  HWND panel = CreateDialogIndirect(0, &kPanel, top, panel_proc);
  ASSERT_NE(panel, 0);
  EXPECT_TRUE(IsChild(top, panel));
  // Only the corner matters here. Once converted, (10, 20) is the place in the parent's client
  // area where the panel's own client origin must be.
  RECT r{10, 20, 0, 0};
  MapDialogRect(panel, &r);
  POINT o{0, 0}, want{r.left, r.top};
  ClientToScreen(panel, &o);
  ClientToScreen(top, &want);
  EXPECT_EQ(o.x, want.x);
  EXPECT_EQ(o.y, want.y);
  // One pixel into the panel lies before the static control, which starts at 4 units, so the
  // dialog itself is found.
  EXPECT_EQ(WindowFromPoint(POINT{(SHORT)(o.x + 1), (SHORT)(o.y + 1)}), panel);
  // The control covers 4 to 44 by 4 to 12 units, so (5, 5) falls inside it.
  RECT text{5, 5, 0, 0};
  MapDialogRect(panel, &text);
  EXPECT_EQ(WindowFromPoint(POINT{(SHORT)(o.x + text.left), (SHORT)(o.y + text.top)}), GetDlgItem(panel, 100));
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(panel)) << "it goes with its parent";
}

// The screen size has to be set in configure, before the desktop is started.
class LargeScreen : public PaintTest {
  void configure(DesktopConfig& c) override {
    c.screen_width = 800;
    c.screen_height = 600;
  }
};

TEST_F(LargeScreen, TheScreenHasTheConfiguredSize) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
  gdi::Surface s;
  desktop_screen(&s);
  EXPECT_EQ(s.width, 800);
  EXPECT_EQ(s.height, 600);
  HWND h = make("WIDE", DefWindowProc, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
  // The system metrics, the composed screen and a maximised window are checked in turn, so that no
  // part keeps a size of its own.
  ShowWindow(h, SW_SHOWMAXIMIZED);
  RECT r;
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 800);
  DestroyWindow(h);
}

// ---- snapshots -------------------------------------------------------------------------------------------
int snapper_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  // The program never ends its own loop, so the test depends on desktop_run_to_end to make it
  // quit.
  HWND h = make("SNAPPER", DefWindowProc, WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, 0, hinst);
  ShowWindow(h, SW_SHOWNORMAL);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}
DESKTOP_PROGRAM("SNAPPER", snapper_main);

class Snapshots : public PaintTest {
  // With a snapshot directory set, the desktop writes numbered pictures by itself, and the test
  // looks for the first of them under its name.
  void configure(DesktopConfig& c) override { c.snapshot_dir = dir; }
};

TEST_F(Snapshots, TheDesktopWritesAPictureWhenItGoesIdleAfterPainting) {
  ASSERT_GE(WinExec("SNAPPER", SW_SHOW), 32u);
  // Idle once with the window painted (a picture), then the task is asked to quit.
  EXPECT_EQ(desktop_run_to_end(), 0);
  // One picture for the one idle moment after painting. Ending the task must not add a second.
  EXPECT_EQ(desktop_snapshot_count(), 1);
  EXPECT_TRUE(std::filesystem::exists(dir + "/screen-0001.png"));
  // A picture can also be asked for by path, here after the last task has ended.
  EXPECT_TRUE(desktop_snapshot(dir + "/final.png"));
  EXPECT_GT(std::filesystem::file_size(dir + "/final.png"), 100u);
  // Missing directories are not created, and the failure comes back as the result.
  EXPECT_FALSE(desktop_snapshot(dir + "/no/such/dir/x.png"));
}

}  // namespace
