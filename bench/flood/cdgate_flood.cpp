// The flood over CDGATE: the card client on the NABIOS stand-in against eicon_peer --flood.
#include <unistd.h>

#include <cstring>

#include "bench/flood/flood.h"
#include "engine/cdgate/eicon.h"
#include "engine/cdgate/eicon_config.h"
#include "engine/frame/engine.h"
#include "nabios/nabios.h"
#include "sitecfg/sitecfg.h"

void nabios_desktop_attach();

namespace {

void after_desktop(const FloodRun&) {
  nabios_reset();
  nabios_desktop_attach();
}

// One entry per session, LUs 2 to 6, all on the same gateway.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> store(const FloodRun&) {
  // The vector starts zeroed, so each name copied without a terminator still has zero bytes after
  // it.
  std::vector<uint8_t> r(eicon::EICON_SIZE);
  for (int k = 0; k < 5; k++) {
    uint8_t* e = &r[eicon::EIC_ENTRIES + k * eicon::EIC_ENTRY_SIZE];
    e[eicon::EIE_SHORTNAME] = uint8_t('A' + k);
    memcpy(e + eicon::EIE_PU, "PU01", 4);
    memcpy(e + eicon::EIE_GATEWAY, "GATEWAY1", 8);
    memcpy(e + eicon::EIE_LOCAL, "LOCALA", 6);
    e[eicon::EIE_ADAPTER] = 1;
    e[eicon::EIE_LU] = uint8_t(2 + k);
  }
  r[eicon::EIC_TIMEOUT] = 8;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records = {
      {eicon::CFGREC_EICON, r}, {CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)}};
  flood_add_sessions(records, "EICON");
  return records;
}

// The peer prints its port on its first line and ends when its standard input closes.
int to_peer = -1;
pid_t start_gateway(const FloodRun& run) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // Were this copy left open, the peer would hold its own input open and never see it end.
    close(in[1]);
    close(out[0]);
    std::string flood = std::to_string(run.screens) + ":2200";
    execl(EICON_PEER_PATH, EICON_PEER_PATH, "--flood", flood.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(in[0]);
  // With the parent's write end closed, a failed exec gives fscanf end of file instead of an
  // endless wait.
  close(out[1]);
  to_peer = in[1];
  FILE* f = fdopen(out[0], "r");
  unsigned port = 0;
  bool ok = f && fscanf(f, "%u", &port) == 1 && port;
  if (f) fclose(f);
  if (!ok) return -1;
  nabios_set_gateway(uint16_t(port));
  return pid;
}
void stop_gateway() {
  // This ends the peer, which flood_main then waits for.
  if (to_peer >= 0) close(to_peer);
  to_peer = -1;
}

const FloodGateway cdgate_flood = {
    "cdgate_flood_bench", "CDGATE",
    "CDGATE with five display sessions and a hub client program on one desktop against\n"
    "eicon_peer --flood over the NABIOS stand-in.",
    false, true, nullptr, after_desktop, store, start_gateway,
    [] { flood_count_pius(&eicon::eicon_host.piu_in_put); },
    [] { return eicon::lscb_table[0].state == eicon::LSCB_CONNECTED; },
    [] { return flood_pius_counted_out() >= 2; }, flood_pius_counted_in, flood_pius_counted_out, stop_gateway,
    nullptr};

}  // namespace

int main(int argc, char** argv) { return flood_main(argc, argv, cdgate_flood); }
