// Completion of requests after each connection-layer operation, the FLUSH BUFFER exchange, and
// the event routine that turns lost links and ABORTs into calls of the caller's routine.
#include <cstring>

#include "gai/src/gai_internal.h"

namespace {

// Indexed by abort reason minus 100, so reason 100 reads the first entry and 103 reads the fourth,
// 0x02038222. The table must keep one entry for each reason from 100 to 154, the range
// gai__remap_gap_abort_code checks before it indexes.
const uint32_t remap_array[55] = {
    0x0203EF82, 0x0203EF8A, 0x0203822A, 0x02038222, 0x0203EF92, 0x0203820A, 0x0203EF9A, 0x02038202, 0x0203EFA2,
    0x0203EFAA, 0x0203EFB2, 0x0203EFBA, 0x02038212, 0x020381FA, 0x020381DB, 0x0203EFC2, 0x0203EFCA, 0x0203EFD2,
    0x0203EFDA, 0x020381E2, 0x0203826A, 0x0203EFE2, 0x0203EFEA, 0x0203EFF2, 0x0203EFFA, 0x0203F002, 0x0203F00A,
    0x0203F012, 0x0203F01A, 0x0203F022, 0x0203F02A, 0x0203F032, 0x0203F03A, 0x0203F042, 0x0203F04A, 0x0203F052,
    0x0203F05A, 0x0203F062, 0x0203F06A, 0x0203F072, 0x0203F07A, 0x0203F082, 0x0203F08A, 0x0203F092, 0x0203F09A,
    0x0203F0A2, 0x0203F0AA, 0x0203F0B2, 0x0203F0BA, 0x0203F0C2, 0x0203F0CA, 0x0203F0D2, 0x0203F0DA, 0x0203F0E2,
    0,
};

gap_connect_id* cid_of(gaiblk* blk) { return static_cast<gap_connect_id*>(blk->ident); }

// Builds the value high byte first, so 08 0A 00 01 gives 0x080A0001, unlike the GAP integers that
// are copied as little-endian. It reads four bytes without a check; the caller has to prove they
// are there.
uint32_t sense_at(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Gives a message back to the connection layer and clears its descriptor.
void give_back(gap_connect_id* cid, buf_dsc* d) {
  // The buffer can only be returned through a live link handle. The descriptor is cleared either
  // way, so a second call on it frees nothing.
  if (d && d->pointer && cid->gci_connect_id) gci_free_buffer(cid->gci_connect_id, d->pointer);
  if (d) *d = buf_dsc{};
}

// Reads the caller's variables through item_list, so it may run only after gai__remove_gap_message
// has succeeded and filled them.
void trace_rcv_data(gaiblk* blk) {
  if (!gai__tracing(TR_PARAMS)) return;
  buf_dsc* d = static_cast<buf_dsc*>(blk->item_list[4]);
  gai__trace(TR_PARAMS, "%s returning parameters", blk->verb_name);
  gai__trace(TR_PARAMS, "  Message Type = %d\n  Index Reason = %d\n  Seq Number = %04X\n  buf_dsc.pointer = %p, .len = %h",
             uint32_t(*static_cast<uint8_t*>(blk->item_list[0])), uint32_t(*static_cast<uint8_t*>(blk->item_list[1])),
             uint32_t(*static_cast<uint16_t*>(blk->item_list[2])), d ? (void*)d->pointer : nullptr,
             d ? int(d->len) : 0);
}

// Produces the caller's connect response values. For V3.0 the state was already moved by
// gai__check_and_set_state in complete_receive; for V2.1 no message arrives, so the state is set
// and the results are made up here.
void complete_gai_rcv_conn_rsp(gaiblk* blk) {
  gap_connect_id* cid = cid_of(blk);
  iosb_def* iosb = blk->users_iosb;
  uint32_t* flags = static_cast<uint32_t*>(blk->item_list[2]);
  if (cid->gap_type == 2) {
    gai__set_state(cid, ST_CONNECTED);
    // The odd items from 5 to 17 are the 16-bit outputs; zeroing them tells the caller that the
    // optional fields are absent.
    for (int i = 5; i < 18; i += 2) *static_cast<uint16_t*>(blk->item_list[i]) = 0;
    *flags = 0;
    *static_cast<uint32_t*>(blk->item_list[3]) = 0;
    iosb->iosb1 = GAI_S_NORMAL;
    return;
  }
  uint32_t st = gai__remove_gap_message(GAP_CONNECT_RESP, blk->opt_data, blk->item_list, blk->item_count, iosb);
  if (st == GAI_S_NORMAL) {
    // Only bit 0 is kept, for the caller and for the connection. gai__is_action_valid later needs
    // this bit before it allows a suggested bind.
    cid->rsp_flags = uint16_t(*flags & 1);
    *flags &= 1;
  }
}

// Finishes a read for whichever API action started it. The order of the tests matters: close and
// ABORT come first, then a link already going down, then completeness, then the state table, and
// only after that is the message unpacked for its action.
void complete_receive(gaiblk* blk) {
  gap_connect_id* cid = cid_of(blk);
  iosb_def* iosb = blk->users_iosb;
  buf_dsc* d = blk->opt_data;
  gai__trace(TR_CALLS, "%s called with parameters", "GAI__COMPLETE_GCI_RECEIVE_DATA");
  if (blk->what_completed == ACT_CLOSE) blk->evt_pending = 1;  // the close goes on whatever the read gave
  if (blk->what_completed == ACT_RECEIVE_CONNECT_RESPONSE && cid->gap_type == 2) {
    // V2.1 has no connect response: nothing was read.
    if (gai_success(iosb->iosb1)) complete_gai_rcv_conn_rsp(blk);
  } else if (iosb->iosb1 == GAI_S_PENDING) {
    gai__trace(TR_STATES, "  No Data");
  } else if (gai_success(iosb->iosb1)) {
    // A successful read without data has no type byte to look at, so it is turned into an error
    // before pointer[0] is read.
    if (dsc_empty(d)) {
      iosb->iosb1 = GAI_S_BAD_MESSAGE;
      return;
    }
    // The type is copied out now because give_back clears the descriptor, and the tests after it
    // still need the type.
    uint8_t type = d->pointer[0];
    if (blk->what_completed == ACT_CLOSE) {
      if (type != GAP_ABORT)
        gai__trace(TR_MEMORY, "Received Data in [ Aborting/ed ] state, deallocating it\n  buf_dsc = %p, pointer = %p, len = %h",
                   (void*)d, (void*)d->pointer, int(d->len));
      give_back(cid, d);
      if (type == GAP_ABORT) iosb->iosb1 = GAI_S_LINK_LOST;
      return;
    }
    gai__trace_gapmsg(1, 0, d);
    if (type == GAP_ABORT) {
      // The event routine reads reason and sense from the message, so it has to run before the
      // buffer is given back. It also stores abort_status, which gai__completion_code hands out in
      // iosb2 because of the LINK_LOST status set here.
      gai__event_callback_routine(cid, 1, d);
      give_back(cid, d);
      iosb->iosb1 = GAI_S_LINK_LOST;
    } else if (cid->state == ST_ABORTING || cid->state == ST_ABORTED) {
      gai__trace(TR_MEMORY, "Received Data in [ Aborting/ed ] state, deallocating it\n  buf_dsc = %p, pointer = %p, len = %h",
                 (void*)d, (void*)d->pointer, int(d->len));
      give_back(cid, d);
      iosb->iosb1 = GAI_S_LINK_LOST;
    } else if (blk->what_completed == ACT_RECEIVE && type < 100 && type != GAP_FLUSH_BUFFER &&
               !gai__gap_message_complete(d->pointer, d->len)) {
      // A message that cannot be read whole is refused before it moves the state; it stays with
      // the caller as any refused one.
      iosb->iosb1 = GAI_S_UNEXPECTED_MESSAGE;
    } else if (cid->state >= ST_CONNECT_PENDING &&
               gai__check_and_set_state(cid, d, 1, iosb) != GAI_S_NORMAL) {
      // Refused: a message in the caller's descriptor stays with the caller.
    } else if (blk->what_completed == ACT_RECEIVE) {
      switch (type) {
        case GAP_BIND_DATA:
        case GAP_BIND_ACCEPT:
          // The second byte is the number of FLUSH BUFFERs to send back. After a BIND ACCEPT they
          // go out at once; after BIND DATA the count waits on the connection until complete_send
          // finishes the bind response.
          cid->send_flush_count = d->len > 1 ? d->pointer[1] : 0;
          // A count of 3 sends three messages here, while 0 or a count from 128 to 255 sends none.
          if (type == GAP_BIND_ACCEPT && cid->send_flush_count >= 1 && cid->send_flush_count <= 127) {
            // The block is handed to each send, so the descriptor of the received message is kept
            // aside and put back before the message is unpacked.
            buf_dsc* held = blk->opt_data;
            uint32_t st = gai__send_flush_buffer(blk);
            blk->opt_data = held;
            // With a flush failed or still pending, the bind accept is not unpacked and the IOSB
            // keeps the status of that send.
            if (!gai_success(st) || st == GAI_S_PENDING) return;
          }
          [[fallthrough]];
        case GAP_NORMAL_DATA:
        case GAP_UNBIND_DATA:
        case GAP_UNBIND_OK:
        case GAP_EXPEDITED_DATA:
        case GAP_BIND_REJECT:
        case GAP_REQ_DISCONNECT:
          if (gai__remove_gap_message(type, d, blk->item_list, 6, iosb) == GAI_S_NORMAL && type != GAP_REQ_DISCONNECT)
            trace_rcv_data(blk);
          break;
        case GAP_FLUSH_BUFFER:
          gai__trace(TR_CALLS, "Handling a received FLUSH msg");
          // A FLUSH BUFFER is not shown to the caller, so its buffer goes back before another
          // receive uses the descriptor.
          give_back(cid, d);
          if (cid->state == ST_ABORTING || cid->state == ST_ABORTED) {
            gai__replace_failure(iosb, GAI_S_LINK_LOST);
          } else {
            gai__trace(TR_CALLS, "Issue another receive for the user");
            blk->receive_again = 1;
            // Makes gai__completion_code return before it frees the block, which is still needed
            // to repeat the receive that receive_again asks for.
            blk->evt_pending = 1;
          }
          break;
        default:
          iosb->iosb1 = GAI_S_UNEXPECTED_MESSAGE;
      }
    } else if (blk->what_completed == ACT_RECEIVE_CONNECT_RESPONSE) {
      complete_gai_rcv_conn_rsp(blk);
    } else if (blk->what_completed == ACT_RECEIVE_CONNECT) {
      gai__complete_gai_rcv_conn(blk);
    } else if (blk->what_completed == ACT_RECEIVE_SUGGESTED_BIND) {
      gai__complete_rcv_sug_bind(blk);
    } else {
      iosb->iosb1 = GAI_S_BAD_MESSAGE;
    }
  }
  // Runs after the handlers, which may still read the connection's own receive buffer. If the
  // request read into rcv_data and the message was given back above, the pointer is already null
  // and is not freed twice.
  if (cid->gci_connect_id && cid->rcv_data.pointer) {
    uint32_t st = gci_free_buffer(cid->gci_connect_id, cid->rcv_data.pointer);
    cid->rcv_data = buf_dsc{};
    cid->rcv_data_len = 0;
    if (!gai_success(st)) gai__replace_failure(iosb, st);
  }
}

// Takes the peer's version from the accept data and chooses the protocol for the rest of the
// connection. Exactly 3.0 gives gap_type 1 and exactly 2.1 gives gap_type 2; any other pair, such
// as 3.1, gives 0. A failed connect reports version 0.0 and leaves the state alone.
void complete_send_connect(gaiblk* blk) {
  gap_connect_id* cid = cid_of(blk);
  iosb_def* iosb = blk->users_iosb;
  uint32_t* major = static_cast<uint32_t*>(blk->item_list[1]);
  uint32_t* minor = static_cast<uint32_t*>(blk->item_list[2]);
  gai__trace(TR_CALLS, "%s called with parameters", "GAI__COMPLETE_GCI_SEND_CONNECT");
  if (gai_success(iosb->iosb1)) {
    // A temporary descriptor over the same bytes, for the trace only; rcv_data still owns the
    // memory.
    buf_dsc accept{cid->rcv_data_len, 0, cid->rcv_data.pointer};
    gai__trace_gapmsg(0, GAP_VERSION_DATA, &high_gap_ver);
    gai__trace_gapmsg(1, GAP_VERSION_DATA, &accept);
    // Accept data too short to hold a version give no version.
    uint8_t ma = cid->rcv_data_len >= 3 ? cid->rcv_data.pointer[1] : 0;
    uint8_t mi = cid->rcv_data_len >= 3 ? cid->rcv_data.pointer[2] : 0;
    *major = ma;
    *minor = mi;
    cid->gap_major_version = ma;
    cid->gap_minor_version = mi;
    if (ma == 3 && mi == 0) {
      cid->gap_type = 1;
      cid->gap_version = &high_gap_ver;
    } else if (ma == 2 && mi == 1) {
      cid->gap_type = 2;
      cid->gap_version = &low_gap_ver;
    } else {
      cid->gap_type = 0;
    }
    gai__set_state(cid, ST_LINK_ESTABLISHED);
  } else {
    *major = 0;
    *minor = 0;
  }
  // The accept data go back through the library's own descriptor routine, not through
  // gci_free_buffer as a received message does in complete_receive.
  gai__free_descriptor(&cid->rcv_data);
  cid->rcv_data_len = 0;
  gai__trace(TR_PARAMS, "%s returning parameters", blk->verb_name);
  gai__trace(TR_PARAMS, "  GAP Major Version = %d\n  GAP Minor Version = %d", *major, *minor);
}

// Moves the state only once the message has really gone out, so a failed or pending send leaves
// the connection where it was.
void complete_send(gaiblk* blk) {
  gap_connect_id* cid = cid_of(blk);
  iosb_def* iosb = blk->users_iosb;
  uint8_t action = blk->what_completed;
  // A pending status needs its own test, since gai_success alone does not rule it out.
  bool sent = gai_success(iosb->iosb1) && iosb->iosb1 != GAI_S_PENDING;
  if (action == ACT_CLOSE) {
    blk->evt_pending = 1;
    if (sent) gai__trace_gapmsg(0, 0, &cid->snd_data);
    gai__free_descriptor(&cid->snd_data);
    // The close reads next, and complete_receive takes its message from opt_data, so the block is
    // pointed at the connection's receive descriptor.
    blk->opt_data = &cid->rcv_data;
    return;
  }
  if (!sent) {
    // A message the library built for itself is not kept for a send that did not happen.
    if (action == ACT_SEND_CONNECT || action == ACT_SEND_DISCONNECT) gai__free_descriptor(&cid->snd_data);
    return;
  }
  gai__trace(TR_CALLS, "%s called with parameters", "GAI__COMPLETE_GCI_SEND_DATA");
  bool v21_connect = action == ACT_SEND_CONNECT && cid->gap_type == 2;
  if (!v21_connect) gai__trace_gapmsg(0, 0, blk->opt_data);
  switch (action) {
    case ACT_SEND_BIND_RESPONSE:
      if (cid->bind_rsp_type == 1) {
        // The flushes counted from the BIND must follow the response before the session runs. If
        // one fails or stays pending, the state is not moved to running.
        uint32_t st = gai__send_flush_buffer(blk);
        if (!gai_success(st) || st == GAI_S_PENDING) return;
        gai__set_state(cid, ST_RUNNING);
      } else {
        gai__set_state(cid, ST_CONNECTED);
      }
      break;
    case ACT_SEND_CONNECT:
      gai__set_state(cid, ST_CONNECT_PENDING);
      gai__free_descriptor(&cid->snd_data);
      break;
    case ACT_SEND_DISCONNECT:
      // The first byte of the sent message decides the state, so it is read before the descriptor
      // is freed. A disconnect request keeps the session running; otherwise the connection waits
      // for the answer to its unbind.
      gai__set_state(cid, (cid->snd_data.pointer && cid->snd_data.pointer[0] == GAP_REQ_DISCONNECT) ? ST_RUNNING
                                                                                                   : ST_UNBIND_PENDING);
      gai__free_descriptor(&cid->snd_data);
      break;
    case ACT_SEND_DISCONNECT_OK: gai__set_state(cid, ST_CONNECTED); break;
    case ACT_SEND_BIND: gai__set_state(cid, ST_BIND_PENDING); break;
    case ACT_SEND_CONNECT_RESPONSE:
      gai__set_state(cid, ST_CONNECTED);
      gai__free_descriptor(&cid->snd_data);
      break;
    case ACT_SEND_SUGGESTED_BIND: gai__set_state(cid, ST_REQ_BIND_PENDING); break;
    default: break;
  }
}

// Ends the connection. The state change is traced while the record still exists; then the record
// is freed, and both the caller's variable and blk->ident are cleared so that gai__completion_code
// finds no pointer to freed memory.
void complete_close(gaiblk* blk) {
  gap_connect_id* cid = cid_of(blk);
  gai__trace(TR_CALLS, "%s called with parameters", "GAI__COMPLETE_GCI_CLOSE");
  gai__set_state(cid, ST_LINK_PENDING);
  gai__free_descriptor(&cid->snd_data);
  gai__free_gap_connect_id(cid);
  gap_connect_id** var = static_cast<gap_connect_id**>(blk->item_list[0]);
  if (var) *var = nullptr;
  blk->ident = nullptr;
}

}  // namespace

void gai__note_gci_status(gaiblk* blk, uint32_t status) {
  iosb_def* iosb = blk->users_iosb;
  // When the operation already wrote the same status, iosb2 is left as it is, since it may hold
  // detail that belongs to that status.
  if (iosb && iosb->iosb1 != status) {
    iosb->iosb1 = status;
    iosb->iosb2 = 0;
  }
}

// Sends as many FLUSH BUFFERs as send_flush_count says and stops at the first that fails or stays
// pending. With a count of 0 it sends nothing and reports success in the IOSB.
uint32_t gai__send_flush_buffer(gaiblk* blk) {
  gap_connect_id* cid = cid_of(blk);
  iosb_def* iosb = blk->users_iosb;
  gai__trace(TR_CALLS, "%s called", "GAI__SEND_FLUSH_BUFFER");
  // One FLUSH BUFFER after the other: a large count costs no stack.
  while (cid->send_flush_count > 0) {
    // Releases whatever an earlier send left in snd_data, which the allocation below would
    // otherwise overwrite.
    gai__free_descriptor(&cid->snd_data);
    if (!gai__alloc_descriptor(&cid->snd_data, 2)) {
      iosb->iosb1 = GAI_S_NO_MEMORY;
      return GAI_S_NO_MEMORY;
    }
    cid->snd_data.pointer[0] = GAP_FLUSH_BUFFER;
    cid->snd_data.pointer[1] = 0;
    uint32_t st = gci_send_data(cid->gci_connect_id, iosb, blk->io_type, &cid->snd_data, blk);
    gai__note_gci_status(blk, st);
    if (gai_success(st) && st != GAI_S_PENDING) gai__trace_gapmsg(0, 0, &cid->snd_data);
    gai__free_descriptor(&cid->snd_data);
    if (!gai_success(st) || st == GAI_S_PENDING) return st;
    // Counted down only after a completed send. Starting from 3, a failure of the second message
    // leaves 2.
    cid->send_flush_count--;
  }
  iosb->iosb1 = GAI_S_NORMAL;
  return GAI_S_NORMAL;
}

// Changes the reason in place: 0 becomes GAI_S_LINK_DROPPED, 100 to 154 go through remap_array,
// and others, such as 42, stay as they are.
uint32_t gai__remap_gap_abort_code(uint32_t* abort_reason) {
  uint32_t r = *abort_reason;
  if (r == 0) {
    *abort_reason = GAI_S_LINK_DROPPED;
  } else if (r >= 100 && r <= 154) {
    *abort_reason = remap_array[r - 100];
    gai__trace(TR_STATES, "Abnormal Session Termination");
    gai__trace(TR_STATES, "  Remapping from GAP Abort to SNA error %08X", *abort_reason);
  }
  return GAI_S_NORMAL;
}

// Handles an event in a fixed order: decode reason and sense, move the state, store the reason,
// then call the caller's routine. Event code 0 carries disconnect data; for other codes the first
// byte of the message decides, and anything but ABORT or UNBIND is ignored.
uint32_t gai__event_callback_routine(void* callback_parameter, uint8_t event_code, buf_dsc* event_data) {
  gap_connect_id* cid = static_cast<gap_connect_id*>(callback_parameter);
  if (!gai__verify_buffer(cid, MEM_CONNECT_ID)) return GAI_S_BAD_MESSAGE;
  uint32_t old_state = cid->state;
  uint32_t reason = 0, sense = 0;
  uint16_t code;
  // Missing data count as length 0, so the length tests below also guard against a null pointer.
  const uint8_t* p = event_data && event_data->pointer ? event_data->pointer : nullptr;
  size_t len = p ? event_data->len : 0;
  if (event_code == 0) {
    // Disconnect data: the reason byte, then for a GAP reason the sense, when it is all there.
    if (len >= 1) reason = p[0];
    if (reason >= 100 && reason <= 154 && len >= 5) sense = sense_at(p + 1);
    gai__trace(TR_STATES, "Session has been disconnected");
    gai__trace(TR_STATES, "Reason = %d, Sense Code = %08X", reason, sense);
    gai__remap_gap_abort_code(&reason);
    code = 0;
    // A link that was never made (a failed connect) leaves the connection waiting for one.
    if (cid->state < ST_ABORTING && cid->state != ST_LINK_PENDING) cid->state = ST_ABORTING;
  } else if (len >= 1 && p[0] == GAP_ABORT) {
    if (len >= 2) reason = p[1];
    // Here the type byte comes before the reason, so the sense starts at offset 2 and needs six
    // bytes, against five for disconnect data.
    if (len >= 6) sense = sense_at(p + 2);
    gai__trace(TR_STATES, "Abort msg received on the session");
    gai__trace(TR_STATES, "Reason = %d, Sense Code = %08X", reason, sense);
    gai__remap_gap_abort_code(&reason);
    code = 1;
    // The comparison keeps a connection that is already aborted from being set back to aborting.
    if (cid->state < ST_ABORTING) cid->state = ST_ABORTING;
    if (cid->gci_connect_id) gci_disconnect(cid->gci_connect_id);
  } else if (len >= 1 && p[0] == GAP_UNBIND_DATA) {
    gai__trace(TR_STATES, "Unbind has been received");
    code = 2;
  } else {
    return GAI_S_NORMAL;
  }
  // Kept on the connection until a request ends with LINK_LOST and gai__completion_code passes it
  // on.
  if (reason != 0) cid->abort_status = reason;
  if (cid->state != old_state) gai__trace_state(cid, old_state, cid->state);
  // Tests the state from before the event, because cid->state may have been changed above.
  if (cid->event_callback_routine && old_state != ST_LINK_PENDING) {
    gai__trace(TR_STATES, "**** Calling User's Callback routine: %p", (void*)cid->event_callback_routine);
    // While this is set, gai__is_action_valid refuses actions on the connection with
    // GAI_S_IN_CALLBACK.
    cid->event_callback_in_progress = 1;
    cid->event_callback_routine(cid->event_callback_parameter, code, reason, sense);
    cid->event_callback_in_progress = 0;
  }
  return (cid->state == ST_ABORTING || cid->state == ST_ABORTED) ? GAI_S_LINK_LOST : GAI_S_NORMAL;
}

// Picks the completion by the connection-layer operation in what_completed, while
// blk->what_completed holds the API action. A close, for example, can pass through 10, 7 and 11
// with the same block. The block is freed here unless the request goes on.
uint32_t gai__completion_code(void* callback_parameter, uint8_t what_completed, void* gap_id) {
  gaiblk* blk = static_cast<gaiblk*>(callback_parameter);
  gai__trace(TR_CALLS, "%s called with parameters", "GAI__COMPLETION_CODE");
  if (!gai__verify_buffer(blk, MEM_GAIBLK)) {
    gai__trace(TR_STATES, "Invalid request block = %p", (void*)blk);
    return GAI_S_BAD_MESSAGE;
  }
  gai__trace(TR_PARAMS, "  Connect ID = %p\n  Callback Param = %p\n  What Completed = %d\n  ID = %p", blk->ident,
             blk->callback_param, uint32_t(what_completed), gap_id);
  gai__trace(TR_PARAMS, "  implicit IOSB = %p", (void*)blk->users_iosb);
  // The identifier is checked against the type its request should carry, since listener requests
  // hold an enable record in the same field.
  int16_t ident_type = blk->ident_type == 1 ? MEM_ENABLE_ID : MEM_CONNECT_ID;
  if (blk->ident && !gai__verify_buffer(blk->ident, ident_type)) {
    uint32_t st = gai__fail(blk->users_iosb, GAI_S_BAD_MESSAGE);
    gai__free_gaiblk(blk);
    return st;
  }
  // Cleared before the dispatch, so that a value left from an earlier step does not keep the
  // block; a completion sets it again when more is to come.
  blk->evt_pending = 0;
  switch (what_completed) {
    case 3: gai__complete_gci_disable_rec(blk); break;
    case 4: gai__complete_gci_enable_rec(blk); break;
    case 6: gai__complete_gci_receive_conn(blk); break;
    case 7: complete_receive(blk); break;
    case 9: complete_send_connect(blk); break;
    case 10: complete_send(blk); break;
    case 11: complete_close(blk); break;
    default: break;
  }
  iosb_def* iosb = blk->users_iosb;
  // The status is copied now because the block may be freed before the return.
  uint32_t st = iosb->iosb1;
  if (blk->evt_pending || blk->nested_levels) return st;
  uint8_t a = blk->what_completed;
  // For declare and undeclare, ident points to an enable record, which must not be read as a
  // connection.
  gap_connect_id* cid = (a == ACT_DECLARE || a == ACT_UNDECLARE) ? nullptr : static_cast<gap_connect_id*>(blk->ident);
  if (st == GAI_S_LINK_LOST && a != ACT_CLOSE && a != ACT_DECLARE && a != ACT_UNDECLARE && cid &&
      cid->abort_status != 0) {
    iosb->iosb2 = cid->abort_status;
    // The reason is handed out once; a later lost link does not report it again.
    cid->abort_status = 0;
  }
  gai__free_gaiblk(blk);
  return st;
}
