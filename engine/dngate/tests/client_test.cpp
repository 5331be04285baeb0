// The DECnet client without a gateway: condition values to messages and reconnects, the
// destination module, GAP messages cut into PIUs, outbound PIUs that find no session, the
// disconnect states, the one-at-a-time connect, the hot-backup sections and the configuration
// records.
#include <fstream>

#include "engine/dngate/dngate.h"
#include "engine/frame/tests/frame_fixture.h"
#include "engine/sna/sna.h"
#include "engine/term3270/term3270.h"

using namespace dngate;

namespace {

// Calls the client's functions directly: a test sets the shared globals (lscb_table, decsess,
// opt), makes one call and reads the globals, the recorded message boxes or deccfg.ini back. What
// the client hands on to path control arrives through the piu_in_put hook and is kept in this
// vector, one element per PIU in order of arrival. The elements are copies, because the hook frees
// each MU.
std::vector<std::vector<uint8_t>> delivered;
// A test names a session by the address of its element here, the same address luib_of gives for
// that index. SetUp does not reset the contents.
LUIB fake_luib[MAX_SESSIONS];

// The client keeps its state in globals, so each test must begin from a known set: two sessions, A
// and B, with empty settings, no hot backup and no deccfg.ini.
class ClientTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    client_clear_all();
    // Tests count security and backup_index up; values left from one test would change which
    // password attempt or gateway the next one sees.
    for (DECSESS& s : decsess) s = DECSESS{};
    hot_backup = select_first = 0;
    session_count = 2;
    shortname[0] = 'A';
    shortname[1] = 'B';
    delivered.clear();
    dngate_host = DNGATE_HOST{};
    // Reads session_count at the time of the call, so a test that raises the count gets more
    // sessions without setting the hook again. An index outside 0 to session_count - 1 gives
    // nullptr.
    dngate_host.luib_of = [](int s) -> LUIB* { return s >= 0 && s < session_count ? &fake_luib[s] : nullptr; };
    // The hook owns the MU it is given: it copies the bytes first and then frees it.
    dngate_host.piu_in_put = [](MU* mu) {
      // A continuation's length leaves out the 3 bytes where its RH would stand.
      int placed = mu->length + ((mu_piu(mu)[0] & 0x08) ? 0 : 3);
      // A middle segment with 256 RU bytes has length 262 (6 + 256) and 265 bytes are copied; a
      // first segment has the 0x08 bit set and its length is 265 already. In both cases the RU
      // starts at offset 9 of the copy.
      delivered.emplace_back(mu_piu(mu), mu_piu(mu) + placed);
      mu_free(mu);
    };
    // Comes after session_count is set, because the pool is sized from it.
    ncb_pool_init(session_count);
    // Sections written by an earlier test would otherwise be found by load_hot_backup. The call's
    // failure when there is no such file does not matter.
    std::remove("deccfg.ini");
  }
  void TearDown() override {
    // The hooks are emptied before client_clear_all, so the clean-up does not run through this
    // fixture's hooks.
    dngate_host = DNGATE_HOST{};
    client_clear_all();
    FrameTest::TearDown();
  }
  // A missing file, section or key reads as an empty string, and a value is cut at 31 characters.
  static std::string profile(const char* section, const char* key) {
    char value[32] = {};
    GetPrivateProfileString(section, key, "", value, sizeof value, DECCFG_FILE);
    return value;
  }
  // Both numbers in a section name count from 1, while decsess and backup_index count from 0:
  // section(1, 2, ...) is what decsess[0] reads when its backup_index is 1.
  static void section(int session, int backup, const char* gateway, const char* lu = "PU.001") {
    char name[16];
    std::snprintf(name, sizeof name, "sess%d-hot%d", session, backup);
    WritePrivateProfileString(name, "gw_name", gateway, DECCFG_FILE);
    WritePrivateProfileString(name, "access_name", "ACC", DECCFG_FILE);
    WritePrivateProfileString(name, "lu_name", lu, DECCFG_FILE);
    WritePrivateProfileString(name, "gw_security", "n", DECCFG_FILE);
  }
};

TEST_F(ClientTest, ConditionValuesGiveTheirMessages) {
  // The first character of the text matters to client_error: '!' marks a message that can offer a
  // reconnect. Values without a message of their own get the generic text with the number in
  // hexadecimal, without leading zeros, so 0x02048009 prints as 2048009.
  const struct {
    uint32_t status;
    const char* text;
    uint8_t same_gateway, access_denied, show_sense;
  } cases[] = {
      {0, "", 0, 0, 0},
      {0x1234, "! GAI error: 1234 session A", 0, 0, 0},
      {0x02048009, "! GAI error: 2048009 session A", 0, 0, 0},
      {0x0203ABCD, "! GAI error: 203abcd session A", 0, 0, 0},
      {0x0203817A, "!Connection could not be established for session A", 0, 0, 0},
      {0x020381E2, "!Session A terminated by gateway", 0, 0, 1},
      {0x0203F0BA, "!PU is inactive; session A", 0, 0, 0},
      {0x0203F0CA, "!Session request rejected; session A", 0, 0, 1},
      {0x02038222, "Gateway lacks resources to support connection; sess A", 0, 0, 0},
      {0x0203E742, "!Access Denied; session A", 0, 1, 0},
      {0x0203EDFA, "GAI: no memory available", 0, 0, 0},
      {0x0203EF7A, "DECnet connection to gateway unexpectedly terminated; sess A", 0, 0, 0},
      {0x0203EFC2, "!LU deactivated by host; session A", 1, 0, 0},
      {0x0203F0B2, "!LU deactivated by host; session A", 1, 0, 0},
      {0x0203F052, "!No such/invalid Logon mode; session A", 0, 0, 0},
      {0x0203F0C2, "!Gateway lost/could not find path for session A", 0, 0, 0},
  };
  for (const auto& c : cases) {
    ERROR_TEXT e;
    error_text(c.status, 'A', &e);
    EXPECT_STREQ(c.text, e.text) << std::hex << c.status;
    EXPECT_EQ(c.same_gateway, e.same_gateway) << std::hex << c.status;
    EXPECT_EQ(c.access_denied, e.access_denied) << std::hex << c.status;
    EXPECT_EQ(c.show_sense, e.show_sense) << std::hex << c.status;
  }
}

// What the error does with the reconnect and the next gateway, by the -d value.
TEST_F(ClientTest, ErrorsDecideTheReconnect) {
  lan_lscb* b = &lscb_table[0];
  client_connect(&fake_luib[0]);
  // In each row, d is the -d value, answer the button pressed on whatever box appears, and advance
  // the expected advance_backup. That flag is set even when the box is cancelled, so a later
  // connect by hand also moves on; only the same_gateway values leave it 0.
  const struct {
    uint32_t status;
    uint8_t d;
    int answer;
    bool box, reconnect;
    uint16_t advance;
  } cases[] = {
      {0x0203817A, 0, IDRETRY, true, true, 1},
      {0x0203817A, 0, IDCANCEL, true, false, 1},
      {0x0203817A, 2, IDCANCEL, false, true, 1},  // -d2: a '!' error reconnects without a box
      {0x02038222, 2, IDOK, true, false, 1},      // no '!': shown, never a reconnect
      {0x0203EFC2, 0, IDCANCEL, false, true, 0},  // LU deactivated: same gateway, quietly
      {0x0203EFC2, 1, IDRETRY, true, true, 0},
      {0, 0, IDOK, false, true, 1},               // no message: reconnect to the next gateway
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.status << " d" << int(c.d));
    desktop_boxes_clear();
    desktop_script_clear();
    desktop_script_box("*", c.answer);
    opt.gw_error_boxes = c.d;
    // The previous row left the block disconnecting with its flags set. It must be connected again
    // here, or the check for LSCB_DISCONNECTING would hold without client_error doing anything.
    b->state = LSCB_CONNECTED;
    b->reconnect_wanted = 0;
    decsess[0].advance_backup = 0;
    client_error(b, c.status);
    EXPECT_EQ(c.box, !desktop_boxes().empty());
    EXPECT_EQ(c.reconnect, b->reconnect_wanted != 0);
    EXPECT_EQ(c.advance, decsess[0].advance_backup);
    EXPECT_EQ(LSCB_DISCONNECTING, b->state) << "every error disconnects";
  }
  // -d3 names the gateway first.
  desktop_boxes_clear();
  std::snprintf(decsess[0].gateway, sizeof decsess[0].gateway, "GW1");
  std::snprintf(decsess[0].access_name, sizeof decsess[0].access_name, "ACC");
  // The gateway line is a box of its own ahead of the error's box, hence two boxes.
  opt.gw_error_boxes = 3;
  b->state = LSCB_CONNECTED;
  client_error(b, 0x0203817A);
  ASSERT_EQ(2u, desktop_boxes().size());
  EXPECT_EQ("Gateway: GW1, Access Name: ACC...", desktop_boxes()[0].text);
  // This fixture's SetUp does not touch opt, so the value is put back by hand.
  opt.gw_error_boxes = 0;
}

// A lost link takes the gateway's reason that the failed call left in its IOSB.
TEST_F(ClientTest, LinkLostUsesTheSavedReason) {
  lan_lscb* b = &lscb_table[0];
  client_connect(&fake_luib[0]);
  desktop_script_box("*", IDCANCEL);
  // The call below passes only the general "link lost" value; the text expected is the one for
  // this saved value.
  saved_status = 0x0203EFBA;
  client_error(b, GAI_S_LINK_LOST);
  ASSERT_FALSE(desktop_boxes().empty());
  // For a box that offers Retry, the '!' becomes a blank and the sentence about going OFFLINE is
  // appended.
  EXPECT_EQ(" LU is in use for session A  To go OFFLINE, Select Cancel.", desktop_boxes().back().text);
  // A reason left in place would be shown again for the next lost link, which may have another
  // cause.
  EXPECT_EQ(0u, saved_status) << "read once";
}

TEST_F(ClientTest, AccessDeniedGivesEachGatewayThreePasswords) {
  lan_lscb* b = &lscb_table[0];
  client_connect(&fake_luib[0]);
  desktop_script_box("*", IDRETRY);
  // security is both the "password needed" flag and the attempt counter: 1 before the first
  // attempt, 2 and 3 after the first two refusals, then 1 again after the third. The loop
  // therefore does not reset it.
  decsess[0].security = 1;
  for (int attempt = 1; attempt <= 3; attempt++) {
    SCOPED_TRACE(attempt);
    desktop_boxes_clear();
    b->state = LSCB_CONNECTED;
    b->reconnect_wanted = 0;
    client_error(b, 0x0203F08A);
    ASSERT_FALSE(desktop_boxes().empty());
    if (attempt < 3) {
      EXPECT_EQ(attempt + 1, decsess[0].security);
      EXPECT_EQ(0, decsess[0].advance_backup) << "asked again on the same gateway";
      EXPECT_TRUE(b->reconnect_wanted);
    } else {
      EXPECT_EQ(1, decsess[0].security);
      // The third refusal offers no choice, so the text has no sentence about going OFFLINE, and
      // the scripted Retry has no effect.
      EXPECT_EQ(" Access Denied; session A", desktop_boxes().back().text);
      EXPECT_FALSE(b->reconnect_wanted);
    }
  }
  // With -hb the third refusal moves on to the next gateway instead.
  hot_backup = 1;
  // Starting at 3 makes the next refusal the third one without repeating the first two.
  decsess[0].security = 3;
  b->state = LSCB_CONNECTED;
  client_error(b, 0x0203F08A);
  EXPECT_TRUE(b->reconnect_wanted);
  EXPECT_EQ(1, decsess[0].advance_backup);
}

TEST_F(ClientTest, ErrorsDuringTheExitAreOnlyRemembered) {
  lan_lscb* b = &lscb_table[0];
  client_connect(&fake_luib[0]);
  exiting_flag = 1;
  client_error(b, 0x0203817A);
  exiting_flag = 0;
  EXPECT_TRUE(desktop_boxes().empty());
  EXPECT_EQ(1, exit_error_seen);
  // The state is still the one client_connect set: during the exit client_error neither shows a
  // box nor starts a disconnect.
  EXPECT_EQ(LSCB_ATTEMPT, b->state);
}

TEST_F(ClientTest, DestinationModule) {
  const struct {
    const char* pu;
    const char* address;
    const char* lu_name;
    uint8_t in_use;
    const char* expect;
  } cases[] = {
      {"PU01", "002", "", 0, "PU01.002"},
      {"", "002", "", 0, "002"},          // no PU name: no dot
      {"PU01", "2  ", "", 0, "PU01.200"},  // blanks count as '0'
      {"PU01", "", "", 0, "PU01.000"},
      {"PU01", "002", "LUNAME01", 1, "LUNAME01"},
  };
  for (const auto& c : cases) {
    DECSESS& s = decsess[0];
    // Clearing the whole element matters because the address is copied without a terminator: after
    // a shorter address the remaining bytes must be zero, not those of the row before. Zero bytes
    // count as '0' too, so an empty address gives 000.
    s = DECSESS{};
    std::snprintf(s.pu_name, sizeof s.pu_name, "%s", c.pu);
    std::memcpy(s.lu_address, c.address, std::strlen(c.address));
    std::snprintf(s.lu_name, sizeof s.lu_name, "%s", c.lu_name);
    s.lu_name_in_use = c.in_use;
    char out[24];
    destination_module(0, out, sizeof out);
    EXPECT_STREQ(c.expect, out);
  }
}

// Builds a GAP message: type, index, sequence number low byte first, three RH bytes, then the RU.
// RU byte k holds k modulo 256, so a test can tell from a value which part of the RU it is looking
// at. rh must have at least three elements.
std::vector<uint8_t> gap(uint8_t type, uint8_t index, uint16_t seq, std::vector<uint8_t> rh, size_t ru_length) {
  std::vector<uint8_t> m(7 + ru_length);
  m[0] = type;
  m[1] = index;
  m[2] = uint8_t(seq);
  m[3] = uint8_t(seq >> 8);
  for (size_t k = 0; k < 3; k++) m[4 + k] = rh[k];
  for (size_t k = 0; k < ru_length; k++) m[7 + k] = uint8_t(k);
  return m;
}

TEST_F(ClientTest, LongMessagesBecomeSegments) {
  lscb_table[1].index = 1;
  // 600 RU bytes are cut into 256 + 256 + 88. The sequence number 0x1234 is stored as 34 12 in the
  // message and must come out as 12 34 in the TH.
  std::vector<uint8_t> m = gap(5, 1, 0x1234, {0x03, 0x80, 0x00}, 600);
  deliver_message(&lscb_table[1], m.data(), uint16_t(m.size()), 1, 0x1234);
  ASSERT_EQ(3u, delivered.size());
  const std::vector<uint8_t>& first = delivered[0];
  ASSERT_EQ(6u + 3 + 256, first.size());
  EXPECT_EQ(0x28, first[0]) << "FID2, first segment";
  EXPECT_EQ(3, first[2]) << "DAF' is the session's LU";
  EXPECT_EQ(1, first[3]) << "OAF' the primary LU";
  EXPECT_EQ(0x12, first[4]);
  EXPECT_EQ(0x34, first[5]) << "the SNF high byte first";
  EXPECT_EQ(0x03, first[6]);
  EXPECT_EQ(0, first[9]);
  // Later segments: the RU at the RU position, behind the 3 bytes path control fills with
  // the chain's RH.
  ASSERT_EQ(6u + 3 + 256, delivered[1].size());
  EXPECT_EQ(0x20, delivered[1][0]) << "a middle segment";
  EXPECT_EQ(uint8_t(256), delivered[1][9]);
  EXPECT_EQ(uint8_t(511), delivered[1][9 + 255]);
  ASSERT_EQ(6u + 3 + 88, delivered[2].size());
  EXPECT_EQ(0x24, delivered[2][0]) << "the last segment";
  EXPECT_EQ(uint8_t(512), delivered[2][9]);
  EXPECT_EQ(uint8_t(599), delivered[2][9 + 87]);
}

TEST_F(ClientTest, MessageKindsMakeTheirHeaders) {
  // The low bits of th0 add up: 0x08 is the first segment, 0x04 the last and 0x01 expedited flow,
  // so an unsegmented PIU is 0x2C, or 0x2D when expedited. The index decides the OAF' only for
  // type 5; types 3 and 7 get 1 even with index 0.
  const struct {
    uint8_t type, index, th0, oaf;
  } cases[] = {
      {3, 0, 0x2D, 1},  // BIND: expedited, from the primary LU
      {9, 1, 0x2D, 1},
      {7, 0, 0x2D, 1},
      {5, 0, 0x2C, 0},  // SSCP-LU data
      {5, 1, 0x2C, 1},
  };
  for (const auto& c : cases) {
    delivered.clear();
    // With no RU the message is 7 bytes: the 4 bytes before the RH are replaced by a 6-byte TH,
    // which makes 9.
    std::vector<uint8_t> m = gap(c.type, c.index, 7, {0x6B, 0x80, 0x00}, 0);
    deliver_message(&lscb_table[0], m.data(), uint16_t(m.size()), c.index, 7);
    ASSERT_EQ(1u, delivered.size());
    ASSERT_EQ(9u, delivered[0].size()) << "a message of 7 bytes is one PIU of 9";
    EXPECT_EQ(c.th0, delivered[0][0]) << int(c.type);
    EXPECT_EQ(c.oaf, delivered[0][3]) << int(c.type);
    EXPECT_EQ(2, delivered[0][2]);
  }
}

TEST_F(ClientTest, OutboundPiuWithoutASession) {
  client_connect(&fake_luib[0]);
  lu_byte[0] = 2;  // connecting, not connected
  MU* mu = mu_get();
  // In an outbound PIU the LU is the origin, so byte 3 is compared with lu_byte; inbound PIUs
  // carry the LU in byte 2.
  mu_piu(mu)[3] = 2;
  mu->length = 9;
  // Counted while the MU is taken, so one more free MU afterwards proves that dngate_dlput gave it
  // back.
  uint16_t free_before = mu_pool.muqcnt;
  dngate_dlput(mu);
  EXPECT_TRUE(desktop_boxes().empty()) << "a disconnected session's PIU is only traced";
  EXPECT_EQ(free_before + 1, mu_pool.muqcnt);
  mu = mu_get();
  // No session has LU 7. Unlike the PIU of a known but unconnected session, this one is reported
  // in a box.
  mu_piu(mu)[3] = 7;
  mu->length = 9;
  dngate_dlput(mu);
  ASSERT_FALSE(desktop_boxes().empty());
  EXPECT_EQ("dlput:no lan_lscb for LU 7", desktop_boxes().back().text);
  EXPECT_EQ(nullptr, lscb_table[0].outbound);
}

// A BIU path control sends in segments is gathered whole: a later segment's bytes follow its
// TH (it has no RH) and all of them join the collected RU.
TEST_F(ClientTest, OutboundSegmentsAreCollectedWhole) {
  lan_lscb* b = &lscb_table[0];
  b->index = 0;
  b->state = LSCB_CONNECTED;
  auto piu = [](std::vector<uint8_t> bytes) {
    MU* mu = mu_get();
    std::memcpy(mu_piu(mu), bytes.data(), bytes.size());
    mu->length = int16_t(bytes.size());
    return mu;
  };
  // 6 bytes of TH, 3 of RH and 3 of RU. The first segment is collected with its headers, so the RU
  // begins at offset 9 of the buffer.
  EXPECT_EQ(0, client_make_xmt(b, piu({0x28, 0, 1, 2, 0, 7, 0x02, 0x80, 0x00, 0x7D, 0x40, 0x40})));
  // Only the 4 bytes after the TH are added, giving 16. No segment with the 0x04 bit follows, so
  // the collection stays open and can be examined.
  EXPECT_EQ(0, client_make_xmt(b, piu({0x20, 0, 1, 2, 0, 7, 0xC1, 0xC2, 0xC3, 0xC4})));
  ASSERT_EQ(12 + 4, collect[0].length);
  EXPECT_EQ(0, std::memcmp(collect[0].buffer + 9, "\x7D\x40\x40\xC1\xC2\xC3\xC4", 7));
  EXPECT_EQ(0, mu_pool.in_use) << "each segment's MU is given back";
}

TEST_F(ClientTest, DisconnectByState) {
  lan_lscb* b = &lscb_table[0];
  client_connect(&fake_luib[0]);
  for (uint8_t state : {LSCB_DISCONNECTING, LSCB_CLOSED}) {
    b->state = state;
    b->state_fn = client_disc_done;
    client_disconnect(&fake_luib[0]);
    EXPECT_EQ(state, b->state) << "left alone";
  }
  b->state = LSCB_OFFLINE;
  b->state_fn = nullptr;
  client_disconnect(&fake_luib[0]);
  EXPECT_EQ(LSCB_OFFLINE, b->state) << "no reconnect wanted";
  // On an offline session the same call works as a connect when a reconnect is wanted, and it uses
  // the flag up, so one request gives one attempt.
  b->reconnect_wanted = 1;
  client_disconnect(&fake_luib[0]);
  EXPECT_EQ(LSCB_ATTEMPT, b->state);
  EXPECT_EQ(0, b->reconnect_wanted);
  EXPECT_EQ(no_connection, b->state_fn);
  client_disconnect(&fake_luib[0]);
  EXPECT_EQ(LSCB_DISCONNECTING, b->state);
  // One pass carries out the close that client_disconnect only prepared.
  client_poll();
  EXPECT_EQ(LSCB_OFFLINE, b->state) << "closed and not reconnected in the same pass";
}

// The state functions themselves serve as the lock: no_connection looks at the other sessions'
// state_fn and stays where it is while one of them is asking a password or making its call. It is
// called directly here to step one session at a time.
TEST_F(ClientTest, OneSessionConnectsAtATime) {
  client_connect(&fake_luib[0]);
  client_connect(&fake_luib[1]);
  lscb_table[0].state_fn = get_passwd;  // session A is asking its password
  no_connection(&lscb_table[1]);
  EXPECT_EQ(no_connection, lscb_table[1].state_fn) << "B waits";
  // Once a session waits for the gateway's response it no longer holds the others back.
  lscb_table[0].state_fn = wait_rsp1;
  no_connection(&lscb_table[1]);
  EXPECT_EQ(do_call, lscb_table[1].state_fn);
  lscb_table[0].state_fn = no_connection;  // A tries again
  no_connection(&lscb_table[0]);
  EXPECT_EQ(no_connection, lscb_table[0].state_fn) << "A waits for B's call now";
  lscb_table[1].state_fn = lancli_connected;
  decsess[0].security = 1;
  no_connection(&lscb_table[0]);
  EXPECT_EQ(get_passwd, lscb_table[0].state_fn) << "a session with gateway security asks first";
}

TEST_F(ClientTest, HotBackupSectionsInTurn) {
  section(1, 1, "GWA");
  section(1, 2, "GWB", "PU02.LU0123456");
  section(1, 3, "GWC");
  DECSESS& s = decsess[0];
  std::vector<std::string> used;
  // backup_index goes 0, 1, 2, 0, 1: each advance takes the next section, and as there is no
  // section 4 the third one returns to section 1. The gateway used first is therefore GWB, not
  // GWA.
  for (int k = 0; k < 4; k++) {
    s.advance_backup = 1;
    ASSERT_EQ(0, load_hot_backup(0));
    used.push_back(s.gateway);
    EXPECT_EQ(0, s.advance_backup);
    EXPECT_EQ(1, s.lu_name_in_use);
  }
  EXPECT_EQ((std::vector<std::string>{"GWB", "GWC", "GWA", "GWB"}), used);
  EXPECT_STREQ("PU02.LU0", s.lu_name) << "a 12-character lu_name is cut to 8";
  s.advance_backup = 0;
  ASSERT_EQ(0, load_hot_backup(0));
  EXPECT_STREQ("GWB", s.gateway) << "no advance: the same gateway";
}

TEST_F(ClientTest, HotBackupWithoutSections) {
  DECSESS& s = decsess[0];
  std::snprintf(s.gateway, sizeof s.gateway, "GW1");
  std::snprintf(s.access_name, sizeof s.access_name, "ACC");
  std::snprintf(s.pu_name, sizeof s.pu_name, "PU01");
  std::memcpy(s.lu_address, "002", 3);
  // The file stores only y or n, so the attempt count 2 is written as y and read back as 1.
  s.security = 2;
  s.advance_backup = 1;
  ASSERT_EQ(0, load_hot_backup(0));
  EXPECT_EQ("GW1", profile("sess1-hot1", "gw_name"));
  EXPECT_EQ("PU01.002", profile("sess1-hot1", "lu_name"));
  EXPECT_EQ("y", profile("sess1-hot1", "gw_security"));
  EXPECT_EQ(0, s.backup_index) << "no section 2: section 1 again";
  EXPECT_STREQ("PU01.002", s.lu_name);
  EXPECT_EQ(1, s.security);
  // No gateway configured and no section: nothing can be read, the session stays offline.
  DECSESS& t = decsess[1];
  t.advance_backup = 1;
  EXPECT_EQ(-1, load_hot_backup(1));
  hot_backup = 1;
  // A fresh block, so that the OFFLINE state below comes from no_connection failing to load a
  // gateway and not from an earlier test step.
  lscb_table[1] = lan_lscb{};
  client_connect(&fake_luib[1]);
  decsess[1].advance_backup = 1;
  no_connection(&lscb_table[1]);
  EXPECT_EQ(LSCB_OFFLINE, lscb_table[1].state);
}

TEST_F(ClientTest, WritingAnEmptyGatewayDeletesTheSection) {
  section(2, 3, "GWX");
  cfgdlg_clear();
  EXPECT_EQ(0, write_deccfg(2, 3));
  EXPECT_EQ(-1, read_deccfg(2, 3));
  // The file is read as plain text because a profile read cannot tell a deleted section from one
  // with empty values.
  std::ifstream f(DECCFG_FILE);
  std::string all((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(std::string::npos, all.find("sess2-hot3"));
}

TEST_F(ClientTest, TheConfigurationDialogStartsFromTheRunningSession) {
  session_count = 3;
  DECSESS& s = decsess[2];
  std::snprintf(s.gateway, sizeof s.gateway, "GW3");
  std::snprintf(s.pu_name, sizeof s.pu_name, "PU03");
  std::memcpy(s.lu_address, "004", 3);
  // session_at turns a position into a session number counted from 1; configure_prepare takes the
  // same numbering, so 3 means decsess[2].
  EXPECT_EQ(1, session_at(100));
  EXPECT_EQ(2, session_at(137));
  EXPECT_EQ(3, session_at(176));
  EXPECT_EQ(3, session_at(300)) << "no further than the session count";
  configure_prepare(3);
  EXPECT_STREQ("GW3", cfg_work.gateway);
  EXPECT_STREQ("PU03.004", cfg_work.pu_lu);
  EXPECT_STREQ("n", cfg_work.security);
  EXPECT_STREQ("1", cfg_work.backup);
  // The running settings are offered only for backup 1. For index 2 the dialog shows number 3 with
  // empty fields.
  s.backup_index = 2;  // running on section 3, which is gone
  configure_prepare(3);
  EXPECT_STREQ("", cfg_work.gateway);
  EXPECT_STREQ("3", cfg_work.backup);
}

// The entry is placed third although session A is the first session, so it is found only if the
// reader searches by letter and not by position.
Record decgw_record(char letter) {
  Record r{CFGREC_DECGW, std::vector<uint8_t>(DECGW_SIZE)};
  uint8_t* e = &r.data[DG_ENTRIES + 2 * DG_ENTRY_SIZE];  // the third entry
  e[DGE_LETTER] = uint8_t(letter);
  std::memcpy(e + DGE_GATEWAY, "GW1", 3);
  // Sixteen characters without a terminator; the loaded access_name must still end properly, which
  // the string comparison in ConfigurationRecords checks.
  std::memcpy(e + DGE_ACCESS, "ACCESSNAME123456", 16);
  std::memcpy(e + DGE_PU, "PU01", 4);
  std::memcpy(e + DGE_LU_ADDRESS, "002", 3);
  e[DGE_SECURITY] = 2;
  e[DGE_CONNECT] = 1;
  std::memcpy(e + DGE_USER_DATA, "LOGON", 5);
  return r;
}

TEST_F(ClientTest, ConfigurationRecords) {
  Record a = session('A', 0, 2, "DECSNAGW"), b = session('B', 0, 2, "DECSNAGW"), c = session('C', 0, 2, "NETWARE");
  a.data[SESS_MODEL] = b.data[SESS_MODEL] = 2;
  // C stands before A and B but uses another transport, so it is not counted and A still becomes
  // decsess[0].
  write_store({decgw_record('A'), global_record(0), c, a, b});
  uint16_t status = 0;
  ASSERT_EQ(0, dngate_read_config(&status, 0, "")) << status;
  EXPECT_EQ(2, session_count);
  EXPECT_STREQ("GW1", decsess[0].gateway);
  EXPECT_STREQ("ACCESSNAME123456", decsess[0].access_name);
  EXPECT_EQ(2, decsess[0].security);
  EXPECT_EQ(1, decsess[0].connect_mode);
  const uint8_t logon[] = {0xD3, 0xD6, 0xC7, 0xD6, 0xD5, 0};
  // Six bytes are compared, so the terminating zero after the five letters is checked too.
  EXPECT_EQ(0, std::memcmp(logon, decsess[0].user_data, 6)) << "user data in EBCDIC";
  EXPECT_STREQ("", decsess[1].gateway) << "no entry for B: empty settings";
  EXPECT_STREQ("", decsess[1].pu_name);

  // Each set breaks one condition: no DECGW record, no session on this transport, a wrong kind, a
  // wrong model. The read then returns 1 and puts the reason in status.
  const struct {
    std::vector<Record> records;
    uint16_t error;
  } failures[] = {
      {{global_record(0), a}, CFGERR_NO_SESSION},  // no adapter record
      {{decgw_record('A'), global_record(0), c}, CFGERR_NO_SESSION},
      {{decgw_record('A'), global_record(0), session('A', 2, 2, "DECSNAGW")}, CFGERR_KIND},
      {{decgw_record('A'), global_record(0), session('A', 0, 2, "DECSNAGW", 4)}, CFGERR_MODEL},
  };
  for (const auto& f : failures) {
    write_store(f.records);
    status = 0;
    EXPECT_EQ(1, dngate_read_config(&status, 0, ""));
    EXPECT_EQ(f.error, status);
  }
}

// -hs with no port to select on falls back to plain polling for every session.
TEST_F(ClientTest, SelectWithoutAPortFallsBack) {
  select_first = 1;
  // The session has only been asked to connect and has no socket yet, so there is nothing to
  // select on.
  client_connect(&fake_luib[0]);
  EXPECT_EQ(0, client_make_rcv(&lscb_table[0]));
  // select_first is one flag for the whole client, so clearing it for this session ends the select
  // for the others as well.
  EXPECT_EQ(0, select_first);
}

}  // namespace
