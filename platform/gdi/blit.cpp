// Block transfers: BitBlt, PatBlt, StretchBlt and the DIB-to-device calls, every ternary
// rop from its index byte, with monochrome and colour sources converted through the DCs'
// text and background colours.
#include <algorithm>
#include <cstring>
#include "gdi/gdi_internal.h"

namespace gdi {
namespace {

// Runs a block transfer in one routine, blit, which takes a destination rectangle, an optional
// Source and a rop index and writes pixels inside the DC's clip rectangles. The API calls validate
// handles, describe their source as a Source (a DC's surface or a DIB decoded into a temporary
// one) and pass it on. Inside, a rop without a source goes to pattern spans, an unscaled transfer
// goes row by row, and a scaled or mirrored one goes pixel by pixel through precomputed source
// ranges. Pixels outside the source surface are skipped in the row and pixel loops.
struct Source {
  const Surface* s = nullptr;
  int x = 0, y = 0, w = 0, h = 0;  // surface coordinates; w, h negative mirror
  uint32_t bk = 0xFFFFFF;          // the source DC's background colour, for colour to mono
};

// A rop index is a truth table with bit number P*4 + S*2 + D, so the source matters when the S=1
// entries differ from the S=0 ones. For 0xCC the sides are 0x33 and 0x00, so it does; for 0xF0
// both are 0x30, so it does not.
bool uses_source(uint8_t rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }
bool uses_pattern(uint8_t rop) { return ((rop >> 4) & 0x0F) != (rop & 0x0F); }

// Source pixel ranges for each destination pixel along one axis: shrinking gives several.
std::vector<std::pair<int, int>> ranges(int dst, int src) {
  std::vector<std::pair<int, int>> r(static_cast<size_t>(dst));
  for (int i = 0; i < dst; i++) {
    // The product is widened so that large extents cannot overflow. Shrinking 5 to 2 gives {0,2}
    // and {2,5}, which cover every source pixel once; enlarging 2 to 4 gives {0,1}, {0,1}, {1,2},
    // {1,2}, where the max below keeps a range from being empty.
    int a = static_cast<int>(static_cast<long long>(i) * src / dst);
    int b = static_cast<int>(static_cast<long long>(i + 1) * src / dst);
    r[i] = {a, std::max(b, a + 1)};
  }
  return r;
}

BOOL blit(DC* dc, int x, int y, int w, int h, const Source* src, uint8_t rop, int mode) {
  Surface* ds = dc->place.surface.get();
  // A DC without a surface, such as an information DC, accepts the call and draws nothing.
  if (!ds) return TRUE;
  if (uses_source(rop) && (!src || !src->s)) return FALSE;
  // Dropping an unneeded source sends the call down the pattern path, whatever source the caller
  // passed.
  if (!uses_source(rop)) src = nullptr;
  Tile tile;
  if (uses_pattern(rop)) tile = resolve_brush(dc, dc->st.brush);
  if (uses_pattern(rop) && tile.null) tile = Tile{};  // a null brush patterns as black
  // The tile is anchored to the DC's origin and brush origin, not to the rectangle, so
  // neighbouring transfers continue one pattern.
  int ox = dc->place.org_x + dc->st.brush_org.x, oy = dc->place.org_y + dc->st.brush_org.y;

  int dx0 = sx(dc, x), dy0 = sy(dc, y);
  bool mirror_x = false, mirror_y = false;
  // A negative extent runs from the given point back: x + w + 1 .. x, mirrored.
  if (w < 0) dx0 += w + 1, w = -w, mirror_x = !mirror_x;
  // With dy0 10 and h -3 this gives dy0 8 and h 3, covering rows 8 to 10.
  if (h < 0) dy0 += h + 1, h = -h, mirror_y = !mirror_y;
  if (w == 0 || h == 0) return TRUE;

  if (!src) {
    for (const RECT& c : clip_rects(dc)) {
      int x0 = std::max<int>(dx0, c.left), x1 = std::min<int>(dx0 + w, c.right);
      for (int yy = std::max<int>(dy0, c.top); yy < std::min<int>(dy0 + h, c.bottom); yy++)
        pat_span(*ds, yy, x0, x1, tile, ox, oy, rop);
    }
    return TRUE;
  }

  // The source rectangle, copied when it shares the destination's pixels (overlap).
  int sx0 = src->x, sy0 = src->y, sw = src->w, sh = src->h;
  // The flag is toggled, not set, so negative extents on both source and destination cancel out.
  if (sw < 0) sx0 += sw + 1, sw = -sw, mirror_x = !mirror_x;
  if (sh < 0) sy0 += sh + 1, sh = -sh, mirror_y = !mirror_y;
  if (sw == 0 || sh == 0) return TRUE;
  const Surface* ss = src->s;
  Surface copy;
  // Without this snapshot an overlapping transfer would read pixels it had already written. It
  // also lets the memcpy below assume separate memory.
  if (ss == ds) {
    copy = Surface(sw, sh, ss->mono, 0);
    for (int j = 0; j < sh; j++)
      for (int i = 0; i < sw; i++) {
        int px = sx0 + i, py = sy0 + j;
        copy.row(j)[i] = (px >= 0 && py >= 0 && px < ss->width && py < ss->height) ? ss->at(px, py) : 0;
      }
    ss = &copy;
    sx0 = sy0 = 0;
  }

  // Source pixels as the destination stores them.
  bool mono_to_color = ss->mono && !ds->mono;
  bool color_to_mono = !ss->mono && ds->mono;
  // Mono sources take the destination DC's colours, while colour-to-mono compares with the source
  // DC's background.
  uint32_t fg = solid_px(dc->st.text, ds->mono), bg = solid_px(dc->st.bk, ds->mono);
  uint32_t src_bk = src->bk;
  auto convert = [&](uint32_t p) -> uint32_t {
    if (mono_to_color) return p ? bg : fg;
    if (color_to_mono) return p == src_bk ? 0xFFFFFF : 0;
    return p;
  };
  PixelCodec codec = codec_for(*ds);
  bool same_size = sw == w && sh == h;
  // A raw copy is right only when no pixel needs conversion, scaling, mirroring or a rop.
  bool plain_copy = rop == 0xCC && same_size && !mirror_x && !mirror_y && ss->mono == ds->mono;
  auto cols = ranges(w, sw);
  auto rows = ranges(h, sh);
  // COLORONCOLOR keeps the first source pixel of each range; BLACKONWHITE ANDs the range together
  // and the remaining mode ORs it.
  bool combine = mode != COLORONCOLOR;
  bool and_mode = mode == BLACKONWHITE;
  bool pat = uses_pattern(rop);
  // The same truth-table test for D: 0xCC gives 0x44 on both sides and ignores the destination,
  // while 0x88 gives 0x44 against 0 and reads it.
  bool dest = ((rop >> 1) & 0x55) != (rop & 0x55);
  std::vector<uint32_t> sbuf, pbuf, dbuf;

  for (const RECT& c : clip_rects(dc)) {
    int x0 = std::max<int>(dx0, c.left), x1 = std::min<int>(dx0 + w, c.right);
    int y0 = std::max<int>(dy0, c.top), y1 = std::min<int>(dy0 + h, c.bottom);
    for (int yy = y0; yy < y1; yy++) {
      int j = yy - dy0;
      if (mirror_y) j = h - 1 - j;
      auto [r0, r1] = rows[j];
      if (!combine) r1 = r0 + 1;
      uint32_t* drow = ds->row(yy);
      if (plain_copy) {
        int py = sy0 + r0;
        if (py < 0 || py >= ss->height) continue;
        // The part of the span whose source lies inside the source surface.
        int a = std::max(x0, dx0 - sx0), b = std::min(x1, dx0 - sx0 + ss->width);
        // Destination column x reads source column sx0 + (x - dx0). With dx0 10, sx0 -3 and a
        // source 5 wide, a is at least 13 and b at most 18, so the read starts at column 0.
        if (a < b) std::memcpy(drow + a, ss->row(py) + sx0 + (a - dx0), sizeof(uint32_t) * static_cast<size_t>(b - a));
        continue;
      }
      // C++ remainders keep the sign, so -3 % 8 is -3; adding 8 and reducing again gives tile row
      // 5.
      int ty = ((yy - oy) % 8 + 8) % 8;
      if (same_size && !mirror_x && !mirror_y) {
        // One source pixel per destination pixel: the row converted, then the rop over it.
        int py = sy0 + r0;
        if (py < 0 || py >= ss->height) continue;
        const uint32_t* srow = ss->row(py);
        int a = std::max(x0, dx0 - sx0), b = std::min(x1, dx0 - sx0 + ss->width);
        int n = b - a;
        if (n <= 0) continue;
        if (rop == 0xCC) {  // a converting copy needs no bit operations
          for (int i = 0; i < n; i++) drow[a + i] = convert(srow[sx0 + (a + i - dx0)]);
          continue;
        }
        sbuf.resize(static_cast<size_t>(n));
        pbuf.resize(static_cast<size_t>(n));
        dbuf.resize(static_cast<size_t>(n));
        const uint32_t* prow = &tile.px[ty * 8];
        // The phase is taken from a, not x0, because clipping to the source may have moved the
        // start of the span.
        int tx = ((a - ox) % 8 + 8) % 8;
        for (int i = 0; i < n; i++, tx = (tx + 1) & 7) {
          sbuf[i] = codec.encode(convert(srow[sx0 + (a + i - dx0)]));
          // Operands the rop ignores are passed as 0, which cannot change its result and saves the
          // encoding.
          pbuf[i] = pat ? codec.encode(prow[tx]) : 0;
          dbuf[i] = dest ? codec.encode(drow[a + i]) : 0;
        }
        rop3_row(rop, pbuf.data(), sbuf.data(), dbuf.data(), n);
        for (int i = 0; i < n; i++) drow[a + i] = codec.decode(dbuf[i]);
        continue;
      }
      for (int xx = x0; xx < x1; xx++) {
        int i = xx - dx0;
        if (mirror_x) i = w - 1 - i;
        auto [c0, c1] = cols[i];
        if (!combine) c1 = c0 + 1;
        uint32_t s = 0;
        bool any = false;
        // Only the part of the range inside the source is walked.
        int py0 = std::max(sy0 + r0, 0), py1 = std::min(sy0 + r1, ss->height);
        int px0 = std::max(sx0 + c0, 0), px1 = std::min(sx0 + c1, ss->width);
        for (int py = py0; py < py1; py++) {
          const uint32_t* srow = ss->row(py);
          for (int px = px0; px < px1; px++) {
            uint32_t v = codec.encode(convert(srow[px]));
            // The first sample starts the accumulator; starting an AND from 0 would leave it at 0.
            s = !any ? v : and_mode ? (s & v) : (s | v);
            any = true;
          }
        }
        if (!any) continue;  // nothing of the source here: the destination stays
        uint32_t p = codec.encode(tile.px[ty * 8 + ((xx - ox) % 8 + 8) % 8]);
        drow[xx] = codec.decode(rop3(rop, p, s, codec.encode(drow[xx])));
      }
    }
  }
  return TRUE;
}

// A bad handle or a DC without a surface yields an empty Source, which blit refuses only if the
// rop reads a source. Extents keep their sign so that blit can mirror.
Source source_of(HDC hdc, int x, int y, int w, int h) {
  Source s;
  DC* dc = dc_of(hdc);
  if (!dc || !dc->place.surface) return s;
  s.s = dc->place.surface.get();
  s.x = sx(dc, x);
  s.y = sy(dc, y);
  s.w = w;
  s.h = h;
  s.bk = solid_px(dc->st.bk, false);
  return s;
}

// The high word of a rop code holds the index: SRCCOPY, 0x00CC0020, gives 0xCC.
uint8_t rop_index(DWORD rop) { return static_cast<uint8_t>(rop >> 16); }

// A DIB decoded whole (top-down), for the DIB-to-device calls.
bool decode_dib(const void* bits, const BITMAPINFO* info, UINT start, UINT lines, bool mono, Surface* out,
                DibLayout* d) {
  if (!bits || !dib_layout(info, d)) return false;
  uint32_t table[256];
  dib_table(info, *d, table);
  *out = Surface(d->width, d->height, mono, 0);
  if (start >= static_cast<UINT>(d->height)) return true;
  int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(d->height) - start));
  dib_to_surface(*d, table, static_cast<const uint8_t*>(bits), static_cast<int>(start), n, *out);
  return true;
}

}  // namespace
}  // namespace gdi

using namespace gdi;

// Negative extents are refused here, so BitBlt does not mirror; StretchBlt and PatBlt let them
// through.
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y, DWORD rop) {
  DC* dc = dc_of(dest);
  if (!dc || cx < 0 || cy < 0) return FALSE;
  Source s = source_of(src, src_x, src_y, cx, cy);
  return blit(dc, x, y, cx, cy, src ? &s : nullptr, rop_index(rop), COLORONCOLOR);
}

BOOL PatBlt(HDC hdc, int x, int y, int cx, int cy, DWORD rop) {
  DC* dc = dc_of(hdc);
  if (!dc || uses_source(rop_index(rop))) return FALSE;
  return blit(dc, x, y, cx, cy, nullptr, rop_index(rop), COLORONCOLOR);
}

BOOL StretchBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int src_x, int src_y, int src_cx,
                int src_cy, DWORD rop) {
  DC* dc = dc_of(dest);
  if (!dc) return FALSE;
  Source s = source_of(src, src_x, src_y, src_cx, src_cy);
  return blit(dc, x, y, cx, cy, src ? &s : nullptr, rop_index(rop), dc->st.stretch_mode);
}

int SetDIBitsToDevice(HDC hdc, int x, int y, int cx, int cy, int src_x, int src_y, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT) {
  DC* dc = dc_of(hdc);
  if (!dc) return 0;
  Surface img;
  DibLayout d;
  if (!decode_dib(bits, info, start, lines, dc->place.surface && dc->place.surface->mono, &img, &d)) return 0;
  // A bottom-up DIB's source origin is its lower-left corner.
  int top = d.bottom_up ? d.height - src_y - cy : src_y;
  // Surface rows run top-down, so for a bottom-up DIB of height 100 with src_y 10 and cy 20 the
  // source starts at row 70.
  Source s{&img, src_x, top, cx, cy, 0xFFFFFF};
  blit(dc, x, y, cx, cy, &s, 0xCC, COLORONCOLOR);
  return static_cast<int>(std::min<UINT>(lines, d.height > static_cast<int>(start) ? d.height - start : 0));
}

int StretchDIBits(HDC hdc, int x, int y, int cx, int cy, int src_x, int src_y, int src_cx, int src_cy,
                  const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
  DC* dc = dc_of(hdc);
  if (!dc) return 0;
  Surface img;
  DibLayout d;
  // The line count is clamped to the DIB's height, so 0x7FFF asks for the whole image. Decoding to
  // the destination's own kind, mono or colour, leaves blit nothing to convert.
  if (!decode_dib(bits, info, 0, 0x7FFF, dc->place.surface && dc->place.surface->mono, &img, &d)) return 0;
  int top = d.bottom_up ? d.height - src_y - src_cy : src_y;
  Source s{&img, src_x, top, src_cx, src_cy, 0xFFFFFF};
  blit(dc, x, y, cx, cy, &s, rop_index(rop), dc->st.stretch_mode);
  return d.height;
}
