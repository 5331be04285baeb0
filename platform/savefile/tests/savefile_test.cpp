/*
 * Exercises savefile::save on real files, with a fresh temporary directory for each test. The
 * tests lay out files, directories or links, save through the fixture, and then compare contents,
 * modes, links or the directory listing. The listing also shows whether a temporary file was left
 * behind. Cleanup is checked with names that carry the ids of dead and running processes, and a
 * fault setting stops a save before its rename to stand for a process that died.
 */
#include "savefile/savefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary object, so the file is flushed and closed by the end of the statement,
// before a save replaces it.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The process id of a child that has ended: no process carries it now.
long dead_pid() {
  pid_t p = fork();
  if (p == 0) _exit(0);
  // The child must be reaped: until then it is a zombie whose id still answers signal 0, and files
  // carrying that id would not count as stale.
  waitpid(p, nullptr, 0);
  return long(p);
}

struct SaveFileTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tmpl = (fs::temp_directory_path() / (std::string(t->test_suite_name()) + "-" + t->name() + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the XXXXXX in place, so dir is copied from tmpl
    // afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string at(const std::string& name) const { return dir + "/" + name; }
  bool save(const std::string& name, const std::string& text, savefile::Fault f = savefile::Fault::none) {
    return savefile::save(at(name), text.data(), text.size(), f);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    // Directory order is unspecified, so sorting keeps the comparisons stable.
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(SaveFileTest, ReplacesTheFileKeepingItsMode) {
  for (mode_t m : {mode_t(0600), mode_t(0640), mode_t(0604)}) {
    put(at("f"), "old");
    // chmod sets the exact bits, whereas the mode a file is created with is cut by the umask.
    ASSERT_EQ(chmod(at("f").c_str(), m), 0);
    ASSERT_TRUE(save("f", "new contents"));
    EXPECT_EQ(slurp(at("f")), "new contents");
    EXPECT_EQ(mode_of(at("f")), m) << std::oct << m;
  }
  EXPECT_EQ(names(), std::vector<std::string>{"f"});
}

TEST_F(SaveFileTest, SavesThroughSymlinksToTheirTarget) {
  fs::create_directory(at("real"));
  put(at("real/f"), "old");
  ASSERT_EQ(chmod(at("real/f").c_str(), 0600), 0);
  fs::create_symlink("real/f", at("link"));  // relative to the link's folder
  fs::create_symlink(at("link"), at("link2"));
  // The walk goes from link2 to link by an absolute path, then to real/f, resolved against the
  // folder of link.
  ASSERT_TRUE(save("link2", "through two links"));
  EXPECT_TRUE(fs::is_symlink(at("link")));
  EXPECT_TRUE(fs::is_symlink(at("link2")));
  EXPECT_EQ(slurp(at("real/f")), "through two links");
  EXPECT_EQ(mode_of(at("real/f")), 0600u);
  // A dangling link: the file it names is made.
  fs::create_symlink("real/new", at("dangling"));
  ASSERT_TRUE(save("dangling", "made"));
  EXPECT_TRUE(fs::is_symlink(at("dangling")));
  EXPECT_EQ(slurp(at("real/new")), "made");
  EXPECT_EQ(savefile::save_target(at("link2")), at("real/f"));
  // A loop of links names no file: the save is refused and the links stay.
  fs::create_symlink("loop2", at("loop1"));
  fs::create_symlink("loop1", at("loop2"));
  // save_target gives up after 40 hops and returns an empty name, which save refuses before it
  // creates anything.
  EXPECT_FALSE(save("loop1", "nowhere"));
  EXPECT_TRUE(fs::is_symlink(at("loop1")));
  EXPECT_TRUE(fs::is_symlink(at("loop2")));
}

// Only temporary files of the file being saved whose save is over are removed.
TEST_F(SaveFileTest, StaleTemporaryFilesOfOurOwnAreRemoved) {
  long gone = dead_pid();
  std::string me = std::to_string(getpid());
  // "f.tmp1.0" stays because probing process 1 either succeeds or fails with EPERM, not ESRCH.
  // "ff.tmp" stays because the name must begin with exactly "f.tmp".
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"f.tmp" + std::to_string(gone), true},           // the form of earlier store saves
      {"f.tmp" + std::to_string(gone) + ".7", true},
      {"f.tmp" + me + ".123456", true},                 // this process, no save writing it
      {"f.tmp1.0", false},                              // process 1 is running
      {"g.tmp" + std::to_string(gone) + ".1", false},   // another file's
      {"f.tmpx1", false},
      {"f.tmp12.3x", false},
      {"f.tmp", false},
      {"ff.tmp" + std::to_string(gone), false},
  };
  put(at("f"), "old");
  for (auto& c : cases) put(at(c.name), "left");
  ASSERT_TRUE(save("f", "new"));
  for (auto& c : cases) EXPECT_EQ(fs::exists(at(c.name)), !c.removed) << c.name;
}

TEST_F(SaveFileTest, InterruptedSaveLeavesTheOldFileAndTheNextSaveClearsUp) {
  put(at("f"), "old");
  EXPECT_FALSE(save("f", "lost", savefile::Fault::before_rename));
  EXPECT_EQ(slurp(at("f")), "old");
  EXPECT_EQ(names().size(), 2u);  // the file and the temporary one
  // The leftover carries this process's own id and is no longer listed as in flight, so the
  // cleanup in this save removes it.
  ASSERT_TRUE(save("f", "second"));
  EXPECT_EQ(names(), std::vector<std::string>{"f"});
  EXPECT_EQ(slurp(at("f")), "second");
}

TEST_F(SaveFileTest, RefusedSavesLeaveNothing) {
  fs::create_directory(at("sub"));
  EXPECT_FALSE(save("sub", "a directory is not replaced"));
  EXPECT_TRUE(fs::is_directory(at("sub")));
  // Creating the temporary file fails with ENOENT, which ends the save at once; only EEXIST leads
  // to another try.
  EXPECT_FALSE(save("missing/f", "no folder"));
  EXPECT_FALSE(savefile::save("", "x", 1));
  EXPECT_EQ(names(), std::vector<std::string>{"sub"});
}

}  // namespace
