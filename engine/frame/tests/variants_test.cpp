// The builds' own versions of core routines, selected through the transport record: each
// case runs the routine once with the field left at 0 (the core's behaviour) and once set.
#include "engine/frame/tests/frame_fixture.h"

namespace {

// No engine program runs here: the tests call the core's routines directly, with two sessions A
// and B and a transport record of their own. The test framework makes a new fixture for each test,
// so fields set in t do not reach the next one, but within a test they last from case to case and
// must be set every time.
class VariantTest : public FrameTest {
 protected:
  FRAME_TRANSPORT t{};
  void SetUp() override {
    FrameTest::SetUp();
    // The session count and the letters are in place before build_pools, which makes the devices
    // for them.
    record_hub();
    session_count = 2;
    std::memcpy(shortname, "AB\0\0\0", 5);
    build_pools();
    t.name = "NETWARE";
    frame_transport = &t;
  }
  // The request is cleared first, so fields without a parameter here are zero.
  WORD call(uint16_t lt, uint16_t func, uint16_t arg = 0, DIOUT* out = nullptr) {
    DIREQ r{};
    r.lt = lt;
    r.func = func;
    r.arg = arg;
    return DIPROC(&r, out);
  }
};

// ---- request blocks -------------------------------------------------------------------------
TEST_F(VariantTest, RequestBlockPoolBySizeAndSessions) {
  // With both fields 0 the pool has ten blocks and a spare: 11 * 128 = 1408, traced as 580. With a
  // size alone there is no spare: 10 * 72 = 720, or 2d0. With a count per session the number grows
  // with the sessions: 3 * 10 = 30 blocks of 39 bytes are 1170, or 492.
  struct Case {
    const char* name;
    uint16_t record_bytes, per_session;
    int sessions;
    uint16_t want_count;
    uint32_t want_bytes;
    uint16_t want_mus;  // the table's count for the sessions: none added for request blocks
  } cases[] = {
      {"core: one spare block of 128", 0, 0, 2, 10, 11 * 128, 28},
      {"72-byte blocks, ten of them", 72, 0, 2, 10, 720, 28},
      {"39-byte elements, ten per session", 39, 10, 3, 30, 30 * 39, 30},
  };
  for (const Case& c : cases) {
    // The reset clears what the last case set up, so the transport and the session count have to
    // be given again before alloc_struct uses them.
    engine_reset();
    frame_transport = &t;
    t.ncb_record_bytes = c.record_bytes;
    t.ncb_per_session = c.per_session;
    session_count = (uint16_t)c.sessions;
    ASSERT_EQ(trace_open("tm"), 0);
    ASSERT_EQ(alloc_struct(), 0) << c.name;
    EXPECT_EQ(ncb_count, c.want_count) << c.name;
    char want[80];
    std::snprintf(want, sizeof want, "size = %x", (unsigned)c.want_bytes);
    bool traced = false;
    // Both pieces must be in the same line, because other lines may give a size as well.
    for (auto& line : monitor_lines) traced |= std::strstr(line, "NCBs at") && std::strstr(line, want);
    EXPECT_TRUE(traced) << c.name << ": " << want;
    EXPECT_EQ(mu_first_count, c.want_mus) << c.name;
  }
}

// ---- keys and the device interface ----------------------------------------------------------
TEST_F(VariantTest, WorkPendingAfterKeysAndRequests) {
  // The hook accepts the key and does nothing, so what is left to see is the bookkeeping around
  // it.
  frame_hooks.process_key = [](uint16_t, DEV*, LUIB*, uint16_t) { return 0; };
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProc(h, m, w, l); };
  wc.lpszClassName = "VARIANTS";
  RegisterClass(&wc);
  // SCHED_AGAIN is posted to engine_hwnd, so a real window is needed for the message to be found
  // again.
  engine_hwnd = CreateWindow("VARIANTS", "VARIANTS", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_TRUE(engine_hwnd);
  call(1, DIF_OPEN, 'A');
  // The first field keeps a key from marking work as pending, the second keeps DIPROC from posting
  // for it. A post needs pending work, so setting the first field alone stops both.
  struct Case {
    uint8_t keys_no_pending, diproc_no_post;
    int want_pending, want_posted;
  } cases[] = {
      {0, 0, 1, 1},
      {1, 0, 0, 0},  // nothing pending: nothing to post either
      {0, 1, 1, 0},
      {1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    t.send_keys_no_pending = c.keys_no_pending;
    t.diproc_no_sched_again = c.diproc_no_post;
    sched_pending = 0;
    MSG m;
    // Removes what the open or the last case posted, which would otherwise be counted for this
    // one.
    while (PeekMessage(&m, 0, SCHED_AGAIN, SCHED_AGAIN, PM_REMOVE)) {}
    call(1, DIF_SENDKEY, 0x41);
    int posted = 0;
    while (PeekMessage(&m, 0, SCHED_AGAIN, SCHED_AGAIN, PM_REMOVE)) posted++;
    EXPECT_EQ(sched_pending, c.want_pending) << int(c.keys_no_pending) << int(c.diproc_no_post);
    EXPECT_EQ(posted, c.want_posted) << int(c.keys_no_pending) << int(c.diproc_no_post);
  }
  DestroyWindow(engine_hwnd);
  engine_hwnd = 0;
}

TEST_F(VariantTest, SessionInformationNamesTheTransport) {
  call(1, DIF_OPEN, 'A');
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {{nullptr, "IPX/SPX"}, {"NETBIOS", "NETBIOS"}, {"DECnet", "DECnet"}, {"TOOLONGNAME", "TOOLONG"}};
  for (const Case& c : cases) {
    t.transport_text = c.text;
    // The block is filled with 0xEE so that the text's terminator and the zero after the field can
    // only come from the engine. The field holds seven characters and the terminator, so
    // TOOLONGNAME is cut to TOOLONG.
    BYTE info[DIINFO_SIZE];
    std::memset(info, 0xEE, sizeof info);
    DIOUT out{};
    out.info = info;
    ASSERT_EQ(call(1, DIF_SESSIONINFO, 0, &out), 1);
    EXPECT_STREQ((char*)info + DIINFO_TRANSPORT, c.want);
    EXPECT_EQ(info[DIINFO_EMPTY2], 0) << "the text never runs into the next field";
  }
}

TEST_F(VariantTest, ActivateWithoutAStartConnHandlerStartsTheCounter) {
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProc(h, m, w, l); };
  wc.lpszClassName = "ACTIVATE";
  RegisterClass(&wc);
  engine_hwnd = CreateWindow("ACTIVATE", "ACTIVATE", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_TRUE(engine_hwnd);
  call(1, DIF_OPEN, 'A');
  // START_CONN is posted in just one combination, logon mode 1 with a handler for it, and the
  // seconds counter then stays at 0. The other three start the counter at 1 and post nothing.
  struct Case {
    uint16_t logon_mode;
    uint8_t no_start_conn;
    uint16_t want_seconds;
    int want_posted;
  } cases[] = {{1, 0, 0, 1}, {1, 1, 1, 0}, {0, 0, 1, 0}, {0, 1, 1, 0}};
  for (const Case& c : cases) {
    seconds_counter = 0;
    gwcfg.logon_mode = c.logon_mode;
    t.no_start_conn = c.no_start_conn;
    call(1, DIF_ACTIVATE);
    int posted = 0;
    MSG m;
    while (PeekMessage(&m, 0, START_CONN, START_CONN, PM_REMOVE)) posted++;
    EXPECT_EQ(seconds_counter, c.want_seconds) << c.logon_mode << int(c.no_start_conn);
    EXPECT_EQ(posted, c.want_posted) << c.logon_mode << int(c.no_start_conn);
  }
  gwcfg.logon_mode = 0;
  DestroyWindow(engine_hwnd);
  engine_hwnd = 0;
}

// ---- connection status ------------------------------------------------------------------------
int status_only;
TEST_F(VariantTest, StatusOfOneSessionOrOfAll) {
  // Static, because hooks are plain function pointers and a lambda that captures cannot be used
  // for one. status_only is a global for the same reason.
  static std::vector<int> touched;
  frame_hooks.oia_update = [](int, DEV* dev) { touched.push_back(dev->session); };
  // Without a hook, or when it answers -1, all sessions get the status. Any other answer is the
  // index of the one session that gets it, and the other one keeps the 0 set before the call.
  struct Case {
    bool hook;
    int only;
    std::vector<uint16_t> numbers;  // status_number of sessions 0 and 1 afterwards
  } cases[] = {
      {false, 0, {0x905, 0x905}},
      {true, -1, {0x905, 0x905}},
      {true, 1, {0, 0x905}},
      {true, 0, {0x905, 0}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 2; i++) dev_table[i]->status_number = 0;
    touched.clear();
    status_only = c.only;
    t.status_session = nullptr;
    if (c.hook) t.status_session = [] { return status_only; };
    set_status_all(0x905);
    EXPECT_EQ((std::vector<uint16_t>{dev_table[0]->status_number, dev_table[1]->status_number}), c.numbers)
        << c.hook << " " << c.only;
    if (c.hook && c.only >= 0) {
      for (int s : touched) EXPECT_EQ(s, c.only);
    }
  }
}

// ---- pacing of passes -------------------------------------------------------------------------
int sched_again_posted() {
  // Each message is removed as it is counted, so the next call counts later ones alone. The filter
  // leaves other messages in the queue.
  int n = 0;
  MSG m;
  while (PeekMessage(&m, 0, SCHED_AGAIN, SCHED_AGAIN, PM_REMOVE)) n++;
  return n;
}

TEST_F(VariantTest, PassLimitWithoutSchedAgainOnlyTraces) {
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProc(h, m, w, l); };
  wc.lpszClassName = "PACE2";
  RegisterClass(&wc);
  engine_hwnd = CreateWindow("PACE2", "PACE2", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_TRUE(engine_hwnd);
  // Each pass asks for another, so run_passes does not run out of work and has to stop at
  // max_passes.
  frame_hooks.poll_sessions = [] { sched_pending = 1; };
  t.no_sched_again = 1;
  ASSERT_EQ(trace_open("tm"), 0);
  opt.max_passes = 30;
  for (int turn = 0; turn < 8; turn++) {
    EXPECT_EQ(run_passes(), 30);
    EXPECT_EQ(sched_again_posted(), 0) << turn;
    EXPECT_EQ(sched_pending, 1) << "the work stays pending for the next message";
  }
  EXPECT_EQ(sched_again_count, 0);
  int exceeded = 0, yielding = 0;
  for (auto& line : monitor_lines) {
    exceeded += std::strstr(line, "max schedules exceeded, passes=30") != nullptr;
    yielding += std::strstr(line, "yielding") != nullptr;
  }
  EXPECT_GT(exceeded, 0);
  EXPECT_EQ(yielding, 0);
  // The same load with the field back at 0: the core posts one SCHED_AGAIN and clears the pending
  // mark, since the message now stands for the work.
  t.no_sched_again = 0;
  run_passes();
  EXPECT_EQ(sched_again_posted(), 1) << "the core posts SCHED_AGAIN";
  EXPECT_EQ(sched_pending, 0);
  DestroyWindow(engine_hwnd);
  engine_hwnd = 0;
}

// ---- the guard of the trace drain -------------------------------------------------------------
int guard_depth, guard_calls;
// The counters are globals because the guards are plain function pointers. A depth of 0 after the
// flush shows that each enter had its leave, and the call count shows whether the build's guard
// was used at all.
TEST_F(VariantTest, TraceDrainUsesTheBuildsGuard) {
  struct Case {
    void (*enter)();
    void (*leave)();
    bool want_calls;
  } cases[] = {
      {nullptr, nullptr, false},
      {[] { guard_depth++, guard_calls++; }, [] { guard_depth--; }, true},
      {critical_none, critical_none, false},
  };
  // The file operations are global, so they are saved here and put back after the last case.
  TRACE_FILE_OPS kept = trace_file_ops;
  for (const Case& c : cases) {
    trace_reset();
    guard_depth = guard_calls = 0;
    t.critical_enter = c.enter;
    t.critical_leave = c.leave;
    // No file is made: create gives a made-up handle and write reports everything as written, so
    // the drain can finish with nothing pending.
    trace_file_ops.create = [](const char*) { return 7; };
    trace_file_ops.write = [](int, const char*, int n) { return n; };
    trace_file_ops.close = [](int) {};
    ASSERT_EQ(trace_open("tdvariant.trc"), 0);
    trace_printf(0, "one line");
    trace_flush_file();
    EXPECT_EQ(guard_depth, 0);
    EXPECT_EQ(guard_calls > 0, c.want_calls);
    EXPECT_EQ(queue_busy, 0);
    EXPECT_EQ(trace.pending, 0);
    trace_reset();
  }
  trace_file_ops = kept;
}

TEST_F(VariantTest, InterruptGuardPairsUp) {
  static int depth;
  // The two critical_interrupts routines reach the platform through these pointers. They are
  // replaced by a counter here, and frame_platform_attach at the end sets the platform's own
  // again.
  frame_irq_disable = [] { depth++; };
  frame_irq_enable = [] { depth--; };
  t.critical_enter = critical_interrupts_off;
  t.critical_leave = critical_interrupts_on;
  enter_critical();
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(queue_busy, 0) << "the queue-busy flag is the core's guard only";
  leave_critical();
  EXPECT_EQ(depth, 0);
  frame_platform_attach();
}

}  // namespace
