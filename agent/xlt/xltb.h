// XLTB: the code page table library of the host file-transfer agent. The agent loads it by name,
// finds BUILDXLATTABLE with GetProcAddress and asks it for the two translation tables of a
// transfer: a 192-byte table (host codes 40h..FFh as PC characters) and a 256-byte table, each
// chosen from the library's built-in tables by language or PC code page and by table kind.
//
// The 256-byte table handed out is the built-in one with eight bytes moved: the entry that held
// 5Bh gets 9Bh, 5Dh gets B3h, 5Eh gets AAh, 9Bh gets D5h, AAh gets 5Eh, B3h gets E5h, D5h gets
// 5Bh and E5h gets 5Dh.
#pragma once
#include <cstddef>
#include "win16/win16_types.h"

// The request record the agent fills. Words keep their 16-bit offsets; the two far pointers of the
// 16-bit form (offsets 12 and 16) are native pointers here and follow the words.
struct XLATREQ {
  WORD row;          // 0: row of the language grid (0..8), used when codepage is XLT_BY_ROW
  WORD language;     // 2: language index (0..8), chooses the 192-byte table when by_language
  WORD kind;         // 4: table kind (0..5)
  WORD codepage;     // 6: PC code page index (0..25), or XLT_BY_ROW
  WORD reserved;     // 8: not read
  WORD by_language;  // 10: nonzero: the 192-byte table follows language, else codepage
  BYTE* table192;    // receives the 192-byte table
  BYTE* table256;    // receives the 256-byte table
};
static_assert(offsetof(XLATREQ, row) == 0 && offsetof(XLATREQ, language) == 2 && offsetof(XLATREQ, kind) == 4 &&
              offsetof(XLATREQ, codepage) == 6 && offsetof(XLATREQ, reserved) == 8 &&
              offsetof(XLATREQ, by_language) == 10 && offsetof(XLATREQ, table192) >= 12 &&
              offsetof(XLATREQ, table256) == offsetof(XLATREQ, table192) + sizeof(BYTE*));

enum : WORD { XLT_BY_ROW = 0xFFFF };

// Results of BUILDXLATTABLE. The caller's tables are written only on XLT_OK.
enum : WORD {
  XLT_OK = 0,
  XLT_NO_TABLE192 = 1,  // no 192-byte table for the request (or index out of range, or no buffer)
  XLT_NO_TABLE256 = 2,  // no 256-byte table for the request (or index out of range, or no buffer)
  XLT_NO_SUBST = 3,     // the chosen 256-byte table lacks one of the eight moved bytes
};

// Export 1 of XLTB.
WORD BUILDXLATTABLE(XLATREQ* req);
typedef WORD (*BUILDXLATTABLEPROC)(XLATREQ* req);
// Export 2 of XLTB.
int XLTB_WEP(int exit_type);
