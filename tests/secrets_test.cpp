// A logon with a known password as a user makes it, on the desktop command with each engine
// build, its simulated gateway and the terminal: the password typed into the host's
// non-display field must be in none of the traces, captures and logs the run writes, in any
// of its forms, and each output shows its mask where the field's data were.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"
#include "engine/dngate/dngate.h"
#include "engine/cdgate/eicon_config.h"
#include "engine/frame/engine.h"
#include "engine/nbgate/nbgate_config.h"
#include "sitecfg/sitecfg.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
const std::string kBin = ZUR_BINARY_DIR;
const std::string kSrc = ZUR_SOURCE_DIR;
const char kPassword[] = "DEMOPW";

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// ---- the store ----------------------------------------------------------------------------------
struct Record {
  uint16_t type;
  std::vector<uint8_t> data;
  void word(int at, uint16_t v) {
    data[size_t(at)] = uint8_t(v);
    data[size_t(at) + 1] = uint8_t(v >> 8);
  }
  void text(int at, const char* s) { std::memcpy(&data[size_t(at)], s, std::strlen(s) + 1); }
};

Record session_a(const char* connection) {
  Record a{CFGREC_SESSION, std::vector<uint8_t>(SESSION_SIZE)};
  a.text(SESS_CONNECTION, connection);
  a.data[SESS_LETTER] = 'A';
  a.word(SESS_MODEL, 2);
  return a;
}

std::vector<Record> netware_store() {
  Record nw{CFGREC_NETWARE, std::vector<uint8_t>(NETWARE_SIZE)};
  nw.text(NW_NAMES, "SIMGW");
  nw.word(NW_RETRY_COUNT, 3);
  nw.word(NW_RETRY_INTERVAL, 2);
  nw.data[NW_MAX_SENDS] = 2;
  nw.data[NW_MAX_RECEIVES] = 4;
  nw.data[NW_LISTENS] = 4;
  return {nw, Record{CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)}, session_a("NETWARE")};
}

std::vector<Record> netbios_store() {
  Record nb{nbgate::CFGREC_NETBIOS, std::vector<uint8_t>(nbgate::NB_RECORD_SIZE)};
  nb.text(nbgate::NB_NAMES, "NBGW");
  nb.data[nbgate::NB_SEND_TIMEOUT] = 5;
  nb.data[nbgate::NB_RECEIVE_TIMEOUT] = 30;
  nb.word(nbgate::NB_MAX_SENDS, 2);
  nb.word(nbgate::NB_MAX_RECEIVES, 2);
  return {nb, Record{CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)}, session_a("NETBIOS")};
}

std::vector<Record> decnet_store() {
  Record r{dngate::CFGREC_DECGW, std::vector<uint8_t>(dngate::DECGW_SIZE)};
  uint8_t* p = &r.data[dngate::DG_ENTRIES];
  p[dngate::DGE_LETTER] = 'A';
  std::memcpy(p + dngate::DGE_GATEWAY, "GW1", 3);
  std::memcpy(p + dngate::DGE_ACCESS, "TSOACC", 6);
  std::memcpy(p + dngate::DGE_PU, "PU01", 4);
  std::memcpy(p + dngate::DGE_LU_ADDRESS, "002", 3);
  p[dngate::DGE_CONNECT] = 1;
  std::memcpy(p + dngate::DGE_DEST_UNIT, "TSO", 3);
  std::memcpy(p + dngate::DGE_LOGON_MODE, "D4C32782", 8);
  std::memcpy(p + dngate::DGE_USER_DATA, "LOGON", 5);
  return {r, Record{CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)}, session_a("DECSNAGW")};
}

std::vector<Record> card_store() {
  Record r{eicon::CFGREC_EICON, std::vector<uint8_t>(eicon::EICON_SIZE)};
  uint8_t* e = &r.data[eicon::EIC_ENTRIES];
  e[eicon::EIE_SHORTNAME] = 'A';
  std::memcpy(e + eicon::EIE_PU, "PU01", 4);
  std::memcpy(e + eicon::EIE_GATEWAY, "GATEWAY1", 8);
  std::memcpy(e + eicon::EIE_LOCAL, "LOCALA", 6);
  e[eicon::EIE_ADAPTER] = 1;
  e[eicon::EIE_LU] = 2;
  r.word(eicon::EIC_TIMEOUT, 8);
  return {r, Record{CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)}, session_a("EICON")};
}

void write_store(const std::string& file, const std::vector<Record>& records) {
  std::remove(file.c_str());
  ASSERT_EQ(CFGWOPEN(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2), 0);
  ASSERT_EQ(CFGWLOAD(), 0);
  for (const Record& r : records) {
    WORD rid = 0;
    ASSERT_EQ(CFGWADDRECORD(r.type, nullptr, WORD(r.data.size()), r.data.data(), &rid), 0);
  }
  ASSERT_EQ(CFGWSAVE(0, nullptr, nullptr), 0);
  ASSERT_EQ(CFGWCLOSE(), 0);
}

// ---- processes ----------------------------------------------------------------------------------
using Env = std::map<std::string, std::string>;

// Starts a program in `dir` with the environment of this process and `env` over it; its
// standard input is a pipe (*to_child, -1 when not wanted), its output goes to `out`.
pid_t spawn(const std::vector<std::string>& args, const std::string& dir, const Env& env, const std::string& out,
            int* to_child = nullptr) {
  int in[2] = {-1, -1};
  if (to_child && pipe(in) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (in[0] >= 0) {
      dup2(in[0], 0);
      close(in[1]);
    }
    std::vector<char*> a;
    for (const auto& x : args) a.push_back(const_cast<char*>(x.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  if (to_child) {
    close(in[0]);
    *to_child = in[1];
  }
  return pid;
}


bool wait_for(const std::function<bool()>& ready, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (ready()) return true;
    poll(nullptr, 0, 10);
  }
  return ready();
}

// ---- what must not be anywhere, and where the masks must be --------------------------------------
std::string lower_hex(const std::string& bytes, const char* sep) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < bytes.size(); i++) {
    std::snprintf(two, sizeof two, "%02x", (unsigned char)bytes[i]);
    if (i) out += sep;
    out += two;
  }
  return out;
}
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper((unsigned char)c));
  return s;
}

// The password as a run can carry it: as text, as EBCDIC (cp037), as UTF-16 of either order,
// and the hexadecimal of the first two as dumps and logs show bytes.
std::vector<std::pair<std::string, std::string>> password_forms() {
  std::string ascii = kPassword, ebcdic, le, be;
  static const uint8_t cp037[26] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4,
                                    0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9};
  for (char c : ascii) {
    ebcdic += char(cp037[c - 'A']);
    le += c;
    le += '\0';
    be += '\0';
    be += c;
  }
  std::vector<std::pair<std::string, std::string>> forms = {
      {"ASCII", ascii}, {"EBCDIC", ebcdic}, {"UTF-16LE", le}, {"UTF-16BE", be}};
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{{"ASCII", ascii},
                                                                                       {"EBCDIC", ebcdic}})
    for (const char* sep : {"", " "}) {
      std::string h = lower_hex(bytes, sep);
      forms.push_back({name + " as hex", h});
      forms.push_back({name + " as HEX", upper(h)});
    }
  return forms;
}

// The bytes of a hex dump's lines (the engine trace: time, blank, then up to 16 pairs).
std::string trace_dump_bytes(const std::string& trace) {
  std::string bytes;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find(' ');
    if (at == std::string::npos || line.size() < at + 3) continue;
    std::string cols = line.substr(at + 1, 48);
    std::string got;
    bool dump = true;
    for (size_t k = 0; k + 1 < cols.size() && dump; k += 3) {
      if (cols[k] == ' ') break;
      if (!std::isxdigit((unsigned char)cols[k]) || !std::isxdigit((unsigned char)cols[k + 1]) ||
          (k + 2 < cols.size() && cols[k + 2] != ' '))
        dump = false;
      else
        got += char(std::stoi(cols.substr(k, 2), nullptr, 16));
    }
    if (dump) bytes += got;
  }
  return bytes;
}

// The buffer dump's cells of one row.
std::vector<std::string> dump_row(const std::string& dump, int row) {
  std::istringstream in(dump);
  std::string line;
  int r = 0;
  while (std::getline(in, line)) {
    if (line.find("SF(") == std::string::npos && line.find(" 00 ") == std::string::npos && r == 0) continue;
    if (r++ == row) {
      std::istringstream cells(line);
      std::vector<std::string> v;
      std::string c;
      while (cells >> c) v.push_back(c);
      return v;
    }
  }
  return {};
}

// The bytes of the access library log's dumps: "  F5C3 1140 ... : text" lines.
std::string snalog_dump_bytes(const std::string& log) {
  std::string bytes;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    std::istringstream groups(line.substr(0, colon));
    std::string g, got;
    bool dump = true;
    while (groups >> g && dump) {
      if (g.size() % 2 || g.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) dump = false;
      for (size_t k = 0; dump && k < g.size(); k += 2) got += char(std::stoi(g.substr(k, 2), nullptr, 16));
    }
    if (dump) bytes += got;
  }
  return bytes;
}

// One output of a run: what its dumps hold as bytes (a trace cuts a run of bytes at its line
// ends), and how its mask shows where the password field's data were.
struct Output {
  const char* what;
  std::string file;
  std::function<bool(const std::string& text)> masked_in_place;
  std::function<std::string(const std::string& text)> dump_bytes = nullptr;
};

// One build: its store, its gateway, the engine's options, the terminal's logon and outputs.
struct Build {
  const char* name;
  std::function<std::vector<Record>()> store;
  std::function<std::vector<std::string>(const std::string& dir)> gateway;  // args; ready when its file is there
  std::string engine_options;
  std::function<Env(const std::string& dir)> env;
  const char* screen_text;   // the logon screen, waited for
  uint8_t sba[3];            // the buffer address order of the password field in the Enter's reply
  int row, column;           // where the password field's cells are
  std::vector<Output> outputs;
};

std::string ebcdic_masked(const uint8_t sba[3]) {
  return std::string(reinterpret_cast<const char*>(sba), 3) + std::string(6, '\x5C');
}

// The engine trace: the XMT dump of the Enter's reply shows the field's address and asterisks.
Output engine_trace(const uint8_t* sba) {
  std::string want = ebcdic_masked(sba);
  return {"engine trace", "zurtrace.001",
          [want](const std::string& t) { return trace_dump_bytes(t).find(want) != std::string::npos; },
          trace_dump_bytes};
}
Output terminal_dump(int row, int column) {
  return {"terminal buffer dump", "term.out", [row, column](const std::string& t) {
            std::vector<std::string> cells = dump_row(t, row);
            for (int k = column; k < column + 6; k++)
              if (size_t(k) >= cells.size() || cells[size_t(k)] != "**") return false;
            return true;
          }};
}

Env ipx_env(const std::string& dir) {
  return {{"NWIPXSPX_DIR", dir + "/net"}, {"NWIPXSPX_NETWORK", "00D0C0DE"}, {"NWIPXSPX_PCAP", dir + "/ipx.pcap"}};
}

const uint8_t kSimgwField[3] = {0x11, 0xC7, 0x6F};  // row 6, column 15 of the sample host
const uint8_t kDngwField[3] = {0x11, 0xC1, 0xF9};   // row 1, column 41 of dngw's logon screen

std::vector<Build> builds() {
  std::string host = kSrc + "/sim/samples/logon-menu.host";
  return {
      {"SPXGATE",
       netware_store,
       [host](const std::string& dir) {
         return std::vector<std::string>{kBin + "/sim/simgw", "--dir", dir + "/net", "--network", "00D0C0DE",
                                         "--name", "SIMGW", "--script", host, "--log", dir + "/simgw.log",
                                         "--ready", dir + "/gw.ready", "--exit-after", "60000"};
       },
       "-td",
       ipx_env,
       "USERID",
       {0x11, 0xC7, 0x6F},
       6,
       15,
       {engine_trace(kSimgwField),
        {"IPX capture", "ipx.pcap",
         [](const std::string& t) { return t.find(ebcdic_masked(kSimgwField)) != std::string::npos; }},
        {"gateway log", "simgw.log", [](const std::string& t) { return t.find("11c76f************") != std::string::npos; }},
        terminal_dump(6, 15)}},
      {"NBGATE",
       netbios_store,
       [host](const std::string& dir) {
         return std::vector<std::string>{kBin + "/sim/simgw", "--netbios", "NBGW", "--netbios-dir", dir,
                                         "--dir", dir + "/net", "--script", host, "--log", dir + "/simgw.log",
                                         "--ready", dir + "/gw.ready", "--exit-after", "60000"};
       },
       "-td",
       [](const std::string& dir) { return Env{{"NETBIOS_DIR", dir}}; },
       "USERID",
       {0x11, 0xC7, 0x6F},
       6,
       15,
       {engine_trace(kSimgwField),
        {"gateway log", "simgw.log", [](const std::string& t) { return t.find("11c76f************") != std::string::npos; }},
        terminal_dump(6, 15)}},
      {"DNGATE",
       decnet_store,
       [](const std::string& dir) {
         return std::vector<std::string>{kBin + "/sim/dngw/dngw", "--node", "1.5", "--dir", dir + "/net",
                                         "--log", dir + "/dngw.log", "--hidden-field"};
       },
       "-td",
       [](const std::string& dir) {
         return Env{{"DNETDLL_DIR", dir + "/net"}, {"DNETDLL_NODE", "1.1"}, {"DNETDLL_NODES", "GW1=1.5"},
                    {"SNALOG_MASK", "0F00000F"}, {"SNALOG_FILE", dir + "/snalog.txt"},
                    {"SNALOG_BINFILE", dir + "/snalog.bin"}};
       },
       "DNGW LOGON",
       {0x11, 0xC1, 0xF9},
       1,
       41,
       {engine_trace(kDngwField),
        {"access library log", "snalog.txt",
         [](const std::string& t) { return snalog_dump_bytes(t).find(ebcdic_masked(kDngwField)) != std::string::npos; },
         snalog_dump_bytes},
        {"access library binary trace", "snalog.bin",
         [](const std::string& t) { return t.find(ebcdic_masked(kDngwField)) != std::string::npos; }},
        {"gateway log", "dngw.log", [](const std::string& t) { return t.find("text \"DEMO******\"") != std::string::npos; }},
        terminal_dump(1, 41)}},
      {"CDGATE",
       card_store,
       [](const std::string&) { return std::vector<std::string>{kBin + "/engine/cdgate/eicon_peer", "--logon"}; },
       "-td",
       [](const std::string&) { return Env{}; },  // the card's gateway port is added once it is known
       "LOGON",
       {0x11, 0xC1, 0xF9},
       1,
       41,
       {engine_trace(kDngwField), terminal_dump(1, 41)}},
  };
}

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

// What the host shows after the logon.
const char* done_text(const Build& b) { return b.screen_text[0] == 'U' ? "MAIN MENU" : "READY"; }

class Secrets : public ::testing::TestWithParam<Build> {
 protected:
  std::string dir;
  void SetUp() override {
    dir = scratch_dir_for_test();
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir + "/net");
    fs::create_directories(dir + "/windows");
  }
  void TearDown() override {
    if (!getenv("SECRETS_KEEP_DIR")) fs::remove_all(dir);
  }
};

TEST_P(Secrets, PasswordIsInNoTraceCaptureOrLog) {
  const Build& b = GetParam();
  write_store(dir + "/COM.CFG", b.store());
  Env env = b.env(dir);
  env["ZUR_CFGDIR"] = dir;

  int to_gateway = -1;
  std::vector<std::string> gw = b.gateway(dir);
  bool ready_file = gw[0].find("simgw") != std::string::npos;
  pid_t gw_pid = spawn(gw, dir, env, dir + "/gateway.out", ready_file ? nullptr : &to_gateway);
  ASSERT_GT(gw_pid, 0);
  // simgw makes a ready file; dngw prints "ready PORT", the card's gateway its port alone.
  bool up = wait_for([&] {
    return ready_file ? fs::exists(dir + "/gw.ready") : read_file(dir + "/gateway.out").find('\n') != std::string::npos;
  }, 10000);
  ASSERT_TRUE(up) << read_file(dir + "/gateway.out");
  if (std::string(b.name) == "CDGATE") {
    std::string port = read_file(dir + "/gateway.out");
    env["NABIOS_GATEWAY"] = port.substr(0, port.find('\n'));
  }

  // The user id, Tab to the password field, the password, its cells as the dump shows them,
  // then Enter and the end.
  std::ofstream(dir + "/logon.term") << "timeout 30000\nwait " << b.screen_text
                                     << "\ntype DEMO\nkey Tab\ntype " << kPassword
                                     << "\ndump buffer\nkey Enter\nwait " << done_text(b)
                                     << "\ndump\nshutdown\n";
  pid_t desk = spawn({kBin + "/platform/desktop/desktop", "--batch", "--windir", dir + "/windows", b.name,
                      b.engine_options, ";", "TERMINAL", "-f", dir + "/logon.term", "-o", dir + "/term.out", "A"},
                     dir, env, dir + "/desktop.out");
  ASSERT_GT(desk, 0);
  int status = wait_bounded(desk, 60000);
  if (to_gateway >= 0) close(to_gateway);
  if (ready_file) kill(gw_pid, SIGTERM);
  wait_bounded(gw_pid, 10000);
  ASSERT_EQ(status, 0) << read_file(dir + "/desktop.out") << read_file(dir + "/term.out");
  ASSERT_NE(read_file(dir + "/term.out").find(done_text(b)), std::string::npos)
      << "the logon went through";

  const auto forms = password_forms();
  for (const Output& o : b.outputs) {
    SCOPED_TRACE(std::string(b.name) + ": " + o.what);
    std::string text = read_file(dir + "/" + o.file);
    ASSERT_FALSE(text.empty()) << o.file << " was written";
    std::string dumped = o.dump_bytes ? o.dump_bytes(text) : std::string();
    for (const auto& [form, bytes] : forms) {
      EXPECT_EQ(text.find(bytes), std::string::npos) << "the password " << form;
      EXPECT_EQ(dumped.find(bytes), std::string::npos) << "the password " << form << " in a dump";
    }
    EXPECT_TRUE(o.masked_in_place(text)) << "masked where the field was";
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, Secrets, ::testing::ValuesIn(builds()),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::string(info.param.name); });

}  // namespace
