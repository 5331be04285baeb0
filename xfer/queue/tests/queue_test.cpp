// The transfer queue: session numbers, the running transfer, the queue behind it and the start
// of the next queued engine through a command block.
#include <cstring>

#include "fixture.h"
#include "xfer/queue/qtranr.h"

namespace {

// The four punctuation marks sit directly beside the letter ranges ('@' before 'A', '[' after 'Z',
// '`' before 'a', '{' after 'z'), so a bound that is off by one in either case shows up here. 'm'
// gives 12 because counting starts at 0 for 'a'.
TEST_F(QueueTest, SessionNumbersComeFromLettersOfEitherCase) {
  struct Case {
    char letter;
    SHORT number;
  } cases[] = {{'a', 0}, {'A', 0}, {'m', 12}, {'Z', 25}, {'z', 25}, {'[', -1}, {'1', -1}, {'@', -1}, {'`', -1},
               {'{', -1}, {0, -1}};
  // The cast prints the character's code, so a failure on the NUL row still names a visible value.
  for (const Case& c : cases) EXPECT_EQ(GETSESSIONNO(c.letter), c.number) << "letter " << (int)c.letter;
}

// Callers that bind by number depend on this table: renumbering an export would make them reach a
// different function.
TEST_F(QueueTest, EveryExportIsReachedByItsOrdinal) {
  struct Row {
    WORD ordinal;
    FARPROC proc;
  } rows[] = {
      {1, (FARPROC)QTRANLIB_WEP}, {2, (FARPROC)ADDTOQUEUE}, {3, (FARPROC)SETRUNNING}, {4, (FARPROC)PROCESSQUEUE},
      {5, (FARPROC)ISSESSIONBUSY}, {6, (FARPROC)LISTALLQUEUE}, {7, (FARPROC)LISTSPECIFICENTRY},
      {8, (FARPROC)DELETEENTRY}, {9, (FARPROC)SHOWMSGES}, {10, (FARPROC)UPDATEBYTECOUNT},
      {11, (FARPROC)GETSESSIONNO}, {12, (FARPROC)STATUSLISTBOXHNDL}, {13, (FARPROC)SETFILECURSOR},
      {14, (FARPROC)CHECKUSERABORT}, {15, (FARPROC)LOGRECORD}, {16, (FARPROC)COMPRESSLOGFILES},
      {17, (FARPROC)INCRUSERABORTREQUEST}, {18, (FARPROC)UPDATEDIRECTION}, {19, (FARPROC)RESETLOGFILES},
      {20, (FARPROC)COPYFILE},
  };
  // MAKEINTRESOURCE passes the number in place of a name pointer, which makes GetProcAddress
  // search by ordinal.
  for (const Row& r : rows) EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCE(r.ordinal)), r.proc) << r.ordinal;
  // Equal addresses do not show that the pointer can be called, so one export is also called
  // through the type a client would use. 'c' is the third letter and gives 2.
  auto get_session = (SHORT(*)(char))GetProcAddress(lib, MAKEINTRESOURCE(QTRANLIB_ORD_GETSESSIONNO));
  EXPECT_EQ(get_session('c'), 2);
  EXPECT_EQ(QTRANLIB_WEP(0), 1);
  EXPECT_EQ(GetProcAddress(lib, "WEP"), (FARPROC)QTRANLIB_WEP);
}

// Two senders just read the PC file and can share it, while a receiver writes it. The last row has
// two receivers on different files, which shows that receiving alone is no conflict.
TEST_F(QueueTest, TheSamePcFileIsRefusedOnlyWhenEitherSideReceives) {
  struct Case {
    char running, next;
    const char* next_file;
    SHORT result;
  } cases[] = {
      {'S', 'S', "C:\\DATA\\A.TXT", QTRAN_RUNNING},   {'S', 'R', "C:\\DATA\\A.TXT", QTRAN_FILE_IN_USE},
      {'R', 'S', "C:\\DATA\\A.TXT", QTRAN_FILE_IN_USE}, {'R', 'R', "C:\\DATA\\A.TXT", QTRAN_FILE_IN_USE},
      {'R', 'R', "C:\\DATA\\B.TXT", QTRAN_RUNNING},
  };
  for (const Case& c : cases) {
    FTB a = make_ftb('A', "first", "C:\\DATA\\A.TXT", c.running);
    FTB b = make_ftb('B', "second", c.next_file, c.next);
    ASSERT_EQ(SETRUNNING(0, &a), QTRAN_RUNNING);
    EXPECT_EQ(SETRUNNING(1, &b), c.result) << c.running << " then " << c.next << " " << c.next_file;
    EXPECT_EQ(ISSESSIONBUSY(1), c.result == QTRAN_RUNNING ? 1 : 0);
    // Both sessions are ended, even in rows where session 1 was refused and holds nothing. If
    // session 0 stayed taken, the next row's first SETRUNNING would be refused.
    PROCESSQUEUE(0, 0);
    PROCESSQUEUE(0, 1);
  }
  EXPECT_EQ(memory_live_local_blocks(), 0u) << "every copy freed";
}

TEST_F(QueueTest, MemoryShortageRefusesWithoutLeaking) {
  FTB f = make_ftb('C', "job", "C:\\X.TXT", 'S');
  size_t before = memory_live_local_blocks();
  // The failure hits the next allocation and is then used up, which is why the same SETRUNNING
  // call succeeds a few lines later without a reset.
  memory_fail_nth_allocation(1);
  EXPECT_EQ(SETRUNNING(2, &f), QTRAN_NO_MEMORY);
  EXPECT_EQ(ISSESSIONBUSY(2), 0);
  ASSERT_EQ(SETRUNNING(2, &f), QTRAN_RUNNING);
  memory_fail_nth_allocation(1);
  EXPECT_EQ(ADDTOQUEUE(2, &f), 0);
  // The baseline was taken before SETRUNNING, so the one extra block is the running transfer's
  // copy; the refused ADDTOQUEUE has left nothing behind.
  EXPECT_EQ(memory_live_local_blocks(), before + 1) << "only the running copy";
  EXPECT_EQ(PROCESSQUEUE(0, 2), 1);
  EXPECT_TRUE(g_started.empty()) << "nothing was queued";
}

// -1 and 26 are the nearest numbers outside the range 0 to 25 that the letters give; -32768 is the
// lowest SHORT. GETSESSIONNO itself returns -1 for a character that is no letter, so a caller can
// pass that value straight on.
TEST_F(QueueTest, SessionNumbersOutsideTheTableAreRefused) {
  FTB f = make_ftb('A', "job", "C:\\X.TXT", 'S');
  for (SHORT n : {(SHORT)-1, (SHORT)26, (SHORT)300, (SHORT)-32768}) {
    EXPECT_EQ(ISSESSIONBUSY(n), 0);
    EXPECT_EQ(SETRUNNING(n, &f), QTRAN_NO_MEMORY);
    EXPECT_EQ(ADDTOQUEUE(n, &f), 0);
    EXPECT_EQ(PROCESSQUEUE(0, n), 0);
    EXPECT_EQ(LOGRECORD(QTRAN_LOG_DATED, n, "x", 1), QTRAN_LOG_ERROR);
    EXPECT_EQ(CHECKUSERABORT(n, 1), 0);
    // These three calls are made without checking a result; they must return and, as the block
    // count at the end shows, leave no memory allocated.
    INCRUSERABORTREQUEST(n);
    UPDATEBYTECOUNT(n, 5);
    UPDATEDIRECTION(n, 'R');
    // A refused session hands the given position back as the result, here 7.
    EXPECT_EQ(SETFILECURSOR(n, 7), 7);
  }
  EXPECT_EQ(memory_live_local_blocks(), 0u);
}

// The second argument of CHECKUSERABORT selects the action: 1 reads the count and leaves it as it
// is, 0 clears it. Session 4 reads 1 both before and after session 3 is cleared, so neither the
// reading nor the clearing touches it.
TEST_F(QueueTest, AbortRequestsCountUntilReset) {
  INCRUSERABORTREQUEST(3);
  INCRUSERABORTREQUEST(3);
  INCRUSERABORTREQUEST(4);
  EXPECT_EQ(CHECKUSERABORT(3, 1), 2);
  EXPECT_EQ(CHECKUSERABORT(4, 1), 1);
  CHECKUSERABORT(3, 0);
  EXPECT_EQ(CHECKUSERABORT(3, 1), 0);
  EXPECT_EQ(CHECKUSERABORT(4, 1), 1) << "another session keeps its count";
}

TEST_F(QueueTest, AnEmptyQueueEndsTheRunningTransferAndStartsNothing) {
  FTB f = make_ftb('D', "job", "C:\\X.TXT", 'S');
  ASSERT_EQ(SETRUNNING(3, &f), QTRAN_RUNNING);
  EXPECT_EQ(ISSESSIONBUSY(3), 1);
  // The result is 1 although nothing was started: an empty queue counts as success, and 0 is left
  // for a start that did not work.
  EXPECT_EQ(PROCESSQUEUE(0, 3), 1);
  EXPECT_EQ(ISSESSIONBUSY(3), 0);
  EXPECT_TRUE(g_started.empty());
  EXPECT_EQ(memory_live_local_blocks(), 0u);
}

// One PROCESSQUEUE call ends the session's running transfer and starts the head of its queue, so
// three queued transfers need three calls and a fourth to end the last engine.
TEST_F(QueueTest, QueuedTransfersStartMinimisedInTheirOrderOnePerEndedTransfer) {
  g_standin_session = 1;
  FTB running = make_ftb('B', "running", "C:\\R.TXT", 'S');
  ASSERT_EQ(SETRUNNING(1, &running), QTRAN_RUNNING);
  const char* commands[] = {"QMTSO /e first B", "QMCMS /e second B", "QMTSO /e third B"};
  for (const char* c : commands) {
    FTB q = make_ftb('B', "queued", "C:\\Q.TXT", 'S', c);
    ASSERT_EQ(ADDTOQUEUE(1, &q), 1);
  }
  // The baseline is taken after queueing, so inside the loop a difference could come just from the
  // command block made for a start.
  size_t globals = memory_live_global_blocks();
  const char* programs[] = {"QMTSO", "QMCMS", "QMTSO"};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(PROCESSQUEUE(0, 1), 1);
    // The started program is a task of its own; it has to run before its record in g_started can
    // be examined.
    desktop_run();
    ASSERT_EQ(g_started.size(), (size_t)i + 1);
    const StartedProgram& p = g_started.back();
    EXPECT_EQ(p.program, programs[i]);
    // Both program names are five characters long, so "QMTSO /e first B" leaves " /e first B". The
    // block keeps the space that followed the name.
    EXPECT_EQ(p.block, std::string(commands[i]).substr(5));
    EXPECT_EQ(p.show, SW_SHOWMINNOACTIVE);
    // rfind with position 0 tests for a prefix. The digits after "/gm=" are the block's handle,
    // which the test cannot know beforehand.
    EXPECT_EQ(p.cmdline.rfind("/gm=", 0), 0u) << p.cmdline;
    // The engine's own SETRUNNING can succeed only if the ended transfer was taken off the session
    // before the new one asked for it.
    EXPECT_EQ(p.set_running, QTRAN_RUNNING) << "the started engine runs on the freed session";
    EXPECT_EQ(memory_live_global_blocks(), globals) << "the command block is freed after the start";
  }
  // This call ends the third engine and finds the queue empty, so the number of starts stays at 3.
  EXPECT_EQ(PROCESSQUEUE(0, 1), 1);
  EXPECT_EQ(g_started.size(), 3u);
  EXPECT_EQ(memory_live_local_blocks(), 0u);
}

// A bare program name is put behind defaultpath, with a backslash added where the directory does
// not end in one; with an empty defaultpath it stays bare. A name that brings its own path ignores
// defaultpath, and its line carries a space after the handle. The last row shows that a slash ends
// the name as a space does, so its block is "/e a" without a leading space.
TEST_F(QueueTest, TheStartLineNamesTheProgramWithItsPathOrFromTheSuiteDirectory) {
  struct Case {
    const char* defaultpath;
    const char* program_command;
    const char* line_head;   // before the handle
    const char* line_tail;   // after the handle
    const char* block;
  } cases[] = {
      {"", "QMTSO /e a", "QMTSO /gm=", "", " /e a"},
      {"C:\\ZUR", "QMTSO /e a", "C:\\ZUR\\QMTSO /gm=", "", " /e a"},
      {"C:\\ZUR\\", "QMCMS /e a", "C:\\ZUR\\QMCMS /gm=", "", " /e a"},
      {"C:\\ZUR", "C:\\BIN\\QMTSO.EXE /e a", "C:\\BIN\\QMTSO.EXE /gm=", " ", " /e a"},
      {"", "\\BIN\\QMCMS /e a", "\\BIN\\QMCMS /gm=", " ", " /e a"},
      {"", "QMTSO/e a", "QMTSO /gm=", "", "/e a"},
  };
  for (const Case& c : cases) {
    g_started.clear();
    set_win_ini("defaultpath", c.defaultpath);
    FTB q = make_ftb('E', "queued", "C:\\Q.TXT", 'S', c.program_command);
    ASSERT_EQ(ADDTOQUEUE(4, &q), 1);
    ASSERT_EQ(PROCESSQUEUE(0, 4), 1) << c.program_command;
    ASSERT_EQ(g_started.size(), 1u);
    EXPECT_EQ(g_started[0].block, c.block);
    // The stand-in sees the line after its program's name; the box of a failed start shows all.
    std::string rest = std::string(c.line_head).substr(std::string(c.line_head).find(" /gm=") + 1);
    const std::string& got = g_started[0].cmdline;
    ASSERT_EQ(got.rfind(rest, 0), 0u) << got;
    // The search starts behind "/gm=" and skips the handle's digits. For "/gm=12 " it stops at
    // index 6 and the tail is " "; for "/gm=12" it finds nothing, and taking got.size() instead
    // makes the tail empty.
    size_t digits = got.find_first_not_of("0123456789", rest.size());
    EXPECT_EQ(got.substr(digits == std::string::npos ? got.size() : digits), c.line_tail) << c.program_command;
  }
}

// WinExec reports failure with a value below 32, and that value appears in the box: 2 for a
// program that was not found, 0 for lack of memory. The failed transfer leaves the queue, but the
// one behind it is not started in the same call.
TEST_F(QueueTest, AStartFailureIsReportedWithTheWholeLineAndTheQueueWaits) {
  struct Case {
    const char* command;
    int winexec_fail;
    UINT text;
    const char* result;
  } cases[] = {
      {"NOSUCH /e x", 0, QTRANR_START_NOT_FOUND, "2"},
      {"QMTSO /e x", 1, QTRANR_START_NO_MEMORY, "0"},
  };
  for (const Case& c : cases) {
    desktop_boxes_clear();
    set_win_ini("defaultpath", "C:\\ZUR");
    FTB bad = make_ftb('F', "bad", "C:\\Q.TXT", 'S', c.command);
    FTB good = make_ftb('F', "good", "C:\\Q.TXT", 'S', "QMCMS /e good");
    ASSERT_EQ(ADDTOQUEUE(5, &bad), 1);
    ASSERT_EQ(ADDTOQUEUE(5, &good), 1);
    size_t globals = memory_live_global_blocks();
    // The knob makes the given number of starts fail. With 1 the bad transfer uses it up, and the
    // good one then starts normally.
    desktop_knob_winexec_fail(c.winexec_fail);
    EXPECT_EQ(PROCESSQUEUE(0, 5), 0);
    EXPECT_EQ(memory_live_global_blocks(), globals);
    ASSERT_EQ(desktop_boxes().size(), 1u);
    const MessageBoxRecord& box = desktop_boxes()[0];
    EXPECT_EQ(box.caption, "QTRANLIB");
    EXPECT_TRUE(box.flags & MB_SYSTEMMODAL);
    char format[256], want[1024];
    LoadString(LoadLibrary(QTRANR_NAME), c.text, format, sizeof format);
    // strcspn gives the length up to the first space, so "NOSUCH /e x" yields the six characters
    // "NOSUCH".
    std::string program(c.command, std::strcspn(c.command, " "));
    std::string line = "C:\\ZUR\\" + program + " /gm=";
    // The expected line stops at "/gm=" because the handle number behind it is not known to the
    // test.
    EXPECT_NE(box.text.find(line), std::string::npos) << box.text;
    // Building the expected text from the loaded format avoids repeating its wording here. Just
    // the first ten characters are compared, since the arguments passed are placeholders for the
    // real line and error number.
    wsprintf(want, format, "", 0);
    EXPECT_EQ(box.text.substr(0, 10), std::string(want).substr(0, 10));
    EXPECT_NE(box.text.find("error " + std::string(c.result)), std::string::npos) << box.text;
    EXPECT_TRUE(g_started.empty());
    // The next transfer waits for the next end on the session.
    EXPECT_EQ(PROCESSQUEUE(0, 5), 1);
    ASSERT_EQ(g_started.size(), 1u);
    EXPECT_EQ(g_started[0].program, "QMCMS");
    g_started.clear();
  }
  EXPECT_EQ(memory_live_local_blocks(), 0u);
}

// Unlike a failed start, which drops the transfer, a missing block is found before anything is
// launched, so the transfer keeps its place and the second call starts it. Both cases return 0.
TEST_F(QueueTest, ACommandBlockShortageLeavesTheTransferQueued) {
  FTB q = make_ftb('G', "queued", "C:\\Q.TXT", 'S', "QMTSO /e later");
  ASSERT_EQ(ADDTOQUEUE(6, &q), 1);
  memory_fail_nth_allocation(1);
  EXPECT_EQ(PROCESSQUEUE(0, 6), 0);
  EXPECT_TRUE(g_started.empty());
  EXPECT_EQ(PROCESSQUEUE(0, 6), 1);
  ASSERT_EQ(g_started.size(), 1u);
  EXPECT_EQ(g_started[0].block, " /e later");
}

// The setting travels with the queued copy. It is off at ADDTOQUEUE and on again before the start,
// and the started engine's LOGRECORD still answers QTRAN_LOG_OFF without creating the log file.
TEST_F(QueueTest, AQueuedTransferKeepsTheLogStateReadWhenItWasQueued) {
  g_standin_session = 7;
  FTB running = make_ftb('H', "running", "C:\\R.TXT", 'S');
  ASSERT_EQ(SETRUNNING(7, &running), QTRAN_RUNNING);
  set_ini("LogState", "0");
  FTB q = make_ftb('H', "quiet", "C:\\Q.TXT", 'S');
  ASSERT_EQ(ADDTOQUEUE(7, &q), 1);
  set_ini("LogState", "1");
  ASSERT_EQ(PROCESSQUEUE(0, 7), 1);
  ASSERT_EQ(g_started.size(), 1u);
  EXPECT_EQ(LOGRECORD(QTRAN_LOG_DATED, 7, "hello", 5), QTRAN_LOG_OFF);
  EXPECT_FALSE(file_exists(log_path('H')));
  // The next transfer started directly reads the ini file again.
  PROCESSQUEUE(0, 7);
  FTB direct = make_ftb('H', "direct", "C:\\D.TXT", 'S');
  ASSERT_EQ(SETRUNNING(7, &direct), QTRAN_RUNNING);
  EXPECT_EQ(LOGRECORD(QTRAN_LOG_DATED, 7, "hello", 5), 0);
}

// A start leaves the queued transfer's log state for the engine's SETRUNNING to pick up. If a
// failed start left it behind, the unrelated direct transfer on session 8 would inherit "off" and
// its record would be refused.
TEST_F(QueueTest, AFailedStartDoesNotHandItsLogStateToTheNextTransfer) {
  set_ini("LogState", "0");
  FTB q = make_ftb('I', "bad", "C:\\Q.TXT", 'S', "NOSUCH /e x");
  ASSERT_EQ(ADDTOQUEUE(8, &q), 1);
  set_ini("LogState", "1");
  EXPECT_EQ(PROCESSQUEUE(0, 8), 0);
  FTB direct = make_ftb('I', "direct", "C:\\D.TXT", 'S');
  ASSERT_EQ(SETRUNNING(8, &direct), QTRAN_RUNNING);
  EXPECT_EQ(LOGRECORD(QTRAN_LOG_DATED, 8, "logged", 6), 0);
}

TEST_F(QueueTest, FieldsWithoutTheirNulStayInsideTheRecord) {
  FTB f;
  // Filling the whole record with 'x' also overwrites the terminators, so a copy or display that
  // relies on a NUL would run on into the neighbouring field.
  std::memset(&f, 'x', sizeof f);
  f.session[0] = 'J';
  f.direction = 'S';
  // Six characters are copied without a NUL, so the command runs from "QMTSO " through 'x' to the
  // end of its field. The block is therefore one space and FTB_PROGRAM_COMMAND_LEN - 6 times 'x'.
  std::memcpy(f.program_command, "QMTSO ", 6);
  ASSERT_EQ(ADDTOQUEUE(9, &f), 1);
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  ASSERT_EQ(list_lines().size(), 1u);
  EXPECT_EQ(fields(0)[0], std::string(FTB_DESCRIPTION_LEN, 'x'));
  EXPECT_EQ(LISTSPECIFICENTRY(0), 1);
  EXPECT_EQ(detail(2), std::string(FTB_HOST_FILE_LEN, 'x'));
  ASSERT_EQ(PROCESSQUEUE(0, 9), 1);
  ASSERT_EQ(g_started.size(), 1u);
  EXPECT_EQ(g_started[0].block, " " + std::string(FTB_PROGRAM_COMMAND_LEN - 6, 'x'));
}

TEST_F(QueueTest, CopyFileCopiesInStepsAndNeverCreatesATargetWithoutSource) {
  std::string content;
  // 7 and 256 have no common factor, so the first 256 bytes take on each byte value once. Zero
  // bytes and line ends are among them, which would expose a copy made as text.
  for (int i = 0; i < 1000; i++) content += (char)(i * 7);
  write_file(dir + "/src.bin", content);
  std::string dos = log_file_name(0);
  // Cutting ten characters, the log's file name, off the path leaves the directory as the library
  // sees it; dir names the same place for the test's own file calls.
  std::string base = dos.substr(0, dos.size() - 10);
  EXPECT_EQ(COPYFILE((base + "src.bin").c_str(), (base + "dst.bin").c_str()), 0);
  EXPECT_EQ(read_file(dir + "/dst.bin"), content);
  // A missing source also returns 0, so the absent target is what tells the two outcomes apart.
  EXPECT_EQ(COPYFILE((base + "none.bin").c_str(), (base + "new.bin").c_str()), 0);
  EXPECT_FALSE(file_exists(dir + "/new.bin"));
  EXPECT_EQ(files_open_count(), 0u);
}

TEST_F(QueueTest, UpdatingTheDirectionChangesTheRunningTransferOnly) {
  FTB f = make_ftb('K', "job", "C:\\X.TXT", 'S');
  ASSERT_EQ(SETRUNNING(10, &f), QTRAN_RUNNING);
  UPDATEDIRECTION(10, 'R');
  FTB other = make_ftb('L', "other", "C:\\X.TXT", 'S');
  // Both transfers were set up as senders of the same file and could have shared it. The refusal
  // proves that UPDATEDIRECTION changed the library's own copy, as f still says 'S'.
  EXPECT_EQ(SETRUNNING(11, &other), QTRAN_FILE_IN_USE) << "the running transfer now receives";
  UPDATEDIRECTION(12, 'R');
  EXPECT_EQ(ISSESSIONBUSY(12), 0);
}

}  // namespace

namespace {

// Some words are left out on purpose, such as the one for receiving, to show what the library does
// when a text is missing.
const StringResource kOtherWords[] = {
    {QTRANR_WORD_RUNNING, "in Arbeit"},
    {QTRANR_WORD_QUEUED, "a word much longer than fifteen"},
    {QTRANR_WORD_SEND, "senden"},
};
const ModuleResources kOtherResources = [] {
  ModuleResources r;
  r.strings = kOtherWords;
  r.string_count = DESKTOP_COUNT(kOtherWords);
  return r;
}();
DESKTOP_LIBRARY("QTESTR", nullptr, 0, &kOtherResources);

struct ResourceTest : QueueTest {
  // The library looks for its texts while loading, so the module name must be set between the
  // unload and the load.
  void reload(const char* resources) {
    FreeLibrary(lib);
    g_resource_module = resources;
    lib = LoadLibrary(QTRANLIB_NAME);
  }
  // The name is global and would otherwise carry over into later tests; it is put back before the
  // base class cleans up.
  void TearDown() override {
    g_resource_module = QTRANR_NAME;
    QueueTest::TearDown();
  }
};

TEST_F(ResourceTest, TheLibraryDoesNotLoadWithoutItsTexts) {
  desktop_boxes_clear();
  reload("NOSUCHR");
  // A LoadLibrary result below 32 is an error code and not a module handle.
  EXPECT_LT(lib, 32);
  ASSERT_EQ(desktop_boxes().size(), 1u);
  // This wording has to be built into the library, since the module that holds the texts is the
  // one that failed to load. It names QTRANR.DLL even though NOSUCHR was requested.
  EXPECT_EQ(desktop_boxes()[0].text, "Can not load Message file QTRANR.DLL, file transfer terminated");
  EXPECT_EQ(desktop_boxes()[0].caption, "QTRANLIB");
  EXPECT_TRUE(desktop_boxes()[0].flags & MB_SYSTEMMODAL);
  reload(QTRANR_NAME);
  EXPECT_GE(lib, 32);
}

TEST_F(ResourceTest, StatusWordsComeFromTheTextsAndKeepTheirLimit) {
  reload("QTESTR");
  ASSERT_GE(lib, 32);
  open_status();
  FTB f = make_ftb('A', "job", "C:\\A.TXT", 'S');
  ASSERT_EQ(SETRUNNING(0, &f), QTRAN_RUNNING);
  ASSERT_EQ(ADDTOQUEUE(0, &f), 1);
  // The first byte count moves the line from its initial word to the running word, which the
  // replacement texts supply as "in Arbeit".
  UPDATEBYTECOUNT(0, 3);
  EXPECT_EQ(fields(0)[2], "senden");
  EXPECT_EQ(fields(0)[4], "in Arbeit");
  EXPECT_EQ(fields(1)[4], "a word much lon") << "cut to 15 characters";
  FTB g = make_ftb('B', "job", "C:\\B.TXT", 'R');
  ASSERT_EQ(SETRUNNING(1, &g), QTRAN_RUNNING);
  ASSERT_EQ(list_lines().size(), 3u);
  EXPECT_EQ(fields(2)[2], "receive") << "a word the texts lack stays built in";
  EXPECT_EQ(fields(2)[4], "initializing");
}

// Changing the name after the library has loaded makes a later lookup fail. The failed start then
// has no text for its box, and the built-in message with the text's number appears instead.
TEST_F(ResourceTest, ATextThatCannotBeLoadedSaysWhichOneItWas) {
  g_resource_module = "NOSUCHR";
  FTB q = make_ftb('A', "bad", "C:\\Q.TXT", 'S', "NOSUCH /e x");
  ASSERT_EQ(ADDTOQUEUE(0, &q), 1);
  desktop_boxes_clear();
  EXPECT_EQ(PROCESSQUEUE(0, 0), 0);
  ASSERT_EQ(desktop_boxes().size(), 1u);
  EXPECT_EQ(desktop_boxes()[0].text, "Unable to load message file QTRANR.DLL for error no = 19.");
}

}  // namespace

namespace {

TEST_F(QueueTest, UnloadingTheLibraryDropsEveryTransferAndItsCopy) {
  FTB f = make_ftb('A', "job", "C:\\A.TXT", 'S');
  ASSERT_EQ(SETRUNNING(0, &f), QTRAN_RUNNING);
  ASSERT_EQ(ADDTOQUEUE(0, &f), 1);
  ASSERT_EQ(ADDTOQUEUE(0, &f), 1);
  INCRUSERABORTREQUEST(0);
  // One running copy and two queued ones make three blocks; abort requests are counted without a
  // block of their own.
  EXPECT_EQ(memory_live_local_blocks(), 3u);
  FreeLibrary(lib);
  EXPECT_EQ(memory_live_local_blocks(), 0u);
  lib = LoadLibrary(QTRANLIB_NAME);
  ASSERT_GE(lib, 32);
  EXPECT_EQ(ISSESSIONBUSY(0), 0);
  EXPECT_EQ(CHECKUSERABORT(0, 1), 0);
  EXPECT_EQ(PROCESSQUEUE(0, 0), 1);
  EXPECT_TRUE(g_started.empty());
}

}  // namespace

namespace {

// The two PC files differ and both transfers send, so the refusal comes from the occupied session,
// although the result code is the one used for a file conflict.
TEST_F(QueueTest, ASecondRunningTransferOnOneSessionIsRefused) {
  FTB first = make_ftb('A', "first", "C:\\A.TXT", 'S');
  FTB second = make_ftb('A', "second", "C:\\B.TXT", 'S');
  ASSERT_EQ(SETRUNNING(0, &first), QTRAN_RUNNING);
  HLOCAL running = g_sessq[0].running;
  EXPECT_EQ(SETRUNNING(0, &second), QTRAN_FILE_IN_USE);
  EXPECT_EQ(g_sessq[0].running, running) << "the first transfer keeps the session";
  EXPECT_EQ(memory_live_local_blocks(), 1u);
}

}  // namespace
