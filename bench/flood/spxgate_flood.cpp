// The flood over SPXGATE: the LAN client on the IPX/SPX stand-in against simgw.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "bench/flood/flood.h"
#include "engine/frame/engine.h"
#include "engine/spxgate/ipxspx.h"
#include "engine/spxgate/lan_transport.h"
#include "nwipxspx/nwipxspx.h"
#include "sitecfg/sitecfg.h"

namespace {

uint32_t network() { return 0x00C00000u | (uint32_t(getpid()) & 0xFFFF); }

void before_desktop(const FloodRun& run) {
  NWIPX_CONFIG cfg{network(), run.dir.c_str(), "", 18, 8};
  nwipx_configure(&cfg);
}
void after_desktop(const FloodRun&) { frame_transport = &lan_transport; }

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> store(const FloodRun&) {
  std::vector<uint8_t> nw(NETWARE_SIZE);
  memcpy(&nw[NW_NAMES], "SIMGW", 6);
  nw[NW_MAX_SENDS] = 5;
  nw[NW_MAX_RECEIVES] = 5;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> r = {{CFGREC_NETWARE, nw},
                                                              {CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)}};
  flood_add_sessions(r, "NETWARE");
  return r;
}

pid_t start_gateway(const FloodRun& run) {
  char net[16];
  snprintf(net, sizeof net, "%08X", network());
  std::ofstream(run.dir + "/host.txt") << flood_simgw_script(run);
  std::vector<std::string> args = {SIMGW_PATH, "--dir", run.dir, "--network", net, "--script", run.dir + "/host.txt",
                                   "--log", run.dir + "/simgw.log", "--ready", run.dir + "/ready", "--exit-after",
                                   "300000"};
  // The gateway reads without sleeping for a while before it waits, as a gateway on a machine
  // of its own answers at once; BENCH_BUSY_POLL=US changes the while (0: it sleeps at once).
  const char* bp = getenv("BENCH_BUSY_POLL");
  args.insert(args.end(), {"--busy-poll", bp ? bp : "200"});
  return flood_spawn(args, run.dir + "/ready");
}

const FloodGateway spxgate = {
    "spxgate_e2e_bench", "SPXGATE",
    "SPXGATE with five display sessions and a hub client program on one desktop against simgw\n"
    "over the IPX/SPX stand-in.",
    true, false, before_desktop, after_desktop, store, start_gateway, nullptr,
    [] { return lan_lscb.connected != 0; }, [] { return lan.pius_out >= 2; },
    [] { return lan.pius_in; }, [] { return lan.pius_out; }, nullptr, "simgw.log"};

}  // namespace

int main(int argc, char** argv) { return flood_main(argc, argv, spxgate); }
