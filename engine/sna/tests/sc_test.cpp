// Session control: BIND validation, the screen-size and model tables, activation and
// deactivation, and the SSCP-session requests.
#include "node_fixture.h"

namespace {

// Works on LU address 2 with the PU already active. Most tests then call lu_activate(2), send PIUs
// through h.host() or bind(), and compare the node's answers as hex. An answer swaps the two
// addresses of the request and repeats its sequence number, so a request 2D 00 02 01 0001 is
// answered by 2D 00 01 02 0001.
class SessionControl : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    // ACTPU comes first because ACTLU and BIND depend on an active PU. Its answer is taken and
    // dropped here, so the first sent() of a test holds just what that test caused.
    h.host(0x2D, 0x00, 0x00, 1, hex("6B8000 11010105"));
    h.pump();
    h.take();
  }
  // Runs the node until its work is done and empties the list of sent PIUs. Each call therefore
  // covers what happened since the last one, and a bare sent() serves to discard answers.
  std::vector<std::string> sent() {
    h.pump();
    std::vector<std::string> out;
    for (const Bytes& b : h.take()) out.push_back(hexs(b));
    return out;
  }
  // Puts the BIND's RH before the RU and sends it from primary address 1 to LU 2. Offsets used on
  // the RU count from its request code X'31' at byte 0.
  void bind(const Bytes& bru, uint16_t snf = 1) {
    Bytes b = hex("6B8000");
    b.insert(b.end(), bru.begin(), bru.end());
    h.host(0x2D, 0x02, 0x01, snf, b);
  }
  // Calls the validator directly and returns its sense, 0 for an accepted BIND. Nothing is sent
  // and no session starts, which lets many BINDs be tried in a row. The SCB comes from the
  // reserved list because LU 2 has not been bound, and the MU is still the caller's to free.
  uint32_t validate(const Bytes& bru) {
    MU* mu = h.lu_mu(bru);
    // The MU's length counts the three RH bytes as well as the RU: a 24-byte BIND gives 27.
    mu->length = (int16_t)(bru.size() + 3);
    SCB* scb = scb_find_in(scb_reserved_list, 2, SCB_LU_LU);
    uint32_t sense = VLDTBIND(mu, scb);
    mu_free(mu);
    return sense;
  }
};

// The low half of each sense names the check that refused the BIND. RU sizes in bytes 10 and 11
// are a mantissa and a power of two: X'C5' is 12 x 32 = 384 and passes, X'A2' is 10 x 4 = 40 and
// is refused, X'30' has a mantissa below 8, and X'00' passes. A display with LU type 3 gets 000E,
// a printer with LU type 2 gets 000F.
TEST_F(SessionControl, BindValidationTable) {
  struct Case {
    // Byte offsets in the BIND RU with the values to put there; an empty list leaves the default
    // BIND as it is.
    std::vector<std::pair<int, uint8_t>> set;
    int devtyp;
    int model;
    uint32_t sense;
  } cases[] = {
      {{}, 0, 2, 0},
      {{{1, 0x02}}, 0, 2, 0x08210001},
      {{{2, 4}}, 0, 2, 0x08210002},
      {{{3, 4}}, 0, 2, 0x08210003},
      {{{4, 0xB0}}, 0, 2, 0x08210004},
      {{{5, 0x91}}, 0, 2, 0x08210005},
      {{{6, 0x20}}, 0, 2, 0x08210006},
      {{{7, 0x81}}, 0, 2, 0x08210007},
      {{{10, 0xA2}}, 0, 2, 0x0821000A},
      {{{10, 0x30}}, 0, 2, 0x0821000A},
      {{{10, 0x8C}}, 0, 2, 0x0821000A},  // 32768: past the 16-bit sizes
      {{{10, 0xC5}}, 0, 2, 0},
      {{{10, 0x00}}, 0, 2, 0},
      {{{11, 0xA2}}, 0, 2, 0x0821000B},
      {{{14, 3}}, 0, 2, 0x0821000E},
      {{}, 1, 2, 0x0821000F},
      {{{14, 1}}, 1, 2, 0},
      {{{24, 0x01}}, 0, 2, 0x08210010},
      {{{24, 0x00}}, 0, 2, 0},
      {{{24, 0x02}}, 0, 2, 0},
      {{{24, 0x03}}, 0, 2, 0},
      {{{14, 3}, {24, 0x03}}, 1, 2, 0x08210011},
      {{{20, 32}}, 0, 2, 0x08210012},
      {{{20, 32}}, 0, 3, 0},
      {{{24, 0x7F}, {20, 32}}, 0, 2, 0x08210013},
      {{{24, 0x7F}, {22, 27}, {23, 132}}, 0, 4, 0x08210014},
      {{{24, 0x7F}, {22, 27}, {23, 132}}, 0, 5, 0},
      {{{24, 0x04}}, 0, 2, 0x08210015},
      {{{24, 0x7D}}, 0, 2, 0x08210015},
      {{{24, 0xFE}}, 0, 2, 0},  // the low seven bits are the code
  };
  // Each case starts from a fresh default BIND, so changes do not add up. The device type and
  // model stay in h.devs between rounds and must be set every time, also for cases that use the
  // usual values.
  for (const Case& c : cases) {
    Bytes b = default_bind();
    for (auto [at, v] : c.set) b[(size_t)at] = v;
    h.devs[0].devtyp = (uint16_t)c.devtyp;
    h.devs[0].model = (uint8_t)c.model;
    std::string what;
    for (auto [at, v] : c.set) what += std::to_string(at) + "=" + std::to_string(v) + " ";
    EXPECT_EQ(validate(b), c.sense) << what << "devtyp " << c.devtyp << " model " << c.model;
  }
}

// Fixes where the trace falls in the order of checks: a bad RU size returns before it, a wrong LU
// type after it. Both BINDs are refused, so the sense alone would not show the difference.
TEST_F(SessionControl, ValidationTracesTheSessionTableBetweenTheSizeAndTypeChecks) {
  std::vector<std::string> lines;
  // The hook's lambda captures nothing, so it can reach the local vector only through a static
  // pointer.
  static std::vector<std::string>* into;
  into = &lines;
  trace_reset();
  trace_monitor_line = [](const char* text) { into->push_back(text); };
  ASSERT_EQ(trace_open("tm"), 0);
  const uint8_t kinds[5] = {0, 1, 0, 1, 1};
  // An uneven pattern, so that the trace line shows both the values and their order.
  std::memcpy(lutbl, kinds, sizeof kinds);
  // Searches all lines collected so far, and they are not cleared between the two BINDs. The check
  // that nothing was traced must therefore come before the BIND that traces.
  auto traced = [&](const std::string& what) {
    for (const std::string& l : lines)
      if (l.find(what) != std::string::npos) return true;
    return false;
  };
  Bytes b = default_bind();
  b[10] = 0xA2;  // refused before the trace
  EXPECT_EQ(validate(b), 0x0821000Au);
  EXPECT_FALSE(traced("VLDTBIND"));
  b = default_bind();
  b[14] = 3;  // a printer type on a display: refused after it
  EXPECT_EQ(validate(b), 0x0821000Eu);
  EXPECT_TRUE(traced("VLDTBIND: lutbl=0 1 0 1 1"));
  EXPECT_TRUE(traced("VLDTBIND: devtyp=0, psprof=3"));
  // The table and the trace hook are global. The hook has to go before the test returns, since it
  // writes to a vector that lives in this function.
  std::memset(lutbl, 0, sizeof kinds);
  trace_monitor_line = nullptr;
  trace_reset();
}

TEST_F(SessionControl, ShortBindIsRefusedBeforeItIsRead) {
  Bytes b = default_bind();
  b.resize(24);  // ends before the screen size code
  EXPECT_EQ(validate(b), 0x10020000u);
  ASSERT_EQ(lu_activate(2), 0);
  // The same BIND again, now over the link: the validator's sense 1002 0000 must reach the host in
  // a negative response, followed by the request code 31.
  bind(b);
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020001EF9000" "1002000031"});
}

// Two limits apply to the name copy, and the first part tests the RU's end: byte 27 claims 40
// bytes but three follow, so three are copied and the other 15 of the 18-byte field are zero. The
// X'AA' fill shows both that the field was cleared and that byte 40 was not touched.
TEST_F(SessionControl, PartnerNameCopyIsBoundedByTheRuAndTheField) {
  std::memset(h.geoms[0], 0xAA, PSGEOM_BYTES);
  ASSERT_EQ(lu_activate(2), 0);
  Bytes b = default_bind();
  b.resize(28);
  b[27] = 40;  // claims 40 name bytes
  b.insert(b.end(), {0xC1, 0xC2, 0xC3});
  bind(b);
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020001EB800031"});
  Bytes field(h.geoms[0] + 22, h.geoms[0] + 40);
  Bytes want(18, 0);
  want[0] = 0xC1, want[1] = 0xC2, want[2] = 0xC3;
  EXPECT_EQ(field, want);
  EXPECT_EQ(h.geoms[0][40], 0xAA);  // nothing past the field
  // A long name fills the field and stops there.
  h.host(0x2D, 0x02, 0x01, 2, hex("6B8000 32 01"));
  // The UNBIND must be answered before the next BIND, which would otherwise meet the session
  // limit.
  sent();
  b.resize(28);
  b[27] = 30;
  for (int i = 0; i < 30; i++) b.push_back((uint8_t)(0xD1 + i));
  bind(b, 3);
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020003EB800031"});
  // Of the 30 name bytes 18 fit, so the last byte of the field, offset 39, holds the name's byte
  // 17: X'D1' + 17 = X'E2'.
  EXPECT_EQ(h.geoms[0][22 + 17], 0xD1 + 17);
  EXPECT_EQ(h.geoms[0][40], 0xAA);
}

// A fit of 0 accepts the size and 2 refuses it. The limits depend on the LU type too: 24 x 40 is
// refused for LU 2 but fits LU 3, and model 5 takes 44 x 80 for LU 2 but not for LU 3. Zero rows,
// an unknown model 6 and LU type 1 are refused.
TEST(ModelFit, RowsAndColumnsEachModelTakes) {
  struct Case {
    int lu, model, rows, cols, fit;
  } cases[] = {
      {2, 2, 24, 80, 0}, {2, 2, 25, 80, 2}, {2, 2, 24, 40, 2}, {2, 2, 0, 80, 2},  {3, 2, 24, 40, 0},
      {2, 3, 32, 80, 0}, {2, 3, 33, 80, 2}, {2, 4, 43, 80, 0}, {2, 4, 44, 80, 2}, {2, 5, 44, 80, 0},
      {2, 5, 27, 132, 0}, {2, 5, 28, 132, 2}, {2, 5, 45, 80, 2}, {3, 5, 27, 40, 0}, {3, 5, 43, 40, 0},
      {3, 5, 44, 80, 2},  {3, 4, 43, 40, 0},  {2, 6, 24, 80, 2}, {1, 2, 24, 80, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vldtbind_model_fit(c.lu, c.model, c.rows, c.cols), c.fit)
        << "LU" << c.lu << " model " << c.model << " " << c.rows << "x" << c.cols;
}

TEST_F(SessionControl, RejectedBindLeavesNothingBehind) {
  ASSERT_EQ(lu_activate(2), 0);
  Bytes b = default_bind();
  b[2] = 4;
  bind(b);
  // The host sees 0821 0000. The reason number 0002 that VLDTBIND returns for this byte is not in
  // the response.
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020001EF9000" "0821000031"});
  // The SCB must be back on the reserved list, idle and without a TCB, or a corrected BIND could
  // not use it. The LU is not told of the attempt.
  SCB* s = scb_find_in(scb_reserved_list, 2, SCB_LU_LU);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->lulu_state, 0);
  EXPECT_EQ(s->tcb, nullptr);
  EXPECT_EQ(scb_find_kind(2, SCB_LU_LU), nullptr);
  EXPECT_EQ(lu_fake_count("lu2_bind"), 0);
}

TEST_F(SessionControl, SecondBindHitsTheSessionLimit) {
  ASSERT_EQ(lu_activate(2), 0);
  bind(default_bind());
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020001EB800031"});
  bind(default_bind(), 2);
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020002EF9000" "0805000031"});
  // Another primary, address 3, meets the same limit: it is counted per LU, not per pair of
  // addresses. The PIU is built by hand because bind() sends from address 1.
  h.host(0x2D, 0x02, 0x03, 3, [] {
    Bytes b = hex("6B8000");
    Bytes r = default_bind();
    b.insert(b.end(), r.begin(), r.end());
    return b;
  }());
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0003020003EF9000" "0805000031"});
}

TEST_F(SessionControl, BindBeforeTheSscpSessionOrFromAddressZero) {
  bind(default_bind());
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020001EF9000" "8009000031"});
  ASSERT_EQ(lu_activate(2), 0);
  Bytes b = hex("6B8000");
  Bytes r = default_bind();
  b.insert(b.end(), r.begin(), r.end());
  h.host(0x2D, 0x02, 0x00, 2, b);  // BIND on the SSCP-LU session: wrong state
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0000020002EF9000" "0809000031"});
}

// Here the SSCP-LU session exists, so the BIND gets past the 8009 check and is refused with 080A
// because the LU is not ready. The harness is started without an attached LU, hence no fixture and
// an explicit stop().
TEST(SessionControlStart, BindToAnLuThatIsNotReady) {
  NodeHarness h;
  h.start(1, false);
  h.host(0x2D, 0x00, 0x00, 1, hex("6B8000 11010105"));
  h.pump();
  h.take();
  // The SSCP-LU session made by the host, the LU never attached.
  h.host(0x2D, 0x02, 0x00, 2, hex("6B8000 0D0101"));
  h.pump();
  h.take();
  Bytes b = hex("6B8000");
  Bytes r = default_bind();
  b.insert(b.end(), r.begin(), r.end());
  h.host(0x2D, 0x02, 0x01, 1, b);
  h.pump();
  std::vector<Bytes> out = h.take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(hexs(out[0]), "2D0001020001EF9000" "080A000031");
  h.stop();
}

TEST_F(SessionControl, UnbindEndsTheSessionWhenItsResponseLeaves) {
  ASSERT_EQ(lu_activate(2), 0);
  bind(default_bind());
  sent();
  h.host(0x2D, 0x02, 0x01, 2, hex("6B8000 32 01"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020002EB800032"});
  EXPECT_EQ(lu_fake_count("lu2_unbind"), 1);
  // Once the response is out, the screen has no owner and the SCB has moved from the active to the
  // reserved list, ready for another BIND.
  EXPECT_EQ(sibpair_table[0].owner, OWNER_NONE);
  EXPECT_EQ(scb_find_kind(2, SCB_LU_LU), nullptr);
  SCB* s = scb_find_in(scb_reserved_list, 2, SCB_LU_LU);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->lulu_state, 0);
  // An UNBIND with no session is answered negatively.
  h.host(0x2D, 0x02, 0x01, 3, hex("6B8000 32 01"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020003EF9000" "0809000032"});
}

TEST(SessionControlPrinters, EachSessionShowsTheLuTypeOfItsCurrentBind) {
  NodeHarness h;
  h.start(2, true);
  h.devs[0].devtyp = 1;
  h.devs[1].devtyp = 1;
  Bytes lu1 = default_bind();
  lu1[14] = 1;
  Bytes lu3 = default_bind();
  lu3[14] = 3;
  h.bring_up(0, lu1);
  h.bring_up(1, lu3);
  EXPECT_EQ(vldtbind_lutbl[0], 1);
  EXPECT_EQ(vldtbind_lutbl[1], 3);
  // Number 3, since bring_up() used 1 and 2 on this flow for BIND and SDT. Entry 0 of the table
  // belongs to LU address 2 and entry 1 to address 3; both ways of ending a session must clear the
  // entry.
  h.host(0x2D, 0x02, 0x01, 3, hex("6B8000 32 01"));  // UNBIND
  h.pump();
  EXPECT_EQ(vldtbind_lutbl[0], 0);
  EXPECT_EQ(lu_deactivate(3), 0);  // the gateway ends the LU with its session bound
  EXPECT_EQ(vldtbind_lutbl[1], 0);
  h.drain();
  h.stop();
}

TEST_F(SessionControl, SdtAndClearAreAnsweredOnTheExpeditedFlow) {
  ASSERT_EQ(lu_activate(2), 0);
  bind(default_bind());
  sent();
  h.host(0x2D, 0x02, 0x01, 7, hex("6B8000 A0"));
  h.host(0x2D, 0x02, 0x01, 8, hex("6B8000 A1"));
  h.host(0x2D, 0x02, 0x01, 9, hex("6B8000 A2 0000000000"));
  h.host(0x2D, 0x02, 0x01, 10, hex("6B8000 A3"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"2D0001020007EB8000A0", "2D0001020008EB8000A1",
                                              "2D0001020009EB8000A20000000000", "2D000102000AEB8000A3"}));
  // An SC request on the session with an RH other than X'6B8000' or X'638000'.
  h.host(0x2D, 0x02, 0x01, 11, hex("7B8000 A3"));
  // The response keeps the odd RH bit: X'7B' with the response bit X'80' and the sense bit X'04'
  // gives X'FF', where X'6B' gives X'EF'.
  EXPECT_EQ(sent(), std::vector<std::string>{"2D000102000BFF9000" "40010000A3"});
}

// ACTLU for an unknown address is answered positively, with 01 where an attached LU's answer has
// 03. DACTLU and BIND for it get 8005.
TEST_F(SessionControl, AddressesTheNodeDoesNotOwn) {
  struct Case {
    const char* rh_ru;
    const char* out;
  } cases[] = {
      {"6B8000 0D0102", "2D0000090001EB80000D010200850000000C06010001000000"},
      {"6B8000 0E01", "2D0000090001EF9000" "800500000E"},
      {"6B8000 310103", "2D0000090001EF9000" "8005000031"},
  };
  for (const Case& c : cases) {
    h.host(0x2D, 0x09, 0x00, 1, hex(c.rh_ru));
    // Going through hex() and back puts the expected text in the form that sent() returns.
    EXPECT_EQ(sent(), std::vector<std::string>{hexs(hex(c.out))}) << c.rh_ru;
  }
}

TEST_F(SessionControl, ActivationWithNoScbLeftIsRefused) {
  // The SSCP-PU session holds the one SCB no LU reserved: an ACTPU from a second SSCP finds none.
  h.host(0x2D, 0x00, 0x05, 1, hex("6B8000 11010105"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0005000001EF9000" "0812000011"});
  EXPECT_EQ(scb_find(0, 5), nullptr);
  // The refusal must leave the first SSCP's session in place.
  EXPECT_NE(scb_find(0, 0), nullptr);
}

// The order matters: the LU session ends first, then the PU's. Repeating DACTLU while the PU is
// active gives 0809; once the PU is gone, DACTPU and ACTLU both give 8008.
TEST_F(SessionControl, DeactivationRequestsAreAnsweredAndEndTheirSession) {
  h.host(0x2D, 0x02, 0x00, 2, hex("6B8000 0D0101"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0000020002EB80000D010100850000000C06030001000000"});
  h.host(0x2D, 0x02, 0x00, 3, hex("6B8000 0E01"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0000020003EB80000E"});
  EXPECT_EQ(scb_find_kind(2, SCB_SSCP_LU), nullptr);
  EXPECT_NE(scb_find_in(scb_reserved_list, 2, SCB_SSCP_LU), nullptr);
  h.host(0x2D, 0x02, 0x00, 4, hex("6B8000 0E01"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0000020004EF9000" "080900000E"});
  h.host(0x2D, 0x00, 0x00, 5, hex("6B8000 12 01"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0000000005EB800012"});
  EXPECT_EQ(scb_find(0, 0), nullptr);
  h.host(0x2D, 0x00, 0x00, 6, hex("6B8000 12 01"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0000000006EF9000" "8008000012"});
  // ACTLU needs an active PU.
  h.host(0x2D, 0x02, 0x00, 7, hex("6B8000 0D0101"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0000020007EF9000" "800800000D"});
  // Every TCB is free again, the SSCP-PU session's included.
  EXPECT_EQ(tcb_free_count(), SNA_TCBS);
}

// The calls return 0 when done and 1 when refused, as for address 0, an unknown address or a
// repeated call.
TEST_F(SessionControl, TransportReportsAreChecked) {
  EXPECT_EQ(lu_activate(0), 1);
  EXPECT_EQ(lu_activate(9), 1);  // no attached LU has this address
  EXPECT_EQ(lu_activate(2), 0);
  EXPECT_EQ(lu_activate(2), 1);  // already active
  int active = 0;
  // Walks the active list to prove that the refused second activation did not add another SCB for
  // the LU.
  for (SCB* s = scb_active_list; s; s = s->link) active++;
  EXPECT_EQ(active, 2);  // the PU and the LU once
  EXPECT_EQ(lu_deactivate(0), 1);
  EXPECT_EQ(lu_deactivate(2), 0);
  EXPECT_EQ(lu_deactivate(2), 1);
  // lu_deactivate_all() must leave the current SCB as its caller had it, here with no LU left to
  // end.
  SCB* keep = curscb;
  lu_deactivate_all();
  EXPECT_EQ(curscb, keep);
}

}  // namespace
