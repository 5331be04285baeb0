// Message units: the one buffer type of the engine's data path, its pool and the queue and
// chain primitives every layer uses. An MU is taken with mu_get, owned by exactly one holder
// (a queue, a chain, a work item, a transport request or the code that took it) and given
// back with mu_free. The pool only grows, 40 at a time; the data path never allocates.
#pragma once
#include <cstddef>
#include <cstdint>
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

// Message area: the gateway message (type byte, 16-bit length) and then the PIU
// (TH 6, RH 3, RU up to 256) with 3 spare bytes.
enum : int {
  MU_AREA = 271,
  MU_GWHDR = 3,                    // gateway message header in front of the PIU
  MU_PIU_ROOM = MU_AREA - MU_GWHDR, // 268: TH + RH + 256-byte RU + 3 spare
  MU_GROW = 40,                    // MUs added by one MUSECALLOC
};

struct MU {
  MU* link;             // queue link (first field: the queue primitives rely on it)
  MU* chain;            // next MU of the same chain (segments of a BIU, RUs of a chain)
  uint32_t sense;       // sense of a negative response being built or received
  uint16_t inbound;     // 1 for an MU the transport delivered
  uint16_t overlength;  // overlength mark: 0 for a received PIU
  int16_t length;       // message length as the current layer counts it
  uint8_t session;      // session index + 1 of structured-field data being sent; 0 none
  uint8_t th0;          // TH byte 0 as received (segment flags)
  uint8_t area[MU_AREA];
  // The PIU bytes (bit i: byte i from the TH on) that dumps and captures show masked, as path
  // control found them when it sent the PIU; valid while hidden_set is 1.
  uint8_t hidden_set;
  uint8_t hidden[(MU_PIU_ROOM + 7) / 8];
};

inline uint8_t* mu_piu(MU* mu) { return mu->area + MU_GWHDR; }
inline const uint8_t* mu_piu(const MU* mu) { return mu->area + MU_GWHDR; }

// Pool state, engine-wide.
struct MU_POOL {
  uint16_t mu_count;   // MUs allocated over all blocks
  MU* block;           // block being linked
  MU* free_list;
  uint16_t muqcnt;     // free MUs
  uint16_t in_use;
  uint16_t high_water;
  uint16_t grow_failed; // MUSECALLOCs that found no memory
};
extern MU_POOL mu_pool;
extern MU* curmu;

// Allocation hook for new MU blocks (alloc_wired in the engine; tests replace it).
// Returns null when there is no memory.
extern void* (*mu_block_alloc)(size_t bytes);

// Links mu_pool.block's mu_pool.mu_count MUs into the free list (zeroing them).
void mu_pool_init();
// Start-up: make `first` (count MUs) the first block and link it.
void mu_pool_start(MU* first, uint16_t count);
// Grows the pool by MU_GROW; on failure leaves it unchanged.
void MUSECALLOC();
// A free MU with a null link; never null (machine check 0x0F1A when none can be had).
MU* mu_get();
// One MU back to the pool; its chain is not followed.
void mu_free(MU* mu);
// Clears the chain link and pushes the MU on the free list (counts kept).
void mu_pool_put(MU* mu);
// Frees every MU chained behind `mu`; `mu` itself stays, with a null chain.
void mu_chain_free(MU* mu);
// Appends `other` at the end of the chain starting at `mu`.
void chain_append(MU* mu, MU* other);

// Queues: a queue is a pointer to its first element; every element's first field is its link.
// All three set sched_pending when they move an element.
void* queue_pop(void** head);
void queue_append(void** head, void* element);
void queue_push(void** head, void* element);

// Work pending: set by every queue operation that moves an element and by send_keys.
extern uint16_t sched_pending;

void* far_memcpy(void* dst, const void* src, size_t n);
void* far_memset(void* dst, int value, size_t n);
int far_memcmp(const void* a, const void* b, size_t n);

}  // namespace ENGINE_NS
