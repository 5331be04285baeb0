// The engine window and WinMain as other builds have them: names, message queue, timer 1 and
// the seconds counter, the trace line counter, the window messages left to the default
// processing, the shut-down timers, the status box and the About box. Each case runs the
// program once with the transport's fields left at 0 and once with them set.
#include "engine/frame/tests/frame_fixture.h"
#include "engine/spxgate/test_transport.h"
#include "shub/shub.h"

namespace {

class WindowVariantTest : public FrameTest {
 protected:
  HINSTANCE engine = 0;
  FRAME_TRANSPORT kept{};
  void SetUp() override {
    FrameTest::SetUp();
    shub_reset();
    test_transport_reset();
    kept = test_transport;
    test_transport_state.no_node = 1;
    frame_transport = &test_transport;
    frame_hooks.process_key = [](uint16_t, DEV*, LUIB*, uint16_t) { return 0; };
    write_store({netware("GW1"), session('A', 0, 2), session('B', 1, 3)});
  }
  void TearDown() override {
    desktop_close();
    shub_reset();
    test_transport = kept;
    desktop_knobs_reset();
    FrameTest::TearDown();
  }
  // The build's fields on top of the test transport.
  FRAME_TRANSPORT& build() { return test_transport; }
  void start(const char* line = "SPXGATE") {
    engine = (HINSTANCE)WinExec(line, SW_SHOWMINNOACTIVE);
    ASSERT_GE(engine, 32);
    desktop_run();
  }
  bool ended() { return desktop_task_exit_code(engine) != -1; }
  void stop() {
    if (engine_hwnd) PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
    desktop_run_until([&] { return ended(); }, 10000);
  }
};

// ---- program frame ----------------------------------------------------------------------------
TEST_F(WindowVariantTest, NamesQueueAndTimerOfEachBuild) {
  struct Case {
    const char* name;
    const char* module;
    const char* window_class;
    const char* title;
    uint8_t no_queue;
    uint16_t timer_ms, ticks;
    const char* want_class;
    const char* want_title;
    DWORD first_second;  // ms until seconds_counter first steps
  } cases[] = {
      {"core", nullptr, nullptr, nullptr, 0, 0, 0, "ZUZAVEV", "ZUZAVEV", 1000},
      {"class and title", "CDGATE", "YKD EICON CE", nullptr, 1, 54, 18, "YKD EICON CE", "YKD EICON CE", 54 * 18},
      {"own title", "DNGATE", "YKD DNGATE", "Other", 1, 54, 18, "YKD DNGATE", "Other", 54 * 18},
      {"default queue only", "NBGATE", nullptr, nullptr, 1, 54, 18, "ZUZAVEV", "ZUZAVEV", 54 * 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_transport = kept;
    build().module_name = c.module;
    build().window_class = c.window_class;
    build().window_title = c.title;
    build().no_queue_request = c.no_queue;
    build().timer1_ms = c.timer_ms;
    build().ticks_per_second = c.ticks;
    desktop_knob_queue_max(c.no_queue ? 7 : 0);  // a queue request would be refused
    desktop_boxes_clear();
    start();
    ASSERT_TRUE(engine_hwnd);
    EXPECT_EQ((HWND)engine_hwnd, desktop_find_window(c.want_class, c.want_title));
    EXPECT_STREQ(module_name, c.module ? c.module : "SPXGATE") << "while the engine runs";
    EXPECT_TRUE(box_texts().empty());
    desktop_advance(c.first_second - 1);
    EXPECT_EQ(seconds_counter, 0);
    desktop_advance(1);
    EXPECT_EQ(seconds_counter, 1);
    desktop_advance(c.first_second);
    EXPECT_EQ(seconds_counter, 2);
    stop();
    EXPECT_STREQ(module_name, "SPXGATE") << "the frame's own name comes back";
    desktop_knobs_reset();
  }
}

TEST_F(WindowVariantTest, NumberedMessagesCarryTheBuildsName) {
  for (const char* module : {(const char*)nullptr, "NBGATE"}) {
    test_transport = kept;
    build().module_name = module;
    desktop_boxes_clear();
    start("SPXGATE -q");
    desktop_run_until([&] { return ended(); }, 10000);
    std::string want = std::string(module ? module : "SPXGATE") + "04 E Invalid parameter specified -q";
    EXPECT_TRUE(box_shown(want)) << want;
    EXPECT_EQ(desktop_task_exit_code(engine), 0);
  }
}

// ---- the trace line counter -------------------------------------------------------------------
std::string last_monitor_line() {
  std::string last;
  for (auto& line : monitor_lines)
    if (line[0]) last = line;
  return last;
}

TEST_F(WindowVariantTest, TraceCounterCountsMessagesOrTicks) {
  struct Case {
    uint8_t ticks;
    const char* want;  // after 4 posted messages and 3 ticks
  } cases[] = {{0, "+07 mark"}, {1, "+03 mark"}};
  for (const Case& c : cases) {
    test_transport = kept;
    build().trace_counts_ticks = c.ticks;
    build().timer1_ms = 54;
    start("SPXGATE -td");
    ASSERT_TRUE(engine_hwnd);
    ASSERT_EQ(trace_open("tm"), 0);
    trace_printf(0, "start");
    for (int i = 0; i < 4; i++) PostMessage(engine_hwnd, WM_NULL, 0, 0);
    desktop_run();
    desktop_advance(3 * 54);
    trace_printf(0, "mark");
    trace_flush();
    EXPECT_NE(last_monitor_line().find(c.want), std::string::npos) << last_monitor_line();
    stop();
  }
}

// ---- window messages the builds leave to the default processing -------------------------------
TEST_F(WindowVariantTest, SchedAgainAndStartConnWithoutHandlers) {
  struct Case {
    uint8_t no_sched_again, no_start_conn;
    uint16_t want_pending, want_seconds;
  } cases[] = {{0, 0, 0, 1}, {1, 0, 1, 1}, {1, 1, 1, 0}};
  for (const Case& c : cases) {
    test_transport = kept;
    build().no_sched_again = c.no_sched_again;
    build().no_start_conn = c.no_start_conn;
    start();
    ASSERT_TRUE(engine_hwnd);
    static uint16_t pending_after;
    desktop_run_on(engine_hwnd, [] {
      sched_pending = 1;
      SNA_CEWNDPROC((HWND)engine_hwnd, SCHED_AGAIN, 0, 0);
      pending_after = sched_pending;
    });
    desktop_run();
    EXPECT_EQ(pending_after, c.want_pending) << int(c.no_sched_again);
    sched_pending = 0;
    desktop_send(engine_hwnd, START_CONN, 0, 0);
    EXPECT_EQ(seconds_counter, c.want_seconds) << int(c.no_start_conn);
    stop();
  }
}

// ---- shut-down timers -------------------------------------------------------------------------
int pending_answer;
TEST_F(WindowVariantTest, ShutdownWaitsForTheTransportsRequest) {
  struct Case {
    const char* name;
    bool hook;
    int answer;      // while the answer holds
    bool exits_run;  // exit_code ran at the first tick of timer 2
    bool ended_at_first;
  } cases[] = {
      {"core", false, 0, true, true},
      {"nothing pending", true, 0, true, true},
      {"hang-up pending: timer 3 quits", true, 1, true, false},
      {"still waiting: the tick does nothing", true, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_transport = kept;
    if (c.hook) build().shutdown_pending = [] { return pending_answer; };
    pending_answer = c.answer;
    start();
    ASSERT_TRUE(engine_hwnd);
    shutdown_requested = 1;
    desktop_advance(1200);  // timer 1 starts timer 2, whose first tick decides
    EXPECT_EQ(exit_done, c.exits_run ? 1 : 0);
    EXPECT_EQ(ended(), c.ended_at_first);
    if (c.answer == 1) {
      desktop_advance(4000);
      EXPECT_FALSE(ended());
      desktop_advance(1200);
      EXPECT_TRUE(ended()) << "timer 3 posts the quit after 5 s";
    }
    if (c.answer == 2) {
      desktop_advance(3000);
      EXPECT_FALSE(ended());
      pending_answer = 0;
      desktop_advance(200);
      EXPECT_TRUE(ended()) << "the first tick after the wait ends the engine";
      EXPECT_EQ(exit_done, 1);
    }
    desktop_run_until([&] { return ended(); }, 10000);
  }
}

// ---- status box -------------------------------------------------------------------------------
TEST_F(WindowVariantTest, StatusBoxSystemModal) {
  struct Case {
    const char* caption;
    uint8_t modal;
    const char* want_caption;
    bool want_modal;
  } cases[] = {
      {nullptr, 0, "ZUZAVEV Windows Client Status", false},
      {nullptr, 1, "ZUZAVEV Windows Client Status", true},
      {"YKD Digital Client Status", 0, "YKD Digital Client Status", true},
  };
  for (const Case& c : cases) {
    test_transport = kept;
    build().box_caption = c.caption;
    build().box_system_modal = c.modal;
    desktop_boxes_clear();
    status_box("!Gateway lost");
    ASSERT_EQ(desktop_boxes().size(), 1u);
    const MessageBoxRecord& b = desktop_boxes().back();
    EXPECT_EQ(b.caption, c.want_caption);
    EXPECT_EQ((b.flags & MB_SYSTEMMODAL) != 0, c.want_modal) << c.want_caption;
    EXPECT_EQ(b.flags & MB_RETRYCANCEL, (UINT)MB_RETRYCANCEL);
    EXPECT_EQ(b.text, " Gateway lost  To go OFFLINE, Select Cancel.");
  }
}

// ---- About box --------------------------------------------------------------------------------
int clicked_y;
TEST_F(WindowVariantTest, AboutBoxOfABuild) {
  build().about_caption = "About YKD Eicon Client";
  build().about_title = "Eicon connections";
  build().about_version = "Version 3.0.0     ";
  build().about_session_line = [](int s, int shift, char* line, int size) {
    std::snprintf(line, (size_t)size, "%c %s", shortname[s], shift ? "shift" : "plain");
  };
  build().about_shift_click = [](int y) { clicked_y = y; };
  start();
  ASSERT_TRUE(engine_hwnd);
  struct Case {
    bool shift;
    const char* line_a;
  } cases[] = {{false, "A plain"}, {true, "A shift"}};
  for (const Case& c : cases) {
    if (c.shift) desktop_send(engine_hwnd, WM_KEYDOWN, VK_SHIFT, 0);
    desktop_sys_command(engine_hwnd, 101);
    desktop_run();
    HWND dlg = desktop_top_dialog();
    ASSERT_TRUE(dlg);
    ControlState st{};
    ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, 111), &st));
    EXPECT_EQ(st.text, c.line_a);
    ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, 110), &st));
    EXPECT_EQ(st.text, "Eicon connections");
    ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, 108), &st));
    EXPECT_EQ(st.text, "Version 3.0.0     ");
    ASSERT_TRUE(desktop_control_state(dlg, &st));
    EXPECT_EQ(st.text, "About YKD Eicon Client");
    clicked_y = -1;
    desktop_send(dlg, WM_LBUTTONDOWN, 0, MAKELONG(10, 70));
    EXPECT_EQ(clicked_y, -1) << "a click without Shift";
    desktop_send(dlg, WM_LBUTTONDOWN, 0x0004, MAKELONG(10, 70));
    EXPECT_EQ(clicked_y, 70);
    desktop_click(GetDlgItem(dlg, IDOK));
    desktop_run();
    if (c.shift) desktop_send(engine_hwnd, WM_KEYUP, VK_SHIFT, 0);
  }
  stop();
}

}  // namespace
