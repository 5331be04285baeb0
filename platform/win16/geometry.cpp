// Window geometry: system metrics, the client area a window's styles leave, coordinates between
// windows and the screen, z-order, showing, moving, minimising and maximising, hit testing.
#include <algorithm>
#include "win16/desktop_internal.h"

namespace dsk {

namespace {

// The 3.1 metrics of a VGA-class display; the screen's own size is the configured one.
struct Metric {
  // One of the SM_ indices that GetSystemMetrics is asked for.
  int index;
  int value;
};
// GetSystemMetrics searches this table from the start, after its switch has answered the four
// screen-size indices. An index that is in neither gives 0.
constexpr Metric kMetrics[] = {
    {SM_CXVSCROLL, 17},   {SM_CYHSCROLL, 17},  {SM_CYCAPTION, 20},     {SM_CXBORDER, 1},
    {SM_CYBORDER, 1},     {SM_CXDLGFRAME, 4},  {SM_CYDLGFRAME, 4},     {SM_CYVTHUMB, 17},
    {SM_CXHTHUMB, 17},    {SM_CXICON, 32},     {SM_CYICON, 32},        {SM_CXCURSOR, 32},
    {SM_CYCURSOR, 32},    {SM_CYMENU, 18},     {SM_MOUSEPRESENT, 1},   {SM_CYVSCROLL, 17},
    {SM_CXHSCROLL, 17},   {SM_DEBUG, 0},       {SM_SWAPBUTTON, 0},     {SM_CXMIN, 100},
    {SM_CYMIN, 28},       {SM_CXSIZE, 18},     {SM_CYSIZE, 18},        {SM_CXFRAME, 4},
    {SM_CYFRAME, 4},      {SM_CXMINTRACK, 100}, {SM_CYMINTRACK, 28},   {SM_CXDOUBLECLK, 4},
    {SM_CYDOUBLECLK, 4},  {SM_CXICONSPACING, 64}, {SM_CYICONSPACING, 64}, {SM_MENUDROPALIGNMENT, 0},
};

// Top-level windows, front first: WindowFromPoint takes the first hit, and ShowWindow the first
// usable window as the next active one.
std::vector<HWND> g_zorder;

// A child never has a menu bar, whatever its menu field holds, and an icon shows none.
bool has_menu_bar(const Window* w) { return !is_child(w) && w->menu && !w->iconic; }

// A combo box's scroll-bar styles are its list's.
DWORD own_bars(const Window* w) { return w->cls == "combobox" ? 0 : w->style & (WS_VSCROLL | WS_HSCROLL); }

// The commands that bring a window to the front and activate it. SW_SHOWNA and SW_SHOWNOACTIVATE
// are left out, so they show a window without disturbing the active one.
bool activating(int cmd) {
  return cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED || cmd == SW_SHOW || cmd == SW_RESTORE ||
         cmd == SW_MINIMIZE;
}

// Slots fill the bottom row from the left, then the row above. On a 640x480 screen a row holds 640
// / 64 = 10 icons: slot 0 starts at x = (64 - 32) / 2 = 16, y = 480 - 64 + 6 = 422, and slot 10 is
// straight above it at y = 358.
RECT icon_rect(int slot) {
  int sx = GetSystemMetrics(SM_CXICONSPACING), sy = GetSystemMetrics(SM_CYICONSPACING);
  // At least one per row, or a screen narrower than the spacing would make the remainder and
  // division below divide by zero.
  int per_row = std::max(1, GetSystemMetrics(SM_CXSCREEN) / sx);
  int x = (slot % per_row) * sx + (sx - GetSystemMetrics(SM_CXICON)) / 2;
  int y = GetSystemMetrics(SM_CYSCREEN) - (slot / per_row + 1) * sy + 6;
  return RECT{(SHORT)x, (SHORT)y, (SHORT)(x + GetSystemMetrics(SM_CXICON)), (SHORT)(y + GetSystemMetrics(SM_CYICON))};
}

// The lowest slot no minimised top-level window holds, so a gap left by a restored window is
// filled first. The search ends because the z-order list is finite.
int free_icon_slot() {
  for (int slot = 0;; slot++) {
    bool used = false;
    for (HWND h : g_zorder)
      if (Window* o = window(h); o && o->iconic && o->icon_slot == slot) used = true;
    if (!used) return slot;
  }
}

void send_size(Window* w) {
  HWND h = w->h;
  // An icon has no insets, so a minimised top-level window reports its whole 32x32 square here.
  RECT c = client_rect(w);
  WPARAM kind = w->iconic ? 1 : w->maximized ? 2 : 0;  // SIZE_MINIMIZED, SIZE_MAXIMIZED, SIZE_RESTORED
  SendMessage(h, WM_SIZE, kind, MAKELONG(c.right - c.left, c.bottom - c.top));
}

// WM_MOVE carries the client area's corner, not the window's. It is on the screen for a top-level
// window and in the parent's client coordinates for a child, because that is what w->rect is
// relative to.
void send_move(Window* w) {
  RECT c = client_rect(w);
  SendMessage(w->h, WM_MOVE, 0, MAKELONG(w->rect.left + c.left, w->rect.top + c.top));
}

// Sets the window rect and lets painting and the program know.
void place(Window* w, const RECT& r) {
  RECT old = w->rect;
  bool moved = old.left != r.left || old.top != r.top;
  bool sized = old.right - old.left != r.right - r.left || old.bottom - old.top != r.bottom - r.top;
  // An unchanged rectangle causes no repaint and no messages.
  if (!moved && !sized) return;
  w->rect = r;
  // The handle outlives the pointer: a program's message handler may destroy the window, so w is
  // looked up again before each message.
  HWND h = w->h;
  // Painting state is brought up to date before the program hears of the change, as its handlers
  // may draw at once.
  geometry_changed(w, old, moved, sized);
  if (sized && (w = window(h))) send_size(w);
  if (moved && (w = window(h))) send_move(w);
}

void set_active(HWND h) {
  // A reference to the stored handle, so the old window's frame must be dealt with before the
  // assignment below replaces it.
  HWND& active = active_hwnd();
  if (active == h) return;
  if (Window* o = window(active)) invalidate_frame(o);
  active = h;
  if (Window* n = window(h)) invalidate_frame(n);
}

}  // namespace

// WS_CHILD alone is not enough: without a parent the window is treated as top-level, with its
// rectangle in screen coordinates.
bool is_child(const Window* w) { return (w->style & WS_CHILD) && w->parent; }

// Gives null for a null window, or when a parent on the way up no longer exists.
Window* top_level(Window* w) {
  while (w && is_child(w)) w = window(w->parent);
  return w;
}

// How far the frame, caption, menu and scroll bars reach in from each side. With WS_THICKFRAME,
// WS_CAPTION and a menu, each side gets 4 + 1 = 5, and the top then grows by 19 for the caption
// and 19 for the menu, to 43. A vertical bar adds 17 - 1 = 16 on the right.
RECT nc_insets(const Window* w) {
  RECT in{0, 0, 0, 0};
  if (w->iconic && !is_child(w)) return in;
  DWORD s = w->style;
  auto all = [&](int n) {
    in.left += n, in.top += n, in.right += n, in.bottom += n;
  };
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so WS_DLGFRAME means a dialog frame only
  // when WS_BORDER is absent.
  if (w->modal_frame || ((s & WS_DLGFRAME) && !(s & WS_BORDER))) {
    all(GetSystemMetrics(SM_CXDLGFRAME));
  } else {
    if (s & WS_THICKFRAME) all(GetSystemMetrics(SM_CXFRAME));
    if (s & WS_BORDER) all(GetSystemMetrics(SM_CXBORDER));
  }
  // Both bits must be set; a plain bit test would find a caption on any bordered window.
  if ((s & WS_CAPTION) == WS_CAPTION) in.top += GetSystemMetrics(SM_CYCAPTION) - 1;
  if (has_menu_bar(w)) in.top += GetSystemMetrics(SM_CYMENU) + 1;
  // A bar's outer line lies on the window's border.
  int overlap = (s & WS_BORDER) ? 1 : 0;
  if (own_bars(w) & WS_VSCROLL) in.right += GetSystemMetrics(SM_CXVSCROLL) - overlap;
  if (own_bars(w) & WS_HSCROLL) in.bottom += GetSystemMetrics(SM_CYHSCROLL) - overlap;
  return in;
}

// The client area relative to the window's own corner, not to (0, 0). A 640x480 window with insets
// 5, 43, 5, 5 gives {5, 43, 635, 475}.
RECT client_rect(const Window* w) {
  RECT in = nc_insets(w);
  int cx = w->rect.right - w->rect.left, cy = w->rect.bottom - w->rect.top;
  RECT c{in.left, in.top, (SHORT)(cx - in.right), (SHORT)(cy - in.bottom)};
  // A window smaller than its insets gets an empty client area instead of an inverted one.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

// The bar's rectangle in the window's own coordinates. When the window has no such bar the result
// is false and *r is left as it was.
bool scroll_bar_rect(const Window* w, int bar, RECT* r) {
  DWORD s = (w->style & ~(WS_VSCROLL | WS_HSCROLL)) | own_bars(w);
  if (bar == SB_VERT && !(s & WS_VSCROLL)) return false;
  if (bar == SB_HORZ && !(s & WS_HSCROLL)) return false;
  if (bar != SB_VERT && bar != SB_HORZ) return false;
  RECT c = client_rect(w);
  // nc_insets keeps one pixel less for a bar when there is a border, so the full-width bar drawn
  // here covers the border line. In a window 200 wide with WS_BORDER and WS_VSCROLL the client
  // ends at 200 - 1 - 16 = 183 and the bar runs from 183 to 200. Where both bars exist, each
  // reaches one pixel into the other's strip.
  int ov = (s & WS_BORDER) ? 1 : 0;
  if (bar == SB_VERT)
    *r = RECT{c.right, (SHORT)(c.top - ov), (SHORT)(c.right + GetSystemMetrics(SM_CXVSCROLL)),
              (SHORT)(c.bottom + ((s & WS_HSCROLL) ? 1 : ov))};
  else
    *r = RECT{(SHORT)(c.left - ov), c.bottom, (SHORT)(c.right + ((s & WS_VSCROLL) ? 1 : ov)),
              (SHORT)(c.bottom + GetSystemMetrics(SM_CYHSCROLL))};
  return true;
}

// Adds up, level by level, the parent's client corner and the child's position in it. A child at
// (10, 10) whose top-level parent has its client at (5, 43) gives (15, 53). Every parent up the
// chain must still exist.
POINT window_origin_in_top(const Window* w) {
  if (!is_child(w)) return POINT{0, 0};
  const Window* p = window(w->parent);
  POINT o = window_origin_in_top(p);
  RECT c = client_rect(p);
  return POINT{(SHORT)(o.x + c.left + w->rect.left), (SHORT)(o.y + c.top + w->rect.top)};
}

POINT window_origin_on_screen(const Window* w) {
  const Window* t = w;
  while (is_child(t)) t = window(t->parent);
  // Only the top-level window's rectangle is in screen coordinates, so it is added once, to the
  // offset inside that window.
  POINT o = window_origin_in_top(w);
  return POINT{(SHORT)(o.x + t->rect.left), (SHORT)(o.y + t->rect.top)};
}

// A window's own visible flag is not enough: one hidden ancestor hides everything below it.
bool shown(const Window* w) {
  for (; w; w = is_child(w) ? window(w->parent) : nullptr)
    if (!w->visible) return false;
  return true;
}

std::vector<HWND>& zorder() { return g_zorder; }

void zorder_remove(HWND h) { g_zorder.erase(std::remove(g_zorder.begin(), g_zorder.end(), h), g_zorder.end()); }

// Topmost windows stay above the others; an owned window stays above its owner.
void zorder_insert(Window* w, HWND after) {
  // Taken out first, so that the window is never listed twice and the position below is found in
  // the list as it will be. The iterator must come after this, since erasing invalidates it.
  zorder_remove(w->h);
  auto pos = g_zorder.begin();
  if (after == HWND_BOTTOM) {
    pos = g_zorder.end();
  } else if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
    auto it = std::find(g_zorder.begin(), g_zorder.end(), after);
    // An unknown window to insert after puts this one at the front.
    pos = it == g_zorder.end() ? g_zorder.begin() : it + 1;
  }
  // With T1 and T2 topmost in the list T1, T2, A, a plain window sent to HWND_TOP skips both and
  // gives T1, T2, B, A. The topmost flag must therefore be set before this function is called.
  if (!w->topmost)
    while (pos != g_zorder.end() && window(*pos) && window(*pos)->topmost) ++pos;
  g_zorder.insert(pos, w->h);
  screen_changed();
}

// Takes a screen point and tests the parts in an order that settles overlaps: client area, scroll
// bars, frame, caption, and last the menu bar.
LRESULT nc_hit_test(Window* w, POINT pt) {
  POINT o = window_origin_on_screen(w);
  int x = pt.x - o.x, y = pt.y - o.y;
  int cx = w->rect.right - w->rect.left, cy = w->rect.bottom - w->rect.top;
  if (x < 0 || y < 0 || x >= cx || y >= cy) return HTNOWHERE;
  // The whole icon counts as caption, so a press on it can start a move.
  if (w->iconic && !is_child(w)) return HTCAPTION;
  RECT c = client_rect(w);
  if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return HTCLIENT;
  RECT bar;
  // The bars come before the frame because their outer line lies on the border; that line belongs
  // to the bar.
  if (scroll_bar_rect(w, SB_VERT, &bar) && x >= bar.left && x < bar.right && y >= bar.top && y < bar.bottom)
    return HTVSCROLL;
  if (scroll_bar_rect(w, SB_HORZ, &bar) && x >= bar.left && x < bar.right && y >= bar.top && y < bar.bottom)
    return HTHSCROLL;
  DWORD s = w->style;
  RECT in = nc_insets(w);
  // The frame's thickness alone; nc_insets also counts the caption, menu and bars.
  int frame = 0;
  if (w->modal_frame || ((s & WS_DLGFRAME) && !(s & WS_BORDER)))
    frame = GetSystemMetrics(SM_CXDLGFRAME);
  else
    frame = ((s & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : 0) + ((s & WS_BORDER) ? 1 : 0);
  if (x < frame || y < frame || x >= cx - frame || y >= cy - frame) {
    // Only a window that can be sized gives the sizing codes.
    if (!(s & WS_THICKFRAME) || w->modal_frame || w->maximized) return HTBORDER;
    // The corners reach a caption's height along each side, as the frame's marks show.
    int corner = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    // The corner length is 20 + 4 = 24. On the top edge of a window 200 wide, x = 20 is the top
    // left corner, x = 30 the plain top and x = 180 the top right corner.
    bool left = x < corner, right = x >= cx - corner, top = y < corner, bottom = y >= cy - corner;
    if (y < frame) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (y >= cy - frame) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (x < frame) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
    return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
  }
  int caption_bottom = frame + GetSystemMetrics(SM_CYCAPTION) - 1;
  if ((s & WS_CAPTION) == WS_CAPTION && y < caption_bottom) {
    int size = GetSystemMetrics(SM_CXSIZE);
    if ((s & WS_SYSMENU) && x < frame + size) return HTSYSMENU;
    // The boxes are laid out from the right. With a width of 300 and a frame of 5, the maximise
    // box covers x 277 to 294 and the minimise box 259 to 276. Without a maximise box the minimise
    // box moves to 277.
    int right = cx - frame;
    if (s & WS_MAXIMIZEBOX) {
      if (x >= right - size) return HTMAXBUTTON;
      right -= size;
    }
    if ((s & WS_MINIMIZEBOX) && x >= right - size) return HTMINBUTTON;
    return HTCAPTION;
  }
  // The client area and the caption are already ruled out, so what remains above the client's top
  // is the menu bar.
  if (has_menu_bar(w) && y < in.top) return HTMENU;
  return HTBORDER;
}

// Called once w->rect holds the new rectangle, with the previous one in old. A visible child
// repaints both the parent's area it left and itself. A top-level window repaints only when its
// size changes, as its surface is resized then.
void geometry_changed(Window* w, const RECT& old, bool moved, bool sized) {
  if (is_child(w)) {
    if (shown(w)) {
      invalidate_parent_area(w, old);
      invalidate(w, nullptr, true, true, true);
    }
  } else if (sized) {
    if (w->surface) w->surface->resize(w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
    invalidate(w, nullptr, true, true, true);
  }
  (void)moved;
  update_dcs(w);
  screen_changed();
}

}  // namespace dsk

using namespace dsk;

// ---- rectangles ------------------------------------------------------------------------------------
void SetRect(LPRECT r, int left, int top, int right, int bottom) {
  // RECT holds 16-bit values, so larger coordinates wrap in the casts. The other rectangle
  // functions that go through here wrap the same way.
  if (r) *r = RECT{(SHORT)left, (SHORT)top, (SHORT)right, (SHORT)bottom};
}
void SetRectEmpty(LPRECT r) { SetRect(r, 0, 0, 0, 0); }
void CopyRect(LPRECT dest, const RECT* src) {
  if (dest && src) *dest = *src;
}
void InflateRect(LPRECT r, int dx, int dy) {
  // Each side moves, so the width grows by twice dx; negative amounts shrink the rectangle.
  if (r) SetRect(r, r->left - dx, r->top - dy, r->right + dx, r->bottom + dy);
}
void OffsetRect(LPRECT r, int dx, int dy) {
  if (r) SetRect(r, r->left + dx, r->top + dy, r->right + dx, r->bottom + dy);
}
// A null or inverted rectangle counts as empty too.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL IntersectRect(LPRECT dest, const RECT* a, const RECT* b) {
  if (!dest || !a || !b) return FALSE;
  // Built apart from dest, so dest may be one of the sources. Rectangles that only touch do not
  // intersect: {0, 0, 10, 10} and {10, 0, 20, 10} give left = right = 10, which is empty.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(dest);
    return FALSE;
  }
  *dest = r;
  return TRUE;
}
BOOL UnionRect(LPRECT dest, const RECT* a, const RECT* b) {
  if (!dest || !a || !b) return FALSE;
  // An empty source is left out, or its coordinates would stretch the result. Otherwise the result
  // is the bounding box, including any gap between the two.
  if (IsRectEmpty(a)) {
    *dest = IsRectEmpty(b) ? RECT{} : *b;
  } else if (IsRectEmpty(b)) {
    *dest = *a;
  } else {
    *dest = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                 std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(dest);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
// The right and bottom edges are outside, so a point on the line between two adjoining rectangles
// lies in just one of them.
BOOL PtInRect(const RECT* r, POINT pt) {
  return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return gdi::display().width;
    case SM_CYSCREEN: return gdi::display().height;
    case SM_CXFULLSCREEN: return gdi::display().width;
    // The height less one caption: 480 - 20 = 460.
    case SM_CYFULLSCREEN: return gdi::display().height - GetSystemMetrics(SM_CYCAPTION);
  }
  for (const Metric& m : kMetrics)
    if (m.index == index) return m.value;
  return 0;
}

// ---- placing windows ---------------------------------------------------------------------------------
BOOL ShowWindow(HWND h, int cmd) {
  Window* w = window(h);
  if (!w) return FALSE;
  // The result is the window's own flag before the call. Painting goes by was_shown instead, which
  // also takes hidden parents into account.
  BOOL was = w->visible;
  bool was_shown = shown(w);
  bool top = !is_child(w);
  w->show = cmd;
  bool minimise = cmd == SW_SHOWMINIMIZED || cmd == SW_MINIMIZE || cmd == SW_SHOWMINNOACTIVE;
  bool maximise = cmd == SW_SHOWMAXIMIZED;
  bool restore = cmd == SW_SHOWNORMAL || cmd == SW_SHOWNOACTIVATE || cmd == SW_RESTORE;
  RECT target = w->rect;
  bool state_change = false;
  if (cmd == SW_HIDE) {
    w->visible = false;
  } else {
    w->visible = true;
    if (minimise && !w->iconic) {
      // A maximised window keeps the normal rectangle it saved earlier; saving now would replace
      // it with the full-screen one.
      if (!w->maximized) w->restore = w->rect;
      w->iconic = true;
      state_change = true;
      if (top) {
        w->icon_slot = free_icon_slot();
        target = icon_rect(w->icon_slot);
      }
    } else if (maximise && (!w->maximized || w->iconic)) {
      if (!w->iconic && !w->maximized) w->restore = w->rect;
      // Must be cleared before nc_insets is asked, which returns no frame at all for an icon.
      w->iconic = false;
      w->maximized = true;
      state_change = true;
      if (top) {
        // On a 640x480 screen with a side inset of 5 the target is {-5, -5, 645, 485}.
        RECT in = nc_insets(w);
        int f = in.left;  // the side frame goes off the screen, the caption stays
        target = RECT{(SHORT)-f, (SHORT)-f, (SHORT)(GetSystemMetrics(SM_CXSCREEN) + f),
                      (SHORT)(GetSystemMetrics(SM_CYSCREEN) + f)};
      }
    } else if (restore && (w->iconic || w->maximized)) {
      // Minimising leaves the maximized flag set, so SW_RESTORE on such an icon returns to full
      // screen, and a second SW_RESTORE to the saved rectangle. SW_SHOWNORMAL goes straight to the
      // saved one.
      bool back_to_max = w->iconic && w->maximized && cmd != SW_SHOWNORMAL;
      w->iconic = false;
      state_change = true;
      if (!back_to_max) {
        w->maximized = false;
        if (top) target = w->restore;
      } else if (top) {
        RECT in = nc_insets(w);
        int f = in.left;
        target = RECT{(SHORT)-f, (SHORT)-f, (SHORT)(GetSystemMetrics(SM_CXSCREEN) + f),
                      (SHORT)(GetSystemMetrics(SM_CYSCREEN) + f)};
      }
    }
  }
  // Without this, a window minimised again would find its own old slot in use, since it is marked
  // iconic before free_icon_slot runs.
  if (!w->iconic) w->icon_slot = -1;
  // The style bits follow the flags. An icon of a maximised window carries only WS_MINIMIZE,
  // though its maximized flag stays set.
  w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE | WS_VISIBLE)) | (w->iconic ? WS_MINIMIZE : 0) |
             (w->maximized && !w->iconic ? WS_MAXIMIZE : 0) | (w->visible ? WS_VISIBLE : 0);
  if (w->visible != (was != 0)) SendMessage(h, WM_SHOWWINDOW, w->visible, 0);
  // The handler of WM_SHOWWINDOW may have destroyed the window; from here on w is looked up again
  // after each message.
  if (!(w = window(h))) return was;
  // Done without place(), which sends nothing when the rectangle is unchanged: the program must
  // get WM_SIZE with the new kind in any case. A child changes state but keeps its rectangle.
  if (state_change && top) {
    RECT old = w->rect;
    w->rect = target;
    geometry_changed(w, old, true, true);
    invalidate(w, nullptr, true, true, true);
    if ((w = window(h))) send_size(w);
    if ((w = window(h))) send_move(w);
    if (!(w = window(h))) return was;
  }
  bool now_shown = shown(w);
  if (now_shown != was_shown) {
    if (now_shown) {
      invalidate(w, nullptr, true, true, true);
    } else {
      // What the child covered is the parent's to paint again.
      if (is_child(w)) invalidate_parent_area(w, w->rect);
      validate_all(w);
    }
    // DCs taken while it was hidden see it now (and see nothing once it hides).
    update_dcs(w);
    refresh_paint_tree(w);
    screen_changed();
  }
  // Of the minimising commands only SW_SHOWMINIMIZED activates the window.
  if (top && w->visible && (cmd == SW_SHOWMINIMIZED || (activating(cmd) && !minimise))) {
    zorder_insert(w, HWND_TOP);
    set_active(h);
  }
  // Hidden, or minimised by SW_MINIMIZE: the next window of the desktop becomes the active one.
  if (top && (!w->visible || cmd == SW_MINIMIZE) && active_hwnd() == h) {
    // The next visible window of the desktop becomes the active one.
    HWND next = 0;
    // The list is front first, so the first match is the frontmost window. Icons are passed over,
    // and if nothing fits no window is active.
    for (HWND z : zorder())
      if (Window* o = window(z); o && z != h && o->visible && !o->iconic) {
        next = z;
        break;
      }
    set_active(next);
  }
  return was;
}

BOOL MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL) {
  Window* w = window(h);
  if (!w) return FALSE;
  RECT r{(SHORT)x, (SHORT)y, (SHORT)(x + cx), (SHORT)(y + cy)};
  if (w->iconic && !is_child(w)) {
    // An icon keeps its place; the window opens at the new one.
    w->restore = r;
    return TRUE;
  }
  place(w, r);
  return TRUE;
}

BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Window* w = window(h);
  if (!w) return FALSE;
  RECT r = w->rect;
  // For an icon the move and size apply to the rectangle it will open at, not to the icon's own.
  if (w->iconic && !is_child(w)) r = w->restore;
  // Moving keeps the size, and the size is then measured from the new corner. {10, 10, 110, 60}
  // moved to (50, 20) becomes {50, 20, 150, 70}.
  if (!(flags & SWP_NOMOVE)) r = RECT{(SHORT)x, (SHORT)y, (SHORT)(x + r.right - r.left), (SHORT)(y + r.bottom - r.top)};
  if (!(flags & SWP_NOSIZE)) r.right = (SHORT)(r.left + cx), r.bottom = (SHORT)(r.top + cy);
  if (!(flags & SWP_NOZORDER)) {
    // Set before zorder_insert, which reads the flag to find the window's place.
    if (after == HWND_TOPMOST) w->topmost = true;
    if (after == HWND_NOTOPMOST) w->topmost = false;
    if (!is_child(w)) {
      zorder_insert(w, after);
    } else if (Window* p = window(w->parent)) {
      // Children are not in the desktop's z-order; their order is the parent's own list, front
      // first. The child is removed before the position is looked up, as in zorder_insert.
      auto& k = p->children;
      k.erase(std::remove(k.begin(), k.end(), h), k.end());
      auto at = k.begin();
      if (after == HWND_BOTTOM) at = k.end();
      else if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        auto it = std::find(k.begin(), k.end(), after);
        at = it == k.end() ? k.begin() : it + 1;
      }
      k.insert(at, h);
      invalidate(w, nullptr, true, true, true);
    }
  }
  if (w->iconic && !is_child(w))
    w->restore = r;
  else if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE))
    place(w, r);
  // place() sends messages, and their handlers may have destroyed the window.
  if (!(w = window(h))) return FALSE;
  if (flags & SWP_FRAMECHANGED) invalidate(w, nullptr, true, true, false);
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  return TRUE;
}

BOOL BringWindowToTop(HWND h) {
  Window* w = window(h);
  if (!w) return FALSE;
  // A child moves to the front of its siblings only. A top-level window is raised without becoming
  // active.
  if (is_child(w)) return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  zorder_insert(w, HWND_TOP);
  return TRUE;
}

HWND SetActiveWindow(HWND h) {
  HWND old = active_hwnd();
  Window* w = window(h);
  // A child or an unknown handle changes nothing; the current active handle is still returned.
  if (w && !is_child(w)) {
    set_active(h);
    zorder_insert(w, HWND_TOP);
  }
  return old;
}
// The stored handle may outlast its window, in which case the answer is 0.
HWND GetActiveWindow() { return window(active_hwnd()) ? active_hwnd() : 0; }

UINT ArrangeIconicWindows(HWND) {
  int slot = 0;
  int height = GetSystemMetrics(SM_CYICONSPACING);
  for (HWND h : zorder()) {
    Window* w = window(h);
    if (!w || !w->iconic) continue;
    // Slots are dealt out again from 0 in z-order, which closes the gaps; the frontmost icon gets
    // the first place.
    w->icon_slot = slot++;
    RECT old = w->rect;
    // Set directly, so the icons move without a WM_MOVE.
    w->rect = icon_rect(w->icon_slot);
    geometry_changed(w, old, true, false);
  }
  screen_changed();
  return (UINT)height;
}

BOOL IsZoomed(HWND h) {
  Window* w = window(h);
  // A maximised window that was then minimised is not zoomed, although it keeps the flag.
  return w && w->maximized && !w->iconic;
}

// True at any depth, but never for the window itself. The climb stops at a top-level window, so an
// owned window is not its owner's child.
BOOL IsChild(HWND parent, HWND h) {
  for (Window* w = window(h); w && is_child(w); w = window(w->parent))
    if (w->parent == parent) return TRUE;
  return FALSE;
}

void GetWindowRect(HWND h, LPRECT r) {
  Window* w = window(h);
  if (!r) return;
  if (!w) {
    *r = RECT{};
    return;
  }
  POINT o = window_origin_on_screen(w);
  *r = RECT{o.x, o.y, (SHORT)(o.x + w->rect.right - w->rect.left), (SHORT)(o.y + w->rect.bottom - w->rect.top)};
}

void GetClientRect(HWND h, LPRECT r) {
  Window* w = window(h);
  if (!r) return;
  *r = RECT{};
  if (w) {
    // Only the size is kept: the caller's client coordinates start at (0, 0).
    RECT c = client_rect(w);
    r->right = (SHORT)(c.right - c.left);
    r->bottom = (SHORT)(c.bottom - c.top);
  }
}

void ClientToScreen(HWND h, POINT* pt) {
  Window* w = window(h);
  if (!w || !pt) return;
  // With a top-level window at (100, 50) and its client at (5, 43) inside it, client point (0, 0)
  // becomes (105, 93). ScreenToClient subtracts the same two offsets.
  POINT o = window_origin_on_screen(w);
  RECT c = client_rect(w);
  pt->x = (SHORT)(pt->x + o.x + c.left);
  pt->y = (SHORT)(pt->y + o.y + c.top);
}

void ScreenToClient(HWND h, POINT* pt) {
  Window* w = window(h);
  if (!w || !pt) return;
  POINT o = window_origin_on_screen(w);
  RECT c = client_rect(w);
  pt->x = (SHORT)(pt->x - o.x - c.left);
  pt->y = (SHORT)(pt->y - o.y - c.top);
}

void MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
  if (!pts) return;
  // Each point goes by way of the screen. A zero handle stands for the screen itself, so that half
  // of the conversion is skipped.
  for (UINT i = 0; i < count; i++) {
    if (from) ClientToScreen(from, &pts[i]);
    if (to) ScreenToClient(to, &pts[i]);
  }
}

// The deepest visible child under pt (screen coordinates), topmost sibling first.
static HWND child_at(Window* w, POINT pt) {
  for (HWND k : w->children) {
    Window* c = window(k);
    if (!c || !is_child(c) || !c->visible) continue;
    POINT o = window_origin_on_screen(c);
    // The child's whole window counts, frame included.
    if (pt.x < o.x || pt.y < o.y || pt.x >= o.x + c->rect.right - c->rect.left ||
        pt.y >= o.y + c->rect.bottom - c->rect.top)
      continue;
    // The first sibling hit decides; those behind it are not tried even if it has no child at the
    // point.
    return child_at(c, pt);
  }
  return w->h;
}

HWND WindowFromPoint(POINT pt) {
  for (HWND h : zorder()) {
    Window* w = window(h);
    if (!w || !w->visible) continue;
    RECT r;
    GetWindowRect(h, &r);
    if (!PtInRect(&r, pt)) continue;
    // Children lie in the client area, so a point on the frame, caption, menu or bars belongs to
    // the top-level window itself.
    if (nc_hit_test(w, pt) != HTCLIENT) return h;
    return child_at(w, pt);
  }
  return 0;
}

// Takes a point in the parent's client coordinates, the same as the children's rectangles, and
// looks at direct children only. Outside the client area the answer is 0; inside it but on no
// child, the parent.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  Window* p = window(parent);
  if (!p) return 0;
  RECT c;
  GetClientRect(parent, &c);
  if (!PtInRect(&c, pt)) return 0;
  for (HWND k : p->children) {
    Window* w = window(k);
    if (!w || !is_child(w)) continue;
    if (PtInRect(&w->rect, pt)) return k;  // hidden and disabled children too, as 3.1 does
  }
  return parent;
}
