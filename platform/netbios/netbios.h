// NetBIOS as this desktop provides it: KERNEL's NetBIOSCall (ordinal 103) and interrupt 5Ch.
//
// A program hands NetBIOSCall the far address of a 64-byte network control block (NCB); the low
// byte of the result is the immediate return code. A no-wait request (command bit 0x80) that is
// accepted answers 0 and keeps its command-complete byte (offset 49) at 0xFF until it is done;
// then the final return code, the local session number (CALL), the received length (RECEIVE)
// and, last, the command-complete byte are written. Post routines are not supported: a request
// with a post routine is refused with 0x03 (programs poll). A request of the waiting form
// returns only when it is done, so a waiting RECEIVE with no receive time-out may wait for ever.
//
// Commands: 0x10 CALL, 0x12 HANG UP, 0x14 SEND, 0x15 RECEIVE, 0x30 ADD NAME, 0x31 DELETE NAME,
// 0x33 ADAPTER STATUS (local only, call name "*"), 0x35 CANCEL, 0x36 ADD GROUP NAME; any other
// code (the presence probe 0x7F among them) answers 0x03. Adapters 0 and 1 exist (0x23 beyond).
//
// Far addresses: NetBIOS sees memory only through segments a program has mapped with
// netbios_map(); a block or buffer outside every mapped segment is refused with 0x07 (bad
// buffer address) and nothing is written.
//
// Time-outs: a CALL's receive and send time-outs (offsets 42, 43, units of 500 ms, 0 none) hold
// for the session's RECEIVEs and SENDs, on the clock given to netbios_set_clock (the desktop's
// on the desktop). A RECEIVE that times out completes with 0x05 and the session goes on. A SEND
// completes once the partner's NetBIOS has taken the message (its acknowledgement has come); one
// not taken within the send time-out completes with 0x05 and ends the session, so a partner that
// has stopped is noticed at the next SEND. A CALL waits until it is answered, refused or
// cancelled.
//
// The carriage (what a peer must speak to be on the same simulated network):
// - Names register in a directory (NETBIOS_DIR, or netbios_set_dir; default /tmp/netbios-UID):
//   one file per unique name, named by the 16 name bytes as 32 upper-case hexadecimal digits,
//   holding "PORT PID" in decimal: the 127.0.0.1 TCP port on which the name takes calls (0 when
//   it takes none) and the registering process. A group name's files carry ".g" and the process
//   id after the digits, one per member. A file whose process is gone counts as absent and is
//   removed.
// - A session is one TCP connection to that port. Each frame on it is a type byte, a 16-bit
//   big-endian length of the payload, and the payload:
//     caller -> called   0x01 CALL: the called name (16 bytes), then the calling name (16)
//     called -> caller   0x81 CALL ACCEPTED (no payload), or 0x82 CALL REFUSED (no payload)
//     both ways          0x02 DATA: one message, its boundaries kept (one SEND is one frame
//                        is one message; a RECEIVE shorter than the message gets its start
//                        with 0x06 and the rest in the RECEIVEs that follow)
//                        0x03 HANG UP (no payload); the sender then closes the connection
//                        0x04 ACK: the number of DATA frames (16 bits, big-endian) whose
//                        messages the receiving program has taken since the last ACK. A sender
//                        has at most 32 DATA frames unacknowledged; a SEND is done when its
//                        frame is acknowledged. A program that stops receiving (or a partner
//                        that has stopped) acknowledges nothing, and its partner waits.
//                        0x05 ALIVE (no payload): the session keep-alive. A NetBIOS that has
//                        heard nothing on a session for 30 s sends it; the partner's NetBIOS
//                        answers with an ACK of 0; with no frame at all within 10 s more the
//                        session ends abnormally (0x18), so a partner that has stopped is
//                        noticed even on a session that sends nothing.
// - A connection that closes without a HANG UP ends the session abnormally (0x18). A CALL to a
//   name that is not registered, or that takes no calls, completes with 0x14.
#pragma once
#include <cstddef>
#include <cstdint>

enum : size_t {
  NB_NCB_SIZE = 64,
  NB_COMMAND = 0, NB_RETCODE = 1, NB_LSN = 2, NB_NUM = 3, NB_BUFFER = 4, NB_LENGTH = 8,
  NB_CALLNAME = 10, NB_NAME = 26, NB_RTO = 42, NB_STO = 43, NB_POST = 44, NB_LANA = 48,
  NB_CMD_CPLT = 49, NB_RESERVE = 50,
  NB_NAME_LEN = 16,
  NB_STATUS_SIZE = 60,  // adapter status without the name table
  NB_STATUS_NAME = 18,  // one name table entry after it: name, number, status
};
static_assert(NB_RESERVE + 14 == NB_NCB_SIZE);
static_assert(NB_CALLNAME + NB_NAME_LEN == NB_NAME && NB_NAME + NB_NAME_LEN == NB_RTO);

enum : uint8_t {
  NB_NOWAIT = 0x80,
  NB_CALL = 0x10, NB_HANGUP = 0x12, NB_SEND = 0x14, NB_RECEIVE = 0x15, NB_ADD_NAME = 0x30,
  NB_DELETE_NAME = 0x31, NB_ADAPTER_STATUS = 0x33, NB_CANCEL = 0x35, NB_ADD_GROUP_NAME = 0x36,
  NB_PROBE = 0x7F,
};

enum : uint8_t {
  NB_RC_OK = 0x00, NB_RC_BAD_LENGTH = 0x01, NB_RC_BAD_COMMAND = 0x03, NB_RC_TIMEOUT = 0x05,
  NB_RC_INCOMPLETE = 0x06, NB_RC_BAD_BUFFER = 0x07, NB_RC_BAD_LSN = 0x08, NB_RC_NO_RESOURCE = 0x09,
  NB_RC_CLOSED = 0x0A, NB_RC_CANCELLED = 0x0B, NB_RC_DUPLICATE = 0x0D, NB_RC_NAME_TABLE_FULL = 0x0E,
  NB_RC_NAME_DEREGISTERED = 0x0F, NB_RC_SESSION_TABLE_FULL = 0x11, NB_RC_OPEN_REJECTED = 0x12,
  NB_RC_NO_ANSWER = 0x14, NB_RC_NAME_NOT_FOUND = 0x15, NB_RC_BAD_NAME = 0x16, NB_RC_ABEND = 0x18,
  NB_RC_BUSY = 0x21, NB_RC_TOO_MANY = 0x22, NB_RC_BAD_ADAPTER = 0x23, NB_RC_CANCEL_LATE = 0x24,
  NB_RC_NOT_CANCELLABLE = 0x26, NB_RC_PENDING = 0xFF,
};

enum : uint8_t { NB_FRAME_CALL = 0x01, NB_FRAME_DATA = 0x02, NB_FRAME_HANGUP = 0x03, NB_FRAME_ACK = 0x04,
                 NB_FRAME_ALIVE = 0x05,
                 NB_FRAME_ACCEPT = 0x81, NB_FRAME_REFUSE = 0x82 };

// A far address as NetBIOS reads it from a request block: offset (low word), segment (high).
inline uint32_t netbios_far(uint16_t segment, uint16_t offset) { return uint32_t(segment) << 16 | offset; }

// KERNEL's NetBIOSCall (ordinal 103): the request block at far_address; the low byte is the
// immediate return code.
uint16_t NetBIOSCall(uint32_t far_address);

// Makes `size` bytes at `base` addressable as segment:0 to segment:size-1 (size at most 64K);
// mapping a segment again moves it.
void netbios_map(uint16_t segment, void* base, size_t size);
void netbios_unmap(uint16_t segment);
// The host address of segment:offset with `bytes` available there, or null.
uint8_t* netbios_resolve(uint32_t far_address, size_t bytes);

// Sets interrupt 5Ch (ES:BX the request block, AL the answer), the mark of NetBIOS's presence.
void netbios_install();
// Moves the sockets: reads what they hold, writes what waits, completes requests and runs the
// time-outs. Returns the completions made.
int netbios_service();
// The same for a pump: only the socket fd, which poll saw ready, and those a read left
// unfinished are read (fd < 0: none, as for a tick, when all that was taken is acknowledged).
int netbios_service_ready(int fd);
// The next time-out on the clock (UINT64_MAX when none), for a pump.
uint64_t netbios_next_deadline();
// The sockets a pump should watch for reading; returns how many there are.
int netbios_fds(int* fds, int max);
// Called after a socket comes or goes, so that a pump can watch the new set.
void netbios_set_change_hook(void (*hook)());
// The clock in milliseconds (null: the monotonic clock).
void netbios_set_clock(uint64_t (*now_ms)());
// The name directory (empty: NETBIOS_DIR, else /tmp/netbios-UID).
void netbios_set_dir(const char* dir);

// The adapter as ADAPTER STATUS reports it; the free request blocks are max_ncbs less those
// outstanding, the pending sessions those open.
struct NETBIOS_ADAPTER {
  uint8_t unit_id[6];
  uint16_t max_ncbs;       // more outstanding requests are refused with 0x22
  uint16_t max_sessions;   // a CALL beyond them completes with 0x11
  uint16_t max_names;      // an ADD NAME beyond them answers 0x0E
  uint16_t max_packet;
};
NETBIOS_ADAPTER netbios_adapter();
void netbios_set_adapter(const NETBIOS_ADAPTER& adapter);
// Test knob: the answer to an invalid command such as the presence probe (default 0x03).
void netbios_probe_answer(uint8_t code);
// Test knob: the next `count` requests (the probe excepted) are refused with `code`.
void netbios_refuse_next(int count, uint8_t code);
// Requests not yet complete, all sessions (tests).
int netbios_outstanding();
// Ends every session, deletes every name, forgets every mapping and knob (tests).
void netbios_reset();
// Tests and fuzzing: a session with no connection, as a CALL makes it (its answer not yet read);
// returns its number, 0 when none is free.
uint8_t netbios_session_for_test(uint32_t call_ncb, uint8_t lana, uint8_t rto, uint8_t sto);
// Tests and fuzzing: bytes as read from the session's connection (eof: the connection closed
// after them), then the session served. False when the session is gone.
bool netbios_receive_for_test(uint8_t lsn, const uint8_t* data, size_t len, bool eof);
// `hook` runs after requests have completed: in a service (on the desktop, at interrupt time
// inside the message wait) or at once inside a RECEIVE that found its message waiting; a
// program that polls its requests from its message loop is woken by it (null: none).
void netbios_set_completion_hook(void (*hook)());
// The 16-byte name as its directory file name (32 hexadecimal digits).
void netbios_name_file(const uint8_t name[16], char out[33]);
