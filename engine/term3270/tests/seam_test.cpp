// The node and the terminal together: host writes of whole screens at every model, read back
// by Read Buffer and Read Modified through the real node port under the gateway limits a LAN
// gateway may set; a structured field held for the structured-field exit; a refused Set Reply
// Mode inside a Write Structured Field.
#include <cstring>
#include <memory>

#include "engine/term3270/tests/seam_harness.h"

namespace {

using namespace seam;

// A whole screen of text without field attributes: every position modified for Read Modified.
Bytes screen_text(unsigned size) {
  static const char cycle[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string t;
  for (unsigned k = 0; k < size; k++) t += cycle[k % 36];
  return ebcdic(t);
}

struct Limits {
  const char* name;
  uint16_t ru, pius, piu, segment;
};

const Limits limit_cases[] = {
    {"Defaults", 256, 1, 265, 256},
    {"ManySmallSegments", 256, 30, 10, 10},  // more segments to an RU than a reply RU may span
    {"TwoPiusOf256And100", 512, 4, 265, 100},
    {"LongRusShortPius", 1024, 16, 40, 30},
    {"ShortRus", 100, 1, 265, 256},
    {"OnePiuOfAKilobyte", 1024, 1, 265, 256},
    {"MorePiusThanAnRuMaySpan", 4096, 1000, 17, 8},
};

struct ScreenCase {
  int model;
  Limits limits;
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << "model " << c.model << " " << c.limits.name; }

class FullScreens : public ::testing::TestWithParam<ScreenCase> {
 protected:
  Harness h;
  void SetUp() override { h.start(1, GetParam().model, display_bind(GetParam().model, 0x89)); }  // 4096-byte RUs
  void TearDown() override { h.stop(); }
};

// The host writes the alternate screen whole, reads it back by Read Buffer and by Read
// Modified: both replies carry every character, in RUs and PIUs the gateway takes.
TEST_P(FullScreens, ReadBackWholeWithinTheGatewayLimits) {
  const ScreenCase& c = GetParam();
  const Limits& l = c.limits;
  Harness::limits(l.ru, l.pius, l.piu, l.segment);
  unsigned ru_limit = l.ru < 4096 ? l.ru : 4096;
  static const unsigned sizes[] = {0, 0, 1920, 2560, 3440, 3564};
  unsigned size = sizes[c.model];

  Bytes write = {0x7E, 0xC3};  // Erase/Write Alternate, keyboard restored
  Bytes text = screen_text(size);
  write.insert(write.end(), text.begin(), text.end());
  h.host_chain(0, write, 256, 0x90, 0x80, 0x00);
  h.pump();
  ASSERT_EQ(size, h.size(0)) << "the alternate size is current";
  EXPECT_EQ(xlt_ebcdic_to_bc[text[size - 1]], h.ps(0)[size - 1]);
  EXPECT_TRUE(h.take().empty()) << "exception response only: nothing to answer";

  for (uint8_t command : {uint8_t(0xF2), uint8_t(0xF6)}) {
    SCOPED_TRACE(command == 0xF2 ? "Read Buffer" : "Read Modified");
    h.host_chain(0, {command}, 256, 0x90, 0x00, 0x20);  // gives the terminal the turn
    h.pump();
    std::vector<Sent> sent = h.take(ru_limit);
    std::vector<Bytes> replies = Harness::chains(sent);
    ASSERT_EQ(1u, replies.size());
    const Bytes& r = replies[0];
    ASSERT_EQ(3 + size, r.size());
    EXPECT_EQ(0x60, r[0]) << "no AID";
    EXPECT_TRUE(std::equal(text.begin(), text.end(), r.begin() + 3)) << "every character in order";
    EXPECT_TRUE(sent.back().rh[2] & 0x20) << "the reply gives the turn back";
    size_t rus = 0;
    for (const Sent& b : sent) rus += b.request();
    EXPECT_GE(rus, (3 + size + ru_limit - 1) / ru_limit);
  }
  EXPECT_EQ(0, machine_check_code);
}

std::vector<ScreenCase> screen_cases() {
  std::vector<ScreenCase> all;
  for (int model = 2; model <= 5; model++)
    for (const Limits& l : limit_cases) all.push_back({model, l});
  return all;
}
INSTANTIATE_TEST_SUITE_P(ModelsAndLimits, FullScreens, ::testing::ValuesIn(screen_cases()),
                         [](const auto& info) {
                           return "Model" + std::to_string(info.param.model) + info.param.limits.name;
                         });

// The host asks with Read Partition Query: the reply is the same chain whatever the gateway's
// limits, in RUs and PIUs each of them takes (take() checks every PIU and RU against them).
TEST(QueryReplies, ComeInRusAndPiusTheGatewayTakes) {
  auto owned = std::make_unique<Harness>();  // too big for the stack
  Harness& h = *owned;
  Bytes expected;
  for (const Limits& l : limit_cases) {
    SCOPED_TRACE(l.name);
    h.start(1, 4, display_bind(4, 0x89));  // 4096-byte RUs: the gateway's limits decide
    Harness::limits(l.ru, l.pius, l.piu, l.segment);
    static const uint8_t rh[3] = {0x03, 0x80, 0xA0};  // only RU of the chain: begins the bracket, gives the turn
    h.host_request(0, rh, hex("F3 0005 01 FF 02"));
    h.pump();
    unsigned ru_limit = l.ru < 256 ? l.ru : 256;
    std::vector<Sent> sent = h.take(ru_limit);
    std::vector<Bytes> replies = Harness::chains(sent);
    ASSERT_EQ(1u, replies.size());
    const Bytes& r = replies[0];
    ASSERT_GT(r.size(), 100u) << "more than the shortest RU holds";
    EXPECT_EQ(0x88, r[0]);
    EXPECT_EQ("8180", hexs(Bytes(r.begin() + 3, r.begin() + 5))) << "the Summary first";
    if (expected.empty()) expected = r;
    EXPECT_EQ(hexs(expected), hexs(r)) << "the same reply as under the default limits";
    EXPECT_EQ(0, machine_check_code);
    h.stop();
  }
}

// A host write that arrives as one BIU in segments reaches the screen whole.
TEST(SegmentedWrites, OneBiuInSegmentsFillsTheScreen) {
  auto owned = std::make_unique<Harness>();  // too big for the stack
  Harness& h = *owned;
  h.start(1, 4, display_bind(4));
  Bytes write = {0x7E, 0xC3};
  Bytes text = screen_text(3440);
  write.insert(write.end(), text.begin(), text.end());
  // The host's RU fits the BIND's 1024 bytes: the screen goes in four chained RUs, each cut
  // into PIUs of 100.
  for (size_t at = 0; at < write.size(); at += 1000) {
    Bytes part(write.begin() + long(at), write.begin() + long(std::min(write.size(), at + 1000)));
    bool first = at == 0, last = at + 1000 >= write.size();
    const uint8_t rh[3] = {uint8_t((first ? 0x02 : 0) | (last ? 0x01 : 0)), 0x90, uint8_t(first ? 0x80 : 0)};
    h.host_segmented(0, part, 100, rh);
  }
  h.pump();
  ASSERT_EQ(3440u, h.size(0));
  for (unsigned k = 0; k < 3440; k++)
    ASSERT_EQ(xlt_ebcdic_to_bc[text[k]], h.ps(0)[k]) << "position " << k;
  h.stop();
}

// ---- the structured-field exit

struct ExitCall {
  uint16_t flags, kind;
  uint32_t sequence;
};
std::vector<ExitCall> exit_calls;
void exit_entry(uint16_t, const uint8_t*, uint16_t, uint16_t flags, uint16_t kind, uint32_t sequence, uint16_t,
                uint16_t) {
  exit_calls.push_back({flags, kind, sequence});
}

class ExitHold : public ::testing::Test {
 protected:
  Harness h;
  void SetUp() override { exit_calls.clear(); }
  void TearDown() override {
    for (DEV& d : h.devs) {
      d.sf_exit = nullptr;
      d.sf_id_count = 0;
    }
    h.stop();
  }
  void start(int sessions) {
    h.start(sessions, 2, display_bind(2));
    for (int s = 0; s < sessions; s++) {
      DEV& d = h.devs[s];
      d.sf_exit = (dev_exit_fn)exit_entry;
      d.sf_ids[0] = SFID_ENTRY{0, 0xD100};
      d.sf_id_count = 1;
    }
  }
  // A Write Structured Field with one field for the exit, ending the bracket (by default a
  // bracket of its own).
  void wsf_for_the_exit(int s, uint8_t rh2 = 0xC0) {
    const uint8_t rh[3] = {0x03, 0x80, rh2};  // definite response
    h.host_request(s, rh, hex("F3 0008 D1 0102030405"));
    h.pump();
  }
  uint16_t acknowledge(int s) {
    CEGREQ r{};
    r.function = 19;
    r.p.ack.sequence = h.devs[s].sf_piece_sent;
    return ceg_userdef(&h.devs[s], &r, h.devs[s].exit_owner_lt);
  }
  SCB* lulu(int s) { return luib_table[s].pair->lulu_sib->scb; }
  // A write of one character at position 0 (the host's next bracket).
  void write_x(int s) {
    static const uint8_t rh[3] = {0x03, 0x90, 0x80};
    h.host_request(s, rh, hex("F1 C3 E7"));
    h.pump();
  }
};

// The exit holds the response to a chain that ended the bracket: the session's next request
// waits, a host response still passes, and the exit's acknowledgement answers the chain and lets
// the waiting request through.
TEST_F(ExitHold, HoldsRequestsButNotResponsesUntilTheExitAcknowledges) {
  start(1);
  // The host gives the turn; the operator's Enter goes out as a chain the host answers late.
  static const uint8_t give_turn[3] = {0x03, 0x90, 0xA0};
  h.host_request(0, give_turn, hex("F1 C3"));
  h.pump();
  process_key(KEY_ENTER, &h.devs[0], &luib_table[0], 0);
  h.pump();
  std::vector<Sent> enter = h.take();
  ASSERT_EQ(1u, Harness::chains(enter).size());

  wsf_for_the_exit(0, 0x40);  // ends the bracket the Enter was in
  ASSERT_FALSE(exit_calls.empty());
  EXPECT_TRUE(h.take().empty()) << "the chain's response is held";
  EXPECT_EQ(1, luib_table[0].sf_wait);
  EXPECT_EQ(1, gsfwaitrsp);

  int before = h.in_use();
  h.host_response(0, enter.back().snf);
  h.pump();
  EXPECT_EQ(nullptr, lulu(0)->inbound_queue) << "the host's response passed the gate";
  EXPECT_EQ(before, h.in_use());

  // So does the answer to an expedited request the LU sends meanwhile (SIGNAL).
  MU* signal = mu_get();
  std::memset(mu_piu(signal), 0, PIU_RU);
  signal->chain = nullptr;
  std::memcpy(ru(signal), hex("C9 00010000").data(), 5);
  signal->length = 5;
  rh(signal)[0] = 0x40;  // DFC
  lu_send_dfc_request(luib_table[0].pair->lulu_sib, signal);
  h.pump();
  std::vector<Sent> sent_signal = h.take();
  ASSERT_EQ(1u, sent_signal.size());
  ASSERT_NE(nullptr, lulu(0)->corr_list[CORR_OUT_EXP]);
  h.host_raw({0x2D, 0, h.lu(0), 0x01, uint8_t(sent_signal[0].snf >> 8), uint8_t(sent_signal[0].snf), 0xCB, 0x80, 0x00,
              0xC9},
             10);
  h.pump();
  EXPECT_EQ(nullptr, lulu(0)->inbound_queue) << "the expedited response passed the gate";
  EXPECT_EQ(nullptr, lulu(0)->corr_list[CORR_OUT_EXP]);

  write_x(0);
  EXPECT_NE(nullptr, lulu(0)->inbound_queue) << "the next request waits";
  EXPECT_NE(xlt_ebcdic_to_bc[0xE7], h.ps(0)[0]);

  EXPECT_EQ(CEG_DONE, acknowledge(0));
  h.pump();
  std::vector<Sent> sent = h.take();
  ASSERT_FALSE(sent.empty());
  EXPECT_FALSE(sent[0].request()) << "the held response";
  EXPECT_FALSE(sent[0].rh[1] & 0x10) << "positive";
  EXPECT_EQ(0, luib_table[0].sf_wait);
  EXPECT_EQ(0, gsfwaitrsp);
  EXPECT_EQ(xlt_ebcdic_to_bc[0xE7], h.ps(0)[0]) << "the waiting write went through";
  EXPECT_EQ(nullptr, lulu(0)->inbound_queue);
}

// Each session holds for its own exit: another session's UNBIND leaves the hold in place.
TEST_F(ExitHold, AnotherSessionsUnbindKeepsTheHold) {
  start(2);
  wsf_for_the_exit(0);
  ASSERT_EQ(1, luib_table[0].sf_wait);
  h.host_unbind(1);
  h.pump();
  h.take();
  EXPECT_EQ(1, luib_table[0].sf_wait);
  EXPECT_EQ(1, gsfwaitrsp) << "the engine still holds its extra passes";
  write_x(0);
  EXPECT_NE(nullptr, lulu(0)->inbound_queue) << "session A's request still waits";

  EXPECT_EQ(CEG_DONE, acknowledge(0));
  h.pump();
  EXPECT_EQ(0, gsfwaitrsp);
  EXPECT_EQ(xlt_ebcdic_to_bc[0xE7], h.ps(0)[0]);
}

// The session ends while its exit holds the response: the hold and the held chain go with it.
TEST_F(ExitHold, UnbindEndsTheHoldAndFreesTheHeldChain) {
  start(1);
  int before = h.in_use();
  wsf_for_the_exit(0);
  ASSERT_EQ(1, luib_table[0].sf_wait);
  h.host_unbind(0);
  h.pump();
  h.take();
  EXPECT_EQ(0, luib_table[0].sf_wait);
  EXPECT_EQ(0, gsfwaitrsp);
  EXPECT_EQ(before, h.in_use()) << "no MU stays behind";
}

// ---- Set Reply Mode refused inside a Write Structured Field

TEST(RefusedReplyMode, SkipsOnlyItsFieldAndAnswersOnce) {
  auto owned = std::make_unique<Harness>();  // too big for the stack
  Harness& h = *owned;
  h.start(1, 2, display_bind(2));
  // Set Reply Mode for partition 1 (refused: 1005 0000), then Outbound 3270DS Erase/Write "AB".
  static const uint8_t rh[3] = {0x03, 0x80, 0xA0};
  h.host_request(0, rh, hex("F3 0005 09 01 00  0008 40 00 F5 C3 C1C2"));
  h.pump();
  EXPECT_EQ(xlt_ebcdic_to_bc[0xC1], h.ps(0)[0]);
  EXPECT_EQ(xlt_ebcdic_to_bc[0xC2], h.ps(0)[1]);
  std::vector<Sent> sent = h.take();
  int responses = 0;
  for (const Sent& b : sent) {
    if (b.request()) continue;
    responses++;
    EXPECT_EQ("10050000", hexs(Bytes(b.ru.begin(), b.ru.begin() + std::min<size_t>(4, b.ru.size()))));
    EXPECT_TRUE(b.rh[1] & 0x10) << "negative";
  }
  EXPECT_EQ(1, responses);
  h.stop();
}

}  // namespace
