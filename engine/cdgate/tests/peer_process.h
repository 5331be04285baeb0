// Runs the test gateway (tests/peer) as a separate process and waits on NABIOS's sockets.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "nabios/nabios.h"

extern char** environ;

struct PeerProcess {
  pid_t pid = -1;
  int to_peer = -1;
  uint16_t port = 0;

  bool start(std::vector<std::string> args = {}) {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string path = std::string(ZUR_BINARY_DIR) + "/engine/cdgate/eicon_peer";
    std::vector<char*> argv{path.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    if (rc != 0) return false;
    to_peer = in[1];
    FILE* f = fdopen(out[0], "r");
    unsigned p = 0;
    bool ok = f && fscanf(f, "%u", &p) == 1;
    if (f) fclose(f);
    port = uint16_t(p);
    return ok && port;
  }

  ~PeerProcess() {
    if (to_peer >= 0) close(to_peer);  // the peer ends when its stdin closes
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

// Services NABIOS until `done` holds, waiting on its sockets; at most `rounds` waits of up to
// 20 ms each, so a test that goes wrong ends by itself.
inline bool nabios_wait_until(const std::function<bool()>& done, int rounds = 500) {
  for (int i = 0; i < rounds; i++) {
    nabios_service();
    if (done()) return true;
    int fds[32];
    int n = nabios_fds(fds, 32);
    if (n > 32) n = 32;
    std::vector<pollfd> p;
    for (int k = 0; k < n; k++) p.push_back({fds[k], POLLIN, 0});
    if (p.empty()) continue;  // nothing to wait on yet: another pass
    poll(p.data(), p.size(), 20);
  }
  return done();
}
