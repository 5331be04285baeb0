/*
 * Tests the way from a transfer profile to a started program, and the profile's life as a file and
 * as an open document. Programs run on a simulated desktop, where standin is registered as QMCMS
 * and notes in g_started the command line and the text block it was handed. The fixtures open that
 * desktop before each test and close it after, and Document adds a temporary directory and an
 * unmodified record. Message boxes are answered by a script set before the call, and desktop_run
 * comes before g_started is examined.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/front/launch.h"
#include "xfer/front/qtran.h"
#include "zurutils/zurutils.h"

namespace {

// What one run of the registered program saw. The block is copied because the starter frees it;
// the handle is kept so that a test can check that it no longer locks.
struct Started {
  std::string cmdline, block;
  HGLOBAL handle;
};
std::vector<Started> g_started;

int standin(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  Started s;
  s.cmdline = cmdline ? cmdline : "";
  // The handle travels as a decimal number after "/gm=", four characters long, and atoi stops at
  // the blank behind it. Without the option the handle is 0 and the block stays empty.
  size_t at = s.cmdline.find("/gm=");
  s.handle = at == std::string::npos ? 0 : (HGLOBAL)std::atoi(s.cmdline.c_str() + at + 4);
  if (const char* text = static_cast<const char*>(GlobalLock(s.handle))) {
    // The length is bounded by the block size, so a text without an end mark cannot lead the read
    // past the block.
    s.block.assign(text, strnlen(text, FT_CMDBLOCK_SIZE));
    GlobalUnlock(s.handle);
  }
  g_started.push_back(s);
  return 0;
}
DESKTOP_PROGRAM("QMCMS", standin);

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopConfig c;
    c.virtual_clock = true;
    ASSERT_TRUE(desktop_open(c));
    // The list is global and outlives a test, so starts left from an earlier one would spoil the
    // counts.
    g_started.clear();
  }
  void TearDown() override {
    desktop_knobs_reset();
    desktop_close();
  }
};

TEST(LaunchLine, TwoBlanksBeforeTheBlockHandle) {
  // The program name brings one blank of its own and the line builder adds the second. A directory
  // gets a backslash unless it already ends in one, and an empty directory adds nothing.
  EXPECT_EQ("C:\\X\\QMCMS  /gm=1234 ", ft_start_command_line("C:\\X", "QMCMS ", 1234));
  EXPECT_EQ("C:\\X\\QMCMS  /gm=7 ", ft_start_command_line("C:\\X\\", "QMCMS ", 7));
  EXPECT_EQ("QMCMS  /gm=7 ", ft_start_command_line("", "QMCMS ", 7));
}

TEST(LaunchLine, FailureTexts) {
  struct {
    UINT result;
    int text;
  } cases[] = {{0, 37}, {8, 37}, {2, 19}, {3, 19}, {11, 26}, {31, 26}};
  for (auto c : cases) EXPECT_EQ(c.text, ft_exec_failure_text(c.result)) << c.result;
}

TEST_F(Launch, TheProgramReadsTheTextAndTheBlockIsFreed) {
  FtStartResult r = ft_start_program("", "QMCMS ", "/s /e /o=-1 X A:Y Z A1 DATA", nullptr, nullptr);
  desktop_run();
  ASSERT_EQ(FTSTART_OK, r.status) << r.exec_result;
  ASSERT_EQ(1u, g_started.size());
  EXPECT_EQ("/s /e /o=-1 X A:Y Z A1 DATA", g_started[0].block);
  EXPECT_EQ(nullptr, GlobalLock(g_started[0].handle));  // freed once WinExec returned
}

TEST_F(Launch, TextThatFitsOnlyWithoutTheCommandLineIsRefused) {
  // With the one-digit handle 0 the line "QMCMS  /gm=0 " has 13 characters. In a block of 320
  // bytes the text below is 308 long, and 308 + 13 is one too many.
  std::string line = ft_start_command_line("", "QMCMS ", 0);
  // Any handle has at least one digit; so a text of 320 - (line - 1 + 1) bytes fits only when the
  // handle has one digit. Take one byte more than could ever fit.
  std::string text(FT_CMDBLOCK_SIZE - line.size() + 1, 'x');
  FtStartResult r = ft_start_program("", "QMCMS ", text, nullptr, nullptr);
  desktop_run();
  EXPECT_EQ(FTSTART_TOO_LONG, r.status);
  EXPECT_TRUE(g_started.empty());
  // This text and its end mark would just fill the block, so it is the command line's share of the
  // room that gets it refused.
  std::string all(FT_CMDBLOCK_SIZE - 1, 'x');
  EXPECT_EQ(FTSTART_TOO_LONG, ft_start_program("", "QMCMS ", all, nullptr, nullptr).status);
}

// A check to run before the start: returning false calls the start off. The pointer leads to the
// caller's flag, which shows that the check was really asked.
bool refuse(void* called) {
  *static_cast<bool*>(called) = true;
  return false;
}

TEST_F(Launch, StoppedBeforeTheStartStartsNothingAndFreesTheBlock) {
  bool called = false;
  FtStartResult r = ft_start_program("", "QMCMS ", "/s ", refuse, &called);
  desktop_run();
  EXPECT_TRUE(called);
  EXPECT_EQ(FTSTART_STOPPED, r.status);
  EXPECT_TRUE(g_started.empty());
  // The command line is filled in although nothing ran, so the block had been allocated by then.
  // Its handle is taken from there to see that the block is gone.
  size_t at = r.command_line.find("/gm=");
  ASSERT_NE(std::string::npos, at);
  EXPECT_EQ(nullptr, GlobalLock((HGLOBAL)std::atoi(r.command_line.c_str() + at + 4)));
}

TEST_F(Launch, AMissingProgramIsAnExecFailure) {
  FtStartResult r = ft_start_program("", "NOSUCHPG ", "/s ", nullptr, nullptr);
  desktop_run();
  EXPECT_EQ(FTSTART_EXEC, r.status);
  EXPECT_LT(r.exec_result, 32u);
}

}  // namespace

namespace {

// Reports each variable as unset, so that the profile's defaults do not depend on the environment
// of the test run.
const char* no_env(const char*) { return nullptr; }

class ProfileFile : public Launch {};

TEST_F(ProfileFile, SavedAndReadAgainByteForByte) {
  FTPROF p;
  // Zeroed before the reset, so that any field ftprof_reset leaves alone still has a known value.
  std::memset(&p, 0, sizeof p);
  FtEnv e{};
  e.session = 'B';
  e.current_dir = "C:\\";
  e.getenv = no_env;
  ftprof_reset(&p, &e);
  std::strcpy(p.host_file, "USER.DATA");
  char path[] = "/tmp/zur-front-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(ft_write_profile_file(path, &p));
  FTPROF back, saved;
  ASSERT_EQ(FTLOAD_OK, ft_read_profile_file(path, &back, &saved));
  // Records are compared through their written images, not as structs, since padding bytes in a
  // struct may differ between equal records.
  uint8_t a[FTPROF_SIZE], b[FTPROF_SIZE];
  ftprof_write(&p, a);
  ftprof_write(&back, b);
  EXPECT_EQ(0, std::memcmp(a, b, FTPROF_SIZE));
  EXPECT_FALSE(ftprof_modified(&back, &saved));
  // A file cut short is no profile, and the record stays as it was.
  HFILE f = _lcreat(path, 0);
  ASSERT_NE(HFILE_ERROR, f);
  // These 100 bytes are the true beginning of a valid profile, so it is the missing rest that gets
  // the file refused.
  _lwrite(f, a, 100);
  _lclose(f);
  FTPROF keep = back;
  EXPECT_EQ(FTLOAD_NOT_PROFILE, ft_read_profile_file(path, &back, &saved));
  ftprof_write(&keep, a);
  ftprof_write(&back, b);
  EXPECT_EQ(0, std::memcmp(a, b, FTPROF_SIZE));
  unlink(path);
  EXPECT_EQ(FTLOAD_NOT_PROFILE, ft_read_profile_file(path, &back, &saved));
  EXPECT_FALSE(ft_write_profile_file("/no/such/dir/x.ft", &p));
}

}  // namespace

namespace {

// Builds a CMS profile for the link method whose values can be found again in the command text:
// session A becomes "A:", the directory C:\WORK goes before A.DAT, and code page 437 ends up as
// P(437).
FTPROF link_profile() {
  FTPROF p;
  std::memset(&p, 0, sizeof p);
  FtEnv e{};
  e.session = 'A';
  e.current_dir = "C:\\WORK";
  e.keyboard_code_page = 437;
  ftprof_reset(&p, &e);
  p.method = FT_LINK;
  p.host = FT_CMS;
  ftprof_select_file_type(&p, 3, true);
  std::strcpy(p.pc_file, "A.DAT");
  std::strcpy(p.host_file, "A DATA");
  return p;
}

TEST_F(Launch, LinkTransferReachesTheEngineWithTheQueueOption) {
  FTPROF p = link_profile();
  FtCmdInput in{};
  FtLaunchResult r = ft_launch_transfer(&p, &in, "", nullptr, nullptr);
  desktop_run();
  // Two results are checked in order: command tells whether the text could be built from the
  // profile, start whether the program was then launched with it.
  ASSERT_EQ(FTCMD_OK, r.command);
  ASSERT_EQ(FTSTART_OK, r.start.status);
  ASSERT_EQ(1u, g_started.size());
  EXPECT_EQ("/s /e /o=-1 /h=QMCMS /h C:\\WORK\\A.DAT A:A DATA A1 DATA P(437) ", g_started[0].block);
  EXPECT_EQ(0u, r.start.command_line.find("QMCMS  /gm="));
}

TEST_F(Launch, RefusedTextsStartNothing) {
  FTPROF p = link_profile();
  // A "/d" inside the host file name would read as an option in the command text, so the field is
  // refused and named in the result.
  std::strcpy(p.host_file, "A DATA /d");
  FtCmdInput in{};
  FtLaunchResult r = ft_launch_transfer(&p, &in, "", nullptr, nullptr);
  EXPECT_EQ(FTCMD_BAD_FIELD, r.command);
  EXPECT_STREQ("host file", r.field);
  p = link_profile();
  std::string path(300, 'P');  // the text fits the buffer but not a command block
  in.profile_path = path;
  r = ft_launch_transfer(&p, &in, "", nullptr, nullptr);
  EXPECT_EQ(FTCMD_OK, r.command);
  EXPECT_EQ(FTSTART_TOO_LONG, r.start.status);
  desktop_run();
  EXPECT_TRUE(g_started.empty());
}

}  // namespace

namespace {

class Document : public Launch {
 protected:
  FtDocument d{};
  FtEnv env{};
  std::string dir;
  void SetUp() override {
    Launch::SetUp();
    char tmpl[] = "/tmp/zur-front-doc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    env.session = 'A';
    env.current_dir = "C:\\";
    std::memset(&d.work, 0, sizeof d.work);
    ftprof_reset(&d.work, &env);
    // An equal saved copy makes the document count as unmodified; each test then makes its own
    // change to work.
    d.saved = d.work;
    desktop_boxes_clear();
    desktop_script_clear();
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
    Launch::TearDown();
  }
};

TEST_F(Document, UnchangedProfileIsNotAsked) {
  EXPECT_EQ(0, ft_doc_query_save(&d, 0));
  d.work.timeout = 5;
  d.prompt_to_save = false;
  // With the prompt switched off a change is given up silently: the answer is IDNO and no box
  // appears.
  EXPECT_EQ(IDNO, ft_doc_query_save(&d, 0));
  EXPECT_TRUE(desktop_boxes().empty());
}

TEST_F(Document, YesSavesUnderTheName) {
  d.name = dir + "/A.FT";
  d.work.timeout = 5;
  desktop_script_box("Save the changes", IDYES);
  EXPECT_EQ(IDYES, ft_doc_query_save(&d, 0));
  FTPROF back, saved;
  ASSERT_EQ(FTLOAD_OK, ft_read_profile_file(d.name.c_str(), &back, &saved));
  EXPECT_EQ(5, back.timeout);
  // The save also refreshed the saved copy, so a second query finds nothing to ask about.
  EXPECT_EQ(0, ft_doc_query_save(&d, 0));
}

TEST_F(Document, FailedSaveKeepsTheChanges) {
  d.name = dir + "/no/such/dir/A.FT";
  d.work.timeout = 5;
  desktop_script_box("Save the changes", IDYES);
  // The failed save comes back as a cancel, and New stops there. The two boxes counted below are
  // the question and the error.
  EXPECT_FALSE(ft_doc_new(&d, 0, &env));  // the save failed: New must not drop the change
  EXPECT_EQ(5, d.work.timeout);
  ASSERT_EQ(2u, desktop_boxes().size());
  EXPECT_NE(std::string::npos, desktop_boxes()[1].text.find("could not be saved"));
  EXPECT_TRUE(desktop_boxes()[1].flags & MB_SYSTEMMODAL);
  // Untitled, with no name offered: the same.
  d.name.clear();
  EXPECT_EQ(IDCANCEL, ft_doc_query_save(&d, 0));
}

TEST_F(Document, NewKeepsWhatResetKeeps) {
  d.work.type_row = 4;
  d.work.timeout = 5;
  d.name = "X";
  desktop_script_box("Save the changes", IDNO);
  EXPECT_TRUE(ft_doc_new(&d, 0, &env));
  // The row survives New, while the timeout of 5 goes back to its default of 60.
  EXPECT_EQ(4, d.work.type_row);
  EXPECT_EQ(60, d.work.timeout);
  EXPECT_TRUE(d.name.empty());
  EXPECT_TRUE(d.last_name.empty());
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// A file that cannot be opened gives an empty string, which equals neither profile image, so a
// vanished profile fails the kill test too.
std::string contents(const std::string& path) {
  std::string data;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
  }
  return data;
}

// A program killed at any moment of a save leaves the profile as it was or as it was to be.
TEST_F(Document, AKilledSaveLeavesTheOldOrTheNewProfile) {
  std::string path = dir + "/KILLED.FT";
  FTPROF before = d.work, after = d.work;
  before.timeout = 11;
  after.timeout = 22;
  std::strcpy(after.host_file, "NEW DATA");
  uint8_t old_image[FTPROF_SIZE], new_image[FTPROF_SIZE];
  ftprof_write(&before, old_image);
  ftprof_write(&after, new_image);
  const std::string old_bytes((const char*)old_image, FTPROF_SIZE), new_bytes((const char*)new_image, FTPROF_SIZE);
  ASSERT_TRUE(ft_write_profile_file(path.c_str(), &before));
  int olds = 0, news = 0;
  for (int round = 0; round < 100; ++round) {
    int ready[2];
    // The child sends one byte through the pipe once it runs, so the kill cannot come before it
    // has started. If the child dies first, read returns 0 and the test fails instead of hanging.
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      if (write(ready[1], "s", 1) != 1) _exit(1);
      // Saves until it is killed, the new profile and the old one in turn.
      for (unsigned i = 0;; ++i) ft_write_profile_file(path.c_str(), i % 2 ? &before : &after);
    }
    // The parent must close its own writing end, or read would never see the end of the pipe if
    // the child were gone.
    close(ready[1]);
    char started = 0;
    ASSERT_EQ(1, read(ready[0], &started, 1));
    close(ready[0]);
    // The kill lands a little later each round, somewhere else in the saves.
    for (long spin = (round * 7919L) % 400000; spin > 0; --spin) asm volatile("");
    kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child makes sure that it has stopped writing before the file is read, and
    // leaves no zombie behind.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    std::string now = contents(path);
    ASSERT_TRUE(now == old_bytes || now == new_bytes) << "round " << round << ": " << now.size() << " bytes";
    (now == old_bytes ? olds : news)++;
  }
  EXPECT_EQ(100, olds + news);
  // The next save clears away what the killed saves left behind.
  ASSERT_TRUE(ft_write_profile_file(path.c_str(), &after));
  EXPECT_EQ(std::vector<std::string>{"KILLED.FT"}, names_in(dir));
  EXPECT_EQ(new_bytes, contents(path));
}

TEST_F(Document, ASaveKeepsTheFilesPermissionsAndRefusesAReadOnlyOne) {
  std::string path = dir + "/MODE.FT";
  ASSERT_TRUE(ft_write_profile_file(path.c_str(), &d.work));
  ASSERT_EQ(0, chmod(path.c_str(), 0640));
  d.work.timeout = 9;
  ASSERT_TRUE(ft_write_profile_file(path.c_str(), &d.work));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // The mask drops the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(0640u, st.st_mode & 0777);
  // Read-only: DOS would not write it, and neither does the save, whoever runs it.
  ASSERT_EQ(0, chmod(path.c_str(), 0440));
  std::string image = contents(path);
  d.work.timeout = 10;
  EXPECT_FALSE(ft_write_profile_file(path.c_str(), &d.work));
  EXPECT_EQ(image, contents(path));
}

TEST_F(Document, OpenOfADamagedFileKeepsTheRecord) {
  std::string path = dir + "/BAD.FT";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fputs("qtran", f);
  std::fclose(f);
  d.name = "OLD.FT";
  d.work.timeout = 7;
  // Saved and work are made equal so that opening asks no question first; the one box expected
  // below is then the error. The name is dropped although the record stays.
  d.saved = d.work;
  EXPECT_FALSE(ft_doc_open(&d, 0, path));
  EXPECT_EQ(7, d.work.timeout);
  EXPECT_TRUE(d.name.empty());
  ASSERT_EQ(1u, desktop_boxes().size());
  EXPECT_NE(std::string::npos, desktop_boxes()[0].text.find("is not a transfer profile"));
}

}  // namespace

namespace {

// Opens its own desktop instead of building on Launch, because windows_dir has to be set before
// desktop_open.
class Settings : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/zur-front-ini-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;  // the ini files of this test only
    ASSERT_TRUE(desktop_open(c));
  }
  void TearDown() override {
    desktop_close();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
  }
};

TEST_F(Settings, ListSettingsFromTheIniFiles) {
  FtHostList m;
  // The directory is still empty, so this first reading shows the built-in defaults.
  ft_read_list_settings(&m);
  EXPECT_EQ("FILELIST", m.cms_command);
  EXPECT_EQ(11, m.set.cms_ident_col);
  EXPECT_EQ(2500, m.host_list_wait);
  char ini[260] = "";
  GETYKDINIFILENAME(ini, sizeof ini);
  ASSERT_TRUE(WritePrivateProfileString("File Transfer", "TSOFileListCmd", std::string(40, 'L').c_str(), ini));
  ASSERT_TRUE(WritePrivateProfileString("File Transfer", "CMSDefPageRange", "0", ini));
  ft_read_list_settings(&m);
  // The command is cut to 29 characters, so the 40 written to the file do not come back whole.
  EXPECT_EQ(std::string(29, 'L'), m.tso_command);
  EXPECT_EQ(0, m.set.cms_def_range);
}

}  // namespace
