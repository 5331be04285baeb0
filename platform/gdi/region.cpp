// Regions as lists of disjoint rectangles kept in y-x bands, and the HRGN calls on them.
#include <algorithm>
#include "gdi/gdi_internal.h"

namespace gdi {
namespace {

// Does set arithmetic on lists of half-open rectangles and exposes it through region handles. The
// heart is combine, which cuts both operands into horizontal bands at every top and bottom edge,
// merges the x spans of each band with combine_spans, and joins equal neighbouring bands. Region's
// methods settle simple cases themselves and pass the rest to combine, while the HRGN calls look
// up objects and work on the Region inside.
enum class Op { Or, And, Diff, Xor };

struct Span {
  int x0, x1;
};

// The x spans of a region's rectangles that cover the band [y0, y1), sorted and merged.
std::vector<Span> spans_in(const std::vector<RECT>& rects, int y0, int y1) {
  std::vector<Span> out;
  for (const RECT& r : rects)
    if (r.top <= y0 && r.bottom >= y1) out.push_back({r.left, r.right});
  std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.x0 < b.x0; });
  std::vector<Span> merged;
  for (const Span& s : out) {
    // Touching spans join as well: [0,5) and [5,9) become [0,9). The max keeps a long span from
    // being shortened by one nested inside it.
    if (!merged.empty() && s.x0 <= merged.back().x1) merged.back().x1 = std::max(merged.back().x1, s.x1);
    else merged.push_back(s);
  }
  return merged;
}

bool inside(const std::vector<Span>& spans, int x) {
  for (const Span& s : spans)
    if (x >= s.x0 && x < s.x1) return true;
  return false;
}

// Splits the line at every span end and decides each piece by itself. [0,10) Diff [4,6) has the
// cuts 0, 4, 6, 10 and leaves [0,4) and [6,10).
std::vector<Span> combine_spans(const std::vector<Span>& a, const std::vector<Span>& b, Op op) {
  std::vector<int> xs;
  for (const Span& s : a) xs.insert(xs.end(), {s.x0, s.x1});
  for (const Span& s : b) xs.insert(xs.end(), {s.x0, s.x1});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Span> out;
  for (size_t i = 0; i + 1 < xs.size(); i++) {
    // Neither operand changes between two neighbouring cuts, so testing the left end decides the
    // whole piece.
    bool ia = inside(a, xs[i]), ib = inside(b, xs[i]);
    bool on = op == Op::Or ? (ia || ib) : op == Op::And ? (ia && ib) : op == Op::Diff ? (ia && !ib) : (ia != ib);
    if (!on) continue;
    // Joining pieces that touch gives equal sets equal span lists, which the band comparison in
    // combine relies on.
    if (!out.empty() && out.back().x1 == xs[i]) out.back().x1 = xs[i + 1];
    else out.push_back({xs[i], xs[i + 1]});
  }
  return out;
}

// RECT edges are 16-bit, so a value outside -32768..32767 does not survive the cast.
RECT make_rect(int l, int t, int r, int b) {
  return RECT{static_cast<SHORT>(l), static_cast<SHORT>(t), static_cast<SHORT>(r), static_cast<SHORT>(b)};
}

// (0,0,10,10) Diff (2,2,8,8) has the y cuts 0, 2, 8, 10. The bands give one, two and one
// rectangles, four in all. The result is a new vector, so callers may assign it over an operand.
std::vector<RECT> combine(const std::vector<RECT>& a, const std::vector<RECT>& b, Op op) {
  std::vector<int> ys;
  for (const RECT& r : a) ys.insert(ys.end(), {r.top, r.bottom});
  for (const RECT& r : b) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<RECT> out;
  std::vector<Span> prev;
  size_t prev_start = 0;  // first rectangle of the previous band in out
  int prev_bottom = 0;
  for (size_t i = 0; i + 1 < ys.size(); i++) {
    int y0 = ys[i], y1 = ys[i + 1];
    std::vector<Span> s = combine_spans(spans_in(a, y0, y1), spans_in(b, y0, y1), op);
    // prev_bottom stays behind here, so a later band cannot be joined across the gap.
    if (s.empty()) {
      prev.clear();
      continue;
    }
    // A band with the same spans as the band just above grows that band instead.
    bool same = prev_bottom == y0 && s.size() == prev.size() &&
                std::equal(s.begin(), s.end(), prev.begin(),
                           [](const Span& p, const Span& q) { return p.x0 == q.x0 && p.x1 == q.x1; });
    if (same) {
      // The band above is the tail of out from prev_start on, and all its rectangles must grow
      // together to stay one band.
      for (size_t k = prev_start; k < out.size(); k++) out[k].bottom = static_cast<SHORT>(y1);
    } else {
      prev_start = out.size();
      for (const Span& sp : s) out.push_back(make_rect(sp.x0, y0, sp.x1, y1));
      prev = s;
    }
    prev_bottom = y1;
  }
  return out;
}

bool valid(const RECT& r) { return r.left < r.right && r.top < r.bottom; }

}  // namespace

// An empty or inverted rectangle gives an empty region, so no degenerate rectangle gets into the
// list.
Region::Region(const RECT& r) {
  if (valid(r)) rects_.push_back(r);
}

Region Region::from(int left, int top, int right, int bottom) {
  return Region(make_rect(left, top, right, bottom));
}

RECT Region::box() const {
  // Must come before rects_[0] is read.
  if (rects_.empty()) return RECT{0, 0, 0, 0};
  RECT b = rects_[0];
  for (const RECT& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

bool Region::contains(int x, int y) const {
  for (const RECT& r : rects_)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

// Edges are exclusive, so rectangles that merely touch do not count as intersecting.
bool Region::intersects(const RECT& q) const {
  for (const RECT& r : rects_)
    if (r.left < q.right && q.left < r.right && r.top < q.bottom && q.top < r.bottom) return true;
  return false;
}

void Region::add(const RECT& r) {
  if (!valid(r)) return;
  if (rects_.empty()) {
    rects_.push_back(r);
    return;
  }
  rects_ = combine(rects_, {r}, Op::Or);
}

void Region::subtract(const RECT& r) {
  if (!valid(r) || rects_.empty()) return;
  rects_ = combine(rects_, {r}, Op::Diff);
}

// Unlike add and subtract, which ignore an empty rectangle, this clears the region, since nothing
// is common with an empty set.
void Region::intersect(const RECT& r) {
  if (!valid(r)) {
    rects_.clear();
    return;
  }
  // One rectangle cut by another is at most one rectangle, so no band sweep is needed. c is
  // complete before a, which refers into the list, is overwritten or cleared.
  if (rects_.size() == 1) {
    RECT& a = rects_[0];
    RECT c = make_rect(std::max(a.left, r.left), std::max(a.top, r.top), std::min(a.right, r.right),
                       std::min(a.bottom, r.bottom));
    if (valid(c)) a = c;
    else rects_.clear();
    return;
  }
  rects_ = combine(rects_, {r}, Op::And);
}

// Passing a region to its own method works, because combine finishes its result before rects_ is
// replaced.
void Region::add(const Region& o) { rects_ = combine(rects_, o.rects_, Op::Or); }
void Region::subtract(const Region& o) { rects_ = combine(rects_, o.rects_, Op::Diff); }
void Region::intersect(const Region& o) { rects_ = combine(rects_, o.rects_, Op::And); }

// Moving every rectangle by the same amount keeps them disjoint and in band order, as long as the
// edges stay within 16 bits.
void Region::offset(int dx, int dy) {
  for (RECT& r : rects_) {
    r.left = static_cast<SHORT>(r.left + dx);
    r.right = static_cast<SHORT>(r.right + dx);
    r.top = static_cast<SHORT>(r.top + dy);
    r.bottom = static_cast<SHORT>(r.bottom + dy);
  }
}

int Region::kind() const {
  return rects_.empty() ? NULLREGION : rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// As a free function it cannot set rects_, so it builds the result through add.
Region xor_regions(const Region& a, const Region& b) {
  Region out;
  for (const RECT& r : combine(a.rects(), b.rects(), Op::Xor)) out.add(r);
  return out;
}

}  // namespace gdi

using namespace gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  Object* o = nullptr;
  HRGN h = new_object(ObjType::Region, &o);
  if (!h) return 0;
  // Edges given the wrong way round are put in order, as the 16-bit desktop did.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  o->region = Region::from(left, top, right, bottom);
  return h;
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : 0;
}

// The handles are checked before anything changes, so ERROR leaves dest untouched. src2 is not
// needed for RGN_COPY.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  Object* d = object(dest, ObjType::Region);
  Object* a = object(src1, ObjType::Region);
  Object* b = object(src2, ObjType::Region);
  if (!d || !a || (mode != RGN_COPY && !b)) return ERROR;
  // Working on a copy lets dest be the same handle as src1 or src2.
  Region r = a->region;
  switch (mode) {
    case RGN_AND: r.intersect(b->region); break;
    case RGN_OR: r.add(b->region); break;
    case RGN_XOR: r = xor_regions(a->region, b->region); break;
    case RGN_DIFF: r.subtract(b->region); break;
    case RGN_COPY: break;
    default: return ERROR;
  }
  d->region = std::move(r);
  return d->region.kind();
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  Object* o = object(rgn, ObjType::Region);
  return o && o->region.contains(x, y) ? TRUE : FALSE;
}

// An empty region yields a zero rectangle and NULLREGION; on ERROR the caller's rectangle is not
// written.
int GetRgnBox(HRGN rgn, LPRECT rect) {
  Object* o = object(rgn, ObjType::Region);
  if (!o || !rect) return ERROR;
  *rect = o->region.box();
  return o->region.kind();
}
