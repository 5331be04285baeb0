// The IPX/SPX build's request layer: request blocks (NCB: the library's ECB and the engine's
// fields), their pool and queues, the dispatcher ntwkio, the event routines that run at interrupt
// time and the window messages that finish their work on the engine's task, the library's
// start-up and the sockets. It issues and moves requests; the LAN client decides.
#pragma once
#include <cstdint>

#include "engine/lanclient/lanclient.h"
#include "nwipxspx/nwipxspx.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

enum : uint8_t {
    N_IPX_SEND = 3, N_IPX_RECEIVE = 4, N_CANCEL = 6, N_CALL = 0x11, N_TERMINATE = 0x13,
    N_HANGUP = 0x14, N_SEND = 0x16, N_RCVANY = 0x17, N_IPX_SCHED_SEND = 0x83,
};

// Window messages of the engine window that this layer posts and handles.
enum : uint16_t { ECB_CMPT = 0x404, LAN_SCHED_AGAIN = 0x405, LAN_START_CONN = 0x406, TIMER_ECB_CMPT = 0x407 };

enum : int { SPX_HEADERS = 42, NCB_POOL_MAX = 40 };

struct NCB {
    ECB ecb;  // first: the library's
    uint8_t command;
    NCB* link;
    MU* mu;  // the MU a fragment points at (a name listen: a chain of two)
    NCB** pending;
    NCB** done;
    uint8_t head[SPX_HEADERS];  // IPX and SPX headers, wire bytes
    uint8_t index;              // place in the pool; carried in window messages
    uint8_t notice_lost;        // its completion's window message could not be posted
};

// What the layer needs from the desktop and the frame.
struct IPX_HOST {
    int (*post_message)(uint16_t msg, uint16_t wparam, int32_t lparam);  // 0 when it failed
    int (*dispatch_one)();  // takes and dispatches one waiting message; 0 when none was waiting
    void (*show_box)(const char* text);
};
extern const IPX_HOST* ipx_host;

// Layer state.
struct IPX_STATE {
    DWORD task_id;
    uint8_t own_address[12];  // network, node, SPX socket
    WORD spx_socket, name_socket;
    uint8_t spx_open, name_open;
    uint16_t name_timeout;  // ticks
    uint16_t deferral;      // receive event routine: completions left to the window procedure
    uint16_t nesting;
    uint16_t call_conn_id;  // what the last SPXESTABLISHCONNECTION returned
    int ncb_count;
    uint16_t in_use_refusals;  // requests not issued because their block was still in use
    // Why laninith failed, for its message: 24 the library is not there, 25 a socket did not
    // open; 0 otherwise. start_answer is the library's answer.
    uint8_t start_message, start_answer;
};
extern IPX_STATE ipx;
extern NCB ncb_pool[NCB_POOL_MAX];
extern const LAN_REQUESTS ipx_requests;

void ncb_pool_init(int count);
NCB* ncb_get();
void ncb_free(NCB* ncb);
int ncb_free_count();
void ncbq_append(NCB** queue, NCB* ncb);
NCB* ncbq_pop(NCB** queue);
NCB* ncbq_pop_done(NCB** queue);
int ncb_complete(NCB* ncb);
// The dispatcher: the answer of the call for N_CALL and N_CANCEL, else 0; 0xFF when the block
// is still in use (the request is not issued).
int ntwkio(NCB* ncb, uint8_t command, uint16_t conn_id);
int ncb_issue(NCB* ncb);
// Completions whose notice never came: moved from the pending to the completion queue.
void ncbq_sweep(NCB** pending);

// Start-up and shut-down.
// The whole client over IPX/SPX: 0, or the start-up error (0x624 no library, 0x600 + code a
// socket refused, 98 no request block).
int lan_ipx_start(const LANCFG* cfg, int sessions, const uint8_t* kinds, uint16_t listen_count);
void lan_ipx_stop();
int laninith(LSCB* lscb);
int close_sockets();
void client_termconn(LSCB* lscb);
void client_hangup(LSCB* lscb);

// Event routines (the library calls them at interrupt time) and the window procedure's part.
void RECEIVEESRHANDLER(ECB* ecb);
void TIMERESRHANDLER(ECB* ecb);
// ECB_CMPT and TIMER_ECB_CMPT; 1 when the message was one of them.
int ipx_window_message(uint16_t msg, uint16_t wparam, int32_t lparam);

// Gateway search (discovery.cpp).
struct SEARCH_STATE {
    NCB* name_ncb;
    NCB* timer_ncb;
    uint8_t active;
    int16_t query_gw;
    uint8_t addresses[64][12];
    int total;        // addresses stored
    int position;     // next address to call (0-based)
    int listens;
    NCB* listen_pending;
    NCB* listen_done;
    uint8_t call_attempted;
    int max_listens;
    uint16_t last_query_socket;
};
extern SEARCH_STATE search;
int search_start(LSCB* lscb, int gw_index);
void process_name_resp();
void store_gw_address(const uint8_t address[12]);
void free_gw_list();
void cancel_name_services();
void search_end();
int lancli_random_gw(LSCB* lscb);
int lancli_choose_gw(LSCB* lscb);
// Random numbers of the shuffle (tests fix them).
extern int (*search_random)();

}  // namespace ENGINE_NS
