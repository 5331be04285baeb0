// The main of the suite's Google Benchmark programs: Google Benchmark's own, and --version.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

// Use it at global scope, followed by a semicolon: the closing declaration of main has none, so
// the caller's ends it. --version counts only as the first argument and is answered before the
// library parses anything; for /opt/x/foo it prints foo and ZUR_VERSION, which must be defined as
// a string. Unrecognized arguments end the program with status 1 before a benchmark runs.
#define ZUR_BENCHMARK_MAIN()                                                     \
  int main(int argc, char** argv) {                                              \
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {                    \
      const char* name = std::strrchr(argv[0], '/');                            \
      std::printf("%s %s\n", name ? name + 1 : argv[0], ZUR_VERSION);            \
      return 0;                                                                  \
    }                                                                            \
    ::benchmark::Initialize(&argc, argv);                                        \
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;          \
    ::benchmark::RunSpecifiedBenchmarks();                                       \
    ::benchmark::Shutdown();                                                     \
    return 0;                                                                    \
  }                                                                              \
  int main(int, char**)
