// Carriage benchmark (not a test): the simulated gateway sends N full-screen Erase/Writes of
// about 2,200 bytes (chains of 256-byte RUs in PIU segments) and the LAN client hands every PIU
// to path control; then N round trips of a short inbound request answered by a short write.
// Prints screens per second and the median round trip, both measured at the client.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace {
double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
MU* request_piu() {
    MU* mu = mu_get();
    uint8_t* p = mu->area + GWMSG_HEADER;
    const uint8_t piu[] = {0x2C, 0, 1, 2, 0, 1, 0x03, 0x80, 0x00, 0x7D, 0x40, 0x40};
    std::copy(piu, piu + sizeof piu, p);
    mu->length = sizeof piu;
    return mu;
}
}  // namespace

int main(int argc, char** argv) {
    std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help") {
        printf("usage: lan_carriage_bench [SCREENS [TRIPS]]\n"
               "The simulated gateway sends SCREENS full-screen writes (default 2000) through the LAN\n"
               "client, then TRIPS short round trips (default 500); prints screens per second and the\n"
               "median round trip, measured at the client.\n"
               "  --help      this text\n"
               "  --version   the version\n");
        return 0;
    }
    if (first == "--version") return printf("lan_carriage_bench %s\n", ZUR_VERSION), 0;
    int screens = argc > 1 ? atoi(argv[1]) : 2000;
    int trips = argc > 2 ? atoi(argv[2]) : 500;
    Harness h;
    std::string script = "wait-logon\nflood 2 " + std::to_string(screens) + " 2200\necho 2 " +
                         std::to_string(trips) + "\n";
    LANCFG cfg = h.config();
    cfg.max_receives = 5;
    cfg.max_sends = 5;
    if (!h.start_gateway({"--exit-after", "600000"}, script) || h.start_client(cfg) != 0) {
        fprintf(stderr, "no gateway\n");
        return 1;
    }
    rec.keep_pius = false;
    rec.tracing = 0;
    if (!h.run_until([] { return lan_lscb.connected && !rec.activated.empty(); })) return 1;
    double t0 = now_us();
    uint64_t base = rec.chain_ends;
    h.run_until([&] { return rec.chain_ends - base >= uint64_t(screens); }, 600000);
    double t1 = now_us();
    uint64_t got = rec.chain_ends - base;
    printf("screens: %llu in %.1f ms, %.0f screens/s, %llu PIUs\n", (unsigned long long)got, (t1 - t0) / 1000,
           got / ((t1 - t0) / 1e6), (unsigned long long)rec.piu_count);
    printf("passes %llu, idle %llu\n", (unsigned long long)h.passes, (unsigned long long)h.idle_passes);
    std::vector<double> rtt;
    for (int i = 0; i < trips; i++) {
        uint64_t before = rec.chain_ends;
        double s = now_us();
        lan_dlput(request_piu());
        if (!h.run_until([&] { return rec.chain_ends > before; }, 10000)) break;
        rtt.push_back(now_us() - s);
    }
    std::sort(rtt.begin(), rtt.end());
    if (!rtt.empty()) printf("round trips: %zu, median %.1f us\n", rtt.size(), rtt[rtt.size() / 2]);
    return 0;
}
