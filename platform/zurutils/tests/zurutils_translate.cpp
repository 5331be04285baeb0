// Translate tables: every character that has a buffer code goes there and back, for every host
// language and both code page modes, and the fixed points of the buffer code hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <iconv.h>
#include <unistd.h>

#include "zurutils/zurutils.h"

namespace {

struct Tables {
  BYTE ebcdic_to_buffer[256];
  BYTE ansi_to_buffer[256];
  BYTE buffer_to_ansi[256];
  BYTE buffer_to_ebcdic[256];  // rebuilt as the engine rebuilds it: the lowest EBCDIC code wins
  bool variant;
};

Tables load(WORD language, bool code_page_mode) {
  Tables t{};
  t.variant = zurutils_national_variant(language, code_page_mode);
  EXPECT_TRUE(zurutils_translate_table(2, language, t.variant, code_page_mode, t.ebcdic_to_buffer));
  EXPECT_TRUE(zurutils_translate_table(3, language, t.variant, code_page_mode, t.ansi_to_buffer));
  EXPECT_TRUE(zurutils_translate_table(4, language, t.variant, code_page_mode, t.buffer_to_ansi));
  for (int i = 255; i >= 1; i--) t.buffer_to_ebcdic[t.ebcdic_to_buffer[i]] = static_cast<BYTE>(i);
  t.buffer_to_ebcdic[0] = 0;
  return t;
}

// The Latin-1 characters the buffer code has no room for.
bool unrepresentable(BYTE ch) {
  return ch == 0xAD || ch == 0xB9 || ch == 0xB3 || ch == 0xD0 || ch == 0xF0 || ch == 0xDE || ch == 0xFE;
}

bool is_char(int c) { return (c >= 0x20 && c < 0x7F) || c >= 0xA0; }

// The character an EBCDIC code stands for in a language's host code page, from the C library's
// converter, which knows the IBM code pages independently of the library under test.
// 0 when the converter has no such page or the code has no Latin-1 character.
BYTE page_char(WORD lang, BYTE e) {
  std::string name = "IBM" + std::string(zurutils_language_code_page(lang) < 100 ? "0" : "") +
                     std::to_string(zurutils_language_code_page(lang));
  iconv_t cd = iconv_open("ISO-8859-1", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in = static_cast<char>(e);
  char out = 0;
  char* ip = &in;
  char* op = &out;
  size_t il = 1, ol = 1;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  return r == static_cast<size_t>(-1) || ol != 0 ? 0 : static_cast<BYTE>(out);
}

TEST(TranslateTables, EveryCharacterWithABufferCodeRoundTrips) {
  for (WORD lang = 0; lang < ZUR_HOST_LANGUAGES; lang++) {
    for (bool cp_mode : {false, true}) {
      SCOPED_TRACE("language " + std::to_string(lang) + (cp_mode ? " code page mode" : " table mode"));
      Tables t = load(lang, cp_mode);
      // Keyboard and display: ANSI -> buffer code -> ANSI, and buffer code -> ANSI -> buffer code.
      int chars = 0;
      for (int c = 0; c < 256; c++) {
        BYTE b = t.ansi_to_buffer[c];
        if (!is_char(c)) continue;
        if (b == 0) {
          EXPECT_TRUE(unrepresentable(static_cast<BYTE>(c))) << std::hex << "ANSI " << c << " has no code";
          continue;
        }
        chars++;
        EXPECT_LT(b, 0xC0) << "a character is never a field attribute";
        EXPECT_EQ(t.buffer_to_ansi[b], c) << std::hex << "ANSI " << c << " via " << int(b);
      }
      EXPECT_EQ(chars, 191 - 7);
      for (int b = 1; b < 0xC0; b++) {
        BYTE c = t.buffer_to_ansi[b];
        if (c == 0x20 && b != 0x10) continue;  // no character here
        if (b == 0x9E || b == 0x9F) continue;  // field mark and DUP only show as ; and *
        EXPECT_EQ(t.ansi_to_buffer[c], b) << std::hex << "buffer code " << b;
      }
      // Host: EBCDIC -> buffer code -> EBCDIC through the inverse the engine builds, and the
      // character the host sent is the one shown and the one typed.
      int host_chars = 0;
      int compared = 0;
      for (int e = 0x41; e < 0xFF; e++) {
        BYTE b = t.ebcdic_to_buffer[e];
        if (b == 0) {
          BYTE sent = page_char(lang, static_cast<BYTE>(e));
          EXPECT_TRUE(sent == 0 || unrepresentable(sent)) << std::hex << "EBCDIC " << e << " lost";
          continue;
        }
        host_chars++;
        EXPECT_EQ(t.buffer_to_ebcdic[b], e) << std::hex << "EBCDIC " << e << " via " << int(b);
        BYTE shown = t.buffer_to_ansi[b];
        EXPECT_EQ(t.ansi_to_buffer[shown], b) << std::hex << "EBCDIC " << e;
        BYTE sent = page_char(lang, static_cast<BYTE>(e));
        if (sent == 0) continue;  // no converter, or no Latin-1 character: nothing to compare
        compared++;
        if (sent == 0x7C || sent == 0xA6) {
          EXPECT_EQ(shown, sent == 0x7C ? 0xA6 : 0x7C) << "vertical line and broken bar trade places";
        } else {
          EXPECT_EQ(shown, sent) << std::hex << "EBCDIC " << e << " shows what the host sent";
        }
      }
      if (compared == 0) ADD_FAILURE() << "no host character was checked against the converter";
      if (zurutils_language_code_page(lang) != 274) {  // the old Belgian page is a small one
        EXPECT_EQ(host_chars, 190 - 7);
      }
    }
  }
}

TEST(TranslateTables, AsciiFixedPointsInEveryLanguage) {
  // The ASCII characters' buffer codes, as the presentation space defines them.
  const std::pair<char, BYTE> fixed[] = {
      {' ', 0x10}, {'!', 0x19}, {'"', 0x13}, {'#', 0x2C}, {'$', 0x1A}, {'%', 0x2E}, {'&', 0x30},
      {'\'', 0x12}, {'(', 0x0D}, {')', 0x0C}, {'*', 0xBF}, {'+', 0x35}, {',', 0x33}, {'-', 0x31},
      {'.', 0x32}, {'/', 0x14}, {':', 0x34}, {';', 0xBE}, {'<', 0x09}, {'=', 0x11}, {'>', 0x08},
      {'?', 0x18}, {'@', 0x2D}, {'_', 0x2F}, {'`', 0x3D}, {'{', 0x0F}, {'|', 0x17}, {'}', 0x0E},
      {'~', 0x3B}, {'0', 0x20}, {'9', 0x29}, {'a', 0x80}, {'z', 0x99}, {'A', 0xA0}, {'Z', 0xB9},
      {'\\', 0x15},
  };
  for (WORD lang = 0; lang < ZUR_HOST_LANGUAGES; lang++) {
    for (bool cp_mode : {false, true}) {
      Tables t = load(lang, cp_mode);
      for (auto [c, b] : fixed) {
        EXPECT_EQ(t.ansi_to_buffer[static_cast<BYTE>(c)], b) << "'" << c << "' language " << lang;
      }
      EXPECT_EQ(t.buffer_to_ansi[0x10], 0x20) << "a loaded table shows blank for 0x10";
      EXPECT_EQ(t.ansi_to_buffer[0x1E], 0x9E);
      EXPECT_EQ(t.ansi_to_buffer[0x1C], 0x9F);
      for (int fa = 0xC0; fa < 0x100; fa++) EXPECT_EQ(t.buffer_to_ansi[fa], 0x20) << fa;
    }
  }
}

TEST(TranslateTables, UsHostTableAgreesWithTheEngineTableOnControlsAndAscii) {
  Tables t = load(7, false);
  // EBCDIC code -> buffer code, as the engine's own table 1 has them.
  const std::pair<BYTE, BYTE> expected[] = {
      {0x05, 0x04}, {0x0C, 0x02}, {0x0D, 0x05}, {0x15, 0x03}, {0x19, 0x01}, {0x1C, 0x9F}, {0x1E, 0x9E},
      {0x40, 0x10}, {0x4A, 0x1B}, {0x4B, 0x32}, {0x4C, 0x09}, {0x4D, 0x0D}, {0x4E, 0x35}, {0x50, 0x30},
      {0x5A, 0x19}, {0x5B, 0x1A}, {0x5C, 0xBF}, {0x5D, 0x0C}, {0x5E, 0xBE}, {0x5F, 0x36}, {0x60, 0x31},
      {0x61, 0x14}, {0x6B, 0x33}, {0x6C, 0x2E}, {0x6D, 0x2F}, {0x6E, 0x08}, {0x6F, 0x18}, {0x79, 0x3D},
      {0x7A, 0x34}, {0x7B, 0x2C}, {0x7C, 0x2D}, {0x7D, 0x12}, {0x7E, 0x11}, {0x7F, 0x13}, {0x81, 0x80},
      {0x4F, 0x16}, {0x6A, 0x17},
      {0xA1, 0x3B}, {0xC0, 0x0F}, {0xC1, 0xA0}, {0xD0, 0x0E}, {0xE0, 0x15}, {0xF0, 0x20}, {0xFF, 0x00},
      {0x00, 0x00}, {0x3F, 0x00},
  };
  for (auto [e, b] : expected) EXPECT_EQ(t.ebcdic_to_buffer[e], b) << std::hex << "EBCDIC " << int(e);
}

TEST(TranslateTables, ComposedCharactersShowAsTheirLetters) {
  // Dead-key compositions give these codes; the display table must show the composed letter.
  struct Case {
    BYTE code;
    BYTE ch;
    int mode;  // 0 plain, 1 national variant, 2 both
  } cases[] = {
      {0x40, 0xE0, 0}, {0x48, 0xE0, 1}, {0x41, 0xE8, 0}, {0x49, 0xE8, 1}, {0x42, 0xEC, 0}, {0x4B, 0xEC, 1},
      {0x43, 0xF2, 0}, {0x4C, 0xF2, 1}, {0x44, 0xF9, 0}, {0x4D, 0xF9, 1}, {0x5B, 0xE9, 0}, {0x4A, 0xE9, 1},
      {0x9D, 0xE7, 0}, {0x4F, 0xE7, 1}, {0x4E, 0xFD, 0},
      {0x55, 0xE2, 2}, {0x56, 0xEA, 2}, {0x57, 0xEE, 2}, {0x58, 0xF4, 2}, {0x59, 0xFB, 2},
      {0x50, 0xE4, 2}, {0x51, 0xEB, 2}, {0x52, 0xEF, 2}, {0x53, 0xF6, 2}, {0x54, 0xFC, 2}, {0x47, 0xFF, 2},
      {0x45, 0xE3, 2}, {0x46, 0xF5, 2}, {0x5F, 0xF1, 2}, {0x9C, 0xE5, 2},
      {0x5A, 0xE1, 2}, {0x5C, 0xED, 2}, {0x5D, 0xF3, 2}, {0x5E, 0xFA, 2},
      {0x60, 0xC0, 2}, {0x61, 0xC8, 2}, {0x62, 0xCC, 2}, {0x63, 0xD2, 2}, {0x64, 0xD9, 2},
      {0x75, 0xC2, 2}, {0x76, 0xCA, 2}, {0x77, 0xCE, 2}, {0x78, 0xD4, 2}, {0x79, 0xDB, 2},
      {0x70, 0xC4, 2}, {0x71, 0xCB, 2}, {0x72, 0xCF, 2}, {0x73, 0xD6, 2}, {0x74, 0xDC, 2},
      {0x65, 0xC3, 2}, {0x66, 0xD5, 2}, {0x6F, 0xD1, 2}, {0xBC, 0xC5, 2}, {0xBD, 0xC7, 2},
      {0x7A, 0xC1, 2}, {0x7B, 0xC9, 2}, {0x7C, 0xCD, 2}, {0x7D, 0xD3, 2}, {0x7E, 0xDA, 2}, {0x6E, 0xDD, 2},
      // the accents themselves, which a dead key followed by blank gives
      {0x3D, '`', 2}, {0x3A, '^', 2}, {0x3C, 0xA8, 2}, {0x3F, 0xB8, 2}, {0x3B, '~', 2}, {0x38, 0xB0, 2},
      {0x3E, 0xB4, 2},
  };
  for (const Case& c : cases) {
    for (int variant = 0; variant < 2; variant++) {
      if (c.mode != 2 && c.mode != variant) continue;
      EXPECT_EQ(zurutils_buffer_char(c.code, variant), c.ch) << std::hex << int(c.code) << " variant " << variant;
    }
  }
}

TEST(TranslateTables, NationalHostCharactersLandOnTheirCodes) {
  // German (273): 0x4A is A diaeresis, 0xC0 a diaeresis, 0xA1 sharp s; French (297): 0x7C a grave.
  Tables de = load(0, false);
  EXPECT_EQ(de.ebcdic_to_buffer[0x4A], 0x70);
  EXPECT_EQ(de.ebcdic_to_buffer[0xC0], 0x50);
  EXPECT_EQ(de.ebcdic_to_buffer[0xA1], 0x2A);
  Tables fr = load(9, false);
  ASSERT_TRUE(fr.variant);
  EXPECT_EQ(fr.ebcdic_to_buffer[0x7C], 0x48) << "the national variant of a grave";
  Tables fr_cp = load(9, true);
  EXPECT_EQ(fr_cp.ebcdic_to_buffer[0x7C], 0x40) << "code page mode uses the plain codes";
}

struct LoaderTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/zur-xlt-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    profile_set_windows_dir(dir.c_str());
  }
  void TearDown() override {
    zurutils_fail_translate_tables(false);
    profile_set_windows_dir(nullptr);
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
  }
};

TEST_F(LoaderTest, LoadsTheConfiguredHostLanguage) {
  BYTE table[256];
  ASSERT_NE(LOADTRANSLATETABLE(2, table), 0);
  EXPECT_EQ(table[0x4A], 0x1B) << "US English by default: cent sign";
  char ini[260];
  GETYKDINIFILENAME(ini, sizeof ini);
  ASSERT_TRUE(WritePrivateProfileString("intl", "HostLanguage", "0", ini));
  ASSERT_NE(LOADTRANSLATETABLE(2, table), 0);
  EXPECT_EQ(table[0x4A], 0x70) << "German: A diaeresis";
  WORD index = 99, mode = 99;
  GETHOSTLANGINDEX(&index, &mode);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(mode, 0);
  ASSERT_TRUE(WritePrivateProfileString("intl", "HostLanguage", "40", ini));
  EXPECT_EQ(GETHOSTLANGUAGEINDEX(), ZUR_DEFAULT_HOST_LANGUAGE) << "out of range";
}

TEST_F(LoaderTest, RefusesUnknownKindsNullTablesAndTheKnob) {
  BYTE table[256];
  EXPECT_EQ(LOADTRANSLATETABLE(1, table), 0);
  EXPECT_EQ(LOADTRANSLATETABLE(5, table), 0);
  EXPECT_EQ(LOADTRANSLATETABLE(2, nullptr), 0);
  zurutils_fail_translate_tables(true);
  EXPECT_EQ(LOADTRANSLATETABLE(3, table), 0);
}

}  // namespace
