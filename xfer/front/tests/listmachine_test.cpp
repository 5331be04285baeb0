/*
 * Drives the host list state machine one idle call at a time against a fake host. A test sets a
 * pending request, steps the machine, paints the host's answer on the screen between steps, and
 * checks the state, the keys and the messages. The states seen here are 1 at rest, 8 ready to type
 * the command, 2 waiting for a page, 7 waiting for the user and 3 waiting for the host after the
 * quit key. Time is the fake host's counter, so no test really waits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xfer/front/qtran.h"

namespace {

// A host session on a screen the test writes, with the keys and boxes the machine produced.
struct FakeHost {
  FtScreen screen;
  std::vector<uint16_t> keys;
  std::vector<std::string> strings;
  std::vector<int> messages;
  std::vector<std::string> button_log;
  uint32_t now = 1000;
  int prepare_rc = 0;
  int deferred_posts = 0;

  FakeHost() {
    std::memset(&screen, 0, sizeof screen);
    screen.size = 1920;
    std::memset(screen.cells, 0x10, 1920);
    // The machine types nothing unless this cell is right: with 0 in it a request ends in message
    // 64.
    screen.status[2] = 0xDF;
    screen.cells[0] = 0xC1;  // an unprotected field from the top, cursor on its first position
    screen.cursor = 1;
  }
  void put(int row, int col, const std::string& t) {
    for (size_t i = 0; i < t.size(); ++i) screen.cells[row * 80 + col + (int)i] = t[i] == ' ' ? 0x10 : (uint8_t)t[i];
  }
  void cms_row(int row, const char* name, const char* type, char fmt, const char* lrecl, const char* recs) {
    put(row, 6, name);
    put(row, 15, type);
    put(row, 24, "A1");
    put(row, 27, std::string(1, fmt));
    put(row, 33, lrecl);
    put(row, 44, recs);
  }
  static FakeHost* of(void* c) { return static_cast<FakeHost*>(c); }
  // The callbacks capture nothing and find their host through ctx, so the FakeHost must outlive
  // the returned ops and stay at the same address.
  FtHostListOps ops() {
    FtHostListOps o{};
    o.ctx = this;
    o.prepare = [](void* c) { return of(c)->prepare_rc; };
    // The status and the cells are delivered by separate calls, as two separate reads: cells come
    // with read_ps, the cursor and the inhibited flag with read_status.
    o.read_status = [](void* c, FtScreen* s) {
      std::memcpy(s->status, of(c)->screen.status, sizeof s->status);
      s->cursor = of(c)->screen.cursor;
      s->size = of(c)->screen.size;
      s->inhibited = of(c)->screen.inhibited;
      return 0;
    };
    o.read_ps = [](void* c, FtScreen* s) {
      std::memcpy(s->cells, of(c)->screen.cells, sizeof s->cells);
      s->size = of(c)->screen.size;
      return 0;
    };
    o.send_key = [](void* c, uint16_t k) { of(c)->keys.push_back(k); return 0; };
    o.send_string = [](void* c, const char* t) { of(c)->strings.push_back(t); return 0; };
    o.write_cell = [](void* c, int pos, uint8_t cell) { of(c)->screen.cells[pos] = cell; return 0; };
    o.message = [](void* c, int text, long) { of(c)->messages.push_back(text); };
    o.buttons = [](void* c, int a, int b, int d) {
      // Three digits in the order List, Next, Cancel: "100" offers List alone and "011" offers the
      // other two.
      of(c)->button_log.push_back(std::to_string(a) + std::to_string(b) + std::to_string(d));
    };
    o.post_deferred = [](void* c) { of(c)->deferred_posts++; };
    o.now_ms = [](void* c) { return of(c)->now; };
    // Moves the clock instead of sleeping, so a test can measure a wait by the difference in now.
    o.wait_ms = [](void* c, uint32_t ms) { of(c)->now += ms; };
    return o;
  }
};

// A machine wired to its own fake host. ops points into the host member, so a Machine must not be
// copied or moved.
struct Machine {
  FTPROF profile{};
  FtHostList m;
  FakeHost host;
  FtHostListOps ops;
  explicit Machine(bool tso) {
    profile.quit_key = 3;
    profile.forward_key = 8;
    profile.timeout = 60;
    for (int i = 0; i < 256; ++i) m.xlt[i] = (i > 0x20 && i < 0x7F) ? (uint8_t)i : '?';
    m.xlt[0x10] = ' ';
    m.profile = &profile;
    m.tso = tso;
    ops = host.ops();
  }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) ft_host_list_idle(&m, &ops);
  }
};

const uint16_t PF3 = 0x8022, PF8 = 0x8027, ENTER = 0x800A, ERASE_EOF = 0x8206;

TEST(ListMachine, CmsListReadToItsEnd) {
  Machine t(false);
  t.m.host_file = "* EXEC";
  t.m.pending = FT_LIST_PENDING_LIST;
  t.step();  // prepare
  EXPECT_EQ(8, t.m.state);
  t.step();  // type the command
  ASSERT_EQ(2, t.m.state);
  // The field is erased before the command is typed, so that old text cannot trail behind it.
  EXPECT_EQ((std::vector<uint16_t>{ERASE_EOF, ENTER}), t.host.keys);
  EXPECT_EQ((std::vector<std::string>{"FILELIST * EXEC"}), t.host.strings);
  t.step();  // no page yet
  EXPECT_EQ(2, t.m.state);
  t.host.put(0, 10, "FILELIST");
  t.host.cms_row(2, "PROFILE", "EXEC", 'V', "72", "12");
  t.host.cms_row(3, "BIG", "DATA", 'F', "80", "120");
  t.host.screen.cells[4 * 80] = 0;
  t.step();  // the page, which ends the list
  EXPECT_EQ(3, t.m.state);
  ASSERT_EQ(2, t.m.cms.count);
  EXPECT_EQ("BIG\tDATA\tA1\tF\t9600\t", t.m.cms.lines[1]);
  // The quit key leaves the list on the host as soon as its end is read; one more step then brings
  // the machine back to rest.
  EXPECT_EQ(PF3, t.host.keys.back());
  t.step();  // the host settles
  EXPECT_EQ(1, t.m.state);
  EXPECT_EQ("100", t.host.button_log.back());
  EXPECT_TRUE(t.host.messages.empty());
}

TEST(ListMachine, OnePageAtATimeUntilNext) {
  Machine t(false);
  t.m.pending = FT_LIST_PENDING_LIST;
  t.step(2);
  t.host.put(0, 10, "FILELIST");
  t.host.cms_row(2, "A", "EXEC", 'V', "72", "1");
  t.host.put(3, 0, "X");  // another first cell ends the page only
  t.host.screen.cells[1919] = 0xC8;
  t.step();
  ASSERT_EQ(7, t.m.state);
  EXPECT_EQ("011", t.host.button_log.back());
  // Taking a page clears the top bit of the last cell, 0xC8 to 0x48, so it is no longer an
  // attribute. The host has to write the cell again before a page counts as new.
  EXPECT_EQ(0x48, t.host.screen.cells[1919]);  // marked as taken
  t.step();
  EXPECT_EQ(7, t.m.state);  // waits for the user
  t.m.pending = FT_LIST_PENDING_NEXT;
  t.step();
  EXPECT_EQ(2, t.m.state);
  EXPECT_EQ(PF8, t.host.keys.back());
  t.step();  // the last cell is no attribute yet: the same page is not taken twice
  EXPECT_EQ(1, t.m.cms.count);
  t.m.pending = FT_LIST_PENDING_CANCEL;
  t.step();
  EXPECT_EQ(1, t.m.state);
  EXPECT_EQ(67, t.host.messages.back());
}

TEST(ListMachine, PageThatNeverComes) {
  Machine t(false);
  // The limit counts looks at the screen, not milliseconds: the three steps below use it up while
  // the clock is not touched by the test.
  t.m.host_list_wait = 3;
  t.m.pending = FT_LIST_PENDING_LIST;
  t.step(2);
  t.step(3);
  EXPECT_EQ((std::vector<int>{89}), t.host.messages);
  EXPECT_EQ(3, t.m.state);  // the quit key went out; waiting for the host
  EXPECT_EQ(PF3, t.host.keys.back());
}

TEST(ListMachine, TimeoutEndsTheWait) {
  Machine t(false);
  t.profile.timeout = 2;
  t.m.pending = FT_LIST_PENDING_LIST;
  t.step(2);
  t.step();
  EXPECT_EQ("001", t.host.button_log.back());  // Cancel offered while waiting
  // The profile's timeout is in seconds, so 2500 ms is past the limit of 2.
  t.host.now += 2500;
  t.step();
  EXPECT_EQ(1, t.m.state);
  EXPECT_EQ((std::vector<int>{65}), t.host.messages);
  EXPECT_EQ("100", t.host.button_log.back());
}

TEST(ListMachine, RefusedCommandsLeaveListEnabled) {
  // Each case spoils one condition of an otherwise ready host. The machine must report it, type
  // nothing and return to rest.
  struct Case {
    const char* what;
    void (*spoil)(FakeHost&);
    int text;
  } cases[] = {
      {"protected field", [](FakeHost& h) { h.screen.cells[0] = 0xE0; }, 61},
      {"input inhibited", [](FakeHost& h) { h.screen.inhibited = 1; }, 60},
      {"status cell 2", [](FakeHost& h) { h.screen.status[2] = 0; }, 64},
  };
  for (const Case& c : cases) {
    Machine t(false);
    c.spoil(t.host);
    t.m.pending = FT_LIST_PENDING_LIST;
    t.step(3);
    EXPECT_EQ(1, t.m.state) << c.what;
    ASSERT_FALSE(t.host.messages.empty()) << c.what;
    EXPECT_EQ(c.text, t.host.messages[0]) << c.what;
    EXPECT_TRUE(t.host.strings.empty()) << c.what;
  }
}

TEST(ListMachine, FailedPreparationIsReportedOnce) {
  Machine t(true);
  t.host.prepare_rc = 1;
  t.m.member_request = true;
  t.step(3);
  // The request is dropped when the preparation fails; left standing, it would start again on the
  // next idle call.
  EXPECT_FALSE(t.m.member_request);
  EXPECT_EQ(1, t.m.state);
  t.m.deferred = true;
  t.step();
  EXPECT_EQ(1, t.host.deferred_posts);
}

TEST(ListMachine, TsoCatalogEndsAtReady) {
  Machine t(true);
  t.host.put(3, 1, "===>");  // positions 241-244: the prompt
  t.host.screen.cursor = 1;
  t.m.pending = FT_LIST_PENDING_LIST;
  t.step(2);
  ASSERT_EQ(2, t.m.state);
  EXPECT_EQ("LISTCAT", t.host.strings.at(0));
  EXPECT_EQ(2, t.m.page.first_row);
  t.host.put(2, 1, "NONVSAM ------- USER.PROJ.DATA");
  t.host.put(3, 1, "NONVSAM ------- USER.B                 ");
  t.host.put(4, 1, "READY");
  // The cursor leaves cell 1 for the row under READY, which ends the output there. Rows 2 and 3
  // are the list, and the blanks after USER.B are trimmed.
  t.host.screen.cursor = 5 * 80;
  t.step();
  EXPECT_EQ(1, t.m.state);
  ASSERT_EQ(2, t.m.datasets.count);
  EXPECT_EQ("PROJ.DATA", t.m.datasets.lines[0]);
  EXPECT_EQ("B", t.m.datasets.lines[1]);
}

TEST(ListMachine, KlippaKeyboardLockIsReset) {
  Machine t(false);
  t.m.session_open = true;
  t.m.klippa = true;
  // These three status cells together are the lock to be reset. While it stands the check answers
  // 1, meaning busy.
  t.host.screen.status[8] = 0xF6;
  t.host.screen.status[10] = 0x31;
  t.host.screen.status[11] = 0x85;
  EXPECT_EQ(1, ft_check_host_busy(&t.m, &t.ops));
  EXPECT_EQ((std::vector<uint16_t>{0x820A}), t.host.keys);  // nothing else sent yet
  // With a last key on record, the reset is followed by that key again, since the lock kept it
  // from taking effect.
  t.m.last_key = ENTER;
  EXPECT_EQ(1, ft_check_host_busy(&t.m, &t.ops));
  EXPECT_EQ(ENTER, t.host.keys.back());
  t.host.screen.status[8] = 0;
  uint32_t before = t.host.now;
  EXPECT_EQ(0, ft_check_host_busy(&t.m, &t.ops));
  // Once the lock has gone, the check still lets half a second pass before it reports the host as
  // free.
  EXPECT_EQ(before + 500, t.host.now);
}

}  // namespace
