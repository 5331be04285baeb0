// The card client's configuration records as the reader takes them from the store.
#pragma once
#include <cstdint>

#include "engine/cdgate/eicon.h"

namespace eicon {

enum : int {
  CFGREC_EICON = 31,
  EICON_SIZE = 799,
  EIC_OPTIONS = 15, EIC_OPTIONS_LEN = 50, EIC_TIMEOUT = 95, EIC_ENTRIES = 97, EIC_ENTRY_SIZE = 67,
  // a connection entry
  EIE_SHORTNAME = 0, EIE_PU = 1, EIE_GATEWAY = 17, EIE_LOCAL = 33, EIE_ADAPTER = 49, EIE_LU = 50,
  EIE_LIMIT = 51,
  SESS_MODEL_TEXT = 13,
};

// read_config of this build: 0 read, 1 not (the error number in *status).
int eicon_read_config(uint16_t* status, int argc, const char* command_line);

}  // namespace eicon
