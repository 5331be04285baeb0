// scripts/replay on the whole corpus: every recorded stream goes through the simulated gateway,
// SPXGATE over IPX/SPX and the terminal; the screen printed must be the corpus's screen where
// this terminal agrees with the reference (the 3270 terminal's own corpus test says where and
// why it does not), and a refused record must show its negative response.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "terminal/terminal.h"
#include "zurutils/zurutils.h"

namespace {

const std::string corpus = std::string(ZUR_SHARED) + "/corpus/3270/";

enum Refusal { NONE, SOME, EITHER };

struct ReplayCase {
  const char* name;
  Refusal refused;  // whether a record draws a negative response
  bool same;        // the screen is the reference's, cell for cell
};

// As the 3270 terminal's corpus test has them: which files are refused, and which screens agree.
// The files that begin with a structured field depend on how far the terminal answers those
// (refused, or answered with a reply of its own), so only their road is checked.
const ReplayCase cases[] = {
    {"b3270-ignore_eor", NONE, true},          {"b3270-invalid_command", SOME, false},
    {"b3270-invalid_eua", NONE, true},         {"b3270-invalid_ra", NONE, true},
    {"b3270-invalid_sba", EITHER, false},      {"b3270-invisible_underscore", SOME, false},
    {"b3270-no_flags", NONE, false},           {"b3270-reverse", SOME, false},
    {"b3270-short_eua", SOME, false},          {"b3270-short_ge", SOME, false},
    {"b3270-short_mf_attr", SOME, false},      {"b3270-short_mf_count", SOME, false},
    {"b3270-short_ra_addr", SOME, false},      {"b3270-short_ra_char", SOME, false},
    {"b3270-short_ra_ge", SOME, false},        {"b3270-short_sa", SOME, false},
    {"b3270-short_sba", SOME, false},          {"b3270-short_sf", SOME, false},
    {"b3270-short_sfe_attr", SOME, false},     {"b3270-short_sfe_count", SOME, false},
    {"s3270-all_chars", NONE, false},          {"s3270-apl", NONE, false},
    {"s3270-devname_success", SOME, false},    {"s3270-numeric", NONE, true},
    {"s3270-ra_test", SOME, false},            {"s3270-reply_modes", EITHER, false},
    {"s3270-sruvm", EITHER, false},            {"s3270-wrap", NONE, true},
    {"s3270-wrap_field", NONE, true},
};

struct Output {
  int status = -1;
  std::vector<std::string> refusals;
  std::vector<std::vector<std::string>> rows;  // the buffer rows, cell by cell
  std::string cursor;
};

Output run_replay(const std::string& name) {
  Output o;
  setenv("ZUR_NO_BUILD", "1", 1);  // the test's dependencies are built already
  std::string cmd = std::string(ZUR_SOURCE_DIR) + "/scripts/replay " + corpus + name + ".rec " + ZUR_BINARY_DIR;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return o;
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
  int st = pclose(p);
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(all);
  std::string line;
  bool screen_done = false;
  while (std::getline(in, line)) {
    if (line.rfind("negative response", 0) == 0) o.refusals.push_back(line);
    else if (line.rfind("cursor ", 0) == 0) {
      o.cursor = line;
      screen_done = true;
    } else if (!screen_done && !line.empty() && line[0] != '|') {
      std::istringstream cells(line);
      std::vector<std::string> row;
      std::string c;
      while (cells >> c) row.push_back(c);
      o.rows.push_back(row);
    }
  }
  return o;
}

Output read_reference(const std::string& name) {
  Output o;
  std::ifstream in(corpus + name + ".s3270");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cursor ", 0) == 0) {
      o.cursor = line;
      break;
    }
    std::istringstream cells(line);
    std::vector<std::string> row;
    std::string c;
    while (cells >> c) row.push_back(c);
    o.rows.push_back(row);
  }
  return o;
}

// A reference character the buffer code cannot hold shows as a blank here.
bool unrepresentable(const std::string& cell) {
  if (cell.rfind("SF(", 0) == 0 || cell == "00") return false;
  std::string utf8;
  for (size_t i = 0; i + 1 < cell.size(); i += 2) utf8 += (char)std::stoul(cell.substr(i, 2), nullptr, 16);
  std::vector<BYTE> ansi;
  return !term_utf8_to_ansi(utf8, &ansi) || ansi.size() != 1 || (ansi[0] != ' ' && !zurutils_char_buffer(ansi[0], FALSE));
}

class Replay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(Replay, ScreenAndRefusalsAsTheReference) {
  const ReplayCase& c = GetParam();
  Output got = run_replay(c.name);
  ASSERT_EQ(got.status, 0) << c.name;
  if (c.refused != EITHER) {
    EXPECT_EQ(!got.refusals.empty(), c.refused == SOME) << c.name;
  }
  ASSERT_FALSE(got.rows.empty());
  if (!c.same) return;
  Output want = read_reference(c.name);
  ASSERT_EQ(got.rows.size(), want.rows.size());
  int mismatches = 0;
  for (size_t r = 0; r < want.rows.size(); r++) {
    ASSERT_EQ(got.rows[r].size(), want.rows[r].size()) << "row " << r;
    for (size_t k = 0; k < want.rows[r].size(); k++) {
      const std::string &w = want.rows[r][k], &g = got.rows[r][k];
      if (w == g || (unrepresentable(w) && (g == "20" || g == "00"))) continue;
      if (++mismatches <= 5) ADD_FAILURE() << c.name << " [" << r << "," << k << "] want " << w << " got " << g;
    }
  }
  EXPECT_EQ(got.cursor, want.cursor);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Replay, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ReplayCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

}  // namespace
