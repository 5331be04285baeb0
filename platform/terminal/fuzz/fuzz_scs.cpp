// Fuzz target: a printer session's SCS data from the host, cut into two chains at a point the
// input chooses. Any bytes must lay out without harm: no line wider than the widest page the
// data can set, no page longer than the longest, nothing kept back but a control's start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "terminal/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TermTables tables = [] {
    TermTables t;
    term_default_tables(&t);
    return t;
  }();
  if (size < 1) return 0;
  size_t cut = data[0] % size;
  const BYTE* bytes = data + 1;
  size_t n = size - 1;
  if (cut > n) cut = n;
  TermPrintLayout l;
  term_print_scs(&l, bytes, (int)cut, tables);
  if (l.scs_left.size() > 257) std::abort();
  term_print_scs(&l, bytes + cut, (int)(n - cut), tables);
  term_print_flush(&l);
  for (const auto& page : l.pages) {
    if (page.empty() || page.size() > 255) std::abort();
    for (const std::string& line : page)
      if (line.size() > 255) std::abort();
  }
  return 0;
}
