// Host screens, translation tables, command texts and job profiles from the fuzzer: none may
// crash the coder or the command interpreter.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "xfer/link/cmdline.h"
#include "xfer/link/coding.h"

namespace {
int sink_write(void*, const BYTE_T*, int n) { return n; }
int no_read(void*, BYTE_T*, int) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t kind = data[0] % 4;
  data++;
  size--;
  static Coder c;
  if (kind == 0 || kind == 1) {
    // A received screen (or several) through the built-in table, text or binary.
    TextTable t;
    texttable_builtin(&t);
    std::memset(&c, 0, sizeof c);
    c.binary = kind == 1;
    c.io = CoderIo{nullptr, no_read, sink_write};
    if (coder_build(&c, &t)) return 0;
    coder_reset_counts(&c);
    size_t pos = 0;
    while (pos < size) {
      size_t n = std::min<size_t>(size - pos, 300);
      coder_input(&c, data + pos, (int)n);
      if (coder_decode(&c) != 1 || c.end_of_data) break;
      pos += n;
    }
  } else if (kind == 2) {
    // A translation table, then a prologue and a short send.
    BYTE_T bytes[TT_SIZE] = {};
    std::memcpy(bytes, data, std::min<size_t>(size, TT_SIZE));
    TextTable t;
    texttable_read(bytes, &t);
    std::memset(&c, 0, sizeof c);
    if (coder_build(&c, &t)) return 0;
    static BYTE_T cells[CODER_MAXCELLS];
    coder_screen_begin(&c, cells, 1917);
    coder_prologue(&c);
    coder_screen_begin(&c, cells, 1917);
    coder_put_record(&c, "R Y A.B PS SHR * TRKS 2 2 0 80 3120 FB 73 8 CAPS T N");
  } else {
    // A command text, and the same bytes as a job profile.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    LinkCmd cmd;
    linkcmd_init(&cmd, size % 2 == 0);
    linkcmd_parse(&cmd, text.c_str(), "LINK");
    unsigned char prof[FTPROF_SIZE] = {};
    std::memcpy(prof, data, std::min<size_t>(size, FTPROF_SIZE));
    std::memcpy(prof, "qtran", 5);
    prof[6] = 14;
    prof[7] = 0;
    prof[8] = 1;
    prof[9] = 0;
    LinkCmd job;
    linkcmd_init(&job, size % 3 == 0);
    char out[LINK_CMD_MAX + 1];
    if (linkcmd_job_text(&job, prof, FTPROF_SIZE, "job", "", "", "US", out, sizeof out) == 0) {
      LinkCmd again;
      linkcmd_init(&again, job.cms);
      linkcmd_parse(&again, out, "LINK");
    }
  }
  return 0;
}
