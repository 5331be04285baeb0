// A LAN client on the simulated IPX network against the simulated gateway (a separate program),
// with recording stand-ins for the SNA node, the status line and the boxes.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/spxgate/ipxspx.h"

struct Recorder {
    std::vector<uint16_t> statuses;
    std::vector<std::vector<uint8_t>> pius_in;  // TH, RH, RU as handed to path control
    bool keep_pius = true;                      // false: only counted
    int tracing = 1;
    uint64_t piu_count = 0, chain_ends = 0;
    std::vector<uint16_t> activated, deactivated;
    std::vector<std::string> boxes, messages, trace;
    std::vector<std::pair<int, int>> indicators_all;  // (indicator, value)
    std::vector<uint16_t> lu_addresses[LAN_SESSIONS];
    int no_lu[LAN_SESSIONS] = {};
    uint16_t max_ru = 0, max_piu = 0, max_seg = 0;
    int box_answer = 1;               // 2 = Cancel
    std::deque<std::string> prompts;  // "user password", or "cancel"; empty: cancel
    int prompt_calls = 0;
    std::function<void()> during_prompt;  // runs inside the dialog, as messages dispatched there do
    int deactivate_all = 0;
    int post_failures = 0;            // the next n posts fail
    std::vector<uint8_t> symbol;
    bool has_status(uint16_t code) const;
    bool traced(const std::string& part) const;
};
extern Recorder rec;

struct Harness {
    std::string dir;
    uint32_t network = 0;
    int gw_pid = -1;
    std::string gw_log;
    uint64_t virtual_ms = 0;
    uint64_t start_ms = 0;
    uint16_t seconds = 0;
    uint64_t passes = 0, idle_passes = 0;

    Harness();
    ~Harness();
    // Starts simgw with these arguments (and the network, directory, log and ready file).
    bool start_gateway(const std::vector<std::string>& args, const std::string& script = "");
    // Waits (bounded) for simgw to end; its exit status, or -1.
    int gateway_exit(int max_ms = 10000);
    void kill_gateway();
    std::string gateway_log() const;
    LANCFG config(const char* gw_name = "SIMGW") const;
    void capture(const std::string& path);
    int start_client(const LANCFG& cfg, int sessions = 1);
    void stop_client();
    // Runs passes until pred or max_ms of virtual time; idle passes move the virtual clock.
    bool run_until(const std::function<bool()>& pred, int max_ms = 20000);
    void run_for(int ms) {
        run_until([] { return false; }, ms);
    }
};
