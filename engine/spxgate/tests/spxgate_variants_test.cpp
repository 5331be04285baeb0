// SPXGATE's failure and timing paths end to end: the engine on a desktop with its node, terminal
// and LAN client, the simulated gateway as a separate program. Each case checks what the user
// sees (status line through the hub, message boxes, the logon dialog, the exit code) and what
// the gateway saw (its log).
#include <algorithm>
#include <map>
#include <set>

#include "spxgate_fixture.h"
#include "terminal/terminal.h"

using namespace spxgate_e2e;

namespace {

enum { ASK_RETRY = 4, ASK_CANCEL = 2, ASK_OK = 1 };

class SpxgateVariants : public SpxgateOverIpx {
protected:
    // Session A's status line as the terminal program draws it.
    std::string status_text() {
        std::vector<uint8_t> line = status_line();
        if (line.size() != 80) return "(no status line)";
        TermScreen s{};
        memcpy(s.status, line.data(), 80);
        TermTables t;
        term_default_tables(&t);
        return term_status_text(s, t);
    }
    bool offline_shown() { return status_text().find("OFFLINE") != std::string::npos; }
    // Gone OFFLINE on the way (not started so): status number 944 beside the name.
    bool went_offline() { return offline_shown() && status_text().find("944") != std::string::npos; }
    bool box_shown(const std::string& part) {
        for (const MessageBoxRecord& b : desktop_boxes())
            if (b.text.find(part) != std::string::npos) return true;
        return false;
    }
    // The engine ends on ShutdownCE with 0, and a gateway with a script runs it to its end.
    void shut_down_cleanly(bool gateway_finishes) {
        EXPECT_EQ(shutdown_engine(), 0) << box_texts() << "hub " << hub_rc;
        EXPECT_EQ(machine_check_code, 0);
        if (gateway_finishes) EXPECT_EQ(gateway_exit(), 0) << gateway_log();
        else stop_gateway();
    }
    // The open logon dialog (dialog 200) filled in and ended with OK, or Cancel.
    bool answer_dialog(const char* user, const char* password, std::string* top_line, bool cancel = false) {
        HWND dlg = 0;
        if (!desktop_run_until([&] { return (dlg = desktop_top_dialog()) != 0; }, 60000)) return false;
        ControlState text{};
        desktop_control_state(GetDlgItem(dlg, 201), &text);
        if (top_line) *top_line = text.text;
        if (cancel) {
            desktop_click(GetDlgItem(dlg, IDCANCEL));
        } else {
            desktop_type(GetDlgItem(dlg, 202), user);
            desktop_type(GetDlgItem(dlg, 203), password);
            desktop_run();
            desktop_click(GetDlgItem(dlg, IDOK));
        }
        desktop_run_until([&] { return desktop_top_dialog() != dlg; }, 5000);
        return true;
    }
};

// ---- gateway not found and protocol faults: a box with -d (answered Cancel: OFFLINE), none without

struct OutcomeCase {
    const char* name;
    const char* gateway;               // the configured gateway name
    const char* options;               // SPXGATE's command line
    std::vector<std::string> gw_args;  // the gateway's knobs
    uint16_t retry_limit;
    const char* box;                   // part of the box's text, "" when none may be shown
    int answer;                        // the user's answer to each such box
    size_t boxes;                      // boxes shown before the checks
    const char* gateway_saw;           // in the gateway's log
    bool offline;                      // the status line ends showing OFFLINE
};
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class GatewayOutcome : public SpxgateVariants, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(GatewayOutcome, TheUserSeesWhatTheOptionAsksFor) {
    const OutcomeCase& c = GetParam();
    GatewayStore store;
    store.names = {c.gateway};
    store.retry_limit = c.retry_limit;
    write_config(store);
    ASSERT_TRUE(start_gateway("", c.gw_args));
    if (*c.box) desktop_script_box(c.box, c.answer);
    ASSERT_TRUE(start_engine(c.options));
    bool done = desktop_run_until(
        [&] {
            if (gateway_log().find(c.gateway_saw) == std::string::npos) return false;
            if (desktop_boxes().size() < c.boxes) return false;
            return !c.offline || offline_shown();
        },
        90000);
    ASSERT_TRUE(done) << gateway_log() << box_texts() << "|" << status_text() << "|";
    if (*c.box) {
        ASSERT_EQ(desktop_boxes().size(), c.boxes) << box_texts();
        for (const MessageBoxRecord& b : desktop_boxes()) {
            EXPECT_NE(b.text.find(c.box), std::string::npos) << b.text;
            EXPECT_EQ(b.flags & 0x0F, UINT(MB_RETRYCANCEL)) << "Retry or Cancel: " << b.text;
            EXPECT_NE(b.text.find("To go OFFLINE, Select Cancel."), std::string::npos) << b.text;
        }
    } else {
        EXPECT_TRUE(desktop_boxes().empty()) << box_texts();
    }
    if (c.offline) {
        // Nothing more happens while OFFLINE: the gateway hears nothing new.
        std::string before = gateway_log();
        advance(30000);
        EXPECT_EQ(gateway_log(), before);
        EXPECT_TRUE(went_offline()) << status_text();
    }
    EXPECT_EQ(desktop_task_exit_code(engine), -1) << "the engine runs on";
    shut_down_cleanly(false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayOutcome,
    ::testing::Values(
        // No gateway of the configured name: the name query is answered "not me", the SAP query
        // by a gateway of another name; the retry limit then takes the client OFFLINE.
        OutcomeCase{"NotFoundQuiet", "SIMGW", "", {"--name", "OTHER"}, 1, "", 0, 0, "query by name 'SIMGW   ': not me", true},
        OutcomeCase{"NotFoundShownWithD", "SIMGW", "-d", {"--name", "OTHER"}, 0, "Gateway not found.", ASK_CANCEL, 1,
                    "query by name 'SIMGW   ': not me", true},
        // Retry: the client goes on searching, and the box comes again for the next search.
        OutcomeCase{"NotFoundRetriedWithD", "SIMGW", "-d", {"--name", "OTHER"}, 0, "Gateway not found.", ASK_RETRY, 2,
                    "query by name 'SIMGW   ': not me", false},
        // Any gateway ("*") except one that says it is not to be polled.
        OutcomeCase{"NotPollableIsNotAnyGateway", "*", "", {"--not-pollable"}, 1, "", 0, 0, "query", true},
        // A message type the connected state does not take: the client asks to disconnect.
        OutcomeCase{"BadTypeQuiet", "SIMGW", "", {"--bad-type", "13"}, 0, "", 0, 0, "disconnect request", false},
        OutcomeCase{"BadTypeShownWithD", "SIMGW", "-d", {"--bad-type", "13"}, 0,
                    "Gateway connection terminated, error code e02.", ASK_CANCEL, 1, "disconnect request", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The configured name "*" takes any gateway of the kind.
TEST_F(SpxgateVariants, AnyGatewayNameFindsTheGateway) {
    GatewayStore store;
    store.names = {"*"};
    write_config(store);
    ASSERT_TRUE(start_gateway("wait-logon\nwait-disconnect\n"));
    ASSERT_TRUE(start_engine());
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log() << box_texts();
    EXPECT_NE(status_text().find("SIMGW"), std::string::npos) << status_text();
    shut_down_cleanly(true);
}

// ---- the logon dialog ------------------------------------------------------------------------------

// Logon mode 1, the session activated from the hub: the dialog comes first; two rejections open
// it again with the rejection's text; the third is shown in a plain box, after which the client
// calls again and the last user id and password are taken.
TEST_F(SpxgateVariants, ThreeRefusalsEndInAPlainBoxAndTheNextCallLogsOn) {
    write_config(1);
    ASSERT_TRUE(start_gateway("wait-logon\n", {"--refuse", "6", "3"}));
    desktop_script_box("The Password entered is invalid.", ASK_OK);
    ASSERT_TRUE(start_engine());
    SHUBREQ* req = hub();
    ASSERT_NE(req, nullptr);
    req->code = SHUBRQ_ACTIVATE;
    CIREQUEST(req);
    std::string top;
    ASSERT_TRUE(answer_dialog("USERA", "PWA", &top)) << gateway_log();
    EXPECT_EQ(top.rfind("Attempting connection with: ", 0), 0u) << top;
    for (const char* user : {"USERB", "USERC"}) {
        ASSERT_TRUE(answer_dialog(user, "PWB", &top)) << gateway_log() << box_texts();
        EXPECT_EQ(top, "'SIMGW   ': : The Password entered is invalid.");
    }
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 60000)) << gateway_log() << box_texts();
    EXPECT_TRUE(desktop_run_until([&] { return gateway_log_count("logon complete") == 1; }, 5000)) << gateway_log();
    ASSERT_EQ(desktop_boxes().size(), 1u) << box_texts();
    EXPECT_EQ(desktop_boxes()[0].text, "'SIMGW   ': : The Password entered is invalid.");
    EXPECT_EQ(desktop_boxes()[0].flags & 0x0F, UINT(MB_OK));
    EXPECT_EQ(desktop_top_dialog(), HWND(0)) << "no fourth dialog";
    std::string log = gateway_log();
    EXPECT_EQ(gateway_log_count("refusing logon with code 6"), 3u) << log;
    EXPECT_NE(log.find("user 'USERC' password of 3 characters"), std::string::npos) << log;
    EXPECT_NE(log.find("logon complete"), std::string::npos) << log;
    EXPECT_NE(status_text().find("SIMGW"), std::string::npos) << status_text();
    shut_down_cleanly(true);
}

TEST_F(SpxgateVariants, CancelInTheLogonDialogGoesOffline) {
    write_config();
    ASSERT_TRUE(start_gateway("", {"--refuse", "5", "9"}));
    desktop_script_box("User ID canceled", ASK_OK);
    ASSERT_TRUE(start_engine());
    std::string top;
    ASSERT_TRUE(answer_dialog("", "", &top, true)) << gateway_log();
    EXPECT_EQ(top, "Attempting connection with: SIMGW   ") << "the first dialog since the last logon";
    ASSERT_TRUE(desktop_run_until([&] { return went_offline(); }, 10000)) << status_text() << box_texts();
    ASSERT_EQ(desktop_boxes().size(), 1u) << box_texts();
    EXPECT_EQ(desktop_boxes()[0].text, "User ID canceled, Press ONLINE TOGGLE to try again.");
    advance(30000);
    EXPECT_EQ(gateway_log_count("logon: mode"), 1u) << "no call while OFFLINE\n" << gateway_log();
    EXPECT_EQ(desktop_top_dialog(), HWND(0));
    shut_down_cleanly(false);
}

// ---- retries on the virtual clock ------------------------------------------------------------------

// Two configured gateways, neither there: one cycle is a search for each; between cycles the
// client waits more than the interval; at the limit it goes OFFLINE. Limit 0 retries for ever.
struct RetryCase {
    const char* name;
    uint16_t limit;
    size_t cycles;  // cycles watched
    bool offline;
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }
class Retries : public SpxgateVariants, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(Retries, CyclesAreSpacedByTheIntervalUpToTheLimit) {
    const RetryCase& c = GetParam();
    GatewayStore store;
    store.names = {"GWONE", "GWTWO"};
    store.retry_limit = c.limit;
    store.retry_interval = 10;
    write_config(store);
    ASSERT_TRUE(start_gateway(""));
    ASSERT_TRUE(start_engine());
    // Each search start (virtual time, gateway index) and each start of a wait between cycles.
    std::vector<std::pair<DWORD, int>> searches;
    std::vector<DWORD> waits;
    uint8_t was_active = 0, was_waiting = 0;
    int was_index = -1;
    // Nothing answers any query by name: the searches run on the virtual clock alone. One search
    // can end and the next begin within one step, so a new index counts as a new search too.
    bool done = advance_until(
        [&] {
            if (search.active && (!was_active || lan.gw_index != was_index))
                searches.push_back({desktop_now_ms(), lan.gw_index});
            if (lan.retry_waiting && !was_waiting) waits.push_back(desktop_now_ms());
            was_active = search.active;
            was_index = lan.gw_index;
            was_waiting = lan.retry_waiting;
            // Without a limit the cycles go on: the first search of one more cycle ends the watch.
            return c.offline ? lan.offline != 0 : searches.size() > 2 * c.cycles;
        },
        200000);
    ASSERT_TRUE(done) << searches.size() << " searches\n" << gateway_log();
    ASSERT_EQ(searches.size(), 2 * c.cycles + (c.offline ? 0 : 1));
    for (size_t i = 0; i < searches.size(); i++) EXPECT_EQ(searches[i].second, int(i % 2)) << i;
    ASSERT_GE(waits.size(), c.cycles - 1);
    for (size_t k = 1; k < searches.size() / 2; k++) {
        DWORD waited = searches[2 * k].first - waits[k - 1];
        EXPECT_GE(waited, 10000u) << "cycle " << k;
        EXPECT_LE(waited, 12000u) << "cycle " << k;
    }
    // The gateway heard the names in that order.
    desktop_run_until([&] { return gateway_log_count("query by name '") >= 2 * c.cycles; }, 5000);
    std::string log = gateway_log();
    std::vector<char> order;
    for (size_t at = log.find("query by name '"); at != std::string::npos; at = log.find("query by name '", at + 1))
        order.push_back(log[at + 17]);
    std::vector<char> want;
    for (size_t i = 0; i < c.cycles; i++) want.insert(want.end(), {'O', 'T'});
    EXPECT_EQ(std::string(order.begin(), order.end()).substr(0, want.size()), std::string(want.begin(), want.end()));
    if (c.offline) {
        EXPECT_TRUE(went_offline()) << status_text();
        EXPECT_EQ(lan.retry_count, 0);
    } else {
        EXPECT_FALSE(lan.offline);
    }
    shut_down_cleanly(false);
}
INSTANTIATE_TEST_SUITE_P(Cases, Retries,
                         ::testing::Values(RetryCase{"LimitTwo", 2, 2, true}, RetryCase{"NoLimit", 0, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- keep-alive ------------------------------------------------------------------------------------

struct KeepAliveCase {
    const char* name;
    const char* options;
    DWORD silence_ms;
    size_t keep_alives;
};
void PrintTo(const KeepAliveCase& c, std::ostream* os) { *os << c.name; }
class KeepAlive : public SpxgateVariants, public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(KeepAlive, SentInTheSixthSecondOfSilenceAndEverySixAfter) {
    write_config();
    ASSERT_TRUE(start_gateway("wait-logon\nwait-disconnect\n"));
    ASSERT_TRUE(start_engine(GetParam().options));
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
    desktop_run_until([] { return false; }, 300);  // the logon's last acknowledgements
    // The silence on the virtual clock alone; when the client has sent a keep-alive (its stamp
    // moves), the gateway's acknowledgement is let in at the real clock's pace.
    DWORD start = desktop_now_ms();
    std::vector<DWORD> seen;
    auto elapsed = [&] { return desktop_now_ms() - start; };
    while (elapsed() < GetParam().silence_ms) {
        uint16_t stamp = lan.keep_alive_stamp;
        advance_until([&] { return lan.keep_alive_stamp != stamp || elapsed() >= GetParam().silence_ms; },
                      GetParam().silence_ms);
        if (lan.keep_alive_stamp == stamp) continue;
        seen.push_back(elapsed());
        desktop_run_until([] { return false; }, 300);
    }
    EXPECT_TRUE(lan_lscb.connected);
    shut_down_cleanly(true);
    EXPECT_EQ(gateway_log_count("keep-alive"), GetParam().keep_alives) << gateway_log();
    ASSERT_EQ(seen.size(), GetParam().keep_alives);
    if (seen.size() >= 1) {
        EXPECT_GE(seen[0], 5000u) << "in the sixth second";
        EXPECT_LE(seen[0], 6100u);
    }
    if (seen.size() >= 2) {
        EXPECT_GE(seen[1] - seen[0], 5000u) << "six seconds later";
        EXPECT_LE(seen[1] - seen[0], 7000u);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, KeepAlive,
                         ::testing::Values(KeepAliveCase{"Default", "", 13500, 2}, KeepAliveCase{"Option0", "-0", 8000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the call timer --------------------------------------------------------------------------------

// The first answer names a node that is not there, and the library would go on trying for a
// minute: the client hangs the call up in its 26th second and calls the next address.
TEST_F(SpxgateVariants, ACallNotAnsweredIsHungUpAfterTwentyFiveSeconds) {
    write_config();
    ASSERT_TRUE(start_gateway("wait-logon\nwait-disconnect\n", {"--ghosts", "1"}));
    configure_ipx("", 60);
    ASSERT_TRUE(start_engine());
    // Discovery with the gateway in real time; the unanswered call on the virtual clock alone.
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.state == lancli_call_wait; }, 20000)) << gateway_log();
    DWORD call_at = desktop_now_ms();
    ASSERT_TRUE(advance_until([] { return lan_lscb.state != lancli_call_wait; }, 60000));
    DWORD left_at = desktop_now_ms();
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
    EXPECT_GE(left_at - call_at, 25000u);
    EXPECT_LE(left_at - call_at, 27000u);
    EXPECT_EQ(gateway_log_count("connection "), 1u) << "one connection, the second call's\n" << gateway_log();
    EXPECT_TRUE(desktop_boxes().empty()) << box_texts();
    EXPECT_NE(status_text().find("SIMGW"), std::string::npos) << status_text();
    shut_down_cleanly(true);
}

// ---- the status line's column-0 symbol -------------------------------------------------------------

// The connect message shows the connected symbol; a status message with indicator 0 puts its
// ASCII character into column 0 of the status line; another indicator shows the value.
TEST_F(SpxgateVariants, AStatusMessageSetsTheColumnZeroSymbol) {
    write_config();
    ASSERT_TRUE(start_gateway("wait-logon\nsleep 300\nstatus 0 0x41\nstatus 21 0x123\nwait-disconnect\n"));
    ASSERT_TRUE(start_engine());
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
    std::vector<uint8_t> line = status_line();
    ASSERT_EQ(line.size(), 80u);
    EXPECT_EQ(line[0], 0xFC) << "the connected symbol";
    ASSERT_TRUE(desktop_run_until([&] { return status_line()[0] != 0xFC; }, 20000)) << gateway_log();
    EXPECT_EQ(status_line()[0], 0xA0) << "buffer code of A";
    EXPECT_EQ(status_text()[0], 'A');
    // Indicator 21 shows the message's value as the status number.
    EXPECT_TRUE(desktop_run_until([&] { return status_text().find("123") != std::string::npos; }, 20000))
        << status_text();
    shut_down_cleanly(true);
}

}  // namespace

// ---- the capture of a run ----------------------------------------------------------------------------

namespace capture {

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

struct Frame {
    std::vector<uint8_t> bytes;
};

// The frames of a pcap file (microsecond, little-endian form, as the library writes it).
std::vector<Frame> read_pcap(const std::string& path) {
    std::string raw = read_file(path);
    std::vector<Frame> frames;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
    size_t n = raw.size(), at = 24;
    if (n < 24 || le32(p) != 0xA1B2C3D4u) return frames;
    while (at + 16 <= n) {
        uint32_t incl = le32(p + at + 8);
        at += 16;
        if (at + incl > n) break;
        frames.push_back({std::vector<uint8_t>(p + at, p + at + incl)});
        at += incl;
    }
    return frames;
}

// The PIUs that the gateway messages of a capture carry, each once (an SPX packet sent again has
// the sequence number of the first sending). Gateway data (type 4) that continues a BIU holds
// three bytes in the RH's place; they are not part of the PIU.
struct Piu {
    bool inbound;
    std::vector<uint8_t> bytes;
};
std::vector<Piu> pius_of(const std::vector<Frame>& frames, int* logon_replies, std::string* password_field) {
    std::vector<Piu> pius;
    std::set<std::vector<uint8_t>> seen;
    for (const Frame& f : frames) {
        const std::vector<uint8_t>& b = f.bytes;
        if (b.size() < 14 + 42 || be16(&b[12]) != 0x8137) continue;
        const uint8_t* ipx = &b[14];
        if (ipx[5] != 5) continue;  // not SPX
        const uint8_t* spx = ipx + 30;
        if (spx[0] & 0x80) continue;  // system packet: no data
        std::vector<uint8_t> key(ipx + 18, ipx + 30);  // source network, node, socket
        key.push_back(spx[2]);                          // the connection
        key.push_back(spx[3]);
        key.push_back(spx[6]);
        key.push_back(spx[7]);
        if (!seen.insert(key).second) continue;
        size_t ipx_len = be16(ipx + 2);
        if (ipx_len > b.size() - 14 || ipx_len < 42 + 3) continue;
        const uint8_t* m = spx + 12;
        size_t data = ipx_len - 42;
        size_t len = size_t(m[1] | m[2] << 8);
        if (len < 3 || len > data) continue;
        if (m[0] == 1) {
            (*logon_replies)++;
            if (len >= 26) *password_field = std::string(reinterpret_cast<const char*>(m + 17), 9);
        }
        if (m[0] != 4 && m[0] != 5) continue;
        std::vector<uint8_t> piu(m + 3, m + len);
        if (piu.size() < 6) continue;
        if (m[0] == 4 && !(piu[0] & 0x08) && piu.size() >= 9) piu.erase(piu.begin() + 6, piu.begin() + 9);
        pius.push_back({m[0] == 4, piu});
    }
    return pius;
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; i++) s += char(v >> (8 * i));
}
void put16(std::string& s, uint16_t v) {
    s += char(v);
    s += char(v >> 8);
}
// Each PIU as an exported PDU (link type 252) for the "sna" dissector.
void write_sna_pcap(const std::string& path, const std::vector<Piu>& pius) {
    std::string s;
    put32(s, 0xA1B2C3D4u);
    put16(s, 2);
    put16(s, 4);
    put32(s, 0);
    put32(s, 0);
    put32(s, 65535);
    put32(s, 252);
    uint32_t t = 0;
    for (const Piu& p : pius) {
        std::string rec;
        rec += std::string("\x00\x0c\x00\x04sna\x00", 8);  // protocol name tag, big-endian, padded
        rec += std::string("\x00\x00\x00\x00", 4);          // end of tags
        rec.append(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
        put32(s, ++t);
        put32(s, 0);
        put32(s, uint32_t(rec.size()));
        put32(s, uint32_t(rec.size()));
        s += rec;
    }
    std::ofstream(path, std::ios::binary) << s;
}

std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    *status = pclose(f);
    return out;
}

}  // namespace capture

// A whole run (discovery, a refused logon, the dialog, logon, BIND, SDT, a screen, Enter, the
// orderly end) with the library's capture and the engine's trace file: the capture decodes as
// IPX, SPX and SAP; the SNA PIUs inside its gateway messages decode as SNA; neither the capture
// nor the trace shows the password.
TEST_F(SpxgateVariants, ACaptureOfARunDecodesAndHidesThePassword) {
    if (system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";
    const char* script =
        "wait-logon\n"
        "bind 2 2\n"
        "expect-rsp 2 +\n"
        "sdt 2\n"
        "expect-rsp 2 +\n"
        "write 2 f5c31140401df0d3d6c7d6d51d4013\n"
        "expect 2 7d404a1140c7c1c2c3\n"
        "wait-disconnect\n";
    write_config(1);
    ASSERT_TRUE(start_gateway(script, {"--user", "USER1", "--password", "SECRET7", "--sap-only"}));
    std::string pcap = dir + "/run.pcap";
    configure_ipx(pcap, 8);
    ASSERT_TRUE(start_engine("-td"));
    ASSERT_TRUE(answer_dialog("USER1", "SECRET7", nullptr)) << gateway_log();
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
    SHUBREQ* req = hub();
    ASSERT_NE(req, nullptr);
    req->code = SHUBRQ_CONNECT;
    CIREQUEST(req);
    ASSERT_TRUE(desktop_run_until([&] { return gateway_log().find("line 6: expect matched") == std::string::npos &&
                                               gateway_log().find("line 5: expect-rsp matched") != std::string::npos; },
                                  20000))
        << gateway_log();
    desktop_run_until([] { return false; }, 500);
    for (WORD key : {WORD('A'), WORD('B'), WORD('C'), WORD(0x800A)}) {
        req->code = SHUBRQ_SENDKEY;
        req->arg1 = key;
        CIREQUEST(req);
        desktop_run();
    }
    ASSERT_TRUE(desktop_run_until([&] { return gateway_log().find("line 7: expect matched") != std::string::npos; },
                                  20000))
        << gateway_log();
    shut_down_cleanly(true);
    configure_ipx("", 8);  // the capture ends

    int status = 0;
    std::string ipx = capture::run("timeout 60 tshark -r " + pcap + " -V 2>&1", &status);
    ASSERT_EQ(status, 0) << ipx;
    EXPECT_NE(ipx.find("Internetwork Packet eXchange"), std::string::npos);
    EXPECT_NE(ipx.find("Sequenced Packet eXchange"), std::string::npos);
    EXPECT_NE(ipx.find("Service Advertisement Protocol"), std::string::npos);
    EXPECT_NE(ipx.find("0x0152"), std::string::npos);
    EXPECT_EQ(ipx.find("Malformed"), std::string::npos);

    int replies = 0;
    std::string password_field;
    std::vector<capture::Piu> pius = capture::pius_of(capture::read_pcap(pcap), &replies, &password_field);
    EXPECT_EQ(replies, 2) << "the refused logon and the accepted one";
    EXPECT_EQ(password_field, std::string(9, '*'));
    bool bind = false, read_modified = false;
    for (const capture::Piu& p : pius) {
        if (p.inbound && p.bytes.size() > 9 && p.bytes[9] == 0x31) bind = true;
        if (!p.inbound && p.bytes.size() > 9 && p.bytes[9] == 0x7D) read_modified = true;
    }
    EXPECT_TRUE(bind && read_modified) << pius.size() << " PIUs";
    std::string sna = dir + "/sna.pcap";
    capture::write_sna_pcap(sna, pius);
    std::string fields = capture::run("timeout 60 tshark -r " + sna +
                                          " -T fields -E separator=, -e frame.number -e sna.th.fid -e sna.th.daf"
                                          " -e _ws.malformed 2>/dev/null",
                                      &status);
    ASSERT_EQ(status, 0) << fields;
    EXPECT_EQ(fields.find("alformed"), std::string::npos) << fields;
    std::istringstream lines(fields);
    size_t decoded = 0;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        for (std::string x; std::getline(ls, x, ',');) f.push_back(x);
        ASSERT_GE(f.size(), 3u) << line;
        EXPECT_EQ(f[1], "0x02") << "FID2: " << line;
        EXPECT_TRUE(f.size() < 4 || f[3].empty()) << line;
        decoded++;
    }
    EXPECT_EQ(decoded, pius.size()) << fields;
    EXPECT_GE(decoded, 7u) << "BIND, SDT, their responses, the write, its response, the Read Modified";

    // Neither the capture nor the trace holds the password, in text or as hex.
    std::string trace = read_file(dir + "/zurtrace.001");
    ASSERT_FALSE(trace.empty());
    EXPECT_NE(trace.find("2a 2a 2a 2a 2a 2a 2a 2a 2a"), std::string::npos) << "the masked field is dumped";
    std::string raw = read_file(pcap);
    EXPECT_NE(raw.find("USER1"), std::string::npos);
    for (const std::string& secret : {std::string("SECRET7"), std::string("53 45 43 52 45 54 37"),
                                      std::string("53454352455437")}) {
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
        std::string lower = trace;
        for (char& ch : lower) ch = char(tolower(uint8_t(ch)));
        std::string s = secret;
        for (char& ch : s) ch = char(tolower(uint8_t(ch)));
        EXPECT_EQ(lower.find(s), std::string::npos) << secret;
    }
}

namespace {

enum : WORD { KEY_ONLINE_TOGGLE = 0x8255 };

// Started OFFLINE: no request reaches the network until ONLINE TOGGLE; then the client searches
// and logs on. ONLINE TOGGLE while connected disconnects and goes OFFLINE; once more, and the
// client calls the same gateway again.
TEST_F(SpxgateVariants, OnlineToggleTakesTheEngineOfflineAndBack) {
    GatewayStore store;
    store.start_offline = 1;
    write_config(store);
    ASSERT_TRUE(start_gateway("wait-logon\nwait-disconnect\nwait-logon\nwait-disconnect\n"));
    ASSERT_TRUE(start_engine());
    ASSERT_TRUE(desktop_run_until([&] { return hub() != nullptr; }, 5000));
    advance(10000);
    EXPECT_EQ(gateway_log_count("query"), 0u) << gateway_log();
    EXPECT_TRUE(offline_shown()) << "from the start\n" << status_text();

    press(KEY_ONLINE_TOGGLE);
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log() << box_texts();
    EXPECT_NE(status_text().find("SIMGW"), std::string::npos) << status_text();

    press(KEY_ONLINE_TOGGLE);
    ASSERT_TRUE(desktop_run_until([&] { return !lan_lscb.connected && went_offline(); }, 20000))
        << status_text() << gateway_log();
    EXPECT_TRUE(desktop_run_until([&] { return gateway_log_count("client terminated the connection") == 1; }, 5000))
        << "an orderly disconnect\n" << gateway_log();
    EXPECT_EQ(gateway_log_count("disconnect request"), 1u) << gateway_log();
    advance(10000);
    EXPECT_EQ(gateway_log_count("logon complete"), 1u) << "nothing while OFFLINE\n" << gateway_log();

    press(KEY_ONLINE_TOGGLE);
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log() << box_texts();
    EXPECT_TRUE(desktop_run_until([&] { return gateway_log_count("logon complete") == 2; }, 5000)) << gateway_log();
    EXPECT_EQ(gateway_log_count("query"), 1u) << "the stored address is called again, without a search\n"
                                              << gateway_log();
    EXPECT_TRUE(desktop_boxes().empty()) << box_texts();
    shut_down_cleanly(true);
}

// The hub's reset request (an emulator's reconnect): an OFFLINE engine goes online and finds the
// gateway; a connected one ends its connection and calls the same gateway again.
TEST_F(SpxgateVariants, HubResetReconnectsAnOfflineEngine) {
    GatewayStore store;
    store.start_offline = 1;
    write_config(store);
    ASSERT_TRUE(start_gateway("wait-logon\nwait-disconnect\nwait-logon\nwait-disconnect\n"));
    ASSERT_TRUE(start_engine());
    ASSERT_TRUE(desktop_run_until([&] { return hub() != nullptr; }, 5000));
    advance(10000);
    ASSERT_TRUE(offline_shown()) << status_text();
    EXPECT_EQ(gateway_log_count("query"), 0u) << gateway_log();
    auto reset = [&] {
        SHUBREQ* req = hub();
        req->code = SHUBRQ_RESET;
        EXPECT_EQ(CIREQUEST(req)->rc, SHUB_RC_OK);
        desktop_run();
    };

    reset();
    EXPECT_FALSE(lan.offline);
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log() << box_texts();
    EXPECT_NE(status_text().find("SIMGW"), std::string::npos) << status_text();

    reset();
    ASSERT_TRUE(desktop_run_until([&] { return gateway_log_count("logon complete") == 2 && lan_lscb.connected; },
                                  20000))
        << gateway_log() << box_texts();
    EXPECT_EQ(gateway_log_count("disconnect request"), 1u) << gateway_log();
    EXPECT_EQ(gateway_log_count("query"), 1u) << "the same gateway is called again, without a search\n"
                                              << gateway_log();
    EXPECT_TRUE(desktop_boxes().empty()) << box_texts();
    shut_down_cleanly(true);
}

// A gateway killed while the engine is connected, then started again. With searches left the
// engine finds it by itself; once the configured searches are used up it goes OFFLINE (944 on
// the status line), and ONLINE TOGGLE finds the gateway again.
struct KilledCase {
    const char* name;
    uint16_t retry_limit;
    bool restart_before_offline;
};
void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.name; }
class KilledGateway : public SpxgateVariants, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(KilledGateway, IsReportedAndFoundAgainOnceRestarted) {
    const KilledCase& c = GetParam();
    GatewayStore store;
    store.retry_limit = c.retry_limit;
    store.retry_interval = 2;
    write_config(store);
    ASSERT_TRUE(start_gateway("wait-logon\nsleep 30000\n"));
    ASSERT_TRUE(start_engine());
    ASSERT_TRUE(desktop_run_until([&] { return lan_lscb.connected && gateway_log_count("logon complete") == 1; },
                                  20000))
        << gateway_log();
    kill(gw_pid, SIGKILL);
    waitpid(gw_pid, nullptr, 0);
    gw_pid = -1;
    ASSERT_TRUE(desktop_run_until([] { return !lan_lscb.connected; }, 60000)) << box_texts();
    EXPECT_TRUE(box_shown("Gateway connection terminated.")) << box_texts();
    if (!c.restart_before_offline) {
        ASSERT_TRUE(desktop_run_until([&] { return went_offline(); }, 120000)) << status_text() << box_texts();
        advance(10000);
        EXPECT_TRUE(lan.offline) << "OFFLINE until the user says otherwise";
    }
    std::remove((dir + "/ready").c_str());  // the new gateway's, not the old one's
    ASSERT_TRUE(start_gateway("wait-logon\nwait-disconnect\n"));
    if (!c.restart_before_offline) press(KEY_ONLINE_TOGGLE);
    ASSERT_TRUE(desktop_run_until([&] { return lan_lscb.connected && gateway_log_count("logon complete") == 2; }, 60000))
        << gateway_log() << box_texts() << status_text();
    EXPECT_NE(status_text().find("SIMGW"), std::string::npos) << status_text();
    shut_down_cleanly(true);
}
INSTANTIATE_TEST_SUITE_P(Cases, KilledGateway,
                         ::testing::Values(KilledCase{"SearchesLeft", 0, true},
                                           KilledCase{"SearchesUsedUpThenOnlineToggle", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The gateway ending the connection is always reported, unless -z says not to.
struct EndedCase {
    const char* name;
    const char* options;
    bool notice;
};
void PrintTo(const EndedCase& c, std::ostream* os) { *os << c.name; }
class GatewayEnds : public SpxgateVariants, public ::testing::WithParamInterface<EndedCase> {};

TEST_P(GatewayEnds, TheNoticeFollowsOptionZ) {
    write_config();
    ASSERT_TRUE(start_gateway("wait-logon\nterminate\n"));
    ASSERT_TRUE(start_engine(GetParam().options));
    // The client calls again at once (the gateway answers the search at once too).
    ASSERT_TRUE(desktop_run_until([&] { return gateway_log_count("logon complete") >= 2 && lan_lscb.connected; }, 20000))
        << gateway_log() << box_texts();
    if (GetParam().notice) {
        ASSERT_EQ(desktop_boxes().size(), 1u) << box_texts();
        EXPECT_EQ(desktop_boxes()[0].text, "Gateway connection terminated.");
    } else {
        EXPECT_TRUE(desktop_boxes().empty()) << box_texts();
    }
    EXPECT_FALSE(lan.offline) << "the client looks for a gateway again";
    shut_down_cleanly(true);
}
INSTANTIATE_TEST_SUITE_P(Cases, GatewayEnds,
                         ::testing::Values(EndedCase{"Notice", "", true}, EndedCase{"OptionZ", "-z", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
