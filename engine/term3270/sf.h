// Structured fields of the 3270 terminal: the query replies, the Write Structured Field
// parser with its hand-off of device structured fields to the hub's channels, the start of
// the outside transfer programs, the user exits (ceg_userdef) and the pass-through of
// structured fields to the structured-field exit.
//
// Everything outside the terminal (the hub's channels and blocks, program start, library
// loading, the session's hold of host requests) is reached through one SFPORT record, so the layer
// builds and tests without the frame or the desktop. Without a port installed, nothing is
// delivered, started or loaded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

enum : int {
  SF_SESSIONS = 5,
  SF_CARRY = 65536 + 512,  // bytes of a chain kept while an SF waits for the rest
  QR_LIST_MAX = 63,        // QCODEs of the Summary and of a session's reply list
  SF_EXIT_IDS = 48,
};

enum : uint16_t { TRANSFER_DOID = 0x9700 };
enum : uint16_t { EXC_NO_STORAGE = 0x084B };
enum : uint32_t {
  SENSE_SF_UNKNOWN = 0x08260001,
  SENSE_LPS_SET = 0x084C0000,
};

// One hub channel as the parser sees it (the frame's SF block and the hub's descriptor).
struct SFCHAN {
  void* handle;          // the SF block
  uint16_t kind;         // 1: the channel data carries a destination/origin id
  uint16_t id_count;     // 0 takes every structured-field id
  const uint8_t* ids;    // 4 bytes each: [2] id, [3] qualifier (0 any)
  const uint8_t* data;   // channel data (a query reply), may be null
  uint16_t data_length;
  uint16_t id_position;
  uint16_t lt;
  uint8_t* flags;        // bit 0: a destination/origin exchange is in progress
};

// Host record of a device exit (the frame's write descriptor): +4 next, +8 flags, +12 status,
// +26 length, +92 data.
struct HOSTREC;

struct SFPORT {
  // The session's channels in list order: fills *out and returns 1, 0 past the last one.
  int (*channel_at)(T3DEV* dev, int index, SFCHAN* out);
  // SF device blocks of the hub.
  void* (*alloc_block)(uint32_t size);
  void* (*realloc_block)(void* block, uint32_t size);
  void (*free_block)(void* block);
  void (*deliver)(uint16_t lt, void* block, uint16_t count);
  // The first waiting hub write of the session goes to the host now.
  void (*start_waiting_write)(T3DEV* dev);
  int (*waiting_writes)(T3DEV* dev);
  // Programs, time and the message box.
  unsigned (*winexec)(const char* command_line, unsigned show);
  uint32_t (*tick)();
  void (*yield)();
  void (*warning_box)(const char* text, const char* caption);
  // Exit libraries: load by bare name (<32 is an error), find an entry, free.
  unsigned (*load_library)(const char* name);
  void* (*get_proc)(unsigned module, const char* name);
  void (*free_library)(unsigned module);
  // Holds (1) or releases (0) the session's further host requests while its exit works on a
  // chain that ended a bracket; the engine's extra scheduler passes wait while any session holds.
  void (*hold_requests)(T3DEV* dev, int on);
  // Engine-wide flags and the LU's facts.
  int (*auto_activate)();
  int (*bracket_end_received)(T3DEV* dev);  // LU-LU bracket state 36
  // RH of the last request (bytes 0 to 2); 0 when not known.
  int (*last_rh)(T3DEV* dev, uint8_t rh[3]);
  // Session state for the exit: 1 no SSCP-LU session, 2 SSCP-LU only, 3 LU-LU bound.
  int (*session_state)(T3DEV* dev);
  // Device exit blocks: a new channel block at the head of the list, its close, a record
  // chain queued for the host, and the discard of the records not yet sent.
  void* (*device_block_open)(T3DEV* dev, uint16_t lt);
  void (*device_block_close)(T3DEV* dev, void* block);
  void (*device_submit)(T3DEV* dev, void* block, HOSTREC* record);
  // Unlinks the block's records not yet sent, each given back with device_exit_return(-1).
  void (*device_discard)(T3DEV* dev, void* block);
  // The session may send now (a session owns the screen, not shut down, not receiving, no
  // end bracket received); the session is not receiving.
  int (*may_send)(T3DEV* dev);
  int (*not_receiving)(T3DEV* dev);
  void (*trace)(const char* text);
};
void sf_port_install(const SFPORT* port);
// The engine's port (the frame, the hub, the desktop and the node), with the frame's user-exit
// hooks; in the library engine_term3270_sf_frame.
void sf_frame_install();
const SFPORT* sf_port_get();
// Trace lines of this layer (through the port; nothing without one).
int sf_tracing();
void sf_trace(const char* text);

// Parser state per session, from the first RU of a Write Structured Field chain to its end.
enum : uint8_t { SFS_IDLE = 0, SFS_WAIT = 1, SFS_NO_MEMORY = 2, SFS_EXCEPTION = 3, SFS_ANSWERED = 4 };
enum : uint8_t { BODY_NONE = 0, BODY_DEVICE = 1, BODY_EXIT = 2, BODY_SKIP = 3 };
struct T3SF {
  uint8_t carry[SF_CARRY];  // unread bytes of the chain
  uint32_t carry_len;
  uint8_t header[7];
  uint16_t header_count;
  uint32_t sf_length;
  uint32_t body_left;       // bytes of the current SF still to come
  uint8_t body_mode;
  uint16_t doid;            // destination/origin id of the group in progress
  uint8_t state;
  uint32_t chain_sense;     // the chain's negative response, first fault wins
  uint16_t exception_doid;  // the destination/origin id the exception reply names
  uint8_t* block;           // SF device block and its byte count
  uint32_t block_count;
  uint32_t block_size;
  void* target;             // channel handle the block goes to
  uint16_t target_lt;
  uint8_t held;             // the chain's last RU is not answered yet
  uint8_t chain_ended;      // the last RU of the chain was seen
  uint8_t query_pending;    // a Read Partition answers at the end of the chain
  uint8_t query_failed;
  uint16_t epoch;           // grows when the session ends; a wait that sees it change stops
};
T3SF* sf_state(const T3DEV* dev);
// The session ended (close, UNBIND): the parser's block is given back and its state cleared.
void sf_session_end(T3DEV* dev);

// ---------------------------------------------------------------- query replies
extern uint8_t qr_character_sets[27];
// The reply list of each session, kept between replies (ending in 0).
extern uint8_t qr_reply_list[SF_SESSIONS][QR_LIST_MAX + 1];
extern uint8_t qr_summary[4 + QR_LIST_MAX + 1];
int build_summary(T3DEV* dev);
int code_in_list(uint8_t code, const uint8_t* list, int count);
// The CGCSGID of the base character set (four bytes, big-endian).
void qr_set_base_cgcsgid(const uint8_t cgcsgid[4]);
// The reply list for a request body (partition, type, [request type, QCODEs]); 0 or the sense.
uint32_t qr_build_list(T3DEV* dev, const uint8_t* body, int body_len);
// Sends the AID 0x88 reply for the session's reply list.
void qr_send_replies(T3DEV* dev);

// ---------------------------------------------------------------- Write Structured Field
uint32_t set_reply_mode(T3DEV* dev, const uint8_t* sf, int length);
void send_exception_reply(T3DEV* dev, uint16_t doid, uint16_t code);
// The structured-field exit acknowledged everything: the held response goes out.
void send_held_response_dev(T3DEV* dev, uint32_t sense);
extern const char transfer_command[];  // "TRANSFER /e /o=-1 /w /A "
enum : uint32_t { TRANSFER_WAIT_MS = 1500 };

// ---------------------------------------------------------------- user exits
// The ceg_userdef request block. The caller's bytes, the function code and the result keep
// their offsets; pointers are native, so the parameter area starts at 40 instead of 36.
struct CEG_SFID {
  uint16_t kind;  // 0 structured field, 1 command header
  uint16_t id;    // id * 256 + following byte (0: any)
};
struct CEGREQ {
  uint8_t caller[26];
  int16_t function;
  uint16_t result;
  uint8_t unused[6];
  uint8_t pad[4];
  union {
    struct { uint16_t exit_session_id, kept; } owner;                           // 0xF000
    struct { char library[32]; char entry[32]; } device;                         // 0xF001
    struct { uint16_t* record; } flag;                                            // 2
    struct { uint8_t count; const CEG_SFID* ids; const uint8_t* save; char library[32]; char entry[32]; } sf;  // 17
    struct { uint32_t sequence; uint16_t code; uint32_t sense; } ack;              // 19
    struct { uint16_t count; const uint8_t* qcodes; char library[32]; char entry[32]; } qr;  // 20
    struct { uint16_t all_keys; char library[32]; char entry[32]; } key;           // 22
    struct { uint16_t may_send, not_receiving, ask_turn; uint8_t status[6]; } status;  // 24
    struct { HOSTREC* record; } submit;                                            // 29
    struct { uint16_t selector; uint8_t mask; } symset;                             // 52
  } p;
};
static_assert(offsetof(CEGREQ, function) == 26 && offsetof(CEGREQ, result) == 28);
static_assert(offsetof(CEGREQ, p) == 40);

enum : uint16_t {
  CEG_DONE = 0, CEG_UNKNOWN = 2, CEG_NOT_OWNER = 10, CEG_RESERVED_ID = 81, CEG_BAD_SEQUENCE = 82,
  CEG_BAD_CODE = 83, CEG_BAD_SENSE = 84, CEG_CANNOT_SEND = 85, CEG_TOO_MANY = 87, CEG_NONE = 130,
  CEG_ALREADY = 135, CEG_NO_LIBRARY = 500, CEG_NO_ENTRY = 501,
};

// Exit entry points as this engine calls them.
using sf_exit_entry = void (*)(uint16_t exit_session, const uint8_t* data, uint16_t length, uint16_t flags,
                               uint16_t call_kind, uint32_t sequence, uint16_t state, uint16_t owner);
using qr_exit_entry = const uint8_t* (*)(uint16_t exit_session, uint16_t qcode, uint16_t length, const uint8_t* reply);
using key_exit_entry = uint16_t (*)(uint16_t exit_session, uint16_t key, uint16_t may_go, uint16_t owner);
// The host record reaches an exit as an address only: an exit library is built apart from the
// engine and knows nothing of its types.
using device_exit_entry = void (*)(uint16_t exit_session, uint16_t status, void* record);

uint16_t ceg_userdef(T3DEV* dev, CEGREQ* request, uint16_t caller_lt);
// Close of the lt that owns the exits: every exit goes.
void exits_release(T3DEV* dev);
// A device exit's record was sent (status 0) or discarded (-1).
void device_exit_return(T3DEV* dev, HOSTREC* record, uint16_t status);
// Names of exit libraries and entries: bounded, bare names only.
int exit_name_ok(const char* name, int size);

// ---------------------------------------------------------------- pass-through to the SF exit
enum : uint8_t { PIECES_SENT = 0x01, SF_OPEN = 0x02 };
enum : uint16_t { PIECE_FIRST = 0x8000, PIECE_LAST = 0x4000 };
// 1 when the structured field whose header is in the parser goes to the exit (or was refused
// for it); `sf` holds its bytes as far as they arrived (n of them).
int gsf_process(T3DEV* dev, const uint8_t* sf, uint32_t n);
// Offers a header to the exit's command-header entries: plain 1 for a 3270 command, 0 for
// a structured field's header.
void gsf_inspect_header(T3DEV* dev, const uint8_t* header, int plain);
void gsf_movedata(T3DEV* dev, const uint8_t* data, uint16_t length, uint16_t flags);
void update_seg_flags(uint8_t* piece_flags, uint16_t flags);
void gsf_end_chain_dev(T3DEV* dev);
void sf_sess_state(T3DEV* dev);

}  // namespace ENGINE_NS
