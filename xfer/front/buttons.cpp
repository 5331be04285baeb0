// The PRIMARY panel's drawn buttons (the direction arrow and the two star reset buttons) and the
// fixed font of its name fields and lists.
#include <algorithm>

#include "gdi/gdi.h"
#include "xfer/front/front.h"

namespace qtranfe {

namespace {

const COLORREF kBlue = RGB(0, 0, 255);

void line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveTo(dc, x0, y0);
  LineTo(dc, x1, y1);
}

// Black border, then highlight lines top and left when up, shadow lines when pressed.
void frame_3d(HDC dc, const RECT& r, bool pressed, int width) {
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  HPEN edge = CreatePen(PS_SOLID, 1, GetSysColor(pressed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
  SelectObject(dc, edge);
  for (int i = 1; i <= width; i++) {
    line(dc, r.left + i, r.bottom - 1 - i, r.left + i, r.top + i);
    line(dc, r.left + i, r.top + i, r.right - 1 - i, r.top + i);
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(edge);
}

// A closed arrow filling the square: a shaft of a quarter of its height and a head of half its
// width, pointing right or left.
void arrow(HDC dc, const RECT& sq, bool right) {
  int w = sq.right - sq.left, h = sq.bottom - sq.top;
  int mid = sq.top + h / 2, shaft = std::max(1, h / 8);
  int neck = right ? sq.left + w / 2 : sq.right - 1 - w / 2;
  int tail = right ? sq.left : sq.right - 1;
  int tip = right ? sq.right - 1 : sq.left;
  POINT pts[7] = {{(SHORT)tail, (SHORT)(mid - shaft)}, {(SHORT)neck, (SHORT)(mid - shaft)},
                  {(SHORT)neck, (SHORT)sq.top},        {(SHORT)tip, (SHORT)mid},
                  {(SHORT)neck, (SHORT)(sq.bottom - 1)}, {(SHORT)neck, (SHORT)(mid + shaft)},
                  {(SHORT)tail, (SHORT)(mid + shaft)}};
  HBRUSH fill = CreateSolidBrush(kBlue);
  HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
  HGDIOBJ old_brush = SelectObject(dc, fill), old_pen = SelectObject(dc, pen);
  Polygon(dc, pts, 7);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(fill);
  DeleteObject(pen);
}

// Four lines through the middle: horizontal, vertical and both diagonals.
void star(HDC dc, const RECT& sq) {
  int cx = (sq.left + sq.right) / 2, cy = (sq.top + sq.bottom) / 2;
  HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  line(dc, sq.left, cy, sq.right, cy);
  line(dc, cx, sq.top, cx, sq.bottom);
  line(dc, sq.left, sq.top, sq.right, sq.bottom);
  line(dc, sq.left, sq.bottom - 1, sq.right, sq.top - 1);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

}  // namespace

BOOL draw_owner_button(Front* f, const DRAWITEMSTRUCT* d) {
  if (!d || d->CtlType != ODT_BUTTON) return FALSE;
  if (d->CtlID != ID_DIRECTION && d->CtlID != ID_PC_RESET && d->CtlID != ID_HOST_RESET) return FALSE;
  HDC dc = d->hDC;
  RECT r = d->rcItem;
  bool pressed = (d->itemState & ODS_SELECTED) != 0;
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(dc, &r, face);
  DeleteObject(face);
  int aspect = GetDeviceCaps(dc, ASPECTXY);
  frame_3d(dc, r, pressed, std::max(1, aspect > 0 ? 51 / aspect : 1));
  // The drawing square: the item cut to its smaller side, a quarter of that side smaller.
  int side = std::min(r.right - r.left, r.bottom - r.top);
  int inner = side - side / 4;
  int x = r.left + (r.right - r.left - inner) / 2 + (pressed ? 1 : 0);
  int y = r.top + (r.bottom - r.top - inner) / 2 + (pressed ? 1 : 0);
  RECT sq = {(SHORT)x, (SHORT)y, (SHORT)(x + inner), (SHORT)(y + inner)};
  if (d->CtlID == ID_DIRECTION) arrow(dc, sq, f->doc.work.direction == 0);
  else star(dc, sq);
  if (d->itemState & ODS_FOCUS) {
    RECT focus = sq;
    InflateRect(&focus, 2, 2);
    DrawFocusRect(dc, &focus);
  }
  return TRUE;
}

void set_fixed_font(Front* f) {
  if (!f->panel) return;
  if (!f->fixed_font) {
    HDC dc = GetDC(f->panel);
    int height = -(8 * GetDeviceCaps(dc, LOGPIXELSY) / 72);
    ReleaseDC(f->panel, dc);
    f->fixed_font = CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
  }
  for (int id : {227, 229, 231, 235, 238, 240, 243, 244, 245, 247, 248, 249, 250, 252, 254, 266})
    if (HWND c = GetDlgItem(f->panel, id)) SendMessage(c, WM_SETFONT, (WPARAM)f->fixed_font, TRUE);
}

}  // namespace qtranfe
