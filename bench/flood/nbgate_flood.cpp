// The flood over NBGATE: the LAN client on the NetBIOS stand-in against simgw --netbios.
#include <cstring>
#include <fstream>

#include "bench/flood/flood.h"
#include "engine/frame/engine.h"
#include "engine/lanclient/lanclient.h"
#include "engine/nbgate/nbgate_config.h"
#include "netbios/netbios.h"
#include "sitecfg/sitecfg.h"

void netbios_desktop_attach();

namespace {

// The directory set here is the one start_gateway passes as --netbios-dir, so the engine and simgw
// meet in the same place.
void after_desktop(const FloodRun& run) {
  netbios_reset();
  netbios_set_dir(run.dir.c_str());
  netbios_desktop_attach();
}

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> store(const FloodRun&) {
  std::vector<uint8_t> nb(nbgate::NB_RECORD_SIZE);
  // Five bytes are the four letters and their ending zero. The name must match the one given to
  // simgw after --netbios.
  memcpy(&nb[nbgate::NB_NAMES], "NBGW", 5);
  nb[nbgate::NB_SEND_TIMEOUT] = 10;
  nb[nbgate::NB_RECEIVE_TIMEOUT] = 30;
  nb[nbgate::NB_MAX_SENDS] = 5;
  nb[nbgate::NB_MAX_RECEIVES] = 5;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> r = {{nbgate::CFGREC_NETBIOS, nb},
                                                              {CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)}};
  flood_add_sessions(r, "NETBIOS");
  return r;
}

pid_t start_gateway(const FloodRun& run) {
  // The temporary stream is destroyed at the end of this statement, so the script is complete on
  // disk before simgw starts.
  std::ofstream(run.dir + "/host.txt") << flood_simgw_script(run);
  return flood_spawn({SIMGW_PATH, "--netbios", "NBGW", "--netbios-dir", run.dir, "--dir", run.dir + "/ipx",
                      "--script", run.dir + "/host.txt", "--log", run.dir + "/simgw.log", "--ready",
                      run.dir + "/ready", "--exit-after", "300000"},
                     run.dir + "/ready");
}

// The values are positional and must keep the order of FloodGateway's fields. The session counts
// as started at two PIUs out, the answers to BIND and SDT. With no stop_gateway, simgw's
// --exit-after (300 s) bounds its life.
const FloodGateway nbgate_flood = {
    "nbgate_flood_bench", "NBGATE",
    "NBGATE with five display sessions and a hub client program on one desktop against\n"
    "simgw --netbios over the NetBIOS stand-in.",
    true, false, nullptr, after_desktop, store, start_gateway, nullptr,
    [] { return lan_lscb.connected != 0; }, [] { return lan.pius_out >= 2; },
    [] { return lan.pius_in; }, [] { return lan.pius_out; }, nullptr, "simgw.log"};

}  // namespace

int main(int argc, char** argv) { return flood_main(argc, argv, nbgate_flood); }
