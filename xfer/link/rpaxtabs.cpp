// RPAXTABS: the text translation tables. The names follow the engines' rule: "no" + language
// code or X() name + "_" + PC code page, and "xltb" + host code page + "_" + PC code page. The
// German host code page (273, language "gr") has its own host codes for the characters it places
// differently; every other name gives the built-in table.
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include "win16/desktop.h"
#include "xfer/link/cmdline.h"
#include "xfer/link/coding.h"
#include "xfer/link/resources.h"

namespace {

bool known_name(const std::string& name) {
  static const int kPc[] = {437, 850, 860, 863, 865};
  static const int kHost[] = {37, 273, 277, 278, 280, 284, 285, 297, 500};
  for (int pc : kPc) {
    for (const char* code : kHostLanguageCodes)
      if (!lstrcmpi(name.c_str(), ("no" + std::string(code) + "_" + std::to_string(pc)).c_str())) return true;
    for (int host : kHost) {
      char n[24];
      wsprintf(n, "xltb%03d_%d", host, pc);
      if (!lstrcmpi(name.c_str(), n)) return true;
    }
  }
  return false;
}

// PC character (ANSI) and its code on the German host code page, where it differs from the
// built-in table.
const struct {
  BYTE pc, host;
} kGerman[] = {
    {'@', 0xB5}, {'[', 0x63}, {']', 0xFC}, {'{', 0x43}, {'}', 0xDC}, {'\\', 0xEC}, {'|', 0xBB},
    {'!', 0x4F}, {'~', 0x59}, {'^', 0x5F}, {0xA2, 0xB0}, {0xA6, 0xCC}, {0xAC, 0xBA}, {0xA7, 0x7C},
    {0xC4, 0x4A}, {0xD6, 0xE0}, {0xDC, 0x5A}, {0xE4, 0xC0}, {0xF6, 0x6A}, {0xFC, 0xD0}, {0xDF, 0xA1},
};

bool german_name(const std::string& name) {
  std::string n = name;
  for (char& ch : n) ch = (char)std::tolower((unsigned char)ch);
  return n.rfind("xltb273_", 0) == 0 || n.rfind("nogr_", 0) == 0;
}

const BYTE* FINDTEXTTABLE(LPCSTR name) {
  static BYTE common[TT_SIZE], german[TT_SIZE];
  static std::once_flag once;
  std::call_once(once, [] {
    TextTable t;
    texttable_builtin(&t);
    texttable_write(t, common);
    for (const auto& g : kGerman) t.e[g.pc].host = g.host;
    texttable_write(t, german);
  });
  if (!name || std::strlen(name) > 20 || !known_name(name)) return nullptr;
  return german_name(name) ? german : common;
}

const ModuleExport kExports[] = {
    {1, RPAXTABS_FIND, reinterpret_cast<FARPROC>(&FINDTEXTTABLE)},
};

}  // namespace

DESKTOP_LIBRARY(RPAXTABS_NAME, kExports, DESKTOP_COUNT(kExports));
