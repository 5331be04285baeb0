// The object table: pens, brushes, fonts, bitmaps, regions, palettes and DCs under 16-bit
// handles from 0x100, the stock objects, selection and deletion.
#include <cstring>
#include "gdi/fonts.h"
#include "gdi/gdi_internal.h"

namespace gdi {
namespace {

// Turns slot indexes into handles and back: new_object() fills a slot, slot() resolves a handle,
// and object() and dc_of() add a type check on top. Selecting raises an object's selected count
// and deselecting lowers it; DeleteObject refuses while the count is above zero. Stock objects are
// built on first request and marked, which keeps them from DeleteObject and out of the live count.
// All of this works on one process-wide Table, which reset_all() empties.
constexpr HANDLE kFirstHandle = 0x100;
// Slot indexes stop at 0xFFFE - 0x100, so the highest handle is 0xFFFE and 0xFFFF is never given
// out.
constexpr size_t kMaxObjects = 0xFFFF - kFirstHandle;

struct Table {
  // Each Object has its own allocation, so an Object pointer stays valid while the vector grows;
  // new_dc() relies on this when its defaults create stock objects.
  std::vector<std::unique_ptr<Object>> slots;
  std::vector<size_t> free;     // reused oldest first, so a stale handle rarely names a new object
  // Entries of free before this position are already reused; they are dropped together once the
  // queue runs empty.
  size_t free_head = 0;
  // Indexed by the stock constant; 0 means not made yet, or a number that names no stock object.
  HGDIOBJ stock[SYSTEM_FIXED_FONT + 1] = {};
  HBITMAP stock_bitmap = 0;
  int live = 0;                 // objects that are not stock
};

Table& table() {
  // Never destroyed: the desktop may be closed from an exit handler after static destructors ran.
  static Table* t = new Table;
  return *t;
}

// Handle 0x102 is slot 2. Zero, a handle past the end and a freed slot all give nullptr, so
// callers need no check of their own before asking.
Object* slot(HGDIOBJ h) {
  Table& t = table();
  if (h < kFirstHandle) return nullptr;
  size_t i = h - kFirstHandle;
  if (i >= t.slots.size() || !t.slots[i]) return nullptr;
  return t.slots[i].get();
}

// Builds the object without recording it; GetStockObject stores the handle. An index in a gap
// between the constants gives 0.
HGDIOBJ make_stock(int index) {
  Object* o = nullptr;
  HGDIOBJ h = 0;
  switch (index) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH: {
      // Subscripted by the stock constant itself, so the order must follow WHITE_BRUSH to
      // BLACK_BRUSH, 0 to 4.
      static const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                        RGB(64, 64, 64), RGB(0, 0, 0)};
      h = new_object(ObjType::Brush, &o);
      if (h) o->brush = {BS_SOLID, colors[index], 0};
      break;
    }
    case NULL_BRUSH:
      h = new_object(ObjType::Brush, &o);
      if (h) o->brush = {BS_NULL, 0, 0};
      break;
    case WHITE_PEN:
    case BLACK_PEN:
      h = new_object(ObjType::Pen, &o);
      if (h) o->pen = {PS_SOLID, {1, 0}, index == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0)};
      break;
    case NULL_PEN:
      h = new_object(ObjType::Pen, &o);
      if (h) o->pen = {PS_NULL, {1, 0}, 0};
      break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT:
      h = new_object(ObjType::Font, &o);
      // Only the index is stored; GetObject asks the font code for the LOGFONT when it is needed.
      if (h) o->stock_font = index;
      break;
    case DEFAULT_PALETTE:
      h = new_object(ObjType::Palette, &o);
      break;
    default:
      return 0;
  }
  if (h) mark_stock(h);
  return h;
}

}  // namespace

Object* any_object(HGDIOBJ h) { return slot(h); }

Object* object(HGDIOBJ h, ObjType type) {
  Object* o = slot(h);
  return o && o->type == type ? o : nullptr;
}

// Returns 0 when the table is full and then leaves *out alone, which is why callers test the
// handle before they touch the object. The new object counts as live until mark_stock() says
// otherwise.
HGDIOBJ new_object(ObjType type, Object** out) {
  Table& t = table();
  size_t i;
  if (t.free_head < t.free.size()) {
    i = t.free[t.free_head++];
    if (t.free_head == t.free.size()) {
      t.free.clear();
      t.free_head = 0;
    }
  } else {
    // Reached only with no freed slot waiting, so a table at its limit still serves requests from
    // the queue.
    if (t.slots.size() >= kMaxObjects) return 0;
    i = t.slots.size();
    t.slots.emplace_back();
  }
  t.slots[i] = std::make_unique<Object>();
  t.slots[i]->type = type;
  t.live++;
  if (out) *out = t.slots[i].get();
  return static_cast<HGDIOBJ>(kFirstHandle + i);
}

std::vector<HGDIOBJ> handles_of(ObjType type) {
  std::vector<HGDIOBJ> out;
  const Table& t = table();
  for (size_t i = 0; i < t.slots.size(); i++)
    if (t.slots[i] && t.slots[i]->type == type) out.push_back(static_cast<HGDIOBJ>(kFirstHandle + i));
  return out;
}

// The early return on an already marked object keeps live from being lowered twice.
void mark_stock(HGDIOBJ h) {
  Object* o = slot(h);
  if (!o || o->stock) return;
  o->stock = true;
  table().live--;
}

// The handle must name an occupied slot, as nothing is checked here. Stock objects left the live
// count when they were marked, so they are not subtracted again.
static void free_object(HGDIOBJ h) {
  Table& t = table();
  size_t i = h - kFirstHandle;
  if (!t.slots[i]->stock) t.live--;
  t.slots[i].reset();
  t.free.push_back(i);
}

DC* dc_of(HDC hdc) {
  Object* o = object(hdc, ObjType::DC);
  return o ? o->dc.get() : nullptr;
}

// Holds are a plain count: one for each DC state that names the object. Unknown handles, 0
// included, are ignored here and in release().
void hold(HGDIOBJ h) {
  if (Object* o = slot(h)) o->selected++;
}

void release(HGDIOBJ h) {
  if (Object* o = slot(h); o && o->selected > 0) o->selected--;
}

// Overwrites the state without releasing what it named, so any earlier holds must be given up
// first. The kind must already be set, since only a memory DC gets a bitmap.
void init_dc_defaults(DC* dc) {
  dc->st = DCState{};
  dc->st.pen = GetStockObject(BLACK_PEN);
  dc->st.brush = GetStockObject(WHITE_BRUSH);
  dc->st.font = GetStockObject(SYSTEM_FONT);
  hold(dc->st.pen);
  hold(dc->st.brush);
  hold(dc->st.font);
  if (dc->kind == DCKind::Memory) {
    dc->st.bitmap = stock_bitmap();
    hold(dc->st.bitmap);
  }
  dc->clip_dirty = true;
}

HDC new_dc(DCKind kind, DC** out) {
  Object* o = nullptr;
  HDC h = new_object(ObjType::DC, &o);
  if (!h) return 0;
  o->dc = std::make_unique<DC>();
  o->dc->kind = kind;
  init_dc_defaults(o->dc.get());
  *out = o->dc.get();
  return h;
}

static void release_state(const DCState& st) {
  release(st.pen);
  release(st.brush);
  release(st.font);
  release(st.bitmap);
}

// Frees a DC and what it holds selected, its saved states included.
void free_dc(HDC hdc) {
  // The states live inside the object being freed, so their holds go first. Each saved state is
  // released once, so it must have taken holds of its own when it was saved.
  DC* dc = dc_of(hdc);
  if (!dc) return;
  release_state(dc->st);
  for (const DCState& s : dc->saved) release_state(s);
  free_object(hdc);
}

// The bitmap a memory DC starts with. It has its own field because no GetStockObject index names
// it.
HBITMAP stock_bitmap() {
  Table& t = table();
  if (!slot(t.stock_bitmap)) {
    Object* o = nullptr;
    t.stock_bitmap = new_bitmap(1, 1, true, &o);
    if (t.stock_bitmap) mark_stock(t.stock_bitmap);
  }
  return t.stock_bitmap;
}

void reset_all() {
  Table& t = table();
  t.slots.clear();
  t.free.clear();
  t.free_head = 0;
  // Handles start again at 0x100 after this, so a stock handle left behind could name an unrelated
  // new object.
  for (HGDIOBJ& h : t.stock) h = 0;
  t.stock_bitmap = 0;
  t.live = 0;
  reset_colors();
  reset_screen();
  fonts::reset();
}

int live_object_count() { return table().live; }

}  // namespace gdi

using namespace gdi;

HGDIOBJ GetStockObject(int index) {
  Table& t = table();
  if (index < 0 || index > SYSTEM_FIXED_FONT) return 0;
  // Looking the handle up, rather than testing it for 0, also rebuilds a stock object whose slot
  // is empty.
  if (!slot(t.stock[index])) t.stock[index] = make_stock(index);
  return t.stock[index];
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return 0;
  Object* o = nullptr;
  HPEN h = new_object(ObjType::Pen, &o);
  if (!h) return 0;
  // A negative width is stored as 0, and only x of the width point is used.
  o->pen = {static_cast<UINT>(style), {static_cast<SHORT>(width < 0 ? 0 : width), 0}, color};
  return h;
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  return lp ? CreatePen(lp->lopnStyle, lp->lopnWidth.x, lp->lopnColor) : 0;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Object* o = nullptr;
  HBRUSH h = new_object(ObjType::Brush, &o);
  if (h) o->brush = {BS_SOLID, color, 0};
  return h;
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return 0;
  Object* o = nullptr;
  HBRUSH h = new_object(ObjType::Brush, &o);
  if (h) o->brush = {BS_HATCHED, color, static_cast<INT>(hatch)};
  return h;
}

// Copies the pixels into an 8 by 8 tile, so later drawing on the bitmap or deleting it leaves the
// brush as it was. Smaller bitmaps repeat: at width 3, tile column 7 takes source column 1. Of
// larger ones only the top left 8 by 8 counts.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  Object* b = object(bitmap, ObjType::Bitmap);
  if (!b || b->bitmap->width <= 0 || b->bitmap->height <= 0) return 0;
  auto tile = std::make_shared<Surface>(8, 8, b->bitmap->mono);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      tile->row(y)[x] = b->bitmap->at(x % b->bitmap->width, y % b->bitmap->height);
  Object* o = nullptr;
  HBRUSH h = new_object(ObjType::Brush, &o);
  if (!h) return 0;
  // The bitmap handle is kept for GetObject to report; no hold is taken on it.
  o->brush = {BS_PATTERN, 0, static_cast<INT>(bitmap)};
  o->pattern = std::move(tile);
  return h;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return 0;
  switch (lb->lbStyle) {
    case BS_SOLID:
      return CreateSolidBrush(lb->lbColor);
    case BS_NULL: {
      Object* o = nullptr;
      HBRUSH h = new_object(ObjType::Brush, &o);
      if (h) o->brush = {BS_NULL, 0, 0};
      return h;
    }
    case BS_HATCHED:
      return CreateHatchBrush(lb->lbHatch, lb->lbColor);
    case BS_PATTERN:
      // For a pattern brush lbHatch carries the bitmap's handle, not a hatch style.
      return CreatePatternBrush(static_cast<HBITMAP>(lb->lbHatch));
    default:
      return 0;
  }
}

// The object's type picks the field of the DC state to replace, and the previous handle is
// returned so the caller can put it back. DCs and palettes are refused with 0.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  DC* dc = dc_of(hdc);
  Object* o = any_object(obj);
  if (!dc || !o) return 0;
  HGDIOBJ* field = nullptr;
  switch (o->type) {
    case ObjType::Pen:
      field = &dc->st.pen;
      break;
    case ObjType::Brush:
      field = &dc->st.brush;
      break;
    case ObjType::Font:
      field = &dc->st.font;
      break;
    case ObjType::Bitmap: {
      // Only memory DCs take a bitmap, and a bitmap is in one DC at a time.
      if (dc->kind != DCKind::Memory) return 0;
      // Must come before the selected test, which would refuse a bitmap for being held by this
      // very DC.
      if (obj == dc->st.bitmap) return obj;
      // The stock bitmap is exempt because every new memory DC starts out holding it.
      if (o->selected > 0 && obj != stock_bitmap()) return 0;
      field = &dc->st.bitmap;
      // The DC shares the bitmap's surface, so drawing goes straight to its pixels; size and
      // visible region follow it, and the clip has to be worked out anew.
      dc->place.surface = o->bitmap;
      dc->place.width = o->bitmap->width;
      dc->place.height = o->bitmap->height;
      dc->place.vis = Region::from(0, 0, o->bitmap->width, o->bitmap->height);
      dc->clip_dirty = true;
      break;
    }
    case ObjType::Region:
      // The result here is the region code from SelectClipRgn, not a previous handle, and no hold
      // is taken in this function.
      return static_cast<HGDIOBJ>(SelectClipRgn(hdc, obj));
    default:
      return 0;
  }
  HGDIOBJ old = *field;
  *field = obj;
  // Selecting the current pen again leaves its count right: 1 goes to 2 and back to 1.
  hold(obj);
  release(old);
  return old;
}

BOOL DeleteObject(HGDIOBJ obj) {
  Object* o = any_object(obj);
  // DCs have to go through DeleteDC, which also releases what they hold selected.
  if (!o || o->stock || o->type == ObjType::DC || o->selected > 0) return FALSE;
  free_object(obj);
  return TRUE;
}

int GetObject(HGDIOBJ obj, int size, void* out) {
  Object* o = any_object(obj);
  if (!o || size < 0) return 0;
  // With no buffer the answer is the full size needed; otherwise at most size bytes are copied and
  // that number is returned, so a short buffer gets a truncated structure.
  auto give = [&](const void* src, int n) {
    if (!out) return n;
    int k = size < n ? size : n;
    std::memcpy(out, src, static_cast<size_t>(k));
    return k;
  };
  switch (o->type) {
    case ObjType::Pen:
      return give(&o->pen, sizeof(LOGPEN));
    case ObjType::Brush:
      return give(&o->brush, sizeof(LOGBRUSH));
    case ObjType::Font: {
      LOGFONT lf = o->stock_font >= 0 ? fonts::stock_logfont(o->stock_font) : o->font;
      return give(&lf, sizeof(LOGFONT));
    }
    case ObjType::Bitmap: {
      BITMAP bm{};
      bm.bmType = 0;
      bm.bmWidth = static_cast<INT>(o->bitmap->width);
      bm.bmHeight = static_cast<INT>(o->bitmap->height);
      // Rows are padded to whole 16-bit words: 17 pixels at 1 bit give (17 + 15) / 16 = 2 words, 4
      // bytes.
      bm.bmWidthBytes = static_cast<INT>(((o->bitmap->width * o->bits_pixel + 15) / 16) * 2);
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<BYTE>(o->bits_pixel);
      bm.bmBits = nullptr;
      return give(&bm, sizeof(BITMAP));
    }
    case ObjType::Palette: {
      // A palette reports just its number of entries, which follows the display's colour mode.
      WORD entries = four_bit() ? 16 : 256;
      return give(&entries, sizeof(WORD));
    }
    default:
      return 0;
  }
}

// Changes nothing; the answer only tells whether the handle names an object.
BOOL UnrealizeObject(HGDIOBJ obj) { return any_object(obj) ? TRUE : FALSE; }

BOOL DeleteDC(HDC hdc) {
  DC* dc = dc_of(hdc);
  // Window DCs are refused here; free_dc() itself makes no such distinction.
  if (!dc || dc->kind == DCKind::Window) return FALSE;
  free_dc(hdc);
  return TRUE;
}
