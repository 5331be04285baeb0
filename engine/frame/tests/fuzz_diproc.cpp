// Arbitrary device-interface request sequences against an engine of two sessions: every
// request is answered, nothing crashes, and the open bookkeeping stays consistent.
#include <cstdlib>
#include <cstring>

#include "engine/frame/engine.h"
#include "win16/desktop.h"

namespace {

WORD ok_proc(DIPROCFN) { return 0; }
WORD ok_register(WORD, WORD*, const SHUBSESSDECL*, WORD) { return 0; }
WORD ok_post(WORD, const AQEVENT*) { return 0; }
WORD ok_notify(WORD, WORD) { return 0; }
WORD ok_free(void*) { return 0; }
uint8_t channel_data[8];
SFCHANNEL channel = {1, 0, nullptr, 0, 4, 2, channel_data};
SFCHANNEL* give_channel(WORD) { return &channel; }
uint8_t write_data[6000];
WORD write_length;
// Hands out the same static buffer for every write request, with the length the current request
// chose, so nothing has to be freed between requests.
BYTE* give_write(WORD, WORD* length) {
  *length = write_length;
  return write_data;
}
WORD ok_shutdown(WORD, WORD) { return 0; }

// One queue head per session. The test stores the address of a head in the device's luib, so the
// hooks that receive a LUIB* cast it back to MU** and must never read it as a real LUIB.
MU* data_queue_of[MAX_SESSIONS];
MU** data_queue(LUIB* luib) { return (MU**)luib; }
// Serves both as the engine's send hook and as the final clean-up. mu_chain_free needs m, so m
// itself is released last.
int send_chain(LUIB* luib) {
  MU** q = (MU**)luib;
  while (MU* m = (MU*)queue_pop((void**)q)) {
    mu_chain_free(m);
    mu_free(m);
  }
  return 0;
}
int may_send(LUIB*, uint16_t* limit) {
  *limit = 0;
  return 1;
}
int process_key(uint16_t, DEV*, LUIB*, uint16_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DesktopConfig c;
  c.virtual_clock = true;
  desktop_open(c);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine_reset();
  frame_platform_attach();
  frame_hub = FRAME_HUB{ok_proc, ok_register, ok_post, ok_notify, ok_free, give_channel, give_write, ok_shutdown};
  frame_hooks = FRAME_HOOKS{};
  frame_hooks.data_queue = data_queue;
  frame_hooks.lu_send_chain = send_chain;
  frame_hooks.sf_may_send = may_send;
  frame_hooks.process_key = process_key;
  session_count = 2;
  std::memcpy(shortname, "AB\0\0\0", 5);
  if (alloc_struct() != 0) return 0;
  init0(1);
  init1();
  init2();
  for (int i = 0; i < 2; i++) {
    // This has to follow the init calls and precede the first request, since the hooks take luib
    // for a queue head from then on.
    data_queue_of[i] = nullptr;
    dev_table[i]->luib = (LUIB*)&data_queue_of[i];
  }
  desktop_boxes_clear();
  // Each request: lt, function, argument (2), length (2), keep, model, extended: 9 bytes.
  for (size_t at = 0; at + 9 <= size; at += 9) {
    const uint8_t* p = data + at;
    DIREQ r{};
    r.lt = p[0] % 40;
    static const uint16_t funcs[] = {2, 3, 6, 10, 15, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30,
                                     32, 33, 34, 35, 38, 46, 47, 48, 99};
    r.func = funcs[p[1] % (sizeof funcs / sizeof funcs[0])];
    r.arg = (uint16_t)(p[2] | p[3] << 8);
    // A random 16-bit value would hardly ever name a session, so opens draw from the two
    // configured letters, their lower case and one letter that belongs to neither.
    if (r.func == DIF_OPEN) r.arg = (uint16_t)("ABab?"[p[2] % 5]);
    r.length = (uint16_t)(p[4] | p[5] << 8);
    r.keep = p[6] & 1;
    r.x.open.model = p[7] & 7;
    r.x.open.extended = p[8] & 1;
    WORD keys[5] = {p[2], p[3], p[4], 0x800A, 0};
    if (r.func == DIF_SENDKEYS) {
      r.keys = keys;
      // Gives 0 to 5, so the count never exceeds the five entries of keys.
      r.arg = p[6] % 6;
    }
    // The remainder keeps the length inside write_data: 65535 becomes 5535, below 6000.
    write_length = (WORD)((p[4] | p[5] << 8) % sizeof write_data);
    uint8_t info[DIINFO_SIZE];
    DIOUT out{};
    if (r.func == DIF_SESSIONINFO) out.info = info;
    DIPROC(&r, &out);
    if (sf_pending) scheduler_pass();
    // The open counts are kept in three places, per LT, per device and in total, and they must
    // agree after each request, whether it was accepted or refused.
    uint16_t counted = 0;
    for (int lt = 1; lt <= MAX_LT; lt++) counted = (uint16_t)(counted + ltent[lt].open);
    if (counted != opens) std::abort();
    if (dev_table[0] && dev_table[1] && dev_table[0]->open_count + dev_table[1]->open_count != opens) std::abort();
  }
  // MUs still queued are handed back before the engine releases its memory.
  for (int i = 0; i < 2; i++) send_chain((LUIB*)&data_queue_of[i]);
  engine_release_memory();
  return 0;
}
