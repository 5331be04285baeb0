// Loading, SYSTEM.INI settings, ENABLE/DISABLE and INT 9, the typematic rate, and the keys that
// belong to the BIOS or the kernel.
#include <fstream>

#include "kbd_fixture.h"
#include "win16/desktop.h"

namespace {

// Runs the driver's entry points against a simulated PC: the pchw_ calls set up the machine and
// read back what the driver did to it, and the dos_ calls hold the vector table. A typical test
// loads a build, feeds raw scan bytes with keys and compares key_events() with the expected
// presses and releases. Model, BIOS bytes, DOS version and SYSTEM.INI entries are put in place
// before the driver is initialised or loaded. Several tests go through stages on one loaded
// driver, so a held key or a trapping flag carries over from one stage to the next.
size_t int9_changes() {
  size_t n = 0;
  for (const DOSVECTORCHANGE& c : dos_vector_changes()) n += c.number == 0x09;
  return n;
}

// The second ENABLE must leave the vector alone. If it hooked again it would take the driver's own
// handler for the previous one, and DISABLE could no longer bring back the BIOS vector.
TEST_F(KbdTest, EnableHooksInt9OnceAndDisableRestoresTheBiosVector) {
  kb_driver_init(&d_, &kb_build_orbkey);
  DOSVECTOR bios = dos_get_vector(0x09);
  size_t before = int9_changes();
  kb_enable(&d_, record_event, keystate_);
  kb_enable(&d_, record_event, keystate_);
  EXPECT_EQ(int9_changes(), before + 1);
  EXPECT_STREQ(dos_get_vector(0x09).tag, "ORBKEY");
  EXPECT_EQ(pchw_peek(0x40, 0x96) & 0x10, 0) << "enhanced-keyboard bit hidden while enabled";

  kb_disable(&d_);
  EXPECT_EQ(dos_get_vector(0x09).proc, bios.proc);
  EXPECT_STREQ(dos_get_vector(0x09).tag, "bios int 9");
  EXPECT_EQ(pchw_peek(0x40, 0x96) & 0x10, 0x10);
  // Keys now reach the BIOS, and the driver sends nothing.
  keys({0x1E});
  EXPECT_TRUE(key_events().empty());
  EXPECT_EQ(pchw_bios_int9_bytes(), std::vector<BYTE>{0x1E});
}

// The flag byte is 69h. Held keys become 80h in the key state (Shift 10h, Alt 12h), locks become 1
// (Caps Lock 14h, Num Lock 90h), and Ctrl and Scroll Lock, whose flags are clear, become 0.
TEST_F(KbdTest, EnableFillsTheKeyStateFromTheBiosFlagsAndSetsTheLights) {
  pchw_poke(0x40, 0x17, 0x01 | 0x08 | 0x20 | 0x40);  // right Shift, Alt, Num Lock, Caps Lock
  kb_driver_init(&d_, &kb_build_widekey);
  // The filler 55h is none of the expected values, so the zeros checked below prove that ENABLE
  // wrote those entries too.
  std::fill(std::begin(keystate_), std::end(keystate_), 0x55);
  kb_enable(&d_, record_event, keystate_);
  EXPECT_EQ(keystate_[0x10], 0x80);
  EXPECT_EQ(keystate_[0x11], 0x00);
  EXPECT_EQ(keystate_[0x12], 0x80);
  EXPECT_EQ(keystate_[0x14], 1);
  EXPECT_EQ(keystate_[0x90], 1);
  EXPECT_EQ(keystate_[0x91], 0);
  EXPECT_EQ(pchw_light_updates(), 1u);
  // Light bits differ from the flag bits: Num Lock is 02h and Caps Lock 04h, together 06h.
  EXPECT_EQ(pchw_lights(), 0x06);
  EXPECT_EQ(pchw_kernel_calls(), std::vector<std::string>{"AllocCStoDSAlias"});
}

// Five port writes in a fixed order: bit 7 of the system control port goes up and down to
// acknowledge the byte, the EOI follows, then IRQ1 is masked and unmasked. After the EOI the
// interrupt controller may deliver IRQ1 again, so it is the mask that keeps a second key out while
// the handler runs.
TEST_F(KbdTest, EachInterruptAcknowledgesAndMasksIrq1WhileTheHandlerRuns) {
  load(kb_build_widekey);
  keys({0x1E});
  std::vector<PCHW_WRITE> w = pchw_writes();
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0].port, SYS_CONTROL);
  EXPECT_EQ(w[0].value & 0x80, 0x80);
  EXPECT_EQ(w[1].port, SYS_CONTROL);
  EXPECT_EQ(w[1].value & 0x80, 0x00);
  EXPECT_EQ(w[2].port, PIC_COMMAND);
  // 61h is the specific EOI command 60h plus the interrupt number 1; the mask value 02h below is
  // bit 1 for the same line.
  EXPECT_EQ(w[2].value, 0x61) << "specific EOI on an AT";
  EXPECT_EQ(w[3].port, PIC_MASK);
  EXPECT_EQ(w[3].value, 0x02);
  EXPECT_EQ(w[4].port, PIC_MASK);
  EXPECT_EQ(w[4].value, 0x00);
}

TEST_F(KbdTest, OtherModelsGetTheNonSpecificEoi) {
  pchw_set_model(0xF8, 0);
  load(kb_build_widekey);
  keys({0x1E});
  EXPECT_EQ(pchw_writes_to(PIC_COMMAND), std::vector<BYTE>{0x20});
}

// A key arriving while the event procedure still runs: IRQ1 is masked, and a handler entered
// anyway drops the code.
KBDRIVER* g_reentered;
bool g_raised_inside;
// Tries to get in twice, once through the simulated hardware, which reports whether an interrupt
// was raised, and once by calling the handler directly past the mask. The event is recorded first
// because the size test depends on it, and that test limits the attempt to the first event.
void reentering_event(WORD ax, WORD bx) {
  record_event(ax, bx);
  if (key_events().size() == 1) {
    g_raised_inside = pchw_key_byte(0x30);
    kb_keyboard_interrupt(g_reentered, 0x1F, false);
  }
}

TEST_F(KbdTest, NoSecondKeyEntersWhileTheEventProcedureRuns) {
  load(kb_build_widekey);
  g_reentered = &d_;
  // Starts as true, so the false expected below also proves that the event procedure ran.
  g_raised_inside = true;
  // Enabling an enabled driver swaps in the new event procedure without hooking INT 9 again.
  kb_enable(&d_, reentering_event, keystate_);
  keys({0x1E});
  EXPECT_FALSE(g_raised_inside) << "IRQ1 masked";
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x41, 0x1E)}));
  // Unmasked again: the byte that waited is read by the next interrupt.
  keys({0xB0});
  // The last event is the press of 30h that had waited, not the release B0h just sent.
  EXPECT_EQ(key_events().back(), down(0x42, 0x30));
}

// A null ini_type means no SYSTEM.INI entry, so the type has to come from the model byte and the
// enhanced-keyboard bit.
struct TypeCase {
  const char* what;
  BYTE model;
  bool enhanced;
  const char* ini_type;
  int type;
  int fkeys;
};

class NewTableType : public KbdTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(NewTableType, DetectsOrReadsTheType) {
  const TypeCase& c = GetParam();
  pchw_set_model(c.model, 0);
  pchw_poke(0x40, 0x96, c.enhanced ? 0x10 : 0);
  if (c.ini_type) ini("type", c.ini_type);
  kb_driver_init(&d_, &kb_build_widekey);
  kb_newtable(&d_);
  // The second argument selects the answer: 0 the type, 1 the subtype, 2 the number of function
  // keys.
  EXPECT_EQ(kb_get_keyboard_type(&d_, 0), c.type) << c.what;
  EXPECT_EQ(kb_get_keyboard_type(&d_, 2), c.fkeys) << c.what;
  EXPECT_EQ(kb_get_keyboard_type(&d_, 1), 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Types, NewTableType,
    ::testing::Values(TypeCase{"enhanced keyboard on an AT", 0xFC, true, nullptr, 4, 12},
                      TypeCase{"AT keyboard", 0xFC, false, nullptr, 3, 10},
                      TypeCase{"XT keyboard", 0xFE, false, nullptr, 1, 10},
                      TypeCase{"type from SYSTEM.INI", 0xFC, true, "2", 2, 12},
                      TypeCase{"type 0 keeps the default", 0xFC, false, "0", 3, 10},
                      TypeCase{"type above 4 is refused", 0xFC, false, "6", 3, 10}));

// SYSTEM.INI counts for the first NEWTABLE after initialisation. The second one ignores the entry
// "3" and sets type 4 with 12 function keys.
TEST_F(KbdTest, LaterNewTableForcesType4) {
  ini("type", "3");
  kb_driver_init(&d_, &kb_build_widekey);
  kb_newtable(&d_);
  ASSERT_EQ(d_.type, 3);
  kb_newtable(&d_);
  EXPECT_EQ(d_.type, 4);
  EXPECT_EQ(d_.fkey_count, 12);
}

// The type can turn 4 while enabled (a later NEWTABLE); DISABLE then has no saved 40:96 to put
// back and must leave the BIOS byte as it is.
TEST_F(KbdTest, DisableRestoresTheBiosKeyboardByteOnlyWhenEnableSavedIt) {
  // 13h is the enhanced-keyboard bit 10h plus two low bits, which show whether the byte is
  // restored whole. Hiding the bit leaves 03h.
  pchw_poke(0x40, 0x96, 0x13);
  load(kb_build_widekey, 3);
  ASSERT_EQ(d_.type, 3);
  EXPECT_EQ(pchw_peek(0x40, 0x96), 0x13) << "type 3 leaves the byte alone";
  kb_newtable(&d_);
  ASSERT_EQ(d_.type, 4);
  kb_disable(&d_);
  EXPECT_EQ(pchw_peek(0x40, 0x96), 0x13);

  // Enabled as type 4, the byte is hidden and comes back whole.
  kb_enable(&d_, record_event, keystate_);
  EXPECT_EQ(pchw_peek(0x40, 0x96), 0x03);
  kb_disable(&d_);
  EXPECT_EQ(pchw_peek(0x40, 0x96), 0x13);
}

// With subtype 0 the same bytes E0 37 give Print Screen; with bit 0 set they give key 6Ah with its
// own scan code and the extended flag.
TEST_F(KbdTest, SubtypeBit0MakesCode37AnOrdinaryKey) {
  load(kb_build_widekey, 4, 1);
  EXPECT_EQ(d_.subtype, 1);
  keys({0xE0, 0x37});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x6A, 0x37, true)}));
}

// The length word and the number of bytes written are separate arguments, so that a file can
// contradict itself. The bytes come straight from the table copy, so their number must not exceed
// KB_CHARSET_SIZE.
void write_charset(const std::filesystem::path& path, WORD length_word, size_t bytes, WORD codepage) {
  std::ofstream f(path, std::ios::binary);
  BYTE len[2] = {LOBYTE(length_word), HIBYTE(length_word)};
  f.write(reinterpret_cast<char*>(len), 2);
  std::vector<BYTE> t(kb_builtin_charset, kb_builtin_charset + KB_CHARSET_SIZE);
  t[0] = LOBYTE(codepage);
  t[1] = HIBYTE(codepage);
  // The table starts at ANSI A0h behind the two code page bytes, so E9h is at 2 + 73 = 75.
  t[2 + (0xE9 - 0xA0)] = 0x90;  // é to É's OEM code, to see the table in use
  f.write(reinterpret_cast<char*>(t.data()), static_cast<std::streamsize>(bytes));
}

struct CharsetCase {
  const char* what;
  WORD length_word;
  size_t bytes;
  WORD codepage;
};

class CharsetFile : public KbdTest, public ::testing::WithParamInterface<CharsetCase> {};

// Code page and translation are checked together: a refused file must leave both at their built-in
// values, 437 and 82h, and not change one of them.
TEST_P(CharsetFile, ReplacesTheTablesOnlyWhenWhole) {
  const CharsetCase& c = GetParam();
  write_charset(dir_ / "cp850.bin", c.length_word, c.bytes, 850);
  ini("oemansi.bin", "cp850.bin");
  kb_driver_init(&d_, &kb_build_widekey);
  kb_newtable(&d_);
  EXPECT_EQ(kb_get_kb_codepage(&d_), c.codepage) << c.what;
  EXPECT_EQ(kb_ansi_to_oem_char(&d_, 0xE9), c.codepage == 850 ? 0x90 : 0x82) << c.what;
}

// The refused files have a length word of 257 before 258 bytes, only 100 of the promised 258
// bytes, or nothing after the length word.
INSTANTIATE_TEST_SUITE_P(Files, CharsetFile,
                         ::testing::Values(CharsetCase{"whole file", 258, 258, 850},
                                           CharsetCase{"wrong length word", 257, 258, 437},
                                           CharsetCase{"cut short", 258, 100, 437},
                                           CharsetCase{"length word only", 258, 0, 437}));

TEST_F(KbdTest, CharsetFileMissingOrNamedTooShortLeavesTheTables) {
  for (const char* name : {"none.bin", "ab"}) {
    ini("oemansi.bin", name);
    // Initialising again for each name keeps the first attempt from influencing the second.
    kb_driver_init(&d_, &kb_build_widekey);
    kb_newtable(&d_);
    EXPECT_EQ(kb_get_kb_codepage(&d_), 437) << name;
  }
}

// An empty sent list means that the keyboard must receive nothing.
struct RateCase {
  SHORT rate;
  SHORT result;
  std::vector<BYTE> sent;
};

class SetSpeed : public KbdTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SetSpeed, SendsTheTypematicCommand) {
  const RateCase& c = GetParam();
  load(kb_build_widekey);
  EXPECT_EQ(kb_setspeed(&d_, c.rate), c.result);
  EXPECT_EQ(pchw_keyboard_received(), c.sent);
  EXPECT_TRUE(desktop_interrupts_enabled());
}

// The rate is limited to 0 to 31 and sent after command F3h; 40 is sent and returned as 31. The
// second byte is 20h, a delay of half a second, plus the keyboard's own rate code, which falls as
// the speed rises: 00h for 31, 0Ch for 10, 1Fh for 0. It is not 31 minus the rate, which would
// give 35h for 10. The value -1 sends nothing and returns 0, while -5 is treated as 0.
INSTANTIATE_TEST_SUITE_P(Rates, SetSpeed,
                         ::testing::Values(RateCase{40, 31, {0xF3, 0x20}}, RateCase{31, 31, {0xF3, 0x20}},
                                           RateCase{0, 0, {0xF3, 0x3F}}, RateCase{10, 10, {0xF3, 0x2C}},
                                           RateCase{-5, 0, {0xF3, 0x3F}}, RateCase{-1, 0, {}}));

TEST_F(KbdTest, SetSpeedFailsOnOtherModelsAndOnAStuckController) {
  pchw_set_model(0xFE, 0);
  load(kb_build_widekey);
  EXPECT_EQ(kb_setspeed(&d_, 10), -1);
  EXPECT_TRUE(pchw_keyboard_received().empty());

  pchw_set_model(0xFC, 0);
  // The driver is initialised again so that the new model is in force; from here on a failure
  // comes from the controller or the keyboard.
  kb_driver_init(&d_, &kb_build_widekey);
  pchw_set_controller_stuck(true);
  EXPECT_EQ(kb_setspeed(&d_, 10), -1);
  EXPECT_TRUE(desktop_interrupts_enabled());
  // The controller is freed first, so that the last -1 can come only from the missing answer.
  pchw_set_controller_stuck(false);
  pchw_set_keyboard_answer(PCHW_SILENT);
  EXPECT_EQ(kb_setspeed(&d_, 10), -1) << "no answer from the keyboard";
}

// One driver goes through all the stages, and Ctrl stays held from the first until 9Dh. That is
// why Caps Lock and Scroll Lock arrive as Ctrl combinations without another 1Dh.
TEST_F(KbdTest, KeysOfTheBiosAndTheKernelGoOnToThem) {
  load(kb_build_widekey, 4);
  keys({0x1D, 0x38, 0x53});  // Ctrl+Alt+Del
  EXPECT_EQ(pchw_kernel_calls(), std::vector<std::string>{"KBDRST"});
  EXPECT_EQ(pchw_bios_int9_bytes(), std::vector<BYTE>{0x53});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x11, 0x1D), down(0x12, 0x38)}));

  key_events().clear();
  keys({0xB8, 0x3A});  // Ctrl+Caps Lock is the BIOS's
  EXPECT_EQ(pchw_bios_int9_bytes().back(), 0x3A);
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{up(0x12, 0x38)}));

  key_events().clear();
  keys({0x46, 0xC6});  // Ctrl+Scroll Lock is Cancel, with Ctrl+Break to DOS
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x03, 0x46), up(0x03, 0x46)}));
  EXPECT_EQ(pchw_kernel_calls().back(), "DOSIGNAL");

  key_events().clear();
  keys({0x9D, 0xE0, 0x46, 0xE0, 0xC6});  // the enhanced keyboard's Break, without Ctrl held
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{up(0x11, 0x1D), down(0x03, 0x46, true), up(0x03, 0x46, true)}));
  // KBDRST and one DOSIGNAL for each of the two Break presses make three; the releases signal
  // nothing.
  EXPECT_EQ(pchw_kernel_calls().size(), 3u);
  EXPECT_EQ(pchw_kernel_calls().back(), "DOSIGNAL");

  key_events().clear();
  pchw_poke(0x40, 0x18, 0x08);  // hold state: presses are the BIOS's
  keys({0x1E});
  EXPECT_TRUE(key_events().empty());
}

// FAh could also be read as the release of raw code 7Ah. It has to be recognised as an answer
// before a build's table turns it into a key.
TEST_F(KbdTest, KeyboardAnswersGoToThePreviousHandlerInEveryBuild) {
  for (const KBBUILD* b : {&kb_build_widekey, &kb_build_orbkey, &kb_build_plkey, &kb_build_rnkey,
                           &kb_build_plskey}) {
    load(*b);
    keys({0xFA});
    EXPECT_TRUE(key_events().empty()) << b->name;
    EXPECT_EQ(pchw_bios_int9_bytes(), std::vector<BYTE>{0xFA}) << b->name;
    kb_disable(&d_);
  }
}

TEST_F(KbdTest, SysReqReleaseWithTrappingEndsAtInt2OrTheDebugger) {
  load(kb_build_widekey, 3);
  keys({0x54, 0xD4});
  EXPECT_TRUE(key_events().empty()) << "trapping off";
  EXPECT_EQ(kb_enable_sysreq(&d_, 1), 1);
  keys({0x1D, 0x54, 0xD4});
  // Windows gets releases of both Alt and Ctrl, although Alt was never pressed here and Ctrl is
  // still held, so neither stays down once the trap is taken.
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x11, 0x1D), up(0x12, 0x38), up(0x11, 0x1D)}));
  EXPECT_EQ(bios17() & 0x0C, 0) << "Ctrl and Alt cleared";
  EXPECT_EQ(pchw_int2_count(), 1u);
  // The returned value carries over between calls: 1 gave 1, 4 adds 2 to make 3, and 2 | 8 below
  // takes both away. At 3 the release calls CVWBREAK in place of INT 2, whose count stays at 1.
  EXPECT_EQ(kb_enable_sysreq(&d_, 4), 3);
  keys({0xD4});
  EXPECT_EQ(pchw_kernel_calls().back(), "CVWBREAK");
  EXPECT_EQ(pchw_int2_count(), 1u);
  EXPECT_EQ(kb_enable_sysreq(&d_, 2 | 8), 0);
}

TEST_F(KbdTest, BiosFlagsFollowTheTranslatedCodes) {
  load(kb_build_rnkey);
  keys({0x1D});  // RNKEY's raw 1Dh is Alt
  EXPECT_EQ(bios17(), 0x08);
  EXPECT_EQ(pchw_peek(0x40, 0x18), 0x02);
  keys({0x9D, 0x38});
  EXPECT_EQ(bios17(), 0x04);
  EXPECT_EQ(pchw_peek(0x40, 0x18), 0x01);
}

// The interrupt path changes the Num Lock flag but leaves the lights alone. kb_toascii sends them
// later, and only if they differ, so its second call adds no update.
TEST_F(KbdTest, NumLockHeldTogglesOnceAndTheLightsFollowAtTheNextToAscii) {
  load(kb_build_widekey);
  keys({0x45, 0x45, 0x45});
  EXPECT_EQ(bios17() & 0x20, 0x20);
  EXPECT_EQ(pchw_light_updates(), 0u);
  BYTE buf[2];
  BYTE ks[256] = {};
  kb_toascii(&d_, 0x41, 0x1E, ks, buf, 0);
  EXPECT_EQ(pchw_light_updates(), 1u);
  EXPECT_EQ(pchw_lights() & 0x02, 0x02);
  kb_toascii(&d_, 0x41, 0x1E, ks, buf, 0);
  EXPECT_EQ(pchw_light_updates(), 1u);
  // Without the release C5h the next 45h would count as one more repeat of the held key and toggle
  // nothing.
  keys({0xC5, 0x45});
  EXPECT_EQ(bios17() & 0x20, 0);
}

TEST_F(KbdTest, Os2ModePassesShiftKeysOnAndSwallowsCtrlEsc) {
  // The version is changed only around the load. The driver keeps the result in os2_mode, which
  // still holds after version 6.0 is back.
  dos_set_version(10, 20);
  load(kb_build_widekey, 4);
  dos_set_version(6, 0);
  ASSERT_TRUE(d_.os2_mode);
  keys({0x38, 0xB8});
  EXPECT_EQ(pchw_bios_int9_bytes(), (std::vector<BYTE>{0x38, 0xB8})) << "the previous handler sees Alt";
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x12, 0x38), up(0x12, 0x38)})) << "and so does Windows";
  key_events().clear();
  // Esc comes twice: the pair under Ctrl disappears, and the pair after Ctrl's release is
  // reported, so the swallowing ends with the combination.
  keys({0x1D, 0x01, 0x81, 0x9D, 0x01, 0x81});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x11, 0x1D), up(0x11, 0x1D), down(0x1B, 0x01),
                                                 up(0x1B, 0x01)}))
      << "Ctrl+Esc and its Esc release are not reported";
}

TEST_F(KbdTest, Os2ModeSysReqIsAnOrdinaryCode) {
  dos_set_version(10, 0);
  load(kb_build_widekey, 3);
  dos_set_version(6, 0);
  kb_enable_sysreq(&d_, 1);
  keys({0x54});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0xFF, 0x54)}));
  EXPECT_EQ(pchw_int2_count(), 0u);
}

TEST_F(KbdTest, EnhancedKeyboardAltSysReqIsPrintScreenAndPlainSysReqIsCode37) {
  load(kb_build_widekey, 4);
  keys({0x38, 0x54, 0xD4, 0xB8});
  // Print Screen made from Alt+SysReq carries scan code 0, not the 1 sent by the Print Screen key
  // itself.
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x12, 0x38), down(0x2C, 0), up(0x2C, 0), up(0x12, 0x38)}));
  key_events().clear();
  keys({0x54});
  EXPECT_EQ(key_events(), (std::vector<KeyEvent>{down(0x6A, 0x37)}));
}

TEST_F(KbdTest, SmallExports) {
  kb_driver_init(&d_, &kb_build_widekey);
  EXPECT_EQ(d_.screen_switch, 1);
  kb_screen_switch_enable(&d_, 0);
  EXPECT_EQ(d_.screen_switch, 0);
  // The low byte of 0100h is zero, so this passes only if the whole word is tested.
  kb_screen_switch_enable(&d_, 0x0100);
  EXPECT_EQ(d_.screen_switch, 1);
  EXPECT_EQ(kb_get_keyboard_type(&d_, 7), 0);
  EXPECT_EQ(kb_get_keyboard_type(&d_, 2), 10) << "before the first NEWTABLE";
  BYTE info[6] = {};
  EXPECT_EQ(kb_inquire(&d_, info), 6);
  EXPECT_EQ(info[4], 4);
}

TEST_F(KbdTest, EventsOnlyWhileEnabled) {
  load(kb_build_widekey);
  kb_disable(&d_);
  // The direct call goes round the restored vector, so the driver itself must notice that it is
  // disabled.
  kb_keyboard_interrupt(&d_, 0x1E, false);
  EXPECT_TRUE(key_events().empty());
  kb_disable(&d_);  // a second DISABLE changes nothing
  EXPECT_STREQ(dos_get_vector(0x09).tag, "bios int 9");
}

}  // namespace
