// KERNEL's string helpers, system information and the environment block.
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "win16/desktop_internal.h"

extern char** environ;

int lstrlen(LPCSTR s) { return s ? (int)std::strlen(s) : 0; }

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

int wvsprintf(LPSTR buf, LPCSTR format, va_list args) {
  if (!buf || !format) return 0;
  int n = std::vsnprintf(buf, 1024, format, args);
  if (n < 0) {
    buf[0] = 0;
    return 0;
  }
  return n > 1023 ? 1023 : n;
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

DWORD GetVersion() { return 0x06000A03; }  // DOS 6.00, Windows 3.10

LPSTR GetDOSEnvironment() {
  static std::string block;
  if (block.empty()) {
    for (char** e = environ; e && *e; e++) {
      block += *e;
      block.push_back(0);
    }
    block.push_back(0);
  }
  return block.data();
}

void OutputDebugString(LPCSTR text) {
  if (text) std::fputs(text, stderr);
}
