// The write path and Read Modified on a model 2 display session: a formatted full-screen
// Erase/Write of 96 fields delivered as a chain of 256-byte RUs, and the reply to Enter on
// a screen with 20 modified fields.
#include <benchmark/benchmark.h>

#include "bench/zur_bench_main.h"

#include <cstring>
#include <vector>

#include "engine/term3270/term3270.h"

namespace {

// The blocks for replies go round without allocation: take pops one from free_list, and sent
// pushes a whole chain back once its lengths are added to reply_bytes. One reply can hold at most
// 32 blocks.
T3MU pool[32];
T3MU* free_list[32];
int free_count;
size_t reply_bytes;

void no_aq(T3DEV*, int, int, int, int, int, uint32_t) {}
T3MU* take(T3DEV*) { return free_list[--free_count]; }
void sent(T3DEV*, T3MU* first, int) {
  for (T3MU* m = first; m;) {
    reply_bytes += m->len;
    T3MU* next = m->chain;
    free_list[free_count++] = m;
    m = next;
  }
}
int no_limit(T3DEV*) { return -1; }
void respond(T3DEV*, uint32_t) {}
T3PORT make_port() {
  T3PORT p{};
  p.aq_post = no_aq;
  p.mu_get = take;
  p.send_ru = sent;
  p.session_ru_limit = no_limit;
  p.respond = respond;
  return p;
}
// Devices keep using this table through the address given to t3_dev_init, so it lives as long as
// the program. Callbacks that make_port does not set are null.
const T3PORT port = make_port();

struct Bench {
  PSBUF psbuf;
  T3DEV dev;
  T3TERM term;
  T3OPTIONS options{};
  Bench() {
    // Google Benchmark may call a benchmark function several times, so each Bench refills the
    // shared stack from zero.
    free_count = 0;
    for (auto& m : pool) free_list[free_count++] = &m;
    t3_dev_init(&dev, &psbuf, &term, &port, &options, 0);
    set_session_model(&dev, 2);
  }
};

void put_address(std::vector<uint8_t>& out, unsigned a) {
  uint8_t hi, lo;
  encode_buffer_address(a, &hi, &lo);
  out.push_back(hi);
  out.push_back(lo);
}

// 96 fields of 20 positions: SBA, SF and 18 characters each; every fifth is unprotected.
std::vector<uint8_t> full_screen() {
  // Erase/Write and its WCC, then 23 bytes per field: 2 + 96 * 23 = 2210 bytes in all.
  std::vector<uint8_t> s = {0xF5, 0xC3};
  for (int i = 0; i < 96; ++i) {
    s.push_back(0x11);
    put_address(s, (unsigned)i * 20);
    s.push_back(0x1D);
    // Indexes 0, 5 to 95 give exactly 20 unprotected fields, as many as BM_ReadModified20Fields
    // marks. Bit 0x20 makes the others protected.
    s.push_back(i % 5 == 0 ? 0x40 : 0x60);
    for (int k = 0; k < 18; ++k) s.push_back((uint8_t)(0xC1 + (k % 9)));
  }
  return s;
}

void BM_EraseWriteFullScreen(benchmark::State& state) {
  Bench b;
  std::vector<uint8_t> stream = full_screen();
  const size_t n = stream.size();
  for (auto _ : state) {
    // The 2210 bytes go as eight RUs of 256 and a last one of 162. The final two arguments flag
    // the first and last RU of the chain.
    for (size_t at = 0; at < n; at += 256) {
      size_t len = n - at < 256 ? n - at : 256;
      lu2_receive_ru(&b.dev, stream.data() + at, (int)len, at == 0, at + len == n);
    }
    benchmark::DoNotOptimize(b.dev.ps[100]);
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * n));
  state.SetItemsProcessed((int64_t)state.iterations());  // screens
  state.counters["stream_bytes"] = (double)n;
}
BENCHMARK(BM_EraseWriteFullScreen);

void BM_ReadModified20Fields(benchmark::State& state) {
  Bench b;
  std::vector<uint8_t> stream = full_screen();
  lu2_receive_ru(&b.dev, stream.data(), (int)stream.size(), 1, 1);
  int modified = 0;
  // Setting MDT directly in the buffer stands in for typing; this setup stays outside the timed
  // loop.
  for (unsigned p = 0; p < 1920 && modified < 20; ++p)
    if (fa_unprotected(b.dev.ps[p])) {
      b.dev.ps[p] |= FA_MDT;
      ++modified;
    }
  b.dev.aid = 0x7D;
  // Cleared after the setup, so the byte figures cover only the timed replies.
  reply_bytes = 0;
  for (auto _ : state) {
    read_modified(&b.dev, 0xF6);
  }
  state.SetBytesProcessed((int64_t)reply_bytes);
  state.SetItemsProcessed((int64_t)state.iterations());  // replies
  state.counters["reply_bytes"] = (double)reply_bytes / (double)state.iterations();
}
BENCHMARK(BM_ReadModified20Fields);

}  // namespace

ZUR_BENCHMARK_MAIN();
