// The flood over DNGATE: a GAP connection over the DECnet stand-in against dngw --flood.
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/flood/flood.h"
#include "dnetdll/dnetdll.h"
#include "engine/dngate/dngate.h"
#include "engine/frame/engine.h"
#include "sitecfg/sitecfg.h"

namespace {

// --unpaced: the gateway's host sends every screen without waiting for responses.
bool unpaced = false;

// Runs before the desktop opens, so the directory and both nodes are in place before the engine is
// started. The gateway process gets the same directory through --dir.
void before_desktop(const FloodRun& run) {
  std::string net = run.dir + "/net";
  std::filesystem::create_directories(net);
  setenv("DNETDLL_DIR", net.c_str(), 1);
  // A node address is area times 1024 plus number: 1.1 gives 1025 and GW1, at 1.5, gives 1029,
  // which must agree with the --node argument in start_gateway.
  dnet_set_local_node(1 * 1024 + 1);
  dnet_define_node("GW1", 1 * 1024 + 5);
}

// One entry per session, LU addresses 2 to 6, all on gateway GW1.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> store(const FloodRun&) {
  std::vector<uint8_t> r(dngate::DECGW_SIZE);
  for (int k = 0; k < 5; k++) {
    uint8_t* p = &r[dngate::DG_ENTRIES + k * dngate::DG_ENTRY_SIZE];
    char lu[4];
    // The LU address is stored as three digits: k = 0 gives 002 and k = 4 gives 006. The fourth
    // byte of lu holds only the terminator, which is not copied.
    snprintf(lu, sizeof lu, "%03d", 2 + k);
    p[dngate::DGE_LETTER] = uint8_t('A' + k);
    memcpy(p + dngate::DGE_GATEWAY, "GW1", 3);
    memcpy(p + dngate::DGE_ACCESS, "TSOACC", 6);
    memcpy(p + dngate::DGE_PU, "PU01", 4);
    memcpy(p + dngate::DGE_LU_ADDRESS, lu, 3);
    p[dngate::DGE_CONNECT] = 1;
    memcpy(p + dngate::DGE_DEST_UNIT, "TSO", 3);
    memcpy(p + dngate::DGE_LOGON_MODE, "D4C32782", 8);
    memcpy(p + dngate::DGE_USER_DATA, "LOGON", 5);
  }
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records = {
      {dngate::CFGREC_DECGW, r}, {CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)}};
  flood_add_sessions(records, "DECSNAGW");
  return records;
}

pid_t start_gateway(const FloodRun& run) {
  std::string net = run.dir + "/net";
  // The last argument names the file whose appearance means the gateway is ready, here 1029-10 in
  // net; the spawn polls for it for about five seconds and returns -1 if it never appears.
  return flood_spawn_piped({DNGW_PATH, "--node", "1.5", "--dir", net, "--log", run.dir + "/dngw.log", "--flood",
                            std::to_string(run.screens) + ":2200", "--flood-window", unpaced ? "0" : "16"},
                           net + "/" + std::to_string(1 * 1024 + 5) + "-10");
}

const FloodGateway dngate_flood = {
    "dngate_flood_bench", "DNGATE",
    "DNGATE with five display sessions and a hub client program on one desktop against\n"
    "dngw --flood over the DECnet stand-in. --unpaced (first) makes its host send every\n"
    "screen without waiting for responses.",
    false, true, before_desktop, nullptr, store, start_gateway,
    [] { flood_count_pius(&dngate::dngate_host.piu_in_put); },
    [] { return dngate::lscb_table[0].state == dngate::LSCB_CONNECTED; },
    [] { return flood_pius_counted_out() >= 2; }, flood_pius_counted_in, flood_pius_counted_out,
    flood_close_input, "dngw.log"};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--unpaced") {
    unpaced = true;
    // Drops the option by moving the program name up one place: for --unpaced 500, flood_main sees
    // two arguments, with 500 as the screen count.
    argv[1] = argv[0];
    return flood_main(argc - 1, argv + 1, dngate_flood);
  }
  return flood_main(argc, argv, dngate_flood);
}
