// The engine's SNA node: one PU and up to five LUs, always the secondary half-session.
// This header holds the wire formats (TH, RH, request codes, senses), the session records
// (SCB, SIB, LUIB, SIBPAIR, NAU, TCB, CORR, PCB), their pools and lookups, and the entry
// points of every layer: path control and the transport interface, session control,
// transmission control, data flow control and the LU-side services.
// Nothing here allocates on the data path; every record comes from a fixed pool.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/frame/dev.h"
#include "engine/frame/mu.h"
#include "engine/frame/work.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

// ---------------------------------------------------------------- wire format
// PIU offsets from the start of the PIU in the MU's message area.
enum : int {
  TH_LEN = 6,
  RH_LEN = 3,
  PIU_TH0 = 0,
  PIU_DAF = 2,
  PIU_OAF = 3,
  PIU_SNF = 4,
  PIU_RH = 6,
  PIU_RU = 9,
};

// TH byte 0
enum : uint8_t {
  TH_FID_MASK = 0xF0,
  TH_FID2 = 0x20,
  TH_BBIU = 0x08,
  TH_EBIU = 0x04,
  TH_WHOLE = 0x0C,
  TH_ODAI = 0x02,
  TH_EFI = 0x01,
};

// RH byte 0
enum : uint8_t {
  RH0_RRI = 0x80,
  RH0_CAT = 0x60,
  RH0_FI = 0x08,
  RH0_SDI = 0x04,
  RH0_BCI = 0x02,
  RH0_ECI = 0x01,
};
enum : uint8_t { CAT_FMD = 0x00, CAT_NC = 0x20, CAT_DFC = 0x40, CAT_SC = 0x60 };
// RH byte 1
enum : uint8_t { RH1_DR1I = 0x80, RH1_DR2I = 0x20, RH1_ERI = 0x10, RH1_RTI = 0x10, RH1_QRI = 0x02, RH1_PI = 0x01 };
// RH byte 2
enum : uint8_t { RH2_BBI = 0x80, RH2_EBI = 0x40, RH2_CDI = 0x20, RH2_CSI = 0x08 };

// Request codes (RU byte 0)
enum : uint8_t {
  SC_ACTLU = 0x0D, SC_DACTLU = 0x0E, SC_ACTPU = 0x11, SC_DACTPU = 0x12,
  SC_BIND = 0x31, SC_UNBIND = 0x32, SC_SDT = 0xA0, SC_CLEAR = 0xA1, SC_STSN = 0xA2, SC_RQR = 0xA3,
  DFC_LUSTAT = 0x04, DFC_RTR = 0x05, DFC_SBI = 0x71, DFC_QEC = 0x80, DFC_QC = 0x81,
  DFC_RELQ = 0x82, DFC_CANCEL = 0x83, DFC_CHASE = 0x84, DFC_SHUTD = 0xC0, DFC_SHUTC = 0xC1,
  DFC_RSHUTD = 0xC2, DFC_BID = 0xC8, DFC_SIGNAL = 0xC9,
};

// PIU accessors on an MU (the PIU starts at the MU's PIU position).
inline uint8_t* piu(MU* mu) { return mu_piu(mu); }
inline uint8_t* th(MU* mu) { return mu_piu(mu); }
inline uint8_t* rh(MU* mu) { return mu_piu(mu) + PIU_RH; }
inline uint8_t* ru(MU* mu) { return mu_piu(mu) + PIU_RU; }
inline uint16_t th_snf(MU* mu) { return (uint16_t)((th(mu)[PIU_SNF] << 8) | th(mu)[PIU_SNF + 1]); }
inline void th_set_snf(MU* mu, uint16_t snf) {
  th(mu)[PIU_SNF] = (uint8_t)(snf >> 8);
  th(mu)[PIU_SNF + 1] = (uint8_t)snf;
}
inline uint8_t rh_category(MU* mu) { return rh(mu)[0] & RH0_CAT; }
inline bool rh_is_request(MU* mu) { return (rh(mu)[0] & RH0_RRI) == 0; }
inline bool th_expedited(MU* mu) { return (th(mu)[0] & TH_EFI) != 0; }
// Room for an RU in one MU.
constexpr int RU_ROOM = (int)MU_PIU_ROOM - (int)PIU_RU;

// ---------------------------------------------------------------- senses
// A sense is the category/modifier half and the specific half: SENSE(0x0821, 0x0001).
constexpr uint32_t SENSE(uint16_t hi, uint16_t lo) { return ((uint32_t)hi << 16) | lo; }
inline uint16_t sense_hi(uint32_t s) { return (uint16_t)(s >> 16); }

// ---------------------------------------------------------------- records
enum { SNA_MAX_SESSIONS = 5, SNA_TCBS = 11, SNA_CORRS = 40, SNA_SCBS_MAX = 2 * SNA_MAX_SESSIONS + 1 };
enum { REASM_FIRST_DAF = 2, REASM_LAST_DAF = 253, REASM_ENTRIES = 252 };

struct SCB;
struct SIB;
struct LUIB;
using sna_routine = void (*)();
using lu_handler = void (*)(LUIB*);
using sna_check = int (*)();  // a data-traffic check: its verdict, 3 pass, 4 drop, 6 -RSP built

struct TCB {
  TCB* link;
  uint16_t send_pacing_state;  // 0, or 6 waiting for a pacing response
  uint16_t recv_pacing_state;  // 0, or 5 a pacing response is due
  uint16_t send_pacing;
  uint16_t recv_pacing;
  uint16_t max_recv_ru;  // 0 = no limit
  uint16_t max_send_ru;  // 0 = no limit
  uint16_t send_count;
  uint16_t send_window;
  uint16_t recv_count;
  uint16_t recv_window;
  sna_routine send_routine;
  MU* held_queue;
  uint16_t rsp_pending;
};

struct CORR {
  CORR* link;
  uint8_t kind;  // 0 open chain, 1 complete, 2 ended by CANCEL, 3 the request is a CANCEL
  uint16_t snf_first;
  uint16_t snf_last;
  uint8_t state;  // 5 created, 0 answered on the expedited flow, 1 answer owed after CANCEL
  uint8_t rsp_sense[4];
  uint8_t cancel_sense[4];
  uint8_t rh[3];
  uint8_t code;
};
enum { CORR_IN_EXP = 0, CORR_IN_NORMAL = 1, CORR_OUT_EXP = 2, CORR_OUT_NORMAL = 3 };

enum : uint8_t { SCB_SSCP_LU = 0, SCB_LU_LU = 1, SCB_SSCP_PU = 2 };

struct SCB {
  SCB* link;
  SIB* sib;
  uint16_t pu_state;
  uint16_t sscp_lu_state;  // 8 active, 0 reset
  uint16_t lulu_state;     // 0 reset, 7 pending active, 8 active, 9 pending reset
  uint16_t dt_state;       // 0 reset, 7 SDT received, 8 active, 9 CLEAR received
  sna_routine sc_processor;
  uint16_t local_addr;
  uint16_t partner_addr;
  MU* inbound_queue;
  CORR* corr_list[4];
  CORR* corr_exp_in;
  CORR* corr_exp_out;
  CORR* corr_cur;
  uint16_t corr_index;
  uint16_t snf_out;
  uint16_t snf_rsp;
  sna_check hook_a, hook_b, dt_check;
  TCB* tcb;
  uint16_t snf_clear;
  uint16_t snf_in;
  uint16_t snf_exp;
  uint8_t fm_profile, ts_profile;
  uint8_t fm_usage[4];
  uint8_t ts_usage[6];  // [2] max_send_code, [3] max_recv_code
  uint8_t ps_profile;
  uint8_t ps_usage;
  uint8_t seq_check;
  uint8_t ts_flags[4];
  uint8_t kind;
  uint8_t primary;
  sna_routine session_fsm;
  uint8_t chain_state;  // 28 between chains, 3 in chain, 39 error pending, 16 purging
  uint8_t brackets_used;
  uint8_t contention_winner;
  uint8_t bracket_start;  // 42, 43
  uint32_t pending_sense;
  uint16_t dfc_busy;  // 40 DFC receive running, 41 otherwise
  uint8_t print_busy;
  uint8_t bind_ru[32];  // the BIND RU bytes 0..31 as accepted (zero-filled past its end)
  // The last MU of inbound_queue and the number of MUs on it, kept by scb_inbound_append and
  // scb_inbound_pop so that a host's backlog is appended to and weighed without walking it;
  // meaningful only while the queue is not empty.
  MU* inbound_tail;
  uint16_t inbound_count;
};

enum : uint16_t { BR_BETWEEN = 11, BR_IN = 12, BR_END_RECEIVED = 36 };
enum : uint16_t { DIR_IDLE = 0, DIR_HOST = 14, DIR_TURN = 35, DIR_SENDING = 37, DIR_ERROR = 38 };
enum : uint16_t { RES_DONE = 0, RES_REFUSED = 1, RES_NO_OWNER = 4, RES_NO_SESSION = 16, RES_SENSE = 254 };

struct SIBPAIR;

struct SIB {
  SCB* scb;
  LUIB* luib;
  SIBPAIR* pair;
  uint16_t bracket;
  uint16_t direction;
  uint16_t lu_addr;
  uint16_t kind;  // 0 SSCP-LU, 1 LU-LU
  uint16_t result;
  uint16_t on_active;
  uint16_t pu_state;
  uint32_t last_sense;
  uint16_t chain_rsp_mode;  // 0 none, 1 exception, 2 definite, 3 either
  uint16_t shutd_state;     // 5 SHUTC owed at end of bracket
  uint16_t shutc_sent;
};

enum : uint16_t { OWNER_SSCP = 0, OWNER_LULU = 1, OWNER_NONE = 4 };

struct SIBPAIR {
  SIB* sscp_sib;
  SIB* lulu_sib;
  uint16_t owner;
};

enum : uint16_t { ACT_FIRST = 1, ACT_LAST = 2, ACT_NEGATIVE_REPLY = 6 };

struct LUIB {
  LUIB* next;
  DEV* dev;
  SIBPAIR* pair;
  MU* data_queue;
  MU* reply_queue;
  MU* held;
  lu_handler sscp_handler;
  lu_handler lulu_handler;
  uint32_t last_sense;
  uint16_t action;
  uint16_t lu_addr;
  uint16_t sscp_state;
  uint16_t lulu_bound;
  uint16_t pu_state;
  uint16_t chain_open;
  uint16_t input_state[2];  // [0] SSCP-LU, [1] LU-LU
  uint8_t last_rh[3];
  uint16_t integrity_lost;
  uint16_t ready;
  uint16_t signal_sent;
  uint16_t lustat_sent;
  uint16_t sf_wait;  // this session holds a structured-field response for its exit
  MU* sf_response;   // the RU that response answers, kept off the data queue meanwhile
};

struct NAU {
  NAU* next;
  uint8_t kind;  // 0 PU, 1 LU
  uint8_t local_addr;
};

struct REASM {
  uint16_t seg_state;  // 0 none, 1 a BIU completed, 2 inside a segmented BIU
  uint8_t saved_rh[3];
};

struct PCB {
  MU* inbound_piu_queue;
  uint16_t routing_state;
  REASM reasm[REASM_ENTRIES];
};

// The transport the node runs over: path control reaches the link only through this record.
struct SNA_TRANSPORT {
  void (*dlput)(MU* mu);  // takes one outbound PIU; owns the MU from then on
  void* context;
};

// ---------------------------------------------------------------- node-wide state
extern PCB pcb;
extern SNA_TRANSPORT* sna_transport;
extern uint8_t pu_state;  // 8 = active
extern uint16_t neg_rsp_count;
extern uint16_t seq_error_skip;
extern uint16_t max_ru_size, max_num_pius, max_piu_size, max_segment_size;
extern uint8_t data_link_type;
extern uint16_t lu_address_table[SNA_MAX_SESSIONS];
extern int sna_sessions;  // N
extern SCB* scb_free_list;
extern SCB* scb_reserved_list;
extern SCB* scb_active_list;
extern SIB sib_table[2 * SNA_MAX_SESSIONS];  // [i] SSCP-LU, [N + i] LU-LU
extern LUIB luib_table[SNA_MAX_SESSIONS];
extern SIBPAIR sibpair_table[SNA_MAX_SESSIONS];
extern NAU nau_table[SNA_MAX_SESSIONS + 1];
extern NAU* nau_list;
// Per session, the LU type (BIND byte 14) of its bound LU-LU session; 0 while none is bound.
extern uint16_t vldtbind_lutbl[SNA_MAX_SESSIONS];
extern uint32_t sna_send_sense;  // sense of the last LU-side send that the checks refused


// ---------------------------------------------------------------- records and pools
void sna_node_init(int sessions);  // pools, NAU list, LU records, PCB: a fresh node
void scb_pool_init();
SCB* scb_take_free();
void scb_put_free(SCB* scb);
void scb_append(SCB** list, SCB* scb);
SCB* scb_find_in(SCB* list, uint16_t local_addr, uint8_t kind);
SCB* scb_find(uint16_t local_addr, uint16_t partner_addr);
SCB* scb_find_kind(uint16_t local_addr, uint8_t kind);
SCB* scb_unlink_active(uint16_t local_addr, uint8_t kind);
void scb_release(SCB* scb);
void tcb_pool_init();
TCB* tcb_alloc();
void tcb_free(TCB* tcb);
int tcb_free_count();
void corr_pool_init();
CORR* corr_alloc();
void corr_free(CORR* entry);
int corr_free_count();
void corr_append(int list, CORR* entry);
CORR* corr_last(CORR* entry);
void corr_remove(int list, CORR* entry);
void corr_free_upto(int list, CORR* entry);
CORR* corr_find(int list, uint16_t snf);
NAU* nau_find(uint16_t local_addr);
uint16_t ru_size_decode(uint8_t code);
int mu_is_response(MU* mu);
int is_activation_code(uint8_t code);
void sna_lu_records_init(int sessions);  // SIBs, SIBPAIRs, LUIBs (devices set by the caller)
void nau_list_init(int sessions);
void sna_set_lu_address(int s, uint16_t address);  // NAU, SIBs and SCBs, LUIB, path control
void pcb_init();

// ---------------------------------------------------------------- responses
void req_to_rsp();
void rsp_positive(int set_length);
void rsp_negative(uint32_t sense);
void exr_set_sense(uint32_t sense);
int no_response_requested();
void rsp_build_activation(MU* mu, int code);

// ---------------------------------------------------------------- path control
void piu_in_put(MU* mu);
MU* piu_in_get();
MU* dlget();
void dlput(MU* mu);
void pc_receive_pick();
void pc_receive();
int th_check();
int pc_reassemble();
void pc_route();
void pc_reject(uint32_t sense);
void discard_current();
void pc_send_segments();
void pc_send();
int inbound_pending();  // 1 while the inbound PIU queue holds a PIU
// The inbound MUs the node holds and has not passed to its sessions yet (the PIU queue and
// every session's inbound queue), counted up to `limit`: what a transport weighs before it
// takes more from the network.
int inbound_held(int limit);
// The same for one LU: the PIU queue and the inbound queues of the LU's own sessions (as their
// kept counts say), for a transport with a connection per LU, where one LU's backlog must not
// hold the others back.
int lu_inbound_held(const LUIB* luib, int limit);

// ---------------------------------------------------------------- session control
int lu_activate(uint16_t lu_addr);
int lu_deactivate(uint16_t lu_addr);
void lu_deactivate_all();
void sscp_request_dispatch();
void sc_request_process();
void sc_receive();
void sc_rsp_route();
void sc_send_expedited();
uint32_t VLDTBIND(MU* mu, SCB* scb);
uint32_t vldtbind_screen_size(SCB* scb, const uint8_t* bind_ru, int ps_profile);
int vldtbind_model_fit(int lu_type, int model, int rows, int columns);
void fm_profile_setup();
void ts_profile_setup();
void scb_alloc_for_request();
SCB* scb_end_session(uint16_t lu_addr, uint8_t kind);
void lulu_session_fsm();
void sna_nothing();
int sna_pass();  // a check that always passes (verdict 3)

// ---------------------------------------------------------------- transmission control
void tc_receive();
int tc_receive_check();
void tc_send();
int tc_send_check();
void tc_setup();
void tc_reset();
void tc_reset_all();
void rcv_pacing_step();
void send_pacing_step();
void pacing_response_due();
int dt_fsm();
int is_isolated_pacing_response();
int lu_consumed();

// ---------------------------------------------------------------- data flow control
void inbound_gate();
void dfc_receive();
void dfc_request_process();
int dfc_send();
void dfc_setup();
void dfc_session_reset();
int chain_fsm();
void dfc_error(MU* mu, SCB* scb, uint32_t sense);
MU* dfc_error_decide(MU* mu, SCB* scb, uint32_t sense, uint8_t rh0, uint8_t rh1, uint8_t rh2);
void dfc_discard(MU* mu);
void bracket_reset_on_error(SIB* sib, uint8_t rh0, uint8_t rh1, uint8_t rh2, uint32_t sense);
void dfc_respond(SIB* sib, MU* mu);
void gsf_wait_set(LUIB* luib, int on);  // keep or release this session's inbound requests
void sf_response_drop(LUIB* luib);       // the RU kept for a held response goes, unanswered
void sf_hold_end(LUIB* luib);            // the session ended: its hold and kept RU go

// ---------------------------------------------------------------- LU-side services
int lu_attach_sessions(LUIB* luib);
int sib_attach(SIB* sib);
void sib_make_current(SIB* sib, MU* mu);
int lu_send_fmd_request(SIB* sib, MU* mu);
int lu_send_dfc_request(SIB* sib, MU* mu);
int lu_send_response(SIB* sib, MU* mu);
int lu_send_chain(LUIB* luib);
int lu_respond(LUIB* luib);
int lu_send_status(LUIB* luib);
int lu_sysreq(LUIB* luib);

// The node's part of a scheduler pass: inbound PIUs, pacing responses, the inbound gates.
void sna_poll_sessions();
// Puts the node's entries into the engine frame's hook table (start-up, passes, hub).
void sna_frame_hooks_install();

// Data dumps of RUs: bytes the operator typed into non-display fields are masked.
void sna_dump_piu(const char* label, MU* mu, int length);
// The one masking of outbound data: in a copy of an outbound PIU (TH first), the bytes the
// operator typed into non-display fields become EBCDIC '*'. Every dump and capture of outbound
// data takes its bytes from here (the transports' through trace_xmt_dump).
void sna_mask_outbound(uint8_t* piu, int length);

}  // namespace ENGINE_NS
