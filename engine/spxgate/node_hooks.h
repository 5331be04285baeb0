// Frame hooks of the SNA node and the 3270 terminal that every gateway build takes: a print
// completed with nothing held after a negative reply tells the host the printer is ready again,
// and each status row the hub publishes is drawn under the debug monitor's screen.
#pragma once

#include "engine/frame/engine.h"
#include "engine/sna/sna.h"
#include "engine/term3270/term3270.h"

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

}  // namespace node_hooks
