/*
 * Checks the command texts built from a transfer profile, character for character, and the limits
 * on their length. Tables pair a function that makes a profile with the text it must yield;
 * profile() supplies a common starting record, and build() runs the builder and reports a bad
 * status. Further tests feed in fields that must be refused, a text larger than the buffer, and
 * lengths at the edge of the command block. The expected strings fix the order of the options and
 * their blanks, so a change in either shows up as a failure here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "xfer/front/qtran.h"

namespace {

// An environment in which no variable is set, so the host program names do not depend on the
// machine that runs the tests.
const char* no_env(const char*) { return nullptr; }

// Makes a reset profile for session A with C:\WORK\TEST.TXT as the PC file. The record is cleared
// first because ftprof_reset leaves some fields alone. The host must be set before the row is
// selected, since the same row number means a different type on CMS and TSO. A negative row skips
// the selection.
FTPROF profile(int method, int host, int row = -1) {
  FTPROF p;
  std::memset(&p, 0, sizeof p);
  FtEnv e{};
  e.session = 'A';
  e.current_dir = "C:\\WORK\\";
  e.keyboard_code_page = 850;
  e.host_code_page = 37;
  e.language = 7;
  e.getenv = no_env;
  ftprof_reset(&p, &e);
  p.method = (uint16_t)method;
  p.host = (uint16_t)host;
  if (row >= 0) ftprof_select_file_type(&p, row, true);
  ftset(p.pc_file, "TEST.TXT");
  return p;
}

// Returns the text as a string because the FtCmd is local. A bad status is recorded without
// stopping the test, and the message then names the refused field, if there is one.
std::string build(const FTPROF& p, FtCmdInput in = {}) {
  FtCmd c;
  ft_build_command(&p, &in, &c);
  EXPECT_EQ(FTCMD_OK, c.status) << (c.field ? c.field : "");
  return c.text;
}

// The profile is made by a function, so each case starts from a new record. The views in `in`
// point at string literals and therefore stay valid for as long as the table does.
struct Case {
  const char* what;
  std::function<FTPROF()> make;
  FtCmdInput in;
  const char* want;
};

// The text holds a switch for a setting that departs from the selected type row, so the first
// case, which changes none, stays short. A CMS name of two words gets the mode A1 ("TEST SCRIPT
// A1"), while a third word such as B2 is kept.
TEST(Commands, LinkMethod) {
  const Case cases[] = {
      {"CMS, all as the row",
       [] { FTPROF p = profile(FT_LINK, FT_CMS, 11); ftset(p.host_file, "TEST SCRIPT"); return p; }, {},
       "/s /e /o=-1 /h=QMCMS /h C:\\WORK\\TEST.TXT A:TEST SCRIPT A1 SCRIPT P(850) "},
      {"CMS three words, receive, table name, path, size",
       [] { FTPROF p = profile(FT_LINK, FT_CMS, 11); p.direction = 1; ftset(p.host_file, "TEST SCRIPT B2"); return p; },
       {"C:\\P\\X.FT", 9600, "", "", "RPAXUS", 0},
       "/r /e /o=-1 /%=9600 /h=QMCMS /h /p=C:\\P\\X.FT C:\\WORK\\TEST.TXT A:TEST SCRIPT B2 SCRIPT P(850) X(RPAXUS) "},
      {"CMS options that differ from the row",
       [] {
         // Nearly each change from the row must leave its own mark: column 0 gives /i=0, length 6
         // gives /l=6, u cleared gives /u-, record length 81 gives /z=81. The empty program name
         // removes both /h=QMCMS and /h. The directory has no trailing backslash here, yet the
         // path still comes out as C:\WORK\TEST.TXT.
         FTPROF p = profile(FT_LINK, FT_CMS, 0);  // ASSEMBLE: seq 73/8, u, F
         ftset(p.host_file, "A ASSEMBLE");
         ftset(p.cms_program, "");
         ftset(p.pc_dir, "C:\\WORK");
         p.seq_col = 0; p.seq_len = 6; p.tabs = 1; p.u = 0; p.c = 1; p.lrecl = 81; p.recfm = FT_RECFM_V;
         p.q = 1; p.hash = 1; p.timeout = 30; p.x = 10; p.d = 1; p.keep_case = 1;
         return p;
       }, {},
       "/s /e /o=-1 /q /# /y=30 /x=10 /n /i=0 /l=6 /t+ /u- /c+ /z=81 /f=v /d C:\\WORK\\TEST.TXT A:A ASSEMBLE A1 "
       "ASSEMBLE ASIS P(850) "},
      {"CMS binary row with text set",
       [] { FTPROF p = profile(FT_LINK, FT_CMS, 4); p.text = 1; ftset(p.host_file, "X PCBIN"); return p; }, {},
       "/s /e /o=-1 /h=QMCMS /h /a C:\\WORK\\TEST.TXT A:X PCBIN A1 PCBIN P(850) "},
      {"CMS text row with text clear",
       [] { FTPROF p = profile(FT_LINK, FT_CMS, 3); p.text = 0; ftset(p.host_file, "X DATA"); return p; }, {},
       "/s /e /o=-1 /h=QMCMS /h /b /n C:\\WORK\\TEST.TXT A:X DATA A1 DATA ASIS"},
      {"TSO ASM, V and unblocked",
       [] {
         // Format V gives /f=v and the unblocked setting adds /k-. The CLIST case that follows
         // sets F only and gets /f=f with no /k switch.
         FTPROF p = profile(FT_LINK, FT_TSO, 0);
         ftset(p.host_file, "USER.ASM"); p.recfm = FT_RECFM_V; p.keep = FT_KEEP_UNBLOCKED;
         return p;
       }, {},
       "/s /e /o=-1 /h=QMTSO  /h /mi=s /f=v /k- C:\\WORK\\TEST.TXT A:USER.ASM ASM P(850) "},
      {"TSO CLIST, F and blocked",
       [] { FTPROF p = profile(FT_LINK, FT_TSO, 1); ftset(p.host_file, "U.CLIST"); p.recfm = FT_RECFM_F; return p; }, {},
       "/s /e /o=-1 /h=QMTSO  /h /mi=s /f=f C:\\WORK\\TEST.TXT A:U.CLIST CLIST P(850) "},
      {"TSO space and disposition switches",
       [] {
         // Zero directory blocks are still written, as /md=0, so zero cannot be read as "not set".
         // The secondary amount of 2 leaves no switch. With cp_mode 1 the text ends in H(37), the
         // host code page, although a translate table name is given.
         FTPROF p = profile(FT_LINK, FT_TSO, 4);  // DATA
         ftset(p.host_file, "U.DATA"); ftset(p.tso_program, "");
         p.blksize = 800; p.primary = 5; p.secondary = 2; p.dirblocks = 0; ftset(p.volume, "VOL001");
         p.space_unit = FT_UNIT_CYL; ftset(p.mx, "PFX"); p.mi = 208; p.cp_mode = 1;
         return p;
       }, {"", 0, "", "", "RPAXUS", 0},
       "/s /e /o=-1 /mb=800 /mp=5 /md=0 /mv=VOL001 /mu=c /mx=PFX /mi=o C:\\WORK\\TEST.TXT A:U.DATA DATA P(850) H(37) "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, build(c.make(), c.in)) << c.what;
}

// These texts carry no /s or /r: for this method the direction picks the started program, SEND or
// RECEIVE. CMS options follow a single "(", while TSO options are keywords with their own
// brackets.
TEST(Commands, IndfileMethod) {
  const Case cases[] = {
      {"CMS send, nothing set",
       [] { FTPROF p = profile(FT_INDFILE, FT_CMS); ftset(p.host_file, "A TEXT"); return p; }, {},
       "/e /o=-1 /h=IND$FILE /h /w C:\\WORK\\TEST.TXT A:A TEXT "},
      {"CMS send with record options, text and packet",
       [] {
         // The packet size stands before the "(" that opens the CMS options, and the record
         // options come ahead of ASCII, the code page and CRLF.
         FTPROF p = profile(FT_INDFILE, FT_CMS); ftset(p.host_file, "A TEXT");
         p.lrecl = 80; p.recfm = FT_RECFM_F; p.text = 1; p.crlf = 1; p.packet = 2048; p.q = 1;
         return p;
       }, {},
       "/e /o=-1 /q /h=IND$FILE /h /w C:\\WORK\\TEST.TXT A:A TEXT PKTSIZE(2048) (LRECL 80 RECFM F ASCII P(850) CRLF "},
      {"CMS append keeps the record options out",
       [] {
         // Record length 80 is set but must not appear when appending. The extra text brings its
         // own "(", which is dropped because the bracket is already open: "(APPEND NOTE". Clearing
         // w removes /w.
         FTPROF p = profile(FT_INDFILE, FT_CMS); ftset(p.host_file, "A TEXT");
         p.lrecl = 80; p.append = 1; ftset(p.extra, "(NOTE"); p.w = 0;
         return p;
       }, {},
       "/e /o=-1 /h=IND$FILE /h C:\\WORK\\TEST.TXT A:A TEXT (APPEND NOTE"},
      {"CMS receive",
       [] { FTPROF p = profile(FT_INDFILE, FT_CMS); p.direction = 1; p.lrecl = 80; ftset(p.host_file, "A B"); return p; },
       {}, "/e /o=-1 /h=IND$FILE /h /w C:\\WORK\\TEST.TXT A:A B "},
      {"TSO member send writes no allocation",
       [] {
         // The allocation fields are filled in on purpose. None may reach the text, because the
         // host name ends in a member.
         FTPROF p = profile(FT_INDFILE, FT_TSO); ftset(p.host_file, "U.LIB(MEM)");
         p.lrecl = 80; p.blksize = 800; p.recfm = FT_RECFM_F; p.primary = 1;
         return p;
       }, {}, "/e /o=-1 /h=IND$FILE /h /w C:\\WORK\\TEST.TXT A:U.LIB(MEM) "},
      {"TSO data set send with allocation",
       [] {
         // Amounts 10 and 5 become SPACE(10,5), and the average block unit is written with its
         // length, AVBLOCK(400).
         FTPROF p = profile(FT_INDFILE, FT_TSO); ftset(p.host_file, "U.DATA");
         p.lrecl = 80; p.blksize = 800; p.recfm = FT_RECFM_U; p.primary = 10; p.secondary = 5;
         p.space_unit = FT_UNIT_AVBLOCK; p.avblock = 400;
         return p;
       }, {},
       "/e /o=-1 /h=IND$FILE /h /w C:\\WORK\\TEST.TXT A:U.DATA LRECL(80) BLKSIZE(800) RECFM(U) SPACE(10,5) AVBLOCK(400) "},
      {"CICS options and comment",
       [] {
         // The options are closed with ")" before the comment. In the next case
         // comments_to_options is 1, and the comment goes inside the bracket instead: "(HI".
         // Append leaves no trace in a CICS text.
         FTPROF p = profile(FT_INDFILE, FT_CICS); ftset(p.host_file, "NAME");
         p.cics_file = FT_CICS_FILE_TS; p.cics_type = FT_CICS_TYPE_BINARY; p.cics_ends = FT_CICS_ENDS_NOCRLF;
         ftset(p.cics_comment, "HELLO"); p.append = 1;
         return p;
       }, {}, "/e /o=-1 /h=IND$FILE /h /w C:\\WORK\\TEST.TXT A:NAME (FILE=TS BINARY NOCRLF )HELLO"},
      {"CICS comment into the options",
       [] { FTPROF p = profile(FT_INDFILE, FT_CICS); ftset(p.host_file, "NAME"); ftset(p.cics_comment, "HI"); return p; },
       {"", 0, "", "", "", 1}, "/e /o=-1 /h=IND$FILE /h /w C:\\WORK\\TEST.TXT A:NAME (HI"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, build(c.make(), c.in)) << c.what;
}

// A send is marked FR and a receive TO, except for the CMS printer, which has neither. The first
// case also shows the packet size written in units of 1024: 4096 gives PK(4).
TEST(Commands, HostProductMethod) {
  const Case cases[] = {
      {"TSO printer",
       [] { FTPROF p = profile(FT_TLVNS, FT_TSO); p.send_type = 1; p.copies = 1; p.packet = 4096; return p; }, {},
       "/i=U /w SYSOUT FR PC(C:\\WORK\\TEST.TXT) HOS(TLVNS) SE(A) P(850) PK(4) NOA NOCOMP SH QU "},
      {"TSO reader, nodes, receive",
       [] {
         // The PC name given in the input replaces directory and file. BI stands where P(850)
         // would be, and replace and u add nothing to this text.
         FTPROF p = profile(FT_TLVNS, FT_TSO); p.send_type = 2; p.direction = 1; ftset(p.node1, "N1");
         ftset(p.node2, "N2"); p.replace = 1; p.u = 1; p.bi = 1;
         return p;
       }, {"", 0, "C:TEST.TXT", "", "", 0},
       "/i=U /w INTRDR TO PC(C:TEST.TXT) HOS(TLVNS) SE(A) RI(N1) RN(N2) BI NOA NOCOMP SH QU "},
      {"CMS two words get the mode; range and record format",
       [] {
         // A range from 5 to 0 is written as RA(5,0), so an end of 0 does not suppress it. AC and
         // COMP take the place of NOA and NOCOMP.
         FTPROF p = profile(FT_TLVNS, FT_CMS); ftset(p.host_file, "A B"); p.ra1 = 5; p.ra2 = 0;
         p.cms_recfm = FT_CMS_RECFM_V; p.lrecl = 80; p.renumber = 1; p.seq_col = 73; p.seq_len = 8;
         p.keep_case = 0; p.tabs = 1; p.tab_width = 8; p.carriage = 3; p.ac = 1; p.compress = 1; p.terminal = 2;
         p.timeout = 90;
         return p;
       }, {"C:\\P.FT", 0, "", "", "RPAXUS", 0},
       "/i=U /w A B A1 FR PC(C:\\WORK\\TEST.TXT) HOS(TLVNS) SE(A) REN(73,8) CA TA(8) CR P(850) X(RPAXUS) AC COMP "
       "TER(2) RA(5,0) REC(V) LR(80) QU TI(90) PRO(C:\\P.FT) "},
      {"CMS printer without host file, range 1 to 0",
       [] {
         // A range from 1 to 0 is left out altogether. Without a host file only blanks stand
         // between /w and PC( ), and clearing pc_cp removes P(850).
         FTPROF p = profile(FT_TLVNS, FT_CMS); p.send_type = 1; p.ra1 = 1; ftset(p.cls, "B"); p.copies = 3;
         p.for_user = 1; ftset(p.user, "BOB"); p.cms_con = 1; p.pc_cp = 0;
         return p;
       }, {},
       "/i=U /w   PC(C:\\WORK\\TEST.TXT) HOS(TLVNS) SE(A) PRI FOR(BOB) NOA NOCOMP CL(B) COP(3) CON QU "},
      {"TSO new data set",
       [] {
         // 70000 does not fit in 16 bits, so this case fails if the space amount is narrowed on
         // its way into the text. The unit name leaves no mark.
         FTPROF p = profile(FT_TLVNS, FT_TSO); ftset(p.host_file, "U.NEW"); p.disposition = FT_DISP_NE;
         p.space = 70000; p.dirblocks = 4; p.space_kind = 1; p.block_length = 6160; ftset(p.unit, "SYSALLDA");
         p.tso_recfm = 2; p.lrecl = 80; ftset(p.volume, "V1");
         return p;
       }, {"", 0, "", "SECRET", "", 0},
       "/i=U /w U.NEW FR PC(C:\\WORK\\TEST.TXT) HOS(TLVNS) SE(A) P(850) NOA NOCOMP PA(SECRET) VO(V1) NE "
       "SPACE(70000) DIR(4) BLKS(6160) REL REC(FB) LR(80) QU "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, build(c.make(), c.in)) << c.what;
}

// The text names only the session and, when there is one, the profile path. The PC file that
// profile() sets must not show up.
TEST(Commands, TransferMethod) {
  FTPROF p = profile(FT_CICS_DQ, FT_CICS);
  p.session = 'B';
  p.q = 1;  // not written for this method
  EXPECT_EQ("/e /o=-1 /w B: ", build(p));
  EXPECT_EQ("/e /o=-1 /w /p=X.FT B: ", build(p, {"X.FT", 0, "", "", "", 0}));
}

// Runs through the rows of both type tables in both directions, taking the counts from the tables
// so that added rows are covered. Both expected openings are exactly 12 characters long, hence the
// substr.
TEST(Commands, EveryLinkTextCarriesTheQueueOption) {
  for (int host : {FT_CMS, FT_TSO})
    for (int row = 0; row < (host == FT_CMS ? ft_cms_type_count() : ft_tso_type_count()); ++row)
      for (int dir : {0, 1}) {
        FTPROF p = profile(FT_LINK, host, row);
        p.direction = (uint16_t)dir;
        ftset(p.host_file, host == FT_CMS ? "A B" : "A.B");
        std::string t = build(p);
        EXPECT_EQ(dir ? "/r /e /o=-1 " : "/s /e /o=-1 ", t.substr(0, 12)) << host << " " << row;
      }
}

// Blanks, a leading '/', brackets and control characters separate options in the finished text, so
// a field holding one in the wrong place must be refused and named, not quoted or cut.
TEST(Commands, OutsideNamesCannotAddOptions) {
  struct Bad {
    const char* what;
    int method, host;
    std::function<void(FTPROF&)> spoil;
    FtCmdInput in;
    const char* field;
  } cases[] = {
      {"link PC file with blank", FT_LINK, FT_CMS, [](FTPROF& p) { ftset(p.pc_file, "A /d"); }, {}, "PC file"},
      {"link host word as switch", FT_LINK, FT_CMS, [](FTPROF& p) { ftset(p.host_file, "A /q B"); }, {}, "host file"},
      {"link TSO name with blank", FT_LINK, FT_TSO, [](FTPROF& p) { ftset(p.host_file, "A.B /d"); }, {}, "host file"},
      {"link program with blank", FT_LINK, FT_TSO, [](FTPROF& p) { ftset(p.tso_program, "X /d"); }, {}, "host program"},
      {"link profile path with blank", FT_LINK, FT_CMS, [](FTPROF&) {}, {"A.FT /d", 0, "", "", "", 0}, "profile path"},
      {"link directory as switch", FT_LINK, FT_CMS, [](FTPROF& p) { ftset(p.pc_dir, "/d"); }, {}, "PC directory"},
      {"link session", FT_LINK, FT_CMS, [](FTPROF& p) { p.session = ' '; }, {}, "session"},
      {"link type row", FT_LINK, FT_CMS, [](FTPROF& p) { p.type_row = 40; }, {}, "file type"},
      {"link control character", FT_LINK, FT_CMS, [](FTPROF& p) { ftset(p.host_file, "A\nB"); }, {}, "host file"},
      {"ind$file CMS host with options", FT_INDFILE, FT_CMS, [](FTPROF& p) { ftset(p.host_file, "A B (APPEND"); }, {},
       "host file"},
      {"ind$file TSO two members", FT_INDFILE, FT_TSO, [](FTPROF& p) { ftset(p.host_file, "A(B)(C)"); }, {},
       "host file"},
      {"host-product user closing the bracket", FT_TLVNS, FT_CMS,
       [](FTPROF& p) { ftset(p.user, "X)HOS(Y"); p.send_type = 2; }, {}, "user"},
      {"host-product PC name with blank", FT_TLVNS, FT_CMS, [](FTPROF&) {}, {"", 0, "C:A B", "", "", 0}, "PC file"},
      {"host-product password bracket", FT_TLVNS, FT_TSO, [](FTPROF&) {}, {"", 0, "", "P)QU(", "", 0}, "password"},
      {"transfer session", FT_CICS_DQ, FT_CICS, [](FTPROF& p) { p.session = '/'; }, {}, "session"},
  };
  for (const Bad& c : cases) {
    FTPROF p = profile(c.method, c.host, c.method == FT_LINK ? 0 : -1);
    // A valid host name goes in before the spoiling step, so the spoiled value is the only reason
    // for a refusal. The order matters because several cases overwrite this very field.
    ftset(p.host_file, c.host == FT_CMS ? "A B" : "A.B");
    c.spoil(p);
    FtCmd cmd;
    ft_build_command(&p, &c.in, &cmd);
    EXPECT_EQ(FTCMD_BAD_FIELD, cmd.status) << c.what;
    EXPECT_STREQ(c.field, cmd.field ? cmd.field : "") << c.what;
    // A refused command leaves an empty text, so no half-built command can be started.
    EXPECT_STREQ("", cmd.text) << c.what;
  }
}

// The four long values alone come to 56 + 79 + 64 + 400 = 599 characters, more than the 512 of the
// buffer.
TEST(Commands, OverlongTextStopsAtTheBuffer) {
  FTPROF p = profile(FT_TLVNS, FT_TSO);
  ftset(p.host_file, std::string(56, 'H'));
  ftset(p.pc_dir, std::string(79, 'D'));
  ftset(p.hp_program, std::string(64, 'P'));
  std::string path(400, 'F');
  FtCmdInput in{};
  in.profile_path = path;
  FtCmd cmd;
  // Filled with a byte that is not NUL, so the empty text expected below can only come from the
  // builder.
  std::memset(cmd.text, 0x5A, sizeof cmd.text);
  ft_build_command(&p, &in, &cmd);
  EXPECT_EQ(FTCMD_TOO_LONG, cmd.status);
  EXPECT_STREQ("", cmd.text);
}

TEST(Commands, LengthIsCheckedAgainstTheCommandBlock) {
  // "C:\Q\" + "QMTSO" + " /gm=" + "1234" + " " = 20 bytes of command line.
  EXPECT_TRUE(ft_fits_cmdblock("C:\\Q\\", "QMTSO", 1234, std::string(300, 'x')));
  // With the 20 bytes of command line, 300 characters reach 320 and still fit; 301 go over.
  EXPECT_FALSE(ft_fits_cmdblock("C:\\Q\\", "QMTSO", 1234, std::string(301, 'x')));
  char block[FT_CMDBLOCK_SIZE];
  // The copy needs a byte for the NUL, so its limit is one lower: 319 characters fill the block
  // and 320 are refused.
  EXPECT_TRUE(ft_copy_to_cmdblock(std::string(319, 'x'), block, sizeof block));
  EXPECT_EQ(319u, std::strlen(block));
  EXPECT_FALSE(ft_copy_to_cmdblock(std::string(320, 'x'), block, sizeof block));
}

// The direction changes the program for IND$FILE: SEND or RECEIVE. The link method has no program
// for CICS and gives "". The other names must keep their trailing blank.
TEST(Commands, ProgramByMethod) {
  struct {
    int method, host, dir;
    const char* want;
  } cases[] = {{FT_INDFILE, FT_CMS, 0, "SEND "}, {FT_INDFILE, FT_TSO, 1, "RECEIVE "}, {FT_LINK, FT_CMS, 0, "QMCMS "},
               {FT_LINK, FT_TSO, 0, "QMTSO "},   {FT_LINK, FT_CICS, 0, ""},           {FT_TLVNS, FT_CMS, 0, "TLVNS "},
               {FT_CICS_DQ, FT_CICS, 0, "TRANSFER "}};
  for (const auto& c : cases) {
    FTPROF p = profile(c.method, c.host);
    p.direction = (uint16_t)c.dir;
    EXPECT_STREQ(c.want, ft_program_for(&p));
  }
}

}  // namespace
