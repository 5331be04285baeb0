// The device interface: the function table, open and close bookkeeping, the terminating state,
// range checks on positions from the hub, AQ events and host notification, the connection
// status display and the structured-field channel.
#include "engine/frame/tests/frame_fixture.h"

namespace {

// Drives the engine through DIPROC as an emulator would: open() ties an lt to a session, later
// calls name only the lt, and the tests then read dev_table, ltent and the recorded hub_log.
// Sessions are found by letter, so A is dev_table[0] and B is dev_table[1].
class DiprocTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The order matters: the base SetUp calls frame_hub_default(), so the recording hub goes in
    // after it. The session count and letters come after the engine_reset() in there and before
    // build_pools(), which starts the engine for the sessions known by then.
    record_hub();
    session_count = 2;
    std::memcpy(shortname, "AB\0\0\0", 5);
    build_pools();
  }
  // Sends one request with every field not named here zero. DIPROC gets the member last rather
  // than the local r, so a test can read what the engine wrote back into the request, as
  // HostNotifyCountsEachLtOnce does with last.arg.
  WORD call(uint16_t lt, uint16_t func, uint16_t arg = 0, uint16_t length = 0, DIOUT* out = nullptr) {
    DIREQ r{};
    r.lt = lt;
    r.func = func;
    r.arg = arg;
    r.length = length;
    last = r;
    WORD rc = DIPROC(&last, out);
    return rc;
  }
  WORD open(uint16_t lt, char letter) { return call(lt, DIF_OPEN, (uint16_t)letter); }
  DIREQ last{};
};

// Two lts share session A, so closing the first must leave the session's state alone, and only the
// second close may release it.
TEST_F(DiprocTest, OpenFoldsTheLetterAndCountsEachLt) {
  EXPECT_EQ(open(1, 'a'), 1);
  EXPECT_EQ(ltent[1].session, 0);
  EXPECT_EQ(open(2, 'A'), 1);
  EXPECT_EQ(dev_table[0]->open_count, 2);
  EXPECT_EQ(opens, 2);
  // Data queued for the session stays while one lt still has it open.
  static MU* queue;
  queue = nullptr;
  // A captureless lambda is needed for a plain function pointer, which is why queue is static. The
  // hook ignores its LUIB argument and hands back this one queue for any session.
  frame_hooks.data_queue = [](LUIB*) { return &queue; };
  dev_table[0]->luib = (LUIB*)&queue;
  MU* a = mu_get();
  chain_append(a, mu_get());
  queue_append((void**)&queue, a);
  // Taken after both MUs are allocated, so the later count of in_use - 2 proves that the chained
  // MU was released as well as the one at the head of the queue.
  uint16_t in_use = mu_pool.in_use;
  EXPECT_EQ(call(1, DIF_CLOSE), 1);
  EXPECT_EQ(queue, a);
  EXPECT_EQ(call(2, DIF_CLOSE), 1);
  EXPECT_EQ(queue, nullptr);
  EXPECT_EQ(mu_pool.in_use, in_use - 2) << "the chain and its first MU went back";
  EXPECT_EQ(dev_table[0]->open_count, 0);
  EXPECT_EQ(opens, 0);
}

// Only A and B are configured, so Q matches no session. The refusal must leave the ltent entry
// closed as well as show the box.
TEST_F(DiprocTest, OpenWithAnUnknownLetterWarns) {
  EXPECT_EQ(open(1, 'Q'), 0);
  EXPECT_TRUE(box_shown("Warning - Only first 5 configured sessions are valid."));
  EXPECT_FALSE(ltent[1].open);
}

TEST_F(DiprocTest, LtOutsideTheTableIsRefused) {
  EXPECT_EQ(open(0, 'A'), 0);
  EXPECT_EQ(open(33, 'A'), 0);
  EXPECT_EQ(opens, 0);
  // The result 1 here does not mean that a key was delivered; a request for an lt without a
  // session is accepted and ignored. Only open reports the bad lt with 0.
  EXPECT_EQ(call(40, DIF_SENDKEY, 0x41), 1) << "no session behind the lt: nothing done";
}

TEST_F(DiprocTest, ReopeningAnLtOnAnotherSessionKeepsTheCountsRight) {
  open(5, 'A');
  open(5, 'A');
  EXPECT_EQ(dev_table[0]->open_count, 1) << "the same open twice counts once";
  // Opening B on an lt that has A open acts as a move: A goes from 1 to 0, B from 0 to 1, and the
  // total in opens stays 1.
  open(5, 'B');
  EXPECT_EQ(dev_table[0]->open_count, 0);
  EXPECT_EQ(dev_table[1]->open_count, 1);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(ltent[5].session, 1);
}

// pemu holds the lt number that receives the session's events, and 0 means no target. Lt 2 has the
// same session open but did not start the queue, so its stop must change nothing.
TEST_F(DiprocTest, AqstopOnlyFromTheLtThatOwnsTheQueue) {
  open(1, 'A');
  open(2, 'A');
  call(1, DIF_AQSTART);
  EXPECT_EQ(dev_table[0]->pemu, 1);
  call(2, DIF_AQSTOP);
  EXPECT_EQ(dev_table[0]->pemu, 1);
  call(1, DIF_AQSTOP);
  EXPECT_EQ(dev_table[0]->pemu, 0);
}

// Another lt opening a session leaves its events with the emulator that started them: that
// emulator is still open. Its own close, or its move to another session, is what ends them.
TEST_F(DiprocTest, AnotherOpenKeepsTheEventTarget) {
  open(1, 'A');
  call(1, DIF_AQSTART);
  open(2, 'A');
  EXPECT_EQ(dev_table[0]->pemu, 1);
  call(2, DIF_CLOSE);
  EXPECT_EQ(dev_table[0]->pemu, 1);
  call(1, DIF_CLOSE);
  EXPECT_EQ(dev_table[0]->pemu, 0);
  // An emulator's lt that moves to another session takes its events off the old one.
  open(1, 'A');
  call(1, DIF_AQSTART);
  open(1, 'B');
  EXPECT_EQ(dev_table[0]->pemu, 0);
}

// Checks order as well as content: the events arrive as types 2, 4, 1, 3. The type 1 event covers
// positions 0 to 1919, the whole of a 1920-position space, and each event is addressed to lt 1.
TEST_F(DiprocTest, AqstartOnADisplayPostsTheInitialEvents) {
  open(1, 'A');
  call(1, DIF_AQSTART);
  ASSERT_EQ(hub_log.aq.size(), 4u);
  EXPECT_EQ(hub_log.aq[0].second.type, 2);
  EXPECT_EQ(hub_log.aq[1].second.type, 4);
  const AQEVENT& e = hub_log.aq[2].second;
  EXPECT_EQ(e.type, 1);
  EXPECT_EQ(e.a, 0);
  EXPECT_EQ(e.b, 1919);
  EXPECT_EQ(e.c, 7);
  EXPECT_EQ(e.d, 9);
  EXPECT_EQ(hub_log.aq[3].second.type, 3);
  for (auto& p : hub_log.aq) EXPECT_EQ(p.first, 1);
}

TEST_F(DiprocTest, TerminatingServesOnlyTheTeardown) {
  open(1, 'A');
  // The trace has to be open before the refused calls, because the test reads the refusal message
  // from monitor_lines.
  ASSERT_EQ(trace_open("tm"), 0);
  terminating = 1;
  const uint16_t served[] = {DIF_AQSTART, DIF_CLOSE, DIF_DEREGISTER, DIF_PSPOINTERS};
  // Tries each function number from 0 to 63, so a newly added function below 64 is refused here
  // unless it is also added to served. The out block is passed each time because DIF_PSPOINTERS
  // fills it.
  for (uint16_t f = 0; f < 64; f++) {
    if (f == DIF_CLOSE) continue;  // would close the lt for the others
    DIOUT out{};
    bool expect = std::find(std::begin(served), std::end(served), f) != std::end(served);
    EXPECT_EQ(call(1, f, 0, 0, &out), expect ? 1 : 0) << f;
  }
  // The refused calls in the loop were traced too. Setting the row back to 0 makes the next
  // message land in monitor_lines[0], where the comparison skips the first 12 characters.
  monitor_trace_row = 0;
  EXPECT_EQ(call(1, DIF_SENDKEY, 0x41), 0);
  EXPECT_STREQ(monitor_lines[0] + 12, "diproc term, funct 19 ") << "CR shows as a blank";
  // The close left out of the loop is checked last, since the lt has to stay open for the other
  // functions.
  EXPECT_EQ(call(1, DIF_CLOSE), 1);
}

TEST_F(DiprocTest, UnknownFunctionIsTracedAndRefused) {
  open(1, 'A');
  ASSERT_EQ(trace_open("tm"), 0);
  monitor_trace_row = 0;
  EXPECT_EQ(call(1, 99), 0);
  // The function number is traced as four hex digits: 99 is 0x63, hence 0063.
  EXPECT_STREQ(monitor_lines[0] + 12, "diproc unknown call 0063 ");
}

// Only the request bit may go. HUBST_REGISTERED has to survive, so the engine must clear the one
// bit and not the whole status word. The return value 1 alone does not show that the bit was
// cleared.
TEST_F(DiprocTest, ServedRequestsClearTheHubBit) {
  hub_status = HUBST_REQUEST | HUBST_REGISTERED;
  EXPECT_EQ(call(9, DIF_SENDKEY, 0x41), 1);
  EXPECT_EQ(hub_status, HUBST_REQUEST | HUBST_REGISTERED) << "no session: the bit stays";
  open(9, 'A');
  EXPECT_EQ(hub_status, HUBST_REGISTERED);
}

TEST_F(DiprocTest, HostNotifyCountsEachLtOnce) {
  open(1, 'A');
  open(2, 'A');
  // Only the low two bits of the mask are kept: 0x13 becomes 0x03. A further call from the same lt
  // replaces its mask without counting it again.
  EXPECT_EQ(call(1, DIF_HOSTNOTIFY, 0x13), 1);
  EXPECT_EQ(last.arg, 0x03) << "the kept mask is written back";
  EXPECT_EQ(dev_table[0]->notify_subscribers, 1);
  call(1, DIF_HOSTNOTIFY, 0x01);
  EXPECT_EQ(dev_table[0]->notify_subscribers, 1);
  call(2, DIF_HOSTNOTIFY, 0x02);
  EXPECT_EQ(dev_table[0]->notify_subscribers, 2);
  // By now lt 1 has mask 0x01 and lt 2 has mask 0x02. The type 4 event therefore reaches only lt
  // 2, with code 2, and the type 1 event only lt 1, with code 9.
  aq_post(dev_table[0], 4, 0, 79, 0, 0, 0);
  aq_post(dev_table[0], 1, 0, 10, 7, 9, 0);
  EXPECT_EQ(hub_log.notify, (std::vector<std::pair<uint16_t, uint16_t>>{{2, 2}, {1, 9}}));
  EXPECT_TRUE(hub_log.aq.empty()) << "no AQ target: no event";
  // An lt leaves the count in two ways, both checked here: by a mask of 0, and by closing while it
  // is still subscribed.
  call(1, DIF_HOSTNOTIFY, 0);
  EXPECT_EQ(dev_table[0]->notify_subscribers, 1);
  call(2, DIF_CLOSE);
  EXPECT_EQ(dev_table[0]->notify_subscribers, 0);
}

// Start and length come from the hub and may exceed the space. A range that wraps is posted as two
// events. For 1900 and 500, 20 positions fit up to 1919 and the other 480 become 0 to 479. For
// 1000 and 5000, the length is first cut to 1920, which leaves 920 positions and then 1000.
TEST_F(DiprocTest, PsWriteEndRanges) {
  open(1, 'A');
  call(1, DIF_AQSTART);
  DEV* dev = dev_table[0];
  struct Case {
    uint16_t start, length;
    std::vector<std::pair<uint16_t, uint16_t>> posted;  // (a, b) of each AQ 1
  } cases[] = {
      {0, 0, {{0, 1919}}},
      {100, 20, {{100, 119}}},
      {1900, 20, {{1900, 1919}}},
      {1900, 500, {{1900, 1919}, {0, 479}}},  // past the end: on at the first position
      {1000, 5000, {{1000, 1919}, {0, 999}}},  // longer than the space: the whole space once
      {1920, 5, {}},                           // a start outside the space is refused
      {65535, 1, {}},
  };
  for (const Case& c : cases) {
    hub_log.aq.clear();
    // The call returns 1 for refused starts as well, so only the absence of events tells them
    // apart.
    EXPECT_EQ(call(1, DIF_PSWRITEEND, c.start, c.length), 1);
    std::vector<std::pair<uint16_t, uint16_t>> got;
    for (auto& [lt, e] : hub_log.aq) {
      EXPECT_EQ(e.type, 1);
      EXPECT_EQ(e.d, 9);
      got.push_back({e.a, e.b});
    }
    EXPECT_EQ(got, c.posted) << c.start << " " << c.length;
  }
  (void)dev;
}

// The modified mark is bit 0x01 of the attribute byte, so 0xC0 becomes 0xC1 and 0xC4 becomes 0xC5.
// Start 20 and length 30 cover positions 20 to 49; the attribute at 10 lies before them but
// governs position 20, so it is marked too.
TEST_F(DiprocTest, PsWriteEndSetsModifiedOnUnprotectedFields) {
  open(1, 'A');
  DEV* dev = dev_table[0];
  dev->current_fa = 0xC0;
  dev->ps[10] = 0xC0;   // unprotected
  dev->ps[30] = 0xE0;   // protected
  dev->ps[40] = 0xC4;   // unprotected
  dev->ps[1000] = 0xC0; // outside the range
  call(1, DIF_PSWRITEEND, 20, 30);
  EXPECT_EQ(dev->ps[10], 0xC1) << "the field the write began in";
  EXPECT_EQ(dev->ps[30], 0xE0);
  EXPECT_EQ(dev->ps[40], 0xC5);
  EXPECT_EQ(dev->ps[1000], 0xC0);

  // Typing that runs past the last position into the first field marks that field too.
  dev->ps[5] = 0xC0;
  // Covers 1910 to 1919 and then 0 to 9, so the attribute at 5 is reached only through the wrap.
  call(1, DIF_PSWRITEEND, 1910, 20);
  EXPECT_EQ(dev->ps[5], 0xC1);
}

TEST_F(DiprocTest, PositionsBeyondTheSpaceAreIgnored) {
  static int hits, cursors;
  hits = cursors = 0;
  frame_hooks.lp_hit = [](DEV*, uint16_t) { hits++; };
  frame_hooks.set_cursor = [](DEV*, uint16_t) { cursors++; };
  open(1, 'A');
  // 1920 is the first position outside the space and 1919 the last one inside. An ignored position
  // still returns 1, which is why the hooks count their calls.
  EXPECT_EQ(call(1, DIF_LPHIT, 1920), 1);
  EXPECT_EQ(call(1, DIF_SETCURSOR, 1920), 1);
  EXPECT_EQ(hits + cursors, 0);
  call(1, DIF_LPHIT, 1919);
  call(1, DIF_SETCURSOR, 85);
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(cursors, 1);
  // Setting the cursor has to update the geometry word and the buffer address as well as call the
  // hook; 85 must show in both.
  EXPECT_EQ(geom_word(dev_table[0]->geom, GEOM_CURSOR), 85);
  EXPECT_EQ(dev_table[0]->buffer_address, 85);
}

// Holding works without a target and outlasts a later AQSTART, which then posts none of its
// initial events. Between the second hold and the release the target receives types 2, 4 and 1.
TEST_F(DiprocTest, HoldAndReleaseTheEventQueue) {
  open(1, 'A');
  call(1, DIF_HOLDAQ);
  EXPECT_TRUE(hub_log.aq.empty()) << "no target: only the flag";
  EXPECT_EQ(dev_table[0]->aq_held, 1);
  call(1, DIF_AQSTART);
  EXPECT_TRUE(hub_log.aq.empty()) << "held: nothing posted";
  call(1, DIF_HOLDAQ);
  call(1, DIF_RELEASEAQ);
  std::vector<uint16_t> types;
  for (auto& p : hub_log.aq) types.push_back(p.second.type);
  EXPECT_EQ(types, (std::vector<uint16_t>{2, 4, 1}));
  EXPECT_EQ(dev_table[0]->aq_held, 0);
}

TEST_F(DiprocTest, PresentationSpacePointers) {
  open(1, 'B');
  DIOUT out{};
  // Filled beforehand with values the call would not leave by chance: unused must come back
  // untouched, while zero must be cleared.
  out.unused = 0x5A5A;
  std::memset(out.zero, 0xFF, sizeof out.zero);
  EXPECT_EQ(call(1, DIF_PSPOINTERS, 0, 0, &out), 1);
  DEV* dev = dev_table[1];
  EXPECT_EQ(out.unused, 0x5A5A);
  // The pointers lead into the session's own ps buffer at fixed offsets rather than to a copy, so
  // the caller sees the live screen.
  EXPECT_EQ(out.ps, dev->ps);
  EXPECT_EQ(out.attr, dev->ps + PSBUF_ATTR);
  EXPECT_EQ(out.status_text, dev->ps + PSBUF_STATUS_TEXT);
  EXPECT_EQ(out.group_ind, dev->ps + PSBUF_GROUP_IND);
  EXPECT_EQ(out.geom, dev->ps + PSBUF_GEOM);
  EXPECT_EQ(out.transparency, dev->ps + PSBUF_TRANSPARENCY);
  EXPECT_EQ(out.reserved, nullptr);
  EXPECT_EQ(out.alt_size, 1920);
  for (BYTE b : out.zero) EXPECT_EQ(b, 0);
  EXPECT_EQ(out.status_text[0], 0x10) << "the status line starts as blanks";
  EXPECT_EQ(out.group_ind[21] & 0x80, 0x80);
}

TEST_F(DiprocTest, SessionInformation) {
  open(1, 'A');
  static const char gw[] = "GW1";
  // Static because frame_transport keeps its address until TearDown, which runs engine_reset()
  // before clearing the pointer, after the test's locals are gone.
  static FRAME_TRANSPORT t{};
  t.gateway_name = [] { return gw; };
  frame_transport = &t;
  BYTE info[DIINFO_SIZE];
  // The fill makes a byte the engine did not write show up as 0xEE instead of passing for a zero.
  std::memset(info, 0xEE, sizeof info);
  DIOUT out{};
  out.info = info;
  EXPECT_EQ(call(1, DIF_SESSIONINFO, 0, 0, &out), 1);
  EXPECT_EQ(info[DIINFO_MODEL], 0);
  EXPECT_EQ(info[DIINFO_LUADDR], 2);
  // The name is padded with blanks to 8 characters and then ended by a zero, so GW1 is followed by
  // five blanks.
  EXPECT_STREQ((char*)info + DIINFO_GATEWAY, "GW1     ");
  EXPECT_STREQ((char*)info + DIINFO_TRANSPORT, "IPX/SPX");
  EXPECT_EQ(info[DIINFO_EMPTY1], 0);
}

// Registrations are counted, and only the step from 1 to 0 ends the engine. These requests use lt
// 0, as they belong to no session.
TEST_F(DiprocTest, DeregistrationsAndShutdown) {
  call(0, DIF_REGISTER);
  call(0, DIF_REGISTER);
  EXPECT_EQ(registrations, 2);
  call(0, DIF_DEREGISTER);
  EXPECT_EQ(terminating, 0);
  call(0, DIF_DEREGISTER);
  EXPECT_EQ(terminating, 1) << "the last deregistration ends the engine";
  EXPECT_EQ(shutdown_requested, 1);

  // The first half leaves terminating set, which would refuse the opens below. The engine is
  // therefore reset and the steps of SetUp are repeated before the second way of ending is tried.
  engine_reset();
  record_hub();
  session_count = 2;
  std::memcpy(shortname, "AB\0\0\0", 5);
  build_pools();
  open(3, 'B');
  open(7, 'A');
  call(0, DIF_REGISTER);
  EXPECT_EQ(call(0, DIF_SHUTDOWNCE), 1);
  EXPECT_EQ(terminating, 1);
  EXPECT_EQ(shutdown_requested, 1);
  // Each pair is (letter, reason), so the second 'A' is the reason and not session A. B comes
  // first because it is open on lt 3 and A on lt 7; the order is not that of the sessions.
  EXPECT_EQ(hub_log.shutdowns, (std::vector<std::pair<uint16_t, uint16_t>>{{'B', 'A'}, {'A', 'A'}}));
}

TEST_F(DiprocTest, SendKeysStopAtZeroAndSkipPrinters) {
  static std::vector<uint16_t> keys;
  keys.clear();
  frame_hooks.process_key = [](uint16_t k, DEV*, LUIB*, uint16_t marker) {
    EXPECT_EQ(marker, 0x5A5A);
    keys.push_back(k);
    return 0;
  };
  open(1, 'A');
  WORD* buffer = new WORD[4]{0x41, 0x42, 0, 0x43};
  hub_log.handed_out.push_back((uint8_t*)buffer);
  DIREQ r{};
  r.lt = 1;
  r.func = DIF_SENDKEYS;
  r.keys = buffer;
  // Four keys are announced, but the zero in third place ends the run, so 0x43 is never processed.
  r.arg = 4;
  sched_pending = 0;
  EXPECT_EQ(DIPROC(&r, nullptr), 1);
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x41, 0x42}));
  ASSERT_EQ(hub_log.freed.size(), 1u) << "the key buffer goes back to the hub";
  // Device type 1 makes session B a printer. Its key must not reach process_key, so the list stays
  // at two.
  dev_table[1]->devtyp = 1;
  open(2, 'B');
  call(2, DIF_SENDKEY, 0x44);
  EXPECT_EQ(keys.size(), 2u);
}

// ---- connection status --------------------------------------------------------------------
TEST_F(DiprocTest, StatusCodesByTableAndAsNumbers) {
  static std::vector<int> shown;
  frame_hooks.oia_update = [](int indicator, DEV* dev) {
    // set_status_all updates both sessions. Keeping only session 0 leaves one list of indicators
    // to compare for each case.
    if (dev->session == 0) shown.push_back(indicator);
  };
  // The selector decides how a code is translated: code 3 is shown as 1282 under 0x71 but as 52
  // under 0x10, with the same indicators. A code outside the tables is kept as its own number and
  // updates indicator 21 alone.
  struct Case {
    uint16_t code;
    uint8_t selector;
    uint16_t number;
    std::vector<int> indicators;
  } cases[] = {
      {3, 0x71, 1282, {2, 21, 53, 26, 27}},
      {3, 0x10, 52, {2, 21, 53, 26, 27}},
      {0, 0x00, 0, {2, 25, 26, 28}},
      {7, 0x00, 0, {2, 28}},
      {0x905, 0x00, 0x905, {21}},
      {9, 0x70, 9, {21}},       // beyond the tables: shown as a number
      {0x8FF, 0x70, 0x8FF, {21}},
  };
  for (const Case& c : cases) {
    shown.clear();
    status_text_selector = c.selector;
    set_status_all(c.code);
    EXPECT_EQ(dev_table[0]->status_number, c.number) << c.code;
    EXPECT_EQ(shown, c.indicators) << c.code;
  }
}

// ---- structured-field channel -------------------------------------------------------------
class SfTest : public DiprocTest {
 protected:
  // Static because the hooks below are captureless lambdas and cannot reach members of the test
  // object. For the same reason the contents outlive a test, and SetUp has to clear them.
  static inline MU* queue;
  static inline std::vector<std::vector<uint8_t>> rus;  // each RU chain handed to the node
  static inline std::vector<int> flags;                  // the chain flags of each send
  // With id_position 2, the channel id is the last two bytes, high byte first: 0, 7 is id 7.
  uint8_t channel_data[4] = {0, 0, 0, 7};
  SFCHANNEL channel{};
  void SetUp() override {
    DiprocTest::SetUp();
    queue = nullptr;
    rus.clear();
    flags.clear();
    frame_hooks.set_chain_flags = [](LUIB*, int f) { flags.push_back(f); };
    frame_hooks.data_queue = [](LUIB*) { return &queue; };
    frame_hooks.sf_may_send = [](LUIB*, uint16_t* limit) {
      *limit = 0;
      return 1;
    };
    // Plays the part of the node: it empties the queue, copies the data of each MU, which starts 9
    // bytes into its PIU, and frees everything. The rest of the chain is freed separately from its
    // first MU, and only after the copying loop has followed the links.
    frame_hooks.lu_send_chain = [](LUIB*) {
      while (MU* m = (MU*)queue_pop((void**)&queue)) {
        for (MU* p = m; p; p = p->chain) rus.emplace_back(mu_piu(p) + 9, mu_piu(p) + 9 + p->length);
        mu_chain_free(m);
        mu_free(m);
      }
      return 0;
    };
    for (int i = 0; i < 2; i++) dev_table[i]->luib = (LUIB*)&queue;
    channel.kind = 1;
    channel.data = channel_data;
    channel.data_length = 4;
    channel.id_position = 2;
    hub_log.channel = &channel;
    // Comes last because DIF_SFOPEN asks the hub for the channel, which must be filled in by then.
    // Each derived test thus starts with the channel open on lt 1 with id 7.
    open(1, 'A');
    call(1, DIF_SFOPEN);
  }
  // Joins the RUs in sending order, so tests can compare the byte stream without depending on
  // where it was split.
  std::vector<uint8_t> all_data() {
    std::vector<uint8_t> v;
    for (auto& r : rus) v.insert(v.end(), r.begin(), r.end());
    return v;
  }
};

TEST_F(SfTest, LargeWriteGoesOutInBudgetedPassesWithTheHeader) {
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7);
  hub_log.writes.push_back(data);
  call(1, DIF_SFWRITE);
  std::vector<uint8_t> sent = all_data();
  ASSERT_GE(sent.size(), 9u);
  // 0x88 is the AID. The length 00 08 counts itself and the bytes after it, and the last four
  // bytes are channel_data, ending in id 7.
  const uint8_t head[9] = {0x88, 0x00, 0x08, 0x0F, 0x02, 0x00, 0x00, 0x00, 0x07};
  EXPECT_EQ(std::memcmp(sent.data(), head, 9), 0);
  EXPECT_EQ(sent.size(), 9u + 2048u) << "2048 bytes of data per call";
  EXPECT_TRUE(hub_log.freed.empty());
  for (auto& r : rus) EXPECT_LE(r.size(), 256u);
  int passes = 0;
  // The call itself sent 2048 of the 5000 bytes. The first pass sends another 2048 and the second
  // the remaining 904. The limit of 10 keeps a write that never finishes from hanging the test.
  while (sf_pending && passes < 10) {
    scheduler_pass();
    passes++;
  }
  EXPECT_EQ(passes, 2);
  sent = all_data();
  ASSERT_EQ(sent.size(), 9u + 5000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), sent.begin() + 9));
  EXPECT_EQ(hub_log.freed.size(), 1u) << "the hub buffer goes back after the last byte";
}

TEST_F(SfTest, ChainFlagsMarkTheFirstAndLastRu) {
  hub_log.writes.push_back(std::vector<uint8_t>(600, 5));  // three RUs of at most 256
  call(1, DIF_SFWRITE);
  // The 600 bytes and the 9-byte header make 609, split as 256, 256 and 97. Flag 1 marks the first
  // RU and 2 the last; a single RU carries both as 3.
  EXPECT_EQ(flags, (std::vector<int>{1, 0, 2}));
  flags.clear();
  hub_log.writes.push_back({1, 2});
  call(1, DIF_SFCLOSE);
  // Reopening with kind 0 leaves out the header, so the two bytes and the AID fit in one RU.
  channel.kind = 0;
  call(1, DIF_SFOPEN);
  call(1, DIF_SFWRITE);
  EXPECT_EQ(flags, (std::vector<int>{3})) << "one RU is first and last";
}

TEST_F(SfTest, GatewayLimitsAboveTheMuAreCut) {
  sf_limits = SF_LIMITS{4096, 4096, 4096, 8};
  std::vector<uint8_t> data(1500, 0x42);
  hub_log.writes.push_back(data);
  uint16_t in_use = mu_pool.in_use;
  call(1, DIF_SFWRITE);
  // An MU holds MU_PIU_ROOM bytes including the 9 ahead of the data, so a larger configured limit
  // must be cut or the copy would run past the MU.
  for (auto& r : rus) EXPECT_LE(r.size(), (size_t)(MU_PIU_ROOM - 9));
  EXPECT_EQ(all_data().size(), 9u + 1500u);
  // The sending hook frees each MU it takes, so an equal count shows that the engine kept none.
  EXPECT_EQ(mu_pool.in_use, in_use);
  // Put back by hand so that the raised limits do not carry over into later tests.
  sf_limits = SF_LIMITS{256, 265, 256, 1};
}

TEST_F(SfTest, SecondWriteWhileTheFirstIsSentIsNotLost) {
  call(1, DIF_SFCLOSE);
  channel.kind = 0;  // no destination/origin exchange to wait for between the writes
  call(1, DIF_SFOPEN);
  std::vector<uint8_t> first(3000, 0x11), second(10, 0x22);
  hub_log.writes.push_back(first);
  call(1, DIF_SFWRITE);
  hub_log.writes.push_back(second);
  // At this point 2048 of the first 3000 bytes are out and 952 are left. Taking the second write
  // now would overwrite the descriptor of the first.
  call(1, DIF_SFWRITE);
  // The first write keeps its descriptor; the second waits in the hub until the first is done.
  int passes = 0;
  // sf_pending alone is not enough as a condition, since a write still waiting in the hub has not
  // been taken up yet.
  while ((sf_pending || !hub_log.writes.empty()) && passes < 10) {
    scheduler_pass();
    passes++;
  }
  std::vector<uint8_t> sent = all_data();
  size_t ones = (size_t)std::count(sent.begin(), sent.end(), 0x11);
  size_t twos = (size_t)std::count(sent.begin(), sent.end(), 0x22);
  EXPECT_EQ(ones, 3000u);
  EXPECT_EQ(twos, 10u);
  EXPECT_EQ(hub_log.freed.size(), 2u);
}

TEST_F(SfTest, WriteBehindADestinationExchangeWaits) {
  hub_log.writes.push_back(std::vector<uint8_t>(100, 0x11));
  call(1, DIF_SFWRITE);
  // 100 bytes fit within one call, so nothing is left to send. The second write is held back by
  // the unanswered exchange and not by unfinished output.
  EXPECT_EQ(sf_pending, 0);
  hub_log.writes.push_back(std::vector<uint8_t>(10, 0x22));
  call(1, DIF_SFWRITE);
  SF_BLOCK* block = (SF_BLOCK*)ltent[1].sf;
  EXPECT_EQ(block->flags & 1, 1);
  EXPECT_EQ(sf_session[0].waiting, 1) << "taken from the hub and kept waiting, not dropped";
  ASSERT_NE(block->piece, nullptr);
  EXPECT_EQ(block->piece->length, 10);
}

TEST_F(SfTest, ChannelWithoutIdSendsTheAidAndData) {
  call(1, DIF_SFCLOSE);
  channel.kind = 0;
  call(1, DIF_SFOPEN);
  hub_log.writes.push_back({1, 2, 3});
  call(1, DIF_SFWRITE);
  EXPECT_EQ(all_data(), (std::vector<uint8_t>{0x88, 1, 2, 3}));
}

// A nonzero id is a request for exactly that id and fails with 0 when it is taken. A zero id asks
// for the next free one, which is returned and also written into the caller's two bytes.
TEST_F(SfTest, IdAllocation) {
  DEV* dev = dev_table[0];
  // The open above took id 7 from the channel data.
  uint8_t want7[2] = {0, 7};
  EXPECT_EQ(sf_id_alloc(want7, 0, dev), 0) << "7 is held by the open channel";
  uint8_t zero[2] = {0, 0};
  dev->sf_channel_index = 7;
  EXPECT_EQ(sf_id_alloc(zero, 0, dev), 8) << "the next free id from the counter";
  EXPECT_EQ(zero[1], 8);
  // Counter at 65535 with 65535 and 1 held by channels: 2.
  uint8_t d1[4] = {0, 0, 0xFF, 0xFF}, d2[4] = {0, 0, 0, 1};
  SFCHANNEL c1 = channel, c2 = channel;
  c1.data = d1;
  c2.data = d2;
  hub_log.channel = &c1;
  open(2, 'A');
  call(2, DIF_SFOPEN);
  hub_log.channel = &c2;
  open(3, 'A');
  call(3, DIF_SFOPEN);
  dev->sf_channel_index = 65535;
  uint8_t z[2] = {0, 0};
  // The search wraps after 65535, passes over 0, which means no id, and over 1, which is held, and
  // so ends at 2.
  EXPECT_EQ(sf_id_alloc(z, 0, dev), 2);
}

// 4000 bytes exceed the 2048 of one call, so the engine still holds the hub's buffer when the lt
// closes. The plain close, without DIF_SFCLOSE, must give it back exactly once.
TEST_F(SfTest, CloseReturnsAPendingWrite) {
  hub_log.writes.push_back(std::vector<uint8_t>(4000, 1));
  call(1, DIF_SFWRITE);
  EXPECT_EQ(sf_pending, 1);
  call(1, DIF_CLOSE);
  EXPECT_EQ(sf_pending, 0);
  EXPECT_EQ(hub_log.freed.size(), 1u);
  EXPECT_EQ(ltent[1].sf, nullptr);
}

}  // namespace

namespace {

// The same DIF_PRINTCOMPLETE goes to print_complete for the printer on lt 2 and to local_copy_done
// for the display on lt 1. The requests are built by hand because call() cannot fill r.x.
TEST_F(DiprocTest, SmallFunctionsReachTheirHooks) {
  static std::vector<std::string> seen;
  seen.clear();
  frame_hooks.print_complete = [](DEV*, uint32_t status) { seen.push_back("print " + std::to_string(status)); };
  frame_hooks.local_copy_done = [](DEV*, uint32_t) { seen.push_back("local copy done"); };
  frame_hooks.user_exit = [](DEV*, void* request, uint16_t lt) {
    seen.push_back("exit " + std::to_string((uintptr_t)request) + " lt " + std::to_string(lt));
  };
  open(1, 'A');
  open(2, 'B');
  dev_table[1]->devtyp = 1;
  DIREQ r{};
  r.lt = 2;
  r.func = DIF_PRINTCOMPLETE;
  r.x.print_status = 7;
  EXPECT_EQ(DIPROC(&r, nullptr), 1);
  r.lt = 1;
  EXPECT_EQ(DIPROC(&r, nullptr), 1);
  r.func = DIF_USEREXIT;
  r.x.exit_request = (void*)0x40;
  EXPECT_EQ(DIPROC(&r, nullptr), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"print 7", "local copy done", "exit 64 lt 1"}));
  call(1, DIF_AGENTRUNNING);
  EXPECT_EQ(dev_table[0]->transfer_running, 1);
  call(1, DIF_AGENTSTOPPED);
  EXPECT_EQ(dev_table[0]->transfer_running, 0);
}

TEST_F(DiprocTest, ResetRefusedWhileConnectingSoundsTheAlarm) {
  static int refuse;
  static FRAME_TRANSPORT t{};
  t.reset_request = [] { return refuse; };
  frame_transport = &t;
  open(1, 'A');
  call(1, DIF_AQSTART);
  // Drops the initial events of AQSTART, so that the alarm of type 12 is the only one left to
  // count.
  hub_log.aq.clear();
  refuse = 0;
  call(1, DIF_RESET);
  EXPECT_TRUE(hub_log.aq.empty());
  refuse = 1;
  call(1, DIF_RESET);
  ASSERT_EQ(hub_log.aq.size(), 1u);
  EXPECT_EQ(hub_log.aq[0].second.type, 12);
}

// Zero means that the counter is not running, so activation sets it to 1 only then; a later
// activation must not restart a count of 40.
TEST_F(DiprocTest, ActivateStartsTheSecondsCounterOnce) {
  open(1, 'A');
  seconds_counter = 0;
  call(1, DIF_ACTIVATE);
  EXPECT_EQ(seconds_counter, 1);
  seconds_counter = 40;
  call(1, DIF_ACTIVATE);
  EXPECT_EQ(seconds_counter, 40) << "a running counter is left alone";
  seconds_counter = 0;
  gwcfg.logon_mode = 1;
  call(1, DIF_ACTIVATE);
  EXPECT_EQ(seconds_counter, 0) << "logon mode 1: the logon dialog starts it";
}

TEST_F(DiprocTest, PrinterAqstartByBoundLuType) {
  static int started;
  started = 0;
  frame_hooks.printer_aqstart = [](DEV*) { started++; };
  open(2, 'B');
  DEV* dev = dev_table[1];
  dev->devtyp = 1;
  struct Case {
    uint8_t kind;
    std::vector<uint16_t> types;
    int starts;
  } cases[] = {{0, {}, 0}, {1, {5}, 1}, {3, {2, 5}, 2}};
  for (const Case& c : cases) {
    hub_log.aq.clear();
    dev->printer_kind = c.kind;
    call(2, DIF_AQSTART);
    std::vector<uint16_t> types;
    for (auto& p : hub_log.aq) types.push_back(p.second.type);
    EXPECT_EQ(types, c.types) << (int)c.kind;
    EXPECT_EQ(started, c.starts);
    if (c.kind == 3) {
      EXPECT_EQ(hub_log.aq[1].second.a, 24);
      EXPECT_EQ(hub_log.aq[1].second.b, 80);
      EXPECT_EQ(hub_log.aq[1].second.e, 3u);
    }
  }
}

}  // namespace
