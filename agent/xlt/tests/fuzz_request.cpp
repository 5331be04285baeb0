// BUILDXLATTABLE with request records made of arbitrary bytes: it must never read outside its
// tables, must answer 0 to 3, and must leave the caller's buffers alone unless it answers 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "agent/xlt/xltb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t raw[13] = {};
  std::memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
  auto word = [&](int at) { return (WORD)(raw[at] | raw[at + 1] << 8); };
  XLATREQ req;
  req.row = word(0);
  req.language = word(2);
  req.kind = word(4);
  req.codepage = word(6);
  req.reserved = word(8);
  req.by_language = word(10);
  BYTE out192[192];
  BYTE out256[256];
  std::memset(out192, 0xA5, sizeof out192);
  std::memset(out256, 0xA5, sizeof out256);
  req.table192 = raw[12] & 1 ? nullptr : out192;
  req.table256 = raw[12] & 2 ? nullptr : out256;
  WORD rc = BUILDXLATTABLE(raw[12] & 4 ? nullptr : &req);
  if (rc > XLT_NO_SUBST) std::abort();
  if (rc != XLT_OK) {
    for (BYTE b : out192)
      if (b != 0xA5) std::abort();
    for (BYTE b : out256)
      if (b != 0xA5) std::abort();
  }
  return 0;
}
