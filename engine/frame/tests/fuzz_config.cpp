// Arbitrary configuration records (adapter, global, sessions with their options string) and
// command-line words through read_config, parse_option and the pool sizing: a damaged store
// or a wrong option gets its error number or message and never crashes or overruns.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frame/engine.h"
#include "sitecfg/sitecfg.h"
#include "win16/desktop.h"

namespace {

WORD ok_proc(DIPROCFN) { return 0; }
WORD ok_register(WORD, WORD*, const SHUBSESSDECL*, WORD) { return 0; }
WORD ok_post(WORD, const AQEVENT*) { return 0; }
WORD ok_notify(WORD, WORD) { return 0; }
WORD ok_free(void*) { return 0; }
SFCHANNEL* no_channel(WORD) { return nullptr; }
BYTE* no_write(WORD, WORD* length) {
  *length = 0;
  return nullptr;
}
WORD ok_shutdown(WORD, WORD) { return 0; }

// Takes n bytes from the input, zero-filled past its end.
struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  void take(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; i++) out[i] = at < size ? data[at++] : 0;
  }
  uint8_t byte() {
    uint8_t b;
    take(&b, 1);
    return b;
  }
};

bool write_records(Input& in) {
  std::string file = sitecfg_default_file();
  std::remove(file.c_str());
  if (CFGWOPEN(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2) != 0) return false;
  CFGWLOAD();
  struct Kind {
    WORD type, size;
  } kinds[] = {{CFGREC_NETWARE, NETWARE_SIZE}, {CFGREC_GLOBAL, GLOBAL_SIZE}, {CFGREC_SESSION, SESSION_SIZE}};
  int count = in.byte() % 10;
  for (int i = 0; i < count; i++) {
    const Kind& k = kinds[in.byte() % 3];
    std::vector<uint8_t> rec(k.size);
    // Mostly zeros with a few fields set: records that get past the first checks.
    int pokes = in.byte() % 24;
    for (int p = 0; p < pokes; p++) {
      uint16_t offset = (uint16_t)((in.byte() | in.byte() << 8) % k.size);
      rec[offset] = in.byte();
    }
    if (k.type == CFGREC_SESSION && (in.byte() & 1)) std::memcpy(&rec[SESS_CONNECTION], "NETWARE", 8);
    if (k.type == CFGREC_NETWARE && (in.byte() & 1)) in.take(&rec[NW_OPTIONS], NW_OPTIONS_LEN);
    for (uint8_t& b : rec)
      if (k.type == CFGREC_NETWARE && (b == 't' || b == 'T')) b = 'x';  // no trace files
    WORD rid = 0;
    CFGWADDRECORD(k.type, nullptr, k.size, rec.data(), &rid);
  }
  CFGWSAVE(0, nullptr, nullptr);
  CFGWCLOSE();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/fuzz_config_XXXXXX";
  if (mkdtemp(dir)) setenv("ZUR_CFGDIR", dir, 1);
  DesktopConfig c;
  c.virtual_clock = true;
  desktop_open(c);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine_reset();
  frame_platform_attach();
  frame_hub = FRAME_HUB{ok_proc, ok_register, ok_post, ok_notify, ok_free, no_channel, no_write, ok_shutdown};
  frame_hooks = FRAME_HOOKS{};
  frame_transport = nullptr;
  desktop_boxes_clear();
  Input in{data, size};
  // A short command line first: its letters win over the options string.
  static char command_line[64];
  in.take((uint8_t*)command_line, 24);
  command_line[24] = 0;
  for (char* p = command_line; *p; p++)
    if (*p == 't' || *p == 'T') *p = 'x';  // no trace files from the fuzzer
  char* words[8];
  int n = 0;
  for (char* p = std::strtok(command_line, " "); p && n < 8; p = std::strtok(nullptr, " ")) words[n++] = p;
  for (int i = 0; i < n; i++) parse_option(words[i]);
  if (!write_records(in)) return 0;
  uint16_t status = 0;
  if (read_config(&status, n, command_line) == 0) {
    if (session_count < 1 || session_count > MAX_SESSIONS) std::abort();
    if (alloc_struct() == 0) {
      init0(1);
      init1();
      init2();
    }
  } else if (status == 0) {
    std::abort();  // a failed read always names its error
  }
  engine_release_memory();
  return 0;
}
