// Data flow control: the inbound gate, chaining, brackets and direction, the DFC requests
// the node takes, the response rules and the correlation pool over a long session.
#include <memory>

#include "node_fixture.h"

namespace {

// Each test starts with LU 0 bound: the host at address 1 talks to the LU at address 2, so frames
// from the node start with 2C or 2D, then 00 01 02. The helpers take only RH and RU and return the
// node's output as hex.
class DataFlow : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    h.bring_up(0, default_bind());
  }
  std::vector<std::string> sent() {
    h.pump();
    std::vector<std::string> out;
    for (const Bytes& b : h.take()) out.push_back(hexs(b));
    return out;
  }
  // Incremented before use, so the first request carries 1, the number the sequence check expects
  // after a reset. Expedited requests do not advance it: that check skips them, and the tests
  // number them by hand.
  uint16_t snf = 0;
  void host_fmd(const char* rh_ru) { h.host(0x2C, 0x02, 0x01, ++snf, hex(rh_ru)); }
  void host_exp(const char* rh_ru, uint16_t n) { h.host(0x2D, 0x02, 0x01, n, hex(rh_ru)); }
  SCB* lulu() { return scb_find_kind(2, SCB_LU_LU); }
  SIB* sib() { return &sib_table[1]; }
};

// With leave_in_queue set, the fake handler returns without popping, so the first RU stays on
// data_queue and the second waits on the session's inbound_queue. Calling the handler by hand then
// takes the first, and the next pump delivers the second.
TEST_F(DataFlow, GateWaitsUntilTheLuTookThePreviousRu) {
  lu_fake.leave_in_queue = 1;
  host_fmd("039080 F1");
  host_fmd("039000 F1");
  h.pump();
  EXPECT_EQ(q_count_for_test(h.luib(0)->data_queue), 1);
  EXPECT_EQ(q_count_for_test(lulu()->inbound_queue), 1);
  lu_fake.leave_in_queue = 0;
  lu_fake_receive(h.luib(0));
  h.pump();
  EXPECT_EQ(lu_fake.rus.size(), 2u);
  EXPECT_EQ(lulu()->inbound_queue, nullptr);
}

// keep_sense leaves the detail half of the sense in place, here 0001 in the second refusal. The
// opening element asks only for an exception response, so accepting it sends nothing. Two RUs
// reach the LU: that element and the final chain. opt is global, so the flag is put back at the
// end.
TEST_F(DataFlow, ChainingErrors) {
  opt.keep_sense = 1;
  host_fmd("029080 F1");
  host_fmd("039000 F1");  // begin-chain inside the open chain
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020002879000" "20020000"});
  host_fmd("019000 F1");  // end-chain with no chain open
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020003879000" "20020001"});
  EXPECT_EQ(sib()->direction, DIR_ERROR);
  host_fmd("038000 F1");  // a new chain goes on after the error
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020004838000"});
  EXPECT_EQ(lu_fake.rus.size(), 2u);
  opt.keep_sense = 0;
}

// The refusal of the middle element answers for the whole chain, so the last element draws no
// reply and only F1 reaches the LU. chain_state moves from 16 to 28 when that last element ends
// the purge.
TEST_F(DataFlow, ErrorInsideAChainPurgesTheRest) {
  host_fmd("029080 F1");
  host_fmd("009008 C1");  // alternate code: refused
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020002879000" "40100000"});
  EXPECT_EQ(lulu()->chain_state, 16);
  host_fmd("019020 C2");
  EXPECT_EQ(sent(), std::vector<std::string>{});
  EXPECT_EQ(lulu()->chain_state, 28);
  EXPECT_EQ(lu_fake.rus.size(), 1u);
}

TEST_F(DataFlow, BidAndRequestsTheNodeDoesNotTake) {
  host_fmd("039080 F1");  // the host begins a bracket
  sent();
  // The expected frames are numbered from 0002, since the opening chain took 0001, so the order of
  // the cases matters. Each refusal is the sense followed by the request code, or the sense alone
  // where the request had no RU.
  struct Case {
    const char* rh_ru;
    const char* out;
  } cases[] = {
      {"4B8000 C8", "2C0001020002CF9000" "08130000C8"},   // BID in bracket (detail cleared)
      {"4B8000 71", "2C0001020003CF9000" "1003000071"},   // a code the node does not take
      {"4B8000", "2C0001020004CF9000" "10030000"},        // no RU
      {"4A8000 C8", "2C0001020005CF9000" "400B0000C8"},   // not only-in-chain
  };
  for (const Case& c : cases) {
    host_fmd(c.rh_ru);
    EXPECT_EQ(sent(), std::vector<std::string>{hexs(hex(c.out))}) << c.rh_ru;
  }
}

TEST_F(DataFlow, BidBetweenBracketsGivesTheHostTheTurn) {
  host_fmd("4B8080 C8");
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020001CB8000C8"});
  EXPECT_EQ(sib()->direction, DIR_HOST);
  EXPECT_EQ(sib()->bracket, BR_IN);
}

TEST_F(DataFlow, SignalWhileTheLuHoldsTheTurn) {
  sib()->direction = DIR_TURN;
  host_exp("4B8000 C900010000", 1);
  // Two frames, the second written as two adjacent literals: the expedited reply to SIGNAL, then
  // an empty chain from the LU with RH 03 90 A0, whose begin-bracket and change-direction bits
  // give the host the turn.
  EXPECT_EQ(sent(), (std::vector<std::string>{"2D0001020001CB8000C9", "2C0001020001039" "0A0"}));
  EXPECT_EQ(sib()->direction, DIR_HOST);
  EXPECT_EQ(sib()->bracket, BR_IN);
}

// Between brackets SHUTC follows the reply at once. In a bracket SHUTD gets only its reply, and
// shutd_state 5 keeps the debt until end-bracket arrives. The closing chain asks for an exception
// response only, so SHUTC is the one frame seen.
TEST_F(DataFlow, ShutdBetweenAndInBracket) {
  host_exp("4B8000 C0", 1);
  EXPECT_EQ(sent(), (std::vector<std::string>{"2D0001020001CB8000C0", "2D00010200004B8000C1"}));
  EXPECT_EQ(sib()->shutc_sent, 1);
  host_fmd("039080 F1");  // in bracket now
  sent();
  host_exp("4B8000 C0", 2);
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020002CB8000C0"});
  EXPECT_EQ(sib()->shutd_state, 5);
  host_fmd("039040 F1");  // end of bracket: SHUTC follows the reply
  EXPECT_EQ(sent(), std::vector<std::string>{"2D00010200004B8000C1"});
  EXPECT_EQ(sib()->bracket, BR_BETWEEN);
}

TEST_F(DataFlow, RequestsAgainstScreenOwnerAndResponseProtocol) {
  sibpair_table[0].owner = OWNER_SSCP;
  host_fmd("038080 F1");
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020001879000" "082D0000"});
  sibpair_table[0].owner = OWNER_LULU;
  // In fm_usage[0], bit 0x10 allows exception responses and 0x20 definite ones; 0x30 allows both
  // and 0 neither.
  lulu()->fm_usage[0] = 0x10;  // exception response only
  host_fmd("038080 F1");
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020002879000" "40070000"});
  lulu()->fm_usage[0] = 0x20;  // definite response only
  host_fmd("039080 F1");
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020003879000" "40060000"});
  lulu()->fm_usage[0] = 0x00;
  host_fmd("038080 F1");
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020004879000" "40070000"});
  lulu()->fm_usage[0] = 0x30;
  // The refused begin-brackets above opened nothing, which is why a chain without one still draws
  // 2003 here.
  host_fmd("038000 F1");  // between brackets without begin-bracket
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020005879000" "20030000"});
  host_fmd("038080 F1");
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020006838000"});
  host_fmd("038080 F1");  // begin-bracket in bracket
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020007879000" "08130000"});
}

// The RU waits on inbound_queue while the hold lasts. UNBIND gets past it on the expedited flow,
// and in_use at 0 proves that the waiting MU went back to the pool as well.
TEST_F(DataFlow, HeldStructuredFieldResponseHoldsRequestsOfItsSessionOnly) {
  gsf_wait_set(h.luib(0), 1);
  EXPECT_EQ(gsfwaitrsp, 1);
  host_fmd("039080 F1");
  h.pump();
  EXPECT_TRUE(lu_fake.rus.empty());
  EXPECT_NE(lulu()->inbound_queue, nullptr);
  // The session ends: its hold ends with it, and nothing else stays blocked.
  h.host(0x2D, 0x02, 0x01, 5, hex("6B8000 32 01"));
  sent();
  EXPECT_EQ(gsfwaitrsp, 0);
  EXPECT_EQ(h.luib(0)->sf_wait, 0);
  EXPECT_EQ(mu_pool.in_use, 0);
}

// The LU's chain goes out as number 1 and takes a correlation entry. The host's response carries
// the same number and must release that entry even though the hold would stop a request.
TEST_F(DataFlow, ResponsesPassAHeldGate) {
  sib()->direction = DIR_TURN;
  h.luib(0)->action = ACT_FIRST | ACT_LAST;
  sib()->chain_rsp_mode = 2;  // definite response
  queue_append((void**)&h.luib(0)->data_queue, h.lu_mu(hex("7D4040")));
  EXPECT_EQ(lu_send_chain(h.luib(0)), RES_DONE);
  EXPECT_EQ(sent(), std::vector<std::string>{"2C000102000103" "80A07D4040"});
  gsf_wait_set(h.luib(0), 1);
  h.host(0x2C, 0x02, 0x01, 1, hex("838000"));
  sent();
  EXPECT_EQ(sib()->direction, DIR_HOST);
  EXPECT_EQ(lulu()->corr_list[CORR_OUT_NORMAL], nullptr);
  gsf_wait_set(h.luib(0), 0);
}

// A round mixes chains that are answered, chains whose reply is suppressed, BID and both kinds of
// SIGNAL. One entry kept by any of them would leave the free count below SNA_CORRS at the end.
TEST_F(DataFlow, CorrelationPoolLastsALongSession) {
  for (int round = 0; round < 120; round++) {
    host_fmd("039080 F1");                         // exception response: reply suppressed
    host_fmd("039040 F1");                         // ends the bracket
    host_exp("4B8000 C900010000", (uint16_t)(round * 3 + 1));  // SIGNAL, answered
    host_exp("4B0000 C900010000", (uint16_t)(round * 3 + 2));  // SIGNAL asking nothing
    host_fmd("4B8080 C8");                         // BID
    host_fmd("038020 F1");                         // definite response, inside the bracket
    host_fmd("039040 F1");
    sent();
  }
  EXPECT_EQ(corr_free_count(), SNA_CORRS);
  EXPECT_EQ(mu_pool.in_use, 0);
}

}  // namespace

namespace {

// LU 0 sits at address 2 and LU 1 at address 3. F1 stays held while F2 is delivered; after the
// deactivation its MU must be freed too, or in_use would not reach 0. Each session numbers its own
// requests, so the second one for LU 1 carries 2.
TEST(DataFlowTwoSessions, OneSessionsHeldResponseDoesNotBlockTheOther) {
  NodeHarness h;
  h.start(2, true);
  h.bring_up(0, default_bind());
  h.bring_up(1, default_bind());
  gsf_wait_set(&luib_table[0], 1);
  h.host(0x2C, 0x02, 0x01, 1, hex("039080 F1"));
  h.host(0x2C, 0x03, 0x01, 1, hex("039080 F2"));
  h.pump();
  ASSERT_EQ(lu_fake.rus.size(), 1u);
  EXPECT_EQ(hexs(lu_fake.rus[0]), "F2");
  // The LU that held it loses its session: the hold goes with it.
  EXPECT_EQ(lu_deactivate(2), 0);
  EXPECT_EQ(luib_table[0].sf_wait, 0);
  EXPECT_EQ(gsfwaitrsp, 0);
  h.host(0x2C, 0x03, 0x01, 2, hex("039000 F3"));
  h.pump();
  EXPECT_EQ(lu_fake.rus.size(), 2u);
  EXPECT_EQ(mu_pool.in_use, 0);
  h.stop();
}

}  // namespace

namespace {

TEST(DataFlowPool, UnansweredLuRequestsDoNotUseUpThePool) {
  NodeHarness h;
  h.start(1, true);
  h.bring_up(0, default_bind());
  // The LU sends chain after chain with definite response and the host never answers.
  sib_table[1].chain_rsp_mode = 2;
  for (int i = 0; i < 100; i++) {
    // A sent chain hands the turn to the host with change-direction, so the turn is put back by
    // hand for each pass.
    sib_table[1].direction = DIR_TURN;
    luib_table[0].action = ACT_FIRST | ACT_LAST;
    queue_append((void**)&luib_table[0].data_queue, h.lu_mu(hex("7D4040")));
    ASSERT_EQ(lu_send_chain(&luib_table[0]), RES_DONE);
    h.pump();
  }
  EXPECT_EQ(h.take().size(), 100u);
  // The host's own chains still get their correlation entries and answers.
  sib_table[1].direction = DIR_IDLE;
  sib_table[1].bracket = BR_BETWEEN;
  h.host(0x2C, 0x02, 0x01, 1, hex("038080 F1"));
  h.pump();
  EXPECT_EQ(hexs(h.take().at(0)), "2C0001020001838000");
  h.stop();
}

}  // namespace

namespace {

// The unanswered chain must hold an entry first, hence the check that the count fell below
// SNA_CORRS; without it the last check could pass with no entry ever taken.
TEST(DataFlowPool, EntriesOfAnEndedSessionGoBackWithIt) {
  NodeHarness h;
  h.start(1, true);
  h.bring_up(0, default_bind());
  sib_table[1].chain_rsp_mode = 2;
  sib_table[1].direction = DIR_TURN;
  luib_table[0].action = ACT_FIRST | ACT_LAST;
  queue_append((void**)&luib_table[0].data_queue, h.lu_mu(hex("7D4040")));
  ASSERT_EQ(lu_send_chain(&luib_table[0]), RES_DONE);
  h.pump();
  ASSERT_LT(corr_free_count(), SNA_CORRS);
  h.host(0x2D, 0x02, 0x01, 3, hex("6B8000 32 01"));
  h.pump();
  EXPECT_EQ(corr_free_count(), SNA_CORRS);
  h.stop();
}

}  // namespace

namespace {

// Every sense data flow control answers a request with, full value (as option -ud leaves it
// on the wire), one fresh session per case.
TEST(DataFlowSenses, EachRefusalCarriesItsOwnSense) {
  // set alters the freshly bound session, oaf picks the session (1 for LU-LU, 0 for SSCP-LU) and
  // rh_ru is the single request sent. sense is all four bytes, so refusals of one kind, such as
  // 0x08130001 to 0x08130003, are told apart by their detail.
  struct Case {
    const char* what;
    void (*set)();
    uint8_t oaf;
    const char* rh_ru;
    uint32_t sense;
  } cases[] = {
      {"FMD while the SSCP-LU session owns the screen", [] { sibpair_table[0].owner = OWNER_SSCP; }, 1, "038080 F1", 0x082D0001},
      {"definite response, BIND allows exception only", [] { scb_find_kind(2, SCB_LU_LU)->fm_usage[0] = 0x10; }, 1, "038080 F1", 0x40070002},
      {"exception response, BIND allows definite only", [] { scb_find_kind(2, SCB_LU_LU)->fm_usage[0] = 0x20; }, 1, "039080 F1", 0x40060002},
      {"definite response, BIND allows none", [] { scb_find_kind(2, SCB_LU_LU)->fm_usage[0] = 0x00; }, 1, "038080 F1", 0x40070001},
      {"exception response, BIND allows none", [] { scb_find_kind(2, SCB_LU_LU)->fm_usage[0] = 0x00; }, 1, "039080 F1", 0x40060001},
      {"between brackets without begin-bracket", [] {}, 1, "038000 F1", 0x20030002},
      {"begin-bracket in bracket", [] { sib_table[1].bracket = BR_IN; }, 1, "038080 F1", 0x08130003},
      {"begin-bracket while the LU has the turn in bracket",
       [] { sib_table[1].bracket = BR_IN, sib_table[1].direction = DIR_TURN; }, 1, "038080 F1", 0x08130002},
      {"in bracket while the LU has the turn",
       [] { sib_table[1].bracket = BR_IN, sib_table[1].direction = DIR_TURN; }, 1, "038000 F1", 0x20040001},
      {"between brackets while the LU has the turn", [] { sib_table[1].direction = DIR_TURN; }, 1, "038080 F1", 0x081B0002},
      {"BID while the LU has the turn", [] { sib_table[1].direction = DIR_TURN; }, 1, "4B8000 C8", 0x081B0001},
      {"BID in bracket", [] { sib_table[1].bracket = BR_IN; }, 1, "4B8000 C8", 0x08130001},
      {"DFC request not only-in-chain", [] {}, 1, "4A8000 C8", 0x400B0001},
      {"FMD with FI", [] {}, 1, "0B8080 F1F2F3", 0x400F0001},
      {"FMD with alternate code", [] {}, 1, "038088 F1", 0x40100000},
      {"DFC code the node does not take", [] {}, 1, "4B8000 71", 0x10030001},
      {"DFC request without its code", [] {}, 1, "4B8000", 0x10030002},
      {"CANCEL with end-bracket between brackets", [] {}, 1, "4B8040 83", 0x20030001},
      {"the first FMD after SYS REQ came back while the host had the turn",
       [] { luib_table[0].integrity_lost = 1; }, 1, "038080 F1", 0x082B0001},
      {"DFC request on the SSCP-LU session", [] {}, 0, "4B8000 C8", 0x10070001},
      {"FMD on the SSCP-LU session while the LU-LU session owns the screen", [] {}, 0, "038000 F1", 0x081B0003},
      {"FMD on a printer's SSCP-LU session",
       [] { sibpair_table[0].owner = OWNER_NONE, luib_table[0].dev->devtyp = 1; }, 0, "038000 F1", 0x10070002},
  };
  for (const Case& c : cases) {
    auto h = std::make_unique<NodeHarness>();
    h->start(1, true);
    opt.keep_sense = 1;
    h->bring_up(0, default_bind());
    c.set();
    h->host(0x2C, 0x02, c.oaf, 1, hex(c.rh_ru));
    h->pump();
    std::vector<Bytes> out = h->take();
    ASSERT_EQ(out.size(), 1u) << c.what;
    const Bytes& p = out[0];
    ASSERT_GE(p.size(), (size_t)PIU_RU + 4) << c.what;
    EXPECT_EQ(p[PIU_RH] & (RH0_RRI | RH0_SDI), RH0_RRI | RH0_SDI) << c.what;
    EXPECT_TRUE(p[PIU_RH + 1] & RH1_RTI) << c.what;
    // The sense is big-endian on the wire: 08 2D 00 01 gives 0x082D0001. The cast on the first
    // byte keeps a value of 0x80 or more from overflowing a signed int in the shift.
    uint32_t sense = (uint32_t)p[PIU_RU] << 24 | (uint32_t)p[PIU_RU + 1] << 16 | p[PIU_RU + 2] << 8 | p[PIU_RU + 3];
    EXPECT_EQ(sense, c.sense) << std::hex << sense << " " << c.what;
    EXPECT_EQ(h->drain(), 0) << c.what;
    h->stop();
  }
  opt.keep_sense = 0;
}

}  // namespace
