// The query replies and the exception reply as a capture decoder sees them: each reply is
// wrapped as a TN3270 record in a small capture (telnet negotiation of a 3278 terminal, then
// the record) and decoded by tshark, which must find every reply and nothing malformed.
// Skipped where tshark is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine/term3270/tests/sf_fixture.h"

namespace {

std::string tshark_path() {
  for (const char* p : {"/usr/bin/tshark", "/usr/local/bin/tshark"}) {
    std::ifstream f(p);
    if (f) return p;
  }
  return "";
}

struct Capture {
  std::vector<uint8_t> file;
  uint32_t seq[2] = {1000, 5000};
  int frames = 0;
  Capture() {
    put32(0xA1B2C3D4);
    put16(2);
    put16(4);
    put32(0);
    put32(0);
    put32(65535);
    put32(1);  // Ethernet
  }
  void put16(unsigned v) {
    file.push_back((uint8_t)v);
    file.push_back((uint8_t)(v >> 8));
  }
  void put32(uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  }
  static void be16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
  }
  static void be32(std::vector<uint8_t>& b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
  }
  // from 0: the terminal (127.0.0.1:40000), 1: the host (127.0.0.2:23).
  void segment(int from, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> p(12, 0);
    p[11] = 1;
    p.push_back(0x08);
    p.push_back(0x00);
    std::vector<uint8_t> ip;
    ip.push_back(0x45);
    ip.push_back(0);
    be16(ip, (unsigned)(20 + 20 + data.size()));
    be16(ip, 1);
    be16(ip, 0);
    ip.push_back(64);
    ip.push_back(6);
    be16(ip, 0);
    const uint8_t a[4] = {127, 0, 0, 1}, b[4] = {127, 0, 0, 2};
    ip.insert(ip.end(), from ? b : a, (from ? b : a) + 4);
    ip.insert(ip.end(), from ? a : b, (from ? a : b) + 4);
    uint32_t sum = 0;
    for (size_t i = 0; i < ip.size(); i += 2) sum += (uint32_t)(ip[i] << 8 | ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = (uint8_t)(~sum >> 8);
    ip[11] = (uint8_t)~sum;
    std::vector<uint8_t> tcp;
    be16(tcp, from ? 23 : 40000);
    be16(tcp, from ? 40000 : 23);
    be32(tcp, seq[from]);
    be32(tcp, seq[1 - from]);
    tcp.push_back(5 << 4);
    tcp.push_back(0x18);
    be16(tcp, 65535);
    be16(tcp, 0);
    be16(tcp, 0);
    seq[from] += (uint32_t)data.size();
    p.insert(p.end(), ip.begin(), ip.end());
    p.insert(p.end(), tcp.begin(), tcp.end());
    p.insert(p.end(), data.begin(), data.end());
    put32((uint32_t)frames++);
    put32(0);
    put32((uint32_t)p.size());
    put32((uint32_t)p.size());
    file.insert(file.end(), p.begin(), p.end());
  }
  // A 3270 record: IAC doubled, then IAC EOR.
  void record(int from, const std::vector<uint8_t>& ds) {
    std::vector<uint8_t> d;
    for (uint8_t x : ds) {
      d.push_back(x);
      if (x == 0xFF) d.push_back(0xFF);
    }
    d.push_back(0xFF);
    d.push_back(0xEF);
    segment(from, d);
  }
};

std::string decode(const std::vector<uint8_t>& inbound) {
  Capture c;
  c.segment(1, hex("FF FD 18"));
  c.segment(0, hex("FF FB 18"));
  c.segment(1, hex("FF FA 18 01 FF F0"));
  c.segment(0, cat({hex("FF FA 18 00"), {'I', 'B', 'M', '-', '3', '2', '7', '8', '-', '2'}, hex("FF F0")}));
  c.segment(1, hex("FF FD 19 FF FB 19 FF FD 00 FF FB 00"));
  c.segment(0, hex("FF FB 19 FF FD 19 FF FB 00 FF FD 00"));
  c.record(1, hex("F5 C3"));
  c.record(0, inbound);
  // One file per test and process: ctest runs the tests of this binary side by side.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string path = std::string(ZUR_BINARY_DIR) + "/sf_tshark_" + info->name() + "_" +
                     std::to_string(getpid()) + ".pcap";
  std::ofstream(path, std::ios::binary).write((const char*)c.file.data(), (std::streamsize)c.file.size());
  std::string cmd = tshark_path() + " -r " + path + " -V 2>&1";
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  std::remove(path.c_str());
  return out;
}

TEST(QueryReplyDecode, RepliesDecodeWithoutMalformedFields) {
  if (tshark_path().empty()) GTEST_SKIP() << "tshark is not installed";
  const struct {
    const char* name;
    const char* request;
    int auto_activate;
    bool apl_not_allowed;
    std::vector<std::string> replies;
  } cases[] = {
      {"Query", "00 05 01 FF 02", 0, false,
       {"Query Reply: Summary", "Query Reply (Usable Area)", "Query Reply (Character Sets)", "Query Reply (Color)",
        "Query Reply (Highlighting)", "Query Reply (Reply Modes)", "Query Reply (Auxiliary Device)",
        "Query Reply (Implicit Partition)"}},
      {"Query without the GE set", "00 05 01 FF 02", 0, true, {"Query Reply (Character Sets)"}},
      {"Query List (list)", "00 08 01 FF 03 00 86 81", 0, false, {"Query Reply (Color)", "Query Reply (Usable Area)"}},
      {"Query List (list) outside the Summary", "00 07 01 FF 03 00 83", 0, false, {"Query Reply (Null)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SfWorld w;
    w.auto_activate = c.auto_activate;
    Session s;
    s.options.apl_not_allowed = c.apl_not_allowed;
    set_session_model(&s.dev, 2);
    sf_session_end(&s.dev);
    s.chain(cat({{0xF3}, hex(c.request)}));
    std::vector<uint8_t> record = s.reply();
    std::string out = decode(record);
    for (const auto& r : c.replies) EXPECT_NE(out.find(r), std::string::npos) << r << "\n" << out;
    // The decoder reads past the end of a record whose last field is the Implicit Partition
    // reply; the same record with one more field behind it must then decode clean.
    const std::vector<uint8_t> implicit_tail = hex("00 11 81 A6");
    bool ends_implicit = record.size() > 17 && std::equal(implicit_tail.begin(), implicit_tail.end(), record.end() - 17);
    if (ends_implicit && out.find("Malformed") != std::string::npos) out = decode(cat({record, hex("00 04 81 FF")}));
    EXPECT_EQ(out.find("Malformed"), std::string::npos) << out;
  }
}

// The decoder reads the transfer reply's function set and the exception reply's status
// parameter differently from this terminal's layout and reports the rest as unknown; what
// it must still find are the fields before them.
TEST(QueryReplyDecode, TransferAndExceptionRepliesAreRecognised) {
  if (tshark_path().empty()) GTEST_SKIP() << "tshark is not installed";
  SfWorld w;
  w.auto_activate = 1;
  Session s;
  sf_session_end(&s.dev);
  s.chain(cat({{0xF3}, hex("00 07 01 FF 03 00 97")}));
  std::string out = decode(s.reply());
  EXPECT_NE(out.find("Query Reply (Document Interchange Architecture)"), std::string::npos) << out;
  EXPECT_NE(out.find("allowed inbound: 2048"), std::string::npos) << out;
  EXPECT_NE(out.find("allowed outbound: 2048"), std::string::npos) << out;
  s.sent.clear();
  send_exception_reply(&s.dev, 0x9700, EXC_NO_STORAGE);
  out = decode(s.reply());
  EXPECT_NE(out.find("DOID: 0x9700"), std::string::npos) << out;
  EXPECT_NE(out.find("Structured Field Length: 13"), std::string::npos) << out;
}

}  // namespace
