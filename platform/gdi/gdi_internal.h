// GDI's private records: the object table, device contexts and the drawing target. Only
// the files of this folder include it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "gdi/gdi.h"
#include "gdi/surface.h"

namespace gdi::fonts {
struct Realized;
}

namespace gdi {

enum class ObjType : uint8_t { None, Pen, Brush, Font, Bitmap, Region, Palette, DC };

// A brush resolved for one kind of surface: an 8x8 tile of pixels and where it is drawn
// (hatch gaps in TRANSPARENT mode are not).
struct Tile {
  std::array<uint32_t, 64> px{};
  std::array<bool, 64> ink;
  bool solid = true;      // every pixel px[0], all ink
  bool null = false;      // draws nothing
  Tile() { ink.fill(true); }
};

struct DC;
struct PrintDevice;  // printer.cpp

struct Object {
  ObjType type = ObjType::None;
  bool stock = false;
  int selected = 0;  // how many DCs hold it selected
  LOGPEN pen{};
  LOGBRUSH brush{};
  std::shared_ptr<Surface> pattern;  // BS_PATTERN: the 8x8 copy of the bitmap
  LOGFONT font{};
  int stock_font = -1;               // stock font index, -1 for a created font
  const fonts::Realized* realized = nullptr;  // the font cache's answer, at realized_dpi
  int realized_dpi = 0;
  std::shared_ptr<Surface> bitmap;   // Bitmap
  int bits_pixel = 1;                // Bitmap: 1 (monochrome) or the display's depth
  Region region;                     // Region
  std::unique_ptr<DC> dc;            // DC
};

enum class DCKind : uint8_t { Window, Memory, Display, Info, Printer };

// What SaveDC keeps.
struct DCState {
  HPEN pen = 0;
  HBRUSH brush = 0;
  HFONT font = 0;
  HBITMAP bitmap = 0;  // memory DCs
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int poly_fill = ALTERNATE;
  int stretch_mode = BLACKONWHITE;
  int map_mode = MM_TEXT;
  UINT text_align = TA_LEFT | TA_TOP;
  int char_extra = 0;
  int break_extra = 0;
  int break_count = 0;
  POINT vp_org{0, 0};
  POINT win_org{0, 0};
  POINT pos{0, 0};
  POINT brush_org{0, 0};
  bool has_clip = false;
  Region clip;  // device coordinates, when has_clip
};

struct DC {
  DCKind kind = DCKind::Memory;
  DCPlace place;  // surface, origin, visible region (memory DCs: the selected bitmap)
  DCState st;
  std::vector<DCState> saved;
  // The effective clip in surface coordinates, rebuilt when the place or the clip changes.
  bool clip_dirty = true;
  std::vector<RECT> clip_rects;
  RECT clip_box{0, 0, 0, 0};
  int logpixels = 0;  // the device's resolution; 0 for the display's
  std::shared_ptr<PrintDevice> printer;  // printer and printer information DCs
  bool printer_font = false;  // DEVICE_DEFAULT_FONT is the printer's own (a printer's DCs and their memory DCs)
};

// ---- Object table (objects.cpp) ----
Object* object(HGDIOBJ h, ObjType type);  // null when h is not a live object of that type
Object* any_object(HGDIOBJ h);
HGDIOBJ new_object(ObjType type, Object** out = nullptr);
void mark_stock(HGDIOBJ h);
std::vector<HGDIOBJ> handles_of(ObjType type);  // live objects of the type, oldest slot first  // never deleted, not counted as live
DC* dc_of(HDC hdc);
HDC new_dc(DCKind kind, DC** out);
void init_dc_defaults(DC* dc);
// Selected objects are counted so DeleteObject can refuse them.
void hold(HGDIOBJ h);
void release(HGDIOBJ h);

// ---- Colours (colors.cpp) ----
inline uint32_t rgb_of(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF colorref_of(uint32_t px) {
  return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}
extern const uint32_t kVga[16];
int vga_index(uint32_t px);         // exact index for a VGA colour, else the nearest
uint32_t nearest_px(COLORREF c);    // display_color as a pixel
bool four_bit();                    // the display has the 16 VGA colours
// The 8x8 ordered dither of a brush colour on the display.
void dither(COLORREF c, Tile* tile);
// A pen or text colour as drawn on a surface: nearest display colour, or on a monochrome
// surface white for light colours (intensity at least half) and black for dark ones.
uint32_t solid_px(COLORREF c, bool mono);
// The brush resolved for a DC and its surface (brush origin applied by the drawer).
Tile resolve_brush(const DC* dc, HBRUSH brush);
void reset_colors();

// ---- Drawing target (clip.cpp) ----
const std::vector<RECT>& clip_rects(DC* dc);  // surface coordinates
void reset_screen();
inline int dev_x(const DC* dc, int lx) { return lx - dc->st.win_org.x + dc->st.vp_org.x; }
inline int dev_y(const DC* dc, int ly) { return ly - dc->st.win_org.y + dc->st.vp_org.y; }
// Logical to surface coordinates.
inline int sx(const DC* dc, int lx) { return dev_x(dc, lx) + dc->place.org_x; }
inline int sy(const DC* dc, int ly) { return dev_y(dc, ly) + dc->place.org_y; }

// ---- Raster operations (raster.cpp) ----
// Pixel values on which bit operations work: palette indices on a 16-colour surface, the
// pixel itself otherwise.
struct PixelCodec {
  bool indexed = false;
  // Runs of one colour are the rule: the last lookup is kept.
  mutable uint32_t last_px = 0;
  mutable uint32_t last_index = 0;
  uint32_t encode(uint32_t px) const {
    if (!indexed) return px;
    if (px != last_px) last_px = px, last_index = static_cast<uint32_t>(vga_index(px));
    return last_index;
  }
  uint32_t decode(uint32_t v) const { return indexed ? kVga[v & 15] : (v & 0xFFFFFF); }
};
PixelCodec codec_for(const Surface& s);
uint32_t rop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d);
// The rop over a row of encoded values: d[i] = rop(p[i], s[i], d[i]).
void rop3_row(uint8_t rop, const uint32_t* p, const uint32_t* s, uint32_t* d, int n);
uint32_t rop2(int mode, uint32_t pen, uint32_t d);
// Fills surface pixels [x0, x1) of row y (already clipped) with a tile under a ternary rop
// that uses only the pattern and destination.
void pat_span(Surface& s, int y, int x0, int x1, const Tile& t, int org_x, int org_y, uint8_t rop);
// Same with a binary raster mode, as shapes are filled.
void rop2_span(Surface& s, int y, int x0, int x1, const Tile& t, int org_x, int org_y, int mode);
// Fills a logical rectangle of the DC, clipped.
void fill_logical(DC* dc, int l, int t, int r, int b, const Tile& tile, uint8_t rop);
void fill_logical_rop2(DC* dc, int l, int t, int r, int b, const Tile& tile, int mode);
// One pixel of the pen, clipped (surface coordinates).
void plot(DC* dc, int x, int y, uint32_t px, int mode);

// ---- Fonts on the drawing side (text.cpp) ----
const fonts::Realized* dc_font(DC* dc);

// ---- Printers (printer.cpp) ----
HDC create_printer_dc(LPCSTR driver, LPCSTR device, LPCSTR port, bool info);
int printer_caps(const DC* dc, int index);
// A run of text drawn on a printer page: its cell's top-left in surface pixels and each
// character's pen advance, so the page's file carries the text where it was drawn.
void note_printed_text(DC* dc, int left, int top, const TEXTMETRIC& tm, LPCSTR text, int n,
                       const std::vector<int>& adv);

// ---- Bitmaps (bitmaps.cpp) ----
// A bitmap or DIB larger than this is refused, as the 16-bit desktop's memory would have.
constexpr long kMaxBitmapPixels = 16L * 1024 * 1024;
HBITMAP new_bitmap(int w, int h, bool mono, Object** out = nullptr);
HBITMAP stock_bitmap();  // the 1x1 monochrome bitmap of a fresh memory DC
uint32_t palette256(int i);  // the colours of an 8-bit display

struct DibLayout {
  int width = 0;
  int height = 0;
  bool bottom_up = true;
  int bpp = 0;
  int stride = 0;         // bytes per row, padded to 32 bits
  int colors = 0;         // entries of the colour table
  DWORD header_size = 0;  // the colour table follows the header
};
bool dib_layout(const BITMAPINFO* info, DibLayout* out);  // false for what is not supported
void dib_table(const BITMAPINFO* info, const DibLayout& d, uint32_t* table);  // as 0xRRGGBB
// Scan lines [first, first + lines) of the DIB (in its own order) onto the surface.
void dib_to_surface(const DibLayout& d, const uint32_t* table, const uint8_t* bits, int first, int lines,
                    Surface& s);

}  // namespace gdi
