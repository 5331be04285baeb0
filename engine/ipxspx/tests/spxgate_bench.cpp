// End-to-end benchmark (not a test): SPXGATE with five display sessions on a desktop (real
// clock) over the LAN client; the simulated gateway sends N full-screen Erase/Writes of about
// 2,200 bytes to session A. Screens per second: from the first PIU of the flood to the engine's
// response to the last write (each write asks for a definite response once applied). Round
// trip: Enter (Read Modified) from the hub client until the host's answering write has reached
// the engine. Peak RSS of the process at the end.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/ipxspx/ipxspx.h"
#include "engine/ipxspx/lan_transport.h"
#include "nwipxspx/nwipxspx.h"
#include "shub/shub.h"
#include "sitecfg/sitecfg.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {
// Runs the engine, a hub client and this program on one desktop in the parent process, while a
// forked child runs the scripted gateway. Configuration files are written first, then the gateway
// is started, then SPXGATE, because each later step reads what the one before it left. Progress is
// read straight from the engine's own counters: the lambdas given to desktop_run_until poll
// lan.pius_in, lan.pius_out and lan_lscb, so both measurements depend on when the client updates
// them. The flood is timed first, then the Enter round trips, and the same request block serves
// the whole hub session.
double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// The size is passed as a WORD, so a record must stay below 65,536 bytes. The record id that comes
// back is dropped.
void add(uint16_t type, std::vector<uint8_t> data) {
    WORD rid = 0;
    CFGWADDRECORD(type, nullptr, WORD(data.size()), data.data(), &rid);
}
long peak_rss_kb() {
    // Linux keeps the peak resident size in the VmHWM line, in kB. The 6 skips the label and atol
    // skips the blanks after it; without such a line the result is 0.
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return atol(line.c_str() + 6);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    int screens = argc > 1 ? atoi(argv[1]) : 2000;
    int trips = argc > 2 ? atoi(argv[2]) : 200;
    char tmpl[] = "/tmp/spxgate-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    // The low 16 bits of the process id go into the network number, so that runs side by side
    // normally get separate networks: pid 0x1234 gives 0x00C01234.
    uint32_t network = 0x00C00000u | (uint32_t(getpid()) & 0xFFFF);
    setenv("ZUR_CFGDIR", dir.c_str(), 1);
    if (chdir(dir.c_str()) != 0) return 1;
    NWIPX_CONFIG cfg{network, dir.c_str(), "", 18, 8};
    nwipx_configure(&cfg);
    DesktopConfig c;
    c.windows_dir = dir;
    if (!desktop_open(c)) return 1;
    engine_reset();
    frame_platform_attach();
    frame_hub_default();
    shub_reset();
    frame_transport = &lan_transport;

    std::string file = sitecfg_default_file();
    CFGWOPEN(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2);
    CFGWLOAD();
    // Records start as zeros and only the fields needed here are set.
    std::vector<uint8_t> nw(NETWARE_SIZE);
    memcpy(&nw[NW_NAMES], "SIMGW", 6);
    // Five is the top of the range to which lscb_init clamps both windows.
    nw[NW_MAX_SENDS] = 5;
    nw[NW_MAX_RECEIVES] = 5;
    add(CFGREC_NETWARE, nw);
    add(CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE));
    for (char letter : {'A', 'B', 'C', 'D', 'E'}) {
        std::vector<uint8_t> s(SESSION_SIZE);
        // The eight bytes are the seven letters and their closing zero.
        memcpy(&s[SESS_CONNECTION], "NETWARE", 8);
        s[SESS_LETTER] = uint8_t(letter);
        s[SESS_MODEL] = 2;
        add(CFGREC_SESSION, s);
    }
    CFGWSAVE(0, nullptr, nullptr);
    CFGWCLOSE();

    // The BIND and the SDT each wait for a positive response; those are the two PIUs counted
    // before the flood. The sleep after them leaves time to read the starting counters before the
    // first flood PIU comes in.
    std::string script = "wait-logon\nbind 2 2\nexpect-rsp 2 +\nsdt 2\nexpect-rsp 2 +\nsleep 500\nflood 2 " +
                         std::to_string(screens) + " 2200\necho 2 " + std::to_string(trips) + "\n";
    std::ofstream(dir + "/host.txt") << script;
    char net[16];
    snprintf(net, sizeof net, "%08X", network);
    std::string ready = dir + "/ready", log = dir + "/simgw.log", path = dir + "/host.txt";
    pid_t gw = fork();
    if (gw == 0) {
        execl(SIMGW_PATH, SIMGW_PATH, "--dir", dir.c_str(), "--network", net, "--script", path.c_str(), "--log",
              log.c_str(), "--ready", ready.c_str(), "--exit-after", "300000", (char*)nullptr);
        // Reached only when execl fails. _exit ends the child without running the exit handlers it
        // shares with the parent.
        _exit(127);
    }
    // Waits at most about 5 seconds (500 times 10 ms) for the ready file. If it does not appear
    // the run goes on, and the connection wait below reports the failure.
    for (int i = 0; i < 500 && !std::filesystem::exists(ready); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    HINSTANCE engine = HINSTANCE(WinExec("SPXGATE", SW_SHOWMINNOACTIVE));
    // WinExec answers with a value below 32 when the program could not be started.
    if (engine < 32 || !desktop_run_until([] { return lan_lscb.connected != 0; }, 20000)) {
        fprintf(stderr, "no connection\n");
        return 1;
    }
    SHUBRESULT* reg = CIREGISTER("bench");
    SHUBRESULT* opened = CIOPENSESSION(reg->q.id, WORD('A'), 0, 0);
    SHUBREQ* req = opened->p.req;
    req->code = SHUBRQ_CONNECT;
    CIREQUEST(req);
    // Takes hub events until a request returns something other than OK. The bound of 1000 keeps a
    // steady flow of events from holding the caller here.
    auto drain = [&] {
        for (int i = 0; i < 1000; i++) {
            req->code = SHUBRQ_GETEVENT;
            if (CIREQUEST(req)->rc != SHUB_RC_OK) break;
        }
    };
    // BIND and SDT answered: two responses; then the flood.
    desktop_run_until([] { return lan.pius_out >= 2; }, 20000);
    // Both baselines are taken before the flood, so the connection's earlier PIUs are left out of
    // the figures.
    uint32_t in0 = lan.pius_in, out0 = lan.pius_out;
    desktop_run_until([&] { return lan.pius_in > in0; }, 20000);
    double t0 = now_us();
    desktop_run_until(
        [&] {
            drain();
            return lan.pius_out >= out0 + uint32_t(screens);
        },
        30000);
    double t1 = now_us();
    uint32_t done = lan.pius_out - out0;
    // Times are in microseconds: 2,000 screens in 4,000,000 us are 4,000 ms and 500 screens/s.
    // After a time-out the rate covers the screens that were answered.
    printf("screens: %u of %d in %.1f ms: %.0f screens/s (%u PIUs in)\n", done, screens, (t1 - t0) / 1000,
           done / ((t1 - t0) / 1e6), lan.pius_in - in0);
    std::vector<double> rtt;
    for (int i = 0; i < trips; i++) {
        // The counter is read before the key is sent, so an answer that arrives during CIREQUEST
        // still counts.
        uint32_t in = lan.pius_in;
        double s = now_us();
        req->code = SHUBRQ_SENDKEY;
        req->arg1 = 0x800A;  // Enter
        CIREQUEST(req);
        // The Read Modified chain goes out asking for an exception response only, so the host
        // answers with its write alone.
        if (!desktop_run_until([&] { return lan.pius_in >= in + 1; }, 10000)) {
            int queued = 0;
            for (MU* m = lan_lscb.outbound; m; m = m->link) queued++;
            fprintf(stderr, "trip %d: no answer from the host; %d queued, %d sends out, %p done, %p pending\n", i,
                    queued, lan_lscb.sends_outstanding, (void*)lan_lscb.send_done, (void*)lan_lscb.send_pending);
            for (NCB* n = lan_lscb.send_done; n; n = n->link)
                fprintf(stderr, "  done: use %x cc %x cmd %x\n", n->ecb.inUseFlag, n->ecb.completionCode, n->command);
            fprintf(stderr, "  machine check %x, MUs free %u in use %u grow failed %u\n", machine_check_code, mu_pool.muqcnt, mu_pool.in_use, mu_pool.grow_failed);
            fprintf(stderr, "  state connected %d, passes run? sched_pending %u terminating %u\n",
                    lan_lscb.state == lancli_connected, sched_pending, terminating);
            break;
        }
        rtt.push_back(now_us() - s);
        desktop_run_until([] { return false; }, 2);  // the write is applied before the next Enter
        drain();
    }
    std::sort(rtt.begin(), rtt.end());
    // With 200 trips this takes element 100, the upper of the two middle values.
    if (!rtt.empty()) printf("Enter round trips: %zu, median %.1f us\n", rtt.size(), rtt[rtt.size() / 2]);
    printf("peak RSS: %ld kB (desktop, SPXGATE with five sessions, hub client, this program)\n", peak_rss_kb());
    req->code = SHUBRQ_SHUTDOWNCE;
    CIREQUEST(req);
    desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000);
    desktop_close();
    int status = 0;
    // Blocks until the gateway process has ended, so the log printed below is complete.
    waitpid(gw, &status, 0);
    if (getenv("BENCH_LOG")) {
        std::ifstream lf(log);
        std::string line;
        while (std::getline(lf, line)) printf("%s\n", line.c_str());
    }
    if (!getenv("BENCH_KEEP")) std::filesystem::remove_all(dir);
    return 0;
}
