// Any bytes as a configuration text: parsing and checking end without a fault, and every text
// kept fits its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cfgconv/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFGTEXT cfg;
  parse_text_config(reinterpret_cast<const char*>(data), size, &cfg);
  unsigned complete;
  check_text_config(&cfg, &complete);
  if (strnlen(cfg.options, sizeof cfg.options) > 50) std::abort();
  for (auto& g : cfg.gwname)
    if (strnlen(g, sizeof g) == sizeof g) std::abort();
  return 0;
}
