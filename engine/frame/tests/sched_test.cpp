// Pool sizing, the scheduler pass order, the pacing of passes and machine checks raised in a
// pass and in a device request.
#include <algorithm>

#include "engine/frame/tests/frame_fixture.h"

namespace {

using SchedTest = FrameTest;

// Models and printers are indexed by session, and entries left out are zero, meaning no model
// configured and not a printer. The last two fields are the pool sizes alloc_struct should arrive
// at.
struct PoolCase {
  const char* name;
  int sessions;
  uint8_t models[5];
  uint8_t printers[5];
  uint16_t listen;
  uint16_t bufsize;
  const char* option;
  uint16_t want_ncbs;
  uint16_t want_mus;
};

// The sums in the table show the base count for the number of sessions plus the extras. A model 5
// session adds 7 MUs. Twenty listens need 13 NCBs more than the usual 10 and bring 26 MUs, two for
// each, while seven still fit in the 10. Buffers add four MUs for each kilobyte past two: 8 gives
// 24, and 4096, taken as bytes, gives 8. A count given with -a40 is final: model 3 adds nothing to
// it.
TEST_F(SchedTest, PoolSizing) {
  const PoolCase cases[] = {
      {"one model 2", 1, {2}, {0}, 6, 0, nullptr, 10, 24},
      {"five mixed models", 5, {2, 3, 4, 5, 2}, {0}, 6, 0, nullptr, 10, 35 + 16},
      {"models not configured", 2, {0, 0}, {0}, 6, 0, nullptr, 10, 28},
      {"a printer counts as model 5", 2, {2, 5}, {0, 1}, 6, 0, nullptr, 10, 28 + 7},
      {"twenty listens", 1, {2}, {0}, 20, 0, nullptr, 23, 24 + 26},
      {"seven listens", 1, {2}, {0}, 7, 0, nullptr, 10, 24},
      {"eight kilobyte buffers", 1, {2}, {0}, 6, 8, nullptr, 10, 24 + 24},
      {"buffer size in bytes", 1, {2}, {0}, 6, 4096, nullptr, 10, 24 + 8},
      {"two kilobytes add nothing", 1, {2}, {0}, 6, 2, nullptr, 10, 24},
      {"buffer count given", 1, {3}, {0}, 6, 0, "-a40", 10, 40},
  };
  for (const PoolCase& c : cases) {
    engine_reset();
    session_count = (uint16_t)c.sessions;
    for (int i = 0; i < 5; i++) {
      model_byte[i] = c.models[i];
      lutbl[i] = c.printers[i];
    }
    opt.listen_count = c.listen;
    buffer_size_cfg[0] = c.bufsize;
    if (c.option) {
      char w[16];
      std::strcpy(w, c.option);
      // The option is parsed before alloc_struct, which reads the table the option shifts.
      parse_option(w);
    }
    ASSERT_EQ(alloc_struct(), 0) << c.name;
    EXPECT_EQ(ncb_count, c.want_ncbs) << c.name;
    EXPECT_EQ(mu_first_count, c.want_mus) << c.name;
    for (int i = 0; i < c.sessions; i++) EXPECT_EQ(dev_table[i]->model, c.printers[i] ? 5 : model_byte[i]) << c.name;
  }
}

TEST_F(SchedTest, NoMemoryForThePoolsIs80) {
  session_count = 1;
  memory_fail_above(1000);
  EXPECT_EQ(alloc_struct(), EXIT_NO_MEMORY);
  // The fault setting is global, so it is lifted before the test ends or later tests could not
  // allocate.
  memory_reset_faults();
}

// ---- one pass, in order -----------------------------------------------------------------------
std::vector<std::string> steps;
int fed_keys;
// Runs from the engine's queue, so its entry in steps shows when the pass empties that queue and
// not when the item was scheduled.
void step_item() { steps.push_back("run queue"); }

// Fills in only the calls a pass makes here; the other members stay null.
FRAME_TRANSPORT order_transport = [] {
  FRAME_TRANSPORT t{};
  t.name = "NETWARE";
  t.client_poll = [] { steps.push_back("client_poll"); };
  t.request_terminate = [](int how) { steps.push_back("request_terminate " + std::to_string(how)); };
  return t;
}();

// Reports all n bytes as written, so the trace code takes the flush as complete. Nothing reaches a
// real file.
int flush_writes(int, const char*, int n) {
  steps.push_back("trace flush");
  return n;
}

// Builds two sessions and replaces the hooks by ones that log their name in steps, so a test can
// compare the order of a pass with a list. The poll hook also schedules an item, which puts work
// in the queue in the middle of the pass. Both sending and key hooks return 0.
class PassTest : public SchedTest {
 protected:
  void SetUp() override {
    SchedTest::SetUp();
    record_hub();
    steps.clear();
    fed_keys = 0;
    session_count = 2;
    build_pools();
    frame_transport = &order_transport;
    frame_hooks.sf_may_send = [](LUIB*, uint16_t*) {
      steps.push_back("sf send");
      return 0;
    };
    frame_hooks.process_key = [](uint16_t, DEV*, LUIB*, uint16_t) {
      steps.push_back("type-ahead");
      fed_keys++;
      return 0;
    };
    frame_hooks.poll_sessions = [] {
      steps.push_back("poll sessions");
      schedule_arg(0, step_item, nullptr);
    };
    // Gives the sessions the numbers 1 and 2, by which the hub log tells their events apart.
    for (int i = 0; i < 2; i++) dev_table[i]->pemu = (uint16_t)(i + 1);
  }
};

TEST_F(PassTest, StepsRunInOrder) {
  // Something for every step: an active structured field, a key in the ring, a terminate
  // request, a trace line waiting, a repaint and a status row due.
  SF_BLOCK* block = alloc_near_block(1);
  sf_session[1].active = block;
  sf_pending = 1;
  DEV* dev = dev_table[0];
  *dev->ta_write++ = 0x0041;
  dev->ta_count = 1;
  terminate_request = 1;
  // The made-up handle 3 is never used for real output, because the write call is replaced as
  // well.
  trace_file_ops.create = [](const char*) { return 3; };
  trace_file_ops.write = flush_writes;
  ASSERT_EQ(trace_open("tdx"), 0);
  trace_printf(0, "waiting");
  // A countdown of 1 runs out in this very pass. Session 0 gets the repaint and session 1 the
  // status row, so the two events cannot be confused.
  repaint_countdown[0] = 1;
  status_countdown[1] = 1;
  int repaints = 0;
  // A lambda turned into a function pointer cannot capture, so the counter is reached through a
  // static pointer that is set again on each run.
  static int* repaint_count;
  repaint_count = &repaints;
  dev->update = [](DEV*) { (*repaint_count)++; };
  scheduler_pass();
  std::vector<std::string> want = {"sf send",     "type-ahead",          "poll sessions", "run queue",
                                   "client_poll", "request_terminate 1", "trace flush"};
  EXPECT_EQ(steps, want);
  // The request is used up by the pass, so a second pass would not ask the transport to terminate
  // again.
  EXPECT_EQ(terminate_request, 0);
  EXPECT_EQ(repaints, 1);
  ASSERT_EQ(hub_log.aq.size(), 2u);
  EXPECT_EQ(hub_log.aq[0].first, 1);
  EXPECT_EQ(hub_log.aq[0].second.type, 1);
  EXPECT_EQ(hub_log.aq[0].second.b, 1919);
  EXPECT_EQ(hub_log.aq[0].second.c, 7);
  EXPECT_EQ(hub_log.aq[0].second.d, 5);
  EXPECT_EQ(hub_log.aq[1].first, 2);
  EXPECT_EQ(hub_log.aq[1].second.type, 4);
  EXPECT_EQ(hub_log.aq[1].second.b, 79);
  sf_session[1].active = nullptr;
  sf_pending = 0;
}

TEST_F(PassTest, TerminatingPassesDoNothing) {
  terminating = 1;
  scheduler_pass();
  EXPECT_TRUE(steps.empty());
}

// The turn moves on before it serves, so session 1 comes first although the position starts at 0.
// The hook refuses to send, which keeps both fields active and lets the alternation go on for four
// passes.
TEST_F(PassTest, StructuredFieldsServedInTurn) {
  sf_session[0].active = alloc_near_block(1);
  sf_session[1].active = alloc_near_block(1);
  sf_pending = 2;
  std::vector<int> served;
  static std::vector<int>* out;
  out = &served;
  frame_hooks.sf_may_send = [](LUIB*, uint16_t*) {
    out->push_back(sf_rr);
    return 0;
  };
  for (int i = 0; i < 4; i++) scheduler_pass();
  EXPECT_EQ(served, (std::vector<int>{1, 0, 1, 0}));
  sf_session[0].active = sf_session[1].active = nullptr;
  sf_pending = 0;
}

// In state 3 the keys 0x800A, 0x8025 and 0x8207 stay in the ring and the monitor says so, while
// the plain 0x0041 goes through. In state 2 even the plain key waits. In state 0 the same 0x800A
// is fed.
TEST_F(PassTest, AidKeyWaitsWhileTheHalfSessionIsInState3) {
  static int state;
  frame_hooks.input_state = [](LUIB*) { return state; };
  ASSERT_EQ(trace_open("tm"), 0);
  DEV* dev = dev_table[0];
  struct Case {
    uint16_t key;
    int state;
    int fed;
  } cases[] = {{0x800A, 3, 0}, {0x0041, 3, 1}, {0x800A, 0, 1}, {0x8025, 3, 0}, {0x8207, 3, 0}, {0x0041, 2, 0}};
  for (const Case& c : cases) {
    fed_keys = 0;
    // A key that waited in the previous case is still in the ring, so both positions go back to
    // the start before the next one is stored.
    dev->ta_read = dev->ta_write = dev->typeahead;
    *dev->ta_write++ = c.key;
    dev->ta_count = 1;
    state = c.state;
    monitor_lines[0][0] = 0;
    monitor_trace_row = 0;
    scheduler_pass();
    EXPECT_EQ(fed_keys, c.fed) << std::hex << c.key << " state " << c.state;
    EXPECT_EQ(dev->ta_count, c.fed ? 0 : 1);
    if (c.state == 3 && !c.fed) {
      EXPECT_NE(std::strstr(monitor_lines[0], "AID in queue"), nullptr);
    }
  }
}

// ta_end lies one past the last cell. The first key sits in the last cell and the second in cell
// 0, so after both are read the position must be cell 1, not a place beyond the ring. Both keys
// are taken in a single pass.
TEST_F(PassTest, RingReadPositionWraps) {
  DEV* dev = dev_table[0];
  dev->ta_read = dev->ta_end - 1;
  dev->ta_read[0] = 0x41;
  dev->typeahead[0] = 0x42;
  dev->ta_write = dev->typeahead + 1;
  dev->ta_count = 2;
  scheduler_pass();
  EXPECT_EQ(fed_keys, 2);
  EXPECT_EQ(dev->ta_read, dev->typeahead + 1);
}

// ---- pacing ------------------------------------------------------------------------------------
// Work that is still pending after every pass (a queue keeps being refilled).
void keep_pending() { sched_pending = 1; }

// Removes the messages it counts, so each call sees only what was posted since the one before.
int count_sched_again() {
  int n = 0;
  MSG m;
  while (PeekMessage(&m, 0, SCHED_AGAIN, SCHED_AGAIN, PM_REMOVE)) n++;
  return n;
}

LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The poll hook keeps work pending for ever, so only the limit can end run_passes. A limit of 0
// still gives one pass.
TEST_F(PassTest, PassLimitAndSchedAgainPacing) {
  WNDCLASS wc{};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = "PACE";
  RegisterClass(&wc);
  engine_hwnd = CreateWindow("PACE", "PACE", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_TRUE(engine_hwnd);
  frame_hooks.poll_sessions = keep_pending;
  frame_transport = nullptr;
  struct Case {
    uint16_t max;
    int passes;
  } limits[] = {{30, 30}, {0, 1}, {1, 1}, {3, 3}};
  for (const Case& c : limits) {
    opt.max_passes = c.max;
    sched_again_count = 0;
    EXPECT_EQ(run_passes(), c.passes) << c.max;
  }
  ASSERT_EQ(trace_open("tm"), 0);
  // Throws away the messages posted by the limit cases, which would otherwise be counted for the
  // first turn.
  count_sched_again();
  opt.max_passes = 2;
  sched_again_count = 0;
  std::vector<int> posted;
  for (int turn = 0; turn < 8; turn++) {
    run_passes();
    posted.push_back(count_sched_again());
  }
  // Six turns in a row post a message to continue, the seventh posts none, and the eighth starts
  // over.
  EXPECT_EQ(posted, (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 1})) << "the seventh turn yields";
  bool yielded = false;
  for (auto& line : monitor_lines) yielded |= std::strstr(line, "yielding") != nullptr;
  EXPECT_TRUE(yielded);

  // The work must stay pending even though no message is posted, or it would be forgotten once the
  // response arrives.
  gsfwaitrsp = 1;
  run_passes();
  EXPECT_EQ(count_sched_again(), 0) << "a held structured-field response posts nothing";
  EXPECT_EQ(sched_pending, 1);
  DestroyWindow(engine_hwnd);
  // Clears the engine's handle along with the window, so nothing is posted to a window that no
  // longer exists.
  engine_hwnd = 0;
}

// ---- machine checks ---------------------------------------------------------------------------
void raise_check() { machine_check(0x0F77); }

// The check is raised from a queued item, after polling but before the transport's turn, so the
// missing client_poll shows that the rest of the pass was abandoned. The box prints the code in
// hexadecimal without its leading zero.
TEST_F(PassTest, MachineCheckInAPassEndsThePassAndLaterPassesDoNothing) {
  static int shown14;
  shown14 = 0;
  frame_hooks.oia_update = [](int indicator, DEV* dev) {
    if (indicator == 14 && dev->status_number == 0x0F77) shown14++;
  };
  frame_hooks.poll_sessions = [] { schedule_arg(0, raise_check, nullptr); };
  scheduler_pass();
  EXPECT_EQ(terminating, 1);
  EXPECT_EQ(machine_check_code, 0x0F77);
  EXPECT_EQ(shown14, 2) << "indicator 14 on every session";
  EXPECT_TRUE(box_shown("Machine Check: f77"));
  EXPECT_EQ(std::find(steps.begin(), steps.end(), "client_poll"), steps.end()) << "the pass ended at the check";
  EXPECT_EQ(recovery_top, nullptr) << "the pass's recovery point is gone with it";
  steps.clear();
  scheduler_pass();
  EXPECT_TRUE(steps.empty());
}

TEST_F(PassTest, MachineCheckInADeviceRequestAnswers1ThenOnlyTheTeardownIsServed) {
  // machine_check does not return, so the lambda has no return statement and needs its return type
  // spelled out.
  frame_hooks.process_key = [](uint16_t, DEV*, LUIB*, uint16_t) -> int { machine_check(0x0F1A); };
  // Marks LT 3 as open on session 0 by hand, with the device's count to match, so the key request
  // reaches process_key without a real open.
  ltent[3] = LTENT{0, 1, 0, nullptr};
  dev_table[0]->open_count = 1;
  DIREQ req{};
  req.lt = 3;
  req.func = DIF_SENDKEY;
  req.arg = 0x41;
  EXPECT_EQ(DIPROC(&req, nullptr), 1);
  EXPECT_EQ(terminating, 1);
  EXPECT_EQ(recovery_top, nullptr);
  // The same request is refused now because terminating is set; process_key is not reached, or it
  // would raise the check again.
  EXPECT_EQ(DIPROC(&req, nullptr), 0);
}

}  // namespace

namespace {

TEST_F(SchedTest, NoMemoryForAPresentationSpaceEndsStartUpWith80) {
  record_hub();
  session_count = 2;
  ASSERT_EQ(alloc_struct(), 0);
  init0(1);
  // Set after alloc_struct and init0, so the count starts with the allocations of init1 and the
  // first session still gets its space.
  memory_fail_nth_allocation(2);  // the second session's PSBUF
  bool ended = ends_start_up([] { init1(); });
  // Lifted before the expectations, so that a failed one can still allocate its message.
  memory_reset_faults();
  EXPECT_TRUE(ended);
  // 80 is printed in hexadecimal as 50.
  EXPECT_TRUE(box_shown("Exit Error: 50"));
  EXPECT_EQ(hub_log.proc_withdrawn, 1) << "the whole end sequence ran";
  EXPECT_EQ(hub_log.deregisters, 1);
  EXPECT_EQ(exit_done, 1);
}

}  // namespace
