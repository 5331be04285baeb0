// What each index of XLTB's built-in tables stands for: the character sets from which the tables
// were made. The library itself holds only the finished tables (xlt_tables.cpp); the table
// generator (gen/) and the tests read this catalogue to make and check them.
//
// Language rows pair a national EBCDIC host code page with its euro sibling; the PC side of a
// language row is ISO 8859-1 (kinds 0, 1), ISO 8859-15 (kinds 2, 5) or code page 850 (kinds 3, 4).
// Code page rows pair a PC code page with a host code page and a euro host code page.
#pragma once
#include <cstddef>

enum XltDirection { XLT_PC_TO_HOST, XLT_HOST_TO_PC };

// How bytes without a counterpart are placed in a 256-byte table: paired in ascending order
// with the codes left unused (the table stays a permutation), or sent to the target's SUB.
enum XltFill { XLT_FILL_PAIR, XLT_FILL_SUB };

struct XltDerivation {
  const char* pc;      // iconv name of the PC character set
  const char* host;    // iconv name of the host (EBCDIC) code page
  XltDirection direction;
  XltFill fill;
};

struct XltLanguageRow {
  const char* host;
  const char* euro_host;
};

struct XltCodePageRow {
  const char* pc;
  const char* host;
  const char* euro_host;
  int same_as;         // -1, or the earlier row whose tables this row shares
  bool has_euro_upload;  // column 2 (kinds 2 to 4) is set
  bool sub_upload;     // column 0 sends what the host lacks as SUB instead of pairing it
};

inline constexpr int kXltLanguages = 9;
inline constexpr int kXltKinds = 6;
inline constexpr int kXltCodePages = 26;
inline constexpr int kXltColumns = 4;

extern const XltLanguageRow kXltLanguageRows[kXltLanguages];
extern const XltCodePageRow kXltCodePageRows[kXltCodePages];
// The PC side of the 192-byte table chosen by language.
extern const char* const kXltLanguageDisplay;

// Derivation of a cell of the first grid (language row, kind 0 to 5).
XltDerivation xlt_language_cell(int row, int kind);
// Derivation of a cell of the second grid (code page row, column 0 to 3); false for a null cell.
bool xlt_codepage_cell(int row, int column, XltDerivation* out);
// 192-byte display tables: host codes 40h..FFh as characters of the PC side; a control or a
// character the PC side lacks is shown as SUB (1Ah).
inline constexpr unsigned char kXltDisplaySub = 0x1A;
struct XltDisplay {
  const char* pc;
  const char* host;
};
XltDisplay xlt_language_display(int language);
XltDisplay xlt_codepage_display(int row);
