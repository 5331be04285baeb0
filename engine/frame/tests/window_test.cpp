// The engine window: its menu commands, timers and debug keyboard, the message boxes, the
// About box, and the debug monitor's rendering.
#include "engine/frame/tests/frame_fixture.h"
#include "engine/spxgate/test_transport.h"
#include "shub/shub.h"

namespace {

// A global, because the key hook that fills it is a plain function pointer and cannot capture.
std::vector<uint16_t> keys_sent;

// Runs the engine program with one display and one printer. The node is left out and keys go to a
// recorder, so the tests see what the window makes of its messages without a host.
class WindowTest : public FrameTest {
 protected:
  HINSTANCE engine = 0;
  void SetUp() override {
    FrameTest::SetUp();
    shub_reset();
    test_transport_reset();
    test_transport_state.no_node = 1;  // the keys go to this test's recorder
    frame_transport = &test_transport;
    keys_sent.clear();
    frame_hooks.process_key = [](uint16_t key, DEV*, LUIB*, uint16_t) {
      keys_sent.push_back(key);
      return 0;
    };
    write_store({netware("GW1"), session('A', 0, 2), session('B', 1, 3)});
  }
  void TearDown() override {
    desktop_close();
    shub_reset();
    FrameTest::TearDown();
  }
  // Takes the whole command line, since the options are what many of these tests are about.
  void start(const char* line) {
    engine = (HINSTANCE)WinExec(line, SW_SHOWMINNOACTIVE);
    ASSERT_GE(engine, 32);
    desktop_run();
    ASSERT_TRUE(engine_hwnd);
  }
  // Waits until the task has really gone. Tests that start the engine again depend on this,
  // because a second instance ends at once while the first is running. The window is checked
  // first, as a failed start leaves none.
  void stop() {
    if (engine_hwnd) PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
    desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 10000);
  }
};

TEST_F(WindowTest, IconOpensOnlyWithTheDebugViewOrTracing) {
  start("SPXGATE");
  // Answering 0 to WM_QUERYOPEN makes Windows leave the icon closed, and 1 lets it open.
  EXPECT_EQ(desktop_send(engine_hwnd, WM_QUERYOPEN, 0, 0), 0);
  std::vector<MenuItemState> items = desktop_menu_items(GetSystemMenu(engine_hwnd, FALSE));
  bool about = false, minimize = false;
  for (auto& i : items) {
    about |= i.id == 101;
    minimize |= i.id == SC_MINIMIZE;
  }
  EXPECT_TRUE(about);
  EXPECT_FALSE(minimize) << "neither debug view nor trace: no Minimize";
  stop();
  start("SPXGATE -31");
  EXPECT_EQ(desktop_send(engine_hwnd, WM_QUERYOPEN, 0, 0), 1);
  stop();
}

// Through the program: the debug view's window shows the session's screen from start-up, a
// paint draws it again, and once Debug is switched off from the menu nothing is drawn.
TEST_F(WindowTest, DebugViewPaintsTheShownSession) {
  start("SPXGATE -31");
  HWND h = engine_hwnd;
  EXPECT_GT(monitor_font.line_height, 0);
  EXPECT_GT(monitor_surface.text_outs, 0u) << "session 0 is shown once the window is ready";
  EXPECT_EQ(monitor_surface.cells[0][0].ch, ' ') << "a null is drawn as a blank";
  uint32_t before = monitor_surface.text_outs;
  desktop_send(h, WM_PAINT, 0, 0);
  EXPECT_GT(monitor_surface.text_outs, before);
  // Item 102 is Debug, and choosing it while it is checked switches the view off. The count is
  // taken again afterwards, so drawing done by the switch itself does not matter.
  desktop_send(h, WM_SYSCOMMAND, 102, 0);
  before = monitor_surface.text_outs;
  desktop_send(h, WM_PAINT, 0, 0);
  desktop_send(h, WM_KEYDOWN, VK_F1, 0);
  EXPECT_EQ(monitor_surface.text_outs, before);
  stop();
}

TEST_F(WindowTest, DebugKeyboard) {
  start("SPXGATE -31");
  HWND h = engine_hwnd;
  // A letter key without Shift gives the small letter, 0x61, with Shift the capital, 0x41, and
  // with Ctrl the control code, 0x41 - 0x40 = 1. Shift and 1 give the exclamation mark, 0x21. Keys
  // without a character, such as F2, give codes from 0x8000 up. Ctrl+O sends nothing to the
  // session.
  struct Case {
    std::vector<WPARAM> downs;  // key-down messages in order
    std::vector<uint16_t> sent;
  } cases[] = {
      {{'A'}, {0x61}},
      {{VK_SHIFT, 'A'}, {0x41}},
      {{VK_CONTROL, 'A'}, {0x01}},
      {{VK_F1 + 1}, {0x8007}},
      {{VK_F1 + 6}, {0x8256}},
      {{VK_RETURN}, {0x800A}},
      {{VK_TAB}, {0x823E}},
      {{VK_BACK}, {0x823D}},
      {{VK_SHIFT, '1'}, {0x21}},
      {{0xBB}, {0x3D}},
      {{VK_CONTROL, 'O'}, {}},
  };
  for (const Case& c : cases) {
    keys_sent.clear();
    for (WPARAM k : c.downs) desktop_send(h, WM_KEYDOWN, k, 0);
    // Releases Shift, which would otherwise stay held into the next case.
    desktop_send(h, WM_KEYUP, VK_SHIFT, 0);
    EXPECT_EQ(keys_sent, c.sent) << c.downs.back();
  }
  desktop_send(h, WM_KEYDOWN, VK_CONTROL, 0);
  desktop_send(h, WM_KEYDOWN, 'W', 0);
  EXPECT_EQ(shown_session, 1) << "Ctrl+W shows session 1";
  // Ctrl is still down. T would be the fifth session, and with two configured the shown one must
  // not change.
  desktop_send(h, WM_KEYDOWN, 'T', 0);
  EXPECT_EQ(shown_session, 1) << "no fifth session";
  desktop_send(h, WM_KEYUP, VK_CONTROL, 0);
  stop();
}

// Switching Debug on starts the counter at 1 without waiting for the timer, and the next tick then
// counts on to 2 and does not start over.
TEST_F(WindowTest, DebugOnBeforeTheFirstTickStartsTheSecondsCounter) {
  start("SPXGATE");
  EXPECT_EQ(seconds_counter, 0);
  desktop_sys_command(engine_hwnd, 102);
  desktop_run();
  EXPECT_EQ(seconds_counter, 1);
  desktop_advance(1000);
  EXPECT_EQ(seconds_counter, 2);
  stop();
}

TEST_F(WindowTest, FirstTickStartsTheCounterAndWrapSkipsZero) {
  start("SPXGATE");
  desktop_advance(1000);
  EXPECT_EQ(seconds_counter, 1);
  // The counter has 16 bits, so one more than 65535 would be 0. As 0 means that counting has not
  // begun, the tick goes on to 1.
  seconds_counter = 65535;
  desktop_advance(1000);
  EXPECT_EQ(seconds_counter, 1);
  stop();
}

TEST_F(WindowTest, AboutBoxLines) {
  start("SPXGATE");
  // The command is queued, and the desktop has to run before the dialog exists.
  desktop_sys_command(engine_hwnd, 101);
  desktop_run();
  HWND dlg = desktop_top_dialog();
  ASSERT_TRUE(dlg);
  ControlState st{};
  ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, 111), &st));
  // The type comes from the device value, CRT for 0 and PRT for 1, followed by the model. LU
  // numbers are given out from 2 in the order of the store.
  EXPECT_EQ(st.text, "Session: A  CRT 2  LU  2");
  ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, 112), &st));
  EXPECT_EQ(st.text, "Session: B  PRT 3  LU  3");
  ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, 110), &st));
  EXPECT_EQ(st.text, "Gateway:   TESTGW");
  ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, 108), &st));
  EXPECT_EQ(st.text, "Version 3.0.0   ");
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
  EXPECT_FALSE(desktop_top_dialog());
  stop();
}

TEST_F(WindowTest, SchedAgainKeepsTurningWhileWorkIsPending) {
  start("SPXGATE -td");
  ASSERT_EQ(trace_open("tm"), 0);  // lines to the monitor sink
  // Work is marked by hand. The message is sent and not posted, so its passes are over when the
  // call returns and the mark must be clear.
  sched_pending = 1;
  desktop_send(engine_hwnd, SCHED_AGAIN, 0, 0);
  EXPECT_EQ(sched_pending, 0);
  stop();
}

// ---- boxes ------------------------------------------------------------------------------------
using BoxTest = FrameTest;

TEST_F(BoxTest, BangTextAsksRetryOrCancel) {
  // The answer is laid down beforehand because status_box does not return until its box has been
  // answered.
  desktop_script_box("*OFFLINE*", IDCANCEL);
  const char text[] = "!Gateway GW1 not found";
  EXPECT_EQ(status_box(text), IDCANCEL);
  ASSERT_EQ(desktop_boxes().size(), 1u);
  const MessageBoxRecord& b = desktop_boxes()[0];
  EXPECT_EQ(b.text, " Gateway GW1 not found  To go OFFLINE, Select Cancel.");
  // The low four bits of the flags choose the buttons. The icon and other styles lie above them
  // and are masked off.
  EXPECT_EQ(b.flags & 0x0F, (UINT)MB_RETRYCANCEL);
  EXPECT_EQ(b.caption, "ZUZAVEV Windows Client Status");
  // The box shows a blank in place of the mark. That change has to be made in a copy, since
  // callers pass string constants.
  EXPECT_EQ(text[0], '!') << "a constant text is left as it is";
}

TEST_F(BoxTest, LongTextsAreCut) {
  std::string name(400, 'N');
  // The text would be well over 400 characters long. The box shows its first 99, and a status box
  // stays within 200 with its added sentence.
  show_message("%s04 E Invalid parameter specified %s", module_name, name.c_str());
  ASSERT_EQ(desktop_boxes().size(), 1u);
  EXPECT_EQ(desktop_boxes()[0].text.size(), 99u);
  std::string bang = "!" + std::string(300, 'x');
  status_box(bang.c_str());
  EXPECT_LE(desktop_boxes()[1].text.size(), 200u);
}

// ---- debug monitor -------------------------------------------------------------------------
class MonitorTest : public FrameTest {
 protected:
  DEV* dev = nullptr;
  void SetUp() override {
    FrameTest::SetUp();
    record_hub();
    opt.debug_view = 1;
    session_count = 1;
    ASSERT_EQ(alloc_monitor_image(), 0);
    build_pools();
    dev = dev_table[0];
    dev->monitor = 1;
  }
};

TEST_F(MonitorTest, CellsByFieldAttribute) {
  // A cell of the image has its colours in the high byte and its character in the low one. The
  // field attribute stands in cell 0 and decides how cell 1 is shown. Protected and non-display
  // fields turn what they do not show into a blank, 0x20, while an unprotected null stays 0.
  struct Case {
    uint8_t fa;
    uint8_t byte;
    uint16_t cell;
  } cases[] = {
      {0xE0, 0x00, 0x0B20},  // protected null: blank
      {0xC0, 0x00, 0x0A00},  // unprotected null: character 0
      {0xC8, 0xA0, 0x0CA0},  // intensified
      {0xE8, 0xA0, 0x0FA0},  // protected and intensified
      {0xCC, 0xA0, 0x0E20},  // non-display: blank
      {0xCC, 0x00, 0x0E00},  // non-display null keeps its character
  };
  for (const Case& c : cases) {
    dev->ps[0] = c.fa;
    dev->ps[1] = c.byte;
    update_monitor_screen(dev);
    EXPECT_EQ(monitor_image[0], 0x0E20) << "a field attribute shows as a blank";
    EXPECT_EQ(monitor_image[1], c.cell) << std::hex << (int)c.fa << " " << (int)c.byte;
  }
}

// With extended attributes: the cell's colour and highlight, else the field's; the table has
// the eight colours and their blinking forms, nothing beyond them is read.
TEST_F(MonitorTest, CellsByExtendedAttribute) {
  dev->ext_attr_flag = 1;
  // An extended attribute has its colour in the bits of 0x38 and its highlight in those of 0xC0.
  // Each part comes from the cell unless it is zero there, and then from the field: field 0x40
  // with cell 0x38 gives blinking white, 0x87. In the same way 0x50 is blink 0x40 and red 0x10,
  // shown as 0x84.
  struct Case {
    uint8_t fa, field_ea, cell_ea;
    uint8_t colour_on, colour_off;  // the cell's attribute with colour display on and off
  } cases[] = {
      {0xC0, 0x00, 0x00, 0x02, 0x07},  // default colour: green
      {0xC0, 0x00, 0x10, 0x04, 0x07},  // red from the cell
      {0xC0, 0x10, 0x00, 0x04, 0x07},  // red from the field
      {0xC0, 0x30, 0x08, 0x01, 0x07},  // the cell's blue wins over the field's
      {0xC0, 0x00, 0x50, 0x84, 0x87},  // blinking red
      {0xC0, 0x40, 0x38, 0x87, 0x07},  // the field's blink, the cell's white
      {0xC0, 0x00, 0x90, 0x04, 0x70},  // reverse red: the plain colour
      {0xC0, 0x00, 0xF8, 0x07, 0x01},  // underscore white: no blink
      {0xC8, 0x00, 0x00, 0x07, 0x0F},  // intensified default colour: white
      {0xC8, 0x00, 0x40, 0x87, 0x8F},  // intensified, blinking
      {0xC8, 0x00, 0xC0, 0x07, 0x09},  // intensified, underscore
  };
  for (const Case& c : cases) {
    dev->ps[0] = c.fa;
    dev->attr[0] = c.field_ea;
    dev->ps[1] = 0xA0;
    dev->attr[1] = c.cell_ea;
    colour_display = 1;
    update_monitor_screen(dev);
    EXPECT_EQ(monitor_image[1] >> 8, c.colour_on) << std::hex << (int)c.fa << " " << (int)c.field_ea << " "
                                                  << (int)c.cell_ea;
    colour_display = 0;
    update_monitor_screen(dev);
    EXPECT_EQ(monitor_image[1] >> 8, c.colour_off) << std::hex << (int)c.fa << " " << (int)c.cell_ea;
  }
  // The switch is global, so it is left on for the tests that follow.
  colour_display = 1;
}

TEST_F(MonitorTest, StatusRowFollowsTheScreen) {
  uint8_t text[80];
  std::memset(text, 'S', 80);
  // The second argument is the first cell of the row, 24 * 80 = 1920. The last two are the
  // attributes of columns 45 and 48, and the rest of the row gets 0x70.
  render_oia(text, 1920, 0x1F, 0x2F);
  EXPECT_EQ(monitor_image[1920] >> 8, 0x70);
  EXPECT_EQ(monitor_image[1920 + 45] >> 8, 0x1F);
  EXPECT_EQ(monitor_image[1920 + 48] >> 8, 0x2F);
  EXPECT_EQ(1920 / 80, 24) << "model 2: the status row is row 24";
  render_oia(text, MONITOR_CELLS - 10, 0, 0);  // would run past the image: nothing drawn
  // Eighty columns from ten cells before the end do not fit, so the call leaves the image as it
  // was and draws no part of the row.
  EXPECT_EQ(monitor_image[MONITOR_CELLS - 10], 0x0220);
}

struct DrawnRun {
  int x, y;
  std::string text;
  uint32_t fg, bg;
};
std::vector<DrawnRun> drawn;
// Takes the place of the window's drawing routine. It copies exactly n characters, so the run can
// be compared after the call.
void record_draw(int x, int y, const char* text, int n, uint32_t fg, uint32_t bg) {
  drawn.push_back({x, y, std::string(text, (size_t)n), fg, bg});
}

// The window gets one run of text per attribute, at the cell's position in the font's metrics;
// a null is drawn as a blank; nothing is drawn with the debug view off or without a window.
class MonitorPaintTest : public MonitorTest {
 protected:
  // The value 1 just says that there is a window: drawing goes to the recorder, so the handle is
  // not used for it. Runs drawn during the base's set-up are cleared before the recorder goes in.
  void SetUp() override {
    MonitorTest::SetUp();
    engine_hwnd = 1;
    init_font(1);
    drawn.clear();
    monitor_draw = record_draw;
  }
  void TearDown() override {
    monitor_draw = kept_draw;
    MonitorTest::TearDown();
  }
  // Initialised when the fixture is built, before SetUp puts the recorder in, so it holds the real
  // routine. TearDown restores it from here.
  void (*kept_draw)(int, int, const char*, int, uint32_t, uint32_t) = monitor_draw;
};

TEST_F(MonitorPaintTest, ScreenRowsInRunsOfOneAttribute) {
  // Windows colours have red in the low byte and blue in the high one, so yellow, red with green,
  // is 0x00FFFF.
  const uint32_t yellow = 0x00FFFF, cyan = 0xFFFF00, green = 0x00FF00, black = 0;
  dev->ps[0] = 0xE0;  // protected field
  dev->ps[1] = dev->ps[2] = dev->ps[3] = 'A';
  dev->ps[4] = 0xC0;  // unprotected field: its nulls are character 0
  update_monitor_screen(dev);
  // Row 0 is cut where the attribute changes: the first field attribute, three letters, the second
  // field attribute and 75 nulls, together 80 cells. A run begins at its column times the
  // character width plus 1, so the letters are at 1 + w and the nulls at 1 + 5 * w.
  ASSERT_EQ(drawn.size(), 4u + 23u) << "row 0 in four runs, rows 1 to 23 in one each, no status row";
  const int w = monitor_font.char_width, h = monitor_font.line_height;
  struct Want {
    int x;
    std::string text;
    uint32_t fg;
  } row0[] = {{1, " ", yellow}, {1 + w, "AAA", cyan}, {1 + 4 * w, " ", yellow}, {1 + 5 * w, std::string(75, ' '), green}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(drawn[i].x, row0[i].x) << i;
    EXPECT_EQ(drawn[i].y, 1);
    EXPECT_EQ(drawn[i].text, row0[i].text) << i;
    EXPECT_EQ(drawn[i].fg, row0[i].fg) << i;
    EXPECT_EQ(drawn[i].bg, black);
  }
  EXPECT_EQ(drawn.back().y, 23 * h + 1);

  drawn.clear();
  opt.debug_view = 0;
  update_monitor_screen(dev);
  monitor_paint_all();
  EXPECT_TRUE(drawn.empty()) << "debug view off";
  opt.debug_view = 1;
  engine_hwnd = 0;
  monitor_paint_all();
  EXPECT_TRUE(drawn.empty()) << "no window";
}

TEST_F(MonitorPaintTest, StatusRowBelowAModel2Screen) {
  uint8_t text[80];
  std::memset(text, 'S', 80);
  render_oia(text, 1920, 0x1F, 0x2F);
  // The runs are columns 0 to 44, 45, 46 and 47, 48, and 49 to 79.
  ASSERT_EQ(drawn.size(), 5u) << "columns 45 and 48 have their own attributes";
  for (const DrawnRun& r : drawn) EXPECT_EQ(r.y, 24 * monitor_font.line_height + 1);
  EXPECT_EQ(drawn[0].text, std::string(45, 'S'));
  EXPECT_EQ(drawn[0].fg, 0u);
  EXPECT_EQ(drawn[0].bg, 0xFFFFFFu) << "0x70: black on white";
  EXPECT_EQ(drawn[1].x, 45 * monitor_font.char_width + 1);
  EXPECT_EQ(drawn[1].fg, 0xFFFFFFu);
  EXPECT_EQ(drawn[1].bg, 0xFF0000u) << "0x1F: white on blue";

  drawn.clear();
  // The status row is drawn again without another render_oia, so it must have been kept in the
  // image.
  monitor_paint_all();
  EXPECT_EQ(drawn.size(), 24u + 5u) << "the whole screen, then the status row";

  // A model 4 screen's status row is row 43 of the window's surface.
  monitor_draw = kept_draw;
  // With the real drawing routine back, the run lands on the window's surface. The row comes from
  // the cell number: 3440 / 80 = 43.
  monitor_size = 3440;
  render_oia(text, 3440, 0x70, 0x70);
  EXPECT_EQ(monitor_surface.cells[43][79].ch, 'S');
  EXPECT_EQ(monitor_surface.cells[43][0].back_colour, 0xFFFFFFu);
}

TEST_F(MonitorPaintTest, TraceLinesRedOnBlack) {
  opt.debug_view = 0;
  ASSERT_EQ(trace_open("tm"), 0);
  trace_printf(0, "first");
  trace_printf(0, "second");
  ASSERT_GE(drawn.size(), 2u);
  const DrawnRun& r = drawn[drawn.size() - 1];
  EXPECT_EQ(r.x, 1);
  // monitor_trace_row is where the next line will go. The last one drawn is a row before it, and
  // adding 24 modulo 25 takes row 0 back to row 24.
  EXPECT_EQ(r.y, (monitor_trace_row + 24) % 25 * monitor_font.line_height + 1);
  EXPECT_NE(r.text.find("second"), std::string::npos);
  EXPECT_EQ(r.fg, 0x0000FFu);
  EXPECT_EQ(r.bg, 0u);
}

TEST_F(MonitorTest, TraceLinesWrapAfterRow24) {
  ASSERT_EQ(trace_open("tm"), 0);
  for (int i = 0; i < 26; i++) trace_printf(0, "line %d", i);
  EXPECT_NE(std::strstr(monitor_lines[0], "line 25"), nullptr);
  EXPECT_NE(std::strstr(monitor_lines[24], "line 24"), nullptr);
}

}  // namespace

namespace {

// ---- ini keys ----------------------------------------------------------------------------------
class IniTest : public WindowTest {
 protected:
  char ini[128] = {};
  void SetUp() override {
    WindowTest::SetUp();
    test_transport_state.no_node = 1;
    frame_ini_file_name(ini, sizeof ini);
  }
};

TEST_F(IniTest, SectionAndKeys) {
  // The first section is used when WIN.INI has it, otherwise the second. Without keys the icon
  // shows, activation is automatic and the last two are 0. AutoActivate is switched off by 0, no
  // or False, and an unknown word such as maybe leaves it on. The last two take effect for 1
  // alone, so NoNumericLock=2 counts as 0.
  struct Case {
    const char* section;      // WIN.INI section written (null: none)
    const char* show_icon;    // private ini, in the section the engine uses
    const char* auto_activate;
    const char* apl;
    const char* numlock;
    const char* want_section;
    bool visible;
    uint16_t want_auto, want_apl, want_numlock;
  } cases[] = {
      {"VavevavOrizoz", nullptr, nullptr, nullptr, nullptr, "VavevavOrizoz", true, 1, 0, 0},
      {nullptr, "0", "no", "1", "1", "VeltWorkStation", false, 0, 1, 1},
      {"VavevavOrizoz", "1", "YES", "0", "2", "VavevavOrizoz", true, 1, 0, 0},
      {"VavevavOrizoz", "0", "False", "0", "0", "VavevavOrizoz", false, 0, 0, 0},
      {nullptr, nullptr, "0", nullptr, nullptr, "VeltWorkStation", true, 0, 0, 0},
      {nullptr, nullptr, "maybe", nullptr, nullptr, "VeltWorkStation", true, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // A null key deletes the whole section, so nothing from the case before can show through in
    // either file.
    WriteProfileString("VavevavOrizoz", nullptr, nullptr);
    WriteProfileString("VeltWorkStation", nullptr, nullptr);
    WritePrivateProfileString("VavevavOrizoz", nullptr, nullptr, ini);
    WritePrivateProfileString("VeltWorkStation", nullptr, nullptr, ini);
    WritePrivateProfileString("File Transfer", nullptr, nullptr, ini);
    // Any key will do: the section just has to exist for the engine to choose it.
    if (c.section) WriteProfileString(c.section, "Marker", "1");
    const char* s = c.want_section;
    if (c.show_icon) WritePrivateProfileString(s, "ShowIcon", c.show_icon, ini);
    if (c.auto_activate) WritePrivateProfileString("File Transfer", "AutoActivate", c.auto_activate, ini);
    if (c.apl) WriteProfileString(s, "APLNotAllowed", c.apl);
    if (c.numlock) WriteProfileString(s, "NoNumericLock", c.numlock);
    // The keys are read while the engine starts, so each case needs an engine of its own, and stop
    // must have ended it before the next.
    start("SPXGATE");
    EXPECT_STREQ(ini_section, c.want_section);
    EXPECT_EQ(IsWindowVisible(engine_hwnd) != 0, c.visible) << c.want_section << " " << (c.show_icon ? c.show_icon : "-");
    EXPECT_EQ(auto_activate, c.want_auto) << (c.auto_activate ? c.auto_activate : "-");
    EXPECT_EQ(apl_not_allowed, c.want_apl);
    EXPECT_EQ(numlock_override, c.want_numlock);
    stop();
  }
}

}  // namespace

namespace {

// A hidden engine still gets the Debug and Trace items, checked, and keeps Minimize.
TEST_F(IniTest, HiddenWindowStillGetsDebugAndTraceItems) {
  WritePrivateProfileString("VavevavOrizoz", "ShowIcon", "0", ini);
  WriteProfileString("VavevavOrizoz", "Marker", "1");
  start("SPXGATE -31 -tdtrace.x");
  EXPECT_FALSE(IsWindowVisible(engine_hwnd));
  HMENU menu = GetSystemMenu(engine_hwnd, FALSE);
  EXPECT_EQ(GetMenuState(menu, 102, MF_BYCOMMAND) & MF_CHECKED, (UINT)MF_CHECKED);
  EXPECT_EQ(GetMenuState(menu, 103, MF_BYCOMMAND) & MF_CHECKED, (UINT)MF_CHECKED);
  // GetMenuState gives -1 for an item that is not in the menu, so this says that Minimize is still
  // there.
  EXPECT_NE(GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND), (UINT)-1);
  stop();
}

}  // namespace
