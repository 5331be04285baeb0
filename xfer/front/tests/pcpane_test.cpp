/*
 * Checks how a typed PC path changes the directory, file and pattern of the pane, and how the
 * lines of its file list are laid out. The resolving tests go through resolve(), which passes a
 * small in-memory file system as the path operations, so no real disk is touched. The pane carries
 * its state from one call to the next, and some tests rely on that.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "xfer/front/qtran.h"

namespace {

// A file system of a few directories; paths are made absolute by dropping "." and "..".
struct FakeFs {
  std::set<std::string> dirs = {"C:\\DATA", "C:\\DATA\\OLD", "D:\\"};
  // Holds the address of this object, so a copy of a FakeFs would still look into the original's
  // directories.
  FtPathOps ops{this, absolute, is_dir};
  static bool absolute(void*, const std::string& path, std::string* out) {
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return false;
    std::string rest = path.substr(3), part, result = path.substr(0, 2);
    std::vector<std::string> parts;
    for (size_t i = 0; i <= rest.size(); ++i) {
      if (i == rest.size() || rest[i] == '\\') {
        if (part == "..") {
          if (parts.empty()) return false;
          parts.pop_back();
        } else if (!part.empty() && part != ".") {
          parts.push_back(part);
        }
        part.clear();
      } else {
        part += rest[i];
      }
    }
    result += '\\';
    for (size_t i = 0; i < parts.size(); ++i) result += (i ? "\\" : "") + parts[i];
    if (!rest.empty() && rest.back() == '\\' && !parts.empty()) result += '\\';
    *out = result;
    return true;
  }
  static bool is_dir(void* ctx, const std::string& path) { return static_cast<FakeFs*>(ctx)->dirs.count(path) > 0; }
};

struct Resolved {
  int rc;
  bool file, list;
};
Resolved resolve(FtPcPane* pane, const char* typed) {
  // One file system serves all calls; the tests do not change its directories.
  static FakeFs fs;
  Resolved r{};
  r.rc = ft_resolve_pc_path(pane, typed, &fs.ops, &r.file, &r.list);
  return r;
}

TEST(PcPane, ADirectoryNameMovesIntoItWithTheCurrentPattern) {
  FtPcPane pane;
  pane.dir = "C:\\";
  pane.file = "*.*";
  Resolved r = resolve(&pane, "data");
  EXPECT_EQ(0, r.rc);
  EXPECT_TRUE(r.list);
  EXPECT_EQ("C:\\DATA\\", pane.dir);
  EXPECT_EQ("*.*", pane.file);
}

// The pattern typed first is still used when "old" and "..\" are entered later.
TEST(PcPane, ANewPatternIsKeptForLaterDirectories) {
  FtPcPane pane;
  pane.dir = "C:\\DATA\\";
  Resolved r = resolve(&pane, "*.txt");
  EXPECT_EQ(0, r.rc);
  EXPECT_TRUE(r.file);
  EXPECT_TRUE(r.list);
  EXPECT_EQ("*.TXT", pane.pattern);
  r = resolve(&pane, "old");
  EXPECT_EQ("C:\\DATA\\OLD\\", pane.dir);
  EXPECT_EQ("*.TXT", pane.file);
  r = resolve(&pane, "..\\");
  EXPECT_EQ("C:\\DATA\\", pane.dir) << "a directory alone lists with the current pattern";
  EXPECT_EQ("*.TXT", pane.file);
}

// The first name has nine letters before the dot, the second a blank. Both give -2 and leave the
// pane as it was.
TEST(PcPane, BadNamesChangeNothing) {
  for (const char* typed : {"ABCDEFGHI.TXT", "MY FILE.TXT"}) {
    FtPcPane pane;
    pane.dir = "C:\\DATA\\";
    pane.file = "A.TXT";
    Resolved r = resolve(&pane, typed);
    EXPECT_EQ(-2, r.rc) << typed;
    EXPECT_EQ("C:\\DATA\\", pane.dir);
    EXPECT_EQ("A.TXT", pane.file);
  }
  FtPcPane pane;
  EXPECT_EQ(-1, resolve(&pane, "C:..\\..").rc);
}

TEST(PcPane, AnEmptyFieldListsTheCurrentDirectoryWithTheCurrentPattern) {
  FtPcPane pane;
  pane.dir = "C:\\DATA\\";
  pane.file = "A.TXT";
  pane.pattern = "*.DOC";
  Resolved r = resolve(&pane, "");
  EXPECT_EQ(0, r.rc);
  EXPECT_TRUE(r.file);
  EXPECT_EQ("*.DOC", pane.file);
  EXPECT_EQ("C:\\DATA\\", pane.dir);
}

TEST(PcPane, APathWithADriveIsTakenAsItStands) {
  FtPcPane pane;
  pane.dir = "C:\\DATA\\";
  Resolved r = resolve(&pane, "d:\\report.txt");
  EXPECT_EQ(0, r.rc);
  EXPECT_EQ("D:\\", pane.dir);
  EXPECT_EQ("REPORT.TXT", pane.file);
  EXPECT_TRUE(r.file);
  EXPECT_TRUE(r.list);
}

// The size ends at column 24 whatever its length: 5 + 14 + 5 for 1,000 and 5 + 16 + 3 for 999.
// Noon is 12 with p, but the hour after midnight is written 00 with a.
TEST(PcPane, ListLines) {
  EXPECT_EQ("999", ft_format_thousands(999));
  EXPECT_EQ("1,000", ft_format_thousands(1000));
  EXPECT_EQ("1,234,567", ft_format_thousands(1234567));
  EXPECT_EQ("0", ft_format_thousands(0));
  EXPECT_EQ("A.TXT" + std::string(14, ' ') + "1,000 03/07/96 12:05p", ft_pc_file_line("A.TXT", 1000, 1996, 3, 7, 12, 5));
  EXPECT_EQ("B.TXT" + std::string(16, ' ') + "999 12/31/01 00:05a", ft_pc_file_line("B.TXT", 999, 2001, 12, 31, 0, 5));
  EXPECT_EQ("C.TXT" + std::string(18, ' ') + "0 01/01/99 11:59p", ft_pc_file_line("C.TXT", 0, 1999, 1, 1, 23, 59));
}

}  // namespace
