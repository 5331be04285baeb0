// Private to the SNA node: the frame services the node uses, reached through one place,
// the calls into the 3270 terminal, and small helpers shared by the layers.
#pragma once
#include "engine/frame/frame.h"
#include "engine/sna/lu_calls.h"
#include "engine/sna/sna.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

// Queue primitives on MU queues (link is the MU's first field).
inline MU* q_pop(MU** head) { return (MU*)queue_pop((void**)head); }
inline void q_append(MU** head, MU* mu) { queue_append((void**)head, mu); }
inline void q_push(MU** head, MU* mu) { queue_push((void**)head, mu); }
inline int q_count(MU* head) {
  int n = 0;
  for (MU* m = head; m; m = m->link) n++;
  return n;
}
void q_free_all(MU** head);  // every MU of every chain on the queue back to the pool

// The SCB's inbound queue: the same queue as q_append and q_pop make it, its tail kept beside.
inline void scb_inbound_append(SCB* s, MU* mu) {
  if (!s->inbound_queue) s->inbound_count = 0;
  MU* tail = s->inbound_queue ? s->inbound_tail : nullptr;
  s->inbound_count++;
  if (!tail) {
    q_append(&s->inbound_queue, mu);
  } else {
    while (tail->link) tail = tail->link;  // appended to by other means: its end lies further on
    mu->link = nullptr;
    tail->link = mu;
    sched_pending = 1;
  }
  s->inbound_tail = mu;
}
inline MU* scb_inbound_pop(SCB* s) {
  MU* mu = q_pop(&s->inbound_queue);
  if (mu == s->inbound_tail) s->inbound_tail = nullptr;
  if (mu && s->inbound_count) s->inbound_count--;
  return mu;
}

// Work-item kind that marks a DFC send of the LU side, and the kind of tc_send's items.
enum { KIND_LU_SEND = 3 };

// Helpers
inline SIB* sib_of(SCB* scb) { return scb ? scb->sib : nullptr; }
inline LUIB* luib_of(SCB* scb) { return scb && scb->sib ? scb->sib->luib : nullptr; }
inline DEV* dev_of(LUIB* luib) { return luib ? luib->dev : nullptr; }
inline int dev_devtyp(const DEV* dev) { return dev ? dev->devtyp : 0; }
inline int dev_model(const DEV* dev) { return dev ? dev->model : 2; }
inline bool dev_unlocked(const DEV* dev) { return dev && dev->kbd_unlocked; }
extern int pc_from_tc;
inline void oia(LUIB* luib, int indicator) { if (luib) oia_update(indicator, luib->dev); }
// Status indicator 27 (keyboard free) or 9 when the keyboard is not unlocked.
void oia_27_or_9(LUIB* luib);
// Half-session index into LUIB.input_state for an SCB or SIB kind.
inline int hs(int kind) { return kind == 1 ? 1 : 0; }
extern int sna_running_kind;  // kind of the running work item as the node scheduled it
void sna_schedule(MU* mu, sna_routine routine, int kind);
void sna_trace(const char* fmt, ...);
// A send of an MU the node itself owns: when the half-session has no session the MU is
// not the caller's to keep, so it goes back to the pool.
int own_send(int (*send)(SIB*, MU*), SIB* sib, MU* mu);

}  // namespace ENGINE_NS
