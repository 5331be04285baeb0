// The trace log: switching on from the environment, record layout, dumps, decoded GAP messages,
// masking of secrets in both files, and the size bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "snalog/src/gapfields.h"
#include "snalog/src/snalog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test a scratch directory and one registered component, and reads the two files back.
// open() hands the variables to the log and registers the component; text(), body() and binary()
// then reread the files from disk. Because the variables are read when the first enabled component
// registers, a test that wants new ones must call snalog_term first, clear registered_ and call
// open() again. TearDown ends a component still registered before it drops the environment and
// deletes the directory.
class SnalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = "/tmp/snalog-test-" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    log_ = dir_ + "/log.txt";
    bin_ = dir_ + "/log.bin";
  }
  void TearDown() override {
    while (registered_-- > 0) snalog_term(component_);
    snalog_set_environment(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Opens the log for one component with the given variables ("NAME=value" each).
  void open(std::vector<std::string> vars, uint32_t component = 0, bool with_file = true) {
    // The block is kept in a member, so the pointer handed to snalog_set_environment stays valid
    // after open() returns.
    env_.clear();
    if (with_file) vars.push_back("SNALOG_FILE=" + log_);
    for (auto& v : vars) {
      env_ += v;
      env_.push_back('\0');
    }
    // Each variable already ends in a null; this second one marks the end of the block.
    env_.push_back('\0');
    snalog_set_environment(env_.data());
    component_ = component;
    // A failed ASSERT returns from open() here, so registered_ stays 0 and TearDown ends nothing.
    ASSERT_EQ(snalog_init(component, 4, "Gateway Access Interface"), SNALOG_S_NORMAL);
    registered_ = 1;
  }
  std::string text() {
    std::ifstream f(log_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  Bytes binary() {
    std::ifstream f(bin_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  // The lines written after the header (the header is three lines and a blank one).
  std::vector<std::string> body() {
    std::vector<std::string> lines;
    std::stringstream s(text());
    std::string l;
    while (std::getline(s, l)) lines.push_back(l);
    // A log of fewer than four lines is returned whole.
    if (lines.size() >= 4) lines.erase(lines.begin(), lines.begin() + 4);
    return lines;
  }
  std::string dir_, log_, bin_, env_;
  uint32_t component_ = 0;
  // 1 while TearDown still owes a snalog_term for component_. A test that ends the component
  // itself sets this to 0, or it would be ended twice.
  int registered_ = 0;
};

// A CONNECT: flags, process id, 4 strings, access name, logmode, cos, user data, then the
// terminal, user, password and program name given.
Bytes connect_msg(const std::string& user, const std::string& pwd) {
  // The fixed part takes offsets 0 to 9, with the message type, 12, first. Each string after it is
  // a length byte followed by its characters, so an empty one is a single 0. The total is 22 bytes
  // plus the user and password lengths.
  Bytes m = {12, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 7; i++) m.push_back(0);
  m.push_back(0);  // user data
  m.push_back(0);  // auth term
  m.push_back(uint8_t(user.size()));
  m.insert(m.end(), user.begin(), user.end());
  m.push_back(uint8_t(pwd.size()));
  m.insert(m.end(), pwd.begin(), pwd.end());
  m.push_back(0);  // prog name
  return m;
}

TEST_F(SnalogTest, NoMaskOrZeroMaskWritesNothing) {
  for (const char* mask : {"", "SNALOG_MASK=0"}) {
    std::string e = std::string(mask) + '\0' + "SNALOG_FILE=" + log_ + '\0' + '\0';
    snalog_set_environment(e.data());
    // Registering succeeds even when the mask enables nothing; only the later snalog_text call
    // reports that the component is off.
    EXPECT_EQ(snalog_init(0, 4, "Gateway Access Interface"), SNALOG_S_NORMAL);
    EXPECT_EQ(snalog_text(0, 1, "x", nullptr), SNALOG_S_NOT_ENABLED);
    EXPECT_FALSE(std::filesystem::exists(log_)) << mask;
    snalog_term(0);
  }
}

TEST_F(SnalogTest, MaskReadAsDecimalThenHexadecimal) {
  // 16777216 is 0x01000000, which is bit 24 alone: the first of component 24's four bits.
  open({"SNALOG_MASK=16777216"}, 24);
  EXPECT_EQ(snalog_mask(), 0x01000000u);
  EXPECT_TRUE(snalog_bit(24));
  EXPECT_FALSE(snalog_bit(25));
  snalog_term(24);
  registered_ = 0;
  // The letters rule out a decimal reading, so the value is taken as hexadecimal without a 0x
  // prefix. It sets bits 0 to 3 and 24 to 27, which leaves component 4's bits 4 to 7 clear.
  open({"SNALOG_MASK=0F00000F"}, 0);
  EXPECT_EQ(snalog_mask(), 0x0F00000Fu);
  // A component whose bits are clear registers nothing and opens nothing.
  EXPECT_EQ(snalog_init(4, 4, "Other"), SNALOG_S_NORMAL);
  EXPECT_EQ(snalog_text(4, 1, "x", nullptr), SNALOG_S_NOT_ENABLED);
  snalog_term(4);
}

TEST_F(SnalogTest, HeaderAndCloseLines) {
  open({"SNALOG_MASK=0x8000000F"});
  snalog_term(0);
  registered_ = 0;
  std::string t = text();
  // rfind with position 0 matches only at the start of the text, so this checks a prefix.
  EXPECT_EQ(t.rfind("***********  SNA Log file opened with trace mask: 0x8000000F\nFile name:   " + log_ + "\n\n", 0), 0u)
      << t;
  EXPECT_NE(t.find("\n***********  SNA Log file closed\n"), std::string::npos);
}

TEST_F(SnalogTest, ComponentHeaderPrecedesAChangeOfComponent) {
  open({"SNALOG_MASK=0x8F00000F"});
  ASSERT_EQ(snalog_init(24, 4, "General Communications Layer"), SNALOG_S_NORMAL);
  snalog_text(0, 1, "first", nullptr);
  snalog_text(24, 1, "second", nullptr);
  snalog_text(24, 0, "third", nullptr);
  // Component 0 is still registered, so the file stays open and no close line joins the six lines
  // expected below.
  snalog_term(24);
  auto b = body();
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b[0], "Trace record(s) for component 'Gateway Access Interface' follow:");
  EXPECT_EQ(b[1], "***********  first");
  EXPECT_EQ(b[2], "");
  EXPECT_EQ(b[3], "Trace record(s) for component 'General Communications Layer' follow:");
  EXPECT_EQ(b[4], "***********  second");
  EXPECT_EQ(b[5], "             third");
}

TEST_F(SnalogTest, FormatterConversionsAndLineBreaks) {
  open({"SNALOG_MASK=0x8000000F"});
  snalog_text(0, 0, nullptr, "A\nB");
  // A line break at the very end adds no empty record line.
  snalog_text(0, 0, nullptr, "ends\n");
  // The 0x prefix comes on top of the width, so %08X of 255 gives ten characters. Digits are
  // understood only before x or X: %5d prints "5d" and takes no argument, which leaves -3 for the
  // final %d.
  snalog_text(0, 0, nullptr, "%08X|%5d|%%|%d", 255u, uint32_t(-3));
  snalog_text(0, 0, nullptr, "%p", reinterpret_cast<void*>(uintptr_t(0x12345678)));
  snalog_text(0, 0, nullptr, "'%S'", 3, "a\x01z");
  // %h keeps the low 16 bits: 0x12345 becomes 0x2345, which is 9029.
  snalog_text(0, 0, nullptr, "%x %X %h %c", 0xabu, 0xabu, 0x12345, 'Q');
  auto b = body();
  std::vector<std::string> want = {
      "Trace record(s) for component 'Gateway Access Interface' follow:",
      "             A",
      "             B",
      "             ends",
      "             0x000000FF|5d|%|-3",
      "             0x1234:5678",
      "             'a.z'",
      "             0xab 0xAB 9029 Q",
  };
  EXPECT_EQ(b, want);
}

TEST_F(SnalogTest, HexDumpKeepsItsSeparatorColumn) {
  open({"SNALOG_MASK=0x8000000F"});
  // A dump line holds 20 bytes, so the 21st, 'A' + 20 = 0x55, goes alone onto a second line, where
  // the colon must still stand in column 52.
  Bytes d(21);
  for (size_t i = 0; i < d.size(); i++) d[i] = uint8_t('A' + i);
  snalog_buf(0, 2, d.data(), uint16_t(d.size()), 9);
  auto b = body();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[1].substr(0, 8), "  4142 4");
  EXPECT_EQ(b[1][52], ':');
  EXPECT_EQ(b[2][52], ':');
  EXPECT_EQ(b[2].substr(0, 4), "  55");
  // Mode 5 shows the text column through the EBCDIC table (0xC1 is 'A'), mode 9 as ASCII.
  Bytes e = {0xC1, 0x40, 0x5F, 0x25};
  snalog_buf(0, 2, e.data(), 4, 5);
  snalog_buf(0, 2, e.data(), 4, 9);
  b = body();
  EXPECT_EQ(b[3].substr(54), "A ^.");
  EXPECT_EQ(b[4].substr(54), ".@_%");
}

TEST_F(SnalogTest, BufLenLimitsDumps) {
  Bytes d(30, 0x41);
  open({"SNALOG_MASK=0x8000000F", "SNALOG_BUFLEN=0"});
  snalog_buf(0, 2, d.data(), 30, 1);
  // A limit of 0 drops the dump lines, but the component line is still written.
  EXPECT_EQ(body().size(), 1u);  // only the component line
  snalog_term(0);
  registered_ = 0;
  open({"SNALOG_MASK=0x8000000F", "SNALOG_BUFLEN=-5"});
  snalog_buf(0, 2, d.data(), 30, 1);
  // A negative length sets no limit: 30 bytes make lines of 20 and 10 below the component line.
  // The count of three also shows that opening the log again starts the file afresh.
  EXPECT_EQ(body().size(), 3u);
}

TEST_F(SnalogTest, ComponentOutOfRangeIsRefused) {
  open({"SNALOG_MASK=0x8000000F"});
  EXPECT_EQ(snalog_init(30, 4, "x"), SNALOG_S_BAD_COMPONENT);
  EXPECT_EQ(snalog_term(30), SNALOG_S_BAD_COMPONENT);
  EXPECT_EQ(snalog_text(30, 1, "x", nullptr), SNALOG_S_BAD_COMPONENT);
  EXPECT_EQ(snalog_buf(30, 2, "x", 1, 1), SNALOG_S_BAD_COMPONENT);
  // The component is valid here; an indent of 27 is refused with the same status.
  EXPECT_EQ(snalog_buf(0, 27, "x", 1, 1), SNALOG_S_BAD_COMPONENT);
}

TEST_F(SnalogTest, SizeBoundRestartsTheFiles) {
  open({"SNALOG_MASK=0x8000000F", "SNALOG_SIZE=1"});
  // Each record takes 51 bytes (13 of stamp, 37 of text and the line break), so 40 of them come to
  // 2040, far over the 512 allowed below. The header must lead the file again after a restart.
  for (int i = 0; i < 40; i++) snalog_text(0, 1, "a line of some length to fill the log", nullptr);
  std::string t = text();
  EXPECT_LE(t.size(), 512u);
  EXPECT_EQ(t.rfind("***********  SNA Log file opened", 0), 0u);
  EXPECT_NE(t.find("a line"), std::string::npos);
}

TEST_F(SnalogTest, SizeOf128UnitsMeansNoBound) {
  open({"SNALOG_MASK=0x8000000F", "SNALOG_SIZE=128"});
  for (int i = 0; i < 40; i++) snalog_text(0, 1, "a line of some length to fill the log", nullptr);
  EXPECT_GT(text().size(), 1500u);
}

TEST_F(SnalogTest, PasswordsAreMaskedInTheTextAndBinaryFiles) {
  open({"SNALOG_MASK=0x8000000F", "SNALOG_BINFILE=" + bin_});
  Bytes m = connect_msg("USER1", "SECRET");
  gap_msg_desc d{uint16_t(m.size()), 12, 0, 0};
  EXPECT_EQ(snalog_gapmsg(0, m.data(), &d, 0, 1), SNALOG_S_NORMAL);
  snalog_buf_masked(0, 2, m.data(), uint16_t(m.size()), 9);
  snalog_term(0);
  registered_ = 0;
  std::string t = text();
  EXPECT_EQ(t.find("SECRET"), std::string::npos);
  // The text log shows eight asterisks for a six-character password, so its length is not given
  // away. The binary record keeps one asterisk per byte instead, so that the message layout holds.
  EXPECT_NE(t.find("Auth Pwd:  '********'"), std::string::npos);
  EXPECT_NE(t.find("Auth User: 'USER1'"), std::string::npos);
  EXPECT_NE(t.find("Formatted GAP message: CONNECT"), std::string::npos);
  Bytes b = binary();
  ASSERT_EQ(b.size(), 8 + m.size());
  EXPECT_EQ(b[0], m.size());
  EXPECT_EQ(b[2], 12);
  Bytes want = m;
  // The password ends just before the program name's length byte. With 33 bytes in all it starts
  // at 33 - 1 - 6 = 26.
  size_t at = m.size() - 1 - 6;
  for (size_t i = 0; i < 6; i++) want[at + i] = '*';
  EXPECT_EQ(Bytes(b.begin() + 8, b.end()), want);
}

TEST_F(SnalogTest, DataMessagesAreDecodedAndWrittenByteForByte) {
  open({"SNALOG_MASK=0x8000000F", "SNALOG_BINFILE=" + bin_});
  // The sequence number is stored low byte first, so 0x34 0x12 reads as 0x1234. The three RH bytes
  // follow at offset 4, and the RU starts at offset 7 with 0x31, the BIND code.
  Bytes m = {5, 1, 0x34, 0x12, 0x6B, 0x80, 0x00, 0x31, 0x01};
  gap_msg_desc d{uint16_t(m.size()), 5, 1, 0};
  EXPECT_EQ(snalog_gapmsg(0, m.data(), &d, 0, 5), SNALOG_S_NORMAL);
  std::string t = text();
  EXPECT_NE(t.find("Seq Num:   0x1234"), std::string::npos) << t;
  EXPECT_NE(t.find("RH: 0x6B8000 RQ,SC,FI,BCI,ECI,DR1I"), std::string::npos) << t;
  EXPECT_NE(t.find("RU Data:   code = BIND"), std::string::npos);
  Bytes b = binary();
  ASSERT_EQ(b.size(), 8 + m.size());
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(Bytes(b.begin() + 8, b.end()), m);
}

TEST_F(SnalogTest, MalformedMessagesStopTheDecodingWithoutABinaryRecord) {
  open({"SNALOG_MASK=0x8000000F", "SNALOG_BINFILE=" + bin_});
  Bytes unknown = {18, 0, 1};
  gap_msg_desc d{3, 18, 0, 0};
  EXPECT_EQ(snalog_gapmsg(0, unknown.data(), &d, 0, 5), SNALOG_S_BAD_GAP_MESSAGE);
  EXPECT_NE(text().find("Unknown GAP message:"), std::string::npos);

  Bytes big = connect_msg("", "");
  big[10] = 40;  // Orig Unit claims 40 bytes of a 32-byte field
  // The 40 claimed bytes are really supplied, so the refusal comes from the field's width and not
  // from the end of the message.
  big.resize(big.size() + 40, 'x');
  d = gap_msg_desc{uint16_t(big.size()), 12, 0, 0};
  EXPECT_EQ(snalog_gapmsg(0, big.data(), &d, 0, 1), SNALOG_S_BAD_GAP_MESSAGE);

  Bytes cut = connect_msg("USERNAME", "PW");
  cut.resize(cut.size() - 6);  // ends inside the Auth User value
  d = gap_msg_desc{uint16_t(cut.size()), 12, 0, 0};
  EXPECT_EQ(snalog_gapmsg(0, cut.data(), &d, 0, 1), SNALOG_S_BAD_GAP_MESSAGE);
  Bytes masked(cut.size());
  // The user's length byte is at offset 19 and only 6 of its 8 characters remain. The masked copy
  // stops before that length byte, so no part of the cut field is copied.
  EXPECT_EQ(snalog_mask_gapmsg(cut.data(), cut.size(), masked.data()), 19u);
  EXPECT_TRUE(binary().empty());

  // A 200-byte program name is accepted, unlike the Orig Unit above. This case follows the check
  // for an empty binary file because an accepted message is recorded there.
  Bytes prog = connect_msg("", "");
  prog.back() = 200;
  prog.resize(prog.size() + 200, 'p');
  d = gap_msg_desc{uint16_t(prog.size()), 12, 0, 0};
  EXPECT_EQ(snalog_gapmsg(0, prog.data(), &d, 0, 1), SNALOG_S_NORMAL);
}

TEST_F(SnalogTest, CryptKeyIsNeverDumped) {
  open({"SNALOG_MASK=0x8000000F"});
  Bytes m = {15, 0, 1, 0x31, 0, 4, 'K', 'E', 'Y', '!'};
  gap_msg_desc d{uint16_t(m.size()), 15, 1, 0};
  EXPECT_EQ(snalog_gapmsg(0, m.data(), &d, 0, 1), SNALOG_S_NORMAL);
  std::string t = text();
  EXPECT_EQ(t.find("KEY!"), std::string::npos);
  // 4B45 is "KE" in hexadecimal, so the key must not show up in a dump's digits either.
  EXPECT_EQ(t.find("4B45"), std::string::npos);
  EXPECT_NE(t.find("Crypt Key:\n             ********"), std::string::npos) << t;
  Bytes masked(m.size());
  snalog_mask_gapmsg(m.data(), m.size(), masked.data());
  EXPECT_EQ(Bytes(masked.begin() + 6, masked.end()), Bytes(4, '*'));
}

}  // namespace
