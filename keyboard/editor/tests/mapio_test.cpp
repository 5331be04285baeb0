/*
 * Tests map files on a real temporary directory, which serves as the Windows directory while its
 * subdirectory c serves as drive C. The fixture puts the same layout file in both places, opens
 * the desktop on them and prepares two maps with a macro and a script table each, so that what is
 * saved from one set can be read back into the other. One test takes a single file through saving,
 * opening and a shorter save. The other checks at which stage opening stops and what it has filled
 * in by then.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixtures.h"
#include "keyboard/editor/kbmap.h"
#include "keyboard/editor/mapio.h"
#include "win16/desktop.h"
#include "win16/windows.h"

using namespace layko;
using layko_test::TestLayout;

namespace {

struct MapFiles : ::testing::Test {
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zur-layko-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    mkdir((dir + "/c").c_str(), 0755);
    DesktopConfig cfg;
    cfg.virtual_clock = true;
    cfg.windows_dir = dir;
    cfg.drives = {{'C', dir + "/c"}};
    ASSERT_TRUE(desktop_open(cfg));
    layko_test::load_test_names();
    auto layout = layko_test::build_layout_file(
        {TestLayout{1, {{0x8020, 0, 1}, {0x0041, 0, 2}, {0, 0x0420, 3}}}});
    write_host("/c/101KEY.PKL", layout);
    // Layout files are found in the Windows directory too.
    write_host("/101KEY.PKL", layout);
    for (MACTABLE* t : {&m, &m2}) init_table(t, kMacroBase);
    for (MACTABLE* t : {&s, &s2}) init_table(t, kScriptBase);
  }
  void TearDown() override {
    for (MACTABLE* t : {&m, &m2, &s, &s2}) clear_table(t);
    free_function_names();
    desktop_close();
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void write_host(const std::string& rel, const std::vector<uint8_t>& b) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next call reads it.
    std::ofstream(dir + rel, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                    static_cast<std::streamsize>(b.size()));
  }
  // A missing file counts as size 0, which fails the size checks in the tests, since they expect
  // more than kMapFixedSize.
  size_t host_size(const std::string& rel) {
    struct stat st;
    return stat((dir + rel).c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  }
  std::string dir;
  std::unique_ptr<KMAP> map = std::make_unique<KMAP>();
  std::unique_ptr<KMAP> map2 = std::make_unique<KMAP>();
  MACTABLE m, s, m2, s2;
};

}  // namespace

TEST_F(MapFiles, SaveAsThenOpenThenSaveOverAShorterMap) {
  // Starts as true so that the check below proves the load wrote false.
  bool warned = true;
  ASSERT_EQ(load_layout_file("101KEY.PKL", 1, map.get(), &warned), LAYOUT_OK);
  EXPECT_FALSE(warned);
  // Code 0xA001 in state 4 stands for entry 1 of the macro table, which the next line fills.
  map->keys[1].codes[4] = 0xA001;
  ASSERT_TRUE(set_table_entry(&m, 1, "M1", "One", std::string(500, 'x').c_str()));
  ASSERT_EQ(save_map("C:\\MY.KBD", map.get(), 0, &m, &s, true), KM_OK);
  size_t long_size = host_size("/c/MY.KBD");
  EXPECT_GT(long_size, kMapFixedSize + 500);

  // Starts at 1 while the map is saved with 0, so the check shows the value came from the file.
  int protect = 1;
  OpenResult r = open_map("C:\\MY.KBD", map2.get(), &m2, &s2, &protect);
  ASSERT_EQ(r.stage, OPEN_OK);
  EXPECT_EQ(r.kind, 1);
  EXPECT_EQ(protect, 0);
  EXPECT_EQ(map2->keys[1].codes[4], 0xA001);
  EXPECT_EQ(m2.e[1].text, std::string(500, 'x'));

  // Save (not Save As) of a shorter map over the longer file leaves no old tail behind.
  clear_table(&m2);
  ASSERT_EQ(save_map("C:\\MY.KBD", map2.get(), 0, &m2, &s2, false), KM_OK);
  // With both tables empty, four bytes follow the fixed part; any remainder of the 500-character
  // text would make the file larger.
  EXPECT_EQ(host_size("/c/MY.KBD"), kMapFixedSize + 4);
  // The map went through a temporary file renamed over the old one: nothing else is left.
  std::vector<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(dir + "/c")) names.push_back(f.path().filename());
  // directory_iterator gives names in no set order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"101KEY.PKL", "MY.KBD"}));
  // A map that cannot replace the file (a directory of that name) leaves what was there.
  mkdir((dir + "/c/HELD.KBD").c_str(), 0755);
  EXPECT_EQ(save_map("C:\\HELD.KBD", map2.get(), 0, &m2, &s2, true), -1);
  struct stat st;
  EXPECT_TRUE(stat((dir + "/c/HELD.KBD").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

TEST_F(MapFiles, OpenFailures) {
  OpenResult r = open_map("C:\\NONE.KBD", map.get(), &m, &s, nullptr);
  EXPECT_EQ(r.stage, OPEN_NO_FILE);
  EXPECT_EQ(save_map("C:\\NONE.KBD", map.get(), 1, &m, &s, false), -1);  // Save needs the file

  write_host("/c/BAD.KBD", std::vector<uint8_t>(50, 'Q'));
  r = open_map("C:\\BAD.KBD", map.get(), &m, &s, nullptr);
  EXPECT_EQ(r.stage, OPEN_DAMAGED);
  EXPECT_EQ(r.detail, KM_TRUNCATED);

  // A map naming a layout that is nowhere: the sections are kept, the layout fails.
  ASSERT_EQ(load_layout_file("101KEY.PKL", 1, map.get(), nullptr), LAYOUT_OK);
  // The name is changed after the load, so the map itself is sound and only its layout can't be
  // found.
  std::strcpy(map->layout_file, "GONE.PKL");
  ASSERT_TRUE(set_table_entry(&m, 3, "M3", "Three", "3"));
  ASSERT_EQ(save_map("C:\\GONE.KBD", map.get(), 1, &m, &s, true), KM_OK);
  r = open_map("C:\\GONE.KBD", map2.get(), &m2, &s2, nullptr);
  EXPECT_EQ(r.stage, OPEN_LAYOUT);
  EXPECT_EQ(r.detail, LAYOUT_NO_FILE);
  // The macro read before the layout failed stays in the table, so a caller has to clear its
  // tables after this failure too.
  EXPECT_EQ(m2.count, 1);
  EXPECT_EQ(key_count(map2.get()), 0);
}
