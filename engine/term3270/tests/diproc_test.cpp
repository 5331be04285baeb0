// The terminal as the session hub reaches it: the engine frame's DIPROC, the SNA node's
// records and the terminal installed in the frame's hooks, as a gateway client engine runs
// them. Keys, light-pen hits and cursor moves come through DIPROC; the engine's options and
// configuration decide what the terminal does with them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/frame/engine.h"
#include "engine/sna/lu_calls.h"
#include "engine/sna/sna.h"
#include "engine/term3270/tests/fixture.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "zurutils/zurutils.h"

namespace {

std::vector<AQEVENT> posted;

struct Engine : ::testing::Test {
  std::string dir;
  void SetUp() override {
    dir = own_windows_dir();
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    ASSERT_TRUE(desktop_open(c));
    engine_reset();
    frame_hooks = FRAME_HOOKS{};
    frame_platform_attach();
    frame_hub_default();
    frame_hub.post_aq = [](WORD, const AQEVENT* e) -> WORD {
      posted.push_back(*e);
      return 0;
    };
    frame_transport = nullptr;
    std::memset(buffer_size_cfg, 0, sizeof buffer_size_cfg);
    posted.clear();
  }
  // Start-up as far as the sessions, with the options set before it, then the emulator's
  // open of session A on lt 1 and the start of its event queue.
  void start(void (*options)() = nullptr) {
    sna_frame_hooks_install();
    term3270_install();
    session_count = 1;
    std::memcpy(shortname, "A\0\0\0\0", 5);
    if (options) options();
    ASSERT_EQ(alloc_struct(), 0);
    init0(1);
    init1();
    init2();
    ASSERT_EQ(call(DIF_OPEN, 'A'), 1);
    call(DIF_AQSTART);
    dev = dev_table[0];
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(dev->luib, nullptr);
    ASSERT_NE(dev->term, nullptr);
    posted.clear();
  }
  void TearDown() override {
    engine_reset();
    frame_hub_default();
    desktop_close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  WORD call(uint16_t func, uint16_t arg = 0) {
    DIREQ r{};
    r.lt = 1;
    r.func = func;
    r.arg = arg;
    return DIPROC(&r, nullptr);
  }
  void key(uint16_t code) { call(DIF_SENDKEY, code); }
  // The LU-LU session owns the screen in the given send state.
  void lulu_owns(int send_state) {
    dev->luib->pair->owner = OWNER_LULU;
    dev->luib->input_state[1] = (uint16_t)send_state;
  }
  // One host RU, the whole chain, delivered to the LU-LU handler as data flow control does.
  void host_write(const std::string& stream) {
    std::vector<uint8_t> bytes = hex(stream);
    MU* mu = mu_get();
    mu->chain = nullptr;
    std::memcpy(ru(mu), bytes.data(), bytes.size());
    mu->length = (int16_t)bytes.size();
    mu->th0 = TH_WHOLE;
    LUIB* l = dev->luib;
    l->action = ACT_FIRST | ACT_LAST;
    rh(mu)[0] = 0x01;
    queue_append((void**)&l->data_queue, mu);
    lu2_receive(l);
  }
  std::string status(int column, int n) const {
    uint8_t text[80];
    buffer_code_to_ascii(dev->status_text + column, text, n);
    return std::string((const char*)text, n);
  }
  bool cursor_event(int position) const {
    for (const AQEVENT& e : posted)
      if (e.type == AQ_CURSOR && e.a == position) return true;
    return false;
  }
  DEV* dev = nullptr;
};

// The configuration's type-ahead byte lets keys wait while the host has the turn; without
// it the first such key is refused with "X <-" and the alarm.
TEST_F(Engine, TypeAheadIsTheConfigurationsChoice) {
  for (int type_ahead : {1, 0}) {
    SCOPED_TRACE(type_ahead);
    static int setting;
    setting = type_ahead;
    start([] { opt.type_ahead = (uint8_t)setting; });
    lulu_owns(2);
    key('a');
    key('b');
    EXPECT_EQ(dev->ta_count, type_ahead ? 2 : 0);
    EXPECT_EQ(dev->kbd_unlocked, type_ahead ? 1 : 0);
    if (!type_ahead) {
      EXPECT_EQ(dev->status_text[9], 0x18) << "input inhibited, \"X ?+\"";
    }
    TearDown();
    SetUp();
  }
}

// Characters typed ahead are the emulator's characters when the ring gives them back:
// '[' and a pound sign, which only the emulator's table knows, are typed as such.
TEST_F(Engine, TypedAheadCharactersKeepTheEmulatorsTranslation) {
  start([] { opt.type_ahead = 1; });
  host_write("F5 C3 1D C0 13");
  lulu_owns(2);
  key('[');
  key(0xA3);  // pound sign
  ASSERT_EQ(dev->ta_count, 2);
  dev->luib->input_state[1] = 0;  // the host has answered
  scheduler_pass();
  EXPECT_EQ(dev->ta_count, 0);
  EXPECT_EQ(dev->ps[1], xlt_key_to_bc[(uint8_t)'[']);
  EXPECT_EQ(dev->ps[2], xlt_key_to_bc[0xA3]);
  EXPECT_NE(dev->ps[2], 0);
  EXPECT_EQ(dev->kbd_unlocked, 1);
}

// Options from the command line and WIN.INI settings reach the writes and the keyboard.
TEST_F(Engine, CommandLineOptionsAndSettingsReachTheTerminal) {
  // -zr: highlighting F0 is taken as the default instead of refusing the write.
  start([] { opt.accept_hl_f0 = 1; });
  host_write("F5 C3 1D D0 28 41 F0 C1");
  EXPECT_EQ(dev->ps[1], 0xA0);
  EXPECT_EQ(dev->status_number, 0) << "no program check";
  TearDown();
  SetUp();

  // -zo: a control byte ends the write with program check 402.
  start([] { opt.stop_on_ctl = 1; });
  host_write("F5 C3 C1 07 C2");
  EXPECT_EQ(dev->status_number, 0x402);
  EXPECT_EQ(status(9, 4), "PROG") << status(7, 9);
  TearDown();
  SetUp();

  // NoNumericLock: an upper-case letter goes into a numeric field. The session's configured
  // buffer size is kept at open.
  start([] {
    numlock_override = 1;
    buffer_size_cfg[0] = 3000;
  });
  EXPECT_EQ(dev->buffer_size, 3000);
  host_write("F5 C3 1D D0 13");
  key('A');
  EXPECT_EQ(dev->ps[1], 0xA0);
  EXPECT_EQ(dev->kbd_unlocked, 1);
  TearDown();
  SetUp();

  // -3: the status line shows the most MUs the engine has had in use.
  start([] { opt.debug_diag = 1; });
  host_write("F5 C3 C1");
  oia_update(27, dev);
  EXPECT_EQ(status(54, 3 + (int)std::to_string(mu_pool.high_water).size()), "mu " + std::to_string(mu_pool.high_water));
  EXPECT_GT(mu_pool.high_water, 0);
  TearDown();
  SetUp();

  // -z: cursor select on a null designator sends Enter, not the cursor-select AID.
  start([] { opt.csel_enter = 1; });
  host_write("F5 C3 1D C4 11 40 C1 13");
  lulu_owns(0);
  key(KEY_CURSOR_SEL);
  EXPECT_EQ(dev->aid, 0x7D);
}

// Without NoNumericLock a numeric field takes a letter only while the operator's numeric
// override is on; a lower-case letter never.
TEST_F(Engine, NumericOverrideKeys) {
  start();
  host_write("F5 C3 1D D0 13");
  struct {
    uint16_t before;  // 0: no override key
    uint16_t character;
    uint8_t stored;   // 0: refused with "X NUM"
  } cases[] = {
      {0, 'A', 0},
      {KEY_NUMERIC_ON, 'A', 0xA0},
      {KEY_NUMERIC_ON, 'a', 0},
      {KEY_NUMERIC_OFF, 'A', 0},
      {0, '5', 0x25},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.character);
    key(KEY_RESET);
    if (c.before) key(c.before);
    key(KEY_HOME);
    dev->ps[1] = 0;
    key(c.character);
    EXPECT_EQ(dev->ps[1], c.stored);
    EXPECT_EQ(dev->kbd_unlocked, c.stored ? 1 : 0);
    if (!c.stored) {
      EXPECT_EQ(dev->status_text[9], 0xDB) << "\"X NUM\"";
    }
  }
}

// Keys typed into a field that is not displayed reach the trace as '*', one key or several;
// the same keys in a displayed field are traced as typed.
TEST_F(Engine, KeysOfAHiddenFieldAreMaskedInTheTrace) {
  start();
  // The trace file goes to a directory of the test's own (its name is kept in 50 characters).
  std::string trace_dir = "/tmp/t3-trace-XXXXXX";
  ASSERT_NE(mkdtemp(trace_dir.data()), nullptr);
  ASSERT_EQ(trace_open(("td" + trace_dir + "/trace.001").c_str()), 0);
  // The file takes the ring's lines only from 500 bytes on: each call's lines are read before.
  auto take = [] {
    std::string s;
    uint16_t pos = trace.read_pos;
    for (int i = 0; i < trace.pending; i++, pos = (uint16_t)((pos + 1) % TRACE_USABLE)) s += trace.ring[pos];
    trace.read_pos = trace.write_pos;
    trace.pending = 0;
    return s;
  };
  frame_hub.free_buffer = [](void*) -> WORD { return 0; };  // the keys below are the test's own
  const struct {
    const char* stream;  // Erase/Write: one field at 0, the cursor in it
    bool hidden;
  } cases[] = {{"F5 C3 1D 4C 13", true}, {"F5 C3 1D 40 13", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.stream);
    host_write(c.stream);
    key(KEY_RESET);
    take();
    key('Q');
    std::string text = take();
    WORD keys[] = {'Z', 'X', 0};
    DIREQ r{};
    r.lt = 1;
    r.func = DIF_SENDKEYS;
    r.arg = 2;
    r.keys = keys;
    DIPROC(&r, nullptr);
    text += take();
    for (const char* typed : {"key:Q=51", "key:Z=5a", "key:X=58"})
      EXPECT_EQ(text.find(typed) != std::string::npos, !c.hidden) << typed << "\n" << text;
    if (c.hidden) {
      EXPECT_NE(text.find("key:*=2a"), std::string::npos) << text;
    }
  }
  trace_reset();
  std::error_code ignored;
  std::filesystem::remove_all(trace_dir, ignored);
}

// The host language decides which of two accented characters a dead key composes, and
// whether a comma goes into a numeric field.
TEST_F(Engine, HostLanguageDecidesCompositionAndTheNumericComma) {
  struct {
    uint16_t language;
    uint8_t grave_a;  // grave accent, then 'a'
    uint8_t comma;    // ',' typed into a numeric field; 0 refused
  } cases[] = {{1, 0x48, 0x33}, {2, 0x40, 0x33}, {7, 0x48, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.language);
    static uint16_t language;
    language = c.language;
    start([] {
      country_index = language;
      xltb_flag = 0;
    });
    host_write("F5 C3 1D C0 13 11 C1 50 1D D0");
    key(0xFAF1);
    key('a');
    EXPECT_EQ(dev->ps[1], c.grave_a);
    call(DIF_SETCURSOR, 81);
    key(',');
    EXPECT_EQ(dev->ps[81], c.comma);
    TearDown();
    SetUp();
  }
}

// Opening the session again forgets an accent that was waiting for its letter.
TEST_F(Engine, ReopenForgetsAPendingDeadKey) {
  start([] { country_index = 1; });
  host_write("F5 C3 1D C0 13");
  key(0xFAF1);
  EXPECT_NE(dev->dead_key[0], 0);
  call(DIF_CLOSE);
  ASSERT_EQ(call(DIF_OPEN, 'A'), 1);
  call(DIF_AQSTART);
  EXPECT_EQ(dev->dead_key[0], 0);
  EXPECT_EQ(dev->dead_key[1], 0);
  call(DIF_SETCURSOR, 1);
  key('a');
  EXPECT_EQ(dev->ps[1], 0x80) << "a plain a, not an accented one";
}

// Start-up puts the host language's tables in place of the initial ones: host writes and
// replies use that language's code page, and a language whose tables do not load keeps
// the ones in place.
TEST_F(Engine, StartUpLoadsTheHostLanguagesTables) {
  sna_frame_hooks_install();
  term3270_install();
  ASSERT_NE(frame_hooks.load_tables, nullptr);
  // A language whose EBCDIC table differs from the initial one.
  WORD language = 0;
  uint8_t want[256] = {};
  for (WORD l = 0; l < ZUR_HOST_LANGUAGES && !language; ++l) {
    ASSERT_TRUE(zurutils_translate_table(ZUR_XLT_EBCDIC_TO_BUFFER, l, zurutils_national_variant(l, FALSE), FALSE, want));
    if (std::memcmp(want, xlt_ebcdic_to_bc_initial, 256) != 0) language = l;
  }
  ASSERT_NE(language, 0) << "every language has the initial table";
  char ini[260];
  GETYKDINIFILENAME(ini, sizeof ini);
  WritePrivateProfileString("intl", "HostLanguage", std::to_string(language).c_str(), ini);

  zurutils_fail_translate_tables(true);
  EXPECT_EQ(frame_hooks.load_tables(), 0);
  EXPECT_EQ(std::memcmp(xlt_ebcdic_to_bc, xlt_ebcdic_to_bc_initial, 256), 0) << "kept";
  zurutils_fail_translate_tables(false);

  EXPECT_EQ(frame_hooks.load_tables(), 1);
  EXPECT_EQ(std::memcmp(xlt_ebcdic_to_bc, want, 256), 0);
  uint8_t keys[256], shown[256];
  LOADTRANSLATETABLE(ZUR_XLT_ANSI_TO_BUFFER, keys);
  LOADTRANSLATETABLE(ZUR_XLT_BUFFER_TO_ANSI, shown);
  EXPECT_EQ(std::memcmp(xlt_key_to_bc, keys, 256), 0);
  EXPECT_EQ(std::memcmp(xlt_bc_to_display, shown, 256), 0);
  // Replies go back through the inverse: the lowest EBCDIC code of each buffer code.
  for (int e = 1; e < 256; ++e) {
    uint8_t b = want[e];
    if (!b) continue;
    int lowest = 1;
    while (want[lowest] != b) ++lowest;
    ASSERT_EQ(xlt_bc_to_ebcdic[b], lowest) << "buffer code " << (int)b;
  }
  xlt_tables_init();  // the other tests of this program read the initial tables
}

// A bound printer's emulator starting its event queue makes the LU report that it is ready.
TEST_F(Engine, PrinterEventQueueStartReportsTheLuReady) {
  start();
  call(DIF_AQSTOP);
  dev->devtyp = 1;
  dev->luib->action = 0;
  call(DIF_AQSTART);
  EXPECT_EQ(dev->luib->action, 0) << "no printer bound yet: nothing to report";
  lu1_bind_dev(dev);
  uint16_t in_use = mu_pool.in_use;
  call(DIF_AQSTART);
  EXPECT_EQ(dev->luib->action, 1) << "ready status asked of the LU";
  EXPECT_EQ(mu_pool.in_use, in_use) << "a status with no session to carry it is dropped";
}

// The session the debug monitor shows takes the monitor to its model's screen at open.
TEST_F(Engine, OpenSizesTheDebugMonitorOfTheSessionItShows) {
  start();
  monitor_size = 1920;
  frame_hooks.set_session_model(0, 1, 5);
  EXPECT_EQ(monitor_size, 1920) << "not the session the monitor shows";
  dev->monitor = 1;
  frame_hooks.set_session_model(0, 1, 5);
  EXPECT_EQ(monitor_size, 3564);
  frame_hooks.set_session_model(0, 1, 4);
  EXPECT_EQ(monitor_size, 3440);
  dev->monitor = 0;
}

// A light-pen hit selects the field it lands in: a '?' designator becomes '>' and the
// field's modified bit is set; a hit outside a detectable field is refused.
TEST_F(Engine, LightPenHitSelectsTheFieldItLandsIn) {
  start();
  // Row 1: a detectable field with '?'; row 2: a field that cannot be selected.
  host_write("F5 C3 11 C1 50 1D C4 6F C1 C2 11 C2 60 1D C0 C3");
  ASSERT_EQ(dev->ps[81], 0x18);
  call(DIF_LPHIT, 84);
  EXPECT_EQ(dev->ps[81], 0x08) << "'?' became '>'";
  EXPECT_EQ(dev->ps[80], 0xC5) << "modified";
  EXPECT_EQ(dev->kbd_unlocked, 1);
  call(DIF_LPHIT, 162);
  EXPECT_EQ(dev->kbd_unlocked, 0);
  EXPECT_EQ(dev->status_text[9], 0xF8) << "operator error";
  call(DIF_LPHIT, 1920);  // past the screen: nothing
  EXPECT_EQ(dev->ps[81], 0x08);
}

// The emulator's cursor move is published like the operator's: the field under the new
// position is looked up, NUM shows in a numeric field and the cursor event goes out.
TEST_F(Engine, CursorSetByTheEmulatorIsPublished) {
  start();
  host_write("F5 C3 1D C0 11 C3 C8 1D D0 13");
  posted.clear();
  call(DIF_SETCURSOR, 205);
  EXPECT_EQ(dev->current_fa, 0xD0);
  EXPECT_EQ(dev->fa_position, 200);
  EXPECT_EQ(status(35, 3), "NUM");
  EXPECT_TRUE(cursor_event(205));
  call(DIF_SETCURSOR, 5);
  EXPECT_EQ(dev->current_fa, 0xC0);
  EXPECT_EQ(status(35, 3), "   ");
  EXPECT_TRUE(cursor_event(5));
}

}  // namespace
