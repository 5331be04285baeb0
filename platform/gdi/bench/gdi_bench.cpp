// The cost of a full 640x480 repaint's pieces: solid and dithered fills, copies and a
// monochrome-to-colour blit, an XOR rop, a line of text.
#include <benchmark/benchmark.h>

#include "bench/zur_bench_main.h"
#include "gdi/gdi.h"
#include "gdi/surface.h"

namespace {

// Times single drawing calls, and one full text screen, on a fresh Screen: two memory DCs with 640
// by 480 colour bitmaps selected, plus a monochrome bitmap left unselected. Setup stays outside
// the timed loop. Objects that a benchmark does not delete itself are left to the gdi::reset_all()
// in Screen's destructor.
struct Screen {
  HDC dc, src;
  HBITMAP bm, sbm, mono;
  HGDIOBJ old, sold;
  Screen() {
    gdi::reset_all();
    dc = CreateCompatibleDC(0);
    // The bitmaps are made for the display DC because CreateCompatibleBitmap follows the DC's
    // surface, and a new memory DC holds a monochrome one.
    HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    bm = CreateCompatibleBitmap(display, 640, 480);
    sbm = CreateCompatibleBitmap(display, 640, 480);
    DeleteDC(display);
    old = SelectObject(dc, bm);
    src = CreateCompatibleDC(0);
    sold = SelectObject(src, sbm);
    mono = CreateBitmap(640, 480, 1, 1, nullptr);
  }
  ~Screen() { gdi::reset_all(); }
};

void BM_FillRectSolid(benchmark::State& state) {
  Screen s;
  RECT r{0, 0, 640, 480};
  HBRUSH br = GetSysColorBrush(COLOR_BTNFACE);
  for (auto _ : state) FillRect(s.dc, &r, br);
}
BENCHMARK(BM_FillRectSolid);

void BM_FillRectDithered(benchmark::State& state) {
  Screen s;
  RECT r{0, 0, 640, 480};
  HBRUSH br = CreateSolidBrush(RGB(0, 0, 192));
  for (auto _ : state) FillRect(s.dc, &r, br);
}
BENCHMARK(BM_FillRectDithered);

void BM_BitBltCopy(benchmark::State& state) {
  Screen s;
  for (auto _ : state) BitBlt(s.dc, 0, 0, 640, 480, s.src, 0, 0, SRCCOPY);
}
BENCHMARK(BM_BitBltCopy);

void BM_BitBltMonoToColour(benchmark::State& state) {
  Screen s;
  HDC m = CreateCompatibleDC(0);
  SelectObject(m, s.mono);
  for (auto _ : state) BitBlt(s.dc, 0, 0, 640, 480, m, 0, 0, SRCCOPY);
}
BENCHMARK(BM_BitBltMonoToColour);

void BM_BitBltInvert(benchmark::State& state) {
  Screen s;
  for (auto _ : state) BitBlt(s.dc, 0, 0, 640, 480, s.src, 0, 0, SRCINVERT);
}
BENCHMARK(BM_BitBltInvert);

void BM_TextLine(benchmark::State& state) {
  Screen s;
  for (auto _ : state) TextOut(s.dc, 0, 0, "The quick brown fox jumps over the lazy dog", 43);
}
BENCHMARK(BM_TextLine);

// A terminal's whole screen: 24 rows of 80 cells and a status line in a fixed raster font,
// opaque, each row in three runs of colour.
void BM_TextScreen(benchmark::State& state) {
  Screen s;
  HFONT font = CreateFont(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN, "Courier");
  HGDIOBJ old = SelectObject(s.dc, font);
  SetBkMode(s.dc, OPAQUE);
  SetBkColor(s.dc, RGB(0, 0, 0));
  const char* row = "USERID   ===> DEMO      PASSWORD ===>           ENTER: LOG ON   PF3: END       ";
  const COLORREF colours[3] = {RGB(0, 0, 255), RGB(0, 255, 0), RGB(255, 255, 255)};
  for (auto _ : state) {
    for (int r = 0; r < 25; r++)
      for (int run = 0; run < 3; run++) {
        // (r + run) % 3 differs from one TextOut to the next, so a colour change is part of the
        // cost of each run.
        SetTextColor(s.dc, colours[(r + run) % 3]);
        // The grid takes cells of 8 by 13 pixels: the second run starts at x = 2 + 27 * 8 = 218,
        // the last row at y = 314.
        TextOut(s.dc, 2 + run * 27 * 8, 2 + r * 13, row + run * 27, run == 2 ? 26 : 27);
      }
  }
  // A GDI object must not be deleted while it is selected into a DC.
  SelectObject(s.dc, old);
  DeleteObject(font);
}
BENCHMARK(BM_TextScreen);

}  // namespace

ZUR_BENCHMARK_MAIN();
