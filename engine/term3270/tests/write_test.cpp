// Host writes: WCC, orders cut across RUs, refusals with their senses, the commands, the
// screen geometry and the SSCP-LU screen data.
#include <gtest/gtest.h>

#include <functional>

#include "engine/term3270/tests/fixture.h"

namespace {

// One row of the table that Write.Cases replays against a fresh Session. setup prepares the
// device, the stream goes in as one chain split at cuts, the last RU's answer is compared with
// sense, and check then looks at the screen. A cut is a byte offset that counts the command byte,
// so {4} ends the first RU after F5 C3 11 C1; the bar in the string only shows the reader the same
// place.
struct WriteCase {
  const char* name;
  const char* stream;            // command byte first
  std::vector<size_t> cuts;      // RU boundaries
  uint32_t sense;                // answer to the last RU
  std::function<void(Session&)> setup;
  std::function<void(Session&)> check;
};

// Fills the setup or check slot of a row that needs none. The loop calls both without testing
// them, and calling an empty std::function would throw.
void none(Session&) {}

TEST(Write, Cases) {
  const WriteCase cases[] = {
      {"SBA split across RUs completes with the second RU", "F5 C3 11 C1 | 50 C1", {4}, 0, none,
       [](Session& s) { EXPECT_EQ(s.dev.ps[80], 0xA0); }},
      {"SBA to size - 1 is taken", "F5 C3 11 5D 7F C1", {}, 0, none,
       [](Session& s) { EXPECT_EQ(s.dev.ps[1919], 0xA0); }},
      {"SBA to the size is refused", "F5 C3 11 5E 40 C1", {}, SENSE_ADDRESS, none,
       [](Session& s) {
         // The C1 behind the refused SBA must not be stored. Address 5E 40 is 30 * 64 + 0 = 1920,
         // one past the last position, 1919.
         EXPECT_EQ(s.dev.ps[0], 0);
         EXPECT_EQ(s.dev.status_number, 0x402);
         EXPECT_EQ(geo_get(s.dev.geom, GEO_KEYBOARD), 1);
       }},
      {"12-bit 7F 7F is past a model 2 screen", "F1 C3 11 7F 7F", {}, SENSE_ADDRESS, none, none},
      {"14-bit 0D EB is past a model 2 screen", "F1 C3 11 0D EB", {}, SENSE_ADDRESS, none, none},
      {"SA highlighting F0 is refused", "F1 C3 28 41 F0 C1", {}, SENSE_VALUE, none, none},
      {"SA highlighting F0 is default with -zr", "F1 C3 28 41 F0 C1", {}, 0,
       [](Session& s) { s.options.zr = 1; },
       [](Session& s) { EXPECT_EQ(s.dev.attr[0] & EA_HIGHLIGHT, 0); }},
      {"SA character set 08 then F1 selects the GE set", "F1 C3 28 43 08 F1 C1", {}, 0, none,
       [](Session& s) {
         EXPECT_EQ(s.dev.attr[0] & EA_CHARSET, 1);
         // The 08 and the F1 are the values of two possible readings, but only one character is
         // stored: C1, translated through the GE table because the set is now 1.
         EXPECT_EQ(s.dev.ps[0], xlt_ge_to_bc[0xC1]);
       }},
      {"SA colour in an Erase/Write marks column 79", "F5 C3 28 42 F2 C1", {}, 0, none,
       [](Session& s) {
         EXPECT_EQ(s.dev.status_attr[79] & 0x38, 0x38);
         // The colour sits three bits up in the attribute byte, so F2 reads back as 2 after the
         // shift.
         EXPECT_EQ((s.dev.attr[0] & EA_COLOUR) >> 3, 2);
       }},
      {"unknown SA type is refused", "F1 C3 28 45 F2", {}, SENSE_ADDRESS, none, none},
      {"SA character set not loaded", "F1 C3 28 43 D5", {}, SENSE_CHARSET, none, none},
      {"SFE with pair count 0 leaves a default attribute", "F5 C3 29 00 C1", {}, 0, none,
       [](Session& s) {
         // The attribute takes a position even with no pairs, so it lies at 0 and the C1 lands at
         // 1.
         EXPECT_EQ(s.dev.ps[0], 0xC0);
         EXPECT_EQ(s.dev.ps[1], 0xA0);
       }},
      {"SFE pairs split over RUs", "F5 C3 29 02 C0 | E0 42 | F4 C1", {5, 7}, 0, none,
       [](Session& s) {
         // The cuts fall between a pair's type and its value, so the pair count and the pending
         // type have to survive from one RU to the next: C0 gets E0 in the second RU, 42 gets F4
         // in the third.
         EXPECT_EQ(s.dev.ps[0], 0xE0);
         EXPECT_EQ((s.dev.attr[0] & EA_COLOUR) >> 3, 4);
         EXPECT_EQ(s.dev.ps[1], 0xA0);
       }},
      {"SFE character set F1 is refused", "F5 C3 29 01 43 F1", {}, SENSE_ADDRESS, none, none},
      {"MF needs a field attribute", "F5 C3 2C 01 41 F1", {}, SENSE_ADDRESS, none, none},
      {"MF changes the attribute without resetting it", "F5 C3 1D E0 11 40 40 2C 01 42 F1 C1", {}, 0, none,
       [](Session& s) {
         // MF adds colour 1 and leaves the E0 set by the SF alone. It also steps past the
         // attribute, which is why C1 lands at 1.
         EXPECT_EQ(s.dev.ps[0], 0xE0);
         EXPECT_EQ((s.dev.attr[0] & EA_COLOUR) >> 3, 1);
         EXPECT_EQ(s.dev.ps[1], 0xA0);
       }},
      {"a write past the last position continues at 0", "F5 C3 11 5D 7E C1 C2 C3", {}, 0, none,
       [](Session& s) {
         // The write starts at 5D 7E, 29 * 64 + 62 = 1918, so the third character is the one that
         // wraps.
         EXPECT_EQ(s.dev.ps[1918], 0xA0);
         EXPECT_EQ(s.dev.ps[1919], 0xA1);
         EXPECT_EQ(s.dev.ps[0], 0xA2);
       }},
      {"RA over the whole buffer", "F5 C3 11 C1 50 3C C1 50 C1", {}, 0, none,
       [](Session& s) {
         // Start and stop are both 80 (C1 50 is 1 * 64 + 16). Equal addresses mean a full turn of
         // the buffer, not an empty fill, and the address ends where it began.
         for (int p = 0; p < 1920; ++p) ASSERT_EQ(s.dev.ps[p], 0xA0) << p;
         EXPECT_EQ(s.dev.buffer_address, 80);
       }},
      {"RA with a GE character", "F5 C3 3C C1 50 08 41", {}, 0, none,
       [](Session& s) {
         // The stop address is exclusive: the fill covers 0 to 79 and 80 stays null.
         EXPECT_EQ(s.dev.ps[79], xlt_ge_to_bc[0x41]);
         EXPECT_EQ(s.dev.attr[79] & EA_CHARSET, 1);
         EXPECT_EQ(s.dev.ps[80], 0);
       }},
      {"RA stop past the end", "F5 C3 3C 7F 7F C1", {}, SENSE_ADDRESS, none, none},
      // A colour set by SA earlier in the chain must not survive under a plain fill.
      {"RA without a character attribute clears old attribute bytes",
       "F5 C3 28 42 F2 C1 C1 C1 11 40 40 28 00 00 3C C1 50 C2", {}, 0, none,
       [](Session& s) {
         for (int p = 0; p < 80; ++p) ASSERT_EQ(s.dev.attr[p], 0) << p;
       }},
      {"EUA over the whole buffer", "F5 C3 1D 60 C1 C1 1D 40 C2 C2 11 40 40 12 40 40", {}, 0, none,
       [](Session& s) {
         // The fields are laid out as attribute 0, data 1 and 2, attribute 3, data 4 and 5. The
         // EUA runs from 0 to stop 0, which again means the whole buffer.
         EXPECT_EQ(s.dev.ps[1], 0xA0);  // protected field kept
         EXPECT_EQ(s.dev.ps[4], 0);     // unprotected field erased
       }},
      {"EUA stop past the end", "F5 C3 12 7F 7F", {}, SENSE_ADDRESS, none, none},
      {"IC moves the cursor", "F5 C3 11 C1 50 13", {}, 0, none,
       [](Session& s) { EXPECT_EQ(ps_cursor(&s.dev), 80); }},
      {"PT right after the WCC with no unprotected field", "F5 C3 05 C1", {}, 0, none,
       [](Session& s) { EXPECT_EQ(s.dev.ps[0], 0xA0); }},
      {"PT after data nulls the rest of the buffer", "F1 C3 11 40 40 C1 05", {}, 0,
       [](Session& s) {
         // Command F1 does not erase, so the buffer is filled with a nonzero value first;
         // otherwise the nulls expected below would be there without PT doing anything.
         for (int p = 0; p < 1920; ++p) s.dev.ps[p] = 0xA5;
       },
       [](Session& s) {
         EXPECT_EQ(s.dev.ps[0], 0xA0);
         EXPECT_EQ(s.dev.ps[1], 0);
         EXPECT_EQ(s.dev.ps[1919], 0);
       }},
      {"with -zo a control is refused", "F1 C3 C1 07", {}, SENSE_CONTROL,
       [](Session& s) { s.options.zo = 1; },
       [](Session& s) {
         const uint8_t check[] = {0xF6, 0x10, 0xAF, 0xB1, 0xAE, 0xA6, 0x24, 0x20, 0x22};
         for (int i = 0; i < 9; ++i) EXPECT_EQ(s.dev.status_text[7 + i], check[i]) << i;
         EXPECT_EQ(geo_get(s.dev.geom, GEO_INHIBIT_NUMBER), 0x402);
       }},
      {"without -zo a control is stored as a character", "F1 C3 07", {}, 0, none,
       [](Session& s) { EXPECT_EQ(s.dev.ps[0], xlt_ebcdic_to_bc[0x07]); }},
      {"print controls are characters with the code-page flag", "F1 C3 15", {}, 0,
       [](Session& s) { s.options.xltb = 1; },
       [](Session& s) {
         EXPECT_EQ(s.dev.ps[0], BC_NL);
         EXPECT_EQ(s.dev.attr[0] & EA_CHARSET, 1);
       }},
      {"a print control repeated with the code-page flag keeps character set 1 without the GE set",
       "F5 C3 3C 40 C5 15", {}, 0,
       [](Session& s) {
         s.options.xltb = 1;
         // With the GE set off, the fill must still carry character set 1, or BC_NL would be read
         // in the wrong set. The stop 40 C5 is 5, so positions 0 to 4 are filled.
         geo_put(s.dev.geom, GEO_APL_MODE, 0);
       },
       [](Session& s) {
         for (int p = 0; p < 5; ++p) {
           EXPECT_EQ(s.dev.ps[p], BC_NL) << p;
           EXPECT_EQ(s.dev.attr[p] & EA_CHARSET, 1) << p;
         }
         EXPECT_EQ(s.dev.ps[5], 0);
       }},
      {"the chain ends inside an order", "F5 C3 11 C1", {}, SENSE_ADDRESS, none, none},
      {"a failed write keeps failing in later RUs", "F1 C3 11 7F 7F | C1 C2", {5}, SENSE_ADDRESS, none,
       [](Session& s) { EXPECT_EQ(s.dev.ps[0], 0); }},
      {"Write with WCC reset MDT clears every MDT", "F1 C1", {}, 0,
       [](Session& s) {
         // Both attributes have the low bit, the MDT, set: one unprotected, one protected. Only
         // that bit may change, C1 to C0 and E1 to E0.
         s.dev.ps[10] = 0xC1;
         s.dev.ps[20] = 0xE1;
       },
       [](Session& s) {
         EXPECT_EQ(s.dev.ps[10], 0xC0);
         EXPECT_EQ(s.dev.ps[20], 0xE0);
       }},
      {"Erase/Write of the command alone erases nothing", "F5", {}, 0,
       [](Session& s) { s.dev.ps[5] = 0xA0; },
       [](Session& s) { EXPECT_EQ(s.dev.ps[5], 0xA0); }},
      {"an unknown command", "7F C3 C1", {}, SENSE_BAD_COMMAND, none,
       [](Session& s) { EXPECT_EQ(s.dev.ps[0], 0); }},
      {"keyboard restore at the end of the chain", "F1 C2 C1", {}, 0,
       [](Session& s) { s.dev.aid = 0x7D; },
       [](Session& s) {
         EXPECT_EQ(s.dev.aid, 0x60);
         EXPECT_EQ(s.term.lulu_input_state, 3);
         EXPECT_EQ(s.term.repaint, 1);
       }},
      {"sound alarm", "F1 C4", {}, 0, none, [](Session& s) { EXPECT_EQ(s.count(AQ_ALARM), 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    // Setup has to come before the chain because it sets options and buffer contents that the
    // write itself reads.
    c.setup(s);
    std::string stream = c.stream;
    std::vector<uint8_t> bytes = hex(stream);
    auto answers = s.chain(bytes, c.cuts);
    EXPECT_EQ(answers.back(), c.sense) << std::hex << answers.back();
    // An accepted stream must have had each earlier RU accepted too. For a refused one only the
    // last answer is compared, since an earlier RU may already have carried the refusal.
    if (c.sense == 0) {
      for (size_t i = 0; i + 1 < answers.size(); ++i) EXPECT_EQ(answers[i], 0u);
    }
    c.check(s);
  }
}

// Traces are compared as whole lines, newline included. The stop address is printed decoded and in
// hex, 5E 40 as 780 (1920) and 7F 7F as fff (4095), followed by the last byte read. For MF the
// character is the a0 found at position 0, where an attribute was needed.
TEST(Write, RefusedOrdersTraceWhatTheyRefused) {
  struct Case {
    const char* stream;
    const char* trace;
  } cases[] = {
      {"F1 C3 11 5E 40", "SBA error stopadd 780 character 40\n"},
      {"F1 C3 12 7F 7F", "EUA error stopadd fff character 7f\n"},
      {"F1 C3 3C 7F 7F", "RA error stopadd fff character 7f\n"},
      {"F1 C3 28 45 F2", "SA1 error character 45\n"},
      {"F1 C3 29 01 FE 01", "SFE error character fe\n"},
      {"F5 C3 C1 11 40 40 2C 01 41 F1", "MF error character a0\n"},
  };
  for (auto c : cases) {
    Session s;
    s.traces.clear();
    s.chain(hex(c.stream));
    bool seen = false;
    // Other traces may appear beside the expected one; one exact match is enough.
    for (auto& t : s.traces) seen |= t == c.trace;
    EXPECT_TRUE(seen) << c.trace;
  }
}

TEST(Write, EraseWriteAlternateSwitchesOnceAndEraseAllUnprotected) {
  Session s(4);
  s.chain(hex("7E C3 C1"));
  EXPECT_EQ(ps_size(&s.dev), 3440);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_ROWS), 43);
  EXPECT_EQ(s.count(AQ_GEOMETRY), 1);
  s.chain(hex("7E C3 C2"));
  // The count runs on from the first switch, so 1 means that the second 7E posted nothing.
  EXPECT_EQ(s.count(AQ_GEOMETRY), 1);  // already current
  s.chain(hex("F5 C3 1D 40 C1 C1 1D 60 C2"));
  EXPECT_EQ(ps_size(&s.dev), 1920);
  // Sets the MDT by hand, as if the operator had typed in the field, so that the C0 expected below
  // proves 6F resets it.
  s.dev.ps[0] |= 0x01;
  s.events.clear();
  s.responses.clear();
  s.chain(hex("6F"));
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
  EXPECT_EQ(s.dev.ps[0], 0xC0);
  EXPECT_EQ(s.dev.ps[1], 0);
  EXPECT_EQ(s.dev.ps[4], 0xA1);
  // The cursor goes to the first position of the first unprotected field, just behind its
  // attribute at 0.
  EXPECT_EQ(ps_cursor(&s.dev), 1);
  EXPECT_EQ(s.count(AQ_PS_CHANGED), 1);
}

// A model word and the alternate size and width it must give. Sizes are rows times columns, such
// as 43 * 80 = 3440 and 27 * 132 = 3564. With 0x8000 set, 9 and 15 give the 132-column size;
// without it, 0, 6 and 0xFF give 1920.
struct ModelCase {
  unsigned word;
  unsigned alt, cols;
};

TEST(Geometry, ModelsAndOverridesStayInsideThePresentationSpace) {
  const ModelCase cases[] = {
      {2, 1920, 80},  {3, 2560, 80},  {4, 3440, 80},   {5, 3564, 132},
      {6, 1920, 80},  {0, 1920, 80},  {0x8000 | 15, 3564, 132}, {0x8000 | 3, 2560, 80},
      {0x8000 | 9, 3564, 132}, {0xFF, 1920, 80},
  };
  for (const auto& c : cases) {
    Session s;
    set_session_model(&s.dev, c.word);
    EXPECT_EQ(s.dev.size[DEV_ALT], c.alt) << std::hex << c.word;
    EXPECT_EQ(s.dev.columns[DEV_ALT], c.cols) << std::hex << c.word;
    // Choosing a model changes only the alternate size; the screen stays at 1920 until a 7E
    // switches it.
    EXPECT_EQ(ps_size(&s.dev), 1920);
    EXPECT_EQ(geo_get(s.dev.geom, GEO_MODEL_MARK), (c.word & 0xFF) == 6 ? 0 : 99);
    // The largest address the screen takes is still refused one past its end.
    s.chain(hex("7E C3"));
    uint8_t hi, lo;
    // The size itself is encoded as the address, which is one past the last valid position.
    encode_buffer_address(ps_size(&s.dev), &hi, &lo);
    std::vector<uint8_t> w = {0xF1, 0xC3, 0x11, hi, lo};
    EXPECT_EQ(s.chain(w).back(), ps_size(&s.dev) >= 4096 ? 0u : SENSE_ADDRESS);
    reset_alternate_size(&s.dev);
    EXPECT_LE(s.dev.size[DEV_ALT], PS_CAPACITY);
  }
}

// Builds a 26-byte BIND image with zeros wherever a test sets nothing. 0x31 is the SNA BIND
// request code; r1, c1 are the default rows and columns and r2, c2 the alternate ones, and code
// tells how they are used.
std::vector<uint8_t> bind(uint8_t profile, uint8_t code, uint8_t r1, uint8_t c1, uint8_t r2, uint8_t c2) {
  std::vector<uint8_t> b(26, 0);
  b[0] = 0x31;
  b[14] = profile;
  b[20] = r1;
  b[21] = c1;
  b[22] = r2;
  b[23] = c2;
  b[24] = code;
  return b;
}

TEST(Geometry, BindAndUnbind) {
  Session s(4);
  EXPECT_EQ(ps_size(&s.dev), 1920);
  auto b = bind(2, 0x7E, 32, 80, 0, 0);
  bind_screen_size(&s.dev, b.data(), (int)b.size());
  EXPECT_EQ(ps_size(&s.dev), 2560);
  // With code 7E only the first pair counts, 32 * 80 = 2560 for the current screen, and the
  // alternate size of model 4 is kept.
  EXPECT_EQ(s.dev.size[DEV_ALT], 3440);

  b = bind(3, 0x00, 0, 0, 0, 0);
  bind_screen_size(&s.dev, b.data(), (int)b.size());
  EXPECT_EQ(ps_size(&s.dev), 3564);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_COLUMNS), 132);

  // A screen larger than the presentation space leaves the sizes as they were.
  b = bind(2, 0x7F, 24, 80, 50, 132);
  // 50 * 132 = 6600 positions are asked for. The 24 by 80 default and the model's 3440 are what
  // must be found afterwards.
  bind_screen_size(&s.dev, b.data(), (int)b.size());
  EXPECT_EQ(s.dev.size[DEV_DEF], 1920);
  EXPECT_EQ(s.dev.size[DEV_ALT], 3440);

  s.chain(hex("7E C3"));
  EXPECT_EQ(ps_size(&s.dev), 3440);
  // Drops the event of the 7E switch, so the count below covers only the return to the default
  // size.
  s.events.clear();
  reset_alternate_size(&s.dev);
  EXPECT_EQ(ps_size(&s.dev), 1920);
  EXPECT_EQ(s.count(AQ_GEOMETRY), 1);
}

TEST(SscpLu, NewLineWrapAndChains) {
  Session s;
  // NL at the start of a row writes a whole row of nulls.
  for (int p = 0; p < 1920; ++p) s.dev.ps[p] = 0xA5;
  // The vector made by hex lives until the end of this statement, long enough for the call to read
  // it. The last argument, 1, marks the end of the chain.
  pst1rcv_ru(&s.dev, hex("15 C1").data(), 2, 1, 1);
  for (int p = 0; p < 80; ++p) ASSERT_EQ(s.dev.ps[p], 0) << p;
  EXPECT_EQ(s.dev.ps[80], 0xA0);
  EXPECT_EQ(ps_cursor(&s.dev), 81);
  // Operator input starts where the host's text ended, at the cursor.
  EXPECT_EQ(s.dev.sscp_input_start, 81);

  // Data past the last position continues at 0; an RU without end of chain posts nothing.
  s.events.clear();
  s.responses.clear();
  s.dev.buffer_address = 1918;
  // Starts a chain of three RUs whose last two arguments run 1 0, 0 0, 0 1. C1, C2 and C3 go to
  // 1918, 1919 and 0, and the next RU continues at 1.
  pst1rcv_ru(&s.dev, hex("C1 C2 C3").data(), 3, 1, 0);
  EXPECT_EQ(s.dev.ps[1919], 0xA1);
  EXPECT_EQ(s.dev.ps[0], 0xA2);
  EXPECT_EQ(s.count(AQ_PS_CHANGED), 0);
  pst1rcv_ru(&s.dev, hex("1C 1E 00").data(), 3, 0, 0);
  EXPECT_EQ(s.dev.ps[1], 0xBF);
  EXPECT_EQ(s.dev.ps[2], 0xBE);
  pst1rcv_ru(&s.dev, hex("15").data(), 1, 0, 1);
  // The NL comes partway along row 0, so the cursor moves to the start of row 1.
  EXPECT_EQ(ps_cursor(&s.dev), 80);
  EXPECT_EQ(s.count(AQ_PS_CHANGED), 1);
  // Each RU is answered, though the screen change is posted once, at the chain's end.
  EXPECT_EQ(s.responses.size(), 3u);
}

// A current screen larger than the alternate one (sizes the host never agreed) goes back to
// the default size before the SSCP's text is written, and the status box says so.
TEST(SscpLu, SizesLargerThanTheAlternateAreAdjusted) {
  // Static, so the lambda below can reach it without a capture. It outlives a run of the test and
  // is therefore cleared first.
  static std::vector<std::string> boxes;
  boxes.clear();
  Session s;
  s.port.status_box = [](T3DEV*, const char* text) { boxes.push_back(text); };
  // Forces a current size that the session's alternate size does not cover, without going through
  // a BIND or a 7E.
  s.dev.size[DEV_CUR] = 3440;
  s.dev.columns[DEV_CUR] = 80;
  pst1rcv_ru(&s.dev, hex("C1").data(), 1, 1, 1);
  EXPECT_EQ(ps_size(&s.dev), 1920);
  EXPECT_EQ(boxes, std::vector<std::string>{"pst1rcv: bad pluinfo sizes, adjusting."});
  pst1rcv_ru(&s.dev, hex("C2").data(), 1, 1, 1);
  EXPECT_EQ(boxes.size(), 1u) << "sizes that fit are left alone";
}

}  // namespace
