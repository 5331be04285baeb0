// The status list of the front end: line formats and order, updates made by the queue and log
// operations while the dialog is open, details, messages and deletion.
#include <cstring>

#include "gdi/gdi.h"
#include "fixture.h"
#include "xfer/queue/qtranr.h"

namespace {

// The last field of a list line ties it to its source: 'R' or 'Q' with the handle of a running or
// queued record, 'L' with a position in the session's log.
std::string tag_of(char kind, HLOCAL h) { return std::string(1, kind) + std::to_string(h); }

struct StatusTest : QueueTest {
  LONG failed_entry = -1, complete_entry = -1;
  // Session A: a failed transfer, then a complete one.
  void two_finished_on_a() {
    // LOGRECORD returns the position of the entry it writes, which the tests need for the 'L'
    // tags. This entry never gets a "complete" record, and that is what makes it show as failed.
    failed_entry = LOGRECORD(QTRAN_LOG_ENTRY, 0, "C:\\JOBS\\Failed.FT", 17);
    LOGRECORD(QTRAN_LOG_DATED, 0, "QMTSO /R C:\\B.TXT A:BFILE DATA", 30);
    LOGRECORD(QTRAN_LOG_DATED, 0, "the host went away", 18);
    complete_entry = LOGRECORD(QTRAN_LOG_ENTRY, 0, "First Job", 9);
    LOGRECORD(QTRAN_LOG_DATED, 0, "QMTSO /S C:\\A.TXT A:AFILE DATA", 30);
    LOGRECORD(QTRAN_LOG_PLAIN, 0, "complete", 8);
  }
  // Session B: a running transfer as an engine starts it.
  HLOCAL running_on_b(const char* description = "C:\\X\\Running Job") {
    // The order follows an engine's start: claim the session, write the log entry, store its
    // position with SETFILECURSOR, then log the command. The handle is returned so that tests can
    // build the 'R' tag.
    FTB f = make_ftb('B', description, "C:\\R.TXT", 'S');
    EXPECT_EQ(SETRUNNING(1, &f), QTRAN_RUNNING);
    SETFILECURSOR(1, LOGRECORD(QTRAN_LOG_ENTRY, 1, description, (SHORT)std::strlen(description)));
    LOGRECORD(QTRAN_LOG_DATED, 1, "QMTSO /S C:\\R.TXT B:RFILE", 25);
    return g_sessq[1].running;
  }
  HLOCAL queue_on_b(const char* description, char direction = 'R') {
    FTB f = make_ftb('B', description, "C:\\Q.TXT", direction, "QMCMS /e queued B");
    EXPECT_EQ(ADDTOQUEUE(1, &f), 1);
    // ADDTOQUEUE reports just success, so the new record's handle is found by following the links
    // from the head to the last record, whose link is 0. The link is read while the record is
    // locked.
    HLOCAL h = g_sessq[1].head;
    for (;;) {
      FTB* ftb = lock_ftb(h);
      HLOCAL next = ftb->link;
      unlock_ftb(h);
      if (!next) return h;
      h = next;
    }
  }
};

// A line's width in the system font, as the message list measures it.
int text_width(const char* text) {
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  // GetTextExtent packs the height into the high word and the width into the low word. The
  // previous font is selected again before the DC is released.
  int w = (int)LOWORD(GetTextExtent(dc, text, (int)std::strlen(text)));
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  return w;
}

// A line shows the description without its directory and in lower case, so "C:\JOBS\Failed.FT"
// becomes "failed.ft". The byte column is blank for history and queued lines and starts at 0 for a
// running one; a direction other than 'S' or 'R', here 'X', reads "idle".
TEST_F(StatusTest, LinesAreGroupedBySessionHistoryThenRunningThenQueued) {
  two_finished_on_a();
  HLOCAL running = running_on_b();
  HLOCAL q1 = queue_on_b("One");
  HLOCAL q2 = queue_on_b("Two", 'X');
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  std::vector<std::string> want = {
      "failed.ft\tA\treceive\t \terror\tL" + std::to_string(failed_entry),
      "first job\tA\tsend\t \tcomplete\tL" + std::to_string(complete_entry),
      "running job\tB\tsend\t0\tinitializing\t" + tag_of('R', running),
      "one\tB\treceive\t \tqueued\t" + tag_of('Q', q1),
      "two\tB\tidle\t \tqueued\t" + tag_of('Q', q2),
  };
  EXPECT_EQ(list_lines(), want);
  EXPECT_EQ(listbox_stub_tabs(list), (std::vector<SHORT>{0, 50, 89, 143, 190, 250}));
  // An update replaces the line in the list box, which would lose the selection unless it is set
  // again; hence the selection is made before the count arrives.
  select(2);
  UPDATEBYTECOUNT(1, 1200);
  EXPECT_EQ(fields(2), (std::vector<std::string>{"running job", "B", "send", "1200", "running", tag_of('R', running)}));
  EXPECT_EQ(SendMessage(list, LB_GETSEL, 2, 0), 1) << "a rebuilt line keeps its selection";
  UPDATEBYTECOUNT(1, 0);
  EXPECT_EQ(fields(2)[3], "1200") << "a zero count leaves the line";
}

TEST_F(StatusTest, QueueOperationsKeepTheOpenListCurrent) {
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  EXPECT_TRUE(list_lines().empty());
  HLOCAL running = running_on_b();
  queue_on_b("One");
  queue_on_b("Two");
  FTB a = make_ftb('A', "On A", "C:\\A.TXT", 'S');
  ASSERT_EQ(SETRUNNING(0, &a), QTRAN_RUNNING);
  ASSERT_EQ(list_lines().size(), 4u);
  // Session A started last but sorts before B, so its line is inserted at index 0 and the lines of
  // B move down by one.
  EXPECT_EQ(fields(0)[1], "A") << "a running line goes to its session's place";
  EXPECT_EQ(fields(1)[5], tag_of('R', running));
  // The running transfer on B ends: its entry becomes history, and the started engine's
  // running line takes the place of the first queued line.
  LOGRECORD(QTRAN_LOG_PLAIN, 1, "complete", 8);
  g_standin_session = 1;
  ASSERT_EQ(PROCESSQUEUE(0, 1), 1);
  // The started engine's list update waits for the dialog's task (the driver here) to answer.
  desktop_run();
  ASSERT_EQ(g_started.size(), 1u);
  // The number stays at 4: A's running line, B's finished entry, B's new running line, and "Two"
  // still waiting. "One" has turned from a queued line into the running one.
  ASSERT_EQ(list_lines().size(), 4u);
  EXPECT_EQ(fields(1)[4], "complete");
  EXPECT_EQ(fields(1)[5][0], 'L');
  EXPECT_EQ(fields(2)[5], tag_of('R', g_sessq[1].running));
  EXPECT_EQ(fields(2)[0], " /e queued b") << "the stand-in's description is its command text";
  EXPECT_EQ(fields(3)[0], "two");
}

TEST_F(StatusTest, AFailedStartTakesItsQueuedLineAway) {
  open_status();
  running_on_b();
  FTB bad = make_ftb('B', "Bad", "C:\\Q.TXT", 'S', "NOSUCH /e");
  ASSERT_EQ(ADDTOQUEUE(1, &bad), 1);
  ASSERT_EQ(list_lines().size(), 2u);
  EXPECT_EQ(PROCESSQUEUE(0, 1), 0);
  ASSERT_EQ(list_lines().size(), 1u);
  // The ended transfer never logged "complete", so its history line reads "error". The failed
  // start was dropped from the queue and its line went with it.
  EXPECT_EQ(fields(0)[4], "error") << "only the ended transfer's history line is left";
}

// The state is checked on both paths, when the queue operations update the open list and when
// LISTALLQUEUE builds it anew. The transfers still occupy the session and the queue.
TEST_F(StatusTest, TransfersWithLoggingOffAreNotListed) {
  open_status();
  set_ini("LogState", "0");
  FTB f = make_ftb('C', "Quiet", "C:\\Q.TXT", 'S');
  ASSERT_EQ(SETRUNNING(2, &f), QTRAN_RUNNING);
  ASSERT_EQ(ADDTOQUEUE(2, &f), 1);
  EXPECT_TRUE(list_lines().empty());
  ASSERT_EQ(LISTALLQUEUE(), 1);
  EXPECT_TRUE(list_lines().empty());
  EXPECT_EQ(PROCESSQUEUE(0, 2), 1);
  EXPECT_TRUE(list_lines().empty());
}

TEST_F(StatusTest, AMessageOfTheSelectedRunningTransferShowsAtOnce) {
  running_on_b();
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  LOGRECORD(QTRAN_LOG_DATED, 1, "unseen", 6);
  EXPECT_TRUE(message_lines().empty()) << "the running line is not selected";
  select(0);
  LOGRECORD(QTRAN_LOG_DATED, 1, "bytes sent: 4096", 16);
  // A plain record is written to the log but not shown as a message; the box takes dated records,
  // so its single line comes from the call before.
  LOGRECORD(QTRAN_LOG_PLAIN, 1, "plain", 5);
  EXPECT_EQ(message_lines(), (std::vector<std::string>{"02/03/94,09:05:03 bytes sent: 4096"}));
  EXPECT_EQ(message_extent(), text_width("02/03/94,09:05:03 bytes sent: 4096"));
}

// The lines are, by index, the failed entry, the complete entry, the running transfer and the
// queued one.
TEST_F(StatusTest, MessagesOfAHistoryRunningOrQueuedLine) {
  two_finished_on_a();
  running_on_b();
  HLOCAL queued = queue_on_b("One");
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  ASSERT_EQ(SHOWMSGES(1), 1);
  EXPECT_EQ(message_lines(), (std::vector<std::string>{"02/03/94,09:05:03 QMTSO /S C:\\A.TXT A:AFILE DATA"}));
  ASSERT_EQ(SHOWMSGES(0), 1);
  EXPECT_EQ(message_lines(), (std::vector<std::string>{"02/03/94,09:05:03 QMTSO /R C:\\B.TXT A:BFILE DATA",
                                                       "02/03/94,09:05:03 the host went away"}))
      << "a failed entry's messages end at the next marker";
  // The horizontal extent follows the widest message, here the command line, and not the last one
  // added.
  EXPECT_EQ(message_extent(), text_width("02/03/94,09:05:03 QMTSO /R C:\\B.TXT A:BFILE DATA"));
  ASSERT_EQ(SHOWMSGES(2), 1);
  EXPECT_EQ(message_lines(), (std::vector<std::string>{"02/03/94,09:05:03 QMTSO /S C:\\R.TXT B:RFILE"}));
  // A queued transfer has logged nothing yet, so the message list is emptied and the record's
  // handle comes back in place of 1.
  EXPECT_EQ(SHOWMSGES(3), (SHORT)queued);
  EXPECT_TRUE(message_lines().empty());
  // The list is filled again first; otherwise the following call with -1 would have nothing to
  // clear and would prove nothing. Index -1 means no line and succeeds, whereas 40, a line that
  // does not exist, returns 0.
  ASSERT_EQ(SHOWMSGES(1), 1);
  EXPECT_EQ(SHOWMSGES(-1), 1);
  EXPECT_TRUE(message_lines().empty());
  EXPECT_EQ(message_extent(), 0);
  EXPECT_EQ(SHOWMSGES(40), 0);
}

// Lines are deleted from the bottom up, so the indexes of those still to be tested do not shift.
TEST_F(StatusTest, DeletingALineDependsOnWhatItStandsFor) {
  two_finished_on_a();
  running_on_b();
  queue_on_b("One");
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  ASSERT_EQ(list_lines().size(), 4u);
  // Queued: out of the queue, so it never starts.
  ASSERT_EQ(DELETEENTRY(3), 1);
  EXPECT_EQ(g_sessq[1].head, 0);
  EXPECT_EQ(list_lines().size(), 3u);
  // Running: an abort request; the line stays until the engine ends.
  ASSERT_EQ(DELETEENTRY(2), 1);
  // The library does not stop the engine itself; it raises the session's abort count, which the
  // engine has to poll.
  EXPECT_EQ(CHECKUSERABORT(1, 1), 1);
  EXPECT_EQ(list_lines().size(), 3u);
  // History: the marker reads "D" from now on.
  ASSERT_EQ(LISTSPECIFICENTRY(0), 1);
  ASSERT_EQ(SHOWMSGES(0), 1);
  ASSERT_EQ(DELETEENTRY(0), 1);
  EXPECT_EQ(detail(0), "");
  EXPECT_TRUE(message_lines().empty());
  std::string bytes = read_file(log_path('A'));
  // The marker starts two bytes after the recorded position and is 13 characters long: a star,
  // eleven dashes and a state letter. Overwriting that one letter keeps the file's length, so the
  // positions of later entries stay valid.
  EXPECT_EQ(bytes.substr(failed_entry + 2, 13), "*-----------D");
  EXPECT_EQ(bytes.substr(complete_entry + 2, 13), "*-----------A");
  ASSERT_EQ(LISTALLQUEUE(), 1);
  ASSERT_EQ(list_lines().size(), 2u);
  EXPECT_EQ(fields(0)[0], "first job");
  ASSERT_EQ(PROCESSQUEUE(0, 1), 1);
  EXPECT_TRUE(g_started.empty()) << "the deleted transfer never starts";
}

// The stored position is trusted only after the marker has been found there again. With other text
// in its place nothing is written and the line stays, so a log replaced behind the dialog's back
// is not damaged.
TEST_F(StatusTest, AHistoryLineWhoseLogChangedIsNotDeleted) {
  two_finished_on_a();
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  std::string other = log_line("a line where the marker was") + log_line("and more text after it");
  write_file(log_path('A'), other);
  EXPECT_EQ(DELETEENTRY(1), 0);
  EXPECT_EQ(read_file(log_path('A')), other);
  EXPECT_EQ(list_lines().size(), 2u);
  // With the file gone altogether, deletion and details fail in the same way, and no file handle
  // is left open.
  std::remove(log_path('A').c_str());
  EXPECT_EQ(DELETEENTRY(0), 0);
  EXPECT_EQ(LISTSPECIFICENTRY(0), 0);
  EXPECT_EQ(files_open_count(), 0u);
}

// The record after the entry is not a dated command, so direction and byte count are left out and
// the tag is the fourth field instead of the sixth. Code that reads tags by position must allow
// for this; details, messages and deletion all refuse such a line.
TEST_F(StatusTest, AnEntryStartingWithStarsHasFourFieldsAndNoDetails) {
  LONG at = LOGRECORD(QTRAN_LOG_ENTRY, 3, "Odd", 3);
  LOGRECORD(QTRAN_LOG_PLAIN, 3, "*** no command", 14);
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  EXPECT_EQ(fields(0), (std::vector<std::string>{"odd", "D", "error", "L" + std::to_string(at)}));
  EXPECT_EQ(LISTSPECIFICENTRY(0), 0);
  EXPECT_EQ(SHOWMSGES(0), 0);
  EXPECT_EQ(DELETEENTRY(0), 0);
}

// The words "SEND", "/S", "FR" and "FROM" mean sending, "RECEIVE", "/R" and "TO" mean receiving. A
// command with none of them gets "..", as the last row shows.
TEST_F(StatusTest, TheDirectionOfAHistoryLineComesFromItsFirstDatedLine) {
  struct Case {
    const char* dated;
    const char* word;
  } cases[] = {
      {"SEND C:\\A.TXT HOST", "send"},      {"QMTSO /S C:\\A B:X", "send"},
      {"COPY A FR B", "send"},              {"COPY A FROM B", "send"},
      {"RECEIVE C:\\A HOST", "receive"},    {"QMCMS /R C:\\A B:X", "receive"},
      {"EXPORT X TO PC(C:\\A)", "receive"}, {"LIST THE FILES", ".."},
  };
  // The comma keeps both calls in the loop body: an entry, then its dated command. The lines later
  // appear in the order of the table, so index i matches case i.
  for (const Case& c : cases) LOGRECORD(QTRAN_LOG_ENTRY, 4, "x", 1), LOGRECORD(QTRAN_LOG_DATED, 4, c.dated, (SHORT)std::strlen(c.dated));
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  ASSERT_EQ(list_lines().size(), DESKTOP_COUNT(cases));
  for (size_t i = 0; i < DESKTOP_COUNT(cases); i++) EXPECT_EQ(fields((int)i)[2], cases[i].word) << cases[i].dated;
}

// Two command shapes are split. With a plain PC path, the text before it is the command and the
// text after it the host file. With "PC(...)", the parentheses hold the PC file and the text
// before TO or FROM gives the host file: "EXPXX /A /B A B FROM PC(C:\Z)" splits into command
// "EXPXX /A /B", host file "A B " with its trailing space, and PC file "C:\Z". Text after the
// closing parenthesis is not shown, and parts that are missing stay empty.
TEST_F(StatusTest, TheDetailsOfAHistoryLineComeFromItsCommand) {
  struct Case {
    const char* dated;
    const char* pc_file;
    const char* host_file;
    const char* command;
  } cases[] = {
      {"QMTSO /S /E C:\\A.TXT B:AFILE (RECFM F", "C:\\A.TXT", "B:AFILE (RECFM F", "QMTSO /S /E"},
      {"CALL PROG /R C:\\B.TXT B:BFILE", "C:\\B.TXT", "B:BFILE", "CALL PROG /R"},
      {"EXPORT HOST.FILE TO PC(C:\\X.TXT) /Q", "C:\\X.TXT", "HOST.FILE ", "EXPORT"},
      {"IMPORT PC(C:\\Y.TXT) HOSTY", "C:\\Y.TXT", "", "IMPORT"},
      {"EXPXX /A /B A B FROM PC(C:\\Z)", "C:\\Z", "A B ", "EXPXX /A /B"},
      {"TRANSFER /X /Y AND MORE", "", "", "TRANSFER /X /Y"},
      {"QMTSO", "", "", "QMTSO"},
      {"EXPORT X TO PC(", "", "X ", "EXPORT"},
  };
  for (const Case& c : cases) {
    LOGRECORD(QTRAN_LOG_ENTRY, 5, "C:\\Jobs\\My Job", 14);
    LOGRECORD(QTRAN_LOG_DATED, 5, c.dated, (SHORT)std::strlen(c.dated));
  }
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  for (size_t i = 0; i < DESKTOP_COUNT(cases); i++) {
    const Case& c = cases[i];
    ASSERT_EQ(LISTSPECIFICENTRY((SHORT)i), 1) << c.dated;
    // The details keep the whole path of the description in lower case, whereas the list line
    // shows just its last part.
    EXPECT_EQ(detail(0), "c:\\jobs\\my job");
    EXPECT_EQ(detail(1), c.pc_file) << c.dated;
    EXPECT_EQ(detail(2), c.host_file) << c.dated;
    EXPECT_EQ(detail(3), c.command) << c.dated;
  }
}

TEST_F(StatusTest, TheDetailsOfARunningOrQueuedLineComeFromItsRecord) {
  running_on_b("C:\\X\\Running JOB");
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  ASSERT_EQ(LISTSPECIFICENTRY(0), 1);
  EXPECT_EQ(detail(0), "c:\\x\\running job");
  EXPECT_EQ(detail(1), "C:\\R.TXT");
  // The logged command names B:RFILE as host file. Getting the record's value instead shows that a
  // running line is not read from the log.
  EXPECT_EQ(detail(2), "HOST.FILE (RECFM F");
  EXPECT_EQ(detail(3), "QMTSO /S");
  EXPECT_EQ(LISTSPECIFICENTRY(1), 0);
  EXPECT_EQ(detail(0), "") << "a line not found empties the details";
}

// The rows cover handles that belong to no queued or running record, a line without a tag, an
// unknown tag letter, a position followed by a stray character, a lower-case session letter and an
// empty line.
TEST_F(StatusTest, LinesThatNameNothingAreNotFound) {
  open_status();
  const char* lines[] = {
      "x\tB\tsend\t \tqueued\tQ999", "x\tB\tsend\t0\trunning\tR1", "x\tB\tsend\t \tqueued",
      "x\tB\tsend\t \tqueued\tZ5", "x\tB\tsend\t \tcomplete\tL12x", "x\tb\tsend\t \tcomplete\tL0", "",
  };
  for (const char* l : lines) SendMessage(list, LB_ADDSTRING, 0, (LPARAM)l);
  // The loop goes one past the last line, so an index without a line is tried as well.
  for (SHORT i = 0; i < (SHORT)DESKTOP_COUNT(lines) + 1; i++) {
    EXPECT_EQ(LISTSPECIFICENTRY(i), 0) << i;
    EXPECT_EQ(SHOWMSGES(i), 0) << i;
    EXPECT_EQ(DELETEENTRY(i), 0) << i;
  }
  // The second row claims to be running on B; deleting it must not raise an abort request for
  // session 1.
  EXPECT_EQ(CHECKUSERABORT(1, 1), 0);
}

// Ending the transfer still succeeds and frees the session. The line cannot be turned into history
// without its log, so the user is warned and the list is rebuilt; the rebuild finds nothing to
// show, which brings the second box.
TEST_F(StatusTest, AnEndedTransferWhoseLogIsGoneIsReported) {
  running_on_b();
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  std::remove(log_path('B').c_str());
  desktop_boxes_clear();
  EXPECT_EQ(PROCESSQUEUE(0, 1), 1);
  ASSERT_EQ(desktop_boxes().size(), 2u);
  EXPECT_EQ(desktop_boxes()[0].text, "Data integrity of status/log file may be compromised");
  EXPECT_EQ(desktop_boxes()[0].caption, "qtranlib");
  EXPECT_EQ(desktop_boxes()[1].text, "No FTBs in Q");
  EXPECT_EQ(desktop_boxes()[1].caption, "");
  EXPECT_TRUE(list_lines().empty()) << "the list was made again";
}

TEST_F(StatusTest, ClosingTheDialogStopsEveryUpdate) {
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  // Passing zero for the handles detaches the library from the dialog. The list box still exists
  // here, so a stray update would be visible in it.
  EXPECT_EQ(STATUSLISTBOXHNDL(0, 0, 0, 0, 0, 0), 0);
  running_on_b();
  queue_on_b("One");
  UPDATEBYTECOUNT(1, 10);
  EXPECT_TRUE(list_lines().empty());
  EXPECT_EQ(LISTALLQUEUE(), 1);
  EXPECT_TRUE(list_lines().empty());
}

}  // namespace

namespace {

// The direction is stored at once, but the line is redrawn only when its byte count is not zero.
// After 80 bytes the change to '?' therefore shows immediately, as "idle", and the count is kept.
TEST_F(StatusTest, ADirectionChangeShowsOnceBytesHaveMoved) {
  running_on_b();
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  UPDATEDIRECTION(1, 'R');
  EXPECT_EQ(fields(0)[2], "send") << "no bytes yet: the line waits for the first count";
  UPDATEBYTECOUNT(1, 80);
  EXPECT_EQ(fields(0)[2], "receive");
  UPDATEDIRECTION(1, '?');
  EXPECT_EQ(fields(0)[2], "idle");
  EXPECT_EQ(fields(0)[3], "80");
}

}  // namespace
