// The end-to-end flood every engine's benchmark runs (not a test): the engine with five display
// sessions on a desktop (real clock) in this process, and a hub client program on the same
// desktop (a task, as the terminal is); the engine's gateway, a program of its own, sends N
// full-screen Erase/Writes of about 2,200 bytes in 256-byte RUs to session A.
// - Screens per second: from the first PIU of the flood until the engine has applied the last
//   write (its definite response has gone) and the client has taken the AQ events it posted.
// - CPU per screen of this process (the desktop) and of the gateway over the same span.
// - Round trip, where the gateway answers Enters: Enter (Read Modified) from the client until
//   the client has taken the AQ event of the host's answering write.
// - Peak RSS of the process at the end.
// Each benchmark supplies the record below: how to make its store, start its gateway, start its
// engine and count the engine's PIUs.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame/ns.h"

inline namespace ENGINE_NS {
struct MU;
}

struct FloodRun {
  std::string dir;  // the run's own directory: the store, the gateway's files
  int screens = 0;
  int trips = 0;    // Enter round trips asked for (0 when the gateway answers none)
};

struct FloodGateway {
  const char* program;   // the benchmark's name, for --help and --version
  const char* engine;    // the engine's command line, for WinExec
  const char* about;     // what runs against what, for --help
  bool answers_enters;   // the gateway answers Enters with a write (round trips are measured)
  bool connects_on_open;  // the hub's open of a session connects it (else the engine connects alone)
  // Before the desktop opens: the stand-in's settings (environment, directories).
  void (*before_desktop)(const FloodRun& run);
  // After it has opened and the engine core has been reset: the transport record and the like.
  void (*after_desktop)(const FloodRun& run);
  // The records of the store, written into ZUR_CFGDIR (the run's directory).
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> (*store)(const FloodRun& run);
  // Starts the gateway; its process id, or -1. The gateway ends by itself after the run.
  pid_t (*start_gateway)(const FloodRun& run);
  // Once the engine is up, before the client opens its session (may be null).
  void (*engine_up)();
  // True once the engine has connected session A (its flood can come).
  bool (*connected)();
  // The session is bound and started: the gateway's BIND and SDT have been answered.
  bool (*started)();
  // PIUs the engine has taken from the gateway and sent to it since it started.
  uint32_t (*pius_in)();
  uint32_t (*pius_out)();
  // Tells the gateway that the run is over, where it does not end by itself (may be null).
  void (*stop_gateway)();
  // After the run, before the directory is removed: the gateway's log when BENCH_LOG is set.
  const char* log_name;  // file in the run's directory, or null
};

// The benchmark's main: [SCREENS [TRIPS]], --help, --version. Exit status 0 when every screen
// came and was answered.
int flood_main(int argc, char** argv, const FloodGateway& gateway);

// Starts a program with the arguments and waits (at most 5 s) until the file `ready` exists;
// the process id, or -1.
pid_t flood_spawn(const std::vector<std::string>& args, const std::string& ready);

// Starts a gateway that ends when its standard input closes, its output to /dev/null, and waits
// (at most 5 s) until the file `ready` exists; the process id, or -1. flood_close_input() closes
// that input.
pid_t flood_spawn_piped(const std::vector<std::string>& args, const std::string& ready);
void flood_close_input();

// The host script for simgw: bind and start LU 2, the flood, then the Enters' answers.
std::string flood_simgw_script(const FloodRun& run);

// The store's display session records, one per letter A to E, naming the connection.
void flood_add_sessions(std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& records, const char* connection);

// For the engines with a connection per session: counts the PIUs the SNA node sends (through
// its link) and those the transport hands it (through *inbound, the transport's entry into
// the node), by putting counters in between. Called once the engine is up.
void flood_count_pius(void (**inbound)(MU* mu));
uint32_t flood_pius_counted_in();
uint32_t flood_pius_counted_out();
