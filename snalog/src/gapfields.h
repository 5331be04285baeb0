// GAP message field lists: the one description of every GAP message's layout, read by the
// message builder and parser of the GAI layer and by the log's message decoder.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int16_t {
  GAP_FLD_END = 0,
  GAP_FLD_ASCIC = 1,     // length byte, then that many bytes
  GAP_FLD_INT = 2,       // len bytes, low byte first
  GAP_FLD_COUNTED = 3,   // as ASCIC, shown as a dump
  GAP_FLD_RAW = 4,       // bytes without a length
  GAP_FLD_RH = 5,        // the 3-byte request/response header
  GAP_FLD_RU = 6,        // the rest of the message
  GAP_FLD_SWAPPED = 7,   // len bytes, high byte first
};

enum : uint8_t {
  GAP_CONNECT_V21 = 1,
  GAP_LISTEN_V21 = 2,
  GAP_BIND_DATA = 3,
  GAP_BIND_ACCEPT = 4,
  GAP_NORMAL_DATA = 5,
  GAP_FLUSH_BUFFER = 6,
  GAP_UNBIND_DATA = 7,
  GAP_UNBIND_OK = 8,
  GAP_EXPEDITED_DATA = 9,
  GAP_BIND_REJECT = 10,
  GAP_LISTENING_V21 = 11,
  GAP_CONNECT = 12,
  GAP_CONNECT_RESP = 13,
  GAP_REQ_DISCONNECT = 14,
  GAP_REQ_BIND = 15,
  GAP_VERSION_DATA = 16,
  GAP_ABORT = 17,
  GAP_TYPE_COUNT = 18,   // types 0 and 18 and above are not messages
};

struct gap_msg_field {
  int16_t type;      // field kind; GAP_FLD_END ends the list
  int16_t len;       // size, or the maximum length of a counted field
  const char* fmt;   // the label the log shows
  uint32_t errcode;  // condition value for a missing or too long item; 0 none
};

// Indexed by message type; entry 0 is null.
extern const gap_msg_field* const gap_msg_fields[GAP_TYPE_COUNT];
extern const char* const gap_msg_types[GAP_TYPE_COUNT];

// True for the labels of values that never reach a log in clear.
bool gap_field_is_secret(const gap_msg_field& f);
