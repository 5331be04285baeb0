// Request blocks over NWIPXSPX: pool, queues, the dispatcher, the event routines, the receives
// and sends of the gateway connection, its orderly end and the sockets.
#include <cstdio>
#include <cstring>

#include "engine/frame/frame.h"
#include "engine/spxgate/ipxspx.h"
#include "engine/frame/ns.h"

// Carries requests to the IPX/SPX library and brings their results back. A make function takes a
// block from the pool, fills it, appends it to a pending queue and issues it through ntwkio. When
// the library is done, RECEIVEESRHANDLER moves the block to its done queue or leaves that to
// ipx_window_message, and a take function collects result and MU and frees the block. laninith has
// to run first, since it sets the task id and the sockets the requests use. The sweep picks up
// completions whose notice was lost.
inline namespace ENGINE_NS {

IPX_STATE ipx;
NCB ncb_pool[NCB_POOL_MAX];
const IPX_HOST* ipx_host;

namespace {

// Linked through the same field as the request queues, so a block is either free or in one queue,
// not both. ncb_get and ncb_free do not enter the critical section; the event routines leave this
// list alone.
NCB* free_list;
NCB static_ncb;  // the time limit of the orderly termination
NCB term_ncb;    // the orderly termination itself: never short of a block at the end

WORD get16(const uint8_t* p) { return WORD(p[0] << 8 | p[1]); }
void put16(uint8_t* p, WORD v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void box(const char* text) {
    lan_trace("%s", text);
    if (ipx_host && ipx_host->show_box) ipx_host->show_box(text);
}

// Writes all three descriptors, so those past the count are null with size 0 instead of keeping an
// earlier request's buffers.
void set_fragments(NCB* ncb, int count, void* a1, WORD s1, void* a2 = nullptr, WORD s2 = 0,
                   void* a3 = nullptr, WORD s3 = 0) {
    ncb->ecb.fragmentCount = WORD(count);
    ncb->ecb.fragmentDescriptor[0] = {a1, s1};
    ncb->ecb.fragmentDescriptor[1] = {a2, s2};
    ncb->ecb.fragmentDescriptor[2] = {a3, s3};
}

}  // namespace

// Wipes the whole pool, so no block may be held by the library or sit in a queue at this point. A
// count above NCB_POOL_MAX is cut to it.
void ncb_pool_init(int count) {
    if (count > NCB_POOL_MAX) count = NCB_POOL_MAX;
    memset(ncb_pool, 0, sizeof ncb_pool);
    ipx.ncb_count = count;
    free_list = nullptr;
    // Built from the end, so that the list hands out index 0 first.
    for (int i = count - 1; i >= 0; i--) {
        ncb_pool[i].index = uint8_t(i);
        ncb_pool[i].link = free_list;
        free_list = &ncb_pool[i];
    }
}

NCB* ncb_get() {
    NCB* n = free_list;
    if (!n) return nullptr;
    free_list = n->link;
    // The index must survive the clearing: window messages carry it to find the block again.
    // Everything else starts at zero, including the pending and done pointers and the MU.
    uint8_t index = n->index;
    memset(n, 0, sizeof *n);
    n->index = index;
    return n;
}

// Does not free the block's MU; the caller takes or frees it first. The two static blocks are not
// of the pool and are ignored.
void ncb_free(NCB* ncb) {
    if (!ncb || ncb == &static_ncb || ncb == &term_ncb) return;
    // Linking a block in twice would close the list into a ring and hand the same block to two
    // requests.
    for (NCB* f = free_list; f; f = f->link) {
        if (f == ncb) {
            lan_trace("ncb_free: %p is free already", (void*)ncb);
            return;
        }
    }
    ncb->link = free_list;
    free_list = ncb;
}

int ncb_free_count() {
    int n = 0;
    for (NCB* f = free_list; f; f = f->link) n++;
    return n;
}

// Adds at the end, so requests are taken in the order they were made. The critical section is
// needed because the receive event routine can move blocks between queues at interrupt time.
void ncbq_append(NCB** queue, NCB* ncb) {
    enter_critical();
    ncb->link = nullptr;
    NCB** at = queue;
    while (*at) at = &(*at)->link;
    *at = ncb;
    leave_critical();
}

NCB* ncbq_pop(NCB** queue) {
    enter_critical();
    NCB* n = *queue;
    if (n) {
        *queue = n->link;
        n->link = nullptr;
    }
    leave_critical();
    return n;
}

// Moves a block from its pending queue to the end of its done queue. It takes no lock itself: a
// caller outside the event routine must be in the critical section. A second notice for the same
// block does nothing, as it is no longer in pending.
int ncb_complete(NCB* ncb) {
    // Only a request the library has given back moves: a late notice for a block that has been
    // reused since (its completion was swept up first) must leave the new request alone.
    if (!ncb->pending || !ncb->done || ncb->ecb.inUseFlag) return 0;
    NCB** at = ncb->pending;
    while (*at && *at != ncb) at = &(*at)->link;
    if (!*at) return 0;
    *at = ncb->link;
    ncb->link = nullptr;
    NCB** end = ncb->done;
    while (*end) end = &(*end)->link;
    *end = ncb;
    return 0;
}

void ncbq_sweep(NCB** pending) {
    enter_critical();
    for (NCB* n = *pending; n;) {
        // Read before ncb_complete, which changes the link of the block it moves.
        NCB* next = n->link;
        if (!n->ecb.inUseFlag && n->done && n->pending == pending) {
            lan_trace("sweep: %p completed without notice, cc %x", (void*)n, n->ecb.completionCode);
            ncb_complete(n);
        }
        n = next;
    }
    leave_critical();
}

// Looks only at the front block. A null answer does not prove the queue empty: it also comes when
// that block is in use or was a packet for another connection, and the rest waits for the next
// call.
NCB* ncbq_pop_done(NCB** queue) {
    enter_critical();
    NCB* n = *queue;
    if (!n || n->ecb.inUseFlag) {
        leave_critical();
        return nullptr;
    }
    *queue = n->link;
    n->link = nullptr;
    leave_critical();
    if (n->command == N_RCVANY && n->ecb.completionCode == CC_OK &&
        get16(n->head + SPXH_DEST_CONNECTION) != lan_lscb.conn_id) {
        // A packet of another connection: dropped, and the receive posted again.
        if (n->mu) mu_free(n->mu);
        // Freed before make_rcv asks for a block, so the repost has one even when the pool was
        // empty. The count drops here and rises again in make_rcv.
        ncb_free(n);
        lan_lscb.receives_outstanding--;
        lan_requests->make_rcv(&lan_lscb);
        return nullptr;
    }
    return n;
}

int ntwkio(NCB* ncb, uint8_t command, uint16_t conn_id) {
    int answer = 0;
    // Cancel must work on a block in use, and hang-up comes without a block, so both pass this
    // check.
    if (command != N_CANCEL && command != N_HANGUP && ncb && ncb->ecb.inUseFlag) {
        char text[64];
        snprintf(text, sizeof text, "ECB %p in use error: %x", (void*)ncb, command);
        box(text);
        ipx.in_use_refusals++;
        return 0xFF;  // issuing it again would hand the library a block it still holds
    }
    enter_critical();
    switch (command) {
        case N_IPX_SEND:
            lan_trace("N_IPX_SEND:IPXSend %p", (void*)ncb);
            IPXSENDPACKET(ipx.task_id, &ncb->ecb);
            break;
        case N_IPX_RECEIVE:
            lan_trace("N_IPX_RECEIVE:IPXListen %p", (void*)ncb);
            IPXLISTENFORPACKET(ipx.task_id, &ncb->ecb);
            break;
        case N_CANCEL:
            lan_trace("N_CANCEL:IPXCancel %p, cmd %x, use %x", (void*)ncb, ncb->command, ncb->ecb.inUseFlag);
            // A block the library has already given back needs no cancelling, and the answer stays
            // 0.
            if (ncb->ecb.inUseFlag) {
                // A sequenced send is ended by aborting its connection, which hits the other
                // requests on it as well. The pending pointer is cleared so that the completion
                // this causes cannot move the block into a queue.
                if (ncb->command == N_SEND) {
                    SPXABORTCONNECTION(lan_lscb.conn_id);
                    ncb->pending = nullptr;
                    // A completion the library has not delivered yet is taken back too.
                    if (ncb->ecb.inUseFlag) IPXCANCELEVENT(ipx.task_id, &ncb->ecb);
                } else {
                    answer = IPXCANCELEVENT(ipx.task_id, &ncb->ecb);
                }
                if (answer) lan_trace("Cancel error: %x", answer);
                if (ncb->ecb.inUseFlag && answer != NWIPX_CANNOT_CANCEL) {
                    char text[40];
                    snprintf(text, sizeof text, "Cancel Failed 0x%x", ncb->ecb.inUseFlag);
                    box(text);
                }
            }
            break;
        case N_CALL:
            lan_trace("N_CALL:SPXEstab %p", (void*)ncb);
            // The connection id is stored when this returns, before the call completes. That lets
            // hangup_call abort a call still under way and lets take_call compare ids.
            answer = SPXESTABLISHCONNECTION(ipx.task_id, 0, 0, &ipx.call_conn_id, &ncb->ecb);
            lan_trace("N_CALL immed:%x, SPXConnID:%x", answer, ipx.call_conn_id);
            break;
        case N_TERMINATE:
            lan_trace("N_TERMINATE:SPXTermConn %p", (void*)ncb);
            SPXTERMINATECONNECTION(ipx.task_id, lan_lscb.conn_id, &ncb->ecb);
            break;
        case N_HANGUP:
            lan_trace("N_HANGUP:SPXAbortConn ID=%x", conn_id);
            SPXABORTCONNECTION(conn_id);
            break;
        case N_SEND:
            lan_trace("N_SEND:SPXSend %p", (void*)ncb);
            if (!lan_lscb.conn_id) lan_trace("SPX Send without ConnectionID or SPXEstablishConn, continuing anyway");
            SPXSENDSEQUENCEDPACKET(ipx.task_id, lan_lscb.conn_id, &ncb->ecb);
            break;
        case N_RCVANY:
            lan_trace("N_RCVANY:SPXListen %p %p", (void*)ncb, ncb->ecb.fragmentDescriptor[1].address);
            SPXLISTENFORSEQUENCEDPACKET(ipx.task_id, &ncb->ecb);
            break;
        default: {
            // Left before the box is shown, because this path returns without reaching the leave
            // below the switch.
            leave_critical();
            char text[48];
            snprintf(text, sizeof text, "ntwkio: unidentified command=%x", command);
            box(text);
            return 0;
        }
    }
    leave_critical();
    return answer;
}

// The id read from the header matters only to N_HANGUP; the other commands ignore it.
int ncb_issue(NCB* ncb) { return ntwkio(ncb, ncb->command, get16(ncb->head + SPXH_SRC_CONNECTION)); }

// ---- event routines ----

void RECEIVEESRHANDLER(ECB* ecb) {
    // Valid only because the ECB is the first field of NCB.
    NCB* ncb = reinterpret_cast<NCB*>(ecb);
    if (ipx.nesting) ipx.deferral += 10000;
    ipx.nesting++;
    // Once one completion is deferred, later ones are too, which keeps their order. If the queue
    // is busy, deferral goes to 1; a second completion then sees 1 and makes it 2, and two
    // messages bring it back to 0.
    if (queue_busy || ipx.deferral) {
        ipx.deferral++;
        // If the message cannot be posted, the block stays in its pending queue until ncbq_sweep
        // finds it.
        if (!ipx_host->post_message(ECB_CMPT, 1, ncb->index)) ipx.deferral += 100;
    } else {
        // Here the move is done already; the message with 0 only gets the engine scheduled again.
        ncb_complete(ncb);
        if (!ipx_host->post_message(ECB_CMPT, 0, ncb->index)) ipx.deferral += 1000;
    }
    ipx.nesting--;
}

// Only posts a message; the send itself is done in the window procedure. With the event routine
// cleared, the end of that send shows only in the in-use flag.
void TIMERESRHANDLER(ECB* ecb) {
    NCB* ncb = reinterpret_cast<NCB*>(ecb);
    ncb->ecb.socketNumber = ipx.name_socket;
    ncb->ecb.ESRAddress = nullptr;
    if (!ipx_host->post_message(TIMER_ECB_CMPT, 0, ncb->index)) ncb->notice_lost = 1;
}

// The message carries a pool index, and one outside the pool is swallowed: it returns 1 without
// touching a block.
int ipx_window_message(uint16_t msg, uint16_t wparam, int32_t lparam) {
    if (msg != ECB_CMPT && msg != TIMER_ECB_CMPT) return 0;
    if (lparam < 0 || lparam >= ipx.ncb_count) return 1;
    NCB* ncb = &ncb_pool[lparam];
    if (msg == ECB_CMPT) {
        lan_trace("ECB cmpt %p, int count %u %d", (void*)ncb, ipx.deferral, wparam);
        if (wparam == 1 && ipx.deferral) {
            enter_critical();
            ncb_complete(ncb);
            leave_critical();
            ipx.deferral--;
        }
        ipx_host->post_message(LAN_SCHED_AGAIN, 0, 0);
    } else {
        lan_trace("Timer ECB cmpt %p use:%x", (void*)ncb, ncb->ecb.inUseFlag);
        // Turns the finished delay into the real send. The changed command also tells query_unsent
        // that the query is no longer waiting.
        if (ncb->command == N_IPX_SCHED_SEND) ncb->command = N_IPX_SEND;
        ntwkio(ncb, ncb->command, 0);
    }
    return 1;
}

// ---- the requests of the gateway connection ----

namespace {

// Posts one receive with a fresh MU: headers into the block, data into the MU. The
// receives_outstanding count goes up here and down when the completion is taken.
int make_rcv(LSCB* lscb) {
    NCB* n = ncb_get();
    if (!n) return RC_NO_NCB_RCV;
    MU* mu = mu_get();
    n->mu = mu;
    n->command = N_RCVANY;
    n->ecb.socketNumber = ipx.spx_socket;
    set_fragments(n, 2, n->head, SPX_HEADERS, mu->area, MU_AREA);
    n->ecb.ESRAddress = RECEIVEESRHANDLER;
    n->pending = &lscb->rcv_pending;
    n->done = &lscb->rcv_done;
    ncbq_append(&lscb->rcv_pending, n);
    ncb_issue(n);
    lscb->receives_outstanding++;
    return 0;
}

// The block takes the MU over only on success. With RC_NO_NCB_XMT nothing was done and the MU is
// still the caller's.
int make_xmt(LSCB* lscb, MU* mu) {
    NCB* n = ncb_get();
    if (!n) return RC_NO_NCB_XMT;
    n->mu = mu;
    n->command = N_SEND;
    put16(n->head + SPXH_SRC_CONNECTION, lscb->conn_id);
    n->head[SPXH_DATASTREAM_TYPE] = 1;
    n->head[SPXH_CONNECTION_CONTROL] = SPX_CC_END_OF_MESSAGE;
    // mu->length counts the data without the message header. The total goes into the message
    // itself and sets the fragment size, so the two agree.
    int length = mu->length + GWMSG_HEADER;
    gw_set_word(mu, 1, uint16_t(length));
    n->ecb.socketNumber = ipx.spx_socket;
    set_fragments(n, 2, n->head, SPX_HEADERS, mu->area, WORD(length));
    n->ecb.ESRAddress = RECEIVEESRHANDLER;
    n->pending = &lscb->send_pending;
    n->done = &lscb->send_done;
    lan_trace_xmt(mu);
    ncbq_append(&lscb->send_pending, n);
    ncb_issue(n);
    lscb->sends_outstanding++;
    return 0;
}

// Returns 1 for a completed send whether it worked or not; cc tells which. The MU passes to the
// caller.
int take_send(LSCB* lscb, MU** mu, uint8_t* cc) {
    NCB* n = ncbq_pop_done(&lscb->send_done);
    if (!n) return 0;
    lscb->sends_outstanding--;
    *mu = n->mu;
    *cc = n->ecb.completionCode;
    ncb_free(n);
    return 1;
}

int take_rcv(LSCB* lscb, MU** mu, uint8_t* cc) {
    NCB* n = ncbq_pop_done(&lscb->rcv_done);
    if (!n) return 0;
    lscb->receives_outstanding--;
    *mu = n->mu;
    *cc = n->ecb.completionCode;
    // The packet says how much arrived; the fragment's own size field is the library's.
    int length = int(get16(n->head + IPXH_LENGTH)) - SPX_HEADERS;
    // A failed receive may have a header of zeros, giving 0 - 42 = -42, which becomes 0. A packet
    // length of 142 gives 100 data bytes.
    if (length < 0) length = 0;
    if (length > MU_AREA) length = MU_AREA;
    if (*mu) (*mu)->length = int16_t(length);
    // The packet ending a connection arrives as a good receive. Its code is changed so that the
    // caller sees the end and does not take it for data.
    if (*cc == CC_OK && n->head[SPXH_DATASTREAM_TYPE] == SPX_DATASTREAM_TERMINATE) *cc = CC_ENDED;
    ncb_free(n);
    return 1;
}

// For 0 or CC_NO_ROUTE the result comes later through take_call; for another code the block is
// already freed and nothing will follow. Calls share the send queues, so the caller must use
// take_call, not take_send, while calling.
int call(LSCB* lscb, const uint8_t address[12]) {
    if (search.active) search.call_attempted = 1;
    NCB* n = ncb_get();
    if (!n) {
        lan_trace("lancli_do_call, no ncbs");
        lan_env->machine_check(0x0F43);
        return 0xFF;
    }
    n->command = N_CALL;
    n->ecb.socketNumber = ipx.spx_socket;
    set_fragments(n, 1, n->head, SPX_HEADERS);
    n->ecb.ESRAddress = RECEIVEESRHANDLER;
    n->pending = &lscb->send_pending;
    n->done = &lscb->send_done;
    n->head[IPXH_PACKET_TYPE] = IPX_PACKET_TYPE_SPX;
    memcpy(n->head + IPXH_DEST_NETWORK, address, 12);
    ncbq_append(&lscb->send_pending, n);
    // At least one receive must be waiting before the connection opens, or its first packet would
    // find no buffer.
    if (!lscb->rcv_pending) make_rcv(lscb);
    int rc = ntwkio(n, N_CALL, 0);
    if (rc == CC_NO_ROUTE || rc == 0) {
        // A refusal at once leaves the block with its code: it completes now, not never.
        if (rc && !n->ecb.inUseFlag) {
            n->ecb.completionCode = CC_NO_ROUTE;
            enter_critical();
            ncb_complete(n);
            leave_critical();
        }
        lscb->sends_outstanding++;
        // Moves the search on to the next address. With other return codes it stays, so the same
        // address is offered again.
        if (search.active) search.position++;
        return rc;
    }
    enter_critical();
    // Taken out by hand: ncb_complete would put it in the done queue, and take_call would then
    // report a call that was never counted.
    for (NCB** at = &lscb->send_pending; *at; at = &(*at)->link) {
        if (*at == n) {
            *at = n->link;
            break;
        }
    }
    leave_critical();
    ncb_free(n);
    return rc;
}

int take_call(LSCB* lscb, uint8_t* cc, uint16_t* conn_id) {
    NCB* n = ncbq_pop_done(&lscb->send_done);
    if (!n) return 0;
    lscb->sends_outstanding--;
    *cc = n->ecb.completionCode;
    *conn_id = get16(n->head + SPXH_SRC_CONNECTION);
    // A different id is only reported; the caller still gets the one from the packet.
    if (*cc == CC_OK && *conn_id != ipx.call_conn_id) {
        char text[64];
        snprintf(text, sizeof text, "local_session_number conflict %x %x", *conn_id, ipx.call_conn_id);
        box(text);
    }
    if (n->mu) mu_free(n->mu);
    ncb_free(n);
    return 1;
}

// Uses the id from the call request, because the connection's own id is known only after
// take_call.
void hangup_call(LSCB*) { ntwkio(nullptr, N_HANGUP, ipx.call_conn_id); }

// Cancels one request the library holds, then frees it and its MUs.
void cancel_and_free(NCB* n) {
    // A call is ended by aborting the connection it is building; other requests are cancelled,
    // with at most 100 tries so that a refusal cannot loop for ever.
    if (n->command == N_CALL) {
        ntwkio(nullptr, N_HANGUP, ipx.call_conn_id);
    } else {
        for (int tries = 0; tries < 100; tries++) {
            if (ntwkio(n, N_CANCEL, 0) != NWIPX_CANNOT_CANCEL) break;
        }
    }
    if (n->ecb.inUseFlag) {
        // The library still holds it: giving it back now would let the library write into a
        // block that serves another request. It is left out of the pool.
        lan_trace("request %p still held by the library, not reused", (void*)n);
        return;
    }
    if (n->mu) {
        mu_chain_free(n->mu);
        mu_free(n->mu);
    }
    ncb_free(n);
}

void free_done(NCB* n) {
    if (n->mu) {
        mu_chain_free(n->mu);
        mu_free(n->mu);
    }
    ncb_free(n);
}

// Each pending queue is emptied before its done queue, because cancelling can complete further
// requests, which then land in done and are freed there. The outstanding counters are not changed
// here.
void cancel_all(LSCB* lscb) {
    while (NCB* n = ncbq_pop(&lscb->send_pending)) cancel_and_free(n);
    while (NCB* n = ncbq_pop(&lscb->send_done)) free_done(n);
    while (NCB* n = ncbq_pop(&lscb->rcv_pending)) cancel_and_free(n);
    while (NCB* n = ncbq_pop(&lscb->rcv_done)) free_done(n);
}

void sweep(LSCB* lscb) {
    ncbq_sweep(&lscb->send_pending);
    ncbq_sweep(&lscb->rcv_pending);
    ncbq_sweep(&search.listen_pending);
    // A query whose timer notice was lost is sent now instead of never.
    NCB* q = search.name_ncb;
    // All four conditions together mean that the delay has run out, the send was not issued and
    // its message was lost. A query still in its delay is left alone.
    if (q && q->notice_lost && q->command == N_IPX_SCHED_SEND && !q->ecb.inUseFlag) {
        q->notice_lost = 0;
        lan_trace("sweep: query %p sent late", (void*)q);
        q->command = N_IPX_SEND;
        q->ecb.ESRAddress = nullptr;
        ntwkio(q, N_IPX_SEND, 0);
    }
}

int search_active_fn() { return search.active; }

}  // namespace

// Ends the established connection by its own id; hangup_call ends one still being set up.
void client_hangup(LSCB* lscb) { ntwkio(nullptr, N_HANGUP, lscb->conn_id); }

// Asks for an orderly end and waits for it, dispatching window messages meanwhile, and aborts the
// connection when the time limit passes. Neither block has queues or an event routine, so the loop
// watches only their in-use flags.
void client_termconn(LSCB* lscb) {
    NCB* n = &term_ncb;
    // A block left from an earlier call must be taken back before it is cleared, or the library
    // would be working on wiped memory.
    if (n->ecb.inUseFlag) IPXCANCELEVENT(ipx.task_id, &n->ecb);
    memset(n, 0, sizeof *n);
    n->command = N_TERMINATE;
    put16(n->head + SPXH_SRC_CONNECTION, lscb->conn_id);
    put16(n->head + IPXH_LENGTH, SPX_HEADERS);
    n->ecb.socketNumber = ipx.spx_socket;
    set_fragments(n, 1, n->head, SPX_HEADERS);
    ncb_issue(n);
    if (static_ncb.ecb.inUseFlag) {
        lan_trace("client_termconn, static_ncb %p in use, cmd=%x use=%x", (void*)&static_ncb,
                  static_ncb.command, static_ncb.ecb.inUseFlag);
        IPXCANCELEVENT(ipx.task_id, &static_ncb.ecb);
    }
    memset(&static_ncb, 0, sizeof static_ncb);
    static_ncb.ecb.socketNumber = ipx.name_socket;
    lan_trace("client_termconn: IPXSched %p", (void*)&static_ncb);
    // The limit is the same as the name wait: a name_timeout of 2 gives 38 ticks, about two
    // seconds.
    IPXSCHEDULEIPXEVENT(ipx.task_id, WORD(ipx.name_timeout + 36), &static_ncb.ecb);
    // Bounded: a host whose clock cannot move here must not hold the engine for ever.
    for (long round = 0;; round++) {
        if (!n->ecb.inUseFlag) {
            IPXCANCELEVENT(ipx.task_id, &static_ncb.ecb);
            break;
        }
        if (!static_ncb.ecb.inUseFlag) {
            lan_trace("Timer expired, force hangup");
            ntwkio(nullptr, N_HANGUP, lscb->conn_id);
            break;
        }
        if (!ipx_host->dispatch_one || round > 100000) {
            ntwkio(nullptr, N_HANGUP, lscb->conn_id);
            break;
        }
        // Set only around the dispatch, so that code run by the message can tell it is inside this
        // wait.
        terminating = 1;
        ipx_host->dispatch_one();
        terminating = 0;
    }
    // After a forced hang-up the request may still be held; it is taken back because the block is
    // static and used again next time.
    if (n->ecb.inUseFlag) IPXCANCELEVENT(ipx.task_id, &n->ecb);
}

// Filled by position, so the order must follow LAN_REQUESTS. Several neighbours have the same
// signature, and swapping them would compile without a warning.
const LAN_REQUESTS ipx_requests = {
    make_rcv, make_xmt, take_send, take_rcv, call, take_call, hangup_call, client_termconn,
    cancel_all, sweep, search_start, search_active_fn, search_end, cancel_name_services,
    process_name_resp, lancli_choose_gw,
};

// ---- start-up and the sockets ----

// A capture is a file handed to others: the client data in it shows what the operator typed
// into non-display fields as the trace does, masked in place (the packet keeps its length).
static void capture_filter(const ECB* ecb, BYTE* pkt, size_t len) {
    const size_t data = IPX_HEADER_SIZE + SPX_HEADER_SIZE;
    // The length is tested first: it guarantees that the packet type and the first data byte read
    // here exist.
    if (len <= data + GWMSG_HEADER || pkt[IPXH_PACKET_TYPE] != IPX_PACKET_TYPE_SPX) return;
    if (pkt[data] != GW_CLIENT_DATA) return;
    // Our sends' ECBs are the first field of their NCBs, whose MU holds the frozen mask.
    const MU* mu = ecb ? reinterpret_cast<const NCB*>(ecb)->mu : nullptr;
    trace_mask_piu(pkt + data + GWMSG_HEADER, int(len - data - GWMSG_HEADER), mu);
}

// Order matters: the library gives the task id, the SPX socket must be open before make_rcv puts
// it into a block, and the name socket comes last. After an error the sockets opened so far stay
// marked open, so close_sockets can close them.
int laninith(LSCB* lscb) {
    BYTE major = 0, minor = 0;
    WORD max_conn = 0, avail = 0;
    ipx.start_message = ipx.start_answer = 0;
    BYTE rc = SPXINITIALIZE(&ipx.task_id, 20, 512, &major, &minor, &max_conn, &avail);
    if (rc != NWIPX_SPX_PRESENT) {
        ipx.task_id = 0;
        ipx.start_message = 24;
        ipx.start_answer = rc;
        return 0x624;
    }
    nwipx_set_capture_filter(capture_filter);
    lan_trace("SPXInit: Ver=%d.%d Max conn=%d Avail conn=%d ECBS=%d size 0x%x", major, minor, max_conn,
              avail, 20, 0x200);
    IPXGETINTERNETWORKADDRESS(ipx.task_id, ipx.own_address);
    uint8_t sap[12];
    memcpy(sap, ipx.own_address, 4);
    memset(sap + 4, 0xFF, 6);
    put16(sap + 10, 0x0452);
    uint8_t imm[6];
    WORD ticks = 0;
    // The wait for answers is derived from the time to the own network, there and back: 1 tick
    // gives a timeout of 2. Without a route a fixed 18 is used.
    if (IPXGETLOCALTARGET(ipx.task_id, sap, imm, &ticks) == NWIPX_NO_ROUTE)
        ipx.name_timeout = 18;
    else
        ipx.name_timeout = uint16_t(2 * ticks);
    lan_trace("name_timeout = %d", ipx.name_timeout);
    WORD s = 0;
    int open = IPXOPENSOCKET(ipx.task_id, &s, 0);
    if (open) {
        lan_trace("laninith -- Open Socket error = %x", open);
        ipx.start_message = 25;
        ipx.start_answer = uint8_t(open);
        return 0x600 + open;
    }
    ipx.spx_socket = s;
    ipx.spx_open = 1;
    // Completes the own address with the socket, high byte first as on the wire.
    put16(ipx.own_address + 10, s);
    if (make_rcv(lscb)) return 98;
    WORD ns = 0;
    open = IPXOPENSOCKET(ipx.task_id, &ns, 0);
    if (open) {
        lan_trace("laninith -- Open Name Socket error = %x", open);
        ipx.start_message = 25;
        ipx.start_answer = uint8_t(open);
        return 0x600 + open;
    }
    ipx.name_socket = ns;
    ipx.name_open = 1;
    return 0;
}

// The open flags make a second call harmless, and also a call after a start-up that opened only
// one socket.
int close_sockets() {
    if (ipx.spx_open) {
        IPXCLOSESOCKET(ipx.task_id, ipx.spx_socket);
        ipx.spx_open = 0;
        lan_trace("closed source socket");
    }
    if (ipx.name_open) {
        IPXCLOSESOCKET(ipx.task_id, ipx.name_socket);
        ipx.name_open = 0;
        lan_trace("closed NameSocket %x %x", ipx.name_socket >> 8, ipx.name_socket & 0xFF);
    }
    return 0;
}

}  // namespace ENGINE_NS
