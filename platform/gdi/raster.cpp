// Raster operations: the ternary rops computed from their index byte, the binary modes of
// pens, and the span fillers every drawing call ends in.
#include <algorithm>
#include "gdi/gdi_internal.h"

namespace gdi {

// Paints an 8x8 tile, or one pixel, onto a surface through a raster operation. fill_logical and
// fill_logical_rop2 work out where the tile is anchored, then for_clipped cuts the rectangle into
// horizontal spans and hands them to pat_span or rop2_span. Plain copies write pixels directly;
// other operations encode pixels with the surface's codec, combine them as words and decode the
// result. The span functions do no bounds checks, so clipping must come first.
PixelCodec codec_for(const Surface& s) {
  PixelCodec c;
  c.indexed = !s.mono && four_bit();
  return c;
}

// Bit i of the rop index is the result for pattern, source and destination bits
// (P << 2 | S << 1 | D) == i; computed on whole words at once.
uint32_t rop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
  // These shortcuts agree with the loop below: 0xCC has bits 2, 3, 6 and 7 set, exactly the
  // indexes whose S bit is 1, so the result is s.
  switch (rop) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFF;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    default: break;
  }
  uint32_t out = 0;
  for (int i = 0; i < 8; i++) {
    if (!(rop >> i & 1)) continue;
    // Each set bit adds one minterm. For 0x88, bits 3 and 7 give (~p & s & d) | (p & s & d), which
    // is s & d.
    out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return out;
}

// The binary modes are the ternary rops without a source: R2_x is rop index bits of
// (pen, destination) laid out as 16 values, mode - 1.
uint32_t rop2(int mode, uint32_t pen, uint32_t d) {
  // R2_MASKPEN is 9, so its index is 8, binary 1000: only bit 3 (pen 1, destination 1) is set,
  // giving pen & d. An unknown mode leaves the destination as it is.
  switch (mode) {
    case R2_BLACK: return 0;
    case R2_NOTMERGEPEN: return ~(pen | d);
    case R2_MASKNOTPEN: return ~pen & d;
    case R2_NOTCOPYPEN: return ~pen;
    case R2_MASKPENNOT: return pen & ~d;
    case R2_NOT: return ~d;
    case R2_XORPEN: return pen ^ d;
    case R2_NOTMASKPEN: return ~(pen & d);
    case R2_MASKPEN: return pen & d;
    case R2_NOTXORPEN: return ~(pen ^ d);
    case R2_NOP: return d;
    case R2_MERGENOTPEN: return ~pen | d;
    case R2_COPYPEN: return pen;
    case R2_MERGEPENNOT: return pen | ~d;
    case R2_MERGEPEN: return pen | d;
    case R2_WHITE: return 0xFFFFFFFF;
    default: return d;
  }
}

// Works in place: d holds the destination on entry and the result on return. Gives the same
// results as rop3, but picks the operation once per row instead of once per pixel.
void rop3_row(uint8_t rop, const uint32_t* p, const uint32_t* s, uint32_t* d, int n) {
  switch (rop) {
    case 0x00: std::fill(d, d + n, 0u); return;
    case 0xFF: std::fill(d, d + n, 0xFFFFFFFFu); return;
    case 0xCC: std::copy(s, s + n, d); return;
    case 0xF0: std::copy(p, p + n, d); return;
    case 0xAA: return;
    case 0x55: for (int i = 0; i < n; i++) d[i] = ~d[i]; return;
    case 0x33: for (int i = 0; i < n; i++) d[i] = ~s[i]; return;
    case 0x88: for (int i = 0; i < n; i++) d[i] &= s[i]; return;
    case 0xEE: for (int i = 0; i < n; i++) d[i] |= s[i]; return;
    case 0x66: for (int i = 0; i < n; i++) d[i] ^= s[i]; return;
    case 0x5A: for (int i = 0; i < n; i++) d[i] ^= p[i]; return;
    case 0xC0: for (int i = 0; i < n; i++) d[i] = p[i] & s[i]; return;
    case 0xBB: for (int i = 0; i < n; i++) d[i] |= ~s[i]; return;
    case 0x44: for (int i = 0; i < n; i++) d[i] = s[i] & ~d[i]; return;
    // The source acts as a mask: pattern where its bits are 1, old destination where they are 0.
    // 0xB8 below is the reverse choice.
    case 0xE2: for (int i = 0; i < n; i++) d[i] = (s[i] & p[i]) | (~s[i] & d[i]); return;
    case 0xB8: for (int i = 0; i < n; i++) d[i] = (s[i] & d[i]) | (~s[i] & p[i]); return;
    default: break;
  }
  // Only the minterms the rop sets.
  int terms[8], count = 0;
  // 0x00 has already returned, so at least one term is found. 0x80 leaves only t = 7, which is p &
  // s & d.
  for (int t = 0; t < 8; t++)
    if (rop >> t & 1) terms[count++] = t;
  for (int i = 0; i < n; i++) {
    uint32_t out = 0, pp = p[i], ss = s[i], dd = d[i];
    for (int k = 0; k < count; k++) {
      int t = terms[k];
      out |= ((t & 4) ? pp : ~pp) & ((t & 2) ? ss : ~ss) & ((t & 1) ? dd : ~dd);
    }
    d[i] = out;
  }
}

// Neighbouring index bits differ only in D, so the rop ignores the destination when each pair
// matches. 0xF0 gives 0x50 on both sides, so it does not read it; 0x5A gives 0x05 against 0x50, so
// it does.
static bool rop_uses_dest(uint8_t rop) { return ((rop >> 1) & 0x55) != (rop & 0x55); }

// y and x0..x1 (x1 exclusive) are surface coordinates that must already lie inside the surface. An
// empty span or a null tile draws nothing.
void pat_span(Surface& s, int y, int x0, int x1, const Tile& t, int org_x, int org_y, uint8_t rop) {
  if (x0 >= x1 || t.null) return;
  uint32_t* row = s.row(y);
  // The second modulo keeps the index in 0..7 left of or above the origin: y = 3 with org_y = 5
  // gives -2, then 6.
  int ty = ((y - org_y) % 8 + 8) % 8;
  const uint32_t* tp = &t.px[ty * 8];
  const bool* ti = &t.ink[ty * 8];
  if (rop == 0xF0 && t.solid) {
    fill_pixels(row + x0, x1 - x0, tp[0]);
    return;
  }
  // Only this row of the tile has to be fully inked; a row with gaps needs the masked write at the
  // end.
  if (rop == 0xF0 && std::all_of(ti, ti + 8, [](bool b) { return b; })) {
    // A patterned copy: the tile's row repeated, no bit operations.
    int tx = ((x0 - org_x) % 8 + 8) % 8;
    for (int x = x0; x < x1; x++, tx = (tx + 1) & 7) row[x] = tp[tx];
    return;
  }
  PixelCodec c = codec_for(s);
  bool uses_dest = rop_uses_dest(rop);
  // Row-wise: the pattern and destination encoded, the rop over the whole span, decoded back.
  int n = x1 - x0;
  std::vector<uint32_t> pat(static_cast<size_t>(n)), dst(static_cast<size_t>(n));
  int tx = ((x0 - org_x) % 8 + 8) % 8;
  for (int i = 0; i < n; i++, tx = (tx + 1) & 7) {
    pat[i] = c.encode(tp[tx]);
    // A rop that ignores the destination gives the same result for any value here, so the read and
    // encoding are skipped.
    dst[i] = uses_dest ? c.encode(row[x0 + i]) : 0;
  }
  // There is no separate source in a pattern fill, so the pattern stands in both places.
  rop3_row(rop, pat.data(), pat.data(), dst.data(), n);
  tx = ((x0 - org_x) % 8 + 8) % 8;
  // The rop ran over the whole span, but pixels without ink keep their old value because their
  // result is dropped here.
  for (int i = 0; i < n; i++, tx = (tx + 1) & 7)
    if (ti[tx]) row[x0 + i] = c.decode(dst[i]);
}

void rop2_span(Surface& s, int y, int x0, int x1, const Tile& t, int org_x, int org_y, int mode) {
  if (x0 >= x1 || t.null) return;
  // 0xF0 is the ternary form of a pen copy, so this reaches pat_span's faster paths.
  if (mode == R2_COPYPEN) {
    pat_span(s, y, x0, x1, t, org_x, org_y, 0xF0);
    return;
  }
  uint32_t* row = s.row(y);
  int ty = ((y - org_y) % 8 + 8) % 8;
  PixelCodec c = codec_for(s);
  for (int x = x0; x < x1; x++) {
    int tx = ((x - org_x) % 8 + 8) % 8;
    if (!t.ink[ty * 8 + tx]) continue;
    row[x] = c.decode(rop2(mode, c.encode(t.px[ty * 8 + tx]), c.encode(row[x])));
  }
}

// The brush tile is aligned to the DC's device origin moved by the brush origin.
static void tile_origin(const DC* dc, int* ox, int* oy) {
  *ox = dc->place.org_x + dc->st.brush_org.x;
  *oy = dc->place.org_y + dc->st.brush_org.y;
}

// Calls fn(y, x0, x1) for each non-empty row of the rectangle inside each clip rectangle. A
// rectangle spanning x 10 to 50 under a clip of 20 to 30 yields spans 20 to 30.
template <typename Fn>
static void for_clipped(DC* dc, int l, int t, int r, int b, Fn fn) {
  int x0 = sx(dc, l), x1 = sx(dc, r), y0 = sy(dc, t), y1 = sy(dc, b);
  // The mapping can reverse an axis, and the clipping below needs ordered edges.
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  for (const RECT& c : clip_rects(dc)) {
    int cx0 = std::max<int>(x0, c.left), cx1 = std::min<int>(x1, c.right);
    int cy0 = std::max<int>(y0, c.top), cy1 = std::min<int>(y1, c.bottom);
    for (int y = cy0; y < cy1 && cx0 < cx1; y++) fn(y, cx0, cx1);
  }
}

void fill_logical(DC* dc, int l, int t, int r, int b, const Tile& tile, uint8_t rop) {
  if (!dc->place.surface || tile.null) return;
  Surface& s = *dc->place.surface;
  int ox, oy;
  tile_origin(dc, &ox, &oy);
  for_clipped(dc, l, t, r, b, [&](int y, int x0, int x1) { pat_span(s, y, x0, x1, tile, ox, oy, rop); });
}

void fill_logical_rop2(DC* dc, int l, int t, int r, int b, const Tile& tile, int mode) {
  if (!dc->place.surface || tile.null) return;
  Surface& s = *dc->place.surface;
  int ox, oy;
  tile_origin(dc, &ox, &oy);
  for_clipped(dc, l, t, r, b, [&](int y, int x0, int x1) { rop2_span(s, y, x0, x1, tile, ox, oy, mode); });
}

// Unlike the fills, x and y are compared with the clip rectangles as given, with no logical
// mapping.
void plot(DC* dc, int x, int y, uint32_t px, int mode) {
  Surface* s = dc->place.surface.get();
  if (!s) return;
  for (const RECT& c : clip_rects(dc)) {
    if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) continue;
    uint32_t& d = s->row(y)[x];
    if (mode == R2_COPYPEN) {
      d = px;
    } else {
      PixelCodec k = codec_for(*s);
      d = k.decode(rop2(mode, k.encode(px), k.encode(d)));
    }
    // Stops at the first clip rectangle holding the point, so a mode such as R2_XORPEN is applied
    // once.
    return;
  }
}

}  // namespace gdi
