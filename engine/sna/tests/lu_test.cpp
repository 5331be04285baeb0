// LU-side services: outbound chains, replies, status, SYS REQ, and what the data dumps show.
#include "engine/sna/lu_calls.h"
#include "node_fixture.h"

namespace {

class LuSide : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    h.bring_up(0, default_bind());
    // Has to follow NodeTest::SetUp, because start() clears keep_sense. Without it the sense
    // detail is zeroed on the way out and 082B0001 would leave as 082B0000.
    opt.keep_sense = 1;
  }
  void TearDown() override {
    opt.keep_sense = 0;
    NodeTest::TearDown();
  }
  std::vector<std::string> sent() {
    h.pump();
    std::vector<std::string> out;
    for (const Bytes& b : h.take()) out.push_back(hexs(b));
    return out;
  }
  LUIB* l() { return h.luib(0); }
  SIB* sib() { return &sib_table[1]; }
  // Queues one RU and sends it. ACT_FIRST with ACT_LAST makes a chain of one RU; 0 stands for a
  // middle RU.
  int chain(const char* ru_hex, uint16_t action) {
    l()->action = action;
    queue_append((void**)&l()->data_queue, h.lu_mu(hex(ru_hex)));
    return lu_send_chain(l());
  }
};

TEST_F(LuSide, EnterOnAnExceptionResponseSession) {
  ASSERT_EQ(sib()->chain_rsp_mode, 1);
  EXPECT_EQ(chain("7D5B6F", ACT_FIRST | ACT_LAST), RES_DONE);
  // RH 03 90 A0 is a whole chain with exception response, begin bracket and change direction.
  // Change direction gives the turn away, so the next chain is refused.
  EXPECT_EQ(sent(), std::vector<std::string>{"2C00010200010390A07D5B6F"});
  EXPECT_EQ(sib()->direction, DIR_HOST);
  // The host has the turn: nothing is sent.
  EXPECT_EQ(chain("7D5B6F", ACT_FIRST | ACT_LAST), DIR_HOST);
  EXPECT_EQ(sent(), std::vector<std::string>{});
  EXPECT_EQ(mu_pool.in_use, 0);
}

TEST_F(LuSide, ThreeRuChainWithDefiniteResponse) {
  // In mode 2 the first two RUs still ask for an exception response, 90, and only the last for a
  // definite one, 80.
  sib()->chain_rsp_mode = 2;
  EXPECT_EQ(chain("7D5B6F", ACT_FIRST), RES_DONE);
  EXPECT_EQ(chain("C1C1", 0), RES_DONE);
  EXPECT_EQ(chain("C2C2", ACT_LAST), RES_DONE);
  EXPECT_EQ(sent(), (std::vector<std::string>{"2C0001020001029080" "7D5B6F", "2C0001020002009000" "C1C1",
                                              "2C0001020003018020" "C2C2"}));
  EXPECT_EQ(sib()->direction, DIR_SENDING);
  // Answers SNF 3, the last RU. Until this arrives the session stays in DIR_SENDING, although
  // change direction has already gone out.
  h.host(0x2C, 0x02, 0x01, 3, hex("838000"));
  EXPECT_EQ(sent(), std::vector<std::string>{});
  EXPECT_EQ(sib()->direction, DIR_HOST);
}

TEST_F(LuSide, NegativeReplyToTheLastRuOfADefiniteResponseChain) {
  lu_fake.auto_reply = 0;
  h.host(0x2C, 0x02, 0x01, 1, hex("038080 F1C3"));
  h.pump();
  ASSERT_EQ(lu_fake.kept.size(), 1u);
  MU* m = lu_fake.kept.back();
  // drain() frees what is in kept, so an MU handed to reply_queue must leave that list first.
  lu_fake.kept.pop_back();
  std::memcpy(ru(m), hex("10030000").data(), 4);
  m->length = 4;
  l()->action = ACT_NEGATIVE_REPLY;
  queue_append((void**)&l()->reply_queue, m);
  lu_respond(l());
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020001879000" "10030000"});
}

TEST_F(LuSide, StatusActions) {
  l()->action = 1;
  EXPECT_EQ(lu_send_status(l()), 0);
  EXPECT_EQ(sent(), std::vector<std::string>{"2C00010200014B9000" "04082B0000"});
  // Without the LU-LU session: NOTIFY on the SSCP-LU session.
  h.host(0x2D, 0x02, 0x01, 3, hex("6B8000 32 01"));
  sent();
  sibpair_table[0].owner = OWNER_SSCP;
  EXPECT_EQ(lu_send_status(l()), 0);
  EXPECT_EQ(sent(), std::vector<std::string>{"2C00000200010B8000" "8106200C06030000000000"});
  l()->action = 2;
  lu_send_status(l());
  EXPECT_EQ(sib_table[0].direction, DIR_TURN);
  l()->action = 3;
  lu_send_status(l());
  EXPECT_EQ(sib_table[0].direction, DIR_IDLE);
  // An action without a case ends in a machine check, which the harness throws as an exception.
  l()->action = 7;
  try {
    lu_send_status(l());
    ADD_FAILURE();
  } catch (const MachineCheck& mc) {
    EXPECT_EQ(mc.code, 0x0F25);
  }
  // action is still 7, yet the code is now 0F22: the owner is examined before the action.
  sibpair_table[0].owner = 2;
  try {
    lu_send_status(l());
    ADD_FAILURE();
  } catch (const MachineCheck& mc) {
    EXPECT_EQ(mc.code, 0x0F22);
  }
  sibpair_table[0].owner = OWNER_NONE;
}

// With no SSCP session to go to, SYS REQ leaves the owner as it is and answers with an indicator,
// the alarm and a locked keyboard.
TEST_F(LuSide, SysreqWhileTheSscpSessionIsDown) {
  l()->sscp_state = 0;
  lu_sysreq(l());
  EXPECT_EQ(lu_fake_count("oia 17 s0"), 1);
  EXPECT_EQ(lu_fake_count("alarm s0"), 1);
  EXPECT_EQ(h.devs[0].kbd_unlocked, 0);
  EXPECT_EQ(sibpair_table[0].owner, OWNER_LULU);
}

TEST_F(LuSide, SysreqBackWhileTheHostHasTheTurn) {
  h.host(0x2C, 0x02, 0x01, 1, hex("039080 F1"));  // the host holds the turn
  sent();
  ASSERT_EQ(sib()->direction, DIR_HOST);
  lu_sysreq(l());
  EXPECT_EQ(lu_fake.held_response_sense, 0x082D0007u);
  // No LUSTAT can go while the host has the turn. The host's next request, SNF 2, is refused with
  // 082B0001 instead, and integrity_lost is 0 after that.
  lu_sysreq(l());
  EXPECT_EQ(sent(), std::vector<std::string>{});  // no LUSTAT
  h.host(0x2C, 0x02, 0x01, 2, hex("038000 F1"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020002879000" "082B0001"});
  EXPECT_EQ(l()->integrity_lost, 0);
}

TEST_F(LuSide, SendsWithoutASession) {
  SIB lone{};
  MU* m = h.lu_mu(hex("C1"));
  // One MU serves all three calls, which works because a refusal neither frees nor queues it.
  EXPECT_EQ(lu_send_fmd_request(&lone, m), RES_NO_SESSION);
  EXPECT_EQ(lu_send_dfc_request(&lone, m), RES_NO_SESSION);
  EXPECT_EQ(lu_send_response(&lone, m), RES_NO_SESSION);
  mu_free(m);  // the MU stays with the caller
  EXPECT_EQ(mu_pool.in_use, 0);
}

std::vector<std::string> trace_lines;

TEST_F(LuSide, DataDumpsHideWhatWasTypedIntoNonDisplayFields) {
  trace_reset();
  trace_monitor_line = [](const char* text) { trace_lines.push_back(text); };
  ASSERT_EQ(trace_open("t4m"), 0);
  trace_lines.clear();
  auto dumped = [] {
    std::string all;
    for (const std::string& s : trace_lines) all += s + "\n";
    return all;
  };
  // Without the terminal's help every data byte behind the AID and cursor is hidden.
  chain("7D5B6F 115B60 D7C1E2E2", ACT_FIRST | ACT_LAST);
  sent();
  std::string text = dumped();
  // AID and cursor stay readable and the rest shows as 5C, even the order 11 5B 60.
  EXPECT_NE(text.find("7d 5b 6f 5c 5c 5c"), std::string::npos) << text;
  EXPECT_EQ(text.find("d7 c1"), std::string::npos) << text;
  // With it, only the bytes it marks.
  sna_dump_mask = [](const DEV*, const uint8_t*, int n, uint8_t* mask, int) {
    // Bytes 3 to 5 are the order with its address, so the typed data starts at 6.
    for (int i = 6; i < n; i++) mask[i] = 1;
    return 1;
  };
  trace_lines.clear();
  // Change direction, 20, hands the turn back; without it the second chain would be refused with
  // DIR_HOST.
  h.host(0x2C, 0x02, 0x01, 1, hex("039020 F6"));
  sent();
  chain("7D5B6F 115B60 D7C1E2E2", ACT_FIRST | ACT_LAST);
  sent();
  text = dumped();
  EXPECT_NE(text.find("7d 5b 6f 11 5b 60 5c"), std::string::npos) << text;
  EXPECT_EQ(text.find("d7 c1"), std::string::npos) << text;
  sna_dump_mask = nullptr;
  trace_reset();
}

}  // namespace

namespace {

TEST(LuSideSysreq, LustatOnReturnGoesOutOnceUntilTheHostSendsAgain) {
  NodeHarness h;
  h.start(1, true);
  h.bring_up(0, default_bind());
  auto round_trip = [&] {
    lu_sysreq(&luib_table[0]);
    lu_sysreq(&luib_table[0]);
    h.pump();
    std::vector<std::string> out;
    for (const Bytes& b : h.take()) out.push_back(hexs(b));
    return out;
  };
  EXPECT_EQ(round_trip(), std::vector<std::string>{"2C00010200014B9020" "04082B0000"});
  EXPECT_EQ(round_trip(), std::vector<std::string>{});
  h.host(0x2C, 0x02, 0x01, 1, hex("039080 F1"));  // the host's next request clears it
  h.pump();
  h.take();
  // That request left the turn with the host, which would hold the LUSTAT back. SNF 2 below shows
  // that the silent round trip used up no number.
  sib_table[1].direction = DIR_TURN;
  EXPECT_EQ(round_trip(), std::vector<std::string>{"2C00010200024B9020" "04082B0000"});
  h.stop();
}

}  // namespace

namespace {

TEST(LuSideOwnSends, MusTheNodeBuiltGoBackWhenThereIsNoSession) {
  NodeHarness h;
  h.start(1, false);  // never attached: the SIBs have no SCB
  luib_table[0].sscp_state = 8;
  luib_table[0].action = 1;
  EXPECT_EQ(lu_send_status(&luib_table[0]), 0);  // NOTIFY has nowhere to go
  sibpair_table[0].owner = OWNER_LULU;
  luib_table[0].action = 0x8201;
  lu_send_status(&luib_table[0]);
  luib_table[0].action = ACT_FIRST | ACT_LAST;
  queue_append((void**)&luib_table[0].data_queue, h.lu_mu(hex("7D")));
  // Here the MU was taken off data_queue, so lu_send_chain itself has to free it. The zero below
  // also covers what the two status calls built.
  EXPECT_EQ(lu_send_chain(&luib_table[0]), RES_NO_SESSION);
  EXPECT_EQ(mu_pool.in_use, 0);
  h.stop();
}

}  // namespace
