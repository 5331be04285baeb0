// Drawing the keyboards: each key's face, its bevelled outline and its cap label in its map's
// current state, the whole maps in the main window and the pads in their windows, and the
// repaint of only the two keys concerned when the selection moves.
#include <cstdio>
#include <cstring>

#include "gdi/gdi.h"
#include "keyboard/editor/editor.h"
#include "zurutils/zurutils.h"

namespace layko {

namespace {

// Paints the key maps from the state in t_ed, where map number 1 is the edited map and other
// numbers give the reference map. A paint handler fixes the geometry, takes the shared fonts and
// brushes, draws either everything or just the keys in redraw_keys, and gives the fonts and
// brushes back. For one key, draw_key lays down the face, then the outline, then the label.
// highlight_selected_key asks for the short repaint by filling redraw_keys and clearing
// full_repaint, and the paint that follows uses up both.
KMAP* map_of(int m) { return m == 1 ? t_ed->edited.get() : t_ed->reference.get(); }

bool protected_shown(const KMAP* map, const KEYDEF& k) {
  return key_protected_in_state(k.flags, map->state) && !t_ed->protect_editable;
}

// A selection is shown in the edited map only, so the same key number in the reference map stays
// as it is.
bool highlighted(int m, int key) {
  const Editor& e = *t_ed;
  return m == 1 && e.selection_display && key >= 0 && key == e.highlighted;
}

// The label size for a map: the largest listed cell that fits its narrowest and lowest key.
void choose_font_size(const KMAP* map, const WORD* sizes, int count, int* w, int* h, bool* fits) {
  int kw = 1000, kh = 1000;
  for (int i = 0; i < key_count(map); ++i) {
    if (map->keys[i].width < kw) kw = map->keys[i].width;
    if (map->keys[i].height < kh) kh = map->keys[i].height;
  }
  // A label is taken as four cells wide with 4 pixels to spare: a key of 4 units at 10 pixels
  // gives (40 - 4) / 4 = 9 pixels for a cell. The height limit leaves 6 pixels for edges and
  // bevel.
  int width_limit = (int(map->unit_width) * kw - 4) / 4;
  int height_limit = int(map->unit_height) * kh - 6;
  int last = -1;
  for (int i = 0; i < count; ++i)
    if (sizes[2 * i] <= width_limit) last = i;
  // The search runs down from the last size narrow enough to the first that is also low enough,
  // which finds the largest only if the list is in ascending order.
  int chosen = -1;
  for (int i = last; i >= 0; --i)
    if (sizes[2 * i + 1] <= height_limit) {
      chosen = i;
      break;
    }
  *fits = last >= 0;
  // With no usable size the first one listed is taken. The fits result speaks of the width alone,
  // so it can be true even then.
  if (chosen < 0) chosen = 0;
  *w = count ? sizes[2 * chosen] : 0;
  *h = count ? sizes[2 * chosen + 1] : 0;
}

HFONT make_font(int w, int h, const char* face) {
  // CreateFont takes the height before the width, the reverse of this function's own order.
  return CreateFont(h, w, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, PROOF_QUALITY, 0, face);
}

// Screen coordinates of one unit rectangle of a key's face.
RECT face_rect(const KMAP* map, const KEYDEF& k, const int32_t r[4]) {
  // Key units count upwards and screen pixels downwards, hence the subtraction from origin_y. Each
  // side is drawn in by a pixel to leave room for the outline: with 10 pixels a unit, origin_x 5,
  // k.x 2 and a face from 0 to 4, left is 26 and right is 64.
  int uw = map->unit_width, uh = map->unit_height, ox = map->origin_x, oy = map->origin_y;
  RECT out;
  out.left = SHORT((k.x + int16_t(r[0])) * uw + ox + 1);
  out.right = SHORT((k.x + int16_t(r[2])) * uw + ox - 1);
  out.bottom = SHORT(oy - (k.y + int16_t(r[1])) * uh - 1);
  out.top = SHORT(oy - (k.y + int16_t(r[3])) * uh + 1);
  return out;
}

void fill_key(HDC dc, int m, int key) {
  Editor& e = *t_ed;
  const KMAP* map = map_of(m);
  const KEYDEF& k = map->keys[key];
  // The later test wins, so a key shown as protected keeps its yellow face even while highlighted.
  HBRUSH brush = e.brush_face;
  if (highlighted(m, key)) brush = e.brush_blue;
  if (protected_shown(map, k)) brush = e.brush_yellow;
  const PKLSHAPE& s = map->shapes[k.shape];
  RECT r = face_rect(map, k, s.rect1);
  FillRect(dc, &r, brush);
  if (s.rect_count != 1) {
    r = face_rect(map, k, s.rect2);
    FillRect(dc, &r, brush);
  }
}

// Leaves the pen selected in the DC; draw_key's RestoreDC puts the old one back.
void line(HDC dc, HPEN pen, int x0, int y0, int x1, int y1) {
  SelectObject(dc, pen);
  MoveTo(dc, x0, y0);
  LineTo(dc, x1, y1);
}

// The outline walks the shape's moves from the key's position; black edges, a white bevel
// inside the left and top edges, the shadow inside the right and bottom ones.
void draw_key_outline(HDC dc, int m, int key) {
  Editor& e = *t_ed;
  const KMAP* map = map_of(m);
  const KEYDEF& k = map->keys[key];
  int uw = map->unit_width, uh = map->unit_height;
  int px = k.x * uw + map->origin_x, py = map->origin_y - k.y * uh;
  HPEN black = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  HPEN white = static_cast<HPEN>(GetStockObject(WHITE_PEN));
  // A path is a row of letters with counts in units, so R4 goes right by 4 * unit_width. It has to
  // run down the left side, right along the bottom, up the right side and left along the top,
  // because each direction puts its bevel on a fixed side. Walked the other way round, the bevel
  // would fall outside the key.
  const char* p = map->shapes[k.shape].path;
  for (int guard = 0; *p && guard < 24; ++guard) {
    char move = *p++;
    // A letter without digits keeps 0 and so does not move the position.
    int n = 0;
    while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
    if (move == 'D') {
      int d = n * uh;
      line(dc, black, px, py + 1, px, py + d);
      line(dc, white, px + 1, py + 1, px + 1, py + d - 1);
      // The second bevel line ends a pixel earlier than the first, which slants the corner where
      // two bevels meet.
      line(dc, white, px + 2, py + 1, px + 2, py + d - 2);
      py += d;
    } else if (move == 'U') {
      int d = n * uh;
      line(dc, black, px, py - 1, px, py - d);
      line(dc, e.pen_shadow, px - 1, py - 1, px - 1, py - d);
      line(dc, e.pen_shadow, px - 2, py - 1, px - 2, py - d + 1);
      py -= d;
    } else if (move == 'L') {
      int x = px - n * uw;
      line(dc, black, px - 1, py, x, py);
      line(dc, white, px - 2, py + 1, x, py + 1);
      line(dc, white, px - 3, py + 2, x, py + 2);
      px = x;
    } else if (move == 'R') {
      int x = px + n * uw;
      line(dc, black, px + 1, py, x, py);
      line(dc, e.pen_shadow, px + 1, py - 1, x, py - 1);
      line(dc, e.pen_shadow, px + 2, py - 2, x, py - 2);
      px = x;
    } else {
      // An unknown letter ends the outline, and what was drawn so far stays.
      break;
    }
  }
}

void draw_key_label(HDC dc, int m, int key) {
  Editor& e = *t_ed;
  KMAP* map = map_of(m);
  if (key < 0 || key >= kMaxKeys || map->keys[key].end_marker == 0xFFFF) return;
  const KEYDEF& k = map->keys[key];
  int st = map->state & 15;
  int idx = m == 1 ? 0 : 1;
  // Alternate labels exist for states 8 to 15 only, so the state is tested before it is used as an
  // index: state 10 reads alt[2].
  bool apl = map->alt_toggle && st >= 8 && k.alt[st - 8];
  HFONT font = apl ? e.symbol_font[idx] : e.term_font[idx];
  if (map->quick_pad && e.pad_font) font = e.pad_font;
  if (font) SelectObject(dc, font);
  COLORREF colour = RGB(0, 0, 0);
  if (highlighted(m, key)) colour = RGB(255, 255, 255);
  else if (k.flags & (kKeyFixed | 0x1000)) colour = RGB(255, 0, 0);
  else if (k.flags & kKeySpecial) colour = RGB(255, 0, 255);
  else if (protected_shown(map, k)) colour = RGB(255, 255, 0);
  SetTextColor(dc, colour);
  const PKLSHAPE& s = map->shapes[k.shape];
  const int32_t* r = s.rect1;
  // A key of two rectangles carries its label in the wider one, and in the second if both are
  // equally wide.
  if (s.rect_count != 1 && !(s.rect1[2] - s.rect1[0] > s.rect2[2] - s.rect2[0])) r = s.rect2;
  int uw = map->unit_width, uh = map->unit_height, ox = map->origin_x, oy = map->origin_y;
  RECT box;
  box.left = SHORT(uw * (k.x + int16_t(r[0])) + ox + 1);
  box.right = SHORT(uw * (k.x + int16_t(r[2])) + ox + 1);
  box.top = SHORT(oy - uh * (k.y + int16_t(r[3])));
  box.bottom = SHORT(oy - uh * (k.y + int16_t(r[1])));
  char label[64];
  if (m == 1 && !e.show_caps) {
    // With caps switched off the edited map shows key numbers, and fixed keys get blanks instead.
    if (k.flags & kKeyFixed) std::snprintf(label, sizeof label, "    ");
    else std::snprintf(label, sizeof label, "%3d", key);
  } else {
    // The cap label without its blanks; a long label gives way to the function's name where
    // the key is wide enough to hold it.
    char cap[kCapLen];
    copy_text_field(cap, sizeof cap, k.caps[st]);
    const char* a = cap;
    while (*a == ' ') ++a;
    size_t n = std::strlen(a);
    while (n && a[n - 1] == ' ') --n;
    std::snprintf(label, sizeof label, "%.*s", int(n), a);
    // One-character labels stay as they are, and so do those on keys of 4 units or less.
    if (n >= 2 && k.width > 4) {
      const char* name = m == 1 ? function_name_of_key(map, key, &e.macros, &e.scripts)
                                : function_name_of_key(map, key, &e.ref_macros, &e.ref_scripts);
      // The name replaces the cap label only if it is not empty, fits the buffer and leaves more
      // than 4 pixels of the box free. It is measured in the font selected above, so that
      // selection has to come first.
      int len = int(std::strlen(name));
      if (len && len < int(sizeof label) &&
          LOWORD(GetTextExtent(dc, name, len)) < box.right - box.left - 4)
        std::snprintf(label, sizeof label, "%s", name);
    }
  }
  // DT_NOPREFIX prints an ampersand on a cap as it is, instead of underlining the next character.
  DrawText(dc, label, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
}

void draw_keys(HDC dc, int m) {
  const KMAP* map = map_of(m);
  for (int i = 0; i < kMaxKeys && map->keys[i].end_marker != 0xFFFF; ++i) draw_key(dc, i, m);
}

}  // namespace

void create_key_fonts(HWND hwnd, HDC dc) {
  Editor& e = *t_ed;
  // Counts nested users. A main window paint that makes a pad paint itself holds the set while the
  // pad asks for it again, so only the first entry creates the objects.
  if (e.font_entries++ == 0) {
    e.brush_blue = CreateSolidBrush(RGB(0, 0, 255));
    e.brush_yellow = CreateSolidBrush(RGB(255, 255, 0));
    e.brush_face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    e.pen_shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    WORD available = 0;
    GETFONTFACENAME(hwnd, "ZUR Term", 8, &available);
    HGLOBAL list = 0;
    int count = GETPOINTSIZELIST(hwnd, "ZUR Term", &list);
    const BYTE* raw = list ? static_cast<const BYTE*>(GlobalLock(list)) : nullptr;
    WORD sizes[64] = {0};
    // The array holds 64 words, that is 32 pairs of width and height.
    if (count > 32) count = 32;
    // Each word is put together from two bytes, low byte first: 08 00 10 00 gives the pair 8 and
    // 16.
    for (int i = 0; raw && i < 2 * count; ++i) sizes[i] = WORD(raw[2 * i] | (raw[2 * i + 1] << 8));
    int w = 0, h = 0;
    bool fits = false;
    choose_font_size(e.edited.get(), sizes, count, &w, &h, &fits);
    e.term_font[0] = make_font(w, h, "ZUR Term");
    e.symbol_font[0] = make_font(w, h, "ZUR symbol");
    if (e.reference_loaded) {
      int rw = 0, rh = 0;
      bool rfits = false;
      choose_font_size(e.reference.get(), sizes, count, &rw, &rh, &rfits);
      // If even the narrowest size is too wide for the reference map, it takes the size chosen for
      // the edited one, which must therefore be worked out first.
      if (!rfits) {
        rw = w;
        rh = h;
      }
      e.term_font[1] = make_font(rw, rh, "ZUR Term");
      e.symbol_font[1] = make_font(rw, rh, "ZUR symbol");
    }
    if (e.edited->quick_pad) e.pad_font = CreateFont(10, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "");
    if (list) {
      GlobalUnlock(list);
      GlobalFree(list);
    }
  }
  SetBkMode(dc, TRANSPARENT);
}

void release_key_fonts(HDC dc) {
  Editor& e = *t_ed;
  // Only the release matching the first entry goes on to delete; one without an entry does
  // nothing.
  if (e.font_entries <= 0 || --e.font_entries != 0) return;
  // Stock objects replace ours in the DC first, because a GDI object must not be deleted while it
  // is selected.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ* o : {&e.brush_blue, &e.brush_yellow, &e.brush_face, &e.pen_shadow, &e.term_font[0],
                     &e.symbol_font[0], &e.term_font[1], &e.symbol_font[1], &e.pad_font}) {
    if (*o) DeleteObject(*o);
    *o = 0;
  }
}

void draw_key(HDC dc, int key, int m) {
  const KMAP* map = map_of(m);
  if (key < 0 || key >= kMaxKeys || map->keys[key].end_marker == 0xFFFF) return;
  if (map->keys[key].shape >= kMaxShapes) return;
  // Pens, fonts and colours chosen for one key are undone before the next, so none of the shared
  // objects stays selected through this function.
  int saved = SaveDC(dc);
  fill_key(dc, m, key);
  draw_key_outline(dc, m, key);
  draw_key_label(dc, m, key);
  RestoreDC(dc, saved);
}

void draw_edited_map(HDC dc) {
  Editor& e = *t_ed;
  if (e.edited->header.magic != kPklMagic) return;
  SetWindowText(e.group[0], e.edited->header.description);
  ShowWindow(e.group[0], SW_SHOWNA);
  for (HWND b : e.state_button[0]) ShowWindow(b, SW_SHOWNA);
  ShowWindow(e.status[0], SW_SHOWNA);
  draw_keys(dc, 1);
}

void draw_reference_map(HDC dc) {
  Editor& e = *t_ed;
  if (any_dialog_open() || !e.reference_loaded) return;
  char title[400];
  // Text 220 serves as the format string itself, so it may contain no conversion other than one
  // for the description.
  std::snprintf(title, sizeof title, text1(220), e.reference->header.description);
  SetWindowText(e.group[1], title);
  ShowWindow(e.group[1], SW_SHOWNA);
  for (HWND b : e.state_button[1]) ShowWindow(b, SW_SHOWNA);
  ShowWindow(e.status[1], SW_SHOWNA);
  draw_keys(dc, 2);
}

void draw_pad(HWND pad, HDC dc, int which) {
  Editor& e = *t_ed;
  if (e.pad_font) SelectObject(dc, e.pad_font);
  const char* name = which == 0 ? e.file_name : e.reference_name;
  // The caption is the part after the last backslash, or the whole name if there is none.
  const char* slash = std::strrchr(name, '\\');
  SetWindowText(pad, slash ? slash + 1 : name);
  draw_keys(dc, which == 0 ? 1 : 2);
  char title[400];
  if (which == 0) std::snprintf(title, sizeof title, "%s", e.edited->header.description);
  else std::snprintf(title, sizeof title, text1(220), e.reference->header.description);
  SetWindowText(e.group[which], title);
  ShowWindow(e.group[which], SW_SHOWNA);
  ShowWindow(e.status[which], SW_SHOWNA);
}

void on_paint(HWND hwnd) {
  Editor& e = *t_ed;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (e.map_loaded) {
    // Comes before the fonts, whose size is worked out from the maps' pixel units.
    ensure_geometry();
    create_key_fonts(hwnd, dc);
    if (e.full_repaint) {
      if (e.repaint_half[1]) {
        // UpdateWindow has the pad paint itself before it returns, inside this paint and with the
        // fonts still held.
        if (e.reference->quick_pad && e.pad[1]) UpdateWindow(e.pad[1]);
        else draw_reference_map(dc);
      }
      if (e.repaint_half[0]) {
        if (e.edited->quick_pad && e.pad[0]) UpdateWindow(e.pad[0]);
        else draw_edited_map(dc);
      }
      // The half flags hold for one full paint; afterwards both halves are due again.
      e.repaint_half[0] = e.repaint_half[1] = true;
    } else {
      for (int& k : e.redraw_keys) {
        if (k >= 0) draw_key(dc, k, 1);
        k = -1;
      }
      // The short repaint is good for one paint. Unless a new highlight clears the flag, the next
      // paint draws everything.
      e.full_repaint = true;
    }
    release_key_fonts(dc);
  }
  e.pending_highlight = false;
  EndPaint(hwnd, &ps);
}

void paint_pad(HWND pad, int which) {
  Editor& e = *t_ed;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(pad, &ps);
  if (e.map_loaded && (which == 0 || e.reference_loaded)) {
    ensure_geometry();
    create_key_fonts(e.hwnd, dc);
    // redraw_keys refers to the edited map, so the reference pad is always drawn whole. In that
    // case the flag and the list stay untouched for the edited map's own paint.
    if (e.full_repaint || which == 1) {
      draw_pad(pad, dc, which);
    } else {
      for (int& k : e.redraw_keys) {
        if (k >= 0) draw_key(dc, k, 1);
        k = -1;
      }
      e.full_repaint = true;
    }
    release_key_fonts(dc);
  }
  e.pending_highlight = false;
  EndPaint(pad, &ps);
}

// The highlight moves to key: only it and the key it leaves are redrawn, unless the window
// waits for a full repaint already.
void highlight_selected_key(int key) {
  Editor& e = *t_ed;
  if (!e.selection_display || key < 0 || key == e.highlighted) return;
  e.pending_highlight = true;
  e.previous_highlighted = e.highlighted;
  e.highlighted = key;
  e.redraw_keys[0] = e.highlighted;
  // With nothing highlighted before, this is a negative number, which the paint handlers skip.
  e.redraw_keys[1] = e.previous_highlighted;
  HWND w = edited_map_window();
  RECT pending;
  // Must be asked before InvalidateRect, after which the window would always count as waiting for
  // a repaint.
  bool dirty = GetUpdateRect(w, &pending, FALSE) != 0;
  e.full_repaint = dirty;
  // The background is erased only for a full repaint; in a short one that would wipe out keys that
  // are not drawn again.
  InvalidateRect(w, nullptr, dirty ? TRUE : FALSE);
  // Paints at once, so the list and the cleared flag are used by this paint and not by a later
  // one.
  UpdateWindow(w);
}

}  // namespace layko
