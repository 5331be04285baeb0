// Soak of many engines against one simulated gateway on loopback (run by hand; a short run is a
// test). Each engine is a desktop of its own, as on 25 PCs: the desktop command with SPXGATE or
// NBGATE and a TERMINAL on each of its display sessions. The gateway binds every session, floods
// it with full-screen Erase/Writes, each asking for a definite response, and counts every
// response; each desktop's resident memory is sampled while it runs.
//
//   gateway_soak [--transport spx|netbios] [--engines N] [--sessions N] [--screens N]
//                [--size BYTES] [--limit-kb KB] [--seconds S] [--keep] [--scale N,N,...]
//
// --scale runs the soak once for each number of desktops in the list and ends with a table of
// the aggregate screens per second and the CPU per screen of the desktops and of the gateway.
//
// Exit status 0 when the gateway saw every response, every desktop ended by itself with status
// 0, and no desktop grew by more than the limit between a quarter of the flood and its end.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/nbgate/nbgate_config.h"
#include "sitecfg/sitecfg.h"

namespace {

struct Settings {
  bool netbios = false;
  int engines = 25, sessions = 5, screens = 1000, size = 2200;
  long limit_kb = 1024;
  int seconds = 600;
  bool keep = false;
  std::vector<int> scale;  // --scale: the numbers of desktops, one run each
};

// What one run measured, for the scale table.
struct Result {
  long screens = 0, responses = 0;
  double rate = 0;                  // screens per second in all
  double desk_us = 0, gw_us = 0;    // CPU per screen
  bool ok = false;
};

struct Sample {
  double t;                // seconds since the desktops started
  std::vector<long> rss;   // kB per desktop, 0 once it has ended
};

double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long rss_kb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
  return 0;
}

// CPU seconds a running process has used so far (every thread), from its user and system ticks.
double cpu_s(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; i++)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

double rusage_s(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Waits for a child as waitpid does and adds the CPU it used to *cpu.
pid_t reap(pid_t pid, int* st, int options, double* cpu) {
  rusage u{};
  pid_t got = wait4(pid, st, options, &u);
  if (got == pid) *cpu += rusage_s(u);
  return got;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int count_lines(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The gateway's "line L: N responses" lines: how many, and the sum of their N.
std::pair<int, long> responses_logged(const std::string& log) {
  int lines = 0;
  long sum = 0;
  std::istringstream in(log);
  std::string line;
  const std::string tail = " responses";
  while (std::getline(in, line)) {
    if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) continue;
    size_t colon = line.rfind(": ");
    if (colon == std::string::npos || line.find(": line ") == std::string::npos) continue;
    lines++;
    sum += atol(line.c_str() + colon + 2);
  }
  return {lines, sum};
}

void add(uint16_t type, std::vector<uint8_t> data) {
  WORD rid = 0;
  CFGWADDRECORD(type, nullptr, WORD(data.size()), data.data(), &rid);
}

// The store of one engine: its adapter record naming the gateway, five send and receive
// blocks, and one display session (model 2) per letter.
bool write_store(const Settings& s, const std::string& file) {
  std::remove(file.c_str());
  if (CFGWOPEN(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2) || CFGWLOAD()) return false;
  if (s.netbios) {
    std::vector<uint8_t> nb(nbgate::NB_RECORD_SIZE);
    memcpy(&nb[nbgate::NB_NAMES], "NBGW", 5);
    nb[nbgate::NB_SEND_TIMEOUT] = 10;
    nb[nbgate::NB_RECEIVE_TIMEOUT] = 30;
    nb[nbgate::NB_MAX_SENDS] = 5;
    nb[nbgate::NB_MAX_RECEIVES] = 5;
    add(nbgate::CFGREC_NETBIOS, nb);
  } else {
    std::vector<uint8_t> nw(NETWARE_SIZE);
    memcpy(&nw[NW_NAMES], "SIMGW", 6);
    nw[NW_MAX_SENDS] = 5;
    nw[NW_MAX_RECEIVES] = 5;
    add(CFGREC_NETWARE, nw);
  }
  add(CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE));
  for (int i = 0; i < s.sessions; i++) {
    std::vector<uint8_t> r(SESSION_SIZE);
    const char* connection = s.netbios ? "NETBIOS" : "NETWARE";
    memcpy(&r[SESS_CONNECTION], connection, strlen(connection) + 1);
    r[SESS_LETTER] = uint8_t('A' + i);
    r[SESS_MODEL] = 2;
    add(CFGREC_SESSION, r);
  }
  return CFGWSAVE(0, nullptr, nullptr) == 0 && CFGWCLOSE() == 0;
}

// What the host does for each engine: bind and start every session, flood them all (a screen to
// each in turn), take every response, then wait for the engine to leave.
std::string host_script(const Settings& s) {
  std::string h = "timeout 60000\nwait-logon\n";
  for (int lu = 2; lu < 2 + s.sessions; lu++) {
    std::string l = std::to_string(lu);
    h += "bind " + l + " 2\nexpect-rsp " + l + " +\nsdt " + l + "\nexpect-rsp " + l + " +\n";
  }
  h += "flood-all " + std::to_string(s.screens) + " " + std::to_string(s.size) + "\n";
  h += "expect-rsps " + std::to_string(s.sessions * s.screens) + "\nwait-disconnect\n";
  return h;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& e : env) putenv(strdup(e.c_str()));
  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
  }
  int null = open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

bool parse(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto next = [&]() { return i + 1 < argc ? atol(argv[++i]) : -1; };
    if (a == "--transport" && i + 1 < argc) {
      std::string t = argv[++i];
      if (t != "spx" && t != "netbios") return false;
      s.netbios = t == "netbios";
    } else if (a == "--engines") s.engines = int(next());
    else if (a == "--sessions") s.sessions = int(next());
    else if (a == "--screens") s.screens = int(next());
    else if (a == "--size") s.size = int(next());
    else if (a == "--limit-kb") s.limit_kb = next();
    else if (a == "--seconds") s.seconds = int(next());
    else if (a == "--keep") s.keep = true;
    else if (a == "--scale" && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) {
        int n = atoi(item.c_str());
        if (n <= 0 || n > 64) return false;
        s.scale.push_back(n);
      }
      if (s.scale.empty()) return false;
    } else return false;
  }
  return s.engines > 0 && s.engines <= 64 && s.sessions > 0 && s.sessions <= 5 && s.screens > 0 &&
         s.size >= 3 && s.size <= 3564 && s.seconds > 0;
}

}  // namespace

const char kUsage[] =
    "usage: gateway_soak [--transport spx|netbios] [--engines N] [--sessions 1-5] [--screens N]\n"
    "                    [--size BYTES] [--limit-kb KB] [--seconds S] [--keep] [--scale N,N,...]\n"
    "Many engines (each a desktop of its own) against one simulated gateway: every session\n"
    "flooded with Erase/Writes, every response counted, each desktop's memory sampled.\n"
    "  --transport   SPXGATE over IPX/SPX (default) or NBGATE over NetBIOS\n"
    "  --engines     desktops, each with one engine (default 25)\n"
    "  --sessions    display sessions per engine (default 5)\n"
    "  --screens     screens per session (default 1000), of --size bytes (default 2200)\n"
    "  --limit-kb    growth allowed from a quarter of the flood to its end (default 1024)\n"
    "  --seconds     time limit of the run (default 600)\n"
    "  --keep        keep the run's files (they are kept anyway when it fails)\n"
    "  --scale       one run for each number of desktops listed (e.g. 1,5,25), then a table of\n"
    "                screens/s and CPU per screen for each\n"
    "  --help, --version\n";

namespace {

// One soak: the gateway, s.engines desktops, the flood; prints its figures. True when nothing
// was lost and everything ended cleanly.
bool soak(const Settings& s, Result* result) {
  char tmpl[] = "/tmp/gateway-soak-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  std::string dir = tmpl;
  char net[16];
  snprintf(net, sizeof net, "%08X", 0x00E00000u | (unsigned(getpid()) & 0xFFFF));
  std::string netdir = dir + "/net", nbdir = dir + "/nb", done = dir + "/done";
  mkdir(netdir.c_str(), 0700);
  mkdir(nbdir.c_str(), 0700);
  std::ofstream(dir + "/host.txt") << host_script(s);

  std::vector<std::string> gw = {SIMGW_PATH, "--script", dir + "/host.txt", "--log", dir + "/simgw.log",
                                 "--ready", dir + "/ready", "--clients", std::to_string(s.engines),
                                 "--exit-after", std::to_string(s.seconds * 1000)};
  if (s.netbios) gw.insert(gw.end(), {"--netbios", "NBGW", "--netbios-dir", nbdir});
  else gw.insert(gw.end(), {"--dir", netdir, "--network", net});
  pid_t gw_pid = spawn(gw, {}, dir + "/simgw.out");
  for (int i = 0; i < 500 && !std::filesystem::exists(dir + "/ready"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::vector<pid_t> desktops;
  for (int e = 0; e < s.engines; e++) {
    std::string home = dir + "/e" + std::to_string(e), windows = home + "/windows";
    std::filesystem::create_directories(windows);
    if (!write_store(s, home + "/COM.CFG")) {
      fprintf(stderr, "gateway_soak: cannot write the store in %s\n", home.c_str());
      return false;
    }
    std::vector<std::string> args = {DESKTOP_PATH, "--batch", "--windir", windows, s.netbios ? "NBGATE" : "SPXGATE"};
    for (int i = 0; i < s.sessions; i++) {
      std::string letter(1, char('A' + i)), script = home + "/" + letter + ".term";
      std::ofstream(script) << "timeout " << s.seconds * 1000 << "\nwait-file " << done << "\n"
                            << (i == 0 ? "sleep 500\nshutdown\n" : "quit\n");
      args.insert(args.end(), {";", "TERMINAL", "-t", "60000", "-f", script, letter});
    }
    desktops.push_back(spawn(args,
                             {"ZUR_CFGDIR=" + home, "NWIPXSPX_NETWORK=" + std::string(net), "NWIPXSPX_DIR=" + netdir,
                              "NETBIOS_DIR=" + nbdir},
                             home + "/desktop.log"));
  }

  // Sample until every desktop and the gateway have ended, or the time is up.
  double t0 = now_s(), t_logon = 0, t_done = 0;
  std::vector<Sample> samples;
  std::vector<int> status(desktops.size(), -1);
  int gw_status = -1;
  bool timed_out = false;
  // CPU of the desktops and of the gateway: what they had used at the last logon is taken off
  // what they used in all, so that the flood's own cost per screen is left.
  double desk_cpu = 0, gw_cpu = 0;
  while (true) {
    Sample sm{now_s() - t0, {}};
    for (size_t i = 0; i < desktops.size(); i++) {
      int st;
      if (status[i] == -1 && reap(desktops[i], &st, WNOHANG, &desk_cpu) == desktops[i])
        status[i] = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      sm.rss.push_back(status[i] == -1 ? rss_kb(desktops[i]) : 0);
    }
    samples.push_back(sm);
    if (gw_status == -1) {
      int st;
      if (reap(gw_pid, &st, WNOHANG, &gw_cpu) == gw_pid) gw_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    std::string log = read_file(dir + "/simgw.log");
    if (!t_logon && count_lines(log, "logon complete") >= s.engines) {
      t_logon = sm.t;
      for (size_t i = 0; i < desktops.size(); i++)
        if (status[i] == -1) desk_cpu -= cpu_s(desktops[i]);
      if (gw_status == -1) gw_cpu -= cpu_s(gw_pid);
    }
    if (!t_done && responses_logged(log).first >= s.engines) {
      t_done = sm.t;
      std::ofstream(done) << "done\n";
    }
    bool all = gw_status != -1 && std::none_of(status.begin(), status.end(), [](int x) { return x == -1; });
    if (all) break;
    if (sm.t > s.seconds + 30) {
      timed_out = true;
      for (size_t i = 0; i < desktops.size(); i++)
        if (status[i] == -1) kill(desktops[i], SIGKILL);
      if (gw_status == -1) kill(gw_pid, SIGKILL);
      for (size_t i = 0; i < desktops.size(); i++)
        if (status[i] == -1) waitpid(desktops[i], nullptr, 0);
      if (gw_status == -1) waitpid(gw_pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::string log = read_file(dir + "/simgw.log");
  long expected = long(s.engines) * s.sessions * s.screens, got = responses_logged(log).second;
  printf("soak over %s: %d engines x %d sessions x %d screens of %d bytes\n", s.netbios ? "NetBIOS (NBGATE)" : "IPX/SPX (SPXGATE)",
         s.engines, s.sessions, s.screens, s.size);
  printf("screens sent: %ld; responses counted by the gateway: %ld%s\n", expected, got,
         got == expected ? "" : " (SOME LOST)");
  if (t_logon && t_done)
    printf("flood: %.1f s from the last logon to the last response, %.0f screens/s in all\n", t_done - t_logon,
           double(expected) / (t_done - t_logon));
  if (t_logon && t_done && expected > 0 && !timed_out)
    printf("CPU per screen from the last logon on: desktops %.1f us, gateway %.1f us\n", desk_cpu / double(expected) * 1e6,
           gw_cpu / double(expected) * 1e6);
  result->screens = expected;
  result->responses = got;
  if (t_logon && t_done && t_done > t_logon) result->rate = double(expected) / (t_done - t_logon);
  if (expected > 0) {
    result->desk_us = desk_cpu / double(expected) * 1e6;
    result->gw_us = gw_cpu / double(expected) * 1e6;
  }
  // Resident memory: a few samples from the logon to the end of the flood.
  auto at = [&](double t) {
    size_t best = 0;
    for (size_t i = 0; i < samples.size(); i++)
      if (samples[i].t <= t) best = i;
    return best;
  };
  bool flat = true;
  if (t_logon && t_done) {
    printf("RSS of the desktops (kB): time s, min, median, max\n");
    for (int k = 0; k <= 8; k++) {
      std::vector<long> v;
      for (long r : samples[at(t_logon + (t_done - t_logon) * k / 8)].rss)
        if (r) v.push_back(r);
      if (v.empty()) continue;
      std::sort(v.begin(), v.end());
      printf("  %6.1f %7ld %7ld %7ld\n", samples[at(t_logon + (t_done - t_logon) * k / 8)].t, v.front(),
             v[v.size() / 2], v.back());
    }
    const Sample& q = samples[at(t_logon + (t_done - t_logon) / 4)];
    const Sample& e = samples[at(t_done)];
    long worst = 0;
    for (size_t i = 0; i < desktops.size(); i++)
      if (q.rss[i] && e.rss[i]) worst = std::max(worst, e.rss[i] - q.rss[i]);
    flat = worst <= s.limit_kb;
    printf("largest growth from a quarter of the flood to its end: %ld kB (limit %ld kB)\n", worst, s.limit_kb);
  }
  int bad = 0;
  for (int st : status) bad += st != 0 ? 1 : 0;
  printf("gateway exit status %d; desktops that did not end cleanly: %d of %d%s\n", gw_status, bad, s.engines,
         timed_out ? " (time limit reached)" : "");
  bool ok = got == expected && gw_status == 0 && bad == 0 && flat && !timed_out;
  if (!ok || s.keep) printf("files kept in %s\n", dir.c_str());
  else std::filesystem::remove_all(dir);
  result->ok = ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc == 2 && std::string(argv[1]) == "--help") return fputs(kUsage, stdout), 0;
  if (argc == 2 && std::string(argv[1]) == "--version") return printf("gateway_soak %s\n", ZUR_VERSION), 0;
  Settings s;
  if (!parse(argc, argv, s)) {
    fputs(kUsage, stderr);
    return 2;
  }
  if (s.scale.empty()) {
    Result r;
    return soak(s, &r) ? 0 : 1;
  }
  std::vector<std::pair<int, Result>> rows;
  bool all = true;
  for (int n : s.scale) {
    Settings one = s;
    one.engines = n;
    Result r;
    all = soak(one, &r) && all;
    rows.push_back({n, r});
    printf("\n");
  }
  // Cost per screen should stay flat as desktops are added: each row against the first.
  printf("scale over %s, %d sessions x %d screens of %d bytes per desktop\n",
         s.netbios ? "NetBIOS (NBGATE)" : "IPX/SPX (SPXGATE)", s.sessions, s.screens, s.size);
  printf("desktops  screens  answered  screens/s  desktop us/screen  gateway us/screen  desktop vs first\n");
  double first = rows.front().second.desk_us;
  for (auto& [n, r] : rows)
    printf("%8d %8ld %9ld %10.0f %18.1f %18.1f %16s\n", n, r.screens, r.responses, r.rate, r.desk_us, r.gw_us,
           first > 0 ? (std::to_string(int(r.desk_us / first * 100 + 0.5)) + "%").c_str() : "-");
  return all ? 0 : 1;
}
