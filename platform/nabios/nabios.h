// NABIOS: the card software's request interface at interrupt 5Ah, as this desktop provides it.
//
// A program puts the far address of a 64-byte request block (the NCB) into ES:BX with AX = 0 and
// raises interrupt 5Ah; AL comes back with the return code. A no-wait request (command bit 0x80)
// answered 0 stays running: its completion code (offset 49) reads 0xFF until it completes in
// nabios_service(), which the desktop's I/O pump runs when a session's socket is readable.
// Post routines are not supported: completions are polled.
//
// Far addresses: NABIOS sees memory only through segments a program has mapped with
// nabios_map(); a buffer or request block outside every mapped segment, or running past its
// end, is refused with NABIOS_RC_BAD_BUFFER and nothing is written.
//
// DPMI function 0300h (interrupt 31h, BL = 5Ah) is passed straight through: the 50-byte register
// image at ES:DI supplies ES and BX, AL goes back into the image's EAX.
//
// The carriage (what a gateway must speak): one TCP connection on 127.0.0.1 per session, to
// the port in NABIOS_GATEWAY (or nabios_set_gateway). Every message is a frame: type byte,
// 16-bit big-endian payload length, payload.
//   card -> gateway  0x01 CALL: call name 16, gateway name 16 (blanks in the direct form),
//                               local name 16, the lu_request bytes (the CALL's length)
//                    0x02 DATA: flags byte (0), then one PIU
//                    0x03 HANG UP: no payload
//   gateway -> card  0x81 CALL answer: return code, reason, LU number
//                    0x02 DATA: flags byte (0x80 a control message), then one message
//                    0x04 ABEND: num byte, then the message bytes; the session is over
// A gateway that closes the connection ends the session abnormally as well.
#pragma once
#include <cstddef>
#include <cstdint>

enum : size_t {
  NCB_SIZE = 64,
  NCB_COMMAND = 0, NCB_RETCODE = 1, NCB_LSN = 2, NCB_NUM = 3, NCB_BUFFER = 4, NCB_LENGTH = 8,
  NCB_CALLNAME = 10, NCB_NAME = 26, NCB_RTO = 42, NCB_STO = 43, NCB_POST = 44, NCB_LANA = 48,
  NCB_CMD_CPLT = 49, NCB_RESERVE = 50,
};
static_assert(NCB_RESERVE + 14 == NCB_SIZE);
static_assert(NCB_NAME + 16 == NCB_RTO);

enum : uint8_t {
  NABIOS_NOWAIT = 0x80,
  NABIOS_PROBE = 0x7F, NABIOS_CALL = 0x10, NABIOS_CANCEL = 0x35, NABIOS_RECEIVE = 0x15,
  NABIOS_SEND = 0x14, NABIOS_HANGUP = 0x12,
};

enum : uint8_t {
  NABIOS_RC_OK = 0x00, NABIOS_RC_BAD_BUFFER = 0x01, NABIOS_RC_BAD_COMMAND = 0x03,
  NABIOS_RC_TIMEOUT = 0x05, NABIOS_RC_INCOMPLETE = 0x06, NABIOS_RC_BAD_LSN = 0x08,
  NABIOS_RC_CLOSED = 0x0A, NABIOS_RC_CANCELLED = 0x0B, NABIOS_RC_TABLE_FULL = 0x11,
  NABIOS_RC_NOT_FOUND = 0x15, NABIOS_RC_ABEND = 0x18, NABIOS_RC_BUSY = 0x21,
  NABIOS_RC_TOO_MANY = 0x22, NABIOS_RC_BAD_PORT = 0x23, NABIOS_RC_CANCEL_LATE = 0x24,
  NABIOS_RC_PENDING = 0xFF,
};

enum : uint8_t { NABIOS_FRAME_CALL = 0x01, NABIOS_FRAME_DATA = 0x02, NABIOS_FRAME_HANGUP = 0x03,
                 NABIOS_FRAME_ABEND = 0x04, NABIOS_FRAME_CALL_ANSWER = 0x81 };

// A far address as NABIOS reads it from a request block: offset (low word), segment (high).
inline uint32_t nabios_far(uint16_t segment, uint16_t offset) { return (uint32_t)segment << 16 | offset; }

// Makes `size` bytes at `base` addressable as segment:0 to segment:size-1 (size at most 64K).
void nabios_map(uint16_t segment, void* base, size_t size);
void nabios_unmap(uint16_t segment);
// The host address of segment:offset with `bytes` available there, or null.
uint8_t* nabios_resolve(uint32_t far_address, size_t bytes);

// Installs interrupt 5Ah (and 31h when nobody else serves it).
void nabios_install();
// Interrupt 5Ah itself: the request block at far_address; returns AL.
uint8_t nabios_request(uint32_t far_address);
// The gateway's TCP port on 127.0.0.1 (0: NABIOS_GATEWAY, or none: CALLs find no gateway).
void nabios_set_gateway(uint16_t port);
// Reads what the sessions' sockets hold and completes requests; returns completions made.
int nabios_service();
// The sessions' sockets for a pump, but not those with 64 messages waiting for a RECEIVE:
// their gateway waits until the program takes some. Returns how many there are.
int nabios_fds(int* fds, int max);
// Called after a session's socket comes or goes, so that a pump can watch the new set.
void nabios_set_change_hook(void (*hook)());
// Test knob: the next `count` requests are refused with `code` (0x21 or 0x22).
void nabios_refuse_next(int count, uint8_t code);
// `hook` runs after requests have completed: in nabios_service() (on the desktop, at interrupt
// time inside the message wait) or at once inside a RECEIVE that found its message waiting; a
// program that polls its requests from its message loop is woken by it (null: none).
void nabios_set_completion_hook(void (*hook)());
// Ends every session and forgets every mapping (tests).
void nabios_reset();
// Tests and fuzzing: a session on fd (a connected stream socket, the gateway at its other end)
// whose CALL at call_ncb, with its lu_request at call_buffer, waits for the answer. Returns the
// session number, 0 when none is free; the session owns fd.
uint8_t nabios_session_for_test(int fd, uint32_t call_ncb, uint32_t call_buffer);
