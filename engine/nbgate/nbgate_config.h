// NBGATE's configuration reader and options: the NetBIOS adapter record CFG_NETBIOS and the
// build's option letters (FRAME_TRANSPORT.read_config and .option).
#pragma once
#include <cstdint>

namespace nbgate {

// CFG_NETBIOS, type 18, 189 bytes: the fields read (offsets in the record, words little-endian).
enum : int {
  CFGREC_NETBIOS = 18, NB_RECORD_SIZE = 189,
  NB_NAMES = 13, NB_LOGON_MODE = 49, NB_LOGON2 = 51, NB_RETRY_LIMIT = 60, NB_RETRY_INTERVAL = 62,
  NB_OFFLINE = 64, NB_OPTIONS = 66, NB_OPTIONS_LEN = 50, NB_ADAPTER = 129, NB_SEND_TIMEOUT = 131,
  NB_RECEIVE_TIMEOUT = 133, NB_MAX_SENDS = 135, NB_MAX_RECEIVES = 137,
};
static_assert(NB_NAMES + 4 * 9 == NB_LOGON_MODE && NB_OPTIONS + NB_OPTIONS_LEN <= NB_ADAPTER);
static_assert(NB_MAX_RECEIVES + 2 <= NB_RECORD_SIZE);

enum : uint16_t { CFGERR_ADAPTER = 5002 };

// What the record gives this build beyond the frame's gateway settings.
struct NBRECORD {
  uint8_t send_timeout;     // 500-ms units
  uint8_t receive_timeout;  // 500-ms units
  uint8_t adapter;
};
extern NBRECORD nbrecord;

int nb_read_config(uint16_t* status, int argc, const char* command_line);
int nb_option(char* word);

}  // namespace nbgate
