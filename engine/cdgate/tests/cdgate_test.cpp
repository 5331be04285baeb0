// CDGATE on the desktop: a hub client opens the session, the engine CALLs the test gateway (in
// its own process) through NABIOS, the gateway activates the LU, binds, and writes a field that
// the client reads in the presentation space; closing the session hangs it up.
#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

#include "engine/cdgate/eicon.h"
#include "engine/cdgate/eicon_config.h"
#include "engine/cdgate/tests/peer_process.h"
#include "engine/frame/tests/frame_fixture.h"
#include "engine/frame/tests/printer_ready_check.h"
#include "engine/sna/sna.h"
#include "engine/term3270/term3270.h"
#include "shub/shub.h"

using namespace eicon;

void nabios_desktop_attach();

namespace {

Record eicon_adapter(char letter, const char* gateway, uint8_t lu, char second = 0) {
  Record r{CFGREC_EICON, std::vector<uint8_t>(EICON_SIZE)};
  for (int k = 0; k < (second ? 2 : 1); k++) {
    uint8_t* e = &r.data[EIC_ENTRIES + k * EIC_ENTRY_SIZE];
    e[EIE_SHORTNAME] = (uint8_t)(k ? second : letter);
    std::memcpy(e + EIE_PU, "PU01", 4);
    std::memcpy(e + EIE_GATEWAY, gateway, std::strlen(gateway));
    std::memcpy(e + EIE_LOCAL, "LOCALA", 6);
    e[EIE_ADAPTER] = 1;
    e[EIE_LU] = uint8_t(lu + k);
  }
  r.word(EIC_TIMEOUT, 8);
  return r;
}

class CdgateTest : public FrameTest {
 protected:
  PeerProcess peer;
  HINSTANCE engine = 0;
  void SetUp() override {
    FrameTest::SetUp();
    shub_reset();
    nabios_reset();
    nabios_desktop_attach();
    Record s = session('A', 0, 2, "EICON");
    s.data[SESS_MODEL] = 2;
    write_store({eicon_adapter('A', "GATEWAY1", 2), global_record(0), s});
  }
  void TearDown() override {
    desktop_close();
    shub_reset();
    nabios_reset();
    FrameTest::TearDown();
  }
  void start(std::vector<std::string> peer_args) {
    ASSERT_TRUE(peer.start(peer_args));
    nabios_set_gateway(peer.port);
    engine = (HINSTANCE)WinExec("CDGATE -td", SW_SHOWMINNOACTIVE);
    ASSERT_GE(engine, 32);
    desktop_run();
    ASSERT_TRUE(engine_hwnd) << "the engine is up";
  }
  bool ended() { return desktop_task_exit_code(engine) != -1; }
};

SHUBRESULT* request(SHUBREQ* req, WORD code, WORD a1 = 0, WORD a2 = 0, WORD a3 = 0) {
  req->code = code;
  req->arg1 = a1;
  req->arg2 = a2;
  req->arg3 = a3;
  return CIREQUEST(req);
}

TEST_F(CdgateTest, OpenCallsTheGatewayAndTheHostWriteLandsInThePresentationSpace) {
  start({"--host"});
  EXPECT_EQ(LSCB_IDLE, lscb_table[0].state) << "nothing connects before the hub opens the session";
  WORD client = CIREGISTER("tester")->q.id;
  SHUBRESULT* o = CIOPENSESSION(client, (WORD)'A', 0, 0);
  ASSERT_EQ(o->rc, SHUB_RC_OK);
  SHUBREQ* a = o->p.req;
  request(a, SHUBRQ_CONNECT);
  const uint8_t hello[5] = {0xA7, 0xA4, 0xAB, 0xAB, 0xAE};  // "HELLO" in buffer code
  bool written = desktop_run_until([&] {
    SHUBRESULT* r = request(a, SHUBRQ_PSREADBEGIN, 0, 0, 25);
    bool seen = r->rc == SHUB_RC_OK && std::memcmp(r->p.cells + 1, hello, 5) == 0;
    if (r->rc == SHUB_RC_OK) request(a, SHUBRQ_PSREADEND);
    return seen;
  }, 20000);
  EXPECT_TRUE(written);
  for (const std::string& t : box_texts()) ADD_FAILURE() << "box: " << t;
  EXPECT_FALSE(ended()) << desktop_task_exit_code(engine);
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[0].state);
  EXPECT_EQ(0x12, gateway_lu[0]);
  EXPECT_EQ(2, lu_address_table[0]);
  EXPECT_EQ(1, hub_status_available) << "the hub's session status export was found by name";
  SHUBRESULT* info = request(a, SHUBRQ_SESSIONINFO);
  ASSERT_EQ(info->rc, SHUB_RC_OK);
  const BYTE* area = (const BYTE*)info->p.buffer;
  ASSERT_TRUE(area);
  EXPECT_EQ(0x12, area[DIINFO_LUADDR]);
  EXPECT_EQ(std::string("GATEWAY1"), std::string((const char*)area + DIINFO_GATEWAY, 8));
  EXPECT_EQ(std::string("PU01    "), std::string((const char*)area + DIINFO_EMPTY1, 8));
  // The last logical terminal's close hangs the session up (the hub may end the engine too).
  CICLOSESESSION(a);
  EXPECT_TRUE(desktop_run_until([&] { return nabios_fds(nullptr, 0) == 0; }, 5000));
  EXPECT_TRUE(lscb_table[0].state == LSCB_IDLE || lscb_table[0].state == LSCB_DISCONNECTED)
      << int(lscb_table[0].state);
  EXPECT_EQ(0, lscb_table[0].lsn);
}

// What the gateway sends while the engine waits for a message is taken without waiting for a
// tick: NABIOS's completions wake the engine. Once the connected session receives, the virtual
// clock stands still, so timer 1 never fires; the flood's first sixteen screens (all it sends
// before their responses come) are answered all the same.
uint32_t pius_sent;
void (*node_send)(MU*);
void count_sent(MU* mu) {
  pius_sent++;
  node_send(mu);
}

TEST_F(CdgateTest, CompletionsWakeTheEngineWithoutATick) {
  start({"--flood", "40"});
  static SNA_TRANSPORT counting;
  counting = *sna_transport;
  node_send = counting.dlput;
  counting.dlput = count_sent;
  SNA_TRANSPORT* link = sna_transport;
  sna_transport = &counting;
  pius_sent = 0;
  WORD client = CIREGISTER("tester")->q.id;
  SHUBRESULT* o = CIOPENSESSION(client, (WORD)'A', 0, 0);
  ASSERT_EQ(o->rc, SHUB_RC_OK);
  // Connecting takes passes that timer 1 paces; from the first receive on, nothing does.
  ASSERT_TRUE(desktop_run_until(
      [] { return lscb_table[0].state == LSCB_CONNECTED && lscb_table[0].receives_outstanding > 0; }, 20000));
  DWORD now = desktop_now_ms();
  // BIND's and SDT's responses, then one for each screen.
  const uint32_t want = 2 + 16;
  for (int round = 0; round < 5000 && pius_sent < want; round++) {
    desktop_run();
    if (pius_sent < want) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sna_transport = link;
  EXPECT_GE(pius_sent, want);
  EXPECT_EQ(desktop_now_ms(), now) << "no tick was needed";
}

// In Windows Standard mode NABIOS runs in real mode: the CALL (its indirect call name too), the
// receives and the sends all go through conventional memory, and the host's write still lands.
TEST_F(CdgateTest, StandardModeCarriesTheSession) {
  desktop_close();
  DesktopConfig c;
  c.virtual_clock = true;
  c.windows_dir = dir;
  c.standard_mode = true;
  ASSERT_TRUE(desktop_open(c));
  frame_platform_attach();
  frame_hub_default();
  shub_reset();
  nabios_reset();
  nabios_desktop_attach();
  start({"--host"});
  EXPECT_EQ(1, eicon_mem.standard_mode);
  EXPECT_NE(0, eicon_mem.ncb_segment);
  WORD client = CIREGISTER("tester")->q.id;
  SHUBRESULT* o = CIOPENSESSION(client, (WORD)'A', 0, 0);
  ASSERT_EQ(o->rc, SHUB_RC_OK);
  SHUBREQ* a = o->p.req;
  request(a, SHUBRQ_CONNECT);
  const uint8_t hello[5] = {0xA7, 0xA4, 0xAB, 0xAB, 0xAE};  // "HELLO" in buffer code
  EXPECT_TRUE(desktop_run_until([&] {
    SHUBRESULT* r = request(a, SHUBRQ_PSREADBEGIN, 0, 0, 25);
    bool seen = r->rc == SHUB_RC_OK && std::memcmp(r->p.cells + 1, hello, 5) == 0;
    if (r->rc == SHUB_RC_OK) request(a, SHUBRQ_PSREADEND);
    return seen;
  }, 20000));
  EXPECT_NE(0, eicon_mem.dos_stack) << "NABIOS got its real-mode stack";
  for (const std::string& t : box_texts()) ADD_FAILURE() << "box: " << t;
  CICLOSESESSION(a);
  EXPECT_TRUE(desktop_run_until([&] { return nabios_fds(nullptr, 0) == 0; }, 5000));
}

TEST_F(CdgateTest, OnlineToggleActsOnTheKeysSessionOnly) {
  Record a = session('A', 0, 2, "EICON"), b = session('B', 0, 2, "EICON");
  a.data[SESS_MODEL] = b.data[SESS_MODEL] = 2;
  write_store({eicon_adapter('A', "GATEWAY1", 2, 'B'), global_record(0), a, b});
  start({});
  WORD client = CIREGISTER("tester")->q.id;
  CIOPENSESSION(client, (WORD)'A', 0, 0);
  CIOPENSESSION(client, (WORD)'B', 0, 0);
  ASSERT_TRUE(desktop_run_until([&] {
    return lscb_table[0].state == LSCB_CONNECTED && lscb_table[1].state == LSCB_CONNECTED;
  }, 10000));
  desktop_run_on(engine_hwnd, [] { frame_hooks.process_key(0x8255, dev_table[0], dev_table[0]->luib, 0); });
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_IDLE; }, 5000));
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[1].state);
  desktop_run_on(engine_hwnd, [] { frame_hooks.process_key(0x8256, dev_table[0], dev_table[0]->luib, 0); });
  desktop_run_until([&] { return false; }, 500);
  EXPECT_EQ(LSCB_IDLE, lscb_table[0].state) << "next gateway does nothing";
  desktop_run_on(engine_hwnd, [] { frame_hooks.process_key(0x8255, dev_table[0], dev_table[0]->luib, 0); });
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_CONNECTED; }, 5000));
  EXPECT_EQ(0x12, gateway_lu[0]);
  EXPECT_EQ(0x13, gateway_lu[1]);
}

// Two logical terminals on one session share its NABIOS session: the second open makes no new
// CALL, a hub reset ends connected again through a new CALL, and only the last close hangs up.
TEST_F(CdgateTest, TwoTerminalsShareTheSessionAndAResetCallsAgain) {
  start({});
  WORD first = CIREGISTER("first")->q.id, second = CIREGISTER("second")->q.id;
  SHUBRESULT* o = CIOPENSESSION(first, (WORD)'A', 0, 0);
  ASSERT_EQ(o->rc, SHUB_RC_OK);
  SHUBREQ* a = o->p.req;
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_CONNECTED; }, 10000));
  uint8_t lsn = lscb_table[0].lsn;
  o = CIOPENSESSION(second, (WORD)'A', 0, 0);
  ASSERT_EQ(o->rc, SHUB_RC_OK);
  SHUBREQ* b = o->p.req;
  desktop_run_until([&] { return false; }, 500);
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[0].state);
  EXPECT_EQ(lsn, lscb_table[0].lsn) << "the second open keeps the session";
  EXPECT_EQ(1, nabios_fds(nullptr, 0)) << "one connection to the gateway";
  request(b, SHUBRQ_RESET);
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].lsn != lsn && lscb_table[0].state == LSCB_CONNECTED; },
                                10000));
  EXPECT_EQ(0x12, gateway_lu[0]);
  EXPECT_EQ(2, lu_address_table[0]);
  CICLOSESESSION(b);
  desktop_run_until([&] { return false; }, 500);
  EXPECT_EQ(LSCB_CONNECTED, lscb_table[0].state) << "a terminal still has it open";
  CICLOSESESSION(a);
  EXPECT_TRUE(desktop_run_until([&] { return nabios_fds(nullptr, 0) == 0; }, 5000));
  for (const std::string& t : box_texts()) ADD_FAILURE() << "box: " << t;
}

// The reconnect key on an idle session connects it; ONLINE TOGGLE then takes it offline for good.
TEST_F(CdgateTest, ReconnectKeyOnAnIdleSessionThenOnlineToggleLeavesItOffline) {
  start({});
  WORD client = CIREGISTER("tester")->q.id;
  CIOPENSESSION(client, (WORD)'A', 0, 0);
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_CONNECTED; }, 10000));
  auto key = [](uint16_t code) {
    static uint16_t pressed;
    pressed = code;
    desktop_run_on(engine_hwnd, [] { frame_hooks.process_key(pressed, dev_table[0], dev_table[0]->luib, 0); });
  };
  key(0x8255);
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_IDLE; }, 5000));
  key(0x8236);
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_CONNECTED; }, 5000));
  key(0x8255);
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_IDLE; }, 5000));
  desktop_run_until([&] { return false; }, 1000);
  EXPECT_EQ(LSCB_IDLE, lscb_table[0].state) << "no call of its own after going offline";
  EXPECT_EQ(0, nabios_fds(nullptr, 0));
}

// MUs the pool grows by while the engine runs are in memory NABIOS can address, like the first
// block: a RECEIVE or SEND in one of them reaches the card.
TEST_F(CdgateTest, MusThePoolGrowsByAreAddressableByNabios) {
  start({});
  WORD client = CIREGISTER("tester")->q.id;
  CIOPENSESSION(client, (WORD)'A', 0, 0);
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_CONNECTED; }, 10000));
  static bool grown_addressable;
  static uint16_t count_before, count_after;
  desktop_run_on(engine_hwnd, [] {
    count_before = mu_pool.mu_count;
    std::vector<MU*> taken;
    while (mu_pool.mu_count == count_before) taken.push_back(mu_get());
    count_after = mu_pool.mu_count;
    grown_addressable = eicon_far(mu_piu(taken.back())) != 0;
    for (MU* mu : taken) mu_free(mu);
  });
  desktop_run();
  EXPECT_GT(count_after, count_before);
  EXPECT_TRUE(grown_addressable);
}

// Memory running out for the card's own blocks, the start-up's last two allocations (the MUs
// NABIOS addresses, then the request blocks), ends the start-up with the product's message.
TEST_F(CdgateTest, NoMemoryForTheCardsBlocksSaysSo) {
  ASSERT_TRUE(peer.start({}));
  nabios_set_gateway(peer.port);
  std::vector<bool> said;  // per failing allocation: the message was shown
  for (unsigned n = 1; n < 100; n++) {
    desktop_boxes_clear();
    memory_fail_nth_allocation(n);
    engine = (HINSTANCE)WinExec("CDGATE", SW_SHOWMINNOACTIVE);
    desktop_run();
    bool up = engine >= 32 && !ended();
    if (up) {
      PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
      desktop_run_until([&] { return ended(); }, 10000);
    }
    memory_reset_faults();
    if (!box_shown("Exit Error: 50")) break;  // the failure came after the start-up
    said.push_back(box_shown("CDGATE01 E Not enough memory to start product"));
  }
  ASSERT_GE(said.size(), 2u);
  EXPECT_TRUE(said[said.size() - 2]) << "the MU block";
  EXPECT_TRUE(said[said.size() - 1]) << "the request blocks";
}

// With -ep the PU name is asked before the CALL; the name typed is the one the CALL carries.
TEST_F(CdgateTest, PuNamePromptSetsTheNameOfTheCall) {
  ASSERT_TRUE(peer.start({}));
  nabios_set_gateway(peer.port);
  engine = (HINSTANCE)WinExec("CDGATE -ep", SW_SHOWMINNOACTIVE);
  desktop_run();
  WORD client = CIREGISTER("tester")->q.id;
  CIOPENSESSION(client, (WORD)'A', 0, 0);
  HWND dialog = 0;
  ASSERT_TRUE(desktop_run_until([&] { return (dialog = desktop_top_dialog()) != 0; }, 5000))
      << ended() << " state " << int(lscb_table[0].state) << " boxes " << box_texts().size();
  char caption[32] = {};
  GetWindowText(dialog, caption, sizeof caption);
  EXPECT_STREQ("EICON PU Name", caption);
  HWND edit = GetDlgItem(dialog, 206);
  char shown[16] = {};
  GetWindowText(edit, shown, sizeof shown);
  EXPECT_STREQ("PU01", shown);
  desktop_set_text(edit, "PUNEW123X");  // at most eight characters are taken
  desktop_click(GetDlgItem(dialog, IDOK));
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_CONNECTED; }, 5000));
  EXPECT_EQ(0, std::memcmp(eicsess[0].pu_name, "PUNEW123       \0", 16));
}

TEST_F(CdgateTest, CancelledPuNamePromptLeavesTheSessionIdle) {
  ASSERT_TRUE(peer.start({}));
  nabios_set_gateway(peer.port);
  engine = (HINSTANCE)WinExec("CDGATE -ep", SW_SHOWMINNOACTIVE);
  desktop_run();
  WORD client = CIREGISTER("tester")->q.id;
  CIOPENSESSION(client, (WORD)'A', 0, 0);
  HWND dialog = 0;
  ASSERT_TRUE(desktop_run_until([&] { return (dialog = desktop_top_dialog()) != 0; }, 5000));
  desktop_click(GetDlgItem(dialog, IDCANCEL));
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_IDLE; }, 5000));
  EXPECT_TRUE(box_shown("PU Name canceled, Press ONLINE TOGGLE to try again."));
  EXPECT_EQ(0, nabios_fds(nullptr, 0)) << "no CALL was made";
  // ONLINE TOGGLE asks again; OK calls.
  desktop_run_on(engine_hwnd, [] { frame_hooks.process_key(0x8255, dev_table[0], dev_table[0]->luib, 0); });
  dialog = 0;
  ASSERT_TRUE(desktop_run_until([&] { return (dialog = desktop_top_dialog()) != 0; }, 5000));
  desktop_click(GetDlgItem(dialog, IDOK));
  EXPECT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_CONNECTED; }, 5000));
}

// Start-ups that fail before the transport exists end with their message and exit status.
TEST_F(CdgateTest, EarlyStartUpFailuresEndWithTheirMessage) {
  const struct {
    const char* options;
    bool store;
    const char* box;
    const char* exit;
  } cases[] = {
      {"-t", true, "CDGATE04 E Invalid trace parameter specified -t", "Exit Error: 60"},
      {"", false, "Cannot read configuration file: 5006.", "Exit Error: 138e"},
  };
  for (const auto& c : cases) {
    desktop_boxes_clear();
    if (!c.store) std::remove(sitecfg_default_file());
    engine = (HINSTANCE)WinExec((std::string("CDGATE ") + c.options).c_str(), SW_SHOWMINNOACTIVE);
    ASSERT_GE(engine, 32);
    desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 10000);
    EXPECT_EQ(0, desktop_task_exit_code(engine)) << c.options;
    EXPECT_TRUE(box_shown(c.store ? c.box : config_box(c.box))) << c.options;
    EXPECT_TRUE(box_shown(c.exit)) << c.options;
  }
}

TEST_F(CdgateTest, BuildOptions) {
  const struct {
    const char* options;
    bool refused;
    uint8_t prompt, receive_errors, debug;
  } cases[] = {
      {"-v", true, 0, 0, 0},    {"-p", true, 0, 0, 0},  {"-ep", false, 1, 0, 0},
      {"-er", false, 0, 1, 0},  {"-e", false, 0, 0, 0}, {"-m -0 -sd", false, 0, 0, 0},
      {"-3i", false, 0, 0, 1},  // -3 here, with no deferral taken off
  };
  ASSERT_TRUE(peer.start({}));
  for (const auto& c : cases) {
    desktop_boxes_clear();
    engine = (HINSTANCE)WinExec((std::string("CDGATE ") + c.options).c_str(), SW_SHOWMINNOACTIVE);
    desktop_run();
    std::string refusal = std::string("CDGATE04 E Invalid parameter specified ") + c.options;
    EXPECT_EQ(c.refused, box_shown(refusal)) << c.options;
    if (!c.refused) {
      EXPECT_EQ(c.prompt, puname_prompt_flag) << c.options;
      EXPECT_EQ(c.receive_errors, receive_error_flag) << c.options;
      EXPECT_EQ(c.debug, opt.debug_diag) << c.options;
      EXPECT_EQ(1, opt.esr_deferral) << c.options;
      PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
    }
    desktop_run_until([&] { return ended(); }, 10000);
    ASSERT_TRUE(ended()) << c.options;
  }
}

// The adapter record's options string: a word without its '-' ends the program as an invalid
// parameter instead of being read by its second letter.
TEST_F(CdgateTest, OptionsStringWordWithoutDashEndsTheProgram) {
  Record adapter = eicon_adapter('A', "GATEWAY1", 2);
  std::memcpy(&adapter.data[EIC_OPTIONS], "-x tx", 5);
  Record s = session('A', 0, 2, "EICON");
  s.data[SESS_MODEL] = 2;
  write_store({adapter, global_record(0), s});
  ASSERT_TRUE(peer.start({}));
  engine = (HINSTANCE)WinExec("CDGATE", SW_SHOWMINNOACTIVE);
  desktop_run();
  desktop_run_until([&] { return ended(); }, 10000);
  EXPECT_TRUE(ended());
  EXPECT_TRUE(box_shown("CDGATE04 E Invalid parameter specified tx"));
  EXPECT_EQ(0, trace.trace_on) << "tx is not -t";
}

TEST_F(CdgateTest, StatusBoxesCarryTheBuildsCaptionAndAreSystemModal) {
  start({});
  PostMessage(engine_hwnd, WM_NULL, 0, 0);
  desktop_run_on(engine_hwnd, [] { status_box("Gateway not found, sess A"); });
  desktop_run();
  ASSERT_FALSE(desktop_boxes().empty());
  EXPECT_EQ("YKD Eicon Client Status", desktop_boxes().back().caption);
  EXPECT_TRUE(desktop_boxes().back().flags & MB_SYSTEMMODAL);
}

// The connection field at column 60 of a session's status line, as text.
std::string connection_field(int s) {
  uint8_t text[11] = {};
  buffer_code_to_ascii(dev_table[s]->status_text + 60, text, 10);
  return std::string((const char*)text, 10);
}

// Each session's connection field follows its own client block: the gateway LU while
// connected, OFFLINE once hung up; the other session's field is left alone.
TEST_F(CdgateTest, ConnectionFieldFollowsTheSessionsClientBlock) {
  Record a = session('A', 0, 2, "EICON"), b = session('B', 0, 2, "EICON");
  a.data[SESS_MODEL] = b.data[SESS_MODEL] = 2;
  write_store({eicon_adapter('A', "GATEWAY1", 2, 'B'), global_record(0), a, b});
  start({});
  WORD client = CIREGISTER("tester")->q.id;
  SHUBREQ* ra = CIOPENSESSION(client, (WORD)'A', 0, 0)->p.req;
  CIOPENSESSION(client, (WORD)'B', 0, 0);
  ASSERT_TRUE(desktop_run_until([&] {
    return lscb_table[0].state == LSCB_CONNECTED && lscb_table[1].state == LSCB_CONNECTED;
  }, 10000));
  EXPECT_EQ(connection_field(0), "        12");
  EXPECT_EQ(connection_field(1), "        13");
  CICLOSESESSION(ra);
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state != LSCB_CONNECTED; }, 5000));
  desktop_run_until([&] { return connection_field(0) == "OFFLINE   "; }, 5000);
  EXPECT_EQ(connection_field(0), "OFFLINE   ");
  EXPECT_EQ(connection_field(1), "        13");
}

// Status reports of the client reach the session whose client block is running only.
TEST_F(CdgateTest, StatusOfTheRunningClientBlockOnly) {
  Record a = session('A', 0, 2, "EICON"), b = session('B', 0, 2, "EICON");
  a.data[SESS_MODEL] = b.data[SESS_MODEL] = 2;
  write_store({eicon_adapter('A', "GATEWAY1", 2, 'B'), global_record(0), a, b});
  start({});
  static uint16_t numbers[2];
  for (int running : {1, 0}) {
    static int which;
    which = running;
    desktop_run_on(engine_hwnd, [] {
      dev_table[0]->status_number = dev_table[1]->status_number = 0;
      lan_lscb* kept = current_lscb;
      current_lscb = &lscb_table[which];
      set_status_all(0x905);
      current_lscb = kept;
      numbers[0] = dev_table[0]->status_number;
      numbers[1] = dev_table[1]->status_number;
    });
    desktop_run();
    EXPECT_EQ(numbers[running], 0x905) << running;
    EXPECT_EQ(numbers[1 - running], 0) << running;
  }
}

TEST_F(CdgateTest, AboutBoxShowsEachSessionsGatewayLu) {
  Record a = session('A', 0, 2, "EICON"), b = session('B', 1, 2, "EICON");
  a.data[SESS_MODEL] = 3;
  write_store({eicon_adapter('A', "GATEWAY1", 2, 'B'), global_record(0), a, b});
  start({});
  WORD client = CIREGISTER("tester")->q.id;
  CIOPENSESSION(client, (WORD)'A', 0, 0);
  ASSERT_TRUE(desktop_run_until([&] { return lscb_table[0].state == LSCB_CONNECTED; }, 10000))
      << int(lscb_table[0].state) << " " << (box_texts().empty() ? "" : box_texts().back());
  struct Case {
    bool shift;
    const char* line_a;
    const char* line_b;
  } cases[] = {
      {false, "A CRT 3 LU 12 PU01           ", "B PRT 0 LU  0 PU01           "},
      {true, "A CRT 3 LU 12 GATEWAY1       ", "B PRT 0 LU  0 GATEWAY1       "},
  };
  for (const Case& c : cases) {
    if (c.shift) desktop_send(engine_hwnd, WM_KEYDOWN, VK_SHIFT, 0);
    desktop_sys_command(engine_hwnd, 101);
    desktop_run();
    HWND dlg = desktop_top_dialog();
    ASSERT_TRUE(dlg);
    ControlState st{};
    ASSERT_TRUE(desktop_control_state(dlg, &st));
    EXPECT_EQ(st.text, "About YKD Eicon Client");
    ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, 110), &st));
    EXPECT_EQ(st.text, "Eicon connections");
    ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, 111), &st));
    EXPECT_EQ(st.text, c.line_a);
    ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, 112), &st));
    EXPECT_EQ(st.text, c.line_b);
    desktop_click(GetDlgItem(dlg, IDOK));
    desktop_run();
    if (c.shift) desktop_send(engine_hwnd, WM_KEYUP, VK_SHIFT, 0);
  }
}

// The program frame of this build: its window, a 54 ms timer 1 of which 18 ticks make a second,
// keys that leave the work for the next message, and work left after the pass limit that only
// traces and waits (no SCHED_AGAIN, no yield).
void (*node_poll)();
int busy_passes;
void poll_and_stay_busy() {
  if (node_poll) node_poll();
  if (busy_passes > 0 && --busy_passes >= 0) sched_pending = 1;
}

TEST_F(CdgateTest, ProgramFrameAndPacing) {
  start({});
  EXPECT_EQ((HWND)engine_hwnd, desktop_find_window("YKD EICON CE", "YKD EICON CE"));
  seconds_counter = 0;
  desktop_run_on(engine_hwnd, [] { seconds_counter = 1; });
  desktop_run();
  desktop_advance(54 * 18);
  EXPECT_EQ(seconds_counter, 2);
  static uint16_t pending_after_keys;
  desktop_run_on(engine_hwnd, [] {
    uint16_t key = 0x41;
    sched_pending = 0;
    send_keys(dev_table[0], &key, 1);
    pending_after_keys = sched_pending;
  });
  desktop_run();
  EXPECT_EQ(pending_after_keys, 0);
  node_poll = frame_hooks.poll_sessions;
  frame_hooks.poll_sessions = poll_and_stay_busy;
  busy_passes = 75;  // 30 + 30 + 15: two messages or ticks more to finish
  PostMessage(engine_hwnd, WM_NULL, 0, 0);
  desktop_run();
  desktop_advance(3 * 54);
  EXPECT_EQ(busy_passes, 0);
  frame_hooks.poll_sessions = node_poll;
  PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
  desktop_run_until([&] { return ended(); }, 10000);
  std::ifstream f(dir + "/zurtrace.001", std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_NE(text.str().find("max schedules exceeded, passes=30"), std::string::npos);
  EXPECT_EQ(text.str().find("yielding"), std::string::npos);
  EXPECT_EQ(text.str().find("SCHED_AGAIN msg"), std::string::npos);
  EXPECT_NE(text.str().find("TRACE START: CDGATE"), std::string::npos);
}

}  // namespace

namespace {

// A print completed with nothing held after the LU answered a print negatively makes the LU's
// status go out again (the printer is ready: the LU's action becomes 1); a failed completion
// leaves the action as it was. With the debug view the status row is drawn under the screen.
TEST_F(CdgateTest, PrinterReadyAgainAndTheStatusRowOnTheDebugView) {
  Record d = session('A', 0, 2, "EICON");
  Record p = session('B', 1, 2, "EICON");
  write_store({eicon_adapter('A', "GATEWAY1", 2, 'B'), global_record(0), d, p});
  ASSERT_TRUE(peer.start({}));
  nabios_set_gateway(peer.port);
  engine = (HINSTANCE)WinExec("CDGATE -31", SW_SHOWMINNOACTIVE);
  desktop_run();
  ASSERT_TRUE(engine_hwnd) << "the engine is up";
  WORD client = CIREGISTER("tester")->q.id;
  SHUBRESULT* o = CIOPENSESSION(client, (WORD)'A', 0, 0);
  ASSERT_EQ(o->rc, SHUB_RC_OK);
  request(o->p.req, SHUBRQ_CONNECT);
  desktop_run();
  EXPECT_EQ(monitor_surface.cells[24][78].ch, 'A') << "the status row's short name";

  check_printer_ready_after_negative_reply(1, 'B');
  PostMessage(engine_hwnd, WM_CLOSE, 0, 0);
  desktop_run_until([&] { return ended(); }, 10000);
}

}  // namespace
