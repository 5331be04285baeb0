// LoadBitmap: a module's bitmap resources made into GDI bitmaps. Pixel art is turned into a
// 4-bit DIB first, so GDI reads one form only.
#include <strings.h>
#include <cstring>
#include <vector>
#include "gdi/gdi.h"
#include "gdi/surface.h"
#include "win16/desktop_internal.h"

namespace {

// Finds a module's bitmap resource by id or name and hands GDI a packed DIB. A resource that
// already holds a DIB is passed on as it is; otherwise art_dib reads rows of hex digits and builds
// header, colour table and pixels in memory. art_color looks up a single digit in the same colour
// table, so both agree on what a digit means.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}

// Written as 0xRRGGBB and indexed by the hex digit: '9' is 0xFF0000, pure red.
const uint32_t colors[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                             0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                             0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The art as a bottom-up 4-bit DIB with the 16 display colours; empty when the rows are not
// all of one length or hold other characters.
std::vector<uint8_t> art_dib(const char* const* rows, size_t count) {
  if (!rows || count == 0 || !rows[0]) return {};
  size_t width = std::strlen(rows[0]);
  if (width == 0 || width > 4096 || count > 4096) return {};
  // DIB lines are padded to whole 4-byte units: a width of 9 is 36 bits, so (36 + 31) / 32 = 2
  // units, 8 bytes.
  size_t stride = ((width * 4 + 31) / 32) * 4;
  size_t header = 40, table = 16 * 4;
  std::vector<uint8_t> b(header + table + stride * count, 0);
  put32(b, 0, 40);
  put32(b, 4, static_cast<uint32_t>(width));
  // A positive height marks the DIB as bottom-up; the header fields not written stay 0, which
  // means uncompressed and a full 16-entry table.
  put32(b, 8, static_cast<uint32_t>(count));
  put16(b, 12, 1);
  put16(b, 14, 4);
  for (int i = 0; i < 16; i++) {
    // A colour table entry holds blue first, then green, red and a zero byte.
    b[header + 4 * i] = static_cast<uint8_t>(colors[i]);
    b[header + 4 * i + 1] = static_cast<uint8_t>(colors[i] >> 8);
    b[header + 4 * i + 2] = static_cast<uint8_t>(colors[i] >> 16);
  }
  for (size_t y = 0; y < count; y++) {
    if (!rows[y] || std::strlen(rows[y]) != width) return {};
    // The first row of the art is the last line in memory.
    uint8_t* line = &b[header + table + stride * (count - 1 - y)];
    for (size_t x = 0; x < width; x++) {
      int v = hex_digit(rows[y][x]);
      if (v < 0) return {};
      // The left pixel of a pair takes the high four bits: "1F" gives 0x1F. The |= needs the
      // buffer's zero fill.
      line[x / 2] |= static_cast<uint8_t>(x % 2 ? v : v << 4);
    }
  }
  return b;
}

}  // namespace

namespace dsk {

bool art_color(char c, uint32_t* rgb) {
  int v = hex_digit(c);
  if (v < 0) return false;
  *rgb = colors[v];
  return true;
}

}  // namespace dsk

HBITMAP LoadBitmap(HINSTANCE hinst, LPCSTR name) {
  const ModuleResources* r = dsk::resources_of(hinst);
  if (!r || !name) return 0;
  for (size_t i = 0; i < r->bitmap_count; i++) {
    const BitmapResource& b = r->bitmaps[i];
    // A name that is really an integer id must not reach strcasecmp, which would read it as a
    // pointer.
    bool match = IS_INTRESOURCE(name) ? b.id == static_cast<WORD>(reinterpret_cast<uintptr_t>(name))
                                      : (b.name && strcasecmp(b.name, name) == 0);
    if (!match) continue;
    if (b.dib) return gdi::bitmap_from_packed_dib(b.dib, b.dib_size);
    std::vector<uint8_t> dib = art_dib(b.art, b.art_rows);
    return dib.empty() ? 0 : gdi::bitmap_from_packed_dib(dib.data(), dib.size());
  }
  return 0;
}
