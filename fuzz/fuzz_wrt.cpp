// Arbitrary RU chains into a display session: host writes and SSCP-LU data, with reads in
// between under random gateway limits. The session must stay consistent whatever arrives.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/term3270/term3270.h"

namespace {

T3MU pool[64];
T3MU* free_list[64];
int free_count;

void no_aq(T3DEV*, int, int, int, int, int, uint32_t) {}
T3MU* take(T3DEV*) {
  if (free_count == 0) abort();  // a reply that never gives its MUs back
  return free_list[--free_count];
}
void sent(T3DEV*, T3MU* first, int) {
  for (T3MU* m = first; m;) {
    if (m->len > T3MU_ROOM) abort();
    T3MU* next = m->chain;
    free_list[free_count++] = m;
    m = next;
  }
}
int limit_value = -1;
int session_limit(T3DEV*) { return limit_value; }
void respond(T3DEV*, uint32_t) {}
int owner_value = T3_OWNER_NONE;
int send_value = 0;
int owner(T3DEV*) { return owner_value; }
int send_state(T3DEV*) { return owner_value == T3_OWNER_NONE ? -1 : send_value; }
void action(T3DEV*, int a) {
  if (a == KA_TAKE_TURN_BACK) send_value = 0;
}
void idle(T3DEV*) { send_value = 0; }

T3PORT make_port() {
  T3PORT p{};
  p.aq_post = no_aq;
  p.mu_get = take;
  p.send_ru = sent;
  p.session_ru_limit = session_limit;
  p.respond = respond;
  p.owner_send_state = send_state;
  p.screen_owner = owner;
  p.lu_action = action;
  p.owner_send_idle = idle;
  return p;
}
const T3PORT port = make_port();

void check(const T3DEV* dev) {
  unsigned size = ps_size(dev);
  if (size > PS_CAPACITY) abort();
  if (size == 0) return;  // no geometry published yet
  if (dev->buffer_address >= size || ps_cursor(dev) >= size) abort();
  if (geo_get(dev->geom, GEO_COLUMNS) == 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PSBUF psbuf;
  static T3DEV dev;
  static T3TERM term;
  static T3OPTIONS options;
  if (size < 4) return 0;
  free_count = 0;
  for (auto& m : pool) free_list[free_count++] = &m;
  options = T3OPTIONS{};
  options.zr = data[1] & 1;
  options.zo = (data[1] >> 1) & 1;
  options.z = (data[1] >> 2) & 1;
  options.xltb = (data[1] >> 3) & 1;
  options.apl_not_allowed = (data[1] >> 4) & 1;
  options.typeahead = (data[1] >> 5) & 1;
  options.as = (data[1] >> 6) & 1;
  static const int owners[4] = {T3_OWNER_NONE, T3_OWNER_LULU, T3_OWNER_SSCP, T3_OWNER_LULU};
  owner_value = owners[data[2] & 3];
  send_value = (data[2] >> 2) & 3;
  t3_dev_init(&dev, &psbuf, &term, &port, &options, 0);
  // 0xFF leaves the session as the frame's set-up does, before any model is known.
  if (data[0] != 0xFF) set_session_model(&dev, data[0] & 0x80 ? 0x8000u | (data[0] & 0x0F) : data[0]);
  T3LIMITS limits = {(uint16_t)(data[2] * 8), (uint16_t)(data[3] & 7), (uint16_t)(data[2] * 3), (uint16_t)(data[3] * 2)};
  reply_limits_set(&limits);
  geo_put(dev.geom, GEO_REPLY_TYPES, data[3] >> 4);
  dev.reply_mode = data[3] >> 7;
  check(&dev);

  // Then records: a control byte (bits 0-5 length, 6 SSCP-LU data, 7 last of chain; length
  // 0 with both bits set runs a read, with bit 6 alone types a key) and the RU.
  size_t at = 4;
  bool first = true;
  while (at < size) {
    uint8_t control = data[at++];
    size_t n = control & 0x3F;
    if (n > size - at) n = size - at;
    if (n == 0 && (control & 0xC0) == 0xC0 && at < size) {
      uint8_t what = data[at++];
      dev.aid = what;
      limit_value = what & 1 ? -1 : what * 4;
      switch (what % 4) {
        case 0: read_modified(&dev, 0xF6); break;
        case 1: read_modified(&dev, 0x6E); break;
        case 2: read_buffer(&dev); break;
        default: read_sscp_unformatted(&dev); break;
      }
      check(&dev);
      continue;
    }
    if (n == 0 && (control & 0xC0) == 0x40 && at + 1 < size) {
      // A key from the operator.
      uint16_t key = (uint16_t)(data[at] << 8 | data[at + 1]);
      at += 2;
      process_key(key, &dev, nullptr, (control & 1) ? KEY_MARKER_EMULATOR : 0);
      check(&dev);
      continue;
    }
    bool last = (control & 0x80) != 0;
    if (control & 0x40) {
      pst1rcv_ru(&dev, data + at, (int)n, first, last);
    } else {
      lu2_receive_ru(&dev, data + at, (int)n, first, last);
    }
    first = last;
    at += n;
    check(&dev);
  }
  if (free_count != 64) abort();
  return 0;
}
