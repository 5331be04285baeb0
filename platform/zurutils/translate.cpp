// The buffer code's characters and the translate tables built from them and the host code pages.
#include <cstring>
#include <mutex>

#include "zurutils/codepages.h"
#include "zurutils/zurutils.h"

namespace {

// The ANSI character of each buffer code 0x00..0xBF in the plain assignment; 0 = not a character
// (null, print controls, field mark, DUP) or no character at that code.
const BYTE kPlain[0xC0] = {
    // 0x00: null, print controls EM FF NL HT CR, then no-break space and inverted exclamation
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xA1, '>', '<', '[', ']', ')', '(', '}', '{',
    // 0x10
    ' ', '=', '\'', '"', '/', '\\', 0xA6, '|', '?', '!', '$', 0xA2, 0xA3, 0xA5, 0xBF, 0xA4,
    // 0x20: digits, sharp s, section sign
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0xDF, 0xA7, '#', '@', '%', '_',
    // 0x30: the accents the dead keys show: ring 38, circumflex 3A, tilde 3B, diaeresis 3C,
    // grave 3D, acute 3E, cedilla 3F
    '&', '-', '.', ',', ':', '+', 0xAC, 0xAB, 0xB0, 0xBB, '^', '~', 0xA8, '`', 0xB4, 0xB8,
    // 0x40: grave vowels, tildes, y diaeresis; 48-4F hold other characters in this assignment
    0xE0, 0xE8, 0xEC, 0xF2, 0xF9, 0xE3, 0xF5, 0xFF, 0xAA, 0xBA, 0xAF, 0xBD, 0xBC, 0xBE, 0xFD, 0xB2,
    // 0x50: diaereses, circumflexes, acutes, n tilde
    0xE4, 0xEB, 0xEF, 0xF6, 0xFC, 0xE2, 0xEA, 0xEE, 0xF4, 0xFB, 0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xF1,
    // 0x60: capital graves and tildes, signs, capital Y acute and N tilde
    0xC0, 0xC8, 0xCC, 0xD2, 0xD9, 0xC3, 0xD5, 0xA9, 0xAE, 0xB1, 0xB5, 0xB7, 0xD7, 0xF7, 0xDD, 0xD1,
    // 0x70: capital diaereses, circumflexes, acutes, pilcrow
    0xC4, 0xCB, 0xCF, 0xD6, 0xDC, 0xC2, 0xCA, 0xCE, 0xD4, 0xDB, 0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xB6,
    // 0x80: a to p
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
    // 0x90: q to z, ae, o slash, a ring, c cedilla, field mark, DUP
    'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 0xE6, 0xF8, 0xE5, 0xE7, 0x00, 0x00,
    // 0xA0: A to P
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
    // 0xB0: Q to Z, AE, O slash, A ring, C cedilla, semicolon, asterisk
    'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 0xC6, 0xD8, 0xC5, 0xC7, ';', '*',
};

// The national variant: seven characters take their variant codes, and the seven characters
// that the plain assignment keeps there move to the codes so freed.
struct Variant {
  BYTE code;
  BYTE ch;
};
const Variant kVariant[] = {
    {0x48, 0xE0}, {0x49, 0xE8}, {0x4A, 0xE9}, {0x4B, 0xEC}, {0x4C, 0xF2}, {0x4D, 0xF9}, {0x4F, 0xE7},
    {0x40, 0xAA}, {0x41, 0xBA}, {0x42, 0xAF}, {0x43, 0xBD}, {0x44, 0xBC}, {0x5B, 0xBE}, {0x9D, 0xB2},
};

// EBCDIC controls that the presentation space keeps as print controls, field mark and DUP.
struct Control {
  BYTE ebcdic;
  BYTE code;
};
const Control kEbcdicControls[] = {
    {0x05, 0x04}, {0x0C, 0x02}, {0x0D, 0x05}, {0x15, 0x03}, {0x19, 0x01}, {0x1C, 0x9F}, {0x1E, 0x9E},
};

// What the display shows for field mark and DUP, as the ASCII table shows them.
const BYTE kFieldMarkShown = ';';
const BYTE kDupShown = '*';

struct Assignment {
  BYTE to_char[256];
  BYTE to_code[256];
};

// Both assignments, built once.
const Assignment& assignment(bool variant) {
  static Assignment table[2];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int v = 0; v < 2; v++) {
      Assignment& a = table[v];
      std::memset(&a, 0, sizeof a);
      std::memcpy(a.to_char, kPlain, sizeof kPlain);
      if (v) {
        for (const Variant& x : kVariant) a.to_char[x.code] = x.ch;
      }
      for (int code = 0xBF; code >= 1; code--) {
        if (a.to_char[code]) a.to_code[a.to_char[code]] = static_cast<BYTE>(code);
      }
    }
  });
  return table[variant ? 1 : 0];
}

const HostCodePage* code_page(WORD number) {
  for (size_t i = 0; i < kHostCodePageCount; i++) {
    if (kHostCodePages[i].number == number) return &kHostCodePages[i];
  }
  return nullptr;
}

// Host code page of each language (its CPGID).
const WORD kLanguagePage[ZUR_HOST_LANGUAGES] = {
    273, 274, 500, 37, 37, 277, 285, 37, 278, 297, 297, 273, 280,
    37, 277, 284, 284, 37, 278, 500, 500, 500, 500, 37, 37, 284,
};

std::mutex g_mutex;
bool g_fail = false;

}  // namespace

WORD zurutils_language_code_page(WORD language) {
  return language < ZUR_HOST_LANGUAGES ? kLanguagePage[language] : 37;
}

BOOL zurutils_national_variant(WORD language, BOOL code_page_mode) {
  if (code_page_mode) return FALSE;
  return (language == 2 || language == 3 || language == 4 || language == 15) ? FALSE : TRUE;
}

BYTE zurutils_buffer_char(BYTE buffer_code, BOOL national_variant) {
  return assignment(national_variant != 0).to_char[buffer_code];
}

BYTE zurutils_char_buffer(BYTE ansi, BOOL national_variant) {
  if (ansi < 0x20 || (ansi >= 0x7F && ansi < 0xA0)) return 0;
  return assignment(national_variant != 0).to_code[ansi];
}

BOOL zurutils_translate_table(WORD kind, WORD language, BOOL national_variant, BOOL code_page_mode,
                              LPBYTE table) {
  (void)code_page_mode;
  if (!table || language >= ZUR_HOST_LANGUAGES) return FALSE;
  const Assignment& a = assignment(national_variant != 0);
  switch (kind) {
    case ZUR_XLT_EBCDIC_TO_BUFFER: {
      const HostCodePage* page = code_page(kLanguagePage[language]);
      if (!page) return FALSE;
      std::memset(table, 0, 256);
      for (const Control& c : kEbcdicControls) table[c.ebcdic] = c.code;
      for (int e = 0x40; e < 0x100; e++) {
        BYTE ch = page->chars[e - 0x40];
        // The host's vertical line and broken bar trade places: the presentation space has
        // always taken the host's broken bar for the PC's '|' and its solid line for the other.
        if (ch == 0x7C) {
          ch = 0xA6;
        } else if (ch == 0xA6) {
          ch = 0x7C;
        }
        table[e] = ch ? zurutils_char_buffer(ch, national_variant) : 0;
      }
      table[0x40] = 0x10;
      return TRUE;
    }
    case ZUR_XLT_ANSI_TO_BUFFER:
      for (int c = 0; c < 256; c++) table[c] = zurutils_char_buffer(static_cast<BYTE>(c), national_variant);
      // Typed field mark and DUP, as the ASCII table has them.
      table[0x1C] = 0x9F;
      table[0x1E] = 0x9E;
      return TRUE;
    case ZUR_XLT_BUFFER_TO_ANSI:
      for (int b = 0; b < 256; b++) {
        BYTE ch = b < 0xC0 ? a.to_char[b] : 0;
        // A code with no character shows as a blank, so that callers see it has none.
        table[b] = ch ? ch : 0x20;
      }
      table[0x00] = 0x00;
      table[0x9E] = kFieldMarkShown;
      table[0x9F] = kDupShown;
      return TRUE;
    default:
      return FALSE;
  }
}

int LOADTRANSLATETABLE(WORD kind, LPBYTE table) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fail) return 0;
  }
  WORD language = 0, mode = 0;
  GETHOSTLANGINDEX(&language, &mode);
  return zurutils_translate_table(kind, language, zurutils_national_variant(language, mode != 0), mode != 0,
                                  table);
}

void zurutils_fail_translate_tables(bool fail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fail = fail;
}
