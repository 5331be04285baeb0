// The agent's message catalogue as the agent reads it: LoadString by id from the loaded library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "agent/messages/tlvnsmsg.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

// Checks the texts of TLVNSMSG.DLL against tables written out by hand here. The range tables, both
// ends included, say which ids hold a text, and each group ties them to a name and an expected
// count. The fixture opens the desktop, then loads the library, and text() reads one string from
// it. The tests walk the groups to check presence, gaps and message heads, and compare chosen
// texts word for word.
struct Range {
  UINT first, last;
};
// Every id that holds a text, group by group.
const Range kPcSide[] = {{0, 8}, {10, 13}, {20, 32}, {41, 69}};
// The head test recognises this group and the PC-side one by the address of their arrays, so each
// must stay an array of its own.
const Range kWindow[] = {{100, 104}};
const Range kTso[] = {{1001, 1017}, {1020, 1023}, {1030, 1042}, {1050, 1072}};
const Range kCms[] = {{2000, 2075}, {2080, 2081}, {2083, 2086}, {2088, 2092}, {2095, 2098}, {2999, 2999}};
const Range kCics[] = {{3000, 3004}, {3006, 3011}, {3013, 3014}, {3021, 3027}, {3030, 3033}, {3037, 3038},
                       {3040, 3049}, {3051, 3052}, {3054, 3057}, {3059, 3059}, {3090, 3097}, {3099, 3099}};
const Range kDs[] = {{4001, 4017}, {4020, 4023}, {4030, 4042}, {4050, 4072}};

// The strings count is typed in, not computed from the ranges, so a slip in either shows up as a
// mismatch. For TSO the ranges give 17 + 4 + 13 + 23 = 57.
struct Group {
  const char* name;
  const Range* ranges;
  size_t count;
  size_t strings;
};
const Group kGroups[] = {
    {"PC side", kPcSide, DESKTOP_COUNT(kPcSide), 55},   {"window", kWindow, DESKTOP_COUNT(kWindow), 5},
    {"TSO", kTso, DESKTOP_COUNT(kTso), 57},             {"CMS", kCms, DESKTOP_COUNT(kCms), 92},
    {"CICS", kCics, DESKTOP_COUNT(kCics), 52},          {"DS/TOLVNE", kDs, DESKTOP_COUNT(kDs), 57},
};

// Message number of a PC-side id.
int pc_number(UINT id) {
  // The checks run in rising order and expect an id that kPcSide lists. An id from a gap gets a
  // meaningless number: 14 would fall through to the last line and give 6275.
  if (id <= 8) return 6001 + (int)id;
  // Id 10 shares its number with id 5, which the line above maps to 6001 + 5 = 6006.
  if (id == 10) return 6006;
  if (id <= 13) return 6101 + (int)id - 11;
  if (id >= 20 && id <= 32) return 6201 + (int)id - 20;
  if (id >= 41 && id <= 62) return 6301 + (int)id - 41;
  return 6324 + (int)id - 63;  // 63..69: 6323 is not used
}

char severity(UINT id) {
  if (id <= 8 || id == 2047 || id == 2092 || id == 3000) return 'I';
  if (id >= 10 && id <= 13) return 'W';
  return 'E';
}

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = ::testing::TempDir();
    ASSERT_TRUE(desktop_open(c));
    lib_ = LoadLibrary("TLVNSMSG.DLL");
    // In Win16 LoadLibrary reports failure as a value below 32, so a test against zero would miss
    // most errors.
    ASSERT_GE(lib_, 32);
  }
  // GoogleTest runs this even when SetUp stopped at a failed assertion, so lib_ may be 0 or an
  // error code and must not be freed then. The library goes before the desktop it was loaded in.
  void TearDown() override {
    if (lib_ >= 32) FreeLibrary(lib_);
    desktop_close();
  }
  // An id without a text gives an empty string. A text of 512 characters or more would come back
  // cut, with no failure here.
  std::string text(UINT id) {
    char buf[512];
    int n = LoadString(lib_, id, buf, sizeof buf);
    // The count returned leaves out the terminating null, so it must equal strlen; a null inside a
    // text would make them differ.
    EXPECT_EQ(n, (int)std::strlen(buf));
    return buf;
  }
  HINSTANCE lib_ = 0;
};

TEST_F(CatalogueTest, ExportsOnlyItsExitProcedure) {
  // MAKEINTRESOURCE passes the ordinal in place of a name pointer, so this looks up export 1.
  auto wep = (int (*)(int))GetProcAddress(lib_, MAKEINTRESOURCE(1));
  ASSERT_NE(wep, nullptr);
  EXPECT_EQ(wep(0), 1);
  EXPECT_EQ((FARPROC)wep, GetProcAddress(lib_, "WEP"));
  EXPECT_EQ(GetProcAddress(lib_, MAKEINTRESOURCE(2)), nullptr);
}

TEST_F(CatalogueTest, EveryIdOfEveryGroupHoldsAText) {
  size_t total = 0;
  for (const Group& g : kGroups) {
    size_t n = 0;
    for (size_t i = 0; i < g.count; i++)
      for (UINT id = g.ranges[i].first; id <= g.ranges[i].last; id++, n++) EXPECT_FALSE(text(id).empty()) << id;
    // Compares the number of ids walked with the typed-in count, which also catches overlapping or
    // shortened ranges.
    EXPECT_EQ(n, g.strings) << g.name;
    total += n;
  }
  EXPECT_FALSE(text(TV_ID_VERSION).empty());
  // The groups add up to 318, and the version text, which belongs to no group, makes 319.
  EXPECT_EQ(total + 1, 319u);
}

TEST_F(CatalogueTest, IdsBetweenTheGroupsAreEmpty) {
  std::map<UINT, bool> held;
  for (const Group& g : kGroups)
    for (size_t i = 0; i < g.count; i++)
      for (UINT id = g.ranges[i].first; id <= g.ranges[i].last; id++) held[id] = true;
  held[TV_ID_VERSION] = true;
  int empty = 0;
  // Runs past 10000 so that the ids just after the version text are covered too.
  for (UINT id = 0; id <= 10100; id++) {
    if (held.count(id)) continue;
    // Starts with other content to show that LoadString itself writes the empty string for a
    // missing id.
    char buf[16] = "junk";
    EXPECT_EQ(LoadString(lib_, id, buf, sizeof buf), 0) << id;
    EXPECT_STREQ(buf, "") << id;
    empty++;
  }
  EXPECT_GT(empty, 0);
  // Names ids at the edges of gaps, and adds 65535, the highest 16-bit id, which the loop does not
  // reach.
  for (UINT id : {9u, 14u, 19u, 33u, 40u, 70u, 99u, 105u, 1018u, 2076u, 3005u, 3098u, 4073u, 65535u})
    EXPECT_EQ(text(id), "") << id;
}

// Each message begins with "TV", its four-digit number and its severity letter; the TSO group and
// 4071, 4072 follow it with ":", every other message with a blank.
TEST_F(CatalogueTest, MessagesCarryTheirNumberSeverityAndPunctuation) {
  for (const Group& g : kGroups) {
    // The window texts are plain captions without a message number.
    if (g.ranges == kWindow) continue;
    for (size_t i = 0; i < g.count; i++)
      for (UINT id = g.ranges[i].first; id <= g.ranges[i].last; id++) {
        SCOPED_TRACE(testing::Message() << g.name << " id " << id);
        int number = g.ranges == kPcSide ? pc_number(id) : (int)id;
        // The span crosses gaps in the TSO ids, which does no harm because only held ids come
        // here.
        bool colon = (id >= 1001 && id <= 1072) || id == 4071 || id == 4072;
        char head[16];
        // The head is always eight characters: id 4071 gives "TV4071E:" and id 2999 gives "TV2999E
        // ".
        std::snprintf(head, sizeof head, "TV%04d%c%c", number, severity(id), colon ? ':' : ' ');
        std::string t = text(id);
        EXPECT_EQ(t.substr(0, 8), head);
        if (colon) {
          EXPECT_EQ(t.substr(8, 1), " ");
        }
        EXPECT_GT(t.size(), 10u);
      }
  }
}

TEST_F(CatalogueTest, TheSameNumberStandsTwiceWithTwoSeverities) {
  EXPECT_EQ(text(5).substr(0, 8), "TV6006I ");
  EXPECT_EQ(text(10).substr(0, 8), "TV6006W ");
  EXPECT_EQ(text(62).substr(0, 7), "TV6322E");
  EXPECT_EQ(text(63).substr(0, 7), "TV6324E");  // 6323 is not used
}

TEST_F(CatalogueTest, TextsTheAgentShowsAsTheyStand) {
  // LoadString fills in nothing, so the placeholders stand here raw, and double blanks count.
  const std::pair<UINT, const char*> rows[] = {
      {0, "TV6001I File transfer command being processed."},
      {1, "TV6002I Number of bytes of file transferred so far ==> %ld"},
      {2, "TV6003I Host(%s) %c%c PC(%s)  (%d of %d)"},
      {3, "TV6004I File transfer complete."},
      {4, "TV6005I File transfer is aborted."},
      {5, "TV6006I User abort file transfer."},
      {6, "TV6007I %d percent data compressed."},
      {7, "TV6008I Parlix temporarily suspended in session %c."},
      {8, "TV6009I Parlix resumed in session %c."},
      {10, "TV6006W Host program is still active."},
      {11, "TV6101W Packet size exceeds the value configured. Using %dK."},
      {13, "TV6103W Running host code version is (%s). Compatible version is (%s) or higher."},
      {23, "TV6204E Conflicting options:  %s and %s."},
      {25, "TV6206E Parameter %s out of range: %s."},
      {42, "TV6302E Time-out during transfer. Host program, (%s), did not respond."},
      {51, "TV6311E Internal error, (%s), rc = (%d)."},
      {TV_ID_NO_XLTB, "TV6316E Can not load XLTB.DLL"},
      {66, "TV6327E Error Spawning %s for host PCCMD, rc=%d."},
      {67, "TV6328E Invalid PC code page number."},
      {68, "TV6329E Invalid host code page number."},
      {69, "TV6330E Invalid Country ID."},
      {TV_ID_WINDOW_TITLE, "FT/TOLVANE Windows Agent Version %s."},
      {TV_ID_ABOUT, "About ..."},
      {TV_ID_UNTITLED, "Untitled."},
      {TV_ID_STATUS_CAPTION, "%s: FT/TOLVANE - %s(%c)"},
      {TV_ID_STATUS_BYTES, "(%c) %s:%lu bytes"},
      {1001, "TV1001E: TPUT ERROR. RETURN CODE FROM SVC 93 = (%s)."},
      {2999, "TV2999E INTERNAL ERROR OCCURRED."},
      {3000, "TV3000I SUCCESSFUL COMPLETION OF FILE TRANSFER."},
      {4050, "TV4050E INSTALLATION ERROR DETECTED FOR DS/TOLVNE SYSTEM MANAGEMENT FUNCTION."},
      {TV_ID_VERSION, "3.6"},
  };
  for (auto& r : rows) EXPECT_EQ(text(r.first), r.second) << r.first;
}

// The agent fills the texts with wsprintf: only %s, %c, %d, %ld and %lu may appear.
TEST_F(CatalogueTest, PlaceholdersAreOnesTheAgentFills) {
  for (UINT id = 0; id <= 10000; id++) {
    std::string t = text(id);
    for (size_t at = t.find('%'); at != std::string::npos; at = t.find('%', at + 1)) {
      // A percent sign at the very end leaves this empty; rest[0] is then the null character and
      // the check fails. A doubled percent sign fails as well.
      std::string rest = t.substr(at + 1, 2);
      bool ok = rest[0] == 's' || rest[0] == 'c' || rest[0] == 'd' || rest == "ld" || rest == "lu";
      EXPECT_TRUE(ok) << id << ": " << t;
      if (rest[0] == 'l') at++;
    }
  }
}

TEST_F(CatalogueTest, AShortBufferGetsTheStartOfTheText) {
  char buf[8];
  // Eight bytes hold seven characters and the terminating null.
  EXPECT_EQ(LoadString(lib_, 3000, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "TV3000I");
}

}  // namespace
