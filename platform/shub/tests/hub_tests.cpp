// The hub between a test engine (its own task, DIPROC called on the client's task) and test
// clients: the driver thread is one client, the program SHUBTCLI another.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <cstring>
#include <filesystem>
#include <string>
#include "test_engine.h"
#include "win16/desktop.h"
#include "win16/windows.h"

using testeng::engine;

namespace {

// The test's own thread is the first client. Each test starts its engine itself, because the
// letters and the declared table differ from test to test.
class Hub : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hub is one object for the whole process, so whatever an earlier test left in it has to
    // go before this one begins.
    shub_reset();
    DesktopConfig cfg;
    cfg.virtual_clock = true;
    // A directory of its own: ctest -j runs the tests of this binary side by side.
    char tmpl[] = "/tmp/zur-shub-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    cfg.windows_dir = dir_;
    ASSERT_TRUE(desktop_open(cfg));
  }
  void TearDown() override {
    // The body captures locals of the finished test by reference, so it must not stay behind where
    // a later SHUBTCLI could run it.
    testeng::other_client_body = nullptr;
    desktop_close();
    shub_reset();
    // GoogleTest runs TearDown even after a failed SetUp, when dir_ may still be empty. The
    // error_code overload keeps a failed removal from throwing.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;

  // Letters in lower case are declared as printers, as the list tests show for "ABp" and "Cd".
  // With declare false the engine registers without a session table.
  void start_engine(const char* letters, bool declare = true) {
    testeng::reset(letters, declare);
    // WinExec reports failure with values below 32. The task check that follows makes sure the
    // engine program has already run far enough to record itself.
    ASSERT_GE(WinExec("SHUBTENG", 1), 32u);
    ASSERT_NE(engine().task, 0);
  }
  WORD client() {
    SHUBRESULT* r = CIREGISTER("");
    EXPECT_EQ(r->rc, SHUB_RC_OK);
    return r->q.id;
  }
  // Returns the hub's own request block, which later requests must pass back by the same pointer;
  // a copy of it is refused. Null after a failure, so callers assert before using it.
  SHUBREQ* open(WORD id, char letter) {
    SHUBRESULT* r = CIOPENSESSION(id, (BYTE)letter, 2, 0);
    EXPECT_EQ(r->rc, SHUB_RC_OK) << "open " << letter;
    return r->rc ? nullptr : r->p.req;
  }
  // Sets every argument, so nothing carries over from the request before. The value field is left
  // alone: it belongs to CIALLOCBUFFER, and tests set it by hand.
  static SHUBRESULT* rq(SHUBREQ* q, WORD code, WORD a1 = 0, WORD a2 = 0, WORD a3 = 0, void* ptr = nullptr) {
    q->code = code;
    q->arg1 = a1;
    q->arg2 = a2;
    q->arg3 = a3;
    q->ptr = ptr;
    return CIREQUEST(q);
  }
  // Copies each event out before asking for the next, and stops at the first nonzero code,
  // normally SHUB_RC_NOEVENT. It works on a lost terminal too, which is how the shutdown tests
  // read their last event.
  static std::vector<AQEVENT> drain(SHUBREQ* q) {
    std::vector<AQEVENT> out;
    for (;;) {
      SHUBRESULT* r = rq(q, SHUBRQ_GETEVENT);
      if (r->rc) break;
      out.push_back(r->event);
    }
    return out;
  }
  static std::vector<WORD> types(const std::vector<AQEVENT>& evs) {
    std::vector<WORD> t;
    for (const AQEVENT& e : evs) t.push_back(e.type);
    return t;
  }
  // Runs body as the other client program, on its own task, to its end.
  void as_other_client(std::function<void()> body) {
    // The body has finished when desktop_run returns, so lambdas may capture the test's locals by
    // reference. Result codes are carried out in such locals and checked afterwards on the test's
    // own task.
    testeng::other_client_body = std::move(body);
    ASSERT_GE(WinExec("SHUBTCLI", 1), 32u);
    desktop_run();
  }
};

// The phases build on one another: the event queue is drained after each one that fills it, so the
// next drain holds only what the following phase caused.
TEST_F(Hub, SessionLifeFromOpenToDeregistration) {
  start_engine("AB");
  WORD id = client();
  SHUBREQ* q = open(id, 'b');   // either case names the session
  ASSERT_TRUE(q);

  // The open reached the engine on this (the client's) task, keeping the model; then the
  // client's registration with the engine.
  auto opens = testeng::calls_of(DIF_OPEN);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].arg, 'B');
  EXPECT_EQ(opens[0].keep, 1);
  EXPECT_EQ(opens[0].task, GetCurrentTask());
  EXPECT_NE(opens[0].task, engine().task);
  EXPECT_EQ(testeng::calls_of(DIF_REGISTER).size(), 1u);
  EXPECT_TRUE(engine().hub_status & HUBST_OPEN);
  // The engine's record of the open gives the terminal number; the block the client holds must
  // carry the same one, since it is how both sides name the terminal.
  WORD lt = opens[0].lt;
  EXPECT_EQ(q->hub, lt);

  // Connect starts the event queue; aqstart's events arrive in the engine's order.
  ASSERT_EQ(rq(q, SHUBRQ_CONNECT)->rc, SHUB_RC_OK);
  auto evs = drain(q);
  EXPECT_EQ(types(evs), (std::vector<WORD>{2, 4, 1, 3}));
  // The third event is the one of type 1 and its range ends at the last cell: a space of 1920
  // cells ends at 1919.
  EXPECT_EQ(evs[2].b, 1919);

  // The presentation space and the status record through function 38's pointers.
  testeng::set_ps_text(1, 80, "HELLO");
  // Index 1 is session B, as session_index counts from 'A' = 0.
  engine().sessions[1].psbuf[testeng::GEOM + 0] = 85;   // cursor
  // Each read begin here is paired with a read end; an end without its begin is refused with
  // SHUB_RC_SEQUENCE, as a later test shows.
  SHUBRESULT* r = rq(q, SHUBRQ_PSREADBEGIN, 0, 0, 25);
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  EXPECT_EQ(r->p.cells, engine().sessions[1].psbuf);
  EXPECT_EQ(r->p.cells[80], 0xA7);   // 'H'
  EXPECT_EQ(rq(q, SHUBRQ_PSREADEND)->rc, SHUB_RC_OK);
  r = rq(q, SHUBRQ_PSREADBEGIN, 1, 0, 24);
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  EXPECT_EQ(r->status_text, engine().sessions[1].psbuf + testeng::STATUS);
  EXPECT_EQ(r->geom[HUBGEOM_CURSOR], 85);
  // The size is stored low byte first: 0x80 and 0x07 make 0x0780, which is 1920.
  EXPECT_EQ(r->geom[HUBGEOM_SIZE] | (r->geom[HUBGEOM_SIZE + 1] << 8), 1920);
  EXPECT_EQ(rq(q, SHUBRQ_PSREADEND)->rc, SHUB_RC_OK);

  // One key, then a key string in a hub buffer that the engine returns.
  EXPECT_EQ(rq(q, SHUBRQ_SENDKEY, 0x800A)->rc, SHUB_RC_OK);
  q->code = 0;
  // The size is in bytes while the send below counts keys: three WORD keys need 6 bytes.
  q->value = 6;
  SHUBRESULT* b = CIALLOCBUFFER(q);
  ASSERT_EQ(b->rc, SHUB_RC_OK);
  WORD* keys = static_cast<WORD*>(b->p.buffer);
  keys[0] = 'a';
  keys[1] = 'b';
  keys[2] = 0x823B;
  EXPECT_EQ(rq(q, SHUBRQ_SENDKEYSTRING, 3, 0, 0, keys)->rc, SHUB_RC_OK);
  EXPECT_EQ(engine().keys, (std::vector<WORD>{0x800A, 'a', 'b', 0x823B}));
  // The engine has given the buffer back by the time the request returns, so the client must not
  // touch keys any more.
  EXPECT_EQ(shub_live_buffers(), 0);

  // A screen write lands in the space and the engine hears of its range.
  r = rq(q, SHUBRQ_PSWRITEBEGIN, 160, 3, 1);
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  std::memcpy(r->p.cells, "\xA2\xA1\xA3", 3);
  EXPECT_EQ(engine().sessions[1].psbuf[160], 0) << "cells reach the space only at the end";
  EXPECT_EQ(rq(q, SHUBRQ_PSWRITEEND)->rc, SHUB_RC_OK);
  EXPECT_EQ(std::memcmp(engine().sessions[1].psbuf + 160, "\xA2\xA1\xA3", 3), 0);
  auto ends = testeng::calls_of(DIF_PSWRITEEND);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].arg, 160);
  EXPECT_EQ(ends[0].length, 3);
  evs = drain(q);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].type, 1);
  EXPECT_EQ(evs[0].a, 160);
  EXPECT_EQ(evs[0].b, 162);

  // Hold: the engine posts 15 and nothing more until the release, which posts 2, 4, 1.
  EXPECT_EQ(rq(q, SHUBRQ_HOLDAQ)->rc, SHUB_RC_OK);
  engine().to_post = AQEVENT{13, 5, 0, 0, 0, 0};
  // Posted during the hold and meant to vanish: no 13 turns up among the events drained after the
  // release.
  testeng::aq_post(1, 13, 5);
  EXPECT_EQ(rq(q, SHUBRQ_RELEASEAQ)->rc, SHUB_RC_OK);
  EXPECT_EQ(types(drain(q)), (std::vector<WORD>{15, 2, 4, 1}));

  // Close, then the client's last terminal on the engine deregisters it there.
  EXPECT_EQ(CICLOSESESSION(q)->rc, SHUB_RC_OK);
  auto closes = testeng::calls_of(DIF_CLOSE);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].lt, lt);
  EXPECT_EQ(testeng::calls_of(DIF_DEREGISTER).size(), 1u);
  EXPECT_FALSE(engine().hub_status & HUBST_OPEN);
  // The request is written through q after the close, so the block must stay readable memory
  // although its terminal is gone.
  EXPECT_EQ(rq(q, SHUBRQ_SENDKEY, 'x')->rc, SHUB_RC_NOTOWNER) << "a closed terminal answers nothing";
  EXPECT_EQ(CIDEREGISTER(id)->rc, SHUB_RC_OK);
  // A deregistered client id is refused before the letter matters: the engine still serves A at
  // this point.
  EXPECT_EQ(CIOPENSESSION(id, 'A', 2, 0)->rc, SHUB_RC_NOTREGISTERED);
}

TEST_F(Hub, EventsPostedOnTheEngineTaskReachOnlyTheConnectedTerminal) {
  start_engine("AB");
  WORD id = client();
  SHUBREQ* qa = open(id, 'A');
  SHUBREQ* qb = open(id, 'B');
  ASSERT_TRUE(qa && qb);
  rq(qa, SHUBRQ_CONNECT);
  // The connect queued events of its own; they are removed so that the count of three below covers
  // only the posts.
  drain(qa);
  for (WORD i = 0; i < 3; i++) {
    // The same to_post is refilled on each turn, so the send has to be handled by the engine
    // before it returns. Otherwise the three events would not carry 0, 1 and 2.
    engine().to_post = AQEVENT{13, i, 0, 0, 0, 0x12345678};
    desktop_send(engine().hwnd, testeng::MSG_POST, qa->hub, 0);
  }
  auto evs = drain(qa);
  ASSERT_EQ(evs.size(), 3u);
  for (WORD i = 0; i < 3; i++) {
    EXPECT_EQ(evs[i].a, i);
    DWORD e = evs[i].e;   // a packed field: read by value
    EXPECT_EQ(e, 0x12345678u);
  }
  EXPECT_TRUE(drain(qb).empty());
  // A terminal the engine does not serve takes nothing from it.
  EXPECT_EQ(DIPOSTAQ(31, &engine().to_post), SHUB_RC_NOTOWNER);
}

// The queue is not connected here, yet the notification arrives: it does not depend on
// SHUBRQ_CONNECT.
TEST_F(Hub, HostNotification) {
  start_engine("A");
  SHUBREQ* q = open(client(), 'A');
  ASSERT_TRUE(q);
  SHUBRESULT* r = rq(q, SHUBRQ_HOSTNOTIFY, 0x13);
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  // The engine reduces the mask it is asked for: 0x13 goes in and 0x03 comes back, without the bit
  // 0x10. A client has to read the answer to learn what it will hear of.
  EXPECT_EQ(r->q.count, 0x03) << "the mask the engine kept";
  desktop_send(engine().hwnd, testeng::MSG_HOSTNOTIFY, q->hub, 9);
  auto evs = drain(q);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].type, SHUB_EV_HOSTNOTIFY);
  EXPECT_EQ(evs[0].a, 9);
  // The test thread is neither inside a DIPROC nor registered as an engine, so the hub finds no
  // engine for the caller.
  EXPECT_EQ(DIHOSTNOTIFY(q->hub, 2), SHUB_RC_NOTOWNER) << "only from the serving engine";
}

// No connect here, since its events would take up slots and upset the count. SHUB_EVENT_QUEUE + 2
// posts then leave exactly two dropped.
TEST_F(Hub, FullEventQueueDropsAndCountsTheRest) {
  start_engine("A");
  SHUBREQ* q = open(client(), 'A');
  ASSERT_TRUE(q);
  for (int i = 0; i < SHUB_EVENT_QUEUE + 2; i++) {
    engine().to_post = AQEVENT{13, (WORD)i, 0, 0, 0, 0};
    desktop_send(engine().hwnd, testeng::MSG_POST, q->hub, 0);
  }
  SHUBRESULT* r = rq(q, SHUBRQ_GETEVENT);
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  // The event numbered 0 comes out first: a full queue keeps the oldest and drops the newest.
  // Taking it leaves SHUB_EVENT_QUEUE - 1 waiting.
  EXPECT_EQ(r->event.a, 0);
  EXPECT_EQ(r->lost_events, 2);
  EXPECT_EQ(r->q.count, SHUB_EVENT_QUEUE - 1);
}

TEST_F(Hub, AnotherClientIsRefusedOnTheTerminal) {
  start_engine("A");
  WORD id = client();
  SHUBREQ* q = open(id, 'A');
  ASSERT_TRUE(q);
  size_t calls_before = engine().calls.size();
  // Zero means success, so if the other client never ran, these starting values would fail the
  // checks below.
  WORD key_rc = 0, open_rc = 0, close_rc = 0, alloc_rc = 0, dereg_rc = 0;
  as_other_client([&] {
    key_rc = rq(q, SHUBRQ_SENDKEY, 'x')->rc;
    // Put directly into the owner's block, because rq does not set value. The buffer is refused
    // for the caller's task, not for its size.
    q->value = 16;
    alloc_rc = CIALLOCBUFFER(q)->rc;
    open_rc = CIOPENSESSION(id, 'A', 2, 0)->rc;   // not its client id
    close_rc = CICLOSESESSION(q)->rc;
    dereg_rc = CIDEREGISTER(id)->rc;
  });
  EXPECT_EQ(key_rc, SHUB_RC_NOTOWNER);
  EXPECT_EQ(alloc_rc, SHUB_RC_NOTOWNER);
  EXPECT_EQ(open_rc, SHUB_RC_NOTREGISTERED);
  EXPECT_EQ(close_rc, SHUB_RC_NOTOWNER);
  EXPECT_EQ(dereg_rc, SHUB_RC_NOTREGISTERED);
  // The engine must not even see a refused request, so its call log is compared with the length
  // taken before the other client ran.
  EXPECT_EQ(engine().calls.size(), calls_before) << "nothing reached the engine";
  EXPECT_TRUE(engine().keys.empty());
  EXPECT_EQ(rq(q, SHUBRQ_SENDKEY, 'y')->rc, SHUB_RC_OK) << "the owner still has its terminal";
  // A forged block naming the owner's terminal is no better.
  SHUBREQ forged = *q;
  EXPECT_EQ(rq(&forged, SHUBRQ_SENDKEY, 'z')->rc, SHUB_RC_NOTOWNER);
}

TEST_F(Hub, ShutdownReachesEveryOpenTerminal) {
  start_engine("AB");
  WORD id = client();
  SHUBREQ* a1 = open(id, 'A');
  SHUBREQ* b1 = open(id, 'B');
  ASSERT_TRUE(a1 && b1);
  // The other client opens A as well and asks the engine to shut down ("ShutdownCE").
  WORD shutdown_rc = 1, after_rc = 0;
  std::vector<AQEVENT> other_events;
  as_other_client([&] {
    WORD oid = CIREGISTER("other")->q.id;
    SHUBREQ* a2 = CIOPENSESSION(oid, 'A', 2, 0)->p.req;
    if (!a2) return;
    shutdown_rc = rq(a2, SHUBRQ_SHUTDOWNCE)->rc;
    // The queue of a lost terminal can still be read. That is the only way a client without a
    // window gets the reason as an event.
    other_events = drain(a2);
    after_rc = rq(a2, SHUBRQ_PSREADBEGIN, 0, 0, 25)->rc;
  });
  EXPECT_EQ(shutdown_rc, SHUB_RC_OK);
  ASSERT_FALSE(other_events.empty());
  EXPECT_EQ(other_events.back().type, SHUB_EV_SHUTDOWN);
  EXPECT_EQ(after_rc, SHUB_RC_LOST_SHUTDOWN);
  // The engine called CISESSIONSHUTDOWN for each open terminal: ours hear of it too.
  for (SHUBREQ* q : {a1, b1}) {
    auto evs = drain(q);
    // Exactly one event per terminal: neither was connected, and engine_lose_terminals and its
    // like must not report the same loss twice.
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].type, SHUB_EV_SHUTDOWN);
    EXPECT_EQ(evs[0].a, q == a1 ? 'A' : 'B');
    EXPECT_EQ(evs[0].b, SHUB_RC_LOST_SHUTDOWN);
    // From now on the terminal answers ordinary requests with the code it was lost with, so a
    // client that skipped the event still learns why.
    EXPECT_EQ(rq(q, SHUBRQ_SENDKEY, 'x')->rc, SHUB_RC_LOST_SHUTDOWN);
  }
  EXPECT_TRUE(engine().keys.empty());
  // Closing still reaches the shutting-down engine, which serves close.
  size_t closes = testeng::calls_of(DIF_CLOSE).size();
  EXPECT_EQ(CICLOSESESSION(a1)->rc, SHUB_RC_OK);
  EXPECT_EQ(testeng::calls_of(DIF_CLOSE).size(), closes + 1);
}

TEST_F(Hub, ShutdownFromTheEngineTaskWithItsReason) {
  start_engine("A");
  SHUBREQ* q = open(client(), 'A');
  ASSERT_TRUE(q);
  // The engine passes 'Z' as its reason, but the client must only see known loss codes, so it
  // reads SHUB_RC_LOST_SHUTDOWN instead.
  desktop_send(engine().hwnd, testeng::MSG_SHUTDOWN_ALL, 0, 'Z');   // not a lost code: 'A'
  EXPECT_EQ(rq(q, SHUBRQ_SENDKEY, 'x')->rc, SHUB_RC_LOST_SHUTDOWN);
}

TEST_F(Hub, EngineDeregistrationLosesItsTerminalsAndSessions) {
  start_engine("AB");
  WORD id = client();
  SHUBREQ* q = open(id, 'A');
  ASSERT_TRUE(q);
  desktop_send(engine().hwnd, testeng::MSG_DEREGISTER, 0, 0);
  // Lets the engine's program run on after its deregistration, so the checks meet the state that
  // remains when it is gone.
  desktop_run();
  EXPECT_EQ(rq(q, SHUBRQ_SENDKEY, 'x')->rc, SHUB_RC_LOST_ENGINE);
  auto evs = drain(q);
  ASSERT_FALSE(evs.empty());
  EXPECT_EQ(evs.back().type, SHUB_EV_SHUTDOWN);
  // Session B had no terminal open, yet it is gone as well: engine_forget clears each session that
  // points at the engine.
  EXPECT_EQ(CIOPENSESSION(id, 'B', 2, 0)->rc, SHUB_RC_NOSESSION);
  SHUBRESULT* list = CIQUERYSESSIONS(id, "*");
  // A query for "*" succeeds with a count of 0, unlike one for a single unserved letter. The empty
  // list is still a hub block and has to be freed.
  ASSERT_EQ(list->rc, SHUB_RC_OK);
  EXPECT_EQ(list->q.count, 0);
  EXPECT_EQ(CIFREESESSIONLIST(list->p.sessions)->rc, SHUB_RC_OK);
  size_t calls = engine().calls.size();
  EXPECT_EQ(CICLOSESESSION(q)->rc, SHUB_RC_OK) << "the client can still let go";
  // The call log must not grow: the terminal no longer has an engine, so the close is settled
  // inside the hub.
  EXPECT_EQ(engine().calls.size(), calls);
}

TEST_F(Hub, TerminalsOfAClientThatEndedAreClosed) {
  start_engine("A");
  WORD id = client();
  ASSERT_TRUE(open(id, 'A'));
  WORD other_lt = 0;
  as_other_client([&] {   // opens and ends without closing or deregistering
    SHUBRESULT* r = CIOPENSESSION(CIREGISTER("other")->q.id, 'A', 2, 0);
    // Only the number is carried out of the body; 0 stands for a failed open, as terminal numbers
    // begin at 1.
    other_lt = r->rc ? 0 : r->q.id;
  });
  ASSERT_NE(other_lt, 0);
  // The checks wait until the surviving client has called the hub again, so the cleanup only has
  // to be done by then and not at the moment the task ends.
  ASSERT_TRUE(open(id, 'A'));
  auto closes = testeng::calls_of(DIF_CLOSE);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].lt, other_lt);
  // Two clients had registered. Closing the ended one's last terminal takes its registration away,
  // and as ours remains the engine has no cause to terminate.
  EXPECT_EQ(engine().registrations, 1) << "the ended client's registration was withdrawn, ours kept";
  EXPECT_FALSE(engine().terminating);
}

TEST_F(Hub, EngineThatEndedWithoutDeregisteringIsNotCalled) {
  start_engine("A");
  WORD id = client();
  SHUBREQ* q = open(id, 'A');
  ASSERT_TRUE(q);
  // The engine's task ends while the hub still holds its slot and its DIPROC address. The hub has
  // to notice the dead task, as sweep_ended_tasks does, before it makes another call.
  desktop_send(engine().hwnd, testeng::MSG_QUIT_SILENTLY, 0, 0);
  desktop_run();
  size_t calls = engine().calls.size();
  // The same code as after a proper deregistration, because both ways lead through engine_forget.
  EXPECT_EQ(rq(q, SHUBRQ_PSREADBEGIN, 0, 0, 25)->rc, SHUB_RC_LOST_ENGINE);
  EXPECT_EQ(CIOPENSESSION(id, 'A', 2, 0)->rc, SHUB_RC_NOSESSION);
  EXPECT_EQ(CICLOSESESSION(q)->rc, SHUB_RC_OK);
  EXPECT_EQ(engine().calls.size(), calls);
}

TEST_F(Hub, ThirtyTwoTerminals) {
  start_engine("A");
  WORD id = client();
  std::vector<SHUBREQ*> qs;
  for (int i = 0; i < 32; i++) qs.push_back(open(id, 'A'));
  // Numbers are handed out from 1 upwards, so the last of the 32 is 32 and no free one is left for
  // the next open.
  EXPECT_EQ(qs.back()->hub, 32);
  EXPECT_EQ(CIOPENSESSION(id, 'A', 2, 0)->rc, SHUB_RC_NOTERMINAL);
  EXPECT_EQ(engine().sessions[0].opens, 32);
  // qs counts from 0, so qs[4] is terminal 5. It is then the only free one, and the next open has
  // to get it.
  EXPECT_EQ(CICLOSESESSION(qs[4])->rc, SHUB_RC_OK);
  SHUBRESULT* r = CIOPENSESSION(id, 'A', 2, 0);
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  EXPECT_EQ(r->q.id, 5) << "the freed terminal is used again";
}

// Answers 1 to everything and does nothing. The test looks only at registration, which needs some
// procedure in place first.
WORD other_diproc(DIREQ*, DIOUT*) { return 1; }

TEST_F(Hub, SecondEngineCannotTakeAServedLetter) {
  start_engine("AB");
  WORD taken_rc = 0, free_rc = 1;
  as_other_client([&] {   // this task plays a second engine
    DIREGISTERPROC(other_diproc);
    WORD status = 0;
    // The free letter C stands before the taken B, so a table accepted entry by entry would leave
    // C behind. The refusal covers the whole table, and C can still be registered on its own
    // afterwards.
    SHUBSESSDECL clash[] = {{'C', 0, 0}, {'B', 0, 0}};
    taken_rc = DIREGISTER(0, &status, clash, 2);
    SHUBSESSDECL own[] = {{'C', 0, 0}};
    free_rc = DIREGISTER(0, &status, own, 1);
  });
  EXPECT_EQ(taken_rc, SHUB_RC_BADARG);
  EXPECT_EQ(free_rc, SHUB_RC_OK);
  // The second engine's task has ended: its session goes with it, the first engine's stay.
  WORD id = client();
  SHUBRESULT* r = CIQUERYSESSIONS(id, "*");
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  // Two records again: C went away with the task that declared it. The count is asserted because
  // the lines below index the list.
  ASSERT_EQ(r->q.count, 2);
  EXPECT_EQ(r->p.sessions[0].b[0], 'A');
  EXPECT_EQ(r->p.sessions[1].b[0], 'B');
  CIFREESESSIONLIST(r->p.sessions);
}

TEST_F(Hub, SessionListRecords) {
  start_engine("ABp");
  WORD id = client();
  SHUBREQ* q = open(id, 'B');
  ASSERT_TRUE(q);
  SHUBRESULT* r = CIQUERYSESSIONS(id, "*");
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  ASSERT_EQ(r->q.count, 3);
  SHUBSESS* list = r->p.sessions;
  struct Row {
    char letter;
    WORD active;
    WORD type;
  };
  // Only B has a terminal open, so only B is active. The printer was declared as 'p' but is listed
  // under its capital letter.
  const Row rows[] = {{'A', 0, SHUBSESS_DISPLAY}, {'B', 1, SHUBSESS_DISPLAY}, {'P', 0, SHUBSESS_PRINTER}};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(rows[i].letter);
    EXPECT_EQ(list[i].b[SHUBSESS_LETTER], rows[i].letter);
    EXPECT_EQ(shubsess_word(list[i], SHUBSESS_ACTIVE), rows[i].active);
    EXPECT_EQ(shubsess_word(list[i], SHUBSESS_TYPE), rows[i].type);
    EXPECT_EQ(shubsess_word(list[i], SHUBSESS_BUFSIZE), 4);
  }
  EXPECT_EQ(CIFREESESSIONLIST(list)->rc, SHUB_RC_OK);
  // The pointer is dead by now, so the hub must find it missing from its registry and not read the
  // list through it.
  EXPECT_EQ(CIFREESESSIONLIST(list)->rc, SHUB_RC_BADARG) << "a list is freed once";

  // A query accepts either case, as an open does, and returns only the record asked for.
  r = CIQUERYSESSIONS(id, "p");
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  ASSERT_EQ(r->q.count, 1);
  EXPECT_EQ(r->p.sessions[0].b[0], 'P');
  CIFREESESSIONLIST(r->p.sessions);
  // A letter that no engine serves: an error, never success with no record to read.
  EXPECT_EQ(CIQUERYSESSIONS(id, "Q")->rc, SHUB_RC_NOSESSION);
}

TEST_F(Hub, EngineWithoutSessionTableIsAskedAtOpen) {
  start_engine("Cd", /*declare=*/false);
  WORD id = client();
  SHUBRESULT* list = CIQUERYSESSIONS(id, "*");
  // Without a table the hub knows no sessions until a client opens one. The two opens below add C
  // and D to the list, while the refused E must not appear in it.
  EXPECT_EQ(list->q.count, 0);
  CIFREESESSIONLIST(list->p.sessions);
  EXPECT_TRUE(open(id, 'C'));
  EXPECT_TRUE(open(id, 'D'));
  EXPECT_EQ(CIOPENSESSION(id, 'E', 2, 0)->rc, SHUB_RC_NOSESSION);
  list = CIQUERYSESSIONS(id, "*");
  ASSERT_EQ(list->q.count, 2);
  EXPECT_EQ(shubsess_word(list->p.sessions[0], SHUBSESS_TYPE), SHUBSESS_DISPLAY);
  EXPECT_EQ(shubsess_word(list->p.sessions[1], SHUBSESS_TYPE), SHUBSESS_PRINTER);
  CIFREESESSIONLIST(list->p.sessions);
  // Two sessions were opened, but registration goes by engine and not by session, so the second
  // open must not register the client again.
  EXPECT_EQ(testeng::calls_of(DIF_REGISTER).size(), 1u) << "one registration per client and engine";
}

TEST_F(Hub, RequestsRefusedBeforeTheEngine) {
  start_engine("A");
  SHUBREQ* q = open(client(), 'A');
  ASSERT_TRUE(q);
  // Four bytes hold two WORD keys, so the case that sends three of them is refused although the
  // buffer itself is genuine.
  q->value = 4;
  void* small = CIALLOCBUFFER(q)->p.buffer;
  ASSERT_TRUE(small);
  // Readable memory that the hub did not allocate: being readable is not enough, it has to be in
  // the registry.
  int not_a_buffer[4] = {};
  struct Case {
    const char* what;
    WORD code, a1, a2;
    void* ptr;
    WORD rc;
  };
  // The space has 1920 cells, so a write of 21 from 1900 would end one cell too far. Cases that
  // give small reach a refusal with a real buffer, which the check after the loop relies on.
  const Case cases[] = {
      {"unknown request code", 99, 0, 0, nullptr, SHUB_RC_BADREQUEST},
      {"read end without begin", SHUBRQ_PSREADEND, 0, 0, nullptr, SHUB_RC_SEQUENCE},
      {"write end without begin", SHUBRQ_PSWRITEEND, 0, 0, nullptr, SHUB_RC_SEQUENCE},
      {"write past the space", SHUBRQ_PSWRITEBEGIN, 1900, 21, nullptr, SHUB_RC_BADARG},
      {"write of no cells", SHUBRQ_PSWRITEBEGIN, 0, 0, nullptr, SHUB_RC_BADARG},
      {"more keys than the buffer holds", SHUBRQ_SENDKEYSTRING, 3, 0, small, SHUB_RC_BADARG},
      {"keys not in a hub buffer", SHUBRQ_SENDKEYSTRING, 1, 0, not_a_buffer, SHUB_RC_BADARG},
      {"disconnect without connect", SHUBRQ_DISCONNECT, 0, 0, nullptr, SHUB_RC_SEQUENCE},
      {"sf write without a channel", SHUBRQ_SFWRITE, 2, 0, small, SHUB_RC_SEQUENCE},
      {"sf close without a channel", SHUBRQ_SFCLOSE, 0, 0, nullptr, SHUB_RC_SEQUENCE},
      {"sf open without a descriptor", SHUBRQ_SFOPEN, 0, 0, nullptr, SHUB_RC_BADARG},
      {"user exit without a request", SHUBRQ_USEREXIT, 0, 0, nullptr, SHUB_RC_BADARG},
      {"no event queued", SHUBRQ_GETEVENT, 0, 0, nullptr, SHUB_RC_NOEVENT},
      {"no block delivered", SHUBRQ_TAKESF, 0, 0, nullptr, SHUB_RC_NOEVENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t calls = engine().calls.size();
    EXPECT_EQ(rq(q, c.code, c.a1, c.a2, 0, c.ptr)->rc, c.rc);
    // Checking a write range needs the size of the space, and that comes from the engine. Apart
    // from such a question nothing may reach it.
    for (size_t i = calls; i < engine().calls.size(); i++)
      EXPECT_EQ(engine().calls[i].func, DIF_PSPOINTERS) << "only the pointers may be asked for";
  }
  EXPECT_TRUE(engine().keys.empty());
  // A request refused by the hub leaves the buffer with the client, who may use it again. Once it
  // has been passed on to the engine it is gone, even when the engine does not serve the request;
  // the test RequestsTheEngineDidNotServe shows that side.
  EXPECT_EQ(shub_live_buffers(), 1) << "the refused buffer stays the client's";
  EXPECT_EQ(CICLOSESESSION(q)->rc, SHUB_RC_OK);
  EXPECT_EQ(shub_live_buffers(), 0) << "the close frees what the terminal still held";
}

TEST_F(Hub, WriteEndChecksTheSpaceAgain) {
  start_engine("A");
  SHUBREQ* q = open(client(), 'A');
  ASSERT_TRUE(q);
  // 1900 + 20 is exactly 1920, so the range fits when the write begins.
  SHUBRESULT* r = rq(q, SHUBRQ_PSWRITEBEGIN, 1900, 20, 1);
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  std::memset(r->p.cells, 0xA0, 20);
  // The host shrinks the screen meanwhile.
  engine().sessions[0].psbuf[testeng::GEOM + 4] = 1000 & 0xFF;
  // The size is now 1000, low byte first: 0xE8 and 0x03. The range checked at the begin would end
  // at 1920, past the new space, so the end has to compare again before it copies any cell or
  // tells the engine.
  engine().sessions[0].psbuf[testeng::GEOM + 5] = 1000 >> 8;
  EXPECT_EQ(rq(q, SHUBRQ_PSWRITEEND)->rc, SHUB_RC_BADARG);
  EXPECT_EQ(engine().sessions[0].psbuf[1900], 0);
  EXPECT_TRUE(testeng::calls_of(DIF_PSWRITEEND).empty());
}

// What the client gets when the engine does not serve: no pointers to read through, and the
// key buffer it handed over is not left behind.
TEST_F(Hub, RequestsTheEngineDidNotServe) {
  // The two ways call_diproc reports a request as not served: an answer of 1 with the request bit
  // still set, and an answer of 0. Each has its own result code, which the client can tell apart.
  struct Case {
    const char* what;
    std::function<void(WORD lt)> spoil;
    WORD ps_rc;   // the pointers are still served while terminating
    WORD rc;
  };
  const Case cases[] = {
      {"the engine forgot the terminal (answers 1, bit 2 left set)",
       [](WORD lt) { std::memset(&engine().lts[lt], 0, sizeof(LTENT)); }, SHUB_RC_NOTOWNER,
       SHUB_RC_NOTOWNER},
      {"the engine is terminating (answers 0)", [](WORD) { engine().terminating = true; },
       SHUB_RC_OK, SHUB_RC_LOST_REFUSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case spoils its engine, so the next one needs an empty hub and a newly started engine.
    // The desktop from SetUp stays open throughout.
    shub_reset();
    start_engine("A");
    SHUBREQ* q = open(client(), 'A');
    ASSERT_TRUE(q);
    c.spoil(q->hub);
    SHUBRESULT* r = rq(q, SHUBRQ_PSREADBEGIN, 0, 0, 25);
    EXPECT_EQ(r->rc, c.ps_rc);
    // Cells and result code go together: a client that tests either one must come to the same
    // conclusion.
    EXPECT_EQ(r->p.cells != nullptr, c.ps_rc == SHUB_RC_OK);
    EXPECT_EQ(rq(q, SHUBRQ_SENDKEY, 'k')->rc, c.rc);
    q->value = 2;
    void* keys = CIALLOCBUFFER(q)->p.buffer;
    ASSERT_TRUE(keys);
    static_cast<WORD*>(keys)[0] = 'k';
    EXPECT_EQ(rq(q, SHUBRQ_SENDKEYSTRING, 1, 0, 0, keys)->rc, c.rc);
    EXPECT_TRUE(engine().keys.empty());
    // The client gave the buffer away with the request, so after a failure nobody but the hub can
    // free it.
    EXPECT_EQ(shub_live_buffers(), 0) << "the key buffer the engine did not take";
  }
}

TEST_F(Hub, ServedWithoutPointersIsNotSuccess) {
  start_engine("A");
  SHUBREQ* q = open(client(), 'A');
  ASSERT_TRUE(q);
  // The engine now answers as if it had served but supplies no pointers. The hub must not pass
  // that on as success, or the client would read through null.
  engine().no_pointers = true;
  SHUBRESULT* r = rq(q, SHUBRQ_PSREADBEGIN, 1, 0, 24);
  EXPECT_NE(r->rc, SHUB_RC_OK);
  EXPECT_EQ(r->geom, nullptr);
  EXPECT_NE(rq(q, SHUBRQ_PSWRITEBEGIN, 0, 1, 1)->rc, SHUB_RC_OK);
}

TEST_F(Hub, DisconnectOfAnotherTerminalKeepsTheTargetsQueue) {
  start_engine("A");
  WORD id = client();
  SHUBREQ* first = open(id, 'A');
  SHUBREQ* second = open(id, 'A');
  ASSERT_TRUE(first && second);
  // A session has a single target for its events, so the later connect takes it over from the
  // second terminal.
  rq(second, SHUBRQ_CONNECT);
  rq(first, SHUBRQ_CONNECT);   // the engine's target is now the first
  ASSERT_EQ(engine().sessions[0].aq_target, first->hub);
  // The second terminal is still connected in its own right, so its disconnect succeeds. Passing
  // it on as DIF_AQSTOP would silence the first terminal, which now holds the target.
  EXPECT_EQ(rq(second, SHUBRQ_DISCONNECT)->rc, SHUB_RC_OK);
  EXPECT_EQ(engine().sessions[0].aq_target, first->hub);
  EXPECT_TRUE(testeng::calls_of(DIF_AQSTOP).empty());
  EXPECT_EQ(rq(first, SHUBRQ_DISCONNECT)->rc, SHUB_RC_OK);
  EXPECT_EQ(engine().sessions[0].aq_target, 0);
}

TEST_F(Hub, StructuredFieldChannelAndDeliveredBlocks) {
  start_engine("A");
  SHUBREQ* q = open(client(), 'A');
  ASSERT_TRUE(q);
  // Both arrays and the descriptor are locals of the caller. The channel the engine sees must not
  // depend on them, hence the check that its data pointer differs.
  BYTE ids[4] = {0, 0, 0xD0, 0};
  BYTE data[8] = {0, 8, 0x81, 0x97, 0, 0, 0, 0};
  SFCHANNEL desc{1, 1, ids, 0, 8, 6, data};
  SHUBRESULT* r = rq(q, SHUBRQ_SFOPEN, 0, 0, 0, &desc);
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  SFCHANNEL* seen = engine().channel_seen;
  ASSERT_TRUE(seen);
  EXPECT_EQ(r->p.channel, seen);
  EXPECT_NE(seen->data, data) << "the hub keeps its own copy";
  EXPECT_EQ(seen->ids[2], 0xD0);
  EXPECT_EQ(seen->id_position, 6);
  EXPECT_EQ(DISFCHANNEL(q->hub), nullptr) << "only the serving engine reaches the channel";

  // A write goes to the engine with its length; the engine returns the buffer.
  q->value = 10;
  BYTE* buf = static_cast<BYTE*>(CIALLOCBUFFER(q)->p.buffer);
  ASSERT_TRUE(buf);
  std::memcpy(buf, "\x00\x07\xD0\x01\x02\x03\x04", 7);
  void* block = DIALLOCBLOCK(3);
  ASSERT_TRUE(block);
  // The block may move, so the returned pointer replaces the old one. It grows from 3 bytes to 64
  // to make room for the 5 written next.
  block = DIREALLOCBLOCK(block, 64);
  ASSERT_TRUE(block);
  std::memcpy(block, "\x00\x05\xD0\x09\x09", 5);
  engine().deliver_block = block;
  // The engine delivers the block from inside its own call, so it counts as the engine's.
  EXPECT_EQ(rq(q, SHUBRQ_SFWRITE, 7, 0, 0, buf)->rc, SHUB_RC_OK);
  EXPECT_EQ(engine().sf_data_seen, (std::vector<BYTE>{0, 7, 0xD0, 1, 2, 3, 4}));

  auto evs = drain(q);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].type, SHUB_EV_SFDELIVERED);
  // The delivered length, 5, not the 64 bytes of the block.
  EXPECT_EQ(evs[0].a, 5);
  r = rq(q, SHUBRQ_TAKESF);
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  // The very block the engine allocated is handed over, without a copy. The terminal keeps hold of
  // it, and the test never frees it: the final count of 0 shows that the hub does.
  EXPECT_EQ(r->p.buffer, block);
  EXPECT_EQ(r->q.count, 5);
  EXPECT_EQ(std::memcmp(r->p.buffer, "\x00\x05\xD0\x09\x09", 5), 0);
  EXPECT_EQ(rq(q, SHUBRQ_SFCLOSE)->rc, SHUB_RC_OK);
  EXPECT_EQ(CICLOSESESSION(q)->rc, SHUB_RC_OK);
  EXPECT_EQ(shub_live_buffers(), 0);
}

TEST_F(Hub, BlocksAndBuffersOfUnknownOrigin) {
  int x = 0;
  EXPECT_EQ(DIFREEBUFFER(&x), SHUB_RC_BADARG);
  EXPECT_EQ(DIFREEBUFFER(nullptr), SHUB_RC_BADARG);
  // None of these pointers or sizes may do harm: the address of a local is not in the registry, a
  // size of 0 is refused, and 0x7FFFFFFF is over the limit.
  EXPECT_EQ(DIREALLOCBLOCK(&x, 10), nullptr);
  EXPECT_EQ(DIALLOCBLOCK(0), nullptr);
  EXPECT_EQ(DIALLOCBLOCK(0x7FFFFFFF), nullptr);
  void* b = DIALLOCBLOCK(8);
  // Terminal 5 is not open, so the delivery fails, but the block has changed hands all the same.
  // An engine must not free it again after a refusal.
  EXPECT_EQ(DIDELIVERSF(5, b, 8), SHUB_RC_NOTOWNER);
  EXPECT_EQ(shub_live_buffers(), 0) << "a refused delivery is freed, not lost";
  EXPECT_EQ(CIFREESESSIONLIST(reinterpret_cast<SHUBSESS*>(&x))->rc, SHUB_RC_BADARG);
}

TEST_F(Hub, ExportsByNameAndOrdinal) {
  HINSTANCE h = LoadLibrary("SHUB.DLL");
  ASSERT_GE(h, 32);
  // Names are matched without regard to case, so both spellings must lead to the same function.
  EXPECT_EQ(GetProcAddress(h, "DISETSESSIONSTATUS"), reinterpret_cast<FARPROC>(&DISETSESSIONSTATUS));
  // The spelling a card engine looks it up with at start-up.
  EXPECT_EQ(GetProcAddress(h, "DISetSessionStatus"), reinterpret_cast<FARPROC>(&DISETSESSIONSTATUS));
  EXPECT_EQ(GetProcAddress(h, "CISESSIONSHUTDOWN"), reinterpret_cast<FARPROC>(&CISESSIONSHUTDOWN));
  // Programs may import by number instead of by name, so the ordinals 21 and 10 are as fixed as
  // the names and must not be reassigned.
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(21)), reinterpret_cast<FARPROC>(&DIPOSTAQ));
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(10)), reinterpret_cast<FARPROC>(&CIREQUEST));
  FreeLibrary(h);
}

TEST_F(Hub, SessionStatusReachesTheListAndTheTerminals) {
  start_engine("A");
  WORD id = client();
  SHUBREQ* q = open(id, 'A');
  ASSERT_TRUE(q);
  auto set_status = [](WORD status) {
    // The status is captured by value because the callback runs later, after set_status has
    // returned. It runs inside the DIPROC on the client's task, and the hub knows it for the
    // engine's only by the frame call_diproc pushed.
    engine().on_call = [status](DIREQ* r) {
      if (r->func == DIF_RESET) DISETSESSIONSTATUS("A", status);
    };
  };
  set_status(SHUB_SESS_ACTIVE);
  EXPECT_EQ(rq(q, SHUBRQ_RESET)->rc, SHUB_RC_OK);
  auto evs = drain(q);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].type, SHUB_EV_STATUS);
  EXPECT_EQ(evs[0].b, SHUB_SESS_ACTIVE);
  SHUBRESULT* r = CIQUERYSESSIONS(id, "A");
  EXPECT_EQ(shubsess_word(r->p.sessions[0], SHUBSESS_STATUS), SHUB_SESS_ACTIVE);
  CIFREESESSIONLIST(r->p.sessions);
  // Not an engine: refused.
  EXPECT_EQ(DISETSESSIONSTATUS("A", SHUB_SESS_RESET), SHUB_RC_NOTREGISTERED);
  EXPECT_EQ(DISETSESSIONSTATUS(nullptr, SHUB_SESS_RESET), SHUB_RC_BADARG);
}

// The window needs a procedure, but the notices never get there: the test takes them straight from
// the message queue.
LRESULT plain_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, msg, wp, lp); }

TEST_F(Hub, ClientWindowHearsWhenItsQueueTurnsNonEmpty) {
  start_engine("A");
  WNDCLASS wc{};
  wc.lpfnWndProc = plain_wndproc;
  wc.lpszClassName = "SHUBTWIN";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("SHUBTWIN", "client", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_NE(hwnd, 0);
  WORD id = client();
  SHUBRESULT* r = CIOPENSESSION(id, 'A', 2, hwnd);
  ASSERT_EQ(r->rc, SHUB_RC_OK);
  SHUBREQ* q = r->p.req;
  rq(q, SHUBRQ_CONNECT);   // four events, one notice
  UINT notify = RegisterWindowMessage(SHUB_NOTIFY_MESSAGE_NAME);
  // Removes and counts the notices waiting for the window. Other messages are thrown away with
  // them, so each count starts from an empty queue.
  auto notices = [&] {
    int n = 0;
    MSG m;
    while (PeekMessage(&m, hwnd, 0, 0, PM_REMOVE))
      if (m.message == notify) {
        EXPECT_EQ(m.wParam, q->hub);
        n++;
      }
    return n;
  };
  EXPECT_EQ(notices(), 1);
  // Emptying the event queue re-arms the notice: while events are still waiting, further ones are
  // added silently.
  drain(q);
  rq(q, SHUBRQ_SENDKEY, 'a');
  engine().to_post = AQEVENT{13, 1, 0, 0, 0, 0};
  desktop_send(engine().hwnd, testeng::MSG_POST, q->hub, 0);
  EXPECT_EQ(notices(), 1);
  DestroyWindow(hwnd);
}

}  // namespace
