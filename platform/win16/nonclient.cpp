// The non-client area as 3.1 draws it: borders, thick and dialog frames with their colours,
// the caption with its system-menu box and minimise/maximise buttons, the menu bar and a
// window's own scroll bars. Drawn by DefWindowProc's WM_NCPAINT through GDI, as any program
// would draw.
#include <algorithm>
#include "win16/desktop_internal.h"

namespace dsk {

namespace {

// Paints a window's frame from the outside inwards. nc_paint starts with the whole window as a
// rectangle at 0,0 and shrinks it after each border, caption and menu bar, so each part must be
// drawn in that order to land in the right place. Nearly all of it comes down to fill, whose right
// and bottom edges are exclusive and which skips empty or inverted rectangles, so callers needn't
// check thin strips. The bevel, arrow and scroll bar routines take any DC and rectangle and are
// shared with code outside the frame.
void fill(HDC hdc, int l, int t, int r, int b, int color) {
  RECT rc{(SHORT)l, (SHORT)t, (SHORT)r, (SHORT)b};
  if (r > l && b > t) FillRect(hdc, &rc, GetSysColorBrush(color));
}

void frame(HDC hdc, const RECT& r, int color) { FrameRect(hdc, &r, GetSysColorBrush(color)); }

// The system-menu box: a grey square with the bar ("the space bar") across its middle.
void draw_sysmenu_box(HDC hdc, int x, int y, int size) {
  fill(hdc, x, y, x + size, y + size, COLOR_BTNFACE);
  // For a size of 20 the bar is 13 wide and starts 3 from the left and 8 from the top. It is 3
  // rows high, and its outline leaves just the middle row in the window colour.
  int bx = x + 3, by = y + size / 2 - 2, bw = size - 7;
  // The shadow is the bar's shape moved one pixel right and down; it is drawn first so that the
  // bar covers all but its edge.
  fill(hdc, bx + 1, by + 1, bx + bw + 1, by + 4, COLOR_BTNSHADOW);
  RECT bar{(SHORT)bx, (SHORT)by, (SHORT)(bx + bw), (SHORT)(by + 3)};
  FillRect(hdc, &bar, GetSysColorBrush(COLOR_WINDOW));
  frame(hdc, bar, COLOR_WINDOWFRAME);
}

// Glyph 0 is minimise (arrow down), 1 is maximise (arrow up) and 2 is restore (both).
void draw_caption_button(HDC hdc, int x, int y, int size, int glyph) {
  RECT b{(SHORT)x, (SHORT)y, (SHORT)(x + size), (SHORT)(y + size)};
  draw_bevel(hdc, b, false, 1);
  RECT g = b;
  if (glyph == 2) {  // restore: both triangles
    RECT up = g, down = g;
    // The two halves overlap by two rows: at size 18 the upper one covers rows 0 to 9 and the
    // lower one 8 to 17.
    up.bottom = (SHORT)(g.top + size / 2 + 1);
    down.top = (SHORT)(g.top + size / 2 - 1);
    draw_arrow(hdc, up, 0, false);
    draw_arrow(hdc, down, 1, false);
  } else {
    draw_arrow(hdc, g, glyph == 0 ? 1 : 0, false);
  }
}

// The menu bar's items laid out from the left, one character's width on each side of a text.
void draw_menu_bar(Window* w, HDC hdc, const RECT& bar) {
  fill(hdc, bar.left, bar.top, bar.right, bar.bottom, COLOR_MENU);
  TEXTMETRIC tm;
  text_metrics(hdc, &tm);
  int pad = tm.tmAveCharWidth;
  int x = bar.left;
  SetBkMode(hdc, TRANSPARENT);
  for (const MenuItemState& it : desktop_menu_items(w->menu)) {
    if (it.flags & MF_SEPARATOR) continue;
    RECT calc{0, 0, 0, 0};
    DrawText(hdc, it.text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    // With a text 30 wide and an average character of 7, the item is 44 wide; centring the text
    // then leaves 7 on each side, and the highlight covers the padding too.
    RECT item{(SHORT)x, bar.top, (SHORT)(x + calc.right + 2 * pad), bar.bottom};
    bool hilite = (it.flags & MF_HILITE) != 0;
    if (hilite) FillRect(hdc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(hdc, GetSysColor(hilite                          ? COLOR_HIGHLIGHTTEXT
                                  : (it.flags & MF_GRAYED) ? COLOR_GRAYTEXT
                                                                  : COLOR_MENUTEXT));
    DrawText(hdc, it.text.c_str(), -1, &item, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    x = item.right;
    if (x >= bar.right) break;
  }
}

}  // namespace

// Face first, then the edges over it. A pressed bevel has only a one-pixel shadow at the top and
// left and ignores width.
void draw_bevel(HDC hdc, const RECT& r, bool pressed, int width) {
  fill(hdc, r.left, r.top, r.right, r.bottom, COLOR_BTNFACE);
  if (pressed) {
    fill(hdc, r.left, r.top, r.right, r.top + 1, COLOR_BTNSHADOW);
    fill(hdc, r.left, r.top, r.left + 1, r.bottom, COLOR_BTNSHADOW);
    return;
  }
  for (int i = 0; i < width; i++) {
    // Each further highlight line stops one pixel earlier, which cuts the corners diagonally where
    // light meets shadow.
    fill(hdc, r.left, r.top + i, r.right - i - 1, r.top + i + 1, COLOR_BTNHIGHLIGHT);
    fill(hdc, r.left + i, r.top, r.left + i + 1, r.bottom - i - 1, COLOR_BTNHIGHLIGHT);
  }
  // A width of 1 still gets a shadow two pixels deep; wider bevels use the same depth on both
  // sides.
  int shadow = width == 1 ? 2 : width;
  for (int i = 0; i < shadow; i++) {
    fill(hdc, r.left + i, r.bottom - i - 1, r.right, r.bottom - i, COLOR_BTNSHADOW);
    fill(hdc, r.right - i - 1, r.top + i, r.right - i, r.bottom, COLOR_BTNSHADOW);
  }
}

// Direction 0 points up, 1 down, 2 left and 3 right. In a 16 by 16 rectangle n is 4, giving rows
// 1, 3, 5 and 7 wide; row 0 is the tip, and the rows are centred on the middle of the rectangle.
void draw_arrow(HDC hdc, const RECT& r, int direction, bool grey) {
  int w = r.right - r.left, h = r.bottom - r.top;
  int n = std::max(2, std::min(w, h) / 4);  // rows of the triangle: widths 1, 3, 5...
  int cx = r.left + (w - 1) / 2, cy = r.top + (h - 1) / 2;
  int color = grey ? COLOR_GRAYTEXT : COLOR_BTNTEXT;
  for (int i = 0; i < n; i++) {
    int half = i;
    switch (direction) {
      case 0: fill(hdc, cx - half, cy - n / 2 + i, cx + half + 1, cy - n / 2 + i + 1, color); break;
      case 1: fill(hdc, cx - half, cy + n / 2 - i, cx + half + 1, cy + n / 2 - i + 1, color); break;
      case 2: fill(hdc, cx - n / 2 + i, cy - half, cx - n / 2 + i + 1, cy + half + 1, color); break;
      default: fill(hdc, cx + n / 2 - i, cy - half, cx + n / 2 - i + 1, cy + half + 1, color); break;
    }
  }
}

void draw_scroll_bar(HDC hdc, const RECT& r, bool vertical, int min, int max, int pos, bool enabled) {
  frame(hdc, r, COLOR_WINDOWFRAME);
  int size = vertical ? r.right - r.left : r.bottom - r.top;
  int length = vertical ? r.bottom - r.top : r.right - r.left;
  if (size <= 2 || length <= 2) return;
  // In a bar too short for two square arrows they share the length: 30 long and 17 thick gives two
  // arrows of 15 and no shaft.
  if (length < 2 * size) size = length / 2;
  RECT a1 = r, a2 = r;
  if (vertical) {
    a1.bottom = (SHORT)(r.top + size);
    a2.top = (SHORT)(r.bottom - size);
  } else {
    a1.right = (SHORT)(r.left + size);
    a2.left = (SHORT)(r.right - size);
  }
  // With no range to scroll, or when disabled, the arrows are grey and the thumb is left out.
  bool thumb = enabled && max > min;
  for (RECT a : {a1, a2}) {
    frame(hdc, a, COLOR_WINDOWFRAME);
    InflateRect(&a, -1, -1);
    draw_bevel(hdc, a, false, 1);
    // Both edges have to match, since the two arrows share either their left or their top
    // coordinate.
    bool first = a.top == r.top + 1 && a.left == r.left + 1;
    draw_arrow(hdc, a, vertical ? (first ? 0 : 1) : (first ? 2 : 3), !thumb);
  }
  RECT shaft = r;
  if (vertical) {
    shaft = RECT{(SHORT)(r.left + 1), a1.bottom, (SHORT)(r.right - 1), (SHORT)(a2.top)};
  } else {
    shaft = RECT{a1.right, (SHORT)(r.top + 1), a2.left, (SHORT)(r.bottom - 1)};
  }
  if (!IsRectEmpty(&shaft)) FillRect(hdc, &shaft, GetSysColorBrush(COLOR_SCROLLBAR));
  // The thumb may overlap the arrows' frame lines by one pixel at each end, hence the 2. A
  // vertical bar 17 by 100 has a shaft of 66 and so a room of 66 - 17 + 2 = 51.
  int room = (vertical ? shaft.bottom - shaft.top : shaft.right - shaft.left) - size + 2;
  if (!thumb || room <= 0) return;
  // The position is clamped into the range first, so the thumb can't leave the shaft. With a room
  // of 51, position 50 of 0 to 100 puts it at 25. max exceeds min here, so the division is
  // defined.
  int at = (int)((long)(std::clamp(pos, min, max) - min) * room / (max - min));
  RECT t = vertical ? RECT{r.left, (SHORT)(shaft.top - 1 + at), r.right, (SHORT)(shaft.top - 1 + at + size)}
                    : RECT{(SHORT)(shaft.left - 1 + at), r.top, (SHORT)(shaft.left - 1 + at + size), r.bottom};
  frame(hdc, t, COLOR_WINDOWFRAME);
  InflateRect(&t, -1, -1);
  draw_bevel(hdc, t, false, 1);
}

void nc_paint(HWND h) {
  Window* w = window(h);
  if (!w || !shown(w)) return;
  RECT in = nc_insets(w);
  // A window with no frame at all leaves before a DC is taken, so there is nothing to release.
  if (!in.left && !in.top && !in.right && !in.bottom) return;
  HDC hdc = GetWindowDC(h);
  if (!hdc) return;
  int cx = w->rect.right - w->rect.left, cy = w->rect.bottom - w->rect.top;
  RECT r{0, 0, (SHORT)cx, (SHORT)cy};
  DWORD s = w->style;
  Window* top = top_level(w);
  // A child window never counts as active here, so its frame and caption use the inactive colours.
  bool active = !is_child(w) && top && top->h == active_hwnd();
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so WS_DLGFRAME alone must be told apart from
  // a captioned window. modal_frame forces the dialog frame whatever the style.
  bool dlg = w->modal_frame || ((s & WS_DLGFRAME) && !(s & WS_BORDER));
  if ((s & (WS_BORDER | WS_DLGFRAME)) || w->modal_frame) {
    frame(hdc, r, COLOR_WINDOWFRAME);
    InflateRect(&r, -1, -1);
  }
  if (dlg) {
    // One less than the metric, because the outer line has already been drawn and r moved inside
    // it.
    int band = GetSystemMetrics(SM_CXDLGFRAME) - 1;
    int color = active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION;
    fill(hdc, r.left, r.top, r.right, r.top + band, color);
    fill(hdc, r.left, r.bottom - band, r.right, r.bottom, color);
    fill(hdc, r.left, r.top, r.left + band, r.bottom, color);
    fill(hdc, r.right - band, r.top, r.right, r.bottom, color);
    InflateRect(&r, -band, -band);
  } else if (s & WS_THICKFRAME) {
    int band = GetSystemMetrics(SM_CXFRAME) - 1;
    int color = active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER;
    fill(hdc, r.left, r.top, r.right, r.top + band, color);
    fill(hdc, r.left, r.bottom - band, r.right, r.bottom, color);
    fill(hdc, r.left, r.top, r.left + band, r.bottom, color);
    fill(hdc, r.right - band, r.top, r.right, r.bottom, color);
    // The marks where a corner's sizing starts.
    int mark = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYSIZE);
    fill(hdc, r.left, r.top + mark, r.left + band, r.top + mark + 1, COLOR_WINDOWFRAME);
    fill(hdc, r.right - band, r.top + mark, r.right, r.top + mark + 1, COLOR_WINDOWFRAME);
    fill(hdc, r.left, r.bottom - mark - 1, r.left + band, r.bottom - mark, COLOR_WINDOWFRAME);
    fill(hdc, r.right - band, r.bottom - mark - 1, r.right, r.bottom - mark, COLOR_WINDOWFRAME);
    fill(hdc, r.left + mark, r.top, r.left + mark + 1, r.top + band, COLOR_WINDOWFRAME);
    fill(hdc, r.left + mark, r.bottom - band, r.left + mark + 1, r.bottom, COLOR_WINDOWFRAME);
    fill(hdc, r.right - mark - 1, r.top, r.right - mark, r.top + band, COLOR_WINDOWFRAME);
    fill(hdc, r.right - mark - 1, r.bottom - band, r.right - mark, r.bottom, COLOR_WINDOWFRAME);
    InflateRect(&r, -band, -band);
    // The inner line that separates the sizing border from the caption or client.
    if (s & WS_BORDER) {
      frame(hdc, r, COLOR_WINDOWFRAME);
      InflateRect(&r, -1, -1);
    }
  }
  // Compared with the whole mask, since WS_CAPTION is two bits and a plain border would pass a
  // simple test.
  if ((s & WS_CAPTION) == WS_CAPTION) {
    int size = GetSystemMetrics(SM_CYSIZE);
    RECT cap{r.left, r.top, r.right, (SHORT)(r.top + size)};
    fill(hdc, cap.left, cap.bottom, cap.right, cap.bottom + 1, COLOR_WINDOWFRAME);
    r.top = (SHORT)(cap.bottom + 1);
    if (s & WS_SYSMENU) {
      draw_sysmenu_box(hdc, cap.left, cap.top, size);
      fill(hdc, cap.left + size, cap.top, cap.left + size + 1, cap.bottom, COLOR_WINDOWFRAME);
      // cap shrinks with every box, so the title gets what is left. From 0 to 200 with a size of
      // 18, the system box moves the left to 19, maximise moves the right to 181 and minimise to
      // 162. Maximise must come first, as it sits at the far right.
      cap.left = (SHORT)(cap.left + size + 1);
    }
    if (s & WS_MAXIMIZEBOX) {
      draw_caption_button(hdc, cap.right - size, cap.top, size, w->maximized ? 2 : 1);
      fill(hdc, cap.right - size - 1, cap.top, cap.right - size, cap.bottom, COLOR_WINDOWFRAME);
      cap.right = (SHORT)(cap.right - size - 1);
    }
    if (s & WS_MINIMIZEBOX) {
      draw_caption_button(hdc, cap.right - size, cap.top, size, 0);
      fill(hdc, cap.right - size - 1, cap.top, cap.right - size, cap.bottom, COLOR_WINDOWFRAME);
      cap.right = (SHORT)(cap.right - size - 1);
    }
    FillRect(hdc, &cap, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT calc{0, 0, 0, 0};
    DrawText(hdc, w->text.c_str(), -1, &calc, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    // A title wider than the caption starts at its left and is cut at its right.
    UINT align = calc.right > cap.right - cap.left - 4 ? DT_LEFT : DT_CENTER;
    RECT text = cap;
    // Two pixels on each side, the same 4 that the comparison for the alignment takes off.
    InflateRect(&text, -2, 0);
    DrawText(hdc, w->text.c_str(), -1, &text, DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | align);
  }
  if (!is_child(w) && w->menu && !w->iconic) {
    RECT bar{r.left, r.top, r.right, (SHORT)(r.top + GetSystemMetrics(SM_CYMENU))};
    draw_menu_bar(w, hdc, bar);
    fill(hdc, bar.left, bar.bottom, bar.right, bar.bottom + 1, COLOR_WINDOWFRAME);
    // Moves past both the bar and the line drawn under it.
    r.top = (SHORT)(bar.bottom + 1);
  }
  RECT bar;
  for (int b : {SB_VERT, SB_HORZ})
    if (scroll_bar_rect(w, b, &bar))
      draw_scroll_bar(hdc, bar, b == SB_VERT, w->bars[b].min, w->bars[b].max, w->bars[b].pos, w->enabled);
  RECT v, hb;
  // With both scroll bars present, the square where they meet belongs to neither and is filled in
  // the button colour.
  if (scroll_bar_rect(w, SB_VERT, &v) && scroll_bar_rect(w, SB_HORZ, &hb))
    fill(hdc, v.left + 1, hb.top + 1, v.right - 1, hb.bottom - 1, COLOR_BTNFACE);
  ReleaseDC(h, hdc);
}

}  // namespace dsk
