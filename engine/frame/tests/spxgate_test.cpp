// SPXGATE on the desktop: started with a store written through the store's write side, a hub
// client on the same desktop opens each configured session, reads its presentation space and
// status line through the pointers function 38 gives, gets its AQ events, and every shut-down
// path ends the engine cleanly.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/frame/tests/frame_fixture.h"
#include "engine/sna/sna.h"
#include "engine/spxgate/test_transport.h"
#include "shub/shub.h"

namespace {

// Each test runs the real engine inside the test process. WinExec starts it as a desktop task, the
// test drives it by turning the desktop, and the engine's own globals, such as engine_hwnd,
// terminating and exit_done, are read directly to see what it did.
class SpxgateTest : public FrameTest {
 protected:
  HINSTANCE engine = 0;
  std::string trace_file;
  // The base comes first because the trace path is built from dir. The store and the transport
  // have to be in place before any WinExec, since the engine takes both up while it starts.
  void SetUp() override {
    FrameTest::SetUp();
    shub_reset();
    test_transport_reset();
    frame_transport = &test_transport;
    trace_file = dir + "/zurtrace.001";
    // The second argument of session makes a display (0) or a printer (1) and the third gives the
    // model. The sessions get LUs 2, 3 and 4 in this order, which is why the host data further
    // down addresses LU 2 for A and LU 4 for P.
    write_store({netware("GW1"), global_record(0), session('A', 0, 2), session('B', 0, 4), session('P', 1, 3)});
  }
  void TearDown() override {
    desktop_close();
    shub_reset();
    FrameTest::TearDown();
  }
  // Tracing with -td is switched on for every engine started here, so that traced can look into
  // the file afterwards. WinExec reports errors as values below 32. A failed ASSERT ends this
  // helper but not the test that called it.
  void start(const std::string& options = "") {
    std::string line = "SPXGATE -td" + (options.empty() ? "" : " " + options);
    engine = (HINSTANCE)WinExec(line.c_str(), SW_SHOWMINNOACTIVE);
    ASSERT_GE(engine, 32);
    desktop_run();
    ASSERT_TRUE(engine_hwnd) << "the engine is up";
  }
  // The desktop gives -1 as the exit code of a task that is still running.
  bool ended() { return desktop_task_exit_code(engine) != -1; }
  // Gives up quietly at the limit of 10000, so a test that depends on the end must check ended or
  // the exit code itself.
  void run_until_ended() { desktop_run_until([&] { return ended(); }, 10000); }
  // Reads the whole file again on each call, so text traced since the last call is found. Binary
  // mode keeps the CR LF pairs that the tests look for, and a file that cannot be opened gives an
  // empty string.
  std::string trace_text() {
    std::ifstream f(trace_file, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool traced(const std::string& text) { return trace_text().find(text) != std::string::npos; }
};

struct Opened {
  SHUBREQ* req;
  WORD lt;
};

// A failed open is reported without stopping, so the caller gets whatever the result held and has
// to check req before using it. The letter may be in lower case: the first test opens session B as
// 'b'.
Opened open_session(WORD client, char letter) {
  SHUBRESULT* r = CIOPENSESSION(client, (WORD)letter, 0, 0);
  EXPECT_EQ(r->rc, SHUB_RC_OK) << letter;
  return Opened{r->p.req, r->q.id};
}

// Sets all three arguments every time, because the block is used again for the life of the
// session. Without that, the 25 passed to a PSREADBEGIN would still be in arg3 at the next
// GETEVENT.
SHUBRESULT* request(SHUBREQ* req, WORD code, WORD a1 = 0, WORD a2 = 0, WORD a3 = 0) {
  req->code = code;
  req->arg1 = a1;
  req->arg2 = a2;
  req->arg3 = a3;
  return CIREQUEST(req);
}

// Takes events off the session's queue until the hub answers with something other than OK. A
// second call therefore gives just what was posted in between, and the tests use this to discard
// start-up events. The limit of 100 keeps a queue that does not run dry from hanging the test.
std::vector<AQEVENT> events(SHUBREQ* req) {
  std::vector<AQEVENT> v;
  for (int i = 0; i < 100; i++) {
    SHUBRESULT* r = request(req, SHUBRQ_GETEVENT);
    if (r->rc != SHUB_RC_OK) break;
    v.push_back(r->event);
  }
  return v;
}

TEST_F(SpxgateTest, ClientOpensEachSessionReadsItAndShutsTheEngineDown) {
  start();
  EXPECT_EQ(test_transport_state.started, 1);
  // The store holds five records, but the gateway and global records are not sessions.
  EXPECT_EQ(session_count, 3);
  SHUBRESULT* reg = CIREGISTER("tester");
  ASSERT_EQ(reg->rc, SHUB_RC_OK);
  WORD client = reg->q.id;
  // The alternate size follows the model: 1920 is 24 rows of 80 for A, 3440 is 43 rows of 80 for
  // B. The default size in the geometry stays 1920 for all three.
  const struct {
    char letter;
    uint16_t alt_size;
  } sessions[] = {{'A', 1920}, {'b', 3440}, {'P', 3564}};
  std::vector<Opened> opened;
  for (const auto& s : sessions) {
    Opened o = open_session(client, s.letter);
    ASSERT_TRUE(o.req);
    opened.push_back(o);
    SHUBRESULT* c = request(o.req, SHUBRQ_CONNECT);
    EXPECT_EQ(c->rc, SHUB_RC_OK);
    SHUBRESULT* r = request(o.req, SHUBRQ_PSREADBEGIN, 0, 0, 25);
    ASSERT_EQ(r->rc, SHUB_RC_OK) << s.letter;
    ASSERT_TRUE(r->p.cells);
    ASSERT_TRUE(r->status_text);
    ASSERT_TRUE(r->geom);
    EXPECT_EQ(r->alt_size, s.alt_size) << s.letter;
    EXPECT_EQ(geom_word(r->geom, GEOM_SIZE), 1920) << s.letter;
    EXPECT_EQ(r->status_text, r->p.cells + PSBUF_STATUS_TEXT) << "one PSBUF block";
    EXPECT_EQ(r->geom, r->p.cells + PSBUF_GEOM);
    // The status text is in the presentation space's character codes, where a blank is 0x10. Zeros
    // are counted apart because a zero would be a column that nobody filled in.
    int blanks = 0, zeros = 0;
    for (int i = 0; i < STATUS_COLUMNS; i++) {
      blanks += r->status_text[i] == 0x10;
      zeros += r->status_text[i] == 0;
    }
    if (frame_hooks.oia_update) {
      EXPECT_LT(blanks, STATUS_COLUMNS) << "the terminal has shown its indicators";
    } else {
      EXPECT_EQ(blanks, STATUS_COLUMNS) << "the frame alone leaves the status line blank";
    }
    EXPECT_EQ(zeros, 0);
    request(o.req, SHUBRQ_PSREADEND);
  }
  // This also empties A's queue, so that the write further down can be checked for the one event
  // it causes.
  std::vector<AQEVENT> display = events(opened[0].req);
  std::vector<uint16_t> types;
  for (const AQEVENT& e : display) types.push_back(e.type);
  EXPECT_EQ(types, (std::vector<uint16_t>{2, 4, 1, 3}));
  ASSERT_EQ(display.size(), 4u);
  // The third event is the type 1 with the changed range. Its last cell is 1919, the end of a
  // 1920-cell screen, and the trace shows the same number as 077f.
  EXPECT_EQ(display[2].b, 1919);
  EXPECT_TRUE(events(opened[2].req).empty()) << "a printer without a bound LU posts nothing";

  // Writing into the space tells the engine, which posts the changed range back.
  SHUBRESULT* w = request(opened[0].req, SHUBRQ_PSWRITEBEGIN, 80, 3);
  ASSERT_EQ(w->rc, SHUB_RC_OK);
  std::memcpy(w->p.cells, "\xA7\xA4\xAB", 3);
  EXPECT_EQ(request(opened[0].req, SHUBRQ_PSWRITEEND)->rc, SHUB_RC_OK);
  std::vector<AQEVENT> after = events(opened[0].req);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].type, 1);
  // Both ends of the range are inclusive: three cells written from 80 on give 80 to 80 + 3 - 1 =
  // 82.
  EXPECT_EQ(after[0].a, 80);
  EXPECT_EQ(after[0].b, 82);

  // The request is answered before the engine ends. It sets terminating, and the engine winds down
  // in later turns of the desktop, hence the wait.
  EXPECT_EQ(request(opened[0].req, SHUBRQ_SHUTDOWNCE)->rc, SHUB_RC_OK);
  EXPECT_EQ(terminating, 1);
  run_until_ended();
  ASSERT_TRUE(ended());
  EXPECT_EQ(desktop_task_exit_code(engine), 0);
  EXPECT_EQ(test_transport_state.closed, 1);
  std::string text = trace_text();
  EXPECT_TRUE(traced("TRACE START: SPXGATE Version 3.0.0    Oct 31 1994\r\n"));
  EXPECT_TRUE(traced("diproc open shortname=A, device=00, lt=01, ltcnt=01, mod=0\r\n")) << text;
  EXPECT_TRUE(traced("diproc aqstart device=00, lt=01\r\n"));
  EXPECT_TRUE(traced("AQ session=A: 0001 0000 077f 0007 0009 00000000\r\n"));
  EXPECT_TRUE(traced("diproc ShutdownCE\r\n"));
  EXPECT_TRUE(traced("entering exit code, status = 0\r\n"));
  EXPECT_TRUE(traced("muqcnt = "));
  // Every line: hh:mm:ss+nn text CR LF.
  size_t pos = 0;
  int lines = 0;
  // The stamp and its blank take twelve characters, with separators at 2, 5, 8 and 11, so the
  // length is asserted before those places are read. Searching for CR LF from pos must succeed
  // even for the last line, which proves that the file does not stop in the middle of one.
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(pos, end - pos);
    ASSERT_GE(line.size(), 12u) << line;
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line[5], ':');
    EXPECT_EQ(line[8], '+');
    EXPECT_EQ(line[11], ' ') << line;
    pos = end + 2;
    lines++;
  }
  EXPECT_GT(lines, 10);
  // Session B was left open, so its request block outlives the engine. The hub has to answer with
  // an error here.
  SHUBRESULT* after_end = request(opened[1].req, SHUBRQ_SENDKEY, 0x41);
  EXPECT_NE(after_end->rc, SHUB_RC_OK) << "the engine is gone";
}

// The second copy must leave with code 0 and without touching what the first one uses: the
// transport has not been closed and the first task is still running. The first engine is then
// closed by its window.
TEST_F(SpxgateTest, SecondInstanceEndsAtOnce) {
  start();
  HINSTANCE second = (HINSTANCE)WinExec("SPXGATE", SW_SHOWMINNOACTIVE);
  ASSERT_GE(second, 32);
  desktop_run_until([&] { return desktop_task_exit_code(second) != -1; }, 1000);
  EXPECT_EQ(desktop_task_exit_code(second), 0);
  EXPECT_FALSE(ended()) << "the first engine runs on";
  EXPECT_EQ(test_transport_state.closed, 0);
  PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
  run_until_ended();
}

// The client stays registered with the hub. Closing its one open session is enough, and
// terminating and shutdown_requested are already set when CICLOSESESSION returns, before the
// desktop has turned.
TEST_F(SpxgateTest, LastDeregistrationEndsTheEngine) {
  start();
  WORD client = CIREGISTER("tester")->q.id;
  Opened a = open_session(client, 'A');
  EXPECT_EQ(registrations, 1);
  EXPECT_EQ(CICLOSESESSION(a.req)->rc, SHUB_RC_OK);
  EXPECT_EQ(terminating, 1);
  EXPECT_EQ(shutdown_requested, 1);
  run_until_ended();
  EXPECT_EQ(desktop_task_exit_code(engine), 0);
  EXPECT_TRUE(traced("diproc deregister\r\n"));
  EXPECT_TRUE(traced("entering exit code, status = 0\r\n"));
}

TEST_F(SpxgateTest, WindowCloseEndsTheEngine) {
  start();
  PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
  run_until_ended();
  EXPECT_EQ(desktop_task_exit_code(engine), 0);
  EXPECT_EQ(test_transport_state.closed, 1);
  std::string text = trace_text();
  EXPECT_EQ(text.find("exit again"), std::string::npos) << "exit_code ran once";
}

TEST_F(SpxgateTest, WindowDestroyEndsTheEngine) {
  start();
  // The handle is copied because the engine's global need not hold it any longer once the
  // shut-down has begun.
  HWND hwnd = engine_hwnd;
  desktop_send(hwnd, WM_DESTROY, 0, 0);
  run_until_ended();
  EXPECT_EQ(desktop_task_exit_code(engine), 0);
  EXPECT_TRUE(traced("entering exit code, status = 0\r\n"));
}

TEST_F(SpxgateTest, EndSessionRunsExitCodeOnce) {
  start();
  HWND hwnd = engine_hwnd;
  EXPECT_EQ(desktop_send(hwnd, WM_QUERYENDSESSION, 0, 0), 1);
  // A wParam of 1 says that the Windows session really ends. The exit code has to run inside this
  // message, because Windows may end the task any time after it returns. That is why exit_done and
  // closed are checked before the desktop turns again.
  desktop_send(hwnd, WM_ENDSESSION, 1, 0);
  EXPECT_EQ(exit_done, 1);
  EXPECT_EQ(test_transport_state.closed, 1);
  PostMessage(hwnd, WM_CLOSE, 0, 0);
  run_until_ended();
  EXPECT_EQ(desktop_task_exit_code(engine), 0);
}

// The desktop is not turned between the two requests, so the engine still exists but is
// terminating. It must refuse the key itself, unlike the first test, where it has already gone.
TEST_F(SpxgateTest, TerminatingAfterShutdownRefusesKeys) {
  start();
  WORD client = CIREGISTER("tester")->q.id;
  Opened a = open_session(client, 'A');
  request(a.req, SHUBRQ_SHUTDOWNCE);
  SHUBRESULT* r = request(a.req, SHUBRQ_SENDKEY, 0x41);
  EXPECT_NE(r->rc, SHUB_RC_OK);
  run_until_ended();
}

// ---- start-up failures ---------------------------------------------------------------------
TEST_F(SpxgateTest, BadOptionEndsStartUpWith96) {
  // The tests of failed start-ups call WinExec directly, because start insists on an engine
  // window. The number in the Exit Error box is hexadecimal: 96 is shown as 60.
  engine = (HINSTANCE)WinExec("SPXGATE -q", SW_SHOWMINNOACTIVE);
  ASSERT_GE(engine, 32);
  run_until_ended();
  EXPECT_EQ(desktop_task_exit_code(engine), 0);
  EXPECT_TRUE(box_shown("SPXGATE04 E Invalid parameter specified -q"));
  EXPECT_TRUE(box_shown("Exit Error: 60"));
  // WinMain returns 0, but the desktop hears of the error exit.
  EXPECT_EQ(desktop_failures(), std::vector<std::string>{"SPXGATE: Exit Error: 60"});
}

TEST_F(SpxgateTest, ConfigurationErrorEndsWithItsNumber) {
  // Replaces the store from SetUp, and must do so before the engine starts and reads it. The
  // device value 3, where the other tests use 0 or 1, gives error 5003, which the second box shows
  // in hexadecimal as 138b.
  write_store({netware("GW1"), session('A', 3)});
  engine = (HINSTANCE)WinExec("SPXGATE", SW_SHOWMINNOACTIVE);
  run_until_ended();
  EXPECT_TRUE(box_shown(config_box("Cannot read configuration file: 5003.")));
  EXPECT_TRUE(box_shown("Exit Error: 138b"));
}

// The same broken store as in the test before, but -31 switches the debug view on. The engine then
// reports the error, goes on with a window and has to be closed by hand.
TEST_F(SpxgateTest, ConfigurationErrorSurvivedWithDebugView) {
  write_store({netware("GW1"), session('A', 3)});
  engine = (HINSTANCE)WinExec("SPXGATE -31", SW_SHOWMINNOACTIVE);
  desktop_run();
  EXPECT_TRUE(box_shown(config_box("Cannot read config file: 5003, surviving.")));
  EXPECT_FALSE(ended());
  PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
  run_until_ended();
}

TEST_F(SpxgateTest, TransportStartUpFailureEndsWithItsStatus) {
  // Status 98 comes back from the transport's start-up and is shown in hexadecimal as 62.
  test_transport_state.startup_status = 98;
  engine = (HINSTANCE)WinExec("SPXGATE", SW_SHOWMINNOACTIVE);
  run_until_ended();
  EXPECT_TRUE(box_shown("Exit Error: 62"));
}

int check_in_startup() { machine_check(0x0F42); }

TEST_F(SpxgateTest, MachineCheckDuringStartUpStillRunsExitCode) {
  // Static, because frame_transport still points to it after the test body has ended. It is a copy
  // of the test transport with one entry changed, so closing still counts in test_transport_state.
  static FRAME_TRANSPORT failing;
  failing = test_transport;
  failing.dlcinitc = check_in_startup;
  frame_transport = &failing;
  engine = (HINSTANCE)WinExec("SPXGATE", SW_SHOWMINNOACTIVE);
  run_until_ended();
  EXPECT_EQ(desktop_task_exit_code(engine), 0);
  EXPECT_TRUE(box_shown("Machine Check: f42"));
  EXPECT_EQ(exit_done, 1) << "exit_code runs on every exit once main has begun";
  // The transport is closed although its start-up did not complete.
  EXPECT_EQ(test_transport_state.closed, 1);
}

TEST_F(SpxgateTest, TimerRefusedStillRunsExitCode) {
  // The desktop refuses the engine's timer, which the engine asks for after main has begun, so the
  // full exit path must run. The knob belongs to the desktop and not to the test, so it is put
  // back at the end.
  desktop_knob_timer_fail(1);
  engine = (HINSTANCE)WinExec("SPXGATE", SW_SHOWMINNOACTIVE);
  run_until_ended();
  EXPECT_EQ(desktop_task_exit_code(engine), 0);
  EXPECT_EQ(exit_done, 1);
  EXPECT_EQ(test_transport_state.closed, 1);
  desktop_knobs_reset();
}

TEST_F(SpxgateTest, SmallMessageQueueIsRefused) {
  desktop_knob_queue_max(7);
  engine = (HINSTANCE)WinExec("SPXGATE", SW_SHOWMINNOACTIVE);
  run_until_ended();
  EXPECT_EQ(desktop_task_exit_code(engine), 0);
  EXPECT_TRUE(box_shown("SetMessageQueue failed: 7"));
  // The queue is asked for before the transport is started, so a refusal leaves nothing to close.
  EXPECT_EQ(test_transport_state.started, 0);
  desktop_knobs_reset();
}

}  // namespace

namespace {

// Turns hexadecimal text into bytes. Whatever is not a digit or a capital A to F is skipped, so
// blanks can separate the fields. nib holds the first half of a byte, or -1 when none is waiting:
// for "2D" it becomes 2, then 2 * 16 + 13 gives 0x2D.
std::vector<uint8_t> hexbytes(const char* text) {
  std::vector<uint8_t> b;
  int nib = -1;
  for (const char* p = text; *p; p++) {
    int v;
    if (*p >= '0' && *p <= '9') v = *p - '0';
    else if (*p >= 'A' && *p <= 'F') v = *p - 'A' + 10;
    else continue;
    if (nib < 0) {
      nib = v;
    } else {
      b.push_back((uint8_t)(nib * 16 + v));
      nib = -1;
    }
  }
  return b;
}

// One whole PIU from the host, as the transport hands it up.
void from_host(const char* th_rh_ru) {
  std::vector<uint8_t> piu = hexbytes(th_rh_ru);
  // The unit comes from the engine's own pool and passes to the transport's delivery queue. From
  // there the engine owns it and must free it, which the tests check through mu_pool.in_use at the
  // end. Nothing is delivered until the engine next makes a pass, so callers queue their PIUs and
  // then post SCHED_AGAIN.
  MU* mu = mu_get();
  std::memcpy(mu_piu(mu), piu.data(), piu.size());
  mu->length = (int16_t)piu.size();
  queue_append((void**)&test_transport_state.to_deliver, mu);
}

TEST_F(SpxgateTest, HostWriteReachesTheClientThroughTheNodeAndTheTerminal) {
  start();
  if (!frame_hooks.poll_sessions) GTEST_SKIP() << "the SNA node is not built";
  WORD client = CIREGISTER("tester")->q.id;
  Opened a = open_session(client, 'A');
  request(a.req, SHUBRQ_CONNECT);
  // Throws away the events of the start-up, so the search at the end sees those caused by the
  // host's data.
  events(a.req);
  // The blanks set off the header TH, the RH and the RU. The four activations have to come in this
  // order, since each builds on the one before, and the third byte of the TH is the LU address: 02
  // for session A.
  from_host("2D0000000001 6B8000 11 0101 05 0000000000");  // ACTPU
  from_host("2D0002000002 6B8000 0D 0101");                // ACTLU
  from_host("2D0002010001 6B8000 31 010303 B1 90 30 80 0003 85 85 0003 02 00 00000000 18 50 18 50 7E 0000 05 "
            "C8D6E2E3F1");                                 // BIND
  from_host("2D0002010002 6B8000 A0");                     // SDT
  // 11 4040 sets the address to cell 0 and 1D F0 starts a field there. The attribute takes up that
  // cell, so the text begins at cell 1, where it is looked for below.
  from_host("2C0002010001 039180 F1C3 114040 1DF0 C8C5D3D3D6");  // Write: a field, "HELLO"
  PostMessage(engine_hwnd, SCHED_AGAIN, 0, 0);
  desktop_run();
  // Two of the engine's one-second ticks, so that work waiting for the timer is done as well.
  desktop_advance(2000);
  EXPECT_GE(test_transport_state.sent_count, 4u) << "the node answered the activations";
  SHUBRESULT* r = request(a.req, SHUBRQ_PSREADBEGIN, 0, 0, 25);
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  // Capital letters run from 0xA0 in the presentation space: H, seven places after A, is 0xA7, and
  // O, fourteen after it, is 0xAE.
  const uint8_t hello[5] = {0xA7, 0xA4, 0xAB, 0xAB, 0xAE};
  EXPECT_EQ(std::memcmp(r->p.cells + 1, hello, 5), 0);
  request(a.req, SHUBRQ_PSREADEND);
  bool changed = false;
  for (const AQEVENT& e : events(a.req)) changed |= e.type == 1 && e.a == 0;
  EXPECT_TRUE(changed) << "the repaint posted the changed space";
  request(a.req, SHUBRQ_SHUTDOWNCE);
  run_until_ended();
  // Every unit is back in the pool, those taken by from_host included.
  EXPECT_EQ(mu_pool.in_use, 0);
}

}  // namespace

namespace {

// The request PIUs the engine sent from the `skip`th on: TH (6 bytes), RH (3), RU.
std::vector<std::vector<uint8_t>> sent_requests(uint32_t skip) {
  std::vector<std::vector<uint8_t>> out;
  // Counts every unit in the list, also those left out, so that skip can be a sent_count noted
  // earlier. Units shorter than 9 bytes are passed over because the RH, read next, would not be
  // complete.
  uint32_t i = 0;
  for (MU* m = test_transport_state.sent; m; m = m->link, ++i) {
    if (i < skip || m->length < 9) continue;
    const uint8_t* p = mu_piu(m);
    if (p[6] & 0x80) continue;  // a response
    // Copies the bytes, so the result does not depend on what becomes of the units later.
    out.emplace_back(p, p + m->length);
  }
  return out;
}

TEST_F(SpxgateTest, ReadPartitionQueryIsAnsweredWithTheQueryReplies) {
  start();
  if (!frame_hooks.poll_sessions) GTEST_SKIP() << "the SNA node is not built";
  if (!frame_hooks.user_exit) GTEST_SKIP() << "the structured-field layer is not built";
  WORD client = CIREGISTER("tester")->q.id;
  Opened a = open_session(client, 'A');
  request(a.req, SHUBRQ_CONNECT);
  events(a.req);
  from_host("2D0000000001 6B8000 11 0101 05 0000000000");  // ACTPU
  from_host("2D0002000002 6B8000 0D 0101");                // ACTLU
  from_host("2D0002010001 6B8000 31 010303 B1 90 30 80 0003 85 85 0003 02 00 00000000 18 50 18 50 7E 0000 05 "
            "C8D6E2E3F1");                                 // BIND
  from_host("2D0002010002 6B8000 A0");                     // SDT
  PostMessage(engine_hwnd, SCHED_AGAIN, 0, 0);
  desktop_run();
  desktop_advance(2000);
  // Taken after the activations have settled, so their traffic is not mistaken for part of the
  // reply.
  uint32_t before = test_transport_state.sent_count;
  // Write Structured Field: Read Partition Query, beginning a bracket and giving the turn.
  from_host("2C0002010001 0391A0 F3 0005 01 FF 02");
  PostMessage(engine_hwnd, SCHED_AGAIN, 0, 0);
  desktop_run();
  desktop_advance(2000);

  // The replies' RUs, in order, up to the one that ends the chain.
  std::vector<uint8_t> reply;
  bool ended = false;
  for (const auto& piu : sent_requests(before)) {
    if (ended) break;
    // The data of the chain's elements is joined without their 9 bytes of headers, because a query
    // reply may run on from one element into the next.
    reply.insert(reply.end(), piu.begin() + 9, piu.end());
    ended = (piu[6] & 0x01) != 0;
  }
  ASSERT_TRUE(ended) << "a whole reply chain went to the gateway";
  ASSERT_GE(reply.size(), 5u);
  EXPECT_EQ(reply[0], 0x88) << "the structured-field AID";
  // Query replies follow one another to the last byte; the Summary comes first and lists
  // every reply that follows.
  std::vector<uint8_t> codes, listed;
  size_t at = 1;
  // A reply starts with a two-byte length, high byte first, which counts itself: 01 02 would be
  // 258 bytes. Then come 0x81, the reply's code and its data. A length under 4 is rejected, since
  // a length of 0 would keep the loop at the same place.
  while (at + 4 <= reply.size()) {
    size_t n = (size_t)reply[at] << 8 | reply[at + 1];
    ASSERT_GE(n, 4u) << "reply at " << at;
    ASSERT_LE(at + n, reply.size()) << "reply at " << at;
    EXPECT_EQ(reply[at + 2], 0x81) << "reply at " << at;
    codes.push_back(reply[at + 3]);
    // The first reply's data after its 4-byte header is taken as the Summary's list. That it
    // really is the Summary is checked after the loop.
    if (codes.size() == 1) listed.assign(reply.begin() + (long)at + 4, reply.begin() + (long)(at + n));
    if (reply[at + 3] == 0x85 && n >= 20) {
      // Character Sets: the base set's CGCSGID is the host language's.
      EXPECT_EQ(std::vector<uint8_t>(reply.begin() + (long)at + 16, reply.begin() + (long)at + 20),
                std::vector<uint8_t>(default_cgcsgid, default_cgcsgid + 4));
      // Without this, two fields of zeros would agree and the comparison above would prove
      // nothing.
      EXPECT_NE(std::vector<uint8_t>(default_cgcsgid, default_cgcsgid + 4), std::vector<uint8_t>(4, 0));
    }
    at += n;
  }
  // The loop also stops when fewer than four bytes are left, and this catches such a remainder.
  EXPECT_EQ(at, reply.size()) << "no bytes after the last reply";
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes[0], 0x80) << "Summary first";
  // The Summary's own code 0x80 is among the codes, so it has to list itself too.
  for (uint8_t c : codes) EXPECT_NE(std::find(listed.begin(), listed.end(), c), listed.end()) << std::hex << (int)c;
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0x85), codes.end()) << "Character Sets";

  request(a.req, SHUBRQ_SHUTDOWNCE);
  run_until_ended();
  EXPECT_EQ(mu_pool.in_use, 0);
}

// A print completed with nothing held, after the LU had answered a print with a negative reply:
// the LU's status goes to the host once more (the printer is ready). A failed completion or one
// without that reply pending changes nothing.
TEST_F(SpxgateTest, PrintCompleteAfterANegativeReplySaysThePrinterIsReady) {
  start();
  if (!frame_hooks.poll_sessions) GTEST_SKIP() << "the SNA node is not built";
  from_host("2D0000000001 6B8000 11 0101 05 0000000000");  // ACTPU
  from_host("2D0004000002 6B8000 0D 0101");                // ACTLU of the printer, LU 4
  PostMessage(engine_hwnd, SCHED_AGAIN, 0, 0);
  desktop_run();
  desktop_advance(2000);
  // P is the third session, so its device is at index 2.
  DEV* dev = dev_table[2];
  ASSERT_TRUE(dev && dev->luib);
  LUIB* l = dev->luib;
  ASSERT_EQ(l->sscp_state, 8) << "the LU is active";
  // DIPROC is called directly here, without the hub. The number 20 in lt is the test's own choice
  // and ties the open, the completions and the close together.
  DIREQ open{};
  open.lt = 20;
  open.func = DIF_OPEN;
  open.arg = 'P';
  ASSERT_EQ(DIPROC(&open, nullptr), 1);
  DIREQ done{};
  done.lt = 20;
  done.func = DIF_PRINTCOMPLETE;
  struct Case {
    uint16_t action;
    uint32_t status;
    uint16_t action_after;
    bool sent;
  } cases[] = {
      {ACT_NEGATIVE_REPLY, 0, 1, true},
      {ACT_NEGATIVE_REPLY, 0x08020000, ACT_NEGATIVE_REPLY, false},
      {0, 0, 0, false},
  };
  for (const Case& c : cases) {
    // The LU's state is set by hand for each case, in place of a print that really failed. In the
    // first case the completion turns the pending negative reply into action 1.
    l->action = c.action;
    done.x.print_status = c.status;
    uint32_t sent = test_transport_state.sent_count;
    EXPECT_EQ(DIPROC(&done, nullptr), 1);
    EXPECT_EQ(l->action, c.action_after) << std::hex << c.status;
    // The status goes out in the engine's own turn, so the counter is compared after the desktop
    // has run.
    desktop_run();
    EXPECT_EQ(test_transport_state.sent_count > sent, c.sent) << std::hex << c.action << " " << c.status;
  }
  DIREQ close{};
  close.lt = 20;
  close.func = DIF_CLOSE;
  DIPROC(&close, nullptr);
}

// With the debug view, the shown session's status row reaches the monitor under a model 2
// screen each time it is published, in display characters (the short name at column 78).
TEST_F(SpxgateTest, DebugViewShowsTheStatusRowUnderTheScreen) {
  start("-31");
  if (!frame_hooks.oia_update) GTEST_SKIP() << "built without the terminal";
  WORD client = CIREGISTER("tester")->q.id;
  Opened a = open_session(client, 'A');
  request(a.req, SHUBRQ_CONNECT);
  events(a.req);
  // Rows 0 to 23 hold the model 2 screen, so row 24 is the first one below it.
  EXPECT_EQ(monitor_surface.cells[24][78].ch, 'A');
  EXPECT_EQ(monitor_surface.cells[24][0].back_colour, 0xFFFFFFu) << "black on white";
  EXPECT_EQ(monitor_surface.cells[25][78].ch, 0) << "nothing below it";
  request(a.req, SHUBRQ_SHUTDOWNCE);
  run_until_ended();
}

// A dump flagged EBCDIC shows its characters through the loaded language tables.
TEST_F(SpxgateTest, EbcdicDumpShowsTheCharacters) {
  start();
  if (!frame_hooks.oia_update) GTEST_SKIP() << "built without the terminal";
  const uint8_t hello[5] = {0xC8, 0xC5, 0xD3, 0xD3, 0xD6};
  trace_hex_dump(hello, 5, 1);
  // Pending lines must be in the file before traced reads it.
  trace_flush();
  EXPECT_TRUE(traced("c8 c5 d3 d3 d6"));
  EXPECT_TRUE(traced("HELLO"));
  // A client is registered and a session opened just to have a block through which to ask for the
  // shut-down.
  request(open_session(CIREGISTER("tester")->q.id, 'A').req, SHUBRQ_SHUTDOWNCE);
  run_until_ended();
}

}  // namespace
