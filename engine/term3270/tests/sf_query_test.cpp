// Query replies: the Summary, the built-in replies for the session's screen, Query List in
// its three forms, channel and exit replies, the reply-list limit and the retransmission.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/term3270/tests/sf_fixture.h"

namespace {

// Each reply starts with a two-byte length that counts itself, then 81 and its code. Here 0D is
// 13: four header bytes and nine codes. The 97 comes last, so SUMMARY is the same list one byte
// shorter.
const char* const SUMMARY_AUTO = "00 0D 81 80 80 81 85 86 87 88 99 A6 97";
const char* const SUMMARY = "00 0C 81 80 80 81 85 86 87 88 99 A6";
// 0050 by 0018 is 80 columns by 24 rows, and the closing 0780 is their product, 1920.
const char* const USABLE_M2 = "00 17 81 81 01 00 00 50 00 18 01 00 01 00 03 00 01 00 03 09 10 07 80";
// Differs from CHARSETS in the byte after the code, 82 against 02, and in the 7-byte descriptor at
// the end, which takes the length from 20 to 27.
const char* const CHARSETS_GE = "00 1B 81 85 82 00 09 10 00 00 00 00 07 00 00 00 00 65 00 25 01 00 F1 03 C3 01 36";
const char* const CHARSETS = "00 14 81 85 02 00 09 10 00 00 00 00 07 00 00 00 00 65 00 25";
const char* const COLOR = "00 16 81 86 00 08 00 F4 F1 F1 F2 F2 F3 F3 F4 F4 F5 F5 F6 F6 F7 F7";
const char* const HIGHLIGHT = "00 0D 81 87 04 00 F0 F1 F1 F2 F2 F4 F4";
const char* const MODES = "00 07 81 88 00 01 02";
const char* const AUX = "00 06 81 99 00 00";
const char* const IMPLICIT_M2 = "00 11 81 A6 00 00 0B 01 00 00 50 00 18 00 50 00 18";
const char* const DIA = "00 12 81 97 00 00 08 00 08 00 01 01 00 0B 04 01 97 00";
const char* const NUL = "00 04 81 FF";

std::vector<uint8_t> hexes(std::initializer_list<const char*> parts) {
  std::vector<uint8_t> out;
  for (const char* p : parts) {
    auto b = hex(p);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

struct QueryCase {
  const char* name;
  const char* request;  // the WSF chain behind the command byte
  int auto_activate;
  bool apl_not_allowed;
  std::vector<uint8_t> reply;
};

TEST(QueryReply, ByteExactReplies) {
  const std::vector<uint8_t> all_auto = hexes({"88", SUMMARY_AUTO, USABLE_M2, CHARSETS_GE, COLOR, HIGHLIGHT, MODES, AUX,
                                               IMPLICIT_M2, DIA});
  // In the requests 01 is Read Partition, and the type after FF is 02 for Query or 03 for Query
  // List; 00, 40 or 80 then picks list, equivalent and list, or all. In the repeats case 86 00 86
  // 87 comes down to 86 87, so two replies are expected. The codes 83 and A8 together get a single
  // Null reply.
  const QueryCase cases[] = {
      {"Query with AutoActivate", "00 05 01 FF 02", 1, false, all_auto},
      {"Query without AutoActivate", "00 05 01 FF 02", 0, false,
       hexes({"88", SUMMARY, USABLE_M2, CHARSETS_GE, COLOR, HIGHLIGHT, MODES, AUX, IMPLICIT_M2})},
      {"Query with APLNotAllowed: no GE descriptor", "00 05 01 FF 02", 0, true,
       hexes({"88", SUMMARY, USABLE_M2, CHARSETS, COLOR, HIGHLIGHT, MODES, AUX, IMPLICIT_M2})},
      {"Query List (list) 86 81 in request order", "00 08 01 FF 03 00 86 81", 0, false, hexes({"88", COLOR, USABLE_M2})},
      {"Query List (list) of codes outside the Summary", "00 08 01 FF 03 00 83 A8", 0, false, hexes({"88", NUL})},
      {"Query List (list) repeats and zero are dropped", "00 0A 01 FF 03 00 86 00 86 87", 0, false,
       hexes({"88", COLOR, HIGHLIGHT})},
      {"Query List (equivalent and list)", "00 07 01 FF 03 40 83", 1, false, all_auto},
      {"Query List (all)", "00 06 01 FF 03 80", 1, false, all_auto},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the session so that the port is installed first and outlives it.
    SfWorld w;
    w.auto_activate = c.auto_activate;
    Session s;
    s.options.apl_not_allowed = c.apl_not_allowed;
    set_session_model(&s.dev, 2);
    sf_session_end(&s.dev);
    auto rsp = s.chain(cat({{0xF3}, hex(c.request)}));
    ASSERT_EQ(rsp.size(), 1u);
    // The receive call only says that the response is deferred; the positive response itself, 0,
    // is recorded in s.responses.
    EXPECT_EQ(rsp[0], RSP_DEFERRED);
    EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
    EXPECT_EQ(s.reply(), c.reply);
    ASSERT_FALSE(s.sent.empty());
    // Masked, since a reply that fits one RU may carry the first-in-chain flag too.
    EXPECT_EQ(s.sent.back().flags & CHAIN_LAST, CHAIN_LAST);
    EXPECT_EQ(s.dev.query_reply_state, 2);
  }
}

TEST(QueryReply, BadRequestsAreRefusedWithOneNegativeResponse) {
  const struct {
    const char* name;
    const char* request;
  } cases[] = {
      {"type other than Query and Query List", "00 05 01 FF 05"},
      {"Read Partition without its type", "00 04 01 FF"},
      {"Query List without its request type", "00 05 01 FF 03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SfWorld w;
    Session s;
    sf_session_end(&s.dev);
    auto rsp = s.chain(cat({{0xF3}, hex(c.request)}));
    EXPECT_EQ(s.responses, std::vector<uint32_t>{SENSE_CONTROL});
    EXPECT_TRUE(s.sent.empty());
  }
}

TEST(QueryReply, ReadModifiedRightAfterRetransmitsAndAWriteEndsIt) {
  SfWorld w;
  Session s;
  sf_session_end(&s.dev);
  s.chain(cat({{0xF3}, hex("00 08 01 FF 03 00 86 81")}));
  auto first = s.reply();
  // Cleared so that the next reply() holds only what the Read Modified sends.
  s.sent.clear();
  s.responses.clear();
  s.chain({0xF6});
  EXPECT_EQ(s.reply(), first);
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
  s.sent.clear();
  s.chain(hex("F1 C3"));
  // The Write before this ends the retransmission. The Enter AID 7D set here tells the first byte
  // of an ordinary read from the 88 of a query reply.
  s.dev.aid = 0x7D;
  s.chain({0xF6});
  ASSERT_FALSE(s.sent.empty());
  EXPECT_NE(s.reply(), first);
  EXPECT_EQ(s.reply()[0], 0x7D);
}

TEST(QueryReply, LongReplyIsCutInto256ByteRus) {
  SfWorld w;
  Session s;
  sf_session_end(&s.dev);
  // A channel whose query reply is 400 bytes long.
  FakeChannel big;
  big.kind = 0;
  big.data.assign(400, 0x5A);
  // 0x0190 is 400, the field's own length; 9A is the code the requests below ask for.
  big.data[0] = 0x01;
  big.data[1] = 0x90;
  big.data[2] = 0x81;
  big.data[3] = 0x9A;
  w.channels.push_back(big);
  s.chain(cat({{0xF3}, hex("00 07 01 FF 03 00 9A")}));
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(s.sent[0].bytes().size(), 256u);
  EXPECT_EQ(s.sent[0].flags, CHAIN_FIRST);
  // The 400 bytes follow the leading 88, so 401 are sent: 256, then 145.
  EXPECT_EQ(s.sent[1].bytes().size(), 401u - 256u);
  EXPECT_EQ(s.sent[1].flags, CHAIN_LAST);
  EXPECT_EQ(s.reply()[1], 0x01);
  EXPECT_EQ(s.reply()[4], 0x9A);
  // A session whose BIND allows RUs of 100 bytes gets them no larger.
  Session small;
  sf_session_end(&small.dev);
  small.session_limit = 100;
  small.chain(cat({{0xF3}, hex("00 07 01 FF 03 00 9A")}));
  ASSERT_EQ(small.sent.size(), 5u);
  for (auto& ru : small.sent) EXPECT_LE(ru.bytes().size(), 100u);
  EXPECT_EQ(small.reply(), s.reply());
}

TEST(QueryReply, ChannelReplyReplacesTheBuiltInOneAndCountsForTheSummary) {
  SfWorld w;
  w.auto_activate = 1;
  Session s;
  sf_session_end(&s.dev);
  FakeChannel t = SfWorld::transfer_channel();
  // Without this change the channel's data equals the built-in DIA reply byte for byte, and the
  // test could not tell which was sent. 0800 becomes 0400.
  t.data[6] = 0x04;  // its own inbound limit
  w.channels.push_back(t);
  s.chain(cat({{0xF3}, hex("00 05 01 FF 02")}));
  auto r = s.reply();
  // Summary: 97 once (from the channel, AutoActivate adds no second one).
  std::vector<uint8_t> summary(r.begin() + 1, r.begin() + 14);
  // These are the 13 bytes behind the 88. A second 97 would turn the length byte into 0E.
  EXPECT_EQ(summary, hex(SUMMARY_AUTO));
  std::vector<uint8_t> tail(r.end() - 18, r.end());
  EXPECT_EQ(tail, t.data);
}

TEST(QueryReply, SummaryStopsAt63Codes) {
  SfWorld w;
  Session s;
  sf_session_end(&s.dev);
  // 70 channels each with a query reply of another QCODE.
  for (int i = 0; i < 70; ++i) {
    FakeChannel c;
    c.kind = 0;
    // The codes run from 0x10 to 0x55, all different and all below the built-in ones, so dropped
    // repeats cannot account for the shorter list.
    c.data = {0x00, 0x04, 0x81, (uint8_t)(0x10 + i)};
    w.channels.push_back(c);
  }
  int length = build_summary(&s.dev);
  EXPECT_EQ(length, 4 + QR_LIST_MAX);
  EXPECT_EQ(qr_summary[1], 4 + QR_LIST_MAX);
  s.chain(cat({{0xF3}, hex("00 06 01 FF 03 80")}));
  // The count may go one past the limit: a list without its zero end would give 64 and fail the
  // check.
  int n = 0;
  while (n <= QR_LIST_MAX && qr_reply_list[0][n]) ++n;
  EXPECT_EQ(n, QR_LIST_MAX);
}

TEST(QueryReply, ExitReplacesTheUsableArea) {
  SfWorld w;
  Session s;
  sf_session_end(&s.dev);
  CEGREQ r{};
  r.function = (int16_t)0xF000;
  ASSERT_EQ(ceg_userdef(&s.dev, &r, 3), CEG_DONE);
  // Only 81 is claimed, so the 86 asked for in the same request still gets the built-in reply.
  const uint8_t codes[] = {0x81};
  r = CEGREQ{};
  r.function = 20;
  r.p.qr.count = 1;
  r.p.qr.qcodes = codes;
  std::strcpy(r.p.qr.library, "sfexit");
  std::strcpy(r.p.qr.entry, "qr_entry");
  ASSERT_EQ(ceg_userdef(&s.dev, &r, 3), CEG_DONE);
  s.chain(cat({{0xF3}, hex("00 08 01 FF 03 00 81 86")}));
  EXPECT_EQ(s.reply(), hexes({"88", "00 08 81 81 EE EE EE EE", COLOR}));
  r = CEGREQ{};
  r.function = 21;
  EXPECT_EQ(ceg_userdef(&s.dev, &r, 3), CEG_DONE);
}

}  // namespace
