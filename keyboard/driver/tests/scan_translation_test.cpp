// Scan codes in, keyboard events out: the interrupt path with each build's tables.
#include "kbd_fixture.h"

namespace {

// Feeds raw scan bytes through the interrupt path and compares the resulting events with tables of
// expected ones. Each ScanCase names a build, a keyboard type and subtype, the bytes and the exact
// event list; SendsTheEvents loads the driver with them, sends the bytes and compares. Two further
// tests loop over codes instead: one checks plain keys against kb_scan_to_vk, the other checks
// that a key's releases match its presses and that no prefix or shift state is left. An event
// consists of virtual key, scan code and extended flag, and down and up build the press and the
// release.
struct ScanCase {
  const char* what;
  const KBBUILD* build;
  int type;
  int subtype;
  std::vector<BYTE> bytes;
  std::vector<KeyEvent> events;
};

const BYTE VK_SHIFT = 0x10, VK_NUMLOCK = 0x90, VK_PAUSE = 0x13, VK_SNAPSHOT = 0x2C;

std::vector<ScanCase> cases() {
  const KBBUILD* W = &kb_build_widekey;
  const KBBUILD* O = &kb_build_orbkey;
  const KBBUILD* P = &kb_build_plkey;
  const KBBUILD* R = &kb_build_rnkey;
  const KBBUILD* S = &kb_build_plskey;
  // Num Lock is sent with the extended flag and Pause with the same scan code 45h without it, so
  // the flag matters in these comparisons. Ctrl with Num Lock is the exception, a Pause with the
  // flag set.
  const std::vector<KeyEvent> numlock = {down(VK_NUMLOCK, 0x45, true), up(VK_NUMLOCK, 0x45, true)};
  // Puts the two Num Lock events before the expected rest, for cases whose bytes start with 45 C5
  // to switch Num Lock on.
  auto with_numlock = [&](std::vector<KeyEvent> rest) {
    std::vector<KeyEvent> all = numlock;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  // The faked Shift as an example, after Num Lock: 2Ah presses Shift, and the first 48h sends a
  // Shift release with scan code 36h before the cursor key 26h. The repeated 48h adds only its own
  // press. C8h releases the key and then presses Shift again with 36h, and AAh at last releases
  // the real 2Ah. In the type-3 cases E0h is no prefix but the release of code 60h. Among the
  // bytes F1, FC, FE and EE, only EEh is a key release, that of 6Eh.
  return {
      {"letter press and release", W, 4, 0, {0x1E, 0x9E}, {down(0x41, 0x1E), up(0x41, 0x1E)}},
      {"terminal extra keys", W, 4, 0, {0x56, 0x57, 0x62, 0x6B},
       {down(0xE2, 0x56), down(0x7A, 0x57), down(0x7E, 0x62), down(0x82, 0x6B)}},
      {"a code without virtual key still sends its scan", W, 4, 0, {0x59, 0xD9},
       {down(0xFF, 0x59), up(0xFF, 0x59)}},
      {"F24 is released although its release byte is F0h", W, 4, 0, {0x70, 0xF0},
       {down(0x87, 0x70), up(0x87, 0x70)}},
      {"other answer bytes go to the BIOS", W, 4, 0, {0xF1, 0xFC, 0xFE, 0xEE},
       {up(0x85, 0x6E)}},
      {"E0h is no prefix on a type-3 keyboard", W, 3, 0, {0xE0}, {up(0x7C, 0x60)}},
      {"E0 Enter is extended", W, 4, 0, {0xE0, 0x1C, 0xE0, 0x9C},
       {down(0x0D, 0x1C, true), up(0x0D, 0x1C, true)}},
      {"E0 slash is the keypad divide", W, 4, 0, {0xE0, 0x35}, {down(0x6F, 0x35, true)}},
      {"enhanced Print Screen sends no Shift", W, 4, 0,
       {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA},
       {down(VK_SNAPSHOT, 1), up(VK_SNAPSHOT, 1)}},
      {"enhanced Print Screen with a Shift held sends nothing for it", W, 4, 0,
       {0x2A, 0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA, 0xAA},
       {down(VK_SHIFT, 0x2A), up(VK_SHIFT, 0x2A)}},
      {"Print Screen on a type-3 keyboard with Shift", W, 3, 0, {0x2A, 0x37, 0xB7},
       {down(VK_SHIFT, 0x2A), down(VK_SNAPSHOT, 1), up(VK_SNAPSHOT, 1)}},
      {"Pause on an enhanced keyboard", W, 4, 0, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5},
       {down(VK_PAUSE, 0x45), up(VK_PAUSE, 0x45)}},
      {"Num Lock keypad without Shift", W, 4, 0, {0x45, 0xC5, 0x47, 0xC7},
       with_numlock({down(0x67, 0x47), up(0x67, 0x47)})},
      {"Shift with Num Lock fakes a Shift release around a keypad key", W, 4, 0,
       {0x45, 0xC5, 0x2A, 0x48, 0x48, 0xC8, 0xAA},
       with_numlock({down(VK_SHIFT, 0x2A), up(VK_SHIFT, 0x36), down(0x26, 0x48), down(0x26, 0x48),
                     up(0x26, 0x48), down(VK_SHIFT, 0x36), up(VK_SHIFT, 0x2A)})},
      {"another key ends a faked Shift release", W, 4, 0, {0x45, 0xC5, 0x2A, 0x48, 0x1E},
       with_numlock({down(VK_SHIFT, 0x2A), up(VK_SHIFT, 0x36), down(0x26, 0x48),
                     down(VK_SHIFT, 0x36), down(0x41, 0x1E)})},
      {"one Shift up while the other is held sends nothing", W, 4, 0, {0x2A, 0x36, 0xAA, 0xB6},
       {down(VK_SHIFT, 0x2A), down(VK_SHIFT, 0x36), up(VK_SHIFT, 0x36)}},
      {"Ctrl with Num Lock is Pause", W, 4, 0, {0x1D, 0x45, 0xC5, 0x9D},
       {down(0x11, 0x1D), down(VK_PAUSE, 0x45, true), up(VK_PAUSE, 0x45, true), up(0x11, 0x1D)}},

      {"ORBKEY raw 37h is Print Screen", O, 4, 0, {0x37, 0xB7},
       {down(VK_SNAPSHOT, 1), up(VK_SNAPSHOT, 1)}},
      {"ORBKEY raw 37h in the E0 state passes untranslated", O, 4, 0, {0xE0, 0x37},
       {down(VK_SNAPSHOT, 1)}},
      {"ORBKEY raw 77h is an extended Home", O, 4, 0, {0x77, 0xF7},
       {down(0x24, 0x47, true), up(0x24, 0x47, true)}},
      {"ORBKEY raw 4Eh is the keypad Enter", O, 4, 0, {0x4E}, {down(0x0D, 0x1C, true)}},
      {"ORBKEY raw 5Bh is Num Lock", O, 4, 0, {0x5B, 0xDB}, numlock},
      {"ORBKEY translated codes from 70h on are released too", O, 4, 0, {0x57, 0xD7, 0x58, 0xD8},
       {down(0xFF, 0x75), up(0xFF, 0x75), down(0xFF, 0x71), up(0xFF, 0x71)}},
      {"ORBKEY cursor codes outside the E0 state stay", O, 4, 0, {0x48}, {down(0x26, 0x48)}},

      {"PLKEY raw 63h is Pause without a prefix", P, 4, 0, {0x63, 0xE3},
       {down(VK_PAUSE, 0x45), up(VK_PAUSE, 0x45)}},
      {"PLKEY E1 1D 45 ends with code 6Ch", P, 4, 0, {0xE1, 0x1D, 0x45}, {down(0x83, 0x6C)}},
      {"PLKEY raw 47h in the E0 state ends it as code 5Ah", P, 4, 0, {0xE0, 0x47},
       {down(0xFF, 0x5A)}},
      {"PLKEY keypad minus and plus keep their keys", P, 4, 0, {0x4A, 0x4E},
       {down(0x6D, 0x4E), down(0x6B, 0x4A)}},
      {"PLKEY Num Lock keypad minus and plus keep their keys", P, 4, 0, {0x45, 0xC5, 0x4A, 0x4E},
       with_numlock({down(0x6D, 0x4E), down(0x6B, 0x4A)})},
      {"PLKEY raw 37h is the extended slash as multiply", P, 4, 0, {0x37}, {down(0x6A, 0x35, true)}},
      {"PLKEY key of its own code 60h is released, not a prefix", P, 4, 0, {0x60, 0xE0, 0x1E},
       {down(0xFF, 0x71), up(0xFF, 0x71), down(0x41, 0x1E)}},

      {"RNKEY swaps Ctrl and Alt", R, 4, 0, {0x1D, 0x9D, 0x38, 0xB8},
       {down(0x12, 0x38), up(0x12, 0x38), down(0x11, 0x1D), up(0x11, 0x1D)}},
      {"RNKEY byte E0h is never a prefix", R, 4, 0, {0xE0, 0x1E}, {up(0xE2, 0x5B), down(0x41, 0x1E)}},
      {"RNKEY raw 3Eh is Pause", R, 4, 0, {0x3E}, {down(VK_PAUSE, 0x45)}},
      {"RNKEY raw 54h is F1", R, 4, 0, {0x54}, {down(0x70, 0x3B)}},

      {"PLSKEY swaps 1Bh and 2Bh", S, 4, 0, {0x1B, 0x2B}, {down(0xDC, 0x2B), down(0xDD, 0x1B)}},
      {"PLSKEY raw 54h is the keypad divide as multiply", S, 4, 0, {0x54}, {down(0x6A, 0x35, true)}},
      {"PLSKEY answer FEh becomes an extended End release", S, 4, 0, {0xFE}, {up(0x23, 0x4F, true)}},
  };
}

class ScanTranslation : public KbdTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTranslation, SendsTheEvents) {
  const ScanCase& c = GetParam();
  // Type and subtype belong to the case because they change what the same bytes mean, for instance
  // whether E0h is a prefix.
  load(*c.build, c.type, c.subtype);
  keys(c.bytes);
  EXPECT_EQ(key_events(), c.events) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Builds, ScanTranslation, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // description with its spaces cannot serve; the index keeps the names
                           // of one build's cases apart.
                           std::string n = std::string(info.param.build->name) + "_" +
                                           std::to_string(info.index);
                           return n;
                         });

// Every build's scan-to-virtual-key table, code by code, against the interrupt path.
TEST_F(KbdTest, EveryPlainCodeSendsItsTableEntry) {
  // The expected scan code is the raw code itself, so a build can stand here only if its table
  // maps each code that is not skipped below to itself.
  const KBBUILD* builds[] = {&kb_build_widekey, &kb_build_plkey};
  for (const KBBUILD* b : builds) {
    load(*b, 3);
    for (BYTE code = 0x02; code < 0x54; code++) {
      if (code == 0x1D || code == 0x2A || code == 0x36 || code == 0x38 || code == 0x37 ||
          code == 0x3A || code == 0x45 || code == 0x46)
        continue;  // shift keys, locks and Print Screen have rules of their own
      // PLKEY also exchanges 4Ah and 4Eh in this range, which the comparison with the raw code
      // could not follow.
      if (code >= 0x47 && code <= 0x53) continue;  // the keypad follows Num Lock
      key_events().clear();
      keys({code, static_cast<BYTE>(code | 0x80)});
      // Stops the test unless there are exactly a press and a release, since the next line reads
      // the first event. The release is counted but not compared.
      ASSERT_EQ(key_events().size(), 2u) << b->name << " code " << int(code);
      EXPECT_EQ(key_events()[0], down(kb_scan_to_vk[code], code)) << b->name;
    }
    kb_disable(&d_);
  }
}

}  // namespace

namespace {

// Every key of every build, pressed and released on its own, leaves nothing down in Windows and
// the driver in its normal prefix state.
TEST_F(KbdTest, EveryKeyOfEveryBuildIsReleasedAsItWasPressed) {
  for (const KBBUILD* b : {&kb_build_widekey, &kb_build_orbkey, &kb_build_plkey, &kb_build_rnkey,
                           &kb_build_plskey}) {
    for (int raw = 0x01; raw < 0x80; raw++) {
      // A build without a translation table sends its raw codes on unchanged, which here counts as
      // type 0.
      BYTE code = b->xlat ? b->xlat[raw].code : static_cast<BYTE>(raw);
      BYTE type = b->xlat ? b->xlat[raw].type : 0;
      // A plain 60h or 61h would start a prefix sequence, whose single byte has no release to
      // compare.
      if ((code == 0x60 || code == 0x61) && type == XLAT_PLAIN) continue;  // the prefix bytes
      // A release that reads as a keyboard answer: FAh, or an untranslated code without a key.
      if (raw == 0x7A || raw == 0x7E) continue;
      // From 70h on the release byte is F0h or more, where the answers of the keyboard lie. Code
      // 71h has no virtual key, so untranslated its release F1h goes to the BIOS and would look
      // like a missing one; 70h has virtual key 87h and stays in the test.
      if (raw >= 0x70 && code == raw && kb_scan_to_vk[raw] == 0xFF) continue;
      // The driver is loaded anew for each key, so a state left by one cannot change the result of
      // the next.
      load(*b, 4);
      keys({static_cast<BYTE>(raw), static_cast<BYTE>(raw | 0x80)});
      std::vector<KeyEvent> pressed, released;
      for (const KeyEvent& e : key_events()) {
        // The release flag is cleared in a copy, so the two lists can be compared directly,
        // including order, scan code and extended flag.
        KeyEvent k = e;
        k.release = false;
        (e.release ? released : pressed).push_back(k);
      }
      EXPECT_EQ(pressed, released) << b->name << " raw " << std::hex << raw;
      EXPECT_EQ(d_.prefix, KB_NORMAL) << b->name << " raw " << std::hex << raw;
      // The low four bits are the two Shifts, Ctrl and Alt; the lock bits above them may rightly
      // have changed.
      EXPECT_EQ(bios17() & 0x0F, 0) << b->name << " raw " << std::hex << raw;
      kb_disable(&d_);
      // Lock and hold bits outlast the release of their key. Num Lock left on would change the
      // events of the keypad keys, and the hold state would send later presses to the BIOS.
      pchw_poke(0x40, 0x17, 0);
      pchw_poke(0x40, 0x18, 0);
    }
  }
}

}  // namespace
