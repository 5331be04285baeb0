// The scheduler pass and the message loop's pacing of passes.
#include "engine/frame/engine.h"
#include "engine/frame/ns.h"

// Runs the engine's work in passes. A pass serves at most one session with pending output, feeds
// waiting keys to the input code, runs the work queue, and counts down the per-session repaint and
// status delays. run_passes repeats this while new work sets sched_pending, up to opt.max_passes,
// then leaves the rest to a later message. Each pass sets its own recovery point, so a throw
// abandons only that pass.
inline namespace ENGINE_NS {

uint8_t sched_again_count;
uint16_t sf_rr;
uint16_t last_passes;

static bool is_aid_key(uint16_t key) {
  switch (key) {
    case 0x8001: case 0x8002: case 0x8003: case 0x8007: case 0x8009: case 0x800A: case 0x8207:
      return true;
    default:
      return key >= 0x8020 && key <= 0x8037;
  }
}

// Keys from the type-ahead ring while the session can take them.
static void feed_type_ahead(DEV* dev) {
  if (!frame_hooks.process_key) return;
  // The conditions are tested again for each key, because process_key may lock the keyboard or
  // start a hold.
  while (dev->ta_count && dev->kbd_unlocked && dev->key_exit_hold == 0) {
    int state = frame_hooks.input_state ? frame_hooks.input_state(dev->luib) : 0;
    if (state != 0 && state != 3) return;
    uint16_t key = *dev->ta_read;
    // In state 3 an AID key at the head also holds back the keys behind it, which keeps them in
    // typed order.
    if (state == 3 && is_aid_key(key)) {
      if (trace.trace_on) trace_printf(0, "AID in queue");
      return;
    }
    // The key leaves the ring before process_key runs, so a throw from there cannot replay it.
    dev->ta_read++;
    if (dev->ta_read >= dev->ta_end) dev->ta_read = dev->typeahead;
    dev->ta_count--;
    dev->internal_key = 1;
    frame_hooks.process_key(key, dev, dev->luib, 0);
  }
}

void scheduler_poll_sessions() {
  if (frame_hooks.poll_sessions) frame_hooks.poll_sessions();
}

void scheduler_pass() {
  CATCHBUF point;
  void* volatile previous = recovery_top;
  // point lives on this stack frame, so every way out must put previous back.
  recovery_top = &point;
  if (Catch(&point)) {
    recovery_top = previous;
    return;
  }
  if (terminating) {
    recovery_top = previous;
    return;
  }
  int n = session_count;
  if (sf_pending) {
    // The search starts after the session served last: with n = 3 and sf_rr = 1 it tries 2, 0, 1.
    for (int k = 1; k <= n; k++) {
      int s = (sf_rr + k) % n;
      if (sf_session[s].active) {
        sf_rr = (uint16_t)s;
        sf_send_to_host(s);
        break;
      }
    }
  }
  for (int i = 0; i < n; i++)
    if (dev_table[i]) feed_type_ahead(dev_table[i]);
  scheduler_poll_sessions();
  run_queue_run();
  frame_wake_allow();
  if (frame_transport && frame_transport->client_poll) frame_transport->client_poll();
  if (terminate_request == 1) {
    terminate_request = 0;
    if (frame_transport && frame_transport->request_terminate) frame_transport->request_terminate(1);
  }
  trace_flush();
  for (int i = 0; i < n; i++) {
    DEV* dev = dev_table[i];
    if (!dev || !dev->geom) continue;
    // Zero means idle; a count of 3 fires on the third pass.
    if (repaint_countdown[i] && --repaint_countdown[i] == 0) {
      if (dev->update) dev->update(dev);
      aq_post(dev, 1, 0, (uint16_t)(geom_word(dev->geom, GEOM_SIZE) - 1), 7, 5, 0);
    }
    if (status_countdown[i] && --status_countdown[i] == 0) aq_post(dev, 4, 0, 79, 0, 0, 0);
  }
  recovery_top = previous;
}

int run_passes() {
  int passes = 0;
  do {
    // Cleared first, so only work queued during the pass asks for another.
    sched_pending = 0;
    scheduler_pass();
    passes++;
  } while (sched_pending && (uint16_t)passes < opt.max_passes);
  last_passes = (uint16_t)passes;
  if (sched_pending && !gsfwaitrsp && frame_transport && frame_transport->no_sched_again) {
    // The next message, at the latest the next tick of timer 1, runs the next passes.
    if (trace.trace_on) trace_printf(0, "max schedules exceeded, passes=%d", passes);
    if (frame_transport->passes_left_work) frame_transport->passes_left_work();
  } else if (sched_pending && !gsfwaitrsp) {
    sched_pending = 0;
    // Six posts in a row are allowed; the seventh time yields instead and restarts the count.
    if (sched_again_count > 5) {
      if (trace.trace_on) trace_printf(0, "yielding");
      sched_again_count = 0;
    } else {
      post_sched_again();
      sched_again_count++;
    }
    if (trace.trace_on) trace_printf(0, "max schedules exceeded, passes=%d", passes);
  }
  return passes;
}

}  // namespace ENGINE_NS
