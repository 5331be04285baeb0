// The standard controls' pictures, drawn from their state as 3.1 draws them: push buttons with
// their black frame and bevels, check boxes with the X, radio buttons with the dot, group
// boxes, static texts and frames, edit fields with the caret and selection, list boxes, combo
// boxes and scroll bars; owner-drawn ones ask their parent (WM_DRAWITEM, WM_MEASUREITEM). The
// parent gives the background brush and colours with WM_CTLCOLOR.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "win16/desktop_internal.h"

namespace dsk {

namespace {

// Paints the standard controls from their Window records and answers the scroll bar calls. A paint
// function looks up the window, selects its font, gets brush and colours through control_brush and
// then draws; the lists share item_height_at for painting and for hit tests, so both agree where
// an item lies. A drop-down list keeps no items of its own: its combo field leads to the combo box
// that has them. Messages sent on the way can destroy a window, so several functions keep the
// handle and look the Window up again before going on.
constexpr int kCheckBox = 13;  // the check box square and the radio button's circle
constexpr int kTextGap = 4;    // between the box and the text

RECT client_box(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  return r;
}

// Right and bottom are exclusive, and an empty or inverted rectangle draws nothing, so callers may
// pass computed edges unchecked.
void fill(HDC hdc, int l, int t, int r, int b, int color) {
  RECT rc{(SHORT)l, (SHORT)t, (SHORT)r, (SHORT)b};
  if (r > l && b > t) FillRect(hdc, &rc, GetSysColorBrush(color));
}

// The text's rectangle as DrawText would fill it inside area.
RECT text_rect(HDC hdc, const std::string& text, const RECT& area, UINT format) {
  // Only the width of area is given: with DT_WORDBREAK it sets where lines wrap, and DrawText
  // fills in the height without drawing.
  RECT calc{0, 0, (SHORT)(area.right - area.left), 0};
  DrawText(hdc, text.c_str(), -1, &calc, format | DT_CALCRECT);
  int w = calc.right - calc.left, h = calc.bottom - calc.top;
  int x = area.left, y = area.top;
  // The measured box starts at 0,0 and is moved here: text 40 wide centred in an area from 0 to
  // 100 lands at 30 to 70.
  if (format & DT_CENTER) x = area.left + (area.right - area.left - w) / 2;
  else if (format & DT_RIGHT) x = area.right - w;
  if (format & DT_VCENTER) y = area.top + (area.bottom - area.top - h) / 2;
  return RECT{(SHORT)x, (SHORT)y, (SHORT)(x + w), (SHORT)(y + h)};
}

// What counts as selected is the caller's choice: a button passes its pressed state, a list the
// selected item, a combo box field its focus.
UINT owner_state(Window* w, bool selected) {
  UINT s = 0;
  if (selected) s |= ODS_SELECTED;
  if (!w->enabled) s |= ODS_DISABLED;
  if (GetFocus() == w->h) s |= ODS_FOCUS;
  return s;
}

// The structure lives on the stack, which is enough because SendMessage returns only when the
// parent has drawn. Without a parent the item stays undrawn.
void draw_owner(Window* w, HDC hdc, UINT type, UINT item, UINT state, const RECT& r, LPARAM data) {
  DRAWITEMSTRUCT dis{type, w->id, item, ODA_DRAWENTIRE, state, w->h, hdc, r, data};
  if (w->parent) SendMessage(w->parent, WM_DRAWITEM, w->id, (LPARAM)&dis);
}

// A control without a font keeps whatever font the DC already has.
void select_font(Window* w, HDC hdc) {
  if (HFONT f = control_font(w)) SelectObject(hdc, f);
}

// Takes a DC of its own, so heights can be worked out outside painting too. The result is above
// zero because text_metrics replaces a failed or zero height.
int font_height(Window* w) {
  HDC hdc = GetDC(w->h);
  select_font(w, hdc);
  TEXTMETRIC tm;
  text_metrics(hdc, &tm);
  ReleaseDC(w->h, hdc);
  return tm.tmHeight;
}

// ---- buttons ----------------------------------------------------------------------------------------
void paint_push_button(Window* w, HDC hdc, const RECT& all) {
  HBRUSH back = control_brush(w, hdc, CTLCOLOR_BTN);
  // The whole area is filled first, so the four corner pixels outside the frame show the parent's
  // brush.
  FillRect(hdc, &all, back);
  // The black frame leaves its corners out: the button looks rounded.
  fill(hdc, all.left + 1, all.top, all.right - 1, all.top + 1, COLOR_WINDOWFRAME);
  fill(hdc, all.left + 1, all.bottom - 1, all.right - 1, all.bottom, COLOR_WINDOWFRAME);
  fill(hdc, all.left, all.top + 1, all.left + 1, all.bottom - 1, COLOR_WINDOWFRAME);
  fill(hdc, all.right - 1, all.top + 1, all.right, all.bottom - 1, COLOR_WINDOWFRAME);
  RECT r = all;
  InflateRect(&r, -1, -1);
  // The default button gets a second black line inside the first, and the bevel and text area
  // shrink by one more pixel on each side.
  if ((w->style & 0xF) == BS_DEFPUSHBUTTON) {
    FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  draw_bevel(hdc, r, w->pressed, 2);
  RECT text_area = r;
  // The caption moves one pixel right and down while pressed; the focus rectangle is computed from
  // the same area and moves with it.
  if (w->pressed) OffsetRect(&text_area, 1, 1);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, GetSysColor(w->enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  UINT format = DT_SINGLELINE | DT_CENTER | DT_VCENTER;
  DrawText(hdc, w->text.c_str(), -1, &text_area, format);
  if (GetFocus() == w->h && !w->text.empty()) {
    RECT f = text_rect(hdc, w->text, text_area, format);
    InflateRect(&f, 1, 1);
    // Cut to the area inside the frame, so a caption wider than the button does not push the focus
    // rectangle over the border.
    IntersectRect(&f, &f, &r);
    DrawFocusRect(hdc, &f);
  }
}

void paint_check(Window* w, HDC hdc, const RECT& all, bool radio) {
  HBRUSH back = control_brush(w, hdc, CTLCOLOR_BTN);
  FillRect(hdc, &all, back);
  bool left_text = (w->style & BS_LEFTTEXT) != 0;
  // The box is centred vertically: in a control 21 high it starts at (21 - 13) / 2 = 4.
  int top = all.top + (all.bottom - all.top - kCheckBox) / 2;
  int left = left_text ? all.right - kCheckBox : all.left;
  RECT box{(SHORT)left, (SHORT)top, (SHORT)(left + kCheckBox), (SHORT)(top + kCheckBox)};
  if (radio) {
    SelectObject(hdc, GetStockObject(BLACK_PEN));
    SelectObject(hdc, GetStockObject(WHITE_BRUSH));
    // Ellipse leaves out its right and bottom edges, so the circle is 12 pixels across; the dot
    // below is 6 across, with 3 pixels left on each side.
    Ellipse(hdc, box.left, box.top, box.right - 1, box.bottom - 1);
    // While pressed, a second circle one pixel further in makes the outline look thicker; the
    // check box does the same with a second frame.
    if (w->pressed) Ellipse(hdc, box.left + 1, box.top + 1, box.right - 2, box.bottom - 2);
    if (w->check) {
      SelectObject(hdc, GetStockObject(BLACK_BRUSH));
      Ellipse(hdc, box.left + 3, box.top + 3, box.right - 4, box.bottom - 4);
    }
  } else {
    FillRect(hdc, &box, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(hdc, &box, GetSysColorBrush(COLOR_WINDOWFRAME));
    if (w->pressed) {
      RECT in = box;
      InflateRect(&in, -1, -1);
      FrameRect(hdc, &in, GetSysColorBrush(COLOR_WINDOWFRAME));
    }
    if (w->check == 1) {
      // The X from corner to corner inside the square.
      for (int i = 0; i < kCheckBox - 4; i++) {
        // Both strokes run over nine rows, from 2 to 10 within the box; one goes right from column
        // 2, the other left from column 10, and they cross at i = 4.
        SetPixel(hdc, box.left + 2 + i, box.top + 2 + i, RGB(0, 0, 0));
        SetPixel(hdc, box.right - 3 - i, box.top + 2 + i, RGB(0, 0, 0));
      }
    } else if (w->check == 2) {
      RECT in = box;
      InflateRect(&in, -2, -2);
      FillRect(hdc, &in, GetSysColorBrush(COLOR_BTNFACE));
    }
  }
  // In a control 100 wide the text gets columns 17 to 100, or 0 to 83 when BS_LEFTTEXT puts the
  // box on the right.
  RECT text_area = all;
  if (left_text)
    text_area.right = (SHORT)(box.left - kTextGap);
  else
    text_area.left = (SHORT)(box.right + kTextGap);
  SetBkMode(hdc, TRANSPARENT);
  // An enabled control keeps the text colour that the parent set while handling WM_CTLCOLOR.
  if (!w->enabled) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  UINT format = DT_SINGLELINE | DT_VCENTER | (left_text ? DT_RIGHT : DT_LEFT);
  DrawText(hdc, w->text.c_str(), -1, &text_area, format);
  if (GetFocus() == w->h && !w->text.empty()) {
    RECT f = text_rect(hdc, w->text, text_area, format);
    InflateRect(&f, 1, 1);
    IntersectRect(&f, &f, &all);
    DrawFocusRect(hdc, &f);
  }
}

void paint_group(Window* w, HDC hdc, const RECT& all) {
  HBRUSH back = control_brush(w, hdc, CTLCOLOR_BTN);
  TEXTMETRIC tm;
  text_metrics(hdc, &tm);
  // The frame starts half a text line down, so its top edge runs through the middle of the
  // caption: 8 pixels down for a height of 16.
  RECT line{all.left, (SHORT)(all.top + tm.tmHeight / 2), all.right, all.bottom};
  FrameRect(hdc, &line, GetSysColorBrush(COLOR_WINDOWFRAME));
  if (w->text.empty()) return;
  RECT area{(SHORT)(all.left + tm.tmAveCharWidth), all.top, (SHORT)(all.right - tm.tmAveCharWidth),
            (SHORT)(all.top + tm.tmHeight)};
  RECT t = text_rect(hdc, w->text, area, DT_SINGLELINE | DT_LEFT);
  InflateRect(&t, 2, 0);
  // Wipes the frame line behind the caption, 2 pixels wider on each side, so it must come after
  // FrameRect and before DrawText. The rest of the box's inside is not filled.
  FillRect(hdc, &t, back);
  SetBkMode(hdc, TRANSPARENT);
  if (!w->enabled) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  DrawText(hdc, w->text.c_str(), -1, &area, DT_SINGLELINE | DT_LEFT);
}

// ---- list boxes ---------------------------------------------------------------------------------------
bool owner_draw_list(const Window* w) {
  if (w->cls == "combobox") return (w->style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
  return (w->style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}

bool variable_list(const Window* w) {
  return w->cls == "combobox" ? (w->style & CBS_OWNERDRAWVARIABLE) != 0 : (w->style & LBS_OWNERDRAWVARIABLE) != 0;
}

// An item with no measured height, or one of zero, takes the list's common height, so a heights
// vector shorter than the items does no harm.
int item_height_at(Window* w, int i) {
  if (variable_list(w) && i >= 0 && (size_t)i < w->heights.size() && w->heights[(size_t)i] > 0)
    return w->heights[(size_t)i];
  return list_item_height(w);
}

// height goes both ways: the caller's value is offered to the parent as the default and is
// replaced only by an answer above zero. An index without an item, such as 0 in an empty list,
// sends 0 as the item's data.
void measure(Window* w, int index, int* height) {
  MEASUREITEMSTRUCT mis{(UINT)(w->cls == "combobox" ? ODT_COMBOBOX : ODT_LISTBOX), w->id, (UINT)index, 0,
                        (UINT)*height, index >= 0 && (size_t)index < w->items.size() ? w->items[(size_t)index].second : 0};
  if (w->parent) SendMessage(w->parent, WM_MEASUREITEM, w->id, (LPARAM)&mis);
  if (mis.itemHeight > 0) *height = (int)mis.itemHeight;
}

// Draws the items of src (a list box, or the combo box whose drop-down list w is) into w.
void paint_items(Window* src, HDC hdc, const RECT& all, bool focused) {
  int n = (int)src->items.size();
  // Rows are laid out from 0, so the DC's origin must be the top left of the list; paint_combobox
  // moves the viewport for that reason.
  int y = 0;
  bool owner = owner_draw_list(src);
  int tab_unit = 0;
  TEXTMETRIC tm;
  text_metrics(hdc, &tm);
  std::vector<int> tabs;
  bool use_tabs = src->cls == "listbox" && (src->style & LBS_USETABSTOPS);
  if (use_tabs) {
    tab_unit = std::max(1, (int)tm.tmAveCharWidth);
    // Tab stops count quarters of the average character width: a stop at 32 with characters 7 wide
    // is 32 * 7 / 4 = 56 pixels. A list with no stops of its own gets one at 32.
    for (int t : src->tabs) tabs.push_back(t * tab_unit / 4);
    if (tabs.empty()) tabs.push_back(32 * tab_unit / 4);
  }
  // A list box's focus rectangle is on its caret; a combo box's drop-down list has it on the selection.
  int focus_item = src->cls == "listbox" ? src->caret : src->selection;
  // An item that starts above the bottom edge is still drawn, even if only part of it fits.
  for (int i = std::max(0, src->top); i < n && y < all.bottom; i++) {
    int ih = item_height_at(src, i);
    RECT r{all.left, (SHORT)y, all.right, (SHORT)(y + ih)};
    bool sel = i == src->selection;
    if (owner) {
      UINT state = owner_state(src, sel);
      // owner_state reports the focus of the whole window, so the flag is taken off the other
      // items here.
      if (!focused || i != focus_item) state &= ~ODS_FOCUS;
      draw_owner(src, hdc, src->cls == "combobox" ? ODT_COMBOBOX : ODT_LISTBOX, (UINT)i, state, r,
                 src->items[(size_t)i].second);
    } else {
      // The parent's text colour is kept, since a selected or disabled item changes it and the
      // next item must start from it again.
      COLORREF text = GetTextColor(hdc);
      if (sel) {
        FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else if (!src->enabled) {
        SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
      }
      SetBkMode(hdc, TRANSPARENT);
      const std::string& s = src->items[(size_t)i].first;
      if (use_tabs)
        TabbedTextOut(hdc, r.left + 2, r.top, s.c_str(), (int)s.size(), (int)tabs.size(), tabs.data(), r.left + 2);
      else
        TextOut(hdc, r.left + 2, r.top, s.c_str(), (int)s.size());
      SetTextColor(hdc, text);
      if (focused && i == focus_item) DrawFocusRect(hdc, &r);
    }
    y += ih;
  }
  // With no focus item, or no items at all, the rectangle goes where the first row would be, so
  // the user still sees that the list has the focus.
  if (focused && (focus_item < 0 || n == 0) && !owner) {
    RECT r{all.left, 0, all.right, (SHORT)list_item_height(src)};
    DrawFocusRect(hdc, &r);
  }
}

// ---- combo boxes ----------------------------------------------------------------------------------------
int combo_kind(const Window* w) { return (int)(w->style & 3); }

// A font 16 high gives a field of 24; the inset of 2 at top and bottom leaves 20 for the text.
int combo_field_height(Window* w) { return font_height(w) + 8; }

}  // namespace

HFONT control_font(const Window* w) { return w->font; }

void text_metrics(HDC hdc, TEXTMETRIC* tm) {
  *tm = TEXTMETRIC{};
  // Line loops step by tmHeight and other code divides by heights taken from it, so a failed or
  // non-positive reading is replaced by a plausible font.
  if (!GetTextMetrics(hdc, tm) || tm->tmHeight <= 0) {
    *tm = TEXTMETRIC{};
    tm->tmHeight = 16;
    tm->tmAscent = 13;
    tm->tmDescent = 3;
    tm->tmAveCharWidth = 7;
    tm->tmMaxCharWidth = 14;
  }
}

// Besides returning a brush, the message lets the parent set text and background colours in hdc,
// so call this before setting colours of the painter's own. A control whose parent is gone is
// answered by DefWindowProc, and an answer of 0 becomes the window colour's brush.
HBRUSH control_brush(Window* w, HDC hdc, int type) {
  HBRUSH b = 0;
  if (w->parent && window(w->parent))
    b = (HBRUSH)SendMessage(w->parent, WM_CTLCOLOR, hdc, MAKELONG(w->h, type));
  else
    b = (HBRUSH)DefWindowProc(w->h, WM_CTLCOLOR, hdc, MAKELONG(w->h, type));
  return b ? b : GetSysColorBrush(COLOR_WINDOW);
}

void paint_button(HWND h, HDC hdc) {
  Window* w = window(h);
  if (!w) return;
  RECT all = client_box(h);
  select_font(w, hdc);
  switch (w->style & 0xF) {
    // No background is filled and no WM_CTLCOLOR is sent here: the parent gets the bare rectangle
    // and the state, and paints all of it.
    case BS_OWNERDRAW: {
      UINT state = owner_state(w, w->pressed);
      draw_owner(w, hdc, ODT_BUTTON, 0, state, all, 0);
      break;
    }
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
      paint_check(w, hdc, all, false);
      break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      paint_check(w, hdc, all, true);
      break;
    case BS_GROUPBOX:
      paint_group(w, hdc, all);
      break;
    // A style value with no case of its own is painted as a push button, and so is BS_PUSHBUTTON.
    default:
      paint_push_button(w, hdc, all);
      break;
  }
}

// The text names the icon in the window's module ("#n" an id); the system's icons (IDI_*) are
// found by id without one. A name found nowhere shows the application icon.
HICON static_icon(Window* w) {
  // The icon is looked up once and kept, so later paints neither parse the text nor load again.
  if (w->icon) return w->icon;
  LPCSTR name = w->text.c_str();
  // Text "#32" becomes the id 32; a lone "#" is left as an ordinary name.
  if (w->text.size() > 1 && w->text[0] == '#') name = MAKEINTRESOURCE(std::atoi(name + 1));
  HICON generic = (HICON)(uintptr_t)IDI_APPLICATION;
  HICON icon = w->hinst ? LoadIcon(w->hinst, name) : 0;
  // The generic icon counts as not found, so an id the module lacks gets a second try among the
  // system's icons. Text names skip this step.
  if ((!icon || icon == generic) && IS_INTRESOURCE(name)) icon = LoadIcon(0, name);
  w->icon = icon ? icon : generic;
  return w->icon;
}

void paint_static(HWND h, HDC hdc) {
  Window* w = window(h);
  if (!w) return;
  RECT all = client_box(h);
  select_font(w, hdc);
  DWORD type = w->style & 0x1F;
  struct Solid {
    DWORD type;
    int color;
    bool frame;
  };
  static const Solid kSolids[] = {
      {SS_BLACKRECT, COLOR_WINDOWFRAME, false}, {SS_GRAYRECT, COLOR_BACKGROUND, false},
      {SS_WHITERECT, COLOR_WINDOW, false},      {SS_BLACKFRAME, COLOR_WINDOWFRAME, true},
      {SS_GRAYFRAME, COLOR_BACKGROUND, true},   {SS_WHITEFRAME, COLOR_WINDOW, true},
  };
  // Plain rectangles and frames are finished here, before control_brush, so the parent is not
  // asked for colours it could not change.
  for (const Solid& s : kSolids) {
    if (s.type != type) continue;
    if (s.frame)
      FrameRect(hdc, &all, GetSysColorBrush(s.color));
    else
      FillRect(hdc, &all, GetSysColorBrush(s.color));
    return;
  }
  HBRUSH back = control_brush(w, hdc, CTLCOLOR_STATIC);
  FillRect(hdc, &all, back);
  if (type == SS_ICON) {
    if (!DrawIcon(hdc, 0, 0, static_icon(w))) DrawIcon(hdc, 0, 0, (HICON)(uintptr_t)IDI_APPLICATION);
    return;
  }
  UINT format = DT_EXPANDTABS;
  switch (type) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    // Assigned, not added: a simple static drops the tab expansion that the other kinds get.
    case SS_SIMPLE: format = DT_SINGLELINE | DT_LEFT; break;
    case SS_LEFTNOWORDWRAP: format |= DT_LEFT; break;
    default: format |= DT_LEFT | DT_WORDBREAK; break;
  }
  if (w->style & SS_NOPREFIX) format |= DT_NOPREFIX;
  SetBkMode(hdc, TRANSPARENT);
  if (!w->enabled && GetSysColor(COLOR_GRAYTEXT) == 0) {
    // No solid grey for text: the text's ink put through a 50% grey, in the text colour.
    struct Text {
      const char* s;
      UINT format;
      RECT box;
    } text{w->text.c_str(), format, all};
    // Captures nothing, so that it converts to a plain function pointer; text, format and box
    // travel through the LPARAM. They are on this stack frame, which outlives the GrayString call.
    auto draw = [](HDC mem, LPARAM data, int) -> BOOL {
      auto* t = reinterpret_cast<Text*>(data);
      DrawText(mem, t->s, -1, &t->box, t->format);
      return TRUE;
    };
    GrayString(hdc, 0, draw, reinterpret_cast<LPARAM>(&text), 0, 0, 0, all.right, all.bottom);
    return;
  }
  if (!w->enabled) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  DrawText(hdc, w->text.c_str(), -1, &all, format);
}

// ---- edit fields --------------------------------------------------------------------------------------
namespace {

std::string shown_text(const Window* w) {
  // One mask character for each byte of the text, so the selection, caret and scroll positions
  // kept for w->text also fit the masked string.
  if (w->style & ES_PASSWORD) return std::string(w->text.size(), w->password ? w->password : '*');
  return w->text;
}

int extent(HDC hdc, const std::string& s, size_t from, size_t to) {
  // A reversed or empty range is zero wide, so callers need not order the two positions first.
  if (to <= from) return 0;
  return LOWORD(GetTextExtent(hdc, s.c_str() + from, (int)(to - from)));
}

constexpr int kEditMargin = 2;

}  // namespace

void paint_edit(HWND h, HDC hdc) {
  Window* w = window(h);
  if (!w) return;
  RECT all = client_box(h);
  select_font(w, hdc);
  HBRUSH back = control_brush(w, hdc, CTLCOLOR_EDIT);
  FillRect(hdc, &all, back);
  TEXTMETRIC tm;
  text_metrics(hdc, &tm);
  std::string s = shown_text(w);
  bool focused = GetFocus() == h;
  SetBkMode(hdc, TRANSPARENT);
  if (!w->enabled) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  if (w->style & ES_MULTILINE) {
    int y = 0;
    size_t at = 0;
    // The <= lets an empty last line take its turn, and at = end + 1 passes the size after it,
    // which ends the loop. "a\r\nb" draws "a" with the \r left off, moves to 3, draws "b" and
    // stops at 5.
    while (at <= s.size() && y < all.bottom) {
      size_t end = s.find('\n', at);
      if (end == std::string::npos) end = s.size();
      size_t stop = end > at && s[end - 1] == '\r' ? end - 1 : end;
      TextOut(hdc, kEditMargin, y, s.c_str() + at, (int)(stop - at));
      y += tm.tmHeight;
      at = end + 1;
    }
    return;
  }
  size_t len = s.size();
  // sel_end is where the caret stands; it is cut to the length because the indexing below must
  // stay within the text.
  size_t caret = std::min<size_t>(w->sel_end, len);
  // Scroll so that the caret stays inside the field.
  int room = std::max(1, all.right - 2 * kEditMargin);
  // A caret left of the view pulls the scroll back to it; the loop below moves the scroll on until
  // the caret fits. With characters 10 wide, room for 96 and the caret at 12, the widths are 120,
  // 110, 100 and 90, so scroll ends at 3. The value is stored in the window for the next paint.
  if ((size_t)w->scroll > caret) w->scroll = (int)caret;
  while (extent(hdc, s, (size_t)w->scroll, caret) >= room && (size_t)w->scroll < caret) w->scroll++;
  size_t first = std::min<size_t>((size_t)w->scroll, len);
  int x = kEditMargin;
  int total = extent(hdc, s, first, len);
  // Centring and right alignment are left out when an auto-scrolling field overflows, because they
  // would move the text away from the scrolled position.
  if (!(w->style & ES_AUTOHSCROLL) || total < room) {
    if (w->style & ES_CENTER) x = (all.right - total) / 2;
    if (w->style & ES_RIGHT) x = all.right - kEditMargin - total;
  }
  int y = std::max(0, (all.bottom - tm.tmHeight) / 2);
  // The anchor can lie after the caret, so the two ends are put in order before use.
  size_t a = std::min<size_t>(std::min(w->sel_start, w->sel_end), len);
  size_t b = std::min<size_t>(std::max(w->sel_start, w->sel_end), len);
  bool show_sel = (focused || (w->style & ES_NOHIDESEL)) && a < b;
  // With nothing to highlight both ends go to the end of the text: the first TextOut then draws
  // everything and the last one nothing.
  if (!show_sel) a = b = len;
  // A selection that begins left of the view is cut to its visible part.
  a = std::max(a, first);
  b = std::max(b, first);
  TextOut(hdc, x, y, s.c_str() + first, (int)(a - first));
  int xa = x + extent(hdc, s, first, a);
  if (b > a) {
    int xb = xa + extent(hdc, s, a, b);
    RECT sel{(SHORT)xa, (SHORT)y, (SHORT)xb, (SHORT)(y + tm.tmHeight)};
    FillRect(hdc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
    // The old colour is put back after the selected part, since the text behind it is drawn in the
    // normal colour.
    COLORREF old = SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    TextOut(hdc, xa, y, s.c_str() + a, (int)(b - a));
    SetTextColor(hdc, old);
    xa = xb;
  }
  TextOut(hdc, xa, y, s.c_str() + b, (int)(len - b));
  // There is one caret for the desktop's focus, so it is moved only while this window holds it; x
  // includes the alignment and scroll worked out above.
  if (focused && caret_window() == h) SetCaretPos(x + extent(hdc, s, first, std::max(caret, first)), y);
}

void edit_show_caret(Window* w) {
  HWND h = w->h;
  CreateCaret(h, 0, 1, font_height(w));
  // The repaint puts the new caret in place, as paint_edit is what computes its position. The
  // window is looked up again after CreateCaret.
  if ((w = window(h))) invalidate(w, nullptr, true, false, false);
  ShowCaret(h);
}

// ---- list boxes -----------------------------------------------------------------------------------------
int list_item_height(Window* w) {
  // A height already stored wins. A fixed owner-draw list asks its parent once and stores the
  // answer; other lists follow the font on each call, and a variable list uses the result just as
  // a fallback.
  if (w->item_height > 0) return w->item_height;
  int h = font_height(w);
  if (owner_draw_list(w) && !variable_list(w)) {
    measure(w, 0, &h);
    w->item_height = h;
  }
  return h;
}

// Measured from the first visible item, so items scrolled off the top are negative: with rows of
// 16 and top at 2, item 4 is at 32 and item 0 at -32.
int list_item_top(Window* w, int index) {
  int y = 0;
  if (index >= w->top)
    for (int i = w->top; i < index; i++) y += item_height_at(w, i);
  else
    for (int i = index; i < w->top; i++) y -= item_height_at(w, i);
  return y;
}

// Returns -1 above the list and below its last item; callers must take that as no item.
int list_item_at(Window* w, int y) {
  if (y < 0) return -1;
  int at = 0;
  for (int i = std::max(0, w->top); i < (int)w->items.size(); i++) {
    at += item_height_at(w, i);
    if (y < at) return i;
  }
  return -1;
}

// Counts whole rows only. In a client area 100 high, three items of 16 end at 48, and the 52
// pixels left count as 3 more, so the result is 6. It is at least 1, even for a list too low for
// one row.
void list_visible_count(Window* w, int* count) {
  RECT c = client_box(w->h);
  int y = 0, n = 0;
  for (int i = std::max(0, w->top); i < (int)w->items.size(); i++) {
    y += item_height_at(w, i);
    if (y > c.bottom) break;
    n++;
  }
  if (y <= c.bottom && w->items.size() > 0) {
    int ih = std::max(1, list_item_height(w));
    n += (c.bottom - y) / ih;  // room below the last item counts as lines
  }
  *count = std::max(1, n);
}

void list_update_scroll(Window* w) {
  int n = (int)w->items.size(), shown_count;
  list_visible_count(w, &shown_count);
  int max = std::max(0, n - shown_count);
  // After items are removed, top could point too far down; ten items with six shown allow at most
  // 4. Done for lists without a scroll bar too.
  w->top = std::clamp(w->top, 0, max);
  // Tests the style at creation, because ShowScrollBar takes WS_VSCROLL out of w->style; tested
  // there, a hidden bar could never come back.
  if (!(w->created_style & WS_VSCROLL)) return;
  w->bars[SB_VERT].min = 0;
  w->bars[SB_VERT].max = max;
  w->bars[SB_VERT].pos = w->top;
  // The bar shows only while there is something to scroll, unless the list keeps it.
  HWND h = w->h;
  if (!(w->style & LBS_DISABLENOSCROLL)) ShowScrollBar(h, SB_VERT, max > 0);
  // ShowScrollBar can send WM_SIZE, and its handler may destroy the list.
  if ((w = window(h))) invalidate_frame(w);
}

void paint_listbox(HWND h, HDC hdc) {
  Window* w = window(h);
  if (!w) return;
  // For a drop-down list the items, font and colours come from its combo box, while the size is
  // that of the popup h. If the combo box is gone, nothing is painted.
  Window* src = w->combo ? window(w->combo) : w;
  if (!src) return;
  RECT all = client_box(h);
  select_font(src, hdc);
  HBRUSH back = control_brush(src, hdc, CTLCOLOR_LISTBOX);
  FillRect(hdc, &all, back);
  paint_items(src, hdc, all, !w->combo && GetFocus() == h);
}

// The measured heights of a variable owner-draw list follow its items.
void list_sync_heights(Window* w, UINT code, int index) {
  if (!variable_list(w)) return;
  if (code == LB_RESETCONTENT) {
    w->heights.clear();
    return;
  }
  // Removes the entry so that later heights move down along with their items.
  if (code == LB_DELETESTRING && index >= 0 && (size_t)index < w->heights.size()) {
    w->heights.erase(w->heights.begin() + index);
    return;
  }
  if ((code == LB_ADDSTRING || code == LB_INSERTSTRING) && index >= 0) {
    int h = font_height(w);
    // measure reads the item's data from w->items, so the item must already be in the list when
    // this is called.
    measure(w, index, &h);
    // Gaps before index are filled with this height, which keeps the insert position within the
    // vector.
    if ((size_t)index > w->heights.size()) w->heights.resize((size_t)index, h);
    w->heights.insert(w->heights.begin() + index, h);
  }
}

// ---- combo boxes -------------------------------------------------------------------------------------------
void paint_combobox(HWND h, HDC hdc) {
  Window* w = window(h);
  if (!w) return;
  RECT all = client_box(h);
  select_font(w, hdc);
  HBRUSH back = control_brush(w, hdc, CTLCOLOR_EDIT);
  // A control lower than its usual field height keeps the field inside its client area.
  int field_h = std::min<int>(all.bottom, combo_field_height(w));
  FillRect(hdc, &all, back);
  int button = combo_kind(w) == CBS_SIMPLE ? 0 : GetSystemMetrics(SM_CXVSCROLL);
  RECT field{0, 0, (SHORT)(all.right - button), (SHORT)field_h};
  if (button) {
    RECT b{(SHORT)(all.right - button), 0, all.right, (SHORT)field_h};
    FrameRect(hdc, &b, GetSysColorBrush(COLOR_WINDOWFRAME));
    RECT face = b;
    InflateRect(&face, -1, -1);
    draw_bevel(hdc, face, w->dropped, 1);
    RECT arrow = face;
    // Leaves the bottom three rows of the face out of the arrow's area, for the bar drawn under
    // it.
    arrow.bottom = (SHORT)(arrow.bottom - 3);
    draw_arrow(hdc, arrow, 1, !w->enabled);
    int cx = (face.left + face.right - 1) / 2;
    // The bar is 7 pixels wide around cx and one row high.
    fill(hdc, cx - 3, face.bottom - 4, cx + 4, face.bottom - 3, w->enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    field.right = (SHORT)(field.right + 1);  // the field's right line is the button's left one
  }
  FrameRect(hdc, &field, GetSysColorBrush(COLOR_WINDOWFRAME));
  RECT text = field;
  InflateRect(&text, -2, -2);
  bool focused = GetFocus() == h;
  if (owner_draw_list(w)) {
    // With no valid selection the parent is not asked, and the field shows just its background.
    if (w->selection >= 0 && (size_t)w->selection < w->items.size())
      draw_owner(w, hdc, ODT_COMBOBOX, (UINT)w->selection, owner_state(w, focused), text,
                 w->items[(size_t)w->selection].second);
  } else {
    SetBkMode(hdc, TRANSPARENT);
    // Only a drop-down list without an edit part shows its field as selected when focused; the
    // others keep the normal colours.
    bool hilite = focused && combo_kind(w) == CBS_DROPDOWNLIST;
    if (hilite) {
      FillRect(hdc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else if (!w->enabled) {
      SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    }
    RECT t = text;
    t.left = (SHORT)(t.left + 1);
    // DT_NOPREFIX shows an '&' in the chosen item as it is.
    DrawText(hdc, w->text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    if (hilite) DrawFocusRect(hdc, &text);
  }
  if (combo_kind(w) == CBS_SIMPLE && all.bottom > field_h + 2) {
    RECT list{0, (SHORT)(field_h + 1), all.right, all.bottom};
    FrameRect(hdc, &list, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&list, -1, -1);
    // The old clip is dropped and replaced by the list's inside, so a half-visible last row cannot
    // run over the frame. The clip is set before the origin moves, because its rectangle is in the
    // coordinates used up to here.
    SelectClipRgn(hdc, 0);
    IntersectClipRect(hdc, list.left, list.top, list.right, list.bottom);
    SetViewportOrg(hdc, list.left, list.top);
    RECT inner{0, 0, (SHORT)(list.right - list.left), (SHORT)(list.bottom - list.top)};
    paint_items(w, hdc, inner, false);
    // The caller gets the DC back with its origin at the client corner.
    SetViewportOrg(hdc, 0, 0);
  }
}

void combo_show_drop(Window* w, bool show) {
  HWND h = w->h;
  // A simple combo box has nothing to drop, and asking for the state it already has sends no
  // notifications.
  if (combo_kind(w) == CBS_SIMPLE || w->dropped == show) return;
  if (show) {
    RECT r;
    GetWindowRect(h, &r);
    int field_h = combo_field_height(w);
    // drop_height includes the field. With 120, a field of 24 and three rows of 16, 96 are left,
    // and the next step cuts that to 3 * 16 + 2 = 50. The 2 is for the border; one row is the
    // least shown.
    int height = std::max(w->drop_height - field_h, list_item_height(w) + 2);
    int count = (int)w->items.size();
    height = std::min(height, std::max(1, count) * list_item_height(w) + 2);
    notify_parent(w, CBN_DROPDOWN);
    // The parent may destroy the combo box while handling CBN_DROPDOWN, so w is fetched again, and
    // once more after CreateWindow.
    if (!(w = window(h))) return;
    HWND drop = CreateWindow("combolbox", "", WS_POPUP | WS_BORDER, r.left, r.top + field_h, r.right - r.left,
                             height, h, 0, w->hinst, nullptr);
    if (!(w = window(h))) return;
    if (Window* d = window(drop)) {
      // Set before the popup is shown: without this link paint_listbox would take the popup for a
      // list of its own and find no items.
      d->combo = h;
      d->font = w->font;
      d->topmost = true;
      zorder_insert(d, HWND_TOP);
      // Shown without being activated, so the combo box's side keeps the focus.
      ShowWindow(drop, SW_SHOWNA);
    }
    w->drop = drop;
    w->dropped = true;
  } else {
    HWND drop = w->drop;
    // Cleared before DestroyWindow, so a nested call to close during the destruction sees the list
    // as closed and returns.
    w->drop = 0;
    w->dropped = false;
    if (drop) DestroyWindow(drop);
    if ((w = window(h))) notify_parent(w, CBN_CLOSEUP);
  }
  if ((w = window(h))) invalidate(w, nullptr, true, false, false);
}

LRESULT droplist_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window(h);
  if (!w) return 0;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(h, &ps);
      paint_listbox(h, hdc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      Window* c = window(w->combo);
      if (!c) return 0;
      // The rows are those of the combo box, but the popup starts at row 0 as they do, so its y
      // can be used unchanged. The SHORT cast keeps a negative y negative.
      int at = list_item_at(c, (SHORT)HIWORD(lp));
      // Copied because closing destroys this popup, and w with it.
      HWND combo = w->combo;
      // Closed before the choice is made, so code told of the new selection finds the list already
      // shut. A click below the last item just closes it.
      combo_show_drop(c, false);
      if (at >= 0) list_select(combo, at, false);
      return 0;
    }
  }
  return DefWindowProc(h, msg, wp, lp);
}

// ---- scroll bars -----------------------------------------------------------------------------------------------
void paint_scrollbar(HWND h, HDC hdc) {
  Window* w = window(h);
  if (!w) return;
  RECT all = client_box(h);
  control_brush(w, hdc, CTLCOLOR_SCROLLBAR);
  const Window::Bar& b = w->bars[SB_CTL];
  draw_scroll_bar(hdc, all, (w->style & SBS_VERT) != 0, b.min, b.max, b.pos, w->enabled);
}

LRESULT scrollbar_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window(h);
  if (!w) return 0;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(h, &ps);
      paint_scrollbar(h, hdc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      // Arrows give a line, the shaft a page, toward the click; then the end of the scroll.
      if (!w->enabled || !w->parent) return 0;
      bool vertical = (w->style & SBS_VERT) != 0;
      RECT all = client_box(h);
      int at = vertical ? (SHORT)HIWORD(lp) : (SHORT)LOWORD(lp);
      int length = vertical ? all.bottom : all.right;
      int size = vertical ? all.right : all.bottom;
      const Window::Bar& b = w->bars[SB_CTL];
      // What the thumb can travel: the length less two arrows and the thumb, each taken as a
      // square of the bar's thickness.
      int room = length - 3 * size;
      // For a bar 100 long and 16 thick, room is 52; position 5 in 0 to 10 puts the thumb at 16 +
      // 26 = 42. Clicks below 16 and from 84 are the arrows, 16 to 41 page up, 58 to 83 page down,
      // and the thumb itself sends its present position. An empty range keeps the thumb at the
      // first arrow.
      int thumb = size + (b.max > b.min && room > 0 ? (b.pos - b.min) * room / (b.max - b.min) : 0);
      WORD code = at < size ? SB_LINEUP : at >= length - size ? SB_LINEDOWN : at < thumb ? SB_PAGEUP
                  : at >= thumb + size                                      ? SB_PAGEDOWN
                                                                            : SB_THUMBPOSITION;
      UINT scroll = vertical ? WM_VSCROLL : WM_HSCROLL;
      HWND parent = w->parent;
      // The control does not move its own position: the parent does so with SetScrollPos. The
      // parent's handle was copied because its handler may destroy this window before the second
      // message.
      SendMessage(parent, scroll, code, MAKELONG(b.pos, h));
      SendMessage(parent, scroll, SB_ENDSCROLL, MAKELONG(0, h));
      return 0;
    }
    case WM_ENABLE:
      invalidate(w, nullptr, true, false, false);
      return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace dsk

using namespace dsk;

// Fills out even when it returns null. SB_CTL is accepted only for a scroll bar control, while the
// other two name a window's own bars; values outside the three, such as SB_BOTH, give null.
static Window::Bar* bar_of(HWND h, int bar, Window** out) {
  Window* w = window(h);
  *out = w;
  if (!w || bar < SB_HORZ || bar > SB_CTL) return nullptr;
  if (bar == SB_CTL && w->cls != "scrollbar") return nullptr;
  return &w->bars[bar];
}

// A control's bar is its client area; a window's own bars belong to the frame and need the frame
// repainted.
static void bar_changed(Window* w, int bar, BOOL redraw) {
  if (!redraw) return;
  if (bar == SB_CTL)
    invalidate(w, nullptr, true, false, false);
  else
    invalidate_frame(w);
}

int SetScrollPos(HWND h, int bar, int pos, BOOL redraw) {
  Window* w;
  Window::Bar* b = bar_of(h, bar, &w);
  if (!b) return 0;
  int old = b->pos;
  // The range may be given in reverse, and std::clamp needs its low end first. In a range of 0 to
  // 10, 15 becomes 10.
  b->pos = std::clamp(pos, std::min(b->min, b->max), std::max(b->min, b->max));
  bar_changed(w, bar, redraw);
  return old;
}

int GetScrollPos(HWND h, int bar) {
  Window* w;
  Window::Bar* b = bar_of(h, bar, &w);
  return b ? b->pos : 0;
}

void SetScrollRange(HWND h, int bar, int min, int max, BOOL redraw) {
  Window* w;
  Window::Bar* b = bar_of(h, bar, &w);
  if (!b) return;
  b->min = min;
  b->max = max;
  // The old position is pulled into the new range, so the thumb stays within the shaft.
  b->pos = std::clamp(b->pos, std::min(min, max), std::max(min, max));
  // An empty range hides a window's own bar.
  if (bar != SB_CTL) ShowScrollBar(h, bar, min != max);
  // Showing or hiding the bar sends WM_SIZE, after which the window may be gone.
  if ((w = window(h))) bar_changed(w, bar, redraw);
}

// Either pointer may be null, and a window without such a bar reports 0 to 0.
void GetScrollRange(HWND h, int bar, int* min, int* max) {
  Window* w;
  Window::Bar* b = bar_of(h, bar, &w);
  if (min) *min = b ? b->min : 0;
  if (max) *max = b ? b->max : 0;
}

void ShowScrollBar(HWND h, int bar, BOOL show) {
  Window* w = window(h);
  if (!w) return;
  // Here h is the scroll bar control itself, so the whole window is shown or hidden.
  if (bar == SB_CTL) {
    ShowWindow(h, show ? SW_SHOWNA : SW_HIDE);
    return;
  }
  // Values other than the two single bars, such as SB_BOTH, act on both at once.
  DWORD bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : (WS_HSCROLL | WS_VSCROLL);
  DWORD style = show ? (w->style | bits) : (w->style & ~bits);
  // Stops when nothing changes, which also keeps a WM_SIZE handler that sets the same range from
  // starting another round of WM_SIZE.
  if (style == w->style) return;
  // The style is stored before client_rect is called, so that the size sent below reflects the
  // bar's new state.
  w->style = style;
  // The client area changes: the window is told and repainted.
  RECT c = client_rect(w);
  invalidate(w, nullptr, true, true, true);
  update_dcs(w);
  // Sent last, with repaint and DCs already up to date: the handler may draw at once or destroy
  // the window, and w is not used after it.
  SendMessage(h, WM_SIZE, 0, MAKELONG(c.right - c.left, c.bottom - c.top));
}
