// The trace log: registration, the record formatter, dumps, decoded GAP messages and the binary
// trace. Every write is flushed at once so the log is complete up to the last record.
#include "snalog/src/snalog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "snalog/src/gapfields.h"
#include "win16/windows.h"

namespace {

constexpr int kLineBuf = 512;
// Width of a record's prefix: the 11 characters of a time stamp and two spaces. Continuation lines
// are indented by the same amount and so line up with the text.
constexpr int kIndent = 13;

uint32_t snalog_g_mask = 0;
// Largest number of bytes a dump shows; negative means no limit and 0 shows none.
int16_t snalog_g_buflen = -1;
std::string logfile_name;
std::string binfile_name;
bool log_open = false;
bool log_is_stdout = false;
HFILE logfile_fp = HFILE_ERROR;
HFILE binfile_fp = HFILE_ERROR;
// Size in bytes at which the text log starts over; 0 means no bound.
uint16_t logfile_bound = 0;
uint32_t bytes_written = 0;
// Counts the distinct components registered, while fac_count counts the registrations of each. Two
// calls of snalog_init for one component give init_count 1 and fac_count 2, and the log closes
// when init_count returns to 0.
uint16_t init_count = 0;
// A non-null entry marks the component as registered. The strings are allocated in snalog_init and
// deleted in snalog_term.
std::string* fac_info[SNALOG_MAX_COMPONENT + 1] = {};
int16_t fac_count[SNALOG_MAX_COMPONENT + 1] = {};
// Component whose heading was written last. The starting value matches no valid component, so the
// first record gets a heading.
uint32_t current_facility = 0xFFFFFFFFu;
// Set when the next formatted character begins a new line. It lives outside Formatter because
// vrecord sets it between the text line and the formatted part.
bool need_indent = false;
const char* env_block = nullptr;
bool env_set = false;

enum Stream { TEXT_LOG, BIN_LOG };

// Searches a DOS environment block: strings that each end in a zero byte, with an empty string
// ending the block. For SNALOG_SIZE=20 the name has 11 characters and the value starts at offset
// 12, past the equals sign. When nothing is found, out keeps its old content.
bool env_value(const char* name, std::string* out) {
  const char* e = env_set ? env_block : GetDOSEnvironment();
  if (!e) return false;
  size_t n = std::strlen(name);
  while (*e) {
    if (std::strncmp(e, name, n) == 0) {
      size_t l = std::strlen(e);
      *out = l > n ? std::string(e + n + 1) : std::string();
      return true;
    }
    e += std::strlen(e) + 1;
  }
  return false;
}

// Fills 11 characters and a terminating zero, as in 14:05:09.98, where 987 milliseconds are cut to
// 98 hundredths. With the mask's top bit set the stamp is a row of stars, so records do not differ
// by the time they were written.
void time_stamp(char out[12]) {
  if (snalog_g_mask & 0x80000000u) {
    std::memcpy(out, "***********", 12);
    return;
  }
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char txt[32];
  std::snprintf(txt, sizeof txt, "%02d:%02d:%02d.%02ld", tm.tm_hour % 100, tm.tm_min % 100, tm.tm_sec % 100, ms / 10);
  std::memcpy(out, txt, 11);
  out[11] = 0;
}

// Writes the bytes as they are, without counting them or checking the bound; write_log does both.
// An empty write succeeds even if the stream has no open file.
bool raw_write(Stream s, const void* p, size_t n) {
  if (n == 0) return true;
  if (s == TEXT_LOG && log_is_stdout) {
    bool ok = std::fwrite(p, 1, n, stdout) == n;
    std::fflush(stdout);
    return ok;
  }
  HFILE f = s == TEXT_LOG ? logfile_fp : binfile_fp;
  if (f == HFILE_ERROR) return false;
  return _lwrite(f, p, UINT(n)) == UINT(n);
}

// Can be called after an open that failed halfway or a second time, since handles that are not
// open are passed over.
void close_files() {
  if (logfile_fp != HFILE_ERROR) _lclose(logfile_fp);
  if (binfile_fp != HFILE_ERROR) _lclose(binfile_fp);
  logfile_fp = binfile_fp = HFILE_ERROR;
  log_open = false;
  log_is_stdout = false;
}

// Declared ahead because the two functions call each other: open_files writes its heading through
// write_log, and write_log reopens the files at the bound.
uint32_t write_log(bool line_end, const void* bytes, size_t length, Stream s);

// Creates the files named by logfile_name and binfile_name, where "-" sends the text log to
// standard output and an empty name leaves that stream out. On failure one file may already be
// open, so the callers follow up with close_files.
uint32_t open_files() {
  // Reset before the heading is written, because write_log compares this count with the bound.
  bytes_written = 0;
  if (!logfile_name.empty()) {
    if (logfile_name == "-") {
      log_is_stdout = true;
    } else {
      logfile_fp = _lcreat(logfile_name.c_str(), 0);
      if (logfile_fp == HFILE_ERROR) return SNALOG_S_OPEN_FAILED;
    }
    // Must be set before the heading, as write_log refuses text while the log is not open.
    log_open = true;
    char stamp[12];
    time_stamp(stamp);
    char head[600];
    // The returned length is used as the number of bytes to write, so the text has to fit the
    // buffer. It does because snalog_init cuts the file name to 254 characters.
    int n = std::snprintf(head, sizeof head, "%s  SNA Log file opened with trace mask: 0x%08lX\nFile name:   %s\n",
                          stamp, (unsigned long)snalog_g_mask, logfile_name.c_str());
    uint32_t st = write_log(true, head, size_t(n < 0 ? 0 : n), TEXT_LOG);
    if (st != SNALOG_S_NORMAL) return st;
  }
  if (!binfile_name.empty()) {
    binfile_fp = _lcreat(binfile_name.c_str(), 0);
    if (binfile_fp == HFILE_ERROR) return SNALOG_S_OPEN_FAILED;
  }
  return SNALOG_S_NORMAL;
}

// The single way to both streams. A false line_end leaves the line open for more text, or is used
// when the bytes already carry their newline.
uint32_t write_log(bool line_end, const void* bytes, size_t length, Stream s) {
  if (s == TEXT_LOG && !log_open) return SNALOG_S_WRITE_FAILED;
  // At the bound both files are closed and created again under the same names, which discards what
  // they held. With a bound of 5120 and 5000 bytes written, a record of 200 starts the log over.
  // Standard output cannot be started over and is exempt.
  if (s == TEXT_LOG && logfile_bound != 0 && !log_is_stdout && bytes_written + length > logfile_bound) {
    close_files();
    uint32_t st = open_files();
    if (st != SNALOG_S_NORMAL) {
      // Leaves the log marked as closed, so later records get a status back from check_fac instead
      // of trying to write.
      close_files();
      return st;
    }
  }
  if (!raw_write(s, bytes, length)) return SNALOG_S_WRITE_FAILED;
  bytes_written += uint32_t(length);
  if (line_end && !raw_write(s, "\n", 1)) return SNALOG_S_WRITE_FAILED;
  bytes_written += 1;
  return SNALOG_S_NORMAL;
}

// Gate for every record: the log must be open, the component registered, and at least one of the
// four mask bits starting at its number set. For component 4 those bits are 0xF0. It also writes a
// heading when the component differs from that of the previous record, so it is not a pure test;
// snalog_enabled is.
uint32_t check_fac(uint32_t component) {
  if (component > SNALOG_MAX_COMPONENT) return SNALOG_S_BAD_COMPONENT;
  if (!log_open || !fac_info[component] || !(snalog_g_mask & (0xFu << component))) return SNALOG_S_NOT_ENABLED;
  if (component != current_facility) {
    current_facility = component;
    std::string h = "\nTrace record(s) for component '" + *fac_info[component] + "' follow:";
    return write_log(true, h.data(), h.size(), TEXT_LOG);
  }
  return SNALOG_S_NORMAL;
}

// One record being formatted: the 512-byte line buffer and the indent rule.
struct Formatter {
  char buf[kLineBuf];
  int used = 0;
  uint32_t status = SNALOG_S_NORMAL;

  // After a failed write the first bad status is kept and later text is dropped, but the buffer is
  // still emptied.
  void flush(bool line_end) {
    if (status == SNALOG_S_NORMAL) status = write_log(line_end, buf, size_t(used), TEXT_LOG);
    used = 0;
  }
  void put(char c) {
    if (status != SNALOG_S_NORMAL) return;
    // At most 486 characters are in the buffer after this line, so an indent of 13 and one
    // character bring it to 500 of 512.
    if (used >= kLineBuf - 25) flush(false);
    // The indent is put in when a character arrives, not when the newline is written, so a format
    // ending in a newline leaves no line of blanks behind.
    if (need_indent) {
      need_indent = false;
      std::memset(buf + used, ' ', kIndent);
      used += kIndent;
    }
    buf[used++] = c;
    if (c == '\n') {
      // The newline is already in the buffer, so the flush must not add another.
      flush(false);
      need_indent = true;
    }
  }
  void puts(const char* s, size_t n) {
    for (size_t i = 0; i < n && status == SNALOG_S_NORMAL; i++) put(s[i]);
  }
  void puts(const char* s) { puts(s, std::strlen(s)); }
};

// A small formatter of its own, not printf: S takes a count and a pointer, and the hexadecimal
// forms add 0x themselves. Each conversion must be matched by the argument type read here, since
// va_arg cannot check it. Output stops at the first failed write.
void format_into(Formatter& f, const char* fmt, va_list ap) {
  char tmp[64];
  for (const char* p = fmt; *p && f.status == SNALOG_S_NORMAL; p++) {
    if (*p != '%') {
      f.put(*p);
      continue;
    }
    // A lone percent sign at the end of the format is dropped; stepping on would pass the
    // terminating zero.
    char c = *++p;
    if (!c) break;
    switch (c) {
      // Takes the length first and then the bytes, which need no terminating zero. Bytes outside
      // printable ASCII show as dots, and a null pointer prints nothing.
      case 'S': {
        int n = va_arg(ap, int);
        const unsigned char* s = va_arg(ap, const unsigned char*);
        if (s)
          for (int i = 0; i < (n & 0xFFFF); i++) f.put((s[i] >= 0x20 && s[i] <= 0x7E) ? char(s[i]) : '.');
        break;
      }
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (s) f.puts(s);
        break;
      }
      case 'd':
      case 'l':
        // Both letters read 32 bits and show them as signed: 0xFFFFFFFF prints as -1.
        std::snprintf(tmp, sizeof tmp, "%ld", long(int32_t(va_arg(ap, uint32_t))));
        f.puts(tmp);
        break;
      case 'x':
        std::snprintf(tmp, sizeof tmp, "0x%lx", (unsigned long)va_arg(ap, uint32_t));
        f.puts(tmp);
        break;
      case 'X':
        std::snprintf(tmp, sizeof tmp, "0x%lX", (unsigned long)va_arg(ap, uint32_t));
        f.puts(tmp);
        break;
      case 'i':
        // Keeps the low 16 bits and shows them as signed, so 65535 prints as -1.
        std::snprintf(tmp, sizeof tmp, "%i", int(int16_t(va_arg(ap, int))));
        f.puts(tmp);
        break;
      case 'h':
        std::snprintf(tmp, sizeof tmp, "%hd", short(va_arg(ap, int)));
        f.puts(tmp);
        break;
      case 'c':
        f.put(char(va_arg(ap, int)));
        break;
      case 'p': {
        uintptr_t v = uintptr_t(va_arg(ap, const void*));
        // Shows the low 32 bits as two 16-bit halves: 0x12345678 prints as 0x1234:5678.
        std::snprintf(tmp, sizeof tmp, "0x%04lX:%04lX", (unsigned long)((v >> 16) & 0xFFFF),
                      (unsigned long)(v & 0xFFFF));
        f.puts(tmp);
        break;
      }
      case 'f':
        std::snprintf(tmp, sizeof tmp, "%lf", va_arg(ap, double));
        f.puts(tmp);
        break;
      default:
        if (c >= '0' && c <= '9') {
          const char* q = p;
          int digits = 0;
          while (*q >= '0' && *q <= '9') q++, digits++;
          // The limit of 17 digits keeps the format built below within conv: three characters, 17
          // digits, two letters and the zero make 23 of 24.
          if ((*q == 'x' || *q == 'X') && digits <= 17) {
            char conv[24];
            // Rebuilds the conversion with a 0x prefix and a long size. For %02X it gives 0x%02lX,
            // and the value 5 prints as 0x05.
            std::snprintf(conv, sizeof conv, "0x%%%.*sl%c", digits, p, *q);
            std::snprintf(tmp, sizeof tmp, conv, (unsigned long)va_arg(ap, uint32_t));
            f.puts(tmp);
            // Leaves p on the final letter, as the loop's own step then moves past it.
            p = q;
          } else {
            f.put(c);  // the rest is copied as ordinary text
          }
        } else {
          f.put(c);
        }
    }
  }
}

uint32_t record(uint32_t component, int16_t stamp, const char* text, const char* format, ...);

// Writes one record: a stamp or blanks of the same width, then the optional text, then the
// optional formatted part. With a text, the formatted part starts on an indented line of its own;
// without one it continues the prefix line. A component that is off returns here before anything
// is formatted.
uint32_t vrecord(uint32_t component, int16_t stamp, const char* text, const char* format, va_list ap) {
  uint32_t st = check_fac(component);
  if (st != SNALOG_S_NORMAL) return st;
  char prefix[16];
  if (stamp) {
    time_stamp(prefix);
    std::strcat(prefix, "  ");
  } else {
    std::memset(prefix, ' ', kIndent);
    prefix[kIndent] = 0;
  }
  st = write_log(false, prefix, std::strlen(prefix), TEXT_LOG);
  need_indent = false;
  if (st == SNALOG_S_NORMAL && text) {
    st = write_log(true, text, std::strlen(text), TEXT_LOG);
    need_indent = true;
  }
  if (st == SNALOG_S_NORMAL && format) {
    Formatter f;
    format_into(f, format, ap);
    // Ends the last line unless the format ended in a newline, in which case the buffer is empty.
    if (f.status == SNALOG_S_NORMAL && f.used > 0) f.flush(true);
    st = f.status;
  }
  // Cleared so that an indent still pending from this record does not carry over to the next.
  need_indent = false;
  return st;
}

uint32_t record(uint32_t component, int16_t stamp, const char* text, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  uint32_t st = vrecord(component, stamp, text, format, ap);
  va_end(ap);
  return st;
}

// EBCDIC (code page 037) to the text column of dumps.
const unsigned char eb2astab[256] = {
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.',
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.',
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.',
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.',
    ' ', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '<', '(', '+', '.',
    '&', '.', '.', '.', '.', '.', '.', '.', '.', '.', '!', '$', '*', ')', ';', '^',
    '-', '/', '.', '.', '.', '.', '.', '.', '.', '.', '|', ',', '%', '_', '>', '?',
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '`', ':', '#', '@', '\'', '=', '"',
    '.', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', '.', '.', '.', '.', '.', '.',
    '.', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', '.', '.', '.', '.', '.', '.',
    '.', '~', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '.', '.', '.', '.', '.', '.',
    '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.',
    '{', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', '.', '.', '.', '.', '.', '.',
    '}', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', '.', '.', '.', '.', '.', '.',
    '\\', '.', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '.', '.', '.', '.', '.', '.',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '.', '.', '.', '.', '.',
};

// Dumps bytes as number columns and a text column. Mode bit 1 selects hexadecimal instead of
// decimal, bit 4 reads the text as EBCDIC, and mode 0 stands for both. An empty buffer is no
// error, though the component's heading may already have been written.
uint32_t dump(uint32_t component, uint16_t indent, const uint8_t* b, uint16_t length, uint16_t mode) {
  if (indent > 26) return SNALOG_S_BAD_COMPONENT;
  uint32_t st = check_fac(component);
  if (st != SNALOG_S_NORMAL) return st;
  if (length == 0 || !b) return SNALOG_S_NORMAL;
  if (mode == 0) mode = 5;
  size_t shown = snalog_g_buflen < 0 ? length : (size_t(snalog_g_buflen) < length ? size_t(snalog_g_buflen) : length);
  bool hex = mode & 1;
  // A pair of hexadecimal bytes takes 7 columns, five for the numbers and two for the text; a
  // decimal byte takes 5. With indent 2 this gives 75 / 7 = 10 pairs, or 20 bytes a line, and 15
  // bytes in decimal.
  size_t per_line = hex ? size_t((77 - indent) / 7) * 2 : size_t((77 - indent) / 5);
  // Width of the number columns in a full line, without the last gap: 10 pairs take 49 columns.
  size_t area = hex ? (per_line / 2) * 5 - 1 : per_line * 4 - 1;
  for (size_t at = 0; at < shown && st == SNALOG_S_NORMAL; at += per_line) {
    size_t n = shown - at < per_line ? shown - at : per_line;
    char line[96];
    size_t pos = 0;
    std::memset(line, ' ', sizeof line);
    pos = indent;
    size_t numstart = pos;
    for (size_t i = 0; i < n; i++) {
      char t[8];
      if (hex) {
        std::snprintf(t, sizeof t, "%02X", b[at + i]);
        std::memcpy(line + pos, t, 2);
        pos += 2;
        if (i % 2 == 1) pos++;
      } else {
        std::snprintf(t, sizeof t, "%03d", b[at + i]);
        std::memcpy(line + pos, t, 3);
        pos += 4;
      }
    }
    // Jumps to the end of the full-width area, so the text column of a short last line stays in
    // line with the others; the blanks come from the memset.
    pos = numstart + area;
    std::memcpy(line + pos, " : ", 3);
    pos += 3;
    for (size_t i = 0; i < n; i++) {
      uint8_t c = b[at + i];
      line[pos++] = (mode & 4) ? char(eb2astab[c]) : (c >= 0x20 && c <= 0x7E ? char(c) : '.');
    }
    st = write_log(true, line, pos, TEXT_LOG);
  }
  return st;
}

const char* rh_category_text[4] = {",FMD", ",NC", ",DFC", ",SC"};

// One flag of the three RH bytes. requests_only marks bits that are not listed for a response.
struct RhFlag {
  int byte;
  uint8_t bit;
  const char* text;
  bool requests_only;
};
const RhFlag rh_flags[] = {
    {0, 0x08, ",FI", false},  {0, 0x04, ",SDI", false}, {0, 0x02, ",BCI", true},  {0, 0x01, ",ECI", true},
    {1, 0x80, ",DR1I", false}, {1, 0x20, ",DR2I", false}, {1, 0x10, ",ERI", true}, {1, 0x04, ",RLWI", true},
    {1, 0x02, ",QRI", false}, {1, 0x01, ",PI", false},  {2, 0x80, ",BBI", true},  {2, 0x40, ",EBI", true},
    {2, 0x20, ",CDI", true},  {2, 0x08, ",CSI", true},  {2, 0x04, ",EDI", true},  {2, 0x02, ",PDI", true},
    {2, 0x01, ",CEBI", true},
};

// Spells out an RH. 6B 80 00 gives RQ,SC,FI,BCI,ECI,DR1I; with the response bit set, EB 80 00
// gives +RSP,SC,FI,DR1I. Bit 0x10 of the second byte is ERI in a request but marks a negative
// response, which is why ERI is limited to requests.
std::string rh_text(const uint8_t* rh) {
  bool rsp = rh[0] & 0x80;
  std::string t = rsp ? ((rh[1] & 0x10) ? "-RSP" : "+RSP") : "RQ";
  t += rh_category_text[(rh[0] >> 5) & 3];
  for (const RhFlag& f : rh_flags)
    if ((rh[f.byte] & f.bit) && (!f.requests_only || !rsp)) t += f.text;
  return t;
}

struct CodeName {
  uint8_t code;
  const char* name;
};
const CodeName sc_codes[] = {{0x0E, "DACTLU"}, {0x31, "BIND"}, {0x32, "UNBIND"}, {0xA0, "SDT"},
                             {0xA1, "CLEAR"},  {0xA2, "STSN"}, {0xA3, "RQR"},    {0xC0, "CRV"}};
const CodeName dfc_codes[] = {{0x04, "LUSTAT"}, {0x05, "RTR"},   {0x70, "BIS"},    {0x71, "SBI"},
                              {0x80, "QEC"},    {0x81, "QC0"},   {0x82, "RELQ"},   {0x83, "CANCEL"},
                              {0x84, "CHASE"},  {0xC0, "SHUTD"}, {0xC1, "SHUTC"},  {0xC2, "RSHUTD"},
                              {0xC8, "BID"},    {0xC9, "SIG"}};

// The category must be known, because the code sets overlap: 0xC0 is CRV in session control (3)
// and SHUTD in data flow control (2). Other categories and unlisted codes give None.
const char* request_name(int category, uint8_t code) {
  if (category == 3)
    for (auto& c : sc_codes)
      if (c.code == code) return c.name;
  if (category == 2)
    for (auto& c : dfc_codes)
      if (c.code == code) return c.name;
  return "None";
}

// What snalog_show_data_as set: data as sent, and as records show it.
std::vector<uint8_t> data_sent, data_shown;

// Puts the shown form in place of every run of the data as sent.
void show_data(const uint8_t* m, size_t len, uint8_t* out) {
  size_t n = data_sent.size();
  // Nothing to replace, or a message too short to hold it.
  if (n == 0 || len < n) return;
  // Searches the original m and writes to out, so text already replaced is not matched again.
  for (size_t at = 0; at + n <= len; at++)
    if (std::memcmp(m + at, data_sent.data(), n) == 0) {
      std::memcpy(out + at, data_shown.data(), n);
      // With the loop's own step this continues just after the run, so replaced runs do not
      // overlap.
      at += n - 1;
    }
}

// Walks the field list as the decoder does; returns the length of the part that is whole
// and fills the masked copy when out is given.
size_t mask_walk(const uint8_t* m, size_t len, uint8_t* out) {
  // The copy is complete before the walk starts, so bytes beyond the returned length may be
  // unmasked. Callers must use no more than that length unless they know the message is whole.
  if (out) std::memcpy(out, m, len);
  if (out) show_data(m, len, out);
  if (len == 0) return 0;
  uint8_t type = m[0];
  // The types whose field lists contain a password or key entry; a list that gains one needs its
  // type added here.
  bool masks = type == 1 || type == 2 || type == 11 || type == 12 || type == 13 || type == 15;
  if (!masks) return len;
  size_t pos = 0;
  for (const gap_msg_field* f = gap_msg_fields[type]; f->type != GAP_FLD_END && pos < len; f++) {
    switch (f->type) {
      case GAP_FLD_ASCIC:
      case GAP_FLD_COUNTED: {
        size_t l = m[pos];
        // A length that exceeds the field's maximum or the message ends the usable part before
        // this field, since the positions of later secrets can no longer be told.
        if (l > size_t(f->len) || pos + 1 + l > len) return pos;
        // Masks the value but keeps the length byte and the size, so the copy can still be decoded
        // field by field.
        if (out && gap_field_is_secret(*f)) std::memset(out + pos + 1, '*', l);
        pos += 1 + l;
        break;
      }
      case GAP_FLD_INT:
      case GAP_FLD_RH:
      case GAP_FLD_SWAPPED:
        if (pos + size_t(f->len) > len) return pos;
        pos += size_t(f->len);
        break;
      default:
        return len;
    }
  }
  return len;
}

}  // namespace

// Registers a component, opening the log on the first call for one that the mask enables. Settings
// are read from the environment while the log is closed, so later changes have no effect until it
// has closed again. Tracing that is off is reported as success, not as an error.
uint32_t snalog_init(uint32_t component, uint16_t, const char* text) {
  if (component > SNALOG_MAX_COMPONENT || !text) return SNALOG_S_BAD_COMPONENT;
  if (!log_open) {
    std::string v;
    if (!env_value("SNALOG_MASK", &v)) return SNALOG_S_NORMAL;
    // Base ten is tried first, and base sixteen if that gives 0: "30" is thirty, while "0x30"
    // stops at the x, gives 0 and is read again as 48.
    uint32_t mask = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
    if (mask == 0) mask = uint32_t(std::strtoul(v.c_str(), nullptr, 16));
    if (mask == 0 || !(mask & (0xFu << component))) return SNALOG_S_NORMAL;
    // Set before open_files, whose heading shows the mask and whose time stamp depends on its top
    // bit.
    snalog_g_mask = mask;
    logfile_name = env_value("SNALOG_FILE", &v) && !v.empty() ? v : "snalog.dat";
    // The setting counts blocks of 512 bytes: 20 gives 10240.
    logfile_bound = env_value("SNALOG_SIZE", &v) ? uint16_t(std::strtol(v.c_str(), nullptr, 10) * 512) : 0;
    binfile_name = env_value("SNALOG_BINFILE", &v) ? v : "";
    snalog_g_buflen = -1;
    if (env_value("SNALOG_BUFLEN", &v)) {
      long b = std::strtol(v.c_str(), nullptr, 10);
      // Negative settings all become -1, no limit, and large ones are cut to what 16 bits hold:
      // 40000 becomes 32767.
      snalog_g_buflen = b < 0 ? int16_t(-1) : int16_t(b > 32767 ? 32767 : b);
    }
    if (logfile_name.size() > 254) logfile_name.resize(254);
    if (binfile_name.size() > 254) binfile_name.resize(254);
    current_facility = 0xFFFFFFFFu;
    uint32_t st = open_files();
    if (st != SNALOG_S_NORMAL) {
      close_files();
      // With the mask cleared and the component not registered, a later call can try to open the
      // log again.
      snalog_g_mask = 0;
      return st;
    }
  }
  // A component none of whose bits is set is not registered even while the log is open: its
  // callers unregister only under their bits, and a count left behind would keep the log open.
  if (!(snalog_g_mask & (0xFu << component))) return SNALOG_S_NORMAL;
  fac_count[component]++;
  if (fac_info[component]) return SNALOG_S_NORMAL;
  fac_info[component] = new std::string(text);
  init_count++;
  return SNALOG_S_NORMAL;
}

// Undoes one snalog_init. The component stays registered until its count reaches 0, and the last
// component to go closes the log. Calls for a component that is not registered do nothing.
uint32_t snalog_term(uint32_t component) {
  if (init_count == 0) return SNALOG_S_NORMAL;
  if (component > SNALOG_MAX_COMPONENT) return SNALOG_S_BAD_COMPONENT;
  if (!fac_info[component]) return SNALOG_S_NORMAL;
  if (--fac_count[component] > 0) return SNALOG_S_NORMAL;
  fac_count[component] = 0;
  uint32_t st = SNALOG_S_NORMAL;
  if (--init_count == 0 && log_open) {
    char stamp[12];
    // Taken before the mask is cleared, so the closing line follows the same stamp rule as the
    // rest of the log.
    time_stamp(stamp);
    std::string line = std::string("\n") + stamp + "  SNA Log file closed";
    st = write_log(true, line.data(), line.size(), TEXT_LOG);
    close_files();
    snalog_g_mask = 0;
    current_facility = 0xFFFFFFFFu;
  }
  delete fac_info[component];
  fac_info[component] = nullptr;
  return st;
}

uint32_t snalog_text(uint32_t component, int16_t stamp, const char* text, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  uint32_t st = vrecord(component, stamp, text, format, ap);
  va_end(ap);
  return st;
}

uint32_t snalog_vtext(uint32_t component, int16_t stamp, const char* text, const char* format, va_list ap) {
  return vrecord(component, stamp, text, format, ap);
}

// Logs a status value. An I/O status block whose first word is not 0 takes the place of the status
// argument.
uint32_t snalog_status(uint32_t component, uint32_t status, const void*, const uint32_t* iosb) {
  uint32_t st = check_fac(component);
  if (st != SNALOG_S_NORMAL) return st;
  char line[40];
  if (iosb && iosb[0] != 0) {
    int n = std::snprintf(line, sizeof line, "status = 0x%08lX", (unsigned long)iosb[0]);
    st = write_log(true, line, size_t(n), TEXT_LOG);
    // An even value means failure, as in VMS condition values, and the second word is then logged
    // too.
    if (st == SNALOG_S_NORMAL && !(iosb[0] & 1)) {
      n = std::snprintf(line, sizeof line, "status = 0x%08lX", (unsigned long)iosb[1]);
      st = write_log(true, line, size_t(n), TEXT_LOG);
    }
    return st;
  }
  int n = std::snprintf(line, sizeof line, "status = 0x%08lX", (unsigned long)status);
  return write_log(true, line, size_t(n), TEXT_LOG);
}

uint32_t snalog_buf(uint32_t component, uint16_t indent, const void* buffer, uint16_t length, uint16_t mode) {
  return dump(component, indent, static_cast<const uint8_t*>(buffer), length, mode);
}

// Copies a message with its secrets starred out and returns how many leading bytes are whole. out
// needs room for len bytes, or may be null to get just the length.
size_t snalog_mask_gapmsg(const uint8_t* message, size_t len, uint8_t* out) {
  if (!message || len == 0) return 0;
  return mask_walk(message, len, out);
}

uint32_t snalog_buf_masked(uint32_t component, uint16_t indent, const void* message, uint16_t length,
                           uint16_t mode) {
  if (!message || length == 0) return snalog_buf(component, indent, message, length, mode);
  std::string copy(length, '\0');
  // The dump below is given n and not length, so a malformed message is cut at the field where the
  // walk stopped.
  size_t n = snalog_mask_gapmsg(static_cast<const uint8_t*>(message), length,
                                reinterpret_cast<uint8_t*>(copy.data()));
  return dump(component, indent, reinterpret_cast<const uint8_t*>(copy.data()), uint16_t(n), mode);
}

// Sets the bytes that records show in place of others. Both have the same length, so a replacement
// never shifts the fields of a message. A null pointer or length 0 turns it off, and the bytes are
// copied, so the caller need not keep them.
void snalog_show_data_as(const void* data, const void* shown, size_t len) {
  if (!data || !shown) len = 0;
  data_sent.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
  data_shown.assign(static_cast<const uint8_t*>(shown), static_cast<const uint8_t*>(shown) + len);
}

// Logs a message field by field along its list in gap_msg_fields, then adds it to the binary trace
// if one is open. A message that ends between two fields is accepted and the remaining fields are
// left out; one that ends inside a field gives SNALOG_S_BAD_GAP_MESSAGE after the fields before it
// were logged.
uint32_t snalog_gapmsg(uint32_t component, const void* message, const gap_msg_desc* desc, uint32_t,
                       uint16_t mode) {
  if (!desc) return SNALOG_S_BAD_GAP_MESSAGE;
  const uint8_t* sent = static_cast<const uint8_t*>(message);
  size_t len = sent ? desc->len : 0;
  // The fields are decoded from the message as records may show it.
  std::vector<uint8_t> shown(sent, sent + len);
  if (len) show_data(sent, len, shown.data());
  const uint8_t* m = sent ? shown.data() : nullptr;
  uint8_t type = uint8_t(desc->type);
  if (type < 1 || type > 17) {
    uint32_t st = record(component, 1, "Unknown GAP message:", nullptr);
    if (st == SNALOG_S_NORMAL) dump(component, 2, m, uint16_t(len), mode);
    // An unknown type is reported as a bad message even when it was logged; a component that is
    // off or invalid keeps its own status.
    return st == SNALOG_S_NOT_ENABLED || st == SNALOG_S_BAD_COMPONENT ? st : SNALOG_S_BAD_GAP_MESSAGE;
  }
  uint32_t st = record(component, 1, nullptr, "Formatted GAP message: %s\n", gap_msg_types[type]);
  if (st != SNALOG_S_NORMAL) return st;
  size_t pos = 0;
  int category = 0;
  // Checking pos against len here is what allows the cases below to read m[pos] without a test of
  // their own.
  for (const gap_msg_field* f = gap_msg_fields[type]; f->type != GAP_FLD_END && st == SNALOG_S_NORMAL && pos < len;
       f++) {
    switch (f->type) {
      case GAP_FLD_ASCIC: {
        size_t l = m[pos];
        if (l > size_t(f->len) || pos + 1 + l > len) return SNALOG_S_BAD_GAP_MESSAGE;
        // A fixed eight stars are shown, so the record does not give away the length either.
        if (gap_field_is_secret(*f))
          st = record(component, 0, nullptr, f->fmt, 8, "********");
        else
          st = record(component, 0, nullptr, f->fmt, int(l), m + pos + 1);
        pos += l + 1;
        break;
      }
      case GAP_FLD_INT:
      case GAP_FLD_SWAPPED:
      case GAP_FLD_RH: {
        size_t n = size_t(f->len);
        // The value is gathered in 32 bits, so a field of more than four bytes cannot be shown.
        if (n > 4 || pos + n > len) return SNALOG_S_BAD_GAP_MESSAGE;
        uint32_t v = 0;
        // Bytes 34 12 in an INT field give 0x1234; the RH and swapped fields take the high byte
        // first, so 6B 80 00 gives 0x6B8000.
        for (size_t i = 0; i < n; i++)
          v = f->type == GAP_FLD_INT ? v | uint32_t(m[pos + i]) << (8 * i) : v << 8 | m[pos + i];
        if (f->type == GAP_FLD_RH) {
          // Kept for the RU field later in the list, whose code is named by this category.
          category = (m[pos] >> 5) & 3;
          std::string t = rh_text(m + pos);
          st = record(component, 0, nullptr, f->fmt, v, t.c_str());
        } else {
          st = record(component, 0, nullptr, f->fmt, v);
        }
        pos += n;
        break;
      }
      case GAP_FLD_COUNTED: {
        size_t l = m[pos];
        if (l > size_t(f->len) || pos + 1 + l > len) return SNALOG_S_BAD_GAP_MESSAGE;
        // An empty counted field is left out with its label, whereas an empty ASCIC field still
        // shows its label and quotes.
        if (l > 0) {
          st = record(component, 0, f->fmt, nullptr);
          if (st == SNALOG_S_NORMAL) {
            if (gap_field_is_secret(*f))
              st = record(component, 0, "********", nullptr);
            else
              st = dump(component, 2, m + pos + 1, uint16_t(l), mode);
          }
        }
        pos += l + 1;
        break;
      }
      case GAP_FLD_RAW:
        st = record(component, 0, f->fmt, nullptr);
        if (st == SNALOG_S_NORMAL) st = dump(component, 2, m + pos, uint16_t(len - pos), mode);
        pos = len;
        break;
      case GAP_FLD_RU:
        // The first RU byte is taken as the request code, and the dump that follows includes it.
        st = record(component, 0, nullptr, f->fmt, request_name(category, m[pos]));
        if (st == SNALOG_S_NORMAL) st = dump(component, 2, m + pos, uint16_t(len - pos), mode);
        pos = len;
        break;
      default:
        return SNALOG_S_BAD_GAP_MESSAGE;
    }
  }
  if (st == SNALOG_S_NORMAL && binfile_fp != HFILE_ERROR) {
    // Header of a binary record: length, type and direction, low byte first, and two zero bytes. A
    // length of 300 is written as 2C 01.
    uint8_t head[8] = {uint8_t(desc->len),  uint8_t(desc->len >> 8), uint8_t(desc->type), uint8_t(desc->type >> 8),
                       uint8_t(desc->dir),  uint8_t(desc->dir >> 8), 0, 0};
    std::string copy(len, '\0');
    // The returned length can be ignored here: a status still normal means the loop found each
    // field whole, so the walk covers the entire message.
    snalog_mask_gapmsg(m, len, reinterpret_cast<uint8_t*>(copy.data()));
    st = write_log(false, head, 8, BIN_LOG);
    if (st == SNALOG_S_NORMAL) st = write_log(false, copy.data(), len, BIN_LOG);
  }
  return st;
}

// These do nothing. The log's state is shared and not locked, so callers must not write records
// from two threads at once.
void snalog_mutex_lock() {}
void snalog_mutex_unlock() {}
void snalog__glob_init() {}

// The same conditions as in check_fac but without writing a heading, so callers can ask before
// preparing a record.
bool snalog_enabled(uint32_t component) {
  return component <= SNALOG_MAX_COMPONENT && log_open && fac_info[component] &&
         (snalog_g_mask & (0xFu << component));
}
// Tests a single mask bit, whether or not a component is registered for it. The range check comes
// first because shifting by 32 or more is undefined.
bool snalog_bit(uint32_t bit) { return bit < 32 && log_open && (snalog_g_mask & (1u << bit)); }
uint32_t snalog_mask() { return snalog_g_mask; }

// Makes env_value read this block instead of the DOS environment; null goes back to the latter.
// The pointer is kept and not copied, so the block must outlive its use, and it has to be set
// before the snalog_init that opens the log.
void snalog_set_environment(const char* block) {
  env_block = block;
  env_set = block != nullptr;
}
