// The link host's names and code page: what a host name becomes below the files directory, and
// that a text data set kept as ISO 8859-1 comes back with the same host codes; its answer to a
// request by what its files directory holds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/linkhost.h"
#include "sim/stream3270.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(LinkHostNames, StayInsideTheFilesDirectory) {
  const struct {
    bool cms;
    const char* name;
    const char* path;  // "" refused
  } cases[] = {
      {false, "DEMO.SAMPLE.TEXT", "D/DEMO.SAMPLE.TEXT"},
      {false, "USR.ASM(MEM1)", "D/USR.ASM/MEM1"},
      {false, "A$#@.B-1", "D/A$#@.B-1"},
      {false, "ABCDEFGHI.X", ""},         // a qualifier of nine characters
      {false, "A..B", ""},
      {false, "../X.TEXT", ""},
      {false, "A/B.TEXT", ""},
      {false, ".", ""},
      {false, "A.B(..)", ""},
      {false, "A.B(M/N)", ""},
      {false, "A.B(M", ""},
      {false, "1A.B", ""},
      {true, "PROFILE EXEC A1", "D/PROFILE.EXEC.A1"},
      {true, "PROFILE EXEC", "D/PROFILE.EXEC.A1"},
      {true, "X$_ Y-:+ B", "D/X$_.Y-:+.B"},
      {true, "PROFILE", ""},
      {true, "../X EXEC A1", ""},
      {true, "X EXEC ../", ""},
      {true, "X/Y EXEC A1", ""},
      {true, "X EXEC 1A", ""},
      {true, "X Y Z W", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.path, sim::link_host_path(c.cms, "D", c.name));
  }
}

TEST(LinkHostCodePage, EveryHostCodeComesBack) {
  bool seen[256] = {};
  for (int e = 0; e < 256; e++) {
    uint8_t l = sim::latin1_of_ebcdic(uint8_t(e));
    EXPECT_FALSE(seen[l]) << "two host codes give " << int(l);
    seen[l] = true;
    EXPECT_EQ(e, sim::ebcdic_of_latin1(l));
  }
  EXPECT_EQ('A', sim::latin1_of_ebcdic(0xC1));
  EXPECT_EQ('\n', sim::latin1_of_ebcdic(0x25));
}

// A TSO session driven to the request: the prompt, QMTSO, a translation table whose host codes
// from 0x40 up are their own screen characters at level 0.
struct TsoSession {
  std::string dir;
  sim::LinkHost host;
  explicit TsoSession(const std::string& d) : dir(d), host(false, 1920, d, "USER", [](const std::string&) {}) {
    host.prompt();
    Bytes start = {0x7D, 0x40, 0x40, 0x11, 0xC2, 0xE1};  // the command field at 161
    put(start, "QMTSO");
    host.input(start);
    Bytes table;
    put(table, std::string("N") + kEsc + kSpecial + kAlpha);
    for (int h = 0; h < 256; h++) {
      put(table, std::string(1, kAlpha[h >> 4]) + kAlpha[h & 15] + kEsc[h >= 0x40 ? 0 : 1]);
      table.push_back(uint8_t(h >= 0x40 ? h : h + 0x40));
    }
    host.input(answer(table, '0'));
  }
  static constexpr const char* kEsc = " <>&()";
  static constexpr const char* kSpecial = "=*+-/:%;_?'";
  static constexpr const char* kAlpha = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,";
  static void put(Bytes& o, const std::string& ascii) {
    for (char c : ascii) o.push_back(sim::ebcdic_of_latin1(uint8_t(c)));
  }
  // Enter with the data area at position 1 and the sequence cell at 1919.
  static Bytes answer(const Bytes& data, char seq) {
    Bytes o;
    o.reserve(data.size() + 10);
    for (uint8_t b : {0x7D, 0x40, 0x40, 0x11, 0x40, 0xC1}) o.push_back(b);
    for (uint8_t b : data) o.push_back(b);
    for (uint8_t b : {0x11, 0x5D, 0x7F}) o.push_back(b);
    put(o, std::string(1, seq));
    return o;
  }
  // The request marker, the request, the record end; the reply's status word, or "host error".
  std::string request(const std::string& words) {
    Bytes d;
    put(d, "&*" + words + ":");
    Bytes w = host.input(answer(d, '0'));
    size_t attr2 = 0;
    for (size_t k = 4; k + 3 < w.size(); k++)
      if (w[k] == 0x11 && w[k + 3] == 0x1D) attr2 = k;
    if (attr2 == 0 || attr2 + 5 >= w.size()) return "no screen";
    if (w[attr2 + 5] == sim::ebcdic_of_latin1('%')) return "host error";
    std::string status;
    for (size_t k = 6; k < attr2 && w[k] != sim::ebcdic_of_latin1(':'); k++) status += char(sim::latin1_of_ebcdic(w[k]));
    return status;
  }
};

TEST(LinkHostRequests, AnswerByWhatTheFilesDirectoryHolds) {
  char tmpl[] = "/tmp/linkhost-requests-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::ofstream(dir + "/USER.SEQ.TEXT") << "a record\n";
  std::filesystem::create_directory(dir + "/USER.LIB.TEXT");
  std::ofstream(dir + "/USER.LIB.TEXT/MEM") << "a record\n";
  const std::string attrs = " SHR * TRKS 2 2 8 255 3120 VB 1 8 ASIS T N";
  const struct {
    const char* what;
    std::string words;
    const char* status;
  } cases[] = {
      {"a send of a new data set", "R Y USER.NEW.TEXT PS" + attrs, "NEW"},
      {"a send over a data set there", "R Y USER.SEQ.TEXT PS" + attrs, "OLD"},
      {"the request again, to replace it", "RD Y USER.SEQ.TEXT PS" + attrs, "NEW"},
      {"a receive of a member there", "S Y USER.LIB.TEXT(MEM) PO" + attrs, "OLD"},
      {"a receive of a member not there", "S Y USER.LIB.TEXT(NOMEM) PO" + attrs, "NEW"},
      {"a receive of a partitioned data set", "S Y USER.LIB.TEXT PS" + attrs, "NONSEQ"},
      {"a member of a sequential data set", "R Y USER.SEQ.TEXT(MEM) PO" + attrs, "host error"},
      {"a name outside the directory", "S Y ../X.TEXT PS" + attrs, "host error"},
      {"a request of too few words", "S Y USER.SEQ.TEXT", "host error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TsoSession s(dir);
    EXPECT_EQ(c.status, s.request(c.words));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
