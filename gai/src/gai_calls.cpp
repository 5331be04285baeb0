// The client calls: each traces, runs the common checks, checks its own arguments and hands the
// work to its worker, which makes the connection-layer operation and completes the request.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "gai/src/gai_internal.h"
#include "snalog/src/snalog.h"

namespace {

// The starting read size of a connection. GAI_OPEN gives it to the connection layer and also
// records it in the connection, so the two agree; GAI_SEND_BIND_RESPONSE can later raise it but
// never lowers it.
constexpr uint32_t kReadBufferSize = 2055;
constexpr int kCloseReads = 256;  // messages the close reads at most while it waits for the ABORT

// Builds the block that carries a request from a client call to its completion. The connection is
// stored as ident, which send_and_complete and receive_and_complete cast back. Until the block has
// gone to gai__completion_code, the calling function owns it and must release it with
// gai__free_gaiblk on every error path. Null means there was no memory.
gaiblk* new_request(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, uint8_t action, const char* name,
                    void* callback_parameter, int items) {
  gaiblk* blk = gai__alloc_gaiblk(items);
  if (!blk) return nullptr;
  blk->ident = cid;
  blk->users_iosb = iosb;
  blk->io_type = io_type;
  blk->what_completed = action;
  blk->verb_name = name;
  blk->callback_param = callback_parameter;
  return blk;
}

// Sends the descriptor for the request and completes it.
uint32_t send_and_complete(gaiblk* blk, buf_dsc* message) {
  gap_connect_id* cid = static_cast<gap_connect_id*>(blk->ident);
  blk->opt_data = message;
  uint32_t st = gci_send_data(cid->gci_connect_id, blk->users_iosb, blk->io_type, message, blk);
  gai__note_gci_status(blk, st);
  // Set before the completion routine is called directly, so that the flag is already in place
  // when that routine looks at the block.
  blk->skip_users_callback = 1;
  // The number tells the completion routine which operation ended: in these calls 10 follows a
  // send, 7 a receive, 9 the connect of GAI_CREATE and 11 the close.
  return gai__completion_code(blk, 10, cid->gci_connect_id);
}

// Receives into the descriptor for the request and completes it; a swallowed FLUSH BUFFER
// makes the receive again, in this loop rather than by recursion.
uint32_t receive_and_complete(gaiblk* blk, buf_dsc* into, uint32_t timer) {
  gap_connect_id* cid = static_cast<gap_connect_id*>(blk->ident);
  for (;;) {
    blk->opt_data = into;
    // Cleared on each pass, so that a value seen after the completion can only have been set
    // during this pass. Without it one swallowed message would keep the loop going.
    blk->receive_again = 0;
    uint32_t st = gci_receive_data(cid->gci_connect_id, blk->users_iosb, blk->io_type, timer, into, blk);
    gai__note_gci_status(blk, st);
    blk->skip_users_callback = 1;
    // Read before the completion, because the block may no longer exist after it.
    bool again_possible = blk->what_completed == ACT_RECEIVE;
    st = gai__completion_code(blk, 7, cid->gci_connect_id);
    // The order of the tests matters: a request other than ACT_RECEIVE leaves after one pass
    // without touching the block, and for ACT_RECEIVE the block must prove to be still valid
    // before receive_again is read from it. Each further pass starts again with the full timer.
    if (!again_possible || !gai__verify_buffer(blk, MEM_GAIBLK) || !blk->receive_again) return st;
  }
}

}  // namespace

// The PU name and SLU address of a V2.1 connect, from the destination module text.
uint32_t gai__create_puname_and_slu_addr(gaiblk* blk, const buf_dsc* dest_module, iosb_def* iosb) {
  gai__trace(TR_CALLS, "GAI__CREATE_PUNAME_AND_SLU_ADDR called");
  // The name descriptor points at the buffer inside the block, so the name lives as long as the
  // request. An empty text returns with these values: no name and address 0.
  blk->puname = buf_dsc{0, 0, blk->puname_buffer};
  blk->slu_addr = 0;
  if (dsc_empty(dest_module)) return GAI_S_NORMAL;
  const uint8_t* t = dest_module->pointer;
  size_t n = dest_module->len;
  // Only the first dot divides the text: "pu01.5" gives the name "PU01" and the address 5.
  const uint8_t* dot = static_cast<const uint8_t*>(std::memchr(t, '.', n));
  // Copies from the start of the text and does not check the length itself; both uses below limit
  // it to 16 first.
  auto upper_into = [&](size_t len) {
    for (size_t i = 0; i < len; i++) {
      // Only the ASCII letters a to z change, whatever the locale; all other bytes are copied as
      // they are.
      uint8_t c = t[i];
      blk->puname_buffer[i] = (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c;
    }
    blk->puname.len = uint16_t(len);
  };
  if (dot) {
    size_t at = size_t(dot - t);
    // A name part of more than 16 bytes leaves the name empty and the address 0, and the call
    // still succeeds. The same length without a dot is refused further down.
    if (at <= 16) {
      upper_into(at);
      // The source text has a length but no terminator. The array starts as zeros and at most 31
      // of its 32 bytes are filled, so strtol finds an end.
      char num[32] = {};
      size_t rest = n - at - 1;
      std::memcpy(num, dot + 1, rest < sizeof num - 1 ? rest : sizeof num - 1);  // a longer text is cut
      // Conversion stops at the first character that is no digit, so "PU.12x" gives 12. With
      // nothing after the dot, as in "PU.", the address stays 0.
      if (rest) blk->slu_addr = uint32_t(std::strtol(num, nullptr, 10));
    }
  } else {
    bool digits = true;
    for (size_t i = 0; i < n; i++) digits = digits && std::isdigit(t[i]);
    // A text without a dot is either all address or all name: "123" gives address 123 and an empty
    // name, while "pu123" gives the name "PU123" and address 0.
    if (digits) {
      char num[32] = {};
      std::memcpy(num, t, n < sizeof num - 1 ? n : sizeof num - 1);
      blk->slu_addr = uint32_t(std::strtoul(num, nullptr, 10));
    } else {
      if (n > 16) {
        // The status block is optional here. It gets the returned code in its first field and the
        // precise reason in the second.
        if (iosb) {
          iosb->iosb1 = 0x0203805A;
          iosb->iosb2 = GAI_S_FIELD_TOO_LONG;
        }
        return 0x0203805A;
      }
      upper_into(n);
    }
  }
  gai__trace(TR_PARAMS, "  '%S' = '%S' + %d", int(dest_module->len), (void*)dest_module->pointer,
             int(blk->puname.len), (void*)blk->puname.pointer, blk->slu_addr);
  return GAI_S_NORMAL;
}

// Makes the connection object, opens the connection layer beneath it and ties the two together.
// The trace registration made here belongs to the connection: it stays after a successful open
// until GAI_CLOSE succeeds, and each failing path gives it back.
uint32_t GAI_OPEN(gap_connect_id** gap_connect_id_out, uint32_t transport, uint32_t receive_count,
                  uint32_t user_header_size, gai_event_routine event_callback_routine,
                  void* event_callback_parameter) {
  // The global state and the trace registration come first because the trace calls below, even
  // those for a bad argument, follow them.
  gai__init_global();
  gai__register_trace();
  const char* name = "GAI_OPEN";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Transport = %d\n  Receive Count = %d\n  User Header Size = %d\n  Event Callback = %p\n  Event Param = %p",
             transport, receive_count, user_header_size, (void*)event_callback_routine, event_callback_parameter);
  if (!gap_connect_id_out) {
    gai__trace_exit(name, GAI_S_BAD_PARAM, nullptr);
    gai__unregister_trace();
    return GAI_S_BAD_PARAM;
  }
  // If this fails the caller's variable keeps its old value. After it the variable is null until
  // gci_open succeeds, so a failed open leaves no pointer to the freed object.
  gap_connect_id* cid = gai__alloc_gap_connect_id();
  if (!cid) {
    gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
    gai__unregister_trace();
    return GAI_S_NO_MEMORY;
  }
  *gap_connect_id_out = nullptr;
  cid->transport = transport;
  cid->event_callback_routine = event_callback_routine;
  cid->event_callback_parameter = event_callback_parameter;
  // A count of zero is kept as 1, the number GAI_SEND_BIND_RESPONSE puts in an accepting response;
  // gci_open gets the caller's own number.
  cid->receive_count = receive_count ? receive_count : 1;
  cid->read_buffer_size = kReadBufferSize;
  cid->user_header_size = user_header_size;
  // The connection layer is given the same completion routine that the calls here also run
  // directly, and the connection object as the parameter for events.
  uint32_t st = gci_open(&cid->gci_connect_id, transport, kReadBufferSize, receive_count, user_header_size,
                         gai__completion_code, gai__event_callback_routine, cid);
  if (gai_success(st)) {
    *gap_connect_id_out = cid;
  } else {
    // The open failed, so nobody else has a use for the object and it is released here.
    gai__free_gap_connect_id(cid);
  }
  gai__trace(TR_CALLS, "%s returning parameters", name);
  gai__trace(TR_PARAMS, "  Connect ID = %p", (void*)*gap_connect_id_out);
  gai__trace_exit(name, st, nullptr);
  if (!gai_success(st)) gai__unregister_trace();  // no connection will close this registration
  return st;
}

// Sends the connect request to a node and object and leaves the version numbers of the other side
// to be delivered through the caller's two pointers. I/O type 2 is refused.
uint32_t GAI_CREATE(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, buf_dsc* node, buf_dsc* object,
                    uint32_t object_type, uint32_t* gap_version_major, uint32_t* gap_version_minor, void* p1, void* p2,
                    void* p3, void* callback_parameter) {
  const char* name = "GAI_CREATE";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS,
             "  Connect ID = %p\n  IO Type = %d\n  Node = '%S'\n  Object = '%S'\n  Object Type = %d\n"
             "  P1 = %p, P2 = %p, P3 = %p\n  Callback Param = %p",
             (void*)cid, io_type, node ? int(node->len) : 0, node ? (void*)node->pointer : nullptr,
             object ? int(object->len) : 0, object ? (void*)object->pointer : nullptr, object_type, p1, p2, p3,
             callback_parameter);
  // The common checks come before anything that reads the connection, since cid is whatever the
  // caller passed.
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_CREATE);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  if (io_type == 2) return gai__trace_exit(name, gai__fail(iosb, GAI_S_NOT_SUPPORTED), iosb);
  if (dsc_empty(node) || !gap_version_major || !gap_version_minor)
    return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_PARAM), iosb);
  // The address of the local copy is passed, so the check can adjust the type that later goes to
  // gci_send_connect.
  if (gai__verify_object_type(&object_type) != GAI_S_NORMAL)
    return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_OBJECT_TYPE), iosb);

  gaiblk* blk = new_request(cid, iosb, io_type, ACT_CREATE, name, callback_parameter, 6);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  // Releases the descriptor of an earlier exchange before a new one takes its place; otherwise a
  // repeated call would lose the old memory.
  gai__free_descriptor(&cid->rcv_data);
  if (!gai__alloc_descriptor(&cid->rcv_data, 17)) {
    // The block has not reached the completion routine yet, so it has to be released here.
    gai__free_gaiblk(blk);
    return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  }
  // The list holds the caller's pointers and not values, so the two version variables must outlive
  // this call if the request completes later.
  blk->item_list[0] = cid;
  blk->item_list[1] = gap_version_major;
  blk->item_list[2] = gap_version_minor;
  cid->connect_type = ACT_CREATE;
  buf_dsc* obj = dsc_empty(object) ? &gai_default_object : object;
  // The default object always goes out with type 0, even when the caller passed another valid type
  // along with an empty object.
  if (obj == &gai_default_object) object_type = 0;
  // The length is handed over by address, so it must not still show the size of an earlier
  // message.
  cid->rcv_data_len = 0;
  st = gci_send_connect(cid->gci_connect_id, iosb, io_type, node, obj, object_type, &high_gap_ver, &cid->rcv_data,
                        &cid->rcv_data_len, p1, p2, p3, blk);
  gai__note_gci_status(blk, st);
  blk->skip_users_callback = 1;
  st = gai__completion_code(blk, 9, cid->gci_connect_id);
  return gai__trace_exit(name, st, iosb);
}

// Builds the connect message in the connection's own descriptor and sends it. The connection's
// gap_type and, for type 2, the INIT flag choose among three layouts. Each is a list of field
// addresses in the order gai__create_gap_message takes them, so changing that order changes the
// message.
uint32_t GAI_SEND_CONNECT(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, uint32_t flags, uint32_t process_id,
                          buf_dsc* orig_unit, buf_dsc* orig_module, buf_dsc* dest_module, buf_dsc* dest_unit,
                          buf_dsc* access_name, buf_dsc* logmode, buf_dsc* user_data, buf_dsc* auth_term,
                          buf_dsc* auth_user, buf_dsc* auth_password, void* callback_parameter) {
  const char* name = "GAI_SEND_CONNECT";
  gai__trace_entry(name);
  // The level is tested first so that the arguments are prepared only when they will be traced.
  // The password always appears as eight asterisks, which keeps both its text and its length out
  // of the trace.
  if (gai__tracing(TR_PARAMS)) {
    // A descriptor that is null or has no text counts as length 0, so nothing is read through a
    // null pointer.
    auto L = [](const buf_dsc* d) { return d && d->pointer ? int(d->len) : 0; };
    auto P = [](const buf_dsc* d) { return d ? (void*)d->pointer : nullptr; };
    gai__trace(TR_PARAMS,
               "  Connect ID = %p\n  IO Type = %d\n  Connect Flags = %08X\n  Process ID = %08X\n  Orig Unit = '%S'\n"
               "  Orig Module = '%S'\n  Dest Module = '%S'\n  Dest Unit = '%S'\n  Access Name = '%S'\n"
               "  Log Mode = '%S'\n  User Data Size = %h bytes\n  Auth Terminal = '%S'\n  Auth User = '%S'\n"
               "  Auth Password = '%S'\n  Callback Param = %p",
               (void*)cid, io_type, flags, process_id, L(orig_unit), P(orig_unit), L(orig_module), P(orig_module),
               L(dest_module), P(dest_module), L(dest_unit), P(dest_unit), L(access_name), P(access_name), L(logmode),
               P(logmode), L(user_data), L(auth_term), P(auth_term), L(auth_user), P(auth_user), 8, "********",
               callback_parameter);
  }
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_SEND_CONNECT);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  if (cid->gap_type != 1 && cid->gap_type != 2) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_MESSAGE), iosb);

  gaiblk* blk = new_request(cid, iosb, io_type, ACT_SEND_CONNECT, name, callback_parameter, kItems);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  // Only the low five bits are kept and sent: flags of 0x23 become 0x03.
  cid->flags = uint16_t(flags & 0x1F);
  uint32_t sent_flags = flags & 0x1F;

  // The library has no identity of its own: empty terminal, user and program name.
  buf_dsc own_user{}, own_term{}, own_prog{};
  // The chain stops at the first failure, yet all three descriptors can be released below because
  // they start out zeroed.
  if (!gai__alloc_descriptor(&own_user, 32) || !gai__alloc_descriptor(&own_term, 255) ||
      !gai__alloc_descriptor(&own_prog, 255)) {
    gai__free_descriptor(&own_user);
    gai__free_descriptor(&own_term);
    gai__free_descriptor(&own_prog);
    gai__free_gaiblk(blk);
    return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  }
  new_trim(&own_user);
  new_trim(&own_term);
  new_trim(&own_prog);
  // Terminal and user count only as a pair. If the caller gives a user but no terminal, both are
  // replaced by the library's empty ones; the password descriptor is passed on either way.
  bool caller_identity = !dsc_empty(auth_term) && !dsc_empty(auth_user);
  buf_dsc* term = caller_identity ? auth_term : &own_term;
  buf_dsc* user = caller_identity ? auth_user : &own_user;

  // The field list takes the addresses of these locals, so they are good only until the function
  // returns. The message is therefore built here, before the send, and never later from the list.
  uint8_t type = 0, reserved = 0, slu = 0;
  buf_dsc empty{};
  void** it = blk->item_list;
  if (cid->gap_type == 1) {
    cid->module_type = uint8_t(flags & 1);
    // Released before its address goes into the list, so that a value left from an earlier
    // exchange is not sent.
    gai__free_descriptor(&cid->cos);
    type = GAP_CONNECT;
    void* items[] = {&type, &reserved, &sent_flags, &process_id, orig_unit, orig_module, dest_module, dest_unit,
                     access_name, logmode, &cid->cos, user_data, term, user, auth_password, &own_prog};
    // Copies sixteen pointers, the longest of the three lists here; the block was made with kItems
    // slots and must hold at least that many.
    std::memcpy(it, items, sizeof items);
    st = GAI_S_NORMAL;
  } else {
    // No flags at all count as module type 1; otherwise bit 0 decides, so flags of 2 give 0.
    cid->module_type = flags ? uint8_t(flags & 1) : 1;
    // A failure does not return at once: the list is still filled, the message is skipped, and the
    // common cleanup below runs.
    st = gai__create_puname_and_slu_addr(blk, dest_module, iosb);
    slu = uint8_t(blk->slu_addr);
    // With the INIT flag the connection is to be started towards dest_unit, so the list has
    // thirteen fields. Without it the message is a listen, which names no destination unit, log
    // mode or user data and has eight.
    if (flags & GAI_FLAG_INIT) {
      type = GAP_CONNECT_V21;
      void* items[] = {&type, &reserved, access_name, &blk->puname, dest_unit, logmode, &empty, &empty,
                       &slu, user_data, term, user, auth_password};
      std::memcpy(it, items, sizeof items);
    } else {
      type = GAP_LISTEN_V21;
      void* items[] = {&type, &reserved, access_name, &blk->puname, &slu, term, user, auth_password};
      std::memcpy(it, items, sizeof items);
    }
  }
  if (st == GAI_S_NORMAL) {
    // The message belongs to the connection and not to this function, because a send that is still
    // pending needs it after the return.
    gai__free_descriptor(&cid->snd_data);
    st = gai__create_gap_message(cid, type, &cid->snd_data, it, blk->item_count, iosb);
  }
  // Released on success and on failure alike. They are no longer needed, since only the finished
  // message is sent.
  gai__free_descriptor(&own_user);
  gai__free_descriptor(&own_term);
  gai__free_descriptor(&own_prog);
  if (st != GAI_S_NORMAL) {
    // Without a message nothing is sent and no completion will take the block, so it is released
    // here.
    gai__free_gaiblk(blk);
    return gai__trace_exit(name, st, iosb);
  }
  st = send_and_complete(blk, &cid->snd_data);
  return gai__trace_exit(name, st, iosb);
}

// Receives the answer to the connect and spreads it over the caller's variables, each text having
// a descriptor and a separate length. All of these outputs are required; only the callback
// parameter may be left out.
uint32_t GAI_RECEIVE_CONNECT_RESPONSE(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, uint32_t* rsp_flags,
                                      uint32_t* process_id, buf_dsc* dest_module, uint16_t* dest_module_len,
                                      buf_dsc* dest_unit, uint16_t* dest_unit_len, buf_dsc* logmode,
                                      uint16_t* logmode_len, buf_dsc* auth_term, uint16_t* auth_term_len,
                                      buf_dsc* auth_user, uint16_t* auth_user_len, buf_dsc* auth_password,
                                      uint16_t* auth_password_len, buf_dsc* progname, uint16_t* progname_len,
                                      void* callback_parameter) {
  const char* name = "GAI_RECEIVE_CONNECT_RESPONSE";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Connect ID = %p\n  IO Type = %d\n  Callback Param = %p", (void*)cid, io_type,
             callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_RECEIVE_CONNECT_RESPONSE);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  // The two arrays run in parallel and their order is that of the fields in the message, so a new
  // field must go into both at the same place.
  buf_dsc* dscs[] = {dest_module, dest_unit, logmode, auth_term, auth_user, auth_password, progname};
  uint16_t* lens[] = {dest_module_len, dest_unit_len, logmode_len, auth_term_len, auth_user_len, auth_password_len,
                      progname_len};
  bool ok = rsp_flags && process_id;
  for (int i = 0; i < 7; i++) ok = ok && !dsc_empty(dscs[i]) && lens[i];
  if (!ok) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_PARAM), iosb);

  gaiblk* blk = new_request(cid, iosb, io_type, ACT_RECEIVE_CONNECT_RESPONSE, name, callback_parameter, kItems);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  // The message type and the reserved field are not handed to the caller, so they land in the
  // block itself.
  blk->item_list[0] = &blk->msgtype;
  blk->item_list[1] = &blk->reserved;
  blk->item_list[2] = rsp_flags;
  blk->item_list[3] = process_id;
  for (int i = 0; i < 7; i++) {
    // Descriptor and length alternate from slot 4: the first pair fills 4 and 5, the seventh 16
    // and 17. The block therefore needs at least 18 slots.
    blk->item_list[4 + 2 * i] = dscs[i];
    blk->item_list[5 + 2 * i] = lens[i];
  }
  if (cid->gap_type == 2) {
    // No message is read on a V2.1 connection.
    iosb->iosb1 = GAI_S_NORMAL;
    // No connection-layer operation runs on this path to fill the status block, so it is set by
    // hand. The request still goes through the completion routine like every other.
    iosb->iosb2 = 0;
    blk->skip_users_callback = 1;
    st = gai__completion_code(blk, 7, cid->gci_connect_id);
    return gai__trace_exit(name, st, iosb);
  }
  // The message arrives in the connection's own descriptor, with a timer of 0.
  st = receive_and_complete(blk, &cid->rcv_data, 0);
  return gai__trace_exit(name, st, iosb);
}

// Receives the next message into the caller's descriptor. It alone among these calls uses
// ACT_RECEIVE, so it is the one that receive_and_complete may repeat.
uint32_t GAI_RECEIVE(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, uint32_t timeout, uint8_t* message_type,
                     uint8_t* index_reason, uint16_t* sequence_number, buf_dsc* gap_buffer,
                     void* callback_parameter) {
  const char* name = "GAI_RECEIVE";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Connect ID = %p\n  IO Type = %d\n  Timeout = %d\n  buf_dsc Addr = %p\n  Callback Param = %p",
             (void*)cid, io_type, timeout, (void*)gap_buffer, callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_RECEIVE);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  // Only the address of the descriptor is required; an empty descriptor is accepted, unlike in the
  // send calls.
  if (!message_type || !index_reason || !sequence_number || !gap_buffer)
    return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_PARAM), iosb);
  gaiblk* blk = new_request(cid, iosb, io_type, ACT_RECEIVE, name, callback_parameter, 6);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  blk->timeout = timeout;
  // The completion finds its outputs by position in this list. The header bytes go to rh in the
  // block, since the caller has no argument for them.
  blk->item_list[0] = message_type;
  blk->item_list[1] = index_reason;
  blk->item_list[2] = sequence_number;
  blk->item_list[3] = blk->rh;
  blk->item_list[4] = gap_buffer;
  blk->item_list[5] = nullptr;
  st = receive_and_complete(blk, gap_buffer, timeout);
  return gai__trace_exit(name, st, iosb);
}

// Hands a buffer back to the connection layer. It makes no request block and has no status block,
// so it checks the connection itself instead of using the common checks.
uint32_t GAI_FREE_BUFFER(gap_connect_id* cid, void* buffer) {
  const char* name = "GAI_FREE_BUFFER";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Buffer = %p\n  Connect ID = %p", buffer, (void*)cid);
  if (!gai__verify_buffer(cid, MEM_CONNECT_ID)) return gai__trace_exit(name, GAI_S_BAD_ID, nullptr);
  return gai__trace_exit(name, gci_free_buffer(cid->gci_connect_id, buffer), nullptr);
}

// Sends a message the caller has already laid out. The header is written over the start of the
// caller's buffer, so its first bytes must be left free for it and the buffer must hold at least 7
// bytes; exactly 7 is accepted.
uint32_t GAI_SEND_DATA(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, uint8_t data_type, uint8_t session_index,
                       uint16_t sequence_number, buf_dsc* gap_buffer, void* callback_parameter) {
  const char* name = "GAI_SEND_DATA";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS,
             "  Connect ID = %p\n  IO Type = %d\n  Data Type = %d\n  Session Index = %d\n  Seq Number = %04X\n"
             "  GAP Buffer Size = %h bytes\n  Callback Param = %p",
             (void*)cid, io_type, uint32_t(data_type), uint32_t(session_index), uint32_t(sequence_number),
             gap_buffer ? int(gap_buffer->len) : 0, callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_SEND_DATA);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  if (dsc_empty(gap_buffer) || gap_buffer->len < 7) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_BUFFER), iosb);
  if (data_type != GAP_NORMAL_DATA && data_type != GAP_EXPEDITED_DATA)
    return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_DATA_TYPE), iosb);
  if (session_index > 1) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_SESSION_INDEX), iosb);
  gaiblk* blk = new_request(cid, iosb, io_type, ACT_SEND_DATA, name, callback_parameter, 6);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  // Done after every check and after the block is made, so a refused call leaves the caller's
  // buffer as it was.
  gai__fill_gap_header(gap_buffer->pointer, data_type, session_index, sequence_number);
  return gai__trace_exit(name, send_and_complete(blk, gap_buffer), iosb);
}

// Answers a bind by writing an accept or a reject into the caller's buffer. It can also enlarge
// the connection's read size first.
uint32_t GAI_SEND_BIND_RESPONSE(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, uint8_t response_type,
                                uint16_t sequence_number, buf_dsc* gap_buffer, uint32_t read_buffer_size,
                                void* callback_parameter) {
  const char* name = "GAI_SEND_BIND_RESPONSE";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS,
             "  Connect ID = %p\n  IO Type = %d\n  RSP Type = %d\n  Seq Number = %04X\n  GAP Buffer Size = %h bytes\n"
             "  Read Buffer Size = %d bytes\n  Callback Param = %p",
             (void*)cid, io_type, uint32_t(response_type), uint32_t(sequence_number),
             gap_buffer ? int(gap_buffer->len) : 0, read_buffer_size, callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_SEND_BIND_RESPONSE);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  // The two header bytes must fit the buffer.
  if (dsc_empty(gap_buffer) || gap_buffer->len < 2) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_BUFFER), iosb);
  if (response_type > 1) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_RSP_TYPE), iosb);
  // The size only grows. From the starting 2055, a request for 2000 changes nothing and one for
  // 4096 is passed to the connection layer. If that fails, the response is not sent.
  if (read_buffer_size > cid->read_buffer_size) {
    cid->read_buffer_size = read_buffer_size;
    st = gci_change_read_size(cid->gci_connect_id, read_buffer_size);
    if (!gai_success(st)) return gai__trace_exit(name, st, iosb);
  }
  gaiblk* blk = new_request(cid, iosb, io_type, ACT_SEND_BIND_RESPONSE, name, callback_parameter, 6);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  uint8_t* p = gap_buffer->pointer;
  // Response type 1 accepts and 0 rejects. An accept also carries the receive count kept by
  // GAI_OPEN, a reject carries 0.
  p[0] = response_type ? GAP_BIND_ACCEPT : GAP_BIND_REJECT;
  p[1] = response_type ? uint8_t(cid->receive_count) : 0;
  cid->bind_rsp_type = response_type;
  // The sequence number goes low byte first, as far as the buffer reaches: 0x1234 gives 0x34 in
  // byte 2 and 0x12 in byte 3, and a buffer of two bytes carries neither.
  if (gap_buffer->len > 2) p[2] = uint8_t(sequence_number);
  if (gap_buffer->len > 3) p[3] = uint8_t(sequence_number >> 8);
  return gai__trace_exit(name, send_and_complete(blk, gap_buffer), iosb);
}

// Disconnect type 2 writes a header into the caller's buffer and sends that; types 0 and 1 ignore
// the buffer and send a short message built in the connection. A connection of gap_type 2 accepts
// only type 2.
uint32_t GAI_SEND_DISCONNECT(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, uint8_t disconnect_type,
                             uint16_t sequence_number, buf_dsc* gap_buffer, void* callback_parameter) {
  const char* name = "GAI_SEND_DISCONNECT";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS,
             "  Connect ID = %p\n  IO Type = %d\n  Disconnect Type = %d\n  Seq Number = %04X\n"
             "  GAP Buffer Size = %h bytes\n  Callback Param = %p",
             (void*)cid, io_type, uint32_t(disconnect_type), uint32_t(sequence_number),
             gap_buffer ? int(gap_buffer->len) : 0, callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_SEND_DISCONNECT);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  if (disconnect_type > 2) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_DISC_TYPE), iosb);
  if (disconnect_type == 2 && (dsc_empty(gap_buffer) || gap_buffer->len < 7))
    return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_BUFFER), iosb);
  if (disconnect_type != 2 && cid->gap_type == 2) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_DISC_TYPE), iosb);
  gaiblk* blk = new_request(cid, iosb, io_type, ACT_SEND_DISCONNECT, name, callback_parameter, 6);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  if (disconnect_type == 2) {
    // On this kind of connection the message goes as expedited data with session index 1 and
    // sequence number 0, and the caller's number is not used. Otherwise it is unbind data with
    // index 0 and the caller's number.
    if (cid->gap_type == 2 && cid->module_type == 1)
      gai__fill_gap_header(gap_buffer->pointer, GAP_EXPEDITED_DATA, 1, 0);
    else
      gai__fill_gap_header(gap_buffer->pointer, GAP_UNBIND_DATA, 0, sequence_number);
    return gai__trace_exit(name, send_and_complete(blk, gap_buffer), iosb);
  }
  // The descriptor may still hold the message of an earlier call, which is released before it is
  // replaced.
  gai__free_descriptor(&cid->snd_data);
  if (!gai__alloc_descriptor(&cid->snd_data, 7)) {
    gai__free_gaiblk(blk);
    return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  }
  // The layout of the message's field list, which the receiving side parses: type, reserved,
  // disconnect type.
  cid->snd_data.pointer[0] = GAP_REQ_DISCONNECT;
  cid->snd_data.pointer[1] = 0;
  cid->snd_data.pointer[2] = disconnect_type;
  // Seven bytes were allocated, but only the three just written make up the message.
  cid->snd_data.len = 3;
  return gai__trace_exit(name, send_and_complete(blk, &cid->snd_data), iosb);
}

// Confirms a disconnect by writing an unbind confirmation header into the caller's buffer. The
// only confirmation type accepted is 3, and it is checked but not sent.
uint32_t GAI_SEND_DISCONNECT_OK(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, uint8_t ok_type,
                                uint16_t sequence_number, buf_dsc* gap_buffer, void* callback_parameter) {
  const char* name = "GAI_SEND_DISCONNECT_OK";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS,
             "  Connect ID = %p\n  IO Type = %d\n  Ok Type = %d\n  Seq Number = %04X\n  GAP Buffer Size = %h bytes\n"
             "  Callback Param = %p",
             (void*)cid, io_type, uint32_t(ok_type), uint32_t(sequence_number), gap_buffer ? int(gap_buffer->len) : 0,
             callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_SEND_DISCONNECT_OK);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  if (ok_type != 3) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_OK_TYPE), iosb);
  if (dsc_empty(gap_buffer) || gap_buffer->len < 7) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_BUFFER), iosb);
  // The header is written before the block is made, so the buffer is already changed if the call
  // then fails for lack of memory.
  gai__fill_gap_header(gap_buffer->pointer, GAP_UNBIND_OK, 0, sequence_number);
  gaiblk* blk = new_request(cid, iosb, io_type, ACT_SEND_DISCONNECT_OK, name, callback_parameter, 6);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  return gai__trace_exit(name, send_and_complete(blk, gap_buffer), iosb);
}

// Ends a connection, telling the other side the sense code unless an abort is already under way.
// One block serves the abort, the reads and the close, so it must survive until the last
// completion. The caller passes the address of its variable, not the connection itself.
uint32_t GAI_CLOSE(gap_connect_id** var, iosb_def* iosb, uint32_t io_type, uint32_t sense_code,
                   void* callback_parameter) {
  const char* name = "GAI_CLOSE";
  gai__trace_entry(name);
  gap_connect_id* cid = var ? *var : nullptr;
  gai__trace(TR_PARAMS, "  Connect ID = %p\n  IO Type = %d\n  Sense Code = %08X\n  Callback Param = %p", (void*)cid,
             io_type, sense_code, callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_CLOSE);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  if (io_type == 2) return gai__trace_exit(name, gai__fail(iosb, GAI_S_NOT_SUPPORTED), iosb);

  // Both facts are taken now because the state is overwritten below, before the last decisions
  // that depend on it.
  bool aborting = cid->state == ST_ABORTING;
  bool v21 = cid->gap_type == 2;
  if (!aborting) {
    gai__free_descriptor(&cid->snd_data);
    if (!gai__alloc_descriptor(&cid->snd_data, 17)) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
    uint8_t* p = cid->snd_data.pointer;
    // Only the first kind of connection has this leading type byte; moving p lets the remaining
    // bytes be written the same way for both.
    if (!v21) *p++ = GAP_ABORT;
    p[0] = 100;
    // The sense code goes high byte first, unlike the sequence number in a bind response:
    // 0x01020304 is written as 01 02 03 04.
    p[1] = uint8_t(sense_code >> 24);
    p[2] = uint8_t(sense_code >> 16);
    p[3] = uint8_t(sense_code >> 8);
    p[4] = uint8_t(sense_code);
    // The two lengths differ by the leading type byte.
    cid->snd_data.len = v21 ? 8 : 9;
    gai__trace(TR_STATES, "Building GAP V%d.%d Abort message", cid->gap_major_version, cid->gap_minor_version);
    gai__trace(TR_STATES, "  Type = %d, Sense = %08X", 100u, sense_code);
  }
  gaiblk* blk = new_request(cid, iosb, io_type, ACT_CLOSE, name, callback_parameter, 6);
  if (!blk) {
    // The state has not been changed yet, so after this failure the connection is still open as
    // before.
    gai__free_descriptor(&cid->snd_data);
    return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  }
  blk->item_list[0] = var;
  // Set before anything is sent, so completions that run during the close already see the
  // connection as aborted.
  gai__set_state(cid, ST_ABORTED);
  if (!v21 && !aborting) {
    st = send_and_complete(blk, &cid->snd_data);
    // Reads and discards what still arrives until a receive fails or is pending. The completion
    // may change the status, which is why its result and not that of the receive decides. The
    // limit keeps a peer that goes on sending from holding up the close forever.
    for (int reads = 0; gai_success(st) && st != GAI_S_PENDING && reads < kCloseReads; reads++) {
      blk->opt_data = &cid->rcv_data;
      st = gci_receive_data(cid->gci_connect_id, iosb, io_type, 0, &cid->rcv_data, blk);
      gai__note_gci_status(blk, st);
      st = gai__completion_code(blk, 7, cid->gci_connect_id);
    }
    // No message is passed, as the abort was sent above. The status of the reads is replaced here,
    // so a failed read, the normal end of the loop, does not fail the close.
    st = gci_close(&cid->gci_connect_id, iosb, io_type, nullptr, blk);
  } else {
    // Here the abort message, if there is one, is left to the connection layer to send as part of
    // the close.
    st = gci_close(&cid->gci_connect_id, iosb, io_type, aborting ? nullptr : &cid->snd_data, blk);
  }
  gai__note_gci_status(blk, st);
  blk->skip_users_callback = 1;
  // The connection layer's handle is closed, so null is passed for it. The result is ignored
  // because the caller gets the status of the close, and neither cid nor blk is used after this
  // point.
  gai__completion_code(blk, 11, nullptr);
  // Gives back the registration made by GAI_OPEN; a close that failed keeps it.
  if (gai_success(st)) gai__unregister_trace();
  return gai__trace_exit(name, st, iosb);
}

// Gets the I/O port of a connection (type 0) or of an enable (type 1). The untyped pointer is
// checked against the kind the caller names before it is cast, so a mismatch gives an error
// instead of reading the wrong structure. A null ident is reported first, whatever the type.
uint32_t GAI_RETURN_IO_PORT(void* ident, uint32_t ident_type, uint32_t* io_port) {
  const char* name = "GAI_RETURN_IO_PORT";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Connect ID = %p\n  Ident Type = %d", ident, ident_type);
  uint32_t st;
  if (!ident)
    st = GAI_S_NO_IDENT;
  else if (ident_type == 0)
    st = gai__verify_buffer(ident, MEM_CONNECT_ID)
             ? gci_return_io_port(static_cast<gap_connect_id*>(ident)->gci_connect_id, 0, io_port)
             : GAI_S_BAD_ID;
  else if (ident_type == 1)
    st = gai__verify_buffer(ident, MEM_ENABLE_ID)
             ? gci_return_io_port(static_cast<gap_enable_id*>(ident)->gci_enable_id, 1, io_port)
             : GAI_S_BAD_ENABLE_ID;
  else
    st = GAI_S_NOT_SUPPORTED;
  gai__trace(TR_CALLS, "%s returning parameters", name);
  // The port is read for the trace only after success, when it has been filled in.
  if (io_port && gai_success(st)) gai__trace(TR_PARAMS, "  IO Port = %d", *io_port);
  return gai__trace_exit(name, st, nullptr);
}

// Checks the connection and passes the cancel down. No request block is made or completed here.
uint32_t GAI_CANCEL_RECEIVE(gap_connect_id* cid) {
  const char* name = "GAI_CANCEL_RECEIVE";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Connect ID = %p", (void*)cid);
  if (!gai__verify_buffer(cid, MEM_CONNECT_ID)) return gai__trace_exit(name, GAI_S_BAD_ID, nullptr);
  return gai__trace_exit(name, gci_cancel_receive(cid->gci_connect_id), nullptr);
}

// Refuses every request and keeps neither argument. It needs no connection, so it sets up the
// global state and the trace itself and gives the registration back before returning.
uint32_t GAI_SUPPLY_CALLBACK(void* callback_routine, uint32_t transport) {
  gai__init_global();
  gai__register_trace();
  const char* name = "GAI_SUPPLY_CALLBACK";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Routine = %p\n  Transport = %d", callback_routine, transport);
  gai__trace_exit(name, GAI_S_NOT_SUPPORTED, nullptr);
  gai__unregister_trace();
  return GAI_S_NOT_SUPPORTED;
}
