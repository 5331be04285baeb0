// The TRANSFER and TLVNS stand-ins on a desktop with a small engine: TRANSFER opens its
// session and a channel for id 0x9700 and keeps the blocks the engine delivers; TLVNS keeps
// its command line.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "agent/xlt/xltb.h"
#include "outside.h"
#include "shub/shub.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

// State shared by the engine task and the test bodies. The hub is given the address of hub_status,
// so this object has to outlive the registration; SetUp resets it in place by assignment.
struct Engine {
  WORD hub_status = 0;
  HWND hwnd = 0;
  WORD channel_lt = 0;
  SFCHANNEL* channel = nullptr;
  std::vector<WORD> funcs;
} eng;

enum { MSG_DELIVER = 0x0400 + 1 };

// Answers every hub request with 1. On a channel open it also keeps the channel and its lt, which
// the test later needs to address a delivery.
WORD test_diproc(DIREQ* req, DIOUT*) {
  eng.funcs.push_back(req->func);
  if (req->func == DIF_SFOPEN) {
    eng.channel = DISFCHANNEL(req->lt);
    eng.channel_lt = req->lt;
  }
  // Clears the bit of value 4 and leaves the others, so 7 would become 3.
  eng.hub_status &= (WORD)~4;
  return 1;
}

LRESULT engine_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The test posts this message so that the delivery runs inside the engine's own task; wp carries
  // the lt of the channel. The first two bytes, 0x00 0x06, give the field's length including
  // themselves, matching the 6 bytes allocated.
  if (msg == MSG_DELIVER) {
    uint8_t* block = (uint8_t*)DIALLOCBLOCK(6);
    const uint8_t sf[6] = {0x00, 0x06, 0xD0, 0x11, 0xAA, 0xBB};
    std::memcpy(block, sf, 6);
    DIDELIVERSF((WORD)wp, block, 6);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

int engine_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = engine_wndproc;
  wc.hInstance = hinst;
  wc.lpszClassName = "OUTTENG";
  RegisterClass(&wc);
  eng.hwnd = CreateWindow("OUTTENG", "OUTTENG", 0, 0, 0, 10, 10, 0, 0, hinst, nullptr);
  DIREGISTERPROC(&test_diproc);
  // The one session declared is 'A', the letter that the TRANSFER command line in the test names.
  const SHUBSESSDECL table[1] = {{'A', 0, 4}};
  DIREGISTER(0, &eng.hub_status, table, 1);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}
DESKTOP_PROGRAM("OUTTENG", engine_main);

// Gives each test an empty hub, log and engine record, then starts the engine, which has to be
// there before TRANSFER asks for a session. Hub and log are reset before the desktop opens, so
// nothing from an earlier test is counted.
struct Outside : ::testing::Test {
  void SetUp() override {
    shub_reset();
    outside_log_clear();
    eng = Engine{};
    DesktopConfig cfg;
    cfg.virtual_clock = true;
    // A directory of its own: ctest -j runs the tests of this binary side by side.
    char tmpl[] = "/tmp/zur-outside-XXXXXX";
    // mkdtemp writes the final name into tmpl, so dir can only be set afterwards. If it fails, dir
    // stays empty and TearDown skips the removal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    cfg.windows_dir = dir;
    ASSERT_TRUE(desktop_open(cfg));
    ASSERT_GE(WinExec("OUTTENG", 1), 32u);
  }
  void TearDown() override {
    desktop_close();
    shub_reset();
    std::error_code ec;
    // The overload taking ec reports a failed removal there instead of throwing out of TearDown.
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

TEST_F(Outside, TransferOpensItsChannelAndKeepsTheDeliveredBlocks) {
  ASSERT_GE(WinExec("TRANSFER /e /o=-1 /w /A  A: ", 5), 32u);
  // Runs TRANSFER up to its wait for messages. The channel is open by then, and eng.channel_lt
  // holds the value the later post needs.
  desktop_run();
  ASSERT_EQ(outside_log().transfer_lines.size(), 1u);
  EXPECT_EQ(outside_log().transfer_channels, 1);
  ASSERT_NE(eng.channel, nullptr);
  EXPECT_EQ(eng.channel->kind, 1);
  ASSERT_EQ(eng.channel->data_length, 18);
  EXPECT_EQ(eng.channel->data[3], 0x97);
  EXPECT_EQ(eng.channel->data[eng.channel->id_position], 0x97);
  EXPECT_EQ(eng.channel->data[eng.channel->id_position + 1], 0x00);
  // TRANSFER is still waiting, so the second run carries the block from engine to hub to log.
  PostMessage(eng.hwnd, MSG_DELIVER, eng.channel_lt, 0);
  desktop_run();
  ASSERT_EQ(outside_log().transfer_blocks.size(), 1u);
  EXPECT_EQ(outside_log().transfer_blocks[0], (std::vector<uint8_t>{0x00, 0x06, 0xD0, 0x11, 0xAA, 0xBB}));
}

// Without a colon there is no session letter, so transfer_main returns 1 before it creates a
// window or registers with the hub.
TEST_F(Outside, TransferWithoutASessionEnds) {
  UINT h = WinExec("TRANSFER /e", 5);
  desktop_run();
  EXPECT_EQ(outside_log().transfer_channels, 0);
  EXPECT_EQ(desktop_task_exit_code(h), 1);
}

TEST_F(Outside, TlvnsKeepsItsCommandLineAndGetsItsTablesByName) {
  ASSERT_GE(WinExec("TLVNS /I=W SESS(A)", 0), 32u);
  desktop_run();
  EXPECT_EQ(outside_log().tlvns_lines, std::vector<std::string>{"/I=W SESS(A)"});
  // An empty list shows that the library loaded and its export was found, since either failure
  // would have logged a text.
  EXPECT_TRUE(outside_log().tlvns_messages.empty());
  ASSERT_EQ(outside_log().tlvns_xlat_rc, XLT_OK);
  // The same pair the library hands any caller for that request.
  BYTE t192[192], t256[256];
  // Zeroed apart from the two buffers, just as TLVNS fills its request, so the directly called
  // function must yield equal tables.
  XLATREQ req{};
  req.table192 = t192;
  req.table256 = t256;
  ASSERT_EQ(BUILDXLATTABLE(&req), XLT_OK);
  EXPECT_EQ(outside_log().tlvns_table192, std::vector<uint8_t>(t192, t192 + 192));
  EXPECT_EQ(outside_log().tlvns_table256, std::vector<uint8_t>(t256, t256 + 256));
}

// Covers a lower-case letter folded to upper case, a line with no colon, and a colon at index 0.
TEST(TransferLetter, FromTheCommandLine) {
  EXPECT_EQ(transfer_session_letter("/e /o=-1 /w /A  b: "), 'B');
  EXPECT_EQ(transfer_session_letter("/e"), 0);
  EXPECT_EQ(transfer_session_letter(": "), 0);
}

}  // namespace
