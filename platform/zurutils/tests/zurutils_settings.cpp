// Suite names, paths, host language records, the store's file and the library's exports.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "gdi/gdi.h"
#include "win16/desktop.h"
#include "zurutils/zurutils.h"

namespace {

// Checks the names, paths, language records and font answers against a temporary Windows directory
// that each test creates and removes. Paths come back in DOS form, so they are mapped to host
// paths before they are compared with the files on disk. Settings are written through the profile
// calls in the middle of a test, and the next call is expected to see them. Many buffers start
// with junk or a marker value, to show whether a call wrote to them.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

struct SettingsTest : ::testing::Test {
  std::string dir;  // the Windows directory
  void SetUp() override {
    char tmpl[] = "/tmp/zur-utils-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // File mappings and profile settings belong to the process, so they are reset here and again
    // in TearDown to keep one test from affecting the next.
    files_reset();
    files_task_reset();
    profile_set_windows_dir(dir.c_str());
  }
  void TearDown() override {
    profile_set_windows_dir(nullptr);
    unsetenv("ZUR_CFGDIR");
    files_reset();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
  }
  // Gives an empty string when the DOS path has no host file name, so a failed mapping fails the
  // comparison.
  std::string host(const char* dos) {
    char b[512];
    return files_dos_to_host(dos, b, sizeof b) ? std::string(b) : std::string();
  }
};

TEST_F(SettingsTest, PrivateIniFileIsInTheWindowsDirectory) {
  char ini[128];
  int n = GETYKDINIFILENAME(ini, sizeof ini);
  EXPECT_EQ(n, static_cast<int>(std::strlen(ini)));
  EXPECT_EQ(host(ini), dir + "/YKD.INI");
  ASSERT_TRUE(WritePrivateProfileString("File Transfer", "AutoActivate", "NO", ini));
  struct stat st;
  EXPECT_EQ(stat((dir + "/YKD.INI").c_str(), &st), 0);
  char tiny[4] = "abc";
  EXPECT_EQ(GETYKDINIFILENAME(tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "") << "a path that does not fit is not cut";

  char app[32];
  EXPECT_GT(GETYKDAPPNAME(app), 0);
  char caption[64];
  EXPECT_GT(GETYKDCAPTION(caption), 0);
}

TEST_F(SettingsTest, HostLanguageRecords) {
  // Two bytes more than a record, filled with 0xEE, to catch a write past the end.
  BYTE rec[ZUR_LANGREC_SIZE + 2];
  std::memset(rec, 0xEE, sizeof rec);
  ASSERT_EQ(GETHOSTLANGTABLE(0, rec), 1);
  // Reads a word low byte first, the order in which the record stores it.
  auto word = [&](int off) { return rec[off] | (rec[off + 1] << 8); };
  EXPECT_EQ(word(0), 273);
  EXPECT_NE(word(2), 0);
  EXPECT_NE(word(4), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(rec + 6), "gr");
  EXPECT_EQ(word(16), 437);
  EXPECT_EQ(word(18), 850);
  EXPECT_EQ(word(20), 0);
  EXPECT_EQ(rec[ZUR_LANGREC_SIZE], 0xEE) << "22 bytes and no more";
  ASSERT_EQ(GETHOSTLANGTABLE(13, rec), 1);
  EXPECT_EQ(word(20), 860);
  // Filled again, so that rec[0] shows that a refused index writes nothing.
  std::memset(rec, 0xEE, sizeof rec);
  EXPECT_EQ(GETHOSTLANGTABLE(ZUR_HOST_LANGUAGES, rec), 0);
  EXPECT_EQ(rec[0], 0xEE);

  for (WORD i = 0; i < ZUR_HOST_LANGUAGES; i++) {
    ASSERT_EQ(GETHOSTLANGTABLE(i, rec), 1);
    EXPECT_EQ(word(0), zurutils_language_code_page(i));
    char name[20];
    int n = GETHOSTLANGSTRING(static_cast<WORD>(word(12)), name, sizeof name);
    // The name must fit in 20 bytes uncut. As a long name is cut without an error, the bound of 19
    // alone would not show a loss.
    EXPECT_GT(n, 0) << i;
    EXPECT_LE(n, 19) << i;
    EXPECT_EQ(GETHOSTLANGSTRING(static_cast<WORD>(word(14)), name, sizeof name), n);
  }
  char cut[5];
  // Five bytes hold four characters and the terminator.
  EXPECT_EQ(GETHOSTLANGSTRING(1007, cut, sizeof cut), 4);
  EXPECT_STREQ(cut, "Engl");
  EXPECT_EQ(GETHOSTLANGSTRING(1, cut, sizeof cut), 0);
  EXPECT_STREQ(cut, "");
}

TEST_F(SettingsTest, FilePathSearchOrder) {
  ASSERT_EQ(mkdir((dir + "/priv").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir + "/SYSTEM").c_str(), 0777), 0);
  touch(dir + "/us.kbd");
  // The same name in two directories, differing only in case, so the search order decides which is
  // found.
  touch(dir + "/Map.KBD");
  touch(dir + "/priv/map.kbd");
  touch(dir + "/SYSTEM/ZURTERM.FON");
  char app[32];
  GETYKDAPPNAME(app);
  char priv[256];
  ASSERT_TRUE(files_host_to_dos((dir + "/priv").c_str(), priv, sizeof priv));
  // Written under the name GETYKDAPPNAME gives, which is the section the library reads.
  ASSERT_TRUE(WriteProfileString(app, "privatepath", priv));

  struct Case {
    const char* name;
    const char* ext;
    int flag;
    std::string found;  // host path, "" = not found
  } cases[] = {
      {"us", ".kbd", 0, dir + "/us.kbd"},
      {"US.KBD", ".pkl", 0, dir + "/us.kbd"},          // its own extension stays
      {"map", "kbd", 0, dir + "/priv/map.kbd"},          // privatepath before the Windows directory
      {"ZURTERM", ".FON", 0, ""},                        // fonts only with flag 1
      {"ZURTERM", ".FON", 1, dir + "/SYSTEM/ZURTERM.FON"},
      {"missing", ".kbd", 0, ""},
  };
  for (const Case& c : cases) {
    // Starts as "junk", so an empty string after a failure proves that the call cleared it.
    char out[128] = "junk";
    int r = GETFILEPATH(c.name, c.ext, out, sizeof out, c.flag);
    EXPECT_EQ(r != 0, !c.found.empty()) << c.name;
    if (c.found.empty()) {
      EXPECT_STREQ(out, "") << c.name;
    } else {
      EXPECT_EQ(host(out), c.found) << c.name;
    }
  }
  char out[128];
  std::string full = priv + std::string("\\MAP.KBD");
  EXPECT_NE(GETFILEPATH(full.c_str(), "", out, sizeof out, 0), 0) << "a name with a path";
  EXPECT_NE(GETFILEPATH("", "", out, sizeof out, 0), 0);
  EXPECT_EQ(host(out), dir) << "the suite's directory: the Windows directory without defaultpath";
  // Set only now: the check above needs defaultpath missing, to see the fall back to the Windows
  // directory.
  ASSERT_TRUE(WriteProfileString(app, "defaultpath", priv));
  GETFILEPATH("", "", out, sizeof out, 0);
  EXPECT_EQ(host(out), dir + "/priv");
  char write_dir[120];
  EXPECT_GT(GETWRITEDIR(write_dir, sizeof write_dir), 0);
  EXPECT_EQ(host(write_dir), dir + "/priv");
}

TEST_F(SettingsTest, CurrentConfigurationIsTheStoreFile) {
  setenv("ZUR_CFGDIR", dir.c_str(), 1);
  EXPECT_EQ(std::string(zurutils_store_dir()), dir + "/");
  char spec[143] = "junk";
  // Asked before the file exists: the directory alone is not enough.
  EXPECT_EQ(GETCURRENTCONFIGFILESPEC(spec, sizeof spec), 0);
  EXPECT_STREQ(spec, "");
  touch(dir + "/COM.CFG");
  ASSERT_NE(GETCURRENTCONFIGFILESPEC(spec, sizeof spec), 0);
  EXPECT_EQ(host(spec), dir + "/COM.CFG");
  // No entry has been written yet, so this is the default.
  EXPECT_EQ(GETPRODUCTFAMILYNAME(), 1);
  char ini[128];
  GETYKDINIFILENAME(ini, sizeof ini);
  WritePrivateProfileString("Product", "Family", "3", ini);
  EXPECT_EQ(GETPRODUCTFAMILYNAME(), 3);
}

// The answers come from the desktop's installed fonts: the terminal face is there only once
// its font file is added, and its sizes are the file's strikes.
TEST_F(SettingsTest, TerminalFontsAndTheirSizes) {
  // Starts at 9, so the 0 below has to be written by the call.
  WORD avail = 9;
  GETFONTFACENAME(0, "ZUR Term", 8, &avail);
  EXPECT_EQ(avail, 0) << "not installed yet";
  HGLOBAL list = 0;
  EXPECT_EQ(GETPOINTSIZELIST(0, "ZUR Term", &list), 0);
  std::string font = dir + "/ZURTERM.FON";
  {
    std::ifstream in(std::string(ZUR_FONT_DIR) + "/ZURTERM.FON", std::ios::binary);
    // The test installs its own copy, which goes away with the temporary directory.
    std::ofstream(font, std::ios::binary) << in.rdbuf();
  }
  ASSERT_GT(AddFontResource(font.c_str()), 0);
  GETFONTFACENAME(0, "ZUR Term", 8, &avail);
  EXPECT_NE(avail, 0);
  GETFONTFACENAME(0, "zur term", 8, &avail);
  EXPECT_NE(avail, 0) << "face names compare without case";
  GETFONTFACENAME(0, "Helv", 8, &avail);
  EXPECT_EQ(avail, 0) << "a substitute is not the face";
  GETFONTFACENAME(0, "Courier New", 8, &avail);
  EXPECT_NE(avail, 0) << "a desktop face";
  int n = GETPOINTSIZELIST(0, "ZUR Term", &list);
  ASSERT_GT(n, 0);
  ASSERT_NE(list, 0);
  // Each size takes four bytes, a width word and then a height word, so three sizes would fill 12
  // bytes.
  ASSERT_EQ(GlobalSize(list), static_cast<DWORD>(n * 4));
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(list));
  // Compares only the low byte of each width.
  for (int i = 1; i < n; i++) EXPECT_LE(p[(i - 1) * 4], p[i * 4]) << "ascending width";
  // Each pair is a size the desktop realizes as that cell.
  for (int i = 0; i < n; i++) {
    LOGFONT lf{};
    lf.lfWidth = p[i * 4] | (p[i * 4 + 1] << 8);
    lf.lfHeight = p[i * 4 + 2] | (p[i * 4 + 3] << 8);
    std::strcpy(lf.lfFaceName, "ZUR Term");
    HDC dc = GetDC(0);
    HGDIOBJ old = SelectObject(dc, CreateFontIndirect(&lf));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // The inner call puts the old font back and returns the new one, which may be deleted only
    // once it is no longer selected.
    DeleteObject(SelectObject(dc, old));
    ReleaseDC(0, dc);
    EXPECT_EQ(tm.tmHeight, lf.lfHeight) << i;
    EXPECT_EQ(tm.tmAveCharWidth, lf.lfWidth) << i;
  }
  GlobalUnlock(list);
  // The list belongs to the caller, who unlocks and frees it.
  GlobalFree(list);
  EXPECT_EQ(GETPOINTSIZELIST(0, "Helv", &list), 0);
  // The font is removed again, which also shows that the answer follows the installed fonts and is
  // not remembered.
  EXPECT_TRUE(RemoveFontResource(font.c_str()));
  GETFONTFACENAME(0, "ZUR Term", 8, &avail);
  EXPECT_EQ(avail, 0) << "removed";
}

}  // namespace
