// GAP message decoding under arbitrary bytes: the parser for every type, the state check, the
// version negotiation, and the log's decoder and masking.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gai/src/gai_internal.h"
#include "snalog/src/snalog.h"

namespace {
// The log on, written nowhere, so that its decoder runs too.
const char kEnv[] = "SNALOG_MASK=0x8000000F\0SNALOG_FILE=/dev/null\0";
bool log_on = false;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!log_on) {
    log_on = true;
    snalog_set_environment(kEnv);
    snalog_init(0, 4, "Gateway Access Interface");
  }
  if (size == 0 || size > 4096) return 0;
  std::vector<uint8_t> msg(data, data + size);
  buf_dsc d{uint16_t(size), 0, msg.data()};
  iosb_def iosb{};
  // Parse into generous items: every slot a 4-byte value, a descriptor or a length.
  uint32_t values[kItems] = {};
  uint8_t bufs[kItems][256];
  buf_dsc dscs[kItems];
  uint16_t lens[kItems];
  void* items[kItems];
  for (uint8_t type = 0; type < GAP_TYPE_COUNT + 1; type++) {
    const gap_msg_field* f = type && type < GAP_TYPE_COUNT ? gap_msg_fields[type] : nullptr;
    int slot = 0;
    for (; f && f->type != GAP_FLD_END && slot < kItems - 1; f++) {
      if (f->type == GAP_FLD_ASCIC || f->type == GAP_FLD_COUNTED || f->type == GAP_FLD_RAW || f->type == GAP_FLD_RU) {
        dscs[slot] = buf_dsc{uint16_t(data[0] % 2 ? 255 : 8), 0, bufs[slot]};
        items[slot] = &dscs[slot];
        items[slot + 1] = &lens[slot + 1];
        slot += 2;
      } else {
        items[slot] = &values[slot];
        slot++;
      }
    }
    gai__remove_gap_message(type, &d, items, slot, &iosb);
  }
  static gap_connect_id cid;
  for (uint8_t role = 0; role < 2; role++)
    for (uint32_t state = 0; state < ST_COUNT; state++) {
      cid = gap_connect_id{};
      cid.module_type = role;
      cid.state = state;
      gai__check_and_set_state(&cid, &d, 1, &iosb);
    }
  std::vector<uint8_t> copy(msg.begin(), msg.end());
  copy.resize(size < 17 ? 17 : size);
  buf_dsc v{uint16_t(size), 0, copy.data()};
  gai__validate_gap_version(&v, uint32_t(copy.size()));
  std::vector<uint8_t> masked(size);
  snalog_mask_gapmsg(msg.data(), size, masked.data());
  gap_msg_desc desc{uint16_t(size), msg[0], 1, 0};
  snalog_gapmsg(0, msg.data(), &desc, 0, 5);
  return 0;
}
