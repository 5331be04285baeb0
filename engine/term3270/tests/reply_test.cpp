// Inbound replies: Read Modified, Read Buffer, the SSCP-LU text and their cutting to the
// gateway's limits.
#include <gtest/gtest.h>

#include "engine/term3270/tests/fixture.h"

namespace {

class Reply : public ::testing::Test {
 protected:
  void SetUp() override {
    T3LIMITS d = {256, 1, 265, 256};
    reply_limits_set(&d);
  }
  void TearDown() override { SetUp(); }
  void limits(uint16_t ru, uint16_t pius, uint16_t piu, uint16_t seg) {
    T3LIMITS l = {ru, pius, piu, seg};
    reply_limits_set(&l);
  }
  // Types `text` (ASCII) into the screen at `pos`.
  static void type(Session& s, int pos, const char* text) {
    for (int i = 0; text[i]; ++i) s.dev.ps[pos + i] = xlt_ascii_to_bc[(uint8_t)text[i]];
  }
};

TEST_F(Reply, EnterOnAnUnformattedScreenSendsEveryCharacter) {
  Session s;
  type(s, 0, "AB");
  type(s, 100, "C");
  set_cursor(&s.dev, 81);
  s.dev.aid = 0x7D;
  read_modified(&s.dev, 0xF6);
  EXPECT_EQ(s.reply(), hex("7D C1 D1 C1 C2 C3"));
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0].flags, CHAIN_ONLY);
}

TEST_F(Reply, ShortReadsAndModifiedFields) {
  struct Case {
    const char* name;
    uint8_t aid, command;
    const char* reply;
  };
  // Screen: unprotected modified field at 0 holding "X", empty modified field at 10,
  // unmodified field at 20 holding "Y".
  const Case cases[] = {
      {"PA1 with Read Modified is the AID alone", 0x6C, 0xF6, "6C"},
      {"Clear with Read Modified is the AID alone", 0x6D, 0xF6, "6D"},
      {"PA1 with Read Modified All is the full reply", 0x6C, 0x6E, "6C 40 40 11 40 C1 E7 11 40 4B"},
      {"Enter", 0x7D, 0xF6, "7D 40 40 11 40 C1 E7 11 40 4B"},
      {"cursor select sends addresses only", 0x7E, 0xF6, "7E 40 40 11 40 C1 11 40 4B"},
  };
  for (const auto& c : cases) {
    Session s;
    s.dev.ps[0] = 0xC1;
    type(s, 1, "X");
    s.dev.ps[10] = 0xC1;
    s.dev.ps[20] = 0xC0;
    type(s, 21, "Y");
    s.dev.aid = c.aid;
    read_modified(&s.dev, c.command);
    EXPECT_EQ(s.reply(), hex(c.reply)) << c.name;
  }
}

TEST_F(Reply, CursorSelectWithZGoesOutAsEnter) {
  Session s;
  s.options.z = 1;
  s.dev.ps[0] = 0xC1;
  type(s, 1, "X");
  s.dev.aid = 0x7E;
  read_modified(&s.dev, 0xF6);
  EXPECT_EQ(s.reply(), hex("7D 40 40 11 40 C1"));
  EXPECT_EQ(s.dev.aid, 0x7D);
}

TEST_F(Reply, SmallRuSizeCutsIntoFirstMiddleLast) {
  limits(100, 1, 265, 256);
  Session s;
  for (int p = 0; p < 247; ++p) s.dev.ps[p] = 0xA0;  // 3 + 247 = 250 bytes
  s.dev.aid = 0x7D;
  read_modified(&s.dev, 0xF6);
  ASSERT_EQ(s.sent.size(), 3u);
  EXPECT_EQ(s.sent[0].flags, CHAIN_FIRST);
  EXPECT_EQ(s.sent[1].flags, 0);
  EXPECT_EQ(s.sent[2].flags, CHAIN_LAST);
  size_t total = 0;
  for (auto& r : s.sent) {
    EXPECT_LE(r.bytes().size(), 100u);
    total += r.bytes().size();
  }
  EXPECT_EQ(total, 250u);
}

TEST_F(Reply, SegmentsOfOneRuFollowThePiuAndSegmentLimits) {
  limits(512, 4, 265, 100);
  Session s;
  s.session_limit = 512;
  for (int p = 0; p < 297; ++p) s.dev.ps[p] = 0xA0;  // 300 one-byte appends
  s.dev.aid = 0x7D;
  read_modified(&s.dev, 0xF6);
  ASSERT_EQ(s.sent.size(), 1u);
  ASSERT_EQ(s.sent[0].segments.size(), 2u);
  EXPECT_EQ(s.sent[0].segments[0].size(), 256u);
  EXPECT_EQ(s.sent[0].segments[1].size(), 44u);
}

TEST_F(Reply, GatewayLimitsAboveWhatAnMuHoldsAreClamped) {
  limits(4096, 8, 4000, 4000);
  EXPECT_EQ(reply_limits()->max_piu_size, 265);
  EXPECT_EQ(reply_limits()->max_segment_size, 256);
  Session s;
  s.session_limit = 4096;
  for (int p = 0; p < 1920; ++p) s.dev.ps[p] = 0xA0;
  s.dev.aid = 0x7D;
  read_modified(&s.dev, 0xF6);
  size_t total = 0;
  for (auto& r : s.sent)
    for (auto& seg : r.segments) {
      EXPECT_LE(seg.size(), 256u);
      total += seg.size();
    }
  EXPECT_EQ(total, 1923u);
  // Limits of 0 or too small to hold an order fall back to workable values.
  limits(0, 0, 0, 0);
  EXPECT_EQ(reply_limits()->max_ru_size, 256);
  limits(2, 1, 3, 1);
  Session t;
  t.dev.ps[0] = 0xC1;
  type(t, 1, "ABC");
  t.dev.aid = 0x7D;
  read_modified(&t.dev, 0xF6);
  EXPECT_EQ(t.reply(), hex("7D 40 40 11 40 C1 C1 C2 C3"));
}

TEST_F(Reply, ReadBufferSendsEveryPositionInFieldMode) {
  Session s;
  s.dev.aid = 0x60;
  read_buffer(&s.dev);
  auto r = s.reply();
  ASSERT_EQ(r.size(), 3u + 1920u);
  EXPECT_EQ(r[0], 0x60);
  for (auto& ru : s.sent) EXPECT_LE(ru.bytes().size(), 256u);

  Session f;
  f.dev.ps[0] = 0xE8;
  f.dev.ps[1] = 0xA0;
  read_buffer(&f.dev);
  r = f.reply();
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 6), hex("60 40 40 1D E8 C1"));
}

TEST_F(Reply, ReadBufferInExtendedFieldModeSendsStartFieldExtended) {
  Session s;
  s.dev.reply_mode = 1;
  s.dev.ps[0] = 0xE0;
  s.dev.attr[0] = (uint8_t)(HL_REVERSE | (2 << 3));
  set_transparency_bit(&s.dev, 0, 1);
  read_buffer(&s.dev);
  auto r = s.reply();
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 3, r.begin() + 3 + 10), hex("29 04 C0 60 41 F2 42 F2 46 FF"));
}

TEST_F(Reply, CharacterModeColourAgainstTheFieldColour) {
  Session s;
  geo_put(s.dev.geom, GEO_REPLY_TYPES, RT_COLOUR);
  s.dev.ps[0] = 0xC1;
  s.dev.attr[0] = 4 << 3;  // field colour green
  type(s, 1, "ABC");
  s.dev.attr[1] = 4 << 3;   // in the field's colour: no SA at first
  s.dev.attr[2] = 2 << 3;   // red
  s.dev.attr[3] = 4 << 3;   // field colour again: SA colour 00 after red
  s.dev.aid = 0x7D;
  read_modified(&s.dev, 0xF6);
  EXPECT_EQ(s.reply(), hex("7D 40 40 11 40 C1 C1 28 42 F2 C2 28 42 00 C3"));
}

TEST_F(Reply, CharacterSetModeAfterAGeCharacterAndOperatorDupAndFieldMark) {
  Session s;
  geo_put(s.dev.geom, GEO_REPLY_TYPES, RT_CHARSET);
  s.dev.ps[0] = 0xC1;
  s.dev.ps[1] = xlt_ge_to_bc[0x41];
  s.dev.attr[1] = 1;
  type(s, 2, "A");          // plain after GE: the host must be told set 00 again
  s.dev.ps[3] = BC_DUP;     // typed by the operator with the GE set shown
  s.dev.attr[3] = 1;
  s.dev.ps[4] = BC_FIELD_MARK;
  s.dev.attr[4] = 1;
  s.dev.aid = 0x7D;
  read_modified(&s.dev, 0xF6);
  EXPECT_EQ(s.reply(), hex("7D 40 40 11 40 C1 28 43 F1 41 28 43 00 C1 1C 1E"));
}

TEST_F(Reply, GeCharactersWithoutCharacterSetMode) {
  Session s;
  s.dev.ps[0] = 0xC1;
  s.dev.ps[1] = xlt_ge_to_bc[0x41];
  s.dev.attr[1] = 1;
  s.dev.aid = 0x7D;
  read_modified(&s.dev, 0xF6);
  EXPECT_EQ(s.reply(), hex("7D 40 40 11 40 C1 08 41"));
}

TEST_F(Reply, TransparencyGoesWithTheCharacterItBelongsTo) {
  Session s;
  geo_put(s.dev.geom, GEO_REPLY_TYPES, RT_TRANSPARENCY);
  s.dev.ps[0] = 0xC1;
  type(s, 1, "AB");
  set_transparency_bit(&s.dev, 1, 1);  // only A is transparent
  s.dev.aid = 0x7D;
  read_modified(&s.dev, 0xF6);
  EXPECT_EQ(s.reply(), hex("7D 40 40 11 40 C1 28 46 FF C1 28 46 00 C2"));
}

TEST_F(Reply, SscpReplyStopsAt256Characters) {
  Session s(4);
  s.chain(hex("7E C3"));
  for (int p = 0; p < 3440; ++p) s.dev.ps[p] = 0xA0;
  s.dev.ps[11] = 0;
  s.dev.sscp_input_start = 10;
  read_sscp_unformatted(&s.dev);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0].flags, CHAIN_ONLY);
  EXPECT_EQ(s.sent[0].bytes().size(), 255u);  // 256 positions, one of them null
}

TEST_F(Reply, ReadCommandsAnswerFirstThenReply) {
  Session s;
  s.dev.aid = 0x60;
  s.chain(hex("F2"));
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
  EXPECT_EQ(s.reply().size(), 1923u);
  s.sent.clear();
  s.chain(hex("6E"));
  EXPECT_EQ(s.reply(), hex("60 40 40"));
}

}  // namespace
