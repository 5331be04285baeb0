// The DECnet client: one GAP connection to a DEC SNA gateway per configured 3270 session, made
// through the gateway access library's GAI calls. This header holds the request elements and
// their pool, the per-session client block, the connection settings and the entry points the
// DNGATE program calls. Everything lives in namespace dngate, apart from the other builds that
// share the desktop's one process.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/frame/frame.h"
#include "gai/src/gai.h"
#include "win16/windows.h"

namespace dngate {

// ---------------------------------------------------------------- request elements
enum : uint8_t { CMD_SEND = 0x94, CMD_RECEIVE = 0x95 };

struct NCB {
  iosb_def iosb;      // the GAI call writes both words
  buf_dsc message;    // received message, or the collected BIU being sent
  uint8_t type;       // GAI_RECEIVE's outputs
  uint8_t byte1;      // session index, or the reason of an UNBIND
  uint16_t sequence;
  uint8_t command;
  NCB* link;
  MU* mus;            // attached MUs; the sends of this build leave it empty
};

enum : int { NCB_PER_SESSION = 10 };

int ncb_pool_init(int sessions);  // 0, or EXIT_NO_MEMORY
NCB* ncb_get();                    // zeroed, or null when none is free
void ncb_free(NCB* n);
int ncb_free_count();
void ncbq_append(NCB** queue, NCB* n);
NCB* ncbq_pop(NCB** queue);
NCB* ncbq_pop_done(NCB** queue);  // the head unless its request is still pending

// ---------------------------------------------------------------- the client block
enum : uint8_t { LSCB_OFFLINE = 0, LSCB_ATTEMPT = 1, LSCB_CONNECTED = 2, LSCB_DISCONNECTING = 3,
                 LSCB_CLOSED = 5 };

struct lan_lscb;
using lscb_state_fn = void (*)(lan_lscb* block);

struct lan_lscb {
  lscb_state_fn state_fn;
  LUIB* session;
  uint16_t index;
  uint16_t status_code;
  uint16_t sends_outstanding;
  NCB* send_queue;
  MU* outbound;
  uint16_t receives_outstanding;
  NCB* receive_queue;
  gap_connect_id* connect_id;
  uint16_t send_limit, receive_limit;
  uint8_t state;
  uint8_t reconnect_wanted;
  uint8_t initialised;
  uint8_t unbind_seen;
};
extern lan_lscb lscb_table[MAX_SESSIONS];
extern lan_lscb* current_lscb;  // the block client_poll serves now

// ---------------------------------------------------------------- connection settings
struct DECSESS {
  char gateway[7];
  char access_name[17];
  char pu_name[9];
  char lu_address[4];
  char lu_name[9];
  uint8_t lu_name_in_use;
  char dest_unit[9];
  char logon_mode[9];
  uint8_t user_data[33];  // EBCDIC, zero-ended
  uint8_t connect_mode;   // 1 CONNECT (flags 9), 0 LISTEN (flags 5)
  uint8_t security;       // 0 no password; else the attempt counter
  char password[20];      // never traced, never written anywhere
  uint16_t backup_index;  // deccfg.ini section in use - 1
  uint16_t advance_backup;
  uint8_t create_running;
};
extern DECSESS decsess[MAX_SESSIONS];

// Build options.
extern uint8_t hot_backup;    // -hb
extern uint8_t select_first;  // -hs
extern uint16_t io_port[MAX_SESSIONS];
extern uint8_t io_port_known[MAX_SESSIONS];

// The session's LU address byte (0 while not connected) and its chain collect area.
extern uint8_t lu_byte[MAX_SESSIONS];
enum : int { COLLECT_SIZE = 2058 };
struct COLLECT {
  uint16_t length;
  uint8_t buffer[COLLECT_SIZE];
  uint8_t shown[COLLECT_SIZE];  // the same as dumps and logs show it (see trace_mask_piu)
};
extern COLLECT collect[MAX_SESSIONS];

// The last DECnet event and the saved secondary status.
struct DEC_EVENT {
  uint8_t code;
  uint32_t status, sense, parameter;
};
extern DEC_EVENT last_event;
extern uint32_t saved_status;
extern uint8_t exit_error_seen;

// What the client needs of the node, the terminal and the engine window; the program fills it.
struct DNGATE_HOST {
  LUIB* (*luib_of)(int session);
  DEV* (*dev_of)(int session);
  void (*set_lu_address)(int session, uint16_t address);  // everywhere the node keeps it
  void (*piu_in_put)(MU* mu);
  int (*lu_activate)(uint16_t address);
  int (*lu_deactivate)(uint16_t address);
  void (*clear_screen)(DEV* dev, int reason);
  int (*password_prompt)(int session, char* password20);  // 1 cancelled
  // The session's DECnet socket is known (watch it) or gone (-1).
  void (*watch_socket)(int session, int socket);
  // The inbound MUs the node holds for the session and has not passed on yet, counted up to
  // `limit` (null: no such count).
  int (*inbound_held)(int session, int limit);
};
// No receive is polled for a session while the node holds this many of its inbound MUs (its
// sessions take one RU a pass): a host that does not pace itself is held back by the network
// instead of the MU pool growing without bound.
constexpr int DN_INBOUND_LIMIT = 64;
extern DNGATE_HOST dngate_host;

// ---------------------------------------------------------------- the client
void client_reset_all();
void client_clear_all();  // forgets every block without closing anything
int client_connect(LUIB* luib);
void client_disconnect(LUIB* luib);
void client_disconnect_all();
void client_poll();
void client_error(lan_lscb* block, uint32_t status);
void client_cleanup(lan_lscb* block, int clear);
lan_lscb* lscb_of_luib(LUIB* luib);
uint32_t DECEVENTCALLBACKROUTINE(void* parameter, uint16_t code, uint32_t status, uint32_t sense);
// The message and reconnect decision of a condition value: the text (with %c filled), and
// whether the next connect keeps the same gateway.
struct ERROR_TEXT {
  char text[96];
  uint8_t same_gateway;  // LU deactivated by host
  uint8_t access_denied;
  uint8_t show_sense;
};
void error_text(uint32_t status, char letter, ERROR_TEXT* out);

void no_connection(lan_lscb* block);
void get_passwd(lan_lscb* block);
void do_call(lan_lscb* block);
void wait_rsp1(lan_lscb* block);
void dec_connected(lan_lscb* block);
void client_disc_done(lan_lscb* block);
// The destination module a connect names (LU name, or PU name "." LU address).
void destination_module(int index, char* out, int size);

// ---------------------------------------------------------------- the data path
void lancli_connected(lan_lscb* block);
int client_make_rcv(lan_lscb* block);
int client_make_xmt(lan_lscb* block, MU* mu);
int select_socket(uint16_t port);
void dngate_dlput(MU* mu);
// One received GAP message as PIUs to path control (the message stays the caller's).
void deliver_message(lan_lscb* block, uint8_t* message, uint16_t length, uint8_t byte1, uint16_t sequence);

// ---------------------------------------------------------------- configuration
enum : int {
  CFGREC_DECGW = 32,
  DECGW_SIZE = 1459,
  DG_OPTIONS = 15, DG_OPTIONS_LEN = 50, DG_ENTRIES = 97, DG_ENTRY_SIZE = 133,
  DGE_LETTER = 0, DGE_GATEWAY = 1, DGE_ACCESS = 25, DGE_LU_IN_USE = 42, DGE_PU = 43, DGE_LU_ADDRESS = 52,
  DGE_LU_NAME = 56, DGE_SECURITY = 65, DGE_CONNECT = 66, DGE_DEST_UNIT = 67, DGE_LOGON_MODE = 76,
  DGE_USER_DATA = 85,
};
int dngate_read_config(uint16_t* status, int argc, const char* command_line);
// Translates the user data text (ASCII) to EBCDIC; set by the program from the terminal's tables.
extern void (*user_data_to_ebcdic)(const char* text, uint8_t* out, int size);

// The configuration dialog's working copy.
struct CFG_WORK {
  char gateway[7];
  char access_name[17];
  char pu_lu[13];
  char security[2];
  char backup[2];
  int session;  // 1 to 5
  int cancelled;
};
extern CFG_WORK cfg_work;
extern const char* const DECCFG_FILE;
int load_hot_backup(int index);
int read_deccfg(int session, int backup);
int write_deccfg(int session, int backup);
void configure_session(int y);
void cfgdlg_clear();
void configure_prepare(int session);  // the working copy for session number 1 to 5
int session_at(int y);                // the session number under the About box's position y
// The dialogs (dialogs.cpp).
int password_prompt(int index, char* password20);  // 1 cancelled
BOOL DECPWDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
BOOL DECCFGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace dngate
