// The card client: one NABIOS session per configured 3270 session, reached through the card
// software's request interface at interrupt 5Ah. This header holds the request blocks and
// their pool, the per-session client block and the entry points the CDGATE program calls.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/frame/frame.h"

// The card build keeps its own names apart from the LAN builds' request layer, since
// every program of the desktop is linked into one process.

namespace eicon {

// ---------------------------------------------------------------- request blocks
// The 64 bytes NABIOS reads and writes (offsets in nabios/nabios.h), then the engine's own link
// and the MU attached to the request.
struct NCB {
  uint8_t b[64];
  NCB* link;
  MU* mu;
};

enum : uint16_t {
  NCB_PER_SESSION = 10,
  EICON_RECEIVE_LENGTH = 265,  // a RECEIVE takes at most this much
  EICON_BUSY_TRIES = 5,
  EICON_BUSY_SPIN = 4096,
};

// Far addresses of the engine's memory: every block NABIOS may see (request blocks, MUs, the
// CALL areas) is one segment with a protected-mode selector and, in Standard mode, the real-mode
// segment of the same conventional memory.
struct EICON_SEG {
  uint8_t* base;
  uint32_t size;
  uint16_t selector;
  uint16_t real_segment;  // 0 outside conventional memory
};
enum { EICON_MAX_SEGS = 24 };

struct EICON_MEM {
  uint8_t standard_mode;   // GetWinFlags said Standard mode: NABIOS runs in real mode
  uint16_t ncb_segment;    // real-mode segment of the request block pool
  EICON_SEG segs[EICON_MAX_SEGS];
  int seg_count;
  uint16_t dos_stack;      // real-mode segment of NABIOS's stack (Standard mode), 0 none yet
  uint16_t dos_stack_sel;
  uint8_t* regs;           // DPMI real-mode register image (50 bytes), kept between requests
};
extern EICON_MEM eicon_mem;

// Allocates `bytes` of memory NABIOS can address (conventional memory in Standard mode); null
// when there is none. The block stays for the life of the program.
void* eicon_alloc(uint32_t bytes);
// The far address (selector:offset) of a byte inside one of those blocks; 0 when outside.
uint32_t eicon_far(const void* p);
// The host address of a far address in either form, or null.
uint8_t* eicon_near(uint32_t far_address);
// The real-mode form of a protected far address (0 when the block has none), and back.
uint32_t eicon_to_real(uint32_t far_address);
uint32_t eicon_to_protected(uint32_t far_address);
// Frees every block (tests and the end of the program).
void eicon_mem_release();

// Byte fields of a request block.
void ncb_put16(NCB* n, size_t at, uint16_t v);
uint16_t ncb_get16(const NCB* n, size_t at);
void ncb_put_far(NCB* n, size_t at, uint32_t far_address);
uint32_t ncb_get_far(const NCB* n, size_t at);

// The pool and the per-session queues (completion is polled through the completion byte).
int ncb_pool_init(int sessions);  // 0, or EXIT_NO_MEMORY
NCB* ncb_get();                    // zeroed, or null when none is free
void ncb_free(NCB* n);
int ncb_free_count();
// Each session's own request for HANG UP and CANCEL in Enhanced mode (kept beside the pool, so
// that NABIOS can address it).
NCB* ncb_hangup_request(int index);
void ncbq_append(NCB** queue, NCB* n);
NCB* ncbq_pop(NCB** queue);
NCB* ncbq_pop_done(NCB** queue);

// One request to NABIOS: the return code in the low byte; 0xFFFF when the DPMI path fails.
uint16_t nabios_call(NCB* n);
// nabios_call with the Standard-mode address patch and up to five tries while NABIOS is busy.
uint8_t nabios_submit(NCB* n);

// ---------------------------------------------------------------- the client block
enum : uint8_t { LSCB_IDLE = 0, LSCB_CALLING = 1, LSCB_CONNECTED = 2, LSCB_HANGING_UP = 3,
                 LSCB_DISCONNECTED = 5 };

struct lan_lscb;
using lscb_state_fn = void (*)(lan_lscb* block);

struct lan_lscb {
  lscb_state_fn state_fn;
  LUIB* session;
  uint16_t index;
  uint16_t requests_outstanding;
  NCB* send_queue;
  MU* outbound;
  uint16_t receives_outstanding;
  NCB* receive_queue;
  NCB* pending_call;
  uint8_t lsn;
  uint16_t send_limit, receive_limit;
  uint8_t adapter;
  uint8_t state;
  uint8_t reconnect_wanted;
  uint16_t call_time;
  uint8_t nabios_ready;
  uint8_t held_th[6];
};
extern lan_lscb lscb_table[MAX_SESSIONS];

// Requests of a connected session (0 or a NABIOS code).
uint8_t client_make_rcv(lan_lscb* block);
uint8_t client_make_xmt(lan_lscb* block, MU* mu);
void client_hangup(lan_lscb* block);
void client_cancel(lan_lscb* block, NCB* request);
// The session's gateway LU (the LU number the gateway assigned), 0 while not connected.
extern uint8_t gateway_lu[MAX_SESSIONS];

// Where the client reports the request layer's troubles (status numbers 0x0A00, 0x0A01);
// null: nowhere.
extern void (*eicon_status_hook)(uint16_t code);

// ---------------------------------------------------------------- the client
// Per-session connection settings from the configuration store.
struct EICSESS {
  char gateway_name[16];  // blank-padded, no terminating zero
  char pu_name[16];       // blank-padded to 15, then a zero
  char local_name[16];
  uint8_t adapter;        // code put into the CALL
  uint8_t lu_number;      // the LU the next CALL asks for
  uint8_t configured_lu;
  uint8_t lu_limit;       // 0: no limit
  uint8_t call_buffer[36];
};
extern EICSESS eicsess[MAX_SESSIONS];
extern uint16_t call_timeout;      // seconds, 8 unless configured
extern uint8_t call_reason;
extern uint8_t hub_status_available;
extern uint8_t puname_prompt_flag;  // -ep
extern uint8_t receive_error_flag;  // -er
extern uint16_t backoff_counter;
extern uint8_t exit_error_seen;

enum : uint16_t { MC_NO_NCB = 0x0F43 };
enum : int { HUB_RESET = 1, HUB_ACTIVE = 2, HUB_PENDING_ACTIVE = 3, HUB_PENDING_RESET = 4 };

// What the client needs of the node, the terminal and the hub; the program fills it in.
struct EICON_HOST {
  LUIB* (*luib_of)(int session);
  DEV* (*dev_of)(int session);
  int (*open_count)(int session);
  // The session's LU address everywhere path control and session control keep it.
  void (*set_lu_address)(int session, uint16_t address);
  uint16_t (*lu_address)(int session);
  void (*piu_in_put)(MU* mu);
  int (*lu_activate)(uint16_t address);
  int (*lu_deactivate)(uint16_t address);
  // The RH of the session's last request (three bytes), kept by the node in the LUIB.
  uint8_t* (*last_rh)(int session);
  void (*clear_screen)(DEV* dev, int reason);
  void (*send_complete)(int session, MU* mu);  // the PSGEOM send counter
  void (*report_status)(const char* letter, int status);  // DISETSESSIONSTATUS
  int (*puname_prompt)(int session, char* buffer16);      // 1 cancelled
};
extern EICON_HOST eicon_host;

void client_reset_all();
// Forgets every client block without touching NABIOS (a fresh start; the end of the program).
void client_clear_all();
int client_connect(LUIB* luib);
void client_disconnect(LUIB* luib);
void client_disconnect_all();
void client_poll();
void client_error(lan_lscb* block, uint16_t code);
void client_cleanup(lan_lscb* block, int clear);
uint16_t nabios_check(lan_lscb* block);
uint16_t nabios_probe(lan_lscb* block);
lan_lscb* lscb_of_luib(LUIB* luib);  // null until the session first connects
extern lan_lscb* current_lscb;       // the block client_poll is running

// State routines.
void no_connection(lan_lscb* block);
void get_puname(lan_lscb* block);
void do_call(lan_lscb* block);
void lancli_call_wait(lan_lscb* block);
void eicon_connected(lan_lscb* block);
void client_disc_done(lan_lscb* block);

// ---------------------------------------------------------------- the connected data path
void lancli_connected(lan_lscb* block);
int fix_rcv_mu(lan_lscb* block, MU* mu, uint8_t code);
void shift_right(uint8_t* data, int count, int distance);
void eicon_dlput(MU* mu);

}  // namespace eicon
