// Work items and the run queue: the SNA layers never call across a layer boundary; they
// schedule a work item that a scheduler pass runs later with the context (MU, SCB, TCB, NAU)
// its scheduler had. The pool is a fixed 80 items; running out is a machine check.
#pragma once
#include <cstdint>
#include "engine/frame/mu.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

struct SCB;
struct TCB;
struct NAU;

using work_routine = void (*)();

enum { WORK_ITEMS = 80 };

struct WORKITEM {
  WORKITEM* link;
  work_routine callback;
  work_routine parent;  // callback of the item that was running when this one was scheduled
  uint16_t kind;        // passed through (0 from schedule)
  void* argument;       // passed through (null from schedule)
  MU* mu;
  SCB* scb;
  TCB* tcb;
  NAU* nau;
};

// What the running item was scheduled with.
struct CURPROC {
  work_routine callback;
  work_routine parent;
  uint16_t kind;
  void* argument;
};

extern CURPROC* curproc;
extern SCB* curscb;
extern TCB* curtcb;
extern NAU* curnau;

struct WORK_POOL {
  WORKITEM items[WORK_ITEMS];
  WORKITEM* free_list;
  WORKITEM* run_queue;
  uint16_t free_count;
};
extern WORK_POOL work_pool;

void work_pool_init();
WORKITEM* work_item_alloc();  // machine check 0x0F1B when none is free
void work_item_free(WORKITEM* item);
WORKITEM* run_queue_pop();
void run_queue_append(WORKITEM* item);

// Queue `callback` to run with `mu` current and the caller's SCB, TCB and NAU.
void schedule(MU* mu, work_routine callback);
// The same without an MU (curmu is null when it runs).
void schedule_arg(uint16_t kind, work_routine callback, void* argument);
// Runs the run queue until it is empty; items scheduled meanwhile run in the same loop.
void run_queue_run();
// Points curproc at its static record (init2).
void curproc_init();

}  // namespace ENGINE_NS
