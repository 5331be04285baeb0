// The editor's command line: "-h=<handle>", "-l", "-k", "-q" and a map file name.
#include "keyboard/editor/kbmap.h"

#include <cstring>

namespace layko {

namespace {

bool starts_nocase(const char* s, size_t n, const char* prefix) {
  size_t p = std::strlen(prefix);
  if (n < p) return false;
  for (size_t i = 0; i < p; ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != prefix[i]) return false;
  }
  return true;
}

}  // namespace

void parse_command_line(const char* line, CMDLINE* out) {
  std::memset(out, 0, sizeof *out);
  const char* p = line ? line : "";
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    const char* tok = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    size_t n = static_cast<size_t>(p - tok);
    if (starts_nocase(tok, n, "-h=")) {
      // A window handle is a 16-bit number; anything else names no window.
      uint32_t v = 0;
      bool ok = n > 3;
      for (size_t i = 3; i < n && ok; ++i) {
        ok = tok[i] >= '0' && tok[i] <= '9';
        v = v * 10 + static_cast<uint32_t>(tok[i] - '0');
        ok = ok && v <= 0xFFFF;
      }
      out->emulator_window = ok ? static_cast<uint16_t>(v) : 0;
      out->bad_handle = !ok;
    } else if (starts_nocase(tok, n, "-l")) {
      out->mode = MODE_LOCATE;
    } else if (starts_nocase(tok, n, "-k")) {
      out->mode = MODE_KEYBOARDS;
    } else if (starts_nocase(tok, n, "-q")) {
      out->mode = MODE_PADS;
    } else {
      // The last file token counts; a name too long for a path is not a file.
      if (n < sizeof out->file) {
        std::memcpy(out->file, tok, n);
        out->file[n] = 0;
      }
    }
  }
}

}  // namespace layko
