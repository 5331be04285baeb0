// The LAN client end to end against the simulated gateway, and its fault cases.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "harness.h"

namespace {

// Has no parameters so that it can be handed by name to run_until, which polls it between passes;
// it reads the global control block.
bool connected() { return lan_lscb.state == lancli_connected && lan_lscb.connected; }
// Searches the whole trace, not just its newest lines, so an error from an earlier call still
// counts after a later one succeeds. The text must end right after the number: code 0 looks for
// "err = 0" at the end of a client_nonfatal_error line and does not match a longer number.
bool has_error(uint16_t code) {
    char want[16];
    // %x writes lower case without leading zeros, so 0x0BED is looked for as "err = bed". The
    // longest text, six characters and four digits, fits the buffer with its zero.
    snprintf(want, sizeof want, "err = %x", code);
    for (const auto& t : rec.trace)
        if (t.find("client_nonfatal_error") != std::string::npos && t.find(want) != std::string::npos &&
            t.size() == t.find(want) + strlen(want))
            return true;
    return false;
}

// An outbound PIU from session 0's LU: TH, RH, RU.
MU* client_piu(uint8_t lu, uint8_t daf, const std::vector<uint8_t>& rh, const std::vector<uint8_t>& ru) {
    // The PIU is built behind GWMSG_HEADER free bytes, and mu->length leaves that room out. The
    // tests pass the MU to lan_dlput and do not touch it again.
    MU* mu = mu_get();
    uint8_t* p = mu->area + GWMSG_HEADER;
    // 0x2C is FID2 with the first-segment bit 0x08 and the last-segment bit 0x04 both set, so the
    // PIU is a whole one. Then come the destination, the LU as origin, and sequence number 1.
    uint8_t th[6] = {0x2C, 0, daf, lu, 0, 1};
    memcpy(p, th, 6);
    // Exactly three bytes are copied, so rh must hold at least that many.
    memcpy(p + 6, rh.data(), 3);
    memcpy(p + 9, ru.data(), ru.size());
    // Six bytes of TH and three of RH come before the RU: a three-byte RU gives length 12.
    mu->length = int16_t(9 + ru.size());
    return mu;
}

// Googletest builds a new fixture object for each test, so each one gets its own Harness, built
// before its body and destroyed after it.
class LanClient : public ::testing::Test {
protected:
    Harness h;
    // Starts the gateway, then the client, and runs passes until the connection is up, or for
    // run_until's default of 20000 ms of virtual time. A false result does not tell which step
    // failed. Tests that expect no connection, or must act before it, call the steps themselves.
    bool logon(const std::vector<std::string>& gw_args, const std::string& script, LANCFG cfg) {
        if (!h.start_gateway(gw_args, script)) return false;
        if (h.start_client(cfg) != 0) return false;
        return h.run_until(connected);
    }
};

TEST_F(LanClient, FindsLogsOnCarriesPiusAndDisconnectsCleanly) {
    // The script's "expect" line names the three RU bytes that the test sends further down, and
    // the five bytes after "sscp 2" come back in the first PIU checked.
    const char* script =
        "wait-logon\n"
        "sscp 2 0102030405\n"
        "expect 2 c1c2c3\n"
        "wait-disconnect\n";
    ASSERT_TRUE(logon({"--user", "USER1", "--password", "PW"}, script, h.config()));
    EXPECT_TRUE(rec.has_status(0x902));
    EXPECT_TRUE(rec.has_status(0x905));
    // The name is padded with blanks to eight characters.
    EXPECT_STREQ(lan.display_name, "SIMGW   ");
    if (getenv("LAN_TRACE")) for (auto& t : rec.trace) fprintf(stderr, "T %s\n", t.c_str());
    // The result is kept instead of asserted at once, so that with LAN_TRACE set the second dump
    // is still printed when the wait fails.
    bool got = h.run_until([] { return !rec.activated.empty() && !rec.pius_in.empty(); });
    if (getenv("LAN_TRACE")) for (auto& t : rec.trace) fprintf(stderr, "T %s\n", t.c_str());
    ASSERT_TRUE(got);
    EXPECT_EQ(rec.activated[0], 2);
    EXPECT_EQ(rec.deactivated[0], 2) << "an activation deactivates first";
    EXPECT_GT(rec.no_lu[0], 0) << "the search shows no LU";
    EXPECT_EQ(rec.lu_addresses[0], std::vector<uint16_t>{2}) << "only the assigned LU becomes the address";
    // Fourteen bytes: a TH for LU 2 from origin 0 with sequence number 0, the RH 0B 80 00, and the
    // five RU bytes of the script.
    const std::vector<uint8_t> sscp = {0x2C, 0, 2, 0, 0, 0, 0x0B, 0x80, 0x00, 1, 2, 3, 4, 5};
    EXPECT_EQ(rec.pius_in[0], sscp);

    // Destination 0 addresses the SSCP. The 0x80 in the second RH byte asks for a definite
    // response, which the next wait needs in order to end.
    lan_dlput(client_piu(2, 0, {0x0B, 0x80, 0x00}, {0xC1, 0xC2, 0xC3}));
    ASSERT_TRUE(h.run_until([] { return rec.pius_in.size() >= 2; })) << "the host's response";
    // Byte 6 is the first RH byte, after the six of the TH; its top bit marks a response.
    EXPECT_EQ(rec.pius_in[1][6] & 0x80, 0x80);

    // The request alone does not finish the disconnect: passes must run until both the state and
    // the connected flag have changed.
    request_terminate();
    ASSERT_TRUE(h.run_until([] { return lan_lscb.state == lancli_no_connection && !lan_lscb.connected; }));
    EXPECT_TRUE(rec.has_status(0x908));
    EXPECT_TRUE(rec.has_status(0x90B));
    EXPECT_TRUE(has_error(0)) << "a clean end";
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(h.gateway_exit(), 0) << h.gateway_log();
    std::string log = h.gateway_log();
    EXPECT_NE(log.find("logon: mode 1 user 'USER1' password of 2 characters, 1 sessions"), std::string::npos) << log;
    EXPECT_NE(log.find("disconnect request"), std::string::npos);

    // The logon reply's dump shows the password masked.
    bool dumped = false;
    // The prefix test picks out the dumps of one message, whose first three bytes are 01 26 00.
    for (const auto& t : rec.trace) {
        if (t.rfind("DUMP 012600", 0) != 0) continue;
        dumped = true;
        // Two hex digits stand for a byte after the five characters of "DUMP ", so this is byte 17
        // of the message. Eighteen digits are nine bytes, all '*' (2a) although the password has
        // two characters, so the mask does not give its length away.
        EXPECT_EQ(t.substr(5 + 2 * 17, 18), "2a2a2a2a2a2a2a2a2a");
        // 5057 is "PW" in ASCII hex; the whole dump is searched, not just the masked field.
        EXPECT_EQ(t.find("5057"), std::string::npos);
    }
    // Without this check the loop would pass when no such dump was traced at all.
    EXPECT_TRUE(dumped);
    EXPECT_FALSE(rec.traced("is free already"));
}

TEST_F(LanClient, CaptureDecodesAsIpxSpxAndSapAndHidesThePassword) {
    if (system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";
    std::string pcap = h.dir + "/run.pcap";
    // Capturing starts before the client does, so that the search and the logon are in the file
    // too.
    h.capture(pcap);
    LANCFG cfg = h.config();
    snprintf(cfg.password, 9, "SECRET7");
    ASSERT_TRUE(logon({"--sap-only"}, "", cfg));
    request_terminate();
    ASSERT_TRUE(h.run_until([] { return has_error(0); }));
    h.stop_client();
    h.capture("");
    std::string out = h.dir + "/decoded.txt";
    // The time limit turns a hanging tshark into a nonzero status, which fails the assertion below
    // instead of blocking the run.
    std::string cmd = "timeout 60 tshark -r " + pcap + " -V > " + out + " 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::ifstream f(out);
    std::stringstream text;
    text << f.rdbuf();
    std::string d = text.str();
    EXPECT_NE(d.find("Internetwork Packet eXchange"), std::string::npos);
    EXPECT_NE(d.find("Sequenced Packet eXchange"), std::string::npos);
    EXPECT_NE(d.find("Service Advertisement Protocol"), std::string::npos);
    EXPECT_NE(d.find("0x0152"), std::string::npos);
    EXPECT_EQ(d.find("Malformed"), std::string::npos);
    // The raw bytes are searched as well as the decoded text, since a decoder need not print the
    // password where it stands in a packet.
    std::ifstream raw(pcap, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("SECRET7"), std::string::npos) << "the password never reaches the capture";
    // The user id is found in the same bytes, which shows that the logon message was captured;
    // otherwise the missing password would prove nothing.
    EXPECT_NE(bytes.find("USER1"), std::string::npos);
}

// Every corpus record reaches the client as one LU-LU chain of RUs of at most 256 bytes, each
// RU in PIUs within the gateway's limits, and the RUs put together give the record back. Every
// other file comes with small segments, so that RUs arrive cut in several PIUs.
TEST(LanReplay, CorpusRecordsArriveAsChainsOfSegmentedRus) {
    namespace fs = std::filesystem;
    std::string corpus = std::string(ZUR_SHARED) + "/corpus/3270";
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus";
    int files = 0, continuations = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".rec") continue;
        std::vector<std::vector<uint8_t>> records;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            // Lines without the "3270 " prefix, such as comments, are skipped.
            if (line.rfind("3270 ", 0) != 0) continue;
            std::vector<uint8_t> r;
            // Digits are taken in pairs from behind the five-character prefix: "3270 f2" gives the
            // single byte F2. An odd digit at the end is dropped.
            for (size_t i = 5; i + 1 < line.size(); i += 2) r.push_back(uint8_t(std::stoi(line.substr(i, 2), nullptr, 16)));
            records.push_back(r);
        }
        // Declared inside the loop, so each file is played by its own gateway to its own client.
        Harness h;
        std::string script = "wait-logon\nreplay 2 " + entry.path().string() + "\n";
        bool small = files % 2 == 1;
        // The limits count the nine header bytes: 265 is 9 + 256. With small segments a first PIU
        // carries up to 91 RU bytes and a later one up to 60, so a full RU of 256 needs at least
        // four PIUs (91 + 60 + 60 + 45).
        size_t first_max = small ? 100 : 265, next_max = small ? 9 + 60 : 265;
        std::vector<std::string> limits;
        if (small) limits = {"--limits", "256", "1", "100", "60"};
        ASSERT_TRUE(h.start_gateway(limits, script));
        ASSERT_EQ(h.start_client(h.config()), 0);
        std::vector<std::vector<uint8_t>> chains;
        std::vector<uint8_t> chain, ru;
        size_t seen = 0;
        bool ok = h.run_until([&] {
            // run_until calls this predicate again and again; seen lives outside it, so each PIU
            // is handled once, in order of arrival.
            for (; seen < rec.pius_in.size(); seen++) {
                const auto& p = rec.pius_in[seen];
                // A PIU with both bits set is a whole RU; one with neither is a middle segment.
                bool first = p[0] & 0x08, last = p[0] & 0x04;
                EXPECT_LE(p.size(), first ? first_max : next_max) << entry.path();
                if (first) {
                    EXPECT_EQ(p[2], 2);
                    if (p[6] & 0x02) chain.clear();  // begin chain
                    ru.assign(p.begin() + 9, p.end());
                } else {
                    // A later segment's data also starts at byte 9, as its recorded form has the
                    // same nine bytes in front.
                    ru.insert(ru.end(), p.begin() + 9, p.end());
                    continuations++;
                }
                // The RU's length and its place in the chain are settled only once its last
                // segment is in.
                if (!last) continue;
                EXPECT_LE(ru.size(), 256u);
                chain.insert(chain.end(), ru.begin(), ru.end());
                // The RH of this RU's first segment tells whether the chain ends here.
                size_t k = seen;
                while (!(rec.pius_in[k][0] & 0x08)) k--;
                // For an unsegmented RU k stays at seen. The chain is not cleared here; the next
                // RU with the begin-chain bit does that.
                if (rec.pius_in[k][6] & 0x01) chains.push_back(chain);
            }
            return chains.size() >= records.size();
        }, 20000);
        // Must stop the test on failure, because the loop below indexes chains by the number of
        // records.
        ASSERT_TRUE(ok) << entry.path() << ": " << chains.size() << " of " << records.size();
        for (size_t i = 0; i < records.size(); i++) EXPECT_EQ(chains[i], records[i]) << entry.path() << " record " << i;
        files++;
    }
    EXPECT_GT(files, 0);
    // Small segments start with the second file, so this needs at least two recordings and an RU
    // too long for one small PIU.
    EXPECT_GT(continuations, 0);
}

TEST_F(LanClient, RefusedUserIdOpensTheDialogAndCallsTheSameGatewayAgain) {
    // Supplies the answer to one dialog. Any further dialog would find the queue empty, which
    // counts as cancel.
    rec.prompts = {"NEWU NEWP"};
    ASSERT_TRUE(logon({"--user", "NEWU", "--refuse", "5", "1"}, "", h.config()));
    EXPECT_EQ(rec.prompt_calls, 1);
    EXPECT_TRUE(rec.boxes.empty());
    // The reason is left in message_text for the dialog, and no box is shown.
    EXPECT_STREQ(lan.message_text, "'SIMGW   ': : The UserId entered is invalid.");
    EXPECT_NE(h.gateway_log().find("user 'NEWU'"), std::string::npos);
}

TEST_F(LanClient, AfterThreeDialogsTheRejectionIsShownInABox) {
    // Four refusals are set up: the first three each open a dialog and use one of these answers,
    // the fourth is shown in a box. The next call then meets no refusal, which is why logon still
    // succeeds.
    rec.prompts = {"A A", "B B", "C C"};
    ASSERT_TRUE(logon({"--refuse", "6", "4"}, "", h.config()));
    EXPECT_EQ(rec.prompt_calls, 3);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0], "'SIMGW   ': : The Password entered is invalid.");
}

TEST_F(LanClient, CancelInTheDialogGoesOffline) {
    rec.prompts = {"cancel"};
    // The steps are taken one by one because logon would wait for a connection that a cancelled
    // dialog never brings.
    ASSERT_TRUE(h.start_gateway({"--refuse", "5", "9"}));
    ASSERT_EQ(h.start_client(h.config()), 0);
    ASSERT_TRUE(h.run_until([] { return lan.offline != 0; }));
    EXPECT_TRUE(rec.has_status(0x944));
    EXPECT_STREQ(lan.display_name, "OFFLINE ");
    // Counted once offline is set; five more seconds of virtual time must add nothing.
    size_t statuses = rec.statuses.size();
    h.run_for(5000);
    EXPECT_EQ(rec.statuses.size(), statuses) << "nothing happens while offline";
}

TEST_F(LanClient, AnEngineEndedWhileTheDialogIsOpenIsLeftAlone) {
    // The dialog dispatches messages; the hub's shut-down ends the engine inside it.
    rec.prompts = {"NEWU NEWP"};
    size_t statuses = 0;
    rec.during_prompt = [&statuses] {
        lan_ipx_stop();
        // Taken after the stop, so a status shown by the stop itself is included and only what
        // follows the dialog's return can change the count.
        statuses = rec.statuses.size();
    };
    ASSERT_TRUE(h.start_gateway({"--user", "NEWU", "--refuse", "5", "1"}));
    ASSERT_EQ(h.start_client(h.config()), 0);
    ASSERT_TRUE(h.run_until([] { return rec.prompt_calls > 0; }));
    // The code that opened the dialog goes on after the engine has ended, and must neither set the
    // requests up again nor use them.
    EXPECT_EQ(lan_requests, nullptr);
    EXPECT_EQ(rec.statuses.size(), statuses) << "the status line stays as the exit left it";
}

struct NotFoundCase {
    const char* name;
    uint8_t show_errors;
    std::vector<std::string> gw_args;
};

// LanClient already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class GatewayNotFound : public LanClient, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(GatewayNotFound, AfterBothQueriesAndTheRetryLimitOffline) {
    const NotFoundCase& c = GetParam();
    ASSERT_TRUE(h.start_gateway(c.gw_args));
    LANCFG cfg = h.config();
    cfg.retry_limit = 2;
    cfg.retry_interval = 10;
    ASSERT_EQ(h.start_client(cfg), 0);
    lan.opt_show_errors = c.show_errors;
    rec.box_answer = 1;  // Retry
    // The waits between retries run on the virtual clock, which idle passes move, so this limit of
    // a minute is not real time.
    ASSERT_TRUE(h.run_until([] { return lan.offline != 0; }, 60000));
    EXPECT_TRUE(rec.traced("IPXScheduleEvent isb")) << "the SAP query after the first";
    EXPECT_TRUE(has_error(0x0BED));
    if (c.show_errors) {
        ASSERT_FALSE(rec.boxes.empty());
        EXPECT_EQ(rec.boxes[0], "! 'SIMGW   ': : Gateway not found.");
    } else {
        EXPECT_TRUE(rec.boxes.empty());
    }
    EXPECT_TRUE(rec.has_status(0x944));
    EXPECT_EQ(lan.retry_count, 0);
}

// Four ways to find nothing: silence, with the box off and on; an answer at 16 hops, which counts
// as unreachable in IPX routing; and an answer under another name.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayNotFound,
    ::testing::Values(NotFoundCase{"quiet", 0, {"--no-answer"}}, NotFoundCase{"shown", 1, {"--no-answer"}},
                      NotFoundCase{"hops16", 0, {"--hops", "16"}}, NotFoundCase{"othername", 0, {"--name", "OTHER"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanClient, DuplicateAnswersAreCalledOnce) {
    ASSERT_TRUE(logon({"--duplicate"}, "", h.config()));
    EXPECT_TRUE(rec.traced("dropped name as duplicate addr"));
}

TEST_F(LanClient, AnImmediatelyRefusedCallCompletesAndTheNextAddressIsCalled) {
    // The first answer names a gateway on a network without a route.
    ASSERT_TRUE(logon({"--ghosts", "1", "--ghost-network", "00DEAD00"}, "", h.config()));
    EXPECT_TRUE(rec.traced("Call immediate rc = 0xFA"));
    // The failed first call leaves this error in the trace even though the logon then succeeds.
    EXPECT_TRUE(has_error(0x0BED));
}

struct KeepAliveCase {
    const char* name;
    uint8_t enabled;
    bool expected;
};
class KeepAlive : public LanClient, public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(KeepAlive, AfterFiveSecondsOfSilence) {
    ASSERT_TRUE(logon({}, "", h.config()));
    // Changed on the live connection, after the logon, so only the silence that follows is
    // governed by it.
    lan.keep_alive_enabled = GetParam().enabled;
    h.run_for(7000);
    h.kill_gateway();
    // Compared with the expected value, so the "off" case also proves that no keep-alive was sent.
    EXPECT_EQ(h.gateway_log().find("keep-alive") != std::string::npos, GetParam().expected) << h.gateway_log();
}
INSTANTIATE_TEST_SUITE_P(Cases, KeepAlive,
                         ::testing::Values(KeepAliveCase{"on", 1, true}, KeepAliveCase{"off", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Protocol faults of the gateway: each ends in a disconnect request with its reason, and the
// error that follows the request's send.
struct FaultCase {
    // Also becomes the end of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> gw_args;
    const char* script;
    uint16_t error;
};
// Without PrintTo googletest prints a parameter as raw bytes. The overloads must stay in the
// namespace of their types to be found.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const NotFoundCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const KeepAliveCase& c, std::ostream* os) { *os << c.name; }

class GatewayFault : public LanClient, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(GatewayFault, EndsInTheRightError) {
    const FaultCase& c = GetParam();
    ASSERT_TRUE(h.start_gateway(c.gw_args, c.script));
    ASSERT_EQ(h.start_client(h.config()), 0);
    // Waits for the error, not for a connection, since some of the faults strike before the logon
    // is complete.
    ASSERT_TRUE(h.run_until([&] { return has_error(c.error); }, 30000)) << h.gateway_log();
    EXPECT_FALSE(rec.traced("is free already"));
}

// In the raw message, type 04 is followed by the length word ff00, which in either byte order
// claims at least 255 bytes, while nine follow: a TH and an RH. The connection lost by vanishing
// and the one terminated in the handshake end in the same error, 0DED.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayFault,
    ::testing::Values(
        FaultCase{"BadTypeAfterLogon", {"--bad-type", "13"}, "", 0x0E02},
        FaultCase{"LengthWordBeyondThePacket", {}, "rawmsg 04ff002c00020000000b8000\n", 0x0E01},
        FaultCase{"ActivationOfLuZero", {}, "message 8 0000\n", 0x0E05},
        FaultCase{"ActivationOfAnLuNoSessionHas", {}, "message 8 2200\n", 0x0E05},
        FaultCase{"SegmentSizeTooSmall", {"--limits", "256", "1", "265", "9"}, "", 0x0E01},
        FaultCase{"NotAnSnaGateway", {"--kind", "1"}, "", 0x0E03},
        FaultCase{"TerminateDuringTheHandshake", {"--terminate-at-logon"}, "", 0x0DED},
        FaultCase{"GatewayDisconnectsWithCodeZero", {}, "disconnect 0\n", 0x0D0A},
        FaultCase{"GatewayVanishes", {}, "vanish\n", 0x0DED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanClient, HostBindAndSdtArriveAsWholeBius) {
    ASSERT_TRUE(logon({}, "wait-logon\nbind 2 2\nsdt 2\n", h.config()));
    ASSERT_TRUE(h.run_until([] { return rec.pius_in.size() >= 2; })) << h.gateway_log();
    // A reference into the recorder's vector, valid because no more passes run that could add a
    // PIU.
    const auto& bind = rec.pius_in[0];
    EXPECT_EQ(bind[0], 0x2C);
    EXPECT_EQ(bind[2], 2);
    EXPECT_EQ(bind[3], 1);
    // 0x6B is a session control request, formatted and alone in its chain; the RU's first byte,
    // 0x31, is BIND.
    EXPECT_EQ(bind[6], 0x6B);
    EXPECT_EQ(bind[9], 0x31);
    // Asserted before the offsets below, the highest of which is 33.
    ASSERT_EQ(bind.size(), 9u + 26u);
    EXPECT_EQ(bind[9 + 14], 0x02) << "LU type 2";
    EXPECT_EQ(bind[9 + 20], 24);
    EXPECT_EQ(bind[9 + 21], 80);
    EXPECT_EQ(bind[9 + 24], 0x7E);
    // The second PIU is SDT, request code A0.
    EXPECT_EQ(rec.pius_in[1][9], 0xA0);
}

TEST_F(LanClient, ASessionWithoutAnLuGetsAddressZeroAndNoActivation) {
    ASSERT_TRUE(h.start_gateway({"--lus", "2,0"}));
    ASSERT_EQ(h.start_client(h.config(), 2), 0);
    ASSERT_TRUE(h.run_until([] { return connected() && !rec.activated.empty(); }));
    // Gives a late activation for the second session time to show up before the lists are
    // compared.
    h.run_for(300);
    EXPECT_EQ(lan.lu_table[0], 2);
    EXPECT_EQ(lan.lu_table[1], 0);
    EXPECT_EQ(rec.lu_addresses[1], std::vector<uint16_t>{0});
    EXPECT_EQ(rec.activated, std::vector<uint16_t>{2});
    EXPECT_TRUE(connected());
}

TEST_F(LanClient, AFullWindowOfSendsAndReceivesNeverRunsOutOfRequestBlocks) {
    LANCFG cfg = h.config();
    cfg.max_sends = 5;
    cfg.max_receives = 5;
    ASSERT_TRUE(logon({}, "wait-logon\nvanish\n", cfg));
    // Lets the gateway reach "vanish" before anything is sent, so that none of the sends is
    // acknowledged.
    h.run_for(200);
    // Twelve PIUs against a window of five: seven have to wait behind the sends in flight.
    for (int i = 0; i < 12; i++) lan_dlput(client_piu(2, 0, {0x0B, 0x80, 0x00}, {0xC1}));
    // Nothing is acknowledged: five sends stay out beside five receives, until the connection
    // fails; the end of the connection still has its block, and is the connection's end.
    ASSERT_TRUE(h.run_until([] { return has_error(0x0DED); }, 30000));
    EXPECT_FALSE(has_error(0x0C15)) << "no send refused for want of a block";
}

// The PIU and segment sizes are cut to what an MU holds; the RU size is kept, for an RU is built
// in several MUs.
TEST_F(LanClient, GatewayLimitsAreClampedToWhatAnMuHolds) {
    ASSERT_TRUE(logon({"--limits", "1024", "1", "400", "300"}, "", h.config()));
    EXPECT_EQ(rec.max_ru, 1024);
    ASSERT_TRUE(h.run_until([] { return !rec.activated.empty(); }));
    // Checked again after the activation, which must leave the RU size from the logon in place.
    EXPECT_EQ(rec.max_ru, 1024);
    // Cut from 400 to 265, which is six bytes of TH, three of RH and 256 of RU; the segment size
    // goes from 300 to 256.
    EXPECT_EQ(rec.max_piu, 265);
    EXPECT_EQ(rec.max_seg, 256);
}

// Communication and connect status numbers beyond the tables (0x9xx progress numbers among
// them) go to the status line, which shows them as numbers; an indicator beyond the status
// line's is not shown.
TEST_F(LanClient, ActivationKeepsItsMaximumRuSize) {
    ASSERT_TRUE(logon({"--limits", "1024", "1", "265", "256", "--actlu-max-ru"}, "", h.config()));
    ASSERT_TRUE(h.run_until([] { return !rec.activated.empty(); }));
    EXPECT_EQ(rec.max_ru, 1024);
    bool traced = false;
    for (const std::string& t : rec.trace) traced = traced || t.find("actlu = 2, Max RU size = 1024") != std::string::npos;
    EXPECT_TRUE(traced);
}

TEST_F(LanClient, StatusNumbersBeyondTheTablesAreShownAsNumbers) {
    const char* script =
        "status 120 5\n"
        "status 21 0x123\n"
        "comm 0x50\n"
        "comm 0x902\n"
        "comm 3\n"
        "status 0 0x41\n";
    ASSERT_TRUE(logon({"--status", "0x77"}, script, h.config()));
    ASSERT_TRUE(h.run_until([] { return rec.has_status(3); }));
    // This symbol comes from the script's last line, so by then the lines before it have been
    // handled, and the missing indicator 120 was dropped rather than late.
    ASSERT_TRUE(h.run_until([] { return !rec.symbol.empty() && rec.symbol.back() == 0x41; }));
    for (auto [ind, value] : rec.indicators_all) EXPECT_NE(ind, 120);
    // 0x123 does not fit in a byte, so the pair also shows that the value is not cut.
    EXPECT_NE(std::find(rec.indicators_all.begin(), rec.indicators_all.end(), std::make_pair(21, 0x123)),
              rec.indicators_all.end());
    EXPECT_TRUE(rec.has_status(0x50));
    EXPECT_TRUE(rec.has_status(0x902));
    EXPECT_TRUE(rec.has_status(0x77)) << "the second connect message's number";
}

TEST_F(LanClient, CompletionsWhoseNoticeWasLostAreStillTaken) {
    ASSERT_TRUE(h.start_gateway({}));
    ASSERT_EQ(h.start_client(h.config()), 0);
    // Far more failures than the run is meant to use up: completion messages do not get posted,
    // and the passes must find finished blocks themselves.
    rec.post_failures = 100000;
    EXPECT_TRUE(h.run_until(connected));
    EXPECT_GT(ipx.deferral, 100u);
}

TEST_F(LanClient, RequestBlocksComeBackOnceAfterAConnection) {
    ASSERT_TRUE(logon({}, "", h.config()));
    request_terminate();
    ASSERT_TRUE(h.run_until([] { return has_error(0); }));
    // All but the search's timer block and the receive posted for the next connection.
    EXPECT_EQ(ncb_free_count(), ipx.ncb_count - 2);
    EXPECT_FALSE(rec.traced("is free already"));
}

TEST_F(LanClient, ResponseEntriesCutShortAreNotRead) {
    ASSERT_EQ(h.start_client(h.config()), 0);
    ASSERT_TRUE(h.run_until([] { return search.active != 0 && !search.name_ncb->ecb.inUseFlag; }));
    // One whole entry and one cut after its name.
    std::vector<uint8_t> pkt(30 + 2 + 64 + 40, 0);
    // IPX and SAP numbers go high byte first.
    auto put16 = [&](size_t at, uint16_t v) {
        pkt[at] = uint8_t(v >> 8);
        pkt[at + 1] = uint8_t(v);
    };
    // FFFF in the checksum field means that no checksum is used.
    put16(0, 0xFFFF);
    put16(2, uint16_t(pkt.size()));
    pkt[5] = 4;
    memcpy(&pkt[6], ipx.own_address, 10);
    put16(16, ipx.name_socket);
    memcpy(&pkt[18], ipx.own_address, 4);
    uint8_t src[6] = {2, 0, 0, 0, 0, 9};
    memcpy(&pkt[22], src, 6);
    // Operation 2 is a general service response.
    put16(30, 0x0002);
    for (int e = 0; e < 2; e++) {
        size_t at = 32 + 64 * size_t(e);
        put16(at, 0x0152);
        memcpy(&pkt[at + 2], "SIMGW   ", 8);
        // The address fields start 50 bytes into an entry. The second entry has only 40, so
        // writing them there would run past the packet.
        if (e == 0) {
            memcpy(&pkt[at + 50], ipx.own_address, 4);
            pkt[at + 54] = 2;
            pkt[at + 59] = 7;
            put16(at + 62, 1);
        }
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On the simulated network the UDP port is the last two bytes of the node address, high byte
    // first.
    to.sin_port = htons(uint16_t(ipx.own_address[8] << 8 | ipx.own_address[9]));
    sendto(fd, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
    ASSERT_TRUE(h.run_until([] { return rec.traced("stored addr"); }, 3000));
    int stored = 0;
    for (const auto& t : rec.trace) stored += t == "   stored addr";
    // No gateway was started, so the stored address can only come from this packet's whole entry.
    EXPECT_EQ(stored, 1);
}

TEST_F(LanClient, LocalSearchSendsNoSapQuery) {
    LANCFG cfg = h.config();
    cfg.local_search = 1;
    cfg.retry_limit = 1;
    ASSERT_EQ(h.start_client(cfg), 0);
    ASSERT_TRUE(h.run_until([] { return lan.offline != 0; }, 30000));
    // The not-found cases above expect this trace line; here it must be absent although the search
    // fails with the same error.
    EXPECT_FALSE(rec.traced("IPXScheduleEvent isb"));
    EXPECT_TRUE(has_error(0x0BED));
}

TEST(LanRequests, ABlockStillInUseIsNotIssuedAgain) {
    Harness h;
    ASSERT_EQ(h.start_client(h.config()), 0);
    NCB* n = ncb_get();
    ASSERT_NE(n, nullptr);
    n->command = N_IPX_RECEIVE;
    n->ecb.socketNumber = ipx.name_socket;
    n->ecb.fragmentCount = 1;
    n->ecb.fragmentDescriptor[0] = {n->head, 30};
    EXPECT_EQ(ncb_issue(n), 0);
    EXPECT_EQ(n->ecb.inUseFlag, NWIPX_USE_LISTENING);
    // The first request is still listening, so the second issue is refused with 0xFF, counted and
    // reported in a box.
    EXPECT_EQ(ncb_issue(n), 0xFF);
    EXPECT_EQ(ipx.in_use_refusals, 1u);
    ASSERT_FALSE(rec.boxes.empty());
    EXPECT_NE(rec.boxes.back().find("in use error: 4"), std::string::npos);
    // A late notice of an earlier completion of this block leaves the new request where it is.
    n->pending = &lan_lscb.rcv_pending;
    n->done = &lan_lscb.rcv_done;
    // Queued by hand, as a posted receive would be, so that the notice below has a block it could
    // wrongly move to rcv_done.
    ncbq_append(&lan_lscb.rcv_pending, n);
    ipx.deferral = 5;
    ipx_window_message(ECB_CMPT, 1, n->index);
    EXPECT_EQ(lan_lscb.rcv_done, nullptr);
    EXPECT_EQ(ncbq_pop(&lan_lscb.rcv_pending)->link, nullptr);
    // Cancelled before it is freed, so that no request is left listening on a block that may be
    // handed out again.
    EXPECT_EQ(ntwkio(n, N_CANCEL, 0), 0);
    EXPECT_EQ(n->ecb.inUseFlag, 0);
    ncb_free(n);
    ncb_free(n);
    EXPECT_TRUE(rec.traced("is free already")) << "a second free is refused";
}

TEST(LanSearch, TheShuffleLeavesAddressesAlreadyCalledInPlace) {
    Harness h;
    LANCFG cfg = h.config();
    cfg.random_order = 1;
    ASSERT_EQ(h.start_client(cfg), 0);
    free_gw_list();
    for (uint8_t i = 0; i < 5; i++) {
        // Byte 9, the last of the node address, holds the index, so the order after the shuffle
        // can be read back from it.
        uint8_t a[12] = {0, 0, 0, 1, 2, 0, 0, 0, 0, i, 0x81, 0x95};
        store_gw_address(a);
    }
    // Two addresses count as called already. With a draw of 1 the other three, 2 3 4, turn by one
    // place to 3 4 2.
    search.position = 2;
    search.last_query_socket = 0x0452;
    search.timer_ncb->ecb.inUseFlag = 0;
    search_random = [] { return 1; };
    lancli_random_gw(&lan_lscb);
    search_random = [] { return 0; };
    const int order[5] = {0, 1, 3, 4, 2};
    for (int i = 0; i < 5; i++) EXPECT_EQ(search.addresses[i][9], order[i]) << i;
}

// Fifty addresses are three blocks (21, 21, 8): the first or the second block comes to the
// front, the third never moves, and the front block turns by 0 to 19 places.
TEST(LanSearch, FiftyAddressesShuffleByBlockThenWithinTheFrontBlock) {
    // Static because the lambda that takes the draws captures nothing.
    static std::vector<int> draws;
    struct Case {
        int block_draw, turn_draw;
        int front_block, turn;
    };
    // The draws are reduced to their range: block draw 3 gives 3 mod 2 = 1 and turn draw 39 gives
    // 39 mod 20 = 19, while turn draw 20 comes back to 0.
    const Case cases[] = {
        {0, 0, 0, 0}, {1, 5, 1, 5}, {3, 39, 1, 19}, {2, 19, 0, 19}, {7, 20, 1, 0},
    };
    Harness h;
    LANCFG cfg = h.config();
    cfg.random_order = 1;
    ASSERT_EQ(h.start_client(cfg), 0);
    for (const Case& c : cases) {
        // The list is built anew for each case, since the shuffle before it has reordered the
        // addresses.
        free_gw_list();
        for (uint8_t i = 0; i < 50; i++) {
            uint8_t a[12] = {0, 0, 0, 1, 2, 0, 0, 0, 0, i, 0x81, 0x95};
            store_gw_address(a);
        }
        ASSERT_EQ(search.total, 50);
        search.last_query_socket = 0x0452;
        search.timer_ncb->ecb.inUseFlag = 0;
        draws = {c.block_draw, c.turn_draw};
        search_random = [] {
            int v = draws.empty() ? 0 : draws.front();
            if (!draws.empty()) draws.erase(draws.begin());
            return v;
        };
        lancli_random_gw(&lan_lscb);
        search_random = [] { return 0; };
        EXPECT_TRUE(draws.empty()) << "two draws";
        std::vector<int> want;
        // For draws 1 and 5 the front block is 21 to 41 turned by five: 26 to 41, then 21 to 25.
        // After it come 0 to 20, and 42 to 49 unmoved.
        int front = c.front_block * 21, other = c.front_block ? 0 : 21;
        for (int i = 0; i < 21; i++) want.push_back(front + (c.turn + i) % 21);
        for (int i = 0; i < 21; i++) want.push_back(other + i);
        for (int i = 42; i < 50; i++) want.push_back(i);
        std::vector<int> got;
        for (int i = 0; i < 50; i++) got.push_back(search.addresses[i][9]);
        EXPECT_EQ(got, want) << c.block_draw << " " << c.turn_draw;
    }
}

TEST(LanTimer, ElapsedTimeCountsAcrossTheWrap) {
    struct Case {
        uint16_t stamp, now, limit;
        int expired;
    };
    // A time equal to the limit has not expired; one second more has. Across the wrap the count is
    // 65535 - stamp + now: from 65530 to 5 that is 10, not the 11 of a 16-bit subtraction, so a
    // limit of 10 is passed only at 6.
    const Case cases[] = {
        {100, 105, 5, 0}, {100, 106, 5, 1}, {100, 125, 25, 0}, {100, 126, 25, 1},
        {65530, 5, 10, 0}, {65530, 6, 10, 1},
    };
    for (const Case& c : cases) {
        lan.now = c.now;
        EXPECT_EQ(timer_expired(c.stamp, c.limit), c.expired) << c.stamp << " " << c.now;
    }
}

TEST(LanErrors, TextsCarryTheEightCharacterPrefix) {
    struct Case {
        uint16_t code;
        const char* text;
    };
    // Nine bytes: the eight letters and the closing zero.
    memcpy(lan.display_name, "ABCDEFGH", 9);
    // Code 0E02 gets the general text with its number in lower-case hex, and code 0 gives an empty
    // text.
    const Case cases[] = {
        {0x0BED, "! 'ABCDEFGH': : Gateway not found."},
        {0x0F05, "'ABCDEFGH': : The UserId entered is invalid."},
        {0x0F0C, "! 'ABCDEFGH': : No LAN sessions available."},
        {0x0E02, "! 'ABCDEFGH': : Gateway connection terminated, error code e02."},
        {0, ""},
    };
    for (const Case& c : cases) {
        char out[81];
        lan_error_text(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
}

}  // namespace
