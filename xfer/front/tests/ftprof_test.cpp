/*
 * Checks the profile record against its file image: where fields lie, which images are refused,
 * and how older versions are brought up to date. Most tests start from fresh(), turn the record
 * into bytes with image(), change bytes at fixed offsets and load the result again. The remaining
 * tests work on the record itself: the modified test, the reset, program names from the
 * environment, and the type and code page tables. Offsets are written as plain numbers, so a moved
 * field fails here instead of silently misreading stored profiles.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "xfer/front/ftprof.h"

namespace {

const char* no_env(const char*) { return nullptr; }

FtEnv default_env() {
  FtEnv e{};
  e.session = 'A';
  e.current_dir = "c:\\work";
  e.keyboard_code_page = 850;
  e.host_code_page = 37;
  e.language = 7;
  e.getenv = no_env;
  return e;
}

// Cleared before the reset, because the reset keeps some fields and they would otherwise hold
// stack garbage.
FTPROF fresh() {
  FTPROF p;
  std::memset(&p, 0, sizeof p);
  FtEnv e = default_env();
  ftprof_reset(&p, &e);
  return p;
}

// Comparing images compares the stored bytes, so padding inside the structure cannot affect the
// result.
std::vector<uint8_t> image(const FTPROF& p) {
  std::vector<uint8_t> b(FTPROF_SIZE);
  ftprof_write(&p, b.data());
  return b;
}

// Words are stored low byte first, whatever the machine: the bytes 14, 0 read as 14.
uint16_t w(const std::vector<uint8_t>& b, size_t off) { return (uint16_t)(b[off] | b[off + 1] << 8); }
void setw(std::vector<uint8_t>& b, size_t off, uint16_t v) {
  b[off] = (uint8_t)v;
  b[off + 1] = (uint8_t)(v >> 8);
}
// Clears the whole field first, so nothing of a longer old value remains. The text must not be
// longer than `size`.
void sets(std::vector<uint8_t>& b, size_t off, size_t size, const char* s) {
  std::memset(&b[off], 0, size);
  std::memcpy(&b[off], s, std::strlen(s));
}

// Many fields start at odd offsets, so the layout has no alignment gaps and cannot be taken from
// an ordinary structure.
TEST(Ftprof, DefaultsLandAtTheirOffsets) {
  std::vector<uint8_t> b = image(fresh());
  EXPECT_EQ(0, std::memcmp(b.data(), "qtran\0", 6));
  EXPECT_EQ(14, w(b, 6));
  EXPECT_EQ('A', b[14]);
  EXPECT_EQ(201, w(b, 21));
  EXPECT_EQ(204, w(b, 23));
  EXPECT_EQ(212, w(b, 29));
  EXPECT_EQ(850, w(b, 33));
  EXPECT_EQ(37, w(b, 35));
  EXPECT_EQ(200, w(b, 41));
  EXPECT_EQ(207, w(b, 43));
  EXPECT_STREQ("RPAXUS.COD", (const char*)&b[54]);
  EXPECT_EQ(207, w(b, 83));
  EXPECT_STREQ("QMCMS", (const char*)&b[134]);
  EXPECT_STREQ("QMTSO", (const char*)&b[199]);
  EXPECT_EQ(60, w(b, 264));
  EXPECT_EQ(50, w(b, 266));
  EXPECT_EQ(1, w(b, 268));
  EXPECT_STREQ("C:\\WORK\\", (const char*)&b[274]);
  EXPECT_STREQ("*.*", (const char*)&b[354]);
  EXPECT_EQ(1, w(b, 411));
  EXPECT_STREQ("A1", (const char*)&b[419]);
  EXPECT_EQ(5, w(b, 449));
  EXPECT_STREQ("A", (const char*)&b[494]);
  EXPECT_EQ(354, w(b, 526));
  EXPECT_EQ(1, w(b, 570));
  EXPECT_EQ(383, w(b, 572));
  EXPECT_EQ(1, w(b, 578));
  EXPECT_STREQ("IND$FILE", (const char*)&b[594]);
  EXPECT_STREQ("TLVNS", (const char*)&b[659]);
  EXPECT_EQ(101, w(b, 830));
}

TEST(Ftprof, RoundTripIsByteExactIncludingBytesAfterNuls) {
  std::vector<uint8_t> b(FTPROF_SIZE);
  // Since 7 is odd, the pattern runs through all 256 byte values, which puts nonzero bytes behind
  // the NULs of text fields. The signature and the current version are then put back, or the load
  // would refuse the image or upgrade it.
  for (size_t i = 0; i < b.size(); ++i) b[i] = (uint8_t)(i * 7 + 3);
  std::memcpy(b.data(), "qtran\0", 6);
  setw(b, 6, 14);
  FTPROF p;
  ASSERT_EQ(FTLOAD_OK, ftprof_load(b.data(), b.size(), &p, nullptr));
  EXPECT_EQ(b, image(p));
  // The cast keeps the top byte from being shifted into the sign bit of an int.
  EXPECT_EQ((uint32_t)(b[580] | b[581] << 8 | b[582] << 16 | (uint32_t)b[583] << 24), p.space);
}

// Versions 7 and 15 lie just outside the accepted range of 8 to 14. After each refusal the working
// record must still give the same image as before.
TEST(Ftprof, DamagedFilesAreRefusedAndLeaveTheRecord) {
  FTPROF work = fresh(), before = work;
  std::vector<uint8_t> good = image(fresh());
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    FtLoad want;
  };
  std::vector<uint8_t> bad_sig = good, v7 = good, v15 = good, prefix = good;
  bad_sig[0] = 'Q';
  setw(v7, 6, 7);
  setw(v15, 6, 15);
  prefix[5] = 'x';  // "qtranx" is not the signature
  std::vector<Case> cases = {
      {"empty", {}, FTLOAD_NOT_PROFILE},
      {"short by one", std::vector<uint8_t>(good.begin(), good.end() - 1), FTLOAD_NOT_PROFILE},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8), FTLOAD_NOT_PROFILE},
      {"signature", bad_sig, FTLOAD_NOT_PROFILE},
      {"signature without its NUL", prefix, FTLOAD_NOT_PROFILE},
      {"version 7", v7, FTLOAD_BAD_VERSION},
      {"version 15", v15, FTLOAD_BAD_VERSION},
  };
  for (const Case& c : cases) {
    FTPROF saved = work;
    EXPECT_EQ(c.want, ftprof_load(c.data.data(), c.data.size(), &work, &saved)) << c.what;
    EXPECT_EQ(image(before), image(work)) << c.what;
  }
  // A null pointer is refused even when a length comes with it.
  EXPECT_EQ(FTLOAD_NOT_PROFILE, ftprof_load(nullptr, 912, &work, nullptr));
}

// Each image holds different text in the old and the new places, so the result shows which place
// was read. Versions 8 and 9 take the program names from the old areas, and versions up to 12 also
// take the host file from one. Version 13 is loaded unchanged and keeps its number.
TEST(Ftprof, OlderVersionsAreUpgraded) {
  struct Case {
    uint16_t version;
    const char *indfile, *hp, *host_file;
    uint8_t quit, fwd;
    uint16_t compress;
  };
  // Old areas: IND$FILE program at 125, host-product program at 436, host file at 367 (8-10) or
  // 724 (11-12); the new places hold "NEW..." before the upgrade.
  const Case cases[] = {
      {8, "OLDIND", "OLDHP", "OLD1 FILE", 1, 2, 0},
      {9, "OLDIND", "OLDHP", "OLD1 FILE", 1, 2, 1},
      {10, "NEWIND", "NEWHP", "OLD1 FILE", 1, 2, 1},
      {11, "NEWIND", "NEWHP", "OLD2 FILE", 3, 8, 1},
      {12, "NEWIND", "NEWHP", "OLD2 FILE", 1, 2, 1},
      {13, "NEWIND", "NEWHP", "NEW FILE", 1, 2, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = image(fresh());
    setw(b, 6, c.version);
    sets(b, 125, 9, "OLDIND");
    sets(b, 436, 9, "OLDHP");
    sets(b, 367, 40, "OLD1 FILE");
    sets(b, 724, 47, "OLD2 FILE");
    sets(b, 594, 65, "NEWIND");
    sets(b, 659, 65, "NEWHP");
    sets(b, 773, 57, "NEW FILE");
    // Keys and the compress word are nonzero before loading, so an override shows: version 11 ends
    // with keys 3 and 8, and version 8 clears compress.
    b[771] = 1;
    b[772] = 2;
    setw(b, 592, 1);
    FTPROF p, saved;
    ASSERT_EQ(FTLOAD_OK, ftprof_load(b.data(), b.size(), &p, &saved)) << c.version;
    EXPECT_EQ(std::string(c.indfile), ftext(p.indfile_program)) << c.version;
    EXPECT_EQ(std::string(c.hp), ftext(p.hp_program)) << c.version;
    EXPECT_EQ(std::string(c.host_file), ftext(p.host_file)) << c.version;
    EXPECT_EQ(c.quit, p.quit_key) << c.version;
    EXPECT_EQ(c.fwd, p.forward_key) << c.version;
    EXPECT_EQ(c.compress, p.compress) << c.version;
    EXPECT_EQ(c.version == 13 ? 13 : 14, p.version);
    // The saved copy holds the bytes as read, so an upgraded profile counts as modified.
    EXPECT_EQ(b, image(saved));
    EXPECT_EQ(c.version != 13, ftprof_modified(&p, &saved)) << c.version;
  }
}

// The old fields may be full to the last byte, so the upgrade has to stop at their width, 9 and
// 40, and not search for a NUL.
TEST(Ftprof, UpgradeOfUnterminatedOldFieldsStaysInBounds) {
  std::vector<uint8_t> b = image(fresh());
  setw(b, 6, 9);
  std::memset(&b[125], 'I', 9);   // no NUL in the 9 bytes
  std::memset(&b[367], 'H', 40);  // nor in the 40
  FTPROF p;
  ASSERT_EQ(FTLOAD_OK, ftprof_load(b.data(), b.size(), &p, nullptr));
  EXPECT_EQ(std::string(9, 'I'), ftext(p.indfile_program));
  EXPECT_EQ(std::string(40, 'H'), ftext(p.host_file));
}

TEST(Ftprof, TrailingBackslashOfTheDirectoryIsNoChange) {
  FTPROF a = fresh(), saved = a;
  EXPECT_FALSE(ftprof_modified(&a, &saved));
  ftset(a.pc_dir, "C:\\WORK");
  EXPECT_FALSE(ftprof_modified(&a, &saved));
  // One second more than the default of 60 shows that the comparison still notices a real change.
  a.timeout = 61;
  EXPECT_TRUE(ftprof_modified(&a, &saved));
}

// The fields set here must survive a second reset. The timeout is the counter-check: it goes back
// to 60, which proves that the reset ran.
TEST(Ftprof, ResetKeepsWhatItMustNotTouch) {
  FTPROF p = fresh();
  p.type_row = 4;
  p.c = 1;
  p.quit_key = 5;
  p.forward_key = 6;
  ftset(p.extra, "NOTE");
  ftset(p.old_host_file, "KEPT");
  p.timeout = 9;
  FtEnv e = default_env();
  ftprof_reset(&p, &e);
  EXPECT_EQ(4, p.type_row);
  EXPECT_EQ(1, p.c);
  EXPECT_EQ(5, p.quit_key);
  EXPECT_EQ(6, p.forward_key);
  EXPECT_EQ("NOTE", ftext(p.extra));
  EXPECT_EQ("KEPT", ftext(p.old_host_file));
  EXPECT_EQ(60, p.timeout);
}

const char* long_env(const char* name) {
  // Static, because the caller gets a pointer into the string after this function has returned.
  static std::string seventy(70, 'P');
  if (!std::strcmp(name, "IND_FILE")) return seventy.c_str();
  if (!std::strcmp(name, "QMTSO")) return "MYTSO";
  return nullptr;
}
// The literal is split because the F of FILE would otherwise be read as another hex digit of the
// escape.
const char* pound_env(const char* name) { return !std::strcmp(name, "IND\xA3" "FILE") ? "VIAPOUND" : nullptr; }

// The variable for IND$FILE is looked up as IND_FILE, and its 70 characters are cut to 64. QMCMS
// is not set, so it keeps its default. In national mode 1 the name spelled with 0xA3 is looked up
// as well.
TEST(Ftprof, HostProgramNamesFromTheEnvironment) {
  FTPROF p = fresh();
  FtEnv e = default_env();
  e.getenv = long_env;
  ftprof_init_host_program_names(&p, &e);
  EXPECT_EQ(std::string(64, 'P'), ftext(p.indfile_program));
  EXPECT_EQ("QMCMS", ftext(p.cms_program));
  EXPECT_EQ("MYTSO", ftext(p.tso_program));
  e.getenv = no_env;
  e.national_dollar = 2;
  ftprof_init_host_program_names(&p, &e);
  EXPECT_EQ("IND\xC5" "FILE", ftext(p.indfile_program));
  e.getenv = pound_env;
  e.national_dollar = 1;
  ftprof_init_host_program_names(&p, &e);
  EXPECT_EQ("VIAPOUND", ftext(p.indfile_program));
}

// Row numbers run from 0 to count - 1, so asking for row 17 or 15 must give an invalid row. PCBIN
// is row 4 on CMS but 13 on TSO.
TEST(Ftprof, TypeTablesEndWithTheirEmptyRow) {
  EXPECT_EQ(17, ft_cms_type_count());
  EXPECT_EQ(15, ft_tso_type_count());
  EXPECT_EQ(4, ft_find_type(FT_CMS, "PCBIN"));
  EXPECT_EQ(13, ft_find_type(FT_TSO, "PCBIN"));
  EXPECT_EQ(-1, ft_find_type(FT_CICS, "TEXT"));
  EXPECT_FALSE(ft_row(FT_CMS, 17).valid);
  EXPECT_FALSE(ft_row(FT_TSO, 15).valid);
}

TEST(Ftprof, SelectingATypeRowCopiesItsDefaults) {
  FTPROF p = fresh();
  p.host = FT_CMS;
  ftprof_select_file_type(&p, 11, true);  // SCRIPT 132, flags 0xAC: tabs, u, mixed, V
  EXPECT_EQ(132, p.lrecl);
  EXPECT_EQ(1, p.text);
  EXPECT_EQ(1, p.tabs);
  EXPECT_EQ(1, p.u);
  EXPECT_EQ(1, p.keep_case);
  EXPECT_EQ(FT_RECFM_V, p.recfm);
  p.host = FT_TSO;
  ftprof_select_file_type(&p, 13, true);  // PCBIN, flags 0x1C1: binary, mixed, VB, tracks
  EXPECT_EQ(0, p.text);
  EXPECT_EQ(FT_RECFM_V, p.recfm);
  EXPECT_EQ(FT_KEEP_BLOCKED, p.keep);
  EXPECT_EQ(FT_UNIT_TRACKS, p.space_unit);
  EXPECT_EQ(8, p.dirblocks);
  EXPECT_EQ(3120, p.blksize);
  // With false only the row number changes. Block size 3120 and record length 255 stay from PCBIN,
  // so values loaded from a profile are not overwritten by row defaults.
  ftprof_select_file_type(&p, 0, false);  // while loading: the row only
  EXPECT_EQ(0, p.type_row);
  EXPECT_EQ(3120, p.blksize);
  EXPECT_EQ(255, p.lrecl);
}

// The array has room for five entries, the largest count expected here.
TEST(Ftprof, CodePageCombo) {
  uint16_t cps[5];
  ASSERT_EQ(3, ft_code_pages_for(5, false, cps));
  EXPECT_EQ(865, cps[2]);
  ASSERT_EQ(2, ft_code_pages_for(7, false, cps));
  EXPECT_EQ(5, ft_code_pages_for(7, true, cps));
  // The third entry is looked at only when three were returned; with another count the comparison
  // gets 0 and fails.
  EXPECT_EQ(860, ft_code_pages_for(13, false, cps) == 3 ? cps[2] : 0);
}

}  // namespace
