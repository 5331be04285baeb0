// Buffer code tables, buffer addresses and the presentation space primitives.
#include <gtest/gtest.h>

#include "engine/term3270/tests/fixture.h"

namespace {

struct AddressCase {
  uint8_t first, second;
  int address;
};

TEST(BufferAddress, DecodesTwelveAndFourteenBitForms) {
  const AddressCase cases[] = {
      {0x40, 0x40, 0},     {0xC1, 0x50, 80},     {0x5D, 0x7F, 1919}, {0x0D, 0xEB, 3563},
      {0x7F, 0x7F, 4095},  {0x00, 0x50, 80},     {0x3F, 0xFF, 16383},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_buffer_address(c.first, c.second), c.address) << std::hex << (int)c.first << " " << (int)c.second;
}

TEST(BufferAddress, EncodingIsTheTwelveBitFormAndDecodesBack) {
  for (unsigned a = 0; a < 4096; ++a) {
    uint8_t hi, lo;
    encode_buffer_address(a, &hi, &lo);
    ASSERT_GE(hi, 0x40);
    ASSERT_EQ(decode_buffer_address(hi, lo), (int)a);
  }
}

TEST(Tables, AsciiToBufferCodeAndDerivedTables) {
  struct { uint8_t ascii, bc; } cases[] = {
      {0x1E, 0x9E}, {0x1C, 0x9F}, {'[', 0x00}, {']', 0x00}, {'^', 0x00}, {' ', 0x10},
      {'0', 0x20},  {'a', 0x80},  {'A', 0xA0}, {'~', 0x3B}, {'|', 0x17},
  };
  for (auto c : cases) {
    uint8_t out = 0xEE;
    ascii_to_buffer_code(&c.ascii, &out, 1);
    EXPECT_EQ(out, c.bc) << (int)c.ascii;
  }
  uint8_t text[] = "AB c", out[8] = {};
  ascii_to_buffer_code(text, out, 0);
  EXPECT_EQ(out[0], 0xA0);
  EXPECT_EQ(out[3], 0x82);
  EXPECT_EQ(out[4], 0x00);  // the terminator is not copied

  // Table 2 is the inverse of table 1 with the lowest EBCDIC code winning.
  for (int e = 255; e >= 1; --e) {
    uint8_t b = xlt_ebcdic_to_bc[e];
    if (b && b < 0xC0) {
      EXPECT_LE(xlt_bc_to_ebcdic[b], e);
      EXPECT_EQ(xlt_ebcdic_to_bc[xlt_bc_to_ebcdic[b]], b);
    }
  }
  EXPECT_EQ(xlt_bc_to_ebcdic[0x10], 0x40);
  EXPECT_EQ(xlt_bc_to_ebcdic[0xC5], 0xC5);
  // Table 8: GE characters back to GE EBCDIC.
  EXPECT_EQ(xlt_bc_to_ge[xlt_ge_to_bc[0x41]], 0x41);
  EXPECT_EQ(xlt_bc_to_ge[BC_FIELD_MARK], 0x1E);
  EXPECT_EQ(xlt_bc_to_ge[BC_DUP], 0x1C);
  EXPECT_EQ(xlt_bc_to_ge[BC_BLANK], 0x60);
  EXPECT_EQ(xlt_bc_to_ge[BC_GE_NONE], 0x60);
  EXPECT_EQ(xlt_bc_to_ge[0], 0);
}

TEST(FieldSearch, UnformattedBufferHasNoAttributeAnywhere) {
  Session s;
  for (unsigned p : {0u, 1u, 960u, 1919u}) {
    uint16_t at = 0xFFFF;
    EXPECT_EQ(find_field_attr(p, s.dev.ps, &at, 1920), 0);
    EXPECT_EQ(at, p);
  }
  s.dev.ps[1000] = 0xE0;
  uint16_t at;
  EXPECT_EQ(find_field_attr(999, s.dev.ps, &at, 1920), 0xE0);  // wraps backward past 0
  EXPECT_EQ(at, 1000);
}

TEST(RepeatToAddress, StopEqualToStartFillsEveryPositionOnce) {
  Session s;
  s.dev.buffer_address = 700;
  repeat_to_address(&s.dev, 0xA0, 0, 700);
  for (int p = 0; p < 1920; ++p) ASSERT_EQ(s.dev.ps[p], 0xA0) << p;
  EXPECT_EQ(s.dev.buffer_address, 700);
}

// A fixture screen: protected field at 0, unprotected at 10 (data to 19), protected at 20.
void three_fields(Session& s) {
  s.dev.ps[0] = 0xE0;
  s.dev.ps[10] = 0xC1;
  for (int p = 11; p < 20; ++p) s.dev.ps[p] = 0xA1;
  s.dev.ps[20] = 0xE0;
  for (int p = 21; p < 30; ++p) s.dev.ps[p] = 0xA2;
}

struct TabCase {
  const char* name;
  bool formatted;
  unsigned start;
  uint8_t order_flag;
  unsigned expected;
  int nulled_from, nulled_to;  // range of positions the tab nulls (empty when from == to)
};

TEST(ProgramTab, ByWhatCameBefore) {
  const TabCase cases[] = {
      {"after the WCC, next unprotected field", true, 2, 0xFF, 11, 0, 0},
      {"after the WCC, none after the address", true, 25, 0xFF, 0, 0, 0},
      {"after data, nulls the rest of the field", true, 14, 0, 0, 14, 20},
      {"after data in an unformatted buffer, nulls to the end", false, 1900, 0, 0, 1900, 1920},
  };
  for (const auto& c : cases) {
    Session s;
    if (c.formatted) {
      three_fields(s);
    } else {
      for (int p = 1890; p < 1920; ++p) s.dev.ps[p] = 0xA3;
    }
    s.dev.buffer_address = (uint16_t)c.start;
    s.dev.order_flag = c.order_flag;
    program_tab(&s.dev);
    EXPECT_EQ(s.dev.buffer_address, c.expected) << c.name;
    for (int p = c.nulled_from; p < c.nulled_to; ++p) EXPECT_EQ(s.dev.ps[p], 0) << c.name << " " << p;
    if (c.formatted && c.nulled_to == 0) {
      EXPECT_EQ(s.dev.ps[15], 0xA1) << c.name;
    }
  }
}

TEST(ProgramTab, AtZeroOverAnUnprotectedAttributeMovesToOne) {
  Session s;
  s.dev.ps[0] = 0xC0;
  s.dev.buffer_address = 0;
  s.dev.order_flag = 0xFF;
  program_tab(&s.dev);
  EXPECT_EQ(s.dev.buffer_address, 1);
}

TEST(EraseUnprotected, WholeBufferNullsOnlyUnprotectedFieldsAndResetsTheirMdt) {
  Session s;
  three_fields(s);
  s.dev.attr[12] = 0x10;
  s.dev.buffer_address = 0;
  erase_unprotected(&s.dev, 0, 1);
  EXPECT_EQ(s.dev.ps[10], 0xC0);  // MDT reset
  for (int p = 11; p < 20; ++p) EXPECT_EQ(s.dev.ps[p], 0) << p;
  EXPECT_EQ(s.dev.attr[12], 0);
  for (int p = 21; p < 30; ++p) EXPECT_EQ(s.dev.ps[p], 0xA2) << p;
  EXPECT_EQ(s.dev.buffer_address, 0);
}

}  // namespace
