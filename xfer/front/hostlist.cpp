// Reading the host's own file list screens: page recognition and the parsers that take the
// names off a page. Every row and column read is checked against the screen's geometry, so
// settings from the ini file that name rows beyond the screen read nothing rather than past it.
#include <string>

#include "xfer/front/qtran.h"

namespace {

// Each page passes two steps that share one FtListPage. A page_there function first decides
// whether the screen is finished, returning 0 if so and 1 to keep waiting; for TSO it also records
// the last list row and whether the list ends there. The parser for that kind of list then appends
// its lines to the FtList and returns 0 to go on or 3 at the end of the list. Because page_seen,
// header_seen and first_row carry over between pages, one FtListPage has to serve a whole list.
const uint8_t BLANK = 0x10;

struct View {
  const FtScreen* s;
  const uint8_t* xlt;
  FtGeometry g;
  // A size outside 1..FT_PS_MAX counts as an empty screen: at() then gives -1 everywhere, even
  // though the geometry falls back to 24 rows of 80.
  int size() const { return s->size > 0 && s->size <= FT_PS_MAX ? s->size : 0; }
  int at(int pos) const { return pos >= 0 && pos < size() ? s->cells[pos] : -1; }
  char ch(int pos) const {
    int c = at(pos);
    return c < 0 ? 0 : (char)xlt[c];
  }
  // An empty text matches at any position, so callers with a configurable text must rule that out
  // first.
  bool matches(int pos, std::string_view text) const {
    for (size_t i = 0; i < text.size(); ++i)
      if (at(pos + (int)i) < 0 || ch(pos + (int)i) != text[i]) return false;
    return true;
  }
  // Columns a..b of a row, translated, blanks dropped when asked.
  std::string cols(int row, int a, int b, bool drop_blanks) const {
    std::string r;
    for (int c = a; c <= b && c < g.cols; ++c) {
      int cell = at(row * g.cols + c);
      if (cell < 0) break;
      // The test is on the raw cell, so another cell value that merely translates to a space is
      // kept.
      if (drop_blanks && cell == BLANK) continue;
      r += (char)xlt[cell];
    }
    return r;
  }
  // From a column of a row up to the first field attribute, at most one screen width.
  std::string to_attribute(int row, int col) const {
    std::string r;
    for (int c = col; c < g.cols; ++c) {
      int cell = at(row * g.cols + c);
      if (cell < 0 || ft_is_attribute((uint8_t)cell)) break;
      r += (char)xlt[cell];
    }
    return r;
  }
  bool last_is_attribute() const { return size() > 0 && ft_is_attribute(s->cells[size() - 1]); }
};

View view(const FtScreen* s, const uint8_t* xlt) { return View{s, xlt, ft_list_geometry(s->size)}; }

// Skips blanks and stops at any other non-digit, so "1 024K" gives 1024 and an empty text gives 0.
// Values wrap modulo 2^32.
uint32_t number(std::string_view s) {
  uint32_t v = 0;
  for (char ch : s)
    if (ch >= '0' && ch <= '9') v = v * 10 + (uint32_t)(ch - '0');
    else if (ch != ' ') break;
  return v;
}

// Keeps the last five lines in view as the list grows: 12 lines give a top index of 7.
void scroll(const FtList* list, FtListPage* pg) {
  if (list->count > 5) pg->top_index = list->count - 5;
}

int clamp_row(int row, const FtGeometry& g) { return row < 0 ? 0 : row >= g.rows ? g.rows - 1 : row; }

}  // namespace

FtGeometry ft_list_geometry(int ps_size) {
  switch (ps_size) {
    case 2560: return {80, 32, 26};
    case 3440: return {80, 43, 37};
    case 3564: return {132, 27, 21};
    default: return {80, 24, 18};
  }
}

bool ft_is_attribute(uint8_t cell) { return cell >= 0xC0; }

// Searches backwards starting with pos itself and wraps from cell 0 to the last cell: on 1920
// cells, pos 2 tries 2, 1, 0, 1919 and so on. A pos off the screen starts at the last cell; -1
// means no attribute or a bad size.
int ft_find_attribute_before(const FtScreen* s, int pos) {
  int n = s->size > 0 && s->size <= FT_PS_MAX ? s->size : 0;
  if (n == 0) return -1;
  if (pos < 0 || pos >= n) pos = n - 1;
  for (int i = 0; i < n; ++i) {
    int p = (pos - i + n) % n;
    if (ft_is_attribute(s->cells[p])) return p;
  }
  return -1;
}

FtListKeys ft_list_keys(const FTPROF* p, bool tso) {
  if (tso) return {0x8001, 0x800A};  // PA1, Enter
  // PF keys are consecutive codes from 0x8020, so PF3 is 0x8022. A stored key outside 1..24, such
  // as 0, takes the fallback.
  auto pf = [](int n, int fallback) { return (uint16_t)(0x8020 + ((n >= 1 && n <= 24) ? n : fallback) - 1); };
  return {pf(p->quit_key, 3), pf(p->forward_key, 8)};
}

int ft_cms_page_there(const FtScreen* s, const uint8_t xlt[256], const FtListSettings* set, FtListPage* pg) {
  View v = view(s, xlt);
  // The identifying text is required on the first page only; later pages count as finished once
  // the last cell holds an attribute.
  if (pg->page_seen) return v.last_is_attribute() ? 0 : 1;
  if (set->cms_ident_row < 1 || set->cms_ident_col < 1 || set->cms_ident_col > v.g.cols) return 1;
  // The settings count rows and columns from 1: row 1, column 11 is cell 10.
  int pos = (set->cms_ident_row - 1) * v.g.cols + set->cms_ident_col - 1;
  if (set->cms_ident.empty() || !v.matches(pos, set->cms_ident)) return 1;
  pg->page_seen = true;
  return 0;
}

int ft_tso_page_there(const FtScreen* s, const uint8_t xlt[256], FtListPage* pg) {
  View v = view(s, xlt);
  if (pg->page_seen && !v.last_is_attribute()) return 1;
  int cols = v.g.cols, cursor = s->cursor;
  int cursor_row = cursor / cols;
  bool done = false;
  // READY is sought one row above the cursor and one column to its right. With 80 columns and the
  // cursor at 800, that is cell 721 in row 9, and the list ends at row 8. A cursor still at
  // command_cursor is not taken as the end of the output.
  if (cursor_row != 0 && cursor != pg->command_cursor && v.matches(cursor - cols + 1, "READY")) {
    pg->last_row = cursor_row - 2;
    pg->complete = true;
    done = true;
  }
  if (!done) {
    if (cursor < 5 || !v.matches(cursor - 4, "***")) return 1;
    int stars_row = (cursor - 4) / cols;
    if (v.matches(cursor - 4 - cols, "READY")) {
      pg->last_row = stars_row - 2;
      pg->complete = pg->forward_needed = true;
    } else {
      pg->last_row = stars_row - 1;
      // Stars right below the list on the bottom row mean more pages follow. On 24 rows, stars in
      // row 23 give last_row 22 and the list goes on; stars in row 22 give 21, below the limit of
      // 22, so it is complete.
      if (pg->last_row < v.g.rows - 2) pg->complete = pg->forward_needed = true;
    }
  }
  pg->page_seen = true;
  return 0;
}

int ft_parse_cms_page(const FtScreen* s, const uint8_t xlt[256], const FtListSettings* set, FtListPage* pg,
                      FtList* list) {
  View v = view(s, xlt);
  int first = 2, last = v.g.default_last_row;
  // The configured rows count from 1, the built-in range from 0. Clamping afterwards turns a
  // configured 0, which becomes -1, into row 0.
  if (set->cms_def_range != 1) first = set->cms_first_row - 1, last = set->cms_last_row - 1;
  first = clamp_row(first, v.g);
  last = clamp_row(last, v.g);
  for (int row = first; row <= last; ++row) {
    int cell = v.at(row * v.g.cols);
    // A null cell in column 0 ends the whole list, keeping the lines already added; any other
    // non-blank cell ends only this page.
    if (cell == 0) return 3;
    if (cell != BLANK) break;
    std::string fmt = v.cols(row, 27, 27, false);
    uint32_t size = number(v.cols(row, 33, 38, true)) * number(v.cols(row, 44, 50, true));
    // Five fields, each closed by a tab, the last one too: ft_cms_line_fixed_size relies on this
    // layout. The size is the product of two columns, so 80 and 25 are stored as 2000.
    list->add(v.cols(row, 6, 13, true) + "\t" + v.cols(row, 15, 22, true) + "\t" + v.cols(row, 24, 25, true) + "\t" +
              fmt + "\t" + std::to_string(size) + "\t");
  }
  scroll(list, pg);
  return 0;
}

static int tso_page(const FtScreen* s, const uint8_t xlt[256], const FtListSettings* set, FtListPage* pg,
                    FtList* list, bool members) {
  View v = view(s, xlt);
  if (pg->first_row == v.g.rows - 1) {
    pg->send_forward = true;
    pg->first_row = 0;
    return 1;
  }
  if (set->tso_def_first_row == 0 && pg->first_row != 0) pg->first_row = clamp_row(set->tso_first_row, v.g);
  // last_row can be negative when READY stands near the top; the loop then reads no rows.
  int last = pg->last_row < v.g.rows ? pg->last_row : v.g.rows - 1;
  for (int row = pg->first_row; row <= last; ++row) {
    if (!members) {
      std::string text = v.to_attribute(row, 1);
      size_t dot = text.find('.');
      // The catalog pads the name with blanks; the list shows the name alone.
      size_t end = text.find_last_not_of(' ');
      // Drops everything through the first dot: in "USER1.DATA.TEXT  " dot is 5 and end is 14,
      // giving the 9 characters "DATA.TEXT". Rows without a dot, or with nothing after it, add no
      // line.
      if (dot != std::string::npos && end > dot) list->add(text.substr(dot + 1, end - dot));
    } else if (!pg->header_seen) {
      // Rows up to and including the heading are skipped; header_seen stays set, so later pages
      // are taken from their first row.
      if (v.cols(row, 3, 9, false) == "MEMBERS") pg->header_seen = true;
    } else {
      list->add(v.to_attribute(row, 3));
    }
  }
  scroll(list, pg);
  if (pg->complete) {
    if (pg->forward_needed) pg->send_forward = true;
    return 3;
  }
  pg->first_row = 0;
  return 0;
}

int ft_parse_tso_catalog_page(const FtScreen* s, const uint8_t xlt[256], const FtListSettings* set,
                              FtListPage* pg, FtList* list) {
  return tso_page(s, xlt, set, pg, list, false);
}

int ft_parse_tso_member_page(const FtScreen* s, const uint8_t xlt[256], const FtListSettings* set,
                             FtListPage* pg, FtList* list) {
  return tso_page(s, xlt, set, pg, list, true);
}

// Gives the stored size for record format F only; another format, or a line with fewer than five
// tabs, gives 0.
uint32_t ft_cms_line_fixed_size(std::string_view line) {
  std::string_view f[5];
  for (int i = 0; i < 5; ++i) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return 0;
    f[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  return f[3] == "F" ? number(f[4]) : 0;
}
