// The node's part of a scheduler pass and its place in the engine frame's start-up.
#include <cstdio>

#include "engine/sna/node.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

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

// ---------------------------------------------------------------- the node in the frame

static void hook_init0() { corr_pool_init(); }
static void hook_pools() {
  scb_pool_init();
  tcb_pool_init();
}
static void hook_init1(int sessions, DEV** devs) {
  sna_sessions = sessions < 1 ? 1 : sessions > SNA_MAX_SESSIONS ? SNA_MAX_SESSIONS : sessions;
  for (int i = 0; i < sna_sessions; i++) luib_table[i].dev = devs ? devs[i] : nullptr;
  sna_lu_records_init(sna_sessions);
  pcb_init();
}
static void hook_init2(int sessions) { nau_list_init(sessions); }
static LUIB* hook_luib_of(int session) {
  return session >= 0 && session < sna_sessions ? &luib_table[session] : nullptr;
}
static int hook_input_state(LUIB* luib) {
  uint16_t o = luib->pair ? luib->pair->owner : (uint16_t)OWNER_NONE;
  if (o != OWNER_SSCP && o != OWNER_LULU) return -1;
  return luib->input_state[o == OWNER_LULU ? 1 : 0];
}
static MU** hook_data_queue(LUIB* luib) { return &luib->data_queue; }
static uint16_t hook_lu_address(LUIB* luib) { return luib->lu_addr; }
static int hook_sf_may_send(LUIB* luib, uint16_t* ru_limit) {
  // The sender builds its chain on the data queue, where request chains the LU still holds
  // (for the printer) wait too: it waits until they are gone, so that a held request is never
  // sent back nor dropped in its place; and while the structured-field exit holds a response.
  if (luib->data_queue || luib->sf_response) return 0;
  SIB* sib = luib->pair ? luib->pair->lulu_sib : nullptr;
  SCB* s = sib ? sib->scb : nullptr;
  if (!s || s->lulu_state != 8 || s->dt_state != 8 || !s->tcb) return 0;
  if (ru_limit) *ru_limit = s->tcb->max_send_ru;
  return sib->direction == DIR_TURN || sib->direction == DIR_IDLE ? 1 : 0;
}

void sna_frame_hooks_install() {
  frame_hooks.poll_sessions = sna_poll_sessions;
  frame_hooks.node_init0 = hook_init0;
  frame_hooks.node_pools = hook_pools;
  frame_hooks.node_init1 = hook_init1;
  frame_hooks.node_init2 = hook_init2;
  frame_hooks.luib_of = hook_luib_of;
  frame_hooks.input_state = hook_input_state;
  frame_hooks.data_queue = hook_data_queue;
  frame_hooks.lu_address = hook_lu_address;
  frame_hooks.lu_send_chain = lu_send_chain;
  frame_hooks.sf_may_send = hook_sf_may_send;
  frame_hooks.sf_hold = gsf_wait_set;
}

}  // namespace ENGINE_NS
