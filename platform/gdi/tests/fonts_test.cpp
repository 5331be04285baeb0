// The font mapper and cache: faces asked for by name, pitch, family and character set, their
// sizes and metrics, monochrome glyphs, stock fonts, and font files added by programs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gdi/fontfiles.h"
#include "gdi/fonts.h"

namespace fs = std::filesystem;
using namespace gdi::fonts;

namespace {

// Fields not set here stay zero. The copy stops one character short of the array, so the name
// always ends in a zero and a longer one is cut. A positive height asks for the cell height, a
// negative one for the character height, and 0 leaves the size to the mapper.
LOGFONT request(const char* face, int height, int weight = FW_DONTCARE, BYTE pitch_family = DEFAULT_PITCH,
                BYTE charset = ANSI_CHARSET, int width = 0) {
  LOGFONT lf{};
  lf.lfHeight = static_cast<INT>(height);
  lf.lfWidth = static_cast<INT>(width);
  lf.lfWeight = static_cast<INT>(weight);
  lf.lfCharSet = charset;
  lf.lfPitchAndFamily = pitch_family;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

TEXTMETRIC metrics_of(const Realized* f) {
  TEXTMETRIC tm{};
  metrics(f, &tm);
  return tm;
}

// The flag means the opposite of its name: Windows sets TMPF_FIXED_PITCH for fonts of variable
// pitch. Tests for a fixed face therefore negate this function.
bool variable_pitch(const TEXTMETRIC& tm) { return (tm.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0; }

// Glyph bits are stored one byte per pixel, 0 or 1, so their sum is the number of inked pixels.
int ink(const Glyph& g) {
  int n = 0;
  for (uint8_t b : g.bits) n += b;
  return n;
}

// Gives each test its own temporary directory and an empty font state, so that added files and
// cached fonts do not carry over from one test to the next.
class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterised tests contain slashes, which would be read as directories in the
    // path.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    std::string templ = (fs::temp_directory_path() / (name + "_XXXXXX")).string();
    // mkdtemp replaces the six X characters in the buffer itself, so it needs writable storage and
    // the name is taken from the string only afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    reset();
  }
  void TearDown() override {
    reset();
    fs::remove_all(dir_);
  }
  // Keeps the file's name, as the copy goes straight into the test's directory. Copying the same
  // file twice in one test throws, because copy_file does not overwrite.
  std::string copy_font(const char* file) {
    std::string to = dir_ + "/" + file;
    fs::copy_file(std::string(ZUR_FONT_DIR) + "/" + file, to);
    return to;
  }
  std::string dir_;
};

// One request and what must come of it: the first six fields go to request(), the others are
// compared with the realised font.
struct MapCase {
  const char* face;
  int height;
  int weight;
  BYTE pitch_family;
  BYTE charset;
  int width;
  const char* realised;
  bool fixed;
  // Inclusive limits for tmHeight and tmAveCharWidth. Equal limits, such as 16 and 16, demand that
  // exact size.
  int cell_min, cell_max;
  int avg_min, avg_max;
};

// What the mapper gives for the requests the suite makes, and for names it does not know.
const MapCase kMapCases[] = {
    {"System", 0, 0, 0, ANSI_CHARSET, 0, "System", false, 16, 16, 6, 8},
    {"", 0, 0, 0, ANSI_CHARSET, 0, "System", false, 16, 16, 6, 8},
    {"Helv", 13, 0, 0, ANSI_CHARSET, 0, "MS Sans Serif", false, 13, 13, 4, 7},
    {"MS Sans Serif", -11, 0, 0, ANSI_CHARSET, 0, "MS Sans Serif", false, 12, 14, 4, 7},
    {"Courier", 13, 0, 0, ANSI_CHARSET, 0, "Courier", true, 13, 13, 8, 8},
    {"Courier", 15, FW_BOLD, 0, ANSI_CHARSET, 0, "Courier", true, 15, 15, 9, 10},
    {"Courier New", -11, 0, 0, ANSI_CHARSET, 0, "Courier New", true, 12, 14, 6, 8},
    {"courier new", 20, 0, 0, ANSI_CHARSET, 0, "Courier New", true, 20, 20, 9, 12},
    {"Terminal", 12, 0, 0, OEM_CHARSET, 0, "Terminal", true, 12, 12, 8, 8},
    {"Terminal", 0, 0, 0, OEM_CHARSET, 0, "Terminal", true, 12, 12, 8, 8},
    {"Fixedsys", 0, 0, 0, ANSI_CHARSET, 0, "Fixedsys", true, 15, 16, 8, 8},
    {"Symbol", 16, 0, VARIABLE_PITCH | FF_DECORATIVE, SYMBOL_CHARSET, 0, "Symbol", false, 16, 16, 5, 10},
    {"Tms Rmn", 16, 0, 0, ANSI_CHARSET, 0, "MS Serif", false, 16, 16, 5, 9},
    {"Times New Roman", 20, FW_BOLD, 0, ANSI_CHARSET, 0, "Times New Roman", false, 20, 20, 7, 11},
    {"Arial", 16, 0, 0, ANSI_CHARSET, 0, "Arial", false, 16, 16, 5, 9},
    // The debug view asks for "Courier" with the OEM font's character set: the set wins.
    {"Courier", 12, 0, FIXED_PITCH | FF_MODERN, OEM_CHARSET, 8, "Terminal", true, 12, 12, 8, 8},
    {"", 0, 0, 0, OEM_CHARSET, 0, "Terminal", true, 12, 12, 8, 8},
    {"Nonesuch", 14, 0, FIXED_PITCH, ANSI_CHARSET, 0, "Courier New", true, 14, 14, 7, 9},
    {"Nonesuch", 14, 0, VARIABLE_PITCH | FF_ROMAN, ANSI_CHARSET, 0, "Times New Roman", false, 14, 14, 5, 8},
    {"Nonesuch", 14, 0, VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, 0, "MS Sans Serif", false, 14, 14, 5, 8},
    {"Nonesuch", 14, 0, DEFAULT_PITCH, ANSI_CHARSET, 0, "System", false, 14, 14, 5, 8},
    // The keyboard editor's pad font: no face, width 4, height 10.
    {"", 10, 0, 0, ANSI_CHARSET, 4, "System", false, 10, 10, 3, 5},
};

TEST_F(Fonts, MapperGivesFaceSizeAndPitch) {
  for (const MapCase& c : kMapCases) {
    // Names the table row in failure messages, as all rows share the same checks.
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height));
    const Realized* f = realize(request(c.face, c.height, c.weight, c.pitch_family, c.charset, c.width), 96);
    ASSERT_NE(f, nullptr);
    TEXTMETRIC tm = metrics_of(f);
    EXPECT_EQ(face_name(f), c.realised);
    EXPECT_EQ(!variable_pitch(tm), c.fixed);
    EXPECT_GE(tm.tmHeight, c.cell_min);
    EXPECT_LE(tm.tmHeight, c.cell_max);
    EXPECT_GE(tm.tmAveCharWidth, c.avg_min);
    EXPECT_LE(tm.tmAveCharWidth, c.avg_max);
    // Ascent and descent must fill the cell exactly, whichever face was chosen and however it was
    // scaled.
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    // The || binds before the ?:, so bold is expected for a request of FW_BOLD or more and for
    // System at any weight. A weight of 0 gives FW_NORMAL elsewhere.
    EXPECT_EQ(tm.tmWeight, c.weight >= FW_BOLD || std::string(c.realised) == "System" ? FW_BOLD : FW_NORMAL);
    // A request for the OEM or symbol set must get that set, even when the face named has another
    // one, as with Courier and OEM_CHARSET, which gives Terminal.
    if (c.charset == OEM_CHARSET || c.charset == SYMBOL_CHARSET) {
      EXPECT_EQ(tm.tmCharSet, c.charset);
    }
  }
}

// A positive height includes the internal leading, a negative one does not. At 24 the whole cell
// is 24 pixels; at -24 the cell less its leading is 24, so the cell itself comes out taller.
TEST_F(Fonts, NegativeHeightIsTheCharacterHeight) {
  for (const char* face : {"Arial", "Courier New", "Times New Roman"}) {
    SCOPED_TRACE(face);
    TEXTMETRIC cell = metrics_of(realize(request(face, 24), 96));
    TEXTMETRIC chars = metrics_of(realize(request(face, -24), 96));
    EXPECT_EQ(cell.tmHeight, 24);
    EXPECT_EQ(chars.tmHeight - chars.tmInternalLeading, 24);
    EXPECT_GT(chars.tmInternalLeading, 0);
    EXPECT_GT(chars.tmHeight, cell.tmHeight);
  }
  // A raster face compares the character height with its strikes' as well.
  TEXTMETRIC courier = metrics_of(realize(request("Courier", -13), 96));
  EXPECT_EQ(courier.tmHeight - courier.tmInternalLeading, 13);
}

TEST_F(Fonts, StockFontsHaveTheDesktopsSizes) {
  struct {
    int index;
    const char* face;
    bool fixed;
    int cell_min, cell_max, avg_min, avg_max;
    BYTE charset;
  } cases[] = {
      {SYSTEM_FONT, "System", false, 16, 16, 6, 8, ANSI_CHARSET},
      {DEVICE_DEFAULT_FONT, "System", false, 16, 16, 6, 8, ANSI_CHARSET},
      {SYSTEM_FIXED_FONT, "Fixedsys", true, 15, 16, 8, 8, ANSI_CHARSET},
      {OEM_FIXED_FONT, "Terminal", true, 12, 12, 8, 8, OEM_CHARSET},
      {ANSI_FIXED_FONT, "Courier", true, 13, 13, 8, 8, ANSI_CHARSET},
      {ANSI_VAR_FONT, "MS Sans Serif", false, 13, 13, 4, 7, ANSI_CHARSET},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.face);
    const Realized* f = stock(c.index, 96);
    TEXTMETRIC tm = metrics_of(f);
    EXPECT_EQ(face_name(f), c.face);
    EXPECT_EQ(!variable_pitch(tm), c.fixed);
    EXPECT_GE(tm.tmHeight, c.cell_min);
    EXPECT_LE(tm.tmHeight, c.cell_max);
    EXPECT_GE(tm.tmAveCharWidth, c.avg_min);
    EXPECT_LE(tm.tmAveCharWidth, c.avg_max);
    EXPECT_EQ(tm.tmCharSet, c.charset);
    // GetObject's LOGFONT of a stock font, given back to CreateFontIndirect, finds the same font.
    LOGFONT lf = stock_logfont(c.index);
    EXPECT_STREQ(lf.lfFaceName, c.face);
    EXPECT_EQ(lf.lfHeight, tm.tmHeight);
    const Realized* again = realize(lf, 96);
    TEXTMETRIC tm2 = metrics_of(again);
    EXPECT_EQ(face_name(again), c.face);
    EXPECT_EQ(tm2.tmHeight, tm.tmHeight);
    EXPECT_EQ(tm2.tmAveCharWidth, tm.tmAveCharWidth);
    // On a 300 dots per inch printer the same font is about three times as tall.
    TEXTMETRIC printer = metrics_of(stock(c.index, 300));
    // 300 / 96 is 3.125, and the limits are 2.5 and 3.5 times the screen height in whole numbers.
    // A cell of 16 pixels may become 40 to 56, with 50 as the exact value.
    EXPECT_GE(printer.tmHeight, tm.tmHeight * 5 / 2);
    EXPECT_LE(printer.tmHeight, tm.tmHeight * 7 / 2);
  }
}

TEST_F(Fonts, RealisedFontsAreCached) {
  const Realized* a = realize(request("Arial", 17), 96);
  // Comparing pointers shows whether the cached font was used. Letter case in the face name makes
  // no difference, while another resolution or height must give a font of its own.
  EXPECT_EQ(realize(request("ARIAL", 17), 96), a);
  EXPECT_NE(realize(request("Arial", 17), 300), a);
  EXPECT_NE(realize(request("Arial", 18), 96), a);
  // glyph returns a reference to a stored glyph, so asking twice gives the same address.
  EXPECT_EQ(&glyph(a, 'A'), &glyph(a, 'A'));
}

TEST_F(Fonts, GlyphsAreOneBitAndFixedFacesKeepOneAdvance) {
  const LOGFONT requests[] = {
      request("System", 16),        request("MS Sans Serif", 13), request("Courier", 13),
      request("Courier", 15, FW_BOLD), request("Courier New", 12), request("Courier New", 16, FW_BOLD),
      request("Terminal", 12, 0, 0, OEM_CHARSET), request("Fixedsys", 16), request("Times New Roman", 13),
      request("Arial", 11, 0, 0, ANSI_CHARSET, 0), request("Terminal", 36, 0, 0, OEM_CHARSET),
      request("Courier New", 14, FW_NORMAL, 0, ANSI_CHARSET, 0),
  };
  for (const LOGFONT& lf : requests) {
    const Realized* f = realize(lf, 96);
    TEXTMETRIC tm = metrics_of(f);
    SCOPED_TRACE(face_name(f) + " " + std::to_string(tm.tmHeight));
    for (uint8_t ch : {0x41, 0x67, 0x57, 0x49, 0x69, 0x2E, 0xE9}) {
      const Glyph& g = glyph(f, ch);
      // Rows follow each other without padding: a glyph 7 wide and 9 high has 63 entries.
      EXPECT_EQ(g.bits.size(), static_cast<size_t>(g.width) * g.height);
      for (uint8_t b : g.bits) ASSERT_LE(b, 1) << "grey pixel in " << ch;
      EXPECT_GT(ink(g), 0) << ch;
      EXPECT_GT(g.advance, 0);
      // The top is counted downwards from the top of the cell. Ink may stick out by one pixel
      // above and one below.
      EXPECT_GE(g.top, -1) << "ink above the cell";
      EXPECT_LE(g.top + g.height, tm.tmHeight + 1) << "ink below the cell";
    }
    if (!variable_pitch(tm)) {
      EXPECT_EQ(glyph(f, 'I').advance, glyph(f, 'W').advance);
      EXPECT_EQ(glyph(f, 'I').advance, tm.tmAveCharWidth);
    } else {
      EXPECT_LT(glyph(f, 'i').advance, glyph(f, 'W').advance);
    }
  }
  // Bold has more ink than regular.
  const Realized* regular = realize(request("Courier New", 16), 96);
  const Realized* bold = realize(request("Courier New", 16, FW_BOLD), 96);
  EXPECT_GT(ink(glyph(bold, 'H')), ink(glyph(regular, 'H')));
  EXPECT_EQ(metrics_of(bold).tmWeight, FW_BOLD);
}

TEST_F(Fonts, OemBoxDrawingIsALineAcrossTheCell) {
  const Realized* f = stock(OEM_FIXED_FONT, 96);
  TEXTMETRIC tm = metrics_of(f);
  const Glyph& g = glyph(f, 0xC4);  // single horizontal line
  ASSERT_GT(g.height, 0);
  int full_rows = 0, inked_rows = 0;
  for (int y = 0; y < g.height; y++) {
    int n = 0;
    // Adds up the inked pixels of one row; the row starts at y times the width.
    for (int x = 0; x < g.width; x++) n += g.bits[static_cast<size_t>(y) * g.width + x];
    if (n) inked_rows++;
    // A row counts as full when every column has ink and the glyph reaches from the left edge of
    // the cell to its right edge, so that neighbouring cells join. With left 0 and width 8, an 8
    // pixel cell is covered.
    if (n == g.width && g.left <= 0 && g.left + g.width >= tm.tmAveCharWidth) full_rows++;
  }
  // One full row and one inked row together mean a line one pixel thick with nothing else in the
  // glyph.
  EXPECT_EQ(full_rows, 1);
  EXPECT_EQ(inked_rows, 1);
  // 0xB3 is the vertical line: ink in every row of the cell.
  const Glyph& v = glyph(f, 0xB3);
  // Starting at the top and being as high as the cell lets vertical lines join from one text row
  // to the next.
  EXPECT_EQ(v.top, 0);
  EXPECT_EQ(v.height, tm.tmHeight);
  // ANSI 0xC4 is a letter (A with diaeresis), not a line.
  const Glyph& a = glyph(stock(ANSI_FIXED_FONT, 96), 0xC4);
  EXPECT_GT(ink(a), 0);
  EXPECT_NE(a.bits, g.bits);
}

TEST_F(Fonts, SymbolCharactersAreTheSymbolFonts) {
  const Realized* sym = realize(request("Symbol", 16, 0, 0, SYMBOL_CHARSET), 96);
  const Realized* ansi = realize(request("Arial", 16), 96);
  // 'a' is alpha, 'p' pi: drawn, and unlike the Latin letters.
  for (uint8_t ch : {0x61, 0x70, 0x53, 0xA5}) {
    EXPECT_GT(ink(glyph(sym, ch)), 0) << ch;
  }
  // Two different codes of the symbol face must differ as well. A font that drew the same box for
  // every code would pass the ink checks above.
  EXPECT_NE(glyph(sym, 'p').bits, glyph(realize(request("Symbol", 16, 0, 0, SYMBOL_CHARSET), 96), 'q').bits);
  EXPECT_NE(glyph(sym, 'a').bits, glyph(ansi, 'a').bits);
}

TEST_F(Fonts, AddedFontFileServesItsFacesUntilRemoved) {
  std::string term = copy_font("ZURTERM.FON");
  std::string apl = copy_font("ZURAPL.FON");
  LOGFONT lf = request("ZUR Term", 13, FW_NORMAL, 0, ANSI_CHARSET, 8);
  lf.lfQuality = PROOF_QUALITY;
  // Before the file is added its face is an unknown name, and the mapper answers with another
  // face.
  EXPECT_NE(face_name(realize(lf, 96)), "ZUR Term");

  // The result is the number of sizes in the file, which the enumeration below must match.
  int sizes = add_resource(term);
  EXPECT_GE(sizes, 8);
  EXPECT_EQ(add_resource(apl), sizes);
  const Realized* f = realize(lf, 96);
  TEXTMETRIC tm = metrics_of(f);
  EXPECT_EQ(face_name(f), "ZUR Term");
  EXPECT_EQ(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmAveCharWidth, 8);
  EXPECT_FALSE(variable_pitch(tm));
  EXPECT_EQ(glyph(f, 'W').advance, 8);
  EXPECT_GT(ink(glyph(f, 'W')), 0);

  // Every size of the face, in ascending width, as the editor's size list wants them.
  std::vector<FaceInfo> list = enumerate("ZUR Term", 96);
  // The loop compares every entry, so a wrong count ends the test here.
  ASSERT_EQ(static_cast<int>(list.size()), sizes);
  for (size_t i = 0; i < list.size(); i++) {
    EXPECT_EQ(list[i].type, RASTER_FONTTYPE);
    EXPECT_STREQ(list[i].lf.lfFaceName, "ZUR Term");
    EXPECT_EQ(list[i].lf.lfHeight, list[i].tm.tmHeight);
    // The first entry has none before it, and i - 1 would wrap round for an unsigned 0. Equal
    // widths are allowed, a smaller one is not.
    if (i) {
      EXPECT_GE(list[i].tm.tmAveCharWidth, list[i - 1].tm.tmAveCharWidth);
    }
    // Each listed size realises as itself.
    TEXTMETRIC back = metrics_of(realize(list[i].lf, 96));
    EXPECT_EQ(back.tmHeight, list[i].tm.tmHeight);
    EXPECT_EQ(back.tmAveCharWidth, list[i].tm.tmAveCharWidth);
  }

  // The symbol face: the same size, APL characters at their buffer codes (0x52 alpha,
  // 0x61 an underlined A), the ANSI characters elsewhere.
  LOGFONT sym = lf;
  std::strcpy(sym.lfFaceName, "ZUR symbol");
  const Realized* s = realize(sym, 96);
  EXPECT_EQ(face_name(s), "ZUR symbol");
  EXPECT_EQ(metrics_of(s).tmHeight, 13);
  EXPECT_NE(glyph(s, 0x52).bits, glyph(f, 0x52).bits);
  EXPECT_GT(ink(glyph(s, 0x52)), 0);
  // The underline adds ink, so this glyph must have more of it than the plain letter of the text
  // face.
  EXPECT_GT(ink(glyph(s, 0x61)), ink(glyph(f, 'A')));
  // The space and the digits stay, for padded labels and key numbers.
  for (uint8_t ch : {0x20, 0x30, 0x35, 0x39}) EXPECT_EQ(glyph(s, ch).bits, glyph(f, ch).bits) << ch;

  EXPECT_TRUE(remove_resource(term));
  // The same request was realised while the file was there. Removal must therefore stop the cache
  // from answering with that font, though f itself must stay usable.
  EXPECT_NE(face_name(realize(lf, 96)), "ZUR Term");
  EXPECT_TRUE(enumerate("ZUR Term", 96).empty());
  // A font realised before stays drawable.
  EXPECT_GT(ink(glyph(f, 'M')), 0);
  // The file was added once, so a second removal finds nothing. The symbol face comes from the
  // other file and is still served.
  EXPECT_FALSE(remove_resource(term));
  EXPECT_EQ(face_name(realize(sym, 96)), "ZUR symbol");
  EXPECT_TRUE(remove_resource(apl));
}

// Additions of a file are counted: after two of them the first removal leaves the face available
// and the second takes it away.
TEST_F(Fonts, AddingTwiceNeedsRemovingTwice) {
  std::string term = copy_font("ZURTERM.FON");
  int n = add_resource(term);
  EXPECT_GT(n, 0);
  EXPECT_EQ(add_resource(term), n);
  EXPECT_TRUE(remove_resource(term));
  EXPECT_EQ(face_name(realize(request("ZUR Term", 13), 96)), "ZUR Term");
  EXPECT_TRUE(remove_resource(term));
  EXPECT_NE(face_name(realize(request("ZUR Term", 13), 96)), "ZUR Term");
}

TEST_F(Fonts, FilesThatAreNoFontsAddNothing) {
  EXPECT_EQ(add_resource(dir_ + "/MISSING.FON"), 0);
  EXPECT_FALSE(remove_resource(dir_ + "/MISSING.FON"));
  std::string junk = dir_ + "/JUNK.FON";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // file is added. It begins with MZ, the signature of the executable format that FON files use,
  // so the signature alone must not be enough.
  std::ofstream(junk) << "MZ not a font at all";
  EXPECT_EQ(add_resource(junk), 0);
  // A font file cut short.
  std::string cut = dir_ + "/CUT.FON";
  std::string whole = std::string(ZUR_FONT_DIR) + "/ZURTERM.FON";
  fs::copy_file(whole, cut);
  // The first 900 bytes are those of a real font and the rest is gone, so the loader has to notice
  // that the data ends too early.
  fs::resize_file(cut, 900);
  EXPECT_EQ(add_resource(cut), 0);
  EXPECT_EQ(face_name(realize(request("System", 16), 96)), "System");
}

// Without the font packages every request still gets a font: blank glyphs at sensible sizes.
TEST_F(Fonts, MissingFontPackagesGiveBlankFontsAndSayWhichPackage) {
  std::string error;
  // Points the font search at the test's directory, which is still empty, so no file can be found.
  ASSERT_EQ(setenv("ZUR_FONT_DIRS", dir_.c_str(), 1), 0);
  EXPECT_EQ(find_font_file("truetype/liberation/LiberationSans-Bold.ttf", "fonts-liberation", &error), "");
  EXPECT_NE(error.find("fonts-liberation"), std::string::npos) << error;
  // The reset has to come after the variable is set, or fonts realised from the real files could
  // still answer.
  reset();
  for (int index : {SYSTEM_FONT, OEM_FIXED_FONT, ANSI_VAR_FONT}) {
    const Realized* f = stock(index, 96);
    ASSERT_NE(f, nullptr);
    TEXTMETRIC tm = metrics_of(f);
    EXPECT_GT(tm.tmHeight, 8);
    EXPECT_GT(tm.tmAveCharWidth, 3);
    // The glyph has no ink but still advances by the average width, so text measures sensibly even
    // when nothing is drawn.
    EXPECT_EQ(ink(glyph(f, 'A')), 0);
    EXPECT_EQ(glyph(f, 'A').advance, tm.tmAveCharWidth);
  }
  EXPECT_EQ(metrics_of(realize(request("Arial", 24), 96)).tmHeight, 24);
  // Blank fonts serve requests but are not listed as faces.
  EXPECT_TRUE(enumerate("", 96).empty());
  // The variable belongs to the process and the fixture does not restore it. It is removed first
  // and the reset follows, so that the last check searches the usual places again.
  unsetenv("ZUR_FONT_DIRS");
  reset();
  EXPECT_EQ(face_name(stock(SYSTEM_FONT, 96)), "System");
}

// Font files are read when a face is first realised. One that is there but is no font leaves
// the request to the next set of files, or to another face when its face has no other.
TEST_F(Fonts, UnreadableFontFilesLeaveTheRequestToOtherFiles) {
  struct Case {
    const char* junk;   // files that are present but are no fonts
    const char* real;   // files copied from the system's font root
    const char* face;   // asked for
    const char* realised;
  };
  // System moves on to a file of another family and keeps its name. With only the regular file
  // present it has no source left, and the request goes to MS Sans Serif. Courier loses one strike
  // and is served from the other.
  const Case cases[] = {
      {"truetype/liberation/LiberationSans-Bold.ttf", "truetype/dejavu/DejaVuSans-Bold.ttf", "System", "System"},
      {"truetype/liberation/LiberationSans-Bold.ttf", "truetype/liberation/LiberationSans-Regular.ttf", "System",
       "MS Sans Serif"},
      {"X11/misc/8x13.pcf.gz", "X11/misc/6x10.pcf.gz", "Courier", "Courier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.junk + std::string(" / ") + c.real);
    std::string root = dir_ + "/root";
    // All cases use the same root, so files of the case before must go first, or they could serve
    // this one.
    fs::remove_all(root);
    std::string error;
    std::string real = find_font_file(c.real, "", &error);
    // Needs the real font to be installed. Skipping ends the whole test, the remaining cases
    // included.
    if (real.empty()) GTEST_SKIP() << error;
    fs::create_directories(fs::path(root + "/" + c.real).parent_path());
    fs::copy_file(real, root + "/" + c.real);
    fs::create_directories(fs::path(root + "/" + c.junk).parent_path());
    // Closed at the end of the statement, so the file has its contents before the mapper opens it.
    std::ofstream(root + "/" + c.junk) << "not a font";
    ASSERT_EQ(setenv("ZUR_FONT_DIRS", root.c_str(), 1), 0);
    reset();
    const Realized* f = realize(request(c.face, 13), 96);
    EXPECT_EQ(face_name(f), c.realised);
    // Ink shows that a real file was used; a blank font would have none.
    EXPECT_GT(ink(glyph(f, 'A')), 0);
    // Removed in every pass, since the next one looks for its real file in the system's font root
    // and not in the test's.
    unsetenv("ZUR_FONT_DIRS");
  }
  reset();
}

TEST_F(Fonts, EnumerationListsEveryFaceOnce) {
  // An empty name lists the faces; a name, as used further down, lists the entries of that face.
  std::vector<FaceInfo> all = enumerate("", 96);
  // Returns a pointer into the list, valid as long as the list is not changed, or null when the
  // face is missing. The comparison is exact, letter case included.
  auto find = [&](const char* name) -> const FaceInfo* {
    for (const FaceInfo& i : all) {
      if (std::strcmp(i.lf.lfFaceName, name) == 0) return &i;
    }
    return nullptr;
  };
  for (const char* name : {"System", "Terminal", "Fixedsys", "Courier", "Courier New", "MS Sans Serif",
                           "Arial", "Times New Roman", "Symbol"}) {
    EXPECT_NE(find(name), nullptr) << name;
  }
  EXPECT_EQ(find("Terminal")->type, RASTER_FONTTYPE);
  EXPECT_EQ(find("Terminal")->tm.tmCharSet, OEM_CHARSET);
  EXPECT_EQ(find("Arial")->type, TRUETYPE_FONTTYPE);
  // Faces from added files are listed only while the file is added, and nothing has been added in
  // this test.
  EXPECT_EQ(find("ZUR Term"), nullptr);
  // A raster face lists its sizes; an outline face one entry.
  EXPECT_GE(enumerate("Terminal", 96).size(), 3u);
  EXPECT_EQ(enumerate("Arial", 96).size(), 1u);
  EXPECT_TRUE(enumerate("Nonesuch", 96).empty());
}

}  // namespace
