// The screen: composed from the desktop's background, the visible top-level windows' backing
// stores from the bottom of the z-order up, the icons of minimised windows in their row at the
// bottom, and the caret. The desktop command writes it as PNG snapshots when it goes idle.
#include <algorithm>
#include <cstdio>
#include "win16/desktop_internal.h"

namespace dsk {

namespace {

// The surface object lives from the first screen_place until screen_reset. Each compose replaces
// its contents, not the pointer, so a DC handed out earlier still refers to the current picture.
std::shared_ptr<gdi::Surface> g_screen;  // what GetDC(0) draws on
uint64_t g_serial = 1;                   // bumped by every change that may show
// The value of g_serial at the last look by screen_idle. It starts at 0 against g_serial's 1, so
// the first idle composes a picture even if nothing has called screen_changed.
uint64_t g_composed_serial = 0;
std::vector<uint32_t> g_last_written;
int g_snapshots = 0;

// Copies opaquely and clips pixel by pixel, so a window may hang over any edge: with x0 = -10,
// source columns 0 to 9 are skipped and column 10 lands in column 0.
void blit(gdi::Surface& dst, const gdi::Surface& src, int x0, int y0) {
  for (int y = 0; y < src.height; y++) {
    int dy = y0 + y;
    if (dy < 0 || dy >= dst.height) continue;
    for (int x = 0; x < src.width; x++) {
      int dx = x0 + x;
      if (dx >= 0 && dx < dst.width) dst.row(dy)[dx] = src.at(x, y);
    }
  }
}

// An icon of a module's resources: its colours where the AND mask clears, the screen inverted
// where both masks are set.
void draw_shape(gdi::Surface& dst, const CursorShape& c, int x0, int y0) {
  for (int y = 0; y < 32; y++) {
    int dy = y0 + y;
    if (dy < 0 || dy >= dst.height) continue;
    for (int x = 0; x < 32; x++) {
      int dx = x0 + x;
      if (dx < 0 || dx >= dst.width) continue;
      // The masks hold one bit per pixel, leftmost pixel in the high bit, four bytes to a row. For
      // x = 10, y = 2 the byte is 2 * 4 + 1 = 9 and the bit 0x80 >> 2 = 0x20. A set AND bit with a
      // clear XOR bit leaves the screen as it is.
      BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
      int at = y * 4 + x / 8;
      uint32_t& px = dst.row(dy)[dx];
      if (!(c.and_mask[at] & bit)) px = c.color[y * 32 + x];
      else if (c.xor_mask[at] & bit) px ^= 0xFFFFFF;
    }
  }
}

// A minimised window: its class icon (the module's own, or the generic one for the system's)
// or, for a class without one, what the program paints in its icon-sized client area; the
// title under it.
void draw_icon(const std::shared_ptr<gdi::Surface>& out, Window* w) {
  // The text and fills go through a DC, while draw_shape and blit write the pixels directly. Both
  // must reach the same surface, so the DC covers all of it with its origin at the corner.
  gdi::DCPlace p;
  p.surface = out;
  p.vis = gdi::Region::from(0, 0, out->width, out->height);
  p.width = out->width;
  p.height = out->height;
  HDC hdc = gdi::create_window_dc(p);
  if (!hdc) return;
  HICON icon = class_icon(w);
  // Filled only when desktop_cursor_shape succeeds. An icon it cannot supply falls to the generic
  // drawing, as does a window with neither an icon nor a surface.
  CursorShape shape;
  if (icon && desktop_cursor_shape(icon, &shape))
    draw_shape(*out, shape, w->rect.left, w->rect.top);
  else if (icon || !w->surface)
    draw_generic_icon(hdc, w->rect.left, w->rect.top);
  else
    blit(*out, *window_surface(w), w->rect.left, w->rect.top);
  int spacing = GetSystemMetrics(SM_CXICONSPACING);
  int cx = (w->rect.left + w->rect.right) / 2;
  RECT calc{0, 0, (SHORT)spacing, 0};
  DrawText(hdc, w->text.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  // A long title is cut to one and a half icon spacings: a spacing of 75 allows 112 pixels.
  int tw = std::min<int>(calc.right, spacing + spacing / 2);
  // Centred under the icon, kept on the screen.
  int left = std::clamp(cx - tw / 2 - 1, 0, std::max(0, out->width - tw - 3));
  // The clamp leaves room for the three extra pixels: on a 640 wide screen with tw = 60 and cx =
  // 630, left goes from 599 to 577 and the right edge is 640. Its inner max keeps the upper bound
  // from falling below 0, which std::clamp does not allow.
  RECT title{(SHORT)left, (SHORT)(w->rect.bottom + 2), (SHORT)(left + tw + 3), (SHORT)(w->rect.bottom + 2 + calc.bottom)};
  bool active = w->h == active_hwnd();
  if (active) FillRect(hdc, &title, GetSysColorBrush(COLOR_ACTIVECAPTION));
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_WINDOWTEXT));
  DrawText(hdc, w->text.c_str(), -1, &title, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
  gdi::delete_window_dc(hdc);
}

void compose_into(const std::shared_ptr<gdi::Surface>& out, bool blink_phase) {
  const gdi::Display& d = gdi::display();
  *out = gdi::Surface(d.width, d.height, false, GetSysColor(COLOR_BACKGROUND) & 0xFFFFFF);
  auto& z = zorder();
  // The front of the z-order is the topmost window, so walking it backwards lets higher windows
  // overwrite lower ones.
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    Window* w = window(*it);
    if (!w || !w->visible || w->iconic) continue;
    auto s = window_surface(w);
    blit(*out, *s, w->rect.left, w->rect.top);
    // Drawn straight after its own window, so that windows higher up still cover the caret.
    caret_overlay(*out, w, w->rect.left, w->rect.top, blink_phase);
  }
  // A second pass, so icons lie above every open window whatever their place in the z-order; among
  // themselves they keep it.
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    Window* w = window(*it);
    if (w && w->visible && w->iconic) draw_icon(out, w);
  }
}

}  // namespace

void screen_changed() { g_serial++; }
uint64_t screen_serial() { return g_serial; }

// Composes into a shared surface because draw_icon's DC needs shared ownership, then moves the
// result to the caller. The serials are left alone.
void compose_screen(gdi::Surface& out, bool blink_phase) {
  auto s = std::make_shared<gdi::Surface>();
  compose_into(s, blink_phase);
  out = std::move(*s);
}

// Each call composes afresh, so anything drawn on the screen through an earlier DC is wiped. The
// size is read after composing, since a new surface gets its dimensions there.
gdi::DCPlace screen_place() {
  if (!g_screen) g_screen = std::make_shared<gdi::Surface>();
  compose_into(g_screen, true);
  gdi::DCPlace p;
  p.surface = g_screen;
  p.vis = gdi::Region::from(0, 0, g_screen->width, g_screen->height);
  p.width = g_screen->width;
  p.height = g_screen->height;
  return p;
}

void draw_generic_icon(HDC hdc, int x, int y) {
  // A window: frame, caption bar, a white client area with a few lines of "text".
  RECT outer{(SHORT)(x + 2), (SHORT)(y + 3), (SHORT)(x + 30), (SHORT)(y + 29)};
  FillRect(hdc, &outer, GetSysColorBrush(COLOR_WINDOW));
  FrameRect(hdc, &outer, GetSysColorBrush(COLOR_WINDOWFRAME));
  RECT cap{(SHORT)(x + 3), (SHORT)(y + 4), (SHORT)(x + 29), (SHORT)(y + 9)};
  FillRect(hdc, &cap, GetSysColorBrush(COLOR_ACTIVECAPTION));
  RECT line{(SHORT)(x + 3), (SHORT)(y + 9), (SHORT)(x + 29), (SHORT)(y + 10)};
  FillRect(hdc, &line, GetSysColorBrush(COLOR_WINDOWFRAME));
  for (int i = 0; i < 4; i++) {
    // Four lines one pixel high, four apart, alternately 20 and 15 pixels long.
    RECT t{(SHORT)(x + 6), (SHORT)(y + 13 + 4 * i), (SHORT)(x + 26 - 5 * (i % 2)), (SHORT)(y + 14 + 4 * i)};
    FillRect(hdc, &t, GetSysColorBrush(COLOR_BTNSHADOW));
  }
}

void draw_box_icon(HDC hdc, int x, int y, UINT kind) {
  HGDIOBJ old_pen = SelectObject(hdc, GetStockObject(BLACK_PEN));
  if (kind == MB_ICONHAND) {
    // The stop sign: a red octagon with a white rim.
    POINT oct[8] = {{(SHORT)(x + 10), (SHORT)(y + 1)},  {(SHORT)(x + 21), (SHORT)(y + 1)},
                    {(SHORT)(x + 30), (SHORT)(y + 10)}, {(SHORT)(x + 30), (SHORT)(y + 21)},
                    {(SHORT)(x + 21), (SHORT)(y + 30)}, {(SHORT)(x + 10), (SHORT)(y + 30)},
                    {(SHORT)(x + 1), (SHORT)(y + 21)},  {(SHORT)(x + 1), (SHORT)(y + 10)}};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(hdc, red);
    Polygon(hdc, oct, 8);
    SelectObject(hdc, GetStockObject(WHITE_BRUSH));
    RECT bar{(SHORT)(x + 7), (SHORT)(y + 13), (SHORT)(x + 25), (SHORT)(y + 19)};
    FillRect(hdc, &bar, (HBRUSH)GetStockObject(WHITE_BRUSH));
    // The brush must be out of the DC before it is deleted.
    SelectObject(hdc, old);
    DeleteObject(red);
  } else {
    // A round sign with its mark: ? on white, ! on yellow, i on white in blue.
    struct Sign {
      UINT kind;
      COLORREF face, mark;
      const char* text;
    };
    static const Sign kSigns[] = {{MB_ICONQUESTION, RGB(255, 255, 255), RGB(0, 0, 0), "?"},
                                  {MB_ICONEXCLAMATION, RGB(255, 255, 0), RGB(0, 0, 0), "!"},
                                  {MB_ICONASTERISK, RGB(255, 255, 255), RGB(0, 0, 255), "i"}};
    // A kind that is not in the table gets the "i" sign.
    const Sign* sign = &kSigns[2];
    for (const Sign& k : kSigns)
      if (k.kind == kind) sign = &k;
    HBRUSH face = CreateSolidBrush(sign->face);
    HGDIOBJ old = SelectObject(hdc, face);
    Ellipse(hdc, x + 1, y + 1, x + 31, y + 31);
    SelectObject(hdc, old);
    DeleteObject(face);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, sign->mark);
    RECT r{(SHORT)x, (SHORT)y, (SHORT)(x + 32), (SHORT)(y + 32)};
    DrawText(hdc, sign->text, 1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  }
  SelectObject(hdc, old_pen);
}

// Two tests keep out needless files: the serial avoids composing when nothing changed, and the
// pixel comparison drops a change that left the picture the same.
void screen_idle() {
  const std::string& dir = st().config.snapshot_dir;
  if (dir.empty() || g_composed_serial == g_serial) return;
  // Noted before the write, so a snapshot that fails is not tried again until the next change. The
  // count stays put then, and the next file takes the same number.
  g_composed_serial = g_serial;
  gdi::Surface s;
  compose_screen(s, false);
  if (s.px == g_last_written) return;
  char name[32];
  std::snprintf(name, sizeof name, "/screen-%04d.png", g_snapshots + 1);
  std::string error;
  if (!gdi::write_png(s, dir + name, &error)) {
    std::fprintf(stderr, "desktop: the snapshot %s%s cannot be written: %s\n", dir.c_str(), name, error.c_str());
    return;
  }
  g_snapshots++;
  g_last_written = std::move(s.px);
}

// Restores the unequal serials that make the first idle compose, and starts the file numbers again
// at 0001.
void screen_reset() {
  g_screen.reset();
  g_serial = 1;
  g_composed_serial = 0;
  g_last_written.clear();
  g_snapshots = 0;
}

}  // namespace dsk

using namespace dsk;

// driver_paint runs first so that what it draws is in the picture.
void desktop_screen(gdi::Surface* out) {
  if (!out) return;
  driver_paint();
  compose_screen(*out, false);
}

// Writes even when nothing changed, and does not count towards desktop_snapshot_count or the
// numbering of screen_idle.
bool desktop_snapshot(const std::string& path) {
  gdi::Surface s;
  desktop_screen(&s);
  std::string error;
  if (gdi::write_png(s, path, &error)) return true;
  std::fprintf(stderr, "desktop: the snapshot %s cannot be written: %s\n", path.c_str(), error.c_str());
  return false;
}

// Reads the window's backing store rather than the composed screen, so windows lying over it do
// not show.
bool desktop_window_pixels(HWND h, gdi::Surface* out, bool client_only) {
  driver_paint();
  Window* w = window(h);
  if (!w || !out) return false;
  auto s = window_surface(w);
  POINT o = window_origin_in_top(w);
  // The box is in the coordinates of the top-level window's surface: a child 100 wide with its
  // origin at x = 10 spans 10 to 110.
  RECT box{o.x, o.y, (SHORT)(o.x + w->rect.right - w->rect.left), (SHORT)(o.y + w->rect.bottom - w->rect.top)};
  if (client_only) {
    RECT c = client_rect(w);
    box = RECT{(SHORT)(o.x + c.left), (SHORT)(o.y + c.top), (SHORT)(o.x + c.right), (SHORT)(o.y + c.bottom)};
  }
  // The caret goes on a copy, as drawing it into the backing store would leave it there for later
  // composes.
  gdi::Surface copy = *s;
  caret_overlay(copy, top_level(w), 0, 0, false);
  *out = gdi::Surface(std::max(0, box.right - box.left), std::max(0, box.bottom - box.top));
  for (int y = 0; y < out->height; y++)
    for (int x = 0; x < out->width; x++) {
      // A box may reach beyond the store; those pixels keep the new surface's initial value.
      int sx = box.left + x, sy = box.top + y;
      if (sx >= 0 && sy >= 0 && sx < copy.width && sy < copy.height) out->row(y)[x] = copy.at(sx, sy);
    }
  return true;
}

int desktop_snapshot_count() { return g_snapshots; }
