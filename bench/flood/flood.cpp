// The flood's driver and its hub client program, shared by every engine's benchmark.
#include "bench/flood/flood.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "engine/frame/engine.h"
#include "engine/sna/sna.h"
#include "shub/shub.h"
#include "sitecfg/sitecfg.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

double now_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// CPU time of this process (every thread: the desktop's tasks and the driver), in microseconds.
double self_cpu_us() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}
// CPU time of a running child (the gateway, every thread of it), in microseconds: the
// scheduler's own counts when the kernel keeps them, else user and system ticks.
double child_cpu_us(pid_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  double sum = 0;
  bool any = false;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", ec)) {
    std::ifstream sched(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (sched >> ns) sum += double(ns) / 1000, any = true;
  }
  if (any) return sum;
  std::ifstream stat(base + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; i++)
    if (i == 14) utime = std::stoull(field);
    else if (i == 15) stime = std::stoull(field);
  return double(utime + stime) * 1e6 / double(sysconf(_SC_CLK_TCK));
}
long peak_rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return atol(line.c_str() + 6);
  return 0;
}

// What the client program and the driver share.
struct Shared {
  const FloodGateway* gw = nullptr;
  int screens = 0, trips = 0;
  bool flood_armed = false;
  uint32_t in0 = 0;
  pid_t gw_pid = 0;
  double t0 = 0, t1 = 0;            // wall clock: the flood's first PIU seen, its last screen taken
  double cpu0 = 0, cpu1 = 0;        // this process's CPU at those points
  double gw_cpu0 = 0, gw_cpu1 = 0;  // the gateway's
  uint32_t done = 0, flood_pius = 0, events = 0, lost = 0;
  std::vector<double> rtt, rtt_short;
} g;

uint32_t pius_in() { return g.gw->pius_in(); }
uint32_t pius_out() { return g.gw->pius_out(); }

// The flood's start, taken by whoever sees its first PIU first (the driver between its turns or
// the client when it wakes): a short flood may be over before the driver looks.
void mark_start() {
  if (g.t0 != 0) return;
  g.t0 = now_us();
  g.cpu0 = self_cpu_us();
  g.gw_cpu0 = child_cpu_us(g.gw_pid);
}

UINT notify_msg;

LRESULT client_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, msg, wp, lp); }

// Takes every queued event; returns how many were presentation space updates.
int drain(SHUBREQ* req) {
  int updates = 0;
  for (int i = 0; i < 1000; i++) {
    req->code = SHUBRQ_GETEVENT;
    SHUBRESULT* r = CIREQUEST(req);
    if (r->rc != SHUB_RC_OK) break;
    g.events++;
    g.lost += r->lost_events;
    if (r->event.type == 1) updates++;
  }
  return updates;
}

// Waits in the message loop until the next notice of the hub (or a quit).
bool wait_notice() {
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    if (m.message == notify_msg) return true;
    DispatchMessage(&m);
  }
  return false;
}

// The hub client: opens session A, lets the flood come, then types Enter `trips` times.
int client_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = client_proc;
  wc.hInstance = hinst;
  wc.lpszClassName = "BENCHCLI";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("BENCHCLI", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, hinst, nullptr);
  notify_msg = RegisterWindowMessage(SHUB_NOTIFY_MESSAGE_NAME);
  SHUBRESULT* reg = CIREGISTER("bench");
  SHUBRESULT* opened = CIOPENSESSION(reg->q.id, WORD('A'), 0, WORD(hwnd));
  if (opened->rc != SHUB_RC_OK) return 1;
  SHUBREQ* req = opened->p.req;
  // Where the open connects the session, its event queue starts once the engine has made the
  // session's presentation space: until then the start is refused, and tried again.
  SetTimer(hwnd, 1, 10, nullptr);
  for (int tries = 0;; tries++) {
    req->code = SHUBRQ_CONNECT;
    if (CIREQUEST(req)->rc == SHUB_RC_OK) break;
    MSG m;
    if (tries == 2000 || !GetMessage(&m, 0, 0, 0)) return 1;
    DispatchMessage(&m);
  }
  KillTimer(hwnd, 1);
  // The hub gives one notice per turn of the queue from empty to waiting: what a refused start
  // may have left there is taken first. BIND and SDT answered; then the flood.
  drain(req);
  while (!g.gw->started())
    if (!wait_notice()) return 1;
    else drain(req);
  g.in0 = pius_in();
  uint32_t out0 = pius_out();
  g.flood_armed = true;
  while (pius_out() < out0 + uint32_t(g.screens)) {
    if (!wait_notice()) return 1;
    if (pius_in() > g.in0) mark_start();
    drain(req);
  }
  drain(req);
  g.t1 = now_us();
  g.cpu1 = self_cpu_us();
  g.gw_cpu1 = child_cpu_us(g.gw_pid);
  g.done = pius_out() - out0;
  g.flood_pius = pius_in() - g.in0;
  // The host answers every request chain with a short write. Enter on the flood's last
  // screen (unformatted, full of blanks) reads the whole space back: eight RUs. After a Clear
  // the space holds the host's few characters only and Enter's Read Modified is one short RU.
  auto trip = [&](WORD key, std::vector<double>& into) {
    uint32_t in = pius_in();
    double s = now_us();
    req->code = SHUBRQ_SENDKEY;
    req->arg1 = key;
    CIREQUEST(req);
    // The Read Modified chain goes out asking for an exception response only, so the host
    // answers with its write alone; the trip ends with the update that write made.
    bool answered = false;
    while (!answered) {
      if (!wait_notice()) return false;
      int updates = drain(req);
      answered = updates > 0 && pius_in() > in;
    }
    into.push_back(now_us() - s);
    return true;
  };
  if (g.trips > 0) {
    for (int i = 0; i < g.trips; i++)
      if (!trip(0x800A, g.rtt)) return 1;
    std::vector<double> clear;
    if (!trip(0x8007, clear)) return 1;
    for (int i = 0; i < g.trips; i++)
      if (!trip(0x800A, g.rtt_short)) return 1;
  }
  req->code = SHUBRQ_SHUTDOWNCE;
  CIREQUEST(req);
  DestroyWindow(hwnd);
  return 0;
}

void report(const char* what, std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  if (!v.empty())
    printf("%s: %zu, median %.1f us, 90th percentile %.1f us\n", what, v.size(), v[v.size() / 2],
           v[v.size() * 9 / 10]);
}

}  // namespace

DESKTOP_PROGRAM("BENCHCLI", client_main);

namespace {
uint32_t counted_in, counted_out;
void (*node_inbound)(MU*);
void (*link_dlput)(MU*);
SNA_TRANSPORT counting_link;
void count_in(MU* mu) {
  counted_in++;
  node_inbound(mu);
}
void count_out(MU* mu) {
  counted_out++;
  link_dlput(mu);
}
}  // namespace

void flood_count_pius(void (**inbound)(MU* mu)) {
  node_inbound = *inbound;
  *inbound = count_in;
  counting_link = *sna_transport;
  link_dlput = counting_link.dlput;
  counting_link.dlput = count_out;
  sna_transport = &counting_link;
}
uint32_t flood_pius_counted_in() { return counted_in; }
uint32_t flood_pius_counted_out() { return counted_out; }

namespace {
int gateway_input = -1;

pid_t spawn(const std::vector<std::string>& args, const std::string& ready, bool piped) {
  int in[2] = {-1, -1};
  if (piped && pipe(in) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (piped) {
      dup2(in[0], 0);
      close(in[1]);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (piped) {
    close(in[0]);
    gateway_input = in[1];
  }
  if (pid < 0) return -1;
  for (int i = 0; i < 500 && !std::filesystem::exists(ready); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(ready) ? pid : -1;
}
}  // namespace

pid_t flood_spawn(const std::vector<std::string>& args, const std::string& ready) { return spawn(args, ready, false); }
pid_t flood_spawn_piped(const std::vector<std::string>& args, const std::string& ready) {
  return spawn(args, ready, true);
}
void flood_close_input() {
  if (gateway_input >= 0) close(gateway_input);
  gateway_input = -1;
}

std::string flood_simgw_script(const FloodRun& run) {
  std::string s = "wait-logon\nbind 2 2\nexpect-rsp 2 +\nsdt 2\nexpect-rsp 2 +\nsleep 500\nflood 2 " +
                  std::to_string(run.screens) + " 2200\n";
  if (run.trips > 0) s += "echo 2 " + std::to_string(2 * run.trips + 1) + "\n";
  return s;
}

void flood_add_sessions(std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& records, const char* connection) {
  for (char letter : {'A', 'B', 'C', 'D', 'E'}) {
    std::vector<uint8_t> s(SESSION_SIZE);
    memcpy(&s[SESS_CONNECTION], connection, strlen(connection) + 1);
    s[SESS_LETTER] = uint8_t(letter);
    s[SESS_MODEL] = 2;
    records.push_back({CFGREC_SESSION, s});
  }
}

int flood_main(int argc, char** argv, const FloodGateway& gw) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help") {
    printf("usage: %s [SCREENS [TRIPS]]\n"
           "%s\n"
           "Screens per second over a flood of SCREENS full-screen writes (default 2000) to session A,\n"
           "the CPU per screen of the desktop and of the gateway, %sand the peak RSS.\n"
           "  --help      this text\n"
           "  --version   the version\n",
           gw.program, gw.about,
           gw.answers_enters ? "the median Enter round trip over TRIPS trips (default 200), " : "");
    return 0;
  }
  if (first == "--version") return printf("%s %s\n", gw.program, ZUR_VERSION), 0;
  int screens = argc > 1 ? atoi(argv[1]) : 2000;
  int trips = gw.answers_enters ? (argc > 2 ? atoi(argv[2]) : 200) : 0;
  if (screens < 1 || trips < 0) {
    fprintf(stderr, "%s: SCREENS must be 1 or more, TRIPS 0 or more\n", gw.program);
    return 2;
  }
  std::string tmpl = std::string("/tmp/") + gw.program + "-XXXXXX";
  std::vector<char> path(tmpl.begin(), tmpl.end());
  path.push_back(0);
  if (!mkdtemp(path.data())) return 1;
  FloodRun run{path.data(), screens, trips};
  setenv("ZUR_CFGDIR", run.dir.c_str(), 1);
  if (chdir(run.dir.c_str()) != 0) return 1;
  g.gw = &gw;
  g.screens = screens;
  g.trips = trips;
  if (gw.before_desktop) gw.before_desktop(run);
  DesktopConfig c;
  c.windows_dir = run.dir;
  if (!desktop_open(c)) return 1;
  engine_reset();
  frame_platform_attach();
  frame_hub_default();
  shub_reset();
  if (gw.after_desktop) gw.after_desktop(run);

  std::string file = sitecfg_default_file();
  CFGWOPEN(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2);
  CFGWLOAD();
  for (auto& [type, data] : gw.store(run)) {
    WORD rid = 0;
    CFGWADDRECORD(type, nullptr, WORD(data.size()), data.data(), &rid);
  }
  CFGWSAVE(0, nullptr, nullptr);
  CFGWCLOSE();

  pid_t gw_pid = g.gw_pid = gw.start_gateway(run);
  if (gw_pid <= 0) {
    fprintf(stderr, "%s: the gateway did not start\n", gw.program);
    return 1;
  }
  auto fail = [&](const char* what) {
    fprintf(stderr, "%s: %s (files kept in %s)\n", gw.program, what, run.dir.c_str());
    flood_close_input();
    kill(gw_pid, SIGTERM);
    waitpid(gw_pid, nullptr, 0);
    return 1;
  };
  HINSTANCE engine = HINSTANCE(WinExec(gw.engine, SW_SHOWMINNOACTIVE));
  if (engine < 32) return fail("the engine did not start");
  // The client opens the session once the engine is up: connected already where the engine
  // connects by itself, or up with its window where the open connects the session.
  bool up = gw.connects_on_open ? desktop_run_until([] { return engine_hwnd != 0; }, 20000)
                                : desktop_run_until([&] { return gw.connected(); }, 20000);
  if (!up) return fail("the engine did not come up");
  if (gw.engine_up) gw.engine_up();
  HINSTANCE client = HINSTANCE(WinExec("BENCHCLI", SW_SHOWMINNOACTIVE));
  if (client < 32) return fail("the client did not start");
  if (!desktop_run_until([&] { return gw.connected(); }, 20000)) return fail("no connection");
  // The flood begins when the first of its PIUs arrives.
  desktop_run_until([] { return g.flood_armed; }, 20000);
  desktop_run_until([] {
    if (pius_in() <= g.in0) return false;
    mark_start();
    return true;
  }, 20000);
  if (!desktop_run_until([&] { return desktop_task_exit_code(client) != -1; }, 120000)) {
    fprintf(stderr, "%s: the client did not finish: %u screens done, %zu trips\n", gw.program, g.done,
            g.rtt.size());
    return fail("no end");
  }
  double wall = std::max(g.t1 - g.t0, 1.0);
  printf("screens: %u of %d in %.1f ms: %.0f screens/s (%u PIUs in, %u AQ events, %u lost)\n", g.done, screens,
         wall / 1000, g.done / (wall / 1e6), g.flood_pius, g.events, g.lost);
  if (g.done > 0)
    printf("CPU per screen: desktop %.1f us, gateway %.1f us\n", std::max(g.cpu1 - g.cpu0, 0.0) / g.done,
           std::max(g.gw_cpu1 - g.gw_cpu0, 0.0) / g.done);
  report("Enter round trips, whole screen read (8 RUs)", g.rtt);
  report("Enter round trips, short Read Modified (1 RU)", g.rtt_short);
  printf("peak RSS: %ld kB (desktop, %s with five sessions, hub client, this program)\n", peak_rss_kb(), gw.engine);
  desktop_run_until([&] { return desktop_task_exit_code(engine) != -1; }, 20000);
  desktop_close();
  if (gw.stop_gateway) gw.stop_gateway();
  waitpid(gw_pid, nullptr, 0);
  if (getenv("BENCH_LOG") && gw.log_name) {
    std::ifstream lf(run.dir + "/" + gw.log_name);
    std::string line;
    while (std::getline(lf, line)) printf("%s\n", line.c_str());
  }
  if (!getenv("BENCH_KEEP")) std::filesystem::remove_all(run.dir);
  return g.done == uint32_t(screens) && g.lost == 0 ? 0 : 1;
}
