// The library on a desktop: a listen completes from inside a task's message wait and a scheduled
// event completes on the desktop's virtual clock, both through their event routines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "nwipxspx/desktop_pump.h"
#include "nwipxspx/nwipxspx.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

// State shared by the test and the probe program: the test polls ready and the done counters from
// outside while the program's window procedure moves on. The ECBs and their buffers live here
// because the library holds them after the call that posted them has returned.
struct Probe {
    DWORD task = 0;
    WORD socket = 0;
    uint8_t address[10] = {};
    ECB listen{}, timer{};
    uint8_t head[30] = {}, data[64] = {};
    int listen_done = 0, timer_done = 0;
    DWORD timer_started = 0, timer_ended = 0;
    HWND hwnd = 0;
    bool ready = false;
} probe;

void on_listen(ECB*) {
    probe.listen_done++;
    // Only a message is posted from the event routine; the next step runs in the probe's own
    // message loop, not inside the completion.
    PostMessage(probe.hwnd, WM_USER + 1, 0, 0);
}
void on_timer(ECB*) {
    probe.timer_done++;
    // Taken in the routine itself, so the time the message spends in the queue is not measured.
    probe.timer_ended = desktop_now_ms();
    PostMessage(probe.hwnd, WM_USER + 2, 0, 0);
}

// The two messages chain the steps: the finished listen starts the timer, and the finished timer
// shuts the library down and ends the message loop.
LRESULT probe_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 1) {
        probe.timer.ESRAddress = on_timer;
        probe.timer.socketNumber = probe.socket;
        probe.timer_started = desktop_now_ms();
        IPXSCHEDULEIPXEVENT(probe.task, 18, &probe.timer);
        return 0;
    }
    if (msg == WM_USER + 2) {
        IPXSPXDEINIT(probe.task);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

int probe_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
    WNDCLASS wc{};
    wc.lpfnWndProc = probe_proc;
    wc.hInstance = hinst;
    wc.lpszClassName = "IPXPROBE";
    RegisterClass(&wc);
    probe.hwnd = CreateWindow("IPXPROBE", "IPXPROBE", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, hinst, nullptr);
    if (SPXINITIALIZE(&probe.task, 20, 512, nullptr, nullptr, nullptr, nullptr) != NWIPX_SPX_PRESENT) return 1;
    IPXGETINTERNETWORKADDRESS(probe.task, probe.address);
    IPXOPENSOCKET(probe.task, &probe.socket, 0);
    probe.listen.ESRAddress = on_listen;
    probe.listen.socketNumber = probe.socket;
    probe.listen.fragmentCount = 2;
    probe.listen.fragmentDescriptor[0] = {probe.head, 30};
    probe.listen.fragmentDescriptor[1] = {probe.data, 64};
    IPXLISTENFORPACKET(probe.task, &probe.listen);
    // Set only after the listen is posted, so a datagram the test sends once it sees ready finds a
    // listen waiting.
    probe.ready = true;
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    return 0;
}
DESKTOP_PROGRAM("IPXPROBE", probe_main);

TEST(NwipxDesktop, CompletionsRunFromTheMessageWaitAndTimersOnTheDesktopClock) {
    char tmpl[] = "/tmp/nwipx-desktop-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    // Must come before the probe starts, since a configuration takes effect only for nodes made
    // afterwards.
    NWIPX_CONFIG cfg{0x00C0FFEF, dir.c_str(), "", 18, 3};
    nwipx_configure(&cfg);
    nwipx_desktop_attach();
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = ::testing::TempDir();
    ASSERT_TRUE(desktop_open(c));
    probe = Probe();
    // WinExec reports failure with a value below 32.
    ASSERT_GE(WinExec("IPXPROBE", SW_SHOW), 32u);
    ASSERT_TRUE(desktop_run_until([] { return probe.ready; }, 1000));

    // A datagram from outside the process, to the probe's node and socket.
    uint8_t pkt[34] = {0xFF, 0xFF, 0, 34, 0, 4};
    // The ten bytes are network and then node, the same order as in the header, so one copy fills
    // offsets 6 to 15.
    memcpy(pkt + 6, probe.address, 10);
    pkt[16] = uint8_t(probe.socket >> 8);
    pkt[17] = uint8_t(probe.socket);
    memcpy(pkt + 18, probe.address, 4);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The node address ends in the node's UDP port, which is bytes 8 and 9 of the ten.
    to.sin_port = htons(uint16_t(probe.address[8] << 8 | probe.address[9]));
    sendto(fd, pkt, sizeof pkt, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);

    EXPECT_TRUE(desktop_run_until([] { return probe.listen_done > 0; }, 2000));
    EXPECT_EQ(probe.listen.completionCode, 0);
    // The fragment offered 64 bytes; its size now tells what came, 34 less the 30-byte header.
    EXPECT_EQ(probe.listen.fragmentDescriptor[1].size, 4);
    EXPECT_TRUE(desktop_run_until([] { return probe.timer_done > 0; }, 5000));
    // 18 ticks of 10000/182 ms are 989 ms; the upper bound leaves room for a late service.
    EXPECT_GE(probe.timer_ended - probe.timer_started, 989u);
    EXPECT_LT(probe.timer_ended - probe.timer_started, 1200u);
    // Lets the probe's task end before the desktop is closed under it.
    desktop_run_until([] { return desktop_task_count() == 0; }, 1000);
    desktop_close();
    std::filesystem::remove_all(dir);
}

}  // namespace
