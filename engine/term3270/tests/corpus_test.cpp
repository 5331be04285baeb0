// The recorded host writes of the shared 3270 corpus, each fed to a display session after a
// BIND for its model, whole and cut into RUs at several points; the presentation space,
// field attributes and cursor are compared with what the reference terminal showed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/term3270/tests/fixture.h"

namespace {


// One expected cell: a character (ASCII code) or a field attribute with its pairs.
struct Cell {
  bool field = false;
  int ascii = 0;
  int fa = 0, highlight = 0, colour = 0, charset = 0;
};

struct Screen {
  std::vector<Cell> cells;
  int rows = 0, cols = 0;
  int cursor_row = -1, cursor_col = -1;
};

bool load_screen(const std::string& name, Screen* out) {
  std::ifstream in(corpus_dir + name + ".s3270");
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cursor ", 0) == 0) {
      std::sscanf(line.c_str(), "cursor %d %d", &out->cursor_row, &out->cursor_col);
      break;
    }
    std::istringstream row(line);
    std::string tok;
    int n = 0;
    while (row >> tok) {
      Cell c;
      if (tok.rfind("SF(", 0) == 0) {
        c.field = true;
        std::string body = tok.substr(3, tok.size() - 4);
        std::istringstream pairs(body);
        std::string pair;
        while (std::getline(pairs, pair, ',')) {
          int type = std::stoi(pair.substr(0, 2), nullptr, 16);
          int value = std::stoi(pair.substr(3), nullptr, 16);
          if (type == 0xC0) c.fa = value;
          else if (type == 0x41) c.highlight = value;
          else if (type == 0x42) c.colour = value;
          else if (type == 0x43) c.charset = value;
        }
      } else {
        // A character beyond ASCII comes as its UTF-8 bytes.
        std::vector<uint8_t> utf8 = hex(tok);
        int cp = utf8.empty() ? 0 : utf8[0];
        if (utf8.size() == 2) cp = ((utf8[0] & 0x1F) << 6) | (utf8[1] & 0x3F);
        else if (utf8.size() >= 3) cp = 0xFFFD;
        c.ascii = cp;
      }
      out->cells.push_back(c);
      ++n;
    }
    if (n) {
      out->cols = n;
      ++out->rows;
    }
  }
  return true;
}

struct Outcome {
  std::vector<uint8_t> image;  // PS, EA and transparency bits over the current size
  uint16_t cursor = 0, size = 0;
  std::vector<uint32_t> senses;  // every RU's answer
  uint32_t first_negative = 0;
};

// A BIND for the model: 24 x 80 default and the model's screen as the alternate.
void bind_for_model(Session& s, int model) {
  static const int rows[6] = {24, 24, 24, 32, 43, 27};
  static const int cols[6] = {80, 80, 80, 80, 80, 132};
  uint8_t bind[26] = {};
  bind[0] = 0x31;
  bind[14] = 2;
  bind[20] = 24;
  bind[21] = 80;
  bind[22] = (uint8_t)rows[model];
  bind[23] = (uint8_t)cols[model];
  bind[24] = 0x7F;
  bind_screen_size(&s.dev, bind, sizeof bind);
}

// Cuts a record into RUs of `piece` bytes (0: whole).
std::vector<size_t> cuts_every(size_t length, size_t piece) {
  std::vector<size_t> cuts;
  if (piece == 0) return cuts;
  for (size_t at = piece; at < length; at += piece) cuts.push_back(at);
  return cuts;
}

Outcome play(const Recording& rec, size_t piece, Session& s) {
  bind_for_model(s, rec.model);
  Outcome out;
  for (const auto& r : rec.records) {
    s.responses.clear();
    s.chain(r, cuts_every(r.size(), piece));
    for (uint32_t x : s.responses) {
      out.senses.push_back(x);
      if (x && !out.first_negative) out.first_negative = x;
    }
  }
  out.size = ps_size(&s.dev);
  out.cursor = ps_cursor(&s.dev);
  out.image.assign(s.dev.ps, s.dev.ps + out.size);
  out.image.insert(out.image.end(), s.dev.attr, s.dev.attr + out.size);
  out.image.insert(out.image.end(), s.dev.transparency, s.dev.transparency + (out.size + 7) / 8);
  return out;
}

// Where this terminal differs from the reference, and why. Each kind of difference is
// decided per cell; the rest of the cells must match exactly.
enum Difference {
  D_NONE,
  D_NO_BUFFER_CODE,  // no buffer code for the reference's character ([ ] ^, anything past ASCII)
  D_GE_STORAGE,      // GE characters are stored in the GE set, which the reference shows as text
  D_REFUSED_WRITE,   // a write this terminal refuses with a sense keeps what came before the error
  D_SIZE,            // no write switched to the alternate screen here; both screens are empty
  D_OWN_TABLE,       // this system's table 1 gives the character another buffer code (below)
};

// EBCDIC characters that table 1 puts on buffer codes of their own, with the ASCII the
// reference shows for them.
struct OwnGlyph {
  uint8_t buffer_code;
  uint8_t ascii;
  const char* what;
};
const OwnGlyph own_glyphs[] = {
    {0x16, '|', "EBCDIC 4F is the solid bar, buffer code 16"},
};

bool own_glyph(uint8_t got, int ascii) {
  for (const auto& g : own_glyphs)
    if (g.buffer_code == got && g.ascii == ascii) return true;
  return false;
}

struct FileExpectation {
  const char* name;
  uint32_t sense;       // first negative response, 0 for none
  Difference allowed;   // the one kind of cell difference accepted beside D_NO_BUFFER_CODE
  const char* reason;
};

// Every file of the corpus with what the terminal must answer.
const FileExpectation expectations[] = {
    {"b3270-ignore_eor", 0, D_NONE, ""},
    {"b3270-invalid_command", SENSE_BAD_COMMAND, D_SIZE, "command 7F is not a 3270 command"},
    {"b3270-invalid_eua", 0, D_NONE, "stop address 3439 lies inside a model 4 screen"},
    {"b3270-invalid_ra", 0, D_NONE, "stop address 3439 lies inside a model 4 screen"},
    {"b3270-invalid_sba", 0, D_NONE, "every SBA lies inside a model 4 screen; the query is answered"},
    {"b3270-invisible_underscore", SENSE_VALUE, D_REFUSED_WRITE, "highlighting value FC is refused"},
    {"b3270-no_flags", 0, D_SIZE, "an Erase/Write Alternate of the command alone erases nothing"},
    {"b3270-reverse", SENSE_VALUE, D_REFUSED_WRITE, "highlighting value FC is refused"},
    {"b3270-short_eua", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside EUA"},
    {"b3270-short_ge", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside GE"},
    {"b3270-short_mf_attr", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside MF"},
    {"b3270-short_mf_count", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside MF"},
    {"b3270-short_ra_addr", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside RA"},
    {"b3270-short_ra_char", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside RA"},
    {"b3270-short_ra_ge", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside RA"},
    {"b3270-short_sa", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside SA"},
    {"b3270-short_sba", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside SBA"},
    {"b3270-short_sf", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside SF"},
    {"b3270-short_sfe_attr", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside SFE"},
    {"b3270-short_sfe_count", SENSE_ADDRESS, D_REFUSED_WRITE, "chain ends inside SFE"},
    {"s3270-all_chars", 0, D_GE_STORAGE, "GE characters"},
    {"s3270-apl", 0, D_GE_STORAGE, "GE characters"},
    {"s3270-devname_success", SENSE_ADDRESS, D_REFUSED_WRITE, "SFE attribute type FE is refused"},
    {"s3270-numeric", 0, D_NONE, ""},
    {"s3270-ra_test", SENSE_ADDRESS, D_REFUSED_WRITE, "SA attribute type 45 is refused"},
    {"s3270-reply_modes", 0, D_NONE, "Set Reply Mode in field and character mode is accepted"},
    {"s3270-sruvm", 0, D_NONE, "an Outbound 3270DS write and a query are accepted"},
    {"s3270-wrap", 0, D_NONE, ""},
    {"s3270-wrap_field", 0, D_NONE, ""},
};

std::string describe(const Session& s, int p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "ps=%02x ea=%02x", s.dev.ps[p], s.dev.attr[p]);
  return buf;
}

uint8_t expected_highlight(int v) { return v == 0xF1 ? 0x40 : v == 0xF2 ? 0x80 : v == 0xF4 ? 0xC0 : 0; }

class Corpus : public ::testing::TestWithParam<FileExpectation> {};

TEST_P(Corpus, MatchesReferenceAndEverySplitAgrees) {
  SKIP_WITHOUT_CORPUS();
  const FileExpectation& fx = GetParam();
  Recording rec;
  Screen screen;
  ASSERT_TRUE(load_recording(fx.name, &rec)) << "missing " << corpus_dir << fx.name << ".rec";
  ASSERT_TRUE(load_screen(fx.name, &screen));

  Session whole(rec.model);
  Outcome base = play(rec, 0, whole);
  if (fx.sense) {
    bool seen = false;
    for (uint32_t x : base.senses) seen |= x == fx.sense;
    EXPECT_TRUE(seen) << std::hex << "first refusal " << base.first_negative;
  } else {
    EXPECT_EQ(base.first_negative, 0u) << std::hex << base.first_negative;
  }

  // Every split gives the same screen and the same first refusal.
  for (size_t piece : {1, 2, 3, 7, 64, 256}) {
    Session cut(rec.model);
    Outcome o = play(rec, piece, cut);
    EXPECT_EQ(o.image, base.image) << "pieces of " << piece;
    EXPECT_EQ(o.cursor, base.cursor) << "pieces of " << piece;
    EXPECT_EQ(o.first_negative, base.first_negative) << "pieces of " << piece;
  }

  // The screen the reference shows.
  int cols = geo_get(whole.dev.geom, GEO_COLUMNS);
  if (fx.allowed == D_SIZE) {
    for (const Cell& c : screen.cells) EXPECT_TRUE(!c.field && c.ascii == 0);
    for (unsigned p = 0; p < base.size; ++p) EXPECT_EQ(whole.dev.ps[p], 0) << p;
    return;
  }
  ASSERT_EQ(screen.cells.size(), base.size) << "screen size";
  ASSERT_EQ(screen.cols, cols);
  int mismatches = 0;
  std::ostringstream report;
  for (int p = 0; p < (int)base.size; ++p) {
    const Cell& want = screen.cells[p];
    uint8_t got = whole.dev.ps[p], ea = whole.dev.attr[p];
    bool same;
    Difference kind = D_NONE;
    if (want.field) {
      same = bc_is_fa(got) && got == (0xC0 | (want.fa & 0x3F)) &&
             (ea & EA_HIGHLIGHT) == expected_highlight(want.highlight) &&
             ((ea & EA_COLOUR) >> 3) == (want.colour ? want.colour - 0xF0 : 0);
    } else {
      uint8_t bc = want.ascii == 0 || want.ascii > 0x7F ? 0 : xlt_ascii_to_bc[want.ascii];
      same = got == bc;
      if (!same && want.ascii != 0 && bc == 0) kind = D_NO_BUFFER_CODE;
      if (!same && (ea & EA_CHARSET) == 1) kind = D_GE_STORAGE;
    }
    if (same || kind == D_NO_BUFFER_CODE) continue;
    // A refused write leaves untouched cells (null), the default attribute an SFE stores
    // before its pairs, or a field whose refused pair never reached its attribute byte.
    if (kind == D_NONE && fx.allowed == D_REFUSED_WRITE &&
        (got == 0 || got == BC_FA || (want.field && got == (0xC0 | (want.fa & 0x3F)))))
      kind = D_REFUSED_WRITE;
    if (kind == D_NONE && !want.field && want.ascii < 0x80 && own_glyph(got, want.ascii)) kind = D_OWN_TABLE;
    if (kind == D_OWN_TABLE || (kind != D_NONE && kind == fx.allowed)) continue;
    if (++mismatches <= 10) {
      report << " [" << p / cols << "," << p % cols << "] want " << std::hex;
      if (want.field) report << "SF " << want.fa << "/" << want.highlight << "/" << want.colour;
      else report << want.ascii;
      report << " got " << describe(whole, p) << std::dec;
    }
  }
  EXPECT_EQ(mismatches, 0) << report.str();
  if (fx.allowed == D_NONE) {
    EXPECT_EQ(base.cursor, screen.cursor_row * cols + screen.cursor_col);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(expectations),
                         [](const ::testing::TestParamInfo<FileExpectation>& info) {
                           std::string n = info.param.name;
                           for (char& c : n) if (!isalnum((unsigned char)c)) c = '_';
                           return n;
                         });

}  // namespace
