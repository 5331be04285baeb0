// SPXGATE on a desktop over the LAN client, against the simulated gateway and host: discovery by
// name, call, logon, LU activation, BIND, SDT and an Erase/Write of a logon screen that a hub
// client reads from session A; ShutdownCE then disconnects cleanly (type 7, then 20).
#include <algorithm>
#include <cctype>

#include "gdi/surface.h"
#include "spxgate_fixture.h"

using namespace spxgate_e2e;

namespace {

TEST_F(SpxgateOverIpx, LogonScreenReachesTheSessionAndShutdownDisconnectsCleanly) {
    const char* script =
        "wait-logon\n"
        "bind 2 2\n"
        "expect-rsp 2 +\n"
        "sdt 2\n"
        "expect-rsp 2 +\n"
        // Erase/Write: a protected field "LOGON", an input field after it with the cursor in it.
        "write 2 f5c31140401df0d3d6c7d6d51d4013\n"
        // The Read Modified of Enter after "ABC": AID, cursor (10), SBA to the field (7), data.
        "expect 2 7d404a1140c7c1c2c3\n"
        "wait-disconnect\n";
    write_config();
    ASSERT_TRUE(start_gateway(script));
    engine = HINSTANCE(WinExec("SPXGATE -td", SW_SHOWMINNOACTIVE));
    ASSERT_GE(engine, 32);
    bool up = desktop_run_until([] { return lan_lscb.connected != 0; }, 20000);
    std::string boxes;
    for (const MessageBoxRecord& b : desktop_boxes()) boxes += b.text + "\n";
    std::ifstream tf(dir + "/zurtrace.001");
    std::stringstream trace;
    trace << tf.rdbuf();
    ASSERT_TRUE(up) << gateway_log() << "engine exit " << desktop_task_exit_code(engine) << "\n"
                    << boxes << "seconds " << seconds_counter << " task " << ipx.task_id << "\n"
                    << "state1 " << (lan_lscb.state == lancli_rcv_conn_msg1) << " rcv_done " << (void*)lan_lscb.rcv_done
                    << " rcv_pending " << (void*)lan_lscb.rcv_pending << " rcvs " << lan_lscb.receives_outstanding
                    << " conn " << lan_lscb.conn_id << " busy " << queue_busy << " deferral " << ipx.deferral
                    << " free " << ncb_free_count() << "\n"
                    << trace.str().substr(0, 6000);
    EXPECT_STREQ(lan.display_name, "SIMGW   ");

    SHUBRESULT* reg = CIREGISTER("tester");
    ASSERT_EQ(reg->rc, SHUB_RC_OK);
    SHUBRESULT* opened = CIOPENSESSION(reg->q.id, WORD('A'), 0, 0);
    ASSERT_EQ(opened->rc, SHUB_RC_OK);
    SHUBREQ* req = opened->p.req;
    req->code = SHUBRQ_CONNECT;
    CIREQUEST(req);
    // The host's screen: the buffer holds something other than nulls once the write is applied.
    bool shown = desktop_run_until(
        [&] {
            req->code = SHUBRQ_PSREADBEGIN;
            req->arg1 = 0;
            req->arg2 = 0;
            req->arg3 = 25;
            SHUBRESULT* r = CIREQUEST(req);
            bool some = false;
            if (r->rc == SHUB_RC_OK && r->p.cells)
                for (int i = 0; i < 80 && !some; i++) some = r->p.cells[i] != 0 && r->p.cells[i] != 0x10;
            req->code = SHUBRQ_PSREADEND;
            CIREQUEST(req);
            return some;
        },
        20000);
    if (!shown) {
        std::ifstream tf2(dir + "/zurtrace.001");
        std::stringstream t2;
        t2 << tf2.rdbuf();
        std::string all = t2.str();
        ADD_FAILURE() << all.substr(all.size() > 4000 ? all.size() - 4000 : 0) << "\nPIUs in " << lan.pius_in << " out " << lan.pius_out
                      << " pending " << inbound_pending() << " mc " << machine_check_code << " mus free "
                      << mu_pool.muqcnt << " in use " << mu_pool.in_use << " grow failed " << mu_pool.grow_failed
                      << " state " << (lan_lscb.state == lancli_connected) << " rcv_done " << (void*)lan_lscb.rcv_done
                      << " rcvs " << lan_lscb.receives_outstanding << " conn " << lan_lscb.conn_id
                      << " first use " << int(lan_lscb.rcv_done ? lan_lscb.rcv_done->ecb.inUseFlag : -1)
                      << " cc " << int(lan_lscb.rcv_done ? lan_lscb.rcv_done->ecb.completionCode : -1)
                      << " cmd " << int(lan_lscb.rcv_done ? lan_lscb.rcv_done->command : -1)
                      << " next " << (void*)(lan_lscb.rcv_done ? lan_lscb.rcv_done->link : nullptr)
                      << " pending " << (void*)lan_lscb.rcv_pending << " busy " << queue_busy
                      << " passes? seconds " << seconds_counter << " terminating " << terminating;
    }
    EXPECT_TRUE(shown) << gateway_log();

    for (WORD key : {WORD('A'), WORD('B'), WORD('C'), WORD(0x800A)}) {
        req->code = SHUBRQ_SENDKEY;
        req->arg1 = key;
        EXPECT_EQ(CIREQUEST(req)->rc, SHUB_RC_OK);
        desktop_run();
    }
    EXPECT_TRUE(desktop_run_until([&] { return gateway_log().find("line 7: expect matched") != std::string::npos; }, 20000))
        << gateway_log();

    req->code = SHUBRQ_SHUTDOWNCE;
    EXPECT_EQ(CIREQUEST(req)->rc, SHUB_RC_OK);
    EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000));
    EXPECT_EQ(gateway_exit(), 0) << gateway_log();
    std::string log = gateway_log();
    EXPECT_NE(log.find("disconnect request"), std::string::npos) << log;
    EXPECT_NE(log.find("client terminated the connection"), std::string::npos) << log;
}

TEST_F(SpxgateOverIpx, AGatewayThatVanishesIsReportedAndSearchedForAgain) {
    write_config();
    ASSERT_TRUE(start_gateway("wait-logon\nvanish\n"));
    engine = HINSTANCE(WinExec("SPXGATE", SW_SHOWMINNOACTIVE));
    ASSERT_GE(engine, 32);
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
    // The keep-alive goes unanswered: the connection fails, and the engine looks again.
    EXPECT_TRUE(desktop_run_until([] { return !lan_lscb.connected && search.active; }, 60000)) << gateway_log();
    EXPECT_EQ(desktop_task_exit_code(engine), -1) << "the engine runs on";
    EXPECT_EQ(machine_check_code, 0);
    SHUBRESULT* reg = CIREGISTER("tester");
    SHUBRESULT* opened = CIOPENSESSION(reg->q.id, WORD('A'), 0, 0);
    ASSERT_EQ(opened->rc, SHUB_RC_OK);
    opened->p.req->code = SHUBRQ_SHUTDOWNCE;
    EXPECT_EQ(CIREQUEST(opened->p.req)->rc, SHUB_RC_OK);
    EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000));
}

TEST_F(SpxgateOverIpx, RefusedUserIdOpensTheDialogAndTheNewOneLogsOn) {
    write_config(1);
    ASSERT_TRUE(start_gateway("wait-logon\n", {"--user", "NEWU", "--password", "PW2"}));
    engine = HINSTANCE(WinExec("SPXGATE", SW_SHOWMINNOACTIVE));
    ASSERT_GE(engine, 32);
    HWND dlg = 0;
    ASSERT_TRUE(desktop_run_until([&] { return (dlg = desktop_top_dialog()) != 0; }, 20000)) << gateway_log();
    ControlState text{};
    desktop_control_state(GetDlgItem(dlg, 201), &text);
    // No dialog came before this one (the session was not activated from the hub), so it is the
    // first: it names the gateway being called.
    EXPECT_EQ(text.text, "Attempting connection with: SIMGW   ");
    desktop_type(GetDlgItem(dlg, 202), "NEWU");
    desktop_type(GetDlgItem(dlg, 203), "PW2");
    desktop_run();
    desktop_click(GetDlgItem(dlg, IDOK));
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
    std::string log = gateway_log();
    EXPECT_NE(log.find("refusing logon with code 5"), std::string::npos) << log;
    EXPECT_NE(log.find("user 'NEWU' password of 3 characters"), std::string::npos) << log;
    SHUBRESULT* reg = CIREGISTER("tester");
    SHUBRESULT* opened = CIOPENSESSION(reg->q.id, WORD('A'), 0, 0);
    ASSERT_EQ(opened->rc, SHUB_RC_OK);
    opened->p.req->code = SHUBRQ_SHUTDOWNCE;
    CIREQUEST(opened->p.req);
    EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000));
    EXPECT_EQ(gateway_exit(), 0) << gateway_log();
}

// Every start-up failure ends with its message and exit status (shown in hexadecimal), never a
// crash; the first cases fail before the LAN client exists, in a process where no engine ran.
TEST_F(SpxgateOverIpx, StartUpFailuresEndWithTheirMessage) {
    struct Case {
        const char* what;
        bool store;
        const char* record_options;
        const char* options;
        bool spx_absent;
        int socket_limit;
        int exit;
        const char* box;
    };
    const Case cases[] = {
        {"bad trace option", false, "", "-t", false, 0, 96, "SPXGATE04 E Invalid trace parameter specified -t"},
        {"no configuration store", false, "", "", false, 0, 7104, "Cannot read configuration file: 7104."},
        {"unknown option", true, "", "-q", false, 0, 96, "SPXGATE04 E Invalid parameter specified -q"},
        {"record word without '-'", true, "tx", "", false, 0, 96, "SPXGATE04 E Invalid parameter specified -"},
        {"IPX/SPX not loaded", true, "", "", true, 0, 0x624, "SPXGATE24 E IPX/SPX Interface is not loaded:0"},
        {"name socket not opened", true, "", "", false, 1, 0x6FE, "SPXGATE25 E IPX/SPX Socket error=fe "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        desktop_boxes_clear();
        std::remove(sitecfg_default_file());
        if (k.store) {
            GatewayStore s;
            s.options = k.record_options;
            write_config(s);
        }
        nwipx_knob_absent(k.spx_absent);
        nwipx_knob_socket_limit(k.socket_limit);
        engine = HINSTANCE(WinExec((std::string("SPXGATE ") + k.options).c_str(), SW_SHOWMINNOACTIVE));
        ASSERT_GE(engine, 32);
        desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 5000);
        EXPECT_EQ(desktop_task_exit_code(engine), 0);
        std::string boxes;
        for (const MessageBoxRecord& b : desktop_boxes()) boxes += "[" + b.text + "]\n";
        char status[32];
        snprintf(status, sizeof status, "[Exit Error: %x]", k.exit);
        EXPECT_NE(boxes.find(status), std::string::npos) << boxes;
        // A configuration read error names the store file on a line of its own.
        std::string box = std::string(k.box) + (k.exit == 7104 ? std::string("\n") + sitecfg_default_file() : "");
        EXPECT_NE(boxes.find("[" + box + "]"), std::string::npos) << boxes;
        EXPECT_EQ(boxes.find("27 E Initialization error"), std::string::npos) << boxes;
        EXPECT_EQ(ipx.task_id, 0u) << "the library is shut down";
        engine = 0;
    }
}

// SSCP-LU data is answered RU by RU as each RU asks: a chain of three RUs of which only the last
// asks for a definite response draws exactly one response on the wire, and all three reach the
// screen.
TEST_F(SpxgateOverIpx, SscpChainDrawsOneResponseForTheRuThatAsks) {
    write_config();
    ASSERT_TRUE(start_gateway("wait-logon\nsscp-chain 2 C1C2 C3C4 C5C6\nexpect-rsp 2 +\nsleep 1500\n"
                              "expect-none 2\nwait-disconnect\n"));
    engine = HINSTANCE(WinExec("SPXGATE", SW_SHOWMINNOACTIVE));
    ASSERT_GE(engine, 32);
    // The response, then the gateway's pause and its check that nothing else came.
    ASSERT_TRUE(desktop_run_until([&] { return gateway_log().find("line 5: ") != std::string::npos; }, 30000))
        << gateway_log();
    SHUBRESULT* reg = CIREGISTER("tester");
    SHUBRESULT* opened = CIOPENSESSION(reg->q.id, WORD('A'), 0, 0);
    ASSERT_EQ(opened->rc, SHUB_RC_OK);
    SHUBREQ* req = opened->p.req;
    req->code = SHUBRQ_PSREADBEGIN;
    req->arg1 = 0;
    req->arg2 = 0;
    req->arg3 = 25;
    SHUBRESULT* r = CIREQUEST(req);
    ASSERT_EQ(r->rc, SHUB_RC_OK);
    ASSERT_NE(r->p.cells, nullptr);
    const uint8_t want[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};  // A to F in buffer code
    for (int i = 0; i < 6; i++) EXPECT_EQ(r->p.cells[i], want[i]) << i;
    req->code = SHUBRQ_PSREADEND;
    CIREQUEST(req);
    req->code = SHUBRQ_SHUTDOWNCE;
    CIREQUEST(req);
    EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000));
    EXPECT_EQ(gateway_exit(), 0) << gateway_log();
    std::string log = gateway_log();
    EXPECT_NE(log.find("line 3: expect-rsp matched"), std::string::npos) << log;
    EXPECT_NE(log.find("line 5: expect-none matched"), std::string::npos) << log;
}

// A recording of several writes with a read between them, played as a host application plays
// it: no record draws a bracket refusal, the read's answer comes before the next record, and
// the last write unlocks the keyboard with direction given to the terminal.
TEST_F(SpxgateOverIpx, HostReplayOfWritesAndAReadDrawsNoRefusal) {
    std::string rec = dir + "/three.rec";
    std::ofstream(rec) << "# model 2\n"
                          "3270 f5c01140401df0c1c2c3\n"  // Erase/Write: a protected field "ABC"
                          "3270 f1c0114050c4c5\n"        // Write: "DE" on the second row
                          "3270 f2\n"                    // Read Buffer
                          "3270 f1c2114060c6\n";         // Write that unlocks the keyboard
    write_config();
    ASSERT_TRUE(start_gateway("wait-logon\nbind 2 2\nexpect-rsp 2 +\nsdt 2\nexpect-rsp 2 +\nreplay-host 2 " + rec +
                              "\nwait-disconnect\n"));
    engine = HINSTANCE(WinExec("SPXGATE", SW_SHOWMINNOACTIVE));
    ASSERT_GE(engine, 32);
    ASSERT_TRUE(desktop_run_until([&] { return gateway_log().find("replayed ") != std::string::npos; }, 30000))
        << gateway_log();
    std::string log = gateway_log();
    EXPECT_NE(log.find("replayed 4 records, 0 refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("-RSP"), std::string::npos) << log;
    // The Read Buffer's answer: no AID, the cursor, then the buffer from its start.
    EXPECT_NE(log.find("record 3: answered with 604040"), std::string::npos) << log;
    EXPECT_EQ(lan_lscb.connected, 1);
    SHUBRESULT* reg = CIREGISTER("tester");
    SHUBRESULT* opened = CIOPENSESSION(reg->q.id, WORD('A'), 0, 0);
    ASSERT_EQ(opened->rc, SHUB_RC_OK);
    opened->p.req->code = SHUBRQ_SHUTDOWNCE;
    CIREQUEST(opened->p.req);
    EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000));
    EXPECT_EQ(gateway_exit(), 0) << gateway_log();
}

std::vector<std::string> corpus_files() {
    std::vector<std::string> v;
    std::string dir = std::string(ZUR_SHARED) + "/corpus/3270";
    if (!std::filesystem::exists(dir)) return v;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".rec") v.push_back(e.path().stem().string());
    std::sort(v.begin(), v.end());
    return v;
}

class CorpusOverIpx : public SpxgateOverIpx, public ::testing::WithParamInterface<std::string> {};

// Every record of the file, after a BIND for its model, is answered by the engine (positively
// or, for a malformed record, negatively) and the engine runs on to a clean end.
TEST_P(CorpusOverIpx, EveryRecordIsAnswered) {
    std::string file = std::string(ZUR_SHARED) + "/corpus/3270/" + GetParam() + ".rec";
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    int model = first.rfind("# model ", 0) == 0 ? atoi(first.c_str() + 8) : 2;
    write_config(0, uint16_t(model));
    ASSERT_TRUE(start_gateway("wait-logon\nbind-for 2 " + file + "\nexpect-rsp 2 +\nsdt 2\nexpect-rsp 2 +\n"
                              "replay-paced 2 " + file + "\nwait-disconnect\n"));
    engine = HINSTANCE(WinExec("SPXGATE", SW_SHOWMINNOACTIVE));
    ASSERT_GE(engine, 32);
    ASSERT_TRUE(desktop_run_until([&] { return gateway_log().find("replayed ") != std::string::npos; }, 60000))
        << gateway_log();
    EXPECT_EQ(machine_check_code, 0);
    SHUBRESULT* reg = CIREGISTER("tester");
    SHUBRESULT* opened = CIOPENSESSION(reg->q.id, WORD('A'), 0, 0);
    ASSERT_EQ(opened->rc, SHUB_RC_OK);
    opened->p.req->code = SHUBRQ_SHUTDOWNCE;
    CIREQUEST(opened->p.req);
    EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000));
    EXPECT_EQ(gateway_exit(), 0) << gateway_log();
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusOverIpx, ::testing::ValuesIn(corpus_files()),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!isalnum(uint8_t(ch))) ch = '_';
                             return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusOverIpx);

}  // namespace

// A full unformatted screen makes Enter's Read Modified a chain of eight RUs, more than a send
// window of five: the whole chain must reach the host, which answers its end with a write.
TEST_F(SpxgateOverIpx, AReadModifiedChainLongerThanTheSendWindowReachesTheHostWhole) {
    std::string screen = "f5c3";
    for (int i = 0; i < 1920; i++) screen += "c2";
    std::string script = "wait-logon\nbind 2 2\nexpect-rsp 2 +\nsdt 2\nexpect-rsp 2 +\nwrite 2 " + screen +
                         "\nexpect-rsp 2 +\necho 2 1\nwait-disconnect\n";
    GatewayStore store;
    store.max_sends = 5;
    store.max_receives = 5;
    write_config(store);
    ASSERT_TRUE(start_gateway(script));
    engine = HINSTANCE(WinExec("SPXGATE", SW_SHOWMINNOACTIVE));
    ASSERT_GE(engine, 32);
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
    SHUBRESULT* reg = CIREGISTER("tester");
    SHUBREQ* req = CIOPENSESSION(reg->q.id, WORD('A'), 0, 0)->p.req;
    req->code = SHUBRQ_CONNECT;
    CIREQUEST(req);
    ASSERT_TRUE(desktop_run_until([&] { return gateway_log().find("line 7: expect-rsp matched") != std::string::npos; },
                                  20000))
        << gateway_log();
    uint32_t in = lan.pius_in;
    req->code = SHUBRQ_SENDKEY;
    req->arg1 = 0x800A;  // Enter
    EXPECT_EQ(CIREQUEST(req)->rc, SHUB_RC_OK);
    // The answering write arrives only when the host has seen the chain's last RU.
    EXPECT_TRUE(desktop_run_until([&] { return lan.pius_in > in; }, 20000)) << gateway_log();
    std::string log = gateway_log();
    size_t rus = 0;
    for (size_t at = log.find("echo: request RH"); at != std::string::npos; at = log.find("echo: request RH", at + 1))
        rus++;
    EXPECT_EQ(rus, 8u) << log;
    EXPECT_NE(log.find("echo: request RH 02"), std::string::npos) << "begin of chain\n" << log;
    EXPECT_NE(log.find("echo: request RH 01"), std::string::npos) << "end of chain\n" << log;

    req->code = SHUBRQ_SHUTDOWNCE;
    CIREQUEST(req);
    EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000));
    EXPECT_EQ(gateway_exit(), 0) << gateway_log();
}

// ---- the debug monitor and the logon dialog on the screen ----------------------------------------
namespace {

class DebugMonitorOverIpx : public SpxgateOverIpx {
protected:
    void desktop_setup(DesktopConfig& c) override {
        c.screen_width = 800;
        c.screen_height = 600;
    }
    // The session's request block, connected for its events.
    SHUBREQ* open_a() {
        SHUBRESULT* reg = CIREGISTER("tester");
        SHUBRESULT* opened = CIOPENSESSION(reg->q.id, WORD('A'), 0, 0);
        EXPECT_EQ(opened->rc, SHUB_RC_OK);
        SHUBREQ* req = opened->p.req;
        req->code = SHUBRQ_CONNECT;
        CIREQUEST(req);
        return req;
    }
    void key(SHUBREQ* req, WORD k) {
        req->code = SHUBRQ_SENDKEY;
        req->arg1 = k;
        EXPECT_EQ(CIREQUEST(req)->rc, SHUB_RC_OK);
        desktop_run();
    }
    std::string monitor_row(int row, int from, int n) {
        std::string s;
        for (int c = from; c < from + n; c++) s += monitor_surface.cells[row][c].ch ? monitor_surface.cells[row][c].ch : ' ';
        return s;
    }
    // Pixels of colour c (0x00BBGGRR) in a character cell of the engine window's client area.
    int ink(const gdi::Surface& px, int row, int col, uint32_t c) {
        int n = 0, x0 = col * monitor_font.char_width + 1, y0 = row * monitor_font.line_height + 1;
        for (int y = y0; y < y0 + monitor_font.line_height - 2 && y < px.height; y++)
            for (int x = x0; x < x0 + monitor_font.char_width && x < px.width; x++)
                n += px.at(x, y) == gdi::display_color(c);
        return n;
    }
};

// With -31 and a model 4 session: the host's Erase/Write Alternate puts the cursor on row 40 and
// the monitor's top row moves so that row 40 is in the window; the status row is drawn under the
// rows shown; a typed 'A' is in its cell at once; Clear blanks the monitor with no host write.
TEST_F(DebugMonitorOverIpx, TheMonitorFollowsTheCursorTypingAndClearOnAModel4Screen) {
    const char* script =
        "wait-logon\n"
        "bind 2 4\n"
        "expect-rsp 2 +\n"
        "sdt 2\n"
        "expect-rsp 2 +\n"
        // Erase/Write Alternate: at row 40, column 10 a protected field "ROW40", then an input
        // field with the cursor in it (column 17).
        "write 2 7ec311f24a1df0d9d6e6f4f01d4013\n"
        // Clear's AID, and nothing written after it.
        "expect 2 6d\n"
        "wait-disconnect\n";
    write_config(0, 4);
    ASSERT_TRUE(start_gateway(script));
    engine = HINSTANCE(WinExec("SPXGATE -td -31", SW_SHOWMINNOACTIVE));
    ASSERT_GE(engine, 32);
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
    SHUBREQ* req = open_a();
    DEV* dev = dev_table[0];
    ASSERT_TRUE(dev);
    ASSERT_TRUE(desktop_run_until([&] { return dev->ps && dev->ps[40 * 80 + 11] != 0; }, 20000)) << gateway_log();
    // The host's write came while the engine was an icon: opening the monitor brings the
    // cursor's row into view.
    desktop_sys_command(engine_hwnd, SC_RESTORE);
    desktop_run();
    ASSERT_FALSE(IsIconic(engine_hwnd)) << "-31: the icon opens";
    ASSERT_TRUE(desktop_run_until([&] { return dev->monitor_top > 0; }, 20000)) << "the monitor never scrolled";
    desktop_run();
    RECT client;
    GetClientRect(engine_hwnd, &client);
    int shown = (client.bottom - 1) / monitor_font.line_height - 1;
    int top = dev->monitor_top;
    EXPECT_GT(top, 0);
    EXPECT_GE(40 - top, 0);
    EXPECT_LT(40 - top, shown) << "row 40 is in the window";
    EXPECT_EQ(monitor_row(40 - top, 11, 5), "ROW40");
    EXPECT_EQ(monitor_row(shown, 78, 1), "A") << "the status row under the rows shown";
    ASSERT_TRUE(desktop_snapshot(dir + "/monitor-row40.png"));
    gdi::Surface px;
    ASSERT_TRUE(desktop_window_pixels(engine_hwnd, &px, true));
    const uint32_t cyan = 0xFFFF00, white = 0xFFFFFF;
    EXPECT_GT(ink(px, 40 - top, 11, cyan), 3) << "a protected field's text in cyan";
    EXPECT_GT(ink(px, shown, 10, white), monitor_font.char_width * 4) << "the status row is black on white";

    key(req, WORD('A'));
    EXPECT_EQ(monitor_row(40 - top, 17, 1), "A") << "typed: in its cell at once";
    ASSERT_TRUE(desktop_window_pixels(engine_hwnd, &px, true));
    EXPECT_GT(ink(px, 40 - top, 17, 0x00FF00), 3) << "an input field's text in green";

    key(req, 0x8007);
    ASSERT_TRUE(desktop_run_until([&] { return gateway_log().find("line 7: expect matched") != std::string::npos; }, 20000))
        << gateway_log();
    desktop_run();
    std::string blank(80, ' ');
    for (int row = 0; row < shown; row++) EXPECT_EQ(monitor_row(row, 0, 80), blank) << "row " << row;
    ASSERT_TRUE(desktop_snapshot(dir + "/monitor-cleared.png"));
    ASSERT_TRUE(desktop_window_pixels(engine_hwnd, &px, true));
    EXPECT_EQ(ink(px, 40 - top, 11, cyan), 0);
    req->code = SHUBRQ_SHUTDOWNCE;
    CIREQUEST(req);
    EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000));
}

// The refused user id in logon mode 1: dialog 200 answered as a user would, by the mouse on the
// user id field and the keyboard (the password field by Tab, OK by Enter); the new user id logs
// on and the host's logon screen reaches the session.
TEST_F(DebugMonitorOverIpx, TheRefusedLogonAnsweredInTheDialogByMouseAndKeys) {
    const char* script =
        "wait-logon\n"
        "bind 2 2\n"
        "expect-rsp 2 +\n"
        "sdt 2\n"
        "expect-rsp 2 +\n"
        "write 2 f5c31140401df0d3d6c7d6d51d4013\n"
        "wait-disconnect\n";
    write_config(1);
    ASSERT_TRUE(start_gateway(script, {"--user", "NEWU", "--password", "PW2"}));
    engine = HINSTANCE(WinExec("SPXGATE", SW_SHOWMINNOACTIVE));
    ASSERT_GE(engine, 32);
    HWND dlg = 0;
    ASSERT_TRUE(desktop_run_until([&] { return (dlg = desktop_top_dialog()) != 0; }, 20000)) << gateway_log();
    desktop_run();
    ASSERT_TRUE(desktop_snapshot(dir + "/dialog-200.png"));
    ControlState ok{};
    desktop_control_state(GetDlgItem(dlg, IDOK), &ok);
    EXPECT_FALSE(ok.enabled) << "OK waits for a user id";
    RECT field;
    GetWindowRect(GetDlgItem(dlg, 202), &field);
    desktop_mouse_click((field.left + field.right) / 2, (field.top + field.bottom) / 2);
    desktop_run();
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 202)) << "the click puts the caret in the user id field";
    for (WORD vk : {WORD('N'), WORD('E'), WORD('W'), WORD('U'), WORD(VK_TAB), WORD('P'), WORD('W'), WORD('2')})
    {
        desktop_key(GetFocus(), vk);
        desktop_run();
    }
    desktop_run();
    ControlState user{}, password{};
    desktop_control_state(GetDlgItem(dlg, 202), &user);
    desktop_control_state(GetDlgItem(dlg, 203), &password);
    EXPECT_EQ(user.text, "NEWU");
    EXPECT_EQ(password.text, "PW2");
    ASSERT_TRUE(desktop_snapshot(dir + "/dialog-200-typed.png"));
    desktop_key(GetFocus(), VK_RETURN);
    ASSERT_TRUE(desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) << gateway_log();
    EXPECT_EQ(desktop_top_dialog(), HWND(0));
    EXPECT_NE(gateway_log().find("user 'NEWU' password of 3 characters"), std::string::npos) << gateway_log();
    SHUBREQ* req = open_a();
    bool logon_screen = desktop_run_until([&] { return dev_table[0] && dev_table[0]->ps && dev_table[0]->ps[2] != 0; }, 20000);
    EXPECT_TRUE(logon_screen) << gateway_log();
    req->code = SHUBRQ_SHUTDOWNCE;
    CIREQUEST(req);
    EXPECT_TRUE(desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000));
}

}  // namespace
