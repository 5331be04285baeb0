// The node's part of a scheduler pass and its place in the engine frame's start-up.
#include <cstdio>

#include "engine/sna/node.h"

void sna_trace(const char* fmt, ...) {
  if (!trace.trace_on) return;
  char line[128];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  trace_printf(0, "%s", line);
}

void sna_poll_sessions() {
  while (inbound_pending()) {
    schedule_arg(1, pc_receive_pick, nullptr);
    run_queue_run();
  }
  curscb = scb_active_list;
  while (curscb) {
    TCB* t = curscb->tcb;
    if (t && t->recv_pacing == 1 && t->recv_pacing_state == 5) {
      curtcb = t;
      schedule_arg(2, pacing_response_due, nullptr);
      run_queue_run();
    }
    if (curscb && curscb->inbound_queue) {
      curtcb = t;
      schedule_arg(1, inbound_gate, nullptr);
      run_queue_run();
    }
    // The work items may have moved curscb; go on from the SCB this one links to now.
    curscb = curscb ? curscb->link : nullptr;
  }
}
