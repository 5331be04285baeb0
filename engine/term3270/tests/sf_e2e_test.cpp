// End to end on one desktop: the engine frame serving the hub, the structured-field layer on
// it, and the TRANSFER stand-in. A Destination/Origin 0x9700 group with AutoActivate on
// starts TRANSFER, which opens its session and its channel through the hub while the engine
// waits, and receives the group's block.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/frame/engine.h"
#include "engine/term3270/sf.h"
#include "engine/term3270/tests/fixture.h"
#include "outside.h"
#include "win16/desktop.h"

namespace {

// Posted by the test so that the chain is received inside the engine program's own window
// procedure, not in the test's code.
enum { MSG_RUN_CHAIN = 0x0400 + 9 };

// Global because the callbacks and the window procedure are given no pointer to the test.
struct E2E {
  T3TERM term;
  T3OPTIONS options{};
  T3PORT port{};
  std::vector<uint32_t> responses;
  std::vector<uint8_t> chain;
  HWND hwnd = 0;
  bool registered = false;
} e2e;

void respond(T3DEV*, uint32_t sense) { e2e.responses.push_back(sense); }
T3MU reply_mus[4];
int reply_next;
// Hands out the four reply MUs in turn, so a fifth call returns the first again; send_ru keeps
// none of them.
T3MU* mu_get(T3DEV*) { return &reply_mus[reply_next++ % 4]; }
void send_ru(T3DEV*, T3MU*, int) {}
void no_aq(T3DEV*, int, int, int, int, int, uint32_t) {}

LRESULT engine_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == MSG_RUN_CHAIN) {
    lu2_receive_ru(dev_table[0], e2e.chain.data(), (int)e2e.chain.size(), 1, 1);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

int engine_program(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = engine_wndproc;
  wc.hInstance = hinst;
  wc.lpszClassName = "SFE2EENG";
  RegisterClass(&wc);
  e2e.hwnd = CreateWindow("SFE2EENG", "SFE2EENG", 0, 0, 0, 10, 10, 0, 0, hinst, nullptr);
  DIREGISTERPROC(&DIPROC);
  const SHUBSESSDECL table[1] = {{'A', 0, 4}};
  // A zero result means registered. The test reads the flag only after desktop_run has let this
  // program get this far.
  e2e.registered = DIREGISTER(0, &hub_status, table, 1) == 0;
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  // Reached when GetMessage returns 0 for the quit message; takes back both registrations made
  // above.
  DIREGISTERPROC(nullptr);
  DIREGISTER(0, nullptr, nullptr, 0);
  return 0;
}
DESKTOP_PROGRAM("SFE2EENG", engine_program);

TEST(EndToEnd, AutoActivateStartsTransferWhichRegistersAndReceivesTheBlock) {
  shub_reset();
  outside_log_clear();
  std::string dir = own_windows_dir();
  DesktopConfig cfg;
  cfg.virtual_clock = true;
  cfg.windows_dir = dir;
  ASSERT_TRUE(desktop_open(cfg));
  engine_reset();
  frame_hooks = FRAME_HOOKS{};
  frame_platform_attach();
  frame_hub_default();
  session_count = 1;
  std::memcpy(shortname, "A\0\0\0\0", 5);
  ASSERT_EQ(alloc_struct(), 0);
  init0(1);
  init1();
  init2();
  ASSERT_NE(dev_table[0], nullptr);
  e2e.port.aq_post = no_aq;
  e2e.port.mu_get = mu_get;
  e2e.port.send_ru = send_ru;
  e2e.port.respond = respond;
  t3_term_attach(dev_table[0], &e2e.term, &e2e.port, &e2e.options);
  set_session_model(dev_table[0], 2);
  sf_frame_install();
  sf_session_end(dev_table[0]);
  auto_activate = 1;

  // WinExec reports failure with values below 32.
  ASSERT_GE(WinExec("SFE2EENG", 1), 32u);
  desktop_run();
  ASSERT_TRUE(e2e.registered);
  // Two fields follow F3: one of 8 bytes, 00 08 0F 02 80 00 97 00, and one of 6, 00 06 D0 11 AA
  // BB. The block expected below is the second field whole, its length bytes included.
  e2e.chain = hex("F3 00 08 0F 02 80 00 97 00 00 06 D0 11 AA BB");
  // PostMessage only queues the message; the chain is received during the desktop_run that
  // follows.
  PostMessage(e2e.hwnd, MSG_RUN_CHAIN, 0, 0);
  desktop_run();

  ASSERT_EQ(outside_log().transfer_lines.size(), 1u);
  EXPECT_EQ(outside_log().transfer_lines[0], "/e /o=-1 /w /A  A: ");
  EXPECT_EQ(outside_log().transfer_channels, 1);
  EXPECT_EQ(e2e.responses, std::vector<uint32_t>{0});
  ASSERT_EQ(outside_log().transfer_blocks.size(), 1u);
  EXPECT_EQ(outside_log().transfer_blocks[0], hex("00 06 D0 11 AA BB"));

  // A second group finds the channel open: TRANSFER is not started again.
  e2e.responses.clear();
  PostMessage(e2e.hwnd, MSG_RUN_CHAIN, 0, 0);
  desktop_run();
  // The log is not cleared between the two groups, so these are totals: still one start line, but
  // two blocks.
  EXPECT_EQ(outside_log().transfer_lines.size(), 1u);
  EXPECT_EQ(outside_log().transfer_blocks.size(), 2u);

  sf_port_install(nullptr);
  desktop_close();
  engine_reset();
  frame_hub_default();
  shub_reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
