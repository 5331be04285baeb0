// Entry points of the layers above the write path (query replies, structured fields, local
// copy, keys). Until each is built it answers as this terminal does for a request it does
// not support.
#include "engine/term3270/sf.h"
#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

uint32_t read_partition_reply(T3DEV* dev, int) {
  dev->query_reply_state = 0;
  return SENSE_BAD_COMMAND;
}

uint32_t wrtsf(T3DEV*, const uint8_t*, int, int, int) { return SENSE_BAD_COMMAND; }

void start_transfer_agent(T3DEV*) {}


int gsf_inspect(T3DEV*, const uint8_t*, int) { return 0; }


// Without the structured-field layer there is no exit to tell and no parser state to drop.
void gsf_end_chain_dev(T3DEV*) {}
void send_held_response_dev(T3DEV*, uint32_t) {}
void sf_session_end(T3DEV*) {}
void sf_sess_state(T3DEV*) {}

}  // namespace ENGINE_NS
