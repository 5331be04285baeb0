// NWIPXSPX on the desktop: the nodes' sockets are watched by the desktop's I/O pump, so that
// completions and event routines run at interrupt time from inside the message wait; the
// library's timers run from an 18.2-per-second tick, as on the PC; the clock is the desktop's.
#include <poll.h>

#include <vector>

#include "nwipxspx/desktop_pump.h"
#include "nwipxspx/nwipxspx.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

struct Watch {
    int fd;
    int id;
};
std::vector<Watch> g_watches;
UINT g_timer = 0;
bool g_in_hook = false;

uint64_t desktop_clock(void*) { return desktop_now_ms(); }

void service(void*) { nwipx_service(); }

void on_ready(int, short, void*) { nwipx_service(); }

void on_tick(HWND, UINT, UINT, DWORD) {
    if (nwipx_next_deadline() <= desktop_now_ms()) desktop_raise_interrupt(service, nullptr);
}

// Follows the library's nodes: a watcher per socket, and the tick while any node exists.
void follow(void*) {
    if (g_in_hook || !desktop_is_open()) return;
    g_in_hook = true;
    int fds[64];
    int n = nwipx_fds(fds, 64);
    if (n > 64) n = 64;
    for (auto it = g_watches.begin(); it != g_watches.end();) {
        bool alive = false;
        for (int i = 0; i < n; i++) alive = alive || fds[i] == it->fd;
        if (!alive) {
            desktop_unwatch_fd(it->id);
            it = g_watches.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < n; i++) {
        bool known = false;
        for (const Watch& w : g_watches) known = known || w.fd == fds[i];
        if (!known) g_watches.push_back({fds[i], desktop_watch_fd(fds[i], POLLIN, on_ready, nullptr)});
    }
    if (n && !g_timer) g_timer = SetTimer(0, 0, 55, on_tick);
    if (!n && g_timer) {
        KillTimer(0, g_timer);
        g_timer = 0;
    }
    // Completions waiting already: run them at the next interrupt point.
    if (n && nwipx_next_deadline() <= desktop_now_ms()) desktop_raise_interrupt(service, nullptr);
    g_in_hook = false;
}

struct Attach {
    Attach() {
        nwipx_set_clock(desktop_clock, nullptr);
        nwipx_set_change_hook(follow, nullptr);
    }
};

}  // namespace

// Made by the desktop command (which links this whole); tests of the desktop call it themselves.
void nwipx_desktop_attach() { static Attach attach; }

static struct AutoAttach {
    AutoAttach() { nwipx_desktop_attach(); }
} auto_attach;
