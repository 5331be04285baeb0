// Device contexts: window DCs on USER's surfaces, memory, display and information DCs,
// their saved states, coordinates, clipping, modes and the display's capabilities.
#include <strings.h>
#include <algorithm>
#include "gdi/gdi_internal.h"

namespace gdi {

// Creates device contexts and keeps their state. Logical points become device points through the
// window and viewport origins, and surface points by adding the origin in place; the clip region
// is held in device coordinates and the visible region in surface coordinates. Drawing and
// visibility tests go through clip_rects, a cached list rebuilt when clip_dirty is set, so code
// that changes the surface, placement or clip must set that flag. SaveDC and RestoreDC move whole
// states on a stack and keep the selected objects' holds balanced.
void free_dc(HDC hdc);

namespace {

std::shared_ptr<Surface>& screen() {
  // Only the holder lives until exit; the surface itself is shared with the DCs that use it.
  static auto* s = new std::shared_ptr<Surface>;
  return *s;
}

// Packs x into the low word and y into the high word, the form in which the origin calls return a
// point.
DWORD pack(POINT p) { return static_cast<DWORD>(MAKELONG(p.x, p.y)); }

// The whole device area of the DC in device coordinates, where a clip region starts.
Region device_area(const DC* dc) { return Region::from(0, 0, dc->place.width, dc->place.height); }

// Gives a DC without a clip region the whole device area, so that intersecting or subtracting has
// something to start from. It also marks the cache stale on behalf of the caller, which changes
// the clip next and must not call clip_rects in between.
void ensure_clip(DC* dc) {
  if (!dc->st.has_clip) {
    dc->st.clip = device_area(dc);
    dc->st.has_clip = true;
  }
  dc->clip_dirty = true;
}

RECT logical_rect(const DC* dc, int l, int t, int r, int b) {
  int x0 = dev_x(dc, l), x1 = dev_x(dc, r), y0 = dev_y(dc, t), y1 = dev_y(dc, b);
  // Corners may arrive in either order; the region code gets left <= right and top <= bottom.
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  return RECT{static_cast<SHORT>(x0), static_cast<SHORT>(y0), static_cast<SHORT>(x1), static_cast<SHORT>(y1)};
}

// The effective clip in device coordinates, for results and GetClipBox.
Region device_clip(DC* dc) {
  Region r;
  for (const RECT& c : clip_rects(dc)) r.add(c);
  // clip_rects works in surface coordinates, so the DC's origin is taken off again.
  r.offset(-dc->place.org_x, -dc->place.org_y);
  return r;
}

}  // namespace

// Returns a reference to the DC's own cached list, which the next rebuild overwrites. Code that
// changes the clip or placement while walking the list would need a copy.
const std::vector<RECT>& clip_rects(DC* dc) {
  if (!dc->clip_dirty) return dc->clip_rects;
  dc->clip_rects.clear();
  dc->clip_box = RECT{0, 0, 0, 0};
  const Surface* s = dc->place.surface.get();
  // Without a surface the list stays empty, so loops over it draw nothing.
  if (s) {
    // Visible region, surface bounds and clip region are intersected, so every resulting rectangle
    // can index the surface without further bounds checks.
    Region r = dc->place.vis;
    r.intersect(RECT{0, 0, static_cast<SHORT>(s->width), static_cast<SHORT>(s->height)});
    if (dc->st.has_clip) {
      Region c = dc->st.clip;
      // The clip is shifted as a copy, leaving the stored one in device coordinates so that it
      // follows the window when place changes.
      c.offset(dc->place.org_x, dc->place.org_y);
      r.intersect(c);
    }
    dc->clip_rects = r.rects();
    dc->clip_box = r.box();
  }
  dc->clip_dirty = false;
  return dc->clip_rects;
}

HDC create_window_dc(const DCPlace& place) {
  DC* dc = nullptr;
  HDC h = new_dc(DCKind::Window, &dc);
  if (h) dc->place = place;
  return h;
}

void set_dc_place(HDC hdc, const DCPlace& place) {
  if (DC* dc = dc_of(hdc); dc && dc->kind == DCKind::Window) {
    dc->place = place;
    // The new place brings its own surface, origin and visible region, all of which the cached
    // rectangles depend on.
    dc->clip_dirty = true;
  }
}

bool is_window_dc(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc && dc->kind == DCKind::Window;
}

HWND dc_window(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc && dc->kind == DCKind::Window ? dc->place.hwnd : 0;
}

void delete_window_dc(HDC hdc) {
  // Handles of other DC kinds are ignored, so a memory or display DC cannot be freed this way.
  if (is_window_dc(hdc)) free_dc(hdc);
}

std::vector<HDC> window_dcs(HWND hwnd) {
  std::vector<HDC> out;
  for (HDC h : handles_of(ObjType::DC)) {
    // No null check is needed, because the handles were just listed as DCs.
    const DC* dc = dc_of(h);
    if (dc->kind == DCKind::Window && dc->place.hwnd == hwnd) out.push_back(h);
  }
  return out;
}

std::shared_ptr<Surface> dc_surface(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc ? dc->place.surface : nullptr;
}

std::shared_ptr<Surface> screen_surface() {
  auto& s = screen();
  const Display& d = display();
  // The surface is made on first use, filled with the desktop colour. A later change of display
  // size resizes the same object, so DCs that share it keep drawing to the screen.
  if (!s) s = std::make_shared<Surface>(d.width, d.height, false, rgb_of(GetSysColor(COLOR_BACKGROUND)));
  else if (s->width != d.width || s->height != d.height) s->resize(d.width, d.height);
  return s;
}

// Drops only this reference: a DC still holding the old surface keeps it alive, and the next
// screen_surface call makes a new one.
void reset_screen() { screen().reset(); }

}  // namespace gdi

using namespace gdi;

HDC CreateCompatibleDC(HDC hdc) {
  // A zero handle is accepted and means no reference device; a non-zero handle that names no DC
  // fails.
  if (hdc && !dc_of(hdc)) return 0;
  DC* dc = nullptr;
  HDC h = new_dc(DCKind::Memory, &dc);
  if (!h) return 0;
  if (hdc) {
    // Fonts as the device they go to realises them.
    dc->logpixels = dc_of(hdc)->logpixels;
    dc->printer_font = dc_of(hdc)->printer_font;
  }
  // A new memory DC draws on the bitmap its initial state selects, through a place of one pixel,
  // until another bitmap is selected.
  Object* bm = object(dc->st.bitmap, ObjType::Bitmap);
  dc->place.surface = bm->bitmap;
  dc->place.width = dc->place.height = 1;
  dc->place.vis = Region::from(0, 0, 1, 1);
  return h;
}

static HDC display_dc(DCKind kind) {
  DC* dc = nullptr;
  HDC h = new_dc(kind, &dc);
  if (!h) return 0;
  const Display& d = display();
  dc->place.width = d.width;
  dc->place.height = d.height;
  // An information DC gets the display's size but no surface or visible region, so it answers
  // queries and draws nothing.
  if (kind == DCKind::Display) {
    dc->place.surface = screen_surface();
    dc->place.vis = Region::from(0, 0, d.width, d.height);
  }
  return h;
}

HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void*) {
  // The driver name is compared without regard to case; a null or different name goes to the
  // printer code.
  if (driver && strcasecmp(driver, "DISPLAY") == 0) return display_dc(DCKind::Display);
  return create_printer_dc(driver, device, output, false);
}

HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void*) {
  if (driver && strcasecmp(driver, "DISPLAY") == 0) return display_dc(DCKind::Info);
  return create_printer_dc(driver, device, output, true);
}

int SaveDC(HDC hdc) {
  DC* dc = dc_of(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  const DCState& s = dc->saved.back();
  // The saved copy holds its objects separately from the current state, so they stay alive if the
  // program selects others and deletes these before RestoreDC.
  hold(s.pen);
  hold(s.brush);
  hold(s.font);
  hold(s.bitmap);
  // Levels count from 1, so 0 is free to mean failure.
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int level) {
  DC* dc = dc_of(hdc);
  if (!dc) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  // Negative levels count back from the newest. With three saved states, -1 becomes 3 and -3
  // becomes 1, while -4 becomes 0 and is refused below.
  if (level < 0) level = n + 1 + level;
  if (level < 1 || level > n) return FALSE;
  // The states above the one restored are dropped.
  while (static_cast<int>(dc->saved.size()) > level) {
    const DCState& s = dc->saved.back();
    release(s.pen);
    release(s.brush);
    release(s.font);
    release(s.bitmap);
    dc->saved.pop_back();
  }
  // The saved state's holds pass to the current state with it, so only the state being replaced is
  // released. An object in both keeps the saved hold throughout and does not drop to zero in
  // between.
  DCState s = dc->saved.back();
  dc->saved.pop_back();
  release(dc->st.pen);
  release(dc->st.brush);
  release(dc->st.font);
  release(dc->st.bitmap);
  dc->st = std::move(s);
  // A memory DC's surface follows its selected bitmap, so the place is rebuilt from the restored
  // one; other kinds keep their place.
  if (dc->kind == DCKind::Memory) {
    Object* bm = object(dc->st.bitmap, ObjType::Bitmap);
    if (bm) {
      dc->place.surface = bm->bitmap;
      dc->place.width = bm->bitmap->width;
      dc->place.height = bm->bitmap->height;
      dc->place.vis = Region::from(0, 0, bm->bitmap->width, bm->bitmap->height);
    }
  }
  dc->clip_dirty = true;
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  DC* dc = dc_of(hdc);
  if (!dc) return 0;
  // Printer DCs answer for their own device; everything below describes the display.
  if (dc->printer) return printer_caps(dc, index);
  const Display& d = display();
  bool pal = d.bits_per_pixel == 8;
  switch (index) {
    case DRIVERVERSION: return 0x300;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Millimetres scale from 208 for 640 pixels, so a 1024-pixel width reports 332.
    case HORZSIZE: return d.width * 208 / 640;
    case VERTSIZE: return d.height * 156 / 480;
    case HORZRES: return d.width;
    case VERTRES: return d.height;
    case BITSPIXEL: return d.bits_per_pixel;
    case PLANES: return 1;
    case NUMBRUSHES: return -1;
    case NUMPENS: return pal ? 100 : 80;
    case NUMFONTS: return 0;
    case NUMCOLORS: return pal ? 20 : 16;
    case ASPECTX: return 36;
    case ASPECTY: return 36;
    // The diagonal of the two aspects above: the root of 36*36 + 36*36 is about 50.9.
    case ASPECTXY: return 51;
    case LOGPIXELSX: return d.logpixels;
    case LOGPIXELSY: return d.logpixels;
    case SIZEPALETTE: return pal ? 256 : 0;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | (pal ? RC_PALETTE : 0);
    case TEXTCAPS: return 0;
    case CLIPCAPS: return 1;
    default: return 0;
  }
}

int SetMapMode(HDC hdc, int mode) {
  DC* dc = dc_of(hdc);
  // Only MM_TEXT is supported, one unit to a pixel; another mode returns 0 and changes nothing.
  // The coordinate helpers rely on this by shifting without scaling.
  if (!dc || mode != MM_TEXT) return 0;
  int old = dc->st.map_mode;
  dc->st.map_mode = mode;
  return old;
}

int GetMapMode(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc ? dc->st.map_mode : 0;
}

// Shared by both origin setters through a pointer to the DCState field. The clip cache stays valid
// because the clip is kept in device coordinates, which moving an origin does not alter.
static DWORD set_org(HDC hdc, POINT DCState::*field, int x, int y) {
  DC* dc = dc_of(hdc);
  if (!dc) return 0;
  DWORD old = pack(dc->st.*field);
  dc->st.*field = POINT{static_cast<SHORT>(x), static_cast<SHORT>(y)};
  return old;
}

DWORD SetViewportOrg(HDC hdc, int x, int y) { return set_org(hdc, &DCState::vp_org, x, y); }
DWORD SetWindowOrg(HDC hdc, int x, int y) { return set_org(hdc, &DCState::win_org, x, y); }

DWORD GetViewportOrg(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc ? pack(dc->st.vp_org) : 0;
}

DWORD GetWindowOrg(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc ? pack(dc->st.win_org) : 0;
}

BOOL DPtoLP(HDC hdc, POINT* pts, int count) {
  DC* dc = dc_of(hdc);
  if (!dc || (!pts && count > 0)) return FALSE;
  for (int i = 0; i < count; i++) {
    // Undoes the logical-to-device shift: with viewport origin 10 and window origin 3, device 15
    // is logical 8.
    pts[i].x = static_cast<SHORT>(pts[i].x - dc->st.vp_org.x + dc->st.win_org.x);
    pts[i].y = static_cast<SHORT>(pts[i].y - dc->st.vp_org.y + dc->st.win_org.y);
  }
  return TRUE;
}

BOOL LPtoDP(HDC hdc, POINT* pts, int count) {
  DC* dc = dc_of(hdc);
  if (!dc || (!pts && count > 0)) return FALSE;
  for (int i = 0; i < count; i++) {
    pts[i].x = static_cast<SHORT>(dev_x(dc, pts[i].x));
    pts[i].y = static_cast<SHORT>(dev_y(dc, pts[i].y));
  }
  return TRUE;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DC* dc = dc_of(hdc);
  if (!dc) return ERROR;
  ensure_clip(dc);
  // The rectangle is converted with the origins in force now; changing them later does not move
  // the clip.
  dc->st.clip.intersect(logical_rect(dc, left, top, right, bottom));
  // The result describes the clip after the visible region and surface bounds are applied, so it
  // can be empty although the DC's own clip region is not.
  return device_clip(dc).kind();
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DC* dc = dc_of(hdc);
  if (!dc) return ERROR;
  ensure_clip(dc);
  // Subtracting may split the clip into several rectangles, which is why the drawing code loops
  // over a list.
  dc->st.clip.subtract(logical_rect(dc, left, top, right, bottom));
  return device_clip(dc).kind();
}

int SelectClipRgn(HDC hdc, HRGN rgn) {
  DC* dc = dc_of(hdc);
  if (!dc) return ERROR;
  // A zero handle removes the clip region, leaving the visible region as the only limit.
  if (rgn == 0) {
    dc->st.has_clip = false;
    dc->st.clip.clear();
  } else {
    Object* o = object(rgn, ObjType::Region);
    // The handle is checked before anything changes, so a bad one leaves the old clip in force.
    if (!o) return ERROR;
    dc->st.has_clip = true;
    dc->st.clip = o->region;  // a copy: the region may be changed or deleted afterwards
  }
  dc->clip_dirty = true;
  return device_clip(dc).kind();
}

int GetClipBox(HDC hdc, LPRECT rect) {
  DC* dc = dc_of(hdc);
  if (!dc || !rect) return ERROR;
  Region r = device_clip(dc);
  RECT b = r.box();
  // The box is found in device coordinates and converted, as callers expect logical ones.
  POINT pts[2] = {{b.left, b.top}, {b.right, b.bottom}};
  DPtoLP(hdc, pts, 2);
  *rect = RECT{pts[0].x, pts[0].y, pts[1].x, pts[1].y};
  return r.kind();
}

BOOL PtVisible(HDC hdc, int x, int y) {
  DC* dc = dc_of(hdc);
  if (!dc) return FALSE;
  int px = sx(dc, x), py = sy(dc, y);
  for (const RECT& r : clip_rects(dc))
    if (px >= r.left && px < r.right && py >= r.top && py < r.bottom) return TRUE;
  return FALSE;
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
  DC* dc = dc_of(hdc);
  if (!dc || !rect) return FALSE;
  RECT d = logical_rect(dc, rect->left, rect->top, rect->right, rect->bottom);
  // Moves the device rectangle into surface coordinates, where the clip rectangles are.
  d.left = static_cast<SHORT>(d.left + dc->place.org_x);
  d.right = static_cast<SHORT>(d.right + dc->place.org_x);
  d.top = static_cast<SHORT>(d.top + dc->place.org_y);
  d.bottom = static_cast<SHORT>(d.bottom + dc->place.org_y);
  // The comparisons are strict, so rectangles that only share an edge do not count as overlapping.
  for (const RECT& r : clip_rects(dc))
    if (r.left < d.right && d.left < r.right && r.top < d.bottom && d.top < r.bottom) return TRUE;
  return FALSE;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  DC* dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.text;
  // The COLORREF is stored as given and matched to the display when something is drawn, so
  // GetTextColor returns exactly what was set.
  dc->st.text = color;
  return old;
}

COLORREF GetTextColor(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc ? dc->st.text : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  DC* dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.bk;
  // Besides filling behind text, this colour fills hatch gaps and decides which source pixels turn
  // white when a colour DC is copied to a mono one.
  dc->st.bk = color;
  return old;
}

COLORREF GetBkColor(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc ? dc->st.bk : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
  DC* dc = dc_of(hdc);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = dc->st.bk_mode;
  dc->st.bk_mode = mode;
  return old;
}

int GetBkMode(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc ? dc->st.bk_mode : 0;
}

int SetROP2(HDC hdc, int mode) {
  DC* dc = dc_of(hdc);
  if (!dc || mode < R2_BLACK || mode > R2_WHITE) return 0;
  int old = dc->st.rop2;
  dc->st.rop2 = mode;
  return old;
}

int GetROP2(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc ? dc->st.rop2 : 0;
}

int SetPolyFillMode(HDC hdc, int mode) {
  DC* dc = dc_of(hdc);
  if (!dc || (mode != ALTERNATE && mode != WINDING)) return 0;
  int old = dc->st.poly_fill;
  dc->st.poly_fill = mode;
  return old;
}

int SetStretchBltMode(HDC hdc, int mode) {
  DC* dc = dc_of(hdc);
  // The accepted modes are consecutive. StretchBlt and StretchDIBits read the mode from the
  // destination DC.
  if (!dc || mode < BLACKONWHITE || mode > COLORONCOLOR) return 0;
  int old = dc->st.stretch_mode;
  dc->st.stretch_mode = mode;
  return old;
}

BOOL SetBrushOrg(HDC hdc, int x, int y) {
  DC* dc = dc_of(hdc);
  if (!dc) return FALSE;
  // Tiles repeat every 8 pixels, so only the low three bits matter; masking also makes negatives
  // usable, as -3 becomes 5.
  dc->st.brush_org = POINT{static_cast<SHORT>(x & 7), static_cast<SHORT>(y & 7)};
  return TRUE;
}

UINT SetTextAlign(HDC hdc, UINT align) {
  DC* dc = dc_of(hdc);
  if (!dc) return 0;
  UINT old = dc->st.text_align;
  dc->st.text_align = align;
  return old;
}

UINT GetTextAlign(HDC hdc) {
  DC* dc = dc_of(hdc);
  return dc ? dc->st.text_align : 0;
}

int SetTextCharacterExtra(HDC hdc, int extra) {
  DC* dc = dc_of(hdc);
  if (!dc) return 0;
  int old = dc->st.char_extra;
  dc->st.char_extra = extra;
  return old;
}

int SetTextJustification(HDC hdc, int break_extra, int break_count) {
  DC* dc = dc_of(hdc);
  if (!dc) return 0;
  // A count of zero or less clears both fields, so no extra width is left without breaks to spread
  // it over.
  dc->st.break_extra = break_count > 0 ? break_extra : 0;
  dc->st.break_count = break_count > 0 ? break_count : 0;
  return 1;
}
