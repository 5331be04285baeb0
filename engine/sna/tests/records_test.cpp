// Pools, lookups, RU size codes and correlation ranges.
#include "node_fixture.h"

namespace {

TEST(RuSizeDecode, DecodesMantissaAndExponent) {
  struct Case {
    uint8_t code;
    uint16_t size;
  } cases[] = {{0x85, 256}, {0xC7, 1536}, {0xC5, 384}, {0xA2, 40}, {0x80, 8}, {0xF0, 15},
               {0x40, 0},   {0x30, 0},    {0x00, 0},   {0xFB, 30720}, {0x8C, 32768}};
  for (const Case& c : cases) EXPECT_EQ(ru_size_decode(c.code), c.size) << std::hex << (int)c.code;
  // Codes past 16 bits saturate instead of wrapping to a small size.
  EXPECT_EQ(ru_size_decode(0xFF), 0xFFFF);
}

class Records : public NodeTest {};

TEST_F(Records, CorrelationRangesWrapPastTheSignedLimit) {
  curscb = scb_find_kind(2, SCB_SSCP_LU);
  SCB scb{};
  curscb = &scb;
  CORR* a = corr_alloc();
  a->snf_first = 32765;
  a->snf_last = (uint16_t)32770;  // stored as -32766
  corr_append(CORR_IN_NORMAL, a);
  CORR* b = corr_alloc();
  b->snf_first = 65535;
  b->snf_last = 1;
  corr_append(CORR_OUT_NORMAL, b);
  struct Case {
    int list;
    uint16_t snf;
    CORR* hit;
  } cases[] = {{CORR_IN_NORMAL, 32767, a}, {CORR_IN_NORMAL, 32769, a}, {CORR_IN_NORMAL, 32765, a},
               {CORR_IN_NORMAL, 100, nullptr}, {CORR_IN_NORMAL, 32764, nullptr},
               {CORR_OUT_NORMAL, 0, b},    {CORR_OUT_NORMAL, 65535, b}, {CORR_OUT_NORMAL, 2, nullptr}};
  for (const Case& c : cases) {
    scb.corr_cur = nullptr;
    EXPECT_EQ(corr_find(c.list, c.snf), c.hit) << c.snf;
    EXPECT_EQ(scb.corr_cur, c.hit);
  }
  // A miss keeps the last hit.
  corr_find(CORR_IN_NORMAL, 32767);
  corr_find(CORR_IN_NORMAL, 5);
  EXPECT_EQ(scb.corr_cur, a);
  corr_free_upto(CORR_IN_NORMAL, nullptr);
  corr_free_upto(CORR_OUT_NORMAL, b);
  EXPECT_EQ(corr_free_count(), SNA_CORRS);
  curscb = nullptr;
}

TEST_F(Records, CorrFreeUptoFreesTheHeadThroughTheEntry) {
  SCB scb{};
  curscb = &scb;
  CORR* e[4];
  for (CORR*& c : e) {
    c = corr_alloc();
    corr_append(CORR_OUT_NORMAL, c);
  }
  corr_free_upto(CORR_OUT_NORMAL, e[1]);
  EXPECT_EQ(scb.corr_list[CORR_OUT_NORMAL], e[2]);
  CORR stranger{};
  corr_remove(CORR_OUT_NORMAL, &stranger);  // not in the list: nothing happens
  EXPECT_EQ(scb.corr_list[CORR_OUT_NORMAL], e[2]);
  corr_free_upto(CORR_OUT_NORMAL, &stranger);  // absent: all of them
  EXPECT_EQ(scb.corr_list[CORR_OUT_NORMAL], nullptr);
  EXPECT_EQ(corr_free_count(), SNA_CORRS);
  curscb = nullptr;
}

TEST(RecordPools, FiveSessionsReserveTenScbsAndLeaveOneForThePu) {
  NodeHarness h;
  h.start(5, true);
  int reserved = 0, free_n = 0;
  for (SCB* s = scb_reserved_list; s; s = s->link) reserved++;
  for (SCB* s = scb_free_list; s; s = s->link) free_n++;
  EXPECT_EQ(reserved, 10);
  EXPECT_EQ(free_n, 1);
  // Releasing an LU's SCB and activating the half-session again reuses the same SCB.
  ASSERT_EQ(lu_activate(4), 0);
  SCB* first = scb_find_kind(4, SCB_SSCP_LU);
  ASSERT_EQ(lu_deactivate(4), 0);
  ASSERT_EQ(lu_activate(4), 0);
  EXPECT_EQ(scb_find_kind(4, SCB_SSCP_LU), first);
  h.stop();
}

TEST(RecordPools, ExhaustionStopsTheEngineWithItsMachineCheck) {
  NodeHarness h;
  h.start(1, true);
  // TCBs: eleven, then the twelfth request.
  std::vector<TCB*> tcbs;
  for (int i = 0; i < SNA_TCBS; i++) tcbs.push_back(tcb_alloc());
  try {
    tcb_alloc();
    ADD_FAILURE() << "no machine check";
  } catch (const MachineCheck& mc) {
    EXPECT_EQ(mc.code, 0x0F1F);
  }
  for (TCB* t : tcbs) tcb_free(t);
  // Correlation entries: forty.
  SCB scb{};
  curscb = &scb;
  for (int i = 0; i < SNA_CORRS; i++) corr_append(CORR_IN_NORMAL, corr_alloc());
  try {
    corr_alloc();
    ADD_FAILURE() << "no machine check";
  } catch (const MachineCheck& mc) {
    EXPECT_EQ(mc.code, 0x0F1D);
  }
  corr_free_upto(CORR_IN_NORMAL, nullptr);
  curscb = nullptr;
  // SCBs: one session has three; a fourth SIB finds none.
  SIB extra[2] = {};
  extra[0].lu_addr = 9;
  extra[1].lu_addr = 10;
  sib_attach(&extra[0]);  // takes the last free SCB
  try {
    sib_attach(&extra[1]);
    ADD_FAILURE() << "no machine check";
  } catch (const MachineCheck& mc) {
    EXPECT_EQ(mc.code, 0x0F21);
  }
  h.stop();
}

TEST(RecordPools, AttachingTwiceIsRefused) {
  NodeHarness h;
  h.start(1, true);
  EXPECT_EQ(lu_attach_sessions(&luib_table[0]), (1 << 8) | 1);
  h.stop();
}

// A session count beyond the tables (from a damaged store or a caller's slip) builds the five
// sessions there is room for and nothing past them.
TEST(RecordPools, SessionCountsBeyondTheTablesAreHeldToThem) {
  NodeHarness h;
  h.start(1, false);
  sna_lu_records_init(SNA_MAX_SESSIONS + 3);
  nau_list_init(SNA_MAX_SESSIONS + 3);
  EXPECT_EQ(luib_table[SNA_MAX_SESSIONS - 1].next, nullptr);
  EXPECT_EQ(nau_table[SNA_MAX_SESSIONS].next, nullptr);
  EXPECT_EQ(nau_table[SNA_MAX_SESSIONS].local_addr, SNA_MAX_SESSIONS + 1);
  sna_lu_records_init(-1);
  nau_list_init(-1);
  EXPECT_EQ(nau_table[0].next, nullptr);
  h.stop();
}

// A build that clears the addresses until its sessions connect: the next start gives each LU
// its own address again, so the second session's attach is not refused as a duplicate.
TEST(RecordPools, AddressesClearedInOneRunAreBackAtTheNextStart) {
  NodeHarness h;
  h.start(2, false);
  lu_address_table[0] = lu_address_table[1] = 0;
  sna_lu_records_init(2);
  nau_list_init(2);
  EXPECT_EQ(luib_table[0].lu_addr, 2);
  EXPECT_EQ(luib_table[1].lu_addr, 3);
  EXPECT_EQ(sib_table[3].lu_addr, 3);
  EXPECT_EQ(nau_table[2].local_addr, 3);
  EXPECT_EQ(lu_attach_sessions(&luib_table[0]), 0);
  EXPECT_EQ(lu_attach_sessions(&luib_table[1]), 0);
  h.stop();
}

// The gateway may give two sessions each other's LU, or clear every address until connected:
// each session's own NAU entry follows, and the PU's entry keeps its address.
TEST(RecordPools, SettingAnLuAddressReachesThatSessionsRecordsOnly) {
  NodeHarness h;
  h.start(2, false);
  sna_set_lu_address(0, 3);
  sna_set_lu_address(1, 2);
  EXPECT_EQ(nau_table[0].local_addr, 0);
  EXPECT_EQ(nau_table[1].local_addr, 3);
  EXPECT_EQ(nau_table[2].local_addr, 2);
  EXPECT_EQ(sib_table[0].lu_addr, 3);
  EXPECT_EQ(sib_table[2].lu_addr, 3);
  EXPECT_EQ(sib_table[1].lu_addr, 2);
  EXPECT_EQ(sib_table[3].lu_addr, 2);
  EXPECT_EQ(luib_table[0].lu_addr, 3);
  EXPECT_EQ(luib_table[1].lu_addr, 2);
  EXPECT_EQ(lu_address_table[0], 3);
  EXPECT_EQ(lu_address_table[1], 2);
  sna_set_lu_address(0, 0);
  sna_set_lu_address(1, 0);
  sna_set_lu_address(1, 7);
  EXPECT_EQ(nau_table[1].local_addr, 0);
  EXPECT_EQ(nau_table[2].local_addr, 7);
  uint16_t past = lu_address_table[2];
  sna_set_lu_address(2, 9);  // past the sessions: nothing
  EXPECT_EQ(lu_address_table[2], past);
  h.stop();
}

}  // namespace

namespace {

TEST(FrameHooks, TheFrameReachesTheNodeThroughItsTable) {
  NodeHarness h;
  h.start(2, true);
  FRAME_HOOKS kept = frame_hooks;
  sna_frame_hooks_install();
  EXPECT_EQ(frame_hooks.luib_of(1), &luib_table[1]);
  EXPECT_EQ(frame_hooks.luib_of(2), nullptr);
  EXPECT_EQ(frame_hooks.luib_of(-1), nullptr);
  EXPECT_EQ(frame_hooks.input_state(&luib_table[0]), -1);  // nobody owns the screen
  EXPECT_EQ(frame_hooks.lu_address(&luib_table[1]), 3);
  uint16_t limit = 0;
  EXPECT_EQ(frame_hooks.sf_may_send(&luib_table[0], &limit), 0);  // no LU-LU session
  h.bring_up(0, default_bind());
  EXPECT_EQ(frame_hooks.input_state(&luib_table[0]), 0);
  EXPECT_EQ(frame_hooks.sf_may_send(&luib_table[0], &limit), 1);
  EXPECT_EQ(limit, 256);
  frame_hooks = kept;
  h.stop();
}

}  // namespace
