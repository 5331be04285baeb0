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
#include "terminal/tests/corpus_screen.h"
#include "zurutils/zurutils.h"

namespace {

using corpus_screen::hex_value;
using corpus_screen::load;

const std::string corpus = std::string(ZUR_SHARED) + "/corpus/3270/";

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
