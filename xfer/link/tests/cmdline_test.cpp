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
// Parses one text with a fixed answer to the parser's questions: 7 is IDNO, the default, and 6 is
// IDYES.
Parsed parse(const std::string& text, bool cms = false, int answer = 7) {
  Parsed p;
  linkcmd_init(&p.c, cms);
  // A lambda without captures converts to a plain function pointer, and it can use a static
  // without capturing it. Being shared, the variable holds the answer of the latest parse.
  static int s_answer;
  s_answer = answer;
  p.c.ask = [](void*, int) { return s_answer; };
  p.rc = linkcmd_parse(&p.c, text.c_str(), "LINK");
  return p;
}

TEST(LinkCommand, Refusals) {
  // msg is the expected return code, and 0 marks a text that must be accepted, such as /f=v alone.
  // The number shows which rule applied: /f=v followed by a separate /mb=80 gives 31, but joined
  // to it gives 19.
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
      {"/s/b/q a.txt PROFILE EXEC", true, 85},   // quiet runs ask nothing
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Parsed p = parse(k.text, k.cms);
    EXPECT_EQ(p.rc, k.msg) << p.c.msg_arg;
  }
  // A text without a direction switch gives 16 in the first row, so 76 here shows that the length
  // is tested earlier.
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
  // The switches arrive in upper case after the program name; proto_start_host types just the
  // QMTSO part.
  EXPECT_STREQ(p.c.ftb.host_command, "QMTSO /E /S");
  EXPECT_STREQ(p.c.ftb.host_file, "B:'USR.DATA(MEM)' ASM");
  EXPECT_STREQ(p.c.ftb.program_command, "QMTSO /s/e c:\\a.txt B:'USR.DATA(MEM)' ASM");
  EXPECT_EQ(p.c.ftb.direction, FTB_SEND);
}

// No type word is given, so the last qualifier of X.DATA selects the DATA row. The options turn on
// binary and leave both sequence number fields at 0.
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
  // The text mixes joined and separate switches. The value of /h= may hold blanks and ends at the
  // second /h, which is why RUN MYPROG stays whole.
  Parsed p = parse("/s/k-/t3 /mu=a /mi=o /h=RUN MYPROG /h /%=1234 /o=77 /p=nice a b.asm");
  ASSERT_EQ(p.rc, 0) << p.c.msg_arg;
  EXPECT_EQ(p.c.unit, 1);
  // Both a and b give 1, which compose_request writes as BLKS.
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
  // /t3 gives 90, while a bare /t gives 0, which proto_start_host takes as no time limit.
  EXPECT_EQ(parse("/s/t a b.asm").c.timeout, 0);
  EXPECT_EQ(parse("/s/y=5 a b.asm T(2)").c.timeout, 60);
  // -1 leaves owin_set false and marks the run as unattended instead; either flag keeps
  // compare_attributes from asking.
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
  // Without a mode word the file id falls back to A1.
  EXPECT_STREQ(a.c.cms_mode, "A1");
  EXPECT_STREQ(b.c.cms_mode, "B1");
  // Binary with sequence numbers: yes drops them and makes the transfer ASIS.
  Parsed y = parse("/s/b a.txt PROFILE EXEC", true, 6);
  ASSERT_EQ(y.rc, 0);
  EXPECT_EQ(y.c.seq_i, 0);
  EXPECT_EQ(y.c.asis, 1);
}

// The pages passed in are fallbacks, so H(37) and P(850) win over them, and X() wins even when the
// flag is true. Without these options the flag chooses between nous_437 and xltb273_850.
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

namespace {

// A version-14 link profile for TSO, the fields of the DATA row, a text send.
struct Profile {
  unsigned char b[FTPROF_SIZE] = {};
  // Stores 16 bits with the low byte first: 3120 is 0x0C30, so b[off] becomes 0x30 and b[off + 1]
  // becomes 0x0C.
  void w(int off, int v) {
    b[off] = (unsigned char)v;
    b[off + 1] = (unsigned char)(v >> 8);
  }
  // Copies the terminator too and checks no length, so a text must fit its field or it runs into
  // the next one.
  void s(int off, const char* t) { std::strcpy(reinterpret_cast<char*>(b + off), t); }
  // These values agree with the DATA row, so the job text carries few switches and an edited field
  // shows up as a switch of its own.
  Profile() {
    s(0, "qtran");
    w(FTP_VERSION, 14);
    w(FTP_METHOD, FTP_LINK_METHOD);
    w(FTP_HOST, FTP_HOST_TSO);
    w(FTP_ROW, 4);   // DATA
    b[FTP_SESSION] = 'B';
    w(FTP_TEXT, 1);
    w(FTP_PRIMARY, 2);
    w(FTP_SECONDARY, 2);
    w(FTP_UNIT, 214);
    w(FTP_PC_CP, 437);
    w(FTP_HOST_CP, 37);
    w(FTP_LRECL, 80);
    w(FTP_BLKSIZE, 3120);
    w(FTP_RECFM, 201);
    w(FTP_KEEP, 207);
    w(FTP_DIRBLOCKS, 8);
    w(FTP_MI, 207);
    w(FTP_TIMEOUT, 60);
    w(FTP_X, 50);
    s(FTP_PC_DIR, "C:\\WORK");
    s(FTP_PC_FILE, "A.TXT");
    w(FTP_SEQ_COL, 73);
    w(FTP_SEQ_LEN, 8);
    w(FTP_KEEP_CASE, 0);
    s(FTP_CMS_MODE, "A1");
    s(FTP_HOST_FILE, "USR.DATA");
  }
};

struct JobResult {
  int rc;
  std::string text;
  LinkCmd c;
};
JobResult job(const Profile& p, const char* switches = "/s", const char* pc = "", const char* host = "",
              bool cms = false) {
  JobResult r;
  linkcmd_init(&r.c, cms);
  // The switches go first because linkcmd_job_text continues with the same LinkCmd. EXPECT is used
  // since ASSERT cannot stand in a function that returns a value.
  EXPECT_EQ(linkcmd_parse_job_switches(&r.c, switches), 0);
  char out[LINK_CMD_MAX + 1] = "";
  r.rc = linkcmd_job_text(&r.c, p.b, FTPROF_SIZE, "myjob", pc, host, "US", out, sizeof out);
  r.text = out;
  return r;
}

TEST(LinkJob, ProfileBecomesCommandText) {
  Profile p;
  JobResult r = job(p, "/s /e /o=-1");
  ASSERT_EQ(r.rc, 0) << r.c.msg_arg;
  // Comparing the whole text also fixes the order of its parts. The directory and file are joined
  // by a backslash, the session letter precedes the host file, and the job name is in upper case.
  EXPECT_EQ(r.text, "/s /e /o=-1 /p=MYJOB /mi=s C:\\WORK\\A.TXT B:USR.DATA DATA P(437) X(US) ");
  // The generated text is a normal command text.
  LinkCmd c;
  linkcmd_init(&c, false);
  ASSERT_EQ(linkcmd_parse(&c, r.text.c_str(), "LINK"), 0) << c.msg_arg;
  EXPECT_EQ(c.session, 'B');
  EXPECT_STREQ(c.description, "MYJOB");
  EXPECT_STREQ(c.xtable, "US");
}

TEST(LinkJob, FieldsThatDifferFromTheRow) {
  struct Case {
    const char* name;
    void (*edit)(Profile*);
    const char* want;   // a part of the text
  } cases[] = {
      {"receive", [](Profile* p) { p->w(FTP_DIRECTION, 1); }, "/r "},
      {"quiet and notice", [](Profile* p) { p->w(FTP_Q, 1); p->w(FTP_HASH, 1); }, "/q /# "},
      {"host program", [](Profile* p) { p->s(FTP_TSO_PROGRAM, "QMTSO2"); }, "/h=QMTSO2 /h "},
      {"timeout", [](Profile* p) { p->w(FTP_TIMEOUT, 90); }, "/y=90 "},
      {"no sequence numbers", [](Profile* p) { p->w(FTP_SEQ_COL, 0); }, "/n "},
      {"tabs", [](Profile* p) { p->w(FTP_TABS, 1); }, "/t+ "},
      {"record length", [](Profile* p) { p->w(FTP_LRECL, 100); p->w(FTP_BLKSIZE, 4000); }, "/z=100 /mb=4000 "},
      {"volume and unit", [](Profile* p) { p->s(FTP_VOLUME, "VOL001"); p->w(FTP_UNIT, 215); }, "/mv=VOL001 /mu=c "},
      {"prefix and old", [](Profile* p) { p->s(FTP_MX, "ME"); p->w(FTP_MI, 208); }, "/mx=ME /mi=o "},
      {"binary of a text row", [](Profile* p) { p->w(FTP_TEXT, 0); }, "/b /n "},
      {"variable", [](Profile* p) { p->w(FTP_RECFM, 202); }, "/f=v "},
      {"unblocked", [](Profile* p) { p->w(FTP_KEEP, 208); }, "/k- "},
      {"replace", [](Profile* p) { p->w(FTP_D, 1); }, "/d "},
      {"mixed case", [](Profile* p) { p->w(FTP_KEEP_CASE, 1); }, "DATA ASIS P(437)"},
      {"code pages", [](Profile* p) { p->w(FTP_CP_MODE, 1); }, "P(437) H(37) "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Profile p;
    k.edit(&p);
    JobResult r = job(p);
    ASSERT_EQ(r.rc, 0) << r.c.msg_arg;
    EXPECT_NE(r.text.find(k.want), std::string::npos) << r.text;
  }
}

// Profile fields become part of a command text, so their content must not change its meaning: the
// volume V /d would otherwise add the replace switch. The PC file must be a bare name, since the
// directory has its own field.
TEST(LinkJob, Refusals) {
  struct Case {
    const char* name;
    void (*edit)(Profile*);
    int msg;
  } cases[] = {
      {"not a profile", [](Profile* p) { p->s(0, "other"); }, 72},
      {"version 13", [](Profile* p) { p->w(FTP_VERSION, 13); }, 84},
      {"another method", [](Profile* p) { p->w(FTP_METHOD, 0); }, 58},
      {"type row out of range", [](Profile* p) { p->w(FTP_ROW, 40); }, 72},
      {"blank in the volume adds a switch", [](Profile* p) { p->s(FTP_VOLUME, "V /d"); }, 72},
      {"PC file with a path", [](Profile* p) { p->s(FTP_PC_FILE, "..\\X.TXT"); }, 13},
      {"PC file with a drive", [](Profile* p) { p->s(FTP_PC_FILE, "D:X.TXT"); }, 13},
      {"no host file", [](Profile* p) { p->s(FTP_HOST_FILE, ""); }, 64},
      {"bad session", [](Profile* p) { p->b[FTP_SESSION] = '1'; }, 78},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Profile p;
    k.edit(&p);
    EXPECT_EQ(job(p).rc, k.msg);
  }
  // Only /E, /O=, /R and /S go before a job word.
  LinkCmd c;
  linkcmd_init(&c, false);
  // /d is valid in a full command text but not here; with a job, replacement comes from the
  // profile's FTP_D field.
  EXPECT_EQ(linkcmd_parse_job_switches(&c, "/s /d"), 19);
}

TEST(LinkJob, JobWordAndCmsMode) {
  char name[32], pc[32], host[32];
  // The word splits at commas, so the blank and the session letter stay inside the host part.
  linkcmd_job_word("prof,c:\\x.txt,A:PROFILE EXEC", name, 32, pc, 32, host, 32);
  EXPECT_STREQ(name, "prof");
  EXPECT_STREQ(pc, "c:\\x.txt");
  EXPECT_STREQ(host, "A:PROFILE EXEC");
  Profile p;
  p.w(FTP_HOST, FTP_HOST_CMS);
  p.w(FTP_ROW, 12);   // EXEC
  p.w(FTP_LRECL, 130);
  p.w(FTP_RECFM, 202);
  p.w(FTP_SEQ_COL, 0);
  p.w(FTP_SEQ_LEN, 0);
  p.w(FTP_U, 1);
  p.s(FTP_CMS_MODE, "B2");
  p.s(FTP_HOST_FILE, "PROFILE EXEC");
  JobResult r = job(p, "/s", "", "", true);
  ASSERT_EQ(r.rc, 0) << r.c.msg_arg;
  // The file id is followed by the mode and then by the name of the type row, so EXEC appears
  // twice.
  EXPECT_NE(r.text.find("B:PROFILE EXEC B2 EXEC"), std::string::npos) << r.text;
  // The copied terminator cuts off the old EXEC, so the file id lacks its type and gives 64, as in
  // a typed command.
  p.s(FTP_HOST_FILE, "PROFILE");
  EXPECT_EQ(job(p, "/s", "", "", true).rc, 64);
}

}  // namespace
