/*
 * Checks the name rules of the front end: host names made from PC names and back, the file type
 * guessed from a host name, and the extension map under both. Each test calls plain functions on
 * literal names, most through a table of cases, so no window or desktop is needed and the order of
 * the tests does not matter.
 */
#include <gtest/gtest.h>

#include "xfer/front/qtran.h"

namespace {

// The library in host_file counts only when members is above zero: TEST.TXT then replaces OLD by
// TESTTEXT, otherwise the result is TEST.TEXT. A wildcard in the PC name gives an empty name.
TEST(Names, HostNameFromPcName) {
  struct Case {
    int host;
    const char *pc, *host_file;
    int members;
    const char* want;
  } cases[] = {
      {FT_CMS, "test.txt", "", 0, "TEST SCRIPT"},
      {FT_TSO, "TEST.TXT", "", 0, "TEST.TEXT"},
      {FT_TSO, "TEST.TXT", "USER.LIB(OLD)", 3, "USER.LIB(TESTTEXT)"},
      {FT_TSO, "TEST.TXT", "USER.LIB(OLD)", 0, "TEST.TEXT"},
      {FT_CMS, "PROG.PAS", "", 0, "PROG PAS"},
      {FT_CMS, "PROG.ASM", "", 0, "PROG ASSEMBLE"},
      {FT_CICS, "PROG.ASM", "", 0, "PROG"},
      {FT_TSO, "README", "", 0, "README"},
      {FT_CMS, "*.TXT", "", 0, ""},
      {FT_CMS, "A?.TXT", "", 0, ""},
      {FT_TSO, "LONGNAME.TXT", "U.LIB(X)", 1, "U.LIB(LONGNAME)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, ft_compose_host_name(c.host, c.pc, c.host_file, c.members)) << c.pc << " " << c.host;
}

// The type is mapped when it is the end of the name. With A1 after it ASSEMBLE is not recognised
// and is cut to ASS.
TEST(Names, PcNameFromHostName) {
  struct Case {
    int host;
    const char *host_file, *want;
  } cases[] = {
      {FT_CMS, "PROG ASSEMBLE", "PROG.ASM"},
      {FT_CMS, "PROG ASSEMBLE A1", "PROG.ASS"},
      {FT_CMS, "LONGFILENAME SCRIPT", "LONGFILE.TXT"},
      {FT_TSO, "USER.TEXT", "USER.TXT"},
      {FT_TSO, "USER.DATA(MEMBER1)", "MEMBER1"},
      {FT_TSO, "'USER.TEXT'", "USER.TXT"},
      {FT_CICS, "NAME", "NAME"},
      {FT_TSO, "A.B.C", "A.B"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, ft_host_to_pc_name(c.host, c.host_file)) << c.host_file;
}

// A row of -1 means no type was found. That alone is not an error: bad is set for the % in a name,
// not for an unknown type.
TEST(Names, FileTypeGuess) {
  struct Case {
    int host;
    const char* name;
    int row;
    bool bad;
  } cases[] = {
      {FT_CMS, "PROG ASSEMBLE", 0, false},
      {FT_CMS, "prog script", 11, false},
      {FT_CMS, "PROG ASSEMBLE A1", -1, false},
      {FT_CMS, "PROG%X SCRIPT", -1, true},
      {FT_CMS, "PROG SCRIPT  ", 11, false},
      {FT_TSO, "USER.PROJ.CLIST", 1, false},
      {FT_TSO, "'USER.PROJ.PLI'", 10, false},
      {FT_TSO, "USER.COBOL(MEM)", 3, false},
      {FT_TSO, "USER.PLI.", -1, false},
      {FT_TSO, "USER.NOTHING", -1, false},
      {FT_CICS, "TEXT", -1, false},
  };
  for (const Case& c : cases) {
    bool bad = false;
    EXPECT_EQ(c.row, ft_guess_file_type(c.host, c.name, &bad)) << c.name;
    EXPECT_EQ(c.bad, bad) << c.name;
  }
}

// The lookup ignores case, and the way back depends on the host: TEXT gives TXT for CICS but
// nothing for CMS.
TEST(Names, ExtensionMapBothWays) {
  EXPECT_EQ("ASSEMBLE", ft_map_pc_extension(FT_CMS, "asm"));
  EXPECT_EQ("PAS", ft_map_pc_extension(FT_TSO, "PAS"));
  EXPECT_EQ("TXT", ft_map_host_type(FT_CICS, "TEXT"));
  EXPECT_EQ("", ft_map_host_type(FT_CMS, "TEXT"));
}

}  // namespace
