// Recording stand-ins for the 3270 terminal's entry points that the node calls, and an
// LU data handler that takes each delivered RU and, when asked, replies positively.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sna/sna.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

enum { LU_FAKE_KEEP_MAX = 8 };

struct LU_FAKE {
  std::vector<std::string> calls;           // "oia 7 s0", "clear 5 s0", "lu2_bind", ...
  std::vector<std::vector<uint8_t>> rus;    // RUs delivered to the data handlers
  std::vector<uint16_t> actions;            // LUIB.action at each delivery
  std::vector<MU*> kept;                    // delivered MUs held back (auto_reply off)
  int auto_reply = 1;                       // reply positively at once
  int leave_in_queue = 0;                   // the LU has not taken the RU yet
  uint32_t held_response_sense = 0;         // sense given to send_held_response
  int mask_calls = 0;
};
extern LU_FAKE lu_fake;

void lu_fake_reset();
// Data handler installed for both half-sessions.
void lu_fake_receive(LUIB* luib);
// Count of recorded calls equal to `call`.
int lu_fake_count(const std::string& call);

}  // namespace ENGINE_NS
