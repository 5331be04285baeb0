// Responses built in place on curmu: lengths, kept request bytes, addresses.
#include "node_fixture.h"

namespace {

class Responses : public NodeTest {
 protected:
  // A request in an MU as path control hands it on: length counts RH and RU.
  MU* request(const char* piu_hex) {
    Bytes p = hex(piu_hex);
    MU* mu = mu_get();
    std::memset(mu_piu(mu), 0xEE, MU_PIU_ROOM);
    std::memcpy(mu_piu(mu), p.data(), p.size());
    mu->length = (int16_t)(p.size() - TH_LEN);
    mu->inbound = 1;
    curmu = mu;
    return mu;
  }
  std::string piu_hex(MU* mu, int len) { return hexs(Bytes(mu_piu(mu), mu_piu(mu) + TH_LEN + len)); }
  void TearDown() override {
    if (curmu) mu_free(curmu);
    curmu = nullptr;
    NodeTest::TearDown();
  }
};

TEST_F(Responses, NegativeResponsesKeepOnlyTheRequestBytesThatArePresent) {
  struct Case {
    const char* piu;
    uint32_t sense;
    int length;
    const char* out;
  } cases[] = {
      // SC request of 7 bytes: RH, sense, request code.
      {"2D0002010005 6B8000 A0112233", 0x08090000, 8, "2D0001020005 EF9000 08090000A0"},
      // FMD with FI keeps 3 request bytes; without FI none.
      {"2C0002010007 0B8000 010203040506", 0x10030000, 10, "2C0001020007 8F9000 10030000010203"},
      {"2C0002010007 038000 F1C3", 0x10030000, 7, "2C0001020007 879000 10030000"},
      // FI set but a 1-byte RU: only that byte.
      {"2C0002010007 0B8000 01", 0x10030000, 8, "2C0001020007 8F9000 1003000001"},
      // DFC request without an RU: no request byte to keep.
      {"2C0002010008 4B8000", 0x10030002, 7, "2C0001020008 CF9000 10030002"},
  };
  for (const Case& c : cases) {
    MU* mu = request(c.piu);
    uint16_t before = neg_rsp_count;
    rsp_negative(c.sense);
    EXPECT_EQ(mu->length, c.length) << c.piu;
    EXPECT_EQ(piu_hex(mu, mu->length), hexs(hex(c.out))) << c.piu;
    EXPECT_EQ(mu->sense, c.sense);
    EXPECT_EQ(mu->inbound, 0);
    EXPECT_EQ(neg_rsp_count, before + 1);
    mu_free(mu);
    curmu = nullptr;
  }
}

TEST_F(Responses, ShortLuSideReplyGetsAShorterRu) {
  MU* mu = request("2C0002010007 038000 C1");
  mu->length = 1;  // the LU side counts RU bytes only
  rh(mu)[0] = 0x0B;  // FI: up to 3 bytes would be kept
  rsp_negative(0x08130000);
  EXPECT_EQ(mu->length, 5);
  EXPECT_EQ(hexs(Bytes(ru(mu), ru(mu) + 5)), "08130000C1");
}

TEST_F(Responses, PositiveResponses) {
  // +RSP to BIND: RH and the code, DAF and OAF swapped, SNF kept.
  MU* mu = request("2D0002010009 6B8000 310103");
  rsp_build_activation(mu, SC_BIND);
  EXPECT_EQ(mu->length, 4);
  EXPECT_EQ(piu_hex(mu, 4), "2D0001020009EB800031");
  mu_free(mu);
  // FMD +RSP on an SSCP session keeps a network services header.
  mu = request("2C0002000003 0B8000 810620 0C06");
  curscb = scb_find_kind(2, SCB_SSCP_LU);
  rsp_positive(1);
  EXPECT_EQ(mu->length, 6);
  EXPECT_EQ(piu_hex(mu, 6), "2C00000200038B8000810620");
  mu_free(mu);
  mu = request("2C0002000003 038000 F1");
  rsp_positive(1);
  EXPECT_EQ(mu->length, 3);
  curmu = nullptr;
  mu_free(mu);
}

TEST_F(Responses, ActivationAnswers) {
  MU* mu = request("2D0000000001 6B8000 11010105");
  rsp_build_activation(mu, SC_ACTPU);
  EXPECT_EQ(mu->length, 23);
  EXPECT_EQ(piu_hex(mu, 23), "2D0000000001EB80001101404040404040404000000701000000000000");
  mu_free(mu);
  mu = request("2D0009000002 6B8000 0D0102");
  rsp_build_activation(mu, 1);
  EXPECT_EQ(mu->length, 19);
  EXPECT_EQ(piu_hex(mu, 19), "2D0000090002EB80000D010200850000000C06010001000000");
  curmu = nullptr;
  mu_free(mu);
}

TEST_F(Responses, ExceptionRequestsCarryTheSenseAndThreeRequestBytes) {
  MU* mu = request("2C0002010003 039000 F1C3114040");
  exr_set_sense(0x20010000);
  EXPECT_EQ(mu->length, 10);
  EXPECT_EQ(piu_hex(mu, 10), "2C0002010003079000" "20010000F1C311");
  EXPECT_EQ(mu->inbound, 1);
}

TEST_F(Responses, WhetherAResponseIsWanted) {
  struct Case {
    const char* rh;
    int none;
  } cases[] = {{"038000", 0}, {"030000", 1}, {"031000", 0}, {"032000", 0}, {"830000", 0}, {"030100", 1}};
  for (const Case& c : cases) {
    std::string p = std::string("2C0002010001") + c.rh;
    MU* mu = request(p.c_str());
    EXPECT_EQ(no_response_requested(), c.none) << c.rh;
    mu_free(mu);
  }
  curmu = nullptr;
}

}  // namespace
