// Frame hooks of the SNA node and the 3270 terminal that every gateway build takes: a print
// completed with nothing held after a negative reply tells the host the printer is ready again,
// and each status row the hub publishes is drawn under the debug monitor's screen. Also the
// attachment of the node and the terminal to the frame that every build makes.
#pragma once

#include "engine/frame/engine.h"
#include "engine/sna/sna.h"
#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

namespace node_hooks {

// Print complete with nothing held: after a negative reply the host hears that the printer is
// ready again (the LU's status with action 1).
inline void print_complete_then_ready(DEV* dev, uint32_t status) {
  int r = term3270_print_complete(dev, status);
  LUIB* l = dev ? dev->luib : nullptr;
  if (r == 37 && l && l->action == ACT_NEGATIVE_REPLY && status == 0) {
    l->action = 1;
    lu_send_status(l);
  }
}

// The status row in display characters, with the attributes of the field under the cursor.
inline void status_row_to_monitor(DEV* dev) {
  uint8_t highlight = 0x70, colour = 0x70;
  oia_field_indicators(dev, &highlight, &colour);
  uint8_t text[STATUS_COLUMNS];
  for (int i = 0; i < STATUS_COLUMNS; i++) text[i] = xlt_bc_to_display[dev->status_text[i]];
  render_oia(text, monitor_size, highlight, colour);
}

// After term3270_install, which sets the terminal's plain print completion.
inline void attach() {
  frame_hooks.print_complete = print_complete_then_ready;
  frame_hooks.status_row_shown = status_row_to_monitor;
}

// The terminal's events through the frame, with or without the 32-bit fifth argument.
template <typename... Extra>
void terminal_aq(DEV* dev, int type, int a, int b, int c, int d, Extra... extra) {
  uint32_t e = 0;
  ((e = (uint32_t)extra), ...);
  aq_post(dev, (uint16_t)type, (uint16_t)a, (uint16_t)b, (uint16_t)c, (uint16_t)d, e);
}

// The SCB pool is built in init0, before init1 tells the node its session count: the node gets
// the configured count first, so that the pool has its 2N + 1 SCBs.
inline void (*node_pools_plain)();
inline void node_pools_for_sessions() {
  int n = session_count < 1 ? 1 : session_count;
  if (n > (int)SNA_MAX_SESSIONS) n = SNA_MAX_SESSIONS;
  sna_sessions = n;
  if (node_pools_plain) node_pools_plain();
}

// The node and the terminal in the frame, as every gateway build attaches them: the node's
// hooks (its pools sized for the configured sessions), the terminal's with the hooks above, a
// chain's flags kept as the LU's action, the terminal's events through the frame, and path
// control sending through the build's link.
inline void attach_node_and_terminal(SNA_TRANSPORT* link) {
  sna_frame_hooks_install();
  node_pools_plain = frame_hooks.node_pools;
  frame_hooks.node_pools = node_pools_for_sessions;
  term3270_install();
  frame_hooks.set_chain_flags = [](LUIB* luib, int flags) { luib->action = (uint16_t)flags; };
  attach();
  aq_post_hook = &terminal_aq;
  sna_transport = link;
}

}  // namespace node_hooks

}  // namespace ENGINE_NS
