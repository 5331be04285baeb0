// XLTB's built-in tables, private to the library: the near-pointer lists through which
// BUILDXLATTABLE chooses its 192-byte and 256-byte tables. A null pointer means no table.
#pragma once
#include "win16/win16_types.h"

enum { XLT_LANGUAGES = 9, XLT_CODEPAGES = 26, XLT_KINDS = 6, XLT_COLUMNS = 4 };

extern const BYTE* const kXltLanguage192[XLT_LANGUAGES];
extern const BYTE* const kXltCodePage192[XLT_CODEPAGES];
extern const BYTE* const kXltLanguageGrid[XLT_LANGUAGES][XLT_KINDS];
extern const BYTE* const kXltCodePageGrid[XLT_CODEPAGES][XLT_COLUMNS];

// Moves the eight substitution bytes of table into work (a copy of it); 3 when table lacks one.
WORD xlt_apply_substitutions(const BYTE* table, BYTE* work);
// The library's error word: the code of the last failed BUILDXLATTABLE, 0 after loading.
WORD xlt_error_word();
