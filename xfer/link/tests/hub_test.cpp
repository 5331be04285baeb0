// The hub client module on its own: screen models, the result check, the key that the busy
// test repeats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xfer/link/hubclient.h"

namespace {

struct Report {
  int msg;
  std::string request;
  WORD code;
};
// Shared by the tests in this file and never emptied by the callback, so a test that counts
// reports must clear it first.
std::vector<Report> g_reports;

// Copies the request text, so a report stays readable after the callback returns; a null request
// becomes an empty string because std::string cannot be built from null.
void record(void*, int msg, const char* request, WORD code) {
  g_reports.push_back(Report{msg, request ? request : "", code});
}

TEST(HubClient, ModelOfThePresentationSpace) {
  // The last two rows pin the fallback: a size that matches no model, such as 2000 or 0, gives
  // model 2 and so 1920 cells.
  struct Case {
    WORD size;
    int model, cells;
  } cases[] = {{1920, 2, 1920}, {2560, 3, 2560}, {3440, 4, 3440}, {3564, 5, 3564}, {2000, 2, 1920}, {0, 2, 1920}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.size);
    EXPECT_EQ(hub_model_of(k.size), k.model);
    EXPECT_EQ(hub_model_cells(hub_model_of(k.size)), k.cells);
  }
  static_assert(HUB_COPY_SIZE == 80 + 3564, "the copy holds the status line and the largest space");
}

TEST(HubClient, ResultCheck) {
  struct Case {
    const char* name;
    bool result;
    WORD rc;
    WORD returned;
    int msg;   // 0: nothing reported
    bool lost;
  } cases[] = {
      {"success", true, 0, 0, 0, false},
      {"no result at all", false, 0, 0xFFFF, 74, false},
      {"an ordinary failure", true, SHUB_RC_NOTOWNER, SHUB_RC_NOTOWNER, 73, false},
      {"session lost: 9", true, 0x39, 0x39, 73, true},
      {"session lost: A", true, 0x41, 0x41, 73, true},
      {"session lost: colon", true, 0x3A, 0x3A, 73, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HubClient h{};
    h.report = record;
    g_reports.clear();
    // The null row never hands this result over, so its 0xFFFF must come from hub_check itself.
    SHUBRESULT r{};
    r.rc = k.rc;
    EXPECT_EQ(hub_check(&h, k.result ? &r : nullptr, "Request SendKey"), k.returned);
    EXPECT_EQ(h.lost, k.lost);
    if (!k.msg) {
      EXPECT_TRUE(g_reports.empty());
      continue;
    }
    // ASSERT rather than EXPECT, as the lines below index the first report.
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].msg, k.msg);
    EXPECT_EQ(g_reports[0].request, "Request SendKey");
    // Report 74 has no result to take a code from, so the code is compared for 73 only.
    if (k.msg == 73) {
      EXPECT_EQ(g_reports[0].code, k.rc);
    }
  }
}

TEST(HubClient, OnlyAidKeysAreRepeatedByTheBusyTest) {
  // Without an open session every request fails, which leaves the remembered key as the keys
  // themselves decide.
  HubClient h{};
  h.report = record;
  shub_send_key(&h, KEY_ENTER);
  EXPECT_EQ(h.last_aid, KEY_ENTER);
  // Neither a character nor an editing key may replace the remembered Enter.
  shub_send_key(&h, 'X');
  shub_send_key(&h, KEY_ERASE_EOF);
  EXPECT_EQ(h.last_aid, KEY_ENTER);
  shub_send_key(&h, KEY_PA1);
  EXPECT_EQ(h.last_aid, KEY_PA1);
  shub_send_key(&h, KEY_PF2);
  EXPECT_EQ(h.last_aid, KEY_PF2);
}

}  // namespace
