// Work-item pool, run queue and the context each item runs with.
#include <cstring>

#include "engine/frame/frame.h"
#include "engine/frame/ns.h"

// Lets code put off a routine until later and run it with the session context it was scheduled
// under. Scheduling takes an item from a fixed pool and stores curscb, curtcb and curnau in it;
// run_queue_run puts them back before the call. work_pool_init must come first, as it links the
// free list.
inline namespace ENGINE_NS {

WORK_POOL work_pool;
static CURPROC curproc_record;
CURPROC* curproc = &curproc_record;
SCB* curscb;
TCB* curtcb;
NAU* curnau;

void work_pool_init() {
  std::memset(work_pool.items, 0, sizeof work_pool.items);
  for (int i = 0; i < WORK_ITEMS; i++)
    work_pool.items[i].link = i + 1 < WORK_ITEMS ? &work_pool.items[i + 1] : nullptr;
  work_pool.free_list = &work_pool.items[0];
  work_pool.run_queue = nullptr;
  work_pool.free_count = WORK_ITEMS;
}

WORKITEM* work_item_alloc() {
  WORKITEM* item = work_pool.free_list;
  // The next line reads the item, so this relies on machine_check not returning.
  if (!item) machine_check(MC_NO_WORKITEM);
  work_pool.free_list = item->link;
  item->link = nullptr;
  work_pool.free_count--;
  return item;
}

void work_item_free(WORKITEM* item) {
  item->link = work_pool.free_list;
  work_pool.free_list = item;
  work_pool.free_count++;
}

WORKITEM* run_queue_pop() { return (WORKITEM*)queue_pop((void**)&work_pool.run_queue); }
void run_queue_append(WORKITEM* item) { queue_append((void**)&work_pool.run_queue, item); }

static void schedule_item(MU* mu, uint16_t kind, work_routine callback, void* argument) {
  WORKITEM* item = work_item_alloc();
  item->callback = callback;
  // The routine running now is recorded as the parent of the one it schedules.
  item->parent = curproc->callback;
  item->kind = kind;
  item->argument = argument;
  item->mu = mu;
  item->scb = curscb;
  item->tcb = curtcb;
  item->nau = curnau;
  run_queue_append(item);
}

void schedule(MU* mu, work_routine callback) { schedule_item(mu, 0, callback, nullptr); }
void schedule_arg(uint16_t kind, work_routine callback, void* argument) {
  schedule_item(nullptr, kind, callback, argument);
}

void run_queue_run() {
  // Items that a callback schedules are run by this same loop, which ends only when the queue is
  // empty.
  while (WORKITEM* item = run_queue_pop()) {
    curproc->callback = item->callback;
    curproc->parent = item->parent;
    curproc->kind = item->kind;
    curproc->argument = item->argument;
    curmu = item->mu;
    curscb = item->scb;
    curtcb = item->tcb;
    curnau = item->nau;
    work_routine callback = item->callback;
    // Freed before the call, so the callback can use this slot again; everything needed has been
    // copied out.
    work_item_free(item);
    if (callback) callback();
  }
}

void curproc_init() {
  curproc = &curproc_record;
  curproc_record = CURPROC{};
}

}  // namespace ENGINE_NS
