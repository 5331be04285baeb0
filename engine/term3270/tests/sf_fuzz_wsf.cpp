// Arbitrary Write Structured Field chains into a display session, cut into RUs anywhere,
// with channels that take some ids, an exit that takes others, and a block allocator that
// may fail. The session must stay consistent and answer each chain once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/term3270/sf.h"

namespace {

T3MU pool[64];
T3MU* free_list[64];
int free_count;
int responses;
int pieces_seen;

void no_aq(T3DEV*, int, int, int, int, int, uint32_t) {}
T3MU* take(T3DEV*) {
  if (free_count == 0) abort();
  return free_list[--free_count];
}
void sent(T3DEV*, T3MU* first, int) {
  for (T3MU* m = first; m;) {
    if (m->len > T3MU_ROOM) abort();
    T3MU* next = m->chain;
    free_list[free_count++] = m;
    m = next;
  }
}
int session_limit(T3DEV*) { return -1; }
void respond(T3DEV*, uint32_t) { ++responses; }

// Hub side: two channels, blocks from malloc with their size in front.
uint8_t ids[8] = {0, 0, 0xD0, 0, 0, 0, 0x0F, 0x05};
uint8_t dia[18] = {0x00, 0x12, 0x81, 0x97, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x01, 0x01, 0x00, 0x0B, 0x04, 0x01, 0x97, 0x00};
uint8_t flags[2];
int live;
bool fail_next;
int channel_at(T3DEV*, int i, SFCHAN* out) {
  if (i == 0) *out = SFCHAN{&ids, 0, 2, ids, nullptr, 0, 0, 3, &flags[0]};
  else if (i == 1) *out = SFCHAN{&dia, 1, 1, ids, dia, 18, 16, 4, &flags[1]};
  else return 0;
  return 1;
}
void* alloc_block(uint32_t size) {
  if (fail_next) return nullptr;
  uint32_t* p = (uint32_t*)malloc(size + 8);
  p[0] = size;
  ++live;
  return p + 2;
}
void* realloc_block(void* b, uint32_t size) {
  if (fail_next) return nullptr;
  uint32_t* p = (uint32_t*)realloc((uint32_t*)b - 2, size + 8);
  p[0] = size;
  return p + 2;
}
void free_block(void* b) {
  --live;
  free((uint32_t*)b - 2);
}
void deliver(uint16_t, void* b, uint16_t count) {
  if (count > ((uint32_t*)b - 2)[0]) abort();
  free_block(b);
}
uint32_t clock_ms;
uint32_t tick() { return clock_ms; }
void yield() { clock_ms += 100; }
unsigned winexec(const char*, unsigned) { return 33; }
int auto_on() { return 1; }

void sf_exit(uint16_t, const uint8_t* data, uint16_t length, uint16_t, uint16_t, uint32_t, uint16_t, uint16_t) {
  // Reads every byte it is given, so a piece past its data shows.
  uint8_t sum = 0;
  for (uint16_t i = 0; data && i < length; ++i) sum = (uint8_t)(sum ^ data[i]);
  pieces_seen += sum != 0x5A;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PSBUF psbuf;
  static T3DEV dev;
  static T3TERM term;
  static T3OPTIONS options;
  static T3PORT port;
  static SFPORT sfport;
  port = T3PORT{};
  port.aq_post = no_aq;
  port.mu_get = take;
  port.send_ru = sent;
  port.session_ru_limit = session_limit;
  port.respond = respond;
  sfport = SFPORT{};
  sfport.channel_at = channel_at;
  sfport.alloc_block = alloc_block;
  sfport.realloc_block = realloc_block;
  sfport.free_block = free_block;
  sfport.deliver = deliver;
  sfport.tick = tick;
  sfport.yield = yield;
  sfport.winexec = winexec;
  sfport.auto_activate = auto_on;
  sf_port_install(&sfport);
  free_count = 0;
  for (auto& m : pool) free_list[free_count++] = &m;
  xlt_tables_init();
  t3_dev_init(&dev, &psbuf, &term, &port, &options, 0);
  set_session_model(&dev, 2);
  sf_session_end(&dev);
  if (size < 2) return 0;
  // First byte: exit ids and cut pattern; second: allocation failure.
  uint8_t mode = data[0];
  fail_next = data[1] & 1;
  if (mode & 0x80) {
    dev.sf_exit = reinterpret_cast<dev_exit_fn>(sf_exit);
    dev.sf_id_count = 2;
    dev.sf_ids[0] = SFID_ENTRY{0, 0xD100};
    dev.sf_ids[1] = SFID_ENTRY{1, 0x40F5};
    dev.symset_mask = (uint8_t)(mode << 2);
  }
  data += 2;
  size -= 2;
  size_t cut = 1 + (mode & 0x3F);
  size_t start = 0;
  bool first = true;
  int chains = 0;
  int rus = 0;
  responses = 0;
  std::vector<uint8_t> ru;
  while (start < size || first) {
    size_t end = start + cut < size ? start + cut : size;
    ru.assign(data + start, data + end);
    if (first) ru.insert(ru.begin(), 0xF3);
    bool last = end >= size;
    ++rus;
    uint32_t answer = lu2_receive_ru(&dev, ru.data(), (int)ru.size(), first, last);
    (void)answer;
    first = false;
    start = end;
    if (last) {
      ++chains;
      break;
    }
  }
  // Every RU is answered once, the last one when the chain ends or, while the exit holds
  // the response, when it acknowledges.
  if (responses + (sf_state(&dev)->held ? 1 : 0) != rus) abort();
  dev.sf_exit = nullptr;
  dev.sf_id_count = 0;
  sf_session_end(&dev);
  if (live != 0) abort();  // a device block was lost
  if (free_count != 64) abort();
  unsigned s = ps_size(&dev);
  if (s == 0 || s > PS_CAPACITY || ps_cursor(&dev) >= s) abort();
  sf_port_install(nullptr);
  return 0;
}
