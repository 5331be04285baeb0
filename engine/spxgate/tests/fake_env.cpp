#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness.h"

Recorder rec;

bool Recorder::has_status(uint16_t code) const {
    for (uint16_t s : statuses)
        if (s == code) return true;
    return false;
}
bool Recorder::traced(const std::string& part) const {
    for (const auto& t : trace)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

namespace {

std::deque<std::tuple<uint16_t, uint16_t, int32_t>> g_posted;
Harness* g_h;

// A continuation segment's length leaves out the 3 bytes that stand where its RH would be.
void piu_in_put(MU* mu) {
    const uint8_t* p = mu->area + GWMSG_HEADER;
    int bytes = mu->length + ((p[0] & 0x08) ? 0 : 3);
    rec.piu_count++;
    // Only a first segment carries the request header with the end-of-chain bit, so an RU split
    // into segments counts once, when its first segment arrives.
    if ((p[0] & 0x08) && (p[6] & 0x01)) rec.chain_ends++;
    if (rec.keep_pius) rec.pius_in.emplace_back(p, p + bytes);
    mu_free(mu);
}
int lu_activate(uint16_t lu) {
    rec.activated.push_back(lu);
    return 0;
}
int lu_deactivate(uint16_t lu) {
    rec.deactivated.push_back(lu);
    return 0;
}
void lu_deactivate_all() { rec.deactivate_all++; }
void set_lu_address(int s, uint16_t lu) { rec.lu_addresses[s].push_back(lu); }
void show_no_lu(int s) { rec.no_lu[s]++; }
void set_status_all(uint16_t code) { rec.statuses.push_back(code); }
void oia_update(int, int) {}
void oia_update_all(int ind, int value) { rec.indicators_all.emplace_back(ind, value); }
void set_status_symbol(uint8_t c) { rec.symbol.push_back(c); }
void set_status_selector(uint8_t) {}
void clear_screen(int, int) {}
void sound_alarm(int) {}
void send_count(int, int, int) {}
void set_limits(uint16_t ru, uint16_t, uint16_t piu, uint16_t seg, uint8_t, int which) {
    rec.max_ru = ru;
    // Only a call with `which` 2 records the PIU and segment limits; other calls update the RU
    // limit alone.
    if (which == 2) {
        rec.max_piu = piu;
        rec.max_seg = seg;
    }
}
int status_box(const char* text) {
    rec.boxes.push_back(text);
    return rec.box_answer;
}
void show_message(const char* text) { rec.messages.push_back(text); }
int userid_prompt(LSCB* lscb) {
    rec.prompt_calls++;
    lan.logon_attempts++;
    // Runs before the queue is looked at, so the callback can still add or change the answer this
    // prompt gets.
    if (rec.during_prompt) rec.during_prompt();
    // With no answer queued the prompt counts as cancelled, so an unexpected prompt cannot block a
    // test.
    if (rec.prompts.empty() || rec.prompts.front() == "cancel") {
        if (!rec.prompts.empty()) rec.prompts.pop_front();
        rec.boxes.push_back("User ID canceled, Press ONLINE TOGGLE to try again.");
        return 1;
    }
    std::istringstream in(rec.prompts.front());
    rec.prompts.pop_front();
    std::string u, p;
    in >> u >> p;
    // Eight characters and the terminator fit the field: LONGUSERID becomes LONGUSER.
    snprintf(lscb->cfg.userid, 9, "%.8s", u.c_str());
    snprintf(lscb->cfg.password, 9, "%.8s", p.c_str());
    return 0;
}
void trace(const char* text) { rec.trace.push_back(text); }
int tracing() { return rec.tracing; }
void trace_dump(const uint8_t* data, int length) {
    // Bytes follow each other without spaces, so 2C 00 is found by traced("DUMP 2c00").
    std::string s = "DUMP ";
    char b[4];
    for (int i = 0; i < length; i++) {
        snprintf(b, sizeof b, "%02x", data[i]);
        s += b;
    }
    rec.trace.push_back(s);
}
// No node here: what the engine would mask is the node's business.
void trace_xmt(const MU*, const uint8_t* data, int length, int) { trace_dump(data, length); }
void machine_check(uint16_t code) {
    fprintf(stderr, "machine check %04x\n", code);
    abort();
}
void set_printer_type(int, uint8_t) {}

// Filled by position, so the order must match LAN_ENV. Swapping two entries of the same type, such
// as lu_activate and lu_deactivate, would still compile.
const LAN_ENV kEnv = {
    piu_in_put, lu_activate, lu_deactivate, lu_deactivate_all, set_lu_address, show_no_lu, set_status_all,
    oia_update, oia_update_all, set_status_symbol, set_status_selector, clear_screen, sound_alarm,
    send_count, set_limits, status_box, show_message, userid_prompt, trace, tracing, trace_dump, trace_xmt,
    machine_check, set_printer_type,
};

// Fails as many times as `post_failures` says, then queues. The message is handled by a later turn
// of pump_once's loop, not inside this call.
int post_message(uint16_t msg, uint16_t wp, int32_t lp) {
    if (rec.post_failures > 0) {
        rec.post_failures--;
        return 0;
    }
    g_posted.emplace_back(msg, wp, lp);
    return 1;
}

void pump_once(int wait_ms) {
    int fds[8];
    int n = nwipx_fds(fds, 8);
    pollfd p[8];
    for (int i = 0; i < n && i < 8; i++) p[i] = {fds[i], POLLIN, 0};
    poll(p, nfds_t(n < 8 ? n : 8), wait_ms);
    nwipx_service();
    while (!g_posted.empty()) {
        // The entry is copied and removed before it is handled, because the handler may post more
        // messages or pump again through dispatch_one.
        auto [m, w, l] = g_posted.front();
        g_posted.pop_front();
        ipx_window_message(m, w, l);
    }
}

int dispatch_one() {
    // Code that waits by dispatching messages does not return to run_until meanwhile, so the clock
    // has to move here for its timeouts to pass.
    if (g_h) g_h->virtual_ms += 55;
    pump_once(1);
    return 1;
}
void show_box(const char* text) { rec.boxes.push_back(text); }
const IPX_HOST kHost = {post_message, dispatch_one, show_box};

uint64_t virtual_now(void*) { return g_h ? g_h->virtual_ms : 0; }

uint64_t real_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

std::vector<MU> g_mus(80);

}  // namespace

Harness::Harness() {
    char tmpl[] = "/tmp/lanclient-test-XXXXXX";
    dir = mkdtemp(tmpl);
    // The low 16 bits of the process id keep parallel test runs on separate networks: pid 0x1234
    // gives 00A01234.
    network = 0x00A00000u | (uint32_t(getpid()) & 0xFFFF);
    gw_log = dir + "/simgw.log";
    g_h = this;
    rec = Recorder();
    g_posted.clear();
    virtual_ms = 1000;
    start_ms = real_ms();
    NWIPX_CONFIG cfg{network, dir.c_str(), "", 18, 8};
    nwipx_configure(&cfg);
    nwipx_set_clock(virtual_now, nullptr);
    // The pool is rebuilt for each Harness, so blocks an earlier test never gave back are
    // available again.
    memset(g_mus.data(), 0, g_mus.size() * sizeof(MU));
    memset(&mu_pool, 0, sizeof mu_pool);
    mu_pool_start(g_mus.data(), uint16_t(g_mus.size()));
    lan_env = &kEnv;
    ipx_host = &kHost;
}

void Harness::capture(const std::string& path) {
    NWIPX_CONFIG cfg{network, dir.c_str(), path.c_str(), 18, 8};
    nwipx_configure(&cfg);
}

Harness::~Harness() {
    // The client stops while the gateway still runs and the virtual clock is still installed,
    // since closing may use both.
    stop_client();
    kill_gateway();
    nwipx_set_clock(nullptr, nullptr);
    if (!getenv("LAN_KEEP_DIR")) std::filesystem::remove_all(dir);
    g_h = nullptr;
}

bool Harness::start_gateway(const std::vector<std::string>& args, const std::string& script) {
    std::string ready = dir + "/ready";
    // A ready file left by an earlier gateway would end the wait below at once.
    std::filesystem::remove(ready);
    std::vector<std::string> argv = {SIMGW_PATH, "--dir", dir, "--network", "", "--log", gw_log,
                                     "--ready", ready};
    char net[16];
    snprintf(net, sizeof net, "%08X", network);
    // Index 4 is the value that follows --network.
    argv[4] = net;
    if (!script.empty()) {
        std::string path = dir + "/script" + std::to_string(rand()) + ".txt";
        std::ofstream(path) << script;
        argv.push_back("--script");
        argv.push_back(path);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    gw_pid = fork();
    if (gw_pid == 0) {
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        // _exit keeps the forked child from running the parent's exit handlers or flushing its
        // copied output buffers.
        _exit(127);
    }
    for (int i = 0; i < 500; i++) {
        if (std::filesystem::exists(ready)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Returns the exit code, or -1 when there is no child, it died from a signal or the passes ran
// out.
int Harness::gateway_exit(int max_ms) {
    if (gw_pid <= 0) return -1;
    for (int i = 0; i < max_ms / 10; i++) {
        int status = 0;
        if (waitpid(gw_pid, &status, WNOHANG) == gw_pid) {
            // The child has been reaped, so kill_gateway must not signal this pid again.
            gw_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        pump_once(10);  // the client keeps answering meanwhile
    }
    return -1;
}

void Harness::kill_gateway() {
    if (gw_pid > 0) {
        kill(gw_pid, SIGTERM);
        waitpid(gw_pid, nullptr, 0);
        gw_pid = -1;
    }
}

std::string Harness::gateway_log() const {
    std::ifstream f(gw_log);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

LANCFG Harness::config(const char* gw_name) const {
    LANCFG c{};
    c.max_sends = 3;
    c.max_receives = 3;
    snprintf(c.userid, 9, "USER1");
    snprintf(c.password, 9, "PW");
    for (auto& n : c.gw_names) snprintf(n, 9, "        ");
    // Names are padded with blanks to eight characters, so "GW1" is followed by five blanks.
    snprintf(c.gw_names[0], 9, "%-8.8s", gw_name);
    c.gw_count_minus1 = 0;
    c.logon_mode = 1;
    for (auto& p : c.pairs) p[0] = 2;
    c.retry_interval = 2;
    return c;
}

int Harness::start_client(const LANCFG& cfg, int sessions) {
    // Must come first: it wipes the whole state, including the two settings below, and
    // lan_ipx_start reads `esr_deferral`.
    lan = LAN_STATE();
    lan.keep_alive_enabled = 1;
    lan.esr_deferral = 1;
    lan_seconds = &seconds;
    seconds = 1;
    uint8_t kinds[LAN_SESSIONS] = {};
    return lan_ipx_start(&cfg, sessions, kinds, 6);
}

void Harness::stop_client() {
    // lan_ipx_stop zeroes the task id, so the destructor can call this again after a test has
    // stopped the client.
    if (ipx.task_id) lan_ipx_stop();
}

// Returns true once `pred` holds, false when max_ms of virtual time or 30 seconds of real time
// have gone by. `pred` is tested before the limits, so success on the last pass still counts.
bool Harness::run_until(const std::function<bool()>& pred, int max_ms) {
    uint64_t end = virtual_ms + uint64_t(max_ms);
    uint64_t real_end = real_ms() + 30000;
    while (!pred()) {
        if (virtual_ms >= end || real_ms() > real_end) return false;
        size_t before = rec.piu_count + rec.statuses.size();
        pump_once(2);
        // A clock of 1000 to 1999 gives second 1, and 2000 gives 2. When the 16-bit count wraps to
        // 0 the client sees 1 instead.
        uint16_t s = uint16_t(1 + (virtual_ms - 1000) / 1000);
        seconds = s == 0 ? 1 : s;
        client_poll();
        passes++;
        // Virtual time moves only on passes that brought no PIU or status, so a long flood does
        // not use up max_ms. A two-second timer takes 100 idle passes of 20 ms.
        if (rec.piu_count + rec.statuses.size() == before) {
            virtual_ms += 20;
            idle_passes++;
        }
    }
    return true;
}
