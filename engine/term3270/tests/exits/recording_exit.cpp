// An exit library that records every call it gets, for the user-exit tests. Built as a
// shared object and loaded by name like any exit.
#include <cstdint>
#include <cstring>

namespace {

struct Call {
  uint16_t session;
  uint16_t length;
  uint16_t flags;
  uint16_t kind;
  uint32_t sequence;
  uint16_t state;
  uint16_t owner;
  uint8_t data[16];  // the first bytes of the data, when there was data
  uint16_t has_data;
};

struct KeyCall {
  uint16_t session;
  uint16_t key;
  uint16_t may_go;
  uint16_t owner;
};

struct Log {
  int count;
  Call calls[256];
  int qr_calls;
  uint16_t qr_last_code;
  uint16_t qr_last_length;
  uint16_t key_answer;  // what the key exit answers, set by the test
  int key_count;
  KeyCall keys[64];
};

Log log_area;

// The exit's own Usable Area: its 16-bit length (little-endian), then the reply.
const uint8_t own_usable_area[2 + 8] = {8, 0, 0x00, 0x08, 0x81, 0x81, 0xEE, 0xEE, 0xEE, 0xEE};

}  // namespace

extern "C" {

Log* exit_log() { return &log_area; }

void sf_entry(uint16_t session, const uint8_t* data, uint16_t length, uint16_t flags, uint16_t kind,
              uint32_t sequence, uint16_t state, uint16_t owner) {
  if (log_area.count >= 256) return;
  Call& c = log_area.calls[log_area.count++];
  c = Call{session, length, flags, kind, sequence, state, owner, {}, 0};
  if (data) {
    std::memcpy(c.data, data, length < 16 ? length : 16);
    c.has_data = 1;
  }
}

const uint8_t* qr_entry(uint16_t, uint16_t qcode, uint16_t length, const uint8_t*) {
  log_area.qr_calls++;
  log_area.qr_last_code = qcode;
  log_area.qr_last_length = length;
  return qcode == 0x81 ? own_usable_area : nullptr;
}

uint16_t key_entry(uint16_t session, uint16_t key, uint16_t may_go, uint16_t owner) {
  if (log_area.key_count < 64) log_area.keys[log_area.key_count++] = KeyCall{session, key, may_go, owner};
  return log_area.key_answer;
}

void dev_entry(uint16_t, uint16_t, void* /* the engine's host record */) { log_area.qr_calls += 0; }
}
