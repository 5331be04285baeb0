// Profile files: the Windows 3.x reading rules as a table of cases, then writes checked on disk.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "win16/windows.h"

namespace {

// Runs the profile calls against a real win.ini in a temporary directory that serves as the
// Windows directory. Reads are checked by return value and by the exact bytes in the buffer,
// writes by reading the file from disk as well as through the calls. The fixture writes the same
// starting text before each test, so a test may change or replace the file freely. Many expected
// lengths and positions are derived from that text. The drive map is not reset by the fixture, so
// a test that maps a drive has to unmap it.
std::string make_temp_dir() {
  char tmpl[] = "/tmp/zur-profile-XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

// Binary mode keeps the line ends as they are on disk, which the tests compare down to "\r\n".
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Entry names and their order count here: they make up the expected key and section lists, and
// Negative has to stay the last entry of [Intl] for the insertion check. A new key or section
// changes those lengths.
const char kWinIni[] =
    "; settings of the suite\r\n"
    "[Intl]\r\n"
    "sCountry=United States\r\n"
    "  iCountry = 1  \r\n"
    "Keyboard=\"us.kbd\"\r\n"
    "Empty=\r\n"
    "Number=12abc\r\n"
    "Word=abc\r\n"
    "Negative=-1\r\n"
    "\r\n"
    "[VavevavOrizoz]\r\n"
    "ShowIcon=0\r\n"
    "\r\n"
    "[File Transfer]\r\n"
    "AutoActivate=no\r\n";

struct ProfileTest : ::testing::Test {
  std::string dir;
  // The directory must exist before the file is written, and the check for an empty name stops the
  // setup before a path would start at the root.
  void SetUp() override {
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    profile_set_windows_dir(dir.c_str());
    spit(dir + "/win.ini", kWinIni);  // found whatever its case
  }
  // The Windows directory setting is cleared first, so it does not name a directory that is gone.
  void TearDown() override {
    profile_set_windows_dir(nullptr);
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
  }
};

// The result leaves out the closing NUL. For lists it counts the NUL after each name but not the
// extra one that ends the list, so bytes is always one longer than result, except for an empty
// list, which still shows two NULs, and a cut one, which ends in two.
struct ReadCase {
  const char* what;
  const char* section;   // nullptr lists sections
  const char* key;       // nullptr lists keys
  const char* def;
  int size;
  int result;
  std::string bytes;     // what the buffer holds, NULs included, up to the result's end
};

TEST_F(ProfileTest, ReadingRules) {
  using namespace std::string_literals;
  // The seven key names with their NULs make 9+9+9+6+7+5+9 = 54, and the three section names
  // 5+14+14 = 33. A cut value keeps size-1 characters, but a cut list keeps size-2, because two
  // NULs must fit: with 12 bytes, "sCountry", its NUL and "i" make 10.
  const ReadCase cases[] = {
      {"missing key gives the default", "Intl", "sLanguage", "enu", 64, 3, "enu\0"s},
      {"missing section gives the default", "Nowhere", "x", "dflt", 64, 4, "dflt\0"s},
      {"null default gives empty", "Intl", "sLanguage", nullptr, 64, 0, "\0"s},
      {"default loses trailing blanks", "Intl", "sLanguage", "abc  ", 64, 3, "abc\0"s},
      {"section and key match in any case", "INTL", "SCOUNTRY", "", 64, 13, "United States\0"s},
      {"blanks around key and value go", "intl", "iCountry", "", 64, 1, "1\0"s},
      {"one pair of quotes goes", "Intl", "Keyboard", "", 64, 6, "us.kbd\0"s},
      {"present but empty is not the default", "Intl", "Empty", "dflt", 64, 0, "\0"s},
      {"value cut to the buffer", "Intl", "sCountry", "", 5, 4, "Unit\0"s},
      {"default cut to the buffer", "Intl", "sLanguage", "abcdef", 3, 2, "ab\0"s},
      {"buffer of one holds only the NUL", "Intl", "sCountry", "", 1, 0, "\0"s},
      {"keys of a section", "Intl", nullptr, "", 100, 54,
       "sCountry\0iCountry\0Keyboard\0Empty\0Number\0Word\0Negative\0\0"s},
      {"key list cut: last name cut, two NULs", "intl", nullptr, "", 12, 10, "sCountry\0i\0\0"s},
      {"keys of a missing section", "Nowhere", nullptr, "dflt", 100, 0, "\0\0"s},
      {"sections of the file", nullptr, nullptr, "", 100, 33,
       "Intl\0VavevavOrizoz\0File Transfer\0\0"s},
      {"section list cut", nullptr, "ignored", "", 8, 6, "Intl\0V\0\0"s},
  };
  for (const ReadCase& c : cases) {
    char buf[128];
    // The filler shows which bytes were touched: the byte at index size must still be 'Z' after
    // the call.
    memset(buf, 'Z', sizeof buf);
    int r = GetProfileString(c.section, c.key, c.def, buf, c.size);
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(std::string(buf, c.bytes.size()), c.bytes) << c.what;
    if (c.size < static_cast<int>(sizeof buf)) {
      EXPECT_EQ(buf[c.size], 'Z') << c.what << ": wrote past the buffer";
    }
  }
}

TEST_F(ProfileTest, IntegerRules) {
  struct IntCase {
    const char* key;
    int def;
    UINT result;
  } cases[] = {
      {"iCountry", 9, 1},
      {"Missing", 9, 9},
      {"Missing", -5, static_cast<UINT>(-5)},
      {"Number", 9, 12},      // leading digits only
      {"Word", 9, 0},         // not a number reads as 0
      {"Empty", 9, 0},        // present but empty reads as 0
      {"Negative", 9, static_cast<UINT>(-1)},
  };
  // A default is used only when the key is missing. Negative values, from the file or as a
  // default, come back converted to UINT, so the expected values are cast in the same way.
  for (const IntCase& c : cases) {
    EXPECT_EQ(GetProfileInt("intl", c.key, c.def), c.result) << c.key;
  }
  EXPECT_EQ(GetProfileInt("vavevavorizoz", "showicon", 1), 0u);
}

TEST_F(ProfileTest, WritesReplaceInsertAndAppendOnDisk) {
  // The three writes take the three possible paths: replace the value of an existing key, add a
  // key to an existing section, and append a new section.
  ASSERT_TRUE(WriteProfileString("INTL", "SCOUNTRY", "Germany"));
  ASSERT_TRUE(WriteProfileString("intl", "sLanguage", "deu"));
  ASSERT_TRUE(WriteProfileString("Devices", "Printer", "LPT1:"));
  // Read from disk directly, so the test also proves that a write reaches the file without a
  // separate flush.
  std::string text = slurp(dir + "/win.ini");
  EXPECT_NE(text.find("; settings of the suite\r\n"), std::string::npos) << "comments stay";
  EXPECT_NE(text.find("sCountry=Germany\r\n"), std::string::npos) << "the key keeps its spelling";
  EXPECT_EQ(text.find("United States"), std::string::npos);
  // A new key goes after the section's last entry, before the blank line and the next section.
  EXPECT_NE(text.find("Negative=-1\r\nsLanguage=deu\r\n\r\n[VavevavOrizoz]"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n\r\n[Devices]\r\nPrinter=LPT1:\r\n"), std::string::npos) << text;
  char buf[64];
  EXPECT_EQ(GetProfileString("devices", "printer", "", buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "LPT1:");
}

TEST_F(ProfileTest, NullValueDeletesKeyAndNullKeyDeletesSection) {
  ASSERT_TRUE(WriteProfileString("Intl", "keyboard", nullptr));
  // A null key removes the whole section, while a null value with a key, as in the line before,
  // removes only that entry.
  ASSERT_TRUE(WriteProfileString("vavevavorizoz", nullptr, nullptr));
  char buf[200];
  EXPECT_EQ(GetProfileString("Intl", "Keyboard", "gone", buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "gone");
  using namespace std::string_literals;
  int n = GetProfileString(nullptr, nullptr, "", buf, sizeof buf);
  // The result stops before the NUL that ends the list, so one more byte is taken: 5+14 = 19, and
  // 20 bytes are compared.
  EXPECT_EQ(std::string(buf, n + 1), "Intl\0File Transfer\0\0"s);
  std::string text = slurp(dir + "/win.ini");
  EXPECT_EQ(text.find("ShowIcon"), std::string::npos) << "the section's keys go with it";
  EXPECT_NE(text.find("AutoActivate=no"), std::string::npos);
  EXPECT_TRUE(WriteProfileString("Nowhere", nullptr, nullptr)) << "deleting nothing succeeds";
}

TEST_F(ProfileTest, RewriteLeavesNoTemporaryFiles) {
  for (int i = 0; i < 5; i++) ASSERT_TRUE(WriteProfileString("Intl", "n", std::to_string(i).c_str()));
  int entries = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
  closedir(d);
  // Only win.ini may remain after five rewrites. Names that start with a dot are not counted,
  // which leaves out "." and "..".
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(GetProfileInt("Intl", "n", -1), 4u);
}

// A write keeps what the file was: its mode, a symlink to it; and it clears away the temporary
// file of a write that was killed before its rename.
TEST_F(ProfileTest, WriteKeepsModeAndSymlinkAndRemovesStaleTemporaryFile) {
  std::string ini = dir + "/win.ini";
  ASSERT_EQ(chmod(ini.c_str(), 0600), 0);
  // The child exits at once and is waited for, which gives a process number whose owner is gone.
  // The temporary name is built from it, so it looks like the remains of a writer that died.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  std::string stale = ini + ".tmp" + std::to_string(gone) + ".0";
  spit(stale, "half a file");
  ASSERT_TRUE(WriteProfileString("Intl", "n", "1"));
  // Checked after the write, because a file replaced by a new one would otherwise get the mode of
  // the new file.
  struct stat st;
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(exists(stale));

  ASSERT_EQ(mkdir((dir + "/real").c_str(), 0777), 0);
  spit(dir + "/real/app.ini", "[A]\r\nk=v\r\n");
  // The link target is relative and is resolved from the directory of the link, not from the
  // current directory.
  ASSERT_EQ(symlink("real/app.ini", (dir + "/app.ini").c_str()), 0);
  ASSERT_TRUE(WritePrivateProfileString("A", "k", "w", (dir + "/app.ini").c_str()));
  // lstat looks at the link itself; stat would follow it and report a regular file even if the
  // link were intact.
  ASSERT_EQ(lstat((dir + "/app.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(slurp(dir + "/real/app.ini"), "[A]\r\nk=w\r\n");
}

// Each case has a character that would change how the file is read back: a line end in a value,
// key or section, '=' in a key, or ']' in a section name. An empty key is refused too. The whole
// file is compared afterwards, so a refusal may not leave a partial write.
TEST_F(ProfileTest, NamesAndValuesThatWouldWriteOtherLinesAreRefused) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Intl", "evil", "a\r\n[Injected]\r\nx=1"},
      {"Intl", "x=1\r\n[Injected]\r\nx", "1"},
      {"Intl", "a=b", "1"},
      {"Intl", "", "1"},
      {"Injected]\r\nx=1\r\n[Intl", "k", "v"},
      {"Intl]", "k", "v"},
  };
  std::string before = slurp(dir + "/win.ini");
  for (const Case& c : cases) EXPECT_FALSE(WriteProfileString(c.section, c.key, c.value)) << c.key;
  EXPECT_EQ(slurp(dir + "/win.ini"), before);
  char buf[64];
  EXPECT_EQ(GetProfileString("Injected", "x", "", buf, sizeof buf), 0);
}

TEST_F(ProfileTest, DamagedFileReadsWithoutHarm) {
  std::string junk = "[Open\r\n=novalue\r\n[]\r\nk=v\r\n";
  // The length is given because the text contains NULs; without it the string would end at the
  // first one and the junk would be missing.
  junk += std::string("\0\x01\xff[x]\0=\0", 10);
  junk += "\r\n[Long]\r\n" + std::string(100000, 'k') + "=" + std::string(100000, 'v') + "\r\nshort=ok";
  spit(dir + "/win.ini", junk);
  char buf[64];
  EXPECT_EQ(GetProfileString("Long", "short", "", buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "ok") << "a last line without its line end";
  // The key is matched at its full 100000 characters, while the value is cut to the 64-byte
  // buffer, leaving 63 and the NUL.
  EXPECT_EQ(GetProfileString("Long", std::string(100000, 'k').c_str(), "", buf, sizeof buf), 63);
  EXPECT_EQ(GetProfileString("", "k", "d", buf, sizeof buf), 1) << "the section named by []";
  EXPECT_STREQ(buf, "v");
  char list[256];
  EXPECT_GT(GetProfileString(nullptr, nullptr, "", list, sizeof list), 0);
  EXPECT_EQ(GetProfileString("Open", nullptr, "", list, sizeof list), 0) << "an unclosed header is no section";
  // This entry is the last line and has no line end, so replacing it also covers a write at the
  // bare end of the file.
  ASSERT_TRUE(WriteProfileString("Long", "short", "fine"));
  EXPECT_EQ(GetProfileString("long", "SHORT", "", buf, sizeof buf), 4);
}

TEST_F(ProfileTest, WindowsDirectoryIsCreatedOnFirstWrite) {
  // Two levels are missing, so the write has to create the parent as well as the directory itself.
  std::string fresh = dir + "/new/windows";
  profile_set_windows_dir(fresh.c_str());
  char buf[16];
  EXPECT_EQ(GetProfileString("x", "y", "d", buf, sizeof buf), 1);
  EXPECT_FALSE(exists(fresh)) << "reading creates nothing";
  ASSERT_TRUE(WritePrivateProfileString("boot", "shell", "progman.exe", "SYSTEM.INI"));
  EXPECT_TRUE(exists(fresh + "/SYSTEM.INI"));
  // Read with another case for file, section and key. "progman.exe" has 11 characters and fits the
  // 16-byte buffer.
  EXPECT_EQ(GetPrivateProfileString("Boot", "Shell", "", buf, sizeof buf, "system.ini"), 11);
}

TEST_F(ProfileTest, PrivateFileByDosPathAndBareName) {
  ASSERT_EQ(mkdir((dir + "/cfg").c_str(), 0777), 0);
  ASSERT_TRUE(files_map_drive('E', (dir + "/cfg").c_str()));
  ASSERT_TRUE(WritePrivateProfileString("File Transfer", "LogSize", "50", "E:\\YKD.INI"));
  EXPECT_TRUE(exists(dir + "/cfg/YKD.INI"));
  EXPECT_EQ(GetPrivateProfileInt("file transfer", "logsize", 100, "e:\\ykd.ini"), 50u);
  // Without a path the file is the Windows directory's.
  EXPECT_EQ(GetPrivateProfileInt("file transfer", "logsize", 100, "YKD.INI"), 100u);
  ASSERT_TRUE(WritePrivateProfileString("File Transfer", "LogSize", "5", "ykd.ini"));
  EXPECT_TRUE(exists(dir + "/ykd.ini"));
  // The path has the spelling of the file on disk, created one step earlier in lower case, not the
  // spelling asked for.
  EXPECT_EQ(profile_file_path("YKD.INI"), dir + "/ykd.ini");
  // A null directory removes the mapping. This both sets up the refused write below and keeps E:
  // from leaking into later tests.
  files_map_drive('E', nullptr);
  EXPECT_FALSE(WritePrivateProfileString("a", "b", "c", "E:\\YKD.INI")) << "unmapped drive";
}

TEST_F(ProfileTest, WindowsDirectoryIsReportedAsDosPath) {
  char buf[256];
  UINT n = GetWindowsDirectory(buf, sizeof buf);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(n, strlen(buf));
  char host[256];
  // Mapping the reported path back must give the original host directory, so the two conversions
  // are inverse for it.
  ASSERT_TRUE(files_dos_to_host(buf, host, sizeof host));
  EXPECT_EQ(std::string(host), dir);
  // On success the result leaves out the NUL; when the buffer is too small it includes it, hence n
  // + 1. A caller can tell the cases apart by comparing the result with the buffer size.
  EXPECT_EQ(GetWindowsDirectory(buf, 3), n + 1) << "too small: the size needed";
}

}  // namespace
