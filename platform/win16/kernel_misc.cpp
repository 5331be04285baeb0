// KERNEL's string helpers, system information and the environment block.
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "win16/desktop_internal.h"

extern char** environ;

int lstrlen(LPCSTR s) { return s ? (int)std::strlen(s) : 0; }

// dst needs room for src and its terminating zero, as its size is not known here. A null src
// copies as an empty string, so dst still ends up terminated.
LPSTR lstrcpy(LPSTR dst, LPCSTR src) {
  if (!dst) return dst;
  std::strcpy(dst, src ? src : "");
  return dst;
}

LPSTR lstrcat(LPSTR dst, LPCSTR src) {
  if (!dst) return dst;
  std::strcat(dst, src ? src : "");
  return dst;
}

int lstrcmp(LPCSTR a, LPCSTR b) { return std::strcmp(a ? a : "", b ? b : ""); }
int lstrcmpi(LPCSTR a, LPCSTR b) { return strcasecmp(a ? a : "", b ? b : ""); }

namespace {

constexpr size_t kWsprintfMax = 1024;

struct Out {
  char* buf;
  size_t n = 0;
  void put(char c) {
    // One byte is kept for the terminating zero, so at most 1023 characters are stored. Later ones
    // are dropped while the formatting runs on and still consumes its arguments.
    if (n + 1 < kWsprintfMax) buf[n++] = c;
  }
  void pad(size_t count, char c) {
    while (count-- > 0) put(c);
  }
};

// Zeros go between prefix and text, spaces outside both: width 6 with prefix 0x and text 1f gives
// 0x001f when zero is set, else two spaces and 0x1f. With left set, zero has no effect.
void put_field(Out& o, const char* text, size_t len, const char* prefix, size_t width, bool left, bool zero) {
  size_t plen = std::strlen(prefix);
  size_t total = len + plen;
  if (!left && !zero && width > total) o.pad(width - total, ' ');
  for (const char* p = prefix; *p; p++) o.put(*p);
  if (!left && zero && width > total) o.pad(width - total, '0');
  for (size_t i = 0; i < len; i++) o.put(text[i]);
  if (left && width > total) o.pad(width - total, ' ');
}

}  // namespace

int wvsprintf(LPSTR buf, LPCSTR format, va_list args) {
  if (!buf) return 0;
  Out o{buf};
  if (!format) {
    buf[0] = 0;
    return 0;
  }
  for (const char* f = format; *f; f++) {
    if (*f != '%') {
      o.put(*f);
      continue;
    }
    const char* start = f++;
    bool left = false, zero = false, alt = false;
    for (;; f++) {
      if (*f == '-') left = true;
      else if (*f == '0') zero = true;
      else if (*f == '#') alt = true;
      else break;
    }
    size_t width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (size_t)(*f++ - '0');
    // Padding beyond the output limit would be dropped anyway, so the cut only bounds the loop in
    // pad.
    if (width > kWsprintfMax) width = kWsprintfMax;
    bool has_prec = false;
    size_t prec = 0;
    if (*f == '.') {
      has_prec = true;
      f++;
      while (*f >= '0' && *f <= '9') prec = prec * 10 + (size_t)(*f++ - '0');
    }
    bool is_long = false;
    if (*f == 'l' || *f == 'h') is_long = *f++ == 'l';
    char tmp[40];
    switch (*f) {
      case 'd':
      case 'i': {
        // The argument is fetched as an int whatever its size letter and narrowed afterwards:
        // without l, 70000 becomes 4464.
        int v = va_arg(args, int);
        long long x = is_long ? (int32_t)v : (int16_t)v;
        // Negating in 64 bits keeps the lowest 32-bit value from overflowing. The sign is passed
        // as the prefix so that zeros follow it: %05d of -42 gives -0042.
        int len = std::snprintf(tmp, sizeof tmp, "%lld", x < 0 ? -x : x);
        put_field(o, tmp, (size_t)len, x < 0 ? "-" : "", width, left, zero);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        unsigned v = va_arg(args, unsigned);
        unsigned long x = is_long ? (uint32_t)v : (uint16_t)v;
        int len = std::snprintf(tmp, sizeof tmp, *f == 'u' ? "%lu" : *f == 'x' ? "%lx" : "%lX", x);
        put_field(o, tmp, (size_t)len, alt && *f != 'u' && x ? (*f == 'x' ? "0x" : "0X") : "", width, left, zero);
        break;
      }
      case 'p': {
        int len = std::snprintf(tmp, sizeof tmp, "%p", va_arg(args, void*));
        put_field(o, tmp, (size_t)len, "", width, left, false);
        break;
      }
      case 'c': {
        char c = (char)va_arg(args, int);
        put_field(o, &c, 1, "", width, left, false);
        break;
      }
      case 's': {
        const char* str = va_arg(args, const char*);
        if (!str) str = "(null)";
        size_t len = std::strlen(str);
        if (has_prec && prec < len) len = prec;
        put_field(o, str, len, "", width, left, false);
        break;
      }
      case '%':
        o.put('%');
        break;
      default:  // not a conversion: copied as it stands
        for (const char* p = start; p <= f && *p; p++) o.put(*p);
        // The format ended inside a conversion and f stands on its terminating zero. Stepping back
        // lets the loop's own f++ land there again instead of running past the end.
        if (!*f) f--;
        break;
    }
  }
  buf[o.n] = 0;
  return (int)o.n;
}

int wsprintf(LPSTR buf, LPCSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = wvsprintf(buf, format, ap);
  va_end(ap);
  return n;
}

DWORD GetWinFlags() {
  DWORD f = WF_PMODE | WF_CPU386 | WF_80x87;
  return f | (dsk::st().config.standard_mode ? WF_STANDARD : WF_ENHANCED);
}

// The low word has the Windows major number in its low byte (0x03) and the minor in its high byte
// (0x0A); the DOS word has them the other way round.
DWORD GetVersion() { return 0x06000A03; }  // DOS 6.00, Windows 3.10

namespace {
std::string g_environment;
}

void dsk::reset_environment() { g_environment.clear(); }

// The block is built once and kept: A=1 and B=2 become A=1\0B=2\0\0. Later changes to the process
// environment show only after reset_environment, which also invalidates pointers returned earlier.
LPSTR GetDOSEnvironment() {
  if (g_environment.empty()) {
    for (char** e = environ; e && *e; e++) {
      g_environment += *e;
      g_environment.push_back(0);
    }
    g_environment.push_back(0);
  }
  return g_environment.data();
}

void OutputDebugString(LPCSTR text) {
  if (text) std::fputs(text, stderr);
}
