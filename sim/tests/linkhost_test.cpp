// The link host's names and code page: what a host name becomes below the files directory, and
// that a text data set kept as ISO 8859-1 comes back with the same host codes.
#include <gtest/gtest.h>

#include "sim/linkhost.h"

namespace {

TEST(LinkHostNames, StayInsideTheFilesDirectory) {
  const struct {
    bool cms;
    const char* name;
    const char* path;  // "" refused
  } cases[] = {
      {false, "DEMO.SAMPLE.TEXT", "D/DEMO.SAMPLE.TEXT"},
      {false, "USR.ASM(MEM1)", "D/USR.ASM/MEM1"},
      {false, "A$#@.B-1", "D/A$#@.B-1"},
      {false, "ABCDEFGHI.X", ""},         // a qualifier of nine characters
      {false, "A..B", ""},
      {false, "../X.TEXT", ""},
      {false, "A/B.TEXT", ""},
      {false, ".", ""},
      {false, "A.B(..)", ""},
      {false, "A.B(M/N)", ""},
      {false, "A.B(M", ""},
      {false, "1A.B", ""},
      {true, "PROFILE EXEC A1", "D/PROFILE.EXEC.A1"},
      {true, "PROFILE EXEC", "D/PROFILE.EXEC.A1"},
      {true, "X$_ Y-:+ B", "D/X$_.Y-:+.B"},
      {true, "PROFILE", ""},
      {true, "../X EXEC A1", ""},
      {true, "X EXEC ../", ""},
      {true, "X/Y EXEC A1", ""},
      {true, "X EXEC 1A", ""},
      {true, "X Y Z W", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.path, sim::link_host_path(c.cms, "D", c.name));
  }
}

TEST(LinkHostCodePage, EveryHostCodeComesBack) {
  bool seen[256] = {};
  for (int e = 0; e < 256; e++) {
    uint8_t l = sim::link_host_latin1(uint8_t(e));
    EXPECT_FALSE(seen[l]) << "two host codes give " << int(l);
    seen[l] = true;
    EXPECT_EQ(e, sim::link_host_ebcdic(l));
  }
  EXPECT_EQ('A', sim::link_host_latin1(0xC1));
  EXPECT_EQ('\n', sim::link_host_latin1(0x25));
}

}  // namespace
