// Bitmap resources and DIBs from arbitrary bytes: read as a packed DIB, and when whole, drawn
// stretched onto a small canvas and read back at every depth.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "gdi/gdi.h"
#include "gdi/surface.h"

// Each input runs between two calls of gdi::reset_all, and one that yields no bitmap goes straight
// to the second.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gdi::reset_all();
  HBITMAP bm = gdi::bitmap_from_packed_dib(data, size);
  if (bm) {
    const auto* info = reinterpret_cast<const BITMAPINFO*>(data);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // A zero biClrUsed means a full table: 4 bits give 16 entries, so after a 40-byte header the
    // pixels start at 40 + 16 * 4 = 104.
    size_t colors = h.biBitCount == 24 ? 0 : (h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount);
    if (colors > (1u << h.biBitCount) && h.biBitCount != 24) colors = 1u << h.biBitCount;
    const uint8_t* bits = data + h.biSize + colors * sizeof(RGBQUAD);
    HDC dc = CreateCompatibleDC(0);
    HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    HBITMAP canvas = CreateCompatibleBitmap(display, 16, 16);
    HGDIOBJ old = SelectObject(dc, canvas);
    StretchDIBits(dc, 0, 0, 16, 16, 0, 0, h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, bits, info,
                  DIB_RGB_COLORS, SRCCOPY);
    for (WORD bpp : {1, 4, 8, 24}) {
      // One size serves all four depths: the largest table has 256 entries, and 16 rows at 24 bits
      // take 16 * 48 = 768 of the 3072 pixel bytes.
      std::vector<uint8_t> out(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + 16 * 64 * 3);
      auto* oi = reinterpret_cast<BITMAPINFO*>(out.data());
      oi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      oi->bmiHeader.biBitCount = bpp;
      GetDIBits(dc, canvas, 0, 16, out.data() + sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), oi, DIB_RGB_COLORS);
    }
    // DeleteObject refuses a bitmap still selected into a DC, so the canvas is swapped out first.
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    DeleteDC(display);
    DeleteObject(bm);
  }
  gdi::reset_all();
  return 0;
}
