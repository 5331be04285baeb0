// Any bytes given as a store file are either refused with a status or decoded into a store that
// encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "sitecfg/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sitecfg::Store s;
  if (sitecfg::decode(data, size, &s) == CFG_OK) {
    std::vector<uint8_t> again = sitecfg::encode(s);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  return 0;
}
