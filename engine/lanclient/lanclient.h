// The LAN client: the transport of a gateway client engine. It finds an SNA gateway, opens one
// connection to it, logs on, receives one LU per configured session and then carries every
// session's PIUs in gateway messages over that connection.
//
// The client is a polled state machine (lanclient.cpp) over a request layer (LAN_REQUESTS) that
// a build supplies: IPX/SPX (ncb.cpp, discovery.cpp) or NetBIOS. The machine decides; the request
// layer only issues requests and hands back completions. Everything the client needs from the
// SNA node, the status line and the frame's boxes goes through LAN_ENV, so that the machine runs
// (and is tested) without them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/frame/mu.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

struct LSCB;

enum { LAN_SESSIONS = 5, LAN_GATEWAYS = 4, GW_NAME_LEN = 8 };

// Gateway message types.
enum : uint8_t {
    GW_CONNECT1 = 0, GW_LOGON_REPLY = 1, GW_CONNECT2 = 2, GW_CONNECT2_ACK = 3, GW_DATA = 4,
    GW_CLIENT_DATA = 5, GW_DISCONNECT = 6, GW_DISC_REQUEST = 7, GW_ACTLU = 8, GW_DACTLU = 9,
    GW_COMM_MSG = 10, GW_IGNORED = 11, GW_KEEP_ALIVE = 12, GW_DISC_RESPONSE = 20, GW_STATUS_MSG = 21,
};
enum : int { GWMSG_HEADER = 3, GWMSG_MAX = MU_AREA, LOGON_REPLY_LEN = 38, LOGON_PASSWORD_AT = 17 };
static_assert(LOGON_PASSWORD_AT + 9 + 1 + 10 + 1 == LOGON_REPLY_LEN);

// Disconnect-request reasons.
enum : uint16_t { DIS_USER = 0, DIS_BAD_LENGTH = 1, DIS_BAD_TYPE = 2, DIS_NOT_SNA = 3, DIS_BAD_LU = 5 };

// Completion codes the machine relies on (the IPX/SPX library's; the NetBIOS layer maps to them).
enum : uint8_t { CC_OK = 0, CC_ENDED = 0xED, CC_NO_ROUTE = 0xFA, CC_CANCELLED = 0xFC };
enum : uint16_t { RC_NO_NCB_RCV = 0x21, RC_BUSY = 0x22, RC_NO_NCB_XMT = 0x15 };

// The LAN client configuration (copied into the LSCB at start-up).
struct LANCFG {
    uint16_t max_sends;     // clamped into 2..5
    uint16_t max_receives;  // clamped into 2..5
    char userid[9];
    char password[9];
    char logon2_name[9];
    char gw_names[LAN_GATEWAYS][9];  // 8 characters padded with blanks, then a zero
    int16_t gw_count_minus1;
    uint8_t gw_address[LAN_GATEWAYS][10];  // network 4, node 6 (search by address)
    uint8_t search_type;                   // 2 by address, else by name
    uint8_t logon_mode;                    // 0, 1 or 2
    uint8_t pairs[LAN_SESSIONS][2];        // model or printer LU type, kind
    uint8_t local_search;                  // GATEWAYLOCALSEARCH
    uint8_t random_order;                  // RANDOMGATEWAYSELECTION
    uint16_t retry_limit;                  // cycles before OFFLINE; 0 none
    uint16_t retry_interval;               // seconds between cycles
    uint8_t start_offline;
};

typedef int (*lan_state_fn)(LSCB* lscb);

// One request block's place: the request layer's own record, opaque to the machine.
struct NCB;

struct LSCB {
    lan_state_fn state;
    uint8_t connected;
    uint16_t gw_status;
    uint16_t disconnect_reason;
    int16_t sends_outstanding;
    NCB* send_done;
    NCB* send_pending;
    MU* outbound;
    int16_t receives_outstanding;
    NCB* rcv_done;
    NCB* rcv_pending;
    uint16_t conn_id;
    LANCFG cfg;
};

// The request layer a build supplies.
struct LAN_REQUESTS {
    // Posts one receive (0, RC_NO_NCB_RCV when no request block is free, RC_BUSY to try later).
    int (*make_rcv)(LSCB* lscb);
    // Sends the MU's gateway message (its length field holds the data length); the layer owns
    // the MU from then on. 0, or RC_NO_NCB_XMT.
    int (*make_xmt)(LSCB* lscb, MU* mu);
    // Takes the first completed send: its MU (the layer's hold ends) and completion code.
    // 0 when none has completed.
    int (*take_send)(LSCB* lscb, MU** mu, uint8_t* cc);
    // Takes the first completed receive: the MU (its length field := bytes received) and the
    // completion code; a connection ending (datastream 0xFE) arrives as CC_ENDED.
    int (*take_rcv)(LSCB* lscb, MU** mu, uint8_t* cc);
    // Issues the call to the stored gateway address: 0, or the refusal code (the call then
    // completes through take_send with that code).
    int (*call)(LSCB* lscb, const uint8_t address[12]);
    // The call's completion (it sits on the send queue): 1 with cc when done.
    int (*take_call)(LSCB* lscb, uint8_t* cc, uint16_t* conn_id);
    void (*hangup_call)(LSCB* lscb);          // the call timer ran out
    void (*terminate)(LSCB* lscb);            // orderly end of the open connection, bounded
    void (*cancel_all)(LSCB* lscb);           // every pending and completed request freed
    void (*sweep)(LSCB* lscb);                // completions whose notice was lost
    // Gateway search (a build without one leaves these null: the stored address is called).
    int (*search_start)(LSCB* lscb, int gw_index);  // 1 started, 0 no route for that gateway
    int (*search_active)();
    void (*search_end)();                            // a connection is up
    void (*search_cancel)();                         // OFFLINE
    void (*search_poll)();                           // responses, once per pass
    lan_state_fn choose_state;                       // the state that calls the next address
};

// Where a build's carriage makes the machine act otherwise than over IPX/SPX (NetBIOS: no
// discovery, names called in order, return codes of its own, busy answers retried in a later
// pass, real received lengths). Null: the IPX/SPX build's behaviour throughout.
struct LAN_VARIANT {
    uint16_t call_timer_limit;            // seconds a call may run before it is cancelled
    uint16_t not_found_error;             // the error of a gateway that never answers
    int (*call_not_found)(uint8_t cc);    // the call's completion says nobody answered
    int (*busy)(int rc);                  // a refusal a later pass retries
    int (*timed_out)(uint8_t cc);         // a receive that saw no data within its time-out
    int (*closed)(uint8_t cc);            // the session was closed (a clean end when disconnecting)
    // The received length is the message's (its word is the sender's sequence number), and no
    // receive is posted before a send's completion is taken.
    uint8_t received_length;
    uint16_t window_min;                  // smallest maximum of sends and of receives
};
extern const LAN_VARIANT* lan_variant;

// What the client calls outside itself.
struct LAN_ENV {
    void (*piu_in_put)(MU* mu);
    int (*lu_activate)(uint16_t lu);
    int (*lu_deactivate)(uint16_t lu);
    void (*lu_deactivate_all)();
    void (*set_lu_address)(int session, uint16_t lu);  // NAU, SIBs, LUIB, bound SCBs
    void (*show_no_lu)(int session);                   // the session's LUIB shows no LU
    void (*set_status_all)(uint16_t code);
    void (*oia_update)(int indicator, int session);
    void (*oia_update_all)(int indicator, int value);  // value -1: none
    void (*set_status_symbol)(uint8_t ascii);         // column 0 of every status line
    void (*set_status_selector)(uint8_t selector);
    void (*clear_screen)(int session, int reason);
    void (*sound_alarm)(int session);
    void (*send_count)(int session, int length, int end_chain);  // PSGEOM send counter
    void (*set_limits)(uint16_t max_ru, uint16_t max_pius, uint16_t max_piu, uint16_t max_seg,
                       uint8_t data_link_type, int which);  // which: 1 max RU only, 2 all
    int (*status_box)(const char* text);               // 2 = Cancel
    void (*show_message)(const char* text);
    int (*userid_prompt)(LSCB* lscb);                  // 1 when cancelled
    void (*trace)(const char* text);                   // null: no trace
    int (*tracing)();                                  // 0 while tracing is off (null: on)
    void (*trace_dump)(const uint8_t* data, int length);
    // A dump of an outbound gateway message carrying a PIU from piu_at on (-1: none), with
    // what the operator typed into non-display fields masked.
    void (*trace_xmt)(const MU* mu, const uint8_t* data, int length, int piu_at);
    void (*machine_check)(uint16_t code);  // does not return
    void (*set_printer_type)(int session, uint8_t type);
};

// Engine-wide state of the client.
struct LAN_STATE {
    uint16_t now;
    uint8_t offline;
    char display_name[GW_NAME_LEN + 1];
    int16_t gw_index;
    uint16_t retry_wait_start;
    uint16_t retry_count;
    uint8_t retry_waiting;
    uint8_t reconnect_same_gw;
    uint8_t stored_address[12];
    uint16_t call_timer_start;
    uint16_t gw_flags;
    uint16_t lu_table[LAN_SESSIONS];
    uint8_t connected_once;
    uint8_t disconnect_request;
    uint8_t keep_alive_enabled;
    uint8_t keep_alive_due;
    uint16_t keep_alive_stamp;
    uint8_t logon_attempts;
    int sessions;                  // configured sessions, 1 to 5
    uint8_t kinds[LAN_SESSIONS];   // 0 display, 1 printer
    uint8_t opt_ignore_client_data; // -3
    uint8_t opt_show_errors;        // -d
    uint8_t opt_no_termination_notice;  // -z
    uint8_t opt_reply_flag;         // -p
    // Error handling.
    uint8_t logon_rejected;
    uint16_t message_pending;
    char message_text[81];
    uint16_t error_suppression;
    uint16_t exiting;
    uint8_t dialog_cancelled;
    uint32_t pius_in, pius_out;     // PIUs handed to path control, and sent
    uint16_t esr_deferral;          // 1, or 0 with -3i
    // Limits as the gateway set them (after clamping).
    uint16_t max_ru_size, max_num_pius, max_piu_size, max_segment_size;
    // Builds with a variant: passes in which the connected state sends nothing after a busy
    // answer, and the word of the last message received.
    uint16_t backoff;
    uint16_t last_rcv_word;
};

extern LAN_STATE lan;
extern LSCB lan_lscb;
extern const LAN_REQUESTS* lan_requests;
extern const LAN_ENV* lan_env;
extern uint16_t* lan_seconds;  // the engine's seconds counter
// While connected, no receive is posted while the node holds this many inbound MUs it has not
// passed on (its sessions take one a pass): the network then holds the gateway back instead of
// the pool growing without bound. Null: no such count (tests of the client alone).
constexpr int LAN_INBOUND_LIMIT = 64;
extern int (*lan_inbound_held)(int limit);

// Start-up and the transport roles.
void lscb_init(const LANCFG* cfg, LSCB* lscb);
int client_poll();
void lan_dlput(MU* mu);
void request_terminate();
int timer_expired(uint16_t stamp, uint16_t limit);
uint16_t verify_lu(LSCB* lscb, MU* mu);

// States.
int lancli_no_connection(LSCB*);
int lancli_do_call(LSCB*);
int lancli_call_wait(LSCB*);
int lancli_rcv_conn_msg1(LSCB*);
int lancli_snd_conn_msg1(LSCB*);
int lancli_rcv_conn_msg2(LSCB*);
int lancli_snd_conn_msg2(LSCB*);
int lancli_connected(LSCB*);
int lancli_send_dis(LSCB*);
int lancli_snd_disc(LSCB*);
int lancli_snd_disc_rsp(LSCB*);
int lancli_rcv_disc_rsp(LSCB*);
int lancli_idle(LSCB*);
// Steps that follow a completion at once; a build with a variant makes one of them the state
// when its request met a busy interface, so that the next pass issues it again.
int lancli_call_waita(LSCB*);
int lancli_rcv_conn_msg1a(LSCB*);
int lancli_snd_conn_msg1a(LSCB*);
int lancli_rcv_conn_msg2a(LSCB*);

// Errors, close, disconnect requests, logon retry (lanerror.cpp).
void client_nonfatal_error(LSCB* lscb, uint16_t code);
void client_closeconn(LSCB* lscb, int show);
void client_sndmsg_disreq(LSCB* lscb, uint16_t reason);
void client_send_disreq(LSCB* lscb);
void client_retry_logon();
void lan_go_offline();
// The message text of an error code, with the prefix filled in; "" when it has none.
void lan_error_text(uint16_t code, char* out, size_t size);
void lan_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Dumps an outbound gateway message; the password of a logon reply never shows.
void lan_trace_xmt(const MU* mu);

// Gateway message fields (little-endian words in the message area).
inline uint16_t gw_word(const MU* mu, int at) { return uint16_t(mu->area[at] | mu->area[at + 1] << 8); }
inline void gw_set_word(MU* mu, int at, uint16_t v) {
    mu->area[at] = uint8_t(v);
    mu->area[at + 1] = uint8_t(v >> 8);
}

}  // namespace ENGINE_NS
