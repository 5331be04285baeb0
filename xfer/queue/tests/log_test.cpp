// The session logs: the file and line format, the append position, the size limit, compaction,
// and the reader on logs that are cut short or damaged.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "fixture.h"

namespace {

// The line that starts each entry: 13 characters plus CR LF make a length of 15, so with the two
// length characters it takes 17 bytes. Deleting an entry changes its final "A".
const std::string kMarker = log_line("*-----------A");

TEST_F(QueueTest, TheFirstRecordCreatesTheSessionsLogInTheWriteDirectory) {
  EXPECT_FALSE(file_exists(log_path('B')));
  // Sessions are numbered from 0, so session 1 has the log with the letter B. The result is the
  // offset at which the record starts, which is 0 in a new file.
  EXPECT_EQ(LOGRECORD(QTRAN_LOG_ENTRY, 1, "my transfer", 11), 0);
  std::string name = log_file_name(1);
  EXPECT_EQ(name.substr(name.size() - 10), "qtranlog.B");
  std::string bytes = read_file(log_path('B'));
  ASSERT_GE(bytes.size(), 17u);
  EXPECT_EQ((BYTE)bytes[0], 0x40);
  EXPECT_EQ((BYTE)bytes[1], 0x4F);
  EXPECT_EQ(bytes, kMarker + log_line("my transfer"));
  EXPECT_FALSE(file_exists(log_path('A')));
}

TEST_F(QueueTest, RecordsOfEachTypeHaveTheirLayout) {
  struct Case {
    SHORT type;
    const char* text;
    SHORT length;
    std::string bytes;
  } cases[] = {
      {QTRAN_LOG_DATED, "0123456789abcdef", 16, "BD02/03/94,09:05:03 0123456789abcdef\r\n"},
      {QTRAN_LOG_PLAIN, "complete", 8, log_line("complete")},
      {QTRAN_LOG_PLAIN, "cut at the length", 6, log_line("cut at")},
      {QTRAN_LOG_PLAIN, "nul\0after", 9, log_line("nul")},
      {QTRAN_LOG_ENTRY, "", 0, kMarker + log_line("")},
  };
  LONG at = 0;
  std::string all;
  for (const Case& c : cases) {
    // Each record must start where the previous ones end, so the expected offset is the size of
    // all bytes gathered so far.
    EXPECT_EQ(LOGRECORD(c.type, 2, c.text, c.length), at) << c.text;
    all += c.bytes;
    at = (LONG)all.size();
  }
  EXPECT_EQ(read_file(log_path('C')), all);
  EXPECT_EQ(LOGRECORD(3, 2, "other", 5), QTRAN_LOG_ERROR) << "no other record types";
  EXPECT_EQ(read_file(log_path('C')), all);
}

TEST_F(QueueTest, TheNextRecordOverwritesThePaddingAtTheEnd) {
  std::string head = kMarker + log_line("old");
  write_file(log_path('D'), head + "\x1a\x1a\x1a");
  // The head is 17 + 7 = 24 bytes, and the record goes to offset 24, not behind the three padding
  // bytes.
  EXPECT_EQ(LOGRECORD(QTRAN_LOG_PLAIN, 3, "next", 4), (LONG)head.size());
  EXPECT_EQ(read_file(log_path('D')), head + log_line("next"));
  write_file(log_path('D'), head + std::string(40, '\0') + "\x1a");
  EXPECT_EQ(LOGRECORD(QTRAN_LOG_PLAIN, 3, "x", 1), (LONG)head.size());
  // The new record takes 5 bytes where 41 bytes of padding stood, so overwriting alone would leave
  // 36 of them. The file has to be cut to 29 bytes.
  EXPECT_EQ(read_file(log_path('D')), head + log_line("x")) << "no padding is left behind the record";
}

TEST_F(QueueTest, TheSizeLimitEmptiesALogAtTheStartOfAnEntry) {
  struct Case {
    const char* log_size;
    bool emptied;
  } cases[] = {{"5", true}, {"50", false}, {"999", false}, {"20", false}, {nullptr, false}};
  // Lines of 33 bytes add up to 6006 bytes, which is above the limit for a LogSize of 5 and below
  // it for 20.
  std::string old;
  while (old.size() < 6000) old += log_line("an old message of some length");
  for (const Case& c : cases) {
    set_ini("LogSize", c.log_size);
    write_file(log_path('E'), old);
    EXPECT_EQ(LOGRECORD(QTRAN_LOG_DATED, 4, "a message", 9), (LONG)old.size()) << "only entry starts trim";
    // Read again because the dated record has just made the log longer; the entry below must start
    // at this new end unless the log is emptied first.
    std::string now = read_file(log_path('E'));
    LONG at = LOGRECORD(QTRAN_LOG_ENTRY, 4, "new", 3);
    EXPECT_EQ(at, c.emptied ? 0 : (LONG)now.size()) << (c.log_size ? c.log_size : "default");
    EXPECT_EQ(read_file(log_path('E')), (c.emptied ? std::string() : now) + kMarker + log_line("new"));
  }
}

TEST_F(QueueTest, ResettingEmptiesOnlyLogsAboveTheLimit) {
  std::string big;
  while (big.size() < 6000) big += log_line("an old message of some length");
  std::string small = kMarker + log_line("small");
  struct Case {
    const char* log_size;
    bool emptied;
  } cases[] = {{"5", true}, {"100", false}, {"999", false}};
  for (const Case& c : cases) {
    set_ini("LogSize", c.log_size);
    write_file(log_path('A'), big);
    // A and Z are the first and last session letters, so both ends of the reset's range are
    // covered, one with a log to empty and one with a log to keep.
    write_file(log_path('Z'), small);
    RESETLOGFILES();
    EXPECT_EQ(read_file(log_path('A')).size(), c.emptied ? 0u : big.size()) << c.log_size;
    EXPECT_EQ(read_file(log_path('Z')), small);
    EXPECT_FALSE(file_exists(log_path('M'))) << "a missing log is not created";
  }
}

TEST_F(QueueTest, LoggingOffLeavesTheFileUntouched) {
  set_ini("LogState", "0");
  FTB f = make_ftb('F', "quiet", "C:\\Q.TXT", 'S');
  // The switch takes effect through a running transfer. While session 5 has one, each record type
  // returns QTRAN_LOG_OFF; after PROCESSQUEUE for that session the same setting no longer holds
  // records back.
  ASSERT_EQ(SETRUNNING(5, &f), QTRAN_RUNNING);
  for (SHORT type : {QTRAN_LOG_ENTRY, QTRAN_LOG_DATED, QTRAN_LOG_PLAIN})
    EXPECT_EQ(LOGRECORD(type, 5, "text", 4), QTRAN_LOG_OFF);
  EXPECT_FALSE(file_exists(log_path('F')));
  PROCESSQUEUE(0, 5);
  EXPECT_EQ(LOGRECORD(QTRAN_LOG_PLAIN, 5, "text", 4), 0) << "a session without a running transfer is logged";
}

TEST_F(QueueTest, ALongMessageIsCutAndTheFollowingLinesStillRead) {
  std::string lengthy(300, 'm');
  ASSERT_EQ(LOGRECORD(QTRAN_LOG_ENTRY, 6, lengthy.c_str(), (SHORT)lengthy.size()), 0);
  ASSERT_GT(LOGRECORD(QTRAN_LOG_DATED, 6, lengthy.c_str(), (SHORT)lengthy.size()), 0);
  ASSERT_GT(LOGRECORD(QTRAN_LOG_PLAIN, 6, "complete", 8), 0);
  std::string bytes = read_file(log_path('G'));
  // The two length characters can express 255 at most, 15 in each, so a message keeps 253
  // characters beside its CR LF. In a dated record the stamp uses 18 of these and leaves 235.
  EXPECT_EQ(bytes.substr(kMarker.size(), 2), "OO") << "n = 255";
  ASSERT_TRUE(open_session_log(6, 0));
  char line[300];
  std::vector<std::string> lines;
  while (read_log_line(line, sizeof line)) lines.push_back(line);
  close_session_log();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], std::string(253, 'm'));
  EXPECT_EQ(lines[2], "02/03/94,09:05:03 " + std::string(253 - 18, 'm'));
  EXPECT_EQ(lines[3], "complete");
}

// Each tail follows two good lines, so a count of 2 shows that the reader returned both and then
// stopped. "@A" means a length of 1, too short for CR LF, while "D@" promises 64 bytes and only 5
// follow.
TEST_F(QueueTest, TheReaderStopsAtDamageAndNeverWritesPastItsBuffer) {
  std::string good = kMarker + log_line("description");
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"nothing more", ""},
      {"padding", "\x1a\x1a"},
      {"not length characters", "01hello\r\n"},
      {"a length below 2", "@A"},
      {"a line cut short", std::string("D@") + "short"},
      {"a single byte", "A"},
  };
  for (const Case& c : cases) {
    write_file(log_path('H'), good + c.tail);
    ASSERT_TRUE(open_session_log(7, 0)) << c.what;
    char line[300];
    int count = 0;
    while (read_log_line(line, sizeof line)) count++;
    close_session_log();
    EXPECT_EQ(count, 2) << c.what;
  }
  // A buffer smaller than the text gets a cut, terminated copy.
  write_file(log_path('H'), good);
  ASSERT_TRUE(open_session_log(7, 0));
  // Four guard bytes follow the 8 that the reader is told about; they must still be "#" after the
  // cut read.
  char small[8 + 4];
  std::memset(small, '#', sizeof small);
  ASSERT_TRUE(read_log_line(small, 8));
  EXPECT_STREQ(small, "*------");
  EXPECT_EQ(std::string(small + 8, 4), "####");
  ASSERT_TRUE(read_log_line(small, 8)) << "the next line starts where the cut one ended";
  EXPECT_STREQ(small, "descrip");
  close_session_log();
}

TEST_F(QueueTest, TheReaderCrossesItsBufferBoundary) {
  std::string bytes;
  std::vector<std::string> want;
  // Each line has one more dot than the last, so line ends cannot stay aligned with a fixed block
  // size. The loop stops after 91 lines and 5086 bytes, and the number in each line makes a lost
  // or repeated one show.
  for (int i = 0; bytes.size() < 5000; i++) {
    std::string text = "line " + std::to_string(i) + std::string(i % 200, '.');
    want.push_back(text);
    bytes += log_line(text);
  }
  write_file(log_path('I'), bytes);
  ASSERT_TRUE(open_session_log(8, 0));
  char line[300];
  std::vector<std::string> got;
  while (read_log_line(line, sizeof line)) got.push_back(line);
  close_session_log();
  EXPECT_EQ(got, want);
}

TEST_F(QueueTest, OpeningAMissingLogFailsAndASecondCloseIsReported) {
  EXPECT_FALSE(open_session_log(9, 0));
  EXPECT_FALSE(open_session_log(-1, 0));
  desktop_boxes_clear();
  // The failed opens left no log open, so a single close is already one too many and brings up the
  // message box.
  close_session_log();
  ASSERT_EQ(desktop_boxes().size(), 1u);
  EXPECT_EQ(desktop_boxes()[0].text, "Second Close");
  EXPECT_EQ(desktop_boxes()[0].caption, "QTRANLIB");
}

TEST_F(QueueTest, CompactionKeepsTheLiveEntriesInOrder) {
  std::string first = kMarker + log_line("first") + log_line("02/03/94,09:05:03 one") + log_line("complete");
  std::string second = kMarker + log_line("second") + log_line("02/03/94,09:05:03 two");
  std::string third = kMarker + log_line("third") + log_line("02/03/94,09:05:03 three") + log_line("complete");
  write_file(log_path('J'), first + second + third);
  open_status();
  // Listing comes before deleting because DELETEENTRY takes an index into the list. Index 1 of
  // three is the middle entry.
  ASSERT_EQ(LISTALLQUEUE(), 1);
  ASSERT_EQ(list_lines().size(), 3u);
  ASSERT_EQ(DELETEENTRY(1), 1);
  std::string marked = second;
  // Offset 14 is the last character of the marker text, just before CR LF. Deleting only turns
  // this "A" into "D" and moves no bytes; the entry is taken out later by COMPRESSLOGFILES.
  marked[kMarker.size() - 3] = 'D';
  EXPECT_EQ(read_file(log_path('J')), first + marked + third);
  COMPRESSLOGFILES();
  EXPECT_EQ(read_file(log_path('J')), first + third);
  std::string name = log_file_name(9);
  EXPECT_EQ(files_open_count(), 0u);
  // The flag is cleared: a second compaction leaves the file alone even with a "D" in it.
  write_file(log_path('J'), marked);
  COMPRESSLOGFILES();
  EXPECT_EQ(read_file(log_path('J')), marked);
}

TEST_F(QueueTest, CompactionSkipsLinesBeforeTheFirstLiveMarker) {
  std::string junk = log_line("stray line");
  std::string live = kMarker + log_line("live") + log_line("complete");
  // Both entries have the same bytes, so the expected result does not depend on which one the list
  // shows at index 1.
  write_file(log_path('K'), junk + live + live);
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  ASSERT_EQ(DELETEENTRY(1), 1);
  COMPRESSLOGFILES();
  EXPECT_EQ(read_file(log_path('K')), live);
}

}  // namespace

namespace {

TEST_F(QueueTest, ALogThatCannotBeCreatedIsReportedWithItsName) {
  set_win_ini("privatepath", "C:\\NO\\SUCH\\DIR");
  // The name has to be built anew from the path just set, since the message below must show that
  // path.
  log_forget_name();
  desktop_boxes_clear();
  EXPECT_EQ(LOGRECORD(QTRAN_LOG_ENTRY, 0, "job", 3), QTRAN_LOG_ERROR);
  ASSERT_EQ(desktop_boxes().size(), 1u);
  EXPECT_EQ(desktop_boxes()[0].caption, "QTRANLIB");
  EXPECT_TRUE(desktop_boxes()[0].flags & MB_SYSTEMMODAL);
  EXPECT_NE(desktop_boxes()[0].text.find("C:\\NO\\SUCH\\DIR\\qtranlog.A"), std::string::npos)
      << desktop_boxes()[0].text;
  EXPECT_EQ(files_open_count(), 0u);
}

}  // namespace

namespace {

TEST_F(QueueTest, ACompactionThatCannotWriteLeavesTheLogAndTriesAgainLater) {
  std::string live = kMarker + log_line("live") + log_line("complete");
  write_file(log_path('L'), live + live);
  open_status();
  ASSERT_EQ(LISTALLQUEUE(), 1);
  ASSERT_EQ(DELETEENTRY(0), 1);
  // Taken after the deletion, so it holds the "D" marker that the failed compaction must leave in
  // place.
  std::string marked = read_file(log_path('L'));
  // A read-only log cannot be rewritten.
  ASSERT_EQ(chmod(log_path('L').c_str(), 0444), 0);
  desktop_boxes_clear();
  COMPRESSLOGFILES();
  EXPECT_EQ(read_file(log_path('L')), marked);
  ASSERT_EQ(desktop_boxes().size(), 1u);
  EXPECT_EQ(desktop_boxes()[0].caption, "QTRANLIB");
  // Write access is restored without deleting an entry again, so the second compaction can only
  // act on what the first one left pending.
  ASSERT_EQ(chmod(log_path('L').c_str(), 0644), 0);
  COMPRESSLOGFILES();
  EXPECT_EQ(read_file(log_path('L')), live) << "the deleted-entries flag stayed";
  EXPECT_EQ(files_open_count(), 0u);
}

}  // namespace
