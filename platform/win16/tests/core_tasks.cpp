// Tasks and the run baton: WinExec, cross-task SendMessage, instance data, Catch/Throw.
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core_fixture.h"

namespace {

// ---- WinExec: the child copies a global block named on its command line, then yields ----------
struct CopierSeen {
  std::string copied;
  int stage = 0;
  std::string cmdline;
};
CopierSeen copier;

int copier_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  copier.cmdline = cmdline;
  const char* gm = std::strstr(cmdline, "/gm=");
  if (gm) {
    HGLOBAL h = (HGLOBAL)std::atoi(gm + 4);
    if (const char* p = (const char*)GlobalLock(h)) {
      copier.copied.assign(p, GlobalSize(h));
      GlobalUnlock(h);
    }
  }
  copier.stage = 1;
  MSG m;
  GetMessage(&m, 0, 0, 0);  // the first yield
  copier.stage = 2;
  return 7;
}
DESKTOP_PROGRAM("COPIER", copier_main);

TEST_F(DesktopTest, WinExecReturnsAfterTheChildsFirstYieldWithTheBlockCopied) {
  copier = {};
  const char text[] = "session data";
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
  ASSERT_NE(h, 0);
  std::memcpy(GlobalLock(h), text, sizeof text);
  GlobalUnlock(h);
  std::string line = "C:\\ZUR\\copier.exe /gm=" + std::to_string(h);
  UINT inst = WinExec(line.c_str(), SW_SHOWMINIMIZED);
  // The parent frees the block at once, as the real parent does: the copy must exist already.
  GlobalFree(h);
  ASSERT_GE(inst, 32u);
  EXPECT_EQ(copier.stage, 1);
  EXPECT_EQ(copier.copied, std::string(text, sizeof text));
  EXPECT_EQ(copier.cmdline, "/gm=" + std::to_string(h));
  EXPECT_EQ(desktop_show_state(inst), (UINT)SW_SHOWMINIMIZED);
  EXPECT_EQ(desktop_task_count(), 1);
  desktop_run();
  EXPECT_EQ(copier.stage, 1);  // nothing posted to it yet
}

TEST_F(DesktopTest, WinExecErrorsAreBelow32) {
  EXPECT_EQ(WinExec("NOSUCH.EXE -x", SW_SHOW), 2u);
  EXPECT_EQ(WinExec("   ", SW_SHOW), 2u);
  desktop_knob_winexec_fail(1);
  EXPECT_EQ(WinExec("COPIER", SW_SHOW), 0u);
  EXPECT_GE(WinExec("copier", SW_SHOW), 32u);
}

TEST_F(DesktopTest, TaskEndsWhenWinMainReturnsAndKeepsItsExitCode) {
  copier = {};
  UINT inst = WinExec("COPIER", SW_SHOW);
  ASSERT_GE(inst, 32u);
  HTASK child = desktop_instance_task(inst);
  ASSERT_NE(child, 0);
  ASSERT_TRUE(PostAppMessage(child, WM_USER, 0, 0));
  desktop_run();
  EXPECT_EQ(copier.stage, 2);
  EXPECT_EQ(desktop_task_count(), 0);
  EXPECT_EQ(desktop_task_exit_code(inst), 7);
}

// ---- cross-task SendMessage -----------------------------------------------------------------
HWND server_hwnd;
HTASK server_task, served_on, client_task;
LRESULT client_result;

LRESULT server_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 1) {
    served_on = GetCurrentTask();
    return (LRESULT)wp * 3 + lp;
  }
  return DefWindowProc(h, msg, wp, lp);
}

int server_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  server_task = GetCurrentTask();
  server_hwnd = make_window("SERVERWND", server_proc, hinst);
  return message_loop();
}
DESKTOP_PROGRAM("SERVER", server_main);

int client_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  client_task = GetCurrentTask();
  client_result = SendMessage((HWND)std::atoi(cmdline), WM_USER + 1, 14, 2);
  return 0;
}
DESKTOP_PROGRAM("CLIENT", client_main);

TEST_F(DesktopTest, SendMessageToAnotherTaskRunsOnThatTaskAndReturnsItsResult) {
  served_on = client_task = 0;
  client_result = 0;
  ASSERT_GE(WinExec("SERVER", SW_SHOW), 32u);
  ASSERT_TRUE(IsWindow(server_hwnd));
  ASSERT_GE(WinExec(("CLIENT " + std::to_string(server_hwnd)).c_str(), SW_SHOW), 32u);
  desktop_run();
  EXPECT_EQ(client_result, 44);
  EXPECT_EQ(served_on, server_task);
  EXPECT_NE(client_task, server_task);
  // The driver is a task too.
  EXPECT_EQ(desktop_send(server_hwnd, WM_USER + 1, 1, 1), 4);
  EXPECT_EQ(served_on, server_task);
  EXPECT_EQ(SendMessage(0x3FFE, WM_USER + 1, 1, 1), 0);  // no such window
}

// ---- the baton's wake-ups: one per live task, reused, none left open with the desktop -------
int open_fds() {
  int n = 0;
  for (int fd = 0; fd < 4096; fd++)
    if (fcntl(fd, F_GETFD) != -1) n++;
  return n;
}

// Asks the server n times, each answer checked; a fast ping-pong leaves wake-up bytes that the
// sleeper saw the baton without reading: they must never let a task run without the baton.
int pinger_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  int wrong = 0;
  for (int i = 0; i < 200; i++)
    if (SendMessage((HWND)std::atoi(cmdline), WM_USER + 1, (WPARAM)i, 1) != (LRESULT)i * 3 + 1) wrong++;
  return wrong;
}
DESKTOP_PROGRAM("PINGER", pinger_main);

TEST(DesktopBaton, TasksStartedOneAfterAnotherReuseTheirWakeUpsAndTheDesktopClosesThem) {
  int before = open_fds();
  DesktopConfig c;
  c.virtual_clock = true;
  c.windows_dir = ::testing::TempDir();
  ASSERT_TRUE(desktop_open(c));
  ASSERT_GE(WinExec("SERVER", SW_SHOW), 32u);
  std::string line = "PINGER " + std::to_string(server_hwnd);
  int with_two = 0;
  for (int round = 0; round < 40; round++) {
    UINT inst = WinExec(line.c_str(), SW_SHOW);
    ASSERT_GE(inst, 32u);
    desktop_run();
    ASSERT_EQ(desktop_task_exit_code(inst), 0) << "round " << round;
    if (round == 0) with_two = open_fds();
  }
  EXPECT_EQ(open_fds(), with_two);  // the pingers' wake-ups were reused, not added
  desktop_close();
  EXPECT_EQ(open_fds(), before);
}

// ---- instance data and library data ------------------------------------------------------------
int library_calls;  // a library's data: one for every caller
void bump() { library_calls++; }
const ModuleExport shared_exports[] = {{1, "BUMP", (FARPROC)bump}};
DESKTOP_LIBRARY("SHAREDLIB", shared_exports, DESKTOP_COUNT(shared_exports));

thread_local int instance_count;  // a program's data: one per running instance
struct InstanceSeen {
  int count;
  HINSTANCE hinst, prev;
  bool by_name, by_ordinal;
};
InstanceSeen seen[2];
int seen_n;

int counter_main(HINSTANCE hinst, HINSTANCE prev, LPSTR, int) {
  HINSTANCE lib = LoadLibrary("sharedlib.dll");
  auto by_name = (void (*)())GetProcAddress(lib, "bump");
  auto by_ord = (void (*)())GetProcAddress(lib, MAKEINTRESOURCE(1));
  MSG m;
  for (int i = 0; i < 2; i++) {
    if (by_name) by_name();
    if (by_ord) by_ord();
    instance_count++;
    GetMessage(&m, 0, 0, 0);
  }
  seen[seen_n++] = InstanceSeen{instance_count, hinst, prev, by_name != nullptr, by_ord != nullptr};
  FreeLibrary(lib);
  return 0;
}
DESKTOP_PROGRAM("COUNTER", counter_main);

TEST_F(DesktopTest, SecondInstanceHasItsOwnDataWhileLibraryDataIsShared) {
  library_calls = seen_n = 0;
  UINT a = WinExec("COUNTER", SW_SHOW);
  UINT b = WinExec("COUNTER", SW_SHOW);
  ASSERT_GE(a, 32u);
  ASSERT_GE(b, 32u);
  EXPECT_NE(a, b);
  for (int i = 0; i < 2; i++) {
    PostAppMessage(desktop_instance_task(a), WM_USER, 0, 0);
    PostAppMessage(desktop_instance_task(b), WM_USER, 0, 0);
    desktop_run();
  }
  ASSERT_EQ(seen_n, 2);
  EXPECT_EQ(seen[0].count, 2);
  EXPECT_EQ(seen[1].count, 2);
  EXPECT_TRUE(seen[0].by_name && seen[0].by_ordinal);
  EXPECT_EQ(library_calls, 8);
  // The second instance was told of the first.
  const InstanceSeen& second = seen[0].hinst == b ? seen[0] : seen[1];
  EXPECT_EQ(second.prev, a);
  EXPECT_EQ(GetModuleHandle("SHAREDLIB"), 0);  // freed by both
}

// ---- Catch and Throw ---------------------------------------------------------------------------------
CATCHBUF* innermost;
int depth_reached;

void nested(int depth) {
  depth_reached = depth;
  if (depth >= 3) Throw(innermost, -1);
  if (depth < 100) nested(depth + 1);
}

TEST_F(DesktopTest, ThrowReturnsToTheInnermostRecoveryPointFromNestedCalls) {
  CATCHBUF outer, inner;
  static int outer_hits, inner_hits;
  outer_hits = inner_hits = 0;
  if (Catch(outer) != 0) {
    outer_hits++;
  } else {
    innermost = &inner;
    int r = Catch(inner);
    if (r == 0) {
      nested(0);
      FAIL() << "nested returned";
    }
    EXPECT_EQ(r, -1);
    inner_hits++;
    innermost = &outer;
    nested(1);
  }
  EXPECT_EQ(inner_hits, 1);
  EXPECT_EQ(outer_hits, 1);
  EXPECT_EQ(depth_reached, 3);
}

// A procedure serving another task's SendMessage throws to its own WinMain: the sender gets 0
// and goes on, and the thrower keeps the baton and serves the next request.
CATCHBUF server_point;
int recoveries;
HWND thrower_hwnd;

LRESULT thrower_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 2) {
    if (wp == 0) Throw(server_point, 5);
    return 100 + wp;
  }
  return DefWindowProc(h, msg, wp, lp);
}

int thrower_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  thrower_hwnd = make_window("THROWERWND", thrower_proc, hinst);
  if (Catch(server_point) != 0) recoveries++;
  return message_loop();
}
DESKTOP_PROGRAM("THROWER", thrower_main);

LRESULT asked[2];
int asker_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  asked[0] = SendMessage(thrower_hwnd, WM_USER + 2, 0, 0);
  asked[1] = SendMessage(thrower_hwnd, WM_USER + 2, 1, 0);
  return 0;
}
DESKTOP_PROGRAM("ASKER", asker_main);

TEST_F(DesktopTest, ThrowOutOfAServedMessageAnswersTheSenderAndKeepsTheBaton) {
  recoveries = 0;
  asked[0] = asked[1] = -1;
  ASSERT_GE(WinExec("THROWER", SW_SHOW), 32u);
  ASSERT_GE(WinExec("ASKER", SW_SHOW), 32u);
  desktop_run();
  EXPECT_EQ(recoveries, 1);
  EXPECT_EQ(asked[0], 0);
  EXPECT_EQ(asked[1], 101);
  EXPECT_EQ(desktop_task_count(), 1);  // the asker ended, the thrower still runs
}

// ---- Yield --------------------------------------------------------------------------------------------------
std::string yield_log;
int yielder_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  for (int i = 0; i < 3; i++) {
    yield_log += cmdline;
    Yield();
  }
  return 0;
}
DESKTOP_PROGRAM("YIELDER", yielder_main);

TEST_F(DesktopTest, YieldLetsTheOtherTasksRunInTurn) {
  yield_log.clear();
  ASSERT_GE(WinExec("YIELDER a", SW_SHOW), 32u);
  ASSERT_GE(WinExec("YIELDER b", SW_SHOW), 32u);
  desktop_run();
  EXPECT_EQ(yield_log, "ababab");
  EXPECT_EQ(desktop_task_count(), 0);
}

}  // namespace

namespace {

int quick_main(HINSTANCE, HINSTANCE, LPSTR, int) { return 9; }
DESKTOP_PROGRAM("QUICK", quick_main);

TEST_F(DesktopTest, WinExecOfAChildThatEndsWithoutYieldingStillReturns) {
  UINT inst = WinExec("QUICK", SW_SHOW);
  ASSERT_GE(inst, 32u);
  EXPECT_EQ(desktop_task_count(), 0);
  EXPECT_EQ(desktop_task_exit_code(inst), 9);
}

// The session's failures: a non-zero exit code, and an error exit the program reported though
// its WinMain returns 0; programs that end well add nothing.
int reporter_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  if (std::strcmp(cmdline, "fail") == 0) desktop_task_error_exit("Exit Error: 138e");
  return 0;
}
DESKTOP_PROGRAM("REPORTER", reporter_main);

TEST_F(DesktopTest, FailuresListProgramsThatEndedInError) {
  ASSERT_GE(WinExec("REPORTER", SW_SHOW), 32u);
  EXPECT_TRUE(desktop_failures().empty());
  ASSERT_GE(WinExec("QUICK", SW_SHOW), 32u);
  ASSERT_GE(WinExec("REPORTER fail", SW_SHOW), 32u);
  desktop_run();
  EXPECT_EQ(desktop_failures(), (std::vector<std::string>{"QUICK ended with exit code 9", "REPORTER: Exit Error: 138e"}));
  desktop_task_error_exit("not a task");  // the driver is no program: nothing is added
  EXPECT_EQ(desktop_failures().size(), 2u);
}

// A task started by another task: the parent's WinExec returns after the child's first yield,
// and the parent goes on before the child runs again.
std::string family_log;
int child_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  family_log += "c1 ";
  Yield();
  family_log += "c2 ";
  return 0;
}
DESKTOP_PROGRAM("CHILD", child_main);

int parent_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  family_log += "p1 ";
  UINT r = WinExec("CHILD", SW_SHOW);
  family_log += r >= 32 ? "p2 " : "fail ";
  return 0;
}
DESKTOP_PROGRAM("PARENT", parent_main);

TEST_F(DesktopTest, WinExecFromATaskReturnsToItAtTheChildsFirstYield) {
  family_log.clear();
  ASSERT_GE(WinExec("PARENT", SW_SHOW), 32u);
  desktop_run();
  EXPECT_EQ(family_log, "p1 c1 p2 c2 ");
  EXPECT_EQ(desktop_task_count(), 0);
}

}  // namespace

namespace {

// Task A waits for B's answer and, while waiting, serves B's nested request and throws out of it
// to its own recovery point. A's abandoned request must not be answered into A's dead frame, and
// both tasks must go on working.
HWND a_hwnd, b_hwnd;
CATCHBUF a_point;
int a_recovered;
LRESULT a_later;

LRESULT a_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 3) Throw(a_point, 1);
  return DefWindowProc(h, msg, wp, lp);
}

LRESULT b_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 4) {
    if (wp == 0) SendMessage(a_hwnd, WM_USER + 3, 0, 0);  // A throws while serving this
    return 50 + wp;
  }
  return DefWindowProc(h, msg, wp, lp);
}

int b_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  b_hwnd = make_window("BWND", b_proc, hinst);
  return message_loop();
}
DESKTOP_PROGRAM("BTASK", b_main);

int a_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  a_hwnd = make_window("AWND", a_proc, hinst);
  if (Catch(a_point) == 0) {
    SendMessage(b_hwnd, WM_USER + 4, 0, 0);
    return 1;  // not reached
  }
  a_recovered++;
  a_later = SendMessage(b_hwnd, WM_USER + 4, 2, 0);
  return 0;
}
DESKTOP_PROGRAM("ATASK", a_main);

TEST_F(DesktopTest, ThrowOverAWaitingSendMessageAbandonsItSafely) {
  a_recovered = 0;
  a_later = 0;
  ASSERT_GE(WinExec("BTASK", SW_SHOW), 32u);
  UINT a = WinExec("ATASK", SW_SHOW);
  ASSERT_GE(a, 32u);
  desktop_run();
  EXPECT_EQ(a_recovered, 1);
  EXPECT_EQ(a_later, 52);
  EXPECT_EQ(desktop_task_exit_code(a), 0);
  EXPECT_EQ(desktop_send(b_hwnd, WM_USER + 4, 3, 0), 53);
}

}  // namespace

namespace {

// The desktop command's loop: when every task waits and nothing can wake one, each is asked to
// quit, and the loop ends with the last task.
int waiter_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return std::atoi(cmdline);
}
DESKTOP_PROGRAM("WAITER", waiter_main);

TEST_F(DesktopTest, RunToEndAsksWaitingTasksToQuitWhenNothingCanWakeThem) {
  ASSERT_GE(WinExec("WAITER 4", SW_SHOW), 32u);
  ASSERT_GE(WinExec("WAITER 6", SW_SHOW), 32u);
  int rc = desktop_run_to_end();
  EXPECT_EQ(desktop_task_count(), 0);
  EXPECT_TRUE(rc == 4 || rc == 6);
}

int ticks_seen;
void count_tick(HWND, UINT, UINT id, DWORD) {
  if (++ticks_seen == 3) {
    KillTimer(0, id);
    PostQuitMessage(3);
  }
}
int ticks3_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  SetTimer(0, 0, 1000, count_tick);
  return message_loop();
}
DESKTOP_PROGRAM("TICKS3", ticks3_main);

TEST_F(DesktopTest, RunToEndFollowsTimersOnTheVirtualClock) {
  ticks_seen = 0;
  ASSERT_GE(WinExec("TICKS3", SW_SHOW), 32u);
  EXPECT_EQ(desktop_run_to_end(), 3);
  EXPECT_EQ(GetTickCount(), 3000u);
}

}  // namespace
