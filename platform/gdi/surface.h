// GDI's side toward USER and the desktop: pixel surfaces, rectangle-list regions, and device
// contexts made on a surface with a visible region. USER keeps one surface per top-level
// window (its backing store: the whole window, frame included); child windows draw into their
// top-level window's surface at their place. The desktop composes the screen from them.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "gdi/gdi.h"

namespace gdi {

// Pixels are 0x00RRGGBB, rows top-down. A monochrome surface holds only 0x000000 (0 bits)
// and 0xFFFFFF (1 bits).
struct Surface {
  int width = 0;
  int height = 0;
  bool mono = false;
  std::vector<uint32_t> px;

  Surface() = default;
  Surface(int w, int h, bool monochrome = false, uint32_t fill = 0xFFFFFF);
  uint32_t* row(int y) { return px.data() + static_cast<size_t>(y) * width; }
  const uint32_t* row(int y) const { return px.data() + static_cast<size_t>(y) * width; }
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
  // New size; the old pixels keep their place, new ones take fill.
  void resize(int w, int h, uint32_t fill = 0xFFFFFF);
};

// Sets n pixels from d on to px: the fills of text cells, brushes and erased backgrounds.
// Black goes by memset; other colours eight pixels to a step, which the compiler turns into
// wide stores.
inline void fill_pixels(uint32_t* d, int n, uint32_t px) {
  if (n <= 0) return;
  if (px == 0) {
    std::memset(d, 0, sizeof(uint32_t) * static_cast<size_t>(n));
    return;
  }
  int i = 0;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; k++) d[i + k] = px;
  for (; i < n; i++) d[i] = px;
}

// A set of pixels as a list of disjoint rectangles (right and bottom exclusive).
class Region {
 public:
  Region() = default;
  explicit Region(const RECT& r);
  static Region from(int left, int top, int right, int bottom);
  bool empty() const { return rects_.empty(); }
  const std::vector<RECT>& rects() const { return rects_; }
  RECT box() const;  // all zero when empty
  bool contains(int x, int y) const;
  bool intersects(const RECT& r) const;
  void add(const RECT& r);        // union
  void subtract(const RECT& r);
  void intersect(const RECT& r);
  void add(const Region& o);
  void subtract(const Region& o);
  void intersect(const Region& o);
  void offset(int dx, int dy);
  void clear() { rects_.clear(); }
  int kind() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION

 private:
  std::vector<RECT> rects_;
};

// How a window DC maps onto its surface: device point (0,0) of the DC is (org_x, org_y) of
// the surface, and nothing is drawn outside vis (in surface coordinates).
struct DCPlace {
  std::shared_ptr<Surface> surface;
  int org_x = 0;
  int org_y = 0;
  Region vis;
  HWND hwnd = 0;
  int width = 0;   // the device's extent from its origin (client or window size)
  int height = 0;
};

// A DC on a window's surface (GetDC, GetWindowDC, BeginPaint are USER's and call this).
// Its attributes start at the defaults: black text on white, opaque, the system font,
// black pen, white brush, R2_COPYPEN.
HDC create_window_dc(const DCPlace& place);
// USER may move or resize the window while a DC is out: it updates the place of every DC
// of the window (also used for the paint clip of BeginPaint).
void set_dc_place(HDC hdc, const DCPlace& place);
bool is_window_dc(HDC hdc);
HWND dc_window(HDC hdc);  // 0 for a memory, printer or information DC
void delete_window_dc(HDC hdc);  // ReleaseDC / EndPaint
// Which HDCs are out for a window, so USER can update or drop them.
std::vector<HDC> window_dcs(HWND hwnd);

// A DC's drawing surface (its bitmap for a memory DC), for the compositor, snapshots and tests.
std::shared_ptr<Surface> dc_surface(HDC hdc);
// The pixels of a bitmap object, for the clipboard's CF_BITMAP, snapshots and tests.
std::shared_ptr<Surface> bitmap_surface(HBITMAP bitmap);
HBITMAP bitmap_from_surface(const Surface& s);  // a new bitmap object holding a copy
// A new bitmap from a DIB in memory (BITMAPINFOHEADER, colour table, bits: a bitmap resource),
// monochrome when the DIB has 1 bit per pixel, else at the display's format. 0 when the data
// is not a DIB GDI reads or is shorter than its header says.
HBITMAP bitmap_from_packed_dib(const void* data, size_t size);

// The display's format: the screen size and colour depth the desktop runs at (640x480 with
// 16 colours unless configured), read by GetDeviceCaps and GetSystemMetrics.
struct Display {
  int width = 640;
  int height = 480;
  int bits_per_pixel = 4;  // 4: the 16 VGA colours; 8: 256 colours
  int logpixels = 96;
};
void set_display(const Display& d);
// The display-sized surface of DCs made with CreateDC("DISPLAY").
std::shared_ptr<Surface> screen_surface();
const Display& display();
// The colour a pen or text of the given colour gets on the display (nearest of its palette).
uint32_t display_color(COLORREF c);

// Writes the surface as an 8-bit RGB PNG. false with errno-style text in *error on failure.
bool write_png(const Surface& s, const std::string& path, std::string* error = nullptr);

// Frees every object, DC and font of the desktop (the desktop closes). Stock objects and the
// system-colour brushes are made again on first use.
void reset_all();
// Objects alive now (not counting stock objects), for leak checks in tests.
int live_object_count();

}  // namespace gdi
