// The LAN client's calls outside itself (LAN_ENV) bound to the engine: the SNA node, the 3270
// terminal's status line and the frame's boxes and trace. SPXGATE over IPX/SPX and NBGATE over
// NetBIOS run the same client and share this record.
#pragma once
#include <cstdint>

#include "engine/lanclient/lanclient.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

extern const LAN_ENV lan_engine_env;
// Column 0 of every status line from an ASCII character (the terminal installs it; nothing is
// shown while it is unset).
extern void (*lan_status_symbol_hook)(uint8_t ascii);
// The client's logon prompt: the logon dialog, then the box after a Cancel. 1 when cancelled.
int userid_prompt(LSCB* lscb);
// A fresh client state for a start: the client's calls bound to the engine, the frame's
// seconds counter as its clock, and the options the client reads from the command line.
void lan_start_from_options();
// Each session's LU gets its first address (session + 2) and its SNA sessions; the status line
// shows both indicators. The frame stops with its machine check when the node has no room.
void lan_attach_sessions(int sessions);

}  // namespace ENGINE_NS
