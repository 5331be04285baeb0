// Command texts of both engines: what each switch and host option yields, and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xfer/link/cmdline.h"

namespace {

struct Parsed {
  LinkCmd c;
  int rc;
};
Parsed parse(const std::string& text, bool cms = false, int answer = 7) {
  Parsed p;
  linkcmd_init(&p.c, cms);
  static int s_answer;
  s_answer = answer;
  p.c.ask = [](void*, int) { return s_answer; };
  p.rc = linkcmd_parse(&p.c, text.c_str(), "LINK");
  return p;
}

TEST(LinkCommand, Refusals) {
  struct Case {
    const char* text;
    bool cms;
    int msg;
  } cases[] = {
      {"c:\\a.txt X.DATA", false, 16},
      {"/s", false, 13},
      {"/s a.txt", false, 29},
      {"/s a.txt 'USR.DATA", false, 24},
      {"/s a.txt USR.", false, 25},
      {"/s a.txt USR.NOSUCH", false, 18},
      {"/s a.txt USR.X ASM,DATA", false, 10},
      {"/s a.txt USR.DATA /Z=0", false, 18},   // after the files a switch is only an option word
      {"/s/z=0 a.txt USR.DATA", false, 32},
      {"/s/mb=40000 a.txt USR.DATA", false, 20},
      {"/s/mp=0 a.txt USR.DATA", false, 30},
      {"/s/ms=0 a.txt USR.DATA", false, 34},
      {"/s/md=0 a.txt USR.DATA(MEM)", false, 23},
      {"/s/f=v a.txt USR.DATA", false, 0},
      {"/s/f=v /mb=80 a.txt USR.DATA", false, 31},
      {"/s/f=v/mb=80 a.txt USR.DATA", false, 19},   // a value takes the rest of its word
      {"/s/mb=79 a.txt USR.DATA", false, 33},
      {"/s/i=80 a.txt USR.DATA", false, 11},
      {"/s/w a.txt USR.DATA", false, 19},
      {"/s/mq=1 a.txt USR.DATA", false, 19},
      {"/s/c+ a.txt USR.DATA", false, 19},
      {"/s/mb=100 a.txt PROFILE EXEC", true, 19},
      {"/s a.txt USR.DATA X(AB) H(37)", false, 80},
      {"/s a.txt", true, 12},
      {"/s a.txt PROFILE", true, 64},
      {"/s a.txt PRO*FILE EXEC", true, 52},
      {"/s a.txt PROFILE NOSUCH", true, 18},
      {"/s/z=40000 a.txt PROFILE EXEC", true, 14},
      {"/s/b/o=-1 a.txt PROFILE EXEC", true, 85},
      {"/s/b a.txt PROFILE EXEC", true, 2},   // the question answered no
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Parsed p = parse(k.text, k.cms);
    EXPECT_EQ(p.rc, k.msg) << p.c.msg_arg;
  }
  EXPECT_EQ(parse(std::string(311, 'x')).rc, 76);
}

TEST(LinkCommand, TsoSendQueuedWithQuotedMember) {
  Parsed p = parse("/s/e c:\\a.txt B:'USR.DATA(MEM)' ASM");
  ASSERT_EQ(p.rc, 0) << p.c.msg_arg;
  EXPECT_EQ(p.c.session, 'B');
  EXPECT_TRUE(p.c.queue);
  EXPECT_STREQ(kTsoTypes[p.c.row].name, "ASM");
  EXPECT_EQ(p.c.dirblocks, 8);
  EXPECT_TRUE(p.c.member);
  char ds[64];
  std::strcpy(p.c.prefix, "USER1");
  linkcmd_dataset(&p.c, ds, sizeof ds);
  EXPECT_STREQ(ds, "USR.DATA(MEM)") << "a quoted name takes no prefix";
  EXPECT_STREQ(p.c.ftb.host_command, "QMTSO /E /S");
  EXPECT_STREQ(p.c.ftb.host_file, "B:'USR.DATA(MEM)' ASM");
  EXPECT_STREQ(p.c.ftb.program_command, "QMTSO /s/e c:\\a.txt B:'USR.DATA(MEM)' ASM");
  EXPECT_EQ(p.c.ftb.direction, FTB_SEND);
}

TEST(LinkCommand, BinaryReceiveTypedByQualifier) {
  Parsed p = parse("/r x.dat A:X.DATA NONUM,BINARY");
  ASSERT_EQ(p.rc, 0) << p.c.msg_arg;
  EXPECT_EQ(p.c.binary, 1);
  EXPECT_EQ(p.c.seq_i, 0);
  EXPECT_EQ(p.c.seq_l, 0);
  EXPECT_STREQ(kTsoTypes[p.c.row].name, "DATA");
  EXPECT_EQ(p.c.direction, FTB_RECEIVE);
  char ds[64];
  std::strcpy(p.c.prefix, "USER1");
  linkcmd_dataset(&p.c, ds, sizeof ds);
  EXPECT_STREQ(ds, "USER1.X.DATA");
}

TEST(LinkCommand, SwitchValues) {
  Parsed p = parse("/s/k-/t3 /mu=a /mi=o /h=RUN MYPROG /h /%=1234 /o=77 /p=nice a b.asm");
  ASSERT_EQ(p.rc, 0) << p.c.msg_arg;
  EXPECT_EQ(p.c.unit, 1);
  EXPECT_EQ(parse("/s/mu=b a b.asm").c.unit, 1);
  EXPECT_EQ(p.c.disposition, 'O');
  EXPECT_EQ(p.c.recfm, 0) << "FB unblocked";
  EXPECT_EQ(p.c.timeout, 90);
  EXPECT_STREQ(p.c.hcmd, "RUN MYPROG");
  EXPECT_STREQ(p.c.ftb.host_command, "RUN MYPROG /S");
  EXPECT_EQ(p.c.filesize, 1234);
  EXPECT_EQ(p.c.owin, 77);
  EXPECT_TRUE(p.c.owin_set);
  EXPECT_STREQ(p.c.description, "NICE");
  EXPECT_EQ(parse("/s/t a b.asm").c.timeout, 0);
  EXPECT_EQ(parse("/s/y=5 a b.asm T(2)").c.timeout, 60);
  Parsed u = parse("/s/o=-1 a b.asm");
  EXPECT_FALSE(u.c.owin_set);
  EXPECT_TRUE(u.c.unattended);
}

TEST(LinkCommand, CmsFileIdsAndRows) {
  Parsed a = parse("/s a.txt PROFILE EXEC", true);
  Parsed b = parse("/s a.txt PROFILE EXEC B1", true);
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  EXPECT_STREQ(kCmsTypes[a.c.row].name, "EXEC");
  EXPECT_STREQ(kCmsTypes[b.c.row].name, "EXEC");
  EXPECT_STREQ(a.c.cms_mode, "A1");
  EXPECT_STREQ(b.c.cms_mode, "B1");
  // Binary with sequence numbers: yes drops them and makes the transfer ASIS.
  Parsed y = parse("/s/b a.txt PROFILE EXEC", true, 6);
  ASSERT_EQ(y.rc, 0);
  EXPECT_EQ(y.c.seq_i, 0);
  EXPECT_EQ(y.c.asis, 1);
}

TEST(LinkCommand, TranslationTableNames) {
  char name[24];
  Parsed h = parse("/s a b.asm H(37) P(850)");
  ASSERT_EQ(h.rc, 0);
  linkcmd_table_name(&h.c, 7, false, 37, 437, name, sizeof name);
  EXPECT_STREQ(name, "xltb037_850");
  Parsed x = parse("/s a b.asm X(MYTAB)");
  ASSERT_EQ(x.rc, 0);
  linkcmd_table_name(&x.c, 7, true, 37, 850, name, sizeof name);
  EXPECT_STREQ(name, "noMYTAB_850");
  Parsed d = parse("/s a b.asm");
  linkcmd_table_name(&d.c, 7, false, 37, 437, name, sizeof name);
  EXPECT_STREQ(name, "nous_437");
  linkcmd_table_name(&d.c, 4, true, 273, 850, name, sizeof name);
  EXPECT_STREQ(name, "xltb273_850");
}

}  // namespace
