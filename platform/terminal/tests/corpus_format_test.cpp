// The buffer dump format against the corpus's screen files: each file's buffer rows are read
// back into a presentation space, and the terminal's dump of that space must give the file's
// text again, byte for byte (field attributes with their pairs, the cursor line, the text rows).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "zurutils/zurutils.h"

namespace {

const std::string corpus = std::string(ZUR_SHARED) + "/corpus/3270/";

int hex_value(const std::string& s) { return (int)std::stoul(s, nullptr, 16); }

// Reads the buffer rows and the cursor of a screen file into s; false when a character has no
// buffer code (the dump could not give it back), with the reason.
bool load(const std::string& text, TermScreen* s, std::string* why) {
  std::istringstream in(text);
  std::string line;
  int pos = 0, cols = 0;
  while (std::getline(in, line)) {
    if (line.rfind("cursor ", 0) == 0) {
      int row = 0, col = 0;
      std::sscanf(line.c_str(), "cursor %d %d", &row, &col);
      int cursor = row * cols + col;
      s->geom[TERM_GEOM_CURSOR] = (BYTE)cursor;
      s->geom[TERM_GEOM_CURSOR + 1] = (BYTE)(cursor >> 8);
      break;
    }
    std::istringstream row(line);
    std::string tok;
    int n = 0;
    while (row >> tok) {
      if (pos >= TERM_PS_MAX) {
        *why = "more positions than a presentation space holds";
        return false;
      }
      BYTE ps = 0, attr = 0;
      if (tok.rfind("SF(", 0) == 0) {
        std::istringstream pairs(tok.substr(3, tok.size() - 4));
        std::string pair;
        while (std::getline(pairs, pair, ',')) {
          int type = hex_value(pair.substr(0, 2)), value = hex_value(pair.substr(3));
          if (type == 0xC0) ps = (BYTE)(0xC0 | (value & 0x3F));
          else if (type == 0x41) attr |= value == 0xF1 ? 0x40 : value == 0xF2 ? 0x80 : 0xC0;
          else if (type == 0x42) attr |= (BYTE)((value & 7) << 3);
          else if (type == 0x43) attr |= (BYTE)(value & 7);
        }
      } else {
        std::vector<BYTE> utf8;
        for (size_t i = 0; i + 1 < tok.size(); i += 2) utf8.push_back((BYTE)hex_value(tok.substr(i, 2)));
        std::vector<BYTE> ansi;
        if (!(utf8.size() == 1 && utf8[0] == 0)) {
          if (!term_utf8_to_ansi(std::string(utf8.begin(), utf8.end()), &ansi) || ansi.size() != 1) {
            *why = "character " + tok + " has no Windows ANSI code";
            return false;
          }
          ps = ansi[0] == ' ' ? 0x10 : zurutils_char_buffer(ansi[0], FALSE);
          if (!ps) {
            *why = "character " + tok + " has no buffer code";
            return false;
          }
        }
      }
      s->ps[pos] = ps;
      s->attr[pos] = attr;
      pos++;
      n++;
    }
    if (n && !cols) cols = n;
  }
  s->geom[TERM_GEOM_SIZE] = (BYTE)pos;
  s->geom[TERM_GEOM_SIZE + 1] = (BYTE)(pos >> 8);
  s->geom[TERM_GEOM_COLUMNS] = (BYTE)cols;
  return pos > 0;
}

// The screen file as the dump gives it: the cells of non-display fields hidden.
std::string with_hidden_cells(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line, rest;
  while (std::getline(in, line)) {
    if (line.rfind("cursor ", 0) == 0) {
      rest = line + "\n";
      std::string more;
      while (std::getline(in, more)) rest += more + "\n";
      break;
    }
    std::istringstream row(line);
    std::vector<std::string> cells;
    std::string tok;
    while (row >> tok) cells.push_back(tok);
    rows.push_back(cells);
  }
  auto fa_of = [](const std::string& tok) { return hex_value(tok.substr(6, 2)); };
  int fa = -1;
  for (const auto& r : rows)
    for (const auto& c : r)
      if (c.rfind("SF(", 0) == 0) fa = fa_of(c);
  std::string out;
  for (auto& r : rows) {
    for (size_t k = 0; k < r.size(); k++) {
      if (r[k].rfind("SF(", 0) == 0) fa = fa_of(r[k]);
      else if (fa >= 0 && (fa & 0x0C) == 0x0C) r[k] = TERM_HIDDEN_CELL;
      out += (k ? " " : "") + r[k];
    }
    out += "\n";
  }
  return out + rest;
}

TEST(CorpusFormat, DumpGivesTheScreenFilesBack) {
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no recordings: " << corpus << " is missing";
  TermTables t;
  for (int b = 0; b < 256; b++) t.to_ansi[b] = zurutils_buffer_char((BYTE)b, FALSE);
  t.to_ansi[0x10] = ' ';
  int compared = 0;
  std::vector<std::string> skipped;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().extension() != ".s3270") continue;
    std::ifstream f(entry.path());
    std::stringstream all;
    all << f.rdbuf();
    TermScreen s{};
    std::string why;
    if (!load(all.str(), &s, &why)) {
      skipped.push_back(entry.path().filename().string() + ": " + why);
      continue;
    }
    compared++;
    EXPECT_EQ(term_buffer_dump(s, t), with_hidden_cells(all.str())) << entry.path().filename();
  }
  // Most of the corpus is plain text; the few files with characters beyond the buffer code
  // (the all-characters and APL screens) cannot come back the same way.
  EXPECT_GE(compared, 20) << "corpus missing from " << corpus;
  for (const std::string& s : skipped) std::printf("not compared: %s\n", s.c_str());
}

}  // namespace
