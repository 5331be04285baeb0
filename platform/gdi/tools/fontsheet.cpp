// Draws a sample sheet of every face the font mapper offers, at the sizes the desktop uses,
// into a PNG, to look at the glyphs as a person sees them.
//
// Usage: zur_fontsheet [-z ZOOM] OUT.png [FONTFILE...]
// Font files are added first, as programs add them; ZOOM magnifies every pixel.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/fonts.h"

namespace {

using namespace gdi::fonts;

struct Sheet {
  int width = 760;
  int height = 0;
  std::vector<uint8_t> rgb;
  void grow(int h) {
    if (h <= height) return;
    rgb.resize(static_cast<size_t>(width) * h * 3, 0xFF);
    height = h;
  }
  void dot(int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    p[0] = static_cast<uint8_t>(c >> 16);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c);
  }
};

// Draws the string with its cell's top at y; returns the pen position after it.
int draw(Sheet& s, const Realized* f, int x, int y, const std::string& text, uint32_t color = 0) {
  for (unsigned char ch : text) {
    const Glyph& g = glyph(f, ch);
    for (int gy = 0; gy < g.height; gy++) {
      for (int gx = 0; gx < g.width; gx++) {
        if (g.bits[static_cast<size_t>(gy) * g.width + gx]) s.dot(x + g.left + gx, y + g.top + gy, color);
      }
    }
    x += g.advance;
  }
  return x;
}

LOGFONT request(const char* face, int height, int weight = 0, BYTE charset = ANSI_CHARSET, int width = 0,
                BYTE italic = 0) {
  LOGFONT lf{};
  lf.lfHeight = static_cast<INT>(height);
  lf.lfWidth = static_cast<INT>(width);
  lf.lfWeight = static_cast<INT>(weight);
  lf.lfCharSet = charset;
  lf.lfItalic = italic;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

Sheet magnified(const Sheet& s, int zoom) {
  Sheet z;
  z.width = s.width * zoom;
  z.grow(s.height * zoom);
  for (int y = 0; y < z.height; y++) {
    for (int x = 0; x < z.width; x++) {
      const uint8_t* p = &s.rgb[(static_cast<size_t>(y / zoom) * s.width + x / zoom) * 3];
      z.dot(x, y, static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
    }
  }
  return z;
}

bool write_png(const Sheet& s, const char* path) {
  FILE* fp = std::fopen(path, "wb");
  if (!fp) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    return false;
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < s.height; y++) png_write_row(png, &s.rgb[static_cast<size_t>(y) * s.width * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(fp) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int zoom = 1;
  if (argc > 2 && std::strcmp(argv[1], "-z") == 0) {
    zoom = std::max(1, std::atoi(argv[2]));
    argc -= 2;
    argv += 2;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: zur_fontsheet [-z ZOOM] OUT.png [FONTFILE...]\n");
    return 2;
  }
  for (int i = 2; i < argc; i++) {
    if (add_resource(argv[i]) == 0) std::fprintf(stderr, "zur_fontsheet: no fonts in %s\n", argv[i]);
  }
  const std::string latin = "The quick brown fox jumps 0123456789 &%$!? \xC4\xD6\xDC\xE4\xF6\xFC\xDF\xE9\x80";
  std::string oem = "Box \xDA\xC4\xC2\xC4\xBF \xC9\xCD\xCB\xCD\xBB \xB3\xBA \xB0\xB1\xB2\xDB \x01\x02\x03\x04 \x84\x94\x81\xE1";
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
  for (int h : {-11, 16}) rows.push_back({request("Courier New", h), latin});
  rows.push_back({request("Courier New", 16, FW_BOLD), latin});
  for (int h : {12, 15}) {
    rows.push_back({request("Terminal", h, 0, OEM_CHARSET), oem});
    rows.push_back({request("Terminal", h, 0, OEM_CHARSET), oem2});
  }
  rows.push_back({request("Fixedsys", 16), latin});
  rows.push_back({request("Symbol", 16, 0, SYMBOL_CHARSET), "abgdpqSWF \"$'\xA5\xB1\xB6\xC5\xD1\xE5\xF2"});
  for (auto [w, h] : {std::pair{6, 10}, {6, 13}, {8, 13}, {9, 15}, {10, 20}}) {
    rows.push_back({request("ZUR Term", h, FW_NORMAL, ANSI_CHARSET, w), latin});
    rows.push_back({request("ZUR symbol", h, FW_NORMAL, ANSI_CHARSET, w),
                    "APL \x52\x53\x54\x55\x56\x57\x58\x59\x5A\x5B\x46\x49\x41\xA2\x45\x4A \x61\x62\x63 \x20\x22\x23"});
  }

  Sheet sheet;
  const Realized* label = stock(ANSI_FIXED_FONT, 96);
  int y = 4;
  for (const Row& r : rows) {
    const Realized* f = realize(r.lf, 96);
    TEXTMETRIC tm;
    metrics(f, &tm);
    int h = std::max<int>(tm.tmHeight, 13) + 4;
    sheet.grow(y + h + 4);
    char name[96];
    std::snprintf(name, sizeof name, "%s %dx%d", face_name(f).c_str(), tm.tmAveCharWidth, tm.tmHeight);
    draw(sheet, label, 4, y, name, 0x000080);
    draw(sheet, f, 190, y, r.text);
    y += h;
  }
  if (zoom > 1) sheet = magnified(sheet, zoom);
  if (!write_png(sheet, argv[1])) {
    std::fprintf(stderr, "zur_fontsheet: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
