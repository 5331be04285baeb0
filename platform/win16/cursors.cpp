// LoadCursor and LoadIcon: a module's cursor and icon art made into the display's AND and XOR
// masks, each resource made once and known by its handle from then on. The system's own shapes
// (IDC_*, IDI_*) keep their ids as handles; the view and the screen draw those themselves.
// DrawIcon puts an icon on a DC.
#include <strings.h>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include "win16/desktop_internal.h"

namespace {

// Above the module handles and below the system's ids (32512 up).
constexpr HANDLE kFirstCursor = 0x7000;
constexpr size_t kMaxCursors = 0x0E00;

struct Made {
  const CursorResource* from;
  CursorShape shape;
};

std::mutex g_m;
std::vector<std::unique_ptr<Made>> g_made;

// The art as masks and colours; false when it is not 32 rows of 32 known characters or a
// cursor uses colours the monochrome masks cannot hold.
bool make_shape(const CursorResource& r, bool icon, CursorShape* s) {
  *s = CursorShape{};
  s->icon = icon;
  s->hot_x = r.hot_x;
  s->hot_y = r.hot_y;
  if (!r.art || r.art_rows != 32 || r.hot_x < 0 || r.hot_x >= 32 || r.hot_y < 0 || r.hot_y >= 32) return false;
  for (int y = 0; y < 32; y++) {
    const char* row = r.art[y];
    if (!row || std::strlen(row) != 32) return false;
    for (int x = 0; x < 32; x++) {
      BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
      int at = y * 4 + x / 8;
      uint32_t rgb = 0;
      if (row[x] == '.') {
        s->and_mask[at] |= bit;
      } else if (row[x] == '~') {
        s->and_mask[at] |= bit;
        s->xor_mask[at] |= bit;
      } else if (dsk::art_color(row[x], &rgb)) {
        if (!icon && rgb != 0x000000 && rgb != 0xFFFFFF) return false;
        if (rgb & 0x800000) s->xor_mask[at] |= bit;  // the bit a monochrome display keeps
        s->color[y * 32 + x] = rgb;
      } else {
        return false;
      }
    }
  }
  return true;
}

HANDLE load(HINSTANCE hinst, LPCSTR name, bool icon) {
  const ModuleResources* res = dsk::resources_of(hinst);
  if (!res || !name) return 0;
  const CursorResource* table = icon ? res->icons : res->cursors;
  size_t count = icon ? res->icon_count : res->cursor_count;
  for (size_t i = 0; i < count; i++) {
    const CursorResource& r = table[i];
    bool match = IS_INTRESOURCE(name) ? r.id == static_cast<WORD>(reinterpret_cast<uintptr_t>(name))
                                      : (r.name && strcasecmp(r.name, name) == 0);
    if (!match) continue;
    std::lock_guard lk(g_m);
    for (size_t k = 0; k < g_made.size(); k++)
      if (g_made[k]->from == &r && g_made[k]->shape.icon == icon) return static_cast<HANDLE>(kFirstCursor + k);
    if (g_made.size() >= kMaxCursors) return 0;
    auto m = std::make_unique<Made>();
    m->from = &r;
    if (!make_shape(r, icon, &m->shape)) return 0;
    g_made.push_back(std::move(m));
    return static_cast<HANDLE>(kFirstCursor + g_made.size() - 1);
  }
  return 0;
}

// The system's shapes are asked for by id; a name without a module is none of them.
HANDLE system_shape(LPCSTR name) {
  return IS_INTRESOURCE(name) ? static_cast<HANDLE>(reinterpret_cast<uintptr_t>(name)) : 0;
}

// The system's icon ids in IDI_HAND's order, with the message box sign each shows.
constexpr UINT kBoxSigns[] = {MB_ICONHAND, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONASTERISK};
constexpr uintptr_t kFirstSign = 32513;

}  // namespace

// 0 when the module has no such cursor (or its art is unusable).
HCURSOR LoadCursor(HINSTANCE hinst, LPCSTR name) {
  if (!hinst) return system_shape(name);
  return load(hinst, name, false);
}

// A module without the icon gets the system's application icon, so its minimised windows show
// the generic one rather than nothing.
HICON LoadIcon(HINSTANCE hinst, LPCSTR name) {
  if (!hinst) return system_shape(name);
  HICON i = load(hinst, name, true);
  return i ? i : (HICON)(uintptr_t)IDI_APPLICATION;
}

bool desktop_cursor_shape(HANDLE cursor, CursorShape* out) {
  std::lock_guard lk(g_m);
  if (cursor < kFirstCursor || static_cast<size_t>(cursor - kFirstCursor) >= g_made.size()) return false;
  if (out) *out = g_made[cursor - kFirstCursor]->shape;
  return true;
}

// The AND mask through SRCAND (its 1 bits white, so they keep the screen), then the image
// through SRCINVERT: the icon's colours where the mask cleared the screen, white where both
// masks are set so that the screen is inverted there, black (no change) elsewhere.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  uintptr_t id = icon;
  if (id == reinterpret_cast<uintptr_t>(IDI_APPLICATION)) {
    dsk::draw_generic_icon(hdc, x, y);
    return TRUE;
  }
  if (id >= kFirstSign && id < kFirstSign + 4) {
    dsk::draw_box_icon(hdc, x, y, kBoxSigns[id - kFirstSign]);
    return TRUE;
  }
  CursorShape s;
  if (!desktop_cursor_shape(icon, &s)) return FALSE;
  HDC mem = CreateCompatibleDC(hdc);
  HBITMAP mask = CreateBitmap(32, 32, 1, 1, s.and_mask);
  HBITMAP image = CreateCompatibleBitmap(hdc, 32, 32);
  BOOL ok = mem && mask && image;
  if (ok) {
    HGDIOBJ old = SelectObject(mem, image);
    for (int py = 0; py < 32; py++) {
      for (int px = 0; px < 32; px++) {
        BYTE bit = static_cast<BYTE>(0x80 >> (px % 8));
        int at = py * 4 + px / 8;
        uint32_t rgb = !(s.and_mask[at] & bit) ? s.color[py * 32 + px] : (s.xor_mask[at] & bit) ? 0xFFFFFF : 0;
        SetPixel(mem, px, py, RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF));
      }
    }
    SelectObject(mem, mask);
    COLORREF text = SetTextColor(hdc, RGB(0, 0, 0)), back = SetBkColor(hdc, RGB(255, 255, 255));
    BitBlt(hdc, x, y, 32, 32, mem, 0, 0, SRCAND);
    SetTextColor(hdc, text);
    SetBkColor(hdc, back);
    SelectObject(mem, image);
    BitBlt(hdc, x, y, 32, 32, mem, 0, 0, SRCINVERT);
    SelectObject(mem, old);
  }
  if (mem) DeleteDC(mem);
  if (mask) DeleteObject(mask);
  if (image) DeleteObject(image);
  return ok;
}
