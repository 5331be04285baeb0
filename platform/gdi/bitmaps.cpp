// Bitmaps: device-dependent bitmaps (monochrome or at the display's format) and their bits,
// and device-independent bitmaps of 1, 4, 8 and 24 bits read and written.
#include <algorithm>
#include <cstring>
#include "gdi/gdi_internal.h"

namespace gdi {

namespace {

// Keeps bitmaps as Surfaces with one 32-bit value per pixel, red in bits 16 to 23, and handles
// packed bits only at the edges: unpack_row turns them into pixels on the way in, pack_row turns
// pixels back on the way out. DIB calls first go through dib_layout, which checks the header and
// works out the geometry that dib_table and dib_to_surface then rely on. Device-dependent rows run
// top down and are padded to 2 bytes; DIB rows run either way and are padded to 4.
int ddb_stride(int width, int bpp) { return ((width * bpp + 15) / 16) * 2; }

// An exact match in kVga wins; other colours go to a cube of 6 levels per component, 51 apart,
// that starts at index 16. Grey 100 has level (100 + 25) / 51 = 2 in each component, so its index
// is 16 + 72 + 12 + 2 = 102. The top byte of px must be 0, as the red level is taken without a
// mask.
int nearest256(uint32_t px) {
  int i = vga_index(px);
  if (kVga[i] == px) return i;
  auto lv = [](uint32_t v) { return static_cast<int>((v + 25) / 51); };
  return 16 + lv(px >> 16) * 36 + lv((px >> 8) & 0xFF) * 6 + lv(px & 0xFF);
}

// A colour as stored on a surface of the given kind.
uint32_t store_px(uint32_t rgb, bool mono) {
  if (mono) {
    int sum = static_cast<int>((rgb >> 16) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF));
    // White from an average component of 128 up: grey 128 sums to 384 and is white, grey 127 sums
    // to 381 and is black, and so is pure red with 255.
    return sum >= 3 * 128 ? 0xFFFFFF : 0;
  }
  return four_bit() ? kVga[vga_index(rgb)] : rgb;
}

}  // namespace

// Returns 0 for a negative size, for more than kMaxBitmapPixels or when no object can be made, and
// then leaves *out alone.
HBITMAP new_bitmap(int w, int h, bool mono, Object** out) {
  if (w < 0 || h < 0 || static_cast<long>(w) * h > kMaxBitmapPixels) return 0;
  // An empty size becomes a single monochrome pixel, so the surface has at least one row and one
  // column.
  if (w == 0 || h == 0) w = h = 1, mono = true;
  Object* o = nullptr;
  HBITMAP hb = new_object(ObjType::Bitmap, &o);
  if (!hb) return 0;
  o->bitmap = std::make_shared<Surface>(w, h, mono, 0);
  o->bits_pixel = mono ? 1 : display().bits_per_pixel;
  if (out) *out = o;
  return hb;
}

std::shared_ptr<Surface> bitmap_surface(HBITMAP bitmap) {
  Object* o = object(bitmap, ObjType::Bitmap);
  return o ? o->bitmap : nullptr;
}

HBITMAP bitmap_from_surface(const Surface& s) {
  Object* o = nullptr;
  HBITMAP h = new_bitmap(s.width, s.height, s.mono, &o);
  // An empty surface is not copied, as that would replace the one-pixel surface new_bitmap made
  // for it.
  if (h && s.width > 0 && s.height > 0) *o->bitmap = s;
  return h;
}

// Rows of packed bits (1, 4 or 8 bits of palette index, or 24 bits blue-green-red) into
// the surface's row, each colour as the surface stores it.
static void unpack_row(const uint8_t* src, int bpp, const uint32_t* table, int table_size, Surface& s, int y) {
  // The surface's width decides how many pixels are read, so src must hold a row at least that
  // wide. SetDIBits uses a temporary surface when the widths differ for this reason.
  uint32_t* row = s.row(y);
  for (int x = 0; x < s.width; x++) {
    uint32_t rgb;
    if (bpp == 24) {
      rgb = static_cast<uint32_t>(src[3 * x + 2]) << 16 | static_cast<uint32_t>(src[3 * x + 1]) << 8 | src[3 * x];
    } else {
      int i;
      // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
      if (bpp == 1) i = src[x / 8] >> (7 - x % 8) & 1;
      else if (bpp == 4) i = (x % 2) ? src[x / 2] & 15 : src[x / 2] >> 4;
      else i = src[x];
      // A DIB may bring fewer colours than its depth can index; an index past its table becomes
      // black instead of reading beyond it.
      rgb = i < table_size ? table[i] : 0;
    }
    row[x] = store_px(rgb, s.mono);
  }
}

// The surface's row as packed indices into the standard table of the depth, or 24 bits.
static void pack_row(const Surface& s, int y, int bpp, uint8_t* dst, int stride) {
  // The 1-bit and 4-bit cases OR their pixels in, so the row has to start at zero. This also
  // clears the padding.
  std::memset(dst, 0, static_cast<size_t>(stride));
  const uint32_t* row = s.row(y);
  for (int x = 0; x < s.width; x++) {
    uint32_t px = row[x];
    switch (bpp) {
      case 1:
        if (store_px(px, true)) dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        break;
      case 4:
        dst[x / 2] |= static_cast<uint8_t>(vga_index(px) << ((x % 2) ? 0 : 4));
        break;
      case 8:
        dst[x] = static_cast<uint8_t>(nearest256(px));
        break;
      default:
        dst[3 * x] = static_cast<uint8_t>(px);
        dst[3 * x + 1] = static_cast<uint8_t>(px >> 8);
        dst[3 * x + 2] = static_cast<uint8_t>(px >> 16);
        break;
    }
  }
}

// Gives 2, 16 or 256 colours for depths 1, 4 and 8 and none for 24, so table needs room for 256
// entries.
static void standard_table(int bpp, uint32_t* table, int* count) {
  *count = bpp == 24 ? 0 : 1 << bpp;
  for (int i = 0; i < *count; i++) {
    if (bpp == 1) table[i] = i ? 0xFFFFFF : 0;
    else if (bpp == 4) table[i] = kVga[i];
    else table[i] = palette256(i);
  }
}

// Returns false, with *out untouched, for a header the other DIB functions cannot handle. Callers
// must check this before they use the layout.
bool dib_layout(const BITMAPINFO* info, DibLayout* out) {
  if (!info) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 1024) return false;
  // A negative height means rows from the top down. Its lower bound also keeps the most negative
  // value from the negation below, which would overflow.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 32767 || h.biHeight > 32767 || h.biHeight < -32767) return false;
  long pixels = static_cast<long>(h.biWidth) * (h.biHeight < 0 ? -h.biHeight : h.biHeight);
  if (pixels > kMaxBitmapPixels) return false;
  if (h.biPlanes != 1 || h.biCompression != BI_RGB) return false;
  if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24) return false;
  DibLayout d;
  d.width = h.biWidth;
  d.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  d.bottom_up = h.biHeight > 0;
  d.bpp = h.biBitCount;
  // Rounded up to 4 bytes: 10 pixels take 4 bytes at 1 bit and 32 bytes at 24 bits.
  d.stride = ((d.width * d.bpp + 31) / 32) * 4;
  int max_colors = d.bpp == 24 ? 0 : 1 << d.bpp;
  // 0 stands for the full table of the depth. A larger count is cut, so 300 at 8 bits becomes 256
  // and fits the callers' arrays of 256.
  d.colors = h.biClrUsed ? static_cast<int>(std::min<DWORD>(h.biClrUsed, static_cast<DWORD>(max_colors))) : max_colors;
  d.header_size = h.biSize;
  *out = d;
  return true;
}

// The colours follow the header directly, at the size the header itself gives. The caller must
// make sure that d.colors entries are there.
void dib_table(const BITMAPINFO* info, const DibLayout& d, uint32_t* table) {
  const auto* q = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + d.header_size);
  for (int i = 0; i < d.colors; i++)
    table[i] = static_cast<uint32_t>(q[i].rgbRed) << 16 | static_cast<uint32_t>(q[i].rgbGreen) << 8 | q[i].rgbBlue;
}

void dib_to_surface(const DibLayout& d, const uint32_t* table, const uint8_t* bits, int first, int lines,
                    Surface& s) {
  for (int k = 0; k < lines; k++) {
    int line = first + k;  // scan line in the DIB's own order
    if (line < 0 || line >= d.height) continue;
    int y = d.bottom_up ? d.height - 1 - line : line;
    if (y >= s.height) continue;
    unpack_row(bits + static_cast<size_t>(k) * d.stride, d.bpp, table, d.colors, s, y);
  }
}

HBITMAP bitmap_from_packed_dib(const void* data, size_t size) {
  if (!data || size < sizeof(BITMAPINFOHEADER)) return 0;
  const auto* info = static_cast<const BITMAPINFO*>(data);
  DibLayout d;
  if (!dib_layout(info, &d)) return 0;
  size_t offset = d.header_size + static_cast<size_t>(d.colors) * sizeof(RGBQUAD);
  // Header, table and all rows must lie within size; this is settled before the table or a pixel
  // is read.
  if (offset + static_cast<size_t>(d.stride) * d.height > size) return 0;
  Object* o = nullptr;
  // A 1-bit DIB gives a monochrome bitmap, so store_px reduces its two table colours to black or
  // white.
  HBITMAP h = new_bitmap(d.width, d.height, d.bpp == 1, &o);
  if (!h) return 0;
  uint32_t table[256];
  dib_table(info, d, table);
  dib_to_surface(d, table, static_cast<const uint8_t*>(data) + offset, 0, d.height, *o->bitmap);
  return h;
}

}  // namespace gdi

using namespace gdi;

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (planes < 1 || bits_per_pixel < 1) return 0;
  // The depth is the product, so 4 planes of 1 bit count as 4. Only depth 1 gives a monochrome
  // bitmap; the others take the display's format.
  int bpp = static_cast<int>(planes * bits_per_pixel);
  Object* o = nullptr;
  HBITMAP h = new_bitmap(width, height, bpp == 1, &o);
  if (!h || !bits) return h;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return h;
  // Given bits are read in the format the caller named.
  uint32_t table[256];
  int count = 0;
  standard_table(bpp, table, &count);
  const auto* src = static_cast<const uint8_t*>(bits);
  // Device-dependent rows are padded to 2 bytes: 10 pixels at 1 bit take 2, where a DIB row takes
  // 4.
  int stride = ddb_stride(width, bpp);
  for (int y = 0; y < o->bitmap->height; y++)
    unpack_row(src + static_cast<size_t>(y) * stride, bpp, table, count, *o->bitmap, y);
  return h;
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) return 0;
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  DC* dc = dc_of(hdc);
  if (!dc) return 0;
  // The bitmap follows the surface now in the DC: monochrome if that is, else in the display's
  // format, also when the DC has no surface.
  bool mono = dc->place.surface && dc->place.surface->mono;
  return new_bitmap(width, height, mono);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  if (!header || header->biWidth <= 0 || header->biHeight == 0) return 0;
  DC* dc = hdc ? dc_of(hdc) : nullptr;
  // A null DC is allowed and gives a colour bitmap; a handle that is not a DC fails.
  if (hdc && !dc) return 0;
  bool mono = dc && dc->place.surface && dc->place.surface->mono;
  int h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  Object* o = nullptr;
  HBITMAP hb = new_bitmap(header->biWidth, h, mono, &o);
  if (!hb) return 0;
  if ((init & CBM_INIT) && bits && info) {
    if (SetDIBits(hdc, hb, 0, static_cast<UINT>(h), bits, info, usage) == 0) {
      // The caller gets no handle on failure, so the new bitmap has to be deleted here.
      DeleteObject(hb);
      return 0;
    }
  }
  return hb;
}

LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits) {
  Object* o = object(bitmap, ObjType::Bitmap);
  if (!o || !bits || count <= 0) return 0;
  const Surface& s = *o->bitmap;
  int stride = ddb_stride(s.width, o->bits_pixel);
  // Rows are packed here first because count may end inside one. With a stride of 80 and a count
  // of 100, the second row gives 20 bytes and the result is 100.
  std::vector<uint8_t> line(static_cast<size_t>(stride));
  LONG done = 0;
  auto* out = static_cast<uint8_t*>(bits);
  for (int y = 0; y < s.height && done < count; y++) {
    pack_row(s, y, o->bits_pixel, line.data(), stride);
    LONG n = std::min<LONG>(stride, count - done);
    std::memcpy(out + done, line.data(), static_cast<size_t>(n));
    done += n;
  }
  return done;
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits) {
  Object* o = object(bitmap, ObjType::Bitmap);
  if (!o || !bits) return 0;
  Surface& s = *o->bitmap;
  int stride = ddb_stride(s.width, o->bits_pixel);
  uint32_t table[256];
  int n = 0;
  standard_table(o->bits_pixel, table, &n);
  const auto* src = static_cast<const uint8_t*>(bits);
  // Only whole rows that the buffer holds are set.
  int rows = static_cast<int>(std::min<DWORD>(count / static_cast<DWORD>(stride), static_cast<DWORD>(s.height)));
  for (int y = 0; y < rows; y++) unpack_row(src + static_cast<size_t>(y) * stride, o->bits_pixel, table, n, s, y);
  // The bytes used, not count: with a stride of 80 and a count of 100, one row is set and the
  // result is 80.
  return static_cast<LONG>(rows) * stride;
}

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
  Object* o = object(bitmap, ObjType::Bitmap);
  if (!dc_of(hdc) || !o || !info) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  const Surface& s = *o->bitmap;
  // A bit count of 0 asks for the bitmap's own depth. The header is then rewritten to describe the
  // bitmap, so dib_layout checks the values written here.
  if (h.biBitCount == 0) h.biBitCount = static_cast<WORD>(o->bits_pixel);
  h.biWidth = s.width;
  // The caller's sign is kept, as it chooses between bottom-up and top-down rows.
  h.biHeight = h.biHeight < 0 ? -s.height : s.height;
  h.biPlanes = 1;
  h.biCompression = BI_RGB;
  DibLayout d;
  if (!dib_layout(info, &d)) return 0;
  h.biSizeImage = static_cast<DWORD>(d.stride) * static_cast<DWORD>(d.height);
  uint32_t table[256];
  int count = 0;
  standard_table(d.bpp, table, &count);
  if (h.biClrUsed == 0 || static_cast<int>(h.biClrUsed) > count) h.biClrUsed = 0;
  auto* q = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(info) + h.biSize);
  // The full table of the depth is written whatever biClrUsed says, so info needs room for 2, 16
  // or 256 entries after its header. At 24 bits nothing is written.
  for (int i = 0; i < count; i++)
    q[i] = RGBQUAD{static_cast<BYTE>(table[i]), static_cast<BYTE>(table[i] >> 8), static_cast<BYTE>(table[i] >> 16), 0};
  // A null bits pointer is a query: header and table are filled in and the height is returned.
  if (!bits) return d.height;
  auto* out = static_cast<uint8_t*>(bits);
  int done = 0;
  for (UINT k = 0; k < lines; k++) {
    int line = static_cast<int>(start + k);
    if (line >= d.height) break;
    int y = d.bottom_up ? d.height - 1 - line : line;
    // Rows are stored from the start of the buffer: scan line start goes to offset 0.
    pack_row(s, y, d.bpp, out + static_cast<size_t>(k) * d.stride, d.stride);
    done++;
  }
  return done;
}

int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
  Object* o = object(bitmap, ObjType::Bitmap);
  if ((hdc && !dc_of(hdc)) || !o || !bits || !info) return 0;
  DibLayout d;
  if (!dib_layout(info, &d)) return 0;
  uint32_t table[256];
  dib_table(info, d, table);
  // Checked before the subtraction below, which is unsigned and would wrap for a start past the
  // height.
  if (start >= static_cast<UINT>(d.height)) return 0;
  int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(d.height) - start));
  // The DIB's size must be the bitmap's; rows beyond either are not touched.
  Surface& s = *o->bitmap;
  if (d.width == s.width) {
    dib_to_surface(d, table, static_cast<const uint8_t*>(bits), static_cast<int>(start), n, s);
  } else {
    // The temporary surface has the DIB's width, as unpack_row needs. It first receives the
    // bitmap's own pixels, so that rows outside the given scan lines come back unchanged in the
    // final copy.
    Surface tmp(d.width, d.height, s.mono, 0);
    for (int y = 0; y < s.height && y < d.height; y++)
      std::copy(s.row(y), s.row(y) + std::min(s.width, d.width), tmp.row(y));
    dib_to_surface(d, table, static_cast<const uint8_t*>(bits), static_cast<int>(start), n, tmp);
    for (int y = 0; y < s.height && y < d.height; y++)
      std::copy(tmp.row(y), tmp.row(y) + std::min(s.width, d.width), s.row(y));
  }
  return n;
}
