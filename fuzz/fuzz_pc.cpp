// Arbitrary PIU sequences through path control, with the LU side acting in between;
// the input format is described with fuzz_pc_one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/sna/tests/fuzz_pc_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (fuzz_pc_one(data, size)) std::abort();
  return 0;
}
