// MU pool, queues, work items, machine_check recovery and the trace ring.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frame/frame.h"

namespace {

// Goes up on disable and down on enable, so 0 at the end of a test shows that the calls were
// balanced.
int irq_depth;
void irq_off() { irq_depth++; }
void irq_on() { irq_depth--; }
bool grow_fails;
std::vector<void*> grown_blocks;  // the pool never gives blocks back; the test does
// calloc gives zeroed memory, as alloc_wired does in the engine. A refused request records
// nothing, so grown_blocks holds just the blocks that the pool received.
void* test_block_alloc(size_t bytes) {
  if (grow_fails) return nullptr;
  grown_blocks.push_back(calloc(1, bytes));
  return grown_blocks.back();
}
// The text has 25 characters with its newline, and the terminating zero makes 26. A fixed time
// lets the tests compare whole trace lines.
void fixed_time(char out[27]) { std::memcpy(out, "Mon Dec 21 20:31:05 2026\n", 26); }

std::string file_text;
int file_short_after = -1;  // accept this many more bytes, then write short
int file_rewinds;
size_t file_pos;
// One name stands for a path that cannot be created; any other name yields the made-up handle 5.
int fake_create(const char* name) { return std::strcmp(name, "nodir/x") == 0 ? -1 : 5; }
// Writes at file_pos like a real file: after a rewind, old text is overwritten and not appended
// to. With file_short_after at 5, a write of 17 bytes takes 5 and leaves the allowance at 0, so
// the next write takes none.
int fake_write(int, const char* d, int n) {
  if (file_short_after >= 0 && n > file_short_after) n = file_short_after;
  if (file_short_after >= 0) file_short_after -= n;
  if (file_text.size() < file_pos + (size_t)n) file_text.resize(file_pos + (size_t)n);
  file_text.replace(file_pos, (size_t)n, d, (size_t)n);
  file_pos += (size_t)n;
  return n;
}
void fake_rewind(int) {
  file_rewinds++;
  file_pos = 0;
}
int file_closes;
void fake_close(int) { file_closes++; }
std::vector<std::string> monitor_lines;
void fake_monitor(const char* t) { monitor_lines.push_back(t); }

// Runs f; answers the machine-check code when one returned to the recovery point, else 0.
template <class F>
int run_catching(F f) {
  static std::jmp_buf point;
  // Not changed after setjmp, so its value is still valid when longjmp returns here. f should own
  // no objects at the point where it may throw, because longjmp runs no destructors.
  void* previous = recovery_top;
  recovery_top = &point;
  if (setjmp(point) == 0) {
    f();
    recovery_top = previous;
    return 0;
  }
  recovery_top = previous;
  return machine_check_code;
}

// Four MUs are few enough for a test to use up the pool and reach growth quickly. The array is
// static, so it never goes into grown_blocks.
MU first_block[4];

class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    irq_depth = 0;
    grow_fails = false;
    frame_irq_disable = irq_off;
    frame_irq_enable = irq_on;
    // The test allocator is in place before the pool starts, so growth cannot reach the desktop's
    // memory calls.
    mu_block_alloc = test_block_alloc;
    mu_pool_start(first_block, 4);
    work_pool_init();
    curproc_init();
    terminating = 0;
    machine_check_code = 0;
    machine_check_report = nullptr;
    sched_pending = 0;
    trace_reset();
    // Set after trace_reset, and set again by tests that call trace_reset themselves before they
    // compare timestamps.
    trace_time_text = fixed_time;
    trace_file_ops = TRACE_FILE_OPS{fake_create, fake_write, fake_rewind, fake_close};
    file_text.clear();
    file_short_after = -1;
    file_rewinds = 0;
    file_closes = 0;
    file_pos = 0;
    monitor_lines.clear();
    trace_monitor_line = fake_monitor;
  }
  void TearDown() override {
    trace_reset();
    // By now no test uses the pool any more, and the next SetUp starts it afresh on first_block.
    for (void* p : grown_blocks) free(p);
    grown_blocks.clear();
  }
};

TEST_F(Core, TakingTheLastMuThenGrowingByForty) {
  std::vector<MU*> taken;
  for (int i = 0; i < 4; i++) taken.push_back(mu_get());
  EXPECT_EQ(mu_pool.muqcnt, 0);
  EXPECT_EQ(mu_pool.high_water, 4);
  MU* grown = mu_get();
  // Growth adds 40 MUs and one is handed out at once: 39 stay free, and the total goes from 4 to
  // 44.
  EXPECT_EQ(mu_pool.muqcnt, 39);
  EXPECT_EQ(mu_pool.mu_count, 44);
  EXPECT_EQ(grown->link, nullptr);
  EXPECT_EQ(mu_pool.block, first_block) << "the current block pointer is restored";
  EXPECT_EQ(irq_depth, 0);
  mu_free(grown);
  for (MU* m : taken) mu_free(m);
  EXPECT_EQ(mu_pool.in_use, 0);
  EXPECT_EQ(mu_pool.muqcnt, 44);
}

TEST_F(Core, NoMemoryToGrowIsMachineCheckWithInterruptsBackOn) {
  // These four are not given back; SetUp rebuilds the pool for the next test.
  for (int i = 0; i < 4; i++) mu_get();
  grow_fails = true;
  int code = run_catching([] { mu_get(); });
  EXPECT_EQ(code, 0x0F1A);
  EXPECT_EQ(irq_depth, 0) << "the machine check must not leave interrupts disabled";
  EXPECT_EQ(mu_pool.mu_count, 4) << "a failed growth leaves the pool unchanged";
  EXPECT_EQ(mu_pool.muqcnt, 0);
  EXPECT_TRUE(terminating);
}

// A pool as large as its 16-bit counts can say grows no further: the counts never wrap.
TEST_F(Core, APoolItsCountsCannotGrowIsMachineCheck) {
  for (int i = 0; i < 4; i++) mu_get();
  // The value is 65496, and 40 more would make 65536, one past what 16 bits hold. The count is
  // forced because reaching it honestly would take a great many growths.
  mu_pool.mu_count = uint16_t(0xFFFF - MU_GROW + 1);
  int code = run_catching([] { mu_get(); });
  EXPECT_EQ(code, 0x0F1A);
  EXPECT_EQ(mu_pool.mu_count, 0xFFFF - MU_GROW + 1);
  EXPECT_TRUE(grown_blocks.empty()) << "no block taken";
}

TEST_F(Core, ChainFreeLeavesTheFirst) {
  MU* a = mu_get();
  mu_chain_free(a);  // no chain: nothing happens
  EXPECT_EQ(mu_pool.in_use, 1);
  MU* b = mu_get();
  MU* c = mu_get();
  // Both appends name a as the head, so c has to be placed behind b by walking the chain.
  chain_append(a, b);
  chain_append(a, c);
  EXPECT_EQ(a->chain, b);
  EXPECT_EQ(b->chain, c);
  mu_chain_free(a);
  EXPECT_EQ(a->chain, nullptr);
  EXPECT_EQ(mu_pool.in_use, 1);
  // b and c went back, and a is still out: 4 - 1 = 3.
  EXPECT_EQ(mu_pool.muqcnt, 3);
  mu_free(a);
}

TEST_F(Core, QueuePrimitivesAndThePendingFlag) {
  MU* head = nullptr;
  EXPECT_EQ(queue_pop((void**)&head), nullptr);
  EXPECT_EQ(sched_pending, 0) << "popping an empty queue moves nothing";
  MU* a = mu_get();
  MU* b = mu_get();
  MU* c = mu_get();
  queue_append((void**)&head, a);
  EXPECT_EQ(sched_pending, 1);
  queue_append((void**)&head, b);
  // The push goes to the front, so the expected order is c, a, b.
  queue_push((void**)&head, c);
  // Cleared by hand to show that taking an item off also sets the flag, not just putting one on.
  sched_pending = 0;
  EXPECT_EQ(queue_pop((void**)&head), c);
  EXPECT_EQ(sched_pending, 1);
  EXPECT_EQ(queue_pop((void**)&head), a);
  MU* last = (MU*)queue_pop((void**)&head);
  EXPECT_EQ(last, b);
  EXPECT_EQ(last->link, nullptr);
  EXPECT_EQ(head, nullptr);
}

TEST_F(Core, FarMemcmp) {
  const uint8_t x[] = {1, 2, 0x10};
  const uint8_t y[] = {1, 2, 0xF0};
  EXPECT_EQ(far_memcmp(x, y, 0), 0);
  EXPECT_EQ(far_memcmp(x, y, 2), 0);
  EXPECT_EQ(far_memcmp(x, y, 3), 0x20) << "the 8-bit difference 0x10 - 0xF0 wraps to 0x20";
  // The other way round, 0xF0 - 0x10 = 0xE0, which as a signed 8-bit value is -32.
  EXPECT_EQ(far_memcmp(y, x, 3), -0x20);
}

// Work items --------------------------------------------------------------------------------

std::vector<int> ran;
MU* seen_mu;
SCB* seen_scb;
void item_two() { ran.push_back(2); }
// Records the current MU and SCB as the item sees them, then schedules more work from inside a
// running item.
void item_one() {
  ran.push_back(1);
  seen_mu = curmu;
  seen_scb = curscb;
  schedule_arg(7, item_two, nullptr);
}
void item_three() { ran.push_back(3); }

TEST_F(Core, ItemsScheduledByACallbackRunInTheSameLoopAfterTheQueued) {
  ran.clear();
  MU* m = mu_get();
  // A made-up address; the test compares it and never reads through it.
  SCB* fake_scb = (SCB*)0x1000;
  curscb = fake_scb;
  schedule(m, item_one);
  // Clearing curscb before the queue runs proves that the item carries the value from the time it
  // was scheduled.
  curscb = nullptr;
  schedule_arg(1, item_three, nullptr);
  run_queue_run();
  // item_one runs first and queues item_two, but item_three was already waiting, which gives 1, 3,
  // 2.
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(seen_mu, m);
  EXPECT_EQ(seen_scb, fake_scb);
  // curproc still shows the last item run: item_two, with kind 7 and item_one as the one that
  // scheduled it.
  EXPECT_EQ(curproc->kind, 7);
  EXPECT_EQ(curproc->parent, item_one);
  EXPECT_EQ(curmu, nullptr) << "schedule_arg runs its item without an MU";
  EXPECT_EQ(work_pool.free_count, WORK_ITEMS);
  mu_free(m);
}

TEST_F(Core, EightyItemsAcceptedTheEightyFirstIsMachineCheck) {
  int code = run_catching([] {
    for (int i = 0; i < WORK_ITEMS; i++) schedule_arg(0, item_three, nullptr);
  });
  // Filling the table completely is allowed; the code is 0 because the function returned normally.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(work_pool.free_count, 0);
  code = run_catching([] { schedule_arg(0, item_three, nullptr); });
  EXPECT_EQ(code, 0x0F1B);
}

// Trace -------------------------------------------------------------------------------------

std::string ring_text() {
  std::string s;
  uint16_t pos = trace.read_pos;
  for (int i = 0; i < trace.pending; i++) {
    s += trace.ring[pos];
    pos = (uint16_t)((pos + 1) % TRACE_USABLE);
  }
  return s;
}

TEST_F(Core, LineFormatAndFileDrain) {
  ASSERT_EQ(trace_open("td"), 0);
  EXPECT_STREQ(trace.file_name, "zurtrace.001");
  // Shows up as the +03 after the time, and writing the line sets it back to 0.
  trace.msgs_since_line = 3;
  trace_printf(0, "Machine Check = %x", 0xF1A);
  EXPECT_EQ(ring_text(), "20:31:05+03 Machine Check = f1a\r\n");
  EXPECT_EQ(trace.msgs_since_line, 0);
  trace_printf(0, "%s", std::string(200, 'x').c_str());
  // The first line has 12 + 19 + 2 = 33 characters. The second has its 12-character prefix, the
  // cut text and CR LF, so 136 are pending in all.
  EXPECT_EQ(trace.pending, 33 + 12 + TRACE_TEXT_MAX + 2) << "the caller's text is cut at 89";
  trace_flush();
  EXPECT_EQ(trace.pending, 0);
  EXPECT_EQ(file_text.substr(0, 33), "20:31:05+03 Machine Check = f1a\r\n");
}

TEST_F(Core, OptionTextSetsDeviceAndCategories) {
  // Each row gives the option text without its dash and the settings it must produce. Digit 0
  // turns all three categories off, 2 leaves only di on, and 7 turns all three on.
  struct Case {
    const char* text;
    int rc;
    uint8_t device;
    int sfexit_off, di_off, data_off, full;
    uint16_t port;
  } cases[] = {
      {"tdtrace.log", 0, 'd', 1, 0, 0, 1, 5},
      {"T0dx.log", 0, 'd', 1, 1, 1, 0, 5},
      {"t2dx.log", 0, 'd', 1, 0, 1, 1, 5},
      {"t7dx.log", 0, 'd', 0, 0, 0, 1, 5},
      {"T5d", 0, 'd', 1, 0, 0, 1, 5},  // -td alone: defaults whatever the digit and case
      {"tc1", 0, 'c', 1, 0, 0, 1, 1},
      {"tC", 0, 'c', 1, 0, 0, 1, 0},
      {"tm", 0, 'm', 1, 0, 0, 1, 0},
      {"tM", 0, 'M', 1, 0, 0, 1, 0},
      {"tdnodir/x", 107, 'd', 1, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    // Each case needs the defaults back, or settings from the row before would show through.
    trace_reset();
    EXPECT_EQ(trace_open(c.text), c.rc) << c.text;
    EXPECT_EQ(trace.device, c.device) << c.text;
    EXPECT_EQ(trace.sfexit_off, c.sfexit_off) << c.text;
    EXPECT_EQ(trace.di_off, c.di_off) << c.text;
    EXPECT_EQ(trace.data_off, c.data_off) << c.text;
    EXPECT_EQ(trace.full_dumps, c.full) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(trace.port, c.port) << c.text;
    }
    EXPECT_EQ(trace.trace_on, c.rc == 0) << c.text;
  }
}

TEST_F(Core, RingWithoutMemoryIs80) {
  trace_ring_alloc = [](size_t) -> void* { return nullptr; };
  // EXPECT lets the test go on after a failure, so the allocator below is put back in either case.
  // SetUp does not set that pointer directly.
  EXPECT_EQ(trace_open("td"), 80);
  trace_ring_alloc = [](size_t n) -> void* { return malloc(n); };
}

TEST_F(Core, LostMarkerNeverOverwritesUnsentBytes) {
  ASSERT_EQ(trace_open("td"), 0);
  file_short_after = 0;  // the file takes nothing: everything stays pending
  std::string text(60, 'a');
  while (trace.ring_open) trace_printf(0, "%s", text.c_str());
  std::string pending = ring_text();
  EXPECT_LE(trace.pending, TRACE_USABLE);
  // Every line before the marker is whole: the oldest bytes were not written over.
  ASSERT_EQ(pending.substr(0, 12), "20:31:05+00 ");
  EXPECT_EQ(pending.substr(pending.size() - 20), "\n\a***TRACELOST***\a\r\n");
  // A line is 12 + 60 + 2 = 74 characters and the marker is 20. The next check demands that
  // nothing but whole lines and one marker is there.
  size_t lines = (pending.size() - 20) / 74;
  EXPECT_EQ(lines * 74 + 20, pending.size());
  uint16_t before = trace.pending;
  trace_printf(0, "dropped");
  EXPECT_EQ(trace.pending, before) << "a closed ring takes no lines";
  file_short_after = -1;
  trace_flush();
  EXPECT_EQ(trace.pending, 0);
  EXPECT_EQ(trace.ring_open, 1) << "an empty ring opens again";
  // The file gets exactly what was pending, so the dropped line left no trace and none of the
  // older text was lost.
  EXPECT_EQ(file_text, pending);
}

TEST_F(Core, ShortFileWriteRewindsAndKeepsTheRest) {
  ASSERT_EQ(trace_open("td"), 0);
  trace_printf(0, "one");
  file_short_after = 5;
  trace_flush_file();
  EXPECT_EQ(file_rewinds, 1);
  // The line is 12 + 3 + 2 = 17 characters, of which the file took the first 5.
  EXPECT_EQ(trace.pending, 17 - 5);
  file_short_after = -1;
  trace_flush_file();
  EXPECT_EQ(trace.pending, 0);
  // The rest is written again from the start of the file.
  EXPECT_EQ(file_text.substr(0, 12), ":05+00 one\r\n");
}

// The end drains the ring and closes the file even when the Trace item switched tracing off
// meanwhile; a file that was never created is not closed, and a second -td ends the first file.
TEST_F(Core, CloseDrainsAndClosesTheFileOnce) {
  ASSERT_EQ(trace_open("tdx.log"), 0);
  trace_printf(0, "last words");
  ASSERT_GT(trace.pending, 0) << "below the file's batch: still in the ring";
  // Turned off with text still waiting, so closing must not depend on trace_on.
  trace.trace_on = 0;  // the Trace item
  trace_close();
  EXPECT_EQ(trace.pending, 0);
  EXPECT_EQ(file_text, "20:31:05+00 last words\r\n");
  EXPECT_EQ(file_closes, 1);
  // The second close finds no open file, and the count stays at 1.
  trace_close();
  EXPECT_EQ(file_closes, 1);

  trace_reset();
  trace_time_text = fixed_time;
  EXPECT_EQ(trace_open("tdnodir/x"), 107);
  trace_close();
  trace_reset();
  EXPECT_EQ(file_closes, 1) << "no file, nothing to close";

  trace_time_text = fixed_time;
  file_text.clear();
  file_pos = 0;
  ASSERT_EQ(trace_open("tdone.log"), 0);
  trace_printf(0, "first");
  // No close is called in between: opening the second file has to drain and close the first.
  ASSERT_EQ(trace_open("tdtwo.log"), 0);
  EXPECT_EQ(file_closes, 2);
  EXPECT_EQ(file_text, "20:31:05+00 first\r\n") << "the first file's lines reach it before it closes";
  EXPECT_EQ(trace.pending, 0);
}

TEST_F(Core, HexDumpLengths) {
  // Lengths show how the option limits a dump: 40 bytes take lines of 16, 16 and 8 with tdx, but
  // just one line of 16 with Tdx. The 2000-byte dump gives a single line of 15.
  struct Case {
    const char* option;
    int length;
    int lines;
    int bytes_in_last;
  } cases[] = {{"tdx", 2000, 1, 15}, {"Tdx", 40, 1, 16}, {"tdx", 40, 3, 8}, {"tdx", 16, 1, 16}};
  static uint8_t data[2000];
  for (int i = 0; i < 2000; i++) data[i] = (uint8_t)i;
  for (const Case& c : cases) {
    trace_reset();
    trace_time_text = fixed_time;
    ASSERT_EQ(trace_open(c.option), 0);
    trace_hex_dump(data, c.length, 0);
    trace_flush();
    int lines = 0;
    size_t pos = 0, last = 0;
    while ((pos = file_text.find("\r\n", pos)) != std::string::npos) lines++, last = pos, pos += 2;
    EXPECT_EQ(lines, c.lines) << c.option << " " << c.length;
    // Looks for the line end before the last one. With a single line there is none, and the text
    // then starts at 0.
    size_t start = file_text.rfind("\r\n", last - 1);
    std::string line = file_text.substr(start == std::string::npos ? 0 : start + 2);
    // Drops the time prefix and keeps 66 columns: 50 for the hex part and 16 for the characters.
    line = line.substr(12, 66);
    int bytes = 0;
    while (bytes < 16 && line[3 * bytes] != ' ') bytes++;
    EXPECT_EQ(bytes, c.bytes_in_last) << c.option << " " << c.length;
    file_text.clear();
    file_pos = 0;
  }
}

TEST_F(Core, HexDumpCharacterColumn) {
  ASSERT_EQ(trace_open("tdx"), 0);
  const uint8_t bytes[] = {'A', 0x25, 0x01, 'z'};
  trace_hex_dump(bytes, 4, 0);
  trace_flush();
  // Each byte takes three columns, so 16 of them fill 48 of the 50 columns ahead of the character
  // part checked next.
  EXPECT_EQ(file_text.substr(12, 12), "41 25 01 7a ");
  EXPECT_EQ(file_text.substr(12 + 50, 4), "A  z") << "'%' and controls show as blanks";
}

TEST_F(Core, DataDumpsOffWithDigitZero) {
  ASSERT_EQ(trace_open("t0dx"), 0);
  const uint8_t b[4] = {1, 2, 3, 4};
  trace_hex_dump(b, 4, 0);
  EXPECT_EQ(trace.pending, 0);
}

TEST_F(Core, ComPortDrainsToTheRightUartFiftyAtATime) {
  struct Case {
    // In these cases an odd digit selects UART 1, while an even digit or none selects UART 0.
    const char* option;
    int uart;
  } cases[] = {{"tc1", 1}, {"tc", 0}, {"tc2", 0}, {"tc3", 1}};
  for (const Case& c : cases) {
    trace_reset();
    trace_time_text = fixed_time;
    trace_uart[c.uart].msr = 0;  // port not ready: bytes stay
    ASSERT_EQ(trace_open(c.option), 0);
    trace_printf(0, "%s", std::string(80, 'q').c_str());
    // The prefix, 80 characters and CR LF make 94, so the first flush sends 50 and the second the
    // other 44.
    EXPECT_EQ(trace.pending, 94);
    EXPECT_EQ(trace_uart[c.uart].mcr, 3);
    trace_uart[c.uart].msr = 0x30;
    trace_flush_com();
    EXPECT_EQ(trace_uart[c.uart].sent_count, 50) << c.option;
    // The other port must stay silent, which catches a swapped index.
    EXPECT_EQ(trace_uart[1 - c.uart].sent_count, 0) << c.option;
    trace_flush_com();
    EXPECT_EQ(trace.pending, 0);
    EXPECT_EQ(std::string(trace_uart[c.uart].sent, 12), "20:31:05+00 ");
  }
}

TEST_F(Core, MonitorLinesCutAtEightyOne) {
  ASSERT_EQ(trace_open("tm"), 0);
  std::string text(TRACE_TEXT_MAX, 'k');
  trace_printf(0, "%s", text.c_str());
  ASSERT_EQ(monitor_lines.size(), 2u);
  // The first line holds the 12-character prefix and 69 of the 89 letters. The 70th is dropped,
  // which leaves 19 for the second line, and the CR shows there as a blank.
  EXPECT_EQ(monitor_lines[0].size(), 81u);
  // 12 + 89 + CR = 102 characters: 81 shown, the 82nd dropped, 20 on the second line.
  EXPECT_EQ(monitor_lines[1], std::string(19, 'k') + " ");
}

TEST_F(Core, MonochromeRowsWrapAfterTwentyFive) {
  ASSERT_EQ(trace_open("tM"), 0);
  EXPECT_EQ(trace_mono_screen[0][0], '1') << "the marker of a screen found";
  EXPECT_EQ(trace_mono_screen[0][1], 7);
  EXPECT_NE(trace.mono_selector, 0);
  // Row 25 is the 26th line on a screen of 25 rows, so it lands on row 0 again.
  for (int i = 0; i < 26; i++) trace_printf(0, "row %d", i);
  // Each cell is a character byte and an attribute byte, so column 12, the first after the time
  // prefix, is at offset 24.
  EXPECT_EQ(trace_mono_screen[0][12 * 2], 'r');
  // The first digit of the time has replaced the marker that trace_open left in this cell.
  EXPECT_EQ(std::string((const char*)&trace_mono_screen[0][0], 1), "2");
  EXPECT_EQ(trace_mono_screen[0][1], 7);
  EXPECT_EQ(trace_mono_screen[1][2 * 79], 0x20);
  // The wrapped line filled row 0, so the next one goes to row 1.
  EXPECT_EQ(trace.mono_row, 1);
}

}  // namespace
