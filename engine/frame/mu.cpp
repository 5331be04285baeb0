// MU pool, queue and chain primitives, far memory routines.
#include <cstdlib>
#include <cstring>

#include "engine/frame/frame.h"
#include "engine/frame/ns.h"

// Free MUs sit on a last-in, first-out list: mu_get takes the head, growing the pool through
// MUSECALLOC when the list is empty, and mu_free puts one back. Both change the list and its
// counts with interrupts off. Queues run through an element's first field and chains through
// `chain`, so an MU can be queued while it heads a chain.
inline namespace ENGINE_NS {

MU_POOL mu_pool;
MU* curmu;
uint16_t sched_pending;

static void* plain_alloc(size_t bytes) { return std::calloc(1, bytes); }
void* (*mu_block_alloc)(size_t bytes) = plain_alloc;

void mu_pool_init() {
  MU* block = mu_pool.block;
  for (uint16_t i = 0; i < mu_pool.mu_count; i++) {
    std::memset(&block[i], 0, sizeof(MU));
    block[i].link = i + 1 < mu_pool.mu_count ? &block[i + 1] : nullptr;
  }
  mu_pool.free_list = mu_pool.mu_count ? block : nullptr;
  mu_pool.muqcnt = mu_pool.mu_count;
  curmu = nullptr;
}

void mu_pool_start(MU* first, uint16_t count) {
  mu_pool = MU_POOL{};
  mu_pool.block = first;
  mu_pool.mu_count = count;
  mu_pool_init();
}

// Points the pool's fields at the new block so that mu_pool_init can link it, then adds the old
// counts back. The free list is replaced, not extended, so it must be empty on entry, as it is in
// mu_get. A pool of 65495 can still grow, to 65535; 65496 cannot.
void MUSECALLOC() {
  uint16_t kept_count = mu_pool.mu_count;
  MU* kept_block = mu_pool.block;
  MU* kept_cur = curmu;
  uint16_t kept_free = mu_pool.muqcnt;
  // The pool's counts are 16-bit: a growth they could not count is no memory either.
  MU* block = kept_count <= 0xFFFF - MU_GROW ? (MU*)mu_block_alloc(sizeof(MU) * MU_GROW) : nullptr;
  if (block) {
    mu_pool.block = block;
    mu_pool.mu_count = MU_GROW;
    mu_pool_init();
    mu_pool.mu_count = (uint16_t)(mu_pool.mu_count + kept_count);
    mu_pool.muqcnt = (uint16_t)(mu_pool.muqcnt + kept_free);
    if (trace.trace_on) trace_printf(0, "MUSECALLOC: mus_ptr %p, num_mus %d", (void*)block, mu_pool.mu_count);
  } else {
    mu_pool.grow_failed++;
    if (trace.trace_on) trace_printf(0, "MUSECALLEC: failed");
  }
  // mu_pool_init has nulled curmu, and the first block stays the recorded one even after a
  // successful growth.
  mu_pool.block = kept_block;
  curmu = kept_cur;
}

MU* mu_get() {
  enter_interrupts_off();
  if (!mu_pool.free_list) MUSECALLOC();
  MU* mu = mu_pool.free_list;
  if (!mu) {
    // The machine check unwinds; the interrupt state must not stay off behind it.
    leave_interrupts_off();
    machine_check(MC_NO_MU);
  }
  mu_pool.free_list = mu->link;
  mu->link = nullptr;
  // The other fields, `area` included, still hold what the last user left.
  mu->hidden_set = 0;
  mu_pool.muqcnt--;
  mu_pool.in_use++;
  if (mu_pool.in_use > mu_pool.high_water) mu_pool.high_water = mu_pool.in_use;
  leave_interrupts_off();
  return mu;
}

// Leaves the interrupt state alone; mu_free wraps it for callers that need them off.
void mu_pool_put(MU* mu) {
  mu->chain = nullptr;
  mu->link = mu_pool.free_list;
  mu_pool.free_list = mu;
  mu_pool.muqcnt++;
  mu_pool.in_use--;
}

void mu_free(MU* mu) {
  enter_interrupts_off();
  mu_pool_put(mu);
  leave_interrupts_off();
}

void mu_chain_free(MU* mu) {
  MU* next = mu->chain;
  mu->chain = nullptr;
  while (next) {
    // Read before mu_free, which nulls the link.
    MU* after = next->chain;
    mu_free(next);
    next = after;
  }
}

void chain_append(MU* mu, MU* other) {
  while (mu->chain) mu = mu->chain;
  mu->chain = other;
  // `other` must be a single MU: followers of its own would be cut off here.
  other->chain = nullptr;
}

// Every element's first field is its link.
static void*& link_of(void* element) { return *(void**)element; }

void* queue_pop(void** head) {
  void* first = *head;
  // An empty queue leaves sched_pending as it was.
  if (!first) return nullptr;
  *head = link_of(first);
  link_of(first) = nullptr;
  sched_pending = 1;
  return first;
}

void queue_append(void** head, void* element) {
  link_of(element) = nullptr;
  void** at = head;
  while (*at) at = &link_of(*at);
  *at = element;
  sched_pending = 1;
}

void queue_push(void** head, void* element) {
  link_of(element) = *head;
  *head = element;
  sched_pending = 1;
}

void* far_memcpy(void* dst, const void* src, size_t n) {
  uint8_t* d = (uint8_t*)dst;
  const uint8_t* s = (const uint8_t*)src;
  for (size_t i = 0; i < n; i++) d[i] = s[i];
  return dst;
}

void* far_memset(void* dst, int value, size_t n) {
  std::memset(dst, value, n);
  return dst;
}

// The first differing pair decides: 0x10 against 0x12 gives -2.
int far_memcmp(const void* a, const void* b, size_t n) {
  const uint8_t* p = (const uint8_t*)a;
  const uint8_t* q = (const uint8_t*)b;
  for (size_t i = 0; i < n; i++)
    if (p[i] != q[i]) return (int8_t)(uint8_t)(p[i] - q[i]);
  return 0;
}

}  // namespace ENGINE_NS
