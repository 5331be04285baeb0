// Feeds the driver an arbitrary layout (header and table segment) and an arbitrary run of scan
// codes and character requests: nothing it is given may make it read outside its tables.
#include <cstring>

#include "kbdrv.h"
#include "pchw/pchw.h"
#include "win16/dos.h"

namespace {
void ignore_event(WORD, WORD) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static KBDRIVER d{};
  static BYTE segment[512];
  static WORD sel = 0;
  if (size < KB_HEADER_SIZE + 2) return 0;
  dos_reset_vectors();
  pchw_reset();
  const KBBUILD* builds[] = {&kb_build_widekey, &kb_build_orbkey, &kb_build_plkey,
                             &kb_build_rnkey, &kb_build_plskey};
  kb_driver_init(&d, builds[data[0] % 5]);
  BYTE keystate[256] = {};
  kb_enable(&d, ignore_event, keystate);
  std::memcpy(d.header, data + 2, KB_HEADER_SIZE);
  size_t seg_size = data[1] * 2u;
  std::memset(segment, 0, sizeof segment);
  size_t rest = size - KB_HEADER_SIZE - 2;
  const uint8_t* p = data + KB_HEADER_SIZE + 2;
  size_t copy = rest < seg_size ? rest : seg_size;
  std::memcpy(segment, p, copy);
  p += copy;
  rest -= copy;
  if (!sel) sel = pchw_segment_register(segment, sizeof segment);
  d.layout_lib = 1;  // keeps the fuzzed tables current; handle 1 is no module, so no GetKeyString
  d.table_seg = sel;
  for (size_t i = 0; i + 2 <= rest; i += 2) {
    BYTE op = p[i], arg = p[i + 1];
    BYTE buf[2];
    char name[8];
    switch (op & 7) {
      case 0: pchw_key_byte(arg); break;
      case 1: keystate[arg] ^= 0x80; break;
      case 2: kb_toascii(&d, arg, static_cast<WORD>((op & 0x80) << 8 | (op >> 3)), keystate, buf, op >> 5); break;
      case 3: kb_vkkeyscan(&d, arg); break;
      case 4: kb_oemkeyscan(&d, arg); break;
      case 5: kb_mapvirtualkey(&d, arg, op >> 6); break;
      case 6: kb_getkeynametext(&d, static_cast<DWORD>(arg) << 16 | (op & 0x18u) << 21, name, op >> 5); break;
      default: keystate[0x14] ^= 1; break;
    }
  }
  d.layout_lib = 0;
  kb_disable(&d);
  return 0;
}
