// Messages, queues, timers on the virtual clock, registered messages, I/O watchers.
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include "core_fixture.h"

namespace {

// ---- timers -------------------------------------------------------------------------------------------
std::vector<std::pair<DWORD, UINT>> ticks;
HWND ticker_hwnd;

// Each tick is logged with its time as well as its id, so the test can check the order of timers
// that fall due at the same moment.
LRESULT ticker_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER) {
    ticks.emplace_back(GetTickCount(), (UINT)wp);
    // Killed from inside its own first tick, timer 3 adds only {50, 3}. Left running, it would
    // come due again at 100, inside the span the test advances over.
    if (wp == 3) KillTimer(h, 3);  // a one-shot timer
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// The timers are set in an order that differs from the order in which they come due (20, 30, 50),
// so the log cannot match by order of creation alone.
int ticker_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  ticker_hwnd = make_window("TICKERWND", ticker_proc, hinst);
  SetTimer(ticker_hwnd, 1, 30, nullptr);
  SetTimer(ticker_hwnd, 2, 20, nullptr);
  SetTimer(ticker_hwnd, 3, 50, nullptr);
  return message_loop();
}
DESKTOP_PROGRAM("TICKER", ticker_main);

TEST_F(DesktopTest, TimersFireInOrderOnTheVirtualClock) {
  ticks.clear();
  ASSERT_GE(WinExec("TICKER", SW_SHOW), 32u);
  desktop_run();
  EXPECT_TRUE(ticks.empty());  // the clock has not moved
  desktop_advance(100);
  // Timer 2 ticks at multiples of 20 and timer 1 at multiples of 30. Both are due at 60, where
  // timer 1 comes first. A single advance of 100 has to stop at each due time, or the logged times
  // would all read 100.
  const std::vector<std::pair<DWORD, UINT>> expected = {
      {20, 2}, {30, 1}, {40, 2}, {50, 3}, {60, 1}, {60, 2}, {80, 2}, {90, 1}, {100, 2},
  };
  EXPECT_EQ(ticks, expected);
  EXPECT_EQ(GetTickCount(), 100u);
}

UINT proc_timer_ticks;
// There is no window procedure to count these ticks. The loop's DispatchMessage calls this
// function directly because the WM_TIMER message carries its address.
void timer_proc(HWND, UINT msg, UINT, DWORD) {
  if (msg == WM_TIMER) proc_timer_ticks++;
}

// With no window the caller's id 0 is not used and SetTimer picks one, so the two ids must be
// nonzero and different. Returning 1 here would end the task, which the test would notice because
// it expects the exit code of a running task.
int proc_timer_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  UINT a = SetTimer(0, 0, 100, timer_proc);
  UINT b = SetTimer(0, 0, 100, timer_proc);
  if (!a || !b || a == b) return 1;
  return message_loop();
}
DESKTOP_PROGRAM("PROCTIMER", proc_timer_main);

TEST_F(DesktopTest, TimerWithoutWindowCallsItsProcedureThroughDispatch) {
  proc_timer_ticks = 0;
  UINT inst = WinExec("PROCTIMER", SW_SHOW);
  ASSERT_GE(inst, 32u);
  // Each of the two timers is due at 100 and at 200, which makes four ticks. The remaining 50 are
  // too short for a third round.
  desktop_advance(250);
  EXPECT_EQ(proc_timer_ticks, 4u);
  EXPECT_EQ(desktop_task_exit_code(inst), -1);  // still running
}

TEST_F(DesktopTest, SetTimerFailureIsVisible) {
  HWND h = make_window("PLAINWND", DefWindowProc);
  // The knob holds a number of failures to come. With 1, the next SetTimer returns 0 and the one
  // after it works and returns its id.
  desktop_knob_timer_fail(1);
  EXPECT_EQ(SetTimer(h, 1, 1000, nullptr), 0u);
  EXPECT_EQ(SetTimer(h, 1, 1000, nullptr), 1u);
  EXPECT_EQ(SetTimer(0x3FFE, 1, 1000, nullptr), 0u);  // no such window
  EXPECT_TRUE(KillTimer(h, 1));
  // The first KillTimer removed the timer, so the same id is unknown the second time.
  EXPECT_FALSE(KillTimer(h, 1));
}

// ---- posted messages ---------------------------------------------------------------------------------------
std::vector<UINT> received;
// Messages are recorded in order of arrival and not passed on. The log outlives a single test, so
// a test that reads it clears it before it starts the task.
LRESULT sink_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= WM_USER) {
    received.push_back(msg);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

HWND sink_hwnd;
int sink_granted;
// The command line holds the wished queue size. "SINK 200" asks for 200, 199 and so on until a
// request is granted, and a size of 0 means that none was.
int sink_main(HINSTANCE hinst, HINSTANCE, LPSTR cmdline, int) {
  // Ask for the largest queue granted, counting down as the engine does.
  int want = std::atoi(cmdline);
  while (want > 0 && !SetMessageQueue(want)) want--;
  // Stored before the early return, so a test can read the result even when no window was made.
  sink_granted = want;
  if (!want) return 0;
  // The window comes after the queue has its final size, so no message for it can be waiting while
  // the queue is replaced.
  sink_hwnd = make_window("SINKWND", sink_proc, hinst);
  return message_loop();
}
DESKTOP_PROGRAM("SINK", sink_main);

TEST_F(DesktopTest, PostMessageFailsWhenTheQueueIsFullOrTheKnobSaysSo) {
  received.clear();
  ASSERT_GE(WinExec("SINK 8", SW_SHOW), 32u);
  // The value can be read without a desktop_run because WinExec already runs the new task up to
  // its first message wait. The tests that use sink_hwnd right after starting SINK rely on the
  // same thing.
  ASSERT_EQ(sink_granted, 8);
  // The test posts without giving the sink a turn, so nothing is taken out and eight messages fill
  // the queue of eight. The ninth, below, must be refused.
  for (UINT i = 0; i < 8; i++) EXPECT_TRUE(PostMessage(sink_hwnd, WM_USER + i, 0, 0)) << i;
  EXPECT_FALSE(PostMessage(sink_hwnd, WM_USER + 8, 0, 0));
  desktop_run();
  ASSERT_EQ(received.size(), 8u);
  EXPECT_EQ(received.front(), (UINT)WM_USER);
  EXPECT_EQ(received.back(), (UINT)WM_USER + 7);
  // The queue is empty by now, so the refusal that follows comes from the knob alone. It covers
  // one post, and the next one goes through.
  desktop_knob_post_fail(1);
  EXPECT_FALSE(PostMessage(sink_hwnd, WM_USER + 20, 0, 0));
  EXPECT_TRUE(PostMessage(sink_hwnd, WM_USER + 21, 0, 0));
  EXPECT_FALSE(PostMessage(0x3FFE, WM_USER, 0, 0));  // no such window
  desktop_run();
  // WM_USER + 21 is last and WM_USER + 8 was not seen earlier: a refused post is dropped, not kept
  // for later delivery.
  EXPECT_EQ(received.back(), (UINT)WM_USER + 21);
}

TEST_F(DesktopTest, SetMessageQueueRefusesMoreThan120) {
  ASSERT_GE(WinExec("SINK 200", SW_SHOW), 32u);
  // The count starts at 200 and goes down through 80 refusals (200 to 121) before 120 is accepted.
  EXPECT_EQ(sink_granted, 120);
}

TEST_F(DesktopTest, SetMessageQueueRefusesSizesAboveTheKnob) {
  // The knob must be set before WinExec, since the sink asks for its queue during that call.
  desktop_knob_queue_max(7);
  ASSERT_GE(WinExec("SINK 60", SW_SHOW), 32u);
  EXPECT_EQ(sink_granted, 7);
  // The loop below ends only because a full queue makes PostMessage return FALSE. The sink gets no
  // turn in between, so the count equals the queue's capacity.
  int accepted = 0;
  while (PostMessage(sink_hwnd, WM_USER, 0, 0)) accepted++;
  EXPECT_EQ(accepted, 7);
}

// ---- registered messages --------------------------------------------------------------------------------------
UINT registered_in_task[2];
// The command line is the index of the slot to fill, so it must be 0 or 1. Each run is a task of
// its own, which lets the test compare ids across tasks.
int registrar_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  registered_in_task[std::atoi(cmdline)] = RegisterWindowMessage("ZurHubNotify");
  return 0;
}
DESKTOP_PROGRAM("REGISTRAR", registrar_main);

TEST_F(DesktopTest, RegisteredMessageHasOneIdInEveryTask) {
  // Another name is registered first, so that equal ids for the second name cannot come from
  // handing out one fixed number.
  UINT other = RegisterWindowMessage("SomethingElse");
  ASSERT_GE(WinExec("REGISTRAR 0", SW_SHOW), 32u);
  ASSERT_GE(WinExec("REGISTRAR 1", SW_SHOW), 32u);
  desktop_run();
  UINT here = RegisterWindowMessage("zurhubnotify");  // names are case-insensitive
  // Registered messages take ids from 0xC000 up, which keeps them apart from the private WM_USER
  // range of a window class.
  EXPECT_GE(other, 0xC000u);
  EXPECT_GE(here, 0xC000u);
  EXPECT_NE(here, other);
  EXPECT_EQ(registered_in_task[0], here);
  EXPECT_EQ(registered_in_task[1], here);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

// ---- quit, close, destroy --------------------------------------------------------------------------------------------
std::vector<std::string> closer_log;
// The 3 given to PostQuitMessage travels through WM_QUIT to the result of message_loop, from there
// to the return value of closer_main, and ends as the task's exit code.
LRESULT closer_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    closer_log.push_back("destroy");
    PostQuitMessage(3);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

HWND closer_hwnd;
int closer_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  closer_hwnd = make_window("CLOSERWND", closer_proc, hinst);
  int rc = message_loop();
  // Logged after the loop, so the test can tell that the window was destroyed before the loop
  // ended.
  closer_log.push_back("quit " + std::to_string(rc));
  return rc;
}
DESKTOP_PROGRAM("CLOSER", closer_main);

TEST_F(DesktopTest, SystemMenuCloseDestroysTheWindowAndEndsTheTask) {
  closer_log.clear();
  UINT inst = WinExec("CLOSER", SW_SHOW);
  ASSERT_GE(inst, 32u);
  // The window is minimised first, so the close below is also tried on an icon. Each command is
  // followed by desktop_run to let the task act on it.
  desktop_sys_command(closer_hwnd, SC_MINIMIZE);
  desktop_run();
  EXPECT_TRUE(IsIconic(closer_hwnd));
  desktop_sys_command(closer_hwnd, SC_CLOSE);
  desktop_run();
  EXPECT_FALSE(IsWindow(closer_hwnd));
  EXPECT_EQ(closer_log, (std::vector<std::string>{"destroy", "quit 3"}));
  EXPECT_EQ(desktop_task_exit_code(inst), 3);
}

TEST_F(DesktopTest, SystemMenuChangesAreRecorded) {
  HWND h = make_window("MENUWND", DefWindowProc);
  HMENU sys = GetSystemMenu(h, FALSE);
  ASSERT_NE(sys, 0);
  ASSERT_TRUE(DeleteMenu(sys, SC_SIZE, MF_BYCOMMAND));
  // The item is already gone, so deleting it by the same command id fails.
  EXPECT_FALSE(DeleteMenu(sys, SC_SIZE, MF_BYCOMMAND));
  ASSERT_TRUE(AppendMenu(sys, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenu(sys, MF_STRING, 0x100, "&About..."));
  auto items = desktop_menu_items(sys);
  // Nine standard items, less SC_SIZE, plus the separator and the About item make ten.
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items.back().id, 0x100u);
  EXPECT_EQ(items.back().text, "&About...");
  EXPECT_EQ(items[items.size() - 2].flags & MF_SEPARATOR, (UINT)MF_SEPARATOR);
  for (auto& it : items) EXPECT_NE(it.id, (UINT)SC_SIZE);
  // With TRUE the call resets the menu and returns 0 instead of a handle. The handle fetched
  // earlier is still used afterwards to count the nine standard items.
  EXPECT_EQ(GetSystemMenu(h, TRUE), 0);  // back to the standard items
  EXPECT_EQ(desktop_menu_items(sys).size(), 9u);
}

// ---- PeekMessage with nothing queued lets other tasks run, then answers FALSE -------------------------------
int peeks;
// This loop never waits, so other tasks get a turn only through PeekMessage itself. Just the peeks
// that find nothing are counted, and messages other than WM_QUIT are dropped without dispatch.
int peeker_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  MSG m;
  for (;;) {
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) return 0;
      continue;
    }
    peeks++;
  }
}
DESKTOP_PROGRAM("PEEKER", peeker_main);

TEST_F(DesktopTest, BusyPeekLoopDoesNotStopTheDriver) {
  peeks = 0;
  UINT inst = WinExec("PEEKER", SW_SHOW);
  ASSERT_GE(inst, 32u);
  desktop_run();
  int before = peeks;
  desktop_run();
  // A higher count shows that the task got further turns in the second run, while the return of
  // desktop_run shows that it did not keep control.
  EXPECT_GT(peeks, before);
  // The task has no window, so the message is addressed to the task itself.
  PostAppMessage(desktop_instance_task(inst), WM_QUIT, 0, 0);
  desktop_run();
  EXPECT_EQ(desktop_task_count(), 0);
}

// ---- I/O watchers run from inside the wait, at interrupt time ---------------------------------------------------
struct Pipe {
  int fd[2];
  HWND target;
  // Counts the bytes read, apart from the messages delivered, so the test can see that the
  // callback ran before the sink handled anything.
  int calls;
};

// The byte's value selects the message: 5 becomes WM_USER + 5. Reading it also empties the pipe,
// so the descriptor is no longer ready after one call.
void on_readable(int fd, short, void* arg) {
  auto* p = (Pipe*)arg;
  char c;
  if (read(fd, &c, 1) == 1) {
    p->calls++;
    PostMessage(p->target, WM_USER + c, 0, 0);
  }
}

TEST_F(DesktopTest, WatcherCallbackPostsFromInsideTheMessageWait) {
  received.clear();
  ASSERT_GE(WinExec("SINK 8", SW_SHOW), 32u);
  // Filled in after WinExec because the callback needs the sink's window handle. The watcher keeps
  // a pointer to this local, so the watch has to end before the test returns.
  Pipe p{{-1, -1}, sink_hwnd, 0};
  ASSERT_EQ(pipe(p.fd), 0);
  int id = desktop_watch_fd(p.fd[0], POLLIN, on_readable, &p);
  ASSERT_GT(id, 0);
  ASSERT_EQ(write(p.fd[1], "\x05", 1), 1);
  EXPECT_TRUE(desktop_run_until([&] { return !received.empty(); }, 1000));
  EXPECT_EQ(p.calls, 1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (UINT)WM_USER + 5);
  // While interrupts are disabled nothing is delivered, even with the in-call knob.
  desktop_knob_interrupt_in_call(true);
  ASSERT_EQ(write(p.fd[1], "\x06", 1), 1);
  disable_interrupts();
  // The descriptor is ready and the knob allows delivery here, so only the disabled interrupts
  // hold the callback back.
  desktop_interrupt_point();
  EXPECT_EQ(p.calls, 1);
  enable_interrupts();  // pending completions arrive when enabled again
  // The second call happens inside enable_interrupts, with no desktop_run in between.
  EXPECT_EQ(p.calls, 2);
  // The watch is removed before the descriptors are closed, so the driver does not poll a closed
  // or reused number.
  desktop_unwatch_fd(id);
  close(p.fd[0]);
  close(p.fd[1]);
}

// A task that writes to a pipe and waits for what the watcher posts back: the watcher runs in
// that task's own message wait (no hand-off to the driver), each reply in turn.
struct Echo {
  int fd[2];
  HTASK task;
  int replies;
  int on_task;  // watcher calls made while the echo task held the baton
};
Echo echo;
HWND echo_hwnd;

// The callback runs on whatever task is current at the time. Comparing that task with the recorded
// one tells whether the echo task's own wait served the pipe or the driver did.
void echo_readable(int fd, short, void*) {
  char c;
  if (read(fd, &c, 1) != 1) return;
  if (GetCurrentTask() == echo.task) echo.on_task++;
  PostMessage(echo_hwnd, WM_USER + 1, 0, 0);
}

LRESULT echo_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_USER + 1) return DefWindowProc(h, msg, wp, lp);
  // The count is raised first and the write is skipped on the tenth reply, which ends the
  // exchange. A failed write ends the task instead of leaving it waiting for a reply.
  if (++echo.replies < 10 && write(echo.fd[1], "x", 1) != 1) PostQuitMessage(1);
  return 0;
}

int echo_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  // Recorded before the message loop, since the watcher compares against it as soon as bytes
  // arrive.
  echo.task = GetCurrentTask();
  echo_hwnd = make_window("ECHOWND", echo_proc, hinst);
  return message_loop();
}
DESKTOP_PROGRAM("ECHO", echo_main);

TEST_F(DesktopTest, IoThatAWaitingTaskCausedIsServedFromItsOwnMessageWait) {
  echo = Echo{{-1, -1}, 0, 0, 0};
  ASSERT_EQ(pipe(echo.fd), 0);
  int id = desktop_watch_fd(echo.fd[0], POLLIN, echo_readable, nullptr);
  ASSERT_GE(WinExec("ECHO", SW_SHOW), 32u);
  // This post stands in for the first reply and starts the chain. No byte was written for it.
  PostMessage(echo_hwnd, WM_USER + 1, 0, 0);
  desktop_run();
  EXPECT_EQ(echo.replies, 10);
  // Replies 1 to 9 each write one byte, so the watcher runs nine times for ten messages. All nine
  // must fall in the echo task's own wait.
  EXPECT_EQ(echo.on_task, 9);
  desktop_unwatch_fd(id);
  close(echo.fd[0]);
  close(echo.fd[1]);
}

// A task fed by a stream of I/O that never runs dry (each message it gets brings the next
// byte), and a peer it posts to now and then: what came while the fed task ran is taken in its
// own message wait before the peer runs, but only for a few waits in a row.
struct Stream {
  int fd[2];
  HWND fed, peer;
  int watch;
  std::string order;  // F: the fed task's message, P: the peer's
  int most_before_peer;  // the fed task's messages between a post to the peer and its run
  // The fed task's messages since its last post to the peer; peer_proc reads it to see how long it
  // was kept waiting.
  int run;
};
Stream stream;

void stream_readable(int fd, short, void*) {
  char c;
  if (read(fd, &c, 1) == 1) PostMessage(stream.fed, WM_USER + 1, 0, 0);
}

// Each message writes the byte that brings the next one, so the task has input at each wait until
// it stops itself.
LRESULT fed_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_USER + 1) return DefWindowProc(h, msg, wp, lp);
  stream.order += 'F';
  stream.run++;
  // The length counts both letters. After a post at 10, two to eight more F put the P at place 13
  // to 19, so the next multiple of ten is again an F and no post is skipped.
  int count = (int)stream.order.size();
  // Checked before the post and the write, so 60 makes no sixth post. The posts are made at 10,
  // 20, 30, 40 and 50.
  if (count >= 60) {
    PostQuitMessage(0);
    return 0;
  }
  if (count % 10 == 0) {
    PostMessage(stream.peer, WM_USER + 2, 0, 0);
    // Reset after the post, so the message that made the post is not counted against the peer.
    stream.run = 0;
  }
  if (write(stream.fd[1], "x", 1) != 1) PostQuitMessage(1);
  return 0;
}

LRESULT peer_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_USER + 2) return DefWindowProc(h, msg, wp, lp);
  stream.order += 'P';
  // The largest wait over the five posts is kept, and the test holds it between 2 and 8.
  stream.most_before_peer = std::max(stream.most_before_peer, stream.run);
  return 0;
}

// The window must exist before the watch, as the callback posts to it. The first byte is written
// last and sets the stream going.
int fed_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  stream.fed = make_window("FEDWND", fed_proc, hinst);
  stream.watch = desktop_watch_fd(stream.fd[0], POLLIN, stream_readable, nullptr);
  if (write(stream.fd[1], "x", 1) != 1) return 1;
  int rc = message_loop();
  desktop_unwatch_fd(stream.watch);
  return rc;
}
DESKTOP_PROGRAM("FED", fed_main);

int peer_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  stream.peer = make_window("PEERWND", peer_proc, hinst);
  return message_loop();
}
DESKTOP_PROGRAM("PEER", peer_main);

TEST_F(DesktopTest, AStreamOfIoGoesOnInItsTaskForAFewWaitsThenThePeerRuns) {
  stream = Stream{{-1, -1}, 0, 0, 0, "", 0, 0};
  ASSERT_EQ(pipe(stream.fd), 0);
  // The peer starts first, so that its window handle is set when the fed task makes its first
  // post.
  ASSERT_GE(WinExec("PEER", SW_SHOW), 32u);
  UINT fed = WinExec("FED", SW_SHOW);
  ASSERT_GE(fed, 32u);
  // The peer waits for ever, so the end is taken from the fed task's exit code, which is -1 while
  // it runs.
  EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(fed) != -1; }, 10000));
  EXPECT_EQ(desktop_task_exit_code(fed), 0);
  EXPECT_EQ(std::count(stream.order.begin(), stream.order.end(), 'P'), 5) << stream.order;
  EXPECT_GE(stream.most_before_peer, 2) << stream.order;  // went on with its own input first
  EXPECT_LE(stream.most_before_peer, 8) << stream.order;  // but never kept the peer waiting long
  close(stream.fd[0]);
  close(stream.fd[1]);
}

void raised(void* arg) { ++*(int*)arg; }

// A raise is merged with a pending one only if function and argument both match: n and m share the
// function, yet each gets its own run. Once delivered, the same pair can be raised again, which
// brings n to 2.
TEST_F(DesktopTest, RaisingAgainBeforeTheRunRunsOnce) {
  int n = 0, m = 0;
  desktop_raise_interrupt(raised, &n);
  desktop_raise_interrupt(raised, &n);
  desktop_raise_interrupt(raised, &m);
  desktop_run();
  EXPECT_EQ(n, 1);
  EXPECT_EQ(m, 1);
  desktop_raise_interrupt(raised, &n);
  desktop_run();
  EXPECT_EQ(n, 2);
}

TEST_F(DesktopTest, RaisedCompletionWaitsForAnInterruptPoint) {
  int n = 0;
  desktop_raise_interrupt(raised, &n);
  desktop_interrupt_point();  // the knob is off: only the message wait delivers
  EXPECT_EQ(n, 0);
  desktop_run();
  EXPECT_EQ(n, 1);
  // With the knob on, the interrupt point delivers by itself, so n reaches 2 without another
  // desktop_run.
  desktop_knob_interrupt_in_call(true);
  desktop_raise_interrupt(raised, &n);
  desktop_interrupt_point();
  EXPECT_EQ(n, 2);
}

TEST_F(DesktopTest, RunUntilEndsWhenNothingCanHappen) {
  ASSERT_GE(WinExec("SINK 8", SW_SHOW), 32u);
  // The sink waits, with no timer set and no I/O watched, so the call gives up at once. The clock
  // stays at 0 instead of moving on to the limit of 60000.
  EXPECT_FALSE(desktop_run_until([] { return false; }, 60000));
  EXPECT_EQ(GetTickCount(), 0u);
}

}  // namespace

namespace {

// A watcher whose descriptor stays ready and whose callback never drains it: the driver still
// regains control.
void ignore_ready(int, short, void* arg) { ++*(int*)arg; }

TEST_F(DesktopTest, WatcherThatStaysReadyDoesNotHoldTheDriver) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int calls = 0;
  int id = desktop_watch_fd(fds[0], POLLIN, ignore_ready, &calls);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  // The byte is never read, so the descriptor is ready at each poll. The test passes only if this
  // call still returns.
  desktop_run();
  EXPECT_GT(calls, 0);
  desktop_unwatch_fd(id);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

namespace {

// A task sends to a window the driver made: the driver serves it while it runs the tasks.
HTASK driver_served_on;
// Records the task on which the message is handled. The returned 123 is what the sender's
// SendMessage gives back, so the test can check both directions.
LRESULT driver_window_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 9) {
    driver_served_on = GetCurrentTask();
    return 123;
  }
  return DefWindowProc(h, msg, wp, lp);
}

LRESULT sent_to_driver;
int driver_caller_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  MSG m;
  // Without this wait the send would happen inside WinExec. Waiting puts it inside desktop_run,
  // where the driver is running the tasks.
  GetMessage(&m, 0, 0, 0);  // wait until told
  sent_to_driver = SendMessage((HWND)std::atoi(cmdline), WM_USER + 9, 0, 0);
  return 0;
}
DESKTOP_PROGRAM("CALLSDRIVER", driver_caller_main);

TEST_F(DesktopTest, DriverServesMessagesSentToItsWindows) {
  sent_to_driver = 0;
  HWND mine = make_window("DRIVERWND", driver_window_proc);
  // The window handle is passed to the task as decimal text, which driver_caller_main turns back
  // with atoi.
  UINT inst = WinExec(("CALLSDRIVER " + std::to_string(mine)).c_str(), SW_SHOW);
  ASSERT_GE(inst, 32u);
  PostAppMessage(desktop_instance_task(inst), WM_USER, 0, 0);
  desktop_run();
  EXPECT_EQ(sent_to_driver, 123);
  EXPECT_EQ(driver_served_on, desktop_driver_task());
  EXPECT_EQ(desktop_task_count(), 0);
}

}  // namespace

namespace {

// Restoring an icon from its system menu asks the window first (WM_QUERYOPEN).
LRESULT query_open_answer;
LRESULT icon_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_QUERYOPEN) return query_open_answer;
  return DefWindowProc(h, msg, wp, lp);
}

TEST_F(DesktopTest, RestoringAnIconAsksTheWindow) {
  HWND h = make_window("ICONWND", icon_proc);
  struct Case {
    UINT cmd;
    LRESULT answer;
    bool iconic_after;
  };
  const Case cases[] = {
      {SC_RESTORE, FALSE, true},
      {SC_RESTORE, TRUE, false},
      {SC_MAXIMIZE, FALSE, true},
      {SC_MAXIMIZE, TRUE, false},
  };
  for (const Case& c : cases) {
    // Minimised anew for each case, because a case answered with TRUE leaves the window restored.
    ShowWindow(h, SW_SHOWMINIMIZED);
    query_open_answer = c.answer;
    // The command is sent, not posted, so the window has asked its question and changed state by
    // the time the next line looks at it.
    SendMessage(h, WM_SYSCOMMAND, c.cmd, 0);
    EXPECT_EQ(IsIconic(h) != 0, c.iconic_after) << std::hex << c.cmd << " answer " << c.answer;
  }
}

}  // namespace
