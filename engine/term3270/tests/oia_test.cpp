// The status line: every indicator's bytes and group changes, publication, the status
// numbers and the connection state codes.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/term3270/tests/fixture.h"

namespace {

std::string oia_text(const Session& s, int column, int n) {
  std::string t;
  for (int i = 0; i < n; ++i) t += (char)xlt_bc_to_ascii[s.dev.status_text[column + i]];
  return t;
}

struct IndicatorCase {
  int indicator;
  int column;
  const char* bytes;  // buffer code written from the column
  int group;          // -1: none checked
  uint8_t group_value;  // from all groups 0
  unsigned status;      // status number in DEV before the update
};

const IndicatorCase indicator_cases[] = {
    {0, 0, "FC", -1, 0, 0},
    {1, 0, "26", -1, 0, 0},
    {2, 1, "DC", 0, 0x0C, 0},
    {3, 2, "DF 10 10 10", 0, 0x10, 0},
    {4, 2, "FF 10 10 10", 0, 0x20, 0},
    {5, 2, "DE 10 10 10", 0, 0x08, 0},
    {6, 2, "B3 A4 B2 B3", 0, 0x40, 0},
    {7, 7, "F6 10 F4 F5 10 10 10 10 10", 8, 0x40, 0},
    {8, 7, "F6 10 B2 B8 B2 B3 A4 AC 10", 10, 0x20, 0},
    {9, 7, "F6 10 18 35 10 10 10 10 10", 7, 0x04, 0},
    {10, 7, "F6 10 F8 DB D8 10 10 10 10", 9, 0x08, 0},
    {11, 7, "F6 10 DB 08 10 10 10 10 10", 8, 0x08, 0},
    {12, 7, "F6 10 DB 2C 18 10 10 10 10", 8, 0x01, 0},
    {13, 7, "F6 10 31 D1 10 10 10 10 10", 8, 0x20, 0},
    {14, 7, "F6 10 D9 10 21 22 23 10 10", 7, 0xA0, 0x123},
    {15, 7, "F6 10 F1 F0 F2 F3 25 10 10", 7, 0x10, 0x5},
    {16, 7, "F6 10 AF B1 AE A6 24 20 22", 7, 0x08, 0x402},
    {17, 7, "F6 10 31 85 10 10 10 10 10", 8, 0x10, 0},
    {18, 7, "F6 10 D7 F1 D9 10 10 10 10", 7, 0x02, 0},
    {19, 7, "F6 10 D7 F1 D7 F4 F5 10 10", 8, 0x80, 0},
    {20, 7, "F6 10 D7 F1 D7 F4 F5 F4 F5", 7, 0x01, 0},
    {21, 17, "F1 F0 F2 F3 29 20 22", 15, 0x80, 0x902},
    {22, 53, "D7 F1 D7 10 10 10 10", 16, 0x04, 0},
    {23, 53, "D7 F1 F9 10 10 10 10", 16, 0x40, 0},
    {24, 0, "10", -1, 0, 0},
    {25, 1, "10", 0, 0x00, 0},
    {26, 2, "10 10 10 10", 0, 0x00, 0},
    {27, 7, "10 10 10 10 10 10 10 10 10", 7, 0x00, 0},
    {28, 17, "10 10 10 10 10 10 10", 15, 0x00, 0},
    {29, 53, "10 10 10 10 10 10 10", 16, 0x00, 0},
    {30, 53, "D7 F1 F7 10 10 10 10", 16, 0x20, 0},
    {31, 7, "F6 10 DB F6 10 10 10 10 10", 9, 0x40, 0},
    {32, 51, "D3", 6, 0x80, 0},
    {33, 51, "10", 6, 0x00, 0},
    {34, 0, "", -1, 0, 0},
    {35, 25, "B2 A2 B1 A3", -1, 0, 0},
    {36, 25, "10 10 10 10", -1, 0, 0},
    {37, 7, "A3 B2 AA 10 A8 AE A4 B1 B1", -1, 0, 0},
    {38, 7, "A3 A8 B2 AA 10 A5 B4 AB AB", -1, 0, 0},
    {39, 1, "FD", 0, 0x1C, 0},
    {40, 17, "F1 F0 F2 F3 23 23 10", 15, 0x80, 0},
    {41, 53, "D7 F1 D7 10 10 08 A5", 16, 0x04, 0},
    {42, 53, "D7 F1 F7 10 10 08 A5", 16, 0x20, 0},
    {45, 7, "A3 A8 B2 AA 10 A4 AE A5 10", -1, 0, 0},
    {47, 0, "10", -1, 0, 0},
    {50, 60, "10 10 10 10 10 10 10 10 10 10", -1, 0, 0},
    {53, 1, "10", 0, 0x00, 0},
    {54, 40, "10 10 10", 2, 0x00, 0},
    {55, 30, "10 10 10", 1, 0x00, 0},
    {56, 30, "A0 AF AB", 1, 0x40, 0},
    {60, 35, "AD B4 AC", -1, 0, 0},
    {61, 35, "10 10 10", -1, 0, 0},
    {63, 60, "A5 B3 10 B1 A4 B0 10 AF AD A3", -1, 0, 0},
    {64, 53, "D7 F1 F9 10 10 08 A5", 16, 0x40, 0},
    {67, 6, "BF", 11, 0x40, 0},
    {68, 6, "10", 11, 0x00, 0},
    {71, 48, "10 10", 5, 0x00, 0},
    {72, 48, "10 FF", 14, 0x80, 0},
    {76, 48, "10 FF", 5, 0x80, 0},
    {78, 48, "10 FF", 5, 0x80, 0},
    {79, 48, "10 FF", 14, 0x80, 0},
    {80, 45, "10 10", 4, 0x00, 0},
    {81, 45, "80 FF", 4, 0x80, 0},
    {83, 45, "80 FF", 13, 0x80, 0},
    {93, 7, "F6 10 DB 3E 35 DE 10 10 10", 9, 0x10, 0},
    {94, 7, "F6 10 DB 3D 35 DE 10 10 10", 9, 0x10, 0},
    {95, 7, "F6 10 DB 3A 35 DE 10 10 10", 9, 0x10, 0},
    {96, 7, "F6 10 DB 3C 35 DE 10 10 10", 9, 0x10, 0},
    {97, 7, "F6 10 DB 3F 35 DE 10 10 10", 9, 0x10, 0},
    {98, 7, "F6 10 DB 3B 35 DE 10 10 10", 9, 0x10, 0},
    {99, 7, "F6 10 DB 38 35 DE 10 10 10", 9, 0x10, 0},
    {43, 0, "", -1, 0, 0},
    {88, 0, "", -1, 0, 0},
};

TEST(Oia, EveryIndicatorWritesItsBytesAndGroups) {
  for (const auto& c : indicator_cases) {
    SCOPED_TRACE(c.indicator);
    Session s;
    std::memset(s.dev.status_text, 0xEE, OIA_COLS);
    std::memset(s.dev.group_ind, 0, OIA_GROUPS);
    s.dev.status_number = (uint16_t)c.status;
    oia_update(c.indicator, &s.dev);
    auto want = hex(c.bytes);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(s.dev.status_text[c.column + i], want[i]) << "column " << c.column + i;
    // Nothing outside the indicator's own columns changes, except the short name at 78.
    int touched = 0;
    for (int col = 0; col < OIA_COLS; ++col) touched += s.dev.status_text[col] != 0xEE && col != 78;
    if (c.indicator != 54) {
      EXPECT_EQ(touched, (int)want.size());
    }
    if (c.group >= 0) {
      EXPECT_EQ(s.dev.group_ind[c.group], c.group_value);
    }
    EXPECT_EQ(s.dev.status_text[78], 0xA0);  // session A
  }
}

TEST(Oia, SideEffectsOnTheGeometryAndKeyboard) {
  Session s;
  s.dev.status_number = 0x33;
  oia_update(21, &s.dev);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_STATUS_NUMBER), 0x33);
  oia_update(28, &s.dev);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_STATUS_NUMBER), 0);
  s.dev.status_number = 0x402;
  oia_update(16, &s.dev);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_INHIBIT_NUMBER), 0x402);
  s.dev.kbd_unlocked = 0;
  update_keyboard_indicator(&s.dev);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_KEYBOARD), 1);
  oia_update(27, &s.dev);
  EXPECT_EQ(s.dev.kbd_unlocked, 1);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_KEYBOARD), 0);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_INHIBIT_NUMBER), 0);
  oia_status_table_selector = 112;
  oia_update(40, &s.dev);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_STATUS_NUMBER), 0x504);
  EXPECT_EQ(s.dev.status_text[21], 0x25);
  oia_status_table_selector = 0;
  s.dev.status_number = 0x590;
  s.dev.group_ind[7] = 0;
  oia_update(14, &s.dev);
  EXPECT_EQ(s.dev.group_ind[7], 0x20);
}

TEST(Oia, PublicationRules) {
  Session s;
  // The clock already shown: nothing written, nothing published.
  oia_update(7, &s.dev);
  EXPECT_EQ(s.term.status_countdown, 1);
  s.term.status_countdown = 0;
  s.dev.group_ind[8] = 0;
  oia_update(7, &s.dev);
  EXPECT_EQ(s.term.status_countdown, 0);
  EXPECT_EQ(s.dev.group_ind[8], 0);
  // NUM only when it changes.
  oia_update(60, &s.dev);
  EXPECT_EQ(s.term.status_countdown, 1);
  s.term.status_countdown = 0;
  oia_update(60, &s.dev);
  EXPECT_EQ(s.term.status_countdown, 0);
  oia_update(61, &s.dev);
  EXPECT_EQ(s.term.status_countdown, 1);
  s.term.status_countdown = 0;
  oia_update(61, &s.dev);
  EXPECT_EQ(s.term.status_countdown, 0);
  oia_update(66, &s.dev);
  EXPECT_EQ(s.term.status_countdown, 0);
  // Host-notify subscribers get event 4 at once.
  s.dev.notify_subscribers = 1;
  s.events.clear();
  oia_update(2, &s.dev);
  ASSERT_EQ(s.count(AQ_STATUS_LINE), 1);
  EXPECT_EQ(s.events.back().b, 79);
  // The gateway field stays off until indicator 58 turned it on.
  std::memset(oia_gateway_name, 'G', 8);
  oia_gateway_field_on = 0;
  s.term.lu_addr = 0x2A;
  oia_update(57, &s.dev);
  EXPECT_EQ(s.dev.status_text[60], 0x10);
  oia_update(58, &s.dev);
  EXPECT_EQ(oia_text(s, 60, 10), "GGGGGGGG2a");
  // A build that shows its own connection there.
  t3_connection.connection_field = [](int session, char text[10]) {
    if (session != 0) return 0;
    std::memcpy(text, "ATTEMPT   ", 10);
    return 1;
  };
  oia_update(57, &s.dev);
  EXPECT_EQ(oia_text(s, 60, 10), "ATTEMPT   ");
  t3_connection.connection_field = [](int, char*) { return 0; };
  oia_update(57, &s.dev);
  EXPECT_EQ(oia_text(s, 60, 10), "GGGGGGGG2a") << "a build that declines leaves the core's field";
  t3_connection.connection_field = nullptr;
  std::memset(oia_gateway_name, ' ', 8);
  oia_gateway_field_on = 0;
  // A frozen line after the engine began to exit.
  uint8_t before[OIA_COLS];
  std::memcpy(before, s.dev.status_text, OIA_COLS);
  oia_engine_exiting = 1;
  oia_update(8, &s.dev);
  oia_engine_exiting = 0;
  EXPECT_EQ(std::memcmp(before, s.dev.status_text, OIA_COLS), 0);
}

TEST(Oia, NumbersWithoutLeadingZeros) {
  struct { unsigned value; const char* text; } cases[] = {{0x33, "33 "}, {0x5, "5  "}, {0x902, "902"}, {0, "0  "}};
  for (auto c : cases) {
    Session s;
    std::memset(s.dev.status_text, 0x10, OIA_COLS);
    oia_put_hex(21, &s.dev, c.value);
    EXPECT_EQ(oia_text(s, 21, 3), c.text);
  }
}

TEST(Oia, StatusNumberTables) {
  const unsigned high[7] = {0, 0x501, 0x510, 0x502, 0x504, 0x521, 0x520};
  const unsigned low[7] = {0, 0x33, 0, 0x34, 0x33, 0x22, 0x25};
  for (unsigned code = 0; code < 7; ++code) {
    oia_status_table_selector = 112;
    EXPECT_EQ(status_number_for_code(code), high[code]) << code;
    oia_status_table_selector = 111;
    EXPECT_EQ(status_number_for_code(code), low[code]) << code;
  }
  oia_status_table_selector = 0;
}

TEST(Oia, ConnectionStateCodes) {
  struct Case {
    unsigned code;
    const char* status_field;  // columns 17 to 23 as text
    int alarms;
    uint8_t group0;            // from 0
  };
  const Case cases[] = {
      {0x902, "1023902", 0, 0x00},
      {0, "       ", 0, 0x00},
      {7, "       ", 0, 0x0C},
      {5, "102322 ", 0, 0x0C},
      {2, "\xEE\xEE\xEE\xEE\xEE\xEE\xEE", 1, 0x00},
      {3, "102334 ", 1, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Session s;
    std::memset(s.dev.status_text, 0xEE, OIA_COLS);
    std::memset(s.dev.group_ind, 0, OIA_GROUPS);
    s.events.clear();
    T3DEV* devs[] = {&s.dev};
    set_status_all(devs, 1, c.code);
    std::string field;
    for (int col = 17; col < 24; ++col) {
      uint8_t b = s.dev.status_text[col];
      field += b == 0xEE ? '\xEE' : b == 0xF1 ? '1' : b == 0xF0 ? '0' : b == 0xF2 ? '2' : b == 0xF3 ? '3'
                                            : (char)xlt_bc_to_ascii[b];
    }
    EXPECT_EQ(field, c.status_field);
    EXPECT_EQ(s.count(AQ_ALARM), c.alarms);
    EXPECT_EQ(s.dev.group_ind[0], c.group0);
  }
}

}  // namespace

// Columns 45-46 and 48-49 from the field under the cursor or the typing attribute, and the two
// text attributes the debug monitor's copy of the line gets, by the reply modes in force.
TEST(Oia, FieldIndicatorsAndTheMonitorAttributes) {
  const unsigned HL = RT_HIGHLIGHT, CO = RT_COLOUR;
  struct Case {
    const char* what;
    unsigned types;
    uint8_t fa, field_ea, typing;
    const char* columns;  // 45 46 48 49 in buffer code, EE: left as it was
    uint8_t highlight_attr, colour_attr;
  } cases[] = {
      {"no reply modes", 0, 0xC0, 0x40 | 0x10, 0, "EE EE EE EE", 0x70, 0x70},
      {"field without highlight", HL, 0xC0, 0, 0, "80 F3 EE EE", 0x07, 0x70},
      {"field blinks", HL, 0xC0, 0x40, 0, "F0 F3 EE EE", 0x87, 0x70},
      {"field reversed", HL, 0xC0, 0x80, 0, "F2 F3 EE EE", 0x70, 0x70},
      {"field underscored", HL, 0xC0, 0xC0, 0, "F1 F3 EE EE", 0x17, 0x70},
      {"typing reverse over a blinking field", HL, 0xC0, 0x40, 0x80, "F2 EE EE EE", 0x70, 0x70},
      {"field red", CO, 0xC0, 2 << 3, 0, "EE EE 10 F3", 0x70, 0x40},
      {"field without colour", CO, 0xC0, 0, 0, "EE EE 20 F3", 0x70, 0x20},
      {"intensified field without colour is white", CO, 0xC8, 0, 0, "EE EE 20 F3", 0x70, 0x70},
      {"field yellow", CO, 0xE0, 6 << 3, 0, "EE EE 10 F3", 0x70, 0x60},
      {"typing turquoise over a blue field", CO, 0xC0, 1 << 3, 5 << 3, "EE EE EE EE", 0x70, 0x30},
      {"both: blue underscored field", HL | CO, 0xC0, 0xC0 | (1 << 3), 0, "F1 F3 10 F3", 0x17, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    geo_put(s.dev.geom, GEO_REPLY_TYPES, c.types);
    s.dev.ps[0] = c.fa;
    s.dev.attr[0] = c.field_ea;
    s.dev.typing_attr = c.typing;
    set_cursor(&s.dev, 5);
    std::memset(s.dev.status_text, 0xEE, OIA_COLS);
    uint8_t highlight = 0, colour = 0;
    oia_field_indicators(&s.dev, &highlight, &colour);
    auto want = hex(c.columns);
    const int columns[4] = {45, 46, 48, 49};
    for (int i = 0; i < 4; i++) EXPECT_EQ(s.dev.status_text[columns[i]], want[(size_t)i]) << "column " << columns[i];
    EXPECT_EQ(highlight, c.highlight_attr);
    EXPECT_EQ(colour, c.colour_attr);
  }
}
