// DNETDLL: the DECnet programming library as this desktop provides it.
//
// Socket-style calls on DECnet sequenced-packet links. Every call takes the address of the
// caller's error word last and writes the library's error number there on failure.
//
// The carriage (what another program must speak to be on the same simulated network):
// - A link is one TCP connection on 127.0.0.1. Every frame on it is a 4-byte length (little
//   endian, counting the type byte and the body), a type byte, then the body:
//     1 CONNECT     calling node address (2 bytes, low first), object number, object name
//                   length, 16 name bytes, connect data length (0..16), 16 data bytes
//     2 ACCEPT      accept data length, 16 data bytes
//     3 REJECT      reject data length, 16 data bytes
//     4 DATA        one sequenced-packet record, as written
//     5 DISCONNECT  disconnect data length, 16 data bytes
//     6 ACK         the number of DATA frames taken since the last ACK (4 bytes, low first);
//                   0 answers a PROBE
//     7 PROBE       asks the partner's library for an ACK (no body)
//   A record's boundaries are kept: one SWRITE_DLL is one DATA frame is one SREAD_DLL.
// - The link's timers, as NSP keeps them: a library acknowledges the records it takes off a
//   link; a link that has heard nothing from its partner for 10 s sends a PROBE, and a link whose
//   PROBE, or whose oldest record sent, is not acknowledged within 10 s has failed: a partner
//   that has stopped (its connection still open) is noticed within 20 s. The timers run in the
//   library's calls (SELECT_DLL, SREAD_DLL, SWRITE_DLL) on the clock given to dnet_set_clock.
// - Node names and addresses: this process's own node address is DNETDLL_NODE ("area.node",
//   default 1.1). Names are defined by DNETDLL_NODES ("NAME=1.5;OTHER=1.7") or dnet_define_node.
// - A listening object registers in a directory (DNETDLL_DIR, default /tmp/dnetdll-UID): one
//   file per object, named "<node number>-<object number>" or "<node number>-<NAME>", holding
//   the TCP port in decimal. A connect looks the target up there. Links go to 127.0.0.1 only.
// - A blocking call waits at most 20 s for its peer (DNETDLL_WAIT_MS milliseconds when set);
//   a read that times out ends the link.
#pragma once
#include <cstddef>
#include <cstdint>

#define DNET_AF_DECNET 1
#define DNET_SOCK_SEQPACKET 5
#define DNET_SOL_DECNET 1

// Socket options (level 1).
#define DNET_SO_CONDATA 1     // connect data (calling side), accept data (listening side)
#define DNET_SO_DISDATA 2     // disconnect data with the close, or reject data
#define DNET_SO_ACCEPTMODE 4  // one byte 1: incoming links wait for the program's decision
#define DNET_SO_CONACCEPT 5   // confirm the pending incoming link
#define DNET_SO_CONREJECT 6   // reject it

#define DNET_MAX_SOCKETS 32   // socket numbers are bits of a 32-bit select mask

// Error numbers written to the error word.
enum : int16_t {
  DNET_E_BADF = 9,          // not a socket of this library
  DNET_E_NOMEM = 12,
  DNET_E_INVAL = 22,
  DNET_E_MFILE = 24,        // no socket number left
  DNET_E_PIPE = 32,         // the link is gone
  DNET_E_ADDRINUSE = 48,
  DNET_E_NOTCONN = 57,
  DNET_E_TIMEDOUT = 60,
  DNET_E_CONNREFUSED = 61,  // no such object, or the link was rejected
  DNET_E_NOHOST = 65,       // unknown node
};

#pragma pack(push, 2)
struct dn_naddr {
  uint16_t a_len;     // 2
  uint8_t a_addr[2];  // area * 1024 + node, low byte first
};
struct sockaddr_dn {
  uint16_t sdn_family;   // 1
  uint8_t sdn_flags;
  uint8_t sdn_objnum;    // 0 = named object
  uint16_t sdn_objnamel;
  char sdn_objname[16];
  dn_naddr sdn_add;
};
struct optdata_dn {
  uint16_t opt_status;
  uint16_t opt_optl;
  uint8_t opt_data[16];
};
struct timeval_dn {
  int32_t tv_sec;
  int32_t tv_usec;
};
#pragma pack(pop)
static_assert(sizeof(dn_naddr) == 4, "dn_naddr is 4 bytes");
static_assert(sizeof(sockaddr_dn) == 26, "sockaddr_dn is 26 bytes");
static_assert(offsetof(sockaddr_dn, sdn_add) == 22, "sockaddr_dn layout");
static_assert(sizeof(optdata_dn) == 20, "optdata_dn is 20 bytes");

int SOCKET_DLL(int domain, int type, int protocol, int16_t* err);
int BIND_DLL(int s, const sockaddr_dn* addr, int len, int16_t* err);
int LISTEN_DLL(int s, int backlog, int16_t* err);
// Takes one incoming link (blocks until one comes); with accept mode set it is not yet confirmed.
// Accept data set on the listening socket are the new link's until it sets its own.
int ACCEPT_DLL(int s, sockaddr_dn* addr, int* len, int16_t* err);
int GETPEERNAME_DLL(int s, sockaddr_dn* addr, int* len, int16_t* err);
// Makes the link and waits for the peer's accept or reject.
int CONNECT_DLL(int s, const sockaddr_dn* addr, int len, int16_t* err);
int SETSOCKOPT_DLL(int s, int level, int option, const void* data, int len, int16_t* err);
int GETSOCKOPT_DLL(int s, int level, int option, void* data, int* len, int16_t* err);
// One record: its length, 0 when the link has ended, < 0 on error. A longer record is cut.
int SREAD_DLL(int s, void* buffer, int len, int16_t* err);
int SWRITE_DLL(int s, const void* buffer, int len, int16_t* err);
int SCLOSE_DLL(int s, int16_t* err);
// Masks are bits of socket numbers below nfds; a null time-out waits without end.
int SELECT_DLL(int nfds, uint32_t* readmask, uint32_t* writemask, uint32_t* exceptmask,
               const timeval_dn* timeout, int16_t* err);
// Non-zero with the address filled when text is "area.node"; 0 otherwise.
int DNET_ADDR_DLL(const char* text, dn_naddr* addr, int16_t* err);
// < 0 when the node name is unknown; else its two address bytes are filled.
int GETNODEBYNAME_DLL(const char* name, uint8_t* addr, int16_t* err);
// The node's name, or "area.node", NUL-terminated, at most 32 bytes with the NUL.
int DNET_HTOA_DLL(const dn_naddr* addr, char* text, int16_t* err);

// ---- Desktop side (tests and the desktop command) ---------------------------------------------
void dnet_define_node(const char* name, uint16_t address);
// The clock of the links' timers in milliseconds (null: the monotonic clock).
void dnet_set_clock(uint64_t (*now_ms)());
// This process's own node address (default from DNETDLL_NODE, else 1.1).
void dnet_set_local_node(uint16_t address);
uint16_t dnet_local_node();
// The host socket behind a DECnet socket (for the desktop's I/O pump), -1 if none.
int dnet_host_fd(int s);
// Tests and fuzzing: fd (a stream socket) as a connection just accepted by a listening object;
// its first frame must be the caller's CONNECT. Returns the link's socket number (pending in
// accept mode, else accepted), -1 when the connection was dropped (fd closed).
int dnet_incoming_for_test(int fd, bool accept_mode);
