// SHUB, the session hub: the one place where hub clients (the terminal emulator, the transfer
// programs) meet the engines that serve 3270 sessions on this desktop.
//
// Engine side: an engine registers its device interface procedure (DIPROC) and, optionally, the
// table of its sessions; the hub calls DIPROC on the calling client's task with DIREQ records,
// and the engine posts events (DIPOSTAQ, DIHOSTNOTIFY), hands structured fields to the hub's
// channels and reports shut-downs (CISESSIONSHUTDOWN) and session status (DISETSESSIONSTATUS).
//
// Client side: a client registers (CIREGISTER), opens a session by its letter (CIOPENSESSION),
// which gives it a logical terminal (lt 1 to 32) and the SHUBREQ of that terminal, and makes
// requests through CIREQUEST. A client may act only on the terminals it opened; the client is
// known by its desktop task. Every client call answers with a result block whose first word is
// the return code (0 success).
//
// Records are plain structs in field order. Far pointers of the 16-bit interface are native
// pointers here (everything runs in one address space), so a record holding pointers is larger
// than its 16-bit form; records without pointers keep their 16-bit byte layout exactly.
//
// The hub never blocks and never yields by itself; it relies on the desktop's one-task-at-a-time
// rule, so it holds no locks (a DIPROC call may yield, and the hub's state is re-read after it).
#pragma once
#include <cstddef>
#include "win16/win16_types.h"

// ---------------------------------------------------------------------------------------------
// Device interface records (hub -> engine)
// ---------------------------------------------------------------------------------------------

// DIPROC function codes.
enum {
  DIF_AQSTART = 2,
  DIF_AQSTOP = 3,
  DIF_HOSTNOTIFY = 6,
  DIF_PRINTCOMPLETE = 10,
  DIF_PSWRITEEND = 15,
  DIF_RESET = 18,
  DIF_SENDKEY = 19,
  DIF_SENDKEYS = 20,
  DIF_LPHIT = 21,
  DIF_SETCURSOR = 22,
  DIF_SFCLOSE = 23,
  DIF_SFOPEN = 24,
  DIF_SFWRITE = 26,
  DIF_CLOSE = 27,
  DIF_OPEN = 28,
  DIF_DEREGISTER = 29,
  DIF_REGISTER = 30,
  DIF_HOLDAQ = 32,
  DIF_RELEASEAQ = 33,
  DIF_AGENTRUNNING = 34,
  DIF_AGENTSTOPPED = 35,
  DIF_USEREXIT = 36,
  DIF_OPEN2 = 37,
  DIF_PSPOINTERS = 38,
  DIF_ACTIVATE = 46,
  DIF_SHUTDOWNCE = 47,
  DIF_SESSIONINFO = 48,
};

// The request block the hub passes to DIPROC. In the 16-bit form: lt 0, func 2, keys 4,
// arg 8, length 10, keep 12, x 14 (model word 14, extended flag 16).
struct DIREQ {
  WORD lt;     // logical terminal, 1 to 32
  WORD func;   // function code (DIF_*)
  WORD* keys;  // function 20: the hub buffer of 16-bit key codes (the engine returns it, DIFREEBUFFER)
  WORD arg;    // key code, key count, host-notify mask, position, start, or the short-name letter (low byte)
  WORD length; // function 15: length of the range written (0 = the whole space)
  WORD keep;   // open: keep the session's current model when not 0
  union {
    struct {
      WORD model;     // open: model code
      WORD extended;  // open: extended-model flag
    } open;
    DWORD print_status;   // function 10: 32-bit print status
    void* exit_request;   // function 36: the user-exit request
  } x;
};

// The second DIPROC argument, filled by function 38 (presentation-space pointers). Function 48
// writes into the DIINFO area that `info` (the same slot as `ps`) points to.
// 16-bit form: 0 not written, 2 ps, 6 attr, 10 alt_size, 12 status_text, 16 group_ind,
// 20 geom, 24 reserved, 28 transparency, 32 eight zero bytes.
struct DIOUT {
  WORD unused;            // not written by the engine
  union {
    BYTE* ps;             // presentation space, 3564 bytes of buffer code
    BYTE* info;           // function 48: the DIINFO area to fill
  };
  BYTE* attr;             // attribute buffer, one byte per position
  WORD alt_size;          // the session's alternate (largest) screen size in positions
  BYTE* status_text;      // status line text, 80 bytes of buffer code
  BYTE* group_ind;        // status line group indicators, 22 bytes
  BYTE* geom;             // PSGEOM, 48 bytes (cursor word at 0, size at 4, keyboard indicator at 14)
  void* reserved;         // always null
  BYTE* transparency;     // transparency bitmap, 502 bytes
  BYTE zero[8];
};

// Function 48's session information area: byte offsets.
enum {
  DIINFO_MODEL = 16,      // word: model number - 2 for a display, 4 for a printer
  DIINFO_LUADDR = 18,     // word: the LU's address
  DIINFO_GATEWAY = 20,    // 9 bytes: gateway display name "%-8s"
  DIINFO_EMPTY1 = 84,
  DIINFO_TRANSPORT = 148, // 8 bytes: transport name with its terminating 0
  DIINFO_EMPTY2 = 156,
  DIINFO_EMPTY3 = 173,
  DIINFO_SIZE = 192,      // the hub's area is this large
};

// Model code of a printer session in DIINFO_MODEL.
enum { DIINFO_MODEL_PRINTER = 4 };

// The engine's logical-terminal table, one entry per lt 0 to 32 (0 unused). Kept by the engine.
struct LTENT {
  WORD session;  // session index 0 to 4 open on this lt
  BYTE open;     // 1 while the lt has the session open
  BYTE notify;   // host-notify mask, low 4 bits
  void* sf;      // the lt's structured-field block, null when none
};

// One AQ event, as the engine fills it before DIPOSTAQ. Byte layout of the 16-bit form:
// type 0, a 2, b 4, c 6, d 8, e 10 (32-bit); 14 bytes. e is unaligned: copy it, never bind a
// reference or pointer to it.
#pragma pack(push, 2)
struct AQEVENT {
  WORD type;  // 1 to 15; the hub's own notices use SHUB_EV_* (above 0xFF)
  WORD a;
  WORD b;
  WORD c;
  WORD d;
  DWORD e;
};
#pragma pack(pop)
static_assert(sizeof(AQEVENT) == 14, "AQEVENT is 14 bytes");
static_assert(offsetof(AQEVENT, e) == 10, "AQEVENT argument e at 10");

// Notices the hub queues for a client beside the engine's AQ events.
enum {
  SHUB_EV_HOSTNOTIFY = 0x100,  // a: the code the engine passed to DIHOSTNOTIFY
  SHUB_EV_SHUTDOWN = 0x101,    // a: the session's letter, b: the return code requests now get
  SHUB_EV_SFDELIVERED = 0x102, // a: byte count of the delivered structured-field block
  SHUB_EV_STATUS = 0x103,      // a: the session's letter, b: status from DISETSESSIONSTATUS
};

// The hub's structured-field channel descriptor, returned to the engine by DISFCHANNEL.
// 16-bit form: kind 0, id_count 2, ids 4, reserved 8, data_length 10, id_position 12, data 14.
struct SFCHANNEL {
  WORD kind;         // 1 when the channel data carries a destination/origin id
  WORD id_count;     // number of 4-byte structured-field id entries; 0 takes every id
  BYTE* ids;         // entries: byte 2 the structured-field id, byte 3 a qualifier (0 any)
  WORD reserved;
  WORD data_length;  // length of the channel data (a query reply); 0: no id to look up
  WORD id_position;  // offset of the 2-byte big-endian destination/origin id in the data
  BYTE* data;        // the channel data; the engine writes the id it chose into it
};

// The engine's device interface procedure: 1 when the request was accepted, 0 when refused.
typedef WORD (*DIPROCFN)(DIREQ* req, DIOUT* out);

// Optional session table an engine passes to DIREGISTER. Without one, the hub learns an
// engine's sessions from the opens it serves and from DISETSESSIONSTATUS.
struct SHUBSESSDECL {
  BYTE letter;   // short name, 'A' to 'Z'
  BYTE kind;     // 0 display, 1 printer
  WORD bufsize;  // configured buffer size (up to 32 kilobytes, above bytes); 0 when none
};

// Bits of the engine's hub_status word that the hub keeps (bit 2 is cleared by DIPROC).
enum {
  HUBST_REGISTERED = 0x0001,  // the engine is registered with the hub
  HUBST_OPEN = 0x0002,        // at least one lt is open on the engine
  HUBST_REQUEST = 0x0004,     // set by the hub before each DIPROC call
};

// DISETSESSIONSTATUS status values.
enum {
  SHUB_SESS_RESET = 1,
  SHUB_SESS_ACTIVE = 2,
  SHUB_SESS_PENDINGACTIVE = 3,
  SHUB_SESS_PENDINGRESET = 4,
};

// ---------------------------------------------------------------------------------------------
// Client records
// ---------------------------------------------------------------------------------------------

// A terminal's request block: the hub allocates it at CIOPENSESSION and the client fills it
// before each CIREQUEST. 16-bit form: hub 0, code 2, ptr 4, arg1 8, arg2 10, arg3 12, value 14.
struct SHUBREQ {
  WORD hub;    // the hub's word (the lt); the client leaves it alone
  WORD code;   // request code (SHUBRQ_*)
  void* ptr;   // SendKeyString: the key codes (a CIALLOCBUFFER buffer); sf open/write: see below
  WORD arg1;
  WORD arg2;
  WORD arg3;
  DWORD value; // CIALLOCBUFFER: the size; print complete: the status
};

// Request codes of CIREQUEST. The words are arg1, arg2, arg3.
enum {
  SHUBRQ_CONNECT = 4,        // start the terminal's event queue; the engine's events come to it
  SHUBRQ_DISCONNECT = 5,     // stop it
  SHUBRQ_HOSTNOTIFY = 6,     // arg1: host-notify mask; result q.count: the mask the engine kept
  SHUBRQ_PRINTCOMPLETE = 10, // value: 32-bit print status
  SHUBRQ_PSREADBEGIN = 12,   // (0, 0, 25) whole space, (1, 0, 24) status; result: the pointers
  SHUBRQ_PSREADEND = 13,
  SHUBRQ_PSWRITEBEGIN = 14,  // arg1 position, arg2 count; result p: buffer for count cells
  SHUBRQ_PSWRITEEND = 15,    // copies the cells into the space and tells the engine
  SHUBRQ_RESET = 18,
  SHUBRQ_SENDKEY = 19,       // arg1: key code
  SHUBRQ_SENDKEYSTRING = 20, // ptr: key codes in a CIALLOCBUFFER buffer, arg1: count
  SHUBRQ_LPHIT = 21,         // arg1: position
  SHUBRQ_SETCURSOR = 22,     // arg1: position
  SHUBRQ_SFCLOSE = 23,
  SHUBRQ_SFOPEN = 24,        // ptr: an SFCHANNEL the hub copies; result p: the hub's copy
  SHUBRQ_SFWRITE = 26,       // ptr: a CIALLOCBUFFER buffer, arg1: length (the buffer passes to the engine)
  SHUBRQ_HOLDAQ = 32,
  SHUBRQ_RELEASEAQ = 33,
  SHUBRQ_AGENTRUNNING = 34,
  SHUBRQ_AGENTSTOPPED = 35,
  SHUBRQ_USEREXIT = 36,      // ptr: the user-exit request
  SHUBRQ_GETEVENT = 40,      // result: the oldest queued event in `event`, rc SHUB_RC_NOEVENT when none
  SHUBRQ_TAKESF = 41,        // result p: oldest delivered structured-field block, q.count its length;
                             // valid until the next SHUBRQ_TAKESF or the close
  SHUBRQ_ACTIVATE = 46,
  SHUBRQ_SHUTDOWNCE = 47,
  SHUBRQ_SESSIONINFO = 48,   // result p: the DIINFO area the engine filled
};

// Return codes (word 0 of every result block). 1 to 64 have message texts; the three "lost"
// codes tell a client that its session is gone.
enum {
  SHUB_RC_OK = 0,
  SHUB_RC_BADREQUEST = 1,    // unknown request code or function
  SHUB_RC_NOTREGISTERED = 2, // no such client id, or not the caller's
  SHUB_RC_NOSESSION = 3,     // no registered engine serves that letter
  SHUB_RC_NOTERMINAL = 4,    // all 32 logical terminals are in use
  SHUB_RC_NOTOWNER = 5,      // the terminal is not open, or another client's
  SHUB_RC_BADARG = 6,        // position, count, length or pointer out of range
  SHUB_RC_NOMEMORY = 7,
  SHUB_RC_SEQUENCE = 8,      // an end without its begin, or a begin already in progress
  SHUB_RC_NOEVENT = 9,       // SHUBRQ_GETEVENT / SHUBRQ_TAKESF: nothing queued
  SHUB_RC_BUSY = 10,         // a structured-field write is still waiting for the engine
  SHUB_RC_TOOMANY = 11,      // no free client slot
  SHUB_RC_LOST_REFUSED = 0x39,  // '9': the engine refused the request (it is shutting down)
  SHUB_RC_LOST_SHUTDOWN = 0x41, // 'A': the engine shut the session down
  SHUB_RC_LOST_ENGINE = 0x3A,   // ':': the engine deregistered
};

// SHUBSESS: one 83-byte record per session in CIQUERYSESSIONS' array. Byte offsets:
enum {
  SHUBSESS_SIZE = 83,
  SHUBSESS_LETTER = 0,   // byte: the session letter
  SHUBSESS_ACTIVE = 42,  // word: non-zero while some client has the session open
  SHUBSESS_STATUS = 44,  // word: last DISETSESSIONSTATUS status, 0 when none reported
  SHUBSESS_OPENS = 46,   // word: number of logical terminals open on the session
  SHUBSESS_TYPE = 57,    // word: SHUBSESS_DISPLAY or SHUBSESS_PRINTER
  SHUBSESS_BUFSIZE = 75, // word: the buffer size figure (up to 32 kilobytes, above bytes)
};
enum { SHUBSESS_DISPLAY = 2, SHUBSESS_PRINTER = 3 };
struct SHUBSESS {
  BYTE b[SHUBSESS_SIZE];
};
static_assert(sizeof(SHUBSESS) == 83, "SHUBSESS is 83 bytes");
inline WORD shubsess_word(const SHUBSESS& s, int offset) {
  return (WORD)(s.b[offset] | (s.b[offset + 1] << 8));
}

// The result block of every client call. The 16-bit form is read by word and byte offset:
// word 0 the return code; bytes 2-5 (p) the pointer of CIOPENSESSION, CIALLOCBUFFER,
// PSReadBegin, PSWriteBegin and CIQUERYSESSIONS; word 3 (q) the client id of CIREGISTER and the
// record count of CIQUERYSESSIONS; PSReadBegin fills the rest like DIOUT: bytes 12-15 the status
// line, bytes 20-23 the status record (PSGEOM).
struct SHUBRESULT {
  WORD rc;
  union {
    BYTE* cells;        // PSReadBegin: presentation space; PSWriteBegin: the buffer to fill
    void* buffer;       // CIALLOCBUFFER, SHUBRQ_TAKESF, SHUBRQ_SESSIONINFO
    SHUBREQ* req;       // CIOPENSESSION
    SHUBSESS* sessions; // CIQUERYSESSIONS
    SFCHANNEL* channel; // SHUBRQ_SFOPEN
  } p;
  union {
    BYTE* attr;         // PSReadBegin: attribute buffer
    WORD id;            // CIREGISTER: client id; CIOPENSESSION: the lt
    WORD count;         // CIQUERYSESSIONS: records; SHUBRQ_TAKESF: bytes; SHUBRQ_GETEVENT: events left
  } q;
  WORD alt_size;
  BYTE* status_text;
  BYTE* group_ind;
  BYTE* geom;
  void* reserved;
  BYTE* transparency;
  BYTE zero[8];
  AQEVENT event;        // SHUBRQ_GETEVENT
  WORD lost_events;     // SHUBRQ_GETEVENT: events dropped because the terminal's queue was full
};

// Offsets in the PSGEOM status record that clients read.
enum { HUBGEOM_CURSOR = 0, HUBGEOM_SIZE = 4, HUBGEOM_COLUMNS = 6, HUBGEOM_KEYBOARD = 14 };

// Ordinals of the hub's exports (the desktop module "SHUB" exports them by ordinal and name).
enum {
  SHUB_ORD_CIALLOCBUFFER = 1,
  SHUB_ORD_CICLOSESESSION = 2,
  SHUB_ORD_CIDEREGISTER = 3,
  SHUB_ORD_CIFREESESSIONLIST = 4,
  SHUB_ORD_CIQUERYSESSIONS = 7,
  SHUB_ORD_CIOPENSESSION = 8,
  SHUB_ORD_CIREGISTER = 9,
  SHUB_ORD_CIREQUEST = 10,
  SHUB_ORD_DIALLOCBLOCK = 11,
  SHUB_ORD_DIREGISTER = 12,
  SHUB_ORD_DIFREEBUFFER = 13,
  SHUB_ORD_DISFCHANNEL = 16,
  SHUB_ORD_DISFWRITEDATA = 17,
  SHUB_ORD_DIHOSTNOTIFY = 18,
  SHUB_ORD_DIREALLOCBLOCK = 19,
  SHUB_ORD_DIDELIVERSF = 20,
  SHUB_ORD_DIPOSTAQ = 21,
  SHUB_ORD_DIREGISTERPROC = 23,
};
// CISESSIONSHUTDOWN and DISETSESSIONSTATUS are exported by name only.

// ---------------------------------------------------------------------------------------------
// Client side
// ---------------------------------------------------------------------------------------------

// Registers the calling task as a client; q.id is its client id. The name may be empty or null.
SHUBRESULT* CIREGISTER(LPCSTR name);
// Closes every terminal the client still has and forgets it.
SHUBRESULT* CIDEREGISTER(WORD client);
// Opens the session named by the letter (either case) on a free logical terminal. `mode` is kept
// for the client; `hwnd`, when not 0, gets a posted SHUB_NOTIFY_MESSAGE whenever the terminal's
// event queue turns non-empty (wParam the lt). p.req: the terminal's SHUBREQ; q.id: the lt.
SHUBRESULT* CIOPENSESSION(WORD client, WORD letter, WORD mode, WORD hwnd);
// One request on an open terminal (the SHUBREQ that CIOPENSESSION returned, filled in).
SHUBRESULT* CIREQUEST(SHUBREQ* req);
// A buffer of req->value bytes for the terminal's owner (keys for SendKeyString, SF writes).
SHUBRESULT* CIALLOCBUFFER(SHUBREQ* req);
// Closes the terminal; its SHUBREQ is invalid afterwards.
SHUBRESULT* CICLOSESESSION(SHUBREQ* req);
// Sessions of the registered engines: `letters` "*" lists all, else the sessions whose letters
// are given. p.sessions and q.count; free the array with CIFREESESSIONLIST. A list of named
// letters none of which is served answers SHUB_RC_NOSESSION.
SHUBRESULT* CIQUERYSESSIONS(WORD client, LPCSTR letters);
SHUBRESULT* CIFREESESSIONLIST(SHUBSESS* list);

// Name of the registered window message posted to a client window (see CIOPENSESSION).
#define SHUB_NOTIFY_MESSAGE_NAME "SHUB_NOTIFY"

// ---------------------------------------------------------------------------------------------
// Engine side
// ---------------------------------------------------------------------------------------------

// Registers (or with null withdraws) the calling engine's DIPROC. Withdrawing it makes every
// terminal open on the engine lost (SHUB_RC_LOST_ENGINE). Returns 0, or a SHUB_RC_* code.
WORD DIREGISTERPROC(DIPROCFN proc);
// Registers the calling engine with its hub_status word and, optionally, its session table.
// (0, null, null, 0) deregisters the engine. Returns 0, or a SHUB_RC_* code.
WORD DIREGISTER(WORD flags, WORD* hub_status, const SHUBSESSDECL* sessions, WORD count);
// Posts one AQ event to the terminal `lt` of the calling engine. 0, or SHUB_RC_NOTOWNER when
// the lt is not open on the engine.
WORD DIPOSTAQ(WORD lt, const AQEVENT* event);
// Host notification for a subscribed terminal.
WORD DIHOSTNOTIFY(WORD lt, WORD code);
// Frees a hub buffer or block (key buffers, SF writes, SF device blocks). Unknown pointers are
// ignored (answer SHUB_RC_BADARG).
WORD DIFREEBUFFER(void* buffer);
// The terminal's structured-field channel descriptor (defined by its client), null when none.
SFCHANNEL* DISFCHANNEL(WORD lt);
// The terminal's waiting structured-field write: its data (a hub buffer the engine now owns and
// returns with DIFREEBUFFER) and, in *length, its byte count; null and 0 when none.
BYTE* DISFWRITEDATA(WORD lt, WORD* length);
// SF device blocks: null when the size is 0 or too large, or the block is unknown.
void* DIALLOCBLOCK(DWORD size);
void* DIREALLOCBLOCK(void* block, DWORD size);
// Hands a filled SF device block to the client of `lt`; the hub owns the block from here on,
// also when it refuses it (then it is freed). `count` is cut to the block's size.
WORD DIDELIVERSF(WORD lt, void* block, WORD count);
// The engine shut the session with this short-name letter down: every terminal open on it
// answers `reason` (SHUB_RC_LOST_SHUTDOWN for 'A' and any code that is not a lost code) from now
// on, and its client gets an SHUB_EV_SHUTDOWN notice.
WORD CISESSIONSHUTDOWN(WORD letter, WORD reason);
// Session status report (SHUB_SESS_*) for the session whose letter `letter` points to.
WORD DISETSESSIONSTATUS(LPCSTR letter, WORD status);

// ---------------------------------------------------------------------------------------------
// Hub housekeeping (tests and the desktop)
// ---------------------------------------------------------------------------------------------

// Forgets every engine, client, terminal and buffer (buffers are freed).
void shub_reset();
// Number of live hub buffers and blocks (leak checks).
int shub_live_buffers();
// Most events a terminal's queue holds; further ones are dropped and counted.
enum { SHUB_EVENT_QUEUE = 128 };
