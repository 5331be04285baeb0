// NWIPXSPX: the IPX/SPX library for Windows as this desktop provides it.
//
// The fifteen calls a program makes, carrying real IPX datagrams and SPX sequenced packets
// between processes over UDP on the loopback interface.
//
// The carriage (what another program must speak to be on the same simulated network):
// - One UDP datagram on 127.0.0.1 carries exactly one IPX packet: its 30-byte IPX header and its
//   data; an SPX packet's data begins with the 12-byte SPX header. Every multi-byte header field
//   is big-endian. The IPX length field equals the datagram's size; checksum is 0xFFFF.
// - A node is one UDP socket bound to 127.0.0.1. Its node address is 02 00 00 00 followed by its
//   UDP port, big-endian (a locally administered unicast address). The IPX socket numbers of a
//   node are carried in the IPX header only: the node demultiplexes them itself.
// - Every node of a simulated network has the same network number (NWIPXSPX_NETWORK, hex,
//   default 00000101). A destination network other than this one or 0 has no route.
// - The network's nodes register in a directory (NWIPXSPX_DIR, default /tmp/nwipxspx-UID-NETWORK):
//   one file per node, named by its UDP port in decimal and holding its process id. A packet to
//   node FF FF FF FF FF FF goes as one datagram to every registered node but the sender; a file
//   whose process is gone is removed. Packets go to 127.0.0.1 and nowhere else.
// - SPX on the wire: connection control 0x80 system packet, 0x40 acknowledgement requested,
//   0x10 end of message; datastream type 0xFE ends the connection. A connection request is a
//   system packet with 0x40 set, destination connection id 0xFFFF, sequence 0; its answer is a
//   system packet carrying the answering side's connection id. Every data packet asks for an
//   acknowledgement; an acknowledgement is a system packet whose acknowledge number is the
//   next sequence number expected (cumulative) and whose allocation number is the last sequence
//   number the receiver has room for; every packet carries both numbers, so a data packet
//   acknowledges too. A sender keeps up to 8 packets unacknowledged, never beyond the
//   allocation, and sends them again (from the oldest) after the retry time; after the retry
//   count it gives up and the connection has failed (0xED).
// - This library's room is the SPX listens the program has posted on the connection's socket
//   (an allocation once announced is never taken back; what comes beyond the room is held, up
//   to 32 packets). It acknowledges once for all that came together, when the other side needs
//   it: when that side has used up the room it knew of and there is room again (at once, from
//   inside the listen call, when the program has posted all its listens again), when half of
//   that side's window of 8 waits, for a copy, for a terminate, and otherwise after a tick.
// - Capture (NWIPXSPX_PCAP or NWIPX_CONFIG.pcapPath): every packet a node of this process sends
//   or receives, as Ethernet II frames with ethertype 0x8137; a gateway logon reply's password
//   field is written as asterisks, and a program's capture filter (nwipx_set_capture_filter)
//   may mask more of what it sends.
//
// Completions: the library never calls back from inside a call. A request completes in
// nwipx_service(), which the desktop's I/O pump runs when a node's socket is readable or the
// next deadline is due: in-use flag cleared, completion code set, then the ECB's event service
// routine is called (as at interrupt time). A request whose event routine is null is polled
// through its in-use flag. Cancelling (IPXCANCELEVENT, IPXCLOSESOCKET), SPXABORTCONNECTION and a
// send on a connection that is gone complete at once and call no event routine, so that the
// caller may reuse the ECB as soon as the call returns.
//
// Socket numbers are passed to and from the calls, and kept in the ECB, in host order; the
// headers in the fragments are wire bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include "win16/win16_types.h"

// Completion codes and immediate answers.
enum : BYTE {
    NWIPX_SUCCESS = 0x00,
    NWIPX_CONNECTION_FAILED = 0xED,  // SPX: the connection failed, was aborted or has ended
    NWIPX_NO_ROUTE = 0xFA,           // no route to the destination network; SPX call not possible
    NWIPX_CANCELLED = 0xFC,          // the request was cancelled
    NWIPX_CANNOT_CANCEL = 0xF9,      // the request cannot be cancelled (an SPX send or call)
    NWIPX_PACKET_OVERFLOW = 0xFD,    // the packet did not fit the fragments; its start was kept
    NWIPX_NOT_IN_USE = 0xFF,         // IPXCANCELEVENT: the ECB is not in use
    NWIPX_SOCKET_OPEN = 0xFF,        // IPXOPENSOCKET: the socket is already open
    NWIPX_SOCKET_TABLE_FULL = 0xFE,  // IPXOPENSOCKET: no socket left
    NWIPX_SPX_PRESENT = 0xFF,        // SPXINITIALIZE: SPX is there
};

// In-use flag values while the library holds an ECB.
enum : BYTE {
    NWIPX_USE_SENDING = 0xFF,
    NWIPX_USE_LISTENING = 0xFE,
    NWIPX_USE_SCHEDULED = 0xFD,
    NWIPX_USE_SPX_WAITING = 0xFB,  // SPX call, send or terminate waiting for the other side
};

enum : size_t { IPX_HEADER_SIZE = 30, SPX_HEADER_SIZE = 12, IPX_MAX_PACKET = 576 };

// Offsets in the IPX header (wire bytes).
enum : size_t {
    IPXH_CHECKSUM = 0, IPXH_LENGTH = 2, IPXH_TRANSPORT_CONTROL = 4, IPXH_PACKET_TYPE = 5,
    IPXH_DEST_NETWORK = 6, IPXH_DEST_NODE = 10, IPXH_DEST_SOCKET = 16,
    IPXH_SRC_NETWORK = 18, IPXH_SRC_NODE = 22, IPXH_SRC_SOCKET = 28,
};
// Offsets in the SPX header, counted from the start of the IPX header.
enum : size_t {
    SPXH_CONNECTION_CONTROL = 30, SPXH_DATASTREAM_TYPE = 31, SPXH_SRC_CONNECTION = 32,
    SPXH_DEST_CONNECTION = 34, SPXH_SEQUENCE = 36, SPXH_ACKNOWLEDGE = 38, SPXH_ALLOCATION = 40,
};
static_assert(SPXH_ALLOCATION + 2 == IPX_HEADER_SIZE + SPX_HEADER_SIZE);
static_assert(IPXH_SRC_SOCKET + 2 == IPX_HEADER_SIZE);

enum : BYTE { IPX_PACKET_TYPE_PEP = 4, IPX_PACKET_TYPE_SPX = 5 };
enum : BYTE { SPX_CC_SYSTEM = 0x80, SPX_CC_ACK_REQUESTED = 0x40, SPX_CC_ATTENTION = 0x20,
              SPX_CC_END_OF_MESSAGE = 0x10 };
enum : BYTE { SPX_DATASTREAM_TERMINATE = 0xFE };

struct ECB;
// Event service routine: called with the completed ECB.
typedef void (*ESRPROC)(ECB* ecb);

struct ECB_FRAGMENT {
    void* address;
    WORD size;  // on a receive completion: the bytes placed in this fragment
};

// The event control block. The library owns it while inUseFlag is non-zero.
struct ECB {
    void* linkAddress;   // the library's
    ESRPROC ESRAddress;  // event service routine, or null
    BYTE inUseFlag;
    BYTE completionCode;
    WORD socketNumber;  // host order
    BYTE IPXWorkspace[4];
    BYTE driverWorkspace[12];
    BYTE immediateAddress[6];
    WORD fragmentCount;  // 1 to 3
    ECB_FRAGMENT fragmentDescriptor[3];
};

// The fifteen calls.
BYTE SPXINITIALIZE(DWORD* taskId, WORD maxECBs, WORD maxPacketSize, BYTE* majorRevision,
                   BYTE* minorRevision, WORD* maxConnections, WORD* availableConnections);
void IPXGETINTERNETWORKADDRESS(DWORD taskId, BYTE* networkAndNode /* 10 bytes */);
int IPXGETLOCALTARGET(DWORD taskId, const BYTE* destination /* 12 bytes */,
                      BYTE* immediateAddress /* 6 bytes */, WORD* transportTime /* ticks */);
int IPXOPENSOCKET(DWORD taskId, WORD* socket, BYTE socketType);
void IPXCLOSESOCKET(DWORD taskId, WORD socket);
void IPXLISTENFORPACKET(DWORD taskId, ECB* ecb);
void IPXSENDPACKET(DWORD taskId, ECB* ecb);
void IPXSCHEDULEIPXEVENT(DWORD taskId, WORD delayTicks, ECB* ecb);
int IPXCANCELEVENT(DWORD taskId, ECB* ecb);
int SPXESTABLISHCONNECTION(DWORD taskId, BYTE retryCount, BYTE watchDog, WORD* connectionId,
                           ECB* ecb);
void SPXLISTENFORSEQUENCEDPACKET(DWORD taskId, ECB* ecb);
void SPXSENDSEQUENCEDPACKET(DWORD taskId, WORD connectionId, ECB* ecb);
void SPXTERMINATECONNECTION(DWORD taskId, WORD connectionId, ECB* ecb);
void SPXABORTCONNECTION(WORD connectionId);
int IPXSPXDEINIT(DWORD taskId);

// The desktop's side: configuration, clock and I/O pump.
struct NWIPX_CONFIG {
    DWORD network;            // 0: NWIPXSPX_NETWORK or 00000101
    const char* registryDir;  // null: NWIPXSPX_DIR or /tmp/nwipxspx-UID-NETWORK
    const char* pcapPath;     // null: NWIPXSPX_PCAP or none; "": the capture ends
    WORD retryTicks;          // 0: 18 (about one second between tries)
    BYTE retryCount;          // 0: 8 tries before the connection fails
};
// Takes effect for nodes made afterwards (and for the capture at once).
void nwipx_configure(const NWIPX_CONFIG* config);
// Failure knobs for tests: SPXINITIALIZE answers that SPX is not loaded; each node may open at
// most count sockets (0: 150), further IPXOPENSOCKET calls answer NWIPX_SOCKET_TABLE_FULL.
void nwipx_knob_absent(bool absent);
void nwipx_knob_socket_limit(int count);
// The clock in milliseconds; null restores the monotonic clock.
void nwipx_set_clock(uint64_t (*nowMs)(void* context), void* context);
// Called with a copy of each packet this process sends, as it goes into the capture, and the
// ECB it was sent from (null for the library's own packets): the program may overwrite data
// bytes that must not be in a capture (never the length). An SPX packet is filtered once, when
// it is made; a repeat shows the same. Null removes it.
void nwipx_set_capture_filter(void (*filter)(const ECB* ecb, BYTE* packet, size_t len));
// Fills fds with the UDP sockets of all nodes of this process; returns how many there are.
int nwipx_fds(int* fds, int max);
// The next time (milliseconds, the clock above) nwipx_service must run; UINT64_MAX when none,
// now when completions are waiting.
uint64_t nwipx_next_deadline();
// Reads every waiting datagram, runs due timers and delivers completions; returns the number of
// completions delivered.
int nwipx_service();
// Called when the set of fds or the next deadline changes (a node made or gone, a timer set), so
// that a pump waiting elsewhere can look again. Null removes it.
void nwipx_set_change_hook(void (*hook)(void* context), void* context);
// Handles one received datagram as the node of taskId would (no socket read): for tests and
// fuzzing. Returns -1 when there is no such node.
int nwipx_receive_for_test(DWORD taskId, const BYTE* data, size_t len);
