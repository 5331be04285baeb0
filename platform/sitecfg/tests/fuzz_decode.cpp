// Store files from any bytes: the raw bytes, and the same bytes sealed as a payload with a right
// header and checksums (so the record parsing itself is reached). Each is refused with a status or
// decoded into a store that encodes back to the same file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sitecfg/store.h"

namespace {

void check(const std::vector<uint8_t>& file) {
  sitecfg::Store s;
  if (sitecfg::decode(file.data(), file.size(), &s) != CFG_OK) {
    if (!s.records.empty()) std::abort();
    return;
  }
  if (sitecfg::encode(s) != file) std::abort();
}

void put(std::vector<uint8_t>& f, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(std::vector<uint8_t>(data, data + size));
  if (size < 4) return 0;
  // First two bytes: record count; next two: next id; the rest is the payload.
  sitecfg::Store empty;
  std::vector<uint8_t> file = sitecfg::encode(empty);
  file.insert(file.end(), data + 4, data + size);
  put(file, 12, uint32_t(size - 4), 4);
  put(file, 16, sitecfg::crc32(file.data() + sitecfg::kHeaderSize, size - 4), 4);
  put(file, 20, uint32_t(data[0] | data[1] << 8), 2);
  put(file, 22, uint32_t(data[2] | data[3] << 8), 2);
  put(file, 36, sitecfg::crc32(file.data(), 36), 4);
  check(file);
  return 0;
}
