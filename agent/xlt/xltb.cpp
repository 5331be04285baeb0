// BUILDXLATTABLE and the XLTB library module of the desktop.
//
// The request comes from a program outside the suite, so every index is checked before it is
// used: an index outside its list gives the error of the table it would choose, and so does a
// missing output buffer. Nothing is written to the caller unless the whole request succeeds.
#include <cstring>

#include "agent/xlt/xlt_tables.h"
#include "agent/xlt/xltb.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

struct Substitution {
  BYTE find;
  BYTE put;
};
// Applied in this order, each looking at the unchanged table, so together they exchange the
// positions of the eight bytes.
const Substitution kSubstitutions[] = {
    {0x5B, 0x9B}, {0x5D, 0xB3}, {0x5E, 0xAA}, {0x9B, 0xD5},
    {0xAA, 0x5E}, {0xB3, 0xE5}, {0xD5, 0x5B}, {0xE5, 0x5D},
};

WORD g_error;  // code of the last failure; 0 when the library is loaded

const BYTE* choose_table192(const XLATREQ& req) {
  if (req.by_language) return req.language < XLT_LANGUAGES ? kXltLanguage192[req.language] : nullptr;
  return req.codepage < XLT_CODEPAGES ? kXltCodePage192[req.codepage] : nullptr;
}

int column_of_kind(WORD kind) {
  switch (kind) {
    case 0: return 0;
    case 1: return 1;
    case 5: return 3;
    default: return 2;  // kinds 2, 3, 4 and any above 5
  }
}

const BYTE* choose_table256(const XLATREQ& req) {
  if (req.codepage == XLT_BY_ROW)
    return req.row < XLT_LANGUAGES && req.kind < XLT_KINDS ? kXltLanguageGrid[req.row][req.kind] : nullptr;
  return req.codepage < XLT_CODEPAGES ? kXltCodePageGrid[req.codepage][column_of_kind(req.kind)] : nullptr;
}

WORD fail(WORD code) {
  g_error = code;
  return code;
}

BOOL xltb_start(HINSTANCE) {
  g_error = 0;
  return TRUE;
}

}  // namespace

WORD xlt_apply_substitutions(const BYTE* table, BYTE* work) {
  for (const Substitution& s : kSubstitutions) {
    const void* at = std::memchr(table, s.find, 256);
    if (!at) return XLT_NO_SUBST;
    work[(const BYTE*)at - table] = s.put;
  }
  return XLT_OK;
}

WORD xlt_error_word() { return g_error; }

WORD BUILDXLATTABLE(XLATREQ* req) {
  if (!req) return fail(XLT_NO_TABLE192);
  const BYTE* t192 = choose_table192(*req);
  if (!t192 || !req->table192) return fail(XLT_NO_TABLE192);
  const BYTE* t256 = choose_table256(*req);
  if (!t256 || !req->table256) return fail(XLT_NO_TABLE256);
  BYTE work192[192];
  BYTE work256[256];
  std::memcpy(work192, t192, sizeof work192);
  std::memcpy(work256, t256, sizeof work256);
  if (WORD rc = xlt_apply_substitutions(t256, work256)) return fail(rc);
  std::memcpy(req->table192, work192, sizeof work192);
  std::memcpy(req->table256, work256, sizeof work256);
  return XLT_OK;
}

int XLTB_WEP(int) { return 1; }

namespace {
const ModuleExport kExports[] = {
    {1, "BUILDXLATTABLE", (FARPROC)BUILDXLATTABLE},
    {2, "WEP", (FARPROC)XLTB_WEP},
};
}  // namespace

DESKTOP_LIBRARY("XLTB", kExports, DESKTOP_COUNT(kExports), nullptr, xltb_start);
