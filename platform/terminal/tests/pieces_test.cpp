// The parts of the terminal that need no hub: the screen as text and as a buffer dump, the
// status line, the key names, the tty decoder and the script parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "zurutils/zurutils.h"

namespace {

// A 2 x 10 screen built from a picture: letters as themselves, '.' null, '_' blank.
struct SmallScreen {
  TermScreen s{};
  TermTables t{};
  SmallScreen() {
    // The letters-and-digits table, so the tests do not depend on the host language.
    std::memset(&t, 0, sizeof t);
    for (int b = 0; b < 256; b++) t.to_ansi[b] = zurutils_buffer_char((BYTE)b, FALSE);
    t.to_ansi[0x10] = ' ';
    s.geom[TERM_GEOM_SIZE] = 20;
    s.geom[TERM_GEOM_COLUMNS] = 10;
  }
  void put(int pos, const char* text) {
    for (int i = 0; text[i]; i++)
      s.ps[pos + i] = text[i] == '.' ? 0 : text[i] == '_' ? 0x10 : zurutils_char_buffer((BYTE)text[i], FALSE);
  }
};

TEST(Screen, TextRowsHideAttributesNullsAndNonDisplayFields) {
  SmallScreen x;
  x.put(0, "AB_C......");
  x.s.ps[5] = 0xE0;          // protected field attribute: shown blank
  x.put(6, "XYZ");
  x.s.ps[15] = 0xCC;         // non-display field from 15 ...
  x.put(16, "PASS");         // ... which wraps to position 0
  x.put(0, "AB");
  // Position 0..4 lie in the non-display field that began at 15 (fields wrap), so they hide too.
  EXPECT_EQ(term_text_rows(x.s, x.t), "|      XYZ |\n|          |\n");
  x.s.ps[15] = 0xC0;         // now a displayed field
  EXPECT_EQ(term_text_rows(x.s, x.t), "|AB C  XYZ |\n|      PASS|\n");
}

TEST(Screen, BufferDumpShowsFieldPairsCursorAndText) {
  SmallScreen x;
  x.put(0, "HI");
  x.s.ps[2] = 0xF0;
  x.s.attr[2] = 0x80 | (5 << 3);    // reverse, colour 5
  x.s.ps[3] = 0xC8;
  x.s.attr[3] = 0x40 | 0x01;        // blink, character set 1
  x.s.ps[4] = zurutils_char_buffer(0xE9, FALSE);  // e acute: its UTF-8 bytes
  x.s.geom[TERM_GEOM_CURSOR] = 13;
  std::string d = term_buffer_dump(x.s, x.t);
  EXPECT_EQ(d,
            "48 49 SF(c0=f0,42=f5,41=f2) SF(c0=c8,41=f1,43=f1) c3a9 00 00 00 00 00\n"
            "00 00 00 00 00 00 00 00 00 00\n"
            "cursor 1 3\n"
            "|HI  \xc3\xa9     |\n"
            "|          |\n");
}

// A non-display field's cells, nulls too, are hidden in the buffer dump as in the text rows,
// also where the field wraps to the first position.
TEST(Screen, BufferDumpHidesNonDisplayFields) {
  SmallScreen x;
  x.put(0, "AB");
  x.s.ps[5] = 0xE0;
  x.put(6, "XYZ");
  x.s.ps[15] = 0xCC;
  x.put(16, "PW.S");
  EXPECT_EQ(term_buffer_dump(x.s, x.t),
            "** ** ** ** ** SF(c0=e0) 58 59 5a 00\n"
            "00 00 00 00 00 SF(c0=cc) ** ** ** **\n"
            "cursor 0 0\n"
            "|      XYZ |\n"
            "|          |\n");
}

TEST(Screen, StyledRowsMarkInputAndIntensifiedFields) {
  SmallScreen x;
  x.s.ps[0] = 0xE8;          // protected, intensified
  x.put(1, "AB");
  x.s.ps[3] = 0xC0;          // unprotected input
  x.put(4, "CD");
  x.s.ps[6] = 0xE0;          // protected
  x.put(7, "EF");
  x.put(10, "GHIJKLMNOP");   // the second row stays in the protected field
  EXPECT_EQ(term_styled_rows(x.s, x.t),
            "\x1b[0m\x1b[0m \x1b[0;1mAB\x1b[0m \x1b[0;4mCD\x1b[0m \x1b[0mEF \x1b[0m\n"
            "\x1b[0mGHIJKLMNOP\x1b[0m\n");
}

TEST(Screen, SizeAndCursorStayInsideTheSpace) {
  SmallScreen x;
  x.s.geom[TERM_GEOM_SIZE] = 0xFF;
  x.s.geom[TERM_GEOM_SIZE + 1] = 0xFF;   // a damaged status record
  x.s.geom[TERM_GEOM_COLUMNS] = 0;
  EXPECT_EQ(term_size(x.s), TERM_PS_MAX);
  EXPECT_EQ(term_columns(x.s), 80);
  x.s.geom[TERM_GEOM_SIZE] = 20;
  x.s.geom[TERM_GEOM_SIZE + 1] = 0;
  x.s.geom[TERM_GEOM_CURSOR] = 25;
  EXPECT_EQ(term_cursor(x.s), 0);
  EXPECT_EQ(term_columns(x.s), 20);       // columns beyond the size are cut
}

TEST(Screen, StatusLineDrawsSymbolsAndText) {
  SmallScreen x;
  for (int c = 0; c < 80; c++) x.s.status[c] = 0x10;
  x.s.status[0] = 0xFC;
  x.s.status[1] = 0xDC;
  x.s.status[2] = 0xDF;
  const BYTE clock[] = {0xF6, 0x10, 0xF4, 0xF5};
  std::memcpy(x.s.status + 7, clock, sizeof clock);
  x.s.status[78] = zurutils_char_buffer('A', FALSE);
  std::string st = term_status_text(x.s, x.t);
  ASSERT_EQ(st.size(), 80u);
  EXPECT_EQ(st.substr(0, 11), "4BL    X ()");
  EXPECT_EQ(st[78], 'A');
}

// The connection in words: what the status line shows, and what the terminal saw before it.
TEST(Screen, ConnectionInWordsFromTheStatusLine) {
  struct Seen {
    WORD number;
    bool machine_check;
  };
  struct Case {
    const char* name;
    std::vector<Seen> history;  // status lines read one after the other; the last one is asked
    bool toggled;
    const char* words;
    bool final;
  } cases[] = {
      {"searching", {{0x900, false}}, false, "Looking for the gateway (900); none has answered yet.", false},
      {"offline, never answered", {{0x900, false}, {0x944, false}}, false,
       "Gateway not found. Offline (944); OnlineToggle searches again.", true},
      {"offline after a call", {{0x902, false}, {0x904, false}, {0x944, false}}, false,
       "Offline (944); OnlineToggle connects again.", true},
      {"offline by the user", {{0x900, false}, {0x944, false}}, true, "Offline (944); OnlineToggle connects again.", true},
      {"lost, searching again", {{0x905, false}, {0x900, false}}, false,
       "The gateway connection ended; looking for a gateway (900).", false},
      {"calling", {{0x902, false}}, false, "Connecting to the gateway (902).", false},
      {"disconnecting", {{0x90B, false}}, false, "Disconnecting from the gateway (90B).", false},
      {"a gateway's own status", {{0x22, false}}, false, "", false},
      {"no number", {{0, false}}, false, "", false},
      {"machine check", {{0x900, true}}, false, "Machine check F43: the engine has stopped.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallScreen x;
    TermConnection seen;
    seen.toggled = c.toggled;
    for (const Seen& h : c.history) {
      for (int col = 0; col < 80; col++) x.s.status[col] = 0x10;
      if (h.number) {
        const BYTE number_field[] = {0xF1, 0xF0, 0xF2, 0xF3};
        std::memcpy(x.s.status + 17, number_field, sizeof number_field);
      }
      x.s.geom[TERM_GEOM_STATUS_NUMBER] = (BYTE)h.number;
      x.s.geom[TERM_GEOM_STATUS_NUMBER + 1] = (BYTE)(h.number >> 8);
      if (h.machine_check) {
        const BYTE check[] = {0xF6, 0x10, 0xD9};
        std::memcpy(x.s.status + 7, check, sizeof check);
        x.s.geom[TERM_GEOM_INHIBIT_NUMBER] = 0x43;
        x.s.geom[TERM_GEOM_INHIBIT_NUMBER + 1] = 0x0F;
      }
      term_connection_note(&seen, x.s);
    }
    bool final = !c.final;
    EXPECT_EQ(term_connection_words(x.s, seen, &final), c.words);
    EXPECT_EQ(final, c.final);
  }
}

TEST(Text, AnsiAndUtf8BothWays) {
  struct Case {
    const char* utf8;
    std::vector<BYTE> ansi;
    bool ok;
  };
  const Case cases[] = {
      {"abc", {'a', 'b', 'c'}, true},
      {"\xc3\xa9t\xc3\xa9", {0xE9, 't', 0xE9}, true},
      {"\xe2\x82\xac", {0x80}, true},          // the euro sign is 0x80 in Windows ANSI
      {"\xe2\x98\x83", {}, false},             // a snowman has no ANSI code
      {"\xc3", {}, false},                     // cut short
      {"\x80", {}, false},                     // a continuation byte alone
      {"a\tb", {}, false},                     // control characters are not typed
  };
  for (const Case& c : cases) {
    std::vector<BYTE> out;
    EXPECT_EQ(term_utf8_to_ansi(c.utf8, &out), c.ok) << c.utf8;
    if (c.ok) {
      EXPECT_EQ(out, c.ansi) << c.utf8;
      std::string back;
      for (BYTE b : out) back += term_ansi_to_utf8(b);
      EXPECT_EQ(back, c.utf8);
    }
  }
}

TEST(Keys, NamesAreCaseInsensitiveAndPfKeysRunInOrder) {
  WORD code = 0;
  ASSERT_TRUE(term_key_by_name("enter", &code));
  EXPECT_EQ(code, 0x800A);
  ASSERT_TRUE(term_key_by_name("CLEAR", &code));
  EXPECT_EQ(code, 0x8007);
  EXPECT_FALSE(term_key_by_name("PF25", &code));
  EXPECT_FALSE(term_key_by_name("", &code));
  for (int n = 1; n <= 24; n++) {
    ASSERT_TRUE(term_key_by_name("PF" + std::to_string(n), &code)) << n;
    EXPECT_EQ(code, 0x8020 + n - 1) << "PF" << n;
  }
  // Every name is there once.
  for (int i = 0; i < term_key_name_count; i++)
    for (int j = i + 1; j < term_key_name_count; j++)
      EXPECT_STRCASENE(term_key_names[i].name, term_key_names[j].name);
}

std::vector<WORD> decode(TermTtyDecoder* d, const std::string& bytes, bool flush = false) {
  std::vector<WORD> keys;
  term_tty_decode(d, (const BYTE*)bytes.data(), (int)bytes.size(), flush, &keys);
  return keys;
}

TEST(Tty, SequencesBecomeKeyCodes) {
  struct Case {
    const char* bytes;
    std::vector<WORD> keys;
  };
  const Case cases[] = {
      {"ab\r", {'a', 'b', 0x800A}},
      {"\t\x1b[Z", {0x823E, 0x823B}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {0x8239, 0x823A, 0x823C, 0x823D}},
      {"\x1bOP\x1b[24~", {0x8020, 0x802B}},
      {"\x1b[1;2P\x1b[24;2~", {0x802C, 0x8037}},
      {"\x1b[2~\x1b[3~\x1b[H\x1b[F", {0x8241, 0x8240, 0x8238, 0x824E}},
      {"\x01\x02\x0b\x12\x05", {0x8001, 0x8002, 0x8007, 0x820A, 0x8206}},
      {"\xc3\xa9", {0xE9}},
      {"\x1d", {TERM_TTY_QUIT}},
      {"\x1b[99~", {0x820A, '[', '9', '9', '~'}},  // unknown: Escape, then the rest as typed
      {"\x07x", {'x'}},                            // a bell means nothing
  };
  for (const Case& c : cases) {
    TermTtyDecoder d{};
    EXPECT_EQ(decode(&d, c.bytes, true), c.keys) << "case " << (&c - cases);
  }
}

TEST(Tty, SequenceCutBetweenReadsIsKeptUntilItsRestComes) {
  TermTtyDecoder d{};
  EXPECT_TRUE(decode(&d, "x\x1b[2").size() == 1);
  EXPECT_EQ(d.count, 3);
  EXPECT_EQ(decode(&d, "4~"), std::vector<WORD>{0x802B});
  // A lone Escape waits; flushed, it is Reset.
  EXPECT_TRUE(decode(&d, "\x1b").empty());
  EXPECT_EQ(decode(&d, "", true), std::vector<WORD>{0x820A});
  // A UTF-8 character cut in two.
  EXPECT_TRUE(decode(&d, "\xc3").empty());
  EXPECT_EQ(decode(&d, "\xa9"), std::vector<WORD>{0xE9});
}

TEST(Tty, LongInputDecodesWhole) {
  TermTtyDecoder d{};
  std::string many;
  for (int i = 0; i < 500; i++) many += "\x1b[A";
  std::vector<WORD> keys = decode(&d, many);
  EXPECT_EQ(keys.size(), 500u);
  EXPECT_EQ(d.count, 0);
}

TEST(Script, StepsParse) {
  std::vector<TermStep> steps;
  std::string error;
  ASSERT_TRUE(term_parse_script(
      "# a comment\n"
      "wait USERID:\n"
      "type \"ALICE \\\"B\\\"\"\n"
      "key Tab PF3 enter\n"
      "cursor 1 2\n"
      "dump buffer\n"
      "\n"
      "timeout 500\n"
      "echo\n"
      "shutdown\n",
      false, 1, &steps, &error))
      << error;
  ASSERT_EQ(steps.size(), 8u);
  EXPECT_EQ(steps[0].kind, STEP_WAIT);
  EXPECT_EQ(steps[0].text, "USERID:");
  EXPECT_EQ(steps[0].line, 2);
  EXPECT_EQ(steps[1].text, "ALICE \"B\"");
  EXPECT_EQ(steps[1].keys.size(), 9u);
  EXPECT_EQ(steps[2].keys, (std::vector<WORD>{0x823E, 0x8022, 0x800A}));
  EXPECT_EQ(steps[3].a, 1);
  EXPECT_EQ(steps[3].b, 2);
  EXPECT_EQ(steps[4].a, DUMP_BUFFER);
  EXPECT_EQ(steps[5].a, 500);
  EXPECT_EQ(steps[5].line, 8);
  EXPECT_EQ(steps[6].kind, STEP_ECHO);
  EXPECT_EQ(steps[7].kind, STEP_SHUTDOWN);
}

TEST(Script, CommandLineStepsSplitAtBars) {
  std::vector<TermStep> steps;
  std::string error;
  ASSERT_TRUE(term_parse_script("wait A\\|B | key Enter|dump", true, 1, &steps, &error)) << error;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].text, "A|B");
  EXPECT_EQ(steps[2].kind, STEP_DUMP);
}

TEST(Script, BadLinesNameTheirLineAndReason) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"wait X\nfrobnicate", "line 2: unknown step 'frobnicate'"},
      {"key PF99", "line 1: unknown key 'PF99'"},
      {"key", "line 1: key needs a key name"},
      {"wait", "line 1: wait needs a text"},
      {"type \"open", "line 1: unterminated quoted text"},
      {"type \"a\" b", "line 1: text after the closing quote"},
      {"type \xe2\x98\x83", "line 1: a character of the text cannot be typed"},
      {"cursor 1", "line 1: cursor needs ROW COL"},
      {"cursor -1 2", "line 1: cursor needs ROW COL"},
      {"sleep soon", "line 1: sleep needs a number of milliseconds"},
      {"dump everything", "line 1: dump takes text, buffer or status"},
      {"shutdown now", "line 1: shutdown takes nothing after it"},
  };
  for (const Case& c : cases) {
    std::vector<TermStep> steps;
    std::string error;
    EXPECT_FALSE(term_parse_script(c.text, false, 1, &steps, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace

// ---- printing ----------------------------------------------------------------------------------
namespace {

// SCS bytes from a readable form: upper-case letters, digits and blanks as the host's code,
// "<xx...>" bytes in hexadecimal.
std::vector<BYTE> scs(const std::string& text) {
  std::vector<BYTE> out;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '<') {
      for (i++; i + 1 < text.size() && text[i] != '>'; i += 2) out.push_back((BYTE)std::stoi(text.substr(i, 2), nullptr, 16));
    } else if (c >= 'A' && c <= 'I') out.push_back((BYTE)(0xC1 + (c - 'A')));
    else if (c >= 'J' && c <= 'R') out.push_back((BYTE)(0xD1 + (c - 'J')));
    else if (c >= 'S' && c <= 'Z') out.push_back((BYTE)(0xE2 + (c - 'S')));
    else if (c >= '0' && c <= '9') out.push_back((BYTE)(0xF0 + (c - '0')));
    else out.push_back(0x40);
  }
  return out;
}

// Every page as its lines joined by '/', pages by " # ".
std::string pages_of(TermPrintLayout& l) {
  term_print_flush(&l);
  std::string out;
  for (const auto& page : l.pages) {
    if (!out.empty()) out += " # ";
    for (size_t i = 0; i < page.size(); i++) out += (i ? "/" : "") + page[i];
  }
  return out;
}

}  // namespace

TEST(Print, ScsControlsLayOutTheLines) {
  TermTables t;
  term_default_tables(&t);
  struct Case {
    const char* data;
    const char* pages;
  } cases[] = {
      {"AB<15>CD", "AB/CD"},
      {"ABC<0D>X", "XBC"},                          // CR: overstrike from the left margin
      {"AB<25>CD", "AB/  CD"},                      // LF keeps the column
      {"<0C>AB<0C><0C>CD<0C>", "AB # CD"},          // form feeds at the top of a form do nothing
      {"A<05>B", "A       B"},                      // tab to the next multiple of 8
      {"AB<16>X", "AX"},                            // backspace
      {"<2BC10205>ABCDEFG", "ABCDE/FG"},            // SHF: a maximum print position of 5
      {"<2BC20202>A<15>B<15>C", "A/B # C"},         // SVF: pages of 2 lines
      {"<2BD10381FF>AB", "AB"},                     // other format controls skipped by length
      {"<3503C1C2C3>D", "ABCD"},                    // transparent data
      {"<34C005>X", "    X"},                       // absolute horizontal position
      {"A<344C03>B", "A// B"},                      // absolute vertical position, same column
      {"A<00><2F>B", "AB"},                         // null and bell print nothing
  };
  for (const Case& c : cases) {
    TermPrintLayout l;
    std::vector<BYTE> d = scs(c.data);
    term_print_scs(&l, d.data(), (int)d.size(), t);
    EXPECT_EQ(pages_of(l), c.pages) << c.data;
  }
}

TEST(Print, ControlCutBetweenChainsWaitsForItsRest) {
  TermTables t;
  term_default_tables(&t);
  TermPrintLayout l;
  std::vector<BYTE> a = scs("AB<2BC1>"), b = scs("<0203>CDEF");
  term_print_scs(&l, a.data(), (int)a.size(), t);
  term_print_scs(&l, b.data(), (int)b.size(), t);
  EXPECT_EQ(l.columns, 3);
  EXPECT_EQ(pages_of(l), "ABC/DEF");
}

TEST(Print, FullPagesEndWithoutAFormFeed) {
  TermTables t;
  term_default_tables(&t);
  TermPrintLayout l;
  std::vector<BYTE> line = scs("X<15>");
  for (int i = 0; i < TERM_PRINT_LINES + 4; i++) term_print_scs(&l, line.data(), (int)line.size(), t);
  ASSERT_EQ(l.pages.size(), 1u);
  EXPECT_EQ(l.pages[0].size(), (size_t)TERM_PRINT_LINES);
  term_print_flush(&l);
  ASSERT_EQ(l.pages.size(), 2u);
  EXPECT_EQ(l.pages[1].size(), 4u);
}

TEST(Print, ScreenRowsByTheFormatsLineLength) {
  TermTables t;
  term_default_tables(&t);
  TermScreen s{};
  s.geom[TERM_GEOM_SIZE] = 1920 & 0xFF;
  s.geom[TERM_GEOM_SIZE + 1] = 1920 >> 8;
  s.geom[TERM_GEOM_COLUMNS] = 80;
  for (int i = 0; i < 1920; i++) s.ps[i] = 0x10;  // blanks in the buffer code
  for (int i = 0; i < 100; i++) s.ps[i] = zurutils_char_buffer('A', FALSE);
  struct Case {
    int format, length;
    size_t first_row;
  } cases[] = {{0, 80, 80}, {1, 40, 40}, {2, 64, 64}, {3, 80, 80}};
  for (const Case& c : cases) {
    EXPECT_EQ(term_print_line_length(c.format, s), c.length);
    TermPrintLayout l;
    term_print_screen(&l, s, t, c.length);
    term_print_flush(&l);
    ASSERT_EQ(l.pages.size(), 1u);
    // The rows that hold the text; blank rows after them are dropped.
    EXPECT_EQ(l.pages[0].size(), (size_t)((100 + c.length - 1) / c.length));
    EXPECT_EQ(l.pages[0][0].size(), c.first_row);
  }
}
