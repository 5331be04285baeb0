// Character services: ToAscii, key and character lookups, key names, ANSI/OEM conversion, with
// the built-in layout and with layout libraries (a sound one and a damaged one).
#include <cstring>

#include "kbd_fixture.h"
#include "win16/desktop.h"
#include "win16/kernel.h"

namespace {

// ---- a layout library: AltGr, dead keys, compositions, Caps Lock lists ----------------------------
struct SegmentBuilder {
  BYTE bytes[256] = {};
  WORD used = 0;
  // Appends a run and returns its offset, which is what the layout header stores. There is no
  // bounds check; the layout below uses 30 of the 256 bytes.
  WORD put(std::initializer_list<BYTE> run) {
    WORD at = used;
    for (BYTE b : run) bytes[used++] = b;
    return at;
  }
};

// Low byte first, the order in which kb_header_word reads it.
void put_word(LPBYTE h, int off, WORD v) {
  h[off] = LOBYTE(v);
  h[off + 1] = HIBYTE(v);
}

// Rebuilt in place on every load but registered once, so the selector stays valid from test to
// test.
SegmentBuilder g_layout;
WORD g_layout_sel;
int g_get_kbd_table_type = -1;
// Copied into the header when the library is asked for its tables, so a test must change it before
// loading.
BYTE g_layout_flags = KBH_FLAG_ALTGR;

// The header holds counts from offset 2, key list offsets from 18 and character list offsets from
// 34. Character table n uses 2+2n, 18+2n and 34+2n, so table 2 has its count at 6, keys at 22 and
// characters at 38. Compositions break the pattern with 16, 28 and 44.
DWORD TestGetKbdTable(WORD type, LPBYTE vk_table, LPBYTE h) {
  g_get_kbd_table_type = type;
  g_layout = SegmentBuilder{};
  SegmentBuilder& s = g_layout;
  std::memset(h, 0, KB_HEADER_SIZE);
  h[KBH_FLAGS] = g_layout_flags;
  // table 0: '1', ',', 'ü' (Caps Lock swaps it), '#' only on F13's key
  put_word(h, 2, 4);
  put_word(h, 18, s.put({0x31, 0xBC, 0xBA, 0x7C}));
  // Two characters for each key of the list above, unshifted then shifted: BCh gives ',' and ';'.
  put_word(h, 34, s.put({'1', '!', ',', ';', 0xFC, 0xDC, '#', '#'}));
  // table 2 (Ctrl+Alt): Q gives '@'
  put_word(h, 6, 1);
  put_word(h, 22, s.put({0x51}));
  put_word(h, 38, s.put({'@'}));
  // Tables with a count of zero still get an offset inside the segment.
  WORD empty = s.put({0});
  put_word(h, 4, 0);
  put_word(h, 20, empty);
  put_word(h, 36, empty);
  put_word(h, 8, 0);
  put_word(h, 24, empty);
  put_word(h, 40, empty);
  // dead keys on DDh: acute unshifted, grave shifted
  put_word(h, 10, 4);
  // Pairs of key and shift state. The count of 4 is the length of this run, not the number of dead
  // keys, which is two; the compositions count the same way.
  put_word(h, 26, s.put({0xDD, 0x00, 0xDD, 0x01}));
  put_word(h, 42, s.put({0xB4, 0x60}));
  // compositions: acute e, grave a
  put_word(h, 16, 4);
  put_word(h, 28, s.put({'e', 0xB4, 'a', 0x60}));
  put_word(h, 44, s.put({0xE9, 0xE0}));
  // Caps Lock: C0h gives Ö; BAh swaps
  put_word(h, 12, 1);
  put_word(h, 30, s.put({0xC0}));
  put_word(h, 46, s.put({0xD6}));
  put_word(h, 14, 1);
  put_word(h, 32, s.put({0xBA}));
  // Y and Z change places
  vk_table[0x15] = 0x5A;
  vk_table[0x2C] = 0x59;
  if (!g_layout_sel) g_layout_sel = pchw_segment_register(s.bytes, sizeof s.bytes);
  return MAKELONG(0, g_layout_sel);
}

// "Strg" needs five bytes with its NUL, so a size of 4 or less gives an empty string and length 0.
// Other numbers come back as K and the number, which lets a test see which one the driver asked
// for.
int TestGetKeyString(WORD number, LPSTR buf, int size) {
  if (number == 4) {
    lstrcpy(buf, size > 4 ? "Strg" : "");
    return size > 4 ? 4 : 0;
  }
  return wsprintf(buf, "K%d", number);
}

const ModuleExport kLayoutExports[] = {
    {1, "GetKbdTable", (FARPROC)TestGetKbdTable},
    {2, "GetKeyString", (FARPROC)TestGetKeyString},
};
DESKTOP_LIBRARY("KBDTEST", kLayoutExports, DESKTOP_COUNT(kLayoutExports));

// A damaged layout: counts and offsets that run past its segment.
BYTE g_bad_segment[16];
WORD g_bad_sel;
DWORD BadGetKbdTable(WORD, LPBYTE, LPBYTE h) {
  // The sum is cut to 16 bits: offset 2 gets FFF2h, offset 16 wraps to 0, and offset 46 gets
  // 001Eh, beyond the 16 bytes of the segment. The flags byte below offset 2 is not written.
  for (int off = 2; off < KB_HEADER_SIZE; off += 2) put_word(h, off, static_cast<WORD>(0xFFF0 + off));
  put_word(h, 2, 3);
  put_word(h, 18, 14);   // three virtual keys from offset 14 of a 16-byte segment
  if (!g_bad_sel) g_bad_sel = pchw_segment_register(g_bad_segment, sizeof g_bad_segment);
  return MAKELONG(0, g_bad_sel);
}
const ModuleExport kBadExports[] = {{1, "GetKbdTable", (FARPROC)BadGetKbdTable}};
DESKTOP_LIBRARY("KBDBAD", kBadExports, DESKTOP_COUNT(kBadExports));

// A library that is no layout library.
void Nothing() {}
// It loads like any library, but looking up GetKbdTable in it fails.
const ModuleExport kOtherExports[] = {{1, "Nothing", (FARPROC)Nothing}};
DESKTOP_LIBRARY("NOTKBD", kOtherExports, DESKTOP_COUNT(kOtherExports));

class Chars : public KbdTest {
 protected:
  void SetUp() override {
    KbdTest::SetUp();
    load(kb_build_widekey);
  }
  // Virtual key with the keys named down (10h Shift, 11h Ctrl, 12h Alt, 14h Caps Lock on).
  int to_ascii(BYTE vk, std::initializer_list<BYTE> held = {}, BYTE scan = 0, WORD flags = 0) {
    // Caps Lock is a toggle, so its state is bit 0; the other keys are down, which is bit 7. The
    // CCh filling shows whether the call wrote to the buffer.
    BYTE ks[256] = {};
    for (BYTE k : held) ks[k] = k == 0x14 ? 1 : 0x80;
    buf_[0] = buf_[1] = 0xCC;
    return kb_toascii(&d_, vk, scan, ks, buf_, flags);
  }
  BYTE buf_[2];
};

struct AsciiCase {
  const char* what;
  BYTE vk;
  std::vector<BYTE> held;
  // The number of characters returned. ch is compared even when this is 0, so those cases also
  // require the first buffer byte to be cleared.
  int result;
  BYTE ch;
};

class BuiltinToAscii : public Chars, public ::testing::WithParamInterface<AsciiCase> {};

TEST_P(BuiltinToAscii, GivesTheCharacter) {
  const AsciiCase& c = GetParam();
  BYTE ks[256] = {};
  for (BYTE k : c.held) ks[k] = k == 0x14 ? 1 : 0x80;
  BYTE buf[2] = {0xCC, 0xCC};
  EXPECT_EQ(kb_toascii(&d_, c.vk, 0x10, ks, buf, 0), c.result) << c.what;
  EXPECT_EQ(buf[0], c.ch) << c.what;
  if (c.result == 1) {
    EXPECT_EQ(buf[1], 0) << c.what;
  }
}

// Two cases expect a zero byte for different reasons: Ctrl Shift 2 produces the character NUL and
// returns 1, while Ctrl 2 produces nothing and returns 0. Only the result tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Keys, BuiltinToAscii,
    ::testing::Values(AsciiCase{"letter", 0x41, {}, 1, 'a'}, AsciiCase{"Shift letter", 0x41, {0x10}, 1, 'A'},
                      AsciiCase{"Caps Lock letter", 0x41, {0x14}, 1, 'A'},
                      AsciiCase{"Caps Lock Shift letter", 0x41, {0x14, 0x10}, 1, 'a'},
                      AsciiCase{"Ctrl letter", 0x43, {0x11}, 1, 0x03},
                      AsciiCase{"Alt letter loses the Alt", 0x41, {0x12}, 1, 'a'},
                      AsciiCase{"Shift 2", 0x32, {0x10}, 1, '@'},
                      AsciiCase{"Caps Lock leaves digits", 0x32, {0x14}, 1, '2'},
                      AsciiCase{"Ctrl 2 gives nothing", 0x32, {0x11}, 0, 0},
                      AsciiCase{"Ctrl Shift 2", 0x32, {0x11, 0x10}, 1, 0x00},
                      AsciiCase{"Ctrl Shift 6", 0x36, {0x11, 0x10}, 1, 0x1E},
                      AsciiCase{"Ctrl Backspace", 0x08, {0x11}, 1, 0x7F},
                      AsciiCase{"Ctrl Shift Backspace gives nothing", 0x08, {0x11, 0x10}, 0, 0},
                      AsciiCase{"keypad digit", 0x65, {}, 1, '5'},
                      AsciiCase{"Ctrl keypad digit", 0x65, {0x11}, 0, 0},
                      AsciiCase{"keypad multiply", 0x6A, {}, 1, '*'},
                      AsciiCase{"OEM key DFh is FFh: none", 0xDF, {}, 0, 0},
                      AsciiCase{"F1 has no character", 0x70, {}, 0, 0},
                      AsciiCase{"Ctrl Alt without an AltGr table", 0x51, {0x11, 0x12}, 0, 0}));

// A key without a character is the occasion to copy lock states into the BIOS flags. The first
// call expects Caps Lock 40h plus Scroll Lock 10h, and both lights.
TEST_F(Chars, NoCharacterBringsCapsAndScrollLockInLineWithTheKeyState) {
  BYTE ks[256] = {};
  ks[0x14] = 1;
  ks[0x91] = 1;
  BYTE buf[2];
  EXPECT_EQ(kb_toascii(&d_, 0x70, 0x3B, ks, buf, 0), 0);
  EXPECT_EQ(bios17() & 0x50, 0x50);
  EXPECT_EQ(pchw_lights(), 0x05);
  ks[0x90] = 1;
  ks[0x14] = 0;
  EXPECT_EQ(kb_toascii(&d_, 0, 0, ks, buf, 0), 0);  // virtual key 0 sets all three locks
  // Num Lock 20h and Scroll Lock 10h are now on, and Caps Lock has been turned off again.
  EXPECT_EQ(bios17() & 0x70, 0x30);
}

struct AltCase {
  const char* what;
  std::vector<BYTE> digits;  // keypad scan codes
  int result;
  BYTE ch;
};

class AltKeypad : public Chars, public ::testing::WithParamInterface<AltCase> {};

// Alt goes down, the digits are typed, and the character appears only when Alt is released. Each
// digit passes the same virtual key 60h, so the scan code alone must decide its value.
TEST_P(AltKeypad, EntersACharacterByNumber) {
  const AltCase& c = GetParam();
  BYTE ks[256] = {};
  ks[0x12] = 0x80;
  BYTE buf[2] = {0xCC, 0xCC};
  EXPECT_EQ(kb_toascii(&d_, 0x12, 0x38, ks, buf, 0), 0);
  for (BYTE scan : c.digits) {
    EXPECT_EQ(kb_toascii(&d_, 0x60, scan, ks, buf, 0), 0) << c.what;  // digit down
    EXPECT_EQ(kb_toascii(&d_, 0x60, scan, ks, buf, 0), 0) << c.what;  // its repeat changes nothing
    // Bit 15 of the scan word marks a release, which also makes the digit count again if the same
    // key is pressed next.
    EXPECT_EQ(kb_toascii(&d_, 0x60, static_cast<WORD>(0x8000 | scan), ks, buf, 0), 0);
  }
  ks[0x12] = 0;
  BYTE fresh[2] = {0xCC, 0xCC};  // the release may come with another buffer
  EXPECT_EQ(kb_toascii(&d_, 0x12, 0x8038, ks, fresh, 0), c.result) << c.what;
  EXPECT_EQ(fresh[0], c.ch) << c.what;
}

// Keypad scan codes follow the position of the keys, not their digits, hence this list.
constexpr BYTE K0 = 0x52, K1 = 0x4F, K2 = 0x50, K3 = 0x51, K5 = 0x4C, K6 = 0x4D, K7 = 0x47;
// 0233 is ANSI 233, E9h, taken as it is. 130 is OEM 82h, which converts to the same E9h. 2567
// leaves 7 after taking off 2560. A number of zero counts as no character.
INSTANTIATE_TEST_SUITE_P(
    Numbers, AltKeypad,
    ::testing::Values(AltCase{"leading 0 keeps the ANSI code", {K0, K2, K3, K3}, 1, 0xE9},
                      AltCase{"OEM code converted", {K1, K3, K0}, 1, 0xE9},
                      AltCase{"wraps modulo 256", {K2, K5, K6, K7}, 1, 0x07},
                      AltCase{"no digits", {}, 0, 0}, AltCase{"zero", {K0}, 0, 0}));

TEST_F(Chars, AltKeypadIgnoresDigitsWhenAskedTo) {
  BYTE ks[256] = {};
  ks[0x12] = 0x80;
  BYTE buf[2];
  kb_toascii(&d_, 0x12, 0x38, ks, buf, 0);
  // Flag value 2 makes the call ignore the digit, so the number is still zero when Alt is
  // released.
  EXPECT_EQ(kb_toascii(&d_, 0x61, K1, ks, buf, 2), 0);
  EXPECT_EQ(buf[0], 0);
  ks[0x12] = 0;
  EXPECT_EQ(kb_toascii(&d_, 0x12, 0x8038, ks, buf, 0), 0);
}

class LayoutChars : public Chars {
 protected:
  // The layout name has to be in system.ini before load, because the library is chosen when the
  // tables are loaded.
  void SetUp() override {
    KbdTest::SetUp();
    ini("keyboard.dll", "kbdtest.dll");
    load(kb_build_widekey);
  }
};

TEST_F(LayoutChars, NewTableLoadsTheLayoutLibraryAndItsTables) {
  EXPECT_EQ(g_get_kbd_table_type, 4);
  EXPECT_NE(d_.layout_lib, 0);
  EXPECT_EQ(d_.table_seg, g_layout_sel);
  // The library swapped the entries for scan codes 15h and 2Ch in the driver's own table, so the
  // change shows in the interrupt path as well as in the lookups.
  keys({0x15, 0x2C});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x5A, 0x15), down(0x59, 0x2C)}));
  EXPECT_EQ(to_ascii(0x31, {0x10}), 1);
  EXPECT_EQ(buf_[0], '!');
  EXPECT_EQ(to_ascii(0x51, {0x11, 0x12}), 1);
  EXPECT_EQ(buf_[0], '@');
  // C0h has a Caps Lock character of its own, while BAh is on the swap list: Caps Lock gives its
  // shifted character, and Shift on top of that gives the unshifted one back.
  EXPECT_EQ(to_ascii(0xC0, {0x14}), 1);
  EXPECT_EQ(buf_[0], 0xD6);
  EXPECT_EQ(to_ascii(0xBA, {0x14}), 1) << "Caps Lock swap list";
  EXPECT_EQ(buf_[0], 0xDC);
  EXPECT_EQ(to_ascii(0xBA, {0x14, 0x10}), 1);
  EXPECT_EQ(buf_[0], 0xFC);
}

// The dead key is remembered in the driver between calls. Acute then E matches a composition and
// gives one character. Grave then X matches none, so both characters come out and the result is 2.
TEST_F(LayoutChars, DeadKeysComposeOrGiveBothCharacters) {
  EXPECT_EQ(to_ascii(0xDD), -1);
  EXPECT_EQ(buf_[0], 0xB4);
  EXPECT_EQ(to_ascii(0x45), 1);
  EXPECT_EQ(buf_[0], 0xE9);
  EXPECT_EQ(to_ascii(0xDD, {0x10}), -1);
  EXPECT_EQ(to_ascii(0x58), 2);
  EXPECT_EQ(buf_[0], 0x60);
  EXPECT_EQ(buf_[1], 'x');
  EXPECT_EQ(to_ascii(0x58), 1) << "nothing pending any more";
  EXPECT_EQ(buf_[0], 'x');
}

TEST_F(LayoutChars, AltGrIsCtrlAndAlt) {
  // The second E0 38h is a repeat and must add no event, so six bytes of input give four events.
  keys({0xE0, 0x38, 0xE0, 0x38, 0xE0, 0xB8});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x11, 0x1D), down(0x12, 0x38, true),
                                                 up(0x11, 0x1D), up(0x12, 0x38, true)}));
}

// The real Ctrl goes down while the faked one is held. Releasing the right Alt still ends the
// faked Ctrl, and the real key's later release sends a second Ctrl up.
TEST_F(LayoutChars, AltGrReleaseAfterARealCtrlStillReleasesTheFakedCtrl) {
  keys({0xE0, 0x38, 0x1D, 0xE0, 0xB8, 0x9D});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x11, 0x1D), down(0x12, 0x38, true),
                                                 down(0x11, 0x1D), up(0x11, 0x1D),
                                                 up(0x12, 0x38, true), up(0x11, 0x1D)}));
}

TEST_F(KbdTest, ShiftLockLayoutsSendCapsLockOnlyToLockAndShiftToUnlock) {
  // The flag only needs to be set during load, since the driver keeps its own copy of the header.
  // It is put back at once for the tests that follow.
  g_layout_flags = KBH_FLAG_SHIFTLOCK;
  ini("keyboard.dll", "kbdtest");
  load(kb_build_widekey);
  g_layout_flags = KBH_FLAG_ALTGR;
  const KeyEvent caps_down = down(0x14, 0x3A), caps_up = up(0x14, 0x3A);
  // Both Caps Lock events come from the press; the release BAh adds nothing.
  keys({0x3A, 0xBA});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{caps_down, caps_up}));
  pchw_poke(0x40, 0x17, 0x40);  // Windows' key state now has Caps Lock on (TOASCII keeps 40:17)
  key_events().clear();
  keys({0x3A, 0xBA});
  EXPECT_TRUE(key_events().empty()) << "a second Caps Lock does not unlock";
  // The Caps Lock pair comes before the Shift press, so Windows unlocks first and then sees an
  // ordinary Shift.
  keys({0x2A, 0xAA});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{caps_down, caps_up, down(0x10, 0x2A), up(0x10, 0x2A)}));
}

TEST_F(LayoutChars, GetTableSegMakesTheBuiltInTablesCurrent) {
  ASSERT_EQ(d_.table_seg, g_layout_sel);
  EXPECT_EQ(kb_get_table_seg(&d_), d_.builtin_sel);
  EXPECT_EQ(d_.table_seg, d_.builtin_sel);
  // The layout's header now points into the smaller built-in segment: lookups stay inside it
  // (the sanitizer build sees any read past it).
  for (int vk = 1; vk < 256; vk++) to_ascii(static_cast<BYTE>(vk), {0x10});
  for (int ch = 1; ch < 256; ch++) kb_vkkeyscan(&d_, static_cast<BYTE>(ch));
}

TEST_F(LayoutChars, LookupsUseTheLayout) {
  EXPECT_EQ(kb_vkkeyscan(&d_, '#'), 0x7C);
  EXPECT_EQ(kb_oemkeyscan(&d_, '#'), 0xFFFFFFFFu) << "F13's key lies beyond the first 58 codes";
  // The high word is the shift state, here 2 for Shift, and the low word is scan code 33h.
  EXPECT_EQ(kb_oemkeyscan(&d_, ';'), 0x00020033u);
  // The high byte combines Ctrl 2 and Alt 4, and the low byte 51h is the Q key.
  EXPECT_EQ(kb_vkkeyscan(&d_, '@'), 0x0651);
  EXPECT_EQ(kb_oemkeyscan(&d_, '@'), 0xFFFFFFFFu) << "needs Alt";
  // The top bit marks a dead key; the low byte is its character.
  EXPECT_EQ(kb_mapvirtualkey(&d_, 0xDD, 2), 0x80B4) << "dead key";
  char name[16];
  // The scan code sits in bits 16 to 23 of the key data.
  EXPECT_EQ(kb_getkeynametext(&d_, 0x1D0000, name, sizeof name), 4);
  EXPECT_STREQ(name, "Strg");
  EXPECT_EQ(kb_getkeynametext(&d_, 0x1B0000, name, sizeof name), 3) << "scan 1Bh: dead acute";
  EXPECT_STREQ(name, "K68");
}

// An empty name is enough to go back: scan code 15h is Y again, and DDh is a plain bracket instead
// of a dead key.
TEST_F(LayoutChars, NoLayoutNamedAnyMoreRestoresTheBuiltInTables) {
  ini("keyboard.dll", "");
  kb_newtable(&d_);
  EXPECT_EQ(d_.layout_lib, 0);
  EXPECT_EQ(d_.table_seg, d_.builtin_sel);
  keys({0x15});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x59, 0x15)}));
  EXPECT_EQ(to_ascii(0xDD), 1);
  EXPECT_EQ(buf_[0], ']');
}

TEST_F(KbdTest, ADamagedOrForeignLayoutLibraryGivesNoCharactersAndNoCrash) {
  ini("keyboard.dll", "kbdbad");
  load(kb_build_widekey);
  BYTE ks[256] = {};
  BYTE buf[2];
  for (int vk = 1; vk < 256; vk++) {
    // Letters and keypad digits are left out, because their characters do not depend on the
    // damaged tables.
    if (vk >= 0x41 && vk <= 0x5A) continue;
    if (vk >= 0x60 && vk <= 0x69) continue;
    EXPECT_EQ(kb_toascii(&d_, static_cast<WORD>(vk), 0x10, ks, buf, 0), 0) << vk;
  }
  EXPECT_EQ(kb_vkkeyscan(&d_, '1'), -1);
  EXPECT_EQ(kb_mapvirtualkey(&d_, 0xBC, 2), 0);

  // A second load on the same driver must drop the damaged layout and fall back to the built-in
  // one, so '2' works again.
  ini("keyboard.dll", "notkbd");
  kb_newtable(&d_);
  EXPECT_EQ(d_.layout_lib, 0);
  EXPECT_EQ(kb_toascii(&d_, 0x32, 0x03, ks, buf, 0), 1);
  EXPECT_EQ(buf[0], '2');
}

TEST_F(Chars, CharacterLookups) {
  struct Row {
    BYTE ch;
    SHORT vk;
  };
  // The high byte is the shift state, 1 for Shift and 2 for Ctrl: 01h is Ctrl+A, so 241h. A
  // character that no key gives returns -1.
  for (Row r : {Row{'A', 0x141}, Row{'a', 0x41}, Row{'@', 0x132}, Row{'1', 0x31}, Row{' ', 0x20},
                Row{'~', 0x1C0}, Row{0x01, 0x241}, Row{0x1C, 0x2DC}, Row{0xE9, -1}}) {
    EXPECT_EQ(kb_vkkeyscan(&d_, r.ch), r.vk) << int(r.ch);
  }
  struct OemRow {
    BYTE oem;
    DWORD result;
  };
  // Here the shift state is in the high word and uses other values, 2 for Shift and 4 for Ctrl:
  // 03h is Ctrl with scan code 2Eh.
  for (OemRow r : {OemRow{'a', 0x1E}, OemRow{'A', 0x2001E}, OemRow{'\r', 0x1C}, OemRow{0x03, 0x4002E},
                   OemRow{'!', 0x20002}, OemRow{'?', 0x20035}, OemRow{0x82, 0xFFFFFFFF},
                   OemRow{0xB0, 0xFFFFFFFF}}) {
    EXPECT_EQ(kb_oemkeyscan(&d_, r.oem), r.result) << int(r.oem);
  }
}

TEST_F(Chars, MapVirtualKey) {
  EXPECT_EQ(kb_mapvirtualkey(&d_, 0x60, 1), 0x7C);
  EXPECT_EQ(kb_mapvirtualkey(&d_, 0x7C, 0), 0x60);
  // The table has 133 entries, so 132 is the last valid code and 133 the first outside it.
  EXPECT_EQ(kb_mapvirtualkey(&d_, 133, 1), 0);
  EXPECT_EQ(kb_mapvirtualkey(&d_, 0x1234, 1), 0);
  EXPECT_EQ(kb_mapvirtualkey(&d_, 0x97, 0), 0) << "no scan code";
  EXPECT_EQ(kb_mapvirtualkey(&d_, 0x41, 2), 0x41);
  EXPECT_EQ(kb_mapvirtualkey(&d_, 0xBC, 2), ',');
  EXPECT_EQ(kb_mapvirtualkey(&d_, 0xDF, 2), 0) << "FFh is no character";
}

struct NameCase {
  DWORD key;
  // The buffer size counts the terminating NUL. With size 3 "Esc" is cut to "Es", and with size 1
  // only the NUL fits.
  int size;
  int result;
  const char* name;
};

class KeyNames : public Chars, public ::testing::WithParamInterface<NameCase> {};

TEST_P(KeyNames, NamesTheKey) {
  const NameCase& c = GetParam();
  char buf[32];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(kb_getkeynametext(&d_, c.key, buf, c.size), c.result) << std::hex << c.key;
  // A null name means the buffer is left unchecked, as for a size of zero.
  if (c.name) {
    EXPECT_STREQ(buf, c.name);
  }
}

// Bit 24 marks an extended key. Bit 25 asks for a name without left or right, so "Right Ctrl"
// becomes "Ctrl".
constexpr DWORD EXT = 1u << 24, SIDELESS = 1u << 25;
INSTANTIATE_TEST_SUITE_P(
    Names, KeyNames,
    ::testing::Values(NameCase{0x1D0000 | EXT, 32, 10, "Right Ctrl"},
                      NameCase{0x1D0000 | EXT | SIDELESS, 32, 4, "Ctrl"},
                      NameCase{0x360000, 32, 11, "Right Shift"},
                      NameCase{0x360000 | SIDELESS, 32, 5, "Shift"},
                      NameCase{0x010000, 3, 2, "Es"}, NameCase{0x010000, 32, 3, "Esc"},
                      NameCase{0x1E0000, 32, 1, "A"}, NameCase{0x1E0000, 1, 0, ""},
                      NameCase{0x390000, 32, 5, "Space"}, NameCase{0x3B0000, 32, 2, "F1"},
                      NameCase{0x350000 | EXT, 32, 5, "Num /"}, NameCase{0x350000, 32, 1, "/"},
                      NameCase{0x1C0000 | EXT | SIDELESS, 32, 5, "Enter"},
                      NameCase{0x620000, 32, 3, "F13"}, NameCase{0x7F0000 | EXT, 32, 0, nullptr},
                      NameCase{0x010000, 0, 0, nullptr}));

TEST_F(Chars, AnsiOemRoundTrips) {
  EXPECT_EQ(kb_ansi_to_oem_char(&d_, 0xE9), 0x82);
  EXPECT_EQ(kb_oem_to_ansi_char(&d_, 0x82), 0xE9);
  // OEM codes below 20h are converted too, unlike the range 20h to 7Fh checked at the end.
  EXPECT_EQ(kb_oem_to_ansi_char(&d_, 0x0F), 0xA4);
  EXPECT_EQ(kb_get_kb_codepage(&d_), 437);
  // Every ANSI character that has an OEM character of its own comes back unchanged.
  int round_trips = 0;
  for (int a = 0xA0; a <= 0xFF; a++) {
    BYTE o = kb_ansi_to_oem_char(&d_, static_cast<BYTE>(a));
    // A result below 80h may stand for several ANSI characters, so it is not expected to convert
    // back.
    if (o < 0x80) continue;
    EXPECT_EQ(kb_oem_to_ansi_char(&d_, o), a) << std::hex << a;
    round_trips++;
  }
  // Keeps the loop from passing with nearly everything skipped.
  EXPECT_GT(round_trips, 40);
  for (int c = 0x20; c < 0x80; c++) {
    EXPECT_EQ(kb_ansi_to_oem_char(&d_, static_cast<BYTE>(c)), c);
    EXPECT_EQ(kb_oem_to_ansi_char(&d_, static_cast<BYTE>(c)), c);
  }
}

TEST_F(Chars, StringAndBufferConversions) {
  char out[16];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(kb_ansitooem(&d_, "caf\xE9", out), -1);
  EXPECT_STREQ(out, "caf\x82");
  // The four characters end with a NUL at index 4, so index 5 must still hold the filling.
  EXPECT_EQ(out[5], 'x') << "stops after the NUL";
  char back[16];
  kb_oemtoansi(&d_, out, back);
  EXPECT_STREQ(back, "caf\xE9");
  // Source and destination may be the same string, since each byte is replaced by exactly one
  // byte.
  char inplace[] = "\xE9t\xE9";
  kb_ansitooem(&d_, inplace, inplace);
  EXPECT_STREQ(inplace, "\x82t\x82");

  // The buffer form goes by count, so the zero in the middle does not end it. The fifth
  // destination byte must stay 1, and a count of zero writes nothing.
  const BYTE src[4] = {0xE9, 0x00, 0xE0, 0x41};
  BYTE dst[5] = {1, 1, 1, 1, 1};
  kb_ansitooem_buff(&d_, src, dst, 4);
  EXPECT_EQ(std::vector<BYTE>(dst, dst + 5), (std::vector<BYTE>{0x82, 0x00, 0x85, 0x41, 1}));
  BYTE none[1] = {7};
  kb_oemtoansi_buff(&d_, src, none, 0);
  EXPECT_EQ(none[0], 7);
}

// The exports through the desktop's module table, as Windows and the transfer programs use them.
TEST_F(KbdTest, EachBuildIsALibraryModuleWithTheDriverExports) {
  for (const char* name : {"KEYBOARD", "WIDEKEY", "ORBKEY", "PLKEY", "RNKEY", "PLSKEY"}) {
    HINSTANCE h = LoadLibrary(name);
    ASSERT_GE(h, 32) << name;
    // Exports are looked up both by ordinal and by name, because callers use either.
    auto inquire = (WORD(*)(LPBYTE))GetProcAddress(h, MAKEINTRESOURCE(1));
    ASSERT_NE(inquire, nullptr) << name;
    BYTE info[6];
    EXPECT_EQ(inquire(info), 6);
    EXPECT_EQ(std::vector<BYTE>(info, info + 6), (std::vector<BYTE>{0xFF, 0xFE, 0xFF, 0xFE, 4, 0}));
    auto codepage = (WORD(*)())GetProcAddress(h, "GETKBCODEPAGE");
    ASSERT_NE(codepage, nullptr);
    EXPECT_EQ(codepage(), 437);
    auto to_oem = (int (*)(LPCSTR, LPSTR))GetProcAddress(h, MAKEINTRESOURCE(5));
    char out[4];
    EXPECT_EQ(to_oem("\xE9", out), -1);
    EXPECT_EQ(static_cast<BYTE>(out[0]), 0x82);
    FreeLibrary(h);
  }
  // Module names are matched without regard to case, and KEYBOARD and WIDEKEY share one driver
  // state.
  EXPECT_EQ(kb_driver_of("keyboard"), kb_driver_of("WIDEKEY"));
  EXPECT_NE(kb_driver_of("ORBKEY"), kb_driver_of("WIDEKEY"));
  EXPECT_EQ(kb_driver_of("nokey"), nullptr);
}

TEST_F(KbdTest, TheInstalledModuleHooksInt9ThroughItsExports) {
  HINSTANCE h = LoadLibrary("PLSKEY");
  ASSERT_GE(h, 32);
  auto enable = (void (*)(KBEVENTPROC, LPBYTE))GetProcAddress(h, "ENABLE");
  auto disable = (void (*)())GetProcAddress(h, MAKEINTRESOURCE(3));
  enable(record_event, keystate_);
  // The vector's tag is the name of the build that kb_enable installed.
  EXPECT_STREQ(dos_get_vector(0x09).tag, "PLSKEY");
  // The raw byte 1Bh leaves this build's translation step as scan code 2Bh, and the event must
  // carry the translated code.
  keys({0x1B});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0xDC, 0x2B)}));
  // Gives the vector back before the module is freed; otherwise INT 9 would still lead to this
  // driver in later tests.
  disable();
  EXPECT_STREQ(dos_get_vector(0x09).tag, "bios int 9");
  FreeLibrary(h);
}

}  // namespace
