// A link transfer's road through the library, with stand-in engines as separate tasks and the
// status dialog's lists on the driver: the first engine runs, a second one for the same session
// is queued and ends, the first one ends and the library starts the second from its command
// block, which then runs, logs and ends.
#include <cstdlib>
#include <cstring>
#include <map>

#include "fixture.h"

namespace {

#define ENGINE_FINISH (WM_USER + 1)

// What each stand-in engine did, by its description.
struct EngineRun {
  HTASK task = 0;
  std::string command;
  bool queued = false;
  SHORT set_running = -1;
  bool ended = false;
};
std::map<std::string, EngineRun> g_runs;

// Command text: "<session letter> <description> [/e]".
int engine_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  std::string command = cmdline ? cmdline : "";
  size_t at = command.find("/gm=");
  if (at != std::string::npos) {
    HGLOBAL block = (HGLOBAL)std::atoi(command.c_str() + at + 4);
    const char* text = static_cast<const char*>(GlobalLock(block));
    command = text ? text : "";
    GlobalUnlock(block);
  }
  size_t b = command.find_first_not_of(' ');
  if (b == std::string::npos) return 1;
  command = command.substr(b);
  char letter = command[0];
  std::string description = command.substr(2, command.find(' ', 2) - 2);
  EngineRun& run = g_runs[description];
  run.task = GetCurrentTask();
  run.command = command;
  FTB ftb = make_ftb(letter, description.c_str(), ("C:\\" + description + ".TXT").c_str(), 'S',
                     ("TESTENG " + command).c_str());
  SHORT n = GETSESSIONNO(letter);
  if (ISSESSIONBUSY(n)) {
    run.queued = command.find("/e") != std::string::npos && ADDTOQUEUE(n, &ftb) == 1;
    return 0;
  }
  run.set_running = SETRUNNING(n, &ftb);
  if (run.set_running != QTRAN_RUNNING) return 0;
  SETFILECURSOR(n, LOGRECORD(QTRAN_LOG_ENTRY, n, description.c_str(), (SHORT)description.size()));
  std::string start = "TESTENG /S " + description;
  LOGRECORD(QTRAN_LOG_DATED, n, start.c_str(), (SHORT)start.size());
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) {
    if (msg.message != ENGINE_FINISH) continue;
    UPDATEBYTECOUNT(n, 4096);
    if (CHECKUSERABORT(n, 1)) {
      LOGRECORD(QTRAN_LOG_DATED, n, "aborted by the user", 19);
    } else {
      LOGRECORD(QTRAN_LOG_DATED, n, "4096 bytes sent", 15);
      LOGRECORD(QTRAN_LOG_PLAIN, n, "complete", 8);
    }
    PROCESSQUEUE(0, n);
    break;
  }
  run.ended = true;
  return 0;
}
DESKTOP_PROGRAM("TESTENG", engine_main);

struct RoadTest : QueueTest {
  void SetUp() override {
    QueueTest::SetUp();
    g_runs.clear();
  }
  void start(const char* command) {
    ASSERT_GE(WinExec((std::string("TESTENG ") + command).c_str(), SW_SHOW), 32u);
    desktop_run();
  }
  void finish(const char* description) {
    ASSERT_TRUE(PostAppMessage(g_runs[description].task, ENGINE_FINISH, 0, 0));
    desktop_run();
  }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (size_t i = 0; i < list_lines().size(); i++) {
      auto f = fields((int)i);
      out.push_back(f[0] + " " + f[1] + " " + (f.size() > 4 ? f[4] : "?"));
    }
    return out;
  }
};

TEST_F(RoadTest, AQueuedEngineStartsFromItsBlockWhenTheRunningOneEnds) {
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  start("C first");
  EXPECT_EQ(g_runs["first"].set_running, QTRAN_RUNNING);
  start("C second /e");
  start("C third");
  EXPECT_TRUE(g_runs["second"].queued);
  EXPECT_FALSE(g_runs["third"].queued) << "without /e a busy session refuses";
  EXPECT_EQ(states(), (std::vector<std::string>{"first C initializing", "second C queued"}));
  select(0);
  finish("first");
  EXPECT_TRUE(g_runs["first"].ended);
  EXPECT_EQ(message_lines(), (std::vector<std::string>{"02/03/94,09:05:03 4096 bytes sent"}))
      << "the selected running line's messages arrive as they are logged";
  // The second engine was started by the first one's PROCESSQUEUE, from the command block.
  EXPECT_EQ(g_runs["second"].set_running, QTRAN_RUNNING);
  EXPECT_EQ(g_runs["second"].command, "C second /e");
  EXPECT_EQ(states(), (std::vector<std::string>{"first C complete", "second C initializing"}));
  ASSERT_EQ(DELETEENTRY(1), 1) << "deleting the running line asks the engine to abort";
  finish("second");
  EXPECT_EQ(states(), (std::vector<std::string>{"first C complete", "second C error"}));
  EXPECT_EQ(ISSESSIONBUSY(2), 0);
  EXPECT_EQ(desktop_task_count(), 0);
  ASSERT_EQ(SHOWMSGES(1), 1);
  EXPECT_EQ(message_lines(), (std::vector<std::string>{"02/03/94,09:05:03 TESTENG /S second",
                                                       "02/03/94,09:05:03 aborted by the user"}));
  EXPECT_EQ(memory_live_local_blocks(), 0u);
}

}  // namespace
