// Write Structured Field: fields across RU boundaries, short and zero-length fields, device
// fields for the hub's channels, Set Reply Mode, Outbound 3270DS, the exception reply, and
// the start of the outside transfer programs. Every chain gets exactly one response.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/term3270/tests/sf_fixture.h"

namespace {

// A channel that takes structured field D0 (any qualifier).
FakeChannel d0_channel(uint16_t lt = 5) {
  FakeChannel c;
  c.kind = 0;
  c.ids = {0, 0, 0xD0, 0};
  c.lt = lt;
  return c;
}

struct Wsf : ::testing::Test {
  SfWorld w;
  Session s;
  void SetUp() override { sf_session_end(&s.dev); }
  // Feeds a WSF chain (without its command byte) cut at the offsets given.
  std::vector<uint32_t> wsf(const std::string& body, const std::vector<size_t>& cuts = {}) {
    std::vector<size_t> c;
    for (size_t x : cuts) c.push_back(x + 1);
    return s.chain(cat({{0xF3}, hex(body)}), c);
  }
};

TEST_F(Wsf, EngineFieldSplitAnywhereActsWhenItsLastByteArrives) {
  // Set Reply Mode, character mode with highlighting and transparency.
  const std::string chain = "00 07 09 00 02 41 46";
  for (size_t cut = 0; cut <= 7; ++cut) {
    SCOPED_TRACE(cut);
    Session t;
    sf_session_end(&t.dev);
    std::vector<size_t> cuts{cut + 1};
    t.chain(cat({{0xF3}, hex(chain)}), cuts);
    EXPECT_EQ(geo_get(t.dev.geom, GEO_REPLY_TYPES), RT_HIGHLIGHT | RT_TRANSPARENCY);
    EXPECT_EQ(t.responses.back(), 0u);
    // The RU before the last is answered as the write path answers one (positive).
    for (uint32_t r : t.responses) EXPECT_EQ(r, 0u);
  }
}

TEST_F(Wsf, DeviceFieldsAreGatheredPieceByPieceAndDeliveredOnce) {
  w.channels.push_back(d0_channel());
  const std::string chain = "00 06 D0 01 AA BB  00 05 D0 02 CC  00 08 09 00 02 41 42 46";
  std::vector<uint8_t> expect = hex("00 06 D0 01 AA BB 00 05 D0 02 CC");
  for (size_t cut : {0u, 2u, 4u, 6u, 8u, 10u}) {
    SCOPED_TRACE(cut);
    w.delivered.clear();
    sf_session_end(&s.dev);
    s.responses.clear();
    wsf(chain, {cut});
    ASSERT_EQ(w.delivered.size(), 1u);
    EXPECT_EQ(w.delivered[0].lt, 5);
    EXPECT_EQ(w.delivered[0].bytes, expect);
    EXPECT_EQ(geo_get(s.dev.geom, GEO_REPLY_TYPES), RT_HIGHLIGHT | RT_COLOUR | RT_TRANSPARENCY);
    EXPECT_EQ(s.responses.back(), 0u);
    EXPECT_EQ(geo_get(s.dev.geom, GEO_SF_COUNT), 0xFFFF);
  }
  EXPECT_EQ(w.live_blocks, 0);
}

TEST_F(Wsf, ZeroLengthFieldTakesTheRestOfTheChain) {
  w.channels.push_back(d0_channel());
  wsf("00 00 D0 01 02 03 04 05 06 07", {4});
  ASSERT_EQ(w.delivered.size(), 1u);
  EXPECT_EQ(w.delivered[0].bytes, hex("00 00 D0 01 02 03 04 05 06 07"));
  EXPECT_EQ(s.responses, std::vector<uint32_t>({0, 0}));
}

TEST_F(Wsf, MalformedFieldsAreRefusedOnceAndSkipTheChain) {
  w.channels.push_back(d0_channel());
  const struct {
    const char* name;
    const char* chain;
    uint32_t sense;
  } cases[] = {
      {"length 1", "00 01 D0 00 05 D0 02 CC", SENSE_SF_UNKNOWN},
      {"length 2", "00 02 09", SENSE_SF_UNKNOWN},
      {"header cut by the chain's end", "00", SENSE_SF_UNKNOWN},
      {"field longer than the chain", "00 09 D0 01 02", SENSE_SF_UNKNOWN},
      {"Destination/Origin shorter than its id", "00 06 0F 02 00 00", SENSE_SF_UNKNOWN},
      {"nobody takes the id", "00 05 E7 01 02", SENSE_SF_UNKNOWN},
      {"Read Partition without its type", "00 04 01 FF", SENSE_CONTROL},
      {"Query List without its request type", "00 05 01 FF 03", SENSE_CONTROL},
      {"Read Partition of type 1", "00 05 01 FF 01", SENSE_CONTROL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.delivered.clear();
    s.responses.clear();
    s.sent.clear();
    auto answers = wsf(c.chain);
    EXPECT_EQ(s.responses, std::vector<uint32_t>{c.sense});
    EXPECT_TRUE(w.delivered.empty());
    EXPECT_TRUE(s.sent.empty());
    EXPECT_EQ(w.live_blocks, 0);
  }
  // The next chain works as usual.
  s.responses.clear();
  wsf("00 05 D0 02 CC");
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
  EXPECT_EQ(w.delivered.size(), 1u);
}

TEST_F(Wsf, SetReplyModeCasesGetOneResponseEach) {
  const struct {
    const char* name;
    const char* chain;
    bool apl_not_allowed;
    uint32_t sense;
    uint16_t types;
    uint8_t reply_mode;
  } cases[] = {
      {"field mode", "00 05 09 00 00", false, 0, 0, 0},
      {"extended field mode", "00 05 09 00 01", false, 0, 0, 1},
      {"character mode 41 43 46 without the GE set", "00 08 09 00 02 41 43 46", true, 0, RT_HIGHLIGHT | RT_TRANSPARENCY, 1},
      {"character mode 41 43 46 with the GE set", "00 08 09 00 02 41 43 46", false, 0,
       RT_HIGHLIGHT | RT_CHARSET | RT_TRANSPARENCY, 1},
      {"four attribute types", "00 09 09 00 02 41 42 43 46", false, SENSE_VALUE, 0, 0},
      {"partition 1", "00 05 09 01 00", false, SENSE_ADDRESS, 0, 0},
      {"a byte after field mode", "00 06 09 00 00 41", false, SENSE_VALUE, 0, 0},
      {"unknown attribute type", "00 06 09 00 02 44", false, SENSE_VALUE, 0, 0},
      {"unknown mode", "00 05 09 00 03", false, SENSE_VALUE, 0, 0},
      {"body of one byte", "00 04 09 00", false, SENSE_VALUE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session t;
    t.options.apl_not_allowed = c.apl_not_allowed;
    set_session_model(&t.dev, 2);
    sf_session_end(&t.dev);
    t.chain(cat({{0xF3}, hex(c.chain)}));
    EXPECT_EQ(t.responses, std::vector<uint32_t>{c.sense});
    EXPECT_EQ(geo_get(t.dev.geom, GEO_REPLY_TYPES), c.types);
    EXPECT_EQ(t.dev.reply_mode, c.reply_mode);
    // The engine goes on working: a query after a refusal is answered.
    t.responses.clear();
    t.chain(cat({{0xF3}, hex("00 05 01 FF 02")}));
    EXPECT_EQ(t.responses, std::vector<uint32_t>{0});
  }
}

// A refused Set Reply Mode leaves field mode; when character mode was on the emulator is
// told that the reply mode changed.
TEST_F(Wsf, RefusedSetReplyModeAfterCharacterModeIsAnnounced) {
  Session t;
  set_session_model(&t.dev, 2);
  sf_session_end(&t.dev);
  t.chain(cat({{0xF3}, hex("00 07 09 00 02 41 42")}));
  ASSERT_EQ(geo_get(t.dev.geom, GEO_REPLY_TYPES), RT_HIGHLIGHT | RT_COLOUR);
  t.events.clear();
  t.responses.clear();
  t.chain(cat({{0xF3}, hex("00 05 09 00 03")}));
  EXPECT_EQ(t.responses, std::vector<uint32_t>{SENSE_VALUE});
  EXPECT_EQ(geo_get(t.dev.geom, GEO_REPLY_TYPES), 0);
  EXPECT_EQ(t.count(AQ_GEOMETRY), 1);
  // Refused again in field mode: nothing changed, nothing to announce.
  t.events.clear();
  t.chain(cat({{0xF3}, hex("00 05 09 00 03")}));
  EXPECT_EQ(t.count(AQ_GEOMETRY), 0);
}

TEST_F(Wsf, Outbound3270dsEraseWriteRestoresTheKeyboardAndTheChainAnswersOnce) {
  s.dev.ps[5] = 0x81;
  s.dev.aid = 0x7D;
  // Erase/Write, WCC with keyboard restore, "HI".
  auto answers = wsf("00 08 40 00 F5 C2 C8 C9");
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
  EXPECT_EQ(s.text(0, 2), "HI");
  EXPECT_EQ(s.dev.ps[5], 0);
  EXPECT_EQ(s.dev.aid, 0x60);
  EXPECT_EQ(s.term.lulu_input_state, 3);
  EXPECT_EQ(s.term.command, 0xF3);
}

TEST_F(Wsf, Outbound3270dsWriteErrorFailsTheChainOnce) {
  // SBA beyond the screen inside the structured field.
  wsf("00 09 40 00 F1 C2 11 FF FF");
  EXPECT_EQ(s.responses, std::vector<uint32_t>{SENSE_ADDRESS});
}

TEST_F(Wsf, EraseResetChoosesTheSize) {
  Session big(4);
  sf_session_end(&big.dev);
  big.dev.ps[0] = 0x81;
  big.chain(cat({{0xF3}, hex("00 04 03 80")}));
  EXPECT_EQ(ps_size(&big.dev), 3440);
  EXPECT_EQ(big.dev.ps[0], 0);
  big.chain(cat({{0xF3}, hex("00 04 03 00")}));
  EXPECT_EQ(ps_size(&big.dev), 1920);
  EXPECT_EQ(big.responses, std::vector<uint32_t>({0, 0}));
}

TEST_F(Wsf, DestinationOriginWithoutChannelDropsTheIdAndParsesOn) {
  w.auto_activate = 0;
  wsf("00 08 0F 02 80 00 97 00  00 05 09 00 01");
  EXPECT_TRUE(w.started.empty());
  EXPECT_EQ(s.dev.reply_mode, 1);
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
}

TEST_F(Wsf, DestinationOriginGroupGoesToItsChannelWithTheFlag) {
  w.channels.push_back(d0_channel());
  w.channels.push_back(SfWorld::transfer_channel(7));
  wsf("00 08 0F 02 80 00 97 00  00 06 D0 11 AA BB  00 05 09 00 01  00 08 0F 02 00 00 97 00", {10});
  ASSERT_EQ(w.delivered.size(), 1u);
  EXPECT_EQ(w.delivered[0].lt, 7);
  // Everything of the group up to the next Destination/Origin, Set Reply Mode included.
  EXPECT_EQ(w.delivered[0].bytes, hex("00 06 D0 11 AA BB 00 05 09 00 01"));
  EXPECT_EQ(w.channels[1].flags & 1, 0);  // the second group's flags 00 cleared it again
  EXPECT_EQ(s.dev.reply_mode, 0);
}

TEST_F(Wsf, FieldsForTwoChannelsGoEachToItsOwn) {
  w.channels.push_back(d0_channel(5));
  FakeChannel e1 = d0_channel(6);
  e1.ids = {0, 0, 0xE1, 0};
  w.channels.push_back(e1);
  wsf("00 05 D0 01 AA  00 05 E1 01 BB  00 05 D0 01 CC");
  ASSERT_EQ(w.delivered.size(), 3u);
  EXPECT_EQ(w.delivered[0].lt, 5);
  EXPECT_EQ(w.delivered[1].lt, 6);
  EXPECT_EQ(w.delivered[1].bytes, hex("00 05 E1 01 BB"));
  EXPECT_EQ(w.delivered[2].lt, 5);
}

TEST_F(Wsf, NoStorageForTheBlockGivesThePositiveResponseAndTheExceptionReply) {
  w.channels.push_back(SfWorld::transfer_channel(7));
  w.fail_alloc = 1;
  wsf("00 08 0F 02 80 00 97 00  00 06 D0 11 AA BB");
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
  EXPECT_EQ(s.reply(), hex("88 00 08 0F 02 00 00 97 00 00 0D 0F 22 FF 00 00 06 01 00 00 08 4B"));
  EXPECT_EQ(s.dev.query_reply_state, 2);
}

TEST_F(Wsf, ABlockPast65535BytesIsRefusedInsteadOfWrapping) {
  w.channels.push_back(d0_channel());
  // Two device fields of 40,000 bytes each, in RUs of 256 bytes.
  std::vector<uint8_t> chain{0xF3};
  for (int k = 0; k < 2; ++k) {
    chain.push_back(40000 >> 8);
    chain.push_back(40000 & 0xFF);
    chain.push_back(0xD0);
    chain.insert(chain.end(), 40000 - 3, (uint8_t)k);
  }
  std::vector<size_t> cuts;
  for (size_t at = 256; at < chain.size(); at += 256) cuts.push_back(at);
  s.chain(chain, cuts);
  EXPECT_TRUE(w.delivered.empty());
  EXPECT_EQ(s.responses.back(), 0u);
  EXPECT_EQ(s.reply(), hex("88 00 0D 0F 22 FF 00 00 06 01 00 00 08 4B"));
  EXPECT_EQ(w.live_blocks, 0);
}

TEST_F(Wsf, ReadPartitionInsideAChainAnswersAtItsEndOnce) {
  // Query in the first RU, more data in the second: one response, at the end.
  auto answers = wsf("00 05 01 FF 02  00 05 09 00 01", {5});
  EXPECT_EQ(s.responses, std::vector<uint32_t>({0, 0}));  // the first RU's, then the chain's
  ASSERT_FALSE(s.sent.empty());
  EXPECT_EQ(s.reply()[0], 0x88);
  EXPECT_EQ(answers.back(), RSP_DEFERRED);
  EXPECT_EQ(s.dev.reply_mode, 0);  // the rest of the chain is not parsed
}

TEST_F(Wsf, AWaitingHubWriteStartsWhenTheChainEnds) {
  w.waiting = 2;
  wsf("00 05 09 00 01  00 05 09 00 00", {5});
  EXPECT_EQ(w.waiting_started, 1) << "one per chain end, none in the middle";
  EXPECT_EQ(w.waiting, 1);
}

// ---------------------------------------------------------------- outside programs

TEST_F(Wsf, AutoActivateStartsTransferWhichRegistersAndReceivesTheBlock) {
  w.auto_activate = 1;
  w.on_yield = [&] {
    if (w.yields == 3) w.channels.push_back(SfWorld::transfer_channel(9));
  };
  wsf("00 08 0F 02 80 00 97 00  00 06 D0 11 AA BB");
  ASSERT_EQ(w.started.size(), 1u);
  EXPECT_EQ(w.started[0], "TRANSFER /e /o=-1 /w /A  A: ");
  EXPECT_EQ(w.shows[0], 5u);
  ASSERT_EQ(w.delivered.size(), 1u);
  EXPECT_EQ(w.delivered[0].lt, 9);
  EXPECT_EQ(w.delivered[0].bytes, hex("00 06 D0 11 AA BB"));
  EXPECT_EQ(w.channels[0].flags & 1, 1);
}

TEST_F(Wsf, TransferThatCannotStartOrNeverRegistersIsReported) {
  const struct {
    const char* name;
    unsigned result;
    const char* box;
  } cases[] = {
      {"out of memory", 0, "ERROR: Can't load transfer program, out of memory"},
      {"no program", 2, "ERROR: Can't load transfer program, can't find .exe"},
      {"other", 11, "ERROR: Can't load transfer, error code:11"},
      {"never registers", 33, "ERROR: timed out on Transfer registering"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SfWorld v;
    v.auto_activate = 1;
    v.exec_result = c.result;
    Session t;
    sf_session_end(&t.dev);
    t.chain(cat({{0xF3}, hex("00 08 0F 02 80 00 97 00  00 05 09 00 01")}));
    ASSERT_EQ(v.boxes.size(), 1u);
    EXPECT_EQ(v.boxes[0], c.box);
    EXPECT_EQ(t.dev.reply_mode, 1);  // handled as a group without a channel
    EXPECT_EQ(t.responses, std::vector<uint32_t>{0});
    if (c.result >= 32) {
      EXPECT_GE(v.now, (uint32_t)TRANSFER_WAIT_MS);
    }
  }
}

TEST_F(Wsf, SessionClosedDuringTheTransferWaitLeavesNothingBehind) {
  w.auto_activate = 1;
  w.channels.push_back(d0_channel());
  w.on_yield = [&] {
    if (w.yields == 2) sf_session_end(&s.dev);
  };
  // A device field first, so the block exists while the wait yields.
  wsf("00 05 D0 01 AA  00 08 0F 02 80 00 97 00  00 06 D0 11 AA BB");
  EXPECT_TRUE(w.delivered.empty());
  EXPECT_EQ(w.live_blocks, 0);
  EXPECT_EQ(w.yields, 2);
}

TEST_F(Wsf, TransferAgentStartsOnceFromItsScreen) {
  // Field attribute, "FDS", field attribute, "H".
  s.chain(hex("F5 C2 1D 60 C6 C4 E2 1D 60 C8"));
  start_transfer_agent(&s.dev);
  start_transfer_agent(&s.dev);
  ASSERT_EQ(w.started.size(), 1u);
  EXPECT_EQ(w.started[0], "TLVNS /I=W SESS(A)");
  EXPECT_EQ(w.shows[0], 0u);
  EXPECT_EQ(s.dev.transfer_running, 1);
  // Another screen starts nothing; a failed start clears the flag.
  Session other;
  other.chain(hex("F5 C2 1D 60 C6 C4 E2 1D 60 C9"));
  start_transfer_agent(&other.dev);
  EXPECT_EQ(w.started.size(), 1u);
  w.exec_result = 2;
  s.dev.transfer_running = 0;
  start_transfer_agent(&s.dev);
  EXPECT_EQ(s.dev.transfer_running, 0);
  EXPECT_EQ(w.traces.back(), "Unable to load FT/Tolvane, rc=0002");
}

}  // namespace
