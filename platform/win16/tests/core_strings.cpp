// KERNEL's string helpers: wsprintf as the 16-bit code that calls it expects.
#include <string>
#include "core_fixture.h"

namespace {

// Checks wsprintf's conversions and length limit, then the lstr helpers, against fixed results. In
// the first test every call writes to the same buffer, and the comma operator runs add straight
// afterwards, which copies the text into a std::string before the next call overwrites it. The
// comparisons come last, over the collected cases.
TEST(Wsprintf, FormatsAsThe16BitCodeExpects) {
  struct Case {
    std::string expected;
    std::string got;
  };
  char b[1100];
  std::vector<Case> cases;
  auto add = [&](const char* expected) { cases.push_back({expected, b}); };
  wsprintf(b, "SetMessageQueue failed: %d", 7), add("SetMessageQueue failed: 7");
  wsprintf(b, "Machine Check: %x", 0x0F77), add("Machine Check: f77");
  // Only the low 16 bits count: 70000 - 65536 = 4464.
  wsprintf(b, "%d", 70000), add("4464");                 // an int is 16-bit
  wsprintf(b, "%ld", 70000), add("70000");               // a long is 32-bit
  wsprintf(b, "%d", -2), add("-2");
  wsprintf(b, "%u", 0xFFFF), add("65535");
  wsprintf(b, "%lu", 0xFFFFFFFFu), add("4294967295");
  wsprintf(b, "0x%08lX", 0x2038032u), add("0x02038032");
  wsprintf(b, "%04x", 0x1A), add("001a");
  wsprintf(b, "%#x", 255), add("0xff");
  wsprintf(b, "[%-5s][%5s][%.2s]", "ab", "cd", "efgh"), add("[ab   ][   cd][ef]");
  wsprintf(b, "%c%c", 'O', 'K'), add("OK");
  wsprintf(b, "100%%"), add("100%");
  wsprintf(b, "%q"), add("%q");                           // not a conversion: kept
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Wsprintf, OutputIsCutAt1024Bytes) {
  std::string big(2000, 'z');
  char b[1100];
  // 1023 characters and the terminator fill the 1024 bytes; the result counts characters written,
  // not the 2000 asked for.
  EXPECT_EQ(wsprintf(b, "%s", big.c_str()), 1023);
  EXPECT_EQ(std::string(b), std::string(1023, 'z'));
  EXPECT_EQ(wsprintf(b, "%2000d", 5), 1023);  // a huge width too
}

TEST(Lstr, CompareAndCopyLikeKernel) {
  char b[16];
  EXPECT_EQ(lstrlen(nullptr), 0);
  // lstrcpy returns its destination, so lstrcat appends to b.
  EXPECT_STREQ(lstrcat(lstrcpy(b, "ZUR"), "TRACE"), "ZURTRACE");
  EXPECT_EQ(lstrcmpi("Netware", "NETWARE"), 0);
  EXPECT_LT(lstrcmp("A", "B"), 0);
}

}  // namespace
