// RPAXTABS: the text translation tables. Every table here is the built-in table (it passes the
// checks); the names follow the engines' rule: "no" + language code or X() name + "_" + PC code
// page, and "xltb" + host code page + "_" + PC code page.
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

const BYTE* FINDTEXTTABLE(LPCSTR name) {
  static BYTE bytes[TT_SIZE];
  static std::once_flag once;
  std::call_once(once, [] {
    TextTable t;
    texttable_builtin(&t);
    texttable_write(t, bytes);
  });
  if (!name || std::strlen(name) > 20 || !known_name(name)) return nullptr;
  return bytes;
}

const ModuleExport kExports[] = {
    {1, RPAXTABS_FIND, reinterpret_cast<FARPROC>(&FINDTEXTTABLE)},
};

}  // namespace

DESKTOP_LIBRARY(RPAXTABS_NAME, kExports, DESKTOP_COUNT(kExports));
