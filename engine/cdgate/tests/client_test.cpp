// The card client and its data path on the desktop, against the stand-in and the test gateway
// in its own process; the node and the terminal are recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cdgate/eicon.h"
#include "engine/cdgate/tests/peer_process.h"
#include "engine/frame/engine.h"
#include "nabios/nabios.h"
#include "win16/desktop.h"
#include "win16/dos.h"

using namespace eicon;

namespace {

// Everything the client hands to the host side lands here through the eicon_host callbacks, and
// start() replaces it with a fresh copy, so a test sees only its own traffic. The opens value is
// what open_count answers for any session, so a test sets it to 0 to look like a session nobody
// has open.
struct Recorded {
  uint16_t address[MAX_SESSIONS] = {};
  std::vector<std::vector<uint8_t>> inbound;  // PIUs handed to path control, as held
  std::vector<int16_t> inbound_length;
  std::vector<std::string> node;              // "act 2", "deact 2"
  std::vector<int> hub;                       // statuses reported
  uint8_t rh[MAX_SESSIONS][3] = {};
  int opens = 1;
};
Recorded rec;
alignas(16) char luib_storage[MAX_SESSIONS][16];
LUIB* fake_luib(int i) { return (LUIB*)luib_storage[i]; }

// MU blocks come out of the client's own memory, so eicon_mem_release has to be followed by an
// empty mu_pool in start(), before the next test takes an MU.
void* mu_alloc(size_t bytes) { return eicon_alloc(uint32_t(bytes)); }

class Client : public ::testing::Test {
 protected:
  PeerProcess peer;

  void SetUp() override {}
  // Called by each test instead of SetUp, because the gateway's arguments, the first LU and the
  // search limit differ per test. State is cleared first, then the host callbacks are filled in,
  // and client_reset_all runs last, once the gateway's port is known.
  void start(std::vector<std::string> peer_args = {}, uint8_t lu = 2, uint8_t limit = 0) {
    DesktopConfig c;
    c.virtual_clock = true;
    ASSERT_TRUE(desktop_open(c));
    desktop_script_clear();
    desktop_boxes_clear();
    engine_reset();
    frame_hooks = FRAME_HOOKS{};
    nabios_reset();
    nabios_install();
    eicon_mem_release();
    mu_pool = MU_POOL{};
    mu_block_alloc = mu_alloc;
    rec = Recorded{};
    session_count = 1;
    shortname[0] = 'A';
    lutbl[0] = 0;
    eicsess[0] = EICSESS{};
    memcpy(eicsess[0].gateway_name, "                ", 16);
    // Fifteen characters plus the literal's own zero fill the 16 bytes, whereas the other two
    // names are blank-padded over all 16.
    memcpy(eicsess[0].pu_name, "PU01           ", 16);
    memcpy(eicsess[0].local_name, "LOCALA          ", 16);
    eicsess[0].adapter = 0xFF;
    eicsess[0].lu_number = eicsess[0].configured_lu = lu;
    eicsess[0].lu_limit = limit;
    call_timeout = 8;
    hub_status_available = 1;
    receive_error_flag = 0;
    eicon_host = EICON_HOST{};
    eicon_host.luib_of = [](int i) { return i < session_count ? fake_luib(i) : nullptr; };
    eicon_host.dev_of = [](int) -> DEV* { return nullptr; };
    eicon_host.open_count = [](int) { return rec.opens; };
    eicon_host.set_lu_address = [](int i, uint16_t a) { rec.address[i] = a; };
    eicon_host.lu_address = [](int i) { return rec.address[i]; };
    // This callback owns the MU, so it copies the bytes and then frees it. The length of a PIU
    // without the BBIU bit (0x08) leaves out the 3-byte RH slot, so 3 more bytes are copied: a
    // last segment with 2 RU bytes has length 8 but occupies 6 + 3 + 2 = 11.
    eicon_host.piu_in_put = [](MU* mu) {
      rec.inbound.emplace_back(mu_piu(mu), mu_piu(mu) + mu->length + (mu_piu(mu)[0] & 0x08 ? 0 : 3));
      rec.inbound_length.push_back(mu->length);
      mu_free(mu);
    };
    eicon_host.lu_activate = [](uint16_t a) { rec.node.push_back("act " + std::to_string(a)); return 0; };
    eicon_host.lu_deactivate = [](uint16_t a) { rec.node.push_back("deact " + std::to_string(a)); return 0; };
    eicon_host.last_rh = [](int i) { return rec.rh[i]; };
    eicon_host.report_status = [](const char* letter, int status) {
      EXPECT_EQ('A', *letter);
      rec.hub.push_back(status);
    };
    ASSERT_TRUE(peer.start(peer_args));
    nabios_set_gateway(peer.port);
    client_reset_all();
  }

  void TearDown() override {
    exiting_flag = 1;
    client_disconnect_all();
    // start() doesn't touch this flag, so it must be back at 0 here or the next test would begin
    // in the exiting state.
    exiting_flag = 0;
    nabios_reset();
    eicon_mem_release();
    // start() pointed the allocator at the client's memory, which has just been released; later
    // users of the pool get plain zeroed blocks again.
    mu_block_alloc = [](size_t n) { return calloc(1, n); };
    engine_reset();
    desktop_close();
  }

  lan_lscb& block() { return lscb_table[0]; }

  // Scheduler passes (with NABIOS serviced) until `done`; bounded.
  bool passes_until(const std::function<bool()>& done) {
    // The poll comes before the check, so a condition is judged on what the latest pass left
    // behind.
    return nabios_wait_until([&] {
      client_poll();
      return done();
    });
  }
  bool connected() { return block().state == LSCB_CONNECTED; }

  // Being connected is not enough: the gateway's ACTLU arrives as a message of its own, and tests
  // that clear or compare rec.node need it to have been handled already.
  void connect_and_take_actlu() {
    ASSERT_EQ(0, client_connect(fake_luib(0)));
    ASSERT_TRUE(passes_until([&] { return connected() && !rec.node.empty(); }));
  }

  // Takes a complete PIU, TH included, since the length is simply the byte count. The MU belongs
  // to eicon_dlput once it is passed on.
  MU* outbound(std::vector<uint8_t> piu) {
    MU* mu = mu_get();
    memcpy(mu_piu(mu), piu.data(), piu.size());
    mu->length = int16_t(piu.size());
    return mu;
  }

  std::vector<std::string> boxes() {
    std::vector<std::string> v;
    for (const MessageBoxRecord& b : desktop_boxes()) v.push_back(b.text);
    return v;
  }
};

TEST_F(Client, ConnectCallsWithTheLuRequestAndMapsTheGatewayLu) {
  start();
  connect_and_take_actlu();
  // The gateway used here answers with 0x10 plus the requested LU, so LU 2 becomes 0x12 and LU 3
  // becomes 0x13 in the search test.
  EXPECT_EQ(0x12, gateway_lu[0]);
  EXPECT_EQ(2, rec.address[0]);  // index + 2 inside the engine
  EXPECT_EQ((std::vector<std::string>{"deact 2", "act 2"}), rec.node);  // ACTLU from the gateway
  EXPECT_EQ((std::vector<int>{HUB_PENDING_ACTIVE, HUB_ACTIVE}), rec.hub);
  EXPECT_EQ(2, block().receives_outstanding);
}

TEST_F(Client, OutboundPiuGoesOutWithTheGatewayLuAndComesBackToPathControl) {
  start();
  connect_and_take_actlu();
  // A whole BIU: 6 bytes of TH, 3 of RH and 1 of RU. Byte 3 holds the engine's address 2, which
  // must be turned into the gateway's LU before sending; the echo shows 0x12 there.
  eicon_dlput(outbound({0x2C, 0x00, 0x00, 0x02, 0x00, 0x05, 0x03, 0x80, 0x00, 0xF3}));
  ASSERT_TRUE(passes_until([&] { return !rec.inbound.empty(); }));
  const std::vector<uint8_t>& in = rec.inbound[0];
  ASSERT_EQ(10u, in.size());
  EXPECT_EQ(0x12, in[3]);  // the OAF the gateway saw: its own LU number
  EXPECT_EQ(0xF3, in[9]);
}

TEST_F(Client, LongInboundMessageReachesPathControlAsFirstAndLastSegment) {
  start();
  connect_and_take_actlu();
  eicon_dlput(outbound({0xDD, 0x01, 0x2C, 0x02}));  // the gateway sends a 300-byte BIU back
  ASSERT_TRUE(passes_until([&] { return rec.inbound.size() >= 2; }));
  const std::vector<uint8_t>& first = rec.inbound[0];
  const std::vector<uint8_t>& last = rec.inbound[1];
  EXPECT_EQ(0x28, first[0]);  // first segment: BBIU, not EBIU
  EXPECT_EQ(2, first[2]);     // DAF is the engine's address of the LU
  EXPECT_EQ(0x24, last[0]);   // last segment
  EXPECT_EQ(2, last[2]);
  EXPECT_EQ(0, memcmp(&last[6], &first[6], 3));  // the RH slot carries the chain's RH
  // The cut adds one more 6-byte TH and nothing else to the lengths, so taking 6 off the sum gives
  // the 300 bytes sent.
  EXPECT_EQ(300, rec.inbound_length[0] + rec.inbound_length[1] - 6);  // the last counts its RH slot out
  // RU bytes continue across the cut.
  EXPECT_EQ(uint8_t(first.size() - 9), last[9]);
}

TEST_F(Client, LuSearchTriesTheNextLuWhileInUseUpToTheLimit) {
  // LUs 1 and 2 are in use and the search may go up to 3, so the third call is the one that
  // succeeds.
  start({"--busy-below", "3"}, 1, 3);
  ASSERT_EQ(0, client_connect(fake_luib(0)));
  ASSERT_TRUE(passes_until([&] { return connected(); }));
  EXPECT_EQ(0x13, gateway_lu[0]);  // LU 3 was free
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Client, LuSearchEndsAtTheLimitWithAFinalMessage) {
  // With every LU below 9 in use and a limit of 2, the search tries 1 and 2 and then gives up.
  start({"--busy-below", "9"}, 1, 2);
  ASSERT_EQ(0, client_connect(fake_luib(0)));
  ASSERT_TRUE(passes_until([&] { return !boxes().empty() && block().state == LSCB_IDLE; }));
  EXPECT_EQ((std::vector<std::string>{"LU in use, sess A"}), boxes());
  EXPECT_EQ(1, eicsess[0].lu_number);  // back to the configured LU
  EXPECT_EQ(0, block().reconnect_wanted);
}

TEST_F(Client, CallStillPendingAfterTheTimeOutIsCancelled) {
  start({"--silent"});
  ASSERT_EQ(0, client_connect(fake_luib(0)));
  // These passes bring the call to its waiting state first, so that the 8-second time out is
  // already running when the clock jumps by 9.
  for (int i = 0; i < 5; i++) client_poll();
  EXPECT_EQ(lancli_call_wait, block().state_fn);
  seconds_counter = uint16_t(seconds_counter + 9);
  ASSERT_TRUE(passes_until([&] { return !boxes().empty() && block().state == LSCB_IDLE; }));
  EXPECT_EQ((std::vector<std::string>{"Gateway not found, sess A"}), boxes());
  EXPECT_EQ(0, block().reconnect_wanted);
}

TEST_F(Client, GatewayEndingTheSessionAsksRetryAndRetryConnectsAgain) {
  start();
  connect_and_take_actlu();
  // The answer has to be in place before the gateway closes, because the box comes up inside a
  // scheduler pass.
  desktop_script_box("Gateway terminated", IDRETRY, 1);
  eicon_dlput(outbound({0xCC, 0x00, 0x00, 0x02}));  // the gateway closes the connection
  ASSERT_TRUE(passes_until([&] { return !boxes().empty(); }));
  EXPECT_NE(std::string::npos, boxes()[0].find("Gateway terminated session A"));
  // Cleared so that the wait below can only be met by an ACTLU on the new connection.
  rec.node.clear();
  ASSERT_TRUE(passes_until([&] { return connected() && !rec.node.empty(); }));
}

TEST_F(Client, BusySendIsHeldForTwoPassesAndKeepsItsPlace) {
  start();
  connect_and_take_actlu();
  // Set after the connection is up, so the refusals meet the sends and not the call.
  nabios_refuse_next(5, NABIOS_RC_BUSY);
  eicon_dlput(outbound({0x2C, 0x00, 0x00, 0x02, 0x00, 0x01, 0x03, 0x80, 0x00, 0x01}));
  eicon_dlput(outbound({0x2C, 0x00, 0x00, 0x02, 0x00, 0x02, 0x03, 0x80, 0x00, 0x02}));
  client_poll();
  // The refused send sets the counter to 2 and each of the next two passes takes one off; the
  // queue must still be intact when it reaches 0.
  EXPECT_EQ(2, backoff_counter);
  client_poll();
  client_poll();
  EXPECT_EQ(0, backoff_counter);
  EXPECT_NE(nullptr, block().outbound);  // nothing sent while backing off
  ASSERT_TRUE(passes_until([&] { return rec.inbound.size() >= 2; }));
  EXPECT_EQ(0x01, rec.inbound[0][9]);  // the refused one first
  EXPECT_EQ(0x02, rec.inbound[1][9]);
}

TEST_F(Client, OutboundForNoSessionIsFreedWithAMessage) {
  start();
  connect_and_take_actlu();
  // Read before outbound() takes its MU, so equal counts afterwards prove that this MU went back
  // to the pool.
  uint16_t in_use = mu_pool.in_use;
  eicon_dlput(outbound({0x2C, 0x00, 0x00, 0x09, 0x00, 0x01, 0x03, 0x80, 0x00}));
  EXPECT_EQ(in_use, mu_pool.in_use);
  EXPECT_EQ((std::vector<std::string>{"dlput:no lan_lscb for LU 9"}), boxes());
}

TEST_F(Client, DisconnectHangsUpAndEndsIdleReportingTheOpenStatus) {
  start();
  connect_and_take_actlu();
  rec.hub.clear();
  // With no opens left, the last status reported has to be HUB_RESET.
  rec.opens = 0;
  client_disconnect(fake_luib(0));
  ASSERT_TRUE(passes_until([&] { return block().state == LSCB_IDLE; }));
  EXPECT_EQ(0, rec.address[0]);
  EXPECT_EQ(0, gateway_lu[0]);
  EXPECT_EQ(HUB_PENDING_RESET, rec.hub.front());
  EXPECT_EQ(HUB_RESET, rec.hub.back());
  EXPECT_EQ(ncb_free_count(), NCB_PER_SESSION);  // every request block back
}

TEST_F(Client, ResetOfAConnectedSessionEndsConnectedAgainThroughANewCall) {
  start();
  connect_and_take_actlu();
  uint8_t first_lsn = block().lsn;
  rec.node.clear();
  // Must be set before the disconnect: it makes the end of the hang-up lead to a new call instead
  // of staying idle. The different LSN below proves that the call is new.
  block().reconnect_wanted = 1;  // what the hub's reset sets
  client_disconnect(fake_luib(0));
  EXPECT_EQ(LSCB_HANGING_UP, block().state);
  ASSERT_TRUE(passes_until([&] { return connected() && !rec.node.empty(); }));
  EXPECT_NE(first_lsn, block().lsn);
  EXPECT_EQ(0, block().reconnect_wanted);
  EXPECT_EQ(2, rec.address[0]);
}

TEST_F(Client, NabiosMissingLeavesTheSessionIdle) {
  start();
  dos_set_vector(0x5A, DOSVECTOR{});  // nothing at interrupt 5Ah
  // Clearing the ready mark makes the connect look for NABIOS again.
  block().nabios_ready = 0;
  EXPECT_NE(0, client_connect(fake_luib(0)));
  EXPECT_EQ(LSCB_IDLE, block().state);
  ASSERT_FALSE(boxes().empty());
  EXPECT_EQ(0u, boxes()[0].find("NABIOS not loaded properly:"));
  // Put back because TearDown still disconnects and resets through NABIOS.
  nabios_install();
}

// Received pieces as path control gets them.
struct FixCase {
  const char* what;
  std::vector<uint8_t> piece;
  // The RECEIVE's return code: 6 means more of the message follows, 0 means this piece ends it.
  uint8_t code;
  uint8_t held_th0;  // TH byte 0 of the piece held before, 0 for none
  uint8_t th0_after;
  // Counts TH and data but not an added RH slot: a middle part of 2 bytes gives 6 + 2 = 8.
  int16_t length_after;
  bool rh_slot;  // the last RH written behind the TH
};

// Bit 0x08 of TH byte 0 marks the beginning of a BIU and 0x04 its end. A 0x2C message received in
// three parts becomes 0x28, 0x20 and 0x24. A 0x24 segment in two parts becomes 0x20 and 0x24, so
// the end bit waits for the last part.
TEST(FixReceived, PiecesBecomeSegments) {
  const FixCase cases[] = {
      {"whole BIU", {0x2C, 0, 0x12, 0x12, 0, 1, 0x03, 0x80, 0x00, 0xF1}, 0, 0, 0x2C, 10, false},
      {"segment without RH gets a slot", {0x24, 0, 0x12, 0x12, 0, 1, 0xA1, 0xA2}, 0, 0, 0x24, 8, true},
      {"first part of a whole BIU", {0x2C, 0, 0x12, 0x12, 0, 1, 0x03, 0x80, 0x00, 0xF1}, 6, 0, 0x28, 10, false},
      {"middle part", {0xB1, 0xB2}, 6, 0x2C, 0x20, 8, true},
      {"last part", {0xC1}, 0, 0x2C, 0x24, 7, true},
      // A middle or last segment of the gateway that does not fit into one RECEIVE.
      {"first part of a middle segment", {0x20, 0, 0x12, 0x12, 0, 1, 0xA1, 0xA2}, 6, 0, 0x20, 8, true},
      {"last part of a middle segment", {0xC1}, 0, 0x20, 0x20, 7, true},
      {"first part of a last segment", {0x24, 0, 0x12, 0x12, 0, 1, 0xA1, 0xA2}, 6, 0, 0x20, 8, true},
      {"last part of a last segment", {0xC1}, 0, 0x24, 0x24, 7, true},
  };
  for (const FixCase& c : cases) {
    lan_lscb b{};
    b.session = (LUIB*)luib_storage[0];
    b.index = 0;
    static uint8_t rh[3] = {0x03, 0x80, 0x00};
    eicon_host = EICON_HOST{};
    eicon_host.last_rh = [](int) { return rh; };
    // The held TH keeps the gateway's original flags but already has the engine's address 2 in its
    // DAF.
    const uint8_t held_th[6] = {c.held_th0, 0x00, 0x02, 0x12, 0x00, 0x07};
    if (c.held_th0) memcpy(b.held_th, held_th, 6);
    MU mu{};
    memcpy(mu_piu(&mu), c.piece.data(), c.piece.size());
    mu.length = int16_t(c.piece.size());
    ASSERT_EQ(0, fix_rcv_mu(&b, &mu, c.code)) << c.what;
    EXPECT_EQ(c.th0_after, mu_piu(&mu)[0]) << c.what;
    EXPECT_EQ(2, mu_piu(&mu)[2]) << c.what;
    EXPECT_EQ(c.length_after, mu.length) << c.what;
    if (c.rh_slot) {
      EXPECT_EQ(0, memcmp(mu_piu(&mu) + 6, rh, 3)) << c.what;
    }
    EXPECT_EQ(1, mu.inbound) << c.what;
    EXPECT_EQ(c.code == 6, b.held_th[0] != 0) << c.what << ": held until the last part";
  }
}

TEST(FixReceived, PiecesThatCannotBePiusAreRefused) {
  lan_lscb b{};
  b.session = (LUIB*)luib_storage[0];
  eicon_host = EICON_HOST{};
  MU mu{};
  mu.length = 3;  // shorter than a TH
  EXPECT_EQ(-1, fix_rcv_mu(&b, &mu, 0));
  // A nonzero first byte marks a TH as held, so the next piece is taken as a continuation.
  memset(b.held_th, 0x2C, 1);
  // A continuation needs 6 + 3 = 9 bytes in front of its data, and only 5 are left.
  mu.length = int16_t(MU_PIU_ROOM - 5);  // no room for the TH and RH in front
  EXPECT_EQ(-1, fix_rcv_mu(&b, &mu, 0));
}

}  // namespace
