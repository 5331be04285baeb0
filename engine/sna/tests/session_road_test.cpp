// The whole road of one LU2 session against a scripted host, byte for byte, and the
// capture of it decoded by tshark.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "node_fixture.h"

namespace {

struct Step {
  const char* what;
  std::vector<std::string> expect;  // PIUs the node sends, in hex
};

class SessionRoad : public ::testing::Test {
 protected:
  NodeHarness h;
  std::string dir;  // the capture and tshark's reading of it, removed at the end
  std::string pcap = "sna_session_road.pcap";
  void SetUp() override {
    dir = ::testing::TempDir() + "sna-road-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << dir;
    pcap = dir + "/" + pcap;
    h.start(1, true);
    ASSERT_EQ(capture_open(&h.cap, pcap.c_str()), 0);
  }
  void TearDown() override {
    h.stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  void expect_sent(const char* what, std::vector<std::string> want) {
    h.pump();
    std::vector<std::string> got;
    for (const Bytes& b : h.take()) got.push_back(hexs(b));
    EXPECT_EQ(got, want) << what;
  }
};

Bytes seg(uint8_t fill, int n) { return Bytes((size_t)n, fill); }

TEST_F(SessionRoad, RunsTheWholeSessionByteForByte) {
  // ACTPU and ACTLU from the SSCP.
  h.host(0x2D, 0x00, 0x00, 1, hex("6B8000 11 0101 05 0000000000"));
  expect_sent("ACTPU", {"2D0000000001EB8000" "1101" "404040404040404000000701000000000000"});
  h.host(0x2D, 0x02, 0x00, 2, hex("6B8000 0D 0101"));
  expect_sent("ACTLU", {"2D0000020002EB8000" "0D0101" "00850000000C06030001000000"});
  EXPECT_EQ(luib_table[0].sscp_state, 8);

  // BIND from the primary LU at address 1: LU2, TS profile 3, receive window 3, 24 x 80.
  Bytes bind = hex("6B8000");
  Bytes bru = default_bind();
  bind.insert(bind.end(), bru.begin(), bru.end());
  h.host(0x2D, 0x02, 0x01, 1, bind);
  expect_sent("BIND", {"2D0001020001EB800031"});
  EXPECT_EQ(lu_fake_count("lu2_bind"), 1);
  EXPECT_EQ(sibpair_table[0].owner, OWNER_LULU);
  EXPECT_EQ(std::memcmp(h.geoms[0] + 22, hex("C8D6E2E3F1").data(), 5), 0);

  h.host(0x2D, 0x02, 0x01, 2, hex("6B8000 A0"));
  expect_sent("SDT", {"2D0001020002EB8000A0"});

  // Write, exception response only, begin bracket, first of the pacing window: the LU's
  // positive reply is not sent.
  h.host(0x2C, 0x02, 0x01, 1, hex("039180 F1C3 114040 1DF0 C8C5D3D3D6"));
  expect_sent("Write", {});
  ASSERT_EQ(lu_fake.rus.size(), 1u);
  EXPECT_EQ(hexs(lu_fake.rus[0]), "F1C31140401DF0C8C5D3D3D6");
  EXPECT_EQ(lu_fake.actions[0], ACT_FIRST | ACT_LAST);

  // Read Modified with change direction: the LU gets the turn and answers with a chain.
  h.host(0x2C, 0x02, 0x01, 2, hex("039020 F6"));
  expect_sent("Read Modified", {});
  EXPECT_EQ(sib_table[1].direction, DIR_TURN);
  luib_table[0].action = ACT_FIRST | ACT_LAST;
  queue_append((void**)&luib_table[0].data_queue, h.lu_mu(hex("7D 5B6F 11 5B60 C1C2")));
  EXPECT_EQ(lu_send_chain(&luib_table[0]), RES_DONE);
  expect_sent("inbound reply", {"2C0001020001039020" "7D5B6F115B60C1C2"});
  EXPECT_EQ(sib_table[1].direction, DIR_HOST);

  // A Write of 600 bytes in three PIUs arrives as a chain of three RUs; it completes the
  // receive window, so the isolated pacing response follows.
  Bytes first = hex("039020 F1C3");
  Bytes a = seg(0xC1, 254);
  first.insert(first.end(), a.begin(), a.end());
  h.host(0x28, 0x02, 0x01, 3, first);
  h.host(0x20, 0x02, 0x01, 3, seg(0xC2, 256));
  h.host(0x24, 0x02, 0x01, 3, seg(0xC3, 88));
  expect_sent("segmented Write", {"2D0001020001830100"});
  ASSERT_EQ(lu_fake.rus.size(), 5u);
  EXPECT_EQ(lu_fake.rus[2].size(), 256u);
  EXPECT_EQ(lu_fake.rus[3], seg(0xC2, 256));
  EXPECT_EQ(lu_fake.rus[4], seg(0xC3, 88));
  EXPECT_EQ(lu_fake.actions[2], ACT_FIRST);
  EXPECT_EQ(lu_fake.actions[3], 0);
  EXPECT_EQ(lu_fake.actions[4], ACT_LAST);
  EXPECT_EQ(sib_table[1].direction, DIR_TURN);

  // SYS REQ to the SSCP-LU session and back: LUSTAT 082B with change direction, once.
  lu_sysreq(&luib_table[0]);
  EXPECT_EQ(sibpair_table[0].owner, OWNER_SSCP);
  expect_sent("SYS REQ", {});
  lu_sysreq(&luib_table[0]);
  EXPECT_EQ(sibpair_table[0].owner, OWNER_LULU);
  expect_sent("SYS REQ back", {"2C00010200024B9020" "04082B0000"});

  // SIGNAL, once until its response comes.
  luib_table[0].action = 0x8201;
  lu_send_status(&luib_table[0]);
  lu_send_status(&luib_table[0]);
  expect_sent("SIGNAL", {"2D00010200024B8000" "C900010000"});
  h.host(0x2D, 0x02, 0x01, 2, hex("CB8000 C9"));
  expect_sent("SIGNAL response", {});
  EXPECT_EQ(luib_table[0].signal_sent, 0);

  // CLEAR, then UNBIND.
  h.host(0x2D, 0x02, 0x01, 3, hex("6B8000 A1"));
  expect_sent("CLEAR", {"2D0001020003EB8000A1"});
  h.host(0x2D, 0x02, 0x01, 4, hex("6B8000 32 01"));
  expect_sent("UNBIND", {"2D0001020004EB800032"});
  EXPECT_EQ(lu_fake_count("lu2_unbind"), 1);
  EXPECT_EQ(sibpair_table[0].owner, OWNER_NONE);
  EXPECT_EQ(luib_table[0].lulu_bound, 0);

  EXPECT_EQ(lu_deactivate(2), 0);
  EXPECT_EQ(luib_table[0].sscp_state, 0);
  EXPECT_EQ(corr_free_count(), SNA_CORRS);
  EXPECT_EQ(tcb_free_count(), SNA_TCBS - 1);  // the SSCP-PU session keeps its TCB
  EXPECT_EQ(mu_pool.in_use, 0);

  capture_close(&h.cap);
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  std::string out = dir + "/sna_session_road.txt";
  std::string cmd = "tshark -r " + pcap +
                    " -T fields -E separator=, -e sna.th.fid -e sna.th.mpf -e sna.th.efi -e sna.th.daf"
                    " -e sna.th.oaf -e sna.th.snf -e sna.rh.rri -e sna.rh.ru_category -e _ws.malformed > " +
                    out + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::vector<std::string> lines;
  std::string line;
  std::istringstream ls(text);
  while (std::getline(ls, line))
    if (line.rfind("0x", 0) == 0) lines.push_back(line);
  EXPECT_EQ(text.find("alformed"), std::string::npos) << text;
  // TH: FID, segment flags, EFI, DAF, OAF, SNF; RH: response, category (for PIUs with an RH).
  const char* want[] = {
      "0x02,3,1,0x0000,0x0000,1,0,0x03", "0x02,3,1,0x0000,0x0000,1,1,0x03",  // ACTPU
      "0x02,3,1,0x0002,0x0000,2,0,0x03", "0x02,3,1,0x0000,0x0002,2,1,0x03",  // ACTLU
      "0x02,3,1,0x0002,0x0001,1,0,0x03", "0x02,3,1,0x0001,0x0002,1,1,0x03",  // BIND
      "0x02,3,1,0x0002,0x0001,2,0,0x03", "0x02,3,1,0x0001,0x0002,2,1,0x03",  // SDT
      "0x02,3,0,0x0002,0x0001,1,0,0x00",                                      // Write
      "0x02,3,0,0x0002,0x0001,2,0,0x00",                                      // Read Modified
      "0x02,3,0,0x0001,0x0002,1,0,0x00",                                      // inbound reply
      "0x02,2,0,0x0002,0x0001,3,0,0x00",                                      // first segment
      "0x02,0,0,0x0002,0x0001,3",                                             // middle
      "0x02,1,0,0x0002,0x0001,3",                                             // last
      "0x02,3,1,0x0001,0x0002,1,1,0x00",                                      // pacing response
      "0x02,3,0,0x0001,0x0002,2,0,0x02",                                      // LUSTAT
      "0x02,3,1,0x0001,0x0002,2,0,0x02", "0x02,3,1,0x0002,0x0001,2,1,0x02",  // SIGNAL
      "0x02,3,1,0x0002,0x0001,3,0,0x03", "0x02,3,1,0x0001,0x0002,3,1,0x03",  // CLEAR
      "0x02,3,1,0x0002,0x0001,4,0,0x03", "0x02,3,1,0x0001,0x0002,4,1,0x03",  // UNBIND
  };
  ASSERT_EQ(lines.size(), std::size(want)) << text;
  ASSERT_EQ(lines.size(), (size_t)h.cap.records) << text;
  for (size_t i = 0; i < lines.size(); i++)
    EXPECT_EQ(lines[i].substr(0, std::strlen(want[i])), want[i]) << "capture record " << i + 1;
}

}  // namespace

namespace {

// Errors, the DFC requests the node takes and the requests it builds itself, each checked
// byte for byte and then read back by tshark bit by bit: the response, sense, chain,
// response-mode, bracket and direction bits of every RH the node produces.
class ErrorRoad : public SessionRoad {
 protected:
  void SetUp() override {
    pcap = "sna_error_road.pcap";
    SessionRoad::SetUp();
  }
};

TEST_F(ErrorRoad, AnswersAndOwnRequestsDecodeAsBuilt) {
  h.bring_up(0, default_bind());  // ACTPU, BIND, SDT and their answers (6 records)
  h.host(0x2C, 0x02, 0x01, 3, hex("0390A0 F1"));  // the first request must be number 1
  expect_sent("sequence error", {"2C0001020003879000" "20010000"});
  h.host(0x2C, 0x02, 0x01, 1, hex("039088 F1"));  // alternate code
  expect_sent("CSI", {"2C0001020001879000" "40100000"});
  h.host(0x2C, 0x02, 0x01, 2, hex("4B8080 C8"));  // BID between brackets, begin bracket
  expect_sent("BID", {"2C0001020002CB8000" "C8"});
  h.host(0x2C, 0x02, 0x01, 3, hex("4B8000 C8"));  // BID again: in bracket
  expect_sent("BID in bracket", {"2C0001020003CF9000" "08130000C8"});
  h.host(0x2C, 0x02, 0x01, 4, hex("038020 F1"));  // in the bracket: definite response, change direction
  expect_sent("Write", {"2C0001020004838000"});
  EXPECT_EQ(sib_table[1].direction, DIR_TURN);
  h.host(0x2D, 0x02, 0x01, 1, hex("4B8000 C9 00010000"));  // SIGNAL while the LU has the turn
  expect_sent("SIGNAL", {"2D0001020001CB8000" "C9", "2C0001020001039020"});
  h.host(0x2D, 0x02, 0x01, 2, hex("4B8000 C0"));  // SHUTD in bracket: SHUTC owed
  expect_sent("SHUTD", {"2D0001020002CB8000" "C0"});
  lu_fake.auto_reply = 0;
  h.host(0x2C, 0x02, 0x01, 5, hex("039040 F1"));  // end of bracket
  expect_sent("end of bracket", {});
  ASSERT_EQ(lu_fake.kept.size(), 1u);
  MU* m = lu_fake.kept.back();
  lu_fake.kept.pop_back();
  queue_append((void**)&luib_table[0].reply_queue, m);
  EXPECT_EQ(lu_respond(&luib_table[0]), RES_DONE);
  expect_sent("SHUTC at the end of the bracket", {"2D0001020001" "4B8000" "C1"});
  h.host(0x2C, 0x02, 0x01, 6, hex("0380A0 F5"));  // Read Buffer, definite response
  expect_sent("Read Buffer", {});
  m = lu_fake.kept.back();
  lu_fake.kept.pop_back();
  std::memcpy(ru(m), hex("10030000").data(), 4);
  luib_table[0].action = ACT_NEGATIVE_REPLY;
  queue_append((void**)&luib_table[0].reply_queue, m);
  lu_respond(&luib_table[0]);
  expect_sent("negative reply", {"2C0001020006879000" "10030000"});
  h.host(0x2C, 0x02, 0x01, 7, hex("2B8000 C1"));  // a network-control request
  expect_sent("NC", {"2C0001020007AF9000" "10070000C1"});
  EXPECT_EQ(h.drain(), 0);

  capture_close(&h.cap);
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  std::string out = dir + "/sna_error_road.txt";
  std::string cmd = "tshark -r " + pcap +
                    " -T fields -E separator=, -e sna.th.mpf -e sna.th.efi -e sna.th.snf -e sna.rh.rri"
                    " -e sna.rh.ru_category -e sna.rh.sdi -e sna.rh.bci -e sna.rh.eci -e sna.rh.dr1"
                    " -e sna.rh.eri -e sna.rh.rti -e sna.rh.bbi -e sna.rh.ebi -e sna.rh.cdi -e _ws.malformed > " +
                    out + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::vector<std::string> lines;
  std::string line;
  std::istringstream ls(text);
  while (std::getline(ls, line))
    if (!line.empty() && line[0] >= '0' && line[0] <= '3') lines.push_back(line);
  EXPECT_EQ(text.find("alformed"), std::string::npos) << text;
  // Segment flags, EFI, SNF; RH: response, category, SDI, BCI, ECI, DR1, ERI (requests) or
  // RTI (responses), then BBI, EBI and CDI of requests.
  const char* want[] = {
      "3,1,1,0,0x03,0,1,1,1,0,,0,0,0,",  "3,1,1,0,0x03,0,1,1,1,0,,0,0,0,",   // ACTPU, BIND
      "3,1,2,0,0x03,0,1,1,1,0,,0,0,0,",                                      // SDT
      "3,1,1,1,0x03,0,1,1,1,,0,,,,",     "3,1,1,1,0x03,0,1,1,1,,0,,,,",      // their answers
      "3,1,2,1,0x03,0,1,1,1,,0,,,,",
      "3,0,3,0,0x00,0,1,1,1,1,,1,0,1,",  "3,0,3,1,0x00,1,1,1,1,,1,,,,",      // sequence error
      "3,0,1,0,0x00,0,1,1,1,1,,1,0,0,",  "3,0,1,1,0x00,1,1,1,1,,1,,,,",      // CSI
      "3,0,2,0,0x02,0,1,1,1,0,,1,0,0,",  "3,0,2,1,0x02,0,1,1,1,,0,,,,",      // BID
      "3,0,3,0,0x02,0,1,1,1,0,,0,0,0,",  "3,0,3,1,0x02,1,1,1,1,,1,,,,",      // BID in bracket
      "3,0,4,0,0x00,0,1,1,1,0,,0,0,1,",  "3,0,4,1,0x00,0,1,1,1,,0,,,,",      // Write, +RSP
      "3,1,1,0,0x02,0,1,1,1,0,,0,0,0,",  "3,1,1,1,0x02,0,1,1,1,,0,,,,",      // SIGNAL, +RSP
      "3,0,1,0,0x00,0,1,1,1,1,,0,0,1,",                                      // the turn given back
      "3,1,2,0,0x02,0,1,1,1,0,,0,0,0,",  "3,1,2,1,0x02,0,1,1,1,,0,,,,",      // SHUTD, +RSP
      "3,0,5,0,0x00,0,1,1,1,1,,0,1,0,",                                      // end of bracket
      "3,1,1,0,0x02,0,1,1,1,0,,0,0,0,",                                      // SHUTC
      "3,0,6,0,0x00,0,1,1,1,0,,1,0,1,",  "3,0,6,1,0x00,1,1,1,1,,1,,,,",      // Read Buffer, -RSP
      "3,0,7,0,0x01,0,1,1,1,0,,0,0,0,",  "3,0,7,1,0x01,1,1,1,1,,1,,,,",      // NC, -RSP
  };
  ASSERT_EQ(lines.size(), std::size(want)) << text;
  ASSERT_EQ(lines.size(), (size_t)h.cap.records) << text;
  for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(lines[i], want[i]) << "capture record " << i + 1;
}

}  // namespace
