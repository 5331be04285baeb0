// NetBIOS on the desktop: interrupt 5Ch set when the desktop starts, the sessions' sockets
// watched by the desktop's I/O pump, time-outs and waiting output moved by an 18.2-per-second
// tick, the clock the desktop's.
#include <poll.h>

#include <vector>

#include "netbios/netbios.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

struct Watch {
  int fd;
  int id;
};
std::vector<Watch> watches;
UINT tick_timer;

uint64_t desktop_clock() { return desktop_now_ms(); }
void service(void*) { netbios_service_ready(-1); }
void on_ready(int fd, short, void*) { netbios_service_ready(fd); }
void on_tick(HWND, UINT, UINT, DWORD) {
  if (netbios_next_deadline() <= desktop_now_ms()) desktop_raise_interrupt(service, nullptr);
}

void follow() {
  if (!desktop_is_open()) return;
  int fds[64];
  int n = netbios_fds(fds, 64);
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
  if (n && !tick_timer) tick_timer = SetTimer(0, 0, 55, on_tick);
  if (!n && tick_timer) {
    KillTimer(0, tick_timer);
    tick_timer = 0;
  }
}

struct Attach {
  Attach() {
    netbios_set_clock(desktop_clock);
    netbios_install();
    netbios_set_change_hook(follow);
  }
} attach;

}  // namespace

// Tests that open their own desktop call this after a reset of the stand-in or of the vectors.
void netbios_desktop_attach() {
  watches.clear();
  tick_timer = 0;
  netbios_set_clock(desktop_clock);
  netbios_install();
  netbios_set_change_hook(follow);
}
