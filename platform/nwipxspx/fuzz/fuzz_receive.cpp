// Feeds datagrams from another process to a node with an SPX connection open, a few listens
// posted and a virtual clock. Input: records of [flags][length: 2 bytes][bytes]. The flags say
// which header fields are made right (so that the packet reaches the connection), whether the
// clock moves on and whether the library runs its service afterwards.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nwipxspx/nwipxspx.h"

namespace {

uint64_t g_now = 0;
uint64_t clock_now(void*) { return g_now; }

void put16(BYTE* p, WORD v) {
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}

enum : BYTE {
    FIX_IPX = 0x01,      // length, destination network, node and socket; type SPX
    FIX_SOURCE = 0x02,   // source node and socket are the connected peer's
    FIX_CONN = 0x04,     // destination connection id is ours
    TICK = 0x08,         // the clock moves on a second
    SERVICE = 0x10,      // nwipx_service runs
    RELISTEN = 0x20,     // listens that completed are posted again
    IPX_TYPE = 0x40,     // packet type PEP instead of SPX
};

constexpr int kListens = 6;
struct Listen {
    ECB ecb;
    BYTE buf[IPX_MAX_PACKET];
};

void post(DWORD task, WORD socket, Listen& l, bool spx) {
    memset(&l.ecb, 0, sizeof l.ecb);
    l.ecb.socketNumber = socket;
    l.ecb.fragmentCount = 1;
    l.ecb.fragmentDescriptor[0] = {l.buf, WORD(sizeof l.buf)};
    if (spx)
        SPXLISTENFORSEQUENCEDPACKET(task, &l.ecb);
    else
        IPXLISTENFORPACKET(task, &l.ecb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The network's registry lives only as long as the run.
    char registry[] = "/tmp/fuzz-nwipx-XXXXXX";
    if (!mkdtemp(registry)) return 0;
    NWIPX_CONFIG cfg{0x00C0FFEE, registry, "", 18, 3};
    nwipx_configure(&cfg);
    g_now = 1000;
    nwipx_set_clock(clock_now, nullptr);

    DWORD a = 0, b = 0;
    if (SPXINITIALIZE(&a, 0, 0, nullptr, nullptr, nullptr, nullptr) != NWIPX_SPX_PRESENT) {
        rmdir(registry);
        return 0;
    }
    if (SPXINITIALIZE(&b, 0, 0, nullptr, nullptr, nullptr, nullptr) != NWIPX_SPX_PRESENT) {
        IPXSPXDEINIT(a);
        rmdir(registry);
        return 0;
    }
    BYTE addrA[10], addrB[10];
    IPXGETINTERNETWORKADDRESS(a, addrA);
    IPXGETINTERNETWORKADDRESS(b, addrB);
    WORD sockA = 0, sockB = 0;
    IPXOPENSOCKET(a, &sockA, 0);
    IPXOPENSOCKET(b, &sockB, 0);

    // The connection from A to B; B never answers, the input does.
    static BYTE head[IPX_HEADER_SIZE + SPX_HEADER_SIZE];
    static ECB call;
    memset(head, 0, sizeof head);
    memcpy(head + IPXH_DEST_NETWORK, addrB, 10);
    put16(head + IPXH_DEST_SOCKET, sockB);
    memset(&call, 0, sizeof call);
    call.socketNumber = sockA;
    call.fragmentCount = 1;
    call.fragmentDescriptor[0] = {head, WORD(sizeof head)};
    WORD conn = 0;
    SPXESTABLISHCONNECTION(a, 0, 0, &conn, &call);

    static Listen spx[kListens], ipx[2];
    for (auto& l : spx) post(a, sockA, l, true);
    for (auto& l : ipx) post(a, sockA, l, false);

    size_t at = 0;
    std::vector<BYTE> pkt;
    int records = 0;
    while (at + 3 <= size && records++ < 64) {
        BYTE flags = data[at];
        size_t len = size_t(data[at + 1] << 8 | data[at + 2]) % 700;
        at += 3;
        len = std::min(len, size - at);
        pkt.assign(data + at, data + at + len);
        at += len;
        if (pkt.size() >= IPX_HEADER_SIZE && (flags & FIX_IPX)) {
            put16(pkt.data() + IPXH_LENGTH, WORD(pkt.size()));
            pkt[IPXH_PACKET_TYPE] = (flags & IPX_TYPE) ? IPX_PACKET_TYPE_PEP : IPX_PACKET_TYPE_SPX;
            memset(pkt.data() + IPXH_DEST_NETWORK, 0, 4);
            memcpy(pkt.data() + IPXH_DEST_NODE, addrA + 4, 6);
            put16(pkt.data() + IPXH_DEST_SOCKET, sockA);
        }
        if (pkt.size() >= IPX_HEADER_SIZE && (flags & FIX_SOURCE)) {
            memcpy(pkt.data() + IPXH_SRC_NETWORK, addrB, 10);
            put16(pkt.data() + IPXH_SRC_SOCKET, sockB);
        }
        if (pkt.size() >= IPX_HEADER_SIZE + SPX_HEADER_SIZE && (flags & FIX_CONN))
            put16(pkt.data() + SPXH_DEST_CONNECTION, conn);
        nwipx_receive_for_test(a, pkt.data(), pkt.size());
        if (flags & TICK) g_now += 1000;
        if (flags & SERVICE) nwipx_service();
        if (flags & RELISTEN) {
            for (auto& l : spx)
                if (!l.ecb.inUseFlag) post(a, sockA, l, true);
            for (auto& l : ipx)
                if (!l.ecb.inUseFlag) post(a, sockA, l, false);
        }
    }
    nwipx_service();
    IPXSPXDEINIT(a);
    IPXSPXDEINIT(b);
    rmdir(registry);  // empty again: each node removed its own file
    return 0;
}
