// DOS files: drive map, case-insensitive names, per-task current directory, handles and OpenFile.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

// Checks the DOS file layer from both sides: calls go in with DOS names, and the results are
// compared with what lies on the host disk. The fixture maps drive D: to a new temporary
// directory, so a DOS path such as D:\X and a host path under that directory name the same file.
// Drive map and per-task directories are reset around each test, and handles must be closed by the
// test that opened them. Threads serve as separate tasks in one test, and programs on a desktop do
// so in the last one.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream closes when the function returns, so the text can be read through another handle
// right after the call.
void spit(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct FilesTest : ::testing::Test {
  std::string dir;   // drive D:
  // The resets come before the mapping, because a reset afterwards would drop D: again. The
  // Windows directory is only named here, not created; a test that needs it makes it.
  void SetUp() override {
    char tmpl[] = "/tmp/zur-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    files_reset();
    files_task_reset();
    ASSERT_TRUE(files_map_drive('D', dir.c_str()));
    profile_set_windows_dir((dir + "/WINDOWS").c_str());
  }
  // The settings that point into the temporary directory are dropped before the directory itself
  // is removed.
  void TearDown() override {
    profile_set_windows_dir(nullptr);
    files_reset();
    files_task_reset();
    EXPECT_EQ(files_open_count(), 0u) << "a test left a handle open";
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
  }
  std::string host(const char* dos) {
    char buf[512];
    return files_dos_to_host(dos, buf, sizeof buf) ? std::string(buf) : std::string("<none>");
  }
};

TEST_F(FilesTest, DosPathsMapToHostPaths) {
  ASSERT_EQ(mkdir((dir + "/Data").c_str(), 0777), 0);
  spit(dir + "/Data/Report.TXT", "x");
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"D:\\DATA\\REPORT.TXT", dir + "/Data/Report.TXT"},   // existing names in any case
      {"d:/data/report.txt", dir + "/Data/Report.TXT"},     // either slash
      {"D:\\Data\\NEW.TXT", dir + "/Data/NEW.TXT"},          // a new name stays as written
      {"D:\\..\\..\\etc\\passwd", dir + "/etc/passwd"},      // ".." stops at the drive's root
      {"D:\\Data\\.\\..\\Data\\Report.txt", dir + "/Data/Report.TXT"},
      {"D:", dir},
  };
  for (const Case& c : cases) EXPECT_EQ(host(c.dos), c.host) << c.dos;
  EXPECT_EQ(host("Q:\\X"), "<none>") << "unmapped drive";
  char dos[256];
  // The way back gives upper case whatever the host spelling, so Report.TXT returns as REPORT.TXT.
  ASSERT_TRUE(files_host_to_dos((dir + "/Data/Report.TXT").c_str(), dos, sizeof dos));
  EXPECT_STREQ(dos, "D:\\DATA\\REPORT.TXT");
  ASSERT_TRUE(files_full_dos_path("d:data\\x.txt", dos, sizeof dos));
  EXPECT_STREQ(dos, "D:\\DATA\\X.TXT");
}

TEST_F(FilesTest, DefaultDriveCIsTheHostRootAndTasksStartInTheStartDirectory) {
  // Removes the D: mapping made by the fixture, so that the built-in drive map is what gets
  // tested.
  files_reset();
  char buf[512];
  ASSERT_TRUE(files_drive_root('C', buf, sizeof buf));
  EXPECT_STREQ(buf, "/");
  char cwd[512];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Drive numbers count from 0 for A:, so 2 is C:.
  EXPECT_EQ(dos_get_drive(), 2);
  ASSERT_TRUE(files_dos_to_host("x.txt", buf, sizeof buf));
  EXPECT_EQ(std::string(buf), std::string(cwd) + "/x.txt");
  ASSERT_TRUE(files_dos_to_host(dir.c_str(), buf, sizeof buf)) << "a host path is a path on C:";
  EXPECT_EQ(std::string(buf), dir);
}

TEST_F(FilesTest, EachTaskHasItsOwnCurrentDriveAndDirectory) {
  ASSERT_TRUE(dos_mkdir("D:\\LOGS"));
  ASSERT_TRUE(dos_set_drive(3));
  ASSERT_TRUE(dos_chdir("\\logs"));
  char cwd[128];
  // Here drives count from 1 and 0 means the current one, unlike dos_set_drive, where D: is 3. The
  // later call for D: therefore passes 4.
  ASSERT_TRUE(dos_getcwd(0, cwd, sizeof cwd));
  EXPECT_STREQ(cwd, "LOGS");
  HFILE f = _lcreat("today.log", 0);
  ASSERT_NE(f, HFILE_ERROR);
  _lclose(f);
  EXPECT_TRUE(exists(dir + "/LOGS/today.log"));

  int other_drive = -1;
  std::string other_host;
  // The thread writes into captured locals without a lock; this works because they are read only
  // after the join.
  std::thread other([&] {
    other_drive = dos_get_drive();
    ASSERT_TRUE(dos_set_drive(3));
    char b[512];
    files_dos_to_host("today.log", b, sizeof b);
    other_host = b;
  });
  other.join();
  EXPECT_EQ(other_drive, 2) << "a new task starts on the start drive";
  EXPECT_EQ(other_host, dir + "/today.log") << "and at the root of a drive it did not visit";
  ASSERT_TRUE(dos_getcwd(4, cwd, sizeof cwd));
  EXPECT_STREQ(cwd, "LOGS") << "this task's directory did not change";
  EXPECT_FALSE(dos_chdir("D:\\NOSUCH"));
  // Counted from 0, 16 would be Q:, which is past the drives that can be selected.
  EXPECT_FALSE(dos_set_drive(16));
}

TEST_F(FilesTest, ReadWriteSeekAndTruncate) {
  HFILE f = _lcreat("D:\\DATA.BIN", 0);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(_lwrite(f, "0123456789", 10), 10u);
  // Reading three bytes from offset 2 gives "234". The buffer starts zeroed, so the text is
  // terminated although _lread adds no NUL.
  EXPECT_EQ(_llseek(f, 2, 0), 2);
  char buf[16] = {};
  EXPECT_EQ(_lread(f, buf, 3), 3u);
  EXPECT_STREQ(buf, "234");
  // Origin 2 counts from the end: 10 bytes minus 1 is 9. Origin 1 with offset 0 then reports the
  // position without moving it.
  EXPECT_EQ(_llseek(f, -1, 2), 9);
  EXPECT_EQ(_llseek(f, 0, 1), 9);
  EXPECT_EQ(_llseek(f, 0, 7), -1) << "bad origin";
  // The position set here is where the empty write cuts: bytes 0 to 3 stay, and the end moves from
  // 10 to 4.
  EXPECT_EQ(_llseek(f, 4, 0), 4);
  EXPECT_EQ(_lwrite(f, "", 0), 0u) << "a write of nothing cuts the file here";
  EXPECT_EQ(_llseek(f, 0, 2), 4);
  EXPECT_EQ(_lread(f, buf, sizeof buf), 0u) << "at the end";
  EXPECT_EQ(_lclose(f), 0);
  EXPECT_EQ(slurp(dir + "/DATA.BIN"), "0123");
  // The number in f is stale from here on, and no other file is opened before the next _lopen, so
  // it cannot name a newer handle.
  EXPECT_EQ(_lclose(f), HFILE_ERROR) << "closed twice";
  EXPECT_EQ(_lread(f, buf, 1), HFILE_ERROR);
  EXPECT_EQ(_lwrite(f, "x", 1), HFILE_ERROR);

  f = _lopen("d:\\data.bin", READ);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(_lwrite(f, "x", 1), HFILE_ERROR) << "opened for reading";
  _lclose(f);
  EXPECT_EQ(_lopen("D:\\MISSING.BIN", READ), HFILE_ERROR);
  EXPECT_EQ(files_last_error(), DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(_lopen("D:\\", READ), HFILE_ERROR) << "a directory is not a file";
}

TEST_F(FilesTest, OpenFileStyles) {
  OFSTRUCT of;
  // OF_PARSE only fills in the structure. It succeeds with 0 although D:\SUB does not exist, and
  // there is no handle to close.
  EXPECT_EQ(OpenFile("d:\\sub\\new.cfg", &of, OF_PARSE), 0);
  EXPECT_STREQ(of.szPathName, "D:\\SUB\\NEW.CFG");
  EXPECT_EQ(of.cBytes, sizeof(OFSTRUCT));

  EXPECT_EQ(OpenFile("D:\\NEW.CFG", &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, DOSERR_FILE_NOT_FOUND);

  spit(dir + "/New.Cfg", "old contents");
  // OF_EXIST returns something other than HFILE_ERROR on success, but that value is not an open
  // handle and must not be closed by the caller.
  size_t open_before = files_open_count();
  EXPECT_NE(OpenFile("D:\\NEW.CFG", &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(files_open_count(), open_before) << "OF_EXIST closes again";

  HFILE f = OpenFile("D:\\NEW.CFG", &of, OF_CREATE | OF_WRITE);
  ASSERT_NE(f, HFILE_ERROR);
  _lwrite(f, "new", 3);
  _lclose(f);
  EXPECT_EQ(slurp(dir + "/New.Cfg"), "new") << "created over the old file, in its old name";

  // The name is null because OF_REOPEN takes the path from the structure, so the same structure
  // has to come from the earlier successful call.
  f = OpenFile(nullptr, &of, OF_REOPEN | OF_READ);
  ASSERT_NE(f, HFILE_ERROR);
  _lclose(f);

  EXPECT_EQ(OpenFile("D:\\NEW.CFG", &of, OF_DELETE), 1);
  EXPECT_FALSE(exists(dir + "/New.Cfg"));
  EXPECT_EQ(OpenFile("D:\\NEW.CFG", &of, OF_DELETE), HFILE_ERROR);
}

TEST_F(FilesTest, BareNameIsFoundInTheWindowsDirectory) {
  ASSERT_EQ(mkdir((dir + "/WINDOWS").c_str(), 0777), 0);
  spit(dir + "/WINDOWS/oemansi.bin", "ab");
  // Makes the root of D: the current directory. The file is not there, so a bare name can only be
  // found by the search going on to the Windows directory.
  ASSERT_TRUE(dos_set_drive(3));
  OFSTRUCT of;
  HFILE f = OpenFile("OEMANSI.BIN", &of, OF_READ);
  ASSERT_NE(f, HFILE_ERROR);
  char buf[4] = {};
  EXPECT_EQ(_lread(f, buf, 4), 2u);
  _lclose(f);
  EXPECT_STREQ(of.szPathName, "D:\\WINDOWS\\OEMANSI.BIN");
}

// Each case opens one file twice and checks the access and sharing bits of both opens against each
// other. The test works in both directions: a second open that denies writing fails when the first
// handle can already write, even if the first denies nothing.
TEST_F(FilesTest, SharingModesAreEnforcedBetweenHandles) {
  spit(dir + "/S.DAT", "s");
  struct Case {
    int first;
    int second;
    bool second_opens;
  } cases[] = {
      {READ | OF_SHARE_EXCLUSIVE, READ, false},
      {READ | OF_SHARE_DENY_WRITE, READ, true},
      {READ | OF_SHARE_DENY_WRITE, READ_WRITE, false},
      {READ_WRITE | OF_SHARE_DENY_NONE, READ | OF_SHARE_DENY_WRITE, false},  // the first writes
      {READ | OF_SHARE_DENY_NONE, READ | OF_SHARE_DENY_WRITE, true},
      {READ | OF_SHARE_DENY_READ, WRITE, true},
  };
  for (const Case& c : cases) {
    HFILE a = _lopen("D:\\S.DAT", c.first);
    ASSERT_NE(a, HFILE_ERROR);
    HFILE b = _lopen("D:\\S.DAT", c.second);
    EXPECT_EQ(b != HFILE_ERROR, c.second_opens) << std::hex << c.first << " then " << c.second;
    if (b == HFILE_ERROR) {
      EXPECT_EQ(files_last_error(), DOSERR_SHARING_VIOLATION);
    } else {
      _lclose(b);
    }
    // Both handles are closed in each round, since one left open would decide the outcome of the
    // next case.
    _lclose(a);
  }
  HFILE a = _lopen("D:\\S.DAT", READ | OF_SHARE_EXCLUSIVE);
  OFSTRUCT of;
  // The sharing check has to come before the file is cut to nothing, or a refused create would
  // still destroy the contents.
  EXPECT_EQ(OpenFile("D:\\S.DAT", &of, OF_CREATE), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, DOSERR_SHARING_VIOLATION);
  _lclose(a);
  EXPECT_EQ(slurp(dir + "/S.DAT"), "s") << "a refused create leaves the file alone";
}

TEST_F(FilesTest, RenameAndDelete) {
  spit(dir + "/a.txt", "a");
  spit(dir + "/b.txt", "b");
  EXPECT_FALSE(dos_rename_file("D:\\A.TXT", "D:\\B.TXT")) << "never over an existing file";
  // The refused rename before this one must leave a.txt in place, or there would be nothing to
  // move. The target is a new name, so it appears on disk as written.
  EXPECT_TRUE(dos_rename_file("D:\\A.TXT", "D:\\C.TXT"));
  EXPECT_EQ(slurp(dir + "/C.TXT"), "a");
  EXPECT_TRUE(dos_delete_file("d:\\b.TXT"));
  EXPECT_FALSE(exists(dir + "/b.txt"));
  EXPECT_FALSE(dos_delete_file("D:\\B.TXT"));
}

// Programs on a desktop: each task keeps its own current drive and directory across switches.
struct SeenDirs {
  // No drive has number -1, so a program that never ran cannot pass for one that saw a valid
  // drive.
  int drive = -1;
  std::string host;
} g_seen[2];

// The first character of the command line picks the role and the result slot: "0" changes drive
// and directory, anything but "1" does the same, and "1" changes nothing. Both yield before they
// look, so the change is in effect when the second task records its view.
int dirs_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  int i = cmdline[0] == '1' ? 1 : 0;
  if (i == 0) {
    dos_set_drive(3);
    dos_chdir("\\LOGS");
  }
  Yield();  // the other task runs in between
  g_seen[i].drive = dos_get_drive();
  char b[512];
  if (files_dos_to_host("x.log", b, sizeof b)) g_seen[i].host = b;
  return 0;
}
DESKTOP_PROGRAM("DIRS", dirs_main);

TEST_F(FilesTest, TasksOnTheDesktopKeepTheirOwnDirectories) {
  ASSERT_EQ(mkdir((dir + "/LOGS").c_str(), 0777), 0);
  DesktopConfig c;
  c.virtual_clock = true;
  c.windows_dir = dir + "/WINDOWS";
  c.drives = {{'D', dir}};
  ASSERT_TRUE(desktop_open(c));
  g_seen[0] = g_seen[1] = SeenDirs{};
  // Read before the programs start, as the value that both the second program and this task must
  // still have afterwards.
  int driver_drive = dos_get_drive();
  // WinExec reports errors as values below 32. It is desktop_run that then lets both programs run
  // to their end, so the slots are read after it.
  EXPECT_GE(WinExec("DIRS 0", SW_SHOW), 32u);
  EXPECT_GE(WinExec("DIRS 1", SW_SHOW), 32u);
  desktop_run();
  desktop_close();
  EXPECT_EQ(g_seen[0].drive, 3);
  EXPECT_EQ(g_seen[0].host, dir + "/LOGS/x.log");
  EXPECT_EQ(g_seen[1].drive, driver_drive) << "the second task did not follow the first";
  char cwd[512];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(g_seen[1].host, std::string(cwd) + "/x.log");
  EXPECT_EQ(dos_get_drive(), driver_drive);
}

}  // namespace
