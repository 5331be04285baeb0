// NBGATE, the gateway client engine over NetBIOS: the LAN client's state machine
// (engine/lanclient/lanclient.h) on a request layer of NetBIOS control blocks.
//
// The request layer (requests.cpp) issues every long request (CALL, RECEIVE, SEND) in its
// no-wait form and learns of its completion by looking at the command-complete byte when the
// client polls, once per scheduler pass: nothing runs at interrupt time. Short requests (the
// probe, ADAPTER STATUS, ADD NAME, HANG UP, CANCEL, DELETE NAME) wait for their answer.
//
// Everything here is in namespace nbgate: the build links into the desktop beside SPXGATE's
// request layer, whose names it would otherwise meet.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/frame/mu.h"
#include "engine/lanclient/lanclient.h"
#include "netbios/netbios.h"

namespace nbgate {

enum : int { NCB_POOL = 10, NB_RECEIVE_LENGTH = MU_AREA, STATUS_LENGTH = 60 };

// A request block: the 64-byte control block NetBIOS reads and writes, then the engine's own
// links.
struct NCB {
  uint8_t b[NB_NCB_SIZE];
  NCB* link;  // free list or queue
  MU* mu;     // the MU whose gateway message the request carries
};
static_assert(offsetof(NCB, b) == 0, "NetBIOS sees the control block at the record's start");

// Segments NetBIOS reaches the engine's memory through.
enum : uint16_t { SEG_POOL = 0x4E00, SEG_OWN = 0x4E01, SEG_STATUS = 0x4E02, SEG_BUFFERS = 0x4E10 };

// The build's own part of the LAN client configuration (the rest is the LSCB's LANCFG).
struct NBCFG {
  uint8_t send_timeout;     // 500-ms units
  uint8_t receive_timeout;  // 500-ms units
  uint8_t adapter;          // 0 or 1
};

// The LSCB's NetBIOS fields.
struct NBLSCB {
  uint16_t send_sequence;    // the word the next SEND puts into its message
  NCB* send_queue;           // the CALL and every SEND, in the order issued
  NCB* receive_queue;        // the RECEIVEs, in the order issued
  uint8_t lsn;               // from the completed CALL; 0 without a session
  uint8_t local_name[NB_NAME_LEN];
  uint8_t status[STATUS_LENGTH];  // adapter status
  NCB own;                   // HANG UP and CANCEL
  NCB* pending_call;
};

// The CALL that the close could not wait out: STUCK_WAITING while the close waits for it,
// then the block (NetBIOS still owns it) until it completes.
extern NCB* stuck_call;
inline NCB* const STUCK_WAITING = reinterpret_cast<NCB*>(uintptr_t(1));

extern NBCFG nbcfg;
extern NBLSCB nb;
extern NCB* ncb_pool;
extern int ncb_pool_count;
extern uint16_t name_added;  // ADD NAME (or ADD GROUP NAME) succeeded
extern uint16_t group_name;  // -m: the local name is a group name
extern uint16_t offline_start;  // the configuration starts the engine OFFLINE

// What the layer needs from the engine beyond the client's LAN_ENV.
struct NB_HOST {
  int (*dispatch_one)();  // moves NetBIOS, then dispatches one waiting message; 0 when none
  void (*offline_shown)();  // "OFFLINE " on every session's status line (indicator 59)
};
extern const NB_HOST* nb_host;

// Pool and queues.
void ncb_pool_init(void* block, int count);
NCB* ncb_get();
void ncb_free(NCB* ncb);
int ncb_free_count();
void ncbq_append(NCB** queue, NCB* ncb);
NCB* ncbq_pop(NCB** queue);
NCB* ncbq_pop_done(NCB** queue);
uint32_t ncb_far(const NCB* ncb);

// Submission.
uint8_t netbios_call(NCB* ncb);
uint8_t netbios_submit(NCB* ncb);
int vector_is_unset(uint8_t interrupt);
inline bool nb_busy(int rc) { return rc == NB_RC_BUSY || rc == NB_RC_TOO_MANY; }

// Start-up: the pool in `block` (count blocks), the LSCB, NetBIOS found and the name added.
// 0, or the start-up error.
int nb_start(const LANCFG* cfg, const NBCFG* nbc, int sessions, const uint8_t* kinds, void* block, int count);
int laninith(LSCB* lscb);
void nas_print_info(LSCB* lscb);

// The requests of the running client.
int client_make_rcv(LSCB* lscb);
int client_make_xmt(LSCB* lscb, MU* mu, int unused);
void client_hangup(LSCB* lscb);
void client_cancel(LSCB* lscb, NCB* ncb);
int netbios_delete_name(LSCB* lscb);
// exit_code's part: the connection closed, the name deleted when it was added, a CALL still
// held by NetBIOS cancelled and the engine's memory taken from NetBIOS's view.
void nb_stop();
// Timer 2 of the shut-down: 2 while the close waits for a CALL, 1 while a CALL it gave up on is
// still pending, else 0.
int nb_shutdown_pending();

extern const LAN_REQUESTS nb_requests;
extern const LAN_VARIANT nb_variant;

// The gateway NetBIOS name of a configured gateway name (8 characters).
void gateway_netbios_name(const char* gw_name, uint8_t out[NB_NAME_LEN]);

}  // namespace nbgate
