// The painting protocol: update regions, WM_PAINT from the message loop, BeginPaint/EndPaint,
// window DCs on the top-level windows' backing stores, ScrollWindow and the caret.
// Every top-level window keeps its whole picture (frame included) in its own surface; a child
// draws into its top-level window's surface at its place, inside its visible region.
#include <algorithm>
#include <map>
#include "win16/desktop_internal.h"

namespace dsk {

namespace {

// What a window DC was opened with. open_dc files it, and update_dcs reads it back to work out the
// DC's place again after the window has moved. The screen DCs of GetDC(0) get no record.
struct DCRec {
  HWND hwnd;
  bool client;
  bool paint;
  gdi::Region clip;  // BeginPaint: the update region taken, client coordinates
};
std::map<HDC, DCRec> g_dcs;
// refresh_paint and drop_window_paint change this list together with the window's paint_listed
// flag and its task's paints count. take_paint returns early on that count, so the three must stay
// in step.
std::vector<HWND> g_paint_list;  // windows with something to paint, oldest first

struct Caret {
  HWND owner = 0;
  int width = 0, height = 0;
  int x = 0, y = 0;
  // A count of hides, not a flag: the caret shows at 0. It starts at 1, so a new caret needs one
  // ShowCaret before it appears.
  int hide = 1;
  bool grey = false;
  uint64_t since = 0;  // the blink's phase starts here
};
Caret g_caret;
constexpr UINT kBlinkMs = 530;  // the caret's half period until SetCaretBlinkTime
UINT g_blink_ms = kBlinkMs;

RECT client_box(const Window* w) {
  RECT c = client_rect(w);
  return RECT{0, 0, (SHORT)(c.right - c.left), (SHORT)(c.bottom - c.top)};
}

RECT window_box_in_top(const Window* w) {
  POINT o = window_origin_in_top(w);
  return RECT{o.x, o.y, (SHORT)(o.x + w->rect.right - w->rect.left), (SHORT)(o.y + w->rect.bottom - w->rect.top)};
}

// Places a DC in the top-level surface's coordinates. With the window at 100,50 and its client
// area starting 4,23 inside it, a client DC's origin is 104,73. The clip comes in client
// coordinates, so it is shifted by that origin before it cuts the visible region: its point 10,10
// lands on 114,83.
gdi::DCPlace make_place(Window* w, bool client, const gdi::Region* clip) {
  gdi::DCPlace p;
  p.hwnd = w->h;
  // A window that has never been shown has no backing store yet: its DCs see nothing (their
  // visible region is empty) and a window sized before it opens allocates its store once.
  Window* t = top_level(w);
  if (t->surface || t->visible) p.surface = window_surface(w);
  POINT o = window_origin_in_top(w);
  RECT c = client_rect(w);
  if (client) {
    p.org_x = o.x + c.left;
    p.org_y = o.y + c.top;
    p.width = c.right - c.left;
    p.height = c.bottom - c.top;
  } else {
    p.org_x = o.x;
    p.org_y = o.y;
    p.width = w->rect.right - w->rect.left;
    p.height = w->rect.bottom - w->rect.top;
  }
  p.vis = visible_region(w, client);
  if (clip) {
    gdi::Region r = *clip;
    r.offset(p.org_x, p.org_y);
    p.vis.intersect(r);
  }
  return p;
}

HDC open_dc(Window* w, bool client, bool paint, const gdi::Region* clip) {
  HDC hdc = gdi::create_window_dc(make_place(w, client, clip));
  // The clip is copied, since BeginPaint passes a local region that is gone while the DC is still
  // open.
  if (hdc) g_dcs[hdc] = DCRec{w->h, client, paint, clip ? *clip : gdi::Region()};
  return hdc;
}

// Leaves frame_dirty alone, so a window whose frame is still to be drawn stays on the paint list.
void clear_update(Window* w) {
  w->update.clear();
  w->erase = false;
  w->internal_paint = false;
  refresh_paint(w);
}

// Paints at once, by sent messages: the frame, then the client area, then the children. A handler
// may destroy the window, so it is looked up again by its handle after each message.
void update_now(Window* w, bool children) {
  HWND h = w->h;
  if (w->frame_dirty && shown(w)) {
    // Cleared before the message goes out: a nested update does not send WM_NCPAINT again, and a
    // frame dirtied by the handler stays marked for the next round.
    w->frame_dirty = false;
    refresh_paint(w);
    SendMessage(h, WM_NCPAINT, 0, 0);
  }
  if ((w = window(h)) && shown(w) && w->redraw && (!w->update.empty() || w->internal_paint))
    SendMessage(h, WM_PAINT, 0, 0);
  if (!children || !(w = window(h))) return;
  // A copy, because the paint handlers may create or destroy children while the loop runs.
  std::vector<HWND> kids = w->children;
  for (HWND k : kids)
    if (Window* c = window(k); c && is_child(c)) update_now(c, true);
}

}  // namespace

// One store serves a top-level window and all its descendants. It is made at the first call and
// resized whenever the window's size no longer matches: a width of 5000 gives 4096, a width of 0
// gives 1.
std::shared_ptr<gdi::Surface> window_surface(Window* w) {
  Window* t = top_level(w);
  // A window far larger than any screen keeps a store of a bounded size; what lies beyond it
  // is never shown.
  constexpr int kMaxSide = 4096;
  int cx = std::clamp(t->rect.right - t->rect.left, 1, kMaxSide);
  int cy = std::clamp(t->rect.bottom - t->rect.top, 1, kMaxSide);
  if (!t->surface)
    t->surface = std::make_shared<gdi::Surface>(cx, cy, false, GetSysColor(COLOR_WINDOW) & 0xFFFFFF);
  else if (t->surface->width != cx || t->surface->height != cy)
    t->surface->resize(cx, cy);
  return t->surface;
}

// The part of a window that can be seen, in its top-level surface's coordinates: its box, cut by
// the surface, by each ancestor's client area, by the siblings above and by its own children.
gdi::Region visible_region(Window* w, bool client) {
  // Leaves before window_surface is called, so asking about a hidden window allocates no store.
  if (!shown(w)) return gdi::Region();
  Window* t = top_level(w);
  POINT o = window_origin_in_top(w);
  RECT base = window_box_in_top(w);
  if (client) {
    RECT c = client_rect(w);
    base = RECT{(SHORT)(o.x + c.left), (SHORT)(o.y + c.top), (SHORT)(o.x + c.right), (SHORT)(o.y + c.bottom)};
  }
  gdi::Region vis(base);
  auto surface = window_surface(t);
  vis.intersect(RECT{0, 0, (SHORT)surface->width, (SHORT)surface->height});
  // Climbs one level at a time. The WS_CLIPSIBLINGS tested is that of the window on the path at
  // that level, so a grandchild also loses what covers its parent, if the parent has the style.
  for (Window* a = w; is_child(a); a = window(a->parent)) {
    Window* p = window(a->parent);
    POINT po = window_origin_in_top(p);
    RECT pc = client_rect(p);
    OffsetRect(&pc, po.x, po.y);
    vis.intersect(pc);
    if (a->style & WS_CLIPSIBLINGS) {
      for (HWND k : p->children) {
        if (k == a->h) break;  // siblings above come first
        Window* s = window(k);
        if (s && is_child(s) && s->visible) vis.subtract(window_box_in_top(s));
      }
    }
  }
  if (w->style & WS_CLIPCHILDREN)
    for (HWND k : w->children)
      if (Window* c = window(k); c && is_child(c) && c->visible) vis.subtract(window_box_in_top(c));
  return vis;
}

// Call it after any change to update, frame_dirty, internal_paint, redraw or visibility. It acts
// only when the need differs from paint_listed, so repeated calls neither count a window twice nor
// move it back in the queue.
void refresh_paint(Window* w) {
  bool need = shown(w) && w->redraw && (!w->update.empty() || w->frame_dirty || w->internal_paint);
  if (need == w->paint_listed) return;
  w->paint_listed = need;
  if (need) {
    w->owner->paints++;
    g_paint_list.push_back(w->h);
  } else {
    w->owner->paints--;
    g_paint_list.erase(std::remove(g_paint_list.begin(), g_paint_list.end(), w->h), g_paint_list.end());
  }
}

void refresh_paint_tree(Window* w) {
  refresh_paint(w);
  for (HWND k : w->children)
    if (Window* c = window(k); c && is_child(c)) refresh_paint_tree(c);
}

void invalidate_frame(Window* w) {
  RECT in = nc_insets(w);
  // A window without any frame insets has nothing for WM_NCPAINT to draw and is not marked.
  if (in.left || in.top || in.right || in.bottom) w->frame_dirty = true;
  refresh_paint(w);
}

// Adds a rectangle in client coordinates (null: the whole client area) to the update region and
// hands it on to the children it touches. A parent with WS_CLIPCHILDREN passes nothing on unless
// children is set.
void invalidate(Window* w, const RECT* rect, bool erase, bool frame, bool children) {
  RECT full = client_box(w);
  RECT r = full;
  // A rectangle outside the client box adds nothing here, but the frame and the children are still
  // looked at with the rectangle as given.
  if (rect && !IntersectRect(&r, rect, &full)) r = RECT{};
  if (!IsRectEmpty(&r)) {
    w->update.add(r);
    if (erase) w->erase = true;
  }
  if (frame) invalidate_frame(w);
  refresh_paint(w);
  if (!children && (w->style & WS_CLIPCHILDREN)) return;
  // What is invalid in the parent is invalid in the children it covers.
  RECT area = rect ? *rect : full;
  // With the frame and no rectangle the whole window is meant, so the area grows far past the
  // client box and also reaches children lying outside it.
  if (frame && !rect) area = RECT{-32000, -32000, 32000, 32000};
  for (HWND k : w->children) {
    Window* c = window(k);
    if (!c || !is_child(c)) continue;
    RECT cut;
    if (!IntersectRect(&cut, &area, &c->rect)) continue;
    RECT cc = client_rect(c);
    // Tells whether the cut reaches the child's frame. For a child at 10,10-110,60 whose client
    // area spans 11,11-109,59 in the parent, a cut of 20,20-30,30 leaves the frame alone, while
    // 10,20-30,30 touches it.
    bool covers_frame = !(cut.left >= c->rect.left + cc.left && cut.top >= c->rect.top + cc.top &&
                          cut.right <= c->rect.left + cc.right && cut.bottom <= c->rect.top + cc.bottom);
    // From the parent's client coordinates to the child's: with a child client area starting at
    // 11,11, a cut at 20,20 becomes 9,9.
    OffsetRect(&cut, -(c->rect.left + cc.left), -(c->rect.top + cc.top));
    invalidate(c, &cut, erase, covers_frame, children);
  }
}

// Invalidates an area of the parent, r being in the parent's client coordinates. A parent with
// WS_CLIPCHILDREN does not hand the area down, so the siblings of w that it touches are
// invalidated one by one here.
void invalidate_parent_area(Window* w, const RECT& r) {
  Window* p = window(w->parent);
  if (!p) return;
  invalidate(p, &r, true, false, false);
  if (!(p->style & WS_CLIPCHILDREN)) return;  // already passed to the children
  for (HWND k : p->children) {
    Window* s = window(k);
    RECT cut;
    if (!s || k == w->h || !is_child(s) || !IntersectRect(&cut, &r, &s->rect)) continue;
    RECT sc = client_rect(s);
    OffsetRect(&cut, -(s->rect.left + sc.left), -(s->rect.top + sc.top));
    invalidate(s, &cut, true, true, false);
  }
}

void validate_all(Window* w) {
  // Must come before clear_update, whose refresh_paint would otherwise still find a dirty frame
  // and keep the window listed.
  w->frame_dirty = false;
  clear_update(w);
  for (HWND k : w->children)
    if (Window* c = window(k); c && is_child(c)) validate_all(c);
}

// Makes up a WM_PAINT for a window of the task without taking it off the list: the message comes
// again until the window is painted or validated. A range of 0,0 lets every message through, and a
// hwnd limits the choice to that window and its descendants.
bool take_paint(Task* t, HWND hwnd, UINT mn, UINT mx, MSG* out) {
  if (t->paints <= 0) return false;
  if (!(mn == 0 && mx == 0) && !(WM_PAINT >= mn && WM_PAINT <= mx)) return false;
  // The oldest entry gives the candidate, then the climb below replaces it by its outermost listed
  // ancestor of the same task. If a grandchild was listed first and its parent and top-level
  // window are listed too, the top-level window is returned.
  for (HWND h : g_paint_list) {
    Window* w = window_locked(h);
    if (!w || w->owner != t) continue;
    if (hwnd && h != hwnd && !IsChild(hwnd, h)) continue;
    // A parent paints before its children.
    for (Window* p = is_child(w) ? window(w->parent) : nullptr; p; p = is_child(p) ? window(p->parent) : nullptr)
      if (p->paint_listed && p->owner == t && (!hwnd || p->h == hwnd || IsChild(hwnd, p->h))) w = p;
    *out = MSG{w->h, WM_PAINT, 0, 0, (DWORD)now_ms_locked(), {0, 0}};
    return true;
  }
  return false;
}

// Sends the frame's message ahead of the client area's. The handler may destroy the window, so
// callers must look it up again afterwards.
void before_paint_message(Window* w) {
  if (!w->frame_dirty) return;
  w->frame_dirty = false;
  refresh_paint(w);
  SendMessage(w->h, WM_NCPAINT, 0, 0);
}

void paint_dispatched(HWND h) {
  // WM_PAINT handled without BeginPaint: the window is taken as painted, or it would come back
  // for ever.
  Window* w = window(h);
  // After BeginPaint the update region was already taken. Clearing once more would lose whatever
  // was invalidated during the painting.
  if (w && !w->in_begin_paint) clear_update(w);
}

// Call it when a window has moved or changed size: its open DCs, and those of its children, get
// their origin and visible region anew. A paint DC's clip is kept in client coordinates, so it
// follows the window.
void update_dcs(Window* w) {
  for (HDC hdc : gdi::window_dcs(w->h)) {
    auto it = g_dcs.find(hdc);
    if (it == g_dcs.end()) continue;
    gdi::set_dc_place(hdc, make_place(w, it->second.client, it->second.paint ? &it->second.clip : nullptr));
  }
  for (HWND k : w->children)
    if (Window* c = window(k); c && is_child(c)) update_dcs(c);
}

// Takes everything about painting away from a window that is going. It unlists the window by hand,
// because refresh_paint would judge the need again and could leave it listed.
void drop_window_paint(Window* w) {
  if (w->paint_listed) {
    w->paint_listed = false;
    w->owner->paints--;
    g_paint_list.erase(std::remove(g_paint_list.begin(), g_paint_list.end(), w->h), g_paint_list.end());
  }
  for (HDC hdc : gdi::window_dcs(w->h)) {
    g_dcs.erase(hdc);
    gdi::delete_window_dc(hdc);
  }
  if (g_caret.owner == w->h) g_caret = Caret{};
  w->surface.reset();
  screen_changed();
}

void paint_reset() {
  g_dcs.clear();
  g_paint_list.clear();
  g_caret = Caret{};
  g_blink_ms = kBlinkMs;
}

// FALSE means that nothing was filled, as for a class without a brush. BeginPaint turns such an
// answer to WM_ERASEBKGND into fErase.
BOOL erase_background(HWND h, HDC hdc) {
  Window* w = window(h);
  if (!w) return FALSE;
  HBRUSH brush = class_brush(w);
  if (!brush) return FALSE;
  RECT r = client_box(w);
  // An iconic top-level window is filled over its whole box, not just over its client area.
  if (w->iconic && !is_child(w)) r = RECT{0, 0, (SHORT)(w->rect.right - w->rect.left), (SHORT)(w->rect.bottom - w->rect.top)};
  FillRect(hdc, &r, brush);
  return TRUE;
}

void driver_paint() {
  Task* d = st().driver;
  if (!d || self() != d) return;
  // The bound stops a window that invalidates itself on each paint from holding the caller here
  // for ever.
  for (int round = 0; round < 64 && d->paints > 0; round++) {
    MSG m;
    if (!take_paint(d, 0, 0, 0, &m)) break;
    Window* w = window(m.hwnd);
    before_paint_message(w);
    // The frame may have been all there was to draw, or its handler may have destroyed the window.
    // Neither case needs a WM_PAINT.
    if (!(w = window(m.hwnd)) || (w->update.empty() && !w->internal_paint)) continue;
    DispatchMessage(&m);
  }
}

HWND caret_window() { return window(g_caret.owner) ? g_caret.owner : 0; }

// Works out the blink from the clock alone. With a half period of 530, since 1000 and now 2100,
// 1100 ms have passed: two whole halves, an even number, so the caret is on, and it flips next at
// 1000 + 3 * 530 = 2590.
bool caret_blink(uint64_t now, bool* on, uint64_t* next_flip) {
  Window* w = window(g_caret.owner);
  if (!w || g_caret.hide > 0 || !shown(w)) return false;
  uint64_t half = std::max<UINT>(g_blink_ms, 1);
  // A clock reading before the start counts as no time passed; the unsigned subtraction would
  // otherwise wrap.
  uint64_t since = now > g_caret.since ? now - g_caret.since : 0;
  if (on) *on = (since / half) % 2 == 0;
  if (next_flip) *next_flip = g_caret.since + (since / half + 1) * half;
  return true;
}

// Inverts the caret's pixels in s, where dx and dy lead from top's surface coordinates to those of
// s. The visible region keeps a covered caret from showing through. Drawing twice in the same
// place takes the caret away again.
void caret_overlay(gdi::Surface& s, const Window* top, int dx, int dy, bool blink_phase) {
  Window* w = window(g_caret.owner);
  if (!w || g_caret.hide > 0 || top_level(w) != top || !shown(w)) return;
  bool on = true;
  if (blink_phase && caret_blink(now_ms_locked(), &on, nullptr) && !on) return;
  gdi::Region vis = visible_region(w, true);
  POINT o = window_origin_in_top(w);
  RECT c = client_rect(w);
  int x0 = o.x + c.left + g_caret.x, y0 = o.y + c.top + g_caret.y;
  for (int y = y0; y < y0 + g_caret.height; y++)
    for (int x = x0; x < x0 + g_caret.width; x++) {
      if (!vis.contains(x, y)) continue;
      int sx = x + dx, sy = y + dy;
      if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) continue;
      // The checkerboard goes by the window's own coordinates, so its pattern does not depend on
      // where the window lies in s.
      if (g_caret.grey && ((x + y) & 1)) continue;
      s.row(sy)[sx] ^= 0xFFFFFF;
    }
}

}  // namespace dsk

using namespace dsk;

// ---- update regions ------------------------------------------------------------------------------------
void InvalidateRect(HWND h, const RECT* rect, BOOL erase) {
  if (!h) {
    for (HWND z : zorder())
      if (Window* w = window(z)) invalidate(w, nullptr, erase != 0, true, true);
    return;
  }
  if (Window* w = window(h)) invalidate(w, rect, erase != 0, false, false);
}

// Without a rectangle the erase and internal paint requests go too. With one, the erase request is
// dropped only when no invalid area is left. A dirty frame stays dirty either way.
void ValidateRect(HWND h, const RECT* rect) {
  Window* w = window(h);
  if (!w) return;
  if (!rect) {
    clear_update(w);
    return;
  }
  w->update.subtract(*rect);
  if (w->update.empty()) w->erase = false;
  refresh_paint(w);
}

static bool region_box(HRGN rgn, RECT* box) {
  if (!rgn) return false;
  return GetRgnBox(rgn, box) != ERROR;
}

// Only the bounding box is used: an L-shaped region also invalidates the corner it leaves out.
void InvalidateRgn(HWND h, HRGN rgn, BOOL erase) {
  RECT box;
  if (!rgn) return InvalidateRect(h, nullptr, erase);
  if (region_box(rgn, &box)) InvalidateRect(h, &box, erase);
}

void ValidateRgn(HWND h, HRGN rgn) {
  RECT box;
  if (!rgn) return ValidateRect(h, nullptr);
  if (region_box(rgn, &box)) ValidateRect(h, &box);
}

// The update region stays as it is, so WM_PAINT still comes. The box is read before WM_ERASEBKGND
// is sent, as the handler may change the region.
BOOL GetUpdateRect(HWND h, LPRECT rect, BOOL erase) {
  Window* w = window(h);
  if (!w) return FALSE;
  RECT box = w->update.box();
  if (rect) *rect = box;
  if (erase && w->erase && !w->update.empty()) {
    w->erase = false;
    HDC hdc = open_dc(w, true, false, &w->update);
    SendMessage(h, WM_ERASEBKGND, hdc, 0);
    ReleaseDC(h, hdc);
  }
  return !IsRectEmpty(&box);
}

void UpdateWindow(HWND h) {
  if (Window* w = window(h)) update_now(w, true);
}

BOOL RedrawWindow(HWND h, const RECT* rect, HRGN rgn, UINT flags) {
  if (!h) {
    InvalidateRect(0, nullptr, (flags & RDW_ERASE) != 0);
    return TRUE;
  }
  Window* w = window(h);
  if (!w) return FALSE;
  RECT box;
  const RECT* area = rect;
  if (rgn && region_box(rgn, &box)) area = &box;
  // RDW_ALLCHILDREN and RDW_NOCHILDREN decide when given; with neither, the children are included
  // unless the window clips them.
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
  if (flags & RDW_INVALIDATE) {
    invalidate(w, area, (flags & RDW_ERASE) != 0, (flags & RDW_FRAME) != 0, children && !(flags & RDW_NOCHILDREN));
    if (flags & RDW_INTERNALPAINT) {
      w->internal_paint = true;
      refresh_paint(w);
    }
  }
  if (flags & RDW_VALIDATE) {
    ValidateRect(h, area);
    if (flags & RDW_NOFRAME) w->frame_dirty = false;
    if (flags & RDW_NOINTERNALPAINT) w->internal_paint = false;
    refresh_paint(w);
  }
  if ((flags & (RDW_UPDATENOW | RDW_ERASENOW)) && (w = window(h))) update_now(w, !(flags & RDW_NOCHILDREN));
  return TRUE;
}

// Scrolls in this order: the pixels in the backing store, the update region, then the children and
// the caret. The rectangles are in client coordinates, the pixel work in the surface's.
void ScrollWindow(HWND h, int dx, int dy, const RECT* rect, const RECT* clip) {
  Window* w = window(h);
  if (!w || (!dx && !dy)) return;
  RECT area = client_box(w);
  if (rect) IntersectRect(&area, &area, rect);
  if (clip) IntersectRect(&area, &area, clip);
  if (IsRectEmpty(&area)) return;
  // A hidden window has no pixels to move (nor, before it is first shown, a store).
  auto s = shown(w) ? window_surface(w) : std::make_shared<gdi::Surface>();
  POINT o = window_origin_in_top(w);
  RECT c = client_rect(w);
  int ox = o.x + c.left, oy = o.y + c.top;
  // Pixels move where both their old and new places are in the area and visible.
  gdi::Region from = visible_region(w, true);
  from.intersect(RECT{(SHORT)(ox + area.left), (SHORT)(oy + area.top), (SHORT)(ox + area.right), (SHORT)(oy + area.bottom)});
  // Where pixels may land. For an area 0 to 100 wide and dx 10, the shifted range 10 to 110 is cut
  // to 10 to 100, filled from 0 to 90.
  gdi::Region to = from;
  to.offset(dx, dy);
  to.intersect(from);
  RECT box = from.box();
  // The old and new places overlap, so the pixels are read from a copy. The size is at least 1 by
  // 1, even when nothing is visible and the loops do not run.
  gdi::Surface copy(std::max(1, box.right - box.left), std::max(1, box.bottom - box.top));
  for (int y = box.top; y < box.bottom; y++)
    std::copy(s->row(y) + box.left, s->row(y) + box.right, copy.row(y - box.top));
  // A target row y takes copy row y - dy - box.top. With box.top 20 and dy 5, row 30 reads copy
  // row 5, which holds the old row 25.
  for (const RECT& r : to.rects())
    for (int y = r.top; y < r.bottom; y++)
      std::copy(copy.row(y - dy - box.top) + (r.left - dx - box.left), copy.row(y - dy - box.top) + (r.right - dx - box.left),
                s->row(y) + r.left);
  // The update region moves with the pixels; what they uncover becomes invalid.
  gdi::Region moved = w->update;
  // Only invalid parts inside the area move, and they are cut to it; those outside stay where they
  // were.
  moved.offset(dx, dy);
  gdi::Region outside = w->update;
  outside.subtract(area);
  moved.intersect(area);
  moved.add(outside);
  // Scrolling an area of 100 by 50 up by 10 keeps rows 0 to 40 and uncovers the strip from 40 to
  // 50.
  gdi::Region uncovered(area);
  RECT kept = area;
  OffsetRect(&kept, dx, dy);
  uncovered.subtract(kept);
  moved.add(uncovered);
  w->update = moved;
  if (!uncovered.empty()) w->erase = true;
  refresh_paint(w);
  // Children move along only when the whole client area scrolls. Their open DCs must be placed
  // again, or they would go on drawing at the old position.
  if (!rect) {
    for (HWND k : w->children) {
      Window* ch = window(k);
      if (!ch || !is_child(ch)) continue;
      OffsetRect(&ch->rect, dx, dy);
      invalidate(ch, nullptr, true, true, true);
      update_dcs(ch);
    }
  }
  if (g_caret.owner == h) {
    g_caret.x += dx;
    g_caret.y += dy;
  }
  screen_changed();
}

// ---- device contexts -------------------------------------------------------------------------------------
HDC GetDC(HWND h) {
  if (!h) {
    gdi::DCPlace p = screen_place();
    return gdi::create_window_dc(p);
  }
  Window* w = window(h);
  return w ? open_dc(w, true, false, nullptr) : 0;
}

HDC GetWindowDC(HWND h) {
  if (!h) return GetDC(0);
  Window* w = window(h);
  return w ? open_dc(w, false, false, nullptr) : 0;
}

// The window handle is not looked at; a handle that is no window DC gives 0.
int ReleaseDC(HWND, HDC hdc) {
  if (!gdi::is_window_dc(hdc)) return 0;
  g_dcs.erase(hdc);
  gdi::delete_window_dc(hdc);
  screen_changed();
  return 1;
}

// Takes the update region over into a DC clipped to it. The frame is drawn first, and the window
// looked up again, as that handler may have destroyed it.
HDC BeginPaint(HWND h, LPPAINTSTRUCT ps) {
  Window* w = window(h);
  if (!w || !ps) return 0;
  *ps = PAINTSTRUCT{};
  before_paint_message(w);
  if (!(w = window(h))) return 0;
  // Paired with the ShowCaret in EndPaint; a BeginPaint without its EndPaint leaves the caret
  // hidden.
  HideCaret(h);
  gdi::Region area = w->update;
  bool erase = w->erase;
  // Tells paint_dispatched that the update region has been taken.
  w->in_begin_paint = true;
  // Emptied before any drawing, so whatever is invalidated from here on starts a new region and
  // brings another WM_PAINT.
  clear_update(w);
  HDC hdc = open_dc(w, true, true, &area);
  ps->hdc = hdc;
  ps->rcPaint = area.box();
  ps->fErase = FALSE;
  // fErase is TRUE when the handler did not erase the background, which leaves that to the
  // program.
  if (erase && hdc) ps->fErase = SendMessage(h, WM_ERASEBKGND, hdc, 0) ? FALSE : TRUE;
  return hdc;
}

void EndPaint(HWND h, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc) ReleaseDC(h, ps->hdc);
  ShowCaret(h);
}

// ---- the caret ---------------------------------------------------------------------------------------------
BOOL CreateCaret(HWND h, HBITMAP bitmap, int width, int height) {
  if (!window(h)) return FALSE;
  // There is one caret for the whole desktop, so a new one replaces any other window's.
  DestroyCaret();
  g_caret.owner = h;
  g_caret.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
  g_caret.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
  // The bitmap handle is only compared with 1, which gives the grey caret; any other is drawn
  // solid.
  g_caret.grey = bitmap == 1;
  g_caret.hide = 1;
  g_caret.since = now_ms_locked();
  return TRUE;
}

void DestroyCaret() {
  if (g_caret.owner && g_caret.hide == 0) screen_changed();
  g_caret = Caret{};
}

void HideCaret(HWND h) {
  if (!g_caret.owner || (h && h != g_caret.owner)) return;
  // Hides add up: after two of them the first ShowCaret changes nothing and the second shows the
  // caret.
  if (g_caret.hide++ == 0) screen_changed();
}

void ShowCaret(HWND h) {
  if (!g_caret.owner || (h && h != g_caret.owner) || g_caret.hide == 0) return;
  if (--g_caret.hide == 0) {
    // Restarts the blink, so the caret is visible at once rather than in the middle of an off
    // phase.
    g_caret.since = now_ms_locked();
    screen_changed();
  }
}

void SetCaretPos(int x, int y) {
  if (!g_caret.owner) return;
  g_caret.x = x;
  g_caret.y = y;
  // Keeps the caret solid while it is being moved, for instance by typing.
  g_caret.since = now_ms_locked();
  if (g_caret.hide == 0) screen_changed();
}

void GetCaretPos(POINT* pt) {
  if (pt) *pt = POINT{(SHORT)g_caret.x, (SHORT)g_caret.y};
}

UINT GetCaretBlinkTime() { return g_blink_ms; }
// 0 brings back the default, so the half period is not zero.
void SetCaretBlinkTime(UINT ms) { g_blink_ms = ms ? ms : kBlinkMs; }
