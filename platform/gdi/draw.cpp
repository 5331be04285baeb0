// Lines, shapes and fills: pens with styles and widths, shapes filled with the brush then
// outlined with the pen, all aliased with right and bottom edges exclusive.
#include <algorithm>
#include <cmath>
#include "gdi/gdi_internal.h"

namespace gdi {
namespace {

// The defaults describe a null pen, so null has to be tested before the other fields mean
// anything.
struct Pen {
  bool null = true;
  int width = 1;
  int style = PS_SOLID;
  uint32_t px = 0;
};

// Gives a null pen both when the DC's handle is not a pen and when the style is PS_NULL; callers
// then skip the outline.
Pen dc_pen(DC* dc) {
  Pen p;
  Object* o = object(dc->st.pen, ObjType::Pen);
  if (!o || o->pen.lopnStyle == PS_NULL) return p;
  p.null = false;
  // Widths of zero or less become 1, which keeps the insets that the shapes derive from the width
  // from going negative.
  p.width = o->pen.lopnWidth.x < 1 ? 1 : o->pen.lopnWidth.x;
  p.style = static_cast<int>(o->pen.lopnStyle);
  // Styles apply to thin pens only; wide pens are solid.
  if (p.width > 1 || p.style == PS_INSIDEFRAME) p.style = PS_SOLID;
  bool mono = dc->place.surface && dc->place.surface->mono;
  p.px = solid_px(o->pen.lopnColor, mono);
  return p;
}

Tile solid_tile(uint32_t px) {
  Tile t;
  t.px.fill(px);
  t.ink.fill(true);
  return t;
}

// On/off runs of the styled pens, in pixels.
struct Dashes {
  int count;
  int runs[6];
};
// Indexed directly by the pen style, so the rows must stay in the order of the PS_ values. Each
// count is even because Styler tells dashes from gaps by the parity of the run.
const Dashes kDashes[] = {
    {0, {}},                    // PS_SOLID
    {2, {18, 6}},               // PS_DASH
    {2, {3, 3}},                // PS_DOT
    {4, {9, 6, 3, 6}},          // PS_DASHDOT
    {6, {9, 3, 3, 3, 3, 3}},    // PS_DASHDOTDOT
};

// Walks a line through its styled pattern; the position carries over the segments of a
// polyline.
struct Styler {
  // Stays null for a solid pen, and next() then answers true for every pixel.
  const Dashes* d = nullptr;
  int run = 0;
  int left = 0;
  explicit Styler(int style) {
    if (style >= PS_DASH && style <= PS_DASHDOTDOT) {
      d = &kDashes[style];
      left = d->runs[0];
    }
  }
  // Uses up one pixel of the pattern, so it must be called exactly once per pixel walked. PS_DOT
  // gives true three times, false three times, then wraps to run 0.
  bool next() {  // true when this pixel is a dash, false in a gap
    if (!d) return true;
    // Taken before the countdown, which may step to the next run; read afterwards, the last pixel
    // of a dash would count as a gap.
    bool on = (run % 2) == 0;
    if (--left == 0) {
      run = (run + 1) % d->count;
      left = d->runs[run];
    }
    return on;
  }
};

// Bresenham from (x0, y0) toward (x1, y1), the last point not drawn, in surface coordinates.
template <typename Fn>
void walk_line(int x0, int y0, int x1, int y1, bool last, Fn fn) {
  // dy is held negative, so one error term serves all slopes. From (0,0) to (3,1), err starts at 2
  // and the pixels are (0,0), (1,0) and (2,1).
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int stx = x0 < x1 ? 1 : -1, sty = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    // Tested before drawing, so a line of no length draws nothing unless last is set.
    if (x0 == x1 && y0 == y1) {
      if (last) fn(x0, y0);
      return;
    }
    fn(x0, y0);
    // Both tests use this one value, taken before err changes, so a single pass can step in x and
    // y together for a diagonal move.
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += stx;
    if (e2 <= dx) err += dx, y0 += sty;
  }
}

// Takes logical coordinates. A thin pen leaves out the end point, while a wide one covers both
// ends and does not use the styler.
void draw_segment(DC* dc, const Pen& pen, Styler& styler, int x0, int y0, int x1, int y1) {
  if (pen.null) return;
  int ax = sx(dc, x0), ay = sy(dc, y0), bx = sx(dc, x1), by = sy(dc, y1);
  int mode = dc->st.rop2;
  if (pen.width <= 1) {
    // Gaps are painted in the background colour only in OPAQUE mode; otherwise the pixels there
    // stay as they were.
    bool gaps = dc->st.bk_mode == OPAQUE;
    bool mono = dc->place.surface && dc->place.surface->mono;
    uint32_t bg = solid_px(dc->st.bk, mono);
    walk_line(ax, ay, bx, by, false, [&](int x, int y) {
      if (styler.next()) plot(dc, x, y, pen.px, mode);
      else if (gaps) plot(dc, x, y, bg, mode);
    });
    return;
  }
  // A wide pen covers the pixels whose centres lie within half its width of the line (round
  // ends); each is drawn once, and only the part inside the clip is looked at.
  double half = pen.width / 2.0;
  int r = pen.width / 2 + 1;
  // The result is dropped: the call is made for its effect on the DC before clip_box is read, and
  // Polygon keeps the same order.
  clip_rects(dc);
  const RECT box = dc->clip_box;
  // r reaches at least as far as half, so the box cannot cut the line short; the extra 1 makes the
  // right edge exclusive. For width 3, half is 1.5 and r is 2.
  int left = std::max<int>(std::min(ax, bx) - r, box.left), right = std::min<int>(std::max(ax, bx) + r + 1, box.right);
  int top = std::max<int>(std::min(ay, by) - r, box.top), bottom = std::min<int>(std::max(ay, by) + r + 1, box.bottom);
  double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
  for (int y = top; y < bottom; y++) {
    for (int x = left; x < right; x++) {
      // t is the position of the nearest point along the line, 0 at the start and 1 at the end. A
      // segment of no length would divide by zero, so it uses t = 0 and becomes a disc.
      double t = len2 > 0 ? ((x - ax) * vx + (y - ay) * vy) / len2 : 0;
      // Clamping to the segment makes pixels past an end measure their distance to the end point,
      // which rounds the ends.
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      double dx = x - (ax + t * vx), dy = y - (ay + t * vy);
      if (dx * dx + dy * dy <= half * half) plot(dc, x, y, pen.px, mode);
    }
  }
}

// A shape as one span [x0, x1) per row of its box (surface coordinates).
struct Spans {
  int top = 0;
  std::vector<std::pair<int, int>> rows;
  // Rows outside the shape answer false, so boundary() can probe one row above or below without
  // checks of its own.
  bool in(int x, int y) const {
    int i = y - top;
    if (i < 0 || i >= static_cast<int>(rows.size())) return false;
    return x >= rows[i].first && x < rows[i].second;
  }
};

// The ellipse inscribed in [l, r) x [t, b): pixels whose centres fall inside.
std::pair<int, int> ellipse_row(int l, int t, int r, int b, int y) {
  double a = (r - l) / 2.0, bb = (b - t) / 2.0;
  // A box without width or height, or an inverted one left by insetting for a wide pen, gives an
  // empty row.
  if (a <= 0 || bb <= 0) return {0, 0};
  double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
  double dy = (y + 0.5 - cy) / bb;
  if (std::fabs(dy) > 1) return {0, 0};
  double dx = a * std::sqrt(std::max(0.0, 1 - dy * dy));
  // The tiny tolerance keeps a pixel whose centre lies exactly on the curve from being lost to
  // rounding. In a 4 by 4 box at the origin, row 0 has dx of about 1.32 and yields [1, 3).
  int x0 = static_cast<int>(std::ceil(cx - dx - 0.5 - 1e-9));
  int x1 = static_cast<int>(std::floor(cx + dx - 0.5 + 1e-9)) + 1;
  return x0 < x1 ? std::make_pair(x0, x1) : std::make_pair(0, 0);
}

Spans ellipse_spans(int l, int t, int r, int b) {
  Spans s;
  s.top = t;
  for (int y = t; y < b; y++) s.rows.push_back(ellipse_row(l, t, r, b, y));
  return s;
}

// The corner ellipse is worked out on the left side only and its inset mirrored to the right. With
// a box 20 wide and 4 by 4 corners, row 0 starts at 1 and so becomes [1, 19).
Spans roundrect_spans(int l, int t, int r, int b, int ew, int eh) {
  ew = std::min(ew, r - l);
  eh = std::min(eh, b - t);
  Spans s;
  s.top = t;
  for (int y = t; y < b; y++) {
    std::pair<int, int> row{l, r};
    if (ew > 0 && eh > 0) {
      // Rows between the corners keep this start at l, so their inset is zero and they run the
      // full width.
      std::pair<int, int> e{l, l + ew};
      if (y < t + eh / 2) e = ellipse_row(l, t, l + ew, t + eh, y);
      else if (y >= b - eh / 2) e = ellipse_row(l, b - eh, l + ew, b, y);
      if (e.first >= e.second) row = {0, 0};
      else row = {e.first, r - (e.first - l)};
    }
    s.rows.push_back(row);
  }
  return s;
}

// True for a pixel of the shape with at least one of its four direct neighbours outside; diagonal
// neighbours do not count.
bool boundary(const Spans& s, int x, int y) {
  return s.in(x, y) && !(s.in(x - 1, y) && s.in(x + 1, y) && s.in(x, y - 1) && s.in(x, y + 1));
}

// A pixel in a span gets either the pen or the brush, not one over the other, so raster modes that
// read the destination do not mix outline with fill.
void paint_shape(DC* dc, const Spans& outer, const Spans& inner, bool outline, uint32_t pen_px) {
  Surface* surf = dc->place.surface.get();
  if (!surf) return;
  Tile brush = resolve_brush(dc, dc->st.brush);
  Tile pen = solid_tile(pen_px);
  // Pattern brushes are aligned to the DC's origin plus its brush origin, not to the shape. The
  // pen tile is one colour, so its offset can be zero.
  int ox = dc->place.org_x + dc->st.brush_org.x, oy = dc->place.org_y + dc->st.brush_org.y;
  int mode = dc->st.rop2;
  const auto& clips = clip_rects(dc);
  for (size_t i = 0; i < outer.rows.size(); i++) {
    int y = outer.top + static_cast<int>(i);
    auto [x0, x1] = outer.rows[i];
    if (x0 >= x1) continue;
    for (const RECT& c : clips) {
      if (y < c.top || y >= c.bottom) continue;
      int cx0 = std::max<int>(x0, c.left), cx1 = std::min<int>(x1, c.right);
      // Runs of interior and outline pixels along the row.
      int x = cx0;
      while (x < cx1) {
        // The outline is everything outside inner plus inner's own boundary ring. If inner is
        // empty, the whole shape is outline.
        bool edge = outline && !(inner.in(x, y) && !boundary(inner, x, y));
        int e = x + 1;
        while (e < cx1 && (outline && !(inner.in(e, y) && !boundary(inner, e, y))) == edge) e++;
        if (edge) rop2_span(*surf, y, x, e, pen, 0, 0, mode);
        else rop2_span(*surf, y, x, e, brush, ox, oy, mode);
        x = e;
      }
    }
  }
}

void norm(int* l, int* t, int* r, int* b) {
  if (*l > *r) std::swap(*l, *r);
  if (*t > *b) std::swap(*t, *b);
}

// Ellipses and rounded rectangles: fill then outline; a null pen leaves the shape one pixel
// smaller on the right and bottom, as a null-pen rectangle is.
template <typename Make>
BOOL shape(HDC hdc, int l, int t, int r, int b, Make make) {
  DC* dc = dc_of(hdc);
  if (!dc) return FALSE;
  l = sx(dc, l), r = sx(dc, r), t = sy(dc, t), b = sy(dc, b);
  // Done after the conversion, so the corners may be given in either order and the spans still run
  // left to right and top to bottom.
  norm(&l, &t, &r, &b);
  Pen pen = dc_pen(dc);
  if (pen.null) {
    Spans s = make(l, t, r - 1, b - 1);
    // With outline false the inner spans are not consulted, so the same ones are passed twice.
    paint_shape(dc, s, s, false, 0);
  } else {
    // One less than the width, because inner's boundary ring supplies the last pixel: a pen of
    // width 3 insets by 2 and the ring makes 3.
    int w = pen.width - 1;
    paint_shape(dc, make(l, t, r, b), make(l + w, t + w, r - w, b - w), true, pen.px);
  }
  return TRUE;
}

}  // namespace
}  // namespace gdi

using namespace gdi;

// Returns the old position with x in the low word and y in the high word. A bad handle gives 0,
// the same value as position (0, 0).
DWORD MoveTo(HDC hdc, int x, int y) {
  DC* dc = dc_of(hdc);
  if (!dc) return 0;
  DWORD old = static_cast<DWORD>(MAKELONG(dc->st.pos.x, dc->st.pos.y));
  // Only 16 bits of each coordinate are kept: an x of 40000 is stored as -25536.
  dc->st.pos = POINT{static_cast<SHORT>(x), static_cast<SHORT>(y)};
  return old;
}

DWORD GetCurrentPosition(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc ? static_cast<DWORD>(MAKELONG(dc->st.pos.x, dc->st.pos.y)) : 0;
}

// Each call makes a new styler, so the dash pattern restarts with every LineTo. The position moves
// even when the pen is null.
BOOL LineTo(HDC hdc, int x, int y) {
  DC* dc = dc_of(hdc);
  if (!dc) return FALSE;
  Pen pen = dc_pen(dc);
  Styler styler(pen.style);
  draw_segment(dc, pen, styler, dc->st.pos.x, dc->st.pos.y, x, y);
  dc->st.pos = POINT{static_cast<SHORT>(x), static_cast<SHORT>(y)};
  return TRUE;
}

// Neither reads nor moves the current position. With a thin pen each joint is drawn once, as the
// start of the next segment, and the final point is left out.
BOOL Polyline(HDC hdc, const POINT* pts, int count) {
  DC* dc = dc_of(hdc);
  if (!dc || !pts || count < 2) return FALSE;
  Pen pen = dc_pen(dc);
  Styler styler(pen.style);
  for (int i = 1; i < count; i++) draw_segment(dc, pen, styler, pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  DC* dc = dc_of(hdc);
  if (!dc) return FALSE;
  norm(&left, &top, &right, &bottom);
  Pen pen = dc_pen(dc);
  Tile brush = resolve_brush(dc, dc->st.brush);
  int mode = dc->st.rop2;
  if (pen.null) {
    fill_logical_rop2(dc, left, top, right - 1, bottom - 1, brush, mode);
    return TRUE;
  }
  int w = pen.width;
  // No interior is left between the borders, so the whole box takes the pen: with width 3, any box
  // up to 6 pixels across.
  if (right - left <= 2 * w || bottom - top <= 2 * w) {
    fill_logical_rop2(dc, left, top, right, bottom, solid_tile(pen.px), mode);
    return TRUE;
  }
  fill_logical_rop2(dc, left + w, top + w, right - w, bottom - w, brush, mode);
  // dc_pen leaves a style only on pens of width 1, so the one-pixel inset of the fill above
  // matches these lines.
  if (pen.style != PS_SOLID) {
    Styler styler(pen.style);
    // The sides run round in one direction with a shared styler. Each omits its end, which the
    // next side draws as its start, so corners are drawn once and the dashes carry on round them.
    draw_segment(dc, pen, styler, left, top, right - 1, top);
    draw_segment(dc, pen, styler, right - 1, top, right - 1, bottom - 1);
    draw_segment(dc, pen, styler, right - 1, bottom - 1, left, bottom - 1);
    draw_segment(dc, pen, styler, left, bottom - 1, left, top);
    return TRUE;
  }
  Tile p = solid_tile(pen.px);
  fill_logical_rop2(dc, left, top, right, top + w, p, mode);
  fill_logical_rop2(dc, left, bottom - w, right, bottom, p, mode);
  // The side strips stop short of the top and bottom ones; overlapping corners would be combined
  // twice under modes such as XOR.
  fill_logical_rop2(dc, left, top + w, left + w, bottom - w, p, mode);
  fill_logical_rop2(dc, right - w, top + w, right, bottom - w, p, mode);
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return shape(hdc, left, top, right, bottom, ellipse_spans);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ew, int eh) {
  return shape(hdc, left, top, right, bottom,
               [&](int l, int t, int r, int b) { return roundrect_spans(l, t, r, b, ew, eh); });
}

BOOL Polygon(HDC hdc, const POINT* pts, int count) {
  DC* dc = dc_of(hdc);
  if (!dc || !pts || count < 2) return FALSE;
  Surface* surf = dc->place.surface.get();
  Tile brush = resolve_brush(dc, dc->st.brush);
  // Two points enclose no area, so they get only the outline.
  if (surf && !brush.null && count >= 3) {
    int ymin = pts[0].y, ymax = pts[0].y;
    for (int i = 1; i < count; i++) ymin = std::min<int>(ymin, pts[i].y), ymax = std::max<int>(ymax, pts[i].y);
    int ox = dc->place.org_x + dc->st.brush_org.x, oy = dc->place.org_y + dc->st.brush_org.y;
    const auto& clips = clip_rects(dc);
    // Rows outside the clip are not looked at.
    int shift = sy(dc, 0);
    ymin = std::max(ymin, dc->clip_box.top - shift);
    ymax = std::min(ymax, dc->clip_box.bottom - shift);
    for (int y = ymin; y < ymax; y++) {
      // Crossings of the row, sampled where the outline's lines pass through it, with the
      // edge's direction for the winding rule.
      double cy = y;
      std::vector<std::pair<double, int>> xs;
      for (int i = 0; i < count; i++) {
        const POINT& a = pts[i];
        const POINT& b = pts[(i + 1) % count];
        // A horizontal edge has no single crossing and would divide by zero below.
        if (a.y == b.y) continue;
        bool down = a.y < b.y;
        double y0 = down ? a.y : b.y, y1 = down ? b.y : a.y;
        // Each edge owns its upper end but not its lower one, so a vertex joining two descending
        // edges counts as one crossing.
        if (cy < y0 || cy >= y1) continue;
        double x = a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
        xs.push_back({x, down ? 1 : -1});
      }
      std::sort(xs.begin(), xs.end());
      int wind = 0;
      for (size_t k = 0; k + 1 < xs.size(); k++) {
        wind += xs[k].second;
        // Winding fills while the summed directions are not zero; the other mode fills every
        // second gap between crossings. Where two nested loops run the same way, the sum inside is
        // 2 or -2 and winding fills it, while the other mode leaves a hole.
        bool on = dc->st.poly_fill == WINDING ? wind != 0 : (k % 2) == 0;
        if (!on) continue;
        // Both ends are rounded alike and the right one is exclusive, so spans meeting at an edge
        // neither overlap nor leave a gap: 2.5 gives 2, 2.6 gives 3.
        int x0 = sx(dc, static_cast<int>(std::ceil(xs[k].first - 0.5)));
        int x1 = sx(dc, static_cast<int>(std::ceil(xs[k + 1].first - 0.5)));
        int yy = sy(dc, y);
        for (const RECT& c : clips) {
          if (yy < c.top || yy >= c.bottom) continue;
          rop2_span(*surf, yy, std::max<int>(x0, c.left), std::min<int>(x1, c.right), brush, ox, oy, dc->st.rop2);
        }
      }
    }
  }
  Pen pen = dc_pen(dc);
  Styler styler(pen.style);
  // The modulo closes the figure with an edge from the last point to the first, and the dash
  // pattern carries across all edges.
  for (int i = 0; i < count; i++) {
    const POINT& a = pts[i];
    const POINT& b = pts[(i + 1) % count];
    draw_segment(dc, pen, styler, a.x, a.y, b.x, b.y);
  }
  return TRUE;
}

// An empty rectangle counts as success; 0 means a bad handle or no rectangle. The code 0xF0 is
// PATCOPY, so the DC's rop2 mode plays no part.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  DC* dc = dc_of(hdc);
  if (!dc || !rect) return 0;
  if (rect->left >= rect->right || rect->top >= rect->bottom) return 1;
  fill_logical(dc, rect->left, rect->top, rect->right, rect->bottom, resolve_brush(dc, brush), 0xF0);
  return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  DC* dc = dc_of(hdc);
  if (!dc || !rect) return 0;
  const RECT& r = *rect;
  if (r.left >= r.right || r.top >= r.bottom) return 1;
  Tile t = resolve_brush(dc, brush);
  fill_logical(dc, r.left, r.top, r.right, r.top + 1, t, 0xF0);
  fill_logical(dc, r.left, r.bottom - 1, r.right, r.bottom, t, 0xF0);
  fill_logical(dc, r.left, r.top + 1, r.left + 1, r.bottom - 1, t, 0xF0);
  fill_logical(dc, r.right - 1, r.top + 1, r.right, r.bottom - 1, t, 0xF0);
  return 1;
}

void InvertRect(HDC hdc, const RECT* rect) {
  DC* dc = dc_of(hdc);
  if (!dc || !rect) return;
  // 0x55 is DSTINVERT, which ignores the pattern, so the tile's colour does not matter.
  fill_logical(dc, rect->left, rect->top, rect->right, rect->bottom, solid_tile(0), 0x55);
}

// Drawn by XOR, so a second call with the same rectangle restores what was there.
void DrawFocusRect(HDC hdc, const RECT* rect) {
  DC* dc = dc_of(hdc);
  if (!dc || !rect) return;
  const RECT& r = *rect;
  if (r.left >= r.right || r.top >= r.bottom) return;
  // Every other pixel of the frame inverted: a checkered pattern under PATINVERT.
  Tile t;
  t.solid = false;
  t.ink.fill(true);
  PixelCodec codec = codec_for(dc->place.surface ? *dc->place.surface : Surface());
  uint32_t ones = codec.decode(0xFFFFFFFF);
  // Pixels whose row and column add up to an even number are inverted; the zeros leave the others
  // unchanged under XOR.
  for (int i = 0; i < 64; i++) t.px[i] = ((i / 8 + i % 8) % 2) == 0 ? ones : 0;
  fill_logical(dc, r.left, r.top, r.right, r.top + 1, t, 0x5A);
  // In a frame one row high this would be the top row again, and a second XOR would erase it.
  if (r.bottom - 1 > r.top) fill_logical(dc, r.left, r.bottom - 1, r.right, r.bottom, t, 0x5A);
  fill_logical(dc, r.left, r.top + 1, r.left + 1, r.bottom - 1, t, 0x5A);
  if (r.right - 1 > r.left) fill_logical(dc, r.right - 1, r.top + 1, r.right, r.bottom - 1, t, 0x5A);
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  DC* dc = dc_of(hdc);
  Object* o = object(rgn, ObjType::Region);
  if (!dc || !o) return FALSE;
  Tile t = resolve_brush(dc, brush);
  for (const RECT& r : o->region.rects()) fill_logical(dc, r.left, r.top, r.right, r.bottom, t, 0xF0);
  return TRUE;
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
  DC* dc = dc_of(hdc);
  return dc ? FillRgn(hdc, rgn, dc->st.brush) : FALSE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  DC* dc = dc_of(hdc);
  // Visibility is checked before the surface is indexed, so a clipped point returns CLR_INVALID
  // without a read.
  if (!dc || !dc->place.surface || !PtVisible(hdc, x, y)) return CLR_INVALID;
  return colorref_of(dc->place.surface->at(sx(dc, x), sy(dc, y)));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  DC* dc = dc_of(hdc);
  if (!dc || !dc->place.surface || !PtVisible(hdc, x, y)) return CLR_INVALID;
  uint32_t px = solid_px(color, dc->place.surface->mono);
  dc->place.surface->row(sy(dc, y))[sx(dc, x)] = px;
  // Reports the colour as stored, which can differ from the one asked for. The write goes straight
  // to the surface and ignores the rop2 mode.
  return colorref_of(px);
}
