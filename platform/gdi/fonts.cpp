// The font mapper and cache: the desktop's face names stood in for by Debian font files,
// realised at pixel sizes and rendered one bit per pixel through FreeType.
//
// Raster faces (Terminal, Fixedsys, Courier, and the .FON files programs add) are sets of
// bitmap strikes, chosen by size and scaled only by whole multiples, as the desktop scaled its
// raster fonts. The other faces are outlines, hinted and rendered monochrome at any size.
#include "gdi/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_WINFONTS_H

#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "gdi/charmaps.h"
#include "gdi/fontfiles.h"

namespace gdi::fonts {

namespace {

constexpr BYTE kTmpfVector = 0x02;
constexpr BYTE kTmpfTrueType = 0x04;
constexpr int kBoldWeight = 600;  // a request from here up is for a bold face

// ---- The built-in faces -----------------------------------------------------------------------

struct OutlineFiles {
  const char* regular;
  const char* bold;
  const char* italic;
  const char* bold_italic;
  const char* package;
};

struct StrikeFile {
  const char* file;
  const char* bold_file;  // 0: bold is made by overstriking
  int index;              // the strike within the file
  int trim_top;           // rows cut off the top to reach the desktop's cell height
  const char* package;
};

struct BuiltinFace {
  const char* name;
  BYTE pitch_family;  // FIXED_PITCH or VARIABLE_PITCH with the family
  BYTE charset;
  int weight;
  int default_cell;  // the cell height of a LOGFONT height 0, at 96 dots per inch
  std::initializer_list<OutlineFiles> outlines;  // the first set whose regular file exists
  std::initializer_list<StrikeFile> strikes;
};

#define LIB "truetype/liberation/"
#define DJV "truetype/dejavu/"
#define TER "opentype/terminus/"
#define MISC "X11/misc/"

const OutlineFiles kSans = {LIB "LiberationSans-Regular.ttf", LIB "LiberationSans-Bold.ttf",
                            LIB "LiberationSans-Italic.ttf", LIB "LiberationSans-BoldItalic.ttf",
                            "fonts-liberation"};
const OutlineFiles kSansBold = {LIB "LiberationSans-Bold.ttf", LIB "LiberationSans-Bold.ttf",
                                LIB "LiberationSans-BoldItalic.ttf",
                                LIB "LiberationSans-BoldItalic.ttf", "fonts-liberation"};
const OutlineFiles kDejaSans = {DJV "DejaVuSans.ttf", DJV "DejaVuSans-Bold.ttf",
                                DJV "DejaVuSans-Oblique.ttf", DJV "DejaVuSans-BoldOblique.ttf",
                                "fonts-dejavu-core"};
const OutlineFiles kDejaSansBold = {DJV "DejaVuSans-Bold.ttf", DJV "DejaVuSans-Bold.ttf",
                                    DJV "DejaVuSans-BoldOblique.ttf",
                                    DJV "DejaVuSans-BoldOblique.ttf", "fonts-dejavu-core"};
const OutlineFiles kSerif = {LIB "LiberationSerif-Regular.ttf", LIB "LiberationSerif-Bold.ttf",
                             LIB "LiberationSerif-Italic.ttf", LIB "LiberationSerif-BoldItalic.ttf",
                             "fonts-liberation"};
const OutlineFiles kDejaSerif = {DJV "DejaVuSerif.ttf", DJV "DejaVuSerif-Bold.ttf",
                                 DJV "DejaVuSerif-Italic.ttf", DJV "DejaVuSerif-BoldItalic.ttf",
                                 "fonts-dejavu-core"};
const OutlineFiles kMono = {LIB "LiberationMono-Regular.ttf", LIB "LiberationMono-Bold.ttf",
                            LIB "LiberationMono-Italic.ttf", LIB "LiberationMono-BoldItalic.ttf",
                            "fonts-liberation"};
const OutlineFiles kDejaMono = {DJV "DejaVuSansMono.ttf", DJV "DejaVuSansMono-Bold.ttf",
                                DJV "DejaVuSansMono-Oblique.ttf",
                                DJV "DejaVuSansMono-BoldOblique.ttf", "fonts-dejavu-core"};

// Faces in the mapper's order of fallback; the stock fonts are rows of this table.
const BuiltinFace kBuiltins[] = {
    {"System", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, FW_BOLD, 16, {kSansBold, kDejaSansBold}, {}},
    {"Fixedsys", FIXED_PITCH | FF_MODERN, ANSI_CHARSET, FW_NORMAL, 16, {},
     {{TER "terminus-bold.otb", nullptr, 0, 0, "fonts-terminus-otb"},
      {TER "terminus-bold.otb", nullptr, 1, 0, "fonts-terminus-otb"},
      {TER "terminus-bold.otb", nullptr, 2, 0, "fonts-terminus-otb"},
      {TER "terminus-bold.otb", nullptr, 4, 0, "fonts-terminus-otb"},
      {TER "terminus-bold.otb", nullptr, 6, 0, "fonts-terminus-otb"}}},
    {"Terminal", FIXED_PITCH | FF_MODERN, OEM_CHARSET, FW_NORMAL, 12, {},
     {{MISC "6x9.pcf.gz", nullptr, 0, 0, "xfonts-base"},
      {MISC "8x13.pcf.gz", MISC "8x13B.pcf.gz", 0, 1, "xfonts-base"},
      {MISC "9x15.pcf.gz", MISC "9x15B.pcf.gz", 0, 0, "xfonts-base"},
      {MISC "9x18.pcf.gz", MISC "9x18B.pcf.gz", 0, 0, "xfonts-base"},
      {MISC "10x20.pcf.gz", nullptr, 0, 0, "xfonts-base"}}},
    {"Courier", FIXED_PITCH | FF_MODERN, ANSI_CHARSET, FW_NORMAL, 13, {},
     {{MISC "6x10.pcf.gz", nullptr, 0, 0, "xfonts-base"},
      {MISC "8x13.pcf.gz", MISC "8x13B.pcf.gz", 0, 0, "xfonts-base"},
      {MISC "9x15.pcf.gz", MISC "9x15B.pcf.gz", 0, 0, "xfonts-base"},
      {MISC "9x18.pcf.gz", MISC "9x18B.pcf.gz", 0, 0, "xfonts-base"},
      {MISC "10x20.pcf.gz", nullptr, 0, 0, "xfonts-base"}}},
    {"MS Sans Serif", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, FW_NORMAL, 13, {kSans, kDejaSans}, {}},
    {"MS Serif", VARIABLE_PITCH | FF_ROMAN, ANSI_CHARSET, FW_NORMAL, 13, {kSerif, kDejaSerif}, {}},
    {"Arial", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, FW_NORMAL, 16, {kSans, kDejaSans}, {}},
    {"Times New Roman", VARIABLE_PITCH | FF_ROMAN, ANSI_CHARSET, FW_NORMAL, 16, {kSerif, kDejaSerif}, {}},
    {"Courier New", FIXED_PITCH | FF_MODERN, ANSI_CHARSET, FW_NORMAL, 16, {kMono, kDejaMono}, {}},
    {"Symbol", VARIABLE_PITCH | FF_DECORATIVE, SYMBOL_CHARSET, FW_NORMAL, 16, {kDejaSans}, {}},
};

#undef LIB
#undef DJV
#undef TER
#undef MISC

// Names the desktop's WIN.INI [FontSubstitutes] gave other faces.
const struct {
  const char* name;
  const char* face;
} kSubstitutes[] = {
    {"Helv", "MS Sans Serif"},        {"Tms Rmn", "MS Serif"}, {"Helvetica", "Arial"},
    {"Times", "Times New Roman"},     {"Modern", "Courier New"}, {"Roman", "Times New Roman"},
    {"Small Fonts", "MS Sans Serif"},
};

// The stock fonts: the table row, and the height and weight asked.
struct StockFont {
  int index;
  const char* face;
  int height;
};
const StockFont kStock[] = {
    {SYSTEM_FONT, "System", 16},      {DEVICE_DEFAULT_FONT, "System", 16},
    {SYSTEM_FIXED_FONT, "Fixedsys", 16}, {OEM_FIXED_FONT, "Terminal", 12},
    {ANSI_FIXED_FONT, "Courier", 13},  {ANSI_VAR_FONT, "MS Sans Serif", 13},
};

// ---- Faces loaded -----------------------------------------------------------------------------

struct Strike {
  // A built-in strike keeps its files' paths and has them open only while a realised font
  // draws from them; a program's strike is open from the start.
  std::string path, bold_path;
  FT_Face face = nullptr;
  FT_Face bold = nullptr;  // a bold strike of the same size, if the face has one
  bool bold_tried = false;
  int index = 0;
  int trim_top = 0;
  int ascent = 0;  // after trimming
  int cell = 0;
  int internal = 0;
  int width = 0;   // the advance of a fixed face, the average of a variable one
  int max_width = 0;
};

struct Face {
  std::string name;
  BYTE pitch_family = 0;
  BYTE charset = ANSI_CHARSET;
  int weight = FW_NORMAL;
  int default_cell = 16;
  bool raw_codes = false;  // a desktop font file: codes index the glyphs directly
  FT_Face outline[4] = {};  // regular, bold, italic, bold italic
  std::string outline_path[4];  // a built-in face's styles, opened when first asked for
  bool outline_tried[4] = {};
  std::vector<Strike> strikes;
  std::string resource;  // the file that added it; empty for built-in faces
  bool removed = false;
  bool is_raster = false;
  // A built-in face opens and measures its files when it is first realised: a desktop that
  // draws in two faces keeps two faces' files, not every one it knows.
  const BuiltinFace* builtin = nullptr;
  std::vector<const OutlineFiles*> outline_sets;  // those whose regular file is present
  bool loaded = true;
  bool raster() const { return is_raster; }
  bool fixed() const { return (pitch_family & 3) == FIXED_PITCH; }
};

}  // namespace

struct Realized {
  const Face* face = nullptr;
  FT_Face ft = nullptr;  // 0: no font file at all; glyphs are blank
  int strike = -1;       // the strike selected in ft, or -1 for an outline
  int trim_top = 0;
  int strike_ascent = 0;  // the strike's own ascent, before trimming
  int scale = 1;          // whole-multiple scaling of a strike
  int x_ppem = 0, y_ppem = 0;
  bool embolden = false;  // bold made from the regular face
  bool oblique = false;   // italic made from the upright face
  FT_UInt default_index = 0;
  int fixed_advance = 0;  // every glyph's advance in a fixed-pitch face
  TEXTMETRIC tm{};
  std::array<Glyph, 256> glyphs;
  std::array<bool, 256> have{};
};

namespace {

struct Resource {
  std::string path;
  int count = 0;  // AddFontResource calls not yet matched by RemoveFontResource
  int faces = 0;
  std::vector<FT_Face> files;
};

struct State {
  std::mutex mu;
  FT_Library lib = nullptr;
  bool builtins_loaded = false;
  std::map<std::string, FT_Face> files;   // host path -> opened face (index 0 or "path#n")
  std::set<FT_Face> in_use;  // drawn from by a realised font or added by a program: kept open
  std::vector<std::unique_ptr<Face>> faces;  // added faces first at lookup; never freed before reset
  std::vector<Resource> resources;
  std::map<std::string, Realized*> cache;
  std::vector<std::unique_ptr<Realized>> realized;
  std::set<std::string> reported;  // missing files already told about
};

State& state() {
  // Never destroyed: the desktop may be closed from an exit handler after static destructors ran.
  static State* s = new State;
  return *s;
}

void report_missing(State& s, const std::string& message) {
  if (s.reported.insert(message).second) std::fprintf(stderr, "gdi: %s\n", message.c_str());
}

FT_Library library(State& s) {
  if (!s.lib && FT_Init_FreeType(&s.lib) != 0) s.lib = nullptr;
  return s.lib;
}

FT_Face open_face(State& s, const std::string& path, int index) {
  std::string key = path + "#" + std::to_string(index);
  auto it = s.files.find(key);
  if (it != s.files.end()) return it->second;
  FT_Library lib = library(s);
  FT_Face face = nullptr;
  if (!lib || FT_New_Face(lib, path.c_str(), index, &face) != 0) return nullptr;
  s.files[key] = face;
  return face;
}

void close_face(State& s, FT_Face face) {
  for (auto it = s.files.begin(); it != s.files.end(); ++it) {
    if (it->second != face) continue;
    s.files.erase(it);
    FT_Done_Face(face);
    return;
  }
}

// The host path of a built-in file, empty (and told once) when it is missing.
std::string builtin_path(State& s, const char* relative, const char* package) {
  if (!relative) return "";
  std::string error;
  std::string path = find_font_file(relative, package, &error);
  if (path.empty()) report_missing(s, error);
  return path;
}

FT_Face open_builtin(State& s, const std::string& path) {
  if (path.empty()) return nullptr;
  FT_Face face = open_face(s, path, 0);
  if (!face) report_missing(s, "cannot read the font file " + path);
  if (face && !FT_HAS_FIXED_SIZES(face)) FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  return face;
}

int round26(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }

// Fills a strike's metrics from its file.
bool measure_strike(Strike& k) {
  if (k.index >= k.face->num_fixed_sizes || FT_Select_Size(k.face, k.index) != 0) return false;
  const FT_Size_Metrics& m = k.face->size->metrics;
  int ascent = round26(m.ascender);
  int descent = -round26(m.descender);
  int ppem = round26(k.face->available_sizes[k.index].y_ppem);
  if (FT_WinFNT_HeaderRec fnt; FT_Get_WinFNT_Header(k.face, &fnt) == 0) {
    ascent = fnt.ascent;
    descent = fnt.pixel_height - fnt.ascent;
    ppem = fnt.pixel_height - fnt.internal_leading;
    k.width = fnt.avg_width;
    k.max_width = fnt.max_width;
  } else {
    FT_UInt gi = FT_Get_Char_Index(k.face, 'M');
    if (FT_Load_Glyph(k.face, gi, FT_LOAD_DEFAULT) == 0) k.width = round26(k.face->glyph->advance.x);
    if (k.width <= 0) k.width = k.face->available_sizes[k.index].width;
    k.max_width = k.width;
  }
  k.ascent = ascent - k.trim_top;
  k.cell = ascent + descent - k.trim_top;
  k.internal = std::max(0, k.cell - ppem);
  return k.cell > 0 && k.width > 0;
}

// The built-in faces whose files are present; nothing is opened yet.
void load_builtins(State& s) {
  if (s.builtins_loaded) return;
  s.builtins_loaded = true;
  for (const BuiltinFace& b : kBuiltins) {
    auto f = std::make_unique<Face>();
    f->name = b.name;
    f->pitch_family = b.pitch_family;
    f->charset = b.charset;
    f->weight = b.weight;
    f->default_cell = b.default_cell;
    f->builtin = &b;
    f->loaded = false;
    for (const OutlineFiles& o : b.outlines) {
      // Missing files are told up to the first set that is there; later sets stand by in
      // case its file cannot be read.
      if (f->outline_sets.empty()) {
        if (!builtin_path(s, o.regular, o.package).empty()) f->outline_sets.push_back(&o);
      } else if (!find_font_file(o.regular, o.package, nullptr).empty()) {
        f->outline_sets.push_back(&o);
      }
    }
    bool strikes = false;
    for (const StrikeFile& k : b.strikes) strikes |= !builtin_path(s, k.file, k.package).empty();
    f->is_raster = strikes;
    if (!f->outline_sets.empty() || strikes) s.faces.push_back(std::move(f));
  }
}

// Opens a built-in face's files on its first realisation: the regular outline, or every strike
// to measure it (only those a realised font draws from stay open). false when none of its
// files could be read.
bool ensure_loaded(State& s, Face& f) {
  if (f.loaded) return f.outline[0] || !f.strikes.empty();
  f.loaded = true;
  const BuiltinFace& b = *f.builtin;
  for (const OutlineFiles* o : f.outline_sets) {
    FT_Face regular = open_builtin(s, builtin_path(s, o->regular, o->package));
    if (!regular) continue;
    f.outline[0] = regular;
    f.outline_tried[0] = true;
    const char* styles[4] = {o->regular, o->bold, o->italic, o->bold_italic};
    for (int i = 1; i < 4; i++) f.outline_path[i] = builtin_path(s, styles[i], o->package);
    break;
  }
  if (f.is_raster) {
    for (auto k = b.strikes.begin(); k != b.strikes.end(); ++k) {
      Strike st;
      st.path = builtin_path(s, k->file, k->package);
      st.face = open_builtin(s, st.path);
      if (!st.face) continue;
      st.bold_path = builtin_path(s, k->bold_file, k->package);
      st.index = k->index;
      st.trim_top = k->trim_top;
      bool measured = measure_strike(st);
      // One file at a time: a file is closed once its last strike is measured, unless a
      // realised font draws from it.
      bool more = std::any_of(k + 1, b.strikes.end(),
                              [&](const StrikeFile& n) { return !std::strcmp(n.file, k->file); });
      if (!more && !s.in_use.count(st.face)) {
        FT_Face done = st.face;
        close_face(s, done);
        for (Strike& m : f.strikes)
          if (m.face == done) m.face = nullptr;
        st.face = nullptr;
      }
      if (measured) f.strikes.push_back(st);
    }
  }
  return f.outline[0] || !f.strikes.empty();
}

FT_Face outline_face(State& s, Face& f, int slot) {
  if (!f.outline[slot] && !f.outline_tried[slot] && !f.outline_path[slot].empty()) {
    f.outline_tried[slot] = true;
    f.outline[slot] = open_builtin(s, f.outline_path[slot]);
  }
  return f.outline[slot];
}

FT_Face strike_face(State& s, Strike& k, bool bold) {
  if (bold) {
    if (!k.bold && !k.bold_tried && !k.bold_path.empty()) {
      k.bold_tried = true;
      k.bold = open_builtin(s, k.bold_path);
    }
    return k.bold;
  }
  if (!k.face && !k.path.empty()) k.face = open_builtin(s, k.path);
  return k.face;
}

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

Face* find_face(State& s, const char* name) {
  // Faces a program added come before the built-in ones of the same name.
  for (auto it = s.faces.rbegin(); it != s.faces.rend(); ++it) {
    if (!(*it)->removed && same_name((*it)->name, name)) return it->get();
  }
  return nullptr;
}

std::string face_of(const LOGFONT& lf) {
  std::string name(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (const auto& sub : kSubstitutes) {
    if (same_name(name, sub.name)) return sub.face;
  }
  return name;
}

// The mapper: the face named, unless it lacks an OEM or symbol character set asked for;
// else a face of that set; else one of the pitch and family; else the system font.
Face* choose_face(State& s, const LOGFONT& lf) {
  std::string name = face_of(lf);
  BYTE cs = lf.lfCharSet;
  bool special_set = cs == OEM_CHARSET || cs == SYMBOL_CHARSET;
  if (!name.empty()) {
    Face* f = find_face(s, name.c_str());
    if (f && (!special_set || f->charset == cs)) return f;
  }
  const char* by_set = cs == OEM_CHARSET ? "Terminal" : cs == SYMBOL_CHARSET ? "Symbol" : nullptr;
  if (by_set) {
    if (Face* f = find_face(s, by_set)) return f;
  }
  int pitch = lf.lfPitchAndFamily & 3;
  int family = lf.lfPitchAndFamily & 0xF0;
  const char* by_family = nullptr;
  if (pitch == FIXED_PITCH || family == FF_MODERN) {
    by_family = "Courier New";
  } else if (family == FF_ROMAN || family == FF_SCRIPT) {
    by_family = "Times New Roman";
  } else if (family == FF_SWISS) {
    by_family = "MS Sans Serif";
  }
  if (by_family) {
    if (Face* f = find_face(s, by_family)) return f;
  }
  if (Face* f = find_face(s, "System")) return f;
  for (auto& f : s.faces)
    if (!f->removed) return f.get();
  return nullptr;
}

void fill_char_range(const Face& f, TEXTMETRIC& tm) {
  if (f.charset == OEM_CHARSET) {
    tm.tmFirstChar = 0x00;
    tm.tmDefaultChar = 0xFE;
  } else {
    tm.tmFirstChar = 0x1F;
    tm.tmDefaultChar = 0x1F;
  }
  tm.tmLastChar = 0xFF;
  tm.tmBreakChar = 0x20;
}

// A strike and a whole multiple for the height and width asked. A size above the request
// costs more than one below it, as the desktop's mapper preferred the smaller font.
void choose_strike(const Face& f, int height, int width, int* strike, int* scale) {
  long best = LONG_MAX;
  *strike = 0;
  *scale = 1;
  for (size_t i = 0; i < f.strikes.size(); i++) {
    const Strike& k = f.strikes[i];
    for (int n = 1; n <= 8; n++) {
      int h = height < 0 ? (k.cell - k.internal) * n : k.cell * n;
      int want = height < 0 ? -height : height;
      long cost = h > want ? (h - want) * 40L : (want - h) * 10L;
      if (width > 0) {
        int w = k.width * n;
        cost += w > width ? (w - width) * 40L : (width - w) * 10L;
      }
      cost += n - 1;
      if (cost < best) {
        best = cost;
        *strike = static_cast<int>(i);
        *scale = n;
      }
      if (h > want) break;
    }
  }
}

void realize_strike(State& s, Face& f, const LOGFONT& lf, int cell_height, Realized& r) {
  int strike = 0, scale = 1;
  choose_strike(f, cell_height, lf.lfWidth, &strike, &scale);
  Strike& k = f.strikes[strike];
  bool want_bold = lf.lfWeight >= kBoldWeight && f.weight < kBoldWeight;
  FT_Face bold = want_bold ? strike_face(s, k, true) : nullptr;
  r.ft = bold ? bold : strike_face(s, k, false);
  r.embolden = want_bold && !bold;
  r.oblique = lf.lfItalic != 0;
  r.strike = k.index;
  r.trim_top = k.trim_top;
  r.strike_ascent = k.ascent + k.trim_top;
  r.scale = scale;
  TEXTMETRIC& tm = r.tm;
  tm.tmHeight = static_cast<INT>(k.cell * scale);
  tm.tmAscent = static_cast<INT>(k.ascent * scale);
  tm.tmDescent = static_cast<INT>(tm.tmHeight - tm.tmAscent);
  tm.tmInternalLeading = static_cast<INT>(k.internal * scale);
  tm.tmExternalLeading = 0;
  int extra = r.embolden ? 1 : 0;
  tm.tmAveCharWidth = static_cast<INT>(k.width * scale + extra);
  tm.tmMaxCharWidth = static_cast<INT>(k.max_width * scale + extra);
  tm.tmWeight = static_cast<INT>(want_bold || f.weight >= kBoldWeight ? FW_BOLD : FW_NORMAL);
  if (f.fixed()) r.fixed_advance = tm.tmAveCharWidth;
  fill_char_range(f, tm);
  if (FT_WinFNT_HeaderRec fnt; r.ft && FT_Get_WinFNT_Header(r.ft, &fnt) == 0) {
    tm.tmExternalLeading = static_cast<INT>(fnt.external_leading * scale);
    tm.tmFirstChar = fnt.first_char;
    tm.tmLastChar = fnt.last_char;
    tm.tmDefaultChar = static_cast<BYTE>(fnt.first_char + fnt.default_char);
    tm.tmBreakChar = static_cast<BYTE>(fnt.first_char + fnt.break_char);
    if (!want_bold) tm.tmWeight = static_cast<INT>(fnt.weight);
  }
}

// The average width in font units as the desktop measured it: lower-case letters and the space
// weighted by how often they occur in English text (the first OS/2 table's definition; newer
// fonts average over every glyph, which comes out wider).
double average_width_units(FT_Face ft) {
  static const int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                   56, 17, 4,  49, 56,  71, 31, 10, 18, 3,  18, 2, 166};
  double sum = 0;
  int weights = 0;
  for (int i = 0; i < 27; i++) {
    FT_ULong ch = i < 26 ? 'a' + i : ' ';
    FT_UInt gi = FT_Get_Char_Index(ft, ch);
    FT_Fixed adv = 0;
    if (!gi || FT_Get_Advance(ft, gi, FT_LOAD_NO_SCALE, &adv) != 0) continue;
    sum += static_cast<double>(adv) * kWeights[i];
    weights += kWeights[i];
  }
  if (weights > 0) return sum / weights;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  return os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : ft->units_per_EM / 2.0;
}

void realize_outline(State& s, Face& f, const LOGFONT& lf, int cell_height, Realized& r) {
  bool want_bold = lf.lfWeight >= kBoldWeight || (lf.lfWeight == FW_DONTCARE && f.weight >= kBoldWeight);
  bool want_italic = lf.lfItalic != 0;
  int slot = (want_bold ? 1 : 0) + (want_italic ? 2 : 0);
  FT_Face ft = outline_face(s, f, slot);
  if (!ft && want_italic) {
    ft = outline_face(s, f, want_bold ? 1 : 0);
    r.oblique = true;
  }
  if (!ft) {
    ft = f.outline[0];
    r.embolden = want_bold;
  }
  r.ft = ft;
  long upem = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
  long win_ascent = os2 && os2->usWinAscent ? os2->usWinAscent : ft->ascender;
  long win_descent = os2 && os2->usWinAscent ? os2->usWinDescent : -ft->descender;
  if (win_ascent + win_descent <= 0) win_ascent = upem, win_descent = 0;
  int ppem;
  if (cell_height > 0) {
    ppem = static_cast<int>((cell_height * upem + (win_ascent + win_descent) / 2) / (win_ascent + win_descent));
  } else {
    ppem = -cell_height;
  }
  ppem = std::clamp(ppem, 1, 2000);
  int ascent = static_cast<int>((win_ascent * ppem + upem / 2) / upem);
  int descent = static_cast<int>((win_descent * ppem + upem / 2) / upem);
  if (cell_height > 0) descent = std::max(0, cell_height - ascent);
  int cell = std::max(1, ascent + descent);
  double avg_units = average_width_units(ft);
  int x_ppem = ppem;
  if (lf.lfWidth > 0) {
    int natural = static_cast<int>(avg_units * ppem / upem + 0.5);
    if (natural != lf.lfWidth) x_ppem = std::clamp(static_cast<int>(lf.lfWidth * upem / avg_units + 0.5), 1, 2000);
  }
  r.x_ppem = x_ppem;
  r.y_ppem = ppem;
  TEXTMETRIC& tm = r.tm;
  tm.tmHeight = static_cast<INT>(cell);
  tm.tmAscent = static_cast<INT>(ascent);
  tm.tmDescent = static_cast<INT>(cell - ascent);
  tm.tmInternalLeading = static_cast<INT>(std::max(0, cell - ppem));
  long gap = 0;
  if (hhea) gap = hhea->Line_Gap - ((win_ascent + win_descent) - (hhea->Ascender - hhea->Descender));
  tm.tmExternalLeading = static_cast<INT>(std::max(0L, (gap * ppem + upem / 2) / upem));
  int extra = r.embolden ? std::max(1, ppem / 24) : 0;
  FT_Set_Pixel_Sizes(ft, static_cast<FT_UInt>(x_ppem), static_cast<FT_UInt>(ppem));
  if (f.fixed()) {
    FT_UInt gi = FT_Get_Char_Index(ft, 'M');
    int adv = 0;
    if (FT_Load_Glyph(ft, gi, FT_LOAD_TARGET_MONO) == 0) adv = round26(ft->glyph->advance.x);
    if (adv <= 0) adv = static_cast<int>((ft->max_advance_width * x_ppem + upem / 2) / upem);
    r.fixed_advance = adv + extra;
    tm.tmAveCharWidth = tm.tmMaxCharWidth = static_cast<INT>(r.fixed_advance);
  } else {
    tm.tmAveCharWidth = static_cast<INT>(avg_units * x_ppem / upem + 0.5 + extra);
    tm.tmMaxCharWidth = static_cast<INT>((ft->max_advance_width * x_ppem + upem / 2) / upem + extra);
  }
  tm.tmWeight = static_cast<INT>(want_bold ? FW_BOLD : FW_NORMAL);
  fill_char_range(f, tm);
}

// A font of no file at all (the packages are missing): metrics of the system font, blank glyphs.
void realize_blank(int cell_height, Realized& r) {
  int cell = cell_height > 0 ? cell_height : cell_height < 0 ? -cell_height * 5 / 4 : 16;
  TEXTMETRIC& tm = r.tm;
  tm.tmHeight = static_cast<INT>(cell);
  tm.tmAscent = static_cast<INT>(cell * 4 / 5);
  tm.tmDescent = static_cast<INT>(cell - tm.tmAscent);
  tm.tmAveCharWidth = tm.tmMaxCharWidth = static_cast<INT>(std::max(1, cell / 2));
  tm.tmWeight = FW_NORMAL;
  tm.tmFirstChar = 0x1F;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmPitchAndFamily = FF_DONTCARE;
  r.fixed_advance = tm.tmAveCharWidth;
}

std::string cache_key(const LOGFONT& lf, const std::string& face, int logpixels_y) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%d/%d/%d/%d/%d/%d/%d/%d/", lf.lfHeight, lf.lfWidth, lf.lfWeight,
                lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut, lf.lfCharSet,
                lf.lfPitchAndFamily);
  std::string key = buf + std::to_string(logpixels_y) + "/";
  for (char c : face) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return key;
}

FT_UInt index_of(const Realized& r, uint8_t ch) {
  if (!r.ft) return 0;
  if (r.face->raw_codes) return FT_Get_Char_Index(r.ft, ch);
  CharMap map = r.face->charset == OEM_CHARSET      ? CharMap::oem
                : r.face->charset == SYMBOL_CHARSET ? CharMap::symbol
                                                    : CharMap::ansi;
  uint32_t u = to_unicode(map, ch);
  return u ? FT_Get_Char_Index(r.ft, u) : 0;
}

Realized* realize_locked(State& s, const LOGFONT& lf, int logpixels_y) {
  load_builtins(s);
  if (logpixels_y <= 0) logpixels_y = 96;
  std::string face_name = face_of(lf);
  std::string key = cache_key(lf, face_name, logpixels_y);
  auto it = s.cache.find(key);
  if (it != s.cache.end()) return it->second;

  auto r = std::make_unique<Realized>();
  Face* f = choose_face(s, lf);
  while (f && !ensure_loaded(s, *f)) {
    f->removed = true;  // none of its files can be read: the mapper looks elsewhere
    f = choose_face(s, lf);
  }
  static const Face kNoFace = [] {
    Face n;
    n.name = "System";
    return n;
  }();
  r->face = f ? f : &kNoFace;
  int height = lf.lfHeight;
  if (height == 0) height = (r->face->default_cell * logpixels_y + 48) / 96;
  if (f && f->raster()) {
    realize_strike(s, *f, lf, height, *r);
  } else if (f) {
    realize_outline(s, *f, lf, height, *r);
  } else {
    realize_blank(height, *r);
  }
  TEXTMETRIC& tm = r->tm;
  if (f) {
    tm.tmPitchAndFamily = static_cast<BYTE>((f->pitch_family & 0xF0) | (f->fixed() ? 0 : TMPF_FIXED_PITCH) |
                                            (f->raster() ? 0 : kTmpfVector | kTmpfTrueType));
    tm.tmCharSet = f->charset;
  }
  tm.tmItalic = lf.lfItalic ? 1 : 0;
  tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
  tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = static_cast<INT>(logpixels_y);
  tm.tmDigitizedAspectY = static_cast<INT>(logpixels_y);
  r->default_index = index_of(*r, tm.tmDefaultChar);
  if (r->ft) s.in_use.insert(r->ft);
  Realized* out = r.get();
  s.realized.push_back(std::move(r));
  s.cache[key] = out;
  return out;
}

// The glyph slot's bitmap as one byte per pixel.
void copy_bitmap(const FT_Bitmap& b, Glyph& g) {
  g.width = static_cast<int>(b.width);
  g.height = static_cast<int>(b.rows);
  g.bits.assign(static_cast<size_t>(g.width) * g.height, 0);
  for (int y = 0; y < g.height; y++) {
    const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
    for (int x = 0; x < g.width; x++) {
      bool ink = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] & (0x80 >> (x & 7))) != 0
                                                    : row[x] >= 128;
      g.bits[static_cast<size_t>(y) * g.width + x] = ink ? 1 : 0;
    }
  }
}

// Bold as the desktop made it from a raster face: each row or-ed with itself one pixel on.
void overstrike(Glyph& g) {
  int w = g.width + 1;
  std::vector<uint8_t> bits(static_cast<size_t>(w) * g.height, 0);
  for (int y = 0; y < g.height; y++) {
    for (int x = 0; x < g.width; x++) {
      if (!g.bits[static_cast<size_t>(y) * g.width + x]) continue;
      bits[static_cast<size_t>(y) * w + x] = 1;
      bits[static_cast<size_t>(y) * w + x + 1] = 1;
    }
  }
  g.width = w;
  g.bits = std::move(bits);
  g.advance += 1;
}

// Italic from an upright raster face: rows above the baseline move right, below move left.
void slant(Glyph& g, int baseline_row) {
  if (g.height == 0) return;
  int reach = (std::max(baseline_row, g.height - baseline_row) + 3) / 4;
  int w = g.width + 2 * reach;
  std::vector<uint8_t> bits(static_cast<size_t>(w) * g.height, 0);
  for (int y = 0; y < g.height; y++) {
    int shift = reach + (baseline_row - y) / 4;
    shift = std::clamp(shift, 0, 2 * reach);
    for (int x = 0; x < g.width; x++) {
      if (g.bits[static_cast<size_t>(y) * g.width + x]) bits[static_cast<size_t>(y) * w + x + shift] = 1;
    }
  }
  g.width = w;
  g.left -= reach;
  g.bits = std::move(bits);
}

void magnify(Glyph& g, int n) {
  if (n <= 1) return;
  int w = g.width * n, h = g.height * n;
  std::vector<uint8_t> bits(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) bits[static_cast<size_t>(y) * w + x] = g.bits[static_cast<size_t>(y / n) * g.width + x / n];
  }
  g.width = w;
  g.height = h;
  g.left *= n;
  g.top *= n;
  g.advance *= n;
  g.bits = std::move(bits);
}

// Cuts the rows of a bitmap that lie above the cell (a trimmed strike).
void crop_above(Glyph& g) {
  if (g.top >= 0) return;
  int cut = std::min(-g.top, g.height);
  g.bits.erase(g.bits.begin(), g.bits.begin() + static_cast<ptrdiff_t>(cut) * g.width);
  g.height -= cut;
  g.top = 0;
}

Glyph render(const Realized& r, uint8_t ch) {
  Glyph g;
  g.advance = r.fixed_advance;
  if (!r.ft) return g;
  FT_UInt gi = index_of(r, ch);
  bool in_range = ch >= r.tm.tmFirstChar && ch <= r.tm.tmLastChar;
  if (!gi || !in_range) gi = r.default_index;
  FT_Face ft = r.ft;
  if (r.strike >= 0) {
    if (FT_Select_Size(ft, r.strike) != 0 || FT_Load_Glyph(ft, gi, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return g;
    if (ft->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_MONO) != 0) return g;
    copy_bitmap(ft->glyph->bitmap, g);
    g.left = ft->glyph->bitmap_left;
    g.top = r.strike_ascent - ft->glyph->bitmap_top - r.trim_top;
    if (!r.fixed_advance) g.advance = round26(ft->glyph->advance.x);
    if (r.trim_top) crop_above(g);
    int baseline = r.strike_ascent - r.trim_top - g.top;
    if (r.oblique) slant(g, baseline);
    if (r.embolden) {
      overstrike(g);
      if (r.fixed_advance) g.advance = r.fixed_advance;
    }
    magnify(g, r.scale);
    if (r.fixed_advance) g.advance = r.fixed_advance;
    return g;
  }
  FT_Set_Pixel_Sizes(ft, static_cast<FT_UInt>(r.x_ppem), static_cast<FT_UInt>(r.y_ppem));
  if (FT_Load_Glyph(ft, gi, FT_LOAD_TARGET_MONO) != 0) return g;
  if (r.oblique) FT_GlyphSlot_Oblique(ft->glyph);
  if (r.embolden) FT_GlyphSlot_Embolden(ft->glyph);
  if (ft->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_MONO) != 0) return g;
  copy_bitmap(ft->glyph->bitmap, g);
  g.left = ft->glyph->bitmap_left;
  g.top = r.tm.tmAscent - ft->glyph->bitmap_top;
  g.advance = r.fixed_advance ? r.fixed_advance : round26(ft->glyph->advance.x);
  return g;
}

LOGFONT stock_request(int index, int logpixels_y) {
  LOGFONT lf{};
  const StockFont* st = &kStock[0];
  for (const StockFont& k : kStock) {
    if (k.index == index) st = &k;
  }
  lf.lfHeight = static_cast<INT>((st->height * logpixels_y + 48) / 96);
  std::strncpy(lf.lfFaceName, st->face, LF_FACESIZE - 1);
  for (const BuiltinFace& b : kBuiltins) {
    if (std::strcmp(b.name, st->face) != 0) continue;
    lf.lfWeight = static_cast<INT>(b.weight);
    lf.lfCharSet = b.charset;
    lf.lfPitchAndFamily = b.pitch_family;
  }
  return lf;
}

LOGFONT logfont_of(const Realized* r, const std::string& face) {
  LOGFONT lf{};
  lf.lfHeight = r->tm.tmHeight;
  lf.lfWidth = r->tm.tmAveCharWidth;
  lf.lfWeight = r->tm.tmWeight;
  lf.lfItalic = r->tm.tmItalic;
  lf.lfCharSet = r->tm.tmCharSet;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = static_cast<BYTE>((r->tm.tmPitchAndFamily & 0xF0) |
                                          ((r->tm.tmPitchAndFamily & TMPF_FIXED_PITCH) ? VARIABLE_PITCH : FIXED_PITCH));
  std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  return lf;
}

void drop_cached(State& s, const Face* f) {
  for (auto it = s.cache.begin(); it != s.cache.end();) {
    it = it->second->face == f ? s.cache.erase(it) : std::next(it);
  }
}

}  // namespace

const Realized* realize(const LOGFONT& lf, int logpixels_y) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return realize_locked(s, lf, logpixels_y);
}

const Realized* stock(int index, int logpixels_y) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return realize_locked(s, stock_request(index, logpixels_y), logpixels_y);
}

const Realized* printer_font(int logpixels_y) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (logpixels_y <= 0) logpixels_y = 96;
  std::string key = "printer/" + std::to_string(logpixels_y);
  auto it = s.cache.find(key);
  if (it != s.cache.end()) return it->second;
  LOGFONT lf{};
  int em = (12 * logpixels_y + 36) / 72;
  lf.lfHeight = -em;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  std::strncpy(lf.lfFaceName, "Courier New", LF_FACESIZE - 1);
  auto r = std::make_unique<Realized>(*realize_locked(s, lf, logpixels_y));
  // The face's own ascent and descent make a taller cell than the line pitch: the cell is the
  // pitch, a fifth of it below the baseline, and glyphs are placed from that baseline.
  r->have.fill(false);
  TEXTMETRIC& tm = r->tm;
  int line = std::max(1, (logpixels_y + 3) / 6);
  tm.tmHeight = static_cast<INT>(line);
  tm.tmDescent = static_cast<INT>((line + 2) / 5);
  tm.tmAscent = static_cast<INT>(line - tm.tmDescent);
  tm.tmInternalLeading = static_cast<INT>(std::max(0, line - em));
  tm.tmExternalLeading = 0;
  Realized* out = r.get();
  s.realized.push_back(std::move(r));
  s.cache[key] = out;
  return out;
}

LOGFONT stock_logfont(int index) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  LOGFONT lf = stock_request(index, 96);
  // The realised size, so that a copy of it given to CreateFontIndirect finds the same font.
  const Realized* r = realize_locked(s, lf, 96);
  lf.lfHeight = r->tm.tmHeight;
  lf.lfWidth = r->tm.tmAveCharWidth;
  return lf;
}

void metrics(const Realized* f, TEXTMETRIC* tm) {
  if (f && tm) *tm = f->tm;
}

std::string face_name(const Realized* f) { return f ? f->face->name : std::string(); }

namespace {

void make_spans(Glyph& g) {
  g.spans.clear();
  for (int y = 0; y < g.height; y++) {
    const uint8_t* row = &g.bits[static_cast<size_t>(y) * g.width];
    for (int x = 0; x < g.width;) {
      if (!row[x]) {
        x++;
        continue;
      }
      int end = x;
      while (end < g.width && row[end]) end++;
      g.spans.push_back(GlyphSpan{static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(end)});
      x = end;
    }
  }
}

// The cache's glyph, rendered on first use; the caller holds the lock.
const Glyph& cached_glyph(const Realized* f, uint8_t ch) {
  Realized* r = const_cast<Realized*>(f);
  if (!r->have[ch]) {
    r->glyphs[ch] = render(*r, ch);
    make_spans(r->glyphs[ch]);
    r->have[ch] = true;
  }
  return r->glyphs[ch];
}

}  // namespace

const Glyph& glyph(const Realized* f, uint8_t ch) {
  static const Glyph kNone;
  if (!f) return kNone;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return cached_glyph(f, ch);
}

void glyphs(const Realized* f, const uint8_t* text, int n, const Glyph** out) {
  static const Glyph kNone;
  if (!f) {
    for (int i = 0; i < n; i++) out[i] = &kNone;
    return;
  }
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  for (int i = 0; i < n; i++) {
    uint8_t ch = text[i];
    out[i] = f->have[ch] ? &f->glyphs[ch] : &cached_glyph(f, ch);
  }
}

int add_resource(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  load_builtins(s);
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return 0;
  std::string key = real;
  std::free(real);
  for (Resource& res : s.resources) {
    if (res.path == key) {
      res.count++;
      return res.faces;
    }
  }
  FT_Library lib = library(s);
  FT_Face first = nullptr;
  if (!lib || FT_New_Face(lib, key.c_str(), 0, &first) != 0) return 0;
  long count = first->num_faces;
  FT_Done_Face(first);
  Resource res;
  res.path = key;
  res.count = 1;
  std::vector<std::unique_ptr<Face>> added;
  auto face_named = [&](const std::string& name) -> Face* {
    for (auto& f : added) {
      if (same_name(f->name, name.c_str())) return f.get();
    }
    added.push_back(std::make_unique<Face>());
    added.back()->name = name;
    return added.back().get();
  };
  for (long i = 0; i < count && i < 64; i++) {
    FT_Face ft = open_face(s, key, static_cast<int>(i));
    if (!ft || !ft->family_name) continue;
    Face* f = face_named(ft->family_name);
    f->resource = key;
    bool bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    bool italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    f->weight = FW_NORMAL;
    f->pitch_family = FT_IS_FIXED_WIDTH(ft) ? FIXED_PITCH : VARIABLE_PITCH;
    if (FT_WinFNT_HeaderRec fnt; FT_Get_WinFNT_Header(ft, &fnt) == 0) {
      f->raw_codes = true;
      f->charset = fnt.charset;
      f->weight = fnt.weight;
      f->pitch_family = static_cast<BYTE>((fnt.pitch_and_family & 0xF0) |
                                          ((fnt.pitch_and_family & 1) ? VARIABLE_PITCH : FIXED_PITCH));
      if (ft->num_charmaps > 0) FT_Set_Charmap(ft, ft->charmaps[0]);
    } else {
      FT_Select_Charmap(ft, FT_ENCODING_UNICODE);
    }
    if (FT_IS_SCALABLE(ft)) {
      FT_Face& slot = f->outline[(bold ? 1 : 0) + (italic ? 2 : 0)];
      if (!slot) slot = ft;
    } else {
      for (int k = 0; k < ft->num_fixed_sizes; k++) {
        Strike st;
        st.face = ft;
        st.index = k;
        if (measure_strike(st)) f->strikes.push_back(st);
      }
    }
    f->is_raster = !f->strikes.empty();
    f->default_cell = f->raster() ? f->strikes.front().cell : 16;
    s.in_use.insert(ft);
    res.files.push_back(ft);
    res.faces++;
  }
  // A face with bold or italic outlines only still needs a regular one to stand on.
  for (auto& f : added) {
    if (!f->raster() && !f->outline[0]) {
      for (FT_Face o : f->outline) {
        if (o && !f->outline[0]) f->outline[0] = o;
      }
    }
  }
  if (res.faces == 0) return 0;
  for (auto& f : added) {
    if (f->raster() || f->outline[0]) s.faces.push_back(std::move(f));
  }
  // A program's face may now answer requests the cache gave to another one.
  s.cache.clear();
  int faces = res.faces;
  s.resources.push_back(std::move(res));
  return faces;
}

bool remove_resource(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  char* real = ::realpath(path.c_str(), nullptr);
  std::string key = real ? real : path;
  std::free(real);
  for (auto it = s.resources.begin(); it != s.resources.end(); ++it) {
    if (it->path != key) continue;
    if (--it->count > 0) return true;
    // Fonts realised from the file stay usable until reset(); new requests map elsewhere.
    for (auto& f : s.faces) {
      if (f->resource == key && !f->removed) {
        f->removed = true;
        drop_cached(s, f.get());
      }
    }
    s.resources.erase(it);
    return true;
  }
  return false;
}

std::vector<FaceInfo> enumerate(const std::string& face, int logpixels_y) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  load_builtins(s);
  if (logpixels_y <= 0) logpixels_y = 96;
  std::vector<FaceInfo> out;
  auto entry = [&](const Face& f, int height, int width) {
    LOGFONT lf{};
    lf.lfHeight = static_cast<INT>(height);
    lf.lfWidth = static_cast<INT>(width);
    lf.lfWeight = static_cast<INT>(f.weight);
    lf.lfCharSet = f.charset;
    lf.lfPitchAndFamily = f.pitch_family;
    std::strncpy(lf.lfFaceName, f.name.c_str(), LF_FACESIZE - 1);
    const Realized* r = realize_locked(s, lf, logpixels_y);
    FaceInfo info;
    info.lf = logfont_of(r, f.name);
    info.tm = r->tm;
    info.type = f.raster() ? RASTER_FONTTYPE : TRUETYPE_FONTTYPE;
    out.push_back(info);
  };
  if (face.empty()) {
    std::set<std::string> seen;
    for (auto it = s.faces.rbegin(); it != s.faces.rend(); ++it) {
      Face& f = **it;
      std::string lower = f.name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (f.removed || seen.count(lower)) continue;
      if (!ensure_loaded(s, f)) {
        f.removed = true;
        continue;
      }
      seen.insert(lower);
      int cell = (f.default_cell * logpixels_y + 48) / 96;
      if (f.raster()) cell = f.strikes.front().cell;
      entry(f, cell, 0);
    }
    std::reverse(out.begin(), out.end());
    return out;
  }
  LOGFONT named{};
  std::strncpy(named.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  std::string name = face_of(named);
  Face* f = find_face(s, name.c_str());
  if (!f || !ensure_loaded(s, *f)) return out;
  if (f->raster()) {
    for (const Strike& k : f->strikes) entry(*f, k.cell, k.width);
  } else {
    entry(*f, (f->default_cell * logpixels_y + 48) / 96, 0);
  }
  return out;
}

void reset() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.cache.clear();
  s.realized.clear();
  s.faces.clear();
  s.resources.clear();
  for (auto& [key, face] : s.files) FT_Done_Face(face);
  s.files.clear();
  s.in_use.clear();
  s.builtins_loaded = false;
}

}  // namespace gdi::fonts
