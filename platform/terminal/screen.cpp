// The screen of a session as text: the rows a person reads, the buffer dump that tests compare,
// and the status line with its symbols drawn in plain characters.
#include <cstdio>
#include <cstring>

#include "terminal/terminal.h"
#include "zurutils/zurutils.h"

namespace {

bool is_field_attribute(BYTE b) { return (b & 0xC0) == 0xC0; }
bool non_display(BYTE fa) { return (fa & 0x0C) == 0x0C; }

// Windows ANSI 0x80-0x9F as Unicode; the rest of the code page is Latin-1.
const uint16_t cp1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

void put_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += (char)cp;
  } else if (cp < 0x800) {
    out += (char)(0xC0 | (cp >> 6));
    out += (char)(0x80 | (cp & 0x3F));
  } else {
    out += (char)(0xE0 | (cp >> 12));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  }
}

// Status-line symbols that have no character: what the text form draws for them.
struct Glyph {
  BYTE code;
  char shown;
};
const Glyph status_glyphs[] = {
    {0xFC, '4'},  // column 0: gateway connected
    {0xDC, 'B'},  // subsystem ready
    {0xDF, 'L'},  // the LU-LU session owns the screen
    {0xFF, 'S'},  // the SSCP-LU session owns the screen
    {0xDE, '?'},  // online, not owned
    {0xF6, 'X'},  // input inhibited
    {0xF4, '('},  // the clock: waiting for the host
    {0xF5, ')'},
    {0xF8, '<'},  // go elsewhere
    {0xDB, '>'},
    {0xD8, '|'},
    {0xD3, '^'},  // insert mode
    {0xD9, 'M'},  // machine check
    {0xD7, 'P'},  // printer
    {0xF1, 'C'},  // communication symbols
    {0xF0, '-'},
    {0xF2, '-'},
    {0xF3, '-'},
    {0xF7, 'A'},
    {0xF9, 'F'},
    {0xFD, '4'},
    {0x31, '-'},
};

char status_glyph(BYTE code) {
  for (const Glyph& g : status_glyphs)
    if (g.code == code) return g.shown;
  return ' ';
}

}  // namespace

int term_size(const TermScreen& s) {
  int size = term_geom_word(s, TERM_GEOM_SIZE);
  return size > TERM_PS_MAX ? TERM_PS_MAX : size;
}

int term_columns(const TermScreen& s) {
  int cols = term_geom_word(s, TERM_GEOM_COLUMNS);
  int size = term_size(s);
  if (cols <= 0 || cols > 132) cols = 80;
  if (size && size < cols) cols = size;
  return cols;
}

int term_cursor(const TermScreen& s) {
  int c = term_geom_word(s, TERM_GEOM_CURSOR);
  int size = term_size(s);
  return size && c < size ? c : 0;
}

// The host's code to ANSI: through the buffer code, as the engine translates; letters, digits
// and the blank when the utility library has no table.
static void ebcdic_tables(TermTables* t) {
  BYTE to_buffer[256];
  if (LOADTRANSLATETABLE(ZUR_XLT_EBCDIC_TO_BUFFER, to_buffer)) {
    for (int i = 0; i < 256; i++) t->ebcdic_to_ansi[i] = t->to_ansi[to_buffer[i]];
    return;
  }
  std::memset(t->ebcdic_to_ansi, ' ', sizeof t->ebcdic_to_ansi);
  static const struct {
    BYTE from;
    char first, last;
  } runs[] = {{0x81, 'a', 'i'}, {0x91, 'j', 'r'}, {0xA2, 's', 'z'}, {0xC1, 'A', 'I'},
              {0xD1, 'J', 'R'}, {0xE2, 'S', 'Z'}, {0xF0, '0', '9'}};
  for (const auto& r : runs)
    for (char c = r.first; c <= r.last; c++) t->ebcdic_to_ansi[r.from + (c - r.first)] = (BYTE)c;
}

void term_default_tables(TermTables* t) {
  if (LOADTRANSLATETABLE(ZUR_XLT_BUFFER_TO_ANSI, t->to_ansi)) return ebcdic_tables(t);
  std::memset(t->to_ansi, ' ', sizeof t->to_ansi);
  t->to_ansi[0] = 0;
  for (int i = 0; i < 10; i++) t->to_ansi[0x20 + i] = (BYTE)('0' + i);
  for (int i = 0; i < 26; i++) {
    t->to_ansi[0x80 + i] = (BYTE)('a' + i);
    t->to_ansi[0xA0 + i] = (BYTE)('A' + i);
  }
  ebcdic_tables(t);
}

std::string term_ansi_to_utf8(BYTE c) {
  std::string out;
  if (c == 0) return out;
  unsigned cp = c;
  if (c >= 0x80 && c < 0xA0) cp = cp1252_high[c - 0x80] ? cp1252_high[c - 0x80] : '?';
  put_utf8(out, cp);
  return out;
}

bool term_utf8_to_ansi(const std::string& text, std::vector<BYTE>* out) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    BYTE b = (BYTE)text[i];
    unsigned cp;
    int extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else {
      return false;
    }
    if (extra && i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; k++) {
      BYTE c = (BYTE)text[i + k];
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    i += extra + 1;
    BYTE ansi = 0;
    if (cp >= 0x20 && cp < 0x80) ansi = (BYTE)cp;
    else if (cp >= 0xA0 && cp <= 0xFF) ansi = (BYTE)cp;
    else
      for (int k = 0; k < 32; k++)
        if (cp1252_high[k] && cp1252_high[k] == cp) ansi = (BYTE)(0x80 + k);
    if (!ansi) return false;
    out->push_back(ansi);
  }
  return true;
}

// The character a person sees at each position: blanks for attributes, nulls and hidden fields.
static void visible_cells(const TermScreen& s, const TermTables& t, std::vector<BYTE>* cells) {
  int size = term_size(s);
  cells->assign((size_t)size, ' ');
  // The field attribute in force at position 0 is the last one on the screen (fields wrap).
  BYTE fa = 0;
  for (int p = size - 1; p >= 0; p--)
    if (is_field_attribute(s.ps[p])) {
      fa = s.ps[p];
      break;
    }
  for (int p = 0; p < size; p++) {
    BYTE b = s.ps[p];
    if (is_field_attribute(b)) {
      fa = b;
      continue;
    }
    if (fa && non_display(fa)) continue;
    BYTE c = t.to_ansi[b];
    (*cells)[(size_t)p] = c ? c : ' ';
  }
}

std::string term_visible_ansi(const TermScreen& s, const TermTables& t) {
  std::vector<BYTE> cells;
  visible_cells(s, t, &cells);
  return std::string(cells.begin(), cells.end());
}

std::string term_text_rows(const TermScreen& s, const TermTables& t) {
  std::vector<BYTE> cells;
  visible_cells(s, t, &cells);
  int cols = term_columns(s), size = (int)cells.size();
  std::string out;
  for (int row = 0; row * cols < size; row++) {
    out += '|';
    for (int c = 0; c < cols && row * cols + c < size; c++) out += term_ansi_to_utf8(cells[(size_t)(row * cols + c)]);
    out += "|\n";
  }
  return out;
}

std::string term_styled_rows(const TermScreen& s, const TermTables& t) {
  std::vector<BYTE> cells;
  visible_cells(s, t, &cells);
  int cols = term_columns(s), size = (int)cells.size();
  // The field in force at position 0 is the last one on the screen (fields wrap).
  BYTE fa = 0;
  for (int p = size - 1; p >= 0; p--)
    if (is_field_attribute(s.ps[p])) {
      fa = s.ps[p];
      break;
    }
  auto style = [](BYTE attr) -> std::string {
    if (!attr) return "\x1b[0m";
    std::string sgr = "\x1b[0";
    if ((attr & 0x0C) == 0x08) sgr += ";1";   // intensified
    if ((attr & 0x20) == 0) sgr += ";4";      // unprotected: an input field
    return sgr + "m";
  };
  std::string out;
  for (int row = 0; row * cols < size; row++) {
    out += style(fa);
    for (int c = 0; c < cols && row * cols + c < size; c++) {
      int p = row * cols + c;
      if (is_field_attribute(s.ps[p])) {
        out += "\x1b[0m ";
        fa = s.ps[p];
        out += style(fa);
        continue;
      }
      out += term_ansi_to_utf8(cells[(size_t)p]);
    }
    out += "\x1b[0m\n";
  }
  return out;
}

std::string term_flat_text(const TermScreen& s, const TermTables& t) {
  std::vector<BYTE> cells;
  visible_cells(s, t, &cells);
  std::string out;
  for (BYTE c : cells) out += term_ansi_to_utf8(c);
  return out;
}

std::string term_buffer_dump(const TermScreen& s, const TermTables& t) {
  int cols = term_columns(s), size = term_size(s);
  std::string out;
  char buf[64];
  // The field attribute in force at position 0 is the last one on the screen (fields wrap).
  BYTE fa = 0;
  for (int p = size - 1; p >= 0 && !fa; p--)
    if (is_field_attribute(s.ps[p])) fa = s.ps[p];
  for (int p = 0; p < size; p++) {
    BYTE b = s.ps[p];
    if (p % cols) out += ' ';
    if (is_field_attribute(b)) fa = b;
    if (!is_field_attribute(b) && fa && non_display(fa)) {
      out += TERM_HIDDEN_CELL;  // what a non-display field holds is nobody's to read
    } else if (is_field_attribute(b)) {
      BYTE ea = s.attr[p];
      int n = std::snprintf(buf, sizeof buf, "SF(c0=%02x", b);
      static const BYTE highlight[4] = {0, 0xF1, 0xF2, 0xF4};
      if (ea & 0x38) n += std::snprintf(buf + n, sizeof buf - n, ",42=%02x", 0xF0 | ((ea >> 3) & 7));
      if (ea & 0xC0) n += std::snprintf(buf + n, sizeof buf - n, ",41=%02x", highlight[ea >> 6]);
      if (ea & 0x07) n += std::snprintf(buf + n, sizeof buf - n, ",43=%02x", 0xF0 | (ea & 7));
      std::snprintf(buf + n, sizeof buf - n, ")");
      out += buf;
    } else if (b == 0) {
      out += "00";
    } else {
      std::string u = term_ansi_to_utf8(t.to_ansi[b] ? t.to_ansi[b] : ' ');
      for (unsigned char c : u) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
      }
    }
    if (p % cols == cols - 1 || p == size - 1) out += '\n';
  }
  int cursor = term_cursor(s);
  std::snprintf(buf, sizeof buf, "cursor %d %d\n", cursor / cols, cursor % cols);
  out += buf;
  out += term_text_rows(s, t);
  return out;
}

std::string term_status_text(const TermScreen& s, const TermTables& t) {
  std::string out;
  for (int c = 0; c < TERM_STATUS_COLUMNS; c++) {
    BYTE b = s.status[c];
    BYTE a = t.to_ansi[b];
    if (b == 0 || b == 0x10) out += ' ';
    else if (a && a != ' ') out += term_ansi_to_utf8(a);
    else out += status_glyph(b);
  }
  return out;
}

// ---- the connection, in words ----------------------------------------------------------------------
namespace {

enum : BYTE {
  SYM_STATUS_NUMBER = 0xF1,  // column 17: a connection status number follows from column 21
  SYM_MACHINE_CHECK = 0xD9,  // column 9, after the input-inhibited symbol
  SYM_BLANK = 0x10,
};

struct StatusWords {
  WORD first, last;  // connection status numbers
  const char* text;  // %X: the number
};
// The engine's own progress codes (from 0x900 up); other numbers are the gateway's.
const StatusWords status_words[] = {
    {0x902, 0x905, "Connecting to the gateway (%X)."},
    {0x907, 0x90B, "Disconnecting from the gateway (%X)."},
};

bool shows_status_number(const TermScreen& s) { return s.status[17] == SYM_STATUS_NUMBER; }

}  // namespace

void term_connection_note(TermConnection* c, const TermScreen& s) {
  BYTE symbol = s.status[0];
  WORD number = term_geom_word(s, TERM_GEOM_STATUS_NUMBER);
  if (symbol != 0 && symbol != SYM_BLANK) c->reached = true;
  if (shows_status_number(s) && number >= 0x902 && number <= 0x90B) c->reached = true;
}

std::string term_connection_words(const TermScreen& s, const TermConnection& c, bool* final) {
  char text[120] = "";
  bool stays = false;
  WORD number = term_geom_word(s, TERM_GEOM_STATUS_NUMBER);
  if (s.status[9] == SYM_MACHINE_CHECK) {
    std::snprintf(text, sizeof text, "Machine check %X: the engine has stopped.",
                  term_geom_word(s, TERM_GEOM_INHIBIT_NUMBER));
    stays = true;
  } else if (shows_status_number(s) && number == 0x900) {
    std::snprintf(text, sizeof text, "%s", c.reached ? "The gateway connection ended; looking for a gateway (900)."
                                                     : "Looking for the gateway (900); none has answered yet.");
  } else if (shows_status_number(s) && number == 0x944) {
    // Offline without ever reaching a gateway, and not by the user's own toggle: the search
    // and its retries found none.
    std::snprintf(text, sizeof text, "%s",
                  c.reached || c.toggled ? "Offline (944); OnlineToggle connects again."
                                         : "Gateway not found. Offline (944); OnlineToggle searches again.");
    stays = true;
  } else if (shows_status_number(s)) {
    for (const StatusWords& w : status_words)
      if (number >= w.first && number <= w.last) std::snprintf(text, sizeof text, w.text, number);
  }
  if (final) *final = stays && text[0];
  return text;
}
