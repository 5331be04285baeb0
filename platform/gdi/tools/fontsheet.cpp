// Draws a sample sheet of every face the font mapper offers, at the sizes the desktop uses,
// into a PNG, to look at the glyphs as a person sees them.
//
// Usage: zur_fontsheet [-z ZOOM] OUT.png [FONTFILE...]
// Font files are added first, as programs add them; ZOOM magnifies every pixel.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/fonts.h"
#include "gdi/surface.h"

namespace {

using namespace gdi::fonts;

// The sheet grows downwards as rows are drawn.
void grow(gdi::Surface& s, int h) {
  // The sheet only gets taller. Its width stays fixed, and rows already drawn have to survive the
  // resize.
  if (h > s.height) s.resize(s.width, h);
}

// Clips to the sheet, so text running past the right edge is dropped instead of being written
// outside the row.
void dot(gdi::Surface& s, int x, int y, uint32_t c) {
  if (x >= 0 && y >= 0 && x < s.width && y < s.height) s.row(y)[x] = c;
}

// Draws the string with its cell's top at y; returns the pen position after it.
int draw(gdi::Surface& s, const Realized* f, int x, int y, const std::string& text, uint32_t color = 0) {
  // Taken as unsigned so that codes from 0x80 up reach glyph() as 128-255, not as negative values.
  for (unsigned char ch : text) {
    const Glyph& g = glyph(f, ch);
    for (int gy = 0; gy < g.height; gy++) {
      for (int gx = 0; gx < g.width; gx++) {
        // The bits hold one entry per pixel, row by row. Clear entries are skipped, which leaves
        // the background as it was.
        if (g.bits[static_cast<size_t>(gy) * g.width + gx]) dot(s, x + g.left + gx, y + g.top + gy, color);
      }
    }
    // The pen moves by the advance, not the bitmap width, since a glyph may be narrower or wider
    // than its step.
    x += g.advance;
  }
  return x;
}

// A positive height asks for the whole cell, a negative one for the character height without
// internal leading; width 0 leaves the width to the mapper.
LOGFONT request(const char* face, int height, int weight = 0, BYTE charset = ANSI_CHARSET, int width = 0,
                BYTE italic = 0) {
  LOGFONT lf{};
  lf.lfHeight = static_cast<INT>(height);
  lf.lfWidth = static_cast<INT>(width);
  lf.lfWeight = static_cast<INT>(weight);
  lf.lfCharSet = charset;
  lf.lfItalic = italic;
  // The zeroed structure supplies the terminator when a name fills all the copied characters.
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

gdi::Surface magnified(const gdi::Surface& s, int zoom) {
  gdi::Surface z(s.width * zoom, s.height * zoom);
  for (int y = 0; y < z.height; y++) {
    // Integer division repeats each source pixel: at zoom 3, columns 0-2 read source column 0 and
    // columns 3-5 read column 1.
    for (int x = 0; x < z.width; x++) z.row(y)[x] = s.at(x / zoom, y / zoom);
  }
  return z;
}

}  // namespace

int main(int argc, char** argv) {
  int zoom = 1;
  if (argc > 2 && std::strcmp(argv[1], "-z") == 0) {
    // Text that is not a number gives 0, which is raised to 1.
    zoom = std::max(1, std::atoi(argv[2]));
    // After the shift argv[1] is the output file and argv[2] the first font file, with or without
    // -z.
    argc -= 2;
    argv += 2;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: zur_fontsheet [-z ZOOM] OUT.png [FONTFILE...]\n");
    return 2;
  }
  // Must come before any realize() call so that the rows can map to these fonts; a file that adds
  // none is reported and passed over.
  for (int i = 2; i < argc; i++) {
    if (add_resource(argv[i]) == 0) std::fprintf(stderr, "zur_fontsheet: no fonts in %s\n", argv[i]);
  }
  const std::string latin = "The quick brown fox jumps 0123456789 &%$!? \xC4\xD6\xDC\xE4\xF6\xFC\xDF\xE9\x80";
  std::string oem = "Box \xDA\xC4\xC2\xC4\xBF \xC9\xCD\xCB\xCD\xBB \xB3\xBA \xB0\xB1\xB2\xDB \x01\x02\x03\x04 \x84\x94\x81\xE1";
  // Lower halves of the boxes in oem; the four spaces stand under "Box ".
  std::string oem2 = "    \xC0\xC4\xC1\xC4\xD9 \xC8\xCD\xCA\xCD\xBC \xC3\xC5\xB4 \xCC\xCE\xB9 \xDC\xDF\xDD\xDE";
  struct Row {
    LOGFONT lf;
    std::string text;
  };
  std::vector<Row> rows;
  for (int h : {13, 16, 20}) rows.push_back({request("System", h), latin});
  rows.push_back({request("System", 10, 0, ANSI_CHARSET, 4), "Pad font 4x10: Enter PF1 Clear"});
  for (int h : {13, 16, 20}) rows.push_back({request("MS Sans Serif", h), latin});
  for (int h : {-11, 16}) rows.push_back({request("Arial", h), latin});
  rows.push_back({request("Arial", 16, FW_BOLD, ANSI_CHARSET, 0, 1), latin});
  for (int h : {13, 16, 20}) rows.push_back({request("Times New Roman", h), latin});
  for (int h : {10, 13, 15, 18}) rows.push_back({request("Courier", h), latin});
  rows.push_back({request("Courier", 13, FW_BOLD), latin});
  rows.push_back({request("Courier", 13, 0, ANSI_CHARSET, 0, 1), latin});
  for (int h : {-11, 16}) rows.push_back({request("Courier New", h), latin});
  rows.push_back({request("Courier New", 16, FW_BOLD), latin});
  for (int h : {12, 15}) {
    rows.push_back({request("Terminal", h, 0, OEM_CHARSET), oem});
    rows.push_back({request("Terminal", h, 0, OEM_CHARSET), oem2});
  }
  rows.push_back({request("Terminal", 24, 0, OEM_CHARSET), oem});
  rows.push_back({request("Fixedsys", 16), latin});
  rows.push_back({request("Symbol", 16, 0, SYMBOL_CHARSET), "abgdpqSWF \"$'\xA5\xB1\xB6\xC5\xD1\xE5\xF2"});
  for (auto [w, h] : {std::pair{6, 10}, {6, 13}, {8, 13}, {9, 15}, {10, 20}}) {
    rows.push_back({request("ZUR Term", h, FW_NORMAL, ANSI_CHARSET, w), latin});
    // By fontbuild's table 0x52 is U+237A and 0x61 an underlined A, and even the letters "APL"
    // show as symbols.
    rows.push_back({request("ZUR symbol", h, FW_NORMAL, ANSI_CHARSET, w),
                    "APL \x52\x53\x54\x55\x56\x57\x58\x59\x5A\x5B\x46\x49\x41\xA2\x45\x4A \x61\x62\x63 \x20\x22\x23"});
  }

  gdi::Surface sheet(760, 0);
  const Realized* label = stock(ANSI_FIXED_FONT, 96);
  int y = 4;
  for (const Row& r : rows) {
    const Realized* f = realize(r.lf, 96);
    TEXTMETRIC tm;
    metrics(f, &tm);
    int h = std::max<int>(tm.tmHeight, 13) + 4;
    // Grown before drawing because dot() drops pixels below the sheet. With y 4 and a 16-pixel
    // cell, h is 20, the sheet becomes 28 high and the next row starts at 24.
    grow(sheet, y + h + 4);
    char name[96];
    // Names the face and size actually realized, so a substituted font shows up beside its sample.
    std::snprintf(name, sizeof name, "%s %dx%d", face_name(f).c_str(), tm.tmAveCharWidth, tm.tmHeight);
    draw(sheet, label, 4, y, name, 0x000080);
    draw(sheet, f, 190, y, r.text);
    y += h;
  }
  if (zoom > 1) sheet = magnified(sheet, zoom);
  std::string error;
  if (!gdi::write_png(sheet, argv[1], &error)) {
    std::fprintf(stderr, "zur_fontsheet: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
