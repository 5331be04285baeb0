// Builds the suite's own raster font files, ZURTERM.FON ("ZUR Term") and ZURAPL.FON
// ("ZUR symbol"), from the X misc-fixed fonts, so that the keyboard map editor finds its
// terminal faces in every size it chooses from.
//
// The files are desktop font resource files: an NE module whose FONT resources are raster
// fonts of version 2.0, one per size, as FreeType and the desktop's AddFontResource read them.
// Every size is fixed pitch with one glyph per code 0x20-0xFF. "ZUR Term" holds the Windows
// ANSI characters. "ZUR symbol" holds the APL (GE) characters at the engine's buffer codes
// for them, the codes a key of the APL state carries as its label; its other codes keep the
// ANSI characters. APL characters a small strike lacks come from DejaVu Sans Mono.
//
// Usage: zur_fontbuild OUTDIR
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gdi/charmaps.h"
#include "gdi/fontfiles.h"

namespace {

using gdi::fonts::CharMap;
using gdi::fonts::find_font_file;
using gdi::fonts::to_unicode;

// Sizes in ascending width, then height: the editor takes the largest that fits a key.
const char* const kStrikes[] = {"5x7", "5x8", "6x9", "6x10", "6x12", "6x13",
                                "7x13", "7x14", "8x13", "9x15", "9x18", "10x20"};

// The GE characters by buffer code; an underlined letter is the letter with 0x100 added.
// The space and the digits stay themselves (no key of the APL state is labelled with the GE
// characters at those codes), so blank-padded labels and key numbers read in this face too.
struct GeChar {
  uint8_t code;
  uint32_t ch;
};
constexpr uint32_t kUnderlined = 0x100;
const GeChar kGe[] = {
    {0x22, 0x233B}, {0x23, 0x2378}, {0x24, 0x2377}, {0x25, 0x22A2}, {0x26, 0x22A3}, {0x3A, 0x2550},
    {0x41, 0x2191}, {0x42, 0x2264},
    {0x43, 0x2308}, {0x44, 0x230A}, {0x45, 0x2192}, {0x46, 0x2395}, {0x47, 0x2283}, {0x48, 0x2282},
    {0x49, 0x25CB}, {0x4A, 0x2190}, {0x4B, 0x00AF}, {0x4C, 0x2229}, {0x4D, 0x222A}, {0x4E, 0x22A5},
    {0x4F, 0x005B}, {0x50, 0x2265}, {0x51, 0x2218}, {0x52, 0x237A}, {0x53, 0x220A}, {0x54, 0x2373},
    {0x55, 0x2374}, {0x56, 0x2375}, {0x57, 0x00D7}, {0x58, 0x2216}, {0x59, 0x00F7}, {0x5A, 0x2207},
    {0x5B, 0x2206}, {0x5C, 0x22A4}, {0x5D, 0x005D}, {0x5E, 0x2260}, {0x5F, 0x2223}, {0x7B, 0x00A4},
    {0x7E, 0x00B1}, {0x81, 0x00B0}, {0x8F, 0x2219}, {0x9A, 0x2099}, {0xA2, 0x2193}, {0xA3, 0x00A8},
    {0xAC, 0x2227}, {0xAD, 0x2228}, {0xB9, 0x2500}, {0xBD, 0x223C},
};

uint32_t ge_char(uint8_t code) {
  // The underlined letters: A-I at 0x61, J-R at 0x71, S-Z at 0x82.
  if (code >= 0x61 && code <= 0x69) return kUnderlined + 'A' + (code - 0x61);
  if (code >= 0x71 && code <= 0x79) return kUnderlined + 'J' + (code - 0x71);
  if (code >= 0x82 && code <= 0x89) return kUnderlined + 'S' + (code - 0x82);
  for (const GeChar& g : kGe) {
    if (g.code == code) return g.ch;
  }
  return 0;
}

constexpr int kFirst = 0x20;
constexpr int kLast = 0xFF;
constexpr int kDefault = 0x7F;  // no ANSI character: the source's default glyph

struct Cell {
  int width = 0, height = 0, ascent = 0;
  std::vector<uint8_t> ink;  // width * height
  void set(int x, int y) {
    if (x >= 0 && x < width && y >= 0 && y < height) ink[static_cast<size_t>(y) * width + x] = 1;
  }
};

// Draws the loaded glyph of a face into the cell, its origin at (ox, baseline).
void draw_slot(FT_Face face, Cell& c, int ox, int baseline) {
  const FT_Bitmap& b = face->glyph->bitmap;
  for (unsigned y = 0; y < b.rows; y++) {
    const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
    for (unsigned x = 0; x < b.width; x++) {
      bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] & (0x80 >> (x & 7))) != 0 : row[x] >= 128;
      if (on) c.set(ox + face->glyph->bitmap_left + static_cast<int>(x), baseline - face->glyph->bitmap_top + static_cast<int>(y));
    }
  }
}

bool draw_strike_char(FT_Face strike, uint32_t ch, Cell& c) {
  FT_UInt gi = ch ? FT_Get_Char_Index(strike, ch) : 0;
  if (ch && !gi) return false;
  if (FT_Load_Glyph(strike, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return false;
  draw_slot(strike, c, 0, c.ascent);
  return true;
}

// An APL character the strike lacks, from the outline font, centred in the cell.
bool draw_outline_char(FT_Face outline, uint32_t ch, Cell& c) {
  FT_UInt gi = outline ? FT_Get_Char_Index(outline, ch) : 0;
  if (!gi) return false;
  for (int ppem = c.height; ppem >= 4; ppem--) {
    FT_Set_Pixel_Sizes(outline, 0, static_cast<FT_UInt>(ppem));
    if (FT_Load_Glyph(outline, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return false;
    const FT_GlyphSlot g = outline->glyph;
    int w = static_cast<int>(g->bitmap.width), h = static_cast<int>(g->bitmap.rows);
    int top = c.ascent - g->bitmap_top;
    if (w > c.width || top < 0 || top + h > c.height) continue;
    draw_slot(outline, c, (c.width - w) / 2 - g->bitmap_left, c.ascent);
    return true;
  }
  return false;
}

void put16(std::vector<uint8_t>& v, size_t at, unsigned x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  put16(v, at, x & 0xFFFF);
  put16(v, at + 2, x >> 16);
}

// One raster font resource of version 2.0: the 118-byte header, the character table
// (width and offset per code, and one more entry), the glyphs as columns of 8 pixels
// stored top to bottom, then the face name.
std::vector<uint8_t> fnt(const std::string& face, int charset, const std::vector<Cell>& cells, int ascent,
                         int width, int height) {
  constexpr size_t kHeader = 118;
  const int count = kLast - kFirst + 1;
  size_t table = kHeader;
  size_t bits = table + static_cast<size_t>(count + 1) * 4;
  int columns = (width + 7) / 8;
  size_t glyph_bytes = static_cast<size_t>(columns) * height;
  size_t name = bits + glyph_bytes * (count + 1);
  std::vector<uint8_t> v(name + face.size() + 1, 0);
  put16(v, 0, 0x0200);
  put32(v, 2, static_cast<uint32_t>(v.size()));
  const char copyright[] = "Rendered from the X misc-fixed fonts";
  std::copy(copyright, copyright + sizeof copyright - 1, v.begin() + 6);
  put16(v, 66, 0);                                        // raster
  put16(v, 68, static_cast<unsigned>((height * 72 + 48) / 96));  // points
  put16(v, 70, 96);
  put16(v, 72, 96);
  put16(v, 74, static_cast<unsigned>(ascent));
  put16(v, 76, 0);  // internal leading
  put16(v, 78, 0);  // external leading
  put16(v, 83, 400);
  v[85] = static_cast<uint8_t>(charset);
  put16(v, 86, static_cast<unsigned>(width));
  put16(v, 88, static_cast<unsigned>(height));
  v[90] = 0x30;  // modern family, fixed pitch (bit 0 clear)
  put16(v, 91, static_cast<unsigned>(width));
  put16(v, 93, static_cast<unsigned>(width));
  v[95] = kFirst;
  v[96] = kLast;
  v[97] = kDefault - kFirst;
  v[98] = 0;  // the break character is the space, the first
  put16(v, 99, static_cast<unsigned>(columns * count));
  put32(v, 105, static_cast<uint32_t>(name));
  put32(v, 113, static_cast<uint32_t>(bits));
  for (int i = 0; i <= count; i++) {
    size_t at = bits + glyph_bytes * i;
    put16(v, table + 4 * i, static_cast<unsigned>(i < count ? width : 0));
    put16(v, table + 4 * i + 2, static_cast<unsigned>(at));
    if (i == count) break;
    const Cell& c = cells[i];
    for (int col = 0; col < columns; col++) {
      for (int y = 0; y < height; y++) {
        uint8_t byte = 0;
        for (int b = 0; b < 8; b++) {
          int x = col * 8 + b;
          if (x < width && c.ink[static_cast<size_t>(y) * width + x]) byte |= static_cast<uint8_t>(0x80 >> b);
        }
        v[at + static_cast<size_t>(col) * height + y] = byte;
      }
    }
  }
  std::copy(face.begin(), face.end(), v.begin() + static_cast<ptrdiff_t>(name));
  return v;
}

// The NE module around the font resources: an MZ header pointing at the NE header, a
// resource table of FONT (0x8008) entries in 16-byte units, the module's name, and the
// non-resident name that describes a font file.
std::vector<uint8_t> fon(const std::string& module, const std::string& face, const std::vector<std::vector<uint8_t>>& fonts) {
  constexpr unsigned kShift = 4;
  constexpr size_t kNe = 0x40;
  constexpr size_t kNeHeader = 0x40;
  std::vector<uint8_t> head;
  size_t rsrc = kNeHeader;  // offsets from the NE header
  size_t rsrc_size = 2 + 8 + 12 * fonts.size() + 2 + 1;
  size_t resident = rsrc + rsrc_size;
  size_t resident_size = 1 + module.size() + 2 + 1;
  size_t entry = resident + resident_size;
  size_t entry_size = 2;
  std::string description = "FONTRES 100,96,96 : " + face;
  size_t nonres = entry + entry_size;
  size_t nonres_size = 1 + description.size() + 2 + 1;
  size_t end = kNe + nonres + nonres_size;
  size_t data = (end + 15) & ~size_t{15};
  head.assign(data, 0);
  head[0] = 'M';
  head[1] = 'Z';
  put32(head, 0x3C, kNe);
  std::vector<uint8_t>& v = head;
  v[kNe] = 'N';
  v[kNe + 1] = 'E';
  v[kNe + 2] = 5;
  v[kNe + 3] = 10;
  put16(v, kNe + 0x04, static_cast<unsigned>(entry));
  put16(v, kNe + 0x06, static_cast<unsigned>(entry_size));
  put16(v, kNe + 0x0C, 0x8000);  // a library module
  put16(v, kNe + 0x20, static_cast<unsigned>(nonres_size));
  put16(v, kNe + 0x22, static_cast<unsigned>(rsrc));  // no segments
  put16(v, kNe + 0x24, static_cast<unsigned>(rsrc));
  put16(v, kNe + 0x26, static_cast<unsigned>(resident));
  put16(v, kNe + 0x28, static_cast<unsigned>(entry));  // no module references
  put16(v, kNe + 0x2A, static_cast<unsigned>(entry));  // no imported names
  put32(v, kNe + 0x2C, static_cast<uint32_t>(kNe + nonres));
  put16(v, kNe + 0x32, kShift);
  v[kNe + 0x36] = 2;  // Windows
  put16(v, kNe + 0x3E, 0x030A);
  size_t at = kNe + rsrc;
  put16(v, at, kShift);
  put16(v, at + 2, 0x8008);
  put16(v, at + 4, static_cast<unsigned>(fonts.size()));
  size_t offset = data;
  for (size_t i = 0; i < fonts.size(); i++) {
    size_t e = at + 10 + 12 * i;
    size_t units = (fonts[i].size() + 15) >> kShift;
    put16(v, e, static_cast<unsigned>(offset >> kShift));
    put16(v, e + 2, static_cast<unsigned>(units));
    put16(v, e + 4, 0x1C30);  // movable, pure, preloaded
    put16(v, e + 6, static_cast<unsigned>(0x8001 + i));
    offset += units << kShift;
  }
  at = kNe + resident;
  v[at] = static_cast<uint8_t>(module.size());
  std::copy(module.begin(), module.end(), v.begin() + static_cast<ptrdiff_t>(at + 1));
  at = kNe + nonres;
  v[at] = static_cast<uint8_t>(description.size());
  std::copy(description.begin(), description.end(), v.begin() + static_cast<ptrdiff_t>(at + 1));
  for (const auto& f : fonts) {
    v.insert(v.end(), f.begin(), f.end());
    v.resize((v.size() + 15) & ~size_t{15}, 0);
  }
  return v;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zur_fontbuild OUTDIR\n");
    return 2;
  }
  std::string out = argv[1];
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) {
    std::fprintf(stderr, "zur_fontbuild: FreeType does not start\n");
    return 1;
  }
  std::string error;
  std::string mono_path = find_font_file("truetype/dejavu/DejaVuSansMono.ttf", "fonts-dejavu-core", &error);
  FT_Face mono = nullptr;
  if (mono_path.empty() || FT_New_Face(lib, mono_path.c_str(), 0, &mono) != 0) {
    std::fprintf(stderr, "zur_fontbuild: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::vector<uint8_t>> term, apl;
  for (const char* size : kStrikes) {
    std::string rel = std::string("X11/misc/") + size + ".pcf.gz";
    std::string path = find_font_file(rel.c_str(), "xfonts-base", &error);
    FT_Face strike = nullptr;
    if (path.empty() || FT_New_Face(lib, path.c_str(), 0, &strike) != 0 || strike->num_fixed_sizes < 1 ||
        FT_Select_Size(strike, 0) != 0) {
      std::fprintf(stderr, "zur_fontbuild: %s\n", path.empty() ? error.c_str() : ("cannot read " + path).c_str());
      return 1;
    }
    FT_Select_Charmap(strike, FT_ENCODING_UNICODE);
    Cell blank;
    blank.ascent = static_cast<int>((strike->size->metrics.ascender + 32) >> 6);
    blank.height = blank.ascent + static_cast<int>((32 - strike->size->metrics.descender) >> 6);
    if (FT_Load_Char(strike, 'M', FT_LOAD_DEFAULT) != 0) return 1;
    blank.width = static_cast<int>((strike->glyph->advance.x + 32) >> 6);
    blank.ink.assign(static_cast<size_t>(blank.width) * blank.height, 0);
    std::vector<Cell> term_cells, apl_cells;
    for (int code = kFirst; code <= kLast; code++) {
      Cell c = blank;
      uint32_t ch = to_unicode(CharMap::ansi, static_cast<uint8_t>(code));
      if (!draw_strike_char(strike, ch, c)) draw_strike_char(strike, 0, c);
      term_cells.push_back(c);
      uint32_t ge = ge_char(static_cast<uint8_t>(code));
      if (ge == 0) {
        apl_cells.push_back(c);
        continue;
      }
      Cell a = blank;
      if (ge > kUnderlined && ge < kUnderlined + 0x80) {
        draw_strike_char(strike, ge - kUnderlined, a);
        draw_strike_char(strike, '_', a);
      } else if (!draw_strike_char(strike, ge, a) && !draw_outline_char(mono, ge, a)) {
        draw_strike_char(strike, 0, a);
      }
      apl_cells.push_back(a);
    }
    term.push_back(fnt("ZUR Term", 0, term_cells, blank.ascent, blank.width, blank.height));
    apl.push_back(fnt("ZUR symbol", 2, apl_cells, blank.ascent, blank.width, blank.height));
    FT_Done_Face(strike);
  }
  FT_Done_Face(mono);
  FT_Done_FreeType(lib);
  if (!write_file(out + "/ZURTERM.FON", fon("ZURTERM", "ZUR Term", term)) ||
      !write_file(out + "/ZURAPL.FON", fon("ZURAPL", "ZUR symbol", apl))) {
    std::fprintf(stderr, "zur_fontbuild: cannot write the font files in %s\n", out.c_str());
    return 1;
  }
  return 0;
}
