// Path control: TH checks, segments, routing and rejection, outbound segments.
#include "node_fixture.h"

namespace {

class PathControl : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    // ACTPU is worked off before lu_activate(2), and no BIND follows: LU 2 has its SSCP session,
    // DAF 2 with OAF 0, but no LU-LU session.
    h.host(0x2D, 0x00, 0x00, 1, hex("6B8000 11010105"));
    h.pump();
    ASSERT_EQ(lu_activate(2), 0);
    h.take();
  }
  std::vector<std::string> sent() {
    h.pump();
    std::vector<std::string> out;
    for (const Bytes& b : h.take()) out.push_back(hexs(b));
    return out;
  }
};

// The length is passed apart from the bytes: in the fifth case 8 is a TH of 6 with only two of the
// three RH bytes. The final count shows that the MUs were given back.
TEST_F(PathControl, BadTransmissionHeadersAreFreedWithoutAnswer) {
  struct Case {
    const char* piu;
    int length;
  } cases[] = {
      {"2C0002000001 038000", 0},                  // no bytes
      {"2C0002000001 038000", -4},                 // negative
      {"1C0002000001 038000", 9},                  // not FID2
      {"2C0002", 3},                               // shorter than a TH
      {"2C0002000001 0380", 8},                    // first segment without a whole RH
      {"240002000001", 300},                       // more than the MU holds
  };
  for (const Case& c : cases) {
    h.host_raw(hex(c.piu), c.length);
    EXPECT_EQ(sent(), std::vector<std::string>{}) << c.piu;
  }
  EXPECT_EQ(mu_pool.in_use, 0);
}

// RH 038000 asks for a definite response, 030000 for none. An answer swaps DAF and OAF and keeps
// the SNF, so 07 00 0001 comes back as 00 07 0001. The DFC answer also repeats request code C8
// behind the sense.
TEST_F(PathControl, UnroutablePiusAreAnsweredOnlyWhenTheyWantIt) {
  struct Case {
    const char* piu;
    std::vector<std::string> out;
  } cases[] = {
      {"2C0007000001 038000 F1", {"2C0000070001879000" "80050000"}},  // no session at DAF 7
      {"2C0007000001 030000 F1", {}},                                 // the same, no response wanted
      {"2C0000000001 038000 F1", {"2C0000000001879000" "10030001"}},  // FMD from 0 to 0
      {"2C0000FF0001 038000 F1", {}},                                 // DAF 0, OAF X'FF'
      {"2D0002000001 EB8000 A0", {}},                                 // SC responses are dropped
      {"2C0002000001 4B8000 C8", {"2C0000020001CF9000" "10070000C8"}},  // DFC on SSCP-LU (detail cleared)
  };
  for (const Case& c : cases) {
    Bytes p = hex(c.piu);
    h.host_raw(p, (int)p.size());
    EXPECT_EQ(sent(), c.out) << c.piu;
  }
}

TEST_F(PathControl, TheNodesPuIsActiveFromTheStart) {
  EXPECT_EQ(pu_state, 8);
  h.host(0x2C, 0x02, 0x00, 1, hex("038000 F5C3"));
  // Delivered and answered positively, not refused with 8008 0000.
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0000020001838000"});
  EXPECT_EQ(lu_fake.rus.size(), 1u);
}

// 29 is the first segment and 25 the last, both expedited. The one refusal repeats request code
// 31, which the first segment holds; the other segment adds no second answer.
TEST_F(PathControl, SegmentedSessionControlRequestIsRefusedOnce) {
  h.host(0x29, 0x02, 0x01, 1, hex("6B8000 310103"));
  h.host(0x25, 0x02, 0x01, 1, hex("03B1903080"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020001EF9000" "1003000031"});
  EXPECT_EQ(mu_pool.in_use, 0);
}

TEST_F(PathControl, ContinuationWithoutFirstSegmentIsDropped) {
  h.host(0x20, 0x02, 0x00, 1, hex("C1C2C3"));
  h.host(0x24, 0x02, 0x00, 1, hex("C1C2C3"));
  EXPECT_EQ(sent(), std::vector<std::string>{});
  EXPECT_TRUE(lu_fake.rus.empty());
  EXPECT_EQ(pcb.reasm[0].seg_state, 0);
}

// Three segments get one answer with their common SNF 5; the count shows that all three MUs were
// freed.
TEST_F(PathControl, SegmentedBiuToAnUnknownSessionGetsOneNegativeResponse) {
  h.host(0x28, 0x07, 0x00, 5, hex("038000 F1C1"));
  h.host(0x20, 0x07, 0x00, 5, hex("C2C2"));
  h.host(0x24, 0x07, 0x00, 5, hex("C3C3"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0000070005879000" "80050000"});
  EXPECT_EQ(mu_pool.in_use, 0);
}

// Even with RH 038000 a segmented BIU gets no answer at these addresses, while a whole BIU to FE
// is refused with 80050000, as for DAF 7.
TEST_F(PathControl, AddressesOutsideTheReassemblyTableTakeOnlyWholeBius) {
  for (uint8_t daf : {0, 1, 254, 255}) {
    h.host(0x28, daf, 0x00, 1, hex("038000 F1"));
    h.host(0x24, daf, 0x00, 1, hex("C3"));
    EXPECT_EQ(sent(), std::vector<std::string>{}) << (int)daf;
  }
  h.host(0x2C, 0xFE, 0x00, 1, hex("038000 F1"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0000FE0001879000" "80050000"});
  EXPECT_EQ(mu_pool.in_use, 0);
}

// Each segment becomes an RU of its own in one chain. A1 turns into B0, exception response without
// pacing, on the first two and stays A1 on the last, so the BIU still asks for one definite
// response.
TEST_F(PathControl, SegmentsBecomeAChainOfWholeRus) {
  h.host(0x28, 0x02, 0x00, 1, hex("03A100 F1C1"));  // DR2I and PI on the segmented request
  h.host(0x20, 0x02, 0x00, 1, hex("C2C2"));
  h.host(0x24, 0x02, 0x00, 1, hex("C3C3"));
  lu_fake.auto_reply = 0;
  h.pump();
  ASSERT_EQ(lu_fake.kept.size(), 3u);
  std::vector<std::string> rhs;
  for (MU* m : lu_fake.kept) rhs.push_back(hexs(Bytes(rh(m), rh(m) + 3)) + "/" + hexs(Bytes(ru(m), ru(m) + m->length)));
  EXPECT_EQ(rhs, (std::vector<std::string>{"02B000/F1C1", "00B000/C2C2", "01A100/C3C3"}));
}

TEST_F(PathControl, NegativeResponseSenseDetailIsClearedUnlessKept) {
  for (int keep : {0, 1}) {
    opt.keep_sense = (uint16_t)keep;
    MU* mu = h.lu_mu(hex("08130002"));
    luib_table[0].action = 0;
    SCB* s = scb_find_kind(2, SCB_SSCP_LU);
    // A reply the LU gives back: build the -RSP by hand and send it through path control.
    mu->length = 3 + 4;
    std::memcpy(rh(mu), hex("879000").data(), 3);
    th(mu)[PIU_DAF] = 0;
    th(mu)[PIU_OAF] = 2;
    // pc_send_segments has no parameters: the session and the MU come from these globals.
    curscb = s;
    curmu = mu;
    pc_send_segments();
    // The detail 0002 leaves as 0000 unless kept; 0813 stays in both rounds.
    EXPECT_EQ(sent(), std::vector<std::string>{keep ? "2C0000020000879000" "08130002"
                                                    : "2C0000020000879000" "08130000"});
  }
  opt.keep_sense = 0;
}

TEST_F(PathControl, BiuBuiltInThreeMusLeavesAsThreePiusWithOneSnf) {
  MU* a = h.lu_mu(hex("F1C1"));
  MU* b = h.lu_mu(hex("C2C2"));
  MU* c = h.lu_mu(hex("C3"));
  // a carries the RH as well, so its length is 2 + 3 = 5; b and c hold RU bytes alone.
  a->length += 3;
  std::memcpy(th(a), hex("2C0000020007").data(), 6);
  std::memcpy(rh(a), hex("039020").data(), 3);
  chain_append(a, b);
  chain_append(a, c);
  curmu = a;
  curscb = nullptr;
  pc_send_segments();
  // 2C, a whole BIU, is split into 28, 20 and 24, and b and c take the addresses and SNF 7 from
  // the TH of a.
  EXPECT_EQ(sent(), (std::vector<std::string>{"28000002000703902" "0F1C1", "200000020007C2C2", "240000020007C3"}));
  EXPECT_EQ(mu_pool.in_use, 0);
}

TEST_F(PathControl, NotifyResponseIsCutToItsRh) {
  h.host(0x2C, 0x02, 0x00, 1, hex("8B8000 810620 0C0603"));
  EXPECT_EQ(sent(), std::vector<std::string>{});
  EXPECT_EQ(mu_pool.in_use, 0);
}

// The core routes the cut response on to the LU side; a build that drops it frees it in path
// control, so nothing above ever sees it.
TEST_F(PathControl, NotifyResponseRoutedOrDropped) {
  static FRAME_TRANSPORT drops{};
  // Static, because the lambda below captures nothing and still has to count.
  static int reached_tc;
  drops.drop_notify_response = 1;
  SCB* sscp_lu = scb_find(0x02, 0x00);
  ASSERT_TRUE(sscp_lu);
  sna_check kept = sscp_lu->dt_check;
  sscp_lu->dt_check = [] {
    reached_tc++;
    return 4;  // and dropped there
  };
  for (FRAME_TRANSPORT* t : {(FRAME_TRANSPORT*)nullptr, &drops}) {
    frame_transport = t;
    reached_tc = 0;
    h.host(0x2C, 0x02, 0x00, 1, hex("8B8000 810620 0C0603"));
    EXPECT_EQ(sent(), std::vector<std::string>{});
    EXPECT_EQ(mu_pool.in_use, 0);
    // Without a frame transport the cut response reaches the check once; with the drop flag set it
    // is freed before that.
    EXPECT_EQ(reached_tc, t ? 0 : 1);
  }
  sscp_lu->dt_check = kept;
  frame_transport = nullptr;
}

}  // namespace
