// The hub's request path as a transfer program drives it: one screen cycle reads the status
// and the presentation space through the engine's pointers and sends a key, and the client
// drains the events the engine posted.
#include <benchmark/benchmark.h>

#include "bench/zur_bench_main.h"
#include <cstring>
#include "../tests/test_engine.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

struct Session {
  SHUBREQ* q = nullptr;
  Session() {
    shub_reset();
    DesktopConfig c;
    c.virtual_clock = true;
    desktop_open(c);
    testeng::reset("A", true);
    WinExec("SHUBTENG", 1);
    WORD id = CIREGISTER("")->q.id;
    q = CIOPENSESSION(id, 'A', 2, 0)->p.req;
    q->code = SHUBRQ_CONNECT;
    CIREQUEST(q);
  }
  ~Session() {
    desktop_close();
    shub_reset();
  }
  SHUBRESULT* rq(WORD code, WORD a1 = 0, WORD a2 = 0, WORD a3 = 0) {
    q->code = code;
    q->arg1 = a1;
    q->arg2 = a2;
    q->arg3 = a3;
    return CIREQUEST(q);
  }
};

void BM_ScreenCycle(benchmark::State& state) {
  Session s;
  BYTE copy[80 + 3564];
  for (auto _ : state) {
    SHUBRESULT* r = s.rq(SHUBRQ_PSREADBEGIN, 1, 0, 24);
    std::memcpy(copy, r->status_text, 80);
    s.rq(SHUBRQ_PSREADEND);
    r = s.rq(SHUBRQ_PSREADBEGIN, 0, 0, 25);
    std::memcpy(copy + 80, r->p.cells, 1920);
    s.rq(SHUBRQ_PSREADEND);
    s.rq(SHUBRQ_SENDKEY, 0x800A);
    while (s.rq(SHUBRQ_GETEVENT)->rc == SHUB_RC_OK) {
    }
    testeng::engine().keys.clear();
    testeng::engine().calls.clear();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ScreenCycle);

void BM_SendKey(benchmark::State& state) {
  Session s;
  for (auto _ : state) {
    s.rq(SHUBRQ_SENDKEY, 'a');
    testeng::engine().keys.clear();
    testeng::engine().calls.clear();
  }
}
BENCHMARK(BM_SendKey);

}  // namespace

ZUR_BENCHMARK_MAIN();
