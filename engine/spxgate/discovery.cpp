// The gateway search over IPX: the query (by name to the gateways' socket, then a general query
// to the SAP socket), the listens for answers, the list of discovered addresses and the two
// states that call them one after the other.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/spxgate/ipxspx.h"
#include "engine/frame/ns.h"

// Sends gateway queries, collects the answers and hands the addresses out one at a time to be
// called. search_start posts listens and schedules the first query, and process_name_resp turns
// completed listens into entries of the list in search. lancli_random_gw shuffles that list, and
// lancli_choose_gw hands out the entry at search.position, which the call request in ncb.cpp moves
// on. When the list runs out, a second query goes to the SAP socket unless local_search is set.
// search_end takes back the listens and the query block.
inline namespace ENGINE_NS {

SEARCH_STATE search;
// rand() gives no negative numbers, and a replacement must not either: the shuffle uses the
// remainder as a list index.
static int default_random() { return rand(); }
int (*search_random)() = default_random;

namespace {

constexpr uint16_t kGatewaySocket = 0x8193;
constexpr uint16_t kSapSocket = 0x0452;
// Goes out in the query and is checked again in each entry of an answer, so other server types are
// dropped.
constexpr uint16_t kServerType = 0x0152;
constexpr int kEntry = 64, kResponseRoom = 512;
constexpr int kBlock = 21;  // addresses per block of the discovered list

// Wire words have the high byte first: the bytes 0x81 0x93 read as 0x8193.
WORD get16(const uint8_t* p) { return WORD(p[0] << 8 | p[1]); }
void put16(uint8_t* p, WORD v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

bool name_wait_running() { return search.timer_ncb && search.timer_ncb->ecb.inUseFlag; }
// The in-use flag alone is not enough. Between the end of the one-tick delay and the window
// message that really sends the packet, the block is free but its command is still
// N_IPX_SCHED_SEND.
bool query_unsent() {
    NCB* q = search.name_ncb;
    return q && (q->ecb.inUseFlag || q->command == N_IPX_SCHED_SEND);
}

// The query leaves in two steps: a one-tick event ends in TIMERESRHANDLER, whose window message
// changes the command to N_IPX_SEND and issues the block. Clearing notice_lost keeps the sweep
// from acting on the notice of an earlier query.
void schedule_query(NCB* q) {
    q->command = N_IPX_SCHED_SEND;
    q->notice_lost = 0;
    q->ecb.socketNumber = ipx.name_socket;
    q->ecb.ESRAddress = TIMERESRHANDLER;
    q->head[IPXH_PACKET_TYPE] = IPX_PACKET_TYPE_PEP;
    IPXSCHEDULEIPXEVENT(ipx.task_id, 1, &q->ecb);
}

// The wait has no event routine; its end shows only as a cleared in-use flag, which
// name_wait_running polls. A wait already running is not restarted. With name_timeout 18 it lasts
// 18 + 36 = 54 ticks, about three seconds.
void start_name_wait() {
    NCB* t = search.timer_ncb;
    if (!t || t->ecb.inUseFlag) return;
    t->ecb.ESRAddress = nullptr;
    t->ecb.socketNumber = ipx.name_socket;
    lan_trace("IPXScheduleIPXEvent lnc ncb=%p", (void*)t);
    IPXSCHEDULEIPXEVENT(ipx.task_id, WORD(ipx.name_timeout + 36), &t->ecb);
}

// Works only after search_start, because it reuses that packet: destination network and node,
// immediate address and the server type at data + 2 stay as they were. Just the socket, the
// request word and the length change, to 4 bytes without a name. Setting last_query_socket is what
// keeps the two states from sending this query again.
void sap_requery() {
    NCB* q = search.name_ncb;
    if (!q || q->ecb.inUseFlag) return;
    uint8_t* data = q->mu->area;
    put16(q->head + IPXH_DEST_SOCKET, kSapSocket);
    put16(data, 0x0001);
    q->ecb.fragmentDescriptor[1].size = 4;
    search.last_query_socket = kSapSocket;
    lan_trace("IPXScheduleEvent isb ncb=%p", (void*)q);
    schedule_query(q);
    start_name_wait();
}

// Returns 0 when a listen was posted and 1 when blocks or MUs ran short, which ends the callers'
// fill loops. The fragments take 32 bytes of header and response type, then 2 x 256 bytes of
// entries.
int issue_name_listen() {
    lan_trace("enter issue_name_listen");
    NCB* n = ncb_get();
    if (!n) {
        lan_trace("--issue_name_listen-- No NCB's ");
        return 1;
    }
    // A listen takes two MUs, but only ones that are free: it never makes the pool grow.
    if (mu_pool.muqcnt < 2 || !mu_pool.free_list) {
        lan_trace("--issue_name_listen-- No mu's");
        ncb_free(n);
        return 1;
    }
    MU* a = mu_get();
    MU* b = mu_get();
    a->chain = b;
    n->mu = a;
    n->command = N_IPX_RECEIVE;
    n->ecb.socketNumber = ipx.name_socket;
    n->ecb.fragmentCount = 3;
    n->ecb.fragmentDescriptor[0] = {n->head, 32};
    n->ecb.fragmentDescriptor[1] = {a->area, 256};
    n->ecb.fragmentDescriptor[2] = {b->area, 256};
    n->ecb.ESRAddress = RECEIVEESRHANDLER;
    n->pending = &search.listen_pending;
    n->done = &search.listen_done;
    // Queued before it is issued: ncb_complete looks for the block in the pending queue, so a
    // listen completing at once must already be there.
    ncbq_append(&search.listen_pending, n);
    ncb_issue(n);
    search.listens++;
    return 0;
}

void free_listen(NCB* n) {
    if (n->mu) {
        mu_chain_free(n->mu);
        mu_free(n->mu);
    }
    ncb_free(n);
}

// A configured name starting with '*' takes any gateway except one whose name field has '1' at
// offset 28. Any other name must agree in all GW_NAME_LEN bytes, so case and padding count.
bool configured_name_matches(const uint8_t* entry_name, const char* configured) {
    if (configured[0] == '*') {
        if (entry_name[28] == '1') {
            lan_trace("  gw not pollable");
            return false;
        }
        return true;
    }
    return memcmp(entry_name, configured, GW_NAME_LEN) == 0;
}

// An entry is 64 bytes: type at 0, name at 2, a 12-byte address at 50 and the hop count at 62. For
// search type 2 only network and node, 10 bytes, are compared; the socket is taken from the
// answer.
void take_entry(const uint8_t* e) {
    if (get16(e + 62) >= 16) return;  // unreachable
    lan_trace("name = %.8s", (const char*)e + 2);
    if (get16(e) != kServerType || !search.active) return;
    const LANCFG& c = lan_lscb.cfg;
    int g = search.query_gw;
    // query_gw indexes the configuration arrays below, so a value outside them drops the entry.
    if (g < 0 || g >= LAN_GATEWAYS) return;
    bool accept = c.search_type == 2 ? memcmp(e + 50, c.gw_address[g], 10) == 0
                                     : configured_name_matches(e + 2, c.gw_names[g]);
    if (accept) store_gw_address(e + 50);
}

}  // namespace

// Duplicates are looked for only among addresses not yet called, so one that was called already
// can be stored again by a later answer. Called entries keep their places until free_gw_list, and
// the limit is 768 / 12 = 64 addresses.
void store_gw_address(const uint8_t address[12]) {
    for (int i = search.position; i < search.total; i++) {
        if (memcmp(search.addresses[i], address, 12) == 0) {
            lan_trace("   dropped name as duplicate addr");
            return;
        }
    }
    if (search.total >= int(sizeof search.addresses / 12)) {
        lan_trace("   list full, addr dropped");
        return;
    }
    lan_trace("   stored addr");
    memcpy(search.addresses[search.total++], address, 12);
}

void free_gw_list() {
    search.total = 0;
    search.position = 0;
}

// Taking a listen off the pending queue first means a late completion no longer finds it there and
// cannot move it to the done queue. A block the library holds after 100 tries is not freed, since
// the library could still write into it.
void cancel_name_services() {
    lan_trace("cancel name services");
    while (NCB* n = ncbq_pop(&search.listen_pending)) {
        for (int tries = 0; tries < 100 && ntwkio(n, N_CANCEL, 0) == NWIPX_CANNOT_CANCEL; tries++) {
        }
        search.listens--;
        if (!n->ecb.inUseFlag) free_listen(n);
    }
    while (NCB* n = ncbq_pop(&search.listen_done)) {
        search.listens--;
        free_listen(n);
    }
    if (search.listens < 0) search.listens = 0;
}

// If the query block cannot be cancelled, name_ncb keeps pointing at it, so that a later
// search_start sees it in use instead of losing it.
void search_end() {
    search.active = 0;
    cancel_name_services();
    free_gw_list();
    if (NCB* q = search.name_ncb) {
        if (q->ecb.inUseFlag) {
            for (int tries = 0; tries < 100 && ntwkio(q, N_CANCEL, 0) == NWIPX_CANNOT_CANCEL; tries++) {
            }
        }
        if (!q->ecb.inUseFlag) {
            if (q->mu) mu_free(q->mu);
            ncb_free(q);
            search.name_ncb = nullptr;
        }
    }
}

// Returns 1 when a query is scheduled or still waiting to go, and 0 when there is no block or no
// route; then the state is left unchanged. Listens are posted before the query, so that the first
// answers find a buffer.
int search_start(LSCB* lscb, int g) {
    free_gw_list();
    while (search.listens < search.max_listens && issue_name_listen() == 0) {
    }
    if (!search.name_ncb) {
        NCB* q = ncb_get();
        if (!q) {
            lan_trace("lancli_no_connection, no ncbs");
            lan_env->machine_check(0x0F43);
            return 0;
        }
        q->mu = mu_get();
        search.name_ncb = q;
    }
    NCB* q = search.name_ncb;
    if (q->ecb.inUseFlag) {
        // The last query has not gone yet: sending it again would hand the library a block it
        // still holds. The one waiting goes out in its time.
        lan_trace("Name_ncb in use");
        search.query_gw = int16_t(g);
        search.active = 1;
        lscb->state = lscb->cfg.random_order ? lancli_random_gw : lancli_choose_gw;
        return 1;
    }
    uint8_t* data = q->mu->area;
    // The block is reused between searches, so the name and addresses of the last query must go.
    // The 52 bytes are request word, server type and a 48-byte name field.
    memset(data, 0, 52);
    memset(q->head, 0, SPX_HEADERS);
    q->ecb.fragmentCount = 2;
    q->ecb.fragmentDescriptor[0] = {q->head, 30};
    put16(data + 2, kServerType);
    const LANCFG& c = lscb->cfg;
    if (c.search_type == 2) {
        put16(data, 0x0001);
        q->ecb.fragmentDescriptor[1] = {data, 4};
        memcpy(q->head + IPXH_DEST_NETWORK, c.gw_address[g], 10);
        lan_trace("search for gw address :");
        uint8_t dest[12];
        memcpy(dest, c.gw_address[g], 10);
        put16(dest + 10, kGatewaySocket);
        uint8_t imm[6];
        WORD ticks;
        // No route ends the search before anything is scheduled. The block and its MU stay in
        // name_ncb, idle, for the next attempt.
        if (IPXGETLOCALTARGET(ipx.task_id, dest, imm, &ticks) == NWIPX_NO_ROUTE) return 0;
        memcpy(q->ecb.immediateAddress, imm, 6);
    } else {
        put16(data, 0x0005);
        q->ecb.fragmentDescriptor[1] = {data, 52};
        memcpy(data + 4, c.gw_names[g], GW_NAME_LEN);
        lan_trace("search for gateway name %.8s", c.gw_names[g]);
        // A search by name does not know the node, so it goes to every node of the own network:
        // broadcast as immediate address and as destination node.
        memset(q->ecb.immediateAddress, 0xFF, 6);
        memcpy(q->head + IPXH_DEST_NETWORK, ipx.own_address, 4);
        memset(q->head + IPXH_DEST_NODE, 0xFF, 6);
    }
    put16(q->head + IPXH_DEST_SOCKET, kGatewaySocket);
    search.last_query_socket = kGatewaySocket;
    search.query_gw = int16_t(g);
    search.active = 1;
    schedule_query(q);
    search.call_attempted = 0;
    // With local_search no second query follows, so the wait has to start here. Otherwise
    // sap_requery starts it, and that one wait covers the answers to both queries.
    if (c.local_search) start_name_wait();
    lscb->state = c.random_order ? lancli_random_gw : lancli_choose_gw;
    lan_trace(c.random_order ? "***** lancli_no_connection exit, set lancli_random_gw"
                             : "***** lancli_no_connection exit, set lancli_choose_gw");
    return 1;
}

// Drains the completed listens, stores the matching addresses and posts new listens. Once
// connected or offline the limit is 0, so the listens run out one by one as they complete.
void process_name_resp() {
    if (!search.listen_done) return;
    lan_trace("enter process_name_resp");
    while (NCB* n = ncbq_pop_done(&search.listen_done)) {
        lan_trace("pnr, got ncb %p", (void*)n);
        search.listens--;
        int limit = lan_lscb.state == lancli_connected || lan.offline ? 0 : search.max_listens;
        while (search.listens < limit && issue_name_listen() == 0) {
        }
        // The packet: 30-byte header and response type in head, then up to 512 bytes of entries.
        int length = n->ecb.completionCode == CC_OK ? int(get16(n->head + IPXH_LENGTH)) : 0;
        bool for_us = memcmp(n->head + IPXH_DEST_NODE, ipx.own_address + 4, 6) == 0;
        if (length < 32 || get16(n->head + 30) != 0x0002 || !for_us) {
            lan_trace("not a resp, or not for us");
            free_listen(n);
            continue;
        }
        int room = length - 32;
        // A full packet of 544 bytes leaves 512, which is eight entries. One of 100 bytes leaves
        // 68: one entry, and the last 4 bytes are ignored.
        if (room > kResponseRoom) room = kResponseRoom;
        // Only entries that arrived whole are read.
        for (int at = 0; at + kEntry <= room; at += kEntry) {
            // The second buffer holds offsets 256 to 511; for example, at = 320 is offset 64 of
            // the chained MU.
            const MU* part = at < 256 ? n->mu : n->mu->chain;
            int off = at % 256;
            if (!part) break;
            if (off + kEntry <= 256) {
                take_entry(part->area + off);
            } else {
                uint8_t e[kEntry];  // an entry across the two buffers
                memcpy(e, part->area + off, size_t(256 - off));
                if (!n->mu->chain) break;
                memcpy(e + 256 - off, n->mu->chain->area, size_t(kEntry - (256 - off)));
                take_entry(e);
            }
        }
        free_listen(n);
    }
}

// Unlike lancli_choose_gw, this state sends the second query even when addresses are there
// already, and waits for it, so the shuffle sees the answers to both.
int lancli_random_gw(LSCB* lscb) {
    if (name_wait_running() || query_unsent()) return 0;
    if (!lscb->cfg.local_search && search.last_query_socket == kGatewaySocket) {
        sap_requery();
        return 0;
    }
    // Only the addresses not yet called are shuffled, in blocks of 21 counted from the next one
    // to call. First a block drawn from all whole blocks moves to the front, then the front block
    // is rotated by 0 up to its count less two places.
    uint8_t (*list)[12] = search.addresses + search.position;
    int left = search.total - search.position;
    if (left > 2 * kBlock) {
        // With 50 addresses left, 50 / 21 gives two whole blocks and r is 0 or 1. For r = 1
        // entries 21 to 41 move to the front, 0 to 20 follow them, and 42 to 49 stay.
        int r = search_random() % (left / kBlock);
        if (r > 0) {
            uint8_t moved[kBlock][12];
            memcpy(moved, list[r * kBlock], sizeof moved);
            memmove(list[kBlock], list[0], size_t(r) * kBlock * 12);
            memcpy(list[0], moved, sizeof moved);
        }
    }
    // The test also keeps count - 1 from being zero as a divisor. With five entries A B C D E and
    // k = 2 the order becomes C D E A B.
    if (left > 1) {
        int count = left < kBlock ? left : kBlock;
        int k = search_random() % (count - 1);
        uint8_t rotated[kBlock][12];
        for (int i = 0; i < count; i++) memcpy(rotated[i], list[(k + i) % count], 12);
        memcpy(list[0], rotated, size_t(count) * 12);
    }
    lscb->state = lancli_choose_gw;
    lan_trace("***** lancli_random_gw exit, set lancli_choose_gw");
    return 0;
}

int lancli_choose_gw(LSCB* lscb) {
    // Addresses are handed out as soon as there are some, without waiting for the query or the
    // timer. The position stays put here; the call request advances it, so asking again before a
    // call gives the same address.
    if (search.position < search.total) {
        memcpy(lan.stored_address, search.addresses[search.position], 12);
        int g = lan.gw_index >= 0 && lan.gw_index < LAN_GATEWAYS ? lan.gw_index : 0;
        snprintf(lan.display_name, sizeof lan.display_name, "%-8.8s", lscb->cfg.gw_names[g]);
        lan_trace("lancli_choose_gw, set lancli_do_call");
        lscb->state = lancli_do_call;
        return 0;
    }
    if (name_wait_running() || query_unsent()) return 0;
    if (!lscb->cfg.local_search && search.last_query_socket == kGatewaySocket) {
        lan_trace("timer timed out");
        sap_requery();
        // Answers to the second query have to be shuffled too, so control goes back to
        // lancli_random_gw, which waits for them.
        if (lscb->cfg.random_order) {
            lscb->state = lancli_random_gw;
            lan_trace("***** lancli_choose_gw, set lancli_random_gw");
        }
        return 0;
    }
    // With the local-search setting the first query's name wait was the last one.
    if (lscb->cfg.local_search && !search.timer_ncb) return 0;
    lan_trace("timer timed out");
    free_gw_list();
    search.active = 0;
    int g = lan.gw_index >= 0 && lan.gw_index < LAN_GATEWAYS ? lan.gw_index : 0;
    snprintf(lan.display_name, sizeof lan.display_name, "%-8.8s", lscb->cfg.gw_names[g]);
    // If no address was called during this search, nothing answered that could be used, and the
    // error is reported. After at least one call attempt the client goes to lancli_no_connection
    // instead.
    if (!search.call_attempted) {
        client_nonfatal_error(lscb, 0x0BED);
        return 0;
    }
    lan_trace("lancli_choose_gw, set lancli_no_connection");
    lscb->state = lancli_no_connection;
    return 0;
}

}  // namespace ENGINE_NS
