// The data path of a connected session: request elements and their pool, receive polls, GAP
// messages turned into FID2 PIUs for path control, outbound PIUs collected into one BIU and
// sent as one GAP message (data, BIND response or UNBIND OK).
#include <cstdlib>
#include <cstring>

#include "engine/dngate/dngate.h"
#include "dnetdll/dnetdll.h"
#include "engine/frame/engine.h"
#include "engine/frame/link_list.h"
#include "engine/sna/sna.h"
#include "snalog/src/snalog.h"

namespace dngate {

// ---------------------------------------------------------------- the element pool
namespace {
NCB* pool;
int pool_size;
NCB* free_list;

bool pool_owned;  // allocated here, not the block start-up allocated
}  // namespace

// Rebuilds the free list from scratch, so elements handed out earlier must no longer be in use or
// queued. A count below 1 is treated as one session.
int ncb_pool_init(int sessions) {
  // Only a block from calloc below may be freed here; the engine's block is merely dropped.
  if (pool_owned) free(pool);
  pool = nullptr;
  pool_owned = false;
  free_list = nullptr;
  pool_size = (sessions < 1 ? 1 : sessions) * NCB_PER_SESSION;
  // The engine's start-up allocated (and locked) the elements' block; without it (tests of
  // the client alone) the pool has a block of its own.
  if (ncb_block && ncb_count >= pool_size) {
    pool = (NCB*)ncb_block;
    memset(pool, 0, sizeof(NCB) * size_t(pool_size));
  } else {
    pool = (NCB*)calloc(size_t(pool_size), sizeof(NCB));
    pool_owned = true;
  }
  if (!pool) {
    pool_size = 0;
    return EXIT_NO_MEMORY;
  }
  // Linking from the last element down makes the list hand out pool[0] first.
  for (int i = pool_size - 1; i >= 0; i--) {
    pool[i].link = free_list;
    free_list = &pool[i];
  }
  return 0;
}

NCB* ncb_get() { return link_take_cleared(&free_list); }
void ncb_free(NCB* n) { link_give_back(&free_list, n); }
int ncb_free_count() { return link_count(free_list); }
void ncbq_append(NCB** queue, NCB* n) { link_queue_append(queue, n); }
NCB* ncbq_pop(NCB** queue) { return link_queue_pop(queue); }

// Looks only at the head: a pending head holds back later elements even if they have finished, so
// completions are handled in queue order.
NCB* ncbq_pop_done(NCB** queue) {
  if (!*queue || (*queue)->iosb.iosb1 == GAI_S_PENDING) return nullptr;
  return ncbq_pop(queue);
}

// ---------------------------------------------------------------- receiving
namespace {

// The low bit alone decides, so several different codes count as success, and callers compare
// further where it matters.
bool is_success(uint32_t status) { return status & 1; }

void free_message(lan_lscb* b, uint8_t* message) {
  uint32_t status = GAI_FREE_BUFFER(b->connect_id, message);
  if (!is_success(status)) {
    trace_printf(0, "gai_free_buf error = %lx %p", (unsigned long)status, (void*)message);
    show_message("gai_free_buf error = %lx", (unsigned long)status);
  }
}

}  // namespace

// Polls one socket without waiting, since the timeout is zero. The port is used as a bit number in
// a 32-bit mask, hence the range check. The exception bit lets a socket with an exceptional
// condition count as ready too.
int select_socket(uint16_t port) {
  if (port >= DNET_MAX_SOCKETS) return -1;
  uint32_t read = 1u << port, write = 0, except = 1u << port;
  timeval_dn zero{0, 0};
  int16_t error = 0;
  return SELECT_DLL(port + 1, &read, &write, &except, &zero, &error);
}

// Returns 0 when a message was queued or there is nothing to do, 255 when the pool is empty, and
// -1 when the receive failed. lancli_connected turns the last two into client_error.
int client_make_rcv(lan_lscb* b) {
  int i = b->index;
  if (select_first) {
    if (!io_port_known[i]) {
      uint32_t port = 0;
      uint32_t status = GAI_RETURN_IO_PORT(b->connect_id, 0, &port);
      if (!is_success(status)) {
        trace_printf(0, "gai_return_io_port err %x %lx", i, (unsigned long)status);
        // This switch is shared by the sessions, so one failure here makes later polls go straight
        // to GAI_RECEIVE.
        select_first = 0;
        return 0;
      }
      trace_printf(0, "gai_return_io_port %x %lx", i, (unsigned long)port);
      io_port[i] = uint16_t(port);
      io_port_known[i] = 1;
    }
    // Only 0 means nothing has arrived. An error from the select falls through, so the receive
    // itself reports what is wrong.
    if (select_socket(io_port[i]) == 0) return 0;
  }
  NCB* n = ncb_get();
  if (!n) return 255;
  n->command = CMD_RECEIVE;
  uint32_t status = GAI_RECEIVE(b->connect_id, &n->iosb, 2, 0, &n->type, &n->byte1, &n->sequence, &n->message,
                                nullptr);
  if (is_success(status)) {
    if (status == GAI_S_NORMAL) {
      trace_printf(0, "rcv cmplt %p", (void*)n);
      ncbq_append(&b->receive_queue, n);
      b->receives_outstanding++;
      return 0;
    }
    if (status != GAI_S_PENDING) {
      show_message("unexpected DEC recv error %lx", (unsigned long)status);
      trace_printf(0, "unexpected DEC recv error %lx", (unsigned long)status);
      saved_status = n->iosb.iosb2;
    }
    ncb_free(n);
    return 0;
  }
  trace_printf(0, "gai_receive error %x %lx", i, (unsigned long)status);
  trace_printf(0, " iosb1/iosb2 %lx / %lx", (unsigned long)n->iosb.iosb1, (unsigned long)n->iosb.iosb2);
  saved_status = n->iosb.iosb2;
  // A refused message stays with the caller: give it back.
  if (n->message.pointer) free_message(b, n->message.pointer);
  // After an UNBIND that lancli_connected noted, this status asks for a reconnect and disconnects
  // the session. The flag is consumed so that one UNBIND triggers this once. The result is still
  // -1.
  if (n->iosb.iosb2 == 0x0203EFC2 && b->unbind_seen) {
    b->unbind_seen = 0;
    b->reconnect_wanted = 1;
    client_disconnect(b->session);
  }
  ncb_free(n);
  return -1;
}

// Splits one message into FID2 segments of at most 256 RU bytes. A 607-byte message has 600 RU
// bytes, giving pieces of 256, 256 and 88, PIU lengths 265, 262 and 94, and first bytes 0x28, 0x20
// and 0x24. The caller must ensure length is at least 7. The pieces are copies, so the message
// stays the caller's to free.
void deliver_message(lan_lscb* b, uint8_t* m, uint16_t length, uint8_t byte1, uint16_t sequence) {
  uint8_t type = m[0];
  bool expedited = type == 3 || type == 7 || type == 9;
  uint8_t header[7];
  header[0] = type;
  header[1] = (expedited || byte1 == 1) ? 1 : 0;
  header[2] = uint8_t(sequence >> 8);
  header[3] = uint8_t(sequence);
  memcpy(header + 4, m + 4, 3);
  const uint8_t* ru = m + 7;
  int ru_length = length - 7;
  int at = 0;
  bool first = true;
  // The body runs at least once, so a 7-byte message without an RU still yields one PIU of 9
  // bytes, marked both first and last (0x2C).
  do {
    int piece = ru_length - at > 256 ? 256 : ru_length - at;
    bool last = at + piece == ru_length;
    MU* mu = mu_get();
    mu->link = nullptr;
    mu->sense = 0;
    mu->inbound = 1;
    mu->overlength = 0;
    uint8_t* p = mu_piu(mu);
    p[0] = uint8_t(0x20 | (expedited ? 0x01 : 0) | (first ? 0x08 : 0) | (last ? 0x04 : 0));
    memcpy(p + 2, header, 7);
    // Replaces the message type just copied with the session's local address: session index 0
    // becomes address 2.
    p[2] = uint8_t(b->index + 2);
    // Every piece sits at the RU position. A later segment has no RH: path control writes
    // the chain's RH over the 3 bytes behind its TH, which its length leaves out.
    memcpy(p + 9, ru + at, size_t(piece));
    mu->length = int16_t((first ? 9 : 6) + piece);
    // The receiver takes over the MU; without one it is freed here.
    if (dngate_host.piu_in_put) dngate_host.piu_in_put(mu);
    else mu_free(mu);
    at += piece;
    first = false;
  } while (at < ru_length);
}

// While the node holds a backlog of the session's inbound data, no receive is polled: the
// records wait in the network, whose flow control holds the host back.
static bool receive_held(const lan_lscb* b) {
  // Without the host's hook nothing is ever held.
  return dngate_host.inbound_held && dngate_host.inbound_held(b->index, DN_INBOUND_LIMIT) >= DN_INBOUND_LIMIT;
}

// One pass for a connected session: finished sends are retired first, which frees elements and
// send slots, then a receive is polled, messages are delivered, and queued PIUs are sent. After
// client_error the pass ends at once.
void lancli_connected(lan_lscb* b) {
  while (NCB* n = ncbq_pop_done(&b->send_queue)) {
    if (b->sends_outstanding) b->sends_outstanding--;
    uint32_t status = n->iosb.iosb1;
    ncb_free(n);
    if (!is_success(status)) {
      client_error(b, status);
      return;
    }
  }
  int rc = receive_held(b) ? 0 : client_make_rcv(b);
  if (rc != 0) {
    client_error(b, rc == 255 ? 255u : 0xFFFFFFFFu);
    return;
  }
  while (NCB* n = ncbq_pop_done(&b->receive_queue)) {
    if (b->receives_outstanding) b->receives_outstanding--;
    if (!is_success(n->iosb.iosb1)) {
      uint32_t status = n->iosb.iosb1;
      ncb_free(n);
      client_error(b, status);
      return;
    }
    uint8_t* m = n->message.pointer;
    uint16_t length = m ? n->message.len : 0;
    if (length == 0) {
      show_message("lancli_connected, zero message length :%p", (void*)n);
      trace_printf(0, "lancli_connected, zero message length :%p", (void*)n);
      if (m) free_message(b, m);
      ncb_free(n);
      // An empty message ends the pass, whereas one of 1 to 6 bytes is only dropped and the loop
      // goes on.
      return;
    }
    trace_printf(0, "ncb recvd %p, data: %p len: %d", (void*)n, (void*)m, length);
    trace_hex_dump(m, length, 1);
    if (length < 7) {
      show_message("rcv too short");
      free_message(b, m);
      ncb_free(n);
      continue;
    }
    // An UNBIND of another type than 2 (or without its type byte) ends a CONNECT session.
    if (m[0] == 7 && (length < 9 || m[8] != 2)) {
      b->unbind_seen = 1;
      trace_printf(0, "   unbind !2 recvd");
    }
    uint8_t byte1 = n->byte1;
    uint16_t sequence = n->sequence;
    // The element goes back before delivery, so it is available to whatever path control sets off;
    // that is why byte1 and sequence were saved. The message buffer must live until
    // deliver_message has copied it.
    ncb_free(n);
    deliver_message(b, m, length, byte1, sequence);
    free_message(b, m);
    if (b->state != LSCB_CONNECTED) return;  // path control's answer may have closed it
  }
  if (b->state == LSCB_DISCONNECTING) return;
  // A message fetched by this second poll waits in receive_queue for the next pass, because the
  // delivery loop is already over.
  if (b->receives_outstanding < b->receive_limit && !receive_held(b)) {
    rc = client_make_rcv(b);
    if (rc != 0) {
      client_error(b, rc == 255 ? 255u : 0xFFFFFFFFu);
      return;
    }
  }
  // A segment that is only collected does not raise sends_outstanding, so all segments of a BIU
  // can go through in one pass. At the limit the remaining MUs stay queued.
  while (b->outbound && b->sends_outstanding < b->send_limit) {
    MU* mu = (MU*)queue_pop((void**)&b->outbound);
    if (!mu) return;
    rc = client_make_xmt(b, mu);
    if (rc != 0) {
      show_message("send err %lx", (unsigned long)(rc == 255 ? 255u : 0xFFFFFFFFu));
      client_error(b, rc == 255 ? 255u : 0xFFFFFFFFu);
      return;
    }
  }
}

// ---------------------------------------------------------------- sending
void dngate_dlput(MU* mu) {
  // The origin address in the TH selects the session. Zero is never matched, so a session without
  // an assigned address cannot be found by accident.
  uint8_t oaf = mu_piu(mu)[3];
  int found = -1;
  for (int i = 0; i < session_count && i < MAX_SESSIONS; i++)
    if (oaf && lu_byte[i] == oaf) {
      found = i;
      break;
    }
  if (found < 0 || lscb_table[found].state != LSCB_CONNECTED) {
    // The operator sees a message only for an unknown address; a known session that is not
    // connected is just traced. In both cases the MU is freed.
    if (found < 0) show_message("dlput:no lan_lscb for LU %x", oaf);
    trace_printf(0, "dlput:no lan_lscb for LU %x", oaf);
    mu_chain_free(mu);
    mu_free(mu);
    return;
  }
  if (trace_data()) {
    if (mu->length == 13) trace_printf(0, "sense code");
    trace_printf(0, "XMT - len = %x, mu = %x", mu->length, (unsigned)(uintptr_t)mu);
    trace_xmt_dump(mu, mu_piu(mu), mu->length, 0, 0);
  }
  // Nothing is sent here: the MU waits until lancli_connected takes it off the queue.
  queue_append((void**)&lscb_table[found].outbound, mu);
}

// Owns the MU on every path. Returns 0 when the BIU was sent, is still incomplete or was dropped,
// 255 when the pool is empty, and -1 when the send failed.
int client_make_xmt(lan_lscb* b, MU* mu) {
  COLLECT& c = collect[b->index];
  uint8_t* p = mu_piu(mu);
  int length = mu->length;
  bool first = (p[0] & 0x08) != 0;
  if (length < (first ? 9 : 6) || length > MU_PIU_ROOM) {
    // Not a PIU with a TH (and, in a first segment, an RH): nothing to send.
    trace_printf(0, "cmx bad length %d", length);
    mu_chain_free(mu);
    mu_free(mu);
    return 0;
  }
  bool whole_end = (p[0] & 0x04) != 0;
  static uint8_t seg_shown[MU_PIU_ROOM];
  // The masked copy is made now because masking needs the MU, which is freed before the BIU is
  // complete.
  memcpy(seg_shown, p, size_t(length));
  trace_mask_piu(seg_shown, length, mu);
  // A first segment restarts the collection and discards any unfinished one.
  if (first) {
    memcpy(c.buffer, p, size_t(length));
    memcpy(c.shown, seg_shown, size_t(length));
    c.length = uint16_t(length);
  } else {
    // A later segment carries no RH: its RU bytes follow the TH and go behind the collected ones.
    int add = length - 6;
    // Bytes that do not fit are not copied but are still counted below, so the size check sees the
    // overrun. Normally a first segment of 265 and a later one of 262 give 265 + 256 = 521.
    if (c.length + add <= COLLECT_SIZE) {
      memcpy(c.buffer + c.length, p + 6, size_t(add));
      memcpy(c.shown + c.length, seg_shown + 6, size_t(add));
    }
    c.length = uint16_t(c.length + add);
  }
  trace_printf(0, "cmx collect, size=%x", c.length);
  mu_chain_free(mu);
  mu_free(mu);
  // The 9 covers TH and RH: a max_ru_size of 1024 allows 1033 collected bytes.
  if (c.length > max_ru_size + 9) {
    show_message("max_ru_size exceeded in make_xmt");
    c.length = 0;
    exit_code(-1);
    return 0;
  }
  if (!whole_end) return 0;
  NCB* n = ncb_get();
  if (!n) return 255;
  uint8_t* th = c.buffer;
  th[3] = lu_byte[b->index];
  n->command = CMD_SEND;
  // The message starts at the third TH byte, so it has the same 7-byte header as a received one:
  // two address bytes, the sequence number and the RH. The descriptor points into the collect
  // buffer.
  n->message = buf_dsc{uint16_t(c.length - 2), 0, th + 2};
  uint16_t sequence = uint16_t(th[4] << 8 | th[5]);
  uint8_t* rh = th + 6;
  uint8_t* ru = th + 9;
  int code = -1;
  // Finds the request code of a session control PIU for address 1. A negative response puts four
  // sense bytes before the code, so it is at ru[4] and needs at least 14 bytes; otherwise it is
  // ru[0]. 0x31 is BIND and 0x32 is UNBIND.
  if ((rh[0] & 0x60) == 0x60 && c.length > 9 && th[2] == 1) {
    code = (rh[0] & 0x04) ? (c.length > 13 ? ru[4] : -1) : ru[0];
    if (code != 0x31 && code != 0x32) trace_printf(0, "SC cmd = %x", code);
  }
  bool connect = decsess[b->index].connect_mode != 0;
  uint32_t status;
  if (code == 0x31) {
    trace_printf(0, "send BIND response ");
    bool negative = (rh[0] & 0x04) != 0;
    status = GAI_SEND_BIND_RESPONSE(b->connect_id, &n->iosb, 1, negative ? 0 : 1, sequence, &n->message, 4103,
                                    nullptr);
    // A refused BIND leaves a connect-mode session nothing to carry on with, so it is disconnected
    // once the response is under way. The early return keeps the element from being queued a
    // second time at the end.
    if (negative && connect && is_success(status)) {
      ncbq_append(&b->send_queue, n);
      b->sends_outstanding++;
      client_disconnect(b->session);
      return 0;
    }
  } else if (code == 0x32) {
    trace_printf(0, "send UNBIND response ");
    status = GAI_SEND_DISCONNECT_OK(b->connect_id, &n->iosb, 1, 3, sequence, &n->message, nullptr);
    if (connect && b->unbind_seen && is_success(status)) {
      // Cleared before the disconnect so that client_make_rcv does not also ask for a reconnect
      // because of the same UNBIND.
      b->unbind_seen = 0;
      ncbq_append(&b->send_queue, n);
      b->sends_outstanding++;
      client_disconnect(b->session);
      return 0;
    }
  } else {
    // The expedited bit of the TH selects type 9, which deliver_message treats as expedited in the
    // other direction; normal data is type 5.
    uint8_t data_type = (th[0] & 0x01) ? 9 : 5;
    // The access library's log shows the RU as the trace does: what the operator typed into
    // non-display fields masked.
    bool masked = c.length > 9 && std::memcmp(c.shown + 9, ru, size_t(c.length - 9)) != 0;
    if (masked) snalog_show_data_as(ru, c.shown + 9, size_t(c.length - 9));
    status = GAI_SEND_DATA(b->connect_id, &n->iosb, 1, data_type, th[2] ? 1 : 0, sequence, &n->message, nullptr);
    // The substitute is withdrawn right after the call, so it cannot be shown for a later send.
    if (masked) snalog_show_data_as(nullptr, nullptr, 0);
    trace_printf(0, "cmt sent %x -two", c.length);
  }
  if (!is_success(status)) {
    trace_printf(0, "Error in send_data (iosb = 0x%08lX/0x%08lX)", (unsigned long)n->iosb.iosb1,
                 (unsigned long)n->iosb.iosb2);
    saved_status = n->iosb.iosb2;
    // A refused send never enters send_queue, so its element has to be returned here.
    ncb_free(n);
    return -1;
  }
  // The element stays queued until its status block shows completion; lancli_connected then frees
  // it and lowers the count.
  ncbq_append(&b->send_queue, n);
  b->sends_outstanding++;
  return 0;
}

}  // namespace dngate
