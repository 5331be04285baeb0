// The terminal's window: the session as a 3270 display shows it. The presentation space in a
// fixed font, each field in its colour and highlight, the cursor as an inverted cell, and the
// status line under a rule below the screen.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gdi/gdi.h"
#include "terminal/terminal.h"

namespace {

// An attribute has both top bits set, so values from 0xC0 up mark the start of a field and take a
// position on the screen.
bool is_fa(BYTE b) { return (b & 0xC0) == 0xC0; }
bool fa_protected(BYTE fa) { return (fa & 0x20) != 0; }
// The two bits 0x0C are read as one value: 0x08 is intensified, 0x0C is hidden, and the other two
// are normal. 0xC8 is therefore intensified, while 0xCC is hidden and not intensified.
bool fa_intensified(BYTE fa) { return (fa & 0x0C) == 0x08; }
bool fa_hidden(BYTE fa) { return (fa & 0x0C) == 0x0C; }

const int kMargin = 2;  // pixels around the screen
const int kRuleGap = 3; // pixels between the last row and the status line, the rule in the middle

}  // namespace

// Entry 0, the colour of attribute cells, is the same green as 4. The mask keeps any argument
// inside the table.
COLORREF term_colour(int colour) {
  static const COLORREF colours[8] = {RGB(0, 255, 0),   RGB(0, 0, 255),   RGB(255, 0, 0),   RGB(255, 0, 255),
                                      RGB(0, 255, 0),   RGB(0, 255, 255), RGB(255, 255, 0), RGB(255, 255, 255)};
  return colours[colour & 7];
}

void term_cells(const TermScreen& s, const TermTables& t, std::vector<TermCell>* out) {
  int size = term_size(s);
  out->assign((size_t)size, TermCell{});
  // The field in force at position 0 is the last one on the screen (fields wrap).
  BYTE fa = 0, field_ea = 0;
  // On a screen without attributes fa stays 0, and characters get the look of unprotected normal
  // text, colour 4.
  for (int p = size - 1; p >= 0; p--)
    if (is_fa(s.ps[p])) {
      fa = s.ps[p];
      field_ea = s.attr[p];
      break;
    }
  for (int p = 0; p < size; p++) {
    TermCell& c = (*out)[(size_t)p];
    BYTE b = s.ps[p];
    if (is_fa(b)) {
      fa = b;
      field_ea = s.attr[p];
      c.ch = ' ';
      c.field_attribute = true;
      c.colour = 0;
      continue;
    }
    BYTE ea = s.attr[p];
    // Colour and highlight fall back to the field separately. A character with 0x40 in a field
    // with 0xE8 takes its own highlight 1 but the field's colour 5.
    int colour = (ea & 0x38) ? (ea >> 3) & 7 : (field_ea >> 3) & 7;
    int highlight = (ea & 0xC0) ? ea >> 6 : field_ea >> 6;
    c.intensified = fa && fa_intensified(fa);
    if (colour == 0) {
      // The base colours of a display without extended colours, by protection and intensity.
      bool prot = fa && fa_protected(fa);
      colour = prot ? (c.intensified ? 7 : 1) : (c.intensified ? 2 : 4);
    }
    c.colour = (BYTE)colour;
    c.highlight = (BYTE)highlight;
    BYTE ch = t.to_ansi[b];
    // Hidden text is replaced here, so painting from the cells cannot show it. A code without an
    // ANSI character also becomes a blank.
    c.ch = (fa && fa_hidden(fa)) || !ch ? ' ' : ch;
  }
}

// The extra row is the status line. For 24 by 80 with cells of 8 by 13 the window is 4 + 640 = 644
// wide and 4 + 25 * 13 + 3 = 332 high.
void term_window_layout(int rows, int columns, int cell_w, int cell_h, int* width, int* height) {
  *width = 2 * kMargin + columns * cell_w;
  *height = 2 * kMargin + (rows + 1) * cell_h + kRuleGap;
}

int term_status_top(int rows, int cell_h) { return kMargin + rows * cell_h + kRuleGap; }

// Returns false when the shapes differ or the cell lists do not fit, and then the whole window
// needs painting. True with an empty list means nothing looks different. Only the cell size is
// taken from p, so a change of blink phase or cursor_on is not noticed here.
bool term_changed_bands(const TermScreen& before, const std::vector<TermCell>& was, const TermScreen& after,
                        const std::vector<TermCell>& now, const TermPaint& p, std::vector<RECT>* out) {
  out->clear();
  int columns = term_columns(after), size = term_size(after);
  if (columns != term_columns(before) || size != term_size(before) || columns <= 0 || size <= 0) return false;
  if (was.size() != (size_t)size || now.size() != (size_t)size) return false;
  // Rounds up, so a last row that is not full still counts; the compare below shortens its length
  // to fit.
  int rows = (size + columns - 1) / columns;
  // With five bytes for five members there is no padding, whose stray values could make equal
  // cells compare as different.
  static_assert(sizeof(TermCell) == 5, "cells are compared row by row as bytes");
  std::vector<bool> dirty((size_t)rows, false);
  for (int row = 0; row < rows; row++) {
    int from = row * columns, n = std::min(columns, size - from);
    dirty[(size_t)row] = std::memcmp(&was[(size_t)from], &now[(size_t)from], sizeof(TermCell) * (size_t)n) != 0;
  }
  // The cursor is not part of the cells, so the row it left and the row it entered are marked
  // separately.
  int from = term_cursor(before), to = term_cursor(after);
  if (from != to) {
    dirty[(size_t)(from / columns)] = true;
    dirty[(size_t)(to / columns)] = true;
  }
  int width = 2 * kMargin + columns * p.cell_w;
  for (int row = 0; row < rows; row++) {
    if (!dirty[(size_t)row]) continue;
    // Neighbouring dirty rows join into one band: rows 5 to 10 reach from 2 + 5 * cell_h to 2 + 11
    // * cell_h.
    int last = row;
    while (last + 1 < rows && dirty[(size_t)(last + 1)]) last++;
    RECT band;
    SetRect(&band, 0, kMargin + row * p.cell_h, width, kMargin + (last + 1) * p.cell_h);
    out->push_back(band);
    row = last;
  }
  if (std::memcmp(before.status, after.status, sizeof before.status) != 0) {
    RECT line;
    int top = term_status_top(rows, p.cell_h);
    SetRect(&line, 0, top, width, top + p.cell_h);
    out->push_back(line);
  }
  return true;
}

void term_paint(HDC dc, const TermScreen& s, const TermTables& t, const TermPaint& p) {
  int columns = term_columns(s), size = term_size(s);
  if (columns <= 0 || size <= 0) return;
  int rows = (size + columns - 1) / columns;
  std::vector<TermCell> own;
  // Cells handed in are used only if their number fits the screen. As size is above 0 here, own is
  // empty exactly when they are used.
  if (!p.cells || p.cells->size() != (size_t)size) term_cells(s, t, &own);
  const std::vector<TermCell>& cells = own.empty() ? *p.cells : own;
  HGDIOBJ old_font = SelectObject(dc, p.font);
  // Opaque text paints its background too, so blanks wipe out what stood there before.
  SetBkMode(dc, OPAQUE);
  int cursor = term_cursor(s);
  int width = 2 * kMargin + columns * p.cell_w;
  for (int row = 0; row < rows; row++) {
    int y = kMargin + row * p.cell_h;
    // A row is drawn when its cells, or its neighbours' into which a glyph might reach, are in
    // the clip: what it draws elsewhere would be clipped away.
    RECT reach;
    SetRect(&reach, 0, y - p.cell_h, width, y + 2 * p.cell_h);
    if (!RectVisible(dc, &reach)) continue;
    // Runs of one look along the row.
    for (int col = 0; col < columns && row * columns + col < size;) {
      const TermCell& first = cells[(size_t)(row * columns + col)];
      int n = 0;
      char text[132];
      // A run also ends when text is full, and the outer loop carries on from there, so rows
      // longer than 132 columns are drawn in pieces.
      while (col + n < columns && row * columns + col + n < size && n < (int)sizeof text) {
        const TermCell& c = cells[(size_t)(row * columns + col + n)];
        if (c.colour != first.colour || c.highlight != first.highlight || c.intensified != first.intensified) break;
        text[n++] = (char)c.ch;
      }
      bool hidden_by_blink = first.highlight == TERM_HL_BLINK && !p.blink_on;
      if (hidden_by_blink)
        for (int i = 0; i < n; i++) text[i] = ' ';
      COLORREF fg = term_colour(first.colour), bg = RGB(0, 0, 0);
      if (first.highlight == TERM_HL_REVERSE) std::swap(fg, bg);
      SelectObject(dc, first.intensified && p.bold ? p.bold : p.font);
      SetTextColor(dc, fg);
      SetBkColor(dc, bg);
      int x = kMargin + col * p.cell_w;
      TextOut(dc, x, y, text, n);
      // Attribute cells alone have colour 0, so they share no run with characters and testing the
      // first cell is enough. The line comes after TextOut, whose opaque background would cover
      // it.
      if (first.highlight == TERM_HL_UNDERSCORE && !first.field_attribute) {
        RECT line;
        SetRect(&line, x, y + p.cell_h - 1, x + n * p.cell_w, y + p.cell_h);
        HBRUSH brush = CreateSolidBrush(fg);
        FillRect(dc, &line, brush);
        DeleteObject(brush);
      }
      col += n;
    }
  }
  // Inverting works on pixels already drawn, so it follows the rows. Any row touching the clip has
  // just been redrawn, so this does not undo an earlier inversion.
  if (p.cursor_on && cursor >= 0 && cursor < size) {
    int x = kMargin + cursor % columns * p.cell_w, y = kMargin + cursor / columns * p.cell_h;
    RECT cell;
    SetRect(&cell, x, y, x + p.cell_w, y + p.cell_h);
    InvertRect(dc, &cell);
  }
  // The rule and the status line.
  int rule_y = kMargin + rows * p.cell_h + kRuleGap / 2;
  RECT rule;
  // kRuleGap / 2 is 1, which puts the one-pixel rule in the middle of the three-pixel gap.
  SetRect(&rule, kMargin, rule_y, kMargin + columns * p.cell_w, rule_y + 1);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &rule, blue);
  DeleteObject(blue);
  int top = term_status_top(rows, p.cell_h);
  RECT reach;
  SetRect(&reach, 0, top - p.cell_h, width, top + 2 * p.cell_h);
  if (RectVisible(dc, &reach)) {
    std::vector<BYTE> status;
    std::string text = term_status_text(s, t);
    // If the text cannot be converted, a line of blanks is drawn instead, which still wipes the
    // old status.
    if (!term_utf8_to_ansi(text, &status)) status.assign(TERM_STATUS_COLUMNS, ' ');
    SelectObject(dc, p.font);
    SetTextColor(dc, RGB(0, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    TextOut(dc, kMargin, top, (const char*)status.data(), (int)status.size());
  }
  // Puts the caller's font back, so that p.font and p.bold are no longer selected and may be
  // deleted.
  SelectObject(dc, old_font);
}
