// Fonts for GDI: face names mapped to font files, realised at a pixel size, glyphs rendered
// one bit per pixel (no anti-aliasing) through FreeType. The drawing side (text.cpp) asks for
// a realised font once per LOGFONT and draws its glyphs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "gdi/gdi.h"

namespace gdi::fonts {

// A run of ink along one row of a glyph's bitmap: columns [x0, x1) of row y.
struct GlyphSpan {
  int16_t y, x0, x1;
};

struct Glyph {
  int width = 0;    // bitmap size
  int height = 0;
  int left = 0;     // bitmap's left edge from the pen position
  int top = 0;      // bitmap's top row from the top of the character cell (may be < 0)
  int advance = 0;  // pen advance
  std::vector<uint8_t> bits;  // width * height, 1 where the pixel is ink
  std::vector<GlyphSpan> spans;  // the same ink as runs, row by row, as text is drawn
};

struct Realized;  // owned by the font cache; lives until reset()

// The best font for the request at the device's resolution (LOGPIXELSY): face name mapped as
// the 16-bit desktop's font mapper would (exact face, else by pitch and family, else the
// system font), height as the LOGFONT gives it (cell height, or character height when
// negative; 0 a default size), weight, italic; underline and strike-out are the drawer's.
const Realized* realize(const LOGFONT& lf, int logpixels_y);
// The stock fonts: SYSTEM_FONT, SYSTEM_FIXED_FONT, OEM_FIXED_FONT, ANSI_FIXED_FONT,
// ANSI_VAR_FONT, DEVICE_DEFAULT_FONT.
const Realized* stock(int index, int logpixels_y);
// A printer's own font, its default: Courier New of 12 points, 10 characters to the inch, and a
// cell of a sixth of an inch with no leading, so that a page holds 6 lines to the inch.
const Realized* printer_font(int logpixels_y);
// The LOGFONT a stock font answers GetObject with.
LOGFONT stock_logfont(int index);

void metrics(const Realized* f, TEXTMETRIC* tm);
std::string face_name(const Realized* f);
// ch is a code in the font's character set (ANSI, OEM or symbol); characters the font lacks
// give its default character.
const Glyph& glyph(const Realized* f, uint8_t ch);
// The glyphs of n characters at once (one look-up of the cache for a whole run of text).
void glyphs(const Realized* f, const uint8_t* text, int n, const Glyph** out);

// Font files added by programs (AddFontResource / RemoveFontResource), by host path. A file
// holds one or more faces (a .FON one face per size); the count added, 0 when the file cannot
// be read. Adding a file again counts once more and needs one more removal. Fonts realised from
// a removed file stay drawable until reset(); later requests map to other faces.
int add_resource(const std::string& path);
bool remove_resource(const std::string& path);

struct FaceInfo {
  LOGFONT lf;
  TEXTMETRIC tm;
  int type;  // RASTER_FONTTYPE or TRUETYPE_FONTTYPE
};
// One entry per face (face empty) or the sizes of one face.
std::vector<FaceInfo> enumerate(const std::string& face, int logpixels_y);

void reset();

}  // namespace gdi::fonts
