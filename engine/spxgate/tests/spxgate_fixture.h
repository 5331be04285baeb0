// SPXGATE on a desktop of this process over the LAN client, against the simulated gateway
// (a separate program) on the simulated IPX network: each test has a directory of its own for
// the store, the node registry, the gateway's script and log, traces and captures.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/tests/spawn_ready.h"
#include "engine/spxgate/ipxspx.h"
#include "engine/spxgate/lan_transport.h"
#include "engine/sna/sna.h"
#include "nwipxspx/nwipxspx.h"
#include "shub/shub.h"
#include "sitecfg/sitecfg.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace spxgate_e2e {

struct Record {
    uint16_t type;
    std::vector<uint8_t> data;
    void word(int at, uint16_t v) {
        data[size_t(at)] = uint8_t(v);
        data[size_t(at) + 1] = uint8_t(v >> 8);
    }
    void text(int at, const char* s) { memcpy(&data[size_t(at)], s, strlen(s) + 1); }
};

inline void write_store(const std::vector<Record>& records) {
    std::string file = sitecfg_default_file();
    std::remove(file.c_str());
    ASSERT_EQ(CFGWOPEN(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2), 0);
    ASSERT_EQ(CFGWLOAD(), 0);
    for (const Record& r : records) {
        WORD rid = 0;
        ASSERT_EQ(CFGWADDRECORD(r.type, nullptr, WORD(r.data.size()), r.data.data(), &rid), 0);
    }
    ASSERT_EQ(CFGWSAVE(0, nullptr, nullptr), 0);
    ASSERT_EQ(CFGWCLOSE(), 0);
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The gateway settings of the store that the tests vary.
struct GatewayStore {
    std::vector<const char*> names = {"SIMGW"};
    uint16_t logon_mode = 0;
    uint16_t model = 2;
    uint16_t retry_limit = 0;
    uint16_t retry_interval = 0;
    uint8_t max_sends = 0, max_receives = 0;
    uint8_t start_offline = 0;
    const char* options = "";  // the adapter record's options string
};

class SpxgateOverIpx : public ::testing::Test {
protected:
    std::string dir;
    int gw_pid = -1;
    uint32_t network = 0;
    HINSTANCE engine = 0;
    SHUBREQ* hub_req = nullptr;
    int hub_rc = 0;  // why the hub refused session A: the registration's rc, or 100 + the open's

    void SetUp() override {
        char tmpl[] = "/tmp/spxgate-e2e-XXXXXX";
        dir = mkdtemp(tmpl);
        network = 0x00B00000u | (uint32_t(getpid()) & 0xFFFF);
        setenv("ZUR_CFGDIR", dir.c_str(), 1);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        configure_ipx("", 8);
        DesktopConfig c;
        c.virtual_clock = true;
        c.windows_dir = dir;
        desktop_setup(c);
        ASSERT_TRUE(desktop_open(c));
        engine_reset();
        frame_hooks = FRAME_HOOKS{};
        frame_platform_attach();
        frame_hub_default();
        shub_reset();
        frame_transport = &lan_transport;
    }
    // A test's own settings of the desktop (its screen's size).
    virtual void desktop_setup(DesktopConfig&) {}
    void TearDown() override {
        // An engine a failed test left running ends as a user would end it, so that the next
        // test of this process starts one of its own.
        if (engine >= HINSTANCE(32) && desktop_task_exit_code(engine) == -1) shutdown_engine();
        desktop_close();
        engine_reset();
        shub_reset();
        frame_transport = nullptr;
        configure_ipx("", 8);
        nwipx_knob_absent(false);
        nwipx_knob_socket_limit(0);
        if (gw_pid > 0) {
            kill(gw_pid, SIGTERM);
            waitpid(gw_pid, nullptr, 0);
        }
        if (!getenv("LAN_KEEP_DIR")) std::filesystem::remove_all(dir);
    }
    // The library's settings for the nodes made from now on: the capture ("" none) and the SPX
    // tries (about one second apart) before a connection fails.
    void configure_ipx(const std::string& pcap, uint8_t tries) {
        NWIPX_CONFIG cfg{network, dir.c_str(), pcap.c_str(), 18, tries};
        nwipx_configure(&cfg);
    }
    // The store: the gateways by name, one display session A.
    void write_config(const GatewayStore& s) {
        Record nw{CFGREC_NETWARE, std::vector<uint8_t>(NETWARE_SIZE)};
        for (size_t i = 0; i < s.names.size(); i++) nw.text(NW_NAMES + 9 * int(i), s.names[i]);
        nw.word(NW_LOGON_MODE, s.logon_mode);
        nw.word(NW_RETRY_COUNT, s.retry_limit);
        nw.word(NW_RETRY_INTERVAL, s.retry_interval);
        nw.data[NW_MAX_SENDS] = s.max_sends;
        nw.data[NW_MAX_RECEIVES] = s.max_receives;
        nw.data[NW_OFFLINE] = s.start_offline;
        nw.text(NW_OPTIONS, s.options);
        Record global{CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)};
        Record a{CFGREC_SESSION, std::vector<uint8_t>(SESSION_SIZE)};
        a.text(SESS_CONNECTION, "NETWARE");
        a.data[SESS_LETTER] = 'A';
        a.word(SESS_MODEL, s.model);
        write_store({nw, global, a});
    }
    void write_config(uint16_t logon_mode = 0, uint16_t model = 2) {
        GatewayStore s;
        s.logon_mode = logon_mode;
        s.model = model;
        write_config(s);
    }
    bool start_gateway(const std::string& script, const std::vector<std::string>& extra = {}) {
        std::string path = dir + "/host.txt", ready = dir + "/ready", log = dir + "/simgw.log";
        std::ofstream(path) << script;
        char net[16];
        snprintf(net, sizeof net, "%08X", network);
        std::vector<std::string> args = {SIMGW_PATH, "--dir", dir, "--network", net, "--script", path, "--log", log,
                                          "--ready", ready, "--exit-after", "30000"};
        args.insert(args.end(), extra.begin(), extra.end());
        return spawn_until_ready(args, ready, &gw_pid);
    }
    // Virtual time in small steps, for spans in which the gateway is not expected to answer
    // anything: packets that arrive meanwhile are still taken at the next step, but the clock
    // does not wait for them in real time. Returns done().
    bool advance_until(const std::function<bool()>& done, DWORD max_ms, DWORD step_ms = 50) {
        for (DWORD t = 0; t < max_ms; t += step_ms) {
            if (done()) return true;
            desktop_advance(step_ms);
        }
        return done();
    }
    void advance(DWORD ms) {
        advance_until([] { return false; }, ms);
    }
    bool start_engine(const std::string& options = "") {
        std::string line = "SPXGATE" + (options.empty() ? "" : " " + options);
        engine = HINSTANCE(WinExec(line.c_str(), SW_SHOWMINNOACTIVE));
        return engine >= HINSTANCE(32);
    }
    // The engine has ended: the gateway ends by itself once its script is done (bounded by its
    // own time limit).
    int gateway_exit() {
        int status = 0;
        if (waitpid(gw_pid, &status, 0) != gw_pid) return -1;
        gw_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Stops a gateway that would wait for ever for a client (a test that never logs on).
    void stop_gateway() {
        if (gw_pid <= 0) return;
        kill(gw_pid, SIGTERM);
        waitpid(gw_pid, nullptr, 0);
        gw_pid = -1;
    }
    std::string gateway_log() { return read_file(dir + "/simgw.log"); }
    size_t gateway_log_count(const std::string& what) {
        std::string log = gateway_log();
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
        return n;
    }
    std::string box_texts() {
        std::string s;
        for (const MessageBoxRecord& b : desktop_boxes()) s += "[" + b.text + "]\n";
        return s;
    }
    // Session A through the hub, as a terminal program sees it.
    SHUBREQ* hub() {
        if (hub_req) return hub_req;
        SHUBRESULT* reg = CIREGISTER("tester");
        hub_rc = reg->rc;
        if (reg->rc != SHUB_RC_OK) return nullptr;
        WORD id = reg->q.id;
        // The engine serves its sessions once its start-up is through.
        desktop_run_until(
            [&] {
                SHUBRESULT* opened = CIOPENSESSION(id, WORD('A'), 0, 0);
                hub_rc = 100 + opened->rc;
                if (opened->rc == SHUB_RC_OK) hub_req = opened->p.req;
                return hub_req != nullptr;
            },
            5000);
        return hub_req;
    }
    // The 80 buffer-code bytes of session A's status line (empty when the hub has none).
    std::vector<uint8_t> status_line() {
        SHUBREQ* req = hub();
        if (!req) return {};
        req->code = SHUBRQ_PSREADBEGIN;
        req->arg1 = 0;
        req->arg2 = 0;
        req->arg3 = 25;
        SHUBRESULT* r = CIREQUEST(req);
        std::vector<uint8_t> v;
        if (r->rc == SHUB_RC_OK && r->status_text) v.assign(r->status_text, r->status_text + 80);
        req->code = SHUBRQ_PSREADEND;
        CIREQUEST(req);
        return v;
    }
    // A key function code typed at session A.
    void press(WORD key) {
        SHUBREQ* req = hub();
        if (!req) return;
        req->code = SHUBRQ_SENDKEY;
        req->arg1 = key;
        CIREQUEST(req);
        desktop_run();
    }
    // ShutdownCE from the hub; the engine's exit code (-1 when it did not end).
    int shutdown_engine() {
        SHUBREQ* req = hub();
        if (!req) return -2;
        req->code = SHUBRQ_SHUTDOWNCE;
        if (CIREQUEST(req)->rc != SHUB_RC_OK) return -3;
        desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000);
        return desktop_task_exit_code(engine);
    }
};

}  // namespace spxgate_e2e
