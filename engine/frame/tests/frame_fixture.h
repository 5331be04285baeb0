// A desktop on the virtual clock, a store of configuration records written through the
// store's write side, and the engine frame put back to its start before each test. The hub
// calls and the node and terminal hooks are recorded instead of reaching their libraries.
#pragma once
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "engine/frame/engine.h"
#include "sitecfg/sitecfg.h"
#include "win16/desktop.h"
#include "win16/windows.h"

// ---- configuration records ----------------------------------------------------------------
struct Record {
  uint16_t type;
  std::vector<uint8_t> data;
  void word(int at, uint16_t v) {
    data[at] = (uint8_t)v;
    data[at + 1] = (uint8_t)(v >> 8);
  }
  void text(int at, const char* s) { std::memcpy(&data[at], s, std::strlen(s) + 1); }
};

inline Record netware(const char* gw1 = "GW1", const char* gw2 = nullptr) {
  Record r{CFGREC_NETWARE, std::vector<uint8_t>(NETWARE_SIZE)};
  if (gw1) r.text(NW_NAMES, gw1);
  if (gw2) r.text(NW_NAMES + 9, gw2);
  return r;
}
inline Record global_record(uint8_t type_ahead) {
  Record r{CFGREC_GLOBAL, std::vector<uint8_t>(GLOBAL_SIZE)};
  r.data[GLOBAL_TYPEAHEAD] = type_ahead;
  return r;
}
inline Record session(char letter, uint16_t kind = 0, uint16_t model = 2, const char* connection = "NETWARE",
                      uint16_t attr = 0, uint16_t bufsize = 0) {
  Record r{CFGREC_SESSION, std::vector<uint8_t>(SESSION_SIZE)};
  r.text(SESS_CONNECTION, connection);
  r.word(SESS_KIND, kind);
  r.word(SESS_ATTR, attr);
  r.data[SESS_LETTER] = (uint8_t)letter;
  r.word(SESS_BUFSIZE, bufsize);
  r.word(SESS_MODEL, model);
  return r;
}

// Writes the records as the store file the engine reads.
inline void write_store(const std::vector<Record>& records) {
  std::string file = sitecfg_default_file();
  std::remove(file.c_str());
  ASSERT_EQ(CFGWOPEN(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2), 0);
  ASSERT_EQ(CFGWLOAD(), 0);
  for (const Record& r : records) {
    WORD rid = 0;
    ASSERT_EQ(CFGWADDRECORD(r.type, nullptr, (WORD)r.data.size(), r.data.data(), &rid), 0);
  }
  ASSERT_EQ(CFGWSAVE(0, nullptr, nullptr), 0);
  ASSERT_EQ(CFGWCLOSE(), 0);
}

// ---- recorded hub calls -------------------------------------------------------------------
struct HubLog {
  std::vector<std::pair<uint16_t, AQEVENT>> aq;  // (lt, event)
  std::vector<std::pair<uint16_t, uint16_t>> notify;
  std::vector<void*> freed;
  std::vector<std::pair<uint16_t, uint16_t>> shutdowns;
  int registers = 0, deregisters = 0, procs = 0, proc_withdrawn = 0;
  SFCHANNEL* channel = nullptr;
  std::vector<std::vector<uint8_t>> writes;  // waiting writes, oldest first
  std::vector<uint8_t*> handed_out;
};
inline HubLog hub_log;

inline void record_hub() {
  for (uint8_t* p : hub_log.handed_out) delete[] p;
  hub_log = HubLog{};
  frame_hub.register_proc = [](DIPROCFN p) -> WORD {
    (p ? hub_log.procs : hub_log.proc_withdrawn)++;
    return 0;
  };
  frame_hub.register_engine = [](WORD, WORD* status, const SHUBSESSDECL*, WORD) -> WORD {
    (status ? hub_log.registers : hub_log.deregisters)++;
    return 0;
  };
  frame_hub.post_aq = [](WORD lt, const AQEVENT* e) -> WORD {
    hub_log.aq.push_back({lt, *e});
    return 0;
  };
  frame_hub.host_notify = [](WORD lt, WORD code) -> WORD {
    hub_log.notify.push_back({lt, code});
    return 0;
  };
  frame_hub.free_buffer = [](void* b) -> WORD {
    hub_log.freed.push_back(b);
    for (auto it = hub_log.handed_out.begin(); it != hub_log.handed_out.end(); ++it)
      if (*it == b) {
        delete[] * it;
        hub_log.handed_out.erase(it);
        break;
      }
    return 0;
  };
  frame_hub.sf_channel = [](WORD) -> SFCHANNEL* { return hub_log.channel; };
  frame_hub.sf_write_data = [](WORD, WORD* length) -> BYTE* {
    if (hub_log.writes.empty()) {
      *length = 0;
      return nullptr;
    }
    std::vector<uint8_t> w = hub_log.writes.front();
    hub_log.writes.erase(hub_log.writes.begin());
    uint8_t* p = new uint8_t[w.size() ? w.size() : 1];
    std::memcpy(p, w.data(), w.size());
    hub_log.handed_out.push_back(p);
    *length = (WORD)w.size();
    return p;
  };
  frame_hub.session_shutdown = [](WORD letter, WORD reason) -> WORD {
    hub_log.shutdowns.push_back({letter, reason});
    return 0;
  };
}

// ---- the fixture ----------------------------------------------------------------------------
class FrameTest : public ::testing::Test {
 protected:
  std::string dir;  // this test's own, made afresh and removed at its end
  std::string home;  // the current directory before the test
  void SetUp() override {
    // Short: the engines keep some paths (the trace file's, for one) in 50 characters.
    std::string tmpl = ::testing::TempDir() + "frame-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << tmpl;
    dir = tmpl;
    char here[4096] = "";
    if (getcwd(here, sizeof here)) home = here;
    setenv("ZUR_CFGDIR", dir.c_str(), 1);
    ASSERT_EQ(chdir(dir.c_str()), 0);  // the desktop's tasks start here
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    ASSERT_TRUE(desktop_open(c));
    desktop_script_clear();
    desktop_boxes_clear();
    engine_reset();
    frame_hooks = FRAME_HOOKS{};
    frame_platform_attach();
    frame_hub_default();
    frame_transport = nullptr;
  }
  void TearDown() override {
    engine_reset();
    for (uint8_t* p : hub_log.handed_out) delete[] p;  // buffers the engine still held
    hub_log.handed_out.clear();
    frame_hub_default();
    frame_transport = nullptr;
    desktop_close();
    if (!home.empty() && chdir(home.c_str()) != 0) ADD_FAILURE() << "back to " << home;
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  static std::vector<std::string> box_texts() {
    std::vector<std::string> v;
    for (const MessageBoxRecord& b : desktop_boxes()) v.push_back(b.text);
    return v;
  }
  // A configuration read error's box: its number's line, then the store file that was read.
  static std::string config_box(const std::string& first) { return first + "\n" + sitecfg_default_file(); }
  static bool box_shown(const std::string& text) {
    for (const MessageBoxRecord& b : desktop_boxes())
      if (b.text == text) return true;
    return false;
  }
};

// Runs f as start-up code: exit_code and machine checks return here. True when they did.
template <class F>
bool ends_start_up(F f) {
  static CATCHBUF point;
  initialising = 1;
  winmain_point = &point;
  recovery_top = &point;
  if (Catch(&point)) {
    winmain_point = nullptr;
    recovery_top = nullptr;
    return true;
  }
  f();
  winmain_point = nullptr;
  recovery_top = nullptr;
  return false;
}

// Start-up through alloc_struct and the three steps for the sessions read so far.
inline void build_pools() {
  ASSERT_EQ(alloc_struct(), 0);
  init0(1);
  init1();
  init2();
}
