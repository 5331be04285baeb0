// The character sets behind XLTB's tables, one row per language and per PC code page.
#include "agent/xlt/xlt_catalogue.h"

const XltLanguageRow kXltLanguageRows[kXltLanguages] = {
    {"IBM037", "IBM1140"},  // 0 US, Canada, Netherlands, Portugal
    {"IBM273", "IBM1141"},  // 1 Austria, Germany
    {"IBM277", "IBM1142"},  // 2 Denmark, Norway
    {"IBM278", "IBM1143"},  // 3 Finland, Sweden
    {"IBM280", "IBM1144"},  // 4 Italy
    {"IBM284", "IBM1145"},  // 5 Spain, Latin America
    {"IBM285", "IBM1146"},  // 6 United Kingdom
    {"IBM297", "IBM1147"},  // 7 France
    {"IBM500", "IBM1148"},  // 8 International
};

const char* const kXltLanguageDisplay = "ISO-8859-1";

// pc, host, euro host, same as, euro upload (column 2), SUB in the upload table (column 0)
const XltCodePageRow kXltCodePageRows[kXltCodePages] = {
    {"IBM437", "IBM037", "IBM1140", -1, false, false},     // 0 US
    {"IBM850", "IBM1047", "IBM1148", -1, false, false},    // 1 Multilingual, open systems host
    {"IBM860", "IBM037", "IBM1140", -1, false, false},     // 2 Portuguese
    {"IBM863", "IBM037", "IBM1140", -1, true, false},      // 3 Canadian French
    {"IBM865", "IBM277", "IBM1142", -1, true, false},      // 4 Nordic
    {"IBM852", "IBM870", "IBM1153", -1, true, false},      // 5 Latin 2
    {"IBM857", "IBM1026", "IBM1155", -1, false, false},    // 6 Turkish
    {"IBM866", "IBM1025", "IBM1154", -1, false, true},    // 7 Cyrillic (Russian)
    {"IBM869", "IBM875", "IBM4971", -1, false, false},     // 8 Greek
    {"IBM862", "IBM424", "IBM12712", -1, false, false},    // 9 Hebrew
    {"IBM862", "IBM424", "IBM12712", 9, false, false},     // 10 Hebrew (second entry)
    {"IBM437", "IBM037", "IBM1140", 0, false, false},      // 11 US (second entry)
    {"IBM861", "IBM871", "IBM1149", -1, false, false},     // 12 Icelandic
    {"CP1252", "IBM037", "IBM1140", -1, true, false},      // 13 Windows Latin 1
    {"IBM852", "IBM870", "IBM1153", 5, true, false},       // 14 Latin 2 (second entry)
    {"IBM855", "IBM1025", "IBM1154", -1, false, false},    // 15 Cyrillic
    {"IBM864", "IBM420", "IBM16804", -1, false, true},     // 16 Arabic
    {"CP1250", "IBM870", "IBM1153", -1, false, false},     // 17 Windows Latin 2
    {"IBM869", "IBM875", "IBM4971", 8, false, false},      // 18 Greek (second entry)
    {"CP1251", "IBM1025", "IBM1154", -1, false, false},    // 19 Windows Cyrillic
    {"CP1251", "IBM1025", "IBM1154", 19, false, false},    // 20
    {"CP1251", "IBM1025", "IBM1154", 19, false, false},    // 21
    {"CP1251", "IBM1025", "IBM1154", 19, false, false},    // 22
    {"IBM866", "IBM1025", "IBM1154", 7, false, true},     // 23
    {"IBM866", "IBM1025", "IBM1154", 7, false, true},     // 24
    {"CP1250", "IBM870", "IBM1153", 17, false, false},     // 25
};

// Kinds of a language row: 0 PC to host, 1 host to PC (ISO 8859-1); 2 PC to euro host,
// 5 euro host to PC (ISO 8859-15); 3 PC to host, 4 host to PC (code page 850).
XltDerivation xlt_language_cell(int row, int kind) {
  const XltLanguageRow& r = kXltLanguageRows[row];
  switch (kind) {
    case 0: return {"ISO-8859-1", r.host, XLT_PC_TO_HOST, XLT_FILL_PAIR};
    case 1: return {"ISO-8859-1", r.host, XLT_HOST_TO_PC, XLT_FILL_PAIR};
    case 2: return {"ISO-8859-15", r.euro_host, XLT_PC_TO_HOST, XLT_FILL_PAIR};
    case 3: return {"IBM850", r.host, XLT_PC_TO_HOST, XLT_FILL_PAIR};
    case 4: return {"IBM850", r.host, XLT_HOST_TO_PC, XLT_FILL_PAIR};
    default: return {"ISO-8859-15", r.euro_host, XLT_HOST_TO_PC, XLT_FILL_PAIR};
  }
}

// Columns of a code page row: 0 PC to host, 1 host to PC, 2 PC to euro host (only some rows),
// 3 euro host to PC.
bool xlt_codepage_cell(int row, int column, XltDerivation* out) {
  const XltCodePageRow& r = kXltCodePageRows[row];
  switch (column) {
    case 0: *out = {r.pc, r.host, XLT_PC_TO_HOST, r.sub_upload ? XLT_FILL_SUB : XLT_FILL_PAIR}; return true;
    case 1: *out = {r.pc, r.host, XLT_HOST_TO_PC, XLT_FILL_PAIR}; return true;
    case 2:
      if (!r.has_euro_upload) return false;
      *out = {r.pc, r.euro_host, XLT_PC_TO_HOST, XLT_FILL_PAIR};
      return true;
    default: *out = {r.pc, r.euro_host, XLT_HOST_TO_PC, XLT_FILL_PAIR}; return true;
  }
}

XltDisplay xlt_language_display(int language) { return {kXltLanguageDisplay, kXltLanguageRows[language].host}; }
XltDisplay xlt_codepage_display(int row) { return {kXltCodePageRows[row].pc, kXltCodePageRows[row].host}; }
