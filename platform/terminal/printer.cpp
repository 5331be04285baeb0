// The terminal's printer device: a print job's text laid out in pages (SCS for LU1, the
// presentation space's rows for LU3 and local copy) and each page drawn through a printer DC.
#include <algorithm>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "terminal/terminal.h"

namespace {

// SCS control codes.
enum : BYTE {
  SCS_HT = 0x05,
  SCS_RNL = 0x06,
  SCS_VT = 0x0B,
  SCS_FF = 0x0C,
  SCS_CR = 0x0D,
  SCS_NL = 0x15,
  SCS_BS = 0x16,
  SCS_IRS = 0x1E,
  SCS_LF = 0x25,
  SCS_FORMAT = 0x2B,  // 2B class length data: SHF, SVF and the rest
  SCS_PP = 0x34,      // presentation position: 34 kind value
  SCS_TRN = 0x35,     // transparent: 35 length data
  SCS_SPACE = 0x40,
};
enum : BYTE { SCS_SHF = 0xC1, SCS_SVF = 0xC2 };
enum : BYTE { PP_AH = 0xC0, PP_RH = 0xC8, PP_AV = 0x4C, PP_RV = 0x48 };

void rtrim(std::string* s) {
  while (!s->empty() && s->back() == ' ') s->pop_back();
}

void end_page(TermPrintLayout* l) {
  if (l->page.empty()) return;
  l->pages.push_back(std::move(l->page));
  l->page.clear();
}

void end_line(TermPrintLayout* l) {
  rtrim(&l->line);
  l->page.push_back(std::move(l->line));
  l->line.clear();
  if ((int)l->page.size() >= l->lines) end_page(l);
}

void new_line(TermPrintLayout* l) {
  end_line(l);
  l->col = 0;
}

void put_char(TermPrintLayout* l, BYTE c) {
  if (l->col >= l->columns) new_line(l);
  if ((int)l->line.size() < l->col) l->line.resize((size_t)l->col, ' ');
  if ((int)l->line.size() == l->col) l->line += (char)c;
  else if (c != ' ') l->line[(size_t)l->col] = (char)c;  // overstrike: the blank keeps what is there
  l->col++;
}

// Form feed: a new page, unless the printer is at the top of one already.
void form_feed(TermPrintLayout* l) {
  if (!l->line.empty()) end_line(l);
  end_page(l);
  l->col = 0;
}

// Absolute vertical position: a line above the current one is on the next page.
void to_line(TermPrintLayout* l, int line) {
  if (line < 1 || line > l->lines) return;
  int current = (int)l->page.size() + 1;
  if (line < current) {
    form_feed(l);
    current = 1;
  }
  for (; current < line; current++) end_line(l);
}

// A control that needs more bytes than the chain has left: 0 (it waits for the next chain).
int scs_control(TermPrintLayout* l, const BYTE* p, int left, const TermTables& t) {
  switch (p[0]) {
    case SCS_NL:
    case SCS_RNL:
    case SCS_IRS:
    case SCS_VT:
      new_line(l);
      return 1;
    case SCS_CR:
      l->col = 0;
      return 1;
    case SCS_LF:
      end_line(l);
      return 1;
    case SCS_FF:
      form_feed(l);
      return 1;
    case SCS_HT:
      l->col = std::min(l->columns, (l->col / 8 + 1) * 8);
      return 1;
    case SCS_BS:
      if (l->col > 0) l->col--;
      return 1;
    case SCS_FORMAT: {
      if (left < 3) return 0;
      int len = p[2] ? p[2] : 1;  // the length counts itself
      if (left < 2 + len) return 0;
      int value = len >= 2 ? p[3] : 0;
      if (p[1] == SCS_SHF) l->columns = value ? value : TERM_PRINT_COLUMNS;
      if (p[1] == SCS_SVF) l->lines = value ? value : TERM_PRINT_LINES;
      return 2 + len;
    }
    case SCS_PP: {
      if (left < 3) return 0;
      int v = p[2];
      if (p[1] == PP_AH && v >= 1) l->col = std::min(v - 1, l->columns);
      if (p[1] == PP_RH) l->col = std::min(l->col + v, l->columns);
      if (p[1] == PP_AV) to_line(l, v);
      if (p[1] == PP_RV)
        for (int i = 0; i < v; i++) end_line(l);
      return 3;
    }
    case SCS_TRN: {
      if (left < 2) return 0;
      int len = p[1];
      if (left < 2 + len) return 0;
      for (int i = 0; i < len; i++) {
        BYTE c = t.ebcdic_to_ansi[p[2 + i]];
        put_char(l, c >= 0x20 ? c : ' ');
      }
      return 2 + len;
    }
    default:
      return 1;  // other one-byte controls (bell, null, ...) print nothing
  }
}

}  // namespace

void term_print_scs(TermPrintLayout* l, const BYTE* data, int n, const TermTables& t) {
  std::string bytes = l->scs_left;
  bytes.append((const char*)data, (size_t)(n > 0 ? n : 0));
  l->scs_left.clear();
  const BYTE* p = (const BYTE*)bytes.data();
  int left = (int)bytes.size();
  while (left > 0) {
    if (p[0] >= SCS_SPACE) {
      BYTE c = t.ebcdic_to_ansi[p[0]];
      put_char(l, c >= 0x20 ? c : ' ');
      p++, left--;
      continue;
    }
    int used = scs_control(l, p, left, t);
    if (used == 0) {
      l->scs_left.assign((const char*)p, (size_t)left);
      break;
    }
    p += used, left -= used;
  }
}

int term_print_line_length(int format, const TermScreen& s) {
  switch (format) {
    case 1: return 40;
    case 2: return 64;
    case 3: return 80;
    default: return term_columns(s);
  }
}

void term_print_screen(TermPrintLayout* l, const TermScreen& s, const TermTables& t, int line_length) {
  std::string cells = term_visible_ansi(s, t);
  if (line_length <= 0) line_length = term_columns(s);
  std::vector<std::string> rows;
  for (size_t at = 0; at < cells.size(); at += (size_t)line_length) {
    std::string row = cells.substr(at, (size_t)line_length);
    rtrim(&row);
    rows.push_back(row);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  if (!l->line.empty()) new_line(l);
  for (std::string& row : rows) {
    l->line = row;
    new_line(l);
  }
}

void term_print_flush(TermPrintLayout* l) {
  if (!l->line.empty()) end_line(l);
  end_page(l);
  l->col = 0;
}

int term_print_page(HDC dc, const std::vector<std::string>& page, int columns, int lines) {
  int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  columns = std::max(1, columns);
  lines = std::max(1, lines);
  int line_h = std::max(1, height / lines), cell = std::max(1, width / columns);
  // A fixed-pitch face is about three fifths of its height wide.
  int em = std::max(1, std::min(line_h * 4 / 5, cell * 5 / 3));
  HFONT font = 0;
  TEXTMETRIC tm{};
  for (int tries = 0; tries < 4; tries++) {
    if (font) DeleteObject(font);
    font = CreateFont(-em, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      PROOF_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
    HGDIOBJ old = SelectObject(dc, font);
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    if (tm.tmAveCharWidth <= cell || em <= 1) break;
    em = std::max(1, em * cell / std::max(1, (int)tm.tmAveCharWidth));
  }
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  std::vector<int> dx((size_t)columns, cell);
  int y0 = std::max(0, (line_h - tm.tmHeight) / 2);
  for (size_t i = 0; i < page.size() && (int)i < lines; i++) {
    int n = std::min((int)page[i].size(), columns);
    if (n > 0) ExtTextOut(dc, 0, (int)i * line_h + y0, 0, nullptr, page[i].data(), (UINT)n, dx.data());
  }
  SelectObject(dc, old);
  DeleteObject(font);
  return Escape(dc, NEWFRAME, 0, nullptr, nullptr);
}
