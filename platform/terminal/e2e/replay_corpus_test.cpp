// scripts/replay on the whole corpus: every recorded stream goes through the simulated gateway,
// playing it as a host application, SPXGATE over IPX/SPX and the terminal; the screen printed
// must be the corpus's screen, or differ for the reason listed with the file, and a refused
// record must show its negative response.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "terminal/terminal.h"
#include "zurutils/zurutils.h"

namespace {

const std::string corpus = std::string(ZUR_SHARED) + "/corpus/3270/";

enum Refusal { NONE, SOME };

struct ReplayCase {
  const char* name;
  Refusal refused;  // whether a record draws a negative response
  const char* why;  // null: the screen is the reference's, cell for cell; else why it is not
};

// Played as a host application plays them, the recordings give the reference's screen but where
// this terminal does what its own rules say and the reference terminal does otherwise.
const char kInitialSize[] = "the screen starts at the default size (24 x 80); the reference starts model 4 at 43 rows";
const char kHighlight[] = "highlighting value FC is refused (1003 0000) and the write ends there";
const char kAttributeType[] = "Set Attribute type 45 is refused (1005 0000) and the write ends there";
const char kCutOrder[] = "an order cut short by the record's end refuses the record (1005 0000)";
const ReplayCase cases[] = {
    {"b3270-ignore_eor", NONE, nullptr},
    {"b3270-invalid_command", SOME, kInitialSize},
    {"b3270-invalid_eua", NONE, nullptr},
    {"b3270-invalid_ra", NONE, nullptr},
    {"b3270-invalid_sba", NONE, nullptr},
    {"b3270-invisible_underscore", SOME, kHighlight},
    {"b3270-no_flags", NONE,
     "an Erase/Write Alternate with nothing after its command changes neither size nor screen"},
    {"b3270-reverse", SOME, kHighlight},
    {"b3270-short_eua", SOME, nullptr},
    {"b3270-short_ge", SOME, kCutOrder},
    {"b3270-short_mf_attr", SOME, nullptr},
    {"b3270-short_mf_count", SOME, nullptr},
    {"b3270-short_ra_addr", SOME, kCutOrder},
    {"b3270-short_ra_char", SOME, kCutOrder},
    {"b3270-short_ra_ge", SOME, nullptr},
    {"b3270-short_sa", SOME, nullptr},
    {"b3270-short_sba", SOME, nullptr},
    {"b3270-short_sf", SOME, kCutOrder},
    {"b3270-short_sfe_attr", SOME, nullptr},
    {"b3270-short_sfe_count", SOME, kCutOrder},
    {"s3270-all_chars", NONE, "characters follow the host language's code page, the reference's is code page 37"},
    {"s3270-apl", NONE, "graphic escape characters come from the terminal's GE table; the reference shows blanks"},
    {"s3270-devname_success", SOME, kAttributeType},
    {"s3270-numeric", NONE, nullptr},
    {"s3270-ra_test", SOME, kAttributeType},
    {"s3270-reply_modes", NONE, nullptr},
    {"s3270-sruvm", NONE, nullptr},
    {"s3270-wrap", NONE, nullptr},
    {"s3270-wrap_field", NONE, nullptr},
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
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no recordings: " << corpus << " is missing";
  Output got = run_replay(c.name);
  ASSERT_EQ(got.status, 0) << c.name;
  EXPECT_EQ(!got.refusals.empty(), c.refused == SOME) << c.name;
  ASSERT_FALSE(got.rows.empty());
  Output want = read_reference(c.name);
  bool same = got.rows == want.rows && got.cursor == want.cursor;
  if (c.why) {
    // A listed difference must still be there: once the screens agree the list is wrong.
    if (!same) {
      int differ = 0;
      for (size_t r = 0; r < want.rows.size() && r < got.rows.size(); r++)
        for (size_t k = 0; k < want.rows[r].size() && k < got.rows[r].size(); k++)
          differ += want.rows[r][k] != got.rows[r][k] && !unrepresentable(want.rows[r][k]);
      same = differ == 0 && got.rows.size() == want.rows.size() && got.cursor == want.cursor;
    }
    EXPECT_FALSE(same) << c.name << " now shows the reference's screen; listed as differing because " << c.why;
    return;
  }
  ASSERT_EQ(got.rows.size(), want.rows.size());
  // The field attribute in force at the first position is the screen's last one.
  int fa = -1;
  for (const auto& row : want.rows)
    for (const std::string& w : row)
      if (w.rfind("SF(", 0) == 0) fa = (int)std::stoul(w.substr(6, 2), nullptr, 16);
  int mismatches = 0;
  for (size_t r = 0; r < want.rows.size(); r++) {
    ASSERT_EQ(got.rows[r].size(), want.rows[r].size()) << "row " << r;
    for (size_t k = 0; k < want.rows[r].size(); k++) {
      const std::string &w = want.rows[r][k], &g = got.rows[r][k];
      if (w.rfind("SF(", 0) == 0) fa = (int)std::stoul(w.substr(6, 2), nullptr, 16);
      bool hidden = w.rfind("SF(", 0) != 0 && fa >= 0 && (fa & 0x0C) == 0x0C;
      if (hidden && g == TERM_HIDDEN_CELL) continue;  // the dump does not show non-display fields
      if (w == g || (unrepresentable(w) && (g == "20" || g == "00"))) continue;
      if (++mismatches <= 5) ADD_FAILURE() << c.name << " [" << r << "," << k << "] want " << w << " got " << g;
    }
  }
  EXPECT_EQ(got.cursor, want.cursor);
}

// The script's own answers: its usage, and status 2 for a file that is not a recording.
TEST(ReplayScript, UsageAndFilesThatAreNotRecordings) {
  auto run = [](const std::string& args, std::string* out) {
    std::string cmd = std::string(ZUR_SOURCE_DIR) + "/scripts/replay " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  std::string help;
  EXPECT_EQ(run("--help", &help), 0);
  EXPECT_NE(help.find("usage: scripts/replay FILE.rec [BUILD]"), std::string::npos) << help;
  char tmpl[] = "/tmp/replay-script-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  const struct {
    const char* what;
    const char* text;
  } files[] = {
      {"plain text", "hello\n"},
      {"no records", "# model 2\n"},
      {"a record that is not hex", "# model 2\n3270 f5c3\n3270 zz\n"},
  };
  for (const auto& f : files) {
    std::string path = dir + "/x.rec";
    std::ofstream(path) << f.text;
    std::string out;
    EXPECT_EQ(run(path, &out), 2) << f.what << ": " << out;
    EXPECT_NE(out.find("is not a recording"), std::string::npos) << f.what << ": " << out;
  }
  std::string out;
  EXPECT_EQ(run(dir + "/missing.rec", &out), 2) << out;
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Replay, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ReplayCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

}  // namespace
