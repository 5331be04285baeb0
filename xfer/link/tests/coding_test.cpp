// The screen coding on its own: what a send puts on the screen, and that a receive decodes it
// back, across screen boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xfer/link/coding.h"

namespace {

// Backs the coder's read and write callbacks with strings: reads consume `in` from `pos`, writes
// append to `out`, and the two flags make the matching callback return -1 to play a failing file.
struct Mem {
  std::string in;
  size_t pos = 0;
  std::string out;
  bool fail_read = false;
  bool fail_write = false;
};
int mem_read(void* ctx, BYTE_T* b, int n) {
  Mem* m = static_cast<Mem*>(ctx);
  if (m->fail_read) return -1;
  // The request is cut to what is left, so `pos` never passes the end, the subtraction cannot
  // wrap, and an exhausted input returns 0.
  int k = (int)std::min<size_t>((size_t)n, m->in.size() - m->pos);
  std::memcpy(b, m->in.data() + m->pos, (size_t)k);
  m->pos += (size_t)k;
  return k;
}
int mem_write(void* ctx, const BYTE_T* b, int n) {
  Mem* m = static_cast<Mem*>(ctx);
  if (m->fail_write) return -1;
  m->out.append(reinterpret_cast<const char*>(b), (size_t)n);
  return n;
}

// Screen characters of the built-in table.
const BYTE_T ESC3 = 0x30, EOR = 0x34, A = 0xA0, BLANK = 0x10;
// Valid for counts 4 to 67, because the first alphabet character stands for 4. Count 8 picks
// al[4], which is '4', and returns 0x24; count 67 picks al[63], the comma, and returns 0x33.
BYTE_T count_char(int n) {   // the alphabet's character for count n, in buffer code
  const char* al = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,";
  char ch = al[n - 4];
  if (ch >= '0' && ch <= '9') return (BYTE_T)(0x20 + ch - '0');
  if (ch >= 'A' && ch <= 'Z') return (BYTE_T)(0xA0 + ch - 'A');
  if (ch >= 'a' && ch <= 'z') return (BYTE_T)(0x80 + ch - 'a');
  return ch == '.' ? 0x32 : 0x33;
}

class Coding : public ::testing::Test {
 protected:
  Coder c{};
  Mem mem;
  BYTE_T cells[CODER_MAXCELLS];
  // Called again within a test to start the next case with clean counts. A failed assertion here
  // returns from build only, so the test body still goes on.
  void build(bool binary = false, bool asis = true, bool u = false, bool tabs = false) {
    TextTable t;
    texttable_builtin(&t);
    c.io = CoderIo{&mem, mem_read, mem_write};
    c.binary = binary;
    c.asis = asis;
    c.u_flag = u;
    c.tabs = tabs;
    ASSERT_EQ(coder_build(&c, &t), 0) << c.msg_arg;
    coder_reset_counts(&c);
  }
  // Fills screens of `cap` cells until the file's end; returns them.
  std::vector<std::vector<BYTE_T>> send(const std::string& file, int cap = 1917) {
    mem.in = file;
    mem.pos = 0;
    std::vector<std::vector<BYTE_T>> screens;
    // The guard bounds the loop, so a coder that never reports its end fails the test instead of
    // hanging it.
    for (int guard = 0; guard < 10000; guard++) {
      coder_screen_begin(&c, cells, cap);
      EXPECT_EQ(coder_fill(&c), 0);
      // Each screen is copied out because the next coder_screen_begin reuses the same cells.
      std::vector<BYTE_T> s(cells, cells + c.fill);
      screens.push_back(s);
      // The end of the file can be reached while novf is still above zero; another screen is then
      // filled, so end_of_data alone must not stop the loop.
      if (c.end_of_data && c.novf == 0) break;
    }
    return screens;
  }
  std::vector<BYTE_T> first(const std::string& file) { return send(file)[0]; }
  // Decodes the screens with a fresh receive coder.
  int receive(const std::vector<std::vector<BYTE_T>>& screens, bool binary, Coder* r) {
    TextTable t;
    texttable_builtin(&t);
    // Callers pass an uninitialised Coder, so it is cleared before any field is set. The result is
    // 1 when all screens decode, otherwise the first other value coder_decode returns.
    std::memset(r, 0, sizeof *r);
    r->io = CoderIo{&mem, mem_read, mem_write};
    r->binary = binary;
    r->asis = true;
    EXPECT_EQ(coder_build(r, &t), 0);
    coder_reset_counts(r);
    // Only the output is cleared: the failure flags stay as the test set them, which is how a
    // write error reaches the decoder.
    mem.out.clear();
    for (const auto& s : screens) {
      coder_input(r, s.data(), (int)s.size());
      int res = coder_decode(r);
      if (res != 1) return res;
      if (r->end_of_data) break;
    }
    return 1;
  }
};


TEST_F(Coding, RunsAndRecordEnds) {
  build();
  // Eight letters and a line end: one repeat, then EOR; end of file is ESC_3 and '-'.
  std::vector<BYTE_T> s = first("AAAAAAAA\r\n");
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(std::vector<BYTE_T>(s.begin(), s.begin() + 4), (std::vector<BYTE_T>{ESC3, count_char(8), A, EOR}));
  EXPECT_EQ(std::vector<BYTE_T>(s.begin() + 4, s.end()), (std::vector<BYTE_T>{ESC3, 0x31}));
  // Five empty lines.
  build();
  s = first("\r\n\r\n\r\n\r\n\r\n");
  // Line ends are compressed like characters: the repeat of five carries EOR as its symbol.
  EXPECT_EQ(std::vector<BYTE_T>(s.begin(), s.begin() + 3), (std::vector<BYTE_T>{ESC3, count_char(5), EOR}));
  // Seventy equal bytes: a repeat of 67 and three single symbols.
  build();
  // 67 is the largest count a repeat can hold, and the remaining three are below the smallest, 4,
  // so they go out singly. The first A after the count is the repeated symbol.
  s = first(std::string(70, 'A'));
  EXPECT_EQ(std::vector<BYTE_T>(s.begin(), s.begin() + 6),
            (std::vector<BYTE_T>{ESC3, count_char(67), A, A, A, A}));
  EXPECT_EQ(c.records, 1u) << "a last line without a line end counts";
}

TEST_F(Coding, UFlagDropsTrailingBlanksOnly) {
  build(false, true, true);
  std::vector<BYTE_T> s = first("A B   \r\n");
  // The blank between the letters stays and the three before the line end go; 0xA1 is 'B'.
  EXPECT_EQ(std::vector<BYTE_T>(s.begin(), s.begin() + 4), (std::vector<BYTE_T>{A, BLANK, 0xA1, EOR}));
}

TEST_F(Coding, CapsAndTabs) {
  // With asis off the letters are folded to upper case. The tab follows one character and fills up
  // to column 8, which gives seven blanks.
  build(false, false, false, true);
  std::vector<BYTE_T> s = first("a\tb\r\n");
  // 'A', seven blanks (a repeat), 'B', EOR
  EXPECT_EQ(std::vector<BYTE_T>(s.begin(), s.begin() + 6),
            (std::vector<BYTE_T>{A, ESC3, count_char(7), BLANK, 0xA1, EOR}));
}

TEST_F(Coding, BinaryRecordsOf300Bytes) {
  build(true);
  // 301 bytes make one full record of 300 and one of a single byte. Three bytes become four
  // characters, so 300 give 400, and the last byte gives 2.
  std::string file;
  for (int i = 0; i < 301; i++) file += (char)(i * 7 + 1);
  std::vector<BYTE_T> s = first(file);
  // 400 characters (fewer cells where runs compress; none here), EOR, 2 characters, EOR.
  std::vector<int> eors;
  for (size_t i = 0; i < s.size(); i++)
    if (s[i] == EOR) eors.push_back((int)i);
  // The third EOR closes the checksum record, which c.records does not count.
  ASSERT_EQ(eors.size(), 3u);
  EXPECT_EQ(eors[0], 400);
  EXPECT_EQ(eors[1], 403);
  EXPECT_EQ(c.records, 2u);
  EXPECT_EQ(c.bytes, 301u);
}

TEST_F(Coding, RoundTripsAcrossScreens) {
  struct Case {
    const char* name;
    bool binary;
    std::string data;
    int cap;
  };
  std::string mixed;
  // 37 is odd, so each stretch of 256 bytes holds every byte value once.
  for (int i = 0; i < 5000; i++) mixed += (char)((i * 37) % 256);
  std::string text;
  // The blanks grow from 0 to 89 and start again, so the runs fall on both sides of the smallest
  // and the largest repeat count.
  for (int i = 0; i < 300; i++) text += "Line " + std::to_string(i) + " <&> {x} " + std::string(i % 90, ' ') + "z\r\n";
  Case cases[] = {
      {"binary mixed, model 2", true, mixed, 1917},
      {"binary zeros, small screens", true, std::string(100000, '\0'), 101},
      {"binary exact record", true, std::string(300, 'q'), 1917},
      {"text, small screens cut symbols", false, text, 7},
      {"text long run", false, std::string(100000, 'A') + "\r\n", 1917},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    build(k.binary);
    auto screens = send(k.data, k.cap);
    for (const auto& s : screens) EXPECT_LE((int)s.size(), k.cap);
    Coder r;
    ASSERT_EQ(receive(screens, k.binary, &r), 1) << r.msg;
    EXPECT_TRUE(r.end_of_data);
    // A text receive ends the file with 0x1A, which the sent data did not hold; a binary receive
    // must give back exactly the bytes sent.
    std::string want = k.binary ? k.data : k.data + "\x1A";
    EXPECT_EQ(mem.out.size(), want.size());
    // Compared as a bool, so a mismatch does not print 100000 bytes; the size check before it
    // gives the first hint.
    EXPECT_TRUE(mem.out == want);
  }
}

TEST_F(Coding, ReceiveFaults) {
  build(true);
  auto screens = send(std::string(50, 'x'));
  // Damage a data character: the checksum no longer matches.
  screens[0][3] = screens[0][3] == 0xA0 ? 0xA1 : 0xA0;
  Coder r;
  EXPECT_EQ(receive(screens, true, &r), 4);
  EXPECT_EQ(r.msg, 2);
  // An undefined cell.
  Coder u;
  EXPECT_EQ(receive({{0xBA}}, false, &u), 4);
  EXPECT_EQ(u.msg, 41);
  // A character outside the alphabet in binary data ('<' coded by escape).
  Coder b;
  EXPECT_EQ(receive({{ESC3, 0x09, EOR}}, true, &b), 4);
  EXPECT_EQ(b.msg, 40);
  // A write error.
  build(false);
  screens = send("abc\r\n");
  mem.fail_write = true;
  Coder w;
  EXPECT_EQ(receive(screens, false, &w), 4);
  EXPECT_EQ(w.msg, 5);
}

TEST_F(Coding, ReadErrorIsFatal) {
  build();
  mem.fail_read = true;
  coder_screen_begin(&c, cells, 100);
  // A read that returns -1 makes the fill give 2, with the reason in c.msg.
  EXPECT_EQ(coder_fill(&c), 2);
  EXPECT_EQ(c.msg, 3);
}

TEST(CodingTables, Conflicts) {
  struct Case {
    const char* name;
    void (*edit)(TextTable*);
    int msg;
  };
  // Each edit breaks one rule in a fresh copy of the built-in table, and coder_build must return
  // the message number of that rule.
  Case cases[] = {
      {"same level and screen twice", [](TextTable* t) { t->e[200].level = t->e[201].level; t->e[200].screen = t->e[201].screen; }, 35},
      {"level 3 entry on a count character", [](TextTable* t) { t->e[200].level = 3; t->e[200].screen = 0xA0; }, 42},
      {"level 3 entry on a special character", [](TextTable* t) { t->e[200].level = 3; t->e[200].screen = 0x11; }, 39},
      {"level out of range", [](TextTable* t) { t->e[5].level = 4; }, 38},
      {"PC code in two entries, other level", [](TextTable* t) { t->e[200].pc = 'A'; t->e[200].level = 1; t->e[200].screen = 0x99; }, 36},
      {"PC code in two entries, same level", [](TextTable* t) { t->e[200].pc = 'A'; t->e[200].level = 0; t->e[200].screen = 0x9E; }, 37},
      {"field attribute as a screen character", [](TextTable* t) { t->e[200].screen = 0xC5; }, 38},
      {"PC code beyond a byte", [](TextTable* t) { t->e[200].pc = 300; }, 38},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TextTable t;
    texttable_builtin(&t);
    k.edit(&t);
    Coder c{};
    EXPECT_EQ(coder_build(&c, &t), k.msg);
  }
  // With duplicate screen codes allowed, the first stays.
  TextTable t;
  texttable_builtin(&t);
  t.dup_screen = 2;
  t.e[200].level = t.e[201].level;
  t.e[200].screen = t.e[201].screen;
  Coder c{};
  EXPECT_EQ(coder_build(&c, &t), 0);
  // Duplicate PC codes allowed: the first entry's screen character stays.
  texttable_builtin(&t);
  t.dup_pc = 1;
  t.e[200].pc = 'A';
  t.e[200].level = 1;
  t.e[200].screen = 0x99;
  EXPECT_EQ(coder_build(&c, &t), 0);
  // 'A' now has its own level 0 entry at 0x41 and a level 1 entry at 200: the screen character
  // comes from the first, the escape from the second.
  EXPECT_EQ(c.enc_screen[0x41], 0xA0);
  EXPECT_EQ(c.enc_escape[0x41], 0x09) << "the first non-zero level is taken";
}

TEST(CodingTables, BuiltInTableShapeAndBytes) {
  TextTable t;
  texttable_builtin(&t);
  int levels[4] = {0, 0, 0, 0};
  // Indexing by level relies on the built-in table using levels 0 to 3 only; the four counts add
  // up to 256.
  for (const TextEntry& e : t.e) levels[e.level]++;
  EXPECT_EQ(levels[0], 88);
  EXPECT_EQ(levels[1], 82);
  EXPECT_EQ(levels[2], 82);
  EXPECT_EQ(levels[3], 4);
  EXPECT_EQ(t.e[0x20].host, 0x40);
  EXPECT_EQ(t.e[0x41].host, 0xC1);
  EXPECT_EQ(t.e[0x30].screen, 0x20);
  EXPECT_EQ(t.e[0x61].screen, 0x80);
  BYTE_T bytes[TT_SIZE];
  texttable_write(t, bytes);
  EXPECT_EQ(std::string((char*)bytes + TT_ESCAPES), " <>&()");
  // An entry takes 8 bytes in the written form, with the host code at offset 2.
  EXPECT_EQ(bytes[TT_ENTRIES + 8 * 'A' + 2], 0xC1);
  TextTable back;
  texttable_read(bytes, &back);
  EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
  // The prologue starts with 'N', the escape, special and alphabet characters.
  Coder c{};
  ASSERT_EQ(coder_build(&c, &t), 0);
  BYTE_T cells[3000];
  coder_screen_begin(&c, cells, 3000);
  coder_prologue(&c);
  // 'N', 6 escape, 11 special and 64 alphabet characters, then four cells for each of 256 entries:
  // 1106 cells, well inside the buffer.
  EXPECT_EQ(c.fill, 1 + 6 + 11 + 64 + 256 * 4);
  EXPECT_EQ(cells[0], 0xAD);   // 'N'
  EXPECT_EQ(cells[2], 0x09);   // '<'
  // Entry 'A': "C1", level character ' ' (level 0), 'A'
  int at = 1 + 6 + 11 + 64 + 'A' * 4;
  EXPECT_EQ(std::vector<BYTE_T>(cells + at, cells + at + 4), (std::vector<BYTE_T>{0xA2, 0x21, 0x10, 0xA0}));
}

}  // namespace
