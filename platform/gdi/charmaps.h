// The 8-bit character sets of the desktop's fonts as Unicode, for looking glyphs up in the
// Unicode font files that stand in for the desktop's own.
#pragma once
#include <cstdint>

namespace gdi::fonts {

enum class CharMap {
  ansi,    // Windows ANSI (code page 1252)
  oem,     // the PC's code page 437, with its graphics for the control codes
  symbol,  // the Symbol font's Greek letters and mathematical signs
};

// The Unicode character of a code; 0 where the set has no character.
uint32_t to_unicode(CharMap map, uint8_t code);

}  // namespace gdi::fonts
