// NABIOS on the desktop: installed at interrupt 5Ah when the desktop starts, its sessions'
// sockets watched by the desktop's I/O pump so that requests complete inside the message wait.
#include <poll.h>

#include <vector>

#include "nabios/nabios.h"
#include "win16/desktop.h"

namespace {

struct Watch {
  int fd;
  int id;
};
std::vector<Watch> watches;

void on_ready(int, short, void*) { nabios_service(); }

void follow() {
  if (!desktop_is_open()) return;
  int fds[64];
  int n = nabios_fds(fds, 64);
  if (n > 64) n = 64;
  for (auto it = watches.begin(); it != watches.end();) {
    bool alive = false;
    for (int i = 0; i < n; i++) alive = alive || fds[i] == it->fd;
    if (alive) {
      ++it;
      continue;
    }
    desktop_unwatch_fd(it->id);
    it = watches.erase(it);
  }
  for (int i = 0; i < n; i++) {
    bool known = false;
    for (const Watch& w : watches) known = known || w.fd == fds[i];
    if (!known) watches.push_back({fds[i], desktop_watch_fd(fds[i], POLLIN, on_ready, nullptr)});
  }
}

struct Attach {
  Attach() {
    nabios_install();
    nabios_set_change_hook(follow);
  }
} attach;

}  // namespace

// Tests that open their own desktop call this after a reset of the stand-in.
void nabios_desktop_attach() {
  watches.clear();
  nabios_install();
  nabios_set_change_hook(follow);
}
